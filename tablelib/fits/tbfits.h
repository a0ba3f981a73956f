// The FITS back end (tablelib/fits, library tbfits): FITS tables (type 14,
// tbf*), through CFITSIO's interface layer.  Its routines are the entries
// of the table of operations it fills, kFitsOps.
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

namespace vos {
class FileStart;
}

namespace tbl {

// The table of operations of FITS tables.
extern const StorageOps kFitsOps;

// The FITS file lives in Table::fits (never in Table::fd).  `start`: the
// file open for reading already (tbttyp).
void tbfopn(Table* tp, vos::FileStart* start = nullptr);
void tbfrsi(Table* tp);
void tbfnew(Table* tp);
void tbfwsi(Table* tp);
int tbfsiz(Table* tp);                  // I/O buffer size in 2-byte chars
void tbfclo(Table* tp);                 // closes and frees Table::fits; nullptr does nothing
// A transfer of the FITS file failed: the failure's code and message.
bool tbfwfl(const Table* tp, int& code, std::string& message);
// True when one did (tbfwfl would report it).
bool tbffai(const Table* tp);
void tbfdel(Table* tp);
void tbfpri(std::string_view inname, std::string_view outname, int& copied);
// True when the table whose file name (without brackets) is `fname` is a
// FITS table, as tbttyp tells it: by its file, or, where no file is at
// it, by its name; `exists`: a file (or a stream) is at it.
bool tbftyp(std::string_view fname, bool& exists);
void tbfrcd(Table* tp, Column** cols, int ncols);
void tbfdef(Table* tp, Column* cp);
// Refuses (kErrGeneral, naming the table and the column) a column name or
// units that the column's keywords would not give back as given.
void tbfcnm(const Table* tp, std::string_view name, std::string_view units);
void tbfnam(Table* tp, Column* cp, std::string_view name);
void tbfnit(Table* tp, Column* cp, std::string_view units);
void tbffmt(Table* tp, Column* cp, std::string_view fmt);
void tbfwcd(Table* tp, Column* cp);
void tbfiga(Table* tp, Column* cp, int& ndim, int* axlen, int maxdim);
void tbfisa(Table* tp, Column* cp, int ndim, const int* axlen);
int tbfagb(Table* tp, Column* cp, int row, bool* buf, int first, int n);
int tbfagd(Table* tp, Column* cp, int row, double* buf, int first, int n);
int tbfagr(Table* tp, Column* cp, int row, float* buf, int first, int n);
int tbfagi(Table* tp, Column* cp, int row, int* buf, int first, int n);
int tbfags(Table* tp, Column* cp, int row, short* buf, int first, int n);
// The first element of a cell as a logical, as tbfagb reads it, and
// whether it is undefined.
void tbfgbn(Table* tp, Column* cp, int row, bool& v, bool& null);
// Text get; when `nulls` is given, nulls[j] tells whether element j is
// undefined, judged from the value read and not from its formatted text.
int tbfagt(Table* tp, Column* cp, int row, std::string* buf, int maxch, int first, int n,
           bool* nulls = nullptr);
void tbfapb(Table* tp, Column* cp, int row, const bool* buf, int first, int n);
void tbfapd(Table* tp, Column* cp, int row, const double* buf, int first, int n);
void tbfapr(Table* tp, Column* cp, int row, const float* buf, int first, int n);
void tbfapi(Table* tp, Column* cp, int row, const int* buf, int first, int n);
void tbfaps(Table* tp, Column* cp, int row, const short* buf, int first, int n);
void tbfapt(Table* tp, Column* cp, int row, const std::string* buf, int maxch, int first, int n);
// Text put of element 1 of one cell, as tbfapt with the text's length.
void tbfptt(Table* tp, Column* cp, int row, std::string_view text);
// Text range of one column over rows first..last, in one pass when the
// column holds one string per row; false (nothing done) when the cell
// loop must serve it.  Values, null flags and bytes are the cell loop's.
bool tbfcgt(Table* tp, Column* cp, std::string* vals, bool* nulls, int maxch, int first,
            int last);
bool tbfcgt(Table* tp, Column* cp, char** vals, bool* nulls, int maxch, int first, int last);
// Text range put: a column of one string a row takes the texts many rows
// at a time (each cut to maxch), any other string column cell by cell; a
// number or logical column reads each text as a number (or logical) and
// is refused whole, before anything is written, where one is refused.
void tbfcpt(Table* tp, Column* cp, const std::string* vals, int maxch, int first, int last);
// Numeric and logical ranges of one column over rows first..last: the
// values, null flags and errors of the cell loop (range_get_cells,
// range_put_cells: a get ends at the row it refuses, the rows before it
// read, what it leaves in the caller's arrays past them not said), many
// rows at a time.  A put checks every value as the cell put
// would before it writes any, and is refused whole, naming the row.
void tbfcgd(Table* tp, Column* cp, double* vals, bool* nulls, int first, int last);
void tbfcgr(Table* tp, Column* cp, float* vals, bool* nulls, int first, int last);
void tbfcgi(Table* tp, Column* cp, int* vals, bool* nulls, int first, int last);
void tbfcgs(Table* tp, Column* cp, short* vals, bool* nulls, int first, int last);
void tbfcgb(Table* tp, Column* cp, bool* vals, bool* nulls, int first, int last);
void tbfcpd(Table* tp, Column* cp, const double* vals, int first, int last);
void tbfcpr(Table* tp, Column* cp, const float* vals, int first, int last);
void tbfcpi(Table* tp, Column* cp, const int* vals, int first, int last);
void tbfcps(Table* tp, Column* cp, const short* vals, int first, int last);
void tbfcpb(Table* tp, Column* cp, const bool* vals, int first, int last);
// Row puts: the cell puts of each column (row_put_cells), every value
// checked before any is written, so that a refused value leaves the row
// as it was.  A text is cut to maxch characters first.
void tbfrpd(Table* tp, Column** cols, const double* vals, int ncols, int row);
void tbfrpr(Table* tp, Column** cols, const float* vals, int ncols, int row);
void tbfrpi(Table* tp, Column** cols, const int* vals, int ncols, int row);
void tbfrps(Table* tp, Column** cols, const short* vals, int ncols, int row);
void tbfrpb(Table* tp, Column** cols, const bool* vals, int ncols, int row);
void tbfrpt(Table* tp, Column** cols, const std::string* vals, int maxch, int ncols, int row);
// A copy's rows as their stored bytes where the copy cell by cell keeps
// them so (StorageOps::copy_stored, fits_copy.cpp).
void tbfcpy(Table* in, Table* out, Column* const* icols, Column* const* ocols, int ncols, int nrows,
            const CopyRest& rest);
void tbfnll(Table* tp, int first, int last);
void tbfudf(Table* tp, Column** cols, int ncols, int row);
void tbfwer(Table* tp, int oldnrows, int newnrows);
void tbfchp(Table* tp, int ndel);
void tbfsft(Table* tp, int first, int shift);
// Copies every header parameter of `in` into `out`, one of which is a
// FITS table (see fits_header.cpp).
void tbfcal(Table* in, Table* out);
// Header keywords.
void tbfhpd(Table* tp, std::string_view kw, double v);
void tbfhpr(Table* tp, std::string_view kw, float v);
void tbfhpi(Table* tp, std::string_view kw, int v);
void tbfhpb(Table* tp, std::string_view kw, bool v);
void tbfhpt(Table* tp, std::string_view kw, std::string_view text);
// tbfhpt in the primary header of the table's file; the table stays on its HDU.
void tbfppt(Table* tp, std::string_view kw, std::string_view text);
void tbfhgd(Table* tp, std::string_view kw, double& v);
void tbfhgr(Table* tp, std::string_view kw, float& v);
void tbfhgi(Table* tp, std::string_view kw, int& v);
void tbfhgb(Table* tp, std::string_view kw, bool& v);
void tbfhgt(Table* tp, std::string_view kw, std::string& text, int maxch);
void tbfanp(Table* tp, std::string_view kw, int dtype, std::string_view value, int& parnum);
void tbfpnp(Table* tp, int parnum, std::string_view kw, int dtype, std::string_view value);
// The count of header parameters (a long string's CONTINUE cards are
// part of the parameter they go on with).
int tbfcnt(Table* tp);
void tbfgnp(Table* tp, int parnum, std::string& kw, int& dtype, std::string& value,
            std::string& comment, int maxch);
void tbffkw(Table* tp, std::string_view kw, int& parnum);
void tbfgcm(Table* tp, std::string_view kw, std::string& comment, int maxch);
void tbfpcm(Table* tp, std::string_view kw, std::string_view comment);
bool tbfres(std::string_view kw);

}  // namespace tbl
