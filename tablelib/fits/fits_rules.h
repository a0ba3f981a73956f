// The rules of a FITS column's values, one table of them for each kind of
// column: what it stores (its stored type, scaling and null), how a value
// of each caller type is stored in it (rounded, scaled, undefined or
// refused, and why), and how a stored element reads in each caller type.
// Every path that reads or writes cells takes its decisions from here (one
// element, an array, a column range, a row, a text, an append, a copy), so
// that a value is stored the same way, or refused with the same message,
// whichever call and caller type bring it.  The rules of a column are
// found once (rules_of) and kept until the table's columns change.
//
// The one rule of each kind (docs/tables.md says it for users):
// - A caller's undefined value (INDEF of its type; for a text, "INDEF" or
//   a text that reads as no number) makes the element undefined as the
//   column's null kind says (fits_nulls.h); a column without one refuses.
// - A number is rounded to an integer half away from zero, whatever its
//   caller type, wherever the column stores integers; a text is read as
//   the number it is (an integer text of a 64-bit column digit for digit),
//   then stored as that number is.
// - Unscaled `I` and `J` columns, whose stored integers are the library's
//   short and int, keep a number the library's type holds and make one it
//   does not (past its ends, a NaN) undefined, as every storage type
//   converts it.
// - A column whose stored values are narrower than its library type, or
//   stored apart from its values, refuses what it cannot store: `B` and
//   `X` (a value past a byte, or a bit past a bit column's last), scaled
//   integer columns (past their integers, NaN, infinities), 64-bit
//   columns (past 64 bits), `E` (a finite value beyond the floats), ASCII
//   number fields (NaN, infinities, a text too wide for the field).
// - No put stores a value that would read as undefined: a value stored as
//   the column's TNULL (or, of an ASCII field, a text a reader would take
//   for its TNULL) is refused, unless it is the library's own undefined
//   value of the column's type.
// - A get gives the stored value in the caller's type: an integer of a
//   float rounded half away from zero; a value past the caller's type is
//   its undefined value; a value that reads as the caller's undefined
//   value but is not undefined in the file is refused where it is read.
#pragma once

#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>

#include "fits_cells.h"
#include "fits_simd.h"
#include "fits_table.h"
#include "tablelib/core/tbtypes.h"
#include "vos/indef.h"

namespace tbfits {

enum class NullKind : unsigned char;  // fits_nulls.h

// ---- Stored integer types ---------------------------------------------------------------

// What a stored integer type holds, and the nulls a column of it may take
// when it must find one (fits_nulls.cpp): `preferred` first (the library's
// undefined value of the type, 255 for bytes, the least 64-bit integer),
// then from `from` on by `step`, from the end of the type a column least
// uses.
struct IntegerType {
  long long least, most;
  long long preferred, from;
  int step;
  unsigned long long values;  // how many it holds (all of 64 bits: ULLONG_MAX)
  int bytes;                  // of one element
};
constexpr IntegerType kByteType{0, 255, 255, 255, -1, 256, 1};
constexpr IntegerType kShortType{SHRT_MIN, SHRT_MAX, tbl::kIndefS, SHRT_MIN, 1, 65536, 2};
constexpr IntegerType kIntType{INT_MIN, INT_MAX, tbl::kIndefI, INT_MIN, 1, 1ULL << 32, 4};
constexpr IntegerType kLongType{LLONG_MIN, LLONG_MAX, LLONG_MIN, LLONG_MIN, 1, ULLONG_MAX, 8};
// The type of CFITSIO's integer code (TBYTE, TSHORT, TLONG or TINT,
// TLONGLONG, and TBIT, whose elements are bytes).
constexpr const IntegerType& integer_type(int code) {
  return code == TBYTE || code == TBIT ? kByteType
         : code == TSHORT             ? kShortType
         : code == TLONGLONG          ? kLongType
                                      : kIntType;
}
constexpr bool integer_code(int code) {
  return code == TBYTE || code == TSHORT || code == TLONG || code == TINT || code == TLONGLONG;
}
// True where a column of stored type `code` holds the integer v.
constexpr bool holds(int code, long long v) {
  const IntegerType& t = integer_type(code);
  return v >= t.least && v <= t.most;
}
// The stored integer that reads as undefined in an integer column of
// stored type `code` whose TNULL is `tnull`, as CFITSIO reads it: the
// TNULL where the type holds it; of a J column, the low 32 bits of one
// outside them (TNULL 2^40 makes a stored 0 undefined); false where none
// does (a B or I column's outside its type).
constexpr bool read_null_of(int code, long long tnull, long long& v) {
  if (holds(code, tnull)) {
    v = tnull;
    return true;
  }
  if (code != TLONG && code != TINT) return false;
  v = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned long long>(tnull)));
  return true;
}

// ---- The kinds of column -----------------------------------------------------------------

enum class CellKind : unsigned char {
  kLogical,        // L
  kBits,           // X: its elements are the bytes of its bits
  kInteger,        // B, I, J unscaled: the library's short (B, I) or int (J)
  kScaledInteger,  // B, I, J with TSCAL or TZERO: doubles (reals where a float holds them)
  kWide,           // K unscaled or scaled by whole numbers: exact integers
  kFractionK,      // K scaled by a fraction: doubles
  kReal,           // E, D, scaled or not
  kString,         // A, of either kind of table
  kAsciiInteger,   // an ASCII I field of the library's int
  kAsciiNumber,    // any other ASCII number field (F, E, D, a scaled or wide I)
  kRefused,        // a column the model cannot hold (C, M, P): check_cells refuses
};

// Why a put is refused (refuse() says it).
enum class Refusal : unsigned char {
  kNone,
  kPastBytes,      // B: not 0 to 255
  kNoBitsByte,     // X: not 0 to 255
  kBitsPast,       // X: sets bits past the column's last
  kTnull,          // stored as the column's TNULL
  kTnullLow,       // a J column whose TNULL is outside 32 bits: its low bits
  kNoNumber,       // NaN or an infinity into a scaled integer column
  kPastIntegers,   // past a scaled integer column's stored integers
  kStoredAsTnull,  // a scaled integer column: stored as its TNULL
  kPast64,         // past a 64-bit column's integers
  kPastWide,       // past the integers a 64-bit put takes (2^118)
  kPastFloats,     // a finite value an E column would store as an infinity
  kNoText,         // NaN or an infinity into an ASCII field
  kTooWide,        // its text is wider than the ASCII field
  kReadsAsNull,    // its text would read as the ASCII field's TNULL
  kNoNull,         // undefined, into a column without an undefined value
};

// The rules of one column, found once (rules_of).
struct Rules {
  CellKind kind = CellKind::kRefused;
  int code = 0;          // CFITSIO's stored type (TBYTE .. TDOUBLE, TLOGICAL, TBIT, TSTRING)
  int dtype = 0;         // the library's type of the column (tbl::kTy*, or -width)
  int nelem = 0;
  bool ascii = false;    // a field of an ASCII table
  bool floats = false;   // kReal: the stored values are IEEE floats or doubles
  NullKind null{};       // how a cell is made undefined
  // A stored integer that reads undefined (as CFITSIO reads the column):
  // its TNULL where the type holds it, a J column's low 32 bits of one
  // outside them; none of a B or I column whose TNULL is outside its type.
  bool has_read_null = false;
  long long read_null = 0;
  bool tnull_outside = false;  // the TNULL is outside the stored type
  long long tnull = 0;         // the TNULL, where it has one
  // The stored integer of an undefined element, where the column has one
  // (kNull: its TNULL).
  long long stored_null = 0;
  // The stored integer a new cell of an integer column without a null
  // (kNone) starts with: the stored form of the value 0 where its type
  // holds one (the nearest, halves away from zero), else 0 (the value
  // TZERO).
  long long cleared = 0;
  double scale = 1, zero = 0;
  bool scaled = false;
  __int128 wide_scale = 1, wide_zero = 0;  // kWide's, exact
  bool unsigned64 = false;                 // kWide: TSCAL 1, TZERO 2^63
  int bits = 0;                            // kBits: its bits
  // An ASCII number field: its TFORM letter (I, F, E, D), width and
  // digits after the point, and its TNULL text ("" for none).
  char letter = 0;
  int width = 0, digits = 0;
  std::string tnull_text;
  bool ascii_wide = false;  // an ASCII I field of 64-bit integers, read as its text
  std::string refusal;      // kRefused
  // What a put converts many values at a time (fits_put.cpp): into an
  // unscaled B, I or J column of a binary table, the values `plain` tells
  // (simd::to_integers); into an unscaled E or D column, any value
  // (simd::to_reals) but a finite double past the floats into E.
  bool fast_integers = false;
  simd::IntegerPlain plain{};
  bool fast_reals = false;
};

// The rules of a column of an open FITS table, found at the first ask
// and kept until its columns change (rules_changed; the object stays
// valid while the table is open).  A reader asks after the cells that wait
// for a null got one (fptr(), which ends the wait, first): their column's
// null is then another.
const Rules& rules_of(tbl::Table* tp, const tbl::Column* cp);
// The columns of the table, or their keywords, changed: their rules are
// found again at the next ask.
void rules_changed(tbl::Table* tp);

// Raises the refusal `why` of a put of the value `value` (its text, as
// the caller gave it) into row `row` (element `element` of a bit column),
// naming the column: "the value 300 for row 2 is beyond the bytes the
// column stores (0 to 255) (column `B' of ...)".
[[noreturn, gnu::cold]] void refuse(const tbl::Table* tp, const tbl::Column* cp, const Rules& r,
                                    int row, const std::string& value, Refusal why);
// The refusal of a value read that is the library's undefined value of the
// type read: it would read (and be copied) as undefined.
[[noreturn, gnu::cold]] void refuse_read(const tbl::Table* tp, const tbl::Column* cp, int row,
                                         const std::string& value);
// The refusal of a 64-bit integer read that no double holds exactly.
[[noreturn, gnu::cold]] void refuse_no_double(const tbl::Table* tp, const tbl::Column* cp, int row,
                                              const std::string& digits);

// The text of a value as a refusal gives it.
std::string value_text(double v);
std::string value_text(long long v);
std::string value_text(__int128 v);

// ---- A text put into a number or logical column ------------------------------------------

// A text as the number (or logical) a put reads it as: undefined where it
// reads as none ("INDEF" too).  An integer text of a 64-bit column
// (`exact`) is taken digit for digit where it has at most 35 digits.
struct TextValue {
  bool defined = false;
  bool integral = false;  // `exact` holds it
  double d = 0;
  __int128 exact = 0;
  bool logical = false;   // a logical column's: its truth
  const std::string* text = nullptr;  // the text itself, for messages
};
TextValue text_value(const Rules& r, const std::string& text);

// The text CFITSIO writes into an ASCII number field for the stored
// number `stored` ((value - TZERO) / TSCAL; of an integer field the
// integer), by the field's TFORM: right-justified in its width (a longer
// one does not fit), `E` written `D` in a D field.
std::string ascii_field_text(const Rules& r, double stored);

// ---- One value put ----------------------------------------------------------------------

// What a put of one value makes of it: its stored value (`i` for integer,
// logical and bit columns; `d` for float and ASCII columns: the value the
// field's text is written from), or undefined, or a refusal.
struct Stored {
  long long i = 0;
  double d = 0;
};
enum class Outcome : unsigned char { kValue, kUndefined, kRefused };

// The caller's undefined value of T (a bool has none).
template <class T>
inline bool caller_undefined(T v) {
  if constexpr (std::is_same_v<T, bool>) return false;
  else if constexpr (std::is_floating_point_v<T>) return vos::is_indef(v);
  else return v == tbl::undefined<T>();
}

namespace rules_detail {

// The stored integer (value - zero) / scale, halves away from zero, of a
// scaled integer column; NaN where there is none.
inline double scaled_stored(const Rules& r, double d) { return round_half_away((d - r.zero) / r.scale); }

// A number of a put as a double, and as an integer where the caller's type
// is one.
template <class T>
inline double as_double(T v) {
  if constexpr (std::is_same_v<T, bool>) return v ? 1.0 : 0.0;
  else return static_cast<double>(v);
}

// True for a column whose stored integers are bytes (B, X), narrower
// than its library type (short).
inline bool byte_integers(const Rules& r) { return r.code == TBYTE || r.kind == CellKind::kBits; }

// An integer stored into an unscaled integer column (B, I, J; X): a byte
// column refuses any but a byte (a bit column, bits past its last, checked
// where the element is known: bits_past), an I or J column takes the
// library's undefined value of its type as undefined, and no value is
// stored as the TNULL.
inline Outcome integer_stored(const Rules& r, long long v, Stored& s, Refusal& why) {
  if (byte_integers(r)) {
    if (v < 0 || v > 255) {
      why = r.kind == CellKind::kBits ? Refusal::kNoBitsByte : Refusal::kPastBytes;
      return Outcome::kRefused;
    }
  } else if (v == (r.dtype == tbl::kTyInt ? tbl::kIndefI : tbl::kIndefS)) {
    return Outcome::kUndefined;
  }
  if (r.has_read_null && v == r.read_null) {
    why = r.tnull_outside ? Refusal::kTnullLow : Refusal::kTnull;
    return Outcome::kRefused;
  }
  s.i = v;
  return Outcome::kValue;
}

// True where the byte v put into element `element` (from 1) of a bit
// column sets bits past its last: the last byte of bits that do not fill
// it holds them from its highest bit on, the others clear.
inline bool bits_past(const Rules& r, long long element, long long v) {
  return r.bits % 8 != 0 && element == (r.bits + 7) / 8 && (v & ((1LL << (8 - r.bits % 8)) - 1)) != 0;
}

// The least double a float stores as an infinity: the greatest float and
// half its step, 2^128 - 2^103 (a tie rounds to the even, the infinity).
inline constexpr double kFloatRoundsToInfinity = 0x1.ffffffp+127;

// The library's short or int of the number d, halves away from zero;
// false where its type holds none (past its ends, NaN).
inline bool library_integer(const Rules& r, double d, long long& v) {
  const double x = round_half_away(d);
  const double most = r.dtype == tbl::kTyInt ? 2147483647.0 : 32767.0;
  if (!(x >= -most - 1 && x <= most)) return false;
  v = static_cast<long long>(x);
  return true;
}

// The exact stored integer of the integer v put into a 64-bit column of
// whole scale: (v - TZERO) / TSCAL, halves away from zero.
inline bool wide_stored(const Rules& r, __int128 v, long long& q) {
  const __int128 num = v - r.wide_zero, scale = r.wide_scale;
  __int128 k = num;
  if (scale != 1) {  // (a unit scale, unsigned columns among them, divides by nothing)
    k = num / scale;
    const __int128 m = num % scale;
    if (2 * (m < 0 ? -m : m) >= (scale < 0 ? -scale : scale)) k += (num < 0) == (scale < 0) ? 1 : -1;
  }
  if (k < LLONG_MIN || k > LLONG_MAX) return false;
  q = static_cast<long long>(k);
  return true;
}

// The 64-bit column's outcome of its exact integer v.
inline Outcome wide_integer(const Rules& r, __int128 v, Stored& s, Refusal& why) {
  long long q = 0;
  if (!wide_stored(r, v, q)) {
    why = Refusal::kPast64;
    return Outcome::kRefused;
  }
  if (r.has_read_null && q == r.read_null) {
    why = Refusal::kTnull;
    return Outcome::kRefused;
  }
  s.i = q;
  return Outcome::kValue;
}

// The integer nearest d (halves away from zero) a 64-bit put takes:
// false where no integer of 118 bits is (an infinity, a NaN).
inline bool wide_number(double d, __int128& v) {
  const double x = round_half_away(d);
  if (!(std::fabs(x) < 332306998946228968225951765070086144.0)) return false;  // 2^118
  v = std::fabs(x) < 0x1p63 ? static_cast<__int128>(static_cast<long long>(x)) : static_cast<__int128>(x);
  return true;
}

// An ASCII field's outcome of the number d (its stored value is d, or of
// an integer field the integer it is): the text it is written as is
// checked by ascii_text (fits_rules.cpp), which needs the field.
Outcome ascii_number(const Rules& r, double d, Stored& s, Refusal& why);

// The outcome of a defined number d (or the integer `exact` where
// `integral`; `own_type`: the caller's type is the column's library type
// or narrower, so that `exact` is the value as it is) put into a column
// of kind K.
template <CellKind K>
inline Outcome number(const Rules& r, double d, bool integral, __int128 exact, bool own_type, Stored& s,
                      Refusal& why) {
  if constexpr (K == CellKind::kLogical) {
    s.i = d != 0 ? 1 : 0;
    return Outcome::kValue;
  } else if constexpr (K == CellKind::kInteger || K == CellKind::kBits) {
    long long v = 0;
    if (own_type) {
      v = static_cast<long long>(exact);
    } else if (!library_integer(r, d, v)) {
      if (!byte_integers(r)) return Outcome::kUndefined;
      why = K == CellKind::kBits ? Refusal::kNoBitsByte : Refusal::kPastBytes;
      return Outcome::kRefused;
    }
    return integer_stored(r, v, s, why);
  } else if constexpr (K == CellKind::kScaledInteger) {
    if (!std::isfinite(d)) {
      why = Refusal::kNoNumber;
      return Outcome::kRefused;
    }
    const double x = scaled_stored(r, d);
    const IntegerType& t = integer_type(r.code);
    if (!(x >= static_cast<double>(t.least) && x <= static_cast<double>(t.most))) {
      why = Refusal::kPastIntegers;
      return Outcome::kRefused;
    }
    s.i = static_cast<long long>(x);
    if (r.has_read_null && s.i == r.read_null) {
      why = Refusal::kStoredAsTnull;
      return Outcome::kRefused;
    }
    return Outcome::kValue;
  } else if constexpr (K == CellKind::kWide) {
    __int128 v = exact;
    if (!integral && !wide_number(d, v)) {
      why = Refusal::kPastWide;
      return Outcome::kRefused;
    }
    return wide_integer(r, v, s, why);
  } else if constexpr (K == CellKind::kFractionK) {
    const double x = round_half_away((d - r.zero) / r.scale);
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) {
      why = Refusal::kPast64;
      return Outcome::kRefused;
    }
    s.i = static_cast<long long>(x);
    if (r.has_read_null && s.i == r.read_null) {
      why = Refusal::kTnull;
      return Outcome::kRefused;
    }
    return Outcome::kValue;
  } else if constexpr (K == CellKind::kReal) {
    s.d = r.scaled ? (d - r.zero) / r.scale : d;
    // A float holds what rounds to its greatest (past it by less than half
    // its step); from the half step on the nearest float is an infinity.
    if (r.code == TFLOAT && std::isfinite(d) && !(std::fabs(s.d) < kFloatRoundsToInfinity)) {
      why = Refusal::kPastFloats;
      return Outcome::kRefused;
    }
    return Outcome::kValue;
  } else if constexpr (K == CellKind::kAsciiInteger || K == CellKind::kAsciiNumber) {
    return ascii_number(r, d, s, why);
  } else {
    static_assert(K == CellKind::kString, "no rules of such a column");
    return Outcome::kValue;  // strings take texts (put_text)
  }
}

}  // namespace rules_detail

// The outcome of the value v of caller type T put into a column of
// numbers, logicals or bits (not of strings): its stored value in `s`, or
// undefined, or refused (`why`).  A bool is the number 1 or 0 but into a
// logical column; a text is read as text_value reads it.
template <CellKind K, class T>
inline Outcome store(const Rules& r, const T& v, Stored& s, Refusal& why) {
  using namespace rules_detail;
  if constexpr (std::is_same_v<T, TextValue>) {
    if (!v.defined) return Outcome::kUndefined;
    if constexpr (K == CellKind::kLogical) {
      s.i = v.logical ? 1 : 0;
      return Outcome::kValue;
    }
    return number<K>(r, v.d, v.integral, v.exact, false, s, why);
  } else {
    if (caller_undefined(v)) return Outcome::kUndefined;
    if constexpr (std::is_same_v<T, bool> && K == CellKind::kLogical) {
      s.i = v ? 1 : 0;
      return Outcome::kValue;
    }
    constexpr bool integral = std::is_integral_v<T>;
    const bool own_type = integral && !std::is_same_v<T, bool> &&
                          ((std::is_same_v<T, short> && r.dtype == tbl::kTyShort) ||
                           (std::is_same_v<T, int> && r.dtype == tbl::kTyInt) ||
                           (std::is_same_v<T, short> && r.dtype == tbl::kTyInt));
    __int128 exact = 0;
    if constexpr (integral) exact = static_cast<__int128>(v);
    return number<K>(r, as_double(v), integral, exact, own_type, s, why);
  }
}

// The value of the caller's v a put takes: a text as text_value reads it,
// any other as it is.
template <class T>
inline decltype(auto) caller_value(const Rules& r, const T& v) {
  if constexpr (std::is_same_v<T, std::string>) return text_value(r, v);
  else return (v);
}

// The text of a value of caller type T, for a refusal.
template <class T>
inline std::string caller_text(const T& v) {
  if constexpr (std::is_same_v<T, std::string>) return v;
  else if constexpr (std::is_same_v<T, TextValue>) return v.text != nullptr ? *v.text : std::string();
  else if constexpr (std::is_same_v<T, bool>) return v ? "1" : "0";
  else if constexpr (std::is_floating_point_v<T>) return value_text(static_cast<double>(v));
  else return value_text(static_cast<long long>(v));
}

// The buffer type of a column's stored values, for a call f(S{}): char
// for logicals (1, 0, and kNullLogical), unsigned char for B and X, short
// for I, int for J, long long for K, float for E, double for D and for
// ASCII number fields (the values their texts are written from).
inline constexpr char kNullLogical = 2;
template <class F>
decltype(auto) with_stored_type(const Rules& r, F f) {
  switch (r.kind) {
    case CellKind::kLogical: return f(char{});
    case CellKind::kBits: return f(static_cast<unsigned char>(0));
    case CellKind::kWide: case CellKind::kFractionK: return f(0LL);
    case CellKind::kAsciiInteger: case CellKind::kAsciiNumber: return f(0.0);
    case CellKind::kReal: return r.code == TFLOAT ? f(0.0f) : f(0.0);
    default:
      return r.code == TBYTE ? f(static_cast<unsigned char>(0)) : r.code == TSHORT ? f(short{}) : f(int{});
  }
}

// ---- Values read -------------------------------------------------------------------------

namespace read_detail {

// The loops of read_values, one for each way a column stores its values;
// each takes the rules' numbers as its own (the compiler cannot tell the
// rules from the memory the loop writes).  Each returns the index of the
// first value refused, having written the values before it and nothing
// else, or n.

// Unscaled integers (B, I, J, X; a K column read as integers).
template <class T, class S>
int integers(bool has_null, long long null, const S* raw, int n, T* out, bool* nulls) {
  constexpr T undef = undefined_of<T>();
  // A stored value the null cannot be reads as no null.
  const bool nullable = has_null && null >= std::numeric_limits<S>::min() && null <= std::numeric_limits<S>::max();
  const S tnull = nullable ? static_cast<S>(null) : S{};
  int end = n;
  if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
    // T's undefined value read as a value is refused.
    if (static_cast<long long>(undef) >= std::numeric_limits<S>::min() &&
        static_cast<long long>(undef) <= std::numeric_limits<S>::max())
      for (int j = 0; j < n; ++j)
        if (raw[j] == static_cast<S>(undef) && !(nullable && raw[j] == tnull)) {
          end = j;
          break;
        }
  }
  for (int j = 0; j < end; ++j) {
    const S x = raw[j];
    const bool u = nullable && x == tnull;
    if constexpr (std::is_same_v<T, bool>) {
      out[j] = !u && x != 0;
      nulls[j] = u;
    } else if constexpr (std::is_floating_point_v<T>) {
      out[j] = u ? undef : static_cast<T>(x);
      nulls[j] = u;
    } else {
      const bool fits = x >= std::numeric_limits<T>::min() && x <= std::numeric_limits<T>::max();
      out[j] = u || !fits ? undef : static_cast<T>(x);
      nulls[j] = u || !fits;
    }
  }
  return end;
}

// The value of caller type T a get gives of the number d (u: the element
// is undefined) into out and null: a bool whether it is defined and not
// 0, a float or double d as T, an integer d rounded (its undefined value
// past T).  False, nothing written, where the get refuses d: a defined
// number that reads as T's undefined value.
template <class T>
inline bool number_value(double d, bool u, T& out, bool& null) {
  constexpr T undef = undefined_of<T>();
  if constexpr (std::is_same_v<T, bool>) {
    if (!u && vos::is_indef(d)) return false;
    out = !u && logical_of(d);
    null = u;
  } else if constexpr (std::is_floating_point_v<T>) {
    const T v = static_cast<T>(d);
    if (!u && vos::is_indef(v)) return false;
    out = u ? undef : v;
    null = u;
  } else {
    out = u ? undef : rounded_value(d, undef, static_cast<double>(std::numeric_limits<T>::max()));
    null = out == undef;
  }
  return true;
}

// Integers scaled by TSCAL and TZERO (B, I, J scaled; K by a fraction):
// the double stored * TSCAL + TZERO, as CFITSIO scales it.
template <class T, class S>
int scaled(bool has_null, long long null, double scale, double zero, const S* raw, int n, T* out, bool* nulls) {
  for (int j = 0; j < n; ++j) {
    const S x = raw[j];
    const bool u = has_null && static_cast<long long>(x) == null;
    if (!number_value(static_cast<double>(x) * scale + zero, u, out[j], nulls[j])) return j;
  }
  return n;
}

// IEEE floats and doubles (E, D, scaled or not): a NaN is undefined, an
// infinity a value.
template <class T, class S>
int reals(bool is_scaled, double scale, double zero, const S* raw, int n, T* out, bool* nulls) {
  for (int j = 0; j < n; ++j) {
    const S x = raw[j];
    const double d = is_scaled ? static_cast<double>(x) * scale + zero : static_cast<double>(x);
    if (!number_value(d, std::isnan(x), out[j], nulls[j])) return j;
  }
  return n;
}

// The exact integers of a K column scaled by whole numbers: x as it is
// (Way 0), x + 2^63 (1: unsigned), x * TSCAL + TZERO (2).
template <int Way, class T>
int wide(bool has_null, long long null, __int128 scale, __int128 zero, const long long* raw, int n, T* out,
         bool* nulls) {
  constexpr T undef = undefined_of<T>();
  for (int j = 0; j < n; ++j) {
    const long long x = raw[j];
    const bool u = has_null && x == null;
    bool held = true;
    T v{};
    if constexpr (Way == 0) held = wide_value(x, u, undef, v);
    else if constexpr (Way == 1) held = wide_value(static_cast<unsigned long long>(x) ^ (1ULL << 63), u, undef, v);
    else held = wide_value(wide_exact(x, scale, zero), u, undef, v);
    if (!held) return j;
    out[j] = v;
    nulls[j] = u || (!std::is_same_v<T, bool> && v == undef);
  }
  return n;
}

}  // namespace read_detail

// The values of caller type T of the stored values raw[0..n) (S their
// stored type) of a binary column of numbers (not logicals or strings),
// and their null flags: a get gives the stored value in T, an integer of
// a float rounded half away from zero, a value past T its undefined value;
// a value that reads as T's undefined value but is none in the file, and
// a 64-bit integer no double holds (read as a double), is refused.
// Returns the index of the first refused (n for none), having written
// the values before it and nothing else.
template <class T, class S>
int read_values(const Rules& r, const S* raw, int n, T* out, bool* nulls) {
  using namespace read_detail;
  if constexpr (std::is_floating_point_v<S>) {
    return reals(r.scaled, r.scale, r.zero, raw, n, out, nulls);
  } else {
    if (r.kind == CellKind::kWide) {
      if constexpr (std::is_same_v<S, long long>) {
        if (r.wide_scale == 1 && r.wide_zero == 0) return wide<0>(r.has_read_null, r.read_null, 1, 0, raw, n, out, nulls);
        if (r.unsigned64) return wide<1>(r.has_read_null, r.read_null, 1, 0, raw, n, out, nulls);
        return wide<2>(r.has_read_null, r.read_null, r.wide_scale, r.wide_zero, raw, n, out, nulls);
      }
    }
    if (r.scaled || r.kind == CellKind::kFractionK)
      return scaled(r.has_read_null, r.read_null, r.scale, r.zero, raw, n, out, nulls);
    return integers(r.has_read_null, r.read_null, raw, n, out, nulls);
  }
}

// The value of a stored value x as a refusal of its read gives it.
template <class S>
std::string read_text(const Rules& r, S x) {
  if constexpr (std::is_same_v<S, long long>) {
    if (r.kind == CellKind::kWide) return value_text(wide_exact(x, r.wide_scale, r.wide_zero));
  }
  if (r.scaled || r.kind == CellKind::kFractionK) return value_text(static_cast<double>(x) * r.scale + r.zero);
  if constexpr (std::is_floating_point_v<S>) return value_text(static_cast<double>(x));
  else return value_text(static_cast<long long>(x));
}

}  // namespace tbfits
