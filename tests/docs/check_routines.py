#!/usr/bin/env python3
"""Checks that every routine the libraries offer is defined under its name.

    check_routines.py --nm NM --list FOLDER/routines.txt ARCHIVE... [--list ...]

Each folder of a library keeps `routines.txt`, the routines its library
offers, one name a line (`#` starts a comment; blank lines are skipped),
whether or not another file of this tree calls them.  A listed routine is
defined when an archive (or program) given after its list defines a
function of that name: a C name, or a C++ function whose unqualified name
it is, in any namespace or class.  A name listed twice, or in two lists, is
reported too.

Prints each routine that is not defined and exits 1 when there is any; 2
when an input cannot be read.
"""
import re
import subprocess
import sys

# nm's letters of defined code: global, local and weak.
CODE_TYPES = set("TtWw")


def base_name(symbol):
    """The unqualified name of a demangled function symbol, or None."""
    # Neither an anonymous namespace nor an ABI tag is part of the name.
    symbol = re.sub(r"\[abi:[^\]]*\]", "", symbol.replace("(anonymous namespace)::", ""))
    depth = 0
    end = len(symbol)
    for i, ch in enumerate(symbol):
        if symbol.startswith("operator", i):
            return None
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth -= 1
        elif ch == "(" and depth == 0:
            end = i
            break
    head = symbol[:end]
    # Template arguments of the function itself.
    while head.endswith(">"):
        depth, j = 0, len(head) - 1
        while j >= 0:
            if head[j] == ">":
                depth += 1
            elif head[j] == "<":
                depth -= 1
                if depth == 0:
                    break
            j -= 1
        head = head[:j]
    name = head.rsplit("::", 1)[-1].rsplit(" ", 1)[-1]
    return name or None


def defined_names(nm, files):
    """The unqualified names of the functions the files define."""
    out = subprocess.run([nm, "-C", "--defined-only", *files],
                         capture_output=True, text=True)
    if out.returncode != 0 and not out.stdout:
        raise OSError(out.stderr.strip() or f"{nm} failed")
    names = set()
    for line in out.stdout.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3 and parts[1] in CODE_TYPES:
            name = base_name(parts[2])
            if name:
                names.add(name)
    return names


def read_list(path):
    names = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                names.append(line)
    return names


def parse_args(argv):
    """--list PATH FILE... groups; argparse cannot pair them, so by hand."""
    nm, groups, i = "nm", [], 0
    while i < len(argv):
        arg = argv[i]
        if arg == "--nm" and i + 1 < len(argv):
            nm, i = argv[i + 1], i + 2
        elif arg == "--list" and i + 1 < len(argv):
            groups.append((argv[i + 1], []))
            i += 2
        elif groups and not arg.startswith("--"):
            groups[-1][1].append(arg)
            i += 1
        else:
            raise SystemExit(f"check_routines: unexpected argument {arg!r}")
    if not groups or any(not files for _, files in groups):
        raise SystemExit("usage: check_routines.py --nm NM --list LIST FILE... [--list ...]")
    return nm, groups


# Demangled symbols and the name each defines (None: no routine's).
NAME_CASES = [
    ("com__mnysub", "com__mnysub"),
    ("tbl::tbtopn(char const*, int, tbl::Table*)", "tbtopn"),
    ("tbfio::strpak[abi:cxx11](std::basic_string_view<char, std::char_traits<char> >, unsigned long)",
     "strpak"),
    ("(anonymous namespace)::findtoken((anonymous namespace)::Token const*, int)", "findtoken"),
    ("tbl::Foo<int>::bar<3>(int)", "bar"),
    ("std::vector<int, std::allocator<int> >::operator[](unsigned long)", None),
]


def self_test():
    """Exit status 1 when a symbol of NAME_CASES is given the wrong name."""
    bad = [(sym, want, base_name(sym)) for sym, want in NAME_CASES if base_name(sym) != want]
    for sym, want, got in bad:
        print(f"base_name({sym!r}) is {got!r}, not {want!r}")
    return 1 if bad else 0


def main(argv):
    if argv == ["--self-test"]:
        return self_test()
    nm, groups = parse_args(argv)
    status, seen = 0, {}
    for path, files in groups:
        try:
            listed = read_list(path)
            names = defined_names(nm, files)
        except OSError as e:
            print(f"check_routines: {e}", file=sys.stderr)
            return 2
        if not listed:
            print(f"check_routines: {path} lists no routine", file=sys.stderr)
            return 2
        for name in listed:
            if name in seen:
                print(f"{path}: {name} is listed again (first in {seen[name]})")
                status = 1
                continue
            seen[name] = path
            if name not in names:
                print(f"{path}: {name} is not defined in {', '.join(files)}")
                status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
