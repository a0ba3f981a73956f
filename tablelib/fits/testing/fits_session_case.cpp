// The columns of the random session test's cases: their TFORM and TDIM,
// and the stored integer types of their kinds.
#include "tablelib/fits/testing/fits_session_case.h"

#include <fitsio.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fitsession {

// An A column's TFORM counts all its characters (repeat 3, width 8 gives "24A"); an X column's
// counts bits rather than repeat, and ASCII fields ignore repeat.
std::string Column::tform() const {
  const std::string r = std::to_string(repeat);
  switch (kind) {
    case Kind::B: case Kind::Bs: return r + "B";
    case Kind::I: case Kind::Iu: return r + "I";
    case Kind::J: case Kind::Js: return r + "J";
    case Kind::K: case Kind::Ku: return r + "K";
    case Kind::E: return r + "E";
    case Kind::D: return r + "D";
    case Kind::L: return r + "L";
    case Kind::A: return std::to_string(repeat * width) + "A";
    case Kind::X: return std::to_string(bits) + "X";
    case Kind::AI: return "I" + std::to_string(width);
    case Kind::AF: return "F" + std::to_string(width) + "." + std::to_string(decimals);
    case Kind::AE: return "E" + std::to_string(width) + "." + std::to_string(decimals);
    case Kind::AA: return "A" + std::to_string(width);
  }
  return "";
}

// Only a string array gets a TDIM, which splits the characters into strings: width 8, repeat 3
// gives "(8,3)".
std::string Column::tdim() const {
  if (kind == Kind::A && repeat > 1) return "(" + std::to_string(width) + "," + std::to_string(repeat) + ")";
  return "";
}

// A scaled kind shares its unscaled kind's stored type, so Iu maps to TSHORT like I.
int int_code(Kind k) {
  switch (k) {
    case Kind::B: case Kind::Bs: return TBYTE;
    case Kind::I: case Kind::Iu: return TSHORT;
    case Kind::J: case Kind::Js: return TLONG;
    case Kind::K: case Kind::Ku: return TLONGLONG;
    default: return 0;
  }
}

// TBYTE is unsigned, and any other code, 0 included, is checked against the 64-bit range.
bool of_code(int code, __int128 v) {
  switch (code) {
    case TBYTE: return v >= 0 && v <= 255;
    case TSHORT: return v >= SHRT_MIN && v <= SHRT_MAX;
    case TLONG: return v >= INT_MIN && v <= INT_MAX;
    default: return v >= LLONG_MIN && v <= LLONG_MAX;
  }
}

std::string hex_text(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The absolute value of each remainder is taken, so v itself is never negated: -42 gives
// remainders -2 and -4, which become "42", then "-42".
std::string integer_text(__int128 v) {
  if (v == 0) return "0";
  const bool neg = v < 0;
  std::string s;
  for (; v != 0; v /= 10) s.insert(s.begin(), static_cast<char>('0' + std::abs(static_cast<int>(v % 10))));
  return neg ? "-" + s : s;
}

// Comparing bits rather than values tells 0.0 from -0.0 and makes NaNs compare equal to
// themselves.
std::string double_bits(double d) {
  unsigned long long bits = 0;
  std::memcpy(&bits, &d, sizeof bits);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%016llx", bits);
  return buf;
}

}  // namespace fitsession
