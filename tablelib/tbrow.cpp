// Rows: several columns of one row read or written in one call, rows made
// undefined, deleted or shifted, and the allocated row count of a
// column-ordered table.  Row numbers are the rows the caller sees (the
// selected rows under a row selector); the selection link maps them.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "tablelib/selector/tbselector.h"
#include "tablelib/core/tbcheck.h"
#include "tbintern.h"
#include "vos/error.h"

namespace tbl {

namespace {

void need_writable(const Table* tp) {
  if (tp->readonly) tbterr(tp, kErrReadOnly, "can't write to table; it's readonly");
}

// The back ends take a modifiable column array; they only read it.
Column** arr(Column* const* cols) { return const_cast<Column**>(cols); }

// Checks the table and every column pointer the caller gives.
void need_columns(Table* tp, Column* const* cols, int ncols, const char* who) {
  need_table(tp, who);
  if (ncols > 0 && cols == nullptr)
    tbterr(tp, kErrGeneral, std::string(who) + ":  null column array");
  for (int k = 0; k < ncols; ++k) need_column(cols[k], who);
}

// The get of one member: `arm(o, row)` reads the underlying row through
// the operations o.
template <class Arm>
void get_row(Table* tp, Column* const* cols, int ncols, int row, const char* who, Arm arm) {
  need_columns(tp, cols, ncols, who);
  int r = 0;
  tbsirow(tp, row, r);
  arm(storage(tp, who), r);
}

// The put of one member; the type is checked before the row is mapped
// (which may add rows).
template <class Arm>
void put_row(Table* tp, Column* const* cols, int ncols, int row, const char* who, Arm arm) {
  need_columns(tp, cols, ncols, who);
  need_writable(tp);
  const StorageOps& o = storage(tp, who);
  write_adding_rows(tp, [&] {
    int r = 0;
    tbswer1(tp, row, r);
    arm(o, r);
    if (r > tp->nrows) set_rows(tp, r);  // the row the writer appended
  });
  tp->modified = true;
}

std::string_view cut(const std::string& s, int maxch) {
  return std::string_view(s).substr(0, static_cast<std::size_t>(std::max(maxch, 0)));
}

// The get and the put of a caller type other than text through the
// operations' entry of that type.
template <class V>
void get_typed(Table* tp, Column* const* cols, V* vals, bool* nulls, int ncols, int row,
               const char* who, void (*StorageOps::*entry)(Table*, Column**, V*, bool*, int, int)) {
  get_row(tp, cols, ncols, row, who,
          [&](const StorageOps& o, int r) { (o.*entry)(tp, arr(cols), vals, nulls, ncols, r); });
}

template <class V>
void put_typed(Table* tp, Column* const* cols, const V* vals, int ncols, int row, const char* who,
               void (*StorageOps::*entry)(Table*, Column**, const V*, int, int)) {
  put_row(tp, cols, ncols, row, who,
          [&](const StorageOps& o, int r) { (o.*entry)(tp, arr(cols), vals, ncols, r); });
}

}  // namespace

// ---- gets ------------------------------------------------------------------------------

void tbrgtd(Table* tp, Column* const* cols, double* vals, bool* nulls, int ncols, int row) {
  get_typed(tp, cols, vals, nulls, ncols, row, "tbrgtd", &StorageOps::row_get_d);
}
void tbrgtr(Table* tp, Column* const* cols, float* vals, bool* nulls, int ncols, int row) {
  get_typed(tp, cols, vals, nulls, ncols, row, "tbrgtr", &StorageOps::row_get_r);
}
void tbrgti(Table* tp, Column* const* cols, int* vals, bool* nulls, int ncols, int row) {
  get_typed(tp, cols, vals, nulls, ncols, row, "tbrgti", &StorageOps::row_get_i);
}
void tbrgts(Table* tp, Column* const* cols, short* vals, bool* nulls, int ncols, int row) {
  get_typed(tp, cols, vals, nulls, ncols, row, "tbrgts", &StorageOps::row_get_s);
}
void tbrgtb(Table* tp, Column* const* cols, bool* vals, bool* nulls, int ncols, int row) {
  get_typed(tp, cols, vals, nulls, ncols, row, "tbrgtb", &StorageOps::row_get_b);
}

void tbrgtt(Table* tp, Column* const* cols, std::string* vals, bool* nulls, int maxch, int ncols,
            int row) {
  get_row(tp, cols, ncols, row, "tbrgtt", [&](const StorageOps& o, int r) {
    o.row_get_t(tp, arr(cols), vals, nulls, maxch, ncols, r);
  });
}

// ---- puts ------------------------------------------------------------------------------

void tbrptd(Table* tp, Column* const* cols, const double* vals, int ncols, int row) {
  put_typed(tp, cols, vals, ncols, row, "tbrptd", &StorageOps::row_put_d);
}
void tbrptr(Table* tp, Column* const* cols, const float* vals, int ncols, int row) {
  put_typed(tp, cols, vals, ncols, row, "tbrptr", &StorageOps::row_put_r);
}
void tbrpti(Table* tp, Column* const* cols, const int* vals, int ncols, int row) {
  put_typed(tp, cols, vals, ncols, row, "tbrpti", &StorageOps::row_put_i);
}
void tbrpts(Table* tp, Column* const* cols, const short* vals, int ncols, int row) {
  put_typed(tp, cols, vals, ncols, row, "tbrpts", &StorageOps::row_put_s);
}
void tbrptb(Table* tp, Column* const* cols, const bool* vals, int ncols, int row) {
  put_typed(tp, cols, vals, ncols, row, "tbrptb", &StorageOps::row_put_b);
}

// Every string is taken to at most maxch characters, whatever the storage.
void tbrptt(Table* tp, Column* const* cols, const std::string* vals, int maxch, int ncols,
            int row) {
  std::vector<std::string> v(static_cast<std::size_t>(std::max(ncols, 0)));
  if (vals != nullptr)
    for (std::size_t k = 0; k < v.size(); ++k) v[k] = std::string(cut(vals[k], maxch));
  if (tp != nullptr && !tp->readonly && cols != nullptr) {
    const StorageOps* o = ops_of(tp);
    if (o != nullptr && o->check_text != nullptr) {
      need_columns(tp, cols, ncols, "tbrptt");
      for (int k = 0; k < ncols; ++k) o->check_text(tp, cols[k], v[static_cast<std::size_t>(k)]);
    }
  }
  put_row(tp, cols, ncols, row, "tbrptt", [&](const StorageOps& o, int r) {
    o.row_put_t(tp, arr(cols), v.data(), maxch, ncols, r);
  });
}

// ---- undefined rows, deletion, shifts ------------------------------------------------------

// Makes every column of rows first..last undefined.  Under a row selector
// every table row between the two selected rows goes, selected or not.
void tbrnll(Table* tp, int first, int last) {
  need_table(tp, "tbrnll");
  if (last < first) tbterr(tp, kErrGeneral, "tbrnll:  lastrow is less than firstrow");
  need_writable(tp);
  int f = 0, l = 0;
  if (tp->rowsel) {
    if (first > tp->nselrows || last < 1) return;
    tbsirow(tp, std::max(first, 1), f);
    if (last > tp->nselrows)
      l = tp->nrows;
    else
      tbsirow(tp, last, l);
  } else {
    if (first > tp->nrows || last < 1) return;
    f = std::max(first, 1);
    l = std::min(last, tp->nrows);
  }
  storage(tp, "tbrnll").null_rows(tp, f, l);
  tp->modified = true;
}

// Makes the given columns of one row undefined; a row beyond the end only
// extends the table (new rows are undefined already).
void tbrudf(Table* tp, Column* const* cols, int ncols, int row) {
  need_columns(tp, cols, ncols, "tbrudf");
  if (tp->readonly) tbterr(tp, kErrReadOnly, "tbrudf:  can't delete entries in readonly table");
  if (row < 1) tbterr(tp, kErrGeneral, "tbrudf:  row number must be > 0");
  int r = 0;
  if (row > (tp->rowsel ? tp->nselrows : tp->nrows)) {
    tbswer(tp, row, r);
    return;
  }
  tbsirow(tp, row, r);
  storage(tp, "tbrudf").undefine(tp, arr(cols), ncols, r);
  tp->modified = true;
}

// Moves the rows from `first` (at least 1) on by `shift` rows (negative:
// up, over the rows before them).
void tbrsft(Table* tp, int first, int shift) {
  need_table(tp, "tbrsft");
  if (shift == 0) return;
  if (tp->rowsel)
    tbterr(tp, kErrGeneral, "Can't shift rows in a table with row selector in effect.");
  if (first < 1) tbterr(tp, kErrGeneral, "row number less than one is invalid");
  need_writable(tp);
  const int nrows = tp->nrows;
  storage(tp, "tbrsft").shift(tp, first, shift);
  set_rows(tp, shifted_rows(nrows, first, shift));
  tp->modified = true;
}

// Deletes rows first..last.  Under a row selector only the trailing rows of
// the table may go, and only when no unselected row lies among them.
void tbrdel(Table* tp, int first, int last) {
  need_table(tp, "tbrdel");
  if (first < 1 || last < 1)
    tbterr(tp, kErrGeneral, "tbrdel:  Row number less than one is invalid.");
  if (first > last) return;
  need_writable(tp);
  if (!tp->rowsel) {
    if (first > tp->nrows) return;
    const int l = std::min(last, tp->nrows);
    tbrsft(tp, first, -(l - first + 1));
    tp->modified = true;
    return;
  }
  const int c = tp->nselrows;
  if (last < c)
    tbterr(tp, kErrGeneral, "Can't delete rows in the middle of a table that uses a row selector.");
  if (first > c) return;
  int r = 0;
  tbsirow(tp, first, r);
  const int d = tp->nrows - r + 1;
  if (d - 1 > c - first)
    tbterr(tp, kErrGeneral, "tbrdel:  Range of rows to delete includes non-selected rows.");
  const int from = std::max(tp->nrows - d + 1, 1);
  const int left = std::max(tp->nrows - d, 0);
  const StorageOps* o = ops_of(tp);
  if (o == nullptr) tbterr(tp, kErrTableType, "tbrdel:  invalid table type");
  if (o->chop != nullptr)
    o->chop(tp, d);
  else
    o->null_rows(tp, from, tp->nrows);
  set_rows(tp, left);
  // The deleted rows were the last selected ones: they leave the row set
  // too, so that a row written past the selection later is mapped onto a
  // new row after the table's end, not onto one of them.
  rstdeb(tp->rowset, r, d);
  tp->nselrows = rstnem(tp->rowset);
  tp->modified = true;
}

// Allocated rows of a table that allocates rows ahead (column-ordered);
// other types ignore it.
void tbrchg(Table* tp, int allrows) {
  need_table(tp, "tbrchg");
  const StorageOps* o = ops_of(tp);
  if (o == nullptr || !o->row_allocation) return;
  if (tp->opened)
    tbtchs(tp, -1, -1, -1, allrows);
  else
    tp->allrows = allrows;
}

}  // namespace tbl
