// Files changed in place under a rollback journal, new files staged until
// they are whole, and what readers and writers do as they open a file:
// take their locks (lock.h), and first roll back what a writer that is gone
// left unfinished.  The protocol these steps follow (when a journal is hot,
// the order of the locks a rollback takes, the one deadline of an open) is
// told in docs/locking.md, "Recovery"; this file carries it out.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>

#include "ending.h"
#include "fio_impl.h"
#include "journal.h"
#include "lock.h"
#include "place.h"
#include "temporary.h"
#include "vos/error.h"
#include "vos/files.h"
#include "vos/osio.h"

namespace vos {
namespace {

// Closes a host descriptor on every way out.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string sys_reason() { return std::strerror(errno); }

[[noreturn]] void cannot_open(std::string_view name, const std::string& why) {
  error(SYS_FOPEN, "Cannot open file (" + std::string(name) + ")" + (why.empty() ? "" : ": " + why));
}

[[noreturn]] void cannot_roll_back(std::string_view name, const std::string& why) {
  error(SYS_FOPEN, "Cannot roll back the unfinished change of file (" + std::string(name) + "): " + why);
}

// Something that is not the file's journal is at its journal's name.
[[noreturn]] void refuse_journal(std::string_view name, const std::string& why) {
  error(SYS_FOPEN, "Cannot open file (" + std::string(name) + "): " + why + "; neither file was changed");
}

// Why Place::find found no place for the file (errno as it left it).
std::string lost_place(const fio::Place& place) {
  const std::string dir = place.dir_path();
  return dir.empty() ? "it was moved or removed while it was opened"
                     : "cannot open its directory (" + dir + "): " + sys_reason();
}

std::string waited(double seconds) { return " (waited " + std::to_string(static_cast<int>(seconds)) + " s)"; }

[[noreturn]] void changed_elsewhere(std::string_view name) {
  error(SYS_FLOCKED,
        "File is being changed by another program (" + std::string(name) + ")" + waited(fio::lock::kReaderWait));
}

[[noreturn]] void another_writer(std::string_view name) {
  error(SYS_FOPEN, "File is being changed by another writer (" + std::string(name) + ")");
}

// The journal the attribute of the file open on `fd` names, when it is to
// be looked at: beside a name of this very file (or beside a name the file
// has lost: its writer's, removed after it was killed), and not the one
// beside `own` (the name the file was opened by).  `at` holds its
// directory and `jname` its name there.
bool attribute_journal(int fd, const fio::Place& own, fio::Place& at, std::string& jname) {
  const std::string named = fio::named_journal(fd);
  constexpr std::string_view kSuffix = "-journal";
  if (named.size() <= kSuffix.size() + 1 || named[0] != '/' || named.find('\0') != std::string::npos ||
      named.compare(named.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
    return false;
  if (at.named(fd, named.substr(0, named.size() - kSuffix.size())) == fio::Place::Named::Other) return false;
  struct stat a, b;
  if (at.name() == own.name() && ::fstat(at.dir(), &a) == 0 && ::fstat(own.dir(), &b) == 0 && fio::same_inode(a, b))
    return false;
  jname = at.journal_name();
  return true;
}

// True when nothing is at the journal's name beside the file open on `fd`
// (status `st`, opened by `path`, no symbolic link at its end), its
// attribute names no journal, and `path` still names the file: no change
// of it was left, and its directory need not be held.  The names are
// looked up through `path`, whose directories may have been renamed since
// the open; the file is looked for at `path` after its journal was, so
// that a journal missed because the file or a directory on the way was
// moved in between is not taken for none (only a move there and back
// again in between could hide one, and whoever may do that could as well
// put a table of their own at `path`).  Anything found is looked at
// again from the directory found to hold the file (Place::find), never
// acted on where it was found.
bool nothing_beside(int fd, const struct stat& st, const std::string& path, bool through_link) {
  if (through_link) return false;
  // The journal's path is made on the stack (every read-only open comes
  // here); one longer than any path is not looked up: something may be
  // there for all that can be told.
  constexpr std::string_view kSuffix = "-journal";
  char journal[PATH_MAX];
  if (path.size() + kSuffix.size() >= sizeof journal) return false;
  std::memcpy(journal, path.data(), path.size());
  std::memcpy(journal + path.size(), kSuffix.data(), kSuffix.size());
  journal[path.size() + kSuffix.size()] = '\0';
  struct stat ns;
  if (::fstatat(AT_FDCWD, journal, &ns, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return false;
  if (::fgetxattr(fd, fio::kJournalAttr, nullptr, 0) >= 0 || (errno != ENODATA && errno != ENOTSUP)) return false;
  return ::fstatat(AT_FDCWD, path.c_str(), &ns, AT_SYMLINK_NOFOLLOW) == 0 && fio::same_inode(ns, st);
}

// What is left of changes of the file open on `fd` (at `place`).
enum class Left {
  Nothing,   // no journal, or one whose writer is at work
  Hot,       // the file's own journal, its writer gone: the file may be half changed
  Leftover,  // only a journal its writer left before syncing its header (or, for a
             // reader, an attribute that names no journal of the file): the file is whole
};

// True when the file open on `fd` has the attribute that names a journal.
bool has_attribute(int fd) { return ::fgetxattr(fd, fio::kJournalAttr, nullptr, 0) >= 0; }

// Looks for journals of the file open on `fd`, which holds SHARED.
// Something that is not the file's journal beside it refuses the open;
// what the attribute names is looked at only when it is the file's own.
Left left_behind(std::string_view name, int fd, const fio::Place& place) {
  Left left = Left::Nothing;
  auto consider = [&](const fio::Place& at, const std::string& jname, bool beside) {
    int jfd = -1;
    std::string why;
    const fio::Found found = fio::examine(at, jname, fd, beside, jfd, why);
    Fd closer{jfd};
    if (found == fio::Found::Foreign && beside) refuse_journal(name, why);
    if (found == fio::Found::Ours) left = Left::Hot;
    if (found == fio::Found::Unfinished && left == Left::Nothing) left = Left::Leftover;
  };
  consider(place, place.journal_name(), true);
  fio::Place named;
  std::string jname;
  if (attribute_journal(fd, place, named, jname)) consider(named, jname, false);
  // A writer at work: the journal is its own.
  if (left != Left::Nothing && fio::lock::writer_at_work(fd)) return Left::Nothing;
  return left;
}

enum class Recovery { Done, Busy };

// Rolls back, under EXCLUSIVE taken on `rw` (the file open for reading and
// writing) without RESERVED, what writers that are gone left of their
// changes: each journal of the file that is its own is rolled back and
// removed, one its writer left before syncing its header is removed, and
// the attribute goes.  `reader` is the reader's own descriptor, which
// holds SHARED and is dropped once PENDING is had (-1 for a writer, whose
// SHARED is `rw`'s and comes back afterwards).  Busy, with nothing done,
// when PENDING cannot be had at once (another opener holds it, or a read
// lock is on it).  Raises SYS_FOPEN when the readers do not go by `until`
// (the open's deadline), a journal cannot be rolled back or removed, or
// something not the file's journal is beside it.
Recovery roll_back_left(std::string_view name, int rw, int reader, const fio::lock::FileKey& key,
                        const fio::Place& place, std::int64_t until) {
  namespace lock = fio::lock;
  // Readers of this program have held the file since before the journal
  // was made, and kept its writer from writing: the file is whole, and
  // the journal is left for the open to refuse.
  if (lock::readers_here(key) > 0) return Recovery::Done;
  // The journal goes from its directory once the file is rolled back: a
  // directory that may not be written refuses before anything is.
  if (::faccessat(place.dir(), ".", W_OK | X_OK, AT_EACCESS) != 0)
    cannot_roll_back(name, "the directory (" + place.dir_path() + ") is not writable");
  const lock::Result pending = lock::try_pending(rw);
  if (pending == lock::Result::Busy) return Recovery::Busy;
  if (pending != lock::Result::Ok) cannot_roll_back(name, "cannot lock it: " + sys_reason());
  if (reader >= 0) lock::drop_all(reader, key);
  auto release = [&] {
    if (reader >= 0) lock::drop_all(rw, key);
    else lock::drop_to_shared(rw, key);
  };
  const lock::Result r = lock::take_exclusive(rw, key, until);
  if (r != lock::Result::Ok) {
    const std::string why = r == lock::Result::Busy
                                ? "it is being read by another program" + waited(lock::kReaderWait)
                                : "cannot lock it: " + sys_reason();
    lock::drop_all(rw, key);
    cannot_roll_back(name, why);
  }
  // Nobody else reads or writes the file now: look again, the journal may
  // have been rolled back meanwhile.  A signal that would end this program
  // waits until the rollback is over (ending.h): the journal is never left
  // half replayed.
  fio::Step step;
  std::string why;       // what failed first
  bool refused = false;  // something not the file's journal is beside it
  bool stays = false;    // a journal of the file is still at its name
  // Settles the journal `jname` of `at`: rolled back, removed and its
  // directory synced.  False, `why` said, when it stays, or when it is
  // gone but its directory could not be synced.
  auto settle = [&](const fio::Place& at, const std::string& jname, bool beside) {
    std::string what;
    int jfd = -1;
    const fio::Found found = fio::examine(at, jname, rw, beside, jfd, what);
    Fd closer{jfd};
    fio::Removal removal = fio::Removal::Stays;
    switch (found) {
      case fio::Found::None: return true;
      case fio::Found::Foreign:
        // What the attribute names and is not the file's journal is
        // nobody's business here.
        if (!beside) return true;
        refused = true;
        break;
      case fio::Found::Ours:
        if (!fio::replay(jfd, rw, what)) break;
        [[fallthrough]];
      case fio::Found::Unfinished:
        removal = fio::remove_journal(at, jname, jfd, what);
        break;
    }
    if (removal == fio::Removal::Done) return true;
    stays = stays || removal == fio::Removal::Stays;
    if (why.empty()) why = what;
    return false;
  };
  bool ok = settle(place, place.journal_name(), true);
  fio::Place named;
  std::string jname;
  if (!stays && attribute_journal(rw, place, named, jname)) ok = settle(named, jname, false) && ok;
  // Every journal of the file it may name is gone from its name now (or
  // never was this file's): the attribute goes too.
  if (!stays) (void)osio::fremovexattr(rw, fio::kJournalAttr);
  release();
  if (refused) refuse_journal(name, why);
  if (!ok) cannot_roll_back(name, why);
  return Recovery::Done;
}

}  // namespace

namespace fio {

std::optional<lock::Reader> begin_reading(std::string_view name, const std::string& path,
                                            bool through_link, int hfd, struct stat& st) {
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  const lock::FileKey key = lock::key_of(st);
  // The open's deadline and pauses, taken when first needed: most opens
  // get SHARED at the first try and find nothing to roll back.
  std::int64_t until_at = 0;
  auto until = [&until_at] {
    if (until_at == 0) until_at = lock::deadline(lock::kReaderWait);
    return until_at;
  };
  std::optional<lock::Backoff> backoff;
  Place place;
  bool tidied = false;  // a leftover was tried once
  bool rolled = false;  // a rollback was tried: the file's status is asked again
  // Each round holds SHARED from its start; a round that ends without the
  // file to read drops it.  The next one comes after a pause when the
  // round met another program; after a round that did the work itself (a
  // rollback, however long it took), at once: the deadline bounds the wait
  // for others, and its own work never makes the open fail as if another
  // program held the file.
  bool at_once = true;  // the first round goes at once
  for (;;) {
    if (!at_once) {
      if (!backoff) backoff.emplace(until());
      if (!backoff->pause()) changed_elsewhere(name);
    }
    at_once = false;
    lock::Result got = lock::try_shared(hfd, key);
    if (got == lock::Result::Busy) got = lock::take_shared(hfd, key, until());
    switch (got) {
      case lock::Result::Ok: break;
      case lock::Result::Own:
        error(SYS_FLOCKED, "File is being changed through another handle of this program (" + std::string(name) + ")");
      case lock::Result::Busy: changed_elsewhere(name);
      case lock::Result::Unsupported:
        return std::nullopt;  // a file system without locks: the file is read as it is
    }
    // Readers of this program came in before: they found the file whole,
    // and nobody has written it since.
    if (lock::readers_here(key) > 0) break;
    if (!place.held() && nothing_beside(hfd, st, path, through_link)) break;
    if (!place.held() && !place.find(hfd, st, path, through_link)) {
      const std::string why = lost_place(place);
      lock::drop_all(hfd, key);
      cannot_open(name, why);
    }
    Left left = left_behind(name, hfd, place);
    // An attribute that names no journal of the file now (its writer was
    // killed before it made the journal, or after it removed it, or a
    // reader was killed in its rollback) goes as an unfinished journal
    // does, so that no rollback leaves one behind.
    if (left == Left::Nothing && !tidied && has_attribute(hfd) && !fio::lock::writer_at_work(hfd))
      left = Left::Leftover;
    if (left == Left::Nothing || (left == Left::Leftover && tidied)) break;
    // Rolling back needs the file open for writing: opened again by its
    // name (through the file layer's seam, as every open that may write),
    // and checked to be the file read.
    Fd rw{osio::open(place.dir(), place.name().c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0)};
    struct stat now;
    const bool same = rw.fd >= 0 && ::fstat(rw.fd, &now) == 0 && lock::key_of(now) == key;
    if (!same) {
      // The file is whole: a reader that may not remove the leftover reads
      // it all the same.
      if (left == Left::Leftover) break;
      const std::string reason =
          rw.fd < 0 ? "the file is not writable (" + sys_reason() + ")" : "it was moved while it was opened";
      lock::drop_all(hfd, key);
      cannot_roll_back(name, reason);
    }
    if (left == Left::Leftover) {
      // The file is whole: the leftover goes if nobody reads the file now,
      // and the file is read in any case.
      tidied = true;
      try {
        (void)roll_back_left(name, rw.fd, hfd, key, place, lock::deadline(0));
      } catch (const Error&) {
      }
      lock::drop_all(hfd, key);
      at_once = true;
      continue;
    }
    // Rolled back (every lock dropped): SHARED is taken again at once; or
    // PENDING not had: after a pause.  A second rollback in a row waits
    // as any round does.
    const bool own_work = !rolled;
    rolled = true;
    if (roll_back_left(name, rw.fd, hfd, key, place, until()) == Recovery::Busy)
      lock::drop_all(hfd, key);
    else if (own_work)
      at_once = true;
  }
  if (rolled && ::fstat(hfd, &st) != 0) cannot_open(name, sys_reason());
  return std::optional<lock::Reader>(std::in_place, key);
}

}  // namespace fio

int open_change(std::string_view name, int type) {
  namespace lock = fio::lock;
  fio::check_type(name, type);
  const std::string path = osfn(name);
  if (path.empty()) cannot_open(name, "");
  bool through_link = false;
  const int fd = fio::open_following(path, O_RDWR, through_link);
  if (fd < 0) cannot_open(name, sys_reason());
  Fd closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) cannot_open(name, sys_reason());
  if (!S_ISREG(st.st_mode)) cannot_open(name, "it is not a regular file");
  // A file without write permission for anyone stays as it is, whoever
  // asks (the super-user too).
  if ((st.st_mode & 0222) == 0) cannot_open(name, "nobody may write it");
  fio::Place place;
  if (!place.find(fd, st, path, through_link)) cannot_open(name, lost_place(place));
  const lock::FileKey key = lock::key_of(st);
  if (lock::writer_at_work(fd)) another_writer(name);
  // A second name a writer of a new file at this name could not remove
  // (looked for before this one's own writer's lock, which a second name
  // shares): the directory is read only for a file of several names.
  if (st.st_nlink > 1) fio::remove_dead_temporaries(place);
  const std::int64_t until = lock::deadline(lock::kReaderWait);
  lock::Backoff backoff(until);
  // What writers that are gone left is rolled back; false, every lock
  // dropped, when PENDING cannot be had (another opener is rolling it
  // back, to be waited for).
  auto settled = [&] {
    if (left_behind(name, fd, place) == Left::Nothing ||
        roll_back_left(name, fd, -1, key, place, until) == Recovery::Done)
      return true;
    lock::drop_all(fd, key);
    return false;
  };
  // Each round starts without a lock; the next one comes after a pause.
  for (bool again = false;; again = true) {
    if (again && !backoff.pause()) changed_elsewhere(name);
    switch (lock::take_shared(fd, key, until)) {
      case lock::Result::Ok: break;
      case lock::Result::Own: another_writer(name);
      case lock::Result::Busy: changed_elsewhere(name);
      case lock::Result::Unsupported: error(SYS_FOPEN, "Cannot lock file (" + std::string(name) + "): " + sys_reason());
    }
    if (!settled()) continue;
    switch (lock::take_reserved(fd)) {
      case lock::Result::Ok: break;
      case lock::Result::Unsupported: error(SYS_FOPEN, "Cannot lock file (" + std::string(name) + "): " + sys_reason());
      default: another_writer(name);
    }
    // A journal made since it was looked at: its writer never wrote the
    // file, which this one held SHARED on meanwhile.
    if (settled()) break;
  }
  // An attribute naming no journal of this file now is left from a change
  // since ended, or was never this file's.
  if (::fgetxattr(fd, fio::kJournalAttr, nullptr, 0) > 0) (void)osio::fremovexattr(fd, fio::kJournalAttr);
  // The journal goes beside the file: a name already taken, or a directory
  // that cannot take it, is refused now, before anything is changed.
  const std::string journal = place.journal_path();
  struct stat js;
  if (place.stat_entry(place.journal_name(), js))
    error(SYS_FOPEN, "Cannot make the journal of file (" + std::string(name) + "): a file is already at its name (" +
                         journal + ")");
  if (errno != ENOENT) cannot_open(name, "cannot make its journal (" + journal + "): " + sys_reason());
  if (::faccessat(place.dir(), ".", W_OK | X_OK, AT_EACCESS) != 0)
    error(SYS_FOPEN, "Cannot make the journal of file (" + std::string(name) + ") in directory (" +
                         place.dir_path() + "): " + sys_reason());
  if (::fstat(fd, &st) != 0) cannot_open(name, sys_reason());  // after a rollback
  auto f = fio::host_entry(name, path, READ_WRITE, type);
  closer.fd = -1;
  f->host.attach(fd, false, true, &st);
  f->host.set_journal(std::make_unique<fio::Journal>(std::move(place), fd, static_cast<long long>(st.st_size)));
  return fio::add_file(std::move(f));
}

int open_staged(std::string_view name, int type) {
  fio::check_type(name, type);
  const std::string path = osfn(name);
  if (path.empty()) cannot_open(name, "");
  fio::Place place;
  if (!place.for_new(path)) cannot_open(name, sys_reason());
  // A new file never takes a name a writer of another name would take for
  // its temporary one, and remove.
  if (fio::is_any_temporary(place.name()))
    cannot_open(name, "its name is that of a new file's temporary name, which would be removed as one");
  struct stat st;
  if (place.stat_entry(place.name(), st)) {
    // A second name a writer of a new file at this name could not remove.
    if (st.st_nlink > 1) fio::remove_dead_temporaries(place);
    error(SYS_FACCESS, "File already exists (" + std::string(name) + ")");
  }
  // Without a name where the system makes such a file and can link it.
  fio::Link link = fio::Link::None;
  int fd = fio::make_unnamed(place.dir(), link);
  // Otherwise under a temporary name beside it, held by its writer's lock
  // until it is closed (temporary.h): only here is the directory read, for
  // what writers of temporaries at this name that are gone left.  Such a
  // file is kept from its making on, for a signal that ends the program
  // to remove (ending.h).
  std::string temp;
  mode_t mode = 0;
  std::optional<fio::Step> step;
  if (fd < 0 && fio::without_unnamed(errno)) {
    fio::remove_dead_temporaries(place);
    step.emplace();
    fd = fio::make_temporary(place, temp, mode);
    if (fd >= 0) link = fio::link_of(fd, place.dir(), true);
  }
  if (fd < 0) cannot_open(name, sys_reason());
  auto f = fio::host_entry(name, path, NEW_FILE, type);
  f->host.attach(fd, false, true);
  f->host.set_staged(std::move(place), temp, link, mode);
  return fio::add_file(std::move(f));
}

void abandon(int fd) {
  std::unique_ptr<fio::File> owned = fio::take(fd);
  if (owned && owned->kind == fio::Kind::Host && owned->host.abandon() != fio::HostFile::Status::Ok)
    error(SYS_FWRITE, "Cannot roll back the change of file (" + owned->name + "): " + owned->host.why());
}

void truncate_open(int fd, long long bytes) {
  fio::File& f = fio::file(fd);
  if (f.kind != fio::Kind::Host || f.mode == READ_ONLY)
    error(SYS_FWRITE, "Cannot write to file (" + f.name + ")");
  f.pushback.clear();
  if (f.host.truncate(bytes) != fio::HostFile::Status::Ok) fio::raise_write_failure(f);
}

}  // namespace vos
