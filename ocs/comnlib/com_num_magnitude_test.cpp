// The exact-numeric magnitude primitives held against 128-bit arithmetic:
// operands of up to 16 value bytes (a sign byte and a big-endian magnitude)
// hold numbers a 128-bit integer models exactly.
#include "comnlib/com_num.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

using u128 = unsigned __int128;

// An operand of `length` value bytes over its own storage.
struct Op {
  // Storage of length plus four zero bytes, which x.value points into; copying an Op would leave
  // the copy's x.value aimed at the source's bytes, so each Op is used where it was built.
  std::vector<std::uint8_t> bytes;
  COM_EXCTNUME x{};
  // Precision is fixed at 38 whatever the length, and the sign defaults to 0, so an Op built from
  // a length alone is a positive zero.
  explicit Op(int length, u128 mag = 0, int sign = 0) : bytes(static_cast<size_t>(length) + 4, 0) {
    x.length = length;
    x.precision = 38;
    x.value = bytes.data();
    set(mag, sign);
  }
  // Writes the sign to byte 0 and the magnitude big-endian into bytes 1 to length-1, lowest byte
  // last; bits beyond those bytes are dropped, e.g. length 3 and 0x0105 give bytes 00 01 05. For
  // lengths 0 and 1 only the sign byte is written.
  void set(u128 mag, int sign) {
    x.value[0] = static_cast<std::uint8_t>(sign);
    for (int i = x.length - 1; i >= 1; --i, mag >>= 8) x.value[i] = static_cast<std::uint8_t>(mag);
  }
  // Reads back the length-1 magnitude bytes; with length 0 or 1 nothing is read and the result is
  // 0.
  u128 mag() const { return read(x.value + 1, x.length - 1); }
  static u128 read(const std::uint8_t* p, int n) {
    u128 v = 0;
    // Big-endian accumulation: each byte shifts the earlier ones up by 8 bits.
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
  }
};

// The largest magnitude of `bytes` magnitude bytes, plus one (0 for 16).
u128 limit(int bytes) { return bytes >= 16 ? 0 : u128{1} << (8 * bytes); }
// Every value fits 16 or more bytes, since a u128 has only 16.
bool fits(u128 v, int bytes) { return bytes >= 16 || v < limit(bytes); }

// One draw in four gives the largest value of the width or one or two below it, e.g. 255, 254 or
// 253 for one byte. The rest keep a random count of 0 to 8*bytes top bits of a 128-bit draw, so
// zero and every bit width turn up.
u128 random_mag(std::mt19937_64& rng, int bytes) {
  u128 v = (u128{rng()} << 64) | rng();
  if (rng() % 4 == 0) return bytes >= 16 ? ~u128{0} : limit(bytes) - 1 - (rng() % 3);
  int keep = static_cast<int>(rng() % (8 * bytes + 1));
  return keep == 0 ? 0 : v >> (128 - keep);
}

}  // namespace

// Per the table, intcmp gives 1 only when the whole magnitude equals k; {3, 0x0105, 5} gives 0
// because the low byte matches but the high one does not.
TEST(NumMagnitude, CompareWithSmallNumber) {
  struct {
    int length;
    u128 mag;
    int k, want;
  } cases[] = {{2, 7, 7, 1},  {2, 7, 8, 0},   {5, 255, 255, 1}, {5, 256, 0, 0},
               {5, 0, 0, 1},  {1, 0, 0, 1},   {9, u128{1} << 56, 0, 0}, {3, 0x0105, 5, 0}};
  for (auto c : cases) {
    Op a(c.length, c.mag);
    EXPECT_EQ(com__exctnume_intcmp(&a.x, c.k), c.want) << c.length << " " << c.k;
  }
}

TEST(NumMagnitude, DivideByTenAndMultiplyByTen) {
  std::mt19937_64 rng(10);
  for (int iter = 0; iter < 3000; ++iter) {
    // Lengths 2 to 16 give 1 to 15 magnitude bytes, so m*10+9 never exceeds 128 bits.
    const int length = 2 + static_cast<int>(rng() % 15);
    const u128 m = random_mag(rng, length - 1);
    Op a(length, m);
    std::uint8_t* p = a.x.value;
    // divby10 takes the pointer and count by address and may advance the one and shrink the other;
    // it returns the remainder.
    std::int32_t n = length;
    EXPECT_EQ(com__exctnume_divby10(&p, &n), static_cast<int>(m % 10));
    // The run keeps a sign position in front; it loses at most one leading
    // zero byte, and only while at least two bytes remain.
    ASSERT_GE(n, 2);
    ASSERT_GE(n, length - 1);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(Op::read(p + 1, n - 1), m / 10);

    const int digit = static_cast<int>(rng() % 10);
    Op b(length, m);
    const u128 want = m * 10 + static_cast<unsigned>(digit);
    // A carry is expected exactly when the result needs another byte, e.g. length 2, m 255, digit
    // 0: 2550 exceeds one byte.
    const bool carry = !fits(want, length - 1);
    EXPECT_EQ(com__exctnume_mulby10_add(&b.x, digit), carry ? 1 : 0);
    // After a carry the stored magnitude is not checked.
    if (!carry) {
      EXPECT_EQ(b.mag(), want);
    }
  }
}

TEST(NumMagnitude, IncrementAndNeedsByte) {
  struct {
    int length;
    u128 mag;
    int inc_rc, needsbyte;
  } cases[] = {
      {2, 0, 0, 0},         {2, 254, 0, 0},   {2, 255, 1, 1},  {3, 0xFFFF, 1, 1},
      {3, 0x00FF, 0, 0},    {1, 0, 1, 1},     // no magnitude byte: it carries at once
      {0, 0, 2, 1},         {9, limit(8) - 1, 1, 1},
  };
  for (auto c : cases) {
    Op a(c.length, c.mag);
    // needsbyte is asked before inc changes the value; in the table it is 1 exactly where inc
    // reports a carry or, at length 0, code 2.
    EXPECT_EQ(com__exctnume_needsbyte(&a.x), c.needsbyte) << c.length;
    EXPECT_EQ(com__exctnume_inc(&a.x), c.inc_rc) << c.length;
    if (c.inc_rc == 0) {
      EXPECT_EQ(a.mag(), c.mag + 1);
    }
  }
}

TEST(NumMagnitude, AddSubtractMultiply) {
  std::mt19937_64 rng(77);
  for (int iter = 0; iter < 4000; ++iter) {
    const int len = 2 + static_cast<int>(rng() % 15);   // operands' length
    // The result length, 2 to 17, can be shorter than the operands, so overflow paths are reached,
    // e.g. 200 + 100 into one byte.
    const int rlen = 2 + static_cast<int>(rng() % 16);  // result's, longer or shorter
    const u128 x = random_mag(rng, len - 1), y = random_mag(rng, len - 1);
    Op a(len, x), b(len, y);
    {
      Op r(rlen);
      const u128 sum = x + y;
      const bool wrapped = sum < x;  // beyond 128 bits: never fits 15 bytes
      const bool ok = !wrapped && fits(sum, rlen - 1);
      EXPECT_EQ(com__exctnume_intadd(&a.x, &b.x, &r.x), ok ? COM_NUME_OK : COM_NUME_OVERFLOW)
          << len << "/" << rlen;
      if (ok) {
        EXPECT_EQ(r.mag(), sum);
      }
    }
    {
      // The operands are ordered so the larger is passed first and the difference is never
      // negative.
      const u128 hi = x > y ? x : y, lo = x > y ? y : x;
      Op big(len, hi), small(len, lo), r(rlen);
      const bool ok = fits(hi - lo, rlen - 1);
      EXPECT_EQ(com__exctnume_intsub(&big.x, &small.x, &r.x), ok ? COM_NUME_OK : COM_NUME_OVERFLOW);
      if (ok) {
        EXPECT_EQ(r.mag(), hi - lo);
      }
    }
    {
      // Factors of at most 8 magnitude bytes keep p*q within 128 bits, so the expected product is
      // exact.
      const int mlen = 2 + static_cast<int>(rng() % 8);  // products fit 128 bits
      const u128 p = random_mag(rng, mlen - 1), q = random_mag(rng, mlen - 1);
      const int sa = static_cast<int>(rng() % 2), sb = static_cast<int>(rng() % 2);
      // The result starts with sign 1, so the routine must write the sign byte itself.
      Op f(mlen, p, sa), g(mlen, q, sb), r(rlen, 0, 1);
      const bool ok = fits(p * q, rlen - 1);
      EXPECT_EQ(com__exctnume_intmul(&f.x, &g.x, &r.x), ok ? COM_NUME_OK : COM_NUME_OVERFLOW);
      // The sign is checked even when the product overflowed.
      EXPECT_EQ(r.x.value[0], sa != sb && p != 0 && q != 0 ? 1 : 0);
      if (ok) {
        EXPECT_EQ(r.mag(), p * q);
      }
    }
  }
}

// A zero product is written with sign 0 whatever the factors' signs, as
// every other routine of the layer writes a zero.
TEST(NumMagnitude, ZeroProductHasNoSign) {
  struct Case {
    u128 x;
    int sx;
    u128 y;
    int sy;
  } cases[] = {{12345, 1, 0, 0}, {0, 0, 12345, 1}, {0, 1, 7, 0}, {7, 0, 0, 1}, {0, 1, 0, 0}};
  for (const auto& c : cases) {
    // Factors of different lengths, and a result holding 0xFFFF with sign 1, so the routine has to
    // clear both the magnitude and the sign.
    Op a(6, c.x, c.sx), b(4, c.y, c.sy), r(9, 0xFFFF, 1);
    ASSERT_EQ(com__exctnume_intmul(&a.x, &b.x, &r.x), COM_NUME_OK);
    EXPECT_EQ(r.mag(), 0u);
    EXPECT_EQ(r.x.value[0], 0) << c.sx << "/" << c.sy;
  }
}

TEST(NumMagnitude, Divide) {
  std::mt19937_64 rng(3);
  for (int iter = 0; iter < 4000; ++iter) {
    const int len = 2 + static_cast<int>(rng() % 15);
    const int dlen = 2 + static_cast<int>(rng() % 15);
    const u128 x = random_mag(rng, len - 1), y = random_mag(rng, dlen - 1);
    Op a(len, x), b(dlen, y), q(len), rem(dlen);
    // A zero divisor is reported without any quotient being checked.
    if (y == 0) {
      EXPECT_EQ(com__exctnume_intdiv(&a.x, &b.x, &q.x, &rem.x), COM_NUME_DIVZERO);
      continue;
    }
    ASSERT_EQ(com__exctnume_intdiv(&a.x, &b.x, &q.x, &rem.x), COM_NUME_OK) << len << "/" << dlen;
    EXPECT_EQ(q.mag(), x / y);
    EXPECT_EQ(rem.mag(), x % y);
    // A quotient area too short for the quotient is refused.
    const u128 quot = x / y;
    // A quotient of 256 or more needs a second magnitude byte, which a length-2 area lacks; the
    // remainder area may be null.
    if (quot >= 256) {
      Op tiny(2);
      EXPECT_EQ(com__exctnume_intdiv(&a.x, &b.x, &tiny.x, nullptr), COM_NUME_OVERFLOW);
    }
  }
}

TEST(NumMagnitude, LongLongIsTheIntegerReader) {
  for (std::int32_t v : {0, 1, -1, 99, -100000, INT32_MAX, INT32_MIN}) {
    for (int p : {5, 10, 18}) {
      // Zeroed 33-byte areas, so the memcmp also sees that neither writer touched bytes past len.
      std::uint8_t a[33] = {}, b[33] = {};
      const int len = comn_num_getlen(p);
      const int ra = com__longlongtoexctnume(v, a, len, p, 0);
      const int rb = com__longtoexctnume(v, b, len, p, 0);
      EXPECT_EQ(ra, rb) << v << " p" << p;
      EXPECT_EQ(0, std::memcmp(a, b, sizeof a)) << v;
      if (p == 18) {
        ASSERT_EQ(ra, COM_NUME_OK);
        // Negated in 64 bits so INT32_MIN yields 2147483648 without overflow.
        const std::int64_t mag = v < 0 ? -static_cast<std::int64_t>(v) : v;
        EXPECT_EQ(Op::read(a + 1, len - 1), static_cast<u128>(mag));
        EXPECT_EQ(a[0], v < 0 ? 1 : 0);
      }
    }
  }
}
