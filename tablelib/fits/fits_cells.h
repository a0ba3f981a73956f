// One value of a FITS table cell as the element gets and puts take it
// (fits_element.cpp), shared with the column ranges (fits_range.cpp),
// which read and write many rows of a column at once and must give and
// store what the element routines give and store, row by row: the values
// read, their conversions, and the checks a put makes of each value.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <climits>
#include <cmath>
#include <limits>
#include <type_traits>

#include "tablelib/core/tbtypes.h"
#include "vos/indef.h"

namespace tbfits {

// The nearest integer of d, halves away from zero, as std::round gives
// it, with no call where the integer part is that of an int64.
inline double round_half_away(double d) {
  if (!(std::fabs(d) < 0x1p52)) return d;  // a whole number already, or no number
  const double t = static_cast<double>(static_cast<long long>(d));  // toward zero, exact
  const double f = d - t;                                             // exact
  return std::copysign(f >= 0.5 ? t + 1 : f <= -0.5 ? t - 1 : t, d);
}

// ---- Reads ---------------------------------------------------------------------------

// A float or double of an IEEE column read without CFITSIO's null check
// (which takes a subnormal for 0 and an infinity for a null): a NaN is
// the null, undefined; an infinity is a value.  (The get refuses one that
// is the library's undefined value, vos::is_indef.)
template <class T>
inline T float_value(T v, T undef) {
  return std::isnan(v) ? undef : v;
}

// An integer get of a floating-point cell read as the double `d` (the
// undefined double where it is null): the nearest integer, halves away
// from zero; an undefined value or one outside the type's range (up to
// `max` either way) gives the type's undefined value.
template <class T>
inline T rounded_value(double d, T undef, double max) {
  const double r = round_half_away(d);
  return (vos::is_indef(d) || !(std::fabs(r) <= max)) ? undef : static_cast<T>(r);
}

// A numeric get of a logical element `v` (null: undefined).
template <class T>
inline T logical_value(int v, bool null, T undef) {
  return null ? undef : static_cast<T>(v != 0 ? 1 : 0);
}

// The integer of a wide binary column (tbftyb) whose stored integer is
// `raw`: raw * TSCAL + TZERO (whole, converted once: `scale` and `zero`),
// of less than 2^118.
inline __int128 wide_exact(long long raw, __int128 scale, __int128 zero) {
  return static_cast<__int128>(raw) * scale + zero;
}

// The magnitude of an integer (long long, unsigned long long or __int128).
template <class X>
inline auto magnitude(X x) {
  using U = std::conditional_t<sizeof(X) == 16, unsigned __int128, unsigned long long>;
  if constexpr (std::is_unsigned_v<X>) return static_cast<U>(x);
  else return x < 0 ? static_cast<U>(0) - static_cast<U>(x) : static_cast<U>(x);
}

// The double nearest the integer x (|x| < 2^118), as a conversion of x
// gives it, whatever its type.
template <class X>
inline double wide_double(X x) {
  if constexpr (sizeof(X) == 16) {
    if (x >= LLONG_MIN && x <= LLONG_MAX) return static_cast<double>(static_cast<long long>(x));
    if (x > 0 && x <= static_cast<X>(ULLONG_MAX))
      return static_cast<double>(static_cast<unsigned long long>(x));
  }
  return static_cast<double>(x);
}

// True when a double holds the integer x (|x| < 2^118) exactly: its
// significant bits span at most 53.
template <class X>
inline bool wide_holds(X x) {
  const auto m = magnitude(x);
  constexpr unsigned long long kSpan = 1ULL << 53;
  if (m <= kSpan) return true;
  int zeros = 0;
  if constexpr (sizeof(X) == 16) {
    const auto low = static_cast<unsigned long long>(m), high = static_cast<unsigned long long>(m >> 64);
    zeros = low != 0 ? __builtin_ctzll(low) : 64 + __builtin_ctzll(high);
  } else {
    zeros = __builtin_ctzll(m);
  }
  return (m >> zeros) < kSpan;
}

// A typed get of a wide column's integer `exact` (null: the cell is
// undefined), the same whatever the integer type that holds it: a double
// only where it holds the integer exactly (false, `out` untouched, where
// it does not: the get refuses it), a real the nearest real, an int or
// short the integer where the type holds it (else its undefined value), a
// bool whether it is defined and not 0.
template <class T, class X>
inline bool wide_value(X exact, bool null, T undef, T& out) {
  if constexpr (std::is_same_v<T, double>) {
    if (null) {
      out = undef;
      return true;
    }
    if (!wide_holds(exact)) return false;
    out = wide_double(exact);
  } else if constexpr (std::is_same_v<T, bool>) {
    out = !null && exact != 0;
  } else if constexpr (std::is_floating_point_v<T>) {
    out = null ? undef : static_cast<T>(wide_double(exact));
  } else {
    bool holds = exact <= static_cast<X>(std::numeric_limits<T>::max());
    if constexpr (!std::is_unsigned_v<X>) holds = holds && exact > static_cast<X>(std::numeric_limits<T>::min());
    out = null || !holds ? undef : static_cast<T>(exact);
  }
  return true;
}

// True when the cells of the column are IEEE floats or doubles of a
// binary table, which the gets read without CFITSIO's null check
// (float_value); else they read them with the type's undefined value as
// CFITSIO's null.
bool binary_floats(tbl::Table* tp, const tbl::Column* cp);

// ---- Puts ----------------------------------------------------------------------------

// The first of v[j..n) that lies within a half of `t` (no other value
// rounds to t), or n.
template <class T>
inline int near_value(const T* v, int j, int n, double t) {
#if defined(__SSE2__)
  if constexpr (std::is_same_v<T, double>) {
    const __m128d mask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    const __m128d tt = _mm_set1_pd(t), half = _mm_set1_pd(0.5);
    auto near = [&](int k) { return _mm_cmple_pd(_mm_and_pd(_mm_sub_pd(_mm_loadu_pd(v + k), tt), mask), half); };
    for (; n - j >= 8; j += 8)
      if (_mm_movemask_pd(_mm_or_pd(_mm_or_pd(near(j), near(j + 2)), _mm_or_pd(near(j + 4), near(j + 6)))) != 0)
        break;
  }
#endif
  for (; j < n; ++j)
    if (std::fabs(static_cast<double>(v[j]) - t) <= 0.5) return j;
  return n;
}

// The checks a put of buf[0..n) into element 1 of the cells of rows row
// .. row + n - 1 of a numeric or logical column makes, each value as the
// element put of its own row makes them (fits_put.h; a refusal names that
// row, and the first refused in row order is the one raised), and what it
// writes: undefined[j] whether value j is written undefined (a column
// without a null, NullKind kNone, refuses it), and, for a wide binary
// column or a K column scaled by a fraction, stored[j] the integer it
// stores (`stored` may be null for other columns).
void put_values(tbl::Table* tp, tbl::Column* cp, int row, const double* buf, int n,
                bool* undefined, long long* stored);
void put_values(tbl::Table* tp, tbl::Column* cp, int row, const float* buf, int n,
                bool* undefined, long long* stored);
void put_values(tbl::Table* tp, tbl::Column* cp, int row, const int* buf, int n,
                bool* undefined, long long* stored);
void put_values(tbl::Table* tp, tbl::Column* cp, int row, const short* buf, int n,
                bool* undefined, long long* stored);
void put_values(tbl::Table* tp, tbl::Column* cp, int row, const bool* buf, int n,
                bool* undefined, long long* stored);
// The checks alone of doubles put into element 1 of rows row .. row + n - 1
// of a numeric column of a binary table that is not wide, each a value
// the column keeps as it is (finite, within its stored type, whole for an
// integer column, not the undefined real) or the undefined double: the
// one check those may fail, an integer column's TNULL (refuse_tnull).
void put_checks(tbl::Table* tp, tbl::Column* cp, int row, const double* buf, int n);

}  // namespace tbfits
