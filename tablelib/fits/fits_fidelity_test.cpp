// FITS files as other writers make them, read, changed and copied: long
// strings over CONTINUE cards, HIERARCH keywords, values in free format,
// undefined and complex values, integers equal to a copy's null, display
// formats, string arrays, unsigned columns, checksums and header numbers.
// Every copy keeps each card and value, or is refused naming what it
// cannot keep, on every storage type.  The files are made by CFITSIO
// directly; results are judged by CFITSIO, fitsverify and astropy.
#include <fitsio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "halvo/c_tables.h"
#include "tablelib/fits/testing/fits_testutil.h"
#include "testbed/scratch/scratch_dir.h"

using namespace fitstest;

namespace {

class FitsFidelity : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { c_vosinit(); }
  // A file of the scratch directory.
  std::string path(const std::string& name) const { return dir_.path(name); }
  quorel_testing::ScratchDir dir_{"tbfidelity"};
};

// The summary line of fitsverify's report.
std::string verdict(const std::string& file) {
  const std::string report = verify(file);
  const std::size_t at = report.find("Verification found");
  return at == std::string::npos ? report : report.substr(at, report.find('\n', at) - at);
}

// True when the file at `file` exists.
bool exists(const std::string& file) { return access(file.c_str(), F_OK) == 0; }

const std::string kLong = [] {
  std::string s;
  for (int i = 0; s.size() < 144; ++i) s += "part " + std::to_string(i) + ", ";
  return s.substr(0, 143) + "'";  // a quote, doubled on its card
}();

}  // namespace

// A long string (FITS 4.0 section 4.2.1.2, 144 characters over three
// cards, a quote among them) reads whole, lists as one parameter, and
// copies whole into a FITS table, card for card; a binary or text table,
// whose records hold less, refuses it naming its keyword and leaves no
// copy.
TEST_F(FitsFidelity, LongStringsReadWholeListOnceAndCopyWholeOrByName) {
  const std::string in = path("long.fits");
  ASSERT_EQ(make_file(in, [](fitsfile* f, int& status) {
              ffpkys(f, "BEFORE", "short", "before it", &status);
              ffpkls(f, "LONGSTR", kLong.c_str(), "a long one", &status);
              ffpkyj(f, "AFTER", 7, "after it", &status);
            }),
            0);
  ASSERT_EQ(long_string(in, 1, "LONGSTR"), kLong) << "CFITSIO writes it so";
  ASSERT_EQ(cards_from(cards_of(in, 1), "LONGSTR").size(), 4u) << "three cards and AFTER";

  EXPECT_EQ(text_of(in + "[1]", "LONGSTR"), kLong);
  TablePtr tp = c_tbtopn((in + "[1]").c_str(), TBL_READ_ONLY, nullptr);
  const std::vector<Param> params = params_of(tp);
  char comment[81] = {0};
  c_tbhgcm(tp, "LONGSTR", comment, 80);
  EXPECT_EQ(std::string(comment), "a long one") << "the comment of its last card";
  c_tbtclo(tp);
  ASSERT_EQ(last_error(), "");
  std::vector<Param> tail;
  for (std::size_t i = 0; i < params.size(); ++i)
    if (params[i].keyword == "BEFORE") tail.assign(params.begin() + static_cast<std::ptrdiff_t>(i), params.end());
  EXPECT_EQ(tail, (std::vector<Param>{{"BEFORE", TBL_TY_CHAR, "short"},
                                      {"LONGSTR", TBL_TY_CHAR, kLong.substr(0, 80)},
                                      {"AFTER", TBL_TY_INT, "7"}}));

  for (const Store& s : kStores) {
    SCOPED_TRACE(s.file);
    const std::string out = path(std::string("long_") + s.file);
    if (s.type == TBL_TEXT_TABLE) {
      // A text table is no copy's by name: the header is copied into one.
      TablePtr src = c_tbtopn((in + "[1]").c_str(), TBL_READ_ONLY, nullptr);
      TablePtr dst = new_table(out, s);
      c_tbhcal(src, dst);
      EXPECT_TRUE(names_all(last_error(), {"`LONGSTR'", out})) << last_error();
      c_tbtclo(dst);
      c_tbtclo(src);
      continue;
    }
    c_tbtcpy((in + "[1]").c_str(), out.c_str());
    if (s.type != 0) {
      EXPECT_TRUE(names_all(last_error(), {"`LONGSTR'", out})) << last_error();
      EXPECT_FALSE(exists(out)) << "a refused copy left its output";
      continue;
    }
    ASSERT_EQ(last_error(), "");
    EXPECT_EQ(long_string(out, 1, "LONGSTR"), kLong);
    // Every card as it was, and LONGSTRN, which says that values go on so.
    std::vector<std::string> want = cards_from(cards_of(in, 1), "BEFORE");
    want.push_back("LONGSTRN= 'OGIP 1.0'");
    std::vector<std::string> got = cards_from(cards_of(out, 1), "BEFORE");
    if (!got.empty()) {
      std::string& last = got.back();
      last.erase(last.find_last_not_of(' ', last.find(" /")) + 1);
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(text_of(out + "[1]", "LONGSTR"), kLong);
    const std::string report = verify(out);
    EXPECT_TRUE(clean(report)) << report;
    if (!have_astropy()) GTEST_SKIP() << kNoAstropy;
    EXPECT_EQ(astropy("print(repr(fits.getheader(path, 1)['LONGSTR']))", out),
              astropy("print(repr(fits.getheader(path, 1)['LONGSTR']))", in));
    EXPECT_EQ(astropy("print(len(fits.getheader(path, 1)['LONGSTR']))", out), "144\n");
  }
}

// A HISTORY text of 200 characters, which a binary table keeps over
// several records, reads back whole through c_tbhgtt.
TEST_F(FitsFidelity, BinaryHistoryReadsBackWhole) {
  std::string history;
  for (int i = 0; history.size() < 200; ++i) history += "step " + std::to_string(i) + " ";
  history.resize(200);
  for (const Store& s : {kRow, kCol}) {
    SCOPED_TRACE(s.file);
    const std::string name = path(std::string("history_") + s.file);
    TablePtr tp = new_table(name, s);
    c_tbhadt(tp, "HISTORY", history.c_str());
    c_tbtclo(tp);
    ASSERT_EQ(last_error(), "");
    EXPECT_EQ(text_of(name, "HISTORY"), history);
  }
}

// Cards of every kind the standard allows: each is typed by its value
// wherever that stands (a quoted text past column 11 is a text), copied
// into a FITS table as it is (astropy reads the same value from both), and
// into a binary or text table as its value, or refused naming the keyword
// where those cannot keep it.
TEST_F(FitsFidelity, CardsOfEveryKindCopyAsTheyAreOrAreRefusedByName) {
  struct Case {
    const char* card;
    const char* name;     // as a message names it, and astropy finds it
    int type;             // as c_tbhgnp gives it
    const char* value;    // as c_tbhgnp gives it
    const char* kept;     // as c_tbhgtt gives it from a binary or text copy; nullptr: refused
  };
  const Case cases[] = {
      {"HIERARCH ZOR DET CHIP NAME = 'chip-1' / the chip", "HIERARCH ZOR DET CHIP NAME",
       TBL_TY_CHAR, "chip-1", nullptr},
      {"ODDSPC  =      'odd spacing' / free format", "ODDSPC", TBL_TY_CHAR, "odd spacing",
       "odd spacing"},
      {"UNDEFK  =                      / no value", "UNDEFK", TBL_TY_CHAR, "", nullptr},
      {"CMPLX   = (1.5, 2.5) / complex", "CMPLX", TBL_TY_CHAR, "(1.5, 2.5)", nullptr},
      {"ZORNOTE just a text on a card", "ZORNOTE", TBL_TY_CHAR, "just a text on a card", nullptr},
      {"FREELOG =   T / free format", "FREELOG", TBL_TY_BOOL, "T", "1"},
      {"BIGINT  =         123456789012 / past an int", "BIGINT", TBL_TY_INT, "123456789012",
       "123456789012"},
      {"SMALLD  =  1.5D-10 / a D exponent", "SMALLD", TBL_TY_DOUBLE, "1.5D-10", "1.5e-10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card);
    const std::string in = path("card.fits");
    ASSERT_EQ(make_file(in, [&](fitsfile* f, int& status) { ffprec(f, c.card, &status); }), 0);
    TablePtr tp = c_tbtopn((in + "[1]").c_str(), TBL_READ_ONLY, nullptr);
    const std::vector<Param> params = params_of(tp);
    c_tbtclo(tp);
    ASSERT_EQ(last_error(), "");
    ASSERT_FALSE(params.empty());
    EXPECT_EQ(params.back(), (Param{std::string(c.card).substr(0, std::string(c.card).find_first_of(" =")),
                                    c.type, c.value}));
    for (const Store& s : kStores) {
      SCOPED_TRACE(s.file);
      const std::string out = path(s.file);
      std::remove(out.c_str());
      std::string error;
      if (s.type == TBL_TEXT_TABLE) {
        TablePtr src = c_tbtopn((in + "[1]").c_str(), TBL_READ_ONLY, nullptr);
        TablePtr dst = new_table(out, s);
        c_tbhcal(src, dst);
        error = last_error();
        c_tbtclo(dst);
        c_tbtclo(src);
      } else {
        c_tbtcpy((in + "[1]").c_str(), out.c_str());
        error = last_error();
      }
      if (s.type != 0 && c.kept == nullptr) {
        EXPECT_TRUE(names_all(error, {std::string("`") + c.name + "'", out})) << error;
        continue;
      }
      ASSERT_EQ(error, "");
      if (s.type != 0) {
        // A text table's keyword line holds a logical as T or F.
        const bool logical_line = s.type == TBL_TEXT_TABLE && c.type == TBL_TY_BOOL;
        EXPECT_EQ(text_of(out, c.name), logical_line ? (std::string(c.kept) == "1" ? "T" : "F") : c.kept);
        continue;
      }
      EXPECT_EQ(cards_from(cards_of(out, 1), c.card).size(), 1u) << "the card as it was";
      EXPECT_EQ(verdict(out), verdict(in)) << verify(out);
    }
  }
  // Astropy reads every value and comment of a FITS copy as of the file
  // copied.
  const std::string all = path("all.fits"), copy = path("all_copy.fits");
  ASSERT_EQ(make_file(all, [&](fitsfile* f, int& status) {
              for (const Case& c : cases) ffprec(f, c.card, &status);
            }),
            0);
  c_tbtcpy((all + "[1]").c_str(), copy.c_str());
  ASSERT_EQ(last_error(), "");
  if (!have_astropy()) GTEST_SKIP() << kNoAstropy;
  std::string read = "h = fits.getheader(path, 1)\n";
  for (const Case& c : cases) {
    std::string key = c.name;
    if (key.rfind("HIERARCH ", 0) == 0) key = key.substr(9);
    read += "print(repr(h['" + key + "']), repr(h.comments['" + key + "']))\n";
  }
  const std::string want = astropy(read, all);
  EXPECT_EQ(astropy(read, copy), want);
  EXPECT_NE(want.find("'chip-1' 'the chip'"), std::string::npos) << want;
}

// Integers that are values in their column but equal a copy's null
// (-32768 in an I column whose TNULL is -999, -2147483648 in a J column
// whose TNULL is 99999) stay values in every copy, and the nulls stay
// nulls; a value that the library reads as undefined (-32767 there) is
// refused by name, by a read and by every copy.
TEST_F(FitsFidelity, IntegersEqualToACopysNullStayValues) {
  const std::string in = path("nulls.fits");
  {
    std::remove(in.c_str());
    fitsfile* f = nullptr;
    int status = 0;
    ffinit(&f, in.c_str(), &status);
    ffcrim(f, SHORT_IMG, 0, nullptr, &status);
    add_table(f, BINARY_TBL, {{"I", "1I"}, {"J", "1J"}}, "NULLS", status);
    ffpkyj(f, "TNULL1", -999, "", &status);
    ffpkyj(f, "TNULL2", 99999, "", &status);
    ffrdef(f, &status);
    short i[3] = {-32768, 0, 5};
    int j[3] = {-2147483647 - 1, 0, 7};
    ffpcli(f, 1, 1, 1, 3, i, &status);
    ffpclk(f, 2, 1, 1, 3, j, &status);
    ffpclu(f, 1, 2, 1, 1, &status);
    ffpclu(f, 2, 2, 1, 1, &status);
    ffclos(f, &status);
    ASSERT_EQ(status, 0);
  }
  const std::vector<double> nan = {NAN};
  auto cells = [](const std::string& file, int col) {
    std::vector<std::string> out;
    read_hdu(file, 1, [&](fitsfile* f, int& status) {
      for (int r = 1; r <= 3; ++r) {
        long v = 0;
        char null = 0;
        int any = 0;
        ffgcfj(f, col, r, 1, 1, &v, &null, &any, &status);
        out.push_back(null ? "null" : std::to_string(v));
      }
    });
    return out;
  };
  const std::vector<std::string> want_i = {"-32768", "null", "5"}, want_j = {"-2147483648", "null", "7"};
  ASSERT_EQ(cells(in, 1), want_i);
  ASSERT_EQ(cells(in, 2), want_j);
  for (const Store& s : {kRow, kCol, kFits}) {
    SCOPED_TRACE(s.file);
    const std::string out = path(std::string("nulls_") + s.file);
    if (s.type == TBL_COLUMN_ORDERED) {
      // A column-ordered copy: a new copy of the FITS table, made so.
      TablePtr src = c_tbtopn((in + "[1]").c_str(), TBL_READ_ONLY, nullptr);
      TablePtr dst = c_tbtopn(out.c_str(), TBL_NEW_COPY, src);
      c_tbpset(dst, TBL_TYPE, TBL_COLUMN_ORDERED);
      c_tbtcre(dst);
      ColumnPtr si[2] = {c_tbcnum(src, 1), c_tbcnum(src, 2)}, di[2] = {c_tbcnum(dst, 1), c_tbcnum(dst, 2)};
      for (int r = 1; r <= 3; ++r) c_tbrcsc(src, dst, si, di, r, r, 2);
      c_tbtclo(dst);
      c_tbtclo(src);
    } else {
      c_tbtcpy((in + "[1]").c_str(), out.c_str());
    }
    ASSERT_EQ(last_error(), "");
    if (s.type == 0) {
      EXPECT_EQ(cells(out, 1), want_i);
      EXPECT_EQ(cells(out, 2), want_j);
      const std::string report = verify(out);
      EXPECT_TRUE(clean(report)) << report;
      continue;
    }
    TablePtr tp = c_tbtopn(out.c_str(), TBL_READ_ONLY, nullptr);
    std::vector<std::string> got_i, got_j;
    for (int r = 1; r <= 3; ++r) {
      short i = 0;
      int j = 0;
      c_tbegts(tp, c_tbcnum(tp, 1), r, &i);
      c_tbegti(tp, c_tbcnum(tp, 2), r, &j);
      got_i.push_back(i == -32767 ? "null" : std::to_string(i));
      got_j.push_back(j == -2147483647 ? "null" : std::to_string(j));
    }
    c_tbtclo(tp);
    EXPECT_EQ(got_i, want_i);
    EXPECT_EQ(got_j, want_j);
  }

  // -32767 as a value: the library's undefined short.
  {
    fitsfile* f = nullptr;
    int status = 0;
    ffopen(&f, in.c_str(), READWRITE, &status);
    ffmahd(f, 2, nullptr, &status);
    short v = -32767;
    ffpcli(f, 1, 3, 1, 1, &v, &status);
    ffclos(f, &status);
    ASSERT_EQ(status, 0);
  }
  TablePtr tp = c_tbtopn((in + "[1]").c_str(), TBL_READ_ONLY, nullptr);
  short v = 0;
  c_tbegts(tp, c_tbcnum(tp, 1), 3, &v);
  EXPECT_TRUE(names_all(last_error(), {"-32767", "row 3", "`I'", in})) << last_error();
  c_tbtclo(tp);
  for (const Store& s : {kRow, kFits}) {
    const std::string out = path(std::string("undefined_") + s.file);
    c_tbtcpy((in + "[1]").c_str(), out.c_str());
    EXPECT_TRUE(names_all(last_error(), {"-32767", "`I'"})) << last_error();
    EXPECT_FALSE(exists(out));
  }
}

// Every display format written has a width (the display width c_tbcigi
// gives, where the print format has none) and F, E and G their digits,
// so fitsverify finds no fault and astropy reads every column without a
// warning; a column added to an open table and a format changed there
// too.  TDISP 'O8' reads as "%8o".
TEST_F(FitsFidelity, DisplayFormatsHaveWidths) {
  struct Case {
    const char* name;
    int type;
    const char* format;
    const char* tdisp;
  };
  const Case cases[] = {
      {"g", TBL_TY_DOUBLE, "%g", "G25.6"}, {"d", TBL_TY_INT, "%d", "I25"},
      {"x", TBL_TY_INT, "%x", "Z25"},      {"o", TBL_TY_INT, "%o", "O25"},
      {"e", TBL_TY_DOUBLE, "%e", "E25.6"}, {"s", -7, "%s", "A8"},
      {"f", TBL_TY_REAL, "%.3f", "F25.3"}, {"w", TBL_TY_DOUBLE, "%12g", "G12.6"},
  };
  const std::string file = path("formats.fits");
  TablePtr tp = c_tbtopn(file.c_str(), TBL_NEW_FILE, nullptr);
  for (const Case& c : cases) {
    ColumnPtr cp = nullptr;
    c_tbcdef1(tp, &cp, c.name, "", c.format, c.type, 1);
  }
  c_tbtcre(tp);
  for (int k = 1; k <= static_cast<int>(std::size(cases)); ++k)
    c_tbeptd(tp, c_tbcnum(tp, k), 1, k + 0.5);
  ColumnPtr added = nullptr;
  c_tbcdef1(tp, &added, "added", "", "%e", TBL_TY_DOUBLE, 1);
  c_tbcfmt(tp, c_tbcnum(tp, 2), "%x");
  EXPECT_EQ(c_tbcigi(c_tbcnum(tp, 1), TBL_COL_FMTLEN), 25);
  EXPECT_EQ(c_tbcigi(c_tbcnum(tp, 6), TBL_COL_FMTLEN), 8);
  c_tbtclo(tp);
  ASSERT_EQ(last_error(), "");
  for (int k = 1; k <= static_cast<int>(std::size(cases)); ++k) {
    const std::string key = "TDISP" + std::to_string(k);
    EXPECT_EQ(key_of(file, 1, key.c_str()), k == 2 ? "Z25" : cases[k - 1].tdisp) << key;
  }
  EXPECT_EQ(key_of(file, 1, ("TDISP" + std::to_string(std::size(cases) + 1)).c_str()), "E25.6");
  const std::string report = verify(file);
  EXPECT_TRUE(clean(report)) << report;

  const std::string octal = path("octal.fits");
  ASSERT_EQ(make_file(octal, [](fitsfile* f, int& status) {
              ffpkys(f, "TDISP1", "O8", "", &status);
            }),
            0);
  tp = c_tbtopn((octal + "[1]").c_str(), TBL_READ_ONLY, nullptr);
  char fmt[80] = {0};
  c_tbcigt(c_tbcnum(tp, 1), TBL_COL_FMT, fmt, 79);
  c_tbtclo(tp);
  EXPECT_EQ(std::string(fmt), "%8o");

  if (!have_astropy()) GTEST_SKIP() << kNoAstropy;
  EXPECT_EQ(astropy("t = fits.getdata(path, 1)\nprint(len(t.columns), t[0][0])", file), "9 1.5\n");
}

// A column of several strings is written as its TFORM (18A6) with the
// TDIM that says so, (6,3), which readers that know no rAw form read by:
// astropy reads three strings of six characters.
TEST_F(FitsFidelity, StringArraysCarryTheirDimensions) {
  const std::string file = path("strings.fits");
  TablePtr tp = c_tbtopn(file.c_str(), TBL_NEW_FILE, nullptr);
  ColumnPtr s = nullptr;
  c_tbcdef1(tp, &s, "S", "", "", -6, 3);
  c_tbtcre(tp);
  const char* values[3] = {"zor", "bexil", "qwanda"};
  c_tbaptt(tp, s, 1, values, 6, 1, 3);
  ColumnPtr more = nullptr;
  c_tbcdef1(tp, &more, "M", "", "", -4, 2);  // added to the open table
  c_tbtclo(tp);
  ASSERT_EQ(last_error(), "");
  EXPECT_EQ(key_of(file, 1, "TFORM1"), "18A6");
  EXPECT_EQ(key_of(file, 1, "TDIM1"), "(6,3)");
  EXPECT_EQ(key_of(file, 1, "TDIM2"), "(4,2)");
  const std::string report = verify(file);
  EXPECT_TRUE(clean(report)) << report;
  if (!have_astropy()) GTEST_SKIP() << kNoAstropy;
  EXPECT_EQ(astropy("t = fits.getdata(path, 1)\nprint(list(t['S'][0]), t['M'].shape)", file),
            "['zor', 'bexil', 'qwanda'] (1, 2)\n");
}

// A copy of unsigned columns (1U, 1V as CFITSIO writes them) writes their
// offsets and scales as integers (TZERO = 32768, 2147483648; TSCAL = 1),
// as other writers do: astropy reads the columns unsigned, every value
// exact.
TEST_F(FitsFidelity, UnsignedOffsetsAreWrittenAsIntegers) {
  const std::string in = path("unsigned.fits"), out = path("unsigned_copy.fits");
  {
    fitsfile* f = nullptr;
    int status = 0;
    ffinit(&f, in.c_str(), &status);
    ffcrim(f, SHORT_IMG, 0, nullptr, &status);
    add_table(f, BINARY_TBL, {{"U", "1U"}, {"V", "1V"}}, "COUNTS", status);
    unsigned short u[3] = {0, 1, 65535};
    unsigned int v[3] = {0, 1, 4294967295u};
    ffpclui(f, 1, 1, 1, 3, u, &status);
    ffpcluk(f, 2, 1, 1, 3, v, &status);
    ffclos(f, &status);
    ASSERT_EQ(status, 0);
  }
  c_tbtcpy((in + "[1]").c_str(), out.c_str());
  ASSERT_EQ(last_error(), "");
  const std::vector<std::string> cards = cards_of(out, 1);
  auto card = [&](const std::string& key) {
    for (const std::string& c : cards)
      if (c.rfind(key + " ", 0) == 0) return c.substr(0, c.find(" /"));
    return std::string();
  };
  EXPECT_EQ(card("TZERO1"), "TZERO1  =                32768");
  EXPECT_EQ(card("TZERO2"), "TZERO2  =           2147483648");
  EXPECT_EQ(card("TSCAL1"), "TSCAL1  =                    1");
  EXPECT_EQ(column_doubles(out, 1, 1), (std::vector<double>{0, 1, 65535}));
  EXPECT_EQ(column_doubles(out, 1, 2), (std::vector<double>{0, 1, 4294967295.0}));
  const std::string report = verify(out);
  EXPECT_TRUE(clean(report)) << report;
  if (!have_astropy()) GTEST_SKIP() << kNoAstropy;
  const std::string read = "t = fits.getdata(path, 1)\nprint(t['U'].dtype, list(t['U']), t['V'].dtype, list(t['V']))";
  EXPECT_EQ(astropy(read, out), "uint16 [0, 1, 65535] uint32 [0, 1, 4294967295]\n");
}

// An HDU that carries CHECKSUM and DATASUM has both brought up to date by
// a change in place (a cell, a keyword into the primary header, a copy of
// such an HDU into the file); an HDU without them gets none.
TEST_F(FitsFidelity, ChecksumsFollowAChange) {
  const std::string file = path("sums.fits");
  {
    fitsfile* f = nullptr;
    int status = 0;
    ffinit(&f, file.c_str(), &status);
    ffcrim(f, SHORT_IMG, 0, nullptr, &status);
    ffpcks(f, &status);
    for (const char* name : {"SUMMED", "PLAIN"}) {
      add_table(f, BINARY_TBL, {{"N", "1J"}, {"X", "1D"}}, name, status);
      int n[2] = {1, 2};
      double x[2] = {0.5, 1.5};
      ffpclk(f, 1, 1, 1, 2, n, &status);
      ffpcld(f, 2, 1, 1, 2, x, &status);
      if (std::string(name) == "SUMMED") ffpcks(f, &status);
    }
    ffclos(f, &status);
    ASSERT_EQ(status, 0);
  }
  // What CFITSIO finds of an HDU's checksums: "data,hdu" (1 good, -1
  // wrong, 0 none).
  auto sums = [&](int ext) {
    int data = 0, hdu = 0;
    const int status = read_hdu(file, ext, [&](fitsfile* f, int& s) { ffvcks(f, &data, &hdu, &s); });
    return status != 0 ? "status " + std::to_string(status) : std::to_string(data) + "," + std::to_string(hdu);
  };
  const std::string primary = sums(0);  // DATASUM '0' of no data: good
  ASSERT_EQ(primary, "1,1");
  ASSERT_EQ(sums(1), "1,1");
  ASSERT_EQ(sums(2), "0,0");

  TablePtr tp = c_tbtopn((file + "[SUMMED]").c_str(), TBL_READ_WRITE, nullptr);
  c_tbeptd(tp, c_tbcnum(tp, 2), 2, 2.25);
  c_tbhadtp(tp, "ZORKEY", "in the primary header");
  c_tbtclo(tp);
  tp = c_tbtopn((file + "[PLAIN]").c_str(), TBL_READ_WRITE, nullptr);
  c_tbeptd(tp, c_tbcnum(tp, 2), 2, 3.25);
  c_tbtclo(tp);
  c_tbtcpy((file + "[SUMMED]").c_str(), (file + "[SUMCOPY]").c_str());
  ASSERT_EQ(last_error(), "");
  EXPECT_EQ(column_doubles(file, 1, 2), (std::vector<double>{0.5, 2.25}));
  EXPECT_EQ(sums(0), primary) << "the primary header's checksum";
  EXPECT_EQ(sums(1), "1,1") << "the changed table's";
  EXPECT_EQ(sums(2), "0,0") << "none for a table that had none";
  EXPECT_EQ(sums(3), "1,1") << "the copy's";
  const std::string report = verify(file);
  EXPECT_TRUE(clean(report)) << report;
  if (!have_astropy()) GTEST_SKIP() << kNoAstropy;
  EXPECT_EQ(astropy("h = fits.open(path, checksum=True)\nprint(len(h))", file), "4\n");
}

// Header numbers are written as the shortest text that reads back as the
// same double (at most 17 significant digits; 9 for a real) in every
// storage type; a comment that a FITS card (or a binary table's record)
// would cut is refused, naming the keyword, and the header is left as it
// was.
TEST_F(FitsFidelity, HeaderNumbersReadBackExactly) {
  const double small = 1.2345678901234567e-10, sum = 0.1 + 0.2;
  const float real = 1.00000012f;
  const std::string comment50(50, 'c'), comment75(75, 'k');
  for (const Store& s : kStores) {
    SCOPED_TRACE(s.file);
    const std::string name = path(std::string("numbers_") + s.file);
    TablePtr tp = new_table(name, s);
    c_tbhadd(tp, "SMALL", small);
    c_tbhadd(tp, "SUM", sum);
    c_tbhadr(tp, "REAL", real);
    c_tbhadd(tp, "WHOLE", 3.0);
    c_tbhadi(tp, "COUNT", 7);
    ASSERT_EQ(last_error(), "");
    const bool fits = s.type == 0;
    const bool text = s.type == TBL_TEXT_TABLE;
    c_tbhpcm(tp, "COUNT", comment50.c_str());
    if (fits) EXPECT_TRUE(names_all(last_error(), {"`COUNT'", name})) << last_error();
    else EXPECT_EQ(last_error(), "");
    c_tbhpcm(tp, "WHOLE", comment75.c_str());
    if (!text) EXPECT_TRUE(names_all(last_error(), {"`WHOLE'", name})) << last_error();
    else EXPECT_EQ(last_error(), "");
    c_tbtclo(tp);
    ASSERT_EQ(last_error(), "");
    tp = c_tbtopn(name.c_str(), TBL_READ_ONLY, nullptr);
    EXPECT_EQ(c_tbhgtd(tp, "SMALL"), small);
    EXPECT_EQ(c_tbhgtd(tp, "SUM"), sum);
    EXPECT_EQ(c_tbhgtr(tp, "REAL"), real);
    EXPECT_EQ(c_tbhgtd(tp, "WHOLE"), 3.0);
    char c[81] = {0};
    c_tbhgcm(tp, "COUNT", c, 80);
    EXPECT_EQ(std::string(c), fits ? "" : comment50);
    c_tbtclo(tp);
    if (!fits) continue;
    read_hdu(name, 1, [&](fitsfile* f, int& status) {
      double d = 0;
      float r = 0;
      ffgkyd(f, "SMALL", &d, nullptr, &status);
      EXPECT_EQ(d, small);
      ffgkyd(f, "SUM", &d, nullptr, &status);
      EXPECT_EQ(d, sum);
      ffgkye(f, "REAL", &r, nullptr, &status);
      EXPECT_EQ(r, real);
      EXPECT_EQ(status, 0);
    });
    const std::string report = verify(name);
    EXPECT_TRUE(clean(report)) << report;
    if (!have_astropy()) GTEST_SKIP() << kNoAstropy;
    EXPECT_EQ(astropy("import numpy\nh = fits.getheader(path, 1)\n"
                      "print(h['SMALL'] == 1.2345678901234567e-10, h['SUM'] == 0.1 + 0.2,\n"
                      "      numpy.float32(h['REAL']) == numpy.float32(1.00000012), repr(h['WHOLE']))",
                      name),
              "True True True 3.0\n");
  }
}

// Every kind of FITS file the library and the tool write passes fitsverify
// without an error or a warning, and astropy reads each HDU, header and
// column of it without a warning: a new table of every column type (an
// array, strings, several strings, undefined cells, print formats without
// a width) and keyword type; an extension added to it; that table changed
// in place (rows, cells, a column, a format, keywords, a row deleted); the
// tool's table (keywords in the primary header); copies of a foreign table
// (unsigned, scaled, arrays with TDIM, nulls) and of binary and text
// tables into FITS; a file whose middle extension was deleted.
TEST_F(FitsFidelity, EveryKindOfFileWrittenPassesFitsverifyAndAstropy) {
  std::vector<std::string> files;
  auto made = [&](const std::string& file) {
    EXPECT_EQ(last_error(), "") << file;
    files.push_back(file);
  };
  auto new_fits = [&](const std::string& file) {
    TablePtr tp = c_tbtopn(file.c_str(), TBL_NEW_FILE, nullptr);
    ColumnPtr c[8] = {};
    c_tbcdef1(tp, &c[0], "flag", "", "", TBL_TY_BOOL, 1);
    c_tbcdef1(tp, &c[1], "count", "s", "%d", TBL_TY_SHORT, 1);
    c_tbcdef1(tp, &c[2], "total", "", "%x", TBL_TY_INT, 1);
    c_tbcdef1(tp, &c[3], "ratio", "", "%.3f", TBL_TY_REAL, 1);
    c_tbcdef1(tp, &c[4], "flux", "Jy", "%g", TBL_TY_DOUBLE, 4);
    c_tbcdef1(tp, &c[5], "name", "", "%s", -11, 1);
    c_tbcdef1(tp, &c[6], "tags", "", "", -5, 3);
    c_tbcdef1(tp, &c[7], "big", "", "%20d", TBL_TY_DOUBLE, 1);
    c_tbtcre(tp);
    for (int r = 1; r <= 3; ++r) {
      c_tbeptb(tp, c[0], r, r % 2);
      c_tbepts(tp, c[1], r, static_cast<short>(-r));
      c_tbepti(tp, c[2], r, 1000 * r);
      c_tbeptr(tp, c[3], r, 0.25f * r);
      const double flux[4] = {1.5, 2.5, 1e300, -0.0};
      c_tbaptd(tp, c[4], r, flux, 1, 4);
      c_tbeptt(tp, c[5], r, ("zor_" + std::to_string(r)).c_str());
      const char* tags[3] = {"a", "bb", "ccc"};
      c_tbaptt(tp, c[6], r, tags, 5, 1, 3);
      c_tbeptd(tp, c[7], r, 9007199254740993.0);
    }
    ColumnPtr row3[2] = {c[1], c[3]};
    c_tbrudf(tp, row3, 2, 3);
    c_tbhadd(tp, "EXPOSURE", 0.1 + 0.2);
    c_tbhadr(tp, "GAIN", 1.00000012f);
    c_tbhadi(tp, "NFRAMES", 12);
    c_tbhadb(tp, "CALIB", 1);
    c_tbhadt(tp, "OBSERVER", "it's zor");
    c_tbhpcm(tp, "NFRAMES", "frames summed");
    c_tbhadt(tp, "HISTORY", "made for a test");
    c_tbhadt(tp, "COMMENT", "a comment card");
    c_tbtclo(tp);
  };
  const std::string table = path("kinds.fits");
  new_fits(table);
  made(table);

  const std::string two = path("kinds_two.fits");
  new_fits(two);
  new_fits(two);  // an extension added to the file
  made(two);

  const std::string changed = path("kinds_changed.fits");
  new_fits(changed);
  {
    TablePtr tp = c_tbtopn((changed + "[1]").c_str(), TBL_READ_WRITE, nullptr);
    c_tbepti(tp, c_tbcnum(tp, 3), 5, 77);  // two rows more
    c_tbeptt(tp, c_tbcnum(tp, 6), 1, "changed");
    ColumnPtr added = nullptr;
    c_tbcdef1(tp, &added, "added", "", "%e", TBL_TY_DOUBLE, 1);
    c_tbcfmt(tp, c_tbcnum(tp, 2), "%o");
    c_tbhptd(tp, "EXPOSURE", 1e-300);
    c_tbhadt(tp, "OBSERVER", "another");
    c_tbhadtp(tp, "ORIGIN2", "in the primary header");
    c_tbrdel(tp, 2, 2);
    c_tbtclo(tp);
  }
  made(changed);

  const std::string tool = path("kinds_tool.fits");
  ToolTable t;
  t.rows = {{"Apr 1 2000", "zor_comp", "zor$file.fits[col]", "a comment"}};
  EXPECT_EQ(write_tool_table(t, tool), "");
  made(tool);

  const std::string foreign = path("foreign.fits"), foreign_copy = path("kinds_foreign_copy.fits");
  {
    fitsfile* f = nullptr;
    int status = 0;
    ffinit(&f, foreign.c_str(), &status);
    ffcrim(f, SHORT_IMG, 0, nullptr, &status);
    add_table(f, BINARY_TBL, {{"U", "1U"}, {"V", "1V"}, {"S", "1I"}, {"A", "6E"}, {"N", "1J"}},
              "FOREIGN", status);
    ffpkyd(f, "TSCAL3", 0.5, 3, "", &status);
    ffpkys(f, "TDIM4", "(3,2)", "", &status);
    ffpkyj(f, "TNULL5", -999, "", &status);
    ffrdef(f, &status);
    unsigned short u = 65535;
    unsigned int v = 4294967295u;
    double sv = 2.5;
    float a[6] = {1, 2, 3, 4, 5, 6};
    ffpclui(f, 1, 1, 1, 1, &u, &status);
    ffpcluk(f, 2, 1, 1, 1, &v, &status);
    ffpcld(f, 3, 1, 1, 1, &sv, &status);
    ffpcle(f, 4, 1, 1, 6, a, &status);
    ffpclu(f, 5, 1, 1, 1, &status);
    ffclos(f, &status);
    ASSERT_EQ(status, 0);
  }
  c_tbtcpy((foreign + "[1]").c_str(), foreign_copy.c_str());
  made(foreign_copy);

  for (const Store& s : {kRow, kText}) {
    const std::string from = path(std::string("kinds_from_") + s.file);
    TablePtr tp = new_table(from, s);
    c_tbhadd(tp, "EXPOSURE", 0.1 + 0.2);
    c_tbhadt(tp, "HISTORY", std::string(72, 'h').c_str());
    c_tbtclo(tp);
    const std::string into = path(std::string("kinds_from_") + s.file + ".fits");
    if (s.type == TBL_TEXT_TABLE) {
      TablePtr src = c_tbtopn(from.c_str(), TBL_READ_ONLY, nullptr);
      TablePtr dst = c_tbtopn(into.c_str(), TBL_NEW_COPY, src);
      c_tbtcre(dst);
      c_tbhcal(src, dst);
      ColumnPtr si = c_tbcnum(src, 1), di = c_tbcnum(dst, 1);
      c_tbrcsc(src, dst, &si, &di, 1, 1, 1);
      c_tbtclo(dst);
      c_tbtclo(src);
    } else {
      c_tbtcpy(from.c_str(), into.c_str());
    }
    made(into);
  }

  const std::string deleted = path("kinds_deleted.fits");
  new_fits(deleted);
  new_fits(deleted);
  new_fits(deleted);
  c_tbtdel((deleted + "[2]").c_str());
  made(deleted);

  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const std::string report = verify(file);
    EXPECT_TRUE(clean(report)) << report;
  }
  if (!have_astropy()) GTEST_SKIP() << kNoAstropy;
  const std::string read =
      "with fits.open(path) as h:\n"
      "    for hdu in h:\n"
      "        hdu.header.tostring()\n"
      "        if hdu.data is not None and hasattr(hdu, 'columns'):\n"
      "            for c in hdu.columns:\n"
      "                hdu.data[c.name]\n"
      "    print('read', len(h))\n";
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const std::string got = astropy(read, file);
    EXPECT_EQ(got.rfind("read ", 0), 0u) << got;
  }
}
