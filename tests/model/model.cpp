// The model of one table: what each operation of a sequence changes and
// what each read must give back.
#include "model.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace model {

const char* store_name(Store st) {
  switch (st) {
    case kRow: return "row-ordered";
    case kCol: return "column-ordered";
    case kText: return "text";
    case kFits: return "FITS";
    case kCsv: return "csv";
  }
  return "?";
}

size_t Keeps::text_chars(int width) const {
  const size_t w = static_cast<size_t>(std::max(width, 0));
  return char_pairs ? 2 * ((w + 1) / 2) : w;
}

const Keeps& keeps(Store st) {
  // What a member does not name is false (0 characters: all of a name).
  static const Keeps kRowKeeps{.ext = ".tab",
                               .tbconv = true,
                               .name_chars = 20,
                               .char_pairs = true,
                               .arrays = true,
                               .units = true,
                               .params = true,
                               .stored_rows = true,
                               .cell_line_ends = true};
  static const Keeps kColKeeps{.ext = ".tab",
                               .tbconv = true,
                               .name_chars = 20,
                               .char_pairs = true,
                               .units = true,
                               .params = true,
                               .cell_line_ends = true};
  static const Keeps kTextKeeps{.ext = ".txt",
                                .undefined_logicals = true,
                                .units = true,
                                .params = true};
  static const Keeps kFitsKeeps{.ext = ".fits",
                                .arrays = true,
                                .undefined_logicals = true,
                                .units = true,
                                .params = true,
                                .cell_line_ends = true};
  static const Keeps kCsvKeeps{.ext = ".csv", .tbconv = true};
  switch (st) {
    case kRow: return kRowKeeps;
    case kCol: return kColKeeps;
    case kText: return kTextKeeps;
    case kFits: return kFitsKeeps;
    case kCsv: return kCsvKeeps;
  }
  return kRowKeeps;
}

namespace {

std::string upper8(const std::string& kw) {
  std::string k = kw.substr(0, 8);
  for (char& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  while (!k.empty() && k.back() == ' ') k.pop_back();
  return k;
}
bool comment_like(const std::string& kw) {
  std::string k = upper8(kw);
  return k == "HISTORY" || k == "COMMENT" || k.find_first_not_of(" \t") == std::string::npos;
}
std::string g(const char* f, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}
// The text a header parameter holds of a number: "INDEF" for the
// undefined value, else the fewest significant digits (at most 17; 9 of
// a real, read back as a float) that read back as the number, and at
// least those of its whole part where they are no more than that ("20",
// not "2e+01").
std::string number_text(double v, bool real) {
  if (real ? static_cast<float>(v) == kIndefR : (v == kIndefD || v == static_cast<double>(kIndefR)))
    return "INDEF";
  const double x = real ? static_cast<double>(static_cast<float>(v)) : v;
  const int most = real ? 9 : 17;
  int n = 1;
  for (; n < most; ++n) {
    const double back = std::strtod(g(("%." + std::to_string(n) + "g").c_str(), x).c_str(), nullptr);
    if (real ? static_cast<float>(back) == static_cast<float>(x) : back == x) break;
  }
  if (std::isfinite(x) && std::fabs(x) >= 1.0) {
    const int whole = static_cast<int>(g("%.0f", std::trunc(std::fabs(x))).size());
    if (whole <= most) n = std::max(n, whole);
  }
  return g(("%." + std::to_string(n) + "g").c_str(), x);
}
bool has_line_end(const std::string& s) { return s.find('\n') != std::string::npos; }
bool printable(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) return false;
  return true;
}
// Characters of a FITS card a text takes: a quote is written twice; blanks
// at its end are no part of it.
size_t card_chars(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s.size() + static_cast<size_t>(std::count(s.begin(), s.end(), '\''));
}
// Binary tables keep the first 20 characters of a name and units.
bool binary(Store st) { return keeps(st).name_chars != 0; }

// Characters of a HISTORY or COMMENT text a binary table's first record
// holds; the rest goes on in quoted records, where a line end ends it.
constexpr size_t kFirstRecordText = 71;
std::string going_on_refusal(const std::string& text) {
  return text.find('\n', kFirstRecordText) != std::string::npos ? "a line end" : "";
}
// A binary table's column record keeps 20 characters of a name and units.
constexpr size_t kBinaryName = 20;
// Characters of a parameter's value c_tbhgnp gives (its buffer's size),
// however long the text a binary table keeps.
constexpr size_t kGnpValue = 80;

// A number word read with "D" or "d" as an exponent letter too, as a text
// table's reader takes it ("7d4" is 70000).
double number_of(std::string w) {
  for (char& c : w)
    if (c == 'd' || c == 'D') c = 'e';
  return std::strtod(w.c_str(), nullptr);
}

// How a text table's reader takes the first word of a value: 'i' a whole
// number, 'd' another number, 't' no number, '?' a word whose reading is
// not plain.
char word_kind(const std::string& text) {
  std::string w = text.substr(0, text.find(' '));
  if (w.empty()) return 't';
  if (w == "INDEFI") return 'i';
  if (w.rfind("INDEF", 0) == 0) return 'd';
  if (w.find_first_not_of("0123456789") == std::string::npos ||
      ((w[0] == '-' || w[0] == '+') && w.size() > 1 &&
       w.find_first_not_of("0123456789", 1) == std::string::npos))
    return 'i';
  if (std::strchr("0123456789-+.", w[0]) != nullptr) {
    for (char& c : w)
      if (c == 'd' || c == 'D') c = 'e';
    char* end = nullptr;
    std::strtod(w.c_str(), &end);
    if (end == w.c_str() + w.size() && w.find_first_not_of("0123456789.-+eE") == std::string::npos)
      return 'd';
    return '?';
  }
  return 't';
}
bool more_words(const std::string& text) {
  const size_t b = text.find(' ');
  return b != std::string::npos && text.find_first_not_of(' ', b) != std::string::npos;
}

}  // namespace

// A text table writes a cell in quotes when it is empty, has a blank at an
// end or inside, or holds a quote or "#"; a line end it cannot keep at all,
// nor a backslash just before a closing quote.  A csv table keeps no line
// end either.
std::string Table::cell_refusal(const MCol& c, CType ct, const std::string& text) const {
  if (ct != cT || c.type >= 0) return "";
  const std::string kept = text.substr(0, static_cast<size_t>(c.width()));
  if (!keeps(st_).cell_line_ends && has_line_end(kept)) return "a line end";
  if (st_ != kText) return "";
  const bool quoted = kept.empty() || kept.find_first_of(" \t#\"'") != std::string::npos;
  if (quoted && !kept.empty() && kept.back() == '\\')
    return "a backslash before the closing quote";
  return "";
}

// Text tables hold no line end in a column definition; FITS column keywords
// 68 printable characters; binary tables tell no two names apart that are
// alike in their first 20 characters (letter case aside); csv tables keep
// no units, nor a name with a comma, colon, double quote or line end.
std::string Table::column_refusal(const std::string& name, const std::string& units) const {
  for (const std::string* w : {&name, &units}) {
    if (st_ == kText && has_line_end(*w)) return *w;
    if (st_ == kFits && (!printable(*w) || card_chars(*w) > 68)) return *w;
  }
  if (st_ == kCsv && name.find_first_of(",:\"\n\r") != std::string::npos) return name;
  if (!keeps(st_).units && !units.empty()) return name;
  if (binary(st_)) {
    const std::string key = lower(name.substr(0, kBinaryName));
    for (const MCol& c : cols_)
      if (lower(c.given.substr(0, kBinaryName)) == key && lower(c.given) != lower(name))
        return c.name;
  }
  return "";
}

// A binary record holds 71 characters of a text, written in quotes when
// at most 69 long and not a comment-like one (quoted, a line end ends it);
// a HISTORY or COMMENT text longer than that goes on in further records,
// in quotes (a line end there ends it); a text table's line 80 and no
// line end; a FITS card 68 printable characters of a value, 72 of a
// HISTORY or COMMENT text.  "?" where the text table's reading of the
// value's first word is not plain.
std::string Table::header_refusal(const std::string& kw, const std::string& text,
                                  bool replaces) const {
  const bool clike = comment_like(kw);
  switch (st_) {
    case kRow:
    case kCol: {
      const bool quoted = !clike && text.size() <= 69;
      if (quoted && has_line_end(text)) return "a line end";
      if (clike) return going_on_refusal(text);
      if (!quoted && text.size() > 71) return "too long";
      return "";
    }
    case kText:
      if (has_line_end(text)) return "a line end";
      if (text.size() > 80) return "too long";
      // A replaced value too long for quotes whose first word is a number
      // would read back as that number.
      if (replaces && !clike && text.size() > 69) {
        const char k = word_kind(text);
        if (k == 'i' || k == 'd') return "read as a number";
        if (k == '?') return "?";
      }
      return "";
    case kFits:
      if (!printable(text)) return "unprintable";
      if (card_chars(text) > (clike ? 72u : 68u)) return "too long";
      return "";
    case kCsv:  // keeps no header parameters at all (apply_param)
      return "";
  }
  return "";
}

void Table::snapshot() {
  undo_rows_ = rows_;
  undo_cols_ = cols_;
  undo_params_ = params_;
  undo_rset_ = rset_;
  undo_cset_ = cset_;
}

void Table::refused() {
  if (!undo_kept_) return;  // a read changed nothing
  rows_ = undo_rows_;
  cols_ = undo_cols_;
  params_ = undo_params_;
  rset_ = undo_rset_;
  cset_ = undo_cset_;
}

int Table::col_index(int id) const {
  for (size_t i = 0; i < cols_.size(); ++i)
    if (cols_[i].id == id) return static_cast<int>(i);
  return -1;
}
const MCol* Table::col_by_id(int id) const {
  int i = col_index(id);
  return i < 0 ? nullptr : &cols_[i];
}

int Table::nrows() const { return rsel_ ? static_cast<int>(rset_.size()) : actual_rows(); }
int Table::ncols_visible() const {
  return csel_ ? static_cast<int>(cset_.size()) : static_cast<int>(cols_.size());
}
const MCol* Table::visible_col(int k) const {
  if (k < 1 || k > ncols_visible()) return nullptr;
  return csel_ ? &cols_[cset_[k - 1]] : &cols_[k - 1];
}

std::vector<Cell> Table::undef_cells(const MCol& c) const {
  return std::vector<Cell>(c.nelem, undef_cell(c));
}

void Table::extend(int arow) {
  while (actual_rows() < arow) {
    std::vector<std::vector<Cell>> row;
    for (const MCol& c : cols_) row.push_back(undef_cells(c));
    rows_.push_back(row);
  }
}

int Table::actual_read(int row, bool& err) const {
  err = false;
  if (row < 1) { err = true; return 0; }
  if (rsel_) {
    if (row > static_cast<int>(rset_.size())) { err = true; return 0; }
    return rset_[row - 1];
  }
  if (row > actual_rows()) { err = true; return 0; }
  return row;
}

// A write maps the row; with a row selector, rows beyond the selection go
// after the end of the table and join it.  -1 for a row below 1.
int Table::actual_write(int row) {
  if (row < 1) return -1;
  if (!rsel_) return row;
  const int c = static_cast<int>(rset_.size());
  if (row <= c) return rset_[row - 1];
  const int n = actual_rows();
  for (int k = 1; k <= row - c; ++k) rset_.push_back(n + k);
  return n + (row - c);
}

void Table::close() {
  // A text table writes a double with its column's print format.
  if (st_ == kText && created_) {
    for (size_t i = 0; i < cols_.size(); ++i) {
      if (cols_[i].type != tyDouble) continue;
      for (auto& row : rows_)
        for (Cell& c : row[i])
          if (!c.undef) c.num = std::strtod(vos_format(cols_[i].fmt, tyDouble, c).c_str(), nullptr);
    }
  }
  open_ = false;
  rsel_ = csel_ = false;
  rset_.clear();
  cset_.clear();
}

void Table::reopen(int mode, const Op& op) {
  open_ = true;
  readonly_ = mode == 1;
  rsel_ = op.has_rsel;
  rset_.clear();
  if (rsel_) {
    for (int r = 1; r <= actual_rows(); ++r)
      for (auto [a, b] : op.rsel)
        if (r >= a && r <= b) {
          rset_.push_back(r);
          break;
        }
  }
  csel_ = false;
  cset_.clear();
  if (op.has_csel) {
    for (int id : op.csel) {
      int i = col_index(id);
      if (i >= 0) cset_.push_back(i);
    }
    csel_ = !cset_.empty();
  }
}

namespace {
// Reads through rows, column ranges and arrays convert as the storage's
// own arms do, which the contracts do not settle: a number at the
// edge of the target's range, or a fraction read as a bool, may come back
// either way.
bool edge_of_range(const MCol& c, CType ct, const Cell& v) {
  if (c.type < 0 || v.undef || ct == cT || ct == cD) return false;
  const double x = std::fabs(v.num);
  switch (ct) {
    case cS: return x > 32767.0;
    case cI: return x > 2147483646.0;
    case cR: return x > 9.9e36;
    case cB: return (x != 0 && x < 0.5) || x > 2147483646.0;
    default: return false;
  }
}

Expect error() {
  Expect e;
  e.err = true;
  return e;
}
// An error whose message names the table and each of `names`.
Expect refusal(std::vector<std::string> names) {
  Expect e = error();
  e.names = std::move(names);
  e.names_table = true;
  return e;
}
void add(Expect& e, const CVal& v, bool any, bool trim) {
  e.vals.push_back(v);
  e.any.push_back(any);
  e.trim.push_back(trim);
  e.numtext.push_back(false);
}
}  // namespace

std::optional<Expect> Table::apply(const Op& op) {
  // A read changes nothing: what a refused read undoes is nothing (and a
  // table of many rows is not copied for every cell read).
  undo_kept_ = !(op.kind == opGetElem || op.kind == opGetArr || op.kind == opGetRow ||
                 op.kind == opGetCol || op.kind == opHGet || op.kind == opHGnp);
  if (undo_kept_) snapshot();
  // Before the table is created only columns are defined (and rows allocated).
  if (!created_ && op.kind != opDefCol && op.kind != opCreate && op.kind != opAlloc) return std::nullopt;
  switch (op.kind) {
    case opDefCol:
      return define_column(op);
    case opCreate:
      created_ = open_ = true;
      readonly_ = false;
      return Expect{};
    case opPutElem:
      return put_element(op);
    case opGetElem:
      return get_element(op);
    case opPutArr:
      return put_array(op);
    case opGetArr:
      return get_array(op);
    case opPutRow:
      return put_row(op);
    case opGetRow:
      return get_row(op);
    case opPutCol:
      return put_column(op);
    case opGetCol:
      return get_column(op);
    case opRowDel:
      return delete_rows(op);
    case opRowNll:
      return null_rows(op);
    case opRowUdf:
      return undefine_row(op);
    case opRowSwp:
      return swap_rows(op);
    case opRowCpy:
      return copy_row(op);
    case opHAdd:
    case opHPut:
    case opHGet:
    case opHGnp:
      return apply_param(op);
    case opAlloc:
      // The rows allocated are room, not rows: nothing a caller reads
      // changes (a table of another storage type ignores them).
      if (created_) return std::nullopt;
      return Expect{};
    default:
      return Expect{};
  }
}

// The column an operation names and its index (`ci`): null and -1 for none.
const MCol* Table::column_of(const Op& op, int& ci) const {
  ci = op.col >= 0 ? col_index(op.col) : -1;
  return op.col >= 0 ? col_by_id(op.col) : nullptr;
}

// A column defined (before the table is created, or after).
std::optional<Expect> Table::define_column(const Op& op) {
  Expect e;
  if (created_ && readonly_) return error();
  // A column's name and units are at most 79 characters.
  const std::string given = op.name.substr(0, 79), units = op.units.substr(0, 79);
  const std::string named = column_refusal(given, units);
  if (!named.empty()) return refusal({named});
  if (op.b > 1 && !keeps(st_).arrays) return error();
  MCol c;
  c.id = static_cast<int>(op.col);
  c.given = given;
  c.name = binary(st_) ? given.substr(0, kBinaryName) : given;
  c.units = binary(st_) ? units.substr(0, kBinaryName) : units;
  c.decl = op.a;
  c.fmt = default_format(op.a);
  c.nelem = std::max(1, op.b);
  c.type = op.a;
  if (st_ == kText) {
    if (c.type == tyReal) c.type = tyDouble;
    if (c.type == tyShort) c.type = tyInt;
    if (c.type == tyBool) c.type = -8;
  }
  cols_.push_back(c);
  for (auto& row : rows_) row.push_back(undef_cells(c));
  if (csel_) cset_.push_back(static_cast<int>(cols_.size()) - 1);
  return e;
}

// An element put.
std::optional<Expect> Table::put_element(const Op& op) {
  Expect e;
  int ci = -1;
  const MCol* col = column_of(op, ci);
  if (!col) return std::nullopt;
  if (readonly_) return error();
  if (!cell_refusal(*col, op.ct, op.vals[0].txt).empty()) return refusal({col->name});
  int ar = actual_write(op.a);
  if (ar < 0) return error();
  extend(ar);
  rows_[ar - 1][ci][0] = put_conv(*col, op.ct, op.vals[0]);
  return e;
}

// An element read.
std::optional<Expect> Table::get_element(const Op& op) {
  Expect e;
  int ci = -1;
  const MCol* col = column_of(op, ci);
  if (!col) return std::nullopt;
  bool err;
  int ar = actual_read(op.a, err);
  if (err) return error();
  bool any, trim;
  const Cell& cell = rows_[ar - 1][ci][0];
  if (fits_overflow(*col, op.ct, cell)) return error();
  CVal v = get_conv(*col, op.ct, cell, op.b, any, trim);
  add(e, v, any || fits_open_real(*col, op.ct, cell), trim);
  return e;
}

// Array elements put.
std::optional<Expect> Table::put_array(const Op& op) {
  Expect e;
  int ci = -1;
  const MCol* col = column_of(op, ci);
  if (!col) return std::nullopt;
  if (readonly_) return error();
  const int n = static_cast<int>(op.vals.size());
  if (op.a < 1 || op.b < 1) return error();
  if (n < 1) return e;
  if (!(op.b == 1 && n == 1)) {
    if (!keeps(st_).arrays) return error();
    if (op.b + n - 1 > col->nelem) return error();
  }
  if (!cell_refusal(*col, op.ct, op.vals[0].txt).empty()) return refusal({col->name});
  int ar = actual_write(op.a);
  extend(ar);
  for (int k = 0; k < n; ++k) rows_[ar - 1][ci][op.b - 1 + k] = put_conv(*col, op.ct, op.vals[k]);
  return e;
}

// Array elements read.
std::optional<Expect> Table::get_array(const Op& op) {
  Expect e;
  int ci = -1;
  const MCol* col = column_of(op, ci);
  if (!col) return std::nullopt;
  if (op.a < 1 || op.b < 1) return error();
  if (op.c < 1) { e.count = 0; return e; }
  if (!(op.b == 1 && op.c == 1) && !keeps(st_).arrays) return error();
  bool err;
  int ar = actual_read(op.a, err);
  if (err) return error();
  int cnt = std::min(op.c, col->nelem - op.b + 1);
  if (cnt < 0) cnt = 0;
  e.count = cnt;
  for (int k = 0; k < cnt; ++k)
    if (fits_overflow(*col, op.ct, rows_[ar - 1][ci][op.b - 1 + k])) return error();
  for (int k = 0; k < cnt; ++k) {
    bool any, trim;
    const Cell& cell = rows_[ar - 1][ci][op.b - 1 + k];
    CVal v = get_conv(*col, op.ct, cell, op.d, any, trim);
    if (!(op.b == 1 && op.c == 1)) any = any || edge_of_range(*col, op.ct, cell);
    add(e, v, any, trim);
  }
  return e;
}

// A row put, column by column.
std::optional<Expect> Table::put_row(const Op& op) {
  Expect e;
  std::vector<int> idx;
  std::vector<CVal> vals;
  for (size_t k = 0; k < op.cols.size(); ++k) {
    int i = col_index(op.cols[k]);
    if (i >= 0) { idx.push_back(i); vals.push_back(op.vals[k]); }
  }
  if (idx.empty()) return std::nullopt;
  if (readonly_) return error();
  for (size_t k = 0; k < idx.size(); ++k)
    if (!cell_refusal(cols_[idx[k]], op.ct, vals[k].txt.substr(0, std::max(op.b, 0))).empty())
      return refusal({cols_[idx[k]].name});
  int ar = actual_write(op.a);
  if (ar < 0) return error();
  extend(ar);
  for (size_t k = 0; k < idx.size(); ++k) {
    CVal v = vals[k];
    if (op.ct == cT && static_cast<int>(v.txt.size()) > op.b) v.txt.resize(op.b);
    rows_[ar - 1][idx[k]][0] = put_conv(cols_[idx[k]], op.ct, v);
  }
  return e;
}

// A cell read through a row or a column range (`width` the room of a
// text): its value, whether it may come back either way, and its null
// flag (-1 where it may come back either way).
void Table::add_read(Expect& e, const MCol& c, CType ct, const Cell& cell, int width) const {
  bool any, trim;
  CVal v;
  int flag;
  v = get_conv(c, ct, cell, width, any, trim);
  any = any || edge_of_range(c, ct, cell);
  flag = null_flag(c, ct, v, cell);
  add(e, v, any, trim);
  e.flags.push_back(any ? -1 : flag);
}

// A row read, column by column.
std::optional<Expect> Table::get_row(const Op& op) {
  Expect e;
  std::vector<int> idx;
  for (int id : op.cols)
    if (col_index(id) >= 0) idx.push_back(col_index(id));
  if (idx.empty()) return std::nullopt;
  bool err;
  int ar = actual_read(op.a, err);
  if (err) return error();
  for (int i : idx)
    if (fits_overflow(cols_[i], op.ct, rows_[ar - 1][i][0])) return error();
  for (int i : idx) add_read(e, cols_[i], op.ct, rows_[ar - 1][i][0], op.b);
  return e;
}

// A column range put.
std::optional<Expect> Table::put_column(const Op& op) {
  Expect e;
  int ci = -1;
  const MCol* col = column_of(op, ci);
  if (!col) return std::nullopt;
  if (readonly_) return error();
  // Every text is looked at before any row changes.
  for (int r = op.a; r <= op.b; ++r)
    if (!cell_refusal(*col, op.ct, op.vals[r - op.a].txt.substr(0, std::max(op.c, 0))).empty())
      return refusal({col->name});
  if (op.b < op.a) return error();
  if (op.a < 1) {
    // The last row is mapped (and the table extended to it) first.
    if (op.b >= 1) extend(actual_write(op.b));
    return error();
  }
  for (int r = op.a; r <= op.b; ++r) {
    int ar = actual_write(r);
    extend(ar);
    CVal v = op.vals[r - op.a];
    if (op.ct == cT && static_cast<int>(v.txt.size()) > op.c) v.txt.resize(op.c);
    rows_[ar - 1][ci][0] = put_conv(*col, op.ct, v);
  }
  return e;
}

// A column range read.
std::optional<Expect> Table::get_column(const Op& op) {
  Expect e;
  int ci = -1;
  const MCol* col = column_of(op, ci);
  if (!col) return std::nullopt;
  {
    bool err;
    actual_read(op.a, err);
    if (err) return error();
    actual_read(op.b, err);
    if (err) return error();
  }
  if (op.b < op.a) return e;
  std::vector<int> ars;
  for (int r = op.a; r <= op.b; ++r) {
    bool err;
    int ar = actual_read(r, err);
    if (err) return error();
    ars.push_back(ar);
  }
  for (int ar : ars)
    if (fits_overflow(*col, op.ct, rows_[ar - 1][ci][0])) return error();
  for (int ar : ars) add_read(e, *col, op.ct, rows_[ar - 1][ci][0], op.c);
  return e;
}

// Rows deleted.
std::optional<Expect> Table::delete_rows(const Op& op) {
  Expect e;
  const int f = op.a, l = op.b;
  if (f < 1 || l < 1) return error();
  if (f > l) return e;
  if (readonly_) return error();
  if (!rsel_) {
    const int L = std::min(l, actual_rows());
    if (f > actual_rows()) return e;
    rows_.erase(rows_.begin() + (f - 1), rows_.begin() + L);
    return e;
  }
  const int c = static_cast<int>(rset_.size());
  if (l < c) return error();
  if (f > c) return e;
  const int r = rset_[f - 1];
  const int d = actual_rows() - r + 1;
  if (d - 1 > c - f) return error();
  rows_.resize(actual_rows() - d);
  rset_.resize(f - 1);
  return e;
}

// Rows set to undefined, every column.
std::optional<Expect> Table::null_rows(const Op& op) {
  Expect e;
  if (readonly_) return error();
  if (op.b < op.a) return error();
  int af, al;
  if (rsel_) {
    const int c = static_cast<int>(rset_.size());
    if (op.a > c || op.a < 1) return e;
    af = rset_[op.a - 1];
    al = op.b > c ? actual_rows() : rset_[op.b - 1];
  } else {
    if (op.a > actual_rows()) return e;
    af = std::max(op.a, 1);
    al = std::min(op.b, actual_rows());
  }
  for (int r = af; r <= al; ++r)
    for (size_t i = 0; i < cols_.size(); ++i) rows_[r - 1][i] = undef_cells(cols_[i]);
  return e;
}

// The cells of some columns of a row set to undefined.
std::optional<Expect> Table::undefine_row(const Op& op) {
  Expect e;
  std::vector<int> idx;
  for (int id : op.cols)
    if (col_index(id) >= 0) idx.push_back(col_index(id));
  if (idx.empty()) return std::nullopt;
  if (readonly_) return error();
  if (op.a < 1) return error();
  if (op.a > nrows()) {
    extend(actual_write(op.a));
    return e;
  }
  bool err;
  int ar = actual_read(op.a, err);
  for (int i : idx) rows_[ar - 1][i] = undef_cells(cols_[i]);
  return e;
}

// Two rows swapped.
std::optional<Expect> Table::swap_rows(const Op& op) {
  Expect e;
  if (readonly_) return error();
  if (op.a == op.b) return e;
  const bool stored = keeps(st_).stored_rows;
  if (!stored && cols_.empty()) return e;  // no cells to swap
  if (op.a < 1 && op.b < 1) return error();
  if (!stored && (op.a < 1 || op.b < 1)) return error();
  if (stored && (op.a < 1) != (op.b < 1)) {
    // Both rows are mapped for writing, the higher first.
    extend(actual_write(std::max(op.a, op.b)));
    return error();
  }
  if (!stored) {
    // Other tables swap cell by cell through the element routines: a
    // row beyond the end fails its get.
    if (std::max(op.a, op.b) > nrows()) return error();
  }
  int hi = std::max(op.a, op.b), lo = std::min(op.a, op.b);
  int ahi = actual_write(hi);
  extend(ahi);
  int alo = actual_write(lo);
  extend(alo);
  std::swap(rows_[ahi - 1], rows_[alo - 1]);
  return e;
}

// A row copied over another.
std::optional<Expect> Table::copy_row(const Op& op) {
  Expect e;
  if (readonly_) return error();
  if (!keeps(st_).stored_rows && cols_.empty()) return e;  // copied column by column: none
  bool err;
  int ai = actual_read(op.a, err);
  if (err) return error();
  int ao = actual_write(op.b);
  if (ao < 0) return error();
  extend(ao);
  rows_[ao - 1] = rows_[ai - 1];
  return e;
}

namespace {

// The number a parameter written as a double, real, int or bool reads back
// as, in every storage type: a double exactly, a real as the double its
// text (number_text) reads as.
double stored_num(Store, CType ct, double v) {
  switch (ct) {
    case cD: return v;
    case cR:
      if (static_cast<float>(v) == kIndefR) return std::strtod(g("%.7g", kIndefR).c_str(), nullptr);
      return std::strtod(number_text(v, true).c_str(), nullptr);
    case cB: return v != 0 ? 1 : 0;
    default: return v;
  }
}

// An int parameter of the undefined int, which is written "INDEF" (binary
// and text tables) and reads back as the undefined value of every type.
bool undef_int(const MParam& p) { return p.kind == 'i' && p.num == kIndefI && !p.digits; }

// How a text table types a parameter afresh: by the first word of its
// value as the table writes it ('c' for HISTORY and COMMENT, '?' when the
// word's reading is not plain).
char text_kind(const MParam& p) {
  if (p.kind == 'c') return 'c';
  if (p.kind == 't' && p.quoted) return 't';
  if (undef_int(p)) return 'd';  // written INDEF
  if (p.kind == 'b') return 'b';  // written T or F
  if (p.kind == 'd' || p.kind == 'r') {
    // A whole real is written with ".0", so it reads back as a real.
    const char k = word_kind(number_text(p.num, p.kind == 'r'));
    return k == 'i' ? 'd' : k;
  }
  return word_kind(p.kind == 'i' ? g("%.0f", p.num) : p.text);
}

char kind_of(CType ct) {
  switch (ct) {
    case cB: return 'b';
    case cD: return 'd';
    case cR: return 'r';
    case cI: return 'i';
    default: return 't';
  }
}

}  // namespace

Expect Table::apply_param(const Op& op) {
  Expect e;
  const std::string kw = upper8(op.name);
  auto find = [&]() -> MParam* {
    for (MParam& p : params_)
      if (p.kw == kw && p.kind != 'c') return &p;
    return nullptr;
  };
  const bool clike = comment_like(op.name);

  if (op.kind == opHAdd || op.kind == opHPut) {
    if (readonly_) return error();
    if (!keeps(st_).params) return refusal({});
    if (op.ct == cT) {
      if (op.kind == opHPut && clike && st_ != kFits) return error();
      MParam* p = clike ? nullptr : find();
      if (!clike && !p && op.kind == opHPut && st_ != kFits) return error();
      const std::string why = header_refusal(op.name, op.vals[0].txt, p != nullptr);
      if (why == "?") {
        e.may_refuse = true;
      } else if (!why.empty()) {
        Expect x = error();
        x.names = {op.name};
        return x;
      }
      if (clike) {
        params_.push_back(MParam{kw, 'c', op.vals[0].txt, 0});
        return e;
      }
      if (!p) {
        MParam np{kw, 't', op.vals[0].txt, 0};
        // A text table quotes a new text whose first word is a number, so
        // that it reads back whole.
        const char k = word_kind(np.text);
        np.quoted = st_ == kText && k != 't' && more_words(np.text);
        params_.push_back(np);
        return e;
      }
      p->kind = 't';
      p->text = op.vals[0].txt;
      p->quoted = p->text.size() <= 69;
      return e;
    }
    if (clike) return error();
    MParam* p = find();
    const double v = op.vals[0].num;
    if (!p) {
      if (op.kind == opHPut && st_ != kFits) return error();
      params_.push_back(MParam{kw, kind_of(op.ct), "", stored_num(st_, op.ct, v)});
      return e;
    }
    if (st_ == kFits && p->kind == 't') {
      // A FITS keyword keeps the kind of value it had: a string.
      switch (op.ct) {
        case cD: p->text = number_text(v, false); break;
        case cR: p->text = number_text(v, true); break;
        case cI:
          p->text = v == kIndefI ? "INDEF" : std::to_string(static_cast<long long>(v));
          break;
        default: p->text = v != 0 ? "TRUE" : "FALSE"; break;
      }
      while (!p->text.empty() && p->text.back() == ' ') p->text.pop_back();
      return e;
    }
    if (st_ == kFits && p->kind == 'b') {
      p->num = v != 0 ? 1 : 0;
      return e;
    }
    p->kind = kind_of(op.ct);
    p->num = stored_num(st_, op.ct, v);
    p->text.clear();
    return e;
  }

  if (op.kind == opHGet) {
    MParam* p = find();
    if (!p) return error();
    CVal r;
    bool any = p->unsure, trim = false;
    if (op.ct == cT) {
      if (p->kind == 'b' && st_ == kText) {
        // A text table's line holds a logical as T or F, given as it is.
        r.txt = std::string(p->num != 0 ? "T" : "F").substr(0, op.a);
        add(e, r, any, false);
        return e;
      }
      if (p->kind == 't') {
        r.txt = p->text.substr(0, op.a);
      } else {
        // A number's text: compared by the number it reads as (its digits
        // cut short by a small buffer are not).
        trim = true;
        any = any || op.a < 25;
        if (p->kind == 'b' && st_ == kFits)
          r.txt = p->num != 0 ? "T" : "F";
        else
          r.txt = g("%.17g", p->num);
        e.may_refuse = false;
      }
      add(e, r, any || p->unsure, trim);
      if (p->kind != 't') {
        e.vals.back().num = p->num;
        e.numtext.back() = true;
      }
      return e;
    }
    // The value as a double first.
    double d = kIndefD;
    bool have = true;
    if (p->kind == 't') {
      const std::string s = p->text;
      const std::string l = lower(s);
      char* end = nullptr;
      double x = std::strtod(s.c_str(), &end);
      bool plain = !s.empty() && end == s.c_str() + s.size() &&
                   s.find_first_not_of("0123456789.-+eE") == std::string::npos;
      if (plain) d = x;
      else if (!s.empty() && (std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '-' ||
                              s[0] == '+' || s[0] == '.'))
        any = true;
      else if (!s.empty() && std::strchr("tTfFiInNeEdD", s[0]) != nullptr && st_ == kFits)
        any = true;
      else if (!s.empty() && std::strchr("iInNeEdD", s[0]) != nullptr)
        any = true;
      else
        have = false;
      if (op.ct == cB) {
        if (st_ == kFits) {
          std::string u = s;
          if (!u.empty() && (u[0] == 'T' || u[0] == 't')) { r.num = 1; any = false; }
          else if (!u.empty() && (u[0] == 'F' || u[0] == 'f')) { r.num = 0; any = false; }
          else r.num = (have && !any && d != kIndefD && nearest(d) != 0) ? 1 : 0;
        } else {
          if (l == "yes" || l == "y" || l == "true" || l == "t") { r.num = 1; any = false; }
          else if (l == "no" || l == "n" || l == "false" || l == "f") { r.num = 0; any = false; }
          else r.num = (have && !any && nearest(d) == 1) ? 1 : 0;
        }
        add(e, r, any || p->unsure, false);
        return e;
      }
      (void)have;
    } else {
      d = st_ != kFits && undef_int(*p) ? kIndefD : p->num;
    }
    switch (op.ct) {
      case cD: r.num = d; break;
      case cR: r.num = d == kIndefD ? kIndefR : static_cast<float>(d); break;
      case cI: r.num = d == kIndefD || std::fabs(nearest(d)) > 2147483647.0 ? kIndefI : nearest(d); break;
      case cB:
        if (st_ == kFits) r.num = (p->kind == 'b' ? p->num != 0 : nearest(d) != 0) ? 1 : 0;
        else r.num = (d != kIndefD && nearest(d) == 1) ? 1 : 0;
        break;
      default: break;
    }
    add(e, r, any || p->unsure, false);
    return e;
  }

  // opHGnp: parameter n of a binary or text table (FITS numbers the cards
  // of the extension's own keywords too: not compared).
  if (st_ == kFits) {
    e.any.assign(3, true);
    e.vals.resize(3);
    e.trim.assign(3, false);
    e.numtext.assign(3, false);
    return e;
  }
  const int n = op.a;
  CVal kwv, type, val;
  if (n < 1 || n > static_cast<int>(params_.size())) {
    add(e, kwv, false, false);
    type.num = 0;
    add(e, type, false, false);
    add(e, val, false, false);
    return e;
  }
  const MParam& p = params_[n - 1];
  kwv.txt = p.kw;
  add(e, kwv, false, false);
  const bool numeric = p.kind != 't' && p.kind != 'c';
  bool anycode = false;
  int code;
  if (st_ == kText) {
    const char k = text_kind(p);
    code = k == 'i' ? 4 : k == 'd' ? 7 : k == 'b' ? 1 : 2;
    anycode = k == '?';
  } else {
    code = p.kind == 'b' ? 1 : p.kind == 'i' ? 4 : p.kind == 'r' ? 6 : p.kind == 'd' ? 7 : 2;
  }
  type.num = code;
  add(e, type, anycode || p.unsure, false);
  if (st_ == kText && p.kind == 'b') {
    // A text table's line holds a logical as T or F.
    val.txt = p.num != 0 ? "T" : "F";
    add(e, val, p.unsure, false);
  } else if (numeric) {
    val.txt = g("%.17g", p.num);
    val.num = p.num;
    add(e, val, p.unsure, true);
    e.numtext.back() = true;
  } else {
    val.txt = p.text.substr(0, kGnpValue);
    add(e, val, p.unsure, false);
  }
  return e;
}

Table Table::copy_to(Store out) const {
  Table t(out);
  t.created_ = true;
  t.open_ = false;
  for (const MCol& c : cols_) {
    MCol o = c;
    o.type = c.type;
    o.given = c.name;
    if (binary(out)) {
      o.name = c.name.substr(0, kBinaryName);
      o.units = c.units.substr(0, kBinaryName);
    }
    if (out == kText) {
      if (o.type == tyReal) o.type = tyDouble;
      if (o.type == tyShort) o.type = tyInt;
      if (o.type == tyBool) o.type = -8;
    }
    t.cols_.push_back(o);
  }
  for (int r = 1; r <= actual_rows(); ++r) {
    std::vector<std::vector<Cell>> row;
    for (size_t i = 0; i < cols_.size(); ++i) {
      const MCol& c = cols_[i];
      CType ct = c.type < 0 ? cT
                 : c.type == tyBool || c.type == tyShort ? cS
                 : c.type == tyInt ? cI
                 : c.type == tyReal ? cR : cD;
      std::vector<Cell> cells;
      for (int k = 0; k < c.nelem; ++k) {
        bool any, trim;
        const Cell& from = rows_[r - 1][i][k];
        // A bool copied into text reads yes or no (undefined: INDEF, as
        // the undefined short it is copied as).
        const CType as = c.type == tyBool && t.cols_[i].type < 0 && !from.undef ? cB : ct;
        CVal v = get_conv(c, as, from, kMaxLine, any, trim);
        cells.push_back(t.put_conv(t.cols_[i], as, v));
      }
      row.push_back(cells);
    }
    t.rows_.push_back(row);
  }
  for (const MParam& p : params_) {
    MParam q = p;
    if (st_ == kText && out != kText && p.kind != 'c') {
      // Copied as the text table types it.
      const char k = text_kind(p);
      if (k == 'i' || k == 'd') {
        if (p.kind == 't') q.num = number_of(p.text.substr(0, p.text.find(' ')));
        if (undef_int(p)) q.num = kIndefD;
        q.kind = k;
      }
      q.unsure = k == '?';
    }
    if ((st_ == kFits || out == kFits) && st_ != out) {
      // Copied one by one through their typed form.
      // A FITS card holds no reals apart from doubles; a whole number
      // beyond the int range goes into a card as the integer it is.
      if (q.kind == 'r' && st_ == kFits) q.kind = 'd';
      // A FITS card holds an undefined int as its digits, and so does the copy.
      q.digits = st_ == kFits && q.kind == 'i';
    }
    t.params_.push_back(q);
  }
  return t;
}

// A copy is refused, before its file is made, when the output cannot keep
// what the input holds: a FITS output a header text, column name or units
// longer than its cards hold or with a line end; a binary output a header
// text longer than its records hold (a text table's: 69 characters in
// quotes, 71 without; a HISTORY or COMMENT text goes on in further
// records), two names alike in their first 20 characters, or an undefined
// cell of a bool column (a binary bool has none); a csv output header
// parameters (those a FITS input carries: its keywords and EXTNAME, not
// its structure), units, arrays, a text cell with a line end, or an
// undefined cell of a bool column.
std::string Table::copy_refusal(Store out) const {
  if (out == st_) return "";
  if (out == kFits) {
    for (const MParam& p : params_) {
      if (p.kind != 't' && p.kind != 'c') continue;
      if (!printable(p.text) || card_chars(p.text) > (p.kind == 'c' ? 72u : 68u))
        return "header parameter " + p.kw;
    }
    for (const MCol& c : cols_)
      for (const std::string* w : {&c.name, &c.units})
        if (!printable(*w) || card_chars(*w) > 68) return "column " + c.name;
    return "";
  }
  const Keeps& k = keeps(out);
  if (!k.params && !params_.empty()) return "header parameters";
  for (const MCol& c : cols_) {
    if (!k.units && !c.units.empty()) return "units of column " + c.name;
    if (!k.arrays && c.nelem > 1) return "array column " + c.name;
    if (!k.cell_line_ends && c.type < 0)
      for (const auto& row : rows_)
        for (const Cell& e : row[col_index(c.id)])
          if (!e.undef && has_line_end(e.txt)) return "a line end in column " + c.name;
  }
  if (!k.undefined_logicals)
    for (size_t i = 0; i < cols_.size(); ++i) {
      if (cols_[i].type != tyBool) continue;
      for (const auto& row : rows_)
        for (const Cell& e : row[i])
          if (e.undef) return "column " + cols_[i].name;
    }
  if (!binary(out)) return "";
  for (const MParam& p : params_) {
    if (p.kind == 'c' && !going_on_refusal(p.text).empty()) return "header parameter " + p.kw;
    if (p.kind != 't') continue;
    if (p.text.size() > (p.quoted ? 69u : 71u)) return "header parameter " + p.kw;
  }
  for (size_t i = 0; i < cols_.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (lower(cols_[i].name.substr(0, kBinaryName)) ==
              lower(cols_[j].name.substr(0, kBinaryName)) &&
          lower(cols_[i].name) != lower(cols_[j].name))
        return "column " + cols_[i].name;
  return "";
}

const char* op_name(OpKind k) {
  static const char* names[] = {"defcol", "create", "putelem", "getelem", "putarr", "getarr",
                                "putrow", "getrow", "putcol", "getcol",  "rowdel", "rownll",
                                "rowudf", "rowswp", "rowcpy", "hadd",    "hput",   "hget",
                                "hgnp",   "check",  "reopen", "copy",    "session", "alloc"};
  return names[k];
}

}  // namespace model
