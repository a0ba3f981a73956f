// Passes over a window of values read or put (fits_get.cpp, fits_put.cpp)
// made many values at a time where the machine has vector instructions
// (SSE2, which every x86-64 has), else one at a time: the same results
// either way.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "tablelib/core/tbtypes.h"
#include "vos/indef.h"

// A loop that sets bytes is written as the stores it is: the compilers
// would make it a call of memset, whose string instruction counts as many
// instructions as it sets bytes.
#if defined(__clang__)
#define TBFITS_STORES [[clang::no_builtin("memset")]]
#else
#define TBFITS_STORES [[gnu::optimize("no-tree-loop-distribute-patterns")]]
#endif

namespace tbfits::simd {

// flags[0..n) = false.
TBFITS_STORES inline void clear(bool* flags, int n) {
  int j = 0;
#if defined(__SSE2__)
  for (; n - j >= 16; j += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(flags + j), _mm_setzero_si128());
#endif
  for (; j < n; ++j) flags[j] = false;
}

// flags[j] = (v[j] == x) for j < n, as bools (0 or 1).
template <class T>
inline void flags_equal(const T* v, int n, T x, bool* flags) {
  int j = 0;
#if defined(__SSE2__)
  // Sixteen values a step, their comparisons narrowed to sixteen bytes.
  const __m128i one = _mm_set1_epi8(1);
  for (; n - j >= 16; j += 16) {
    __m128i bytes;
    if constexpr (std::is_same_v<T, double>) {
      const __m128d t = _mm_set1_pd(x);
      __m128i w[8];
      for (int k = 0; k < 8; ++k) w[k] = _mm_castpd_si128(_mm_cmpeq_pd(_mm_loadu_pd(v + j + 2 * k), t));
      // Each value's 64-bit mask as two equal shorts, then one byte 1 or 0.
      const __m128i b0 = _mm_packs_epi16(_mm_packs_epi32(w[0], w[1]), _mm_packs_epi32(w[2], w[3]));
      const __m128i b1 = _mm_packs_epi16(_mm_packs_epi32(w[4], w[5]), _mm_packs_epi32(w[6], w[7]));
      bytes = _mm_packus_epi16(_mm_srli_epi16(b0, 15), _mm_srli_epi16(b1, 15));
    } else if constexpr (std::is_same_v<T, float> || sizeof(T) == 4) {
      __m128i q[4];
      for (int k = 0; k < 4; ++k) {
        if constexpr (std::is_same_v<T, float>)
          q[k] = _mm_castps_si128(_mm_cmpeq_ps(_mm_loadu_ps(v + j + 4 * k), _mm_set1_ps(x)));
        else
          q[k] = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + j + 4 * k)),
                                 _mm_set1_epi32(static_cast<int>(x)));
      }
      bytes = _mm_and_si128(_mm_packs_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3])), one);
    } else if constexpr (sizeof(T) == 2) {
      const __m128i t = _mm_set1_epi16(static_cast<short>(x));
      const __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + j)), t);
      const __m128i b = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + j + 8)), t);
      bytes = _mm_and_si128(_mm_packs_epi16(a, b), one);
    } else {
      break;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(flags + j), bytes);
  }
#endif
  for (; j < n; ++j) flags[j] = v[j] == x;
}

// The first j < n with v[j] == x and flags[j] == 0 (a value read that is
// the caller's undefined one but no null), or n.
template <class T>
inline int first_unflagged(const T* v, const char* flags, int n, T x) {
  int j = 0;
#if defined(__SSE2__)
  if constexpr (std::is_integral_v<T> && (sizeof(T) == 4 || sizeof(T) == 2)) {
    // Eight values a step: any equal to x? (rarely: then one by one)
    for (; n - j >= 8; j += 8) {
      __m128i eq;
      if constexpr (sizeof(T) == 4) {
        const __m128i t = _mm_set1_epi32(static_cast<int>(x));
        eq = _mm_packs_epi32(_mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + j)), t),
                             _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + j + 4)), t));
      } else {
        eq = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + j)),
                             _mm_set1_epi16(static_cast<short>(x)));
      }
      if (_mm_movemask_epi8(eq) == 0) continue;
      for (int k = j; k < j + 8; ++k)
        if (v[k] == x && flags[k] == 0) return k;
    }
  }
#endif
  for (; j < n; ++j)
    if (v[j] == x && flags[j] == 0) return j;
  return n;
}

// Where flags[j] is set, v[j] = x (j < n).
template <class T>
inline void set_flagged(T* v, const bool* flags, int n, T x) {
  int j = 0;
#if defined(__SSE2__)
  // Sixteen flags a step: none set (mostly) leaves the values as they are.
  for (; n - j >= 16; j += 16) {
    const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(flags + j));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(f, _mm_setzero_si128())) == 0xffff) continue;
    for (int k = j; k < j + 16; ++k)
      if (flags[k]) v[k] = x;
  }
#endif
  for (; j < n; ++j)
    if (flags[j]) v[j] = x;
}

// Floats or doubles read without CFITSIO's null check: each NaN made the
// caller's undefined value `undef` and flagged in nulls, any other value
// left and not flagged; stops before the first value that is the
// library's undefined one (vos::is_indef: the get refuses it), whose
// index it returns (n where none is).
template <class T>
inline int undefined_nans(T* v, int n, T undef, bool* nulls) {
  // One value: false where it is refused.
  auto one = [&](int k) {
    if (std::isnan(v[k])) {
      v[k] = undef;
      nulls[k] = true;
      return true;
    }
    nulls[k] = false;
    return !vos::is_indef(v[k]);
  };
  int j = 0;
#if defined(__SSE2__)
  // Four values a step: a NaN is unordered with itself; the undefined
  // values looked for at once; a step with any of them one by one.
  for (; n - j >= 4; j += 4) {
    int special = 0;
    if constexpr (std::is_same_v<T, double>) {
      const __m128d u1 = _mm_set1_pd(vos::INDEFD), u2 = _mm_set1_pd(static_cast<double>(vos::INDEFR));
      for (int k = 0; k < 4; k += 2) {
        const __m128d x = _mm_loadu_pd(v + j + k);
        special |= _mm_movemask_pd(_mm_or_pd(_mm_cmpunord_pd(x, x), _mm_or_pd(_mm_cmpeq_pd(x, u1), _mm_cmpeq_pd(x, u2))));
      }
    } else {
      const __m128 x = _mm_loadu_ps(v + j);
      special = _mm_movemask_ps(_mm_or_ps(_mm_cmpunord_ps(x, x), _mm_cmpeq_ps(x, _mm_set1_ps(vos::INDEFR))));
    }
    if (special == 0) {
      std::memset(nulls + j, 0, 4);
      continue;
    }
    for (int k = j; k < j + 4; ++k)
      if (!one(k)) return k;
  }
#endif
  for (; j < n; ++j)
    if (!one(j)) return j;
  return n;
}

// What a window put into an unscaled integer column (B, I, J) must be for
// the fast conversion: every value whole, within lo..hi, neither `tnull`
// (where has_tnull) nor `own`; or the caller's undefined value, stored as
// `null` where undefined_ok.
struct IntegerPlain {
  int lo, hi;
  bool has_tnull;
  int tnull;
  int own;  // the library's undefined value of the column's type (a value outside lo..hi: none)
  bool undefined_ok;
  int null;
};

// Converts v[0..n) of caller type T (double, float, int, short) into the
// stored integers out[0..n) (unsigned char, short or int; out null: the
// checks only) where every one passes `p`: true; false, out partly
// written, where one does not.
template <class T, class I>
inline bool to_integers(const T* v, int n, I* out, const IntegerPlain& p) {
  constexpr T undef = tbl::undefined<T>();
  auto one = [&](int j) {
    const T x = v[j];
    int i = 0;
    if (x == undef) {
      if (!p.undefined_ok) return false;
      i = p.null;
    } else {
      if constexpr (std::is_floating_point_v<T>) {
        // Compared as doubles, which hold every int: a float of the int's
        // greatest rounds up to 2^31, which no int holds.
        const double d = static_cast<double>(x);
        if (!(d >= p.lo && d <= p.hi)) return false;
        i = static_cast<int>(x);
        if (static_cast<T>(i) != x) return false;
      } else {
        if (x < p.lo || x > p.hi) return false;
        i = static_cast<int>(x);
      }
      if ((p.has_tnull && i == p.tnull) || i == p.own) return false;
    }
    if (out != nullptr) out[j] = static_cast<I>(i);
    return true;
  };
  int j = 0;
#if defined(__SSE2__)
  // Four values a step, as four ints: each checked, then narrowed to I.
  const __m128i lo = _mm_set1_epi32(p.lo), hi = _mm_set1_epi32(p.hi);
  const __m128i tnull = _mm_set1_epi32(p.tnull), own = _mm_set1_epi32(p.own), null = _mm_set1_epi32(p.null);
  const __m128i use_tnull = _mm_set1_epi32(p.has_tnull ? -1 : 0), undefined_ok = _mm_set1_epi32(p.undefined_ok ? -1 : 0);
  for (; n - j >= 4; j += 4) {
    __m128i i4, undefined, exact = _mm_set1_epi32(-1);
    if constexpr (std::is_same_v<T, double>) {
      const __m128d a = _mm_loadu_pd(v + j), b = _mm_loadu_pd(v + j + 2), u = _mm_set1_pd(undef);
      const __m128i ia = _mm_cvttpd_epi32(a), ib = _mm_cvttpd_epi32(b);
      i4 = _mm_unpacklo_epi64(ia, ib);
      // Whole within the ints: the int made of it gives it back.
      const __m128i ea = _mm_castpd_si128(_mm_cmpeq_pd(_mm_cvtepi32_pd(ia), a));
      const __m128i eb = _mm_castpd_si128(_mm_cmpeq_pd(_mm_cvtepi32_pd(ib), b));
      exact = _mm_unpacklo_epi64(_mm_shuffle_epi32(ea, 0x08), _mm_shuffle_epi32(eb, 0x08));
      const __m128i ua = _mm_castpd_si128(_mm_cmpeq_pd(a, u)), ub = _mm_castpd_si128(_mm_cmpeq_pd(b, u));
      undefined = _mm_unpacklo_epi64(_mm_shuffle_epi32(ua, 0x08), _mm_shuffle_epi32(ub, 0x08));
    } else if constexpr (std::is_same_v<T, float>) {
      const __m128 a = _mm_loadu_ps(v + j);
      i4 = _mm_cvttps_epi32(a);
      exact = _mm_castps_si128(_mm_cmpeq_ps(_mm_cvtepi32_ps(i4), a));
      undefined = _mm_castps_si128(_mm_cmpeq_ps(a, _mm_set1_ps(undef)));
    } else if constexpr (std::is_same_v<T, int>) {
      i4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + j));
      undefined = _mm_cmpeq_epi32(i4, _mm_set1_epi32(undef));
    } else {
      const __m128i s = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + j));
      i4 = _mm_srai_epi32(_mm_unpacklo_epi16(s, s), 16);
      undefined = _mm_cmpeq_epi32(i4, _mm_set1_epi32(undef));
    }
    const __m128i in = _mm_andnot_si128(_mm_or_si128(_mm_cmpgt_epi32(lo, i4), _mm_cmpgt_epi32(i4, hi)), _mm_set1_epi32(-1));
    const __m128i special = _mm_or_si128(_mm_and_si128(use_tnull, _mm_cmpeq_epi32(i4, tnull)), _mm_cmpeq_epi32(i4, own));
    const __m128i value = _mm_andnot_si128(special, _mm_and_si128(exact, in));
    const __m128i ok = _mm_or_si128(_mm_andnot_si128(undefined, value), _mm_and_si128(undefined, undefined_ok));
    if (_mm_movemask_epi8(ok) != 0xffff) return false;
    if (out == nullptr) continue;
    const __m128i stored = _mm_or_si128(_mm_andnot_si128(undefined, i4), _mm_and_si128(undefined, null));
    if constexpr (sizeof(I) == 4) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), stored);
    } else if constexpr (sizeof(I) == 2) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), _mm_packs_epi32(stored, stored));
    } else {
      const __m128i b = _mm_packus_epi16(_mm_packs_epi32(stored, stored), _mm_setzero_si128());
      const int word = _mm_cvtsi128_si32(b);
      std::memcpy(out + j, &word, 4);
    }
  }
#endif
  for (; j < n; ++j)
    if (!one(j)) return false;
  return true;
}

// Converts v[0..n) of caller type T into the stored floats or doubles
// out[0..n) (F; out null: checks only) of an unscaled E or D column where
// every one is stored as it is: true.  The caller's undefined value (of a
// double, the undefined real widened too) is stored as `null` (CFITSIO's
// NaN); a finite double past the floats into an E column is no such
// value: false, out partly written.
template <class T, class F>
inline bool to_reals(const T* v, int n, F* out, F null) {
  constexpr double kFloatMost = 3.40282346638528859811704183484516925e+38;
  auto one = [&](int j) {
    const T x = v[j];
    bool undefined = false;
    if constexpr (std::is_floating_point_v<T>) undefined = vos::is_indef(x);  // the undefined real widened too
    else undefined = x == tbl::undefined<T>();
    if (undefined) {
      if (out != nullptr) out[j] = null;
      return true;
    }
    if constexpr (std::is_same_v<T, double> && std::is_same_v<F, float>)
      if (std::isfinite(x) && std::fabs(x) > kFloatMost) return false;
    if (out != nullptr) out[j] = static_cast<F>(x);
    return true;
  };
  int j = 0;
#if defined(__SSE2__)
  if constexpr (std::is_same_v<T, double>) {
    // Two a step: neither undefined value, nor (into floats) a finite one
    // past them.
    const __m128d u1 = _mm_set1_pd(vos::INDEFD), u2 = _mm_set1_pd(static_cast<double>(vos::INDEFR));
    const __m128d abs = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    const __m128d most = _mm_set1_pd(kFloatMost), inf = _mm_set1_pd(HUGE_VAL);
    for (; n - j >= 2; j += 2) {
      const __m128d x = _mm_loadu_pd(v + j);
      __m128d bad = _mm_or_pd(_mm_cmpeq_pd(x, u1), _mm_cmpeq_pd(x, u2));
      if constexpr (std::is_same_v<F, float>) {
        const __m128d a = _mm_and_pd(x, abs);
        bad = _mm_or_pd(bad, _mm_and_pd(_mm_cmpgt_pd(a, most), _mm_cmplt_pd(a, inf)));
      }
      if (_mm_movemask_pd(bad) != 0) {
        for (int k = j; k < j + 2; ++k)
          if (!one(k)) return false;
        continue;
      }
      if (out == nullptr) continue;
      if constexpr (std::is_same_v<F, float>) {
        const __m128 f = _mm_cvtpd_ps(x);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), _mm_castps_si128(f));
      } else {
        _mm_storeu_pd(out + j, x);
      }
    }
  } else if constexpr (std::is_same_v<T, float>) {
    const __m128 u = _mm_set1_ps(vos::INDEFR);
    for (; n - j >= 4; j += 4) {
      const __m128 x = _mm_loadu_ps(v + j);
      if (_mm_movemask_ps(_mm_cmpeq_ps(x, u)) != 0) {
        for (int k = j; k < j + 4; ++k) one(k);
        continue;
      }
      if (out == nullptr) continue;
      if constexpr (std::is_same_v<F, float>) {
        _mm_storeu_ps(out + j, x);
      } else {
        _mm_storeu_pd(out + j, _mm_cvtps_pd(x));
        _mm_storeu_pd(out + j + 2, _mm_cvtps_pd(_mm_movehl_ps(x, x)));
      }
    }
  }
#endif
  for (; j < n; ++j)
    if (!one(j)) return false;
  return true;
}

// True where none of v[0..n) (shorts or ints) is a or b.
template <class T>
inline bool none_of(const T* v, int n, T a, T b) {
  int j = 0;
#if defined(__SSE2__)
  constexpr int kStep = 16 / sizeof(T);
  const __m128i x = sizeof(T) == 2 ? _mm_set1_epi16(static_cast<short>(a)) : _mm_set1_epi32(static_cast<int>(a));
  const __m128i y = sizeof(T) == 2 ? _mm_set1_epi16(static_cast<short>(b)) : _mm_set1_epi32(static_cast<int>(b));
  __m128i hit = _mm_setzero_si128();
  for (; n - j >= 2 * kStep; j += 2 * kStep) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + j));
    const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + j + kStep));
    if constexpr (sizeof(T) == 2)
      hit = _mm_or_si128(hit, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(p, x), _mm_cmpeq_epi16(p, y)),
                                           _mm_or_si128(_mm_cmpeq_epi16(q, x), _mm_cmpeq_epi16(q, y))));
    else
      hit = _mm_or_si128(hit, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(p, x), _mm_cmpeq_epi32(p, y)),
                                           _mm_or_si128(_mm_cmpeq_epi32(q, x), _mm_cmpeq_epi32(q, y))));
  }
  if (_mm_movemask_epi8(hit) != 0) return false;
#endif
  for (; j < n; ++j)
    if (v[j] == a || v[j] == b) return false;
  return true;
}

}  // namespace tbfits::simd
