// Entry points for whole-table operations, array elements, rows and column
// ranges.  Arrays of the caller's scalar types are handed to the table
// routines in place; 32-bit bools and null flags cross through bool arrays
// of the same length; string arrays cross by their slot (xtables_frame.h).
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

#include "tablelib/fits/tbfits.h"
#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "xtables_frame.h"

using namespace xtables;

namespace {

// Number of rows of a column range (0 when last is below first).
std::size_t range_count(int first, int last) {
  // Computed in long: first 3 and last 5 give 3 rows, while first 5 and last 3 give -1, which
  // becomes 0.
  long n = static_cast<long>(last) - static_cast<long>(first) + 1;
  return n < 1 ? 0 : static_cast<std::size_t>(n);
}

// A caller's array that must be there when it is to hold count entries.
void need_array(const void* p, std::size_t count, const char* routine) {
  // A null array is accepted when nothing is to be stored; otherwise vos::error reports
  // kErrGeneral with the routine's name, such as "tbtsrt:  null array pointer".
  if (p == nullptr && count > 0)
    vos::error(tbl::kErrGeneral, std::string(routine) + ":  null array pointer");
}

// The bool arrays the calls keep for the next ones (two at most are in
// use at once), each of up to kKeptBools entries: a large array made anew
// would be fresh memory, which the system hands over page by page at
// every call.
constexpr std::size_t kKeptBools = std::size_t{1} << 20;
// v holds size entries, and busy marks the slot as lent to a live Bools.
struct KeptBools {
  std::unique_ptr<bool[]> v;
  std::size_t size = 0;
  bool busy = false;
};
// One pair per thread, so the busy flags need no lock; two, because a bool row or column get holds
// its values and its null flags at the same time.
thread_local KeptBools t_kept[2];

// A bool array of n entries (the caller's 32-bit bools or null flags),
// every one false, or each the caller's bool `from` gives.
// Sets n bools false, sixteen a store (a large block's memset, a string
// instruction, costs as many instructions as it has bytes: the compilers
// are asked not to make the loop one).
#if defined(__clang__)
[[clang::no_builtin("memset")]]
#else
[[gnu::optimize("no-tree-loop-distribute-patterns")]]
#endif
inline void clear(bool* v, std::size_t n) {
  // i only grows up to n, so n - i never wraps; for n = 37, two stores clear entries 0 to 31 and
  // the loop below clears 32 to 36.
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; n - i >= 16; i += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(v + i), _mm_setzero_si128());
#endif
  for (; i < n; ++i) v[i] = false;
}

// Lends one of the kept arrays, or owns a fresh one, for its lifetime; the destructor hands a kept
// one back.
struct Bools {
  std::unique_ptr<bool[]> own;
  KeptBools* kept = nullptr;
  bool* v = nullptr;
  std::size_t n;
  explicit Bools(std::size_t count, const int* from = nullptr) : n(count) {
    for (KeptBools& k : t_kept) {
      // A busy slot is skipped, and a count above kKeptBools never takes a slot, so kept arrays
      // stay at most kKeptBools long.
      if (k.busy || count > kKeptBools) continue;
      if (k.size < count) {
        // Grows only when the slot is too small, dropping the old contents, which the code below
        // overwrites for all n entries anyway.
        k.v.reset(new bool[count]);
        k.size = count;
      }
      k.busy = true;
      kept = &k;
      v = k.v.get();
      break;
    }
    // When both slots are busy or the count is too large, a fresh array is made, of at least one
    // entry, so v is never null even for a count of zero.
    if (v == nullptr) {
      own.reset(new bool[count > 0 ? count : 1]);
      v = own.get();
    }
    // Nonzero ints become true, so 7 becomes true; without from, every entry starts false, so an
    // entry the routine leaves alone reads as false.
    if (from != nullptr)
      for (std::size_t i = 0; i < n; ++i) v[i] = from[i] != 0;
    else
      clear(v, n);
  }
  ~Bools() {
    // The slot is freed for the next call; an owned array goes with the unique_ptr.
    if (kept != nullptr) kept->busy = false;
  }
  // A copy would hand the same kept slot back twice.
  Bools(const Bools&) = delete;
  Bools& operator=(const Bools&) = delete;
  bool* get() { return v; }
  void to(int* out, std::size_t count) const {
    if (out == nullptr) return;
    // Only the shorter of the two lengths is copied, so a smaller count, as when a get reports
    // fewer entries, stops early.
    const std::size_t m = count < n ? count : n;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen at a time: each bool's byte (0 or 1) widened to an int.
    const __m128i zero = _mm_setzero_si128();
    for (; m - i >= 16; i += 16) {
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
      // Bytes 0-7 and 8-15 are widened to 16 bits, then each half is widened again to 32 bits,
      // giving four groups of four ints in order, the same 0 or 1 values the tail loop gives.
      const __m128i lo = _mm_unpacklo_epi8(b, zero), hi = _mm_unpackhi_epi8(b, zero);
      __m128i* o = reinterpret_cast<__m128i*>(out + i);
      _mm_storeu_si128(o, _mm_unpacklo_epi16(lo, zero));
      _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(lo, zero));
      _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(hi, zero));
      _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(hi, zero));
    }
#endif
    // This loop also does the whole copy when SSE2 is absent.
    for (; i < m; ++i) out[i] = v[i] ? 1 : 0;
  }
};

// The caller's type of an element type: the caller's bools are 32-bit ints.
template <class V>
using Caller = std::conditional_t<std::is_same_v<V, bool>, int, V>;

// Picks the branch at compile time, so a numeric type never builds a Bools.
template <class V>
constexpr bool kIsBool = std::is_same_v<V, bool>;

}  // namespace

// ---- whole tables -------------------------------------------------------------

void c_tbtcpy(const char* inname, const char* outname) {
  run([&] {
    // Both names are made inside run, so an allocation failure is captured as an error.
    std::string a = in(inname), b = in(outname);
    tbl::tbtcpy(a, b);
  });
}

void c_tbtren(const char* inname, const char* outname) {
  run([&] {
    std::string a = in(inname), b = in(outname);
    tbl::tbtren(a, b);
  });
}

void c_tbtdel(const char* tablename) { run([&] { tbl::tbtdel(in(tablename)); }); }

int c_tbtacc(const char* tablename) {
  // v stays 0 when the routine raises.
  int v = 0;
  run([&] { v = tbl::tbtacc(in(tablename)); });
  return v;
}

void c_tbtsrt(TablePtr tp, int numcols, const ColumnPtr* colptr, int fold, int nindex,
              int* index) {
  run([&] {
    // Both arrays are checked before the sort, and fold becomes a bool, with any nonzero value
    // true.
    need_array(colptr, nch(numcols), "tbtsrt");
    need_array(index, nch(nindex), "tbtsrt");
    tbl::tbtsrt(T(tp), numcols, C(colptr), fold != 0, nindex, index);
  });
}

void c_tbfpri(const char* inname, const char* outname, int* copied) {
  // copied is in and out and is written back also after an error; a null pointer sends 0.
  int c = copied ? *copied : 0;
  run([&] {
    std::string a = in(inname), b = in(outname);
    tbl::tbfpri(a, b, c);
  });
  if (copied) *copied = c;
}

// ---- array elements ------------------------------------------------------------

namespace {

// `get` is the table routine of element type V, `who` its name.
template <class V, class F>
int array_get(TablePtr tp, ColumnPtr cp, int row, Caller<V>* buffer, int first, int nelem, F get,
              const char* who) {
  // Stays 0 when the routine raises, so an error copies no bools back.
  int n = 0;
  if constexpr (kIsBool<V>) {
    // Made before run and read after it, so its contents outlive the call; only the n entries the
    // routine reports come back, and a negative n gives none.
    Bools b(nch(nelem));
    run([&] {
      need_array(buffer, nch(nelem), who);
      n = get(T(tp), C(cp), row, b.get(), first, nelem);
    });
    b.to(buffer, nch(n));
  } else {
    run([&] {
      need_array(buffer, nch(nelem), who);
      // Numeric elements go into the caller's buffer directly, with no copy.
      n = get(T(tp), C(cp), row, buffer, first, nelem);
    });
  }
  return n;
}

template <class V, class F>
void array_put(TablePtr tp, ColumnPtr cp, int row, const Caller<V>* buffer, int first, int nelem,
               F put, const char* who) {
  // The buffer is checked before Bools reads from it, and the conversion sits inside run so that
  // an allocation failure is captured.
  run([&] {
    need_array(buffer, nch(nelem), who);
    if constexpr (kIsBool<V>) {
      Bools b(nch(nelem), buffer);
      put(T(tp), C(cp), row, b.get(), first, nelem);
    } else {
      put(T(tp), C(cp), row, buffer, first, nelem);
    }
  });
}

}  // namespace

// The explicit element type chooses the branch in array_get; the bool entry takes the caller's
// 32-bit ints.
int c_tbagtb(TablePtr tp, ColumnPtr cp, int row, int* buffer, int first, int nelem) {
  return array_get<bool>(tp, cp, row, buffer, first, nelem, tbl::tbagtb, "tbagtb");
}
int c_tbagtd(TablePtr tp, ColumnPtr cp, int row, double* buffer, int first, int nelem) {
  return array_get<double>(tp, cp, row, buffer, first, nelem, tbl::tbagtd, "tbagtd");
}
int c_tbagtr(TablePtr tp, ColumnPtr cp, int row, float* buffer, int first, int nelem) {
  return array_get<float>(tp, cp, row, buffer, first, nelem, tbl::tbagtr, "tbagtr");
}
int c_tbagti(TablePtr tp, ColumnPtr cp, int row, int* buffer, int first, int nelem) {
  return array_get<int>(tp, cp, row, buffer, first, nelem, tbl::tbagti, "tbagti");
}
int c_tbagts(TablePtr tp, ColumnPtr cp, int row, short* buffer, int first, int nelem) {
  return array_get<short>(tp, cp, row, buffer, first, nelem, tbl::tbagts, "tbagts");
}

int c_tbagtt(TablePtr tp, ColumnPtr cp, int row, char** cbuf, int maxch, int first, int nelem) {
  // nelem empty strings in slot 1, delivered even after an error at most maxch characters each, so
  // elements the routine never filled come back empty.
  OutArray out(1, maxch, nch(nelem));
  int n = 0;
  run([&] {
    need_array(cbuf, nch(nelem), "tbagtt");
    // The routine fills the slot's strings, not the caller's buffers.
    n = tbl::tbagtt(T(tp), C(cp), row, out.value.data(), maxch, first, nelem);
  });
  if (cbuf != nullptr) out.deliver(cbuf);
  return n;
}

void c_tbaptb(TablePtr tp, ColumnPtr cp, int row, const int* buffer, int first, int nelem) {
  array_put<bool>(tp, cp, row, buffer, first, nelem, tbl::tbaptb, "tbaptb");
}
void c_tbaptd(TablePtr tp, ColumnPtr cp, int row, const double* buffer, int first, int nelem) {
  array_put<double>(tp, cp, row, buffer, first, nelem, tbl::tbaptd, "tbaptd");
}
void c_tbaptr(TablePtr tp, ColumnPtr cp, int row, const float* buffer, int first, int nelem) {
  array_put<float>(tp, cp, row, buffer, first, nelem, tbl::tbaptr, "tbaptr");
}
void c_tbapti(TablePtr tp, ColumnPtr cp, int row, const int* buffer, int first, int nelem) {
  array_put<int>(tp, cp, row, buffer, first, nelem, tbl::tbapti, "tbapti");
}
void c_tbapts(TablePtr tp, ColumnPtr cp, int row, const short* buffer, int first, int nelem) {
  array_put<short>(tp, cp, row, buffer, first, nelem, tbl::tbapts, "tbapts");
}

void c_tbaptt(TablePtr tp, ColumnPtr cp, int row, const char* const* cbuf, int maxch, int first,
              int nelem) {
  run([&] {
    need_array(cbuf, nch(nelem), "tbaptt");
    // Each string is cut to maxch characters in slot 1, and a null entry is made empty.
    const auto& v = in_array(cbuf, nch(maxch), nch(nelem), 1);
    tbl::tbaptt(T(tp), C(cp), row, v.data(), maxch, first, nelem);
  });
}

// ---- rows --------------------------------------------------------------------------

namespace {

// A row get of a numeric type: values in place, null flags through bools.
template <class V, class F>
void row_get(const ColumnPtr* colptr, V* buffer, int* nullflag, int numcols, const char* who,
             F call) {
  // All flags start false, so a flag the routine leaves unset comes back as 0; made outside run so
  // they still exist for the copy after it.
  Bools nulls(nch(numcols));
  run([&] {
    // All three arrays are required whenever numcols is above 0.
    need_array(colptr, nch(numcols), who);
    need_array(buffer, nch(numcols), who);
    need_array(nullflag, nch(numcols), who);
    call(nulls.get());
  });
  // Copied back even after an error.
  nulls.to(nullflag, nch(numcols));
}

template <class V, class F>
void row_get_typed(TablePtr tp, const ColumnPtr* colptr, Caller<V>* buffer, int* nullflag,
                   int numcols, int row, F get, const char* who) {
  if constexpr (kIsBool<V>) {
    // The values take a second kept array while the null flags hold the first.
    Bools vals(nch(numcols));
    row_get(colptr, buffer, nullflag, numcols, who, [&](bool* nulls) {
      get(T(tp), C(colptr), vals.get(), nulls, numcols, row);
    });
    // Converted after row_get returns, while both arrays are still lent.
    vals.to(buffer, nch(numcols));
  } else {
    row_get(colptr, buffer, nullflag, numcols, who, [&](bool* nulls) {
      get(T(tp), C(colptr), buffer, nulls, numcols, row);
    });
  }
}

template <class V, class F>
void row_put(TablePtr tp, const ColumnPtr* colptr, const Caller<V>* buffer, int numcols, int row,
             F put, const char* who) {
  run([&] {
    need_array(colptr, nch(numcols), who);
    need_array(buffer, nch(numcols), who);
    if constexpr (kIsBool<V>) {
      // Converted inside run after the checks, so a null buffer is reported rather than read.
      Bools b(nch(numcols), buffer);
      put(T(tp), C(colptr), b.get(), numcols, row);
    } else {
      put(T(tp), C(colptr), buffer, numcols, row);
    }
  });
}

}  // namespace

void c_tbrgtb(TablePtr tp, const ColumnPtr* colptr, int* buffer, int* nullflag, int numcols,
              int row) {
  row_get_typed<bool>(tp, colptr, buffer, nullflag, numcols, row, tbl::tbrgtb, "tbrgtb");
}
void c_tbrgtd(TablePtr tp, const ColumnPtr* colptr, double* buffer, int* nullflag, int numcols,
              int row) {
  row_get_typed<double>(tp, colptr, buffer, nullflag, numcols, row, tbl::tbrgtd, "tbrgtd");
}
void c_tbrgtr(TablePtr tp, const ColumnPtr* colptr, float* buffer, int* nullflag, int numcols,
              int row) {
  row_get_typed<float>(tp, colptr, buffer, nullflag, numcols, row, tbl::tbrgtr, "tbrgtr");
}
void c_tbrgti(TablePtr tp, const ColumnPtr* colptr, int* buffer, int* nullflag, int numcols,
              int row) {
  row_get_typed<int>(tp, colptr, buffer, nullflag, numcols, row, tbl::tbrgti, "tbrgti");
}
void c_tbrgts(TablePtr tp, const ColumnPtr* colptr, short* buffer, int* nullflag, int numcols,
              int row) {
  row_get_typed<short>(tp, colptr, buffer, nullflag, numcols, row, tbl::tbrgts, "tbrgts");
}

void c_tbrgtt(TablePtr tp, const ColumnPtr* colptr, char** buffer, int* nullflag, int lenstring,
              int numcols, int row) {
  // numcols empty strings in slot 1, delivered at most lenstring characters each.
  OutArray out(1, lenstring, nch(numcols));
  // buffer goes to row_get only to be checked; the values fill the slot's strings.
  row_get(colptr, buffer, nullflag, numcols, "tbrgtt", [&](bool* nulls) {
    tbl::tbrgtt(T(tp), C(colptr), out.value.data(), nulls, lenstring, numcols, row);
  });
  // Delivered after the flags, also after an error.
  if (buffer != nullptr) out.deliver(buffer);
}

void c_tbrptb(TablePtr tp, const ColumnPtr* colptr, const int* buffer, int numcols, int row) {
  row_put<bool>(tp, colptr, buffer, numcols, row, tbl::tbrptb, "tbrptb");
}
void c_tbrptd(TablePtr tp, const ColumnPtr* colptr, const double* buffer, int numcols, int row) {
  row_put<double>(tp, colptr, buffer, numcols, row, tbl::tbrptd, "tbrptd");
}
void c_tbrptr(TablePtr tp, const ColumnPtr* colptr, const float* buffer, int numcols, int row) {
  row_put<float>(tp, colptr, buffer, numcols, row, tbl::tbrptr, "tbrptr");
}
void c_tbrpti(TablePtr tp, const ColumnPtr* colptr, const int* buffer, int numcols, int row) {
  row_put<int>(tp, colptr, buffer, numcols, row, tbl::tbrpti, "tbrpti");
}
void c_tbrpts(TablePtr tp, const ColumnPtr* colptr, const short* buffer, int numcols, int row) {
  row_put<short>(tp, colptr, buffer, numcols, row, tbl::tbrpts, "tbrpts");
}

void c_tbrptt(TablePtr tp, const ColumnPtr* colptr, const char* const* buffer, int lenstring,
              int numcols, int row) {
  run([&] {
    need_array(colptr, nch(numcols), "tbrptt");
    need_array(buffer, nch(numcols), "tbrptt");
    // Each string is cut to lenstring characters, and lenstring itself still reaches tbrptt.
    const auto& v = in_array(buffer, nch(lenstring), nch(numcols), 1);
    tbl::tbrptt(T(tp), C(colptr), v.data(), lenstring, numcols, row);
  });
}

void c_tbrudf(TablePtr tp, const ColumnPtr* colptr, int numcols, int row) {
  run([&] {
    need_array(colptr, nch(numcols), "tbrudf");
    tbl::tbrudf(T(tp), C(colptr), numcols, row);
  });
}

void c_tbrcpy(TablePtr itp, TablePtr otp, int iselrow, int oselrow) {
  run([&] { tbl::tbrcpy(T(itp), T(otp), iselrow, oselrow); });
}

void c_tbrcsc(TablePtr itp, TablePtr otp, const ColumnPtr* icp, const ColumnPtr* ocp, int irow,
              int orow, int ncols) {
  run([&] {
    // Both column lists must hold ncols entries.
    need_array(icp, nch(ncols), "tbrcsc");
    need_array(ocp, nch(ncols), "tbrcsc");
    tbl::tbrcsc(T(itp), T(otp), C(icp), C(ocp), irow, orow, ncols);
  });
}

void c_tbrswp(TablePtr tp, int row1, int row2) { run([&] { tbl::tbrswp(T(tp), row1, row2); }); }
void c_tbrdel(TablePtr tp, int firstrow, int lastrow) {
  run([&] { tbl::tbrdel(T(tp), firstrow, lastrow); });
}
void c_tbrnll(TablePtr tp, int firstrow, int lastrow) {
  run([&] { tbl::tbrnll(T(tp), firstrow, lastrow); });
}

// ---- column ranges ---------------------------------------------------------------------

namespace {

template <class V, class F>
void col_get(V* buffer, int* nullflag, int firstrow, int lastrow, const char* who, F call) {
  // The count comes from the row range, so rows 10 to 19 give 10.
  const std::size_t n = range_count(firstrow, lastrow);
  // Allocated before run and copied out after it, as in row_get.
  Bools nulls(n);
  run([&] {
    // Both arrays are required whenever the range is not empty.
    need_array(buffer, n, who);
    need_array(nullflag, n, who);
    call(nulls.get());
  });
  nulls.to(nullflag, n);
}

template <class V, class F>
void col_get_typed(TablePtr tp, ColumnPtr cp, Caller<V>* buffer, int* nullflag, int firstrow,
                   int lastrow, F get, const char* who) {
  if constexpr (kIsBool<V>) {
    // A second kept array holds the values, sized by the same range.
    Bools vals(range_count(firstrow, lastrow));
    col_get(buffer, nullflag, firstrow, lastrow, who, [&](bool* nulls) {
      get(T(tp), C(cp), vals.get(), nulls, firstrow, lastrow);
    });
    // Copied after col_get returns, up to the range's length.
    vals.to(buffer, range_count(firstrow, lastrow));
  } else {
    col_get(buffer, nullflag, firstrow, lastrow, who, [&](bool* nulls) {
      get(T(tp), C(cp), buffer, nulls, firstrow, lastrow);
    });
  }
}

template <class V, class F>
void col_put(TablePtr tp, ColumnPtr cp, const Caller<V>* buffer, int firstrow, int lastrow, F put,
             const char* who) {
  run([&] {
    // Counted inside run, and the same n bounds both the check and the conversion.
    const std::size_t n = range_count(firstrow, lastrow);
    need_array(buffer, n, who);
    if constexpr (kIsBool<V>) {
      Bools b(n, buffer);
      put(T(tp), C(cp), b.get(), firstrow, lastrow);
    } else {
      put(T(tp), C(cp), buffer, firstrow, lastrow);
    }
  });
}

}  // namespace

void c_tbcgtb(TablePtr tp, ColumnPtr cp, int* buffer, int* nullflag, int firstrow, int lastrow) {
  col_get_typed<bool>(tp, cp, buffer, nullflag, firstrow, lastrow, tbl::tbcgtb, "tbcgtb");
}
void c_tbcgtd(TablePtr tp, ColumnPtr cp, double* buffer, int* nullflag, int firstrow,
              int lastrow) {
  col_get_typed<double>(tp, cp, buffer, nullflag, firstrow, lastrow, tbl::tbcgtd, "tbcgtd");
}
void c_tbcgtr(TablePtr tp, ColumnPtr cp, float* buffer, int* nullflag, int firstrow,
              int lastrow) {
  col_get_typed<float>(tp, cp, buffer, nullflag, firstrow, lastrow, tbl::tbcgtr, "tbcgtr");
}
void c_tbcgti(TablePtr tp, ColumnPtr cp, int* buffer, int* nullflag, int firstrow, int lastrow) {
  col_get_typed<int>(tp, cp, buffer, nullflag, firstrow, lastrow, tbl::tbcgti, "tbcgti");
}
void c_tbcgts(TablePtr tp, ColumnPtr cp, short* buffer, int* nullflag, int firstrow,
              int lastrow) {
  col_get_typed<short>(tp, cp, buffer, nullflag, firstrow, lastrow, tbl::tbcgts, "tbcgts");
}

void c_tbcgtt(TablePtr tp, ColumnPtr cp, char** buffer, int* nullflag, int lenstring,
              int firstrow, int lastrow) {
  // The values go straight into the caller's buffers.  An element the
  // routine does not reach (it failed first) must still come back as an
  // empty string with a zero flag: the flags start with a byte no routine
  // stores into a bool, and those still holding it are settled after.
  constexpr unsigned char kUnreached = 0xA5;
  const std::size_t n = range_count(firstrow, lastrow);
  // At least one entry, so the array exists even for an empty range; this array is not taken from
  // the kept ones.
  std::unique_ptr<bool[]> nulls(new bool[n > 0 ? n : 1]);
  // The flags are handled as bytes so that the mark can be written and found again.
  unsigned char* mark = reinterpret_cast<unsigned char*>(nulls.get());
  // Every flag holds the mark before the call; for n = 0 nothing is written.
  std::memset(mark, kUnreached, n);
  run([&] {
    need_array(buffer, n, "tbcgtt");
    need_array(nullflag, n, "tbcgtt");
    // The caller's buffers are passed directly, with no slot or copy in between.
    tbl::tbcgtt(T(tp), C(cp), buffer, nulls.get(), lenstring, firstrow, lastrow);
  });
  const auto settle = [&](std::size_t i) {
    const bool reached = mark[i] != kUnreached;
    // An unreached element is emptied only where its buffer exists.
    if (!reached && buffer != nullptr && buffer[i] != nullptr) buffer[i][0] = '\0';
    // A reached element returns its flag as 1 or 0, and an unreached one returns 0.
    if (nullflag != nullptr) nullflag[i] = reached && nulls[i] ? 1 : 0;
  };
  // Most flags come back false: a run of eight all zero (reached, none
  // undefined) is settled at once.
  constexpr std::size_t kRun = 8;
  std::size_t i = 0;
  // For n = 20 the runs cover entries 0 to 15, and the tail loop settles 16 to 19.
  for (; i + kRun <= n; i += kRun) {
    std::uint64_t run_of_flags;
    static_assert(sizeof run_of_flags == kRun);
    // memcpy reads eight flags as one word with no alignment demand.
    std::memcpy(&run_of_flags, mark + i, kRun);
    if (run_of_flags == 0) {
      if (nullflag != nullptr) std::memset(nullflag + i, 0, kRun * sizeof *nullflag);
      continue;
    }
    // A run holding any set flag or any mark is settled entry by entry.
    for (std::size_t j = i; j < i + kRun; ++j) settle(j);
  }
  for (; i < n; ++i) settle(i);
}

void c_tbcptb(TablePtr tp, ColumnPtr cp, const int* buffer, int firstrow, int lastrow) {
  col_put<bool>(tp, cp, buffer, firstrow, lastrow, tbl::tbcptb, "tbcptb");
}
void c_tbcptd(TablePtr tp, ColumnPtr cp, const double* buffer, int firstrow, int lastrow) {
  col_put<double>(tp, cp, buffer, firstrow, lastrow, tbl::tbcptd, "tbcptd");
}
void c_tbcptr(TablePtr tp, ColumnPtr cp, const float* buffer, int firstrow, int lastrow) {
  col_put<float>(tp, cp, buffer, firstrow, lastrow, tbl::tbcptr, "tbcptr");
}
void c_tbcpti(TablePtr tp, ColumnPtr cp, const int* buffer, int firstrow, int lastrow) {
  col_put<int>(tp, cp, buffer, firstrow, lastrow, tbl::tbcpti, "tbcpti");
}
void c_tbcpts(TablePtr tp, ColumnPtr cp, const short* buffer, int firstrow, int lastrow) {
  col_put<short>(tp, cp, buffer, firstrow, lastrow, tbl::tbcpts, "tbcpts");
}

void c_tbcptt(TablePtr tp, ColumnPtr cp, const char* const* buffer, int lenstring, int firstrow,
              int lastrow) {
  run([&] {
    // Unlike c_tbrptt, the strings are neither cut nor copied: buffer goes to tbcptt as it is.
    const std::size_t n = range_count(firstrow, lastrow);
    need_array(buffer, n, "tbcptt");
    tbl::tbcptt(T(tp), C(cp), buffer, lenstring, firstrow, lastrow);
  });
}
