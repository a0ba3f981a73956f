// Bad input gets an error that names the table: a file of any storage type
// cut short or damaged, a bad line of a text table, a bad table name, a
// value the table refuses.  Each case meets one place of the table
// library that raises an error for such input, through the c_ entry
// points, and c_voserrmsg() must name the table (and the column, row, line
// or keyword where the case has one), after the message's own text.
#include <fitsio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "halvo/c_tables.h"
#include "testbed/scratch/scratch_dir.h"

namespace {

// The error of the last entry, "(no error)" when it succeeded.
std::string last_error() { return c_voserr() != 0 ? c_voserrmsg() : "(no error)"; }

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void spit(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Big-endian 32-bit words of a binary table file, read and written by
// their byte offset (the library's layout: a size record of 12 words, the
// header parameter records of 80 bytes, the column records of 64 bytes,
// then the rows).
std::uint32_t be32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t k = 0; k < 4; ++k) v = v << 8 | static_cast<unsigned char>(b.at(at + k));
  return v;
}
void put_be32(std::string& b, std::size_t at, std::uint32_t v) {
  for (std::size_t k = 0; k < 4; ++k) b.at(at + k) = static_cast<char>(v >> (24 - 8 * k));
}

// Byte offsets in a binary table file.
struct BinaryLayout {
  std::size_t columns = 0;  // the first column record
  std::size_t rows = 0;     // the first row (of a column-ordered table: the first column's block)
  std::size_t row = 0;      // bytes of one row (row-ordered)
  explicit BinaryLayout(const std::string& b) {
    const std::size_t maxpar = be32(b, 4), maxcols = be32(b, 20);
    columns = 48 + 80 * maxpar;
    rows = columns + 64 * maxcols;
    row = 2 * std::size_t(be32(b, 28));
  }
};

ColumnPtr column(TablePtr tp, const char* name) {
  ColumnPtr cp = 0;
  c_tbcfnd1(tp, name, &cp);
  return cp;
}

// A table of three rows: an int column I, a double column D, a text column
// T of 12 characters and, where the storage type has arrays, an int array
// A of 3; a header parameter ZKEY.  `type`: 0 for FITS (by its name).  A
// file at the name (an earlier case's) goes first.
void make_table(const std::string& name, int type) {
  ::unlink(name.c_str());
  TablePtr tp = c_tbtopn(name.c_str(), TBL_NEW_FILE, 0);
  if (type != 0) c_tbpset(tp, TBL_TYPE, type);
  c_tbpset(tp, TBL_MAXPAR, 5);
  ColumnPtr i = 0, d = 0, t = 0, a = 0;
  c_tbcdef1(tp, &i, "I", "", "", TBL_TY_INT, 1);
  c_tbcdef1(tp, &d, "D", "", "", TBL_TY_DOUBLE, 1);
  c_tbcdef1(tp, &t, "T", "", "", -12, 1);
  const bool arrays = type == 0 || type == TBL_ROW_ORDERED;
  if (arrays) c_tbcdef1(tp, &a, "A", "", "", TBL_TY_INT, 3);
  c_tbtcre(tp);
  for (int r = 1; r <= 3; ++r) {
    c_tbepti(tp, i, r, r);
    c_tbeptd(tp, d, r, r + 0.5);
    c_tbeptt(tp, t, r, "zor_row");
    const int v[3] = {r, r, r};
    if (arrays) c_tbapti(tp, a, r, v, 1, 3);
  }
  c_tbhadt(tp, "ZKEY", "zor_value");
  c_tbtclo(tp);
  ASSERT_EQ(c_voserr(), 0) << c_voserrmsg();
}

// Where the HDU `hdu` (1: the primary) of a FITS file has its header, its
// data and its end, as CFITSIO finds them.
struct HduPlace {
  long long head = 0, data = 0, end = 0;
};
HduPlace hdu_place(const std::string& path, int hdu) {
  fitsfile* f = nullptr;
  int status = 0, type = 0;
  LONGLONG head = 0, data = 0, end = 0;
  ffopen(&f, path.c_str(), READONLY, &status);
  ffmahd(f, hdu, &type, &status);
  ffghadll(f, &head, &data, &end, &status);
  ffclos(f, &status);
  EXPECT_EQ(status, 0);
  return HduPlace{head, data, end};
}

// Writes `card` (blanks added to 80 characters) over the card of its
// keyword in HDU `hdu` (1: the primary) of a FITS file.
void set_card(const std::string& path, int hdu, const std::string& card) {
  const HduPlace place = hdu_place(path, hdu);
  std::string b = slurp(path);
  const std::string key = card.substr(0, 8);
  for (auto at = static_cast<std::size_t>(place.head); at < static_cast<std::size_t>(place.data);
       at += 80) {
    if (b.compare(at, 8, key) != 0) continue;
    b.replace(at, 80, card + std::string(80 - card.size(), ' '));
    spit(path, b);
    return;
  }
  ADD_FAILURE() << "no card " << key;
}

// Runs `change` on the FITS file as CFITSIO's own writer of HDU `hdu`.
void cfitsio_change(const std::string& path, int hdu, const std::function<void(fitsfile*, int&)>& change) {
  fitsfile* f = nullptr;
  int status = 0, type = 0;
  ffopen(&f, path.c_str(), READWRITE, &status);
  ffmahd(f, hdu, &type, &status);
  change(f, status);
  ffclos(f, &status);
  ASSERT_EQ(status, 0);
}

class BadInput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { c_vosinit(); }
  std::string path(const std::string& file) const { return dir_.path() + "/" + file; }

  // A binary table (t.tab row-ordered, y.tab column-ordered) whose bytes
  // `damage` changes.
  std::string damaged_binary(int type, const std::function<void(std::string&)>& damage) const {
    const std::string name = path(type == TBL_ROW_ORDERED ? "t.tab" : "y.tab");
    make_table(name, type);
    std::string b = slurp(name);
    damage(b);
    spit(name, b);
    return name;
  }
  // A row-ordered table cut inside its third row.
  std::string cut_in_row_3() const {
    return damaged_binary(TBL_ROW_ORDERED, [](std::string& b) {
      const BinaryLayout at(b);
      b.resize(at.rows + 2 * at.row + 4);
    });
  }
  // The FITS table f.fits, cut `keep` bytes into the data of its extension.
  void fits_cut_in_data(long long keep) const {
    const std::string fits = path("f.fits");
    make_table(fits, 0);
    std::string b = slurp(fits);
    b.resize(static_cast<std::size_t>(hdu_place(fits, 2).data + keep));
    spit(fits, b);
  }

  quorel_testing::ScratchDir dir_{"badinput"};
};

// What a case gives: the message met, and what it must be.  `whole`: the
// message is exactly `want` (the library's own text and the place);
// otherwise it ends with `want` (the place after a text CFITSIO gave).
struct Outcome {
  std::string got, want;
  bool whole = true;
};

// The error of a read-only open of `name`, or of `use` on the open table.
std::string opening(const std::string& name, const std::function<void(TablePtr)>& use = nullptr,
                    int mode = TBL_READ_ONLY) {
  TablePtr tp = c_tbtopn(name.c_str(), mode, 0);
  if (c_voserr() != 0) return last_error();
  if (use) use(tp);
  const std::string err = last_error();
  c_tbtclo(tp);
  return err;
}

std::string in_table(const std::string& name) { return " (table `" + name + "')"; }
std::string in_fits(const std::string& name) { return " (extension 1 of FITS file `" + name + "')"; }

// One case: what it is, and what it gives.
struct Case {
  const char* what;
  std::function<Outcome()> run;
};

// Runs each case and holds what it gives.
template <std::size_t N>
void expect_outcomes(const Case (&cases)[N]) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = c.run();
    if (o.whole) {
      EXPECT_EQ(o.got, o.want);
    } else {
      EXPECT_NE(o.got, "(no error)");
      EXPECT_GE(o.got.size(), o.want.size());
      EXPECT_EQ(o.got.substr(o.got.size() - std::min(o.got.size(), o.want.size())), o.want) << o.got;
    }
  }
}

// Binary tables cut short or damaged.
TEST_F(BadInput, ADamagedBinaryTableIsNamed) {
  const std::string htab = path("h.tab");
  const Case cases[] = {
      {"binary size record damaged",
       [&] {
         const std::string t = damaged_binary(TBL_ROW_ORDERED, [](std::string& b) { put_be32(b, 0, 0xffffffffu); });
         return Outcome{opening(t), "tbtrsi:  table size information is corrupt" + in_table(t)};
       }},
      {"binary column records cut off",
       [&] {
         const std::string t = damaged_binary(TBL_ROW_ORDERED, [](std::string& b) { b.resize(48); });
         return Outcome{opening(t), "tbcrcd:  EOF while reading column info for table `" + t + "'"};
       }},
      {"binary column record damaged",
       [&] {
         const std::string t = damaged_binary(TBL_ROW_ORDERED, [](std::string& b) {
           put_be32(b, BinaryLayout(b).columns + 12, 99);  // data type
         });
         return Outcome{opening(t), "tbcrcd:  bad column info for table; table corrupted? (column 1 of table `" + t + "')"};
       }},
      {"binary element read past the cut",
       [&] {
         const std::string t = cut_in_row_3();
         double v = 0;
         return Outcome{opening(t, [&](TablePtr tp) { c_tbegtd(tp, column(tp, "D"), 3, &v); }),
                        "tbegpd:  unexpected end of file" + in_table(t)};
       }},
      {"binary text element read past the cut",
       [&] {
         const std::string t = cut_in_row_3();
         char s[16];
         return Outcome{opening(t, [&](TablePtr tp) { c_tbegtt(tp, column(tp, "T"), 3, s, 15); }),
                        "tbegpt:  unexpected end of file" + in_table(t)};
       }},
      {"binary row read past the cut",
       [&] {
         const std::string t = cut_in_row_3();
         double v[2];
         int nul[2];
         return Outcome{opening(t,
                                [&](TablePtr tp) {
                                  const ColumnPtr cols[] = {column(tp, "I"), column(tp, "D")};
                                  c_tbrgtd(tp, cols, v, nul, 2, 3);
                                }),
                        "tbrgtd:  unexpected end of file" + in_table(t)};
       }},
      {"binary column range read past the cut",
       [&] {
         const std::string t = cut_in_row_3();
         double v[3];
         int nul[3];
         return Outcome{opening(t, [&](TablePtr tp) { c_tbcgtd(tp, column(tp, "D"), v, nul, 1, 3); }),
                        "tbcgtd:  unexpected end of file (column `D' of table `" + t + "')"};
       }},
      {"binary array read past the cut",
       [&] {
         const std::string t = cut_in_row_3();
         int v[3];
         return Outcome{opening(t, [&](TablePtr tp) { c_tbagti(tp, column(tp, "A"), 3, v, 1, 3); }),
                        "tbagti:  unexpected end of file" + in_table(t)};
       }},
      {"binary row copied from past the cut",
       [&] {
         const std::string t = cut_in_row_3();
         make_table(path("out.tab"), TBL_ROW_ORDERED);
         TablePtr out = c_tbtopn(path("out.tab").c_str(), TBL_READ_WRITE, 0);
         const std::string got = opening(t, [&](TablePtr in) { c_tbrcpy(in, out, 3, 1); });
         c_tbtabn(out);
         return Outcome{got, "tbrcpy:  could not read row (row 3 of table `" + t + "')"};
       }},
      {"binary rows swapped past the cut",
       [&] {
         const std::string t = cut_in_row_3();
         return Outcome{opening(t, [&](TablePtr tp) { c_tbrswp(tp, 1, 3); }, TBL_READ_WRITE),
                        "tbrswp:  could not read row (row 3 of table `" + t + "')"};
       }},
      {"column-ordered block read past the cut",
       [&] {
         const std::string t = damaged_binary(TBL_COLUMN_ORDERED, [](std::string& b) {
           b.resize(BinaryLayout(b).rows + 4);  // column I's block, cut
         });
         int v[3], nul[3];
         return Outcome{opening(t, [&](TablePtr tp) { c_tbcgti(tp, column(tp, "I"), v, nul, 1, 3); }),
                        "tbcgti:  unexpected end of file" + in_table(t)};
       }},
      {"binary header parameters cut short",
       [&] {
         ::unlink(htab.c_str());
         TablePtr tp = c_tbtopn(htab.c_str(), TBL_NEW_FILE, 0);
         c_tbpset(tp, TBL_MAXPAR, 3);
         c_tbtcre(tp);
         c_tbhadt(tp, "ZKEY", "zor_value");
         c_tbtclo(tp);
         std::string b = slurp(htab);
         b.resize(48 + 40);
         spit(htab, b);
         char kw[9], value[81];
         int type = 0;
         return Outcome{opening(htab, [&](TablePtr t) { c_tbhgnp(t, 1, kw, &type, value); }),
                        "tbhrpr:  unexpected end of file reading header parameter" + in_table(htab)};
       }},
  };
  expect_outcomes(cases);
}

// FITS files cut short or damaged.
TEST_F(BadInput, ADamagedFitsFileIsNamed) {
  const std::string fits = path("f.fits");
  const Case cases[] = {
      {"FITS header cut short",
       [&] {
         make_table(fits, 0);
         std::string b = slurp(fits);
         b.resize(2880 + 1000);
         spit(fits, b);
         return Outcome{opening(fits), "FITS file `" + fits + "' has no extension 1"};
       }},
      {"FITS data cut short, a cell read",
       [&] {
         fits_cut_in_data(10);
         double v = 0;
         return Outcome{opening(fits, [&](TablePtr tp) { c_tbegtd(tp, column(tp, "D"), 3, &v); }),
                        " (column `D' of extension 1 of FITS file `" + fits + "')", false};
       }},
      {"FITS data cut short, a change",
       [&] {
         fits_cut_in_data(10);
         return Outcome{opening(fits, nullptr, TBL_READ_WRITE),
                        "can't change FITS file `" + fits + "': it is cut short or damaged in extension 1"};
       }},
      {"FITS row count out of range",
       [&] {
         make_table(fits, 0);
         set_card(fits, 2, "NAXIS2  =           3000000000");
         return Outcome{opening(fits), "keyword NAXIS2 of the table is 3000000000, more than "
                                       "2147483647 (extension 1 of FITS file `" + fits + "')"};
       }},
      {"FITS scale that is no number",
       [&] {
         make_table(fits, 0);
         cfitsio_change(fits, 2, [](fitsfile* f, int& status) {
           ffpky(f, TSTRING, "TZERO1", const_cast<char*>("2 x"), "", &status);
         });
         return Outcome{opening(fits), "can't interpret TZERO keyword (keyword `TZERO1' of extension 1 of FITS file `" +
                                          fits + "')"};
       }},
      {"FITS header damaged",
       [&] {
         make_table(fits, 0);
         set_card(fits, 2, "NAXIS   =                    3");
         return Outcome{opening(fits), in_fits(fits), false};
       }},
      {"FITS extension missing",
       [&] {
         make_table(fits, 0);
         const std::string got = opening(fits + "[5]");
         const std::string head = "FITS file `" + fits + "' has no extension 5";
         return Outcome{got.substr(0, head.size()), head};
       }},
      {"FITS keyword missing",
       [&] {
         make_table(fits, 0);
         char text[81];
         return Outcome{opening(fits, [&](TablePtr tp) { c_tbhgtt(tp, "ZNOSUCH", text, 80); }),
                        " (keyword `ZNOSUCH' of extension 1 of FITS file `" + fits + "')", false};
       }},
      {"FITS change CFITSIO cannot write out",
       [&] {
         make_table(fits, 0);
         TablePtr tp = c_tbtopn(fits.c_str(), TBL_READ_WRITE, 0);
         c_tbhadb(tp, "ZIMAGE", 1);
         c_tbtclo(tp);
         return Outcome{last_error(), in_fits(fits), false};
       }},
      {"FITS print format refused",
       [&] {
         make_table(fits, 0);
         return Outcome{opening(fits, [&](TablePtr tp) { c_tbcfmt(tp, column(tp, "D"), "%q"); }, TBL_READ_WRITE),
                        " (column `D' of extension 1 of FITS file `" + fits + "')", false};
       }},
  };
  expect_outcomes(cases);
}

// Bad names.
TEST_F(BadInput, ABadTableNameIsNamed) {
  const std::string tab = path("t.tab"), fits = path("f.fits");
  const Case cases[] = {
      {"a name with brackets inside brackets",
       [&] {
         make_table(fits, 0);
         const std::string name = fits + "[a[1]]";
         return Outcome{opening(name), "tbnparse:  nested brackets not allowed (table `" + name + "')"};
       }},
      {"a row selector of no column",
       [&] {
         make_table(tab, TBL_ROW_ORDERED);
         return Outcome{opening(tab + "[row:nosuch = 1]"),
                        "Error in table row selector, column not found. Last read: nosuch = 1" + in_table(tab) + "\n"};
       }},
      {"a column selector of a bad section",
       [&] {
         make_table(tab, TBL_ROW_ORDERED);
         return Outcome{opening(tab + "[col:I(1:2]"), "Syntax error in array section" + in_table(tab)};
       }},
      {"a table that is not there",
       [&] {
         return Outcome{opening(path("none.tab")),
                        "tbtopn:  Table file does not exist or cannot be opened." + in_table(path("none.tab"))};
       }},
      {"an open mode that is none",
       [&] {
         make_table(tab, TBL_ROW_ORDERED);
         return Outcome{opening(tab, nullptr, 3),
                        "tbtopn:  the specified I/O mode is not supported for a table" + in_table(tab)};
       }},
      {"a FITS extension to delete that is not there",
       [&] {
         const std::string name = path("none.fits") + "[1]";
         c_tbtdel(name.c_str());
         return Outcome{last_error(), "tbtopn:  Table file does not exist or cannot be opened." + in_table(name)};
       }},
      {"a copy to a blank name",
       [&] {
         make_table(tab, TBL_ROW_ORDERED);
         c_tbtcpy(tab.c_str(), "  ");
         return Outcome{last_error(), "no output name specified" + in_table(tab)};
       }},
      {"a name too long for its buffer",
       [&] {
         char out[16];
         c_tbtext("zor_long_name_x", out, 15);
         return Outcome{last_error(), "table name is too long" + in_table("zor_long_name_x")};
       }},
  };
  expect_outcomes(cases);
}

// Values the table refuses.
TEST_F(BadInput, ATableThatRefusesAValueIsNamed) {
  const std::string tab = path("t.tab"), txt = path("t.txt");
  const Case cases[] = {
      {"a storage type that is none",
       [&] {
         ::unlink(tab.c_str());
         TablePtr tp = c_tbtopn(tab.c_str(), TBL_NEW_FILE, 0);
         c_tbpset(tp, TBL_TYPE, 15);
         const std::string err = last_error();
         c_tbtclo(tp);
         return Outcome{err, "tbpset:  15 is not a valid table type" + in_table(tab)};
       }},
      {"a parameter code that is none",
       [&] {
         make_table(tab, TBL_ROW_ORDERED);
         return Outcome{opening(tab, [](TablePtr tp) { c_tbpsta(tp, 99); }),
                        "unknown parameter for tbpsta" + in_table(tab)};
       }},
      {"a number as history",
       [&] {
         make_table(tab, TBL_ROW_ORDERED);
         return Outcome{opening(tab, [](TablePtr tp) { c_tbhadd(tp, "HISTORY", 1.0); }, TBL_READ_WRITE),
                        "tbhadd:  can't put numeric parameter as comment or history" + in_table(tab)};
       }},
      {"a keyword to replace that is not there",
       [&] {
         make_table(tab, TBL_ROW_ORDERED);
         return Outcome{opening(tab, [](TablePtr tp) { c_tbhptt(tp, "ZNOSUCH", "x"); }, TBL_READ_WRITE),
                        "tbhptt:  `ZNOSUCH' not found; use tbhadt to add new parameter" + in_table(tab)};
       }},
      {"a keyword to read that is not there",
       [&] {
         make_table(txt, TBL_TEXT_TABLE);
         char text[81];
         return Outcome{opening(txt, [&](TablePtr tp) { c_tbhgtt(tp, "ZNOSUCH", text, 80); }),
                        "tbhgtt:  table header parameter `ZNOSUCH' not found" + in_table(txt)};
       }},
      {"more elements than the cell holds",
       [&] {
         make_table(tab, TBL_ROW_ORDERED);
         const double v[3] = {1, 2, 3};
         return Outcome{opening(tab, [&](TablePtr tp) { c_tbaptd(tp, column(tp, "A"), 1, v, 2, 3); }, TBL_READ_WRITE),
                        "tbaptd:  attempt to put too many elements (column `A' of table `" + tab + "')"};
       }},
      {"a column of no data type",
       [&] {
         make_table(tab, TBL_ROW_ORDERED);
         ColumnPtr cp = 0;
         return Outcome{opening(tab, [&](TablePtr tp) { c_tbcdef1(tp, &cp, "Z", "", "", 9, 1); }, TBL_READ_WRITE),
                        "invalid data type for a table column (column `Z' of table `" + tab + "')"};
       }},
      {"an array column in a text table",
       [&] {
         make_table(txt, TBL_TEXT_TABLE);
         ColumnPtr cp = 0;
         return Outcome{opening(txt, [&](TablePtr tp) { c_tbcdef1(tp, &cp, "Z", "", "", TBL_TY_INT, 2); }, TBL_READ_WRITE),
                        "This table type doesn't support arrays. (column `Z' of table `" + txt + "')"};
       }},
      {"a row past the last",
       [&] {
         make_table(tab, TBL_ROW_ORDERED);
         double v = 0;
         return Outcome{opening(tab, [&](TablePtr tp) { c_tbegtd(tp, column(tp, "D"), 9, &v); }),
                        "input row is beyond EOF (row 9 of table `" + tab + "')"};
       }},
      {"a row below the first",
       [&] {
         make_table(tab, TBL_ROW_ORDERED);
         return Outcome{opening(tab, [](TablePtr tp) { c_tbrdel(tp, 0, 1); }, TBL_READ_WRITE),
                        "tbrdel:  Row number less than one is invalid." + in_table(tab)};
       }},
      {"a range ending before it starts",
       [&] {
         make_table(tab, TBL_ROW_ORDERED);
         const double v[1] = {1};
         return Outcome{opening(tab, [&](TablePtr tp) { c_tbcptd(tp, column(tp, "D"), v, 3, 2); }, TBL_READ_WRITE),
                        "tbcptd:  lastrow is less than firstrow" + in_table(tab)};
       }},
      {"a change of a table read only",
       [&] {
         make_table(path("r.fits"), 0);
         return Outcome{opening(path("r.fits"), [](TablePtr tp) { c_tbeptd(tp, column(tp, "D"), 1, 2.0); }),
                        "can't write to table; it's readonly" + in_fits(path("r.fits"))};
       }},
  };
  expect_outcomes(cases);
}

// A bad line of a text table.
TEST_F(BadInput, ABadLineOfATextTableIsNamedWithItsTable) {
  const std::string txt = path("t.txt");
  const std::string long_word(1030, 'w');
  // Text tables of a bad line: the message names the line, where it does
  // not name it itself (`line` 0), and the table.
  const struct {
    const char* what;
    std::string text, message;
    int line;
  } lines[] = {
      {"a column definition after data", "1 2\n#c a i\n",
       "tbtopn:  column definitions must precede all data lines", 2},
      {"a column definition without a name", "#c    \n", "could not read column name", 1},
      {"a column definition of no type", "#c a i\n#c b q\n", "tbbtyp:  bad data type", 2},
      {"a column wider than a table holds", "#c a ch*2000\n", "char string column can't be that wide", 1},
      {"a quote left open", "1 2\n3 \"four\n", "tbzlin:  newline within string", 2},
      {"a line too long", "1\n" + std::string(6000, 'x') + "\n",
       "Unknown table type, or line too long for text file.", 2},
      {"an image header", "SIMPLE  =                    T\n", "file is an image header, not a table", 1},
      {"a value of no defined column", "#c a i\n1 2\n",
       "column was found that was not explicitly defined (line 2)", 0},
      {"a value of no column of the first line", "1 2\n3 4 5\n",
       "column found in line 2 that was not defined in first row", 0},
      {"a string too long", "x\n" + long_word + "\n",
       "string in line 2 is too long for a table; the maximum is 1022", 0},
  };
  for (const auto& l : lines) {
    SCOPED_TRACE(l.what);
    spit(txt, l.text);
    const std::string where = l.line > 0 ? "line " + std::to_string(l.line) + " of " : "";
    EXPECT_EQ(opening(txt), l.message + " (" + where + "table `" + txt + "')");
  }
}

}  // namespace
