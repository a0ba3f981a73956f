// The undefined values of FITS columns: how a column's cell is made
// undefined, the cells that wait for a null their column does not have
// yet, and the null such a column takes (fits_nulls.cpp).
//
// A binary integer column without a TNULL of its stored type, and an
// ASCII number column without TNULL, have no undefined value until a
// cell of theirs must be one.  A cell set undefined there (a new row's,
// one put undefined or set so by c_tbrudf) waits, holding what it held
// (0, or blanks, in a new row), and a cell put before the wait ends waits
// no more: a row whose every cell is put needs no TNULL, and the column is
// never read for one.  The wait ends (settle_nulls) before anything reads
// the table's cells or moves its rows, and at the close: each such column
// then takes as its TNULL a value that none of its other cells holds
// (found in one read of the column, within bounded memory whatever the
// size of its cells), and the waiting cells take it.  A column that holds
// every value of its type cannot, and the call is refused naming it (at
// the close: the table is left as it was).
//
// Every write of cells tells what it wrote: cells_put for the elements
// that now hold values, cells_undefined for those put undefined into a
// column that waits (null_kind kWaits), which are then not written.  Every
// other access to a table's file goes through fptr(), which ends the wait
// first; puts, and the row changes that keep waiting cells, use
// fptr_waiting().
#pragma once

#include <memory>

#include "fits_table.h"

namespace tbfits {

// How a cell of a column is made undefined.
enum class NullKind : unsigned char {
  kNull,   // CFITSIO writes the column's null (floats, logicals, binary
           // strings, integers with a TNULL of their stored type)
  kBlank,  // blanks: a string field of an ASCII table, which reads as
           // the empty string, the library's undefined text
  kWaits,  // the column takes a null no cell holds once a cell must be
           // undefined (above)
  kNone,   // none: bits (X) and scaled binary integers without a TNULL of
           // their stored type; a new cell starts clear, and a cell set
           // undefined is refused, naming the column
};

// The kind of the table's column (known for every column of the table at
// the first ask, until its columns or their nulls change).
NullKind null_kind(tbl::Table* tp, const tbl::Column* cp);

// Refuses, naming the column, to set cells of a column of kind kNone
// undefined (`what`: "set cells undefined", say).
void refuse_no_null(const tbl::Table* tp, const tbl::Column* cp, const char* what);

// Elements first .. first + n - 1 of the cell (row, column) now hold values
// a put wrote (any waiting among them waits no more).
void cells_put(tbl::Table* tp, const tbl::Column* cp, int row, int first, int n);
// Whole cells of rows first_row .. last_row hold values a put wrote.
void rows_put(tbl::Table* tp, const tbl::Column* cp, int first_row, int last_row);
// Elements first .. first + n - 1 of the cell of a column of kind kWaits
// are to read undefined: they wait (nothing is written).
void cells_undefined(tbl::Table* tp, const tbl::Column* cp, int row, int first, int n);

// Makes elements first .. first + n - 1 of the cell (row, column)
// undefined as the column's kind does (`kind`, null_kind's): a column of
// kind kWaits has them wait, and kNone is refused, naming the column.
// Windows of elements bound the memory whatever the cell's size.
void write_undefined(tbl::Table* tp, fitsfile* f, const tbl::Column* cp, NullKind kind, int row,
                     int first, int n, int& status);

// Writes rows oldn + 1 .. newn past the last (oldn), which extends the
// table: each blank (zeros, or blanks in an ASCII table) but the cells a
// new row starts with: the null of each column of kind kNull, a scaled
// integer column of kind kNone the stored form of 0 where it has one; the
// cells of a column of kind kWaits wait.  Rows of at most kTemplateBytes
// are written from a template of the first (kept for the session),
// longer ones in windows of bytes and cells.  Raises a failure with the
// rows gone again.
void new_rows(tbl::Table* tp, fitsfile* f, int oldn, int newn);
// Rows first .. first + count - 1 were deleted: their waiting cells go,
// and those of later rows move up.
void rows_deleted(tbl::Table* tp, int first, int count);
// The column kinds are to be found again (a column was added, or its
// keywords changed).
void columns_changed(tbl::Table* tp);

// True while some cell of the table waits.
bool cells_wait(const tbl::Table* tp);
// Ends the wait of every waiting cell (above); nothing when none waits.
void settle_nulls(tbl::Table* tp);

// The file of a table for a put of cells or a change of rows that keeps
// the waiting cells waiting (fptr() ends the wait first).
fitsfile* fptr_waiting(tbl::Table* tp);

}  // namespace tbfits
