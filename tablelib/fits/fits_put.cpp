// Puts of values into FITS cells (fits_put.h): the values of a put
// converted and checked by the column's rules, then written.
#include "fits_put.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "fits_cells.h"
#include "fits_simd.h"
#include "tablelib/core/tberrors.h"
#include "vos/format.h"

using namespace tbfio;
using tbl::Column;
using tbl::Table;

namespace tbfits {

namespace {

// CFITSIO's null of a float and of a double column: every bit set.
const float kNullFloat = std::bit_cast<float>(0xFFFFFFFFu);
const double kNullDouble = std::bit_cast<double>(0xFFFFFFFFFFFFFFFFull);

// The most bytes of stored values (and a flag a value) a put converts
// whole before it writes them.
constexpr long long kWholeBytes = 8LL << 20;

// Room for n values of type V: on the stack for a few (a cell's), else on
// the heap.
template <class V>
class Room {
 public:
  explicit Room(int n) {
    if (n > kFew) big_.reset(new V[static_cast<std::size_t>(n)]);
  }
  V* get() { return big_ ? big_.get() : small_; }

 private:
  static constexpr int kFew = 64;
  V small_[kFew];
  std::unique_ptr<V[]> big_;
};

// The stored value of type S of an outcome of the rules.
template <class S>
inline S stored_as(const Stored& st) {
  if constexpr (std::is_floating_point_v<S>) return static_cast<S>(st.d);
  else return static_cast<S>(st.i);
}

// The stored value of type S of an undefined element of the column.
template <class S>
inline S undefined_as(const Rules& r) {
  if constexpr (std::is_same_v<S, char>) return kNullLogical;
  else if constexpr (std::is_same_v<S, float>) return kNullFloat;
  else if constexpr (std::is_same_v<S, double>) return r.ascii ? (r.null == NullKind::kNull ? tbl::kIndefD : 0.0) : kNullDouble;
  else return r.null == NullKind::kNull ? static_cast<S>(r.stored_null) : S{};
}

// convert for a column of kind K.
template <CellKind K, class S, class T, class Places>
bool convert_as(const Table* tp, const Column* cp, const Rules& r, const T* v, int n, S* s, bool* undefined,
                Places places) {
  bool any = false;
  for (int j = 0; j < n; ++j) {
    Stored st;
    Refusal why = Refusal::kNone;
    const Outcome o = store<K>(r, caller_value(r, v[j]), st, why);
    if (o == Outcome::kValue) [[likely]] {
      if constexpr (K == CellKind::kBits) {
        if (rules_detail::bits_past(r, places(j).element, st.i)) refuse(tp, cp, r, places(j).row, caller_text(v[j]), Refusal::kBitsPast);
      }
      if (s != nullptr) s[j] = stored_as<S>(st);
      if (undefined != nullptr) undefined[j] = false;
      continue;
    }
    if (o == Outcome::kUndefined) {
      if (r.null == NullKind::kNone) refuse(tp, cp, r, places(j).row, caller_text(v[j]), Refusal::kNoNull);
      if (s != nullptr) s[j] = undefined_as<S>(r);
      if (undefined != nullptr) undefined[j] = true;
      any = true;
      continue;
    }
    refuse(tp, cp, r, places(j).row, caller_text(v[j]), why);
  }
  return any;
}

// Converts v[0..n) into stored values s[0..n) (s null: checks only) and
// flags the undefined ones; raises the first refusal.  Returns whether
// any is undefined.
template <class S, class T, class Places>
bool convert(const Table* tp, const Column* cp, const Rules& r, const T* v, int n, S* s, bool* undefined,
             Places places) {
  switch (r.kind) {
    case CellKind::kLogical: return convert_as<CellKind::kLogical>(tp, cp, r, v, n, s, undefined, places);
    case CellKind::kBits: return convert_as<CellKind::kBits>(tp, cp, r, v, n, s, undefined, places);
    case CellKind::kInteger: return convert_as<CellKind::kInteger>(tp, cp, r, v, n, s, undefined, places);
    case CellKind::kScaledInteger:
      return convert_as<CellKind::kScaledInteger>(tp, cp, r, v, n, s, undefined, places);
    case CellKind::kWide: return convert_as<CellKind::kWide>(tp, cp, r, v, n, s, undefined, places);
    case CellKind::kFractionK: return convert_as<CellKind::kFractionK>(tp, cp, r, v, n, s, undefined, places);
    case CellKind::kReal: return convert_as<CellKind::kReal>(tp, cp, r, v, n, s, undefined, places);
    case CellKind::kAsciiInteger:
      return convert_as<CellKind::kAsciiInteger>(tp, cp, r, v, n, s, undefined, places);
    case CellKind::kAsciiNumber: return convert_as<CellKind::kAsciiNumber>(tp, cp, r, v, n, s, undefined, places);
    default: assert(false && "no numbers of strings or refused columns"); return false;
  }
}

// Writes the stored values s[0..n) into the run from element `first` of
// row `row`.
template <class S>
void write_stored(Table* tp, const Column* cp, const Rules& r, int row, long long first, long long n, const S* s) {
  fitsfile* f = fptr_waiting(tp);
  int status = 0;
  if constexpr (std::is_same_v<S, char>) {
    fspcnl(f, cp->number, row, first, n, s, kNullLogical, status);
  } else if constexpr (std::is_same_v<S, double>) {
    if (r.ascii) fspcnd(f, cp->number, row, first, n, s, tbl::kIndefD, status);
    else fspcsv(f, cp->number, row, first, n, s, status);
  } else {
    fspcsv(f, cp->number, row, first, n, s, status);
  }
  tbferr(tp, cp, status);
}

// Tells fits_nulls.h what a write of the run wrote: the cells hold values
// (one_cell: elements of one cell; else whole cells of rows), but the
// undefined elements of a column that waits for a null, which wait.
template <class Places>
void written(Table* tp, const Column* cp, const Rules& r, int row, long long first, int n, bool one_cell,
             const bool* undefined, bool any, Places places) {
  if (one_cell) cells_put(tp, cp, row, static_cast<int>(first), n);
  else rows_put(tp, cp, row, row + n - 1);
  if (!any || r.null != NullKind::kWaits) return;
  for (int j = 0; j < n; ++j) {
    if (!undefined[j]) continue;
    int k = j;
    while (k + 1 < n && undefined[k + 1]) ++k;
    const Place p = places(j);
    if (one_cell) cells_undefined(tp, cp, p.row, static_cast<int>(p.element), k - j + 1);
    else
      for (int i = j; i <= k; ++i) cells_undefined(tp, cp, places(i).row, 1, 1);
    j = k;
  }
}

// ---- Windows converted many values at a time ---------------------------------------------

// The fast conversion of a window of caller type T into an unscaled
// column of a binary table where every value of it is one the rules store
// as it is: of an integer column (B, I, J; simd::IntegerPlain) a whole
// number of the stored type that is neither the column's TNULL nor the
// library's undefined value of its type, or T's undefined value into a
// column with a null; of a float or double column (E, D; simd::to_reals)
// any value but a finite double past the floats into E.  Any other window
// is converted value by value (convert).
template <class T>
struct FastPut {
  const Rules& r;
  explicit FastPut(const Rules& rules) : r(rules) {}
  // The values of a K column of unit scale (none, or TZERO 2^63): each
  // the integer nearest it, halves away from zero, less TZERO, as the
  // rules store it (checked against them where asserts are on); false at
  // the first the rules take otherwise (undefined, past 64 bits, the TNULL).
  bool to_wide(const T* v, int n, long long* out) const {
    const bool offset = r.unsigned64;
    for (int j = 0; j < n; ++j) {
      long long x = 0;
      if constexpr (std::is_floating_point_v<T>) {
        // Within 64 bits (no infinity or NaN, and so not the undefined
        // value): the part toward zero, then the half away from it.
        const double d = static_cast<double>(v[j]);
        if (!(d > -0x1p63 && d < 0x1p63)) return false;
        x = static_cast<long long>(d);
        const double f = d - static_cast<double>(x);  // exact; 0 from 2^52 on
        x += static_cast<long long>(f >= 0.5) - static_cast<long long>(f <= -0.5);
      } else {
        if (caller_undefined(v[j])) return false;
        x = v[j];
      }
      if (offset) {
        if (x < 0) return false;
        x = static_cast<long long>(static_cast<unsigned long long>(x) ^ (1ULL << 63));  // x - 2^63
      }
      if (r.has_read_null && x == r.read_null) return false;
      assert(as_the_rules<CellKind::kWide>(v[j], x));
      if (out != nullptr) out[j] = x;
    }
    return true;
  }
  // The values of an integer column scaled by TSCAL and TZERO (B, I, J;
  // K by a fraction): each (value - TZERO) / TSCAL, halves away from zero,
  // as the rules store it (checked against them where asserts are on);
  // false at the first the rules take otherwise (undefined, at 10^38 or
  // past, past the stored type, the TNULL).
  template <class S>
  bool to_scaled(const T* v, int n, S* out) const {
    const bool wide = r.kind == CellKind::kFractionK;
    const IntegerType& t = integer_type(r.code);
    const double lo = wide ? -0x1p63 : static_cast<double>(t.least);
    const double past = wide ? 0x1p63 : static_cast<double>(t.most) + 1.0;  // exact
    for (int j = 0; j < n; ++j) {
      if constexpr (std::is_floating_point_v<T>) {
        if (!(std::fabs(v[j]) < T(1e38))) return false;  // the undefined value, infinities, NaNs among them
      } else {
        if (caller_undefined(v[j])) return false;
      }
      const double x = rules_detail::scaled_stored(r, static_cast<double>(v[j]));
      if (!(x >= lo && x < past)) return false;
      const long long q = static_cast<long long>(x);
      if (r.has_read_null && q == r.read_null) return false;
      assert(wide ? as_the_rules<CellKind::kFractionK>(v[j], q) : as_the_rules<CellKind::kScaledInteger>(v[j], q));
      if (out != nullptr) out[j] = static_cast<S>(q);
    }
    return true;
  }
  // Whether the rules of a column of kind K store v as q (the asserts of
  // the loops above).
  template <CellKind K>
  bool as_the_rules(const T& v, long long q) const {
    Stored st;
    Refusal why = Refusal::kNone;
    return store<K>(r, v, st, why) == Outcome::kValue && st.i == q;
  }
  // True where every one of v[0..n) is stored as it is, none undefined.
  bool as_they_are(const T* v, int n) const {
    if constexpr (std::is_same_v<T, short> || std::is_same_v<T, int>) {
      // Of the column's own type: only the TNULL and the undefined value
      // are stored otherwise.
      if (!r.fast_integers) return false;
      const T tnull = r.plain.has_tnull ? static_cast<T>(r.plain.tnull) : undefined_of<T>();
      return simd::none_of(v, n, tnull, undefined_of<T>());
    }
    return false;
  }
  // Converts v[0..n) into out[0..n) (null: checks only); false where some
  // value is not plain.
  template <class S>
  bool operator()(const T* v, int n, S* out) const {
    if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool> && !std::is_floating_point_v<S> &&
                  !std::is_same_v<S, char>) {
      if (r.kind == CellKind::kScaledInteger || r.kind == CellKind::kFractionK) return to_scaled(v, n, out);
    }
    if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool> && std::is_same_v<S, long long>)
      return r.kind == CellKind::kWide && r.wide_scale == 1 && to_wide(v, n, out);
    if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) {
      if constexpr (std::is_same_v<S, unsigned char> || std::is_same_v<S, short> || std::is_same_v<S, int>)
        return r.fast_integers && simd::to_integers(v, n, out, r.plain);
      if constexpr (std::is_floating_point_v<S>)
        return r.fast_reals && simd::to_reals(v, n, out, std::is_same_v<S, float> ? S(kNullFloat) : S(kNullDouble));
    }
    return false;
  }
};

}  // namespace

template <class T, class Places>
void check_run(const Table* tp, const Column* cp, const Rules& r, const T* v, int n, Places places) {
  with_stored_type(r, [&](auto stored) {
    using S = decltype(stored);
    const int window = window_rows();
    for (int at = 0; at < n; at += window)
      convert<S>(tp, cp, r, v + at, std::min(window, n - at), static_cast<S*>(nullptr), nullptr,
                 [&](int j) { return places(at + j); });
  });
}

template <class T>
void put_run(Table* tp, Column* cp, const Rules& r, int row, long long first, int n, const T* v, bool one_cell,
             bool checked) {
  if (n < 1) return;
  auto places = [&](int j) {
    return one_cell ? Place{row, first + j} : Place{row + j, 1};
  };
  if (!one_cell && cp->nelem != 1) {
    // Element 1 of the cells of an array column: checked whole, then
    // written cell by cell.
    if (!checked) check_run(tp, cp, r, v, n, places);
    for (int j = 0; j < n; ++j) put_run(tp, cp, r, row + j, 1, 1, v + j, true, true);
    return;
  }
  // Windows converted many values at a time where the fast conversion
  // takes them, the others value by value; every one checked before
  // anything is written: a put whose stored values take at most
  // kWholeBytes is converted whole, then written; a larger one is checked
  // whole, then converted again window by window as it is written.
  const FastPut<T> fast(r);
  const int window = window_rows();
  with_stored_type(r, [&](auto stored) {
    using S = decltype(stored);
    const bool whole = static_cast<long long>(n) * static_cast<long long>(sizeof(S) + 1) <= kWholeBytes;
    auto convert_window = [&](int at, S* s, bool* undefined) {
      const int m = std::min(window, n - at);
      if (fast(v + at, m, s)) return false;
      if (s == nullptr) {
        check_run(tp, cp, r, v + at, m, [&](int j) { return places(at + j); });
        return false;
      }
      return convert<S>(tp, cp, r, v + at, m, s, undefined, [&](int j) { return places(at + j); });
    };
    auto write_window = [&](int at, const S* s, const bool* undefined, bool any) {
      const int m = std::min(window, n - at);
      const int wrow = one_cell ? row : row + at;
      const long long wfirst = one_cell ? first + at : first;
      write_stored(tp, cp, r, wrow, wfirst, m, s);
      written(tp, cp, r, wrow, wfirst, m, one_cell, undefined, any, [&](int j) { return places(at + j); });
    };
    // Values of the stored type with none undefined, each one stored as
    // it is, go as the caller gave them.
    if constexpr (std::is_same_v<S, T>) {
      if (fast.as_they_are(v, n)) {
        for (int at = 0; at < n; at += window) write_window(at, v + at, nullptr, false);
        return;
      }
    }
    const int room = whole ? n : std::min(n, window);
    Room<S> s(room);
    Room<bool> undefined(room);
    if (n <= window) {  // one window
      const bool any = convert_window(0, s.get(), undefined.get());
      write_window(0, s.get(), undefined.get(), any);
      return;
    }
    if (whole) {
      std::vector<char> any(static_cast<std::size_t>((n + window - 1) / window), 0);
      for (int at = 0, w = 0; at < n; at += window, ++w) any[static_cast<std::size_t>(w)] = convert_window(at, s.get() + at, undefined.get() + at);
      for (int at = 0, w = 0; at < n; at += window, ++w)
        write_window(at, s.get() + at, undefined.get() + at, any[static_cast<std::size_t>(w)] != 0);
      return;
    }
    if (!checked)
      for (int at = 0; at < n; at += window) convert_window(at, nullptr, nullptr);
    for (int at = 0; at < n; at += window) {
      const bool any = convert_window(at, s.get(), undefined.get());
      write_window(at, s.get(), undefined.get(), any);
    }
  });
}

template <class T>
bool put_cell(Table* tp, Column* cp, const Rules& r, int row, int first, int n, const T* v) {
  constexpr int kFew = 16;
  if (n > kFew) return false;
  const FastPut<T> fast(r);
  return with_stored_type(r, [&](auto stored) {
    using S = decltype(stored);
    S s[kFew];
    if (!fast(v, n, s)) return false;
    write_stored(tp, cp, r, row, first, n, s);
    cells_put(tp, cp, row, first, n);
    return true;
  });
}

template <class T>
Prepared prepare(const Table* tp, const Column* cp, const Rules& r, int row, const T& v) {
  Prepared p;
  if (r.kind == CellKind::kString) {
    if constexpr (std::is_same_v<T, std::string>) p.text = v;
    else p.undefined = !number_text(v, p.text);
    return p;
  }
  with_stored_type(r, [&](auto stored) {
    using S = decltype(stored);
    S s{};
    p.undefined = convert<S>(tp, cp, r, &v, 1, &s, nullptr, RowPlaces{row});
    if constexpr (std::is_floating_point_v<S>) p.s.d = s;
    else p.s.i = s;
  });
  return p;
}

void write_prepared(Table* tp, Column* cp, const Rules& r, int row, const Prepared& p) {
  if (r.kind == CellKind::kString) {
    if (p.undefined) {
      int status = 0;
      write_undefined(tp, fptr_waiting(tp), cp, r.null, row, 1, 1, status);
      tbferr(tp, cp, status);
      return;
    }
    put_texts(tp, cp, row, 1, 1, &p.text, static_cast<int>(p.text.size()));
    return;
  }
  with_stored_type(r, [&](auto stored) {
    using S = decltype(stored);
    S s{};
    if constexpr (std::is_floating_point_v<S>) s = static_cast<S>(p.s.d);
    else s = static_cast<S>(p.s.i);
    write_stored(tp, cp, r, row, 1, 1, &s);
    const bool undefined = p.undefined;
    written(tp, cp, r, row, 1, 1, true, &undefined, undefined, CellPlaces{row, 1});
  });
}

void put_texts(Table* tp, Column* cp, int row, long long first, int n, const std::string* v, int maxch) {
  if (n < 1) return;
  int status = 0;
  fspcls(fptr_waiting(tp), cp->number, row, first, n, std::max(maxch, 0), v, status);
  tbferr(tp, cp, status);
}

template <class T>
bool number_text(T v, std::string& text) {
  if (caller_undefined(v)) return false;
  if constexpr (std::is_same_v<T, bool>) text = v ? "yes" : "no";
  else if constexpr (std::is_same_v<T, double>) text = vos::sprintf("%-25.16g", v);
  else if constexpr (std::is_same_v<T, float>) text = vos::sprintf("%-15.7g", v);
  else text = vos::sprintf("%-10d", static_cast<int>(v));
  return true;
}

#define TBFITS_PUT_TYPE(T)                                                                              \
  template void check_run<T, CellPlaces>(const Table*, const Column*, const Rules&, const T*, int,      \
                                         CellPlaces);                                                   \
  template void check_run<T, RowPlaces>(const Table*, const Column*, const Rules&, const T*, int,       \
                                        RowPlaces);                                                     \
  template void put_run<T>(Table*, Column*, const Rules&, int, long long, int, const T*, bool, bool);   \
  template bool put_cell<T>(Table*, Column*, const Rules&, int, int, int, const T*);                   \
  template Prepared prepare<T>(const Table*, const Column*, const Rules&, int, const T&);
TBFITS_PUT_TYPE(double)
TBFITS_PUT_TYPE(float)
TBFITS_PUT_TYPE(int)
TBFITS_PUT_TYPE(short)
TBFITS_PUT_TYPE(bool)
TBFITS_PUT_TYPE(std::string)
#undef TBFITS_PUT_TYPE
template bool number_text<double>(double, std::string&);
template bool number_text<float>(float, std::string&);
template bool number_text<int>(int, std::string&);
template bool number_text<short>(short, std::string&);
template bool number_text<bool>(bool, std::string&);

}  // namespace tbfits
