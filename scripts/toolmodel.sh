#!/usr/bin/env bash
# Runs the model test of the tool's road (tests/toolmodel) with random seeds
# for the given number of seconds (default 600), in the sanitizer build
# (build-asan/, built if needed).  Its runs share the installation root the
# tool was built with, so one run goes at a time, and never beside the
# end-to-end tests of the same build.
#
#   scripts/toolmodel.sh [seconds]
#
# Prints the cases, runs and components made and every difference found,
# shrunk to its smallest case; the shrunk cases are appended to
# tests/toolmodel/kept.cat, which the test command replays.
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
build=${TOOLMODEL_BUILD_DIR:-build-asan}

if [ ! -f "$build/build.ninja" ]; then
  cmake --preset asan || exit 1
fi
cmake --build "$build" --target toolmodel_run quorel standin_server || exit 1

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export QUOREL_TIME_SCALE=${QUOREL_TIME_SCALE:-0.02}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$build/tests/toolmodel/toolmodel_run" "$seconds" "$PWD/tests/toolmodel/kept.cat" >"$log" 2>&1
status=$?
cat "$log"
tail -1 "$log" | grep -q '^cases ' || { echo "toolmodel_run ended early"; status=1; }
exit $status
