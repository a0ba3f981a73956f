// Table-name parsing: file name, bracket text, extension expression and
// selector groups, and the exact messages of bad names.
#include <gtest/gtest.h>

#include <string>

#include "tablelib/core/tables.h"
#include "tablelib/core/tbname.h"
#include "tablelib/core/tberrors.h"
#include "tablelib/testing/tbtesttmp.h"
#include "vos/error.h"
#include "vos/strings.h"

namespace tbl {
namespace {

// Holds every output of tbnparse together with its return value, each starting at zero or empty so
// that the checks see only what tbnparse writes.
struct Parsed {
  int count = 0;
  std::string fname, extname, brackets, rowsel, colsel;
  int extver = 0, hdu = 0, overwrite = 0;
};

// Calls tbnparse with a 255-character bound on the bracket text (maxch) and the library's line
// length as the selector bound, unless a test asks for smaller ones.
Parsed parse(const std::string& name, int maxch = 255, int maxselect = vos::kMaxLine) {
  Parsed p;
  p.count = tbnparse(name, p.fname, p.extname, p.brackets, maxch, p.extver, p.hdu,
                     p.overwrite, p.rowsel, p.colsel, maxselect);
  return p;
}

// Returns the message of the vos::Error that parsing throws and checks its code is kErrGeneral; a
// name that parses returns "(no error)", so the caller's comparison fails and shows that instead.
std::string parse_error(const std::string& name) {
  try {
    parse(name);
  } catch (const vos::Error& e) {
    EXPECT_EQ(e.code(), kErrGeneral) << name;
    return e.message();
  }
  return "(no error)";
}

TEST(TableName, PlainNameAndBlankName) {
  Parsed p = parse("cat.fits");
  // The count is the length of the whole name: 8 for "cat.fits", and for "cat.fits[2]" it would be
  // 11.
  EXPECT_EQ(p.count, 8);
  EXPECT_EQ(p.fname, "cat.fits");
  EXPECT_EQ(p.brackets, "");
  // -1 in hdu and extver means the name gave no extension number or version.
  EXPECT_EQ(p.hdu, -1);
  EXPECT_EQ(p.extver, -1);
  EXPECT_EQ(p.overwrite, 0);
  EXPECT_EQ(p.extname, "");

  // The outputs are filled with stale values first, so the checks show that a name of blanks and
  // tabs clears them: count 0, an empty file name, and -1 for hdu and extver.
  Parsed b;
  b.fname = "old";
  b.hdu = 7;
  b.count = tbnparse("  \t ", b.fname, b.extname, b.brackets, 255, b.extver, b.hdu,
                     b.overwrite, b.rowsel, b.colsel, vos::kMaxLine);
  EXPECT_EQ(b.count, 0);
  EXPECT_EQ(b.fname, "");
  EXPECT_EQ(b.hdu, -1);
  EXPECT_EQ(b.extver, -1);
}

// A name is plain unless some byte of it, wherever it lies (the name is
// looked at sixteen bytes at a step), is a bracket, a backslash, a blank, a
// tab or a newline.
TEST(TableName, PlainNamesHoldNoSpecialByteAnywhere) {
  // An empty name is not plain.
  EXPECT_FALSE(tbnplain(""));
  // Lengths 1 to 40 cover names shorter than one sixteen-byte step, exactly one or two steps, and
  // names with a partial last step.
  for (std::size_t n = 1; n <= 40; ++n) {
    const std::string plain(n, 'z');
    EXPECT_TRUE(tbnplain(plain)) << n;
    // Every position of every length gets each of the six special bytes in turn.
    for (std::size_t at = 0; at < n; ++at)
      for (const char c : {'[', ']', '\\', ' ', '\t', '\n'}) {
        std::string name = plain;
        name[at] = c;
        EXPECT_FALSE(tbnplain(name)) << n << " " << at << " " << int(c);
      }
  }
  // The bytes next to those, and bytes above 127, are plain.
  EXPECT_TRUE(tbnplain("zor_\x08\x0b\x1f!Z^\x80\xff/zor_t.tab"));
  // The same bytes in a name shorter than one step.
  EXPECT_TRUE(tbnplain("\x08\x0b\x1f!Z^\x80\xff"));
}

// One row of expectations: the input name and each output tbnparse should give for it.
struct Case {
  const char* name;
  const char* fname;
  const char* brackets;
  const char* extname;
  int hdu, extver, overwrite;
  const char* rowsel;
  const char* colsel;
};

TEST(TableName, GroupsAndExpressions) {
  // Keywords may be cut short while they stay unique ("exte" is extension, "o" is overwrite), but
  // a quoted "o" is an EXTNAME. "overwrite=no" leaves the flag 0. After a blank, "[row:a>0]" is
  // kept in the bracket text but does not become a row selector. A word beginning with a digit
  // ("2sci") is an EXTNAME.
  const Case cases[] = {
      {"cat.fits[3]", "cat.fits", "[3]", "", 3, -1, 0, "", ""},
      {"cat.fits[sci,2]", "cat.fits", "[sci,2]", "sci", -1, 2, 0, "", ""},
      {"cat.fits[extname=SCI;extver=2][overwrite]", "cat.fits",
       "[extname=SCI;extver=2][overwrite]", "SCI", -1, 2, 1, "", ""},
      {"cat.tab[row:flux>2][c:name]", "cat.tab", "[row:flux>2][c:name]", "", -1, -1, 0,
       "flux>2", "name"},
      {"cat.fits[1][row:a>0]", "cat.fits", "[1][row:a>0]", "", 1, -1, 0, "a>0", ""},
      {"cat.fits[0]", "cat.fits", "[0]", "", 0, -1, 0, "", ""},
      {"cat.fits[3,sci,overwrite]", "cat.fits", "[3,sci,overwrite]", "sci", 3, -1, 1, "", ""},
      {"cat.fits[exte=2]", "cat.fits", "[exte=2]", "", 2, -1, 0, "", ""},
      {"cat.fits[o]", "cat.fits", "[o]", "", -1, -1, 1, "", ""},
      {"cat.fits[\"o\"]", "cat.fits", "[\"o\"]", "o", -1, -1, 0, "", ""},
      {"cat.fits[overwrite=no]", "cat.fits", "[overwrite=no]", "", -1, -1, 0, "", ""},
      {"cat.fits[overwrite,4]", "cat.fits", "[overwrite,4]", "", 4, -1, 1, "", ""},
      {"cat.fits[1] [row:a>0]", "cat.fits", "[1] [row:a>0]", "", 1, -1, 0, "", ""},
      {"cat.fits[2sci]", "cat.fits", "[2sci]", "2sci", -1, -1, 0, "", ""},
      {"dir/cat.fits[extension=4]", "dir/cat.fits", "[extension=4]", "", 4, -1, 0, "", ""},
  };
  for (const Case& c : cases) {
    // Each failure is labelled with the name being parsed.
    SCOPED_TRACE(c.name);
    Parsed p = parse(c.name);
    EXPECT_EQ(p.fname, c.fname);
    EXPECT_EQ(p.brackets, c.brackets);
    EXPECT_EQ(p.extname, c.extname);
    EXPECT_EQ(p.hdu, c.hdu);
    EXPECT_EQ(p.extver, c.extver);
    EXPECT_EQ(p.overwrite, c.overwrite);
    EXPECT_EQ(p.rowsel, c.rowsel);
    EXPECT_EQ(p.colsel, c.colsel);
  }
}

// A bracket of the file's own name is written with a backslash before it;
// the file name holds the bracket alone, and the groups after it still
// read as the extension expression.
TEST(TableName, BracketsOfTheFileNameItself) {
  struct Case {
    const char* name;
    const char* fname;
    int hdu;
  } cases[] = {
      {R"(a\[b\].fits[2])", "a[b].fits", 2},
      {R"(a\]b.fits[1])", "a]b.fits", 1},
      {R"(dir/x\[1\].fits)", "dir/x[1].fits", -1},
      {R"(a\b.fits[3])", R"(a\b.fits)", 3},
      {R"(a\[[1])", "a[", 1},
      // Brackets at the end are a group, a backslash before them or not.
      {R"(cat.fits\[1\])", "cat.fits", 1},
      {R"(cat.fits\[2])", "cat.fits", 2},
  };
  // In every case extname stays empty, so escaped brackets never become an EXTNAME group.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed p = parse(c.name);
    EXPECT_EQ(p.fname, c.fname);
    EXPECT_EQ(p.hdu, c.hdu);
    EXPECT_EQ(p.extname, "");
  }
}

TEST(TableName, ErrorMessages) {
  // Most messages end with the table named as "(table `name')"; the missing closing bracket and
  // the unknown selector put the bare name in parentheses. "ext" is refused because more than one
  // keyword begins with it.
  const std::pair<const char*, const char*> cases[] = {
      {"cat.fits[extension=0]", "extension number must be positive (table `cat.fits[extension=0]')"},
      {"cat.fits[3,sci]", "can't give extension number and EXTNAME or EXTVER (table `cat.fits[3,sci]')"},
      {"cat.fits[extver=2,3]", "tbnparse:  ambiguous number in table name (table `cat.fits[extver=2,3]')"},
      {"cat.fits[ext]", "`ext' is ambiguous (table `cat.fits[ext]')"},
      {"cat.fits[a[1]]", "tbnparse:  nested brackets not allowed (table `cat.fits[a[1]]')"},
      {"cat.fits]", "tbnparse:  unmatched ] in file name (table `cat.fits]')"},
      {"cat.fits[1", "No closing bracket (cat.fits[1)"},
      {"cat.tab[r:x>1][row:y>2]", "Unrecognized selector (cat.tab[r:x>1][row:y>2])"},
      {"[3]", "tbnparse:  no file name specified (table `[3]')"},
      {"cat.fits[3][extension=2]", "can't specify extension number twice (table `cat.fits[3][extension=2]')"},
      {"cat.fits[extension 2]", "table name syntax:  [extension=<n>] (table `cat.fits[extension 2]')"},
      {"cat.fits[extension=x]", "tbnparse:  can't read extension number (table `cat.fits[extension=x]')"},
      {"cat.fits[extname]", "table name syntax:  [extname=<n>] (table `cat.fits[extname]')"},
      {"cat.fits[extname=]", "tbnparse:  missing EXTNAME string (table `cat.fits[extname=]')"},
      {"cat.fits[extver]", "table name syntax:  [extver=<n>] (table `cat.fits[extver]')"},
      {"cat.fits[extver=q]", "tbnparse:  invalid EXTVER number (table `cat.fits[extver=q]')"},
      {"cat.fits['x']", "unrecognized character in table name (table `cat.fits['x']')"},
      {"cat.fits[a+b]", "syntax error:  `[a+b]' (table `cat.fits[a+b]')"},
      {"cat.fits[overwrite=junk]", "syntax error:  `[overwrite=junk]' (table `cat.fits[overwrite=junk]')"},
      {"cat.fits[\"sci]", "tbnparse:  unmatched quote in table name (table `cat.fits[\"sci]')"},
      {"ca]t.fits", "tbnparse:  unmatched bracket in file name (table `ca]t.fits')"},
  };
  for (const auto& [name, msg] : cases) EXPECT_EQ(parse_error(name), msg) << name;
}

TEST(TableName, LengthLimits) {
  // 300 characters is more than the 255 a file name may have.
  std::string longname(300, 'a');
  EXPECT_EQ(parse_error(longname), "tbnparse:  file name is too long (table `" + longname + "')");
  // tbparse refuses a file name longer than 255 characters and maxch (cut
  // short, it would name another file), and takes one as long as maxch.
  std::string fname, br;
  int hdu = 0;
  // With maxch 80, the 300-character file name is refused outright rather than cut to 80.
  EXPECT_EQ(testing::message_of([&] { tbparse(longname + "[2]", fname, br, 80, hdu); }),
            "tbnparse:  file name is too long (table `" + longname + "[2]')");
  // 303 is the 300-character file name plus the three characters of "[2]".
  EXPECT_EQ(tbparse(longname + "[2]", fname, br, 300, hdu), 303);
  EXPECT_EQ(fname, longname);
  EXPECT_EQ(br, "[2]");
  EXPECT_EQ(hdu, 2);
  // A name longer than the selectors' bound is not cut by it either.
  Parsed whole = parse(longname + "[3][row:a>0]", 300, 8);
  EXPECT_EQ(whole.fname, longname);
  EXPECT_EQ(whole.hdu, 3);
  EXPECT_EQ(whole.rowsel, "a>0");
  std::string f2, e2, b2, r2, c2;
  int v2, h2, o2;
  try {
    // maxch 12 is less than the 20 characters in the brackets, so the name is refused.
    tbnparse("cat.fits[" + std::string(20, 'x') + "]", f2, e2, b2, 12, v2, h2, o2, r2, c2, vos::kMaxLine);
    // Reached only if tbnparse returned without throwing.
    ADD_FAILURE() << "expected an error";
  } catch (const vos::Error& e) {
    EXPECT_EQ(e.message(), "tbnparse:  name in brackets is too long (table `cat.fits[" +
                               std::string(20, 'x') + "]')");
  }
}

// A bracket group is held in 255 characters; one that does not fit (or a
// selector longer than maxselect) is refused, never cut.
TEST(TableName, GroupsThatDoNotFitAreRefused) {
  // Inside the brackets: "row:" (4) + 248 blanks + "a>0" (3) = 255, exactly the limit.
  const std::string row255 = "cat.tab[row:" + std::string(248, ' ') + "a>0]";  // 255 in brackets
  EXPECT_EQ(parse(row255).rowsel, std::string(248, ' ') + "a>0");
  // "[" + 253 + "]" is 255 characters of bracket text, which still parses.
  const std::string ext253 = "cat.fits[" + std::string(253, 'x') + "]";
  EXPECT_EQ(parse(ext253).extname, std::string(253, 'x'));
  // Each of these goes one character or more past a limit: 256 characters inside the brackets
  // (4+249+3 and 10+245+1), 256 counting the brackets themselves, far over the limit, or a
  // 10-character selector against maxselect 8.
  const struct {
    std::string name;
    int maxselect;
  } refused[] = {
      {"cat.tab[row:" + std::string(249, ' ') + "a>0]", vos::kMaxLine},
      {"cat.tab[r:row = 1:" + std::string(245, ' ') + "5]", vos::kMaxLine},
      {"cat.tab[c:" + std::string(300, '*') + "]", vos::kMaxLine},
      {"cat.fits[" + std::string(254, 'x') + "]", vos::kMaxLine},
      {"cat.fits[1][" + std::string(400, 'x') + "]", vos::kMaxLine},
      {"cat.tab[row:a>0 || b>0]", 8},
  };
  for (const auto& r : refused) {
    Parsed p;
    int code = 0;
    // The message ends with the bare name in parentheses, and the code is kErrGeneral.
    EXPECT_EQ(testing::message_of([&] { p = parse(r.name, 255, r.maxselect); }, &code),
              "Bracket group too long (" + r.name + ")");
    EXPECT_EQ(code, kErrGeneral);
  }
}

TEST(TableName, ShortFormKeepsBracketsOnlyOnSuccess) {
  std::string fname, br = "old";
  int hdu = 0;
  // With maxch 2 the bracket text comes back cut to "[2", while the count (11) and hdu are still
  // taken from the whole name.
  EXPECT_EQ(tbparse("cat.fits[2]", fname, br, 2, hdu), 11);
  EXPECT_EQ(fname, "cat.fits");
  EXPECT_EQ(br, "[2");
  EXPECT_EQ(hdu, 2);
  br = "old";
  // A name that fails to parse leaves br as the caller set it.
  EXPECT_THROW(tbparse("cat.fits[3,sci]", fname, br, 255, hdu), vos::Error);
  EXPECT_EQ(br, "old");
}

}  // namespace
}  // namespace tbl
