// The in-memory text table: columns, sizes, keyword lines, create and close.
#include "text_model.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <climits>
#include <typeinfo>

#include "tablelib/core/tables.h"
#include "tablelib/core/tbconv.h"
#include "tablelib/text/tbtext.h"
#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "vos/error.h"
#include "vos/files.h"
#include "vos/indef.h"
#include "vos/memory.h"
#include "vos/scan.h"

using tbl::Column;
using tbl::Table;

namespace tbtext {

void fail(int code, const std::string& message) { vos::error(code, message); }

TextColumn& cells(Column* cp) {
  // Asked for every cell read or stored: the type compared at once (the
  // type is final), not searched for as a cast does.
  tbl::BackendData* store = cp->store.get();
  if (store != nullptr && typeid(*store) == typeid(TextColumn)) return *static_cast<TextColumn*>(store);
  auto* tc = dynamic_cast<TextColumn*>(store);
  if (tc == nullptr)
    fail(tbl::kErrDataType, "text table column has no data; table or memory corrupted?");
  return *tc;
}

void TextCells::set(std::size_t i, std::string_view text) {
  assert(i < at_.size());
  text = text.substr(0, kMaxText);
  if (text.empty()) {
    at_[i] = 0;
    return;
  }
  if (chars_.size() + text.size() > check_at_) {
    // The text may be another cell's: kept aside while the block moves.
    if (text.data() >= chars_.data() && text.data() < chars_.data() + chars_.size()) {
      const std::string own(text);
      compact();
      return set(i, own);
    }
    compact();
  }
  const unsigned long long off = chars_.size();
  chars_.append(text);
  at_[i] = off << kLenBits | text.size();
}

void TextCells::reserve(std::size_t cells, std::size_t chars) {
  at_.reserve(cells);
  chars_.reserve(chars);
}

void TextCells::prefault_room() {
  vos::prefault(at_.data(), at_.capacity() * sizeof at_[0]);
  vos::prefault(chars_.data(), chars_.capacity());
}

void TextCells::compact() {
  std::size_t live = 0;
  for (unsigned long long a : at_) live += a & kLenMask;
  if (2 * live < chars_.size()) {
    std::string kept;
    kept.reserve(live + live / 2);
    for (unsigned long long& a : at_) {
      const std::size_t len = a & kLenMask;
      if (len == 0) {
        a = 0;
        continue;
      }
      const unsigned long long off = kept.size();
      kept.append(chars_, a >> kLenBits, len);
      a = off << kLenBits | len;
    }
    chars_ = std::move(kept);
  }
  check_at_ = std::max<std::size_t>(2 * chars_.size(), 1 << 16);
}

void resize_cells(Column* cp, int rows) {
  TextColumn& tc = cells(cp);
  std::size_t n = static_cast<std::size_t>(std::max(rows, 0));
  if (is_double(cp)) tc.d.resize(n, tbl::kIndefD);
  else if (is_int(cp)) tc.i.resize(n, tbl::kIndefI);
  else tc.s.resize(n);
}

void undefine(Column* cp, int row, const char* message) {
  TextColumn& tc = cells(cp);
  std::size_t r = static_cast<std::size_t>(row - 1);
  if (is_double(cp) && r < tc.d.size()) tc.d[r] = tbl::kIndefD;
  else if (is_int(cp) && r < tc.i.size()) tc.i[r] = tbl::kIndefI;
  else if (is_text(cp) && r < tc.s.size()) tc.s.clear(r);
  else if (!is_double(cp) && !is_int(cp) && !is_text(cp)) fail(tbl::kErrGeneral, message);
}

namespace {

// The cells a column holds: those of the array of its type.
[[maybe_unused]] std::size_t cell_count(Column* cp) {
  TextColumn& tc = cells(cp);
  return is_double(cp) ? tc.d.size() : is_int(cp) ? tc.i.size() : tc.s.size();
}

}  // namespace

void grow_rows(Table* tp, int rows) {
  if (rows > tp->allrows) tbl::tbtchs(tp, -1, -1, -1, rows);
  // Every column holds a cell for each allocated row.
  for ([[maybe_unused]] auto& c : tp->cols)
    assert(!c->store || cell_count(c.get()) >= static_cast<std::size_t>(tp->allrows));
}

bool read_double(std::string_view text, double& v) {
  std::size_t ip = 0;
  double d = 0;
  if (vos::ctod(text, ip, d) == 0) return tbl::read_number(text, v);  // an infinity
  v = d;
  return true;
}

bool read_long(std::string_view text, long& v) {
  std::size_t ip = 0;
  long l = 0;
  if (vos::ctol(text, ip, l) == 0) return false;
  v = l;
  return true;
}

int round_int(double v) {
  if (vos::is_indef(v) || !(v > -2147483647.5 && v < 2147483647.5)) return tbl::kIndefI;
  double r = v < 0 ? -static_cast<double>(static_cast<long long>(-v + 0.5))
                   : static_cast<double>(static_cast<long long>(v + 0.5));
  if (r < -2147483647.0 || r > 2147483647.0) return tbl::kIndefI;
  return static_cast<int>(r);
}

bool format_fits(std::string_view fmt, int dtype) {
  std::size_t i = 0;
  if (i >= fmt.size() || fmt[i] != '%') return false;
  ++i;
  if (i < fmt.size() && fmt[i] == '-') ++i;
  while (i < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[i]))) ++i;
  if (i < fmt.size() && fmt[i] == '.') {
    ++i;
    while (i < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[i]))) ++i;
  }
  if (i + 1 != fmt.size()) return false;
  char c = fmt[i];
  std::string_view ok;
  // A double shown as a whole number ("%20d", as a column of 64-bit
  // integers is shown) keeps that format: it shows every digit.
  if (dtype == tbl::kTyDouble || dtype == tbl::kTyReal) ok = "fgeEGhHmMd";
  else if (dtype == tbl::kTyInt || dtype == tbl::kTyShort) ok = "dxo";
  else if (dtype == tbl::kTyBool) ok = "b";
  else if (dtype < 0) ok = "s";
  return ok.find(c) != std::string_view::npos;
}

std::string usable_format(const Column* cp) {
  if (format_fits(cp->format, cp->dtype)) return cp->format;
  std::string out;
  tbl::tbbadf("", cp->dtype, cp->length, out, tbl::kSzColText);
  return out;
}

}  // namespace tbtext

using namespace tbtext;

namespace tbl {

namespace {

std::string text_column_place(const Table* tp, const Column* cp) {
  return "column `" + cp->name + "' of table `" + tp->name + "'";
}

}  // namespace

// Maps a new column's type onto the in-memory types and gives it its array.
void tbzadd(Table* tp, Column* cp) {
  int t = cp->dtype;
  if (t == kTyReal) t = kTyDouble;
  else if (t == kTyShort) t = kTyInt;
  else if (t == kTyBool) t = -8;
  else if (t == kTyChar) t = -std::min(2 * std::max(cp->length, 1), kMaxTextWidth);
  else if (t < -kMaxTextWidth)
    fail(tbl::kErrGeneral, "tbzadd:  strings of " + std::to_string(-t) +
                               " characters are wider than a text "
                               "table holds (" +
                               std::to_string(kMaxTextWidth) + ") (" + text_column_place(tp, cp) +
                               ")");
  else if (t != kTyDouble && t != kTyInt && !(t < 0 && t >= -kMaxTextWidth))
    fail(tbl::kErrGeneral, "tbzadd:  invalid data type (" + text_column_place(tp, cp) + ")");
  if (cp->nelem != 1)
    fail(tbl::kErrGeneral, "tbzadd:  a column of " + std::to_string(cp->nelem) +
                               " elements can't be held in "
                               "a text table, whose cells hold one (" +
                               text_column_place(tp, cp) + ")");
  cp->dtype = t;
  cp->stored_type = t;
  cp->nelem = 1;
  cp->length = t == kTyDouble ? 4 : t == kTyInt ? 2 : (-t + 1) / 2;
  auto tc = std::make_unique<TextColumn>();
  cp->store = std::move(tc);
  resize_cells(cp, tp->allrows);
}

// Grows the keyword-line array and the column arrays to the sizes the
// descriptor now holds; nothing ever shrinks.
void tbzsiz(Table* tp, int oldmaxpar, int oldallrows) {
  (void)oldmaxpar;
  if (tp->keylines.size() < static_cast<std::size_t>(std::max(tp->maxpar, 0)))
    tp->keylines.resize(static_cast<std::size_t>(tp->maxpar));
  if (tp->allrows > oldallrows)
    for (auto& c : tp->cols)
      if (c->store) resize_cells(c.get(), tp->allrows);
}

// Stores a keyword line as header parameter n (n <= 0 appends).
void tbzkey(Table* tp, std::string_view line, int parnum) {
  if (line.empty()) return;
  int n = parnum <= 0 ? tp->npar + 1 : parnum;
  if (n > tp->npar + 1) tbterr(tp, tbl::kErrGeneral, "tbzkey:  keyword number is out of range");
  if (n > tp->maxpar) tbtchs(tp, tp->npar + 128, -1, -1, -1);
  if (tp->keylines.size() < static_cast<std::size_t>(n))
    tp->keylines.resize(static_cast<std::size_t>(std::max(n, tp->maxpar)));
  std::string s(line);
  if (!s.empty() && s.back() == '\n') s.pop_back();
  assert(n >= 1 && static_cast<std::size_t>(n) <= tp->keylines.size());
  tp->keylines[static_cast<std::size_t>(n - 1)] = std::move(s);
  tp->npar = std::max(tp->npar, n);
  tp->modified = true;
}

// Makes the in-memory table of a new text table and opens its file.
void tbznew(Table* tp) {
  // A new file appears whole at close; until then the name must stay free.
  if (on_stream(tp))
    tp->fd = vos::open(tp->name, tp->iomode, vos::TEXT_FILE);
  else if (vos::access(tp->name))
    vos::error(vos::SYS_FACCESS, "File already exists (" + tp->name + ")");
  if (tp->allrows <= 0) tp->allrows = 100;
  if (!tp->store) tp->store = std::make_unique<TextTable>();
  for (auto& c : tp->cols) tbzadd(tp, c.get());
  if (tp->maxpar <= 0) tp->maxpar = 128;
  if (tp->keylines.size() < static_cast<std::size_t>(tp->maxpar))
    tp->keylines.resize(static_cast<std::size_t>(tp->maxpar));
}

// Makes room for rows up to `row` (the core counts them).
void tbzwer(Table* tp, int row) {
  if (row > tp->allrows) grow_rows(tp, row + 1000);
}

// Writes the table when it was created or opened and then changed (the
// core's close calls it only for a table not discarded), then frees the
// in-memory table.
void tbzclo(Table* tp) {
  auto* tt = dynamic_cast<TextTable*>(tp->store.get());
  bool failed = tt != nullptr && tt->load_failed;
  if (tp->opened && tp->modified && !tp->readonly && !failed) tbzwrt(tp);
  for (auto it = tp->cols.rbegin(); it != tp->cols.rend(); ++it) (*it)->store.reset();
  tp->comments.clear();
  tp->keylines.clear();
}

}  // namespace tbl
