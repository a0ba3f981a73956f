// Storage-type detection: the type of a table from its file's first bytes,
// or from its name's extension when the file does not exist.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "tablelib/core/tables.h"
#include "tablelib/core/tbcore.h"
#include "tbbytes.h"
#include "vos/error.h"
#include "vos/files.h"

namespace tbl {

namespace {

bool is_std_stream(std::string_view name) {
  static constexpr std::string_view kStreams[] = {"STDIN",    "STDOUT",   "STDERR",
                                                  "STDGRAPH", "STDIMAGE", "STDPLOT"};
  return std::find(std::begin(kStreams), std::end(kStreams), name) != std::end(kStreams);
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// `got`, the count of the first bytes read of the file `name` (errno set
// by the read when it is -1), or -1 when it is no file that can be read.
// A file that exists and is readable but is no regular file (a FIFO, a
// socket, a character or block device, which the file layer does not
// read) is an error that says so, whatever the table's type and mode.
long first_bytes(std::string_view name, long got) {
  const int err = errno;
  if (got < 0 && vos::access(name, vos::READ_ONLY))
    vos::error(vos::SYS_FOPEN, "Cannot open file (" + std::string(name) + "): " +
                                   (err == ESPIPE || err == ENXIO ? "it is not a regular file" : std::strerror(err)));
  return got;
}

bool starts_with_at(const unsigned char* buf, std::size_t at, std::string_view text) {
  return std::memcmp(buf + at, text.data(), text.size()) == 0;
}

// The bytes a type is told by.
constexpr long kTypeBytes = 2880;

// The storage type of the table name (see tbttyp), whose file's first
// bytes `read(file)` gives: a pointer to them and their count (at least
// kTypeBytes where the file has them), -1 when there is no such file.
template <class Read>
int storage_type(std::string_view name, int& exists, Read read) {
  exists = 1;
  if (is_std_stream(name)) return kTextTable;
  if (name.empty()) {
    exists = 0;
    return 0;
  }
  // The file name: the name itself, unless it ends in a bracket group.
  std::string parsed;
  std::string_view fname = name;
  if (name.back() == ']') {
    std::string br;
    int hdu = -1;
    tbparse(name, parsed, br, kSzPath, hdu);
    fname = parsed;
  }

  auto [buf, got] = read(fname);
  if (got < 0) std::tie(buf, got) = read(std::string(fname) + ".tab");
  if (got < 0) {
    exists = 0;
    const std::size_t n = fname.size();
    if (ends_with(fname, ".fits") || ends_with(fname, ".fit") ||
        (n >= 4 && fname[n - 4] == '.' && fname[n - 1] == 'f'))
      return kFitsTable;
    return kRowOrdered;
  }
  if (got == 0) return kTextTable;
  got = std::min(got, kTypeBytes);
  // Counted in 2-byte units, a final odd byte as one.
  const long nread = (got + 1) / 2;
  // A compressed file is taken for FITS, the one kind of table kept
  // compressed: its back end reads a gzip-compressed file as CFITSIO does
  // and refuses to change any.
  if (tbfcmp(buf, got) != nullptr) return kFitsTable;

  int type = 0;
  if (nread >= 1440) {
    if ((starts_with_at(buf, 0, "SIMPLE  =                    T") ||
         starts_with_at(buf, 0, "SIMPLE  =                    F")) &&
        starts_with_at(buf, 80, "BITPIX  =                ") &&
        starts_with_at(buf, 160, "NAXIS   =                "))
      type = kFitsTable;
    // A newline in the first block makes it a text table's.
    if (type == kFitsTable && std::memchr(buf, '\n', 1440) != nullptr) type = 0;
  }
  if (type == 0 && nread >= 24) {
    int t = get_i32(buf + 32);
    if (t == kRowOrdered || t == kColOrdered) type = t;
    if (type != 0 && get_i32(buf + 36) < 0) type = 0;
  }
  return type == 0 ? kTextTable : type;
}

}  // namespace

// The magic numbers of the compressions a file may be kept in.
const char* tbfcmp(const unsigned char* b, long n) {
  if (n >= 2 && b[0] == 0x1f && b[1] == 0x8b) return "gzip";
  if (n >= 2 && b[0] == 0x1f && b[1] == 0x9d) return "compress";
  if (n >= 2 && b[0] == 0x1f && b[1] == 0x1e) return "pack";
  if (n >= 2 && b[0] == 0x1f && b[1] == 0xa0) return "LZH";
  if (n >= 4 && b[0] == 'P' && b[1] == 'K' && b[2] == 3 && b[3] == 4) return "zip";
  if (n >= 10 && b[0] == 'B' && b[1] == 'Z' && b[2] == 'h' && std::memcmp(b + 4, "1AY&SY", 6) == 0)
    return "bzip2";
  return nullptr;
}

// Storage type of the table name (0 for an empty name); exists := 1 when the
// file (or the name with ".tab") can be opened, or the name is a stream.
int tbttyp(std::string_view name, int& exists) {
  std::array<unsigned char, kTypeBytes> buf{};
  return storage_type(name, exists, [&](std::string_view file) {
    return std::pair<const unsigned char*, long>(buf.data(),
                                                 first_bytes(file, vos::peek(file, buf.data(), kTypeBytes)));
  });
}

// The same, the file's first bytes read as one of its readers, and the
// file kept open in `look` for the table's open.
int tbttyp(std::string_view name, int& exists, vos::Look& look) {
  return storage_type(name, exists, [&](std::string_view file) {
    const long got = first_bytes(file, vos::look(file, look, kTypeBytes));
    return std::pair<const unsigned char*, long>(look.bytes(), got);
  });
}

}  // namespace tbl
