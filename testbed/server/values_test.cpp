// Unit tests of the server's values (wire bytes and text, both ways) and
// of the procedure calls of language batches.
#include "values.h"

#include <gtest/gtest.h>

#include "proccall.h"
#include "textutil.h"

using namespace standin;

namespace {

// Unlike the library's helper, this one fills max_length with the fixed size when none is given
// and sets the scale; precision stays 0, so the numeric cases set it themselves.
ColumnFormat format(std::uint8_t type, std::uint32_t max = 0, std::uint8_t scale = 0) {
  ColumnFormat f;
  f.type = type;
  f.max_length = max ? max : static_cast<std::uint32_t>(fixed_size(type));
  f.scale = scale;
  return f;
}

// Two hex digits per byte; an odd last digit is dropped.
std::string bytes_of(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

}  // namespace

// Each case decodes the hex to text and encodes the text back, so one table checks both
// directions.
TEST(StandinValues, WireBytesAndTextBothWays) {
  struct Case {
    std::uint8_t type;
    std::uint32_t max;
    const char* hex;
    const char* text;
  } cases[] = {
      {56, 0, "fffffffe", "-2"},          {38, 4, "0000002a", "42"},        {38, 2, "fff7", "-9"},
      {38, 1, "ff", "255"},               {48, 0, "07", "7"},              {50, 0, "01", "1"},
      {109, 8, "4004000000000000", "2.5"}, {109, 4, "bfc00000", "-1.5"},   {62, 0, "c000000000000000", "-2"},
      {110, 8, "0000000180000002", "644245.0946"}, {110, 4, "fffffed4", "-0.0300"},
      {122, 0, "0000012c", "0.0300"},
      {111, 8, "00008eac0000012c", "2000-01-01 00:00:01.000"}, {111, 4, "8eac005a", "2000-01-01 01:30:00.000"},
      {61, 0, "0000000000000000", "1900-01-01 00:00:00.000"},
      {39, 10, "6869", "hi"},              {37, 10, "dead00", "0xdead00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A max of 0 takes the datatype's fixed size.
    ColumnFormat f = format(c.type, c.max);
    auto text = value_text(f, bytes_of(c.hex));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, c.text);
    WireValue back;
    ASSERT_TRUE(value_from_text(f, c.text, back));
    // Bytes must come back exactly, so each text is given in its canonical form, such as money
    // with four decimals.
    EXPECT_EQ(hex_digits(*back), c.hex);
  }
  // NULL, a value of the wrong size, texts that do not fit.
  EXPECT_FALSE(value_text(format(38, 4), WireValue{}));
  // Two bytes for a 4-byte int fails the fixed-size check.
  EXPECT_FALSE(value_text(format(56), std::string("\1\2", 2)));
  EXPECT_FALSE(value_text(format(111, 8), bytes_of("00000000ffffffff")));  // ticks beyond a day
  WireValue out;
  // 40000 is beyond the 2-byte signed range.
  EXPECT_FALSE(value_from_text(format(38, 2), "40000", out));
  // -1 is outside the unsigned 1-byte range.
  EXPECT_FALSE(value_from_text(format(48), "-1", out));
  EXPECT_FALSE(value_from_text(format(56), "12x", out));
  EXPECT_FALSE(value_from_text(format(111, 8), "not a date", out));
  EXPECT_TRUE(value_from_text(format(39, 3), "abcdef", out));
  EXPECT_EQ(*out, "abc");  // cut to the maximum length
  // A numeric value: sign byte and magnitude, with its scale.
  EXPECT_EQ(*value_text(format(108, 5, 2), bytes_of("0100003039")), "-123.45");
  // A magnitude shorter than the scale is padded to a leading "0.".
  EXPECT_EQ(*value_text(format(108, 5, 3), bytes_of("0000000005")), "0.005");
}

// Numeric texts become sign and magnitude in the bytes of their precision,
// rounded half away from zero to the scale; a smalldatetime is rounded to
// its minute, the last half minute of a day going to the next day.
TEST(StandinValues, NumericAndSmalldatetimeValuesFromText) {
  // Each case gives the precision, scale, input text and expected bytes.
  struct Case {
    int precision, scale;
    const char* text;
    const char* hex;  // nullptr: refused
  } cases[] = {
      {10, 2, "-12.345", "0100000004d3"}, {10, 2, "12.344", "0000000004d2"}, {10, 2, "7", "0000000002bc"},
      {10, 2, "-0.001", "000000000000"}, {1, 0, "9", "0009"},             {1, 0, "10", nullptr},
      {5, 2, "999.995", nullptr},        {18, 0, "1e3", "0000000000000003e8"}, {38, 0, "1", "0000000000000000000000000000000001"},
      {10, 2, "1.2.3", nullptr},         {10, 2, "-", nullptr},               {10, 2, "", nullptr},
  };
  // A sign byte plus the bytes of the largest magnitude: 9 fits in one byte, so precision 1 takes
  // 2.
  EXPECT_EQ(numeric_length(1), 2u);
  EXPECT_EQ(numeric_length(10), 6u);
  EXPECT_EQ(numeric_length(18), 9u);
  EXPECT_EQ(numeric_length(38), 17u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // max_length follows the precision so that encoded_size agrees with numeric_length.
    ColumnFormat f = format(108, static_cast<std::uint32_t>(numeric_length(c.precision)),
                            static_cast<std::uint8_t>(c.scale));
    f.precision = static_cast<std::uint8_t>(c.precision);
    WireValue out;
    // The success flag must match whether bytes are expected, and on success the bytes must match
    // too.
    ASSERT_EQ(value_from_text(f, c.text, out), c.hex != nullptr);
    if (c.hex) {
      EXPECT_EQ(hex_digits(*out), c.hex);
    }
  }
  // Cases around minute boundaries and both ends of the 2-byte day range.
  struct DateCase {
    const char* text;
    const char* hex;
  } dates[] = {
      {"2000-01-01 01:30:29.996", "8eac005a"},
      {"2000-01-01 01:30:30.000", "8eac005b"},
      {"2000-01-01 23:59:30.000", "8ead0000"},
      {"2079-06-06 23:59:29.000", "ffff059f"},
      {"2079-06-06 23:59:30.000", nullptr},
      {"1899-12-31 12:00:00.000", nullptr},
  };
  for (const DateCase& d : dates) {
    SCOPED_TRACE(d.text);
    WireValue out;
    // Type 111 with width 4 is the smalldatetime encoding.
    ASSERT_EQ(value_from_text(format(111, 4), d.text, out), d.hex != nullptr);
    if (d.hex) {
      EXPECT_EQ(hex_digits(*out), d.hex);
    }
  }
}

// Each class binds as its own kind: an integer as int64, money as a double from its text, binary
// as a blob, a datetime as its stored text, NULL as null.
TEST(StandinValues, BindValuesByClass) {
  EXPECT_EQ(bind_value(format(38, 4), bytes_of("0000002a")).i, 42);
  // 0x6d60 is 28000 units, which money_text writes as "2.8000" and strtod reads as 2.8.
  EXPECT_EQ(bind_value(format(110, 8), bytes_of("0000000000006d60")).d, 2.8);
  EXPECT_EQ(bind_value(format(37, 4), bytes_of("cafe")).kind, BindValue::blob);
  EXPECT_EQ(bind_value(format(111, 8), bytes_of("00008eac0000012c")).s, "2000-01-01 00:00:01.000");
  EXPECT_EQ(bind_value(format(39, 4), WireValue{}).kind, BindValue::null);
}

TEST(StandinValues, LanguageCallsReadTheirParameters) {
  std::vector<Tok> toks;
  std::string err;
  // Covers a doubled quote inside text, a negative int, a float, 0x binary, null, a bare word and
  // a named output parameter.
  ASSERT_TRUE(tokenize("echo_params @a = 'it''s', -5, 2.5, 0xcafe, null, bare, @o = 7 output", toks, err));
  ProcCall call;
  ASSERT_TRUE(parse_language_call(toks, call, err)) << err;
  EXPECT_EQ(call.name, "echo_params");
  ASSERT_EQ(call.params.size(), 7u);
  const char* want[] = {
      "@a status=0 type=39 length=4 data=69742773 value=it's",
      "(unnamed) status=0 type=38 length=4 data=fffffffb value=-5",
      "(unnamed) status=0 type=109 length=8 data=4004000000000000 value=2.5",
      "(unnamed) status=0 type=37 length=2 data=cafe value=0xcafe",
      "(unnamed) status=0 type=39 length=4 data=NULL value=NULL",
      "(unnamed) status=0 type=39 length=4 data=62617265 value=bare",
      "@o status=1 type=38 length=4 data=00000007 value=7",
  };
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(describe_param(call.params[i]), want[i]);
  // Names match without regard to case or the "@"; when no name matches, the number picks a
  // parameter by its position among the unnamed ones.
  EXPECT_EQ(find_param(call, "o", 0), &call.params[6]);
  EXPECT_EQ(find_param(call, "@A", 9), &call.params[0]);
  EXPECT_EQ(find_param(call, "@none", 1), &call.params[2]);  // by position among the unnamed
  // Each batch tokenizes but must fail to parse: a name with no value, a variable as a value, two
  // values without a comma, and a misspelled output.
  for (const char* bad : {"p @a", "p @a = @b", "p 1 2", "p 'x' outpt"}) {
    ASSERT_TRUE(tokenize(bad, toks, err));
    EXPECT_FALSE(parse_language_call(toks, call, err)) << bad;
  }
}
