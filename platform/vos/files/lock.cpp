// The locks of readers and writers of a file (see lock.h).
#include "lock.h"

#include <fcntl.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <utility>
#include <vector>

#include "platform/clock.h"

namespace vos::fio::lock {
namespace {

// The locked bytes: far past the end of any file, so that they never stand
// in the way of reading or writing the file itself.
constexpr off_t kBase = static_cast<off_t>(1) << 62;
// PENDING and SHARED lie side by side: a reader locks both in one call.
constexpr off_t kPending = kBase;
constexpr off_t kShared = kBase + 1;
constexpr off_t kReserved = kBase + 2;

// The first and the longest pause between two tries, in seconds.
constexpr double kFirstPause = 0.001;
constexpr double kLongestPause = 0.1;
constexpr double kMsPerSecond = 1000.0;

// Sets a lock of `type` on the `n` bytes at `at`: 0, or the errno of the
// failure.
int set(int fd, short type, off_t at, off_t n = 1) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = n;
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

Result result_of(int err) {
  if (err == 0) return Result::Ok;
  errno = err;
  return err == EAGAIN || err == EACCES ? Result::Busy : Result::Unsupported;
}

// Tries `attempt` until it gives anything but Busy or `until` has passed.
template <class Attempt>
Result keep_trying(Attempt attempt, std::int64_t until) {
  Backoff backoff(until);
  for (;;) {
    const Result r = attempt();
    if (r != Result::Busy || !backoff.pause()) return r;
  }
}

struct Here {
  int readers = 0;
  bool writing = false;  // a handle of this program holds EXCLUSIVE
};

// The files this program reads or writes now, each with what its handles
// hold: a few at a time, looked up on every open and close, so kept in a
// plain array (no allocation once it has grown to the most files open at
// once).
class Registry {
 public:
  // The entry of `key`, or nullptr when the program holds nothing of it.
  Here* find(const FileKey& key) {
    for (auto& e : files_)
      if (e.first == key) return &e.second;
    return nullptr;
  }
  // The entry of `key`, made when there is none.
  Here& at(const FileKey& key) {
    if (Here* h = find(key)) return *h;
    files_.emplace_back(key, Here{});
    return files_.back().second;
  }
  // Drops the entry of `key` when its program holds nothing of the file.
  void forget_if_idle(const FileKey& key) {
    for (std::size_t i = 0; i < files_.size(); ++i) {
      if (files_[i].first != key) continue;
      if (files_[i].second.readers == 0 && !files_[i].second.writing) {
        files_[i] = files_.back();
        files_.pop_back();
      }
      return;
    }
  }

 private:
  std::vector<std::pair<FileKey, Here>> files_;
};

// Never destroyed: files still open when the program ends leave it late
// in that end (fio.cpp).
Registry& registry() {
  static auto* files = new Registry;
  return *files;
}

void forget_if_idle(const FileKey& key) { registry().forget_if_idle(key); }

}  // namespace

std::int64_t deadline(double seconds) { return platform::plat_deadline_ms(seconds); }

Backoff::Backoff(std::int64_t until) : until_(until), next_(kFirstPause) {}

bool Backoff::pause() {
  const std::int64_t left_ms = until_ - platform::plat_now_ms();
  if (left_ms <= 0) return false;
  // The deadline is on the scaled clock, a pause asked for unscaled.
  const double left = static_cast<double>(left_ms) / kMsPerSecond / platform::plat_time_scale();
  platform::plat_sleep(std::min(next_, left));
  next_ = std::min(next_ * 2, kLongestPause);
  return true;
}

Result try_shared(int fd, const FileKey& key) {
  const Here* here = registry().find(key);
  if (here != nullptr && here->writing) return Result::Own;
  // A handle of this program reads the file already: no writer can write
  // it meanwhile, and one that waits (PENDING) waits for that handle in
  // any case, so this one comes in on the program's own SHARED.
  if (here != nullptr && here->readers > 0) return result_of(set(fd, F_RDLCK, kShared));
  // PENDING too, for a moment: a writer that waits or writes holds it.
  const int err = set(fd, F_RDLCK, kPending, 2);
  if (err == 0) set(fd, F_UNLCK, kPending);
  return result_of(err);
}

Result take_shared(int fd, const FileKey& key, std::int64_t until) {
  return keep_trying([fd, &key] { return try_shared(fd, key); }, until);
}

void drop_all(int fd, const FileKey& key) {
  set(fd, F_UNLCK, kBase, 3);
  forget_writer(key);
}

Result take_reserved(int fd) { return result_of(set(fd, F_WRLCK, kReserved)); }

Result fence_reserved(int fd) { return result_of(set(fd, F_RDLCK, kReserved)); }

bool writer_at_work(int fd) {
  // A read lock is in the way of a write lock only: asking for a read
  // lock finds the writer's lock and nobody else's.
  struct flock fl = {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kReserved;
  fl.l_len = 1;
  return ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

Result try_pending(int fd) { return result_of(set(fd, F_WRLCK, kPending)); }

Result take_exclusive(int fd, const FileKey& key, std::int64_t until) {
  if (readers_here(key) > 0) return Result::Own;
  // Readers hold PENDING only for a moment; once it is ours, no new reader
  // comes in, and those still reading are waited for.
  Result r = keep_trying([fd] { return result_of(set(fd, F_WRLCK, kPending)); }, until);
  if (r != Result::Ok) return r;
  r = keep_trying([fd] { return result_of(set(fd, F_WRLCK, kShared)); }, until);
  if (r != Result::Ok) {
    const int err = errno;
    set(fd, F_UNLCK, kPending);
    errno = err;
    return r;
  }
  // One handle of a program at a time writes a file (a second writer is
  // refused at its open, a reader of this program keeps it out).
  assert(!registry().at(key).writing);
  registry().at(key).writing = true;
  return Result::Ok;
}

void drop_to_shared(int fd, const FileKey& key) {
  set(fd, F_RDLCK, kShared);
  set(fd, F_UNLCK, kPending);
  forget_writer(key);
}

void forget_writer(const FileKey& key) {
  if (Here* here = registry().find(key)) here->writing = false;
  forget_if_idle(key);
}

int readers_here(const FileKey& key) {
  const Here* here = registry().find(key);
  return here == nullptr ? 0 : here->readers;
}

Reader::Reader(const FileKey& key) : key_(key) {
  // A handle of this program that writes the file keeps its readers out.
  assert(!registry().at(key).writing);
  ++registry().at(key).readers;
}

Reader::~Reader() { release(); }

Reader& Reader::operator=(Reader&& other) noexcept {
  if (this != &other) {
    release();
    key_ = other.key_;
    held_ = std::exchange(other.held_, false);
  }
  return *this;
}

void Reader::release() {
  if (!std::exchange(held_, false)) return;
  Here* here = registry().find(key_);
  assert(here != nullptr && here->readers > 0);
  if (here != nullptr && here->readers > 0) --here->readers;
  forget_if_idle(key_);
}

}  // namespace vos::fio::lock
