// Shared pieces of the FITS back end: the FITS handle of a table and helpers
// used by the open/create, column, element and header files.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "fits_io.h"
#include "tablelib/core/tbtypes.h"

namespace tbfits {
// The undefined values of a table's columns and its cells waiting for one
// (fits_nulls.h), freed where they are defined.
struct NullState;
struct NullStateFree {
  void operator()(NullState* s) const;
};
// The rules of a table's columns (fits_rules.h).
struct RulesState;
struct RulesStateFree {
  void operator()(RulesState* s) const;
};
}  // namespace tbfits

namespace tbl {

// The open FITS file of a table (Table::fits).  A file open for writing is
// changed in place under the file layer's journal; one open for reading is
// read through a read-only descriptor of the file layer, which keeps the
// file's writers out while it is open (fits_file.cpp).
struct FitsHandle {
  fitsfile* f = nullptr;
  bool writing = false;
  std::string path;             // the file's name as the table names it
  int fd = 0;                   // file-layer descriptor of the file (0: none)
  long long size = 0;           // length of the file as CFITSIO wrote it
  bool failed = false;          // no more transfers: one failed, or the file is discarded
  int failure_code = 0;         // the error of the transfer that failed, raised by
  std::string failure;          //   every later call and the close ("" while none)
  std::unique_ptr<tbfits::NullState, tbfits::NullStateFree> nulls;  // made at the first need
  std::unique_ptr<tbfits::RulesState, tbfits::RulesStateFree> rules;  // the same
  std::unique_ptr<tbfio::Backing> backing;  // the file as CFITSIO's file
  FitsHandle() = default;
  FitsHandle(const FitsHandle&) = delete;
  FitsHandle& operator=(const FitsHandle&) = delete;
  ~FitsHandle();                // discards whatever is still open
};

}  // namespace tbl

namespace tbfits {

// The CFITSIO file of an open FITS table; raises when the table has none.
// Cells waiting for their column's null get it first (settle_nulls,
// fits_nulls.h): what comes next may read them.
fitsfile* fptr(tbl::Table* tp);

// What the back end keeps about a column beyond its descriptor (in the
// column's back end slot), only for columns that need it: 64-bit integers
// held as doubles (`wide`), or a column the table model cannot hold
// (variable-length arrays, complex double), whose cells every access
// refuses with `refusal`.  Such a column still stands in the table by its
// name and number, so the table opens and its other columns serve.
//
// A binary table's column also keeps what a copy of it needs: its TNULL
// (`tnull_known`: the source had a binary column, whose TNULL, when it has
// one, is the stored form of its null), its TDIM text, whether it holds
// 64-bit integers (a K column, `wide`) and, of a bit column (nX), its
// bits.  An integer or bit column read from a file keeps its CFITSIO type
// code, which tells whether its TNULL is a value of its stored type.  A
// new table made with the table as its template takes these
// (template_copy): a copy of a K column is a K column, with its TSCAL,
// TZERO and TNULL, one of a bit column a bit column of as many bits, and
// a copied TNULL is the null as the source reads it (null_as_read).  A
// column whose cells are refused refuses to be copied.
struct FitsColumn final : tbl::BackendData {
  bool wide = false;
  std::string refusal;
  bool tnull_known = false;
  bool has_tnull = false;   // a TNULL of a 64-bit integer, `tnull`
  long long tnull = 0;
  int code = 0;             // TBYTE, TSHORT, TLONG, TLONGLONG or TBIT (0: a copy's note)
  int bits = 0;             // a bit column's bits (0: none)
  std::string tdim;
  std::unique_ptr<tbl::BackendData> template_copy() const override;
  // A bit column is kept as bits by a FITS table only (another would hold
  // its bytes as numbers).
  void check_kept(const tbl::StorageOps& ops) const override;
};
// The column's note, or null for a plain column.
const FitsColumn* column_note(const tbl::Column* cp);
// The stored value that reads as undefined in an integer column: its
// TNULL where its stored type holds it, and of a J column the low 32 bits
// of a TNULL outside them, which CFITSIO reads so (TNULL 2^40 makes a
// stored 0 undefined).  False where none does: no TNULL, or a B or I
// column's outside its type, which CFITSIO matches with no stored value.
bool null_as_read(const FitsColumn* note, long long& v);
// True for a column whose TNULL its stored type does not hold.
bool tnull_outside(const FitsColumn* note);
// Raises the refusal of a column whose cells cannot be read or written.
void check_cells(const tbl::Column* cp);

// Where a table or one of its columns lies, for messages: "extension 2 of
// FITS file `x.fits'" ("the primary header of ..." for HDU 0), and
// "column `FLUX' of extension 2 of FITS file `x.fits'".
std::string table_place(const tbl::Table* tp);
std::string column_place(const tbl::Table* tp, const tbl::Column* cp);

// tbfio::tbferr for the file of the table: the error it raises names the
// table (or the column of it, or the header keyword `kw`), as every error
// of the back end does.
using tbfio::tbferr;
void tbferr(const tbl::Table* tp, int status);
void tbferr(const tbl::Table* tp, const tbl::Column* cp, int status);
void tbferr(const tbl::Table* tp, std::string_view kw, int status);

// Opens the FITS file `name` (a file name of the file layer, which
// translates it; errors name it as given) for writing: an existing file is
// changed in place under the file layer's rollback journal; a new one
// (`create`: `name` does not exist yet) is staged and gets its name at
// close.  Fills `h` and returns the CFITSIO handle; on failure `h` holds
// nothing open.
fitsfile* open_for_writing(tbl::FitsHandle& h, const std::string& name, bool create);

// Opens the FITS file `name` for reading.  The file layer's read-only open
// makes `h` one of the file's readers (a writer of the file waits for it,
// and it waits for a writer; a change a writer that is gone left
// unfinished is rolled back first) until close_file, and CFITSIO reads
// the file through it (a Backing); a gzip-compressed file is read
// decompressed, as CFITSIO reads it, and another compression is refused.
// `start`, when given, holds the file open already and its first bytes
// (vos::read_start): the file is not opened again, and what they show is not
// read again.  On failure `h` holds nothing open.
fitsfile* open_for_reading(tbl::FitsHandle& h, const std::string& name, vos::FileStart* start = nullptr);

// Closes the file of `h` (forgotten first, whatever the close returns).  A
// file open for writing then commits its change (a new file appears whole),
// unless `discard` or a failed transfer says to leave the file as it was:
// the change is then rolled back (a new file never appears).  Raises the
// failure of a transfer, when one failed (before or now), else the first
// failure of the close; with `discard`, nothing.
void close_file(tbl::FitsHandle& h, bool discard);

// Sets the table's counts of header records from its HDU (the current
// one): `npar` its cards (END not counted), `maxpar` those and the room
// for more CFITSIO reports (none where it reports no bound, as for a
// header whose data are not written yet).
void count_header(tbl::Table* tp);

// Raises a table-library error (code, message).
[[noreturn]] void fail(int code, const std::string& message);

// Finds the table's HDU from its HDU number, EXTVER and EXTNAME and moves
// there.  Returns the library's HDU number (0 primary, n the n-th
// extension), or -2 when an HDU chosen by name or version does not exist;
// fills the EXTNAME and EXTVER found (empty / -1 when absent) and the
// CFITSIO HDU type.  What CFITSIO says of an HDU it cannot read is raised
// as it is: the callers (the open, the creation) name the table and the HDU.
int tbffnd(tbl::Table* tp, std::string& extname, int maxch, int& extver, int& hdutype);

// Whole files (fits_whole.cpp).  Each check raises, naming the table's
// file, before anything in it changes.
// HDU `hdunum` (1: the primary) and every HDU after it must be whole:
// each header ends with END, each data unit ends inside the file, and the
// file ends where the last HDU does.  Leaves the file at HDU `hdunum`.
void check_whole_from(tbl::Table* tp, int hdunum);
// The same from the table's own HDU on, once for the table: after it
// passes (or mark_whole) it passes at once.
void check_table_whole(tbl::Table* tp);
// The table's own HDU (the current one) must end inside the file.
void check_hdu_whole(tbl::Table* tp);
// Tells that the table's HDU and every HDU after it are whole (a table just
// made); forget_whole drops that for a table (re)opened on a file.
void mark_whole(tbl::Table* tp);
void forget_whole(tbl::Table* tp);

// The file name without its directory ("root.ext").
std::string tbfrot(std::string_view filename);

// Column keyword "TTYPE12" and friends.
std::string column_key(const char* stem, int n);

// Writes (or rewrites) the column keyword `key` with the number `v`: a
// whole number as an integer ("TZERO4 = 32768", "TSCAL4 = 1"), as CFITSIO
// and other readers write unsigned columns' offsets, any other in the
// digits that read back as it.  CFITSIO's status.
int put_number_key(fitsfile* f, const std::string& key, double v, const char* comment,
                   int& status);

// The elements of a run (fits_get.h, fits_put.h) read, converted or
// written at once: window_rows(), 8192 unless the tests, which make
// windows meet in short runs, set another (set_group_rows: `rows` from
// now on; 0, the library's own again).
int window_rows();
void set_group_rows(int rows);

// The width to read a string element of column cp with for a get of maxch
// characters: the whole element, or maxch where that is more.
int string_width(const tbl::Column* cp, int maxch);

// The text a get gives for a string element CFITSIO read whole as `raw`:
// trailing blanks dropped, then cut to maxch characters (a blank the cut
// leaves last is kept: it is inside the string).  `undefined` tells
// whether the element is empty or INDEF before the cut.
std::string_view string_text(std::string_view raw, std::size_t maxch, bool& undefined);

}  // namespace tbfits
