// The copy of a staged new file that the system lets this process link
// nowhere (see fio_host.h, HostFile::take_copy; docs/locking.md, "New
// tables").  A program that made a new file and then changed its
// credentials (a set-user-ID program that drops to its user) is refused
// every link of it: the link by descriptor, for credentials other than
// those that opened it; through /proc and by its temporary name, where
// the system protects links to a file of another user that the process
// may not write.  A file its present credentials make in the same
// directory is theirs to link: the staged file's bytes are copied into
// one, read and written through the descriptors, never through a name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "ending.h"
#include "fio_host.h"
#include "temporary.h"
#include "vos/osio.h"

namespace vos::fio {
namespace {

// The most bytes one copy in the system is asked for: a signal that
// comes during the copy is answered after that many at the latest.
constexpr std::size_t kCopyChunk = std::size_t{16} << 20;

// A failure of copy_range that says the system cannot copy between the
// two files so (or none is in force): the bytes are read and written.
bool cannot_copy_so(int err) { return err == EXDEV || err == EINVAL || err == EOPNOTSUPP || err == ENOSYS; }

// Writes the `n` bytes of `data` into `to` at `at` (through the write
// seam), all or fail (`met` said).
bool put_all(int to, const char* data, std::size_t n, off_t at, std::string& met) {
  while (n > 0) {
    const ssize_t k = osio::pwrite(to, data, n, at);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) {
      met = std::string("cannot copy its bytes: ") + (k < 0 ? std::strerror(errno) : "the system wrote nothing");
      return false;
    }
    data += k;
    n -= static_cast<std::size_t>(k);
    at += k;
  }
  return true;
}

// Copies the first `size` bytes of the file open on `from` into the empty
// file open on `to`: in the system where it can, else read and written
// through a window buffer (so the memory used does not grow with the
// file).  False, `met` said, on a failure.
bool copy_bytes(int from, int to, off_t size, std::string& met) {
  std::unique_ptr<char[]> buf;  // taken when the bytes are read and written
  bool in_system = true;
  off_t at = 0;
  bool ok = true;
  while (ok && at < size) {
    const std::size_t left = static_cast<std::size_t>(size - at);
    ssize_t k = 0;
    if (in_system) {
      k = osio::copy_range(from, at, to, at, std::min(left, kCopyChunk));
      if (k < 0 && errno == EINTR) continue;
      if (k < 0 && cannot_copy_so(errno)) {
        in_system = false;
        continue;
      }
      if (k < 0) met = std::string("cannot copy its bytes: ") + std::strerror(errno);
    } else {
      if (!buf) buf = new_window();
      k = ::pread(from, buf.get(), std::min(left, HostFile::kWindow), at);
      if (k < 0 && errno == EINTR) continue;
      if (k < 0) met = std::string("cannot read its bytes: ") + std::strerror(errno);
      else if (k > 0 && !put_all(to, buf.get(), static_cast<std::size_t>(k), at, met))
        k = -1;
    }
    if (k == 0) met = "cannot copy its bytes: it ended at byte " + std::to_string(at) + " of " + std::to_string(size);
    ok = k > 0;
    if (ok) at += k;
  }
  recycle_window(std::move(buf));
  return ok;
}

}  // namespace

bool HostFile::take_copy(std::string& met) {
  assert(staged_ && prior_fd_ < 0 && !copied_);
  struct stat from;
  if (::fstat(fd_, &from) != 0) {
    met = std::string("cannot read it: ") + std::strerror(errno);
    return false;
  }
  // The mode the file was made with (0666 less the umask, or as the
  // directory's default ACL says): an unnamed file has it, one under a
  // temporary name was to be given it by its close (which the system
  // refuses a process that no longer owns it).
  const mode_t mode = temp_.empty() ? from.st_mode & 07777 : mode_;
  {
    // From its making on, the copy is the staged file, which a signal
    // that ends the program drops with the file it is copied from.
    Step step;
    const int dir = place_.dir();
    std::string temp;
    mode_t made = 0;
    Link link = Link::None;
    int fd = make_unnamed(dir, link);
    struct stat st;
    if (fd >= 0) made = ::fstat(fd, &st) == 0 ? st.st_mode & 07777 : 0;
    else if (without_unnamed(errno) && (fd = make_temporary(place_, temp, made)) >= 0)
      link = link_of(fd, dir, true);
    if (fd < 0) {
      met = "cannot make a file in the directory (" + place_.dir_path() + "): " + std::strerror(errno);
      return false;
    }
    prior_fd_ = fd_;
    prior_temp_ = std::move(temp_);
    fd_ = fd;
    temp_ = std::move(temp);
    link_ = link;
    mode_ = temp_.empty() ? made : kTemporaryMode;  // the mode it has now
    copied_ = true;
    if (!temp_.empty() || !prior_temp_.empty()) enter();
  }
  if (!copy_bytes(prior_fd_, fd_, from.st_size, met)) return false;
  if (mode != mode_ && osio::fchmod(fd_, mode) != 0) {
    met = std::string("cannot give it its mode: ") + std::strerror(errno);
    return false;
  }
  mode_ = mode;
  if (osio::fsync(fd_) != 0) {
    met = std::string("cannot sync it: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace vos::fio
