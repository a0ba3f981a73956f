// Changes in place that meet something on the way: another file at the
// journal's name, a journal replaced or removed by someone else, a change
// that can be neither kept nor undone, and the sessions of a file of
// several names.  What each leaves is judged by the bytes and names on
// disk.
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/xattr.h>

#include <cerrno>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "journal.h"
#include "platform/clock.h"
#include "platform/vos/testing/journal_check_test.h"
#include "platform/vos/testing/recover.h"
#include "platform/vos/testing/scratch_files_test.h"
#include "testbed/scratch/shell_word.h"
#include "vos/error.h"
#include "vos/files.h"
#include "vos/osio.h"

namespace {

using vos_test::leave_killed_writer;
using vos_test::pattern;
using vos_test::slurp;

class ChangeSessions : public vos_test::OldAndNewFile {};

// Someone else at the journal's name during the change.  A file made
// there before the journal: the change fails without touching the file
// or that file.  The journal replaced by another file: the change is
// undone from the journal it made, and the other file is left.  The
// journal removed: the change is kept, as there is nothing to undo it by.
TEST_F(ChangeSessions, SomeoneElseAtTheJournalsNameDuringTheChange) {
  const std::string other = path("other");
  const struct Case {
    const char* what;
    bool late;  // after the first batch (else before the first write)
    std::function<void()> meanwhile;
    std::string says;  // "" when the change is kept
    bool other_at_journal;
  } cases[] = {
      {"a file made at the journal's name first", false,
       [&] { put(jpath_, "someone else's"); },
       "Cannot write to file (" + file_ + "): a file is already at the name of its journal (" + jpath_ + ")", true},
      {"the journal replaced by another file", true,
       [&] {
         put(other, "someone else's");
         ASSERT_EQ(std::rename(other.c_str(), jpath_.c_str()), 0);
       },
       "Cannot close file (" + file_ + "): its journal (" + jpath_ + ") was replaced by another file, which is left as it is",
       true},
      {"the journal removed", true, [&] { ASSERT_EQ(::unlink(jpath_.c_str()), 0); }, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put(file_, old_);
    vos::set_change_cache(4096);
    const int fd = vos::open_change(file_, vos::BINARY_FILE);
    if (!c.late) c.meanwhile();
    const std::string why = message_of([&] {
      vos::write(fd, new_.data(), static_cast<long>(new_.size() / 2));
      if (c.late) {
        ASSERT_TRUE(vos::access(jpath_)) << "a batch was written back";
        c.meanwhile();
      }
      vos::close(fd);
    });
    if (vos::is_open(fd)) vos::abandon(fd);
    EXPECT_EQ(why, c.says);
    EXPECT_TRUE(slurp(file_) == (c.says.empty() ? new_ : old_));
    if (c.other_at_journal) {
      EXPECT_EQ(slurp(jpath_), "someone else's");
    } else {
      EXPECT_FALSE(vos::access(jpath_));
    }
    ::unlink(jpath_.c_str());
  }
}

// The file whose syncs the seam fails (by inode).
ino_t g_unsyncable = 0;

const vos::osio::Ops kNoSync{
    [](int fd, const void* b, size_t n, off_t at) { return vos::osio::host_ops().pwrite(fd, b, n, at); },
    [](int fd, const void* b, size_t n) { return vos::osio::host_ops().write(fd, b, n); },
    [](int fd, off_t size) { return vos::osio::host_ops().ftruncate(fd, size); },
    [](int fd) {
      struct stat st {};
      if (::fstat(fd, &st) == 0 && st.st_ino == g_unsyncable) {
        errno = EIO;
        return -1;
      }
      return vos::osio::host_ops().fsync(fd);
    },
    [](int d, const char* p, int flags, mode_t mode) { return vos::osio::host_ops().open(d, p, flags, mode); },
    [](int d, const char* p) { return vos::osio::host_ops().unlink(d, p); },
    [](int fd, const char* from, int td, const char* to) { return vos::osio::host_ops().link(fd, from, td, to); },
    nullptr,  // gathered writes go through the pwrite above
};

// A change that can be neither kept nor undone (the file cannot be
// synced), ended by close or by abandon: the call says why and leaves the
// journal; the next open, in this same program, finds the writer gone and
// rolls the change back.
TEST_F(ChangeSessions, AChangeNeitherKeptNorUndoneIsRolledBackByTheNextOpen) {
  const struct Case {
    std::function<void(int)> end;
    std::string says;
  } cases[] = {
      {[](int fd) { vos::close(fd); }, "Cannot close file (" + file_ + "): cannot sync the file: Input/output error"},
      {[](int fd) { vos::abandon(fd); },
       "Cannot roll back the change of file (" + file_ + "): cannot sync the file: Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    put(file_, old_);
    struct stat st {};
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    g_unsyncable = st.st_ino;
    vos::set_change_cache(4096);
    const int fd = vos::open_change(file_, vos::BINARY_FILE);
    vos::write(fd, new_.data(), static_cast<long>(new_.size() / 2));
    vos::osio::replace(kNoSync);
    EXPECT_EQ(message_of([&] { c.end(fd); }), c.says);
    vos::osio::replace(vos::osio::host_ops());
    EXPECT_FALSE(vos::is_open(fd));
    EXPECT_TRUE(vos::access(jpath_));
    std::string seen(old_.size(), '\0');
    EXPECT_EQ(read_as_reader(seen), "");
    EXPECT_TRUE(seen == old_);
    EXPECT_FALSE(vos::access(jpath_));
  }
}

// The journal's header spoilt in place by someone else during the change:
// the change cannot be undone from it.  The undo says so and leaves the
// file and the journal as they are (it does not cut the file to the size
// of a header it cannot read).
TEST_F(ChangeSessions, AJournalWhoseHeaderWasSpoiltIsNotRolledBackFrom) {
  put(file_, old_);
  vos::set_change_cache(4096);
  const int fd = vos::open_change(file_, vos::BINARY_FILE);
  vos::write(fd, new_.data(), static_cast<long>(new_.size() / 2));
  ASSERT_TRUE(vos::access(jpath_)) << "a batch was written back";
  std::fstream(jpath_, std::ios::binary | std::ios::in | std::ios::out).write("spoilt..", 8);
  const std::string journal = slurp(jpath_);
  const std::string half = slurp(file_);
  ASSERT_FALSE(half == old_);
  EXPECT_EQ(message_of([&] { vos::abandon(fd); }),
            "Cannot roll back the change of file (" + file_ + "): its journal has no header");
  EXPECT_TRUE(slurp(file_) == half);
  EXPECT_TRUE(slurp(jpath_) == journal);
}

// A writer that may not read the directory (only write and search it)
// cannot sync the journal's name there: its change fails before the file
// is touched.  Run as user 65534 in a child, as the super-user reads any
// directory.
TEST_F(ChangeSessions, AJournalWhoseNameCannotBeSyncedFailsTheChange) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the super-user to become another user";
  constexpr uid_t kOther = 65534;
  const std::string dir = path("d"), file = dir + "/f.dat";
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  put(file, old_);
  ASSERT_EQ(::chown(dir.c_str(), kOther, kOther), 0);
  ASSERT_EQ(::chown(file.c_str(), kOther, kOther), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 0300), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kOther) != 0 || ::setuid(kOther) != 0) ::_exit(3);
    const std::string why = message_of([&] {
      const int fd = vos::open_change(file, vos::BINARY_FILE);
      vos::write(fd, new_.data(), static_cast<long>(new_.size() / 2));
      vos::close(fd);
    });
    ::_exit(why.find("cannot sync the directory (" + dir + "): Permission denied") != std::string::npos ? 0
            : why.empty()                                                                          ? 1
                                                                                                   : 2);
  }
  int status = 0;
  ASSERT_TRUE(quorel_testing::ended_in_time(child, status)) << "the child did not end: killed with SIGKILL";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the change was kept, 2: it failed otherwise";
  ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
  EXPECT_TRUE(slurp(file) == old_);
}

// A writer that may write the file but not its directory is refused at
// the open, naming the directory, before anything is changed (not at its
// first write).  Run as user 65534 in a child, as the super-user writes any
// directory.
TEST_F(ChangeSessions, AWriterWhoseDirectoryCannotTakeTheJournalIsRefusedAtTheOpen) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the super-user to become another user";
  constexpr uid_t kOther = 65534;
  const std::string dir = path("d"), file = dir + "/f.dat";
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  put(file, old_);
  ASSERT_EQ(::chown(file.c_str(), kOther, kOther), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kOther) != 0 || ::setuid(kOther) != 0) ::_exit(3);
    const std::string why = message_of([&] { vos::close(vos::open_change(file, vos::BINARY_FILE)); });
    ::_exit(why == "Cannot make the journal of file (" + file + ") in directory (" + dir + "): Permission denied" ? 0
            : why.empty()                                                                                    ? 1
                                                                                                             : 2);
  }
  int status = 0;
  ASSERT_TRUE(quorel_testing::ended_in_time(child, status)) << "the child did not end: killed with SIGKILL";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the open went through, 2: it was refused otherwise";
  EXPECT_TRUE(slurp(file) == old_);
}

// recover() while the file's writer is at work (its journal on disk, the
// file half-written) leaves the change to it, and the close keeps it.
TEST_F(ChangeSessions, RecoverLeavesTheChangeOfAWriterAtWork) {
  put(file_, old_);
  vos::set_change_cache(4096);
  const int fd = vos::open_change(file_, vos::BINARY_FILE);
  vos::write(fd, new_.data(), static_cast<long>(new_.size() / 2));
  ASSERT_TRUE(vos::access(jpath_)) << "a batch was written back";
  EXPECT_EQ(message_of([&] { vos_test::recover(file_); }), "");
  EXPECT_TRUE(vos::access(jpath_));
  EXPECT_EQ(message_of([&] { vos::close(fd); }), "");
  EXPECT_TRUE(slurp(file_) == new_);
}

// The file cut short by someone else during the change: a read through
// the session ends where the file ends now, and a change that only adds
// zeros at the end (bytes equal to what reading past the end gives) still
// makes the file longer.
TEST_F(ChangeSessions, TheEndOfTheFileDuringAChange) {
  put(file_, old_);
  int fd = vos::open_change(file_, vos::BINARY_FILE);
  ASSERT_EQ(::truncate(file_.c_str(), 5000), 0);
  std::string got(4096, 'x');
  EXPECT_NE(vos::read_at(fd, 8192 / 2 + 1, got.data(), 4096 / 2), 4096 / 2);
  vos::abandon(fd);

  put(file_, old_);
  fd = vos::open_change(file_, vos::BINARY_FILE);
  vos::seek(fd, vos::EOF_);
  const std::string zeros(1000, '\0');
  vos::write(fd, zeros.data(), static_cast<long>(zeros.size() / 2));
  vos::close(fd);
  EXPECT_TRUE(slurp(file_) == old_ + zeros);
}

// A file of two names.  A writer through the second killed half-way
// leaves its journal beside that name: a reader through the first finds
// it by the file's attribute and rolls the change back, and the attribute
// goes.  An attribute that names something which is not the file's
// journal (left from a change since ended) is no reason to refuse a
// reader or a writer; the writer drops the attribute and leaves that file
// alone.
TEST_F(ChangeSessions, AFileOfTwoNamesIsRolledBackThroughEither) {
  const std::string second = path("second.dat");
  put(file_, old_);
  ASSERT_EQ(::link(file_.c_str(), second.c_str()), 0);
  leave_killed_writer(second, new_);
  ASSERT_FALSE(slurp(file_) == old_) << "the killed writer wrote into the file";
  std::string seen(old_.size(), '\0');
  EXPECT_EQ(read_as_reader(seen), "");
  EXPECT_TRUE(seen == old_);
  EXPECT_FALSE(vos::access(second + "-journal"));
  EXPECT_LT(::getxattr(file_.c_str(), vos::fio::kJournalAttr, nullptr, 0), 0);

  const std::string other = path("other");
  put(other, "not a journal");
  ASSERT_EQ(::setxattr(file_.c_str(), vos::fio::kJournalAttr, other.data(), other.size(), 0), 0);
  seen.assign(old_.size(), '\0');
  EXPECT_EQ(read_as_reader(seen), "");
  EXPECT_TRUE(seen == old_);
  EXPECT_EQ(message_of([&] { vos::close(vos::open_change(file_, vos::BINARY_FILE)); }), "");
  EXPECT_LT(::getxattr(file_.c_str(), vos::fio::kJournalAttr, nullptr, 0), 0);
  EXPECT_EQ(slurp(other), "not a journal");
}

// A file of two names, one of them at the path limit: the journal of a
// writer killed through that name has a path longer than any a program may
// pass, which the attribute names all the same, and a reader through the
// other name finds it and rolls the change back.  (On a memory file
// system mounted by the test: ext4 keeps no attribute that long, and the
// change is refused there.)
TEST_F(ChangeSessions, AJournalPastThePathLimitIsFoundThroughTheOtherName) {
  const std::string mounted = path("m");
  ASSERT_EQ(::mkdir(mounted.c_str(), 0755), 0);
  if (::mount("tmpfs", mounted.c_str(), "tmpfs", 0, "size=8m") != 0) {
    if (errno == EPERM) GTEST_SKIP() << "may not mount a file system here";
    FAIL() << std::strerror(errno);
  }
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{mounted};
  file_ = mounted + "/f.dat";
  std::string dir = mounted;
  while (PATH_MAX - 2 - dir.size() > 247) {  // the journal's own name within NAME_MAX
    dir += "/" + std::string(200, 'd');
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  }
  const std::string second = dir + "/" + std::string(PATH_MAX - 2 - dir.size(), 's');
  ASSERT_EQ(second.size(), static_cast<std::size_t>(PATH_MAX - 1));
  put(file_, old_);
  ASSERT_EQ(::link(file_.c_str(), second.c_str()), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    vos::set_change_cache(4096);
    const int fd = vos::open_change(second, vos::BINARY_FILE);
    vos::write(fd, new_.data(), static_cast<long>(new_.size() / 2));
    ::_exit(0);  // killed: nothing closed
  }
  int status = 0;
  ASSERT_TRUE(quorel_testing::ended_in_time(child, status)) << "the child did not end: killed with SIGKILL";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_FALSE(slurp(file_) == old_) << "the killed writer wrote into the file";
  std::string seen(old_.size(), '\0');
  EXPECT_EQ(read_as_reader(seen), "");
  EXPECT_TRUE(seen == old_);
  EXPECT_LT(::getxattr(file_.c_str(), vos::fio::kJournalAttr, nullptr, 0), 0);
}

// A file of two names: the writer's attribute names its journal, and the
// file is synced with it, before the journal is made, so that a journal on
// disk is always one that an open through the other name finds.  The
// seam looks at the file as the journal is created.
ino_t g_table = 0;
std::string g_table_path, g_named;
bool g_synced_named = false;  // the file synced while its attribute named the journal
int g_journals_made = 0, g_made_named = 0;

const vos::osio::Ops kWatchingJournal{
    [](int fd, const void* b, size_t n, off_t at) { return vos::osio::host_ops().pwrite(fd, b, n, at); },
    [](int fd, const void* b, size_t n) { return vos::osio::host_ops().write(fd, b, n); },
    [](int fd, off_t size) { return vos::osio::host_ops().ftruncate(fd, size); },
    [](int fd) {
      struct stat st {};
      char buf[4096];
      if (::fstat(fd, &st) == 0 && st.st_ino == g_table) {
        const ssize_t n = ::fgetxattr(fd, vos::fio::kJournalAttr, buf, sizeof buf);
        g_synced_named = n > 0 && std::string(buf, static_cast<std::size_t>(n)) == g_named;
      }
      return vos::osio::host_ops().fsync(fd);
    },
    [](int d, const char* p, int flags, mode_t mode) {
      const std::string name = p;
      if ((flags & O_CREAT) != 0 && name.size() > 8 && name.compare(name.size() - 8, 8, "-journal") == 0) {
        char buf[4096];
        const ssize_t n = ::getxattr(g_table_path.c_str(), vos::fio::kJournalAttr, buf, sizeof buf);
        ++g_journals_made;
        if (g_synced_named && n > 0 && std::string(buf, static_cast<std::size_t>(n)) == g_named) ++g_made_named;
      }
      return vos::osio::host_ops().open(d, p, flags, mode);
    },
    [](int d, const char* p) { return vos::osio::host_ops().unlink(d, p); },
    [](int fd, const char* from, int td, const char* to) { return vos::osio::host_ops().link(fd, from, td, to); },
    nullptr,  // gathered writes go through the pwrite above
};

TEST_F(ChangeSessions, AFileOfTwoNamesNamesItsJournalBeforeTheJournalIsMade) {
  const std::string second = path("second.dat");
  put(file_, old_);
  ASSERT_EQ(::link(file_.c_str(), second.c_str()), 0);
  struct stat st {};
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  g_table = st.st_ino;
  g_table_path = file_;
  for (const std::string& name : {file_, second}) {
    SCOPED_TRACE(name);
    g_named = name + "-journal";
    g_synced_named = false;
    g_journals_made = g_made_named = 0;
    EXPECT_EQ(change_through(kWatchingJournal, 4096, name), "");
    EXPECT_EQ(g_journals_made, 1);
    EXPECT_EQ(g_made_named, 1) << "the journal was made before the file, synced, named it";
    EXPECT_TRUE(slurp(file_) == new_);
    EXPECT_LT(::getxattr(file_.c_str(), vos::fio::kJournalAttr, nullptr, 0), 0);
    put(file_, old_);
  }
}

// A change of a file of two names that cannot make its journal (another
// file made at its name meanwhile) fails without touching the file, and
// the attribute it had set to name that journal goes again.
TEST_F(ChangeSessions, AFileOfTwoNamesWhoseJournalCannotBeMadeKeepsNoAttribute) {
  const std::string second = path("second.dat");
  put(file_, old_);
  ASSERT_EQ(::link(file_.c_str(), second.c_str()), 0);
  vos::set_change_cache(4096);
  const int fd = vos::open_change(second, vos::BINARY_FILE);
  put(second + "-journal", "someone else's");
  EXPECT_EQ(message_of([&] {
              vos::write(fd, new_.data(), static_cast<long>(new_.size() / 2));
              vos::close(fd);
            }),
            "Cannot write to file (" + second + "): a file is already at the name of its journal (" + second +
                "-journal)");
  if (vos::is_open(fd)) vos::abandon(fd);
  EXPECT_TRUE(slurp(file_) == old_);
  EXPECT_EQ(slurp(second + "-journal"), "someone else's");
  EXPECT_LT(::getxattr(file_.c_str(), vos::fio::kJournalAttr, nullptr, 0), 0);
}

// A change of a file of two names whose journal cannot be removed at the
// close: the close fails and the change is undone, and the journal stays
// with the attribute that names it, so that a reader through the other
// name too reads the old file, never the change the close reported failed.
TEST_F(ChangeSessions, AJournalThatCannotBeRemovedLeavesTheOldFileForEveryName) {
  const std::string second = path("second.dat");
  put(file_, old_);
  ASSERT_EQ(::link(file_.c_str(), second.c_str()), 0);
  vos::osio::Ops ops = vos::osio::host_ops();
  ops.unlink = [](int d, const char* p) {
    const std::string name = p;
    if (name.size() > 8 && name.compare(name.size() - 8, 8, "-journal") == 0) {
      errno = EIO;
      return -1;
    }
    return vos::osio::host_ops().unlink(d, p);
  };
  EXPECT_EQ(change_through(ops),
            "Cannot close file (" + file_ + "): cannot remove its journal (" + jpath_ + "): Input/output error");
  EXPECT_TRUE(vos::access(jpath_));
  EXPECT_GT(::getxattr(second.c_str(), vos::fio::kJournalAttr, nullptr, 0), 0);
  std::string seen(old_.size(), '\0');
  EXPECT_EQ(message_of([&] {
              const int r = vos::open(second, vos::READ_ONLY, vos::BINARY_FILE);
              seen.resize(2 * static_cast<std::size_t>(vos::read(r, seen.data(), static_cast<long>(seen.size() / 2))));
              vos::close(r);
            }),
            "");
  EXPECT_TRUE(seen == old_);
  EXPECT_TRUE(slurp(file_) == old_);
  EXPECT_FALSE(vos::access(jpath_));
  EXPECT_LT(::getxattr(file_.c_str(), vos::fio::kJournalAttr, nullptr, 0), 0);
}

// A rollback through the first name of the journal beside the second that
// fails on the way keeps the attribute (and the journal): the next open
// through the first name finds them and finishes it.
TEST_F(ChangeSessions, AFailedRollbackThroughTheOtherNameKeepsTheAttribute) {
  const std::string second = path("second.dat");
  put(file_, old_);
  ASSERT_EQ(::link(file_.c_str(), second.c_str()), 0);
  leave_killed_writer(second, new_);
  const std::string half = slurp(file_);
  ASSERT_FALSE(half == old_);
  struct stat st {};
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  g_unsyncable = st.st_ino;
  vos::osio::replace(kNoSync);
  std::string seen(old_.size(), '\0');
  EXPECT_EQ(read_as_reader(seen),
            "Cannot roll back the unfinished change of file (" + file_ + "): cannot sync the file: Input/output error");
  vos::osio::replace(vos::osio::host_ops());
  EXPECT_TRUE(vos::access(second + "-journal"));
  EXPECT_GT(::getxattr(file_.c_str(), vos::fio::kJournalAttr, nullptr, 0), 0) << "the attribute was removed";
  seen.assign(old_.size(), '\0');
  EXPECT_EQ(read_as_reader(seen), "");
  EXPECT_TRUE(seen == old_);
  EXPECT_TRUE(slurp(file_) == old_);
  EXPECT_FALSE(vos::access(second + "-journal"));
  EXPECT_LT(::getxattr(file_.c_str(), vos::fio::kJournalAttr, nullptr, 0), 0);
}

// What a file's attribute names beside a name the file has lost, and is
// not the file's journal (a torn header, which only beside the file's own
// name counts as its writer's, the earlier format, another file's
// journal): it refuses neither a read nor the rollback of the journal
// beside the file, and it stays as it is.
TEST_F(ChangeSessions, WhatTheAttributeNamesBesideALostNameIsLeftUnlessItIsTheJournal) {
  const std::string lost = path("lost.dat-journal"), sibling = path("sibling.dat");
  put(sibling, old_);
  const struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a torn header", "qrl"},
      {"the earlier format", "qrljrnl1"},
      {"another file's journal", vos_test::journal_bytes(vos_test::head_of(sibling, old_.size()), {})},
  };
  std::string half = old_;
  half.replace(0, 4096, pattern(4096, 5));
  for (const Case& c : cases) {
    for (const bool hot : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (hot ? ", a journal beside the file" : ""));
      put(file_, hot ? half : old_);
      if (hot) put(jpath_, vos_test::journal_bytes(vos_test::head_of(file_, old_.size()), {{0, old_.substr(0, 4096)}}));
      put(lost, c.bytes);
      ASSERT_EQ(::setxattr(file_.c_str(), vos::fio::kJournalAttr, lost.data(), lost.size(), 0), 0);
      std::string seen(old_.size(), '\0');
      EXPECT_EQ(read_as_reader(seen), "");
      EXPECT_TRUE(seen == old_);
      EXPECT_FALSE(vos::access(jpath_));
      EXPECT_TRUE(slurp(lost) == c.bytes);
      ::unlink(file_.c_str());
    }
  }
}

// A change, and a new file, still open when the program ends (it exits,
// it is not killed): only a close keeps them, so the change is undone and
// the new file never appears.
TEST_F(ChangeSessions, SessionsStillOpenWhenTheProgramEndsAreUndone) {
  const std::string made = path("n.dat");
  put(file_, old_);
  EXPECT_EXIT(
      {
        vos::set_change_cache(4096);
        const int fd = vos::open_change(file_, vos::BINARY_FILE);
        vos::write(fd, new_.data(), static_cast<long>(new_.size() / 2));
        const int nf = vos::open_staged(made, vos::BINARY_FILE);
        vos::write(nf, new_.data(), static_cast<long>(new_.size() / 2));
        std::exit(vos::access(jpath_) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(slurp(file_) == old_);
  EXPECT_FALSE(vos::access(jpath_));
  EXPECT_FALSE(vos::access(made));
}

// A page written but for one byte keeps the file's byte there.
TEST_F(ChangeSessions, APageWrittenButForOneByteKeepsThatByte) {
  put(file_, old_);
  const int fd = vos::open_change(file_, vos::TEXT_FILE);
  vos::seek(fd, 2);
  const std::string part = pattern(4095, 5);
  vos::write(fd, part.data(), static_cast<long>(part.size()));
  vos::close(fd);
  std::string want = old_;
  want.replace(1, part.size(), part);
  EXPECT_TRUE(slurp(file_) == want);
}

// A writer whose open rolled back a change left by another lets readers
// in until it writes itself.
TEST_F(ChangeSessions, ReadersComeInAfterTheOpenOfAWriterRolledBack) {
  put(file_, old_);
  leave_killed_writer(file_, new_);
  ASSERT_FALSE(slurp(file_) == old_);
  const int w = vos::open_change(file_, vos::BINARY_FILE);
  EXPECT_TRUE(slurp(file_) == old_);
  std::string seen(old_.size(), '\0');
  EXPECT_EQ(read_as_reader(seen), "");
  EXPECT_TRUE(seen == old_);
  vos::close(w);
}

// A reader that opens the file again to roll back what a writer killed
// through its other name left opens it by its name: another file moved to
// that name in between is not the file it reads.  The open says so, and
// neither file is rolled back, read or changed; the next reader rolls the
// file back.
TEST_F(ChangeSessions, AFileMovedToTheNameBeforeTheRollbackIsLeftAlone) {
  static std::string s_from, s_to;
  static bool s_moved;
  const std::string second = path("second.dat");
  put(file_, old_);
  ASSERT_EQ(::link(file_.c_str(), second.c_str()), 0);
  leave_killed_writer(second, new_);
  const std::string half = slurp(file_);
  ASSERT_FALSE(half == old_);
  s_from = path("moved.dat");
  s_to = file_;
  s_moved = false;
  put(s_from, "another file");
  vos::osio::Ops ops = vos::osio::host_ops();
  ops.open = [](int d, const char* p, int flags, mode_t mode) {
    if (!s_moved && (flags & O_ACCMODE) == O_RDWR && s_to.compare(s_to.rfind('/') + 1, std::string::npos, p) == 0) {
      s_moved = true;
      (void)std::rename(s_from.c_str(), s_to.c_str());
    }
    return vos::osio::host_ops().open(d, p, flags, mode);
  };
  vos::osio::replace(ops);
  std::string seen(old_.size(), '\0');
  EXPECT_EQ(read_as_reader(seen),
            "Cannot roll back the unfinished change of file (" + file_ + "): it was moved while it was opened");
  vos::osio::replace(vos::osio::host_ops());
  ASSERT_TRUE(s_moved);
  EXPECT_EQ(slurp(file_), "another file");
  EXPECT_TRUE(slurp(second) == half);
  EXPECT_TRUE(vos::access(second + "-journal"));
  seen.assign(old_.size(), '\0');
  EXPECT_EQ(read_as_reader(seen, second), "");
  EXPECT_TRUE(seen == old_);
  EXPECT_FALSE(vos::access(second + "-journal"));
}

// The descriptors of open files are closed in every program the program
// starts: a program that inherited one would hold the file's locks for as
// long as it runs.  A file read, and one changed, by its name and through
// a symbolic link.
TEST_F(ChangeSessions, NoProgramStartedInheritsAnOpenFile) {
  put(file_, old_);
  const std::string link = path("link.dat"), seen = path("inherited");
  ASSERT_EQ(::symlink(file_.c_str(), link.c_str()), 0);
  for (const std::string& name : {file_, link}) {
    for (const bool change : {false, true}) {
      SCOPED_TRACE(name + (change ? ", changed" : ", read"));
      const int fd =
          change ? vos::open_change(name, vos::BINARY_FILE) : vos::open(name, vos::READ_ONLY, vos::BINARY_FILE);
      ASSERT_EQ(std::system(("ls -l /proc/$$/fd/ >" + quorel_testing::shell_word(seen)).c_str()), 0);
      if (change) vos::abandon(fd);
      else vos::close(fd);
      EXPECT_EQ(slurp(seen).find(dir_ + "/f.dat"), std::string::npos) << slurp(seen);
    }
  }
}

// A journal made between a writer's SHARED and its RESERVED: another
// writer took RESERVED first, made and synced its journal, and was killed
// while it waited for this one's SHARED to go (so it never wrote the
// file).  Here it is made while this writer's open removes what a writer
// left before syncing its journal's header.  The open rolls it back (which
// changes nothing) and the change goes on; it lands whole.
TEST_F(ChangeSessions, AJournalMadeBetweenAWritersSharedAndItsReservedIsRolledBack) {
  static std::string s_journal, s_bytes;
  static bool s_made;
  put(file_, old_);
  put(jpath_, "a journal its writer never synced");
  s_journal = jpath_.substr(jpath_.rfind('/') + 1);
  s_bytes = vos_test::journal_bytes(vos_test::head_of(file_, old_.size()), {{0, old_.substr(0, 4096)}});
  s_made = false;
  vos::osio::Ops ops = vos::osio::host_ops();
  ops.unlink = [](int d, const char* p) {
    const int r = vos::osio::host_ops().unlink(d, p);
    if (!s_made && r == 0 && s_journal == p) {
      s_made = true;
      const int j = ::openat(d, p, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (j >= 0) {
        (void)!::write(j, s_bytes.data(), s_bytes.size());
        ::close(j);
      }
    }
    return r;
  };
  vos::osio::replace(ops);
  int fd = -1;
  EXPECT_EQ(message_of([&] { fd = vos::open_change(file_, vos::BINARY_FILE); }), "");
  vos::osio::replace(vos::osio::host_ops());
  ASSERT_TRUE(s_made);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(vos::access(jpath_)) << "the journal made meanwhile is still there";
  vos::write(fd, new_.data(), static_cast<long>(new_.size() / 2));
  vos::close(fd);
  EXPECT_TRUE(slurp(file_) == new_);
  EXPECT_FALSE(vos::access(jpath_));
}

// Who holds which of the bytes past the end of a file that readers and
// writers lock, as another program finds them: a reader holds SHARED (a
// read lock) and nothing else, also once it has rolled back what a killed
// writer left; a writer that has not written yet holds SHARED and RESERVED
// (a write lock), and no PENDING: PENDING is held only while someone waits
// for the readers or writes, so that the readers that come meanwhile are
// not kept out.
TEST_F(ChangeSessions, ReadersAndWritersHoldTheirLocksAndNoMore) {
  constexpr off_t kPending = static_cast<off_t>(1) << 62, kShared = kPending + 1, kReserved = kPending + 2;
  // The lock that stands in the way of a write lock on `at`: F_UNLCK when none.
  auto held = [&](off_t at) {
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    const int r = ::fcntl(fd, F_OFD_GETLK, &fl);
    ::close(fd);
    return r == 0 ? static_cast<int>(fl.l_type) : -1;
  };
  const struct Case {
    const char* what;
    bool left;  // a killed writer's change left behind
    bool change;
    int reserved;
  } cases[] = {{"a reader", false, false, F_UNLCK},
               {"a reader that rolled back", true, false, F_UNLCK},
               {"a writer", false, true, F_WRLCK},
               {"a writer that rolled back", true, true, F_WRLCK}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put(file_, old_);
    if (c.left) leave_killed_writer(file_, new_);
    const int fd =
        c.change ? vos::open_change(file_, vos::BINARY_FILE) : vos::open(file_, vos::READ_ONLY, vos::BINARY_FILE);
    EXPECT_EQ(held(kPending), F_UNLCK);
    EXPECT_EQ(held(kShared), F_RDLCK);
    EXPECT_EQ(held(kReserved), c.reserved);
    vos::close(fd);
    for (const off_t at : {kPending, kShared, kReserved}) EXPECT_EQ(held(at), F_UNLCK);
  }
}

// A writer whose open rolls back a change that had made the file longer
// works on the file as the rollback left it: what it adds goes at the old
// end, and its own undo cuts the file back to the old size.
TEST_F(ChangeSessions, AWriterWhoseOpenRolledBackAGrownFileStartsFromTheOldEnd) {
  const std::string more = pattern(3 * 4096, 3), tail = pattern(100, 4);
  const struct Case {
    const char* what;
    std::function<void(int)> end;
    std::string left;
  } cases[] = {
      {"kept", [](int fd) { vos::close(fd); }, old_ + tail},
      {"undone", [](int fd) { vos::abandon(fd); }, old_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put(file_, old_);
    leave_killed_writer(file_, [&](int fd) {
      vos::seek(fd, vos::EOF_);
      vos::write(fd, more.data(), static_cast<long>(more.size() / 2));
      vos::write_at(fd, 1, more.data(), 4096 / 2);  // the last page out of the cache
    });
    struct stat st {};
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    ASSERT_GT(st.st_size, static_cast<off_t>(old_.size())) << "the killed writer made the file longer";
    const int w = vos::open_change(file_, vos::BINARY_FILE);
    ASSERT_TRUE(slurp(file_) == old_);
    vos::seek(w, vos::EOF_);
    vos::write(w, tail.data(), static_cast<long>(tail.size() / 2));
    c.end(w);
    EXPECT_TRUE(slurp(file_) == c.left) << slurp(file_).size() << " bytes";
    EXPECT_FALSE(vos::access(jpath_));
  }
}

// What is not a regular file is not changed in place, whoever may
// write it.
TEST_F(ChangeSessions, OnlyARegularFileIsChangedInPlace) {
  const std::string fifo = path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  EXPECT_EQ(code_of([&] { vos::open_change(fifo, vos::BINARY_FILE); }), vos::SYS_FOPEN);
  EXPECT_FALSE(vos::access(fifo + "-journal"));
}

// Cached pages and the file's end: a page cut off whole reads as zeros
// when the file grows again, and a read meets pages not cached among as
// many cached ones as the index had slots at first.
TEST_F(ChangeSessions, CachedPagesAndTheFilesEnd) {
  put(file_, old_);
  int fd = vos::open_change(file_, vos::BINARY_FILE);
  vos::write_at(fd, 2 * 4096 / 2 + 1, new_.data(), 4096 / 2);  // block 2
  vos::truncate_open(fd, 2 * 4096);                             // cut before it
  vos::write_at(fd, 3 * 4096 / 2 + 1, new_.data(), 4096 / 2);  // block 3
  vos::close(fd);
  std::string want = old_.substr(0, 2 * 4096) + std::string(4096, '\0') + new_.substr(0, 4096);
  EXPECT_TRUE(slurp(file_) == want);

  const std::string big = pattern(200 * 4096, 6);
  put(file_, big);
  fd = vos::open_change(file_, vos::BINARY_FILE);
  for (int b = 0; b < 64; ++b) vos::write_at(fd, 2 * b * 4096 / 2 + 1, "ab", 1);  // every other block
  std::string got(4096, '\0');
  EXPECT_EQ(vos::read_at(fd, 4096 / 2 + 1, got.data(), 4096 / 2), 4096 / 2);  // block 1
  EXPECT_TRUE(got == big.substr(4096, 4096));
  vos::abandon(fd);
}

// A reader beside a writer at work (its journal on disk, the file not
// yet written) reads the file as it is, and leaves the journal.
TEST_F(ChangeSessions, AReaderBesideAWriterThatHasNotWrittenTheFileYet) {
  const std::string big_old = pattern(100 * 4096, 7), big_new = pattern(100 * 4096, 8);
  put(file_, big_old);
  const int w = vos::open_change(file_, vos::BINARY_FILE);
  vos::write(w, big_new.data(), static_cast<long>(big_new.size() / 2));  // more than a batch of the journal
  ASSERT_TRUE(vos::access(jpath_));
  ASSERT_TRUE(slurp(file_) == big_old);
  std::string seen(big_old.size(), '\0');
  EXPECT_EQ(read_as_reader(seen), "");
  EXPECT_TRUE(seen == big_old);
  EXPECT_TRUE(vos::access(jpath_));
  vos::close(w);
  EXPECT_TRUE(slurp(file_) == big_new);
}

// A writer that cannot write because another program reads the file:
// its write fails, saying so, and it holds no lock that keeps readers of
// its own program out.
TEST_F(ChangeSessions, AWriterKeptOutByAReaderOfAnotherProgramLetsReadersIn) {
  put(file_, old_);
  vos_test::ReaderInAnotherProgram reader(file_);
  vos::set_change_cache(4096);
  const int w = vos::open_change(file_, vos::BINARY_FILE);
  const std::string why = message_of([&] { vos::write(w, new_.data(), static_cast<long>(new_.size() / 2)); });
  EXPECT_NE(why.find("it is being read by another program"), std::string::npos) << why;
  std::string seen(old_.size(), '\0');
  EXPECT_EQ(read_as_reader(seen), "");
  EXPECT_TRUE(seen == old_);
  (void)message_of([&] { vos::abandon(w); });
  reader.release();
  EXPECT_TRUE(slurp(file_) == old_);
  EXPECT_FALSE(vos::access(jpath_));
}

// A program that reads a file opens it again while a writer of another
// program waits for its first reader: the second handle comes in on the
// program's own SHARED, at once (the writer cannot write while the first
// one reads), and does not wait for the writer to give up.
TEST_F(ChangeSessions, ASecondReaderOfAProgramIsNotHeldUpByAWriterWaitingForTheFirst) {
  put(file_, old_);
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    char c;
    (void)!::read(go[0], &c, 1);
    platform::plat_set_time_scale(1.0);  // it waits 10 s for the readers
    vos::set_change_cache(4096);
    const std::string why = message_of([&] {
      const int fd = vos::open_change(file_, vos::BINARY_FILE);
      vos::write(fd, new_.data(), static_cast<long>(new_.size() / 2));
      vos::close(fd);
    });
    ::_exit(why.empty() ? 0 : 1);
  }
  const int first = vos::open(file_, vos::READ_ONLY, vos::BINARY_FILE);
  (void)!::write(go[1], "g", 1);
  ASSERT_TRUE(vos_test::comes_to_wait(file_)) << "the writer never waited for the reader";
  // A wait for the writer would give up long before the writer does.
  const double scale = platform::plat_time_scale();
  platform::plat_set_time_scale(0.1);
  std::string seen(old_.size(), '\0');
  EXPECT_EQ(read_as_reader(seen), "");
  platform::plat_set_time_scale(scale);
  EXPECT_TRUE(seen == old_);
  vos::close(first);
  int status = 0;
  ASSERT_TRUE(quorel_testing::ended_in_time(writer, status)) << "the child did not end: killed with SIGKILL";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer goes on once the readers are gone";
  EXPECT_TRUE(slurp(file_) == new_);
  ::close(go[0]);
  ::close(go[1]);
}

// A second writer while another program's writer is at work, before that
// one writes and while it writes: refused at once, naming the other
// writer, never made to wait for it.
TEST_F(ChangeSessions, ASecondWriterIsToldOfTheWriterAtWork) {
  for (const bool writing : {false, true}) {
    SCOPED_TRACE(writing ? "the first writer writes" : "the first writer has not written");
    put(file_, old_);
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t first = ::fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
      vos::set_change_cache(4096);
      const std::string why = message_of([&] {
        const int fd = vos::open_change(file_, vos::BINARY_FILE);
        if (writing) vos::write(fd, new_.data(), static_cast<long>(new_.size() / 2));
        char c = 'r';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(go[0], &c, 1);
        vos::close(fd);
      });
      ::_exit(why.empty() ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1) << "the first writer is at work";
    std::string why;
    int code = 0;
    try {
      vos::open_change(file_, vos::BINARY_FILE);
    } catch (const vos::Error& e) {
      why = e.message();
      code = e.code();
    }
    EXPECT_EQ(why, "File is being changed by another writer (" + file_ + ")");
    EXPECT_EQ(code, vos::SYS_FOPEN);
    (void)!::write(go[1], "g", 1);
    int status = 0;
    ASSERT_TRUE(quorel_testing::ended_in_time(first, status)) << "the child did not end: killed with SIGKILL";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(slurp(file_) == (writing ? new_ : old_));
    for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
  }
}

// A file named without a directory is staged, changed and recovered in
// the working directory; the directory of a name is where its journal
// and staged file go.
TEST_F(ChangeSessions, NamesWithoutADirectoryAreInTheWorkingDirectory) {
  const struct {
    const char* path;
    const char* dir;
  } dirs[] = {{"f", "."}, {"/f", "/"}, {"/d/f", "/d"}, {"d/e/f", "d/e"}};
  for (const auto& d : dirs) EXPECT_EQ(vos::fio::dir_of(d.path), d.dir) << d.path;

  char was[4096];
  ASSERT_NE(::getcwd(was, sizeof was), nullptr);
  ASSERT_EQ(::chdir(dir_.c_str()), 0);
  const std::string why = message_of([&] {
    int fd = vos::open_staged("n.dat", vos::BINARY_FILE);
    vos::write(fd, old_.data(), static_cast<long>(old_.size() / 2));
    vos::close(fd);
    fd = vos::open_change("n.dat", vos::BINARY_FILE);
    vos::write(fd, new_.data(), static_cast<long>(new_.size() / 2));
    vos::close(fd);
    vos_test::recover("n.dat");
  });
  ASSERT_EQ(::chdir(was), 0);
  EXPECT_EQ(why, "");
  EXPECT_TRUE(slurp(path("n.dat")) == new_);
}

// A new file in a directory that cannot be opened (not there, or not a
// directory), or at a name taken already, is refused at its open, saying
// why, and nothing is made or changed.
TEST_F(ChangeSessions, ANewFileThatCannotBeMadeThereIsRefusedAtItsOpen) {
  put(path("plain"), "a file");
  const struct {
    std::string file, says;
  } cases[] = {
      {path("none/n.dat"), "No such file or directory"},
      {path("plain/n.dat"), "Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(message_of([&] { vos::open_staged(c.file, vos::BINARY_FILE); }),
              "Cannot open file (" + c.file + "): " + c.says);
  }
  EXPECT_FALSE(vos::access(path("none")));
  EXPECT_EQ(slurp(path("plain")), "a file");

  // A name taken already: refused at the open, and the file there stays.
  EXPECT_EQ(code_of([&] { vos::open_staged(path("plain"), vos::BINARY_FILE); }), vos::SYS_FACCESS);
  EXPECT_EQ(message_of([&] { vos::open_staged(path("plain"), vos::BINARY_FILE); }),
            "File already exists (" + path("plain") + ")");
  EXPECT_EQ(slurp(path("plain")), "a file");
}

// Another program swaps the file's directory with one that holds a file
// at the journal's name, over and over, while changes are made to the
// file: every journal is made, examined and removed in the directory the
// file was opened in, and the other file is never removed or changed.
TEST_F(ChangeSessions, DirectoriesSwappedOnTheWayNeverLeadARemovalElsewhere) {
  vos_test::SwappedDirectories swapped(dir_, [&](const std::string& d, const std::string& x) {
    put(d + "/f.dat", old_);
    put(x + "/f.dat-journal", "another file");
  });
  const std::string &d = swapped.d, &x = swapped.x;
  vos::set_change_cache(4096);
  int changed = 0;
  // On a busy machine the swaps can meet every change for a while: the
  // changes go on (up to a bound) until one has come through.
  for (int i = 0; i < 500 || (changed == 0 && i < 20000); ++i) {
    const std::string why = message_of([&] {
      const int fd = vos::open_change(d + "/f.dat", vos::BINARY_FILE);
      vos::write_at(fd, 1 + (i % 5) * 2048, new_.data(), 2048);
      vos::close(fd);
    });
    changed += why.empty() ? 1 : 0;
  }
  swapped.stop();
  EXPECT_GT(changed, 0);
  // Wherever the swaps left it, the other file is there as it was, and no
  // journal is left.
  const bool in_x = vos::access(x + "/f.dat-journal");
  const std::string other = in_x ? x : d;
  EXPECT_EQ(slurp(other + "/f.dat-journal"), "another file");
  EXPECT_FALSE(vos::access((in_x ? d : x) + "/f.dat-journal"));
  EXPECT_FALSE(vos::access(other + "/f.dat"));
}

// A name so long that its journal's name passes the file name limit: the
// file is read as any other, and a change of it is refused before
// anything is made, saying why.
TEST_F(ChangeSessions, ANameWhoseJournalNameIsTooLongIsReadButNotChanged) {
  for (const std::size_t length : {248u, 255u}) {
    const std::string file = path(std::string(length - 4, 'n') + ".dat");
    put(file, old_);
    std::string seen(old_.size(), '\0');
    EXPECT_EQ(read_as_reader(seen, file), "");
    EXPECT_TRUE(seen == old_);
    const std::string why = message_of([&] { vos::close(vos::open_change(file, vos::BINARY_FILE)); });
    EXPECT_EQ(why, "Cannot open file (" + file + "): cannot make its journal (" + file + "-journal): File name too long");
    EXPECT_TRUE(slurp(file) == old_);
    ::unlink(file.c_str());
  }
}

}  // namespace

// A rollback that takes longer than the open's whole wait (its syncs are
// slow: a large journal, a busy disk) is the open's own work, not another
// program's: the reader and the writer that do it get the file, old bytes
// and all, instead of "being changed by another program".
TEST_F(ChangeSessions, ARollbackSlowerThanTheWaitIsNoOtherProgramsChange) {
  static long long pause_ns = 0;
  pause_ns = (platform::plat_timeout_ms(vos::fio::lock::kReaderWait) + 50) * 1000000LL;
  vos::osio::Ops slow = vos::osio::host_ops();
  slow.fsync = [](int fd) {
    const timespec ts{static_cast<time_t>(pause_ns / 1000000000), static_cast<long>(pause_ns % 1000000000)};
    ::nanosleep(&ts, nullptr);
    return vos::osio::host_ops().fsync(fd);
  };
  for (const bool writer : {false, true}) {
    SCOPED_TRACE(writer ? "a writer" : "a reader");
    put(file_, old_);
    leave_killed_writer(file_, new_);
    ASSERT_FALSE(slurp(file_) == old_) << "the killed writer wrote into the file";
    vos::osio::replace(slow);
    std::string seen(old_.size(), '\0');
    const std::string message = writer ? message_of([&] { vos::close(vos::open_change(file_, vos::BINARY_FILE)); })
                                       : read_as_reader(seen);
    vos::osio::replace(vos::osio::host_ops());
    EXPECT_EQ(message, "");
    EXPECT_TRUE(slurp(file_) == old_);
    if (!writer) {
      EXPECT_TRUE(seen == old_);
    }
    EXPECT_FALSE(vos::access(jpath_));
  }
}
