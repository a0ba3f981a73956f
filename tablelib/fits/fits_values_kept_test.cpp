// Values of FITS files from elsewhere that a change, a read or a copy
// must keep or refuse by name: the null an append adds to a column, 64-bit
// columns with an offset or a scale, long strings replaced and read, and
// cards without a value indicator.  Files are made by CFITSIO directly
// (or as raw cards); results are judged by CFITSIO, fitsverify and
// astropy.
#include <fitsio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "halvo/c_tables.h"
#include "tablelib/fits/testing/fits_testutil.h"
#include "testbed/scratch/scratch_dir.h"

using namespace fitstest;

namespace {

class FitsValuesKept : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { c_vosinit(); }
  std::string path(const std::string& name) const { return dir_.path(name); }
  quorel_testing::ScratchDir dir_{"tbvalueskept"};
};

}  // namespace

// An append that needs a null in a column without TNULL takes a value the
// column does not hold: 255 in a B column, -32767 in an I column and
// -2147483647 in a J column stay values (for CFITSIO and astropy), the
// new row's cells are null, and deleting that row leaves no TNULL that
// any value is.  A byte column that holds every byte has no such value:
// the session is refused at its close, naming the column, and the file is
// left as it was.
TEST_F(FitsValuesKept, AnAppendsNullIsNoValueTheColumnHolds) {
  const std::string file = path("append.fits");
  ASSERT_EQ(make_table_file(file, BINARY_TBL, {{"B", "1B"}, {"I", "1I"}, {"J", "1J"}, {"S", "8A"}},
                            [](fitsfile* f, int& status) {
                              unsigned char b[2] = {255, 7};
                              short i[2] = {-32767, 8};
                              int j[2] = {-2147483647, 9};
                              ffpclb(f, 1, 1, 1, 2, b, &status);
                              ffpcli(f, 2, 1, 1, 2, i, &status);
                              ffpclk(f, 3, 1, 1, 2, j, &status);
                            }),
            0);
  TablePtr tp = c_tbtopn((file + "[1]").c_str(), TBL_READ_WRITE, nullptr);
  c_tbeptt(tp, c_tbcnum(tp, 4), 3, "zor");
  c_tbtclo(tp);
  ASSERT_EQ(last_error(), "");
  EXPECT_EQ(integer_cells(file, 1), (std::vector<std::string>{"255", "7", "null"}));
  EXPECT_EQ(integer_cells(file, 2), (std::vector<std::string>{"-32767", "8", "null"}));
  EXPECT_EQ(integer_cells(file, 3), (std::vector<std::string>{"-2147483647", "9", "null"}));
  // The far end of each type that the column does not hold.
  EXPECT_EQ(key_of(file, 1, "TNULL1"), "254");
  EXPECT_EQ(key_of(file, 1, "TNULL2"), "-32768");
  EXPECT_EQ(key_of(file, 1, "TNULL3"), "-2147483648");
  const std::string report = verify(file);
  EXPECT_TRUE(clean(report)) << report;
  // Deleting the row the nulls came with: every value is a value still.
  tp = c_tbtopn((file + "[1]").c_str(), TBL_READ_WRITE, nullptr);
  c_tbrdel(tp, 3, 3);
  c_tbtclo(tp);
  ASSERT_EQ(last_error(), "");
  EXPECT_EQ(integer_cells(file, 1), (std::vector<std::string>{"255", "7"}));
  EXPECT_EQ(integer_cells(file, 2), (std::vector<std::string>{"-32767", "8"}));
  EXPECT_EQ(integer_cells(file, 3), (std::vector<std::string>{"-2147483647", "9"}));
  // A put of the new null is refused, as that of any foreign TNULL is.
  tp = c_tbtopn((file + "[1]").c_str(), TBL_READ_WRITE, nullptr);
  const std::string tnull = key_of(file, 1, "TNULL1");
  ASSERT_NE(tnull, "");
  c_tbepti(tp, c_tbcnum(tp, 1), 2, std::stoi(tnull));
  EXPECT_TRUE(names_all(last_error(), {"TNULL", "`B'"})) << last_error();
  c_tbtclo(tp);

  // A byte column of every byte: no value is free.
  const std::string full = path("full.fits");
  ASSERT_EQ(make_table_file(full, BINARY_TBL, {{"B", "1B"}, {"S", "8A"}},
                            [](fitsfile* f, int& status) {
                              unsigned char b[256];
                              for (int k = 0; k < 256; ++k) b[k] = static_cast<unsigned char>(k);
                              ffpclb(f, 1, 1, 1, 256, b, &status);
                            }),
            0);
  const std::string before = slurp(full);
  tp = c_tbtopn((full + "[1]").c_str(), TBL_READ_WRITE, nullptr);
  c_tbeptt(tp, c_tbcnum(tp, 2), 257, "zor");
  EXPECT_EQ(last_error(), "");
  c_tbtclo(tp);
  EXPECT_TRUE(names_all(last_error(), {"`B'", full, "every value"})) << last_error();
  EXPECT_TRUE(slurp(full) == before) << "the file changed";


  if (!have_astropy()) GTEST_SKIP() << kNoAstropy;
  const std::string read =
      "h = fits.open(path)\n"
      "for c in h[1].columns:\n"
      "    if c.format[-1] in 'BIJ':\n"
      "        held = [int(v) for v in h[1].data[c.name]]\n"
      "        print(c.name, held, c.null in held)\n";
  EXPECT_EQ(astropy(read, file), "B [255, 7] False\nI [-32767, 8] False\nJ [-2147483647, 9] False\n");
}

namespace {

// 2^63, the offset of unsigned 64-bit columns.
constexpr unsigned long long kTwo63 = 1ULL << 63;

// Writes the card `key = value` (a raw card, for numbers past 64 bits).
void raw_card(fitsfile* f, const std::string& key, const std::string& value, int& status) {
  ffprec(f, card_of(key, value).c_str(), &status);
}

// A table of 64-bit columns as other writers make them: U unsigned (1K,
// TZERO = 2^63), W scaled by 2 (TSCAL = 2), P plain with a TNULL and a hex
// display (TDISP = 'Z8').  `stored_u`, `stored_w` and `stored_p` are the
// stored integers of each row (U's the unsigned values, stored less
// 2^63); `null_p`: P's row 2 is null.
int make_wide_file(const std::string& file, const std::vector<unsigned long long>& u,
                   const std::vector<long long>& stored_w, const std::vector<long long>& stored_p) {
  return make_table_file(file, BINARY_TBL, {{"U", "1K"}, {"W", "1K"}, {"P", "1K"}},
                         [&](fitsfile* f, int& status) {
                           std::vector<long long> su;
                           for (unsigned long long v : u) su.push_back(static_cast<long long>(v ^ kTwo63));
                           ffpcljj(f, 1, 1, 1, static_cast<LONGLONG>(su.size()), su.data(), &status);
                           ffpcljj(f, 2, 1, 1, static_cast<LONGLONG>(stored_w.size()),
                                   const_cast<long long*>(stored_w.data()), &status);
                           ffpcljj(f, 3, 1, 1, static_cast<LONGLONG>(stored_p.size()),
                                   const_cast<long long*>(stored_p.data()), &status);
                           raw_card(f, "TZERO1", "9223372036854775808", status);
                           raw_card(f, "TSCAL2", "2", status);
                           raw_card(f, "TNULL3", "-99", status);
                           raw_card(f, "TDISP3", "'Z8'", status);
                         });
}

}  // namespace

// 64-bit columns with an offset or a whole scale read exactly or are
// refused naming the column: astropy's unsigned 64-bit column (TZERO =
// 2^63) and one scaled by 2 give every value digit for digit as text, a
// double where one holds it, and refuse a double get of any other (2^63 +
// 1, 2^64 - 1, 2^54 + 2), and so a copy.  A copy into FITS writes each as
// the 64-bit column it is, with its TZERO, TSCAL, TNULL and TDISP ('Z8'
// beside a 1K column): astropy reads the copy's unsigned values exactly,
// and fitsverify finds nothing wrong.
TEST_F(FitsValuesKept, WideColumnsWithAnOffsetOrScaleReadExactlyOrAreRefused) {
  const long long two52 = 1LL << 52;
  const std::string in = path("wide.fits");
  ASSERT_EQ(make_wide_file(in, {0, kTwo63, kTwo63 + 1, ~0ULL}, {two52 + 1, 3, (1LL << 53) + 1, -5},
                           {5, -99, 7, 8}),
            0);
  struct Cell {
    int col, row;
    const char* text;  // as c_tbegtt gives it, blanks dropped
    bool held;         // a double holds it: c_tbegtd gives it, else refuses
  };
  const Cell cells[] = {
      {1, 1, "0", true},
      {1, 2, "9223372036854775808", true},
      {1, 3, "9223372036854775809", false},
      {1, 4, "18446744073709551615", false},
      {2, 1, "9007199254740994", true},
      {2, 2, "6", true},
      {2, 3, "18014398509481986", false},
      {2, 4, "-10", true},
  };
  TablePtr tp = c_tbtopn((in + "[1]").c_str(), TBL_READ_ONLY, nullptr);
  ASSERT_EQ(last_error(), "");
  for (const Cell& c : cells) {
    SCOPED_TRACE(c.text);
    ColumnPtr cp = c_tbcnum(tp, c.col);
    char text[64] = {0};
    c_tbegtt(tp, cp, c.row, text, 63);
    EXPECT_EQ(last_error(), "");
    std::string t = text;
    t.erase(0, t.find_first_not_of(' '));
    EXPECT_EQ(t, c.text);
    double d = -1;
    c_tbegtd(tp, cp, c.row, &d);
    if (!c.held) {
      EXPECT_TRUE(names_all(last_error(), {c.col == 1 ? "`U'" : "`W'", "row " + std::to_string(c.row), in}))
          << last_error();
    } else {
      EXPECT_EQ(last_error(), "");
      EXPECT_EQ(d, std::stod(c.text));
    }
  }
  c_tbtclo(tp);
  // A copy would change what no double holds: refused by name, no file.
  const std::string refused = path("refused.fits");
  c_tbtcpy((in + "[1]").c_str(), refused.c_str());
  EXPECT_TRUE(names_all(last_error(), {"`U'", "9223372036854775809"})) << last_error();
  EXPECT_FALSE(access(refused.c_str(), F_OK) == 0) << "a refused copy left its output";

  // Values a double holds: the copy is of 64-bit columns as the source's.
  const std::string held = path("held.fits"), out = path("held_copy.fits");
  ASSERT_EQ(make_wide_file(held, {0, kTwo63, ~0ULL - 2047}, {two52 + 1, 3, -5}, {5, -99, 7}), 0);
  c_tbtcpy((held + "[1]").c_str(), out.c_str());
  ASSERT_EQ(last_error(), "");
  const std::vector<std::string> cards = cards_of(out, 1);
  auto card = [&](const std::string& key) {
    for (const std::string& c : cards)
      if (c.rfind(key + " ", 0) == 0) {
        const std::string value = c.substr(0, c.find(" /"));
        return value.substr(0, value.find_last_not_of(' ') + 1);
      }
    return std::string();
  };
  EXPECT_EQ(card("TFORM1"), "TFORM1  = '1K      '");
  EXPECT_EQ(card("TZERO1"), "TZERO1  =  9223372036854775808");
  EXPECT_EQ(card("TFORM2"), "TFORM2  = '1K      '");
  EXPECT_EQ(card("TSCAL2"), "TSCAL2  =                    2");
  EXPECT_EQ(card("TFORM3"), "TFORM3  = '1K      '");
  EXPECT_EQ(card("TNULL3"), "TNULL3  =                  -99");
  EXPECT_EQ(card("TDISP3"), "TDISP3  = 'Z8      '");
  EXPECT_EQ(integer_cells(out, 3), (std::vector<std::string>{"5", "null", "7"}));
  // Puts of every type keep each integer: the largest unsigned one as
  // text, small ones as an int, a short, a bool.
  TablePtr tp2 = c_tbtopn(out.c_str(), TBL_READ_WRITE, nullptr);
  ColumnPtr u = c_tbcnum(tp2, 1);
  c_tbeptt(tp2, u, 1, "18446744073709551615");
  c_tbepti(tp2, u, 2, 5);
  c_tbepts(tp2, u, 3, 6);
  c_tbeptb(tp2, u, 4, true);
  c_tbeptd(tp2, c_tbcnum(tp2, 2), 4, 9007199254740994.0);
  c_tbepti(tp2, c_tbcnum(tp2, 3), 2, -99);  // P's TNULL: it would read undefined
  EXPECT_TRUE(names_all(last_error(), {"TNULL", "`P'"})) << last_error();
  c_tbtclo(tp2);
  ASSERT_EQ(last_error(), "");
  std::vector<unsigned long long> got;
  ASSERT_EQ(read_column(out, 1, 1, TULONGLONG, 0ULL, got), 0);
  EXPECT_EQ(got, (std::vector<unsigned long long>{~0ULL, 5, 6, 1}));
  const std::string report = verify(out);
  EXPECT_TRUE(clean(report)) << report;
  if (!have_astropy()) GTEST_SKIP() << kNoAstropy;
  EXPECT_EQ(astropy("t = fits.getdata(path, 1)\nprint(t['U'].dtype, list(t['U']), list(t['W']))", held),
            "uint64 [0, 9223372036854775808, 18446744073709549568] [9007199254740994.0, 6.0, -10.0]\n");
  EXPECT_EQ(astropy("t = fits.getdata(path, 1)\nprint(t['U'].dtype, list(t['U']), list(t['W']))", out),
            "uint64 [18446744073709551615, 5, 6, 1] [9007199254740994.0, 6.0, -10.0, 9007199254740994.0]\n");
}

// Print formats with no digits after the point keep them: `%10.0f` is
// written TDISP = 'F10.0' and `%5.0d` 'I5.0', and a cell read back as text
// is as the print format gives it.
TEST_F(FitsValuesKept, PrintFormatsWithNoDigitsKeepThem) {
  struct Case {
    const char* name;
    int type;
    const char* format;
    const char* tdisp;
  };
  const Case cases[] = {{"f", TBL_TY_DOUBLE, "%10.0f", "F10.0"}, {"d", TBL_TY_INT, "%5.0d", "I5.0"}};
  const std::string file = path("digits.fits");
  TablePtr tp = c_tbtopn(file.c_str(), TBL_NEW_FILE, nullptr);
  for (const Case& c : cases) {
    ColumnPtr cp = nullptr;
    c_tbcdef1(tp, &cp, c.name, "", c.format, c.type, 1);
  }
  c_tbtcre(tp);
  c_tbeptd(tp, c_tbcnum(tp, 1), 1, 1234.0);
  c_tbepti(tp, c_tbcnum(tp, 2), 1, 77);
  c_tbtclo(tp);
  ASSERT_EQ(last_error(), "");
  char want[2][32] = {{0}};
  std::snprintf(want[0], sizeof want[0], cases[0].format, 1234.0);
  std::snprintf(want[1], sizeof want[1], cases[1].format, 77);
  tp = c_tbtopn(file.c_str(), TBL_READ_ONLY, nullptr);
  for (int k = 1; k <= static_cast<int>(std::size(cases)); ++k) {
    const Case& c = cases[k - 1];
    EXPECT_EQ(key_of(file, 1, ("TDISP" + std::to_string(k)).c_str()), c.tdisp);
    char text[32] = {0};
    c_tbegtt(tp, c_tbcnum(tp, k), 1, text, 31);
    EXPECT_EQ(std::string(text), want[k - 1]) << c.format;
  }
  c_tbtclo(tp);
  const std::string report = verify(file);
  EXPECT_TRUE(clean(report)) << report;
}

namespace {

// Writes the raw cards (80 characters each, blanks added) into the
// header of the file's table.
void raw_cards(fitsfile* f, const std::vector<std::string>& cards, int& status) {
  for (const std::string& c : cards) ffprec(f, c.c_str(), &status);
}

// The cards of the table of `file` from `first` on, each without the
// blanks that end it.
std::vector<std::string> trimmed_cards(const std::string& file, const std::string& first) {
  std::vector<std::string> out = cards_from(cards_of(file, 1), first);
  for (std::string& c : out) c.erase(c.find_last_not_of(' ') + 1);
  return out;
}

}  // namespace

// Long strings end where their last card says.  A value whose last card
// is `CONTINUE  '' / comment` replaced by a short one (c_tbhptt) leaves
// none of its CONTINUE cards, keeping its comment; a last card holding
// only `&` (as astropy writes where a comment needs the room) adds
// nothing to the value, read (c_tbhgtt, c_tbhgnp) or copied into every
// storage type; a string over exactly two cards gets LONGSTRN beside it
// in a FITS copy.
TEST_F(FitsValuesKept, LongStringsEndWhereTheirLastCardSays) {
  const std::string in = path("long.fits");
  ASSERT_EQ(make_file(in, [](fitsfile* f, int& status) {
              raw_cards(f,
                        {"LONGSTRN= 'OGIP 1.0'",
                         "LONGK   = 'a value that goes on over &'",
                         "CONTINUE  'three cards&'",
                         "CONTINUE  '' / the comment of LONGK",
                         "AFTERK  =                    7",
                         "LONGA   = 'the value of LONGA goes on &'",
                         "CONTINUE  'and ends here&'",
                         "CONTINUE  '&' / the comment of LONGA"},
                        status);
            }),
            0);
  const std::string longa = "the value of LONGA goes on and ends here";
  // astropy reads the values so (CFITSIO keeps the "&" of a part that
  // only an empty one follows).
  const bool astro = have_astropy();
  if (astro) {
    EXPECT_EQ(astropy("h = fits.getheader(path, 1)\nprint(repr(h['LONGK']), repr(h['LONGA']))", in),
              "'a value that goes on over three cards' '" + longa + "'\n");
  }
  EXPECT_EQ(text_of(in + "[1]", "LONGA"), longa);
  TablePtr tp = c_tbtopn((in + "[1]").c_str(), TBL_READ_ONLY, nullptr);
  const std::vector<Param> params = params_of(tp);
  c_tbtclo(tp);
  std::vector<Param> tail;
  for (std::size_t i = 0; i < params.size(); ++i)
    if (params[i].keyword == "LONGK") tail.assign(params.begin() + static_cast<std::ptrdiff_t>(i), params.end());
  EXPECT_EQ(tail,
            (std::vector<Param>{{"LONGK", TBL_TY_CHAR, "a value that goes on over three cards"},
                                {"AFTERK", TBL_TY_INT, "7"},
                                {"LONGA", TBL_TY_CHAR, longa}}));
  // Each comment is that of the last card, after an empty last part too
  // (as astropy writes a comment after a value that fills its cards).
  tp = c_tbtopn((in + "[1]").c_str(), TBL_READ_ONLY, nullptr);
  for (const char* key : {"LONGK", "LONGA"}) {
    char comment[81] = {0};
    c_tbhgcm(tp, key, comment, 80);
    EXPECT_EQ(std::string(comment), std::string("the comment of ") + key);
  }
  c_tbtclo(tp);
  for (const Store& s : kStores) {
    SCOPED_TRACE(s.file);
    const std::string out = path(std::string("long_") + s.file);
    TablePtr src = c_tbtopn((in + "[1]").c_str(), TBL_READ_ONLY, nullptr);
    TablePtr dst = new_table(out, s);
    c_tbhcal(src, dst);
    EXPECT_EQ(last_error(), "");
    c_tbtclo(dst);
    c_tbtclo(src);
    ASSERT_EQ(last_error(), "");
    const std::string name = out + (s.type == 0 ? "[1]" : "");
    EXPECT_EQ(text_of(name, "LONGA"), longa);
    TablePtr copy = c_tbtopn(name.c_str(), TBL_READ_ONLY, nullptr);
    char comment[81] = {0};
    c_tbhgcm(copy, "LONGA", comment, 80);
    c_tbtclo(copy);
    EXPECT_EQ(std::string(comment), "the comment of LONGA");
  }

  // The short value replaces every card of the long one.
  TablePtr rw = c_tbtopn((in + "[1]").c_str(), TBL_READ_WRITE, nullptr);
  c_tbhptt(rw, "LONGK", "short new value");
  c_tbtclo(rw);
  ASSERT_EQ(last_error(), "");
  const std::vector<std::string> cards = trimmed_cards(in, "LONGK");
  ASSERT_GE(cards.size(), 2u);
  EXPECT_EQ(cards[0], "LONGK   = 'short new value'    / the comment of LONGK");
  EXPECT_EQ(cards[1], "AFTERK  =                    7");
  EXPECT_EQ(text_of(in + "[1]", "LONGK"), "short new value");
  std::string report = verify(in);
  EXPECT_TRUE(clean(report)) << report;

  // Exactly two cards: the copy says that values go on so.
  const std::string two = path("two.fits"), two_copy = path("two_copy.fits");
  ASSERT_EQ(make_file(two, [](fitsfile* f, int& status) {
              raw_cards(f, {"TWOCARDS= 'a value over exactly two cards, whose first part fills its card&'",
                            "CONTINUE  'and the second ends it'"},
                        status);
            }),
            0);
  ASSERT_EQ(key_of(two, 1, "LONGSTRN"), "");
  c_tbtcpy((two + "[1]").c_str(), two_copy.c_str());
  ASSERT_EQ(last_error(), "");
  EXPECT_EQ(key_of(two_copy, 1, "LONGSTRN"), "OGIP 1.0");
  report = verify(two_copy);
  EXPECT_TRUE(clean(report)) << report;

  if (!astro) GTEST_SKIP() << kNoAstropy;
  const std::string read = "h = fits.getheader(path, 1)\nprint(repr(h['LONGK']), repr(h.comments['LONGK']))";
  EXPECT_EQ(astropy(read, in), "'short new value' 'the comment of LONGK'\n");
}

// A card without a value indicator is text, whatever `=' it holds: its
// parameter (c_tbhgnp) and its text (c_tbhgtt) are all the card holds
// after its keyword, the parameters after it read as well, and a FITS copy
// writes it byte for byte.
TEST_F(FitsValuesKept, CardsWithoutAValueIndicatorAreText) {
  const std::string in = path("notes.fits"), out = path("notes_copy.fits");
  const std::vector<std::string> notes = {"ZORNOTE  see a=b here", "ZORNOT2  rate=(3 per s"};
  ASSERT_EQ(make_file(in, [](fitsfile* f, int& status) {
              raw_cards(f, {"ZORNOTE  placeholder", "ZORNOT2  placeholder", "AFTER   =                    7"},
                        status);
            }),
            0);
  // As other writers write them (CFITSIO would upper-case them up to the `=').
  std::size_t next = 0;
  ASSERT_TRUE(edit_cards(in, 1, [&](std::string& card) {
    if (card.rfind("ZORNOT", 0) == 0) card = notes.at(next++);
  }));
  ASSERT_EQ(trimmed_cards(in, "ZORNOTE"), (std::vector<std::string>{notes[0], notes[1], "AFTER   =                    7"}));

  TablePtr tp = c_tbtopn((in + "[1]").c_str(), TBL_READ_ONLY, nullptr);
  const std::vector<Param> params = params_of(tp);
  ASSERT_EQ(last_error(), "");
  c_tbtclo(tp);
  std::vector<Param> tail;
  for (std::size_t i = 0; i < params.size(); ++i)
    if (params[i].keyword == "ZORNOTE") tail.assign(params.begin() + static_cast<std::ptrdiff_t>(i), params.end());
  EXPECT_EQ(tail, (std::vector<Param>{{"ZORNOTE", TBL_TY_CHAR, "see a=b here"},
                                      {"ZORNOT2", TBL_TY_CHAR, "rate=(3 per s"},
                                      {"AFTER", TBL_TY_INT, "7"}}));
  EXPECT_EQ(text_of(in + "[1]", "ZORNOTE"), "see a=b here");
  EXPECT_EQ(text_of(in + "[1]", "ZORNOT2"), "rate=(3 per s");

  c_tbtcpy((in + "[1]").c_str(), out.c_str());
  ASSERT_EQ(last_error(), "");
  EXPECT_EQ(trimmed_cards(out, "ZORNOTE"), (std::vector<std::string>{notes[0], notes[1], "AFTER   =                    7"}));
}

// A FITS table's maximum of header parameters (c_tbpsta) is its count and
// the room for more cards CFITSIO reports, never below the count: in a
// new table given seven keywords, and in a table changed in place.
TEST_F(FitsValuesKept, MaximumOfParametersIsTheCountAndTheRoom) {
  const std::string file = path("room.fits");
  // The cards of the file's table and the room after them, as CFITSIO
  // reads them.
  auto room = [&](int& cards, int& more) {
    return read_hdu(file, 1, [&](fitsfile* f, int& status) { ffghsp(f, &cards, &more, &status); });
  };
  TablePtr tp = new_table(file, kFits);
  for (int k = 1; k <= 7; ++k) c_tbhadi(tp, ("ZORKEY" + std::to_string(k)).c_str(), k);
  const int npar = c_tbpsta(tp, TBL_NPAR), maxpar = c_tbpsta(tp, TBL_MAXPAR);
  c_tbtclo(tp);
  ASSERT_EQ(last_error(), "");
  int cards = 0, more = 0;
  ASSERT_EQ(room(cards, more), 0);
  EXPECT_EQ(npar, cards);
  EXPECT_EQ(maxpar, cards + more);

  tp = c_tbtopn((file + "[1]").c_str(), TBL_READ_WRITE, nullptr);
  EXPECT_EQ(c_tbpsta(tp, TBL_NPAR), cards);
  EXPECT_EQ(c_tbpsta(tp, TBL_MAXPAR), cards + more);
  c_tbhadt(tp, "ZORTEXT", "one more");
  EXPECT_EQ(c_tbpsta(tp, TBL_NPAR), cards + 1);
  EXPECT_EQ(c_tbpsta(tp, TBL_MAXPAR), cards + more);
  c_tbtclo(tp);
  ASSERT_EQ(last_error(), "");
}

// A subnormal float or double reads as it is stored as text too, as the
// numeric gets read it (CFITSIO's null check would take it for 0), in the
// column's display format; a NaN reads undefined.
TEST_F(FitsValuesKept, SubnormalNumbersReadAsTextAsStored) {
  const std::string file = path("subnormal.fits");
  const float f[2] = {std::numeric_limits<float>::denorm_min() * 273, std::nanf("")};
  const double d[2] = {std::numeric_limits<double>::denorm_min() * 5, std::nan("")};
  ASSERT_EQ(make_table_file(file, BINARY_TBL, {{"E", "1E"}, {"D", "1D"}},
                            [&](fitsfile* fp, int& status) {
                              ffpcle(fp, 1, 1, 1, 2, const_cast<float*>(f), &status);
                              ffpcld(fp, 2, 1, 1, 2, const_cast<double*>(d), &status);
                              ffpkys(fp, "TDISP1", "E16.8", "", &status);
                              ffpkys(fp, "TDISP2", "E25.17", "", &status);
                            }),
            0);
  TablePtr tp = c_tbtopn((file + "[1]").c_str(), TBL_READ_ONLY, nullptr);
  struct Case {
    int col;
    const char* format;
    double value;
  };
  for (const Case& c : {Case{1, "%16.8e", double(f[0])}, Case{2, "%25.17e", d[0]}}) {
    char want[64] = {0}, text[64] = {0};
    std::snprintf(want, sizeof want, c.format, c.value);
    c_tbegtt(tp, c_tbcnum(tp, c.col), 1, text, 63);
    EXPECT_EQ(std::string(text), want) << c.format;
    double got = 0;
    c_tbegtd(tp, c_tbcnum(tp, c.col), 1, &got);
    EXPECT_EQ(got, c.value) << c.format;
    c_tbegtt(tp, c_tbcnum(tp, c.col), 2, text, 63);
    const std::string undefined = text;
    EXPECT_EQ(undefined.substr(undefined.find_first_not_of(' ')), "INDEF") << text;
  }
  c_tbtclo(tp);
  EXPECT_EQ(last_error(), "");
}

// A 64-bit column scaled by no whole number holds doubles (as CFITSIO
// scales them) of stored integers: its TNULL reads undefined through
// every get, and a FITS copy keeps it so.
TEST_F(FitsValuesKept, FractionallyScaledWideColumnsKeepTheirNulls) {
  const std::string in = path("half.fits"), out = path("half_copy.fits");
  ASSERT_EQ(make_table_file(in, BINARY_TBL, {{"H", "1K"}},
                            [](fitsfile* f, int& status) {
                              long long v[2] = {-99, 7};
                              ffpcljj(f, 1, 1, 1, 2, v, &status);
                              ffprec(f, card_of("TSCAL1", "0.5").c_str(), &status);
                              ffprec(f, card_of("TNULL1", "-99").c_str(), &status);
                            }),
            0);
  TablePtr tp = c_tbtopn((in + "[1]").c_str(), TBL_READ_ONLY, nullptr);
  ColumnPtr cp = c_tbcnum(tp, 1);
  double d[2] = {0, 0};
  c_tbagtd(tp, cp, 1, d, 1, 1);
  c_tbagtd(tp, cp, 2, d + 1, 1, 1);
  EXPECT_EQ(d[0], 1.6e308);
  EXPECT_EQ(d[1], 3.5);
  char text[40] = {0};
  c_tbegtt(tp, cp, 1, text, 39);
  const std::string t = text;
  EXPECT_EQ(t.substr(t.find_first_not_of(' ')), "INDEF");
  c_tbtclo(tp);
  ASSERT_EQ(last_error(), "");
  c_tbtcpy((in + "[1]").c_str(), out.c_str());
  ASSERT_EQ(last_error(), "");
  std::vector<double> got;
  ASSERT_EQ(read_column(out, 1, 1, TDOUBLE, -1.0, got), 0);
  EXPECT_EQ(got, (std::vector<double>{-1.0, 3.5}));
}
