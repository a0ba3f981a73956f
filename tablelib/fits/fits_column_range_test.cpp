// Column ranges of FITS numeric and logical columns, read and written many
// rows at a time (fits_range.cpp), held against the cell loop they stand
// for (range_get_cells, range_put_cells over the element routines): the
// same values and null flags, the same error at the same row with the
// rows before it done, the same file bytes, for a column of every type
// (D, E, J, I, B, K, unsigned and scaled K, K scaled by a fraction,
// scaled and unsigned J, I and B, L, and an ASCII table's), each caller
// type (double, real, int, short, bool), values at every edge, ranges
// over groups of every size, and selected rows.  What the puts write is
// read back by CFITSIO and astropy, and what the gets read is what
// CFITSIO reads.
#include <fitsio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "fits_table.h"
#include "tablelib/core/tables.h"
#include "tablelib/core/tbstorage.h"
#include "tablelib/fits/tbfits.h"
#include "tablelib/fits/testing/fits_testutil.h"
#include "vos/error.h"

using namespace fitstest;
using tbl::Column;
using tbl::Table;

namespace {

constexpr int kRows = 600;
constexpr double kIndefD = 1.6e308;
constexpr float kIndefR = 1.6e38f;

// The columns of the file the tests read and change, made by CFITSIO.
struct Col {
  const char* name;
  const char* tform;
  double tscal, tzero;
  bool has_tnull;
  long long tnull;
};
const Col kCols[] = {
    {"D", "1D", 1, 0, false, 0},
    {"E", "1E", 1, 0, false, 0},
    {"J", "1J", 1, 0, true, -2147483647},           // the library's own null
    {"J0", "1J", 1, 0, false, 0},                   // no null: its -2147483647 is refused
    {"J99", "1J", 1, 0, true, 99},                  // a null of its own
    {"I", "1I", 1, 0, true, -32767},
    {"I0", "1I", 1, 0, false, 0},
    {"B", "1B", 1, 0, true, 255},
    {"B0", "1B", 1, 0, false, 0},
    {"K", "1K", 1, 0, true, LLONG_MIN + 1},
    {"K0", "1K", 1, 0, false, 0},
    {"KU", "1K", 1, 9223372036854775808.0, true, LLONG_MAX},  // unsigned
    {"KS", "1K", 2, 10, true, LLONG_MIN},
    {"KF", "1K", 0.5, 0, false, 0},                 // by a fraction: doubles
    {"JS", "1J", 0.25, 100, true, -2147483647},     // scaled J: doubles
    {"JU", "1J", 1, 2147483648.0, false, 0},        // unsigned J
    {"IU", "1I", 1, 32768, true, 0},                // unsigned I
    {"BS", "1B", 1, -128, false, 0},                // signed B
    {"DS", "1D", 2, 1, false, 0},                   // scaled D
    {"L", "1L", 1, 0, false, 0},
    // TNULLs their stored type does not hold (read, as CFITSIO reads
    // them, by their low bits; replaced where a cell is put undefined).
    {"J40", "1J", 1, 0, true, 1LL << 40},
    {"IT", "1I", 1, 0, true, 40000},
    {"BM", "1B", 1, 0, true, -1},
};

// ---- the file ---------------------------------------------------------------------------

// A raw value for a cell of `c` (the stored value of a number; NaN for a
// null where the column has one): one of the type's edges or of the values
// that the gets treat apart, else a random one.
struct Raw {
  double d = 0;       // D, E
  long long i = 0;    // J, I, B, K, L (1 true, 0 false)
  bool null = false;
};

Raw raw_value(const Col& c, std::mt19937_64& rng, int edge_in) {
  Raw r;
  const std::string f = c.tform;
  const bool edge = static_cast<int>(rng() % 1000) < edge_in;
  const bool can_null = c.has_tnull || f == "1D" || f == "1E" || f == "1L";
  if (can_null && rng() % 40 == 0) {
    r.null = true;
    return r;
  }
  auto pick = [&](const auto& pool) { return pool[rng() % std::size(pool)]; };
  if (f == "1D" || f == "1E") {
    const double e[] = {0.0, -0.0, 1.5, -2.5, DBL_MAX, -DBL_MAX, DBL_MIN, 4.9e-324,
                        HUGE_VAL, -HUGE_VAL, NAN, kIndefD, double(kIndefR), 2147483647.5,
                        -2147483648.5, 32767.5, -32768.4, 255.5, 1e300, 9007199254740993.0,
                        FLT_MAX, -FLT_MIN, 1e-40, 0x1p63};
    r.d = edge ? pick(e) : std::ldexp(double(std::int64_t(rng() >> 11) - (1LL << 52)), int(rng() % 80) - 60);
    if (f == "1E") r.d = std::isfinite(r.d) && std::fabs(r.d) > FLT_MAX ? std::copysign(HUGE_VAL, r.d) : double(float(r.d));
  } else if (f == "1J") {
    const long long e[] = {INT_MIN, INT_MAX, -2147483647, 0, -1, 99, 32767, 32768, -32768, 1};
    r.i = edge ? pick(e) : std::int32_t(rng());
  } else if (f == "1I") {
    const long long e[] = {SHRT_MIN, SHRT_MAX, -32767, 0, 255, -1, 1};
    r.i = edge ? pick(e) : std::int16_t(rng());
  } else if (f == "1B") {
    const long long e[] = {0, 255, 254, 128, 127, 1};
    r.i = edge ? pick(e) : std::uint8_t(rng());
  } else if (f == "1K") {
    const long long e[] = {LLONG_MIN, LLONG_MAX, LLONG_MIN + 1, 0, -1, 1LL << 53, (1LL << 53) + 1,
                           -(1LL << 53) - 1, (1LL << 60) + 1, 1LL << 62, -2147483647, 99};
    // (Most a double holds; one beyond 2^53 that it does not, the gets refuse.)
    r.i = edge ? (rng() % 4 ? pick(e) : std::int64_t(rng())) : std::int64_t(rng() >> 11) - (1LL << 52);
  } else {  // L
    r.i = rng() % 2;
  }
  if (c.has_tnull && !r.null && r.i == c.tnull) r.i ^= 2;  // a null is written as one
  return r;
}

void check_status(int status, const char* what) {
  if (status == 0) return;
  char text[FLEN_ERRMSG] = {0};
  ffgmsg(text);
  FAIL() << what << ": CFITSIO status " << status << " " << text;
}

// The file: a binary table of the columns above, the stored values put
// by CFITSIO as they are (one in `edge_in` thousand an edge), and an
// ASCII table of an I, an F, an E and a D column.
void make_file(const std::string& path, unsigned seed, int edge_in) {
  std::remove(path.c_str());
  std::mt19937_64 rng(seed);
  int status = 0;
  fitsfile* f = nullptr;
  ffinit(&f, path.c_str(), &status);
  const int n = static_cast<int>(std::size(kCols));
  std::vector<char*> ttype(n), tform(n), tunit(n, const_cast<char*>(""));
  for (int k = 0; k < n; ++k) {
    ttype[k] = const_cast<char*>(kCols[k].name);
    tform[k] = const_cast<char*>(kCols[k].tform);
  }
  ffcrtb(f, BINARY_TBL, kRows, n, ttype.data(), tform.data(), tunit.data(), "", &status);
  for (int k = 0; k < n; ++k) {
    const Col& c = kCols[k];
    const std::string key = std::to_string(k + 1);
    if (c.tscal != 1 || c.tzero != 0) {
      if (c.tscal == std::floor(c.tscal)) ffpkyj(f, ("TSCAL" + key).c_str(), (long long)c.tscal, "", &status);
      else ffpkyg(f, ("TSCAL" + key).c_str(), c.tscal, 6, "", &status);
      if (c.tzero == 9223372036854775808.0) ffpkyuj(f, ("TZERO" + key).c_str(), 9223372036854775808ULL, "", &status);
      else ffpkyj(f, ("TZERO" + key).c_str(), (long long)c.tzero, "", &status);
    }
    if (c.has_tnull) ffpkyj(f, ("TNULL" + key).c_str(), c.tnull, "", &status);
  }
  ffrdef(f, &status);
  for (int k = 0; k < n; ++k) {
    const Col& c = kCols[k];
    fftscl(f, k + 1, 1.0, 0.0, &status);  // the stored values as they are
    for (int row = 1; row <= kRows; ++row) {
      const Raw r = raw_value(c, rng, edge_in);
      const std::string t = c.tform;
      if (r.null) ffpclu(f, k + 1, row, 1, 1, &status);
      else if (t == "1D") ffpcld(f, k + 1, row, 1, 1, const_cast<double*>(&r.d), &status);
      else if (t == "1E") {
        float e = static_cast<float>(r.d);  // (a float as it is: CFITSIO refuses a double beyond it)
        ffpcle(f, k + 1, row, 1, 1, &e, &status);
      }
      else if (t == "1L") {
        char b = static_cast<char>(r.i);
        ffpcll(f, k + 1, row, 1, 1, &b, &status);
      } else {
        long long v = r.i;
        ffpcljj(f, k + 1, row, 1, 1, &v, &status);
      }
    }
  }
  // The ASCII table.
  char* att[] = {const_cast<char*>("AI"), const_cast<char*>("AF"), const_cast<char*>("AE"),
                 const_cast<char*>("AD")};
  char* atf[] = {const_cast<char*>("I8"), const_cast<char*>("F12.4"), const_cast<char*>("E15.7"),
                 const_cast<char*>("D25.17")};
  char* atu[] = {const_cast<char*>(""), const_cast<char*>(""), const_cast<char*>(""), const_cast<char*>("")};
  ffcrtb(f, ASCII_TBL, kRows, 4, att, atf, atu, "", &status);
  ffpkys(f, "TNULL1", "*", "", &status);
  ffrdef(f, &status);
  for (int row = 1; row <= kRows; ++row) {
    int i = static_cast<int>(rng() % 2000000) - 1000000;
    double d = std::ldexp(double(std::int64_t(rng() >> 44)), int(rng() % 6) - 14);  // within F12.4
    if (rng() % 50 == 0) ffpclu(f, 1, row, 1, 1, &status);
    else ffpclk(f, 1, row, 1, 1, &i, &status);
    for (int col = 2; col <= 4; ++col) ffpcld(f, col, row, 1, 1, &d, &status);
  }
  ffclos(f, &status);
  check_status(status, "making the file");
}

// ---- running both ways ------------------------------------------------------------------

// What a call came to: its error (0: none) and message.
struct Outcome {
  int code = 0;
  std::string message;
  bool operator==(const Outcome&) const = default;
};

Outcome run(const std::function<void()>& f, const std::string& path = "") {
  try {
    f();
  } catch (const vos::Error& e) {
    std::string m = e.message();
    if (!path.empty())
      for (std::size_t at; (at = m.find(path)) != std::string::npos;) m.replace(at, path.size(), "FILE");
    return {e.code(), m};
  }
  return {};
}

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << (o.code == 0 ? std::string("success") : std::to_string(o.code) + " " + o.message);
}

// The range routines of the FITS back end, and the cell loop, of a type.
template <class V>
void block_get(Table* tp, Column* cp, V* v, bool* n, int a, int b) {
  if constexpr (std::is_same_v<V, double>) tbl::tbfcgd(tp, cp, v, n, a, b);
  else if constexpr (std::is_same_v<V, float>) tbl::tbfcgr(tp, cp, v, n, a, b);
  else if constexpr (std::is_same_v<V, int>) tbl::tbfcgi(tp, cp, v, n, a, b);
  else if constexpr (std::is_same_v<V, short>) tbl::tbfcgs(tp, cp, v, n, a, b);
  else tbl::tbfcgb(tp, cp, v, n, a, b);
}
template <class V>
void block_put(Table* tp, Column* cp, const V* v, int a, int b) {
  if constexpr (std::is_same_v<V, double>) tbl::tbfcpd(tp, cp, v, a, b);
  else if constexpr (std::is_same_v<V, float>) tbl::tbfcpr(tp, cp, v, a, b);
  else if constexpr (std::is_same_v<V, int>) tbl::tbfcpi(tp, cp, v, a, b);
  else if constexpr (std::is_same_v<V, short>) tbl::tbfcps(tp, cp, v, a, b);
  else tbl::tbfcpb(tp, cp, v, a, b);
}

template <class V>
const char* type_name() {
  if constexpr (std::is_same_v<V, double>) return "double";
  else if constexpr (std::is_same_v<V, float>) return "real";
  else if constexpr (std::is_same_v<V, int>) return "int";
  else if constexpr (std::is_same_v<V, short>) return "short";
  else return "bool";
}

// The same bits (a NaN of one payload is the same as itself).
template <class V>
bool same_bits(const V& a, const V& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Reads rows a..b of column cp both ways into arrays that start alike
// (and hold something no read gives), and compares all of them.
template <class V>
void compare_get(Table* tp, Column* cp, int a, int b, const std::string& where) {
  const int n = b - a + 1;
  std::unique_ptr<V[]> bv(new V[n]), cv(new V[n]);
  std::unique_ptr<bool[]> bn(new bool[n]), cn(new bool[n]);
  for (int k = 0; k < n; ++k) {
    if constexpr (std::is_same_v<V, bool>) bv[k] = cv[k] = k % 3 == 0;
    else bv[k] = cv[k] = static_cast<V>(77 + k % 5);
    bn[k] = cn[k] = k % 2 == 0;
  }
  const Outcome block = run([&] { block_get<V>(tp, cp, bv.get(), bn.get(), a, b); });
  const Outcome cells = run([&] { tbl::range_get_cells<V>(tp, cp, cv.get(), cn.get(), a, b); });
  const std::string what = where + " column " + cp->name + " " + type_name<V>() + " rows " +
                           std::to_string(a) + ".." + std::to_string(b);
  EXPECT_EQ(block, cells) << what;
  // A refused get reads the rows before the one it names; what it leaves
  // in the rest of the caller's arrays is not said.
  int end = n;
  if (const auto at = block.message.find("in row "); block.code != 0 && at != std::string::npos)
    end = std::min(n, std::atoi(block.message.c_str() + at + 7) - a);
  int wrong = 0;
  for (int k = 0; k < end && wrong < 3; ++k) {
    if (same_bits(bv[k], cv[k]) && bn[k] == cn[k]) continue;
    ++wrong;
    ADD_FAILURE() << what << ": row " << a + k << " reads " << double(bv[k]) << " null " << bn[k]
                  << ", a cell at a time " << double(cv[k]) << " null " << cn[k];
  }
}

template <class V>
void compare_gets(Table* tp, Column* cp, std::mt19937_64& rng, const std::string& where) {
  compare_get<V>(tp, cp, 1, kRows, where);
  compare_get<V>(tp, cp, 2, kRows - 1, where);
  for (int k = 0; k < 6; ++k) {
    int a = 1 + static_cast<int>(rng() % kRows), b = 1 + static_cast<int>(rng() % kRows);
    if (a > b) std::swap(a, b);
    compare_get<V>(tp, cp, a, k == 0 ? a : b, where);
  }
}

// Values of a put of type V: mostly plain, one in `edge_in` thousand an
// edge of the type or a value the put treats apart (undefined, rounded,
// refused, beyond the column, a column's null).
template <class V>
std::unique_ptr<V[]> put_values(std::mt19937_64& rng, int n, int edge_in) {
  std::unique_ptr<V[]> v(new V[n]);
  for (int k = 0; k < n; ++k) {
    V& x = v[k];
    const bool edge = static_cast<int>(rng() % 1000) < edge_in;
    auto pick = [&](const auto& pool) { return pool[rng() % std::size(pool)]; };
    if constexpr (std::is_same_v<V, bool>) {
      x = rng() % 2;
    } else if constexpr (std::is_same_v<V, double>) {
      const double e[] = {kIndefD, double(kIndefR), 0.0, -0.0, 0.5, -0.5, 1.5, 2.5, -2.5, 99, 99.4,
                          98.6, 255, 256, -1, 32767, 32767.5, -32768, -32767, 2147483647.0,
                          -2147483648.0, -2147483647.0, 2147483647.5, 0x1p53, 0x1p53 + 2, 0x1p62,
                          0x1p63, -0x1p63, 0x1p64, 1e20, DBL_MAX, HUGE_VAL, -HUGE_VAL, NAN,
                          DBL_MIN, 4.9e-324, 1.6e38, 10, 12, 11, 0x1p70};
      x = edge ? pick(e) : rng() % 2 ? double(std::int64_t(rng() % 200) - 50)
                                     : std::ldexp(double(std::int64_t(rng() >> 40)), -10);
    } else if constexpr (std::is_same_v<V, float>) {
      const float e[] = {kIndefR, 0.0f, -0.0f, 0.5f, 2.5f, -2.5f, 99, 255, 256, -1, 32767, 32768,
                         FLT_MAX, -FLT_MAX, HUGE_VALF, NAN, 1e-40f, 0x1p31f, 0x1p63f, 1e30f};
      x = edge ? pick(e) : float(std::int64_t(rng() % 200) - 50) / 4;
    } else if constexpr (std::is_same_v<V, int>) {
      const int e[] = {INT_MIN, INT_MAX, -2147483647, 0, -1, 99, 255, 256, 32767, 32768, -32768,
                       -32767, 12, 11};
      x = edge ? pick(e) : static_cast<int>(rng() % 200) - 50;
    } else {
      const short e[] = {SHRT_MIN, SHRT_MAX, -32767, 0, 255, 256, -1, 99, 11, 12};
      x = edge ? pick(e) : static_cast<short>(static_cast<int>(rng() % 200) - 50);
    }
  }
  return v;
}

// Puts values into rows a..b of column `col` of HDU `hdu` of a copy of
// the file each way, each in a change session of its own, and compares
// what each call came to and the files the sessions left.
template <class V>
void compare_put(const std::string& file, int hdu, int col, const V* v, int a, int b,
                 const std::string& where) {
  TempFile x("put_block"), y("put_cells");
  Outcome outcome[2];
  std::string bytes[2];
  for (int way = 0; way < 2; ++way) {
    const std::string& path = way == 0 ? x.path : y.path;
    std::filesystem::copy_file(file, path, std::filesystem::copy_options::overwrite_existing);
    Table* tp = tbl::tbtopn(path + "[" + std::to_string(hdu) + "]", tbl::kReadWrite, nullptr);
    Column* cp = tbl::tbcnum(tp, col);
    outcome[way] = run([&] {
      if (way == 0) block_put<V>(tp, cp, v, a, b);
      else tbl::range_put_cells<V>(tp, cp, v, a, b);
    }, path);
    tbl::tbtclo(tp);
    bytes[way] = slurp(path);
  }
  const std::string what = where + " column " + std::to_string(col) + " of HDU " + std::to_string(hdu) +
                           " " + type_name<V>() + " rows " + std::to_string(a) + ".." + std::to_string(b);
  EXPECT_EQ(outcome[0], outcome[1]) << what;
  // A refused range leaves the file as it was (the cell loop has written
  // the rows before the one refused).
  const std::string& want = outcome[0].code == 0 ? bytes[1] : slurp(file);
  EXPECT_EQ(bytes[0].size(), want.size()) << what;
  if (bytes[0] != want) {
    std::size_t k = 0;
    while (k < bytes[0].size() && k < want.size() && bytes[0][k] == want[k]) ++k;
    ADD_FAILURE() << what << ": the files differ from byte " << k
                  << (outcome[0].code == 0 ? "" : " (the file as it was)");
  }
}

template <class V>
void compare_puts(const std::string& file, int hdu, int col, std::mt19937_64& rng,
                  const std::string& where) {
  for (int edge_in : {0, 20, 300}) {
    int a = 1 + static_cast<int>(rng() % 40), b = kRows - static_cast<int>(rng() % 40);
    if (edge_in == 300) b = a + static_cast<int>(rng() % 60);
    const std::unique_ptr<V[]> v = put_values<V>(rng, b - a + 1, edge_in);
    compare_put<V>(file, hdu, col, v.get(), a, b, where + " edges " + std::to_string(edge_in));
  }
}

// The number of the column of HDU 1 named `name`.
int col_of(const char* name) {
  for (int k = 0; k < static_cast<int>(std::size(kCols)); ++k)
    if (std::string(kCols[k].name) == name) return k + 1;
  return 0;
}

// Sets the group size for a scope.
struct Groups {
  explicit Groups(int rows) { tbfits::set_group_rows(rows); }
  ~Groups() { tbfits::set_group_rows(0); }
};

}  // namespace

// Every column read as every type, over groups of 13 and 5 rows (which
// meet inside the ranges) and the library's own: the values, null flags
// and errors of the cell loop.
TEST(FitsColumnRange, GetsGiveWhatTheCellsGive) {
  TempFile file("get");
  for (unsigned seed : {1u, 2u}) {
    make_file(file.path, seed, seed == 1 ? 30 : 200);
    for (int group : {13, 5, 0}) {
      Groups g(group);
      std::mt19937_64 rng(seed * 100 + static_cast<unsigned>(group));
      for (int hdu : {1, 2}) {
        Table* tp = tbl::tbtopn(file.path + "[" + std::to_string(hdu) + "]", tbl::kReadOnly, nullptr);
        for (int col = 1; col <= tp->ncols; ++col) {
          Column* cp = tbl::tbcnum(tp, col);
          const std::string where = "seed " + std::to_string(seed) + " groups " + std::to_string(group);
          compare_gets<double>(tp, cp, rng, where);
          compare_gets<float>(tp, cp, rng, where);
          compare_gets<int>(tp, cp, rng, where);
          compare_gets<short>(tp, cp, rng, where);
          compare_gets<bool>(tp, cp, rng, where);
        }
        tbl::tbtclo(tp);
      }
    }
  }
}

// Every column written as every type, values plain and at the edges
// (among them values refused, rounded, undefined, beyond the column, and
// the column's null), over groups of 13 rows: the outcome and the file
// bytes of the cell loop.
TEST(FitsColumnRange, PutsWriteWhatTheCellsWrite) {
  TempFile file("put");
  make_file(file.path, 3, 10);
  Groups g(13);
  std::mt19937_64 rng(3);
  for (int hdu : {1, 2}) {
    const int ncols = hdu == 1 ? static_cast<int>(std::size(kCols)) : 4;
    for (int col = 1; col <= ncols; ++col) {
      compare_puts<double>(file.path, hdu, col, rng, "groups 13");
      compare_puts<float>(file.path, hdu, col, rng, "groups 13");
      compare_puts<int>(file.path, hdu, col, rng, "groups 13");
      compare_puts<short>(file.path, hdu, col, rng, "groups 13");
      compare_puts<bool>(file.path, hdu, col, rng, "groups 13");
    }
  }
}

// An error in the middle of a range: a put is refused with the cell
// loop's error, naming the row, before anything is written (the file as
// it was; through the core, the rows it would have added taken away); a
// get reads the rows before it as a
// cell at a time, whatever the group size.
TEST(FitsColumnRange, AnErrorEndsTheRangeAtItsRow) {
  TempFile file("error");
  make_file(file.path, 4, 0);
  const int mid = kRows / 2 + 3;
  for (int group : {13, 0}) {
    Groups g(group);
    const std::string where = "groups " + std::to_string(group);
    // Puts refused at row `mid`: the column's own null, beyond a byte,
    // beyond 64 bits, a K column's null.
    std::vector<double> d(kRows, 7.0);
    d[mid - 1] = 99;
    compare_put<double>(file.path, 1, col_of("J99"), d.data(), 1, kRows, where);
    d[mid - 1] = 300;
    compare_put<double>(file.path, 1, col_of("B"), d.data(), 1, kRows, where);
    d[mid - 1] = 0x1p70;
    compare_put<double>(file.path, 1, col_of("K"), d.data(), 1, kRows, where);
    d[mid - 1] = double(LLONG_MIN + 1);
    compare_put<double>(file.path, 1, col_of("K"), d.data(), 1, kRows, where);
    std::vector<short> s(kRows, 7);
    s[mid - 1] = -5;
    compare_put<short>(file.path, 1, col_of("B"), s.data(), 1, kRows, where);
    std::vector<double> undefined(kRows, 7.0);
    undefined[mid - 1] = kIndefD;  // a column without a null
    compare_put<double>(file.path, 1, col_of("J0"), undefined.data(), 1, kRows, where);
    compare_put<double>(file.path, 1, col_of("K0"), undefined.data(), 1, kRows, where);
    // Through the core, past the last row.
    for (const char* name : {"B", "J99", "K", "J40"}) {
      TempFile x("refused_append");
      std::filesystem::copy_file(file.path, x.path, std::filesystem::copy_options::overwrite_existing);
      Table* tp = tbl::tbtopn(x.path + "[1]", tbl::kReadWrite, nullptr);
      std::vector<double> v(20, 7.0);
      // Beyond a byte, the column's null, beyond 64 bits, the low bits of
      // a TNULL beyond 32.
      v[15] = std::string(name) == "B" ? 300 : std::string(name) == "J99" ? 99 : std::string(name) == "K" ? 0x1p70 : 0;
      const Outcome o = run([&] { tbl::tbcptd(tp, tbl::tbcnum(tp, col_of(name)), v.data(), kRows - 4, kRows + 15); });
      EXPECT_NE(o.message.find("row " + std::to_string(kRows + 11)), std::string::npos) << where << " " << name << ": " << o;
      EXPECT_EQ(tp->nrows, kRows) << where << " " << name;
      tbl::tbtclo(tp);
      EXPECT_TRUE(slurp(x.path) == slurp(file.path)) << where << " " << name << ": the file changed";
    }

    // Gets refused at row `mid`: an int that cannot be told from the
    // undefined one, a 64-bit integer no double holds.
    TempFile changed("error_get");
    std::filesystem::copy_file(file.path, changed.path, std::filesystem::copy_options::overwrite_existing);
    int status = 0, hdutype = 0;
    fitsfile* f = nullptr;
    ffopen(&f, changed.path.c_str(), READWRITE, &status);
    ffmahd(f, 2, &hdutype, &status);
    int indef = -2147483647;
    ffpclk(f, col_of("J0"), mid, 1, 1, &indef, &status);
    long long odd = (1LL << 60) + 1;
    fftscl(f, col_of("K0"), 1.0, 0.0, &status);
    ffpcljj(f, col_of("K0"), mid, 1, 1, &odd, &status);
    ffclos(f, &status);
    check_status(status, "changing the file");
    Table* tp = tbl::tbtopn(changed.path, tbl::kReadOnly, nullptr);
    compare_get<int>(tp, tbl::tbcnum(tp, col_of("J0")), 1, kRows, where);
    compare_get<double>(tp, tbl::tbcnum(tp, col_of("K0")), 1, kRows, where);
    std::vector<double> v(kRows, 5.0);
    std::unique_ptr<bool[]> nulls(new bool[kRows]());
    const Outcome o = run([&] { tbl::tbfcgd(tp, tbl::tbcnum(tp, col_of("K0")), v.data(), nulls.get(), 1, kRows); });
    EXPECT_NE(o.code, 0);
    EXPECT_NE(o.message.find("in row " + std::to_string(mid) + " "), std::string::npos) << o;
    tbl::tbtclo(tp);
  }
}

// Undefined values a range puts into integer columns without a null of
// their type (J0, I0, B0, K0, and J40, IT, BM, whose TNULLs their type
// does not hold) wait for a null no cell holds: the file is the cell
// loop's; read back in the same session (which ends the wait) they are
// the cell loop's reads; after the close CFITSIO reads them null and the
// other cells as put.  Cells put undefined and then given values need no
// null: the column takes no TNULL.
TEST(FitsColumnRange, UndefinedPutsWaitForANull) {
  TempFile file("waiting");
  make_file(file.path, 8, 0);
  Groups g(13);
  std::vector<double> v(kRows);
  for (int r = 0; r < kRows; ++r) v[r] = r % 7 == 3 ? kIndefD : double(r % 100 + 1);  // (0: J40's null as read)
  for (const char* name : {"J0", "I0", "B0", "K0", "J40", "IT", "BM"}) {
    const int col = col_of(name);
    compare_put<double>(file.path, 1, col, v.data(), 1, kRows, name);
    TempFile x("waiting_session");
    std::filesystem::copy_file(file.path, x.path, std::filesystem::copy_options::overwrite_existing);
    Table* tp = tbl::tbtopn(x.path + "[1]", tbl::kReadWrite, nullptr);
    Column* cp = tbl::tbcnum(tp, col);
    ASSERT_EQ(run([&] { tbl::tbfcpd(tp, cp, v.data(), 1, kRows); }), Outcome{}) << name;
    compare_get<double>(tp, cp, 1, kRows, name);
    compare_get<int>(tp, cp, 1, kRows, name);
    tbl::tbtclo(tp);
    int status = 0, hdutype = 0, anynul = 0;
    fitsfile* f = nullptr;
    ffopen(&f, x.path.c_str(), READONLY, &status);
    ffmahd(f, 2, &hdutype, &status);
    std::vector<double> got(kRows);
    std::vector<char> flags(kRows);
    ffgcfd(f, col, 1, 1, kRows, got.data(), flags.data(), &anynul, &status);
    ffclos(f, &status);
    check_status(status, "reading back");
    int wrong = 0;
    for (int r = 0; r < kRows && wrong < 3; ++r) {
      const bool null = v[r] == kIndefD;
      if (null ? flags[r] != 0 : flags[r] == 0 && got[r] == v[r]) continue;
      ++wrong;
      ADD_FAILURE() << name << " row " << r + 1 << ": CFITSIO reads " << got[r] << (flags[r] ? " (null)" : "")
                    << ", not " << (null ? std::string("null") : std::to_string(v[r]));
    }
  }
  TempFile y("waiting_ended");
  std::filesystem::copy_file(file.path, y.path, std::filesystem::copy_options::overwrite_existing);
  Table* tp = tbl::tbtopn(y.path + "[1]", tbl::kReadWrite, nullptr);
  Column* cp = tbl::tbcnum(tp, col_of("J0"));
  const std::vector<double> undefined(kRows, kIndefD), values(kRows, 5.0);
  tbl::tbfcpd(tp, cp, undefined.data(), 1, kRows);
  tbl::tbfcpd(tp, cp, values.data(), 1, kRows);
  tbl::tbtclo(tp);
  EXPECT_EQ(key_of(y.path, 1, ("TNULL" + std::to_string(col_of("J0"))).c_str()), "");
}

// Through a row selection the selected rows, which need not follow one
// another, read and take what the element routines read and take.
TEST(FitsColumnRange, SelectedRowsAreTheCellsOfTheirRows) {
  TempFile file("selected");
  make_file(file.path, 5, 10);
  const std::string rows = "[1][row:row=(3:9,15:15,200:230,590:600)]";
  const std::vector<int> selected = [] {
    std::vector<int> r;
    for (int k = 3; k <= 9; ++k) r.push_back(k);
    r.push_back(15);
    for (int k = 200; k <= 230; ++k) r.push_back(k);
    for (int k = 590; k <= 600; ++k) r.push_back(k);
    return r;
  }();
  const int n = static_cast<int>(selected.size());
  Groups g(13);
  Table* tp = tbl::tbtopn(file.path + rows, tbl::kReadOnly, nullptr);
  for (int col = 1; col <= tp->ncols; ++col) {
    Column* cp = tbl::tbcnum(tp, col);
    std::vector<double> got(n), want(n);
    std::unique_ptr<bool[]> nulls(new bool[n]());
    const Outcome o = run([&] { tbl::tbcgtd(tp, cp, got.data(), nulls.get(), 1, n); });
    Outcome cells;
    int k = 0;
    for (; k < n && cells.code == 0; ++k) {
      cells = run([&] { tbl::tbegtd(tp, cp, k + 1, want[k]); });
      if (cells.code != 0) break;
      EXPECT_TRUE(same_bits(got[k], want[k])) << cp->name << " selected row " << k + 1;
      EXPECT_EQ(nulls[k], want[k] == kIndefD) << cp->name << " selected row " << k + 1;
    }
    EXPECT_EQ(o, cells) << cp->name;
  }
  tbl::tbtclo(tp);

  // Puts through the selection: the bytes of puts cell by cell.
  std::mt19937_64 rng(5);
  for (int col : {1, 3, 6, 8, 10, 12}) {
    const std::unique_ptr<double[]> v = put_values<double>(rng, n, 0);
    TempFile x("sel_block"), y("sel_cells");
    Outcome outcome[2];
    for (int way = 0; way < 2; ++way) {
      const std::string& path = way == 0 ? x.path : y.path;
      std::filesystem::copy_file(file.path, path, std::filesystem::copy_options::overwrite_existing);
      Table* t = tbl::tbtopn(path + rows, tbl::kReadWrite, nullptr);
      Column* cp = tbl::tbcnum(t, col);
      outcome[way] = run([&] {
        if (way == 0) tbl::tbcptd(t, cp, v.get(), 1, n);
        else
          for (int k = 0; k < n; ++k) tbl::tbeptd(t, cp, k + 1, v[k]);
      }, path);
      tbl::tbtclo(t);
    }
    EXPECT_EQ(outcome[0], outcome[1]) << "column " << col;
    EXPECT_TRUE(slurp(x.path) == slurp(y.path)) << "column " << col;
  }
}

// What range puts of doubles write, at the types' edges too (-0.0, the
// largest and least, subnormals, infinities, NaN, halves, values beyond
// an integer column, undefined values), is what CFITSIO and astropy read.
TEST(FitsColumnRange, PutsAreWhatCfitsioAndAstropyRead) {
  TempFile file("readers");
  make_file(file.path, 6, 0);
  struct Case {
    const char* name;
    std::vector<double> edges;
    double least, span;  // random values least + k * span / 2^24, k < 2^24
  };
  const std::vector<Case> cases = {
      {"D", {0.0, -0.0, DBL_MAX, -DBL_MAX, 4.9e-324, HUGE_VAL, -HUGE_VAL, NAN, 1e300, 2.5}, -1e6, 2e6},
      {"E", {0.0, -0.0, FLT_MAX, -FLT_MAX, 1e-40, HUGE_VAL, NAN, 2.5}, -1e6, 2e6},
      {"J", {2147483647.0, -2147483646.0, 2.5, -2.5, 0.49999999999999994, 1e10, -1e10}, -2e9, 4e9},
      {"I", {32767.0, -32766.0, 2.5, -2.5, 40000.0}, -32000, 64000},
      {"B", {0.0, 254.0, 2.5, 0.4}, 0, 254},
      {"K", {0x1p53, -0x1p53, -0.0, 0x1p62, 2.5, -2.5}, -0x1p53, 0x1p54},
      {"KU", {0.0, 0x1p53, 18446744073709549568.0, 0x1p63}, 0, 0x1p53},
      {"KS", {10.0, 11.0, 9.0, 0x1p53, -0x1p53}, -0x1p52, 0x1p53},
  };
  std::mt19937_64 rng(6);
  std::vector<std::vector<double>> put(cases.size());
  {
    Groups g(13);
    Table* tp = tbl::tbtopn(file.path, tbl::kReadWrite, nullptr);
    for (std::size_t k = 0; k < cases.size(); ++k) {
      std::vector<double>& v = put[k];
      v.resize(kRows);
      for (int r = 0; r < kRows; ++r) {
        const std::uint64_t x = rng();
        if (x % 20 == 0) v[r] = kIndefD;
        else if (x % 7 == 0) v[r] = cases[k].edges[(x >> 8) % cases[k].edges.size()];
        else v[r] = std::round(cases[k].least + double(x >> 40) * cases[k].span / 0x1p24) + (x % 3 == 0 ? 0.25 : 0);
      }
      Column* cp = nullptr;
      tbl::tbcfnd1(tp, cases[k].name, cp);
      ASSERT_NE(cp, nullptr) << cases[k].name;
      tbl::tbcptd(tp, cp, v.data(), 1, kRows);
    }
    tbl::tbtclo(tp);
  }
  // What each should read as (nullopt: undefined), by the rules of the puts:
  // an integer column rounds halves away from zero and takes a value it
  // cannot hold as undefined, a 64-bit one refuses what it cannot store
  // (none here), a K column scaled by 2 and offset by 10 stores the
  // rounded (x - 10) / 2.
  auto want = [](const std::string& col, double x, bool& null, long double& value) {
    null = x == kIndefD;
    value = x;
    const double r = std::round(x);
    if (col == "J") null = null || !(std::fabs(r) <= 2147483647.0), value = r;
    if (col == "I") null = null || !(std::fabs(r) <= 32767.0), value = r;
    if (col == "B") value = r;
    if (col == "E") value = static_cast<float>(x);
    if (col == "K" || col == "KU") value = r;
    if (col == "KS") {
      const long double q = std::round((static_cast<long double>(x) - 10) / 2);
      value = q * 2 + 10;
    }
    if ((col == "D" || col == "E") && std::isnan(x)) null = true;  // NaN is a float column's null
  };
  const bool floats[] = {true, true, false, false, false, false, false, false};
  int status = 0, hdutype = 0, anynul = 0;
  fitsfile* f = nullptr;
  ffopen(&f, file.path.c_str(), READONLY, &status);
  ffmahd(f, 2, &hdutype, &status);
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const std::string col = cases[k].name;
    int num = 0;
    ffgcno(f, CASEINSEN, const_cast<char*>(col.c_str()), &num, &status);
    std::vector<long double> got(kRows);
    std::vector<char> flags(kRows);
    if (col == "K") {
      std::vector<long long> v(kRows);
      ffgcfjj(f, num, 1, 1, kRows, v.data(), flags.data(), &anynul, &status);
      for (int r = 0; r < kRows; ++r) got[r] = v[r];
    } else if (col == "KU") {
      std::vector<unsigned long long> v(kRows);
      ffgcfujj(f, num, 1, 1, kRows, v.data(), flags.data(), &anynul, &status);
      for (int r = 0; r < kRows; ++r) got[r] = v[r];
    } else if (floats[k]) {
      // As stored, without CFITSIO's null check (which reads a subnormal
      // or -0.0 as 0 and an infinity as null): a NaN is the null.
      std::vector<double> v(kRows);
      ffgcvd(f, num, 1, 1, kRows, 0.0, v.data(), &anynul, &status);
      for (int r = 0; r < kRows; ++r) {
        got[r] = v[r];
        flags[r] = std::isnan(v[r]);
      }
    } else {
      std::vector<double> v(kRows);
      ffgcfd(f, num, 1, 1, kRows, v.data(), flags.data(), &anynul, &status);
      for (int r = 0; r < kRows; ++r) got[r] = v[r];
    }
    check_status(status, "reading back");
    int wrong = 0;
    for (int r = 0; r < kRows && wrong < 3; ++r) {
      bool null = false;
      long double value = 0;
      want(col, put[k][r], null, value);
      const bool ok = null ? flags[r] != 0 : flags[r] == 0 && got[r] == value &&
                                               (!floats[k] || std::signbit(got[r]) == std::signbit(value));
      if (!ok) {
        ++wrong;
        ADD_FAILURE() << col << " row " << r + 1 << " put " << put[k][r] << ": CFITSIO reads "
                      << double(got[r]) << (flags[r] ? " (null)" : "") << ", not "
                      << (null ? std::string("null") : std::to_string(double(value)));
      }
    }
  }
  ffclos(f, &status);

  if (!have_astropy()) GTEST_SKIP() << kNoAstropy;
  // astropy: the D column's -0.0 and the exact integers of K and KU.
  const std::string out = astropy(
      "with fits.open(path) as h:\n"
      "    d = h[1].data\n"
      "    for r in range(len(d)):\n"
      "        print(repr(float(d['D'][r])), int(d['K'][r]), int(d['KU'][r]))\n",
      file.path);
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(out.substr(at, end - at));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kRows)) << out.substr(0, 500);
  int wrong = 0;
  for (int r = 0; r < kRows && wrong < 3; ++r) {
    const double d = put[0][r];
    const bool d_null = d == kIndefD || std::isnan(d);
    char dtext[64];
    if (std::isinf(d)) std::snprintf(dtext, sizeof dtext, "%s", d > 0 ? "inf" : "-inf");
    else std::snprintf(dtext, sizeof dtext, "%.17g", d);
    const std::string& line = lines[static_cast<std::size_t>(r)];
    const double seen = std::strtod(line.c_str(), nullptr);
    const bool d_ok = d_null ? std::isnan(seen) : (seen == d && std::signbit(seen) == std::signbit(d));
    const double k = put[5][r], ku = put[6][r];
    const std::string ints = line.substr(line.find(' ') + 1);
    char want_ints[80];
    std::snprintf(want_ints, sizeof want_ints, "%lld %llu",
                  k == kIndefD ? LLONG_MIN + 1 : static_cast<long long>(std::round(k)),
                  ku == kIndefD ? ULLONG_MAX : static_cast<unsigned long long>(ku));
    if (!d_ok || ints != want_ints) {
      ++wrong;
      ADD_FAILURE() << "row " << r + 1 << ": astropy reads \"" << line << "\" for D " << dtext
                    << ", K and KU " << want_ints;
    }
  }
}

// What range gets of doubles read is what CFITSIO reads: the floats of
// D and E columns as stored, a NaN undefined and an infinity a value, and
// the integers of J, I and B columns, their TNULL undefined (one their
// type does not hold by its low bits, as CFITSIO takes it).  A float that
// is the library's undefined value is refused, naming its row, the rows
// before it read.
TEST(FitsColumnRange, GetsAreWhatCfitsioReads) {
  TempFile file("cfitsio_reads");
  make_file(file.path, 7, 300);
  Table* tp = tbl::tbtopn(file.path, tbl::kReadOnly, nullptr);
  int status = 0, hdutype = 0, anynul = 0;
  fitsfile* f = nullptr;
  ffopen(&f, file.path.c_str(), READONLY, &status);
  ffmahd(f, 2, &hdutype, &status);
  for (const char* name : {"D", "E", "J", "I", "B", "DS", "J40", "IT", "BM"}) {
    int num = 0;
    ffgcno(f, CASEINSEN, const_cast<char*>(name), &num, &status);
    std::vector<double> raw(kRows);
    std::vector<char> flags(kRows);
    const bool floats = name[0] == 'D' || name[0] == 'E';
    if (floats) ffgcvd(f, num, 1, 1, kRows, 0.0, raw.data(), &anynul, &status);  // as stored
    else ffgcfd(f, num, 1, 1, kRows, raw.data(), flags.data(), &anynul, &status);
    check_status(status, "reading with CFITSIO");
    // The column read in runs that each end at a row holding the
    // library's undefined value (a float column's), which is refused.
    auto refused_at = [&](int r) { return floats && (raw[r] == kIndefD || raw[r] == double(kIndefR)); };
    int wrong = 0;
    for (int from = 0; from < kRows;) {
      int to = from;  // the run's last row (0-based)
      while (to < kRows - 1 && !refused_at(to)) ++to;
      const int n = to - from + 1;
      std::vector<double> got(n, 5.0);
      std::unique_ptr<bool[]> nulls(new bool[n]());
      const Outcome o = run([&] { tbl::tbfcgd(tp, tbl::tbcnum(tp, num), got.data(), nulls.get(), from + 1, to + 1); });
      const int read = refused_at(to) ? n - 1 : n;
      if (read < n) {
        EXPECT_NE(o.message.find("in row " + std::to_string(to + 1) + " can't be told from an undefined value"),
                  std::string::npos) << name << ": " << o;
      } else {
        EXPECT_EQ(o, Outcome{}) << name;
      }
      for (int k = 0; k < read && wrong < 3; ++k) {
        const int r = from + k;
        const bool null = floats ? std::isnan(raw[r]) : flags[r] != 0;
        const bool ok = null ? nulls[k] && got[k] == kIndefD : !nulls[k] && same_bits(got[k], raw[r]);
        if (!ok) {
          ++wrong;
          ADD_FAILURE() << name << " row " << r + 1 << ": CFITSIO reads " << raw[r] << (null ? " (null)" : "")
                        << ", the range " << got[k] << (nulls[k] ? " (null)" : "");
        }
      }
      from = to + 1;
    }
  }
  ffclos(f, &status);
  tbl::tbtclo(tp);
}
