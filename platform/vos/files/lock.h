// Internal: the locks by which the readers and the writer of a file keep
// out of each other's way.  The protocol (who takes which state when, and
// why a rollback never goes through RESERVED) is told in docs/locking.md;
// this is how the states are held.
//
// Three bytes far past the end of any file are locked with
// open-file-description locks, which belong to one open file (not to its
// process) and go when it is closed, also when its process dies:
//   SHARED     a read lock on the shared byte, taken together with a read
//              lock on PENDING (one call) that is dropped at once, so that
//              none is granted while someone holds PENDING; a second
//              handle of a program that reads the file has it at once.
//   RESERVED   SHARED and a write lock on the reserved byte.  Never waited
//              for.  Only a write lock there is a writer at work
//              (writer_at_work).
//   PENDING    a write lock on the pending byte.
//   EXCLUSIVE  PENDING and a write lock on the shared byte.
//
// A reader waits up to kReaderWait for a writer that holds PENDING, and a
// writer up to kWriterWait for the readers to go, polling with a growing
// pause through the clock seam.  Locks of two open files conflict inside
// one process too, so a program would wait for itself: it keeps a registry
// of its own readers and writers by file (device and inode), and the side
// that would wait for a handle of its own program fails at once instead.
// The registry lives as long as the program: files still open at its end
// may use it from the exit handlers.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <utility>

namespace vos::fio::lock {

// Time-outs, in seconds (scaled by the clock seam).
inline constexpr double kReaderWait = 10.0;  // a reader waits for a writer
inline constexpr double kWriterWait = 10.0;  // a writer waits for the readers

// A file as the registry knows it.
using FileKey = std::pair<dev_t, ino_t>;
inline FileKey key_of(const struct stat& st) { return {st.st_dev, st.st_ino}; }

enum class Result {
  Ok,
  Busy,         // another program holds the other side (after the wait)
  Own,          // a handle of this program holds the other side
  Unsupported,  // the file system keeps no locks (errno tells why)
};

// The moment `seconds` (scaled) from now, on plat_now_ms's clock.
std::int64_t deadline(double seconds);

// The pauses of one wait that ends at a deadline (deadline()): each try
// that finds the way blocked is followed by a pause, through the clock
// seam, that grows from a millisecond to a tenth of a second, so that a
// wait costs next to no processor time however long it lasts, and that
// never ends past the deadline: a wait ends within the last try after it.
class Backoff {
 public:
  explicit Backoff(std::int64_t until);
  // False, at once, once the deadline has passed; otherwise pauses (until
  // the deadline at most) and returns true (the caller tries again).
  bool pause();

 private:
  std::int64_t until_;
  double next_;
};

// SHARED on `fd`, waiting until `until` (deadline()) for a writer or a
// recoverer that holds PENDING; Own, at once, while a handle of this
// program writes the file.  While a handle of this program reads the file,
// granted at once without PENDING: the writer that holds it waits for
// that handle all the same.
Result take_shared(int fd, const FileKey& key, std::int64_t until);
// take_shared's one try: Busy, at once, where it would wait.
Result try_shared(int fd, const FileKey& key);
// Drops every lock of `fd` (its SHARED and anything above it).
void drop_all(int fd, const FileKey& key);

// RESERVED on `fd` (which holds SHARED), without waiting.
Result take_reserved(int fd);

// A read lock on the reserved byte of `fd`, without waiting: for a
// program that would take a file from its writer and may only read it (a
// temporary name its writer left, given its mode).  A writer's lock and
// this one keep each other out as two writers' do.
Result fence_reserved(int fd);

// True when another open file holds a write lock on RESERVED: a writer at
// work, whose journal is its own business.
bool writer_at_work(int fd);

// PENDING on `fd`, without waiting (a recoverer that meets another one
// steps back and tries again, so that neither waits for the other's
// SHARED).
Result try_pending(int fd);

// EXCLUSIVE on `fd`: PENDING (waited for until `until`; a PENDING `fd`
// holds already stays), then the readers waited for until `until`.  Own, at
// once, when this program has the file open for reading.  On failure `fd`
// holds no PENDING, and its SHARED as before.
Result take_exclusive(int fd, const FileKey& key, std::int64_t until);

// Back from EXCLUSIVE (or PENDING) to SHARED.
void drop_to_shared(int fd, const FileKey& key);

// The file is no longer written through a handle of this program, though
// `fd` may hold its locks until it is closed (a writer whose journal stays
// for the next open keeps the readers out until then).
void forget_writer(const FileKey& key);

// The number of read handles of this program on the file.
int readers_here(const FileKey& key);

// A read handle of this program on a file, for the registry; made once
// the handle holds SHARED and has found no hot journal.
// Kept by value (a move hands the handle's place on; the one moved from
// holds none).
class Reader {
 public:
  explicit Reader(const FileKey& key);
  ~Reader();
  Reader(Reader&& other) noexcept : key_(other.key_), held_(std::exchange(other.held_, false)) {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  Reader& operator=(Reader&& other) noexcept;

 private:
  void release();  // leaves the program's readers of the file, if among them

  FileKey key_;
  bool held_ = true;  // this one counts among the program's readers of the file
};

}  // namespace vos::fio::lock
