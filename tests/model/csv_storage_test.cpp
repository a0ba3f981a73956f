// The fifth storage type (tests/model/csv): a back end outside the tree's
// list, made by its folder alone, served through the c_ entry points and
// copied to and from the four types of the tree.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "csv/csv_storage.h"
#include "halvo/c_tables.h"
#include "testbed/scratch/scratch_dir.h"

namespace {

// A folder of its own for each test, removed after it.
struct Dir {
  std::string path;
  Dir() {
    c_vosinit();
    path = quorel_testing::temp_root() + "/csv_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~Dir() { std::filesystem::remove_all(path); }
  std::string at(const std::string& name) const { return path + "/" + name; }
};

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Rows of an int, a double, a logical and a text column, with an
// undefined number in the second row.
void write_rows(const std::string& name, int type = 0) {
  TablePtr tp = c_tbtopn(name.c_str(), TBL_NEW_FILE, 0);
  ASSERT_EQ(c_voserr(), 0) << c_voserrmsg();
  if (type != 0) c_tbpset(tp, TBL_TYPE, type);
  ColumnPtr c[4];
  c_tbcdef1(tp, &c[0], "zor_n", "", "", TBL_TY_INT, 1);
  c_tbcdef1(tp, &c[1], "zor_x", "", "", TBL_TY_DOUBLE, 1);
  c_tbcdef1(tp, &c[2], "zor_ok", "", "", TBL_TY_BOOL, 1);
  c_tbcdef1(tp, &c[3], "zor_name", "", "", -12, 1);
  c_tbtcre(tp);
  ASSERT_EQ(c_voserr(), 0) << c_voserrmsg();
  c_tbepti(tp, c[0], 1, 7);
  c_tbeptd(tp, c[1], 1, 2.5);
  c_tbeptb(tp, c[2], 1, 1);
  c_tbeptt(tp, c[3], 1, "a \"b\", c");
  c_tbepti(tp, c[0], 2, -3);
  c_tbeptt(tp, c[3], 2, "second");
  c_tbtclo(tp);
  ASSERT_EQ(c_voserr(), 0) << c_voserrmsg();
}

// The rows of write_rows, read back from `name` (any storage type).
void expect_rows(const std::string& name) {
  TablePtr tp = c_tbtopn(name.c_str(), TBL_READ_ONLY, 0);
  ASSERT_EQ(c_voserr(), 0) << name << ": " << c_voserrmsg();
  ColumnPtr c[4];
  const char* names[4] = {"zor_n", "zor_x", "zor_ok", "zor_name"};
  for (int k = 0; k < 4; ++k) {
    c_tbcfnd1(tp, names[k], &c[k]);
    ASSERT_NE(c[k], nullptr) << name << " " << names[k];
  }
  EXPECT_EQ(c_tbpsta(tp, TBL_NROWS), 2) << name;
  int n = 0, ok = 0;
  double x = 0;
  char text[40];
  c_tbegti(tp, c[0], 1, &n);
  EXPECT_EQ(n, 7) << name;
  c_tbegtd(tp, c[1], 1, &x);
  EXPECT_EQ(x, 2.5) << name;
  c_tbegtb(tp, c[2], 1, &ok);
  EXPECT_EQ(ok, 1) << name;
  c_tbegtt(tp, c[3], 1, text, 39);
  EXPECT_STREQ(text, "a \"b\", c") << name;
  c_tbegti(tp, c[0], 2, &n);
  EXPECT_EQ(n, -3) << name;
  // The row and range forms the core makes of the cell operations.
  double xs[2];
  int nulls[2];
  c_tbcgtd(tp, c[1], xs, nulls, 1, 2);
  EXPECT_EQ(nulls[0], 0) << name;
  EXPECT_EQ(nulls[1], 1) << name;
  c_tbtclo(tp);
  EXPECT_EQ(c_voserr(), 0) << c_voserrmsg();
}

TEST(CsvStorage, RegistersItselfAndKeepsItsRows) {
  Dir d;
  write_rows(d.at("a.csv"));
  const std::string text = file_text(d.at("a.csv"));
  EXPECT_EQ(text.substr(0, text.find('\n')), "zor_n:i,zor_x:d,zor_ok:b,zor_name:t12");
  expect_rows(d.at("a.csv"));
  TablePtr tp = c_tbtopn(d.at("a.csv").c_str(), TBL_READ_ONLY, 0);
  EXPECT_EQ(c_tbpsta(tp, TBL_TYPE), csvtest::kCsvOps.type);
  c_tbtclo(tp);
}

// A missing file of a type without a mark of its own does not exist.
TEST(CsvStorage, MissingFileIsNoTable) {
  Dir d;
  EXPECT_EQ(c_tbtacc(d.at("none.csv").c_str()), 0);
  EXPECT_EQ(c_tbtopn(d.at("none.csv").c_str(), TBL_READ_ONLY, 0), nullptr);
  EXPECT_NE(std::string(c_voserrmsg()).find("Table file does not exist"), std::string::npos)
      << c_voserrmsg();
}

// A storage that keeps no header parameters refuses them, naming the
// table, and its file holds no record of them.
TEST(CsvStorage, HeaderParametersRefusedByName) {
  Dir d;
  for (bool before_create : {true, false}) {
    const std::string name = d.at(before_create ? "p1.csv" : "p2.csv");
    TablePtr tp = c_tbtopn(name.c_str(), TBL_NEW_FILE, 0);
    ColumnPtr cp = 0;
    c_tbcdef1(tp, &cp, "zor_n", "", "", TBL_TY_INT, 1);
    if (!before_create) c_tbtcre(tp);
    c_tbhadt(tp, "ORIGIN", "probe");
    EXPECT_NE(c_voserr(), 0);
    EXPECT_NE(std::string(c_voserrmsg()).find(name), std::string::npos) << c_voserrmsg();
    if (before_create) c_tbtcre(tp);
    c_tbepti(tp, cp, 1, 5);
    c_tbtclo(tp);
    EXPECT_EQ(c_voserr(), 0) << c_voserrmsg();
    EXPECT_EQ(file_text(name), "zor_n:i\n5\n");
  }
}

// Copies between the fifth type and the four of the tree, both ways; a
// copy's type is the one its output's name tells.
TEST(CsvStorage, CopiesWithTheOtherFourTypes) {
  Dir d;
  write_rows(d.at("src.csv"));
  for (const char* other : {"b.tab", "b.txt", "b.fits"}) {
    c_tbtcpy(d.at("src.csv").c_str(), d.at(other).c_str());
    ASSERT_EQ(c_voserr(), 0) << other << ": " << c_voserrmsg();
    expect_rows(d.at(other));
    const std::string back = d.at(std::string("back_") + other + ".csv");
    c_tbtcpy(d.at(other).c_str(), back.c_str());
    if (std::string(other) == "b.fits") {
      // The FITS copy has a parameter, its EXTNAME (the name of the table
      // it was copied from), which the fifth type would lose: the copy is
      // refused, naming the output and the keyword, and leaves nothing
      // behind.
      EXPECT_NE(c_voserr(), 0);
      EXPECT_NE(std::string(c_voserrmsg()).find(back), std::string::npos) << c_voserrmsg();
      EXPECT_NE(std::string(c_voserrmsg()).find("keyword `EXTNAME'"), std::string::npos)
          << c_voserrmsg();
      EXPECT_FALSE(std::filesystem::exists(back));
      continue;
    }
    ASSERT_EQ(c_voserr(), 0) << other << ": " << c_voserrmsg();
    expect_rows(back);
    EXPECT_EQ(file_text(back).substr(0, 6), "zor_n:") << other;
  }
  // A column-ordered table into the fifth type.
  write_rows(d.at("y.tab"), TBL_COLUMN_ORDERED);
  c_tbtcpy(d.at("y.tab").c_str(), d.at("y.csv").c_str());
  ASSERT_EQ(c_voserr(), 0) << c_voserrmsg();
  expect_rows(d.at("y.csv"));
}

// A FITS table that carries no parameter (no keyword, no EXTNAME) copies
// into the fifth type as into the others: its structure's cards (XTENSION,
// TTYPEn ...), which its count of parameters includes, are no parameters
// a copy carries.  One keyword more, and the copy is refused, naming it.
TEST(CsvStorage, FitsCopyRefusedOnlyForWhatItCarries) {
  Dir d;
  write_rows(d.at("plain.fits"));
  // Its second row's logical is undefined, which the fifth type does not
  // keep: refused, naming the output as a table of its own type.
  c_tbtcpy(d.at("plain.fits").c_str(), d.at("plain.csv").c_str());
  EXPECT_NE(std::string(c_voserrmsg()).find("an undefined logical can't be kept in table `" +
                                            d.at("plain.csv") + "'"),
            std::string::npos)
      << c_voserrmsg();
  TablePtr tp = c_tbtopn(d.at("plain.fits").c_str(), TBL_READ_WRITE, 0);
  ASSERT_EQ(c_voserr(), 0) << c_voserrmsg();
  ColumnPtr ok = 0;
  c_tbcfnd1(tp, "zor_ok", &ok);
  c_tbeptb(tp, ok, 2, 0);
  EXPECT_GT(c_tbpsta(tp, TBL_NPAR), 0);  // the structure's cards
  c_tbtclo(tp);
  ASSERT_EQ(c_voserr(), 0) << c_voserrmsg();
  c_tbtcpy(d.at("plain.fits").c_str(), d.at("plain.csv").c_str());
  ASSERT_EQ(c_voserr(), 0) << c_voserrmsg();
  EXPECT_EQ(file_text(d.at("plain.csv")).substr(0, 38), "zor_n:i,zor_x:d,zor_ok:b,zor_name:t12\n");
  expect_rows(d.at("plain.csv"));
  // The same copied into a text and a binary table: no parameter either.
  for (const char* other : {"plain.txt", "plain.tab"}) {
    c_tbtcpy(d.at("plain.fits").c_str(), d.at(other).c_str());
    ASSERT_EQ(c_voserr(), 0) << other << ": " << c_voserrmsg();
    tp = c_tbtopn(d.at(other).c_str(), TBL_READ_ONLY, 0);
    EXPECT_EQ(c_tbpsta(tp, TBL_NPAR), 0) << other;
    c_tbtclo(tp);
  }

  tp = c_tbtopn(d.at("plain.fits").c_str(), TBL_READ_WRITE, 0);
  c_tbhadt(tp, "ZORNOTE", "kept");
  c_tbtclo(tp);
  ASSERT_EQ(c_voserr(), 0) << c_voserrmsg();
  c_tbtcpy(d.at("plain.fits").c_str(), d.at("noted.csv").c_str());
  EXPECT_NE(c_voserr(), 0);
  const std::string msg = c_voserrmsg();
  EXPECT_NE(msg.find("keyword `ZORNOTE'"), std::string::npos) << msg;
  EXPECT_NE(msg.find(d.at("noted.csv")), std::string::npos) << msg;
  EXPECT_FALSE(std::filesystem::exists(d.at("noted.csv")));
}

// A copy of a text table into a name of the fifth type is of that type,
// not the text file's bytes.
TEST(CsvStorage, TextCopyTakesTheOutputsType) {
  Dir d;
  write_rows(d.at("t.txt"));
  c_tbtcpy(d.at("t.txt").c_str(), d.at("t.csv").c_str());
  ASSERT_EQ(c_voserr(), 0) << c_voserrmsg();
  EXPECT_EQ(file_text(d.at("t.csv")).substr(0, 6), "zor_n:");
  expect_rows(d.at("t.csv"));
}

}  // namespace
