/*
 * Checks the iso_1 character tables and the functions built on them: edge bytes of the case and
 * class columns, that every com_* answer matches the current map byte for byte, the flat type map
 * and attribute record, and unsigned and case-folded comparisons. The IntText tests then drive the
 * text-to-integer readers at three widths and the integer and ASCII writers, passing the iso_1
 * record from com_get_charattrib where one is taken.
 */
#include "comnlib/com_charclass.h"
#include "comnlib/com_inttext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// 0xDF, 0xFF, 0xD7 and 0xF7 have no case partner, and 0xA0 is upper but not space in this map.
TEST(CharClass, Iso1MapEdges) {
  EXPECT_TRUE(com_isspace(0x0E));
  EXPECT_FALSE(com_isspace(0x85));
  EXPECT_FALSE(com_isspace(0xA0));
  EXPECT_TRUE(com_isupper(0xA0));
  EXPECT_EQ(com_toupper(0xFF), 0xFF);
  EXPECT_EQ(com_toupper(0xDF), 0xDF);
  EXPECT_EQ(com_toupper(0xF7), 0xF7);
  EXPECT_EQ(com_tolower(0xC0), 0xE0);
  EXPECT_EQ(com_tolower(0xD7), 0xD7);
  EXPECT_TRUE(com_isgraph(' '));
  EXPECT_FALSE(com_isgraph(0x7F));
  EXPECT_EQ(com_isxdigit('a'), COM_CL_XDIGIT);  // the masked bits themselves
  EXPECT_EQ(com_isdigit('7'), COM_CL_DIGIT);
  EXPECT_EQ(com_tolower('Q'), 'q');
  EXPECT_EQ(com_toupper('q' + 256), 'Q');  // only the low 8 bits index
}

// The case forms and classes come from the current character map, which is
// the iso_1 map.
TEST(CharClass, CurrentMapIsTheOneConsulted) {
  // The functions read Com_Iso1_charmap directly, so the pointer must name that same map for the
  // per-byte comparison to mean anything.
  ASSERT_EQ(Com_charmap, &Com_Iso1_charmap);
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const auto& e = (*Com_charmap)[b];
    EXPECT_EQ(com_toupper(b), e[0]);
    EXPECT_EQ(com_tolower(b), e[1]);
    EXPECT_EQ(com_isdigit(b), e[3] & COM_CL_DIGIT);
    EXPECT_EQ(com_isspace(b), e[3] & COM_CL_SPACE);
    EXPECT_EQ(com_isgraph(b), e[3] & COM_CL_PRINT);
  }
}

TEST(CharClass, TypeMapAndAttrib) {
  const std::uint8_t* tm = com_get_typemap();
  // Field 2 of each four-byte entry is the token kind, field 3 the class, field 1 the lower form.
  EXPECT_EQ(tm[4 * '$' + 2], COM_TK_CURRENCY);
  EXPECT_EQ(tm[4 * 0xA4 + 2], COM_TK_CURRENCY);
  EXPECT_EQ(tm[4 * '"' + 2], COM_TK_QUOTE);
  // Space in the type map, though com_isspace(0xA0) is false.
  EXPECT_EQ(tm[4 * 0xA0 + 3], COM_CL_SPACE);
  EXPECT_EQ(tm[4 * 'A' + 1], 'a');
  const COM_CHARATTRIB* a = com_get_charattrib();
  EXPECT_STREQ(a->name, "iso_1");
  EXPECT_EQ(a->flags[0], 1);
  EXPECT_EQ(a->typemap, tm);
  EXPECT_EQ(a->soundex[static_cast<unsigned char>('R')], '6');
  EXPECT_EQ(a->soundex[static_cast<unsigned char>('e')], '0');
}

TEST(CharClass, UnsignedComparisons) {
  EXPECT_LT(com_unsignstrcmp("a", "a\xE9"), 0);
  // The end of "a" (0) meets 0xE9, giving 0 - 0xE9.
  EXPECT_EQ(com_unsignstrcmp("a", "a\xE9"), -0xE9);
  EXPECT_EQ(com_unsignstrcmp("", ""), 0);
  // With n of 0 or less neither pointer is read, so null is accepted.
  EXPECT_EQ(com_unsignstrncmp(nullptr, nullptr, 0), 0);
  EXPECT_EQ(com_unsignstrncmp(nullptr, nullptr, -3), 0);
  EXPECT_NE(com_unsignstrncmp("ab\0x", "ab\0y", 4), 0);  // a NUL is not an end
  EXPECT_EQ(com_unsignstricmp("ABC", "abc"), 0);
  // std::tolower in the C locale leaves 0xC9 unfolded.
  EXPECT_NE(com_unsignstricmp("\xC9", "\xE9"), 0);
}

TEST(CharClass, CaseFoldedComparisonOfNBytes) {
  struct {
    const char *a, *b;
    int n, sign;
  } cases[] = {
      {"ABC", "abd", 2, 0},     {"ABC", "abd", 3, -1},  {"abd", "ABC", 3, 1},
      {"a\0X", "A\0x", 3, 0},  // a NUL is compared like any byte, not an end
      {"a\0X", "A\0y", 3, -1}, {"\xE9", "a", 1, 1},  // unsigned bytes
      {"Zor_Kelvar", "zOR_kELVAR", 10, 0},
  };
  for (auto c : cases) {
    int r = com_unsignstrnicmp(c.a, c.b, c.n);
    // Only the sign is checked, since the magnitude is a byte difference.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " " << c.b << " " << c.n;
  }
  // n below 1 reads neither area.
  EXPECT_EQ(com_unsignstrnicmp(nullptr, nullptr, 0), 0);
  EXPECT_EQ(com_unsignstrnicmp(nullptr, nullptr, -5), 0);
}

// A result code and value per reader width: the cases give 4 where a value is read, 0 for empty
// text, -2 for malformed text and -1 when out of range.
struct IntCase {
  const char* text;
  int r4, v4, r2, v2, r1, v1;
};

TEST(IntText, Readers) {
  const IntCase cases[] = {
      {"", 0, 0, 0, 0, 0, 0},
      {"   ", 4, 0, 4, 0, 4, 0},
      {"  -12  ", 4, -12, 4, -12, -1, 0xF4},
      {"+ 7", 4, 7, 4, 7, 4, 7},
      {"1 2", -2, 1, -2, 0, -2, 0},
      {"--1", -2, 0, -2, 0, -2, 0},
      {"+-1", -2, 0, -2, 0, -2, 0},
      {"255", 4, 255, 4, 255, 4, 255},
      {"256", 4, 256, 4, 256, -1, 0},
      {"-32769", 4, -32769, -1, 32767, -1, 0xFF},
      {"2147483647", 4, 2147483647, -1, -1, -1, 0xFF},
      {"2147483648", -1, 0, -1, 0, -1, 0},
      {"-2147483648", 4, -2147483647 - 1, -1, 0, -1, 0},
  };
  for (const auto& c : cases) {
    int len = static_cast<int>(std::strlen(c.text));
    std::int32_t v4 = 99;
    std::int16_t v2 = 99;
    std::uint8_t v1 = 99;
    EXPECT_EQ(com__chtoi4_mb(c.text, len, &v4, nullptr), c.r4) << c.text;
    if (c.r4 > 0) {
      EXPECT_EQ(v4, c.v4) << c.text;
    }
    EXPECT_EQ(com__chtoi2_mb(c.text, len, &v2, nullptr), c.r2) << c.text;
    if (c.r2 == 4) {
      EXPECT_EQ(v2, c.v2) << c.text;
    }
    // When both wider readers fail, the 2-byte output is expected cleared to 0, not left at 99.
    if (c.r2 <= 0 && c.r4 <= 0) {
      EXPECT_EQ(v2, 0) << c.text;
    }
    EXPECT_EQ(com__chtoi1_mb(c.text, len, &v1, com_get_charattrib()), c.r1) << c.text;
    // On a 1-byte overflow whose 32-bit read succeeded, the low byte is kept: -12 is 0xFFFFFFF4,
    // giving 0xF4.
    if (c.r1 == 4 || (c.r1 == -1 && c.r4 == 4)) {
      EXPECT_EQ(v1, c.v1) << c.text;
    }
  }
}

TEST(IntText, ItocharAndConv2ascii) {
  char buf[16];
  // Six characters do not fit width 4, so one '*' is written and 1 returned; width 0 writes all
  // six.
  EXPECT_EQ(com__itochar(-12345, buf, 4), 1);
  EXPECT_EQ(buf[0], '*');
  EXPECT_EQ(com__itochar(-12345, buf, 0), 6);
  EXPECT_EQ(std::string(buf, 6), "-12345");
  char out[16];
  // Letters are lowered and other bytes kept; 830 shows the output size of 3 caps the count.
  int n = com__conv2ascii("AbC -1.5", 8, out, sizeof out, com_get_charattrib());
  EXPECT_EQ(std::string(out, static_cast<size_t>(n)), "abc -1.5");
  EXPECT_EQ(com__conv2ascii("ABCDEF", 6, out, 3, com_get_charattrib()), 3);
}
