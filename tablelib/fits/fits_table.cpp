// FITS tables at the file and HDU level: finding, opening, creating, sizing,
// closing and deleting a table HDU, and copying a primary header.
#include "fits_table.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <vector>

#include "fits_nulls.h"
#include "fits_tform.h"
#include "tablelib/core/tables.h"
#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "tablelib/fits/tbfits.h"
#include "vos/error.h"
#include "vos/files.h"

using namespace tbfio;
using tbl::Table;

namespace tbfits {

fitsfile* fptr(Table* tp) {
  if (tp->fits == nullptr || tp->fits->f == nullptr)
    tbl::tbterr(tp, tbl::kErrGeneral, "FITS table is not open");
  if (cells_wait(tp)) settle_nulls(tp);
  return tp->fits->f;
}

void fail(int code, const std::string& message) { vos::error(code, message); }

std::string column_key(const char* stem, int n) { return stem + std::to_string(n); }

std::string table_place(const Table* tp) { return tbl::tbtplc(tp); }

void tbferr(const Table* tp, int status) {
  if (status == 0) return;
  try {
    tbfio::tbferr(status);
  } catch (const vos::Error& e) {
    tbl::tbtrer(tp, e);
  }
}

void tbferr(const Table* tp, const tbl::Column* cp, int status) {
  if (status == 0) return;
  try {
    tbfio::tbferr(status);
  } catch (const vos::Error& e) {
    tbl::tbcerr(tp, cp, e.code(), e.message());
  }
}

void tbferr(const Table* tp, std::string_view kw, int status) {
  if (status == 0) return;
  try {
    tbfio::tbferr(status);
  } catch (const vos::Error& e) {
    if (kw.empty()) tbl::tbtrer(tp, e);
    tbl::tbperr(tp, "keyword `" + std::string(kw) + "' of " + table_place(tp), e.code(),
                e.message());
  }
}

std::string tbfrot(std::string_view filename) {
  std::string out = vos::fnroot(filename);
  std::string ext = vos::fnextn(filename);
  if (!ext.empty()) out += "." + ext;
  return out;
}

namespace {

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// EXTNAME and EXTVER of the current HDU; a missing keyword is no error.
// The header's records, read at once, spare the searches that they show
// to find nothing, and start each other one at its record (which leaves
// the keyword place where the search from anywhere would).
void read_ext_keys(fitsfile* f, std::string& name, bool& has_name, long& ver, bool& has_ver) {
  int status = 0;
  const Records& records = fsrecs(f, status);
  status = 0;
  name.clear();
  const int name_at = records.find("EXTNAME");
  has_name = name_at != 0 && fsgkys(f, records, name_at, "EXTNAME", name, status) == 0;
  if (!has_name) {
    status = 0;
    ftcmsg();
  }
  ver = -1;
  const int ver_at = records.find("EXTVER");
  has_ver = ver_at != 0 && fsgkyj(f, records, ver_at, "EXTVER", ver, status) == 0;
  if (!has_ver) {
    ver = -1;
    ftcmsg();
  }
}

bool is_table(int hdutype) { return hdutype == ASCII_TBL || hdutype == BINARY_TBL; }

}  // namespace

int tbffnd(Table* tp, std::string& extname, int maxch, int& extver, int& hdutype) {
  fitsfile* f = fptr(tp);
  int h = tp->hdu, v = tp->extver;
  std::string e = tp->extname;
  extname.clear();
  extver = -1;
  int status = 0;
  if (h < 0 && v < 0 && e.empty()) h = 1;
  if (h == 0) {
    fsmahd(f, 1, hdutype, status);
    tbferr(status);
    return 0;
  }
  std::string name;
  bool has_name = false, has_ver = false;
  long ver = -1;
  if (h > 0) {
    fsmahd(f, h + 1, hdutype, status);
    if (status == END_OF_FILE) {  // a number past the file's last HDU: no table there
      const std::string why = fsgmsg();
      ftcmsg();
      fail(tbl::kErrNoExtension, "FITS file `" + tp->name + "' has no extension " +
                                     std::to_string(h) + (why.empty() ? "" : " (" + why + ")"));
    }
    tbferr(status);
    if (!is_table(hdutype))
      fail(tbl::kErrNoExtension,
           "extension " + std::to_string(h) + " in " + tp->name + " is not a table");
    read_ext_keys(f, name, has_name, ver, has_ver);
    extname = name.substr(0, static_cast<std::size_t>(std::max(maxch, 0)));
    extver = has_ver ? static_cast<int>(ver) : -1;
    return h;
  }
  e = lower(e);
  for (int n = 2;; ++n) {
    int type = 0;
    fsmahd(f, n, type, status);
    if (status == END_OF_FILE) {
      ftcmsg();
      return -2;
    }
    tbferr(status);
    if (!is_table(type)) continue;
    read_ext_keys(f, name, has_name, ver, has_ver);
    if (!e.empty() && (!has_name || lower(name) != e)) continue;
    if (v > 0 && (!has_ver || ver != v)) continue;
    extname = name.substr(0, static_cast<std::size_t>(std::max(maxch, 0)));
    extver = has_ver ? static_cast<int>(ver) : -1;
    hdutype = type;
    return n - 1;
  }
}

}  // namespace tbfits

namespace tbl {

using namespace tbfits;

// Opens the FITS file of an existing table and moves to its HDU.
void tbfopn(Table* tp, vos::FileStart* start) {
  int mode;
  if (tp->iomode == tbl::kReadOnly) mode = READONLY;
  else if (tp->iomode == tbl::kReadWrite) mode = READWRITE;
  else {
    tbfclo(tp);
    tbl::tbterr(tp, tbl::kErrGeneral, "tbfopn:  invalid iomode");
  }
  forget_whole(tp);
  if (tp->fits == nullptr) tp->fits = new tbl::FitsHandle;
  if (mode == READWRITE) open_for_writing(*tp->fits, tp->name, false);
  else open_for_reading(*tp->fits, tp->name, start);
  std::string name;
  int ver = -1, type = 0;
  int h = 0;
  try {
    h = tbffnd(tp, name, tbl::kSzName, ver, type);
  } catch (const vos::Error& e) {
    // What CFITSIO says of an HDU it cannot read names neither the file nor
    // the HDU: both are added.
    if (e.message().find(tp->name) != std::string::npos) throw;
    Table where;
    where.type = tbl::kFitsTable;
    where.ops = &tbl::kFitsOps;
    where.name = tp->name;
    where.hdu = tp->hdu < 0 && tp->extver < 0 && tp->extname.empty() ? 1 : tp->hdu;
    where.extname = tp->extname;
    fail(e.code(), e.message() + " (" + table_place(&where) + ")");
  }
  if (h == -2) fail(tbl::kErrNoExtension, "table not found in FITS file `" + tp->name + "'");
  if (tp->hdu < 0) tp->hdu = h;
  if (!tp->extname.empty()) tp->extname = name;
  if (ver > 0) tp->extver = ver;
  if (type == BINARY_TBL) tp->subtype = tbl::kFitsBinary;
  else if (type == ASCII_TBL) tp->subtype = tbl::kFitsAscii;
  else if (type == IMAGE_HDU) tp->subtype = tbl::kFitsPrimary;
  else tp->subtype = tbl::kSubtypeUnknown;
  // Every write reaches the table's own HDU: none where it is cut short.
  if (mode == READWRITE) check_hdu_whole(tp);
}

// Reads the size information of the current HDU into the descriptor.
void tbfrsi(Table* tp) {
  fitsfile* f = fptr(tp);
  int status = 0;
  long naxis1 = 0, naxis2 = 0, tfields = 0;
  if (tp->subtype == tbl::kFitsAscii || tp->subtype == tbl::kFitsBinary) {
    // The records of the header, read at once, spare the searches.
    const Records& records = fsrecs(f, status);
    status = 0;
    fsgkyj(f, records, "NAXIS1", naxis1, status);
    fsgkyj(f, records, "NAXIS2", naxis2, status);
    fsgkyj(f, records, "TFIELDS", tfields, status);
    tbferr(tp, status);
  }
  if (naxis1 < 0 || naxis1 > 2000000000L || naxis2 < 0 || naxis2 > 2147483647L || tfields < 0 ||
      tfields > 999)
    fail(tbl::kErrGeneral, "tbfrsi:  bad table size in FITS header of `" + tp->name + "'");
  tbl::set_rows(tp, static_cast<int>(naxis2));
  tp->ncols = static_cast<int>(tfields);
  count_header(tp);
  tp->rowlen = tp->allrowlen = static_cast<int>((naxis1 + 1) / 2);
  tp->maxcols = tp->ncols;
  tp->bod = 0;
}

// Writes the row and column counts back to the table's header.
void tbfwsi(Table* tp) {
  if (tp->subtype != tbl::kFitsAscii && tp->subtype != tbl::kFitsBinary) return;
  fitsfile* f = fptr(tp);
  if (fssizes_kept(f, tp->nrows, tp->ncols)) return;  // the keywords say so already
  int status = 0;
  fsmkyj(f, "NAXIS2", tp->nrows, "&", status);
  fsmkyj(f, "TFIELDS", tp->ncols, "&", status);
  tbferr(tp, status);
}

// The I/O buffer size in 2-byte characters: CFITSIO's row group times the
// row length.
int tbfsiz(Table* tp) {
  fitsfile* f = fptr(tp);
  int status = 0;
  long naxis1 = 0, nrows = 0;
  std::string comment;
  fsgkyj(f, "NAXIS1", naxis1, comment, status);
  fsgrsz(f, nrows, status);
  tbferr(tp, status);
  long half = naxis1 / 2;
  long r = half < 2 ? nrows : nrows * half;
  return static_cast<int>(std::min(r, 2147483647L));
}

// Closes the table's file, writing it back unless the table is discarded.
// The handle is forgotten first, so a failing close is never followed by a
// second one.
void tbfclo(Table* tp) {
  std::unique_ptr<tbl::FitsHandle> h(tp->fits);
  tp->fits = nullptr;
  if (h) close_file(*h, tp->discard);
}

// The failure of a transfer of the table's FITS file, when one failed (the
// call that met it raised it, and every later call and the close raise it
// again).  What CFITSIO still holds of it is dropped: it is this failure.
bool tbffai(const Table* tp) { return tp->fits != nullptr && !tp->fits->failure.empty(); }

bool tbfwfl(const Table* tp, int& code, std::string& message) {
  if (tp->fits == nullptr || tp->fits->failure.empty()) return false;
  ftcmsg();
  code = tp->fits->failure_code;
  message = tp->fits->failure;
  return true;
}

// Deletes the table's HDU and closes the table, which is freed even when
// the deletion fails (the file is then left as it was).
void tbfdel(Table* tp) {
  Table* t = tp;
  try {
    check_table_whole(tp);  // the HDUs after it move
    int status = 0, type = 0;
    fsdhdu(fptr(tp), type, status);
    tbferr(tp, status);
    tbfclo(tp);
  } catch (const vos::Error& e) {
    const std::string message = tbl::tbtmsg(tp, e.message());
    tp->discard = true;
    vos::iferr([&] { tbl::tbtclo(t); });
    vos::xerret();
    vos::error(e.code(), message);
  }
  tbl::tbtclo(t);
}

}  // namespace tbl

namespace tbfits {
namespace {

// Writes the primary header of the new file of the table.
void write_primary(const Table* tp, fitsfile* f) {
  int status = 0;
  fsphpr(f, true, 16, 0, {}, 0, 1, true, status);
  fspkys(f, "ORIGIN", "Vorda-ARVELA/TABLES", "Tables version 1999-09-07", status);
  fspkys(f, "FILENAME", tbfrot(tp->name), "name of file", status);
  fspkyj(f, "NEXTEND", 1, "number of extensions in file", status);
  tbferr(tp, status);
}

// Runs `step` on the FITS file `name`, which no table holds: an error it
// raises names the file.
template <class Step>
auto on_file(const std::string& name, Step step) {
  try {
    return step();
  } catch (const vos::Error& e) {
    vos::error(e.code(), tbl::tbnmsg(name, e.message()));
  }
}

// Number of HDUs in the file, primary included.  Leaves the file positioned
// at an undefined HDU.
int count_hdus(fitsfile* f) {
  int status = 0, type = 0, k = 1;
  for (;;) {
    fsmahd(f, k + 1, type, status);
    if (status != 0) {
      status = 0;
      ftcmsg();
      return k;
    }
    ++k;
  }
}

// True for a new table's column copied from a binary K column: a K
// column too.
bool wide_copy(const tbl::Column* cp) {
  const FitsColumn* note = column_note(cp);
  return note != nullptr && note->wide;
}

// The bits of a new table's column copied from a bit column (nX) whose
// bytes it holds: a bit column too; 0 for any other.
int bit_copy(const tbl::Column* cp) {
  const FitsColumn* note = column_note(cp);
  if (note == nullptr || note->bits < 1 || cp->stored_type != tbl::kTyShort ||
      cp->nelem != (note->bits + 7) / 8)
    return 0;
  return note->bits;
}

// The TNULL of a new binary table's integer column (false: none).  A
// column copied from a binary column takes that column's TNULL, so that
// its nulls and only they are null in the copy; where that had none, an
// unscaled column takes the model's undefined value (which no value read
// from it is: such a value is refused where it is read), a scaled one
// none (its stored values are not its values: every stored value is a
// valid one, as in unsigned columns, and the model's undefined value
// would be the stored form of one: TZERO 32768 makes -32767 the value
// 1).  Any other column takes the model's undefined value; a K column
// the TNULL of the one it copies, or none; a bit column none.
bool column_tnull(const tbl::Column* cp, long long& tnull) {
  if (bit_copy(cp) != 0) return false;  // bits have no undefined value
  if (wide_copy(cp)) {
    tnull = column_note(cp)->tnull;
    return column_note(cp)->has_tnull;
  }
  if (cp->stored_type != tbl::kTyInt && cp->stored_type != tbl::kTyShort) return false;
  tnull = cp->stored_type == tbl::kTyInt ? tbl::kIndefI : tbl::kIndefS;
  const FitsColumn* note = column_note(cp);
  if (note == nullptr || !note->tnull_known) return true;
  if (note->has_tnull) tnull = note->tnull;
  return note->has_tnull || cp->stored_type == cp->dtype;
}

// The TDIM of a copied column, as "(80,9)", when it has one whose axes hold
// exactly the new column's elements (characters for strings); else "".
std::string column_tdim(const tbl::Column* cp) {
  const FitsColumn* note = column_note(cp);
  if (note == nullptr || note->tdim.empty()) return "";
  const std::string& t = note->tdim;
  std::size_t i = t.find_first_not_of(' ');
  if (i == std::string::npos || t[i] != '(') return "";
  std::string out = "(";
  long long product = 1;
  int axes = 0;
  for (++i;;) {
    while (i < t.size() && t[i] == ' ') ++i;
    long long axis = 0;
    std::size_t digits = 0;
    for (; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])) && digits < 10; ++i, ++digits)
      axis = axis * 10 + (t[i] - '0');
    while (i < t.size() && t[i] == ' ') ++i;
    if (digits == 0 || digits == 10 || axis < 1 || i >= t.size() || ++axes > 999) return "";
    product *= axis;
    if (product > 2147483647LL) return "";
    out += std::to_string(axis);
    if (t[i] == ')') break;
    if (t[i] != ',') return "";
    out += ',';
    ++i;
  }
  if (t.find_first_not_of(' ', i + 1) != std::string::npos) return "";
  const long long elements =
      cp->stored_type < 0 ? static_cast<long long>(cp->nelem) * -cp->stored_type : cp->nelem;
  if (axes < 1 || product != elements) return "";
  return out + ")";
}

// The header of the new binary table, then its column keywords.
void write_table_header(Table* tp, fitsfile* f, bool insert) {
  int c = tp->ncols;
  std::vector<std::string> ttype, tform, tunit, tdisp;
  for (int i = 0; i < c; ++i) {
    tbl::Column* cp = tp->cols[i].get();
    ttype.push_back(cp->name);
    tunit.push_back(cp->units);
    // A K column's integers show as integers (TDISP Iw, Zw, Ow).
    const bool wide = wide_copy(cp);
    try {  // refuses first
      const int bits = bit_copy(cp);
      tform.push_back(wide ? std::to_string(cp->nelem) + "K"
                           : bits != 0 ? std::to_string(bits) + "X"
                                       : tbftform::binary_tform(cp->stored_type, cp->nelem));
      tdisp.push_back(tbftform::column_display(wide ? tbl::kTyInt : cp->stored_type, cp->format,
                                               tbl::tbcigi(cp, tbl::kInfoWidth)));
    } catch (const vos::Error& e) {
      tbl::tbcerr(tp, cp, e.code(), e.message());
    }
  }
  int status = 0;
  if (insert) fsibin(f, 0, ttype, tform, tunit, tp->extname, status);
  else fsphbn(f, 0, ttype, tform, tunit, tp->extname, status);
  if (tp->extver > 0) fspkyj(f, "EXTVER", tp->extver, "extension version number", status);
  for (int i = 0; i < c; ++i) {
    const tbl::Column* cp = tp->cols[i].get();
    int n = i + 1;
    fspkys(f, column_key("TDISP", n), tdisp[i], "display format", status);
    long long tnull = 0;
    if (column_tnull(cp, tnull))
      fspkyj(f, column_key("TNULL", n), tnull, "undefined value for column", status);
    std::string tdim = column_tdim(cp);
    if (tdim.empty()) tdim = tbftform::string_array_tdim(cp->stored_type, cp->nelem);
    if (!tdim.empty()) fspkys(f, column_key("TDIM", n), tdim, "array dimensions", status);
    if (cp->stored_type != cp->dtype || (wide_copy(cp) && (cp->scale != 1.0 || cp->zero != 0.0))) {
      put_number_key(f, column_key("TSCAL", n), cp->scale, "scale factor for column", status);
      put_number_key(f, column_key("TZERO", n), cp->zero, "zero offset for column", status);
    }
  }
  fsrdef(f, status);
  tbferr(tp, status);
}

}  // namespace
}  // namespace tbfits

namespace tbfits {

void count_header(tbl::Table* tp) {
  int nexist = 0, nmore = 0, status = 0;
  fsghsp(fptr(tp), nexist, nmore, status);
  tbferr(tp, status);
  tp->npar = nexist;
  tp->maxpar = nexist + std::max(nmore, 0);
}

}  // namespace tbfits

namespace tbl {

// Creates the file or the extension of a new table whose columns are defined.
void tbfnew(Table* tp) {
  const std::string& host = tp->hostname.empty() ? tp->name : tp->hostname;
  int status = 0, type = 0;
  bool insert = false;
  for (int i = 0; i < tp->ncols; ++i) {
    try {
      tbftform::tbfptf(tp->cols[i]->format, 1);
    } catch (const vos::Error& e) {
      tbl::tbcerr(tp, tp->cols[i].get(), e.code(), e.message());
    }
  }
  forget_whole(tp);
  if (!vos::access(host)) {
    if (tp->hdu > 1)
      fail(tbl::kErrGeneral,
           "extension number in new FITS file (" + tp->name + ") can't be greater than one");
    tp->hdu = 1;
    if (tp->fits == nullptr) tp->fits = new tbl::FitsHandle;
    fitsfile* f = open_for_writing(*tp->fits, tp->name, true);
    write_primary(tp, f);
    fscrhd(f, status);
    tbferr(tp, status);
  } else if (tp->overwrite == 1) {
    if (tp->hdu == 0)
      fail(tbl::kErrGeneral,
           "tbfnew:  can't overwrite the primary header of FITS file `" + tp->name + "'");
    if (tp->fits == nullptr) tp->fits = new tbl::FitsHandle;
    fitsfile* f = open_for_writing(*tp->fits, tp->name, false);
    std::string name;
    int ver = -1;
    int found = tbffnd(tp, name, tbl::kSzName, ver, type);
    if (found == -2) fail(tbl::kErrNoExtension, "table not found in FITS file `" + tp->name + "'");
    if (tp->hdu > 0 && tp->hdu != found)
      fail(tbl::kErrNoExtension, "extension " + std::to_string(tp->hdu) + " was specified, but " +
                                     tp->name + " currently has " +
                                     std::to_string(count_hdus(f) - 1) + " extensions");
    tp->hdu = found;
    check_whole_from(tp, found + 1);  // the HDU replaced and those after it move
    fsdhdu(f, type, status);
    fsmahd(f, found, type, status);
    tbferr(tp, status);
    insert = true;
  } else {
    if (tp->fits == nullptr) tp->fits = new tbl::FitsHandle;
    fitsfile* f = open_for_writing(*tp->fits, tp->name, false);
    // The primary header may grow, moving every HDU; the new one goes after
    // the last.  Both checked before anything in the file changes.
    check_whole_from(tp, 1);
    int k = count_hdus(f);
    if (tp->hdu > 0 && tp->hdu != k)
      fail(tbl::kErrNoExtension, "extension " + std::to_string(tp->hdu) + " was specified, but " +
                                     tp->name + " currently has " + std::to_string(k - 1) +
                                     " extensions");
    tp->hdu = k;
    fsmahd(f, 1, type, status);
    fsukyl(f, "EXTEND", true, "There may be standard extensions", status);
    long naxis = 0;
    std::string comment;
    fsgkyj(f, "NAXIS", naxis, comment, status);
    if (status == 0 && naxis == 0) fsukyj(f, "NEXTEND", k, "number of extensions in file", status);
    fsmahd(f, k, type, status);
    fscrhd(f, status);
    tbferr(tp, status);
  }
  tp->subtype = tbl::kFitsBinary;
  write_table_header(tp, fptr(tp), insert);
  count_header(tp);
  mark_whole(tp);
}

// Copies the primary header of the input FITS file into a new output file.
void tbfpri(std::string_view inname, std::string_view outname, int& copied) {
  copied = 0;
  std::string ofile, obr, ifile, ibr;
  int hdu = -1;
  bool exists = false;
  tbl::tbparse(outname, ofile, obr, tbl::kSzPath, hdu);
  if (!tbl::tbftyp(ofile, exists) || exists) return;
  tbl::tbparse(inname, ifile, ibr, tbl::kSzPath, hdu);
  if (!tbl::tbftyp(ifile, exists)) return;
  int status = 0;
  tbl::FitsHandle input;  // closed (discarded) on the way out of a failure
  fitsfile* in = on_file(ifile, [&] { return open_for_reading(input, ifile); });
  long naxis = 0;
  std::string comment;
  fsgkyj(in, "NAXIS", naxis, comment, status);
  if (status == 0 && naxis == 0) {
    tbl::FitsHandle out;
    fitsfile* o = on_file(ofile, [&] { return open_for_writing(out, ofile, true); });
    fscopy(in, o, 0, status);
    fsukys(o, "FILENAME", tbfrot(ofile), "name of file", status);
    on_file(ofile, [&] {
      tbferr(status);
      close_file(out, false);  // after a failure above, `out` is discarded
    });
    copied = 1;
  }
  on_file(ifile, [&] {
    tbferr(status);
    close_file(input, false);
  });
}

}  // namespace tbl
