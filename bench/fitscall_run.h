// The two shapes of a bench_fitscall benchmark, each a whole session on
// both sides, measured by bench::Pair (the time of each side's best
// session, and under scripts/bench.sh's callgrind pass its instructions):
//   run_get  ours: c_tbtopn (read-only), c_tbcnum of the columns, the
//            calls, c_tbtclo; CFITSIO's: ffopen, ffmahd, the calls,
//            ffclos.  One table, made by CFITSIO before the first session.
//   run_put  ours: c_tbtopn (for writing), c_tbcnum, the calls, c_tbtclo
//            (the change session's journal and syncs); CFITSIO's: ffopen
//            (READWRITE), ffmahd, the calls, ffclos and one fsync().  Each
//            side changes its own copy of a table CFITSIO made, new values
//            every iteration; with `restore` each copy is made again
//            before each session (an append, a TNULL taken).
// Every value read is checked against the values the table holds, and
// every file written is read back by CFITSIO, outside the measured part.
#pragma once

#include <benchmark/benchmark.h>
#include <fitsio.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench_durable.h"
#include "bench_ratio.h"
#include "change_tables.h"
#include "fitscall_data.h"
#include "halvo/c_tables.h"

namespace fitscall {

constexpr double kIrGoal = 1.25;
constexpr int kMaxColumns = 4;

// A scratch file of this run for the benchmark numbered `serial` and
// `side`.
inline std::string scratch(int serial, const char* side) {
  return bench::scratch_dir("bench_fitscall") + "/" + std::to_string(serial) + "_" + side + ".fits";
}

// The number of a benchmark run's scratch files.
inline int next_serial() {
  static int serial = 0;
  return ++serial;
}

// A table: its columns, elements a cell, rows, and the values of each
// column (rows * repeat elements).
struct Table {
  std::vector<const Kind*> cols;
  int repeat = 1;
  long rows = 0;
  std::vector<Values> data;
};

inline fitsfile* open_base(const std::string& path, int mode, int* status) {
  int type = 0;
  fitsfile* f = nullptr;
  ffopen(&f, path.c_str(), mode, status);
  ffmahd(f, 2, &type, status);
  return f;
}

// Our session on the table at `path`: `work` given the table and its
// first `ncols` columns.  The error of the work (else of the close).
template <class Work>
int ours_session(const std::string& path, int mode, std::size_t ncols, Work&& work) {
  TablePtr tp = c_tbtopn(path.c_str(), mode, nullptr);
  ColumnPtr cps[kMaxColumns] = {};
  for (std::size_t c = 0; c < ncols; ++c) cps[c] = c_tbcnum(tp, int(c) + 1);
  work(tp, cps);
  const int err = c_voserr();
  c_tbtclo(tp);
  return err != 0 ? err : c_voserr();
}

inline int iterations_for(long rows) {
  if (bench::counting()) return 1;  // callgrind's counts are the same every time
  return rows <= 10000 ? 10 : 3;
}

// See above.  ours(tp, cps) and base(f, &status) make the calls; ours_ok()
// and base_ok() check what each read.
template <class Ours, class OursOk, class Base, class BaseOk>
void run_get(benchmark::State& state, const Table& t, Ours ours, OursOk ours_ok, Base base,
             BaseOk base_ok) {
  const std::string path = scratch(next_serial(), "table");
  make_table(path, t.cols, t.repeat, t.rows, t.data);
  bench::Pair pair(0, kIrGoal);
  for (auto _ : state) {
    int err = 0;
    state.SetIterationTime(
        pair.ours([&] { err = ours_session(path, TBL_READ_ONLY, t.cols.size(), ours); }));
    check(err == 0 && ours_ok(), "our session");
    int status = 0;
    pair.base([&] {
      fitsfile* f = open_base(path, READONLY, &status);
      base(f, &status);
      ffclos(f, &status);
    });
    check_status(status, "CFITSIO's session");
    check(base_ok(), "CFITSIO's session");
  }
  pair.report(state);
  std::remove(path.c_str());
}

// What a put benchmark puts: the values of each column for the seed of an
// iteration (`draw`), made into the callers' buffers (`prepare`), put from
// row `first` on.
struct PutPlan {
  long first = 1;
  bool restore = false;
};

// See above.  draw(seed) gives the values of each column; prepare(values)
// fills the buffers that ours(tp, cps) and base(f, &status) put.
template <class Draw, class Prepare, class Ours, class Base>
void run_put(benchmark::State& state, const Table& t, const PutPlan& plan, Draw draw,
             Prepare prepare, Ours ours, Base base) {
  const int serial = next_serial();
  const std::string original = scratch(serial, "original");
  const std::string ours_path = scratch(serial, "ours"), base_path = scratch(serial, "base");
  make_table(original, t.cols, t.repeat, t.rows, t.data);
  auto copy = [&] {
    for (const std::string* p : {&ours_path, &base_path}) {
      std::filesystem::copy_file(original, *p, std::filesystem::copy_options::overwrite_existing);
      bench::sync_path(*p);
    }
  };
  copy();
  bench::Pair pair(0, kIrGoal);
  unsigned seed = 2;
  for (auto _ : state) {
    if (plan.restore && seed > 2) copy();
    const std::vector<Values> v = draw(seed++);
    prepare(v);
    int err = 0;
    state.SetIterationTime(
        pair.ours([&] { err = ours_session(ours_path, TBL_READ_WRITE, t.cols.size(), ours); }));
    check(err == 0, "our session");
    int status = 0;
    pair.base([&] {
      fitsfile* f = open_base(base_path, READWRITE, &status);
      base(f, &status);
      ffclos(f, &status);
      bench::fsync_path(base_path);
    });
    check_status(status, "CFITSIO's session");
    for (std::size_t c = 0; c < t.cols.size(); ++c) {
      check(holds(ours_path, int(c) + 1, *t.cols[c], plan.first, v[c]), "the values we put");
      check(holds(base_path, int(c) + 1, *t.cols[c], plan.first, v[c]), "the values CFITSIO put");
    }
  }
  pair.report(state);
  for (const std::string* p : {&original, &ours_path, &base_path}) std::remove(p->c_str());
}

}  // namespace fitscall
