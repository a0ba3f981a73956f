// Dictionary look-up, strings, patterns, sort, environment, memory.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <vector>

#include "vos/env.h"
#include "vos/error.h"
#include "vos/memory.h"
#include "vos/pattern.h"
#include "vos/sort.h"
#include "vos/strings.h"
#include "testbed/scratch/scratch_dir.h"

namespace {

TEST(VosStrings, Strdic) {
  struct Case {
    const char* word;
    const char* dict;
    int index;
    const char* entry;
  };
  const Case cases[] = {
      {"row", "|row|column|", 1, "row"},        {"c", "|row|column|", 2, "column"},
      {"co", "|row|column|", 2, "column"},      {"x", "|row|column|", 0, ""},
      {"", "|row|column|", 0, ""},              {"ext", "|extension|extname|extver|overwrite", 0, ""},
      {"extn", "|extension|extname|extver|overwrite", 2, "extname"},
      {"overwrite", "|extension|extname|extver|overwrite", 4, "overwrite"},
      {"+", "|+|yes|true|-|no|false", 1, "+"},  {"no", "|+|yes|true|-|no|false", 5, "no"},
      {"ab", "|ab|abc|", 1, "ab"},              // an exact match beats an abbreviation
      {"", "|row|", 0, ""},
  };
  for (const Case& c : cases) {
    std::string entry = "junk";
    EXPECT_EQ(vos::strdic(c.word, entry, c.dict), c.index) << c.word;
    EXPECT_EQ(entry, c.entry) << c.word;
  }
  std::string entry;
  EXPECT_EQ(vos::strdic("col", entry, "|row|column|", 3), 2);
  EXPECT_EQ(entry, "col");  // the entry cut to maxch
}

TEST(VosStrings, CaseBlanksAndUnsignedOrder) {
  std::string s = "MiXeD";
  vos::strlwr(s);
  EXPECT_EQ(s, "mixed");
  EXPECT_EQ(vos::upper("abc"), "ABC");
  EXPECT_EQ(vos::nowhite(" a b\tc\n d "), "abcd");
  EXPECT_EQ(vos::nowhite(" a b c", 2), "ab");
  EXPECT_LT(vos::strcmp("a", "\xe9"), 0);  // 0xe9 sorts after ASCII
  EXPECT_GT(vos::strcmp("ab", "a"), 0);
  EXPECT_EQ(vos::strcmp("x", "x"), 0);
}

// Each order answers as strcmp orders: bytes unsigned, a prefix first.
TEST(VosStrings, OrdersAsAnswers) {
  struct Case {
    std::string_view a, b;
    bool eq, gt, le, ge;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"x", "x", true, false, true, true},      {"ab", "a", false, true, false, true},
      {"a", "\xe9", false, false, true, false},  {"", "", true, false, true, true},
      {"", "a", false, false, true, false},     {"a\0b"sv, "a", false, true, false, true},
      {"B", "a", false, false, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vos::streq(c.a, c.b), c.eq) << c.a << " / " << c.b;
    EXPECT_EQ(vos::strgt(c.a, c.b), c.gt) << c.a << " / " << c.b;
    EXPECT_EQ(vos::strle(c.a, c.b), c.le) << c.a << " / " << c.b;
    EXPECT_EQ(vos::strge(c.a, c.b), c.ge) << c.a << " / " << c.b;
  }
}

TEST(VosPattern, CompileAndMatch) {
  struct Case {
    const char* pat;
    const char* text;
    std::size_t want;  // 1-based index just past the match, 0 none
  };
  const Case cases[] = {
      {"^flux?*$", "flux_err", 9}, {"^flux?*$", "xflux", 0},   {"^fl?x$", "flux", 5},
      {"lu", "flux", 4},           {"^a*b$", "aaab", 5},        {"^a*b$", "b", 2},
      {"^[abc]?*$", "cat", 4},     {"^[^abc]", "cat", 0},       {"^[a-c]x", "bx", 3},
      {"^{FLUX}$", "flux", 5},     {"^FLUX$", "flux", 0},       {"^a\\*$", "a*", 3},
      {"^$", "", 1},               {"x$", "xax", 4},
      {"^a$b$", "a$b", 4},         // only a final "$" anchors
      {"^[a-]$", "-", 2},          {"^[a-]$", "a", 2},  // a "-" before "]" is itself
  };
  for (const Case& c : cases) {
    vos::Pattern p;
    ASSERT_TRUE(vos::patmake(c.pat, p)) << c.pat;
    EXPECT_EQ(vos::patmatch(c.text, p), c.want) << c.pat << " / " << c.text;
  }
  vos::Pattern p;
  for (const char* bad : {"[abc", "*a", "a**", "{ab", "{{a}", "a}", "a\\", "[]"})
    EXPECT_FALSE(vos::patmake(bad, p)) << bad;
}

// Many closures against a long text that almost matches: a backtracking
// matcher tries every way of sharing the text among the closures and never
// finishes (the test's time limit fails it); the table of match ends takes
// pattern length x text length steps.
TEST(VosPattern, ManyClosuresMatchInBoundedWork) {
  std::string stars;
  for (int k = 0; k < 120; ++k) stars += "?*";
  const std::string text(200, 'a');
  const struct {
    std::string pat, text;
    std::size_t want;
  } cases[] = {
      {"^" + stars + "q$", text, 0},
      {"^" + stars + "q$", text + "q", 202},
      {stars + "q", text + "qa", 202},
      {"^" + stars + "[ab]*q$", text + "b", 0},
      {"^{" + stars + "A}$", text, 201},
  };
  for (const auto& c : cases) {
    vos::Pattern p;
    ASSERT_TRUE(vos::patmake(c.pat, p));
    EXPECT_EQ(vos::patmatch(c.text, p), c.want) << c.pat.substr(c.pat.size() - 6);
  }
}

TEST(VosSort, CompareRoutineOrdersRows) {
  std::vector<std::string> key = {"", "b", "\xe9", "a", "b"};  // rows 1..4
  int rows[] = {1, 2, 3, 4};
  vos::qsort(rows, 4, [&](int x, int y) { return vos::strcmp(key[x], key[y]); });
  EXPECT_EQ(std::vector<int>(rows, rows + 4), (std::vector<int>{3, 1, 4, 2}));
  int again[] = {4, 3, 2, 1};
  EXPECT_THROW(vos::qsort(again, 4, [](int, int) -> int { vos::error(1, "cmp"); }), vos::Error);
  EXPECT_EQ(std::vector<int>(again, again + 4), (std::vector<int>{4, 3, 2, 1}));
}

// A file name in an environment statement: in double quotes, which hold a
// name with blanks (a scratch directory's may hold them).
std::string quoted(const std::string& name) { return "\"" + name + "\""; }

TEST(VosEnv, DefinitionsAndSetStatements) {
  vos::envreset();
  ::setenv("VOS_TEST_VAR", "from process", 1);
  EXPECT_EQ(vos::envgets("VOS_TEST_VAR").value_or(""), "from process");
  vos::envputs("VOS_TEST_VAR", "own");
  EXPECT_EQ(vos::envgets("VOS_TEST_VAR").value_or(""), "own");
  EXPECT_FALSE(vos::envgets("VOS_SURELY_UNSET").has_value());
  const quorel_testing::ScratchDir scratch("vosenvdir");
  const std::string file = scratch.path("defs");
  std::ofstream(file) << "# comment\n\nset home = /h/\nset quoted=\"a b\"\nset crlf = v\r\n";
  vos::envscan("set @" + quoted(file) + "\nreset flag = yes");
  EXPECT_EQ(vos::envgets("home").value_or(""), "/h/");
  EXPECT_EQ(vos::envgets("quoted").value_or(""), "a b");
  EXPECT_EQ(vos::envgets("crlf").value_or(""), "v");
  EXPECT_TRUE(vos::envgetb("flag"));
  vos::envscan("set one = 1\nset zero = 0\nset empty =");
  EXPECT_TRUE(vos::envgetb("one"));
  EXPECT_FALSE(vos::envgetb("zero"));
  EXPECT_FALSE(vos::envgetb("empty"));
  EXPECT_THROW(vos::envscan("nonsense here"), vos::Error);
  EXPECT_THROW(vos::envscan("set novalue"), vos::Error);
  EXPECT_THROW(vos::envscan("set x y"), vos::Error);
  EXPECT_THROW(vos::envscan("set = 1"), vos::Error);
  EXPECT_THROW(vos::envscan("set @/nonexistent/file"), vos::Error);
  vos::envreset();
}

// Files that include files: nine deep are read, ten deep are refused (a
// file that includes itself ends there too).
TEST(VosEnv, IncludedFilesNineDeep) {
  const quorel_testing::ScratchDir scratch("vosenvdir");
  const std::string& dir = scratch.path();
  auto file = [&](int k) { return dir + "/f" + std::to_string(k); };
  for (int depth : {9, 10}) {
    vos::envreset();
    for (int k = 1; k < depth; ++k) std::ofstream(file(k)) << "set @" << quoted(file(k + 1)) << "\n";
    std::ofstream(file(depth)) << "set deep = yes\n";
    if (depth == 9) {
      vos::envscan("set @" + quoted(file(1)));
      EXPECT_TRUE(vos::envgetb("deep"));
    } else {
      try {
        vos::envscan("set @" + quoted(file(1)));
        ADD_FAILURE() << "ten files deep were read";
      } catch (const vos::Error& e) {
        EXPECT_EQ(e.message(), "Bad environment statement (set @" + file(10) + ")");
      }
    }
  }
  std::ofstream(file(1)) << "set @" << quoted(file(1)) << "\n";
  EXPECT_THROW(vos::envscan("set @" + quoted(file(1))), vos::Error);
  vos::envreset();
}

// Moves of 2-byte characters and of ints, overlapping either way.
TEST(VosMemory, VectorMovesOverlap) {
  char16_t c[6] = {1, 2, 3, 4, 5, 6};
  vos::amovc(c, c + 2, 4);  // up: the source is read before it is written over
  EXPECT_EQ(std::vector<char16_t>(c, c + 6), (std::vector<char16_t>{1, 2, 1, 2, 3, 4}));
  vos::amovc(c + 2, c, 4);  // down
  EXPECT_EQ(std::vector<char16_t>(c, c + 6), (std::vector<char16_t>{1, 2, 3, 4, 3, 4}));
  vos::amovc(c + 3, c, 0);
  vos::amovc(c + 3, c, -1);
  EXPECT_EQ(c[0], 1);
  unsigned char bytes[4] = {9, 8, 7, 6};
  vos::amovc(bytes, bytes + 2, 1);  // a character is two bytes
  EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 4), (std::vector<unsigned char>{9, 8, 9, 8}));
  int i[5] = {10, 20, 30, 40, 50};
  vos::amovi(i, i + 1, 4);
  EXPECT_EQ(std::vector<int>(i, i + 5), (std::vector<int>{10, 10, 20, 30, 40}));
  vos::amovi(i + 2, i, 3);
  EXPECT_EQ(std::vector<int>(i, i + 5), (std::vector<int>{20, 30, 40, 30, 40}));
}

TEST(VosMemory, ScratchStackReleasesToMark) {
  std::size_t base = vos::smark();
  {
    vos::ScratchMark mark;
    char* s = vos::salloc_chars(255);
    EXPECT_EQ(s[255], '\0');
    vos::StackMark inner = vos::smark();
    vos::salloc(10);
    vos::salloc(10);
    EXPECT_EQ(vos::smark(), base + 3);
    vos::sfree(inner);
    EXPECT_EQ(vos::smark(), base + 1);
    vos::sfree(inner + 5);  // a mark above the stack frees nothing
    EXPECT_EQ(vos::smark(), base + 1);
  }
  EXPECT_EQ(vos::smark(), base);
  void* p = vos::calloc(4, 4);
  p = vos::realloc(p, 64);
  vos::mfree(p);
}

// vos::prefault hands over the whole pages inside the block (the system's
// own residency map shows them present) and no page beyond it, and never
// changes a byte, in the block or beside it.
TEST(VosMemory, PrefaultMakesTheBlocksPagesPresentAndKeepsItsBytes) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t pages = 1536;  // 6 MiB of 4 KiB pages: whole large pages inside
  void* m = ::mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(m, MAP_FAILED);
  auto* base = static_cast<unsigned char*>(m);
#ifdef MADV_POPULATE_WRITE
  const int populate = MADV_POPULATE_WRITE;
#else
  const int populate = 23;
#endif
  if (::madvise(base, page, populate) != 0 && errno == EINVAL) {
    ::munmap(m, pages * page);
    GTEST_SKIP() << "this system cannot make pages present on request";
  }
  // Untouched but the first page, which holds bytes to keep; the block
  // starts inside it and ends inside page 1200.
  for (std::size_t i = 0; i < page; ++i) base[i] = static_cast<unsigned char>(i * 7 + 1);
  vos::prefault(base + 100, 1200 * page - 100 + 50);
  std::vector<unsigned char> present(pages);
  ASSERT_EQ(::mincore(base, pages * page, present.data()), 0);
  for (std::size_t i = 1; i < 1200; ++i) ASSERT_TRUE(present[i] & 1) << "page " << i << " of the block";
  for (std::size_t i = 1201; i < pages; ++i) ASSERT_FALSE(present[i] & 1) << "page " << i << " beyond the block";
  for (std::size_t i = 0; i < page; ++i) ASSERT_EQ(base[i], static_cast<unsigned char>(i * 7 + 1)) << i;
  for (std::size_t i = page; i < 1201 * page; ++i) ASSERT_EQ(base[i], 0) << i;
  ::munmap(m, pages * page);

  // A heap block full of bytes keeps them.
  std::vector<unsigned char> heap(3 * 1024 * 1024 + 123);
  for (std::size_t i = 0; i < heap.size(); ++i) heap[i] = static_cast<unsigned char>(i % 251);
  vos::prefault(heap.data() + 17, heap.size() - 40);
  vos::prefault(nullptr, 100);
  for (std::size_t i = 0; i < heap.size(); ++i) ASSERT_EQ(heap[i], static_cast<unsigned char>(i % 251)) << i;
}

}  // namespace
