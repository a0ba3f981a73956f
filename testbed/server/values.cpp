/*
 * Converts values of the server's datatypes between big-endian wire bytes, text and SQLite bind
 * values. Each datatype code is first sorted into a class by class_of. value_text decodes bytes to
 * text by class, and value_from_text encodes text back into bytes whose width comes from
 * encoded_size. bind_value reuses value_text and reparses that text into an integer, a double, a
 * blob or a string. Numeric values use 128-bit magnitudes sized by numeric_length in both
 * directions, and no helper keeps state, so calls may come in any order.
 */
#include "values.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "datetime.h"
#include "textutil.h"

namespace standin {
namespace {

// Groups datatypes that share an encoding; within a class, widths are told apart by the byte
// count, not by the code.
enum class Cls { integer, bit, real, money, datetime, chars, binary, numeric, other };

// The codes are the kType constants of tokens.h (48 kTypeInt1, 52 kTypeInt2, 56 kTypeInt, 38
// kTypeIntN, and so on); any unlisted code falls to other, which both directions refuse.
Cls class_of(std::uint8_t type) {
  switch (type) {
    case 48: case 52: case 56: case 38: return Cls::integer;
    case 50: return Cls::bit;
    case 59: case 62: case 109: return Cls::real;
    case 60: case 122: case 110: return Cls::money;
    case 58: case 61: case 111: return Cls::datetime;
    case 39: case 47: case 35: return Cls::chars;
    case 37: case 45: case 34: return Cls::binary;
    case 106: case 108: return Cls::numeric;
    default: return Cls::other;
  }
}

// Reads the bytes as an unsigned big-endian number, and an empty string gives 0. Callers
// sign-extend by casting to a signed type of the right width, so "fffe" becomes 0xfffe and then -2
// as int16.
std::uint64_t be_value(const std::string& s) {
  std::uint64_t v = 0;
  for (char c : s) v = v << 8 | static_cast<std::uint8_t>(c);
  return v;
}

// The value's size: the fixed size of its datatype, else its length.
std::size_t size_of(const ColumnFormat& f, const std::string& v) {
  // For a variable type such as intN the byte count itself is the width, so value_text's size
  // check only bites for fixed types.
  std::size_t n = fixed_size(f.type);
  return n ? n : v.size();
}

// The size a value of the format takes when encoded.
std::size_t encoded_size(const ColumnFormat& f) {
  // Encoding uses the declared max_length instead, so an intN of max_length 2 always encodes as 2
  // bytes.
  std::size_t n = fixed_size(f.type);
  return n ? n : f.max_length;
}

// Money is a count of ten-thousandths; the magnitude is taken as unsigned so that negating the
// most negative int64 cannot overflow. Example: -300 gives a = 300, 0 and 300, printed as
// "-0.0300".
std::string money_text(std::int64_t units) {
  std::uint64_t a = units < 0 ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s%llu.%04llu", units < 0 ? "-" : "", static_cast<unsigned long long>(a / 10000),
                static_cast<unsigned long long>(a % 10000));
  return buf;
}

// A numeric value's text: a sign byte, then the magnitude big-endian.
std::optional<std::string> numeric_text(const std::string& v, int scale) {
  // 2 to 17 bytes means a sign byte plus 1 to 16 magnitude bytes, the most that fits the 128-bit
  // accumulator.
  if (v.size() < 2 || v.size() > 17) return std::nullopt;
  unsigned __int128 m = 0;
  for (std::size_t i = 1; i < v.size(); ++i) m = m << 8 | static_cast<std::uint8_t>(v[i]);
  std::string digits;
  // do/while, so a zero magnitude still yields the digit "0".
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
    m /= 10;
  } while (m);
  if (scale > 0) {
    // Pads with zeros so that one digit stays before the point: magnitude 5 at scale 3 becomes
    // "0005", then "0.005".
    if (digits.size() <= static_cast<std::size_t>(scale)) digits.insert(0, static_cast<std::size_t>(scale) + 1 - digits.size(), '0');
    digits.insert(digits.size() - static_cast<std::size_t>(scale), ".");
  }
  // Any nonzero sign byte gives a leading minus.
  return (v[0] ? "-" : "") + digits;
}

// Accepts only a whole decimal text with nothing after it; errno catches values outside long long,
// which strtoll clamps.
bool parse_int(const std::string& t, long long& v) {
  if (t.empty()) return false;
  char* end = nullptr;
  errno = 0;
  v = std::strtoll(t.c_str(), &end, 10);
  return *end == '\0' && errno == 0;
}

// Accepts anything strtod consumes entirely, including "1e3", "inf" and "nan", so callers check
// finiteness where it matters.
bool parse_double(const std::string& t, double& v) {
  if (t.empty()) return false;
  char* end = nullptr;
  v = std::strtod(t.c_str(), &end);
  return *end == '\0';
}

// Ticks are 1/300 of a second, so a minute is 18000 ticks and a day is 25920000.
constexpr std::uint32_t kTicksPerMinute = 18000;
constexpr std::uint32_t kMinutesPerDay = 1440;
constexpr int kMaxNumericPrecision = 38;  // the magnitude then fits in 128 bits

// A decimal text ("-12.345", "1e3") as a numeric value of the precision
// and scale: further decimals rounded half away from zero; false for a text
// that is no number or a value with more digits than the precision.
bool numeric_from_text(const std::string& t, int precision, int scale, WireValue& out) {
  // Precision is capped at 38 because limit, which is 10^precision, must fit in unsigned __int128.
  if (precision < 1 || precision > kMaxNumericPrecision || scale < 0 || scale > precision) return false;
  std::string text = t;
  // An exponent form is written out with scale+1 decimals so that the rounding digit survives:
  // "1e3" at scale 0 becomes "1000.0". The 1e38 bound keeps the %f text inside the buffer.
  if (text.find_first_of("eE") != std::string::npos) {  // a float's text: written out in full
    double d = 0;
    if (!parse_double(text, d) || !std::isfinite(d) || std::fabs(d) >= 1e38) return false;
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", scale + 1, d);
    text = buf;
  }
  std::size_t at = 0;
  bool negative = false;
  // At most one leading sign is taken; a lone "-" then has no digits and is refused below.
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  // The magnitude must stay below 10^precision, so precision 1 allows 0 to 9.
  unsigned __int128 limit = 1;
  for (int k = 0; k < precision; ++k) limit *= 10;
  unsigned __int128 m = 0;
  int decimals = -1;  // -1 before the point
  bool digits = false, round_up = false;
  for (; at < text.size(); ++at) {
    char c = text[at];
    if (c == '.' && decimals < 0) {
      decimals = 0;
      continue;
    }
    if (c < '0' || c > '9') return false;
    digits = true;
    if (decimals >= scale) {  // beyond the scale: only the first one counts, for rounding
      // Only the digit right after the scale decides rounding: "-12.345" at scale 2 keeps 1234,
      // and the 5 sets round_up, giving 1235.
      if (decimals == scale) round_up = c >= '5';
      ++decimals;
      continue;
    }
    m = m * 10 + static_cast<unsigned>(c - '0');
    // Checked after every digit, so m is below 10^38 before the next multiplication by 10 and the
    // 128-bit product cannot overflow.
    if (m >= limit) return false;
    if (decimals >= 0) ++decimals;
  }
  if (!digits) return false;
  // Scales the magnitude up to exactly scale decimals: "7" at scale 2 becomes 700, and "1.5" gets
  // one more zero, giving 150.
  for (int k = decimals < 0 ? 0 : std::min(decimals, scale); k < scale; ++k) {
    m *= 10;
    if (m >= limit) return false;
  }
  // Rounding can carry past the precision: "999.995" at precision 5 and scale 2 becomes 99999 + 1
  // = 100000, which is refused.
  if (round_up && ++m >= limit) return false;
  const std::size_t n = numeric_length(precision);
  std::string v(n, '\0');
  // A value that rounds to zero stores a zero sign byte, so "-0.001" at scale 2 becomes all zero
  // bytes.
  v[0] = static_cast<char>(negative && m != 0 ? 1 : 0);
  // Fills from the last byte back to byte 1, low byte first; the loop condition is checked before
  // k could reach 0, so the sign byte is left alone.
  for (std::size_t k = n - 1; k >= 1; --k, m >>= 8) v[k] = static_cast<char>(static_cast<std::uint8_t>(m & 0xff));
  out = v;
  return true;
}

// Sets only the type, maximum length and user type; status, precision, scale and table keep their
// defaults.
ColumnFormat format(std::uint8_t type, std::uint32_t max_length, std::uint32_t user_type) {
  ColumnFormat f;
  f.type = type;
  f.max_length = max_length;
  f.user_type = user_type;
  return f;
}

// A literal's length as a variable datatype's maximum: 1 to 255.
std::uint32_t clamp_length(std::size_t length) {
  // An empty literal still gets a maximum of 1, and longer ones are capped, so a 300-byte text
  // gives 255.
  return static_cast<std::uint32_t>(length ? std::min<std::size_t>(length, 255) : 1);
}

}  // namespace

// Counts the bytes of 10^precision - 1 by shifting 8 bits at a time, then adds the sign byte:
// precision 10 gives 9999999999, which takes five bytes, so 6.
std::size_t numeric_length(int precision) {
  unsigned __int128 largest = 1;
  for (int k = 0; k < precision; ++k) largest *= 10;
  --largest;
  std::size_t n = 1;
  while (largest >>= 8) ++n;
  return n + 1;
}

// Keeps the low n bytes, most significant first, so a negative number keeps its two's-complement
// form: -2 in 4 bytes gives fffffffe.
std::string be_bytes(std::uint64_t v, std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t k = 0; k < n; ++k) s[k] = static_cast<char>(v >> (8 * (n - 1 - k)));
  return s;
}

std::optional<std::string> value_text(const ColumnFormat& f, const WireValue& wv) {
  if (!wv) return std::nullopt;
  const std::string& v = *wv;
  const std::size_t n = size_of(f, v);
  // Fixed types must match their size exactly; chars and binary take any length.
  if (v.size() != n && class_of(f.type) != Cls::chars && class_of(f.type) != Cls::binary) return std::nullopt;
  switch (class_of(f.type)) {
    case Cls::integer:
      // A 1-byte integer is unsigned (0 to 255); the wider ones are signed.
      if (n == 1) return std::to_string(static_cast<std::uint8_t>(v[0]));
      if (n == 2) return std::to_string(static_cast<std::int16_t>(be_value(v)));
      if (n == 4) return std::to_string(static_cast<std::int32_t>(be_value(v)));
      if (n == 8) return std::to_string(static_cast<std::int64_t>(be_value(v)));
      return std::nullopt;
    case Cls::bit:
      // Any nonzero byte reads as 1.
      return std::string(n == 1 && v[0] ? "1" : "0");
    case Cls::real: {
      char buf[40];
      // %.9g and %.17g give enough digits for a float and a double to read back to the same bits.
      if (n == 4) {
        auto bits = static_cast<std::uint32_t>(be_value(v));
        float x;
        std::memcpy(&x, &bits, 4);
        std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(x));
      } else if (n == 8) {
        std::uint64_t bits = be_value(v);
        double x;
        std::memcpy(&x, &bits, 8);
        std::snprintf(buf, sizeof buf, "%.17g", x);
      } else {
        return std::nullopt;
      }
      return std::string(buf);
    }
    case Cls::money:
      if (n == 8) return money_text(static_cast<std::int64_t>(be_value(v)));
      if (n == 4) return money_text(static_cast<std::int32_t>(be_value(v)));
      return std::nullopt;
    case Cls::datetime: {
      DateTimeValue d;
      if (n == 8) {
        // 8 bytes: a signed day count, then ticks.
        d.days = static_cast<std::int32_t>(be_value(v.substr(0, 4)));
        d.ticks = static_cast<std::uint32_t>(be_value(v.substr(4)));
      } else if (n == 4) {
        // 4 bytes: a 2-byte day count, then minutes, which become ticks at 60 × 300 per minute.
        d.days = static_cast<std::int32_t>(be_value(v.substr(0, 2)));
        d.ticks = static_cast<std::uint32_t>(be_value(v.substr(2))) * 60u * 300u;
      } else {
        return std::nullopt;
      }
      // A full day of ticks (18000 × 1440) or more has no stored form.
      if (d.ticks >= 25920000u) return std::nullopt;
      return to_stored(d);
    }
    case Cls::chars:
      return v;
    case Cls::binary:
      return "0x" + hex_digits(v);
    case Cls::numeric:
      return numeric_text(v, f.scale);
    case Cls::other:
      return std::nullopt;
  }
  return std::nullopt;
}

// The class picks the encoding, and encoded_size gives the width, which for variable types is the
// declared max_length.
bool value_from_text(const ColumnFormat& f, const std::string& t, WireValue& out) {
  const std::size_t n = encoded_size(f);
  long long i = 0;
  double d = 0;
  switch (class_of(f.type)) {
    case Cls::integer: {
      if (!parse_int(t, i)) return false;
      // An intN of width 1 is unsigned like kTypeInt1, width 8 takes any long long, and any other
      // width is refused.
      bool fits = n == 1 ? i >= 0 && i <= 255 : n == 2 ? i >= -32768 && i <= 32767
                : n == 4 ? i >= INT32_MIN && i <= INT32_MAX : n == 8;
      if (!fits) return false;
      out = be_bytes(static_cast<std::uint64_t>(i), n);
      return true;
    }
    case Cls::bit:
      if (!parse_int(t, i)) return false;
      // Any nonzero integer becomes 1.
      out = std::string(1, i ? '\1' : '\0');
      return true;
    case Cls::real:
      if (!parse_double(t, d)) return false;
      // Width 4 narrows to float; every other width is written as an 8-byte double.
      if (n == 4) {
        float x = static_cast<float>(d);
        std::uint32_t bits;
        std::memcpy(&bits, &x, 4);
        out = be_bytes(bits, 4);
      } else {
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        out = be_bytes(bits, 8);
      }
      return true;
    case Cls::money: {
      // The 9.2e14 bound keeps d*10000 within int64 for llround, and the negated comparison also
      // refuses NaN.
      if (!parse_double(t, d) || !(std::fabs(d) < 9.2e14)) return false;
      long long units = std::llround(d * 10000.0);
      // llround rounds half away from zero (0.03 gives 300 units); 4-byte money must also fit a
      // signed 32-bit value.
      if (n == 4 && (units < INT32_MIN || units > INT32_MAX)) return false;
      out = be_bytes(static_cast<std::uint64_t>(units), n == 4 ? 4 : 8);
      return true;
    }
    case Cls::datetime: {
      auto dt = parse_datetime(t);
      if (!dt) return false;
      if (n == 4) {
        // To the nearest minute, 30 seconds going up; the last half minute
        // of a day is the next day's midnight.
        std::int64_t days = dt->days;
        // Example: 01:30:30.000 is 1629000 ticks, plus 9000 and divided by 18000 gives minute 91,
        // while one tick less stays at 90.
        std::uint32_t minutes = (dt->ticks + kTicksPerMinute / 2) / kTicksPerMinute;
        if (minutes == kMinutesPerDay) {
          ++days;
          minutes = 0;
        }
        // The day must fit the 2-byte field, including a day carried over by rounding.
        if (days < 0 || days > 65535) return false;
        out = be_bytes(static_cast<std::uint32_t>(days), 2) + be_bytes(minutes, 2);
      } else {
        out = to_wire(*dt);
      }
      return true;
    }
    case Cls::chars:
      // Text longer than a nonzero max_length is cut; a max_length of 0 keeps it whole.
      out = f.max_length ? t.substr(0, f.max_length) : t;
      return true;
    case Cls::binary: {
      // Text without a 0x prefix is taken as the raw bytes.
      if (t.size() < 2 || t[0] != '0' || (t[1] != 'x' && t[1] != 'X')) {
        out = t;
        return true;
      }
      std::string b;
      // An odd digit count gets a leading 0 so that the pairs align: "0xabc" reads as 0a bc.
      std::string digits = (t.size() % 2 ? "0" : "") + t.substr(2);
      for (std::size_t k = 0; k + 1 < digits.size(); k += 2) {
        char pair[3] = {digits[k], digits[k + 1], 0};
        char* end = nullptr;
        long x = std::strtol(pair, &end, 16);
        // A pair with a non-hex character leaves end short of the terminator, and the text is
        // refused.
        if (*end) return false;
        b += static_cast<char>(x);
      }
      out = f.max_length ? b.substr(0, f.max_length) : b;
      return true;
    }
    case Cls::numeric:
      return numeric_from_text(t, f.precision, f.scale, out);
    default:
      return false;
  }
}

// Goes through value_text, so NULL or ill-sized bytes give a null bind; the text is then reparsed
// by class.
BindValue bind_value(const ColumnFormat& f, const WireValue& v) {
  BindValue b;
  auto text = value_text(f, v);
  if (!text) return b;
  switch (class_of(f.type)) {
    case Cls::integer:
    case Cls::bit:
      b.kind = BindValue::integer;
      b.i = std::strtoll(text->c_str(), nullptr, 10);
      break;
    case Cls::real:
    // Money and numeric values bind as doubles parsed from their decimal text.
    case Cls::money:
    case Cls::numeric:
      b.kind = BindValue::real;
      b.d = std::strtod(text->c_str(), nullptr);
      break;
    // Binary binds the raw bytes, not the 0x text.
    case Cls::binary:
      b.kind = BindValue::blob;
      b.s = *v;
      break;
    // Datetimes and characters bind their text.
    default:
      b.kind = BindValue::text;
      b.s = *text;
  }
  return b;
}

ColumnFormat int_format() { return format(kTypeIntN, 4, 7); }
ColumnFormat float_format() { return format(kTypeFloatN, 8, 8); }
ColumnFormat varchar_format(std::size_t length) { return format(kTypeVarChar, clamp_length(length), 2); }
ColumnFormat varbinary_format(std::size_t length) { return format(kTypeVarBinary, clamp_length(length), 4); }

}  // namespace standin
