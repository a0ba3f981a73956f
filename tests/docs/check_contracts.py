#!/usr/bin/env python3
"""Checks that every declaration of the installed headers has its contract.

    check_contracts.py HEADER...

A declaration (a function, a typedef, a struct, union or enum, an object)
at file scope of a C header must have a comment above it in the same
paragraph: between the comment and the declaration there may stand only
other declarations (a family under one contract), never a blank line.
Each contract starts a paragraph of its own: a comment right below a
declaration, with no blank line between, would let a declaration that
lost its own contract pass as one of the family above, and is refused.
Preprocessor lines, `extern "C"` and its braces are not declarations.
Prints each declaration without a contract, and each contract that runs on
from the declaration above it, with its file and line, and exits 1 when
there is any; 2 when a header cannot be read.
"""
import re
import sys

OPENERS = re.compile(r'^\s*(extern\s+"C"\s*\{|\}\s*(//.*)?$|\}\s*/\*.*\*/\s*$)')


def strip_strings(line):
    return re.sub(r'"(\\.|[^"\\])*"', '""', line)


def declaration_name(text):
    """A short name for a declaration: the function, type or object it
    declares."""
    flat = " ".join(text.split())
    flat = re.sub(r'__attribute__\s*\(\(.*?\)\)', '', flat)
    head = flat.rsplit("}", 1)[-1] if "}" in flat else flat
    m = re.search(r'\(\s*\*\s*([A-Za-z_][A-Za-z0-9_]*)\s*\)', head)
    if m and head.startswith("typedef"):  # a pointer-to-function type
        return m.group(1)
    m = re.search(r'([A-Za-z_][A-Za-z0-9_]*)\s*\(', head)
    if m:  # a function: the name before the first parenthesis
        return m.group(1)
    words = re.findall(r'[A-Za-z_][A-Za-z0-9_]*', head)
    if not words and "{" in flat:
        words = re.findall(r'[A-Za-z_][A-Za-z0-9_]*', flat.split("{")[0])
    return words[-1] if words else flat[:40]


def check(path):
    """The declarations of `path` that no comment precedes: (line, name)."""
    lines = open(path, encoding="utf-8").read().split("\n")
    missing = []
    covered = False     # a comment stands above in this paragraph
    after_decl = False  # the line above ended a declaration
    in_block = False    # inside /* ... */
    decl = None         # (first line number, text) of a declaration being read
    depth = 0           # braces open in the declaration being read
    continued = False   # a preprocessor line ending in a backslash
    for number, raw in enumerate(lines, 1):
        line = raw.strip()
        if in_block:
            if "*/" in line:
                in_block = False
            continue
        if continued:
            continued = line.endswith("\\")
            continue
        if decl is None:
            if not line:
                covered = after_decl = False
                continue
            if line.startswith(("//", "/*")):
                if after_decl:
                    missing.append((number, "a contract right below a declaration "
                                            "(leave a blank line above it)"))
                covered = True
                after_decl = False
                in_block = line.startswith("/*") and "*/" not in line[2:]
                continue
            after_decl = False
            if line.startswith("#"):
                continued = line.endswith("\\")
                covered = False
                continue
            if OPENERS.match(line):
                continue
            decl = (number, "")
            depth = 0
        code = strip_strings(re.sub(r'/\*.*?\*/', '', raw).split("//")[0])
        decl = (decl[0], decl[1] + " " + code)
        depth += code.count("{") - code.count("}")
        if depth <= 0 and code.rstrip().endswith(";"):
            if not covered:
                missing.append((decl[0], declaration_name(decl[1])))
            decl = None
            after_decl = True
    if decl is not None:
        missing.append((decl[0], "(unfinished declaration)"))
    return missing


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    failed = 0
    for path in argv[1:]:
        try:
            missing = check(path)
        except OSError as e:
            print(f"{path}: {e.strerror}", file=sys.stderr)
            return 2
        for line, name in missing:
            if name.startswith("a contract right below"):
                print(f"{path}:{line}: {name}")
            else:
                print(f"{path}:{line}: `{name}' has no contract comment above it")
        failed += len(missing)
    if failed:
        print(f"{failed} declaration(s) without a contract", file=sys.stderr)
        return 1
    print(f"every declaration of {len(argv) - 1} header(s) has its contract")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
