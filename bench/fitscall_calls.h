// The calls of each numeric caller type of bench_fitscall, ours (the c_
// entry points) and CFITSIO's for the same work, so that one template
// measures every caller type:
//   d  c_tb?gtd / c_tb?ptd   ffgcvd / ffpcnd, ffpcld   (doubles)
//   r  c_tb?gtr / c_tb?ptr   ffgcve / ffpcne, ffpcle   (floats)
//   i  c_tb?gti / c_tb?pti   ffgcvk / ffpcnk, ffpclk   (ints)
//   s  c_tb?gts / c_tb?pts   ffgcvi / ffpcni, ffpcli   (shorts)
//   b  c_tb?gtb / c_tb?ptb   ffgcvl / ffpcll           (ints 0 or 1; CFITSIO's
//                                                       chars of a logical column)
// for column ranges (c_tbc), arrays (c_tba), rows (c_tbr) and single
// elements (c_tbe).  CFITSIO's gets give the caller's INDEF for an
// undefined cell (false for a bool), as ours do; its puts write the
// column's undefined value for the caller's INDEF (the null-value puts)
// where the values put hold undefined cells.
#pragma once

#include <fitsio.h>

#include <cstdio>
#include <vector>

#include "fitscall_data.h"
#include "halvo/c_tables.h"

namespace fitscall {

template <Caller C>
struct Call;

#define FITSCALL_NUMERIC(CALLER, TYPE, INDEF, OURS, GET, PUTN, PUT)                                   \
  template <>                                                                                       \
  struct Call<Caller::CALLER> {                                                                     \
    using T = TYPE; /* our buffers */                                                               \
    using F = TYPE; /* CFITSIO's buffers */                                                         \
    static T value(double p, bool undef) { return undef ? T(INDEF) : T(p); }                        \
    static F base_value(double p, bool undef) { return value(p, undef); }                           \
    static void col_get(TablePtr tp, ColumnPtr cp, T* b, int* n, int first, int last) {             \
      c_tbcgt##OURS(tp, cp, b, n, first, last);                                                     \
    }                                                                                               \
    static void col_put(TablePtr tp, ColumnPtr cp, const T* b, int first, int last) {               \
      c_tbcpt##OURS(tp, cp, b, first, last);                                                        \
    }                                                                                               \
    static int arr_get(TablePtr tp, ColumnPtr cp, int row, T* b, int n) {                           \
      return c_tbagt##OURS(tp, cp, row, b, 1, n);                                                   \
    }                                                                                               \
    static void arr_put(TablePtr tp, ColumnPtr cp, int row, const T* b, int n) {                    \
      c_tbapt##OURS(tp, cp, row, b, 1, n);                                                          \
    }                                                                                               \
    static void row_get(TablePtr tp, const ColumnPtr* cps, T* b, int* n, int nc, int row) {         \
      c_tbrgt##OURS(tp, cps, b, n, nc, row);                                                        \
    }                                                                                               \
    static void row_put(TablePtr tp, const ColumnPtr* cps, const T* b, int nc, int row) {           \
      c_tbrpt##OURS(tp, cps, b, nc, row);                                                           \
    }                                                                                               \
    static void cell_get(TablePtr tp, ColumnPtr cp, int row, T* b) { c_tbegt##OURS(tp, cp, row, b); } \
    static void cell_put(TablePtr tp, ColumnPtr cp, int row, T b) { c_tbept##OURS(tp, cp, row, b); }  \
    static void ff_get(fitsfile* f, int col, LONGLONG row, LONGLONG n, F* b, int* status) {        \
      int any = 0;                                                                                  \
      GET(f, col, row, 1, n, F(INDEF), b, &any, status);                                            \
    }                                                                                               \
    static void ff_put(fitsfile* f, int col, LONGLONG row, LONGLONG n, F* b, bool nulls,           \
                       int* status) {                                                               \
      if (nulls) PUTN(f, col, row, 1, n, b, F(INDEF), status);                                      \
      else PUT(f, col, row, 1, n, b, status);                                                       \
    }                                                                                               \
  };

FITSCALL_NUMERIC(D, double, kIndefD, d, ffgcvd, ffpcnd, ffpcld)
FITSCALL_NUMERIC(R, float, kIndefR, r, ffgcve, ffpcne, ffpcle)
FITSCALL_NUMERIC(I, int, kIndefI, i, ffgcvk, ffpcnk, ffpclk)
FITSCALL_NUMERIC(S, short, kIndefS, s, ffgcvi, ffpcni, ffpcli)
#undef FITSCALL_NUMERIC

// Bools: ours ints 0 and 1 (an undefined cell reads false), CFITSIO's the
// chars of a logical column (no undefined cell is put: a bool has none).
template <>
struct Call<Caller::B> {
  using T = int;
  using F = char;
  static T value(double p, bool undef) { return undef ? 0 : p != 0; }
  static F base_value(double p, bool undef) { return F(value(p, undef)); }
  static void col_get(TablePtr tp, ColumnPtr cp, T* b, int* n, int first, int last) {
    c_tbcgtb(tp, cp, b, n, first, last);
  }
  static void col_put(TablePtr tp, ColumnPtr cp, const T* b, int first, int last) {
    c_tbcptb(tp, cp, b, first, last);
  }
  static int arr_get(TablePtr tp, ColumnPtr cp, int row, T* b, int n) {
    return c_tbagtb(tp, cp, row, b, 1, n);
  }
  static void arr_put(TablePtr tp, ColumnPtr cp, int row, const T* b, int n) {
    c_tbaptb(tp, cp, row, b, 1, n);
  }
  static void row_get(TablePtr tp, const ColumnPtr* cps, T* b, int* n, int nc, int row) {
    c_tbrgtb(tp, cps, b, n, nc, row);
  }
  static void row_put(TablePtr tp, const ColumnPtr* cps, const T* b, int nc, int row) {
    c_tbrptb(tp, cps, b, nc, row);
  }
  static void cell_get(TablePtr tp, ColumnPtr cp, int row, T* b) { c_tbegtb(tp, cp, row, b); }
  static void cell_put(TablePtr tp, ColumnPtr cp, int row, T b) { c_tbeptb(tp, cp, row, b); }
  static void ff_get(fitsfile* f, int col, LONGLONG row, LONGLONG n, F* b, int* status) {
    int any = 0;
    ffgcvl(f, col, row, 1, n, 0, b, &any, status);
  }
  static void ff_put(fitsfile* f, int col, LONGLONG row, LONGLONG n, F* b, bool, int* status) {
    ffpcll(f, col, row, 1, n, b, status);
  }
};

// The values v (of a column) as the caller's values, ours and CFITSIO's.
template <Caller C>
std::vector<typename Call<C>::T> ours_values(const Values& v) {
  std::vector<typename Call<C>::T> out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) out[i] = Call<C>::value(v.p[i], v.undef[i]);
  return out;
}

template <Caller C>
std::vector<typename Call<C>::F> base_values(const Values& v) {
  std::vector<typename Call<C>::F> out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) out[i] = Call<C>::base_value(v.p[i], v.undef[i]);
  return out;
}

// The values of columns cols[0..] row by row (as row calls take them).
template <class X>
std::vector<X> by_rows(const std::vector<std::vector<X>>& cols) {
  std::vector<X> out(cols.empty() ? 0 : cols.size() * cols[0].size());
  for (std::size_t c = 0; c < cols.size(); ++c)
    for (std::size_t r = 0; r < cols[c].size(); ++r) out[r * cols.size() + c] = cols[c][r];
  return out;
}

// True when out[i * stride] is the caller's value of v's cell i for every
// cell (and nulls[i * stride] its undefined flag, where given).
template <Caller C, class X>
bool gives(const Values& v, const X* out, std::size_t stride = 1, const int* nulls = nullptr) {
  for (std::size_t i = 0; i < v.size(); ++i) {
    const X want = X(Call<C>::value(v.p[i], v.undef[i]));
    const bool flag_ok = nulls == nullptr || (nulls[i * stride] != 0) == (v.undef[i] != 0);
    if (out[i * stride] == want && flag_ok) continue;
    std::fprintf(stderr, "bench_fitscall: cell %zu: %.17g (undefined flag %d) read as %.17g (flag %d)\n",
                 i, v.p[i], int(v.undef[i]), double(out[i * stride]),
                 nulls == nullptr ? -1 : nulls[i * stride]);
    return false;
  }
  return true;
}

}  // namespace fitscall
