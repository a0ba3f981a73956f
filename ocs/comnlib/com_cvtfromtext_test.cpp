/*
 * Checks the readers that turn text into integers, floats, money and dates: the code each returns
 * and the value it stores. On success the code is the target size; -1 means out of range, -2 a
 * double too small to hold, -3 text that is not a number, and 0 an empty varychar. Sources come as
 * plain char text or as a varychar, which vary builds with a two-byte length ahead of the text.
 * The last test runs one table of texts through every reader, with and without a character
 * attribute. It demands the same code and the same target bytes from each.
 */
#include "comnlib/com_charclass.h"
#include "comnlib/com_cvt.h"
#include "comnlib/com_date.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>

namespace {

// Length as int, the type every reader takes for its source length.
int len(const char* t) { return static_cast<int>(std::strlen(t)); }

// Lays out a varychar: the length as a 16-bit integer in host byte order, copied raw into the
// first two bytes, then the text; vary("42") is four bytes, the count 2 and then '4' '2'.
std::string vary(const std::string& text) {
  std::string v(2, '\0');
  auto n = static_cast<std::int16_t>(text.size());
  std::memcpy(v.data(), &n, 2);
  return v + text;
}

}  // namespace

TEST(CvtFromText, Floats) {
  const COM_CHARATTRIB* iso = com_get_charattrib();
  // rc is what the double reader must return, 8 (the target size) on success. Blank text reads as
  // zero and a trailing tab is allowed. Any other trailing or inner character gives -3, as do a
  // doubled sign, an exponent with no digits and "nan".
  struct { const char* t; const COM_CHARATTRIB* a; int rc; double v; } cases[] = {
      {"1.5e3", nullptr, 8, 1500.0},
      {"1.5e", nullptr, -3, 0},
      {"1e999", nullptr, -1, 0},
      {"1e-999", nullptr, -2, 0},
      {"--1", nullptr, -3, 0},
      {"   ", nullptr, 8, 0.0},
      {"1E3", iso, 8, 1000.0},
      {"12\t", nullptr, 8, 12.0},
      {"12x", nullptr, -3, 0},
      {"1.5 2", nullptr, -3, 0},
      {"nan", nullptr, -3, 0},
  };
  for (auto c : cases) {
    // Starts at -1 so that a success that stored nothing would not pass as 0.
    double d = -1;
    EXPECT_EQ(com_mb_chartoflt8(c.t, len(c.t), &d, 8, c.a), c.rc) << c.t;
    if (c.rc == 8) {
      EXPECT_EQ(d, c.v) << c.t;
    }
  }
  float f = 0;
  // Past the float range the code is -1, yet FLT_MAX of the sign is stored. A float too small to
  // hold reads as 0 with success, where the double reader returns -2.
  EXPECT_EQ(com_mb_chartoflt4("1e39", 4, &f, 4, nullptr), -1);
  EXPECT_EQ(f, FLT_MAX);
  EXPECT_EQ(com_mb_chartoflt4("-1e39", 5, &f, 4, nullptr), -1);
  EXPECT_EQ(f, -FLT_MAX);
  EXPECT_EQ(com_mb_chartoflt4("1e-50", 5, &f, 4, nullptr), 4);
  EXPECT_EQ(f, 0.0f);
  // The reader in no cell keeps the largest finite double on overflow.
  double d = 0;
  EXPECT_EQ(com_chartoflt8("-1e999", 6, &d, 8), -1);
  EXPECT_EQ(d, -DBL_MAX);
  // A long text is read whole.
  std::string longtext = std::string(600, ' ') + "2.5" + std::string(600, ' ');
  // The whole 1203-character length is passed: 600 blanks, "2.5", 600 blanks.
  EXPECT_EQ(com_mb_chartoflt8(longtext.data(), static_cast<int>(longtext.size()), &d, 8, iso), 8);
  EXPECT_EQ(d, 2.5);
  // floatcheck answers 1 for text that stops short of a number (a bare exponent sign, a lone
  // point) and 0 for a complete one, blanks around it allowed.
  EXPECT_EQ(floatcheck("1e+", nullptr), 1);
  EXPECT_EQ(floatcheck(" -1.5e-3 ", nullptr), 0);
  EXPECT_EQ(floatcheck(".", nullptr), 1);
}

TEST(CvtFromText, IntegersMoneyDates) {
  std::int16_t i2 = 0;
  // Unlike the double reader, the short-integer reader refuses a trailing tab.
  EXPECT_EQ(com_mb_chartoi2("12\t", 3, &i2, 2, nullptr), -3);
  EXPECT_EQ(com_mb_chartoi2("-12", 3, &i2, 2, nullptr), 2);
  EXPECT_EQ(i2, -12);
  std::uint8_t i1 = 0;
  // 300 does not fit the unsigned byte's 0 to 255.
  EXPECT_EQ(com_mb_chartoi1("300", 3, &i1, 1, nullptr), -1);
  std::int32_t i4 = 5;
  // Blank text stores 0, overwriting the 5 set above.
  EXPECT_EQ(com_mb_chartoi4("   ", 3, &i4, 4, nullptr), 4);
  EXPECT_EQ(i4, 0);
  EXPECT_EQ(com_chartoi4("77", 2, &i4, 4), 4);
  EXPECT_EQ(i4, 77);

  COM_MONEY m{};
  // mnylow holds the amount times 10000: 1234.50 gives 12345000, with the dollar sign and the
  // thousands comma skipped.
  EXPECT_EQ(com_mb_chartomoney("$1,234.50", 9, &m, 8, nullptr), 8);
  EXPECT_EQ(m.mnylow, 12345000u);
  COM_MONEY4 m4{};
  EXPECT_EQ(com_mb_chartomny4("$1,234.50", 9, &m4, 4, nullptr), 4);
  // 300000 times 10000 is 3000000000, past 2147483647, so the four-byte money overflows; the table
  // below probes its limit with 214748.3647 and 214748.3648.
  EXPECT_EQ(com_mb_chartomny4("300000", 6, &m4, 4, nullptr), -1);
  EXPECT_EQ(com_mb_chartomoney("1x", 2, &m, 8, nullptr), -3);

  COM_DATETIME dt{};
  EXPECT_EQ(com_mb_chartodatetime("Mar 15 1999", 11, &dt, 8, nullptr, nullptr, -1, nullptr), 8);
  COM_DATEREC rec{};
  com_datecrack(&dt, &rec);
  EXPECT_EQ(rec.dateyear, 1999);
  // Months crack zero-based, so March is 2.
  EXPECT_EQ(rec.datemonth, 2);
  EXPECT_EQ(rec.datedmonth, 15);
  // A day past the month's end is -1, out of range, while text with no date in it at all is -3.
  EXPECT_EQ(com_mb_chartodatetime("Feb 30 1999", 11, &dt, 8, nullptr, nullptr, -1, nullptr), -1);
  EXPECT_EQ(com_mb_chartodatetime("no date", 7, &dt, 8, nullptr, nullptr, -1, nullptr), -3);
  COM_DATETIME4 d4{};
  // Day 0 of the small form is 1 January 1900, so 2 January is day 1.
  EXPECT_EQ(com_chartodate4("Jan 2 1900", 10, &d4, 4, nullptr, nullptr, -1), 4);
  EXPECT_EQ(d4.dtdays, 1);
}

TEST(CvtFromText, VarycharSources) {
  std::string empty = vary("");
  std::int32_t i4 = 0;
  double d = 0;
  COM_MONEY m{};
  COM_DATETIME dt{};
  // The prefix holds 0 while the length argument is 4; all four readers return 0 rather than the
  // target size.
  EXPECT_EQ(com_mb_varychartoi4(empty.data(), 4, &i4, 4, nullptr), 0);
  EXPECT_EQ(com_mb_varychartoflt8(empty.data(), 4, &d, 8, nullptr), 0);
  EXPECT_EQ(com_mb_varychartomoney(empty.data(), 4, &m, 8, nullptr), 0);
  EXPECT_EQ(com_mb_varychartodatetime(empty.data(), 4, &dt, 8, nullptr, nullptr, -1, nullptr), 0);
  std::string v = vary("42");
  // For a varychar source the length argument is the text length, two here, not counting the
  // prefix.
  EXPECT_EQ(com_mb_varychartoi4(v.data(), 2, &i4, 4, nullptr), 4);
  EXPECT_EQ(i4, 42);
  EXPECT_EQ(com_varychartoflt8(v.data(), 2, &d, 8), 8);
  EXPECT_EQ(d, 42.0);
}

// The readers in no cell read every text as their cell twins do under the
// built-in record: the same result and the same bytes stored, from a char
// source and from the same text as a varychar.
TEST(CvtFromText, ReadersInNoCellMatchTheirCellTwins) {
  // Texts sit on both sides of the limits: 255 and 256 for one byte, -32768 and 32768 for two,
  // 214748.3647 and .3648 for four-byte money, and 2079-06-06 and 2079-06-07 for the small date,
  // whose days stop at 65535.
  const char* texts[] = {"0",          "127",         "255",        "256",         "-1",
                         "  42  ",     "-32768",      "32768",      "2147483647",  "+7",
                         "$1,234.50",  "-$12",        "$$1",        "1.23456",     "214748.3647",
                         "214748.3648", "12x",        "",           "   ",         "1,23,456",
                         "Mar 15 1999", "1999/03/15", "4/1/00",     "10:30pm",     "Feb 30 2001",
                         "Apr 1 2000 5", "2079-06-06", "2079-06-07", "1.5e3",       "-0.25"};
  using Reader = int (*)(const void*, int, void*, int);
  using CellReader = int (*)(const void*, int, void*, int, const COM_CHARATTRIB*);
  // The four readers of one target type: plain and vary take no character attribute, cell and
  // cellvary take one and are called with nullptr.
  struct Pair {
    const char* name;
    Reader plain, vary;
    CellReader cell, cellvary;
    int size;
  } pairs[] = {
      {"i1", com_chartoi1, com_varychartoi1, com_mb_chartoi1, com_mb_varychartoi1, 1},
      {"i2", com_chartoi2, com_varychartoi2, com_mb_chartoi2, com_mb_varychartoi2, 2},
      {"i4", com_chartoi4, com_varychartoi4, com_mb_chartoi4, com_mb_varychartoi4, 4},
      {"money", com_chartomoney, com_varychartomoney, com_mb_chartomoney,
       com_mb_varychartomoney, 8},
      {"mny4", com_chartomny4, com_varychartomny4, com_mb_chartomny4, com_mb_varychartomny4, 4},
      {"flt4", com_chartoflt4, com_varychartoflt4, com_mb_chartoflt4, com_mb_varychartoflt4, 4},
  };
  using DateReader = int (*)(const void*, int, void*, int, const char* const*,
                             const char* const*, int);
  using CellDateReader = int (*)(const void*, int, void*, int, const char* const*,
                                 const char* const*, int, const COM_CHARATTRIB*);
  struct DatePair {
    const char* name;
    DateReader plain, vary;
    CellDateReader cell, cellvary;
    int size;
  } dates[] = {
      {"datetime", com_chartodatetime, com_varychartodatetime, com_mb_chartodatetime,
       com_mb_varychartodatetime, 8},
      {"date4", com_chartodate4, com_varychartodate4, com_mb_chartodate4,
       com_mb_varychartodate4, 4},
  };
  // Targets start alike, so that bytes a reader leaves alone compare equal.
  auto fill = [](auto&... area) { (std::memset(area, 0xAB, sizeof area), ...); };
  for (const char* t : texts) {
    const std::string v = vary(t);
    for (const Pair& p : pairs) {
      // Eight bytes fit the largest target; comparing all eight also checks that bytes past size
      // stay alike.
      unsigned char a[8], b[8], c[8], d[8];
      fill(a, b, c, d);
      // The cell reader on the char source sets the code and bytes the other readers must match.
      const int want = p.cell(t, len(t), b, p.size, nullptr);
      EXPECT_EQ(p.plain(t, len(t), a, p.size), want) << p.name << " \"" << t << "\"";
      EXPECT_EQ(std::memcmp(a, b, 8), 0) << p.name << " \"" << t << "\"";
      EXPECT_EQ(p.cellvary(v.data(), len(t), d, p.size, nullptr), want) << p.name << " " << t;
      EXPECT_EQ(p.vary(v.data(), len(t), c, p.size), want) << p.name << " vary \"" << t << "\"";
      EXPECT_EQ(std::memcmp(c, b, 8), 0) << p.name << " vary \"" << t << "\"";
    }
    for (const DatePair& p : dates) {
      // Each text is read under orders -1, 1 and 2; in the date parse tests order 1 reads "4/1/00"
      // as 1 April and order 2 as 4 January.
      for (int order : {-1, 1, 2}) {
        unsigned char a[8], b[8], c[8];
        fill(a, b, c);
        const int want = p.cell(t, len(t), b, p.size, Com__Months, Com__Shortmonths, order, nullptr);
        EXPECT_EQ(p.plain(t, len(t), a, p.size, Com__Months, Com__Shortmonths, order), want)
            << p.name << " \"" << t << "\" order " << order;
        EXPECT_EQ(std::memcmp(a, b, 8), 0) << p.name << " \"" << t << "\"";
        EXPECT_EQ(p.vary(v.data(), len(t), c, p.size, Com__Months, Com__Shortmonths, order), want)
            << p.name << " vary \"" << t << "\"";
        EXPECT_EQ(std::memcmp(c, b, 8), 0) << p.name << " vary \"" << t << "\"";
      }
    }
  }
  // Where the float reader in no cell differs: past the largest float it
  // keeps the largest finite value of the sign.
  float f = 0;
  const std::string big = vary("-1e39");
  EXPECT_EQ(com_varychartoflt4(big.data(), 5, &f, 4), -1);
  EXPECT_EQ(f, -FLT_MAX);
  EXPECT_EQ(com_chartoflt4("1e39", 4, &f, 4), -1);
  EXPECT_EQ(f, FLT_MAX);
}
