// The output table writer through the real host binding: FITS output read
// back with CFITSIO, the table library's own binary format, and failures.
#include <fitsio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "halvo/c_tables.h"
#include "orvolib/mivutab.h"
#include "testbed/scratch/scratch_dir.h"

namespace {

// Column widths in table order; the 60-character FILENAME cell of row 0 is longer than its width
// of 50, so the writer must cut it, as checked below.
const int kWidths[] = {26, 18, 50, 68};

class SeamWriter : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { c_vosinit(); }
  // Builds five keywords, four columns and two rows; row 1 leaves TIME and COMMENT unset, so the
  // writer meets empty cells.
  void SetUp() override {
    t_ = create_table();
    for (const char* k : {"INSTRUME=ZOR", "DBTABLE=CRCOMPLIST", "DESCRIP=The lookup table",
                          "HISTORY=Created on Jan 1 2000", "USEAFTER=Apr 1 2000 12:00:00 pm"}) {
      std::string kv(k);
      // Splits at the first '=', so values may hold spaces, colons and further text.
      std::size_t eq = kv.find('=');
      put_tab_key(t_, kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str());
    }
    for (const char* c : {"TIME", "COMPNAME", "FILENAME", "COMMENT"}) add_tab_col(t_, c);
    put_tab_cell(t_, "TIME", 0, "jan 1 2000 12:00am");
    put_tab_cell(t_, "COMPNAME", 0, "abc");
    put_tab_cell(t_, "FILENAME", 0, std::string(60, 'f').c_str());
    put_tab_cell(t_, "COMMENT", 0, "first");
    put_tab_cell(t_, "COMPNAME", 1, "def");
    put_tab_cell(t_, "FILENAME", 1, "crcomp$def.fits[thru]");
  }
  void TearDown() override { free_table(t_); }
  quorel_testing::ScratchDir scratch_{"mivutab_seam_"};
  // Declared after scratch_, so it is built once the scratch folder exists; the trailing slash
  // lets output names be joined by concatenation.
  std::string dir_ = scratch_.path() + "/";
  table* t_;
};

TEST_F(SeamWriter, FitsTableWithKeywordsInThePrimaryHeader) {
  std::string name = dir_ + "out.fits";
  write_mivutab(t_, 4, kWidths, name.c_str());
  // The binding's error state must be clear once the writer returns; on failure its message is
  // shown.
  ASSERT_EQ(c_voserr(), 0) << c_voserrmsg();
  fitsfile* f = nullptr;
  int status = 0;
  ASSERT_EQ(fits_open_file(&f, name.c_str(), READONLY, &status), 0);
  char value[FLEN_VALUE], card[FLEN_CARD];
  std::vector<std::string> keys;
  int nkeys = 0;
  // Walks every card of the primary header and keeps the wanted names in header order, so the
  // keywords are checked both for presence and for order.
  fits_get_hdrspace(f, &nkeys, nullptr, &status);
  for (int i = 1; i <= nkeys; ++i) {
    char keyname[FLEN_KEYWORD];
    int len = 0;
    fits_read_record(f, i, card, &status);
    fits_get_keyname(card, keyname, &len, &status);
    for (const char* want : {"INSTRUME", "DBTABLE", "DESCRIP", "HISTORY", "USEAFTER"})
      if (std::string(keyname) == want) keys.push_back(keyname);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"INSTRUME", "DBTABLE", "DESCRIP", "HISTORY", "USEAFTER"}));
  fits_read_key(f, TSTRING, "INSTRUME", value, nullptr, &status);
  EXPECT_STREQ(value, "ZOR");
  // HDU 2 is the first extension, where the table itself is written.
  fits_movabs_hdu(f, 2, nullptr, &status);
  ASSERT_EQ(status, 0);
  long rows = 0;
  int cols = 0;
  fits_get_num_rows(f, &rows, &status);
  fits_get_num_cols(f, &cols, &status);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(cols, 4);
  const char* names[] = {"TIME", "COMPNAME", "FILENAME", "COMMENT"};
  for (int c = 0; c < 4; ++c) {
    int typecode = 0;
    long repeat = 0, width = 0;
    char tname[FLEN_VALUE];
    char key[16];
    std::snprintf(key, sizeof key, "TTYPE%d", c + 1);
    fits_read_key(f, TSTRING, key, tname, nullptr, &status);
    EXPECT_STREQ(tname, names[c]);
    fits_get_coltype(f, c + 1, &typecode, &repeat, &width, &status);
    // For a string column the repeat count is its width in characters, so it must equal the width
    // the writer was given.
    EXPECT_EQ(repeat, kWidths[c]);
  }
  char buf[80];
  char* cell = buf;
  // Column 3 (FILENAME) row 1 must come back cut to 50 characters; buf has room for 79 and the
  // NUL.
  fits_read_col(f, TSTRING, 3, 1, 1, 1, nullptr, &cell, nullptr, &status);
  EXPECT_EQ(std::string(buf), std::string(50, 'f'));
  fits_read_col(f, TSTRING, 2, 2, 1, 1, nullptr, &cell, nullptr, &status);
  EXPECT_STREQ(buf, "def");
  fits_close_file(f, &status);
  EXPECT_EQ(status, 0);
}

// The refusals below name the output twice in one message line, which
// keeps its beginning and end past 511 characters: the outputs are named
// relative to the scratch folder, made the current directory, so that a
// long temporary folder's name leaves the line whole.
TEST_F(SeamWriter, BinaryTableAndExistingOutput) {
  const quorel_testing::InDirectory here(scratch_.path());
  std::string name = "out.tab";
  write_mivutab(t_, 4, kWidths, name.c_str());
  struct stat st;
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  off_t size = st.st_size;
  // A second write to an existing binary table is refused and must leave the first file's size
  // unchanged.
  EXPECT_EXIT(write_mivutab(t_, 4, kWidths, name.c_str()), ::testing::ExitedWithCode(1),
              "Cannot write to file \\(" + name + "\\): File already exists \\(" + name + "\\)\n$");
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, size);
  // A name without an extension comes out with ".tab" added, as the stat below checks.
  std::string bare = "plain";
  write_mivutab(t_, 4, kWidths, bare.c_str());
  EXPECT_EQ(stat((bare + ".tab").c_str(), &st), 0);
}

TEST_F(SeamWriter, UnwritableDirectoryLeavesNothing) {
  const quorel_testing::InDirectory here(scratch_.path());
  // The missing folders make the open fail; the line names the output twice and ends with the
  // system's reason.
  std::string name = "no/such/dir/out.fits";
  EXPECT_EXIT(write_mivutab(t_, 4, kWidths, name.c_str()), ::testing::ExitedWithCode(1),
              "^Cannot write to file \\(" + name + "\\): Cannot open file \\(" + name +
                  "\\): No such file or directory\n$");
}

}  // namespace
