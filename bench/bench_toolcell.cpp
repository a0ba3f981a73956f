// The one-cell change session of the tool's own output, a FITS table of
// its four text columns (TIME, COMPNAME, FILENAME, COMMENT) and 36 rows
// with its keywords in the primary header, as the tool writes it through
// the c_ entry points: c_tbtopn for writing, c_tbeptt of one comment,
// c_tbtclo (the journal, its syncs and the locks of a change in place
// included), against CFITSIO changing the same cell of a copy of the same
// file in place (ffopen, ffmahd, ffpcls, ffclos) and one fsync().  Goal:
// 1.15x in instructions (its time is mostly that of four syncs against
// one).  Each change is read back by CFITSIO outside the timed part.
//
// A program of its own: CFITSIO clears its 115 KB of buffers at every open
// (a cost callgrind counts a byte at a time) unless calloc() hands it
// memory fresh from the system, which depends on what the process did
// before; in a program that ran nothing else, neither side's sessions meet
// memory other work freed, and neither clears them.
#include <benchmark/benchmark.h>
#include <fitsio.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "bench_check.h"
#include "bench_cost.h"
#include "bench_durable.h"
#include "bench_ratio.h"
#include "change_tables.h"
#include "halvo/c_tables.h"

namespace {

using bench::check;
using bench::check_status;
using bench::measure;

constexpr double kIrGoal = 1.15;
constexpr double kBytesGoal = 64 * 1024;  // as bench_change's changes
constexpr int kIterations = 7;

// A FITS table as the tool writes it: four text columns (TIME, COMPNAME,
// FILENAME, COMMENT), 36 rows, and its keywords in the primary header.
constexpr int kToolRows = 36;
constexpr const char* kToolColumns[] = {"TIME", "COMPNAME", "FILENAME", "COMMENT"};
constexpr int kToolWidths[] = {26, 18, 50, 68};
constexpr int kToolCommentColumn = 4, kToolRow = 18;

void make_tool_table(const std::string& name) {
  std::remove(name.c_str());
  TablePtr tp = c_tbtopn(name.c_str(), TBL_NEW_FILE, nullptr);
  c_tbpset(tp, TBL_MAXPAR, 10);
  ColumnPtr cols[4];
  for (int c = 0; c < 4; ++c) c_tbcdef1(tp, &cols[c], kToolColumns[c], "", "", -kToolWidths[c], 1);
  c_tbtcre(tp);
  for (int r = 1; r <= kToolRows; ++r) {
    const std::string n = std::to_string(r);
    c_tbeptt(tp, cols[0], r, ("Apr 0" + std::to_string(r % 9 + 1) + " 2026 12:00:00").c_str());
    c_tbeptt(tp, cols[1], r, ("zor_comp" + n).c_str());
    c_tbeptt(tp, cols[2], r, ("zorcomp$zor_comp" + n + "_thru_001.fits[throughput]").c_str());
    c_tbeptt(tp, cols[3], r, ("throughput of zor component " + n).c_str());
  }
  c_tbhadtp(tp, "INSTRUME", "ZOR");
  c_tbhadtp(tp, "DBTABLE", "CRCOMPLIST");
  c_tbhadtp(tp, "DESCRIP", "The lookup table for the ZOR component throughputs");
  c_tbhadtp(tp, "HISTORY", "Created on Thu Dec 10 13:00:00 2026");
  c_tbhadtp(tp, "USEAFTER", "Apr 1 2000 12:00:00 pm");
  c_tbtclo(tp);
  check(true, "making the tool's table");
}

// The comment of row kToolRow, as CFITSIO reads it.
std::string tool_comment(const std::string& name) {
  int status = 0, hdutype = 0, anynul = 0;
  fitsfile* f = nullptr;
  ffopen(&f, name.c_str(), READONLY, &status);
  ffmahd(f, 2, &hdutype, &status);
  char text[80] = {0};
  char* p = text;
  char nul[] = "";
  ffgcvs(f, kToolCommentColumn, kToolRow, 1, 1, nul, &p, &anynul, &status);
  ffclos(f, &status);
  check_status(status, "reading the comment back");
  return text;
}

// Our session against CFITSIO's in place and one fsync().
void ToolCell(benchmark::State& state) {
  static const std::pair<std::string, std::string> names = [] {
    const std::string ours = bench::scratch_dir("bench_toolcell") + "/tool.fits";
    const std::string base = bench::scratch_dir("bench_toolcell") + "/tool_cfitsio.fits";
    make_tool_table(ours);
    std::filesystem::copy_file(ours, base, std::filesystem::copy_options::overwrite_existing);
    bench::sync_path(ours);
    bench::sync_path(base);
    bench::sync_path(bench::scratch_dir("bench_toolcell"));
    return std::make_pair(ours, base);
  }();
  bench::Pair pair(0, kIrGoal);
  bench::Cost ours_cost, base_cost;
  long syncs = 0;
  static int serial = 0;
  auto ours_session = [&](const std::string& text) {
    TablePtr tp = c_tbtopn(names.first.c_str(), TBL_READ_WRITE, nullptr);
    c_tbeptt(tp, c_tbcnum(tp, kToolCommentColumn), kToolRow, text.c_str());
    c_tbtclo(tp);
  };
  auto base_session = [&](const std::string& text) {
    int status = 0, hdutype = 0;
    fitsfile* f = nullptr;
    ffopen(&f, names.second.c_str(), READWRITE, &status);
    ffmahd(f, 2, &hdutype, &status);
    char* p = const_cast<char*>(text.c_str());
    ffpcls(f, kToolCommentColumn, kToolRow, 1, 1, &p, &status);
    ffclos(f, &status);
    check_status(status, "CFITSIO in place");
    bench::fsync_path(names.second);
  };
  // Two sessions of each side first, not measured.
  for (int k = 0; k < 2; ++k) {
    ours_session("warming up");
    base_session("warming up");
  }
  for (auto _ : state) {
    const std::string text = "changed in place " + std::to_string(++serial);
    bench::sync_count() = 0;
    state.SetIterationTime(measure(pair, true, ours_cost, [&] { ours_session(text); }));
    syncs = std::max(syncs, bench::sync_count());
    check(tool_comment(names.first) == text, "our change");
    const std::string base_text = "changed by CFITSIO " + std::to_string(serial);
    measure(pair, false, base_cost, [&] { base_session(base_text); });
    check(tool_comment(names.second) == base_text, "CFITSIO's change");
  }
  pair.report(state);
  bench::report_cost(state, ours_cost, base_cost, kBytesGoal);
  bench::report_syncs(state, syncs, 4);
}

}  // namespace

int main(int argc, char** argv) {
  c_vosinit();
  bench::count_syncs();
  benchmark::RegisterBenchmark("ToolCell/fits", ToolCell)
      ->Iterations(kIterations)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
