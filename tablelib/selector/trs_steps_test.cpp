// The steps of compiling a row-selection expression one at a time: nodes,
// tokens with inclusion, column look-ups, the parser, the error, the
// emission and the jumps; and the pieces of a column selector list.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tablelib/core/tables.h"
#include "tablelib/selector/tbselector.h"
#include "tablelib/selector/testing/sel_testutil.h"
#include "tcsintern.h"
#include "trscode.h"
#include "trslex.h"
#include "vos/error.h"
#include "vos/files.h"

namespace tbl {
namespace {

using seltest::error_of;
using seltest::Scratch;

class TrsSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    // make_sample gives back the name with ".tab" added for a row-ordered table, so name_ is the
    // name that opens it.
    name_ = seltest::make_sample(dir_.path("sample"), kRowOrdered);
    tp_ = tbtopn(name_, kReadOnly, nullptr);
    cs_.tp = tp_;
    cs_.pool = &pool_;
  }
  // TearDown runs before the members are destroyed, so the table is closed before dir_ removes its
  // files.
  void TearDown() override { tbtclo(tp_); }

  // The tokens of `text`, each as its code (and a number's value or a
  // string's text after a colon).
  std::vector<std::string> tokens(const std::string& text) {
    // The text is opened as a descriptor, and the lexer reads its tokens from that descriptor.
    const int fd = vos::stropen(text, vos::READ_ONLY);
    std::vector<std::string> out;
    {
      // The lexer lives in an inner scope, so it is gone before the descriptor is closed.
      trs::Lexer lx(cs_, fd);
      // The cap of 50 tokens ends the loop even if no end token ever comes.
      for (int k = 0; k < 50; ++k) {
        int value = 0;
        const int code = lx.trslex(value);
        std::string t = std::to_string(code);
        // value is a pool position; a number is shown truncated, so "3" gives "266:3".
        if (code == trs::kTokNumber) t += ":" + std::to_string(static_cast<int>(pool_[value].number));
        if (code == trs::kTokString) t += ":" + pool_[value].text;
        out.push_back(t);
        // An error token ends the list, so "'open" yields only the error code.
        if (code == trs::kTokEnd || code == trs::kTokLexError) break;
      }
    }
    vos::close(fd);
    return out;
  }

  // Parses `text`: the root (0 for no sentence).
  int parse(const std::string& text) {
    const int fd = vos::stropen(text, vos::READ_ONLY);
    int root = 0;
    {
      trs::Lexer lx(cs_, fd);
      root = trs::trspae(cs_, lx);
    }
    vos::close(fd);
    return root;
  }

  Scratch dir_;
  std::string name_;
  Table* tp_ = nullptr;
  // pool_ is declared before cs_, so it is built first and destroyed after cs_, which points to
  // it.
  trs::Pool pool_;
  trs::Compile cs_;
};

// Only a positive left or right counts as a child; -1 is pool position 1, negated.
TEST_F(TrsSteps, NodesLinkTheirChildrenAndAreBounded) {
  trs::Tree t;
  const int a = trs::trsade(t, trs::kNumEq, -1, 0);
  const int b = trs::trsade(t, trs::kStrEq, -2, 0);
  const int o = trs::trsade(t, trs::kOr, a, b);
  EXPECT_EQ(t[a].parent, o);
  EXPECT_EQ(t[b].parent, o);
  // A fresh node has no instruction yet.
  EXPECT_EQ(t[o].code, -1);
  EXPECT_EQ(t[a].left, -1);  // a value, not a child: no parent set through it
  while (t.size() < trs::kMaxNodes) trs::trsade(t, trs::kEnd, 0, 0);
  EXPECT_EQ(error_of([&] { trs::trsade(t, trs::kEnd, 0, 0); }),
            "Table row selection expression too complex");
}

TEST_F(TrsSteps, TokensAcrossIncludedFiles) {
  const std::string inc = dir_.path("inc.txt");
  std::FILE* f = std::fopen(inc.c_str(), "w");
  std::fputs("name = 'zor x'\n", f);
  std::fclose(f);
  struct Case {
    std::string text;
    std::vector<std::string> codes;
  };
  const std::string e = std::to_string(trs::kTokEnd), eq = std::to_string(trs::kTokEquals);
  // The "@'file'" token is replaced by the file's tokens, and reading goes on with ",%" of the
  // outer text. "@12" and an unclosed quote each end in a lex error.
  const Case cases[] = {
      {"id = 3", {"270:id", eq, "266:3", e}},
      {"!(a:b)", {"258", "264", "270:a", "260", "270:b", "268", e}},
      {"x=1;@'" + inc + "',%", {"270:x", eq, "266:1", "269", "270:name", eq, "270:zor x", "259", "267", e}},
      {"@12", {std::to_string(trs::kTokLexError)}},
      {"'open", {std::to_string(trs::kTokLexError)}},
  };
  for (const Case& c : cases) EXPECT_EQ(tokens(c.text), c.codes) << c.text;
  // errtext keeps the message of the last case, the unclosed quote.
  EXPECT_EQ(cs_.errtext, "trailing quote not found");
}

TEST_F(TrsSteps, ColumnsByNameAndNumber) {
  struct Case {
    bool by_number;
    std::string name;
    double number;
    bool found;
    const char* column;  // nullptr: the row number or none
  };
  // The name "row" is found with no column, but "ROW" is not. The number 6.9 truncates to 6, the
  // name column; 7 is past the six columns; 1e12 lies beyond int.
  const Case cases[] = {
      {false, "id", 0, true, "id"},    {false, "name", 0, true, "name"},
      {false, "row", 0, true, nullptr}, {false, "ROW", 0, false, nullptr},
      {false, "nosuch", 0, false, nullptr},
      {true, "", 1, true, "id"},       {true, "", 6.9, true, "name"},
      {true, "", 7, false, nullptr},   {true, "", 0, false, nullptr},
      {true, "", 1e12, false, nullptr},
  };
  for (const Case& c : cases) {
    const int pos = c.by_number ? pool_.add_number(c.number) : pool_.add_string(c.name);
    // A non-null start value makes the nullptr checks below show that a failed look-up clears col.
    Column* col = reinterpret_cast<Column*>(&pool_);  // anything: the look-up sets it
    const bool found = c.by_number ? trs::trscnm(cs_, pos, col) : trs::trscne(cs_, pos, col);
    EXPECT_EQ(found, c.found) << c.name << c.number;
    if (c.column != nullptr) {
      ASSERT_NE(col, nullptr);
      EXPECT_EQ(col->name, c.column);
    } else {
      EXPECT_EQ(col, nullptr) << c.name << c.number;
    }
  }
}

TEST_F(TrsSteps, ParserGivesTheTreeOrNothing) {
  // "," joins as an "and" and "!" negates. The root is an end node with the "and" as its left
  // child.
  const int root = parse("id = 1, !name = a");
  ASSERT_GT(root, 0);
  EXPECT_EQ(cs_.tree[root].type, trs::kEnd);
  const int andnode = cs_.tree[root].left;
  EXPECT_EQ(cs_.tree[andnode].type, trs::kAnd);
  EXPECT_EQ(cs_.tree[cs_.tree[andnode].right].type, trs::kNot);
  ::testing::internal::CaptureStderr();
  // A syntax error is printed on the error stream as well as kept in errtext.
  EXPECT_EQ(parse("id = 1,2"), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "syntax error\n");
  // A missing column sets errtext but prints nothing.
  EXPECT_EQ(parse("nosuch = 1"), 0);
  EXPECT_EQ(cs_.errtext, "column not found");
  EXPECT_EQ(error_of([] { trs::trserr("column not found", "nosuch = "); }),
            "Error in table row selector, column not found. Last read: nosuch = \n");
}

// Emission and jumps on a parsed tree: postorder, an "and" or "or" with an
// operand missing emits nothing, and the left operand jumps past the right.
TEST_F(TrsSteps, EmissionAndJumps) {
  struct Case {
    const char* expr;
    std::vector<int> ops;
    std::vector<std::pair<int, int>> jumps;  // jump_true, jump_false of each
  };
  const Case cases[] = {
      {"id = 1", {trs::kNumEq, trs::kCol, trs::kEnd}, {{0, 0}, {0, 0}, {0, 0}}},
      {"id = 1, s = 2",
       {trs::kNumEq, trs::kCol, trs::kNumEq, trs::kCol, trs::kAnd, trs::kEnd},
       {{0, 0}, {0, 4}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
      {"name = (b, a)",
       {trs::kStrEq, trs::kStrEq, trs::kOr, trs::kCol, trs::kEnd},
       {{2, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
      {"(), id = 1", {trs::kNumEq, trs::kCol, trs::kEnd}, {{0, 0}, {0, 0}, {0, 0}}},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh pool and tree, so positions and nodes start from 1.
    trs::Pool pool;
    trs::Compile cs;
    cs.tp = tp_;
    cs.pool = &pool;
    const int fd = vos::stropen(c.expr, vos::READ_ONLY);
    int root = 0;
    {
      trs::Lexer lx(cs, fd);
      root = trs::trspae(cs, lx);
    }
    vos::close(fd);
    ASSERT_GT(root, 0) << c.expr;
    RowSelectorCode code;
    trs::trspue(cs.tree, root, pool, &code);
    // The jumps name the indices of emitted instructions, so emission must come first. In "id = 1,
    // s = 2", Col at index 1 jumps to the "and" at 4 when false. In "name = (b, a)", the first
    // StrEq jumps to the "or" at 2 when true. In "(), id = 1", the empty operand leaves the "and"
    // unemitted.
    trs::trspup(cs.tree, root, &code);
    std::vector<int> ops;
    std::vector<std::pair<int, int>> jumps;
    for (const trs::Instr& in : code.code) {
      ops.push_back(in.op);
      jumps.push_back({in.jump_true, in.jump_false});
    }
    EXPECT_EQ(ops, c.ops) << c.expr;
    EXPECT_EQ(jumps, c.jumps) << c.expr;
  }
  // The 100th instruction is refused.
  std::string many = "id = (1";
  // Fifty alternatives make 50 NumEq and 49 Or instructions, plus Col and End: 101, past
  // kMaxInstr.
  for (int k = 2; k <= 50; ++k) many += "," + std::to_string(k);
  many += ")";
  // trsclose runs only if trsopen returns instead of raising.
  EXPECT_EQ(error_of([&] { RowSelectorCode* code = trsopen(tp_, many); trsclose(code); }),
            "Table row selection expression too complex");
}

// The fixture makes a new table of four double columns. list_ holds at most 8 selectors, and
// count_ is its fill.
class TcsSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    tp_ = tbtopn(dir_.path("cols"), kNewFile, nullptr);
    for (const char* n : {"flux", "fwhm", "dflux", "zor_a"}) {
      Column* cp = nullptr;
      tbcdef1(tp_, cp, n, "", "", kTyDouble, 1);
    }
    tbtcre(tp_);
  }
  void TearDown() override {
    // The selectors are freed before their table is closed.
    tcsclose(list_, count_);
    tbtclo(tp_);
  }
  std::string names() const {
    std::string out;
    for (int k = 0; k < count_; ++k) out += (k ? " " : "") + tcscolumn(list_[k])->name;
    return out;
  }
  Scratch dir_;
  Table* tp_ = nullptr;
  ColumnSelector* list_[8] = {};
  int count_ = 0;
};

TEST_F(TcsSteps, PlainNamesPatternsAndAll) {
  // The last argument is the list's capacity. A missing or already listed name adds nothing.
  tcssth(tp_, "fwhm", "", list_, count_, 3);
  tcssth(tp_, "nosuch", "", list_, count_, 3);  // no column: nothing
  tcssth(tp_, "fwhm", "", list_, count_, 3);    // listed already: nothing
  EXPECT_EQ(names(), "fwhm");
  // The pattern is anchored at the start, so dflux is not matched. flux is added, and fwhm is
  // already listed.
  tcspah(tp_, "^f?*$", "", list_, count_, 3);  // flux, fwhm (listed)
  EXPECT_EQ(names(), "fwhm flux");
  // With a capacity of 3, only dflux fits.
  tcsals(tp_, list_, count_, 3);  // full at 3
  EXPECT_EQ(names(), "fwhm flux dflux");
  // The unclosed bracket raises an error and leaves the list as it was.
  EXPECT_EQ(error_of([&] { tcspah(tp_, "^[f$", "", list_, count_, 8); }),
            "Syntax error in wildcard pattern (^[f$)");
  // At capacity 8, the one column not yet listed, zor_a, is added.
  tcsals(tp_, list_, count_, 8);
  EXPECT_EQ(names(), "fwhm flux dflux zor_a");
}

}  // namespace
}  // namespace tbl
