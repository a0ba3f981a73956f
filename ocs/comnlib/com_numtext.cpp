// The decimal text reader of exact numerics: [blanks][sign][blanks]digits
// with at most one point, an optional exponent, trailing white space.
#include <string>

#include "com_num_impl.h"
#include "comnlib/com_charclass.h"
#include "comnlib/com_num.h"

using namespace comnum;

namespace {

constexpr int W = 200;
constexpr int kExpCap = 100000;  // exponents beyond this behave alike

// Reads the exponent after the mark at text[i]; 0 or 2 (syntax).
int read_exponent(const char* text, int len, int i, int* exp) {
  bool negative = false;
  // A leading sign is read once; the digits follow it directly.
  if (i < len && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int value = 0;
  bool blanks = false;
  for (int k = 0; i < len; ++i, ++k) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (blanks) {
      if (!com_isspace(c)) return COM_NUME_SYNTAX;
    } else if (com_isdigit(c)) {
      // Once value reaches kExpCap, further digits are ignored but still parsed, so value cannot
      // overflow. For example, "1234567" gives 123456.
      if (value < kExpCap) value = value * 10 + (c - '0');
    } else if (k >= 2 && com_isspace(c)) {
      blanks = true;
    } else {
      return COM_NUME_SYNTAX;
    }
  }
  *exp = negative ? -value : value;
  return COM_NUME_OK;
}

}  // namespace

int com__subchartoexctnume(const char* text, int textlen, std::uint8_t* value, int length,
                           int precision, int scale, int round) {
  // A length of 0 selects the maximum length.
  if (length == 0) length = COM_NUME_MAXLEN;
  if (length < 2 || length > COM_NUME_MAXLEN) return COM_NUME_OVERFLOW;
  if (precision < 1 || precision > 77 || scale < 0 || scale > 77) return COM_NUME_OVERFLOW;
  std::memset(value, 0, static_cast<size_t>(length));
  if (!text || textlen < 0) textlen = 0;
  const int capacity = comn_num_getprec(length);

  int epos = textlen;
  // A lowercase 'e' anywhere is used before any 'E'; 'E' is searched only when there is no 'e'.
  for (char mark : {'e', 'E'}) {
    for (int i = 0; i < textlen && epos == textlen; ++i)
      if (text[i] == mark) epos = i;
    if (epos != textlen) break;
  }
  int exp = 0;
  if (epos < textlen && read_exponent(text, textlen, epos + 1, &exp) != 0) return COM_NUME_SYNTAX;

  // Mantissa.
  int i = 0;
  while (i < epos && com_isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < epos && (text[i] == '+' || text[i] == '-')) {
    negative = text[i++] == '-';
    while (i < epos && com_isspace(static_cast<unsigned char>(text[i]))) ++i;
  }
  // The value is held as a digit string so that any number of digits can be read before scaling.
  std::string digits;  // significant digits, leading zeros dropped
  int frac = 0;
  bool point = false;
  for (; i < epos; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (com_isdigit(c)) {
      if (!(digits.empty() && c == '0')) digits.push_back(static_cast<char>(c));
      if (point) ++frac;
    } else if (c == '.' && !point) {
      point = true;
    } else if (com_isspace(c)) {
      for (; i < epos; ++i)
        if (!com_isspace(static_cast<unsigned char>(text[i]))) return COM_NUME_SYNTAX;
    } else {
      return COM_NUME_SYNTAX;
    }
  }
  // Value = digits * 10^(exp - frac); the target holds it times 10^scale.
  long t = static_cast<long>(scale) + exp - frac;
  int n = static_cast<int>(digits.size());
  long drop = t < 0 ? -t : 0;
  // Without rounding, any dropped digit is LOST, including zeros: "1.230" at scale 2 is LOST, as
  // is "0.000".
  if (drop > 0 && !round && (n > 0 || frac > 0)) return COM_NUME_LOST;
  int kept = drop >= n ? 0 : n - static_cast<int>(drop);
  int rounding = 0;
  // The rounding digit is the first dropped one. When more digits are dropped than exist, no
  // rounding takes place.
  if (drop > 0 && drop <= n) rounding = digits[static_cast<size_t>(n - drop)] - '0';
  // capacity is the number of decimal digits the byte length holds.
  if (kept > capacity) return round ? COM_NUME_OVERFLOW : COM_NUME_LOST;

  u8 w[W]{};
  for (int k = 0; k < kept; ++k) mag_mulsmall(w, W, 10, static_cast<std::uint32_t>(digits[k] - '0'));
  if (rounding >= 5) mag_inc(w, W);
  // The t > 160 test rejects large shifts before mag_mulpow10 is called. A zero magnitude never
  // overflows, however large t is.
  if (t > 0 && !mag_zero(w, W) && (t > 160 || !mag_mulpow10(w, W, static_cast<int>(t))))
    return COM_NUME_OVERFLOW;
  if (!mag_copy(w, W, value + 1, length - 1)) return COM_NUME_OVERFLOW;
  value[0] = (negative && !mag_zero(w, W)) ? 1 : 0;
  COM_EXCTNUME x{length, static_cast<u8>(precision), static_cast<u8>(scale), value};
  return com__exctnume_checkprecision(&x);
}
