// The close of a new file takes the next sound way to link it at its name
// when the system refuses it the one its making found open
// (docs/locking.md, "New tables"): from Linux 6.10 a process may link a
// file by its descriptor only while its credentials are those that opened
// it, so a writer that calls setuid, setgid, setgroups or capset between
// the making and the close (even to the same ids) is refused that link.
// Its file is then linked through /proc where a proc file system is there
// (never through a /proc of another kind), or by its checked temporary
// name where it has one; and where the system refuses each of these too
// (no /proc; a file of the super-user that it made before it became an
// ordinary user, which the system lets no other user link), a copy of it
// made under the process's present credentials is linked instead; only
// where that fails too does the close say which link the system refused
// and why and what the copy met, and nothing appears.  As the super-user
// without CAP_DAC_READ_SEARCH and as an ordinary user, and as the
// super-user that becomes an ordinary user, with /proc, without it and
// with a false one, on a file system with unnamed files and on one without
// (through the fault layer), in folders the user may write and one it may
// not; and the order of the ways, what ends it and the refusals, and the
// copy's calls, through the write seam.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/vos/testing/fault.h"
#include "platform/vos/testing/scratch_files_test.h"
#include "platform/vos/testing/set_user_id_links.h"
#include "testbed/scratch/child_wait.h"
#include "testbed/scratch/credentials.h"
#include "testbed/scratch/no_proc.h"
#include "vos/error.h"
#include "vos/files.h"
#include "vos/osio.h"

namespace {

namespace fault = vos_test::fault;
using quorel_testing::Change;
using vos_test::names_in;
using vos_test::slurp;

// The ordinary user a writer becomes, and a group it is a member of (not
// its own).
constexpr uid_t kOwner = 4271;
constexpr gid_t kGroup = 4272;
// A child's exit code when it could not set itself up (hide /proc, become
// its user): the test fails with what the child said.
constexpr int kNotSetUp = 90;
// The umask of the writers, and the mode a new file is given under it.
constexpr mode_t kUmask = 027;
constexpr mode_t kMadeMode = 0666 & ~kUmask;
// The umask a set-user-ID program's writer takes after it drops to its
// user, before the close: its new file gets the mode its making gave it
// all the same.
constexpr mode_t kLaterUmask = 077;

// What the close says where its copy under the process's present
// credentials failed too.
const std::string kCopyFailed = "; and its copy under the process's present credentials failed: ";

// The folders a set-user-ID program's user finds its new file in, none its
// own: one it may write as a member of its group, a sticky one anybody may
// write, and one it may not write.
struct Folder {
  const char* what;
  mode_t mode;
  gid_t group;
  bool writable;
};
constexpr Folder kFolders[] = {{"a group-writable folder", 0770, kGroup, true},
                               {"a sticky folder", 01777, 0, true},
                               {"a folder the user may not write", 0755, 0, false}};

// What the close of a new file refused the link by its descriptor says,
// where no other way is open: the system's reason for ENOENT, and what
// gives it.
const std::string kRefusedByDescriptor = std::string("cannot give it its name: ") + vos_test::kRefusedByDescriptor;

// Runs `body` in a child: its exit status as a shell shows it (-2 when it
// had to be killed), and what it said in `said`.
int in_child_saying(std::string& said, const std::function<int(std::string&)>& body) {
  int pipefd[2];
  if (::pipe(pipefd) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipefd[0]);
    std::string text;
    int code = 98;
    try {
      code = body(text);
    } catch (...) {
      text += " (an exception)";
    }
    (void)!::write(pipefd[1], text.data(), text.size());
    ::_exit(code);
  }
  ::close(pipefd[1]);
  said.clear();
  char buf[512];
  for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
  ::close(pipefd[0]);
  if (child < 0) return -1;
  const quorel_testing::Reaped r = quorel_testing::reap(child, quorel_testing::child_deadline());
  return r.killed ? -2 : r.shown();
}

class LinkRoutes : public vos_test::OldAndNewFile {
 protected:
  void TearDown() override {
    fault::disarm();
    OldAndNewFile::TearDown();
  }

  // What lstat finds at `p` (all zero when nothing).
  static struct stat lstat_of(const std::string& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st;
  }

  // Makes the folder `d` afresh, the super-user's, as `f` says.
  static void fresh_folder(const std::string& d, const Folder& f) {
    quorel_testing::remove_scratch_dir(d);
    ASSERT_EQ(::mkdir(d.c_str(), 0700), 0);
    ASSERT_EQ(::chown(d.c_str(), 0, f.group), 0);
    ASSERT_EQ(::chmod(d.c_str(), f.mode), 0);
  }

  // The entries of `dir` that start with `start`.
  static std::vector<std::string> starting(const std::string& dir, const std::string& start) {
    std::vector<std::string> found;
    for (const std::string& n : names_in(dir))
      if (n.rfind(start, 0) == 0) found.push_back(n);
    return found;
  }

  // A set-user-ID program of the super-user that kOwner runs (in a child;
  // without /proc unless `proc`) makes the new file `name` of `bytes` with
  // `plan` in force, drops to its user by `drop` after its write, takes
  // the umask kLaterUmask, runs `dropped` and closes the file.  The
  // child's exit code, and in `said` the code and message of the error the
  // file met and the seam's call the plan failed first (told()), or why
  // the child could not set itself up.
  static int made_then_dropped(const std::string& name, const std::string& bytes, bool proc,
                               quorel_testing::Drop drop, const fault::Plan& plan,
                               const std::function<void()>& dropped, std::string& said) {
    return in_child_saying(said, [&](std::string& out) -> int {
      if (!proc) {
        out = quorel_testing::hide_proc();
        if (!out.empty()) return quorel_testing::kNoProcRefused;
      }
      out = quorel_testing::run_set_user_id(kOwner, kOwner, {kGroup});
      if (!out.empty()) return kNotSetUp;
      ::umask(kUmask);
      std::string refused;
      const auto [code, why] = fault::outcome([&] {
        fault::arm(plan);
        const int fd = vos::open_staged(name, vos::BINARY_FILE);
        vos::write(fd, bytes.data(), static_cast<long>(bytes.size() / 2));
        vos::flush(fd);
        refused = quorel_testing::drop_privileges(drop);
        ::umask(kLaterUmask);
        if (dropped) dropped();
        vos::close(fd);
      });
      if (!refused.empty()) {
        out = "could not drop to the user: " + refused;
        return kNotSetUp;
      }
      const std::string failed = fault::failed_call();
      out = std::to_string(code) + " " + (failed.empty() ? "-" : failed) + " " + why;
      return 0;
    });
  }

  // What `said` holds (made_then_dropped): the code and message of the
  // error the file met (0, "" when none), and the seam's call the plan
  // failed first ("-" when none).
  struct Told {
    int code = -1;
    std::string failed, why;
  };
  static Told told(const std::string& said) {
    std::istringstream in(said);
    Told t;
    in >> t.code >> t.failed;
    std::getline(in >> std::ws, t.why);
    return t;
  }

  // The new file `name` made of the new bytes with `plan` in force,
  // `between` run after its write and before its close: the code and
  // message of the error it met (0, "" when none).
  std::pair<int, std::string> made(const std::string& name, const fault::Plan& plan,
                                   const std::function<void()>& between) {
    return fault::outcome([&] {
      fault::arm(plan);
      const int fd = vos::open_staged(name, vos::BINARY_FILE);
      vos::write(fd, new_.data(), static_cast<long>(new_.size() / 2));
      vos::flush(fd);
      between();
      vos::close(fd);
    });
  }
};

// How the writer finds /proc.
enum class Proc { Real, None, False };

const char* proc_name(Proc p) {
  return p == Proc::Real ? "/proc" : p == Proc::None ? "no /proc" : "a /proc anybody may write";
}

// A new file is made whole after each credential change between its making
// and its close, with the mode its making gave it (0666 less the umask):
// through /proc where it is a proc file system, by its temporary name
// where the file system makes no unnamed file (so it has one), and an
// unnamed file without /proc by a copy of it made under the process's
// present credentials (where the system let the writer link by its
// descriptor before the change: elsewhere its making found no such link
// open and took a temporary name, linked by that).  A false /proc (a
// memory file system anybody may write, holding links at every
// "self/fd/N" to a private file) is taken for none: nothing but the file
// written appears at the name.  As the super-user without
// CAP_DAC_READ_SEARCH and as an ordinary user (who may call setgroups
// only with CAP_SETGID: it keeps that one for that change).
TEST_F(LinkRoutes, ANewFileIsMadeWholeAfterItsWriterChangedItsCredentials) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the super-user to hide /proc and become another user";
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  const std::string d = path("d"), table = d + "/t.tab", secret = path("secret");
  put(secret, "the super-user's own");
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  for (const uid_t who : {uid_t{0}, kOwner}) {
    for (const Change change : quorel_testing::kChanges) {
      for (const Proc proc : {Proc::Real, Proc::None, Proc::False}) {
        for (const bool unnamed : {true, false}) {
          SCOPED_TRACE(std::string(who == 0 ? "the super-user without CAP_DAC_READ_SEARCH" : "an ordinary user") +
                       ", " + quorel_testing::change_name(change) + ", " + proc_name(proc) +
                       (unnamed ? ", unnamed files" : ", temporary names"));
          quorel_testing::remove_scratch_dir(d);
          ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
          ASSERT_EQ(::chown(d.c_str(), who, who), 0);
          std::string said;
          const int ran = in_child_saying(said, [&](std::string& out) -> int {
            if (proc != Proc::Real) {
              out = quorel_testing::hide_proc(proc == Proc::False ? "1777" : "0755");
              if (!out.empty()) return quorel_testing::kNoProcRefused;
              if (proc == Proc::False) {
                (void)::mkdir("/proc/self", 0755);
                (void)::mkdir("/proc/self/fd", 0755);
                for (int n = 0; n < 256; ++n)
                  (void)::symlink(secret.c_str(), ("/proc/self/fd/" + std::to_string(n)).c_str());
              }
            }
            out = who == 0 ? quorel_testing::drop_read_search()
                           : quorel_testing::become(who, change == Change::Setgroups);
            if (!out.empty()) return kNotSetUp;
            ::umask(kUmask);
            fault::Plan plan;
            plan.no_unnamed_files = !unnamed;
            std::string changed;
            const auto [code, why] = made(table, plan, [&] { changed = quorel_testing::change_to_same(change); });
            if (!changed.empty()) {
              out = "the change was refused: " + changed;
              return kNotSetUp;
            }
            out = std::to_string(code) + " " + why;
            return 0;
          });
          if (ran == quorel_testing::kNoProcRefused) GTEST_SKIP() << "cannot hide /proc here: " << said;
          ASSERT_EQ(ran, 0) << said;
          std::istringstream in(said);
          int code = -1;
          in >> code;
          std::string why;
          std::getline(in >> std::ws, why);
          EXPECT_EQ(lstat_of(secret).st_nlink, 1u) << "the private file got another name";
          EXPECT_EQ(code, 0) << why;
          EXPECT_TRUE(slurp(table) == new_) << "the file at the name is not the one written";
          const struct stat at = lstat_of(table);
          EXPECT_TRUE(S_ISREG(at.st_mode) && at.st_uid == who && at.st_nlink == 1u);
          EXPECT_EQ(at.st_mode & 07777, kMadeMode);
          EXPECT_EQ(names_in(d), std::set<std::string>{"t.tab"});
        }
      }
    }
  }
  quorel_testing::remove_scratch_dir(d);
}

// A set-user-ID program of the super-user that makes a new file and then
// drops to the ordinary user who runs it (setuid(getuid()), or setresuid
// to the user's ids) before the close is refused every link of its file:
// by its descriptor (its credentials changed), through /proc and by its
// temporary name (a file of the super-user that the user may not write;
// where the system protects links so).  Where the user may write the
// folder (a sticky one anybody may, or one its group may), a copy made
// under the user's credentials is linked instead: the file at the name
// holds the bytes written, is the user's, with the mode the file was made
// with (the umask then, not the one at the close), and nothing else is
// left; but for a temporary name of the super-user's file in a sticky
// folder, which the user may not remove: the close says so (the file is
// kept at its name).  Where it may not write the folder the close says
// which links the system refused and why, and that the copy could not be
// made there; nothing is at the name.  With /proc and without, on a file
// system with unnamed files and on one without, and on a system that lets
// only the privileged link a file by its descriptor (the making of an
// unnamed file then finds /proc its way, and without /proc takes a
// temporary name): what is refused follows what the making found open on
// the system the test runs on.
TEST_F(LinkRoutes, ASuperUsersNewFileIsCopiedForTheUserItDropsTo) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the super-user to hide /proc and become another user";
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  const std::string d = path("d"), table = d + "/t.tab";
  // Where the system does not protect links, /proc links the super-user's
  // file for the user as it is: only the rows without /proc hold then.
  std::vector<bool> procs = {false};
  if (quorel_testing::links_protected()) procs.push_back(true);
  const vos_test::SystemLinks sys = vos_test::system_links(dir_);
  for (const Folder& folder : kFolders) {
    for (const bool proc : procs) {
      for (const vos_test::Ways& ways : vos_test::kWays) {
        for (const quorel_testing::Drop drop : quorel_testing::kDrops) {
          SCOPED_TRACE(std::string(folder.what) + ", " + (proc ? "/proc" : "no /proc") + ", " + ways.what + ", " +
                       quorel_testing::drop_name(drop));
          fresh_folder(d, folder);
          fault::Plan plan;
          plan.no_unnamed_files = !ways.unnamed;
          plan.no_link_by_descriptor = !ways.by_descriptor;
          const vos_test::Made made = vos_test::made_as(sys, ways, proc);
          std::string said;
          const int ran = made_then_dropped(table, new_, proc, drop, plan, {}, said);
          if (ran == quorel_testing::kNoProcRefused) GTEST_SKIP() << "cannot hide /proc here: " << said;
          ASSERT_EQ(ran, 0) << said;
          const auto [code, failed, why] = told(said);
          EXPECT_EQ(failed, "-");
          const struct stat at = lstat_of(table);
          const std::vector<std::string> temps = starting(d, "t.tab.new-");
          if (!folder.writable) {
            EXPECT_EQ(code, vos::SYS_FWRITE) << why;
            EXPECT_EQ(why, "Cannot close file (" + table + "): cannot give it its name: " +
                               vos_test::refused_links(made, proc) + kCopyFailed +
                               "cannot make a file in the directory (" + d + "): Permission denied");
            EXPECT_EQ(at.st_ino, 0u) << "something at the name";
            // The super-user's temporary name, which the user may not remove.
            EXPECT_EQ(temps.size(), made.unnamed ? 0u : 1u);
            continue;
          }
          const bool kept_temporary = !made.unnamed && folder.mode == 01777;
          if (kept_temporary) {
            EXPECT_EQ(code, vos::SYS_FKEPT) << why;
            const std::string start = "File written (" + table + "), but cannot remove the temporary name (" + d +
                                      "/t.tab.new-",
                              end = ") of the file it was copied from: Operation not permitted";
            EXPECT_TRUE(why.rfind(start, 0) == 0 && why.size() == start.size() + 24 + end.size() &&
                        why.compare(why.size() - end.size(), end.size(), end) == 0)
                << why;
          } else {
            EXPECT_EQ(code, 0) << why;
          }
          EXPECT_TRUE(slurp(table) == new_) << "the file at the name is not the one written";
          EXPECT_TRUE(S_ISREG(at.st_mode) && at.st_uid == kOwner && at.st_gid == kOwner && at.st_nlink == 1u)
              << "the user's file at the name, of one name";
          EXPECT_EQ(at.st_mode & 07777, kMadeMode);
          ASSERT_EQ(temps.size(), kept_temporary ? 1u : 0u);
          EXPECT_EQ(names_in(d).size(), 1 + temps.size()) << "something else was left";
          if (kept_temporary) {
            EXPECT_EQ(lstat_of(d + "/" + temps[0]).st_uid, 0u) << "the super-user's temporary";
          }
        }
      }
    }
  }
  quorel_testing::remove_scratch_dir(d);
}

// The copy of a set-user-ID program's new file (as above, in a folder its
// user may write) is made in the system where it can (copy_file_range),
// else read and written a window at a time through the write seam: where
// the system cannot copy between the two files (EXDEV at the first copy),
// and where a test stands between the file layer and the disk with a
// pwrite of its own and no copy (which then sees every byte of the copy).
// A file of several windows, not a whole number of them, comes out byte
// for byte; a write of the copy that fails (no space) fails the close,
// saying so, and leaves nothing.
TEST_F(LinkRoutes, TheCopyIsReadAndWrittenWhereTheSystemCannotCopyIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the super-user to become another user";
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  const std::string d = path("d"), table = d + "/t.tab", bytes = vos_test::pattern(3 * 65536 + 4242, 3);
  // The bytes the test's pwrite wrote (in the child, seen here); it fails
  // every write with `fail`, where not 0.
  static long* g_written = nullptr;
  static int g_fail = 0;
  void* shared = ::mmap(nullptr, sizeof(long), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  g_written = static_cast<long*>(shared);
  // Where the system does not protect links, /proc links the super-user's
  // file for the user as it is: the copy is made only without /proc then.
  const bool proc = quorel_testing::links_protected();
  const struct Case {
    const char* what;
    const char* call;  // the seam's call that fails (with EXDEV); "" none
    bool own_pwrite;   // the test's pwrite, and no copy in force
    int fail;          // ... which fails with this
  } cases[] = {{"the system cannot copy between them", "copy_range", false, 0},
               {"a pwrite of the test's own", "", true, 0},
               {"a pwrite of the test's own, no space", "", true, ENOSPC}};
  for (const Case& c : cases) {
    for (const bool unnamed : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (unnamed ? ", unnamed files" : ", temporary names"));
      fresh_folder(d, kFolders[0]);
      fault::Plan plan;
      plan.no_unnamed_files = !unnamed;
      plan.call = c.call;
      plan.fail_at = *c.call != '\0' ? 1 : 0;
      plan.err = EXDEV;
      g_fail = c.fail;
      *g_written = 0;
      std::string said;
      const int ran = made_then_dropped(table, bytes, proc, quorel_testing::Drop::Setuid, plan, [&] {
        if (!c.own_pwrite) return;
        vos::osio::replace(vos_test::host_but_pwrite([](int fd, const void* b, size_t n, off_t at) -> ssize_t {
          if (g_fail != 0) {
            errno = g_fail;
            return -1;
          }
          const ssize_t k = ::pwrite(fd, b, n, at);
          if (k > 0) *g_written += k;
          return k;
        }));
      }, said);
      if (ran == quorel_testing::kNoProcRefused) GTEST_SKIP() << "cannot hide /proc here: " << said;
      ASSERT_EQ(ran, 0) << said;
      const auto [code, failed, why] = told(said);
      EXPECT_EQ(failed, *c.call != '\0' ? c.call : "-") << "the copy in the system was not tried";
      EXPECT_EQ(*g_written, c.own_pwrite && c.fail == 0 ? static_cast<long>(bytes.size()) : 0)
          << "the test's pwrite did not see the copy's bytes";
      if (c.fail != 0) {
        EXPECT_EQ(code, vos::SYS_FWRITE) << why;
        const std::string end = kCopyFailed + "cannot copy its bytes: No space left on device";
        EXPECT_TRUE(why.size() > end.size() && why.compare(why.size() - end.size(), end.size(), end) == 0) << why;
        EXPECT_EQ(names_in(d), std::set<std::string>{}) << "something was left";
        continue;
      }
      EXPECT_EQ(code, 0) << why;
      EXPECT_TRUE(slurp(table) == bytes) << "the copy is not the file written";
      EXPECT_EQ(lstat_of(table).st_uid, kOwner);
      EXPECT_EQ(names_in(d), std::set<std::string>{"t.tab"});
    }
  }
  ::munmap(shared, sizeof(long));
  quorel_testing::remove_scratch_dir(d);
}

// The ways the close takes, in order, when the system refuses the process
// the link by its descriptor at the close (ENOENT, as Linux does once the
// process's credentials changed; the write seam refuses it here): through
// /proc, then by the temporary name where the file has one, each taken
// only where the system refused the one before (ENOENT, EPERM, EACCES);
// and where it refused every one so, a copy of the file made in its
// directory (unnamed, or under a temporary name of its own where the file
// system makes no unnamed file), linked by its own ways.  A failure of any
// other kind ends it (a name taken meanwhile: "File already exists", and
// nothing else is tried); a file that lost its last name is linked no way
// and not copied; and where every way open is refused, the copy's too,
// the message names each link the system refused and why, and what the
// copy met.  Nothing is left beside the name on a refusal, and on success
// only the file written is there.
TEST_F(LinkRoutes, TheCloseTakesTheNextWayWhereTheSystemRefusesOne) {
  struct statfs fs;
  if (::statfs("/proc/self/fd", &fs) != 0 || fs.f_type != PROC_SUPER_MAGIC) GTEST_SKIP() << "no /proc here";
  if (!vos_test::system_links(dir_).by_descriptor)
    GTEST_SKIP() << "the system does not let this process link by descriptor";
  // What the seam does to the close's links: of the file written, refuses
  // the one by the descriptor (ENOENT), fails the one through /proc with
  // `proc_err` and the one by the temporary name with `name_err` (0: does
  // it); of its copy, fails each with `copy_err`; and what else happens
  // at the first link of the file, or of its copy.
  enum class Also { Nothing, TakeTheName, DropTheTemporaryName, TakeTheNameAtTheCopy };
  static int proc_err = 0, name_err = 0, copy_err = 0;
  static Also also = Also::Nothing;
  // The links asked, in order: "descriptor", "proc", "name", and "copy: "
  // and the way for the copy's.
  static std::vector<std::string> tried;
  static std::string taker, folder;
  static ino_t written = 0;  // the file written (the first linked)
  static vos::osio::Ops under;
  const std::string by_descriptor = "Cannot close file (" + file_ + "): " + kRefusedByDescriptor;
  const std::string copy_failed = "; and its copy under the process's present credentials failed: ";
  const struct Case {
    const char* what;
    bool named;  // on a file system without unnamed files
    int proc_err, name_err, copy_err;
    Also also;
    std::vector<std::string> tried;
    int code;
    std::string says;  // the message (its start, for a temporary name removed)
  } cases[] = {
      {"unnamed: through /proc", false, 0, 0, 0, Also::Nothing, {"descriptor", "proc"}, 0, ""},
      {"named: through /proc", true, 0, 0, 0, Also::Nothing, {"descriptor", "proc"}, 0, ""},
      {"named, /proc refused (ENOENT): by its temporary name", true, ENOENT, 0, 0, Also::Nothing,
       {"descriptor", "proc", "name"}, 0, ""},
      {"named, /proc refused (EPERM): by its temporary name", true, EPERM, 0, 0, Also::Nothing,
       {"descriptor", "proc", "name"}, 0, ""},
      {"unnamed, /proc refused (EACCES): its copy", false, EACCES, 0, 0, Also::Nothing,
       {"descriptor", "proc", "copy: descriptor"}, 0, ""},
      {"named, every way refused: its copy", true, ENOENT, EPERM, 0, Also::Nothing,
       {"descriptor", "proc", "name", "copy: descriptor"}, 0, ""},
      {"unnamed, /proc fails (EIO): not copied", false, EIO, 0, 0, Also::Nothing, {"descriptor", "proc"},
       vos::SYS_FWRITE, by_descriptor + " and through /proc (Input/output error)"},
      {"named, /proc fails (EIO): not by its name, not copied", true, EIO, 0, 0, Also::Nothing,
       {"descriptor", "proc"}, vos::SYS_FWRITE, by_descriptor + " and through /proc (Input/output error)"},
      {"unnamed, every way refused, the copy's too", false, EPERM, 0, EACCES, Also::Nothing,
       {"descriptor", "proc", "copy: descriptor", "copy: proc"}, vos::SYS_FWRITE,
       by_descriptor + " and through /proc (Operation not permitted)" + copy_failed +
           "cannot give it its name: the system refused to link it by its descriptor (Permission denied) and "
           "through /proc (Permission denied)"},
      {"named, every way refused, the copy's too", true, ENOENT, EPERM, EPERM, Also::Nothing,
       {"descriptor", "proc", "name", "copy: descriptor", "copy: proc", "copy: name"}, vos::SYS_FWRITE,
       by_descriptor + ", through /proc (No such file or directory) and by its temporary name (Operation not "
                       "permitted)" +
           copy_failed +
           "cannot give it its name: the system refused to link it by its descriptor (Operation not permitted), "
           "through /proc (Operation not permitted) and by its temporary name (Operation not permitted)"},
      {"unnamed, the copy's link fails (EIO)", false, EPERM, 0, EIO, Also::Nothing,
       {"descriptor", "proc", "copy: descriptor"}, vos::SYS_FWRITE,
       by_descriptor + " and through /proc (Operation not permitted)" + copy_failed +
           "cannot give it its name: Input/output error"},
      {"unnamed, the name taken meanwhile", false, 0, 0, 0, Also::TakeTheName, {"descriptor", "proc"},
       vos::SYS_FACCESS, "File already exists (" + file_ + ")"},
      {"named, the name taken meanwhile", true, ENOENT, 0, 0, Also::TakeTheName, {"descriptor", "proc", "name"},
       vos::SYS_FACCESS, "File already exists (" + file_ + ")"},
      {"unnamed, the name taken as the copy is linked", false, EPERM, 0, 0, Also::TakeTheNameAtTheCopy,
       {"descriptor", "proc", "copy: descriptor"}, vos::SYS_FACCESS, "File already exists (" + file_ + ")"},
      {"named, the name taken as the copy is linked", true, EPERM, EPERM, 0, Also::TakeTheNameAtTheCopy,
       {"descriptor", "proc", "name", "copy: descriptor"}, vos::SYS_FACCESS, "File already exists (" + file_ + ")"},
      {"named, its temporary name removed: not copied", true, 0, 0, 0, Also::DropTheTemporaryName, {"descriptor"},
       vos::SYS_FWRITE, "Cannot close file (" + file_ + "): cannot give it its name: its temporary name (" + dir_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(file_.c_str());
    proc_err = c.proc_err;
    name_err = c.name_err;
    copy_err = c.copy_err;
    also = c.also;
    tried.clear();
    written = 0;
    taker = path("taker");
    folder = dir_;
    put(taker, "another's");
    fault::Plan plan;
    plan.no_unnamed_files = c.named;
    const auto [code, why] = made(file_, plan, [] {
      under = vos::osio::ops();
      vos::osio::Ops ops = under;
      ops.link = [](int fd, const char* from, int td, const char* to) -> int {
        const bool descriptor = *from == '\0', proc = std::strncmp(from, "/proc/", 6) == 0;
        // The file this link would link.
        struct stat st {};
        if (descriptor) ::fstat(fd, &st);
        else if (proc) ::stat(from, &st);
        else ::fstatat(fd, from, &st, AT_SYMLINK_NOFOLLOW);
        if (written == 0) written = st.st_ino;
        const bool copy = st.st_ino != written;
        const std::string way = descriptor ? "descriptor" : proc ? "proc" : "name";
        tried.push_back(copy ? "copy: " + way : way);
        const bool first = tried.size() == 1 || (copy && tried.back() == "copy: descriptor");
        if (first && also == (copy ? Also::TakeTheNameAtTheCopy : Also::TakeTheName))
          (void)::linkat(AT_FDCWD, taker.c_str(), td, to, 0);
        if (tried.size() == 1 && also == Also::DropTheTemporaryName) {
          if (DIR* dir = ::opendir(folder.c_str())) {
            while (const dirent* e = ::readdir(dir))
              if (std::strncmp(e->d_name, "f.dat.new-", 10) == 0) (void)::unlinkat(td, e->d_name, 0);
            ::closedir(dir);
          }
        }
        const int err = copy ? copy_err : descriptor ? ENOENT : proc ? proc_err : name_err;
        if (err != 0) {
          errno = err;
          return -1;
        }
        return under.link(fd, from, td, to);
      };
      vos::osio::replace(ops);
    });
    EXPECT_EQ(tried, c.tried);
    EXPECT_EQ(code, c.code) << why;
    std::set<std::string> left = names_in(dir_);
    left.erase("taker");
    if (c.code == 0) {
      EXPECT_EQ(why, "");
      EXPECT_TRUE(slurp(file_) == new_);
      EXPECT_EQ(lstat_of(file_).st_nlink, 1u);
      EXPECT_EQ(left, std::set<std::string>{"f.dat"});
    } else if (c.code == vos::SYS_FACCESS) {
      EXPECT_EQ(why, c.says);
      EXPECT_EQ(slurp(file_), "another's");
      EXPECT_EQ(left, std::set<std::string>{"f.dat"});
    } else if (c.also == Also::DropTheTemporaryName) {
      EXPECT_EQ(why.rfind(c.says, 0), 0u) << why;
      EXPECT_NE(why.find(") was removed, or another file put there"), std::string::npos) << why;
      EXPECT_EQ(left, std::set<std::string>{}) << "something was left";
    } else {
      EXPECT_EQ(why, c.says);
      EXPECT_EQ(left, std::set<std::string>{}) << "something was left";
    }
    ::unlink(taker.c_str());
  }
}

}  // namespace
