// Element, column and row access of text tables, all in memory.
#include <algorithm>
#include <cmath>
#include <string>

#include "tablelib/core/tables.h"
#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "tablelib/core/tbstorage.h"
#include "tablelib/text/tbtext.h"
#include "text_model.h"
#include "vos/format.h"
#include "vos/indef.h"
#include "vos/scan.h"
#include "vos/strings.h"

using tbl::Column;
using tbl::Table;
using namespace tbtext;

namespace {

// Index of row `row` in the column's array; raises when it lies outside.
std::size_t cell(Column* cp, int row) {
  // Rows are 1-based, and the bound is the length of the array that the column's type selects, so
  // row 1 gives index 0, while row 0 or any row past that array raises kErrGeneral.
  TextColumn& tc = cells(cp);
  std::size_t n = is_double(cp) ? tc.d.size() : is_int(cp) ? tc.i.size() : tc.s.size();
  if (row < 1 || static_cast<std::size_t>(row) > n)
    fail(tbl::kErrGeneral, "text table row out of range");
  return static_cast<std::size_t>(row - 1);
}

// INDEF, any magnitude above the largest float, and NaN (for which the negated comparison is true)
// give the undefined real instead of a narrowing cast. For example, 1e300 becomes kIndefR.
float to_real(double d) {
  if (vos::is_indef(d) || !(std::fabs(d) <= 3.4028234e38)) return tbl::kIndefR;
  return static_cast<float>(d);
}

// The short range is taken as ±32767, so 40000 or the undefined int yields kIndefS.
short to_short(long v) {
  if (v == tbl::kIndefI || v > 32767 || v < -32767) return tbl::kIndefS;
  return static_cast<short>(v);
}

// Works on its own copy and leaves strings of at most n characters unchanged.
std::string cut(std::string s, std::size_t n) {
  if (s.size() > n) s.resize(n);
  return s;
}

// The value of a cell as a double (undefined: INDEF).
double get_double(Column* cp, int row) {
  // An int cell converts exactly, and the undefined int maps to INDEF. A text cell is parsed with
  // read_double, and text that does not parse, empty text included, gives INDEF.
  TextColumn& tc = cells(cp);
  std::size_t i = cell(cp, row);
  if (is_double(cp)) return tc.d[i];
  if (is_int(cp)) return tc.i[i] == tbl::kIndefI ? tbl::kIndefD : tc.i[i];
  double d = tbl::kIndefD;
  return read_double(tc.s[i], d) ? d : tbl::kIndefD;
}

// The value of a cell as a long (undefined: the undefined int).
long get_long(Column* cp, int row) {
  // A double cell goes through round_int, which gives the undefined int outside the int range.
  // Text is parsed as a long and refused outside 32 bits, so "5000000000" gives kIndefI.
  TextColumn& tc = cells(cp);
  std::size_t i = cell(cp, row);
  if (is_double(cp)) return round_int(tc.d[i]);
  if (is_int(cp)) return tc.i[i];
  long l = 0;
  if (!read_long(tc.s[i], l) || l > 2147483647L || l < -2147483648L) return tbl::kIndefI;
  return l;
}

// For a string column, textfmt sets the digits: the text is cut first to 255 characters and then
// to the column's width. undef stores the cell type's undefined value instead of v.
void put_double(Column* cp, int row, double v, const char* textfmt, bool undef) {
  TextColumn& tc = cells(cp);
  std::size_t i = cell(cp, row);
  if (is_double(cp)) tc.d[i] = undef ? tbl::kIndefD : v;
  else if (is_int(cp)) tc.i[i] = undef ? tbl::kIndefI : round_int(v);
  else tc.s.set(i, cut(undef ? "INDEF" : cut(vos::sprintf(textfmt, v), 255), text_width(cp)));
}

// Its callers in this file pass int, short or 0/1 values, so the int cast keeps them whole. A
// string cell gets the decimal text cut to the width.
void put_long(Column* cp, int row, long v, bool undef) {
  TextColumn& tc = cells(cp);
  std::size_t i = cell(cp, row);
  if (is_double(cp)) tc.d[i] = undef ? tbl::kIndefD : static_cast<double>(v);
  else if (is_int(cp)) tc.i[i] = undef ? tbl::kIndefI : static_cast<int>(v);
  else tc.s.set(i, cut(undef ? "INDEF" : std::to_string(v), text_width(cp)));
}

}  // namespace

namespace tbl {

// Element gets: the cell converted to the caller's type (undefined cells and
// unreadable text give the type's undefined value).
void tbzgtd(Table*, Column* cp, int row, double& v) { v = get_double(cp, row); }

// A text cell is parsed straight to a real by vos::ctor, and a zero count leaves it undefined.
// Numeric cells go through a double and to_real.
void tbzgtr(Table*, Column* cp, int row, float& v) {
  if (is_text(cp)) {
    float r = kIndefR;
    std::size_t ip = 0;
    v = vos::ctor(cells(cp).s[cell(cp, row)], ip, r) > 0 ? r : kIndefR;
    return;
  }
  v = to_real(get_double(cp, row));
}

void tbzgti(Table*, Column* cp, int row, int& v) { v = static_cast<int>(get_long(cp, row)); }

void tbzgts(Table*, Column* cp, int row, short& v) { v = to_short(get_long(cp, row)); }

// A double is true when it rounds to nonzero, so 0.4 is false and 0.6 is true. Text is true only
// when its first word is "yes" or "true" in any case, so "1" is false.
void tbzgtb(Table*, Column* cp, int row, bool& v) {
  TextColumn& tc = cells(cp);
  std::size_t i = cell(cp, row);
  if (is_double(cp)) {
    v = round_int(tc.d[i]) != 0;
  } else if (is_int(cp)) {
    v = tc.i[i] != 0;
  } else {
    std::string word;
    std::size_t ip = 0;
    vos::ctowrd(tc.s[i], ip, word, 255);
    word = vos::lower(word);
    v = word == "yes" || word == "true";
  }
}

// The undefined flag is settled before the cut, so even maxch 0 reports an undefined cell, and a
// negative maxch acts as 0. Numbers use usable_format, which falls back to a default format when
// the column's own does not fit its type.
bool tbzgtt(Table*, Column* cp, int row, std::string& text, int maxch) {
  TextColumn& tc = cells(cp);
  std::size_t i = cell(cp, row);
  std::size_t m = static_cast<std::size_t>(std::max(maxch, 0));
  bool undefined = false;
  if (is_double(cp)) {
    undefined = vos::is_indef(tc.d[i]);
    text = undefined ? "INDEF" : vos::sprintf(usable_format(cp), tc.d[i]);
  } else if (is_int(cp)) {
    undefined = tc.i[i] == kIndefI;
    text = undefined ? "INDEF" : vos::sprintf(usable_format(cp), tc.i[i]);
  } else {
    text = tc.s[i];
    undefined = text.empty() || text == "INDEF";
  }
  text = cut(text, m);
  return undefined;
}

// Element puts: the value converted to the cell's type; text cells are cut
// to the column's width.
void tbzptd(Table*, Column* cp, int row, double v) {
  // Doubles are written with 16 significant digits; floats, in tbzptr, with 6.
  put_double(cp, row, v, "%.16g", vos::is_indef(v));
}

void tbzptr(Table*, Column* cp, int row, float v) {
  put_double(cp, row, v, "%.6g", v == kIndefR);
}

void tbzpti(Table*, Column* cp, int row, int v) { put_long(cp, row, v, v == kIndefI); }

void tbzpts(Table*, Column* cp, int row, short v) { put_long(cp, row, v, v == kIndefS); }

// "yes" and "no" are words that tbzgtb reads back; numeric cells get 1 or 0.
void tbzptb(Table*, Column* cp, int row, bool v) {
  if (is_text(cp)) cells(cp).s.set(cell(cp, row), cut(v ? "yes" : "no", text_width(cp)));
  else put_long(cp, row, v ? 1 : 0, false);
}

// Text that does not parse, or that lies outside the int range, stores the undefined value of a
// numeric cell. A string cell keeps the first text_width characters.
void tbzptt(Table*, Column* cp, int row, std::string_view text) {
  TextColumn& tc = cells(cp);
  std::size_t i = cell(cp, row);
  if (is_double(cp)) {
    double d = kIndefD;
    tc.d[i] = read_double(text, d) ? d : kIndefD;
  } else if (is_int(cp)) {
    long l = 0;
    bool ok = read_long(text, l) && l <= 2147483647L && l >= -2147483648L;
    tc.i[i] = ok ? static_cast<int>(l) : kIndefI;
  } else {
    tc.s.set(i, text.substr(0, text_width(cp)));
  }
}

// Column ranges: the core's cell-by-cell forms, under the text back end's
// names.
#define TBZ_COLUMN_GET(name, T) \
  void name(Table* tp, Column* cp, T* vals, bool* nulls, int first, int last) { \
    range_get_cells<T>(tp, cp, vals, nulls, first, last); \
  }
#define TBZ_COLUMN_PUT(name, T) \
  void name(Table* tp, Column* cp, const T* vals, int first, int last) { \
    range_put_cells<T>(tp, cp, vals, first, last); \
  }
TBZ_COLUMN_GET(tbzcgb, bool)
TBZ_COLUMN_GET(tbzcgd, double)
TBZ_COLUMN_GET(tbzcgr, float)
TBZ_COLUMN_GET(tbzcgi, int)
TBZ_COLUMN_GET(tbzcgs, short)
TBZ_COLUMN_PUT(tbzcpb, bool)
TBZ_COLUMN_PUT(tbzcpd, double)
TBZ_COLUMN_PUT(tbzcpr, float)
TBZ_COLUMN_PUT(tbzcpi, int)
TBZ_COLUMN_PUT(tbzcps, short)
#undef TBZ_COLUMN_GET
#undef TBZ_COLUMN_PUT

void tbzcgt(Table* tp, Column* cp, std::string* vals, bool* nulls, int maxch, int first,
            int last) {
  range_get_cells_t(tp, cp, vals, nulls, maxch, first, last);
}

void tbzcpt(Table* tp, Column* cp, const std::string* vals, int maxch, int first, int last) {
  range_put_cells_t(tp, cp, vals, maxch, first, last);
}

// Sets every column of rows first..last (within the allocation) undefined.
void tbznll(Table* tp, int first, int last) {
  // The range is clamped to 1..allrows, so rows past the allocation are ignored, and first > last
  // does nothing.
  first = std::max(first, 1);
  last = std::min(last, tp->allrows);
  for (auto& c : tp->cols)
    for (int r = first; r <= last; ++r) undefine(c.get(), r, "tbznll:  bad datatype");
}

// Sets the given columns of one row undefined.
void tbzudf(Table*, Column** cols, int ncols, int row) {
  // undefine skips a row beyond the column's array instead of raising.
  for (int c = 0; c < ncols; ++c) undefine(cols[c], row, "tbzudf:  bad datatype");
}

// Moves rows first..end by `shift` rows (positive: towards higher rows);
// the core counts the rows.
void tbzsft(Table* tp, int first, int shift) {
  int n = tp->nrows, s = shift, f = first;
  // When first lies past the rows in use, nothing moves. A positive shift only extends the
  // allocation to first+shift-1.
  if (f > n) {
    if (s > 0 && f + s - 1 > tp->allrows) grow_rows(tp, f + s - 1);
    return;
  }
  // The allocation grows before any copy, so destination index n+s-1 exists.
  if (n + s > tp->allrows) grow_rows(tp, n + s);
  if (s == 0) return;
  // When f-s > n, no source row remains. For example, first 4 and shift -3 with n 5 only undefine
  // rows 4..5, and the core then counts 3 rows.
  if (s < 0 && f > n + s) {
    tbznll(tp, f, n);
    return;
  }
  for (auto& c : tp->cols) {
    Column* cp = c.get();
    if (!is_double(cp) && !is_int(cp) && !is_text(cp))
      tbterr(tp, kErrDataType, "tbzsft:  table or memory corrupted?");
    TextColumn& tc = cells(cp);
    auto move_rows = [&](auto&& put) {
      // An upward shift copies from the last row down, so no source is overwritten before it is
      // read. First 2 and shift 2 with n 5 move rows 5..2 to 7..4 and leave rows 2 and 3 as they
      // were, giving 1,2,3,2,3,4,5.
      if (s > 0) {
        for (int r = n; r >= f; --r) put(static_cast<std::size_t>(r + s - 1), static_cast<std::size_t>(r - 1));
      } else {
        // A downward shift copies from the lowest source up. First 2 and shift -2 move rows 4 and
        // 5 to 2 and 3.
        for (int r = f - s; r <= n; ++r) put(static_cast<std::size_t>(r + s - 1), static_cast<std::size_t>(r - 1));
      }
    };
    if (is_double(cp)) move_rows([&](std::size_t to, std::size_t from) { tc.d[to] = tc.d[from]; });
    else if (is_int(cp)) move_rows([&](std::size_t to, std::size_t from) { tc.i[to] = tc.i[from]; });
    else move_rows([&](std::size_t to, std::size_t from) { tc.s.copy(to, from); });
  }
  // The rows vacated at the top, n+s+1..n, are cleared. In the example above, rows 4..5 are
  // cleared and the core's count of 3 rows leaves 1,4,5.
  if (s < 0) tbznll(tp, n + s + 1, n);
}

}  // namespace tbl
