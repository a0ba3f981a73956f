// The pieces of a rewrite with new sizes into another file (header record
// copiers, whole layouts of each order), the column-ordered element offset,
// and the string-element movers of row-ordered arrays.  The files written
// are read back through the library and by the independent checker.
#include <cstring>

#include "tablelib/binary/testing/bin_fixture.h"
#include "vos/strings.h"

namespace bintest {
namespace {

using namespace tbl;

// Writes the size record of the descriptor's sizes into file fd (a new
// layout that tbxscp or tbyscp wrote there).
void size_record_into(Table* tp, int fd) {
  std::swap(tp->fd, fd);
  tbbwsi(tp);
  std::swap(tp->fd, fd);
}

struct Sizes {
  int maxpar, maxcols, allrowlen, allrows, bod;
};
Sizes sizes_of(const Table* tp) { return {tp->maxpar, tp->maxcols, tp->allrowlen, tp->allrows, tp->bod}; }
void set_sizes(Table* tp, const Sizes& s) {
  tp->maxpar = s.maxpar;
  tp->maxcols = s.maxcols;
  tp->allrowlen = s.allrowlen;
  tp->allrows = s.allrows;
  tp->bod = s.bod;
}

// For each order, the table's layout under new sizes written into a new
// file: the copy opens as a table with the same header parameter, columns
// and values; its free column slots and added parameter slots are zero and
// blank.
TEST_F(BinTable, LayoutUnderNewSizesIntoAnotherFile) {
  struct Case {
    int order;
    int addpar, addcols, addrowlen, allrows;  // allrows: column-ordered only (0: keep)
  };
  const Case cases[] = {
      {kRowOrdered, 3, 2, 0, 0},   {kRowOrdered, 0, 0, 6, 0},   {kRowOrdered, 2, 0, 4, 0},
      {kColOrdered, 3, 2, 0, 0},   {kColOrdered, 0, 0, 0, 221}, {kColOrdered, 1, 1, 0, 7},
  };
  int k = 0;
  for (const Case& c : cases) {
    const std::string name = "src" + std::to_string(k) + ".tab";
    const std::string copy = "copy" + std::to_string(k++) + ".tab";
    Table* tp = make(name, c.order, {{"n", kTyInt}, {"t", -6}, {"d", kTyDouble}}, 100);
    tbhadt(tp, "ZORKEY", "zor_value");
    for (int r = 1; r <= 5; ++r) {
      tbepti(tp, tp->cols[0].get(), r, 10 * r);
      tbeptt(tp, tp->cols[1].get(), r, "zor" + std::to_string(r));
    }
    const Sizes old = sizes_of(tp);
    Sizes now = old;
    now.maxpar += c.addpar;
    now.maxcols += c.addcols;
    now.allrowlen += c.addrowlen;
    if (c.allrows > 0) now.allrows = c.allrows;
    now.bod = tbtbod(now.maxpar, now.maxcols);
    const int fd = vos::open(path(copy), vos::NEW_FILE, vos::BINARY_FILE);
    set_sizes(tp, now);
    if (c.order == kRowOrdered)
      tbxscp(tp, tp->fd, fd, old.maxpar, old.maxcols, tp->ncols, old.allrowlen, tp->rowlen);
    else
      tbyscp(tp, tp->fd, fd, old.maxpar, old.maxcols, tp->ncols, old.allrows);
    vos::flush(fd);
    auto placeholder = bytes_of(path(copy));
    ASSERT_GE(placeholder.size(), 48u);
    for (int b = 0; b < 48; ++b) ASSERT_EQ(placeholder[std::size_t(b)], 0) << "size record byte " << b;
    size_record_into(tp, fd);
    vos::close(fd);
    set_sizes(tp, old);
    close(tp);

    auto b = file(copy);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[48]), 6), "ZORKEY");
    for (int n = 1 + 1; n <= now.maxpar; ++n)
      EXPECT_EQ(std::string(b.begin() + 48 + 80 * (n - 1), b.begin() + 48 + 80 * n), std::string(80, ' '))
          << "parameter slot " << n;
    const std::size_t c0 = 48 + 80 * std::size_t(now.maxpar);
    for (int s = 4; s <= now.maxcols; ++s)
      for (int i = 0; i < 64; ++i) ASSERT_EQ(b[c0 + 64 * std::size_t(s - 1) + std::size_t(i)], 0) << "slot " << s;

    Table* in = tbtopn(path(copy), kReadOnly, nullptr);
    EXPECT_EQ(in->nrows, 5);
    EXPECT_EQ(in->maxpar, now.maxpar);
    EXPECT_EQ(in->maxcols, now.maxcols);
    std::string kv;
    tbhgtt(in, "ZORKEY", kv, 79);
    EXPECT_EQ(kv, "zor_value");
    for (int r = 1; r <= 5; ++r) {
      int v = 0;
      std::string t;
      double d = 0;
      tbegti(in, in->cols[0].get(), r, v);
      tbegtt(in, in->cols[1].get(), r, t, 10);
      tbegtd(in, in->cols[2].get(), r, d);
      EXPECT_EQ(v, 10 * r) << copy << " row " << r;
      EXPECT_EQ(t, "zor" + std::to_string(r));
      EXPECT_EQ(d, 1.6e308);  // never written: null
    }
    if (c.order == kColOrdered && now.allrows > 100) {  // the added rows are null
      const std::size_t at = byte_of(long(tbyoff(in, in->cols[0].get(), now.allrows)));
      EXPECT_EQ(uint32_t(be32(b, at)), 0x80000001u) << "row " << now.allrows;
    }
    tbtclo(in);
  }
}

// The header copiers alone: parameter records 1..min(old, new) copied and
// added ones blank; column records placed under the new maxpar, the other
// slots up to maxcols zero.
TEST_F(BinTable, HeaderRecordCopiersIntoAnotherFile) {
  Table* tp = make("hdr.tab", kRowOrdered, {{"a", kTyInt}, {"b", kTyShort}});
  tbhadt(tp, "ZORONE", "1");
  tbhadt(tp, "ZORTWO", "2");
  const int oldmaxpar = tp->maxpar, oldmaxcols = tp->maxcols;
  const int fd = vos::open(path("hdr.out"), vos::NEW_FILE, vos::BINARY_FILE);
  tp->maxpar = oldmaxpar + 2;
  tp->maxcols = oldmaxcols + 1;
  tbtscd(tp, tp->fd, fd, oldmaxpar, tp->ncols);
  tbtscu(tp, tp->fd, fd, oldmaxpar);
  vos::close(fd);
  const int maxpar = tp->maxpar, maxcols = tp->maxcols;
  tp->maxpar = oldmaxpar;
  tp->maxcols = oldmaxcols;
  close(tp);
  auto in = file("hdr.tab");
  auto out = bytes_of(path("hdr.out"));
  fs::remove(path("hdr.out"));  // no table for the checker
  ASSERT_EQ(out.size(), std::size_t(48 + 80 * maxpar + 64 * maxcols));
  for (int i = 0; i < 48; ++i) EXPECT_EQ(out[std::size_t(i)], 0);  // not written
  EXPECT_TRUE(std::equal(in.begin() + 48, in.begin() + 48 + 80 * oldmaxpar, out.begin() + 48));
  for (int n = oldmaxpar + 1; n <= maxpar; ++n)
    EXPECT_EQ(std::string(out.begin() + 48 + 80 * (n - 1), out.begin() + 48 + 80 * n), std::string(80, ' '));
  const std::size_t c_in = 48 + 80 * std::size_t(oldmaxpar), c_out = 48 + 80 * std::size_t(maxpar);
  EXPECT_TRUE(std::equal(in.begin() + long(c_in), in.begin() + long(c_in) + 128, out.begin() + long(c_out)));
  for (std::size_t i = c_out + 128; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << "byte " << i;
}

// The element of row r of a column-ordered column lies at the body offset
// plus the column's offset times the allocated rows plus (r - 1) cells.
TEST_F(BinTable, ColumnOrderedElementOffsets) {
  Table* tp = make("yoff.tab", kColOrdered, {{"s", kTyShort}, {"i", kTyInt}, {"t", -7}}, 12);
  struct Case {
    int col, row, value;
  };
  const Case cases[] = {{0, 1, 11}, {0, 12, 22}, {1, 1, 33}, {1, 7, 44}, {2, 3, 0}};
  for (const Case& c : cases) {
    Column* cp = tp->cols[std::size_t(c.col)].get();
    const long long at = tbyoff(tp, cp, c.row);
    EXPECT_EQ(at, tp->bod + static_cast<long long>(cp->offset) * 12 + (c.row - 1) * cp->length);
    if (cp->dtype == kTyShort) tbepts(tp, cp, c.row, short(c.value));
    if (cp->dtype == kTyInt) tbepti(tp, cp, c.row, c.value);
    if (cp->dtype < 0) tbeptt(tp, cp, c.row, "zorabc");
  }
  close(tp);
  auto b = file("yoff.tab");
  Table* in = tbtopn(path("yoff.tab"), kReadOnly, nullptr);
  for (const Case& c : cases) {
    Column* cp = in->cols[std::size_t(c.col)].get();
    const std::size_t at = byte_of(long(tbyoff(in, cp, c.row)));
    if (cp->dtype == kTyShort) {
      EXPECT_EQ(be16(b, at), c.value);
    } else if (cp->dtype == kTyInt) {
      EXPECT_EQ(be32(b, at), c.value);
    } else {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[at]), 6), "zorabc");
    }
  }
  tbtclo(in);
}

// String elements of an array: written with tbxppt (cut at the element's
// size; a shorter text ends with a zero byte) and read with tbxgpt (each
// cut to maxch); a read past the file's end fails.
TEST_F(BinTable, StringArrayElementsMovers) {
  Table* tp = make("sarr.tab", kRowOrdered, {{"n", kTyInt}, {"s", -8, 4}});
  Column* cp = tp->cols[1].get();
  tbepti(tp, tp->cols[0].get(), 1, 1);
  const long first = long(tbxoff(tp, 1)) + cp->offset;  // element 1 of row 1
  const int esz = tbeszt(cp);
  ASSERT_EQ(esz, 4);
  const std::string put[4] = {"zor", "abcdefgh", "toolongtext", ""};
  tbxppt(tp, cp, first, put, vos::kMaxLine, 4);
  struct Case {
    int elem, n, maxch;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {1, 4, 20, {"zor", "abcdefgh", "toolongt", ""}},
      {2, 2, 3, {"abc", "too"}},
      {3, 1, 0, {""}},
      {4, 1, 8, {""}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got(std::size_t(c.n), "x");
    tbxgpt(tp, cp, first + (c.elem - 1) * esz, got.data(), c.maxch, c.n);
    EXPECT_EQ(got, c.want) << "from element " << c.elem;
  }
  // The bytes: "zor" then a zero byte; the 11 characters cut at 8.
  std::string tb[4];
  EXPECT_EQ(tbxagt(tp, cp, 1, tb, 20, 1, 4), 4);  // the array reader gives the same
  EXPECT_EQ(tb[2], "toolongt");
  try {
    std::string far[1];
    tbxgpt(tp, cp, first + 100 * tp->allrowlen, far, 8, 1);
    ADD_FAILURE() << "read past the end";
  } catch (const vos::Error& e) {
    EXPECT_NE(e.message().find("tbxgpt:  unexpected end of file"), std::string::npos) << e.message();
  }
  close(tp);
  auto b = file("sarr.tab");
  Table* in = tbtopn(path("sarr.tab"), kReadOnly, nullptr);
  const std::size_t at = byte_of(long(tbxoff(in, 1)) + in->cols[1]->offset);
  tbtclo(in);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[at]), 4), std::string("zor\0", 4));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[at + 8]), 8), "abcdefgh");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[at + 16]), 8), "toolongt");
  EXPECT_EQ(b[at + 24], 0);
}

}  // namespace
}  // namespace bintest
