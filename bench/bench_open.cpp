// What a read-only open costs: one whole read session through the c_ entry
// points, c_tbtopn(READ_ONLY), c_tbegtd of the middle row's first cell,
// c_tbtclo, on small tables (kRows rows of a double, an int and a
// 16-character text), so that the open's fixed work (finding the table's
// type, the lock a reader holds while the table is open, the look for a
// journal a killed writer left, reading the header) is what is timed:
//   row    a binary row-ordered table (.tab)
//   text   a text table (.txt), which is read whole at the open
//   fits   a FITS binary table (.fits)
// beside the plainest way to read the same cell: for binary tables open(),
// pread() of the header block and of the cell, close(); for text tables
// open(), read() of the whole file, close(); for FITS, CFITSIO (ffopen,
// ffmahd, ffgcvd, ffclos).  Goals: binary 3x, FITS 1.25x; text only
// informs (goal 0), as its open reads the whole table.
//   fits_among_others  the FITS session of "fits" and its CFITSIO
//          baseline in a program of their own (this one, started again
//          with --interleaved) that reads the row-ordered table (through
//          the entry points, not timed) before each, as a program that
//          reads FITS tables and others in turn does; the mean session of
//          the fastest of kRuns such programs of each side; goal 1.25x.
//          Under callgrind (bench_instructions.h) the sessions are counted
//          in this program instead, each after a read of the row-ordered
//          table.
//   wide/N  a FITS binary table of N columns of one double each (N = 3,
//          100, 999; kRows rows, made with CFITSIO): the same session, the
//          middle row's first cell, beside CFITSIO's (ffopen, ffmahd,
//          ffgcvd, ffclos); goal 1.15x in instructions (the header's
//          column keywords are most of what a wide table's open reads;
//          the time ratio informs).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fitsio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_check.h"
#include "bench_ratio.h"
#include "bench_shape.h"
#include "change_tables.h"
#include "halvo/c_tables.h"
#include "testbed/scratch/shell_word.h"

namespace {

using bench::check;
using bench::check_status;
using bench::dval;

constexpr int kRows = 100;
constexpr int kIterations = 3000;
constexpr int kWideIterations = 300;

enum class Kind { Row, Text, Fits };

const char* kind_name(Kind k) { return k == Kind::Row ? "row" : k == Kind::Text ? "text" : "fits"; }

void make_table(const std::string& name, Kind kind) {
  if (kind == Kind::Fits) {
    int status = 0;
    fitsfile* f = bench::new_fits_shape(name, &status);
    for (int r = 1; r <= kRows && status == 0; ++r) {
      double d = dval(r);
      int i = r;
      std::string t = "cell " + std::to_string(r);
      char* s = t.data();
      ffpcld(f, 1, r, 1, 1, &d, &status);
      ffpclk(f, 2, r, 1, 1, &i, &status);
      ffpcls(f, 3, r, 1, 1, &s, &status);
    }
    ffclos(f, &status);
    check_status(status, "make_fits");
    return;
  }
  TablePtr tp = c_tbtopn(name.c_str(), TBL_NEW_FILE, nullptr);
  c_tbpset(tp, TBL_TYPE, kind == Kind::Row ? TBL_ROW_ORDERED : TBL_TEXT_TABLE);
  ColumnPtr cols[3];
  bench::define_shape(tp, cols);
  c_tbtcre(tp);
  for (int r = 1; r <= kRows; ++r) {
    c_tbeptd(tp, cols[0], r, dval(r));
    c_tbepti(tp, cols[1], r, r);
    c_tbeptt(tp, cols[2], r, ("cell " + std::to_string(r)).c_str());
  }
  c_tbtclo(tp);
  check(true, "make table");
}

constexpr int kMid = kRows / 2 + 1;

double ours(const std::string& name) {
  TablePtr tp = c_tbtopn(name.c_str(), TBL_READ_ONLY, nullptr);
  double v = 0;
  c_tbegtd(tp, c_tbcnum(tp, 1), kMid, &v);
  c_tbtclo(tp);
  return v;
}

// The plain read of the same cell.  A binary table's cell lies at the
// offset its header gives; the baseline reads the header block as the
// open does and takes the offset the open found.
double plain(Kind kind, const std::string& name, long long cell_at) {
  if (kind == Kind::Fits) {
    int status = 0, hdutype = 0, anynul = 0;
    fitsfile* f = nullptr;
    double v = 0;
    ffopen(&f, name.c_str(), READONLY, &status);
    ffmahd(f, 2, &hdutype, &status);
    ffgcvd(f, 1, kMid, 1, 1, 0, &v, &anynul, &status);
    ffclos(f, &status);
    check_status(status, "CFITSIO read");
    return v;
  }
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  check(fd >= 0, "open");
  double v = 0;
  if (kind == Kind::Text) {
    static std::vector<char> buf(1 << 20);
    while (::read(fd, buf.data(), buf.size()) > 0) {
    }
  } else {
    static char head[2880];
    unsigned char cell[8];
    check(::pread(fd, head, sizeof head, 0) > 0 && ::pread(fd, cell, 8, cell_at) == 8, "pread");
    std::uint64_t bits = 0;
    for (unsigned char b : cell) bits = (bits << 8) | b;
    std::memcpy(&v, &bits, 8);
  }
  ::close(fd);
  return v;
}

// Where the middle row's first cell lies in a row-ordered table made as
// above: found once by looking for its bytes after the header.
long long find_cell(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const double want = dval(kMid);
  std::uint64_t bits;
  std::memcpy(&bits, &want, 8);
  std::string be(8, '\0');
  for (int i = 7; i >= 0; --i, bits >>= 8) be[static_cast<std::size_t>(i)] = static_cast<char>(bits & 0xff);
  const std::size_t at = bytes.find(be);
  check(at != std::string::npos, "the cell's bytes");
  return static_cast<long long>(at);
}

// The table of `kind`, made the first time it is asked for.
std::string table_of(Kind kind) {
  const std::string name = bench::scratch_dir("bench_open") + "/t_" + kind_name(kind) +
                           (kind == Kind::Row ? ".tab" : kind == Kind::Text ? ".txt" : ".fits");
  if (!std::filesystem::exists(name)) make_table(name, kind);
  return name;
}

void ReadOnlyOpen(benchmark::State& state, Kind kind) {
  const std::string name = table_of(kind);
  const long long cell_at = kind == Kind::Row ? find_cell(name) : 0;
  bench::Pair pair(kind == Kind::Row ? 3.0 : kind == Kind::Fits ? 1.25 : 0);
  for (auto _ : state) {
    double got = 0;
    state.SetIterationTime(pair.ours([&] { got = ours(name); }));
    check(got == dval(kMid), "our read");
    double base = 0;
    pair.base([&] { base = plain(kind, name, cell_at); });
    check(kind == Kind::Text || base == dval(kMid), "the plain read");
  }
  pair.report(state);
}

// A FITS binary table of `columns` columns "c1", "c2", ... of one double
// each (TFORM 1D), kRows rows, made with CFITSIO the first time it is
// asked for.
std::string wide_table(int columns) {
  const std::string name = bench::scratch_dir("bench_open") + "/wide" + std::to_string(columns) + ".fits";
  if (std::filesystem::exists(name)) return name;
  std::vector<std::string> names;
  std::vector<char*> ttype, tform;
  for (int c = 1; c <= columns; ++c) names.push_back("c" + std::to_string(c));
  for (auto& n : names) {
    ttype.push_back(n.data());
    tform.push_back(const_cast<char*>("1D"));
  }
  int status = 0;
  fitsfile* f = nullptr;
  ffinit(&f, name.c_str(), &status);
  ffcrtb(f, BINARY_TBL, kRows, columns, ttype.data(), tform.data(), nullptr, "", &status);
  std::vector<double> v(kRows);
  for (int r = 1; r <= kRows; ++r) v[static_cast<std::size_t>(r - 1)] = dval(r);
  for (int c = 1; c <= columns && status == 0; ++c) ffpcld(f, c, 1, 1, kRows, v.data(), &status);
  ffclos(f, &status);
  check_status(status, "make the wide table");
  return name;
}

void WideOpen(benchmark::State& state) {
  const std::string name = wide_table(static_cast<int>(state.range(0)));
  bench::Pair pair(0, 1.15);
  for (auto _ : state) {
    double got = 0;
    state.SetIterationTime(pair.ours([&] { got = ours(name); }));
    check(got == dval(kMid), "our read");
    double base = 0;
    pair.base([&] { base = plain(Kind::Fits, name, 0); });
    check(base == dval(kMid), "the CFITSIO read");
  }
  pair.report(state);
}

constexpr int kRuns = 12;
constexpr int kInterleaved = 600;  // FITS sessions of one program

// The program of fits_among_others: `n` sessions of the FITS table `fits`,
// ours or (`cfitsio`) CFITSIO's, each after one of ours of the table `row`;
// prints the mean seconds of a FITS session.
int interleaved(const std::string& fits, const std::string& row, int n, bool cfitsio) {
  double seconds = 0;
  for (int i = 0; i < n; ++i) {
    check(ours(row) == dval(kMid), "the row-ordered read");
    double got = 0;
    const auto t0 = std::chrono::steady_clock::now();
    got = cfitsio ? plain(Kind::Fits, fits, 0) : ours(fits);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    check(got == dval(kMid), "the FITS read");
  }
  std::printf("%.9f\n", seconds / n);
  return 0;
}

// The mean FITS session of one run of the program above.
double interleaved_run(const std::string& fits, const std::string& row, bool cfitsio) {
  static const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  using quorel_testing::shell_word;
  const std::string command = shell_word(self) + " --interleaved " + shell_word(fits) + " " +
                              shell_word(row) + " " + std::to_string(kInterleaved) +
                              (cfitsio ? " cfitsio" : " ours");
  std::FILE* p = ::popen(command.c_str(), "r");
  check(p != nullptr, "popen");
  double s = -1;
  const int got = std::fscanf(p, "%lf", &s);
  check(::pclose(p) == 0 && got == 1 && s > 0, "the interleaved program");
  return s;
}

void FitsAmongOthers(benchmark::State& state) {
  const std::string fits = table_of(Kind::Fits), row = table_of(Kind::Row);
  if (bench::counting()) {
    // Under callgrind the sessions are counted in this program, each after
    // a read of the row-ordered table as in the timed programs.
    bench::Pair pair(1.25);
    for (auto _ : state) {
      for (int i = 0; i < 3; ++i) {
        check(ours(row) == dval(kMid), "the row-ordered read");
        pair.ours([&] { check(ours(fits) == dval(kMid), "the FITS read"); });
        check(ours(row) == dval(kMid), "the row-ordered read");
        pair.base([&] { check(plain(Kind::Fits, fits, 0) == dval(kMid), "the FITS read"); });
      }
      state.SetIterationTime(pair.ours_s());
    }
    pair.report(state);
    return;
  }
  double ours_s = 1e9, base_s = 1e9;
  for (auto _ : state) {
    for (int i = 0; i < kRuns; ++i) {
      const double o = interleaved_run(fits, row, false), b = interleaved_run(fits, row, true);
      ours_s = std::min(ours_s, o);
      base_s = std::min(base_s, b);
    }
    state.SetIterationTime(ours_s);
  }
  state.counters["ours_s"] = ours_s;
  state.counters["base_s"] = base_s;
  state.counters["ratio"] = ours_s / base_s;
  state.counters["goal"] = 1.25;
}

}  // namespace

int main(int argc, char** argv) {
  c_vosinit();
  if (argc == 6 && std::string(argv[1]) == "--interleaved")
    return interleaved(argv[2], argv[3], std::atoi(argv[4]), std::string(argv[5]) == "cfitsio");
  for (Kind kind : {Kind::Row, Kind::Text, Kind::Fits})
    benchmark::RegisterBenchmark((std::string("ReadOnlyOpen/") + kind_name(kind)).c_str(),
                                 [=](benchmark::State& s) { ReadOnlyOpen(s, kind); })
        ->Iterations(kIterations)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("ReadOnlyOpen/wide", WideOpen)
      ->Arg(3)
      ->Arg(100)
      ->Arg(999)
      ->Iterations(kWideIterations)
      ->UseManualTime()
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("ReadOnlyOpen/fits_among_others", FitsAmongOthers)
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
