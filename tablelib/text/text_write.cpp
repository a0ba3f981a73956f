// Writing a text table: column definitions, keyword lines, comments and one
// data line per row, to the standard streams, in place over the table's
// file, or to a new file that appears whole.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tablelib/text/tbtext.h"
#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "text_model.h"
#include "text_read.h"
#include "vos/error.h"
#include "vos/files.h"
#include "vos/format.h"
#include "vos/indef.h"
#include "vos/scan.h"
#include "vos/strings.h"

using tbl::Column;
using tbl::Table;

namespace tbtext {
namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// True when a column name asks for column definitions: anything but "c"
// followed by digits of which the first is not 0 (in any case).
bool needs_definition(const Column* cp) {
  const std::string& n = cp->name;
  if (!cp->units.empty()) return true;
  if (n.size() < 2 || (n[0] != 'c' && n[0] != 'C') || n[1] == '0') return true;
  for (std::size_t i = 1; i < n.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(n[i]))) return true;
  return false;
}

bool is_quote(char c) { return c == '"' || c == '\''; }

// A column name or units for a definition line: in quotes when it holds a
// blank anywhere, since blanks at its ends belong to it too, or begins
// with a quote, which would be taken for one.
std::string quote_if_blank(std::string_view s) {
  if (s.find_first_of(" \t") == std::string::npos && (s.empty() || !is_quote(s[0])))
    return std::string(s);
  std::string q = quote_cell(s);
  return q;
}

// True when `word` (a name or units) written on a definition line reads
// back as itself.
bool definition_word_reads_back(std::string_view word) {
  const std::string w = word.empty() ? std::string("\"\"") : quote_if_blank(word);
  std::size_t ip = 0;
  std::string back;
  vos::ctowrd(w, ip, back, w.size());
  return ip == w.size() && back == word;
}

// True when `text` written as a cell reads back as itself.
bool cell_reads_back(std::string_view text) {
  const std::string q = quote_cell(text);
  std::size_t ip = 0;
  std::string back;
  vos::ctowrd(q, ip, back, q.size());
  return ip == q.size() && back == text;
}

// Why a text that does not read back cannot be kept.
std::string unkept_reason(std::string_view text) {
  if (text.find_first_of("\n\r") != std::string_view::npos) return "it holds a line end";
  if (text.find('\0') != std::string_view::npos) return "it holds a NUL";
  return "written in quotes, it would end in a backslash, which keeps the closing quote";
}

// The "#c" line of one column.
std::string definition_line(const Column* cp) {
  // An empty name is written as "" (left out, the type would be taken for it).
  std::string line = "#c " + (cp->name.empty() ? std::string("\"\"") : quote_if_blank(cp->name));
  if (is_double(cp)) line += " d";
  else if (is_int(cp)) line += " i";
  else line += " ch*" + std::to_string(text_width(cp));
  line += " " + usable_format(cp) + " " + quote_if_blank(cp->units) + "\n";
  return line;
}

// An undefined int is written as "INDEFI" in the width of the int format.
std::string indefi_field(const std::string& fmt) {
  std::string f = "%";
  std::size_t i = 1;
  if (i < fmt.size() && fmt[i] == '-') {
    f += '-';
    ++i;
  }
  if (i < fmt.size() && fmt[i] == '0') ++i;
  while (i < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[i]))) f += fmt[i++];
  return vos::sprintf(f + "s", "INDEFI");
}

// A text cell's print format without its precision, which would cut the
// cell (and a quoted cell's closing quote) where the table is written.
std::string whole_text_format(const std::string& fmt) {
  const std::size_t dot = fmt.find('.');
  if (dot == std::string::npos) return fmt;
  std::size_t end = dot + 1;
  while (end < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[end]))) ++end;
  return fmt.substr(0, dot) + fmt.substr(end);
}

// The width and justification of a print format ("%-25.16g": 25, left).
int format_width(const std::string& fmt, bool& left) {
  std::size_t i = 1;
  left = i < fmt.size() && fmt[i] == '-';
  if (left) ++i;
  int w = 0;
  while (i < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[i])) && w < 1000)
    w = w * 10 + (fmt[i++] - '0');
  return w;
}

// The shortest text of `v` that reads back as `v`: every digit of a whole
// number within 64 bits, else at most 17 significant digits.  A text
// table's columns hold doubles, so a real column's value (a float) is
// written in the digits that read back as that double, not the nine that
// read back as the float.
std::string exact_digits(double v) {
  char buf[64];
  if (v == std::floor(v) && std::fabs(v) < 9223372036854775808.0) {
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
  }
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    double back = 0;
    if (read_double(buf, back) && back == v) break;
  }
  return buf;
}

// A double cell in the column's print format, the sign of -0.0 kept (the
// formatter writes it as 0, which would read back as +0.0): before its
// first digit, in a blank of the field where there is one.
std::string formatted_double(double v, const std::string& fmt) {
  std::string s = vos::sprintf(fmt, v);
  if (v != 0 || !std::signbit(v)) return s;
  const std::size_t at = s.find_first_not_of(' ');
  if (at == std::string::npos) return s;
  if (at > 0) s[at - 1] = '-';
  else if (s.back() == ' ') s = "-" + s.substr(0, s.size() - 1);
  else s.insert(0, 1, '-');
  return s;
}

// A double cell as a copy writes it: in the column's print format where
// that text reads back as the value, else in the digits the value needs
// (exact_digits), in the format's width and justification.
std::string kept_double(double v, const std::string& fmt) {
  std::string s = formatted_double(v, fmt);
  if (vos::is_indef(v) || !std::isfinite(v)) return s;
  double back = 0;
  if (read_double(s, back) && back == v) return s;
  bool left = false;
  const int width = format_width(fmt, left);
  return vos::sprintf(left ? "%-*s" : "%*s", width, exact_digits(v));
}

// A column as a table without column definitions is read: its type, the
// width and precision of its widest values and its format letter.
struct ReadColumn {
  int dtype = 0;
  int width = 0, prec = 0;
  char letter = 's';
  int text_width = 0;  // of a string column
};

// True when reading the table's data lines back without column
// definitions gives every column its name, type, string width and print
// format again, and every cell its value: no column would change its type on the
// way (the cells before the change would be rewritten), and no column
// would be lost (a table without rows has none).  Follows the rules of the
// reader of such tables.
bool reads_back_by_position(Table* tp) {
  if (tp->ncols == 0) return true;
  if (tp->nrows == 0) return false;
  std::vector<ReadColumn> rc;
  std::string word;
  for (int r = 1; r <= tp->nrows; ++r) {
    const std::string line = data_line(tp, r);
    std::size_t pos = 0;
    int k = 0;
    for (;;) {
      const std::size_t before = pos;
      int width = 0, prec = 0, dtype = 0;
      char letter = 's';
      if (tbl::tbbwrd(line, pos, word, vos::kMaxLine, width, prec, dtype, letter) == 0) break;
      const std::size_t at = line.find_first_not_of(" \t", before);
      if (!word.empty() && word[0] == ',' && !is_quote(line[at])) return false;  // a separator
      if (++k > tp->ncols || width > tbl::kMaxTextWidth) return false;
      const bool text_word = dtype != tbl::kTyInt && dtype != tbl::kTyDouble;
      if (r == 1) {
        const int consumed = static_cast<int>(pos - before);
        ReadColumn c;
        c.width = std::max(width, k == 1 ? consumed : consumed - 1);
        c.dtype = text_word ? -1 : dtype;
        c.text_width = std::min(std::max(c.width, 1), vos::kMaxLine);
        c.prec = prec;
        c.letter = letter;
        rc.push_back(c);
      }
      ReadColumn& c = rc[static_cast<std::size_t>(k - 1)];
      c.width = std::max(c.width, width);
      c.prec = std::max(c.prec, prec);
      if (c.dtype < 0) {
        if (width > c.text_width) c.text_width = c.width;
      } else if (text_word || (c.dtype == tbl::kTyInt && dtype == tbl::kTyDouble &&
                               word.rfind("INDEF", 0) != 0)) {
        return false;  // the column would change its type
      } else if (c.dtype == tbl::kTyDouble) {
        if (letter == 'h') {
          if (c.letter == 'g') c.prec = std::max({c.prec - 6, prec, 1});
          c.letter = 'h';
        } else if (letter == 'm' && c.letter != 'h') {
          if (c.letter == 'g') c.prec = std::max({c.prec - 4, prec, 1});
          c.letter = 'm';
        } else if (letter == 'g' && c.letter == 'd') {
          c.letter = 'g';
        }
      }
    }
    if (k != tp->ncols) return false;
  }
  for (int i = 0; i < tp->ncols; ++i) {
    const Column* cp = tp->cols[static_cast<std::size_t>(i)].get();
    // The reader names a column by its position, in lower case.
    if (cp->name != "c" + std::to_string(i + 1)) return false;
    const ReadColumn& c = rc[static_cast<std::size_t>(i)];
    std::string fmt;
    if (c.dtype == tbl::kTyDouble && is_double(cp))
      fmt = double_format(c.width, c.prec, c.letter, false);
    else if (c.dtype == tbl::kTyInt && is_int(cp))
      fmt = "%" + std::to_string(std::min(c.width, 11)) + "d";
    else if (c.dtype < 0 && is_text(cp) && static_cast<int>(text_width(cp)) == c.text_width)
      fmt = "%-" + std::to_string(c.text_width) + "s";
    else
      return false;
    if (cp->format != fmt) return false;
  }
  return true;
}

}  // namespace

std::string quote_cell(std::string_view text) {
  // Blanks at the ends of a word are lost on reading, and a "#" outside
  // quotes ends the line: such texts are quoted, as are empty ones.  A
  // backslash needs no quotes: it keeps only a quote or a "#" after it,
  // and a line that would end in one gets a blank after it (data_line).
  bool quote = text.empty() || blank(text.front()) || blank(text.back()) ||
               text.find_first_of("#\"'") != std::string_view::npos;
  if (!quote) {
    std::size_t first = text.find_first_not_of(" \t");
    std::size_t last = text.find_last_not_of(" \t");
    for (std::size_t i = first; i <= last && !quote; ++i) quote = blank(text[i]);
  }
  if (!quote) return std::string(text);
  std::string out;
  out.reserve(text.size() + 4);
  out += '"';
  for (char c : text) {
    if (c == '"') out += '\\';
    out += c;
  }
  // A backslash just before the closing quote would keep that quote in the
  // string and leave it open to the end of the line, so that the table could
  // not be read again: a blank goes between them.  (Only a listing on a
  // standard stream holds such a text: tbzchk refuses it in a file.)
  if (out.back() == '\\') out += ' ';
  out += '"';
  return out;
}

// Refuses a table whose text holds a line longer than the reader takes
// (kLineSize, its newline counted): such a file could not be opened again,
// so the write is given up and the file stays as it was.  Wide print
// formats and long quoted texts in many columns make such lines.
void need_readable_line(const Table* tp, std::string_view text, long lineno) {
  if (text.size() + 1 <= kLineSize) return;
  vos::error(tbl::kErrGeneral,
             "Line too long for text file (" + tp->name + "): line " + std::to_string(lineno) +
                 " would have " + std::to_string(text.size() + 1) + " characters, at most " +
                 std::to_string(kLineSize) + " can be read");
}

std::string data_line(Table* tp, int row) {
  std::string line;
  std::size_t r = static_cast<std::size_t>(row - 1);
  for (int c = 0; c < tp->ncols; ++c) {
    Column* cp = tp->cols[c].get();
    TextColumn& tc = cells(cp);
    std::string fmt = usable_format(cp);
    if (c > 0) line += ' ';
    if (is_double(cp)) {
      const double v = r < tc.d.size() ? tc.d[r] : tbl::kIndefD;
      line += tp->keep_digits ? kept_double(v, fmt) : formatted_double(v, fmt);
    } else if (is_int(cp)) {
      int v = r < tc.i.size() ? tc.i[r] : tbl::kIndefI;
      line += v == tbl::kIndefI ? indefi_field(fmt) : vos::sprintf(fmt, v);
    } else {
      line += vos::sprintf(whole_text_format(fmt),
                           quote_cell(r < tc.s.size() ? tc.s[r] : std::string_view()));
    }
  }
  // A backslash at the end of a line would join the next line to it.
  if (!line.empty() && line.back() == '\\') line += ' ';
  return line;
}

void tbzwrt(Table* tp) {
  if (!tp->modified) return;
  const bool to_stream = on_stream(tp);
  // A file that exists is rewritten in place under the file layer's
  // journal (it keeps its inode, links, owner and mode); a new one is
  // staged and appears whole at close.
  const bool in_place = !to_stream && tp->fd != 0;
  int out = 0;
  if (to_stream) {
    out = tp->name == "STDOUT" ? vos::STDOUT : vos::STDERR;
  } else if (in_place) {
    out = tp->fd;
    tp->fd = 0;
    vos::seek(out, vos::BOF);
  } else {
    out = vos::open_staged(tp->name, vos::TEXT_FILE);
  }
  try {
    if (tp->subtype != tbl::kTextWithDefs) {
      bool defs = false;
      for (auto& c : tp->cols) defs = defs || needs_definition(c.get());
      if (defs || !reads_back_by_position(tp)) tp->subtype = tbl::kTextWithDefs;
    }
    std::string buf;
    auto flush_if = [&](std::size_t limit) {
      if (buf.size() >= limit) {
        vos::putline(out, buf);
        buf.clear();
      }
    };
    // A stream is read by people: only a file has to read back.
    long lineno = 0;
    auto add_lines = [&](std::string_view text) {
      for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        if (!to_stream) need_readable_line(tp, text.substr(at, end - at), ++lineno);
        at = end + 1;
      }
      buf += text;
    };
    if (tp->subtype == tbl::kTextWithDefs)
      for (auto& c : tp->cols) add_lines(definition_line(c.get()));
    for (int n = 0; n < tp->npar && n < static_cast<int>(tp->keylines.size()); ++n)
      add_lines(tp->keylines[static_cast<std::size_t>(n)] + "\n");
    add_lines(tp->comments);
    for (int r = 1; r <= tp->nrows; ++r) {
      add_lines(data_line(tp, r) + "\n");
      flush_if(1 << 16);
    }
    flush_if(1);
    if (in_place) vos::truncate_open(out, vos::note(out) - 1);
    const int o = out;
    out = 0;
    vos::close(o);
    tp->fd = 0;
  } catch (...) {
    if (!to_stream && out != 0) {
      vos::iferr([&] { vos::abandon(out); });
      vos::xerret();
    }
    throw;
  }
}

}  // namespace tbtext

namespace tbl {

void tbzchk(const Table* tp, const Column* cp, std::string_view text) {
  if (!tbtext::is_text(cp)) return;
  const std::string_view kept = text.substr(0, tbtext::text_width(cp));
  if (tbtext::cell_reads_back(kept)) return;
  // A listing on a standard stream is read by people, not again as this
  // table: a cell that, in quotes, would end in a backslash is listed with
  // a blank before its closing quote (quote_cell), rather than costing the
  // whole listing.  A line end or a NUL would break its lines.
  const std::string_view line_breaks("\n\r\0", 3);
  if (tbtext::on_stream(tp) && kept.find_first_of(line_breaks) == std::string_view::npos) return;
  tbtext::fail(
      tbl::kErrGeneral,
      vos::sprintf("a text of %d characters can't be kept in column `%s' of text "
                   "table `%s' (%s)",
                   static_cast<int>(kept.size()), cp->name, tp->name, tbtext::unkept_reason(kept)));
}

void tbzcnm(const Table* tp, std::string_view name, std::string_view units) {
  for (const std::string_view what : {std::string_view("name"), std::string_view("units")}) {
    const std::string_view word = what == "name" ? name : units;
    if (tbtext::definition_word_reads_back(word)) continue;
    tbtext::fail(tbl::kErrGeneral,
                 vos::sprintf("the %s `%s' of a column can't be kept in text table `%s' (%s)", what,
                              word, tp->name,
                              word.find_first_of("\n\r") != std::string_view::npos
                                  ? "it holds a line end"
                                  : "its column definition would not read back as it is"));
  }
}

}  // namespace tbl
