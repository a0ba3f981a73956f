// The file of a binary table: its name (".tab" where one is due), the open
// of an existing table's file and the preparation of a new one, the flush
// and file options, shared by the two binary orders.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "tablelib/binary/tbbinary.h"
#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "tablelib/core/tbname.h"
#include "vos/error.h"
#include "vos/files.h"

namespace tbl {

namespace {

bool is_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// True when the file name ends in an extension: a "." followed only by
// letters and digits (possibly none).
bool has_extension(std::string_view fname) {
  const std::size_t dot = fname.rfind('.');
  if (dot == std::string_view::npos) return false;
  for (std::size_t k = dot + 1; k < fname.size(); ++k)
    if (!is_alnum(fname[k])) return false;
  return true;
}

// True when a table of another storage than a binary one is at the file
// name `fname`: a stream, or a file whose first bytes are no binary
// table's (a text or FITS table's, as tbttyp tells them).
bool another_storage(std::string_view fname) {
  if (is_stream_name(fname)) return true;
  std::array<unsigned char, kTypeBytes> buf{};
  const TypeBytes b = type_bytes(fname, buf.data(), nullptr);
  return b.count >= 0 && tbbord(b.bytes, b.count) == 0;
}

// Refuses, naming the table and the column, a column that a binary table's
// column records cannot hold (a table made as a copy of a FITS table may
// have one): a string wider than kMaxTextWidth characters, or a column
// without elements.  Checked before the file is made.
void check_binary_columns(const Table* tp) {
  for (const auto& c : tp->cols) {
    const std::string where = "column `" + c->name + "' of table `" + tp->name + "'";
    if (c->dtype < -kMaxTextWidth)
      vos::error(kErrGeneral, "tbtcre:  strings of " + std::to_string(-c->dtype) +
                                  " characters are wider than a binary table holds (" +
                                  std::to_string(kMaxTextWidth) + ") (" + where + ")");
    if (c->nelem < 1 || c->length < 1)
      vos::error(
          kErrGeneral,
          "tbtcre:  a column without elements can't be held in a binary table (" + where + ")");
  }
}

}  // namespace

void binary_file_name(Table* tp, bool ask) {
  tbtext(tp->name, tp->name, kSzPath + 4);
  check_file_name(tp->name, ask);
}

// The name with the default extension ".tab" where one is due: not for
// text or FITS names, nor for a file name that has an extension.
void tbtext(std::string_view in, std::string& out, int maxch) {
  if (in.size() > static_cast<std::size_t>(std::max(maxch, 0)))
    vos::error(kErrGeneral, "table name is too long (" + tbnplc(in) + ")");
  // A plain file name with an extension (a table's name when it is opened
  // again) is kept as it is.
  if (tbnplain(in) && in.size() <= static_cast<std::size_t>(kSzPath) && has_extension(in)) {
    if (out.data() != in.data()) out.assign(in);
    return;
  }
  std::string fname, br;
  int hdu = -1;
  if (tbparse(in, fname, br, kSzPath, hdu) < 1) vos::error(kErrGeneral, "no table name given");
  // A name with an extension is kept without looking into its file, and so
  // is one at which a table of another storage is.
  if (has_extension(fname) || another_storage(fname)) {
    if (out.data() != in.data()) out.assign(in);
    return;
  }
  if (in.size() + 4 > static_cast<std::size_t>(maxch))
    vos::error(kErrGeneral, "table name is too long (" + tbnplc(in) + ")");
  out = fname + ".tab" + br;
}

// Prepares the creation of a binary table's file, whose name has its form
// (binary_file_name): the columns its records can hold, the body offset of
// its sizes, the names as it keeps them.
void tbbcre(Table* tp) {
  check_binary_columns(tp);
  tp->bod = tbtbod(tp->maxpar, tp->maxcols);
  std::vector<Column*> cols;
  for (auto& c : tp->cols) cols.push_back(c.get());
  cut_binary_names(tp, cols.data(), static_cast<int>(cols.size()));
  tp->comments.clear();
  tp->subtype = kSubtypeUnknown;
}

// Opens the file of an existing binary table: the file at its name itself
// when one is there (the file its type was told by), else the name with
// ".tab" where one is due.
void tbbopn(Table* tp, vos::FileStart* start) {
  const bool itself = (start != nullptr && start->holds(tp->name)) ||
                      (vos::lookup_error(tp->name) == 0 && !vos::is_directory(tp->name));
  if (!itself) binary_file_name(tp, false);
  tp->fd = tp->iomode == kReadWrite ? vos::open_change(tp->name, vos::BINARY_FILE)
                                    : vos::open(tp->name, tp->iomode, vos::BINARY_FILE, *start);
}

// Writes the size record and flushes a binary table's file.
void tbbflu(Table* tp) {
  tbtwsi(tp);
  vos::flush(tp->fd);
}

// Sets one file option on a binary table's file (the size record is
// written first, as a reopen would).
void tbbfst(Table* tp, int option, int value) {
  if (!tp->readonly) tbtwsi(tp);
  vos::fseti(tp->fd, option, value);
}

}  // namespace tbl
