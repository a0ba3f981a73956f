// One value of a FITS table cell as the column's rules take it
// (fits_rules.h): the conversions of a number that every reader and
// writer of cells shares.
#pragma once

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

// A defined number read as a logical, whatever the call: true where it is
// not 0.
inline bool logical_of(double d) { return d != 0; }

// The undefined value of a caller's type T (false for a bool).
template <class T>
constexpr T undefined_of() {
  if constexpr (std::is_same_v<T, bool>) return false;
  else return tbl::undefined<T>();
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

}  // namespace tbfits
