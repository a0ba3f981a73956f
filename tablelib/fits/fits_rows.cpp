// Row operations of FITS tables: undefined cells, extending by undefined
// rows, deleting and shifting rows.  What an undefined cell holds, and the
// cells that wait for their column's null, are fits_nulls.h's.
#include <algorithm>
#include <climits>
#include <string>
#include <type_traits>
#include <vector>

#include "fits_nulls.h"
#include "fits_put.h"
#include "fits_rules.h"
#include "fits_table.h"
#include "tablelib/core/tables.h"
#include "tablelib/fits/tbfits.h"
#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "vos/error.h"

using namespace tbfio;
using namespace tbfits;
using tbl::Column;
using tbl::Table;

namespace {

// Refuses, before anything changes, to set undefined the cells of columns
// whose cells cannot be written or that have no undefined value.
void check_nulls(Table* tp, Column* const* cols, int ncols, const char* what, bool undefined) {
  for (int c = 0; c < ncols; ++c) {
    const FitsColumn* note = column_note(cols[c]);
    if (note != nullptr && !note->refusal.empty())
      fail(tbl::kErrGeneral, std::string("can't ") + what + ": " + note->refusal);
  }
  if (!undefined) return;
  for (int c = 0; c < ncols; ++c)
    if (cols[c]->nelem > 0 && null_kind(tp, cols[c]) == NullKind::kNone) refuse_no_null(tp, cols[c], what);
}
void check_nulls(Table* tp, const char* what, bool undefined) {
  for (auto& c : tp->cols) {
    Column* cp = c.get();
    check_nulls(tp, &cp, 1, what, undefined);
  }
}

// Sets every element of the columns' cells of rows first..last undefined.
void undefine(Table* tp, Column* const* cols, int ncols, int first, int last) {
  fitsfile* f = fptr_waiting(tp);
  for (int c = 0; c < ncols; ++c) {
    Column* cp = cols[c];
    const NullKind kind = null_kind(tp, cp);
    int status = 0;
    for (int r = first; r <= last && status == 0; ++r) write_undefined(tp, f, cp, kind, r, 1, cp->nelem, status);
    tbferr(tp, cp, status);
  }
}

// Length of a row in bytes.
long row_bytes(const Table* tp, fitsfile* f) {
  int status = 0;
  long naxis1 = 0;
  std::string comment;
  fsgkyj(f, "NAXIS1", naxis1, comment, status);
  tbferr(tp, status);
  return naxis1;
}

// Bytes one block move of rows holds in memory at once.
constexpr long kMoveBytes = 1L << 20;

// Moves rows first..last down by `shift` (> 0) in blocks of whole rows,
// from the last block backwards so that no row is overwritten before it is
// read; rows written past the end extend the table.  A row longer than a
// block moves in pieces.
void move_rows_down(const Table* tp, fitsfile* f, long len, long first, long last, long shift) {
  if (len <= 0 || last < first) return;
  const long per = std::max(1L, kMoveBytes / len);
  const long piece = std::min(len, kMoveBytes);
  std::vector<unsigned char> buf(std::size_t(std::min(per, last - first + 1) * piece));
  int status = 0;
  for (long end = last; end >= first && status == 0;) {
    const long cnt = std::min(per, end - first + 1);
    const long from = end - cnt + 1;
    for (long at = 0; at < len && status == 0; at += piece) {
      const long n = cnt > 1 ? cnt * len : std::min(piece, len - at);
      fsgtbb(f, from, 1 + at, n, buf.data(), status);
      fsptbb(f, from + shift, 1 + at, n, buf.data(), status);
      if (cnt > 1) break;
    }
    end = from - 1;
  }
  tbferr(tp, status);
}

// A put of one value a column into a row: every value checked as the
// cell put of its column checks it (a column without elements takes an
// undefined value as nothing, and refuses any other), then every one
// written, so that a value refused leaves the row as it was.
template <class T>
void put_row(Table* tp, Column** cols, const T* vals, int ncols, int row, char letter) {
  std::vector<Prepared> prepared(static_cast<std::size_t>(std::max(ncols, 0)));
  std::vector<char> skip(prepared.size(), 0);
  for (int k = 0; k < ncols; ++k) {
    Column* cp = cols[k];
    check_cells(cp);
    if (cp->nelem < 1) {
      bool undefined = false;
      if constexpr (std::is_same_v<T, std::string>) undefined = vals[k] == (cp->dtype < 0 ? "" : "INDEF");
      else undefined = caller_undefined(vals[k]);
      if (!undefined)
        tbl::tbcerr(tp, cp, tbl::kErrGeneral, std::string("tbapt") + letter + ":  attempt to put too many elements");
      skip[static_cast<std::size_t>(k)] = 1;
      continue;
    }
    prepared[static_cast<std::size_t>(k)] = prepare(tp, cp, rules_of(tp, cp), row, vals[k]);
  }
  for (int k = 0; k < ncols; ++k)
    if (skip[static_cast<std::size_t>(k)] == 0)
      write_prepared(tp, cols[k], rules_of(tp, cols[k]), row, prepared[static_cast<std::size_t>(k)]);
}

}  // namespace

namespace tbl {

void tbfrpd(Table* tp, Column** cols, const double* vals, int ncols, int row) {
  put_row(tp, cols, vals, ncols, row, 'd');
}
void tbfrpr(Table* tp, Column** cols, const float* vals, int ncols, int row) {
  put_row(tp, cols, vals, ncols, row, 'r');
}
void tbfrpi(Table* tp, Column** cols, const int* vals, int ncols, int row) {
  put_row(tp, cols, vals, ncols, row, 'i');
}
void tbfrps(Table* tp, Column** cols, const short* vals, int ncols, int row) {
  put_row(tp, cols, vals, ncols, row, 's');
}
void tbfrpb(Table* tp, Column** cols, const bool* vals, int ncols, int row) {
  put_row(tp, cols, vals, ncols, row, 'b');
}
void tbfrpt(Table* tp, Column** cols, const std::string* vals, int maxch, int ncols, int row) {
  // Each text cut to maxch characters, as a cell put of it takes it.
  std::vector<std::string> texts(static_cast<std::size_t>(std::max(ncols, 0)));
  for (int k = 0; k < ncols; ++k)
    texts[static_cast<std::size_t>(k)] = vals[k].substr(0, static_cast<std::size_t>(std::max(maxch, 0)));
  put_row(tp, cols, texts.data(), ncols, row, 't');
}

// Sets every cell of rows first..last (within the table) undefined.
void tbfnll(Table* tp, int first, int last) {
  check_nulls(tp, "set rows undefined", true);
  first = std::max(first, 1);
  last = std::min(last, tp->nrows);
  std::vector<Column*> cols;
  for (auto& c : tp->cols) cols.push_back(c.get());
  undefine(tp, cols.data(), static_cast<int>(cols.size()), first, last);
}

// Sets the given columns of one row undefined.
void tbfudf(Table* tp, Column** cols, int ncols, int row) {
  check_nulls(tp, cols, ncols, "set cells undefined", true);
  undefine(tp, cols, ncols, row, row);
}

// Makes rows old + 1 to new undefined: written past the last with the
// cells a new row starts with (new_rows).
void tbfwer(Table* tp, int oldn, int newn) {
  if (newn <= oldn) return;
  check_nulls(tp, "add rows", false);
  check_table_whole(tp);  // the data grow, and TNULL cards may be added
  new_rows(tp, fptr_waiting(tp), oldn, newn);
}

// Deletes the last ndel rows.
void tbfchp(Table* tp, int ndel) {
  if (ndel <= 0 || tp->nrows <= 0) return;
  int d = std::min(ndel, tp->nrows);
  check_table_whole(tp);  // the data shrink
  int status = 0;
  fsdrow(fptr_waiting(tp), tp->nrows - d + 1, d, status);
  tbferr(tp, status);
  rows_deleted(tp, tp->nrows - d + 1, d);
}

// Moves rows first..end down by shift (> 0), or removes |shift| rows from
// row first on (< 0), where CFITSIO's own row deletion closes the gap.  A
// removal never reaches rows before `first`; after a move down rows
// first..first+shift-1 keep their old contents.
void tbfsft(Table* tp, int first, int shift) {
  const int n = tp->nrows;
  if (first < 1 || first > n || shift == 0) return;
  check_table_whole(tp);  // the data grow or shrink
  if (shift < 0) {
    const long m = std::min(-long(shift), long(n) - first + 1);
    int status = 0;
    fsdrow(fptr_waiting(tp), first, m, status);
    tbferr(tp, status);
    rows_deleted(tp, first, static_cast<int>(m));
  } else {
    if (long(n) + shift > INT_MAX) tbterr(tp, kErrGeneral, "tbfsft:  too many rows");
    fitsfile* f = fptr(tp);  // the cells that wait get their null before they move
    move_rows_down(tp, f, row_bytes(tp, f), first, n, shift);
  }
}

}  // namespace tbl
