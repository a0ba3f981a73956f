// Paired measurements: a benchmark that holds a speed goal times our path
// and its baseline side by side in every iteration and reports four
// counters, which scripts/bench.sh collects from every benchmark program's
// JSON output into one table:
//   ours_s  seconds of our path (the best iteration)
//   base_s  seconds of the baseline (the best iteration)
//   ratio   ours_s / base_s
//   goal    the highest acceptable ratio (0: none, the row only informs)
// The best iteration of each side is kept because the machine is shared:
// a slow iteration says more about the neighbours than about the code.
//
// Under scripts/bench.sh's callgrind pass (bench_instructions.h) the first
// kCounted calls of each side are also counted in instructions, and two
// more counters report the fewest of each side:
//   ours_ir  instructions of our path
//   base_ir  instructions of the baseline
// (the times of that pass mean nothing; the script takes them from the
// pass run as is).  A goal of instructions (the highest acceptable ratio
// ours_ir / base_ir) is reported as ir_goal, in both passes.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <limits>
#include <utility>

#include "bench_instructions.h"

namespace bench {

class Pair {
 public:
  // `goal` holds for the times, `ir_goal` (0: none) for the instructions.
  explicit Pair(double goal, double ir_goal = 0) : goal_(goal), ir_goal_(ir_goal) {}

  // Runs `f` once as our path; returns its seconds.
  template <class F>
  double ours(F&& f) {
    return keep(ours_, std::forward<F>(f));
  }

  // Runs `f` once as the baseline; returns its seconds.
  template <class F>
  double base(F&& f) {
    return keep(base_, std::forward<F>(f));
  }

  // Adds the four counters to `state` (nothing when a side never ran),
  // and the instructions of both sides where they were counted.
  void report(benchmark::State& state) const {
    if (ours_.best == kNone || base_.best == kNone || base_.best <= 0) return;
    state.counters["ours_s"] = ours_.best;
    state.counters["base_s"] = base_.best;
    state.counters["ratio"] = ours_.best / base_.best;
    state.counters["goal"] = goal_;
    if (ir_goal_ > 0) state.counters["ir_goal"] = ir_goal_;
    if (ours_.ir >= 0 && base_.ir >= 0) {
      state.counters["ours_ir"] = double(ours_.ir);
      state.counters["base_ir"] = double(base_.ir);
    }
  }

  double ours_s() const { return ours_.best; }
  double base_s() const { return base_.best; }

 private:
  static constexpr double kNone = std::numeric_limits<double>::infinity();
  static constexpr int kCounted = 3;  // calls of a side counted in instructions

  struct Side {
    double best = kNone;
    long long ir = -1;  // the fewest instructions of a call counted; -1: none
    int counted = 0;
  };

  template <class F>
  static double keep(Side& side, F&& f) {
    const bool counted = side.counted < kCounted && counting();
    long long n = -1;
    const auto t0 = std::chrono::steady_clock::now();
    if (counted) n = count(f);
    else f();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (counted) {
      ++side.counted;
      if (n >= 0 && (side.ir < 0 || n < side.ir)) side.ir = n;
    }
    if (s < side.best) side.best = s;
    return s;
  }

  double goal_, ir_goal_;
  Side ours_, base_;
};

}  // namespace bench
