// Header parameters as 80-character records: reading and writing record n
// (through the storage's record entries, or as its keyword lines), finding,
// reading and replacing parameters by number, appending, comments, and
// copying all parameters to another table.  Where the records or the lines
// are kept is the storage's (StorageOps::read_record ..., read_line ...);
// a storage that keeps neither nor its own parameters has none, and a
// change of them is refused, naming the table.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "tablelib/core/tbbytes.h"
#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "tablelib/core/tbstorage.h"
#include "tbcheck.h"
#include "tbhpar.h"
#include "vos/error.h"
#include "vos/files.h"
#include "vos/format.h"
#include "vos/scan.h"
#include "vos/strings.h"

namespace tbl {

namespace {

constexpr std::size_t kRec = kSzParRec;
// Characters of a record's keyword, which its type letter follows.
constexpr std::size_t kKeyChars = 8;
// Characters of a value a binary table's record holds after the keyword
// and the type letter, and of a text in quotes.
constexpr std::size_t kValueRoom = kRec - 9;
constexpr std::size_t kQuotedRoom = kValueRoom - 2;
// The type letter of a record that goes on with the HISTORY, COMMENT or
// blank-keyword text of the record before it, which holds at most
// kValueRoom characters of a text: the record holds the next part of it,
// in quotes.  A reader that knows no such letter reads the record as a
// text parameter of its own, whose value is that part.
constexpr char kGoesOn = 'c';

bool is_blank(char c) { return c == ' ' || c == '\t'; }
// A keyword without the blanks that pad it to 8 characters.
std::string_view record_key_of(std::string_view key) {
  while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
  return key;
}
bool is_quote(char c) { return c == '\'' || c == '"'; }
// The table keeps its parameters as records of 80 characters.
bool in_records(const Table* tp) {
  const StorageOps* o = ops_of(tp);
  return o != nullptr && param_records(*o);
}

// The table keeps its parameters as keyword lines.
bool in_lines(const Table* tp) {
  const StorageOps* o = ops_of(tp);
  return o != nullptr && param_lines(*o);
}

// The table's storage keeps header parameters (in records, in keyword
// lines, or itself).
bool keeps_params(const Table* tp) {
  return in_records(tp) || in_lines(tp) || param_keeper(tp) != nullptr;
}

// Refuses, naming the table (and the keyword, when given), a change of
// the header parameters of a table whose storage keeps none.
void need_store(const Table* tp, const char* who, std::string_view kw = {}) {
  if (keeps_params(tp)) return;
  const std::string message = std::string(who) + ":  the table's storage keeps no header parameters";
  if (kw.empty()) tbterr(tp, kErrGeneral, message);
  tbperr(tp, "keyword `" + std::string(kw) + "' of " + tbtplc(tp), kErrGeneral, message);
}

std::string cut(std::string_view s, std::size_t n) { return std::string(s.substr(0, n)); }

std::string trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_blank(s[b])) ++b;
  while (e > b && is_blank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

void rtrim_blanks(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

// The text without the blanks and tabs at its end: those at its start are
// part of it (a FITS string's are), and are kept.
std::string rtrim(std::string_view s) {
  std::size_t e = s.size();
  while (e > 0 && is_blank(s[e - 1])) --e;
  return std::string(s.substr(0, e));
}

// True when a text value must be written in quotes to read back as it is:
// it begins with a blank (which the reader skips), or, for a HISTORY,
// COMMENT or blank-keyword text (written without quotes), with a quote
// (which the reader takes for the start of a quoted word).
bool needs_quotes(std::string_view key, std::string_view val) {
  return !val.empty() && (is_blank(val[0]) || (is_quote(val[0]) && tbhisc(record_key_of(key))));
}

char type_letter(int dtype) {
  switch (dtype) {
    case kTyBool: return 'b';
    case kTyInt: return 'i';
    case kTyReal: return 'r';
    case kTyDouble: return 'd';
    default: return 't';
  }
}

// The value with each single quote preceded by a backslash.
std::string escape_quotes(std::string_view v) {
  std::string out;
  for (char c : v) {
    if (c == '\'') out += '\\';
    out += c;
  }
  return out;
}

int letter_type(char c) {
  switch (c) {
    case 'b': return kTyBool;
    case 'd': return kTyDouble;
    case 'i': return kTyInt;
    case 'r': return kTyReal;
    default: return kTyChar;
  }
}

std::string pad8(std::string_view key) {
  std::string k = cut(key, 8);
  k.resize(8, ' ');
  return k;
}

// True for a control character other than the tab (a blank here).
bool is_control(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u < 0x20 && c != '\t') || u == 0x7f;
}

// The keyword (8 characters, upper case) of a keyword line whose name starts
// at `q`, which is left after the name: the name ends at a blank or "=",
// and a keyword holds no control characters (any in the name are left out).
std::string line_key(std::string_view line, std::size_t& q) {
  std::string name;
  for (; q < line.size() && !is_blank(line[q]) && line[q] != '='; ++q)
    if (!is_control(line[q])) name += line[q];
  return pad8(vos::upper(name));
}

// True when the value's first word is a logical as a keyword line holds
// it, T or F (unquoted); `pos` is left after it.
bool logical_word(std::string_view value, std::size_t& pos) {
  std::size_t b = 0;
  while (b < value.size() && is_blank(value[b])) ++b;
  std::size_t e = b;
  while (e < value.size() && !is_blank(value[e])) ++e;
  if (e != b + 1 || (value[b] != 'T' && value[b] != 'F')) return false;
  pos = e;
  return true;
}

// A value's first word as a logical: true for 1, t, true, y, yes.
bool truthy(std::string_view value) {
  std::size_t ip = 0;
  std::string word;
  vos::ctowrd(value, ip, word, value.size());
  const std::string v = vos::lower(word);
  return v == "1" || v == "yes" || v == "y" || v == "true" || v == "t";
}

// A real's value on a keyword line: a first word of digits alone (a whole
// value, 574458) gains ".0", so that it reads back as a real, not an
// integer.
std::string real_word(std::string_view value) {
  std::size_t b = 0;
  while (b < value.size() && is_blank(value[b])) ++b;
  std::size_t e = b;
  if (e < value.size() && (value[e] == '-' || value[e] == '+')) ++e;
  const std::size_t digits = e;
  while (e < value.size() && value[e] >= '0' && value[e] <= '9') ++e;
  if (e == digits || (e < value.size() && !is_blank(value[e]))) return std::string(value);
  return std::string(value.substr(0, e)) + ".0" + std::string(value.substr(e));
}

// The type of the value of keyword `key` (padded to 8) on a keyword line as
// it is read: that of its first word (kTyDouble, kTyInt or kTyChar), which
// ends before `pos`, or kTyChar for a HISTORY or COMMENT line, whose value
// is never a number.
int value_type(const std::string& key, std::string_view value, std::size_t& pos) {
  if (key == "HISTORY " || key == "COMMENT ") return kTyChar;
  if (logical_word(value, pos)) return kTyBool;
  std::string word;
  int width = 0, prec = 0, dtype = 0;
  char fc = 0;
  return tbbwrd(value, pos, word, vos::kMaxLine, width, prec, dtype, fc) > 0 ? dtype : kTyChar;
}

// Record of a text table's keyword line n ("#k KEY = value"), of the whole
// line (not cut to a record's size).  A keyword holds no control
// characters: any in the name of the line (a NUL, say) are left out of it,
// and the value is read from its own start, so that the record (and a copy
// written from it) reads the same again.
std::string line_record(std::string_view line) {
  std::size_t p = std::min<std::size_t>(2, line.size());
  while (p < line.size() && is_blank(line[p])) ++p;
  std::size_t q = p;
  const std::string key = line_key(line, q);
  if (q >= line.size()) return key + "t";
  while (q < line.size() && is_blank(line[q])) ++q;
  if (q < line.size() && line[q] == '=') ++q;
  while (q < line.size() && is_blank(line[q])) ++q;
  const std::string_view value = std::string_view(line).substr(q);
  std::size_t pos = 0;
  return key + type_letter(value_type(key, value, pos)) + std::string(value);
}

std::string text_record(Table* tp, int n) {
  if (n < 1 || n > tp->npar) return "";
  const std::string line = ops_of(tp)->read_line(tp, n);
  return line.empty() ? "" : line_record(line);
}

// Record n as its value and comment are read from it: a text table's
// keyword line whole, since the length limits of a value and a comment
// apply to them and not to the line's quotes and escapes (a text quoted when
// it was written reads back as long as it was given).
std::string value_record(Table* tp, int parnum) {
  if (in_lines(tp)) return text_record(tp, parnum);
  std::string rec;
  tbhrpr(tp, parnum, rec);
  return rec;
}

// The value of a new keyword line of a text table.  A text value that is
// not quoted is all value (as in a binary table's record), but a line whose
// first word reads as a number holds that word as its value and the rest
// as a comment: such a text is written in quotes, so that it reads back
// whole.  Any other value, and any of a HISTORY or COMMENT line (never
// read as a number), is written as given.
std::string text_value(std::string_view kw, int dtype, std::string_view value) {
  if (dtype == kTyBool) {
    std::size_t ip = 0;
    std::string word;
    vos::ctowrd(value, ip, word, value.size());
    return (truthy(word) ? "T" : "F") + std::string(value.substr(ip));
  }
  if (dtype == kTyReal || dtype == kTyDouble) return real_word(value);
  if (dtype != kTyChar) return std::string(value);
  std::size_t q = 0;
  while (q < kw.size() && is_blank(kw[q])) ++q;
  const std::string key = tbhkey(kw.substr(q));
  std::size_t first = 0;
  while (first < value.size() && is_blank(value[first])) ++first;
  if (needs_quotes(key, value) && (tbhisc(record_key_of(key)) || first >= value.size() || !is_quote(value[first]))) {
    const std::string val = rtrim(value);
    if (val.empty()) return "''";
    return "'" + escape_quotes(val) + (val.back() == '\\' ? " '" : "'");
  }
  std::size_t pos = 0;
  const int type = value_type(line_key(kw, q), value, pos);  // as the line will be read
  if (type != kTyDouble && type != kTyInt && type != kTyBool) return std::string(value);
  while (pos < value.size() && is_blank(value[pos])) ++pos;
  // A text that is a logical word alone (T or F) is quoted too, so that it
  // reads back as a text, not a logical, and so is a blank keyword's text
  // that is a number alone (-0), which has no numeric value to read back.
  if (pos >= value.size() && type != kTyBool && !tbhisc(record_key_of(key))) return std::string(value);
  const std::string val = trim(value);
  // A backslash just before the closing quote would keep that quote in the
  // text: a blank goes between them, as in a quoted cell.
  return "'" + escape_quotes(val) + (val.back() == '\\' ? " '" : "'");
}

// Keyword line of a text table from a record (or a line given as such).
std::string text_line(std::string_view record) {
  if (record.size() >= 3 && record[0] == '#' && (record[1] == 'k' || record[1] == 'K') &&
      record[2] == ' ') {
    std::string line(record);
    std::size_t p = 3;
    while (p < line.size() && is_blank(line[p])) ++p;
    for (; p < line.size() && !is_blank(line[p]) && line[p] != '='; ++p)
      if (line[p] >= 'a' && line[p] <= 'z') line[p] = static_cast<char>(line[p] - 'a' + 'A');
    return line;
  }
  std::string key = pad8(record.substr(0, std::min<std::size_t>(8, record.size())));
  return "#k " + key + " = " + std::string(record.size() > 9 ? record.substr(9) : "");
}

// Keyword, type code and value of a record, as tbhgnp reads them.
void parse_record(std::string rec, std::string& kw, int& dtype, std::string& value);

// The value a text parameter appended with the text `value` keeps (the
// rest is its comment): a text that starts with a quote keeps its first
// word, without quotes; any other the whole text.  Blanks and tabs at both
// ends are not kept.
std::string appended_value(std::string_view kw, std::string_view value) {
  if (tbhisc(kw)) return rtrim(value);
  std::string t = trim(value);
  if (t.empty() || !is_quote(t[0])) return rtrim(value);
  {
    std::size_t ip = 0;
    std::string word;
    vos::ctowrd(t, ip, word, t.size());
    return word;
  }
  return t;
}

// The keyword of a record: its first 8 characters, up to a blank.
std::string record_key(std::string_view rec) {
  const std::string_view head = rec.substr(0, std::min<std::size_t>(8, rec.size()));
  return std::string(head.substr(0, head.find(' ')));
}

// True when the record `rec` goes on with the text of the record `prev`
// before it: its type letter says so, its keyword is the same comment-like
// one, and `prev` goes on itself or holds a text without quotes that fills
// its record.  No record written before texts went on has that letter.
bool goes_on(std::string_view prev, std::string_view rec) {
  if (rec.size() < 9 || rec[8] != kGoesOn || prev.size() < 9) return false;
  if (rec.substr(0, 8) != prev.substr(0, 8) || !tbhisc(record_key(rec))) return false;
  return prev[8] == kGoesOn || (prev[8] == 't' && prev.size() == kRec && !is_quote(prev[9]));
}

// The part of a text that a record going on with it holds.
std::string part_of(const std::string& rec) {
  if (rec.size() <= 9) return "";
  if (!is_quote(rec[9])) return rec.substr(9);
  std::size_t ip = 9;
  std::string word;
  vos::ctowrd(rec, ip, word, rec.size());
  return word;
}

// Keyword, type code and value of a parameter held in the `n` records from
// `recs` (one, or a text that goes on in the records after the first), as
// tbhgnp reads them.
void parse_records(const std::string* recs, std::size_t n, std::string& kw, int& dtype,
                   std::string& value) {
  parse_record(recs[0], kw, dtype, value);
  if (n < 2) return;
  value = recs[0].substr(9);
  for (std::size_t i = 1; i < n; ++i) value += part_of(recs[i]);
  rtrim_blanks(value);
}

// The records of a binary table that hold the record `rec`, built whole:
// itself, cut to a record's length; or, for a HISTORY, COMMENT or
// blank-keyword text without quotes that is longer than a record holds, a
// record of its first kValueRoom characters and records that go on with
// the rest, in quotes, as much of it as kQuotedRoom characters hold (a
// quote inside written \'), a part never ending in a backslash, which
// would take the closing quote for its own: a last part that ends in one
// goes without quotes.  The caller compares what the records read back as
// with what they are to hold.
std::vector<std::string> split_record(const std::string& rec) {
  if (rec.size() <= kRec || rec[8] != 't' || is_quote(rec[9]) || !tbhisc(record_key(rec)))
    return {cut(rec, kRec)};
  std::vector<std::string> recs{rec.substr(0, kRec)};
  const std::string head = rec.substr(0, 8) + kGoesOn;
  for (std::size_t at = kRec; at < rec.size();) {
    if (rec.size() - at <= kValueRoom && rec.back() == '\\' && !is_quote(rec[at])) {
      recs.push_back(head + rec.substr(at));
      break;
    }
    std::size_t n = 0, room = kQuotedRoom;
    for (; at + n < rec.size(); ++n) {
      const std::size_t need = rec[at + n] == '\'' ? 2 : 1;
      if (need > room) break;
      room -= need;
    }
    while (n > 0 && rec[at + n - 1] == '\\') --n;
    if (n == 0) break;
    recs.push_back(head + "'" + escape_quotes(rec.substr(at, n)) + "'");
    at += n;
  }
  return recs;
}

// Records 1..npar of a table that keeps records, read at once where its
// storage can.
std::vector<std::string> binary_records(Table* tp) {
  const StorageOps& o = *ops_of(tp);
  if (tp->npar <= 0) return {};
  if (o.read_records != nullptr) return o.read_records(tp);
  std::vector<std::string> recs(static_cast<std::size_t>(tp->npar));
  for (int n = 1; n <= tp->npar; ++n) o.read_record(tp, n, recs[static_cast<std::size_t>(n - 1)]);
  return recs;
}

// The header parameters of a binary table, as the records that hold them.
using Params = ParamRecords;

Params binary_params(Table* tp) {
  Params p;
  p.recs = binary_records(tp);
  for (std::size_t i = 0; i < p.recs.size(); ++i)
    if (i == 0 || !goes_on(p.recs[i - 1], p.recs[i])) p.first.push_back(static_cast<int>(i) + 1);
  return p;
}

// The record (a text table's line) where parameter `parnum` begins; 0 for
// a number outside 1..count.
int record_of(Table* tp, int parnum) {
  if (!in_records(tp)) return parnum >= 1 && parnum <= tp->npar ? parnum : 0;
  const Params p = binary_params(tp);
  return parnum >= 1 && parnum <= p.count() ? p.begin(parnum) : 0;
}

// Refuses, before anything is written, a text value for which the
// parameter's records (or a text table's keyword line) would give back
// `got` instead of `want`: too long for them, or holding a line end
// (`line_end`: the line would hold one, which ends a text table's line).
void refuse_unkept(Table* tp, std::string_view kw, std::string_view want, std::string_view got,
                   bool line_end) {
  if (got == want && !line_end) return;
  std::string why;
  if (want.find_first_of("\n\r") != std::string_view::npos)
    why = "it holds a line end";
  else if (got.size() < want.size() && want.substr(0, got.size()) == got)
    why = "the table keeps at most " + std::to_string(got.size()) + " characters of it";
  else
    why = "the table can't keep it as it is";
  tbhnkp(tp, kw, want.size(), why);
}

// The value a text table's keyword line gives back.
std::string line_value(std::string_view line) {
  std::string k, got;
  int dtype = 0;
  parse_record(line_record(line), k, dtype, got);
  return got;
}

// The records that replace parameter n (or append it), whose first record
// was `old` ("" for none), or, for a text table, the one text whose
// positions 10 on go to its keyword line: keyword, type letter and value,
// and the comment of the parameter it replaces.  A binary table's
// HISTORY, COMMENT or blank-keyword text longer than a record holds goes
// on in records after the first.  Refuses a text value the records would
// not keep.
std::vector<std::string> new_records(Table* tp, std::string old, std::string_view kw, int dtype,
                                     std::string_view value) {
  const std::string key = tbhkey(kw);
  const bool text = in_lines(tp);
  // A text table keeps a record's length of a value, and so does a binary
  // table of any but a commentary text, which goes on in other records.
  const std::string val = text || !tbhisc(key) ? cut(rtrim(value), kRec) : rtrim(value);
  if (old.compare(0, key.size(), key) != 0) old.clear();
  const char letter = type_letter(dtype);
  std::string rec = pad8(key) + letter;
  bool keep_comment = true;
  if (letter == 't') {
    // Quoted, a quote inside the value is written as \' (the escape the
    // reader takes).  A value whose quoted form passes 69 characters, or
    // that ends in a backslash (which would escape the closing quote), is
    // written unquoted instead, so that it reads back unchanged.
    const std::string quoted = escape_quotes(val);
    if (quoted.size() <= kQuotedRoom && (!tbhisc(key) || needs_quotes(key, val)) &&
        (val.empty() || val.back() != '\\')) {
      rec += "'" + quoted + "'";
    } else {
      rec += val;
      keep_comment = false;
    }
  } else if (letter == 'b') {
    // A keyword line holds a logical as T or F, which read back as one.
    const bool v = truthy(val);
    rec += text ? (v ? "T" : "F") : (v ? "1" : "0");
  } else if (text && (letter == 'r' || letter == 'd')) {
    rec += real_word(val);
  } else {
    rec += val;
  }
  // A text table's line is not cut to a record's length: it keeps as much
  // of a value as a record of a binary table would, or more.
  std::vector<std::string> recs = text ? std::vector<std::string>{rec} : split_record(rec);
  if (letter == 't') {
    std::string got;
    bool line_end = false;
    if (text) {
      const std::string line = text_line(rec);
      got = line_value(line);
      line_end = line.find('\n') != std::string::npos;
    } else {
      std::string k;
      int dt = 0;
      parse_records(recs.data(), recs.size(), k, dt, got);
    }
    refuse_unkept(tp, kw, rtrim(value), got, line_end);
  }
  if (keep_comment && !old.empty()) {
    const std::size_t cm = tbhfcm(old);
    if (cm != std::string::npos) recs.back() += " " + old.substr(cm);
    if (!text) recs.back() = cut(recs.back(), kRec);
  }
  return recs;
}

// Writes `recs` as the records of a binary table's parameter that began
// at record `first` and had `had` records: the records after it move when
// it has more or fewer now, and the maximum grows as they need.  A
// parameter past the last one (`first` past the count of records) is
// written there and not counted: its appender counts it.
void put_records(Table* tp, int first, int had, const std::vector<std::string>& recs) {
  const int now = static_cast<int>(recs.size());
  std::vector<std::string> after;
  int npar = tp->npar;
  if (first <= tp->npar && now != had) {
    for (int r = first + had; r <= tp->npar; ++r) {
      after.emplace_back();
      tbhrpr(tp, r, after.back());
    }
    npar = first - 1 + now + static_cast<int>(after.size());
  }
  const int last = std::max(npar, first + now - 1);
  if (last > tp->maxpar) tbtchs(tp, std::max(last, tp->maxpar + 5), -1, -1, -1);
  for (int i = 0; i < now; ++i) tbhwpr(tp, first + i, recs[static_cast<std::size_t>(i)]);
  for (std::size_t i = 0; i < after.size(); ++i)
    tbhwpr(tp, first + now + static_cast<int>(i), after[i]);
  for (int r = npar + 1; r <= tp->npar; ++r) tbhwpr(tp, r, std::string(kRec, ' '));
  tp->npar = npar;
}

// The records an output without parameters takes from the input: a
// binary table's as they are; between a binary and a text table, a
// commentary text held in several records of the one is one record (line)
// of the other.  Refuses, naming it, what the output would not give back
// as the input gives it.
std::vector<std::string> copied_records(Table* in, Table* out) {
  std::vector<std::string> recs;
  std::string k, whole, kept;
  int dt = 0;
  if (in_records(in)) {
    const Params p = binary_params(in);
    if (in_records(out)) return p.recs;
    for (int n = 1; n <= p.count(); ++n) {
      if (p.size(n) == 1) {
        recs.push_back(*p.at(n));
        continue;
      }
      parse_records(p.at(n), static_cast<std::size_t>(p.size(n)), k, dt, whole);
      recs.push_back(p.at(n)->substr(0, 9) + whole);
      refuse_unkept(out, k, whole, line_value(text_line(recs.back())), false);
    }
    return recs;
  }
  for (int i = 1; i <= in->npar; ++i) {
    std::string rec = value_record(in, i);
    // A keyword line's logical, T or F, is a record's 1 or 0.
    std::size_t pos = 0;
    if (in_records(out) && rec.size() > kKeyChars && rec[kKeyChars] == 'b' &&
        logical_word(std::string_view(rec).substr(kKeyChars + 1), pos)) {
      const std::string value = rec.substr(kKeyChars + 1);
      const std::size_t b = value.find_first_not_of(" \t");
      rec = rec.substr(0, kKeyChars + 1) + (value[b] == 'T' ? "1" : "0") + value.substr(pos);
    }
    if (!in_records(out) || rec.size() <= kRec) {
      recs.push_back(rec);
      continue;
    }
    // A text table's line may hold more of a value than a record: a
    // commentary text goes on in further records, any other is refused.
    parse_record(rec, k, dt, whole);
    const std::vector<std::string> split =
        split_record(tbhisc(k) ? rec.substr(0, 9) + whole : rec);
    parse_records(split.data(), split.size(), k, dt, kept);
    refuse_unkept(out, k, whole, kept, false);
    recs.insert(recs.end(), split.begin(), split.end());
  }
  return recs;
}

}  // namespace

std::string tbhkey(std::string_view kw) { return vos::upper(kw.substr(0, 8)); }

void tbhnkp(const Table* tp, std::string_view kw, std::size_t length, const std::string& why) {
  vos::error(kErrGeneral,
             vos::sprintf("header parameter `%s' of table `%s':  a text of %d characters "
                          "can't be kept (%s)",
                          kw, tp->name, static_cast<int>(length), why));
}

bool tbhisc(std::string_view kw) {
  const std::string k = vos::upper(kw.substr(0, 8));
  if (k == "HISTORY" || k == "COMMENT") return true;
  return std::all_of(k.begin(), k.end(), [](char c) { return is_blank(c); });
}

bool tbhkeq(std::string_view kw, std::string_view record) {
  if (record.size() < kw.size()) return false;
  if (record.substr(0, kw.size()) != kw) return false;
  if (kw.size() >= 8) return true;
  return record.size() > kw.size() && record[kw.size()] == ' ';
}

std::size_t tbhfcm(std::string_view record) {
  if (record.size() < 10) return std::string::npos;
  if (record[8] == 't' && !is_quote(record[9])) return std::string::npos;
  std::size_t ip = 9;
  std::string word;
  vos::ctowrd(record, ip, word, kRec);
  while (ip < record.size() && is_blank(record[ip])) ++ip;
  return ip < record.size() ? ip : std::string::npos;
}

// Reads record n: the storage's record n, or its keyword line n.
void tbhrpr(Table* tp, int parnum, std::string& record) {
  if (in_lines(tp)) {
    record = cut(text_record(tp, parnum), kRec);
    return;
  }
  if (!in_records(tp)) tbterr(tp, kErrGeneral, "tbhrpr:  the table's storage keeps no header records");
  if (parnum < 1 || parnum > tp->maxpar) tbterr(tp, kErrGeneral, "tbhrpr:  parnum out of range");
  ops_of(tp)->read_record(tp, parnum, record);
}

// Writes record n (a storage of keyword lines stores it as line n).
void tbhwpr(Table* tp, int parnum, std::string_view record) {
  if (in_lines(tp)) {
    ops_of(tp)->write_line(tp, text_line(record), parnum);
    return;
  }
  if (!in_records(tp)) tbterr(tp, kErrGeneral, "tbhwpr:  the table's storage keeps no header records");
  if (parnum < 1 || parnum > tp->maxpar) tbterr(tp, kErrGeneral, "tbhwpr:  parnum out of range");
  ops_of(tp)->write_record(tp, parnum, record.substr(0, std::min(record.size(), kRec)));
}

// Reads parameter n: keyword, type code and value (quotes and comment
// removed).  A number outside 1..count gives empty results.
void tbhgnp(Table* tp, int parnum, std::string& kw, int& dtype, std::string& value) {
  need_table(tp, "tbhgnp");
  if (const StorageOps* o = param_keeper(tp)) return o->get_param(tp, parnum, kw, dtype, value);
  kw.clear();
  value.clear();
  dtype = 0;
  if (parnum < 1 || parnum > tp->npar) return;
  if (in_records(tp)) {
    const Params p = binary_params(tp);
    if (parnum <= p.count())
      parse_records(p.at(parnum), static_cast<std::size_t>(p.size(parnum)), kw, dtype, value);
    return;
  }
  parse_record(value_record(tp, parnum), kw, dtype, value);
}

int tbhcnt(Table* tp) {
  if (const StorageOps* o = param_keeper(tp)) return o->count_params(tp);
  if (!in_records(tp) || tp->npar <= 0 || tp->fd == 0) return tp->npar;
  return binary_params(tp).count();
}

namespace {

void parse_record(std::string rec, std::string& kw, int& dtype, std::string& value) {
  kw.clear();
  value.clear();
  const std::string head = cut(rec, 8);
  kw = head.substr(0, head.find(' '));
  dtype = letter_type(rec.size() > 8 ? rec[8] : ' ');
  const std::size_t cm = tbhfcm(rec);
  if (cm != std::string::npos) {
    std::size_t end = cm;
    while (end > 9 && is_blank(rec[end - 1])) --end;
    rec.resize(end);
  }
  if (rec.size() > 9) {
    if (is_quote(rec[9])) {
      std::size_t ip = 9;
      vos::ctowrd(rec, ip, value, kRec);
    } else {
      value = rec.substr(9, kRec);
    }
  }
  rtrim_blanks(value);
}

}  // namespace

// Replaces parameter n (1..maximum) with keyword, type and value; a
// replaced value keeps the old record's comment.
void tbhpnp(Table* tp, int parnum, std::string_view kw, int dtype, std::string_view value) {
  need_table(tp, "tbhpnp");
  need_store(tp, "tbhpnp", kw);
  if (parnum < 1 || parnum > tp->maxpar) tbterr(tp, kErrGeneral, "tbhpnp:  parnum out of range");
  if (const StorageOps* o = param_keeper(tp)) {
    o->replace_param(tp, parnum, kw, dtype, value);
    tp->modified = true;
    return;
  }
  std::string old;
  if (!in_records(tp)) {
    if (parnum <= tp->npar) tbhrpr(tp, parnum, old);
    tbhwpr(tp, parnum, new_records(tp, old, kw, dtype, value).front());
  } else {
    // A number past the last parameter: the record as many past the last.
    const Params p = binary_params(tp);
    int first = tp->npar + parnum - p.count(), had = 0;
    if (parnum <= p.count()) {
      first = p.begin(parnum);
      had = p.size(parnum);
      old = *p.at(parnum);
    }
    put_records(tp, first, had, new_records(tp, old, kw, dtype, value));
  }
  tp->modified = true;
}

// Appends a parameter; the value text may carry a comment after the value.
void tbhanp(Table* tp, std::string_view kw, int dtype, std::string_view value, int& parnum) {
  need_table(tp, "tbhanp");
  need_store(tp, "tbhanp", kw);
  if (in_lines(tp)) {
    const std::string line =
        cut("#k " + std::string(kw) + " = " + text_value(kw, dtype, value), vos::kMaxLine);
    if (dtype == kTyChar)
      refuse_unkept(tp, kw, appended_value(kw, value), line_value(line),
                    line.find('\n') != std::string::npos);
    ops_of(tp)->write_line(tp, line, 0);
    parnum = tp->npar;
    return;
  }
  if (const StorageOps* o = param_keeper(tp)) return o->append_param(tp, kw, dtype, value, parnum);
  std::string val, comment;
  std::size_t ip = 0;
  if (dtype == kTyChar) {
    while (ip < value.size() && is_blank(value[ip])) ++ip;
    // Not cut here: the record keeps the value whole, or it is refused.  A
    // HISTORY, COMMENT or blank-keyword text is all text; any other may be
    // a quoted value and a comment.  Blanks at the start are kept.
    if (!tbhisc(kw) && ip < value.size() && is_quote(value[ip])) {
      vos::ctowrd(value, ip, val, value.size());
      while (ip < value.size() && is_blank(value[ip])) ++ip;
      comment = cut(value.substr(ip), kRec);
    } else {
      val = std::string(value);
    }
  } else {
    vos::ctowrd(value, ip, val, kRec);
    while (ip < value.size() && is_blank(value[ip])) ++ip;
    comment = cut(value.substr(ip), kRec);
  }
  const std::vector<std::string> recs = new_records(tp, "", kw, dtype, val);  // or refused
  const int count = tbhcnt(tp);
  const int need = tp->npar + static_cast<int>(recs.size());
  if (need > tp->maxpar) tbtchs(tp, std::max(need, tp->maxpar + 5), -1, -1, -1);
  for (std::size_t i = 0; i < recs.size(); ++i) tbhwpr(tp, tp->npar + 1 + static_cast<int>(i), recs[i]);
  tp->npar = need;
  tp->modified = true;
  parnum = count + 1;
  tbhpcm(tp, kw, comment);
}

// Number of the first parameter of keyword kw, 0 when none.
void tbhfkw(Table* tp, std::string_view kw, int& parnum) {
  need_table(tp, "tbhfkw");
  if (const StorageOps* o = param_keeper(tp)) return o->find_param(tp, kw, parnum);
  const std::string key = tbhkey(kw);
  parnum = 0;
  if (in_records(tp)) {
    const Params p = binary_params(tp);
    for (int i = 1; i <= p.count() && parnum == 0; ++i)
      if (tbhkeq(key, *p.at(i))) parnum = i;
    return;
  }
  std::string rec;
  for (int i = 1; i <= tp->npar && parnum == 0; ++i) {
    tbhrpr(tp, i, rec);
    if (tbhkeq(key, rec)) parnum = i;
  }
}

// The same walk comparing whole keywords; also gives type and value.
void tbhfkr(Table* tp, std::string_view kw, int& dtype, std::string& value, int& parnum) {
  need_table(tp, "tbhfkr");
  const std::string key = tbhkey(kw);
  std::string k;
  const Params p = in_records(tp) ? binary_params(tp) : Params{};
  const int count = in_records(tp) ? p.count() : tp->npar;
  for (int i = 1; i <= count; ++i) {
    if (in_records(tp))
      parse_records(p.at(i), static_cast<std::size_t>(p.size(i)), k, dtype, value);
    else
      tbhgnp(tp, i, k, dtype, value);
    if (k == key) {  // the value whole (a commentary text of several records too)
      parnum = i;
      return;
    }
  }
  parnum = 0;
}

// The comment of a keyword (empty for comment-like keywords).
void tbhgcm(Table* tp, std::string_view kw, std::string& comment, int maxch) {
  need_table(tp, "tbhgcm");
  if (const StorageOps* o = param_keeper(tp)) return o->get_comment(tp, kw, comment, maxch);
  comment.clear();
  if (tbhisc(kw)) return;
  int n = 0;
  tbhfkw(tp, kw, n);
  if (n == 0)
    vos::error(kErrGeneral,
               vos::sprintf("tbhgcm:  keyword `%s' not found in table `%s'", kw, tp->name));
  const std::string rec = value_record(tp, record_of(tp, n));
  const std::size_t cm = tbhfcm(rec);
  if (cm != std::string::npos) comment = cut(rec.substr(cm), static_cast<std::size_t>(std::max(maxch, 0)));
  rtrim_blanks(comment);
}

// Sets (replaces) the comment of a keyword.
void tbhpcm(Table* tp, std::string_view kw, std::string_view comment) {
  need_table(tp, "tbhpcm");
  if (comment.empty()) return;
  need_store(tp, "tbhpcm", kw);
  if (const StorageOps* o = param_keeper(tp)) {
    o->put_comment(tp, kw, comment);
    tp->modified = true;
    return;
  }
  if (tbhisc(kw)) return;
  int n = 0;
  tbhfkw(tp, kw, n);
  if (n == 0)
    vos::error(kErrGeneral,
               vos::sprintf("tbhpcm:  keyword `%s' not found in table `%s'", kw, tp->name));
  n = record_of(tp, n);
  // A text table's keyword line whole: it may hold more than a record.
  const bool lines = in_lines(tp);
  const std::string rec = value_record(tp, n);
  std::string head = cut(rec, 9);
  head.resize(9, ' ');
  std::string word;
  std::size_t ip = 9;
  if (rec.size() > 9) {
    if (head[8] == 't' && !is_quote(rec[9])) word = rec.substr(9);  // all value
    else vos::ctowrd(rec, ip, word, rec.size());
  }
  rtrim_blanks(word);
  std::string out = head;
  if (head[8] == 't') {
    // A comment follows a text in quotes, which a backslash at its end
    // would not close.
    if (!word.empty() && word.back() == '\\')
      tbhnkp(tp, kw, comment.size(), "a comment can't follow a text that ends in a backslash");
    out += "'" + escape_quotes(word) + "'";
  } else {
    out += word;
  }
  out += " " + std::string(comment);
  const std::size_t room = lines ? static_cast<std::size_t>(vos::kMaxLine) : kRec;
  if (out.size() > room)
    tbhnkp(tp, kw, comment.size(),
           "the " + std::string(lines ? "line" : "record") + " holds " +
               std::to_string(room > out.size() - comment.size() ? room - (out.size() - comment.size()) : 0) +
               " characters of a comment after its value");
  tbhwpr(tp, n, out);
  tp->modified = true;
}

// Copies all header parameters of in to out.
void tbhcal(Table* in, Table* out) {
  need_table(in, "tbhcal");
  need_table(out, "tbhcal");
  if (!out->opened) tbterr(out, kErrGeneral, "tbhcal:  output table is not open yet");
  if (out->readonly) tbterr(out, kErrReadOnly, "tbhcal:  can't write to table; it's readonly");
  // A table that keeps its parameters itself copies them, whichever side
  // it is on.
  const StorageOps* keeper = param_keeper(in) != nullptr ? param_keeper(in) : param_keeper(out);
  // An output that keeps no parameters takes none, and refuses the copy
  // where it would carry one, so that none is lost unsaid: the input's
  // parameters, all of them where the core keeps them; where the input
  // keeps its own, those its copy carries (a FITS table's structure it
  // does not), which the output refuses as it is given the first
  // (need_store of tbhanp ...).
  if (!keeps_params(out) && keeper == nullptr) {
    if (tbhcnt(in) > 0) need_store(out, "tbhcal");
    return;
  }
  if (keeper != nullptr) {
    keeper->copy_params(in, out);
    out->modified = true;
    return;
  }
  // An output without parameters takes the input's records (what it
  // would not keep is refused before anything is copied).
  std::vector<std::string> recs;
  if (out->npar == 0) recs = copied_records(in, out);
  if (const StorageOps* o = ops_of(out); o != nullptr && o->copy_comment_lines != nullptr)
    o->copy_comment_lines(in, out);
  const int more = out->npar == 0 ? static_cast<int>(recs.size()) : in->npar;
  if (more + out->npar > out->maxpar) tbtchs(out, more + out->npar + 5, -1, -1, -1);
  if (out->npar == 0) {
    for (std::size_t i = 0; i < recs.size(); ++i) tbhwpr(out, static_cast<int>(i) + 1, recs[i]);
    out->npar = static_cast<int>(recs.size());
  } else {
    std::vector<std::pair<std::string, int>> noted;
    std::string k, v;
    int dt = 0;
    const int nout = tbhcnt(out), nin = tbhcnt(in);
    for (int i = 1; i <= nout; ++i) {
      tbhgnp(out, i, k, dt, v);
      if (!tbhisc(k)) noted.emplace_back(cut(k, 8), i);
    }
    std::string cm;
    for (int i = 1; i <= nin; ++i) {
      tbhgnp(in, i, k, dt, v);
      tbhgcm(in, k, cm, kSzParRec);
      const std::string k8 = cut(k, 8);
      auto it = std::find_if(noted.begin(), noted.end(),
                             [&](const auto& e) { return e.first == k8; });
      if (it != noted.end()) {
        tbhpnp(out, it->second, k, dt, v);
      } else {
        int n = 0;
        tbhanp(out, k, dt, v, n);
      }
      tbhpcm(out, k, cm);
    }
  }
  out->modified = true;
}

}  // namespace tbl
