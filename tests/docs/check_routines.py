#!/usr/bin/env python3
"""Checks that every routine the libraries offer is defined under its name.

    check_routines.py [--nm NM] [--readelf READELF] [--debug-info-only]
                      --list FOLDER/routines.txt ARCHIVE... [--list ...]

Each folder of a library keeps `routines.txt`, the routines its library
offers, one name a line (`#` starts a comment; blank lines are skipped),
whether or not another file of this tree calls them.  A listed routine is
defined when an archive (or program) given after its list defines a
function of that name: a C name, or a C++ function whose unqualified name
it is, in any namespace or class, global or local to its file (a static
function, or one in an anonymous namespace).  A local function that the
compiler inlined into every caller has no symbol left: it is found in the
debug information (every build of the tree keeps it), as a definition of
a function of that name.  A name listed twice, or in two lists, is
reported too.

Prints each listed routine that is gone (defined in none of its archives)
and exits 1 when there is any; 2 when an input cannot be read.
--debug-info-only looks in the debug information alone, to check that
reader.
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


# A debugging entry of readelf --debug-dump=info, and one of its attributes.
DIE = re.compile(r"^\s*<\d+><([0-9a-f]+)>: Abbrev Number: \d+ \((DW_TAG_\w+)\)")
ATTRIBUTE = re.compile(r"^\s*<[0-9a-f]+>\s+(DW_AT_\w+)\s*: (.*)$")
REFERENCE = re.compile(r"<0x([0-9a-f]+)>")


def defined_functions(entries):
    """The names of the functions defined by one object's debugging entries
    (offset: (tag, attributes)): each function entry that is not a mere
    declaration, named by itself or by the entry it completes (a member's
    declaration, the abstract entry of an inlined function)."""
    names = set()
    for tag, attributes in entries.values():
        if tag != "DW_TAG_subprogram" or "DW_AT_declaration" in attributes:
            continue
        seen = set()
        while attributes is not None and "DW_AT_name" not in attributes:
            ref = attributes.get("DW_AT_specification") or attributes.get("DW_AT_abstract_origin")
            m = REFERENCE.search(ref or "")
            offset = int(m.group(1), 16) if m else None
            if offset is None or offset in seen or offset not in entries:
                attributes = None
            else:
                seen.add(offset)
                attributes = entries[offset][1]
        name = base_name(die_name(attributes["DW_AT_name"])) if attributes is not None else None
        if name:
            names.add(name)
    return names


def die_name(value):
    """The name in readelf's print of a DW_AT_name value: its forms in
    parentheses dropped ("(strp) (offset: 0x41): name")."""
    while True:
        m = re.match(r"\([^()]*\)\s*:?\s*", value)
        if not m:
            return value.strip()
        value = value[m.end():]


def debug_info_names(readelf, files):
    """The names of the functions the files' debug information defines."""
    names = set()
    for path in files:
        out = subprocess.run([readelf, "--debug-dump=info", "--wide", path],
                             capture_output=True, text=True)
        if out.returncode != 0 and not out.stdout:
            raise OSError(out.stderr.strip() or f"{readelf} failed on {path}")
        entries, current = {}, None
        for line in out.stdout.splitlines():
            if line.startswith("File: "):  # the next member of an archive
                names |= defined_functions(entries)
                entries, current = {}, None
                continue
            m = DIE.match(line)
            if m:
                current = (m.group(2), {})
                entries[int(m.group(1), 16)] = current
                continue
            m = ATTRIBUTE.match(line) if current else None
            if m:
                current[1][m.group(1)] = m.group(2)
        names |= defined_functions(entries)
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
    nm, readelf, debug_only, groups, i = "nm", "readelf", False, [], 0
    while i < len(argv):
        arg = argv[i]
        if arg == "--nm" and i + 1 < len(argv):
            nm, i = argv[i + 1], i + 2
        elif arg == "--readelf" and i + 1 < len(argv):
            readelf, i = argv[i + 1], i + 2
        elif arg == "--debug-info-only":
            debug_only, i = True, i + 1
        elif arg == "--list" and i + 1 < len(argv):
            groups.append((argv[i + 1], []))
            i += 2
        elif groups and not arg.startswith("--"):
            groups[-1][1].append(arg)
            i += 1
        else:
            raise SystemExit(f"check_routines: unexpected argument {arg!r}")
    if not groups or any(not files for _, files in groups):
        raise SystemExit("usage: check_routines.py [--nm NM] [--readelf READELF] [--debug-info-only]"
                         " --list LIST FILE... [--list ...]")
    return nm, readelf, debug_only, groups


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


# readelf's prints of a function's DW_AT_name and the routine each names
# (a template's instance by its template's name).
DIE_NAME_CASES = [
    ("(strp) (offset: 0x1537b): eprintf<int, std::__cxx11::basic_string<char> >", "eprintf"),
    ("(strx2) (offset: 0x364): read_message", "read_message"),
    ("(indirect string, offset: 0x2a): dbsvoff", "dbsvoff"),
    ("(string) tbzrdx", "tbzrdx"),
    ("(strp) (offset: 0x99): operator()", None),
]


def self_test():
    """Exit status 1 when a symbol of NAME_CASES, or a debugging entry's
    name of DIE_NAME_CASES, is given the wrong routine name."""
    bad = [(sym, want, base_name(sym)) for sym, want in NAME_CASES if base_name(sym) != want]
    bad += [(v, want, base_name(die_name(v))) for v, want in DIE_NAME_CASES
            if base_name(die_name(v)) != want]
    for sym, want, got in bad:
        print(f"the name of {sym!r} is {got!r}, not {want!r}")
    return 1 if bad else 0


def main(argv):
    if argv == ["--self-test"]:
        return self_test()
    nm, readelf, debug_only, groups = parse_args(argv)
    status, seen = 0, {}
    for path, files in groups:
        try:
            listed = read_list(path)
            names = set() if debug_only else defined_names(nm, files)
            # Only a list with a routine the symbols lack is looked up in
            # the debug information (local functions inlined away).
            if any(name not in names for name in listed):
                names |= debug_info_names(readelf, files)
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
                print(f"{path}: {name} is gone: no function of that name is defined in "
                      f"{', '.join(files)}")
                status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
