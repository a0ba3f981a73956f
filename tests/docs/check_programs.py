#!/usr/bin/env python3
"""Checks that the documents name every test and benchmark program.

    check_programs.py --readme README.md --benchmarks docs/benchmarks.md
                      --programs PROGRAMS [--ctest CTEST --build-dir DIR]

PROGRAMS is the list of executables the build makes, one per line as
"name<TAB>source folder" (tests/docs/CMakeLists.txt writes it when the
build is configured).  The test programs are those CTest runs (the
programs of the build tree its tests start, asked of CTEST with
--show-only=json-v1); each must be named in the map of the tree in the
README (the section "Map of the tree"), a fuzz target's replay program by
the target's name.  The benchmark programs are the executables made from
bench/; each must be named in docs/benchmarks.md.  A program is named by
a `code span` holding its name, or a pattern such as `com_*_fuzz`.

Prints each program no document names and exits 1 when there is any; 2
when an input cannot be read.
"""
import argparse
import fnmatch
import json
import os
import re
import subprocess
import sys
import tempfile

MAP_HEADING = "## Map of the tree"


def code_spans(text):
    """The words and patterns of the `code spans` of a Markdown text."""
    names = set()
    for span in re.findall(r'`([^`\n]+)`', text):
        for word in re.split(r'[^A-Za-z0-9_*.+-]+', span):
            if word:
                names.add(word)
    return names


def map_section(readme):
    """The README's map of the tree: from its heading to the next one."""
    start = readme.find(MAP_HEADING)
    if start < 0:
        return ""
    end = readme.find("\n## ", start + len(MAP_HEADING))
    return readme[start:] if end < 0 else readme[start:end]


def is_named(program, names):
    wanted = [program]
    if program.endswith("_replay"):  # a fuzz target's replay program
        wanted.append(program[:-len("_replay")])
    for w in wanted:
        if w in names:
            return True
        if any("*" in n and fnmatch.fnmatchcase(w, n) for n in names):
            return True
    return False


def read_programs(path):
    """(name, source folder) of each executable the build makes."""
    out = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line:
                name, _, folder = line.partition("\t")
                out.append((name, folder))
    return out


def ctest_programs(ctest, build_dir):
    """The names of the build tree's programs that CTest's tests start.

    CTest is asked from a scratch directory whose test file includes the
    build's: asked in the build directory itself, it would write its logs
    over those of the run this check is part of."""
    build = os.path.realpath(build_dir)
    with tempfile.TemporaryDirectory(prefix="quorel-ctest-") as scratch:
        quoted = build.replace("\\", "\\\\").replace('"', '\\"')
        with open(os.path.join(scratch, "CTestTestfile.cmake"), "w", encoding="utf-8") as f:
            f.write(f'subdirs("{quoted}")\n')
        run = subprocess.run([ctest, "--show-only=json-v1"], cwd=scratch, check=True,
                             capture_output=True, text=True)
    names = set()
    for test in json.loads(run.stdout).get("tests", []):
        command = test.get("command") or []
        if not command:
            continue
        path = os.path.realpath(command[0])
        if os.path.commonpath([path, build]) == build:
            names.add(os.path.basename(path))
    return names


def main(argv):
    ap = argparse.ArgumentParser(description="documents name every test and benchmark program")
    ap.add_argument("--readme", required=True)
    ap.add_argument("--benchmarks", required=True)
    ap.add_argument("--programs", required=True)
    ap.add_argument("--ctest")
    ap.add_argument("--build-dir")
    ap.add_argument("--tests", help="test programs, comma-separated, instead of asking CTest")
    args = ap.parse_args(argv[1:])
    try:
        with open(args.readme, encoding="utf-8") as f:
            in_map = code_spans(map_section(f.read()))
        with open(args.benchmarks, encoding="utf-8") as f:
            in_bench = code_spans(f.read())
        programs = read_programs(args.programs)
        if args.tests is not None:
            tests = {t for t in args.tests.split(",") if t}
        else:
            tests = ctest_programs(args.ctest, args.build_dir)
    except (OSError, subprocess.CalledProcessError, ValueError) as e:
        print(f"check_programs: {e}", file=sys.stderr)
        return 2
    if not in_map:
        print(f"{args.readme}: no \"{MAP_HEADING}\" section", file=sys.stderr)
        return 2

    missing = []
    for name in sorted(tests):
        if not is_named(name, in_map):
            missing.append(f"test program `{name}' is not named in the map of {args.readme}")
    benchmarks = sorted(n for n, folder in programs if folder == "bench" or folder.startswith("bench/"))
    for name in benchmarks:
        if not is_named(name, in_bench):
            missing.append(f"benchmark program `{name}' is not named in {args.benchmarks}")
    for line in missing:
        print(line)
    if missing:
        return 1
    print(f"{len(tests)} test programs named in the map, {len(benchmarks)} benchmark programs "
          f"in {os.path.basename(args.benchmarks)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
