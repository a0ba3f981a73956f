// The rules of FITS columns (fits_rules.h): what each column is found to
// be, once for a table until its columns change, the texts of puts, ASCII
// fields, and the refusals.
#include "fits_rules.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fits_cards.h"
#include "fits_nulls.h"
#include "tablelib/core/tbconv.h"
#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "vos/format.h"
#include "vos/scan.h"
#include "vos/strings.h"

using namespace tbfio;
using tbl::Column;
using tbl::Table;

namespace tbfits {

// The rules of a table's columns, by column number - 1 (empty: to be
// found), while its file is open.
struct RulesState {
  std::vector<std::unique_ptr<Rules>> columns;
  // Those found before the columns changed, kept while the table is open:
  // a reference a caller holds stays valid.
  std::vector<std::unique_ptr<Rules>> retired;
};
void RulesStateFree::operator()(RulesState* s) const { delete s; }

namespace {

// The most digits of an integer text a 64-bit put takes as digits (any
// such integer is within 2^118; a longer one is read as a double).
constexpr std::size_t kWideDigits = 35;

// The column's TNULL as its header holds it: a text (ASCII tables), or an
// integer written unquoted (binary tables; CFITSIO takes no null from a
// quoted one).
struct HeaderNull {
  bool text = false;
};
HeaderNull header_null(Table* tp, fitsfile* f, const Column* cp) {
  HeaderNull h;
  std::string value, comment;
  int status = 0;
  fsgkey(f, column_key("TNULL", cp->number), value, comment, status);
  if (status == KEY_NO_EXIST) {
    ftcmsg();
    return h;
  }
  tbferr(tp, cp, status);
  const std::size_t b = value.find_first_not_of(' ');
  if (b == std::string::npos) return h;
  h.text = value[b] != '\'' || value.find_first_not_of(" '", b) != std::string::npos;
  return h;
}

// The TFORM of an ASCII number field: its letter, width and digits.
void ascii_form(Rules& r, const std::string& tform) {
  const std::size_t at = tform.find_first_not_of(' ');
  if (at == std::string::npos) return;
  r.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(tform[at])));
  r.width = std::atoi(tform.c_str() + at + 1);
  const std::size_t dot = tform.find('.');
  r.digits = dot == std::string::npos ? 0 : std::atoi(tform.c_str() + dot + 1);
}

// The null kind and the stored null of a binary column of integers, as
// its TNULL (CFITSIO's) gives them.
void integer_nulls(Rules& r, bool has_tnull, long long tnull) {
  r.tnull = tnull;
  r.tnull_outside = has_tnull && !holds(r.code, tnull);
  r.has_read_null = has_tnull && read_null_of(r.code, tnull, r.read_null);
  if (has_tnull && !r.tnull_outside) {
    r.stored_null = tnull;
    r.null = NullKind::kNull;
    return;
  }
  r.null = r.scaled ? NullKind::kNone : NullKind::kWaits;
}

void binary_rules(Rules& r, const FitsColumn* note, bool has_tnull, long long tnull) {
  r.floats = r.code == TFLOAT || r.code == TDOUBLE;
  switch (r.code) {
    case TLOGICAL: r.kind = CellKind::kLogical; r.null = NullKind::kNull; return;
    case TSTRING: r.kind = CellKind::kString; r.null = NullKind::kNull; return;
    case TBIT:
      r.kind = CellKind::kBits;
      r.null = NullKind::kNone;
      r.bits = note != nullptr ? note->bits : 8 * r.nelem;
      return;
    case TFLOAT: case TDOUBLE: r.kind = CellKind::kReal; r.null = NullKind::kNull; return;
    default: break;
  }
  if (r.code == TLONGLONG) {
    const bool wide = note != nullptr && note->wide;
    r.kind = wide ? CellKind::kWide : CellKind::kFractionK;
    if (wide) {
      r.wide_scale = static_cast<__int128>(r.scale);
      r.wide_zero = static_cast<__int128>(r.zero);
      r.unsigned64 = r.wide_scale == 1 && r.wide_zero == static_cast<__int128>(1) << 63;
    }
  } else {
    r.kind = r.scaled ? CellKind::kScaledInteger : CellKind::kInteger;
  }
  integer_nulls(r, has_tnull, tnull);
  if (r.kind == CellKind::kFractionK) r.tnull_outside = false;
  if (r.null == NullKind::kNone) {
    const double zero = round_half_away(-r.zero / r.scale);
    if (zero >= -9223372036854775808.0 && zero < 9223372036854775808.0 &&
        holds(r.code, static_cast<long long>(zero)))
      r.cleared = static_cast<long long>(zero);
  }
}

// What a put of the column converts many values at a time (Rules).
void fast_forms(Rules& r) {
  r.fast_reals = !r.ascii && r.kind == CellKind::kReal && !r.scaled;
  if (r.ascii || r.kind != CellKind::kInteger || r.code == TLONGLONG) return;
  const IntegerType& t = integer_type(r.code);
  r.fast_integers = true;
  r.plain.lo = static_cast<int>(t.least);
  r.plain.hi = static_cast<int>(t.most);
  r.plain.has_tnull = r.has_read_null;
  r.plain.tnull = static_cast<int>(r.read_null);
  r.plain.own = r.code == TBYTE ? -1 : r.dtype == tbl::kTyInt ? tbl::kIndefI : tbl::kIndefS;
  r.plain.undefined_ok = r.null == NullKind::kNull;
  r.plain.null = static_cast<int>(r.stored_null);
}

Rules make_rules(Table* tp, const Column* cp) {
  Rules r;
  r.dtype = cp->dtype;
  r.nelem = cp->nelem;
  const FitsColumn* note = column_note(cp);
  if (note != nullptr && !note->refusal.empty()) {
    r.refusal = note->refusal;
    return r;
  }
  fitsfile* f = fptr_waiting(tp);
  ColumnTraits c;
  int status = 0;
  fsgctr(f, cp->number, c, status);
  tbferr(tp, cp, status);
  r.code = std::abs(c.code);
  r.scale = c.scale;
  r.zero = c.zero;
  r.scaled = c.scale != 1 || c.zero != 0;
  r.ascii = tp->subtype == tbl::kFitsAscii;
  if (!r.ascii) {
    binary_rules(r, note, c.has_null, c.tnull);
  } else if (cp->dtype < 0) {
    r.kind = CellKind::kString;
    r.null = NullKind::kBlank;
  } else {
    ascii_form(r, c.tform);
    r.kind = r.letter == 'I' && !r.scaled && cp->dtype == tbl::kTyInt ? CellKind::kAsciiInteger
                                                                      : CellKind::kAsciiNumber;
    r.ascii_wide = note != nullptr && note->wide;
    const bool has_text = header_null(tp, f, cp).text;
    if (has_text && c.has_text_null) r.tnull_text = c.text_null;
    r.null = has_text ? NullKind::kNull : NullKind::kWaits;
  }
  fast_forms(r);
  return r;
}

RulesState& state(Table* tp) {
  auto& s = tp->fits->rules;
  if (!s) s.reset(new RulesState);
  return *s;
}

}  // namespace

const Rules& rules_of(Table* tp, const Column* cp) {
  if (tp->fits == nullptr || tp->fits->f == nullptr)
    tbl::tbterr(tp, tbl::kErrGeneral, "FITS table is not open");
  RulesState& s = state(tp);
  if (s.columns.size() != tp->cols.size()) {
    for (auto& r : s.columns)
      if (r) s.retired.push_back(std::move(r));
    s.columns.clear();
    s.columns.resize(tp->cols.size());
  }
  const std::size_t i = static_cast<std::size_t>(cp->number - 1);
  assert(i < s.columns.size() && tp->cols[i].get() == cp);
  std::unique_ptr<Rules>& r = s.columns[i];
  if (!r) r = std::make_unique<Rules>(make_rules(tp, cp));
  return *r;
}

void rules_changed(Table* tp) {
  if (tp->fits == nullptr || !tp->fits->rules) return;
  RulesState& s = *tp->fits->rules;
  for (auto& r : s.columns)
    if (r) s.retired.push_back(std::move(r));
  s.columns.clear();
}

// ---- Texts -------------------------------------------------------------------------------

TextValue text_value(const Rules& r, const std::string& text) {
  TextValue v;
  v.text = &text;
  vos::sscan(text);
  if (r.kind == CellKind::kLogical) {
    // yes, no, T, F and the like: true, false, T and F by name, in any
    // case; a word that begins with y or n as the base layer reads it.
    std::string word = vos::lower(text);
    word.erase(0, word.find_first_not_of(' '));
    word.erase(word.find_last_not_of(' ') + 1);
    if (word == "t" || word == "true" || word == "f" || word == "false") {
      v.logical = word[0] == 't';
      v.defined = true;
      return v;
    }
    vos::gargb(v.logical);
    v.defined = vos::nscan() >= 1;
    return v;
  }
  if (r.kind == CellKind::kWide) {
    const std::string digits = tbfcard::integer_digits(text);
    if (!digits.empty() && digits.size() <= kWideDigits) {
      for (char c : digits)
        if (c != '-') v.exact = v.exact * 10 + (c - '0');
      if (digits[0] == '-') v.exact = -v.exact;
      v.d = static_cast<double>(v.exact);
      v.defined = v.integral = true;
      return v;
    }
  }
  double d = tbl::kIndefD;
  v.defined = tbl::read_number(text, d) && !vos::is_indef(d);
  v.d = d;
  return v;
}

std::string ascii_field_text(const Rules& r, double stored) {
  char text[512];
  if (r.letter == 'I') std::snprintf(text, sizeof text, "%*.0f", r.width, stored);
  else if (r.letter == 'F') std::snprintf(text, sizeof text, "%*.*f", r.width, r.digits, stored);
  else std::snprintf(text, sizeof text, "%*.*E", r.width, r.digits, stored);
  std::string s = text;
  if (r.letter == 'D')
    if (const std::size_t e = s.find('E'); e != std::string::npos) s[e] = 'D';
  return s;
}

namespace rules_detail {

Outcome ascii_number(const Rules& r, double d, Stored& s, Refusal& why) {
  if (!std::isfinite(d)) {
    why = Refusal::kNoText;
    return Outcome::kRefused;
  }
  double stored = (d - r.zero) / r.scale;  // as the field's text shows it
  if (r.kind == CellKind::kAsciiInteger) {
    long long v = 0;
    if (!library_integer(r, d, v) || v == tbl::kIndefI) return Outcome::kUndefined;
    s.d = stored = static_cast<double>(v);
  } else if (r.letter == 'I') {
    // The integer stored, written from the value that gives it exactly.
    stored = round_half_away(stored);
    s.d = r.scaled ? stored * r.scale + r.zero : stored;
  } else {
    s.d = d;
  }
  const std::string field = ascii_field_text(r, stored);
  if (static_cast<int>(field.size()) > r.width) {
    why = Refusal::kTooWide;
    return Outcome::kRefused;
  }
  if (!r.tnull_text.empty()) {
    // CFITSIO takes a field that starts with the TNULL text for undefined;
    // a reader that compares the field without its blanks takes one that
    // is that text.
    const auto trim = [](const std::string& t) {
      const std::size_t a = t.find_first_not_of(' ');
      return a == std::string::npos ? std::string() : t.substr(a, t.find_last_not_of(' ') + 1 - a);
    };
    if (field.compare(0, r.tnull_text.size(), r.tnull_text) == 0 || trim(field) == trim(r.tnull_text)) {
      why = Refusal::kReadsAsNull;
      return Outcome::kRefused;
    }
  }
  return Outcome::kValue;
}

}  // namespace rules_detail

// ---- Refusals ----------------------------------------------------------------------------

std::string value_text(double v) { return vos::sprintf("%.17g", v); }
std::string value_text(long long v) { return std::to_string(v); }
std::string value_text(__int128 v) {
  if (v >= LLONG_MIN && v <= LLONG_MAX) return std::to_string(static_cast<long long>(v));
  const bool negative = v < 0;
  std::string digits;
  for (; v != 0; v /= 10) digits.insert(digits.begin(), static_cast<char>('0' + std::abs(static_cast<int>(v % 10))));
  return negative ? "-" + digits : digits;
}

void refuse(const Table* tp, const Column* cp, const Rules& r, int row, const std::string& value,
            Refusal why) {
  if (why == Refusal::kNoNull) refuse_no_null(tp, cp, "put an undefined value");
  std::string text;
  switch (why) {
    case Refusal::kPastBytes: text = "is beyond the bytes the column stores (0 to 255)"; break;
    case Refusal::kNoBitsByte: text = "is no byte of the column's bits (0 to 255)"; break;
    case Refusal::kBitsPast:
      text = "sets bits past the column's " + std::to_string(r.bits) + " (its last byte holds " +
             std::to_string(r.bits % 8) + " from its highest)";
      break;
    case Refusal::kTnull: text = "is the column's TNULL, which reads as undefined"; break;
    case Refusal::kTnullLow:
      text = "reads as undefined: CFITSIO takes the column's TNULL (" + std::to_string(r.tnull) +
             ") as its low 32 bits (" + std::to_string(r.read_null) + ")";
      break;
    case Refusal::kNoNumber: text = "is no number the column's integers hold"; break;
    case Refusal::kPastIntegers: text = "is beyond the integers the column stores"; break;
    case Refusal::kStoredAsTnull: text = "is stored as the column's TNULL, which reads as undefined"; break;
    case Refusal::kPast64:
    case Refusal::kPastWide: text = "is beyond the 64-bit integers the column stores"; break;
    case Refusal::kPastFloats: text = "is beyond the floats the column stores"; break;
    case Refusal::kNoText: text = "can't be written in an ASCII table's field"; break;
    case Refusal::kTooWide:
      text = "is too wide for the column's field (" + std::string(1, r.letter) + std::to_string(r.width) +
             (r.letter == 'I' ? "" : "." + std::to_string(r.digits)) + ")";
      break;
    case Refusal::kReadsAsNull:
      text = "would be written as a text that reads as the field's TNULL ('" + r.tnull_text +
             "'), which is undefined";
      break;
    default: text = "can't be stored"; break;
  }
  fail(tbl::kErrGeneral, "the value " + value + " for row " + std::to_string(row) + " " + text + " (" +
                             column_place(tp, cp) + ")");
}

void refuse_read(const Table* tp, const Column* cp, int row, const std::string& value) {
  fail(tbl::kErrGeneral, "the value " + value + " in row " + std::to_string(row) +
                             " can't be told from an undefined value (" + column_place(tp, cp) + ")");
}

void refuse_no_double(const Table* tp, const Column* cp, int row, const std::string& digits) {
  fail(tbl::kErrGeneral, "the integer " + digits + " in row " + std::to_string(row) + " has no double (" +
                             column_place(tp, cp) + ")");
}

}  // namespace tbfits
