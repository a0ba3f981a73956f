// Copies of FITS tables made by CFITSIO directly keep every value or are
// refused by name before anything is written: scaled integer columns keep
// their nulls apart from their values (in copies and in rows added in
// place), array dimensions travel where they fit the column, copies into
// binary and text tables refuse what those cannot hold, and text copies
// write every digit a value needs.  Results are judged by CFITSIO,
// fitsverify, and our reader of the copy.
#include <fitsio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "halvo/c_tables.h"
#include "tablelib/fits/testing/fits_testutil.h"

using namespace fitstest;

namespace {

class FitsCopy : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { c_vosinit(); }
};

// One cell element as CFITSIO reads it: its physical value, or null.
struct Cell {
  double v = 0;
  bool null = false;
  bool operator==(const Cell& o) const { return null == o.null && (null || v == o.v); }
};

// Every element of column `col` of extension 1, row by row, as CFITSIO
// reads it (empty when it cannot).
std::vector<Cell> cells_of(const std::string& path, int col) {
  std::vector<Cell> out;
  const int status = read_hdu(path, 1, [&](fitsfile* f, int& s) {
    long rows = 0, repeat = 0, width = 0;
    int type = 0;
    ffgnrw(f, &rows, &s);
    ffgtcl(f, col, &type, &repeat, &width, &s);
    const long n = rows * repeat;
    if (s != 0 || n == 0) return;
    std::vector<double> v(static_cast<std::size_t>(n));
    std::vector<char> nul(v.size());
    int anynul = 0;
    ffgcfd(f, col, 1, 1, n, v.data(), nul.data(), &anynul, &s);
    for (long i = 0; i < n; ++i) out.push_back({v[i], nul[i] != 0});
  });
  if (status != 0) out.clear();
  return out;
}

// The data unit of extension 1 (fill included).
std::string data_of(const std::string& path) {
  const std::vector<HduPlace> p = hdu_places(path);
  if (p.size() < 2) return "";
  return slurp(path).substr(static_cast<std::size_t>(p[1].data),
                            static_cast<std::size_t>(p[1].end - p[1].data));
}

// Offset integer columns as CFITSIO writes unsigned ones: U (1I, TZERO
// 32768), V (1J, TZERO 2147483648), S (4I, TZERO 32768, a counts array),
// and N (1I, TZERO 32768, TNULL 32767: the value 65535 is its null).  Each
// holds 0, 1 and its largest value; N has a null in row 2.
int make_offset_columns(const std::string& path) {
  std::remove(path.c_str());
  fitsfile* f = nullptr;
  int status = 0;
  ffinit(&f, path.c_str(), &status);
  ffcrim(f, SHORT_IMG, 0, nullptr, &status);
  add_table(f, BINARY_TBL, {{"U", "1U"}, {"V", "1V"}, {"S", "4U"}, {"N", "1U"}}, "COUNTS", status);
  ffpkyj(f, "TNULL4", 32767, "null", &status);
  ffrdef(f, &status);
  unsigned short u[3] = {0, 1, 65535};
  unsigned int v[3] = {0, 1, 4294967295u};
  unsigned short s[12] = {1, 1, 0, 1, 65535, 1, 2, 3, 1, 0, 0, 1};
  unsigned short n[3] = {1, 0, 65534};
  ffpclui(f, 1, 1, 1, 3, u, &status);
  ffpcluk(f, 2, 1, 1, 3, v, &status);
  ffpclui(f, 3, 1, 1, 12, s, &status);
  ffpclui(f, 4, 1, 1, 3, n, &status);
  ffpclu(f, 4, 2, 1, 1, &status);
  if (f != nullptr) ffclos(f, &status);
  return status;
}

}  // namespace

// A copy of an offset integer column keeps every value and every null, as
// CFITSIO reads them: its TNULL is the source's, or none where the source
// had none (the model's undefined value is the stored form of the value 1
// there).  The same holds for a table made as a new copy of the FITS table.
TEST_F(FitsCopy, OffsetIntegerColumnsKeepValuesApartFromNulls) {
  TempFile in("offset"), out("offset_copy"), made("offset_made");
  ASSERT_EQ(make_offset_columns(in.path), 0);
  c_tbtcpy((in.path + "[1]").c_str(), out.path.c_str());
  ASSERT_EQ(last_error(), "");
  for (int col = 1; col <= 4; ++col) {
    SCOPED_TRACE(col);
    const std::vector<Cell> want = cells_of(in.path, col);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(cells_of(out.path, col), want);
  }
  EXPECT_TRUE(cells_of(in.path, 4)[1].null);
  EXPECT_EQ(key_of(out.path, 1, "TNULL1"), "");
  EXPECT_EQ(key_of(out.path, 1, "TNULL4"), "32767");
  const std::string report = verify(out.path);
  EXPECT_TRUE(clean(report)) << report;

  TablePtr tp = c_tbtopn((in.path + "[1]").c_str(), TBL_READ_ONLY, nullptr);
  ASSERT_EQ(last_error(), "");
  TablePtr np = c_tbtopn(made.path.c_str(), TBL_NEW_COPY, tp);
  c_tbtcre(np);
  c_tbtclo(np);
  c_tbtclo(tp);
  ASSERT_EQ(last_error(), "");
  EXPECT_EQ(key_of(made.path, 1, "TNULL1"), "");
  EXPECT_EQ(key_of(made.path, 1, "TNULL2"), "");
  EXPECT_EQ(key_of(made.path, 1, "TNULL4"), "32767");
  const std::string made_report = verify(made.path);
  EXPECT_TRUE(clean(made_report)) << made_report;
}

// A TNULL that is no integer (a fraction, a quoted text, one past 64 bits,
// digits followed by letters) gives CFITSIO no null: the copy of such an
// offset column keeps every value valid and has no TNULL.
TEST_F(FitsCopy, TnullsThatAreNoIntegerMakeNoNullsInTheCopy) {
  for (const char* tnull : {"12.5", "'12'", "99999999999999999999", "12abc"}) {
    SCOPED_TRACE(tnull);
    TempFile in("bad_tnull"), out("bad_tnull_copy");
    {
      fitsfile* f = nullptr;
      int status = 0;
      ffinit(&f, in.path.c_str(), &status);
      ffcrim(f, SHORT_IMG, 0, nullptr, &status);
      add_table(f, BINARY_TBL, {{"U", "1U"}}, "BAD", status);
      char card[FLEN_CARD];
      std::snprintf(card, sizeof card, "TNULL1  = %20s", tnull);
      ffprec(f, card, &status);
      ffrdef(f, &status);
      unsigned short u[2] = {32780, 32781};  // stored as 12 and 13
      ffpclui(f, 1, 1, 1, 2, u, &status);
      ffclos(f, &status);
      ASSERT_EQ(status, 0);
    }
    const std::vector<Cell> want = cells_of(in.path, 1);
    ASSERT_EQ(want, (std::vector<Cell>{{32780}, {32781}})) << "CFITSIO reads a null";
    c_tbtcpy((in.path + "[1]").c_str(), out.path.c_str());
    ASSERT_EQ(last_error(), "");
    EXPECT_EQ(cells_of(out.path, 1), want);
    EXPECT_EQ(key_of(out.path, 1, "TNULL1"), "");
    const std::string report = verify(out.path);
    EXPECT_TRUE(clean(report)) << report;
  }
}

// Rows added in place to a table of CFITSIO's scaled integer columns leave
// every value valid: signed bytes (1B, TZERO -128: 127 is stored as 255),
// halved bytes (1B, TSCAL 0.5: 127.5 is stored as 255) and unsigned shorts
// get no TNULL, whose stored null would be one of their values, and the new
// row's cells start at 0.
TEST_F(FitsCopy, RowsAddedToScaledIntegerColumnsKeepEveryValueValid) {
  TempFile in("offset_grow");
  {
    fitsfile* f = nullptr;
    int status = 0;
    ffinit(&f, in.path.c_str(), &status);
    ffcrim(f, SHORT_IMG, 0, nullptr, &status);
    add_table(f, BINARY_TBL, {{"B", "1S"}, {"U", "1U"}, {"H", "1B"}}, "GROW", status);
    ffpkyd(f, "TSCAL3", 0.5, 1, "halves", &status);
    ffrdef(f, &status);
    signed char b[3] = {-128, 0, 127};
    unsigned short u[3] = {0, 1, 65535};
    double h[3] = {0, 0.5, 127.5};
    ffpclsb(f, 1, 1, 1, 3, b, &status);
    ffpclui(f, 2, 1, 1, 3, u, &status);
    ffpcld(f, 3, 1, 1, 3, h, &status);
    ffclos(f, &status);
    ASSERT_EQ(status, 0);
  }
  const std::vector<Cell> b = cells_of(in.path, 1), u = cells_of(in.path, 2),
                          h = cells_of(in.path, 3);
  ASSERT_EQ(b, (std::vector<Cell>{{-128}, {0}, {127}}));
  ASSERT_EQ(h, (std::vector<Cell>{{0}, {0.5}, {127.5}}));
  TablePtr tp = c_tbtopn((in.path + "[1]").c_str(), TBL_READ_WRITE, nullptr);
  c_tbeptd(tp, c_tbcnum(tp, 1), 4, 5.0);
  c_tbtclo(tp);
  ASSERT_EQ(last_error(), "");
  EXPECT_EQ(key_of(in.path, 1, "TNULL1"), "");
  EXPECT_EQ(key_of(in.path, 1, "TNULL2"), "");
  EXPECT_EQ(key_of(in.path, 1, "TNULL3"), "");
  std::vector<Cell> want_b = b, want_u = u, want_h = h;
  want_b.push_back({5});
  want_u.push_back({0});
  want_h.push_back({0});
  EXPECT_EQ(cells_of(in.path, 1), want_b);
  EXPECT_EQ(cells_of(in.path, 2), want_u);
  EXPECT_EQ(cells_of(in.path, 3), want_h);
  const std::string report = verify(in.path);
  EXPECT_TRUE(clean(report)) << report;
}

// A table made as a new copy of a FITS table whose column cannot be read
// (complex, variable-length) is refused, naming the file and the column,
// before any file is made; its cells would otherwise be made up.
TEST_F(FitsCopy, ANewCopyOfATemplateWithARefusedColumnIsRefusedByName) {
  TempFile in("refused"), made("refused_made"), tab("refused_made", ".tab");
  {
    fitsfile* f = nullptr;
    int status = 0;
    ffinit(&f, in.path.c_str(), &status);
    ffcrim(f, SHORT_IMG, 0, nullptr, &status);
    add_table(f, BINARY_TBL, {{"N", "1J"}, {"Z", "1M"}, {"V", "1PE(4)"}}, "ODD", status);
    ffclos(f, &status);
    ASSERT_EQ(status, 0);
  }
  for (const char* col : {"Z", "V"}) {
    for (const std::string& out : {made.path, tab.path}) {
      SCOPED_TRACE(out + " " + col);
      const std::string from = in.path + "[1][column: N, " + col + "]";
      TablePtr tp = c_tbtopn(from.c_str(), TBL_READ_ONLY, nullptr);
      ASSERT_EQ(last_error(), "");
      TablePtr np = c_tbtopn(out.c_str(), TBL_NEW_COPY, tp);
      EXPECT_NE(c_voserr(), 0);
      EXPECT_TRUE(names_all(c_voserrmsg(), {in.path, std::string("`") + col + "'"}));
      if (np != nullptr) {
        c_tbtcre(np);
        c_tbtclo(np);
      }
      c_tbtclo(tp);
      EXPECT_NE(access(out.c_str(), F_OK), 0) << "a refused copy made its file";
    }
  }
}

// A scaled integer column of an ASCII table (I6, TZERO 10, TNULL '*')
// copies into a binary table with its nulls: the model's undefined value
// stands for them there, never a 0.
TEST_F(FitsCopy, ScaledAsciiIntegerColumnsCopyTheirNulls) {
  TempFile in("ascii_scaled"), out("ascii_scaled_copy");
  {
    fitsfile* f = nullptr;
    int status = 0;
    ffinit(&f, in.path.c_str(), &status);
    ffcrim(f, SHORT_IMG, 0, nullptr, &status);
    add_table(f, ASCII_TBL, {{"A", "I6"}}, "SCALED", status);
    ffpkyd(f, "TZERO1", 10, 1, "offset", &status);
    ffpkys(f, "TNULL1", "*", "null", &status);
    ffrdef(f, &status);
    int v[3] = {-5, 0, 1000};
    ffpclk(f, 1, 1, 1, 3, v, &status);
    ffpclu(f, 1, 2, 1, 1, &status);
    ffclos(f, &status);
    ASSERT_EQ(status, 0);
  }
  const std::vector<Cell> want = cells_of(in.path, 1);
  ASSERT_EQ(want, (std::vector<Cell>{{-5}, {0, true}, {1000}}));
  c_tbtcpy((in.path + "[1]").c_str(), out.path.c_str());
  ASSERT_EQ(last_error(), "");
  EXPECT_EQ(cells_of(out.path, 1), want);
  const std::string report = verify(out.path);
  EXPECT_TRUE(clean(report)) << report;
}

// Array dimensions (TDIM) travel with a copy: strings of a 720A column in
// 9 of 80 characters, a 6D column of 2 x 3, a 60A20 column of 3 strings.
TEST_F(FitsCopy, ArrayDimensionsAreKept) {
  TempFile in("dims"), out("dims_copy"), made("dims_made");
  {
    fitsfile* f = nullptr;
    int status = 0;
    ffinit(&f, in.path.c_str(), &status);
    ffcrim(f, SHORT_IMG, 0, nullptr, &status);
    add_table(f, BINARY_TBL, {{"T", "720A"}, {"D", "6D"}, {"W", "60A20"}}, "DIMS", status);
    long t[2] = {80, 9}, d[2] = {2, 3}, w[2] = {20, 3};
    ffptdm(f, 1, 2, t, &status);
    ffptdm(f, 2, 2, d, &status);
    ffptdm(f, 3, 2, w, &status);
    ffrdef(f, &status);
    // The 720A column holds 9 strings of 80 (as CFITSIO takes its TDIM).
    std::vector<std::string> lines;
    std::vector<char*> lp;
    for (int k = 0; k < 9; ++k) lines.push_back("line " + std::to_string(k));
    for (std::string& l : lines) lp.push_back(l.data());
    char w0[] = "first", w1[] = "second", w2[] = "third";
    char* wv[] = {w0, w1, w2};
    ffpcls(f, 3, 1, 1, 3, wv, &status);
    double dv[6] = {1, 2, 3, 4, 5, 6};
    ffpcls(f, 1, 1, 1, 9, lp.data(), &status);
    ffpcld(f, 2, 1, 1, 6, dv, &status);
    ffclos(f, &status);
    ASSERT_EQ(status, 0);
  }
  c_tbtcpy((in.path + "[1]").c_str(), out.path.c_str());
  ASSERT_EQ(last_error(), "");
  TablePtr tp = c_tbtopn((in.path + "[1]").c_str(), TBL_READ_ONLY, nullptr);
  TablePtr np = c_tbtopn(made.path.c_str(), TBL_NEW_COPY, tp);
  c_tbtcre(np);
  c_tbtclo(np);
  c_tbtclo(tp);
  ASSERT_EQ(last_error(), "");
  for (const std::string& path : {out.path, made.path}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(key_of(path, 1, "TDIM1"), "(80,9)");
    EXPECT_EQ(key_of(path, 1, "TDIM2"), "(2,3)");
    EXPECT_EQ(key_of(path, 1, "TDIM3"), "(20,3)");
    const std::string report = verify(path);
    EXPECT_TRUE(clean(report)) << report;
  }
  EXPECT_EQ(data_of(out.path), data_of(in.path)) << "the copy's data differ";
  EXPECT_EQ(cells_of(out.path, 2), cells_of(in.path, 2));
}

// A TDIM the copy cannot stand behind is left out of it: one that is no
// list of positive axes in parentheses, or whose axes do not hold the
// column's elements (6 here).  Blanks around the axes are allowed, and a
// single axis is kept.
TEST_F(FitsCopy, ArrayDimensionsThatDoNotFitTheColumnAreLeftOut) {
  struct Case {
    const char* tdim;
    const char* kept;
  } cases[] = {
      {" ( 2 , 3 ) ", "(2,3)"},
      {"(6)", "(6)"},
      {"[2,3)", ""},
      {"(2,3", ""},
      {"(2;3)", ""},
      {"(2,3) x", ""},
      {"(2,2)", ""},
      {"(6,1,0)", ""},
      {"(999999999,999999999,999999999)", ""},
  };
  TempFile in("bad_dims"), out("bad_dims_copy");
  {
    std::vector<CfitsioColumn> cols;
    std::vector<std::string> names;
    for (std::size_t c = 0; c < std::size(cases); ++c) names.push_back("D" + std::to_string(c + 1));
    for (const std::string& n : names) cols.push_back({n.c_str(), "6D"});
    fitsfile* f = nullptr;
    int status = 0;
    ffinit(&f, in.path.c_str(), &status);
    ffcrim(f, SHORT_IMG, 0, nullptr, &status);
    add_table(f, BINARY_TBL, cols, "DIMS", status);
    for (std::size_t c = 0; c < std::size(cases); ++c)
      ffpkys(f, ("TDIM" + std::to_string(c + 1)).c_str(), cases[c].tdim, "dimensions", &status);
    ffclos(f, &status);
    ASSERT_EQ(status, 0);
  }
  c_tbtcpy((in.path + "[1]").c_str(), out.path.c_str());
  ASSERT_EQ(last_error(), "");
  for (std::size_t c = 0; c < std::size(cases); ++c) {
    SCOPED_TRACE(cases[c].tdim);
    EXPECT_EQ(key_of(out.path, 1, ("TDIM" + std::to_string(c + 1)).c_str()), cases[c].kept);
  }
  const std::string report = verify(out.path);
  EXPECT_TRUE(clean(report)) << report;
}

// What a binary (.tab) or text table cannot hold, a string column wider
// than 1022 characters (2236A, 1023A) or a column without elements (0D),
// and for a text table one of more elements than one (4J), refuses the
// copy into one before anything is written, naming the new table and the
// column; the copy of the other columns opens, a 1022A column whole.
TEST_F(FitsCopy, CopiesIntoTablesThatCannotHoldAColumnAreRefusedByName) {
  TempFile in("wide");
  {
    fitsfile* f = nullptr;
    int status = 0;
    ffinit(&f, in.path.c_str(), &status);
    ffcrim(f, SHORT_IMG, 0, nullptr, &status);
    add_table(f, BINARY_TBL,
              {{"N", "1J"}, {"S", "2236A"}, {"Z", "0D"}, {"L", "1L"}, {"W", "1022A"}, {"X", "1023A"},
               {"M", "4J"}},
              "WIDE", status);
    std::string text(2236, 'w');
    char* tp = text.data();
    int n = 7;
    ffpclk(f, 1, 1, 1, 1, &n, &status);
    ffpcls(f, 2, 1, 1, 1, &tp, &status);
    ffpclu(f, 4, 1, 1, 1, &status);
    ffpcls(f, 5, 1, 1, 1, &tp, &status);
    ffpcls(f, 6, 1, 1, 1, &tp, &status);
    ffclos(f, &status);
    ASSERT_EQ(status, 0);
  }
  // A text table is written to the standard output, here a file.
  for (const bool text : {false, true}) {
    for (const char* col : {"S", "Z", "X", "M"}) {
      if (!text && *col == 'M') continue;
      SCOPED_TRACE(std::string(text ? "text " : "binary ") + col);
      TempFile out("wide_out", text ? ".txt" : ".tab");
      const std::string from = in.path + "[1][column: N, " + col + "]";
      if (text) to_file(out.path, [&] { c_tbtcpy(from.c_str(), "STDOUT"); });
      else c_tbtcpy(from.c_str(), out.path.c_str());
      EXPECT_NE(c_voserr(), 0);
      EXPECT_TRUE(names_all(c_voserrmsg(), {text ? "STDOUT" : out.path, std::string("`") + col + "'"}));
      if (text) EXPECT_EQ(slurp(out.path), "") << "a refused copy wrote";
      else EXPECT_NE(access(out.path.c_str(), F_OK), 0) << "a refused copy left its output";
    }
    SCOPED_TRACE(text);
    TempFile out("narrow_out", text ? ".txt" : ".tab");
    const std::string from = in.path + (text ? "[1][column: N]" : "[1][column: N, W]");
    if (text) to_file(out.path, [&] { c_tbtcpy(from.c_str(), "STDOUT"); });
    else c_tbtcpy(from.c_str(), out.path.c_str());
    ASSERT_EQ(last_error(), "");
    TablePtr tp = c_tbtopn(out.path.c_str(), TBL_READ_ONLY, nullptr);
    ASSERT_EQ(last_error(), "");
    int n = 0;
    c_tbegti(tp, c_tbcnum(tp, 1), 1, &n);
    EXPECT_EQ(n, 7);
    if (!text) {
      std::vector<char> w(1100, '\0');
      c_tbegtt(tp, c_tbcnum(tp, 2), 1, w.data(), 1099);
      EXPECT_EQ(std::string(w.data()), std::string(1022, 'w'));
    }
    EXPECT_EQ(last_error(), "");
    c_tbtclo(tp);
  }
}

// A copy into a text table never rounds: doubles read back as the same
// doubles, reals as the same doubles too (a text table reads its numbers
// as doubles), and 64-bit integers digit for digit, each written in the
// fewest digits that do so (a whole double past 64 bits as a power of
// ten, not its 301 digits), in at least its format's width; nulls stay
// INDEF.
TEST_F(FitsCopy, TextCopiesWriteEveryDigitTheValuesNeed) {
  TempFile in("digits"), out("digits_out", ".txt");
  // Row 6 holds whole numbers past 64 bits; the double needs 17 digits.
  const std::vector<double> d{1000.2037134259226, 0.1, 1.0 / 3, -2.5e-300, 7,
                              std::nextafter(1e300, 2e300)};
  const std::vector<float> e{2463.574462890625f, 0.1f, 16777215.0f, -1.5e-30f, 7, 1e30f};
  const std::vector<long long> k{131671727225700352LL, -9007199254740993LL + 1, 0, 1, -7, 1LL << 52, 3};
  {
    fitsfile* f = nullptr;
    int status = 0;
    ffinit(&f, in.path.c_str(), &status);
    ffcrim(f, SHORT_IMG, 0, nullptr, &status);
    add_table(f, BINARY_TBL, {{"D", "1D"}, {"E", "1E"}, {"K", "1K"}}, "DIGITS", status);
    ffpcld(f, 1, 1, 1, 6, const_cast<double*>(d.data()), &status);
    ffpcle(f, 2, 1, 1, 6, const_cast<float*>(e.data()), &status);
    ffpcljj(f, 3, 1, 1, 7, const_cast<long long*>(k.data()), &status);
    ffpclu(f, 1, 7, 1, 1, &status);  // row 7: D and E null
    ffpclu(f, 2, 7, 1, 1, &status);
    ffclos(f, &status);
    ASSERT_EQ(status, 0);
  }
  to_file(out.path, [&] { c_tbtcpy((in.path + "[1]").c_str(), "STDOUT"); });
  ASSERT_EQ(last_error(), "");
  const std::string text = slurp(out.path);
  for (const char* digits : {"1000.2037134259226", "2463.574462890625", "131671727225700352", " 0.1 ", " 1.0000000000000002e+300 ", " INDEF "})
    EXPECT_NE(text.find(digits), std::string::npos) << digits << " not in\n" << text;
  // Each field in at least its format's width (%25.16g %15.7g %20d), more
  // where a float's double needs more digits.
  std::istringstream lines(text);
  const std::size_t width = 25 + 1 + 15 + 1 + 20;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    EXPECT_GE(line.size(), width) << line;
  }
  TablePtr tp = c_tbtopn(out.path.c_str(), TBL_READ_ONLY, nullptr);
  ASSERT_EQ(last_error(), "");
  for (int r = 1; r <= 6; ++r) {
    SCOPED_TRACE(r);
    const std::size_t i = static_cast<std::size_t>(r - 1);
    double dv = 0, kv = 0;
    float ev = 0;
    c_tbegtd(tp, c_tbcnum(tp, 1), r, &dv);
    c_tbegtr(tp, c_tbcnum(tp, 2), r, &ev);
    c_tbegtd(tp, c_tbcnum(tp, 3), r, &kv);
    EXPECT_EQ(dv, d[i]);
    EXPECT_EQ(ev, e[i]);
    EXPECT_EQ(kv, static_cast<double>(k[i]));
  }
  ColumnPtr de[2] = {c_tbcnum(tp, 1), c_tbcnum(tp, 2)};
  double v[2] = {0, 0};
  int nulls[2] = {0, 0};
  c_tbrgtd(tp, de, v, nulls, 2, 7);
  EXPECT_EQ(nulls[0], 1);
  EXPECT_EQ(nulls[1], 1);
  c_tbtclo(tp);
  EXPECT_EQ(last_error(), "");
}

// A blank field of an ASCII integer column reads as 0, and not null,
// through every getter, wide columns (I11, held as doubles) as narrow ones
// (I5): as CFITSIO reads blank fields, which a TNULL alone makes null.
TEST_F(FitsCopy, BlankAsciiIntegerFieldsReadAsZeroThroughEveryGetter) {
  TempFile in("blank");
  {
    fitsfile* f = nullptr;
    int status = 0;
    ffinit(&f, in.path.c_str(), &status);
    ffcrim(f, SHORT_IMG, 0, nullptr, &status);
    add_table(f, ASCII_TBL, {{"A", "I5"}, {"W", "I11"}, {"X", "I10"}}, "BLANK", status);
    int v[3] = {5, 6, 7};
    ffpclk(f, 1, 1, 1, 3, v, &status);
    ffpclk(f, 2, 1, 1, 3, v, &status);
    ffpclk(f, 3, 1, 1, 3, v, &status);
    long naxis1 = 0;
    ffgkyj(f, "NAXIS1", &naxis1, nullptr, &status);
    std::string blanks(static_cast<std::size_t>(naxis1), ' ');
    ffptbb(f, 2, 1, naxis1, reinterpret_cast<unsigned char*>(blanks.data()), &status);
    ffclos(f, &status);
    ASSERT_EQ(status, 0);
  }
  TablePtr tp = c_tbtopn((in.path + "[1]").c_str(), TBL_READ_ONLY, nullptr);
  ASSERT_EQ(last_error(), "");
  for (int col = 1; col <= 3; ++col) {
    SCOPED_TRACE(col);
    ASSERT_EQ(cells_of(in.path, col).at(1), (Cell{0, false})) << "CFITSIO reads otherwise";
    ColumnPtr cp = c_tbcnum(tp, col);
    char text[32] = {0};
    double d = -1;
    float r = -1;
    int i = -1;
    short sh = -1;
    int b = -1;
    c_tbegtt(tp, cp, 2, text, 31);
    c_tbegtd(tp, cp, 2, &d);
    c_tbegtr(tp, cp, 2, &r);
    c_tbegti(tp, cp, 2, &i);
    c_tbegts(tp, cp, 2, &sh);
    c_tbegtb(tp, cp, 2, &b);
    EXPECT_EQ(last_error(), "");
    EXPECT_EQ(std::string(text).substr(std::string(text).find_first_not_of(' ')), "0");
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(r, 0.0f);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(sh, 0);
    EXPECT_EQ(b, 0);
    // No getter flags the field null.
    char* texts[1] = {text};
    int text_null = -1, double_null = -1;
    c_tbrgtt(tp, &cp, texts, &text_null, 31, 1, 2);
    c_tbrgtd(tp, &cp, &d, &double_null, 1, 2);
    EXPECT_EQ(last_error(), "");
    EXPECT_EQ(text_null, 0);
    EXPECT_EQ(double_null, 0);
    c_tbegtd(tp, cp, 3, &d);
    EXPECT_EQ(d, 7.0);
  }
  c_tbtclo(tp);
}

// A copy of a column whose TNULL its type cannot hold (B with -1, I with
// 40000, J with 2^40) keeps every value as CFITSIO reads it, and writes
// the null as the library reads it: a B or I column, none of whose cells
// is undefined, is copied as a column without TNULL is, an I column (the
// library holds bytes as shorts) with the library's undefined value as its
// TNULL; the J column gets 0 (CFITSIO takes a J column's TNULL past 32 bits
// as its low bits).
TEST_F(FitsCopy, ATnullOutsideItsTypeIsCopiedAsTheLibraryReadsIt) {
  TempFile in("outside"), out("outside_copy");
  std::remove(in.path.c_str());
  fitsfile* f = nullptr;
  int status = 0;
  ffinit(&f, in.path.c_str(), &status);
  ffcrim(f, SHORT_IMG, 0, nullptr, &status);
  add_table(f, BINARY_TBL, {{"zor_b", "1B"}, {"zor_i", "1I"}, {"zor_j", "1J"}, {"zor_p", "1B"}}, "OUTSIDE",
            status);
  ffpkyj(f, "TNULL1", -1, "null", &status);
  ffpkyj(f, "TNULL2", 40000, "null", &status);
  ffpkyj(f, "TNULL3", 1LL << 40, "null", &status);
  ffrdef(f, &status);
  unsigned char b[3] = {0, 255, 7};
  short s[3] = {-32768, 32767, 7};
  int j[3] = {1, 2, 0};
  ffpclb(f, 1, 1, 1, 3, b, &status);
  ffpcli(f, 2, 1, 1, 3, s, &status);
  ffpclk(f, 3, 1, 1, 3, j, &status);
  ffpclb(f, 4, 1, 1, 3, b, &status);
  ffclos(f, &status);
  ASSERT_EQ(status, 0);
  c_tbtcpy((in.path + "[1]").c_str(), out.path.c_str());
  ASSERT_EQ(last_error(), "");
  for (int col = 1; col <= 4; ++col) {
    SCOPED_TRACE(col);
    EXPECT_EQ(cells_of(out.path, col), cells_of(in.path, col));
  }
  EXPECT_TRUE(cells_of(out.path, 3)[2].null);  // 0 is the J column's null as read
  const char* const forms[4][2] = {{"1I", "-32767"}, {"1I", "-32767"}, {"1J", "0"}, {"1I", "-32767"}};
  for (int col = 1; col <= 4; ++col) {
    EXPECT_EQ(key_of(out.path, 1, ("TFORM" + std::to_string(col)).c_str()), forms[col - 1][0]) << col;
    EXPECT_EQ(key_of(out.path, 1, ("TNULL" + std::to_string(col)).c_str()), forms[col - 1][1]) << col;
  }
  const std::string report = verify(out.path);
  EXPECT_TRUE(clean(report)) << report;
}
