// The window buffer of host files.
#include "fio_host.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "temporary.h"
#include "vos/osio.h"

namespace vos::fio {

namespace {

constexpr long long kSpan = static_cast<long long>(HostFile::kWindow);

// The name through which the file open on descriptor N is linked (N after
// it).
constexpr char kOwnFd[] = "/proc/self/fd/";

// The file layer's stand-ins, for the tests, for a system without /proc
// and one that lets only the privileged link a file by its descriptor.
bool g_refuse_proc = false, g_refuse_descriptor = false;

// The buffer kept for the next window (null: none).  Never destroyed, so
// that files closed at the program's end may still give theirs back.
std::atomic<char*> g_spare_window{nullptr};

// "/proc/self/fd/N" of the descriptor N.
struct OwnFd {
  char path[sizeof kOwnFd + 12];
  explicit OwnFd(int fd) { std::snprintf(path, sizeof path, "%s%d", kOwnFd, fd); }
};

// A proc file system, which nobody may write, at /proc: a file system of
// another kind there (an empty one mounted over it, in a container) would
// link whatever was put at "/proc/self/fd/N".
bool real_proc() {
  struct statfs fs;
  return !g_refuse_proc && ::statfs(kOwnFd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// A link the system refused this process, which the next way may still
// make: ENOENT (Linux lets only the credentials that opened a file link
// it by its descriptor, or one that holds CAP_DAC_READ_SEARCH), EPERM or
// EACCES (a link of a file the process may no longer read and write,
// where the system protects such links).
bool refused(int err) { return err == ENOENT || err == EPERM || err == EACCES; }

// "A", "A and B", "A, B and C".
std::string listed(const std::vector<std::string>& parts) {
  std::string s;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) s += i + 1 == parts.size() ? " and " : ", ";
    s += parts[i];
  }
  return s;
}

}  // namespace

void set_link_refusals(bool proc, bool descriptor) {
  g_refuse_proc = proc;
  g_refuse_descriptor = descriptor;
}

Link link_of(int fd, int dir, bool named) {
  if (!g_refuse_descriptor && ::linkat(fd, "", dir, ".", AT_EMPTY_PATH) != 0 && errno == EEXIST)
    return Link::Descriptor;
  if (real_proc() && ::linkat(AT_FDCWD, OwnFd(fd).path, dir, ".", AT_SYMLINK_FOLLOW) != 0 && errno == EEXIST)
    return Link::Proc;
  return named ? Link::Name : Link::None;
}

int make_unnamed(int dir, Link& link) {
  const int fd = osio::open(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  link = link_of(fd, dir, false);
  if (link != Link::None) return fd;
  ::close(fd);
  errno = EOPNOTSUPP;
  return -1;
}

bool without_unnamed(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

std::unique_ptr<char[]> new_window() {
  if (char* kept = g_spare_window.exchange(nullptr)) return std::unique_ptr<char[]>(kept);
  return std::unique_ptr<char[]>(new char[HostFile::kWindow]);
}

void recycle_window(std::unique_ptr<char[]> buf) {
  if (buf) delete[] g_spare_window.exchange(buf.release());
}

HostFile::~HostFile() {
  // A change session still open at exit is undone: only a close keeps it.
  if (fd_ >= 0) {
    if (journal_ || staged_) abandon();
    else close();
  }
  leave();
}

bool HostFile::holds(int fd, const char* entry) const noexcept {
  struct stat mine, there;
  return ::fstat(fd, &mine) == 0 && ::fstatat(place_.dir(), entry, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
         same_inode(mine, there);
}

void HostFile::drop_temporary() noexcept {
  if (!staged_) return;
  if (!temp_.empty() && holds_this(temp_.c_str())) (void)osio::unlink(place_.dir(), temp_.c_str());
  if (!prior_temp_.empty() && holds(prior_fd_, prior_temp_.c_str()))
    (void)osio::unlink(place_.dir(), prior_temp_.c_str());
}

void HostFile::settle() noexcept { drop_temporary(); }

void HostFile::attach(int hfd, bool append, bool readable, const struct stat* known, Start first) {
  fd_ = hfd;
  append_ = append;
  readable_ = readable;
  wrote_ = false;
  size_held_ = false;
  struct stat st;
  if (known != nullptr) st = *known;
  const bool regular = (known != nullptr || ::fstat(hfd, &st) == 0) && S_ISREG(st.st_mode);
  seekable_ = regular || ::lseek(hfd, 0, SEEK_CUR) >= 0;
  size_ = opened_size_ = regular ? st.st_size : 0;
  pos_ = append ? size_ : 0;
  wstart_ = pos_;
  wlen_ = 0;
  tail_known_ = false;
  dlo_ = dhi_ = 0;
  if (first.bytes && !append && readable) {
    // The window starts with them, as if a fill had read them.
    buf_ = std::move(first.bytes);
    wlen_ = std::min(first.n, kWindow);
    tail_known_ = seekable_ && first.n < first.asked;
    ahead_ = std::min(kWindow, 2 * std::max(kMinFill, wlen_));
  } else {
    buf_ = new_window();  // what it holds is known by wlen_
  }
}

long HostFile::in(char* p, std::size_t n, long long at) {
  if (pager_) return pager_->read(p, n, at);
  for (;;) {
    const ssize_t k = seekable_ ? ::pread(fd_, p, n, at) : ::read(fd_, p, n);
    if (k >= 0 || errno != EINTR) return static_cast<long>(k);
  }
}

bool HostFile::put(long long at, const char* data, std::size_t n) {
  if (pager_) {
    if (pager_->write(at, data, n)) return true;
    why_ = pager_->why();
    return false;
  }
  while (n > 0) {
    const ssize_t k = append_ || !seekable_ ? osio::write(fd_, data, n) : osio::pwrite(fd_, data, n, at);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) {
      why_ = k < 0 ? std::strerror(errno) : "the system wrote nothing";
      return false;
    }
    data += k;
    n -= static_cast<std::size_t>(k);
    at += k;
    wrote_ = true;
  }
  return true;
}

bool HostFile::write_back() {
  if (dlo_ >= dhi_) return true;
  // The dirty bytes lie in the window's known bytes.
  assert(dhi_ <= wlen_ && wlen_ <= kWindow);
  const std::size_t lo = dlo_, n = dhi_ - dlo_;
  dlo_ = dhi_ = 0;
  if (put(wstart_ + static_cast<long long>(lo), buf_.get() + lo, n)) return true;
  // The bytes are lost; the window no longer says what the file holds.
  failed_ = true;
  wlen_ = 0;
  tail_known_ = false;
  return false;
}

bool HostFile::fill(std::size_t upto) {
  // Read ahead of what is needed, more the longer the reading goes on in
  // one direction.
  const std::size_t target = std::min(kWindow, std::max(upto, wlen_ + ahead_));
  ahead_ = std::min(kWindow, ahead_ * 2);
  while (wlen_ < target) {
    const std::size_t want = target - wlen_;
    const long k = in(buf_.get() + wlen_, want, wstart_ + static_cast<long long>(wlen_));
    if (k < 0) return false;
    if (k == 0) {
      tail_known_ = true;
      break;
    }
    wlen_ += static_cast<std::size_t>(k);
    if (static_cast<std::size_t>(k) < want) {
      if (seekable_) tail_known_ = true;  // a regular file ends there
      if (seekable_ || wlen_ >= upto) break;  // a pipe: what has come is enough
    }
  }
  return true;
}

void HostFile::swap_current(Parked& p) {
  std::swap(buf_, p.buf);
  std::swap(wstart_, p.wstart);
  std::swap(wlen_, p.wlen);
  std::swap(tail_known_, p.tail_known);
  std::swap(ahead_, p.ahead);
  std::swap(dlo_, p.dlo);
  std::swap(dhi_, p.dhi);
}

bool HostFile::write_back(Parked& p) {
  if (p.dlo >= p.dhi) return true;
  const std::size_t lo = p.dlo, n = p.dhi - p.dlo;
  p.dlo = p.dhi = 0;
  if (put(p.wstart + static_cast<long long>(lo), p.buf.get() + lo, n)) return true;
  failed_ = true;
  p.wlen = 0;
  p.tail_known = false;
  return false;
}

bool HostFile::drop_parked(long long lo, long long hi) {
  bool ok = true;
  for (std::size_t i = 0; i < parked_.size();) {
    Parked& p = parked_[i];
    if (p.wstart < hi && p.wstart + kSpan > lo) {
      if (!write_back(p)) ok = false;
      parked_.erase(parked_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  return ok;
}

bool HostFile::write_back_all() {
  bool ok = write_back();
  for (Parked& p : parked_)
    if (!write_back(p)) ok = false;
  return ok;
}

bool HostFile::move_window(std::size_t n) {
  // Moving on from the window keeps the read-ahead; a jump starts it small.
  const bool onward = pos_ >= wstart_ && pos_ <= wstart_ + static_cast<long long>(wlen_);
  const long long end = pos_ + static_cast<long long>(n);
  for (Parked& p : parked_) {
    if (pos_ >= p.wstart && end <= p.wstart + kSpan) {
      swap_current(p);
      p.used = ++clock_;
      return true;
    }
  }
  if (dlo_ < dhi_) {  // a clean window has nothing to keep: its bytes are in the file
    if (parked_.size() >= kParked) {
      auto lru = parked_.begin();
      for (auto it = parked_.begin(); it != parked_.end(); ++it)
        if (it->used < lru->used) lru = it;
      const bool ok = write_back(*lru);
      parked_.erase(lru);
      if (!ok) return false;
    }
    Parked p;
    p.buf = new_window();
    p.used = ++clock_;
    swap_current(p);  // the current window is parked, a fresh buffer is current
    parked_.push_back(std::move(p));
  }
  if (!drop_parked(pos_, pos_ + kSpan)) return false;
  wstart_ = pos_;
  wlen_ = 0;
  tail_known_ = false;
  dlo_ = dhi_ = 0;
  ahead_ = onward ? ahead_ : kMinFill;
  return true;
}

HostFile::Status HostFile::write_through(const char* data, std::size_t n) {
  if (!put(pos_, data, n)) {
    failed_ = true;
    return Status::WriteFailed;
  }
  const long long lo = std::max(pos_, wstart_);
  const long long hi = std::min(pos_ + static_cast<long long>(n), wstart_ + static_cast<long long>(wlen_));
  if (lo < hi)
    std::memcpy(buf_.get() + (lo - wstart_), data + (lo - pos_), static_cast<std::size_t>(hi - lo));
  pos_ += static_cast<long long>(n);
  size_ = std::max(size_, pos_);
  return Status::Ok;
}

HostFile::Status HostFile::write(const char* data, std::size_t n) {
  if (n == 0) return Status::Ok;
  if (pager_) return write_through(data, n);
  if (append_) pos_ = size_;
  long long o = pos_ - wstart_;
  if (o < 0 || o + static_cast<long long>(n) > kSpan) {
    if (n >= kWindow) {
      // Too large for the window: written straight through, after the
      // dirty bytes of the windows it meets; the window starts again after
      // it, so the windows put aside that reach there go too (no two
      // windows may hold the same bytes: the older would be written back
      // over the newer).
      const long long end = pos_ + static_cast<long long>(n);
      if (!write_back() || !drop_parked(pos_, end + kSpan)) return Status::WriteFailed;
      const bool ok = put(pos_, data, n);
      wstart_ = pos_ + static_cast<long long>(n);
      wlen_ = 0;
      tail_known_ = false;
      if (!ok) {
        failed_ = true;
        return Status::WriteFailed;
      }
      pos_ += static_cast<long long>(n);
      size_ = std::max(size_, pos_);
      return Status::Ok;
    }
    if (!move_window(n)) return Status::WriteFailed;
    o = pos_ - wstart_;
  }
  std::size_t at = static_cast<std::size_t>(o);
  if (at > wlen_) {
    if (!readable_ || !seekable_) {
      // The bytes between cannot be read: the window starts here instead.
      if (!write_back() || !drop_parked(pos_, pos_ + kSpan)) return Status::WriteFailed;
      wstart_ = pos_;
      wlen_ = 0;
      tail_known_ = false;
      at = 0;
    } else {
      if (!tail_known_ && !fill(at)) return Status::ReadFailed;
      if (at > wlen_) {  // past the end of the file: the gap reads as zeros
        std::memset(buf_.get() + wlen_, 0, at - wlen_);
        wlen_ = at;
      }
    }
  }
  assert(at + n <= kWindow);
  std::memcpy(buf_.get() + at, data, n);
  wlen_ = std::max(wlen_, at + n);
  if (dlo_ >= dhi_) {
    dlo_ = at;
    dhi_ = at + n;
  } else {
    dlo_ = std::min(dlo_, at);
    dhi_ = std::max(dhi_, at + n);
  }
  pos_ += static_cast<long long>(n);
  size_ = std::max(size_, pos_);
  return Status::Ok;
}

HostFile::Status HostFile::read_more(char* out, std::size_t n, std::size_t& got) {
  got = 0;
  if (n == 0) return Status::Ok;
  long long o = pos_ - wstart_;
  if (o < 0 || o + static_cast<long long>(n) > kSpan) {
    if (n >= kWindow) {
      // Too large for the window: read straight from the file, once the
      // dirty bytes of every window are there.
      if (!write_back_all()) return Status::WriteFailed;
      while (got < n) {
        const long k = in(out + got, n - got, pos_ + static_cast<long long>(got));
        if (k < 0) return Status::ReadFailed;
        if (k == 0) break;
        got += static_cast<std::size_t>(k);
      }
      pos_ += static_cast<long long>(got);
      return Status::Ok;
    }
    if (!move_window(n)) return Status::WriteFailed;
    o = pos_ - wstart_;
  }
  const std::size_t at = static_cast<std::size_t>(o);
  // Past the known bytes the file is asked again: another descriptor may
  // have made it longer (not while its size is held and the window holds
  // all of it up to that size).
  const bool to_end = size_held_ && wstart_ + static_cast<long long>(wlen_) >= size_;
  if (at + n > wlen_ && !to_end && !fill(at + n)) return Status::ReadFailed;
  if (at + n > wlen_ && tail_known_ && !parked_.empty() &&
      wstart_ + static_cast<long long>(at) < size_) {
    // The file ends short of what is written: a parked window holds bytes
    // past this one.  Once they are in the file, the bytes between read.
    if (!write_back_all()) return Status::WriteFailed;
    tail_known_ = false;
    if (!fill(at + n)) return Status::ReadFailed;
  }
  if (at < wlen_) {
    got = std::min(n, wlen_ - at);
    assert(at + got <= kWindow);
    std::memcpy(out, buf_.get() + at, got);
  }
  pos_ += static_cast<long long>(got);
  return Status::Ok;
}

int HostFile::getc_slow() {
  char c;
  std::size_t got = 0;
  if (read(&c, 1, got) != Status::Ok) return -2;
  return got == 0 ? -1 : static_cast<unsigned char>(c);
}

long long HostFile::size() {
  if (pager_ || size_held_) return size_;
  struct stat st;
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > size_) size_ = st.st_size;
  return size_;
}

void HostFile::retake_size() {
  struct stat st;
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) size_ = opened_size_ = st.st_size;
}

HostFile::Status HostFile::flush() {
  return write_back_all() && !failed_ ? Status::Ok : Status::WriteFailed;
}

HostFile::Status HostFile::truncate(long long size) {
  if (!write_back_all() || failed_) return Status::WriteFailed;
  parked_.clear();
  if (size < 0) size = 0;
  if (pager_) {
    if (!pager_->cut(size)) {
      why_ = pager_->why();
      failed_ = true;
      return Status::WriteFailed;
    }
  } else if (osio::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    why_ = std::strerror(errno);
    failed_ = true;
    return Status::WriteFailed;
  } else {
    wrote_ = true;
  }
  size_ = size;
  if (wstart_ + static_cast<long long>(wlen_) > size) {
    wlen_ = wstart_ < size ? static_cast<std::size_t>(size - wstart_) : 0;
    tail_known_ = false;
  }
  return Status::Ok;
}

bool HostFile::link_by_name(std::string& why) {
  // The temporary name is linked itself (a link there is linked, never
  // followed) once it is seen to hold this file; what the link gave the
  // name is then checked to be this file, and where it is not (the
  // temporary name was swapped in between) it goes again: the name is
  // compared with the file written, never with the temporary name.
  const int dir = place_.dir();
  const char* name = place_.name().c_str();
  const std::string taken = "another file was put at its temporary name (" + place_.path_of(temp_) + ")";
  if (!holds_this(temp_.c_str())) {
    // Its temporary name renamed to its name by another: it is there.
    if (holds_this(name)) return true;
    why = taken;
    return false;
  }
  if (osio::link(dir, temp_.c_str(), dir, name) != 0) {
    // Refused (a file of another user, say) for what was put there since.
    const int err = errno;
    if (err != EEXIST && !holds_this(temp_.c_str())) why = taken;
    errno = err;
    return false;
  }
  if (holds_this(name)) return true;
  (void)osio::unlink(dir, name);
  why = taken;
  return false;
}

Link HostFile::next_way(Link way) const {
  const Link last = temp_.empty() ? Link::None : Link::Name;
  switch (way) {
    case Link::Descriptor: return real_proc() ? Link::Proc : last;
    case Link::Proc: return last;
    case Link::Name:
    case Link::None: break;
  }
  return Link::None;
}

HostFile::Linked HostFile::link_at_name(std::string& why) {
  const int dir = place_.dir();
  const char* name = place_.name().c_str();
  // Each way the system refused this process, and its reason.
  std::vector<std::string> refusals;
  bool proc_tried = false;
  int err = 0;
  for (Link way = link_; way != Link::None; way = next_way(way)) {
    bool linked = false;
    switch (way) {
      case Link::Descriptor: linked = osio::link(fd_, "", dir, name) == 0; break;
      case Link::Proc:
        proc_tried = true;
        linked = osio::link(AT_FDCWD, OwnFd(fd_).path, dir, name) == 0;
        break;
      case Link::Name: linked = link_by_name(why); break;
      case Link::None: break;
    }
    if (linked) return Linked::Yes;
    err = errno;
    // Said as it is: what the link by name found (`why`), the name taken
    // (EEXIST), a file that lost its last name (no way links it again),
    // or the one way's failure of another kind.
    struct stat mine;
    const bool lost = err == ENOENT && !temp_.empty() && ::fstat(fd_, &mine) == 0 && mine.st_nlink == 0;
    if (!why.empty() || err == EEXIST || lost || (refusals.empty() && !refused(err))) {
      errno = err;
      return Linked::Failed;
    }
    std::string how = way == Link::Descriptor ? "by its descriptor ("
                      : way == Link::Proc     ? "through /proc ("
                                              : "by its temporary name (";
    how += std::strerror(err);
    if (way == Link::Descriptor && err == ENOENT && !copied_)
      how += ": the process's credentials changed after the file was made";
    refusals.push_back(how + ")");
    if (!refused(err)) break;  // a failure of another kind ends it
  }
  assert(!refusals.empty());
  why = "the system refused to link it " + listed(refusals);
  if (link_ == Link::Descriptor && !proc_tried && temp_.empty())
    why += ", and no proc file system is at /proc to link it through";
  errno = err;
  return refused(err) ? Linked::Refused : Linked::Failed;
}

std::string HostFile::not_linked(int err) const {
  struct stat mine;
  if (err == ENOENT && !temp_.empty() && ::fstat(fd_, &mine) == 0 && mine.st_nlink == 0)
    // A file that lost its last name cannot be linked again.
    return "its temporary name (" + place_.path_of(temp_) + ") was removed, or another file put there";
  return std::strerror(err);
}

HostFile::Linked HostFile::link_copy(std::optional<Step>& step, std::string& why) {
  // The copy's bytes are long work, made outside a step: a signal
  // meanwhile drops the copy and the file it is copied from, as it would
  // drop the one.
  step.reset();
  std::string met;
  const bool copied = take_copy(met);
  step.emplace();
  Linked linked = Linked::Failed;
  int err = 0;
  if (copied) {
    std::string copy_why;
    linked = link_at_name(copy_why);
    err = errno;
    if (linked != Linked::Yes) met = "cannot give it its name: " + (copy_why.empty() ? not_linked(err) : copy_why);
    // A name taken meanwhile is said as such, whichever file was linked.
    if (linked == Linked::Yes || (copy_why.empty() && err == EEXIST)) why.clear();
  }
  if (!why.empty()) why += "; and its copy under the process's present credentials failed: " + met;
  errno = err;
  return linked;
}

Journal::Outcome HostFile::publish(const std::string& refusal) {
  using Outcome = Journal::Outcome;
  // A signal's handler finds the temporary name, or the file at its name.
  std::optional<Step> step(std::in_place);
  std::string why = refusal;
  Linked linked = refusal.empty() ? link_at_name(why) : Linked::Refused;
  // No way the system lets this process: its copy is linked instead.
  if (linked == Linked::Refused) linked = link_copy(step, why);
  const int err = errno;
  // Put at its name already, by another who may write the directory (its
  // temporary name renamed there): the file written, whole and synced, is
  // at its name as a link would have put it.
  if (linked != Linked::Yes && err == EEXIST && why.empty() && holds_this(place_.name().c_str()))
    linked = Linked::Yes;
  if (linked != Linked::Yes) {
    name_taken_ = why.empty() && err == EEXIST;
    if (name_taken_) why_ = "a file of that name was made meanwhile";
    else why_ = "cannot give it its name: " + (why.empty() ? not_linked(err) : why);
    return Outcome::Failed;
  }
  // The commit point: the file is at its name, whole and synced.  What
  // fails from here on is said, and the file stays.
  staged_ = false;
  Outcome end = Outcome::Done;
  if (!temp_.empty() || !prior_temp_.empty()) {
    // Its temporary name goes while it still names the file (another
    // file put there is left as it is).
    if (!temp_.empty() && holds_this(temp_.c_str()) && osio::unlink(place_.dir(), temp_.c_str()) != 0) {
      // The next writer of the name removes it (a dead writer's).
      why_ = "cannot remove its temporary name (" + place_.path_of(temp_) + "): " + std::strerror(errno);
      end = Outcome::Kept;
    }
    // So does that of the file it was copied from (which a sticky
    // directory keeps from a process that is no longer its owner: it
    // stays as a dead writer's temporary does).
    if (!prior_temp_.empty() && holds(prior_fd_, prior_temp_.c_str()) &&
        osio::unlink(place_.dir(), prior_temp_.c_str()) != 0 && end == Outcome::Done) {
      why_ = "cannot remove the temporary name (" + place_.path_of(prior_temp_) +
             ") of the file it was copied from: " + std::strerror(errno);
      end = Outcome::Kept;
    }
    temp_.clear();
    prior_temp_.clear();
    leave();
  }
  if (prior_fd_ >= 0) ::close(prior_fd_);
  prior_fd_ = -1;
  if (!place_.sync() && end == Outcome::Done) {
    why_ = "cannot sync the directory (" + place_.dir_path() + "): " + std::strerror(errno);
    end = Outcome::Kept;
  }
  return end;
}

Journal::Outcome HostFile::commit() {
  using Outcome = Journal::Outcome;
  if (journal_) {
    if (!pager_->write_back()) {
      why_ = pager_->why();
      failed_ = true;  // a failed write, as one before the close would be
      return Outcome::Failed;
    }
    const Outcome end = journal_->commit();
    if (end != Outcome::Done) why_ = journal_->why();
    return end;
  }
  if (!staged_) return Outcome::Done;
  // A temporary is given its mode before it is synced and linked.  The
  // system refuses that to a process that is no longer its owner (one
  // that made it and then dropped privileges): such a file is never
  // linked with the mode it has, its copy is (publish()).
  std::string refusal;
  if (!temp_.empty() && mode_ != kTemporaryMode && osio::fchmod(fd_, mode_) != 0) {
    const int err = errno;
    struct stat mine;
    if (err != EPERM || ::fstat(fd_, &mine) != 0 || mine.st_uid == ::geteuid()) {
      why_ = std::string("cannot give it its mode: ") + std::strerror(err);
      return Outcome::Failed;
    }
    refusal = std::string("the system refused to give it its mode (") + std::strerror(err) + ")";
  }
  if (refusal.empty() && osio::fsync(fd_) != 0) {
    why_ = std::string("cannot sync it: ") + std::strerror(errno);
    return Outcome::Failed;
  }
  return publish(refusal);
}

HostFile::Status HostFile::close() {
  using Outcome = Journal::Outcome;
  const bool kept_change = journal_ || staged_;
  Outcome end = write_back_all() && !failed_ ? commit() : Outcome::Failed;
  if (end == Outcome::Failed && (journal_ || staged_)) {
    // A change that cannot be kept is undone whole.
    const std::string why = why_;
    const bool taken = name_taken_;
    abandon();
    why_ = why;
    return taken ? Status::NameTaken : Status::WriteFailed;
  }
  pager_.reset();
  journal_.reset();
  // The close of a file nothing was written to loses nothing: only that
  // of a file written says how it went.
  const bool written = kept_change || wrote_;
  const int closed = written ? osio::close(fd_) : ::close(fd_);
  if (written && closed != 0 && end == Outcome::Done) {
    // A change kept stays so; a plain file may have lost what was written.
    why_ = kept_change ? std::string("cannot close it: ") + std::strerror(errno) : std::string(std::strerror(errno));
    end = kept_change ? Outcome::Kept : Outcome::Failed;
  }
  fd_ = -1;
  recycle_window(std::move(buf_));
  parked_.clear();
  switch (end) {
    case Outcome::Done: return Status::Ok;
    case Outcome::Kept: return Status::Kept;
    case Outcome::Failed: break;
  }
  return Status::WriteFailed;
}

HostFile::Status HostFile::abandon() {
  dlo_ = dhi_ = 0;
  parked_.clear();
  bool ok = true;
  pager_.reset();
  if (journal_) {
    ok = journal_->rollback();
    if (!ok) why_ = journal_->why();
    journal_.reset();
  }
  {
    Step step;
    drop_temporary();
    staged_ = false;
    temp_.clear();
    prior_temp_.clear();
    leave();
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (prior_fd_ >= 0) ::close(prior_fd_);
  prior_fd_ = -1;
  recycle_window(std::move(buf_));
  return ok ? Status::Ok : Status::WriteFailed;
}

}  // namespace vos::fio
