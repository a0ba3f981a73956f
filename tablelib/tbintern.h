// Internals of the part of the core that dispatches to the storage back ends
// (library tablelib), shared between its files: the operations of a
// table's storage type (tablelib/core/tbstorage.h) and their choice by the
// type, the steps of an open, the selection link and the element
// positions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "tablelib/core/tbstorage.h"
#include "tablelib/core/tbtypes.h"
#include "vos/error.h"

namespace tbl {

// The table of operations of a storage type; null for a type no back end
// serves.  Raises kErrTableType while a registered table lacks an entry
// the core calls (check_operations), or two types clash (check_distinct).
const StorageOps* storage_of(int type);

// The tables of operations the back ends' folders register, in the order
// they are asked to recognise a table (made by tablelib/CMakeLists.txt
// from each folder's quorel_storage_type).
const std::vector<const StorageOps*>& listed_storages();

// Gives the table a storage type and that type's operations; the columns
// of a table not yet made that changes its type lose their back-end data
// (Column::store, the other type's).  (A template's type differs from the
// new table's only where one of them is chosen by its name alone, which
// tbpset neither leaves nor chooses: tbctpe asks check_kept for it.)
void set_storage(Table* tp, int type);

// Refuses, naming the column, a column whose back-end data `kept` (a
// template's) says storage `to` would not keep it as it is; a table at
// the standard output or error (a listing, read by people) takes any.
void check_kept(const Table* tp, const Column* cp, const BackendData& kept, const StorageOps& to);

// ---- Open ------------------------------------------------------------------
// Opens the file of an existing table and reads its sizes and columns;
// `start`, when given, holds the file already open for reading (tbttyp).
void tbuopn(Table* tp, vos::FileStart* start = nullptr);
// Reads the sizes, and takes the operations of the type they name.
void tbtrsi(Table* tp);
// Gives a new table (mode 7) the template's columns and sizes.
void tbctpe(Table* tp, Table* tmpl);

// ---- Elements ------------------------------------------------------------
// 1-based char position of element elem of a cell in a binary table's file
// (0 for a table whose cells have no place in a file).
int tbeoff(Table* tp, Column* cp, int row, int elem);

// ---- Row selection link ----------------------------------------------------
void tbsopn(Table* tp, std::string_view rowsel, std::string_view colsel);
// Maps a row for reading as tbsirow does, for a caller that has already
// checked the table (need_table): returns the actual row.
int tbsird(Table* tp, int selrow);
void tbsrow(Table* tp, int selrow, int& row);
void tbswer(Table* tp, int selrow, int& row);
void tbswer1(Table* tp, int selrow, int& row);
void tbscol(Table* tp, Column* cp);
// Runs `write`, a write of cells whose row mapping (tbswer, tbswer1) may
// add rows: where it fails, the rows it added go again (the storage's
// chop, as tbrdel takes them) and the selection is as it was, so that a
// refused write leaves the table as it was; its failure is raised.
template <class Write>
void write_adding_rows(Table* tp, Write write);
// The undoing of write_adding_rows (its failures dropped).
void tbsund(Table* tp, int nrows, int nselrows);
template <class Write>
void write_adding_rows(Table* tp, Write write) {
  const int nrows = tp->nrows, nselrows = tp->nselrows;
  try {
    write();
  } catch (const vos::Error&) {
    tbsund(tp, nrows, nselrows);
    throw;
  }
}

// ---- Rows --------------------------------------------------------------------
// Refuses (kErrGeneral, `who` naming the call), before anything is
// written, a copy of rows first..last of `in` into the table `out`, whose
// storage keeps no undefined logical (StorageOps::undefined_logicals:
// binary tables), where a logical column icols[k] holds an undefined
// element and ocols[k] is logical too.  The message names the output, the
// column, the input and the first such row.  Other tables keep an
// undefined logical: nothing is refused there.
void check_undefined_logicals(const char* who, Table* in, Table* out, Column* const* icols,
                              Column* const* ocols, int ncols, int first, int last);
// Copies the cell of column ci in row inrow of `in` into column co of row
// outrow of `out`, converting to the output column's type: one column
// pair of tbrcsc, with its values and refusals.
void copy_cell_values(Table* in, Table* out, Column* ci, Column* co, int inrow, int outrow);
// Copies rows 1..nrows of `in` into those of the new table `out` made as
// its copy (tbtcpy), ncols columns icols[k] into ocols[k], keeping and
// refusing what tbrcsc of each row would (the failure raised is the first
// it would meet), by blocks of rows (tbcopy.cpp).
void copy_table_rows(Table* in, Table* out, Column* const* icols, Column* const* ocols, int ncols,
                     int nrows);

}  // namespace tbl
