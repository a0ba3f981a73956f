// The model of the random change session test (fits_session_model.h):
// each rule as docs/tables.md states it, the section named beside it.
#include "tablelib/fits/testing/fits_session_model.h"

#include <fitsio.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fitsession {

namespace {

constexpr long long kUnsignedShortZero = 32768;
constexpr long long kSignedByteZero = -128;
constexpr int kScaledScale = 2, kScaledZero = 10;  // Kind::Js
constexpr double kPast128 = 1.7e38;                // past every __int128
constexpr int kWideField = 10;                     // an ASCII I field of 64-bit integers

bool vos_indef(double d) { return d == kIndefD || d == static_cast<double>(kIndefR); }

std::string trimmed(const std::string& t) {
  const std::size_t a = t.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return t.substr(a, t.find_last_not_of(' ') - a + 1);
}

// A number put: undefined (the caller's INDEF, a text of no number), an
// exact integer (an int, a short, a bool, an integer text) or not, and
// its double (of "-0" -0.0).
struct Number {
  bool undef = false;
  bool exact = false;
  __int128 i = 0;
  double d = 0;
  double x() const { return d; }
};

// "A text put into a number column is read as the number it is (2.5,
// -1.5e3, inf, -inf; a 64-bit column's integer digit for digit)"; one
// that reads as no number (INDEF, zz, nan) is undefined.  Blanks around
// it are no part of it.
Number text_number(const std::string& text) {
  Number n;
  const std::string t = trimmed(text);
  if (t.empty() || t == "INDEF") {
    n.undef = true;
    return n;
  }
  std::size_t k = t[0] == '+' || t[0] == '-' ? 1 : 0;
  const bool digits = k < t.size() && t.size() - k <= 30 &&
                      std::all_of(t.begin() + static_cast<long>(k), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  n.d = std::strtod(t.c_str(), nullptr);
  if (digits) {
    for (; k < t.size(); ++k) n.i = n.i * 10 + (t[k] - '0');
    if (t[0] == '-') n.i = -n.i;
    n.exact = true;
    return n;
  }
  // The number a text begins with is the number it holds ("a text [reads]
  // as a number when it holds one", halvo/c_tables.h: 1e of 1e3 cut to two
  // characters holds 1); a NaN ("nan") is no number.
  char* end = nullptr;
  n.d = std::strtod(t.c_str(), &end);
  n.undef = end == t.c_str() || std::isnan(n.d);
  return n;
}

// The number a value of a caller type puts ("An undefined value (the
// caller's type's INDEF ...)").
Number number_of(const Value& v) {
  Number n;
  switch (v.type) {
    case 'd': n.undef = vos_indef(v.d), n.d = v.d; break;
    case 'r': n.undef = v.d == static_cast<double>(kIndefR), n.d = v.d; break;
    case 'i': n.undef = v.i == kIndefI, n.exact = true, n.i = v.i, n.d = static_cast<double>(v.i); break;
    case 's': n.undef = v.i == kIndefS, n.exact = true, n.i = v.i, n.d = static_cast<double>(v.i); break;
    case 'b': n.exact = true, n.i = v.i != 0 ? 1 : 0, n.d = static_cast<double>(n.i); break;
    default: n = text_number(v.t); break;
  }
  return n;
}

// "Wherever a column stores integers, a number is rounded to the nearest
// integer, halves away from zero, whatever its caller type"; false for a
// NaN, an infinity and what no 128-bit integer holds.
bool integer_of(const Number& n, __int128& r) {
  if (n.exact) {
    r = n.i;
    return true;
  }
  const double rr = std::round(n.d);
  if (!(std::fabs(rr) < kPast128)) return false;
  r = static_cast<__int128>(rr);
  return true;
}

Outcome refused() {
  Outcome o;
  o.what = Outcome::kRefused;
  return o;
}
Outcome undefined(const Column& col) {
  Outcome o;
  o.what = null_kind(col) == Null::kNone ? Outcome::kRefused : Outcome::kUndefined;
  return o;
}
Outcome integer(__int128 v) {
  Outcome o;
  o.e.i = v;
  return o;
}
Outcome real(double d) {
  Outcome o;
  o.e.d = d;
  return o;
}

// "No put stores a value that would read as undefined: a value stored as
// the column's TNULL (a null a column took too, and a J column's low 32
// bits of a TNULL outside them) is refused".
bool is_read_null(const Column& col, __int128 stored) {
  long long null = 0;
  return read_null(col, null) && stored == null;
}

// B and X: "a byte column (B) any value past 0 to 255, however large
// (40000, 1e10, an infinity); a bit column ... a value past a byte or a
// byte that sets bits past its last (9X: the last byte's lowest seven)".
Outcome byte_put(const Column& col, const Number& n, int element) {
  if (n.undef) return undefined(col);
  __int128 r = 0;
  if (!integer_of(n, r) || r < 0 || r > 255) return refused();
  if (col.kind == Kind::X && element == col.repeat) {
    const int past = 8 * col.repeat - col.bits;  // the last byte's lowest bits past the last bit
    if ((r & ((1 << past) - 1)) != 0) return refused();
  }
  if (col.kind == Kind::B && is_read_null(col, r)) return refused();
  return integer(r);
}

// I and J: "keep a number the library's type holds; one it does not hold
// (past its ends, a NaN) and its own undefined value (-32767,
// -2147483647, as a number of any type) are undefined".
Outcome short_int_put(const Column& col, const Number& n) {
  if (n.undef || (!n.exact && std::isnan(n.d))) return undefined(col);
  const bool shorts = col.kind == Kind::I;
  __int128 r = 0;
  if (!integer_of(n, r) || !of_code(shorts ? TSHORT : TLONG, r)) return undefined(col);
  if (r == (shorts ? kIndefS : kIndefI)) return undefined(col);
  if (is_read_null(col, r)) return refused();
  return integer(r);
}

// K and unsigned K: "a K column what 64 bits do not hold (2^63 among
// them ...; -1 of an unsigned one)"; "a put of any type stores the exact
// integer, refusing by name one the column's 64 bits do not hold or that
// is its TNULL": the value rounded (2.5 stores 3), then less its TZERO
// exactly.
Outcome long_put(const Column& col, const Number& n) {
  if (n.undef) return undefined(col);
  __int128 v = 0;
  if (!integer_of(n, v)) return refused();
  const __int128 stored = col.kind == Kind::Ku ? v - (static_cast<__int128>(1) << 63) : v;
  if (!of_code(TLONGLONG, stored)) return refused();
  if (col.has_tnull && stored == col.tnull) return refused();
  return integer(stored);
}

// Scaled integer columns: "(an unsigned one, TZERO = 32768; a signed byte,
// B with TZERO = -128) a value past its stored integers, a NaN and an
// infinity"; the stored integer is (value - TZERO) / TSCAL rounded half
// away from zero, as CFITSIO rounds a double ("as CFITSIO rounds a
// double"; a K column scaled by a fraction the same), so that 2.5 into
// an unsigned I column stores -32765.5 rounded, -32766, and reads 2.
Outcome scaled_put(const Column& col, const Number& n) {
  if (n.undef) return undefined(col);
  if (!n.exact && !std::isfinite(n.d)) return refused();
  const double zero = col.kind == Kind::Js ? kScaledZero : col.kind == Kind::Iu ? kUnsignedShortZero : kSignedByteZero;
  const double scale = col.kind == Kind::Js ? kScaledScale : 1;
  __int128 stored = 0;
  if (!integer_of(Number{false, false, 0, (n.x() - zero) / scale}, stored)) return refused();
  if (!of_code(int_code(col.kind), stored)) return refused();
  if (is_read_null(col, stored)) return refused();
  return integer(stored);
}

// ASCII number fields: "a NaN, an infinity and a number whose text (by
// its TFORM: I4, F8.2) is too wide for the field", and "a value whose
// ASCII field text a reader would take for the field's TNULL (CFITSIO
// takes a field that starts with it ...; another reader one that is it
// but for its blanks)".  An I field's int takes as undefined what the
// library's int does not hold, as I and J columns do; one of ten
// characters or more holds 64-bit integers ("Columns of 64-bit integers
// (binary K, ASCII I of ten characters or more) are double columns whose
// text is the integer digit for digit"), the nearest integer of a
// number.
bool takes_for_null(const Column& col, const std::string& field) {
  if (!col.has_tnull || col.tnull_text.empty()) return false;
  return field.compare(0, col.tnull_text.size(), col.tnull_text) == 0 || trimmed(field) == trimmed(col.tnull_text);
}
Outcome field_put(const Column& col, const Number& n) {
  if (n.undef) return undefined(col);
  if (!n.exact && !std::isfinite(n.d)) return refused();
  Outcome o;
  if (col.kind == Kind::AI && col.width >= kWideField) {
    if (!integer_of(n, o.e.i) || !of_code(TLONGLONG, o.e.i)) return refused();
  } else if (col.kind == Kind::AI) {
    __int128 r = 0;
    if (!integer_of(n, r) || !of_code(TLONG, r) || r == kIndefI) return undefined(col);
    o.e.i = r;
  } else {
    o.e.d = n.x();
  }
  const std::string field = field_text(col, o.e);
  if (static_cast<int>(field.size()) > col.width || takes_for_null(col, field)) return refused();
  if (col.kind != Kind::AI) o.e.d = std::strtod(field.c_str(), nullptr);
  return o;
}

// Strings: a text cut to the string's width, its trailing blanks no part
// of it; an int as its digits; an undefined int the empty string.
Outcome string_put(const Column& col, const Value& v) {
  Outcome o;
  std::string s;
  if (v.type == 't') {
    s = v.lenstring_cut();
  } else {
    if (v.i == kIndefI) return undefined(col);
    s = std::to_string(v.i);
  }
  s = s.substr(0, static_cast<std::size_t>(col.width));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  o.e.s = s;
  return o;
}

const char* const kTrue[] = {"yes", "y", "true", "t"};
const char* const kFalse[] = {"no", "n", "false", "f"};

std::string lower(std::string t) {
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t;
}

// Logicals: a number true where it is not 0 (a NaN true); "a text ...
// into a logical column as yes, no, T, F and the like" (the words of
// truth of a FITS card and of a string read as a logical: yes, y, true,
// t; no, n, false, f; in any case, blanks around them no part of them);
// INDEF undefined.
Outcome logical_put(const Column& col, const Value& v) {
  if (v.type == 't') {
    const std::string w = lower(trimmed(v.lenstring_cut()));
    for (const char* t : kTrue)
      if (w == t) return integer(1);
    for (const char* t : kFalse)
      if (w == t) return integer(0);
    return undefined(col);
  }
  const Number n = number_of(v);
  if (n.undef) return undefined(col);
  return integer(n.x() != 0 || std::isnan(n.x()) ? 1 : 0);
}

}  // namespace

// ---- nulls ----------------------------------------------------------------------------------------

bool tnull_of_type(const Column& col) {
  return col.has_tnull && int_code(col.kind) != 0 && of_code(int_code(col.kind), col.tnull);
}

bool read_null(const Column& col, long long& v) {
  if (!col.has_tnull || int_code(col.kind) == 0) return false;
  if (tnull_of_type(col)) {
    v = col.tnull;
    return true;
  }
  if (int_code(col.kind) != TLONG) return false;
  v = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned long long>(col.tnull)));
  return true;
}

Null null_kind(const Column& col) {
  if (col.text()) return Null::kBlank;
  if (col.ascii()) return col.has_tnull ? Null::kNull : Null::kWaits;
  if (col.kind == Kind::X) return Null::kNone;
  if (int_code(col.kind) == 0) return Null::kNull;
  if (tnull_of_type(col)) return Null::kNull;
  return col.scaled() ? Null::kNone : Null::kWaits;
}

void undefine(const Column& col, Elem& e) {
  e = Elem();
  switch (null_kind(col)) {
    case Null::kWaits: e.waits = true; break;
    case Null::kNull:
      if (col.floats()) e.d = std::nan("");
      else if (col.kind == Kind::L || col.ascii()) e.null = true;
      else e.i = col.tnull;
      break;
    default: break;
  }
}

std::vector<Elem> new_cell(const Column& col) {
  std::vector<Elem> cell(static_cast<std::size_t>(col.repeat));
  for (Elem& e : cell) {
    if (null_kind(col) != Null::kNone) {
      undefine(col, e);
      continue;
    }
    // "a new row's cell starts clear (0, or the stored form of the value 0)"
    switch (col.kind) {
      case Kind::Iu: e.i = -kUnsignedShortZero; break;
      case Kind::Js: e.i = -kScaledZero / kScaledScale; break;
      case Kind::Ku: e.i = LLONG_MIN; break;
      case Kind::Bs: e.i = -kSignedByteZero; break;
      default: e.i = 0; break;
    }
  }
  return cell;
}

namespace {

// The null the library gives a column whose cells wait ("Undefined cells
// and the nulls they take"): its preferred value where no other cell
// holds it, else the first free from the far end of the type; an ASCII
// column the first of * ? # ... no field starts with; false where none is
// (or, of a J column whose TNULL is outside 32 bits, a cell holds its low
// bits).
bool choose_null(const Column& col, long long& v) {
  if (col.ascii()) {
    std::vector<bool> starts(256, false);
    for (const auto& cell : col.rows)
      if (!cell[0].waits) starts[static_cast<unsigned char>(field_text(col, cell[0])[0])] = true;
    for (char ch : std::string("*?#!@$%&~^=:;|/<>_ABCFGHIJKLMNOPQRSTUVWXYZ"))
      if (!starts[static_cast<unsigned char>(ch)]) {
        v = ch;
        return true;
      }
    return false;
  }
  std::vector<__int128> held;
  for (const auto& cell : col.rows)
    for (const Elem& e : cell)
      if (!e.waits) held.push_back(e.i);
  long long low = 0;
  if (col.has_tnull && !tnull_of_type(col) && read_null(col, low) &&
      std::find(held.begin(), held.end(), static_cast<__int128>(low)) != held.end())
    return false;
  const int code = int_code(col.kind);
  const long long preferred = code == TBYTE ? 255 : code == TSHORT ? kIndefS : code == TLONG ? kIndefI : LLONG_MIN;
  auto free = [&](__int128 x) { return std::find(held.begin(), held.end(), x) == held.end(); };
  if (free(preferred)) {
    v = preferred;
    return true;
  }
  for (__int128 x = code == TBYTE ? 255 : code == TSHORT ? SHRT_MIN : code == TLONG ? INT_MIN : LLONG_MIN;
       of_code(code, x); x += code == TBYTE ? -1 : 1)
    if (free(x)) {
      v = static_cast<long long>(x);
      return true;
    }
  return false;
}

}  // namespace

bool settle(std::vector<Column>& cols, int& which) {
  std::vector<std::pair<std::size_t, long long>> chosen;
  for (std::size_t c = 0; c < cols.size(); ++c) {
    bool waits = false;
    for (const auto& cell : cols[c].rows)
      for (const Elem& e : cell) waits = waits || e.waits;
    if (!waits) continue;
    long long v = 0;
    if (!choose_null(cols[c], v)) {
      which = static_cast<int>(c);
      return false;
    }
    chosen.emplace_back(c, v);
  }
  for (const auto& [c, v] : chosen) {
    Column& col = cols[c];
    col.has_tnull = true;
    if (col.ascii()) col.tnull_text = std::string(1, static_cast<char>(v));
    else col.tnull = v;
    for (auto& cell : col.rows)
      for (Elem& e : cell)
        if (e.waits) {
          e = Elem();
          if (col.ascii()) e.null = true;
          else e.i = v;
        }
  }
  return true;
}

// ---- puts -----------------------------------------------------------------------------------------

bool known(const Column& col, const Value& v) {
  if (col.text()) return v.type == 't' || v.type == 'i';
  if (col.kind == Kind::L && v.type == 't') {
    const std::string w = lower(trimmed(v.lenstring_cut()));
    if (w == "indef") return true;
    for (const char* t : kTrue) if (w == t) return true;
    for (const char* t : kFalse) if (w == t) return true;
    return false;
  }
  return true;
}

std::string Value::lenstring_cut() const {
  return lenstring > 0 ? t.substr(0, static_cast<std::size_t>(lenstring)) : t;
}

Outcome put_outcome(const Column& col, const Value& v, int element) {
  if (col.text()) return string_put(col, v);
  if (col.kind == Kind::L) return logical_put(col, v);
  Value cut = v;
  if (v.type == 't') cut.t = v.lenstring_cut();
  const Number n = number_of(cut);
  switch (col.kind) {
    case Kind::B: case Kind::X: return byte_put(col, n, element);
    case Kind::I: case Kind::J: return short_int_put(col, n);
    case Kind::K: case Kind::Ku: return long_put(col, n);
    case Kind::Iu: case Kind::Js: case Kind::Bs: return scaled_put(col, n);
    case Kind::AI: case Kind::AF: case Kind::AE: return field_put(col, n);
    case Kind::E: {
      // "an E column a finite value it would store as an infinity (an
      // infinity it keeps)"
      if (n.undef) return undefined(col);
      const float f = static_cast<float>(n.x());
      if (std::isfinite(n.x()) && std::isinf(f)) return refused();
      // "I and J columns ... its own undefined value ... as a number of
      // any type": an E column's, the float 1.6e38, the same.
      if (f == kIndefR) return undefined(col);
      return real(static_cast<double>(f));
    }
    case Kind::D:
      if (n.undef) return undefined(col);
      return real(n.x());
    default: return refused();
  }
}

std::string field_text(const Column& col, const Elem& e) {
  if (e.null) {
    std::string s = col.tnull_text;
    s.resize(static_cast<std::size_t>(col.width), ' ');
    return s;
  }
  char buf[512];
  if (col.kind == Kind::AI) std::snprintf(buf, sizeof buf, "%*lld", col.width, static_cast<long long>(e.i));
  else if (col.kind == Kind::AF) std::snprintf(buf, sizeof buf, "%*.*f", col.width, col.decimals, e.d);
  else std::snprintf(buf, sizeof buf, "%*.*E", col.width, col.decimals, e.d);
  return buf;
}

bool put_cells(std::vector<Column>& cols, const std::vector<CellPut>& cells, std::vector<int>& refusing) {
  std::vector<Outcome> outs;
  refusing.clear();
  for (const CellPut& c : cells) {
    outs.push_back(put_outcome(cols[static_cast<std::size_t>(c.col)], c.v, c.element));
    if (outs.back().what == Outcome::kRefused) refusing.push_back(c.col);
  }
  if (!refusing.empty()) return false;
  for (std::size_t k = 0; k < cells.size(); ++k) {
    while (static_cast<int>(cols[0].rows.size()) < cells[k].row)
      for (Column& col : cols) col.rows.push_back(new_cell(col));
    Column& col = cols[static_cast<std::size_t>(cells[k].col)];
    Elem& e = col.rows[static_cast<std::size_t>(cells[k].row - 1)][static_cast<std::size_t>(cells[k].element - 1)];
    if (outs[k].what == Outcome::kUndefined) undefine(col, e);
    else e = outs[k].e;
  }
  return true;
}

// ---- what astropy reads ---------------------------------------------------------------------------

namespace {

// A float's token: the bits of its double, "null" for a NaN.
std::string float_token(double d) { return std::isnan(d) ? "null" : "f:" + double_bits(d); }

// The value of a stored integer of a column, scaled.
__int128 physical(const Column& col, __int128 stored) {
  switch (col.kind) {
    case Kind::Iu: return stored + kUnsignedShortZero;
    case Kind::Js: return stored * kScaledScale + kScaledZero;
    case Kind::Ku: return stored + (static_cast<__int128>(1) << 63);
    case Kind::Bs: return stored + kSignedByteZero;
    default: return stored;
  }
}

std::string string_token(std::string t) {
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return "s:" + hex_text(t);
}

// The judge's token of element e of a cell of a column (`cfitsio`: as
// CFITSIO reads it).
std::string token(const Column& col, const std::vector<Elem>& cell, int e, bool cfitsio) {
  const Elem& v = cell[static_cast<std::size_t>(e)];
  if (v.waits) return "null";
  switch (col.kind) {
    case Kind::E: case Kind::D: return float_token(v.d);
    case Kind::AF: case Kind::AE: {
      // CFITSIO reads a field's text to within a unit of its last bit,
      // and -0 as 0: both sides at fifteen digits (cfitsio_lines).
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.15g", v.d);
      const double read = v.d == 0 ? 0 : std::strtod(buf, nullptr);
      return v.null ? "null" : float_token(cfitsio ? read : v.d);
    }
    case Kind::AI: return v.null ? "null" : "i:" + integer_text(v.i);
    case Kind::L: return v.null ? "null" : v.i != 0 ? "i:1" : "i:0";
    case Kind::A: case Kind::AA: return string_token(v.s);
    case Kind::X: {
      std::string bits;
      for (const Elem& b : cell)
        for (int k = 7; k >= 0; --k) bits += ((b.i >> k) & 1) != 0 ? '1' : '0';
      return "x:" + bits.substr(0, static_cast<std::size_t>(col.bits));
    }
    default: break;
  }
  // astropy reads a TNULL of the stored type as FITS 4.0 does (not the
  // low bits of one outside it); CFITSIO a J column's low 32 bits of one
  // outside them too.
  long long null = 0;
  if (cfitsio ? read_null(col, null) && v.i == null : tnull_of_type(col) && v.i == col.tnull) return "null";
  return "i:" + integer_text(physical(col, v.i));
}

}  // namespace

std::vector<std::string> expected_lines(const std::vector<Column>& cols,
                                        const std::map<std::string, std::string>& keys, bool cfitsio) {
  std::vector<std::string> out;
  const int rows = cols.empty() ? 0 : static_cast<int>(cols[0].rows.size());
  out.push_back("N " + std::to_string(rows));
  for (const Column& c : cols)
    for (int r = 0; r < rows; ++r) {
      const int n = c.kind == Kind::X ? 1 : c.repeat;
      for (int e = 0; e < n; ++e)
        out.push_back("c " + c.name + " " + std::to_string(r + 1) + " " + std::to_string(e + 1) + " " +
                      token(c, c.rows[static_cast<std::size_t>(r)], e, cfitsio));
    }
  for (const auto& [k, v] : keys) out.push_back("H " + k + " " + hex_text(v));
  std::sort(out.begin(), out.end());
  return out;
}

// ---- copies ---------------------------------------------------------------------------------------

const char* route_name(Route r) {
  switch (r) {
    case Route::kFits: return "FITS";
    case Route::kRowOrdered: return ".tab";
    case Route::kColumnOrdered: return "column-ordered .tab";
    case Route::kText: return ".txt";
    default: return ".tab, then .txt";
  }
}

namespace {

// Whether an element reads undefined through the library (CFITSIO's
// reading of a TNULL, a J column's low bits of one outside 32 bits too).
bool library_null(const Column& col, const Elem& e) {
  if (e.waits || e.null) return true;
  if (col.floats()) return std::isnan(e.d);
  if (col.text() || col.kind == Kind::L || col.kind == Kind::X) return false;
  long long null = 0;
  return read_null(col, null) && e.i == null;
}

// "A cell holding the library's own undefined value of the type read
// (1.6e308, or 1.6e38 read as a float) ... its read is refused ... and so
// is any copy of it"; "An integer that a column holds as a value but that
// is the library's undefined value of its type (-32767 in an I column,
// -2147483647 in a J column ...) is refused where it is read ... and so by
// every copy, as 64-bit integers that no double holds are".
bool unreadable(const Column& col, const Elem& e) {
  if (library_null(col, e)) return false;
  switch (col.kind) {
    case Kind::E: return static_cast<float>(e.d) == kIndefR;
    case Kind::D: return e.d == kIndefD;
    case Kind::I: return e.i == kIndefS;
    case Kind::J: return e.i == kIndefI;
    case Kind::K: case Kind::Ku: {
      const __int128 v = physical(col, e.i);
      return static_cast<__int128>(static_cast<double>(v)) != v;
    }
    default: return false;
  }
}

}  // namespace

std::vector<int> copy_refusers(const std::vector<Column>& cols, Route route) {
  if (route == Route::kTabText) {
    // Refused by either copy.
    std::vector<int> out = copy_refusers(cols, Route::kRowOrdered);
    for (int c : copy_refusers(cols, Route::kText))
      if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
    return out;
  }
  std::vector<int> out;
  for (std::size_t c = 0; c < cols.size(); ++c) {
    const Column& col = cols[c];
    const bool binary = route == Route::kRowOrdered || route == Route::kColumnOrdered;
    // "A copy into a binary (.tab) or text table refuses ... in a text
    // table or a column-ordered binary table, arrays".
    const bool no_arrays = route == Route::kText || route == Route::kColumnOrdered;
    bool refuses = (route != Route::kFits && col.kind == Kind::X) || (no_arrays && col.repeat > 1);
    for (const auto& cell : col.rows)
      for (const Elem& e : cell) {
        refuses = refuses || unreadable(col, e);
        // "A binary table has no undefined logical, so a copy of one into a
        // logical column of a binary table ... is refused"
        refuses = refuses || (binary && col.kind == Kind::L && library_null(col, e));
      }
    if (refuses) out.push_back(static_cast<int>(c));
  }
  return out;
}

std::vector<std::string> copy_lines(const std::vector<Column>& cols, Route route) {
  if (route == Route::kTabText) route = Route::kText;  // what the text table holds
  std::vector<std::string> out;
  const int rows = cols.empty() ? 0 : static_cast<int>(cols[0].rows.size());
  out.push_back("N " + std::to_string(rows));
  for (const Column& c : cols)
    for (int r = 0; r < rows; ++r)
      for (int e = 0; e < (c.kind == Kind::X ? 1 : c.repeat); ++e) {
        const Elem& v = c.rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(e)];
        std::string tok;
        if (c.kind == Kind::X) tok = token(c, c.rows[static_cast<std::size_t>(r)], e, false);
        else if (c.text()) tok = string_token(v.s);
        else if (c.kind == Kind::L && route == Route::kText)
          tok = string_token(library_null(c, v) ? "" : v.i != 0 ? "yes" : "no");
        else if (library_null(c, v)) tok = "null";
        else if (c.kind == Kind::L) tok = v.i != 0 ? "i:1" : "i:0";
        else if (c.floats()) tok = "v:" + double_bits(v.d);
        else tok = "v:" + double_bits(static_cast<double>(physical(c, v.i)));
        out.push_back("c " + c.name + " " + std::to_string(r + 1) + " " + std::to_string(e + 1) + " " + tok);
      }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace fitsession
