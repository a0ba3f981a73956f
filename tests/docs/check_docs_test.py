#!/usr/bin/env python3
"""The document checks catch what is left out.

    check_docs_test.py --source SOURCE_DIR HEADER...

Runs check_contracts.py and check_programs.py on copies of the real
installed headers, README.md and docs/benchmarks.md, each case with one
thing taken out (or put where it does not count), and expects the check to
fail naming it; the unchanged copies must pass.  Exits 1 when a case goes
otherwise.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def run(script, args):
    r = subprocess.run([sys.executable, os.path.join(HERE, script)] + args,
                       capture_output=True, text=True)
    return r.returncode, r.stdout + r.stderr


COMMENT = ("//", "/*", "*")


def contract_of(lines, name):
    """(first line of the comment right above the declaration of `name`,
    line of the declaration)."""
    at = next(i for i, l in enumerate(lines) if re.search(r'\b' + re.escape(name) + r'\(', l)
              and not l.lstrip().startswith(COMMENT))
    top = at
    while top > 0 and lines[top - 1].lstrip().startswith(COMMENT):
        top -= 1
    return top, at


def without_contract(text, name):
    """The header without the comment lines right above the declaration of
    `name`."""
    lines = text.split("\n")
    top, at = contract_of(lines, name)
    assert top < at, f"{name} has no comment right above it"
    return "\n".join(lines[:top] + lines[at:])


def blank_above(text, name):
    """The header with a blank line between `name` and its comment."""
    lines = text.split("\n")
    _, at = contract_of(lines, name)
    return "\n".join(lines[:at] + [""] + lines[at:])


def joined_to_above(text, name):
    """The header without the blank line above the contract of `name`, so
    that the contract runs on from the declaration above it."""
    lines = text.split("\n")
    top, _ = contract_of(lines, name)
    assert top > 0 and lines[top - 1] == "", f"no blank line above the contract of {name}"
    return "\n".join(lines[:top - 1] + lines[top:])


def main(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True)
    ap.add_argument("headers", nargs="+")
    args = ap.parse_args(argv[1:])
    failures = []

    def expect(case, code, output, want_code, want_text=None):
        ok = code == want_code and (want_text is None or want_text in output)
        print(f"{'ok  ' if ok else 'FAIL'} {case}")
        if not ok:
            failures.append(case)
            print(f"     exit {code}, wanted {want_code}" +
                  (f" naming `{want_text}'" if want_text else "") + "\n     " +
                  output.strip().replace("\n", "\n     "))

    headers = {os.path.basename(h): open(h, encoding="utf-8").read() for h in args.headers}
    with tempfile.TemporaryDirectory(prefix="quorel-docs-") as tmp:
        def write(name, text):
            path = os.path.join(tmp, name)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            return path

        # ---- contracts: one declaration of each header loses its comment
        code, out = run("check_contracts.py", args.headers)
        expect("the installed headers as they are", code, out, 0)
        contract_cases = [
            ("c_tables.h", "c_tbtchs", without_contract),
            ("c_tables.h", "c_tbtopn", blank_above),
            ("dblib.h", "dbcursorclose", without_contract),
            ("dblib.h", "dbuse", blank_above),
            ("dblib.h", "dbcursorclose", joined_to_above),
            ("pravel.h", "qelt_cancel", without_contract),
            ("pravel_fc.h", "qelt_query_fc", without_contract),
        ]
        for header, name, change in contract_cases:
            if header not in headers:
                continue
            path = write(header, change(headers[header], name))
            code, out = run("check_contracts.py", [path])
            want = "right below a declaration" if change is joined_to_above else name
            expect(f"{header}: {name} {change.__name__.replace('_', ' ')}", code, out, 1, want)

        # ---- programs: named in the map, benchmarks in docs/benchmarks.md
        readme = open(os.path.join(args.source, "README.md"), encoding="utf-8").read()
        bench = open(os.path.join(args.source, "docs", "benchmarks.md"), encoding="utf-8").read()
        programs = write("programs.txt", "bench_text\tbench\nfloor_raw\tbench\n"
                         "halvo_test\tlib/halvo\nmodel_test\ttests/model\n")
        tests = "halvo_test,model_test,quorel_e2e_test,dates_fuzz_replay,com_money_text_fuzz_replay"

        def programs_check(readme_text, bench_text, test_names=tests):
            return run("check_programs.py", ["--readme", write("README.md", readme_text),
                                             "--benchmarks", write("benchmarks.md", bench_text),
                                             "--programs", programs, "--tests", test_names])

        code, out = programs_check(readme, bench)
        expect("README.md and docs/benchmarks.md as they are", code, out, 0)
        code, out = programs_check(readme.replace("`model_test`", "the model test"), bench)
        expect("README.md: model_test left out", code, out, 1, "model_test")
        code, out = programs_check(readme.replace("`dates_fuzz`", "the dates target"), bench)
        expect("README.md: a fuzz target left out", code, out, 1, "dates_fuzz_replay")
        outside = readme.replace("## What it does not do", "## What it does not do\n\n`zor_extra_test`")
        code, out = programs_check(outside, bench, tests + ",zor_extra_test")
        expect("README.md: a test program named outside the map", code, out, 1, "zor_extra_test")
        code, out = programs_check(readme, bench.replace("`bench_text`", "the text benchmark"))
        expect("docs/benchmarks.md: bench_text left out", code, out, 1, "bench_text")
        code, out = programs_check(readme, bench.replace("`floor_raw`", "the raw floor"))
        expect("docs/benchmarks.md: a helper program of a benchmark left out", code, out, 1,
               "floor_raw")
    if failures:
        print(f"{len(failures)} case(s) went otherwise", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
