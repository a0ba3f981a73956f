// The table library core's interface (library tbcore): the routines that
// the storage back ends and the selectors call back, and those the rest of
// the core shares with them.  Positions in files are 1-based 2-byte chars.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tablelib/core/tables.h"

namespace vos {
class Error;  // vos/error.h
}

namespace tbl {

// ---- Descriptor, sizes ---------------------------------------------------
// Counts a table made by tbtopn among the open tables and hands it out.
Table* hand_out(std::unique_ptr<Table> tp);
void tbtwsi(Table* tp);                   // write the sizes (size record, FITS keywords)
// Makes the descriptors of the table's tp->ncols columns, empty (at the
// open, for the back end to fill).
void make_columns(Table* tp);
// Closes the table's descriptor, which keeps its change; a discarded
// table's change is undone instead.
void tbtcfd(Table* tp);
// The failure of the table's change: a transfer of its file that failed
// for good (the file layer or CFITSIO reported it), after which the change
// is undone at the close.  Its code and message, the same every time it is
// asked; false while nothing failed.
bool tbtfai(const Table* tp, int& code, std::string& message);
// Raises the failure of the table's change, when one failed: the call that
// met it raised it, and every later call on the table and the close raise
// it again.
void tbtchk(const Table* tp);
void tbcwcd(Table* tp, Column* cp);       // write one column's description

// The row count (Table::nrows) is set here alone: by the core after each
// row operation (the entries of the table of operations never change it),
// and by a back end only as its open reads the count from the file.  The
// count is never negative, and a storage that allocates rows ahead
// (column-ordered) holds them all within its allocation.
void set_rows(Table* tp, int nrows);
// The row count after the entry `shift` moved rows first.. of a table of
// `nrows` rows by `shift` rows (see StorageOps::shift).
int shifted_rows(int nrows, int first, int shift);

// Saved size words around a size change.
struct SavedSizes {
  int type, npar, maxpar, nrows, allrows, ncols, maxcols, rowlen, allrowlen, bod, iomode;
  const StorageOps* ops;
};
// tbdsav makes a record of the table's size words (on the heap), which
// tbdfre frees; tbdres copies one back into the table.
void tbdfre(SavedSizes* saved);
using SavedSizesPtr = std::unique_ptr<SavedSizes, decltype(&tbdfre)>;
SavedSizesPtr tbdsav(Table* tp);
void tbdres(Table* tp, const SavedSizes& saved);

// ---- Elements ------------------------------------------------------------------
int tbeszt(const Column* cp);             // chars of one text element
// An element position as an int; one beyond what a file position holds is
// refused (naming the column).
int tbepos(const Table* tp, const Column* cp, long long pos);
// The first element of the cell of (row, column), `row` one of the table's
// own rows whatever its row selection (for the selectors, which read the
// rows they choose among), as tbegtd and tbegtt read it.
void get_cell(Table* tp, Column* cp, int row, double& v);
void get_cell(Table* tp, Column* cp, int row, std::string& text, int maxch);

// ---- Row length, array dimensions ----------------------------------------------
void tbcchg(Table* tp, int rowlen);
void tbciga(Table* tp, Column* cp, int& ndim, int* axlen, int maxdim);
void tbcisa(Table* tp, Column* cp, int ndim, const int* axlen);

// ---- File names and types --------------------------------------------------------
// The compression the first n bytes of a file show ("gzip", "bzip2", ...),
// or null for none.
const char* tbfcmp(const unsigned char* b, long n);
// The bytes of a file a storage type tells its tables by
// (StorageOps::claims_file).
inline constexpr long kTypeBytes = 2880;
// True for the name of a standard stream (STDIN, STDOUT, STDERR and the
// graphics streams), at which no file is looked for.
bool is_stream_name(std::string_view name);
// The first bytes of the file of a table whose file name (without
// brackets) is `fname`: those of `fname`, or of `fname` with ".tab" when no
// file is at `fname`; at most kTypeBytes, read into `buf` (kTypeBytes
// long), or, with `start`, as one of the file's readers
// (vos::read_start), which keeps it open in `start`.  `count` is -1 when
// neither is a file that can be read; a file that exists and can be read
// but is no regular file is an error that says so.
struct TypeBytes {
  const unsigned char* bytes;
  long count;
};
TypeBytes type_bytes(std::string_view fname, unsigned char* buf, vos::FileStart* start);
// Refuses, naming it, a file name no file can have: longer than the system
// takes (the whole of it; with `ask`, one of its parts too, which takes a
// look at the name: for a file to be made).
void check_file_name(const std::string& fname, bool ask);
[[noreturn]] void name_too_long(const std::string& fname);

// ---- Column types and formats -----------------------------------------------
void tbbaln(int dtype_in, int& dtype_out, int& length);
void tbbadf(std::string_view fmt_in, int dtype, int length, std::string& fmt_out, int maxch);
void tbbtyp(std::string_view word, int& dtype);
void tbbftp(std::string_view fmt_in, std::string& fmt_out);
// Reads one word of line from pos (0-based, advanced past it) and classifies
// it; returns the chars the word took (quotes included, leading blanks not),
// 0 when no word is left.  dtype: 7 double, 4 int, 2 text; fmtchar one of
// d g h m s.
int tbbwrd(std::string_view line, std::size_t& pos, std::string& word, int maxch,
           int& width, int& prec, int& dtype, char& fmtchar);
void tbcadd(Table* tp, Column** cols, const std::string* names,
            const std::string* units, const std::string* fmts,
            const int* dtypes, const int* nelem, int count);

// ---- Parameters ------------------------------------------------------------------
int tbrlen(Table* tp, int code);
int tbtszd(Table* tp);

// ---- Selection state --------------------------------------------------------------
// Frees a table's selection state (at close); tbsclo_columns only the
// column selection.
void tbsclo(Table* tp) noexcept;
void tbsclo_columns(Table* tp) noexcept;

// ---- Columns ---------------------------------------------------------------------
// Refuses (kErrGeneral, naming the table and the column), before anything
// changes, column names and units that the table's storage would not give
// back as given, and, in a binary table, which keeps 20 characters of a
// name, a name it would keep as another column's (`renamed`: the column
// being renamed, which is no other; `all`: the names are those of all the
// table's columns, compared only with each other).
void check_column_texts(const Table* tp, const std::string* names, const std::string* units,
                        int count, const Column* renamed, bool all = false);
// Cuts the names of the columns of a binary table to what its file keeps.
void cut_binary_names(Table* tp, Column* const* cols, int count);

// ---- Header parameter records ---------------------------------------------------
// A header parameter is held in one record (a text table's line, a FITS
// card), except that a binary table's HISTORY, COMMENT or blank-keyword
// text longer than a record holds goes on in the records that follow it:
// parameter numbers (tbhgnp, tbhpnp, tbhfkw) count parameters, record
// numbers (tbhrpr, tbhwpr, the table's npar and maxpar) records.
// The number of header parameters of the table.
int tbhcnt(Table* tp);
bool tbhisc(std::string_view kw);
bool tbhkeq(std::string_view kw, std::string_view record);
void tbhrpr(Table* tp, int parnum, std::string& record);
void tbhwpr(Table* tp, int parnum, std::string_view record);
// The header parameters of a table kept as records (a binary table's, a
// FITS table's cards), by the records that hold them: parameter n (from
// 1) begins at record begin(n) and is held in size(n) records, the first
// of them at(n).
struct ParamRecords {
  std::vector<std::string> recs;  // records 1..count of records
  std::vector<int> first;         // the record (from 1) where parameter k + 1 begins
  int count() const { return static_cast<int>(first.size()); }
  int begin(int n) const { return first[static_cast<std::size_t>(n - 1)]; }
  int size(int n) const {
    const int next = n < count() ? begin(n + 1) : static_cast<int>(recs.size()) + 1;
    return next - begin(n);
  }
  const std::string* at(int n) const { return &recs[static_cast<std::size_t>(begin(n) - 1)]; }
  // The records that go on with a parameter before them.
  int extra() const { return static_cast<int>(recs.size()) - count(); }
};
// Refuses (kErrGeneral) a text of `length` characters given for header
// parameter `kw` of the table, which its header would not keep as given,
// for the reason `why`; nothing has been written.
[[noreturn]] void tbhnkp(const Table* tp, std::string_view kw, std::size_t length,
                         const std::string& why);

// ---- Messages (tbplace.cpp) ---------------------------------------------------
// Every error raised with a table at hand names the table.
// How a message names the table: "table `NAME'", or, for a FITS table, its
// HDU ("extension 1 of FITS file `NAME'"); and one of its columns
// ("column `C' of table `NAME'").
std::string tbtplc(const Table* tp);
std::string tbcplc(const Table* tp, const Column* cp);
// A table known only by its name as given: "table `NAME'".
std::string tbnplc(std::string_view name);
// `message` naming the table: as it is when it names the table's file
// already, else with the table's place in parentheses at its end (before a
// final line end): "tbegpd:  unexpected end of file (table `a.tab')".
std::string tbtmsg(const Table* tp, std::string_view message);
// The same for a table known only by its name as given.
std::string tbnmsg(std::string_view name, std::string_view message);
// Raises error `code` with `message` naming the table (tbtmsg).
[[noreturn]] void tbterr(const Table* tp, int code, std::string_view message);
// The same naming the column of the table (tbcplc), or another `place` in
// it ("keyword `NEXTEND' of table `a.tab'").
[[noreturn]] void tbcerr(const Table* tp, const Column* cp, int code, std::string_view message);
[[noreturn]] void tbperr(const Table* tp, const std::string& place, int code,
                         std::string_view message);
// Raises `e` again with its message naming the table (tbtmsg).
[[noreturn]] void tbtrer(const Table* tp, const vos::Error& e);

}  // namespace tbl
