// Binary table header records: the size record at the head of the file and
// the column records after the header-parameter records.  All integers are
// big-endian 32-bit values; texts are one byte per character.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tablelib/binary/tbbinary.h"
#include "tablelib/core/tbcore.h"
#include "tablelib/core/tbstorage.h"
#include "tablelib/core/tberrors.h"
#include "tablelib/core/tbbytes.h"
#include "vos/error.h"
#include "vos/files.h"

namespace tbl {

namespace {

constexpr int kSizeRecChars = 24;  // 48 bytes
constexpr int kColRecChars = 32;   // 64 bytes
constexpr int kMaxSlots = 1000000;     // sanity bound for header slot counts
constexpr int kMaxRowChars = 1 << 26;  // sanity bound for a row length

// Packs text (at most kSzColText characters) into a field of `chars`
// chars: the packed text ends with a zero byte when shorter than the field.
void put_field(std::string_view text, unsigned char* p, int chars) {
  std::array<unsigned char, kSzColText + 2> packed{};
  const std::size_t len = std::min(text.size(), std::size_t(kSzColText));
  std::memcpy(packed.data(), text.data(), len);
  tbbnc0(packed.data(), p, chars);
}

[[noreturn]] void corrupt_sizes(const Table* tp) {
  tbterr(tp, kErrTableType, "tbtrsi:  table size information is corrupt");
}

}  // namespace

// The storage type the size record at the head of a file's first `count`
// bytes names: 0 when they hold none (fewer chars than a size record, an
// order no binary table has, a negative version, a compressed file).
int tbbord(const unsigned char* b, long count) {
  if ((count + 1) / 2 < kSizeRecChars || tbfcmp(b, count) != nullptr) return 0;
  const int order = get_i32(b + 32);
  return binary_order(order) != nullptr && get_i32(b + 36) >= 0 ? order : 0;
}

// Body offset: first char of the data after maxpar parameter records and
// maxcols column records.
int tbtbod(int maxpar, int maxcols) { return static_cast<int>(binary_at(maxpar, maxcols)); }

// Writes the size record at the head of a binary table file.
void tbbwsi(Table* tp) {
  if (!ops_of(tp)->row_allocation) tp->allrows = tp->nrows;  // row-ordered: no rows ahead
  std::array<unsigned char, 2 * kSizeRecChars> rec{};
  const int words[12] = {tp->npar,   tp->maxpar, tp->nrows,  tp->allrows,
                         tp->ncols,  tp->maxcols, tp->rowlen, tp->allrowlen,
                         tp->type,   3,           0,          0};
  for (int i = 0; i < 12; ++i) put_i32(words[i], rec.data() + 4 * i);
  vos::seek(tp->fd, 1);
  vos::write(tp->fd, rec.data(), kSizeRecChars);
}

// Reads the size record into the descriptor and computes the body offset.
// A short or empty file, an unknown table type and sizes that cannot
// describe a table (among them a column-ordered table with more rows than
// it allocates, whose last rows would lie in the next column's block) are
// refused before anything is taken from them.  Returns the type the record
// names, whose table of operations the caller takes.
int tbbrsi(Table* tp) {
  std::array<unsigned char, 2 * kSizeRecChars> rec{};
  long n = vos::read_at(tp->fd, 1, rec.data(), kSizeRecChars);
  if (n < kSizeRecChars) tbterr(tp, kErrEmptyFile, "table data file is empty");
  int w[12];
  for (int i = 0; i < 12; ++i) w[i] = get_i32(rec.data() + 4 * i);
  const StorageOps* order = binary_order(w[8]);
  if (order == nullptr) tbterr(tp, kErrTableType, "unknown table type");
  const int npar = w[0], maxpar = w[1], nrows = w[2], allrows = w[3];
  const int ncols = w[4], maxcols = w[5], rowlen = w[6], allrowlen = w[7];
  if (npar < 0 || maxpar < npar || maxpar > kMaxSlots || ncols < 0 || maxcols < ncols ||
      maxcols > kMaxSlots || nrows < 0 || allrows < 0 || rowlen < 0 || allrowlen < 0 ||
      rowlen > kMaxRowChars || allrowlen > kMaxRowChars ||
      (order->row_allocation && nrows > allrows))
    corrupt_sizes(tp);
  tp->npar = npar;
  tp->maxpar = maxpar;
  tp->allrows = allrows;
  set_rows(tp, nrows);
  tp->ncols = ncols;
  tp->maxcols = maxcols;
  tp->rowlen = rowlen;
  tp->allrowlen = allrowlen;
  tp->version = w[9];
  tp->bod = tbtbod(maxpar, maxcols);
  return w[8];
}

// Copies n chars (2n bytes) and puts a zero char after them.
void tbbnc1(const unsigned char* in, unsigned char* out, int n) {
  if (n < 0) n = 0;
  std::memcpy(out, in, std::size_t(n) * 2);
  out[2 * n] = 0;
  out[2 * n + 1] = 0;
}

// Copies n chars (2n bytes).
void tbbnc0(const unsigned char* from, unsigned char* to, int n) {
  if (n > 0) std::memcpy(to, from, std::size_t(n) * 2);
}

// Array length implied by a column's cell length and data type.
int tbalen(const Column* cp) {
  const int len = cp->length;
  switch (cp->dtype) {
    case kTyBool:
    case kTyInt:
    case kTyReal:
      return std::max(len / 2, 1);
    case kTyShort:
      return std::max(len, 1);
    case kTyDouble:
      return std::max(len / 4, 1);
    case kTyChar:
      return 1;
    default:
      if (cp->dtype < 0) return std::max(len / ((1 - cp->dtype) / 2), 1);
      return 1;
  }
}

namespace {

// Takes the record `rec` (kColRecChars of the file) of column `colnum` into cp.
void take_column_record(Table* tp, Column* cp, int colnum, const unsigned char* rec) {
  const int number = get_i32(rec), offset = get_i32(rec + 4);
  const int length = get_i32(rec + 8), dtype = get_i32(rec + 12);
  const bool known_type = dtype == kTyBool || dtype == kTyChar || dtype == kTyShort ||
                          dtype == kTyInt || dtype == kTyReal || dtype == kTyDouble ||
                          (dtype < 0 && dtype >= -kMaxTextWidth);
  const int limit = std::max(tp->allrowlen, tp->rowlen);
  if (!known_type || offset < 0 || length < 1 || offset > limit - length)
    vos::error(kErrColumnRecords, "tbcrcd:  bad column info for table; table corrupted? (column " +
                                      std::to_string(colnum) + " of " + tbtplc(tp) + ")");
  cp->number = number;
  cp->offset = offset;
  cp->length = length;
  cp->dtype = dtype;
  cp->nelem = tbalen(cp);
  cp->stored_type = dtype;
  cp->scale = 1.0;
  cp->zero = 0.0;
  if (dtype == kTyChar) cp->dtype = -(2 * length);
  // Each text field through tbbnc1, which ends it with a zero char: the
  // text is what comes before the first zero byte.
  std::array<unsigned char, 22> field;
  auto text = [&field](const unsigned char* at, int chars) {
    tbbnc1(at, field.data(), chars);
    return reinterpret_cast<const char*>(field.data());
  };
  cp->name.assign(text(rec + 16, 10));
  cp->units.assign(text(rec + 36, 10));
  cp->format.assign(1, '%').append(text(rec + 56, 4));
}

// Reads the first `count` column records into `rec`.
void read_column_records(Table* tp, int count, unsigned char* rec) {
  const long n = vos::read_at(tp->fd, binary_at(tp->maxpar, 0), rec, static_cast<long>(kColRecChars) * count);
  if (n < static_cast<long>(kColRecChars) * count)
    vos::error(kErrColumnRecords, "tbcrcd:  EOF while reading column info for table `" + tp->name + "'");
}

}  // namespace

// Reads the column records of all of a binary table's columns, with one
// read.
void tbcrcd(Table* tp) {
  const int ncols = static_cast<int>(tp->cols.size());
  if (ncols == 0) return;
  constexpr std::size_t kRecBytes = 2 * kColRecChars;
  // The records of a few columns on the stack, of more on the heap.
  constexpr int kFew = 16;
  std::array<unsigned char, kFew * kRecBytes> few;
  std::vector<unsigned char> many;
  unsigned char* recs = few.data();
  if (ncols > kFew) {
    many.resize(kRecBytes * static_cast<std::size_t>(ncols));
    recs = many.data();
  }
  read_column_records(tp, ncols, recs);
  for (int c = 0; c < ncols; ++c)
    take_column_record(tp, tp->cols[static_cast<std::size_t>(c)].get(), c + 1,
                       recs + kRecBytes * static_cast<std::size_t>(c));
}

// Makes the descriptors of a binary table's tp->ncols columns from its
// column records.  The records must be in the file before a descriptor is
// made for each: a damaged size record may claim up to a million columns.
void tbbrcd(Table* tp) {
  if (tp->ncols > 0 && vos::opened_size(tp->fd) < binary_at(tp->maxpar, tp->ncols) - 1)
    vos::error(kErrColumnRecords, "tbcrcd:  EOF while reading column info for table `" + tp->name + "'");
  make_columns(tp);
  tbcrcd(tp);
}

// Writes cp's column record into a binary table's file.
void tbbwcd(Table* tp, Column* cp) {
  std::array<unsigned char, 2 * kColRecChars> rec{};
  put_i32(cp->number, rec.data());
  put_i32(cp->offset, rec.data() + 4);
  put_i32(cp->length, rec.data() + 8);
  put_i32(cp->dtype, rec.data() + 12);
  auto cut79 = [](const std::string& s) { return std::string_view(s).substr(0, kSzColText); };
  put_field(cut79(cp->name), rec.data() + 16, 10);
  put_field(cut79(cp->units), rec.data() + 36, 10);
  std::string_view fmt = cut79(cp->format);
  put_field(fmt.empty() ? fmt : fmt.substr(1), rec.data() + 56, 4);
  vos::seek(tp->fd, binary_at(tp->maxpar, cp->number - 1));
  vos::write(tp->fd, rec.data(), kColRecChars);
}

// ---- Header-parameter records ------------------------------------------------
// Each record is kSzParRec bytes (kSzParRec / 2 chars) from binary_at(n - 1,
// 0), its text ending at its first NUL.

namespace {

constexpr std::size_t kParBytes = kSzParRec;

std::string record_text(const unsigned char* b) {
  std::size_t len = 0;
  while (len < kParBytes && b[len] != 0) ++len;
  return std::string(reinterpret_cast<const char*>(b), len);
}

}  // namespace

void tbbrpr(Table* tp, int n, std::string& record) {
  std::array<unsigned char, kParBytes> buf{};
  vos::seek(tp->fd, binary_at(n - 1, 0));
  if (vos::read(tp->fd, buf.data(), kParBytes / 2) < static_cast<long>(kParBytes / 2))
    tbterr(tp, kErrGeneral, "tbhrpr:  unexpected end of file reading header parameter");
  record = record_text(buf.data());
}

void tbbwpr(Table* tp, int n, std::string_view record) {
  std::array<unsigned char, kParBytes> buf{};
  std::memcpy(buf.data(), record.data(), std::min(record.size(), kParBytes));
  vos::seek(tp->fd, binary_at(n - 1, 0));
  vos::write(tp->fd, buf.data(), kParBytes / 2);
}

std::vector<std::string> tbbrps(Table* tp) {
  std::vector<std::string> recs;
  const std::size_t n = static_cast<std::size_t>(std::max(tp->npar, 0));
  if (n == 0) return recs;
  std::vector<unsigned char> buf(n * kParBytes);
  const long units = static_cast<long>(n * kParBytes / 2);
  vos::seek(tp->fd, binary_at(0, 0));
  if (vos::read(tp->fd, buf.data(), units) < units)
    tbterr(tp, kErrGeneral, "tbhrpr:  unexpected end of file reading header parameter");
  for (std::size_t r = 0; r < n; ++r) recs.push_back(record_text(buf.data() + r * kParBytes));
  return recs;
}

}  // namespace tbl
