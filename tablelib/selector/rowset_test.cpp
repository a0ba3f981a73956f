// Row sets: construction, lookup by rank, set algebra, insertion and
// deletion of rows and blocks, and text form.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "tablelib/selector/testing/sel_testutil.h"
#include "tablelib/selector/tbselector.h"
#include "vos/strings.h"

namespace tbl {
namespace {

using seltest::show;

// A set from ranges given as {lo, hi} pairs, appended in order.
RowSet* make(std::vector<std::pair<int, int>> ranges) {
  // Starts empty: rstcre adds nothing when the smaller of its two values is below 1.
  RowSet* s = rstcre(0, 0);
  // Rows go in one at a time through rstadl, so ranges given as touching pairs such as {3,5},{6,8}
  // come out merged, and an empty list leaves the set empty.
  for (auto [lo, hi] : ranges)
    for (int r = lo; r <= hi; ++r) rstadl(s, r);
  return s;
}

TEST(RowSet, CreateCountAndText) {
  // The cases 0,7 and -3,4 give an empty set because rstcre drops the whole range when its smaller
  // value is below 1; it does not clip it to 1.
  struct Case {
    int lo, hi;
    const char* text;
    int count;
  } cases[] = {{0, 0, "", 0}, {9, 3, "3:9", 7}, {5, 5, "5", 1}, {0, 7, "", 0}, {-3, 4, "", 0}};
  for (const Case& c : cases) {
    RowSet* s = rstcre(c.lo, c.hi);
    EXPECT_EQ(show(s), c.text) << c.lo << " " << c.hi;
    EXPECT_EQ(rstnem(s), c.count);
    // The first member is the smaller bound; with no members rstrom finds no range and returns 0.
    EXPECT_EQ(rstrom(s, 1), c.count > 0 ? std::min(c.lo, c.hi) : 0);
    rstfre(s);
    // rstfre takes the pointer by reference and sets it to null.
    EXPECT_EQ(s, nullptr);
  }
}

TEST(RowSet, AddingRowsMergesTouchingRanges) {
  RowSet* s = make({{3, 5}, {6, 8}});
  EXPECT_EQ(show(s), "3:8");
  rstfre(s);
  s = make({{1, 5}, {7, 9}});
  // Row 6 falls between 1:5 and 7:9, so 7:9 is taken out, 6 merges into 1:6, and 7:9 merges back
  // in, giving 1:9.
  rstadl(s, 6);
  EXPECT_EQ(show(s), "1:9");
  rstadl(s, 12);
  // Row 11 lies below the existing range 12, so 12 is taken out and then appended again; it
  // touches 11 and joins it as 11:12.
  rstadl(s, 11);
  rstadl(s, 0);  // not a row number
  EXPECT_EQ(show(s), "1:9,11:12");
  EXPECT_TRUE(rstint(s, 11));
  EXPECT_FALSE(rstint(s, 10));
  EXPECT_FALSE(rstint(s, 13));
  rstfre(s);
}

TEST(RowSet, RankLookupInAnyOrder) {
  RowSet* s = make({{1, 3}, {10, 12}});
  // Counts are 3 and 6, so rank 4 falls in the second range: hi 12 minus (6 - 4) gives 10; rank 7
  // passes every count and yields 0.
  EXPECT_EQ(rstrom(s, 4), 10);
  EXPECT_EQ(rstrom(s, 7), 0);
  EXPECT_EQ(rstrom(s, 0), 0);
  EXPECT_EQ(rstrom(s, -5), 0);
  const int want[] = {0, 12, 11, 10, 3, 2, 1};
  // Walking ranks downward keeps the cached range ahead of each target, which runs gallop's
  // backward branch; want[7-i] maps rank 6 to 12 and rank 1 to 1.
  for (int i = 6; i >= 1; --i) EXPECT_EQ(rstrom(s, i), want[7 - i]) << i;
  rstfre(s);

  // Many ranges: sequential, backward and scattered lookups agree.
  RowSet* big = rstcre(0, 0);
  std::vector<int> rows;
  // The step is r%7+1, giving rows 1, 3, 7, 8, 10, 14, 15, …; each 7m, 7m+1 pair merges into one
  // range, so the ranges mix pairs and single rows.
  for (int r = 1; r <= 3000; r += (r % 7) + 1) {
    rstadl(big, r);
    rows.push_back(r);
  }
  ASSERT_EQ(rstnem(big), static_cast<int>(rows.size()));
  for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rstrom(big, static_cast<int>(i) + 1), rows[i]);
  for (std::size_t i = rows.size(); i >= 1; --i) ASSERT_EQ(rstrom(big, static_cast<int>(i)), rows[i - 1]);
  // Multiplying by 31 scatters the ranks, so lookups jump far from the cached range and need long
  // gallops followed by bisection.
  for (std::size_t i = 0; i < rows.size(); i += 97)
    ASSERT_EQ(rstrom(big, static_cast<int>((i * 31) % rows.size()) + 1), rows[(i * 31) % rows.size()]);
  rstfre(big);
}

// Each case builds its own operands and frees them before returning, so only the result reaches
// the check.
TEST(RowSet, Algebra) {
  struct Case {
    const char* what;
    std::function<RowSet*()> make_result;
    const char* text;
  } cases[] = {
      {"and", [] { RowSet *a = make({{1, 10}}), *b = make({{3, 4}, {6, 7}});
                   RowSet* r = rstand(a, b); rstfre(a); rstfre(b); return r; }, "3:4,6:7"},
      {"and disjoint", [] { RowSet *a = make({{1, 3}}), *b = make({{5, 7}});
                   RowSet* r = rstand(a, b); rstfre(a); rstfre(b); return r; }, ""},
      {"and staggered", [] { RowSet *a = make({{1, 4}, {8, 12}}), *b = make({{3, 9}, {11, 20}});
                   // The walk yields 3:4, then 8:9, then 11:12, each time stepping past whichever
                   // range ends first.
                   RowSet* r = rstand(a, b); rstfre(a); rstfre(b); return r; }, "3:4,8:9,11:12"},
      {"or touching", [] { RowSet *a = make({{1, 3}}), *b = make({{4, 6}});
                   RowSet* r = rstor(a, b); rstfre(a); rstfre(b); return r; }, "1:6"},
      {"or overlapping", [] { RowSet *a = make({{1, 4}, {9, 9}}), *b = make({{3, 6}, {20, 21}});
                   // 1:4 and 3:6 overlap and merge into 1:6, because the union walk takes lower
                   // bounds in ascending order.
                   RowSet* r = rstor(a, b); rstfre(a); rstfre(b); return r; }, "1:6,9,20:21"},
      {"not", [] { RowSet* a = make({{3, 4}, {7, 7}}); RowSet* r = rstnot(10, a); rstfre(a);
                   return r; }, "1:2,5:6,8:10"},
      {"not of empty", [] { RowSet* a = rstcre(0, 0); RowSet* r = rstnot(4, a); rstfre(a);
                   return r; }, "1:4"},
      {"not within nothing", [] { RowSet* a = rstcre(0, 0); RowSet* r = rstnot(0, a); rstfre(a);
                   return r; }, ""},
      {"not stays within n", [] { RowSet* a = make({{3, 4}, {15, 20}}); RowSet* r = rstnot(10, a);
                   // Rows 15..20 lie above n=10; the gap after 4 is cut at 10, and the loop stops
                   // once cursor passes n.
                   rstfre(a); return r; }, "1:2,5:10"},
      {"copy", [] { RowSet* a = make({{2, 3}, {5, 5}}); RowSet* r = rstcoy(a); rstfre(a);
                   return r; }, "2:3,5"},
  };
  for (const Case& c : cases) {
    RowSet* r = c.make_result();
    EXPECT_EQ(show(r), c.text) << c.what;
    rstfre(r);
  }
}

// After each operation, counting members by rank until rstrom returns 0 must match rstnem. This
// confirms that the running counts were rebuilt correctly.
TEST(RowSet, InsertAndDeleteBlocks) {
  struct Case {
    std::vector<std::pair<int, int>> set;
    // Two cases show the rules at work. Inserting 3 rows after row 0 into 4:6 makes rows 1..3
    // members and moves 4:6 to 7:9. Deleting rows 4..7 from 1:3,5:6,9:12 drops 5:6 and moves 9:12
    // down to 5:8.
    char op;  // b insert block, d delete block, x delete row
    int row, n;
    const char* text;
  } cases[] = {
      {{{1, 5}, {10, 12}}, 'b', 3, 2, "1:7,12:14"},
      {{{1, 3}}, 'b', 3, 2, "1:5"},
      {{{1, 3}}, 'b', 10, 2, "1:3,11:12"},
      {{{4, 6}}, 'b', 0, 3, "1:3,7:9"},
      {{{1, 3}}, 'b', 3, 0, "1:3"},
      {{{1, 10}}, 'd', 4, 3, "1:7"},
      {{{1, 3}, {5, 6}, {9, 12}}, 'd', 4, 4, "1:3,5:8"},
      {{{2, 3}}, 'd', 5, 2, "2:3"},
      {{{1, 5}}, 'x', 3, 0, "1:2,4:5"},
      {{{1, 5}}, 'x', 1, 0, "2:5"},
      {{{1, 5}}, 'x', 5, 0, "1:4"},
      {{{1, 5}}, 'x', 7, 0, "1:5"},
      {{{4, 4}}, 'x', 4, 0, ""},
  };
  for (const Case& c : cases) {
    RowSet* s = make(c.set);
    if (c.op == 'b') rstadb(s, c.row, c.n);
    if (c.op == 'd') rstdeb(s, c.row, c.n);
    if (c.op == 'x') rstdel(s, c.row);
    EXPECT_EQ(show(s), c.text) << c.op << " " << c.row << " " << c.n;
    int count = 0;
    for (int i = 1; rstrom(s, i) != 0; ++i) ++count;
    EXPECT_EQ(count, rstnem(s));
    rstfre(s);
  }
}

TEST(RowSet, BoundsNearTheLargestRowNeverOverflow) {
  RowSet* s = rstcre(INT_MAX - 2, INT_MAX);
  rstadl(s, INT_MAX - 4);
  EXPECT_EQ(show(s), "2147483643,2147483645:2147483647");
  // First is INT_MAX-4, which lies inside its range, so that range grows to INT_MAX-1. The range
  // INT_MAX-2..INT_MAX, shifted up by 3, lies wholly above kMaxRow and is dropped.
  rstadb(s, INT_MAX - 5, 3);  // members pushed past the largest row drop out
  EXPECT_EQ(show(s), "2147483643:2147483646");
  RowSet* n = rstnot(INT_MAX, s);
  // The complement is 1..INT_MAX-5 plus INT_MAX, which is INT_MAX-4 rows; the cursor steps past
  // INT_MAX-1 in 64 bits.
  EXPECT_EQ(rstnem(n), INT_MAX - 4);
  rstfre(n);
  rstfre(s);
}

TEST(RowSet, TextStopsAtTheLastWholeRange) {
  RowSet* s = make({{1, 5}, {7, 7}, {9, 12}});
  std::string text;
  rstshw(s, text, vos::kMaxLine);
  EXPECT_EQ(text, "1:5,7,9:12");
  // The pieces "1:5" and ",7" fill 5 characters; ",9:12" would bring the text to 10, past 7, so
  // output stops there.
  rstshw(s, text, 7);
  EXPECT_EQ(text, "1:5,7");
  // Even the first piece, "1:5", is wider than 2, so the text stays empty.
  rstshw(s, text, 2);
  EXPECT_EQ(text, "");
  rstfre(s);
}

}  // namespace
}  // namespace tbl

namespace tbl {
namespace {

// A range tail: the ranges k..n copied out, appended again with an offset
// (merging with a last range it touches; bounds below 1 cut), and freed.
TEST(RowSetTail, CopyAndAppendWithAnOffset) {
  struct Case {
    std::vector<std::pair<int, int>> set;
    int k;
    long long offset;
    std::vector<std::pair<int, int>> onto;  // the set the tail is appended to
    const char* result;
    std::size_t taken;
  };
  const Case cases[] = {
      {{{1, 3}, {6, 8}, {10, 10}}, 2, 0, {{1, 3}}, "1:3,6:8,10", 2},
      {{{1, 3}, {6, 8}, {10, 10}}, 2, 2, {{1, 3}}, "1:3,8:10,12", 2},
      {{{1, 3}, {6, 8}}, 2, -2, {{1, 3}}, "1:6", 1},       // 4..6 touches 1..3
      {{{1, 3}, {6, 8}}, 3, 5, {{1, 3}}, "1:3", 0},        // past the last range
      {{{1, 3}, {6, 8}}, 0, 10, {}, "11:13,16:18", 2},      // from the first
      {{{2, 4}}, 1, -3, {}, "1", 1},                        // cut below row 1
  };
  for (const Case& c : cases) {
    RowSet* s = make(c.set);
    const std::string before = show(s);
    // k is clipped up to 1 and stops after the last range, so k=0 takes every range and k=3 takes
    // none here.
    RangeTail* tail = rsttal(s, c.k);
    EXPECT_EQ(tail->lo.size(), c.taken);
    EXPECT_EQ(tail->hi.size(), c.taken);
    RowSet* onto = make(c.onto);
    rstcot(onto, tail, c.offset);
    EXPECT_EQ(show(onto), c.result) << "k " << c.k << " offset " << c.offset;
    EXPECT_EQ(show(s), before);  // the set the tail was copied from stays
    // The tail is allocated with new in rsttal and released only through rstnol.
    rstnol(tail);
    rstfre(onto);
    rstfre(s);
  }
}

// Insertions and deletions that take a tail out and put it back, at the
// first, a middle and the last range.
TEST(RowSetTail, InsertionsAndDeletionsKeepTheRangesAfterThem) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> set;
    std::function<void(RowSet*)> op;
    const char* result;
  };
  const Case cases[] = {
      {"adl first", {{3, 5}, {9, 9}}, [](RowSet* s) { rstadl(s, 1); }, "1,3:5,9"},
      {"adl joins", {{3, 5}, {7, 9}, {20, 20}}, [](RowSet* s) { rstadl(s, 6); }, "3:9,20"},
      {"adb inside", {{1, 5}, {10, 12}}, [](RowSet* s) { rstadb(s, 3, 2); }, "1:7,12:14"},
      {"adb before", {{5, 6}, {10, 12}}, [](RowSet* s) { rstadb(s, 1, 2); }, "2:3,7:8,12:14"},
      {"adb at start", {{5, 6}}, [](RowSet* s) { rstadb(s, 4, 1); }, "5:7"},
      {"del middle", {{1, 5}, {8, 9}}, [](RowSet* s) { rstdel(s, 3); }, "1:2,4:5,8:9"},
      {"del first of range", {{1, 5}, {8, 9}}, [](RowSet* s) { rstdel(s, 8); }, "1:5,9"},
      {"deb across", {{1, 4}, {6, 7}, {9, 12}, {20, 20}}, [](RowSet* s) { rstdeb(s, 3, 8); }, "1:4,12"},
      {"deb inside", {{1, 10}}, [](RowSet* s) { rstdeb(s, 4, 3); }, "1:7"},
      {"deb gap", {{1, 2}, {10, 11}}, [](RowSet* s) { rstdeb(s, 4, 3); }, "1:2,7:8"},
  };
  for (const Case& c : cases) {
    RowSet* s = make(c.set);
    c.op(s);
    EXPECT_EQ(show(s), c.result) << c.what;
    rstfre(s);
  }
}

}  // namespace
}  // namespace tbl
