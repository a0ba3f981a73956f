// The host calls that change files on disk, replaceable by tests.
#include "vos/osio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace vos::osio {
namespace {

ssize_t host_pwrite(int fd, const void* buf, size_t n, off_t at) { return ::pwrite(fd, buf, n, at); }
ssize_t host_write(int fd, const void* buf, size_t n) { return ::write(fd, buf, n); }
int host_ftruncate(int fd, off_t size) { return ::ftruncate(fd, size); }
int host_fsync(int fd) {
  // A pipe or a terminal has nothing to sync.
  if (::fsync(fd) == 0) return 0;
  return errno == EINVAL ? 0 : -1;
}
int host_open(int dir, const char* name, int flags, mode_t mode) { return ::openat(dir, name, flags, mode); }
int host_unlink(int dir, const char* name) { return ::unlinkat(dir, name, 0); }
// Follows `from` only when it is "/proc/self/fd/N", which names the file
// open on N itself; any other link at `from` is linked as it is.  An
// empty `from` is the file open on `from_dir`.
int host_link(int from_dir, const char* from, int to_dir, const char* to) {
  constexpr char kOwnFd[] = "/proc/self/fd/";
  const bool own_fd = std::strncmp(from, kOwnFd, sizeof kOwnFd - 1) == 0;
  return ::linkat(from_dir, from, to_dir, to, *from == '\0' ? AT_EMPTY_PATH : own_fd ? AT_SYMLINK_FOLLOW : 0);
}

ssize_t host_pwritev(int fd, const struct iovec* iov, int cnt, off_t at) { return ::pwritev(fd, iov, cnt, at); }
int host_close(int fd) { return ::close(fd); }
int host_fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  return ::fsetxattr(fd, name, value, size, flags);
}
int host_fremovexattr(int fd, const char* name) { return ::fremovexattr(fd, name); }
int host_fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
ssize_t host_copy_range(int from, off_t from_at, int to, off_t to_at, size_t n) {
  loff_t in = from_at, out = to_at;
  return ::copy_file_range(from, &in, to, &out, n, 0);
}

constexpr Ops kHost{host_pwrite, host_write,  host_ftruncate, host_fsync,     host_open,
                    host_unlink, host_link,   host_pwritev,   host_close,     host_fsetxattr,
                    host_fremovexattr, host_fchmod, host_copy_range};

Ops g_ops = kHost;

}  // namespace

const Ops& ops() { return g_ops; }

const Ops& host_ops() { return kHost; }

Ops replace(const Ops& ops) {
  Ops old = g_ops;
  g_ops = ops;
  // A pwrite stood between the file layer and the disk sees every write.
  if (g_ops.pwrite != host_pwrite && g_ops.pwritev == host_pwritev) g_ops.pwritev = nullptr;
  // ... and every copy: none is in force then (the file layer copies
  // through pwrite).
  if (g_ops.copy_range == nullptr && g_ops.pwrite == host_pwrite) g_ops.copy_range = host_copy_range;
  if (g_ops.pwrite != host_pwrite && g_ops.copy_range == host_copy_range) g_ops.copy_range = nullptr;
  if (g_ops.close == nullptr) g_ops.close = host_close;
  if (g_ops.fsetxattr == nullptr) g_ops.fsetxattr = host_fsetxattr;
  if (g_ops.fremovexattr == nullptr) g_ops.fremovexattr = host_fremovexattr;
  if (g_ops.fchmod == nullptr) g_ops.fchmod = host_fchmod;
  return old;
}

ssize_t pwritev(int fd, const struct iovec* iov, int cnt, off_t at) {
  if (g_ops.pwritev != nullptr) return g_ops.pwritev(fd, iov, cnt, at);
  std::size_t n = 0;
  for (int i = 0; i < cnt; ++i) n += iov[i].iov_len;
  const std::unique_ptr<char[]> joined(new char[n > 0 ? n : 1]);
  std::size_t k = 0;
  for (int i = 0; i < cnt; ++i) {
    std::memcpy(joined.get() + k, iov[i].iov_base, iov[i].iov_len);
    k += iov[i].iov_len;
  }
  return g_ops.pwrite(fd, joined.get(), n, at);
}

ssize_t copy_range(int from, off_t from_at, int to, off_t to_at, size_t n) {
  if (g_ops.copy_range != nullptr) return g_ops.copy_range(from, from_at, to, to_at, n);
  errno = EOPNOTSUPP;
  return -1;
}

}  // namespace vos::osio
