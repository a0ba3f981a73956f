#include "orvolib/catalog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "testbed/scratch/scratch_dir.h"

namespace {

// The scratch directory of the running test, removed with all it holds
// when the test ends (CTest runs the cases of this file as parallel
// processes, each with its own).
quorel_testing::ScratchDir& scratch() {
  static quorel_testing::ScratchDir dir("catalog_test_");
  return dir;
}

// Writes `content` to a file of the scratch directory; returns its path.
std::string write_file(const std::string& name, const std::string& content) {
  std::string path = scratch().path(name);
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

// Every logical line rdlines reads from the text (at most maxch
// characters each).
std::vector<std::string> logical_lines(const std::string& content, int maxch = 511) {
  std::string path = write_file("rdlines.txt", content);
  std::FILE* f = std::fopen(path.c_str(), "r");
  std::vector<std::string> out;
  std::vector<char> line(static_cast<std::size_t>(maxch) + 1);
  while (rdlines(f, line.data(), maxch) == 0) out.push_back(line.data());
  std::fclose(f);
  return out;
}

TEST(Rdlines, CommentsBlanksAndContinuation) {
  EXPECT_TRUE(logical_lines("# only\n\n   \n\t# more\n").empty());
  EXPECT_EQ(logical_lines("  a b\n"), (std::vector<std::string>{"  a b"}));
  EXPECT_EQ(logical_lines("one \\\n   two\nthree"),
            (std::vector<std::string>{"one two", "three"}));
  // A continued line ends at a comment line, which is not part of it.
  EXPECT_EQ(logical_lines("a \\\n# c\nb\n"), (std::vector<std::string>{"a ", "b"}));
  EXPECT_EQ(logical_lines("x\\  \n"), (std::vector<std::string>{"x"}));
  EXPECT_EQ(logical_lines("p\\q\n"), (std::vector<std::string>{"p\\q"}));
}

TEST(Rdlines, OverlongPhysicalLineIsFatal) {
  std::string content = std::string(511, 'L') + "\n";
  EXPECT_EXIT(logical_lines(content), ::testing::ExitedWithCode(1),
              "^String too long for internal buffer \\(L{40} ...\\)\n$");
  EXPECT_EQ(logical_lines(std::string(510, 'k') + "\n")[0].size(), 510u);
}

// A logical line longer than its room is refused like a physical one,
// naming its start: cut, it would be another pattern or directory.  One
// that just fits is read whole.
TEST(Rdlines, OverlongLogicalLineIsFatal) {
  const std::string half(300, 'h');
  EXPECT_EXIT(logical_lines("*.fits " + half + "\\\n  " + half + "/\n"),
              ::testing::ExitedWithCode(1),
              "^String too long for internal buffer \\(\\*\\.fits h{33} ...\\)\n$");
  const std::string fits = "p " + std::string(300, 'd') + "\\\n\t" + std::string(209, 'e') + "\n";
  const auto lines = logical_lines(fits);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "p " + std::string(300, 'd') + std::string(209, 'e'));
  EXPECT_EXIT(logical_lines("abcdef\n", 5), ::testing::ExitedWithCode(1),
              "^String too long for internal buffer \\(abcdef ...\\)\n$");
}

TEST(Catalogue, FieldsQuotesAndRepeatedKeys) {
  std::string path = write_file("cat.dat",
                                "# throughput catalogue\n"
                                "*.fits   crcomp$  extra text\n"
                                "abc*\t'/dir with blank/'\n"
                                "lonely\n"
                                "*.fits crnew$\n");
  alist* a = read_alist(path.c_str());
  ASSERT_EQ(a->keys.count, 3);
  EXPECT_STREQ(get_text(&a->keys, 0), "*.fits");
  EXPECT_STREQ(get_text(&a->values, 0), "crnew$");  // replaced, position kept
  EXPECT_STREQ(find_alist(a, "abc*"), "/dir with blank/");
  EXPECT_STREQ(find_alist(a, "lonely"), "");
  // Patterns are tried in file order.
  EXPECT_STREQ(patmatch_alist(a, "abc1.fits"), "crnew$");
  EXPECT_STREQ(patmatch_alist(a, "abc1.tab"), "/dir with blank/");
  EXPECT_EQ(patmatch_alist(a, "zzz.tab"), nullptr);
  int index = 0;
  EXPECT_STREQ(match_alist(a, "*", &index), "crnew$");
  EXPECT_EQ(index, 1);
  EXPECT_STREQ(match_alist(a, "l*", &index), "");
  EXPECT_EQ(index, 3);
  EXPECT_EQ(match_alist(a, "q*", &index), nullptr);
  EXPECT_EQ(index, 3);
  free_alist(a);
}

// A catalogue that cannot be opened, or opens and cannot be read, is
// refused by name with the system's reason, never taken as empty.
TEST(Catalogue, UnreadableFileIsFatalWithItsReason) {
  const std::string dir = scratch().path("dir");
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  struct Case { std::string path; const char* reason; } cases[] = {
      {"/nonexistent/thrucat.dat", "No such file or directory"},
      {dir, "Is a directory"},
  };
  for (const auto& c : cases)
    EXPECT_EXIT(read_alist(c.path.c_str()), ::testing::ExitedWithCode(1),
                "^Cannot open file \\(" + c.path + "\\): " + c.reason + "\n$")
        << c.path;
}

// A read that fails part way is not the end of the file: what was read of
// the line in progress is not taken, and the stream tells the error.
TEST(Rdlines, ReadErrorIsNoEndOfFile) {
  struct Source { std::string bytes; std::size_t at = 0; } src{"first a\nsecond \\\n b"};
  cookie_io_functions_t io{};
  io.read = [](void* cookie, char* buf, std::size_t size) -> ssize_t {
    auto* s = static_cast<Source*>(cookie);
    if (s->at == s->bytes.size()) {  // the device fails where the text would go on
      errno = EIO;
      return -1;
    }
    const std::size_t n = std::min(size, s->bytes.size() - s->at);
    s->bytes.copy(buf, n, s->at);
    s->at += n;
    return static_cast<ssize_t>(n);
  };
  std::FILE* f = ::fopencookie(&src, "r", io);
  ASSERT_NE(f, nullptr);
  char line[512];
  ASSERT_EQ(rdlines(f, line, 511), 0);
  EXPECT_STREQ(line, "first a");
  EXPECT_EQ(rdlines(f, line, 511), -1);  // "second b" was never read whole
  EXPECT_TRUE(std::ferror(f));
  std::fclose(f);
}

TEST(Patmatch, Glob) {
  struct Case { const char* pattern; const char* name; int match; } cases[] = {
      {"", "", 1}, {"", "a", 0}, {"*", "", 1}, {"*", "anything", 1},
      {"?", "", 0}, {"a?c", "abc", 1}, {"a?c", "ac", 0}, {"*.fits", "x.fits", 1},
      {"*.fits", "x.FITS", 0}, {"a*b*c", "aXbYbZc", 1}, {"a*b*c", "aXbYbZ", 0},
      {"*a", "bbba", 1}, {"**x", "x", 1}, {"[a]", "a", 0}, {"abc", "abcd", 0},
  };
  // Stars by the hundred against a long name: bounded work, no backtracking
  // through every way of sharing the name among the stars.
  std::string stars;
  for (int k = 0; k < 120; ++k) stars += "*a";
  const std::string name(300, 'a');
  EXPECT_EQ(patmatch((stars + "q").c_str(), name.c_str()), 0);
  EXPECT_EQ(patmatch((stars + "q").c_str(), (name + "q").c_str()), 1);
  for (auto& c : cases) EXPECT_EQ(patmatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(Breakfname, Parts) {
  struct Case { const char* name; const char* dir; const char* root; const char* ext; } cases[] = {
      {"/data/x/file.fits", "/data/x/", "file", ".fits"},
      {"crcomp$file.fits;2", "crcomp$", "file", ".fits"},
      {"file.", "", "file.", ""},
      {"a.b.c", "", "a.b", ".c"},
      {"dir.d/name", "dir.d/", "name", ""},
      {"./*.fits", "./", "*", ".fits"},
      {"*.fits", "", "*", ".fits"},
      {"", "", "", ""},
  };
  for (auto& c : cases) {
    char d[128], r[128], e[128];
    breakfname(c.name, d, r, e, 127);
    EXPECT_STREQ(d, c.dir) << c.name;
    EXPECT_STREQ(r, c.root) << c.name;
    EXPECT_STREQ(e, c.ext) << c.name;
  }
  char r[4];
  breakfname("/x/longroot.fits", nullptr, r, nullptr, 3);
  EXPECT_STREQ(r, "lon");
}

TEST(Fname, FitsNames) {
  struct Case { const char* name; int fits; } cases[] = {
      {"a.fits", 1}, {"a.fit", 1}, {"a.imf", 1}, {"a.FITS", 0}, {"a.f", 0},
      {"a.tab", 0}, {"STDOUT", 0}, {"dir.fits/out", 0},
  };
  for (auto& c : cases) EXPECT_EQ(is_fitsname(c.name), c.fits) << c.name;
}

// Every component is taken, however many and however long: a directory
// short of its last components, or cut, is another directory.
TEST(Fname, Addsubdir) {
  struct Case {
    std::string base, subdirs;
    int taken;
    std::string out;
  };
  const std::string longer(200, 'q');
  const Case cases[] = {
      {"/data/orvo1/", "tools/data/", 2, "/data/orvo1/tools/data/"},
      {"/data/orvo1/", "a/../b", 3, "/data/orvo1/b/"},
      {"/base", "", 0, "/base/"},
      {"/r/", "a/b/c/d/e/f/g/h/i/j/", 10, "/r/a/b/c/d/e/f/g/h/i/j/"},
      {"/r/", "a/b/c/d/e/f/g/h/../../../x", 12, "/r/a/b/c/d/e/x/"},
      {"/r/", longer + "/" + longer + "/", 2, "/r/" + longer + "/" + longer + "/"},
  };
  for (const Case& c : cases) {
    std::string out = "left over";
    EXPECT_EQ(addsubdir(c.base.c_str(), c.subdirs.c_str(), out), c.taken) << c.subdirs;
    EXPECT_EQ(out, c.out) << c.subdirs;
  }
}

// A data root of its own in the test temp dir (the tests run side by side)
// with a directory catalogue.
class Translation : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir((root_ + "tools").c_str(), 0755);
    mkdir((root_ + "tools/data").c_str(), 0755);
    std::ofstream(root_ + "tools/data/directory.dat")
        << "comp tables/comp/\n"
           "abs /abs/dir/\n"
           "nest comp$sub/\n"
           "l0 l1$\nl1 l2$\nl2 l3$\nl3 l4$\nl4 l5$\nl5 l6$\nl6 l7$\nl7 l8$\nl8 /deep/\n"
           "wide " << kWide << "\n"
           "far /" << kWide << "\n"
           "many a/b/c/d/e/f/g/h/i/j/\n";
    orvo_set_root(root_.c_str());
  }
  void TearDown() override { orvo_set_root(nullptr); }
  // A directory of 241 characters, in parts a file system takes.
  static inline const std::string kWide =
      std::string(80, 'w') + "/" + std::string(80, 'v') + "/" + std::string(78, 'u') + "/";
  quorel_testing::ScratchDir scratch_{"xlate_root_"};
  std::string root_ = scratch_.path() + "/";
};

TEST_F(Translation, LogicalNamesAndRelativePaths) {
  EXPECT_EQ(xlate_fname("comp$x.fits"), root_ + "tables/comp/x.fits");
  EXPECT_EQ(xlate_fname("abs$y.fits"), "/abs/dir/y.fits");
  EXPECT_EQ(xlate_fname("nest$z.fits"), root_ + "tables/comp/sub/z.fits");
  EXPECT_EQ(xlate_fname("/plain/path.fits"), "/plain/path.fits");
  EXPECT_EQ(xlate_fname("l1$w"), "/deep/w");  // eight translations are allowed
}

// A name, a translation or a directory of any length or depth is taken
// whole: a path cut at any bound would name another file.
TEST_F(Translation, LongNamesAreTranslatedWhole) {
  const std::string file = std::string(150, 'f') + "_thr.fits";
  EXPECT_EQ(xlate_fname(("wide$" + file).c_str()), root_ + kWide + file);
  EXPECT_EQ(xlate_fname(("far$" + file).c_str()), "/" + kWide + file);
  EXPECT_EQ(xlate_fname(("comp$" + kWide + file).c_str()), root_ + "tables/comp/" + kWide + file);
  EXPECT_EQ(xlate_fname(("/" + kWide + kWide + file).c_str()), "/" + kWide + kWide + file);
  EXPECT_EQ(xlate_fname("many$x.fits"), root_ + "a/b/c/d/e/f/g/h/i/j/x.fits");
  EXPECT_EQ(is_fitsname(("/" + kWide + file).c_str()), 1);
}

TEST_F(Translation, Failures) {
  EXPECT_EXIT(xlate_fname("l0$w"), ::testing::ExitedWithCode(1),
              "^Recursive logical name translation \\(l0\\$w\\)\n$");
  EXPECT_EXIT(xlate_fname("nope$w"), ::testing::ExitedWithCode(1),
              "^No translation for logical name \\(nope\\)\n$");
  orvo_set_root("/nonexistent-root/");
  EXPECT_EXIT(xlate_fname("x.fits"), ::testing::ExitedWithCode(1),
              "^Cannot open file \\(/nonexistent-root/tools/data/directory.dat\\): "
              "No such file or directory\n$");
}

TEST(Fname, BuiltInRootPaths) {
  EXPECT_EQ(thrucat_path(), std::string(orvo_root()) + "tools/data/thrucat.dat");
  EXPECT_EQ(directory_path(), std::string(orvo_root()) + "tools/data/directory.dat");
  EXPECT_EQ(std::string(orvo_root()).back(), '/');
}

}  // namespace
