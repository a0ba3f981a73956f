// Formatted output in the VOS style (see vos/format.h for the conversions).
#include "vos/format.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "vos/indef.h"
#include "vos/scan.h"

namespace vos {
namespace {

// Flags, width, precision and letter of one conversion, as vformat parses them. A precision of -1
// means none was given; vformat sets 0 when a '.' has no digits after it.
struct Conv {
  bool left = false;
  bool zero = false;
  bool plus = false;
  bool space = false;
  int width = 0;
  int prec = -1;
  char conv = 0;
};

// A numeric view of an argument: integer or floating, possibly undefined.
struct Num {
  bool indef = false;
  bool is_int = false;
  long i = 0;
  double d = 0.0;
};

// Each argument kind is checked against its own undefined marker, and Bool never is undefined. A
// Real is narrowed back to float before the compare, so a float marker held as a double still
// matches.
Num numeric(const Arg& a) {
  Num n;
  switch (a.kind()) {
    case Arg::Kind::Bool:
      n.is_int = true;
      n.i = a.int_value();
      break;
    case Arg::Kind::Short:
      n.is_int = true;
      n.i = a.int_value();
      n.indef = n.i == INDEFS;
      break;
    case Arg::Kind::Int:
    case Arg::Kind::Long:
      n.is_int = true;
      n.i = a.int_value();
      n.indef = n.i == INDEFI;
      break;
    case Arg::Kind::Real:
      n.d = a.real_value();
      n.indef = static_cast<float>(n.d) == INDEFR;
      break;
    case Arg::Kind::Double:
      n.d = a.real_value();
      n.indef = is_indef(n.d);
      break;
    case Arg::Kind::String: {
      std::size_t ip = 0;
      double v = 0;
      // When ctod reads nothing the value is undefined, so a text that is not a number prints
      // INDEF; "17" gives 17.0.
      if (ctod(a.str(), ip, v) == 0) {
        n.indef = true;
      } else {
        n.d = v;
        n.indef = is_indef(v);
      }
      break;
    }
  }
  return n;
}

double as_double(const Num& n) { return n.is_int ? static_cast<double>(n.i) : n.d; }

// Nearest integer, halves away from zero; false when it does not fit a long.
bool as_long(const Num& n, long& out) {
  if (n.is_int) {
    out = n.i;
    return true;
  }
  // Infinity and NaN have no nearest integer, so the caller prints INDEF.
  if (!std::isfinite(n.d)) return false;
  double r = std::round(n.d);
  // Results at or past ±9.2e18 are refused before the cast; 1e300 gives false and prints INDEF.
  if (r >= 9.2e18 || r <= -9.2e18) return false;
  out = static_cast<long>(r);
  return true;
}

// A minus sign wins over the '+' flag, and '+' wins over the ' ' flag.
std::string sign_prefix(const Conv& s, bool negative) {
  if (negative) return "-";
  if (s.plus) return "+";
  if (s.space) return " ";
  return "";
}

// Pads `body` to the field width; zero padding goes after a sign.
std::string pad(const Conv& s, std::string body, bool numeric_field) {
  // A body already as wide as the field is returned whole and never cut.
  if (s.width <= 0 || body.size() >= static_cast<std::size_t>(s.width)) return body;
  std::size_t fill = static_cast<std::size_t>(s.width) - body.size();
  if (s.left) return body + std::string(fill, ' ');
  // Zero fill applies only to numeric fields; INDEF and texts get spaces even with '0'.
  if (s.zero && numeric_field) {
    // The zeros go after a leading sign, so "-42" in width 5 becomes "-0042".
    std::size_t at = (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) ? 1 : 0;
    body.insert(at, fill, '0');
    return body;
  }
  return std::string(fill, ' ') + body;
}

std::string fmt_integer(const Conv& s, const Num& n) {
  long v;
  // INDEF is padded as a text field, so "%05d" gives no zeros in front of it.
  if (n.indef || !as_long(n, v)) return pad(s, "INDEF", false);
  char buf[64];
  Conv field = s;
  std::string digits;
  if (s.conv == 'x' || s.conv == 'X' || s.conv == 'o') {
    const char* f = s.conv == 'x' ? "%lx" : s.conv == 'X' ? "%lX" : "%lo";
    // Values that fit 32 bits print as 32-bit words.
    unsigned long u = (v >= -2147483648L && v <= 4294967295L) ? static_cast<unsigned long>(static_cast<unsigned>(v))
                                                             : static_cast<unsigned long>(v);
    std::snprintf(buf, sizeof buf, f, u);
    digits = buf;
  } else {
    // The magnitude comes from unsigned negation, so the most negative long does not overflow; the
    // sign is added apart by sign_prefix.
    unsigned long mag = v < 0 ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    std::snprintf(buf, sizeof buf, "%lu", mag);
    digits = buf;
  }
  // A precision is the minimum number of digits (and turns zero fill off).
  if (s.prec >= 0) {
    field.zero = false;
    // For "%.3d" of -5 the digits "5" become "005", and the sign then gives "-005".
    if (digits.size() < static_cast<std::size_t>(s.prec)) digits.insert(0, static_cast<std::size_t>(s.prec) - digits.size(), '0');
  }
  // Hex and octal take no sign prefix, so -1 prints as the 32-bit word ffffffff.
  if (s.conv == 'x' || s.conv == 'X' || s.conv == 'o') return pad(field, digits, true);
  return pad(field, sign_prefix(s, v < 0) + digits, true);
}

std::string fmt_float(const Conv& s, const Num& n) {
  if (n.indef) return pad(s, "INDEF", false);
  double v = as_double(n);
  // Builds "%.*" plus the conversion letter, for example "%.*e", with the precision passed as an
  // argument.
  char f[8] = {'%', '.', '*', s.conv, 0};
  char buf[512];
  // The default precision is 6 and at most 100 decimals are kept, so "%.150f" of 1.0 gives 100
  // zeros.
  int prec = s.prec < 0 ? 6 : (s.prec > 100 ? 100 : s.prec);
  // Only the magnitude is printed, so the '+' and ' ' flags work through sign_prefix; -0.0 gets no
  // minus sign.
  std::snprintf(buf, sizeof buf, f, prec, std::fabs(v));
  // Zero fill is turned off for infinity and NaN.
  return pad(s, sign_prefix(s, std::signbit(v) && v != 0.0) + buf, std::isfinite(v));
}

// Sexagesimal: h:mm:ss.s (conv 'h') or m:ss.s (conv 'm').
std::string fmt_sexa(const Conv& s, const Num& n) {
  if (n.indef) return pad(s, "INDEF", false);
  double v = as_double(n);
  int prec = s.prec < 0 ? 0 : (s.prec > 9 ? 9 : s.prec);
  // 'h' takes hours and 'm' takes minutes; 12.5824 hours are 45296.64 seconds.
  const double seconds = std::fabs(v) * (s.conv == 'h' ? 3600.0 : 60.0);
  // Decimals of a second that would not fit the count are beyond what the
  // double holds anyway: give them up before the whole value.
  while (prec > 0 && seconds * std::pow(10.0, prec) > 9e18) --prec;
  double scale = std::pow(10.0, prec);
  double units = seconds * scale;
  // A value too large to count in seconds is written whole, as a number.
  if (!std::isfinite(units) || units > 9e18) return fmt_float(Conv{s.left, false, false, false, s.width, 17, 'g'}, n);
  // Rounding the whole count at once carries into the higher fields: 59.96 s with one decimal
  // gives 600 tenths, which prints "1:00.0".
  long long total = std::llround(units);
  long long frac_units = static_cast<long long>(scale);
  // For 12.5824 h with one decimal the count is 452966: seconds 45296, tenth 6, then 56 s and 754
  // min, giving 12:34:56.6.
  long long secs_whole = total / frac_units;
  long long frac = total % frac_units;
  long long sec = secs_whole % 60;
  long long rest = secs_whole / 60;
  // The sign is tested on the rounded count, so -1e-9 prints 0:00:00 without a minus.
  std::string body = sign_prefix(s, v < 0 && total != 0);
  char buf[96];
  if (s.conv == 'h') std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", rest / 60, rest % 60, sec);
  else std::snprintf(buf, sizeof buf, "%lld:%02lld", rest, sec);
  body += buf;
  if (prec > 0) {
    std::snprintf(buf, sizeof buf, ".%0*lld", prec, frac);
    body += buf;
  }
  return pad(s, body, true);
}

std::string natural_text(const Arg& a) {
  Num n = numeric(a);
  if (n.indef) return "INDEF";
  char buf[64];
  // Bool arguments are integers here, so "%s" of one prints 1 or 0.
  if (n.is_int) return std::to_string(n.i);
  std::snprintf(buf, sizeof buf, a.kind() == Arg::Kind::Real ? "%.7g" : "%.16g", n.d);
  return buf;
}

// Texts are true when their first non-blank character is y or t in either case; an empty or blank
// text is false. Numbers are true when nonzero, so -0.5 is true.
bool truth(const Arg& a) {
  if (a.kind() == Arg::Kind::String) {
    std::string_view t = a.str();
    std::size_t i = t.find_first_not_of(" \t");
    if (i == std::string_view::npos) return false;
    char c = t[i];
    return c == 'y' || c == 'Y' || c == 't' || c == 'T';
  }
  Num n = numeric(a);
  return n.is_int ? n.i != 0 : n.d != 0.0;
}

}  // namespace

// Walks `fmt` once and takes arguments in order, one for each '*' and one for each known
// conversion. Arguments left over are ignored.
std::string vformat(std::string_view fmt, std::initializer_list<Arg> args) {
  std::string out;
  const Arg* next = args.begin();
  auto take = [&]() -> const Arg* { return next != args.end() ? next++ : nullptr; };
  std::size_t i = 0;
  while (i < fmt.size()) {
    char c = fmt[i];
    if (c != '%') {
      out.push_back(c);
      ++i;
      continue;
    }
    std::size_t start = i++;
    // "%%" puts out one '%' and takes no argument.
    if (i < fmt.size() && fmt[i] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    Conv s;
    for (; i < fmt.size(); ++i) {
      if (fmt[i] == '-') s.left = true;
      else if (fmt[i] == '0') s.zero = true;
      else if (fmt[i] == '+') s.plus = true;
      else if (fmt[i] == ' ') s.space = true;
      else break;
    }
    // With '*' the value is the next argument's integer, and a floating argument gives 0. A
    // negative value turns on left alignment and is negated.
    auto number = [&](int& target) {
      if (i < fmt.size() && fmt[i] == '*') {
        ++i;
        const Arg* a = take();
        long v = a ? numeric(*a).i : 0;
        if (v < 0) {
          s.left = true;
          v = -v;
        }
        target = static_cast<int>(v > 4096 ? 4096 : v);
        return;
      }
      long v = 0;
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
        // Digits stop adding once the value reaches 4096, so a very long digit string cannot
        // overflow before the 4096 cap.
        if (v < 4096) v = v * 10 + (fmt[i] - '0');
        ++i;
      }
      target = static_cast<int>(v > 4096 ? 4096 : v);
    };
    number(s.width);
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      s.prec = 0;
      number(s.prec);
    }
    // A conversion cut short by the end of `fmt` is copied as written, from its '%'.
    if (i >= fmt.size()) {
      out.append(fmt.substr(start));
      break;
    }
    s.conv = fmt[i++];
    switch (s.conv) {
      case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': case 'e': case 'E':
      case 'f': case 'F': case 'g': case 'G': case 'h': case 'm': case 's': case 'c':
      case 'b':
        break;
      default:
        // An unknown letter is copied with its flags and width, and no argument is taken.
        out.append(fmt.substr(start, i - start));
        continue;
    }
    const Arg* a = take();
    // A conversion with no argument left puts out nothing.
    if (!a) continue;
    switch (s.conv) {
      case 'd': case 'i': case 'u': case 'x': case 'X': case 'o':
        out += fmt_integer(s, numeric(*a));
        break;
      case 'e': case 'E': case 'f': case 'F': case 'g': case 'G':
        out += fmt_float(s, numeric(*a));
        break;
      case 'h': case 'm':
        out += fmt_sexa(s, numeric(*a));
        break;
      case 'b':
        out += pad(s, truth(*a) ? "yes" : "no", false);
        break;
      case 'c': {
        std::string ch;
        if (a->kind() == Arg::Kind::String) ch = std::string(a->str().substr(0, 1));
        else ch.assign(1, static_cast<char>(numeric(*a).i));
        out += pad(s, ch, false);
        break;
      }
      case 's': {
        std::string t = a->kind() == Arg::Kind::String ? std::string(a->str()) : natural_text(*a);
        // A precision cuts texts to that many characters.
        if (s.prec >= 0 && t.size() > static_cast<std::size_t>(s.prec)) t.resize(static_cast<std::size_t>(s.prec));
        out += pad(s, t, false);
        break;
      }
    }
  }
  return out;
}

std::string itoc(long value) { return std::to_string(value); }

// The argument's kind is fixed here, and that kind picks the undefined marker numeric compares
// against.
Arg pargb(bool value) { return Arg(value); }
Arg pargs(short value) { return Arg(value); }
Arg pargi(int value) { return Arg(value); }
Arg pargr(float value) { return Arg(value); }
Arg pargd(double value) { return Arg(value); }

}  // namespace vos
