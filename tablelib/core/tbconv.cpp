// Conversions between stored elements and the caller types (see tbconv.h).
#include "tbconv.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tablelib/core/tables.h"
#include "tablelib/core/tbtypes.h"
#include "vos/format.h"
#include "vos/indef.h"
#include "vos/scan.h"

namespace tbl {

namespace {

// The upper bound on the length of the text that the raw_from_* routines write when the column
// holds text.
constexpr int kMaxNumText = 255;  // formatted numbers written to text columns

// Negative types are text columns; kTyChar counts as text too.
bool is_text(int type) { return type < 0 || type == kTyChar; }

// Scans text as one number; false when nothing reads.
bool scan_double(const std::string& t, double& x) {
  // x is preset to the undefined double, so a scan that reads nothing leaves it undefined and the
  // function returns false.
  x = kIndefD;
  vos::sscan(t);
  vos::gargd(x);
  return vos::nscan() >= 1;
}

std::string cut(std::string s, int maxch) {
  // A negative maxch yields an empty string.
  if (maxch < 0) maxch = 0;
  if (s.size() > static_cast<std::size_t>(maxch)) s.resize(static_cast<std::size_t>(maxch));
  return s;
}

// Nearest integer of v as not 0; false for NaN and values beyond the int range.
bool nearest_nonzero(double v) {
  // The negated "<" is also true for NaN, since any comparison with NaN is false. The 0.5 margin
  // lets 2147483647.4 through but not 2147483647.5, so round() always fits an int. Example: 0.4
  // rounds to 0 and gives false, while 0.6 gives true.
  if (!(std::fabs(v) < 2147483647.5)) return false;
  return std::round(v) != 0.0;
}

}  // namespace

int nearest_int(double v) {
  // The bound is symmetric, so -2147483648.0 also becomes kIndefI; NaN and infinities fail the
  // test as well.
  if (!(std::fabs(v) < 2147483647.5)) return kIndefI;
  return static_cast<int>(std::round(v));
}

short nearest_short(double v) {
  // 32767.4 gives 32767, while 32767.5 and NaN give kIndefS; -32768 is never produced.
  if (!(std::fabs(v) < 32767.5)) return kIndefS;
  return static_cast<short>(std::round(v));
}

short stored_short(double v) {
  // Unlike nearest_short, the bound applies before rounding: 32767.2 becomes kIndefS here.
  if (!(std::fabs(v) <= 32767.0)) return kIndefS;
  return static_cast<short>(std::round(v));
}

// ---- stored -> caller ---------------------------------------------------------

double raw_to_d(const Raw& v) {
  switch (v.type) {
    // The file's undefined double is turned into the caller's kIndefD; every other value passes
    // through.
    case kTyDouble: return v.d == kStoredIndefD ? kIndefD : v.d;
    case kTyReal: return v.r == kIndefR ? kIndefD : static_cast<double>(v.r);
    case kTyInt: return v.i == kIndefI ? kIndefD : v.i;
    case kTyShort: return v.s == kIndefS ? kIndefD : v.s;
    // A bool has no undefined value, so it is always 1 or 0.
    case kTyBool: return v.b ? 1.0 : 0.0;
    default: {
      double x;
      return scan_double(v.t, x) ? x : kIndefD;
    }
  }
}

float raw_to_r(const Raw& v) {
  switch (v.type) {
    case kTyDouble:
      // Values beyond ±9.9e36, and NaN (which fails the "<="), become the undefined real rather
      // than overflowing the float.
      if (v.d == kStoredIndefD || !(std::fabs(v.d) <= 9.9e36)) return kIndefR;
      return static_cast<float>(v.d);
    // The real is returned as stored, kIndefR included.
    case kTyReal: return v.r;
    case kTyInt: return v.i == kIndefI ? kIndefR : static_cast<float>(v.i);
    case kTyShort: return v.s == kIndefS ? kIndefR : v.s;
    case kTyBool: return v.b ? 1.0f : 0.0f;
    default: {
      float x = kIndefR;
      vos::sscan(v.t);
      vos::gargr(x);
      return vos::nscan() >= 1 ? x : kIndefR;
    }
  }
}

int raw_to_i(const Raw& v) {
  switch (v.type) {
    case kTyDouble: return v.d == kStoredIndefD ? kIndefI : nearest_int(v.d);
    case kTyReal: return v.r == kIndefR ? kIndefI : nearest_int(v.r);
    case kTyInt: return v.i;
    case kTyShort: return v.s == kIndefS ? kIndefI : v.s;
    case kTyBool: return v.b ? 1 : 0;
    default: {
      double x;
      // Text that reads as INDEF gives the undefined int; text such as "3e10" falls outside the
      // range in nearest_int and also becomes kIndefI.
      if (!scan_double(v.t, x) || x == kIndefD) return kIndefI;
      return nearest_int(x);
    }
  }
}

short raw_to_s(const Raw& v) {
  switch (v.type) {
    case kTyDouble: return v.d == kStoredIndefD ? kIndefS : nearest_short(v.d);
    case kTyReal: return v.r == kIndefR ? kIndefS : nearest_short(v.r);
    case kTyInt:
      // -32768 is excluded, so only -32767 to 32767 survive.
      if (v.i == kIndefI || v.i < -32767 || v.i > 32767) return kIndefS;
      return static_cast<short>(v.i);
    case kTyShort: return v.s;
    case kTyBool: return v.b ? 1 : 0;
    default: {
      double x;
      if (!scan_double(v.t, x) || x == kIndefD) return kIndefS;
      return nearest_short(x);
    }
  }
}

bool raw_to_b(const Raw& v) {
  switch (v.type) {
    // The value is rounded first: 0.4 gives false and -0.6 gives true; the undefined value and NaN
    // give false.
    case kTyDouble: return v.d != kStoredIndefD && nearest_nonzero(v.d);
    case kTyReal: return v.r != kIndefR && nearest_nonzero(v.r);
    case kTyInt: return v.i != kIndefI && v.i != 0;
    case kTyShort: return v.s != kIndefS && v.s != 0;
    case kTyBool: return v.b;
    default: {
      bool x = false;
      vos::sscan(v.t);
      vos::gargb(x);
      // Text that reads as no bool, such as "xyz", gives false.
      return vos::nscan() >= 1 && x;
    }
  }
}

std::string raw_to_t(const Raw& v, std::string_view fmt, int maxch) {
  switch (v.type) {
    case kTyDouble:
      // The stored undefined double is never formatted; "INDEF" is cut to maxch like any other
      // result.
      if (v.d == kStoredIndefD) return cut("INDEF", maxch);
      // The cut keeps the leading characters: with "%25.16g" and maxch 4, 3.0 yields four blanks.
      return cut(vos::sprintf(fmt, v.d), maxch);
    case kTyReal: return cut(vos::sprintf(fmt, v.r), maxch);
    case kTyInt: return cut(vos::sprintf(fmt, v.i), maxch);
    case kTyShort: return cut(vos::sprintf(fmt, v.s), maxch);
    case kTyBool: return cut(vos::sprintf(fmt, v.b), maxch);
    // Text elements are returned as stored, cut to maxch.
    default: return cut(v.t, maxch);
  }
}

// ---- caller -> stored -----------------------------------------------------------

Raw raw_from_d(double v, int type) {
  Raw out;
  out.type = type;
  const bool undef = v == kIndefD;
  switch (type) {
    case kTyDouble: out.d = undef ? kStoredIndefD : v; break;
    case kTyReal:
      // The same ±9.9e36 range as raw_to_r, so a double too large for a real, or a NaN, is stored
      // as kIndefR.
      out.r = (undef || !(std::fabs(v) <= 9.9e36)) ? kIndefR : static_cast<float>(v);
      break;
    case kTyInt: out.i = undef ? kIndefI : nearest_int(v); break;
    // stored_short bounds the value before rounding, unlike the read path.
    case kTyShort: out.s = undef ? kIndefS : stored_short(v); break;
    case kTyBool: out.b = !undef && nearest_nonzero(v); break;
    // Text columns get the number left-justified in 25 places with 17 significant digits, so 1.5
    // becomes "1.5" followed by blanks.
    default: out.t = vos::sprintf_max(kMaxNumText, "%-25.17g", v); break;
  }
  return out;
}

Raw raw_from_r(float v, int type) {
  Raw out;
  out.type = type;
  const bool undef = v == kIndefR;
  switch (type) {
    case kTyDouble: out.d = undef ? kStoredIndefD : static_cast<double>(v); break;
    // Copied as is, kIndefR included.
    case kTyReal: out.r = v; break;
    case kTyInt: out.i = undef ? kIndefI : nearest_int(v); break;
    case kTyShort: out.s = undef ? kIndefS : stored_short(v); break;
    case kTyBool: out.b = !undef && nearest_nonzero(v); break;
    default: out.t = vos::sprintf_max(kMaxNumText, "%-15.7g", v); break;
  }
  return out;
}

Raw raw_from_i(int v, int type) {
  Raw out;
  out.type = type;
  const bool undef = v == kIndefI;
  switch (type) {
    case kTyDouble: out.d = undef ? kStoredIndefD : v; break;
    case kTyReal: out.r = undef ? kIndefR : static_cast<float>(v); break;
    case kTyInt: out.i = v; break;
    case kTyShort:
      // -32768 is outside the accepted range and is stored as undefined.
      out.s = (undef || v < -32767 || v > 32767) ? kIndefS : static_cast<short>(v);
      break;
    case kTyBool: out.b = !undef && v != 0; break;
    default: out.t = vos::sprintf_max(kMaxNumText, "%-11d", v); break;
  }
  return out;
}

Raw raw_from_s(short v, int type) {
  Raw out;
  out.type = type;
  const bool undef = v == kIndefS;
  switch (type) {
    case kTyDouble: out.d = undef ? kStoredIndefD : v; break;
    case kTyReal: out.r = undef ? kIndefR : v; break;
    case kTyInt: out.i = undef ? kIndefI : v; break;
    case kTyShort: out.s = v; break;
    case kTyBool: out.b = !undef && v != 0; break;
    default: out.t = vos::sprintf_max(kMaxNumText, "%-11d", v); break;
  }
  return out;
}

Raw raw_from_b(bool v, int type) {
  Raw out;
  out.type = type;
  switch (type) {
    case kTyDouble: out.d = v ? 1.0 : 0.0; break;
    case kTyReal: out.r = v ? 1.0f : 0.0f; break;
    case kTyInt: out.i = v ? 1 : 0; break;
    case kTyShort: out.s = v ? 1 : 0; break;
    case kTyBool: out.b = v; break;
    // A true bool under "%-3b" is written as "yes".
    default: out.t = vos::sprintf_max(kMaxNumText, "%-3b", v); break;
  }
  return out;
}

bool read_number(std::string_view text, double& v) {
  vos::sscan(text);
  double d = kIndefD;
  vos::gargd(d);
  // vos's own grammar is tried first; the fallback below only looks for infinity words.
  if (vos::nscan() >= 1) {
    v = d;
    return true;
  }
  std::size_t a = text.find_first_not_of(" \t");
  if (a == std::string_view::npos) return false;
  // A non-blank character exists at this point, so find_last_not_of cannot return npos.
  const std::size_t b = text.find_last_not_of(" \t") + 1;
  bool negative = false;
  // Only one leading sign is taken; a++ steps past it.
  if (text[a] == '-' || text[a] == '+') negative = text[a++] == '-';
  std::string word(text.substr(a, b - a));
  for (char& ch : word) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // The comparison is on the lowered word, so "INF", "Inf" and "Infinity" are all accepted.
  if (word != "inf" && word != "infinity") return false;
  v = negative ? -HUGE_VAL : HUGE_VAL;
  return true;
}

Raw raw_from_t(std::string_view v, int type) {
  Raw out;
  out.type = type;
  // Text columns keep the text verbatim; it is not cut here.
  if (is_text(type)) {
    out.t.assign(v);
    return out;
  }
  // This scan feeds the real, int, short and bool branches; the double branch scans again inside
  // read_number.
  vos::sscan(v);
  switch (type) {
    case kTyDouble: {
      double x = kIndefD;
      // Text that does not read and text that reads as INDEF both give the stored undefined
      // double.
      out.d = (!read_number(v, x) || x == kIndefD) ? kStoredIndefD : x;
      break;
    }
    case kTyReal: {
      float x = kIndefR;
      vos::gargr(x);
      out.r = vos::nscan() < 1 ? kIndefR : x;
      break;
    }
    case kTyInt: {
      int x = kIndefI;
      vos::gargi(x);
      out.i = vos::nscan() < 1 ? kIndefI : x;
      break;
    }
    case kTyShort: {
      short x = kIndefS;
      vos::gargs(x);
      out.s = vos::nscan() < 1 ? kIndefS : x;
      break;
    }
    // This branch handles kTyBool; text that does not read as a bool gives false.
    default: {
      bool x = false;
      vos::gargb(x);
      out.b = vos::nscan() >= 1 && x;
      break;
    }
  }
  return out;
}

// buf must hold maxch + 1 characters; a null buf is ignored, and a negative maxch writes only the
// terminator.
void copy_text(char* buf, std::string_view text, int maxch) {
  if (buf == nullptr) return;
  std::size_t n = std::min(text.size(), static_cast<std::size_t>(std::max(maxch, 0)));
  // A NUL inside the text ends the copy at that NUL.
  if (n > 0) n = strnlen(text.data(), n);  // cut at an embedded NUL
  std::memcpy(buf, text.data(), n);
  buf[n] = '\0';
}

std::string shortest_text(double v, bool single) {
  const int most = single ? 9 : 17;  // the digits that tell every float, double apart
  // With single, v is first rounded to float, so the search below compares float values.
  const double x = single ? static_cast<double>(static_cast<float>(v)) : v;
  auto text = [&](int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", digits, x);
    return std::string(buf);
  };
  int digits = 1;
  // Counts from 1 digit up; if no count below `most` reads back, the loop ends with digits equal
  // to `most`. Example: 0.1 as a double reads back from "%.1g", so 1 digit.
  for (; digits < most; ++digits) {
    const double back = std::strtod(text(digits).c_str(), nullptr);
    if (single ? static_cast<float>(back) == static_cast<float>(x) : back == x) break;
  }
  // As many digits as the whole part has, within what tells the value
  // apart: "20", not "2e+01".
  const double magnitude = std::fabs(x);
  if (std::isfinite(magnitude) && magnitude >= 1.0) {
    // Example: 20 gives log10 1.30, floor 1, so whole is 2, and digits rises from 1 to 2. When
    // whole exceeds `most`, as for 1e20 as a double, the exponent form stays.
    const int whole = static_cast<int>(std::floor(std::log10(magnitude))) + 1;
    if (whole <= most) digits = std::max(digits, whole);
  }
  return text(digits);
}

std::string number_word(double v, bool single) {
  // The undefined test uses the float form with single and the double form otherwise.
  const bool indef = single ? vos::is_indef(static_cast<float>(v)) : vos::is_indef(v);
  return indef ? "INDEF" : shortest_text(v, single);
}

}  // namespace tbl
