// Typed gets and puts of the elements of one FITS table cell.  CFITSIO
// applies scaling and converts between the stored type and the type asked
// for; undefined values are CFITSIO nulls.
#include <algorithm>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <climits>
#include <limits>
#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

#include "fits_cards.h"
#include "fits_cells.h"
#include "fits_table.h"
#include "fits_tform.h"
#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "tablelib/fits/tbfits.h"
#include "vos/format.h"
#include "vos/indef.h"
#include "vos/scan.h"
#include "vos/strings.h"

using namespace tbfio;
using namespace tbfits;
using tbl::Column;
using tbl::Table;

namespace {

bool is_string(const Column* cp) { return cp->dtype < 0; }
bool is_bool(const Column* cp) { return cp->dtype == tbl::kTyBool; }

// Elements a get reads: min(n, array length - first + 1), 0 when none.
int get_count(const Column* cp, int first, int n) {
  if (first < 1 || n < 1) return 0;
  return std::max(0, std::min(n, cp->nelem - first + 1));
}

// True when a get of element `first` on meets a cell without elements (a
// zero-width column): its first element reads as undefined, none counted.
bool no_elements(const Column* cp, int first, int n) {
  return cp->nelem == 0 && first == 1 && n >= 1;
}

// A put must lie within the cell; CFITSIO would otherwise continue the
// surplus elements into the following rows.
void check_bounds(const Table* tp, const Column* cp, int first, int n, char letter) {
  if (first < 1 || n < 0 || static_cast<long long>(first) + n - 1 > cp->nelem)
    tbl::tbcerr(tp, cp, tbl::kErrGeneral,
                std::string("tbapt") + letter + ":  attempt to put too many elements");
}

// The checks of a put (see check_bounds).  Undefined values put into a
// cell without elements (as a copy of such a cell does) leave nothing to
// write: returns false for those.
template <class T>
bool check_put(const Table* tp, const Column* cp, int first, int n, char letter, const T* buf,
               T undef) {
  check_cells(cp);
  if (cp->nelem == 0 && first == 1 && std::all_of(buf, buf + std::max(n, 0), [&](const T& v) {
        if constexpr (std::is_floating_point_v<T>) return vos::is_indef(v);
        else return v == undef;
      }))
    return false;
  check_bounds(tp, cp, first, n, letter);
  return true;
}

// One element of a wide column as written: its integer (`exact`, of a
// binary K column stored * TSCAL + TZERO) where it has one (`known`; an
// ASCII field beyond 64 bits has none), its text (ASCII tables), and
// whether it is null.
struct WideValue {
  __int128 exact = 0;
  bool null = false;
  bool known = true;
  std::string text;
};

// The digits of an integer.
std::string integer_text(__int128 v) {
  if (v >= LLONG_MIN && v <= LLONG_MAX) return std::to_string(static_cast<long long>(v));
  const bool negative = v < 0;
  std::string digits;
  for (; v != 0; v /= 10) digits.insert(digits.begin(), static_cast<char>('0' + std::abs(static_cast<int>(v % 10))));
  return negative ? "-" + digits : digits;
}

// The elements of a wide column's cell.  A binary K column gives its
// integers as stored, scaled here in 128 bits (CFITSIO would scale them in
// a double); an ASCII field is read as the text it is (CFITSIO would read
// it through a double, losing the digits a double does not hold).
void read_wide(Table* tp, const Column* cp, int row, int first, int count,
               std::vector<WideValue>& out) {
  fitsfile* f = fptr(tp);
  out.assign(static_cast<std::size_t>(std::max(count, 0)), WideValue{});
  int status = 0;
  if (tp->subtype == tbl::kFitsAscii) {
    for (WideValue& w : out) {
      fsgacf(f, cp->number, row, w.text, w.null, status);
      if (status != 0 || w.null) continue;
      // A blank field reads as 0, as CFITSIO reads a blank field of every
      // other ASCII numeric column (and so every getter of ours does).
      if (w.text.empty()) continue;
      errno = 0;
      char* end = nullptr;
      w.exact = std::strtoll(w.text.c_str(), &end, 10);
      w.known = errno == 0 && end != w.text.c_str() && *end == '\0';
    }
  } else {
    std::vector<long long> v(out.size(), 0);
    std::vector<char> nul(out.size(), 0);
    fsgcrjj(f, cp->number, row, first, count, v.data(), nul.data(), status);
    const auto scale = static_cast<__int128>(cp->scale), zero = static_cast<__int128>(cp->zero);
    for (std::size_t j = 0; j < out.size(); ++j) {
      out[j].exact = wide_exact(v[j], scale, zero);
      out[j].null = nul[j] != 0;
    }
  }
  tbferr(tp, cp, status);
}

bool wide_integers(const Column* cp) {
  const FitsColumn* note = column_note(cp);
  return note != nullptr && note->wide;
}

// A typed get of a wide column, from its integers: a double get gives
// each only where a double holds it exactly and refuses any other, naming
// the column and the row, rather than read it as another number (a copy
// would keep that number); a real get gives the nearest real, an int or
// short get the integer where the type holds it (else its undefined
// value), a bool get whether it is defined and not 0.
template <class T>
int wide_get(Table* tp, Column* cp, int row, T* buf, int first, int n, T undef) {
  check_cells(cp);
  const int count = get_count(cp, first, n);
  if (no_elements(cp, first, n)) buf[0] = undef;
  if (count == 0) return 0;
  std::vector<WideValue> w;
  read_wide(tp, cp, row, first, count, w);
  for (int j = 0; j < count; ++j) {
    const WideValue& v = w[static_cast<std::size_t>(j)];
    auto refuse = [&](const std::string& digits) {
      fail(tbl::kErrGeneral, "the integer " + digits + " in row " + std::to_string(row) +
                                 " has no double (" + column_place(tp, cp) + ")");
    };
    if (v.known) {
      if (!wide_value(v.exact, v.null, undef, buf[j])) refuse(integer_text(v.exact));
      continue;
    }
    // A field of an ASCII table beyond 64 bits: no double, int or short
    // holds it; a real get reads its text as a double does.
    const double d = std::strtod(v.text.c_str(), nullptr);
    if constexpr (std::is_same_v<T, double>) {
      if (!v.null) refuse(v.text);
      buf[j] = undef;
    } else if constexpr (std::is_same_v<T, bool>) {
      buf[j] = !v.null && d != 0;
    } else if constexpr (std::is_floating_point_v<T>) {
      buf[j] = v.null ? undef : static_cast<T>(d);
    } else {
      buf[j] = undef;
    }
  }
  return count;
}

// The text gets of a wide column: every integer digit for digit in the
// print format (one beyond 64 bits as its digits, or as written).
void wide_texts(Table* tp, const Column* cp, int row, int first, int count, std::string* buf,
                std::size_t maxch, bool* nulls) {
  std::vector<WideValue> w;
  read_wide(tp, cp, row, first, count, w);
  for (int j = 0; j < count; ++j) {
    const WideValue& v = w[static_cast<std::size_t>(j)];
    std::string s;
    const bool fits = v.known && v.exact >= LLONG_MIN && v.exact <= LLONG_MAX;
    if (v.null) s = vos::sprintf(cp->format, tbl::kIndefD);
    else if (fits) s = vos::sprintf(cp->format, static_cast<long long>(v.exact));
    else s = vos::sprintf("%*s", tbftform::print_width(cp->format), v.known ? integer_text(v.exact) : v.text);
    if (s.size() > maxch) s.resize(maxch);
    buf[j] = s;
    if (nulls) nulls[j] = v.null;
  }
}

void bad_type(const Table* tp, const Column* cp) {
  tbl::tbcerr(tp, cp, tbl::kErrGeneral, "bad data type in table");
}

// Reads one element of a string column as text.
std::string read_text(fitsfile* f, const Column* cp, int row, int elem, int& status) {
  std::vector<std::string> out;
  fsgcvs(f, cp->number, row, elem, 1, vos::kMaxLine, "", out, status);
  return out.empty() ? std::string() : out[0];
}

// Refuses, naming the column and the row, an integer that CFITSIO reads
// as a value where it is the library's undefined value of the type read
// (-32767, -2147483647): the cell's TNULL is another, or it has none, and
// the value would read (and be copied) as undefined.  Each such element
// is read again with another null value, which a null cell gives back.
template <class T, class Numeric>
void check_undefined_values(Table* tp, const Column* cp, int row, int first, int count,
                            const T* buf, T undef, Numeric numeric) {
  if (cp->dtype != tbl::kTyShort && cp->dtype != tbl::kTyInt) return;
  for (int j = 0; j < count; ++j) {
    if (buf[j] != undef) continue;
    const T other = 1;
    T v = other;
    int status = 0;
    numeric(fptr(tp), cp->number, row, first + j, 1, other, &v, status);
    tbferr(tp, cp, status);
    if (v == undef)
      fail(tbl::kErrGeneral, "the value " + std::to_string(v) + " in row " + std::to_string(row) +
                                 " can't be told from an undefined value (" +
                                 column_place(tp, cp) + ")");
  }
}

}  // namespace

// True when the cells of the column are IEEE floats or doubles of a binary
// table (E, D, scaled or not).  CFITSIO's null check reads a subnormal
// one as 0, a read without it gives it as stored.  A K column scaled by
// no whole number reads as doubles too, but stores integers: its TNULL
// is found by the null check.
bool tbfits::binary_floats(Table* tp, const Column* cp) {
  const FitsColumn* note = column_note(cp);
  if (tp->subtype != tbl::kFitsBinary || (note != nullptr && note->wide) ||
      (cp->stored_type != tbl::kTyReal && cp->stored_type != tbl::kTyDouble))
    return false;
  // Unscaled, cells read as reals are E or D: only a scaled column's
  // stored type is asked of the file.
  if (cp->scale == 1.0 && cp->zero == 0.0) return true;
  int type = 0, status = 0;
  long repeat = 0, width = 0;
  fsgtcl(fptr(tp), cp->number, type, repeat, width, status);
  return status != 0 || type != TLONGLONG;
}

namespace {

// Generic get for the numeric member types.
template <class T, class Scan, class Numeric>
int get_numeric(Table* tp, Column* cp, int row, T* buf, int first, int n, T undef, Scan scan,
                Numeric numeric) {
  check_cells(cp);
  fitsfile* f = fptr(tp);
  int count = get_count(cp, first, n);
  if (no_elements(cp, first, n)) buf[0] = undef;
  if (count == 0) return 0;
  int status = 0;
  if (is_string(cp)) {
    for (int j = 0; j < count; ++j) {
      std::string text = read_text(f, cp, row, first + j, status);
      T v = undef;
      vos::sscan(text);
      scan(v);
      buf[j] = vos::nscan() < 1 ? undef : v;
    }
  } else if (is_bool(cp)) {
    for (int j = 0; j < count; ++j) {
      int v = 0, nul = 0;
      fsgcfl(f, cp->number, row, first + j, 1, &v, &nul, status);
      buf[j] = logical_value(v, nul != 0, undef);
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    if (binary_floats(tp, cp)) {
      // Read without the null check, which takes subnormals for 0; its nulls
      // (a NaN or an infinity, as CFITSIO flags them) are undefined.
      numeric(f, cp->number, row, first, count, T(0), buf, status);
      for (int j = 0; j < count; ++j) buf[j] = float_value(buf[j], undef);
    } else {
      numeric(f, cp->number, row, first, count, undef, buf, status);
    }
  } else {
    numeric(f, cp->number, row, first, count, undef, buf, status);
    check_undefined_values(tp, cp, row, first, count, buf, undef, numeric);
  }
  tbferr(tp, cp, status);
  return count;
}

// Integer get from a floating-point column: the nearest integer, halves away
// from zero; undefined values and values outside the type's range give the
// type's undefined value (CFITSIO would truncate, or fail on overflow).
template <class T>
int get_rounded(Table* tp, Column* cp, int row, T* buf, int first, int n, T undef, double max) {
  check_cells(cp);
  int count = get_count(cp, first, n);
  if (no_elements(cp, first, n)) buf[0] = undef;
  if (count == 0) return 0;
  std::vector<double> d(static_cast<std::size_t>(count), tbl::kIndefD);
  int status = 0;
  fsgcvd(fptr(tp), cp->number, row, first, count, tbl::kIndefD, d.data(), status);
  tbferr(tp, cp, status);
  for (int j = 0; j < count; ++j) buf[j] = rounded_value(d[j], undef, max);
  return count;
}

// Refuses, before anything is written, a value put into an integer
// column that is the column's own TNULL (of a column from elsewhere,
// whose TNULL is not the library's undefined value): the cell would read
// undefined.
template <class T, class Undefined>
void refuse_nulls(const Table* tp, const Column* cp, int row, const T* buf, int n,
                  Undefined is_undef) {
  const FitsColumn* note = column_note(cp);
  const long long own = cp->dtype == tbl::kTyInt ? tbl::kIndefI : tbl::kIndefS;
  if (note == nullptr || !note->has_tnull || note->tnull == own || cp->scale != 1.0 ||
      cp->zero != 0.0)
    return;
  const double tnull = static_cast<double>(note->tnull);
  for (int j = near_value(buf, 0, n, tnull); j < n; j = near_value(buf, j + 1, n, tnull))
    if (!is_undef(buf[j]) && std::round(static_cast<double>(buf[j])) == tnull)
      fail(tbl::kErrGeneral, "the value " + std::to_string(note->tnull) + " for row " +
                                 std::to_string(row) + " is the column's TNULL, which reads as "
                                 "undefined (" + column_place(tp, cp) + ")");
}

// A put into a binary K column (wide): each value as the integer it is
// (one of a real type rounded, halves away from zero), stored as (value -
// TZERO) / TSCAL worked out exactly (rounded so too where TSCAL does not
// divide it), as CFITSIO, which scales through doubles, would not.  A value
// whose stored integer passes 64 bits, or is the column's TNULL, is refused
// before anything is written, naming the column and the row; `value(j,
// v)` gives element j's value in `v`, false for an undefined one.
// wide_stored makes the checks and gives the integers stored (undefined[j]
// for an undefined value), wide_put writes them.
[[noreturn, gnu::cold, gnu::noinline]] void refuse_wide(const Table* tp, const Column* cp, int row,
                                                       __int128 v, const char* why) {
  fail(tbl::kErrGeneral, "the value " + integer_text(v) + " for row " + std::to_string(row) + " " +
                             why + " (" + column_place(tp, cp) + ")");
}

template <class Value>
void wide_stored(Table* tp, Column* cp, int row, int n, Value value, long long* stored,
                 bool* undefined) {
  const FitsColumn* note = column_note(cp);
  const bool has_tnull = note->has_tnull;
  const long long tnull = note->tnull;
  const auto scale = static_cast<__int128>(cp->scale), zero = static_cast<__int128>(cp->zero);
  // Scaled and offset by 64-bit integers (TSCAL not -1): worked out in 64
  // bits where the value and its difference from TZERO are 64-bit.
  const bool small = scale >= LLONG_MIN && scale <= LLONG_MAX && scale != -1 && zero >= LLONG_MIN &&
                     zero <= LLONG_MAX;
  const long long scale64 = small ? static_cast<long long>(scale) : 1;
  const long long zero64 = small ? static_cast<long long>(zero) : 0;
  const bool flip = scale == 1 && zero == static_cast<__int128>(1) << 63;  // unsigned 64-bit integers
  const long long scale_size = scale64 < 0 ? -scale64 : scale64;
  for (int j = 0; j < n; ++j) {
    // The value: 0 undefined, 1 in v64, 2 in v.
    long long v64 = 0;
    __int128 v = 0;
    int got = 0;
    if constexpr (std::is_invocable_r_v<int, Value, int, long long&, __int128&>) got = value(j, v64, v);
    else got = value(j, v) ? 2 : 0;
    undefined[j] = got == 0;
    stored[j] = 0;
    if (got == 0) continue;
    if (got == 1) v = v64;
    const bool in64 = got == 1 || (v >= LLONG_MIN && v <= LLONG_MAX);
    long long num64 = 0;
    if (small && in64 && !__builtin_sub_overflow(static_cast<long long>(v), zero64, &num64)) {
      long long q64 = num64;
      if (scale64 != 1) {
        q64 = num64 / scale64;
        const long long r = num64 % scale64;  // |r| < |scale| < 2^53
        if (r != 0 && 2 * (r < 0 ? -r : r) >= scale_size) q64 += (num64 < 0) == (scale64 < 0) ? 1 : -1;
      }
      if (has_tnull && q64 == tnull) refuse_wide(tp, cp, row, v, "is the column's TNULL, which reads as undefined");
      stored[j] = q64;
      continue;
    }
    if (flip && in64 && v >= 0) {  // v - 2^63
      const long long q64 = static_cast<long long>(static_cast<unsigned long long>(v) ^ (1ULL << 63));
      if (has_tnull && q64 == tnull) refuse_wide(tp, cp, row, v, "is the column's TNULL, which reads as undefined");
      stored[j] = q64;
      continue;
    }
    const __int128 num = v - zero;
    __int128 q = num;
    if (scale != 1) {
      const __int128 r = num % scale;
      q = num / scale;
      if (2 * (r < 0 ? -r : r) >= (scale < 0 ? -scale : scale)) q += (num < 0) == (scale < 0) ? 1 : -1;
    }
    if (q < LLONG_MIN || q > LLONG_MAX) refuse_wide(tp, cp, row, v, "is beyond the 64-bit integers the column stores");
    if (has_tnull && q == tnull) refuse_wide(tp, cp, row, v, "is the column's TNULL, which reads as undefined");
    stored[j] = static_cast<long long>(q);
  }
}

template <class Value>
void wide_put(Table* tp, Column* cp, int row, int first, int n, Value value) {
  const std::size_t count = static_cast<std::size_t>(std::max(n, 0));
  std::vector<long long> stored(count, 0);
  const std::unique_ptr<bool[]> undefined(new bool[std::max<std::size_t>(count, 1)]());
  wide_stored(tp, cp, row, n, value, stored.data(), undefined.get());
  fitsfile* f = fptr(tp);
  int status = 0;
  for (int j = 0; j < n && status == 0; ++j) {
    if (undefined[static_cast<std::size_t>(j)]) fspclu(f, cp->number, row, first + j, 1, status);
    else fspcrjj(f, cp->number, row, first + j, 1, &stored[static_cast<std::size_t>(j)], status);
  }
  tbferr(tp, cp, status);
}

// The most digits of an integer text a wide put takes as digits (any
// such integer is within 2^118; a longer one is read as a double).
constexpr std::size_t kWideDigits = 35;

// The integer nearest a number (halves away from zero) as wide_put takes
// it: false for an undefined number, refused (naming the column and the
// row) for one no integer of 118 bits is.
[[noreturn, gnu::cold, gnu::noinline]] void refuse_wide_number(const Table* tp, const Column* cp, int row,
                                                              double d) {
  fail(tbl::kErrGeneral, "the value " + vos::sprintf("%.17g", d) + " for row " + std::to_string(row) +
                             " is beyond the 64-bit integers the column stores (" +
                             column_place(tp, cp) + ")");
}

bool wide_integer(const Table* tp, const Column* cp, int row, double d, __int128& v) {
  if (vos::is_indef(d)) return false;
  const double r = round_half_away(d);
  if (!(std::fabs(r) < 332306998946228968225951765070086144.0))  // 2^118
    refuse_wide_number(tp, cp, row, d);
  v = std::fabs(r) < 0x1p63 ? static_cast<long long>(r) : static_cast<__int128>(r);
  return true;
}

bool wide_binary(const Table* tp, const Column* cp) {
  return tp->subtype == tbl::kFitsBinary && wide_integers(cp);
}

// The integer a put of `x` gives a wide column: 0 for an undefined x, 1
// for one in v64 (a whole number an int64 holds, most often), 2 for one
// in v.
template <class T>
int wide_value_put(const Table* tp, const Column* cp, int row, T x, T undef, long long& v64, __int128& v) {
  if (x == undef) return 0;
  if constexpr (std::is_floating_point_v<T>) {
    if (std::fabs(x) < 0x1p63) {
      const auto t = static_cast<long long>(x);
      if (static_cast<double>(t) == x) {
        v64 = t;
        return 1;
      }
    }
    return wide_integer(tp, cp, row, x, v) ? 2 : 0;
  }
  v64 = x;
  return 1;
}

bool integer_column(const Column* cp) { return cp->dtype == tbl::kTyInt || cp->dtype == tbl::kTyShort; }

// True when a put into a numeric column (not wide) writes `v` undefined:
// the undefined value of its type, or, for an integer column, a value of
// another type that the column cannot hold (past the largest value either
// way).  A value of the column's own type is kept whatever it is but the
// undefined value (-32768 of a 16-bit column, as a binary table keeps it).
template <class T>
bool put_undefined(const Column* cp, T v, T undef) {
  if (v == undef) return true;
  const bool own_type = (cp->dtype == tbl::kTyInt && std::is_same_v<T, int>) ||
                        (cp->dtype == tbl::kTyShort && std::is_same_v<T, short>);
  const double max = cp->dtype == tbl::kTyInt ? 2147483647.0 : 32767.0;
  return integer_column(cp) && !own_type && !(std::fabs(std::round(static_cast<double>(v))) <= max);
}

// The checks a put into a numeric column (not wide) makes of its values
// buf[0..n) before it writes any, naming `row` where one is refused.
template <class T>
void check_values(const Table* tp, const Column* cp, int row, const T* buf, int n, T undef) {
  if (integer_column(cp))
    refuse_nulls(tp, cp, row, buf, n, [&](T v) { return put_undefined(cp, v, undef); });
}

// Generic put for the numeric member types.
template <class T, class Numeric>
void put_numeric(Table* tp, Column* cp, int row, const T* buf, int first, int n, T undef,
                 const char* textfmt, char letter, Numeric numeric) {
  if (!check_put(tp, cp, first, n, letter, buf, undef)) return;
  fitsfile* f = fptr(tp);
  int status = 0;
  if (is_string(cp)) {
    for (int j = 0; j < n; ++j) {
      if (buf[j] == undef) {
        fspclu(f, cp->number, row, first + j, 1, status);
      } else {
        std::string s = vos::sprintf(textfmt, buf[j]);
        fspcls(f, cp->number, row, first + j, 1, 255, &s, status);
      }
    }
  } else if (is_bool(cp)) {
    for (int j = 0; j < n; ++j) {
      int v = buf[j] != 0 ? 1 : 0;
      if (buf[j] == undef) fspclu(f, cp->number, row, first + j, 1, status);
      else fspcll(f, cp->number, row, first + j, 1, &v, status);
    }
  } else if (wide_binary(tp, cp)) {
    wide_put(tp, cp, row, first, n, [&](int j, long long& v64, __int128& v) {
      return wide_value_put(tp, cp, row, buf[j], undef, v64, v);
    });
  } else {
    // The checks of the values (check_values, which the column ranges
    // make too), then the values as put_undefined tells them.
    const bool integer = integer_column(cp);
    auto is_undef = [&](T v) { return put_undefined(cp, v, undef); };
    check_values(tp, cp, row, buf, n, undef);
    if (integer && std::is_floating_point_v<T>) {
      // CFITSIO would truncate: write the nearest integer, halves away from 0.
      for (int j = 0; j < n; ++j) {
        double r = std::round(static_cast<double>(buf[j]));
        if (is_undef(buf[j])) fspclu(f, cp->number, row, first + j, 1, status);
        else fspcld(f, cp->number, row, first + j, 1, &r, status);
      }
    } else if (std::none_of(buf, buf + n, is_undef)) {
      numeric(f, cp->number, row, first, n, buf, status);
    } else {
      for (int j = 0; j < n; ++j) {
        if (is_undef(buf[j])) fspclu(f, cp->number, row, first + j, 1, status);
        else numeric(f, cp->number, row, first + j, 1, buf + j, status);
      }
    }
  }
  tbferr(tp, cp, status);
}

}  // namespace

namespace tbfits {

int string_width(const Column* cp, int maxch) { return std::max(maxch, -cp->dtype); }

std::string_view string_text(std::string_view raw, std::size_t maxch, bool& undefined) {
  // Trailing blanks of FITS strings carry nothing (an empty cell reads as
  // one blank from CFITSIO); a blank inside the string is part of it, and
  // stays where the cut leaves it last.
  const std::size_t n = raw.find_last_not_of(' ') + 1;  // npos + 1 == 0: all blanks
  undefined = n == 0 || raw.substr(0, n) == "INDEF";
  return raw.substr(0, std::min(n, maxch));
}

}  // namespace tbfits

namespace tbl {

// Typed gets: elements first .. first + n - 1 of the cell (row, column),
// converted to the buffer's type; undefined elements come back as the type's
// undefined value.  Return the number of elements read.
int tbfagd(Table* tp, Column* cp, int row, double* buf, int first, int n) {
  if (wide_integers(cp)) return wide_get(tp, cp, row, buf, first, n, kIndefD);
  return get_numeric<double>(tp, cp, row, buf, first, n, kIndefD, [](double& v) { vos::gargd(v); },
                             fsgcvd);
}

int tbfagr(Table* tp, Column* cp, int row, float* buf, int first, int n) {
  if (wide_integers(cp)) return wide_get(tp, cp, row, buf, first, n, kIndefR);
  return get_numeric<float>(tp, cp, row, buf, first, n, kIndefR,
                            [](float& v) { vos::gargr(v); }, fsgcve);
}

int tbfagi(Table* tp, Column* cp, int row, int* buf, int first, int n) {
  if (wide_integers(cp)) return wide_get(tp, cp, row, buf, first, n, kIndefI);
  if (cp->dtype == kTyReal || cp->dtype == kTyDouble)
    return get_rounded<int>(tp, cp, row, buf, first, n, kIndefI, 2147483647.0);
  return get_numeric<int>(tp, cp, row, buf, first, n, kIndefI, [](int& v) { vos::gargi(v); },
                          fsgcvj);
}

int tbfags(Table* tp, Column* cp, int row, short* buf, int first, int n) {
  if (wide_integers(cp)) return wide_get(tp, cp, row, buf, first, n, kIndefS);
  if (cp->dtype == kTyReal || cp->dtype == kTyDouble)
    return get_rounded<short>(tp, cp, row, buf, first, n, kIndefS, 32767.0);
  return get_numeric<short>(tp, cp, row, buf, first, n, kIndefS,
                            [](short& v) { vos::gargs(v); }, fsgcvi);
}

// Bool get: a numeric element is true when defined and not 0, a text
// element when it reads yes, y, true or t.
int tbfagb(Table* tp, Column* cp, int row, bool* buf, int first, int n) {
  if (wide_integers(cp)) return wide_get(tp, cp, row, buf, first, n, false);
  check_cells(cp);
  fitsfile* f = fptr(tp);
  int count = get_count(cp, first, n);
  if (no_elements(cp, first, n)) buf[0] = false;
  if (count == 0) return 0;
  int status = 0;
  if (is_bool(cp)) {
    std::vector<int> v(count, 0), nul(count, 0);
    fsgcfl(f, cp->number, row, first, count, v.data(), nul.data(), status);
    for (int j = 0; j < count; ++j) buf[j] = v[j] != 0 && !nul[j];
  } else if (is_string(cp)) {
    for (int j = 0; j < count; ++j) {
      std::string t = vos::lower(read_text(f, cp, row, first + j, status));
      while (!t.empty() && t.back() == ' ') t.pop_back();
      buf[j] = t == "yes" || t == "y" || t == "true" || t == "t";
    }
  } else {
    for (int j = 0; j < count; ++j) {
      double d = kIndefD;
      fsgcvd(f, cp->number, row, first + j, 1, kIndefD, &d, status);
      buf[j] = !vos::is_indef(d) && d != 0.0;
    }
  }
  tbferr(tp, cp, status);
  return count;
}

// Text get: string elements as stored (trailing blanks dropped), numbers in
// the column's print format.  An element is undefined when its number is the
// type's undefined value, its bool is null, or its string is empty or INDEF.
int tbfagt(Table* tp, Column* cp, int row, std::string* buf, int maxch, int first, int n,
           bool* nulls) {
  check_cells(cp);
  fitsfile* f = fptr(tp);
  int t = cp->dtype;
  if (t == kTyChar || t == 5 || t == 0 || t > kTyDouble) bad_type(tp, cp);
  int count = get_count(cp, first, n);
  std::size_t m = static_cast<std::size_t>(std::max(maxch, 0));
  auto flag = [&](int j, bool undefined) {
    if (nulls) nulls[j] = undefined;
  };
  if (no_elements(cp, first, n)) {
    buf[0] = is_string(cp) ? std::string() : std::string("INDEF").substr(0, m);
    flag(0, true);
  }
  if (count == 0) return 0;
  int status = 0;
  if (wide_integers(cp)) {
    wide_texts(tp, cp, row, first, count, buf, m, nulls);
    return count;
  }
  if (is_string(cp)) {
    // Read whole, to tell "INDEF" from a longer text, then cut.
    static std::vector<std::string>& out = *new std::vector<std::string>;  // never destroyed
    fsgcvs(f, cp->number, row, first, count, string_width(cp, maxch), "", out, status);
    for (int j = 0; j < count && j < static_cast<int>(out.size()); ++j) {
      bool undefined = false;
      buf[j] = string_text(out[j], m, undefined);
      flag(j, undefined);
    }
  } else if (is_bool(cp)) {
    for (int j = 0; j < count; ++j) {
      int v = 0, nul = 0;
      fsgcfl(f, cp->number, row, first + j, 1, &v, &nul, status);
      buf[j] = nul ? std::string("INDEF") : vos::sprintf(cp->format, v != 0);
      if (buf[j].size() > m) buf[j].resize(m);
      flag(j, nul != 0);
    }
  } else {
    // Floats as the numeric gets read them: without the null check, which
    // takes subnormals for 0, a NaN or an infinity undefined.
    const bool floats = binary_floats(tp, cp);
    for (int j = 0; j < count; ++j) {
      int e = first + j;
      std::string s;
      bool undefined = false;
      if (t == kTyShort) {
        short v = kIndefS;
        fsgcvi(f, cp->number, row, e, 1, kIndefS, &v, status);
        s = vos::sprintf(cp->format, v);
        undefined = v == kIndefS;
      } else if (t == kTyInt) {
        int v = kIndefI;
        fsgcvj(f, cp->number, row, e, 1, kIndefI, &v, status);
        s = vos::sprintf(cp->format, v);
        undefined = v == kIndefI;
      } else if (t == kTyReal) {
        float v = kIndefR;
        fsgcve(f, cp->number, row, e, 1, floats ? 0.0f : kIndefR, &v, status);
        if (floats && !std::isfinite(v)) v = kIndefR;
        s = vos::sprintf(cp->format, v);
        undefined = v == kIndefR;
      } else {
        double v = kIndefD;
        fsgcvd(f, cp->number, row, e, 1, floats ? 0.0 : kIndefD, &v, status);
        if (floats && !std::isfinite(v)) v = kIndefD;
        s = vos::sprintf(cp->format, v);
        undefined = vos::is_indef(v);
      }
      if (s.size() > m) s.resize(m);
      buf[j] = s;
      flag(j, undefined);
    }
  }
  tbferr(tp, cp, status);
  return count;
}

// Typed puts: n elements from element `first` of the cell; the undefined
// value of the buffer's type writes the column's null.  A put that does not
// fit the cell is refused before anything is written.
void tbfapd(Table* tp, Column* cp, int row, const double* buf, int first, int n) {
  put_numeric<double>(tp, cp, row, buf, first, n, kIndefD, "%-25.16g", 'd', fspcld);
}

void tbfapr(Table* tp, Column* cp, int row, const float* buf, int first, int n) {
  put_numeric<float>(tp, cp, row, buf, first, n, kIndefR, "%-15.7g", 'r', fspcle);
}

void tbfapi(Table* tp, Column* cp, int row, const int* buf, int first, int n) {
  put_numeric<int>(tp, cp, row, buf, first, n, kIndefI, "%-10d", 'i', fspclj);
}

void tbfaps(Table* tp, Column* cp, int row, const short* buf, int first, int n) {
  put_numeric<short>(tp, cp, row, buf, first, n, kIndefS, "%-10d", 's', fspcli);
}

// Bool put: logical columns as such, text as yes/no, numbers as 1/0.
void tbfapb(Table* tp, Column* cp, int row, const bool* buf, int first, int n) {
  check_cells(cp);
  check_bounds(tp, cp, first, n, 'b');
  fitsfile* f = fptr(tp);
  int status = 0;
  if (is_bool(cp)) {
    std::vector<int> v(buf, buf + n);
    fspcll(f, cp->number, row, first, n, v.data(), status);
  } else if (is_string(cp)) {
    for (int j = 0; j < n; ++j) {
      std::string s = buf[j] ? "yes" : "no";
      fspcls(f, cp->number, row, first + j, 1, 255, &s, status);
    }
  } else if (wide_binary(tp, cp)) {
    wide_put(tp, cp, row, first, n, [&](int j, __int128& v) {
      v = buf[j] ? 1 : 0;
      return true;
    });
  } else {
    for (int j = 0; j < n; ++j) {
      double d = buf[j] ? 1.0 : 0.0;
      fspcld(f, cp->number, row, first + j, 1, &d, status);
    }
  }
  tbferr(tp, cp, status);
}

// Text put of element 1 of one cell: a cell of a string column is written
// as its bytes where that is all a text put would do, else as tbfapt does.
void tbfptt(Table* tp, Column* cp, int row, std::string_view text) {
  check_cells(cp);
  const int width = static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
  if (is_string(cp) && cp->nelem == 1) {
    int status = 0;
    if (fspcl1(fptr(tp), cp->number, row, width, text, status)) {
      tbferr(tp, cp, status);
      return;
    }
  }
  const std::string s(text);
  tbfapt(tp, cp, row, &s, width, 1, 1);
}

// Text put: string columns take the text; other columns read it as a
// number (or yes/no for logicals), and text that does not read writes null.
void tbfapt(Table* tp, Column* cp, int row, const std::string* buf, int maxch, int first,
            int n) {
  int t = cp->dtype;
  if (t == kTyChar || t == 5 || t == 0 || t > kTyDouble) bad_type(tp, cp);
  const std::string undefined = is_string(cp) ? "" : "INDEF";
  if (!check_put(tp, cp, first, n, 't', buf, undefined)) return;
  fitsfile* f = fptr(tp);
  int status = 0;
  if (is_string(cp)) {
    fspcls(f, cp->number, row, first, n, std::max(maxch, 0), buf, status);
  } else if (wide_binary(tp, cp)) {
    // An integer text is taken digit for digit, any other number as a
    // double reads it.
    wide_put(tp, cp, row, first, n, [&](int j, __int128& v) {
      const std::string digits = tbfcard::integer_digits(buf[j]);
      if (!digits.empty() && digits.size() <= kWideDigits) {
        v = 0;
        for (char c : digits)
          if (c != '-') v = v * 10 + (c - '0');
        if (digits[0] == '-') v = -v;
        return true;
      }
      double d = kIndefD;
      vos::sscan(buf[j]);
      vos::gargd(d);
      return vos::nscan() >= 1 && wide_integer(tp, cp, row, d, v);
    });
  } else {
    for (int j = 0; j < n; ++j) {
      int e = first + j;
      vos::sscan(buf[j]);
      bool undef = false;
      if (t == kTyBool) {
        bool b = false;
        vos::gargb(b);
        int v = b ? 1 : 0;
        if (vos::nscan() < 1) fspclu(f, cp->number, row, e, 1, status);
        else fspcll(f, cp->number, row, e, 1, &v, status);
        continue;
      }
      if (t == kTyShort) {
        short v = kIndefS;
        vos::gargs(v);
        undef = vos::nscan() < 1 || v == kIndefS;
        if (!undef) fspcli(f, cp->number, row, e, 1, &v, status);
      } else if (t == kTyInt) {
        int v = kIndefI;
        vos::gargi(v);
        undef = vos::nscan() < 1 || v == kIndefI;
        if (!undef) fspclj(f, cp->number, row, e, 1, &v, status);
      } else if (t == kTyReal) {
        float v = kIndefR;
        vos::gargr(v);
        undef = vos::nscan() < 1 || vos::is_indef(v);
        if (!undef) fspcle(f, cp->number, row, e, 1, &v, status);
      } else {
        double v = kIndefD;
        vos::gargd(v);
        undef = vos::nscan() < 1 || vos::is_indef(v);
        if (!undef) fspcld(f, cp->number, row, e, 1, &v, status);
      }
      if (undef) fspclu(f, cp->number, row, e, 1, status);
    }
  }
  tbferr(tp, cp, status);
}

}  // namespace tbl

// ---- What the column ranges share (fits_cells.h) ---------------------------------------

namespace {

// put_numeric's checks and its undefined values, of a column that is not
// a string one.
template <class T>
void values_put(Table* tp, Column* cp, int row, const T* buf, int n, T undef, bool* undefined,
                long long* stored) {
  if (is_bool(cp)) {
    for (int j = 0; j < n; ++j) undefined[j] = buf[j] == undef;
  } else if (wide_binary(tp, cp)) {
    wide_stored(tp, cp, row, n, [&](int j, long long& v64, __int128& v) {
      return wide_value_put(tp, cp, row, buf[j], undef, v64, v);
    }, stored, undefined);
  } else {
    check_values(tp, cp, row, buf, n, undef);
    for (int j = 0; j < n; ++j) undefined[j] = put_undefined(cp, buf[j], undef);
  }
}

}  // namespace

namespace tbfits {

void put_values(Table* tp, Column* cp, int row, const double* buf, int n, bool* undefined,
                long long* stored) {
  values_put(tp, cp, row, buf, n, tbl::kIndefD, undefined, stored);
}
void put_values(Table* tp, Column* cp, int row, const float* buf, int n, bool* undefined,
                long long* stored) {
  values_put(tp, cp, row, buf, n, tbl::kIndefR, undefined, stored);
}
void put_values(Table* tp, Column* cp, int row, const int* buf, int n, bool* undefined,
                long long* stored) {
  values_put(tp, cp, row, buf, n, tbl::kIndefI, undefined, stored);
}
void put_values(Table* tp, Column* cp, int row, const short* buf, int n, bool* undefined,
                long long* stored) {
  values_put(tp, cp, row, buf, n, tbl::kIndefS, undefined, stored);
}

void put_checks(Table* tp, Column* cp, int row, const double* buf, int n) {
  assert(!is_string(cp) && !is_bool(cp) && !wide_binary(tp, cp));
  check_values(tp, cp, row, buf, n, tbl::kIndefD);
}

// tbfapb's: a wide column stores 1 or 0, every other column takes every
// value.
void put_values(Table* tp, Column* cp, int row, const bool* buf, int n, bool* undefined,
                long long* stored) {
  if (wide_binary(tp, cp)) {
    wide_stored(tp, cp, row, n, [&](int j, __int128& v) {
      v = buf[j] ? 1 : 0;
      return true;
    }, stored, undefined);
  } else {
    for (int j = 0; j < n; ++j) undefined[j] = false;
  }
}

}  // namespace tbfits
