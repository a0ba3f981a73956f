#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test (unit and end-to-end) through CTest.  Arguments are
# further options of the build's configuration (.ci/run: -DQUOREL_WERROR=ON).
# Where a test fails, why is printed last (scripts/show_failures.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset asan "$@"
cmake --build --preset asan -j "$(nproc)"
ctest --preset asan -j "$(nproc)" || { status=$?; scripts/show_failures.sh build-asan; exit "$status"; }
