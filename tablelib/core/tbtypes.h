// The table library's data model: the table descriptor, the column
// descriptor, and the codes and undefined values shared by the core, the
// storage back ends and the host binding.
//
// Failure convention of the whole library: every routine raises vos::Error
// (vos::error(code, message)); nothing returns an error status.
//
// Pointers handed to callers (Table*, Column*) are opaque to the host
// binding's callers; the back ends read and write the fields directly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vos {
class FileStart;  // vos/files.h: a table's file, its first bytes read before it is opened
}

namespace tbl {

// Storage type codes (`table_type`).
inline constexpr int kRowOrdered = 11;
inline constexpr int kColOrdered = 12;
inline constexpr int kTextTable = 13;
inline constexpr int kFitsTable = 14;
inline constexpr int kContainerType = 15;  // a container of tables: no back end serves it

// Table subtypes.
inline constexpr int kSubtypeUnknown = 1000;
inline constexpr int kTextByPosition = 1301;
inline constexpr int kTextWithDefs = 1302;
inline constexpr int kFitsAscii = 1401;
inline constexpr int kFitsBinary = 1402;
inline constexpr int kFitsPrimary = 1403;

// Open modes of tbtopn.
inline constexpr int kReadOnly = 1;
inline constexpr int kReadWrite = 2;
inline constexpr int kNewFile = 5;
inline constexpr int kTempFile = 6;  // a new table; the mode is handed on to the file's open
inline constexpr int kNewCopy = 7;

// Column data types; a text column of at most N characters is -N.
inline constexpr int kTyBool = 1;
inline constexpr int kTyChar = 2;  // only in old files; read as text
inline constexpr int kTyShort = 3;
inline constexpr int kTyInt = 4;
inline constexpr int kTyReal = 6;
inline constexpr int kTyDouble = 7;
inline constexpr int kMaxTextWidth = 1022;

// Table parameter codes of tbpset and tbpsta.  Row lengths count 2-byte
// characters, or 4-byte units where said (odd lengths round up).
inline constexpr int kParAllocRowLen = 1;       // allocated row length, 4-byte units
inline constexpr int kParIncreaseRowLen = 2;    // set only: allocated row length grows by
                                                //   this many 4-byte units
inline constexpr int kParAllocRows = 3;         // allocated rows
inline constexpr int kParIncreaseRows = 4;      // set only: allocated rows grow by this many
inline constexpr int kParType = 5;              // storage type (kRowOrdered ...)
inline constexpr int kParMaxPar = 6;            // header parameters allocated
inline constexpr int kParMaxCols = 7;           // columns allocated
inline constexpr int kParAllocRowLenChars = 8;  // allocated row length, characters
inline constexpr int kParSubtype = 9;           // table subtype (set: text tables only)
inline constexpr int kParRows = 21;             // get only: rows (selected rows)
inline constexpr int kParCols = 22;             // get only: columns (selected columns)
inline constexpr int kParRowLen = 23;           // get only: used row length, 4-byte units
inline constexpr int kParNPar = 24;             // get only: header parameters
inline constexpr int kParRowLenChars = 25;      // get only: used row length, characters
inline constexpr int kParVersion = 26;          // get only: format version
inline constexpr int kParIoAdvice = 31;         // set only: access advice to the table's file
inline constexpr int kParBufSize = 32;          // get only: I/O buffer size
inline constexpr int kParDataSize = 34;         // get only: size of the table's data in
                                                //   characters (0 before the file exists)

// Column information codes of tbcigt (texts) and tbcigi (numbers).
inline constexpr int kInfoName = 41;
inline constexpr int kInfoUnits = 42;
inline constexpr int kInfoFormat = 43;    // print format
inline constexpr int kInfoDataType = 44;  // data type as callers see it
inline constexpr int kInfoNumber = 45;    // column number
inline constexpr int kInfoWidth = 46;     // display width of the print format
inline constexpr int kInfoNelem = 47;     // elements per cell

// Undefined values.
inline constexpr short kIndefS = -32767;
inline constexpr int kIndefI = -2147483647;
inline constexpr float kIndefR = 1.6e38f;
inline constexpr double kIndefD = 1.6e308;
inline constexpr double kStoredIndefD = 1.6e38;  // an undefined double in a binary file

// The undefined value of a caller type.
template <class T>
constexpr T undefined();
template <>
constexpr double undefined<double>() { return kIndefD; }
template <>
constexpr float undefined<float>() { return kIndefR; }
template <>
constexpr int undefined<int>() { return kIndefI; }
template <>
constexpr short undefined<short>() { return kIndefS; }

// Lengths.
inline constexpr int kSzName = 255;   // table name buffers (EXTNAME)
inline constexpr int kSzPath = 4095;  // a table's file name: a path the system takes
                                      //   (PATH_MAX less its NUL)
inline constexpr int kSzColText = 79; // column name, units, print format
inline constexpr int kSzParRec = 80;  // header parameter record

// Opaque records of other layers, defined where they are made.
struct StorageOps;       // tablelib/core/tbstorage.h: the operations of a storage type
struct FitsHandle;       // FITS back end: the open FITS file of a table

// Per-table or per-column private state of a storage back end (the text
// back end's in-memory table, for instance).  Owned by the descriptor and
// destroyed with it.
struct BackendData {
  virtual ~BackendData() = default;
  // What a new table made with this column's table as its template (mode
  // 7) takes of it, or null for nothing; raises when the column cannot be
  // copied at all (its cells could not be read), before any table is made.
  virtual std::unique_ptr<BackendData> template_copy() const { return nullptr; }
  // Raises (the caller names the table and the column) where a new table
  // of the storage `ops`, made with such a copy, would not keep the
  // column as it is (a FITS bit column in a table of another storage).
  virtual void check_kept(const StorageOps& ops) const { (void)ops; }
};

// One column of an open table.
struct Column {
  int number = 0;        // column number, from 1
  int offset = 0;        // offset of the first element in a row, in 2-byte chars
  int length = 0;        // cell length in 2-byte chars (all elements)
  int dtype = 0;         // data type as callers see it
  int stored_type = 0;   // data type as stored (differs for scaled FITS columns)
  int nelem = 1;         // elements per cell, at least 1
  double scale = 1.0;    // FITS scale factor
  double zero = 0.0;     // FITS zero offset
  std::string name;      // at most 79 characters
  std::string units;     // at most 79 characters
  std::string format;    // print format, at most 79 characters
  std::unique_ptr<BackendData> store;  // back end's column data (text tables)

  // Column descriptors come from a pool of their own (tbsizes.cpp): an
  // open makes one for each column and the close frees them all, hundreds
  // for a wide table.
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;
};

// The rows a row selector selected, as the selectors keep them
// (tablelib/selector, rst*, alone read and change one): sorted, disjoint,
// inclusive ranges of row numbers with the running count of members up to
// each range.  The descriptor owns its set.
struct RowSet {
  std::vector<int> lo, hi, count;  // range k (1-based) at index k-1
  int cache = 0;                   // range of the last lookup; 0 none

  int n() const { return static_cast<int>(lo.size()); }
};

// One column a column selector selected and its array section: for each
// of the column's axes (at most 7) the first element, last element and
// step (tablelib/selector, tcs*).  The descriptor owns its entries.
struct ColumnSelector {
  Column* column = nullptr;
  int ndim = 0;            // axes less trailing axes of length below 2
  std::vector<int> axes;   // first, last, step for every axis of the column
};

// One open (or prepared) table.
struct Table {
  int fd = 0;                   // VOS file descriptor of a binary or text table; 0 none
  FitsHandle* fits = nullptr;   // FITS file of a FITS table; never a file descriptor
  std::string name;             // file-name part of the table name
  std::string hostname;         // name with logical directories expanded ("" when none)
  int type = 0;                 // storage type
  const StorageOps* ops = nullptr;  // the operations of the storage type, from the open on
  int subtype = kSubtypeUnknown;
  int npar = 0;                 // header parameters in use
  int maxpar = 5;               // header parameter records allocated
  int nrows = 0;                // number of rows
  int allrows = 100;            // allocated rows
  int ncols = 0;                // number of columns
  int maxcols = 5;              // column records allocated
  int rowlen = 0;               // used row length in 2-byte chars
  int allrowlen = 0;            // allocated row length in chars (FITS: bytes once grown)
  int version = 3;              // format version
  int bod = 0;                  // body offset: 1-based char where the data begin
  int iomode = 0;               // open mode handed to the file layer (7 kept as 5)
  bool opened = false;          // the file exists and is attached
  bool readonly = false;
  bool modified = false;        // size information must be written back at close
  bool discard = false;         // close leaves the table's file as it was (a write failed)
  int failure_code = 0;         // the failure that ended the table's change, when the
  std::string failure;          //   table layer found it ("" while none; see tbtfai)
  std::vector<unsigned char> nullrow;  // null row of a row-ordered table (bytes, big-endian values)
  std::vector<std::unique_ptr<Column>> cols;  // the columns, size() == ncols
  int hdu = -1;                 // HDU number from the name
  int extver = -1;              // EXTVER from the name
  int overwrite = 0;            // overwrite flag from the name
  std::string extname;          // EXTNAME from the name
  // Selection state.
  bool rowsel = false;
  int nselrows = 0;
  RowSet* rowset = nullptr;
  bool colsel = false;
  int nselcols = 0;
  int selcap = 0;
  std::vector<ColumnSelector*> selcols;
  // Text tables.
  std::string comments;         // "#" comment lines, each ending in a newline
  std::vector<std::string> keylines;  // "#k" header parameter lines, in order
  bool keep_digits = false;     // a copy (made from a template): numbers are written
                                //   with every digit their values need to read back
  std::unique_ptr<BackendData> store;  // back end's table data (text tables, FITS extras)
};

}  // namespace tbl
