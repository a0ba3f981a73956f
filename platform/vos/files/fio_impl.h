// Internal: the descriptor table shared by the file-layer sources.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fio_host.h"
#include "lock.h"
#include "vos/files.h"

namespace vos::fio {

enum class Kind { Host, Stream, String, Null };

struct File {
  Kind kind = Kind::Host;
  pid_t owner = 0;          // the process that opened it (Host files)
  std::string name;         // name as opened (VOS name)
  std::string path;         // host path (Host files)
  int mode = 0;
  int type = 0;
  HostFile host;            // Host files
  std::FILE* fp = nullptr;  // Stream files
  std::string text;         // String files: contents
  std::size_t pos = 0;      // String files: read/write position
  std::vector<int> pushback;  // characters pushed back by ungetc
  std::map<int, long> params; // fseti values
  std::string failure;        // the error that failed the file for good ("" while none)
  std::optional<lock::Reader> reader;  // a read-only host file's place among the file's readers
};

// The descriptor table (standard streams at 1..LAST_STREAM).
std::vector<std::unique_ptr<File>>& table();
// Gives the standard streams that have no entry their original files.
void restore_streams();

// Takes the open file `fd` out of the descriptor table, to be closed by the
// caller; a standard stream stays (it is flushed) and gives nullptr.
std::unique_ptr<File> take(int fd);

// Raises SYS_FMODE "Illegal file type (name)" unless `type` is TEXT_FILE or
// BINARY_FILE.
void check_type(std::string_view name, int type);

// A new host-file entry (not yet attached to a descriptor).
std::unique_ptr<File> host_entry(std::string_view name, std::string path, int mode, int type);

// Makes the read-only open of `name` on the host descriptor `hfd` (at
// host path `path`, a symbolic link when `through_link`, stat `st`) one
// of the file's readers: takes SHARED,
// waiting up to lock::kReaderWait for a writer, and rolls back first what
// a writer that is gone left unfinished (`st` is then asked again).
// None for a file that is not a regular file, or on a file system
// without locks.  Raises SYS_FLOCKED
// "File is being changed by another program (name) (waited N s)" or "File
// is being changed through another handle of this program (name)", and
// SYS_FOPEN when a journal is refused or cannot be rolled back.
std::optional<lock::Reader> begin_reading(std::string_view name, const std::string& path,
                                            bool through_link, int hfd, struct stat& st);

// Makes the read-only host file `hfd` (of `name` at host path `path`, a
// symbolic link when `through_link`, stat `st`) one of the file's readers
// as begin_reading does, closing `hfd` when that raises; `st` is its
// status afterwards (what a rollback changed).
std::optional<lock::Reader> join_readers(std::string_view name, const std::string& path, bool through_link,
                                           int hfd, struct stat& st);

// Opens the host file at `path` with `flags` (no creation); a symbolic
// link at its last component is followed, and `through_link` tells so (a
// reader's and a writer's journal lie beside the file the link leads to).
int open_following(const std::string& path, int flags, bool& through_link);

// True, errno set, when a file of status `st` is not one whose first bytes
// peek and read_start read: a directory (EISDIR), or anything else that is not
// a regular file (a FIFO, a socket, a character or block device: ESPIPE,
// as a FIFO's read gives), which may never end or never answer.
bool unreadable_kind(const struct stat& st);

// Enters `f` in the descriptor table; returns its descriptor.
int add_file(std::unique_ptr<File> f);

// The open file behind `fd`; raises SYS_FCLOSE "Bad file descriptor (fd)"
// when it is not open.
File& file(int fd);

// Counts one output call against an injected write fault; raises
// SYS_FWRITE when the fault fires, which fails a host file for good as a
// failed write-back does.
void check_write_fault(File& f);

// Raises SYS_FWRITE "Cannot write to file (name): reason" for a write,
// flush or cut of `f` that failed.  Once the file has failed for good (see
// HostFile::failed) the first such error is its failure, and every later
// write, flush, cut and close of it raises that same error.
[[noreturn]] void raise_write_failure(File& f);

// Raises the failure of `f` when it has failed for good; does nothing
// otherwise.
void check_failed(File& f);

// The failure of `f` ("" while it has not failed for good).
const std::string& failure_of(File& f);

// Raises SYS_FWRITE for a stream's write or flush that failed (errno as
// it left it): "Cannot write to file (name): reason", the stream's first
// failure, which it keeps (File::failure).
[[noreturn]] void stream_failed(File& f);

// Writes raw bytes to a file of any kind; raises SYS_FWRITE on failure.
void put_bytes(File& f, const char* data, std::size_t n);

// Writes out what a standard stream holds (its errors are not reported).
void flush_stream(File& f);

// The write seam's own fault switches, which only the tests' fault
// injection (vos_testing, testing/fault.h) throws: the write call after `n`
// more (negative cancels) fails, and the next rename fails.
void set_write_fault(long n);
void set_rename_fault(bool on);
// And the stand-ins for a system without /proc (`proc`) and for one that
// lets only the privileged link a file by its descriptor (`descriptor`):
// link_of (fio_host.h) then finds no such way to link a new file.
void set_link_refusals(bool proc, bool descriptor);

// Reads one byte (0..255); -1 at end of file, -2 when reading failed.
int get_byte(File& f);

// Reads up to n bytes (pushed-back characters first); the count, 0 at end
// of file.  Raises SYS_FREAD when reading fails.
std::size_t get_bytes(File& f, char* out, std::size_t n);

}  // namespace vos::fio

// What a FileStart keeps (files.h): the host descriptor of a regular file
// and its place among the file's readers, and the first bytes read.
struct vos::FileStart::Held {
  int fd = -1;
  std::string path;  // the host path it was opened by
  bool through_link = false;
  struct stat st {};
  std::optional<fio::lock::Reader> reader;
  fio::HostFile::Start first{};
  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    reader.reset();
    if (fd >= 0) ::close(fd);
  }
};
