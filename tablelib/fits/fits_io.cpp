// CFITSIO interface layer (see fits_io.h).
#include "fits_io.h"

#include "fits_io_hdus.h"
#include "fits_io_sizes.h"

extern "C" {
#include <fitsio2.h>  // the driver table
}

#include <strings.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vos/error.h"
#include "vos/strings.h"

namespace tbfio {
namespace {

// CFITSIO's mark of a data unit whose start is not known yet.
constexpr long long kDataUndefined = -1;

// The length of `s` as a packed string of at most `max` characters: cut
// there and at an embedded NUL.
std::size_t packed_length(std::string_view s, std::size_t max) {
  std::size_t n = std::min(s.size(), max);
  const void* z = n > 0 ? std::memchr(s.data(), '\0', n) : nullptr;
  return z != nullptr ? static_cast<std::size_t>(static_cast<const char*>(z) - s.data()) : n;
}


// Column text arrays as CFITSIO wants them: char** of packed entries.
struct CArray {
  std::vector<std::string> store;
  std::vector<char*> ptrs;
  CArray(const std::vector<std::string>& v, std::size_t max) {
    store.reserve(v.size());
    for (const auto& s : v) store.push_back(strpak(s, max));
    for (auto& s : store) ptrs.push_back(s.data());
  }
  char** data() { return ptrs.empty() ? nullptr : ptrs.data(); }
};

}  // namespace

std::string strpak(std::string_view s, std::size_t max) {
  return std::string(s.substr(0, packed_length(s, max)));
}

std::string strupk(const char* s, std::size_t max) {
  if (s == nullptr) return {};
  return std::string(s, strnlen(s, max));
}

namespace {

// The failure a Backing handed over, for the next tbferr.
int g_backing_code = 0;
std::string g_backing_failure;

// `text` with each driver's name of a file on a Backing replaced by the
// file's name.
std::string with_file_names(std::string text);

}  // namespace

void backing_failed(int code, const std::string& message) {
  g_backing_code = code;
  g_backing_failure = message;
}

void tbferr(int status) {
  if (status == 0) return;
  if (!g_backing_failure.empty()) {
    const int code = g_backing_code;
    const std::string message = std::move(g_backing_failure);
    ftcmsg();
    vos::error(code, message);
  }
  std::string text = fsgmsg();
  if (text.empty()) {
    // CFITSIO left no message: its text for the status (it has one for
    // every status, "unknown error status" at least).
    char buf[FLEN_STATUS + 1] = {0};
    ffgerr(status, buf);
    text = strupk(buf, kMaxMessage);
  }
  for (std::string m = fsgmsg(); !m.empty(); m = fsgmsg()) {
    std::string add = " " + m;
    const std::size_t most = vos::kMaxLine;
    std::size_t room = text.size() < most ? most - text.size() : 0;
    text += add.substr(0, room);
  }
  vos::error(status, with_file_names(std::move(text)));
}

void ftcmsg() {
  ffcmsg();
  g_backing_code = 0;
  g_backing_failure.clear();
}

int ftdrec(Handle f, int n, int& status) {
  touch(f);
  return ffdrec(f, n, &status);
}

std::string fsgmsg() {
  char buf[FLEN_ERRMSG + 1] = {0};
  if (ffgmsg(buf) == 0) return {};
  return strupk(buf, kMaxMessage);
}

int fsinit(Handle& f, std::string_view name, int& status) {
  std::string n = strpak(name, kMaxFileName);
  return ffinit(&f, n.c_str(), &status);
}

namespace {

// CFITSIO's driver for files on a Backing.  A file is named
// "tbbacking://N", N the slot of its Backing; the driver keeps each open
// file's position.
constexpr char kBackingPrefix[] = "tbbacking://";

struct BackingSlot {
  Backing* b = nullptr;
  long long pos = 0;
  int opens = 0;     // CFITSIO's open handles on it
  std::string name;  // the file's name; kept after the close, for messages
  // Bytes of the file from byte `held_at` on that the size check read
  // straight from the Backing (hold_past_buffers): CFITSIO's reads within
  // them are answered from them.
  const char* held = nullptr;
  long long held_at = 0, held_size = 0;
};

// Never destroyed, as the scratch of the calls below: a FITS table may be
// closed in an atexit() handler, after the static objects made since the
// program started are gone.
std::vector<BackingSlot>& backing_slots() {
  static auto* slots = new std::vector<BackingSlot>;
  return *slots;
}

BackingSlot* backing_slot(int handle) {
  auto& v = backing_slots();
  if (handle < 0 || static_cast<std::size_t>(handle) >= v.size() || v[handle].b == nullptr) return nullptr;
  return &v[static_cast<std::size_t>(handle)];
}

int backing_find(char* name, int* handle) {
  char* end = nullptr;
  long n = std::strtol(name, &end, 10);
  if (end == name || *end != '\0' || n < 0 || n > 1000000 || backing_slot(static_cast<int>(n)) == nullptr)
    return FILE_NOT_OPENED;
  backing_slot(static_cast<int>(n))->opens++;
  *handle = static_cast<int>(n);
  return 0;
}

int backing_none() { return 0; }
int backing_option(int) { return 0; }
int backing_options(int* options) {
  *options = 0;
  return 0;
}
int backing_version(int* version) {
  *version = 1;
  return 0;
}
int backing_check(char*, char*, char*) { return 0; }
int backing_open(char* name, int, int* handle) { return backing_find(name, handle); }
int backing_create(char* name, int* handle) { return backing_find(name, handle); }
int backing_remove(char*) { return FILE_NOT_OPENED; }
// The slot whose `held` bytes are the size check's (-1: none).
int g_held_slot = -1;

// Empties a slot; the file's name stays, for messages.
void clear_slot(BackingSlot& s) {
  s.b = nullptr;
  s.pos = 0;
  s.opens = 0;
  s.held = nullptr;
}

int backing_close(int handle) {
  BackingSlot* s = backing_slot(handle);
  if (s != nullptr && --s->opens <= 0) clear_slot(*s);
  return 0;
}
// After a cut the file's position is its new end: CFITSIO takes it to be
// there and writes the next record without seeking first.
int backing_truncate(int handle, LONGLONG size) {
  BackingSlot* s = backing_slot(handle);
  if (s == nullptr || size < 0) return WRITE_ERROR;
  int status = s->b->truncate(size);
  if (status == 0) s->pos = size;
  return status;
}
int backing_size(int handle, LONGLONG* size) {
  BackingSlot* s = backing_slot(handle);
  if (s == nullptr) return READ_ERROR;
  long long n = 0;
  int status = s->b->size(n);
  *size = n;
  return status;
}
int backing_flush(int handle) {
  BackingSlot* s = backing_slot(handle);
  return s == nullptr ? WRITE_ERROR : s->b->flush();
}
int backing_seek(int handle, LONGLONG offset) {
  BackingSlot* s = backing_slot(handle);
  if (s == nullptr || offset < 0) return SEEK_ERROR;
  s->pos = offset;
  return 0;
}
int backing_read(int handle, void* buf, long n) {
  BackingSlot* s = backing_slot(handle);
  if (s == nullptr) return READ_ERROR;
  if (s->held != nullptr && s->pos >= s->held_at && n >= 0 && s->pos + n <= s->held_at + s->held_size) {
    std::memcpy(buf, s->held + (s->pos - s->held_at), static_cast<std::size_t>(n));
    s->pos += n;
    return 0;
  }
  int status = s->b->read(s->pos, buf, n);
  if (status == 0) s->pos += n;
  else s->held = nullptr;  // every read after a failure meets it, as it would
  return status;
}
int backing_write(int handle, void* buf, long n) {
  BackingSlot* s = backing_slot(handle);
  if (s == nullptr) return WRITE_ERROR;
  s->held = nullptr;
  int status = s->b->write(s->pos, buf, n);
  if (status == 0) s->pos += n;
  return status;
}

// Registers the driver once; its status.
int backing_driver() {
  static const int status = [] {
    int st = fits_init_cfitsio();
    if (st != 0) return st;
    return fits_register_driver(const_cast<char*>(kBackingPrefix), backing_none, backing_none,
                                backing_option, backing_options, backing_version, backing_check,
                                backing_open, backing_create, backing_truncate, backing_close,
                                backing_remove, backing_size, backing_flush, backing_seek,
                                backing_read, backing_write);
  }();
  return status;
}

// The driver's number among CFITSIO's drivers (-1 before it is
// registered).
int backing_driver_number() {
  static int number = -1;
  if (number < 0 && backing_driver() == 0 && urltype2driver(const_cast<char*>(kBackingPrefix), &number) != 0)
    number = -1;
  return number;
}

// A new slot for `b`.
int backing_new_slot(Backing* b) {
  auto& v = backing_slots();
  std::size_t i = 0;
  while (i < v.size() && v[i].b != nullptr) ++i;
  if (i == v.size()) v.emplace_back();
  clear_slot(v[i]);
  v[i].b = b;
  v[i].name = b->name();  // into the room of the name it held
  return static_cast<int>(i);
}

// Frees `slot` when the open of its file failed before CFITSIO held it.
void backing_unused(int slot) {
  BackingSlot* s = backing_slot(slot);
  if (s != nullptr && s->opens == 0) clear_slot(*s);
}

std::string with_file_names(std::string text) {
  const std::size_t plen = sizeof kBackingPrefix - 1;
  auto& slots = backing_slots();
  for (std::size_t at = text.find(kBackingPrefix); at != std::string::npos;
       at = text.find(kBackingPrefix, at)) {
    std::size_t end = at + plen;
    while (end < text.size() && end - at - plen < 7 && text[end] >= '0' && text[end] <= '9') ++end;
    const std::size_t n = end > at + plen ? std::stoul(text.substr(at + plen, end - at - plen)) : slots.size();
    const std::string name = n < slots.size() && !slots[n].name.empty() ? slots[n].name : "the FITS file";
    text.replace(at, end - at, name);
    at += name.size();
  }
  return text;
}

// Opens a CFITSIO file on `b`: `open(name)` opens or creates the file of that
// name, setting `status`.
template <class Open>
int open_backing(Backing* b, int& status, Open open) {
  if (status != 0) return status;
  if ((status = backing_driver()) != 0) return status;
  const int slot = backing_new_slot(b);
  open((kBackingPrefix + std::to_string(slot)).c_str());
  backing_unused(slot);
  return status;
}

}  // namespace

int read_past_buffers(Handle f, long long at, void* buf, long n) {
  if (f == nullptr || f->Fptr == nullptr || writable(f) || f->Fptr->driver != backing_driver_number())
    return -1;
  BackingSlot* s = backing_slot(f->Fptr->filehandle);
  return s == nullptr ? -1 : s->b->read(at, buf, n);
}

void hold_past_buffers(Handle f, long long at, const char* bytes, long long n) {
  release_held();
  if (f == nullptr || f->Fptr == nullptr || writable(f) || f->Fptr->driver != backing_driver_number())
    return;
  BackingSlot* s = backing_slot(f->Fptr->filehandle);
  if (s == nullptr || n <= 0) return;
  s->held = bytes;
  s->held_at = at;
  s->held_size = n;
  g_held_slot = f->Fptr->filehandle;
}

void release_held() {
  if (g_held_slot < 0) return;
  auto& v = backing_slots();
  if (static_cast<std::size_t>(g_held_slot) < v.size()) v[static_cast<std::size_t>(g_held_slot)].held = nullptr;
  g_held_slot = -1;
}

int fsobck(Handle& f, Backing* b, int iomode, int& status) {
  return open_backing(b, status, [&](const char* name) { ffopen(&f, name, iomode, &status); });
}

int fsibck(Handle& f, Backing* b, int& status) {
  return open_backing(b, status, [&](const char* name) { ffinit(&f, name, &status); });
}

int fsflus(Handle f, int& status) {
  if (status == 0 && writable(f) && !changed_here(f)) return ffflsh(f, FALSE, &status);
  return ffflus(f, &status);
}
int fsdone(Handle f, int& status) {
  if (status != 0 || !writable(f)) return status;
  if (changed_here(f)) ffchdu(f, &status);
  ffflsh(f, FALSE, &status);
  if (status == 0) take_as_reader(f, true);
  return status;
}
int fsflsh(Handle f, int& status) {
  if (status != 0 || f == nullptr || f->Fptr == nullptr) return status;
  // As ffflsh does, but without asking the driver to flush the file: the
  // buffers go to the file layer, which keeps its own.
  FITSfile* F = f->Fptr;
  if (f->HDUposition != F->curhdu) ffmahd(f, f->HDUposition + 1, nullptr, &status);
  for (int i = 0; i < NIOBUF && status == 0; ++i)
    if (F->bufrecnum[i] >= 0 && F->dirty[i]) ffbfwt(F, i, &status);
  return status;
}

long long fssize(Handle f) { return f != nullptr && f->Fptr != nullptr ? f->Fptr->filesize : 0; }
int fscopy(Handle in, Handle out, int morekeys, int& status) {
  ffcopy(in, out, morekeys, &status);
  touch(out);
  return status;
}
int fsmahd(Handle f, int hdunum, int& hdutype, int& status) {
  // Every HDU starts with a header of at least one block, so a file holds no
  // more HDUs than blocks (besides those already known, which may not be
  // written yet).  A number beyond that is beyond the end of the file; the
  // library is not asked for it, since it makes room for the places of all
  // the HDUs up to the one asked for (gigabytes for a number in the
  // hundreds of millions).
  if (status == 0 && f != nullptr && f->Fptr != nullptr) {
    const FITSfile* F = f->Fptr;
    long long blocks = std::max(F->filesize, F->logfilesize) / 2880;
    if (hdunum > std::max<long long>(F->maxhdu + 1, blocks) + 1) {
      std::string m = "HDU number " + std::to_string(hdunum) + " is beyond the end of the file";
      ffpmsg(m.c_str());
      return status = END_OF_FILE;
    }
  }
  if (check_sizes_up_to(f, hdunum, status) != 0) return status;
  return leave(f, status, false, [&] { ffmahd(f, hdunum, &hdutype, &status); });
}
int fsmahr(Handle f, int hdunum, int& hdutype, int& status) {
  if (status != 0 || f == nullptr || f->Fptr == nullptr) return fsmahd(f, hdunum, hdutype, status);
  return leave(f, status, true, [&] { fsmahd(f, hdunum, hdutype, status); });
}
int fsrdef(Handle f, int& status) {
  return leave(f, status, false, [&] { ffrdef(f, &status); });
}
int fspcks(Handle f, int& status) {
  touch(f);
  return ffpcks(f, &status);
}
int fsghsp(Handle f, int& nexist, int& nmore, int& status) {
  return ffghsp(f, &nexist, &nmore, &status);
}
int fsgrsz(Handle f, long& nrows, int& status) { return ffgrsz(f, &nrows, &status); }
int fsghad(Handle f, long long& headstart, long long& datastart, long long& dataend, int& status) {
  LONGLONG h = 0, d = 0, e = 0;
  ffghadll(f, &h, &d, &e, &status);
  if (status == 0) {
    headstart = h;
    datastart = d;
    dataend = e;
  }
  return status;
}
long long fsleng(Handle f) {
  if (f == nullptr || f->Fptr == nullptr) return 0;
  return std::max(f->Fptr->filesize, f->Fptr->logfilesize);
}

int fsphpr(Handle f, bool simple, int bitpix, int naxis, const std::vector<long>& naxes,
           long pcount, long gcount, bool extend, int& status) {
  touch(f);
  std::vector<long> ax(naxes);
  ax.resize(std::max<std::size_t>(ax.size(), 1), 0);
  return ffphpr(f, simple ? 1 : 0, bitpix, naxis, ax.data(), pcount, gcount, extend ? 1 : 0,
                &status);
}

int fsphbn(Handle f, long long naxis2, const std::vector<std::string>& ttype,
           const std::vector<std::string>& tform, const std::vector<std::string>& tunit,
           std::string_view extname, int& status) {
  touch(f);
  CArray t(ttype, kMaxColumnText), fm(tform, kMaxColumnText), u(tunit, kMaxColumnText);
  std::string e = strpak(extname, kMaxExtname);
  return ffphbn(f, naxis2, static_cast<int>(tform.size()), t.data(), fm.data(), u.data(),
                e.c_str(), 0, &status);
}

int fsibin(Handle f, long long naxis2, const std::vector<std::string>& ttype,
           const std::vector<std::string>& tform, const std::vector<std::string>& tunit,
           std::string_view extname, int& status) {
  CArray t(ttype, kMaxColumnText), fm(tform, kMaxColumnText), u(tunit, kMaxColumnText);
  std::string e = strpak(extname, kMaxExtname);
  if (status != 0) return status;
  // The insertion closes the HDU the new one follows as a writer does.
  const int at = writable(f) ? f->HDUposition : 0;
  const HduTail tail = keep_tail(f);
  ffibin(f, naxis2, static_cast<int>(tform.size()), t.data(), fm.data(), u.data(), e.c_str(), 0,
         &status);
  put_back(f, tail, status);
  inserted_after(f, at);
  return status;
}

int fsicol(Handle f, int colnum, std::string_view ttype, std::string_view tform, int& status) {
  touch(f);
  std::string t = strpak(ttype, kMaxColumnText), fm = strpak(tform, kMaxColumnText);
  return fficol(f, colnum, t.data(), fm.data(), &status);
}

int fsdrow(Handle f, long long first, long long nrows, int& status) {
  touch(f);
  return ffdrow(f, first, nrows, &status);
}

int fsgtcl(Handle f, int colnum, int& typecode, long& repeat, long& width, int& status) {
  return ffgtcl(f, colnum, &typecode, &repeat, &width, &status);
}

int fsgtdm(Handle f, int colnum, int maxdim, int& naxis, std::vector<long>& naxes, int& status) {
  std::vector<long> ax(std::max(maxdim, 1), 0);
  ffgtdm(f, colnum, maxdim, &naxis, ax.data(), &status);
  if (status == 0) naxes.assign(ax.begin(), ax.begin() + std::min(std::max(naxis, 0), maxdim));
  return status;
}

int fsptdm(Handle f, int colnum, const std::vector<long>& naxes, int& status) {
  touch(f);
  std::vector<long> ax(naxes);
  return ffptdm(f, colnum, static_cast<int>(ax.size()), ax.data(), &status);
}

int fsgtbb(Handle f, long long row, long long firstchar, long long nchars, unsigned char* bytes,
           int& status) {
  return ffgtbb(f, row, firstchar, nchars, bytes, &status);
}
int fsptbb(Handle f, long long row, long long firstchar, long long nchars,
           const unsigned char* bytes, int& status) {
  touch(f);
  return ffptbb(f, row, firstchar, nchars, const_cast<unsigned char*>(bytes), &status);
}

int fsgcfl(Handle f, int col, long long row, long long first, long long n, int* values,
           int* nulls, int& status) {
  std::size_t sz = static_cast<std::size_t>(std::max(n, 1LL));
  std::vector<char> b(sz, 0), nl(sz, 0);
  int anynul = 0;
  ffgcfl(f, col, row, first, n, b.data(), nl.data(), &anynul, &status);
  for (long long i = 0; i < n; ++i) {
    values[i] = static_cast<signed char>(b[i]);
    nulls[i] = nl[i];
  }
  return status;
}

int fsgcvd(Handle f, int col, long long row, long long first, long long n, double nulval,
           double* values, int& status, bool* any) {
  int anynul = 0;
  ffgcvd(f, col, row, first, n, nulval, values, &anynul, &status);
  if (any != nullptr) *any = anynul != 0;
  return status;
}
int fsgcve(Handle f, int col, long long row, long long first, long long n, float nulval,
           float* values, int& status, bool* any) {
  int anynul = 0;
  ffgcve(f, col, row, first, n, nulval, values, &anynul, &status);
  if (any != nullptr) *any = anynul != 0;
  return status;
}
int fsgcvi(Handle f, int col, long long row, long long first, long long n, short nulval,
           short* values, int& status, bool* any) {
  int anynul = 0;
  ffgcvi(f, col, row, first, n, nulval, values, &anynul, &status);
  if (any != nullptr) *any = anynul != 0;
  return status;
}
int fsgcvj(Handle f, int col, long long row, long long first, long long n, int nulval,
           int* values, int& status) {
  std::vector<long> t(static_cast<std::size_t>(std::max(n, 1LL)), 0);
  int anynul = 0;
  ffgcvj(f, col, row, first, n, nulval, t.data(), &anynul, &status);
  for (long long i = 0; i < n; ++i) values[i] = static_cast<int>(t[i]);
  return status;
}

int fsgcvs(Handle f, int col, long long row, long long first, long long n, int width,
           std::string_view nulval, std::vector<std::string>& out, int& status) {
  if (status != 0) return status;
  // CFITSIO writes a whole element whatever the caller's width: size each
  // buffer for the column's display width too, then cut to the width.  The
  // buffers are reused between calls (one call at a time), and `out` keeps
  // the strings it held, so that reading cell after cell allocates nothing.
  static std::vector<char>& store = *new std::vector<char>;
  static std::vector<char*>& ptrs = *new std::vector<char*>;
  // A string column's elements are as wide as the column says (its
  // display width is asked only of another column, whose numbers CFITSIO
  // writes by its display format: a keyword search).
  int disp = 0, st = 0, type = 0;
  long repeat = 0, element = 0;
  ffgtcl(f, col, &type, &repeat, &element, &st);
  if (st == 0 && std::abs(type) == TSTRING) disp = static_cast<int>(std::min<long>(element, INT_MAX));
  else ffgcdw(f, col, &disp, &(st = 0));
  std::size_t w = static_cast<std::size_t>(std::max(width, 0));
  std::size_t room = std::max<std::size_t>({w, static_cast<std::size_t>(std::max(disp, 0)), 80}) + 1;
  std::size_t cnt = static_cast<std::size_t>(std::max(n, 0LL));
  if (store.size() < cnt * room) store.resize(cnt * room);
  ptrs.resize(cnt);
  for (std::size_t i = 0; i < cnt; ++i) {
    ptrs[i] = store.data() + i * room;
    ptrs[i][0] = '\0';  // an element CFITSIO leaves alone reads empty
  }
  std::string nv = strpak(nulval, w);
  int anynul = 0;
  if (cnt > 0) ffgcvs(f, col, row, first, n, nv.data(), ptrs.data(), &anynul, &status);
  out.resize(cnt);
  for (std::size_t i = 0; i < cnt; ++i) out[i].assign(ptrs[i], strnlen(ptrs[i], w));
  return status;
}

int fspcld(Handle f, int col, long long row, long long first, long long n, const double* v,
           int& status) {
  touch(f);
  return ffpcld(f, col, row, first, n, const_cast<double*>(v), &status);
}
int fspcle(Handle f, int col, long long row, long long first, long long n, const float* v,
           int& status) {
  touch(f);
  return ffpcle(f, col, row, first, n, const_cast<float*>(v), &status);
}
int fspcli(Handle f, int col, long long row, long long first, long long n, const short* v,
           int& status) {
  touch(f);
  return ffpcli(f, col, row, first, n, const_cast<short*>(v), &status);
}
int fspclj(Handle f, int col, long long row, long long first, long long n, const int* v,
           int& status) {
  touch(f);
  std::vector<long> t(v, v + std::max(n, 0LL));
  if (t.empty()) t.push_back(0);
  return ffpclj(f, col, row, first, n, t.data(), &status);
}
int fspcll(Handle f, int col, long long row, long long first, long long n, const int* v,
           int& status) {
  touch(f);
  std::vector<char> b(static_cast<std::size_t>(std::max(n, 1LL)), 0);
  for (long long i = 0; i < n; ++i) b[i] = static_cast<char>(v[i] != 0 ? 1 : 0);
  return ffpcll(f, col, row, first, n, b.data(), &status);
}
int fspcls(Handle f, int col, long long row, long long first, long long n, int width,
           const std::string* v, int& status) {
  touch(f);
  // Reused between calls (one call at a time), so that writing one cell
  // after another allocates nothing.
  static std::vector<char>& store = *new std::vector<char>;
  static std::vector<char*>& ptrs = *new std::vector<char*>;
  std::size_t w = static_cast<std::size_t>(std::max(width, 0));
  std::size_t cnt = static_cast<std::size_t>(std::max(n, 0LL));
  store.assign(cnt * (w + 1), '\0');
  ptrs.resize(cnt);
  for (std::size_t i = 0; i < cnt; ++i) {
    char* dst = store.data() + i * (w + 1);
    std::memcpy(dst, v[i].data(), packed_length(v[i], w));
    ptrs[i] = dst;
  }
  if (cnt == 0) return ffpcls(f, col, row, first, 0, nullptr, &status);
  return ffpcls(f, col, row, first, n, ptrs.data(), &status);
}

bool fspcl1(Handle f, int col, long long row, int width, std::string_view v, int& status) {
  if (status != 0 || f == nullptr || f->Fptr == nullptr) return false;
  const FITSfile& file = *f->Fptr;
  // Only where ffpcls would do nothing but store the cell's bytes: the
  // current HDU of a binary table already read, a row that exists, a
  // column of one fixed-length string.
  if (f->HDUposition != file.curhdu || file.hdutype != BINARY_TBL ||
      file.writemode != READWRITE || file.datastart == kDataUndefined ||
      file.tableptr == nullptr || col < 1 || col > file.tfield || row < 1 ||
      row > file.numrows)
    return false;
  const tcolumn& c = file.tableptr[col - 1];
  if (c.tdatatype != TSTRING || c.twidth < 1 || c.trepeat != c.twidth) return false;
  // As ffpcls stores a string: cut to the column's width, blanks after it.
  static std::vector<unsigned char>& cell = *new std::vector<unsigned char>;
  const std::size_t cw = static_cast<std::size_t>(c.twidth);
  cell.resize(cw);
  const std::size_t len = std::min(packed_length(v, static_cast<std::size_t>(std::max(width, 0))), cw);
  std::memcpy(cell.data(), v.data(), len);
  std::memset(cell.data() + len, ' ', cw - len);
  touch(f);
  ffptbb(f, row, c.tbcol + 1, static_cast<long long>(cw), cell.data(), &status);
  return true;
}

int fspclu(Handle f, int col, long long row, long long first, long long n, int& status) {
  touch(f);
  return ffpclu(f, col, row, first, n, &status);
}

int fsgrec(Handle f, int n, std::string& card, int& status) {
  char buf[FLEN_CARD + 1] = {0};
  ffgrec(f, n, buf, &status);
  if (status == 0) card = strupk(buf, kMaxCard);
  return status;
}
int fsmaky(Handle f, int n, int& status) { return ffmaky(f, n, &status); }

int fsnrec(Handle f, int& status) {
  int nexist = 0, nmore = 0;
  ffghsp(f, &nexist, &nmore, &status);
  return status == 0 ? nexist : 0;
}

namespace {

constexpr int kBlockCards = 36;
constexpr std::uint64_t kSmallBits = 0x2020202020202020ULL;

// Eight bytes with bit 0x20 of each set: letters in either case read the
// same (as do a few other pairs of bytes, which matters nowhere below but
// in names looked at again).
std::uint64_t folded(const char* eight) {
  std::uint64_t v;
  std::memcpy(&v, eight, 8);
  return v | kSmallBits;
}

}  // namespace

void Records::room(int n) {
  if (n <= room_) return;
  const int more = std::max(n, 2 * room_);
  auto bytes = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(more) * kCard);
  if (room_ > 0) std::memcpy(bytes.get(), bytes_.get(), static_cast<std::size_t>(room_) * kCard);
  bytes_ = std::move(bytes);
  room_ = more;
}

namespace {

// The first eight bytes of `key` (a name of at most 8 characters) folded,
// in `name`, and a mask of the bytes it has, in `mask`.
void sought_name(std::string_view key, std::uint64_t& name, std::uint64_t& mask) {
  char padded[8] = {0}, bytes[8] = {0};
  std::memcpy(padded, key.data(), key.size());
  std::memset(bytes, 0xff, key.size());
  std::memcpy(&mask, bytes, 8);
  name = folded(padded) & mask;
}

}  // namespace

char* Records::block(int b) {
  n_ = 0;
  if (b == 0) {
    std::fill(std::begin(sought_), std::end(sought_), Sought{});
    hierarch_ = false;
    told_ = 0;
  }
  room((b + 1) * kBlockCards);
  return bytes_.get() + static_cast<std::size_t>(b) * kBlockCards * kCard;
}

void Records::may_find(const char* card, int r) {
  static const auto sought = [] {
    std::array<std::pair<std::uint64_t, std::uint64_t>, std::size(kSought)> s{};
    for (std::size_t i = 0; i < s.size(); ++i) sought_name(kSought[i], s[i].first, s[i].second);
    return s;
  }();
  static const std::uint64_t hierarch = folded("HIERARCH");
  told_ = r;
  // A record may be found by a name it starts with in any case: a record
  // is looked at for the names of its first letter.
  auto count = [&](std::size_t from, std::size_t to) {
    const std::uint64_t name = folded(card);
    for (std::size_t i = from; i < to; ++i) {
      if ((name & sought[i].second) != sought[i].first) continue;
      if (sought_[i].count++ == 0) sought_[i].first = r;
    }
  };
  switch (card[0] | 0x20) {
    case 'e': count(0, 2); break;  // EXTNAME, EXTVER
    case 'n': count(2, 4); break;  // NAXIS1, NAXIS2
    case 't': count(4, 5); break;  // TFIELDS
    case 'h': hierarch_ = hierarch_ || folded(card) == hierarch; break;
    default: break;
  }
}

void Records::hold(int n, bool told) {
  assert(n >= 0 && n <= room_);
  if (!told || told_ > n) {
    std::fill(std::begin(sought_), std::end(sought_), Sought{});
    hierarch_ = false;
    for (int r = 1; r <= n; ++r) may_find(bytes_.get() + static_cast<std::size_t>(r - 1) * kCard, r);
  }
  nul_ = n > 0 && std::memchr(bytes_.get(), '\0', static_cast<std::size_t>(n) * kCard) != nullptr;
  n_ = n;
  counted_ = true;
}

int Records::read_uncounted(Handle f, int n, int& status) {
  // As read() reads them, the counts left behind: hold() of a told object
  // with none told runs no may_find(), and find() looks at every record.
  told_ = 0;
  hierarch_ = false;
  std::fill(std::begin(sought_), std::end(sought_), Sought{});
  read(f, n, status, false);
  counted_ = false;
  return status;
}

int Records::read(Handle f, int n, int& status) { return read(f, n, status, true); }

int Records::read(Handle f, int n, int& status, bool count) {
  n_ = 0;
  if (status != 0 || n <= 0) return status;
  // A failure leaves CFITSIO's messages as they were.
  ffpmrk();
  int nexist = 0, place = 0;
  LONGLONG head = 0, data = 0, end = 0;
  ffghps(f, &nexist, &place, &status);
  ffghadll(f, &head, &data, &end, &status);
  if (status == 0 && n > nexist) status = KEY_OUT_BOUNDS;
  if (status == 0) {
    room(n);
    ffmbyt(f, head, REPORT_EOF, &status);
    ffgbyt(f, static_cast<LONGLONG>(n) * kCard, bytes_.get(), &status);
    ffmaky(f, place, &status);
  }
  if (status != 0) {
    ffcmrk();
    return status;
  }
  hold(n, !count);
  return status;
}

namespace {

// The header fsrecs keeps: the records of HDU `hdu` of `file` when that
// file is open only for reading; the cards the size check read of the
// header of HDU `hdu` of `file` (`cards` of them up to its END card),
// with the column keywords it found there, until fsrecs takes them.
// Never destroyed: a FITS table may be closed in an atexit() handler.
struct KeptHeader {
  const FITSfile* file = nullptr;  // null: none
  int hdu = -1;
  int cards = 0;
  bool counted = false;  // the records are CFITSIO's records of the header
  bool passed = false;   // ... taken from the size check's cards
  Records records;
  ColumnCards columns;
};

KeptHeader& kept_header() {
  static auto* kept = new KeptHeader;
  return *kept;
}

}  // namespace

Records& pass_records(const FITSfile* file, int hdu) {
  release_held();  // the records' bytes are read anew
  KeptHeader& k = kept_header();
  k.file = file;
  k.hdu = hdu;
  k.cards = 0;
  k.counted = false;
  k.passed = true;
  k.columns.start();
  return k.records;
}

ColumnCards& pass_columns() { return kept_header().columns; }

void pass_done(int cards) {
  KeptHeader& k = kept_header();
  if (cards < 0) k.file = nullptr;
  k.cards = std::max(cards, 0);
}

const Records& fsrecs(Handle f, int& status) {
  KeptHeader& k = kept_header();
  // A header that cannot have changed since it was read: a reader's, or
  // one of a writer's HDUs not changed through the layer yet (each change
  // goes through it, and marks its HDU first).
  const bool reader = status == 0 && f != nullptr && f->Fptr != nullptr && (!writable(f) || !changed_here(f));
  if (reader && k.file == f->Fptr && k.hdu == f->HDUposition) {
    if (k.counted) return k.records;
    // The cards the size check read: CFITSIO's records are those before
    // the END card but for blank ones just before it.
    int st = 0;
    const int n = fsnrec(f, st);
    if (st == 0 && n <= k.cards) {
      k.records.hold(n, true);
      k.counted = true;
      return k.records;
    }
  }
  k.file = nullptr;
  k.counted = false;
  k.passed = false;
  release_held();  // the records' bytes are read anew
  k.records.read(f, fsnrec(f, status), status);
  if (reader && status == 0) {
    k.file = f->Fptr;
    k.hdu = f->HDUposition;
    k.counted = true;
  }
  return k.records;
}

const ColumnCards* fscols(Handle f) {
  const KeptHeader& k = kept_header();
  if (f == nullptr || k.file != f->Fptr || k.hdu != f->HDUposition || !k.counted || !k.passed ||
      k.records.has_nul() || k.columns.last() > k.records.count())
    return nullptr;
  return &k.columns;
}

void ColumnCards::start() {
  others_.clear();
  last_ = 0;
  if (++pass_ != 0) return;
  // The count of passes ran round: every column is forgotten.
  for (std::size_t i = 0; i < kColumns; ++i) columns_[i].pass = 0;
  pass_ = 1;
}

void forget_records(const FITSfile* file) {
  KeptHeader& k = kept_header();
  if (k.file == file) k.file = nullptr;
}

std::string_view Records::operator[](int r) const {
  const char* card = raw(r);
  // As CFITSIO reads a record: the blanks at its end dropped, then cut at
  // a NUL.
  std::size_t n = kCard;
  while (n >= 8 && std::memcmp(card + n - 8, "        ", 8) == 0) n -= 8;
  while (n > 0 && card[n - 1] == ' ') --n;
  return std::string_view(card, nul_ ? strnlen(card, n) : n);
}

int Records::find(std::string_view key) const {
  if (n_ == 0 || key.empty() || key.size() > 8) return -1;
  // A search compares the names of the records, in any case, with the
  // name sought: the name a record starts with, or the one after
  // "HIERARCH".  Any record that starts with the name (whatever follows)
  // may be found, and any HIERARCH record that holds it anywhere; the
  // first eight bytes of each, in one case, tell which may.
  std::uint64_t name = 0, mask = 0;
  sought_name(key, name, mask);
  const std::uint64_t hierarch = folded("HIERARCH");
  int found = 0;
  const auto counted = std::find(std::begin(kSought), std::end(kSought), key);
  if (counted != std::end(kSought) && !hierarch_ && counted_) {
    const Sought& s = sought_[counted - std::begin(kSought)];
    if (s.count > 1) return -1;
    found = s.first;
  } else {
    auto holds = [&](const char* raw) {
      for (std::size_t at = 8; at + key.size() <= kCard; ++at)
        if (strncasecmp(raw + at, key.data(), key.size()) == 0) return true;
      return false;
    };
    for (int r = 1; r <= n_; ++r) {
      const std::uint64_t its = folded(raw(r));
      if ((its & mask) != name && (its != hierarch || !holds(raw(r)))) continue;
      if (found != 0) return -1;
      found = r;
    }
  }
  if (found == 0) return 0;
  const std::string_view card = (*this)[found];
  if (card.size() <= 8 || card[8] != '=' || card.compare(0, key.size(), key) != 0 ||
      card.find_first_not_of(' ', key.size()) != 8)
    return -1;
  return found;
}

bool quoted_text(std::string_view card, std::string& text) {
  if (card.size() <= 9 || card[8] != '=') return false;
  std::size_t i = card.find_first_not_of(' ', 9);
  if (i == std::string_view::npos || card[i] != '\'') return false;
  // Longer strings are cut to the length of a value (FLEN_VALUE) on the
  // way: they are left to fspsvc.
  const std::size_t open = i;
  constexpr std::size_t kLongest = 66;
  text.clear();
  for (++i; i < card.size() && i - open <= kLongest; ++i) {
    const std::size_t q = card.find('\'', i);
    if (q == std::string_view::npos) return false;
    text.append(card.substr(i, q - i));
    if (q + 1 < card.size() && card[q + 1] == '\'') {
      text += '\'';
      i = q + 1;
      continue;
    }
    if (q - open - 1 > kLongest) return false;
    const std::size_t after = card.find_first_not_of(' ', q + 1);
    return after == std::string_view::npos || card[after] == '/';
  }
  return false;
}

namespace {

// The value of a record "KEY     = n / comment" whose n is a plain whole
// number (a sign, then at most 18 digits, blanks around it) in `value`;
// false for any other record.  CFITSIO reads such a value as this number,
// and the record without a failure.
bool plain_integer(std::string_view card, long& value) {
  if (card.size() <= 9 || card[8] != '=') return false;
  std::size_t i = card.find_first_not_of(' ', 9);
  if (i == std::string_view::npos) return false;
  const bool negative = card[i] == '-';
  if (card[i] == '-' || card[i] == '+') ++i;
  const std::size_t digits = i;
  long v = 0;
  for (; i < card.size() && card[i] >= '0' && card[i] <= '9'; ++i) {
    if (i - digits == 18) return false;  // more digits than a plain number has
    v = v * 10 + (card[i] - '0');
  }
  if (i == digits) return false;
  i = card.find_first_not_of(' ', i);
  if (i != std::string_view::npos && card[i] != '/') return false;
  value = negative ? -v : v;
  return true;
}

// True for a record "KEY     = 'text' / comment" whose quoted text ends on
// it (a quote not doubled closes it), followed by nothing but blanks and
// a comment.
bool plain_string(std::string_view card) {
  std::string text;
  return quoted_text(card, text);
}

}  // namespace

int fsgkyj(Handle f, const Records& records, std::string_view key, long& value, int& status) {
  return fsgkyj(f, records, status != 0 ? -1 : records.find(key), key, value, status);
}

int fsgkyj(Handle f, const Records& records, int at, std::string_view key, long& value, int& status) {
  if (status != 0) return status;
  long got = 0;
  if (at > 0 && plain_integer(records[at], got)) {
    // What ffgkyj reads from the record its search finds (the keyword
    // place then after it).
    if (ffmaky(f, at + 1, &status) == 0) value = got;
    return status;
  }
  if (at > 0) ffmaky(f, at, &status);
  std::string comment;
  return fsgkyj(f, key, value, comment, status);
}

int fsgkys(Handle f, const Records& records, int at, std::string_view key, std::string& value, int& status) {
  if (status != 0) return status;
  const std::string_view r = at > 0 ? records[at] : std::string_view();
  if (at > 0 && plain_string(r)) {
    // What ffgkys reads from the record its search finds: its value
    // (ffpsvc), unquoted (ffc2s); the keyword place then after it.
    char card[FLEN_CARD + 1] = {0}, v[FLEN_VALUE + 1] = {0}, m[FLEN_COMMENT + 1] = {0};
    char text[FLEN_VALUE + 1] = {0};
    std::memcpy(card, r.data(), std::min<std::size_t>(r.size(), FLEN_CARD - 1));
    ffpsvc(card, v, m, &status);
    ffc2s(v, text, &status);
    ffmaky(f, at + 1, &status);
    if (status == 0) value = strupk(text, kMaxValue);
    return status;
  }
  if (at > 0) ffmaky(f, at, &status);
  std::string comment;
  return fsgkys(f, key, value, comment, status);
}

int fsprec(Handle f, std::string_view card, int& status) {
  touch(f);
  std::string c = strpak(card, kMaxCard);
  return ffprec(f, c.c_str(), &status);
}
int fsmrec(Handle f, int n, std::string_view card, int& status) {
  touch(f);
  std::string c = strpak(card, kMaxCard);
  return ffmrec(f, n, c.c_str(), &status);
}
int fsirec(Handle f, int n, std::string_view card, int& status) {
  touch(f);
  std::string c = strpak(card, kMaxCard);
  return ffirec(f, n, c.c_str(), &status);
}
int fsucrd(Handle f, std::string_view key, std::string_view card, int& status) {
  touch(f);
  std::string k = strpak(key, kMaxKeyword), c = strpak(card, kMaxCard);
  return ffucrd(f, k.c_str(), c.c_str(), &status);
}
int fsmkky(std::string_view key, std::string_view value, std::string_view comment,
           std::string& card, int& status) {
  std::string k = strpak(key, kMaxKeyword), v = strpak(value, kMaxValue),
              c = strpak(comment, kMaxComment);
  char out[FLEN_CARD + 1] = {0};
  ffmkky(k.c_str(), v.data(), c.c_str(), out, &status);
  if (status == 0) card = strupk(out, kMaxCard);
  return status;
}
namespace {

// ffpsvc of `card` packed in place (no string made for it: this runs for
// every column keyword of every table opened); the comment goes to
// `comment` when one is asked for.
int parse_card(std::string_view card, std::string& value, std::string* comment, int& status) {
  char c[kMaxCard + 1];
  const std::size_t n = packed_length(card, kMaxCard);
  std::memcpy(c, card.data(), n);
  c[n] = '\0';
  char v[FLEN_VALUE + 1] = {0}, m[FLEN_COMMENT + 1] = {0};
  ffpsvc(c, v, m, &status);
  if (status == 0) {
    value.assign(v, strnlen(v, kMaxValue));
    if (comment != nullptr) comment->assign(m, strnlen(m, kMaxComment));
  }
  return status;
}

}  // namespace

int fspsvc(std::string_view card, std::string& value, std::string& comment, int& status) {
  return parse_card(card, value, &comment, status);
}
int fspsvc(std::string_view card, std::string& value, int& status) {
  return parse_card(card, value, nullptr, status);
}

int fsgkey(Handle f, std::string_view key, std::string& value, std::string& comment,
           int& status) {
  std::string k = strpak(key, kMaxKeyword);
  char v[FLEN_VALUE + 1] = {0}, m[FLEN_COMMENT + 1] = {0};
  ffgkey(f, k.c_str(), v, m, &status);
  if (status == 0) {
    value = strupk(v, kMaxValue);
    comment = strupk(m, kMaxComment);
  }
  return status;
}
int fsgkys(Handle f, std::string_view key, std::string& value, std::string& comment,
           int& status) {
  std::string k = strpak(key, kMaxKeyword);
  char v[FLEN_VALUE + 1] = {0}, m[FLEN_COMMENT + 1] = {0};
  ffgkys(f, k.c_str(), v, m, &status);
  if (status == 0) {
    value = strupk(v, kMaxValue);
    comment = strupk(m, kMaxComment);
  }
  return status;
}
int fsgkls(Handle f, std::string_view key, std::string& value, std::string& comment,
           int& status) {
  std::string k = strpak(key, kMaxKeyword);
  char* v = nullptr;
  char m[FLEN_COMMENT + 1] = {0};
  ffgkls(f, k.c_str(), &v, m, &status);
  if (status == 0) {
    value = v != nullptr ? v : "";
    comment = strupk(m, kMaxComment);
  }
  if (v != nullptr) fffree(v, &status);
  return status;
}
int fsgkyj(Handle f, std::string_view key, long& value, std::string& comment, int& status) {
  std::string k = strpak(key, kMaxKeyword);
  char m[FLEN_COMMENT + 1] = {0};
  long v = 0;
  ffgkyj(f, k.c_str(), &v, m, &status);
  if (status == 0) {
    value = v;
    comment = strupk(m, kMaxComment);
  }
  return status;
}
int fsmcom(Handle f, std::string_view key, std::string_view comment, int& status) {
  touch(f);
  std::string k = strpak(key, kMaxKeyword), c = strpak(comment, kMaxComment);
  return ffmcom(f, k.c_str(), c.c_str(), &status);
}
int fspcom(Handle f, std::string_view text, int& status) {
  touch(f);
  std::string c = strpak(text, kMaxComment);
  return ffpcom(f, c.c_str(), &status);
}
int fsphis(Handle f, std::string_view text, int& status) {
  touch(f);
  std::string c = strpak(text, kMaxComment);
  return ffphis(f, c.c_str(), &status);
}

#define TBFIO_KEYS(kind, ffname)                                                              \
  int kind##kys(Handle f, std::string_view key, std::string_view v, std::string_view c,     \
                int& status) {                                                               \
    touch(f);                                                                                \
    std::string k = strpak(key, kMaxKeyword), vv = strpak(v, kMaxValue),                        \
                cc = strpak(c, kMaxComment);                                                   \
    return ffname##kys(f, k.c_str(), vv.c_str(), cc.c_str(), &status);                       \
  }                                                                                          \
  int kind##kyl(Handle f, std::string_view key, bool v, std::string_view c, int& status) {   \
    touch(f);                                                                                \
    std::string k = strpak(key, kMaxKeyword), cc = strpak(c, kMaxComment);                       \
    return ffname##kyl(f, k.c_str(), v ? 1 : 0, cc.c_str(), &status);                        \
  }                                                                                          \
  int kind##kyj(Handle f, std::string_view key, long long v, std::string_view c,            \
                int& status) {                                                               \
    touch(f);                                                                                \
    std::string k = strpak(key, kMaxKeyword), cc = strpak(c, kMaxComment);                       \
    return ffname##kyj(f, k.c_str(), v, cc.c_str(), &status);                                \
  }

TBFIO_KEYS(fsp, ffp)
TBFIO_KEYS(fsm, ffm)
TBFIO_KEYS(fsu, ffu)
#undef TBFIO_KEYS

}  // namespace tbfio
