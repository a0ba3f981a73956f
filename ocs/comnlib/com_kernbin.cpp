// Conversion kernels whose source is binary data: a fixed run of bytes (bin)
// or a varying record (varbin).  Bytes are copied as they are into fixed-size
// targets and printed as lower-case hexadecimal into character targets.
#include <algorithm>
#include <cstring>

#include "comnlib/com_kern.h"
#include "comnlib/com_num.h"

namespace {

// Conversion kernels for binary sources, fixed (bin) or varying (varbin), into integer, float,
// money, exact numeric, date, character and binary targets. Each exported comn_<src>to<tgt>
// function comes from the BDEF and BROW macros and forwards to kernel with a flag for a varying
// source and the target kind T. kernel reads the source bytes through source, then copies them
// into fixed-size targets with to_fixed, writes two hex digits per byte into character targets
// with hex_pairs, or copies them into binary targets. Any varying record, source or target, has a
// 2-byte length before its bytes, and a result that does not fit is graded overflow from a varying
// source and truncation from a fixed one.
enum class T { Bit, I1, I2, I4, I8, Flt4, Flt8, Mny4, Money, Num, Date4, Datetime, Char, Bin,
               VarChar, VarBin };

// A view of the source bytes as a start pointer and a count; source never returns a negative
// count.
struct Bytes {
  const unsigned char* p;
  int n;
};

// A fixed source's length is the format's maxlength, with a negative value read as 0. A varying
// source's length is its 2-byte prefix clamped to 0..COMN_VARY_ROOM, and its bytes begin after the
// prefix, so a prefix of -5 gives an empty source.
Bytes source(bool vary, COMN_DATAFORMAT* sf, const void* src) {
  auto* b = static_cast<const unsigned char*>(src);
  if (!vary) return {b, std::max(0, sf->maxlength)};
  std::int16_t n;
  // memcpy reads the prefix without needing src to be aligned for a 16-bit load.
  std::memcpy(&n, b, 2);
  return {b + 2, std::clamp<int>(n, 0, COMN_VARY_ROOM)};
}

// Byte size of a target filled by plain copying; kinds not listed, such as Flt4, Mny4 and Date4,
// take the default of 4.
int fixed_size(T t) {
  switch (t) {
    case T::I1: return 1;
    case T::I2: return 2;
    case T::Flt8: case T::Money: case T::Datetime: return 8;
    default: return 4;
  }
}

// Copies min(n, size) bytes (the rest of the target zeroed) and grades the
// length: longer is cut (-113, or -101 from a varying source), shorter -102.
int to_fixed(bool vary, Bytes b, void* dst, std::int32_t* outlen, int size) {
  int k = std::min(b.n, size);
  std::memcpy(dst, b.p, static_cast<size_t>(k));
  // Zeroing the tail keeps a short source from leaving old bytes in the target: 3 bytes into a
  // size-8 target copy 3 and zero 5.
  std::memset(static_cast<char*>(dst) + k, 0, static_cast<size_t>(size - k));
  *outlen = k;
  if (b.n > size) return vary ? COMN_EOVERFLOW : COMN_ETRUNCATED;
  return b.n < size ? COMN_EUNDERFLOW : COMN_OK;
}

// Writes the first `pairs` bytes as two digits each, high nibble first, with no terminator, and
// returns the count of characters written; a byte 0xA7 becomes "a7".
int hex_pairs(Bytes b, char* d, int pairs) {
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < pairs; ++i) {
    d[2 * i] = kDigits[b.p[i] >> 4];
    d[2 * i + 1] = kDigits[b.p[i] & 15];
  }
  return 2 * pairs;
}

int kernel(bool vary, T t, COMN_DATAFORMAT* sf, const void* src, COMN_DATAFORMAT* df, void* dst,
           std::int32_t* outlen) {
  Bytes b = source(vary, sf, src);
  // Status for a source that does not fit its target: overflow from a varying source, truncation
  // from a fixed one.
  const int cut = vary ? COMN_EOVERFLOW : COMN_ETRUNCATED;
  switch (t) {
    case T::Bit: {
      // Only the first byte decides the bit: nonzero gives 1, and a zero byte or an empty source
      // gives 0.
      unsigned char v = b.n > 0 && b.p[0] != 0 ? 1 : 0;
      std::memcpy(dst, &v, 1);
      *outlen = 1;
      return COMN_OK;
    }
    case T::Num: {
      // Precision and scale are checked before anything is written; the two header bytes come
      // first, and the source bytes fill the COM_NUME_MAXLEN value area after them.
      if (df->precision < 1 || df->precision > 77) return COMN_EPRECISION;
      if (df->scale < 0 || df->scale > 77) return COMN_ESCALE;
      auto* d = static_cast<unsigned char*>(dst);
      d[0] = static_cast<unsigned char>(df->precision);
      d[1] = static_cast<unsigned char>(df->scale);
      int st = to_fixed(vary, b, d + 2, outlen, COM_NUME_MAXLEN);
      *outlen = static_cast<std::int32_t>(sizeof(COM_NUMERIC));
      return st;
    }
    case T::Char: {
      int max = std::max(0, df->maxlength);
      // Only whole pairs fit, so a maxlength of 7 holds 3 bytes as 6 characters. Padding runs only
      // when every byte fit; otherwise the text is left unpadded and graded cut.
      int pairs = std::min(b.n, max / 2);
      *outlen = hex_pairs(b, static_cast<char*>(dst), pairs);
      if (pairs == b.n) return comn__padchar(2 * b.n, df, dst, outlen);
      return cut;
    }
    case T::VarChar: {
      // Hex text follows the 2-byte length and covers at most COMN_VARY_ROOM/2 source bytes;
      // outlen is COMN_VARY_OUTLEN whatever the text length.
      int pairs = std::min(b.n, COMN_VARY_ROOM / 2);
      auto len = static_cast<std::int16_t>(hex_pairs(b, static_cast<char*>(dst) + 2, pairs));
      std::memcpy(dst, &len, 2);
      *outlen = COMN_VARY_OUTLEN;
      return pairs == b.n ? COMN_OK : cut;
    }
    case T::Bin: {
      // At most maxlength bytes are copied; comn__padbin runs only when the whole source fit.
      int k = std::min(b.n, std::max(0, df->maxlength));
      std::memcpy(dst, b.p, static_cast<size_t>(k));
      *outlen = k;
      return k == b.n ? comn__padbin(k, df, dst, outlen) : cut;
    }
    case T::VarBin: {
      // A length prefix, then at most COMN_VARY_ROOM source bytes.
      int k = std::min(b.n, COMN_VARY_ROOM);
      auto len = static_cast<std::int16_t>(k);
      std::memcpy(dst, &len, 2);
      std::memcpy(static_cast<char*>(dst) + 2, b.p, static_cast<size_t>(k));
      *outlen = COMN_VARY_OUTLEN;
      return k == b.n ? COMN_OK : COMN_ETRUNCATED;
    }
    // Integer, float, money and date targets are raw byte copies of fixed_size(t) bytes.
    default: return to_fixed(vary, b, dst, outlen, fixed_size(t));
  }
}

}  // namespace

namespace {

// The first min(source length, size) bytes into a fixed-size target; a
// size below 0 copies nothing.
int to_fixed(bool vary, COMN_DATAFORMAT* sf, const void* src, void* dst, std::int32_t* outlen,
             int size) {
  // Unlike the graded overload, this one leaves the rest of the target as it was and returns
  // COMN_OK whatever the lengths.
  Bytes b = source(vary, sf, src);
  *outlen = std::max(0, std::min(b.n, size));
  std::memcpy(dst, b.p, static_cast<size_t>(*outlen));
  return COMN_OK;
}

}  // namespace

// Entry points with a size given by the caller; the target format is ignored.
int comn_bintofixed(COMN_CONTEXT*, COMN_DATAFORMAT* sf, const void* src, COMN_DATAFORMAT*,
                    void* dst, std::int32_t* outlen, int size) {
  return to_fixed(false, sf, src, dst, outlen, size);
}

int comn_varbintofixed(COMN_CONTEXT*, COMN_DATAFORMAT* sf, const void* src, COMN_DATAFORMAT*,
                       void* dst, std::int32_t* outlen, int size) {
  return to_fixed(true, sf, src, dst, outlen, size);
}

// BDEF defines one exported comn_<src>to<tgt>, and BROW expands one source's whole row of targets.
#define BDEF(src, vary, tgt, T_)                                                          \
  int comn_##src##to##tgt(COMN_CONTEXT*, COMN_DATAFORMAT* sf, const void* s,              \
                          COMN_DATAFORMAT* df, void* d, std::int32_t* o) {                \
    return kernel(vary, T::T_, sf, s, df, d, o);                                          \
  }
#define BROW(src, vary)                                                                   \
  BDEF(src, vary, bit, Bit) BDEF(src, vary, i1, I1) BDEF(src, vary, i2, I2)               \
  BDEF(src, vary, i4, I4) BDEF(src, vary, i8, I8) BDEF(src, vary, flt4, Flt4)             \
  BDEF(src, vary, flt8, Flt8) BDEF(src, vary, mny4, Mny4) BDEF(src, vary, money, Money)   \
  BDEF(src, vary, num, Num) BDEF(src, vary, date4, Date4)                                 \
  BDEF(src, vary, datetime, Datetime) BDEF(src, vary, char, Char) BDEF(src, vary, bin, Bin) \
  BDEF(src, vary, varchar, VarChar)
// The bin and varbin rows plus bin to varbin; varbin to varbin is written out below.
BROW(bin, false)
BROW(varbin, true)
BDEF(bin, false, varbin, VarBin)

// A varying binary record is copied whole.
int comn_varbintovarbin(COMN_CONTEXT*, COMN_DATAFORMAT* sf, const void* src, COMN_DATAFORMAT*,
                        void* dst, std::int32_t* outlen) {
  // source has already clamped the length to COMN_VARY_ROOM, so the copy is bounded and is never
  // graded.
  Bytes b = source(true, sf, src);
  auto len = static_cast<std::int16_t>(b.n);
  std::memcpy(dst, &len, 2);
  std::memcpy(static_cast<char*>(dst) + 2, b.p, static_cast<size_t>(b.n));
  *outlen = COMN_VARY_OUTLEN;
  return COMN_OK;
}
