#!/usr/bin/env bash
# Prints the names a version script lists (those between "global:" and
# "local:", one-line comments removed), one a line, sorted.
#
#   map_names.sh MAP
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 MAP" >&2; exit 2; }
sed -e 's|/\*.*\*/||g' "$1" | awk '/local:/ { on = 0 } on { print } /global:/ { on = 1 }' |
  tr -d ' \t;' | grep -v '^$' | sort -u
