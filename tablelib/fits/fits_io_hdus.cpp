// The CFITSIO interface layer's bookkeeping of open files (see
// fits_io_hdus.h), and the wrappers whose work is mostly that bookkeeping:
// closing, appending, inserting and deleting HDUs, and files held in memory.
#include "fits_io_hdus.h"

#include "fits_io_sizes.h"

extern "C" {
#include <fitsio2.h>  // the file structure, ffmbyt
}

#include <algorithm>
#include <cstring>
#include <iterator>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

#include <zlib.h>

namespace tbfio {
namespace {

// What the layer keeps about an open file: the HDUs changed through it (by
// CFITSIO's HDU number, 0 the primary), and the memory holding a file
// opened from compressed bytes (CFITSIO keeps the addresses of both words).
struct FileState {
  std::set<int> changed;
  struct Memory {
    void* addr = nullptr;
    std::size_t size = 0;
  };
  std::unique_ptr<Memory> memory;
};

// Never destroyed: a FITS table may be closed in an atexit() handler.
std::unordered_map<const FITSfile*, FileState>& file_states() {
  static auto* states = new std::unordered_map<const FITSfile*, FileState>;
  return *states;
}

void forget_last() {
  g_touched_file = nullptr;
  g_touched_hdu = -1;
}

}  // namespace

bool writable(Handle f) {
  return f != nullptr && f->Fptr != nullptr && f->Fptr->writemode == READWRITE;
}

void touch_first(Handle f) {
  if (!writable(f)) return;
  file_states()[f->Fptr].changed.insert(f->HDUposition);
  g_touched_file = f->Fptr;
  g_touched_hdu = f->HDUposition;
}

bool changed_here(Handle f) {
  auto it = file_states().find(f->Fptr);
  return it != file_states().end() && it->second.changed.count(f->HDUposition) != 0;
}

void take_as_reader(Handle f, bool reader) { f->Fptr->writemode = reader ? READONLY : READWRITE; }

HduTail keep_tail(Handle f) {
  HduTail tail;
  if (!writable(f) || changed_here(f)) return tail;
  int st = 0;
  LONGLONG head = 0, data = 0, end = 0;
  ffghadll(f, &head, &data, &end, &st);
  HduTail::Part& header = tail.parts[0];
  HduTail::Part& last = tail.parts[1];
  header.at = f->Fptr->headend;
  header.bytes.resize(static_cast<std::size_t>(std::max(0LL, data - header.at)));
  last.at = std::max(data, end - 2880);
  last.bytes.resize(static_cast<std::size_t>(std::max(0LL, end - last.at)));
  for (HduTail::Part& p : tail.parts) {
    if (p.bytes.empty()) continue;
    ffmbyt(f, p.at, REPORT_EOF, &st);
    ffgbyt(f, static_cast<LONGLONG>(p.bytes.size()), p.bytes.data(), &st);
  }
  if (st != 0) {
    ffcmsg();  // an HDU cut short keeps nothing: the insertion reports it
    return HduTail{};
  }
  tail.kept = true;
  return tail;
}

void put_back(Handle f, const HduTail& tail, int& status) {
  if (!tail.kept) return;
  for (const HduTail::Part& p : tail.parts) {
    if (status != 0 || p.bytes.empty()) continue;
    std::string bytes = p.bytes;
    ffmbyt(f, p.at, IGNORE_EOF, &status);
    ffpbyt(f, static_cast<LONGLONG>(bytes.size()), bytes.data(), &status);
  }
}

void inserted_after(Handle f, int at) {
  if (!writable(f)) return;
  forget_last();
  std::set<int>& changed = file_states()[f->Fptr].changed;
  std::set<int> moved;
  for (int h : changed) moved.insert(h > at ? h + 1 : h);
  moved.insert(at + 1);
  changed = std::move(moved);
}

int fsclos(Handle f, int& status) {
  if (f == nullptr || f->Fptr == nullptr) return ffclos(f, &status);
  const FITSfile* file = f->Fptr;
  std::unique_ptr<FileState::Memory> memory;
  auto it = file_states().find(file);
  if (it != file_states().end()) memory = std::move(it->second.memory);
  // An HDU left unchanged is closed as a reader; the file's state goes with
  // the handle (CFITSIO frees it, whatever the close returns).
  if (status == 0 && writable(f) && !changed_here(f)) {
    ffflsh(f, FALSE, &status);
    if (status == 0) f->Fptr->writemode = READONLY;
  }
  ffclos(f, &status);
  file_states().erase(file);
  forget_last();
  forget_records(file);
  if (memory) std::free(memory->addr);
  return status;
}

int fsucks(Handle f, int& status) {
  if (status != 0 || !writable(f)) return status;
  const auto it = file_states().find(f->Fptr);
  if (it == file_states().end()) return status;
  const std::set<int> changed = it->second.changed;  // fspcks adds none
  for (int h : changed) {
    int type = 0;
    if (fsmahd(f, h + 1, type, status) != 0) return status;
    // Where its records show that no search can find either keyword,
    // neither is there (a header of a table as this library writes it).
    int read = 0;
    Records records;
    records.read_uncounted(f, fsnrec(f, read), read);
    if (read == 0 && records.find("CHECKSUM") == 0 && records.find("DATASUM") == 0) continue;
    // Looked for without a trace: a keyword that is not there is no error.
    char card[FLEN_CARD] = {0};
    int missing = 0;
    ffpmrk();
    ffgcrd(f, "CHECKSUM", card, &missing);
    if (missing != 0) {
      missing = 0;
      ffgcrd(f, "DATASUM", card, &missing);
    }
    ffcmrk();
    if (missing == 0) fspcks(f, status);
  }
  return status;
}

int fscrhd(Handle f, int& status) {
  if (status != 0) return status;
  if (writable(f)) {
    // To the last HDU first, each HDU on the way left as it should be.
    for (int n = f->HDUposition + 2;; ++n) {
      int st = 0, type = 0;
      if (fsmahd(f, n, type, st) != 0) {
        ffcmsg();
        break;
      }
    }
  }
  leave(f, status, false, [&] { ffcrhd(f, &status); });
  touch(f);
  return status;
}
int fsdhdu(Handle f, int& hdutype, int& status) {
  // CFITSIO reads the header after the one deleted.
  if (f != nullptr) check_sizes(f, f->HDUposition + 1, status);
  if (status != 0 || !writable(f)) return ffdhdu(f, &hdutype, &status);
  const int gone = f->HDUposition;
  ffdhdu(f, &hdutype, &status);
  forget_last();
  // The HDUs after the one deleted take its number and those after.
  std::set<int>& changed = file_states()[f->Fptr].changed;
  std::set<int> moved;
  for (int h : changed) if (h != gone) moved.insert(h > gone ? h - 1 : h);
  changed = std::move(moved);
  if (gone == 0) changed.insert(0);  // the primary is replaced, not removed
  return status;
}

namespace {

constexpr std::size_t kCardBytes = 80;  // a header card

// Writes `card` (blanks after it) over record n of the current HDU as it
// is, where it holds printable characters only.
int put_card_bytes(Handle f, int n, std::string_view card, int& status) {
  if (status != 0 || card.size() > kCardBytes ||
      !std::all_of(card.begin(), card.end(), [](char c) { return c >= ' ' && c <= '~'; }))
    return status;
  char bytes[kCardBytes];
  std::fill(std::begin(bytes), std::end(bytes), ' ');
  std::copy(card.begin(), card.end(), bytes);
  const LONGLONG at = f->Fptr->headstart[f->Fptr->curhdu] + static_cast<LONGLONG>(n - 1) * kCardBytes;
  ffmbyt(f, at, REPORT_EOF, &status);
  ffpbyt(f, kCardBytes, bytes, &status);
  return status;
}

}  // namespace

int fsprec_exact(Handle f, std::string_view card, int& status) {
  fsprec(f, card, status);
  // The card just written is the header's last.
  if (status == 0)
    put_card_bytes(f, static_cast<int>((f->Fptr->headend - f->Fptr->headstart[f->Fptr->curhdu]) / kCardBytes),
                   card, status);
  return status;
}

int fsirec_exact(Handle f, int n, std::string_view card, int& status) {
  fsirec(f, n, card, status);
  return put_card_bytes(f, n, card, status);
}

int fsgcrd(Handle f, std::string_view key, std::string& card, int& status) {
  std::string k(key.substr(0, kMaxKeyword));
  char buf[FLEN_CARD + 1] = {0};
  ffgcrd(f, k.c_str(), buf, &status);
  if (status == 0) {
    card.assign(buf, strnlen(buf, FLEN_CARD));
    card.erase(card.find_last_not_of(' ') + 1);
  }
  return status;
}

int fsgacf(Handle f, int col, long long row, std::string& text, bool& null, int& status) {
  text.clear();
  null = false;
  if (status != 0) return status;
  char ttype[FLEN_VALUE] = {0}, tunit[FLEN_VALUE] = {0}, tform[FLEN_VALUE] = {0};
  char nulstr[FLEN_VALUE] = {0}, tdisp[FLEN_VALUE] = {0};
  long tbcol = 0, repeat = 0, width = 0;
  double scale = 1, zero = 0;
  int typecode = 0;
  ffgacl(f, col, ttype, &tbcol, tunit, tform, &scale, &zero, nulstr, tdisp, &status);
  ffgtcl(f, col, &typecode, &repeat, &width, &status);
  if (status != 0) return status;
  if (tbcol < 1 || width < 1) return status = BAD_COL_NUM;
  text.assign(static_cast<std::size_t>(width), ' ');
  ffgtbb(f, row, tbcol, width, reinterpret_cast<unsigned char*>(text.data()), &status);
  if (status != 0) return status;
  auto trimmed = [](const std::string& t) {
    std::size_t b = t.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : t.substr(b, t.find_last_not_of(' ') + 1 - b);
  };
  text = trimmed(text);
  null = nulstr[0] != '\0' && text == trimmed(nulstr);
  return status;
}

namespace {

// Decompresses the gzip stream at the start of `gz` into memory from
// malloc (which CFITSIO may grow with realloc), filling `filesize`.  True
// only when the stream is whole: zlib checks its trailer (CRC-32 and
// length) where the stream ends, and what follows the stream must be zero
// bytes, as tape copies and some archives pad a file.  A stream cut short,
// damaged, or followed by anything else, or one that holds nothing, is
// false.
bool gunzip(std::string_view gz, FileState::Memory& memory, std::size_t& filesize) {
  z_stream zs{};
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return false;
  std::size_t size = std::max<std::size_t>(4 * gz.size(), 28800);
  auto* out = static_cast<unsigned char*>(std::malloc(size));
  const auto* in = reinterpret_cast<const unsigned char*>(gz.data());
  std::size_t used = 0;  // bytes of `gz` given to zlib so far
  int rc = out == nullptr ? Z_MEM_ERROR : Z_OK;
  while (rc == Z_OK) {
    if (filesize == size) {
      const std::size_t more = size * 2;
      auto* grown = static_cast<unsigned char*>(std::realloc(out, more));
      if (grown == nullptr) {
        rc = Z_MEM_ERROR;
        break;
      }
      out = grown;
      size = more;
    }
    if (zs.avail_in == 0 && used < gz.size()) {
      zs.next_in = const_cast<unsigned char*>(in + used);
      zs.avail_in = static_cast<uInt>(std::min<std::size_t>(gz.size() - used, 1u << 30));
      used += zs.avail_in;
    }
    zs.next_out = out + filesize;
    zs.avail_out = static_cast<uInt>(std::min<std::size_t>(size - filesize, 1u << 30));
    const uInt before = zs.avail_out;
    rc = inflate(&zs, Z_NO_FLUSH);
    filesize += before - zs.avail_out;
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && used == gz.size()) break;  // cut short
    if (rc == Z_BUF_ERROR) rc = Z_OK;  // room for more output is made above
  }
  const std::size_t end = used - zs.avail_in;  // where the gzip stream ends
  inflateEnd(&zs);
  const bool whole = rc == Z_STREAM_END && filesize > 0 &&
                     std::all_of(gz.begin() + static_cast<std::ptrdiff_t>(end), gz.end(),
                                 [](char c) { return c == '\0'; });
  memory.addr = out;
  memory.size = size;
  return whole;
}

}  // namespace

int fsomem(Handle& f, std::string_view gz, int& status) {
  if (status != 0) return status;
  auto memory = std::make_unique<FileState::Memory>();
  std::size_t filesize = 0;
  if (!gunzip(gz, *memory, filesize)) status = DATA_DECOMPRESSION_ERR;
  memory->size = filesize;  // the file ends where its bytes do, not its buffer
  if (status == 0)
    ffomem(&f, "compressed.fits", READONLY, &memory->addr, &memory->size, 0, std::realloc, &status);
  if (status != 0) {
    std::free(memory->addr);
    f = nullptr;
    return status;
  }
  file_states()[f->Fptr].memory = std::move(memory);
  return status;
}

}  // namespace tbfio
