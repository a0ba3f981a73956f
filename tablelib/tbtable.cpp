// Table descriptor life cycle: open (or prepare) a table by name, its
// storage type and its operations settled, create its file; and what the
// storage type decides of a flush, a file option, tbtwer and tbtnam.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "tablelib/core/tbcheck.h"
#include "tbintern.h"
#include "vos/error.h"
#include "vos/files.h"
#include "vos/format.h"
#include "vos/strings.h"

namespace tbl {

namespace {

constexpr int kSelMax = vos::kMaxLine;

// Runs `step`, dropping its errors (the first error is the one reported).
template <class F>
void quietly(F step) {
  try {
    step();
  } catch (const vos::Error&) {
  }
}

// Releases a table whose open failed half-way; errors of the release are
// dropped (the first error is the one reported).
void release_quietly(Table* tp) {
  quietly([&] { tbtclo(tp); });
}

}  // namespace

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
  // The host name, where the name names a logical directory ("dir$file");
  // otherwise it is the name itself and is left empty.
  if (n >= 1 && tp->name.find('$') != std::string::npos) tp->hostname = vos::osfn(tp->name);
  int exists = 0;
  // A table to be read has its file's start read as one of its readers,
  // and its open takes the file read_start opened.
  vos::FileStart start;
  set_storage(tp.get(), n < 1                ? 0
                        : mode == kReadOnly ? tbttyp(tp->name, exists, start)
                                            : tbttyp(tp->name, exists));
  tp->iomode = mode;
  tp->readonly = mode == kReadOnly;
  if (msg.empty() && mode != kReadOnly && mode != kReadWrite &&
      (!rowsel.empty() || !colsel.empty()))
    msg = "tbtopn:  Row and column selectors may only be used with existing tables.";
  if (!msg.empty()) tbterr(tp.get(), kErrGeneral, msg);

  if (mode == kReadOnly || mode == kReadWrite) {
    if (exists != 1) {
      if (vos::lookup_error(tp->name) == ENAMETOOLONG) name_too_long(tp->name);
      tbterr(tp.get(), kErrGeneral, "tbtopn:  Table file does not exist or cannot be opened.");
    }
    Table* raw = hand_out(std::move(tp));
    try {
      tbuopn(raw, &start);
      tbsopn(raw, rowsel, colsel);
    } catch (const vos::Error& e) {
      // Whatever fails in reading the table (its file, its selectors) names
      // the table.
      const std::string message = tbtmsg(raw, e.message());
      release_quietly(raw);
      vos::error(e.code(), message);
    } catch (const std::bad_alloc&) {
      release_quietly(raw);
      vos::error(vos::SYS_MFULL, "Out of memory");
    }
    return raw;
  }
  if (mode == kNewFile || mode == kTempFile || mode == kNewCopy) {
    if (mode == kNewCopy) {
      if (tmpl == nullptr) tbterr(tp.get(), kErrGeneral, "tbtopn:  no template table given");
      tp->maxcols = tmpl->maxcols;
    }
    tp->cols.reserve(static_cast<std::size_t>(tp->maxcols));
    if (mode == kNewCopy) {
      tp->iomode = kNewFile;
      tbctpe(tp.get(), tmpl);
    }
    // A table written to an output stream takes the storage that claims
    // the stream's name, whatever its template's.
    if (tp->name == "STDOUT" || tp->name == "STDERR") set_storage(tp.get(), tbttyp(tp->name, exists));
    return hand_out(std::move(tp));
  }
  tbterr(tp.get(), kErrOpenMode, "tbtopn:  the specified I/O mode is not supported for a table");
}

// Opens the file of an existing table and reads its sizes and columns.
void tbuopn(Table* tp, vos::FileStart* start) {
  vos::FileStart none;
  // The file layer's opens roll back a change that a writer killed on the
  // way left unfinished before the table is read, and hold the file among
  // its readers (or as its writer) until the close; a table opened for
  // writing is changed in place under a journal.
  storage(tp, "tbuopn").open_file(tp, start != nullptr ? start : &none);
  tp->opened = true;
  tbtrsi(tp);
  storage(tp, "tbuopn").read_columns(tp);
}

// Reads the table's sizes from its file, and takes the operations of the
// type they name (a binary table's size record names its order).
void tbtrsi(Table* tp) {
  const int type = storage(tp, "tbtrsi").read_sizes(tp);
  if (type != tp->type) set_storage(tp, type);
}

// Gives a new table (mode 7) the template's columns and sizes.
void tbctpe(Table* tp, Table* tmpl) {
  const StorageOps& to = storage(tp, "tbtopn");
  const StorageOps& from = storage(tmpl, "tbtopn");
  if (!to.named_only && !from.named_only) {
    set_storage(tp, tmpl->type);
    if (from.set_subtype != nullptr) tp->subtype = tmpl->subtype;
  }
  const int ncols = tbpsta(tmpl, kParCols);
  tp->maxpar = tmpl->maxpar;
  tp->allrows = tmpl->allrows;
  tp->rowlen = tbpsta(tmpl, kParRowLenChars);
  tp->allrowlen = tbpsta(tmpl, kParAllocRowLenChars);
  tp->maxcols = std::max(tp->maxcols, ncols);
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
      // What the template's type keeps of a column is that type's: a table
      // of another type takes none of it, once the column's data has said
      // that type keeps the column (the template's refusal to be copied
      // stands, whatever the type).
      if (src->store) {
        std::unique_ptr<BackendData> kept = src->store->template_copy();
        if (tp->type == tmpl->type) col->store = std::move(kept);
        else if (kept) check_kept(tp, col.get(), *kept, to);
      }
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

// tbtcre, whose errors need not name the table.
void create_table(Table* tp) {
  if (tp->opened) tbterr(tp, kErrGeneral, "tbtcre:  table is already open");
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
  // So are columns of several elements (a template's) where cells hold one,
  // and a template's column that this storage would not keep as it is
  // (but in a listing on the standard output or error, read by people).
  if (!has_arrays(o))
    for (const auto& c : tp->cols)
      if (c->nelem > 1) tbcerr(tp, c.get(), kErrGeneral, "This table type doesn't support arrays.");
  for (const auto& c : tp->cols)
    if (c->store) check_kept(tp, c.get(), *c->store, o);
  if (o.file_name != nullptr) o.file_name(tp, true);
  // A directory at the name is named as one (making the file would only
  // find the name taken).
  if (vos::is_directory(tp->name))
    vos::error(vos::SYS_FOPEN, "Cannot open file (" + tp->name + "): Is a directory");
  o.create(tp);
  tp->opened = true;
  tp->modified = true;
}

}  // namespace

// Creates the file of a prepared new table; whatever fails names the table.
void tbtcre(Table* tp) {
  need_table(tp, "tbtcre");
  try {
    create_table(tp);
  } catch (const vos::Error& e) {
    tbtrer(tp, e);
  }
}

// Writes the sizes and flushes the file of a table whose file is written
// as it changes (a binary table); others are written at their close.
void tbtflu(Table* tp) {
  need_table(tp, "tbtflu");
  const StorageOps* o = ops_of(tp);
  if (o == nullptr || o->flush == nullptr) return;
  if (tp->fd == 0) tbterr(tp, kErrNotOpen, "tbtflu:  table is not open");
  if (tp->readonly) tbterr(tp, kErrReadOnly, "tbtflu:  table is readonly");
  o->flush(tp);
}

// Sets one file option on the table's file, where its storage takes one
// (a binary table's file).
void tbtfst(Table* tp, int option, int value) {
  need_table(tp, "tbtfst");
  if (tp->fd == 0) tbterr(tp, kErrNotOpen, "tbtfst:  table must be open to set FIO option");
  const StorageOps* o = ops_of(tp);
  if (o != nullptr && o->set_option != nullptr) o->set_option(tp, option, value);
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
