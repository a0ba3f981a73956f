// The close of a new file takes the next sound way to link it at its name
// when the system refuses it the one its making found open
// (docs/locking.md, "New tables"): from Linux 6.10 a process may link a
// file by its descriptor only while its credentials are those that opened
// it, so a writer that calls setuid, setgid, setgroups or capset between
// the making and the close (even to the same ids) is refused that link.
// Its file is then linked through /proc where a proc file system is there
// (never through a /proc of another kind), or by its checked temporary
// name where it has one; and where neither can be had the close says
// which link the system refused and why, and nothing appears.  As the
// super-user without CAP_DAC_READ_SEARCH and as an ordinary user, with
// /proc, without it and with a false one, on a file system with unnamed
// files and on one without (through the fault layer); and the order of
// the ways, what ends it and the refusals, through the write seam.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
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
#include "testbed/scratch/child_wait.h"
#include "testbed/scratch/credentials.h"
#include "testbed/scratch/no_proc.h"
#include "vos/error.h"
#include "vos/files.h"
#include "vos/osio.h"

namespace {

namespace fault = vos_test::fault;
using quorel_testing::Change;
using vos_test::slurp;

// The ordinary user a writer becomes.
constexpr uid_t kOwner = 4271;
// A child's exit code when it could not set itself up (hide /proc, become
// its user): the test fails with what the child said.
constexpr int kNotSetUp = 90;

// What the close of a new file refused the link by its descriptor says,
// where no other way is open: the system's reason for ENOENT, and what
// gives it.
const std::string kRefusedByDescriptor =
    "cannot give it its name: the system refused to link it by its descriptor (No such file or directory: "
    "the process's credentials changed after the file was made)";
const std::string kNoProc = ", and no proc file system is at /proc to link it through";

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

// Whether this process may link an unnamed file of the directory `dir` by
// its descriptor (asked as the file layer asks it: a link aimed at ".").
bool may_link_by_descriptor(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool may = ::linkat(fd, "", AT_FDCWD, (dir + "/.").c_str(), AT_EMPTY_PATH) != 0 && errno == EEXIST;
  ::close(fd);
  return may;
}

class LinkRoutes : public vos_test::OldAndNewFile {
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

  // What lstat finds at `p` (all zero when nothing).
  static struct stat lstat_of(const std::string& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st;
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
// and its close wherever another way to link it is open: through /proc
// where it is a proc file system, by its temporary name where the file
// system makes no unnamed file (so it has one).  An unnamed file without
// /proc is not linked, and the close says the system refused the link by
// its descriptor and why (only where the system let the writer link by its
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
            const bool descriptor = may_link_by_descriptor(d);
            fault::Plan plan;
            plan.no_unnamed_files = !unnamed;
            std::string changed;
            const auto [code, why] = made(table, plan, [&] { changed = quorel_testing::change_to_same(change); });
            if (!changed.empty()) {
              out = "the change was refused: " + changed;
              return kNotSetUp;
            }
            out = std::to_string(descriptor) + " " + std::to_string(code) + " " + why;
            return 0;
          });
          if (ran == quorel_testing::kNoProcRefused) GTEST_SKIP() << "cannot hide /proc here: " << said;
          ASSERT_EQ(ran, 0) << said;
          std::istringstream in(said);
          int descriptor = -1, code = -1;
          in >> descriptor >> code;
          std::string why;
          std::getline(in >> std::ws, why);
          const bool refused = proc != Proc::Real && unnamed && descriptor == 1;
          EXPECT_EQ(lstat_of(secret).st_nlink, 1u) << "the private file got another name";
          if (refused) {
            EXPECT_EQ(code, vos::SYS_FWRITE) << why;
            EXPECT_EQ(why, "Cannot close file (" + table + "): " + kRefusedByDescriptor + kNoProc);
            EXPECT_EQ(names_in(d), std::set<std::string>{}) << "something was left";
            continue;
          }
          EXPECT_EQ(code, 0) << why;
          EXPECT_TRUE(slurp(table) == new_) << "the file at the name is not the one written";
          const struct stat at = lstat_of(table);
          EXPECT_TRUE(S_ISREG(at.st_mode) && at.st_uid == who && at.st_nlink == 1u);
          EXPECT_EQ(names_in(d), std::set<std::string>{"t.tab"});
        }
      }
    }
  }
  quorel_testing::remove_scratch_dir(d);
}

// The ways the close takes, in order, when the system refuses the process
// the link by its descriptor at the close (ENOENT, as Linux does once the
// process's credentials changed; the write seam refuses it here): through
// /proc, then by the temporary name where the file has one, each taken
// only where the system refused the one before (ENOENT, EPERM, EACCES).
// A failure of any other kind ends it (a name taken meanwhile: "File
// already exists", and nothing else is tried); a file that lost its last
// name is linked no way; and where every way open is refused the message
// names each link the system refused and why.  Nothing is left beside
// the name on a refusal, and on success only the file written is there.
TEST_F(LinkRoutes, TheCloseTakesTheNextWayWhereTheSystemRefusesOne) {
  struct statfs fs;
  if (::statfs("/proc/self/fd", &fs) != 0 || fs.f_type != PROC_SUPER_MAGIC) GTEST_SKIP() << "no /proc here";
  if (!may_link_by_descriptor(dir_)) GTEST_SKIP() << "the system does not let this process link by descriptor";
  // What the seam does to the close's links: refuses the one by the
  // descriptor (ENOENT); fails the one through /proc with `proc_err` and
  // the one by the temporary name with `name_err` (0: does it); and what
  // else happens at the first link.
  enum class Also { Nothing, TakeTheName, DropTheTemporaryName };
  static int proc_err = 0, name_err = 0;
  static Also also = Also::Nothing;
  static std::vector<std::string> tried;  // the links asked, in order: "descriptor", "proc", "name"
  static std::string taker, folder;
  static vos::osio::Ops under;
  const std::string by_descriptor = "Cannot close file (" + file_ + "): " + kRefusedByDescriptor;
  const struct Case {
    const char* what;
    bool named;  // on a file system without unnamed files
    int proc_err, name_err;
    Also also;
    std::vector<std::string> tried;
    int code;
    std::string says;  // the message (its start, for a temporary name removed)
  } cases[] = {
      {"unnamed: through /proc", false, 0, 0, Also::Nothing, {"descriptor", "proc"}, 0, ""},
      {"named: through /proc", true, 0, 0, Also::Nothing, {"descriptor", "proc"}, 0, ""},
      {"named, /proc refused (ENOENT): by its temporary name", true, ENOENT, 0, Also::Nothing,
       {"descriptor", "proc", "name"}, 0, ""},
      {"named, /proc refused (EPERM): by its temporary name", true, EPERM, 0, Also::Nothing,
       {"descriptor", "proc", "name"}, 0, ""},
      {"unnamed, /proc refused (EACCES)", false, EACCES, 0, Also::Nothing, {"descriptor", "proc"}, vos::SYS_FWRITE,
       by_descriptor + " and through /proc (Permission denied)"},
      {"unnamed, /proc fails (EIO)", false, EIO, 0, Also::Nothing, {"descriptor", "proc"}, vos::SYS_FWRITE,
       by_descriptor + " and through /proc (Input/output error)"},
      {"named, /proc fails (EIO): not by its name", true, EIO, 0, Also::Nothing, {"descriptor", "proc"},
       vos::SYS_FWRITE, by_descriptor + " and through /proc (Input/output error)"},
      {"named, every way refused", true, ENOENT, EPERM, Also::Nothing, {"descriptor", "proc", "name"},
       vos::SYS_FWRITE,
       "Cannot close file (" + file_ +
           "): cannot give it its name: the system refused to link it by its descriptor (No such file or "
           "directory: the process's credentials changed after the file was made), through /proc (No such file "
           "or directory) and by its temporary name (Operation not permitted)"},
      {"unnamed, the name taken meanwhile", false, 0, 0, Also::TakeTheName, {"descriptor", "proc"},
       vos::SYS_FACCESS, "File already exists (" + file_ + ")"},
      {"named, the name taken meanwhile", true, ENOENT, 0, Also::TakeTheName, {"descriptor", "proc", "name"},
       vos::SYS_FACCESS, "File already exists (" + file_ + ")"},
      {"named, its temporary name removed", true, 0, 0, Also::DropTheTemporaryName, {"descriptor"},
       vos::SYS_FWRITE, "Cannot close file (" + file_ + "): cannot give it its name: its temporary name (" + dir_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(file_.c_str());
    proc_err = c.proc_err;
    name_err = c.name_err;
    also = c.also;
    tried.clear();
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
        tried.push_back(descriptor ? "descriptor" : proc ? "proc" : "name");
        if (tried.size() == 1 && also == Also::TakeTheName) (void)::linkat(AT_FDCWD, taker.c_str(), td, to, 0);
        if (tried.size() == 1 && also == Also::DropTheTemporaryName) {
          if (DIR* dir = ::opendir(folder.c_str())) {
            while (const dirent* e = ::readdir(dir))
              if (std::strncmp(e->d_name, "f.dat.new-", 10) == 0) (void)::unlinkat(td, e->d_name, 0);
            ::closedir(dir);
          }
        }
        const int err = descriptor ? ENOENT : proc ? proc_err : name_err;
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
