// Every storage type keeps what a caller puts into a table, or refuses the
// call with an error naming the table and the column or keyword: nothing is
// accepted and then changed by the close and the reopen.  Driven through the
// c_ entry points on row-ordered (11), column-ordered (12), text (13) and
// FITS (14) tables; each result is also read by a reader that is not ours:
// CFITSIO for FITS files, a reader of the binary layout written here for
// binary files, and the raw lines of text files.
#include <fcntl.h>
#include <fitsio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "halvo/c_tables.h"
#include "tablelib/fits/testing/fits_testutil.h"
#include "testbed/scratch/scratch_dir.h"

namespace {

// ---- storage types ---------------------------------------------------------------

struct Store {
  const char* file;
  int type;  // table parameter 5; 0: from the name (FITS)
  bool binary() const { return type == TBL_ROW_ORDERED || type == TBL_COLUMN_ORDERED; }
  bool text() const { return type == TBL_TEXT_TABLE; }
  bool fits() const { return type == 0; }
};
const Store kRow{"row.tab", TBL_ROW_ORDERED}, kCol{"col.tab", TBL_COLUMN_ORDERED},
    kText{"text.txt", TBL_TEXT_TABLE}, kFits{"t.fits", 0};
const Store kStores[] = {kRow, kCol, kText, kFits};

// ---- an independent reader of the binary layout --------------------------------------
//
// Big-endian; a "char" is 2 bytes.  Chars 1-24: twelve int32 (npar maxpar
// nrows allrows ncols maxcols rowlen allrowlen order version 0 0); then
// maxpar parameter records of 80 bytes; then maxcols column records of 64
// bytes (number, offset, length, type as int32; name[20]; units[20];
// format[8]); data from char 25 + 40 maxpar + 32 maxcols.  Row-ordered: row
// r at (r - 1) x allrowlen chars, a column at its offset in the row;
// column-ordered: a column's block at offset x allrows chars, cell r at
// (r - 1) x length chars in it.
struct BinaryFile {
  std::vector<unsigned char> b;
  int npar = 0, maxpar = 0, nrows = 0, allrows = 0, ncols = 0, maxcols = 0, allrowlen = 0;
  int order = 0;
  struct Col {
    int offset = 0, length = 0, dtype = 0;
    std::string name, units;
  };
  std::vector<Col> cols;

  explicit BinaryFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    b.assign(std::istreambuf_iterator<char>(in), {});
    if (b.size() < 48) return;
    npar = i32(0);
    maxpar = i32(4);
    nrows = i32(8);
    allrows = i32(12);
    ncols = i32(16);
    maxcols = i32(20);
    allrowlen = i32(28);
    order = i32(32);
    for (int c = 0; c < ncols; ++c) {
      const std::size_t at = 48 + 80 * std::size_t(maxpar) + 64 * std::size_t(c);
      if (at + 64 > b.size()) break;
      cols.push_back(
          {i32(at + 4), i32(at + 8), i32(at + 12), field(at + 16, 20), field(at + 36, 20)});
    }
  }
  int i32(std::size_t at) const {
    return int(uint32_t(b.at(at)) << 24 | uint32_t(b.at(at + 1)) << 16 |
               uint32_t(b.at(at + 2)) << 8 |
               uint32_t(b.at(at + 3)));
  }
  // Text of `n` bytes at `at`, up to a zero byte.
  std::string field(std::size_t at, std::size_t n) const {
    std::string out;
    for (std::size_t i = 0; i < n && at + i < b.size() && b[at + i] != 0; ++i)
      out += char(b[at + i]);
    return out;
  }
  // Header parameter record n (from 1), up to a zero byte.
  std::string param(int n) const { return field(48 + 80 * std::size_t(n - 1), 80); }
  // The keyword and text value of each header parameter: a record of type
  // letter c whose keyword is the HISTORY, COMMENT or blank keyword of the
  // record before it goes on with that one's text (unquoted, up to its
  // 80th character): its text is the next part.
  std::vector<std::pair<std::string, std::string>> texts() const {
    std::vector<std::pair<std::string, std::string>> out;
    std::string before;
    for (int p = 1; p <= npar; ++p) {
      const std::string rec = param(p);
      std::string key = rec.substr(0, 8);
      key.erase(key.find_last_not_of(' ') + 1);
      const bool note = key == "HISTORY" || key == "COMMENT" || key.empty();
      if (note && rec.size() > 8 && rec[8] == 'c' && !out.empty() && out.back().first == key) {
        out.back().second = before + param_text(rec);
        before = out.back().second;
        continue;
      }
      out.emplace_back(key, param_text(rec));
      before = rec.size() > 9 ? rec.substr(9) : "";
    }
    return out;
  }
  // The text value of a parameter record: from position 10, between
  // quotes (a quote inside escaped by a backslash) or unquoted to the end.
  static std::string param_text(const std::string& rec) {
    if (rec.size() <= 9) return "";
    if (rec[9] != '\'') return rec.substr(9, rec.find_last_not_of(' ') - 8);
    std::string out;
    for (std::size_t i = 10; i < rec.size() && rec[i] != '\''; ++i) {
      if (rec[i] == '\\' && i + 1 < rec.size() && rec[i + 1] == '\'') ++i;
      out += rec[i];
    }
    return out;
  }
  std::size_t data() const { return 48 + 80 * std::size_t(maxpar) + 64 * std::size_t(maxcols); }
  // Byte where the cell of column c (from 0), row r (from 1) begins.
  std::size_t cell(int c, int r) const {
    const Col& k = cols.at(std::size_t(c));
    if (order == TBL_COLUMN_ORDERED)
      return data() + 2 * (std::size_t(k.offset) * allrows + std::size_t(k.length) * (r - 1));
    return data() + 2 * (std::size_t(r - 1) * allrowlen + std::size_t(k.offset));
  }
  int int_cell(int c, int r) const { return i32(cell(c, r)); }
  // Element e (from 1) of a string cell of strings of at most `width`.
  std::string text_cell(int c, int r, int width, int e = 1) const {
    const std::size_t stride = 2 * std::size_t((width + 1) / 2);
    return field(cell(c, r) + stride * std::size_t(e - 1), std::size_t(width));
  }
};

// Runs `fn` with the standard output going to the file at `path`.
void stdout_into(const std::string& path, const std::function<void()>& fn) {
  std::fflush(stdout);
  const int saved = ::dup(1);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(fd, 1);
  ::close(fd);
  fn();
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
}

// ---- the fixture -------------------------------------------------------------------------

class KeptByStorage : public ::testing::Test {
 protected:
  void SetUp() override {
    c_vosinit();
    dir_ = quorel_testing::make_scratch_dir("halvokeep");
  }
  void TearDown() override { quorel_testing::remove_scratch_dir(dir_); }
  std::string path(const Store& s, const std::string& tag = "") const {
    return dir_ + "/" + tag + s.file;
  }
  // A new table of storage `s`, its columns yet to be defined.
  static TablePtr create(const std::string& name, const Store& s) {
    TablePtr tp = c_tbtopn(name.c_str(), TBL_NEW_FILE, nullptr);
    if (s.type != 0) c_tbpset(tp, TBL_TYPE, s.type);
    return tp;
  }
  // A new table of one int column "n" holding 1 to `rows`.
  static void int_table(const std::string& name, const Store& s, int rows) {
    TablePtr tp = create(name, s);
    ColumnPtr n = nullptr;
    c_tbcdef1(tp, &n, "n", "", "", TBL_TY_INT, 1);
    c_tbtcre(tp);
    for (int r = 1; r <= rows; ++r) c_tbepti(tp, n, r, r);
    c_tbtclo(tp);
  }
  static int rows_of(const std::string& name) {
    TablePtr tp = c_tbtopn(name.c_str(), TBL_READ_ONLY, nullptr);
    const int n = c_tbpsta(tp, TBL_NROWS);
    c_tbtclo(tp);
    return n;
  }
  static std::string text_of(TablePtr tp, ColumnPtr cp, int row) {
    std::vector<char> buf(1100, '\0');
    c_tbegtt(tp, cp, row, buf.data(), 1099);
    return buf.data();
  }
  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The error of the last call, "" when it succeeded.
  static std::string last_error() { return c_voserr() == 0 ? "" : c_voserrmsg(); }
  // True when the message names every one of `what`.
  static bool names_all(const std::string& message, const std::vector<std::string>& what) {
    for (const std::string& w : what)
      if (message.find(w) == std::string::npos) return false;
    return true;
  }

  // ---- CFITSIO

  // Runs `body` on extension 1 of a FITS file opened read-only; its status.
  static int with_fits(const std::string& path, const std::function<void(fitsfile*, int&)>& body) {
    fitsfile* f = nullptr;
    int status = 0;
    ffopen(&f, (path + "[1]").c_str(), READONLY, &status);
    if (status == 0) body(f, status);
    int close = 0;
    if (f != nullptr) ffclos(f, &close);
    return status;
  }

  static long fits_rows(const std::string& path) {
    long n = -1;
    with_fits(path, [&](fitsfile* f, int& st) { ffgnrw(f, &n, &st); });
    return n;
  }

  // `n` strings of column `col`, row `row`, as CFITSIO reads them.
  static std::vector<std::string> fits_strings(const std::string& path, int col, long row, int n) {
    std::vector<std::string> out;
    with_fits(path, [&](fitsfile* f, int& st) {
      std::vector<std::vector<char>> buf(std::size_t(n), std::vector<char>(1100, '\0'));
      std::vector<char*> p;
      for (auto& v : buf) p.push_back(v.data());
      int anynul = 0;
      ffgcvs(f, col, row, 1, n, const_cast<char*>(""), p.data(), &anynul, &st);
      // Blanks at the end of a FITS string are no part of it (CFITSIO gives
      // a blank string as one blank).
      for (auto& v : buf) {
        std::string t = v.data();
        out.push_back(t.erase(t.find_last_not_of(' ') + 1));
      }
    });
    return out;
  }

  // Every card of extension 1.
  static std::vector<std::string> fits_cards(const std::string& path) {
    std::vector<std::string> out;
    with_fits(path, [&](fitsfile* f, int& st) {
      int n = 0;
      ffghsp(f, &n, nullptr, &st);
      for (int i = 1; i <= n && st == 0; ++i) {
        char card[FLEN_CARD] = {0};
        ffgrec(f, i, card, &st);
        out.emplace_back(card);
      }
    });
    return out;
  }

  // A keyword's value text as CFITSIO reads it ("" with a status when missing).
  static std::string fits_key(const std::string& path, const char* key, int* status = nullptr) {
    char v[FLEN_VALUE] = {0};
    const int st = with_fits(path, [&](fitsfile* f, int& s) { ffgkys(f, key, v, nullptr, &s); });
    if (status) *status = st;
    return v;
  }

  // The data lines of a text table file (not keyword, definition or comment lines).
  static std::vector<std::string> data_lines(const std::string& path) {
    std::vector<std::string> out;
    std::istringstream in(slurp(path));
    for (std::string line; std::getline(in, line);) {
      const std::size_t first = line.find_first_not_of(" \t");
      if (first != std::string::npos && line[first] != '#') out.push_back(line);
    }
    return out;
  }

  // Runs `fn` with the standard output going to the file at `path`.
  static void stdout_to(const std::string& path, const std::function<void()>& fn) { stdout_into(path, fn); }

  std::string dir_;
};

}  // namespace

// Deleting the last selected rows of a table opened with a row selector
// deletes those rows and no other: the row count goes down once, and the
// deleted rows leave the selection, so that a row written after it is the
// one new row after the table's end.
TEST_F(KeptByStorage, DeletingSelectedLastRowsDeletesOnlyThem) {
  struct Case {
    const char* selector;
    int first, last;
  };
  const Case cases[] = {{"[row:row=5:6]", 1, 2}, {"[row:row=(2:3,5:6)]", 3, 4}};
  for (const Store& s : kStores) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(s.file) + c.selector);
      const std::string name = path(s);
      int_table(name, s, 6);
      ASSERT_EQ(last_error(), "");
      TablePtr tp = c_tbtopn((name + c.selector).c_str(), TBL_READ_WRITE, nullptr);
      c_tbrdel(tp, c.first, c.last);
      ASSERT_EQ(last_error(), "");
      const int shown = c.first - 1;
      EXPECT_EQ(c_tbpsta(tp, TBL_NROWS), shown);
      c_tbepti(tp, c_tbcnum(tp, 1), shown + 1, 5);
      EXPECT_EQ(c_tbpsta(tp, TBL_NROWS), shown + 1);
      c_tbtclo(tp);
      ASSERT_EQ(last_error(), "");
      EXPECT_EQ(rows_of(name), 5);
      tp = c_tbtopn(name.c_str(), TBL_READ_ONLY, nullptr);
      for (int r = 1; r <= 5; ++r) {
        int v = 0;
        c_tbegti(tp, c_tbcnum(tp, 1), r, &v);
        EXPECT_EQ(v, r) << "row " << r;
      }
      c_tbtclo(tp);
      if (s.fits()) {
        EXPECT_EQ(fits_rows(name), 5);
      } else if (s.binary()) {
        const BinaryFile f(name);
        EXPECT_EQ(f.nrows, 5);
        for (int r = 1; r <= 5; ++r) EXPECT_EQ(f.int_cell(0, r), r);
      } else {
        EXPECT_EQ(data_lines(name).size(), 5u) << slurp(name);
      }
      std::remove(name.c_str());
    }
  }
}

// A text cell is kept as it was put through the close and the reopen, or
// its put is refused, naming the column and the table, and nothing of the
// table changes (the row count neither).  Which texts a type cannot keep:
// a text table cannot hold a line end in a value (it ends the line), nor a
// backslash ending a text that must be written in quotes (it would keep the
// closing quote).  Trailing blanks are no part of a FITS string.
TEST_F(KeptByStorage, TextCellsAreKeptOrRefusedByName) {
  struct Case {
    const char* text;
    bool text_table_refuses;
  };
  const Case cases[] = {{"a\nb", true},   {"ab\\", false},       {"  lead", false},
                        {"trail  ", false}, {"a \"b\" c", false}, {"x#y", false},
                        {"a b\\", true},    {"", false},          {"\\", false},
                        {"'q", false},      {"tab\there", false}, {"line\r", false}};
  for (const Store& s : kStores) {
    SCOPED_TRACE(s.file);
    const std::string name = path(s);
    TablePtr tp = create(name, s);
    ColumnPtr t = nullptr, n = nullptr;
    c_tbcdef1(tp, &t, "t", "", "", -12, 1);
    c_tbcdef1(tp, &n, "n", "", "", TBL_TY_INT, 1);
    c_tbtcre(tp);
    std::vector<std::string> kept;  // row r + 1 holds kept[r]
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      const int row = static_cast<int>(kept.size()) + 1;
      c_tbeptt(tp, t, row, c.text);
      const bool refused = c_voserr() != 0;
      EXPECT_EQ(refused, s.text() && c.text_table_refuses) << last_error();
      if (refused) {
        EXPECT_TRUE(names_all(c_voserrmsg(), {"`t'", name})) << c_voserrmsg();
        EXPECT_EQ(c_tbpsta(tp, TBL_NROWS), row - 1) << "a refused put added a row";
        continue;
      }
      std::string want = c.text;
      if (s.fits()) want.erase(want.find_last_not_of(' ') + 1);
      EXPECT_EQ(text_of(tp, t, row), want) << "before the close";
      c_tbepti(tp, n, row, row);
      kept.push_back(want);
    }
    c_tbtclo(tp);
    ASSERT_EQ(last_error(), "");
    tp = c_tbtopn(name.c_str(), TBL_READ_ONLY, nullptr);
    ASSERT_EQ(last_error(), "");
    ASSERT_EQ(c_tbpsta(tp, TBL_NROWS), static_cast<int>(kept.size()));
    const BinaryFile f(name);
    for (std::size_t r = 0; r < kept.size(); ++r) {
      const int row = static_cast<int>(r + 1);
      EXPECT_EQ(text_of(tp, c_tbcnum(tp, 1), row), kept[r]) << "after the reopen, row " << row;
      if (s.fits()) {
        EXPECT_EQ(fits_strings(name, 1, row, 1).at(0), kept[r]);
      } else if (s.binary()) {
        EXPECT_EQ(f.text_cell(0, row, 12), kept[r]);
      }
    }
    c_tbtclo(tp);
    if (s.text()) {
      const std::string file = slurp(name);
      EXPECT_NE(file.find("\"  lead\""), std::string::npos) << file;
      EXPECT_NE(file.find("ab\\ "), std::string::npos) << file;  // unquoted, a blank after it
      EXPECT_EQ(data_lines(name).size(), kept.size()) << file;
      // The column and row puts refuse such a text too, before any cell
      // changes.
      tp = c_tbtopn(name.c_str(), TBL_READ_WRITE, nullptr);
      t = c_tbcnum(tp, 1);
      const char* texts[] = {"new", "a\nb"};
      c_tbcptt(tp, t, texts, 12, 1, 2);
      EXPECT_TRUE(names_all(last_error(), {"`t'", name})) << last_error();
      c_tbrptt(tp, &t, texts + 1, 12, 1, 1);
      EXPECT_TRUE(names_all(last_error(), {"`t'", name})) << last_error();
      EXPECT_EQ(text_of(tp, t, 1), kept[0]);
      c_tbtclo(tp);
      EXPECT_EQ(slurp(name), file);
    }
  }
}

// A header text is kept as it was given through the close and the reopen,
// or refused, naming the keyword and the table, with the parameter left as
// it was.  What a type holds: a binary table's record 71 characters of a
// text (a HISTORY or COMMENT text goes on in the records after it, which
// an independent reader of the layout joins), a text table's line 80, a
// FITS card 68 (a quote counted twice), a FITS HISTORY or COMMENT card 72
// (a quote counted once); none holds a line end (a binary HISTORY text in
// its first record aside), FITS no control character (DEL neither).
TEST_F(KeptByStorage, HeaderTextsAreKeptOrRefusedByName) {
  const std::string quoted_history = std::string(71, 'h') + "'";
  struct Case {
    std::string keyword, text;
  };
  const std::vector<Case> cases = {
      {"SHORT", "a short text"},
      {"L68", std::string(68, 'a')},
      {"L69", std::string(69, 'b')},
      {"L71", std::string(71, 'c')},
      {"L72", std::string(72, 'd')},
      {"L80", std::string(80, 'e')},
      {"L92", std::string(92, 'f')},
      {"QUOTES", "it's a 'test' of quotes"},
      {"Q69", std::string(30, 'q') + "'''" + std::string(33, 'q')},
      {"NL", "line1\n12 13"},
      {"TAB", "a\tb"},
      {"DEL", "abc\x7f" "def"},
      {"HISTORY", std::string(60, 'h')},
      {"HISTORY", std::string(75, 'i')},
      {"HISTORY", quoted_history},
      {"COMMENT", "it's " + std::string(64, 'k') + "\\'x"},
      {"HISTORY", std::string(71, 'l') + "\n" + std::string(8, 'l')},
      {"HISTORY", std::string(70, 'm') + "\\'" + std::string(8, '\\')},
      {"HISTORY", std::string(150, 'n')},
      {"REPLACED", "first value"},
      {"REPLACED", std::string(90, 'r')},
  };
  for (const Store& s : kStores) {
    SCOPED_TRACE(s.file);
    const std::string name = path(s);
    TablePtr tp = create(name, s);
    c_tbpset(tp, TBL_MAXPAR, 30);
    ColumnPtr n = nullptr;
    c_tbcdef1(tp, &n, "n", "", "", TBL_TY_INT, 1);
    c_tbtcre(tp);
    std::map<std::string, std::string> kept;  // the last text kept of each keyword
    std::vector<std::string> history;         // HISTORY and COMMENT texts, after their keyword
    for (const Case& c : cases) {
      SCOPED_TRACE(c.keyword + " of " + std::to_string(c.text.size()));
      c_tbhadt(tp, c.keyword.c_str(), c.text.c_str());
      if (c_voserr() != 0) {
        EXPECT_TRUE(names_all(c_voserrmsg(), {"`" + c.keyword + "'", name})) << c_voserrmsg();
      } else if (c.keyword == "HISTORY" || c.keyword == "COMMENT") {
        history.push_back(c.keyword + " " + c.text);
      } else {
        kept[c.keyword] = c.text;
      }
      if (kept.count(c.keyword) != 0) {
        std::vector<char> v(200, '\0');
        c_tbhgtt(tp, c.keyword.c_str(), v.data(), 199);
        EXPECT_EQ(std::string(v.data()), kept[c.keyword]) << "before the close";
      }
    }
    // What every type keeps, and what none does.
    for (const char* k : {"SHORT", "L68", "QUOTES", "REPLACED"}) EXPECT_EQ(kept.count(k), 1u) << k;
    for (const char* k : {"L92", "NL"}) EXPECT_EQ(kept.count(k), 0u) << k;
    EXPECT_EQ(kept["REPLACED"], "first value");
    EXPECT_EQ(std::count(history.begin(), history.end(), "HISTORY " + std::string(60, 'h')), 1);
    EXPECT_EQ(std::count(history.begin(), history.end(), "HISTORY " + quoted_history), 1)
        << "a HISTORY of 72 characters, one of them a quote";
    EXPECT_EQ(std::count(history.begin(), history.end(), "COMMENT it's " + std::string(64, 'k') + "\\'x"), 1)
        << "a COMMENT of 72 characters";
    EXPECT_EQ(kept.count("DEL"), s.fits() ? 0u : 1u);
    if (s.binary()) {
      EXPECT_EQ(history.size(), 6u) << "a binary table keeps a HISTORY text of any length";
    }
    c_tbtclo(tp);
    ASSERT_EQ(last_error(), "");

    tp = c_tbtopn(name.c_str(), TBL_READ_ONLY, nullptr);
    ASSERT_EQ(last_error(), "");
    std::vector<std::string> history_back;
    for (int p = 1; p <= c_tbpsta(tp, TBL_NPAR); ++p) {
      char kw[20] = {0};
      std::vector<char> v(200, '\0');
      int dtype = 0;
      c_tbhgnp(tp, p, kw, &dtype, v.data());
      if (std::string(kw) == "HISTORY" || std::string(kw) == "COMMENT")
        history_back.push_back(std::string(kw) + " " + v.data());
    }
    std::vector<std::string> history_seen;  // c_tbhgnp gives 80 characters of a value
    for (const std::string& h : history) history_seen.push_back(h.substr(0, 8 + 80));
    EXPECT_EQ(history_back, history_seen);
    for (const auto& [key, text] : kept) {
      SCOPED_TRACE(key);
      std::vector<char> v(200, '\0');
      c_tbhgtt(tp, key.c_str(), v.data(), 199);
      EXPECT_EQ(std::string(v.data()), text) << "after the reopen";
    }
    c_tbtclo(tp);
    // The independent readers find every text kept whole, and no other.
    std::vector<std::string> found;
    if (s.fits()) {
      for (const auto& [key, text] : kept) EXPECT_EQ(fits_key(name, key.c_str()), text) << key;
      for (const std::string& card : fits_cards(name)) {
        EXPECT_EQ(std::count_if(card.begin(), card.end(), [](char c) { return c < 32 || c > 126; }), 0)
            << "a card holds a byte no card may: " << card;
        if (card.rfind("HISTORY ", 0) == 0 || card.rfind("COMMENT ", 0) == 0)
          found.push_back(card.substr(0, card.find_last_not_of(' ') + 1));
      }
    } else if (s.binary()) {
      const BinaryFile f(name);
      std::map<std::string, std::string> records;
      for (const auto& [key, text] : f.texts()) {
        if (key == "HISTORY" || key == "COMMENT") found.push_back(key + " " + text);
        else records[key] = text;
      }
      for (const auto& [key, text] : kept) EXPECT_EQ(records[key], text) << key;
    } else {
      const std::string file = slurp(name);
      for (const auto& [key, text] : kept)
        EXPECT_NE(file.find("#k " + key + " = " + text + "\n"), std::string::npos)
            << key << "\n" << file;
      std::istringstream lines(file);
      for (std::string line; std::getline(lines, line);)
        if (line.rfind("#k HISTORY = ", 0) == 0 || line.rfind("#k COMMENT = ", 0) == 0)
          found.push_back(line.substr(3, 7) + " " + line.substr(13));
      EXPECT_EQ(data_lines(name).size(), 0u) << file;
      // A copy into a binary table, whose records hold less of a text than
      // these lines, is refused by the first keyword it cannot keep.
      const std::string copy = dir_ + "/copy.tab";
      c_tbtcpy(name.c_str(), copy.c_str());
      EXPECT_TRUE(names_all(last_error(), {"`L72'", copy})) << last_error();
      EXPECT_NE(access(copy.c_str(), F_OK), 0) << "a refused copy left its output";
    }
    EXPECT_EQ(found, history);
  }
}

// A column's name and units are kept as defined, or the definition is
// refused by name.  A binary table keeps 20 characters of a name: a column
// is found again by the whole name it was defined with, and a second name
// that would be kept as the first's (names are found without regard to
// case) is refused.  A FITS column keyword holds 68 characters, a quote
// counted twice; a text table's definition line no line end.
TEST_F(KeptByStorage, ColumnNamesAreFoundByTheirNamesOrRefused) {
  const std::string first = "measurement_value_ab1", other = "measurement_value_second";
  // Alike in their first 20 characters but for case, or alike in them.
  const std::vector<std::string> seconds = {"measurement_value_ab2", "MEASUREMENT_VALUE_AB3"};
  const std::string& second = seconds[0];
  // FITS names at the bound of a column keyword and past it.
  const struct Bound {
    std::string name;
    bool fits;
  } bounds[] = {
      {std::string(68, 'k'), true},
      {std::string(69, 'm'), false},
      {std::string(24, 'p') + std::string(10, '\'') + std::string(24, 'p'), true},  // 58, counted 68
      {std::string(25, 'q') + std::string(10, '\'') + std::string(25, 'q'), false},  // 60, counted 70
  };
  for (const Store& s : kStores) {
    SCOPED_TRACE(s.file);
    const std::string name = path(s);
    TablePtr tp = create(name, s);
    ColumnPtr a = nullptr, b = nullptr, c = nullptr, u = nullptr, l = nullptr;
    c_tbcdef1(tp, &a, first.c_str(), "", "", -8, 1);
    ASSERT_EQ(last_error(), "");
    for (const std::string& n : seconds) {
      c_tbcdef1(tp, &b, n.c_str(), "", "", -8, 1);
      if (s.binary()) {
        EXPECT_TRUE(names_all(last_error(), {"`" + n + "'", name, "`" + first + "'"})) << last_error();
      } else {
        EXPECT_EQ(last_error(), "") << n;
      }
    }
    if (s.fits()) {
      for (const Bound& k : bounds) {
        ColumnPtr kp = nullptr;
        c_tbcdef1(tp, &kp, k.name.c_str(), "", "", TBL_TY_INT, 1);
        if (k.fits) {
          EXPECT_EQ(last_error(), "") << k.name;
        } else {
          EXPECT_TRUE(names_all(last_error(), {"`" + k.name + "'", name, "68 characters"})) << last_error();
        }
      }
    }
    c_tbcdef1(tp, &c, other.c_str(), "", "", TBL_TY_INT, 1);
    ASSERT_EQ(last_error(), "");
    c_tbcdef1(tp, &u, "units", "m\ns", "", TBL_TY_INT, 1);
    EXPECT_EQ(c_voserr() != 0, !s.binary()) << last_error();
    if (c_voserr() != 0) {
      EXPECT_TRUE(names_all(c_voserrmsg(), {"m\ns", name})) << c_voserrmsg();
    }
    const std::string longest(79, 'n');
    c_tbcdef1(tp, &l, longest.c_str(), "", "", TBL_TY_INT, 1);
    EXPECT_EQ(c_voserr() != 0, s.fits()) << last_error();
    c_tbtcre(tp);
    ASSERT_EQ(last_error(), "");
    c_tbtclo(tp);

    tp = c_tbtopn(name.c_str(), TBL_READ_WRITE, nullptr);
    ASSERT_EQ(last_error(), "");
    std::vector<std::string> names = {first, other};
    if (!s.binary()) names.insert(names.end(), seconds.begin(), seconds.end());
    if (!s.fits()) names.push_back(longest);
    if (s.fits())
      for (const Bound& k : bounds)
        if (k.fits) names.push_back(k.name);
    for (const std::string& n : names) {
      ColumnPtr cp = nullptr;
      c_tbcfnd1(tp, n.c_str(), &cp);
      EXPECT_NE(cp, nullptr) << n << " not found after the reopen";
    }
    ColumnPtr renamed = nullptr;
    c_tbcfnd1(tp, other.c_str(), &renamed);
    c_tbcnam(tp, renamed, (first.substr(0, 20) + "x").c_str());
    EXPECT_EQ(c_voserr() != 0, s.binary()) << "a rename to the stored form of another name";
    c_tbtclo(tp);
    if (s.fits()) {
      char v[FLEN_VALUE] = {0};
      with_fits(name, [&](fitsfile* f, int& st) { ffgkys(f, "TTYPE1", v, nullptr, &st); });
      EXPECT_EQ(std::string(v), first);
      // A copy into a binary table, which would keep both names as one,
      // is refused before its file is made.
      const std::string copy = dir_ + "/copy.tab";
      c_tbtcpy(name.c_str(), copy.c_str());
      EXPECT_TRUE(names_all(last_error(), {"`" + second + "'", copy})) << last_error();
      EXPECT_NE(access(copy.c_str(), F_OK), 0) << "a refused copy left its output";
    } else if (s.binary()) {
      const BinaryFile f(name);
      ASSERT_EQ(f.cols.size(), 4u);
      EXPECT_EQ(f.cols[0].name, first.substr(0, 20));
      EXPECT_EQ(f.cols[1].name, other.substr(0, 20));
      EXPECT_EQ(f.cols[2].units, "m\ns");
    } else {
      EXPECT_NE(slurp(name).find("#c " + second + " "), std::string::npos) << slurp(name);
    }
  }
}

// Setting rows or cells of a column of several strings undefined empties
// every string of the cell, before and after the close.
TEST_F(KeptByStorage, UndefinedCellsOfStringArraysAreEmptyInEveryElement) {
  for (const Store& s : {kRow, kFits}) {
    SCOPED_TRACE(s.file);
    const std::string name = path(s);
    TablePtr tp = create(name, s);
    ColumnPtr t = nullptr;
    c_tbcdef1(tp, &t, "t", "", "", -2, 3);
    c_tbtcre(tp);
    const char* v[] = {"ab", "cd", "ef"};
    for (int r = 1; r <= 3; ++r) c_tbaptt(tp, t, r, v, 2, 1, 3);
    c_tbrnll(tp, 1, 1);
    c_tbrudf(tp, &t, 1, 2);
    ASSERT_EQ(last_error(), "");
    auto check = [&](TablePtr at, const char* when) {
      for (int r = 1; r <= 3; ++r) {
        char b[3][8];
        char* bp[] = {b[0], b[1], b[2]};
        EXPECT_EQ(c_tbagtt(at, c_tbcnum(at, 1), r, bp, 7, 1, 3), 3);
        for (int e = 0; e < 3; ++e)
          EXPECT_EQ(std::string(b[e]), r == 3 ? v[e] : "")
              << when << ", row " << r << " element " << e + 1;
      }
    };
    check(tp, "before the close");
    c_tbtclo(tp);
    tp = c_tbtopn(name.c_str(), TBL_READ_ONLY, nullptr);
    check(tp, "after the reopen");
    c_tbtclo(tp);
    ASSERT_EQ(last_error(), "");
    for (int r = 1; r <= 3; ++r) {
      std::vector<std::string> got;
      if (s.fits()) {
        got = fits_strings(name, 1, r, 3);
      } else {
        const BinaryFile f(name);
        for (int e = 1; e <= 3; ++e) got.push_back(f.text_cell(0, r, 2, e));
      }
      const std::vector<std::string> want =
          r == 3 ? std::vector<std::string>{"ab", "cd", "ef"} : std::vector<std::string>(3);
      EXPECT_EQ(got, want) << "row " << r;
    }
  }
}

// A column of several strings whose cells are wider than a FITS block
// (3 strings of 1000 characters) is written, directly and by a copy of a
// row-ordered table into a FITS file, and CFITSIO reads every string.
TEST_F(KeptByStorage, WideStringArraysAreWrittenToFits) {
  const std::string big(1000, 'x'), row = path(kRow, "wide"), fits = path(kFits, "wide"),
                    copy = path(kFits, "copy");
  const std::vector<std::string> want = {big, "cd", "ef"};
  const char* v[] = {big.c_str(), "cd", "ef"};
  for (const std::string& name : {row, fits}) {
    SCOPED_TRACE(name);
    TablePtr tp = create(name, name == row ? kRow : kFits);
    ColumnPtr t = nullptr;
    c_tbcdef1(tp, &t, "t", "", "", -1000, 3);
    c_tbtcre(tp);
    c_tbaptt(tp, t, 1, v, 1000, 1, 3);
    c_tbaptt(tp, t, 2, v + 1, 1000, 1, 2);
    c_tbtclo(tp);
    ASSERT_EQ(last_error(), "");
  }
  c_tbtcpy(row.c_str(), copy.c_str());
  ASSERT_EQ(last_error(), "");
  for (const std::string& name : {fits, copy}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fits_rows(name), 2);
    EXPECT_EQ(fits_strings(name, 1, 1, 3), want);
    EXPECT_EQ(fits_strings(name, 1, 2, 3), (std::vector<std::string>{"cd", "ef", ""}));
  }
  const BinaryFile f(row);
  EXPECT_EQ(f.text_cell(0, 1, 1000, 1), big);
  EXPECT_EQ(f.text_cell(0, 1, 1000, 3), "ef");
}

// A text table written by the library reads back with the types and values
// it was given: columns named c1 and c2 (whose types a table without column
// definitions would leave to the reader to guess) keep them, on a
// read-write reopen too.
TEST_F(KeptByStorage, TextTablesKeepTheirColumnTypes) {
  const std::string name = path(kText);
  TablePtr tp = create(name, kText);
  ColumnPtr d = nullptr, t = nullptr;
  c_tbcdef1(tp, &d, "c1", "", "", TBL_TY_DOUBLE, 1);
  c_tbcdef1(tp, &t, "c2", "", "", -8, 1);
  c_tbtcre(tp);
  c_tbeptd(tp, d, 1, 1.0);
  c_tbeptt(tp, t, 1, "007");
  c_tbeptd(tp, d, 2, 2.0);
  c_tbeptt(tp, t, 2, "12");
  c_tbtclo(tp);
  ASSERT_EQ(last_error(), "");
  tp = c_tbtopn(name.c_str(), TBL_READ_WRITE, nullptr);
  ASSERT_EQ(last_error(), "");
  d = c_tbcnum(tp, 1);
  t = c_tbcnum(tp, 2);
  EXPECT_EQ(c_tbcigi(d, TBL_COL_DATATYPE), TBL_TY_DOUBLE);
  EXPECT_EQ(c_tbcigi(t, TBL_COL_DATATYPE), -8);
  EXPECT_EQ(text_of(tp, t, 1), "007");
  c_tbeptd(tp, d, 3, 2.5);
  c_tbeptt(tp, t, 3, "abcdefgh");
  c_tbtclo(tp);
  tp = c_tbtopn(name.c_str(), TBL_READ_ONLY, nullptr);
  double v = 0;
  c_tbegtd(tp, c_tbcnum(tp, 1), 3, &v);
  EXPECT_EQ(v, 2.5);
  EXPECT_EQ(text_of(tp, c_tbcnum(tp, 2), 3), "abcdefgh");
  EXPECT_EQ(text_of(tp, c_tbcnum(tp, 2), 1), "007");
  c_tbtclo(tp);
  ASSERT_EQ(last_error(), "");
  const std::string file = slurp(name);
  EXPECT_EQ(file.rfind("#c c1 d ", 0), 0u) << file;
  EXPECT_NE(file.find("\n#c c2 ch*8 "), std::string::npos) << file;
  EXPECT_NE(file.find(" 007"), std::string::npos) << file;
}


// A text table of one double column named c1 (the name a table without
// column definitions gives its first column) keeps the print format it
// was given through the close and the reopen, and so the text of its
// cells: its definition line is left out only where the data lines alone
// read back with the same format.
TEST_F(KeptByStorage, TextTablesKeepThePrintFormatOfTheirColumns) {
  const struct Case {
    const char* format;
    double value;
  } cases[] = {{"%12.5f", 2.5}, {"%10.3e", 2.5}, {"%8.2f", -40.25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const std::string name = path(kText, "fmt");
    std::remove(name.c_str());
    TablePtr tp = create(name, kText);
    ColumnPtr d = nullptr;
    c_tbcdef1(tp, &d, "c1", "", c.format, TBL_TY_DOUBLE, 1);
    c_tbtcre(tp);
    c_tbeptd(tp, d, 1, c.value);
    const std::string text = text_of(tp, d, 1);
    c_tbtclo(tp);
    ASSERT_EQ(last_error(), "");
    char want[64];
    std::snprintf(want, sizeof want, c.format, c.value);
    EXPECT_EQ(data_lines(name), std::vector<std::string>{want}) << slurp(name);
    tp = c_tbtopn(name.c_str(), TBL_READ_ONLY, nullptr);
    ASSERT_EQ(last_error(), "");
    d = c_tbcnum(tp, 1);
    char format[80] = {0};
    c_tbcigt(d, TBL_COL_FMT, format, 79);
    EXPECT_EQ(std::string(format), c.format);
    EXPECT_EQ(text_of(tp, d, 1), text);
    c_tbtclo(tp);
  }
}


// A word of a text table's data line holds at most 1022 characters, the
// widest text a column holds: a table whose line holds a longer one is
// refused when it is opened, naming the line and the bound, with or
// without column definitions; one whose word is at the bound opens, and a
// text column of the definitions keeps what it holds of it.
TEST_F(KeptByStorage, TextTablesRefuseWordsPastTheWidestText) {
  const struct Case {
    const char* definitions;
    std::size_t length;
    bool opens;
    std::string kept;
  } cases[] = {
      {"#c name ch*10\n", 1022, true, std::string(10, 'w')},
      {"#c name ch*10\n", 1023, false, ""},
      {"#c name ch*10\n", 1030, false, ""},
      {"", 1022, true, std::string(1022, 'w')},
      {"", 1023, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.definitions) + std::to_string(c.length) + " characters");
    const std::string name = path(kText, "word");
    {
      std::ofstream out(name, std::ios::binary | std::ios::trunc);
      out << c.definitions << "short\n" << std::string(c.length, 'w') << "\n";
    }
    const std::string before = slurp(name);
    TablePtr tp = c_tbtopn(name.c_str(), TBL_READ_ONLY, nullptr);
    if (!c.opens) {
      const std::string line = *c.definitions != '\0' ? "line 3" : "line 2";
      EXPECT_TRUE(names_all(last_error(), {line, "the maximum is 1022"})) << last_error();
    } else {
      ASSERT_EQ(last_error(), "");
      EXPECT_EQ(text_of(tp, c_tbcnum(tp, 1), 2), c.kept);
      c_tbtclo(tp);
    }
    EXPECT_EQ(slurp(name), before);
  }
}


// A text table types a header number by its text: a whole number beyond
// the int range is an int parameter there.  Its copies keep its value: a
// binary table's record the text, a FITS card the number.
TEST_F(KeptByStorage, CopiesOfTextHeadersKeepWholeNumbersBeyondTheIntRange) {
  const std::string text = path(kText);
  TablePtr tp = create(text, kText);
  ColumnPtr n = nullptr;
  c_tbcdef1(tp, &n, "n", "", "", TBL_TY_INT, 1);
  c_tbtcre(tp);
  c_tbepti(tp, n, 1, 7);
  c_tbhadd(tp, "BIG", -1e10);
  c_tbhadi(tp, "SMALL", -12);
  c_tbtclo(tp);
  ASSERT_EQ(last_error(), "");
  ASSERT_NE(slurp(text).find("#k BIG = -10000000000"), std::string::npos) << slurp(text);
  for (const Store& s : {kRow, kFits}) {
    SCOPED_TRACE(s.file);
    const std::string copy = path(s, "copy");
    c_tbtcpy(text.c_str(), copy.c_str());
    ASSERT_EQ(last_error(), "");
    tp = c_tbtopn(copy.c_str(), TBL_READ_ONLY, nullptr);
    EXPECT_EQ(c_tbhgtd(tp, "BIG"), -1e10);
    EXPECT_EQ(c_tbhgti(tp, "SMALL"), -12);
    c_tbtclo(tp);
    ASSERT_EQ(last_error(), "");
    if (s.fits()) {
      const std::string big = fits_key(copy, "BIG");
      EXPECT_EQ(std::strtod(big.c_str(), nullptr), -1e10) << big;
      EXPECT_EQ(fits_key(copy, "SMALL"), "-12");
    } else {
      // The text table's line holds a real (-10000000000.0, not an integer).
      const BinaryFile f(copy);
      EXPECT_EQ(BinaryFile::param_text(f.param(1)), "-10000000000.0");
    }
  }
}

// Copies of FITS tables made elsewhere keep what they show: a column of two
// strings (128A, TDIM (64,2)) keeps both in a FITS copy, and a column of
// 64-bit integers shown with %20d keeps that format, every digit, in a text
// copy.
TEST_F(KeptByStorage, CopiesOfForeignFitsTablesKeepWhatTheyShow) {
  const std::string in = path(kFits, "in"), out = path(kFits, "out"), text = dir_ + "/copy.txt";
  {
    fitsfile* f = nullptr;
    int status = 0;
    ffinit(&f, in.c_str(), &status);
    ffcrim(f, SHORT_IMG, 0, nullptr, &status);
    char* ttype[] = {const_cast<char*>("S"), const_cast<char*>("K")};
    char* tform[] = {const_cast<char*>("128A"), const_cast<char*>("1K")};
    ffcrtb(f, BINARY_TBL, 0, 2, ttype, tform, nullptr, "ZOR_COPY", &status);
    long dims[2] = {64, 2};
    ffptdm(f, 1, 2, dims, &status);
    ffpkys(f, "TDISP2", "I20", "display format", &status);
    ffrdef(f, &status);
    char s0[] = "zor_first", s1[] = "zor_second";
    char* sv[] = {s0, s1};
    ffpcls(f, 1, 1, 1, 2, sv, &status);
    long long k = 131671727225700352LL;
    ffpcljj(f, 2, 1, 1, 1, &k, &status);
    ffclos(f, &status);
    ASSERT_EQ(status, 0);
  }
  c_tbtcpy((in + "[1]").c_str(), out.c_str());
  ASSERT_EQ(last_error(), "");
  EXPECT_EQ(fits_strings(out, 1, 1, 2), (std::vector<std::string>{"zor_first", "zor_second"}));
  EXPECT_EQ(fits_key(out, "TDIM1"), "(64,2)");
  TablePtr tp = c_tbtopn(out.c_str(), TBL_READ_ONLY, nullptr);
  char b[2][80];
  char* bp[] = {b[0], b[1]};
  EXPECT_EQ(c_tbagtt(tp, c_tbcnum(tp, 1), 1, bp, 79, 1, 2), 2);
  EXPECT_EQ(std::string(b[1]), "zor_second");
  c_tbtclo(tp);

  stdout_to(text, [&] { c_tbtcpy((in + "[1][column: K]").c_str(), "STDOUT"); });
  ASSERT_EQ(last_error(), "");
  const std::string file = slurp(text);
  EXPECT_NE(file.find(" %20d "), std::string::npos) << file;
  EXPECT_NE(file.find(" 131671727225700352"), std::string::npos) << file;
  tp = c_tbtopn(text.c_str(), TBL_READ_ONLY, nullptr);
  ASSERT_EQ(last_error(), "");
  char fmt[80] = {0};
  c_tbcigt(c_tbcnum(tp, 1), TBL_COL_FMT, fmt, 79);
  EXPECT_STREQ(fmt, "%20d");
  EXPECT_EQ(text_of(tp, c_tbcnum(tp, 1), 1), "  131671727225700352");
  c_tbtclo(tp);
}

namespace {

// A FITS file whose extension holds logical columns as CFITSIO writes
// them: F (1L, shown as %6b) true, false and undefined in rows 1 to 3, and
// A (3L) T T T, T undefined F, F F F.  Without `undefined`, F is false in
// row 3 and A's second element true in row 2.
int make_logical_columns(const std::string& path, bool undefined) {
  std::remove(path.c_str());
  fitsfile* f = nullptr;
  int status = 0;
  ffinit(&f, path.c_str(), &status);
  ffcrim(f, SHORT_IMG, 0, nullptr, &status);
  char* ttype[] = {const_cast<char*>("F"), const_cast<char*>("A")};
  char* tform[] = {const_cast<char*>("1L"), const_cast<char*>("3L")};
  ffcrtb(f, BINARY_TBL, 0, 2, ttype, tform, nullptr, "ZOR_FLAGS", &status);
  ffpkys(f, "TDISP1", const_cast<char*>("L6"), const_cast<char*>("display format"), &status);
  ffrdef(f, &status);
  char flags[3] = {1, 0, 0};
  char arrays[9] = {1, 1, 1, 1, 1, 0, 0, 0, 0};
  ffpcll(f, 1, 1, 1, 3, flags, &status);
  ffpcll(f, 2, 1, 1, 9, arrays, &status);
  if (undefined) {
    ffpclu(f, 1, 3, 1, 1, &status);
    ffpclu(f, 2, 2, 2, 1, &status);
  }
  ffclos(f, &status);
  return status;
}

// Column `col` of extension 1, every element as CFITSIO reads it as a
// logical: 1, 0, or -1 for an undefined one.
std::vector<int> fits_logicals(const std::string& path, int col) {
  std::vector<int> out;
  fitsfile* f = nullptr;
  int status = 0;
  ffopen(&f, (path + "[1]").c_str(), READONLY, &status);
  long rows = 0, repeat = 0, width = 0;
  int type = 0;
  ffgnrw(f, &rows, &status);
  ffgtcl(f, col, &type, &repeat, &width, &status);
  const long n = rows * repeat;
  std::vector<char> v(static_cast<std::size_t>(std::max(n, 1L))), nul(v.size());
  int anynul = 0;
  if (status == 0 && n > 0) ffgcfl(f, col, 1, 1, n, v.data(), nul.data(), &anynul, &status);
  for (long i = 0; status == 0 && i < n; ++i) out.push_back(nul[i] ? -1 : v[i] != 0);
  int close = 0;
  if (f != nullptr) ffclos(f, &close);
  return out;
}

}  // namespace

// A logical column copied into a text table reads yes and no, the text
// form of a logical, and an undefined logical INDEF, which reads back as
// undefined; into a FITS table it stays logical, its undefined elements
// undefined, as CFITSIO reads the copy.  A binary table has no undefined
// logical: a copy of one into it is refused before anything is written,
// naming the new table, the column, the table and the first row that holds
// one (also as an element of an array); without one, the copy keeps every
// value, as the binary layout holds it.
TEST_F(KeptByStorage, CopiesOfLogicalColumnsKeepEveryValueOrAreRefused) {
  const std::string in = path(kFits, "in"), text = path(kText, "copy"), fits = path(kFits, "copy");
  ASSERT_EQ(make_logical_columns(in, true), 0);

  // A FITS table is copied into a text table on the standard output.
  stdout_to(text, [&] { c_tbtcpy((in + "[1][column: F]").c_str(), "STDOUT"); });
  ASSERT_EQ(last_error(), "");
  std::vector<std::string> cells;
  for (const std::string& line : data_lines(text)) {
    std::istringstream words(line);
    for (std::string w; words >> w;) cells.push_back(w);
  }
  EXPECT_EQ(cells, (std::vector<std::string>{"yes", "no", "INDEF"})) << slurp(text);
  TablePtr tp = c_tbtopn(text.c_str(), TBL_READ_ONLY, nullptr);
  ASSERT_EQ(last_error(), "");
  char buf[3][16] = {};
  char* texts[] = {buf[0], buf[1], buf[2]};
  int nulls[3] = {-1, -1, -1}, b[2] = {-1, -1};
  c_tbcgtt(tp, c_tbcnum(tp, 1), texts, nulls, 15, 1, 3);
  c_tbegtb(tp, c_tbcnum(tp, 1), 1, &b[0]);
  c_tbegtb(tp, c_tbcnum(tp, 1), 2, &b[1]);
  EXPECT_EQ(std::string(buf[0]) + " " + buf[1], "yes no");
  EXPECT_EQ(std::vector<int>(nulls, nulls + 3), (std::vector<int>{0, 0, 1}))
      << "the undefined logical reads back as undefined";
  EXPECT_EQ(std::vector<int>(b, b + 2), (std::vector<int>{1, 0}));
  c_tbtclo(tp);
  EXPECT_EQ(last_error(), "");

  c_tbtcpy((in + "[1]").c_str(), fits.c_str());
  ASSERT_EQ(last_error(), "");
  EXPECT_EQ(fits_logicals(fits, 1), (std::vector<int>{1, 0, -1}));
  EXPECT_EQ(fits_logicals(fits, 2), (std::vector<int>{1, 1, 1, 1, -1, 0, 0, 0, 0}));

  const struct {
    const char* columns;
    const char* column;
    const char* row;
  } refused[] = {{"[column: F]", "`F'", "row 3"}, {"[column: A]", "`A'", "row 2"}, {"", "`F'", "row 3"}};
  for (const Store& s : {kRow, kCol}) {
    for (const auto& c : refused) {
      SCOPED_TRACE(std::string(s.file) + c.columns);
      // A column-ordered table holds no arrays.
      if (s.type == TBL_COLUMN_ORDERED && std::string(c.columns) != "[column: F]") continue;
      const std::string out = path(s, "refused");
      TablePtr tmpl = nullptr;
      if (s.type == TBL_COLUMN_ORDERED) {
        // A column-ordered output: made as a new copy of the input, its
        // rows copied with c_tbrcpy, each refused before it is written.
        tmpl = c_tbtopn((in + "[1]" + c.columns).c_str(), TBL_READ_ONLY, nullptr);
        TablePtr op = c_tbtopn(out.c_str(), TBL_NEW_COPY, tmpl);
        c_tbpset(op, TBL_TYPE, TBL_COLUMN_ORDERED);
        c_tbtcre(op);
        ASSERT_EQ(last_error(), "");
        for (int r = 1; r <= 3; ++r) c_tbrcpy(tmpl, op, r, r);
        EXPECT_TRUE(names_all(last_error(), {c.column, c.row, "an undefined logical"})) << last_error();
        c_tbtabn(op);
        c_tbtclo(tmpl);
      } else {
        c_tbtcpy((in + "[1]" + std::string(c.columns)).c_str(), out.c_str());
        EXPECT_TRUE(names_all(last_error(), {out, c.column, in, c.row, "an undefined logical"}))
            << last_error();
      }
      EXPECT_NE(access(out.c_str(), F_OK), 0) << "a refused copy left its output";
    }
  }

  const std::string whole = path(kFits, "whole"), out = path(kRow, "whole");
  ASSERT_EQ(make_logical_columns(whole, false), 0);
  c_tbtcpy((whole + "[1]").c_str(), out.c_str());
  ASSERT_EQ(last_error(), "");
  const BinaryFile f(out);
  ASSERT_EQ(f.nrows, 3);
  std::vector<int> flags, arrays;
  for (int r = 1; r <= 3; ++r) {
    flags.push_back(f.int_cell(0, r));
    for (int e = 0; e < 3; ++e) arrays.push_back(f.i32(f.cell(1, r) + 4 * std::size_t(e)));
  }
  EXPECT_EQ(flags, (std::vector<int>{1, 0, 0}));
  EXPECT_EQ(arrays, (std::vector<int>{1, 1, 1, 1, 1, 0, 0, 0, 0}));
}

namespace {

// What the independent checker of the binary layout (check_bintable.py)
// says of the file: its problems, or with `params` the header parameters
// as it reads them, one line each, keyword, type letter and text separated
// by tabs; "" without Python.
std::string checker_says(const std::string& path, bool params) {
  std::string out;
#if defined(QUOREL_PYTHON) && defined(BIN_CHECKER)
  const std::string cmd = std::string("\"") + QUOREL_PYTHON + "\" \"" + BIN_CHECKER + "\" " +
                          (params ? "--params " : "") + "\"" + path + "\" 2>&1";
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
#else
  (void)path;
  (void)params;
#endif
  return out;
}

// The HISTORY and COMMENT cards of extension 1 of a FITS file, blanks at
// their ends left out.
std::vector<std::string> fits_notes(const std::string& path) {
  std::vector<std::string> out;
  fitsfile* f = nullptr;
  int status = 0, n = 0;
  ffopen(&f, (path + "[1]").c_str(), READONLY, &status);
  ffghsp(f, &n, nullptr, &status);
  for (int i = 1; i <= n && status == 0; ++i) {
    char card[FLEN_CARD] = {0};
    ffgrec(f, i, card, &status);
    std::string c = card;
    if (c.rfind("HISTORY ", 0) == 0 || c.rfind("COMMENT ", 0) == 0)
      out.push_back(c.erase(c.find_last_not_of(' ') + 1));
  }
  int close = 0;
  if (f != nullptr) ffclos(f, &close);
  return out;
}

}  // namespace

// COMMENT and HISTORY cards of a full 72 characters, as CFITSIO writes
// them, copied into a binary table keep every character: the first 71 in
// a record of their own, the rest in a record that goes on with it, which
// the independent reader of the layout joins and a reader that knows no
// such record reads as a text parameter of its own; the table counts one
// parameter each.  A copy back into a FITS file gives the same cards, a
// copy into a text table the same texts, and its copy into a binary table
// the same records again.
TEST_F(KeptByStorage, FullCommentaryCardsOfFitsFilesCopyWhole) {
  const std::string in = path(kFits, "in"), bin = path(kRow, "copy"), back = path(kFits, "back"),
                    text = path(kText, "copy"), again = path(kRow, "again");
  const std::string comment = "zor's throughput of the " + std::string(43, 'c') + " end\\",
                    history = std::string(71, 'h') + "'", brief = "zor_brief";
  ASSERT_EQ(comment.size(), 72u);
  ASSERT_EQ(history.size(), 72u);
  {
    fitsfile* f = nullptr;
    int status = 0;
    ffinit(&f, in.c_str(), &status);
    ffcrim(f, SHORT_IMG, 0, nullptr, &status);
    char* ttype[] = {const_cast<char*>("N")};
    char* tform[] = {const_cast<char*>("1J")};
    ffcrtb(f, BINARY_TBL, 0, 1, ttype, tform, nullptr, "ZOR_NOTES", &status);
    ffpcom(f, comment.c_str(), &status);
    ffphis(f, brief.c_str(), &status);
    ffphis(f, history.c_str(), &status);
    int n = 7;
    ffpclk(f, 1, 1, 1, 1, &n, &status);
    ffclos(f, &status);
    ASSERT_EQ(status, 0);
  }
  const std::vector<std::string> notes = fits_notes(in);
  ASSERT_EQ(notes, (std::vector<std::string>{"COMMENT " + comment, "HISTORY " + brief, "HISTORY " + history}));

  c_tbtcpy((in + "[1]").c_str(), bin.c_str());
  ASSERT_EQ(last_error(), "");
  TablePtr tp = c_tbtopn(bin.c_str(), TBL_READ_ONLY, nullptr);
  std::vector<std::string> seen;
  for (int p = 1; p <= c_tbpsta(tp, TBL_NPAR); ++p) {
    char kw[20] = {0}, v[100] = {0};
    int dtype = 0;
    c_tbhgnp(tp, p, kw, &dtype, v);
    if (std::string(kw) == "HISTORY" || std::string(kw) == "COMMENT") seen.push_back(std::string(kw) + " " + v);
  }
  c_tbtclo(tp);
  EXPECT_EQ(seen, notes);
  EXPECT_EQ(checker_says(bin, false), "");
  const std::string params = checker_says(bin, true);
  if (!params.empty()) {
    for (const std::string& want : {"COMMENT\tt\tzor's throughput of the " + std::string(43, 'c') + " end\\\\\n",
                                    "HISTORY\tt\t" + brief + "\n", "HISTORY\tt\t" + history + "\n"})
      EXPECT_NE(params.find(want), std::string::npos) << want << "\nnot in\n" << params;
  }
  // The records as a reader that knows no record going on reads them.
  const BinaryFile f(bin);
  std::vector<std::string> records;
  for (int p = 1; p <= f.npar; ++p) records.push_back(f.param(p));
  const std::vector<std::string> tail(records.end() - 5, records.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"COMMENT t" + comment.substr(0, 71), "COMMENT c\\",
                                             "HISTORY t" + brief, "HISTORY t" + history.substr(0, 71),
                                             "HISTORY c'\\''"}));
  EXPECT_EQ(BinaryFile::param_text(tail[4]), "'");

  c_tbtcpy(bin.c_str(), back.c_str());
  ASSERT_EQ(last_error(), "");
  EXPECT_EQ(fits_notes(back), notes);
  stdout_to(text, [&] { c_tbtcpy(bin.c_str(), "STDOUT"); });
  ASSERT_EQ(last_error(), "");
  std::vector<std::string> lines;
  std::istringstream file(slurp(text));
  for (std::string line; std::getline(file, line);)
    if (line.rfind("#k HISTORY ", 0) == 0 || line.rfind("#k COMMENT ", 0) == 0)
      lines.push_back(line.substr(3, 8) + line.substr(line.find("= ") + 2));
  EXPECT_EQ(lines, notes) << slurp(text);
  c_tbtcpy(text.c_str(), again.c_str());
  ASSERT_EQ(last_error(), "");
  EXPECT_EQ(checker_says(again, true), params);
}

// ---- copies of FITS files through every storage type ------------------------------------

namespace {

// A copy of a FITS extension through a table of storage `via` and back into
// a FITS file: the back copy's path, or the message of the copy refused.
struct Through {
  std::string back, refused;
};
Through copy_through(const std::string& in, const std::string& dir, const Store& via) {
  static int seq = 0;
  const std::string tag = std::to_string(++seq);
  const std::string mid = dir + "/mid" + tag + via.file, back = dir + "/back" + tag + ".fits";
  std::remove(mid.c_str());
  std::remove(back.c_str());
  if (via.text()) {
    // A copy into a text table: the listing on the standard output.
    std::string err;
    stdout_into(mid, [&] {
      c_tbtcpy(in.c_str(), "STDOUT");
      if (c_voserr() != 0) err = c_voserrmsg();
    });
    if (!err.empty()) return {"", err};
  } else if (via.type == TBL_COLUMN_ORDERED) {
    const std::string err = fitstest::copy_column_ordered(in, mid);
    if (!err.empty()) return {"", err};
  } else {
    c_tbtcpy(in.c_str(), mid.c_str());
    if (c_voserr() != 0) return {"", c_voserrmsg()};
  }
  c_tbtcpy(mid.c_str(), back.c_str());
  if (c_voserr() != 0) return {"", c_voserrmsg()};
  return {back, ""};
}

// Makes a FITS file of an empty primary array and one binary table
// extension ZOR_KEPT of the columns `forms` (named C1, C2, ...) and `rows`
// rows, as CFITSIO writes it; `fill` writes the cells and header cards.
int make_fits(const std::string& path, const std::vector<const char*>& forms, long rows,
              const std::function<void(fitsfile*, int&)>& fill, int table = BINARY_TBL) {
  std::remove(path.c_str());
  fitsfile* f = nullptr;
  int status = 0;
  ffinit(&f, path.c_str(), &status);
  ffcrim(f, SHORT_IMG, 0, nullptr, &status);
  std::vector<std::string> names;
  for (std::size_t c = 0; c < forms.size(); ++c) names.push_back("C" + std::to_string(c + 1));
  std::vector<char*> ttype, tform;
  for (std::size_t c = 0; c < forms.size(); ++c) {
    ttype.push_back(names[c].data());
    tform.push_back(const_cast<char*>(forms[c]));
  }
  ffcrtb(f, table, rows, static_cast<int>(forms.size()), ttype.data(), tform.data(), nullptr,
         "ZOR_KEPT", &status);
  if (status == 0) fill(f, status);
  int close = 0;
  ffclos(f, &close);
  return status != 0 ? status : close;
}

// Every cell of column `col` of extension 1 as CFITSIO reads it as a
// double ("*" for a null), or as text for a string column.
std::vector<std::string> fits_column(const std::string& path, int col) {
  std::vector<std::string> out;
  fitsfile* f = nullptr;
  int status = 0, type = 0;
  long rows = 0, repeat = 0, width = 0;
  ffopen(&f, (path + "[1]").c_str(), READONLY, &status);
  ffgnrw(f, &rows, &status);
  ffeqty(f, col, &type, &repeat, &width, &status);
  for (long r = 1; r <= rows && status == 0; ++r) {
    char nul = 0;
    int anynul = 0;
    if (type == TSTRING) {
      std::vector<char> buf(std::size_t(width) + 1, '\0');
      char* p = buf.data();
      ffgcfs(f, col, r, 1, 1, &p, &nul, &anynul, &status);
      std::string s = buf.data();
      out.push_back(nul ? "*" : s.erase(s.find_last_not_of(' ') + 1));
    } else {
      double d = 0;
      // The null flag of CFITSIO's null check, the value of a plain read
      // (the null check reads a subnormal float as 0).
      ffgcfd(f, col, r, 1, 1, &d, &nul, &anynul, &status);
      ffgcvd(f, col, r, 1, 1, 0.0, &d, &anynul, &status);
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.17g", d);
      out.push_back(nul ? "*" : buf);
    }
  }
  if (status != 0) out.push_back("status " + std::to_string(status));
  int close = 0;
  if (f != nullptr) ffclos(f, &close);
  return out;
}

// The type letter CFITSIO gives a keyword's value (C, L, I, F, X) and the
// value, as CFITSIO reads extension 1: the value as a double for a number,
// the text of a string, "" with a status when missing.
std::string fits_typed(const std::string& path, const char* key) {
  fitsfile* f = nullptr;
  int status = 0;
  char value[FLEN_VALUE] = {0}, type = 0;
  ffopen(&f, (path + "[1]").c_str(), READONLY, &status);
  ffgkey(f, key, value, nullptr, &status);
  if (status == 0) ffdtyp(value, &type, &status);
  std::string out;
  if (status == 0 && (type == 'I' || type == 'F')) {
    double d = 0;
    ffgkyd(f, key, &d, nullptr, &status);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", d);
    out = std::string(1, type) + " " + buf;
  } else if (status == 0 && type == 'C') {
    char s[FLEN_VALUE] = {0};
    ffgkys(f, key, s, nullptr, &status);
    out = std::string("C '") + s + "'";
  } else if (status == 0) {
    out = std::string(1, type) + " " + value;
  }
  int close = 0;
  if (f != nullptr) ffclos(f, &close);
  return status == 0 ? out : "status " + std::to_string(status);
}

// Cell `row` of column number `col` read as a double and as a real.
double cell_d(TablePtr tp, int col, int row) {
  double d = 0;
  c_tbegtd(tp, c_tbcnum(tp, col), row, &d);
  return d;
}
float cell_r(TablePtr tp, int col, int row) {
  float r = 0;
  c_tbegtr(tp, c_tbcnum(tp, col), row, &r);
  return r;
}

}  // namespace

// An ASCII table's real columns (F8.3, E11.3) and scaled integer column
// hold values CFITSIO reads as doubles (-721.765 is no float): the library
// reads them so, and a copy through every storage type and back into a
// FITS file keeps each value, as CFITSIO reads it.
TEST_F(KeptByStorage, AsciiTableNumbersCopyAsTheDoublesTheyRead) {
  const std::string in = path(kFits, "ascii");
  ASSERT_EQ(make_fits(in, {"F8.3", "E11.3", "I7", "D23.15"}, 2, [](fitsfile* f, int& st) {
              ffpkyd(f, "TSCAL3", 0.001, 15, "scale", &st);
              ffrdef(f, &st);
              double reals[] = {-721.765, 3.5}, exps[] = {1.235e-4, -9.875e+30},
                     scaled[] = {1234.567, -0.001}, doubles[] = {0.1, -2.5e-300};
              ffpcld(f, 1, 1, 1, 2, reals, &st);
              ffpcld(f, 2, 1, 1, 2, exps, &st);
              ffpcld(f, 3, 1, 1, 2, scaled, &st);
              ffpcld(f, 4, 1, 1, 2, doubles, &st);
            }, ASCII_TBL),
            0);
  std::vector<std::vector<std::string>> want;
  for (int c = 1; c <= 4; ++c) want.push_back(fits_column(in, c));
  ASSERT_EQ(want[0], (std::vector<std::string>{"-721.76499999999999", "3.5"}));
  TablePtr tp = c_tbtopn((in + "[1]").c_str(), TBL_READ_ONLY, nullptr);
  for (int c = 1; c <= 4; ++c)
    for (int r = 1; r <= 2; ++r) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.17g", cell_d(tp, c, r));
      EXPECT_EQ(buf, want[std::size_t(c - 1)][std::size_t(r - 1)]) << "column " << c << " row " << r;
    }
  c_tbtclo(tp);
  for (const Store& via : kStores) {
    SCOPED_TRACE(via.file);
    const Through t = copy_through(in + "[1]", dir_, via);
    ASSERT_EQ(t.refused, "");
    for (int c = 1; c <= 4; ++c) EXPECT_EQ(fits_column(t.back, c), want[std::size_t(c - 1)]) << "column " << c;
  }
}

// A real column copied into a text table is written in the digits that
// read back as its value: a text table's real column reads back as a
// double, so a float's value is written whole (-18696.267578125, not the
// nine digits that read back as the same float, nor the three decimals of
// its display format), with or without a display format.
TEST_F(KeptByStorage, RealColumnsCopyThroughTextTablesDigitForDigit) {
  const std::string in = path(kFits, "reals"), text = path(kText, "reals");
  ASSERT_EQ(make_fits(in, {"1E", "1E"}, 2, [](fitsfile* f, int& st) {
              ffpkys(f, "TDISP1", "F10.3", "display format", &st);
              ffrdef(f, &st);
              float v[] = {-18696.267578125f, 0.1f};
              ffpcle(f, 1, 1, 1, 2, v, &st);
              ffpcle(f, 2, 1, 1, 2, v, &st);
            }),
            0);
  stdout_to(text, [&] { c_tbtcpy((in + "[1]").c_str(), "STDOUT"); });
  ASSERT_EQ(last_error(), "");
  TablePtr tp = c_tbtopn(text.c_str(), TBL_READ_ONLY, nullptr);
  for (int c = 1; c <= 2; ++c) {
    EXPECT_EQ(cell_d(tp, c, 1), -18696.267578125) << "column " << c;
    EXPECT_EQ(cell_d(tp, c, 2), double(0.1f)) << "column " << c;
  }
  c_tbtclo(tp);
  const std::string back = path(kFits, "back");
  c_tbtcpy(text.c_str(), back.c_str());
  ASSERT_EQ(last_error(), "");
  for (int c = 1; c <= 2; ++c) EXPECT_EQ(fits_column(back, c), fits_column(in, c)) << "column " << c;
}

// The least value of each integer column (-32768 in I, -2147483648 in J,
// 0 in B) is a value where no TNULL says otherwise: a copy through every
// storage type and back keeps it, or is refused naming the column.
TEST_F(KeptByStorage, LeastIntegersAreKeptOrRefusedByName) {
  const std::string in = path(kFits, "least");
  ASSERT_EQ(make_fits(in, {"1B", "1I", "1J"}, 2, [](fitsfile* f, int& st) {
              unsigned char b[] = {0, 255};
              short i[] = {-32768, 32767};
              int j[] = {-2147483647 - 1, 2147483647};
              ffpclb(f, 1, 1, 1, 2, b, &st);
              ffpcli(f, 2, 1, 1, 2, i, &st);
              ffpclk(f, 3, 1, 1, 2, j, &st);
            }),
            0);
  for (const Store& via : kStores) {
    SCOPED_TRACE(via.file);
    const Through t = copy_through(in + "[1]", dir_, via);
    if (!t.refused.empty()) {
      EXPECT_TRUE(names_all(t.refused, {"C3"}) || names_all(t.refused, {"C2"})) << t.refused;
      continue;
    }
    for (int c = 1; c <= 3; ++c) EXPECT_EQ(fits_column(t.back, c), fits_column(in, c)) << "column " << c;
  }
}

// Header values keep their type and value through every storage type and
// back into a FITS file: a logical stays a logical, a real with a whole
// value a real, a text its blanks at the start.
TEST_F(KeptByStorage, HeaderValuesKeepTheirTypesThroughEveryStorage) {
  const std::string in = path(kFits, "header");
  const char* keys[] = {"ZORTRUE", "ZORFALSE", "ZORWHOLE", "ZORREAL", "ZORINT", "ZORLEAD", "ZORBIG"};
  ASSERT_EQ(make_fits(in, {"1J"}, 1, [](fitsfile* f, int& st) {
              ffukyl(f, "ZORTRUE", 1, "a logical", &st);
              ffukyl(f, "ZORFALSE", 0, "another", &st);
              ffprec(f, "ZORWHOLE=             574458.0 / a real of a whole value", &st);
              ffukyd(f, "ZORREAL", -0.1, 17, "a real", &st);
              ffukyj(f, "ZORINT", -12, "an integer", &st);
              ffukys(f, "ZORLEAD", "  zor leading blanks", "a text", &st);
              ffukyd(f, "ZORBIG", 1e300, 17, "a large real", &st);
              int n = 1;
              ffpclk(f, 1, 1, 1, 1, &n, &st);
            }),
            0);
  for (const Store& via : kStores) {
    SCOPED_TRACE(via.file);
    const Through t = copy_through(in + "[1]", dir_, via);
    ASSERT_EQ(t.refused, "");
    for (const char* k : keys) EXPECT_EQ(fits_typed(t.back, k), fits_typed(in, k)) << k;
  }
  EXPECT_EQ(fits_typed(in, "ZORWHOLE"), "F 574458");
  EXPECT_EQ(fits_typed(in, "ZORLEAD"), "C '  zor leading blanks'");
}

// A string cell keeps the blanks at its start through every storage type
// (they are part of a FITS string; only trailing blanks are not).
TEST_F(KeptByStorage, StringCellsKeepTheirLeadingBlanks) {
  const std::string in = path(kFits, "lead");
  ASSERT_EQ(make_fits(in, {"12A", "1J"}, 2, [](fitsfile* f, int& st) {
              char a[] = "  zor_lead", b[] = " x";
              char* v[] = {a, b};
              ffpcls(f, 1, 1, 1, 2, v, &st);
              int n[] = {1, 2};
              ffpclk(f, 2, 1, 1, 2, n, &st);
            }),
            0);
  ASSERT_EQ(fits_column(in, 1), (std::vector<std::string>{"  zor_lead", " x"}));
  for (const Store& via : kStores) {
    SCOPED_TRACE(via.file);
    const Through t = copy_through(in + "[1]", dir_, via);
    ASSERT_EQ(t.refused, "");
    EXPECT_EQ(fits_column(t.back, 1), fits_column(in, 1));
  }
}

// HISTORY, COMMENT and blank-keyword texts copy through every storage type
// and back as they were: one that begins with a quote keeps it, a blank
// keyword's text gains no blanks, an empty HISTORY card stays.
TEST_F(KeptByStorage, CommentaryTextsCopyThroughEveryStorageAsTheyWere) {
  const std::string in = path(kFits, "notes");
  ASSERT_EQ(make_fits(in, {"1J"}, 1, [](fitsfile* f, int& st) {
              ffphis(f, "'zor quoted' at the start", &st);
              ffprec(f, "        zor blank keyword text", &st);
              ffprec(f, "HISTORY", &st);
              ffpcom(f, "zor_after", &st);
              int n = 1;
              ffpclk(f, 1, 1, 1, 1, &n, &st);
            }),
            0);
  auto notes = [](const std::string& path) {
    std::vector<std::string> out;
    for (const std::string& c : fits_cards(path)) {
      const std::string key = c.substr(0, std::min<std::size_t>(8, c.size()));
      if (key == "HISTORY " || key == "COMMENT " || key == "HISTORY" || (c.size() > 8 && key == "        "))
        out.push_back(c.substr(0, c.find_last_not_of(' ') + 1));
    }
    return out;
  };
  const std::vector<std::string> want{"HISTORY 'zor quoted' at the start", "        zor blank keyword text",
                                      "HISTORY", "COMMENT zor_after"};
  ASSERT_EQ(notes(in), want);
  for (const Store& via : kStores) {
    SCOPED_TRACE(via.file);
    const Through t = copy_through(in + "[1]", dir_, via);
    ASSERT_EQ(t.refused, "");
    EXPECT_EQ(notes(t.back), want);
  }
}

// Subnormal numbers (a float of 1e-40, a double of 1e-310) read as
// CFITSIO reads them, and copies through every storage type keep them.
TEST_F(KeptByStorage, SubnormalNumbersAreReadAndCopied) {
  const std::string in = path(kFits, "tiny");
  ASSERT_EQ(make_fits(in, {"1E", "1D"}, 2, [](fitsfile* f, int& st) {
              float e[] = {1e-40f, -1.4e-45f};
              double d[] = {1e-310, -4.9e-324};
              ffpcle(f, 1, 1, 1, 2, e, &st);
              ffpcld(f, 2, 1, 1, 2, d, &st);
            }),
            0);
  TablePtr tp = c_tbtopn((in + "[1]").c_str(), TBL_READ_ONLY, nullptr);
  EXPECT_EQ(cell_r(tp, 1, 1), 1e-40f);
  EXPECT_EQ(cell_d(tp, 1, 2), double(-1.4e-45f));
  EXPECT_EQ(cell_d(tp, 2, 1), 1e-310);
  EXPECT_EQ(cell_d(tp, 2, 2), -4.9e-324);
  c_tbtclo(tp);
  ASSERT_EQ(last_error(), "");
  for (const Store& via : kStores) {
    SCOPED_TRACE(via.file);
    const Through t = copy_through(in + "[1]", dir_, via);
    ASSERT_EQ(t.refused, "");
    for (int c = 1; c <= 2; ++c) EXPECT_EQ(fits_column(t.back, c), fits_column(in, c)) << "column " << c;
  }
}

// An undefined int parameter of a binary table copies into a FITS table
// as a put of it writes it there, and reads back undefined; so does that of
// a text table, whose line keeps no type of an undefined value.
TEST_F(KeptByStorage, UndefinedIntParametersCopyIntoFits) {
  // A table of one int column and the undefined int as parameter ZORNONE.
  auto make = [](const std::string& name, const Store& s) {
    TablePtr tp = create(name, s);
    ColumnPtr n = nullptr;
    c_tbcdef1(tp, &n, "n", "", "", TBL_TY_INT, 1);
    c_tbtcre(tp);
    c_tbhadi(tp, "ZORNONE", -2147483647);
    c_tbtclo(tp);
    return c_voserr() == 0 ? std::string() : std::string(c_voserrmsg());
  };
  const std::string direct = path(kFits, "direct");
  ASSERT_EQ(make(direct, kFits), "");
  for (const Store& s : {kRow, kCol, kText}) {
    SCOPED_TRACE(s.file);
    const std::string in = path(s, "undef"), out = path(kFits, std::string("undef") + s.file);
    ASSERT_EQ(make(in, s), "");
    c_tbtcpy(in.c_str(), out.c_str());
    ASSERT_EQ(c_voserr(), 0) << c_voserrmsg();
    if (s.binary()) {
      EXPECT_EQ(fits_typed(out, "ZORNONE"), fits_typed(direct, "ZORNONE"));
    }
    TablePtr back = c_tbtopn(out.c_str(), TBL_READ_ONLY, nullptr);
    EXPECT_EQ(c_tbhgti(back, "ZORNONE"), -2147483647);
    c_tbtclo(back);
  }
}
