// The tables of bench_fitscall: the column kinds it measures, the values
// of each kind that a caller type can hold, the FITS files CFITSIO makes of
// them, and CFITSIO's reading back of a file written.
//
// A value is kept as its physical value (a double: the stored value times
// TSCAL plus TZERO), with a flag for an undefined cell; every value drawn
// is exact in the caller's type and in the column, so that both sides of a
// pair must give or store the same values, and a file is checked against
// the values put by CFITSIO's reading of it as doubles.
#pragma once

#include <fitsio.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_check.h"

namespace fitscall {

using bench::check;
using bench::check_status;

// The storage of a column: FITS binary table TFORM letters.
enum class Store { B, I, J, K, E, D, L, A };

// A column kind: its storage, TSCAL and TZERO, whether it has a TNULL
// (the integers' TNULL is always that of kNullStored).
struct Kind {
  const char* name;
  Store store;
  int width;  // characters of an A column; else 0
  double scale, zero;
  bool tnull;
};

constexpr double kTwo15 = 32768.0, kTwo31 = 2147483648.0, kTwo63 = 0x1p63;

// Every column kind of the column ranges.  Scaled I and J ("IS", "JS")
// have TSCAL = 0.5 and TZERO = 100; "IU", "JU" and "KU" are unsigned
// (TZERO = 2^15, 2^31, 2^63); "KF" is K with the fractional TSCAL 0.25.
inline const std::vector<Kind>& kinds() {
  static const std::vector<Kind> k = {
      {"B", Store::B, 0, 1, 0, false},        {"Bnull", Store::B, 0, 1, 0, true},
      {"I", Store::I, 0, 1, 0, false},        {"Inull", Store::I, 0, 1, 0, true},
      {"J", Store::J, 0, 1, 0, false},        {"Jnull", Store::J, 0, 1, 0, true},
      {"K", Store::K, 0, 1, 0, false},        {"Knull", Store::K, 0, 1, 0, true},
      {"E", Store::E, 0, 1, 0, false},        {"D", Store::D, 0, 1, 0, false},
      {"IS", Store::I, 0, 0.5, 100, false},   {"ISnull", Store::I, 0, 0.5, 100, true},
      {"JS", Store::J, 0, 0.5, 100, false},   {"JSnull", Store::J, 0, 0.5, 100, true},
      {"IU", Store::I, 0, 1, kTwo15, false},  {"IUnull", Store::I, 0, 1, kTwo15, true},
      {"JU", Store::J, 0, 1, kTwo31, false},  {"JUnull", Store::J, 0, 1, kTwo31, true},
      {"KU", Store::K, 0, 1, kTwo63, false},  {"KUnull", Store::K, 0, 1, kTwo63, true},
      {"KF", Store::K, 0, 0.25, 0, false},    {"KFnull", Store::K, 0, 0.25, 0, true},
      {"L", Store::L, 0, 1, 0, false},        {"A8", Store::A, 8, 1, 0, false},
      {"A68", Store::A, 68, 1, 0, false},
  };
  return k;
}

inline const Kind& kind(const std::string& name) {
  for (const Kind& k : kinds())
    if (name == k.name) return k;
  std::fprintf(stderr, "bench_fitscall: no kind %s\n", name.c_str());
  std::exit(1);
}

inline bool is_float(const Kind& k) { return k.store == Store::E || k.store == Store::D; }
inline bool is_integer(const Kind& k) { return !is_float(k) && k.store != Store::L && k.store != Store::A; }

// A cell can be undefined: an integer column with its TNULL, a float
// column (NaN), a logical column (the 0 byte).
inline bool has_null(const Kind& k) { return k.tnull || is_float(k) || k.store == Store::L; }

// The stored TNULL of an integer storage; no drawn value stores it, with
// or without the keyword, so that a column without TNULL keeps it free.
inline long long null_stored(Store s) {
  switch (s) {
    case Store::B: return 255;
    case Store::I: return INT16_MIN;
    case Store::J: return INT32_MIN;
    default: return INT64_MIN;
  }
}

// The caller types: c_tb??b (int bools), d, r, i, s, t.
enum class Caller { B, D, R, I, S, T };

inline const char* caller_name(Caller c) {
  static const char* const names[] = {"b", "d", "r", "i", "s", "t"};
  return names[int(c)];
}

// The INDEF values of the numeric callers.
constexpr double kIndefD = 1.6e308;
constexpr float kIndefR = 1.6e38f;
constexpr int kIndefI = -2147483647;
constexpr short kIndefS = -32767;

// The values of n cells (of a column of `repeat` elements: n counts
// elements): physical values, undefined flags, texts for A columns.
struct Values {
  std::vector<double> p;
  std::vector<char> undef;
  std::vector<std::string> text;
  std::size_t size() const { return undef.size(); }
};

// A small fast generator of draws (splitmix64): the values of a large
// table are drawn outside the measured calls, under callgrind too.
class Draw {
 public:
  explicit Draw(std::uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
  std::uint64_t next() {
    std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // A whole number in [0, n).
  std::uint64_t below(std::uint64_t n) { return next() % n; }

 private:
  std::uint64_t s_;
};

constexpr int kNullEvery = 100;  // about one cell in this many undefined

// The physical values of an integer column that a caller type holds
// exactly: [lo, hi] on a grid of `grain` through TZERO.
struct Range {
  double lo, hi, grain;
};

inline Range integer_range(const Kind& k, Caller c) {
  double slo = 0, shi = 0;
  switch (k.store) {
    case Store::B: slo = 0, shi = 255; break;
    case Store::I: slo = INT16_MIN, shi = INT16_MAX; break;
    case Store::J: slo = INT32_MIN, shi = INT32_MAX; break;
    default: slo = -0x1p63, shi = 0x1p63; break;
  }
  double lo = k.zero + k.scale * slo, hi = k.zero + k.scale * shi;
  // What the caller holds exactly: doubles below 2^52, floats below 2^22
  // (with TSCAL 0.5 one bit more), the integer types above their INDEF
  // (the value below it reads as INDEF too: out of the caller's range).
  double clo = -0x1p52, chi = 0x1p52;
  if (c == Caller::R) clo = -0x1p22, chi = 0x1p22;
  if (c == Caller::I) clo = kIndefI + 1, chi = INT32_MAX;
  if (c == Caller::S) clo = kIndefS + 1, chi = INT16_MAX;
  lo = std::max(lo, clo), hi = std::min(hi, chi);
  const double grain = (c == Caller::I || c == Caller::S) ? std::max(1.0, k.scale) : k.scale;
  lo = k.zero + grain * std::ceil((lo - k.zero) / grain);
  return {lo, hi, grain};
}

// A value of a float column the caller holds exactly.
inline double float_value(const Kind& k, Caller c, Draw& d) {
  if (c == Caller::S) return double(std::int64_t(d.below(65534)) - 32766);
  if (c == Caller::I) {
    const double lim = k.store == Store::E ? 0x1p24 : 0x1p31 - 2;
    return double(std::int64_t(d.below(std::uint64_t(2 * lim))) - std::int64_t(lim));
  }
  const double m = double(std::int64_t(d.next() >> 40) - (1LL << 23));  // 24 bits
  if (c == Caller::R || k.store == Store::E) return std::ldexp(m, int(d.below(60)) - 30);
  const double m53 = double(std::int64_t(d.next() >> 11) - (1LL << 52));
  return std::ldexp(m53, int(d.below(200)) - 100);
}

// Letters, digits and '_' of a text cell, 1..width of them.
inline std::string text_value(int width, Draw& d) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789_";
  std::string s(1 + d.below(std::uint64_t(width)), ' ');
  for (char& ch : s) ch = kChars[d.below(sizeof kChars - 1)];
  return s;
}

// n values of kind k for caller c drawn from `seed`, about 1% undefined
// where `nulls`.
inline Values values(const Kind& k, Caller c, std::size_t n, unsigned seed, bool nulls) {
  Values v;
  v.p.assign(n, 0);
  v.undef.assign(n, 0);
  Draw d(seed);
  const bool may_null = nulls;
  if (k.store == Store::A) v.text.resize(n);
  const Range r = is_integer(k) ? integer_range(k, c) : Range{0, 0, 1};
  const double tnull = k.zero + k.scale * double(null_stored(k.store));
  const double steps = std::floor((r.hi - r.lo) / r.grain) + 1;
  for (std::size_t i = 0; i < n; ++i) {
    if (may_null && d.below(kNullEvery) == 0) {
      v.undef[i] = 1;
      continue;
    }
    if (k.store == Store::A) v.text[i] = text_value(k.width, d);
    else if (k.store == Store::L) v.p[i] = double(d.below(2));
    else if (is_float(k)) v.p[i] = float_value(k, c, d);
    else {
      // Neither the TNULL nor, of an unscaled I or J column, the
      // library's undefined value of its type, which a put makes undefined.
      const bool plain = k.scale == 1 && k.zero == 0;
      const double own = plain && k.store == Store::I ? kIndefS : plain && k.store == Store::J ? kIndefI : 0.5;
      double x = 0;
      do x = r.lo + r.grain * double(d.below(std::uint64_t(steps)));
      while (x == tnull || x == own);
      v.p[i] = x;
    }
  }
  return v;
}

// The TFORM of a column of kind k, `repeat` elements a cell.
inline std::string tform(const Kind& k, int repeat) {
  static const char letters[] = "BIJKEDLA";
  if (k.store == Store::A) return std::to_string(k.width) + "A";
  return std::to_string(repeat) + letters[int(k.store)];
}

// Writes `v` into column `col` from row 1 (`repeat` elements a row).
inline void write_values(fitsfile* f, int col, const Kind& k, const Values& v, int* status) {
  const LONGLONG n = LONGLONG(v.size());
  if (k.store == Store::A) {
    std::vector<char*> ptr(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) ptr[i] = const_cast<char*>(v.text[i].c_str());
    ffpcls(f, col, 1, 1, n, ptr.data(), status);
  } else if (k.store == Store::L) {
    std::vector<char> b(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) b[i] = v.undef[i] ? 2 : char(v.p[i]);
    ffpcnl(f, col, 1, 1, n, b.data(), 2, status);
  } else {
    std::vector<double> x(v.p);
    for (std::size_t i = 0; i < v.size(); ++i)
      if (v.undef[i]) x[i] = kIndefD;
    ffpcnd(f, col, 1, 1, n, x.data(), kIndefD, status);
  }
}

// The keywords of column `col` of kind k: TSCAL, TZERO, TNULL.
inline void write_keywords(fitsfile* f, int col, const Kind& k, int* status) {
  const std::string n = std::to_string(col);
  if (k.scale != 1) ffpkyg(f, ("TSCAL" + n).c_str(), k.scale, 4, "", status);
  if (k.zero == kTwo63) ffpkyuj(f, ("TZERO" + n).c_str(), 1ULL << 63, "", status);
  else if (k.zero != 0) ffpkyj(f, ("TZERO" + n).c_str(), LONGLONG(k.zero), "", status);
  if (k.tnull) ffpkyj(f, ("TNULL" + n).c_str(), null_stored(k.store), "", status);
}

constexpr int kSpareKeys = 36;  // free header records: room for a TNULL put later

// A new FITS file at `path` of one binary table whose column c + 1 is of
// kind cols[c] with `repeat` elements a cell, holding data[c] (of
// rows * repeat elements); CFITSIO writes it.
inline void make_table(const std::string& path, const std::vector<const Kind*>& cols, int repeat,
                       long rows, const std::vector<Values>& data) {
  std::remove(path.c_str());
  int status = 0;
  fitsfile* f = nullptr;
  ffinit(&f, path.c_str(), &status);
  std::vector<std::string> names, forms;
  for (std::size_t c = 0; c < cols.size(); ++c) {
    names.push_back("zor_" + std::string(cols[c]->name) + "_" + std::to_string(c + 1));
    forms.push_back(tform(*cols[c], repeat));
  }
  std::vector<char*> ttype, tf;
  for (std::size_t c = 0; c < cols.size(); ++c) {
    ttype.push_back(names[c].data());
    tf.push_back(forms[c].data());
  }
  ffcrtb(f, BINARY_TBL, 0, int(cols.size()), ttype.data(), tf.data(), nullptr, "", &status);
  for (std::size_t c = 0; c < cols.size(); ++c) write_keywords(f, int(c) + 1, *cols[c], &status);
  ffhdef(f, kSpareKeys, &status);
  ffrdef(f, &status);
  ffirow(f, 0, rows, &status);
  for (std::size_t c = 0; c < cols.size(); ++c) write_values(f, int(c) + 1, *cols[c], data[c], &status);
  ffclos(f, &status);
  check_status(status, "making a table");
}

// True when column `col` of the table at `path`, from row `first` on,
// holds `v` as CFITSIO reads it (physical values, undefined cells as
// undefined, texts as texts).
inline bool holds(const std::string& path, int col, const Kind& k, long first, const Values& v) {
  int status = 0, type = 0, any = 0;
  fitsfile* f = nullptr;
  ffopen(&f, path.c_str(), READONLY, &status);
  ffmahd(f, 2, &type, &status);
  const LONGLONG n = LONGLONG(v.size());
  bool ok = true;
  if (k.store == Store::A) {
    std::vector<char> arena(v.size() * std::size_t(k.width + 1));
    std::vector<char*> ptr(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) ptr[i] = arena.data() + i * std::size_t(k.width + 1);
    char nul[] = "";
    ffgcvs(f, col, first, 1, n, nul, ptr.data(), &any, &status);
    for (std::size_t i = 0; ok && i < v.size(); ++i) ok = v.text[i] == ptr[i];
  } else {
    std::vector<double> x(v.size());
    if (k.store == Store::L) {  // CFITSIO reads a logical column only as logical
      std::vector<char> b(v.size());
      ffgcvl(f, col, first, 1, n, 2, b.data(), &any, &status);
      for (std::size_t i = 0; i < v.size(); ++i) x[i] = b[i] == 2 ? kIndefD : b[i];
    } else {
      ffgcvd(f, col, first, 1, n, kIndefD, x.data(), &any, &status);
    }
    for (std::size_t i = 0; ok && i < v.size(); ++i) ok = x[i] == (v.undef[i] ? kIndefD : v.p[i]);
  }
  ffclos(f, &status);
  check_status(status, "reading back");
  return ok;
}

// The rows of the table at `path`.
inline long long rows_of(const std::string& path) {
  int status = 0, type = 0;
  fitsfile* f = nullptr;
  LONGLONG n = 0;
  ffopen(&f, path.c_str(), READONLY, &status);
  ffmahd(f, 2, &type, &status);
  ffgnrwll(f, &n, &status);
  ffclos(f, &status);
  check_status(status, "rows");
  return n;
}

}  // namespace fitscall
