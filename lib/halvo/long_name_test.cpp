// Tables whose names reach the system's limits, for every storage type: a
// last part of the name up to NAME_MAX characters and past it, and deep
// directories of long names up to PATH_MAX and past it.  Where the system
// takes the name, a new table is made, read and changed as any other (a
// change is refused where the journal's name, the table's and "-journal",
// is past the file name limit; its path may pass the path limit, as the
// journal is reached from the table's directory); where it does not, every refusal's message
// (c_voserrmsg) carries the whole name, its closing parenthesis and the
// system's reason, and nothing is made or changed.
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "halvo.h"
#include "lib/halvo/testing/change_testutil.h"

namespace {

constexpr char kTooLong[] = "File name too long";

// What the system does with a name, and so what the library must do.
enum class Fate {
  kWorks,        // made, read and changed
  kNoChange,     // made and read; a change is refused (its journal's name is past NAME_MAX)
  kRefused,      // no file can have it: every open is refused
};

struct Name {
  const char* label;
  std::size_t length;  // the last part's length, or the whole name's (deep)
  bool deep;           // in directories of long names from the root; else relative
  Fate fate;
};

const Name kNames[] = {
    {"Last247", 247, false, Fate::kWorks},  // its journal's name is NAME_MAX long
    {"Last248", 248, false, Fate::kNoChange},
    {"Last254", 254, false, Fate::kNoChange},
    {"Last255", NAME_MAX, false, Fate::kNoChange},
    {"Last256", NAME_MAX + 1, false, Fate::kRefused},
    {"Path4000", 4000, true, Fate::kWorks},
    {"Path4095", PATH_MAX - 1, true, Fate::kWorks},  // its journal is reached from its directory
    {"Path4096", PATH_MAX, true, Fate::kRefused},
};

class LongName : public ::testing::TestWithParam<std::tuple<const chg::Storage*, const Name*>> {
 protected:
  static void SetUpTestSuite() { c_vosinit(); }

  void SetUp() override {
    store_ = std::get<0>(GetParam());
    name_ = std::get<1>(GetParam());
    const std::string ext = store_->ext;
    if (!name_->deep) {
      // A relative name, the directory the current one.
      dir_ = scratch_.path();
      ASSERT_EQ(::chdir(dir_.c_str()), 0);
      table_ = std::string(name_->length - ext.size(), 'n') + ext;
      return;
    }
    dir_ = scratch_.path();
    while (dir_.size() + 1 + 250 + 1 + 8 + ext.size() < name_->length) {
      dir_ += "/" + std::string(250, 'd');
      ASSERT_EQ(::mkdir(dir_.c_str(), 0755), 0) << dir_.size();
    }
    table_ = dir_ + "/" + std::string(name_->length - dir_.size() - 1 - ext.size(), 'n') + ext;
    ASSERT_EQ(table_.size(), name_->length);
  }

  void TearDown() override { (void)!::chdir("/"); }

  // The last call failed naming the whole table, with the system's reason.
  void expect_refused(const char* what) {
    const std::string msg = c_voserrmsg();
    EXPECT_NE(c_voserr(), 0) << what;
    EXPECT_NE(msg.find(table_ + ")"), std::string::npos) << what << ": the message does not carry the whole name";
    EXPECT_NE(msg.find(kTooLong), std::string::npos) << what << ": " << msg.substr(msg.size() > 300 ? msg.size() - 300 : 0);
    // The message of fixed size keeps the beginning and the reason.
    EXPECT_LE(std::strlen(halvo::halvo_errmsg), static_cast<std::size_t>(halvo::halvomsglen));
    EXPECT_TRUE(std::string(halvo::halvo_errmsg).ends_with(msg.substr(msg.size() - 40))) << halvo::halvo_errmsg;
  }

  // The table's name for the independent readers, which take names of at
  // most a thousand characters or so: a symbolic link beside the deep
  // directories stands in for a longer one.
  std::string for_readers() {
    if (table_.size() < 1000) return table_;
    const std::string link = scratch_.path() + "/link" + store_->ext;
    if (::access(link.c_str(), F_OK) != 0 && ::symlink(table_.c_str(), link.c_str()) != 0) ADD_FAILURE() << "symlink";
    return link;
  }

  std::set<std::string> names_here() const { return chg::names_in(dir_); }
  std::string last_part() const { return table_.substr(table_.rfind('/') + 1); }

  chg::ScratchDir scratch_;
  const chg::Storage* store_ = nullptr;
  const Name* name_ = nullptr;
  std::string dir_, table_;
};

TEST_P(LongName, WorksWhereTheSystemTakesItAndIsRefusedWholeWhereNot) {
  if (name_->fate == Fate::kRefused) {
    EXPECT_FALSE(chg::make_table(table_, *store_));
    TablePtr tp = c_tbtopn(table_.c_str(), TBL_NEW_FILE, nullptr);
    expect_refused("a new table");
    for (int mode : {TBL_READ_ONLY, TBL_READ_WRITE}) {
      tp = c_tbtopn(table_.c_str(), mode, nullptr);
      expect_refused(mode == TBL_READ_ONLY ? "a read" : "a change");
    }
    (void)tp;
    EXPECT_EQ(names_here(), std::set<std::string>{});
    return;
  }
  ASSERT_TRUE(chg::make_table(table_, *store_)) << c_voserrmsg();
  EXPECT_EQ(names_here(), std::set<std::string>{last_part()});
  const std::string before = chg::slurp(table_);
  const std::string before_summary = chg::summary(*store_, for_readers());
  EXPECT_NE(before_summary.find(std::to_string(chg::kRows) + " rows"), std::string::npos) << before_summary;
  if (chg::is_fits(*store_)) {
    EXPECT_EQ(chg::fitsverify(for_readers()), "");
  }
  EXPECT_EQ(chg::open_through_library(table_), "");
  if (name_->fate == Fate::kWorks) {
    ASSERT_TRUE(chg::change_table(table_)) << c_voserrmsg();
    const std::string after = chg::summary(*store_, for_readers());
    EXPECT_NE(after.find("CHANGED"), std::string::npos) << after;
    EXPECT_NE(after.find(std::to_string(chg::kRows + 1) + " rows"), std::string::npos) << after;
  } else {
    TablePtr tp = c_tbtopn(table_.c_str(), TBL_READ_WRITE, nullptr);
    expect_refused("a change");
    if (chg::ok()) c_tbtclo(tp);
    EXPECT_TRUE(chg::slurp(table_) == before) << "the table changed";
  }
  EXPECT_EQ(names_here(), std::set<std::string>{last_part()});
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<const chg::Storage*, const Name*>>& info) {
  return std::string(std::get<0>(info.param)->label) + "_" + std::get<1>(info.param)->label;
}

INSTANTIATE_TEST_SUITE_P(AllStorages, LongName,
                         ::testing::Combine(chg::all_storages(),
                                            ::testing::Values(&kNames[0], &kNames[1], &kNames[2], &kNames[3], &kNames[4],
                                                              &kNames[5], &kNames[6], &kNames[7])),
                         case_name);

// A binary table named without an extension gets ".tab": a name the system
// takes may so become one it does not, which its creation refuses, naming
// the file it would have made.
TEST(LongNameTab, TheExtensionTakingTheNamePastTheLimitRefusesTheCreation) {
  c_vosinit();
  chg::ScratchDir scratch;
  ASSERT_EQ(::chdir(scratch.path().c_str()), 0);
  const std::string name(NAME_MAX - 2, 'n');
  TablePtr tp = c_tbtopn(name.c_str(), TBL_NEW_FILE, nullptr);
  ASSERT_TRUE(chg::ok()) << c_voserrmsg();
  ColumnPtr c = nullptr;
  c_tbcdef1(tp, &c, "n", "", "", TBL_TY_INT, 1);
  c_tbtcre(tp);
  const std::string msg = c_voserrmsg();
  EXPECT_NE(msg.find(name + ".tab)"), std::string::npos) << msg;
  EXPECT_NE(msg.find(kTooLong), std::string::npos) << msg;
  c_tbtclo(tp);
  EXPECT_EQ(chg::names_in(scratch.path()), std::set<std::string>{});
  (void)!::chdir("/");
}

}  // namespace
