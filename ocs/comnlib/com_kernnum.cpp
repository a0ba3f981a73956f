// Conversion kernels whose source is a number: bit, i1, i2, i4, flt4, flt8,
// mny4, money and num (exact numeric), to every fixed-size kind, exact
// numerics, character and binary targets.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "com_raw.h"
#include "comnlib/com_cvt.h"
#include "comnlib/com_kern.h"
#include "comnlib/com_num.h"

namespace {

// Conversion kernels from numeric sources (bit, i1, i2, i4, flt4, flt8, mny4, money and exact
// numeric) into integer, float, money, exact numeric, character and binary targets. The KDEF and
// KROW macros generate one exported comn_<src>to<tgt> per pair, and each calls kernel with a
// source kind K and a target kind T. kernel rejects bad bit and numeric sources, then dispatches
// on the target. Integer targets saturate through int_to_int, double_to_int or money_to_int;
// float, money and numeric targets go to to_float, to_money and to_num; character targets format
// text in a Text buffer through make_text; binary targets copy the source image.
enum class K { Bit, I1, I2, I4, Flt4, Flt8, Mny4, Money, Num };
enum class T { Bit, I1, I2, I4, I8, Flt4, Flt8, Mny4, Money, Num, Char, Bin, VarChar, VarBin };

using i64 = std::int64_t;

using comraw::load;
using comraw::store;

// Bit counts as an integer source and is read like I1, as one unsigned byte.
bool is_int(K k) { return k == K::Bit || k == K::I1 || k == K::I2 || k == K::I4; }
bool is_money(K k) { return k == K::Mny4 || k == K::Money; }

// Widens an integer source to 64 bits. I1 is unsigned, so a byte 0xFF gives 255, not -1.
i64 int_value(K k, const void* p) {
  switch (k) {
    case K::Bit:
    case K::I1: return load<std::uint8_t>(p);
    case K::I2: return load<std::int16_t>(p);
    default: return load<std::int32_t>(p);
  }
}

// Brings either money kind to 8-byte COM_MONEY; mny4 is widened by com__mny4tomny.
COM_MONEY money_value(K k, const void* p) {
  COM_MONEY m;
  if (k == K::Mny4) com__mny4tomny(static_cast<const COM_MONEY4*>(p), &m);
  else m = load<COM_MONEY>(p);
  return m;
}

// Joins the high and low words into one 64-bit count; kernel uses it only to test a money value
// for zero when the target is a bit.
i64 units(const COM_MONEY& m) {
  return static_cast<i64>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(m.mnyhigh)) << 32) |
                          m.mnylow);
}

// The exact numeric source as an operand over a private copy.
struct NumSrc {
  COM_NUMERIC n;
  COM_EXCTNUME op;
  explicit NumSrc(const void* p) {
    std::memcpy(&n, p, sizeof n);
    op = COM_EXCTNUME{comn_num_getlen(n.precision), n.precision, n.scale, n.value};
  }
};

// The value of a float or exact-numeric source as a double; for a numeric
// source whose value has no double, the largest double of its sign.
int double_value(K k, const void* p, double* d) {
  if (k == K::Flt4) *d = load<float>(p);
  else if (k == K::Flt8) *d = load<double>(p);
  else {
    // *d starts at 0, so it holds 0 if the conversion does not write it.
    NumSrc s(p);
    *d = 0.0;
    // Return code 1 is graded overflow and 5 underflow; every other code counts as success.
    int rc = com__subexctnumetoflt8(&s.op, d);
    if (rc == 1) return COMN_EOVERFLOW;
    if (rc == 5) return COMN_EUNDERFLOW;
  }
  return COMN_OK;
}

// Size of the source image passed to binary targets. For Num it is the value area only, because
// kernel skips the two header bytes.
int size_of(K k) {
  switch (k) {
    case K::Bit: case K::I1: return 1;
    case K::I2: return 2;
    case K::I4: case K::Flt4: case K::Mny4: return 4;
    case K::Flt8: case K::Money: return 8;
    case K::Num: return COM_NUME_MAXLEN;
  }
  return 0;
}

// Bounds and byte size of an integer target.
struct Range {
  i64 lo, hi;
  int size;
};

// I1 is unsigned 0..255 and I2 is signed 16-bit; the other kinds use the signed 32-bit range and
// size.
Range range_of(T t) {
  if (t == T::I1) return {0, 255, 1};
  if (t == T::I2) return {-32768, 32767, 2};
  return {INT32_MIN, INT32_MAX, 4};
}

// Narrows v to the target's width; callers clamp it first.
void put_int(T t, void* dst, i64 v) {
  if (t == T::I1) store(dst, static_cast<std::uint8_t>(v));
  else if (t == T::I2) store(dst, static_cast<std::int16_t>(v));
  else store(dst, static_cast<std::int32_t>(v));
}

// An integer into an integer target, saturating.
int int_to_int(T t, i64 v, void* dst, std::int32_t* outlen) {
  Range r = range_of(t);
  *outlen = r.size;
  int st = COMN_OK;
  // -5 into I1 stores 0, and 40000 into I2 stores 32767, both graded overflow.
  if (v < r.lo) v = r.lo, st = COMN_EOVERFLOW;
  if (v > r.hi) v = r.hi, st = COMN_EOVERFLOW;
  put_int(t, dst, v);
  return st;
}

// A double into an integer target: the ends of the range are compared as
// doubles before truncation.  A NaN has no integer: 0 and overflow.
int double_to_int(T t, double x, void* dst, std::int32_t* outlen) {
  Range r = range_of(t);
  *outlen = r.size;
  if (std::isnan(x)) {
    put_int(t, dst, 0);
    return COMN_EOVERFLOW;
  }
  // The bounds are compared before truncation. Into I1, 255.9 is above 255 and saturates, -0.5 is
  // below 0 and stores 0, both with overflow, while 12.7 truncates to 12.
  if (x < static_cast<double>(r.lo)) return put_int(t, dst, r.lo), COMN_EOVERFLOW;
  if (x > static_cast<double>(r.hi)) return put_int(t, dst, r.hi), COMN_EOVERFLOW;
  put_int(t, dst, static_cast<i64>(std::trunc(x)));
  return COMN_OK;
}

// A double into a 4-byte float, bounded by the largest single.
int double_to_flt4(double x, void* dst, std::int32_t* outlen) {
  *outlen = 4;
  // Infinities saturate to ±FLT_MAX with overflow; a NaN fails both tests and is stored as a float
  // NaN.
  if (x > FLT_MAX) return store(dst, FLT_MAX), COMN_EOVERFLOW;
  if (x < -FLT_MAX) return store(dst, -FLT_MAX), COMN_EOVERFLOW;
  store(dst, static_cast<float>(x));
  return COMN_OK;
}

// Money into an integer target: the nearest integer (halves away from zero).
int money_to_int(T t, const COM_MONEY& m, void* dst, std::int32_t* outlen) {
  std::int32_t v = 0;
  int rc = com__mnytoint(&m, &v);
  // For I4 the result of com__mnytoint is stored even when the call fails, and the status is
  // overflow. Narrower targets store nothing on failure and otherwise saturate through int_to_int.
  if (t == T::I4) {
    *outlen = 4;
    store(dst, v);
    return rc ? COMN_EOVERFLOW : COMN_OK;
  }
  if (rc) return COMN_EOVERFLOW;
  return int_to_int(t, v, dst, outlen);
}

// Text of a value for character targets.  `star` selects the form of a text
// that does not fit: "*" for integers and floats, the cut text otherwise.
struct Text {
  char buf[COM_NUME_TEXTMAX + 8];
  // Where the text begins. Integer and float text starts at buf, while money and numeric text ends
  // at a fixed offset and begins where the formatter returns.
  const char* p = buf;
  int len = 0;
  bool star = true;
};

// Uses 17 significant digits with %g. A leading "0." loses its zero, and a finite value with no
// point or exponent gains ".0": 0.25 gives ".25", 3 gives "3.0" and zero gives "0.0".
void float_text(double x, Text* t) {
  if (x == 0.0) std::strcpy(t->buf, "0");
  else std::snprintf(t->buf, sizeof t->buf, "%.*g", 17, x);
  char* b = t->buf;
  if (b[0] == '0' && b[1] == '.') std::memmove(b, b + 1, std::strlen(b));
  // Infinities and NaNs print as the platform writes them, without ".0".
  if (!std::strpbrk(b, ".e") && std::isfinite(x)) std::strcat(b, ".0");
  t->len = static_cast<int>(std::strlen(b));
}

int make_text(K k, const void* src, COMN_DATAFORMAT* df, bool varying, Text* t) {
  if (is_int(k)) {
    t->len = std::snprintf(t->buf, sizeof t->buf, "%lld", static_cast<long long>(int_value(k, src)));
  } else if (k == K::Flt4 || k == K::Flt8) {
    double x = 0;
    double_value(k, src, &x);
    float_text(x, t);
  } else if (is_money(k)) {
    // For a character target the decimals come from the target precision: 0 means 2 and values
    // above 4 mean 4. A negative precision is reset to 0 in the caller's format, and varying
    // targets always use 2.
    int decimals = 2;
    if (!varying) {
      if (df->precision < 0) df->precision = 0;
      decimals = df->precision == 0 ? 2 : df->precision > 4 ? 4 : df->precision;
    }
    COM_MONEY m = money_value(k, src);
    // The formatter writes into the first 24 bytes of buf and returns the start of its text, or
    // null on failure, so the length is the distance to buf+24; the decimal count is passed
    // shifted left by 8 bits.
    char* start = com__mnytochar(&m, t->buf, 24, decimals << 8);
    if (!start) return COMN_EOVERFLOW;
    t->p = start;
    t->len = static_cast<int>(t->buf + 24 - start);
    t->star = false;
  } else {
    NumSrc s(src);
    // The returned offset is where the text starts, and a negative offset means failure; the text
    // runs to COM_NUME_TEXTMAX.
    int at = com__subexctnumetochar(&s.op, t->buf, COM_NUME_TEXTMAX);
    if (at < 0) return COMN_EOVERFLOW;
    t->p = t->buf + at;
    t->len = COM_NUME_TEXTMAX - at;
    t->star = false;
  }
  return COMN_OK;
}

int to_char(K k, const void* src, COMN_DATAFORMAT* df, void* dst, std::int32_t* outlen) {
  char* d = static_cast<char*>(dst);
  *outlen = 0;
  // A bit writes its digit only when at least one character fits, and is then padded.
  if (k == K::Bit) {
    if (df->maxlength >= 1) {
      d[0] = static_cast<char>('0' + load<std::uint8_t>(src));
      *outlen = 1;
    }
    return comn__padchar(1, df, dst, outlen);
  }
  Text t;
  int st = make_text(k, src, df, false, &t);
  if (st != COMN_OK) return st;
  const int max = df->maxlength;
  const bool nul = (df->format & COMN_FMT_NULLTERM) != 0;
  // The text fits when it is shorter than maxlength, or exactly as long when no null terminator is
  // asked for: "123" fits maxlength 3 without COMN_FMT_NULLTERM but not with it.
  if (t.len < max || (t.len == max && !nul)) {
    std::memcpy(d, t.p, static_cast<size_t>(t.len));
    *outlen = t.len;
    return comn__padchar(t.len, df, dst, outlen);
  }
  // Integer and float text that does not fit becomes one "*", which needs a maxlength of at least
  // 2. The status is overflow unless the padding itself failed.
  if (t.star) {
    if (max < 2) return COMN_EOVERFLOW;
    d[0] = '*';
    *outlen = 1;
    int pad = comn__padchar(1, df, dst, outlen);
    return pad == COMN_OK ? COMN_EOVERFLOW : pad;
  }
  // Money and numeric text is cut to maxlength characters. Padding is given the full text length,
  // and its status is discarded.
  int n = max > 0 ? max : 0;
  std::memcpy(d, t.p, static_cast<size_t>(n));
  *outlen = n;
  comn__padchar(t.len, df, dst, outlen);
  return COMN_EOVERFLOW;
}

// The target is a 2-byte length followed by at most COMN_VARY_ROOM characters; the target format's
// maxlength is not consulted.
int to_varchar(K k, const void* src, COMN_DATAFORMAT* df, void* dst, std::int32_t* outlen) {
  char* d = static_cast<char*>(dst) + 2;
  *outlen = COMN_VARY_OUTLEN;
  if (k == K::Bit) {
    d[0] = static_cast<char>('0' + load<std::uint8_t>(src));
    store(dst, static_cast<std::int16_t>(1));
    return COMN_OK;
  }
  Text t;
  int st = make_text(k, src, df, true, &t);
  if (st != COMN_OK) return st;
  if (t.len <= COMN_VARY_ROOM) {
    std::memcpy(d, t.p, static_cast<size_t>(t.len));
    store(dst, static_cast<std::int16_t>(t.len));
    return COMN_OK;
  }
  // Text that is too long becomes "*" for integers and floats and is cut to COMN_VARY_ROOM
  // otherwise; both are graded overflow.
  if (t.star) {
    d[0] = '*';
    store(dst, static_cast<std::int16_t>(1));
  } else {
    std::memcpy(d, t.p, COMN_VARY_ROOM);
    store(dst, static_cast<std::int16_t>(COMN_VARY_ROOM));
  }
  return COMN_EOVERFLOW;
}

// Exact numeric to exact numeric.  The value is rescaled before it is fitted
// into the target's length, so a long source whose rescaled value fits a
// short target converts.
int num_to_num(const void* src, COMN_DATAFORMAT* df, void* dst, std::int32_t* outlen) {
  NumSrc s(src);
  // COMN_SRC_PRECSCALE in the target format takes the source's own precision or scale.
  int tp = df->precision == COMN_SRC_PRECSCALE ? s.n.precision : df->precision;
  if (tp < 1 || tp > 77) return COMN_EPRECISION;
  int ts = df->scale == COMN_SRC_PRECSCALE ? s.n.scale : df->scale;
  if (ts < 0 || ts > 77) return COMN_ESCALE;
  auto* d = static_cast<std::uint8_t*>(dst);
  d[0] = static_cast<std::uint8_t>(tp);
  d[1] = static_cast<std::uint8_t>(ts);
  // The header, zeroed value and outlen are written before any failure, so an overflow leaves a
  // zero value under the target header.
  std::memset(d + 2, 0, COM_NUME_MAXLEN);
  *outlen = comn_num_getlen(tp) + 2;
  std::uint8_t wv[COM_NUME_MAXLEN]{};
  // The source is first copied into a full-length work value and rescaled by the difference of
  // scales, so going from scale 2 to scale 4 scales by +2.
  COM_EXCTNUME work{COM_NUME_MAXLEN, static_cast<std::uint8_t>(tp), static_cast<std::uint8_t>(ts), wv};
  if (com__exctnume_copy(&s.op, &work) != 0) return COMN_EOVERFLOW;
  int rc = com__exctnume_scale(&work, nullptr, ts - s.n.scale);
  // Scaling code 1 is overflow. Code 6 is kept and reported as truncation only after the copy into
  // the target succeeds.
  if (rc == 1) return COMN_EOVERFLOW;
  COM_EXCTNUME target{comn_num_getlen(tp), static_cast<std::uint8_t>(tp),
                      static_cast<std::uint8_t>(ts), d + 2};
  // The final copy uses the length for the target precision, and any nonzero result from the
  // precision check is graded overflow.
  if (com__exctnume_copy(&work, &target) != 0 || com__exctnume_checkprecision(&target))
    return COMN_EOVERFLOW;
  return rc == 6 ? COMN_ETRUNCATED : COMN_OK;
}

int to_num(K k, const void* src, COMN_DATAFORMAT* df, void* dst, std::int32_t* outlen) {
  if (k == K::Num) return num_to_num(src, df, dst, outlen);
  // Other sources take the target precision and scale as given, with no COMN_SRC_PRECSCALE
  // substitution.
  int p = df->precision, s = df->scale;
  if (p < 1 || p > 77) return COMN_EPRECISION;
  if (s < 0 || s > 77) return COMN_ESCALE;
  auto* d = static_cast<std::uint8_t*>(dst);
  d[0] = static_cast<std::uint8_t>(p);
  d[1] = static_cast<std::uint8_t>(s);
  std::memset(d + 2, 0, COM_NUME_MAXLEN);
  *outlen = sizeof(COM_NUMERIC);
  int len = comn_num_getlen(p), rc;
  if (is_int(k)) {
    // Integer sources pass through 32 bits, which holds every integer kind here.
    rc = com__longtoexctnume(static_cast<std::int32_t>(int_value(k, src)), d + 2, len, p, s);
  } else if (is_money(k)) {
    COM_MONEY m = money_value(k, src);
    rc = com__mny8toexctnume(&m, d + 2, len, p, s);
  } else {
    double x = 0;
    double_value(k, src, &x);
    rc = com__doubletoexctnume(x, d + 2, len, p, s);
  }
  // On any converter failure the value area is zeroed again, so no partial digits remain.
  if (rc != 0) {
    std::memset(d + 2, 0, COM_NUME_MAXLEN);
    return COMN_EOVERFLOW;
  }
  return COMN_OK;
}

int to_money(K k, T t, const void* src, void* dst, std::int32_t* outlen) {
  bool four = t == T::Mny4;
  *outlen = four ? 4 : 8;
  COM_MONEY m{};
  if (is_int(k)) {
    auto v = static_cast<std::int32_t>(int_value(k, src));
    // Only the mny4 path grades an integer: a nonzero return is overflow. The 8-byte path ignores
    // the converter's result.
    if (four) {
      COM_MONEY4 m4{};
      int rc = com__inttomny4(&m4, v);
      store(dst, m4);
      return rc ? COMN_EOVERFLOW : COMN_OK;
    }
    com__inttomny(&m, v);
    store(dst, m);
    return COMN_OK;
  }
  if (k == K::Flt4 || k == K::Flt8) {
    double x = 0;
    double_value(k, src, &x);
    if (four) {
      COM_MONEY4 m4{};
      // The double is passed with its size 8, and a negative return is overflow.
      int rc = com__flt8tomny4(&x, 8, &m4);
      store(dst, m4);
      return rc < 0 ? COMN_EOVERFLOW : COMN_OK;
    }
    if (com__flt8tomny(&x, 8, &m) < 0) return COMN_EOVERFLOW;
    store(dst, m);
    return COMN_OK;
  }
  // Numeric and money sources are first brought to 8-byte money. A mny4 target then narrows it
  // through com__mnytomny4 and stores the result even on overflow.
  if (k == K::Num) {
    NumSrc s(src);
    if (com__exctnumetomny8(&s.op, &m) == COMN_REFUSED) return COMN_EOVERFLOW;
  } else {
    m = money_value(k, src);
  }
  if (!four) {
    store(dst, m);
    return COMN_OK;
  }
  COM_MONEY4 m4{};
  int rc = com__mnytomny4(&m, &m4);
  store(dst, m4);
  return rc < 0 ? COMN_EOVERFLOW : COMN_OK;
}

int to_float(K k, T t, const void* src, void* dst, std::int32_t* outlen) {
  bool four = t == T::Flt4;
  double x = 0;
  int st = COMN_OK;
  if (is_int(k)) x = static_cast<double>(int_value(k, src));
  else if (k == K::Mny4) {
    // A mny4 holds ten-thousandths in an int32, so 12345 gives 1.2345; into flt4 the division is
    // done in single precision.
    auto m4 = load<std::int32_t>(src);
    if (four) {
      *outlen = 4;
      store(dst, static_cast<float>(m4) / 10000.0f);
      return COMN_OK;
    }
    x = m4 / 10000.0;
  } else if (k == K::Money) {
    COM_MONEY m = money_value(k, src);
    com__mnytoflt8(&m, 8, &x);
  } else if (k == K::Flt4 && four) {
    *outlen = 4;
    // flt4 to flt4 copies the four bytes as they are, without a round trip through double.
    std::memcpy(dst, src, 4);
    return COMN_OK;
  } else {
    st = double_value(k, src, &x);
  }
  // A status from reading the source takes precedence over the flt4 range status.
  if (four) {
    int f = double_to_flt4(x, dst, outlen);
    return st != COMN_OK ? st : f;
  }
  *outlen = 8;
  store(dst, x);
  return st;
}

int kernel(K k, T t, COMN_CONTEXT* ctx, COMN_DATAFORMAT* sf, const void* src,
           COMN_DATAFORMAT* df, void* dst, std::int32_t* outlen) {
  // A bit source other than 0 or 1, or a numeric header with precision 0 or above 77 or scale
  // above 77, is refused before anything is written.
  if (k == K::Bit && load<std::uint8_t>(src) > 1) return COMN_EDOMAIN;
  if (k == K::Num) {
    auto* n = static_cast<const std::uint8_t*>(src);
    if (n[0] == 0 || n[0] > 77 || n[1] > 77) return COMN_EDOMAIN;
  }
  // Binary targets copy only a numeric's value area, skipping its precision and scale bytes.
  const void* image = k == K::Num ? static_cast<const std::uint8_t*>(src) + 2 : src;
  switch (t) {
    case T::Bin:
      // A bit into bin copies its one byte only when maxlength allows, and is then padded.
      if (k == K::Bit) {
        *outlen = 0;
        if (df->maxlength >= 1) std::memcpy(dst, src, 1), *outlen = 1;
        return comn__padbin(*outlen, df, dst, outlen);
      }
      return comn_fixedtobin(ctx, sf, image, df, dst, outlen, size_of(k));
    case T::VarBin: return comn_fixedtovarbin(ctx, sf, image, df, dst, outlen, size_of(k));
    case T::Char: return to_char(k, src, df, dst, outlen);
    case T::VarChar: return to_varchar(k, src, df, dst, outlen);
    case T::Num: return to_num(k, src, df, dst, outlen);
    case T::Mny4:
    case T::Money: return to_money(k, t, src, dst, outlen);
    case T::Flt4:
    case T::Flt8: return to_float(k, t, src, dst, outlen);
    case T::Bit: {
      bool one;
      // Any nonzero value gives 1; a NaN double compares unequal to 0 and so gives 1 as well.
      if (is_int(k)) one = int_value(k, src) != 0;
      else if (is_money(k)) one = units(money_value(k, src)) != 0;
      else {
        double x = 0;
        double_value(k, src, &x);
        one = x != 0.0;
      }
      *outlen = 1;
      store(dst, static_cast<std::uint8_t>(one ? 1 : 0));
      return COMN_OK;
    }
    case T::I1:
    case T::I2:
    case T::I4:
    case T::I8:
      // I8 targets take the same paths, with the same 32-bit range and size, as I4.
      if (is_int(k)) return int_to_int(t, int_value(k, src), dst, outlen);
      if (is_money(k)) return money_to_int(t, money_value(k, src), dst, outlen);
      {
        double x = 0;
        double_value(k, src, &x);
        return double_to_int(t, x, dst, outlen);
      }
  }
  return COMN_EDOMAIN;
}

}  // namespace

// KDEF defines one exported comn_<src>to<tgt>, and KROW expands all fourteen targets for one
// source.
#define KDEF(src, S, tgt, T_)                                                              \
  int comn_##src##to##tgt(COMN_CONTEXT* c, COMN_DATAFORMAT* sf, const void* s,             \
                          COMN_DATAFORMAT* df, void* d, std::int32_t* o) {                 \
    return kernel(K::S, T::T_, c, sf, s, df, d, o);                                        \
  }
#define KROW(src, S)                                                                       \
  KDEF(src, S, bit, Bit) KDEF(src, S, i1, I1) KDEF(src, S, i2, I2) KDEF(src, S, i4, I4)    \
  KDEF(src, S, i8, I8) KDEF(src, S, flt4, Flt4) KDEF(src, S, flt8, Flt8)                   \
  KDEF(src, S, mny4, Mny4) KDEF(src, S, money, Money) KDEF(src, S, num, Num)               \
  KDEF(src, S, char, Char) KDEF(src, S, bin, Bin) KDEF(src, S, varchar, VarChar)           \
  KDEF(src, S, varbin, VarBin)
// One row for each of the nine source kinds.
KROW(bit, Bit)
KROW(i1, I1)
KROW(i2, I2)
KROW(i4, I4)
KROW(flt4, Flt4)
KROW(flt8, Flt8)
KROW(mny4, Mny4)
KROW(money, Money)
KROW(num, Num)
