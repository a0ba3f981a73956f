// Size keywords of a table's header that hold no whole number, or a size
// no table of the library reaches, are refused before CFITSIO reads the
// header (which sizes its column descriptors from them, and allocates from
// a count it never set when NAXIS1 or NAXIS2 holds no whole number): the
// open fails naming the keyword and the table, and the file's other
// tables still serve.  Files are made by CFITSIO, then one card is
// rewritten as another writer might have written it.
#include <fitsio.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "halvo/c_tables.h"
#include "tablelib/fits/testing/fits_testutil.h"

using namespace fitstest;

namespace {

class FitsSizeKeywords : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { c_vosinit(); }
};

// A file of two binary tables, zor_one (3 rows) and zor_two (2 rows).
void make_two_tables(const std::string& path) {
  ASSERT_EQ(make_cfitsio_file(path, {{"zor_one", 0, 3}, {"zor_two", 0, 2}}), 0);
}

// A file of one ASCII table, zor_text (columns A4 and I6, 2 rows).
void make_ascii_table(const std::string& path) {
  std::remove(path.c_str());
  fitsfile* f = nullptr;
  int status = 0;
  ffinit(&f, path.c_str(), &status);
  ffcrim(f, SHORT_IMG, 0, nullptr, &status);
  add_table(f, ASCII_TBL, {{"NAME", "A4"}, {"N", "I6"}}, "zor_text", status);
  int n[] = {1, 2};
  ffpclk(f, 2, 1, 1, 2, n, &status);
  if (f != nullptr) ffclos(f, &status);
  ASSERT_EQ(status, 0);
}

// The error of an open of `name`, or "" when it opened.
std::string open_error(const std::string& name) {
  TablePtr tp = c_tbtopn(name.c_str(), TBL_READ_ONLY, nullptr);
  const std::string e = last_error();
  if (tp != nullptr) c_tbtclo(tp);
  return e;
}

// Makes a file of a table (an ASCII table in HDU 1, or two binary tables),
// runs `edit` on the first card of `keyword` in its header, and gives the
// error of an open of the table ("" when it opened).
template <class Edit>
std::string error_with_card_edited(const std::string& path, bool ascii, const std::string& keyword,
                                   Edit edit) {
  const int hdu = ascii ? 1 : 2;
  if (ascii) make_ascii_table(path);
  else make_two_tables(path);
  std::string key = keyword;
  key.resize(8, ' ');
  bool done = false;
  edit_cards(path, hdu, [&](std::string& card) {
    if (done || card.compare(0, 8, key) != 0) return;
    edit(card);
    done = true;
  });
  if (!done) return "no card " + keyword + " to edit";
  return open_error(path + "[" + std::to_string(hdu) + "]");
}

}  // namespace

TEST_F(FitsSizeKeywords, RefusedNamingTheKeywordAndTheTable) {
  struct Case {
    bool ascii;
    const char* keyword;
    const char* value;
    const char* why;
  };
  const Case cases[] = {
      {false, "NAXIS1", "'zor     '", "not a whole number"},
      {false, "NAXIS1", "8.5", "not a whole number"},
      {false, "NAXIS1", "36.0", "not a whole number"},
      {false, "NAXIS1", "-36", "not a whole number"},
      {false, "NAXIS1", "9000000000000", "more than 2000000000"},
      {false, "NAXIS1", "99999999999999999999999", "not a whole number"},
      {false, "NAXIS2", "'zor     '", "not a whole number"},
      {false, "NAXIS2", "9000000000000000", "more than 2147483647"},
      {false, "PCOUNT", "T", "not a whole number"},
      {false, "GCOUNT", "'zor     '", "not a whole number"},
      {false, "TFIELDS", "100000000", "more than 999"},
      {false, "TFIELDS", "'zor     '", "not a whole number"},
      {false, "TFORM3", "'900000000000A'", "wider than its rows"},
      {false, "TFORM1", "'99999999999999999999J'", "wider than its rows"},
      {false, "TFORM2", "'999999999999999999M'", "wider than its rows"},
      {true, "NAXIS1", "'zor     '", "not a whole number"},
      {true, "TFORM1", "'A1000000000'", "wider than its rows"},
  };
  TempFile file("sizes");
  for (const Case& c : cases) {
    const int hdu = c.ascii ? 1 : 2;
    if (c.ascii) make_ascii_table(file.path);
    else make_two_tables(file.path);
    ASSERT_TRUE(rewrite_card(file.path, hdu, c.keyword, c.value)) << c.keyword;
    const std::string what = std::string(c.keyword) + " = " + c.value;
    const std::string place = "extension " + std::to_string(hdu) + " of FITS file `" + file.path;
    EXPECT_TRUE(names_all(open_error(file.path + "[" + std::to_string(hdu) + "]"),
                          {"keyword " + std::string(c.keyword), c.value, c.why, place}))
        << what;
    if (c.ascii) continue;
    // Found by its name, and as the next table of a search, the same.
    EXPECT_TRUE(names_all(open_error(file.path + "[zor_two]"), {c.keyword, c.why, file.path}))
        << what;
    // The table before it still serves.
    TablePtr tp = c_tbtopn((file.path + "[1]").c_str(), TBL_READ_ONLY, nullptr);
    ASSERT_EQ(last_error(), "") << what;
    EXPECT_EQ(c_tbpsta(tp, TBL_NROWS), 3) << what;
    c_tbtclo(tp);
  }
}

// Whole numbers written with a sign or leading zeros, as CFITSIO reads
// them, and sizes at the bounds, still open.
TEST_F(FitsSizeKeywords, WholeNumbersInOtherFormsOpen) {
  TempFile file("sizes_ok");
  struct Case {
    const char* keyword;
    const char* value;
    int rows;
  };
  // A value that is no string ends at the first blank: text after it
  // without a `/' is a comment to CFITSIO.
  const Case cases[] = {{"NAXIS2", "+2", 2},
                        {"NAXIS2", "0002", 2},
                        {"PCOUNT", "+0", 2},
                        {"NAXIS2", "2147483647", 2147483647},
                        {"NAXIS2", "2    zor", 2},
                        {"NAXIS2", "2/zor", 2}};
  for (const Case& c : cases) {
    make_two_tables(file.path);
    ASSERT_TRUE(rewrite_card(file.path, 2, c.keyword, c.value));
    TablePtr tp = c_tbtopn((file.path + "[2]").c_str(), TBL_READ_ONLY, nullptr);
    ASSERT_EQ(last_error(), "") << c.keyword << " = " << c.value;
    EXPECT_EQ(c_tbpsta(tp, TBL_NROWS), c.rows);
    c_tbtclo(tp);
  }
}

// CFITSIO allocates from the size keywords as soon as it has read them,
// before it looks for the END card: the last header of a file whose END
// card is lost (its cards run on to the end of the file) is judged all the
// same, whether the table is asked for by its number or by its name, or
// passed in a search for another; and a value followed by text without a
// `/' by its value.
TEST_F(FitsSizeKeywords, HeaderWithoutEndJudgedAllTheSame) {
  struct Case {
    const char* keyword;
    const char* value;
    bool end;
    const char* why;
  };
  const Case cases[] = {
      {"TFIELDS", "100000", false, "TFIELDS of the table is 100000, more than 999"},
      {"NAXIS2", "'zor     '", false, "NAXIS2 of the table is 'zor     ', not a whole number"},
      {"TFIELDS", "100000    zor", true, "TFIELDS of the table is 100000, more than 999"},
      {"TFIELDS", "100000    zor", false, "TFIELDS of the table is 100000, more than 999"},
  };
  TempFile file("sizes_no_end");
  for (const Case& c : cases) {
    const std::string what =
        std::string(c.keyword) + " = " + c.value + (c.end ? "" : ", no END card");
    make_two_tables(file.path);
    ASSERT_TRUE(rewrite_card(file.path, 2, c.keyword, c.value, !c.end)) << what;
    for (const char* ask : {"[2]", "[zor_two]", "[zor_none]"})
      EXPECT_TRUE(names_all(open_error(file.path + ask),
                            {"keyword " + std::string(c.why), file.path}))
          << what << ", opening " << ask;
    // The table before it still serves.
    TablePtr tp = c_tbtopn((file.path + "[zor_one]").c_str(), TBL_READ_ONLY, nullptr);
    ASSERT_EQ(last_error(), "") << what;
    EXPECT_EQ(c_tbpsta(tp, TBL_NROWS), 3) << what;
    c_tbtclo(tp);
  }
}

// A bit column (X) takes its bits rounded up to whole bytes: 9 bits take
// two, and a row of one byte holds 8 but not 9; the refusal is the size
// check's own, naming the keyword, its value and the row's width.
TEST_F(FitsSizeKeywords, BitColumnsTakeWholeBytes) {
  struct Case {
    const char* tform;
    const char* naxis1;  // as rewritten; nullptr: as CFITSIO wrote it
    bool opens;
  };
  const Case cases[] = {{"8X", nullptr, true},  {"9X", "1", false}, {"9X", nullptr, true},
                        {"16X", "2", true},     {"17X", "2", false}, {"1X", "0", false}};
  TempFile file("bits");
  for (const Case& c : cases) {
    std::remove(file.path.c_str());
    fitsfile* f = nullptr;
    int status = 0;
    ffinit(&f, file.path.c_str(), &status);
    ffcrim(f, SHORT_IMG, 0, nullptr, &status);
    add_table(f, BINARY_TBL, {{"FLAGS", c.tform}}, "zor_bits", status);
    if (f != nullptr) ffclos(f, &status);
    ASSERT_EQ(status, 0) << c.tform;
    if (c.naxis1 != nullptr) {
      ASSERT_TRUE(rewrite_card(file.path, 1, "NAXIS1", c.naxis1));
    }
    const std::string what = std::string("TFORM1 = '") + c.tform + "', NAXIS1 = " +
                             (c.naxis1 != nullptr ? c.naxis1 : "CFITSIO's");
    const std::string error = open_error(file.path + "[1]");
    if (c.opens) {
      EXPECT_EQ(error, "") << what;
    } else {
      EXPECT_TRUE(names_all(error, {"keyword TFORM1", c.tform, "wider than its rows",
                                    std::string("NAXIS1 = ") + c.naxis1}))
          << what;
    }
  }
}

// CFITSIO takes a value after the `=' of column 9 whether a blank follows
// it or not (a second `=' is then the value): such a value is judged as
// any other.  "NAXIS1  ==  21" made CFITSIO size the table from a count
// it never set (found by the fuzz target: its regression input
// size_value_indicator_without_blank).
TEST_F(FitsSizeKeywords, ValueIndicatorWithoutBlank) {
  struct Case {
    const char* keyword;
    const char* card;
    const char* why;  // nullptr: the table opens, of `rows` rows
    int rows;
  };
  const Case cases[] = {
      {"NAXIS1", "NAXIS1  ==                   24 / width", "not a whole number", 0},
      {"NAXIS2", "NAXIS2  =9000000000000000", "more than 2147483647", 0},
      {"TFORM3", "TFORM3  ='900000000000A'", "wider than its rows", 0},
      {"NAXIS2", "NAXIS2  =2", nullptr, 2},
  };
  TempFile file("sizes_indicator");
  for (const Case& c : cases) {
    make_two_tables(file.path);
    std::string key = c.keyword;
    key.resize(8, ' ');
    bool done = false;
    ASSERT_TRUE(edit_cards(file.path, 2, [&](std::string& card) {
      if (done || card.compare(0, 8, key) != 0) return;
      card = c.card;
      done = true;
    }));
    ASSERT_TRUE(done) << c.card;
    if (c.why != nullptr) {
      EXPECT_TRUE(names_all(open_error(file.path + "[2]"), {"keyword " + std::string(c.keyword), c.why}))
          << c.card;
      continue;
    }
    TablePtr tp = c_tbtopn((file.path + "[2]").c_str(), TBL_READ_ONLY, nullptr);
    ASSERT_EQ(last_error(), "") << c.card;
    EXPECT_EQ(c_tbpsta(tp, TBL_NROWS), c.rows);
    c_tbtclo(tp);
  }
}

// A column name that is no text in quotes is taken by CFITSIO as it
// stands, into a name of 69 characters: one of 70 or more (a card whose
// value runs from the '=' to its end) is refused naming its keyword
// before CFITSIO reads it; one of 69 opens, in a binary and an ASCII table.
TEST_F(FitsSizeKeywords, UnquotedColumnNamesBeyondCfitsiosRoomAreRefused) {
  TempFile file("names");
  for (const bool ascii : {false, true}) {
    for (const std::size_t size : {std::size_t{69}, std::size_t{70}}) {
      const int hdu = ascii ? 1 : 2;
      if (ascii) make_ascii_table(file.path);
      else make_two_tables(file.path);
      const std::string name(size, 'z');
      ASSERT_TRUE(rewrite_card(file.path, hdu, "TTYPE1", name.c_str()));
      const std::string e = open_error(file.path + "[" + std::to_string(hdu) + "]");
      const std::string what = (ascii ? "ASCII, " : "binary, ") + std::to_string(size);
      if (size < 70) EXPECT_EQ(e, "") << what;
      else
        EXPECT_TRUE(names_all(e, {"keyword TTYPE1", "no text in quotes", "70 characters", file.path}))
            << what << ": " << e;
    }
  }
}

// CFITSIO reads the cards from BITPIX to TFIELDS by their place, and one
// that holds a byte that is no printable character before its comment
// (in its value, or in a name that runs past column 8) makes it size the
// table from values it never set: such a card is refused naming its
// place, its keyword and the byte, in a binary and an ASCII table.  The
// same byte in a comment, or in a card after them, is CFITSIO's to read.
TEST_F(FitsSizeKeywords, RequiredCardsWithBytesNotPrintableAreRefused) {
  struct Case {
    const char* keyword;
    std::size_t from, to;  // the bytes [from, to) of its card (from 0) set
    unsigned char byte;
    const char* why;  // nullptr: the table opens
  };
  const Case cases[] = {
      {"NAXIS1", 20, 21, 0x80, "card 4 of the table's header, where NAXIS1 stands, holds byte 0x80 at column 21"},
      {"TFIELDS", 0, 12, 0xff, "card 8 of the table's header, where TFIELDS stands, holds byte 0xff at column 1"},
      {"BITPIX", 15, 16, 0x01, "card 2 of the table's header, where BITPIX stands, holds byte 0x01 at column 16"},
      {"NAXIS1", 40, 42, 0xff, nullptr},
      {"TTYPE1", 40, 41, 0x80, nullptr},
  };
  TempFile file("required_bytes");
  for (const bool ascii : {false, true}) {
    for (const Case& c : cases) {
      const std::string e = error_with_card_edited(file.path, ascii, c.keyword, [&](std::string& card) {
        for (std::size_t i = c.from; i < c.to; ++i) card[i] = static_cast<char>(c.byte);
      });
      const std::string what = (ascii ? "ASCII, " : "binary, ") + std::string(c.keyword);
      if (c.why == nullptr) EXPECT_EQ(e, "") << what;
      else EXPECT_TRUE(names_all(e, {c.why, "not a printable character", file.path})) << what << ": " << e;
    }
  }
}

// CFITSIO also reads a required card whose `=' stands right after its
// name ("NAXIS2= 2"): such a card opens, and one whose value CFITSIO
// cannot read, or cannot take as a number, is refused naming its keyword,
// as the plain form is (CFITSIO itself went on from sizes it never set),
// in a binary and an ASCII table; so is a value CFITSIO cannot read in a
// card of another name at a required card's place.
TEST_F(FitsSizeKeywords, RequiredCardsWithTheIndicatorAfterTheName) {
  struct Case {
    const char* keyword;
    const char* value;  // what follows the `='; nullptr: the card's own value
    const char* why;    // nullptr: the table opens
    const char* card = nullptr;  // the whole card in its place, where given
  };
  const Case cases[] = {
      {"NAXIS2", nullptr, nullptr},
      {"TFIELDS", nullptr, nullptr},
      {"NAXIS2", "  =                    2 / rows", "not a whole number"},
      {"TFIELDS", " 'zor' / fields", "not a whole number"},
      {"PCOUNT", " -1", "not a whole number"},
      {"NAXIS1", " 9000000000000", "more than 2000000000"},
      {"NAXIS", "                    2 / axes", nullptr},
      {"BITPIX", "                    8 / bytes", nullptr},
      {"NAXIS", "   (  2 / axes", "where NAXIS stands, holds no value CFITSIO can read"},
      {"GCOUNT", " ( 1", "where GCOUNT stands, holds no value CFITSIO can read"},
      {"NAXIS", nullptr, "where NAXIS stands, holds no value CFITSIO can read", " NAXIS   =  (   2"},
  };
  TempFile file("required_forms");
  for (const bool ascii : {false, true}) {
    for (const Case& c : cases) {
      const std::string e = error_with_card_edited(file.path, ascii, c.keyword, [&](std::string& card) {
        if (c.card != nullptr) card = c.card;
        else card = std::string(c.keyword) + "=" + (c.value != nullptr ? c.value : card.substr(9));
      });
      const std::string what = (ascii ? "ASCII, " : "binary, ") + std::string(c.keyword) + "=" +
                               (c.value != nullptr ? c.value : "") + (c.card != nullptr ? c.card : "");
      if (c.why == nullptr) EXPECT_EQ(e, "") << what;
      else
        EXPECT_TRUE(names_all(e, {c.keyword, c.why, file.path})) << what << ": " << e;
    }
  }
}
