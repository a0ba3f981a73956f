#!/usr/bin/env bash
# Runs every test of the sanitizer build (build-asan/, which scripts/test.sh
# makes) again with TMPDIR naming a folder whose path holds blanks and is
# long (TMPDIR_LENGTH characters, 170 by default), as a user's temporary
# folder may be.  The folder is made afresh under the current TMPDIR (else
# /tmp) and removed afterwards; a file a test left in it fails the run, as
# every test removes what it makes.  Further arguments go to CTest (-R,
# -L, ...).
#
#   scripts/test_tmpdir.sh [ctest options...]
set -euo pipefail
cd "$(dirname "$0")/.."

length=${TMPDIR_LENGTH:-170}
base=$(mktemp -d "${TMPDIR:-/tmp}/quorel tmp.XXXXXX")
trap 'rm -rf "$base"' EXIT
# Searchable by all, as a temporary folder is: tests act as a second user
# too.
chmod 755 "$base"
dir="$base/zor folder"
while [ $((${#dir} + 16)) -le "$length" ]; do dir="$dir/zor_long_folder"; done
if [ "${#dir}" -lt "$length" ]; then
  dir="$dir/$(printf '%*s' $((length - ${#dir} - 1)) '' | tr ' ' z)"
fi
# Each folder of the path searchable by all whatever the caller's umask.
(umask 022 && mkdir -p "$dir")
echo "TMPDIR (${#dir} characters): $dir"
TMPDIR="$dir" ctest --preset asan -j "$(nproc)" "$@" || { status=$?; scripts/show_failures.sh build-asan; exit "$status"; }
left=$(ls -A "$dir")
if [ -n "$left" ]; then
  echo "tests left files in TMPDIR:" >&2
  echo "$left" >&2
  exit 1
fi
