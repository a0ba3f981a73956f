// The table of operations of a storage type: what the core asks of the
// back end that keeps a table's file, and what a back end's writer needs
// to know of the core.  Each storage type has one table, filled by its
// back end (kRowOrderedOps and kColOrderedOps in tablelib/binary,
// kTextOps in tablelib/text, kFitsOps in tablelib/fits; a program's own,
// as the tests' csv type in tests/model/csv); the descriptor holds its
// type's table from the open on (Table::ops, set where the type is
// decided: the open, tbpset of the type before the create, a template's
// type, a binary table's size record).  The core calls through it and
// never asks which type it holds.
//
// ---- A new storage type --------------------------------------------------
// - Its folder.  A type of the tree: a folder tablelib/<name> whose
//   CMakeLists.txt builds its library (linking tbcore, never tablelib) and
//   registers its table there, quorel_storage_type(TARGET <library> OPS
//   <table>), and one add_subdirectory line in tablelib/CMakeLists.txt;
//   the types are asked to recognise a table in the order of those lines.
//   A type of one program (a test's): an object library that program
//   links, whose table registers itself (StorageRegistration, at the end).
// - Its table: a `const StorageOps` with external linkage.  For a type of
//   the tree, the list tablelib/CMakeLists.txt makes (tbstorage_list.cpp)
//   declares `extern const StorageOps <table>;` inside namespace tbl, so
//   the table is defined inside namespace tbl, outside any unnamed
//   namespace, and extern (a const object at namespace scope is internal
//   otherwise); else tablelib's link fails, naming the table, far from
//   the back end.  A program's own type may define it in any namespace.
//   Defined constexpr, it is checked as it is compiled
//   (whole_operations: the error names an entry the core calls that it
//   lacks):
//       extern constexpr StorageOps kZorOps = {.type = 41, ...};
//       static_assert(whole_operations<kZorOps>);
// - Its number (`type`): what Table::type, tbpsta of kParType and the
//   messages about the type give.  A type of the tree names its own, in
//   its own folder, beside its table: any number no other type has
//   (tbtypes.h holds those the tree's types and the host binding's
//   callers use, 11 to 15); the list refuses a number another type has.
//   Callers choose a type by its number (tbpset of kParType) only where
//   the host binding names it (halvo/c_tables.h).
// - What it claims (names, then claims_name, claims_file, claims_new):
//   every name and extension it tells its tables by goes in `names`,
//   which alone lets the list refuse two types that claim the same.
// - Its entries: those the core calls whatever the storage are required
//   (missing_operation lists them); a type that lacks one is refused when
//   the list of types is read, and with it every open of every type
//   fails ("storage type N lacks the operation `x' the core calls",
//   kErrTableType), as for every other fault of the list (two types that
//   claim one name, one number).  Another entry a type lacks is left
//   null: each says what the core does then.  The range and row entries
//   default to forms the core makes of the cell entries (range_get_cells
//   ...), which a back end overrides only where it is faster.  The
//   properties say how the storage keeps what the core handles itself.  A
//   table names only what its storage fills and the properties it has; the
//   rest is null or false.  Cells convert between the caller's types and a
//   column's as tablelib/core/tbconv.h does (its Raw value).
// - Every entry raises vos::Error on failure (tbterr, tbcerr name the
//   table, the column).  Rows given to the entries are the table's own rows
//   (the core has mapped the rows of a row selection, and made the rows a
//   write reaches exist).
//
// ---- What a back end sets of the descriptor (tbtypes.h) ------------------
// The core sets name, type and ops, iomode (the open's mode: kReadOnly,
// kReadWrite; kNewFile or kTempFile for a new table), readonly, opened,
// modified (true once anything changed; the close writes the sizes then),
// the columns defined before the create (cols, with their name, type,
// units, format and element count), failure, and the row count (nrows)
// once an entry has returned.  A back end sets:
// - fd: the file layer's descriptor of the table's file, opened by
//   open_file (vos::open with the FileStart it is given, to read;
//   vos::open_change, to change in place under a journal) or made by
//   create or at the close (vos::open_staged, a new file that appears
//   whole when it is closed).  The core's close closes it (tbtcfd): a
//   change is kept, a staged file appears at its name; for a discarded
//   table it undoes the change, or drops the staged file, instead.  A back
//   end that holds its file itself leaves fd 0 (Table::fits, close_file,
//   holds_file).
// - the sizes, at the open (read_sizes): ncols, maxcols, nrows, allrows,
//   npar, maxpar, and for a file of records rowlen, allrowlen, bod.
// - the columns, at the open (read_columns, after make_columns): number,
//   name, dtype and stored_type, length and nelem (tbbaln gives a type's
//   length: tbcore.h), format (tbbadf gives a type's default print
//   format, by which a number is read as a text), units.
// - discard: true when the table's change must be undone at the close (a
//   write failed half-way); once set it stays.
// - store and Column::store: the back end's own data of the table, of a
//   column (BackendData), freed with the descriptor.  Before the create a
//   column holds none, or what a template of the same type gave it
//   (BackendData::template_copy): never another type's.
// What else it reads of the descriptor is the core's; it changes none of
// it.
//
// ---- The life of a table, and what each step calls ----------------------
// - Open (tbtopn of an existing table): open_file, then read_sizes (the
//   sizes; the number returned is the table's type), then read_columns.
// - New (tbtopn of a new table, tbcdef, tbpset, tbtcre): the core holds
//   the columns defined until the create (check_names refuses a name or
//   units as a column is defined, and all of them again at the create),
//   then file_name and create.  `create` makes the file, or makes none
//   and lets the close make it: write_back opens it with vos::open_staged
//   into Table::fd and writes it, and the core's close publishes it.
// - Close (tbtclo; tbtabn abandons the change; a table never created, or
//   whose change failed, is discarded): write_back, for a table not
//   discarded (a read-only one too: it may free what it holds), then
//   write_sizes where the table was modified, then close_file, and last
//   the core closes Table::fd (kept, or for a discarded table undone).  A
//   failure on the way discards the table and is raised.
#pragma once

#include <cassert>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "tablelib/core/tbtypes.h"

namespace vos {
class FileStart;
}

namespace tbl {

struct SavedSizes;

// What the core copies of a block of rows after a storage copied the
// stored bytes of some of its columns (StorageOps::copy_stored): rows
// first..last of the columns whose done[k] is false.
struct CopyRest {
  void* context;
  void (*copy)(void* context, int first, int last, const bool* done);
  void operator()(int first, int last, const bool* done) const { copy(context, first, last, done); }
};

// ---- Range and row forms made from the cell operations -----------------------
// The defaults of StorageOps's range and row entries, which a back end
// overrides only where it is faster: each cell through the table's own
// get_*/put_* (tp->ops).  A number read as its undefined value is null; a
// logical or text cell is null as get_b_null / get_t_null tell (without
// them a logical is never null, a text when it reads as empty; a number or
// logical cell read as a text is null as it is read as such).  A text put
// is cut to maxch characters first.
template <class V>
void range_get_cells(Table* tp, Column* cp, V* vals, bool* nulls, int first, int last);
void range_get_cells_t(Table* tp, Column* cp, std::string* vals, bool* nulls, int maxch,
                       int first, int last);
void range_get_cells_t_buf(Table* tp, Column* cp, char** vals, bool* nulls, int maxch, int first,
                           int last);
template <class V>
void range_put_cells(Table* tp, Column* cp, const V* vals, int first, int last);
void range_put_cells_t(Table* tp, Column* cp, const std::string* vals, int maxch, int first,
                       int last);
template <class V>
void row_get_cells(Table* tp, Column** cols, V* vals, bool* nulls, int ncols, int row);
void row_get_cells_t(Table* tp, Column** cols, std::string* vals, bool* nulls, int maxch,
                     int ncols, int row);
template <class V>
void row_put_cells(Table* tp, Column** cols, const V* vals, int ncols, int row);
void row_put_cells_t(Table* tp, Column** cols, const std::string* vals, int maxch, int ncols,
                     int row);

struct StorageOps {
  // The storage type these operations serve: a number no other type has
  // (see "Its number" above).
  int type;

  // ---- Recognising its tables (tbttyp) -------------------------------------
  // The storage types are asked in the order they were registered
  // (tablelib/CMakeLists.txt, then register_storage); the first that
  // claims a table has it.
  // The names it claims by name alone, blank-separated: a whole table
  // name (whatever file is at it), or an extension with its dot (".zor":
  // a new table, or an existing file, whose name ends in it).  The core
  // claims them for the type before it asks claims_name, claims_file and
  // claims_new, and the list refuses two types that claim the same name
  // or extension (here, or by their claims_* entries asked of a name the
  // other lists), naming both.  A rule the claims_* entries follow beyond
  // these names is not compared with the other types': list here every
  // name and extension the type claims.
  std::string_view names = {};
  // Each entry below, null, claims nothing.
  // A table named `name` whatever file is at it (the text type's: the
  // standard streams).
  bool (*claims_name)(std::string_view name) = nullptr;
  // An existing file named `fname` (without brackets) whose first `count`
  // bytes (at most kTypeBytes; 0 for an empty file) are `bytes`: a type
  // whose files have no mark of their own judges by the name.
  bool (*claims_file)(std::string_view fname, const unsigned char* bytes, long count) = nullptr;
  // A new table named `fname` (without brackets), at which no file is.
  bool (*claims_new)(std::string_view fname) = nullptr;
  // The type has the existing files, or the new names, that no type
  // claims (one type each, asked after all the others).
  bool claims_other_files = false;
  bool claims_other_new = false;

  // ---- Properties ----------------------------------------------------------
  // Characters of a column name the table keeps (0: the whole name); such
  // a table finds a column by them, and refuses a name that they cannot
  // tell from another column's.
  int name_chars = 0;
  // Cells keep an undefined logical (binary tables have none).
  bool undefined_logicals = false;
  // The row writers (rows, arrays) append the row just past the last one
  // themselves; for the others the core adds it first.
  bool appends_rows = false;
  // The storage type follows the table's name only: tbpset of the type
  // neither leaves nor chooses it, and a new copy (mode 7) keeps its own.
  bool named_only = false;
  // The columns lie side by side in a row of 2-byte chars at their offsets
  // (a new copy keeps the template's offsets; other templates' columns are
  // laid out again one after the other).
  bool row_layout = false;
  // The allocated row length (tbpset of kParAllocRowLen) can change.
  bool row_length = false;
  // The allocated row count (tbpset of kParAllocRows) can change.
  bool row_allocation = false;
  // tbtchs changes only the column count: parameters, row length and
  // allocated rows are the file's own.
  bool fixed_sizes = false;
  // A copy into a table of the same storage copies the file's bytes.
  bool copy_bytes = false;
  // A copy named without brackets into a new table of the same storage
  // is a copy of the file, made before any table is opened for it.
  bool copy_file = false;
  // A copy gives the new table all its rows before it fills them.
  bool rows_first = false;
  // Its files hold tables as extensions: the table's name shows its
  // extension in brackets (tbtnam), its file is reached by its host name,
  // a copy into an existing file adds an extension to it, and only an
  // extension is deleted, never the whole file (delete_extension).
  bool extension_names = false;

  // A copy of one of its tables stays of its type, unless the output's
  // name asks another by itself (copy_type).
  bool keeps_copies = false;

  // ---- Subtypes (tbpset of kParSubtype) ---------------------------------------
  // Gives the table the subtype `value`, refusing one the storage has not.
  // Null: the storage has no subtypes, and the setting is ignored (a
  // template's subtype is not taken either).
  void (*set_subtype)(Table* tp, int value) = nullptr;

  // ---- Copies (tbtcpy) -------------------------------------------------------
  // The storage type of a copy into `outfile` (no brackets), whose name
  // alone tells this type (tbttyp), of a table of storage `input`.  Null:
  // this type.
  int (*copy_type)(std::string_view outfile, const StorageOps& input) = nullptr;
  // Copies rows 1..nrows of `in`, a table of this storage read without a
  // row selection, into the new table `out` of this storage made as its
  // copy (created, its header parameters copied, no rows yet): the ncols
  // columns icols[k] into ocols[k], as their stored bytes wherever that
  // keeps what the copy cell by cell (tbrcsc) keeps: the output column
  // stores its cells as the input's does, and every value of the rows is
  // one that the cell copy reads without refusing it and writes back as
  // the same bytes (or as bytes that read the same, as a null's).  It goes
  // in blocks of rows in order, each written past the output's last row,
  // and after each block calls rest(first, last, done), done[k] false for
  // each column it did not copy so in those rows (their cells there hold
  // any bytes), which the core then copies by ranges of rows.  Null: the
  // core copies every column by ranges.
  void (*copy_stored)(Table* in, Table* out, Column* const* icols, Column* const* ocols,
                      int ncols, int nrows, const CopyRest& rest) = nullptr;

  // ---- Open, create, close -------------------------------------------------
  // Opens the file of an existing table (Table::fd or Table::fits); `start`
  // holds the file already open for reading, or nothing.
  void (*open_file)(Table* tp, vos::FileStart* start) = nullptr;
  // Reads the table's sizes from its file (tbtrsi) and gives the storage
  // type the file names: a binary table's size record names its order
  // (the core then takes that type's table); any other file its own type.
  int (*read_sizes)(Table* tp) = nullptr;
  // Makes the descriptors of the table's tp->ncols columns (make_columns)
  // and fills them from the file, and reads whatever else the open reads
  // (a text table: all of it).
  void (*read_columns)(Table* tp) = nullptr;
  // Gives a new table's name the form its file takes (a binary table's
  // ".tab" where one is due) and refuses a name no file can have, before
  // anything is made; `ask` looks at each part of the name too.  Null: the
  // name is the file's.
  void (*file_name)(Table* tp, bool ask) = nullptr;
  // Makes the file of a prepared new table (its name given its form), or
  // makes none and refuses a name taken now (vos::access): the close then
  // makes it (write_back, vos::open_staged into Table::fd; the core's close
  // publishes it, or drops it for a discarded table).
  void (*create)(Table* tp) = nullptr;
  // Writes the sizes to the file (tbtwsi).  Null: they are not kept.
  void (*write_sizes)(Table* tp) = nullptr;
  // At the close of a table not discarded (Table::discard: never created,
  // abandoned, or its change failed), before the sizes are written:
  // writes back what the table holds in memory, where it changed
  // (Table::modified; a read-only table is closed so too, for the back end
  // to free what it holds).  What it leaves in Table::fd the core closes
  // after it (a staged file appears; a change is kept); a failure
  // discards the table.  Null: nothing.
  void (*write_back)(Table* tp) = nullptr;
  // Closes and frees the table's file, when the back end holds it itself
  // (Table::fits).  Null: the core closes Table::fd.
  void (*close_file)(Table* tp) = nullptr;
  // True while the back end holds the table's file open itself.  Null:
  // it holds none (Table::fd is the file).
  bool (*holds_file)(const Table* tp) = nullptr;
  // The failure of a transfer of the file that the back end saw.  Null:
  // the file layer's only.
  bool (*write_failure)(const Table* tp, int& code, std::string& message) = nullptr;
  // True when write_failure would report a failure: asked first, at every
  // call on the table, so that a table without one costs no message.
  // Null: write_failure is asked.
  bool (*has_failed)(const Table* tp) = nullptr;
  // Writes the sizes and flushes the file (tbtflu, and before a resize of
  // an open table).  Null: nothing to flush.
  void (*flush)(Table* tp) = nullptr;
  // Sets a file option (tbtfst).  Null: options are ignored.
  void (*set_option)(Table* tp, int option, int value) = nullptr;
  // Resizes an open table to the sizes now in its descriptor, from `old`;
  // a table open for reading changes no file (its back end may give it
  // back the sizes `old`, tbdres).  Null: nothing changes in the file.
  void (*resize)(Table* tp, const SavedSizes& old) = nullptr;
  // Deletes the table's extension from its file and closes the table,
  // which is freed even when the deletion fails (the file is then left as
  // it was).  Null: a table is deleted with its file.
  void (*delete_extension)(Table* tp) = nullptr;
  // The I/O buffer size in chars.  Null: the file layer's.
  int (*buffer_size)(Table* tp) = nullptr;

  // ---- Rows ------------------------------------------------------------------
  // The row count (Table::nrows) is the core's: these entries read it as it
  // was before the call and never change it; the core counts the rows
  // after the entry returns.
  // Makes rows nrows + 1 .. row (row > nrows) exist, every cell undefined
  // where its column has an undefined value; a cell of a column without
  // one starts as the storage starts it (a FITS bit column's bits clear, a
  // FITS scaled integer column without a TNULL at its stored form of 0).
  void (*extend)(Table* tp, int row) = nullptr;
  // Makes every cell of rows first..last (1 <= first <= last <= nrows)
  // undefined.
  void (*null_rows)(Table* tp, int first, int last) = nullptr;
  // Makes the cells of the ncols columns `cols` in `row` (1 <= row <=
  // nrows) undefined.
  void (*undefine)(Table* tp, Column** cols, int ncols, int row) = nullptr;
  // Moves rows by `shift` rows (first >= 1, shift != 0).  Down (shift >
  // 0): rows first..nrows move to first + shift.., and rows first..first +
  // shift - 1 keep what they held.  Up (shift < 0): the -shift rows from
  // `first` (as many of them as the table has) go, the rows after them
  // moving into their place and the rows left at the end made undefined.
  // The count after it is shifted_rows().  With `first` past the last row
  // nothing moves (a storage that allocates rows ahead may allocate up to
  // row first + shift - 1).
  void (*shift)(Table* tp, int first, int shift) = nullptr;
  // Deletes the last `ndel` rows (1 <= ndel <= nrows); the core lowers the
  // count.  Null: the core makes them undefined and lowers the count.
  void (*chop)(Table* tp, int ndel) = nullptr;
  // Exchanges two rows as stored.  Null: the core exchanges them cell by
  // cell.
  void (*swap_rows)(Table* tp, int row1, int row2) = nullptr;
  // Copies a stored row into a table of the same storage (the output's
  // row exists or is the one just past its last).  Null: the core copies
  // column by column.
  void (*copy_row)(Table* in, Table* out, int inrow, int outrow) = nullptr;

  // ---- Columns ---------------------------------------------------------------
  // A column found by its number given as its name (tbcfnd): true when
  // `name` is such a number, which goes to `num`.  Null: a name is only a
  // name.
  bool (*numbered_column)(std::string_view name, int& num) = nullptr;
  // Refuses a column name or units the table would not give back.  Null:
  // it keeps any.
  void (*check_names)(const Table* tp, std::string_view name, std::string_view units) = nullptr;
  // Gives a column added to an open table its place in the table in
  // memory.  Null: the core places it after the last column.
  void (*add_column)(Table* tp, Column* cp) = nullptr;
  // Writes new columns into the file of an open table.  Null: the file
  // takes them at its next writing.
  void (*define_columns)(Table* tp, Column** cols, int count, int old_rowlen) = nullptr;
  // Writes a column's description (tbcwcd).  Null: the file keeps none.
  void (*write_column)(Table* tp, Column* cp) = nullptr;
  // A column's new name, units or print format into the file.  Null: its
  // description is written again (tbcwcd).
  void (*rename_column)(Table* tp, Column* cp, std::string_view name) = nullptr;
  void (*set_units)(Table* tp, Column* cp, std::string_view units) = nullptr;
  void (*set_format)(Table* tp, Column* cp, std::string_view fmt) = nullptr;
  // A column's array dimensions.  Null: one axis of its element count,
  // and none kept.
  void (*get_dims)(Table* tp, Column* cp, int& ndim, int* axlen, int maxdim) = nullptr;
  void (*set_dims)(Table* tp, Column* cp, int ndim, const int* axlen) = nullptr;
  // The 1-based char position of the first element of a cell in the file.
  // Null: cells have no place in a file (tbeoff gives 0).
  long long (*cell_position)(const Table* tp, const Column* cp, int row) = nullptr;

  // ---- Single elements (element 1 of a cell) --------------------------------
  void (*get_b)(Table* tp, Column* cp, int row, bool& v) = nullptr;
  void (*get_d)(Table* tp, Column* cp, int row, double& v) = nullptr;
  void (*get_r)(Table* tp, Column* cp, int row, float& v) = nullptr;
  void (*get_i)(Table* tp, Column* cp, int row, int& v) = nullptr;
  void (*get_s)(Table* tp, Column* cp, int row, short& v) = nullptr;
  void (*get_t)(Table* tp, Column* cp, int row, std::string& text, int maxch) = nullptr;
  // A cell read as a logical, of any column type (the default range and
  // row forms ask it), and whether it is undefined.  Null: get_b, and a
  // logical is never undefined.
  void (*get_b_null)(Table* tp, Column* cp, int row, bool& v, bool& null) = nullptr;
  // A cell read as a text, of any column type: a text cell, and a number
  // or logical cell read as a text too (the default range and row forms
  // ask it for each), and whether it is undefined, judged from the stored
  // value whatever maxch cuts the text to.  Null: get_t, and a text cell
  // is undefined when it reads as empty, a number or logical cell as it is
  // read as such (get_d, get_b_null).
  void (*get_t_null)(Table* tp, Column* cp, int row, std::string& text, int maxch,
                     bool& null) = nullptr;
  // Text into a caller's buffer of maxch + 1 bytes.  Null: through get_t.
  void (*get_t_buf)(Table* tp, Column* cp, int row, char* buf, int maxch) = nullptr;
  // Refuses, before anything is written, a text a cell would not keep.
  // Null: cells keep any text (cut to their width).
  void (*check_text)(const Table* tp, const Column* cp, std::string_view text) = nullptr;
  void (*put_b)(Table* tp, Column* cp, int row, bool v) = nullptr;
  void (*put_d)(Table* tp, Column* cp, int row, double v) = nullptr;
  void (*put_r)(Table* tp, Column* cp, int row, float v) = nullptr;
  void (*put_i)(Table* tp, Column* cp, int row, int v) = nullptr;
  void (*put_s)(Table* tp, Column* cp, int row, short v) = nullptr;
  void (*put_t)(Table* tp, Column* cp, int row, std::string_view text) = nullptr;

  // ---- Column ranges (rows first..last; a value and a null flag a row) --------
  // Made from the cell entries unless the back end gives its own.
  void (*range_get_b)(Table* tp, Column* cp, bool* vals, bool* nulls, int first,
                      int last) = range_get_cells<bool>;
  void (*range_get_d)(Table* tp, Column* cp, double* vals, bool* nulls, int first,
                      int last) = range_get_cells<double>;
  void (*range_get_r)(Table* tp, Column* cp, float* vals, bool* nulls, int first,
                      int last) = range_get_cells<float>;
  void (*range_get_i)(Table* tp, Column* cp, int* vals, bool* nulls, int first,
                      int last) = range_get_cells<int>;
  void (*range_get_s)(Table* tp, Column* cp, short* vals, bool* nulls, int first,
                      int last) = range_get_cells<short>;
  void (*range_get_t)(Table* tp, Column* cp, std::string* vals, bool* nulls, int maxch,
                      int first, int last) = range_get_cells_t;
  // Texts into caller's buffers of maxch + 1 bytes (a null one skipped).
  void (*range_get_t_buf)(Table* tp, Column* cp, char** vals, bool* nulls, int maxch, int first,
                          int last) = range_get_cells_t_buf;
  void (*range_put_b)(Table* tp, Column* cp, const bool* vals, int first,
                      int last) = range_put_cells<bool>;
  void (*range_put_d)(Table* tp, Column* cp, const double* vals, int first,
                      int last) = range_put_cells<double>;
  void (*range_put_r)(Table* tp, Column* cp, const float* vals, int first,
                      int last) = range_put_cells<float>;
  void (*range_put_i)(Table* tp, Column* cp, const int* vals, int first,
                      int last) = range_put_cells<int>;
  void (*range_put_s)(Table* tp, Column* cp, const short* vals, int first,
                      int last) = range_put_cells<short>;
  // Texts of at most maxch characters each.
  void (*range_put_t)(Table* tp, Column* cp, const std::string* vals, int maxch, int first,
                      int last) = range_put_cells_t;
  // The caller's strings as they are (each up to maxch characters or its
  // NUL; a null pointer an empty text).  Null: the core makes strings of
  // them for range_put_t.
  void (*range_put_t_buf)(Table* tp, Column* cp, const char* const* vals, int maxch, int first,
                          int last) = nullptr;

  // ---- Rows (ncols columns of one row; a value and a null flag a column) ------
  // Made from the cell entries unless the back end gives its own.
  void (*row_get_b)(Table* tp, Column** cols, bool* vals, bool* nulls, int ncols,
                    int row) = row_get_cells<bool>;
  void (*row_get_d)(Table* tp, Column** cols, double* vals, bool* nulls, int ncols,
                    int row) = row_get_cells<double>;
  void (*row_get_r)(Table* tp, Column** cols, float* vals, bool* nulls, int ncols,
                    int row) = row_get_cells<float>;
  void (*row_get_i)(Table* tp, Column** cols, int* vals, bool* nulls, int ncols,
                    int row) = row_get_cells<int>;
  void (*row_get_s)(Table* tp, Column** cols, short* vals, bool* nulls, int ncols,
                    int row) = row_get_cells<short>;
  void (*row_get_t)(Table* tp, Column** cols, std::string* vals, bool* nulls, int maxch,
                    int ncols, int row) = row_get_cells_t;
  void (*row_put_b)(Table* tp, Column** cols, const bool* vals, int ncols,
                    int row) = row_put_cells<bool>;
  void (*row_put_d)(Table* tp, Column** cols, const double* vals, int ncols,
                    int row) = row_put_cells<double>;
  void (*row_put_r)(Table* tp, Column** cols, const float* vals, int ncols,
                    int row) = row_put_cells<float>;
  void (*row_put_i)(Table* tp, Column** cols, const int* vals, int ncols,
                    int row) = row_put_cells<int>;
  void (*row_put_s)(Table* tp, Column** cols, const short* vals, int ncols,
                    int row) = row_put_cells<short>;
  void (*row_put_t)(Table* tp, Column** cols, const std::string* vals, int maxch, int ncols,
                    int row) = row_put_cells_t;

  // ---- Array elements (n elements of one cell from `first`) -------------------
  // The gets return the elements read.  Null (all of them): the table has
  // no arrays; the core refuses runs longer than one element.
  int (*array_get_b)(Table* tp, Column* cp, int row, bool* buf, int first, int n) = nullptr;
  int (*array_get_d)(Table* tp, Column* cp, int row, double* buf, int first, int n) = nullptr;
  int (*array_get_r)(Table* tp, Column* cp, int row, float* buf, int first, int n) = nullptr;
  int (*array_get_i)(Table* tp, Column* cp, int row, int* buf, int first, int n) = nullptr;
  int (*array_get_s)(Table* tp, Column* cp, int row, short* buf, int first, int n) = nullptr;
  int (*array_get_t)(Table* tp, Column* cp, int row, std::string* buf, int maxch, int first,
                     int n) = nullptr;
  void (*array_put_b)(Table* tp, Column* cp, int row, const bool* buf, int first, int n) = nullptr;
  void (*array_put_d)(Table* tp, Column* cp, int row, const double* buf, int first,
                      int n) = nullptr;
  void (*array_put_r)(Table* tp, Column* cp, int row, const float* buf, int first, int n) = nullptr;
  void (*array_put_i)(Table* tp, Column* cp, int row, const int* buf, int first, int n) = nullptr;
  void (*array_put_s)(Table* tp, Column* cp, int row, const short* buf, int first, int n) = nullptr;
  void (*array_put_t)(Table* tp, Column* cp, int row, const std::string* buf, int maxch,
                      int first, int n) = nullptr;

  // ---- Header parameters -------------------------------------------------------
  // A storage keeps its header parameters in one of three ways, or keeps
  // none (every entry below null: the core refuses to write any, naming
  // the table, and reads none):
  // - as records of kSzParRec characters the core reads and writes, each
  //   parameter in one record (a commentary text going on in the records
  //   after its first); record n (1..maxpar) read and written by:
  void (*read_record)(Table* tp, int n, std::string& record) = nullptr;
  void (*write_record)(Table* tp, int n, std::string_view record) = nullptr;
  // Records 1..npar at once.  Null: read_record of each.
  std::vector<std::string> (*read_records)(Table* tp) = nullptr;
  // - as keyword lines ("#k", one per parameter, as long as the line), the
  //   core making them of the records: keyword line n (1..npar; "" for
  //   none) read, and written as parameter n (n <= 0 appends); with the
  //   comment lines of another table of that storage given to it (a copy).
  std::string (*read_line)(const Table* tp, int n) = nullptr;
  void (*write_line)(Table* tp, std::string_view line, int parnum) = nullptr;
  void (*copy_comment_lines)(const Table* in, Table* out) = nullptr;
  // - itself, by the entries below (all of them).
  // Add or replace by keyword; put_param_primary in the primary header.
  void (*put_param_b)(Table* tp, std::string_view kw, bool v) = nullptr;
  void (*put_param_d)(Table* tp, std::string_view kw, double v) = nullptr;
  void (*put_param_r)(Table* tp, std::string_view kw, float v) = nullptr;
  void (*put_param_i)(Table* tp, std::string_view kw, int v) = nullptr;
  void (*put_param_t)(Table* tp, std::string_view kw, std::string_view text) = nullptr;
  void (*put_param_primary)(Table* tp, std::string_view kw, std::string_view text) = nullptr;
  // Read by keyword (a missing keyword raises kErrNoKeyword).
  void (*get_param_b)(Table* tp, std::string_view kw, bool& v) = nullptr;
  void (*get_param_d)(Table* tp, std::string_view kw, double& v) = nullptr;
  void (*get_param_r)(Table* tp, std::string_view kw, float& v) = nullptr;
  void (*get_param_i)(Table* tp, std::string_view kw, int& v) = nullptr;
  void (*get_param_t)(Table* tp, std::string_view kw, std::string& text, int maxch) = nullptr;
  // By number: the count, read, replace, append; find; comments; a copy
  // of all of them between two tables, one of which keeps them so
  // (copy_params of the table that keeps them so, whichever side it is
  // on).  Into a table of a storage that keeps none, copy_params is called
  // all the same: what it carries it writes through the core's routines
  // (tbhanp, tbhpnp, tbhpcm and those of tbhtyped.cpp), which refuse the
  // first parameter, naming it and the output; what it does not carry
  // (its own structure) it skips, and the copy goes on.
  int (*count_params)(Table* tp) = nullptr;
  void (*get_param)(Table* tp, int parnum, std::string& kw, int& dtype,
                    std::string& value) = nullptr;
  void (*replace_param)(Table* tp, int parnum, std::string_view kw, int dtype,
                        std::string_view value) = nullptr;
  void (*append_param)(Table* tp, std::string_view kw, int dtype, std::string_view value,
                       int& parnum) = nullptr;
  void (*find_param)(Table* tp, std::string_view kw, int& parnum) = nullptr;
  void (*get_comment)(Table* tp, std::string_view kw, std::string& comment, int maxch) = nullptr;
  void (*put_comment)(Table* tp, std::string_view kw, std::string_view comment) = nullptr;
  void (*copy_params)(Table* in, Table* out) = nullptr;
};

// ---- A table of operations as its back end makes it -------------------------
// True when an entry is filled.  GCC checking null pointers (as its
// sanitizers make it) does not compare the address of an inline or
// template function with null in a constant expression: such an entry,
// a function's address, is filled.
template <class F>
constexpr bool filled_entry(F* entry) {
  if (std::is_constant_evaluated() && !__builtin_constant_p(entry != nullptr)) return true;
  return entry != nullptr;
}

// The first entry the table lacks among those the core calls whatever the
// storage (the open, the create, rows, cells, ranges and rows of cells),
// or of a group that a storage fills whole or leaves null (the array
// entries; the entries of a storage that keeps its header parameters
// itself), the keyword-line writer of a storage whose parameters are
// lines, or the holds_file of one that closes its file itself; null when
// it lacks none.  A back end asserts it of a constexpr table as it is
// compiled (whole_operations, below).
constexpr const char* missing_operation(const StorageOps& o) {
#define TB_ENTRY(e) {#e, filled_entry(o.e)}
  struct Entry {
    const char* name;
    bool filled;
  };
  const Entry required[] = {
      TB_ENTRY(open_file),   TB_ENTRY(read_sizes),  TB_ENTRY(read_columns),
      TB_ENTRY(create),      TB_ENTRY(extend),      TB_ENTRY(null_rows),
      TB_ENTRY(undefine),    TB_ENTRY(shift),       TB_ENTRY(get_b),
      TB_ENTRY(get_d),       TB_ENTRY(get_r),       TB_ENTRY(get_i),
      TB_ENTRY(get_s),       TB_ENTRY(get_t),       TB_ENTRY(put_b),
      TB_ENTRY(put_d),       TB_ENTRY(put_r),       TB_ENTRY(put_i),
      TB_ENTRY(put_s),       TB_ENTRY(put_t),       TB_ENTRY(range_get_b),
      TB_ENTRY(range_get_d), TB_ENTRY(range_get_r), TB_ENTRY(range_get_i),
      TB_ENTRY(range_get_s), TB_ENTRY(range_get_t), TB_ENTRY(range_get_t_buf),
      TB_ENTRY(range_put_b), TB_ENTRY(range_put_d), TB_ENTRY(range_put_r),
      TB_ENTRY(range_put_i), TB_ENTRY(range_put_s), TB_ENTRY(range_put_t),
      TB_ENTRY(row_get_b),   TB_ENTRY(row_get_d),   TB_ENTRY(row_get_r),
      TB_ENTRY(row_get_i),   TB_ENTRY(row_get_s),   TB_ENTRY(row_get_t),
      TB_ENTRY(row_put_b),   TB_ENTRY(row_put_d),   TB_ENTRY(row_put_r),
      TB_ENTRY(row_put_i),   TB_ENTRY(row_put_s),   TB_ENTRY(row_put_t),
  };
  const Entry arrays[] = {
      TB_ENTRY(array_get_b), TB_ENTRY(array_get_d), TB_ENTRY(array_get_r),
      TB_ENTRY(array_get_i), TB_ENTRY(array_get_s), TB_ENTRY(array_get_t),
      TB_ENTRY(array_put_b), TB_ENTRY(array_put_d), TB_ENTRY(array_put_r),
      TB_ENTRY(array_put_i), TB_ENTRY(array_put_s), TB_ENTRY(array_put_t),
  };
  const Entry params[] = {
      TB_ENTRY(put_param_b),   TB_ENTRY(put_param_d),   TB_ENTRY(put_param_r),
      TB_ENTRY(put_param_i),   TB_ENTRY(put_param_t),   TB_ENTRY(put_param_primary),
      TB_ENTRY(get_param_b),   TB_ENTRY(get_param_d),   TB_ENTRY(get_param_r),
      TB_ENTRY(get_param_i),   TB_ENTRY(get_param_t),   TB_ENTRY(get_param),
      TB_ENTRY(replace_param), TB_ENTRY(append_param),  TB_ENTRY(find_param),
      TB_ENTRY(get_comment),   TB_ENTRY(put_comment),   TB_ENTRY(copy_params),
  };
#undef TB_ENTRY
  for (const Entry& e : required)
    if (!e.filled) return e.name;
  // A group filled in part: its first empty entry.
  auto part = [](const auto& group) -> const char* {
    const char* empty = nullptr;
    bool any = false;
    for (const Entry& e : group) {
      any = any || e.filled;
      if (!e.filled && empty == nullptr) empty = e.name;
    }
    return any ? empty : nullptr;
  };
  if (const char* name = part(arrays)) return name;
  if (const char* name = part(params)) return name;
  // The records' and the lines' entries go in pairs.
  if (filled_entry(o.read_record) != filled_entry(o.write_record))
    return filled_entry(o.read_record) ? "write_record" : "read_record";
  if (filled_entry(o.read_line) != filled_entry(o.write_line))
    return filled_entry(o.read_line) ? "write_line" : "read_line";
  // A back end that closes the file it holds tells when it holds one.
  if (filled_entry(o.close_file) && !filled_entry(o.holds_file)) return "holds_file";
  return nullptr;
}

// True for a table that lacks no entry (missing_operation): a back end
// defines its table constexpr and asserts it,
//     static_assert(tbl::whole_operations<kZorOps>);
// and a table that lacks an entry fails to compile with the entry's name
// spelled in the error, as operation_missing<'s', 'h', 'i', 'f', 't'>.
template <char... Name>
struct operation_missing;  // never defined: its arguments name the entry
struct OperationName {
  char text[32] = {};
  std::size_t size = 0;
};
constexpr OperationName operation_name(const char* name) {
  OperationName n;
  for (; name != nullptr && name[n.size] != 0 && n.size + 1 < sizeof n.text; ++n.size)
    n.text[n.size] = name[n.size];
  return n;
}
template <OperationName N, std::size_t... I>
constexpr bool none_missing(std::index_sequence<I...>) {
  if constexpr (N.size == 0) return true;
  else return sizeof(operation_missing<N.text[I]...>) == 0;
}
template <const StorageOps& O>
inline constexpr bool whole_operations = none_missing<operation_name(missing_operation(O))>(
    std::make_index_sequence<operation_name(missing_operation(O)).size>());

// The operations of the table's storage type: the descriptor holds its
// type's table from the open on (set_storage, tablelib/tbintern.h), and
// its type and table never disagree.  Null for a descriptor that holds
// none: one made without an open (as tests make them) or one whose type
// no back end serves.
inline const StorageOps* ops_of(const Table* tp) {
  assert(tp->ops == nullptr || tp->ops->type == tp->type);
  return tp->ops;
}

// The table's operations; "<who>:  table type is messed up"
// (kErrTableType) for a descriptor that holds none.
inline const StorageOps& storage(const Table* tp, const char* who) {
  const StorageOps* o = ops_of(tp);
  if (o == nullptr) tbterr(tp, kErrTableType, std::string(who) + ":  table type is messed up");
  return *o;
}

// True while the table's file is open: Table::fd, or one its back end
// holds itself (holds_file).
inline bool file_open(const Table* tp) {
  if (tp->fd != 0) return true;
  const StorageOps* o = ops_of(tp);
  return o != nullptr && o->holds_file != nullptr && o->holds_file(tp);
}

// True when the table's cells may hold several elements.
inline bool has_arrays(const StorageOps& o) { return o.array_get_d != nullptr; }

// True when the table keeps its header parameters itself.
inline bool own_params(const StorageOps& o) { return o.get_param != nullptr; }

// True when the table keeps its header parameters as records, or as
// keyword lines.
inline bool param_records(const StorageOps& o) { return o.write_record != nullptr; }
inline bool param_lines(const StorageOps& o) { return o.write_line != nullptr; }

// The operations of a table that keeps its header parameters itself; null
// for one whose parameters the core keeps.
inline const StorageOps* param_keeper(const Table* tp) {
  const StorageOps* o = ops_of(tp);
  return o != nullptr && own_params(*o) ? o : nullptr;
}

// ---- The checks of the list of storage types ---------------------------------
// Each raises kErrTableType, naming the type by its number.  The list is
// checked whole (the tree's types, then those a program added) at the
// first choice of a type (tbtopn ...) after each registration; a fault
// found there fails that choice and every one after it, and so every open
// of every type.
// Refuses a table that lacks an entry the core calls (naming the entry,
// missing_operation).
void check_operations(const StorageOps& o);
// Refuses a table that clashes with one of `earlier`, naming both types:
// the same number, a name or extension both claim (`names`), or both
// having the files or the new names no type claims.
void check_distinct(const std::vector<const StorageOps*>& earlier, const StorageOps& o);
// The type's `names` claim the table name `name` whole (whatever file is
// at it); the file name `fname` ends in an extension among them.
bool names_claim_name(const StorageOps& o, std::string_view name);
bool names_claim_file(const StorageOps& o, std::string_view fname);
// The type claims new tables by their names: an extension among its
// names, claims_new, or the new names no type claims.
bool claims_new_names(const StorageOps& o);

// ---- Storage types outside the tree's list ----------------------------------
// The storage types of the tree are those whose folders register them
// (quorel_storage_type in tablelib/CMakeLists.txt).  A back end linked
// into one program only (a test's) adds its type with register_storage:
// it is asked after the tree's types and before the types that have what
// no type claims.  Refused here, and nothing added, is a table that lacks
// an entry, or that clashes with a type added before it (check_distinct:
// naming both types); a clash with a type of the tree is found at the
// next choice of a type.  The table is kept, not copied.
void register_storage(const StorageOps& ops);

// The types added so, in the order they were added.
const std::vector<const StorageOps*>& registered_storages();

// Registers a type where its table is defined: a namespace-scope object
// beside the table, in a file the program links itself.  Nothing can be
// raised as a program starts: the table is added unchecked, and checked
// with all the others at the first choice of a type (a fault then fails
// every open, naming it).
struct StorageRegistration {
  explicit StorageRegistration(const StorageOps& ops);
};

}  // namespace tbl
