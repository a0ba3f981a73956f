// The host calls that change what a file or a directory holds on disk.
//
// Every write, cut, copy, sync, creation, link, removal and change of mode
// the file layer makes goes through these entry points, so that a test can stand between the
// file layer and the disk: count the calls, fail one, or record what would
// be lost if the power went at a given sync.  Production code never
// replaces them; they behave as the host calls of the same names (a failure
// is -1 with errno set).  Names are taken relative to a directory the
// caller holds open (`dir`; AT_FDCWD for the working directory), as
// openat, unlinkat and linkat take them.
//
// A test that stands between pwrite and the disk sees the gathered writes
// (pwritev) too: when the ops put in force replace pwrite but leave pwritev
// the host's (or set none), a gathered write goes through their pwrite as
// one write of its bytes joined; and so do copies (copy_range): where the
// ops put in force replace pwrite but leave copy_range the host's (or set
// none), none is in force, and the file layer copies by reading and
// writing through their pwrite.  The other calls after `pwritev` (the
// close of a file the layer wrote, the attribute calls and the change of
// mode) may be left null in the ops put in force: a null one is the
// host's.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

namespace vos::osio {

struct Ops {
  ssize_t (*pwrite)(int fd, const void* buf, size_t n, off_t at);
  ssize_t (*write)(int fd, const void* buf, size_t n);  // appends and streams
  int (*ftruncate)(int fd, off_t size);
  int (*fsync)(int fd);  // a file's data and size, or a directory's entries
  int (*open)(int dir, const char* name, int flags, mode_t mode);  // may create a file
  int (*unlink)(int dir, const char* name);
  // Links the file at `from` at `to`; fails when `to` exists.  A link at
  // `from` is linked itself, but "/proc/self/fd/N" (`from_dir` AT_FDCWD)
  // is followed to the file open on N; and an empty `from` links the file
  // open on `from_dir` itself (linkat's AT_EMPTY_PATH), where the system
  // lets this process (ENOENT where it does not).
  int (*link)(int from_dir, const char* from, int to_dir, const char* to);
  // The bytes of `cnt` buffers in turn, as one write at `at` (see above).
  ssize_t (*pwritev)(int fd, const struct iovec* iov, int cnt, off_t at);
  // Closes a file the layer wrote (the descriptor is gone even when it
  // fails, as on Linux; a failure may mean written bytes were lost).
  int (*close)(int fd) = nullptr;
  // Sets and removes an extended attribute of the file open on `fd`.
  int (*fsetxattr)(int fd, const char* name, const void* value, size_t size, int flags) = nullptr;
  int (*fremovexattr)(int fd, const char* name) = nullptr;
  // Sets the mode of the file open on `fd`.
  int (*fchmod)(int fd, mode_t mode) = nullptr;
  // Copies up to `n` bytes of the file open on `from`, at `from_at`, into
  // the one open on `to`, at `to_at`, in the system (copy_file_range):
  // the count copied, 0 at the end of `from`; -1 with EXDEV, EINVAL,
  // EOPNOTSUPP or ENOSYS where the system cannot copy between the two so.
  ssize_t (*copy_range)(int from, off_t from_at, int to, off_t to_at, size_t n) = nullptr;
};

// The calls in force.
const Ops& ops();

// The host's own calls.
const Ops& host_ops();

// Puts `ops` in force (until the next call); returns what was in force.
Ops replace(const Ops& ops);

// Shorthands for the calls in force.
inline ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) { return ops().pwrite(fd, buf, n, at); }
inline ssize_t write(int fd, const void* buf, size_t n) { return ops().write(fd, buf, n); }
inline int ftruncate(int fd, off_t size) { return ops().ftruncate(fd, size); }
inline int fsync(int fd) { return ops().fsync(fd); }
inline int open(int dir, const char* name, int flags, mode_t mode) { return ops().open(dir, name, flags, mode); }
inline int unlink(int dir, const char* name) { return ops().unlink(dir, name); }
inline int link(int from_dir, const char* from, int to_dir, const char* to) {
  return ops().link(from_dir, from, to_dir, to);
}
ssize_t pwritev(int fd, const struct iovec* iov, int cnt, off_t at);
inline int close(int fd) { return ops().close(fd); }
inline int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  return ops().fsetxattr(fd, name, value, size, flags);
}
inline int fremovexattr(int fd, const char* name) { return ops().fremovexattr(fd, name); }
inline int fchmod(int fd, mode_t mode) { return ops().fchmod(fd, mode); }
// As Ops::copy_range; -1 with EOPNOTSUPP where none is in force (above).
ssize_t copy_range(int from, off_t from_at, int to, off_t to_at, size_t n);

}  // namespace vos::osio
