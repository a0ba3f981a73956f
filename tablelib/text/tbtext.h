// The text back end (tablelib/text, library tbtext): text tables (type 13,
// tbz*), read whole at the open and written whole at the close.  Its
// routines are the entries of the table of operations it fills, kTextOps.
//
// Every routine raises vos::Error on failure.  Rows are actual (table) rows:
// the core has mapped the rows of a row selection before it calls here.
//
// Arrays of values cross as plain pointers to count elements; text arrays as
// std::string arrays (each string at most maxch characters); bool arrays and
// null flags as bool arrays.
#pragma once

#include <string>
#include <string_view>

#include "tablelib/core/tbstorage.h"
#include "tablelib/core/tbtypes.h"

namespace tbl {

// The table of operations of text tables.
extern const StorageOps kTextOps;

void tbzopn(Table* tp);                 // read an opened text file whole
void tbznew(Table* tp);                 // make the in-memory table of a new text table
void tbzclo(Table* tp);                 // rewrite when modified, free the in-memory table
void tbzsiz(Table* tp, int oldmaxpar, int oldallrows);
void tbzadd(Table* tp, Column* cp);     // give a new column its in-memory array
void tbzkey(Table* tp, std::string_view line, int parnum);  // keyword line n (<=0 appends)
// Refuse (kErrGeneral, naming the table and the column), before anything is
// stored, what the file would not give back as given: a text for a string
// cell of column cp (as the cell keeps it, cut to its width), a column's
// name or units.
void tbzchk(const Table* tp, const Column* cp, std::string_view text);
void tbzcnm(const Table* tp, std::string_view name, std::string_view units);
void tbzwer(Table* tp, int row);
void tbznll(Table* tp, int first, int last);
void tbzudf(Table* tp, Column** cols, int ncols, int row);
void tbzsft(Table* tp, int first, int shift);
void tbzgtb(Table* tp, Column* cp, int row, bool& v);
void tbzgtd(Table* tp, Column* cp, int row, double& v);
void tbzgtr(Table* tp, Column* cp, int row, float& v);
void tbzgti(Table* tp, Column* cp, int row, int& v);
void tbzgts(Table* tp, Column* cp, int row, short& v);
// Text get; returns whether the cell is undefined (judged from the stored
// value, whatever maxch cuts the text to).
bool tbzgtt(Table* tp, Column* cp, int row, std::string& text, int maxch);
void tbzptb(Table* tp, Column* cp, int row, bool v);
void tbzptd(Table* tp, Column* cp, int row, double v);
void tbzptr(Table* tp, Column* cp, int row, float v);
void tbzpti(Table* tp, Column* cp, int row, int v);
void tbzpts(Table* tp, Column* cp, int row, short v);
void tbzptt(Table* tp, Column* cp, int row, std::string_view text);
// Column ranges, rows first..last of one column: the cells one by one (a
// text table's cells are in memory, so no faster path exists).
void tbzcgb(Table* tp, Column* cp, bool* vals, bool* nulls, int first, int last);
void tbzcgd(Table* tp, Column* cp, double* vals, bool* nulls, int first, int last);
void tbzcgr(Table* tp, Column* cp, float* vals, bool* nulls, int first, int last);
void tbzcgi(Table* tp, Column* cp, int* vals, bool* nulls, int first, int last);
void tbzcgs(Table* tp, Column* cp, short* vals, bool* nulls, int first, int last);
void tbzcgt(Table* tp, Column* cp, std::string* vals, bool* nulls, int maxch, int first, int last);
void tbzcpb(Table* tp, Column* cp, const bool* vals, int first, int last);
void tbzcpd(Table* tp, Column* cp, const double* vals, int first, int last);
void tbzcpr(Table* tp, Column* cp, const float* vals, int first, int last);
void tbzcpi(Table* tp, Column* cp, const int* vals, int first, int last);
void tbzcps(Table* tp, Column* cp, const short* vals, int first, int last);
void tbzcpt(Table* tp, Column* cp, const std::string* vals, int maxch, int first, int last);

// Appends one comment line ("# " added unless it begins with "#") to a
// text table's comment lines.
void tbbcmt(Table* tp, std::string_view comment);

}  // namespace tbl
