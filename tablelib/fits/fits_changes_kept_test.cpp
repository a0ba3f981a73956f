// Changes of FITS tables from elsewhere that keep every other value or are
// refused whole, naming the column: the nulls appends, puts and undefined
// cells need (a TNULL outside the stored type, ASCII nulls, plain K
// columns), puts of each type's extremes, refused puts into new rows,
// float columns' special values and bit columns through copies, and the
// display formats of copies.  Files are made by CFITSIO directly;
// results are judged by CFITSIO, fitsverify and astropy.
#include <fitsio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "halvo/c_tables.h"
#include "tablelib/core/tables.h"
#include "tablelib/fits/testing/fits_testutil.h"
#include "testbed/scratch/scratch_dir.h"

using namespace fitstest;

namespace {

class FitsChanges : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { c_vosinit(); }
  std::string path(const std::string& name) const { return dir_.path(name); }
  quorel_testing::ScratchDir dir_{"tbchanges"};
};

// The cells of every integer column of extension 1 as astropy's table
// reader gives them ("--" for a masked one), a line per column.
std::string astropy_cells(const std::string& file) {
  return astropy(
      "import numpy as np\n"
      "from astropy.table import Table\n"
      "t = Table.read(path, hdu=1)\n"
      "for c in t.colnames:\n"
      "    if t[c].dtype.kind in 'iu':\n"
      "        m = np.ma.getmaskarray(t[c])\n"
      "        print(c, ' '.join('--' if k else str(int(v)) for v, k in zip(np.asarray(t[c]), m)))\n",
      file);
}

bool exists(const std::string& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0;
}

// The parameters from the first of keyword `first` on.
std::vector<Param> params_from(const std::vector<Param>& params, const std::string& first) {
  for (std::size_t i = 0; i < params.size(); ++i)
    if (params[i].keyword == first) return {params.begin() + static_cast<std::ptrdiff_t>(i), params.end()};
  return {};
}

TablePtr open_rw(const std::string& file) { return c_tbtopn((file + "[1]").c_str(), TBL_READ_WRITE, nullptr); }

// Writes a card "KEY = value" into the header open in CFITSIO.
void card(fitsfile* f, const std::string& key, const std::string& value, int& status) {
  ffprec(f, card_of(key, value).c_str(), &status);
}

}  // namespace

// A TNULL the stored type cannot hold (B -1, I 40000, J 2^40, none of whose
// cells holds its low bits) is replaced, where a cell must be undefined,
// by one of the type that no cell holds: the new row's cells, one set
// undefined and one put undefined read undefined for CFITSIO and astropy,
// and every other cell keeps its value.
TEST_F(FitsChanges, NullsOutsideTheStoredTypeAreReplaced) {
  const std::string file = path("outside.fits");
  ASSERT_EQ(make_table_file(file, BINARY_TBL, {{"B", "1B"}, {"I", "1I"}, {"J", "1J"}, {"S", "8A"}},
                            [](fitsfile* f, int& status) {
                              unsigned char b[3] = {255, 0, 7};
                              short i[3] = {-25536, 0, 8};
                              int j[3] = {-2147483647, 5, 9};
                              ffpclb(f, 1, 1, 1, 3, b, &status);
                              ffpcli(f, 2, 1, 1, 3, i, &status);
                              ffpclk(f, 3, 1, 1, 3, j, &status);
                              card(f, "TNULL1", "-1", status);
                              card(f, "TNULL2", "40000", status);
                              card(f, "TNULL3", "1099511627776", status);
                            }),
            0);
  TablePtr tp = open_rw(file);
  c_tbeptt(tp, c_tbcnum(tp, 4), 4, "zor");  // a new row: B, I, J undefined
  ColumnPtr b = c_tbcnum(tp, 1);
  c_tbrudf(tp, &b, 1, 2);
  c_tbeptd(tp, c_tbcnum(tp, 3), 2, 1.6e308);  // the undefined double
  c_tbtclo(tp);
  ASSERT_EQ(last_error(), "");
  EXPECT_EQ(integer_cells(file, 1), (std::vector<std::string>{"255", "null", "7", "null"}));
  EXPECT_EQ(integer_cells(file, 2), (std::vector<std::string>{"-25536", "0", "8", "null"}));
  EXPECT_EQ(integer_cells(file, 3), (std::vector<std::string>{"-2147483647", "null", "9", "null"}));
  EXPECT_EQ(key_of(file, 1, "TNULL1"), "254");
  EXPECT_EQ(key_of(file, 1, "TNULL2"), "-32767");
  EXPECT_EQ(key_of(file, 1, "TNULL3"), "-2147483648");
  const std::string report = verify(file);
  EXPECT_TRUE(clean(report)) << report;
  if (!have_astropy()) GTEST_SKIP() << kNoAstropy;
  EXPECT_EQ(astropy_cells(file), "B 255 -- 7 --\nI -25536 0 8 --\nJ -2147483647 -- 9 --\n");
}

// A J column whose TNULL is outside 32 bits and whose cells hold its low 32
// bits (which CFITSIO, and so the library, reads as undefined, and FITS
// readers as values) takes no new null: a new undefined cell is refused,
// at the close, naming the column, and the file is left as it was.  A put
// of those low bits is refused at once: it would read undefined.
TEST_F(FitsChanges, NullOutsideThirtyTwoBitsReadAsItsLowBits) {
  const std::string file = path("low.fits");
  ASSERT_EQ(make_table_file(file, BINARY_TBL, {{"J", "1J"}, {"S", "8A"}},
                            [](fitsfile* f, int& status) {
                              int j[2] = {0, 9};
                              ffpclk(f, 1, 1, 1, 2, j, &status);
                              card(f, "TNULL1", "1099511627776", status);
                            }),
            0);
  const std::string before = slurp(file);
  TablePtr tp = open_rw(file);
  int v = 7;
  c_tbegti(tp, c_tbcnum(tp, 1), 1, &v);
  EXPECT_EQ(v, -2147483647);  // undefined, as CFITSIO reads it
  c_tbepti(tp, c_tbcnum(tp, 1), 2, 0);
  EXPECT_TRUE(names_all(last_error(), {"`J'", "TNULL", "1099511627776"})) << last_error();
  c_tbeptt(tp, c_tbcnum(tp, 2), 3, "zor");
  EXPECT_EQ(last_error(), "");
  c_tbtclo(tp);
  EXPECT_TRUE(names_all(last_error(), {"`J'", "TNULL", "outside"})) << last_error();
  EXPECT_TRUE(slurp(file) == before) << "the file changed";
}

// A double put of a type's least value is that value, not its TNULL.
TEST_F(FitsChanges, LeastValuesPutAsDoubles) {
  const std::string file = path("least.fits");
  ASSERT_EQ(make_table_file(file, BINARY_TBL, {{"J", "1J"}, {"I", "1I"}},
                            [](fitsfile* f, int& status) {
                              int j = 1;
                              short i = 1;
                              ffpclk(f, 1, 1, 1, 1, &j, &status);
                              ffpcli(f, 2, 1, 1, 1, &i, &status);
                              card(f, "TNULL1", "999999", status);
                              card(f, "TNULL2", "-999", status);
                            }),
            0);
  TablePtr tp = open_rw(file);
  c_tbeptd(tp, c_tbcnum(tp, 1), 1, -2147483648.0);
  c_tbeptd(tp, c_tbcnum(tp, 2), 1, -32768.0);
  c_tbtclo(tp);
  ASSERT_EQ(last_error(), "");
  EXPECT_EQ(integer_cells(file, 1), (std::vector<std::string>{"-2147483648"}));
  EXPECT_EQ(integer_cells(file, 2), (std::vector<std::string>{"-32768"}));
}

// ASCII tables: a new row's undefined number takes a TNULL no field starts
// with, and a string field is undefined when blank: a field holding `*'
// stays a text (no TNULL makes it undefined), and one set undefined reads
// back undefined.
TEST_F(FitsChanges, AsciiNullsKeepEveryText) {
  const std::string file = path("ascii.fits");
  ASSERT_EQ(make_table_file(file, ASCII_TBL, {{"S", "A3"}, {"N", "I6"}},
                            [](fitsfile* f, int& status) {
                              char* s[2] = {const_cast<char*>("*"), const_cast<char*>("ab")};
                              int n[2] = {1, 2};
                              ffpcls(f, 1, 1, 1, 2, s, &status);
                              ffpclk(f, 2, 1, 1, 2, n, &status);
                            }),
            0);
  TablePtr tp = open_rw(file);
  c_tbeptt(tp, c_tbcnum(tp, 1), 4, "zz");  // new rows: N undefined
  ColumnPtr s = c_tbcnum(tp, 1);
  c_tbrudf(tp, &s, 1, 2);
  char text[16] = {0};
  c_tbegtt(tp, s, 2, text, 15);
  EXPECT_STREQ(text, "");
  c_tbtclo(tp);
  ASSERT_EQ(last_error(), "");
  EXPECT_EQ(key_of(file, 1, "TNULL1"), "");
  EXPECT_EQ(key_of(file, 1, "TNULL2"), "*");
  EXPECT_EQ(integer_cells(file, 2), (std::vector<std::string>{"1", "2", "null", "null"}));
  std::vector<std::string> texts;
  read_hdu(file, 1, [&](fitsfile* f, int& st) {
    for (int r = 1; r <= 4; ++r) {
      char buf[8] = {0};
      char* p = buf;
      int any = 0;
      ffgcvs(f, 1, r, 1, 1, const_cast<char*>("NULL"), &p, &any, &st);
      texts.push_back(buf);
    }
  });
  EXPECT_EQ(texts, (std::vector<std::string>{"*", " ", " ", "zz"}));  // blanks: no null
  const std::string report = verify(file);
  EXPECT_TRUE(clean(report)) << report;
}

// A put refused into a row past the last leaves no row behind: an
// element's, a column range's, a row's.
TEST_F(FitsChanges, RefusedPutAddsNoRow) {
  const std::string file = path("refused.fits");
  ASSERT_EQ(make_table_file(file, BINARY_TBL, {{"K", "1K"}},
                            [](fitsfile* f, int& status) {
                              LONGLONG k[2] = {1, 2};
                              ffpcljj(f, 1, 1, 1, 2, k, &status);
                              card(f, "TSCAL1", "0.5", status);
                            }),
            0);
  const std::string before = slurp(file);
  TablePtr tp = open_rw(file);
  c_tbeptd(tp, c_tbcnum(tp, 1), 3, 1e19);
  EXPECT_TRUE(names_all(last_error(), {"`K'", "64-bit"})) << last_error();
  EXPECT_EQ(c_tbpsta(tp, TBL_NROWS), 2);
  const double range[2] = {1.0, 1e19};  // a column range, an array and a row
  c_tbcptd(tp, c_tbcnum(tp, 1), range, 3, 4);
  EXPECT_TRUE(names_all(last_error(), {"`K'", "64-bit"})) << last_error();
  ColumnPtr k = c_tbcnum(tp, 1);
  c_tbrptd(tp, &k, range + 1, 1, 5);
  EXPECT_TRUE(names_all(last_error(), {"`K'", "64-bit"})) << last_error();
  EXPECT_EQ(c_tbpsta(tp, TBL_NROWS), 2);
  c_tbtclo(tp);
  EXPECT_EQ(last_error(), "");
  EXPECT_TRUE(slurp(file) == before) << "the file changed";
}

// A row put into a row that is there, of which one column refuses its
// value, leaves every cell of the row as it was, those of the columns
// before it too, whatever the type of the values put.
TEST_F(FitsChanges, RefusedRowPutKeepsTheRow) {
  const std::string file = path("rowput.fits");
  ASSERT_EQ(make_table_file(file, BINARY_TBL, {{"J", "1J"}, {"B", "1B"}, {"L", "1J"}},
                            [](fitsfile* f, int& status) {
                              int j[2] = {7, 8};
                              ffpclk(f, 1, 1, 1, 2, j, &status);
                              unsigned char b[2] = {1, 2};
                              ffpclb(f, 2, 1, 1, 2, b, &status);
                              ffpclk(f, 3, 1, 1, 2, j, &status);
                            }),
            0);
  const std::string before = slurp(file);
  TablePtr tp = open_rw(file);
  ColumnPtr cols[3] = {c_tbcnum(tp, 1), c_tbcnum(tp, 2), c_tbcnum(tp, 3)};
  const double d[3] = {70, 300, 71};  // 300 is past a byte
  c_tbrptd(tp, cols, d, 3, 1);
  EXPECT_TRUE(names_all(last_error(), {"`B'", "300"})) << last_error();
  const float r[3] = {70, 300, 71};
  c_tbrptr(tp, cols, r, 3, 2);
  EXPECT_TRUE(names_all(last_error(), {"`B'", "300"})) << last_error();
  const int i[3] = {70, -1, 71};
  c_tbrpti(tp, cols, i, 3, 1);
  EXPECT_TRUE(names_all(last_error(), {"`B'", "-1"})) << last_error();
  const short sh[3] = {70, 256, 71};
  c_tbrpts(tp, cols, sh, 3, 2);
  EXPECT_TRUE(names_all(last_error(), {"`B'", "256"})) << last_error();
  c_tbtclo(tp);
  EXPECT_EQ(last_error(), "");
  EXPECT_TRUE(slurp(file) == before) << "the file changed";
  EXPECT_EQ(integer_cells(file, 1), (std::vector<std::string>{"7", "8"}));
}

// A K column scaled by a fraction stores (value - TZERO) / TSCAL, halves
// away from zero, and refuses by name what 64 bits do not hold, 2^63
// (which CFITSIO wraps to -2^63) among them; an unsigned one refuses -1.
TEST_F(FitsChanges, ScaledKColumnsKeepTheirEnds) {
  const std::string file = path("scaledk.fits");
  ASSERT_EQ(make_table_file(file, BINARY_TBL, {{"H", "1K"}, {"Q", "1K"}, {"M", "1K"}, {"T", "1K"}, {"U", "1K"}},
                            [](fitsfile* f, int& status) {
                              LONGLONG z[1] = {0};
                              for (int c = 1; c <= 4; ++c) ffpcljj(f, c, 1, 1, 1, z, &status);
                              ULONGLONG u = 5;
                              card(f, "TSCAL1", "0.5", status);
                              card(f, "TSCAL2", "0.25", status);
                              card(f, "TSCAL3", "-0.5", status);
                              card(f, "TSCAL4", "1E-3", status);
                              card(f, "TZERO5", "9223372036854775808", status);
                              ffrdef(f, &status);
                              ffpclujj(f, 5, 1, 1, 1, &u, &status);
                            }),
            0);
  TablePtr tp = open_rw(file);
  const struct {
    int col;
    double value;
  } refused[] = {{1, 4611686018427387904.0}, {2, 2305843009213693952.0}, {3, -4611686018427387904.0},
                 {4, 9223372036854775.808}};
  for (const auto& r : refused) {
    c_tbeptd(tp, c_tbcnum(tp, r.col), 1, r.value);
    EXPECT_TRUE(names_all(last_error(), {"64-bit", "row 1"})) << r.col << ": " << last_error();
  }
  c_tbepti(tp, c_tbcnum(tp, 5), 1, -1);
  EXPECT_TRUE(names_all(last_error(), {"`U'", "64-bit"})) << last_error();
  // Stored halves away from zero: 0.25 / 0.5 = 0.5 is 1, -0.25 / 0.5 is -1.
  c_tbeptd(tp, c_tbcnum(tp, 1), 1, 0.25);
  c_tbeptd(tp, c_tbcnum(tp, 1), 2, -0.25);
  c_tbtclo(tp);
  ASSERT_EQ(last_error(), "");
  // An unsigned column's new cell starts clear (0): it has no TNULL.
  EXPECT_EQ(integer_cells(file, 5), (std::vector<std::string>{"5", "0"}));
  std::vector<LONGLONG> raw;
  read_hdu(file, 1, [&](fitsfile* f, int& s) {
    fftscl(f, 1, 1.0, 0.0, &s);
    raw.resize(2);
    int any = 0;
    ffgcvjj(f, 1, 1, 1, 2, 0, raw.data(), &any, &s);
  });
  EXPECT_EQ(raw, (std::vector<LONGLONG>{1, -1}));
}

// A float column reads as FITS 4.0 reads it: NaN undefined, infinities
// values; so copies keep infinities and -0.0 (into FITS directly and
// through a binary table), as CFITSIO's raw read of the copy shows.  A
// cell holding the library's undefined value (1.6e308, 1.6e38) can't be
// told from an undefined one: its read, and so a copy, is refused naming
// the column and the row, and no copy is left.
TEST_F(FitsChanges, FloatSpecialValuesThroughCopies) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  const std::string file = path("floats.fits");
  ASSERT_EQ(make_table_file(file, BINARY_TBL, {{"D", "1D"}, {"E", "1E"}},
                            [&](fitsfile* f, int& status) {
                              double d[5] = {inf, -inf, nan, -0.0, 1.5};
                              float e[5] = {static_cast<float>(inf), static_cast<float>(-inf),
                                            static_cast<float>(nan), -0.0f, 2.5f};
                              ffpcld(f, 1, 1, 1, 5, d, &status);
                              ffpcle(f, 2, 1, 1, 5, e, &status);
                            }),
            0);
  TablePtr tp = c_tbtopn((file + "[1]").c_str(), TBL_READ_ONLY, nullptr);
  double v[5] = {0};
  for (int r = 1; r <= 5; ++r) c_tbegtd(tp, c_tbcnum(tp, 1), r, &v[r - 1]);
  float e1 = 0;
  c_tbegtr(tp, c_tbcnum(tp, 2), 1, &e1);
  c_tbtclo(tp);
  ASSERT_EQ(last_error(), "");
  EXPECT_EQ(v[0], inf);
  EXPECT_EQ(v[1], -inf);
  EXPECT_EQ(v[2], 1.6e308);  // undefined
  EXPECT_TRUE(v[3] == 0 && std::signbit(v[3]));
  EXPECT_EQ(e1, std::numeric_limits<float>::infinity());
  const std::string direct = path("direct.fits"), binary = path("through.tab"), back = path("back.fits");
  c_tbtcpy((file + "[1]").c_str(), direct.c_str());
  c_tbtcpy((file + "[1]").c_str(), binary.c_str());
  c_tbtcpy(binary.c_str(), back.c_str());
  ASSERT_EQ(last_error(), "");
  for (const std::string& copy : {direct, back}) {
    for (int col : {1, 2}) {
      std::vector<double> got;
      ASSERT_EQ(read_column(copy, 1, col, TDOUBLE, 0.0, got), 0) << copy;
      ASSERT_EQ(got.size(), 5u) << copy;
      EXPECT_EQ(got[0], inf) << copy;
      EXPECT_EQ(got[1], -inf) << copy;
      EXPECT_TRUE(std::isnan(got[2])) << copy;
      EXPECT_TRUE(got[3] == 0 && std::signbit(got[3])) << copy;
    }
  }

  const struct {
    const char* form;
    double value;
  } undefined[] = {{"1D", 1.6e308}, {"1E", 1.6e38}, {"1D", static_cast<double>(1.6e38f)}};
  for (const auto& u : undefined) {
    const std::string name = path("indef.fits"), copy = path("indefcopy.fits");
    ASSERT_EQ(make_table_file(name, BINARY_TBL, {{"F", u.form}},
                              [&](fitsfile* f, int& status) {
                                double d[2] = {1.0, u.value};
                                ffpcld(f, 1, 1, 1, 2, d, &status);
                              }),
              0);
    TablePtr in = c_tbtopn((name + "[1]").c_str(), TBL_READ_ONLY, nullptr);
    double got = 0;
    c_tbegtd(in, c_tbcnum(in, 1), 2, &got);
    EXPECT_TRUE(names_all(last_error(), {"`F'", "row 2", "undefined"})) << u.form << ": " << last_error();
    c_tbtclo(in);
    c_tbtcpy((name + "[1]").c_str(), copy.c_str());
    EXPECT_TRUE(names_all(last_error(), {"`F'", "row 2"})) << u.form << ": " << last_error();
    EXPECT_FALSE(exists(copy)) << u.form;
  }
}

// A plain K column without TNULL takes one no cell holds where a new row's
// cell is undefined (its cell read 0 before).
TEST_F(FitsChanges, PlainKColumnTakesANull) {
  const std::string file = path("plaink.fits");
  ASSERT_EQ(make_table_file(file, BINARY_TBL, {{"K", "1K"}, {"S", "8A"}},
                            [](fitsfile* f, int& status) {
                              LONGLONG k[2] = {0, 5};
                              ffpcljj(f, 1, 1, 1, 2, k, &status);
                            }),
            0);
  TablePtr tp = open_rw(file);
  c_tbeptt(tp, c_tbcnum(tp, 2), 3, "zor");
  c_tbtclo(tp);
  ASSERT_EQ(last_error(), "");
  EXPECT_EQ(integer_cells(file, 1), (std::vector<std::string>{"0", "5", "null"}));
  EXPECT_EQ(key_of(file, 1, "TNULL1"), "-9223372036854775808");
  const std::string report = verify(file);
  EXPECT_TRUE(clean(report)) << report;
  if (!have_astropy()) GTEST_SKIP() << kNoAstropy;
  EXPECT_EQ(astropy_cells(file), "K 0 5 --\n");
}

// A bit column is copied into FITS as the bit column it is (9X, no TNULL),
// and refused by name where another storage would hold its bytes as
// numbers; no such file is left.
TEST_F(FitsChanges, BitColumnsCopiedAsBits) {
  const std::string file = path("bits.fits");
  ASSERT_EQ(make_table_file(file, BINARY_TBL, {{"X", "9X"}, {"N", "1J"}},
                            [](fitsfile* f, int& status) {
                              char bits[18] = {1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1};
                              ffpclx(f, 1, 1, 1, 9, bits, &status);
                              ffpclx(f, 1, 2, 1, 9, bits + 9, &status);
                              int n[2] = {1, 2};
                              ffpclk(f, 2, 1, 1, 2, n, &status);
                            }),
            0);
  const std::string copy = path("bitcopy.fits");
  c_tbtcpy((file + "[1]").c_str(), copy.c_str());
  ASSERT_EQ(last_error(), "");
  EXPECT_EQ(key_of(copy, 1, "TFORM1"), "9X");
  EXPECT_EQ(key_of(copy, 1, "TNULL1"), "");
  auto bits_of = [](const std::string& name) {
    std::vector<int> out;
    read_hdu(name, 1, [&](fitsfile* f, int& s) {
      for (int r = 1; r <= 2; ++r) {
        char b[9] = {0};
        ffgcx(f, 1, r, 1, 9, b, &s);
        out.insert(out.end(), b, b + 9);
      }
    });
    return out;
  };
  EXPECT_EQ(bits_of(copy), bits_of(file));
  const std::string report = verify(copy);
  EXPECT_TRUE(clean(report)) << report;
  for (const char* other : {"bits.tab", "bits.txt"}) {
    const std::string name = path(other);
    c_tbtcpy((file + "[1]").c_str(), name.c_str());
    EXPECT_TRUE(names_all(last_error(), {"`X'", "9X"})) << other << ": " << last_error();
    EXPECT_FALSE(exists(name)) << other;
  }
  if (!have_astropy()) GTEST_SKIP() << kNoAstropy;
  const std::string read = "h = fits.open(path)\nprint([list(map(int, r)) for r in h[1].data['X']])\n";
  EXPECT_EQ(astropy(read, copy), astropy(read, file));
}

// Setting a cell undefined names the column where it cannot be done (a
// scaled column without TNULL, bits), and works where a null no cell
// holds can be taken (an unscaled J column without TNULL).
TEST_F(FitsChanges, UndefinedCellsNameTheirColumn) {
  const std::string file = path("undefined.fits");
  ASSERT_EQ(make_table_file(file, BINARY_TBL, {{"J", "1J"}, {"U", "1I"}, {"X", "9X"}},
                            [](fitsfile* f, int& status) {
                              int j[2] = {1, 2};
                              ffpclk(f, 1, 1, 1, 2, j, &status);
                              card(f, "TZERO2", "32768", status);
                              ffrdef(f, &status);
                              unsigned short u[2] = {1, 65535};
                              ffpclui(f, 2, 1, 1, 2, u, &status);
                            }),
            0);
  TablePtr tp = open_rw(file);
  for (int c : {2, 3}) {
    ColumnPtr cp = c_tbcnum(tp, c);
    c_tbrudf(tp, &cp, 1, 1);
    EXPECT_TRUE(names_all(last_error(), {c == 2 ? "`U'" : "`X'", "no undefined value"})) << last_error();
  }
  ColumnPtr j = c_tbcnum(tp, 1);
  c_tbrudf(tp, &j, 1, 2);
  c_tbtclo(tp);
  ASSERT_EQ(last_error(), "");
  EXPECT_EQ(integer_cells(file, 1), (std::vector<std::string>{"1", "null"}));
  EXPECT_EQ(integer_cells(file, 2), (std::vector<std::string>{"1", "65535"}));
}

// Copies write display formats fitsverify takes: an ASCII D8.4 column's
// (E8.4 would be too narrow for its digits), and a scaled J column's
// octal one, which comes back through a binary table as a double.
TEST_F(FitsChanges, CopiedDisplayFormatsPassFitsverify) {
  const std::string ascii = path("d84.fits"), octal = path("o12.fits");
  // (No number fits D8.4 written with four digits: the column holds no rows.)
  ASSERT_EQ(make_table_file(ascii, ASCII_TBL, {{"D", "D8.4"}}, [](fitsfile*, int&) {}), 0);
  ASSERT_EQ(make_table_file(octal, BINARY_TBL, {{"J", "1J"}},
                            [](fitsfile* f, int& status) {
                              int j[2] = {8, 9};
                              ffpclk(f, 1, 1, 1, 2, j, &status);
                              ffpkys(f, "TDISP1", "O12", "", &status);
                              card(f, "TSCAL1", "2", status);
                            }),
            0);
  const std::string a = path("d84copy.fits"), tab = path("o12.tab"), o = path("o12copy.fits");
  c_tbtcpy((ascii + "[1]").c_str(), a.c_str());
  c_tbtcpy((octal + "[1]").c_str(), tab.c_str());
  c_tbtcpy(tab.c_str(), o.c_str());
  ASSERT_EQ(last_error(), "");
  for (const std::string& copy : {a, o}) {
    const std::string report = verify(copy);
    EXPECT_TRUE(clean(report)) << copy << ": " << report;
  }
  EXPECT_EQ(key_of(a, 1, "TDISP1"), "E9.4");
  EXPECT_EQ(column_doubles(o, 1, 1), (std::vector<double>{16, 18}));
}

// Lines of the null an append takes: a B column holding 255, 254 and 253
// takes 252 (the search window holds one value more than the column), a
// put of a null chosen in the session is refused (it would read
// undefined), and a row whose every cell is put takes no TNULL at all.
TEST_F(FitsChanges, NullsAnAppendTakes) {
  auto make = [](const std::string& file) {
    return make_table_file(file, BINARY_TBL, {{"B", "1B"}, {"I", "1I"}, {"J", "1J"}, {"K", "1K"}},
                           [](fitsfile* f, int& status) {
                             unsigned char b[3] = {255, 254, 253};
                             ffpclb(f, 1, 1, 1, 3, b, &status);
                             short i[3] = {1, 2, 3};
                             ffpcli(f, 2, 1, 1, 3, i, &status);
                             int j[3] = {1, 2, 3};
                             ffpclk(f, 3, 1, 1, 3, j, &status);
                             LONGLONG k[3] = {1, 2, 3};
                             ffpcljj(f, 4, 1, 1, 3, k, &status);
                           });
  };
  // Every cell of the new row put: no column needs a null.
  const std::string put = path("put.fits");
  ASSERT_EQ(make(put), 0);
  TablePtr tp = open_rw(put);
  for (int c = 1; c <= 4; ++c) c_tbepti(tp, c_tbcnum(tp, c), 4, 100 + c);
  c_tbtclo(tp);
  ASSERT_EQ(last_error(), "");
  for (const char* key : {"TNULL1", "TNULL2", "TNULL3", "TNULL4"}) EXPECT_EQ(key_of(put, 1, key), "") << key;
  EXPECT_EQ(integer_cells(put, 1), (std::vector<std::string>{"255", "254", "253", "101"}));
  // B left undefined: the first value no cell holds, from 255 down.
  const std::string file = path("bytes.fits");
  ASSERT_EQ(make(file), 0);
  tp = open_rw(file);
  for (int c = 2; c <= 4; ++c) c_tbepti(tp, c_tbcnum(tp, c), 4, 100 + c);
  int n = 0;
  c_tbegti(tp, c_tbcnum(tp, 1), 4, &n);  // the read gives the cell its null
  EXPECT_EQ(n, -2147483647);
  c_tbepti(tp, c_tbcnum(tp, 1), 1, 252);
  EXPECT_TRUE(names_all(last_error(), {"TNULL", "`B'"})) << last_error();
  c_tbtclo(tp);
  EXPECT_EQ(last_error(), "");
  EXPECT_EQ(key_of(file, 1, "TNULL1"), "252");
  EXPECT_EQ(integer_cells(file, 1), (std::vector<std::string>{"255", "254", "253", "null"}));
  EXPECT_EQ(key_of(file, 1, "TNULL2"), "");
}

// The elements of an array cell put in a new row keep their values and
// the others are undefined; a column whose first candidates of a null
// are all held (one cell of more elements than a search marks one by one)
// takes the first free one after them.
TEST_F(FitsChanges, ArrayCellsTakeNullsInBoundedMemory) {
  const std::string file = path("array.fits");
  constexpr long kHeld = (1L << 18) + 1;  // INT_MIN .. INT_MIN + 2^18
  const std::string form = std::to_string(kHeld) + "J";
  ASSERT_EQ(make_table_file(file, BINARY_TBL, {{"A", "4J"}, {"W", form.c_str()}},
                            [&](fitsfile* f, int& status) {
                              int a[4] = {1, 2, 3, 4};
                              ffpclk(f, 1, 1, 1, 4, a, &status);
                              std::vector<int> w(static_cast<std::size_t>(kHeld));
                              for (long k = 0; k < kHeld; ++k) w[static_cast<std::size_t>(k)] = static_cast<int>(-2147483648LL + k);
                              ffpclk(f, 2, 1, 1, kHeld, w.data(), &status);
                            }),
            0);
  TablePtr tp = open_rw(file);
  const int mid[2] = {7, 8};
  c_tbapti(tp, c_tbcnum(tp, 1), 4, mid, 2, 2);  // rows 2 and 3 wait whole
  c_tbtclo(tp);
  ASSERT_EQ(last_error(), "");
  std::vector<std::string> a;
  read_hdu(file, 1, [&](fitsfile* f, int& s) {
    LONGLONG v[12] = {0};
    char null[12] = {0};
    int any = 0;
    ffgcfjj(f, 1, 2, 1, 12, v, null, &any, &s);
    for (int k = 0; k < 12; ++k) a.push_back(null[k] ? "null" : std::to_string(v[k]));
  });
  EXPECT_EQ(a, (std::vector<std::string>{"null", "null", "null", "null", "null", "null", "null", "null",
                                         "null", "7", "8", "null"}));
  EXPECT_EQ(key_of(file, 1, "TNULL1"), "-2147483647");
  EXPECT_EQ(key_of(file, 1, "TNULL2"), std::to_string(-2147483648LL + kHeld));
  const std::string report = verify(file);
  EXPECT_TRUE(clean(report)) << report;
}

// K columns: a copy of one without TNULL gets none (its zeros stay
// values), and an int or short get of a value that is its type's least
// gives undefined, as the other gets do.
TEST_F(FitsChanges, KColumnsCopiedAndReadNarrow) {
  const std::string file = path("k.fits");
  ASSERT_EQ(make_table_file(file, BINARY_TBL, {{"K", "1K"}},
                            [](fitsfile* f, int& status) {
                              LONGLONG k[3] = {0, -2147483648LL, -32768};
                              ffpcljj(f, 1, 1, 1, 3, k, &status);
                            }),
            0);
  const std::string copy = path("kcopy.fits");
  c_tbtcpy((file + "[1]").c_str(), copy.c_str());
  ASSERT_EQ(last_error(), "");
  EXPECT_EQ(key_of(copy, 1, "TNULL1"), "");
  EXPECT_EQ(integer_cells(copy, 1), (std::vector<std::string>{"0", "-2147483648", "-32768"}));
  TablePtr tp = c_tbtopn((file + "[1]").c_str(), TBL_READ_ONLY, nullptr);
  int i = 0;
  short s = 0;
  c_tbegti(tp, c_tbcnum(tp, 1), 2, &i);
  c_tbegts(tp, c_tbcnum(tp, 1), 3, &s);
  c_tbtclo(tp);
  EXPECT_EQ(i, -2147483647);
  EXPECT_EQ(s, -32767);
}

// Header cards: a long string's CONTINUE cards are its parameter's (a
// bare CONTINUE too), a stray CONTINUE card ending in `&' takes no
// CONTINUE card after it into it, and a HIERARCH card without `=' is a
// text.  Replacing a long string by a number leaves none of its CONTINUE
// cards, and by a text keeps the comment of its last card.
TEST_F(FitsChanges, LongStringsAndStrayCards) {
  const std::string file = path("cards.fits");
  const std::vector<std::string> written = {
      "LONGA   = 'first &'           / first comment",
      "CONTINUE  'second &'",
      "CONTINUE  'third'             / last comment",
      "LONGB   = 'abc&'",
      "CONTINUE",
      "STRAYK  = 'x'",
      "CONTINUE  'stray&'",
      "CONTINUE  'next'",
      "HIERARCH ZOR NOTE some text",
      "LONGC   = 'ab&'               / c1",
      "CONTINUE  'cd'                / c2",
  };
  ASSERT_EQ(make_file(file, [&](fitsfile* f, int& status) {
              for (const std::string& c : written) ffprec(f, c.c_str(), &status);
            }),
            0);
  TablePtr tp = c_tbtopn((file + "[1]").c_str(), TBL_READ_ONLY, nullptr);
  const std::vector<Param> params = params_from(params_of(tp), "LONGA");
  c_tbtclo(tp);
  ASSERT_EQ(last_error(), "");
  const std::vector<Param> want = {
      {"LONGA", TBL_TY_CHAR, "first second third"},
      {"LONGB", TBL_TY_CHAR, "abc"},
      {"STRAYK", TBL_TY_CHAR, "x"},
      {"CONTINUE", TBL_TY_CHAR, "'stray&'"},  // its text, as a card of no value
      {"CONTINUE", TBL_TY_CHAR, "'next'"},
      {"HIERARCH", TBL_TY_CHAR, "ZOR NOTE some text"},
      {"LONGC", TBL_TY_CHAR, "abcd"},
  };
  EXPECT_EQ(params, want);

  tbl::Table* t = tbl::tbtopn(file + "[1]", tbl::kReadWrite, nullptr);
  int longa = 0, longc = 0;
  tbl::tbhfkw(t, "LONGA", longa);
  tbl::tbhpnp(t, longa, "LONGA", tbl::kTyInt, "5");
  tbl::tbhfkw(t, "LONGC", longc);
  tbl::tbhpnp(t, longc, "LONGC", tbl::kTyChar, "new");
  tbl::tbtclo(t);
  const std::vector<std::string> after = cards_from(cards_of(file, 1), "LONGA");
  ASSERT_GE(after.size(), 2u);
  EXPECT_EQ(after[0], "LONGA   =                    5 / last comment");
  EXPECT_EQ(after[1].substr(0, 8), "LONGB   ");
  const std::vector<std::string> c = cards_from(after, "LONGC");
  ASSERT_GE(c.size(), 1u);
  EXPECT_NE(c[0].find("'new"), std::string::npos) << c[0];
  EXPECT_NE(c[0].find("/ c2"), std::string::npos) << c[0];
  EXPECT_TRUE(c.size() == 1 || c[1].substr(0, 8) != "CONTINUE") << c[1];
}

// -0.0 keeps its sign through row copies into every storage type, as
// through table copies.
TEST_F(FitsChanges, NegativeZeroThroughRowCopies) {
  const std::string file = path("zero.fits");
  ASSERT_EQ(make_table_file(file, BINARY_TBL, {{"D", "1D"}, {"E", "1E"}},
                            [](fitsfile* f, int& status) {
                              double d = -0.0;
                              ffpcld(f, 1, 1, 1, 1, &d, &status);
                              ffpcld(f, 2, 1, 1, 1, &d, &status);
                            }),
            0);
  for (const Store& s : kStores) {
    const std::string out = path(std::string("zero_") + s.file);
    TablePtr in = c_tbtopn((file + "[1]").c_str(), TBL_READ_ONLY, nullptr);
    TablePtr tp = c_tbtopn(out.c_str(), TBL_NEW_FILE, nullptr);
    if (s.type != 0) c_tbpset(tp, TBL_TYPE, s.type);
    ColumnPtr d = nullptr, e = nullptr;
    c_tbcdef1(tp, &d, "d", "", "", TBL_TY_DOUBLE, 1);
    c_tbcdef1(tp, &e, "e", "", "", TBL_TY_REAL, 1);
    c_tbtcre(tp);
    c_tbrcpy(in, tp, 1, 1);
    c_tbtclo(tp);
    c_tbtclo(in);
    ASSERT_EQ(last_error(), "") << s.file;
    tp = c_tbtopn(out.c_str(), TBL_READ_ONLY, nullptr);
    double back = 1;
    float real = 1;
    c_tbegtd(tp, c_tbcnum(tp, 1), 1, &back);
    c_tbegtr(tp, c_tbcnum(tp, 2), 1, &real);
    c_tbtclo(tp);
    EXPECT_TRUE(back == 0 && std::signbit(back)) << s.file << " " << back;
    EXPECT_TRUE(real == 0 && std::signbit(real)) << s.file << " " << real;
  }
}

// Puts a column would not keep are refused naming the column and the
// row, the file left as it was: a value a scaled column would store as
// its TNULL, a NaN it would store as what a cast of it gives, a double an
// E column would store as an infinity, an infinity or a NaN in an ASCII
// table's field.
TEST_F(FitsChanges, PutsAColumnWouldNotKeepAreRefused) {
  const std::string binary = path("scaledj.fits"), ascii = path("asciif.fits");
  ASSERT_EQ(make_table_file(binary, BINARY_TBL, {{"J", "1J"}, {"E", "1E"}},
                            [](fitsfile* f, int& status) {
                              int j = 1;
                              float e = 1;
                              ffpclk(f, 1, 1, 1, 1, &j, &status);
                              ffpcle(f, 2, 1, 1, 1, &e, &status);
                              card(f, "TSCAL1", "2", status);
                              card(f, "TZERO1", "10", status);
                              card(f, "TNULL1", "7", status);
                            }),
            0);
  ASSERT_EQ(make_table_file(ascii, ASCII_TBL, {{"F", "F12.4"}},
                            [](fitsfile* f, int& status) {
                              double d = 1.5;
                              ffpcld(f, 1, 1, 1, 1, &d, &status);
                            }),
            0);
  const std::string binary_before = slurp(binary), ascii_before = slurp(ascii);
  TablePtr tp = open_rw(binary);
  c_tbeptd(tp, c_tbcnum(tp, 1), 1, 24.0);  // stored (24 - 10) / 2 = 7
  EXPECT_TRUE(names_all(last_error(), {"`J'", "TNULL", "row 1"})) << last_error();
  c_tbepti(tp, c_tbcnum(tp, 1), 1, 24);
  EXPECT_TRUE(names_all(last_error(), {"`J'", "TNULL"})) << last_error();
  c_tbeptd(tp, c_tbcnum(tp, 1), 1, std::nan(""));
  EXPECT_TRUE(names_all(last_error(), {"`J'", "no number"})) << last_error();
  c_tbeptd(tp, c_tbcnum(tp, 2), 1, 1e300);
  EXPECT_TRUE(names_all(last_error(), {"`E'", "floats"})) << last_error();
  c_tbtclo(tp);
  EXPECT_EQ(last_error(), "");
  tp = open_rw(ascii);
  for (double d : {std::numeric_limits<double>::infinity(), std::nan("")}) {
    c_tbeptd(tp, c_tbcnum(tp, 1), 1, d);
    EXPECT_TRUE(names_all(last_error(), {"`F'", "ASCII"})) << last_error();
  }
  c_tbtclo(tp);
  EXPECT_EQ(last_error(), "");
  EXPECT_TRUE(slurp(binary) == binary_before) << "the binary file changed";
  EXPECT_TRUE(slurp(ascii) == ascii_before) << "the ASCII file changed";
}

// Values CFITSIO would write changed before it fails (or without failing)
// are refused before anything is written: a byte column's value past a
// byte, a bit column's byte past its bits (9X: the last byte's lowest
// seven) or past a byte, an unsigned column's value past its integers,
// an ASCII field's number too wide for it.  A text of a short column's
// least value is that value.
TEST_F(FitsChanges, PutsCfitsioWouldCutAreRefusedFirst) {
  const std::string binary = path("cut.fits"), ascii = path("cutascii.fits");
  ASSERT_EQ(make_table_file(binary, BINARY_TBL, {{"B", "1B"}, {"X", "9X"}, {"U", "1I"}, {"I", "1I"}},
                            [](fitsfile* f, int& status) {
                              unsigned char b = 9;
                              ffpclb(f, 1, 1, 1, 1, &b, &status);
                              unsigned char x[2] = {5, 128};
                              ffpclb(f, 2, 1, 1, 2, x, &status);
                              short i = 3;
                              ffpcli(f, 4, 1, 1, 1, &i, &status);
                              card(f, "TZERO3", "32768", status);
                              ffrdef(f, &status);
                              unsigned short u = 7;
                              ffpclui(f, 3, 1, 1, 1, &u, &status);
                            }),
            0);
  ASSERT_EQ(make_table_file(ascii, ASCII_TBL, {{"N", "I4"}, {"F", "F8.2"}},
                            [](fitsfile* f, int& status) {
                              int n = 12;
                              double d = 1.5;
                              ffpclk(f, 1, 1, 1, 1, &n, &status);
                              ffpcld(f, 2, 1, 1, 1, &d, &status);
                            }),
            0);
  const std::string binary_before = slurp(binary), ascii_before = slurp(ascii);
  TablePtr tp = open_rw(binary);
  c_tbeptd(tp, c_tbcnum(tp, 1), 1, -73.0);
  EXPECT_TRUE(names_all(last_error(), {"`B'", "bytes"})) << last_error();
  c_tbepti(tp, c_tbcnum(tp, 2), 1, 300);
  EXPECT_TRUE(names_all(last_error(), {"`X'", "byte"})) << last_error();
  const short pad = 129;  // the ninth bit and one past it
  c_tbapts(tp, c_tbcnum(tp, 2), 1, &pad, 2, 1);
  EXPECT_TRUE(names_all(last_error(), {"`X'", "bits past"})) << last_error();
  c_tbeptd(tp, c_tbcnum(tp, 3), 1, 70000.0);
  EXPECT_TRUE(names_all(last_error(), {"`U'", "beyond"})) << last_error();
  c_tbtclo(tp);
  EXPECT_EQ(last_error(), "");
  tp = open_rw(ascii);
  c_tbepti(tp, c_tbcnum(tp, 1), 1, 12345);
  EXPECT_TRUE(names_all(last_error(), {"`N'", "too wide", "I4"})) << last_error();
  c_tbeptd(tp, c_tbcnum(tp, 2), 1, 123456.5);
  EXPECT_TRUE(names_all(last_error(), {"`F'", "too wide", "F8.2"})) << last_error();
  c_tbtclo(tp);
  EXPECT_EQ(last_error(), "");
  EXPECT_TRUE(slurp(binary) == binary_before) << "the binary file changed";
  EXPECT_TRUE(slurp(ascii) == ascii_before) << "the ASCII file changed";
  tp = open_rw(binary);
  c_tbeptt(tp, c_tbcnum(tp, 4), 1, "-32768");
  c_tbtclo(tp);
  ASSERT_EQ(last_error(), "");
  EXPECT_EQ(integer_cells(binary, 4), (std::vector<std::string>{"-32768"}));
}

// A header text keeps the blanks it starts with (FITS 4.0 4.2.1.1: leading
// blanks are part of a string, trailing ones not), whatever else it holds;
// and a long text replaced by a short one leaves no card of the old one
// after it, whatever quotes the new one holds.
TEST_F(FitsChanges, HeaderTextsKeepTheirLeadingBlanksAndLeaveNoContinue) {
  const std::string file = path("texts.fits");
  const std::vector<std::string> written = {
      "LEADA   = ' =x? k'",
      "LEADB   = '  two  '           / c",
      "LEADC   = ' ''quoted'''",
      "LONGD   = 'first part of a long text that goes on into a second card &'",
      "CONTINUE  'second part'       / d",
      "LONGE   = 'another long text that goes on into a second card as well &'",
      "CONTINUE  'x'",
      "LONGF   = '  starts with blanks and goes on &'",
      "CONTINUE  ' into a second card'",
  };
  ASSERT_EQ(make_file(file, [&](fitsfile* f, int& status) {
              for (const std::string& c : written) ffprec(f, c.c_str(), &status);
            }),
            0);
  // A byte that is no printable character after the blank (CFITSIO writes
  // none: it goes in by hand).
  ASSERT_TRUE(edit_cards(file, 1, [](std::string& card) {
    if (card.compare(0, 8, "LEADA   ") == 0) card[13] = '\x1b';
  }));
  TablePtr tp = c_tbtopn((file + "[1]").c_str(), TBL_READ_WRITE, nullptr);
  char text[200] = {0};
  const std::vector<std::pair<const char*, const char*>> leading = {
      {"LEADA", " =\x1b? k"}, {"LEADB", "  two"}, {"LEADC", " 'quoted'"},
      {"LONGF", "  starts with blanks and goes on  into a second card"}};
  for (const auto& [key, want] : leading) {
    c_tbhgtt(tp, key, text, 199);
    EXPECT_EQ(std::string(text), want) << key << ": " << last_error();
  }
  c_tbhptt(tp, "LONGD", "short 'n");
  c_tbhptt(tp, "LONGE", "short n'");
  c_tbtclo(tp);
  ASSERT_EQ(last_error(), "");
  for (const char* key : {"LONGD", "LONGE"}) {
    const std::vector<std::string> after = cards_from(cards_of(file, 1), key);
    ASSERT_GE(after.size(), 1u) << key;
    EXPECT_TRUE(after.size() == 1 || after[1].substr(0, 8) != "CONTINUE") << key << ": " << after[1];
  }
  tp = c_tbtopn((file + "[1]").c_str(), TBL_READ_ONLY, nullptr);
  c_tbhgtt(tp, "LONGD", text, 199);
  EXPECT_EQ(std::string(text), "short 'n");
  c_tbhgtt(tp, "LONGE", text, 199);
  EXPECT_EQ(std::string(text), "short n'");
  for (const auto& [key, want] : leading) {
    c_tbhgtt(tp, key, text, 199);
    EXPECT_EQ(std::string(text), want) << key << ": " << last_error();
  }
  c_tbtclo(tp);
}
