// Table descriptor life cycle: open (or prepare) a table by name, create
// its file, flush, close, and the name helpers tbtext and tbtnam.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "tablelib/tbcore.h"
#include "tablelib/tberrors.h"
#include "tbcheck.h"
#include "tbdispatch.h"
#include "vos/error.h"
#include "vos/files.h"
#include "vos/format.h"
#include "vos/strings.h"

namespace tbl {

namespace {

constexpr int kSelMax = vos::kMaxLine;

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

// Runs `step`, dropping its errors (the first error is the one reported).
template <class F>
void quietly(F step) {
  try {
    step();
  } catch (const vos::Error&) {
  }
}

// The tables opened or prepared and not yet closed.  Never destroyed: a
// program that ends with tables open still holds them then (the file layer
// ends their files), and a handler it registered with atexit() may still
// close them.
std::unordered_set<const Table*>& open_tables() {
  static auto* tables = new std::unordered_set<const Table*>;
  return *tables;
}

// Hands out a table made by tbtopn, counted among the open ones.
Table* hand_out(std::unique_ptr<Table> tp) {
  open_tables().insert(tp.get());
  return tp.release();
}

// Releases a table whose open failed half-way; errors of the release are
// dropped (the first error is the one reported).
void release_quietly(Table* tp) {
  quietly([&] { tbtclo(tp); });
}

}  // namespace

void name_too_long(const std::string& fname) {
  vos::error(vos::SYS_FOPEN, "Cannot open file (" + fname + "): " + std::strerror(ENAMETOOLONG));
}

void check_file_name(const std::string& fname, bool ask) {
  if (fname.size() > static_cast<std::size_t>(kSzPath) || (ask && vos::lookup_error(fname) == ENAMETOOLONG))
    name_too_long(fname);
}

void binary_file_name(Table* tp, bool ask) {
  tbtext(tp->name, tp->name, kSzPath + 4);
  check_file_name(tp->name, ask);
}

// Opens an existing table (modes 1, 2) or prepares a new one (5, 6, 7).
Table* tbtopn(std::string_view name, int mode, Table* tmpl) {
  auto tp = std::make_unique<Table>();
  std::string brackets, rowsel, colsel, msg;
  // A file name longer than any path is parsed whole, to be refused by name.
  const int maxch = static_cast<int>(std::clamp<std::size_t>(name.size(), kSzPath, INT_MAX));
  int n = tbnparse(name, tp->name, tp->extname, brackets, maxch, tp->extver, tp->hdu,
                   tp->overwrite, rowsel, colsel, kSelMax);
  if (n < 1) msg = "tbtopn:  Table name is null or blank.";
  // An existing table's name is asked of the system only when no file is
  // found at it.
  if (n >= 1) check_file_name(tp->name, mode != kReadOnly && mode != kReadWrite);
  if (n >= 1) tp->hostname = vos::osfn(tp->name);
  int exists = 0;
  // A table to be read is looked at as one of its file's readers, and its
  // open takes the file the look opened.
  vos::Look look;
  set_storage(tp.get(), n < 1                ? 0
                        : mode == kReadOnly ? tbttyp(tp->name, exists, look)
                                            : tbttyp(tp->name, exists));
  tp->iomode = mode;
  tp->readonly = mode == kReadOnly;
  if (msg.empty() && mode != kReadOnly && mode != kReadWrite &&
      (!rowsel.empty() || !colsel.empty()))
    msg = "tbtopn:  Row and column selectors may only be used with existing tables.";
  if (!msg.empty()) vos::error(kErrGeneral, msg);

  if (mode == kReadOnly || mode == kReadWrite) {
    if (exists != 1) {
      if (vos::lookup_error(tp->name) == ENAMETOOLONG) name_too_long(tp->name);
      vos::error(kErrGeneral, "tbtopn:  Table file does not exist or cannot be opened.");
    }
    Table* raw = hand_out(std::move(tp));
    try {
      tbuopn(raw, &look);
      tbsopn(raw, rowsel, colsel);
    } catch (const vos::Error&) {
      release_quietly(raw);
      throw;
    } catch (const std::bad_alloc&) {
      release_quietly(raw);
      vos::error(vos::SYS_MFULL, "Out of memory");
    }
    return raw;
  }
  if (mode == kNewFile || mode == kTempFile || mode == kNewCopy) {
    if (mode == kNewCopy) {
      if (tmpl == nullptr) vos::error(kErrGeneral, "tbtopn:  no template table given");
      tp->maxcols = tmpl->maxcols;
    }
    tp->cols.reserve(static_cast<std::size_t>(tp->maxcols));
    tp->bod = tbtbod(tp->maxpar, tp->maxcols);
    if (mode == kNewCopy) {
      tp->iomode = kNewFile;
      tbctpe(tp.get(), tmpl);
    }
    if (tp->name == "STDOUT" || tp->name == "STDERR") set_storage(tp.get(), kTextTable);
    return hand_out(std::move(tp));
  }
  vos::error(kErrOpenMode, "tbtopn:  the specified I/O mode is not supported for a table");
}

// Opens the file of an existing table and reads its sizes and columns.
void tbuopn(Table* tp, vos::Look* look) {
  vos::Look none;
  // The file layer's opens roll back a change that a writer killed on the
  // way left unfinished before the table is read, and hold the file among
  // its readers (or as its writer) until the close; a table opened for
  // writing is changed in place under a journal.
  storage(tp, "tbuopn").open_file(tp, look != nullptr ? look : &none);
  tp->opened = true;
  tbtrsi(tp);
  storage(tp, "tbuopn").read_columns(tp);
}

// Makes the descriptors of the table's tp->ncols columns, empty.
void make_columns(Table* tp) {
  const int ncols = tp->ncols;
  tp->ncols = 0;
  tp->cols.clear();
  tp->cols.reserve(static_cast<std::size_t>(tp->maxcols));
  for (int c = 0; c < ncols; ++c) tp->cols.push_back(std::make_unique<Column>());
  tp->ncols = ncols;
}

// Reads the table's sizes from its file, and takes the operations of the
// type they name (a binary table's size record names its order).
void tbtrsi(Table* tp) {
  storage(tp, "tbtrsi").read_sizes(tp);
  set_storage(tp, tp->type);
}

// Gives a new table (mode 7) the template's columns and sizes.
void tbctpe(Table* tp, Table* tmpl) {
  const StorageOps& to = storage(tp, "tbtopn");
  const StorageOps& from = storage(tmpl, "tbtopn");
  if (!to.named_only && !from.named_only) {
    set_storage(tp, tmpl->type);
    if (from.subtypes) tp->subtype = tmpl->subtype;
  }
  const int ncols = tbpsta(tmpl, kParCols);
  tp->maxpar = tmpl->maxpar;
  tp->allrows = tmpl->allrows;
  tp->rowlen = tbpsta(tmpl, kParRowLenChars);
  tp->allrowlen = tbpsta(tmpl, kParAllocRowLenChars);
  tp->maxcols = std::max(tp->maxcols, ncols);
  tp->bod = tbtbod(tp->maxpar, tp->maxcols);
  tp->cols.clear();
  tp->keep_digits = true;
  int offset = 0;
  for (int i = 1; i <= ncols; ++i) {
    const Column* src = tbcnum(tmpl, i);
    auto col = std::make_unique<Column>();
    if (src != nullptr) {
      col->number = src->number;
      col->offset = src->offset;
      col->length = src->length;
      col->dtype = src->dtype;
      col->stored_type = src->stored_type;
      col->nelem = src->nelem;
      col->scale = src->scale;
      col->zero = src->zero;
      col->name = src->name;
      col->units = src->units;
      col->format = src->format;
      if (src->store) col->store = src->store->template_copy();
    }
    if (tmpl->colsel) {
      col->number = i;
      col->offset = offset;
    }
    offset += col->length;
    tp->cols.push_back(std::move(col));
  }
  tp->ncols = ncols;
  // Columns that lay in no row of the template are laid out one after the
  // other.
  if (!from.row_layout) {
    int off = 0;
    for (auto& c : tp->cols) {
      c->offset = off;
      off += c->length;
    }
    tp->rowlen = tp->allrowlen = off;
  }
}

namespace {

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

// Creates the file of a prepared new table.
void tbtcre(Table* tp) {
  need_table(tp, "tbtcre");
  if (tp->opened) vos::error(kErrGeneral, "tbtcre:  table is already open");
  const StorageOps& o = storage(tp, "tbtcre");
  // The columns were defined before the storage type was settled, or
  // taken from a template: what this type cannot keep of their names and
  // units is refused now, before the file is made.
  {
    std::vector<std::string> names, units;
    for (const auto& c : tp->cols) {
      names.push_back(c->name);
      units.push_back(c->units);
    }
    check_column_texts(tp, names.data(), units.data(), static_cast<int>(names.size()), nullptr,
                       true);
  }
  o.create(tp);
  tp->opened = true;
  tp->modified = true;
}

// Prepares the creation of a binary table's file: its name (".tab" where
// due), the columns its records can hold, the names as it keeps them.
void tbbcre(Table* tp) {
  binary_file_name(tp, true);
  check_binary_columns(tp);
  std::vector<Column*> cols;
  for (auto& c : tp->cols) cols.push_back(c.get());
  cut_binary_names(tp, cols.data(), static_cast<int>(cols.size()));
  tp->comments.clear();
  tp->subtype = kSubtypeUnknown;
}

// Opens the file of an existing binary table.
void tbbopn(Table* tp, vos::Look* look) {
  binary_file_name(tp, false);
  tp->fd = tp->iomode == kReadWrite ? vos::open_change(tp->name, vos::BINARY_FILE)
                                    : vos::open(tp->name, tp->iomode, vos::BINARY_FILE, *look);
}

// The failure of the table's change (see tbcore.h): the one the table
// layer recorded, or the one of its file.
bool tbtfai(const Table* tp, int& code, std::string& message) {
  if (!tp->failure.empty()) {
    code = tp->failure_code;
    message = tp->failure;
    return true;
  }
  if (tp->fd != 0 && vos::write_failed(tp->fd)) {
    code = vos::SYS_FWRITE;
    message = vos::write_failure(tp->fd);
    return true;
  }
  const StorageOps* o = held_ops(tp);
  return o != nullptr && o->write_failure != nullptr && o->write_failure(tp, code, message);
}

void tbtchk(const Table* tp) {
  int code = 0;
  std::string message;
  if (tbtfai(tp, code, message)) vos::error(code, message);
}

namespace {

// Writes back what is pending, closes the file and frees the descriptor;
// tp becomes nullptr.  Everything is released even when a step fails; the
// first failure is then raised.  A table that was never created, whose
// change failed earlier or whose closing fails is discarded: its files are
// left as they were before it.  A failure of the change before the close
// is raised again, unless the table is abandoned (its change is undone, as
// asked).
void close_table(Table*& tp, bool abandon) {
  if (tp == nullptr) return;
  std::unique_ptr<Table> owner(tp);
  open_tables().erase(tp);
  tp = nullptr;
  Table* t = owner.get();
  struct ReleaseSelection {  // runs on every way out
    Table* t;
    ~ReleaseSelection() { tbsclo(t); }
  } release_selection{t};
  if (!t->opened || abandon) t->discard = true;
  int failed_code = 0;
  std::string failed;
  if (tbtfai(t, failed_code, failed)) t->discard = true;
  if (abandon) failed.clear();
  const StorageOps* o = ops_of(t);
  try {
    if (o != nullptr && o->write_back != nullptr) o->write_back(t);
    if (t->modified && !t->discard && (t->fd != 0 || t->fits != nullptr)) tbtwsi(t);
    if (o != nullptr && o->close_file != nullptr) o->close_file(t);
    if (t->fd != 0) tbtcfd(t);
  } catch (const vos::Error&) {
    t->discard = true;
    if (t->fd != 0) quietly([&] { tbtcfd(t); });
    if (o != nullptr && o->close_file != nullptr) quietly([&] { o->close_file(t); });
    if (!failed.empty()) vos::error(failed_code, failed);
    throw;
  }
  if (!failed.empty()) vos::error(failed_code, failed);
}

}  // namespace

void tbtclo(Table*& tp) { close_table(tp, false); }

void tbtabn(Table*& tp) { close_table(tp, true); }

// Closes the table's file descriptor, which keeps its change (a new file
// appears at its name); a discarded table's change is undone instead.  A
// failure marks the table to be discarded and is raised.
void tbtcfd(Table* tp) {
  const int fd = tp->fd;
  tp->fd = 0;
  if (tp->discard || vos::write_failed(fd)) {
    tp->discard = true;
    quietly([&] { vos::abandon(fd); });
    return;
  }
  try {
    vos::close(fd);
  } catch (const vos::Error&) {
    tp->discard = true;
    throw;
  }
}

// Writes the sizes and flushes the file of a table whose file is written
// as it changes (a binary table); others are written at their close.
void tbtflu(Table* tp) {
  need_table(tp, "tbtflu");
  const StorageOps* o = ops_of(tp);
  if (o == nullptr || o->flush == nullptr) return;
  if (tp->fd == 0) vos::error(kErrNotOpen, "tbtflu:  table is not open");
  if (tp->readonly) vos::error(kErrReadOnly, "tbtflu:  table is readonly");
  o->flush(tp);
}

// Writes the size record and flushes a binary table's file.
void tbbflu(Table* tp) {
  tbtwsi(tp);
  vos::flush(tp->fd);
}

void tbdsav(Table* tp, SavedSizes& s) {
  s = {tp->type,    tp->npar,    tp->maxpar, tp->nrows,     tp->allrows, tp->ncols,
       tp->maxcols, tp->rowlen,  tp->allrowlen, tp->bod,   tp->iomode};
}

void tbdres(Table* tp, const SavedSizes& s) {
  tp->type = s.type;
  tp->npar = s.npar;
  tp->maxpar = s.maxpar;
  tp->nrows = s.nrows;
  tp->allrows = s.allrows;
  tp->ncols = s.ncols;
  tp->maxcols = s.maxcols;
  tp->rowlen = s.rowlen;
  tp->allrowlen = s.allrowlen;
  tp->bod = s.bod;
  tp->iomode = s.iomode;
}

// Changes the allocated sizes (negative: keep; 0 counts as 1); an open
// binary or text table is resized by its back end.  A failed resize leaves
// the size words as they were.
void tbtchs(Table* tp, int maxpar, int maxcols, int rowlen, int allrows) {
  need_table(tp, "tbtchs");
  const StorageOps* o = held_ops(tp);
  if (tp->opened && !tp->readonly && o != nullptr && o->flush != nullptr) o->flush(tp);
  auto pick = [](int arg, int current, int in_use) {
    int v = arg > 0 ? arg : (arg == 0 ? 1 : current);
    return std::max({v, 1, in_use});
  };
  int nmaxpar = std::max(maxpar >= 0 ? maxpar : tp->maxpar, tp->npar);
  int nmaxcols = pick(maxcols, tp->maxcols, tp->ncols);
  int nrowlen = pick(rowlen, tp->allrowlen, tp->rowlen);
  int nallrows = pick(allrows, tp->allrows, tp->nrows);
  if (o != nullptr && o->fixed_sizes) {
    nmaxpar = tp->maxpar;
    nrowlen = tp->allrowlen;
    nallrows = tp->allrows;
  }
  if (nmaxpar == tp->maxpar && nmaxcols == tp->maxcols && nrowlen == tp->allrowlen &&
      nallrows == tp->allrows)
    return;

  SavedSizes old;
  tbdsav(tp, old);
  tp->maxcols = nmaxcols;
  tp->maxpar = nmaxpar;
  tp->allrowlen = nrowlen;
  tp->allrows = nallrows;
  tp->bod = tbtbod(tp->maxpar, tp->maxcols);
  if (!tp->opened) return;
  try {
    if (o != nullptr && o->resize != nullptr) o->resize(tp, old);
  } catch (const vos::Error&) {
    tbdres(tp, old);
    throw;
  }
}

// The name with the default extension ".tab" where one is due: not for
// text or FITS names, nor for a file name that has an extension.
void tbtext(std::string_view in, std::string& out, int maxch) {
  if (in.size() > static_cast<std::size_t>(std::max(maxch, 0)))
    vos::error(kErrGeneral, "table name is too long");
  std::string fname, br;
  int hdu = -1;
  if (tbparse(in, fname, br, kSzPath, hdu) < 1) vos::error(kErrGeneral, "no table name given");
  // A name with an extension is kept without looking into its file.
  int exists = 0;
  const int type = has_extension(fname) ? 0 : tbttyp(fname, exists);
  if (type == kTextTable || type == kFitsTable || has_extension(fname)) {
    if (out.data() != in.data()) out.assign(in);
    return;
  }
  if (in.size() + 4 > static_cast<std::size_t>(maxch))
    vos::error(kErrGeneral, "table name is too long");
  out = fname + ".tab" + br;
}

// Sets one file option on the table's file, where its storage takes one
// (a binary table's file).
void tbtfst(Table* tp, int option, int value) {
  need_table(tp, "tbtfst");
  if (tp->fd == 0) vos::error(kErrNotOpen, "tbtfst:  table must be open to set FIO option");
  const StorageOps* o = ops_of(tp);
  if (o != nullptr && o->set_option != nullptr) o->set_option(tp, option, value);
}

// Sets one file option on a binary table's file (the size record is
// written first, as a reopen would).
void tbbfst(Table* tp, int option, int value) {
  if (!tp->readonly) tbtwsi(tp);
  vos::fseti(tp->fd, option, value);
}

// Makes sure the table has rows up to row.
void tbtwer(Table* tp, int row) {
  need_table(tp, "tbtwer");
  int actual = 0;
  tbswer(tp, row, actual);
}

// The table's file name; a FITS table's with its extension in brackets.
void tbtnam(Table* tp, std::string& out, int maxch) {
  need_table(tp, "tbtnam");
  const std::size_t mx = static_cast<std::size_t>(std::max(maxch, 0));
  std::string s = tp->name;
  const StorageOps* o = ops_of(tp);
  if (o != nullptr && o->extension_names) {
    if (!tp->extname.empty()) {
      s += "[" + tp->extname;
      if (tp->extver > 0) s += vos::sprintf(",%d", tp->extver);
      s += "]";
    } else if (tp->hdu >= 0) {
      s += vos::sprintf("[%d]", tp->hdu);
    }
  }
  out = s.substr(0, mx);
}

}  // namespace tbl
