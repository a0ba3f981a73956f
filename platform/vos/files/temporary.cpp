// The temporary names of new files (see temporary.h).
#include "temporary.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include "lock.h"
#include "vos/osio.h"

namespace vos::fio {
namespace {

// The bytes of a hash of a long name kept in its stem.
constexpr std::size_t kHashDigits = 16;
constexpr char kHashMark = '~';
// Tries at a fresh name before a new file is given up.
constexpr int kNameTries = 16;

// `v` as `n` lower-case hex digits.
std::string hex(std::uint64_t v, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s(n, '0');
  for (std::size_t i = n; i-- > 0; v >>= 4) s[i] = kDigits[v & 0xf];
  return s;
}

// FNV-1a, 64 bits: the same on every host and in every run.
std::uint64_t name_hash(std::string_view name) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const char c : name) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

// 64 bits nobody can tell beforehand: the system's random bytes (where it
// gives none, the clock, the process and a count, mixed).
std::uint64_t random_bits() {
  std::uint64_t r = 0;
  if (::getrandom(&r, sizeof r, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof r)) return r;
  static std::atomic<std::uint64_t> count{0};
  std::uint64_t z = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    (static_cast<std::uint64_t>(::getpid()) << 32) ^ (++count * 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Closes a host descriptor on every way out.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// True when `name` ends as a stem of a hash does: "~" and 16 lower-case
// hex digits.
bool hashed_shape(std::string_view name) {
  if (name.size() <= kHashDigits || name[name.size() - kHashDigits - 1] != kHashMark) return false;
  return name.substr(name.size() - kHashDigits).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

long name_limit(int dir) {
  const long limit = ::fpathconf(dir, _PC_NAME_MAX);
  return limit > 0 ? limit : NAME_MAX;
}

std::string temporary_stem(std::string_view name, long limit) {
  const std::size_t room = limit > 0 ? static_cast<std::size_t>(limit) : 0;
  const std::size_t suffix = kNewMark.size() + kTagDigits;
  // A name is its own stem only where it has not the shape of a stem of a
  // hash, which may be another name's: so no two names share one.
  if (name.size() + suffix <= room && !hashed_shape(name)) return std::string(name);
  const std::size_t fixed = suffix + 1 + kHashDigits;
  const std::size_t head = room > fixed ? room - fixed : 0;
  return std::string(name.substr(0, head)) + kHashMark + hex(name_hash(name), kHashDigits);
}

std::string temporary_name(std::string_view stem, std::uint64_t drawn) {
  std::string name(stem);
  name += kNewMark;
  name += hex(drawn, kDrawnDigits);
  name += hex(name_hash(name), kMarkDigits);
  return name;
}

bool is_temporary(std::string_view stem, std::string_view entry) {
  if (entry.size() != stem.size() + kNewMark.size() + kTagDigits || entry.substr(0, stem.size()) != stem ||
      entry.substr(stem.size(), kNewMark.size()) != kNewMark)
    return false;
  const std::string_view tag = entry.substr(stem.size() + kNewMark.size());
  if (tag.find_first_not_of("0123456789abcdef") != std::string_view::npos) return false;
  const std::string_view marked = entry.substr(0, entry.size() - kMarkDigits);
  return tag.substr(kDrawnDigits) == hex(name_hash(marked), kMarkDigits);
}

bool is_any_temporary(std::string_view name) {
  const std::size_t mark = name.rfind(kNewMark);
  return mark != std::string_view::npos && is_temporary(name.substr(0, mark), name);
}

int make_temporary(const Place& place, std::string& temp, mode_t& mode) {
  const std::string stem = temporary_stem(place.name(), name_limit(place.dir()));
  int err = EEXIST;  // why the last name tried was not kept
  for (int tries = 0; tries < kNameTries; ++tries) {
    temp = temporary_name(stem, random_bits());
    const int fd = osio::open(place.dir(), temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;  // another name, drawn afresh
      return -1;
    }
    // The lock first, then the name looked at again: a remover that took
    // the lock before this writer did has removed the name or will, and
    // one that removed it and let the lock go is seen here.  A file
    // system without locks keeps the file all the same.
    const lock::Result held = lock::take_reserved(fd);
    struct stat mine, there;
    if (held != lock::Result::Ok && held != lock::Result::Unsupported) {
      err = EEXIST;  // a remover holds it
    } else if (::fstat(fd, &mine) != 0) {
      err = errno;
    } else if (!place.stat_entry(temp, there) || !same_inode(mine, there)) {
      err = EEXIST;  // removed, or another file put there
    } else {
      // Its writer's alone until its close gives it the mode it was made
      // with.
      mode = mine.st_mode & 07777;
      if (mode == kTemporaryMode || osio::fchmod(fd, kTemporaryMode) == 0) return fd;
      err = errno;
      (void)osio::unlink(place.dir(), temp.c_str());
      ::close(fd);
      break;
    }
    ::close(fd);
  }
  errno = err;
  return -1;
}

void remove_dead_temporaries(const Place& place) {
  const int listing = ::openat(place.dir(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return;
  }
  const std::string stem = temporary_stem(place.name(), name_limit(place.dir()));
  struct stat named {};
  const bool has_file = place.stat_entry(place.name(), named);
  while (const dirent* e = ::readdir(dir)) {
    if (!is_temporary(stem, e->d_name)) continue;
    struct stat st;
    if (!place.stat_entry(e->d_name, st) || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    const bool second_name = has_file && same_inode(st, named);
    if (st.st_nlink != 1 && !(st.st_nlink == 2 && second_name)) continue;
    // Never through a link, never waiting on what is no regular file by
    // now; as its mode allows (its writer gives it its own mode, which
    // may be read-only, just before it is published).
    constexpr int kHow = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    bool writable = true;
    Fd tmp{::openat(place.dir(), e->d_name, O_RDWR | kHow)};
    if (tmp.fd < 0 && errno == EACCES) {
      writable = false;
      tmp.fd = ::openat(place.dir(), e->d_name, O_RDONLY | kHow);
    }
    if (tmp.fd < 0 && errno == EACCES) {
      writable = true;
      tmp.fd = ::openat(place.dir(), e->d_name, O_WRONLY | kHow);
    }
    struct stat now;
    if (tmp.fd < 0 || ::fstat(tmp.fd, &now) != 0 || !same_inode(now, st)) continue;
    // A live writer holds its lock.  A temporary never published is this
    // program's once it takes that lock itself (or, on a file it may only
    // read, a read lock there): its writer, if it only just made it,
    // finds it taken and makes another.  A second name is the published
    // file's, whose writer's lock only a writer of that file takes: it is
    // only looked at.
    bool in_use = false;
    if (second_name) in_use = lock::writer_at_work(tmp.fd);
    else if (writable) in_use = lock::take_reserved(tmp.fd) != lock::Result::Ok;
    else in_use = lock::fence_reserved(tmp.fd) != lock::Result::Ok;
    if (in_use) continue;
    // Still that file at that name.
    if (place.stat_entry(e->d_name, now) && same_inode(now, st)) (void)osio::unlink(place.dir(), e->d_name);
  }
  ::closedir(dir);
}

}  // namespace vos::fio
