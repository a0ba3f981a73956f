// Copies of tables (c_tbtcpy) from and to FITS, each a whole session on
// both sides (the opens, the copy, the closes, the output synced with its
// directory), beside CFITSIO doing the same work:
//   Copy/fits_fits/N  a FITS binary table of N rows copied to a new FITS
//                     file, against ffopen, ffinit, fits_copy_file (ffcpfl
//                     of every HDU), ffclos of both and one sync of the new
//                     file and its directory.  The table (made by CFITSIO)
//                     holds a D, an E, a J and an I column (with TNULL), a
//                     K column (with TNULL), a 16A string, a logical and a
//                     4E array, with NaNs, nulls, infinities, -0.0 and
//                     undefined logicals among the values.
//   Copy/fits_tab/N   the same table less its K, array and undefined
//                     logicals, to a row-ordered binary table (.tab),
//                     against CFITSIO reading every column (ffopen, ffgcv*
//                     of the whole column, ffclos) and write() of the
//                     bytes our copy wrote, synced with the directory.
//   Copy/fits_txt/N   that table to a text table (the standard output, sent
//                     to a file), against the same read and write() of the
//                     text our copy wrote (neither side synced).
//   Copy/tab_fits/N   the .tab of fits_tab copied to a new FITS file,
//                     against read() of the .tab's bytes and CFITSIO
//                     writing the same columns (ffinit, ffcrtb, ffpcl* of
//                     each whole column, ffclos), synced with the directory.
// N is 10^4 and 10^6.  Goal: 1.25x in instructions (the times inform), the
// ratio flat over N.  Outside the timed part each FITS copy is read back
// with CFITSIO and its values compared with the source's.
//   Open/wide999      a read-only session of a FITS table of 999 columns of
//                     mixed kinds (D with TUNIT and TDISP, J with TNULL, an
//                     unsigned I, 8A, E, L): c_tbtopn, c_tbegtd of a cell,
//                     c_tbtclo, against ffopen, ffmahd, ffgcvd, ffclos.
//                     Goal 1.25x in instructions.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fitsio.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "bench_check.h"
#include "bench_durable.h"
#include "bench_ratio.h"
#include "halvo/c_tables.h"

namespace {

using bench::check;
using bench::check_status;

constexpr double kIrGoal = 1.25;
constexpr int kNullEvery = 97;  // about one cell in this many is undefined
constexpr int kArray = 4;       // elements of the array column
constexpr int kText = 16;       // characters of the string column
constexpr int kWideColumns = 999;
constexpr int kWideRows = 100;
constexpr int kWideIterations = 100;

const std::string& scratch_dir() {
  static const std::string dir = [] {
    const auto d = std::filesystem::temp_directory_path() /
                   ("bench_fitscopy_" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                      ("bench_fitscopy_" + std::to_string(::getpid())),
                                  ec);
    });
    return d.string();
  }();
  return dir;
}

std::string scratch(const std::string& name) { return scratch_dir() + "/" + name; }

// The columns of the source tables, as CFITSIO makes them.
struct Col {
  const char* name;
  const char* tform;
  long long tnull;  // 0: none
  bool in_plain;    // also in the table copied to .tab and .txt
};
const Col kCols[] = {
    {"d", "1D", 0, true},           {"e", "1E", 0, true},
    {"j", "1J", -2147483647, true}, {"i", "1I", -32767, true},
    {"k", "1K", -9223372036854775807LL, false},
    {"s", "16A", 0, true},          {"l", "1L", 0, true},
    {"a", "4E", 0, false},
};

// The values of the columns, n rows, seeded by `seed`.
struct Values {
  std::vector<double> d, a;
  std::vector<float> e;
  std::vector<int> j;
  std::vector<short> i;
  std::vector<long long> k;
  std::vector<std::string> s;
  std::vector<char> l;
};

double special(std::mt19937_64& rng) {
  switch (rng() % 4) {
    case 0: return std::numeric_limits<double>::infinity();
    case 1: return -std::numeric_limits<double>::infinity();
    case 2: return -0.0;
    default: return 0.0;
  }
}

Values make_values(long n, bool plain, unsigned seed) {
  std::mt19937_64 rng(seed);
  Values v;
  const double nan = std::nan("");
  for (long r = 0; r < n; ++r) {
    const bool null = rng() % kNullEvery == 0, odd = rng() % kNullEvery == 1;
    v.d.push_back(null ? nan : odd ? special(rng) : std::ldexp(double(std::int64_t(rng() >> 11) - (1LL << 52)), int(rng() % 80) - 40));
    v.e.push_back(null ? float(nan) : odd ? float(special(rng)) : float(std::ldexp(double(std::int64_t(rng() >> 40) - (1LL << 23)), int(rng() % 40) - 20)));
    v.j.push_back(null ? -2147483647 : std::int32_t(rng() % 4000000000ULL - 2000000000LL));
    v.i.push_back(null ? short(-32767) : short(std::int16_t(rng() % 65000 - 32500)));
    v.k.push_back(null ? -9223372036854775807LL : std::int64_t(rng() >> 12) - (1LL << 51));
    std::string s = "zor_" + std::to_string(rng() % 1000000000);
    s.resize(std::size_t(rng() % kText), 'q');
    v.s.push_back(null ? std::string() : s);
    v.l.push_back(null && !plain ? char(2) : char(rng() % 2));
    for (int a = 0; a < kArray; ++a)
      v.a.push_back(rng() % kNullEvery == 0 ? nan : double(float(rng() % 100000) / 8.0f));
  }
  return v;
}

// Writes the values of the table's columns with CFITSIO into its open
// table HDU.
void write_columns(fitsfile* f, const Values& v, long n, bool plain, int& status) {
  int c = 0;
  const double nan = std::nan("");
  for (const Col& col : kCols) {
    if (plain && !col.in_plain) continue;
    ++c;
    const std::string name = col.name;
    if (name == "d") ffpcnd(f, c, 1, 1, n, const_cast<double*>(v.d.data()), nan, &status);
    else if (name == "e") ffpcne(f, c, 1, 1, n, const_cast<float*>(v.e.data()), float(nan), &status);
    else if (name == "j") ffpclk(f, c, 1, 1, n, const_cast<int*>(v.j.data()), &status);
    else if (name == "i") ffpcli(f, c, 1, 1, n, const_cast<short*>(v.i.data()), &status);
    else if (name == "k") ffpcljj(f, c, 1, 1, n, const_cast<long long*>(v.k.data()), &status);
    else if (name == "s") {
      std::vector<char*> p;
      for (const std::string& s : v.s) p.push_back(const_cast<char*>(s.c_str()));
      ffpcls(f, c, 1, 1, n, p.data(), &status);
    } else if (name == "l") {
      char flag = 2;
      ffpcnl(f, c, 1, 1, n, const_cast<char*>(v.l.data()), flag, &status);
    } else {
      std::vector<double> a(v.a.begin(), v.a.begin() + n * kArray);
      ffpcnd(f, c, 1, 1, n * kArray, a.data(), nan, &status);
    }
  }
}

// Creates the table HDU of the source's columns (`plain`: those of the
// table copied to .tab and .txt) in the new file `f`.
void create_table(fitsfile* f, long n, bool plain, int& status) {
  std::vector<char*> ttype, tform, tunit;
  for (const Col& col : kCols) {
    if (plain && !col.in_plain) continue;
    ttype.push_back(const_cast<char*>(col.name));
    tform.push_back(const_cast<char*>(col.tform));
    tunit.push_back(const_cast<char*>(""));
  }
  ffcrtb(f, BINARY_TBL, n, int(ttype.size()), ttype.data(), tform.data(), tunit.data(), "zor_src",
         &status);
  int c = 0;
  for (const Col& col : kCols) {
    if (plain && !col.in_plain) continue;
    ++c;
    if (col.tnull != 0) {
      char key[16];
      std::snprintf(key, sizeof key, "TNULL%d", c);
      ffpkyj(f, key, col.tnull, "", &status);
    }
  }
  ffrdef(f, &status);
}

// The source table of n rows (`plain`: the one copied to .tab and .txt),
// made by CFITSIO the first time it is asked for.
std::string source(long n, bool plain) {
  const std::string name = scratch(std::string(plain ? "plain" : "mixed") + std::to_string(n) + ".fits");
  if (std::filesystem::exists(name)) return name;
  const Values v = make_values(n, plain, plain ? 7 : 5);
  int status = 0;
  fitsfile* f = nullptr;
  ffinit(&f, name.c_str(), &status);
  create_table(f, n, plain, status);
  write_columns(f, v, n, plain, status);
  ffclos(f, &status);
  check_status(status, "making the source table");
  return name;
}

void remove_file(const std::string& name) { std::remove(name.c_str()); }

std::string bytes_of(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every column of HDU 2 of two FITS files read with CFITSIO, compared:
// the values (as doubles or strings) and the null flags.
void check_same_fits(const std::string& a, const std::string& b) {
  int status = 0, type = 0;
  fitsfile* f[2] = {nullptr, nullptr};
  ffopen(&f[0], a.c_str(), READONLY, &status);
  ffopen(&f[1], b.c_str(), READONLY, &status);
  for (fitsfile* p : f) ffmahd(p, 2, &type, &status);
  long rows[2] = {0, 0};
  int cols[2] = {0, 0};
  for (int s = 0; s < 2; ++s) {
    ffgnrw(f[s], &rows[s], &status);
    ffgncl(f[s], &cols[s], &status);
  }
  check_status(status, "reading the copy");
  check(rows[0] == rows[1] && cols[0] == cols[1], "the copy's rows and columns");
  for (int c = 1; c <= cols[0]; ++c) {
    int code = 0;
    long repeat = 0, width = 0;
    ffgtcl(f[0], c, &code, &repeat, &width, &status);
    const long n = rows[0] * (code == TSTRING ? 1 : repeat);
    std::vector<char> nulls[2] = {std::vector<char>(std::size_t(n)), std::vector<char>(std::size_t(n))};
    int any = 0;
    if (code == TSTRING) {
      std::vector<std::string> text[2];
      for (int s = 0; s < 2; ++s) {
        std::vector<std::vector<char>> store(std::size_t(n), std::vector<char>(std::size_t(width + 1)));
        std::vector<char*> p;
        for (auto& x : store) p.push_back(x.data());
        ffgcvs(f[s], c, 1, 1, n, const_cast<char*>(""), p.data(), &any, &status);
        for (auto& x : store) text[s].emplace_back(x.data());
      }
      check(text[0] == text[1], "the copy's strings");
    } else if (code == TLOGICAL) {
      std::vector<char> v[2] = {std::vector<char>(nulls[0].size()), std::vector<char>(nulls[0].size())};
      for (int s = 0; s < 2; ++s) ffgcfl(f[s], c, 1, 1, n, v[s].data(), nulls[s].data(), &any, &status);
      check(v[0] == v[1] && nulls[0] == nulls[1], "the copy's logicals");
    } else {
      std::vector<double> v[2] = {std::vector<double>(std::size_t(n)), std::vector<double>(std::size_t(n))};
      for (int s = 0; s < 2; ++s) ffgcfd(f[s], c, 1, 1, n, v[s].data(), nulls[s].data(), &any, &status);
      for (long r = 0; r < n; ++r) {
        const std::size_t k = std::size_t(r);
        check(nulls[0][k] == nulls[1][k] && (nulls[0][k] != 0 || std::memcmp(&v[0][k], &v[1][k], sizeof(double)) == 0),
              "the copy's values");
      }
    }
    check_status(status, "reading the columns");
  }
  for (fitsfile* p : f) ffclos(p, &status);
  check_status(status, "closing");
}

// Our copy, the whole session: c_tbtcpy opens, copies and closes.  A
// copy to a name ending in .txt is a copy to the standard output (the
// one way a copy makes a text table), which goes to that file.
void ours_copy(const std::string& in, const std::string& out) {
  if (!out.ends_with(".txt")) {
    c_tbtcpy(in.c_str(), out.c_str());
    check(true, "c_tbtcpy");
    return;
  }
  std::fflush(stdout);
  const int saved = ::dup(1);
  const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  check(saved >= 0 && fd >= 0, "the standard output");
  ::dup2(fd, 1);
  ::close(fd);
  c_tbtcpy(in.c_str(), "STDOUT");
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  check(true, "c_tbtcpy");
}

// CFITSIO's copy of every HDU of `in` into the new file `out`, synced.
void cfitsio_copy(const std::string& in, const std::string& out) {
  int status = 0;
  fitsfile *fi = nullptr, *fo = nullptr;
  ffopen(&fi, in.c_str(), READONLY, &status);
  ffinit(&fo, out.c_str(), &status);
  ffcpfl(fi, fo, 1, 1, 1, &status);
  ffclos(fo, &status);
  ffclos(fi, &status);
  check_status(status, "fits_copy_file");
  const int fd = ::open(out.c_str(), O_RDONLY);
  bench::sync_file_and_dir(fd, out);
  ::close(fd);
}

// CFITSIO reading every column of HDU 2 of `in` whole, each in its own
// type.
void cfitsio_read(const std::string& in) {
  int status = 0, type = 0, cols = 0, any = 0;
  long rows = 0;
  fitsfile* f = nullptr;
  ffopen(&f, in.c_str(), READONLY, &status);
  ffmahd(f, 2, &type, &status);
  ffgnrw(f, &rows, &status);
  ffgncl(f, &cols, &status);
  for (int c = 1; c <= cols && status == 0; ++c) {
    int code = 0;
    long repeat = 0, width = 0;
    ffgtcl(f, c, &code, &repeat, &width, &status);
    const long n = rows * (code == TSTRING ? 1 : repeat);
    const std::size_t m = static_cast<std::size_t>(n);
    std::vector<char> nulls(m);
    switch (code) {
      case TDOUBLE: {
        std::vector<double> v(m);
        ffgcfd(f, c, 1, 1, n, v.data(), nulls.data(), &any, &status);
        break;
      }
      case TFLOAT: {
        std::vector<float> v(m);
        ffgcfe(f, c, 1, 1, n, v.data(), nulls.data(), &any, &status);
        break;
      }
      case TLONG: {
        std::vector<int> v(m);
        ffgcfk(f, c, 1, 1, n, v.data(), nulls.data(), &any, &status);
        break;
      }
      case TSHORT: {
        std::vector<short> v(m);
        ffgcfi(f, c, 1, 1, n, v.data(), nulls.data(), &any, &status);
        break;
      }
      case TLOGICAL: {
        std::vector<char> v(m);
        ffgcfl(f, c, 1, 1, n, v.data(), nulls.data(), &any, &status);
        break;
      }
      case TSTRING: {
        std::vector<char> store(m * static_cast<std::size_t>(width + 1));
        std::vector<char*> p;
        for (long r = 0; r < n; ++r) p.push_back(store.data() + r * (width + 1));
        ffgcvs(f, c, 1, 1, n, const_cast<char*>(""), p.data(), &any, &status);
        break;
      }
      default: {
        std::vector<double> v(m);
        ffgcfd(f, c, 1, 1, n, v.data(), nulls.data(), &any, &status);
      }
    }
  }
  ffclos(f, &status);
  check_status(status, "reading the columns");
}

// write() of `bytes` as the new file `out`, synced with its directory
// where `sync` (a new table is; the standard output is not).
void plain_write(const std::string& bytes, const std::string& out, bool sync) {
  const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  check(fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == long(bytes.size()), "write()");
  if (sync) bench::sync_file_and_dir(fd, out);
  ::close(fd);
}

// read() of the whole file `in`.
void plain_read(const std::string& in, std::string& bytes) {
  const int fd = ::open(in.c_str(), O_RDONLY);
  bytes.resize(std::size_t(std::filesystem::file_size(in)));
  check(fd >= 0 && ::read(fd, bytes.data(), bytes.size()) == long(bytes.size()), "read()");
  ::close(fd);
}

// CFITSIO writing the plain table's columns holding `v` as the new file
// `out`, synced.
void cfitsio_write(const Values& v, long n, const std::string& out) {
  int status = 0;
  fitsfile* f = nullptr;
  ffinit(&f, out.c_str(), &status);
  create_table(f, n, true, status);
  write_columns(f, v, n, true, status);
  ffclos(f, &status);
  check_status(status, "writing the table");
  const int fd = ::open(out.c_str(), O_RDONLY);
  bench::sync_file_and_dir(fd, out);
  ::close(fd);
}

enum class Copy { FitsFits, FitsTab, FitsTxt, TabFits };

void CopyBench(benchmark::State& state, Copy kind) {
  const long n = long(state.range(0));
  const bool plain = kind != Copy::FitsFits;
  const std::string src = source(n, plain);
  const std::string ours_out = scratch(std::string("ours") + (kind == Copy::FitsTab ? ".tab" : kind == Copy::FitsTxt ? ".txt" : ".fits"));
  const std::string base_out = scratch(std::string("base") + (kind == Copy::FitsTab ? ".tab" : kind == Copy::FitsTxt ? ".txt" : ".fits"));
  // The .tab of tab_fits, and the values CFITSIO writes for it.
  std::string tab;
  Values values;
  if (kind == Copy::TabFits) {
    tab = scratch("plain" + std::to_string(n) + ".tab");
    if (!std::filesystem::exists(tab)) ours_copy(src, tab);
    values = make_values(n, true, 7);
  }
  bench::Pair pair(0, kIrGoal);
  bool checked = false;
  for (auto _ : state) {
    remove_file(ours_out);
    remove_file(base_out);
    const std::string& in = kind == Copy::TabFits ? tab : src;
    state.SetIterationTime(pair.ours([&] { ours_copy(in, ours_out); }));
    switch (kind) {
      case Copy::FitsFits: pair.base([&] { cfitsio_copy(src, base_out); }); break;
      case Copy::FitsTab:
      case Copy::FitsTxt: {
        const std::string bytes = bytes_of(ours_out);
        pair.base([&] {
          cfitsio_read(src);
          plain_write(bytes, base_out, kind == Copy::FitsTab);
        });
        break;
      }
      case Copy::TabFits:
        pair.base([&] {
          std::string bytes;
          plain_read(tab, bytes);
          cfitsio_write(values, n, base_out);
        });
        break;
    }
    if (!checked && kind != Copy::FitsTab && kind != Copy::FitsTxt) {
      check_same_fits(src, ours_out);
      checked = true;
    }
  }
  pair.report(state);
  remove_file(ours_out);
  remove_file(base_out);
}

// The table of 999 columns of mixed kinds, made by CFITSIO the first time.
std::string wide_table() {
  const std::string name = scratch("wide999.fits");
  if (std::filesystem::exists(name)) return name;
  const char* forms[] = {"1D", "1J", "1I", "8A", "1E", "1L"};
  std::vector<std::string> names;
  std::vector<char*> ttype, tform, tunit;
  for (int c = 1; c <= kWideColumns; ++c) names.push_back("zor_c" + std::to_string(c));
  for (int c = 0; c < kWideColumns; ++c) {
    ttype.push_back(names[std::size_t(c)].data());
    tform.push_back(const_cast<char*>(forms[c % 6]));
    tunit.push_back(const_cast<char*>(c % 6 == 0 ? "zor_unit" : ""));
  }
  int status = 0;
  fitsfile* f = nullptr;
  ffinit(&f, name.c_str(), &status);
  ffcrtb(f, BINARY_TBL, kWideRows, kWideColumns, ttype.data(), tform.data(), tunit.data(), "",
         &status);
  for (int c = 1; c <= kWideColumns; ++c) {
    const std::string n = std::to_string(c);
    switch ((c - 1) % 6) {
      case 0: ffpkys(f, ("TDISP" + n).c_str(), "G15.7", "", &status); break;
      case 1: ffpkyj(f, ("TNULL" + n).c_str(), -2147483647, "", &status); break;
      case 2:
        ffpkyj(f, ("TSCAL" + n).c_str(), 1, "", &status);
        ffpkyj(f, ("TZERO" + n).c_str(), 32768, "", &status);
        break;
      default: break;
    }
  }
  ffrdef(f, &status);
  std::vector<double> v(kWideRows);
  for (int r = 0; r < kWideRows; ++r) v[std::size_t(r)] = r + 0.5;
  for (int c = 1; c <= kWideColumns && status == 0; c += 6) ffpcld(f, c, 1, 1, kWideRows, v.data(), &status);
  ffclos(f, &status);
  check_status(status, "making the wide table");
  return name;
}

constexpr int kMidRow = kWideRows / 2;

double ours_open(const std::string& name) {
  TablePtr tp = c_tbtopn(name.c_str(), TBL_READ_ONLY, nullptr);
  double v = 0;
  c_tbegtd(tp, c_tbcnum(tp, 1), kMidRow, &v);
  c_tbtclo(tp);
  check(true, "the read session");
  return v;
}

double cfitsio_open(const std::string& name) {
  int status = 0, type = 0, any = 0;
  fitsfile* f = nullptr;
  double v = 0;
  ffopen(&f, name.c_str(), READONLY, &status);
  ffmahd(f, 2, &type, &status);
  ffgcvd(f, 1, kMidRow, 1, 1, 0, &v, &any, &status);
  ffclos(f, &status);
  check_status(status, "CFITSIO's read session");
  return v;
}

void WideOpen(benchmark::State& state) {
  const std::string name = wide_table();
  bench::Pair pair(0, kIrGoal);
  for (auto _ : state) {
    double got = 0, base = 0;
    state.SetIterationTime(pair.ours([&] { got = ours_open(name); }));
    pair.base([&] { base = cfitsio_open(name); });
    check(got == kMidRow - 0.5 && base == got, "the cell read");
  }
  pair.report(state);
}

}  // namespace

int main(int argc, char** argv) {
  c_vosinit();
  const struct {
    const char* name;
    Copy kind;
  } copies[] = {{"fits_fits", Copy::FitsFits},
                {"fits_tab", Copy::FitsTab},
                {"fits_txt", Copy::FitsTxt},
                {"tab_fits", Copy::TabFits}};
  for (const auto& c : copies) {
    const Copy kind = c.kind;
    benchmark::RegisterBenchmark((std::string("Copy/") + c.name).c_str(),
                                 [kind](benchmark::State& s) { CopyBench(s, kind); })
        ->Arg(10000)
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Copy/") + c.name).c_str(),
                                 [kind](benchmark::State& s) { CopyBench(s, kind); })
        ->Arg(1000000)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("Open/wide999", WideOpen)
      ->Iterations(kWideIterations)
      ->UseManualTime()
      ->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
