#!/usr/bin/env bash
# Installs the build into a temporary prefix and builds outside programs
# against that prefix only, in C and in C++, through pkg-config and through
# find_package (the C programs also from a project that enables C alone),
# and through the recipes of docs/installing.md, run as written (pkg-config, and a
# shared library of the four archives that C programs link and run with):
# a table written and read back through the c_ entry points, conversions of
# the DB client beside a program's own routines of the same names as the
# client's insides, the access layer's calls and twins, rows fetched from
# the stand-in server, a program that links one entry point of every
# installed library, and the contracts of the installed headers held by
# behaviour, a program per header.  Checks that docs/installing.md lists every library
# installed, what the archives and that shared library export, that
# nothing meant for tests is installed, and that the installed tool has its
# own data root and the nominal waits.
#
#   install_test.sh BUILD_DIR SOURCE_DIR LIBDIR CMAKE GENERATOR CC CXX STANDIN_SERVER
#                   MAKE_DEMO ORVO_ROOT
#
# LIBDIR is the build's CMAKE_INSTALL_LIBDIR, ORVO_ROOT the installed tool's
# data root it was configured with.  What is installed is the build under
# test (the sanitized one in scripts/test.sh), not a second plain build: its
# package names the link flags its libraries need (the sanitizer runtimes),
# so the programs here link exactly as any caller of that build must, with
# no flags of their own, and nothing is compiled twice.
set -euo pipefail
[ $# -eq 10 ] || {
  echo "usage: $0 BUILD_DIR SOURCE_DIR LIBDIR CMAKE GENERATOR CC CXX STANDIN_SERVER MAKE_DEMO ORVO_ROOT" >&2
  exit 2
}
build=$1 src=$2 libdir=$3 cmake=$4 generator=$5 cc=$6 cxx=$7 standin=$8 make_demo=$9
orvo_root=${10}
here=$src/tests/install
recipes=$src/docs/installing.md  # the document whose recipes run here
c99=(-std=c99 -Wall -Wextra -pedantic -Werror)

# The prefix is named in compiler flags, which pkg-config's output and the
# recipes give split at blanks: a scratch folder whose name holds one is
# no place for it.
scratch=${TMPDIR:-/tmp}
case $scratch in *[[:space:]]*) scratch=/tmp ;; esac
work=$(mktemp -d "$scratch/quorel-install.XXXXXX")
server=$work/server
demo=$work/demo
cleanup() {
  "$src/tests/e2e/standin_ctl.sh" stop "$server" || true
  "$src/tests/e2e/standin_ctl.sh" stop "$demo" || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT  # ended from outside (within_limit.sh): cleaned up all the same
fail() { echo "install_test: $*" >&2; exit 1; }

prefix=$work/prefix
lib=$prefix/$libdir
"$cmake" --install "$build" --prefix "$prefix" > "$work/install.log" \
  || { cat "$work/install.log" >&2; fail "cmake --install failed"; }

# Only the public headers, and nothing installed points back into the tree.
headers=$(cd "$prefix/include" && find . -type f | sort | tr '\n' ' ')
[ "$headers" = "./dblib/dblib.h ./halvo/c_tables.h ./pravel/pravel.h ./pravel/pravel_fc.h " ] \
  || fail "installed headers: $headers"
if grep -rlF -e "$src" -e "$build" "$lib/cmake" "$lib/pkgconfig"; then
  fail "the installed package names the source or build directory"
fi

# Every library installed is one docs/installing.md lists, and the archives export
# their entry points and nothing else by accident.
archives=("$lib/libquorel_halvo.a" "$lib/libquorel_dblib.a" "$lib/libquorel_pravel.a"
          "$lib/libquorel_plat_clock.a")
installed=$(cd "$lib" && ls libquorel_*.a | sort | tr '\n' ' ')
[ "$installed" = "libquorel_dblib.a libquorel_halvo.a libquorel_plat_clock.a libquorel_pravel.a " ] \
  || fail "installed libraries: $installed"
for pc in "$lib"/pkgconfig/*.pc; do
  grep -qF "\`$(basename "$pc" .pc)\`" "$recipes" || fail "docs/installing.md does not list $(basename "$pc")"
done
# Nothing meant for tests is installed.
map=$prefix/share/quorel/quorel.map
[ -f "$map" ] || fail "the list of public entry points is not installed ($map)"
"$here/check_exports.sh" "$prefix/include" "$map" "${archives[@]}"
"$here/check_test_support.sh" "$build" "$prefix/include" "$map" "${archives[@]}"
mkdir -p "$work/shared" "$work/bin" "$work/tables"

# The recipes of docs/installing.md, run as written, the prefix put for /opt/quorel and
# the build's compilers for cc and c++: the command that begins with $1 (an
# indented line of the document) with its continuation lines.
recipe() {
  awk -v start="    $1" 'index($0, start) == 1 { on = 1 }
    on { print substr($0, 5); if ($0 !~ /\\$/) exit }' "$recipes" \
    | sed -e "s|/opt/quorel/lib/|$lib/|g" -e "s|/opt/quorel|$prefix|g" \
          -e "s|^cc |$cc |" -e "s|^c++ |$cxx |"
}
for start in 'export PKG_CONFIG_PATH=' 'cc prog.c $(pkg-config' 'c++ -shared' 'cc prog.c -I'; do
  [ -n "$(recipe "$start")" ] || fail "docs/installing.md has no recipe beginning \"$start\""
done
eval "$(recipe 'export PKG_CONFIG_PATH=')"
[ "$PKG_CONFIG_PATH" = "$lib/pkgconfig" ] || fail "the PKG_CONFIG_PATH of docs/installing.md is $PKG_CONFIG_PATH"
for_prog() {  # NAME RECIPE: the recipe made for tests/install/NAME.c, built into bin/NAME_readme
  local r=${2//prog.c/$here/$1.c}
  echo "$r -o $work/bin/$1_readme"
}
bash -c "$(for_prog table_roundtrip "$(recipe 'cc prog.c $(pkg-config')")" \
  || fail "the pkg-config recipe of docs/installing.md does not build a program"
"$work/bin/table_roundtrip_readme" "$work/tables"
(cd "$work/shared" && bash -c "$(recipe 'c++ -shared')") \
  || fail "the recipe of docs/installing.md does not link the installed archives into one shared library"
# A program of a sanitized build takes the sanitizer runtimes, as every link
# against the package does (none for a plain build).
sanitizers=$(pkg-config --libs-only-other quorel-halvo)
# clang puts its sanitizers' C++ runtime into the program itself, and that
# runtime needs the C++ library.
case $sanitizers in *-fsanitize-link-c++-runtime*) sanitizers+=" -lstdc++" ;; esac
for prog in table_roundtrip own_names access_layer; do
  (cd "$work/shared" && bash -c "$(for_prog $prog "$(recipe 'cc prog.c -I')") $sanitizers") \
    || fail "$prog.c does not link against the shared library of docs/installing.md"
done
LD_LIBRARY_PATH=$work/shared "$work/bin/table_roundtrip_readme" "$work/tables"
LD_LIBRARY_PATH=$work/shared "$work/bin/own_names_readme"
LD_LIBRARY_PATH=$work/shared "$work/bin/access_layer_readme" "$work/access_layer.log"
# The shared library exports the listed entry points and nothing else.
exported=$(nm -D --defined-only "$work/shared/libquorel.so" | awk '{ print $NF }' | sort -u)
listed=$("$here/map_names.sh" "$map")
[ "$exported" = "$listed" ] || {
  comm -3 <(echo "$exported") <(echo "$listed") >&2
  fail "the shared library of docs/installing.md exports other names than $(basename "$map") lists"
}
# (ldd's list is read whole before it is searched: "ldd | grep -q" fails
# under pipefail when grep stops reading before ldd has written its last
# line, which a loaded machine makes happen.)
loaded=$(LD_LIBRARY_PATH=$work/shared ldd "$work/bin/own_names_readme") \
  || fail "ldd cannot list what own_names_readme loads"
grep -qF "libquorel.so => $work/shared/libquorel.so" <<<"$loaded" \
  || fail "the programs do not run against the shared library of docs/installing.md"

# The installed tool: it runs, its waits are the nominal ones (nothing
# installed reads the tests' time scale), and it takes its catalogues from
# ORVO_ROOT, not from the build tree's root that the demo and the tests
# rewrite.  Asked for a demo catalogue, it looks for the throughput
# catalogue there.
status=0
err=$(ORVO_SERVER_2=NOWHERE "$prefix/bin/quorel" 2>&1 >/dev/null) || status=$?
[ "$status" -eq 1 ] && [ "$err" = "Wrong number of arguments to task (0)" ] \
  || fail "installed quorel: status $status, \"$err\""
if grep -lF QUOREL_TIME_SCALE "$prefix/bin/quorel" "${archives[@]}"; then
  fail "the installed tool or libraries read the tests' time scale"
fi
thrucat=${orvo_root}tools/data/thrucat.dat
if [ -e "$thrucat" ]; then
  echo "install_test: $thrucat exists on this machine; the installed tool's root is not checked"
else
  "$make_demo" "$work/demo-root/" "$work/demo.sqlite" 3 > /dev/null
  "$src/tests/e2e/standin_ctl.sh" start "$demo" "$standin" "$work/demo.sqlite" DEMO > /dev/null
  status=0
  err=$(MERROW=$demo/home ORVO_SERVER_2=DEMO ORVO_DB=orvo_ops \
        "$prefix/bin/quorel" "$work/tables/complist.fits" 2>&1 >/dev/null) || status=$?
  [ "$status" -eq 1 ] && [ "$err" = "Cannot open file ($thrucat): No such file or directory" ] \
    || fail "installed quorel on the demo catalogue: status $status, \"$err\" (its root should be $orvo_root)"
  [ ! -e "$work/tables/complist.fits" ] || fail "installed quorel wrote a table after failing"
fi

# pkg-config: each header compiles on its own as C99 and as C++; the C
# programs (one per header) and the C++ one.
for h in dblib/dblib.h pravel/pravel.h pravel/pravel_fc.h halvo/c_tables.h; do
  module=quorel-${h%%/*}
  echo "#include <$h>" | "$cc" "${c99[@]}" -fsyntax-only -x c $(pkg-config --cflags "$module") - \
    || fail "$h does not compile as C99"
  echo "#include <$h>" | "$cxx" -std=c++17 -Wall -Wextra -pedantic -Werror -fsyntax-only -x c++ \
    $(pkg-config --cflags "$module") - || fail "$h does not compile as C++"
done
build_c() {  # NAME MODULE: builds tests/install/NAME.c through pkg-config
  "$cc" "${c99[@]}" -o "$work/bin/$1" "$here/$1.c" $(pkg-config --cflags --libs "$2") \
    || fail "$1.c does not build through pkg-config ($2)"
}
build_c table_roundtrip quorel-halvo
build_c own_names quorel-dblib
build_c access_layer quorel-pravel
"$work/bin/table_roundtrip" "$work/tables"
"$work/bin/own_names"
"$work/bin/access_layer" "$work/access_layer.log"
# The installed headers' contracts held by behaviour (the codes of the
# refusals, the bounds, what is left after a failure): a C99 program per
# header, each check a claim of it.
mkdir -p "$work/contracts"
build_c contracts_tables quorel-halvo
"$work/bin/contracts_tables" "$work/contracts"
"$cxx" -std=c++17 -Wall -Werror -o "$work/bin/entry_points" "$here/entry_points.cpp" \
  $(pkg-config --cflags --libs quorel-halvo quorel-pravel quorel-dblib)
"$work/bin/entry_points"

# find_package: the C programs from a C-only project; the C++ programs,
# among them the DB client program against the stand-in server.
configure() {  # SOURCE BINARY LANGUAGE-COMPILER-SETTING
  "$cmake" -S "$1" -B "$2" -G "$generator" "$3" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF > "$2.log" 2>&1 \
    || { cat "$2.log" >&2; fail "the find_package project $1 does not configure"; }
  found=$(sed -n 's/^Quorel_DIR:PATH=//p' "$2/CMakeCache.txt")
  [ "$found" = "$lib/cmake/Quorel" ] || fail "find_package found Quorel in $found"
  "$cmake" --build "$2" > "$2-build.log" 2>&1 \
    || { cat "$2-build.log" >&2; fail "the find_package project $1 does not build"; }
}
configure "$here/c_consumer" "$work/c_consumer" -DCMAKE_C_COMPILER="$cc"
"$work/c_consumer/table_roundtrip" "$work/tables"
"$work/c_consumer/own_names"
"$work/c_consumer/access_layer" "$work/access_layer.log"
configure "$here/consumer" "$work/consumer" -DCMAKE_CXX_COMPILER="$cxx"
"$work/consumer/entry_points"
"$src/tests/e2e/standin_ctl.sh" start "$server" "$standin" "$server/parts.sqlite" INSTALLED > /dev/null
MERROW=$server/home "$work/consumer/fetch_rows" INSTALLED
# The contracts of the DB client and the access layer, against the server.
build_c contracts_dblib quorel-dblib
MERROW=$server/home "$work/bin/contracts_dblib" INSTALLED
build_c contracts_access quorel-pravel
MERROW=$server/home "$work/bin/contracts_access" INSTALLED "$work/contracts/access_reports.log"
echo "install_test: installed into $prefix and built against it"
