// Date values on known dates: comparison, zero values, adding through the
// descriptor of either representation, validation, the built-in names, and
// the style-9 text forms.
#include "comnlib/com_cvt.h"
#include "comnlib/com_date.h"
#include "comnlib/com_datetext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Months are passed 1-based and stored 0-based; com__datemake sets the day count and com__timemake
// the ticks, and a failing call is recorded by its EXPECT while the value is still returned.
COM_DATETIME make(int y, int mon, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  COM_DATEREC r{};
  r.dateyear = y;
  r.datemonth = mon - 1;
  r.datedmonth = d;
  r.datehour = h;
  r.dateminute = mi;
  r.datesecond = s;
  r.datemsecond = ms;
  COM_DATETIME dt{};
  EXPECT_EQ(com__datemake(&dt, &r), 0);
  EXPECT_EQ(com__timemake(&dt, &r), 0);
  return dt;
}

// The text uses style 9 and short month names, with a length of -1; a result of zero or below
// comes back as its code in angle brackets, so a failure shows up in the compared text.
std::string text9(const COM_DATETIME& dt) {
  char buf[40];
  int n = com__datetochar(&dt, buf, -1, 9, Com__Shortmonths);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "<" + std::to_string(n) + ">";
}

// Each comparison yields 1 or 0, so 31 gives 1 - 0 = 1 and -7 gives 0 - 1 = -1.
int sign(int v) { return (v > 0) - (v < 0); }

// A descriptor over a value: type and size as given.
COM_DATEDESC desc(int type, int size, void* value) {
  COM_DATEDESC d{};
  d.type = type;
  d.size = size;
  d.value = value;
  return d;
}

}  // namespace

TEST(DateValues, CompareKnownDates) {
  struct {
    COM_DATETIME a, b;
    int want;
  } cases[] = {
      {make(1999, 3, 15), make(1999, 3, 15), 0},
      {make(1999, 3, 15), make(1999, 3, 16), -1},
      {make(2000, 4, 1, 13, 5, 9, 3), make(2000, 4, 1, 13, 5, 9, 6), -1},
      {make(1753, 1, 1), make(1900, 1, 1), -1},  // negative day counts compare signed
      {make(9999, 12, 31, 23, 59, 59, 996), make(1900, 1, 1), 1},
  };
  // Swapping the arguments must negate the answer. The internal form is checked only by its sign,
  // because it answers a difference.
  for (auto& c : cases) {
    EXPECT_EQ(com_datecmp(&c.a, &c.b), c.want) << text9(c.a) << " vs " << text9(c.b);
    EXPECT_EQ(com_datecmp(&c.b, &c.a), -c.want);
    EXPECT_EQ(sign(com__datecmp(&c.a, &c.b)), c.want);
  }
  // The internal form answers the difference: of the days, else of the ticks.
  COM_DATETIME a = make(2000, 4, 1), b = make(2000, 3, 1);
  // March 2000 has 31 days, and the ticks are equal, so the answer is the day difference of 31.
  EXPECT_EQ(com__datecmp(&a, &b), 31);
  COM_DATETIME noon = make(2000, 4, 1, 12), midnight = make(2000, 4, 1);
  // The days are equal, so the tick difference is answered: 1080000 ticks an hour puts noon at
  // 12960000.
  EXPECT_EQ(com__datecmp(&noon, &midnight), 12 * 1080000);
  // Words far outside the ranges keep the sign of their difference.
  COM_DATETIME far{INT32_MAX, 0}, near{-2, 0};
  // INT32_MAX minus -2 does not fit in 32 bits.
  EXPECT_GT(com__datecmp(&far, &near), 0);
  EXPECT_LT(com__datecmp(&near, &far), 0);

  // Smalldatetime: days, then minutes, both unsigned.
  COM_DATETIME4 x{65535, 0}, y{1, 1439}, z{65535, 1};
  // Days decide first, so 65535 days is later than 1 day even though y has more minutes; read as
  // signed 16-bit, 65535 would be -1 instead.
  EXPECT_EQ(com_date4cmp(&x, &y), 1);
  EXPECT_EQ(com_date4cmp(&x, &z), -1);
  EXPECT_EQ(com_date4cmp(&z, &z), 0);
}

TEST(DateValues, ZeroAndSet) {
  COM_DATETIME dt = make(2000, 4, 1, 13, 5);
  com_datezero(&dt);
  // A zeroed datetime is day 0 at tick 0, which style 9 prints as midnight of 1 January 1900.
  EXPECT_EQ(text9(dt), "Jan  1 1900 12:00:00:000AM");
  COM_DATETIME4 d4{400, 600};
  com_date4zero(&d4);
  EXPECT_EQ(d4.dtdays, 0);
  EXPECT_EQ(d4.dttime, 0);
  COM_DATETIME want = make(1999, 3, 15, 10, 30);
  COM_DATETIME set{};
  // 10 hours of 1080000 ticks plus 30 minutes of 18000 ticks makes 11340000 ticks, paired with the
  // day count of 15 March 1999.
  com_setdatetime(&set, want.dtdays, 10 * 1080000 + 30 * 18000);
  EXPECT_EQ(com_datecmp(&set, &want), 0);
  EXPECT_EQ(text9(set), "Mar 15 1999 10:30:00:000AM");
}

TEST(DateValues, BuiltInNames) {
  const char* const* ampm = com__get_ampm();
  EXPECT_STREQ(ampm[0], "AM");
  EXPECT_STREQ(ampm[1], "PM");
  // 1 April 2000 was a Saturday, 15 March 1999 a Monday.
  struct {
    COM_DATETIME dt;
    const char* day;
  } cases[] = {{make(2000, 4, 1), "Saturday"}, {make(1999, 3, 15), "Monday"},
               {make(1900, 1, 1), "Monday"},   {make(1753, 1, 1), "Monday"}};
  for (auto& c : cases) {
    COM_DATEREC r{};
    com__datecrack(&c.dt, &r);
    EXPECT_STREQ(com__get_weekdays()[r.datedweek], c.day) << text9(c.dt);
  }
}

TEST(DateValues, AddThroughEitherRepresentation) {
  struct {
    // part is the code com__date_add switches on: 0 year, 2 month, 4 day, 6 hour, 7 minute.
    int part, amount;
    COM_DATETIME from;
    int dstsize, rc;
    const char* want;  // style 9 of the result (a smalldatetime widened)
  } cases[] = {
      {2, 1, make(2000, 1, 31), 8, 0, "Feb 29 2000 12:00:00:000AM"},
      {0, 1, make(2000, 2, 29), 8, 0, "Feb 28 2001 12:00:00:000AM"},
      {4, -1, make(1900, 1, 1), 8, 0, "Dec 31 1899 12:00:00:000AM"},
      {6, 25, make(1999, 3, 15, 23), 8, 0, "Mar 17 1999 12:00:00:000AM"},
      {7, 0, make(2000, 4, 1, 13, 5, 29, 996), 4, 0, "Apr  1 2000  1:05:00:000PM"},
      {7, 0, make(2000, 4, 1, 13, 5, 30), 4, 0, "Apr  1 2000  1:06:00:000PM"},
      {4, 1, make(9999, 12, 31), 8, 1, nullptr},      // past the last day
      {0, 100, make(2070, 1, 1), 4, 1, nullptr},      // beyond smalldatetime
      {4, 1, make(2000, 1, 1), 6, 1, nullptr},        // no such target size
      {14, 1, make(2000, 1, 1), 8, 1, nullptr},       // no such date part
  };
  // Month and year additions clamp the day to the target month. 31 January plus one month gives 29
  // February 2000, and 29 February plus one year gives 28 February 2001.
  for (auto& c : cases) {
    COM_DATETIME src = c.from;
    unsigned char out[8] = {};
    // The destination type starts at 0, so the check after the call proves that com__dateadd_both
    // sets it from the size.
    COM_DATEDESC s = desc(8, 8, &src), d = desc(0, c.dstsize, out);
    // Adding 25 hours to 23:00 carries one day plus one hour. That hour brings the time to a full
    // day of ticks, which folds into a second day, giving midnight of 17 March.
    ASSERT_EQ(com__dateadd_both(c.part, c.amount, &s, &d), c.rc) << c.part << " " << text9(c.from);
    // For failing cases only the return is checked. Adding past the last day, a year-2170 result
    // beyond smalldatetime, a size of 6 and a part of 14 all answer 1.
    if (c.rc != 0) continue;
    EXPECT_EQ(d.type, c.dstsize);
    COM_DATETIME got{};
    if (c.dstsize == 8) {
      std::memcpy(&got, out, sizeof got);
    } else {
      COM_DATETIME4 g4{};
      std::memcpy(&g4, out, sizeof g4);
      // A 4-byte result is widened back to a datetime so one style 9 text checks both sizes.
      // Conversion rounds to the minute: 29.996 seconds rounds down and 30 rounds up.
      com__date4todt(&g4, &got);
    }
    EXPECT_EQ(text9(got), c.want);
    EXPECT_EQ(com_datecmp(&src, &c.from), 0) << "the source is left alone";
  }
  // A source that is not a datetime is refused.
  COM_DATETIME4 small{1, 1};
  COM_DATETIME out{};
  COM_DATEDESC s = desc(4, 4, &small), d = desc(0, 8, &out);
  // Only type 8 is accepted as a source.
  EXPECT_EQ(com__dateadd_both(4, 1, &s, &d), 1);
}

TEST(DateValues, Validation) {
  struct {
    int type;
    COM_DATETIME dt;
    int valid;
  } cases[] = {
      {8, {2958463, 25919999}, 1},  // 31 December 9999, the last tick
      {8, {-53690, 0}, 1},          // 1 January 1753
      {8, {2958464, 0}, 0},         // the day after the last
      {8, {-53691, 0}, 0},          // the day before the first
      {8, {2958463, 25920000}, 0},  // a tick count that carries past the last day
      {8, {0, 25920000}, 1},        // ... which elsewhere is the next midnight
  };
  for (auto& c : cases) {
    COM_DATEDESC d = desc(c.type, 8, nullptr);
    // The descriptor supplies only the type. 25920000 is 24 × 1080000, a whole day, so the
    // zero-minute addition inside validation carries it into the next day; that leaves the range
    // only when the day is already 2958463.
    EXPECT_EQ(com__valid_datetime(&d, &c.dt), c.valid) << c.dt.dtdays << " " << c.dt.dttime;
  }
  COM_DATETIME4 last{65535, 1439};
  COM_DATEDESC d4 = desc(4, 4, nullptr);
  // Type 4 reads days and minutes and widens them before the same checks; 1439 minutes is 23:59.
  EXPECT_EQ(com__valid_datetime(&d4, &last), 1);
  EXPECT_EQ(com__valid_datetime(&d4, nullptr), 0);  // no value is no valid date
}

TEST(DateValues, StyleNineTextForms) {
  const COM_DATETIME dates[] = {make(1999, 3, 15), make(2000, 4, 1, 13, 5, 9, 3),
                                make(1753, 1, 1), make(9999, 12, 31, 23, 59, 59, 996)};
  for (const COM_DATETIME& dt : dates) {
    // The lengths are -1, 0, a too-short 10, exactly 26 (the style 9 length, as checked below), 27
    // and 40.
    for (int dstlen : {-1, 0, 10, 26, 27, 40}) {
      char a[48], b[48];
      // Both buffers are filled with 'x' and compared over all 48 bytes, so the plain and _ex
      // calls must agree on every byte they write, pad or leave alone.
      std::memset(a, 'x', sizeof a);
      std::memset(b, 'x', sizeof b);
      int ra = com_date2char(&dt, 8, a, dstlen, nullptr);
      int rb = com_date2char_ex(&dt, 8, b, dstlen, nullptr, 9);
      EXPECT_EQ(ra, rb);
      EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
      std::memset(a, 'x', sizeof a);
      std::memset(b, 'x', sizeof b);
      EXPECT_EQ(com_datetostring(&dt, 8, a, dstlen, nullptr),
                com_datetostring_ex(&dt, 8, b, dstlen, nullptr, 9));
      EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
      std::memset(a, 'x', sizeof a);
      std::memset(b, 'x', sizeof b);
      EXPECT_EQ(com_datetontbstring(&dt, 8, a, dstlen, nullptr),
                com_datetontbstring_ex(&dt, 8, b, dstlen, nullptr, 9));
      EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
      std::memset(a, 'x', sizeof a);
      std::memset(b, 'x', sizeof b);
      EXPECT_EQ(com_datetovarychar(&dt, 8, a, dstlen, nullptr),
                com_datetovarychar_ex(&dt, 8, b, dstlen, nullptr, 9));
      EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
    }
  }
  COM_DATETIME ides = make(1999, 3, 15);
  char buf[40] = {};
  // The answer is the text length without its terminator, and STREQ shows that a terminator
  // follows the text.
  EXPECT_EQ(com_datetontbstring(&ides, 8, buf, 40, nullptr), 26);
  EXPECT_STREQ(buf, "Mar 15 1999 12:00:00:000AM");
}

TEST(DateValues, SmallDatetimeText) {
  // 1 April 2000 at 13:05.
  COM_DATETIME wide = make(2000, 4, 1, 13, 5);
  COM_DATETIME4 d4{};
  ASSERT_EQ(com__dttodate4(&wide, &d4), 0);
  struct {
    int style;
    const char* want;
  } cases[] = {{0, "Apr  1 2000  1:05PM"}, {9, "Apr  1 2000  1:05:00:000PM"},
               {112, "20000401"},          {8, "13:05:00"}};
  for (auto c : cases) {
    char buf[40];
    int n = com__date4tochar(&d4, buf, -1, c.style, Com__Shortmonths);
    ASSERT_GT(n, 0) << c.style;
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), c.want);
  }
  char cut[5];
  // A five-byte buffer cannot hold the style 0 text, and the call answers 0; style 16 answers -1,
  // and style 7 without month names answers -2.
  EXPECT_EQ(com__date4tochar(&d4, cut, 5, 0, Com__Shortmonths), 0);
  EXPECT_EQ(com__date4tochar(&d4, cut, 5, 16, Com__Shortmonths), -1);
  EXPECT_EQ(com__date4tochar(&d4, cut, 5, 7, nullptr), -2);
}
