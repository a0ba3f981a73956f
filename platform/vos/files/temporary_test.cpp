// New files made under a temporary name (a file system without unnamed
// files, emulated through the fault layer): the file that appears at the
// name is the one its writer wrote, whatever another user does to the
// temporary name meanwhile; a temporary name never blocks its writer,
// also in a pid namespace, and fits the directory's limit on a name; and
// the next writer removes what dead writers left, and nothing else, as
// the super-user and as another user, in a folder of its own, a sticky
// one and a group-writable one (docs/locking.md, "New tables").
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/vos/files/place.h"
#include "platform/vos/files/temporary.h"
#include "platform/vos/testing/fault.h"
#include "platform/vos/testing/scratch_files_test.h"
#include "testbed/scratch/child_wait.h"
#include "vos/error.h"
#include "vos/files.h"

namespace {

namespace fault = vos_test::fault;
using vos_test::slurp;

// The second user, and a group it is a member of (not its own).
constexpr uid_t kOther = 65534;
constexpr gid_t kGroup = 4272;

// The byte of the writer's lock (RESERVED), far past the end of the file.
constexpr off_t kReservedByte = (static_cast<off_t>(1) << 62) + 2;

// What a child ran as: the user and its groups.
struct Who {
  uid_t uid = 0;
  std::vector<gid_t> groups;
};

// Runs `body` in a child as `who`: its exit status as a shell shows it (99
// when it could not become `who`).
int in_child_as(const Who& who, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (who.uid != ::geteuid() &&
        (::setgroups(who.groups.size(), who.groups.data()) != 0 || ::setgid(who.uid) != 0 || ::setuid(who.uid) != 0))
      ::_exit(99);
    int code = 0;
    try {
      code = body();
    } catch (...) {
      code = 98;
    }
    ::_exit(code);
  }
  if (child < 0) return -1;
  const quorel_testing::Reaped r = quorel_testing::reap(child, quorel_testing::child_deadline());
  return r.killed ? -2 : r.shown();
}

// Another program holding the writer's lock on the file at `path` until
// the end of its scope.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path) {
    if (::pipe(ready_) != 0 || ::pipe(go_) != 0) ADD_FAILURE() << "pipe";
    child_ = ::fork();
    if (child_ == 0) {
      const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = kReservedByte;
      fl.l_len = 1;
      char c = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 'y' : 'n';
      (void)!::write(ready_[1], &c, 1);
      (void)!::read(go_[0], &c, 1);
      ::_exit(0);
    }
    char c = 'n';
    if (child_ < 0 || ::read(ready_[0], &c, 1) != 1 || c != 'y') ADD_FAILURE() << "no lock held on " << path;
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  ~LockHolder() {
    (void)!::write(go_[1], "g", 1);
    if (child_ > 0) quorel_testing::reap(child_, quorel_testing::child_deadline());
    for (int fd : {ready_[0], ready_[1], go_[0], go_[1]}) ::close(fd);
  }

 private:
  int ready_[2] = {-1, -1}, go_[2] = {-1, -1};
  pid_t child_ = -1;
};

// A tag of a temporary name: `n` as 16 lower-case hex digits.
std::string tag(unsigned long long n) {
  char s[17];
  std::snprintf(s, sizeof s, "%016llx", n);
  return s;
}

class TemporaryNames : public vos_test::OldAndNewFile {
 protected:
  void TearDown() override {
    fault::disarm();
    OldAndNewFile::TearDown();
  }

  // The entries of the directory `dir`.
  static std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
      while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.insert(n);
      }
      ::closedir(d);
    }
    return names;
  }

  // The entries of `dir` that begin with `prefix`.
  static std::vector<std::string> starting(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> v;
    for (const std::string& n : names_in(dir))
      if (n.rfind(prefix, 0) == 0) v.push_back(n);
    return v;
  }

  static struct stat lstat_of(const std::string& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st;
  }

  // A new file at `name` of the new bytes, made with `plan` in force
  // (`between`: run after the write, before the close): the code and
  // message of the error it meets (0, "" when none).
  std::pair<int, std::string> made(const std::string& name, const fault::Plan& plan,
                                   const std::function<void()>& between = [] {}) {
    return fault::outcome([&] {
      fault::arm(plan);
      const int fd = vos::open_staged(name, vos::BINARY_FILE);
      vos::write(fd, new_.data(), static_cast<long>(new_.size() / 2));
      vos::flush(fd);
      between();
      vos::close(fd);
    });
  }

  static fault::Plan unnamed(bool tmpfile, bool proc = true) {
    fault::Plan plan;
    plan.no_unnamed_files = !tmpfile;
    plan.no_proc = !proc;
    return plan;
  }
};

// Without unnamed files a new file is written under a temporary name that
// anybody who may write the folder can rename.  A second user who, between
// the write and the close, puts a symbolic link to the super-user's
// private file, or a table of its own, at the super-user's temporary name
// never has it published as the super-user's: the file is linked by its
// descriptor (the file written appears at the name and the close
// succeeds), and without /proc by its temporary name, checked (the close
// fails, nothing at the name).  A name taken meanwhile fails the close and
// stays the other's.  In a sticky folder the user cannot rename the
// temporary; with unnamed files there is none.
TEST_F(TemporaryNames, ANewFileAppearsOnlyAsTheFileItsWriterWrote) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the super-user to become another user";
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  const std::string priv = path("private"), secret = priv + "/secret", shared = path("shared");
  ASSERT_EQ(::mkdir(priv.c_str(), 0700), 0);
  put(secret, "the super-user's own");
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  const std::string table = shared + "/t.tab", stolen = shared + "/stolen";
  const Who user{kOther, {kGroup}};
  enum class Act { Nothing, SwapForLink, SwapForOwn, TakeName };
  const struct Folder {
    const char* what;
    mode_t mode;
    gid_t group;
  } folders[] = {{"group-writable", 0770, kGroup}, {"sticky", 01777, 0}};
  const struct Seam {
    const char* what;
    bool tmpfile, proc;
  } seams[] = {{"unnamed files", true, true}, {"temporary names", false, true}, {"temporary names, no /proc", false, false}};
  const struct {
    const char* what;
    Act act;
  } acts[] = {{"nothing", Act::Nothing},
              {"a link to a private file at the temporary name", Act::SwapForLink},
              {"the user's own table at the temporary name", Act::SwapForOwn},
              {"the user's own table at the name", Act::TakeName}};
  for (const Folder& folder : folders) {
    for (const Seam& seam : seams) {
      for (const auto& a : acts) {
        SCOPED_TRACE(std::string(folder.what) + ", " + seam.what + ": " + a.what);
        quorel_testing::remove_scratch_dir(shared);
        ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
        ASSERT_EQ(::chown(shared.c_str(), 0, folder.group), 0);
        ASSERT_EQ(::chmod(shared.c_str(), folder.mode), 0);
        int acted = -1;
        const auto [code, why] = made(table, unnamed(seam.tmpfile, seam.proc), [&] {
          acted = in_child_as(user, [&]() -> int {
            if (a.act == Act::Nothing) return 0;
            if (a.act == Act::TakeName) {
              const int fd = ::open(table.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
              return fd >= 0 && ::write(fd, "the user's", 10) == 10 && ::close(fd) == 0 ? 0 : 1;
            }
            const std::vector<std::string> temps = starting(shared, "t.tab.new-");
            if (temps.size() != 1) return 10;  // no temporary name
            const std::string temp = shared + "/" + temps[0];
            if (::rename(temp.c_str(), stolen.c_str()) != 0) return 11;  // not the user's to rename
            if (a.act == Act::SwapForLink) return ::symlink(secret.c_str(), temp.c_str()) == 0 ? 0 : 1;
            const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            return fd >= 0 && ::write(fd, "the user's", 10) == 10 && ::close(fd) == 0 ? 0 : 1;
          });
        });
        const bool swap = a.act == Act::SwapForLink || a.act == Act::SwapForOwn;
        const bool can_swap = !seam.tmpfile && folder.mode == 0770;
        EXPECT_EQ(acted, !swap ? 0 : can_swap ? 0 : seam.tmpfile ? 10 : 11);
        const struct stat at = lstat_of(table);
        EXPECT_EQ(lstat_of(secret).st_nlink, 1u) << "the private file got another name";
        EXPECT_EQ(slurp(secret), "the super-user's own");
        if (a.act == Act::TakeName) {
          EXPECT_EQ(code, vos::SYS_FACCESS) << why;
          EXPECT_EQ(slurp(table), "the user's");
          EXPECT_EQ(at.st_uid, kOther);
        } else if (swap && can_swap && !seam.proc) {
          EXPECT_EQ(code, vos::SYS_FWRITE) << why;
          EXPECT_EQ(why, "Cannot close file (" + table + "): cannot give it its name: another file was put at its "
                         "temporary name (" + shared + "/" + starting(shared, "t.tab.new-").at(0) + ")");
          EXPECT_EQ(at.st_ino, 0u) << "nothing at the name";
        } else {
          EXPECT_EQ(code, 0) << why;
          EXPECT_TRUE(S_ISREG(at.st_mode) && at.st_uid == 0 && at.st_nlink == (swap && can_swap ? 2u : 1u));
          EXPECT_TRUE(slurp(table) == new_) << "the file at the name is the one written";
          if (swap && can_swap) {
            EXPECT_EQ(lstat_of(stolen).st_ino, at.st_ino) << "the file written, renamed";
          }
        }
        if (swap && can_swap) {
          // What the user put at the temporary name is the user's still.
          const std::vector<std::string> left = starting(shared, "t.tab.new-");
          ASSERT_EQ(left.size(), 1u);
          EXPECT_EQ(lstat_of(shared + "/" + left[0]).st_uid, kOther);
        } else if (a.act != Act::TakeName) {
          EXPECT_EQ(starting(shared, "t.tab.new-"), std::vector<std::string>{}) << "a temporary name was left";
        }
      }
    }
  }
  quorel_testing::remove_scratch_dir(shared);
}

// What the next writer of a new file at a name removes of what lies at
// its temporary names: a dead writer's (a regular file of its own user
// with one name and nobody's writer's lock on it), and a second name of
// the file at the name (published, its temporary name not removed), when
// the writer makes a new file there or changes a file of several names
// there.  Each rule of that removal is held by something at such a name
// it leaves: a live writer's, a FIFO, a link, a directory, another user's
// file, a file of two names, names not of the form, another name's.  Run
// as the super-user and as another user, in a folder of the user's own, a
// sticky one and a group-writable one.
TEST_F(TemporaryNames, TheNextWriterRemovesWhatDeadWritersLeftAndNothingElse) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the super-user to plant other users' files and to become another user";
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  const std::string t = "t.tab", dead = t + ".new-" + tag(0xdead);
  // Each planting: a name, what it is, and whether the next writer keeps it.
  enum class Kind { File, Fifo, Link, Dir, OthersFile, TwoNames };
  const struct Planted {
    std::string name;
    Kind kind;
    bool locked;  // another program holds the writer's lock on it
    bool kept;
  } planted[] = {
      {dead, Kind::File, false, false},
      {t + ".new-" + tag(0x1177e), Kind::File, true, true},
      {t + ".new-" + tag(0xf1f0), Kind::Fifo, false, true},
      {t + ".new-" + tag(0x11), Kind::Link, false, true},
      {t + ".new-" + tag(0xd1), Kind::Dir, false, true},
      {t + ".new-" + tag(0x07e), Kind::OthersFile, false, true},
      {t + ".new-" + tag(0x22), Kind::TwoNames, false, true},
      {t + ".new-keep", Kind::File, false, true},
      {t + ".new-" + tag(0x15).substr(1), Kind::File, false, true},
      {t + ".new-" + tag(0x17) + "0", Kind::File, false, true},
      {t + ".new-0000000000ABCDEF", Kind::File, false, true},
      {t + ".new-12-1", Kind::File, false, true},
      {"u.tab.new-" + tag(0xdead), Kind::File, false, true},
      {"xt.tab.new-" + tag(0xdead), Kind::File, false, true},
  };
  const struct Runner {
    const char* what;
    Who who;
  } runners[] = {{"the super-user", {0, {}}}, {"another user", {kOther, {kGroup}}}};
  const struct Folder {
    const char* what;
    mode_t mode;
    bool own;  // the runner's own
  } folders[] = {{"its own folder", 0755, true}, {"a sticky folder", 01777, false}, {"a group-writable folder", 0770, false}};
  // How the next writer comes: makes the file, or changes it (of one
  // name, or of two: a temporary name left as its second).
  enum class Next { Makes, ChangesOneName, ChangesTwoNames };
  for (const Runner& runner : runners) {
    const uid_t me = runner.who.uid, other = me == 0 ? kOther : 0;
    for (const Folder& folder : folders) {
      for (const Next next : {Next::Makes, Next::ChangesOneName, Next::ChangesTwoNames}) {
        SCOPED_TRACE(std::string(runner.what) + " in " + folder.what +
                     (next == Next::Makes           ? ", making the file"
                      : next == Next::ChangesOneName ? ", changing the file of one name"
                                                     : ", changing the file of two names"));
        const std::string d = path("d");
        quorel_testing::remove_scratch_dir(d);
        ASSERT_EQ(::mkdir(d.c_str(), 0700), 0);
        ASSERT_EQ(::chown(d.c_str(), folder.own ? me : 0, folder.own ? me : kGroup), 0);
        ASSERT_EQ(::chmod(d.c_str(), folder.mode), 0);
        auto mine = [&](const std::string& p) { ASSERT_EQ(::lchown(p.c_str(), me, me), 0) << p; };
        put(d + "/elsewhere", "another file");
        mine(d + "/elsewhere");
        const std::string second = t + ".new-" + tag(0x5ec0);
        if (next != Next::Makes) {
          put(d + "/" + t, old_);
          mine(d + "/" + t);
          if (next == Next::ChangesTwoNames) {
            ASSERT_EQ(::link((d + "/" + t).c_str(), (d + "/" + second).c_str()), 0);
          }
        }
        for (const Planted& p : planted) {
          const std::string at = d + "/" + p.name;
          switch (p.kind) {
            case Kind::File: put(at, "left"); break;
            case Kind::OthersFile: put(at, "left"); break;
            case Kind::Fifo: ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); break;
            case Kind::Link: ASSERT_EQ(::symlink("elsewhere", at.c_str()), 0); break;
            case Kind::Dir: ASSERT_EQ(::mkdir(at.c_str(), 0755), 0); break;
            case Kind::TwoNames: ASSERT_EQ(::link((d + "/elsewhere").c_str(), at.c_str()), 0); break;
          }
          if (p.kind == Kind::OthersFile) {
            ASSERT_EQ(::chown(at.c_str(), other, other), 0);
            ASSERT_EQ(::chmod(at.c_str(), 0666), 0);
          } else {
            mine(at);
          }
        }
        std::vector<std::unique_ptr<LockHolder>> holders;
        for (const Planted& p : planted)
          if (p.locked) holders.push_back(std::make_unique<LockHolder>(d + "/" + p.name));
        const int ran = in_child_as(runner.who, [&]() -> int {
          if (next == Next::Makes) {
            vos::close(vos::open_staged(d + "/" + t, vos::BINARY_FILE));
          } else {
            const int fd = vos::open_change(d + "/" + t, vos::BINARY_FILE);
            vos::write(fd, new_.data(), static_cast<long>(new_.size() / 2));
            vos::close(fd);
          }
          return 0;
        });
        holders.clear();
        EXPECT_EQ(ran, 0);
        const std::set<std::string> left = names_in(d);
        for (const Planted& p : planted) {
          // A writer of a file of one name does not read the folder.
          const bool kept = p.kept || next == Next::ChangesOneName;
          EXPECT_EQ(left.count(p.name), kept ? 1u : 0u) << p.name << (kept ? " was removed" : " was left");
        }
        EXPECT_EQ(left.count(second), 0u) << "the second name stayed";
        EXPECT_EQ(left.count("elsewhere"), 1u);
        if (next != Next::Makes) {
          EXPECT_TRUE(slurp(d + "/" + t) == new_);
        }
      }
    }
  }
  quorel_testing::remove_scratch_dir(path("d"));
}

// A temporary name never blocks its writer: one taken meanwhile (a file
// another user put at it, a leftover at it) gives way to another name; so
// does one a remover took between its making and its writer's lock,
// whether the remover removed it or holds it.  The file is made whole at
// its name each time.
TEST_F(TemporaryNames, ATakenTemporaryNameGivesWayToAnother) {
  enum class Meets { PutThere, RemovedBeforeTheLock, HeldBeforeTheLock };
  static Meets meets;
  static int held = -1;
  static bool once;
  static std::string dir;
  dir = dir_;
  vos::osio::Ops ops = vos::osio::host_ops();
  ops.open = [](int d, const char* name, int flags, mode_t mode) -> int {
    if ((flags & O_TMPFILE) == O_TMPFILE) {
      errno = EOPNOTSUPP;
      return -1;
    }
    const bool temp = (flags & O_EXCL) != 0 && std::string(name).find(".new-") != std::string::npos;
    if (!temp || once) return vos::osio::host_ops().open(d, name, flags, mode);
    once = true;
    if (meets == Meets::PutThere) {
      const int fd = ::openat(d, name, O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd >= 0 && ::geteuid() == 0) (void)!::fchown(fd, kOther, kOther);
      ::close(fd);
      return vos::osio::host_ops().open(d, name, flags, mode);
    }
    const int fd = vos::osio::host_ops().open(d, name, flags, mode);
    if (meets == Meets::RemovedBeforeTheLock) {
      vos::fio::Place place;
      if (place.for_new(dir + "/f.dat")) vos::fio::remove_dead_temporaries(place);
    } else {
      held = ::openat(d, name, O_RDWR);
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = kReservedByte;
      fl.l_len = 1;
      (void)::fcntl(held, F_OFD_SETLK, &fl);
    }
    return fd;
  };
  const struct {
    const char* what;
    Meets meets;
    std::size_t left;  // names beside the file afterwards
  } cases[] = {{"a file put at it", Meets::PutThere, 1},
               {"removed before its writer's lock", Meets::RemovedBeforeTheLock, 0},
               {"held before its writer's lock", Meets::HeldBeforeTheLock, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(file_.c_str());
    meets = c.meets;
    once = false;
    vos::osio::replace(ops);
    const std::string why = message_of([&] {
      const int fd = vos::open_staged(file_, vos::BINARY_FILE);
      vos::write(fd, new_.data(), static_cast<long>(new_.size() / 2));
      vos::close(fd);
    });
    vos::osio::replace(vos::osio::host_ops());
    if (held >= 0) ::close(held);
    held = -1;
    EXPECT_EQ(why, "");
    EXPECT_TRUE(once) << "no temporary name was made";
    EXPECT_TRUE(slurp(file_) == new_);
    std::set<std::string> left = names_in(dir_);
    left.erase("f.dat");
    EXPECT_EQ(left.size(), c.left);
    // What a writer met stays only until the next writer of the name (the
    // other user's file, beyond).
    ::unlink(file_.c_str());
    EXPECT_EQ(message_of([&] { vos::close(vos::open_staged(file_, vos::BINARY_FILE)); }), "");
    std::set<std::string> after = names_in(dir_);
    after.erase("f.dat");
    EXPECT_EQ(after.size(), c.meets == Meets::PutThere && ::geteuid() == 0 ? 1u : 0u);
    for (const std::string& n : after) ::unlink(path(n).c_str());
  }
}

// In a pid namespace (a container) every run of the tool has the same
// small process id.  A run killed at its link leaves its temporary name;
// the next run, in a namespace of its own again, makes the file all the
// same and removes what the killed one left.
TEST_F(TemporaryNames, ARunInAPidNamespaceIsNotBlockedByTheLastOne) {
  static constexpr int kKilledAtLink = 42;
  if (::geteuid() != 0) GTEST_SKIP() << "needs the super-user for a pid namespace";
  // Runs `body` as the first process of a new pid namespace: its status.
  auto in_namespace = [](const std::function<int()>& body) {
    return in_child_as(Who{}, [&]() -> int {
      if (::unshare(CLONE_NEWPID) != 0) return 77;
      const pid_t inner = ::fork();
      if (inner == 0) {
        int code = 97;
        try {
          code = ::getpid() == 1 ? body() : 96;
        } catch (...) {
        }
        ::_exit(code);
      }
      int status = 0;
      if (inner < 0 || ::waitpid(inner, &status, 0) != inner) return 95;
      return quorel_testing::shown_status(status);
    });
  };
  auto write_file = [this](bool killed_at_link) -> int {
    fault::Plan plan;
    plan.no_unnamed_files = true;
    fault::arm(plan);
    if (killed_at_link) {
      vos::osio::Ops ops = vos::osio::ops();
      // Ends there, as a kill would (the first process of a namespace
      // is not killed by a signal of its own).
      ops.link = [](int, const char*, int, const char*) -> int { ::_exit(kKilledAtLink); };
      vos::osio::replace(ops);
    }
    const int fd = vos::open_staged(file_, vos::BINARY_FILE);
    vos::write(fd, new_.data(), static_cast<long>(new_.size() / 2));
    vos::close(fd);
    return 0;
  };
  const int first = in_namespace([&] { return write_file(true); });
  if (first == 77) GTEST_SKIP() << "no pid namespace can be made here";
  ASSERT_EQ(first, kKilledAtLink);
  const std::vector<std::string> leftover = starting(dir_, "f.dat.new-");
  ASSERT_EQ(leftover.size(), 1u) << "the killed run left its temporary name";
  EXPECT_EQ(in_namespace([&] { return write_file(false); }), 0);
  EXPECT_TRUE(slurp(file_) == new_);
  EXPECT_EQ(starting(dir_, "f.dat.new-"), std::vector<std::string>{}) << "the killed run's temporary name stayed";
}

// A name as long as the directory takes (251 bytes, and the limit itself)
// is made without unnamed files too: every temporary name fits the limit.
// Each long name has temporary names of its own: a dead writer's of a
// name that shares its first 217 bytes is not its own to remove.
TEST_F(TemporaryNames, TemporaryNamesOfLongNamesFitTheDirectorysLimit) {
  const long limit = ::pathconf(dir_.c_str(), _PC_NAME_MAX);
  ASSERT_GE(limit, 251);
  static std::vector<std::string> made_names;
  vos::osio::Ops ops = vos::osio::host_ops();
  ops.open = [](int d, const char* name, int flags, mode_t mode) -> int {
    if ((flags & O_TMPFILE) == O_TMPFILE) {
      errno = EOPNOTSUPP;
      return -1;
    }
    if ((flags & O_CREAT) != 0) made_names.push_back(name);
    return vos::osio::host_ops().open(d, name, flags, mode);
  };
  for (const long size : {251L, limit}) {
    SCOPED_TRACE(std::to_string(size) + " bytes");
    const std::string name(static_cast<std::size_t>(size) - 4, 'z'), base = name + ".tab";
    std::string twin = base;
    twin[230] = 'y';  // the same first 217 bytes
    const std::string stem = vos::fio::temporary_stem(base, limit), twin_stem = vos::fio::temporary_stem(twin, limit);
    ASSERT_NE(stem, twin_stem);
    const std::string dead = stem + ".new-" + tag(0xdead), twins = twin_stem + ".new-" + tag(0xdead);
    put(path(dead), "left");
    put(path(twins), "left");
    made_names.clear();
    vos::osio::replace(ops);
    const std::string why = message_of([&] {
      const int fd = vos::open_staged(path(base), vos::BINARY_FILE);
      vos::write(fd, new_.data(), static_cast<long>(new_.size() / 2));
      vos::close(fd);
    });
    vos::osio::replace(vos::osio::host_ops());
    EXPECT_EQ(why, "");
    EXPECT_TRUE(slurp(path(base)) == new_);
    ASSERT_EQ(made_names.size(), 1u);
    EXPECT_LE(static_cast<long>(made_names[0].size()), limit);
    EXPECT_TRUE(vos::fio::is_temporary(stem, made_names[0])) << made_names[0];
    const std::set<std::string> left = names_in(dir_);
    EXPECT_EQ(left.count(dead), 0u) << "the dead writer's temporary name stayed";
    EXPECT_EQ(left.count(made_names[0]), 0u) << "the writer's own temporary name stayed";
    EXPECT_EQ(left.count(twins), 1u) << "another name's temporary was removed";
    for (const std::string& n : left) ::unlink(path(n).c_str());
  }
}

}  // namespace
