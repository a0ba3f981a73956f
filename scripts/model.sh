#!/usr/bin/env bash
# Runs the model test of the table library (tests/model) with random seeds
# for the given number of seconds (default 600), MODEL_JOBS runs side by
# side (default 2), in the sanitizer build (build-asan/, built if needed).
#
#   scripts/model.sh [seconds]
#
# Prints the sequences and calls made and every difference found, shrunk to
# its shortest sequence; the shrunk sequences are appended to
# tests/model/kept.seq, which the test command replays.
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
jobs=${MODEL_JOBS:-2}
build=${MODEL_BUILD_DIR:-build-asan}

if [ ! -f "$build/build.ninja" ]; then
  cmake --preset asan || exit 1
fi
cmake --build "$build" --target model_run || exit 1

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export QUOREL_TIME_SCALE=${QUOREL_TIME_SCALE:-0.02}
for ((j = 0; j < jobs; ++j)); do
  "$build/tests/model/model_run" "$seconds" tests/model/kept.seq >"$logs/$j.log" 2>&1 &
done
status=0
wait || status=1
for ((j = 0; j < jobs; ++j)); do
  grep -v '^sequences ' "$logs/$j.log"
  tail -1 "$logs/$j.log" | grep -q '^sequences ' || { echo "model_run $j ended early:"; tail -20 "$logs/$j.log"; status=1; }
done
awk '/^sequences / {s += $2; c += $4; k += $6; d += $8}
     END {printf "model: %d sequences, %d calls, %d killed sessions, %d differences\n", s, c, k, d}' \
  "$logs"/*.log
grep -q '^DIFFERENCE' "$logs"/*.log && status=1
exit $status
