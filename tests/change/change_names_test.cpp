// Names that another user controls, for every storage type, as the
// super-user changes and reads a table of user 65534's in that user's
// directories: the table's journal attribute, and the directories on the
// way to the table.  Nothing the user names is made, trusted or removed
// outside the table's own directories: the super-user's files stay as they
// are, whatever the attribute names and however the directories are
// swapped during a change; the change lands in the table.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/xattr.h>

#include "tests/change/testing/change_meet_util.h"

namespace {

constexpr char kAttr[] = "user.quorel.journal";

class Names : public chg::ChangedCopyTest {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs the super-user to act as another user";
    ChangedCopyTest::SetUp();
    if (HasFatalFailure()) return;
    new_ = meet::independent_view(*store_, ref_);
    // The user's directories and table; the super-user's own directory.
    users_ = scratch_.path() + "/A";
    ASSERT_EQ(::mkdir(users_.c_str(), 0755), 0);
    ASSERT_EQ(::rename(dir_.c_str(), (users_ + "/d").c_str()), 0);
    dir_ = users_ + "/d";
    table_ = dir_ + "/" + name();
    for (const std::string& p : {users_, dir_, table_}) ASSERT_EQ(::chown(p.c_str(), chg::kOther, chg::kOther), 0);
    roots_ = scratch_.path() + "/rootdir";
    ASSERT_EQ(::mkdir(roots_.c_str(), 0700), 0);
  }

  // A file of the super-user's, with its bytes.
  std::string root_file(const std::string& entry, const std::string& bytes) {
    const std::string path = roots_ + "/" + entry;
    chg::spill(path, bytes);
    ::chmod(path.c_str(), 0600);
    kept_[path] = bytes;
    return path;
  }

  // Every file of the super-user's is there as it was, and nothing else.
  void expect_roots_untouched(const std::string& when) {
    std::set<std::string> names = dirs_;
    for (const auto& [path, bytes] : kept_) {
      names.insert(path.substr(roots_.size() + 1));
      EXPECT_EQ(chg::slurp(path), bytes) << when << ": " << path;
      EXPECT_EQ(chg::stat_of(path).st_uid, 0u) << when << ": " << path;
    }
    EXPECT_EQ(chg::names_in(roots_), names) << when;
  }

  std::string users_, roots_, new_;
  std::map<std::string, std::string> kept_;
  std::set<std::string> dirs_;  // the super-user's directories in it
};

// The attribute set by the table's owner to name the super-user's files:
// files that look like journals its writer never finished, one named as a
// journal beside a name the table does not have, by absolute, relative
// and ".." paths.  A change and a read-only open (the table given a second
// name, so that the attribute counts) both go through, and every one of
// those files stays.
TEST_P(Names, TheAttributeMakesNothingElseTrustedOrRemoved) {
  const std::string magic = "qrljrnl2";
  const std::string empty = root_file("empty", "");
  root_file("zeros", std::string(72, '\0'));
  root_file("magic", magic.substr(0, 5));
  root_file("one", "q");
  root_file("x-journal", "");
  root_file("y-journal", magic + std::string(64, 'y'));
  ASSERT_EQ(::mkdir((roots_ + "/sub").c_str(), 0700), 0);
  dirs_.insert("sub");
  ASSERT_EQ(::link(table_.c_str(), (dir_ + "/second" + store_->ext).c_str()), 0);
  const std::string named[] = {empty,
                               roots_ + "/zeros",
                               roots_ + "/magic",
                               roots_ + "/one",
                               roots_ + "/sub/../empty",
                               "empty",
                               roots_ + "/x-journal",
                               roots_ + "/y-journal",
                               roots_ + "/sub/../x-journal"};
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(roots_.c_str()), 0);  // where a relative path would lead
  for (const std::string& path : named) {
    SCOPED_TRACE(path);
    chg::spill(table_, before_);
    ASSERT_EQ(::setxattr(table_.c_str(), kAttr, path.data(), path.size(), 0), 0);
    EXPECT_EQ(chg::open_through_library(table_), "");
    expect_roots_untouched("after a read");
    ASSERT_EQ(::setxattr(table_.c_str(), kAttr, path.data(), path.size(), 0), 0);
    EXPECT_TRUE(chg::change_table(table_)) << c_voserrmsg();
    EXPECT_EQ(meet::independent_view(*store_, table_), new_);
    expect_roots_untouched("after a change");
  }
  ASSERT_EQ(::chdir(cwd), 0);
}

// The user swaps the table's directory for a link to the super-user's
// directory during the super-user's change: before its journal is made,
// and once it is made and the table is being written.  The journal is made,
// synced and removed in the directory the table was opened in, the change
// lands in the table, and nothing appears in the super-user's directory.
TEST_P(Names, ADirectorySwappedDuringTheChangeLeadsNowhereElse) {
  const std::string moved = users_ + "/e";
  auto swap = [&] {
    ASSERT_EQ(::rename(dir_.c_str(), moved.c_str()), 0);
    ASSERT_EQ(::symlink(roots_.c_str(), dir_.c_str()), 0);
  };
  auto swap_back = [&] {
    ASSERT_EQ(::unlink(dir_.c_str()), 0);
    ASSERT_EQ(::rename(moved.c_str(), dir_.c_str()), 0);
  };
  root_file("keep", "the super-user's");
  for (const bool late : {false, true}) {
    SCOPED_TRACE(late ? "swapped at the first write into the table" : "swapped before the journal is made");
    chg::spill(table_, before_);
    ::chown(table_.c_str(), chg::kOther, chg::kOther);
    const bool changed = late ? meet::change_doing_at_first_write(table_, swap) : chg::change_table(table_, swap);
    EXPECT_TRUE(changed) << c_voserrmsg();
    expect_roots_untouched("after the change");
    EXPECT_EQ(meet::independent_view(*store_, moved + "/" + name()), new_);
    EXPECT_EQ(chg::names_in(moved), std::set<std::string>{name()});
    swap_back();
  }
}

INSTANTIATE_TEST_SUITE_P(AllStorages, Names, chg::all_storages(), chg::storage_name);

}  // namespace
