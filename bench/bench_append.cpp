// The first append of a change session to a FITS table, against CFITSIO's
// own append of the same row.  The tables are binary tables of integer
// columns without TNULL ("j" 1J, "i" 1I, "k" 1K, "b" 1B), made by CFITSIO
// once per run:
//   Put/1000, Put/10000000  one row appended in its own session, every
//       cell put (c_tbtopn READ_WRITE, c_tbepti of each column of the row
//       after the last, c_tbtclo), against CFITSIO's append in place
//       (ffopen READWRITE, ffgnrw, ffirow, ffpcl* of each column, ffclos)
//       and one fsync(): a row whose every cell is put needs no null, so
//       the cost does not grow with the table (goal 1.5x in instructions
//       at both sizes; the times inform, four syncs against one);
//   Null/10000000  the same row with "j" left undefined, which takes a
//       TNULL no cell of "j" holds, found by reading the column: against
//       CFITSIO's append of the other three cells and one read of "j"
//       whole (ffgcvj), which is what finding a free value costs at least
//       (goal 1.0x in instructions);
//   Array/10, Array/10/cache4MB  ten rows appended (element 1 of the
//       tenth put, every other element undefined, so that "a" takes a TNULL
//       and 10^8 elements take it) to a table of one row of a column "a"
//       10000000J, 40 MB a cell, against CFITSIO inserting the ten rows
//       (ffirow, zeros): the peak memory does not grow with the cell.  The
//       file layer keeps up to 32 MiB of a change session's blocks before
//       it writes them (vos::set_change_cache), which the first row's peak
//       holds (it informs); the second has that bound at 4 MiB, and holds
//       the peak under 16 MB (peak_goal_kB).  The times inform.
// Each row also reports the bytes written and the peak memory of both
// sides (bench_cost.h).  A session that took a TNULL is undone outside the
// timed part (CFITSIO deletes the card and the rows), so that every
// iteration appends to the same table.  Each result is checked by
// CFITSIO outside the timed part.
#include <benchmark/benchmark.h>
#include <fitsio.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_check.h"
#include "bench_cost.h"
#include "bench_durable.h"
#include "bench_ratio.h"
#include "change_tables.h"
#include "halvo/c_tables.h"
#include "vos/files.h"

namespace {

using bench::check;
using bench::check_status;

constexpr double kPutIrGoal = 1.5;   // every cell put, against CFITSIO's append
constexpr double kNullIrGoal = 1.0;  // a column read for its null, against CFITSIO reading it
constexpr double kPeakGoalKb = 16 * 1024;
constexpr long long kSmallCache = 4LL << 20;  // the file layer's change cache of Array/10/cache4MB
constexpr long long kArrayElements = 10000000;
constexpr int kArrayRows = 10;
constexpr int kIterations = 5, kArrayIterations = 2;
constexpr long long kChunk = 1 << 20;  // rows written at once when making a table

const char* const kNames[] = {"j", "i", "k", "b"};
const char* const kForms[] = {"1J", "1I", "1K", "1B"};

// A table of `rows` rows of the four integer columns (row r holds r, r
// mod 30000, r * 3, r mod 250), made once per run.
const std::string& int_table(int rows) {
  static std::vector<std::pair<int, std::string>> made;
  for (const auto& m : made)
    if (m.first == rows) return m.second;
  const std::string name = bench::scratch_dir("bench_append") + "/ints" + std::to_string(rows) + ".fits";
  int status = 0;
  fitsfile* f = nullptr;
  ffinit(&f, name.c_str(), &status);
  ffcrtb(f, BINARY_TBL, 0, 4, const_cast<char**>(kNames), const_cast<char**>(kForms), nullptr, "", &status);
  ffhdef(f, bench::kSpareKeys, &status);
  std::vector<int> j, i, b;
  std::vector<LONGLONG> k;
  for (long long first = 1; first <= rows && status == 0; first += kChunk) {
    const long long n = std::min<long long>(kChunk, rows - first + 1);
    j.resize(n);
    i.resize(n);
    k.resize(n);
    b.resize(n);
    for (long long x = 0; x < n; ++x) {
      const long long r = first + x;
      j[x] = int(r);
      i[x] = int(r % 30000);
      k[x] = r * 3;
      b[x] = int(r % 250);
    }
    ffpclk(f, 1, first, 1, n, j.data(), &status);
    ffpclk(f, 2, first, 1, n, i.data(), &status);
    ffpcljj(f, 3, first, 1, n, k.data(), &status);
    ffpclk(f, 4, first, 1, n, b.data(), &status);
  }
  ffclos(f, &status);
  check_status(status, "make the table");
  bench::sync_path(name);
  made.emplace_back(rows, name);
  return made.back().second;
}

// A table of one row of "a" (kArrayElements J, element e holding e).
const std::string& array_table() {
  static const std::string name = [] {
    const std::string n = bench::scratch_dir("bench_append") + "/array.fits";
    int status = 0;
    fitsfile* f = nullptr;
    const std::string form = std::to_string(kArrayElements) + "J";
    char* ttype[] = {const_cast<char*>("a")};
    char* tform[] = {const_cast<char*>(form.c_str())};
    ffinit(&f, n.c_str(), &status);
    ffcrtb(f, BINARY_TBL, 0, 1, ttype, tform, nullptr, "", &status);
    ffhdef(f, bench::kSpareKeys, &status);
    std::vector<int> a(static_cast<std::size_t>(kChunk));
    for (long long first = 1; first <= kArrayElements && status == 0; first += kChunk) {
      const long long cnt = std::min(kChunk, kArrayElements - first + 1);
      for (long long x = 0; x < cnt; ++x) a[static_cast<std::size_t>(x)] = int(first + x);
      ffpclk(f, 1, 1, first, cnt, a.data(), &status);
    }
    ffclos(f, &status);
    check_status(status, "make the array table");
    bench::sync_path(n);
    return n;
  }();
  return name;
}

long long rows_of(const std::string& name) {
  int status = 0, type = 0;
  fitsfile* f = nullptr;
  LONGLONG n = 0;
  ffopen(&f, name.c_str(), READONLY, &status);
  ffmahd(f, 2, &type, &status);
  ffgnrwll(f, &n, &status);
  ffclos(f, &status);
  check_status(status, "rows");
  return n;
}

// Our session: the row after the last, its cells put (all but "j" where
// `skip_j`).
void ours_append(const std::string& name, bool skip_j) {
  TablePtr tp = c_tbtopn((name + "[1]").c_str(), TBL_READ_WRITE, nullptr);
  const int r = c_tbpsta(tp, TBL_NROWS) + 1;
  for (int c = skip_j ? 2 : 1; c <= 4; ++c) c_tbepti(tp, c_tbcnum(tp, c), r, r % 200);
  c_tbtclo(tp);
}

// CFITSIO's append of the same row, in place, then one fsync; with
// `read_j`, column "j" read whole first.
void cfitsio_append(const std::string& name, bool skip_j, bool read_j) {
  int status = 0, type = 0, any = 0;
  fitsfile* f = nullptr;
  ffopen(&f, name.c_str(), READWRITE, &status);
  ffmahd(f, 2, &type, &status);
  LONGLONG n = 0;
  ffgnrwll(f, &n, &status);
  if (read_j) {
    std::vector<int> j(static_cast<std::size_t>(kChunk));
    for (LONGLONG first = 1; first <= n && status == 0; first += kChunk) {
      const LONGLONG cnt = std::min<LONGLONG>(kChunk, n - first + 1);
      ffgcvk(f, 1, first, 1, cnt, 0, j.data(), &any, &status);
    }
  }
  ffirow(f, n, 1, &status);
  int v = int((n + 1) % 200);
  for (int c = skip_j ? 2 : 1; c <= 4; ++c) ffpclk(f, c, n + 1, 1, 1, &v, &status);
  ffclos(f, &status);
  check_status(status, "CFITSIO append");
  bench::fsync_path(name);
}

// Takes the rows after `rows` and the TNULL cards away (outside the timed
// part), so that the next session appends to the table as it was made.
void undo(const std::string& name, long long rows) {
  int status = 0, type = 0;
  fitsfile* f = nullptr;
  ffopen(&f, name.c_str(), READWRITE, &status);
  ffmahd(f, 2, &type, &status);
  LONGLONG n = 0;
  ffgnrwll(f, &n, &status);
  if (n > rows) ffdrow(f, rows + 1, n - rows, &status);
  int ncols = 0;
  ffgncl(f, &ncols, &status);
  for (int c = 1; c <= ncols && status == 0; ++c) {
    const std::string key = "TNULL" + std::to_string(c);
    ffdkey(f, key.c_str(), &status);
    if (status == KEY_NO_EXIST) {
      status = 0;
      ffcmsg();
    }
  }
  ffclos(f, &status);
  check_status(status, "undo");
  bench::sync_path(name);
}

// True when the last row holds the cells put, "j" undefined where
// `skip_j`, and the table has a TNULL for "j" only then.
bool appended(const std::string& name, bool skip_j) {
  int status = 0, type = 0, any = 0;
  fitsfile* f = nullptr;
  ffopen(&f, name.c_str(), READONLY, &status);
  ffmahd(f, 2, &type, &status);
  LONGLONG n = 0;
  ffgnrwll(f, &n, &status);
  LONGLONG v[4] = {0};
  char nul[4] = {0};
  for (int c = 1; c <= 4; ++c) ffgcfjj(f, c, n, 1, 1, &v[c - 1], &nul[c - 1], &any, &status);
  long tnull = 0;
  int has = 0;
  ffgkyj(f, "TNULL1", &tnull, nullptr, &has);
  ffclos(f, &status);
  check_status(status, "read back");
  bool ok = (has == 0) == skip_j && nul[0] == (skip_j ? 1 : 0);
  for (int c = skip_j ? 2 : 1; c <= 4; ++c) ok = ok && !nul[c - 1] && v[c - 1] == n % 200;
  return ok;
}

void Put(benchmark::State& state, int rows) {
  const std::string& name = int_table(rows);
  bench::Pair pair(0, kPutIrGoal);
  bench::Cost ours_cost, base_cost;
  for (auto _ : state) {
    state.SetIterationTime(bench::measure(pair, true, ours_cost, [&] { ours_append(name, false); }));
    check(appended(name, false), "our append");
    bench::measure(pair, false, base_cost, [&] { cfitsio_append(name, false, false); });
    check(appended(name, false), "CFITSIO's append");
  }
  pair.report(state);
  bench::report_cost(state, ours_cost, base_cost, 0);
}

void Null(benchmark::State& state, int rows) {
  const std::string& name = int_table(rows);
  const long long before = rows_of(name);
  bench::Pair pair(0, kNullIrGoal);
  bench::Cost ours_cost, base_cost;
  for (auto _ : state) {
    state.SetIterationTime(bench::measure(pair, true, ours_cost, [&] { ours_append(name, true); }));
    check(appended(name, true), "our append");
    undo(name, before);
    bench::measure(pair, false, base_cost, [&] { cfitsio_append(name, true, true); });
    undo(name, before);
  }
  pair.report(state);
  bench::report_cost(state, ours_cost, base_cost, 0);
}

void Array(benchmark::State& state, long long cache) {
  const std::string& name = array_table();
  bench::Pair pair(0);
  bench::Cost ours_cost, base_cost;
  const long long before = vos::set_change_cache(cache);
  for (auto _ : state) {
    state.SetIterationTime(bench::measure(pair, true, ours_cost, [&] {
      TablePtr tp = c_tbtopn((name + "[1]").c_str(), TBL_READ_WRITE, nullptr);
      c_tbepti(tp, c_tbcnum(tp, 1), 1 + kArrayRows, 7);
      c_tbtclo(tp);
    }));
    check(rows_of(name) == 1 + kArrayRows, "our rows");
    undo(name, 1);
    bench::measure(pair, false, base_cost, [&] {
      int status = 0, type = 0;
      fitsfile* f = nullptr;
      ffopen(&f, name.c_str(), READWRITE, &status);
      ffmahd(f, 2, &type, &status);
      ffirow(f, 1, kArrayRows, &status);
      ffclos(f, &status);
      check_status(status, "CFITSIO insert");
      bench::fsync_path(name);
    });
    undo(name, 1);
  }
  vos::set_change_cache(before);
  pair.report(state);
  bench::report_cost(state, ours_cost, base_cost, 0);
  if (cache != 0) state.counters["peak_goal_kB"] = kPeakGoalKb;
}

}  // namespace

int main(int argc, char** argv) {
  c_vosinit();
  auto options = [](benchmark::internal::Benchmark* b, int iterations) {
    b->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMillisecond);
  };
  for (int rows : {1000, 10000000})
    options(benchmark::RegisterBenchmark(("Put/" + std::to_string(rows)).c_str(),
                                         [=](benchmark::State& s) { Put(s, rows); }),
            kIterations);
  options(benchmark::RegisterBenchmark("Null/10000000", [](benchmark::State& s) { Null(s, 10000000); }),
          kIterations);
  options(benchmark::RegisterBenchmark(("Array/" + std::to_string(kArrayRows)).c_str(),
                                       [](benchmark::State& s) { Array(s, 0); }),
          kArrayIterations);
  options(benchmark::RegisterBenchmark(("Array/" + std::to_string(kArrayRows) + "/cache4MB").c_str(),
                                       [](benchmark::State& s) { Array(s, kSmallCache); }),
          kArrayIterations);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
