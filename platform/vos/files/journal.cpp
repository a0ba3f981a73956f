// The rollback journal of a file changed in place.
#include "journal.h"

#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "vos/osio.h"

namespace vos::fio {
namespace {

constexpr char kMagic[8] = {'q', 'r', 'l', 'j', 'r', 'n', 'l', '2'};
constexpr char kOldMagic[8] = {'q', 'r', 'l', 'j', 'r', 'n', 'l', '1'};
constexpr std::size_t kHeader = 72;
constexpr std::size_t kChecked = 64;  // the header's bytes its check covers
constexpr std::size_t kRecordHead = 12;  // offset, length
constexpr std::size_t kCheck = 8;
constexpr long long kMaxBlock = 1 << 24;

void put_be(unsigned char* p, unsigned long long v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    p[i] = static_cast<unsigned char>(v & 0xff);
    v >>= 8;
  }
}

unsigned long long get_be(const unsigned char* p, int bytes) {
  unsigned long long v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// The 8 bytes at `p` as a little-endian number.
unsigned long long load_le(const unsigned char* p) {
  unsigned long long w;
  std::memcpy(&w, p, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  w = __builtin_bswap64(w);
#endif
  return w;
}

// The check of a header or a record: a 64-bit hash of its n bytes, seeded
// with the nonce and the count n.  The whole 8-byte words
// (little-endian) go in turn into four lanes, word k into lane k mod 4;
// the lanes are joined, then the bytes after the last whole word go in one
// at a time and the result is mixed:
//   lane j = nonce ^ 0x9E3779B97F4A7C15 ^ n ^ j
//   word w into a lane h:  h = (h ^ w) * 0xFF51AFD7ED558CCD;  h ^= h >> 32
//   h = lane 0, then lanes 1, 2, 3 go into h as words do
//   per byte b:  h = (h ^ b) * 0x100000001B3
//   h ^= h >> 29;  h *= 0xC4CEB9FE1A85EC53;  h ^= h >> 32
unsigned long long check_of(unsigned long long nonce, const unsigned char* rec, std::size_t n) {
  constexpr unsigned long long kMul = 0xFF51AFD7ED558CCDULL;
  auto mix = [](unsigned long long& h, unsigned long long w) {
    h = (h ^ w) * kMul;
    h ^= h >> 32;
  };
  unsigned long long lane[4];
  for (unsigned j = 0; j < 4; ++j) lane[j] = nonce ^ 0x9E3779B97F4A7C15ULL ^ n ^ j;
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    mix(lane[0], load_le(rec + i));
    mix(lane[1], load_le(rec + i + 8));
    mix(lane[2], load_le(rec + i + 16));
    mix(lane[3], load_le(rec + i + 24));
  }
  for (unsigned j = 0; i + 8 <= n; i += 8, ++j) mix(lane[j], load_le(rec + i));
  unsigned long long h = lane[0];
  for (unsigned j = 1; j < 4; ++j) mix(h, lane[j]);
  for (; i < n; ++i) h = (h ^ rec[i]) * 0x100000001B3ULL;
  h ^= h >> 29;
  h *= 0xC4CEB9FE1A85EC53ULL;
  h ^= h >> 32;
  return h;
}

// Moves exactly n bytes at `at` with `step` (pread or pwrite); false when
// the file ends first or the call fails.
template <class Step, class Ptr>
bool transfer_full(Step step, int fd, Ptr p, std::size_t n, long long at) {
  while (n > 0) {
    const ssize_t k = step(fd, p, n, static_cast<off_t>(at));
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
    at += k;
  }
  return true;
}

std::string sys_why(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// What names a file: the header's identity fields.
struct Identity {
  unsigned long long dev = 0, fsid = 0, ino = 0;
  long long birth = 0;  // ns since the epoch; 0 where the file system keeps none
};

bool identity_of(int fd, Identity& id) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  id.dev = static_cast<unsigned long long>(st.st_dev);
  id.ino = static_cast<unsigned long long>(st.st_ino);
  struct statfs fs;
  id.fsid = 0;
  if (::fstatfs(fd, &fs) == 0) {
    unsigned int v[2];
    std::memcpy(v, &fs.f_fsid, sizeof v);
    id.fsid = (static_cast<unsigned long long>(v[0]) << 32) | v[1];
  }
  struct statx sx;
  id.birth = 0;
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) != 0)
    id.birth = static_cast<long long>(sx.stx_btime.tv_sec) * 1000000000LL + sx.stx_btime.tv_nsec;
  return true;
}

// The same file: its inode and birth time, on the same device or (a disk
// that came back under another device number) the same file system.
bool same_file(const Identity& a, const Identity& b) {
  return a.ino == b.ino && a.birth == b.birth && (a.dev == b.dev || (a.fsid != 0 && a.fsid == b.fsid));
}

// A whole header's fields.
struct Header {
  long long block = 0, orig = 0;
  unsigned long long nonce = 0;
  Identity id;
};

void encode(const Header& h, unsigned char* head) {
  std::memset(head, 0, kHeader);
  std::memcpy(head, kMagic, 8);
  put_be(head + 8, static_cast<unsigned long long>(h.block), 4);
  put_be(head + 16, static_cast<unsigned long long>(h.orig), 8);
  put_be(head + 24, h.nonce, 8);
  put_be(head + 32, h.id.dev, 8);
  put_be(head + 40, h.id.fsid, 8);
  put_be(head + 48, h.id.ino, 8);
  put_be(head + 56, static_cast<unsigned long long>(h.id.birth), 8);
  put_be(head + kChecked, check_of(h.nonce, head, kChecked), 8);
}

// True when `head` (kHeader bytes) is a whole header: the magic and the
// check.
bool decode(const unsigned char* head, Header& h) {
  if (std::memcmp(head, kMagic, 8) != 0) return false;
  h.nonce = get_be(head + 24, 8);
  if (get_be(head + kChecked, 8) != check_of(h.nonce, head, kChecked)) return false;
  h.block = static_cast<long long>(get_be(head + 8, 4));
  h.orig = static_cast<long long>(get_be(head + 16, 8));
  h.id.dev = get_be(head + 32, 8);
  h.id.fsid = get_be(head + 40, 8);
  h.id.ino = get_be(head + 48, 8);
  h.id.birth = static_cast<long long>(get_be(head + 56, 8));
  return true;
}


struct Saved {
  long long at;   // position of the bytes in the journal
  long long off;  // their place in the file
  std::size_t len;
};

// True when the saved ranges cover every byte of [lo, hi).
bool covers(std::vector<Saved> saved, long long lo, long long hi) {
  std::sort(saved.begin(), saved.end(), [](const Saved& a, const Saved& b) { return a.off < b.off; });
  for (const Saved& r : saved) {
    if (lo >= hi) break;
    if (r.off > lo) return false;
    lo = std::max(lo, r.off + static_cast<long long>(r.len));
  }
  return lo >= hi;
}

// True when user `uid` is a member of group `gid` (its own group or one
// that lists it).
bool member_of(uid_t uid, gid_t gid) {
  std::vector<char> buf(16384);
  struct passwd pw, *pwp = nullptr;
  if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &pwp) != 0 || pwp == nullptr) return false;
  if (pw.pw_gid == gid) return true;
  const std::string user = pw.pw_name;
  struct group gr, *grp = nullptr;
  if (::getgrgid_r(gid, &gr, buf.data(), buf.size(), &grp) != 0 || grp == nullptr) return false;
  for (char** m = gr.gr_mem; *m != nullptr; ++m)
    if (user == *m) return true;
  return false;
}

// True when the owner of a journal (stat `js`) may have been the writer of
// the file (stat `st`): its owner, the super-user, or a member of the
// file's group when the group may write it (such a writer gives its
// journal the file's group).
bool trusted_owner(const struct stat& js, const struct stat& st) {
  if (js.st_uid == st.st_uid || js.st_uid == 0) return true;
  return (st.st_mode & S_IWGRP) != 0 && js.st_gid == st.st_gid && member_of(js.st_uid, st.st_gid);
}

// The name of the file at a journal's name, for a message.
std::string at_name(const std::string& jpath) { return "the name of its journal (" + jpath + ")"; }

}  // namespace

bool read_full(int fd, void* buf, std::size_t n, long long at) {
  return transfer_full(::pread, fd, static_cast<char*>(buf), n, at);
}

long long read_upto(int fd, void* buf, std::size_t n, long long at) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t k = ::pread(fd, static_cast<char*>(buf) + got, n - got, static_cast<off_t>(at + static_cast<long long>(got)));
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) return -1;
    if (k == 0) break;
    got += static_cast<std::size_t>(k);
  }
  return static_cast<long long>(got);
}

bool write_full(int fd, const void* buf, std::size_t n, long long at) {
  return transfer_full(osio::pwrite, fd, static_cast<const char*>(buf), n, at);
}

bool write_fullv(int fd, struct iovec* iov, int cnt, long long at) {
  while (cnt > 0) {
    const ssize_t k = osio::pwritev(fd, iov, cnt, static_cast<off_t>(at));
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    at += k;
    // Past the buffers written whole, into the one written in part.
    std::size_t left = static_cast<std::size_t>(k);
    for (; cnt > 0 && left >= iov->iov_len; ++iov, --cnt) left -= iov->iov_len;
    if (cnt > 0) {
      iov->iov_base = static_cast<char*>(iov->iov_base) + left;
      iov->iov_len -= left;
    }
  }
  return true;
}

void start_writing(int fd, long long at, long long n) {
  (void)::sync_file_range(fd, static_cast<off_t>(at), static_cast<off_t>(n), SYNC_FILE_RANGE_WRITE);
}

std::string named_journal(int fd) {
  // A journal's path: a file's path (at most PATH_MAX less one) and
  // "-journal".
  char buf[PATH_MAX + 16];
  const ssize_t n = ::fgetxattr(fd, kJournalAttr, buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

Found examine(const Place& at, const std::string& jname, int fd, bool beside, int& jfd, std::string& why) {
  jfd = -1;
  // Its path, for a message only (the directory's path is asked of the
  // system; errno is kept for the message).
  auto jpath = [&] {
    const int err = errno;
    std::string path = at.path_of(jname);
    errno = err;
    return path;
  };
  struct stat js, st;
  if (!at.stat_entry(jname, js)) {
    // No journal can be there: nothing, or a name past the file name limit.
    if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) return Found::None;
    why = sys_why("cannot look at " + at_name(jpath()));
    return Found::Foreign;
  }
  if (::fstat(fd, &st) != 0) {
    why = sys_why("cannot read the file's owner");
    return Found::Foreign;
  }
  if (S_ISLNK(js.st_mode)) {
    why = "a symbolic link is at " + at_name(jpath());
  } else if (!S_ISREG(js.st_mode)) {
    why = "something other than a file is at " + at_name(jpath());
  } else if (js.st_nlink != 1) {
    why = "the file at " + at_name(jpath()) + " has " + std::to_string(js.st_nlink) + " names";
  } else if (!trusted_owner(js, st)) {
    why = "the file at " + at_name(jpath()) + " belongs to user " + std::to_string(js.st_uid) +
          ", who is neither the file's owner nor the super-user nor of its group";
  }
  if (!why.empty()) return Found::Foreign;
  jfd = ::openat(at.dir(), jname.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat now;
  if (jfd < 0 || ::fstat(jfd, &now) != 0 || !same_inode(now, js)) {
    why = jfd < 0 ? sys_why("cannot read " + at_name(jpath()))
                  : "the file at " + at_name(jpath()) + " changed while it was looked at";
    if (jfd >= 0) ::close(jfd);
    jfd = -1;
    return Found::Foreign;
  }
  unsigned char head[kHeader] = {};
  const long long n = read_upto(jfd, head, kHeader, 0);
  Header h;
  Identity id;
  const bool whole = n == static_cast<long long>(kHeader) && decode(head, h);
  if (n < 0) {
    why = sys_why("cannot read " + at_name(jpath()));
  } else if (whole && (h.block <= 0 || h.block > kMaxBlock || h.orig < 0)) {
    why = "its journal (" + jpath() + ") is damaged";
  } else if (whole && (!identity_of(fd, id) || !same_file(h.id, id))) {
    why = "its journal (" + jpath() + ") is the journal of another file";
  } else if (whole) {
    return Found::Ours;
  } else if (n >= 8 && std::memcmp(head, kOldMagic, 8) == 0) {
    why = "its journal (" + jpath() + ") is in the format of an earlier version, which does not name its file";
  } else if (beside) {
    // A header that does not check was never synced: its writer had not
    // touched the file yet (or a power cut tore it before the sync).
    return Found::Unfinished;
  } else {
    why = "the file at " + at_name(jpath()) + " is not a journal";
  }
  ::close(jfd);
  jfd = -1;
  return Found::Foreign;
}

namespace {

// Reads the records of the journal open on `jfd` (header `h`) in turn,
// while they check, and hands each to `each`; `rec` has room for a record
// of `room` bytes, at most h.block (a longer one ends the journal).  Only
// system calls: a signal's handler uses it too.
template <class Each>
void each_record(int jfd, const Header& h, unsigned char* rec, std::size_t room, Each each) {
  for (long long at = kHeader;;) {
    if (!read_full(jfd, rec, kRecordHead, at)) return;
    const long long off = static_cast<long long>(get_be(rec, 8));
    const std::size_t len = static_cast<std::size_t>(get_be(rec + 8, 4));
    if (len == 0 || len > room || static_cast<long long>(len) > h.block || off < 0 ||
        off > h.orig - static_cast<long long>(len))
      return;
    if (!read_full(jfd, rec + kRecordHead, len + kCheck, at + static_cast<long long>(kRecordHead))) return;
    if (get_be(rec + kRecordHead + len, 8) != check_of(h.nonce, rec, kRecordHead + len)) return;
    each(Saved{at + static_cast<long long>(kRecordHead), off, len});
    at += static_cast<long long>(kRecordHead + len + kCheck);
  }
}

// Puts the bytes of the record `r` of the journal open on `jfd` back into
// the file open on `fd`, where the file does not hold them already (the
// change had not reached them): from the first byte that differs to the
// last, so that bytes the change never wrote are not written either (a
// write past the file-size limit fails, there as it did for the change);
// the whole record where the file ends inside it.  `bytes` and `now` have
// room for them.  nullptr when done, else what failed (errno set).
const char* put_back(int jfd, int fd, const Saved& r, unsigned char* bytes, unsigned char* now) {
  if (!read_full(jfd, bytes, r.len, r.at)) return "cannot read its journal";
  std::size_t first = 0, end = r.len;
  if (read_full(fd, now, r.len, r.off)) {
    while (first < end && now[first] == bytes[first]) ++first;
    while (end > first && now[end - 1] == bytes[end - 1]) --end;
    if (first == end) return nullptr;
  }
  return write_full(fd, bytes + first, end - first, r.off + static_cast<long long>(first))
             ? nullptr
             : "cannot write the saved bytes back";
}

// Cuts the file open on `fd` back to its size before the change, `orig`,
// and syncs it: nullptr when done, else what failed (errno set).
const char* cut_back(int fd, long long orig) {
  if (osio::ftruncate(fd, static_cast<off_t>(orig)) != 0) return "cannot cut the file back to its size";
  return osio::fsync(fd) == 0 ? nullptr : "cannot sync the file";
}

}  // namespace

bool replay(int jfd, int fd, std::string& why) {
  unsigned char head[kHeader];
  Header h;
  if (!read_full(jfd, head, kHeader, 0) || !decode(head, h)) {
    why = "its journal has no header";
    return false;
  }
  // No record is longer than the journal holds after the header: a header
  // that claims large blocks in a short journal costs no more memory.
  struct stat js;
  if (::fstat(jfd, &js) != 0) {
    why = sys_why("cannot read its journal's size");
    return false;
  }
  const long long after_header = static_cast<long long>(js.st_size) - static_cast<long long>(kHeader + kRecordHead + kCheck);
  const std::size_t room = static_cast<std::size_t>(std::clamp<long long>(after_header, 0, h.block));
  std::vector<unsigned char> rec(kRecordHead + room + kCheck);
  std::vector<Saved> saved;
  each_record(jfd, h, rec.data(), room, [&](const Saved& r) { saved.push_back(r); });
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    why = sys_why("cannot read the file's size");
    return false;
  }
  if (h.orig > st.st_size && !covers(saved, st.st_size, h.orig)) {
    why = "its journal is damaged (it misses bytes the file no longer has)";
    return false;
  }
  std::vector<unsigned char> now(room);
  for (const Saved& r : saved) {
    if (const char* failed = put_back(jfd, fd, r, rec.data(), now.data())) {
      why = sys_why(failed);
      return false;
    }
  }
  if (const char* failed = cut_back(fd, h.orig)) {
    why = sys_why(failed);
    return false;
  }
  return true;
}

Removal remove_journal(const Place& at, const std::string& jname, int jfd, std::string& why) {
  const std::string jpath = at.path_of(jname);
  struct stat js, mine;
  if (::fstat(jfd, &mine) != 0) {
    why = sys_why("cannot read its journal (" + jpath + ")");
    return Removal::Stays;
  }
  if (at.stat_entry(jname, js) && !same_inode(js, mine)) {
    why = "its journal (" + jpath + ") was replaced by another file, which is left as it is";
    return Removal::Replaced;
  }
  if (osio::unlink(at.dir(), jname.c_str()) != 0 && errno != ENOENT) {
    why = sys_why("cannot remove its journal (" + jpath + ")");
    return Removal::Stays;
  }
  if (!at.sync()) {
    why = sys_why("cannot sync the directory (" + at.dir_path() + ")");
    return Removal::Unsynced;
  }
  return Removal::Done;
}

namespace {

// Records are written to the journal in batches of at most this many
// bytes.
constexpr std::size_t kPendingBatch = 256 * 1024;
// The room a large journal takes ahead of its records.
constexpr long long kAllocateAhead = 8LL << 20;

}  // namespace

Journal::Journal(Place place, int fd, long long size)
    : place_(std::move(place)), jname_(place_.journal_name()), jpath_(place_.journal_path()), fd_(fd),
      orig_(size), saved_(static_cast<std::size_t>((size + kBlock - 1) / kBlock), false) {
  struct stat st;
  if (::fstat(fd_, &st) == 0) key_ = lock::key_of(st);
  // The nonce tells this journal's records from bytes an earlier one
  // left: a fresh one each time (the clock alone where the system gives
  // no random bytes).
  unsigned long long r = 0;
  if (::getrandom(&r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r)) r = 0;
  nonce_ = r ^ static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  enter();
}

Journal::~Journal() {
  leave();
  if (jfd_ >= 0) {
    // The journal stays, and so do the locks its file holds until the
    // file is closed: nobody reads the file before the journal is rolled
    // back.
    ::close(jfd_);
    lock::forget_writer(key_);
  } else if (exclusive_) {
    lock::drop_to_shared(fd_, key_);
  }
}

void Journal::drop_attribute() {
  if (named_ && (osio::fremovexattr(fd_, kJournalAttr) == 0 || errno == ENODATA)) named_ = false;
}

bool Journal::start() {
  // A signal's handler sees no journal, or one whose descriptor is kept.
  Step step;
  if (begin()) return true;
  // Nothing of the file was touched: what was made here goes again (the
  // journal only while its name holds it).
  if (jfd_ >= 0) {
    std::string ignored;
    (void)remove_journal(place_, jname_, jfd_, ignored);
    ::close(jfd_);
    jfd_ = -1;
  }
  drop_attribute();
  return false;
}

bool Journal::begin() {
  struct stat st;
  Header h;
  if (::fstat(fd_, &st) != 0 || !identity_of(fd_, h.id)) {
    why_ = sys_why("cannot read the file's owner");
    return false;
  }
  // Through its other names the file's journal is found by the attribute,
  // which is on disk before the journal can be: a journal nobody could
  // find through another name would be rolled back over a change made
  // through it.  A file system that keeps no attributes leaves only the
  // name beside which the journal lies.
  if (st.st_nlink > 1) {
    if (osio::fsetxattr(fd_, kJournalAttr, jpath_.data(), jpath_.size(), 0) == 0) {
      named_ = true;
      if (osio::fsync(fd_) != 0) {
        why_ = sys_why("cannot sync the file");
        return false;
      }
    } else if (errno != ENOTSUP) {
      why_ = sys_why("cannot record where its journal is");
      return false;
    }
  }
  // Made here and nowhere else: never through a link, never over a file
  // that is there already, in the directory held since the open.
  jfd_ = osio::open(place_.dir(), jname_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (jfd_ < 0) {
    why_ = errno == EEXIST ? "a file is already at the name of its journal (" + jpath_ + ")"
                           : sys_why("cannot make its journal (" + jpath_ + ")");
    return false;
  }
  // The journal holds the file's bytes: only its owner reads it (whatever
  // a default access list of the directory would give), and the file's
  // owner owns it, so that the owner can roll it back.  When the owner
  // cannot be given (not the super-user), the journal stays the writer's,
  // in the file's group when the writer is of it.
  (void)::fchmod(jfd_, 0600);
  (void)::fchown(jfd_, ::geteuid() == 0 ? st.st_uid : static_cast<uid_t>(-1), st.st_gid);
  h.block = kBlock;
  h.orig = orig_;
  h.nonce = nonce_;
  unsigned char head[kHeader];
  encode(h, head);
  if (!write_full(jfd_, head, kHeader, 0)) {
    why_ = sys_why("cannot write its journal (" + jpath_ + ")");
    return false;
  }
  jsize_ = kHeader;
  unsynced_ = true;  // synced with the first records (before_table_write)
  return true;
}

bool Journal::write_pending() {
  if (npending_ == 0) return true;
  if (jfd_ < 0 && !start()) return false;
  const bool large = npending_ >= kPendingBatch / 2;
  const long long end = jsize_ + static_cast<long long>(npending_);
  if (large && end > allocated_) {
    // A large journal grows into room taken ahead in large steps, not a
    // block at a time as it is written (where the file system can).
    allocated_ = end + kAllocateAhead;
    (void)::fallocate(jfd_, FALLOC_FL_KEEP_SIZE, jsize_, allocated_ - jsize_);
  }
  assert(jfd_ >= 0 && npending_ <= pending_cap_);
  if (!write_full(jfd_, pending_.get(), npending_, jsize_)) {
    why_ = sys_why("cannot write its journal (" + jpath_ + ")");
    return false;
  }
  // A full batch goes to the disk while the change goes on.
  if (large) start_writing(jfd_, jsize_, static_cast<long long>(npending_));
  jsize_ += static_cast<long long>(npending_);
  unsynced_ = true;
  npending_ = 0;
  return true;
}

bool Journal::save(long long b, const unsigned char* bytes) {
  if (!needs_saving(b)) return true;
  const long long off = b * kBlock;
  const std::size_t len = static_cast<std::size_t>(std::min(kBlock, orig_ - off));
  const std::size_t need = kRecordHead + len + kCheck;
  if (npending_ + need > kPendingBatch && !write_pending()) return false;
  if (npending_ + need > pending_cap_) {
    // Room for a few records at first, more as the change grows.
    const std::size_t cap = std::min(kPendingBatch, std::max(2 * pending_cap_, 2 * need));
    std::unique_ptr<unsigned char[]> grown(new unsigned char[cap]);
    if (npending_ > 0) std::memcpy(grown.get(), pending_.get(), npending_);
    pending_ = std::move(grown);
    pending_cap_ = cap;
  }
  assert(len > 0 && npending_ + need <= pending_cap_);
  unsigned char* rec = pending_.get() + npending_;
  npending_ += kRecordHead + len + kCheck;
  put_be(rec, static_cast<unsigned long long>(off), 8);
  put_be(rec + 8, len, 4);
  std::memcpy(rec + kRecordHead, bytes, len);
  put_be(rec + kRecordHead + len, check_of(nonce_, rec, kRecordHead + len), 8);
  saved_[static_cast<std::size_t>(b)] = true;
  return true;
}

bool Journal::save_from(long long at) {
  std::vector<unsigned char> block(static_cast<std::size_t>(kBlock));
  for (long long b = std::max(at, 0LL) / kBlock; b * kBlock < orig_; ++b) {
    if (!needs_saving(b)) continue;
    const long long off = b * kBlock;
    const std::size_t len = static_cast<std::size_t>(std::min(kBlock, orig_ - off));
    // A file shorter than at the start (cut by someone else): what is gone
    // reads as zeros.
    std::fill(block.begin(), block.end(), 0);
    (void)read_full(fd_, block.data(), len, off);
    if (!save(b, block.data())) return false;
  }
  return true;
}

bool Journal::before_table_write() {
  if (jfd_ < 0 && !start()) return false;
  if (!write_pending()) return false;
  if (unsynced_) {
    if (osio::fsync(jfd_) != 0) {
      why_ = sys_why("cannot sync its journal (" + jpath_ + ")");
      return false;
    }
    unsynced_ = false;
  }
  // The journal's name must be on disk before the file is touched.
  if (!dir_synced_) {
    if (!place_.sync()) {
      why_ = sys_why("cannot sync the directory (" + place_.dir_path() + ")");
      return false;
    }
    dir_synced_ = true;
  }
  if (exclusive_) return true;
  const lock::Result r = lock::take_exclusive(fd_, key_, lock::deadline(lock::kWriterWait));
  if (r != lock::Result::Ok) {
    why_ = r == lock::Result::Own    ? "it is open for reading through another handle of this program"
           : r == lock::Result::Busy ? "it is being read by another program (waited " +
                                           std::to_string(static_cast<int>(lock::kWriterWait)) + " s)"
                                     : sys_why("cannot lock it");
    return false;
  }
  exclusive_ = true;
  // Set before the file's first write, as a signal's handler sees it.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  assert(table_writable());
  return true;
}

void Journal::close_out() {
  ::close(jfd_);
  jfd_ = -1;
  drop_attribute();
  if (exclusive_) {
    lock::drop_to_shared(fd_, key_);
    exclusive_ = false;
  }
}

Journal::Outcome Journal::commit() {
  Step step;
  npending_ = 0;
  why_.clear();
  if (jfd_ < 0) return Outcome::Done;
  if (exclusive_ && osio::fsync(fd_) != 0) {
    why_ = sys_why("cannot sync the file");
    return Outcome::Failed;
  }
  switch (remove_journal(place_, jname_, jfd_, why_)) {
    case Removal::Stays:  // still there: the change can be undone from it
    case Removal::Replaced:
      // Another file at its name: keeping the change is given up (the
      // journal made here undoes it).
      return Outcome::Failed;
    case Removal::Done:
      close_out();
      return Outcome::Done;
    case Removal::Unsynced:
      // The journal is no longer at its name: the file holds what a crash
      // would leave, and nothing may put the journal back over it.
      break;
  }
  close_out();
  return Outcome::Kept;
}

bool Journal::rollback() {
  Step step;
  // Records not yet written cover blocks the file never received.
  npending_ = 0;
  if (jfd_ < 0) return true;
  // Without EXCLUSIVE, nothing of the file was written.
  const std::string failed = why_;
  why_.clear();
  if (exclusive_ && !replay(jfd_, fd_, why_)) return false;
  // Still at its name: the change can be undone from it again.  Gone, or
  // another file at its name: the change is over (undone), though a
  // directory that could not be synced, or a replaced journal, is said.
  if (remove_journal(place_, jname_, jfd_, why_) == Removal::Stays) return false;
  close_out();
  if (!why_.empty()) return false;
  why_ = failed;
  return true;
}

namespace {

// The change's journal replayed into the file from a signal's handler:
// nothing but system calls, and room of its own for one block (the
// handler runs once: the process ends after it).
bool replay_at_signal(int jfd, int fd) {
  static unsigned char rec[kRecordHead + Journal::kBlock + kCheck];
  static unsigned char now[Journal::kBlock];
  unsigned char head[kHeader];
  Header h;
  if (!read_full(jfd, head, kHeader, 0) || !decode(head, h) || h.block != Journal::kBlock) return false;
  // This change saved each block once, before the file lost it: a file
  // shorter than before the change has every block it lost in the
  // journal, or the journal was damaged.
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  if (h.orig > st.st_size) {
    const long long first = st.st_size / h.block;
    long long lost = (h.orig + h.block - 1) / h.block - first;
    each_record(jfd, h, rec, Journal::kBlock, [&](const Saved& r) { lost -= r.off / h.block >= first ? 1 : 0; });
    if (lost > 0) return false;
  }
  // Each record is read again into `rec` by put_back: each_record needs
  // none of its bytes once it has handed it over.
  bool ok = true;
  each_record(jfd, h, rec, Journal::kBlock, [&](const Saved& r) {
    assert(r.len <= static_cast<std::size_t>(Journal::kBlock));  // the room of `rec` and `now`
    ok = ok && put_back(jfd, fd, r, rec, now) == nullptr;
  });
  return ok && cut_back(fd, h.orig) == nullptr;
}

}  // namespace

void Journal::settle() noexcept {
  // No journal made (a Step makes it): the file was never written.
  if (jfd_ < 0) return;
  // Only the journal this change made, still at its name.
  struct stat js, mine;
  if (!place_.stat_entry(jname_, js) || ::fstat(jfd_, &mine) != 0 || !same_inode(js, mine)) return;
  // Without EXCLUSIVE, nothing of the file was written.
  if (exclusive_ && !replay_at_signal(jfd_, fd_)) return;
  if (osio::unlink(place_.dir(), jname_.c_str()) != 0) return;
  (void)place_.sync();
  if (named_) (void)osio::fremovexattr(fd_, kJournalAttr);
}

}  // namespace vos::fio
