// Wide FITS tables through the open's one pass over the header (the size
// check's, which keeps the cards, up to 1024 blocks of them, with the
// column keywords of the plain form, for the column descriptors): at
// widths around every bound the pass holds (a header of one block of 36
// cards or more, 16 and 17 columns, 100, the 999 a table has at most),
// each column is what CFITSIO reads of it and what an open for reading and
// writing gives (which reads the records again and every column keyword
// card by card); the size check judges the last column's form as the
// first's; column keywords in other forms than the plain one, later cards
// of a keyword and cards past the cards kept count as they do there.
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

class FitsWide : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { c_vosinit(); }
};

constexpr int kRows = 2;

// The forms the columns of a wide table take in turn, with a unit for
// some.
struct Kind {
  const char* tform;
  const char* tunit;
};
const Kind kKinds[] = {{"1D", "ANGSTROM"}, {"1J", ""}, {"1E", "zor_flux"}, {"16A", ""},
                       {"9X", ""},         {"1L", ""}, {"2I", "count"},    {"1K", ""}};

// A file of an empty primary array and a binary table "zor_wide" of
// `width` columns "zor_c1", "zor_c2", ... of the kinds in turn, kRows
// rows of zero cells but column 1's, row r: r + 0.5.  CFITSIO's status.
int make_wide(const std::string& path, int width) {
  std::remove(path.c_str());
  std::vector<std::string> names;
  std::vector<CfitsioColumn> cols;
  for (int c = 1; c <= width; ++c) names.push_back("zor_c" + std::to_string(c));
  for (int c = 1; c <= width; ++c) {
    const Kind& k = kKinds[static_cast<std::size_t>(c - 1) % std::size(kKinds)];
    cols.push_back({names[static_cast<std::size_t>(c - 1)].c_str(), k.tform, k.tunit});
  }
  fitsfile* f = nullptr;
  int status = 0;
  ffinit(&f, path.c_str(), &status);
  ffcrim(f, SHORT_IMG, 0, nullptr, &status);
  add_table(f, BINARY_TBL, cols, "zor_wide", status);
  double x[kRows] = {1.5, 2.5};
  ffpcld(f, 1, 1, 1, kRows, x, &status);  // the rows are made, every cell 0
  if (f != nullptr) ffclos(f, &status);
  return status;
}

// What the table library gives of a column.
struct Seen {
  std::string name, units, format;
  int dtype = 0, nelem = 0;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
  return out << s.name << " [" << s.units << "] " << s.format << " type " << s.dtype << " x"
             << s.nelem;
}

// Every column of the table `name` opened in `mode` (none when the open
// failed: `error`), and where asked for, column 1's cell of row 1 and the
// last column's as text, after a blank.
std::vector<Seen> columns_of(const std::string& name, int mode, std::string& error,
                             std::string* last_cell = nullptr) {
  std::vector<Seen> out;
  TablePtr tp = c_tbtopn(name.c_str(), mode, nullptr);
  error = last_error();
  if (tp == nullptr) return out;
  const int ncols = c_tbpsta(tp, TBL_NCOLS);
  for (int n = 1; n <= ncols; ++n) {
    ColumnPtr cp = c_tbcnum(tp, n);
    Seen s;
    char text[100] = {0};
    c_tbcigt(cp, TBL_COL_NAME, text, sizeof text - 1);
    s.name = text;
    c_tbcigt(cp, TBL_COL_UNITS, text, sizeof text - 1);
    s.units = text;
    c_tbcigt(cp, TBL_COL_FMT, text, sizeof text - 1);
    s.format = text;
    s.dtype = c_tbcigi(cp, TBL_COL_DATATYPE);
    s.nelem = c_tbcigi(cp, TBL_COL_LENDATA);
    out.push_back(s);
  }
  if (last_cell != nullptr && ncols > 0) {
    char text[100] = {0};
    double first = 0;
    c_tbegtd(tp, c_tbcnum(tp, 1), 1, &first);
    c_tbegtt(tp, c_tbcnum(tp, ncols), 1, text, sizeof text - 1);
    *last_cell = std::to_string(first) + " " + text;
  }
  if (error.empty()) error = last_error();
  c_tbtclo(tp);
  return out;
}

// The name and unit CFITSIO reads of each column of extension 1.
std::vector<std::pair<std::string, std::string>> cfitsio_columns(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> out;
  read_hdu(path, 1, [&](fitsfile* f, int& status) {
    int ncols = 0;
    ffgncl(f, &ncols, &status);
    for (int n = 1; n <= ncols && status == 0; ++n) {
      char ttype[FLEN_VALUE] = {0}, tunit[FLEN_VALUE] = {0}, dtype[FLEN_VALUE] = {0},
           tdisp[FLEN_VALUE] = {0};
      long repeat = 0, tnull = 0;
      double scale = 1, zero = 0;
      ffgbcl(f, n, ttype, tunit, dtype, &repeat, &scale, &zero, &tnull, tdisp, &status);
      out.emplace_back(ttype, tunit);
    }
  });
  return out;
}

}  // namespace

// A table of 1, 13 (one header block), 14 (the END card in a second
// block), 16, 17, 36, 100 and 999 columns: every column's name and unit
// as CFITSIO reads them, its type, elements and print format as an open
// for writing gives them; the first and the last column's cells read.
TEST_F(FitsWide, EveryColumnAtEveryWidth) {
  TempFile file("wide");
  for (int width : {1, 13, 14, 16, 17, 36, 100, 999}) {
    ASSERT_EQ(make_wide(file.path, width), 0) << width;
    const std::string name = file.path + "[1]";
    std::string error, cell;
    const std::vector<Seen> read = columns_of(name, TBL_READ_ONLY, error, &cell);
    ASSERT_EQ(error, "") << width;
    ASSERT_EQ(static_cast<int>(read.size()), width);
    const auto cfitsio = cfitsio_columns(file.path);
    ASSERT_EQ(cfitsio.size(), read.size());
    for (std::size_t c = 0; c < read.size(); ++c) {
      EXPECT_EQ(read[c].name, cfitsio[c].first) << width << " columns, column " << c + 1;
      EXPECT_EQ(read[c].units, cfitsio[c].second) << width << " columns, column " << c + 1;
    }
    EXPECT_EQ(read.front().dtype, TBL_TY_DOUBLE);
    EXPECT_EQ(read.front().format, "%25.16g");
    EXPECT_EQ(cell.substr(0, cell.find(' ')), std::to_string(1.5)) << width;
    const std::vector<Seen> written = columns_of(name, TBL_READ_WRITE, error);
    ASSERT_EQ(error, "") << width;
    EXPECT_EQ(read, written) << width << " columns";
  }
}

// The last column's form judged at every width: one too wide for the rows
// is refused naming it, as the first column's is.
TEST_F(FitsWide, SizeCheckJudgesEveryColumn) {
  TempFile file("wide_sizes");
  for (int width : {16, 17, 100, 999}) {
    for (int judged : {1, width}) {
      ASSERT_EQ(make_wide(file.path, width), 0);
      const std::string key = "TFORM" + std::to_string(judged);
      ASSERT_TRUE(rewrite_card(file.path, 1, key, "'900000000A'")) << key;
      std::string error;
      columns_of(file.path + "[zor_wide]", TBL_READ_ONLY, error);
      EXPECT_TRUE(names_all(error, {"keyword " + key + " ", "'900000000A'", "wider than its rows"}))
          << width << " columns";
    }
  }
}

// Column keywords in every form a card gives them: plain, doubled quotes,
// blanks around the text, no blank after the `=', text after the closing
// quote, a text longer than a plain one, a number with a leading zero or
// after a blank, a later card of a keyword over an earlier one (in the
// plain form or not, each), a card of a column past the column count, a
// lower-case name, a NUL in the text.  An open for reading gives what an
// open for writing does, and these names.
TEST_F(FitsWide, ColumnKeywordsInEveryForm) {
  TempFile file("wide_forms");
  ASSERT_EQ(make_wide(file.path, 17), 0);
  const std::string longer(67, 'z');
  // Each card rewritten (the first of its keyword) and what stands in its
  // place; a unit's card stands before or after a name's.
  const std::vector<std::pair<std::string, std::string>> rewrites = {
      {"TTYPE1", "TTYPE1  = 'it''s   '"},
      {"TTYPE2", "TTYPE2  = '  lead  '"},
      {"TTYPE3", "TTYPE3  ='tight'"},
      {"TTYPE4", "TTYPE4  =              'far'"},
      {"TTYPE5", "TTYPE5  = 'x' zor after"},
      {"TTYPE6", "TTYPE6  = '" + longer + "'"},
      {"TTYPE7", "TTYPE07 = 'zor_zero'"},
      {"TTYPE8", "TTYPE 8 = 'zor_blank'"},
      {"TTYPE9", "ttype9  = 'zor_lower'"},
      {"TUNIT1", "TTYPE11 = 'zor''early'"},  // before TTYPE11's own card
      {"TUNIT15", "TTYPE12 = 'zor''late'"},  // after TTYPE12's own card
      {"TUNIT7", "TTYPE13 = 'zor_early13'"},  // before TTYPE13's own card
      {"TUNIT3", "TTYPE18 = 'zor_past'"},     // no column 18
      {"TFORM17", "TFORM17 = '1D' / zor"},
  };
  auto rewrite = [&](const std::string& keyword, const std::string& to) {
    std::string key = keyword;
    key.resize(8, ' ');
    bool done = false;
    const bool read = edit_cards(file.path, 1, [&](std::string& card) {
      if (done || card.compare(0, 8, key) != 0) return;
      card = to;
      done = true;
    });
    return read && done;
  };
  for (const auto& [keyword, card] : rewrites) ASSERT_TRUE(rewrite(keyword, card)) << keyword;
  const char* const names[] = {"it's",   "lead",      "tight", "far",     "x",        nullptr,
                               "zor_zero", "zor_blank", "c9",    "zor_c10", "zor_c11", "zor'late",
                               "zor_c13", "zor_c14"};
  std::string error;
  for (bool nul : {false, true}) {
    // A NUL in TTYPE10's text: the card ends there ('zor), as CFITSIO
    // reads it.
    if (nul) {
      ASSERT_TRUE(rewrite("TTYPE10", std::string("TTYPE10 = 'zor\0nul'", 19)));
    }
    const std::vector<Seen> read = columns_of(file.path + "[1]", TBL_READ_ONLY, error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(read, columns_of(file.path + "[1]", TBL_READ_WRITE, error)) << "NUL: " << nul;
    ASSERT_EQ(read.size(), 17u);
    for (std::size_t c = 0; c < std::size(names); ++c) {
      if (names[c] == nullptr) continue;
      EXPECT_EQ(read[c].name, nul && c == 9 ? "zor" : names[c]) << "column " << c + 1;
    }
    EXPECT_EQ(read[5].name, longer);
    EXPECT_EQ(read[16].dtype, TBL_TY_DOUBLE);
  }
}

// A header longer than the cards the pass keeps (1024 blocks): the
// records are read again, the columns are the same, a form past the
// cards kept is judged all the same.
TEST_F(FitsWide, HeaderLongerThanTheCardsKept) {
  TempFile file("wide_long");
  constexpr int kComments = 1024 * 36 + 100;
  for (bool too_wide : {false, true}) {
    ASSERT_EQ(make_wide(file.path, 3), 0);
    // The table's header: its cards but TFORM3, the comments, TFORM3, END.
    const std::vector<HduPlace> places = hdu_places(file.path);
    ASSERT_EQ(places.size(), 2u);
    const std::string bytes = slurp(file.path);
    std::string header, tform3;
    for (long long at = places[1].head; at < places[1].data; at += kCard) {
      const std::string card = bytes.substr(static_cast<std::size_t>(at), kCard);
      if (card.compare(0, 8, "END     ") == 0) break;
      if (card.compare(0, 8, "TFORM3  ") == 0) tform3 = card;
      else header += card;
    }
    const std::string comment = ("COMMENT zor" + std::string(kCard, ' ')).substr(0, kCard);
    for (int i = 0; i < kComments; ++i) header += comment;
    header += too_wide ? (card_of("TFORM3", "'900000000A'") + std::string(kCard, ' ')).substr(0, kCard) : tform3;
    header += "END" + std::string(kCard - 3, ' ');
    header.resize((header.size() + 2879) / 2880 * 2880, ' ');
    std::ofstream(file.path, std::ios::binary | std::ios::trunc)
        << bytes.substr(0, static_cast<std::size_t>(places[1].head)) << header
        << bytes.substr(static_cast<std::size_t>(places[1].data));
    std::string error;
    const std::vector<Seen> read = columns_of(file.path + "[zor_wide]", TBL_READ_ONLY, error);
    if (too_wide) {
      EXPECT_TRUE(names_all(error, {"keyword TFORM3 ", "wider than its rows"}));
      continue;
    }
    ASSERT_EQ(error, "");
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[2].name, "zor_c3");
    EXPECT_EQ(read[2].dtype, TBL_TY_REAL);
    EXPECT_EQ(read, columns_of(file.path + "[1]", TBL_READ_WRITE, error));
  }
}

// A run of columns of one form (1D) whose keywords part from the run's here
// and there (a unit, a display format, a scale, a null, another form, an
// empty name, a name in another form than the plain one): each column is what an open for writing gives of it (which
// reads every column keyword card by card) and its name and unit what
// CFITSIO reads, the columns after each one that parts from the run too.
TEST_F(FitsWide, RunOfOneFormWithColumnsApart) {
  TempFile file("wide_run");
  constexpr int kWidth = 20;
  std::vector<std::string> names;
  std::vector<CfitsioColumn> cols;
  for (int c = 1; c <= kWidth; ++c) names.push_back("zor_c" + std::to_string(c));
  for (int c = 1; c <= kWidth; ++c) cols.push_back({names[static_cast<std::size_t>(c - 1)].c_str(), c == 14 ? "1E" : "1D", ""});
  int status = 0;
  fitsfile* f = nullptr;
  std::remove(file.path.c_str());
  ffinit(&f, file.path.c_str(), &status);
  ffcrim(f, SHORT_IMG, 0, nullptr, &status);
  add_table(f, BINARY_TBL, cols, "zor_run", status);
  ffpkys(f, "TUNIT7", "zor_m", "", &status);
  ffpkys(f, "TDISP9", "F8.3", "", &status);
  ffpkyd(f, "TSCAL11", 2.0, 3, "", &status);
  ffpkyj(f, "TNULL19", 5, "", &status);
  double x[kRows] = {1.5, 2.5};
  ffpcld(f, 1, 1, 1, kRows, x, &status);
  ffclos(f, &status);
  ASSERT_EQ(status, 0);
  // An empty name, a name in another form than the plain one.
  for (const auto& edit : std::vector<std::pair<std::string, std::string>>{
           {"TTYPE4  ", "TTYPE4  = ''"}, {"TTYPE17 ", "TTYPE17 = 'zor''q'"}}) {
    bool done = false;
    ASSERT_TRUE(edit_cards(file.path, 1, [&](std::string& card) {
      if (done || card.compare(0, 8, edit.first) != 0) return;
      card = edit.second;
      card.resize(80, ' ');
      done = true;
    }));
    ASSERT_TRUE(done) << edit.first;
  }
  std::string error;
  const std::vector<Seen> read = columns_of(file.path + "[1]", TBL_READ_ONLY, error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(read.size(), static_cast<std::size_t>(kWidth));
  EXPECT_EQ(read, columns_of(file.path + "[1]", TBL_READ_WRITE, error));
  const auto cfitsio = cfitsio_columns(file.path);
  ASSERT_EQ(cfitsio.size(), read.size());
  for (std::size_t c = 0; c < read.size(); ++c) {
    if (c != 3) {  // CFITSIO's name of column 4 is empty
      EXPECT_EQ(read[c].name, cfitsio[c].first) << "column " << c + 1;
    }
    EXPECT_EQ(read[c].units, cfitsio[c].second) << "column " << c + 1;
  }
  EXPECT_EQ(read[3].name, "c4");
  EXPECT_EQ(read[4].name, "zor_c5");
  EXPECT_EQ(read[6].units, "zor_m");
  EXPECT_EQ(read[13].dtype, TBL_TY_REAL);
  EXPECT_EQ(read[14].dtype, TBL_TY_DOUBLE);
  EXPECT_EQ(read[16].name, "zor'q");
  EXPECT_EQ(read[19].name, "zor_c20");
}
