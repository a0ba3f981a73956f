// Typed gets and puts of the elements of one FITS table cell.  CFITSIO
// applies scaling and converts between the stored type and the type asked
// for; undefined values are CFITSIO nulls.
#include <algorithm>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <limits>
#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

#include "fits_cards.h"
#include "fits_cells.h"
#include "fits_nulls.h"
#include "fits_put.h"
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

// True for the library's undefined value of a type (of a double, the
// undefined real's too).
template <class T>
bool undefined_value(T v, T undef) {
  if constexpr (std::is_floating_point_v<T>) return vos::is_indef(v);
  else return v == undef;
}

// The refusal of a value read that is the library's undefined value of
// the type read: it would read (and be copied) as undefined.
template <class T>
[[noreturn]] void refuse_undefined_value(const Table* tp, const Column* cp, int row, T v) {
  std::string text;
  if constexpr (std::is_floating_point_v<T>) text = vos::sprintf("%g", static_cast<double>(v));
  else text = std::to_string(v);
  fail(tbl::kErrGeneral, "the value " + text + " in row " + std::to_string(row) +
                             " can't be told from an undefined value (" + column_place(tp, cp) + ")");
}

// Refuses, naming the column and the row, a value that CFITSIO reads as a
// value where it is the library's undefined value of the type read
// (-32767, -2147483647, 1.6e38, 1.6e308): the cell's TNULL is another, or
// it has none, and the value would read (and be copied) as undefined.
// Each such element is read again with another null value, which a null
// cell gives back.
template <class T, class Numeric>
void check_undefined_values(Table* tp, const Column* cp, int row, int first, int count,
                            const T* buf, T undef, Numeric numeric) {
  if constexpr (!std::is_floating_point_v<T>)
    if (cp->dtype != tbl::kTyShort && cp->dtype != tbl::kTyInt) return;
  for (int j = 0; j < count; ++j) {
    if (!undefined_value(buf[j], undef)) continue;
    const T other = 1;
    T v = other;
    int status = 0;
    numeric(fptr(tp), cp->number, row, first + j, 1, other, &v, status);
    tbferr(tp, cp, status);
    if (undefined_value(v, undef)) refuse_undefined_value(tp, cp, row, v);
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
      // Read without the null check, which takes subnormals for 0 and
      // infinities for nulls: a NaN is the null, an infinity a value.
      numeric(f, cp->number, row, first, count, T(0), buf, status);
      tbferr(tp, cp, status);
      for (int j = 0; j < count; ++j) {
        if (std::isnan(buf[j])) buf[j] = undef;
        else if (undefined_value(buf[j], undef)) refuse_undefined_value(tp, cp, row, buf[j]);
      }
    } else {
      numeric(f, cp->number, row, first, count, undef, buf, status);
      tbferr(tp, cp, status);
      check_undefined_values(tp, cp, row, first, count, buf, undef, numeric);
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

// The elements of a put that are undefined: the buffer type's undefined
// value, and a number of another type than the column's integers that
// they cannot hold (integer_put).
template <class T>
std::vector<bool> undefined_elements(const Column* cp, const T* buf, int n, T undef) {
  const bool integer = cp->dtype == tbl::kTyInt || cp->dtype == tbl::kTyShort;
  const bool own_type = (cp->dtype == tbl::kTyInt && std::is_same_v<T, int>) ||
                        (cp->dtype == tbl::kTyShort && std::is_same_v<T, short>);
  std::vector<bool> out(static_cast<std::size_t>(std::max(n, 0)), false);
  for (int j = 0; j < n; ++j) {
    bool u = false;
    if constexpr (std::is_floating_point_v<T>) u = vos::is_indef(buf[j]);
    else u = buf[j] == undef;
    long long v = 0;
    if (!u && integer && !is_string(cp) && !is_bool(cp) && !own_type)
      u = !integer_put(cp, static_cast<double>(buf[j]), v);
    out[static_cast<std::size_t>(j)] = u;
  }
  return out;
}

// Writes the elements of a put (`undefined` tells which are undefined):
// the cells it puts values in wait no more, and the undefined ones are
// made so as the column's kind says (checked by the caller); runs of
// values go to write(e, count) at once.
template <class Write>
void write_elements(Table* tp, fitsfile* f, Column* cp, int row, int first, int n,
                    const std::vector<bool>& undefined, int& status, Write write) {
  cells_put(tp, cp, row, first, n);
  const bool any = std::find(undefined.begin(), undefined.end(), true) != undefined.end();
  const NullKind kind = any ? null_kind(tp, cp) : NullKind::kNull;
  for (int j = 0; j < n && status == 0;) {
    int k = j;
    const bool u = undefined[static_cast<std::size_t>(j)];
    while (k < n && undefined[static_cast<std::size_t>(k)] == u) ++k;
    if (u) write_undefined(tp, f, cp, kind, row, first + j, k - j, status);
    else write(j, k - j);
    j = k;
  }
}

// Refuses, before anything is written, to put an undefined value into a
// column that has none.
void check_undefined_put(Table* tp, const Column* cp, const std::vector<bool>& undefined) {
  if (std::find(undefined.begin(), undefined.end(), true) != undefined.end() &&
      null_kind(tp, cp) == NullKind::kNone)
    refuse_no_null(tp, cp, "put an undefined value");
}

// A put into a binary K column (wide): each value as the integer it is
// (one of a real type rounded, halves away from zero), stored as
// wide_stored works it out.  Every value is checked before anything is
// written; `value(j, v)` gives element j's value in `v`, false for an
// undefined one.
template <class Value>
void wide_put(Table* tp, Column* cp, int row, int first, int n, Value value) {
  std::vector<long long> stored(static_cast<std::size_t>(std::max(n, 0)), 0);
  std::vector<bool> undefined(stored.size(), false);
  for (int j = 0; j < n; ++j) {
    __int128 v = 0;
    if (!value(j, v)) undefined[static_cast<std::size_t>(j)] = true;
    else stored[static_cast<std::size_t>(j)] = wide_stored(tp, cp, row, v);
  }
  check_undefined_put(tp, cp, undefined);
  fitsfile* f = fptr_waiting(tp);
  int status = 0;
  write_elements(tp, f, cp, row, first, n, undefined, status, [&](int j, int count) {
    fspcrjj(f, cp->number, row, first + j, count, &stored[static_cast<std::size_t>(j)], status);
  });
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

// Generic put for the numeric member types.
template <class T, class Numeric>
void put_numeric(Table* tp, Column* cp, int row, const T* buf, int first, int n, T undef,
                 const char* textfmt, char letter, Numeric numeric) {
  if (!check_put(tp, cp, first, n, letter, buf, undef)) return;
  if (wide_binary(tp, cp)) {
    wide_put(tp, cp, row, first, n, [&](int j, __int128& v) {
      if constexpr (std::is_floating_point_v<T>) return wide_integer(tp, cp, row, buf[j], v);
      if (buf[j] == undef) return false;
      v = buf[j];
      return true;
    });
    return;
  }
  const std::vector<bool> undefined = undefined_elements(cp, buf, n, undef);
  check_undefined_put(tp, cp, undefined);
  const bool integer = !is_string(cp) && !is_bool(cp) &&
                       (cp->dtype == tbl::kTyInt || cp->dtype == tbl::kTyShort);
  const bool k_scaled = !is_string(cp) && !is_bool(cp) && fraction_k(tp, cp);
  // Every value checked before anything is written.
  std::vector<long long> stored;
  if (integer || k_scaled) stored.resize(static_cast<std::size_t>(n), 0);
  for (int j = 0; j < n; ++j) {
    if (undefined[static_cast<std::size_t>(j)]) continue;
    const double d = static_cast<double>(buf[j]);
    if (integer) {
      long long v = 0;
      integer_put(cp, d, v);
      refuse_byte(tp, cp, row, first + j, v);
      refuse_tnull(tp, cp, row, v);
      refuse_wide_field(tp, cp, row, static_cast<double>(v));
      stored[static_cast<std::size_t>(j)] = v;
    } else if (k_scaled) {
      stored[static_cast<std::size_t>(j)] = fraction_k_stored(tp, cp, row, d);
    } else if (!is_string(cp) && !is_bool(cp)) {
      check_number(tp, cp, row, d);
      refuse_wide_field(tp, cp, row, d);
    }
  }
  fitsfile* f = fptr_waiting(tp);
  int status = 0;
  write_elements(tp, f, cp, row, first, n, undefined, status, [&](int j, int count) {
    if (is_string(cp)) {
      for (int i = j; i < j + count; ++i) {
        std::string s = vos::sprintf(textfmt, buf[i]);
        fspcls(f, cp->number, row, first + i, 1, 255, &s, status);
      }
    } else if (is_bool(cp)) {
      std::vector<int> v(static_cast<std::size_t>(count));
      for (int i = 0; i < count; ++i) v[static_cast<std::size_t>(i)] = buf[j + i] != 0 ? 1 : 0;
      fspcll(f, cp->number, row, first + j, count, v.data(), status);
    } else if (k_scaled) {
      fspcrjj(f, cp->number, row, first + j, count, &stored[static_cast<std::size_t>(j)], status);
    } else if (integer && std::is_floating_point_v<T>) {
      // CFITSIO would truncate: the nearest integer, halves away from 0.
      std::vector<double> r(static_cast<std::size_t>(count));
      for (int i = 0; i < count; ++i) r[static_cast<std::size_t>(i)] = static_cast<double>(stored[static_cast<std::size_t>(j + i)]);
      fspcld(f, cp->number, row, first + j, count, r.data(), status);
    } else {
      numeric(f, cp->number, row, first + j, count, buf + j, status);
    }
  });
  tbferr(tp, cp, status);
}

}  // namespace

namespace tbfits {

bool integer_put(const Column* cp, double d, long long& v) {
  const double r = std::round(d);
  const double most = cp->dtype == tbl::kTyInt ? 2147483647.0 : 32767.0;
  if (!(r >= -most - 1 && r <= most)) return false;
  v = static_cast<long long>(r);
  return true;
}

void refuse_tnull(const Table* tp, const Column* cp, int row, long long v) {
  const FitsColumn* note = column_note(cp);
  long long null = 0;
  if (cp->scale != 1.0 || cp->zero != 0.0 || !null_as_read(note, null) || v != null) return;
  // The library's own undefined value reads undefined in any case.
  if ((cp->dtype == tbl::kTyInt && null == tbl::kIndefI) || (cp->dtype == tbl::kTyShort && null == tbl::kIndefS))
    return;
  fail(tbl::kErrGeneral,
       "the value " + std::to_string(v) + " for row " + std::to_string(row) +
           (tnull_outside(note) ? " reads as undefined: CFITSIO takes the column's TNULL (" +
                                      std::to_string(note->tnull) + ") as its low 32 bits ("
                                : " is the column's TNULL, which reads as undefined (") +
           column_place(tp, cp) + ")");
}

bool fraction_k(const Table* tp, const Column* cp) {
  const FitsColumn* note = column_note(cp);
  return tp->subtype == tbl::kFitsBinary && note != nullptr && note->code == TLONGLONG && !note->wide;
}

long long fraction_k_stored(const Table* tp, const Column* cp, int row, double d) {
  // As CFITSIO scales, (d - TZERO) / TSCAL rounded half away from zero,
  // but 2^63 refused, which CFITSIO lets through to wrap.
  const double r = std::round((d - cp->zero) / cp->scale);
  std::string why;
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) {
    why = "is beyond the 64-bit integers the column stores";
  } else {
    const auto v = static_cast<long long>(r);
    const FitsColumn* note = column_note(cp);
    if (note != nullptr && note->has_tnull && v == note->tnull) why = "is the column's TNULL, which reads as undefined";
    else return v;
  }
  fail(tbl::kErrGeneral, "the value " + vos::sprintf("%.17g", d) + " for row " + std::to_string(row) + " " +
                             why + " (" + column_place(tp, cp) + ")");
}

long long wide_stored(const Table* tp, const Column* cp, int row, __int128 v) {
  const FitsColumn* note = column_note(cp);
  const auto scale = static_cast<__int128>(cp->scale), zero = static_cast<__int128>(cp->zero);
  const __int128 num = v - zero;
  __int128 q = num / scale;
  const __int128 r = num % scale;
  if (2 * (r < 0 ? -r : r) >= (scale < 0 ? -scale : scale)) q += (num < 0) == (scale < 0) ? 1 : -1;
  std::string why;
  if (q < LLONG_MIN || q > LLONG_MAX) why = "is beyond the 64-bit integers the column stores";
  else if (note != nullptr && note->has_tnull && q == note->tnull) why = "is the column's TNULL, which reads as undefined";
  if (!why.empty())
    fail(tbl::kErrGeneral, "the value " + integer_text(v) + " for row " + std::to_string(row) + " " +
                               why + " (" + column_place(tp, cp) + ")");
  return static_cast<long long>(q);
}

void refuse_byte(const Table* tp, const Column* cp, int row, int element, long long v) {
  const FitsColumn* note = column_note(cp);
  if (note == nullptr || (note->code != TBYTE && note->code != TBIT)) return;
  std::string why;
  if (v < 0 || v > 255) {
    why = note->code == TBIT ? "is no byte of the column's bits (0 to 255)"
                             : "is beyond the bytes the column stores (0 to 255)";
  } else if (note->code == TBIT && note->bits % 8 != 0 && element == (note->bits + 7) / 8 &&
             (v & ((1 << (8 - note->bits % 8)) - 1)) != 0) {
    // The last byte of bits that do not fill it holds them from its
    // highest bit on, the others clear.
    why = "sets bits past the column's " + std::to_string(note->bits) + " (its last byte holds " +
          std::to_string(note->bits % 8) + " from its highest)";
  }
  if (why.empty()) return;
  fail(tbl::kErrGeneral, "the value " + std::to_string(v) + " for row " + std::to_string(row) + " " + why +
                             " (" + column_place(tp, cp) + ")");
}

void refuse_wide_field(Table* tp, const Column* cp, int row, double d) {
  if (tp->subtype != tbl::kFitsAscii || cp->dtype < 0) return;
  std::string tform, comment;
  int status = 0;
  fsgkys(fptr_waiting(tp), column_key("TFORM", cp->number), tform, comment, status);
  tbferr(tp, cp, status);
  const std::size_t at = tform.find_first_not_of(' ');
  if (at == std::string::npos) return;
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(tform[at])));
  const int width = std::atoi(tform.c_str() + at + 1);
  const std::size_t dot = tform.find('.');
  const int digits = dot == std::string::npos ? 0 : std::atoi(tform.c_str() + dot + 1);
  // The text CFITSIO writes of the number (an integer's rounded).
  char text[512];
  if (letter == 'I') std::snprintf(text, sizeof text, "%.0f", std::round(d));
  else if (letter == 'F') std::snprintf(text, sizeof text, "%.*f", digits, d);
  else std::snprintf(text, sizeof text, "%.*E", digits, d);
  if (static_cast<int>(std::strlen(text)) <= width) return;
  fail(tbl::kErrGeneral, "the value " + vos::sprintf("%.17g", d) + " for row " + std::to_string(row) +
                             " is too wide for the column's field (" + tform.substr(at) + ") (" +
                             column_place(tp, cp) + ")");
}

void check_number(const Table* tp, const Column* cp, int row, double d) {
  std::string why;
  const FitsColumn* note = column_note(cp);
  long long null = 0;
  if (tp->subtype == tbl::kFitsAscii) {
    if (!std::isfinite(d)) why = "can't be written in an ASCII table's field";
  } else if (cp->stored_type == tbl::kTyReal) {
    if (std::isfinite(d) && !(std::fabs((d - cp->zero) / cp->scale) <= std::numeric_limits<float>::max()))
      why = "is beyond the floats the column stores";
  } else if (note != nullptr && (note->code == TBYTE || note->code == TSHORT || note->code == TLONG) &&
             (cp->scale != 1.0 || cp->zero != 0.0)) {
    // The stored integer CFITSIO writes (halves away from zero; past the
    // type's ends it writes the end, then fails); of no number, none
    // (CFITSIO would write what a cast of a NaN gives).
    const double stored = std::round((d - cp->zero) / cp->scale);
    const double low = note->code == TBYTE ? 0 : note->code == TSHORT ? SHRT_MIN : INT_MIN;
    const double high = note->code == TBYTE ? 255 : note->code == TSHORT ? SHRT_MAX : INT_MAX;
    if (!std::isfinite(d)) why = "is no number the column's integers hold";
    else if (!(stored >= low && stored <= high)) why = "is beyond the integers the column stores";
    else if (null_as_read(note, null) && stored == static_cast<double>(null))
      why = "is stored as the column's TNULL, which reads as undefined";
  }
  if (why.empty()) return;
  fail(tbl::kErrGeneral, "the value " + vos::sprintf("%.17g", d) + " for row " + std::to_string(row) + " " +
                             why + " (" + column_place(tp, cp) + ")");
}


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
    // As a double get reads the number.
    tbferr(tp, cp, status);
    for (int j = 0; j < count; ++j) {
      double d = kIndefD;
      tbfagd(tp, cp, row, &d, first + j, 1);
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
    // Numbers as the numeric gets of the column's type read them.
    for (int j = 0; j < count; ++j) {
      int e = first + j;
      std::string s;
      bool undefined = false;
      if (t == kTyShort) {
        short v = kIndefS;
        tbfags(tp, cp, row, &v, e, 1);
        s = vos::sprintf(cp->format, v);
        undefined = v == kIndefS;
      } else if (t == kTyInt) {
        int v = kIndefI;
        tbfagi(tp, cp, row, &v, e, 1);
        s = vos::sprintf(cp->format, v);
        undefined = v == kIndefI;
      } else if (t == kTyReal) {
        float v = kIndefR;
        tbfagr(tp, cp, row, &v, e, 1);
        s = vos::sprintf(cp->format, v);
        undefined = v == kIndefR;
      } else {
        double v = kIndefD;
        tbfagd(tp, cp, row, &v, e, 1);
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
  if (!is_bool(cp) && !is_string(cp)) {
    // A number 1 or 0, as a double put writes it.
    std::vector<double> d(static_cast<std::size_t>(std::max(n, 0)));
    for (int j = 0; j < n; ++j) d[static_cast<std::size_t>(j)] = buf[j] ? 1.0 : 0.0;
    put_numeric<double>(tp, cp, row, d.data(), first, n, kIndefD, "%-25.16g", 'b', fspcld);
    return;
  }
  fitsfile* f = fptr_waiting(tp);
  int status = 0;
  if (is_bool(cp)) {
    std::vector<int> v(buf, buf + n);
    fspcll(f, cp->number, row, first, n, v.data(), status);
  } else {
    for (int j = 0; j < n; ++j) {
      std::string s = buf[j] ? "yes" : "no";
      fspcls(f, cp->number, row, first + j, 1, 255, &s, status);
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
    if (fspcl1(fptr_waiting(tp), cp->number, row, width, text, status)) {
      tbferr(tp, cp, status);
      return;
    }
  }
  const std::string s(text);
  tbfapt(tp, cp, row, &s, width, 1, 1);
}

namespace {

// The integer of a type from `least` to `most` a text put into such a
// column reads as: a whole number of the type as it is (its least value
// too, which the scanner takes for no short or int), any other as the
// scanner reads it (truncated; past the type, or no number, `undef`).
long long text_integer(const std::string& text, long long least, long long most, long long undef) {
  double d = 0;
  vos::sscan(text);
  vos::gargd(d);
  if (vos::nscan() >= 1 && !vos::is_indef(d) && d == std::floor(d) && d >= static_cast<double>(least) &&
      d <= static_cast<double>(most))
    return static_cast<long long>(d);
  vos::sscan(text);
  if (most <= SHRT_MAX) {
    short x = static_cast<short>(undef);
    vos::gargs(x);
    return vos::nscan() >= 1 ? x : undef;
  }
  int x = static_cast<int>(undef);
  vos::gargi(x);
  return vos::nscan() >= 1 ? x : undef;
}

}  // namespace

// Text put: string columns take the text; other columns read it as a
// number (or yes/no for logicals), and text that does not read writes null.
void tbfapt(Table* tp, Column* cp, int row, const std::string* buf, int maxch, int first,
            int n) {
  int t = cp->dtype;
  if (t == kTyChar || t == 5 || t == 0 || t > kTyDouble) bad_type(tp, cp);
  const std::string undefined = is_string(cp) ? "" : "INDEF";
  if (!check_put(tp, cp, first, n, 't', buf, undefined)) return;
  fitsfile* f = fptr_waiting(tp);
  int status = 0;
  if (is_string(cp)) {
    fspcls(f, cp->number, row, first, n, std::max(maxch, 0), buf, status);
    tbferr(tp, cp, status);
    return;
  }
  if (wide_binary(tp, cp)) {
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
    tbferr(tp, cp, status);
    return;
  }
  // A number (or a logical) read from each text, put as a put of its
  // type puts it; a text that does not read is undefined.
  if (t == kTyBool) {
    std::vector<int> v(static_cast<std::size_t>(n), 0);
    std::vector<bool> undef(static_cast<std::size_t>(n), false);
    for (int j = 0; j < n; ++j) {
      bool b = false;
      vos::sscan(buf[j]);
      vos::gargb(b);
      v[static_cast<std::size_t>(j)] = b ? 1 : 0;
      undef[static_cast<std::size_t>(j)] = vos::nscan() < 1;
    }
    write_elements(tp, f, cp, row, first, n, undef, status, [&](int j, int count) {
      fspcll(f, cp->number, row, first + j, count, &v[static_cast<std::size_t>(j)], status);
    });
  } else if (t == kTyShort) {
    std::vector<short> v(static_cast<std::size_t>(n), kIndefS);
    for (int j = 0; j < n; ++j) v[static_cast<std::size_t>(j)] = static_cast<short>(text_integer(buf[j], SHRT_MIN, SHRT_MAX, kIndefS));
    put_numeric<short>(tp, cp, row, v.data(), first, n, kIndefS, "%-10d", 't', fspcli);
  } else if (t == kTyInt) {
    std::vector<int> v(static_cast<std::size_t>(n), kIndefI);
    for (int j = 0; j < n; ++j) v[static_cast<std::size_t>(j)] = static_cast<int>(text_integer(buf[j], INT_MIN, INT_MAX, kIndefI));
    put_numeric<int>(tp, cp, row, v.data(), first, n, kIndefI, "%-10d", 't', fspclj);
  } else {
    std::vector<double> v(static_cast<std::size_t>(n), kIndefD);
    for (int j = 0; j < n; ++j) {
      double x = kIndefD;
      vos::sscan(buf[j]);
      vos::gargd(x);
      if (vos::nscan() >= 1) v[static_cast<std::size_t>(j)] = x;
    }
    put_numeric<double>(tp, cp, row, v.data(), first, n, kIndefD, "%-25.16g", 't', fspcld);
  }
  tbferr(tp, cp, status);
}

}  // namespace tbl

// ---- What the column ranges share (fits_cells.h) ---------------------------------------

namespace {

// The checks put_numeric makes of one value put into element 1 of a cell
// of a column that is not a string one, and what it writes, for rows
// row .. row + n - 1 of a column of one element per row, each value as a
// put of its own row would take it (a refusal names that row): the value
// undefined (a column of kind kNone refuses it), else checked, and of a
// wide column or one of K scaled by a fraction the integer stored.  The
// checks a column cannot need are not made (a D column's values need
// none).
template <class T>
void values_put(Table* tp, Column* cp, int row, const T* buf, int n, T undef, bool* undefined,
                long long* stored) {
  assert(!is_string(cp));
  const bool logical = is_bool(cp);
  const bool wide = !logical && wide_binary(tp, cp);
  const bool integer = !logical && !wide && (cp->dtype == tbl::kTyInt || cp->dtype == tbl::kTyShort);
  const bool own_type = (cp->dtype == tbl::kTyInt && std::is_same_v<T, int>) ||
                        (cp->dtype == tbl::kTyShort && std::is_same_v<T, short>);
  const bool k_scaled = !logical && !wide && fraction_k(tp, cp);
  const FitsColumn* note = column_note(cp);
  const bool ascii = tp->subtype == tbl::kFitsAscii;
  const bool scaled = cp->scale != 1.0 || cp->zero != 0.0;
  // check_number's cases (else it passes every value).
  const bool float_column = !ascii && cp->stored_type == tbl::kTyReal;
  const bool scaled_integers = !ascii && !float_column && note != nullptr && scaled &&
                               (note->code == TBYTE || note->code == TSHORT || note->code == TLONG);
  const bool bytes = note != nullptr && (note->code == TBYTE || note->code == TBIT);
  long long null = 0;
  const bool tnull = integer && !scaled && null_as_read(note, null);
  bool kind_known = false;
  auto no_null = [&] {
    if (!kind_known && null_kind(tp, cp) == NullKind::kNone) refuse_no_null(tp, cp, "put an undefined value");
    kind_known = true;
  };
  if (wide) {
    // The integers of a wide column worked out in 64 bits where they can be
    // (as wide_stored works them out), the others, and any that is the
    // column's TNULL, by wide_stored.
    const auto scale = static_cast<__int128>(cp->scale), zero = static_cast<__int128>(cp->zero);
    const long long tnull_k = note != nullptr && note->has_tnull ? note->tnull : 0;
    const bool has_tnull = note != nullptr && note->has_tnull;
    auto each = [&](auto fast) {
      std::memset(undefined, 0, static_cast<std::size_t>(std::max(n, 0)));
      for (int j = 0; j < n; ++j) {
        const T x = buf[j];
        long long v64 = 0;
        bool whole = false;
        if constexpr (std::is_floating_point_v<T>) {
          if (std::fabs(x) < 0x1p63) {
            v64 = static_cast<long long>(x);
            whole = static_cast<double>(v64) == x;
          }
        } else {
          v64 = x;
          whole = x != undef;
        }
        long long q = 0;
        if (whole && fast(v64, q) && !(has_tnull && q == tnull_k)) {
          stored[j] = q;
          continue;
        }
        __int128 v = v64;
        if (!whole) {
          bool defined = false;
          if constexpr (std::is_floating_point_v<T>) defined = wide_integer(tp, cp, row + j, x, v);
          if (!defined) {
            undefined[j] = true;
            no_null();
            continue;
          }
        }
        stored[j] = wide_stored(tp, cp, row + j, v);
      }
    };
    if (scale == 1 && zero == 0) {
      each([](long long v, long long& q) { q = v; return true; });
    } else if (scale == 1 && zero == static_cast<__int128>(1) << 63) {  // unsigned: v - 2^63
      each([](long long v, long long& q) {
        q = static_cast<long long>(static_cast<unsigned long long>(v) ^ (1ULL << 63));
        return v >= 0;
      });
    } else if (scale >= LLONG_MIN && scale <= LLONG_MAX && scale != -1 && scale != 0 && zero >= LLONG_MIN &&
               zero <= LLONG_MAX) {
      const auto scale64 = static_cast<long long>(scale), zero64 = static_cast<long long>(zero);
      const unsigned long long size = scale64 < 0 ? 0ULL - static_cast<unsigned long long>(scale64)
                                                  : static_cast<unsigned long long>(scale64);
      each([&](long long v, long long& q) {
        long long num = 0;
        if (__builtin_sub_overflow(v, zero64, &num)) return false;
        q = num / scale64;
        const long long m = num % scale64;
        const unsigned long long mm = m < 0 ? 0ULL - static_cast<unsigned long long>(m) : static_cast<unsigned long long>(m);
        if (m != 0 && mm >= size - mm) q += (num < 0) == (scale64 < 0) ? 1 : -1;  // 2|m| >= |scale|
        return true;
      });
    } else {
      each([](long long, long long&) { return false; });
    }
    return;
  }
  for (int j = 0; j < n; ++j) {
    const int r = row + j;
    const T x = buf[j];
    bool u = false;
    if constexpr (std::is_floating_point_v<T>) u = vos::is_indef(x);
    else u = x == undef;
    long long v = 0;
    const double d = static_cast<double>(x);
    if (!u && integer && !own_type) u = !integer_put(cp, d, v);
    undefined[j] = u;
    if (u) {
      no_null();
      continue;
    }
    if (logical) continue;
    if (integer) {
      integer_put(cp, d, v);
      if (bytes) refuse_byte(tp, cp, r, 1, v);
      if (tnull && v == null) refuse_tnull(tp, cp, r, v);
      if (ascii) refuse_wide_field(tp, cp, r, static_cast<double>(v));
      if (stored != nullptr) stored[j] = v;
    } else if (k_scaled) {
      const long long k = fraction_k_stored(tp, cp, r, d);
      if (stored != nullptr) stored[j] = k;
    } else {
      if (ascii || scaled_integers ||
          (float_column && std::isfinite(d) &&
           !(std::fabs((d - cp->zero) / cp->scale) <= std::numeric_limits<float>::max())))
        check_number(tp, cp, r, d);
      if (ascii) refuse_wide_field(tp, cp, r, d);
    }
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

// tbfapb's: a logical column takes every value as it is; any other a
// number 1 or 0, as a double put takes it.
void put_values(Table* tp, Column* cp, int row, const bool* buf, int n, bool* undefined,
                long long* stored) {
  if (is_bool(cp)) {
    std::fill(undefined, undefined + std::max(n, 0), false);
    return;
  }
  std::vector<double> d(static_cast<std::size_t>(std::max(n, 0)));
  for (int j = 0; j < n; ++j) d[static_cast<std::size_t>(j)] = buf[j] ? 1.0 : 0.0;
  values_put(tp, cp, row, d.data(), n, tbl::kIndefD, undefined, stored);
}

void put_checks(Table* tp, Column* cp, int row, const double* buf, int n) {
  assert(tp->subtype == tbl::kFitsBinary && !is_string(cp) && !is_bool(cp) && !wide_binary(tp, cp));
  if (cp->dtype != tbl::kTyInt && cp->dtype != tbl::kTyShort) return;
  long long null = 0;
  if (cp->scale != 1.0 || cp->zero != 0.0 || !null_as_read(column_note(cp), null)) return;
  const double t = static_cast<double>(null);
  for (int j = near_value(buf, 0, n, t); j < n; j = near_value(buf, j + 1, n, t)) {
    long long v = 0;
    if (!vos::is_indef(buf[j]) && integer_put(cp, buf[j], v)) refuse_tnull(tp, cp, row + j, v);
  }
}

}  // namespace tbfits
