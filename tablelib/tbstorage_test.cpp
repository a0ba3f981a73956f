// The storage interface (tablelib/core/tbstorage.h): the same table model
// over the storage types, a FITS table and a text table written, closed,
// reopened and read through the core; the checks of a table of operations
// and of the list of types; the range and row forms made of the cell
// entries; and a type written from the header alone (testing/zln_storage.cpp).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tablelib/binary/tbbinary.h"
#include "tablelib/core/tbcore.h"
#include "tablelib/core/tbstorage.h"
#include "tablelib/fits/tbfits.h"
#include "tablelib/text/tbtext.h"
#include "tablelib/testing/tbtesttmp.h"
#include "tbintern.h"
#include "vos/error.h"

namespace zlntest {
extern const tbl::StorageOps kZlnOps;  // testing/zln_storage.cpp
}

namespace tbl {
namespace {

using testing::message_of;
using testing::ScratchDir;
using zlntest::kZlnOps;

void write_four_columns(Table* tp) {
  Column *time, *comp;
  tbcdef1(tp, time, "TIME", "", "", -26, 1);
  tbcdef1(tp, comp, "COMPNAME", "", "", -18, 1);
  tbtcre(tp);
  tbeptt(tp, time, 1, "jan 01 2000");
  tbeptt(tp, comp, 1, "zor_grt_a");
  tbeptt(tp, time, 2, "feb 02 2001");
  tbeptt(tp, comp, 2, "zor_grt_b");
}

void check_four_columns(Table* tp) {
  EXPECT_EQ(tbpsta(tp, kParRows), 2);
  EXPECT_EQ(tbpsta(tp, kParCols), 2);
  Column* comp = nullptr;
  tbcfnd1(tp, "compname", comp);
  ASSERT_NE(comp, nullptr);
  std::string t;
  tbegtt(tp, comp, 2, t, 80);
  EXPECT_EQ(t, "zor_grt_b");
  std::string name;
  tbcigt(tbcnum(tp, 1), kInfoName, name, 79);
  EXPECT_EQ(name, "TIME");
}

TEST(Storage, FitsTable) {
  ScratchDir dir;
  Table* tp = tbtopn(dir.path("out.fits"), kNewFile, nullptr);
  EXPECT_EQ(tp->type, kFitsTable);
  write_four_columns(tp);
  EXPECT_EQ(tp->fd, 0);  // a FITS file is never a file descriptor
  tbtclo(tp);
  tp = tbtopn(dir.path("out.fits"), kReadOnly, nullptr);
  EXPECT_EQ(tp->type, kFitsTable);
  EXPECT_EQ(tp->fd, 0);
  check_four_columns(tp);
  tbtclo(tp);
  // The primary header opened as a header-only table takes keywords.
  tp = tbtopn(dir.path("out.fits[0]"), kReadWrite, nullptr);
  tbhadt(tp, "INSTRUME", "ZOR");
  tbtclo(tp);
  tp = tbtopn(dir.path("out.fits[0]"), kReadOnly, nullptr);
  std::string v;
  tbhgtt(tp, "INSTRUME", v, 80);
  EXPECT_EQ(v, "ZOR");
  tbtclo(tp);
}

TEST(Storage, ColumnOrderedTable) {
  ScratchDir dir;
  const std::string name = dir.path("col.tab");
  Table* tp = tbtopn(name, kNewFile, nullptr);
  tbpset(tp, kParType, kColOrdered);
  Column *i, *t;
  tbcdef1(tp, i, "i", "", "", kTyInt, 1);
  tbcdef1(tp, t, "t", "", "", -8, 1);
  tbtcre(tp);
  tbepti(tp, i, 2, 22);
  tbeptt(tp, t, 150, "last");
  EXPECT_EQ(tbpsta(tp, kParRows), 150);
  EXPECT_EQ(tbpsta(tp, kParAllocRows), 280);  // int(150 x 1.2 + 100)
  tbtclo(tp);
  tp = tbtopn(name, kReadOnly, nullptr);
  EXPECT_EQ(tp->type, kColOrdered);
  int v = 0;
  tbegti(tp, tbcnum(tp, 1), 2, v);
  EXPECT_EQ(v, 22);
  tbegti(tp, tbcnum(tp, 1), 149, v);
  EXPECT_EQ(v, kIndefI);
  std::string s;
  tbegtt(tp, tbcnum(tp, 2), 150, s, 20);
  EXPECT_EQ(s, "last");
  tbtclo(tp);
}

TEST(Storage, TextTable) {
  ScratchDir dir;
  dir.write("in.txt", "#k INSTRUME = ZOR\n1 2.5 abc\n3 4.5 def\n");
  Table* tp = tbtopn(dir.path("in.txt"), kReadOnly, nullptr);
  EXPECT_EQ(tp->type, kTextTable);
  EXPECT_EQ(tbpsta(tp, kParRows), 2);
  EXPECT_EQ(tbpsta(tp, kParCols), 3);
  double d = 0;
  tbegtd(tp, tbcnum(tp, 2), 2, d);
  EXPECT_EQ(d, 4.5);
  Column* c3 = nullptr;
  tbcfnd1(tp, "3", c3);
  EXPECT_EQ(c3, tbcnum(tp, 3));
  std::string t;
  tbegtt(tp, c3, 1, t, 80);
  EXPECT_EQ(t, "abc");
  tbhgtt(tp, "INSTRUME", t, 80);
  EXPECT_EQ(t, "ZOR");
  tbtclo(tp);

  // A new text table written through the core and read back.
  tp = tbtopn(dir.path("new.txt"), kNewFile, nullptr);
  tbpset(tp, kParType, kTextTable);
  tbpset(tp, kParSubtype, kTextWithDefs);
  write_four_columns(tp);
  tbhadt(tp, "INSTRUME", "ZOR");
  tbhadi(tp, "NROWS", 2);
  tbhadt(tp, "HISTORY", "made here");
  int n = 0;
  tbhfkw(tp, "NROWS", n);
  EXPECT_EQ(n, 2);
  tbtclo(tp);
  tp = tbtopn(dir.path("new.txt"), kReadOnly, nullptr);
  EXPECT_EQ(tp->type, kTextTable);
  check_four_columns(tp);
  EXPECT_EQ(tbhgti(tp, "NROWS"), 2);
  tbhgtt(tp, "INSTRUME", t, 80);
  EXPECT_EQ(t, "ZOR");
  std::string kw, value;
  int dtype = 0;
  tbhgnp(tp, 3, kw, dtype, value);
  EXPECT_EQ(kw, "HISTORY");
  EXPECT_EQ(value, "made here");
  tbtclo(tp);
}

// Every table of operations the back ends make is whole; one that lacks an
// entry the core calls, or holds part of a group, is refused, naming that
// entry.
TEST(Storage, RequiredOperations) {
  for (const StorageOps* o : {&kRowOrderedOps, &kColOrderedOps, &kTextOps, &kFitsOps}) {
    EXPECT_EQ(missing_operation(*o), nullptr) << o->type;
    EXPECT_EQ(storage_of(o->type), o);
  }
  struct Case {
    const StorageOps* from;
    void (*damage)(StorageOps&);
    const char* want;
  };
  const Case cases[] = {
      {&kTextOps, [](StorageOps& o) { o.get_d = nullptr; }, "get_d"},
      {&kColOrderedOps, [](StorageOps& o) { o.shift = nullptr; }, "shift"},
      {&kFitsOps, [](StorageOps& o) { o.range_get_t_buf = nullptr; }, "range_get_t_buf"},
      {&kRowOrderedOps, [](StorageOps& o) { o.array_put_t = nullptr; }, "array_put_t"},
      {&kFitsOps, [](StorageOps& o) { o.copy_params = nullptr; }, "copy_params"},
      {&kTextOps, [](StorageOps& o) { o.write_line = nullptr; }, "write_line"},
      {&kFitsOps, [](StorageOps& o) { o.holds_file = nullptr; }, "holds_file"},
  };
  for (const Case& c : cases) {
    StorageOps o = *c.from;
    c.damage(o);
    int code = 0;
    EXPECT_EQ(message_of([&] { check_operations(o); }, &code),
              "storage type " + std::to_string(o.type) + " lacks the operation `" + c.want +
                  "' the core calls");
    EXPECT_EQ(code, kErrTableType);
  }
}

// A table of operations that leaves its range and row forms gets the
// core's, made from its cell entries.
TEST(Storage, RangeAndRowFormsDefaultToTheCells) {
  const StorageOps o{.type = 99};
  EXPECT_EQ(o.range_get_d, &range_get_cells<double>);
  EXPECT_EQ(o.row_put_t, &row_put_cells_t);
  EXPECT_EQ(kTextOps.row_get_i, &row_get_cells<int>);
  EXPECT_NE(kRowOrderedOps.row_get_i, &row_get_cells<int>);  // its own, one transfer a row
}

// The default range and row forms read a number or logical cell as a text
// through get_t, and flag it null as it is read as such: an undefined
// number reads "INDEF", no empty text, and is null all the same.  (The
// forms of a back end without get_t_null flagged only empty texts.)
TEST(Storage, DefaultTextFormsFlagUndefinedNumbers) {
  ScratchDir dir;
  dir.write("in.txt", "#c zor_x d\n#c zor_n i\n#c zor_ok b\n#c zor_s ch*8\n"
                      "INDEF 7 yes abc\n2.5 INDEF no \"\"\n");
  Table* tp = tbtopn(dir.path("in.txt"), kReadOnly, nullptr);
  ASSERT_EQ(tbpsta(tp, kParCols), 4);
  // The text type's cells without its get_t_null: a back end that fills
  // only the cell entries.
  StorageOps cells_only = *tp->ops;
  cells_only.get_t_null = nullptr;
  const StorageOps* own = tp->ops;
  tp->ops = &cells_only;
  Column* cols[4] = {tbcnum(tp, 1), tbcnum(tp, 2), tbcnum(tp, 3), tbcnum(tp, 4)};
  std::string vals[4];
  bool nulls[4] = {true, true, true, true};
  for (int row = 1; row <= 2; ++row) {
    row_get_cells_t(tp, cols, vals, nulls, 20, 4, row);
    EXPECT_EQ(nulls[0], row == 1) << row;  // the double
    EXPECT_EQ(nulls[1], row == 2) << row;  // the int
    EXPECT_EQ(nulls[3], row == 2) << row;  // the text
  }
  bool range_nulls[2] = {false, false};
  std::string texts[2];
  range_get_cells_t(tp, cols[0], texts, range_nulls, 20, 1, 2);
  EXPECT_TRUE(range_nulls[0]);
  EXPECT_EQ(texts[0].find("INDEF") != std::string::npos, true) << texts[0];
  EXPECT_FALSE(range_nulls[1]);
  tp->ops = own;
  tbtclo(tp);
}

// A storage type written from the header alone, registered by its own
// file: it reads and writes its file (checked here by its bytes), the core
// makes its range forms, deletes its rows, copies it to and from a binary
// table and refuses its header parameters.
TEST(Storage, TypeWrittenFromTheHeaderAlone) {
  ScratchDir dir;
  const std::string name = dir.path("t.zln");
  EXPECT_EQ(tbtacc(name), 0);
  Table* tp = tbtopn(name, kNewFile, nullptr);
  EXPECT_EQ(tp->type, kZlnOps.type);
  Column *n, *x, *ok, *s;
  tbcdef1(tp, n, "zor_n", "", "", kTyInt, 1);
  tbcdef1(tp, x, "zor_x", "", "", kTyDouble, 1);
  tbcdef1(tp, ok, "zor_ok", "", "", kTyBool, 1);
  tbcdef1(tp, s, "zor_s", "", "", -10, 1);
  tbtcre(tp);
  tbepti(tp, n, 1, 7);
  tbeptd(tp, x, 1, 2.5);
  tbeptb(tp, ok, 1, true);
  tbeptt(tp, s, 1, "a\tb\\c\nd");
  tbepti(tp, n, 2, -3);
  tbeptt(tp, s, 3, "third");
  tbtclo(tp);
  EXPECT_EQ(dir.read("t.zln"),
            "zor_n=i\tzor_x=d\tzor_ok=b\tzor_s=t10\n"
            "7\t2.5\tT\ta\\tb\\\\c\\nd\n"
            "-3\tINDEF\tF\t\n"
            "INDEF\tINDEF\tF\tthird\n");

  tp = tbtopn(name, kReadOnly, nullptr);
  EXPECT_EQ(tp->type, kZlnOps.type);
  EXPECT_EQ(tbpsta(tp, kParRows), 3);
  Column* c = nullptr;
  tbcfnd1(tp, "zor_s", c);
  ASSERT_NE(c, nullptr);
  std::string t;
  tbegtt(tp, c, 1, t, 20);
  EXPECT_EQ(t, "a\tb\\c\nd");
  double xs[3];
  bool nulls[3];
  tbcgtd(tp, tbcnum(tp, 2), xs, nulls, 1, 3);
  EXPECT_EQ(xs[0], 2.5);
  EXPECT_FALSE(nulls[0]);
  EXPECT_TRUE(nulls[1]);
  std::string texts[3];
  tbcgtt(tp, c, texts, nulls, 20, 1, 3);
  EXPECT_TRUE(nulls[1]);  // an empty text
  EXPECT_EQ(texts[2], "third");
  tbtclo(tp);

  // Changed in place: its first row deleted (the core's, through shift),
  // a row added.
  tp = tbtopn(name, kReadWrite, nullptr);
  tbrdel(tp, 1, 1);
  tbepti(tp, tbcnum(tp, 1), 3, 9);
  tbtclo(tp);
  EXPECT_EQ(dir.read("t.zln"),
            "zor_n=i\tzor_x=d\tzor_ok=b\tzor_s=t10\n"
            "-3\tINDEF\tF\t\n"
            "INDEF\tINDEF\tF\tthird\n"
            "9\tINDEF\tF\t\n");

  // Copied to a binary table and back.
  tbtcpy(name, dir.path("b.tab"));
  tbtcpy(dir.path("b.tab"), dir.path("back.zln"));
  EXPECT_EQ(dir.read("back.zln"), dir.read("t.zln"));
  tp = tbtopn(dir.path("b.tab"), kReadOnly, nullptr);
  EXPECT_EQ(tp->type, kRowOrdered);
  tbtclo(tp);

  // No header parameters: refused, naming the keyword and the table.
  tp = tbtopn(name, kReadWrite, nullptr);
  int code = 0;
  EXPECT_EQ(message_of([&] { tbhadt(tp, "ZORNOTE", "x"); }, &code),
            "tbhanp:  the table's storage keeps no header parameters (keyword `ZORNOTE' of "
            "table `" + name + "')");
  EXPECT_EQ(code, kErrGeneral);
  tbtclo(tp);
}

// write_back is called at the close of every table not discarded, a
// read-only one too, and never for a discarded one: abandoned, never
// created, or whose change failed.
int write_backs = 0;

TEST(Storage, WriteBackSkippedForADiscardedTable) {
  ScratchDir dir;
  write_backs = 0;
  StorageOps counted = kZlnOps;
  counted.write_back = [](Table* tp) {
    ++write_backs;
    kZlnOps.write_back(tp);
  };
  // The table's own operations, counted (of the same type).
  auto counting = [&](Table* tp) {
    tp->ops = &counted;
    return tp;
  };
  auto make = [&](const std::string& name) {
    Table* tp = counting(tbtopn(dir.path(name), kNewFile, nullptr));
    Column* cp;
    tbcdef1(tp, cp, "zor_n", "", "", kTyInt, 1);
    tbtcre(tp);
    tbepti(tp, cp, 1, 5);
    return tp;
  };
  Table* tp = make("kept.zln");
  tbtclo(tp);
  EXPECT_EQ(write_backs, 1);
  tp = counting(tbtopn(dir.path("kept.zln"), kReadOnly, nullptr));
  tbtclo(tp);
  EXPECT_EQ(write_backs, 2);

  write_backs = 0;
  tp = make("abandoned.zln");
  tbtabn(tp);
  tp = counting(tbtopn(dir.path("never.zln"), kNewFile, nullptr));
  tbtclo(tp);
  tp = counting(tbtopn(dir.path("kept.zln"), kReadWrite, nullptr));
  tbepti(tp, tbcnum(tp, 1), 2, 6);
  tp->discard = true;  // as a back end marks a change that failed half-way
  tbtclo(tp);
  EXPECT_EQ(write_backs, 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path("abandoned.zln")));
  EXPECT_FALSE(std::filesystem::exists(dir.path("never.zln")));
  EXPECT_EQ(dir.read("kept.zln"), "zor_n=i\n5\n");
}

// A second claim of a name or an extension is refused at its
// registration, naming both types, and nothing is added: the first type
// keeps its tables.  A claim by a claims_* entry is asked of the other
// type's names too.
TEST(Storage, SecondClaimOfANameRefused) {
  ScratchDir dir;
  const std::size_t before = registered_storages().size();
  StorageOps twin = kZlnOps;
  twin.type = 42;
  StorageOps by_rule = kZlnOps;
  by_rule.type = 43;
  by_rule.names = {};
  by_rule.claims_new = [](std::string_view f) { return f.ends_with("n"); };
  StorageOps same_number = kZlnOps;
  same_number.names = ".zor_other";
  struct Case {
    const StorageOps* ops;
    std::string want;
  };
  const Case cases[] = {
      {&twin, "storage type 42:  it claims `.zln', which storage type 41 claims"},
      {&by_rule, "storage type 43:  it claims `.zln', which storage type 41 claims"},
      {&same_number, "storage type 41:  its number is another type's"},
  };
  for (const Case& k : cases) {
    int code = 0;
    EXPECT_EQ(message_of([&] { register_storage(*k.ops); }, &code), k.want);
    EXPECT_EQ(code, kErrTableType);
  }
  EXPECT_EQ(registered_storages().size(), before);
  Table* tp = tbtopn(dir.path("still.zln"), kNewFile, nullptr);
  EXPECT_EQ(tp->type, kZlnOps.type);
  tbtclo(tp);

  // Against the tree's types: by their claims_* entries.
  StorageOps fits_like = kZlnOps;
  fits_like.type = 44;
  fits_like.names = ".zor .fits";
  StorageOps stream = kZlnOps;
  stream.type = 45;
  stream.names = "STDOUT";
  EXPECT_EQ(message_of([&] { check_distinct(listed_storages(), fits_like); }),
            "storage type 44:  it claims `.fits', which storage type 14 claims");
  EXPECT_EQ(message_of([&] { check_distinct(listed_storages(), stream); }),
            "storage type 45:  it claims `STDOUT', which storage type 13 claims");
}

// A type registered where the program starts, unchecked, that claims what
// a type of the tree claims: every open of every type then fails, naming
// both.
TEST(Storage, ClashWithATreeTypeFailsEveryOpen) {
  ScratchDir dir;
  const std::string name = dir.path("t.txt");
  dir.write("t.txt", "1 2\n");
  EXPECT_EXIT(
      {
        static StorageOps fits_like = [] {
          StorageOps o = kZlnOps;
          o.type = 44;
          o.names = ".fits";
          return o;
        }();
        const StorageRegistration registration(fits_like);
        int code = 0;
        const std::string msg = message_of([&] { tbtopn(name, kReadOnly, nullptr); }, &code);
        std::exit(msg == "storage type 44:  it claims `.fits', which storage type 14 claims" &&
                          code == kErrTableType
                      ? 0
                      : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tbl
