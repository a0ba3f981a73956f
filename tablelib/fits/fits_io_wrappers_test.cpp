// The CFITSIO interface layer's strings, unit numbers, open by name, row
// insertion, logical reads and number keywords, each file read back by
// astropy as well.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fits_io.h"
#include "tablelib/fits/testing/fits_testutil.h"
#include "testbed/scratch/scratch_dir.h"

using namespace tbfio;

namespace {

// Its own prefix keeps these names apart from those of fits_io_test.cpp.
std::string temp_name(const char* tag) {
  return quorel_testing::temp_root() + "/tbfiow_" + std::to_string(getpid()) + "_" + tag + ".fits";
}

// A new file with an empty primary HDU, open for writing.
Handle new_file(const std::string& name, int& status) {
  // Removes a file left by an earlier run before fsinit creates it anew.
  unlink(name.c_str());
  Handle f = nullptr;
  fsinit(f, name, status);
  fsphpr(f, true, 16, 0, {}, 0, 1, true, status);
  return f;
}

}  // namespace

// strpak cuts its input at the bound or at the first NUL, whichever comes first, and strupk gives
// the same string back; the table shows the bounds for keywords, values, comments and file names
// as 72, 71, 73 and 1025 characters.
TEST(FitsIoStrings, PackAndUnpackCutAtTheirBoundsAndAtANul) {
  struct Case {
    std::string in;
    std::size_t max;
    std::string packed;
  };
  const Case cases[] = {
      {"TTYPE1", kMaxKeyword, "TTYPE1"},
      {std::string(80, 'k'), kMaxKeyword, std::string(72, 'k')},
      {std::string(80, 'v'), kMaxValue, std::string(71, 'v')},
      {std::string(80, 'c'), kMaxComment, std::string(73, 'c')},
      {std::string(2000, 'f'), kMaxFileName, std::string(1025, 'f')},
      {std::string("ab\0cd", 5), 10, "ab"},
      {"", 10, ""},
      {"abc", 0, ""},
  };
  for (const Case& c : cases) {
    const std::string p = strpak(c.in, c.max);
    EXPECT_EQ(p, c.packed) << c.in.size() << " characters, at most " << c.max;
    // The packed string holds a NUL just past its last character.
    EXPECT_EQ(p.c_str()[p.size()], '\0');
    EXPECT_EQ(strupk(p.c_str(), c.max), c.packed);
  }
  EXPECT_EQ(strupk("abcdef", 3), "abc");
  EXPECT_EQ(strupk("abc", 0), "");
  // A null pointer unpacks to an empty string.
  EXPECT_EQ(strupk(nullptr, 5), "");
  // A byte above 127 passes through unchanged.
  const char high[] = {'\xe9', 'x', '\0'};
  EXPECT_EQ(strupk(high, 5), std::string("\xe9x"));
}

// fsgiou sets the unit to 0, and neither call changes the status it is given, 0 or 202.
TEST(FitsIoUnits, NoUnitIsTakenOrFreedAndTheStatusStays) {
  for (int given : {0, 202}) {
    int unit = 17, status = given;
    EXPECT_EQ(fsgiou(unit, status), given);
    EXPECT_EQ(unit, 0);
    EXPECT_EQ(fsfiou(unit, status), given);
    EXPECT_EQ(status, given);
  }
}

TEST(FitsIoKeywords, NumberKeywordsOfEachFormReadBack) {
  const std::string name = temp_name("numkeys");
  int status = 0;
  Handle f = new_file(name, status);
  // Appended, then changed and updated in place.
  fspkyd(f, "ZOR_D", 0.125, 10, "double e", status);
  fspkye(f, "ZOR_E", 2.5f, 4, "float e", status);
  fspkyd(f, "ZOR_G", 1.0 / 3.0, -6, "double g", status);
  fspkyd(f, "ZOR_M", 1.0, 3, "to change", status);
  fspkye(f, "ZOR_ME", 1.0f, 3, "to change", status);
  ASSERT_EQ(status, 0);
  fsmkyd(f, "ZOR_M", -7.75e-3, 8, "changed", status);
  fsmkye(f, "ZOR_ME", 6.5f, 3, "changed e", status);
  fsukyd(f, "ZOR_M", 42.0, 5, "updated", status);  // present: changed
  fsukyd(f, "ZOR_U", 1e300, 12, "added", status);  // absent: appended
  ASSERT_EQ(status, 0);
  fsmkyd(f, "ZOR_NONE", 1.0, 3, "", status);
  EXPECT_EQ(status, 202);  // a change of a keyword the header lacks
  status = 0;
  // Drops the message the failed change left.
  ftcmsg();

  struct Case {
    const char* key;
    double value;
    const char* comment;
  };
  const Case cases[] = {
      {"ZOR_D", 0.125, "double e"},   {"ZOR_E", 2.5, "float e"},
      {"ZOR_G", 0.333333, "double g"}, {"ZOR_M", 42.0, "updated"},
      {"ZOR_ME", 6.5, "changed e"},   {"ZOR_U", 1e300, "added"},
  };
  for (const Case& c : cases) {
    double v = 0;
    std::string comment;
    fsgkyd(f, c.key, v, comment, status);
    ASSERT_EQ(status, 0) << c.key;
    // The tolerance is one part in a million of the value, so ZOR_G matches its 6-digit form.
    EXPECT_NEAR(v, c.value, std::fabs(c.value) * 1e-6) << c.key;
    EXPECT_EQ(comment, c.comment) << c.key;
  }
  // A keyword the header lacks leaves the caller's value and comment.
  double v = -1;
  std::string comment = "keep";
  fsgkyd(f, "ZOR_NONE", v, comment, status);
  EXPECT_EQ(status, 202);
  EXPECT_EQ(v, -1);
  EXPECT_EQ(comment, "keep");
  status = 0;
  ftcmsg();
  fsclos(f, status);
  ASSERT_EQ(status, 0);

  // When astropy is missing the test stops here, after the checks above have run.
  if (!fitstest::have_astropy()) GTEST_SKIP() << fitstest::kNoAstropy;
  // Each keyword prints as its name, its value in %.6g and its comment; want uses the same format
  // on the table, so ZOR_G gives "ZOR_G 0.333333 double g".
  std::string program = "f = fits.open(path)\nh = f[0].header\n";
  for (const Case& c : cases)
    program += std::string("print('%s %.6g %s' % ('") + c.key + "', h['" + c.key + "'], h.comments['" +
               c.key + "']))\n";
  program += "f.close()\n";
  std::string want;
  for (const Case& c : cases) {
    char line[200];
    std::snprintf(line, sizeof line, "%s %.6g %s\n", c.key, c.value, c.comment);
    want += line;
  }
  EXPECT_EQ(fitstest::astropy(program, name), want);
  unlink(name.c_str());
}

TEST(FitsIoRows, OpenByNameInsertRowsAndReadLogicals) {
  const std::string name = temp_name("rows");
  int status = 0;
  Handle f = new_file(name, status);
  fscrhd(f, status);
  fsphbn(f, 0, {"FLAG"}, {"1L"}, {""}, "ZOR_T", status);
  const int flags[] = {1, 0, 1};
  fspcll(f, 1, 1, 1, 3, flags, status);
  fsclos(f, status);
  ASSERT_EQ(status, 0);

  // Inserted rows go where asked: after row 0, 1 and the last, each one
  // an undefined logical, which reads as 0.
  struct Case {
    long long after, nrows;
    std::vector<int> values;
  };
  // Traced from 1,0,1: one row after row 0 gives 0,1,0,1; two after row 2 give 0,1,0,0,0,1; one
  // after row 6, the last, gives seven rows ending in 0.
  const Case cases[] = {
      {0, 1, {0, 1, 0, 1}},
      {2, 2, {0, 1, 0, 0, 0, 1}},
      {6, 1, {0, 1, 0, 0, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    Handle g = nullptr;
    // Each case reopens the file by name, so each insert acts on the rows the previous case left.
    fsopen(g, name, READWRITE, status);
    int hdutype = 0;
    fsmahd(g, 2, hdutype, status);
    fsirow(g, c.after, c.nrows, status);
    fsclos(g, status);
    ASSERT_EQ(status, 0) << "after " << c.after;
    Handle r = nullptr;
    fsopen(r, name, READONLY, status);
    fsmahd(r, 2, hdutype, status);
    long nrows = 0;
    fsgrsz(r, nrows, status);  // any status: the count is read next
    status = 0;
    // The -9 fill shows any element the read did not set.
    std::vector<int> got(c.values.size(), -9);
    fsgcl(r, 1, 1, 1, static_cast<long long>(got.size()), got.data(), status);
    fsclos(r, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(got, c.values) << "after " << c.after;
  }
  // A name that names no file.
  Handle none = nullptr;
  // A name of no file fails the open with a nonzero status.
  fsopen(none, name + ".zor_missing", READONLY, status);
  EXPECT_NE(status, 0);
  status = 0;
  ftcmsg();

  if (!fitstest::have_astropy()) GTEST_SKIP() << fitstest::kNoAstropy;
  // astropy must find the same 7 rows, in the same order, as the C++ reads above.
  EXPECT_EQ(fitstest::astropy("with fits.open(path) as f:\n"
                              "    d = f[1].data\n"
                              "    print(len(d), [bool(x) for x in d['FLAG']])\n",
                              name),
            "7 [False, True, False, False, False, True, False]\n");
  unlink(name.c_str());
}
