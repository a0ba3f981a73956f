// Gets of values from FITS cells (fits_get.h): stored values read a
// window at a time, converted by the column's rules.
#include "fits_get.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "fits_cells.h"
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

// The text of a value read, for its refusal.
template <class X>
std::string read_text(X x) {
  if constexpr (std::is_floating_point_v<X>) return value_text(static_cast<double>(x));
  else return value_text(static_cast<long long>(x));
}

// A window of stored values of type S of the column.
template <class S>
int read_stored(fitsfile* f, const Column* cp, int row, long long first, long long n, S* s, int& status) {
  return fsgcsv(f, cp->number, row, first, n, s, status);
}

// The values of type T of the stored values raw[0..n) of a column of
// numbers, as the rules read each.  A value refused (it reads as T's
// undefined value but is none, or is a 64-bit integer no double holds)
// goes to refused(j, its text, no_double), which raises; out[j] and
// nulls[j] are then as they were.
template <class T, class S, class Refused>
void convert_read(const Rules& r, const S* raw, int n, T* out, bool* nulls, Refused refused) {
  for (int j = 0; j < n; ++j) {
    bool null = false;
    T v{};
    if constexpr (std::is_floating_point_v<S>) {
      if (!real_value(r, raw[j], v, null))
        refused(j, read_text(r.scaled ? raw[j] * r.scale + r.zero : static_cast<double>(raw[j])), false);
    } else if constexpr (std::is_same_v<S, long long>) {
      if (r.kind == CellKind::kWide) {
        null = r.has_read_null && raw[j] == r.read_null;
        const __int128 exact = wide_exact(raw[j], r.wide_scale, r.wide_zero);
        if (!wide_value(exact, null, undefined_of<T>(), v)) refused(j, value_text(exact), true);
      } else if (!integer_value(r, raw[j], v, null)) {
        refused(j, read_text(static_cast<double>(raw[j]) * r.scale + r.zero), false);
      }
    } else if (!integer_value(r, static_cast<long long>(raw[j]), v, null)) {
      refused(j, r.scaled ? read_text(static_cast<double>(raw[j]) * r.scale + r.zero) : read_text(raw[j]), false);
    }
    out[j] = v;
    if (nulls != nullptr) nulls[j] = null || (!std::is_same_v<T, bool> && v == undefined_of<T>());
  }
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
        if (vos::is_indef(d[j])) refused(j, read_text(d[j]), false);
        v = logical_of(d[j]);
      } else if constexpr (std::is_floating_point_v<T>) {
        v = static_cast<T>(d[j]);
        if (vos::is_indef(v)) refused(j, read_text(d[j]), false);
      } else if (r.kind == CellKind::kAsciiInteger) {
        if (d[j] >= std::numeric_limits<T>::min() && d[j] <= std::numeric_limits<T>::max()) {
          v = static_cast<T>(d[j]);
          if (v == undefined_of<T>()) refused(j, read_text(d[j]), false);
        }
      } else {
        v = rounded_value(d[j], undefined_of<T>(), static_cast<double>(std::numeric_limits<T>::max()));
      }
    }
    out[j] = v;
    if (nulls != nullptr) nulls[j] = null || (!std::is_same_v<T, bool> && v == undefined_of<T>());
  }
}

// The values of type T of logicals v[0..n) with their null flags.
template <class T>
void convert_logical(const int* v, const int* flags, int n, T* out, bool* nulls) {
  for (int j = 0; j < n; ++j) {
    const bool null = flags[j] != 0;
    if constexpr (std::is_same_v<T, bool>) out[j] = !null && v[j] != 0;
    else out[j] = logical_value(v[j], null, undefined_of<T>());
    if (nulls != nullptr) nulls[j] = null;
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
    if (nulls != nullptr) nulls[j] = null;
  }
}

// Reads a window of n elements of the run, from element `first` of row
// `row` (going on into the next rows): the values into out[0..n), a
// refused one to refused().
template <class T, class Refused>
int read_window(Table* tp, const Column* cp, const Rules& r, int row, long long first, int n, T* out, bool* nulls,
                Refused refused, int& status) {
  fitsfile* f = fptr(tp);
  if (r.kind == CellKind::kLogical) {
    std::unique_ptr<int[]> v(new int[static_cast<std::size_t>(n)]), flags(new int[static_cast<std::size_t>(n)]);
    if (fsgcfl(f, cp->number, row, first, n, v.get(), flags.get(), status) == 0)
      convert_logical(v.get(), flags.get(), n, out, nulls);
    return status;
  }
  if (r.kind == CellKind::kString) {
    std::vector<std::string> texts;
    if (fsgcvs(f, cp->number, row, first, n, vos::kMaxLine, "", texts, status) == 0)
      convert_texts(texts, n, out, nulls);
    return status;
  }
  if (r.ascii) {
    std::unique_ptr<double[]> d(new double[static_cast<std::size_t>(n)]);
    std::unique_ptr<char[]> flags(new char[static_cast<std::size_t>(n)]);
    if (fsgcfd(f, cp->number, row, first, n, d.get(), flags.get(), status) == 0)
      convert_ascii(r, d.get(), flags.get(), n, out, nulls, refused);
    return status;
  }
  with_stored_type(r, [&](auto stored) {
    using S = decltype(stored);
    if constexpr (!std::is_same_v<S, char>) {  // logicals: above
      std::unique_ptr<S[]> raw(new S[static_cast<std::size_t>(n)]);
      if (read_stored(f, cp, row, first, n, raw.get(), status) == 0)
        convert_read(r, raw.get(), n, out, nulls, refused);
    }
  });
  return status;
}

}  // namespace

template <class T>
void get_run(Table* tp, const Column* cp, const Rules& r, int row, long long first, int n, T* out, bool* nulls,
             bool one_cell) {
  assert(r.kind != CellKind::kRefused && !r.ascii_wide);
  if (n < 1) return;
  // One element a row of an array column: row by row.
  const int step = !one_cell && cp->nelem != 1 ? 1 : g_window;
  for (int at = 0; at < n; at += step) {
    const int m = std::min(step, n - at);
    const int wrow = one_cell ? row : row + at;
    const long long wfirst = one_cell ? first + at : first;
    // A value refused: a range reads its row as the cell get does, which
    // refuses it with the cell get's outcome.
    auto refused = [&](int j, const std::string& text, bool no_double) {
      const int rr = one_cell ? row : wrow + j;
      if (!one_cell)
        tbl::range_get_cells<T>(tp, const_cast<Column*>(cp), out + at + j, nulls == nullptr ? nullptr : nulls + at + j, rr, rr);
      if (no_double) refuse_no_double(tp, cp, rr, text);
      refuse_read(tp, cp, rr, text);
    };
    int status = 0;
    if (read_window(tp, cp, r, wrow, wfirst, m, out + at, nulls == nullptr ? nullptr : nulls + at, refused,
                    status) == 0)
      continue;
    // The file failed under the window: the elements of a range row by
    // row, up to the one whose read fails, which raises.
    if (one_cell) tbferr(tp, cp, status);
    ftcmsg();
    for (int j = 0; j < m; ++j) {
      status = 0;
      read_window(tp, cp, r, wrow + j, first, 1, out + at + j, nulls == nullptr ? nullptr : nulls + at + j,
                  [&](int, const std::string& text, bool no_double) { refused(j, text, no_double); }, status);
      tbferr(tp, cp, status);
    }
  }
}

int window_rows() { return g_window; }
void set_group_rows(int rows) { g_window = rows > 0 ? rows : kWindow; }

template void get_run<double>(Table*, const Column*, const Rules&, int, long long, int, double*, bool*, bool);
template void get_run<float>(Table*, const Column*, const Rules&, int, long long, int, float*, bool*, bool);
template void get_run<int>(Table*, const Column*, const Rules&, int, long long, int, int*, bool*, bool);
template void get_run<short>(Table*, const Column*, const Rules&, int, long long, int, short*, bool*, bool);
template void get_run<bool>(Table*, const Column*, const Rules&, int, long long, int, bool*, bool*, bool);

}  // namespace tbfits
