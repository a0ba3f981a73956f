// Column ranges of FITS tables, many rows of a column with one CFITSIO
// call, where the generic layer would make one call per cell: a string
// column holding one string per row (its texts), and a numeric or logical
// column of one element per row (numbers and logicals).  Values, null
// flags, errors and file bytes are those of the cell-by-cell loop
// (range_get_cells, range_put_cells over the element routines): a value
// is read with the CFITSIO call and null value the element get reads it
// with and taken as it takes it (fits_cells.h), and written as the
// element put writes it after the same checks (fits_put.h), undefined
// values as it makes them undefined (fits_nulls.h).  The loop itself
// serves every other column, a group of rows whose call fails, and every
// row whose value the element routine treats apart (a get it may refuse,
// a number CFITSIO could not convert, an undefined value that waits for a
// null), so that an error and a read left partly done come out as they
// always did.  A put is checked whole before anything is written: a
// refused put leaves the table as it was.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "fits_cells.h"
#include "fits_nulls.h"
#include "fits_put.h"
#include "fits_table.h"
#include "tablelib/core/tables.h"
#include "tablelib/core/tbstorage.h"
#include "tablelib/fits/tbfits.h"
#include "vos/error.h"

using namespace tbfio;
using namespace tbfits;
using tbl::Column;
using tbl::Table;

namespace {

constexpr int kGroupRows = 8192;  // rows per CFITSIO call
constexpr long long kGroupBytes = 1 << 16;  // and at most so many bytes of rows (numbers)
int g_group = kGroupRows;         // (but in some tests: tbfits::set_group_rows)

// True when every row of the column holds exactly one string, as the table
// library and CFITSIO both see it.
bool one_string_per_row(Table* tp, fitsfile* f, const Column* cp) {
  if (cp->dtype >= 0 || cp->nelem != 1) return false;
  int status = 0, type = 0;
  long repeat = 0, width = 0;
  fsgtcl(f, cp->number, type, repeat, width, status);
  if (status != 0) {
    ftcmsg();
    return false;
  }
  return type == TSTRING && width > 0 && (repeat == width || tp->subtype == tbl::kFitsAscii);
}

// Drops a failed group call's status and messages: the cell loop repeats
// the range and reports the failure as its own.
bool give_up() {
  ftcmsg();
  return false;
}

// Reads the texts of rows first..last, handing each to store(k, text) with
// k counted from 0, and their null flags; false, with no status left, when
// the cell loop must serve the range.
template <class Store>
bool get_text(Table* tp, Column* cp, bool* nulls, int maxch, int first, int last, Store store) {
  fitsfile* f = fptr(tp);
  if (first > last || !one_string_per_row(tp, f, cp)) return false;
  // Read whole, to tell INDEF from a longer text, as a cell get does.
  const int width = string_width(cp, maxch);
  const std::size_t m = static_cast<std::size_t>(std::max(maxch, 0));
  std::vector<std::string> raw;
  for (int r = first; r <= last; r += g_group) {
    const int n = std::min(g_group, last - r + 1);
    int status = 0;
    fsgcvs(f, cp->number, r, 1, n, width, "", raw, status);
    if (status != 0 || static_cast<int>(raw.size()) != n) return give_up();
    for (int j = 0; j < n; ++j) store(r - first + j, string_text(raw[j], m, nulls[r - first + j]));
    if (last - r < g_group) break;  // r + g_group would pass INT_MAX at the end
  }
  return true;
}

}  // namespace

namespace tbl {

bool tbfcgt(Table* tp, Column* cp, std::string* vals, bool* nulls, int maxch, int first,
            int last) {
  return get_text(tp, cp, nulls, maxch, first, last,
                  [&](int k, std::string_view text) { vals[k] = text; });
}

bool tbfcgt(Table* tp, Column* cp, char** vals, bool* nulls, int maxch, int first, int last) {
  return get_text(tp, cp, nulls, maxch, first, last,
                  [&](int k, std::string_view text) { copy_text(vals[k], text, maxch); });
}

bool tbfcpt(Table* tp, Column* cp, const std::string* vals, int maxch, int first, int last) {
  fitsfile* f = fptr_waiting(tp);
  if (first > last || !one_string_per_row(tp, f, cp)) return false;
  for (int r = first; r <= last; r += g_group) {
    const int n = std::min(g_group, last - r + 1);
    int status = 0;
    fspcls(f, cp->number, r, 1, n, std::max(maxch, 0), vals + (r - first), status);
    if (status != 0) return give_up();
    if (last - r < g_group) break;
  }
  return true;
}

}  // namespace tbl

namespace {

using tbl::kFitsBinary;
using tbl::kIndefD;
using tbl::kTyBool;
using tbl::kTyDouble;
using tbl::kTyInt;
using tbl::kTyReal;
using tbl::kTyShort;

// ---- What a column takes -------------------------------------------------------------

// How a column's rows are read and written many at a time: as numbers, as
// logicals, as the 64-bit integers of a wide column (tbftyb), or not at
// all (kLoop: the cell loop serves every row).
enum class Form { kLoop, kNumbers, kLogicals, kWide };

// A column of one element per row as CFITSIO takes it: its type code,
// TSCAL and TZERO, and its null where it has one (an integer column's
// TNULL).
struct Cells {
  Form form = Form::kLoop;
  int group = 0;  // rows a CFITSIO call reads or writes
  bool binary = false;
  int code = 0;
  double scale = 1, zero = 0;
  bool has_null = false;
  long long tnull = 0;
  // An unscaled integer column of a binary table, which the element gets
  // read through CFITSIO's null check of its TNULL: its integers are read
  // as stored and that check made here.
  bool raw_integers() const {
    return form == Form::kNumbers && binary && scale == 1 && zero == 0 &&
           (code == TBYTE || code == TSHORT || code == TLONG || code == TINT);
  }
};

// A column of one number or logical a row that the table model holds
// (no refusal in its note): what a range or a row takes many at a time,
// and checks whole before it writes.
bool one_value_a_row(const Column* cp) {
  const int t = cp->dtype;
  if (cp->nelem != 1 || (t != kTyBool && t != kTyShort && t != kTyInt && t != kTyReal && t != kTyDouble))
    return false;
  const FitsColumn* note = column_note(cp);
  return note == nullptr || note->refusal.empty();
}

// Bits and any type the element routines do not read as a number go
// through the loop, as do the wide columns of ASCII tables (read field by
// field), an integer column whose TNULL its stored type does not hold
// (which CFITSIO and the element routines take as its low bits), and,
// for a put (`put`), a K column scaled by a fraction (whose stored
// integers the element put works out itself).  A put asks for the file
// with the waiting cells left waiting (fits_nulls.h), a get ends the wait.
Cells cells_of(Table* tp, const Column* cp, bool put) {
  Cells c;
  if (!one_value_a_row(cp)) return c;
  const FitsColumn* note = column_note(cp);
  const bool wide = note != nullptr && note->wide;
  c.binary = tp->subtype == kFitsBinary;
  if (wide && !c.binary) return c;
  if (put && fraction_k(tp, cp)) return c;
  int status = 0;
  long long row_bytes = 0;
  fsgcsn(put ? fptr_waiting(tp) : fptr(tp), cp->number, c.code, c.scale, c.zero, c.has_null, c.tnull, row_bytes, status);
  if (status != 0) {
    ftcmsg();
    return c;
  }
  // A group's rows lie within CFITSIO's buffers, which so keep all of
  // them while it is read: where the file fails under a group, the cells
  // read again up to the row whose block it could not read, as the cell
  // loop reads them, and the failure comes at that row.
  c.group = static_cast<int>(std::clamp<long long>(kGroupBytes / std::max(row_bytes, 1LL), 1, g_group));
  c.code = std::abs(c.code);
  if (c.code == TBIT || c.code == TSTRING || c.code >= TCOMPLEX) return c;
  if (c.has_null && ((c.code == TBYTE && (c.tnull < 0 || c.tnull > UCHAR_MAX)) ||
                     (c.code == TSHORT && (c.tnull < SHRT_MIN || c.tnull > SHRT_MAX)) ||
                     ((c.code == TLONG || c.code == TINT) && (c.tnull < INT_MIN || c.tnull > INT_MAX))))
    return c;
  c.form = wide ? Form::kWide : cp->dtype == kTyBool ? Form::kLogicals : Form::kNumbers;
  return c;
}

// ---- Eight values at a time -----------------------------------------------------------
// The fast paths take the values of a group eight at a time, with vector
// instructions where the machine has them: a run of eight whose values
// are all plain is copied or converted as it is, any other taken one by
// one.

constexpr int kLanes = 8;

// f(0), .., f(7), written out.
template <class F>
inline void each_lane(F f) {
  [&]<int... I>(std::integer_sequence<int, I...>) { (f(I), ...); }(std::make_integer_sequence<int, kLanes>{});
}

// Eight stored integers in[0..8) (unsigned char, short or int) as
// doubles in out[0..8), none null (null[0..8) false), where none is the
// column's null (`tnull`, where `nulls`): true; false, nothing set, where
// one is.
template <class I>
inline bool ints_as_doubles(const I* in, bool nulls, I tnull, double* out, bool* null) {
#if defined(__SSE2__)
  __m128i lo, hi;  // the eight as two runs of four ints
  if constexpr (sizeof(I) == 4) {
    lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4));
    if (nulls) {
      const __m128i t = _mm_set1_epi32(tnull);
      if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi32(lo, t), _mm_cmpeq_epi32(hi, t))) != 0) return false;
    }
  } else {
    __m128i s;  // the eight as shorts
    if constexpr (sizeof(I) == 2) {
      s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
      if (nulls && _mm_movemask_epi8(_mm_cmpeq_epi16(s, _mm_set1_epi16(tnull))) != 0) return false;
    } else {
      const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in));
      if (nulls && (_mm_movemask_epi8(_mm_cmpeq_epi8(b, _mm_set1_epi8(static_cast<char>(tnull)))) & 0xff) != 0)
        return false;
      s = _mm_unpacklo_epi8(b, _mm_setzero_si128());
    }
    lo = _mm_srai_epi32(_mm_unpacklo_epi16(s, s), 16);
    hi = _mm_srai_epi32(_mm_unpackhi_epi16(s, s), 16);
  }
  _mm_storeu_pd(out, _mm_cvtepi32_pd(lo));
  _mm_storeu_pd(out + 2, _mm_cvtepi32_pd(_mm_shuffle_epi32(lo, 0x4e)));
  _mm_storeu_pd(out + 4, _mm_cvtepi32_pd(hi));
  _mm_storeu_pd(out + 6, _mm_cvtepi32_pd(_mm_shuffle_epi32(hi, 0x4e)));
#else
  for (int i = 0; i < kLanes; ++i)
    if (nulls && in[i] == tnull) return false;
  for (int i = 0; i < kLanes; ++i) out[i] = static_cast<double>(in[i]);
#endif
  std::memset(null, 0, kLanes);
  return true;
}

// Eight floats or doubles in[0..8) as doubles in out[0..8), none null,
// where each is a plain number (of magnitude below the undefined double:
// not a NaN, an infinity or undefined; nor the undefined real, which the
// get refuses): true; false, nothing set, where one is not.
template <class F>
inline bool floats_as_doubles(const F* in, double* out, bool* null) {
#if defined(__SSE2__)
  if constexpr (sizeof(F) == 4) {
    const __m128 mask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 inf = _mm_set1_ps(std::numeric_limits<float>::infinity());
    const __m128 undef = _mm_set1_ps(tbl::kIndefR);
    const __m128 a = _mm_loadu_ps(in), b = _mm_loadu_ps(in + 4);
    const __m128 ok = _mm_and_ps(_mm_cmplt_ps(_mm_and_ps(a, mask), inf), _mm_cmplt_ps(_mm_and_ps(b, mask), inf));
    if (_mm_movemask_ps(_mm_andnot_ps(_mm_or_ps(_mm_cmpeq_ps(a, undef), _mm_cmpeq_ps(b, undef)), ok)) != 0xf)
      return false;
    _mm_storeu_pd(out, _mm_cvtps_pd(a));
    _mm_storeu_pd(out + 2, _mm_cvtps_pd(_mm_movehl_ps(a, a)));
    _mm_storeu_pd(out + 4, _mm_cvtps_pd(b));
    _mm_storeu_pd(out + 6, _mm_cvtps_pd(_mm_movehl_ps(b, b)));
  } else {
    const __m128d mask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    const __m128d bound = _mm_set1_pd(kIndefD), undef = _mm_set1_pd(static_cast<double>(tbl::kIndefR));
    const __m128d v0 = _mm_loadu_pd(in), v1 = _mm_loadu_pd(in + 2), v2 = _mm_loadu_pd(in + 4),
                  v3 = _mm_loadu_pd(in + 6);
    const __m128d ok = _mm_and_pd(
        _mm_and_pd(_mm_cmplt_pd(_mm_and_pd(v0, mask), bound), _mm_cmplt_pd(_mm_and_pd(v1, mask), bound)),
        _mm_and_pd(_mm_cmplt_pd(_mm_and_pd(v2, mask), bound), _mm_cmplt_pd(_mm_and_pd(v3, mask), bound)));
    const __m128d real = _mm_or_pd(_mm_or_pd(_mm_cmpeq_pd(v0, undef), _mm_cmpeq_pd(v1, undef)),
                                   _mm_or_pd(_mm_cmpeq_pd(v2, undef), _mm_cmpeq_pd(v3, undef)));
    if (_mm_movemask_pd(_mm_andnot_pd(real, ok)) != 3) return false;
    _mm_storeu_pd(out, v0);
    _mm_storeu_pd(out + 2, v1);
    _mm_storeu_pd(out + 4, v2);
    _mm_storeu_pd(out + 6, v3);
  }
#else
  for (int i = 0; i < kLanes; ++i)
    if (!(std::fabs(static_cast<double>(in[i])) < kIndefD) || vos::is_indef(static_cast<double>(in[i])))
      return false;
  for (int i = 0; i < kLanes; ++i) out[i] = static_cast<double>(in[i]);
#endif
  std::memset(null, 0, kLanes);
  return true;
}

// The stored integers of a wide column that a double get takes as they
// are: an integer x (x + 2^63 where `flip`, an unsigned column's stored
// integers) is the double x * scale + zero, each step exact, where |x| <
// 2^limit; `tnull` is the column's null where `nulls` (a null beyond the
// bound is not looked for: no integer taken is it).
struct WideRun {
  bool flip = false;
  int limit = -1;  // -1: no stored integer is taken so
  double scale = 1, zero = 0;
  bool scaled = false;
  bool nulls = false;
  long long tnull = 0;

  // Eight stored integers in[0..8) as doubles in out[0..8), none null,
  // where each is within the bound and none is the null: true; false,
  // nothing set, where one is not.
  template <bool Flip, bool Scaled>
  bool take(const long long* in, double* out, bool* null) const {
#if defined(__SSE2__)
    const __m128i* p = reinterpret_cast<const __m128i*>(in);
    const __m128i v0 = _mm_loadu_si128(p), v1 = _mm_loadu_si128(p + 1), v2 = _mm_loadu_si128(p + 2),
                  v3 = _mm_loadu_si128(p + 3);
    __m128i out_of_range;
    // x + 2^63 < 2^limit (Flip), x + 2^limit < 2^(limit + 1), unsigned
    const __m128i bias = _mm_set1_epi64x(static_cast<long long>(Flip ? 1ULL << 63 : 1ULL << limit));
    const __m128i shift = _mm_cvtsi32_si128(Flip ? limit : limit + 1);
    auto key = [&](__m128i v) {
      return _mm_srl_epi64(Flip ? _mm_xor_si128(v, bias) : _mm_add_epi64(v, bias), shift);
    };
    out_of_range = _mm_or_si128(_mm_or_si128(key(v0), key(v1)), _mm_or_si128(key(v2), key(v3)));
    if (nulls) {  // a 64-bit equality: both halves equal
      const __m128i t = _mm_set1_epi64x(tnull);
      auto equal = [&](__m128i v) {
        const __m128i e = _mm_cmpeq_epi32(v, t);
        return _mm_and_si128(e, _mm_shuffle_epi32(e, 0xb1));
      };
      out_of_range = _mm_or_si128(out_of_range, _mm_or_si128(_mm_or_si128(equal(v0), equal(v1)),
                                                              _mm_or_si128(equal(v2), equal(v3))));
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(out_of_range, _mm_setzero_si128())) != 0xffff) return false;
#else
    for (int i = 0; i < kLanes; ++i) {
      const unsigned long long x = static_cast<unsigned long long>(in[i]);
      const unsigned long long key = Flip ? x ^ (1ULL << 63) : x + (1ULL << limit);
      if ((key >> (Flip ? limit : limit + 1)) != 0 || (nulls && in[i] == tnull)) return false;
    }
#endif
    each_lane([&](int i) {
      double d = 0;
      if constexpr (Flip) d = static_cast<double>(static_cast<long long>(static_cast<unsigned long long>(in[i]) ^ (1ULL << 63)));
      else d = static_cast<double>(in[i]);
      if constexpr (Scaled) d = d * scale + zero;
      out[i] = d;
    });
    std::memset(null, 0, kLanes);
    return true;
  }
};

// The WideRun of a wide column of TSCAL `scale` and TZERO `zero`.
WideRun wide_run(const Cells& c, __int128 scale, __int128 zero) {
  WideRun w;
  w.tnull = c.tnull;
  constexpr __int128 kExact = static_cast<__int128>(1) << 53;  // every integer below is a double
  if (scale == 1 && zero == static_cast<__int128>(1) << 63) {
    w.flip = true;
    w.limit = 53;
    // A null outside the bound fails it: it need not be looked for.
    w.nulls = c.has_null && (static_cast<unsigned long long>(c.tnull) ^ (1ULL << 63)) >> 53 == 0;
    return w;
  }
  const __int128 m = scale < 0 ? -scale : scale, z = zero < 0 ? -zero : zero;
  if (z >= kExact) return w;
  // The largest limit with 2^limit * |scale| + |zero| <= 2^53.
  for (int k = 53; k >= 0; --k)
    if ((static_cast<__int128>(1) << k) * m + z <= kExact) {
      w.limit = k;
      break;
    }
  w.nulls = c.has_null && w.limit >= 0 && (static_cast<unsigned long long>(c.tnull) + (1ULL << w.limit)) >> (w.limit + 1) == 0;
  w.scaled = scale != 1 || zero != 0;
  w.scale = static_cast<double>(scale);
  w.zero = static_cast<double>(zero);
  return w;
}

// Calls one(k) for k from j to n - 1, giving run(k) each run of eight
// from j on first (false: one(k) for each of its eight); returns n, or
// the first k for which one(k) returned false where it returns a bool.
template <class Run, class One>
int by_runs(int j, int n, Run run, One one) {
  auto each = [&](int k) {
    if constexpr (std::is_same_v<decltype(one(k)), bool>) {
      return one(k);
    } else {
      one(k);
      return true;
    }
  };
  for (; n - j >= kLanes; j += kLanes)
    if (!run(j))
      for (int k = j; k < j + kLanes; ++k)
        if (!each(k)) return k;
  for (; j < n; ++j)
    if (!each(j)) return j;
  return n;
}

// ---- Reads ---------------------------------------------------------------------------

// Serves rows first..last in groups of `group`: read(r, n) reads rows r..r
// + n - 1 (false: CFITSIO failed, its messages dropped, and the cell loop
// serves the group); take(r, j, n) gives the values and null flags of
// rows r + j.. of the group read, up to the first row the element get
// must read (which it returns; n for none).
template <class V, class Read, class Take>
void get_groups(Table* tp, Column* cp, int group, V* vals, bool* nulls, int first, int last,
                Read read, Take take) {
  for (int r = first; r <= last; r += group) {
    const int n = std::min(group, last - r + 1);
    const int at = r - first;
    if (!read(r, n)) {
      ftcmsg();
      tbl::range_get_cells<V>(tp, cp, vals + at, nulls + at, r, r + n - 1);
    } else {
      for (int j = take(r, 0, n); j < n; j = take(r, j + 1, n))
        tbl::range_get_cells<V>(tp, cp, vals + at + j, nulls + at + j, r + j, r + j);
    }
    if (last - r < group) break;  // r + group would pass INT_MAX at the end
  }
}

// The numeric gets (V double, float, int or short) of a column, as the
// element get of V reads each row: emit(read, value) is given the read of
// a group of rows (read(r, n), false where CFITSIO failed) and value(j, n,
// out, null), which gives the values of V of rows j.. of the group read,
// and whether each is null (V's undefined value), in out[j].. and
// null[j].., up to the first row the element get must read (which it
// returns; n for none).
template <class V, class Emit>
void get_numbers(Table* tp, Column* cp, const Cells& c, Emit emit) {
  constexpr V undef = tbl::undefined<V>();
  fitsfile* f = fptr(tp);
  const int col = cp->number;
  if (c.form == Form::kWide) {
    // The integers as stored, the null check of the element get's read
    // (stored == TNULL) made here; the integer of each is held in 64 bits
    // where it can be.
    std::vector<long long> raw(c.group);
    const auto scale = static_cast<__int128>(cp->scale), zero = static_cast<__int128>(cp->zero);
    const bool plain = scale == 1 && zero == 0;
    const bool unsigned_ = scale == 1 && zero == static_cast<__int128>(1) << 63;
    const bool small = scale >= LLONG_MIN && scale <= LLONG_MAX && zero >= LLONG_MIN && zero <= LLONG_MAX;
    const WideRun fast = wide_run(c, scale, zero);
    emit([&](int r, int n) {
      int status = 0;
      fsgcrvjj(f, col, r, 1, n, raw.data(), status);
      return status == 0;
    }, [&](int j, int n, V* out, bool* null) {
      // One loop for each way the integer is held: x itself, x + 2^63
      // unsigned, x * TSCAL + TZERO in 64 bits where it fits, else 128.
      const long long* in = raw.data();
      const bool has_null = c.has_null;
      const long long tnull = c.tnull;
      auto run = [&](auto value) {
        for (; j < n; ++j) {
          const long long x = in[j];
          const bool nul = has_null && x == tnull;
          if (!value(x, nul, out[j])) break;
          if constexpr (std::is_same_v<V, double>) null[j] = nul;  // no integer is the undefined double
          else null[j] = out[j] == undef;
        }
        return j;
      };
      if constexpr (std::is_same_v<V, double>) {
        auto runs = [&](auto take) {
          return by_runs(j, n, take, [&](int k) {
            const long long x = in[k];
            const bool nul = has_null && x == tnull;
            if (!wide_value(wide_exact(x, scale, zero), nul, undef, out[k])) return false;
            null[k] = nul;
            return true;
          });
        };
        if (fast.limit >= 0) {
          if (fast.flip) return runs([&](int k) { return fast.take<true, false>(in + k, out + k, null + k); });
          if (fast.scaled) return runs([&](int k) { return fast.take<false, true>(in + k, out + k, null + k); });
          return runs([&](int k) { return fast.take<false, false>(in + k, out + k, null + k); });
        }
      }
      if (plain) return run([&](long long x, bool nul, V& o) { return wide_value(x, nul, undef, o); });
      if (unsigned_)
        return run([&](long long x, bool nul, V& o) {
          return wide_value(static_cast<unsigned long long>(x) ^ (1ULL << 63), nul, undef, o);
        });
      if (small)
        return run([&, s = static_cast<long long>(scale), z = static_cast<long long>(zero)](long long x, bool nul, V& o) {
          long long e = 0;
          if (!__builtin_mul_overflow(x, s, &e) && !__builtin_add_overflow(e, z, &e)) return wide_value(e, nul, undef, o);
          return wide_value(wide_exact(x, scale, zero), nul, undef, o);
        });
      return run([&](long long x, bool nul, V& o) { return wide_value(wide_exact(x, scale, zero), nul, undef, o); });
    });
    return;
  }
  if (c.form == Form::kLogicals) {
    std::vector<int> b(c.group), nul(c.group);
    emit([&](int r, int n) {
      int status = 0;
      fsgcfl(f, col, r, 1, n, b.data(), nul.data(), status);
      return status == 0;
    }, [&](int j, int n, V* out, bool* null) {
      for (; j < n; ++j) {
        out[j] = logical_value(b[j], nul[j] != 0, undef);
        null[j] = out[j] == undef;
      }
      return n;
    });
    return;
  }
  if constexpr (std::is_floating_point_v<V>) {
    if (c.raw_integers()) {
      // The integers as stored (bytes, shorts or ints), the null check of
      // the element get's read (stored == TNULL) made here.
      auto from = [&](auto* got) {
        using I = std::remove_reference_t<decltype(*got)>;
        const bool nulls = c.has_null && c.tnull >= std::numeric_limits<I>::min() &&
                           c.tnull <= std::numeric_limits<I>::max();
        const I tnull = nulls ? static_cast<I>(c.tnull) : 0;
        emit([&](int r, int n) {
          int status = 0;
          if constexpr (sizeof(I) == 4) fsgcvk(f, col, r, 1, n, 0, got, status);
          else if constexpr (sizeof(I) == 2) fsgcvi(f, col, r, 1, n, 0, got, status);
          else fsgcvb(f, col, r, 1, n, 0, got, status);
          return status == 0;
        }, [&](int j, int n, V* out, bool* null) {
          auto one = [&](int k) {
            null[k] = nulls && got[k] == tnull;
            out[k] = null[k] ? undef : static_cast<V>(got[k]);
          };
          if constexpr (std::is_same_v<V, double>)
            return by_runs(j, n, [&](int k) { return ints_as_doubles(got + k, nulls, tnull, out + k, null + k); }, one);
          return by_runs(j, n, [](int) { return false; }, one);
        });
      };
      if (c.code == TLONG || c.code == TINT) {
        std::vector<int> got(c.group);
        from(got.data());
      } else if (c.code == TSHORT) {
        std::vector<short> got(c.group);
        from(got.data());
      } else {
        std::vector<unsigned char> got(c.group);
        from(got.data());
      }
      return;
    }
    // Floats of a binary table without CFITSIO's null check, any other
    // cell with V's undefined value as CFITSIO's null.  An unscaled E
    // column read as doubles is read as its floats, which CFITSIO would
    // widen as they are.
    const bool floats = binary_floats(tp, cp);
    if constexpr (std::is_same_v<V, double>) {
      if (floats && c.code == TFLOAT && c.scale == 1 && c.zero == 0) {
        std::vector<float> got(c.group);
        emit([&](int r, int n) {
          int status = 0;
          fsgcve(f, col, r, 1, n, 0.0f, got.data(), status);
          return status == 0;
        }, [&](int j, int n, V* out, bool* null) {
          return by_runs(j, n, [&](int k) { return floats_as_doubles(got.data() + k, out + k, null + k); },
                         [&](int k) {
                           // The undefined real the element get refuses.
                           if (vos::is_indef(static_cast<V>(got[k]))) return false;
                           out[k] = float_value(static_cast<V>(got[k]), undef);
                           null[k] = out[k] == undef;
                           return true;
                         });
        });
        return;
      }
    }
    std::vector<V> got(c.group);
    emit([&](int r, int n) {
      int status = 0;
      if constexpr (std::is_same_v<V, double>) fsgcvd(f, col, r, 1, n, floats ? 0.0 : undef, got.data(), status);
      else fsgcve(f, col, r, 1, n, floats ? 0.0f : undef, got.data(), status);
      return status == 0;
    }, [&](int j, int n, V* out, bool* null) {
      const V* in = got.data();
      // The library's undefined value read is for the element get to
      // tell: refused (a value of a float column; of any other, a value
      // that reads so) or, read with CFITSIO's null check, a null.
      auto one = [&](int k) {
        if (vos::is_indef(in[k])) return false;
        out[k] = floats ? float_value(in[k], undef) : in[k];
        null[k] = out[k] == undef;
        return true;
      };
      if constexpr (std::is_same_v<V, double>)
        // A value of magnitude below the undefined double is finite, no
        // null and read as it is.
        return by_runs(j, n, [&](int k) { return floats_as_doubles(in + k, out + k, null + k); }, one);
      return by_runs(j, n, [](int) { return false; }, one);
    });
  } else if (cp->dtype == kTyReal || cp->dtype == kTyDouble) {
    // The nearest integer of the double read.
    const double max = std::is_same_v<V, int> ? 2147483647.0 : 32767.0;
    std::vector<double> got(c.group);
    emit([&](int r, int n) {
      int status = 0;
      fsgcvd(f, col, r, 1, n, kIndefD, got.data(), status);
      return status == 0;
    }, [&](int j, int n, V* out, bool* null) {
      for (; j < n; ++j) {
        out[j] = rounded_value(got[j], undef, max);
        null[j] = out[j] == undef;
      }
      return n;
    });
  } else {
    // An integer read as V's undefined value is null or a value that
    // cannot be told from it, which the element get tells apart.
    std::vector<V> got(c.group);
    emit([&](int r, int n) {
      int status = 0;
      if constexpr (std::is_same_v<V, int>) fsgcvk(f, col, r, 1, n, undef, got.data(), status);
      else fsgcvi(f, col, r, 1, n, undef, got.data(), status);
      return status == 0;
    }, [&](int j, int n, V* out, bool* null) {
      for (; j < n && got[j] != undef; ++j) {
        out[j] = got[j];
        null[j] = false;
      }
      return j;
    });
  }
}

// A typed range get: V's values and null flags, as range_get_cells<V>
// gives them (a value is null where it is V's undefined value).
template <class V>
void get_range(Table* tp, Column* cp, V* vals, bool* nulls, int first, int last) {
  if (first > last) return;
  const Cells c = cells_of(tp, cp, false);
  if (c.form == Form::kLoop) return tbl::range_get_cells<V>(tp, cp, vals, nulls, first, last);
  get_numbers<V>(tp, cp, c, [&](auto read, auto value) {
    get_groups<V>(tp, cp, c.group, vals, nulls, first, last, read, [&](int r, int j, int n) {
      return value(j, n, vals + (r - first), nulls + (r - first));
    });
  });
}

// The logical range get: a cell read as an int, null where it reads as
// the undefined int, true where it reads 1 (the element get's get_b_null).
void get_logical_range(Table* tp, Column* cp, bool* vals, bool* nulls, int first, int last) {
  if (first > last) return;
  const Cells c = cells_of(tp, cp, false);
  if (c.form == Form::kLoop) return tbl::range_get_cells<bool>(tp, cp, vals, nulls, first, last);
  std::vector<int> ints(c.group);
  std::unique_ptr<bool[]> undefined(new bool[c.group]);
  get_numbers<int>(tp, cp, c, [&](auto read, auto value) {
    get_groups<bool>(tp, cp, c.group, vals, nulls, first, last, read, [&](int r, int j, int n) {
      const int end = value(j, n, ints.data(), undefined.get());
      for (int k = j; k < end; ++k) {
        vals[r - first + k] = ints[k] == 1;
        nulls[r - first + k] = ints[k] == tbl::kIndefI;
      }
      return end;
    });
  });
}

// ---- Writes --------------------------------------------------------------------------

// The stored value CFITSIO makes of `x` in a column of type `code` scaled
// by `scale` and `zero` lies well within the type (CFITSIO writes it with
// no status); false where it may not, or where x is no finite number:
// the element put then writes it.
bool converts(int code, double x, double scale, double zero) {
  if (!std::isfinite(x)) return false;
  const double s = (x - zero) / scale;  // as CFITSIO scales it
  switch (code) {
    case TBYTE: return s >= 0 && s <= 255;
    case TSHORT: return s >= -32768 && s <= 32767;
    case TLONG: case TINT: return s >= -2147483648.0 && s <= 2147483647.0;
    case TLONGLONG: return std::fabs(s) < 0x1p62;
    case TFLOAT: return std::fabs(s) <= FLT_MAX;
    case TDOUBLE: return std::isfinite(s);
    default: return false;
  }
}

// The buffers of the stored integers a put hands CFITSIO, a group's worth.
struct Scratch {
  std::unique_ptr<unsigned char[]> bytes;
  std::unique_ptr<short[]> shorts;
  std::unique_ptr<int[]> ints;
};

// For the doubles put into an unscaled column of a binary table: the
// values every one of which the element put writes as it is (none
// undefined, rounded or refused) and CFITSIO converts with no status,
// lo <= x <= hi (whole numbers where `whole`; -hi <= x <= hi where
// `symmetric`), and the undefined double (written as the column's null)
// where `undefined_ok`.
struct Plain {
  double lo = 0, hi = -1;
  bool symmetric = false, whole = false, undefined_ok = false;
  bool any = false;  // false: no double is plain
  int code = 0;      // the column's type code
  long long tnull = 0;

  // True when each of x[0..8) is plain.
  template <bool Symmetric, bool Whole, bool UndefinedOk>
  bool all(const double* x) const {
#if defined(__SSE2__)
    const __m128d l = _mm_set1_pd(lo), h = _mm_set1_pd(hi), u = _mm_set1_pd(kIndefD);
    const __m128d real = _mm_set1_pd(static_cast<double>(tbl::kIndefR));
    const __m128d mask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    auto in = [&](int i) {
      const __m128d v = _mm_loadu_pd(x + i);
      __m128d ok = Symmetric ? _mm_cmple_pd(_mm_and_pd(v, mask), h)
                             : _mm_and_pd(_mm_cmpge_pd(v, l), _mm_cmple_pd(v, h));
      if constexpr (Whole) ok = _mm_and_pd(ok, _mm_cmpeq_pd(_mm_cvtepi32_pd(_mm_cvttpd_epi32(v)), v));
      else ok = _mm_andnot_pd(_mm_cmpeq_pd(v, real), ok);  // the undefined real is put undefined
      if constexpr (UndefinedOk) ok = _mm_or_pd(ok, _mm_cmpeq_pd(v, u));
      return ok;
    };
    return _mm_movemask_pd(_mm_and_pd(_mm_and_pd(in(0), in(2)), _mm_and_pd(in(4), in(6)))) == 3;
#else
    for (int i = 0; i < kLanes; ++i)
      if (!one(x[i])) return false;
    return true;
#endif
  }

  // The stored integers of plain whole doubles v[0..n) (ints, shorts or
  // bytes, I), the undefined double as the column's TNULL `tnull` (which
  // CFITSIO writes for a null, as it is).
  template <class I>
  void integers(const double* v, int n, I tnull, I* out) const {
    int k = 0;
#if defined(__SSE2__)
    // cvttpd2dq takes the undefined double to the least int, which no
    // plain value is (nor, packed, the least short): it becomes TNULL.
    const __m128i least = _mm_set1_epi32(INT_MIN), t = _mm_set1_epi32(tnull);
    auto four = [&](int i) {
      const __m128i a = _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_loadu_pd(v + i)), _mm_cvttpd_epi32(_mm_loadu_pd(v + i + 2)));
      const __m128i m = _mm_cmpeq_epi32(a, least);
      return _mm_or_si128(_mm_andnot_si128(m, a), _mm_and_si128(m, t));
    };
    for (; n - k >= kLanes; k += kLanes) {
      const __m128i a = four(k), b = four(k + 4);
      if constexpr (sizeof(I) == 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k + 4), b);
      } else if constexpr (sizeof(I) == 2) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packs_epi32(a, b));
      } else {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_setzero_si128()));
      }
    }
#endif
    for (; k < n; ++k) out[k] = v[k] == kIndefD ? tnull : static_cast<I>(v[k]);
  }

  bool one(double v) const {
    // (A whole number is one that an int holds.)
    const bool in = v >= lo && v <= hi && v != static_cast<double>(tbl::kIndefR) &&
                    (!whole || (std::fabs(v) < 2147483648.0 && static_cast<double>(static_cast<int>(v)) == v));
    return in || (undefined_ok && v == kIndefD);
  }

  // True when each of x[0..n) is plain.
  bool all(const double* x, int n) const {
    auto runs = [&](auto run) {
      int k = 0;
      for (; n - k >= kLanes; k += kLanes)
        if (!run(x + k)) return false;
      for (; k < n; ++k)
        if (!one(x[k])) return false;
      return true;
    };
    if (whole) {
      if (undefined_ok) return runs([&](const double* p) { return all<false, true, true>(p); });
      return runs([&](const double* p) { return all<false, true, false>(p); });
    }
    if (symmetric) {
      if (undefined_ok) return runs([&](const double* p) { return all<true, false, true>(p); });
      return runs([&](const double* p) { return all<true, false, false>(p); });
    }
    if (undefined_ok) return runs([&](const double* p) { return all<false, false, true>(p); });
    return runs([&](const double* p) { return all<false, false, false>(p); });
  }
};

// True when the doubles v[0..n) put into rows r.. are plain (`p`) and
// pass the element put's checks (put_checks raises its refusal of one).
bool plain_group(Table* tp, Column* cp, int r, const double* v, int n, const Plain& p) {
  assert(!p.whole || p.lo > INT_MIN);  // the least int is no value
  if (!p.all(v, n)) return false;
  put_checks(tp, cp, r, v, n);
#ifndef NDEBUG
  {  // Plain values are the element put's own: none undefined but the undefined double.
    std::unique_ptr<bool[]> undefined(new bool[static_cast<std::size_t>(n)]);
    put_values(tp, cp, r, v, n, undefined.get(), nullptr);
    for (int j = 0; j < n; ++j) assert(undefined[j] == (v[j] == kIndefD));
  }
#endif
  return true;
}

// Puts the plain doubles v[0..n) into rows r.. as they are.
void put_plain(Table* tp, fitsfile* f, Column* cp, int r, const double* v, int n, const Plain& p,
               Scratch& scratch) {
  int status = 0;
  if (p.whole) {
    // Whole numbers within the column's type go to CFITSIO as the stored
    // integers they are, the undefined double as the column's TNULL.
    if (p.code == TBYTE) {
      p.integers(v, n, static_cast<unsigned char>(p.tnull), scratch.bytes.get());
      fspclb(f, cp->number, r, 1, n, scratch.bytes.get(), status);
    } else if (p.code == TSHORT) {
      p.integers(v, n, static_cast<short>(p.tnull), scratch.shorts.get());
      fspcli(f, cp->number, r, 1, n, scratch.shorts.get(), status);
    } else {
      p.integers(v, n, static_cast<int>(p.tnull), scratch.ints.get());
      fspclk(f, cp->number, r, 1, n, scratch.ints.get(), status);
    }
  } else {
    fspcnd(f, cp->number, r, 1, n, v, kIndefD, status);
  }
  tbferr(tp, cp, status);
}

// The plain doubles of a column (see Plain): its stored type's values
// that an integer column's put keeps (its undefined value and beyond are
// written undefined), a float's finite values, a double's finite ones.
Plain plain_doubles_of(const Column* cp, const Cells& c) {
  Plain p;
  if (c.form != Form::kNumbers || !c.binary || c.scale != 1 || c.zero != 0) return p;
  const bool integer = cp->dtype == kTyInt || cp->dtype == kTyShort;
  const double max = cp->dtype == kTyInt ? 2147483647.0 : 32767.0;
  p.any = true;
  switch (c.code) {
    case TBYTE: p.lo = 0, p.hi = 255; break;
    case TSHORT: p.lo = -32768, p.hi = 32767; break;
    case TLONG: case TINT: p.lo = -2147483648.0, p.hi = 2147483647.0; break;
    case TFLOAT: p.lo = -FLT_MAX, p.hi = FLT_MAX; break;
    case TDOUBLE: p.lo = -DBL_MAX, p.hi = DBL_MAX; break;
    default: p.any = false; return p;
  }
  if (integer) {
    p.lo = std::max(p.lo, -max);
    p.hi = std::min(p.hi, max);
    p.whole = true;
  }
  p.symmetric = p.lo == -p.hi;
  p.code = c.code == TINT ? TLONG : c.code;
  p.tnull = c.tnull;
  // The undefined double is written as the null, which CFITSIO has for a
  // float, and for an integer where the column has a TNULL its type holds
  // (written as it is); below a double's largest it needs no looking for.
  const bool held = (c.code == TBYTE && c.tnull >= 0 && c.tnull <= 255) ||
                    (c.code == TSHORT && c.tnull >= SHRT_MIN && c.tnull <= SHRT_MAX) ||
                    ((c.code == TLONG || c.code == TINT) && c.tnull >= INT_MIN && c.tnull <= INT_MAX);
  p.undefined_ok = c.code == TFLOAT || (c.has_null && held);
  if (c.code == TDOUBLE) p.undefined_ok = false;
  return p;
}

// Makes the checks of a put of vals into rows first..last of a numeric or
// logical column of one element per row, each as the element put of its
// row makes them (put_values), before the cell loop writes any row.
template <class V>
void check_rows(Table* tp, Column* cp, const V* vals, int first, int last) {
  if (!one_value_a_row(cp)) return;
  // No more room than the range needs, on the stack for a few rows (a
  // row put checks one).
  constexpr int kFewRows = 16;
  const int group = static_cast<int>(std::min<long long>(std::max(g_group, 1), 1LL + last - first));
  bool few_undefined[kFewRows];
  long long few_stored[kFewRows];
  std::unique_ptr<bool[]> many_undefined;
  std::vector<long long> many_stored;
  bool* undefined = few_undefined;
  long long* stored = few_stored;
  if (group > kFewRows) {
    many_undefined.reset(new bool[group]);
    many_stored.resize(static_cast<std::size_t>(group));
    undefined = many_undefined.get();
    stored = many_stored.data();
  }
  for (int r = first; r <= last; r += group) {
    const int n = std::min(group, last - r + 1);
    put_values(tp, cp, r, vals + (r - first), n, undefined, stored);
    if (last - r < group) break;
  }
}

// A row put as row_put_cells<V> makes it, but refused whole: the value of
// each column of one number or logical a row is checked first as its
// element put checks it (check_rows), so that a value refused leaves the
// cells of the columns before it as they were.
template <class V>
void put_row(Table* tp, Column** cols, const V* vals, int ncols, int row) {
  for (int k = 0; k < ncols; ++k) check_rows(tp, cols[k], vals + k, row, row);
  tbl::row_put_cells<V>(tp, cols, vals, ncols, row);
}

// A typed range put as range_put_cells<V> makes it, of a column of one
// element per row of a binary table, but refused whole: every value is
// first checked as the element put of its row checks it (put_values,
// plain_group), the first refused in row order raised, naming its row,
// before anything is written; then the rows are written group by group,
// one CFITSIO call for each run of rows between those the element put
// writes itself (a value CFITSIO might not convert as it does, an
// undefined one of a column whose null is not CFITSIO's, which waits for
// one).  A group of doubles all plain (see Plain) is handed to CFITSIO as
// it is, the undefined double its null.  What the checks found is kept
// for the writes: a flag a row, and of a wide column its stored integer,
// beside the caller's own values.  A column the cell loop writes is
// checked whole first too (check_rows).
template <class V>
void put_range(Table* tp, Column* cp, const V* vals, int first, int last) {
  if (first > last) return;
  const Cells c = cells_of(tp, cp, true);
  if (c.form == Form::kLoop || !c.binary) {
    check_rows(tp, cp, vals, first, last);
    return tbl::range_put_cells<V>(tp, cp, vals, first, last);
  }
  fitsfile* f = fptr_waiting(tp);
  const int col = cp->number;
  const std::size_t rows = static_cast<std::size_t>(last - first) + 1;
  constexpr bool logical = std::is_same_v<V, bool>;
  Plain plain;
  Scratch scratch;
  if constexpr (std::is_same_v<V, double>) {
    plain = plain_doubles_of(cp, c);
    if (plain.any && plain.whole) {
      if (plain.code == TBYTE) scratch.bytes.reset(new unsigned char[c.group]);
      else if (plain.code == TSHORT) scratch.shorts.reset(new short[c.group]);
      else scratch.ints.reset(new int[c.group]);
    }
  }
  // Every value checked before anything is written.
  std::unique_ptr<bool[]> undefined_rows(new bool[rows]());
  std::vector<long long> stored_rows(c.form == Form::kWide ? rows : 0);
  std::vector<char> plain_groups;
  for (int r = first; r <= last; r += c.group) {
    const int n = std::min(c.group, last - r + 1);
    const std::size_t at = static_cast<std::size_t>(r - first);
    bool is_plain = false;
    if constexpr (std::is_same_v<V, double>) is_plain = plain.any && plain_group(tp, cp, r, vals + at, n, plain);
    plain_groups.push_back(is_plain ? 1 : 0);
    if (!is_plain)
      put_values(tp, cp, r, vals + at, n, undefined_rows.get() + at,
                 stored_rows.empty() ? nullptr : stored_rows.data() + at);
    if (last - r < c.group) break;
  }
  // The cells now hold values (those put undefined into a column that
  // waits for a null wait again as the element put writes them).
  rows_put(tp, cp, first, last);
  // Numbers go to CFITSIO as the element put hands them over: as V's type
  // (a bool as the double 1 or 0), a real one rounded to a double for an
  // integer column; `doubles` holds those given as doubles.
  using Number = std::conditional_t<logical, double, V>;
  const bool doubles = logical || (std::is_floating_point_v<V> && (cp->dtype == kTyInt || cp->dtype == kTyShort));
  constexpr Number none = logical ? kIndefD : tbl::undefined<Number>();
  std::vector<Number> numbers(c.form == Form::kNumbers && !doubles ? c.group : 0);
  std::vector<double> as_doubles(c.form == Form::kNumbers && doubles ? c.group : 0);
  std::vector<char> logicals(c.form == Form::kLogicals ? c.group : 0);
  constexpr char kNullLogical = 2;
  const bool* undefined = nullptr;  // the group's
  long long* stored = nullptr;
  // The value of row r + j, as CFITSIO takes it; false where the element
  // put must write it.
  auto take = [&](int j, V x) {
    if (c.form == Form::kLogicals) {
      logicals[j] = undefined[j] ? kNullLogical : static_cast<char>(x != 0 ? 1 : 0);
      return true;
    }
    double given = 0;
    if (undefined[j]) {
      if (doubles) as_doubles[j] = kIndefD;
      else numbers[j] = none;
      return c.has_null || c.code == TFLOAT || c.code == TDOUBLE;
    }
    if constexpr (logical) given = as_doubles[j] = x ? 1.0 : 0.0;
    else if (doubles) given = as_doubles[j] = std::round(static_cast<double>(x));
    else given = static_cast<double>(numbers[j] = x);
    return converts(c.code, given, c.scale, c.zero);
  };
  auto write = [&](int r, int j0, int j1) {  // rows r + j0 .. r + j1 - 1
    if (j1 <= j0) return;
    int status = 0;
    if (c.form == Form::kLogicals) {
      fspcnl(f, col, r + j0, 1, j1 - j0, logicals.data() + j0, kNullLogical, status);
    } else if (doubles) {
      fspcnd(f, col, r + j0, 1, j1 - j0, as_doubles.data() + j0, kIndefD, status);
    } else if constexpr (std::is_same_v<Number, double>) {
      fspcnd(f, col, r + j0, 1, j1 - j0, numbers.data() + j0, none, status);
    } else if constexpr (std::is_same_v<Number, float>) {
      fspcne(f, col, r + j0, 1, j1 - j0, numbers.data() + j0, none, status);
    } else if constexpr (std::is_same_v<Number, int>) {
      fspcnk(f, col, r + j0, 1, j1 - j0, numbers.data() + j0, none, status);
    } else {
      fspcni(f, col, r + j0, 1, j1 - j0, numbers.data() + j0, none, status);
    }
    tbferr(tp, cp, status);
  };
  auto write_stored = [&](int r, int j0, int j1) {  // a wide column's rows r + j0 .. r + j1 - 1
    if (j1 <= j0) return;
    int status = 0;
    fspcrjj(f, col, r + j0, 1, j1 - j0, stored + j0, status);
    tbferr(tp, cp, status);
  };
  std::size_t group = 0;
  for (int r = first; r <= last; r += c.group, ++group) {
    const int n = std::min(c.group, last - r + 1);
    const std::size_t at = static_cast<std::size_t>(r - first);
    const V* v = vals + at;
    undefined = undefined_rows.get() + at;
    stored = stored_rows.empty() ? nullptr : stored_rows.data() + at;
    if constexpr (std::is_same_v<V, double>) {
      if (plain_groups[group] != 0) {
        put_plain(tp, f, cp, r, v, n, plain, scratch);
        if (last - r < c.group) break;
        continue;
      }
    }
    if (c.form == Form::kWide) {
      // An undefined value is written as the column's TNULL, which is
      // what CFITSIO stores for a null; where it has none, the element put
      // writes it (the cell waits for a null).
      int from = 0;
      for (int j = 0;; ++j) {
        const void* at = std::memchr(undefined + j, 1, static_cast<std::size_t>(n - j));  // the next undefined
        if (at == nullptr) break;
        j = static_cast<int>(static_cast<const bool*>(at) - undefined);
        if (c.has_null) {
          stored[j] = c.tnull;
          continue;
        }
        write_stored(r, from, j);
        tbl::range_put_cells<V>(tp, cp, v + j, r + j, r + j);
        from = j + 1;
      }
      write_stored(r, from, n);
    } else {
      int from = 0;
      for (int j = 0; j < n; ++j) {
        if (take(j, v[j])) continue;
        write(r, from, j);
        tbl::range_put_cells<V>(tp, cp, v + j, r + j, r + j);
        from = j + 1;
      }
      write(r, from, n);
    }
    if (last - r < c.group) break;
  }
}

}  // namespace

namespace tbfits {

void set_group_rows(int rows) { g_group = rows > 0 ? rows : kGroupRows; }

}  // namespace tbfits

namespace tbl {

void tbfcgd(Table* tp, Column* cp, double* vals, bool* nulls, int first, int last) {
  get_range(tp, cp, vals, nulls, first, last);
}
void tbfcgr(Table* tp, Column* cp, float* vals, bool* nulls, int first, int last) {
  get_range(tp, cp, vals, nulls, first, last);
}
void tbfcgi(Table* tp, Column* cp, int* vals, bool* nulls, int first, int last) {
  get_range(tp, cp, vals, nulls, first, last);
}
void tbfcgs(Table* tp, Column* cp, short* vals, bool* nulls, int first, int last) {
  get_range(tp, cp, vals, nulls, first, last);
}
void tbfcgb(Table* tp, Column* cp, bool* vals, bool* nulls, int first, int last) {
  get_logical_range(tp, cp, vals, nulls, first, last);
}

void tbfcpd(Table* tp, Column* cp, const double* vals, int first, int last) {
  put_range(tp, cp, vals, first, last);
}
void tbfcpr(Table* tp, Column* cp, const float* vals, int first, int last) {
  put_range(tp, cp, vals, first, last);
}
void tbfcpi(Table* tp, Column* cp, const int* vals, int first, int last) {
  put_range(tp, cp, vals, first, last);
}
void tbfcps(Table* tp, Column* cp, const short* vals, int first, int last) {
  put_range(tp, cp, vals, first, last);
}
void tbfcpb(Table* tp, Column* cp, const bool* vals, int first, int last) {
  put_range(tp, cp, vals, first, last);
}

void tbfrpd(Table* tp, Column** cols, const double* vals, int ncols, int row) {
  put_row(tp, cols, vals, ncols, row);
}
void tbfrpr(Table* tp, Column** cols, const float* vals, int ncols, int row) {
  put_row(tp, cols, vals, ncols, row);
}
void tbfrpi(Table* tp, Column** cols, const int* vals, int ncols, int row) {
  put_row(tp, cols, vals, ncols, row);
}
void tbfrps(Table* tp, Column** cols, const short* vals, int ncols, int row) {
  put_row(tp, cols, vals, ncols, row);
}
void tbfrpb(Table* tp, Column** cols, const bool* vals, int ncols, int row) {
  put_row(tp, cols, vals, ncols, row);
}

}  // namespace tbl
