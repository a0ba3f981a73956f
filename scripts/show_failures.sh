#!/usr/bin/env bash
# Prints, for each test that failed in the last CTest run of a build
# folder, the lines of its output that say what failed (a failed
# assertion and the lines after it, a sanitizer's report, a time-out),
# so that a run's last lines, which are often all a reader of a CI log
# sees, hold why and not only which.  At most LINES_PER_TEST lines of
# each test (40 by default) and MAX_TESTS tests (10).
#
#   scripts/show_failures.sh build-folder
set -uo pipefail
build=${1:?a build folder}
failed="$build/Testing/Temporary/LastTestsFailed.log"
log="$build/Testing/Temporary/LastTest.log"
[ -s "$failed" ] && [ -f "$log" ] || exit 0
per_test=${LINES_PER_TEST:-40}
echo
echo "==== why the failed tests failed ($build) ===="
head -n "${MAX_TESTS:-10}" "$failed" | while IFS=: read -r number name; do
  echo "---- $number: $name"
  # The test's own part of the log: from its "NNN/MMM Testing: name"
  # line to the next test's.
  awk -v n="$number" '
    $0 ~ "^[0-9]+/[0-9]+ Testing: " { split($1, at, "/"); mine = (at[1] == n) }
    mine' "$log" |
    grep -E -A6 'Failure|ERROR: AddressSanitizer|runtime error|LeakSanitizer|Timeout|killed|\[  FAILED  \]' |
    head -n "$per_test"
done
