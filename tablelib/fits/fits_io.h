// The CFITSIO interface layer: the only code of the system that calls CFITSIO.
//
// One thin wrapper per CFITSIO function the FITS back end uses, named like
// the function with "ff" replaced by "fs" (or "ft" for ftcmsg/ftdrec).  The
// wrappers cut strings to the sizes of the layer's buffers before CFITSIO sees
// them, convert arrays, and pass the status straight back; they raise nothing.
// `tbferr` turns a failing status into a table-library error.
//
// In a file open for writing the layer keeps which HDUs were changed
// through it.  An HDU that was not is left (moved from, flushed, closed)
// as a reader leaves it, so that it keeps every byte: CFITSIO, leaving an
// HDU as a writer, would place its END card anew over blank cards and
// rewrite data fill that is not zero, which other writers leave so.
#pragma once

#include <fitsio.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tbfio {

using Handle = fitsfile*;

// Bounds of the layer's packed strings (characters, without the NUL).
inline constexpr std::size_t kMaxFileName = 1025;
inline constexpr std::size_t kMaxKeyword = 72;
inline constexpr std::size_t kMaxValue = 71;
inline constexpr std::size_t kMaxComment = 73;
inline constexpr std::size_t kMaxCard = 81;
inline constexpr std::size_t kMaxMessage = 81;
inline constexpr std::size_t kMaxColumnText = 70;  // TTYPE/TFORM/TUNIT entries
inline constexpr std::size_t kMaxExtname = 71;

// The layer's strings as CFITSIO takes them and gives them back: strpak
// copies `s` cut to at most `max` characters (and at a NUL in it); strupk
// reads a C string of CFITSIO, at most `max` characters of it (none of a
// null pointer).
std::string strpak(std::string_view s, std::size_t max);
std::string strupk(const char* s, std::size_t max);

// Raises the status as a table-library error whose message is CFITSIO's error
// stack (oldest first, joined by blanks, at most vos::kMaxLine characters; a file on
// a Backing named by its name), or CFITSIO's text for the status when the
// stack is empty; the stack is left empty.  When the file access under
// CFITSIO failed (backing_failed), that failure is raised instead.  Does
// nothing for status 0.
void tbferr(int status);

// Tells that a call of a Backing failed with this error (the file layer's,
// which names the file and the reason): the next tbferr raises it in place
// of CFITSIO's messages, unless ftcmsg clears it first.
void backing_failed(int code, const std::string& message);

// Clears CFITSIO's error-message stack (after an expected failure), and a
// failure handed over by backing_failed.
void ftcmsg();
// Deletes header record n of the current HDU.
int ftdrec(Handle f, int n, int& status);
// Oldest message of the stack (at most 81 characters); empty when none.
std::string fsgmsg();

// A unit number means nothing to CFITSIO: fsgiou gives none (unit 0) and
// fsfiou frees none; both leave the status as it is.
int fsgiou(int& unit, int& status);
int fsfiou(int unit, int& status);

// Files and HDUs.
// Opens an existing FITS file by its name (iomode READONLY or READWRITE)
// through CFITSIO's own file access.
int fsopen(Handle& f, std::string_view name, int iomode, int& status);
int fsinit(Handle& f, std::string_view name, int& status);
int fsclos(Handle f, int& status);
// A FITS file that CFITSIO reaches only through the caller's own file
// access: each call gives 0 or a CFITSIO status (READ_ERROR, WRITE_ERROR,
// END_OF_FILE...) and never raises.  `read` and `write` move exactly n
// bytes at byte offset `at`; `size` is the file's length as written so far;
// `truncate` cuts the file to a shorter length.
class Backing {
 public:
  virtual ~Backing() = default;
  // The file's name, which CFITSIO's messages are given in place of the
  // driver's name of it.
  virtual const std::string& name() const = 0;
  virtual int size(long long& bytes) = 0;
  virtual int read(long long at, void* buf, long n) = 0;
  virtual int write(long long at, const void* buf, long n) = 0;
  virtual int truncate(long long bytes) = 0;
  virtual int flush() = 0;
};
// fsobck opens the FITS file on `b` (iomode READONLY or READWRITE), fsibck
// starts a new empty one there.  `b` must stay until the handle is closed;
// CFITSIO never frees it.
int fsobck(Handle& f, Backing* b, int iomode, int& status);
int fsibck(Handle& f, Backing* b, int& status);
// Opens read-only the FITS file whose gzip-compressed bytes are `gz`: the
// file is decompressed into memory, which the handle keeps until fsclos.
// Bytes that do not decompress whole (cut short, say, or followed by
// anything but zero padding after the gzip stream) fail with
// DATA_DECOMPRESSION_ERR.
int fsomem(Handle& f, std::string_view gz, int& status);
// Writes every changed buffer to the file.
int fsflus(Handle f, int& status);
// Writes the buffers changed since they were read to the file (to the
// Backing's writes, which are not flushed), and nothing else: the current
// HDU is not brought up to date (no END card or fill is written for it);
// the buffers keep their bytes.
int fsflsh(Handle f, int& status);
// Writes what closing the file writes: the current HDU brought up to date
// where it was changed through the layer (its END card, fill and sizes),
// then every changed buffer.  The file then takes no more writes, and
// fsclos only closes it.  (fsflus, and a close of a file open for writing,
// each bring the HDU up to date and read its header again; fsflus reads it
// once more to go on with it.)
int fsdone(Handle f, int& status);
// The length of the file in bytes as CFITSIO sees it (after fsflus or
// fsdone: all of it is written).
long long fssize(Handle f);
int fscopy(Handle in, Handle out, int morekeys, int& status);
int fscrhd(Handle f, int& status);
int fsdhdu(Handle f, int& hdutype, int& status);
// Moves to HDU `hdunum` (1: the primary); a number the file cannot hold
// (more than its blocks and known HDUs) is END_OF_FILE at once.
int fsmahd(Handle f, int hdunum, int& hdutype, int& status);
// As fsmahd, but as a reader even in a file open for writing: the HDU
// left is not brought up to date on the way (its END card and the fill of
// its data are left as they are), so moving over HDUs writes nothing.
int fsmahr(Handle f, int hdunum, int& hdutype, int& status);
int fsrdef(Handle f, int& status);
// Brings the CHECKSUM and DATASUM keywords of the current HDU up to date
// (ffpcks), writing them where it has none.
int fspcks(Handle f, int& status);
// Brings the CHECKSUM and DATASUM keywords of every HDU changed through
// this layer that carries either of them up to date (fspcks); an HDU that
// carries neither gets none.  The file is left at one of those HDUs
// (where it was, when there are none).
int fsucks(Handle f, int& status);
int fsghsp(Handle f, int& nexist, int& nmore, int& status);
int fsgrsz(Handle f, long& nrows, int& status);
// Byte offsets of the current HDU: its header, its data and the end of its
// data (padding included: where the next HDU starts).
int fsghad(Handle f, long long& headstart, long long& datastart, long long& dataend, int& status);
// The length of the file in bytes with what CFITSIO still holds in its
// buffers (the file as it will be once they are written).
long long fsleng(Handle f);

// Table headers and columns.  The three arrays hold one entry per field.
int fsphpr(Handle f, bool simple, int bitpix, int naxis, const std::vector<long>& naxes,
           long pcount, long gcount, bool extend, int& status);
int fsphbn(Handle f, long long naxis2, const std::vector<std::string>& ttype,
           const std::vector<std::string>& tform, const std::vector<std::string>& tunit,
           std::string_view extname, int& status);
int fsibin(Handle f, long long naxis2, const std::vector<std::string>& ttype,
           const std::vector<std::string>& tform, const std::vector<std::string>& tunit,
           std::string_view extname, int& status);
int fsicol(Handle f, int colnum, std::string_view ttype, std::string_view tform, int& status);
// Inserts nrows rows after row `after` (0: before the first).
int fsirow(Handle f, long long after, long long nrows, int& status);
int fsdrow(Handle f, long long first, long long nrows, int& status);
// Type code (TBYTE, TBIT, ...), repeat and width of a column.
int fsgtcl(Handle f, int colnum, int& typecode, long& repeat, long& width, int& status);
int fsgtdm(Handle f, int colnum, int maxdim, int& naxis, std::vector<long>& naxes, int& status);
// Where column `colnum` of the current HDU's table lies in a row: the byte
// it starts at (0: the row's first) and the bytes of a row.
int fsgcbo(Handle f, int colnum, long long& offset, long long& rowbytes, int& status);
int fsptdm(Handle f, int colnum, const std::vector<long>& naxes, int& status);

// Raw row bytes.
int fsgtbb(Handle f, long long row, long long firstchar, long long nchars,
           unsigned char* bytes, int& status);
int fsptbb(Handle f, long long row, long long firstchar, long long nchars,
           const unsigned char* bytes, int& status);

// Column reads (n elements from element `first` of one cell).  `any`,
// where given, tells whether some element read was null.
// Logical elements as ints (1 true, 0 false, and 0 for an undefined one).
int fsgcl(Handle f, int col, long long row, long long first, long long n, int* values, int& status);
int fsgcfl(Handle f, int col, long long row, long long first, long long n, int* values,
           int* nulls, int& status);
int fsgcvd(Handle f, int col, long long row, long long first, long long n, double nulval,
           double* values, int& status, bool* any = nullptr);
int fsgcve(Handle f, int col, long long row, long long first, long long n, float nulval,
           float* values, int& status, bool* any = nullptr);
int fsgcvi(Handle f, int col, long long row, long long first, long long n, short nulval,
           short* values, int& status, bool* any = nullptr);
int fsgcvj(Handle f, int col, long long row, long long first, long long n, int nulval,
           int* values, int& status);
// 64-bit integer reads, with a null flag per element.
int fsgcfjj(Handle f, int col, long long row, long long first, long long n, long long* values,
            char* nulls, int& status);
// The same of the integers as stored, the column's TSCAL and TZERO not
// applied (its TNULL, a stored value, flags the nulls as ever).
int fsgcrjj(Handle f, int col, long long row, long long first, long long n, long long* values,
            char* nulls, int& status);
// The text of one field of an ASCII table as written (blanks at its ends
// dropped), and whether it is the column's null (its TNULL).  An all-blank
// field is no null unless TNULL says so, as CFITSIO reads it.
int fsgacf(Handle f, int col, long long row, std::string& text, bool& null, int& status);
// Reads n elements as text, each cut to `width` characters, into `out`.
int fsgcvs(Handle f, int col, long long row, long long first, long long n, int width,
           std::string_view nulval, std::vector<std::string>& out, int& status);

// Column writes.
int fspcld(Handle f, int col, long long row, long long first, long long n, const double* v,
           int& status);
int fspcle(Handle f, int col, long long row, long long first, long long n, const float* v,
           int& status);
int fspcli(Handle f, int col, long long row, long long first, long long n, const short* v,
           int& status);
int fspclj(Handle f, int col, long long row, long long first, long long n, const int* v,
           int& status);
int fspcll(Handle f, int col, long long row, long long first, long long n, const int* v,
           int& status);
// 64-bit integer writes of the integers to be stored, the column's TSCAL
// and TZERO not applied.
int fspcrjj(Handle f, int col, long long row, long long first, long long n, const long long* v,
            int& status);
// Writes n strings, each cut to `width` characters.
int fspcls(Handle f, int col, long long row, long long first, long long n, int width,
           const std::string* v, int& status);
int fspclu(Handle f, int col, long long row, long long first, long long n, int& status);
// Writes one string into a cell of a binary-table column of one string per
// row, with the bytes ffpcls would store (cut to `width` and at a NUL, then
// to the column's width, blanks after it), in one raw write.  Returns false,
// having done nothing, where that is not all ffpcls would do (another HDU
// current, a new row, another kind of column...): fspcls must write it.
bool fspcl1(Handle f, int col, long long row, int width, std::string_view v, int& status);

// Column reads and writes of many rows (fits_io_columns.cpp): n elements
// from element `first` of row `row` on, going on into the rows after it
// as CFITSIO does, each element as the calls above give or take it one
// at a time.
// Bytes (of a B column), and ints as fsgcvj gives them.
int fsgcvb(Handle f, int col, long long row, long long first, long long n, unsigned char nulval,
           unsigned char* values, int& status);
int fsgcvk(Handle f, int col, long long row, long long first, long long n, int nulval,
           int* values, int& status, bool* any = nullptr);
// Bytes and ints, as the fspcl* calls of the other types write theirs.
int fspclb(Handle f, int col, long long row, long long first, long long n, const unsigned char* v,
           int& status);
int fspclk(Handle f, int col, long long row, long long first, long long n, const int* v,
           int& status);
// Writes with a null value: an element equal to `nulval` is written as
// fspclu writes it, any other as the fspcl* call of its type does.
int fspcnd(Handle f, int col, long long row, long long first, long long n, const double* v,
           double nulval, int& status);
int fspcne(Handle f, int col, long long row, long long first, long long n, const float* v,
           float nulval, int& status);
int fspcnk(Handle f, int col, long long row, long long first, long long n, const int* v,
           int nulval, int& status);
int fspcni(Handle f, int col, long long row, long long first, long long n, const short* v,
           short nulval, int& status);
// Logicals: 0 false, 1 true, `nulval` (another value) undefined.
int fspcnl(Handle f, int col, long long row, long long first, long long n, const char* v,
           char nulval, int& status);
// fsgcrjj without CFITSIO's null check: the stored integers only.
int fsgcrvjj(Handle f, int col, long long row, long long first, long long n, long long* values,
             int& status);
// fspcrjj with a null value.
int fspcnrjj(Handle f, int col, long long row, long long first, long long n, const long long* v,
             long long nulval, int& status);
// The stored values of a column: n elements from element `first` of row
// `row` on, going on into the rows after it, read and written as stored
// (as the type of the buffer: bytes for B and X, shorts for I, ints for
// J, 64-bit integers for K, floats for E, doubles for D), TSCAL and TZERO
// not applied and no null looked for (a NaN is read as it is).
int fsgcsv(Handle f, int col, long long row, long long first, long long n, unsigned char* v, int& status);
int fsgcsv(Handle f, int col, long long row, long long first, long long n, short* v, int& status);
int fsgcsv(Handle f, int col, long long row, long long first, long long n, int* v, int& status);
int fsgcsv(Handle f, int col, long long row, long long first, long long n, long long* v, int& status);
int fsgcsv(Handle f, int col, long long row, long long first, long long n, float* v, int& status);
int fsgcsv(Handle f, int col, long long row, long long first, long long n, double* v, int& status);
int fspcsv(Handle f, int col, long long row, long long first, long long n, const unsigned char* v,
           int& status);
int fspcsv(Handle f, int col, long long row, long long first, long long n, const short* v, int& status);
int fspcsv(Handle f, int col, long long row, long long first, long long n, const int* v, int& status);
int fspcsv(Handle f, int col, long long row, long long first, long long n, const long long* v,
           int& status);
int fspcsv(Handle f, int col, long long row, long long first, long long n, const float* v, int& status);
int fspcsv(Handle f, int col, long long row, long long first, long long n, const double* v, int& status);
// Values as CFITSIO reads them (scaled), and a null flag each (an ASCII
// field that starts with its TNULL text, say), as doubles, reals, ints
// and shorts.  A null element holds what CFITSIO read of it.
int fsgcfd(Handle f, int col, long long row, long long first, long long n, double* values, char* nulls,
           int& status);
int fsgcfe(Handle f, int col, long long row, long long first, long long n, float* values, char* nulls,
           int& status);
int fsgcfk(Handle f, int col, long long row, long long first, long long n, int* values, char* nulls,
           int& status);
int fsgcfi(Handle f, int col, long long row, long long first, long long n, short* values, char* nulls,
           int& status);
// True when the current HDU, a table, has `rows` rows and `cols` columns
// and its NAXIS2 and TFIELDS keywords say so: as they were read, with no
// row added or deleted since.
bool fssizes_kept(Handle f, long long rows, int cols);
// What CFITSIO takes column `col` of the current HDU to be when it writes
// it: its type code (as fsgtcl gives it), its TSCAL and TZERO, and its
// null value where it has one (`has_null`: an integer column's TNULL);
// and the bytes of a row of the table.
int fsgcsn(Handle f, int col, int& typecode, double& scale, double& zero, bool& has_null,
           long long& tnull, long long& row_bytes, int& status);

// What CFITSIO takes column `col` of the current HDU to be: its type code
// (as fsgtcl gives it), repeat and width, TSCAL and TZERO, the null of an
// integer column of a binary table (its TNULL) and of an ASCII field (its
// TNULL text), and its TFORM.
struct ColumnTraits {
  int code = 0;
  long long repeat = 0;
  long width = 0;
  double scale = 1, zero = 0;
  bool has_null = false;
  long long tnull = 0;
  bool has_text_null = false;
  std::string text_null;
  std::string tform;
};
int fsgctr(Handle f, int col, ColumnTraits& traits, int& status);

// Header records and keywords.
int fsgrec(Handle f, int n, std::string& card, int& status);
// Sets the keyword place of the current HDU at record n: a keyword search
// starts there, and the next record read is n.
int fsmaky(Handle f, int n, int& status);
// The count of the current HDU's header records (its keywords, END not
// counted); 0 with status set where it cannot be had.
int fsnrec(Handle f, int& status);

// Header records 1 to n of the current HDU, read at once: record r as
// fsgrec(f, r) gives it (its 80 characters without the blanks that end
// them, cut at a NUL).  Reading them leaves CFITSIO's keyword place where
// it was.
class Records {
 public:
  // Reads records 1 to n (n at most the count of records); the status of
  // the reads, which fail where fsgrec would.  A failure raises nothing
  // and leaves CFITSIO's messages as they were (a failure of the file
  // under it stays handed over, see backing_failed); the object then holds
  // no records.
  int read(Handle f, int n, int& status);
  // The same without counting the records the names the open searches for
  // may find (kSought): find() of those then looks at every record.
  int read_uncounted(Handle f, int n, int& status);
  int count() const { return n_; }
  // Record r, 1 <= r <= count().
  std::string_view operator[](int r) const;
  // The first byte of record r (a blank where the record is empty).
  char initial(int r) const { return bytes_[static_cast<std::size_t>(r - 1) * kCard]; }
  // The 80 bytes of record r as the header holds them, 1 <= r <= count().
  const char* raw(int r) const { return bytes_.get() + static_cast<std::size_t>(r - 1) * kCard; }
  // True when some record holds a NUL (and ends there).
  bool has_nul() const { return nul_; }

  Records() = default;
  Records(const Records&) = delete;
  Records& operator=(const Records&) = delete;
  // The record that a keyword search for `key` (a keyword name in
  // capitals, at most 8 characters) finds, from any place in the header:
  // 0 where no record can be found by it (none starts with the name in
  // any case, nor holds it after HIERARCH), -1 where the records alone do
  // not tell (none were read, more than one may be found, or the one that
  // may does not give the name in the standard form "KEY     = value").
  int find(std::string_view key) const;

  // The cards of a header read block by block, as the size check reads a
  // header before CFITSIO does (fits_io_sizes.cpp): room for the 36 cards
  // of block `b` (from 0), the cards of the blocks before it kept; the
  // object then holds no records until hold().
  char* block(int b);
  // Tells of card r (from 1) of the blocks, as it is read, that a search
  // may find it: the pass calls it for every card that starts with a
  // letter (in either case) of HIERARCH or of a name the open searches
  // for (kSought), but those it knows to name another keyword.
  void may_find(const char* card, int r);
  // Makes cards 1 to n of the blocks the records, as read() would read
  // them from the header (n at most the cards of the blocks given room);
  // `told`: may_find() was called for each as it was read.
  void hold(int n, bool told = false);

 private:
  static constexpr std::size_t kCard = 80;
  // The names the open of a table searches for (fits_table.cpp): the
  // records that may be found by each are counted as they are held (by the
  // first letters of the names, in this order), and a search for one of
  // them is answered from its count where no HIERARCH record may hold it.
  static constexpr std::string_view kSought[] = {"EXTNAME", "EXTVER", "NAXIS1", "NAXIS2", "TFIELDS"};
  struct Sought {
    int first = 0;  // the first record that may be found by the name
    int count = 0;  // how many may
  };
  // Room for n records (those held kept).
  void room(int n);
  int read(Handle f, int n, int& status, bool count);

  std::unique_ptr<char[]> bytes_;  // 80 bytes for each record
  int room_ = 0;  // records the bytes have room for
  int n_ = 0;
  bool nul_ = false;
  bool hierarch_ = false;  // some record starts with HIERARCH (in any case)
  Sought sought_[std::size(kSought)];
  int told_ = 0;  // the last card may_find() was called for
  bool counted_ = false;  // sought_ counts the records held
};
// The records of the current HDU (all of them, read as Records::read
// reads them; none where that fails, with the status of the failure).
// The records of a file open only for reading, whose header cannot change,
// and those of an HDU of a file open for writing that has not been
// changed through the layer yet, are kept for the next call on the same
// HDU, until the file is closed (or the HDU changed); they are the cards
// the size check read (see fits_io_sizes.h) where it read that header
// before CFITSIO, else they are read at the first call.
// The object is the layer's, valid until the next call.
const Records& fsrecs(Handle f, int& status);

// Where the column keywords TTYPEn, TFORMn, TUNITn, TDISPn and TDIMn of a
// table's header stand, as the size check's pass over the header's cards
// found them in their plain form: the name of the key then the number n
// (1 to 999, no leading zero), blanks up to the `=' of column 9, a quoted
// text that ends on the card with no quote doubled in it (66 characters
// at most), then blanks or a comment.  For each column and key: the text
// of its last such card, blanks around it dropped, as quoted_text and the
// column reading take it.  Every other card that starts with T and that
// may name a column keyword (a digit, a sign or a blank after the name of
// a key of five letters, or of TDIM) is left to the caller, by its
// record number, in `others`.
class ColumnCards {
 public:
  enum Key { kType, kForm, kUnit, kDisp, kDim, kKeys };
  // A text's place among the records' bytes (Records::raw(1) + at), 0
  // for no text.
  struct Text {
    std::uint32_t at = 0;
    unsigned char length = 0;
    int record() const { return at == 0 ? 0 : static_cast<int>(at / kCardBytes) + 1; }
  };
  static constexpr std::uint32_t kCardBytes = 80;
  // The texts of column n (1 <= n), key k at k; null where the pass found
  // none.
  const Text* texts(int n) const {
    const std::size_t i = static_cast<std::size_t>(n - 1);
    return i < kColumns && columns_[i].pass == pass_ ? columns_[i].text : nullptr;
  }
  const std::vector<int>& others() const { return others_; }
  // The last record any text was found in (0: none).
  int last() const { return last_; }

  // For the size check's pass: forgets what the last pass found.
  void start();
  // Takes the text of key k of column n (1 to kColumns) from card
  // `record`, a later card than any taken before.
  void take(int n, Key k, int record, unsigned char at, unsigned char length) {
    Column& c = columns_[static_cast<std::size_t>(n - 1)];
    if (c.pass != pass_) c = Column{pass_, {}};
    c.text[k] = Text{static_cast<std::uint32_t>(record - 1) * kCardBytes + at, length};
    last_ = record;
  }
  void other(int record) { others_.push_back(record); }

  static constexpr std::size_t kColumns = 999;  // the most columns of a table

 private:
  struct Column {
    std::uint32_t pass = 0;  // the pass that found its texts
    Text text[kKeys];
  };
  std::unique_ptr<Column[]> columns_ = std::make_unique<Column[]>(kColumns);  // column n at n - 1
  std::vector<int> others_;
  std::uint32_t pass_ = 1;
  int last_ = 0;
};
// The column keywords the size check found in the current HDU's header
// when it read the header before CFITSIO and fsrecs holds its cards as the
// records (their numbers are those of the records); null otherwise (a
// file open for writing, say): the caller reads the records.
const ColumnCards* fscols(Handle f);

// fsgkyj and fsgkys without the comment, each search started at its
// record where `records` (the current HDU's, or none) tell it.  A value
// of the plain form (a whole number of at most 18 digits; a quoted string
// that ends on its record) is read from them, as the search would read
// it, and the keyword place left after its record.
// `at` is what records.find(key) gives, where the caller has it.
int fsgkyj(Handle f, const Records& records, std::string_view key, long& value, int& status);
int fsgkyj(Handle f, const Records& records, int at, std::string_view key, long& value, int& status);
int fsgkys(Handle f, const Records& records, int at, std::string_view key, std::string& value, int& status);
int fsprec(Handle f, std::string_view card, int& status);
int fsmrec(Handle f, int n, std::string_view card, int& status);
// Inserts `card` as record n of the current HDU (the records from n on
// move one down).
int fsirec(Handle f, int n, std::string_view card, int& status);
// fsprec and fsirec that write a card of printable characters byte for
// byte: CFITSIO upper-cases a card up to its first `=' (the keyword of a
// card in free format), which of a card without a value indicator
// (`ZORNOTE  see a=b here') is text.  A card holding another byte is
// written as CFITSIO writes it (each such byte a blank).
int fsprec_exact(Handle f, std::string_view card, int& status);
int fsirec_exact(Handle f, int n, std::string_view card, int& status);
// The card CFITSIO's keyword search finds for `key` (ffgcrd), without the
// blanks that end it.
int fsgcrd(Handle f, std::string_view key, std::string& card, int& status);
// Replaces the card of keyword `key` (its CONTINUE cards too, when its
// value goes on in them) with `card`, or appends `card` where the header
// has no such keyword.
int fsucrd(Handle f, std::string_view key, std::string_view card, int& status);
// The card CFITSIO makes of a keyword (a name longer than 8 characters or
// with blanks in it as HIERARCH), its value text (as written: a string in
// quotes) and its comment.  CFITSIO cuts what passes 80 characters: the
// caller reads the card back to tell whether it holds all of them.
int fsmkky(std::string_view key, std::string_view value, std::string_view comment,
           std::string& card, int& status);
int fspsvc(std::string_view card, std::string& value, std::string& comment, int& status);
// The same without the comment.
int fspsvc(std::string_view card, std::string& value, int& status);
// For a record "KEY     = 'text' / comment" (blanks before the quote, its
// text of at most 66 characters ended on the record by a quote that is not
// doubled, nothing but blanks and a comment after it): true, the text in
// `text`, its doubled quotes made single (as fspsvc then reads the value,
// and CFITSIO takes the string).  False for any other record.
bool quoted_text(std::string_view card, std::string& text);
int fsgkey(Handle f, std::string_view key, std::string& value, std::string& comment, int& status);
int fsgkys(Handle f, std::string_view key, std::string& value, std::string& comment, int& status);
// The whole text of a string value that goes on in CONTINUE cards (a value
// of any other kind as its text, as fsgkys gives it), and its comment.
int fsgkls(Handle f, std::string_view key, std::string& value, std::string& comment, int& status);
int fsgkyj(Handle f, std::string_view key, long& value, std::string& comment, int& status);
int fsgkyd(Handle f, std::string_view key, double& value, std::string& comment, int& status);
int fsmcom(Handle f, std::string_view key, std::string_view comment, int& status);
int fspcom(Handle f, std::string_view text, int& status);
int fsphis(Handle f, std::string_view text, int& status);

int fspkys(Handle f, std::string_view key, std::string_view v, std::string_view c, int& status);
int fspkyl(Handle f, std::string_view key, bool v, std::string_view c, int& status);
int fspkyj(Handle f, std::string_view key, long long v, std::string_view c, int& status);
int fsmkys(Handle f, std::string_view key, std::string_view v, std::string_view c, int& status);
int fsmkyl(Handle f, std::string_view key, bool v, std::string_view c, int& status);
int fsmkyj(Handle f, std::string_view key, long long v, std::string_view c, int& status);
int fsukys(Handle f, std::string_view key, std::string_view v, std::string_view c, int& status);
int fsukyl(Handle f, std::string_view key, bool v, std::string_view c, int& status);
int fsukyj(Handle f, std::string_view key, long long v, std::string_view c, int& status);
// Number keywords of the float (e) and double (d) forms: `decim` digits
// after the point in E notation, or, when negative, as many significant
// digits in G notation (CFITSIO's convention).  fsp* appends, fsm* changes
// the keyword's value and comment (status 202 when there is none), fsu*
// changes it or appends it when there is none.
int fspkye(Handle f, std::string_view key, float v, int decim, std::string_view c, int& status);
int fspkyd(Handle f, std::string_view key, double v, int decim, std::string_view c, int& status);
int fsmkye(Handle f, std::string_view key, float v, int decim, std::string_view c, int& status);
int fsmkyd(Handle f, std::string_view key, double v, int decim, std::string_view c, int& status);
int fsukyd(Handle f, std::string_view key, double v, int decim, std::string_view c, int& status);

}  // namespace tbfio
