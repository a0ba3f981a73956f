// Changes on file systems that refuse them, for every storage type: a
// small file system that fills up during the change, and one mounted
// read-only.  The change fails naming the table and the system's reason,
// the table is the old one (as the independent reader finds it), and
// nothing is left beside it.  The file systems are made by the test (a
// memory file system of 2 MB), which needs the super-user.  And a new
// table made by a program that finds no /proc (an empty file system
// mounted over it in a namespace of its own, as in a container).
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include "lib/halvo/testing/change_testutil.h"
#include "platform/vos/testing/fault.h"
#include "testbed/scratch/no_proc.h"

namespace {

class Mounts : public ::testing::TestWithParam<const chg::Storage*> {
 protected:
  static void SetUpTestSuite() { c_vosinit(); }

  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs the super-user to mount a file system";
    store_ = GetParam();
    mount_ = scratch_.path() + "/m";
    ASSERT_EQ(::mkdir(mount_.c_str(), 0755), 0);
    if (::mount("tmpfs", mount_.c_str(), "tmpfs", 0, "size=2m,mode=0755") != 0) {
      // A super-user without the right to mount (some containers).
      if (errno == EPERM) GTEST_SKIP() << "may not mount a file system here";
      FAIL() << std::strerror(errno);
    }
    mounted_ = true;
    table_ = mount_ + "/t" + store_->ext;
    ASSERT_TRUE(chg::make_table(table_, *store_, {}, kRows)) << c_voserrmsg();
    before_ = chg::slurp(table_);
    before_summary_ = chg::summary(*store_, table_);
  }

  void TearDown() override {
    if (mounted_) ::umount2(mount_.c_str(), MNT_DETACH);
  }

  std::string name() const { return "t" + std::string(store_->ext); }

  // The change of the x cells of `rows` rows: its message, "" when it
  // succeeded.
  std::string change(int rows = 1) {
    TablePtr tp = c_tbtopn(table_.c_str(), TBL_READ_WRITE, nullptr);
    if (!chg::ok()) return c_voserrmsg();
    chg::put_x(tp, rows, -1);
    std::string why = chg::ok() ? "" : c_voserrmsg();
    c_tbtclo(tp);
    if (why.empty() && !chg::ok()) why = c_voserrmsg();
    return why;
  }

  void expect_old_table_alone(const std::set<std::string>& others = {}) {
    EXPECT_TRUE(chg::slurp(table_) == before_) << "the table is the old one";
    EXPECT_EQ(chg::summary(*store_, table_), before_summary_);
    std::set<std::string> want = others;
    want.insert(name());
    EXPECT_EQ(chg::names_in(mount_), want);
  }

  // Rows enough that the change's journal needs more than 100 KB.
  static constexpr int kRows = 20000;

  chg::ScratchDir scratch_;
  const chg::Storage* store_ = nullptr;
  std::string mount_, table_, before_, before_summary_;
  bool mounted_ = false;
};

// The file system fills up as the change writes its journal: the change
// fails naming the table and the reason, and leaves only the old table
// (and the file that filled the disk); once there is room again, the
// same change goes through.
TEST_P(Mounts, AChangeThatMeetsAFullDiskLeavesOnlyTheOldTable) {
  const std::string filler = mount_ + "/filler";
  // Room for little of the journal, or for a part of it.
  for (const long room : {32L << 10, 96L << 10}) {
    SCOPED_TRACE(std::to_string(room) + " bytes free");
    {
      FILE* f = std::fopen(filler.c_str(), "w");
      ASSERT_NE(f, nullptr);
      const std::string block(4096, 'f');
      while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
      }
      std::fclose(f);
    }
    struct stat st {};
    ASSERT_EQ(::stat(filler.c_str(), &st), 0);
    ASSERT_EQ(::truncate(filler.c_str(), st.st_size > room ? st.st_size - room : 0), 0);
    const std::string why = change(kRows);
    EXPECT_NE(why.find(table_), std::string::npos) << why;
    EXPECT_NE(why.find("No space left on device"), std::string::npos) << why;
    expect_old_table_alone({"filler"});
    ASSERT_EQ(::unlink(filler.c_str()), 0);
  }
  EXPECT_EQ(change(kRows), "");
  EXPECT_NE(chg::summary(*store_, table_), before_summary_);
}

// The file system mounted read-only: a change, and a new table, are
// refused naming the table and the reason; the table is read as it is.
TEST_P(Mounts, AReadOnlyFileSystemRefusesAChangeSayingWhy) {
  ASSERT_EQ(::mount("tmpfs", mount_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=2m"), 0) << std::strerror(errno);
  const std::string why = change();
  EXPECT_NE(why.find(table_), std::string::npos) << why;
  EXPECT_NE(why.find("Read-only file system"), std::string::npos) << why;
  EXPECT_EQ(chg::open_through_library(table_), "");
  // A new table: the first call that fails says why.
  const std::string fresh = mount_ + "/n" + store_->ext;
  std::string made;
  TablePtr tp = c_tbtopn(fresh.c_str(), TBL_NEW_FILE, nullptr);
  if (chg::ok() && store_->type != 0) c_tbpset(tp, TBL_TYPE, store_->type);
  ColumnPtr c = nullptr;
  if (chg::ok()) c_tbcdef1(tp, &c, "n", "", "", TBL_TY_INT, 1);
  if (chg::ok()) c_tbtcre(tp);
  made = c_voserrmsg();
  if (tp != nullptr) c_tbtclo(tp);
  if (made.empty()) made = c_voserrmsg();
  EXPECT_NE(made.find(fresh), std::string::npos) << made;
  EXPECT_NE(made.find("Read-only file system"), std::string::npos) << made;
  expect_old_table_alone();
}

INSTANTIATE_TEST_SUITE_P(AllStorages, Mounts, chg::all_storages(), chg::storage_name);

class WithoutProc : public ::testing::TestWithParam<const chg::Storage*> {
 protected:
  static void SetUpTestSuite() { c_vosinit(); }
  chg::ScratchDir scratch_;
};

// A program that finds no /proc makes a new table whole, as the super-user
// and as an ordinary user, on a file system with files without a name
// (linked by the descriptor) and on one without (through the fault
// layer): the independent reader finds the table a program with /proc
// makes, and nothing is left beside it.
TEST_P(WithoutProc, ANewTableIsMadeWhole) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the super-user to hide /proc and become another user";
  constexpr uid_t kOwner = 4271;
  const chg::Storage& store = *GetParam();
  const std::string name = "t" + std::string(store.ext), model = scratch_.path() + "/model/" + name;
  ASSERT_EQ(::mkdir((scratch_.path() + "/model").c_str(), 0755), 0);
  ASSERT_TRUE(chg::make_table(model, store)) << c_voserrmsg();
  const std::string want = chg::summary(store, model);
  ASSERT_EQ(::chmod(scratch_.path().c_str(), 0755), 0);
  for (const uid_t user : {uid_t{0}, kOwner}) {
    for (const bool unnamed : {true, false}) {
      SCOPED_TRACE(std::string(user == 0 ? "the super-user" : "an ordinary user") +
                   (unnamed ? ", files without a name" : ", temporary names"));
      const std::string d = scratch_.path() + "/" + std::to_string(user) + (unnamed ? "u" : "n");
      ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
      ASSERT_EQ(::chown(d.c_str(), user, user), 0);
      const std::string said = d + ".said";
      const int ran = chg::in_child([&] {
        const std::string why = quorel_testing::hide_proc();
        if (!why.empty()) {
          chg::spill(said, why);
          return quorel_testing::kNoProcRefused;
        }
        if (user != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0)) return 99;
        vos_test::fault::Plan plan;
        plan.no_unnamed_files = !unnamed;
        vos_test::fault::arm(plan);
        const bool made = chg::make_table(d + "/" + name, store);
        vos_test::fault::disarm();
        return made ? 0 : 1;
      });
      if (ran == quorel_testing::kNoProcRefused) GTEST_SKIP() << "cannot hide /proc here: " << chg::slurp(said);
      EXPECT_EQ(ran, 0) << "the table was not made";
      EXPECT_EQ(chg::summary(store, d + "/" + name), want);
      EXPECT_EQ(chg::names_in(d), std::set<std::string>{name});
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllStorages, WithoutProc, chg::all_storages(), chg::storage_name);

}  // namespace
