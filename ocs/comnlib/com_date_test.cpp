/*
 * Tests the datetime layer: day counts cracked into calendar fields and rebuilt, tick and
 * millisecond rounding, and the smalldatetime form. It also covers date parts and arithmetic, text
 * written in the numbered styles, and text parsed back. make builds values from 1-based months
 * through com__datemake and com__timemake. fmt writes text through com__datetochar with the
 * built-in short month names. Several tests check one path against another: every day against its
 * cracked fields, written text against a snprintf rendering of those fields, and parsed text
 * against the value written.
 */
#include "comnlib/com_charclass.h"
#include "comnlib/com_cvt.h"
#include "comnlib/com_date.h"
#include "comnlib/com_datetext.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Takes the month 1-based and stores it 0-based; both make steps must return 0, so a bad date
// fails the test at the call.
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

// A len of -1 lets the whole text be written; a result of 0 or less shows as "<n>" so a failure
// prints its code in the comparison.
std::string fmt(const COM_DATETIME& dt, int style, int len = -1) {
  char buf[64];
  int n = com__datetochar(&dt, buf, len, style, Com__Shortmonths);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "<" + std::to_string(n) + ">";
}

// Style 9 with the built-in short month names.
std::string fmt9(const COM_DATETIME& dt) { return fmt(dt, 9); }

// -1, 0 or 1, to compare com__datecmp's difference with com_datecmp's answer.
int sign(int v) { return (v > 0) - (v < 0); }

// A date descriptor over a value: type and size as given.
COM_DATEDESC desc(int type, int size, void* value) {
  COM_DATEDESC d{};
  d.type = type;
  d.size = size;
  d.value = value;
  return d;
}

}  // namespace

TEST(Date, CrackKnownDays) {
  // -53690 is 1 January 1753, 0 is 1 January 1900 and 2958463 is 31 December 9999. wd counts from
  // Sunday as 0, so both Januarys fall on a Monday and the last day on a Friday.
  struct { int days, y, m, d, doy, wd; } cases[] = {
      {-53690, 1753, 0, 1, 1, 1}, {0, 1900, 0, 1, 1, 1}, {2958463, 9999, 11, 31, 365, 5}};
  for (auto c : cases) {
    COM_DATETIME dt{c.days, 0};
    COM_DATEREC r{};
    com_datecrack(&dt, &r);
    EXPECT_EQ(r.dateyear, c.y);
    EXPECT_EQ(r.datemonth, c.m);
    EXPECT_EQ(r.datedmonth, c.d);
    EXPECT_EQ(r.datedyear, c.doy);
    EXPECT_EQ(r.datedweek, c.wd);
  }
  COM_DATETIME feb29 = make(2000, 2, 29);
  COM_DATEREC r{};
  com_datecrack(&feb29, &r);
  EXPECT_EQ(r.datemonth, 1);
  EXPECT_EQ(r.datedmonth, 29);
  // Day 60 of 2000, a Tuesday.
  EXPECT_EQ(r.datedyear, 60);
  EXPECT_EQ(r.datedweek, 2);
  // leapyear takes years after 1753: 2000 is leap, 1900 and 2100 are not.
  EXPECT_EQ(leapyear(2000 - 1753), 1);
  EXPECT_EQ(leapyear(1900 - 1753), 0);
  EXPECT_EQ(leapyear(2100 - 1753), 0);
}

TEST(Date, EveryDayRoundTrips) {
  // About three million days, from the first to the last; ASSERT stops at the first that fails to
  // come back.
  for (int days = COM_MINDAYS; days <= COM_MAXDAYS; ++days) {
    COM_DATETIME dt{days, 0}, back{};
    COM_DATEREC r{};
    com__datecrack(&dt, &r);
    ASSERT_EQ(com__datemake(&back, &r), 0) << days;
    ASSERT_EQ(back.dtdays, days);
  }
}

TEST(Date, TimeCrackAndMake) {
  // The last tick of a day, 25919999, cracks to 23:59:59.996, and a single tick to 3 ms.
  COM_DATETIME dt{0, 25919999};
  COM_DATEREC r{};
  com_timecrack(&dt, &r);
  EXPECT_EQ(r.datehour, 23);
  EXPECT_EQ(r.dateminute, 59);
  EXPECT_EQ(r.datesecond, 59);
  EXPECT_EQ(r.datemsecond, 996);
  dt.dttime = 1;
  com_timecrack(&dt, &r);
  EXPECT_EQ(r.datemsecond, 3);
  COM_DATEREC in{};
  // Each step leaves one field bad: year 1752 gives 1, month 12 gives 2, 31 April (month 3) gives
  // 3.
  in.dateyear = 1752; in.datemonth = 11; in.datedmonth = 31;
  EXPECT_EQ(com__datemake(&dt, &in), 1);
  in.dateyear = 2000; in.datemonth = 12;
  EXPECT_EQ(com__datemake(&dt, &in), 2);
  in.datemonth = 3; in.datedmonth = 31;
  EXPECT_EQ(com__datemake(&dt, &in), 3);
  in = {};
  in.datehour = 24;
  EXPECT_EQ(com__timemake(&dt, &in), 4);
  // 999 and 998 both land on tick 299, the last of the second; 994 on 298; 3 on 1.
  struct { int ms, ticks; } ms[] = {{999, 299}, {998, 299}, {994, 298}, {3, 1}};
  for (auto c : ms) {
    in = {};
    in.datemsecond = c.ms;
    ASSERT_EQ(com__timemake(&dt, &in), 0);
    EXPECT_EQ(dt.dttime, c.ticks) << c.ms;
  }
}

TEST(Date, SmallDatetimeRounding) {
  COM_DATETIME4 d4{};
  // 23:59:30.000 rounds up to the next minute, so the day becomes 101 at minute 0; one tick
  // earlier, 23:59:29.997, stays on minute 1439.
  COM_DATETIME a{100, 23 * 1080000 + 59 * 18000 + 30 * 300};
  ASSERT_EQ(com__dttodate4(&a, &d4), 0);
  EXPECT_EQ(d4.dtdays, 101);
  EXPECT_EQ(d4.dttime, 0);
  COM_DATETIME b{100, 23 * 1080000 + 59 * 18000 + 29 * 300 + 299};
  ASSERT_EQ(com__dttodate4(&b, &d4), 0);
  EXPECT_EQ(d4.dtdays, 100);
  EXPECT_EQ(d4.dttime, 1439);
  // Day 65535 with a carry, day 65536 and a negative day all fail with 1.
  COM_DATETIME c{65535, a.dttime}, d{65536, 0}, e{-1, 0};
  EXPECT_EQ(com__dttodate4(&c, &d4), 1);
  EXPECT_EQ(com__dttodate4(&d, &d4), 1);
  EXPECT_EQ(com__dttodate4(&e, &d4), 1);
}

TEST(Date, PartsAddAndDiff) {
  COM_DATETIME sunday = make(2000, 4, 2);
  // 2 April 2000 is a Sunday: part 3 gives 1 when the third argument is 7 and 7 when it is 1.
  EXPECT_EQ(com_datepart(3, &sunday, 7), 1);
  EXPECT_EQ(com_datepart(3, &sunday, 1), 7);
  COM_DATETIME j2005 = make(2005, 1, 1), d2008 = make(2008, 12, 31);
  // 1 January 2005 falls in week 53 of 2004 and 31 December 2008 in week 1 of 2009, by parts 12
  // and 11.
  EXPECT_EQ(com_datepart(12, &j2005, 7), 53);
  EXPECT_EQ(com_datepart(11, &j2005, 7), 2004);
  EXPECT_EQ(com_datepart(12, &d2008, 7), 1);
  EXPECT_EQ(com_datepart(11, &d2008, 7), 2009);
  EXPECT_EQ(com_datepart(14, &d2008, 7), -101);

  COM_DATETIME jan31 = make(2001, 1, 31);
  // Adding a month to 31 January 2001 gives 28 February, the last day of the shorter month.
  ASSERT_EQ(com__date_add(2, 1, &jan31), 0);
  EXPECT_EQ(jan31.dtdays, make(2001, 2, 28).dtdays);
  COM_DATETIME jan = make(2001, 1, 15);
  ASSERT_EQ(com__date_add(2, -1, &jan), 0);
  EXPECT_EQ(jan.dtdays, make(2000, 12, 15).dtdays);
  COM_DATETIME last = make(9999, 12, 31);
  EXPECT_EQ(com__date_add(0, 1, &last), 1);

  COM_DATETIME h23 = make(2001, 5, 1, 23), h01 = make(2001, 5, 2, 1);
  std::int32_t r = 0;
  // Part 6 counts the hours between 23:00 and 01:00 the next day as 2, and the reverse as -2.
  ASSERT_EQ(com__datediff(6, &h23, &h01, &r), 0);
  EXPECT_EQ(r, 2);
  ASSERT_EQ(com__datediff(6, &h01, &h23, &r), 0);
  EXPECT_EQ(r, -2);
  char buf[40];
  // With no month names part 2 gives 0 characters; with the long names it writes "May" and returns
  // 3.
  EXPECT_EQ(com_datename(2, &h23, buf, nullptr, nullptr), 0);
  EXPECT_EQ(com_datename(2, &h23, buf, Com__Months, nullptr), 3);
  EXPECT_EQ(std::string(buf, 3), "May");
}

TEST(DateText, Styles) {
  COM_DATETIME t = make(2000, 4, 1, 13, 5, 9, 3);
  // Style n and n + 100 differ in the year, two digits below 100 and four from 100 on; 0/100 and
  // 9/109 are the long forms, 8 and 108 the time alone.
  struct { int style; const char* text; } cases[] = {
      {0, "Apr  1 2000  1:05PM"},   {9, "Apr  1 2000  1:05:09:003PM"},
      {1, "04/01/00"},   {2, "00.04.01"},   {3, "01/04/00"},   {4, "01.04.00"},
      {5, "01-04-00"},   {6, "01 Apr 00"},  {7, "Apr 01, 00"}, {8, "13:05:09"},
      {10, "04-01-00"},  {11, "00/04/01"},  {12, "000401"},    {13, "00/01/04"},
      {14, "04/00/01"},  {15, "01/00/04"},  {101, "04/01/2000"}, {102, "2000.04.01"},
      {103, "01/04/2000"}, {104, "01.04.2000"}, {105, "01-04-2000"}, {106, "01 Apr 2000"},
      {107, "Apr 01, 2000"}, {108, "13:05:09"}, {110, "04-01-2000"}, {111, "2000/04/01"},
      {112, "20000401"}, {100, "Apr  1 2000  1:05PM"}, {109, "Apr  1 2000  1:05:09:003PM"}};
  for (auto c : cases) EXPECT_EQ(fmt(t, c.style), c.text) << c.style;
  EXPECT_EQ(fmt(make(1999, 3, 15), 9), "Mar 15 1999 12:00:00:000AM");
  EXPECT_EQ(fmt(make(2000, 4, 1, 12), 0), "Apr  1 2000 12:00PM");
  char buf[64];
  // A 10-byte target gets the first 10 characters and the result 0.
  EXPECT_EQ(com__datetochar(&t, buf, 10, 9, Com__Shortmonths), 0);
  EXPECT_EQ(std::string(buf, 10), "Apr  1 200");
  // Style 16 is refused with -1, and a named-month style with no names with -2; days or ticks out
  // of range give a negative result.
  EXPECT_EQ(com__datetochar(&t, buf, -1, 16, Com__Shortmonths), -1);
  EXPECT_EQ(com__datetochar(&t, buf, -1, 7, nullptr), -2);
  COM_DATETIME bad{COM_MAXDAYS + 1, 0}, badticks{0, COM_TICKS_PER_DAY};
  EXPECT_LT(com__datetochar(&bad, buf, -1, 9, Com__Shortmonths), 0);
  EXPECT_LT(com__datetochar(&badticks, buf, -1, 9, Com__Shortmonths), 0);
}

// The long forms with month names of every length a locale may give (cut
// to 9 characters), hours around noon and midnight, and targets cut at
// every length: a cut target receives the first bytes and the result is 0.
TEST(DateText, LongFormsAndCuts) {
  // Names of length 0, 1 and up to 10: "Octobrexxx" is written as its first 9 characters, and the
  // empty name leaves the text starting with the blank before the day.
  const char* names[12] = {"J", "", "March", "Avril", "Mai", "Juin",
                           "Juillet", "Aout", "Septembre", "Octobrexxx", "N", "D"};
  struct { int y, mon, d, h, mi, s, ms, style; const char* text; } cases[] = {
      {2000, 1, 5, 0, 0, 0, 0, 9, "J  5 2000 12:00:00:000AM"},
      {1999, 2, 28, 12, 59, 59, 996, 109, " 28 1999 12:59:59:996PM"},
      {1753, 10, 31, 23, 7, 0, 10, 0, "Octobrexx 31 1753 11:07PM"},
      {9999, 9, 1, 11, 30, 0, 0, 100, "Septembre  1 9999 11:30AM"},
      {2024, 3, 10, 13, 1, 2, 3, 9, "March 10 2024  1:01:02:003PM"}};
  for (const auto& c : cases) {
    COM_DATETIME dt = make(c.y, c.mon, c.d, c.h, c.mi, c.s, c.ms);
    const std::string want = c.text;
    const int len = static_cast<int>(want.size());
    char buf[64];
    ASSERT_EQ(com__datetochar(&dt, buf, -1, c.style, names), len) << want;
    EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), want);
    // Every cut from 0 to one past the full length; the buffer is filled with '#' first so any
    // byte written past the allowed count shows.
    for (int cut = 0; cut <= len + 1; ++cut) {
      std::memset(buf, '#', sizeof buf);
      int n = com__datetochar(&dt, buf, cut, c.style, names);
      EXPECT_EQ(n, cut < len ? 0 : len) << want << " cut at " << cut;
      const int shown = cut < len ? cut : len;
      EXPECT_EQ(std::string(buf, static_cast<size_t>(shown)), want.substr(0, static_cast<size_t>(shown)));
      EXPECT_EQ(buf[shown], '#') << want << " cut at " << cut;
    }
  }
}

// The long forms, written straight from the day count and the ticks, match
// the fields com__datecrack and com__timecrack give, over every day of the
// first, the last and a few boundary years, a stride through the rest, and
// the ticks of a whole second, of hour ends and of noon and midnight.
TEST(DateText, LongFormsMatchCrackedFields) {
  // Builds the expected text from the cracked fields with snprintf: hours 0 and 12 both print as
  // 12, and the day and hour are right-aligned in two places.
  auto expected = [](const COM_DATETIME& dt, bool seconds) {
    COM_DATEREC r{};
    com__datecrack(&dt, &r);
    com__timecrack(&dt, &r);
    const int h12 = r.datehour % 12 == 0 ? 12 : r.datehour % 12;
    const char* ampm = r.datehour >= 12 ? "PM" : "AM";
    char buf[64];
    int n = seconds ? std::snprintf(buf, sizeof buf, "%s %2d %04d %2d:%02d:%02d:%03d%s",
                                    Com__Shortmonths[r.datemonth], r.datedmonth, r.dateyear, h12,
                                    r.dateminute, r.datesecond, r.datemsecond, ampm)
                    : std::snprintf(buf, sizeof buf, "%s %2d %04d %2d:%02d%s",
                                    Com__Shortmonths[r.datemonth], r.datedmonth, r.dateyear, h12,
                                    r.dateminute, ampm);
    return std::string(buf, static_cast<size_t>(n));
  };
  std::vector<std::int32_t> days;
  const std::int32_t first = COM_MINDAYS, last = COM_MAXDAYS;
  for (std::int32_t d = first; d < first + 3 * 366; ++d) days.push_back(d);             // 1753-1755
  for (std::int32_t d = -3 * 366; d < 3 * 366; ++d) days.push_back(d);                  // 1897-1902
  for (std::int32_t d = 36159 - 400; d < 36159 + 800; ++d) days.push_back(d);           // 1998-2001
  for (std::int32_t d = 73048 - 400; d < 73048 + 400; ++d) days.push_back(d);           // 2099-2100
  for (std::int32_t d = last - 3 * 366; d <= last; ++d) days.push_back(d);              // 9997-9999
  // Besides the year spans above, a stride of 97 days samples the whole range.
  for (std::int32_t d = first; d <= last; d += 97) days.push_back(d);
  const std::int32_t hour = 1080000;
  // Midnight, the last tick before noon, noon, just past 1 PM and the day's last tick, each paired
  // with a style.
  struct { std::int32_t ticks; int style; } times[] = {
      {0, 9}, {12 * hour - 1, 0}, {12 * hour, 109}, {13 * hour + 2, 100}, {COM_TICKS_PER_DAY - 1, 9}};
  for (const std::int32_t d : days)
    for (const auto& t : times) {
      const COM_DATETIME dt{d, t.ticks};
      const bool seconds = t.style == 9 || t.style == 109;
      ASSERT_EQ(fmt(dt, t.style), expected(dt, seconds)) << d << " " << t.ticks << " style " << t.style;
    }
  std::vector<std::int32_t> clock;
  // The first 600 ticks cover two seconds of millisecond values; then, for each hour, its start,
  // the end of its first second and first minute, and its last tick.
  for (std::int32_t t = 0; t < 600; ++t) clock.push_back(t);                           // 3-ms ticks
  for (int h = 0; h < 24; ++h)
    for (std::int32_t t : {h * hour, h * hour + 299, h * hour + 17999, (h + 1) * hour - 1})
      clock.push_back(t);
  for (const std::int32_t d : {first, std::int32_t{0}, std::int32_t{36583}, last})  // 29 Feb 2000
    for (const std::int32_t t : clock) {
      const COM_DATETIME dt{d, t};
      ASSERT_EQ(fmt(dt, 9), expected(dt, true)) << d << " " << t;
      ASSERT_EQ(fmt(dt, 0), expected(dt, false)) << d << " " << t;
    }
  EXPECT_EQ(fmt(COM_DATETIME{36583, 0}, 9), "Feb 29 2000 12:00:00:000AM");
  EXPECT_EQ(fmt(COM_DATETIME{36583, 12 * hour}, 9), "Feb 29 2000 12:00:00:000PM");
  EXPECT_EQ(fmt(COM_DATETIME{36583, 2}, 9), "Feb 29 2000 12:00:00:006AM");
  EXPECT_EQ(fmt(COM_DATETIME{first, 0}, 0), "Jan  1 1753 12:00AM");
  EXPECT_EQ(fmt(COM_DATETIME{last, COM_TICKS_PER_DAY - 1}, 9), "Dec 31 9999 11:59:59:996PM");
}

TEST(DateText, Parse) {
  const COM_CHARATTRIB* a = com_get_charattrib();
  struct Case { const char* text; int order; int rc; int y, m, d, h, mi, s, ms; };
  // A lone time dates to 1 January 1900, and empty or blank text to its midnight. After a '.' the
  // digits are a fraction of a second (.5 is 500 ms, .05 is 50), but after a third ':' they are
  // milliseconds (5). Two-digit years 00 and 50 read as 2000 and 1950, and "13pm" is taken as
  // 13:00.
  const Case cases[] = {
      {"Apr 1 2000", 1, 0, 2000, 4, 1, 0, 0, 0, 0},
      {"1 april 2000", 2, 0, 2000, 4, 1, 0, 0, 0, 0},
      {"2000 Apr 1", 3, 0, 2000, 4, 1, 0, 0, 0, 0},
      {"Apr 1, 2000 12:00:00:000PM", 1, 0, 2000, 4, 1, 12, 0, 0, 0},
      {"01-APR-2000 12:00", 1, 0, 2000, 4, 1, 12, 0, 0, 0},
      {"Jan 1 2000 01:30:00 pm", 1, 0, 2000, 1, 1, 13, 30, 0, 0},
      {"4/1/00", 1, 0, 2000, 4, 1, 0, 0, 0, 0},
      {"4/1/00", 2, 0, 2000, 1, 4, 0, 0, 0, 0},
      {"2000/04/01", 1, 0, 2000, 4, 1, 0, 0, 0, 0},
      {"1/4/50", 2, 0, 1950, 4, 1, 0, 0, 0, 0},
      {"20000401", 1, 0, 2000, 4, 1, 0, 0, 0, 0},
      {"000401", 1, 0, 2000, 4, 1, 0, 0, 0, 0},
      {"10:30pm", 1, 0, 1900, 1, 1, 22, 30, 0, 0},
      {"12am", 1, 0, 1900, 1, 1, 0, 0, 0, 0},
      {"12pm", 1, 0, 1900, 1, 1, 12, 0, 0, 0},
      {"13pm", 1, 0, 1900, 1, 1, 13, 0, 0, 0},
      {"10:30:15.5", 1, 0, 1900, 1, 1, 10, 30, 15, 500},
      {"10:30:15.05", 1, 0, 1900, 1, 1, 10, 30, 15, 50},
      {"10:30:15:5", 1, 0, 1900, 1, 1, 10, 30, 15, 5},
      {"10:30.25", 1, 0, 1900, 1, 1, 10, 30, 0, 250},
      {"", 1, 0, 1900, 1, 1, 0, 0, 0, 0},
      {"   ", 1, 0, 1900, 1, 1, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // {-1, -1} makes any field the parser leaves unset show in the checks.
    COM_DATETIME dt{-1, -1};
    int rc = com__datefromchar_mb(&dt, c.text, static_cast<int>(std::strlen(c.text)), 0, c.order,
                                  Com__Months, Com__Shortmonths, a);
    ASSERT_EQ(rc, c.rc) << c.text;
    COM_DATEREC r{};
    com_datecrack(&dt, &r);
    com_timecrack(&dt, &r);
    EXPECT_EQ(r.dateyear, c.y) << c.text;
    EXPECT_EQ(r.datemonth + 1, c.m) << c.text;
    EXPECT_EQ(r.datedmonth, c.d) << c.text;
    EXPECT_EQ(r.datehour, c.h) << c.text;
    EXPECT_EQ(r.dateminute, c.mi) << c.text;
    EXPECT_EQ(r.datesecond, c.s) << c.text;
    // Within 3 because ticks are 3.33 ms apart.
    EXPECT_NEAR(r.datemsecond, c.ms, 3) << c.text;
  }
  struct Bad { const char* text; int rc; };
  // Codes: -1 for text that is not a date, -2 for tokens left over, and 1 for a year out of range
  // or an hour past 23. A day past the month's end gives 3, and an hour the AM/PM mark cannot take
  // (13am, 0pm) gives 9.
  const Bad bad[] = {{"1234567", -1}, {"13am", 9}, {"0pm", 9}, {"25:00", 1},
                     {"Feb 30 2001", 3}, {"Jan 1 1752", 1}, {"Jan 1 100", 1},
                     {"Apri 1 2000", -1}, {"Apr 1 2000 x", -1}, {"Apr 1 2000 5", -2},
                     {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20", -1},
                     // Tokens the grammar leaves unconsumed, wherever they stand.
                     {"5 10:30", -2}, {"Apr 1 2000,", -2}, {"10:30 5", -2},
                     {", Apr 1 2000", -2}, {"Apr, 1, 2000", 0}};
  for (const auto& b : bad) {
    COM_DATETIME dt{};
    EXPECT_EQ(com__datefromchar_mb(&dt, b.text, static_cast<int>(std::strlen(b.text)), 0, 1,
                                   Com__Months, Com__Shortmonths, a),
              b.rc)
        << b.text;
  }
  // A time alone: anything besides the time is left over.
  const Bad times[] = {{"10:30", 0}, {"10:30 5", -2}, {"5 10:30", -2}, {"10:30,", -2}};
  // com__timefromchar_mb reads a time alone, and any other token before or after it gives -2.
  for (const auto& b : times) {
    COM_DATETIME dt{};
    EXPECT_EQ(com__timefromchar_mb(&dt, b.text, static_cast<int>(std::strlen(b.text)), 0, a), b.rc)
        << b.text;
  }
}

TEST(DateText, WrittenTextParsesBack) {
  const COM_CHARATTRIB* a = com_get_charattrib();
  // Styles that carry the whole value to the minute or second.
  for (int days : {-53690, -1, 0, 36525, 2958463}) {
    for (int ticks : {0, 300 * 59, 25919999 - 299}) {
      COM_DATETIME dt{days, ticks}, back{};
      char buf[64];
      // Style 9 keeps milliseconds, so ticks come back within one.
      int n = com__datetochar(&dt, buf, -1, 9, Com__Shortmonths);
      ASSERT_GT(n, 0);
      ASSERT_EQ(com__datefromchar_mb(&back, buf, n, 0, 1, Com__Months, Com__Shortmonths, a), 0)
          << std::string(buf, static_cast<size_t>(n));
      EXPECT_EQ(back.dtdays, dt.dtdays);
      EXPECT_NEAR(back.dttime, dt.dttime, 1);
      // Numeric styles with four-digit years; the same style is passed back to the parser, which
      // must recover the day.
      for (int style : {101, 102, 103, 104, 105, 110, 111}) {
        n = com__datetochar(&dt, buf, -1, style, Com__Shortmonths);
        ASSERT_EQ(com__datefromchar_mb(&back, buf, n, style, 1, Com__Months, Com__Shortmonths, a), 0)
            << style << " " << std::string(buf, static_cast<size_t>(n));
        EXPECT_EQ(back.dtdays, dt.dtdays) << style;
      }
    }
  }
}

// Date values on known dates: comparison, zero values, adding through the
// descriptor of either representation, validation, the built-in names, and
// the style-9 text forms.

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
  for (auto& c : cases) {
    EXPECT_EQ(com_datecmp(&c.a, &c.b), c.want) << fmt9(c.a) << " vs " << fmt9(c.b);
    EXPECT_EQ(com_datecmp(&c.b, &c.a), -c.want);
    // com__datecmp gives a difference, so only its sign is compared here.
    EXPECT_EQ(sign(com__datecmp(&c.a, &c.b)), c.want);
  }
  // The internal form answers the difference: of the days, else of the ticks.
  COM_DATETIME a = make(2000, 4, 1), b = make(2000, 3, 1);
  // April 2000 begins 31 days after 1 March.
  EXPECT_EQ(com__datecmp(&a, &b), 31);
  COM_DATETIME noon = make(2000, 4, 1, 12), midnight = make(2000, 4, 1);
  EXPECT_EQ(com__datecmp(&noon, &midnight), 12 * 1080000);
  // Words far outside the ranges keep the sign of their difference.
  COM_DATETIME far{INT32_MAX, 0}, near{-2, 0};
  // INT32_MAX - (-2) does not fit 32 bits and is clamped, keeping the positive sign.
  EXPECT_GT(com__datecmp(&far, &near), 0);
  EXPECT_LT(com__datecmp(&near, &far), 0);

  // Smalldatetime: days, then minutes, both unsigned.
  COM_DATETIME4 x{65535, 0}, y{1, 1439}, z{65535, 1};
  // Days compare first, so 65535 is larger than 1 whatever the minutes; equal days then compare
  // minutes.
  EXPECT_EQ(com_date4cmp(&x, &y), 1);
  EXPECT_EQ(com_date4cmp(&x, &z), -1);
  EXPECT_EQ(com_date4cmp(&z, &z), 0);
}

TEST(DateValues, ZeroAndSet) {
  COM_DATETIME dt = make(2000, 4, 1, 13, 5);
  com_datezero(&dt);
  // The zero value is midnight of 1 January 1900.
  EXPECT_EQ(fmt9(dt), "Jan  1 1900 12:00:00:000AM");
  COM_DATETIME4 d4{400, 600};
  com_date4zero(&d4);
  EXPECT_EQ(d4.dtdays, 0);
  EXPECT_EQ(d4.dttime, 0);
  COM_DATETIME want = make(1999, 3, 15, 10, 30);
  COM_DATETIME set{};
  // 10:30 is 10 * 1080000 + 30 * 18000 ticks; setting them directly must equal what make builds.
  com_setdatetime(&set, want.dtdays, 10 * 1080000 + 30 * 18000);
  EXPECT_EQ(com_datecmp(&set, &want), 0);
  EXPECT_EQ(fmt9(set), "Mar 15 1999 10:30:00:000AM");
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
    // datedweek counts from Sunday as 0 and indexes the weekday names.
    EXPECT_STREQ(com__get_weekdays()[r.datedweek], c.day) << fmt9(c.dt);
  }
}

TEST(DateValues, AddThroughEitherRepresentation) {
  struct {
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
  // Parts 0, 2, 4 and 6 add years, months, days and hours; adding 0 of part 7 into a 4-byte target
  // rounds to the minute, 29.996 s down and 30 s up. Every failing case answers 1.
  for (auto& c : cases) {
    COM_DATETIME src = c.from;
    unsigned char out[8] = {};
    // The target descriptor starts with type 0; on success it must carry the target size as its
    // type.
    COM_DATEDESC s = desc(8, 8, &src), d = desc(0, c.dstsize, out);
    ASSERT_EQ(com__dateadd_both(c.part, c.amount, &s, &d), c.rc) << c.part << " " << fmt9(c.from);
    if (c.rc != 0) continue;
    EXPECT_EQ(d.type, c.dstsize);
    COM_DATETIME got{};
    if (c.dstsize == 8) {
      // A size-4 target holds a smalldatetime, widened through com__date4todt before it is
      // written.
      std::memcpy(&got, out, sizeof got);
    } else {
      COM_DATETIME4 g4{};
      std::memcpy(&g4, out, sizeof g4);
      com__date4todt(&g4, &got);
    }
    EXPECT_EQ(fmt9(got), c.want);
    EXPECT_EQ(com_datecmp(&src, &c.from), 0) << "the source is left alone";
  }
  // A source that is not a datetime is refused.
  COM_DATETIME4 small{1, 1};
  COM_DATETIME out{};
  COM_DATEDESC s = desc(4, 4, &small), d = desc(0, 8, &out);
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
    // The descriptor's value pointer is null; the value under test is passed on its own.
    COM_DATEDESC d = desc(c.type, 8, nullptr);
    EXPECT_EQ(com__valid_datetime(&d, &c.dt), c.valid) << c.dt.dtdays << " " << c.dt.dttime;
  }
  COM_DATETIME4 last{65535, 1439};
  COM_DATEDESC d4 = desc(4, 4, nullptr);
  // The last small value, day 65535 at minute 1439, is valid.
  EXPECT_EQ(com__valid_datetime(&d4, &last), 1);
  EXPECT_EQ(com__valid_datetime(&d4, nullptr), 0);  // no value is no valid date
}

TEST(DateValues, StyleNineTextForms) {
  const COM_DATETIME dates[] = {make(1999, 3, 15), make(2000, 4, 1, 13, 5, 9, 3),
                                make(1753, 1, 1), make(9999, 12, 31, 23, 59, 59, 996)};
  for (const COM_DATETIME& dt : dates) {
    // -1, 0, a cut of 10, the exact 26 characters of style-9 text, one more, and ample room.
    for (int dstlen : {-1, 0, 10, 26, 27, 40}) {
      using Plain = int (*)(const void*, int, void*, int, const char* const*);
      using Styled = int (*)(const void*, int, void*, int, const char* const*, int);
      const std::pair<Plain, Styled> forms[] = {{com_date2char, com_date2char_ex},
                                                {com_datetostring, com_datetostring_ex},
                                                {com_datetontbstring, com_datetontbstring_ex},
                                                {com_datetovarychar, com_datetovarychar_ex}};
      for (auto [plain, ex] : forms) {
        char a[48], b[48];
        std::memset(a, 'x', sizeof a);
        std::memset(b, 'x', sizeof b);
        // Each plain form must act as its _ex twin with style 9, in result and in every byte of
        // the target, both buffers prefilled with 'x'.
        EXPECT_EQ(plain(&dt, 8, a, dstlen, nullptr), ex(&dt, 8, b, dstlen, nullptr, 9)) << dstlen;
        EXPECT_EQ(std::memcmp(a, b, sizeof a), 0) << dstlen;
      }
    }
  }
  COM_DATETIME ides = make(1999, 3, 15);
  char buf[40] = {};
  // The result is 26, the length of the style-9 text.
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
    // The small value is written in the same styles as a datetime, with seconds and milliseconds
    // as zeros.
    int n = com__date4tochar(&d4, buf, -1, c.style, Com__Shortmonths);
    ASSERT_GT(n, 0) << c.style;
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), c.want);
  }
  char cut[5];
  // A 5-byte target is too short for style 0 and gives 0; a bad style and missing names still give
  // -1 and -2 with that target.
  EXPECT_EQ(com__date4tochar(&d4, cut, 5, 0, Com__Shortmonths), 0);
  EXPECT_EQ(com__date4tochar(&d4, cut, 5, 16, Com__Shortmonths), -1);
  EXPECT_EQ(com__date4tochar(&d4, cut, 5, 7, nullptr), -2);
}
