// The commit point of a change (docs/locking.md): what a close that meets
// a failure reports, and what it leaves; and the temporary names of new
// files on a file system without unnamed files, which never outlive the
// next writer of their name.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <set>
#include <string>

#include "platform/vos/files/temporary.h"
#include "platform/vos/testing/fault.h"
#include "platform/vos/testing/scratch_files_test.h"
#include "testbed/scratch/child_wait.h"
#include "vos/error.h"
#include "vos/files.h"

namespace {

namespace fault = vos_test::fault;
using vos_test::slurp;

class CommitPoint : public vos_test::OldAndNewFile {
 protected:
  void TearDown() override {
    fault::disarm();
    OldAndNewFile::TearDown();
  }

  // The code and message of the close of a change of the file to its new
  // bytes (`staged`: a new file) with `plan` in force from the open on.
  std::pair<int, std::string> closed_with(const fault::Plan& plan, bool staged) {
    int fd = 0;
    if (staged) {
      fault::arm(plan);
      fd = vos::open_staged(file_, vos::BINARY_FILE);
    } else {
      put(file_, old_);
      fd = vos::open_change(file_, vos::BINARY_FILE);
      fault::arm(plan);
    }
    return fault::outcome([&] {
      vos::write(fd, new_.data(), static_cast<long>(new_.size() / 2));
      vos::close(fd);
    });
  }

  // The names in the scratch directory but the file's.
  std::set<std::string> beside() const {
    std::set<std::string> names;
    if (DIR* d = ::opendir(dir_.c_str())) {
      while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != ".." && n != "f.dat") names.insert(n);
      }
      ::closedir(d);
    }
    return names;
  }

  static ino_t inode_of(const std::string& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_ino;
  }
};

// Each call of a close that can fail, failed: before the commit point the
// change is undone (the old file, or none for a new one) and the close
// fails with the write's code, saying what failed; after it the change is
// kept, whole at its name, and the close fails with SYS_FKEPT and "File
// written (name), but" what failed.  Either way the system's reason ends
// the message, and nothing is left beside the file but a temporary name
// whose removal failed.
TEST_F(CommitPoint, ACloseThatFailsSaysWhetherTheChangeIsKept) {
  const std::string dir = dir_, temp = path("f.dat.new-");
  const struct Case {
    const char* what;
    bool staged, unnamed;  // a new file; made without a name
    const char* call;
    long nth;  // the call of that name that fails
    bool kept;
    std::string says;  // what the message starts with
  } cases[] = {
      {"the file's sync", false, true, "fsync", 3, false, "Cannot close file (" + file_ + "): cannot sync the file: "},
      {"the journal's removal", false, true, "unlink", 1, false,
       "Cannot close file (" + file_ + "): cannot remove its journal (" + jpath_ + "): "},
      {"the directory's sync once the journal is gone", false, true, "fsync", 4, true,
       "File written (" + file_ + "), but cannot sync the directory (" + dir + "): "},
      {"the file's close", false, true, "close", 1, true, "File written (" + file_ + "), but cannot close it: "},
      {"a new file's sync", true, true, "fsync", 1, false, "Cannot close file (" + file_ + "): cannot sync it: "},
      {"a new file's link", true, true, "link", 1, false,
       "Cannot close file (" + file_ + "): cannot give it its name: "},
      {"a new file's directory sync", true, true, "fsync", 2, true,
       "File written (" + file_ + "), but cannot sync the directory (" + dir + "): "},
      {"a new file's close", true, true, "close", 1, true, "File written (" + file_ + "), but cannot close it: "},
      {"its temporary name's removal", true, false, "unlink", 1, true,
       "File written (" + file_ + "), but cannot remove its temporary name (" + temp},
      {"a new file's directory sync, with a temporary name", true, false, "fsync", 2, true,
       "File written (" + file_ + "), but cannot sync the directory (" + dir + "): "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(file_.c_str());
    fault::Plan plan;
    plan.call = c.call;
    plan.fail_at = c.nth;
    plan.no_unnamed_files = !c.unnamed;
    const auto [code, why] = closed_with(plan, c.staged);
    ASSERT_EQ(fault::failed_call(), c.call) << why;
    EXPECT_EQ(code, c.kept ? vos::SYS_FKEPT : vos::SYS_FWRITE) << why;
    EXPECT_EQ(why.rfind(c.says, 0), 0u) << why;
    EXPECT_EQ(why.size() - why.rfind(": Input/output error"), std::string(": Input/output error").size()) << why;
    if (c.kept) {
      EXPECT_TRUE(slurp(file_) == new_) << "reported kept: the file holds the change";
    } else if (c.staged) {
      EXPECT_FALSE(vos::access(file_)) << "reported undone: the new file is there";
    } else {
      EXPECT_TRUE(slurp(file_) == old_) << "reported undone: the file is not the old one";
    }
    const std::set<std::string> left = beside();
    if (std::string(c.call) == "unlink" && c.kept) {
      ASSERT_EQ(left.size(), 1u);
      EXPECT_EQ(left.begin()->rfind("f.dat.new-", 0), 0u);
      EXPECT_EQ(inode_of(path(*left.begin())), inode_of(file_)) << "a second name of the file";
      ::unlink(path(*left.begin()).c_str());
    } else {
      EXPECT_EQ(left, std::set<std::string>{});
    }
  }
}

// A file written without a journal (opened for writing, not changed in
// place) whose close(2) fails may have lost what was written: the close
// fails, naming the file and the system's reason.  A file only read loses
// nothing by it, and its close says nothing.
TEST_F(CommitPoint, APlainFilesFailedCloseGivesTheReason) {
  fault::Plan plan;
  plan.call = "close";
  plan.fail_at = 1;
  const int out = vos::open(file_, vos::WRITE_ONLY, vos::BINARY_FILE);
  vos::write(out, new_.data(), static_cast<long>(new_.size() / 2));
  fault::arm(plan);
  EXPECT_EQ(code_of([&] { vos::close(out); }), vos::SYS_FWRITE);
  fault::disarm();
  EXPECT_EQ(fault::failed_call(), "close");
  const int again = vos::open(file_, vos::WRITE_ONLY, vos::BINARY_FILE);
  vos::write(again, new_.data(), static_cast<long>(new_.size() / 2));
  fault::arm(plan);
  EXPECT_EQ(message_of([&] { vos::close(again); }), "Cannot close file (" + file_ + "): Input/output error");
  fault::disarm();
  const int in = vos::open(file_, vos::READ_ONLY, vos::BINARY_FILE);
  fault::arm(plan);
  EXPECT_EQ(message_of([&] { vos::close(in); }), "");
  fault::disarm();
}

// The temporary name of a writer killed while it wrote a new file (no
// file without a name here) stays until the next program that makes a new
// file at that name under a temporary name: it removes it, and nothing at
// such a name that is not a dead writer's own (another user's file, a
// link, a directory, a file of two names not the file's, a writer's at
// work) is touched.  A program that only opens the file there for writing
// (a file of one name) does not read the folder, and leaves it.
TEST_F(CommitPoint, ADeadWritersTemporaryGoesWithTheNextWriterAndNothingElse) {
  // A writer killed in a child after it wrote its new file, unnamed.
  auto killed_writer = [&] {
    const pid_t child = ::fork();
    if (child == 0) {
      fault::Plan plan;
      plan.no_unnamed_files = true;
      fault::arm(plan);
      const int fd = vos::open_staged(file_, vos::BINARY_FILE);
      vos::write(fd, new_.data(), static_cast<long>(new_.size() / 2));
      vos::flush(fd);
      ::raise(SIGKILL);
    }
    ASSERT_GT(child, 0);
    EXPECT_EQ(quorel_testing::reap(child, quorel_testing::child_deadline()).shown(), 128 + SIGKILL);
  };
  for (const bool then_change : {false, true}) {
    SCOPED_TRACE(then_change ? "the next writer changes the file there" : "the next writer makes it");
    ::unlink(file_.c_str());
    killed_writer();
    std::set<std::string> left = beside();
    ASSERT_EQ(left.size(), 1u) << "the killed writer left its temporary name";
    const std::string dead = *left.begin();
    EXPECT_EQ(slurp(path(dead)), new_);
    // What the next writer leaves alone, at names of the same form.
    auto temp = [](const char* name, unsigned long long n) {
      return vos::fio::temporary_name(vos::fio::temporary_stem(name, NAME_MAX), n);
    };
    const std::string link = temp("f.dat", 901), dir = temp("f.dat", 902), other_user = temp("f.dat", 903),
                      two_names = temp("f.dat", 904), at_work = temp("f.dat", 905), not_ours = temp("g.dat", 1);
    ASSERT_EQ(::symlink(file_.c_str(), path(link).c_str()), 0);
    ASSERT_EQ(::mkdir(path(dir).c_str(), 0755), 0);
    put(path(other_user), "another user's");
    const bool as_root = ::geteuid() == 0;
    if (as_root) {
      ASSERT_EQ(::chown(path(other_user).c_str(), 65534, 65534), 0);
    }
    put(path("elsewhere"), "another file");
    ASSERT_EQ(::link(path("elsewhere").c_str(), path(two_names).c_str()), 0);
    put(path(not_ours), "another file's");
    // A writer at work: its lock held by another program.
    put(path(at_work), "at work");
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
      const int fd = ::open(path(at_work).c_str(), O_RDWR);
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = (static_cast<off_t>(1) << 62) + 2;  // the writer's byte (RESERVED)
      fl.l_len = 1;
      char c = ::fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 'y' : 'n';
      (void)!::write(ready[1], &c, 1);
      (void)!::read(go[0], &c, 1);
      ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    if (then_change) {
      put(file_, old_);
      const int fd = vos::open_change(file_, vos::BINARY_FILE);
      vos::close(fd);
    } else {
      fault::Plan plan;
      plan.no_unnamed_files = true;
      fault::arm(plan);
      vos::close(vos::open_staged(file_, vos::BINARY_FILE));
      fault::disarm();
    }
    (void)!::write(go[1], "g", 1);
    quorel_testing::reap(holder, quorel_testing::child_deadline());
    for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
    left = beside();
    EXPECT_EQ(left.count(dead), then_change ? 1u : 0u) << "the dead writer's temporary name";
    for (const std::string& n : {link, dir, two_names, not_ours, at_work, std::string("elsewhere")})
      EXPECT_EQ(left.count(n), 1u) << n << " was removed";
    EXPECT_EQ(left.count(other_user), as_root || then_change ? 1u : 0u) << "another user's file (" << other_user << ")";
    EXPECT_EQ(slurp(path(at_work)), "at work");
    for (const std::string& n : left) {
      if (n == dir) ::rmdir(path(n).c_str());
      else ::unlink(path(n).c_str());
    }
  }
}

}  // namespace
