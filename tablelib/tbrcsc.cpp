// Copying columns of one row into columns of another row with conversion
// between their types, and exchanging two rows of a table.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "tablelib/core/tbcheck.h"
#include "tbintern.h"
#include "vos/error.h"
#include "vos/files.h"
#include "vos/strings.h"

namespace tbl {

namespace {

constexpr int kTextBuf = vos::kMaxLine;
constexpr int kLogicalRows = 8192;  // rows of a logical column read at once

bool is_text(int dtype) { return dtype < 0 || dtype == kTyChar; }

void need_writable(const Table* tp) {
  if (tp->readonly) tbterr(tp, kErrReadOnly, "can't write to table; it's readonly");
}

// An array cell (row `row` of column `cp` of `tp`) read short.
[[noreturn]] void short_array(const Table* tp, const Column* cp, int row) {
  vos::error(kErrGeneral, "tbrcsc:  can't read array entry (row " + std::to_string(row) + " of " +
                              tbcplc(tp, cp) + ")");
}

// Copies an array cell of e elements (row `row` of column `ci` of `in`)
// into one of f >= e elements; the elements after e become undefined.
template <class T, class Get, class Put>
void copy_array(const Table* in, const Column* ci, int row, int e, int f, T undef, Get get,
                Put put) {
  std::vector<T> buf(static_cast<std::size_t>(std::max(e, f)), undef);
  if (get(buf.data(), e) < e) short_array(in, ci, row);
  put(buf.data(), f);
}

}  // namespace

void copy_cell_values(Table* in, Table* out, Column* ci, Column* co, int inrow, int outrow) {
  const int e = ci->nelem;
  const int dt = ci->dtype;
  if (!is_text(dt) && dt != kTyBool && dt != kTyShort && dt != kTyInt && dt != kTyReal &&
      dt != kTyDouble)
    tbcerr(in, ci, kErrDataType, "tbrcsc:  bad data type; table or memory corrupted?");
  if (e <= 1) {
    if (is_text(dt)) {
      std::string s;
      tbegtt(in, ci, inrow, s, kTextBuf);
      tbeptt(out, co, outrow, s);
    } else if (dt == kTyBool) {
      // As a short, which keeps an undefined logical undefined; into text
      // as the logical it is (yes or no).
      short v = 0;
      tbegts(in, ci, inrow, v);
      if (v != kIndefS && is_text(co->dtype))
        tbeptb(out, co, outrow, v != 0);
      else
        tbepts(out, co, outrow, v);
    } else if (dt == kTyShort) {
      short v = 0;
      tbegts(in, ci, inrow, v);
      tbepts(out, co, outrow, v);
    } else if (dt == kTyInt) {
      int v = 0;
      tbegti(in, ci, inrow, v);
      tbepti(out, co, outrow, v);
    } else if (dt == kTyReal) {
      float v = 0;
      tbegtr(in, ci, inrow, v);
      tbeptr(out, co, outrow, v);
    } else {
      double v = 0;
      tbegtd(in, ci, inrow, v);
      tbeptd(out, co, outrow, v);
    }
    return;
  }
  const StorageOps* oo = ops_of(out);
  if (oo == nullptr || !has_arrays(*oo))
    tbcerr(out, co, kErrGeneral, "Output table type does not support columns of arrays.");
  const int f = co->nelem;
  if (f < e) tbcerr(out, co, kErrGeneral, "tbrcsc:  output array is shorter than input array");
  if (is_text(dt)) {
    std::string s;
    for (int i = 1; i <= e; ++i) {
      if (tbagtt(in, ci, inrow, &s, kTextBuf, i, 1) < 1) short_array(in, ci, inrow);
      tbaptt(out, co, outrow, &s, kTextBuf, i, 1);
    }
    const std::string empty;
    for (int i = e + 1; i <= f; ++i) tbaptt(out, co, outrow, &empty, kTextBuf, i, 1);
  } else if (dt == kTyBool || dt == kTyShort) {
    copy_array<short>(
        in, ci, inrow, e, f, kIndefS, [&](short* b, int n) { return tbagts(in, ci, inrow, b, 1, n); },
        [&](const short* b, int n) { tbapts(out, co, outrow, b, 1, n); });
  } else if (dt == kTyInt) {
    copy_array<int>(
        in, ci, inrow, e, f, kIndefI, [&](int* b, int n) { return tbagti(in, ci, inrow, b, 1, n); },
        [&](const int* b, int n) { tbapti(out, co, outrow, b, 1, n); });
  } else if (dt == kTyReal) {
    copy_array<float>(
        in, ci, inrow, e, f, kIndefR, [&](float* b, int n) { return tbagtr(in, ci, inrow, b, 1, n); },
        [&](const float* b, int n) { tbaptr(out, co, outrow, b, 1, n); });
  } else {
    copy_array<double>(
        in, ci, inrow, e, f, kIndefD, [&](double* b, int n) { return tbagtd(in, ci, inrow, b, 1, n); },
        [&](const double* b, int n) { tbaptd(out, co, outrow, b, 1, n); });
  }
}

namespace {

// Exchanges one cell (all its elements) between rows a and b.
template <class T, class Get, class Put>
void swap_cell(int nelem, Get get, Put put) {
  const std::size_t n = static_cast<std::size_t>(std::max(nelem, 1));
  std::vector<T> va(n), vb(n);
  get(va.data(), 'a');
  get(vb.data(), 'b');
  put(vb.data(), 'a');
  put(va.data(), 'b');
}

// Swaps two rows as stored, through the table's operations.
void swap_stored(Table* tp, const StorageOps& o, int a, int b) {
  int ra = 0, rb = 0;
  tbswer(tp, std::max(a, b), a > b ? ra : rb);
  tbswer(tp, std::min(a, b), a > b ? rb : ra);
  o.swap_rows(tp, ra, rb);
}

// True when the cell of logical column `cp` in `row` holds an undefined
// element.
bool undefined_logical(Table* tp, Column* cp, int row) {
  const int n = std::max(cp->nelem, 1);
  std::vector<short> v(static_cast<std::size_t>(n), 0);
  if (n == 1)
    tbegts(tp, cp, row, v[0]);
  else if (tbagts(tp, cp, row, v.data(), 1, n) < n)
    short_array(tp, cp, row);
  return std::find(v.begin(), v.end(), kIndefS) != v.end();
}

}  // namespace

void check_undefined_logicals(const char* who, Table* in, Table* out, Column* const* icols,
                              Column* const* ocols, int ncols, int first, int last) {
  const StorageOps* oo = ops_of(out);
  if (oo == nullptr || oo->undefined_logicals) return;
  auto refuse = [&](const Column* ci, int row) {
    vos::error(kErrGeneral, std::string(who) + ":  an undefined logical can't be kept in table `" +
                                out->name + "', which has none (column `" + ci->name +
                                "' of table `" + in->name + "', row " + std::to_string(row) + ")");
  };
  std::vector<short> v;
  std::unique_ptr<bool[]> nulls;
  for (int k = 0; k < ncols; ++k) {
    Column* ci = icols[k];
    if (ci->dtype != kTyBool || ocols[k]->dtype != kTyBool) continue;
    if (ci->nelem > 1) {
      for (int row = first; row <= last; ++row)
        if (undefined_logical(in, ci, row)) refuse(ci, row);
      continue;
    }
    // A cell of one element: the rows read as shorts a block at a time.
    for (int a = first; a <= last; a += kLogicalRows) {
      const int b = std::min(last, a + kLogicalRows - 1);
      if (!nulls) {
        v.resize(kLogicalRows);
        nulls.reset(new bool[kLogicalRows]);
      }
      tbcgts(in, ci, v.data(), nulls.get(), a, b);
      for (int row = a; row <= b; ++row)
        if (v[static_cast<std::size_t>(row - a)] == kIndefS) refuse(ci, row);
    }
  }
}

// Copies columns icols[k] of row inrow of `in` into ocols[k] of row outrow
// of `out`, converting to the output columns' types; a row the output
// would not keep (an undefined logical into a binary table) is refused
// before any of its columns is written.
void tbrcsc(Table* in, Table* out, Column* const* icols, Column* const* ocols, int inrow,
            int outrow, int ncols) {
  need_table(in, "tbrcsc");
  need_table(out, "tbrcsc");
  need_writable(out);
  if (ncols > 0 && (icols == nullptr || ocols == nullptr))
    tbterr(out, kErrGeneral, "tbrcsc:  null column array");
  for (int k = 0; k < ncols; ++k) {
    need_column(icols[k], "tbrcsc");
    need_column(ocols[k], "tbrcsc");
  }
  check_undefined_logicals("tbrcsc", in, out, icols, ocols, ncols, inrow, inrow);
  for (int k = 0; k < ncols; ++k) copy_cell_values(in, out, icols[k], ocols[k], inrow, outrow);
  out->modified = true;
}

// Exchanges rows a and b.  Every column of the table takes part (the real
// columns, whatever a column selector shows), arrays element by element.
void tbrswp(Table* tp, int a, int b) {
  need_table(tp, "tbrswp");
  need_writable(tp);
  if (a == b) return;
  const StorageOps* o = ops_of(tp);
  if (o != nullptr && o->swap_rows != nullptr) {
    swap_stored(tp, *o, a, b);
    tp->modified = true;
    return;
  }
  for (auto& col : tp->cols) {
    Column* cp = col.get();
    const int n = std::max(cp->nelem, 1);
    auto row = [&](char which) { return which == 'a' ? a : b; };
    if (is_text(cp->dtype)) {
      swap_cell<std::string>(
          n,
          [&](std::string* v, char w) {
            if (n == 1)
              tbegtt(tp, cp, row(w), v[0], kTextBuf);
            else
              for (int i = 1; i <= n; ++i) tbagtt(tp, cp, row(w), v + i - 1, kTextBuf, i, 1);
          },
          [&](const std::string* v, char w) {
            if (n == 1)
              tbeptt(tp, cp, row(w), v[0]);
            else
              for (int i = 1; i <= n; ++i) tbaptt(tp, cp, row(w), v + i - 1, kTextBuf, i, 1);
          });
      continue;
    }
    switch (cp->dtype) {
      case kTyBool:  // as shorts, as row copies carry them: a FITS null stays null
      case kTyShort:
        swap_cell<short>(
            n, [&](short* v, char w) { tbagts(tp, cp, row(w), v, 1, n); },
            [&](const short* v, char w) { tbapts(tp, cp, row(w), v, 1, n); });
        break;
      case kTyInt:
        swap_cell<int>(
            n, [&](int* v, char w) { tbagti(tp, cp, row(w), v, 1, n); },
            [&](const int* v, char w) { tbapti(tp, cp, row(w), v, 1, n); });
        break;
      case kTyReal:
        swap_cell<float>(
            n, [&](float* v, char w) { tbagtr(tp, cp, row(w), v, 1, n); },
            [&](const float* v, char w) { tbaptr(tp, cp, row(w), v, 1, n); });
        break;
      case kTyDouble:
        swap_cell<double>(
            n, [&](double* v, char w) { tbagtd(tp, cp, row(w), v, 1, n); },
            [&](const double* v, char w) { tbaptd(tp, cp, row(w), v, 1, n); });
        break;
      default: tbcerr(tp, cp, kErrDataType, "tbrswp:  bad data type; table or memory corrupted?");
    }
  }
  tp->modified = true;
}

}  // namespace tbl
