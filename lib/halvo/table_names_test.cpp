// The name of an existing binary table without an extension: the file at
// that name itself when one is there, else the name with ".tab" (c_tables.h,
// c_tbtopn), for reading and for a change in place.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>

#include "lib/halvo/testing/change_testutil.h"

namespace {

class TableNames : public ::testing::TestWithParam<const chg::Storage*> {
 protected:
  static void SetUpTestSuite() { c_vosinit(); }
  void SetUp() override {
    dir_ = scratch_.path() + "/x";
    ::mkdir(dir_.c_str(), 0755);
  }

  // Makes the binary table `path` with its keyword OBJECT set to `object`.
  void make(const std::string& path, const char* object) {
    ASSERT_TRUE(chg::make_table(path, *GetParam())) << c_voserrmsg();
    TablePtr tp = c_tbtopn(path.c_str(), TBL_READ_WRITE, nullptr);
    ASSERT_TRUE(chg::ok()) << c_voserrmsg();
    c_tbhptt(tp, "OBJECT", object);
    c_tbtclo(tp);
    ASSERT_TRUE(chg::ok()) << c_voserrmsg();
  }

  // The keyword OBJECT of the table `name` read through the library ("error:
  // " and the message when it cannot be).
  static std::string object_of(const std::string& name) {
    TablePtr tp = c_tbtopn(name.c_str(), TBL_READ_ONLY, nullptr);
    if (c_voserr() != 0) return std::string("error: ") + c_voserrmsg();
    char text[80] = "";
    c_tbhgtt(tp, "OBJECT", text, sizeof text - 1);
    const std::string got = c_voserr() == 0 ? text : std::string("error: ") + c_voserrmsg();
    c_tbtclo(tp);
    return got;
  }

  chg::ScratchDir scratch_;
  std::string dir_;
};

TEST_P(TableNames, ANameWithoutExtensionIsTheFileItselfThenNameDotTab) {
  const std::string plain = dir_ + "/plain", tab = plain + ".tab";
  const struct Case {
    const char* what;
    bool itself, with_tab;  // files at "plain" and at "plain.tab"
    const char* reads;      // what the name "plain" reads
  } cases[] = {{"only the file itself", true, false, "itself"},
               {"only name.tab", false, true, "dot tab"},
               {"both", true, true, "itself"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(plain.c_str());
    std::remove(tab.c_str());
    if (c.itself) {
      make(tab, "itself");
      ASSERT_EQ(std::rename(tab.c_str(), plain.c_str()), 0);
    }
    if (c.with_tab) make(tab, "dot tab");
    EXPECT_EQ(object_of(plain), c.reads);
    EXPECT_EQ(c_tbtacc(plain.c_str()), 1);
    // A change through the name changes the same file, in place.
    TablePtr tp = c_tbtopn(plain.c_str(), TBL_READ_WRITE, nullptr);
    ASSERT_TRUE(chg::ok()) << c_voserrmsg();
    c_tbhptt(tp, "OBJECT", "changed");
    c_tbtclo(tp);
    ASSERT_TRUE(chg::ok()) << c_voserrmsg();
    EXPECT_EQ(object_of(c.itself ? plain : tab), "changed");
    if (c.itself && c.with_tab) {
      EXPECT_EQ(object_of(tab), "dot tab");
    }
    std::set<std::string> files;
    if (c.itself) files.insert("plain");
    if (c.with_tab) files.insert("plain.tab");
    EXPECT_EQ(chg::names_in(dir_), files);
  }
}

INSTANTIATE_TEST_SUITE_P(BinaryTables, TableNames, ::testing::Values(&chg::kStorages[0], &chg::kStorages[1]),
                         chg::storage_name);

}  // namespace
