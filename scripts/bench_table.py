#!/usr/bin/env python3
"""Prints one table of the paired ratios found in Google Benchmark JSON files.

A benchmark takes part by reporting the counters ours_s, base_s, ratio and
goal (bench/bench_ratio.h); a goal of 0 means the row only informs.  It may
add its bytes written and peak memory (bench/bench_cost.h, with the goals
bytes_goal and peak_goal_kB) and the fsync calls of one of its sessions
(ours_syncs, with the goal syncs_goal; bench/change_tables.h) and the
system calls per unit of work of both sides (ours_calls, with the goal
calls_goal, and base_calls; bench/bench_run.cpp).  A benchmark that failed is listed with its error.  Exit status 1 when a ratio
or a count is above its goal or a benchmark failed.

With --instructions DIR, the instructions of both sides (the counters
ours_ir and base_ir, bench/bench_instructions.h) are taken from the JSON
file of the same name in DIR (the programs' run under callgrind) where a
result does not report them itself, and shown beside the times with their
ratio.  A benchmark whose goal is one of instructions reports it as
ir_goal (its time goal then 0, or one of its own): the row is over its
goal when its instruction ratio is above it.  Without instructions counted
such a goal is not judged.

With --markdown, prints instead a Markdown table of the counted rows with
one line for each benchmark measured at several sizes (the names that
differ only in their last number, N in the line's name: `ColGet/J/i/10000`
and `ColGet/J/i/1000000` make `ColGet/J/i/N`), the sizes from the smallest
on: for each, our instructions, the baseline's, their ratio and the time
ratio (bench_fitscall's table in docs/benchmarks.md).  Exit status 0.
"""
import json
import os
import re
import sys


def seconds(s):
    if s >= 1:
        return f"{s:.2f} s"
    if s >= 1e-3:
        return f"{s * 1e3:.1f} ms"
    return f"{s * 1e6:.0f} us"


def size(n):
    """A count of bytes, in the largest unit that keeps it at 1 or more."""
    for unit, scale in (("GiB", 1 << 30), ("MiB", 1 << 20), ("KiB", 1 << 10)):
        if n >= scale:
            return f"{n / scale:.1f} {unit}"
    return f"{n:.0f} B"


def count(n):
    """An instruction count, in the largest unit that keeps it at 1 or more."""
    for unit, scale in (("G", 1e9), ("M", 1e6), ("k", 1e3)):
        if n >= scale:
            return f"{n / scale:.{3 if n < 10 * scale else 2 if n < 100 * scale else 1}f}{unit}"
    return f"{n:.0f}"


def instructions(b, counted):
    """The counts of instructions of both sides of `b` (its own, else those counted), or None."""
    c = b if "ours_ir" in b else counted or {}
    if "ours_ir" not in c or "base_ir" not in c:
        return None
    return c["ours_ir"], c["base_ir"]


def instruction_cells(b, counted):
    """Ours, the baseline's and their ratio in instructions, with a goal of
    instructions ("" where not counted)."""
    c = instructions(b, counted)
    if c is None:
        return ("", "", "")
    ratio = f"{c[0] / c[1]:.2f}x" if c[1] > 0 else "-"
    if b.get("ir_goal", 0) > 0:
        ratio += f" (<= {b['ir_goal']:g}x)"
    return (count(c[0]), count(c[1]), ratio)


COST = ("ours_bytes", "base_bytes", "ours_peak_kB", "base_peak_kB")


def cost_cells(b):
    """The four cost columns of a result ("" where not reported)."""
    if not all(k in b for k in COST):
        return ("", "", "", "")
    return (size(b["ours_bytes"]), size(b["base_bytes"]),
            size(b["ours_peak_kB"] * 1024), size(b["base_peak_kB"] * 1024))


def syncs_cell(b):
    """The fsync calls of one session, with their goal ("" where not reported)."""
    if "ours_syncs" not in b:
        return ""
    goal = b.get("syncs_goal", 0)
    return f"{b['ours_syncs']:.0f}" + (f" (<= {goal:.0f})" if goal > 0 else "")


def calls_cell(b):
    """The system calls per unit of both sides, ours with its goal ("" where not reported)."""
    if "ours_calls" not in b:
        return ""
    goal = b.get("calls_goal", 0)
    base = f" / {b['base_calls']:.2f}" if "base_calls" in b else ""
    return f"{b['ours_calls']:.2f}" + (f" (<= {goal:g})" if goal > 0 else "") + base


def over_goals(b, counted=None):
    """True when a count of `b` is above its goal."""
    checks = (("ratio", "goal"), ("ours_bytes", "bytes_goal"), ("ours_peak_kB", "peak_goal_kB"),
              ("ours_syncs", "syncs_goal"), ("ours_calls", "calls_goal"))
    if any(b.get(goal, 0) > 0 and b.get(value, 0) > b[goal] for value, goal in checks):
        return True
    c = instructions(b, counted)
    return b.get("ir_goal", 0) > 0 and c is not None and c[1] > 0 and c[0] / c[1] > b["ir_goal"]


def short_name(name):
    """The benchmark's name and arguments without the run options."""
    options = ("iterations:", "repeats:", "min_time:", "threads:", "manual_time", "real_time", "process_time")
    return "/".join(p for p in name.split("/") if not p.startswith(options))


def results(path):
    """The results of a JSON file, by their names without the run options
    (a program may run fewer iterations under callgrind); none when it is
    missing."""
    if path is None or not os.path.exists(path):
        return {}
    with open(path) as f:
        data = json.load(f)
    return {short_name(b["name"]): b for b in data.get("benchmarks", []) if b.get("run_type") != "aggregate"}


def rows(path, instructions=None):
    program = os.path.basename(path).removesuffix(".json")
    with open(path) as f:
        data = json.load(f)
    counted = results(os.path.join(instructions, program + ".json") if instructions else None)
    for b in data.get("benchmarks", []):
        if b.get("run_type") == "aggregate":
            continue
        name = f"{program.removeprefix('bench_')}/{short_name(b['name'])}"
        if b.get("error_occurred"):
            yield name, None, None, b.get("error_message", "failed")
        elif all(k in b for k in ("ours_s", "base_s", "ratio", "goal")):
            yield name, b, counted.get(short_name(b["name"])), None


def size_key(name):
    """A benchmark's name without its last number, and that number (None when it has none)."""
    m = re.match(r"^(.*?)(\d+)$", name)
    return (m.group(1), int(m.group(2))) if m else (name, None)


def markdown(paths, instructions):
    """The Markdown table of --markdown (see above) for the JSON files `paths`."""
    groups = {}
    for path in paths:
        for name, b, counted, err in rows(path, instructions):
            key, n = size_key(name)
            groups.setdefault(key, {})[n] = (b, counted, err)
    sizes = max((len(g) for g in groups.values()), default=0)
    head = ["benchmark"]
    for i in range(sizes):
        label = "smaller" if sizes > 1 and i == 0 else "larger" if i == sizes - 1 and sizes > 1 else f"size {i + 1}"
        head += [f"Ir ours ({label})", "Ir base", "Ir ratio", "time ratio"]
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for key, g in groups.items():
        cells = [f"`{key}N`" if len(g) > 1 else f"`{key}{next(iter(g)) or ''}`"]
        for n in sorted(g, key=lambda x: -1 if x is None else x):
            b, counted, err = g[n]
            if err is not None:
                cells += [f"failed: {err}", "", "", ""]
                continue
            ours, base, ratio = instruction_cells(b, counted)
            cells += [ours or "-", base or "-", ratio.split(" ")[0] or "-", f"{b['ratio']:.2f}x"]
        cells += [""] * (len(head) - len(cells))
        lines.append("| " + " | ".join(cells) + " |")
    print("\n".join(lines))
    return 0


def main(args):
    instructions = None
    as_markdown = False
    while args[:1] in (["--instructions"], ["--markdown"]):
        if args[0] == "--markdown":
            as_markdown, args = True, args[1:]
        else:
            instructions, args = args[1], args[2:]
    if as_markdown:
        return markdown(args, instructions)
    table, bad = [], 0
    empty = ("",) * 14
    for path in args:
        try:
            found = list(rows(path, instructions))
        except (OSError, ValueError) as e:
            table.append((os.path.basename(path),) + empty[:-1] + (f"unreadable: {e}",))
            bad += 1
            continue
        for name, b, counted, err in found:
            if err is not None:
                table.append((name,) + empty[:-1] + (f"failed: {err}",))
                bad += 1
                continue
            goal = b["goal"]
            over = over_goals(b, counted)
            bad += over
            table.append((name, seconds(b["ours_s"]), seconds(b["base_s"]), f"{b['ratio']:.2f}x",
                          f"<= {goal:g}x" if goal > 0 else "-", *instruction_cells(b, counted),
                          *cost_cells(b), syncs_cell(b), calls_cell(b), "OVER GOAL" if over else ""))
    head = ("name", "ours", "baseline", "ratio", "goal", "ours Ir", "base Ir", "Ir ratio",
            "ours written", "base written", "ours peak", "base peak", "ours fsyncs", "calls ours / base", "")
    if not any(r[5] for r in table):  # no benchmark was counted in instructions
        head = head[:5] + ("", "", "") + head[8:]
    if not any(r[8] for r in table):  # no benchmark reported its cost
        head = head[:8] + ("", "", "", "") + head[12:]
    if not any(r[12] for r in table):  # nor its syncs
        head = head[:12] + ("",) + head[13:]
    if not any(r[13] for r in table):  # nor its calls
        head = head[:13] + ("", "")
    widths = [max(len(r[i]) for r in [head] + table) for i in range(len(head))]
    for r in [head] + table:
        print("  ".join(c.ljust(w) if i == 0 else c.rjust(w) for i, (c, w) in enumerate(zip(r, widths)) if w)
              .rstrip())
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
