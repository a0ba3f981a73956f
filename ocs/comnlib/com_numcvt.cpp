// Exact numeric conversions: to and from doubles, 32-bit integers, money and
// decimal text.
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "com_num_impl.h"
#include "comnlib/com_charclass.h"
#include "comnlib/com_num.h"

using namespace comnum;

namespace {

// Width in bytes of every working magnitude; the mag_* helpers treat these buffers as big-endian,
// with the least significant byte at index W-1.
constexpr int W = 200;

// The magnitude bytes follow the sign byte value[0]. nmag gives 0 for a length of 0 or 1, so such
// a value reads as zero.
inline u8* mag(const COM_EXCTNUME* x) { return x->value + 1; }
inline int nmag(const COM_EXCTNUME* x) { return x->length > 1 ? x->length - 1 : 0; }

// The precision and scale used by the integer, double and money readers
// when the caller gives none.
void default_precscale(int length, int* precision, int* scale) {
  // A precision of 0 or above 77 counts as none given. The precision then comes from the byte
  // length, and any scale the caller passed is replaced by 0.
  if (*precision == 0 || *precision > 77) {
    *precision = comn_num_getprec(length);
    *scale = 0;
  }
}

bool valid_length(int length) { return length >= 2 && length <= COM_NUME_MAXLEN; }

// Stores the magnitude w (W bytes) into value bytes of `length` with the sign,
// then checks the precision: 0, or 1 when it does not fit.
int finish(const u8* w, bool negative, u8* value, int length, int precision, int scale) {
  // A false result from mag_copy means the magnitude does not fit in length-1 bytes, and it is
  // reported as overflow.
  if (!mag_copy(w, W, value + 1, length - 1)) return COM_NUME_OVERFLOW;
  // A zero result is always stored with sign byte 0, so there is no negative zero.
  value[0] = (negative && !mag_zero(w, W)) ? 1 : 0;
  COM_EXCTNUME x{length, static_cast<u8>(precision), static_cast<u8>(scale), value};
  return com__exctnume_checkprecision(&x);
}

}  // namespace

// Writes the text right-aligned into area, without a terminator, and returns the index of its
// first character, or -1 when size is too small. For example, magnitude 5 at scale 2 emits "05",
// then '.', then '0', giving "0.05".
int com__subexctnumetochar(const COM_EXCTNUME* x, char* area, int size) {
  u8 w[W];
  mag_copy(mag(x), nmag(x), w, W);
  bool zero = mag_zero(w, W);
  int p = size;
  auto put = [&](char c) {
    if (p == 0) return false;
    area[--p] = c;
    return true;
  };
  for (int i = 0; i < x->scale; ++i)
    if (!put(static_cast<char>('0' + mag_divsmall(w, W, 10)))) return -1;
  if (x->scale > 0 && !put('.')) return -1;
  // The do-while always writes at least one integer digit, even for a zero magnitude.
  do {
    if (!put(static_cast<char>('0' + mag_divsmall(w, W, 10)))) return -1;
  } while (!mag_zero(w, W));
  if (!zero && x->value[0] != 0 && !put('-')) return -1;
  return p;
}

int com__subexctnumetoflt8(const COM_EXCTNUME* x, double* d) {
  // A zero length leaves *d untouched and still reports OK.
  if (x->length == 0) return COM_NUME_OK;
  if (mag_zero(mag(x), nmag(x))) {
    *d = 0.0;
    return COM_NUME_OK;
  }
  char area[COM_NUME_TEXTMAX + 1];
  // The conversion goes through decimal text and strtod, so the double is the one strtod picks for
  // the exact decimal.
  int at = com__subexctnumetochar(x, area, COM_NUME_TEXTMAX);
  if (at < 0) return COM_NUME_OVERFLOW;
  // The text ends at area[COM_NUME_TEXTMAX-1], so the terminator goes right after it.
  area[COM_NUME_TEXTMAX] = '\0';
  errno = 0;
  double v = std::strtod(area + at, nullptr);
  // ERANGE with a zero result is underflow. ERANGE with an infinite result is overflow clamped to
  // plus or minus DBL_MAX. Any other ERANGE result is returned as OK.
  if (errno == ERANGE && v == 0.0) return COM_NUME_UNDERFLOW;
  if (errno == ERANGE && std::isinf(v)) {
    *d = v < 0 ? -DBL_MAX : DBL_MAX;
    return COM_NUME_OVERFLOW;
  }
  *d = v;
  return COM_NUME_OK;
}

int com__longtoexctnume(std::int32_t v, std::uint8_t* value, int length, int precision,
                        int scale) {
  if (!valid_length(length)) return COM_NUME_OVERFLOW;
  default_precscale(length, &precision, &scale);
  if (scale > 77) return COM_NUME_OVERFLOW;
  std::memset(value, 0, static_cast<size_t>(length));
  u8 w[W]{};
  // Negating in unsigned arithmetic keeps INT32_MIN defined: -2147483648 becomes 2147483648.
  std::uint32_t m = v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) w[W - 1 - i] = static_cast<u8>(m >> (8 * i));
  // Shifts to the stored scale; for example, v = 12 at scale 2 stores magnitude 1200.
  if (!mag_mulpow10(w, W, scale)) return COM_NUME_OVERFLOW;
  return finish(w, v < 0, value, length, precision, scale);
}

// Takes a 32-bit value like com__longtoexctnume and simply forwards to it.
int com__longlongtoexctnume(std::int32_t v, std::uint8_t* value, int length, int precision,
                            int scale) {
  return com__longtoexctnume(v, value, length, precision, scale);
}

int com__doubletoexctnume(double d, std::uint8_t* value, int length, int precision,
                          int scale) {
  if (!valid_length(length)) return COM_NUME_OVERFLOW;
  default_precscale(length, &precision, &scale);
  if (d == 0.0) {
    std::memset(value, 0, static_cast<size_t>(length));
    return COM_NUME_OK;
  }
  // A NaN or an infinity has no exact value.
  if (!std::isfinite(d)) return std::isnan(d) ? COM_NUME_SYNTAX : COM_NUME_OVERFLOW;
  char text[40];
  // Seventeen significant digits are enough to give the double back. %g may use exponent form such
  // as "1e-05", which the text reader accepts.
  int n = std::snprintf(text, sizeof text, "%.*g", 17, d);
  // round = 1 rounds away digits beyond the scale instead of returning COM_NUME_LOST.
  int rc = com__subchartoexctnume(text, n, value, length, precision, scale, 1);
  if (rc == COM_NUME_SYNTAX) return COM_NUME_SYNTAX;
  if (rc != COM_NUME_OK && rc != COM_NUME_LOST) return COM_NUME_OVERFLOW;
  // The precision is checked again with the defaulted precision and scale.
  COM_EXCTNUME x{length, static_cast<u8>(precision), static_cast<u8>(scale), value};
  return com__exctnume_checkprecision(&x);
}

int com__exctnumetomny8(const COM_EXCTNUME* x, COM_MONEY* m) {
  u8 rb[COM_NUME_MAXLEN + 1]{};
  // The rounded copy r uses x's length, or the maximum length when x's length is out of range.
  int len = x->length > 0 && x->length <= COM_NUME_MAXLEN ? x->length : COM_NUME_MAXLEN;
  COM_EXCTNUME r{len, x->precision, x->scale, rb};
  if (com__exctnume_round(x, 4, &r) != COM_NUME_OK) return COMN_REFUSED;
  u8 w[W];
  mag_copy(mag(&r), nmag(&r), w, W);
  // Rescales the rounded magnitude to units of 1/10000. At scale 2, 1.50 (magnitude 150) becomes
  // 15000; at scale 6 the magnitude is divided by 100.
  int rc = x->scale >= 4 ? (mag_divpow10(w, W, x->scale - 4, nullptr, nullptr), COM_NUME_OK)
                         : (mag_mulpow10(w, W, 4 - x->scale) ? COM_NUME_OK : COM_NUME_OVERFLOW);
  // The money value must fit in the last 8 bytes of w.
  if (rc != COM_NUME_OK || !mag_zero(w, W - 8)) return COMN_REFUSED;
  std::uint64_t u = 0;
  for (int i = W - 8; i < W; ++i) u = (u << 8) | w[i];
  bool negative = x->value[0] != 0;
  std::int64_t v;
  // Up to 2^63-1 is accepted for either sign. 2^63 is accepted only when negative, where it
  // becomes INT64_MIN.
  if (u < (1ull << 63)) v = negative ? -static_cast<std::int64_t>(u) : static_cast<std::int64_t>(u);
  else if (u == (1ull << 63) && negative) v = INT64_MIN;
  else return COMN_REFUSED;
  auto uv = static_cast<std::uint64_t>(v);
  // The two's complement bits are split into a signed high half and an unsigned low half.
  m->mnyhigh = static_cast<std::int32_t>(static_cast<std::uint32_t>(uv >> 32));
  m->mnylow = static_cast<std::uint32_t>(uv);
  return COMN_OK;
}

int com__mny8toexctnume(const COM_MONEY* m, std::uint8_t* value, int length, int precision,
                        int scale) {
  if (!valid_length(length)) return COM_NUME_OVERFLOW;
  default_precscale(length, &precision, &scale);
  // Unlike the other readers, a scale above 77 falls back to 0 here instead of overflowing.
  if (scale > 77) scale = 0;
  std::int64_t v = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(static_cast<std::uint32_t>(m->mnyhigh)) << 32) | m->mnylow);
  std::uint64_t u = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  u8 w[W]{};
  for (int i = 0; i < 8; ++i) w[W - 1 - i] = static_cast<u8>(u >> (8 * i));
  // Below scale 4 the extra decimals are divided away, and a reported digit of 5 or more rounds
  // the result up by one.
  if (scale < 4) {
    int last = 0;
    mag_divpow10(w, W, 4 - scale, nullptr, &last);
    if (last >= 5) mag_inc(w, W);
  } else if (!mag_mulpow10(w, W, scale - 4)) {
    return COM_NUME_OVERFLOW;
  }
  std::memset(value, 0, static_cast<size_t>(length));
  return finish(w, v < 0, value, length, precision, scale);
}
