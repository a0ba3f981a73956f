// Tables opened through the core with row and column selectors in their
// names: the rows and columns seen, reading and writing through the
// selection, columns defined later, and failures at open.
#include <gtest/gtest.h>

#include <string>

#include "tablelib/selector/testing/sel_testutil.h"
#include "tablelib/core/tables.h"
#include "tablelib/core/tbcore.h"

namespace tbl {
namespace {

using seltest::error_of;
using seltest::Scratch;

// Each test gets a fresh sample table in a scratch directory, once for each storage kind. The
// tests show it has 10 rows, 6 columns, and an id equal to each row's number.
class OpenWithSelectors : public ::testing::TestWithParam<int> {
 protected:
  // The FITS kind alone gets a ".fits" suffix; name_ keeps whatever name make_sample returns, and
  // every open and expected message uses it.
  void SetUp() override { name_ = seltest::make_sample(dir_.path(GetParam() == kFitsTable ? "sample.fits" : "sample"), GetParam()); }

  // Counts only the columns the selection shows (kParCols), so names come out in selection order,
  // not table order.
  std::string col_names(Table* tp) {
    std::string out;
    for (int c = 1; c <= tbpsta(tp, kParCols); ++c) {
      std::string n;
      tbcigt(tbcnum(tp, c), kInfoName, n, 79);
      out += (c > 1 ? " " : "") + n;
    }
    return out;
  }
  // Row numbers here are selection rows, so with a row selector row 1 may be any actual row; "id"
  // is found by name even when the column selector leaves it out.
  int id_at(Table* tp, int row) {
    Column* id = nullptr;
    tbcfnd1(tp, "id", id);
    int v = 0;
    tbegti(tp, id, row, v);
    return v;
  }

  // How the sample table's messages name it.
  std::string place() const {
    // A FITS table is named by its extension, so messages read "extension 1 of FITS file `name'".
    return GetParam() == kFitsTable ? "extension 1 of FITS file `" + name_ + "'"
                                    : "table `" + name_ + "'";
  }

  Scratch dir_;
  std::string name_;
};

TEST_P(OpenWithSelectors, ShowsOnlyTheSelectedRowsAndColumns) {
  // Of ids 3..5 the name test drops one, leaving ids 3 and 5. Columns follow the selector's order,
  // and "ID" finds id.
  Table* tp = tbtopn(name_ + "[row:id = 3:5, name = !delta][col:name,ID]", kReadOnly, nullptr);
  EXPECT_EQ(tbpsta(tp, kParRows), 2);
  EXPECT_EQ(tbpsta(tp, kParCols), 2);
  EXPECT_EQ(col_names(tp), "name id");
  // Column numbers outside 1..2 (the selected count) give nullptr.
  EXPECT_EQ(tbcnum(tp, 3), nullptr);
  EXPECT_EQ(tbcnum(tp, 0), nullptr);
  EXPECT_EQ(id_at(tp, 1), 3);
  EXPECT_EQ(id_at(tp, 2), 5);
  std::string text;
  tbegtt(tp, tbcnum(tp, 1), 1, text, 20);
  EXPECT_EQ(text, "gamma");
  int row = 0;
  // Errors quote the selection's row number (3 of 2 selected), not an actual row.
  EXPECT_EQ(error_of([&] { tbsirow(tp, 3, row); }), "input row is beyond EOF (row 3 of " + place() + ")");
  EXPECT_EQ(error_of([&] { tbsirow(tp, 0, row); }),
            "row number less than one is invalid (" + place() + ")");
  // Selection row 2 maps back to actual row 5.
  tbsirow(tp, 2, row);
  EXPECT_EQ(row, 5);

  // Column records and sizes follow the selection.
  Column* d = nullptr;
  // d is found by name but has no descriptor, being outside the selection.
  tbcfnd1(tp, "d", d);
  ASSERT_NE(d, nullptr) << "every column is still found by name";
  EXPECT_EQ(tbcdes(tp, d), nullptr);
  ASSERT_NE(tbcdes(tp, tbcnum(tp, 2)), nullptr);
  EXPECT_EQ(tcscolumn(tbcdes(tp, tbcnum(tp, 2))), tbcnum(tp, 2));
  // The row length counts only the two selected columns.
  EXPECT_EQ(tbpsta(tp, kParRowLenChars), tbcnum(tp, 1)->length + tbcnum(tp, 2)->length);
  tbtclo(tp);

  // "c:" and "r:" work like "col:" and "row:", in either order; "!" keeps every column but name, d
  // and s; rows 9 onward leave 9 and 10.
  tp = tbtopn(name_ + "[c:!name,d,s][r:row = 9:]", kReadOnly, nullptr);
  EXPECT_EQ(col_names(tp), "id flag r");
  EXPECT_EQ(tbpsta(tp, kParRows), 2);
  EXPECT_EQ(id_at(tp, 2), 10);
  tbtclo(tp);

  // No id is 20 or more, so the selection is empty but still opens.
  tp = tbtopn(name_ + "[row:id = 20:]", kReadOnly, nullptr);
  EXPECT_EQ(tbpsta(tp, kParRows), 0);
  EXPECT_EQ(error_of([&] { id_at(tp, 1); }), "input row is beyond EOF (row 1 of " + place() + ")");
  tbtclo(tp);
}

TEST_P(OpenWithSelectors, WritesBeyondTheSelectionGoAfterTheLastRow) {
  Table* tp = tbtopn(name_ + "[row:row = (2, 5, 9)]", kReadWrite, nullptr);
  Column* id = nullptr;
  tbcfnd1(tp, "id", id);
  ASSERT_EQ(tbpsta(tp, kParRows), 3);
  EXPECT_EQ(id_at(tp, 2), 5);
  // Selection row 2 is actual row 5.
  tbepti(tp, id, 2, 50);   // row 5
  // Writing k rows past the selection's end goes k rows past the table's end: selection row 4 of 3
  // becomes table row 10+1.
  tbepti(tp, id, 4, 110);  // beyond the selection: row 11
  EXPECT_EQ(tbpsta(tp, kParRows), 4);
  EXPECT_EQ(id_at(tp, 4), 110);
  // Now 11 table rows and 4 selected, so selection row 6 is 11+2 = 13; row 12, in between, is
  // selected too.
  tbepti(tp, id, 6, 130);  // row 13; row 12 joins the selection empty
  EXPECT_EQ(tbpsta(tp, kParRows), 6);
  int row = 0;
  tbsirow(tp, 5, row);
  EXPECT_EQ(row, 12);
  tbtclo(tp);

  // Opened without a selector, the table shows all 13 rows: the skipped row 12 reads as kIndefI
  // and unselected row 2 is unchanged.
  tp = tbtopn(name_, kReadOnly, nullptr);
  EXPECT_EQ(tbpsta(tp, kParRows), 13);
  EXPECT_EQ(id_at(tp, 5), 50);
  EXPECT_EQ(id_at(tp, 11), 110);
  EXPECT_EQ(id_at(tp, 12), kIndefI);
  EXPECT_EQ(id_at(tp, 13), 130);
  EXPECT_EQ(id_at(tp, 2), 2);
  tbtclo(tp);
}

TEST_P(OpenWithSelectors, ColumnsDefinedLaterJoinTheSelection) {
  Table* tp = tbtopn(name_ + "[col:id,s]", kReadWrite, nullptr);
  Column* extra = nullptr;
  // A new column is appended to the selection, after id and s.
  tbcdef1(tp, extra, "extra", "", "", kTyInt, 1);
  EXPECT_EQ(tbpsta(tp, kParCols), 3);
  EXPECT_EQ(tbcnum(tp, 3), extra);
  // Each of the 25 is appended in turn, so extra ends as more24, the 28th.
  for (int k = 0; k < 25; ++k) tbcdef1(tp, extra, "more" + std::to_string(k), "", "", kTyInt, 1);
  EXPECT_EQ(tbpsta(tp, kParCols), 28);
  EXPECT_EQ(tbcnum(tp, 28), extra);
  EXPECT_EQ(col_names(tp).substr(0, 12), "id s extra m");
  tbepti(tp, extra, 3, 7);
  tbtclo(tp);

  // The whole table has 6 original plus 26 new columns; more24, last of all, is column 32, and
  // selection row 3 was table row 3.
  tp = tbtopn(name_, kReadOnly, nullptr);
  EXPECT_EQ(tbpsta(tp, kParCols), 32);
  int v = 0;
  tbegti(tp, tbcnum(tp, 32), 3, v);
  EXPECT_EQ(v, 7);
  tbtclo(tp);
}

TEST_P(OpenWithSelectors, ATemplateGivesOnlyItsSelectedColumns) {
  Table* in = tbtopn(name_ + "[col:name,r]", kReadOnly, nullptr);
  // A new copy made from a selected table takes only its selected columns, in selection order.
  Table* out = tbtopn(dir_.path("copy"), kNewCopy, in);
  tbtcre(out);
  EXPECT_EQ(tbpsta(out, kParCols), 2);
  EXPECT_EQ(col_names(out), "name r");
  tbtclo(out);
  tbtclo(in);
}

TEST_P(OpenWithSelectors, FailuresAtOpenLeaveNothingOpen) {
  // This message ends in a newline and quotes the text it last read.
  EXPECT_EQ(error_of([&] { tbtopn(name_ + "[row:nosuch = 1]", kReadOnly, nullptr); }),
            "Error in table row selector, column not found. Last read: nosuch = 1 (" + place() +
                ")\n");
  // id holds one element, so the section 1:2 runs past its axis.
  EXPECT_EQ(error_of([&] { tbtopn(name_ + "[row:id = 1][col:id(1:2)]", kReadOnly, nullptr); }),
            "Syntax error in array section (" + place() + ")");
  // An unclosed bracket is found before the table is known, so the message quotes the whole name.
  EXPECT_EQ(error_of([&] { tbtopn(name_ + "[col:id,[x]", kReadOnly, nullptr); }),
            "No closing bracket (" + name_ + "[col:id,[x])");
  // A group too long for its string is refused, not cut to other rows.
  const std::string long_group = name_ + "[r:row = 1:" + std::string(245, ' ') + "5]";
  // The message quotes the whole name, blanks included.
  EXPECT_EQ(error_of([&] { tbtopn(long_group, kReadOnly, nullptr); }),
            "Bracket group too long (" + long_group + ")");
  // For a new file, FITS names only the file, with no extension.
  EXPECT_EQ(error_of([&] { tbtopn(name_ + "[row:id = 1]", kNewFile, nullptr); }),
            "tbtopn:  Row and column selectors may only be used with existing tables. (" +
                (GetParam() == kFitsTable ? "FITS file `" + name_ + "'" : place()) + ")");
  // The file is untouched and opens as before.
  Table* tp = tbtopn(name_, kReadOnly, nullptr);
  // All ten rows are still there, unchanged by the failed opens.
  EXPECT_EQ(tbpsta(tp, kParRows), 10);
  tbtclo(tp);
}

// Every test runs once for each of the four storage kinds.
INSTANTIATE_TEST_SUITE_P(Storage, OpenWithSelectors, ::testing::Values(kRowOrdered, kColOrdered, kTextTable, kFitsTable));

}  // namespace
}  // namespace tbl
