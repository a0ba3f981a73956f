#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo use
# (only what is missing; needs root or sudo).
#
#   scripts/deps.sh [--fuzz]
#
# --fuzz adds what the fuzzing build needs (scripts/fuzz.sh): clang, its
# libFuzzer and sanitizer runtimes, and the symbolizer that puts names on
# the stacks of a failing input.
set -euo pipefail
pkgs=(build-essential cmake ninja-build pkg-config libcfitsio-dev libsqlite3-dev zlib1g-dev
      libgtest-dev libgmock-dev libbenchmark-dev fitsverify python3 python3-astropy)
for arg in "$@"; do
  case $arg in
    --fuzz) pkgs+=(clang libclang-rt-dev llvm) ;;
    *) echo "usage: $0 [--fuzz]" >&2; exit 2 ;;
  esac
done
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
