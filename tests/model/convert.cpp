// How values cross between the callers' types and what each storage type
// keeps: the put and get tables of single elements for binary tables, the
// text storage's own tables, and the FITS storage's (with the library's rule
// that reals and doubles become integers as the nearest integer, halves away
// from zero, and out-of-range values become the undefined value).
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>

#include "model.h"

namespace model {

double nearest(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

namespace {

bool is_text(int type) { return type < 0; }

bool caller_undef(CType ct, double v) {
  switch (ct) {
    case cD: return v == kIndefD;
    case cR: return static_cast<float>(v) == kIndefR;
    case cI: return v == kIndefI;
    case cS: return v == kIndefS;
    default: return false;
  }
}

double caller_indef(CType ct) {
  switch (ct) {
    case cD: return kIndefD;
    case cR: return kIndefR;
    case cI: return kIndefI;
    case cS: return kIndefS;
    default: return 0;
  }
}

std::string fmt1(const char* f, double v) {
  char buf[512];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}
std::string fmti(const char* f, long long v) {
  char buf[512];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}
std::string cut(const std::string& s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }
std::string rstrip(const std::string& s) {
  size_t e = s.find_last_not_of(' ');
  return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

// How a text reads as a number.  The scanners of the library's base layer
// are not described in detail, so only texts whose reading is plain are
// given a value: a whole number, a decimal number, "INDEF", the empty or
// blank text and words that begin with a letter that starts no number.
enum class Scan { None, Num, Indef, Any };
Scan scan_number(const std::string& s, double& v) {
  if (s.empty()) return Scan::None;
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return Scan::None;
  if (b != 0) return Scan::Any;
  std::string w = s.substr(0, s.find(' '));
  if (w.rfind("INDEF", 0) == 0) return Scan::Indef;
  char c0 = w[0];
  if (std::isalpha(static_cast<unsigned char>(c0))) {
    std::string l = lower(w);
    if (l[0] == 'i' || l[0] == 'n' || l[0] == 'd' || l[0] == 'e') return Scan::Any;
    return Scan::None;
  }
  // A plain number over the whole word: [-+]digits[.digits][e[-+]digits].
  size_t i = 0;
  if (w[i] == '-' || w[i] == '+') ++i;
  size_t d0 = i;
  while (i < w.size() && std::isdigit(static_cast<unsigned char>(w[i]))) ++i;
  size_t nd = i - d0;
  if (i < w.size() && w[i] == '.') {
    ++i;
    size_t f0 = i;
    while (i < w.size() && std::isdigit(static_cast<unsigned char>(w[i]))) ++i;
    nd += i - f0;
  }
  if (nd == 0) return std::isdigit(static_cast<unsigned char>(c0)) ? Scan::Any
                                                                    : (c0 == '-' || c0 == '+' || c0 == '.' ? Scan::Any : Scan::None);
  if (i < w.size() && (w[i] == 'e' || w[i] == 'E')) {
    ++i;
    if (i < w.size() && (w[i] == '-' || w[i] == '+')) ++i;
    size_t e0 = i;
    while (i < w.size() && std::isdigit(static_cast<unsigned char>(w[i]))) ++i;
    if (i == e0) return Scan::Any;
  }
  if (i != w.size()) return Scan::Any;
  v = std::strtod(w.c_str(), nullptr);
  return Scan::Num;
}

bool whole(double v) { return std::floor(v) == v; }

// The whole number a text begins with (a sign, then digits), as VOS ctol
// reads it: "2.5" is 2, ".7" none.
bool leading_whole(const std::string& s, double& v) {
  size_t i = !s.empty() && (s[0] == '-' || s[0] == '+') ? 1 : 0, j = i;
  while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
  if (j == i) return false;
  v = std::strtod(s.substr(0, j).c_str(), nullptr);
  return true;
}

// The base layer's bool scanner: a word beginning with y is true, with n
// false; anything else does not scan.
int scan_bool(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return -1;
  char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[b])));
  return c == 'y' ? 1 : c == 'n' ? 0 : -1;
}

// A text put into a FITS logical column: T, F, true and false by name (in
// any case), else as scan_bool reads it.
int fits_bool(const std::string& s) {
  std::string w = lower(rstrip(s));
  w.erase(0, w.find_first_not_of(' '));
  if (w == "t" || w == "true") return 1;
  if (w == "f" || w == "false") return 0;
  return scan_bool(s);
}

// Integers in range after rounding to the nearest.
bool int_range(double v) { return std::fabs(nearest(v)) <= 2147483647.0; }
bool short_range(double v) { return std::fabs(nearest(v)) <= 32767.0; }

}  // namespace

std::string default_format(int type) {
  switch (type) {
    case tyBool: return "%6b";
    case tyShort:
    case tyInt: return "%11d";
    case tyReal: return "%15.7g";
    case tyDouble: return "%25.16g";
    default: return "%-" + std::to_string(-type) + "s";
  }
}

// A stored element printed with a column's print format, "INDEF" for an
// undefined one (callers compare the result without its outer blanks).
std::string vos_format(const std::string& fmt, int type, const Cell& v) {
  if (is_text(type)) return v.undef ? "" : v.txt;
  if (v.undef) {
    // "INDEF" in the field of the format, justified as a number would be.
    int width = 0;
    size_t i = 1;
    bool left = fmt.size() > 1 && fmt[1] == '-';
    if (left) ++i;
    while (i < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[i])))
      width = width * 10 + (fmt[i++] - '0');
    char buf[128];
    std::snprintf(buf, sizeof buf, left ? "%-*s" : "%*s", width, "INDEF");
    return buf;
  }
  char letter = fmt.empty() ? 'g' : fmt.back();
  if (letter == 'b' || type == tyBool) {
    std::string f = fmt.substr(0, fmt.size() - 1) + "s";
    char buf[128];
    std::snprintf(buf, sizeof buf, f.c_str(), v.num != 0 ? "yes" : "no");
    return buf;
  }
  if (letter == 'd') {
    std::string f = fmt.substr(0, fmt.size() - 1) + "lld";
    return fmti(f.c_str(), static_cast<long long>(v.num));
  }
  std::string f = fmt;
  return fmt1(f.c_str(), v.num);
}

Cell Table::undef_cell(const MCol& c) const {
  Cell u;
  if (c.type == tyBool && !keeps(st_).undefined_logicals) {  // a binary or csv bool has none
    u.undef = false;
    u.num = 0;
  }
  return u;
}

Cell Table::put_conv(const MCol& c, CType ct, const CVal& v) const {
  Cell out = put_conv_raw(c, ct, v);
  // A stored value equal to the column's undefined value is undefined.
  if (!out.undef && c.type > 0) {
    const bool binary = keeps(st_).tbconv;
    if ((c.type == tyShort && out.num == kIndefS) || (c.type == tyInt && out.num == kIndefI) ||
        (binary && c.type == tyReal && static_cast<float>(out.num) == kIndefR) ||
        (binary && c.type == tyDouble && out.num == 1.6e38) ||
        (st_ == kText && c.type == tyDouble && out.num == kIndefD))
      out = undef_cell(c);
  }
  return out;
}

Cell Table::put_conv_raw(const MCol& c, CType ct, const CVal& v) const {
  Cell out;
  out.undef = false;
  const int t = c.type;
  const bool undef = ct != cT && caller_undef(ct, v.num);
  const double x = v.num;
  auto num = [&](double n) { out.num = n; return out; };
  auto udf = [&]() { return undef_cell(c); };

  if (keeps(st_).tbconv) {  // binary and csv tables
    if (is_text(t)) {
      const size_t field = keeps(st_).text_chars(-t);
      std::string s;
      switch (ct) {
        case cD: s = undef ? fmt1("%-25s", 0) : fmt1("%-25.17g", x); break;
        case cR: s = undef ? std::string() : fmt1("%-15.7g", static_cast<float>(x)); break;
        case cI:
        case cS: s = undef ? std::string() : fmti("%-11lld", static_cast<long long>(x)); break;
        case cB: s = x != 0 ? "yes" : "no "; break;
        case cT: s = v.txt; break;
      }
      if (undef) {
        char buf[64];
        int w = ct == cD ? 25 : ct == cR ? 15 : 11;
        std::snprintf(buf, sizeof buf, "%-*s", w, "INDEF");
        s = buf;
      }
      s = cut(s, field);
      s = s.substr(0, s.find('\0'));
      out.txt = s;
      if (s.empty()) out.undef = true;
      return out;
    }
    if (ct == cT) {
      double n = 0;
      Scan sc = scan_number(v.txt, n);
      if (t == tyBool) return num(scan_bool(v.txt) == 1 ? 1 : 0);
      if (sc != Scan::Num) return udf();
      switch (t) {
        case tyDouble: return num(n);
        case tyReal: return std::fabs(n) > FLT_MAX ? udf() : num(static_cast<float>(n));
        case tyInt: return !int_range(n) ? udf() : num(nearest(n));
        case tyShort: return !short_range(n) ? udf() : num(nearest(n));
      }
      return udf();
    }
    if (ct == cB) return num(x != 0 ? 1 : 0);
    switch (t) {
      case tyDouble: return undef ? udf() : num(ct == cR ? static_cast<float>(x) : x);
      case tyReal:
        if (undef) return udf();
        if (ct == cD && std::fabs(x) > 9.9e36) return udf();
        return num(static_cast<float>(x));
      case tyInt:
        // The int range bounds the nearest integer, as for a get (a double
        // 2147483647.4 is 2147483647).
        if (undef || !int_range(x)) return udf();
        return num(nearest(x));
      case tyShort:
        if (undef || std::fabs(x) > 32767.0) return udf();
        return num(nearest(x));
      case tyBool:
        // False beyond the int range, bounded in the same way.
        if (undef || !int_range(x)) return num(0);
        return num(std::fabs(x) >= 0.5 ? 1 : 0);
    }
    return udf();
  }

  if (st_ == kText) {  // double, int and text columns only
    if (is_text(t)) {
      std::string s;
      switch (ct) {
        case cD: s = undef ? "INDEF" : fmt1("%.16g", x); break;
        case cR: s = undef ? "INDEF" : fmt1("%.6g", static_cast<float>(x)); break;
        case cI:
        case cS: s = undef ? "INDEF" : fmti("%lld", static_cast<long long>(x)); break;
        case cB: s = x != 0 ? "yes" : "no"; break;
        case cT: s = v.txt; break;
      }
      out.txt = cut(s, -t);
      if (out.txt.empty()) out.undef = true;
      return out;
    }
    if (ct == cT) {
      double n = 0;
      Scan sc = scan_number(v.txt, n);
      if (sc != Scan::Num) return udf();
      if (t == tyInt)
        return !leading_whole(v.txt, n) || std::fabs(n) > 2147483647.0 ? udf() : num(n);
      return num(n);
    }
    if (ct == cB) return num(x != 0 ? 1 : 0);
    if (undef) return udf();
    if (t == tyDouble) return num(ct == cR ? static_cast<float>(x) : x);
    if (!int_range(x)) return udf();
    return num(nearest(x));
  }

  // FITS.
  if (is_text(t)) {
    std::string s;
    switch (ct) {
      case cD: s = fmt1("%-25.16g", x); break;
      case cR: s = fmt1("%-15.7g", static_cast<float>(x)); break;
      case cI:
      case cS: s = fmti("%-10lld", static_cast<long long>(x)); break;
      case cB: s = x != 0 ? "yes" : "no"; break;
      case cT: s = v.txt; break;
    }
    if (undef) return udf();
    out.txt = rstrip(cut(s, -t));
    if (out.txt.empty()) out.undef = true;
    return out;
  }
  if (ct == cT) {
    if (t == tyBool) {
      const int b = fits_bool(v.txt);
      return b < 0 ? udf() : num(b);
    }
    double n = 0;
    Scan sc = scan_number(v.txt, n);
    if (sc != Scan::Num) return udf();
    CVal d;
    d.num = n;
    return put_conv(c, cD, d);
  }
  if (undef) return udf();
  if (ct == cB) return num(x != 0 ? 1 : 0);
  const double y = ct == cR ? static_cast<float>(x) : x;
  switch (t) {
    case tyBool: return num(y != 0 ? 1 : 0);
    case tyDouble: return num(y);
    case tyReal: return std::fabs(y) > FLT_MAX ? udf() : num(static_cast<float>(y));
    case tyInt: return !int_range(y) ? udf() : num(nearest(y));
    case tyShort: return !short_range(y) ? udf() : num(nearest(y));
  }
  return udf();
}

CVal Table::get_conv(const MCol& c, CType ct, const Cell& v, int maxch, bool& any,
                     bool& trim) const {
  CVal r;
  any = false;
  trim = false;
  const int t = c.type;
  auto u = [&]() { r.num = caller_indef(ct); return r; };
  auto n = [&](double x) { r.num = x; return r; };

  if (ct == cT) {
    if (is_text(t)) {
      r.txt = cut(v.undef ? std::string() : v.txt, static_cast<size_t>(maxch));
      return r;
    }
    trim = true;
    const std::string f = vos_format(c.fmt, t, v);
    // How a field wider than the caller's buffer is fitted is the base
    // layer's formatter's.
    if (static_cast<int>(f.size()) > maxch) any = true;
    r.txt = cut(f, static_cast<size_t>(maxch));
    return r;
  }

  if (is_text(t)) {
    const std::string s = v.undef ? std::string() : v.txt;
    double x = 0;
    Scan sc = scan_number(s, x);
    if (ct == cB) {
      std::string w = lower(s.substr(0, s.find(' ')));
      if (st_ == kText) return n(w == "yes" || w == "true" ? 1 : 0);
      if (st_ == kFits) return n(w == "yes" || w == "y" || w == "true" || w == "t" ? 1 : 0);
      return n(scan_bool(s) == 1 ? 1 : 0);
    }
    if (sc == Scan::Any) { any = true; return r; }
    if (sc == Scan::None || sc == Scan::Indef) return u();
    if (st_ == kText && (ct == cI || ct == cS)) {
      // The text storage reads the whole number the text begins with.
      if (!leading_whole(s, x)) return u();
      if (ct == cS) return std::fabs(x) < 32768 ? n(x) : u();
      return std::fabs(x) > 2147483647.0 ? u() : n(x);
    }
    if (st_ == kFits && (ct == cI || ct == cS) && !whole(x)) { any = true; return r; }
    switch (ct) {
      case cD: return n(x);
      case cR: return std::fabs(x) > FLT_MAX ? u() : n(static_cast<float>(x));
      case cI: return !int_range(x) ? u() : n(nearest(x));
      case cS: return !short_range(x) ? u() : n(nearest(x));
      default: break;
    }
    return r;
  }

  const double x = v.num;
  if (t == tyBool) {
    if (v.undef) return ct == cB ? n(0) : u();
    return n(x != 0 ? 1 : 0);
  }
  if (ct == cB) {
    if (v.undef) {
      if (st_ == kText && t == tyInt) return n(1);  // the undefined int is not 0
      if (st_ == kText) { any = true; return r; }
      return n(0);
    }
    if (st_ == kFits) return n(x != 0 ? 1 : 0);
    if (st_ == kText && t == tyInt) return n(x != 0 ? 1 : 0);
    return n(std::fabs(x) >= 0.5 ? 1 : 0);
  }
  if (v.undef) return u();
  switch (ct) {
    case cD: return n(x);
    case cR:
      if (t == tyDouble && keeps(st_).tbconv && std::fabs(x) > 9.9e36) return u();
      if (std::fabs(x) > FLT_MAX) return u();
      return n(static_cast<float>(x));
    case cI: return !int_range(x) ? u() : n(nearest(x));
    case cS: return !short_range(x) ? u() : n(nearest(x));
    default: break;
  }
  return r;
}

// The null flag a row or column get sets: -1 where the contract leaves it
// open.
int Table::null_flag(const MCol& c, CType ct, const CVal& got, const Cell& cell) const {
  switch (ct) {
    case cT:
      // A text cell is null when empty, or on text and FITS tables "INDEF"
      // (binary tables do not flag it); a number when undefined.
      if (c.type < 0)
        return cell.undef || (cell.txt == "INDEF" && (st_ == kText || st_ == kFits)) ? 1 : 0;
      return cell.undef ? 1 : 0;
    case cB: return st_ == kText ? 0 : -1;
    default:
      // A defined value that equals the undefined one (-32767 in an int
      // column read as a short) may be flagged either way.
      if (caller_undef(ct, got.num)) return cell.undef ? 1 : -1;
      return 0;
  }
}

bool Table::fits_overflow(const MCol& c, CType ct, const Cell& v) const {
  // An int of the undefined short's value (-32767), which a short could
  // not tell from an undefined one, is refused (docs/tables.md); one past
  // the shorts reads undefined, as in every storage.
  return st_ == kFits && ct == cS && c.type == tyInt && !v.undef && v.num == kIndefS;
}

bool Table::fits_open_real(const MCol& c, CType ct, const Cell& v) const {
  return st_ == kFits && ct == cR && c.type == tyDouble && !v.undef && std::fabs(v.num) > FLT_MAX;
}

}  // namespace model
