#!/usr/bin/env python3
"""Splits a benchmark program's benchmarks into shards, and joins the shards' results.

    bench_shards.py split N < NAMES    prints N filters, one a line
    bench_shards.py merge OUT IN...    writes the benchmarks of the JSON
                                       files IN into one JSON file OUT

NAMES are the program's benchmark names as --benchmark_list_tests prints
them, one a line.  Each filter printed is a --benchmark_filter pattern
that matches the names of one shard without their run options (a program
may register other iterations under callgrind), the names dealt out in
turn so that the shards of a program whose costly benchmarks come
together share them; a shard without a name is left out (fewer lines).
scripts/bench.sh runs the shards of its callgrind pass at once
(BENCH_JOBS) and merges what they wrote: the context of the first file
with a result, the benchmarks of all in the order of the files.
"""
import json
import sys

OPTIONS = ("iterations:", "repeats:", "min_time:", "threads:", "manual_time", "real_time",
           "process_time")


def bare(name):
    """A benchmark's name without its run options."""
    return "/".join(p for p in name.split("/") if not p.startswith(OPTIONS))


def escape(text):
    """`text` as a POSIX extended pattern that matches it alone."""
    return "".join("\\" + c if c in ".[]()*+?{}|^$\\" else c for c in text)


def split(n, names):
    shards = [[] for _ in range(max(n, 1))]
    for i, name in enumerate(x for x in names if x):
        shards[i % len(shards)].append(escape(bare(name)))
    return [f"^({'|'.join(s)})(/|$)" for s in shards if s]


def merge(out, paths):
    merged = None
    for path in paths:
        try:
            with open(path) as f:
                data = json.load(f)
        except (OSError, ValueError) as e:
            print(f"bench_shards: {path}: {e}", file=sys.stderr)
            continue
        if merged is None:
            merged = data
        else:
            merged.setdefault("benchmarks", []).extend(data.get("benchmarks", []))
    with open(out, "w") as f:
        json.dump(merged or {"benchmarks": []}, f, indent=1)


def main(args):
    if len(args) == 2 and args[0] == "split":
        for line in split(int(args[1]), sys.stdin.read().splitlines()):
            print(line)
        return 0
    if len(args) >= 2 and args[0] == "merge":
        merge(args[1], args[2:])
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
