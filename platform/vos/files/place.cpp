// Where a file lies, held open (see place.h).
#include "place.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "vos/osio.h"

namespace vos::fio {
namespace {

// The path the system gives for the open descriptor `fd`; "" when it gives
// none (no /proc, or a file without a name).
std::string path_of_fd(int fd) {
  char link[32], buf[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  // A message names a place by this path beside the reason a call failed
  // with, read from errno in the same expression: asking /proc (which may
  // not be there) must not change that reason.
  const int reason = errno;
  const ssize_t n = ::readlink(link, buf, sizeof buf);
  errno = reason;
  if (n <= 0 || n >= static_cast<ssize_t>(sizeof buf) || buf[0] != '/') return "";
  std::string path(buf, static_cast<std::size_t>(n));
  // A file whose name is gone.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    return "";
  return path;
}

// Opens the directory `dir`: for reading where it may be read (a sync
// needs that), else only as a place to reach its entries from, keeping
// why it could not be read in `unreadable`.  -1 when it cannot be reached.
int open_dir(const std::string& dir, int& unreadable) {
  unreadable = 0;
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0 && errno == EACCES) {
    unreadable = errno;
    dfd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  return dfd;
}

std::string base_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string dir_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

Place& Place::operator=(Place&& other) noexcept {
  if (this != &other) {
    if (dir_ >= 0) ::close(dir_);
    dir_ = std::exchange(other.dir_, -1);
    unreadable_ = other.unreadable_;
    name_ = std::move(other.name_);
    given_ = std::move(other.given_);
  }
  return *this;
}

Place::~Place() {
  if (dir_ >= 0) ::close(dir_);
}

bool Place::find(int fd, const struct stat& st, const std::string& path, bool through_link) {
  std::string unopened;  // the last directory that could not be opened
  int err = 0;           // ... and why
  // The name resolved again may meet a rename on the way: a few tries.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string at = through_link || attempt > 0 ? path_of_fd(fd) : path;
    if (at.empty()) {
      char buf[PATH_MAX];
      if (::realpath(path.c_str(), buf) == nullptr) break;
      at = buf;
    }
    const std::string dir = dir_of(at), name = base_of(at);
    int unreadable = 0;
    const int dfd = open_dir(dir, unreadable);
    if (dfd < 0) {
      unopened = dir;
      err = errno;
      continue;
    }
    struct stat ns;
    if (!name.empty() && ::fstatat(dfd, name.c_str(), &ns, AT_SYMLINK_NOFOLLOW) == 0 && same_inode(ns, st)) {
      hold(dfd, unreadable, name, dir);
      return true;
    }
    ::close(dfd);
  }
  if (dir_ >= 0) ::close(dir_);
  dir_ = -1;
  unreadable_ = 0;
  name_.clear();
  given_ = unopened;
  errno = unopened.empty() ? ENOENT : err;
  return false;
}

Place::Named Place::named(int fd, const std::string& path) {
  const std::string name = base_of(path);
  if (name.empty() || name == "." || name == "..") return Named::Other;
  struct stat st, ns;
  if (::fstat(fd, &st) != 0) return Named::Other;
  const std::string dir = dir_of(path);
  int unreadable = 0;
  const int dfd = open_dir(dir, unreadable);
  if (dfd < 0) return Named::Other;
  Named found = Named::Mine;
  if (::fstatat(dfd, name.c_str(), &ns, AT_SYMLINK_NOFOLLOW) != 0) found = errno == ENOENT ? Named::Gone : Named::Other;
  else if (!same_inode(ns, st)) found = Named::Other;
  if (found == Named::Other) {
    ::close(dfd);
    return found;
  }
  hold(dfd, unreadable, name, dir);
  return found;
}

bool Place::for_new(const std::string& path) {
  const std::string dir = dir_of(path);
  int unreadable = 0;
  const int dfd = open_dir(dir, unreadable);
  if (dfd < 0) return false;
  hold(dfd, unreadable, base_of(path), dir);
  return true;
}

void Place::hold(int dfd, int unreadable, const std::string& name, const std::string& dir) {
  if (dir_ >= 0) ::close(dir_);
  dir_ = dfd;
  unreadable_ = unreadable;
  name_ = name;
  given_ = dir;
}

std::string Place::dir_path() const {
  if (dir_ < 0) return given_;
  const std::string now = path_of_fd(dir_);
  return now.empty() ? given_ : now;
}

std::string Place::path_of(const std::string& entry) const {
  const std::string dir = dir_path();
  return dir == "/" ? "/" + entry : dir + "/" + entry;
}

bool Place::sync() const {
  if (unreadable_ != 0) {
    errno = unreadable_;
    return false;
  }
  return osio::fsync(dir_) == 0;
}

bool Place::stat_entry(const std::string& entry, struct stat& st) const {
  return ::fstatat(dir_, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace vos::fio
