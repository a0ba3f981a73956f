#!/usr/bin/env bash
# Checks that nothing meant for tests is installed:
#   - no installed header is test support: none is named for tests, and
#     none includes the test framework or a testing library's header;
#   - no installed archive defines a symbol meant for tests: one whose name
#     has the word test, tests or testing in it (qelt_reset_for_tests,
#     vos_test::recover, tbl::testing::...; words split at "_", "::" and
#     case changes, so that DateStyle is not one), or one that a testing
#     library of the build (lib*_testing.a, test support that only tests
#     link) defines, unless it is a public entry point of MAP (a testing
#     library may stand in for a public routine: the access layer's tests
#     link a scripted DB client), or
#   - one of the entries that only tests call under a name of their own
#     (test_only below: the file layer's recovery and journal probe, its
#     fault injection and stack depth), should it come back under that name.
# Says what it checked when nothing was found.
#
#   check_test_support.sh BUILD_DIR INCLUDE_DIR MAP ARCHIVE...
#                                           exit status 1 on any report
set -euo pipefail
[ $# -ge 4 ] || { echo "usage: $0 BUILD_DIR INCLUDE_DIR MAP ARCHIVE..." >&2; exit 2; }
build=$1 include=$2 map=$3
shift 3
status=0
report() { echo "check_test_support: $*" >&2; status=1; }

# Headers.
nheaders=0
while IFS= read -r h; do
  nheaders=$((nheaders + 1))
  name=${h#"$include"/}
  if echo "$name" | grep -qiE '(^|[^a-z])test(s|ing)?([^a-z]|$)|testhome|testutil|fixture'; then
    report "the installed header $name is named as test support"
  fi
  if grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]*/)?(gtest|gmock|testing)/' "$h" >&2; then
    report "the installed header $name includes test support"
  fi
done < <(find "$include" -type f | sort)

# Symbols: every global symbol the archives define (strong or weak),
# demangled, with its archive member.
symbols=$(nm -A -C -g --defined-only "$@" 2>/dev/null |
          awk '$2 ~ /^[A-Za-z]$/ { loc = $1; sub(/^[^ ]+ [^ ]+ /, ""); print loc "\t" $0 }' |
          grep -v -E $'\t(__odr_asan|__asan|___asan)' || true)
[ -n "$symbols" ] || { echo "check_test_support: no symbols in $*" >&2; exit 2; }
named=$(echo "$symbols" | awk -F'\t' '{
    s = ""                                           # case changes split words,
    for (i = 1; i <= length($2); i++) {              # DateStyle: date style
      c = substr($2, i, 1)
      if (c ~ /[A-Z]/ && substr($2, i - 1, 1) ~ /[a-z0-9]/) s = s " "
      s = s c
    }
    gsub(/[^A-Za-z0-9]+/, " ", s)                    # so do _, ::, <>, () ...
    n = split(tolower(s), w, " ")
    for (i = 1; i <= n; i++)
      if (w[i] == "test" || w[i] == "tests" || w[i] == "testing") { print "  " $1 " " $2; next }
  }')
if [ -n "$named" ]; then
  report "the installed archives define symbols named for tests:"
  echo "$named" >&2
fi

# Entries only tests call, by their demangled names (the start of them).
tab=$'\t'
test_only=(vos::recover\( vos::has_journal\( vos::fault:: vos::stack_depth\( vos_test::)
kept=$(echo "$symbols" | grep -F "${test_only[@]/#/-e$tab}" | tr '\t' ' ' | sed 's/^/  /' || true)
if [ -n "$kept" ]; then
  report "the installed archives define entries only tests call:"
  echo "$kept" >&2
fi

# What the testing libraries define, less the public entry points.
listed=$("$(dirname "$0")/map_names.sh" "$map")
mapfile -t testing < <(find "$build" -name 'lib*_testing.a' -type f | sort)
[ ${#testing[@]} -gt 0 ] || { echo "check_test_support: no testing library under $build" >&2; exit 2; }
theirs=$(nm -g --defined-only "${testing[@]}" 2>/dev/null | awk '$2 ~ /^[TDBR]$/ { print $3 }' |
         sort -u | comm -23 - <(echo "$listed"))
ours=$(nm -A -g --defined-only "$@" 2>/dev/null | awk '$2 ~ /^[TDBRVWu]$/ { print $3 "\t" $1 }' | sort -k1,1)
shared=$(join -t $'\t' <(echo "$theirs") <(echo "$ours") | sort -u)
if [ -n "$shared" ]; then
  report "the installed archives define symbols of the testing libraries:"
  echo "$shared" | while IFS=$'\t' read -r sym loc; do
    echo "  $loc $(echo "$sym" | c++filt)"
  done >&2
fi

if [ $status -eq 0 ]; then
  echo "check_test_support: no test support among the $nheaders installed headers, and no" \
       "symbol meant for tests in $# installed archives (none named for tests, none of the" \
       "${#testing[@]} testing libraries')"
fi
exit $status
