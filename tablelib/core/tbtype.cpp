// What the storage types tell their tables by: the first bytes of a
// table's file, the names of the standard streams, and the compressions a
// file may be kept in.  Each storage type recognises its own tables
// (StorageOps::names, claims_file ...); tbttyp asks them (tablelib/tbttyp.cpp).
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "tablelib/core/tables.h"
#include "tablelib/core/tbcore.h"
#include "vos/error.h"
#include "vos/files.h"

namespace tbl {

namespace {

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

// The first bytes of the file `file`.
TypeBytes read_first(std::string_view file, unsigned char* buf, vos::FileStart* start) {
  if (start != nullptr) {
    const long got = first_bytes(file, vos::read_start(file, *start, kTypeBytes));
    return {start->bytes(), std::min(got, kTypeBytes)};
  }
  return {buf, std::min(first_bytes(file, vos::peek(file, buf, kTypeBytes)), kTypeBytes)};
}

}  // namespace

bool is_stream_name(std::string_view name) {
  static constexpr std::string_view kStreams[] = {"STDIN",    "STDOUT",   "STDERR",
                                                  "STDGRAPH", "STDIMAGE", "STDPLOT"};
  return std::find(std::begin(kStreams), std::end(kStreams), name) != std::end(kStreams);
}

TypeBytes type_bytes(std::string_view fname, unsigned char* buf, vos::FileStart* start) {
  TypeBytes b = read_first(fname, buf, start);
  if (b.count < 0) b = read_first(std::string(fname) + ".tab", buf, start);
  if (b.count < 0) b.bytes = nullptr;
  return b;
}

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

}  // namespace tbl
