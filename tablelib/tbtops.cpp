// Whole-table operations: copy, delete, rename and test a table by name.
//
// Nothing here ever leaves a half-done file behind: a new output appears
// only when it is whole, and a change to an existing FITS file (a copy into
// it, a deleted extension) is made in place under the file layer's journal,
// rolled back when anything fails.
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "tbintern.h"
#include "vos/error.h"
#include "vos/files.h"
#include "vos/strings.h"

namespace tbl {

namespace {

constexpr int kSelMax = vos::kMaxLine;

// True when the files of the storage type `type` hold tables as
// extensions (StorageOps::extension_names): a copy into an existing one
// adds an extension, a deletion takes one out.
bool holds_extensions(int type) {
  const StorageOps* o = storage_of(type);
  return o != nullptr && o->extension_names;
}

// Closes a table after a failure; its own errors are dropped (the first
// error is the one reported).
void close_quietly(Table*& tp) {
  try {
    tbtclo(tp);
  } catch (const vos::Error&) {
  }
  tp = nullptr;
}

void delete_quietly(const std::string& path) {
  try {
    if (!path.empty() && vos::access(path)) vos::delete_file(path);
  } catch (const vos::Error&) {
  }
}

// The bytes of an existing file, kept aside (beside it) so that a later
// step that fails can put them back.  They go back in place, so the file
// keeps its inode, links, owner and mode; the copy is deleted either way.
class KeptBytes {
 public:
  explicit KeptBytes(const std::string& fname) : host_(vos::osfn(fname)) {
    temp_ = vos::mktemp(host_.substr(0, vos::fnldir(host_)) + "tbkeep");
    vos::fcopy(host_, temp_);
  }
  ~KeptBytes() { delete_quietly(temp_); }
  KeptBytes(const KeptBytes&) = delete;
  KeptBytes& operator=(const KeptBytes&) = delete;
  // Writes the kept bytes back over the file, as one change.
  void restore() {
    const int in = vos::open(temp_, vos::READ_ONLY, vos::BINARY_FILE);
    int out = 0;
    try {
      out = vos::open_change(host_, vos::BINARY_FILE);
      vos::seek(in, vos::BOF);
      vos::fcopyo(in, out);
      vos::truncate_open(out, static_cast<long long>(vos::fstati(in, vos::F_FILESIZE)) * 2);
      const int o = out;
      out = 0;
      vos::close(o);
    } catch (...) {
      if (out != 0) vos::iferr([&] { vos::abandon(out); });
      vos::iferr([&] { vos::close(in); });
      vos::xerret();
      throw;
    }
    vos::close(in);
  }

 private:
  std::string host_, temp_;
};

// The columns of `in` and those of the new table `out` made from them, in
// pairs.
void paired_columns(Table* in, Table* out, std::vector<Column*>& icols, std::vector<Column*>& ocols) {
  const int ncols = tbpsta(in, kParCols);
  for (int k = 1; k <= ncols; ++k) {
    Column* ci = tbcnum(in, k);
    Column* co = k <= static_cast<int>(out->cols.size()) ? out->cols[k - 1].get() : nullptr;
    if (ci == nullptr || co == nullptr)
      tbterr(out, kErrGeneral, "tbtcpy:  output table does not match the input's columns");
    icols.push_back(ci);
    ocols.push_back(co);
  }
}

// Refuses, before the new table `out` is made, a copy of `in` with a value
// it would not keep: an undefined logical, where `out` is a binary table.
void check_cells_kept(Table* in, Table* out) {
  std::vector<Column*> icols, ocols;
  paired_columns(in, out, icols, ocols);
  check_undefined_logicals("tbtcpy", in, out, icols.data(), ocols.data(),
                           static_cast<int>(icols.size()), 1, tbpsta(in, kParRows));
}

// Copies every row of `in` into the new table `out`, by blocks of rows.
void copy_rows(Table* in, Table* out) {
  const int nrows = tbpsta(in, kParRows);
  std::vector<Column*> icols, ocols;
  paired_columns(in, out, icols, ocols);
  tbhcal(in, out);
  copy_table_rows(in, out, icols.data(), ocols.data(), static_cast<int>(icols.size()), nrows);
}

// The file and bracket part of a table to delete; a blank name is refused.
void parse_for_delete(std::string_view name, std::string& fname, std::string& br) {
  std::string extname, rowsel, colsel;
  int extver = -1, hdu = -1, overwrite = 0;
  if (tbnparse(name, fname, extname, br, kSzPath, extver, hdu, overwrite, rowsel, colsel,
               kSelMax) < 1)
    vos::error(kErrGeneral, "name of table to delete is blank");
}

// True when the table to delete is an extension of a file that holds
// tables as extensions (a FITS file); the whole file (no bracket) is
// refused, since only an extension can go.
bool refuses_whole_fits(std::string_view name, const std::string& fname, const std::string& br) {
  int exists = 0;
  if (!holds_extensions(tbttyp(fname, exists))) return false;
  if (br.empty())
    vos::error(kErrGeneral,
               "can't delete entire FITS file `" + std::string(name) + "'; specify extension");
  return true;
}

// The storage type of a copy of a table of type `intype` into `outfile`,
// whose name alone tells `outtype`: the storage the output's name tells
// chooses it (a copy of a text table is a text table unless its name asks
// another).
int copy_type_of(int intype, int outtype, std::string_view outfile) {
  const StorageOps* is = storage_of(intype);
  const StorageOps* os = storage_of(outtype);
  if (is != nullptr && os != nullptr && os->copy_type != nullptr)
    return os->copy_type(outfile, *is);
  return outtype;
}

// The name a FITS output named without brackets takes from the input: its
// EXTNAME, or else the input's file name ("" for an output of another
// storage, or named with brackets).  The file name goes to the new table
// as it is, never through the name grammar, which would read its "-",
// "+", brackets, quotes or a leading number as syntax.
std::string copy_named_after(Table* in, int intype, int outtype, const std::string& infile,
                             const std::string& outbr) {
  if (!holds_extensions(outtype) || !outbr.empty()) return "";
  std::string extname;
  if (holds_extensions(intype)) {
    if (!vos::iferr([&] { tbhgtt(in, "EXTNAME", extname, kSzName); })) return "";
    vos::xerret();
  }
  return infile.substr(vos::fnldir(infile));
}

// Makes the output `out` of a copy of `in`, of storage `outtype`: a new
// copy of the input, named after it where `named_after` says, created.  An
// existing FITS file receives the new extension in place; any other output
// must be a new file (its creation refuses an existing one), which appears
// only when the copy is whole.  Returns the host name of the file the copy
// created ("" for an extension added to a file, or a stream).
std::string make_copy(Table* in, Table*& out, std::string_view outname, int outtype,
                      const std::string& outfile, const std::string& named_after) {
  const bool existed = holds_extensions(outtype) && vos::access(vos::osfn(outfile));
  out = tbtopn(outname, kNewCopy, in);
  if (!named_after.empty()) out->extname = named_after.substr(0, kSzName);
  // The copy takes the storage its name gives a new table, where that is
  // not the input's (a storage that follows the name only is the copy's
  // already).
  const StorageOps* named = storage_of(outtype);
  if (in->type != outtype && named != nullptr &&
      claims_new_names(*named) && !named->named_only)
    tbpset(out, kParType, outtype);
  const StorageOps& oo = storage(out, "tbtcpy");
  if (&storage(in, "tbtcpy") != &oo) check_cells_kept(in, out);
  tbtcre(out);
  if (out->name == "STDOUT" || out->name == "STDERR" || existed) return "";
  return oo.extension_names && !out->hostname.empty() ? out->hostname : out->name;
}

// Fills a made copy: the file's bytes where both tables are of one storage
// that copies them and the whole input is copied, else row by row.
void fill_copy(Table* in, Table* out, bool whole_input) {
  const StorageOps& io = storage(in, "tbtcpy");
  if (&io == &storage(out, "tbtcpy") && io.copy_bytes && whole_input) {
    vos::seek(in->fd, vos::BOF);
    vos::seek(out->fd, vos::BOF);
    vos::fcopyo(in->fd, out->fd);
    vos::flush(out->fd);
    tbtrsi(out);
  } else {
    copy_rows(in, out);
  }
}

// A FITS file copied into itself: the table is read from a copy of the
// file made first, since the file's writer never waits for a reader of its
// own program (the file layer refuses that at once).  The copy goes with
// the object.
struct Snapshot {
  std::string path;
  ~Snapshot() { delete_quietly(path); }
};

// Copies a table to a new name, converting between storage types as the
// output name asks.  Returns the host name of the file the copy created, or
// "" when it added an extension to an existing FITS file or wrote a stream.
std::string copy_table(std::string_view inname, std::string_view outname) {
  std::string infile, inbr, outfile, outbr;
  int hdu = -1;
  tbparse(inname, infile, inbr, kSzPath, hdu);
  if (tbparse(outname, outfile, outbr, kSzPath, hdu) < 1)
    vos::error(kErrGeneral, tbnmsg(inname, "no output name specified"));
  int exists = 0;
  int intype = tbttyp(infile, exists);
  int outtype = tbttyp(outfile, exists);

  Table* in = nullptr;
  Table* out = nullptr;
  Snapshot snapshot;
  std::string source(inname);
  if (intype == outtype && holds_extensions(intype) && vos::same_file(infile, outfile)) {
    snapshot.path = vos::mktemp("tmp$tbcopy") + ".fits";
    vos::fcopy(infile, snapshot.path);
    source = snapshot.path + inbr;
  }
  try {
    const bool from_stdin = infile == "STDIN";
    if (!from_stdin) {
      in = tbtopn(source, kReadOnly, nullptr);
      intype = in->type;
    }
    outtype = copy_type_of(intype, outtype, outfile);
    // The input's storage may copy the file as it is.
    const StorageOps* is = storage_of(intype);
    if (is != nullptr && outtype == intype && is->copy_file && outbr.empty() && !from_stdin) {
      tbtclo(in);
      vos::fcopy(infile, outfile);
      return outfile;
    }
    if (from_stdin) {
      in = tbtopn(inname, kReadOnly, nullptr);
      intype = in->type;
    }
    const std::string named_after = copy_named_after(in, intype, outtype, infile, outbr);
    const std::string created = make_copy(in, out, outname, outtype, outfile, named_after);
    fill_copy(in, out, inbr.empty());
    tbtclo(out);
    tbtclo(in);
    return created;
  } catch (...) {
    if (out != nullptr) out->discard = true;  // a part-made output never appears
    close_quietly(out);
    close_quietly(in);
    throw;
  }
}

}  // namespace

// Copies a table to a new name, converting between storage types as the
// output name asks.  A copy that fails leaves no output behind.
void tbtcpy(std::string_view inname, std::string_view outname) { copy_table(inname, outname); }

// Deletes a table: its file, or for a FITS table its extension.
void tbtdel(std::string_view name) {
  std::string fname, br;
  parse_for_delete(name, fname, br);
  if (refuses_whole_fits(name, fname, br)) {
    // The extension goes in place; a failure rolls the file back.
    if (!vos::access(vos::osfn(fname)))
      vos::error(kErrGeneral, tbnmsg(name, "tbtopn:  Table file does not exist or cannot be opened."));
    Table* tp = tbtopn(name, kReadWrite, nullptr);
    const StorageOps* o = ops_of(tp);
    if (o == nullptr || o->delete_extension == nullptr) {
      const std::string message = tbtmsg(tp, "tbtdel:  table is not a FITS table");
      tp->discard = true;
      close_quietly(tp);
      vos::error(kErrGeneral, message);
    }
    o->delete_extension(tp);  // deletes the extension and closes the table
    return;
  }
  Table* tp = tbtopn(name, kReadWrite, nullptr);
  const std::string file = tp->name;
  tbtclo(tp);
  vos::delete_file(file);
}

// Renames a table: a copy under the new name, then the old one deleted.
// What the delete would refuse is refused before anything is copied; when
// the copy or the delete fails, both names are left as they were (a new
// file is removed, an existing FITS file gets its original bytes back).
void tbtren(std::string_view oldname, std::string_view newname) {
  std::string oldfile, oldbr;
  parse_for_delete(oldname, oldfile, oldbr);
  refuses_whole_fits(oldname, oldfile, oldbr);

  std::string outfile, outbr;
  int hdu = -1, exists = 0;
  tbparse(newname, outfile, outbr, kSzPath, hdu);
  // Only an existing FITS file is changed by the copy (it receives an
  // extension); its bytes are kept aside so that a failed delete can put
  // them back.  Any other existing output makes the copy fail before it
  // writes.
  std::unique_ptr<KeptBytes> keep;
  if (!outfile.empty() && outfile != "STDOUT" && outfile != "STDERR" &&
      vos::access(vos::osfn(outfile)) && holds_extensions(tbttyp(outfile, exists)))
    keep = std::make_unique<KeptBytes>(outfile);
  const std::string created = copy_table(oldname, newname);
  try {
    tbtdel(oldname);
  } catch (...) {
    if (keep) {
      try {
        keep->restore();
      } catch (const vos::Error&) {
      }
    }
    delete_quietly(created);
    throw;
  }
}

// 1 when the table can be opened read-only, else 0; never raises.
int tbtacc(std::string_view name) {
  Table* tp = nullptr;
  try {
    tp = tbtopn(name, kReadOnly, nullptr);
  } catch (const vos::Error&) {
    return 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
  close_quietly(tp);
  return 1;
}

}  // namespace tbl
