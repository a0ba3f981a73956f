// Table parameters and size changes, on prepared tables (descriptor only)
// and on open row-ordered tables (the file is rewritten).
#include <gtest/gtest.h>

#include <string>

#include "tablelib/binary/tbbinary.h"
#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "tablelib/testing/tbtesttmp.h"
#include "vos/error.h"
#include "vos/files.h"

namespace tbl {
namespace {

using testing::ScratchDir;

using testing::message_of;

struct Prepared {
  explicit Prepared(const std::string& name) : tp(tbtopn(name, kNewFile, nullptr)) {}
  ~Prepared() { tbtclo(tp); }
  Table* tp;
};

TEST(TableParams, StorageTypeAndSubtype) {
  ScratchDir dir;
  Prepared fits(dir.path("x.fits"));
  tbpset(fits.tp, kParType, kRowOrdered);
  EXPECT_EQ(tbpsta(fits.tp, kParType), kFitsTable);  // a FITS name stays FITS

  Prepared bin(dir.path("x.tab"));
  int code = 0;
  EXPECT_EQ(message_of([&] { tbpset(bin.tp, kParType, 15); }, &code),
            "tbpset:  15 is not a valid table type (table `" + dir.path("x.tab") + "')");
  EXPECT_EQ(code, kErrGeneral);
  tbpset(bin.tp, kParType, kColOrdered);
  EXPECT_EQ(tbpsta(bin.tp, kParType), kColOrdered);
  tbpset(bin.tp, kParSubtype, 1303);    // ignored for a binary table
  tbpset(bin.tp, kParAllocRowLen, 10);  // ignored for a column-ordered table
  EXPECT_EQ(tbpsta(bin.tp, kParAllocRowLenChars), 0);
  tbpset(bin.tp, kParAllocRows, 500);
  EXPECT_EQ(tbpsta(bin.tp, kParAllocRows), 500);
  tbpset(bin.tp, kParIncreaseRows, 20);
  EXPECT_EQ(tbpsta(bin.tp, kParAllocRows), 520);

  Prepared text("STDOUT");
  EXPECT_EQ(message_of([&] { tbpset(text.tp, kParSubtype, 1303); }),
            "tbpset:  1303 is not a valid text table subtype (table `STDOUT')");
  tbpset(text.tp, kParSubtype, kTextWithDefs);
  EXPECT_EQ(tbpsta(text.tp, kParSubtype), kTextWithDefs);
}

TEST(TableParams, RowLengthAndCounts) {
  ScratchDir dir;
  Prepared p(dir.path("r.tab"));
  tbpset(p.tp, kParAllocRowLenChars, 7);
  EXPECT_EQ(tbpsta(p.tp, kParAllocRowLen), 4);  // (7 + 1) / 2
  tbpset(p.tp, kParAllocRowLen, 5);
  EXPECT_EQ(tbpsta(p.tp, kParAllocRowLenChars), 10);
  tbpset(p.tp, kParIncreaseRowLen, 3);
  EXPECT_EQ(tbpsta(p.tp, kParAllocRowLenChars), 16);
  tbpset(p.tp, kParAllocRows, 77);  // ignored for a row-ordered table
  EXPECT_EQ(tbpsta(p.tp, kParAllocRows), 100);
  tbpset(p.tp, kParMaxPar, 12);
  tbpset(p.tp, kParMaxCols, 9);
  EXPECT_EQ(tbpsta(p.tp, kParMaxPar), 12);
  EXPECT_EQ(tbpsta(p.tp, kParMaxCols), 9);
  EXPECT_EQ(tbpsta(p.tp, kParDataSize), 0);
  EXPECT_EQ(tbpsta(p.tp, kParVersion), 3);
  int code = 0;
  const std::string in = " (table `" + dir.path("r.tab") + "')";
  EXPECT_EQ(message_of([&] { tbpsta(p.tp, kParBufSize); }, &code),
            "table must be open to get buffer size" + in);
  EXPECT_EQ(code, kErrNotOpen);
  EXPECT_EQ(message_of([&] { tbpsta(p.tp, kParIncreaseRowLen); }, &code),
            "unknown parameter for tbpsta" + in);
  EXPECT_EQ(code, kErrGetCode);
  EXPECT_EQ(message_of([&] { tbpset(p.tp, kParRows, 1); }, &code), "invalid option for tbpset" + in);
  EXPECT_EQ(code, kErrSetCode);
  EXPECT_EQ(message_of([&] { tbpset(p.tp, kParIoAdvice, 1); }, &code),
            "table must be open to set I/O advice" + in);
  EXPECT_EQ(code, kErrNotOpen);

  // All four sizes negative: nothing changes.
  const int bod = p.tp->bod;
  tbtchs(p.tp, -1, -1, -1, -1);
  EXPECT_EQ(p.tp->bod, bod);
  EXPECT_EQ(p.tp->maxpar, 12);
}

TEST(TableParams, OpenTableGrowsItsFile) {
  ScratchDir dir;
  const std::string name = dir.path("g.tab");
  Table* tp = tbtopn(name, kNewFile, nullptr);
  Column* a;
  tbcdef1(tp, a, "a", "", "", kTyInt, 1);
  tbtcre(tp);
  for (int r = 1; r <= 3; ++r) tbepti(tp, a, r, r * 10);
  int code = 0;
  EXPECT_EQ(message_of([&] { tbpset(tp, kParType, kRowOrdered); }, &code),
            "can't specify table type after opening table (table `" + name + "')");
  EXPECT_EQ(code, kErrTypeAfterOpen);
  EXPECT_EQ(tbpsta(tp, kParBufSize), 4096);  // the file layer's default buffer
  tbtfst(tp, vos::F_BUFSIZE, 8192);
  // More header parameters, more columns and a longer row: the file is
  // rewritten (keeping its buffer size) and the rows keep their values.
  tbpset(tp, kParMaxPar, 20);
  tbpset(tp, kParAllocRowLenChars, 12);
  EXPECT_EQ(tbpsta(tp, kParMaxCols), 1 + (12 - 2) / 2);
  Column* b;
  tbcdef1(tp, b, "b", "", "", kTyDouble, 1);
  tbeptd(tp, b, 2, 2.5);
  EXPECT_EQ(tbpsta(tp, kParBufSize), 8192);
  EXPECT_EQ(tbpsta(tp, kParDataSize), 3 * 6);
  tbtclo(tp);

  tp = tbtopn(name, kReadOnly, nullptr);
  EXPECT_EQ(tbpsta(tp, kParMaxPar), 20);
  EXPECT_EQ(tbpsta(tp, kParAllocRowLenChars), 12);
  int v = 0;
  for (int r = 1; r <= 3; ++r) {
    tbegti(tp, tbcnum(tp, 1), r, v);
    EXPECT_EQ(v, r * 10);
  }
  double d = 0;
  tbegtd(tp, tbcnum(tp, 2), 2, d);
  EXPECT_EQ(d, 2.5);
  tbegtd(tp, tbcnum(tp, 2), 1, d);
  EXPECT_EQ(d, kIndefD);
  EXPECT_EQ(message_of([&] { tbtflu(tp); }, &code),
            "tbtflu:  table is readonly (table `" + name + "')");
  // A table open for reading keeps its file and its sizes as they are:
  // larger sizes asked of it leave its cells where they are.
  tbpset(tp, kParMaxPar, 40);
  tbpset(tp, kParMaxCols, 9);
  tbpset(tp, kParAllocRowLenChars, 40);
  EXPECT_EQ(tbpsta(tp, kParMaxPar), 20);
  EXPECT_EQ(tbpsta(tp, kParAllocRowLenChars), 12);
  for (int r = 1; r <= 3; ++r) {
    tbegti(tp, tbcnum(tp, 1), r, v);
    EXPECT_EQ(v, r * 10);
  }
  tbtclo(tp);
}

TEST(TableParams, NullRowAndArrays) {
  Table t;
  t.type = kRowOrdered;
  const std::string names[3] = {"s", "i", "t"};
  const std::string empty[3] = {"", "", ""};
  const int types[3] = {kTyShort, kTyInt, -3};
  const int counts[3] = {2, 1, 1};
  Column* cols[3];
  tbcadd(&t, cols, names, empty, empty, types, counts, 3);
  t.allrowlen = t.rowlen;
  t.nullrow.assign(2 * t.allrowlen, 0xff);
  for (Column* c : cols) tbbnll(&t, c);
  const std::vector<unsigned char> want = {0x80, 0x01, 0x80, 0x01,             // two shorts
                                           0x80, 0x00, 0x00, 0x01,             // int
                                           0, 0, 0, 0};                        // text
  EXPECT_EQ(t.nullrow, want);

  int ndim = 0, ax[3] = {0, 0, 0};
  tbciga(&t, cols[0], ndim, ax, 3);
  EXPECT_EQ(ndim, 1);
  EXPECT_EQ(ax[0], 2);
  const int good[1] = {2};
  tbcisa(&t, cols[0], 1, good);
  const int bad[2] = {3, 1};
  EXPECT_EQ(message_of([&] { tbcisa(&t, cols[0], 2, bad); }),
            "tbcisa:  column `s', actual array size=2, specified size=3");
  const int many[8] = {1, 1, 1, 1, 1, 1, 1, 2};
  EXPECT_EQ(message_of([&] { tbcisa(&t, cols[0], 8, many); }),
            "tbcisa:  column `s', dimension 8 is too large");
}

// The library's invariants are assertions: checked in the sanitizer
// builds, where the tests run, and compiled out of the release build.  A
// broken one stops the program at the line that states it.
TEST(TableInvariants, ABrokenOneStopsTheProgramAtItsLine) {
#ifdef NDEBUG
  GTEST_SKIP() << "assertions are compiled out of this build";
#else
  ScratchDir dir;
  Prepared bin(dir.path("inv.tab"));
  EXPECT_DEATH(set_rows(bin.tp, -1), "tbsizes.cpp.*nrows >= 0");
#endif
}

}  // namespace
}  // namespace tbl

namespace tbl {
namespace {

// The saved size words: a record of the eleven words and the table of
// operations, copied back by tbdres; the record tbdsav makes is freed by
// tbdfre (as the owner it returns does; the leak checker sees any other).
TEST(TableParams, SavedSizeWordsComeBack) {
  ScratchDir dir;
  Prepared p(dir.path("saved.tab"));
  Table* tp = p.tp;
  tbpset(tp, kParType, kColOrdered);
  const int words[] = {tp->type, tp->npar, tp->maxpar, tp->nrows, tp->allrows, tp->ncols,
                       tp->maxcols, tp->rowlen, tp->allrowlen, tp->bod, tp->iomode};
  const StorageOps* ops = tp->ops;
  SavedSizesPtr saved = tbdsav(tp);
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->maxpar, tp->maxpar);
  EXPECT_EQ(saved->ops, ops);
  tp->maxpar += 7;
  tp->maxcols += 3;
  tp->allrows += 50;
  tp->allrowlen += 9;
  tp->bod += 1;
  tbdres(tp, *saved);
  const int now[] = {tp->type, tp->npar, tp->maxpar, tp->nrows, tp->allrows, tp->ncols,
                     tp->maxcols, tp->rowlen, tp->allrowlen, tp->bod, tp->iomode};
  for (std::size_t i = 0; i < std::size(words); ++i) EXPECT_EQ(now[i], words[i]) << "word " << i;
  EXPECT_EQ(tp->ops, ops);
  tbdfre(saved.release());
  tbdfre(nullptr);  // nothing to free
}

}  // namespace
}  // namespace tbl
