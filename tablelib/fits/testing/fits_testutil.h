// Helpers of the FITS back end's tests: scratch files and the tool's output
// table written through the host binding.
#pragma once

#include <fitsio.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "halvo/c_tables.h"
#include "testbed/scratch/scratch_dir.h"
#include "testbed/scratch/shell_word.h"

namespace fitstest {

// A scratch file name in the temporary directory, removed at destruction.
struct TempFile {
  std::string path;
  explicit TempFile(const std::string& tag, const std::string& ext = ".fits") {
    static int seq = 0;
    path = quorel_testing::temp_root() + "/tbfits_" + std::to_string(getpid()) + "_" + std::to_string(++seq) + "_" +
           tag + ext;
    std::remove(path.c_str());
  }
  ~TempFile() { std::remove(path.c_str()); }
};

// The whole content of the file at `path` (empty when it cannot be read).
inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The tool's output table: four text columns and five header keywords.
struct ToolTable {
  std::vector<std::pair<std::string, int>> columns{
      {"TIME", 26}, {"COMPNAME", 18}, {"FILENAME", 50}, {"COMMENT", 68}};
  std::vector<std::pair<std::string, std::string>> keywords{
      {"INSTRUME", "ZOR"},
      {"DBTABLE", "CRCOMPLIST"},
      {"DESCRIP", "The lookup table for the ZOR component throughputs"},
      {"HISTORY", "Created on Thu Dec 10 13:00:00 2026"},
      {"USEAFTER", "Apr 1 2000 12:00:00 pm"}};
  std::vector<std::vector<std::string>> rows;
};

// Writes the table as the tool does: create, cells, then the keywords (a
// FITS file's into its primary header), all in one change; `keep` false
// abandons the table instead of closing it.  Returns the first error
// message, or "" when every call succeeded.
inline std::string write_tool_table(const ToolTable& t, const std::string& name, bool keep = true) {
  std::string err;
  auto check = [&](const char* what) {
    if (c_voserr() != 0 && err.empty()) err = std::string(what) + ": " + c_voserrmsg();
  };
  TablePtr tp = c_tbtopn(name.c_str(), TBL_NEW_FILE, nullptr);
  check("tbtopn");
  c_tbpset(tp, TBL_MAXPAR, static_cast<int>(t.keywords.size()) + 5);
  check("tbpset");
  std::vector<ColumnPtr> cols(t.columns.size());
  for (std::size_t c = 0; c < t.columns.size(); ++c) {
    c_tbcdef1(tp, &cols[c], t.columns[c].first.c_str(), "", "", -t.columns[c].second, 1);
    check("tbcdef1");
  }
  c_tbtcre(tp);
  check("tbtcre");
  for (std::size_t r = 0; r < t.rows.size(); ++r)
    for (std::size_t c = 0; c < cols.size(); ++c) {
      c_tbeptt(tp, cols[c], static_cast<int>(r + 1), t.rows[r][c].c_str());
      check("tbeptt");
    }
  for (const auto& kv : t.keywords) {
    c_tbhadtp(tp, kv.first.c_str(), kv.second.c_str());
    check("tbhadtp");
  }
  if (keep) c_tbtclo(tp);
  else c_tbtabn(tp);
  check("tbtclo");
  return err;
}

// Writes a new table of an int column Q (7, 8) and a text column T through
// the host binding under `name` (a new file, or an extension of an existing
// one).  Returns the first error message, or "" when every call succeeded.
inline std::string write_new_table(const std::string& name) {
  std::string err;
  auto check = [&](const char* what) {
    if (c_voserr() != 0 && err.empty()) err = std::string(what) + ": " + c_voserrmsg();
  };
  TablePtr tp = c_tbtopn(name.c_str(), TBL_NEW_FILE, nullptr);
  check("tbtopn");
  ColumnPtr q = nullptr, t = nullptr;
  c_tbcdef1(tp, &q, "Q", "", "", TBL_TY_INT, 1);
  check("tbcdef1");
  c_tbcdef1(tp, &t, "T", "", "", -8, 1);
  check("tbcdef1");
  c_tbtcre(tp);
  check("tbtcre");
  c_tbepti(tp, q, 1, 7);
  check("tbepti");
  c_tbepti(tp, q, 2, 8);
  check("tbepti");
  c_tbeptt(tp, t, 2, "eight");
  check("tbeptt");
  c_tbtclo(tp);
  check("tbtclo");
  return err;
}

// Runs `body` with the standard output going to the file at `path` (a
// text table written to STDOUT lands there).
inline void to_file(const std::string& path, const std::function<void()>& body) {
  std::fflush(stdout);
  const int saved = dup(1);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 1);
  close(fd);
  body();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
}

// Copies the table `in` into a new column-ordered table `out` (a new copy,
// its header and rows copied one by one), as no name asks of c_tbtcpy.
// Returns the error message of the first call that failed, or "".
inline std::string copy_column_ordered(const std::string& in, const std::string& out) {
  TablePtr itp = c_tbtopn(in.c_str(), TBL_READ_ONLY, nullptr);
  if (c_voserr() != 0) return c_voserrmsg();
  TablePtr otp = c_tbtopn(out.c_str(), TBL_NEW_COPY, itp);
  if (c_voserr() != 0) {
    const std::string refused = c_voserrmsg();
    c_tbtclo(itp);
    return refused;
  }
  c_tbpset(otp, TBL_TYPE, TBL_COLUMN_ORDERED);
  c_tbtcre(otp);
  if (c_voserr() == 0) c_tbhcal(itp, otp);
  for (int r = 1; c_voserr() == 0 && r <= c_tbpsta(itp, TBL_NROWS); ++r) c_tbrcpy(itp, otp, r, r);
  const std::string err = c_voserr() != 0 ? c_voserrmsg() : "";
  if (err.empty()) c_tbtclo(otp);
  else c_tbtabn(otp);
  c_tbtclo(itp);
  return err;
}

// The last error of the host binding as "code: message", or "".
inline std::string last_error() {
  if (c_voserr() == 0) return "";
  return std::to_string(c_voserr()) + ": " + c_voserrmsg();
}

// True when the message names every part.
inline ::testing::AssertionResult names_all(const std::string& message,
                                            const std::vector<std::string>& parts) {
  for (const std::string& p : parts)
    if (message.find(p) == std::string::npos)
      return ::testing::AssertionFailure() << "`" << message << "' does not name " << p;
  return ::testing::AssertionSuccess();
}

// Runs a shell command and returns its standard output.
inline std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// fitsverify's report on the file, and whether it found nothing wrong.
inline std::string verify(const std::string& path) {
  return run("fitsverify " + quorel_testing::shell_word(path) + " 2>&1");
}
inline bool clean(const std::string& report) {
  return report.find("Verification found 0 warning(s) and 0 error(s).") != std::string::npos;
}

// Debian's astropy (python3-astropy for /usr/bin/python3, not another
// Python on the PATH), a second reader of FITS files beside CFITSIO: is
// it there?  A test that asks it skips its part with kNoAstropy when not.
inline bool have_astropy() {
  static const bool have =
      run("/usr/bin/python3 -c 'import astropy.io.fits' 2>/dev/null && echo yes") == "yes\n";
  return have;
}
inline constexpr const char* kNoAstropy =
    "python3-astropy is not installed for /usr/bin/python3 (scripts/deps.sh installs it)";

// Runs the Python `program` with astropy's fits module as `fits`, the
// file's path as `path`, and every warning printed as a line "WARNING
// <category> <message>"; its standard output and error.
inline std::string astropy(const std::string& program, const std::string& path) {
  const std::string prelude =
      "import sys, warnings\n"
      "from astropy.io import fits\n"
      "def shown(message, category, filename, lineno, file=None, line=None):\n"
      "    print('WARNING', category.__name__, message)\n"
      "warnings.showwarning = shown\n"
      "warnings.simplefilter('always')\n"
      "path = sys.argv[1]\n";
  return run("/usr/bin/python3 -c " + quorel_testing::shell_word(prelude + program) + " " +
             quorel_testing::shell_word(path) + " 2>&1");
}

// A column of a table CFITSIO makes: its name (nullptr: no TTYPE keyword),
// form and unit.
struct CfitsioColumn {
  const char* ttype;
  const char* tform;
  const char* tunit = "";
};

// Appends a table extension (BINARY_TBL or ASCII_TBL) of the given columns
// and no rows to the file open in CFITSIO.
inline void add_table(fitsfile* f, int type, const std::vector<CfitsioColumn>& cols,
                      const char* extname, int& status) {
  std::vector<char*> tt, tf, tu;
  for (const auto& c : cols) {
    tt.push_back(const_cast<char*>(c.ttype ? c.ttype : "X"));
    tf.push_back(const_cast<char*>(c.tform));
    tu.push_back(const_cast<char*>(c.tunit));
  }
  ffcrtb(f, type, 0, static_cast<int>(cols.size()), tt.data(), tf.data(), tu.data(), extname,
         &status);
  for (std::size_t i = 0; i < cols.size(); ++i)
    if (cols[i].ttype == nullptr) {
      std::string k = "TTYPE" + std::to_string(i + 1);
      ffdkey(f, k.c_str(), &status);
    }
}

// A binary table made by CFITSIO directly: columns N (1J, row + base),
// X (1D, N / 2) and S (24A, "row N"); a narrow one stores X as 1E and has
// no S (8-byte rows).  EXTVER only when > 0.
struct CfitsioTable {
  std::string extname;
  int extver = 0;
  int rows = 0;
  int base = 0;
  bool narrow = false;
};

// Writes a new FITS file of an empty primary array and the tables through
// CFITSIO alone, each column in one call.  Returns CFITSIO's status.
inline int make_cfitsio_file(const std::string& path, const std::vector<CfitsioTable>& tables) {
  std::remove(path.c_str());
  fitsfile* f = nullptr;
  int status = 0;
  ffinit(&f, path.c_str(), &status);
  ffcrim(f, SHORT_IMG, 0, nullptr, &status);
  for (const CfitsioTable& t : tables) {
    if (t.narrow) add_table(f, BINARY_TBL, {{"N", "1J"}, {"X", "1E"}}, t.extname.c_str(), status);
    else add_table(f, BINARY_TBL, {{"N", "1J"}, {"X", "1D"}, {"S", "24A"}}, t.extname.c_str(), status);
    if (t.extver > 0) ffpkyj(f, "EXTVER", t.extver, "extension version", &status);
    if (t.rows == 0) continue;
    std::vector<int> n(static_cast<std::size_t>(t.rows));
    std::vector<double> x(n.size());
    std::vector<std::string> s(n.size());
    std::vector<char*> sp;
    for (int r = 1; r <= t.rows; ++r) {
      n[r - 1] = r + t.base;
      x[r - 1] = n[r - 1] / 2.0;
      s[r - 1] = "row " + std::to_string(n[r - 1]);
    }
    for (std::string& v : s) sp.push_back(v.data());
    ffpclk(f, 1, 1, 1, t.rows, n.data(), &status);
    ffpcld(f, 2, 1, 1, t.rows, x.data(), &status);
    if (!t.narrow) ffpcls(f, 3, 1, 1, t.rows, sp.data(), &status);
  }
  if (f != nullptr) ffclos(f, &status);
  return status;
}

// Where each HDU of a FITS file lies, as CFITSIO finds it: header start,
// data start and data end (the next HDU's start).
struct HduPlace {
  long long head = 0, data = 0, end = 0;
};
inline std::vector<HduPlace> hdu_places(const std::string& path) {
  std::vector<HduPlace> out;
  fitsfile* f = nullptr;
  int status = 0, n = 0, type = 0;
  ffopen(&f, path.c_str(), READONLY, &status);
  ffthdu(f, &n, &status);
  for (int h = 1; h <= n && status == 0; ++h) {
    LONGLONG head = 0, data = 0, end = 0;
    ffmahd(f, h, &type, &status);
    ffghadll(f, &head, &data, &end, &status);
    if (status == 0) out.push_back({head, data, end});
  }
  int closed = 0;
  if (f != nullptr) ffclos(f, &closed);
  if (status != 0) out.clear();
  return out;
}

// The bytes of each HDU of a FITS file (none when CFITSIO cannot read all).
inline std::vector<std::string> hdu_bytes(const std::string& path) {
  const std::string all = slurp(path);
  std::vector<std::string> out;
  for (const HduPlace& p : hdu_places(path)) {
    if (p.end > static_cast<long long>(all.size())) return {};
    out.push_back(all.substr(static_cast<std::size_t>(p.head), static_cast<std::size_t>(p.end - p.head)));
  }
  return out;
}

// Opens the file read-only in CFITSIO, moves to extension `ext` (0 the
// primary HDU) and runs `read(f, status)` there, then closes it.  CFITSIO's
// status (the close's not counted).
template <class F>
int read_hdu(const std::string& path, int ext, F&& read) {
  fitsfile* f = nullptr;
  int status = 0, type = 0;
  ffopen(&f, path.c_str(), READONLY, &status);
  ffmahd(f, ext + 1, &type, &status);
  read(f, status);
  int closed = 0;
  if (f != nullptr) ffclos(f, &closed);
  return status;
}

// Every card of extension `ext` as CFITSIO reads it.
inline std::vector<std::string> cards_of(const std::string& file, int ext) {
  std::vector<std::string> out;
  read_hdu(file, ext, [&](fitsfile* f, int& status) {
    int n = 0;
    ffghsp(f, &n, nullptr, &status);
    for (int i = 1; i <= n && status == 0; ++i) {
      char card[FLEN_CARD] = {0};
      ffgrec(f, i, card, &status);
      out.push_back(card);
    }
  });
  return out;
}

// Every cell of column `col` of extension `ext` read by CFITSIO into
// `out` as `datatype` (TINT, TLONGLONG, TDOUBLE), nulls read as `nul` (0:
// no null checked for).  CFITSIO's status.
template <class T>
int read_column(const std::string& path, int ext, int col, int datatype, T nul, std::vector<T>& out) {
  return read_hdu(path, ext, [&](fitsfile* f, int& status) {
    long rows = 0;
    ffgnrw(f, &rows, &status);
    out.assign(static_cast<std::size_t>(std::max(rows, 0L)), T{});
    int anynul = 0;  // CFITSIO sets it when it meets a null: never a null pointer here
    if (rows > 0) ffgcv(f, datatype, col, 1, 1, rows, &nul, out.data(), &anynul, &status);
  });
}

// Column N of extension `ext` read by CFITSIO, or CFITSIO's failing status
// as the only element (negated) when it cannot read them all.
inline std::vector<int> column_n(const std::string& path, int ext) {
  std::vector<int> out;
  const int status = read_column(path, ext, 1, TINT, 0, out);
  if (status != 0) return {-status};
  return out;
}

// Column `col` of extension `ext` read by CFITSIO as doubles (nulls NaN);
// empty when CFITSIO cannot read it.
inline std::vector<double> column_doubles(const std::string& path, int ext, int col) {
  std::vector<double> out;
  if (read_column(path, ext, col, TDOUBLE, static_cast<double>(NAN), out) != 0) out.clear();
  return out;
}

// A string keyword of extension `ext` read by CFITSIO ("" when missing).
// The draws of a seeded random test: a number below n, a chance in
// percent; the generators of the random FITS tests build on it.
struct Draws {
  std::mt19937_64 g;
  explicit Draws(std::uint64_t seed) : g(seed) {}
  long below(long n) { return static_cast<long>(g() % static_cast<std::uint64_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
};

// Each cell of column `col` of extension 1 as CFITSIO reads it: its
// integer, or "null" (a failed read ends the list with its status).
inline std::vector<std::string> integer_cells(const std::string& file, int col) {
  std::vector<std::string> out;
  const int status = read_hdu(file, 1, [&](fitsfile* f, int& s) {
    long rows = 0;
    ffgnrw(f, &rows, &s);
    for (long r = 1; r <= rows && s == 0; ++r) {
      LONGLONG v = 0;
      char null = 0;
      int any = 0;
      ffgcfjj(f, col, r, 1, 1, &v, &null, &any, &s);
      out.push_back(null ? "null" : std::to_string(v));
    }
  });
  if (status != 0) out.push_back("status " + std::to_string(status));
  return out;
}

inline std::string key_of(const std::string& path, int ext, const char* key) {
  char value[FLEN_VALUE] = {0};
  const int status = read_hdu(path, ext, [&](fitsfile* f, int& s) { ffgkys(f, key, value, nullptr, &s); });
  return status == 0 ? value : "";
}

// True when every HDU but the one at `changed` (0 the primary) kept its
// bytes; the bytes of each HDU before and after, as hdu_bytes gives them.
inline ::testing::AssertionResult others_kept(const std::vector<std::string>& before,
                                              const std::vector<std::string>& after,
                                              std::size_t changed) {
  if (after.size() != before.size())
    return ::testing::AssertionFailure() << after.size() << " HDUs, not " << before.size();
  ::testing::AssertionResult kept = ::testing::AssertionSuccess();
  for (std::size_t h = 0; h < after.size(); ++h)
    if (h != changed && after[h] != before[h]) {
      if (kept) kept = ::testing::AssertionFailure();
      kept << "HDU " << h + 1 << " changed; ";
    }
  return kept;
}

// The bytes of a header card.
inline constexpr long long kCard = 80;

// Runs `edit` on each card of the header of HDU `hdu` (from 0) of the
// file up to its END card (included), and writes the file back.  False
// when the file has no such HDU.
template <class Edit>
inline bool edit_cards(const std::string& path, int hdu, Edit edit) {
  const std::vector<HduPlace> places = hdu_places(path);
  if (places.size() <= static_cast<std::size_t>(hdu)) return false;
  std::string bytes = slurp(path);
  const HduPlace& p = places[static_cast<std::size_t>(hdu)];
  for (long long at = p.head; at + kCard <= p.data; at += kCard) {
    std::string card = bytes.substr(static_cast<std::size_t>(at), kCard);
    const bool end = card.compare(0, 8, "END     ") == 0;
    edit(card);
    card.resize(kCard, ' ');
    bytes.replace(static_cast<std::size_t>(at), kCard, card);
    if (end) break;
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return true;
}

// The card "KEYWORD = value", the value right-aligned in 20 characters
// as writers do.
inline std::string card_of(const std::string& keyword, const std::string& value) {
  std::string key = keyword, v = value;
  key.resize(8, ' ');
  if (v.size() < 20) v.insert(0, 20 - v.size(), ' ');
  return key + "= " + v;
}

// Rewrites the card of `keyword` in the header of HDU `hdu` (from 0) of
// the file as card_of(keyword, value); with `drop_end`, blanks its END
// card too.  False when the header has no such card.
inline bool rewrite_card(const std::string& path, int hdu, const std::string& keyword,
                  const std::string& value, bool drop_end = false) {
  std::string key = keyword;
  key.resize(8, ' ');
  bool found = false;
  const bool read = edit_cards(path, hdu, [&](std::string& card) {
    if (drop_end && card.compare(0, 8, "END     ") == 0) card.assign(kCard, ' ');
    if (found || card.compare(0, 8, key) != 0) return;
    card = card_of(keyword, value);
    found = true;
  });
  return read && found;
}

// The numbers base + 1 to base + rows.
inline std::vector<int> counted(int rows, int base) {
  std::vector<int> out;
  for (int r = 1; r <= rows; ++r) out.push_back(r + base);
  return out;
}

// The storage types a copy goes into: by the name of a new table, or
// (a text table, which no new name chooses) by its type.
struct Store {
  const char* file;
  int type;  // 0: from the name
};
inline const Store kRow{"row.tab", TBL_ROW_ORDERED}, kCol{"col.tab", TBL_COLUMN_ORDERED},
    kText{"text.txt", TBL_TEXT_TABLE}, kFits{"copy.fits", 0};
inline const Store kStores[] = {kRow, kCol, kText, kFits};

// A new table of storage `s` with one int column and one row.
inline TablePtr new_table(const std::string& name, const Store& s) {
  TablePtr tp = c_tbtopn(name.c_str(), TBL_NEW_FILE, nullptr);
  if (s.type != 0) c_tbpset(tp, TBL_TYPE, s.type);
  ColumnPtr n = nullptr;
  c_tbcdef1(tp, &n, "n", "", "", TBL_TY_INT, 1);
  c_tbtcre(tp);
  c_tbepti(tp, n, 1, 1);
  return tp;
}

// Writes a FITS file through CFITSIO alone: an empty primary array and a
// table (BINARY_TBL or ASCII_TBL) "T" of the columns, which `fill` then
// writes to (with CFITSIO's status).
inline int make_table_file(const std::string& file, int type, const std::vector<CfitsioColumn>& cols,
                           const std::function<void(fitsfile*, int&)>& fill) {
  std::remove(file.c_str());
  fitsfile* f = nullptr;
  int status = 0;
  ffinit(&f, file.c_str(), &status);
  ffcrim(f, SHORT_IMG, 0, nullptr, &status);
  add_table(f, type, cols, "T", status);
  fill(f, status);
  if (f != nullptr) ffclos(f, &status);
  return status;
}

// The same of a binary table "T" of a column N (1J) holding 1 and 2,
// whose header `cards` then writes to.
inline int make_file(const std::string& file, const std::function<void(fitsfile*, int&)>& cards) {
  return make_table_file(file, BINARY_TBL, {{"N", "1J"}}, [&](fitsfile* f, int& status) {
    int n[2] = {1, 2};
    ffpclk(f, 1, 1, 1, 2, n, &status);
    cards(f, status);
  });
}

// The cards of `cards` from the first whose keyword is `first` on.
inline std::vector<std::string> cards_from(const std::vector<std::string>& cards, const std::string& first) {
  for (std::size_t i = 0; i < cards.size(); ++i)
    if (cards[i].rfind(first, 0) == 0) return {cards.begin() + static_cast<std::ptrdiff_t>(i), cards.end()};
  return {};
}

// The value of a long string keyword as CFITSIO reads it (its CONTINUE
// cards joined), or "" with `missing` set.
inline std::string long_string(const std::string& file, int ext, const char* key, bool* missing = nullptr) {
  std::string out;
  const int status = read_hdu(file, ext, [&](fitsfile* f, int& s) {
    char* v = nullptr;
    ffgkls(f, key, &v, nullptr, &s);
    if (s == 0 && v != nullptr) out = v;
    if (v != nullptr) fffree(v, &s);
  });
  if (missing != nullptr) *missing = status != 0;
  return out;
}

// A header parameter as c_tbhgnp gives it.
struct Param {
  std::string keyword;
  int type = 0;
  std::string value;
  bool operator==(const Param& o) const {
    return keyword == o.keyword && type == o.type && value == o.value;
  }
};
inline std::ostream& operator<<(std::ostream& os, const Param& p) {
  return os << p.keyword << "/" << p.type << "/" << p.value;
}

// Every header parameter of the table as c_tbhgnp gives it.
inline std::vector<Param> params_of(TablePtr tp) {
  std::vector<Param> out;
  for (int n = 1; n <= c_tbpsta(tp, TBL_NPAR); ++n) {
    char kw[9] = {0}, value[81] = {0};
    int type = 0;
    c_tbhgnp(tp, n, kw, &type, value);
    out.push_back({kw, type, value});
  }
  return out;
}

// The text of a header parameter of table `name` read through the
// library (at most 1999 characters), or the error.
inline std::string text_of(const std::string& name, const char* key) {
  TablePtr tp = c_tbtopn(name.c_str(), TBL_READ_ONLY, nullptr);
  char buf[2000] = {0};
  c_tbhgtt(tp, key, buf, 1999);
  std::string out = c_voserr() != 0 ? "error: " + last_error() : std::string(buf);
  c_tbtclo(tp);
  return out;
}

}  // namespace fitstest
