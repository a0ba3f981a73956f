// Money and smallmoney arithmetic held against exact 128-bit arithmetic on
// the counts of 1/10,000 units: fixed cases at the edges of both ranges and
// random values.
#include "comnlib/com_cvt.h"
#include "comnlib/com_money.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

namespace {

using i128 = __int128;

// The ends of the money range in 1/10,000 units; they serve both as edge inputs and as the bounds
// of fits64.
constexpr std::int64_t kMax = INT64_MAX;
constexpr std::int64_t kMin = INT64_MIN;

// Splits a unit count into a signed high word and an unsigned low word: -1 gives mnyhigh -1 and
// mnylow 0xFFFFFFFF.
COM_MONEY money(std::int64_t v) {
  auto u = static_cast<std::uint64_t>(v);
  return {static_cast<std::int32_t>(static_cast<std::uint32_t>(u >> 32)),
          static_cast<std::uint32_t>(u)};
}

std::int64_t units(const COM_MONEY& m) {
  // mnyhigh goes through uint32 before widening, so its sign does not spread into the low 32 bits.
  return static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(static_cast<std::uint32_t>(m.mnyhigh)) << 32) | m.mnylow);
}

// The exact 128-bit result decides the expected code: outside the range, the routine must report
// overflow.
bool fits64(i128 v) { return v >= kMin && v <= kMax; }
bool fits32(i128 v) { return v >= INT32_MIN && v <= INT32_MAX; }

// Division rounding toward zero, as C++ does.
i128 quotient(i128 a, i128 b) { return a / b; }

// Values at the edges and in between.
std::vector<std::int64_t> money_values() {
  // 9999, 10000 and 15000 lie around one unit and 1.5 units. INT32_MAX, INT32_MIN and ±2^32 are
  // where the high word changes.
  std::vector<std::int64_t> v = {0, 1, -1, 5, -5, 9999, 10000, -10000, 15000, -15000,
                                 kMax, kMin, kMax - 1, kMin + 1, kMax / 10, kMin / 10,
                                 INT32_MAX, INT32_MIN, 4294967296LL, -4294967296LL};
  // A fixed seed, so any failure repeats on every run.
  std::mt19937_64 rng(2026);
  for (int i = 0; i < 400; ++i) {
    auto r = static_cast<std::int64_t>(rng());
    // Shifting right by 0 to 62 bits spreads magnitudes over all sizes, and the arithmetic shift
    // keeps the sign.
    v.push_back(r >> (rng() % 63));
  }
  return v;
}

std::vector<std::int32_t> mny4_values() {
  std::vector<std::int32_t> v = {0, 1, -1, 5000, -5000, 10000, -10000, 25000, -25000,
                                 INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1};
  std::mt19937_64 rng(4);
  for (int i = 0; i < 300; ++i)
    v.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(rng()) >> (rng() % 31)));
  return v;
}

}  // namespace

TEST(MoneyArith, CopyDecrementSubtract) {
  auto vals = money_values();
  for (std::int64_t a : vals) {
    COM_MONEY ma = money(a), r{};
    EXPECT_EQ(com__mnycopy(&ma, &r), COM_NUME_OK);
    EXPECT_EQ(units(r), a);
    COM_MONEY d = ma;
    // Decrement wraps at kMin and reports overflow, so the value is checked only where no wrap
    // happens.
    EXPECT_EQ(com__mnydec(&d), a == kMin ? COM_NUME_OVERFLOW : COM_NUME_OK) << a;
    if (a != kMin) {
      EXPECT_EQ(units(d), a - 1);
    }
  }
  for (size_t i = 0; i + 1 < vals.size(); ++i) {
    std::int64_t a = vals[i], b = vals[i + 1];
    // Each adjacent pair is tried both ways and against itself, so a - a must give 0.
    for (auto [x, y] : {std::pair{a, b}, std::pair{b, a}, std::pair{a, a}}) {
      // r starts at 12345, so the test can see that an overflowing subtraction writes 0.
      COM_MONEY mx = money(x), my = money(y), r = money(12345);
      i128 want = static_cast<i128>(x) - y;
      EXPECT_EQ(com__mnysub(&mx, &my, &r), fits64(want) ? COM_NUME_OK : COM_NUME_OVERFLOW);
      EXPECT_EQ(static_cast<i128>(units(r)), fits64(want) ? want : 0) << x << " - " << y;
    }
  }
}

TEST(MoneyArith, ScaleDigitAndInit) {
  struct {
    std::int64_t m;
    int f, a, rc;
    std::int64_t want;
  } cases[] = {
      {12, 10, 3, 0, 123},          {-12, 10, 3, 0, -123},
      {999, 0, 7, 0, 7},            {-5, 0, -4, 0, -4},  // f 0: m = a
      {kMax / 10, 10, 7, 0, kMax},  {kMax / 10, 10, 8, 1, 0},
      {kMin / 10, 10, 8, 1, 0},     // 2^63 in magnitude is refused for either sign
  };
  // kMax/10 * 10 + 7 is exactly kMax, and + 8 is 2^63. The magnitude of kMin/10, times 10 plus 8,
  // is also 2^63, which com__mnyscale refuses even for a negative value.
  for (auto c : cases) {
    COM_MONEY m = money(c.m);
    EXPECT_EQ(com__mnyscale(&m, c.f, c.a), c.rc) << c.m << " " << c.f << " " << c.a;
    if (c.rc == 0) {
      EXPECT_EQ(units(m), c.want) << c.m;
    }
  }
  for (std::int64_t v : money_values()) {
    COM_MONEY m = money(v);
    char digit = 0;
    i128 mag = v < 0 ? -static_cast<i128>(v) : v;
    // The digit comes from the magnitude, and the value left is v / 10 truncated toward zero with
    // its sign kept: -123 gives digit 3 and leaves -12.
    int more = com__mnyndigit(&m, &digit);
    EXPECT_EQ(digit, static_cast<char>('0' + static_cast<int>(mag % 10))) << v;
    EXPECT_EQ(static_cast<i128>(units(m)), static_cast<i128>(v) / 10) << v;
    EXPECT_EQ(more != 0, v / 10 != 0) << v;
    // n of 19 and 25 drop every digit of the largest magnitude. The expected result is the rounded
    // magnitude without sign; the sign shows only in the return value.
    for (int n : {1, 2, 4, 19, 25}) {
      COM_MONEY k = money(v);
      i128 p = 1;
      for (int i = 0; i < n && i < 30; ++i) p *= 10;
      // For example, 15000 with n 4: 15000 / 10000 is 1 and 5000 * 2 >= 10000, so the result is 2.
      i128 want = mag / p + ((mag % p) * 2 >= p ? 1 : 0);  // half up
      EXPECT_EQ(com__mnyinit(&k, n), v < 0 ? -1 : 0);
      EXPECT_EQ(static_cast<i128>(units(k)), want) << v << " n " << n;
    }
  }
  // Digits the value does not have round as zeros: 0.0005 at three places is 0.
  COM_MONEY five = money(5);
  com__mnyinit(&five, 3);
  EXPECT_EQ(units(five), 0);
}

TEST(MoneyArith, SmallMoneyThroughMoney) {
  auto vals = mny4_values();
  for (std::int32_t a : vals) {
    COM_MONEY4 m4{a}, r{};
    std::int32_t i = 0;
    // Whole units, halves away from zero.
    i128 mag = a < 0 ? -static_cast<i128>(a) : a;
    // Whole units rounded half away from zero: 15000 gives 2, -5000 gives -1 and 4999 gives 0.
    i128 whole = mag / 10000 + (mag % 10000 >= 5000 ? 1 : 0);
    EXPECT_EQ(com__mny4toint(&m4, &i), 0);
    EXPECT_EQ(i, static_cast<std::int32_t>(a < 0 ? -whole : whole)) << a;
    double d = 0;
    float f = 0;
    // The float writers return the size of their result, 8 and 4.
    EXPECT_EQ(com__mny4toflt8(&m4, &d), 8);
    EXPECT_EQ(d, a / 10000.0);
    EXPECT_EQ(com__mny4toflt4(&m4, &f), 4);
    EXPECT_EQ(f, static_cast<float>(a / 10000.0));
    EXPECT_EQ(com__mnyminus4(&m4, &r), a == INT32_MIN ? COM_NUME_OVERFLOW : COM_NUME_OK);
    if (a != INT32_MIN) {
      EXPECT_EQ(r.mny4, -a);
    }
    // The smallmoney writer writes what the money writer does for the wide value.
    COM_MONEY wide = money(a);
    char x[40], y[40];
    for (int flags : {0, 1, (4 << 8) | 1, 1 << 8}) {
      // Each string runs to the end of its buffer, so any padding after the text must match too.
      // The flags put decimals in the bits above the low byte, as com_precmnytochar packs them.
      char* p = com_cvtmny4tochar(&m4, x, sizeof x, flags);
      char* q = com_cvtmnytochar(&wide, y, sizeof y, flags);
      ASSERT_NE(p, nullptr);
      ASSERT_NE(q, nullptr);
      EXPECT_EQ(std::string(p, x + sizeof x), std::string(q, y + sizeof y));
    }
  }
  for (size_t k = 0; k + 1 < vals.size(); ++k) {
    for (auto [a, b] : {std::pair{vals[k], vals[k + 1]}, std::pair{vals[k + 1], vals[k]}}) {
      // r starts at 77, so the test can see that a failure writes 0.
      COM_MONEY4 x{a}, y{b}, r{77};
      i128 diff = static_cast<i128>(a) - b;
      EXPECT_EQ(com__mnysub4(&x, &y, &r), fits32(diff) ? COM_NUME_OK : COM_NUME_OVERFLOW);
      EXPECT_EQ(r.mny4, fits32(diff) ? static_cast<std::int32_t>(diff) : 0);
      r.mny4 = 77;
      // Division by zero must report COM_NUME_DIVZERO and zero the result; the rest of the pair's
      // checks are skipped.
      if (b == 0) {
        EXPECT_EQ(com__mnydiv4(&x, &y, &r), COM_NUME_DIVZERO);
        EXPECT_EQ(r.mny4, 0);
        continue;
      }
      // The quotient in units, truncated toward zero: 15000 / 10000 (1.5 by 1.0) gives 150000000 /
      // 10000 = 15000.
      i128 q = quotient(static_cast<i128>(a) * 10000, b);  // units of the quotient
      int rc = com__mnydiv4(&x, &y, &r);
      EXPECT_EQ(rc, fits32(q) ? COM_NUME_OK : COM_NUME_OVERFLOW) << a << " / " << b;
      EXPECT_EQ(r.mny4, fits32(q) ? static_cast<std::int32_t>(q) : 0) << a << " / " << b;
      EXPECT_EQ(com__mnyrem4(&x, &y, &r), 1);
    }
  }
}

TEST(MoneyArith, FloatsToAndFromSmallMoney) {
  struct {
    float f;
    int rc;
    std::int32_t want;
  } cases[] = {
      {1.5f, 4, 15000},      {-1.5f, 4, -15000}, {0.0f, 4, 0},
      {214748.f, 4, 2147480000},
      {1e6f, -1, INT32_MAX},  // beyond smallmoney: refused, clamped as narrowing does
      {-1e6f, -1, INT32_MIN},
  };
  for (auto c : cases) {
    COM_MONEY4 m4{99};
    // Returns 4 on success, or -1 outside the smallmoney range. 214748 gives 2147480000, just
    // inside INT32_MAX.
    EXPECT_EQ(com__flt4tomny4(&c.f, 4, &m4), c.rc) << c.f;
    EXPECT_EQ(m4.mny4, c.want) << c.f;
  }
  for (std::int64_t v : money_values()) {
    COM_MONEY m = money(v);
    float f = 0;
    double d = 0;
    // Money to float must equal money to double then narrowed, so the float path adds no rounding
    // of its own.
    EXPECT_EQ(com__mnytoflt4(&m, 8, &f), 4);
    com__mnytoflt8(&m, 8, &d);
    EXPECT_EQ(f, static_cast<float>(d)) << v;
  }
}
