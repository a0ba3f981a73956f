// A change its writer left unfinished (killed after its first write into
// the table), and the programs that open the table next, for every storage
// type: however many come at once, through whichever name, whatever locks
// other users hold, each gets the old table whole or an error, never the
// half-changed one or one half rolled back; and a change saved through one
// name of a table is never undone through another.  What readers see is
// held against the old and the new table as the independent readers
// (CFITSIO, the binary layout decoded from its bytes, the text lines) see
// them.
#include <fcntl.h>
#include <grp.h>
#include <sys/xattr.h>
#include <gtest/gtest.h>

#include <memory>

#include "tests/change/testing/change_meet_util.h"

namespace {

class Recovery : public meet::OldAndNewTest {
 protected:
  std::string other_name() const { return dir_ + "/u" + store_->ext; }
  std::string journal() const { return name() + "-journal"; }

  // A writer of the table through `path`, killed right after its first
  // write into it: the table is half changed and its journal hot.
  void kill_after_first_write(const std::string& path) {
    ASSERT_EQ(meet::kill_writer_after_first_write(path), 128 + SIGKILL);
    ASSERT_NE(chg::slurp(table_), before_) << "the writer wrote into the table";
  }
};

// Twelve programs open the table at the same moment, half of them through
// a second name, after its writer was killed halfway: one rolls the
// journal back while the others wait, and every one reads the old table.
TEST_P(Recovery, ProgramsThatOpenTogetherWaitForTheRollback) {
  ASSERT_EQ(::link(table_.c_str(), other_name().c_str()), 0);
  constexpr int kReaders = 12;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    chg::spill(table_, before_);
    kill_after_first_write(table_);
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<std::unique_ptr<meet::Child>> readers;
    for (int i = 0; i < kReaders; ++i) {
      readers.push_back(std::make_unique<meet::Child>());
      readers.back()->start([&, i] {
        ::close(go[1]);
        char c;
        (void)::read(go[0], &c, 1);  // all go when the pipe closes
        platform::plat_set_time_scale(1.0);
        chg::spill(file("seen" + std::to_string(i)), meet::library_view(i % 2 == 0 ? table_ : other_name()));
        return 0;
      });
    }
    ::close(go[0]);
    ::close(go[1]);
    for (int i = 0; i < kReaders; ++i) {
      EXPECT_EQ(readers[static_cast<std::size_t>(i)]->wait(), 0);
      EXPECT_EQ(chg::slurp(file("seen" + std::to_string(i))), old_) << "reader " << i;
    }
    EXPECT_EQ(meet::independent_view(*store_, table_), old_);
    EXPECT_EQ(chg::names_in(dir_), (std::set<std::string>{name(), "u" + std::string(store_->ext)}));
  }
}

// Another user who may only read the table holds a read lock on the
// reserved byte: no writer is at work for that, and the killed writer's
// change is rolled back before the table is read.
TEST_P(Recovery, AReadLockOnTheReservedByteIsNoWriter) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the super-user to act as another user";
  for (const std::string& p : {scratch_.path(), dir_}) ASSERT_EQ(::chmod(p.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(table_.c_str(), 0644), 0);
  kill_after_first_write(table_);
  meet::OtherUsersReadLock lock(table_, meet::kReservedByte);
  ASSERT_TRUE(lock.held()) << "the other user holds its lock";
  EXPECT_EQ(meet::library_view(table_), old_);
  EXPECT_EQ(chg::names_in(dir_), std::set<std::string>{name()});
}

// A writer through one name, killed while it waits for a reader that has
// the table open through the other name (its journal made, nothing
// written): a change through the other name then finds that journal, and
// the next open through the first name keeps the saved change.
TEST_P(Recovery, AChangeSavedThroughTheOtherNameIsNotUndone) {
  const std::string other = other_name();
  ASSERT_EQ(::link(table_.c_str(), other.c_str()), 0);
  const std::string seen = file("seen");
  {
    meet::HeldReader reader(other, seen);
    ASSERT_TRUE(reader.held());
    {
      meet::Child writer;
      writer.start([&] {
        platform::plat_set_time_scale(1.0);
        return chg::change_table(table_) ? 0 : 1;
      });
      // Its journal is made before it waits; it waits 10 s.
      const quorel_testing::Clock::time_point until = quorel_testing::child_deadline();
      while (!chg::names_in(dir_).count(journal()) && quorel_testing::Clock::now() < until) ::usleep(1000);
      ASSERT_TRUE(chg::names_in(dir_).count(journal())) << "the writer made its journal";
      EXPECT_TRUE(writer.still_running_after(200)) << "the writer waits for the reader";
    }  // killed
    EXPECT_EQ(reader.release(), 0);
  }
  EXPECT_EQ(chg::slurp(seen), old_);
  EXPECT_EQ(chg::slurp(table_), before_) << "the killed writer wrote nothing";
  EXPECT_EQ(chg::in_child([&] { return chg::change_table(other) ? 0 : 1; }), 0);
  EXPECT_EQ(meet::independent_view(*store_, table_), new_);
  EXPECT_EQ(meet::library_view(table_), new_);
  EXPECT_EQ(meet::library_view(other), new_);
  EXPECT_EQ(chg::names_in(dir_), (std::set<std::string>{name(), "u" + std::string(store_->ext)}));
}

// The writer's name removed after it was killed halfway: a reader, or a
// writer, through the name that is left finds the journal through the
// table's attribute and rolls it back.
TEST_P(Recovery, TheLastNameLeftFindsTheJournalOfARemovedName) {
  const std::string other = other_name();
  for (const bool reading : {true, false}) {
    SCOPED_TRACE(reading ? "a reader" : "a writer");
    chg::spill(table_, before_);
    ASSERT_EQ(::link(table_.c_str(), other.c_str()), 0);
    kill_after_first_write(table_);
    ASSERT_EQ(::unlink(table_.c_str()), 0);
    if (reading) {
      EXPECT_EQ(meet::library_view(other), old_);
    } else {
      EXPECT_TRUE(chg::change_table(other)) << c_voserrmsg();
      EXPECT_EQ(meet::independent_view(*store_, other), new_);
    }
    EXPECT_EQ(chg::names_in(dir_), std::set<std::string>{"u" + std::string(store_->ext)});
    ASSERT_EQ(::rename(other.c_str(), table_.c_str()), 0);
  }
}

// A writer through one name of a table of two, killed halfway, left its
// journal and the table's attribute naming it: a reader, or a writer,
// through the other name (in another directory) rolls the journal back and
// removes both, so that the table keeps nothing that names a journal gone:
// the super-user's table, the user's own table changed and read by the
// user, and the same once the user has made the writer's directory one it
// may write but not read (so that its entries cannot be synced: the open
// says so, and the journal is gone all the same).
TEST_P(Recovery, ARollbackThroughTheOtherNameRemovesTheJournalAndTheAttribute) {
  const std::string other_dir = scratch_.path() + "/e", other = other_dir + "/u" + store_->ext;
  ASSERT_EQ(::mkdir(other_dir.c_str(), 0755), 0);
  ASSERT_EQ(::link(table_.c_str(), other.c_str()), 0);
  const bool root = ::geteuid() == 0;
  const std::string unsynced =
      "error: Cannot roll back the unfinished change of file (" + other + "): cannot sync the directory (" + dir_ +
      "): Permission denied";
  const struct Case {
    const char* what;
    bool users;       // the user's table, changed and read by the user
    bool unreadable;  // the writer's directory made unreadable after it was killed
  } cases[] = {{"the super-user's table", false, false},
               {"the user's table", true, false},
               {"the user's table in a directory it may not read", true, true}};
  for (const Case& c : cases) {
    if (c.users && !root) continue;
    for (const bool reading : {true, false}) {
      SCOPED_TRACE(std::string(reading ? "a reader of " : "a writer of ") + c.what);
      for (const std::string& p : {scratch_.path(), dir_, other_dir}) {
        ASSERT_EQ(::chmod(p.c_str(), c.users ? 0777 : 0755), 0);
      }
      chg::spill(table_, before_);
      ASSERT_EQ(::chown(table_.c_str(), c.users ? chg::kOther : 0, c.users ? chg::kOther : 0), 0);
      ASSERT_EQ(::chown(dir_.c_str(), c.users ? chg::kOther : 0, c.users ? chg::kOther : 0), 0);
      auto as_owner = [&](const std::function<int()>& body) {
        return c.users ? chg::as_other_user(body) : chg::in_child(body);
      };
      ASSERT_EQ(as_owner([&] { return meet::kill_writer_after_first_write(table_); }), 128 + SIGKILL);
      ASSERT_GT(::getxattr(table_.c_str(), "user.quorel.journal", nullptr, 0), 0) << "the writer named its journal";
      if (c.unreadable) {
        ASSERT_EQ(::chmod(dir_.c_str(), 0333), 0);
      }
      const std::string seen = file("seen");
      chg::spill(seen, "");
      ::chmod(seen.c_str(), 0666);
      EXPECT_EQ(as_owner([&] {
                  std::string said = "changed";
                  if (reading) said = meet::library_view(other);
                  else if (!chg::change_table(other)) said = "error: " + std::string(c_voserrmsg());
                  chg::spill(seen, said);
                  return 0;
                }),
                0);
      ::chmod(dir_.c_str(), 0777);
      EXPECT_EQ(chg::slurp(seen), c.unreadable ? unsynced : reading ? old_ : "changed");
      EXPECT_EQ(meet::independent_view(*store_, table_), reading || c.unreadable ? old_ : new_);
      EXPECT_EQ(chg::names_in(dir_), std::set<std::string>{name()}) << "the journal is gone";
      EXPECT_EQ(::getxattr(table_.c_str(), "user.quorel.journal", nullptr, 0), -1)
          << "the table's attribute still names a journal";
      EXPECT_EQ(errno, ENODATA);
    }
  }
}

namespace {

// Where a writer is killed: as it makes its journal (the table's attribute
// names it already), or as it syncs the directory once its journal is
// removed (the change is kept; the attribute is still there).
enum class KilledAt { MakingItsJournal, AfterRemovingItsJournal };

bool g_removed = false;  // the writer's journal is removed (in the writer's child)

// The change session on the table at `path`, killed at `at`; returns what
// in_child returns, 128 + SIGKILL when it got there.
int kill_writer_at(const std::string& path, KilledAt at) {
  return chg::in_child([&] {
    vos::osio::Ops ops = vos::osio::host_ops();
    if (at == KilledAt::MakingItsJournal) {
      ops.open = [](int dir, const char* name, int flags, mode_t mode) {
        const std::string n = name;
        if ((flags & O_CREAT) != 0 && n.size() > 8 && n.compare(n.size() - 8, 8, "-journal") == 0)
          ::raise(SIGKILL);
        return vos::osio::host_ops().open(dir, name, flags, mode);
      };
    } else {
      ops.unlink = [](int dir, const char* name) {
        const int r = vos::osio::host_ops().unlink(dir, name);
        g_removed = true;
        return r;
      };
      ops.fsync = [](int fd) {
        if (g_removed) ::raise(SIGKILL);
        return vos::osio::host_ops().fsync(fd);
      };
    }
    vos::osio::replace(ops);
    chg::change_table(path);
    return 0;
  });
}

}  // namespace

// A writer of a user's table of two names, killed through one name where
// nothing is left to roll back but the table's attribute that names its
// journal (as it made the journal, or once it had removed it): the next
// read-only open through the other name, by the super-user or by the user,
// reads the table (old, or with the change kept) and removes the
// attribute, so that nothing is left behind; so does the next writer.
TEST_P(Recovery, AReaderThroughTheOtherNameRemovesAnAttributeThatNamesNoJournal) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the super-user to act as another user";
  const std::string other = other_name();
  ASSERT_EQ(::link(table_.c_str(), other.c_str()), 0);
  const struct {
    const char* what;
    KilledAt at;
  } kills[] = {{"killed making its journal", KilledAt::MakingItsJournal},
               {"killed after removing its journal", KilledAt::AfterRemovingItsJournal}};
  for (const auto& k : kills) {
    for (const char* next : {"the super-user's reader", "the user's reader", "the user's writer"}) {
      SCOPED_TRACE(std::string(k.what) + ", then " + next);
      chg::spill(table_, before_);
      for (const std::string& p : {scratch_.path(), dir_}) ASSERT_EQ(::chmod(p.c_str(), 0777), 0);
      for (const std::string& p : {dir_, table_}) ASSERT_EQ(::chown(p.c_str(), chg::kOther, chg::kOther), 0);
      ASSERT_EQ(chg::as_other_user([&] { return kill_writer_at(table_, k.at); }), 128 + SIGKILL);
      ASSERT_GT(::getxattr(table_.c_str(), "user.quorel.journal", nullptr, 0), 0) << "the writer named its journal";
      ASSERT_EQ(chg::names_in(dir_), (std::set<std::string>{name(), "u" + std::string(store_->ext)}));
      const bool kept = k.at == KilledAt::AfterRemovingItsJournal;
      const std::string seen = file("seen");
      chg::spill(seen, "");
      ::chmod(seen.c_str(), 0666);
      auto body = [&] {
        if (std::string(next) != "the user's writer") chg::spill(seen, meet::library_view(other));
        else chg::spill(seen, chg::change_table(other) ? "changed" : c_voserrmsg());
        return 0;
      };
      const bool by_root = std::string(next) == "the super-user's reader";
      EXPECT_EQ(by_root ? chg::in_child(body) : chg::as_other_user(body), 0);
      if (std::string(next) == "the user's writer") {
        EXPECT_EQ(chg::slurp(seen), "changed");
      } else {
        EXPECT_EQ(chg::slurp(seen), kept ? new_ : old_);
        EXPECT_EQ(meet::independent_view(*store_, table_), kept ? new_ : old_);
      }
      EXPECT_EQ(chg::names_in(dir_), (std::set<std::string>{name(), "u" + std::string(store_->ext)}));
      EXPECT_EQ(::getxattr(table_.c_str(), "user.quorel.journal", nullptr, 0), -1)
          << "the table's attribute still names a journal";
      EXPECT_EQ(errno, ENODATA);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllStorages, Recovery, chg::all_storages(), chg::storage_name);

}  // namespace
