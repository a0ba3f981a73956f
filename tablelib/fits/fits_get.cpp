// Gets of values from FITS cells (fits_get.h): stored values read a
// window at a time, converted by the column's rules.
#include "fits_get.h"

#include <algorithm>
#include <cmath>
#include <cassert>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "fits_cells.h"
#include "fits_simd.h"
#include "tablelib/core/tbstorage.h"
#include "vos/indef.h"
#include "vos/scan.h"
#include "vos/strings.h"

using namespace tbfio;
using tbl::Column;
using tbl::Table;

namespace tbfits {

namespace {

// Elements read and converted at once (window_rows).
constexpr int kWindow = 8192;
int g_window = kWindow;

// The text of a number read, for its refusal.
std::string number_text(double x) { return value_text(x); }

// A window of stored values of type S of the column.
template <class S>
int read_stored(fitsfile* f, const Column* cp, int row, long long first, long long n, S* s, int& status) {
  return fsgcsv(f, cp->number, row, first, n, s, status);
}

// The values of type T of the stored values raw[0..n) of a column of
// numbers, as the rules read them.  A value refused goes to refused(j,
// its text, no_double), which raises; the values before it are read.
template <class T, class S, class Refused>
void convert_read(const Rules& r, const S* raw, int n, T* out, bool* nulls, Refused refused) {
  const int end = read_values(r, raw, n, out, nulls);
  if (end < n) refused(end, read_text(r, raw[end]), r.kind == CellKind::kWide && std::is_same_v<T, double>);
}

// The values of type T of ASCII fields read as doubles d[0..n) with their
// null flags (refused as convert_read refuses).
template <class T, class Refused>
void convert_ascii(const Rules& r, const double* d, const char* flags, int n, T* out, bool* nulls,
                   Refused refused) {
  for (int j = 0; j < n; ++j) {
    const bool null = flags[j] != 0;
    T v = undefined_of<T>();
    if (!null) {
      if constexpr (std::is_same_v<T, bool>) {
        if (vos::is_indef(d[j])) refused(j, number_text(d[j]), false);
        v = logical_of(d[j]);
      } else if constexpr (std::is_floating_point_v<T>) {
        v = static_cast<T>(d[j]);
        if (vos::is_indef(v)) refused(j, number_text(d[j]), false);
      } else if (r.kind == CellKind::kAsciiInteger) {
        if (d[j] >= std::numeric_limits<T>::min() && d[j] <= std::numeric_limits<T>::max()) {
          v = static_cast<T>(d[j]);
          if (v == undefined_of<T>()) refused(j, number_text(d[j]), false);
        }
      } else {
        v = rounded_value(d[j], undefined_of<T>(), static_cast<double>(std::numeric_limits<T>::max()));
      }
    }
    out[j] = v;
    nulls[j] = null || (!std::is_same_v<T, bool> && v == undefined_of<T>());
  }
}

// The values of type T of logicals v[0..n) with their null flags.
template <class T>
void convert_logical(const int* v, const int* flags, int n, T* out, bool* nulls) {
  for (int j = 0; j < n; ++j) {
    const bool null = flags[j] != 0;
    if constexpr (std::is_same_v<T, bool>) out[j] = !null && v[j] != 0;
    else out[j] = logical_value(v[j], null, undefined_of<T>());
    nulls[j] = null;
  }
}

// The values of type T of string elements: the number each text reads as
// (a bool: yes, y, true or t), undefined where it reads as none.
template <class T>
void convert_texts(const std::vector<std::string>& texts, int n, T* out, bool* nulls) {
  for (int j = 0; j < n; ++j) {
    const std::string& text = j < static_cast<int>(texts.size()) ? texts[static_cast<std::size_t>(j)] : std::string();
    T v = undefined_of<T>();
    bool null = false;
    if constexpr (std::is_same_v<T, bool>) {
      std::string t = vos::lower(text);
      while (!t.empty() && t.back() == ' ') t.pop_back();
      v = t == "yes" || t == "y" || t == "true" || t == "t";
      null = t.empty() || t == "indef";
    } else {
      vos::sscan(text);
      if constexpr (std::is_same_v<T, double>) vos::gargd(v);
      else if constexpr (std::is_same_v<T, float>) vos::gargr(v);
      else if constexpr (std::is_same_v<T, int>) vos::gargi(v);
      else vos::gargs(v);
      if (vos::nscan() < 1) v = undefined_of<T>();
      null = v == undefined_of<T>();
    }
    out[j] = v;
    nulls[j] = null;
  }
}

// Room for the stored values and null flags of a window: on the stack
// for the few elements of a cell, else taken once for the run.
class Scratch {
 public:
  // Bytes for each element of a window: a value of 8 bytes and its flags.
  static constexpr std::size_t kPerElement = 16;
  explicit Scratch(int elements) {
    const std::size_t bytes = static_cast<std::size_t>(elements) * kPerElement;
    if (bytes > sizeof small_) big_.reset(new unsigned char[bytes]);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  // Room for n values of type V from byte 0, and n flags after them.
  template <class V>
  V* values() {
    return reinterpret_cast<V*>(base());
  }
  template <class F>
  F* flags(int n) {
    return reinterpret_cast<F*>(base() + static_cast<std::size_t>(n) * 8);
  }
  // Room for the n null flags of a caller that wants none, after both.
  bool* unwanted(int n) { return reinterpret_cast<bool*>(base() + static_cast<std::size_t>(n) * 12); }

 private:
  unsigned char* base() { return big_ ? big_.get() : small_; }
  alignas(16) unsigned char small_[64 * kPerElement];
  std::unique_ptr<unsigned char[]> big_;
};

// ---- CFITSIO's own reads, where they read as the rules do --------------------------------

// A failed read of get_cell: a value past the caller's type gives the
// cell back (false, the messages dropped) for the run to read again as the
// rules do; a failure of the file raises, as the run's read would.
bool give_back(const Table* tp, const Column* cp, int status) {
  if (status != NUM_OVERFLOW) tbferr(tp, cp, status);
  ftcmsg();
  return false;
}

// The typed reads of CFITSIO with a null value, and with null flags.
int typed_read(fitsfile* f, int col, int row, long long first, int n, double nulval, double* v, int& status,
               bool* any = nullptr) {
  return fsgcvd(f, col, row, first, n, nulval, v, status, any);
}
int typed_read(fitsfile* f, int col, int row, long long first, int n, float nulval, float* v, int& status,
               bool* any = nullptr) {
  return fsgcve(f, col, row, first, n, nulval, v, status, any);
}
int typed_read(fitsfile* f, int col, int row, long long first, int n, int nulval, int* v, int& status,
               bool* any = nullptr) {
  return fsgcvk(f, col, row, first, n, nulval, v, status, any);
}
int typed_read(fitsfile* f, int col, int row, long long first, int n, short nulval, short* v, int& status,
               bool* any = nullptr) {
  return fsgcvi(f, col, row, first, n, nulval, v, status, any);
}

// The null flags of values read with T's undefined value as CFITSIO's
// null, where no value of the column reads as it: none where CFITSIO met
// no null (`any`).
template <class T>
void null_flags(const T* v, int n, bool any, bool* nulls) {
  if (any) simd::flags_equal(v, n, undefined_of<T>(), nulls);
  else simd::clear(nulls, n);
}
int flagged_read(fitsfile* f, int col, int row, long long first, int n, int* v, char* flags, int& status) {
  return fsgcfk(f, col, row, first, n, v, flags, status);
}
int flagged_read(fitsfile* f, int col, int row, long long first, int n, short* v, char* flags, int& status) {
  return fsgcfi(f, col, row, first, n, v, flags, status);
}

// True where no value of a column of integers scaled by TSCAL and TZERO
// reaches the library's undefined real (so none is refused as a float or
// double: an unscaled column's never does).
bool reaches_undefined(const Rules& r) {
  if (!r.scaled && r.kind != CellKind::kFractionK) return false;
  const double most = std::ldexp(1.0, 8 * integer_type(r.code).bytes - 1) + 1;
  return most * std::fabs(r.scale) + std::fabs(r.zero) >= 1e38;
}

// A window read by CFITSIO's own call, into the caller's buffer, where it
// reads as the rules do: a column's integers as doubles or reals (scaled
// by CFITSIO, as the rules scale them); its unscaled integers as ints or
// shorts; its floats without CFITSIO's null check (which would take an
// infinity for a null), a NaN taken for undefined here.  A refused value
// goes to refused() (the values after it are then left as they came).
// False, with nothing left to report, where the rules' own loops must
// read it (a value CFITSIO would not convert as they do).
template <class T, class Refused>
bool direct_window(fitsfile* f, const Column* cp, const Rules& r, int row, long long first, int n, T* out,
                   bool* nulls, Refused refused, int& status) {
  if constexpr (std::is_same_v<T, bool>) {
    return false;
  } else {
    constexpr T undef = undefined_of<T>();
    const int col = cp->number;
    const bool integers = r.kind == CellKind::kInteger || r.kind == CellKind::kBits ||
                          r.kind == CellKind::kScaledInteger || r.kind == CellKind::kFractionK;
    auto overflowed = [&] {  // a value past T: the rules make it undefined
      if (status != NUM_OVERFLOW) return false;
      ftcmsg();
      status = 0;
      return true;
    };
    char* flags = reinterpret_cast<char*>(nulls);  // CFITSIO's flags are 1 or 0
    bool any = false;
    if (integers && std::is_floating_point_v<T> && !reaches_undefined(r)) {
      if (typed_read(f, col, row, first, n, undef, out, status, &any) != 0) return !overflowed();
      null_flags(out, n, any, nulls);
      return true;
    }
    if constexpr (std::is_integral_v<T>) {
      if (r.kind != CellKind::kInteger && r.kind != CellKind::kBits) return false;
      const IntegerType& stored = integer_type(r.code);
      if (undef < stored.least || undef > stored.most) {
        // No stored value is T's undefined one: read as they are.
        if (typed_read(f, col, row, first, n, undef, out, status, &any) != 0) return !overflowed();
        null_flags(out, n, any, nulls);
        return true;
      }
      if (flagged_read(f, col, row, first, n, out, flags, status) != 0) return !overflowed();
      const int end = simd::first_unflagged(out, flags, n, undef);
      simd::set_flagged(out, nulls, end, undef);  // the values before a refused one read
      if (end < n) refused(end, value_text(static_cast<long long>(out[end])), false);
      return true;
    } else {
      if (r.kind != CellKind::kReal) return false;
      if (typed_read(f, col, row, first, n, T(0), out, status) != 0) return !overflowed();  // 0: no null check
      const int end = simd::undefined_nans(out, n, undef, nulls);
      if (end < n) refused(end, value_text(static_cast<double>(out[end])), false);
      return true;
    }
  }
}

// Reads a window of n elements of the run, from element `first` of row
// `row` (going on into the next rows): the values into out[0..n), their
// null flags into nulls[0..n), a refused one to refused().
template <class T, class Refused>
int read_window(Table* tp, const Column* cp, const Rules& r, int row, long long first, int n, T* out, bool* nulls,
                Scratch& scratch, Refused refused, int& status) {
  fitsfile* f = fptr(tp);
  if (r.kind == CellKind::kLogical) {
    int* v = scratch.values<int>();
    int* flags = scratch.flags<int>(n);
    if (fsgcfl(f, cp->number, row, first, n, v, flags, status) == 0) convert_logical(v, flags, n, out, nulls);
    return status;
  }
  if (r.kind == CellKind::kString) {
    std::vector<std::string> texts;
    if (fsgcvs(f, cp->number, row, first, n, vos::kMaxLine, "", texts, status) == 0)
      convert_texts(texts, n, out, nulls);
    return status;
  }
  if (r.ascii) {
    double* d = scratch.values<double>();
    char* flags = scratch.flags<char>(n);
    if (fsgcfd(f, cp->number, row, first, n, d, flags, status) == 0)
      convert_ascii(r, d, flags, n, out, nulls, refused);
    return status;
  }
  if (direct_window(f, cp, r, row, first, n, out, nulls, refused, status)) return status;
  with_stored_type(r, [&](auto stored) {
    using S = decltype(stored);
    if constexpr (!std::is_same_v<S, char>) {  // logicals: above
      S* raw = scratch.values<S>();
      if (read_stored(f, cp, row, first, n, raw, status) == 0) convert_read(r, raw, n, out, nulls, refused);
    }
  });
  return status;
}

}  // namespace

template <class T>
bool get_cell(Table* tp, const Column* cp, const Rules& r, int row, int first, int n, T* out) {
  if constexpr (std::is_same_v<T, bool>) {
    return false;
  } else {
    constexpr T undef = undefined_of<T>();
    constexpr int kFew = 16;
    if (n > kFew || r.ascii) return false;
    fitsfile* f = tp->fits->f;
    const int col = cp->number;
    int status = 0;
    const bool integers = r.kind == CellKind::kInteger || r.kind == CellKind::kBits ||
                          r.kind == CellKind::kScaledInteger || r.kind == CellKind::kFractionK;
    if constexpr (std::is_floating_point_v<T>) {
      if (integers && !reaches_undefined(r)) {  // no value is refused
        if (typed_read(f, col, row, first, n, undef, out, status) != 0) return give_back(tp, cp, status);
        return true;
      }
      if (r.kind != CellKind::kReal) return false;
      if (typed_read(f, col, row, first, n, T(0), out, status) != 0) return give_back(tp, cp, status);
      bool nulls[kFew];
      if (simd::undefined_nans(out, n, undef, nulls) < n) return false;  // a value refused: the run says so
      return true;
    } else {
      if (r.kind != CellKind::kInteger && r.kind != CellKind::kBits) return false;
      if (typed_read(f, col, row, first, n, undef, out, status) != 0) return give_back(tp, cp, status);
      const IntegerType& stored = integer_type(r.code);
      if (undef < stored.least || undef > stored.most) return true;
      for (int j = 0; j < n; ++j)
        if (out[j] == undef) return false;  // a null or a value refused: the run tells them apart
      return true;
    }
  }
}

template <class T>
void get_run(Table* tp, const Column* cp, const Rules& r, int row, long long first, int n, T* out, bool* nulls,
             bool one_cell) {
  assert(r.kind != CellKind::kRefused && !r.ascii_wide);
  if (n < 1) return;
  // One element a row of an array column: row by row.
  const int step = !one_cell && cp->nelem != 1 ? 1 : g_window;
  const int room = std::min(n, step);
  Scratch scratch(room);
  for (int at = 0; at < n; at += step) {
    const int m = std::min(step, n - at);
    const int wrow = one_cell ? row : row + at;
    const long long wfirst = one_cell ? first + at : first;
    bool* flags = nulls != nullptr ? nulls + at : scratch.unwanted(room);
    // A value refused: a range reads its row as the cell get does, which
    // refuses it with the cell get's outcome.
    auto refused = [&](int j, const std::string& text, bool no_double) {
      const int rr = one_cell ? row : wrow + j;
      if (!one_cell) tbl::range_get_cells<T>(tp, const_cast<Column*>(cp), out + at + j, flags + j, rr, rr);
      if (no_double) refuse_no_double(tp, cp, rr, text);
      refuse_read(tp, cp, rr, text);
    };
    int status = 0;
    if (read_window(tp, cp, r, wrow, wfirst, m, out + at, flags, scratch, refused, status) == 0) continue;
    // The file failed under the window: the elements of a range row by
    // row, up to the one whose read fails, which raises.
    if (one_cell) tbferr(tp, cp, status);
    ftcmsg();
    for (int j = 0; j < m; ++j) {
      status = 0;
      read_window(tp, cp, r, wrow + j, first, 1, out + at + j, flags + j, scratch,
                  [&](int, const std::string& text, bool no_double) { refused(j, text, no_double); }, status);
      tbferr(tp, cp, status);
    }
  }
}

int window_rows() { return g_window; }
void set_group_rows(int rows) { g_window = rows > 0 ? rows : kWindow; }

template bool get_cell<double>(Table*, const Column*, const Rules&, int, int, int, double*);
template bool get_cell<float>(Table*, const Column*, const Rules&, int, int, int, float*);
template bool get_cell<int>(Table*, const Column*, const Rules&, int, int, int, int*);
template bool get_cell<short>(Table*, const Column*, const Rules&, int, int, int, short*);
template bool get_cell<bool>(Table*, const Column*, const Rules&, int, int, int, bool*);
template void get_run<double>(Table*, const Column*, const Rules&, int, long long, int, double*, bool*, bool);
template void get_run<float>(Table*, const Column*, const Rules&, int, long long, int, float*, bool*, bool);
template void get_run<int>(Table*, const Column*, const Rules&, int, long long, int, int*, bool*, bool);
template void get_run<short>(Table*, const Column*, const Rules&, int, long long, int, short*, bool*, bool);
template void get_run<bool>(Table*, const Column*, const Rules&, int, long long, int, bool*, bool*, bool);

}  // namespace tbfits
