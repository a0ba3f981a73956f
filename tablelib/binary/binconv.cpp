// Element value conversion shared by every typed routine of the binary back
// ends (see binconv.h).
#include "binconv.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "bintext.h"
#include "tablelib/binary/tbbinary.h"
#include "tablelib/core/tbconv.h"
#include "vos/format.h"
#include "vos/scan.h"

namespace tbbin {

// --- helpers -------------------------------------------------------------------------

namespace {

// Nearest integer of v, halves away from zero, or `undef` when v is not a
// finite number or its nearest integer lies outside [lo, hi].
int64_t nint_in(double v, int64_t lo, int64_t hi, int64_t undef) {
  // Infinities and NaN have no nearest integer, so they return `undef` before std::round and the
  // cast are reached.
  if (!std::isfinite(v)) return undef;
  // std::round takes halves away from zero: 2.5 gives 3 and -2.5 gives -3.
  double r = std::round(v);
  // The range is checked on the double before the cast, so the int64_t conversion only sees values
  // inside [lo, hi]; with short bounds, 40000.0 gives `undef`.
  if (r < double(lo) || r > double(hi)) return undef;
  return int64_t(r);
}

// True when the nearest integer of v is nonzero (any NaN or huge value counts).
bool nint_nonzero(double v) { return !(std::fabs(v) < 0.5); }

// Double to real; beyond the real range gives the undefined real.
float to_real(double v) {
  // Only finite values beyond FLT_MAX become undefined, so 1e39 gives kIndefR; an infinity or NaN
  // goes through float(v) and keeps its kind.
  if (std::isfinite(v) && std::fabs(v) > double(FLT_MAX)) return kIndefR;
  return float(v);
}

// Doubles below this in magnitude have their nearest integer in the int
// range (2147483647.5 rounds to 2147483648, past it).
constexpr double kIntNearestBound = 2147483647.5;

// write_r passes 2147483648.0 as `limit`, so a real of exactly 2^31 still reaches nint_in, and
// nint_in rejects it because it rounds past INT32_MAX.
int32_t int_nint(double v, double limit) {
  if (std::isnan(v) || std::fabs(v) > limit) return kIndefI;
  return int32_t(nint_in(v, INT32_MIN, INT32_MAX, kIndefI));
}

// A decoded number cell as a double (bool: its word); strings not handled.
double number_of(const Cell& c) {
  // Bool and int both read one 32-bit word; any other type falls to the 8-byte double read, so
  // callers pass only number cells.
  switch (c.type) {
    case kBool: case kInt: return get_i32(c.p);
    case kShort: return get_i16(c.p);
    case kReal: return get_f32(c.p);
    default: return get_f64(c.p);
  }
}

}  // namespace

// String nulls are zero bytes over the whole field, whatever its length.
void put_null(uint8_t* p, int type, std::size_t bytes) {
  if (is_string(type)) {
    std::memset(p, 0, bytes);
    return;
  }
  // A number cell shorter than its type is left as it is, so no write below runs past `bytes`; a
  // kDouble cell of 4 bytes is skipped.
  if (bytes < std::size_t(number_chars(type)) * 2) return;  // a cell too short for its type
  switch (type) {
    // The null bool is stored as false (word 0), not as an undefined value.
    case kBool: put_i32(p, 0); break;
    case kShort: put_i16(p, kIndefS); break;
    case kInt: put_i32(p, kIndefI); break;
    case kReal: put_f32(p, kIndefR); break;
    // Doubles get the file image kStoredIndefD, not the in-memory kIndefD.
    case kDouble: put_f64(p, kStoredIndefD); break;
    default: break;
  }
}

// --- parsing (the file layer's scanner) ---------------------------------------------

// Reads one value with the scanner's reader for T into *out (as Out);
// false, with *out unchanged, when none reads.
template <typename T, typename Out>
bool parse_one(const char* s, Out* out, void (*garg)(T&)) {
  T v{};
  // sscan, garg and nscan work on one scanner state, so these calls must stay in this order with
  // no other scanning between them.
  vos::sscan(s);
  garg(v);
  if (vos::nscan() < 1) return false;
  *out = static_cast<Out>(v);
  return true;
}

// Each wrapper only picks the scanner reader for its type; parse_one adds nothing but the cast, so
// INDEF and range handling come from those readers.
bool parse_d(const char* s, double* out) { return parse_one(s, out, vos::gargd); }
bool parse_b(const char* s, int32_t* out) { return parse_one(s, out, vos::gargb); }
bool parse_r(const char* s, float* out) { return parse_one(s, out, vos::gargr); }
bool parse_i(const char* s, int32_t* out) { return parse_one(s, out, vos::gargi); }
bool parse_s(const char* s, int16_t* out) { return parse_one(s, out, vos::gargs); }

// --- formatting (the file layer's formatter) ------------------------------------------

std::string format_value(const std::string& fmt, Arg kind, double v, int maxch) {
  std::string out;
  switch (kind) {
    // A bool prints from v != 0, so any nonzero double formats as true.
    case Arg::B: out = vos::sprintf(fmt, vos::pargb(v != 0)); break;
    case Arg::S: out = vos::sprintf(fmt, vos::pargs(short(v))); break;
    case Arg::I: out = vos::sprintf(fmt, vos::pargi(int(v))); break;
    case Arg::R: out = vos::sprintf(fmt, vos::pargr(float(v))); break;
    case Arg::D: out = vos::sprintf(fmt, vos::pargd(v)); break;
  }
  // The cut is made in bytes after formatting; a negative maxch keeps the whole text.
  if (maxch >= 0 && int(out.size()) > maxch) out.resize(std::size_t(maxch));
  return out;
}

// --- reading ------------------------------------------------------------------------

std::string cell_text(const Cell& c) {
  // A full field has no terminator, so field_text_length, bounded by c.bytes, gives the length
  // rather than strlen.
  return std::string(reinterpret_cast<const char*>(c.p), field_text_length(c.p, c.bytes));
}

int32_t read_b(const Cell& c, Fam f, bool* flag) {
  *flag = false;
  if (is_string(c.type)) {
    std::string t = cell_text(c);
    int32_t v;
    // Empty text or text the bool reader rejects is undefined and reads as 0.
    if (t.empty() || !parse_b(t.c_str(), &v)) { *flag = true; return 0; }
    return v;
  }
  switch (c.type) {
    // A bool cell returns its stored word as it is, not reduced to 0 or 1.
    case kBool: return get_i32(c.p);
    case kShort: { int16_t v = get_i16(c.p); if (v == kIndefS) { *flag = true; return 0; } return v != 0; }
    case kInt: { int32_t v = get_i32(c.p); if (v == kIndefI) { *flag = true; return 0; } return v != 0; }
    case kReal: {
      float v = get_f32(c.p);
      if (v == kIndefR) { *flag = true; return 0; }
      // ArrayX tests for exact nonzero, so 0.4 is true; other families round first, so 0.4 is
      // false and 0.5 is true. NaN fails fabs < 0.5 and counts as true.
      return f == Fam::ArrayX ? v != 0 : nint_nonzero(v);
    }
    default: {
      double v = get_f64(c.p);
      // A stored double is compared with the file's undefined image, because the bytes hold
      // kStoredIndefD rather than kIndefD.
      if (v == kStoredIndefD) { *flag = true; return 0; }
      return f == Fam::ArrayX ? v != 0 : nint_nonzero(v);
    }
  }
}

double read_d(const Cell& c, Fam, bool* flag) {
  *flag = false;
  double v;
  if (is_string(c.type)) {
    // Unparsable text becomes kIndefD, and so does text reading INDEF, since parse_d gives 1.6e308
    // for it; both set the flag.
    if (!parse_d(cell_text(c).c_str(), &v)) v = kIndefD;
    *flag = v == kIndefD;
    return v;
  }
  switch (c.type) {
    // A bool reads as 1.0 or 0.0 and is never flagged.
    case kBool: return get_i32(c.p) ? 1.0 : 0.0;
    case kShort: { int16_t s = get_i16(c.p); if (s == kIndefS) { *flag = true; return kIndefD; } return s; }
    case kInt: { int32_t i = get_i32(c.p); if (i == kIndefI) { *flag = true; return kIndefD; } return i; }
    case kReal: { float r = get_f32(c.p); if (r == kIndefR) { *flag = true; return kIndefD; } return r; }
    // A stored undefined double leaves as the in-memory kIndefD.
    default: v = get_f64(c.p); if (v == kStoredIndefD) { *flag = true; return kIndefD; } return v;
  }
}

float read_r(const Cell& c, Fam f, bool* flag) {
  *flag = false;
  if (is_string(c.type)) {
    std::string t = cell_text(c);
    float r;
    // ArrayX parses a double and accepts only magnitudes up to 9.9e36, so "1e37" or NaN text is
    // undefined; other families use the real reader.
    if (f == Fam::ArrayX) {
      double d;
      if (!parse_d(t.c_str(), &d) || !(std::fabs(d) <= 9.9e36)) r = kIndefR;
      else r = float(d);
    } else if (!parse_r(t.c_str(), &r)) {
      // The flag then follows the value, so a parse that yields kIndefR (INDEF text) is flagged as
      // well.
      r = kIndefR;
    }
    *flag = r == kIndefR;
    return r;
  }
  switch (c.type) {
    case kBool: return get_i32(c.p) ? 1.0f : 0.0f;
    case kShort: { int16_t s = get_i16(c.p); if (s == kIndefS) { *flag = true; return kIndefR; } return s; }
    case kInt: { int32_t i = get_i32(c.p); if (i == kIndefI) { *flag = true; return kIndefR; } return float(i); }
    // A stored real is returned unchanged and flagged only when it equals kIndefR.
    case kReal: { float r = get_f32(c.p); *flag = r == kIndefR; return r; }
    default: {
      double d = get_f64(c.p);
      // NaN passes through as a float NaN without a flag; a finite or infinite magnitude beyond
      // FLT_MAX becomes undefined.
      if (d == kStoredIndefD || !(std::isnan(d) || std::fabs(d) <= double(FLT_MAX))) {
        *flag = true;
        return kIndefR;
      }
      return float(d);
    }
  }
}

int32_t read_i(const Cell& c, Fam f, bool* flag) {
  *flag = false;
  if (is_string(c.type)) {
    // The int range bounds the nearest integer: "2147483647.4" is
    // 2147483647, as a double of that value is.
    double d;
    // NaN fails the negated comparison, so it is undefined too.
    if (!parse_d(cell_text(c).c_str(), &d) || !(std::fabs(d) < kIntNearestBound)) {
      *flag = true;
      return kIndefI;
    }
    int32_t v = tbl::nearest_int(d);
    // A value rounding to kIndefI, such as "-2147483647", is flagged in every family except RowX,
    // where it is returned unflagged.
    if (v == kIndefI && f != Fam::RowX) *flag = true;
    return v;
  }
  int32_t v;
  switch (c.type) {
    // Any nonzero bool word reads as 1.
    case kBool: return get_i32(c.p) != 0;
    case kShort: { int16_t s = get_i16(c.p); if (s == kIndefS) { *flag = true; return kIndefI; } return s; }
    case kInt: v = get_i32(c.p); *flag = v == kIndefI; return v;
    case kReal: {
      float r = get_f32(c.p);
      // Magnitudes up to 2^31 pass here and NaN fails.
      if (r == kIndefR || !(std::fabs(r) <= 2147483648.0f)) { *flag = true; return kIndefI; }
      // 2147483648 itself lies beyond the int range: undefined as well.
      double rr = std::round(double(r));
      // Only the upper end needs this test: -2147483648 rounds to INT32_MIN, which int32_t holds.
      if (rr > 2147483647.0) { *flag = true; return kIndefI; }
      return int32_t(rr);
    }
    default: {
      double d = get_f64(c.p);
      // This is the same bound as the text path, so a stored double and its text form agree at the
      // edges.
      if (d == kStoredIndefD || !(std::fabs(d) < kIntNearestBound)) { *flag = true; return kIndefI; }
      return tbl::nearest_int(d);
    }
  }
}

int16_t read_s(const Cell& c, Fam f, bool* flag) {
  *flag = false;
  if (is_string(c.type)) {
    double d;
    if (!parse_d(cell_text(c).c_str(), &d)) { *flag = true; return kIndefS; }
    // Range is left to nearest_short, and the flag depends only on whether the result equals
    // kIndefS.
    int16_t v = tbl::nearest_short(d);
    *flag = v == kIndefS;
    return v;
  }
  switch (c.type) {
    case kBool: return get_i32(c.p) != 0;
    case kShort: { int16_t s = get_i16(c.p); *flag = s == kIndefS; return s; }
    case kInt: {
      int32_t i = get_i32(c.p);
      // The range is symmetric at ±32767, so -32768 is undefined although int16_t could hold it.
      if (i == kIndefI || i > 32767 || i < -32767) { *flag = true; return kIndefS; }
      // An int of exactly -32767 reads as the undefined short; only RangeX and RowY flag it, and
      // the other families return it unflagged.
      if (i == kIndefS && (f == Fam::RangeX || f == Fam::RowY)) *flag = true;
      return int16_t(i);
    }
    default: {
      double d = number_of(c);
      // Reals are tested against kIndefR as float bits, not as the widened double; doubles are
      // tested against the stored image.
      bool undef = (c.type == kReal) ? get_f32(c.p) == kIndefR : d == kStoredIndefD;
      if (undef) { *flag = true; return kIndefS; }
      int16_t v = tbl::nearest_short(d);
      // A kIndefS result from NaN or a magnitude of 32767.5 or more is always flagged; one from an
      // in-range value rounding to -32767 is flagged only in RangeX.
      if (v == kIndefS && (std::isnan(d) || !(std::fabs(d) < 32767.5))) *flag = true;
      else if (v == kIndefS && f == Fam::RangeX) *flag = true;
      return v;
    }
  }
}

std::string read_t(const Cell& c, Fam, const std::string& fmt, int maxch, bool* flag) {
  *flag = false;
  // A negative maxch counts as 0, which makes the result empty.
  if (maxch < 0) maxch = 0;
  std::string t;
  if (is_string(c.type)) {
    // Empty stored text counts as undefined.
    t = cell_text(c);
    *flag = t.empty();
  } else {
    switch (c.type) {
      case kBool: t = format_value(fmt, Arg::B, get_i32(c.p) != 0, maxch); break;
      case kShort: {
        int16_t s = get_i16(c.p);
        *flag = s == kIndefS;
        t = format_value(fmt, Arg::S, s, maxch);
        break;
      }
      case kInt: {
        int32_t i = get_i32(c.p);
        *flag = i == kIndefI;
        t = format_value(fmt, Arg::I, i, maxch);
        break;
      }
      case kReal: {
        float r = get_f32(c.p);
        *flag = r == kIndefR;
        t = format_value(fmt, Arg::R, r, maxch);
        break;
      }
      default: {
        double d = get_f64(c.p);
        // Only the double needs a literal "INDEF": its stored image is not kIndefD, so the
        // formatter would not recognise it.
        if (d == kStoredIndefD) { *flag = true; t = "INDEF"; }
        else t = format_value(fmt, Arg::D, d, maxch);
        break;
      }
    }
  }
  // The final cut also covers string cells and the literal "INDEF"; with maxch 3 the result is
  // "IND".
  if (int(t.size()) > maxch) t.resize(std::size_t(maxch));
  return t;
}

// --- writing ------------------------------------------------------------------------

void put_text_field(uint8_t* p, std::size_t bytes, const std::string& text) {
  // The text packed, then zero chars: tbbcpy stops after the first.
  std::size_t n = text.find('\0');
  // Text ends at its first zero character, then it is cut to the field width.
  if (n == std::string::npos) n = text.size();
  n = std::min(n, bytes);
  // The buffer holds at least two zero bytes after the text and at least bytes + 1 bytes, so
  // tbbcpy reads only inside it.
  std::vector<uint8_t> packed(std::max(bytes, n + 2) + 1, 0);
  std::memcpy(packed.data(), text.data(), n);
  // "ab" into 8 bytes copies 'a','b', then one zero char (2 chars, 4 bytes), and the last 4 are
  // zeroed. With an odd width the last byte is always zeroed, so "abcde" into 5 bytes stores
  // "abcd" and a zero.
  const std::size_t copied = std::size_t(tbl::tbbcpy(packed.data(), p, int(bytes / 2))) * 2;
  if (copied < bytes) std::memset(p + copied, 0, bytes - copied);  // the rest means nothing
}

namespace {

// Stores an already converted number into a number cell.
void store_bool(uint8_t* p, int32_t v) { put_i32(p, v); }

}  // namespace

void write_b(int32_t v, int type, Fam f, uint8_t* p, std::size_t bytes) {
  if (is_string(type)) {
    // "%-3b" gives "yes" or "no " left-justified in three characters.
    put_text_field(p, bytes, format_value("%-3b", Arg::B, v != 0));
    return;
  }
  (void)f;
  switch (type) {
    // A bool cell keeps the given word unchanged, while the other number types get 0 or 1.
    case kBool: store_bool(p, v); break;
    case kShort: put_i16(p, v != 0); break;
    case kInt: put_i32(p, v != 0); break;
    case kReal: put_f32(p, v != 0 ? 1.0f : 0.0f); break;
    case kDouble: put_f64(p, v != 0 ? 1.0 : 0.0); break;
  }
}

void write_d(double v, int type, Fam f, uint8_t* p, std::size_t bytes) {
  // Undefined is recognised only by exact equality with kIndefD.
  bool undef = v == kIndefD;
  if (is_string(type)) {
    // The 0.1 case shows the difference: RowAppendX and ArrayX give "0.1" with 16 digits, while
    // the others give "0.10000000000000001" with 17. Only ArrayX drops the 25-wide left-justified
    // padding.
    const char* fmt = f == Fam::RowAppendX ? "%-25.16g" : f == Fam::ArrayX ? "%.16g" : "%-25.17g";
    put_text_field(p, bytes, format_value(fmt, Arg::D, v));
    return;
  }
  switch (type) {
    case kBool: {
      bool t;
      if (undef) t = false;
      else if (f == Fam::ArrayX) t = v != 0;
      else if (f == Fam::RowY && std::fabs(v) > 2147483647.0) t = false;
      else t = nint_nonzero(v);
      // Undefined stores false. ArrayX tests exact nonzero. RowY stores false beyond ±2147483647,
      // so 1e12 gives 0 where RowX gives 1. The rest round, so 0.4 is false.
      store_bool(p, t);
      break;
    }
    // Undefined maps explicitly to the type's undefined value; other values go to stored_short or
    // nearest_int.
    case kShort: put_i16(p, undef ? kIndefS : tbl::stored_short(v)); break;
    case kInt: put_i32(p, undef ? kIndefI : tbl::nearest_int(v)); break;
    case kReal:
      // ArrayX treats magnitudes beyond 9.9e36 as undefined; elsewhere only to_real's FLT_MAX
      // bound applies.
      if (undef || (f == Fam::ArrayX && std::fabs(v) > 9.9e36)) put_f32(p, kIndefR);
      else put_f32(p, to_real(v));
      break;
    // kIndefD becomes the file image kStoredIndefD.
    case kDouble: put_f64(p, undef ? kStoredIndefD : v); break;
  }
}

void write_r(float v, int type, Fam f, uint8_t* p, std::size_t bytes) {
  bool undef = v == kIndefR;
  if (is_string(type)) {
    // Arrays use "%.7g" with no padding; the others left-justify in 15.
    put_text_field(p, bytes, format_value(f == Fam::ArrayX ? "%.7g" : "%-15.7g", Arg::R, v));
    return;
  }
  switch (type) {
    case kBool: {
      bool t;
      if (undef) t = false;
      else if (f == Fam::ArrayX) t = v != 0;
      else if (f == Fam::RowY && std::fabs(v) > 2147483648.0f) t = false;
      else t = nint_nonzero(v);
      // Here the RowY bound is 2147483648.0f, the float nearest 2^31.
      store_bool(p, t);
      break;
    }
    case kShort: put_i16(p, undef ? kIndefS : tbl::stored_short(v)); break;
    // The 2^31 limit lets int_nint reject that value through nint_in rather than through the limit
    // test.
    case kInt: put_i32(p, undef ? kIndefI : int_nint(v, 2147483648.0)); break;
    // The real is stored as given, so kIndefR stays kIndefR.
    case kReal: put_f32(p, v); break;
    case kDouble: put_f64(p, undef ? kStoredIndefD : double(v)); break;
  }
}

void write_i(int32_t v, int type, Fam f, uint8_t* p, std::size_t bytes) {
  bool undef = v == kIndefI;
  if (is_string(type)) {
    put_text_field(p, bytes, format_value(f == Fam::ArrayX ? "%d" : "%-11d", Arg::I, v));
    return;
  }
  switch (type) {
    case kBool: store_bool(p, undef ? 0 : v != 0); break;
    // The short range is ±32767, so 40000 or -32768 stores kIndefS.
    case kShort: put_i16(p, (undef || v > 32767 || v < -32767) ? kIndefS : int16_t(v)); break;
    // The int is stored as it is; kIndefI is already the stored undefined word.
    case kInt: put_i32(p, v); break;
    case kReal: put_f32(p, undef ? kIndefR : float(v)); break;
    case kDouble: put_f64(p, undef ? kStoredIndefD : double(v)); break;
  }
}

void write_s(int16_t v, int type, Fam f, uint8_t* p, std::size_t bytes) {
  bool undef = v == kIndefS;
  if (is_string(type)) {
    put_text_field(p, bytes, format_value(f == Fam::ArrayX ? "%d" : "%-11d", Arg::S, v));
    return;
  }
  switch (type) {
    case kBool: store_bool(p, undef ? 0 : v != 0); break;
    // Likewise a short is stored unchanged, kIndefS included.
    case kShort: put_i16(p, v); break;
    case kInt: put_i32(p, undef ? kIndefI : int32_t(v)); break;
    case kReal: put_f32(p, undef ? kIndefR : float(v)); break;
    case kDouble: put_f64(p, undef ? kStoredIndefD : double(v)); break;
  }
}

void write_t(const char* text, int maxpack, int type, Fam f, uint8_t* p, std::size_t bytes) {
  // A negative maxpack counts as 0, so no text is taken.
  if (maxpack < 0) maxpack = 0;
  if (is_string(type)) {
    // String cells take the text through text_to_field with the maxpack limit.
    text_to_field(p, bytes, text, std::size_t(maxpack));
    return;
  }
  // strnlen bounds the read at maxpack, so the text need not end in a zero within that length.
  std::string t(text, strnlen(text, std::size_t(maxpack)));
  // Column-ordered families parse shorts and ints with the type's own reader; row-ordered ones
  // parse a double and round it with stored_short or nearest_int.
  bool y = !row_ordered(f);
  switch (type) {
    case kBool: {
      int32_t b;
      // Text the bool reader rejects stores false.
      store_bool(p, parse_b(t.c_str(), &b) ? b : 0);
      break;
    }
    case kShort: {
      int16_t s = kIndefS;
      double d;
      if (y) { if (!parse_s(t.c_str(), &s)) s = kIndefS; }
      else if (parse_d(t.c_str(), &d)) s = d == kIndefD ? kIndefS : tbl::stored_short(d);
      put_i16(p, s);
      break;
    }
    case kInt: {
      int32_t i = kIndefI;
      double d;
      if (y) { if (!parse_i(t.c_str(), &i)) i = kIndefI; }
      else if (parse_d(t.c_str(), &d)) i = d == kIndefD ? kIndefI : tbl::nearest_int(d);
      put_i32(p, i);
      break;
    }
    case kReal: {
      float r = kIndefR;
      if (f == Fam::ArrayX) {
        double d;
        // This matches read_r's ArrayX rule, so "1e37" stores kIndefR.
        if (parse_d(t.c_str(), &d) && d != kIndefD && std::fabs(d) <= 9.9e36) r = float(d);
      } else if (!parse_r(t.c_str(), &r)) {
        r = kIndefR;
      }
      put_f32(p, r);
      break;
    }
    case kDouble: {
      double d;
      // Unparsable or INDEF text stores the file's undefined double image.
      if (!parse_d(t.c_str(), &d) || d == kIndefD) d = kStoredIndefD;
      put_f64(p, d);
      break;
    }
  }
}

}  // namespace tbbin

namespace tbl {

// Copies two-byte chars up to maxcount, stopping after the first all-zero char, and returns the
// number copied; "ab" followed by a zero char with maxcount 3 returns 2.
int tbbcpy(const unsigned char* in, unsigned char* out, int maxcount) {
  int k = 0;
  while (k < maxcount) {
    const unsigned char hi = in[2 * k], lo = in[2 * k + 1];
    out[2 * k] = hi;
    out[2 * k + 1] = lo;
    ++k;
    // The test follows the copy so that the zero char itself is written.
    if (hi == 0 && lo == 0) break;
  }
  return k;
}

}  // namespace tbl
