// Row and column selection link: the mapping of the rows callers give onto
// the rows of the file, and the growth of a table written beyond its end.
//
// A table opened with a row selector shows only the selected rows,
// renumbered from 1 (Table::rowset holds their actual numbers); one opened
// with a column selector shows only the selected columns (Table::selcols).
#include <algorithm>
#include <string>

#include "tablelib/selector/tbselector.h"
#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "tablelib/core/tbcheck.h"
#include "tbintern.h"
#include "vos/error.h"
#include "vos/format.h"

namespace tbl {

// Starts the selectors at open.  A selector that fails leaves its flag off
// and nothing of its own behind; the caller then closes the table.
void tbsopn(Table* tp, std::string_view rowsel, std::string_view colsel) {
  tp->rowsel = false;
  if (!rowsel.empty()) {
    RowSet* set = trsrows(tp, rowsel);
    rstfre(tp->rowset);
    tp->rowset = set;
    tp->nselrows = rstnem(set);
    tp->rowsel = true;
  }
  tp->colsel = false;
  if (!colsel.empty()) {
    tbsclo_columns(tp);
    tp->selcap = tp->ncols;
    tp->selcols.assign(static_cast<std::size_t>(tp->selcap), nullptr);
    int count = 0;
    tcsopen(tp, colsel, tp->selcols.data(), count, tp->selcap);
    tp->nselcols = count;
    tp->colsel = true;
  }
}

namespace {

[[noreturn]] void no_such_row(Table* tp, int selrow) {
  if (selrow < 1) tbterr(tp, kErrGeneral, "row number less than one is invalid");
  vos::error(kErrBeyondEnd,
             "input row is beyond EOF (row " + std::to_string(selrow) + " of " + tbtplc(tp) + ")");
}

}  // namespace

int tbsird(Table* tp, int selrow) {
  if (selrow < 1 || selrow > (tp->rowsel ? tp->nselrows : tp->nrows)) no_such_row(tp, selrow);
  return tp->rowsel ? rstrom(tp->rowset, selrow) : selrow;
}

// Maps a row for reading.
void tbsirow(Table* tp, int selrow, int& row) {
  need_table(tp, "tbsirow");
  row = tbsird(tp, selrow);
}

// Maps a row for writing.  Selected rows beyond the selection map, in
// order, onto new rows after the table's last row, which join the selection.
void tbsrow(Table* tp, int selrow, int& row) {
  if (selrow < 1) tbterr(tp, kErrGeneral, "row number less than one is invalid");
  if (!tp->rowsel) {
    row = selrow;
    return;
  }
  if (selrow <= tp->nselrows) {
    row = rstrom(tp->rowset, selrow);
    return;
  }
  const long long actual = static_cast<long long>(tp->nrows) + (selrow - tp->nselrows);
  if (actual > 2147483647LL) tbterr(tp, kErrGeneral, "row number is too large");
  rstadb(tp->rowset, tp->nrows, selrow - tp->nselrows);
  tp->nselrows = rstnem(tp->rowset);
  row = static_cast<int>(actual);
}

// Maps a row for writing and extends the table when it lies beyond the
// last row; the row count and modified flag change only after success.
void tbswer(Table* tp, int selrow, int& row) {
  int actual = 0;
  tbsrow(tp, selrow, actual);
  if (actual > tp->nrows) {
    const StorageOps* o = ops_of(tp);
    if (o == nullptr) tbterr(tp, kErrTableType, "tbswer:  bad table type; table or memory corrupted?");
    o->extend(tp, actual);
    set_rows(tp, actual);
    tp->modified = true;
  }
  row = actual;
}

void tbsund(Table* tp, int nrows, int nselrows) {
  try {
    const int added = tp->nrows - nrows;
    if (added > 0) {
      const StorageOps* o = ops_of(tp);
      if (o != nullptr && o->chop != nullptr) o->chop(tp, added);
      else if (o != nullptr && o->null_rows != nullptr) o->null_rows(tp, nrows + 1, tp->nrows);
      set_rows(tp, nrows);
    }
  } catch (const vos::Error&) {
  }
  if (tp->rowsel && tp->nselrows > nselrows) {
    rstdeb(tp->rowset, nrows + 1, tp->nselrows - nselrows);
    tp->nselrows = rstnem(tp->rowset);
  }
}

// The same for writers of whole rows and arrays: a table whose row writers
// append the row just past the end themselves (row-ordered) is left to them.
void tbswer1(Table* tp, int selrow, int& row) {
  const StorageOps* o = ops_of(tp);
  if (o == nullptr || !o->appends_rows) {
    tbswer(tp, selrow, row);
    return;
  }
  if (tp->rowsel) {
    if (selrow <= tp->nselrows + 1)
      tbsrow(tp, selrow, row);
    else
      tbswer(tp, selrow, row);
    return;
  }
  int actual = 0;
  tbsrow(tp, selrow, actual);
  if (actual > tp->nrows + 1) {
    tbswer(tp, selrow, row);
    return;
  }
  row = actual;
}

// Adds a newly defined column to the column selection, growing the list
// by 20 entries when it is full.
void tbscol(Table* tp, Column* cp) {
  if (!tp->colsel) return;
  if (tp->nselcols + 1 > tp->selcap) {
    tp->selcap = tp->nselcols + 20;
    tp->selcols.resize(static_cast<std::size_t>(tp->selcap), nullptr);
  }
  tcsaddcol(tp, cp, tp->selcols.data(), tp->nselcols, tp->selcap);
}

}  // namespace tbl
