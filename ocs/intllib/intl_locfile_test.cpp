// Table-driven tests of the localisation-file reader, the datetime section
// and the home-directory look-up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "intllib/intl_loc.h"
#include "testbed/scratch/scratch_dir.h"

namespace {

// Writes `text` to a fresh temporary file and returns its path.
std::string write_temp(const std::string& text) {
  // mkstemp replaces the trailing XXXXXX in place and creates the file, so the name is unique. The
  // descriptor is closed at once and the file is reopened by name, which truncates it; `text` is
  // then written in binary mode so no line ends are changed.
  std::string templ = quorel_testing::temp_root() + "/intl_locXXXXXX";
  int fd = ::mkstemp(templ.data());
  EXPECT_GE(fd, 0);
  ::close(fd);
  std::ofstream(templ, std::ios::binary) << text;
  return templ;
}

// Reads a whole file as "[section] name=v1|v2 ..." lines; errors as "ERR n".
std::string dump(const std::string& text) {
  // Each case gets its own file, and the file is removed whether or not the open succeeds.
  std::string path = write_temp(text);
  INTL_LOCFILE lf;
  // intl_open gives 1 on success, with the reader resting on the first heading, or on the one
  // after a "file format" section, so the first intl_nextsection call returns that heading's name.
  int r = intl_open(path.c_str(), &lf);
  std::string out;
  if (r < 0) {
    ::unlink(path.c_str());
    return "OPEN " + std::to_string(r);
  }
  int st = 0;
  // The nested loops follow the readers' status rule. A nullptr with status 1 ends the inner level
  // and lets the outer one go on, while a negative status breaks out of every level. Because st is
  // shared, the error that stopped the innermost loop is the one printed.
  while (char* sect = intl_nextsection(&lf, &st)) {
    out += "[" + std::string(sect) + "]";
    while (char* name = intl_nextentry(&lf, &st)) {
      out += " " + std::string(name) + "=";
      bool first = true;
      while (char* v = intl_nextvalue(&lf, &st)) {
        if (!first) out += "|";
        out += v;
        first = false;
      }
      if (st < 0) break;
    }
    if (st < 0) break;
    // ";" marks a section whose entries all ended without error, so a case like "bad heading"
    // shows "[s] k=v;" before its error.
    out += ";";
  }
  if (st < 0) out += " ERR " + std::to_string(st);
  intl_close(&lf);
  ::unlink(path.c_str());
  return out;
}

TEST(IntlLocfile, ReadsSectionsEntriesAndValues) {
  // Several expectations follow from the reader's limits. In "long line" the 515-byte line fills
  // the 512-byte read without a newline, giving -43. In "last line without newline" the
  // unterminated "n = w" is read as end of file and dropped. "odd hex digits" fails on the lone
  // digit after "41". "empty value at line end" shows a name with no values. "file format section"
  // uses "#" for comments so that ";" can become the separator.
  struct { const char* name; std::string text; std::string expect; } cases[] = {
      {"plain", "; comment\n[one]\n a = x, y\nb = z\n[two]\nc = w\n", "[one] a=x|y b=z;[two] c=w;"},
      {"semicolon comment", "; c\n[s]\nname = v ; trailing comment\n", "[s] name=v;"},
      {"hash comment", "# c\n\n[s]\n# skipped\nname = v\n", "[s] name=v;"},
      // A file that starts with a heading takes "[" as its comment character,
      // so every "[" line is a comment and the next line is the heading.
      {"starts with heading", "[skipped]\n[real]\n<x>\nk = 1\n", "[x] k=1;"},
      {"quotes keep separators", "; c\n[s]\nk = 'a, b'\n", "[s] k=a, b;"},
      {"doubled quote", "; c\n[s]\nk = 'it''s'\n", "[s] k=it's;"},
      {"double quotes", "; c\n[s]\nk = \"x;y\", z\n", "[s] k=x;y|z;"},
      {"hex bytes", "; c\n[s]\nk = 0x414243\n", "[s] k=ABC;"},
      {"hex then text", "; c\n[s]\nk = 0x41g\n", "[s] k=Ag;"},
      {"escape char", "; c\n[s]\nk = a\\,b\n", "[s] k=a,b;"},
      {"continued entry", "; c\n[s]\nk = a, \\\n  b\nn = c\n", "[s] k=a|b n=c;"},
      {"name white space dropped", "; c\n[s]\nmy name = v\n", "[s] myname=v;"},
      {"trailing blanks trimmed", "; c\n[s]\nk =   v   \n", "[s] k=v;"},
      {"last line without newline", "; c\n[s]\nk = v\nn = w", "[s] k=v;"},
      {"file format section", "# c\n[file format]\nversion = 5\nlist_separator = ;\n[s]\nk = a;b\n",
       "[s] k=a|b;"},
      {"escape redefined", "; c\n[file format]\nescape = /\n[s]\nk = a/,b\n", "[s] k=a,b;"},
      {"empty value at line end", "; c\n[s]\nk =\nn = 1\n", "[s] k= n=1;"},
      {"odd hex digits", "; c\n[s]\nk = 0x414\n", "[s] k= ERR -11"},
      {"long line", "; c\n[s]\nk = " + std::string(510, 'a') + "\n", "[s] ERR -43"},
      {"missing equals", "; c\n[s]\njust a word\n", "[s] ERR -3"},
      {"name too long", "; c\n[s]\n" + std::string(63, 'n') + " = v\n", "[s] ERR -9"},
      {"bad heading", "; c\n[s]\nk = v\n[broken\n", "[s] k=v; ERR -45"},
      {"bad version", "; c\n[file format]\nversion = 4.x\n[s]\n", "OPEN -16"},
      {"version junk", "; c\n[file format]\nversion = 4.2.1a\n[s]\n", "OPEN -1"},
      {"version without value", "; c\n[file format]\nversion =\n[s]\n", "OPEN -2"},
      {"empty file", "", "OPEN -14"},
      {"only a comment", "; nothing else\n", "OPEN -15"},
  };
  for (auto& c : cases) EXPECT_EQ(dump(c.text), c.expect) << c.name;
}

TEST(IntlLocfile, LineOfExactly512BytesIsAccepted) {
  // "k = " is 4 bytes, so 507 letters and the newline make exactly the 512 bytes one read takes.
  // With 508 letters the newline falls outside the read, and the result is -43.
  std::string line = "k = " + std::string(507, 'a') + "\n";  // 512 with newline
  ASSERT_EQ(line.size(), 512u);
  EXPECT_EQ(dump("; c\n[s]\n" + line), "[s] k=" + std::string(507, 'a') + ";");
  EXPECT_EQ(dump("; c\n[s]\nk = " + std::string(508, 'a') + "\n"), "[s] ERR -43");
}

TEST(IntlLocfile, SectionNameOf62CharactersIsTheLongest) {
  // The name between the brackets may be 62 characters. At 63, intl__plucksect gives -45, which
  // intl_open passes on because the bad heading is the file's first.
  const std::string n62(62, 's'), n63(63, 's');
  EXPECT_EQ(dump("; c\n[" + n62 + "]\nk = v\n"), "[" + n62 + "] k=v;");
  EXPECT_EQ(dump("; c\n[" + n63 + "]\nk = v\n"), "OPEN -45");
}

TEST(IntlLocfile, VersionTexts) {
  // Each dotted part after the first takes one digit, and the first part at most two. "10.0.1"
  // gives 10*100 + 0*10 + 1 = 1001. "123" fails on its third digit with -16. A text not starting
  // with a digit, or with junk after its third part, gives -1.
  struct { const char* text; int value; } cases[] = {
      {"5", 500}, {"4.2", 420}, {"10.0.1", 1001}, {"4.x", -16}, {"4.2.1a", -1},
      {"x", -1},  {"123", -16}, {"4.", -16},      {"4.2.", -16},
  };
  for (auto& c : cases) EXPECT_EQ(intl__from_version(c.text), c.value) << c.text;
}

TEST(IntlLocfile, OpenArgumentChecks) {
  INTL_LOCFILE lf;
  EXPECT_EQ(intl_open(nullptr, &lf), -32);
  // The lf check comes before the path is opened, so the path here need not exist.
  EXPECT_EQ(intl_open("/tmp/x", nullptr), -13);
  EXPECT_EQ(intl_open("/nonexistent/dir/file.loc", &lf), -151);
  EXPECT_EQ(intl_fopen(nullptr, &lf), -12);
  EXPECT_EQ(intl_close(nullptr), -13);
}

// Reads the datetime section of a file; returns intl_datetime's result.
int read_dt(const std::string& body, INTL_DATETIME* dt) {
  // intl_datetime needs the reader placed in the section, hence the fixed "[datetime]" heading and
  // the intl_nextsection call before it.
  std::string path = write_temp("; c\n[datetime]\n" + body);
  INTL_LOCFILE lf;
  EXPECT_EQ(intl_open(path.c_str(), &lf), 1);
  int st = 0;
  EXPECT_NE(intl_nextsection(&lf, &st), nullptr);
  int r = intl_datetime(&lf, dt);
  intl_close(&lf);
  ::unlink(path.c_str());
  return r;
}

TEST(IntlDatetime, DefaultsAndErrors) {
  INTL_DATETIME dt;
  // An empty section leaves dt with the English defaults. These include firstday 7, which the
  // 1-is-Monday numbering makes Sunday, and a 12-hour clock.
  EXPECT_EQ(read_dt("", &dt), 1);
  EXPECT_STREQ(dt.months[0], "January");
  EXPECT_STREQ(dt.shortmonths[11], "Dec");
  EXPECT_STREQ(dt.days[6], "Sunday");
  EXPECT_EQ(dt.firstday, 7);
  EXPECT_STREQ(dt.dateformat, "mdy");
  EXPECT_EQ(dt.twelvehour, 1);
  // Each fault is expected to give its own negative code: too few months, short months or day
  // names; a first day outside 1..7; a missing value; or a bad date or time format. In dateformat,
  // a repeated letter (-44) is told apart from a wrong letter or length (-5). The same dt is
  // reused, and the last two cases show that valid values still return 1.
  struct { std::string body; int result; } cases[] = {
      {"months = a,b,c,d,e,f,g,h,i,j,k\n", -39},
      {"shortmonths = a,b\n", -40},
      {"days = a,b,c,d,e,f\n", -41},
      {"firstday = 0\n", -4},
      {"firstday = 8\n", -4},
      {"firstday =\n", -2},
      {"dateformat = ddm\n", -44},
      {"dateformat = dmx\n", -5},
      {"dateformat = dm\n", -5},
      {"timeformat = 13\n", -6},
      {"dateformat = dmy\n", 1},
      {"timeformat = 24\n", 1},
  };
  for (auto& c : cases) EXPECT_EQ(read_dt(c.body, &dt), c.result) << c.body;
}

TEST(IntlDatetime, NamesOrderAndSecondDateformatStops) {
  INTL_DATETIME dt;
  ASSERT_EQ(read_dt("months = janvier,fevrier,mars,avril,mai,juin,juillet,aout,septembre,"
                    "octobre,novembre,decembre\n"
                    "shortmonths = janv,fevr,mars,avr,mai,juin,juil,aout,sept,oct,nov,dec\n"
                    "dateformat = dmy\nfirstday = 1\ndateformat = ymd\ntimeformat = 24\n",
                    &dt),
            1);
  EXPECT_STREQ(dt.months[1], "fevrier");
  EXPECT_STREQ(dt.shortmonths[0], "janv");
  EXPECT_STREQ(dt.dateformat, "dmy");
  EXPECT_EQ(dt.firstday, 1);
  EXPECT_EQ(dt.twelvehour, 1);  // after the second dateformat nothing is read
  // Over-long names are cut to their fields.
  ASSERT_EQ(read_dt("shortmonths = " + std::string(40, 'x') + ",b,c,d,e,f,g,h,i,j,k,l\n", &dt), 1);
  EXPECT_EQ(std::string(dt.shortmonths[0]), std::string(9, 'x'));
}

TEST(IntlHome, SetPathEnvironmentAndBufferSize) {
  char buf[64];
  ::setenv("MERROW", "/opt/merrow", 1);
  // Clearing any set home makes MERROW the source, so the length 11 of "/opt/merrow" is returned.
  // A size of 11 leaves no room for the terminator and gives -7.
  EXPECT_EQ(intl_sethome(nullptr), 1);
  EXPECT_EQ(intl_home(buf, sizeof buf), 11);
  EXPECT_STREQ(buf, "/opt/merrow");
  EXPECT_EQ(intl_home(buf, 11), -7);
  EXPECT_EQ(intl_home(nullptr, 10), -27);
  EXPECT_EQ(intl_home(buf, -1), -28);
  EXPECT_EQ(intl_sethome("/set/home"), 1);
  EXPECT_EQ(intl_home(buf, sizeof buf), 9);
  EXPECT_STREQ(buf, "/set/home");
  // g_home holds 512 bytes, so 511 characters is the longest path that can be set. The -42 leaves
  // "/set/home" in place, which the next line clears so later look-ups fall back to MERROW.
  EXPECT_EQ(intl_sethome(std::string(512, 'p').c_str()), -42);
  EXPECT_EQ(intl_sethome(nullptr), 1);
  EXPECT_EQ(intlgetenv(buf, sizeof buf, nullptr), 0);
  EXPECT_EQ(intlgetenv(buf, sizeof buf, "QUOREL_SURELY_UNSET_VAR"), 0);
  EXPECT_EQ(intlgetenv(buf, 5, "MERROW"), -7);
  EXPECT_EQ(intlgetenv(buf, 11, "MERROW"), -7);  // no room for the terminator
  EXPECT_EQ(intlgetenv(buf, 12, "MERROW"), 11);
  EXPECT_STREQ(buf, "/opt/merrow");
  ::unsetenv("MERROW");
}

}  // namespace

namespace {

// The file's bytes as an independent reader sees them.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string pattern(int n) {
  std::string s;
  // The bytes cycle through 89 printable characters from '!'. A read or seek that lands at the
  // wrong offset therefore shows a different byte, unless it is off by a multiple of 89.
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>('!' + i % 89));
  return s;
}

}  // namespace

// Whole items only, never one larger than the 512-byte buffer.
TEST(IntlIocs, ReadsWholeItems) {
  const std::string text = pattern(1200);
  const std::string path = write_temp(text);
  struct {
    std::size_t itemsize, count, items;
  } cases[] = {{100, 20, 12}, {7, 1000, 171}, {512, 5, 2}, {513, 2, 0}, {1, 0, 0}, {0, 3, 0},
               {1200, 1, 0}};
  for (auto c : cases) {
    INTL_IOCSFILE* fh = intl_iocsfopen(path.c_str(), 1);
    ASSERT_NE(fh, nullptr);
    // The spare byte keeps the buffer non-empty when itemsize or count is 0.
    std::string buf(c.itemsize * c.count + 1, '\0');
    EXPECT_EQ(intl_iocsfread(buf.data(), c.itemsize, c.count, fh), c.items) << c.itemsize;
    EXPECT_EQ(buf.substr(0, c.items * c.itemsize), text.substr(0, c.items * c.itemsize));
    intl_iocsfclose(fh);
  }
  char b[4];
  EXPECT_EQ(intl_iocsfread(b, 1, 4, nullptr), 0u);
  ::unlink(path.c_str());
}

// After each move the next byte read is the file's byte at the place the
// move names, inside the buffer or beyond it.
TEST(IntlIocs, SeeksWithinAndBeyondTheBuffer) {
  const std::string text = pattern(1200);
  const std::string path = write_temp(text);
  INTL_IOCSFILE* fh = intl_iocsfopen(path.c_str(), 1);
  ASSERT_NE(fh, nullptr);
  long at = 0;  // the position of the next byte
  auto next = [&](const char* why) {
    char c = 0;
    ASSERT_EQ(intl_iocsfread(&c, 1, 1, fh), 1u) << why;
    EXPECT_EQ(c, text[static_cast<size_t>(at)]) << why << " at " << at;
    ++at;
  };
  struct {
    long offset;
    int whence;
    long target;  // -1: from the current place
    const char* why;
  } moves[] = {
      {5, SEEK_CUR, -1, "forward inside the buffer"},
      {0, SEEK_CUR, -1, "no move"},
      {600, SEEK_CUR, -1, "forward past the buffer"},
      {-3, SEEK_CUR, -1, "backward"},
      {1000, SEEK_SET, 1000, "from the start"},
      {-1, SEEK_END, 1199, "from the end"},
      {10, SEEK_SET, 10, "back to the start"},
  };
  // The first read fills the 512-byte buffer, so the 5- and 0-byte moves stay inside it. For the
  // 600-byte move, made at position 8 with 504 bytes still buffered, the kernel offset of 512
  // moves by 600 - 504 = 96, to 608.
  next("first byte");
  for (auto m : moves) {
    ASSERT_EQ(intl_iocsfseek(fh, m.offset, m.whence), 0) << m.why;
    at = m.target >= 0 ? m.target : at + m.offset;
    next(m.why);
  }
  // An unknown whence is not SEEK_CUR, so it reaches lseek, whose failure gives -1.
  EXPECT_EQ(intl_iocsfseek(fh, 0, 99), -1);
  EXPECT_EQ(intl_iocsfseek(nullptr, 0, SEEK_SET), -1);
  intl_iocsfclose(fh);
  ::unlink(path.c_str());
}

// Writes go past the buffer to the file: the bytes written, nothing for a
// count below 1; a file opened for reading and writing reads them back.
TEST(IntlIocs, WritesPastTheBuffer) {
  const std::string path = write_temp("old contents");
  // Mode 3 opens for writing with truncation, so "old contents" is gone and the file holds only
  // what follows.
  INTL_IOCSFILE* fh = intl_iocsfopen(path.c_str(), 3);  // created afresh
  ASSERT_NE(fh, nullptr);
  EXPECT_EQ(intl_iocsfwrite("zor_abcdefgh", 4, 3, fh), 12);
  EXPECT_EQ(intl_iocsfwrite("x", 1, 0, fh), 0);
  EXPECT_EQ(intl_iocsfwrite("x", 1, -2, fh), 0);
  EXPECT_EQ(intl_iocsfwrite(nullptr, 1, 2, fh), 0);
  // SIZE_MAX / 2 times 3 does not fit in a size_t, so nothing is written and the file stays at 12
  // + 3000 bytes.
  EXPECT_EQ(intl_iocsfwrite("x", SIZE_MAX / 2, 3, fh), 0);  // a total no size holds
  const std::string big = pattern(3000);
  EXPECT_EQ(intl_iocsfwrite(big.data(), 1000, 3, fh), 3000);
  intl_iocsfclose(fh);
  EXPECT_EQ(slurp(path), "zor_abcdefgh" + big);

  // Mode 7 opens for reading and writing without truncation, so "ZOR" overwrites the first three
  // bytes. The seek empties the buffer before the bytes are read back.
  fh = intl_iocsfopen(path.c_str(), 7);  // read and write
  ASSERT_NE(fh, nullptr);
  EXPECT_EQ(intl_iocsfwrite("ZOR", 1, 3, fh), 3);
  ASSERT_EQ(intl_iocsfseek(fh, 0, SEEK_SET), 0);
  char back[12] = {};
  ASSERT_EQ(intl_iocsfread(back, 4, 3, fh), 3u);
  EXPECT_EQ(std::string(back, 12), "ZOR_abcdefgh");
  intl_iocsfclose(fh);
  ::unlink(path.c_str());
}
