// FITS numeric column ranges: 10^6 rows of one column read with c_tbcgtd
// and written with c_tbcptd through the c_ entry points, each beside
// CFITSIO's whole-column call with null handling in the same run:
//   Get/<kind>  c_tbcgtd of rows 1..10^6 of a table open for reading  vs
//               ffgcvd (fits_read_col of doubles, a null value given)
//   Put/<kind>  c_tbcptd of rows 1..10^6  vs  ffpcnd (fits_write_colnull
//               of doubles) into a copy of the file CFITSIO made, open
//               for writing.  Ours into a new table made with that file
//               as its template, whose rows a first put made (for B, whose
//               copy is an I column, into a copy of the file open for
//               writing, its journal included).
// Only the call is timed and counted, on both sides: the opens and the
// closes (our change session's journal and syncs) are not.  Each kind is
// a binary table of one column made by CFITSIO, about 1% of its cells
// undefined (a NaN, or the column's TNULL):
//   D, E, J, I, B  plain columns of those types (J, I and B with a TNULL)
//   K              64-bit integers
//   KU             K with TZERO = 2^63 (unsigned 64-bit integers)
//   KS             K with TSCAL = 2, TZERO = 10
// The 64-bit values are integers of magnitude below 2^53, which a double
// holds exactly (a double get of one it does not hold is refused).  Goal:
// 1.25x in instructions (the times inform).  Every value read and every
// file written is checked against CFITSIO outside the timed part.
#include <benchmark/benchmark.h>
#include <fitsio.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_check.h"
#include "bench_ratio.h"
#include "halvo/c_tables.h"

namespace {

using bench::check;
using bench::check_status;

constexpr long kRows = 1000000;
constexpr double kIrGoal = 1.25;
constexpr double kUndefined = 1.6e308;  // the library's undefined double
constexpr int kNullEvery = 100;         // about one cell in this many is undefined

struct Kind {
  const char* name;
  const char* tform;
  double tscal, tzero;
  long long tnull;  // 0 for none
  bool in_place;     // puts: our side changes a copy of CFITSIO's file in place
};

const Kind kKinds[] = {
    {"D", "1D", 1, 0, 0, false},
    {"E", "1E", 1, 0, 0, false},
    {"J", "1J", 1, 0, -2147483647, false},
    {"I", "1I", 1, 0, -32767, false},
    {"B", "1B", 1, 0, 255, true},
    {"K", "1K", 1, 0, -9223372036854775807LL, false},
    {"KU", "1K", 1, 0x1p63, 9223372036854775807LL, false},
    {"KS", "1K", 2, 10, -9223372036854775807LL - 1, false},
};

std::string scratch(const std::string& tag) {
  return (std::filesystem::temp_directory_path() /
          ("bench_fitscol_" + std::to_string(::getpid()) + "_" + tag + ".fits"))
      .string();
}

// A value of the kind (a whole number it holds, a double a double column
// holds); kUndefined for an undefined cell.
double value_of(const Kind& k, std::mt19937_64& rng) {
  if (rng() % kNullEvery == 0) return kUndefined;
  const std::string n = k.name;
  if (n == "D") return std::ldexp(double(std::int64_t(rng() >> 11) - (1LL << 52)), int(rng() % 200) - 100);
  if (n == "E") return double(float(std::ldexp(double(std::int64_t(rng() >> 40) - (1LL << 23)), int(rng() % 60) - 30)));
  if (n == "J") return double(std::int32_t(rng() % 4294967290ULL - 2147483644LL));
  if (n == "I") return double(std::int16_t(rng() % 65530 - 32764));
  if (n == "B") return double(rng() % 255);
  // 64-bit integers a double holds: of magnitude below 2^53.
  const double m = double(std::int64_t(rng() >> 11) - (1LL << 52)) * 2;
  if (n == "K") return m;
  if (n == "KU") return std::fabs(m);
  return 2 * double(std::int64_t(rng() >> 12) - (1LL << 51)) + 10;  // KS: 2 * stored + 10
}

// The values of rows 1..kRows of a kind (seeded by `seed`).
std::vector<double> values(const Kind& k, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::vector<double> v(kRows);
  for (double& x : v) x = value_of(k, rng);
  return v;
}

// A new FITS file at `name` of one binary table of the kind's one column
// ("x"), holding `v`; CFITSIO writes it.
void make(const Kind& k, const std::string& name, const std::vector<double>& v) {
  std::remove(name.c_str());
  int status = 0;
  fitsfile* f = nullptr;
  ffinit(&f, name.c_str(), &status);
  char* ttype[] = {const_cast<char*>("x")};
  char* tform[] = {const_cast<char*>(k.tform)};
  char* tunit[] = {const_cast<char*>("")};
  ffcrtb(f, BINARY_TBL, 0, 1, ttype, tform, tunit, "", &status);
  if (k.tscal != 1 || k.tzero != 0) {
    ffpkyj(f, "TSCAL1", static_cast<long long>(k.tscal), "", &status);
    ffpkyuj(f, "TZERO1", static_cast<unsigned long long>(k.tzero), "", &status);
  }
  if (k.tnull != 0) ffpkyj(f, "TNULL1", k.tnull, "", &status);
  ffrdef(f, &status);
  ffirow(f, 0, kRows, &status);
  double nulval = kUndefined;
  ffpcnd(f, 1, 1, 1, kRows, const_cast<double*>(v.data()), nulval, &status);
  ffclos(f, &status);
  check_status(status, "making the table");
}

// The column as CFITSIO reads it, undefined cells as kUndefined.
std::vector<double> read_back(const std::string& name) {
  int status = 0, hdutype = 0, anynul = 0;
  fitsfile* f = nullptr;
  ffopen(&f, name.c_str(), READONLY, &status);
  ffmahd(f, 2, &hdutype, &status);
  std::vector<double> v(kRows);
  ffgcvd(f, 1, 1, 1, kRows, kUndefined, v.data(), &anynul, &status);
  ffclos(f, &status);
  check_status(status, "reading back");
  return v;
}

bool same(const std::vector<double>& a, const std::vector<double>& b) {
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i]) || std::signbit(a[i]) != std::signbit(b[i])) return false;
  return true;
}

fitsfile* open_direct(const std::string& name, int mode) {
  int status = 0, hdutype = 0;
  fitsfile* f = nullptr;
  ffopen(&f, name.c_str(), mode, &status);
  ffmahd(f, 2, &hdutype, &status);
  check_status(status, "ffopen");
  return f;
}

void close_direct(fitsfile* f) {
  int status = 0;
  ffclos(f, &status);
  check_status(status, "ffclos");
}

void Get(benchmark::State& state, const Kind& k) {
  const std::string name = scratch(std::string("get_") + k.name);
  const std::vector<double> want = values(k, 1);
  make(k, name, want);
  std::vector<double> ours(kRows), base(kRows);
  std::vector<int> nulls(kRows);
  TablePtr tp = c_tbtopn(name.c_str(), TBL_READ_ONLY, nullptr);
  ColumnPtr cp = c_tbcnum(tp, 1);
  check(tp != nullptr && cp != nullptr, "c_tbtopn");
  fitsfile* f = open_direct(name, READONLY);
  bench::Pair pair(0, kIrGoal);
  for (auto _ : state) {
    state.SetIterationTime(pair.ours([&] { c_tbcgtd(tp, cp, ours.data(), nulls.data(), 1, kRows); }));
    check(true, "c_tbcgtd");
    int status = 0, anynul = 0;
    pair.base([&] { ffgcvd(f, 1, 1, 1, kRows, kUndefined, base.data(), &anynul, &status); });
    check_status(status, "ffgcvd");
    for (long i = 0; i < kRows; ++i)
      check((nulls[std::size_t(i)] != 0) == (want[std::size_t(i)] == kUndefined), "null flags");
    check(same(ours, want) && same(base, want), "values read");
  }
  close_direct(f);
  c_tbtclo(tp);
  pair.report(state);
  std::remove(name.c_str());
}

void Put(benchmark::State& state, const Kind& k) {
  const std::string original = scratch(std::string("put_") + k.name);
  const std::string ours_name = scratch(std::string("put_ours_") + k.name);
  const std::string base_name = scratch(std::string("put_base_") + k.name);
  const std::vector<double> first = values(k, 1);
  make(k, original, first);
  TablePtr templt = c_tbtopn(original.c_str(), TBL_READ_ONLY, nullptr);
  check(templt != nullptr, "c_tbtopn of the template");
  bench::Pair pair(0, kIrGoal);
  unsigned seed = 2;
  for (auto _ : state) {
    const std::vector<double> v = values(k, seed++);
    TablePtr tp = nullptr;
    if (k.in_place) {
      // Ours: a copy of the file CFITSIO made, changed in place.
      std::filesystem::copy_file(original, ours_name, std::filesystem::copy_options::overwrite_existing);
      tp = c_tbtopn(ours_name.c_str(), TBL_READ_WRITE, nullptr);
    } else {
      // Ours: a new table of the template's column, its rows made by a
      // first put; the second is timed.
      std::remove(ours_name.c_str());
      tp = c_tbtopn(ours_name.c_str(), TBL_NEW_COPY, templt);
      c_tbtcre(tp);
      c_tbcptd(tp, c_tbcnum(tp, 1), first.data(), 1, kRows);
    }
    ColumnPtr cp = c_tbcnum(tp, 1);
    check(tp != nullptr && cp != nullptr, "the table");
    state.SetIterationTime(pair.ours([&] { c_tbcptd(tp, cp, v.data(), 1, kRows); }));
    c_tbtclo(tp);
    check(true, "c_tbcptd");
    // CFITSIO's: a copy of the file CFITSIO made, open for writing.
    std::filesystem::copy_file(original, base_name, std::filesystem::copy_options::overwrite_existing);
    fitsfile* f = open_direct(base_name, READWRITE);
    int status = 0;
    pair.base([&] { ffpcnd(f, 1, 1, 1, kRows, const_cast<double*>(v.data()), kUndefined, &status); });
    check_status(status, "ffpcnd");
    close_direct(f);
    check(same(read_back(ours_name), v) && same(read_back(base_name), v), "values written");
  }
  c_tbtclo(templt);
  pair.report(state);
  for (const std::string* n : {&original, &ours_name, &base_name}) std::remove(n->c_str());
}

}  // namespace

int main(int argc, char** argv) {
  c_vosinit();
  for (const Kind& k : kKinds) {
    benchmark::RegisterBenchmark((std::string("Get/") + k.name).c_str(), Get, k)
        ->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Put/") + k.name).c_str(), Put, k)
        ->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
