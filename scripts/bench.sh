#!/usr/bin/env bash
# Builds the release preset, runs every benchmark program in bench/ and
# prints one table of the paired ratios (name, ours, baseline, ratio, goal).
#
#   scripts/bench.sh [NAME...]
#
# NAME picks programs by their name without "bench_" (e.g. binary fits);
# none runs them all.  BENCH_FILTER, when set, is passed on as
# --benchmark_filter.  BENCH_LARGE, when set (not empty), adds the 10^6-row
# cases of bench_rows to its 10^4 and 10^5 ones (about half a minute more),
# the 1 GB tables of bench_change to its 10 MB ones (about 4 GB of scratch
# files in the temporary directory, a few minutes more) and of
# bench_session to its 100 MB ones (about 6 GB, some minutes more).  Each
# program's own report goes to the standard error stream as it runs; its
# JSON is kept in build/bench-results/.  A benchmark joins the table by
# reporting the counters ours_s, base_s, ratio and goal (bench/bench_ratio.h),
# and adds its bytes written and peak memory with those of bench/bench_cost.h
# and the fsync calls of its sessions with those of bench/change_tables.h.
# Unless BENCH_INSTRUCTIONS is 0, each program then runs once more under
# valgrind's callgrind tool (when valgrind is installed), which counts the
# instructions of both sides of each benchmark (bench/bench_instructions.h);
# the table shows them beside the times, with the goals some benchmarks
# hold in instructions (ir_goal: the wide FITS opens, the FITS one-cell
# change, the whole run over wide throughput files).  BENCH_JOBS, when set
# above 1, runs the callgrind pass of each program as that many processes
# at once, each a share of its benchmarks (scripts/bench_shards.py; the
# counts do not depend on what else runs).  The exit status is 1 when a
# program fails or a ratio or a count is above its goal.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset default >&2
cmake --build --preset default -j "$(nproc)" >&2

results=build/bench-results
rm -rf "$results"
mkdir -p "$results"
programs=()
if (($#)); then
  for n in "$@"; do programs+=("build/bench/bench_$n"); done
else
  for p in build/bench/bench_*; do
    [[ -x $p && -f $p ]] && programs+=("$p")
  done
fi
failed=0
for p in "${programs[@]}"; do
  name=$(basename "$p")
  echo "== $name" >&2
  args=(--benchmark_out="$results/$name.json" --benchmark_out_format=json)
  [[ -n ${BENCH_FILTER:-} ]] && args+=(--benchmark_filter="$BENCH_FILTER")
  if ! "$p" "${args[@]}" >&2; then
    echo "$name failed" >&2
    failed=1
  fi
done
# The instructions of each side (bench/bench_instructions.h): each program
# again under callgrind, which counts the sides of its benchmarks as they
# run (bench_run counts its whole programs in the pass above instead).
counts=()
if [[ ${BENCH_INSTRUCTIONS:-1} != 0 ]] && command -v valgrind >/dev/null; then
  mkdir -p "$results/instructions" "$results/callgrind"
  jobs=${BENCH_JOBS:-1}
  for p in "${programs[@]}"; do
    name=$(basename "$p")
    echo "== $name under callgrind" >&2
    out="$results/callgrind/$name.%p"
    filters=("${BENCH_FILTER:-}")
    if ((jobs > 1)); then
      listed=()
      [[ -n ${BENCH_FILTER:-} ]] && listed+=(--benchmark_filter="$BENCH_FILTER")
      mapfile -t filters < <("$p" --benchmark_list_tests "${listed[@]}" 2>/dev/null |
                             python3 scripts/bench_shards.py split "$jobs")
      ((${#filters[@]})) || filters=("${BENCH_FILTER:-}")
    fi
    pids=()
    parts=()
    for i in "${!filters[@]}"; do
      part="$results/instructions/$name.json"
      ((${#filters[@]} > 1)) && part="$results/instructions/$name.part$i.json"
      parts+=("$part")
      args=(--benchmark_out="$part" --benchmark_out_format=json)
      [[ -n ${filters[$i]} ]] && args+=(--benchmark_filter="${filters[$i]}")
      BENCH_CALLGRIND_OUT="$out" valgrind -q --tool=callgrind --collect-atstart=no \
        --callgrind-out-file="$out" "$p" "${args[@]}" >&2 &
      pids+=($!)
    done
    for pid in "${pids[@]}"; do
      if ! wait "$pid"; then
        echo "$name failed under callgrind" >&2
        failed=1
      fi
    done
    if ((${#parts[@]} > 1)); then
      python3 scripts/bench_shards.py merge "$results/instructions/$name.json" "${parts[@]}"
      rm -f "${parts[@]}"
    fi
  done
  rm -rf "$results/callgrind"
  counts=(--instructions "$results/instructions")
fi
status=0
python3 scripts/bench_table.py "${counts[@]}" "$results"/*.json || status=$?
((failed == 0)) || status=1
exit "$status"
