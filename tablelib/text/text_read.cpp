// Opening a text table: the whole file is read into memory.  Tables with
// column definitions ("#c" lines) take their columns from them; tables
// without take them from the first data line and widen them as later lines
// need.
#include "text_read.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "tablelib/text/tbtext.h"
#include "vos/error.h"
#include "vos/files.h"
#include "vos/memory.h"
#include "vos/scan.h"
#include "vos/strings.h"

using tbl::Column;
using tbl::Table;

namespace tbtext {
namespace {

constexpr const char* kDefsFirst = "tbtopn:  column definitions must precede all data lines";

std::string too_long(int lineno) {
  return "string in line " + std::to_string(lineno) +
         " is too long for a table; the maximum is 1022";
}

// The reading state of one open.
struct Reader {
  Table* tp = nullptr;
  std::string line;
  int lineno = 0;
  int cls = kLineComment;
  bool have_line = false;  // `line` holds a line not yet handled

  // Next line; false at the end of the file.
  bool next() {
    if (have_line) {
      have_line = false;
      return true;
    }
    return tbzlin(tp->fd, line, lineno, cls) != -2;
  }
};

// Data lines read before the room for the rest of the file is judged.
constexpr int kSampleRows = 64;

// Makes room at once, in every column, for the rows the whole file likely
// holds, judged by its size and the `rows` data lines read so far, so that
// the columns are not moved again and again as they grow.  A file longer
// than judged grows the columns as before.  When all that room together is
// no larger than the rest of the file, it is handed over at once
// (vos::prefault: fresh memory comes much faster so than page by page as
// the cells are stored); otherwise room never used costs no memory.
void reserve_for_file(Table* tp, int rows) {
  const long long size = vos::opened_size(tp->fd);
  const long long at = vos::note(tp->fd) - 1;
  if (rows <= 0 || at <= 0 || size <= at) return;
  const double per_row = static_cast<double>(at) / rows;
  const double rest = static_cast<double>(size - at);
  const double more = std::min(rest / per_row * 1.1 + 1000, rest / 2 + 1);
  const double all = std::min(rows + more, 2147483647.0);
  const std::size_t n = static_cast<std::size_t>(all);
  // Only a judgement: when the system refuses so much room at once, the
  // columns grow as they are filled.
  try {
    double room = 0;
    for (auto& c : tp->cols) {
      Column* cp = c.get();
      TextColumn& tc = cells(cp);
      if (is_double(cp)) {
        tc.d.reserve(n);
        room += static_cast<double>(tc.d.capacity() * sizeof(double));
      } else if (is_int(cp)) {
        tc.i.reserve(n);
        room += static_cast<double>(tc.i.capacity() * sizeof(int));
      } else {
        const double chars = static_cast<double>(tc.s.held()) / rows * all * 1.1;
        tc.s.reserve(n, static_cast<std::size_t>(std::min(chars, rest * 1.1 + 4096)));
        room += static_cast<double>(tc.s.room());
      }
    }
    if (room > rest) return;
    for (auto& c : tp->cols) {
      TextColumn& tc = cells(c.get());
      if (is_double(c.get())) vos::prefault(tc.d.data(), tc.d.capacity() * sizeof(double));
      else if (is_int(c.get())) vos::prefault(tc.i.data(), tc.i.capacity() * sizeof(int));
      else tc.s.prefault_room();
    }
  } catch (const std::bad_alloc&) {
  }
}

// Stores one word as the value of a column in row r.
void tbzpbt(Table* tp, Column* cp, int r, std::string_view word) {
  if (r > tp->allrows) grow_rows(tp, r + 1000);
  set_rows(tp, std::max(tp->nrows, r));
  TextColumn& tc = cells(cp);
  std::size_t i = static_cast<std::size_t>(r - 1);
  if (is_double(cp)) {
    double d = tbl::kIndefD;
    tc.d[i] = read_double(word, d) ? d : tbl::kIndefD;
  } else if (is_int(cp)) {
    long l = 0;
    bool ok = read_long(word, l) && l >= -2147483648L && l <= 2147483647L;
    tc.i[i] = ok ? static_cast<int>(l) : tbl::kIndefI;
  } else {
    tc.s.set(i, word.substr(0, text_width(cp)));
  }
}

// Adds one column to the table being read.
Column* add_column(Table* tp, const std::string& name, const std::string& units,
                   const std::string& fmt, int dtype) {
  Column* cp = nullptr;
  int nelem = 1;
  tbl::tbcadd(tp, &cp, &name, &units, &fmt, &dtype, &nelem, 1);
  return cp;
}

// The next word of a data line at `ip`, as vos::ctowrd finds it, without
// copying what needs no change: a quoted string without its quotes (a
// backslash before the quote keeps the quote), or the characters up to a
// blank; at most `maxch` characters are kept.  `word` views the line, or
// `buf` when an escaped quote was taken out.  The count of characters
// passed over, 0 when no word is left.  The line holds no NUL (tbzlin ends
// a data line there).
std::size_t next_word(std::string_view s, std::size_t& ip, std::string_view& word, std::string& buf,
                      std::size_t maxch) {
  std::size_t i = ip;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  if (i >= s.size() || s[i] == '\n') return 0;
  const std::size_t start = i;
  const char q = s[i];
  if (q == '"' || q == '\'') {
    const std::size_t first = ++i;
    bool escaped = false;
    while (i < s.size() && s[i] != q && s[i] != '\n') {
      if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == q) {
        escaped = true;
        ++i;
      }
      ++i;
    }
    if (!escaped) {
      word = s.substr(first, std::min(i - first, maxch));
    } else {
      buf.clear();
      for (std::size_t j = first; j < i; ++j) {
        if (s[j] == '\\' && j + 1 < i && s[j + 1] == q) ++j;
        if (buf.size() < maxch) buf.push_back(s[j]);
      }
      word = buf;
    }
    if (i < s.size() && s[i] == q) ++i;
  } else {
    while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\n') ++i;
    word = s.substr(start, std::min(i - start, maxch));
  }
  ip = i;
  return i - start;
}

// Stores a data line of a table with column definitions as row r.
void tbzmex(Table* tp, const std::string& line, int r, int lineno) {
  std::size_t ip = 0;
  std::string_view word;
  std::string buf;
  if (r > tp->allrows) grow_rows(tp, r + 1000);
  set_rows(tp, std::max(tp->nrows, r));  // every data line is a row
  for (int k = 1; next_word(line, ip, word, buf, vos::kMaxLine) > 0; ++k) {
    if (k > tp->ncols)
      fail(tbl::kErrGeneral, "column was found that was not explicitly defined (line " +
                                 std::to_string(lineno) + ")");
    if (word.size() > tbl::kMaxTextWidth) fail(tbl::kErrGeneral, too_long(lineno));
    if (word.empty()) continue;
    Column* cp = tp->cols[static_cast<std::size_t>(k - 1)].get();
    if (!is_text(cp) && word.back() == ',') word.remove_suffix(1);
    tbzpbt(tp, cp, r, word);
  }
  if (r == kSampleRows) reserve_for_file(tp, r);
}

void tbzrdx(Reader& rd) {
  Table* tp = rd.tp;
  int r = 0;
  while (rd.next()) {
    if (rd.cls == kLineComment) {
      tbl::tbbcmt(tp, rd.line);
    } else if (rd.cls == kLineKeyword) {
      tbl::tbzkey(tp, rd.line, 0);
    } else if (rd.cls == kLineColumn) {
      if (r > 0) fail(tbl::kErrGeneral, kDefsFirst);
      std::string name, fmt, units;
      int dtype = 0;
      tbbecd(rd.line, name, dtype, fmt, units);
      add_column(tp, name, units, fmt, dtype);
    } else {
      tbzmex(tp, rd.line, ++r, rd.lineno);
    }
  }
}

// Per-column facts gathered while reading a table without definitions.
struct Scratch {
  std::vector<int> width, prec;
  std::vector<char> letter;
};

// True for a word that separates values: an unquoted word that begins with
// a comma.  The column definer and the row reader both skip it.
bool is_separator(const std::string& line, std::size_t before, const std::string& word) {
  std::size_t first = line.find_first_not_of(" \t", before);
  bool quoted = first != std::string::npos && (line[first] == '"' || line[first] == '\'');
  return !quoted && !word.empty() && word[0] == ',';
}

// Defines the columns from the first data line.
void tbzcol(Table* tp, const std::string& line, Scratch& sc) {
  if (line.compare(0, 10, "SIMPLE  = ") == 0)
    fail(tbl::kErrGeneral, "file is an image header, not a table");
  std::size_t pos = 0;
  std::string word;
  int width = 0, prec = 0, dtype = 0;
  char letter = 's';
  int n = 0;
  for (;;) {
    std::size_t before = pos;
    if (tbl::tbbwrd(line, pos, word, vos::kMaxLine, width, prec, dtype, letter) == 0) break;
    if (is_separator(line, before, word)) continue;
    ++n;
    int consumed = static_cast<int>(pos - before);
    width = std::max(width, n == 1 ? consumed : consumed - 1);
    int t = dtype == tbl::kTyInt ? tbl::kTyInt
            : dtype == tbl::kTyDouble ? tbl::kTyDouble
                                      : -std::min(std::max(width, 1), vos::kMaxLine);
    add_column(tp, "c" + std::to_string(n), "", "", t);
    sc.width.push_back(width);
    sc.prec.push_back(prec);
    sc.letter.push_back(letter);
  }
}

// Stores a data line of a table without definitions as row r, widening
// columns as its values need.
void tbzmem(Table* tp, const std::string& line, int r, int lineno, Scratch& sc) {
  if (r > tp->allrows) grow_rows(tp, r + 1000);
  set_rows(tp, std::max(tp->nrows, r));  // every data line is a row
  std::size_t pos = 0;
  std::string word;
  int width = 0, prec = 0, dtype = 0;
  char letter = 's';
  int k = 0;
  for (;;) {
    std::size_t before = pos;
    if (tbl::tbbwrd(line, pos, word, vos::kMaxLine, width, prec, dtype, letter) == 0) break;
    if (is_separator(line, before, word)) continue;
    ++k;
    if (k > tp->ncols)
      fail(tbl::kErrGeneral,
           "column found in line " + std::to_string(lineno) + " that was not defined in first row");
    if (width > tbl::kMaxTextWidth) fail(tbl::kErrGeneral, too_long(lineno));
    std::size_t c = static_cast<std::size_t>(k - 1);
    Column* cp = tp->cols[c].get();
    sc.width[c] = std::max(sc.width[c], width);
    sc.prec[c] = std::max(sc.prec[c], prec);
    bool text_word = dtype != tbl::kTyInt && dtype != tbl::kTyDouble;
    if (is_text(cp)) {
      if (width > static_cast<int>(text_width(cp))) tbzt2t(tp, cp, sc.width[c]);
    } else if (text_word) {
      if (is_double(cp)) tbzd2t(tp, cp, sc.width[c], sc.prec[c], sc.letter[c]);
      else tbzi2t(tp, cp, sc.width[c]);
      sc.letter[c] = 's';
    } else if (is_int(cp) && dtype == tbl::kTyDouble && word.rfind("INDEF", 0) != 0) {
      tbzi2d(tp, cp);
    }
    if (is_double(cp)) {
      char& cl = sc.letter[c];
      if (letter == 'h') {
        if (cl == 'g') sc.prec[c] = std::max({sc.prec[c] - 6, prec, 1});
        cl = 'h';
      } else if (letter == 'm' && cl != 'h') {
        if (cl == 'g') sc.prec[c] = std::max({sc.prec[c] - 4, prec, 1});
        cl = 'm';
      } else if (letter == 'g' && cl == 'd') {
        cl = 'g';
      }
    }
    tbzpbt(tp, cp, r, word);
  }
  if (r == kSampleRows) reserve_for_file(tp, r);
}

void tbzrds(Reader& rd) {
  Table* tp = rd.tp;
  Scratch sc;
  int r = 0;
  while (rd.next()) {
    if (rd.cls == kLineComment) {
      tbl::tbbcmt(tp, rd.line);
    } else if (rd.cls == kLineKeyword) {
      tbl::tbzkey(tp, rd.line, 0);
    } else if (rd.cls == kLineColumn) {
      fail(tbl::kErrGeneral, kDefsFirst);
    } else {
      if (++r == 1) tbzcol(tp, rd.line, sc);
      tbzmem(tp, rd.line, r, rd.lineno, sc);
    }
  }
  for (std::size_t c = 0; c < sc.width.size() && c < tp->cols.size(); ++c) {
    Column* cp = tp->cols[c].get();
    int w = sc.width[c];
    if (is_double(cp)) {
      cp->format = double_format(w, sc.prec[c], sc.letter[c], false);
      cp->length = 4;
    } else if (is_int(cp)) {
      cp->format = "%" + std::to_string(std::min(w, 11)) + "d";
      cp->length = 2;
    } else {
      cp->format = "%-" + std::to_string(text_width(cp)) + "s";
      cp->length = (static_cast<int>(text_width(cp)) + 1) / 2;
    }
    cp->nelem = 1;
  }
}

// A failure met while reading line `lineno` of the table, raised again
// naming the table and the line (only the table where the message names
// the line, nothing where it names the table already).
[[noreturn]] void failed_in_line(const Table* tp, int lineno, const vos::Error& e) {
  const std::string& m = e.message();
  const std::string line = "line " + std::to_string(lineno);
  const std::size_t at = m.find(line);
  const std::size_t end = at + line.size();
  const bool told = at != std::string::npos && (end == m.size() || m[end] < '0' || m[end] > '9');
  if (told || tbl::tbtmsg(tp, m) == m) tbl::tbtrer(tp, e);
  vos::error(e.code(), m + " (" + line + " of " + tbl::tbtplc(tp) + ")");
}

}  // namespace

std::string double_format(int width, int prec, char fmtchar, bool left) {
  int w = std::min(width, 25);
  int p = prec;
  if (fmtchar == 'g' && p < w - 2) p = w - 2;
  p = std::min(p, 16);
  return std::string("%") + (left ? "-" : "") + std::to_string(w) + "." + std::to_string(p) +
         fmtchar;
}

void tbztyp(std::string_view word, int& dtype) {
  int t = 0;
  tbl::tbbtyp(word, t);
  if (t == tbl::kTyReal) t = tbl::kTyDouble;
  else if (t == tbl::kTyShort) t = tbl::kTyInt;
  else if (t == tbl::kTyBool) t = -8;
  dtype = t;
}

void tbbecd(std::string_view line, std::string& name, int& dtype, std::string& fmt,
            std::string& units) {
  std::size_t ip = 3;
  std::string type;
  fmt.clear();
  units.clear();
  if (line.size() < 3 || vos::ctowrd(line, ip, name, 79) == 0)
    fail(tbl::kErrGeneral, "could not read column name");
  if (vos::ctowrd(line, ip, type, 79) == 0) type = "d";
  std::string f;
  if (vos::ctowrd(line, ip, f, 79) > 0) vos::ctowrd(line, ip, units, 79);
  tbztyp(type, dtype);
  tbl::tbbftp(f, fmt);
  if (!fmt.empty() && !format_fits(fmt, dtype)) fmt.clear();
}

// Reads the leading keyword and comment lines (into the table's header
// parameters and comments) and tells the subtype by the first other line,
// which stays in `line`: a column definition, kTextWithDefs; a data line,
// or the end of the file (`line` then empty), kTextByPosition.
int tbzsub(tbl::Table* tp, std::string& line, int& lineno, int& cls) {
  while (tbzlin(tp->fd, line, lineno, cls) != -2) {
    if (cls == kLineKeyword)
      tbl::tbzkey(tp, line, 0);
    else if (cls == kLineComment)
      tbl::tbbcmt(tp, line);
    else
      return cls == kLineColumn ? tbl::kTextWithDefs : tbl::kTextByPosition;
  }
  line.clear();
  return tbl::kTextByPosition;
}

}  // namespace tbtext

using namespace tbtext;

namespace tbl {

// Reads the whole opened text file into the in-memory table.
void tbzopn(Table* tp) {
  auto tt = std::make_unique<TextTable>();
  TextTable* state = tt.get();
  state->load_failed = true;
  tp->store = std::move(tt);
  if (tp->maxpar <= 0) tp->maxpar = 128;
  if (tp->keylines.size() < static_cast<std::size_t>(tp->maxpar))
    tp->keylines.resize(static_cast<std::size_t>(tp->maxpar));
  tp->comments.clear();
  Reader rd;
  rd.tp = tp;
  tp->subtype = kTextByPosition;
  try {
    tp->subtype = tbzsub(tp, rd.line, rd.lineno, rd.cls);
    rd.have_line = !rd.line.empty();
    if (tp->subtype == kTextWithDefs) tbzrdx(rd);
    else tbzrds(rd);
  } catch (const vos::Error& e) {
    failed_in_line(tp, rd.lineno, e);
  }
  int len = 0;
  for (auto& c : tp->cols) len += c->length;
  tp->rowlen = tp->allrowlen = len;
  state->load_failed = false;
}

}  // namespace tbl
