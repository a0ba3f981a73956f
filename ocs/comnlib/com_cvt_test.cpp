/*
 * Tests for the conversion routines: text targets built from text, numbers, dates and bytes; the
 * null setters; the conversion matrix and its call types; range and rounding checks on fixed-size
 * numeric targets; and two byte helpers. Many cases first fill the target with a marker byte such
 * as 'x' or 0xEE, so they can check which bytes a routine writes and which it leaves alone. Matrix
 * cells are fetched by source and target type code and cast to ComCvt1 before the call. So each
 * fetched cell must be one whose call type is 1. Routines answer a byte count on success, 0 for no
 * source, and a negative code on failure.
 */
#include "comnlib/com_cvt.h"
#include "comnlib/com_date.h"
#include "comnlib/com_kern.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Builds a string of exactly n bytes, so embedded NULs and blank padding take part in the
// comparison.
std::string S(const char* p, size_t n) { return std::string(p, n); }

// Calls a cell's routine of call type 1.
int cvt1(int s, int d, const void* src, int sl, void* dst, int dl) {
  // The cast does no checking; it is right only for a cell whose com_call_type is 1.
  auto f = reinterpret_cast<ComCvt1>(com_matrix_cell(s, d));
  return f(src, sl, dst, dl);
}

}  // namespace

// com_bmove copies forward a byte at a time, so a copy onto the next byte
// repeats the first one (unlike memmove), and answers the source position
// after the copy.
TEST(CvtText, ByteMoveIsForwardAndAnswersTheSourceEnd) {
  char area[] = "abcdef";
  // Forward byte copy onto the next byte: area[1]=area[0], then area[2]=area[1], and so on, so 'a'
  // spreads over four bytes. The answer is the source pointer advanced by 4.
  EXPECT_EQ(com_bmove(area, area + 1, 4), area + 4);
  EXPECT_STREQ(area, "aaaaaf");
  char target[4] = "xyz";
  const char* from = "pq";
  // A zero or negative count copies nothing and answers the source pointer unchanged.
  EXPECT_EQ(com_bmove(from, target, 0), from);
  EXPECT_EQ(com_bmove(from, target, -3), from);
  EXPECT_STREQ(target, "xyz");
}

TEST(CvtText, CharTargets) {
  char b[16];
  std::memset(b, 'x', sizeof b);
  // A char target is blank-padded to its length, and the answer counts only the source bytes. A
  // target shorter than the source gives -1.
  EXPECT_EQ(com_chartochar("abc", 3, b, 5), 3);
  EXPECT_EQ(S(b, 5), "abc  ");
  EXPECT_EQ(com_chartochar("abc", 3, b, 2), -1);
  std::memset(b, 'x', sizeof b);
  // A target length of -1 means no bound and no padding, so b[3] keeps its 'x'.
  EXPECT_EQ(com_chartochar("abc", 3, b, -1), 3);
  EXPECT_EQ(S(b, 4), "abcx");
  // A string target needs room for a terminating NUL: "abc" fits in 4. In 3 it is cut to "ab" plus
  // NUL and answers -1.
  EXPECT_EQ(com_chartostring("abc", 3, b, 4), 3);
  EXPECT_STREQ(b, "abc");
  EXPECT_EQ(com_chartostring("abc", 3, b, 3), -1);
  EXPECT_STREQ(b, "ab");
  // A roomier string target is blank-padded up to its last byte, which holds the NUL.
  EXPECT_EQ(com_chartostring("abc", 3, b, 6), 3);
  EXPECT_EQ(S(b, 6), std::string("abc  \0", 6));
  // An ntbstring target drops trailing blanks, so all-blank text gives an empty string and 0.
  EXPECT_EQ(com_chartontbstring("ab   ", 5, b, 10), 2);
  EXPECT_STREQ(b, "ab");
  EXPECT_EQ(com_chartontbstring("   ", 3, b, 10), 0);
  EXPECT_STREQ(b, "");
  // The varychar target is a 2-byte length word followed by the text; it is read back with memcpy
  // because the buffer may be unaligned.
  EXPECT_EQ(com_chartovarychar("abc", 3, b, -1), 3);
  std::int16_t len;
  std::memcpy(&len, b, 2);
  EXPECT_EQ(len, 3);
  EXPECT_EQ(S(b + 2, 3), "abc");
  // A null source or a zero length converts nothing and answers 0.
  EXPECT_EQ(com_chartochar(nullptr, 3, b, 5), 0);
  EXPECT_EQ(com_chartochar("abc", 0, b, 5), 0);
}

TEST(CvtText, HexAndBit) {
  unsigned char b[8];
  std::memset(b, 0xEE, sizeof b);
  // Blanks and the 0x prefix are skipped. The odd digit count "1A2" gets a leading zero nibble,
  // giving bytes 01 A2, and the rest of the 4-byte target is zero-filled. The answer is the 2
  // bytes converted.
  EXPECT_EQ(com_chartobinary(" 0x1A2 ", 7, b, 4), 2);
  EXPECT_EQ(b[0], 0x01);
  EXPECT_EQ(b[1], 0xA2);
  EXPECT_EQ(b[2], 0);
  EXPECT_EQ(b[3], 0);
  // A non-hex digit answers -3. Six digits make 3 bytes, too many for a 2-byte target, so that
  // case answers -1.
  EXPECT_EQ(com_chartobinary("1G", 2, b, 4), -3);
  EXPECT_EQ(com_chartobinary("123456", 6, b, 2), -1);
  // The first character decides the bit and trailing blanks are allowed. A leading blank before a
  // digit fails with -3, but all-blank text gives bit 0.
  struct { const char* t; int rc; int bit; } bits[] = {
      {"10", 1, 1}, {"00", 1, 0}, {" 1", -3, 0}, {"1 ", 1, 1}, {"   ", 1, 0}};
  for (auto c : bits) {
    unsigned char v = 9;
    EXPECT_EQ(com_chartobit(c.t, static_cast<int>(std::strlen(c.t)), &v, 1), c.rc) << c.t;
    EXPECT_EQ(v, c.bit) << c.t;
  }
  char vc[8] = {0, 0};
  EXPECT_EQ(com_varychartochar(vc, 0, b, 4), 0);  // empty varychar converts nothing
}

TEST(CvtText, NumbersToText) {
  char b[32];
  double one = 1.0, quarter = 0.25, big = 1e20, wide = 123456.0;
  std::memset(b, 'x', sizeof b);
  // Floats print with a ".0" for whole values and no leading zero before the point (".25"). The
  // string form of 1e20 is "1e+20", while the ntbstring form is "1.0e+20".
  EXPECT_EQ(com_flt8tochar(&one, 8, b, 10, nullptr), 3);
  EXPECT_EQ(S(b, 10), "1.0       ");
  EXPECT_EQ(com_flt8tontbstring(&quarter, 8, b, 10, nullptr), 3);
  EXPECT_STREQ(b, ".25");
  EXPECT_EQ(com_flt8tostring(&big, 8, b, 20, nullptr), 5);
  EXPECT_EQ(S(b, 5), "1e+20");
  EXPECT_EQ(com_flt8tontbstring(&big, 8, b, 20, nullptr), 7);
  EXPECT_STREQ(b, "1.0e+20");
  // 123456.0 does not fit in 4 characters, so the target gets a '*' and blank padding, and the
  // answer is -1.
  EXPECT_EQ(com_flt8tochar(&wide, 8, b, 4, nullptr), -1);
  EXPECT_EQ(S(b, 4), "*   ");
  double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  EXPECT_EQ(com_flt8tontbstring(&inf, 8, b, 20, nullptr), 3);
  EXPECT_STREQ(b, "inf");
  EXPECT_EQ(com_flt8tontbstring(&nan, 8, b, 20, nullptr), 3);
  EXPECT_STREQ(b, "nan");
  std::memset(b, 'x', sizeof b);
  // With a target length of 0 nothing is written, and the answer is still -1.
  EXPECT_EQ(com_flt8tochar(&wide, 8, b, 0, nullptr), -1);  // no room, nothing written
  EXPECT_EQ(b[0], 'x');

  std::int32_t m42 = -42;
  // -42 takes 3 characters plus the NUL. With only 3 bytes the overflow mark "* " is written,
  // followed by the NUL.
  EXPECT_EQ(com_i4tostring(&m42, 4, b, 4), 3);
  EXPECT_STREQ(b, "-42");
  EXPECT_EQ(com_i4tostring(&m42, 4, b, 3), -1);
  EXPECT_EQ(S(b, 3), std::string("* \0", 3));
  std::memset(b, 'x', sizeof b);
  EXPECT_EQ(com_i4tostring(&m42, 4, b, 1), -1);  // a one-byte target holds only the NUL
  EXPECT_EQ(b[0], '\0');
  EXPECT_EQ(b[1], 'x');
  unsigned char u = 200;
  // A target length of 0 on an ntbstring target is not treated as "no room": the value is written
  // and 3 is answered.
  EXPECT_EQ(com_i1tontbstring(&u, 1, b, 0), 3);
  EXPECT_STREQ(b, "200");

  COM_MONEY m{0, 123450};  // 12.345
  // Money counts ten-thousandths, so 123450 is 12.345. Char output keeps two decimals and the half
  // rounds up to 12.35.
  EXPECT_EQ(com_moneytochar(&m, 8, b, 8), 5);
  EXPECT_EQ(S(b, 8), "12.35   ");
  std::memset(b, 'x', sizeof b);
  // Too small a string target leaves it untouched and answers -1.
  EXPECT_EQ(com_moneytostring(&m, 8, b, 4), -1);
  EXPECT_EQ(b[0], 'x');  // left alone
}

TEST(CvtText, DatetimeToText) {
  // The earliest and latest tick of the range, bound as a 63-byte string.
  COM_DATETIME dt{-53690, 25919999};
  char b[64];
  std::memset(b, 'x', sizeof b);
  // Style 9 prints milliseconds. The string target is blank-padded to byte 61, the NUL goes in
  // byte 62, and byte 63 is never touched.
  int r = com_datetostring_ex(&dt, 8, b, 63, nullptr, 9);
  EXPECT_EQ(r, 26);
  EXPECT_EQ(S(b, 26), "Jan  1 1753 11:59:59:996PM");
  for (int i = 26; i < 62; ++i) ASSERT_EQ(b[i], ' ') << i;
  EXPECT_EQ(b[62], '\0');
  EXPECT_EQ(b[63], 'x');
  EXPECT_EQ(com_date2char_ex(&dt, 8, b, 10, nullptr, 9), -1);
  // Style 0 stops at minutes, and target length 0 on ntbstring means unbounded.
  EXPECT_EQ(com_datetontbstring_ex(&dt, 8, b, 0, nullptr, 0), 19);
  EXPECT_STREQ(b, "Jan  1 1753 11:59PM");
  COM_DATETIME bad{2958464, 0};
  // A day count out of range fails with a negative code.
  EXPECT_LT(com_datetostring_ex(&bad, 8, b, 63, nullptr, 9), 0);
  COM_DATETIME4 d4{0, 61};
  // A smalldatetime holds days and minutes: day 0 is Jan 1 1900 and 61 minutes is 1:01AM.
  EXPECT_EQ(com_date4tontbstring(&d4, 4, b, 0, nullptr, 9), 19);
  EXPECT_STREQ(b, "Jan  1 1900  1:01AM");
}

TEST(CvtText, BytesToTextAndBack) {
  unsigned char src[] = {0x01, 0xFF};
  char b[16];
  // Each byte becomes two lowercase hex digits, and there is no 0x prefix.
  EXPECT_EQ(com_bintochar(src, 2, b, -1), 4);
  EXPECT_EQ(S(b, 4), "01ff");
  // Four hex digits plus the NUL need 5 bytes, so 4 fails.
  EXPECT_EQ(com_bintostring(src, 2, b, 4), -1);
  EXPECT_EQ(com_bintostring(src, 2, b, 5), 4);
  EXPECT_STREQ(b, "01ff");
  std::int32_t i4 = -1;
  // The bytes land at the start of the int in memory order and the rest is zero-filled, whatever
  // the platform's byte order.
  EXPECT_EQ(com_bintoi4(src, 2, &i4, 4), 4);
  unsigned char raw[4];
  std::memcpy(raw, &i4, 4);
  EXPECT_EQ(raw[0], 0x01);
  EXPECT_EQ(raw[1], 0xFF);
  EXPECT_EQ(raw[2], 0);
  EXPECT_EQ(raw[3], 0);
  unsigned char bin[6];
  // The 4 bytes are copied and the extra target byte is zero, but the answer is 4. A 2-byte target
  // fails.
  EXPECT_EQ(com_anytobinary(&i4, 4, bin, 6), 4);
  EXPECT_EQ(bin[4], 0);
  EXPECT_EQ(com_anytobinary(&i4, 4, bin, 2), -1);
}

TEST(NullSetters, WithAndWithoutNullValue) {
  char b[16];
  std::memset(b, 'x', sizeof b);
  // The char null setter blank-pads the null value to the target length. A target shorter than the
  // value gives -5.
  EXPECT_EQ(com_setcharnull(b, 6, "null", 4, 0, 0), 4);
  EXPECT_EQ(S(b, 6), "null  ");
  EXPECT_EQ(com_setcharnull(b, 3, "null", 4, 0, 0), -5);
  // The string setter cuts the value to "nul" plus NUL and answers -5; with 6 bytes the value and
  // its NUL fit exactly.
  EXPECT_EQ(com_setstringnull(b, 4, "nulls", 5, 0, 0), -5);
  EXPECT_STREQ(b, "nul");
  EXPECT_EQ(com_setstringnull(b, 6, "nulls", 5, 0, 0), 5);
  EXPECT_STREQ(b, "nulls");
  // A larger string target is blank-padded up to a final NUL.
  EXPECT_EQ(com_setstringnull(b, 10, "nulls", 5, 0, 0), 5);
  EXPECT_EQ(S(b, 10), std::string("nulls    \0", 10));
  // With no null value the ntbstring setter writes an empty string and answers 0.
  EXPECT_EQ(com_setntbstringnull(b, 10, nullptr, 0, 0, 0), 0);
  EXPECT_STREQ(b, "");
  // The varying setters are bounded by the target.
  std::memset(b, 'x', sizeof b);
  // Target size 3 limits the stored text to "abc" and the length word to 3, and the setter answers
  // -5. The byte after the text keeps its 'x'.
  EXPECT_EQ(com_setvarycharnull(b, 3, "abcdef", 6, 0, 0), -5);
  std::int16_t len;
  std::memcpy(&len, b, 2);
  EXPECT_EQ(len, 3);
  EXPECT_EQ(S(b + 2, 4), "abcx");
  EXPECT_EQ(com_setvarybinnull(b, 10, "ab", 2, 0, 0), 2);
  unsigned char num[35];
  // A numeric null with precision 0 is refused with -7. With precision 10 and scale 2 those two
  // values fill the first two bytes, and the answer is the full 35.
  EXPECT_EQ(com_setnumnull(num, 35, nullptr, 0, 0, 0), -7);
  EXPECT_EQ(com_setnumnull(num, 35, nullptr, 0, 10, 2), 35);
  EXPECT_EQ(num[0], 10);
  EXPECT_EQ(num[1], 2);
  std::int32_t i4 = 7;
  // With no null value the int setter stores 0 and answers 0; given one, it copies it and answers
  // 4.
  EXPECT_EQ(com_seti4null(&i4, 4, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(i4, 0);
  std::int32_t nv = -99;
  EXPECT_EQ(com_seti4null(&i4, 4, &nv, 4, 0, 0), 4);
  EXPECT_EQ(i4, -99);
  // Type codes 5 and 7 have no null setter, and the bound type uses the ntbstring setter.
  EXPECT_EQ(com_null_setter(5), nullptr);
  EXPECT_EQ(com_null_setter(7), nullptr);
  EXPECT_EQ(com_null_setter(COM_BT_BOUND), com_setntbstringnull);
}

TEST(Matrix, CellsAndCallTypes) {
  int built = 0;
  // Type codes run 1 to 22. Exactly 296 of the 484 source/target pairs have a routine.
  for (int s = 1; s <= 22; ++s)
    for (int d = 1; d <= 22; ++d) built += com_matrix_cell(s, d) != nullptr;
  EXPECT_EQ(built, 296);
  EXPECT_EQ(com_matrix_cell(COM_BT_BIT, COM_BT_MONEY), nullptr);
  EXPECT_EQ(com_matrix_cell(COM_BT_SENS, COM_BT_I4), nullptr);
  EXPECT_EQ(com_matrix_cell(COM_BT_DATETIME, COM_BT_NUMERIC), nullptr);
  EXPECT_NE(com_matrix_cell(COM_BT_CHAR, COM_BT_DATETIME), nullptr);
  EXPECT_NE(com_matrix_cell(COM_BT_NUMERIC, COM_BT_CHAR), nullptr);
  EXPECT_NE(com_matrix_cell(COM_BT_VARYCHAR, COM_BT_DECIMAL), nullptr);
  // Code 0 is outside the matrix and gives no cell.
  EXPECT_EQ(com_matrix_cell(0, 4), nullptr);
  // Call types 1 to 7 pick the routine's signature. An unknown source code such as 99 falls back
  // to 1.
  EXPECT_EQ(com_call_type(COM_BT_CHAR, COM_BT_I4), 5);
  EXPECT_EQ(com_call_type(COM_BT_CHAR, COM_BT_DATETIME), 2);
  EXPECT_EQ(com_call_type(COM_BT_DATETIME, COM_BT_STRING), 3);
  EXPECT_EQ(com_call_type(COM_BT_FLT4, COM_BT_VARYCHAR), 4);
  EXPECT_EQ(com_call_type(COM_BT_I4, COM_BT_NUMERIC), 6);
  EXPECT_EQ(com_call_type(COM_BT_STRING, COM_BT_DECIMAL), 7);
  EXPECT_EQ(com_call_type(COM_BT_CHAR, COM_BT_CHAR), 1);
  EXPECT_EQ(com_call_type(99, COM_BT_NUMERIC), 1);
  char b[8];
  // The source length 2 counts the text after the length word, and 2 bytes are produced.
  EXPECT_EQ(cvt1(COM_BT_VARYCHAR, COM_BT_SENS, "\x02\x00xy", 2, b, 8), 2);
}

TEST(CvtFixed, RangesRoundingAndUnderflow) {
  auto i2 = [](std::int16_t v) { return v; };
  unsigned char u8 = 0;
  std::int16_t s16 = 0;
  std::int32_t s32 = 0;
  std::int16_t m1 = i2(-1), v255 = i2(255);
  // -1 is below the unsigned byte range and gives -1, not -2.
  EXPECT_EQ(com_i2toi1(&m1, 2, &u8, 1), -1);
  EXPECT_EQ(com_i2toi1(&v255, 2, &u8, 1), 1);
  EXPECT_EQ(u8, 255);
  std::int32_t big = 40000, small = -40000;
  // For int to smallint, above the range answers -1 and below answers -2.
  EXPECT_EQ(com_i4toi2(&big, 4, &s16, 2), -1);
  EXPECT_EQ(com_i4toi2(&small, 4, &s16, 2), -2);
  unsigned char two00 = 200;
  EXPECT_EQ(com_i1toi4(&two00, 1, &s32, 4), 4);
  EXPECT_EQ(s32, 200);
  // Float to integer truncates toward zero for smallint and int (3.9 gives 3), but for the byte
  // target 255.5 and -0.5 fail. 2^31 is one past the int maximum. NaN stores 0 and succeeds.
  struct { double v; int target; int rc; long long out; } fl[] = {
      {255.0, COM_BT_I1, 1, 255},  {255.5, COM_BT_I1, -1, 0},   {-0.5, COM_BT_I1, -1, 0},
      {3.9, COM_BT_I2, 2, 3},      {-3.9, COM_BT_I2, 2, -3},    {2147483647.0, COM_BT_I4, 4, 2147483647},
      {2147483648.0, COM_BT_I4, -1, 0}, {std::nan(""), COM_BT_I4, 4, 0}};
  for (auto c : fl) {
    unsigned char buf[8] = {};
    auto f = reinterpret_cast<ComCvt1>(com_matrix_cell(COM_BT_FLT8, c.target));
    // Fixed-size targets are called with target length 0, which these routines do not use.
    ASSERT_EQ(f(&c.v, 8, buf, 0), c.rc) << c.v;
    if (c.rc < 0) continue;
    long long got = c.target == COM_BT_I1 ? buf[0]
                    : c.target == COM_BT_I2 ? *reinterpret_cast<std::int16_t*>(buf)
                                            : *reinterpret_cast<std::int32_t*>(buf);
    EXPECT_EQ(got, c.out) << c.v;
  }
  double huge = 1e39;
  float f4 = 0;
  // Doubles beyond the float range fail in both directions, while exactly -FLT_MAX converts.
  EXPECT_EQ(com_flt8toflt4(&huge, 8, &f4, 4), -1);
  double nhuge = -1e39, fmax = -3.4028234663852886e+38;
  EXPECT_EQ(com_flt8toflt4(&nhuge, 8, &f4, 4), -1);
  EXPECT_EQ(com_flt8toflt4(&fmax, 8, &f4, 4), 4);
  EXPECT_EQ(f4, -std::numeric_limits<float>::max());
  float tenth = 0.1f;
  double d8 = 0;
  EXPECT_EQ(com_flt4toflt8(&tenth, 4, &d8, 8), 8);
  EXPECT_EQ(d8, static_cast<double>(0.1f));

  // Money rounds halves away from zero.
  struct { long long units; int rc; std::int32_t out; } mi[] = {
      {25000, 4, 3}, {-25000, 4, -3}, {24999, 4, 2}};
  for (auto c : mi) {
    // The 64-bit count of ten-thousandths is split into a signed high half and an unsigned low
    // half.
    COM_MONEY m{static_cast<std::int32_t>(c.units >> 32), static_cast<std::uint32_t>(c.units)};
    ASSERT_EQ(com_moneytoi4(&m, 8, &s32, 4), c.rc);
    EXPECT_EQ(s32, c.out);
  }
  COM_MONEY m2555{0, 2555000}, m2554{0, 2554999};
  // 2555000 is 255.5, which rounds to 256 and overflows the byte target. 255.4999 rounds to 255.
  EXPECT_EQ(com_moneytoi1(&m2555, 8, &u8, 1), -1);
  EXPECT_EQ(com_moneytoi1(&m2554, 8, &u8, 1), 1);
  EXPECT_EQ(u8, 255);
  std::int32_t i4 = 214748;
  COM_MONEY4 m4{};
  // 214748 * 10000 = 2147480000 fits a 32-bit smallmoney, but 214749 gives 2147490000, past
  // 2147483647.
  EXPECT_EQ(com_i4tomny4(&i4, 4, &m4, 4), 4);
  EXPECT_EQ(m4.mny4, 2147480000);
  i4 = 214749;
  EXPECT_EQ(com_i4tomny4(&i4, 4, &m4, 4), -1);
  double tiny = 0.00005, ntiny = -0.00005;
  COM_MONEY m{};
  // 0.00005 is half a ten-thousandth and rounds away from zero to one unit. The negative half
  // gives -1, which is high -1 and low all ones.
  ASSERT_EQ(com_flt8tomny(&tiny, 8, &m, 8), 8);
  EXPECT_EQ(m.mnylow, 1u);
  ASSERT_EQ(com_flt8tomny(&ntiny, 8, &m, 8), 8);
  EXPECT_EQ(m.mnyhigh, -1);
  EXPECT_EQ(m.mnylow, 0xFFFFFFFFu);
  double nan = std::nan("");
  EXPECT_EQ(com_flt8tomny(&nan, 8, &m, 8), -1);
  COM_MONEY4 neg4{-50000};  // -5.0
  EXPECT_EQ(com_mny4toflt8(&neg4, 4, &d8, 8), 8);
  EXPECT_EQ(d8, -5.0);

  // Datetime to smalldatetime rounds to the minute and stays in range.
  COM_DATETIME last{65535 - 1, 23 * 1080000 + 59 * 18000 + 29 * 300 + 299};
  COM_DATETIME4 d4{};
  // 29*300+299 ticks past 23:59 is 29.997 s, which rounds down to 23:59 on day 65534. On day
  // 65535, 30 s rounds up into the next day, past the range, so it fails.
  EXPECT_EQ(com_datetodate4(&last, 8, &d4, 4), 4);
  last.dtdays = 65535;
  last.dttime = 23 * 1080000 + 59 * 18000 + 30 * 300;
  EXPECT_EQ(com_datetodate4(&last, 8, &d4, 4), -1);
}

// Every range check of a fixed-size integer target at its edges: the last
// value in range is stored, one past it fails (an int or smallmoney below a
// smallint's range with -2).
TEST(CvtFixed, IntegerTargetsAtTheEdgesOfTheirRanges) {
  struct Case { int source; double v; int target; int rc; long long out; } cases[] = {
      {COM_BT_I4, 255, COM_BT_I1, 1, 255},          {COM_BT_I4, 256, COM_BT_I1, -1, 0},
      {COM_BT_I4, 0, COM_BT_I1, 1, 0},              {COM_BT_I4, -1, COM_BT_I1, -1, 0},
      {COM_BT_I4, 32767, COM_BT_I2, 2, 32767},      {COM_BT_I4, 32768, COM_BT_I2, -1, 0},
      {COM_BT_I4, -32768, COM_BT_I2, 2, -32768},    {COM_BT_I4, -32769, COM_BT_I2, -2, 0},
      {COM_BT_FLT8, 32767, COM_BT_I2, 2, 32767},    {COM_BT_FLT8, 32768, COM_BT_I2, -1, 0},
      {COM_BT_FLT8, -32768, COM_BT_I2, 2, -32768},  {COM_BT_FLT8, -32769, COM_BT_I2, -1, 0},
      {COM_BT_FLT8, 0, COM_BT_I1, 1, 0},            {COM_BT_FLT8, 256, COM_BT_I1, -1, 0},
      {COM_BT_FLT8, -2147483648.0, COM_BT_I4, 4, -2147483648LL},
      {COM_BT_FLT8, -2147483649.0, COM_BT_I4, -1, 0},
      {COM_BT_MONEY, 32767, COM_BT_I2, 2, 32767},   {COM_BT_MONEY, 32768, COM_BT_I2, -1, 0},
      {COM_BT_MONEY, -32768, COM_BT_I2, 2, -32768}, {COM_BT_MONEY, -32769, COM_BT_I2, -1, 0},
      {COM_BT_MONEY, 0, COM_BT_I1, 1, 0},           {COM_BT_MONEY, -1, COM_BT_I1, -1, 0},
      {COM_BT_MNY4, 32767, COM_BT_I2, 2, 32767},    {COM_BT_MNY4, 32768, COM_BT_I2, -1, 0},
      {COM_BT_MNY4, -32768, COM_BT_I2, 2, -32768},  {COM_BT_MNY4, -32769, COM_BT_I2, -2, 0},
  };
  for (const Case& c : cases) {
    unsigned char src[8] = {}, dst[8] = {};
    int len = 0;
    // Each source is encoded as its type stores it: int as is, float raw, money as whole units
    // times 10000 in halves, smallmoney times 10000.
    if (c.source == COM_BT_I4) {
      const auto v = static_cast<std::int32_t>(c.v);
      std::memcpy(src, &v, len = 4);
    } else if (c.source == COM_BT_FLT8) {
      std::memcpy(src, &c.v, len = 8);
    } else if (c.source == COM_BT_MONEY) {
      const auto units = static_cast<long long>(c.v) * 10000;
      COM_MONEY m{static_cast<std::int32_t>(units >> 32), static_cast<std::uint32_t>(units)};
      std::memcpy(src, &m, len = 8);
    } else {
      COM_MONEY4 m4{static_cast<std::int32_t>(c.v * 10000)};
      std::memcpy(src, &m4, len = 4);
    }
    auto f = reinterpret_cast<ComCvt1>(com_matrix_cell(c.source, c.target));
    ASSERT_NE(f, nullptr);
    // Below a smallint's range, a float or money source gives -1, while an int or smallmoney
    // source gives -2.
    const int rc = f(src, len, dst, 0);
    EXPECT_EQ(rc, c.rc) << c.source << " " << c.v << " -> " << c.target;
    if (rc < 0 || rc != c.rc) continue;
    std::int16_t s16;
    std::int32_t s32;
    // dst is read through memcpy at both widths, so the buffer needs no particular alignment.
    std::memcpy(&s16, dst, 2);
    std::memcpy(&s32, dst, 4);
    const long long got = c.target == COM_BT_I1 ? dst[0] : c.target == COM_BT_I2 ? s16 : s32;
    EXPECT_EQ(got, c.out) << c.source << " " << c.v << " -> " << c.target;
  }
}

TEST(CvtUtil, ZeroFillAndShiftUp) {
  char area[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  // Zeroes 3 bytes and answers the pointer past them; a count of 0 answers the start unchanged.
  EXPECT_EQ(com__bzero(area + 1, 3), area + 4);
  EXPECT_EQ(S(area, 8), S("a\0\0\0efgh", 8));
  EXPECT_EQ(com__bzero(area, 0), area);
  struct {
    int n;
    const char* want;
  } cases[] = {{3, "aabcefgh"}, {1, "aacdefgh"}, {0, "abcdefgh"}, {-2, "abcdefgh"},
               {7, "aabcdefg"}};
  for (auto c : cases) {
    char b[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    // The first n bytes move up one place over byte n, and byte 0 stays. For n=3, "abcd" becomes
    // "aabc". A zero or negative n changes nothing.
    com__shift1(b, c.n);
    EXPECT_EQ(S(b, 8), c.want) << c.n;
  }
}

// A binary or varbinary source copied into a fixed-size target: the
// shorter of the source and the target's size.
TEST(CvtKernels, BytesIntoAFixedTarget) {
  COMN_CONTEXT ctx{};
  const unsigned char bytes[] = {1, 2, 3, 4, 5, 6};
  struct {
    int srclen, size, want;
  } cases[] = {{6, 4, 4}, {3, 8, 3}, {0, 4, 0}, {6, 6, 6}, {6, -1, 0}};  // no size: nothing
  for (auto c : cases) {
    COMN_DATAFORMAT sf{}, df{};
    sf.maxlength = c.srclen;
    unsigned char out[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    std::int32_t n = -1;
    // The count copied is min(srclen, size): 6 into 4 gives 4, 3 into 8 gives 3, and size -1
    // copies nothing.
    EXPECT_EQ(comn_bintofixed(&ctx, &sf, bytes, &df, out, &n, c.size), COMN_OK);
    EXPECT_EQ(n, c.want);
    EXPECT_EQ(std::memcmp(out, bytes, static_cast<size_t>(c.want)), 0);
    EXPECT_EQ(out[c.want], 0xEE) << "nothing past the count";

    unsigned char vary[2 + 6];
    auto len = static_cast<std::int16_t>(c.srclen);
    std::memcpy(vary, &len, 2);
    std::memcpy(vary + 2, bytes, 6);
    sf.maxlength = 255;  // a varbinary's length is its length word
    std::memset(out, 0xEE, sizeof out);
    // For varbinary, the length word rather than maxlength sets the source length, with the same
    // min rule.
    EXPECT_EQ(comn_varbintofixed(&ctx, &sf, vary, &df, out, &n, c.size), COMN_OK);
    EXPECT_EQ(n, c.want);
    EXPECT_EQ(std::memcmp(out, bytes, static_cast<size_t>(c.want)), 0);
    EXPECT_EQ(out[c.want], 0xEE);
  }
}
