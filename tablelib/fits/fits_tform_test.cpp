// TFORM reading and writing, display formats.
#include "fits_tform.h"

#include <gtest/gtest.h>
#include <string>

#include "vos/error.h"

using namespace tbftform;

namespace {

std::string error_of(void (*f)()) {
  try {
    f();
  } catch (const vos::Error& e) {
    return std::to_string(e.code()) + ":" + e.message();
  }
  return "none";
}

std::string tyb_error(const char* tform) {
  try {
    tbftyb(tform, 1.0, 0.0);
  } catch (const vos::Error& e) {
    return std::to_string(e.code()) + ":" + e.message();
  }
  return "none";
}

}  // namespace

TEST(FitsTform, BinaryForms) {
  struct Case { const char* tform; double scal, zero; int st, dt, nelem, len; };
  const Case cases[] = {
      {"20A", 1, 0, -20, -20, 1, 10},   {"60A20", 1, 0, -20, -20, 3, 30},
      {"1J", 0.5, 0, 4, 7, 1, 4},       {"J", 1, 0, 4, 4, 1, 2},
      {"8X", 1, 0, 3, 3, 1, 1},         {"9X", 1, 0, 3, 3, 2, 2},
      {"3I", 1, 100, 3, 6, 3, 6},       {"1B", 1, 0, 3, 3, 1, 1},
      {"2d", 1, 0, 7, 7, 2, 8},
      {"4E", 1, 0, 6, 6, 4, 8},         {"1L", 1, 0, 1, 1, 1, 2},
      {"1A", 1, 0, -1, -1, 1, 1},
      // A scaled float needs a double for its physical values.
      {"1E", 1, 2450868.5, 6, 7, 1, 4}, {"2E", 0.5, 0, 6, 7, 2, 8},
      // A scaled 16-bit integer is real only where a float holds all its
      // values: a whole offset within 24 bits and no scale.
      {"1I", 1, 32768, 3, 6, 1, 2},     {"1I", 1, 16744448, 3, 6, 1, 2},
      {"1I", 1, 16744449, 3, 7, 1, 4},  {"1I", 1, 0.5, 3, 7, 1, 4},
      {"2B", 0.001, 2450868.5, 3, 7, 2, 8},
      // 64-bit integers are held as doubles; a zero repeat has no elements.
      {"1K", 1, 0, 7, 7, 1, 4},         {"0D", 1, 0, 7, 7, 0, 0},
      {"0J", 1, 0, 4, 4, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tform);
    ColumnForm f = tbftyb(c.tform, c.scal, c.zero);
    EXPECT_EQ(f.storage_type, c.st);
    EXPECT_EQ(f.data_type, c.dt);
    EXPECT_EQ(f.nelem, c.nelem);
    EXPECT_EQ(f.length, c.len);
    EXPECT_EQ(f.wide, std::string(c.tform) == "1K");
  }
  // 64-bit integers with a whole scale and offset stay integers (unsigned
  // ones: TZERO = 2^63); with any other they are doubles as read.
  EXPECT_TRUE(tbftyb("1K", 1, 9223372036854775808.0).wide);
  EXPECT_TRUE(tbftyb("1K", 2, -3).wide);
  EXPECT_FALSE(tbftyb("1K", 0.5, 0).wide);
  EXPECT_FALSE(tbftyb("1K", 1, 0.5).wide);
  EXPECT_FALSE(tbftyb("1K", 1, 3.7e19).wide);
}

TEST(FitsTform, BinaryRefusals) {
  EXPECT_EQ(tyb_error("1M"), "1:can't handle complex double precision");
  EXPECT_EQ(tyb_error("1C"), "1:can't handle complex single precision");
  EXPECT_EQ(tyb_error("1PE(10)"), "1:can't handle variable length arrays");
  EXPECT_EQ(tyb_error("1W"), "1:unrecognized TFORM:  `1W'");
  // A zero width or a zero repeat for strings would divide by zero or give a
  // type-0 column: both are refused.
  EXPECT_EQ(tyb_error("20A0"), "1:unrecognized TFORM:  `20A0'");
  EXPECT_EQ(tyb_error("0A"), "1:unrecognized TFORM:  `0A'");
  EXPECT_EQ(tyb_error("10A20"), "1:unrecognized TFORM:  `10A20'");
  EXPECT_EQ(tyb_error(""), "1:unrecognized TFORM:  `'");
  EXPECT_EQ(tyb_error("2J3"), "1:unrecognized TFORM:  `2J3'");
}

TEST(FitsTform, AsciiForms) {
  ColumnForm a = tbftya("A12", 1, 0);
  EXPECT_EQ(a.data_type, -12);
  EXPECT_EQ(a.length, 6);
  // CFITSIO reads an ASCII real's text as a double, which a float rounds.
  EXPECT_EQ(tbftya("E15.7", 1, 0).data_type, 7);
  EXPECT_EQ(tbftya("F8.3", 1, 0).data_type, 7);
  EXPECT_EQ(tbftya("F8.3", 1, 0).storage_type, 7);
  EXPECT_EQ(tbftya("D25.17", 1, 0).length, 4);
  EXPECT_EQ(tbftya("I9", 1, 0).data_type, 4);
  // Ten characters or more may hold integers beyond an int.
  EXPECT_EQ(tbftya("I10", 1, 0).data_type, 7);
  EXPECT_TRUE(tbftya("I20", 1, 0).wide);
  EXPECT_FALSE(tbftya("I9", 1, 0).wide);
  // A scaled I column is double, whatever its print width.
  EXPECT_EQ(tbftya("I7", 0.001, 0).data_type, 7);
  EXPECT_EQ(tbftya("I10", 1, 100).data_type, 7);
  // A scaled float needs a double, as in a binary table.
  EXPECT_EQ(tbftya("E15.7", 1, 2450868.5).data_type, 7);
  EXPECT_EQ(tbftya("F8.3", 0.5, 0).length, 4);
  // Text columns up to the model's 1022 characters, as in binary tables.
  EXPECT_EQ(tbftya("A1022", 1, 0).data_type, -1022);
  EXPECT_THROW(tbftya("A1023", 1, 0), vos::Error);
  EXPECT_THROW(tbftya("A", 1, 0), vos::Error);
  EXPECT_THROW(tbftya("L5", 1, 0), vos::Error);
}

TEST(FitsTform, WrittenForms) {
  EXPECT_EQ(binary_tform(4, 1), "1J");
  EXPECT_EQ(binary_tform(6, 10), "10E");
  EXPECT_EQ(binary_tform(-20, 1), "20A");
  EXPECT_EQ(binary_tform(-20, 3), "60A20");
  EXPECT_EQ(binary_tform(1, 1), "1L");
  EXPECT_EQ(binary_tform(3, 2), "2I");
  EXPECT_EQ(binary_tform(7, 1), "1D");
}

// Every display format has a width (the column's display width where the
// print format gives none) and F, E and G their digits after the point,
// as FITS asks (fitsverify refuses "G", "F.3" or "E25").
TEST(FitsTform, DisplayFormats) {
  struct Case { const char* pf; int width; const char* disp; };
  const Case cases[] = {
      {"%12.5g", 25, "G12.5"}, {"%-20s", 8, "A20"},     {"%11d", 25, "I11"},
      {"%6b", 25, "L6"},       {"%05d", 25, "I5.5"},    {"%12.2h", 25, "F16.6"},
      {"%12h", 25, "F16.4"},   {"%10.1m", 25, "F12.3"}, {"%25.16g", 25, "G25.16"},
      {"%8x", 25, "Z8"},       {"%7.3e", 25, "E7.3"},   {"%g", 25, "G25.6"},
      {"%d", 25, "I25"},       {"%x", 25, "Z25"},       {"%o", 25, "O25"},
      {"%e", 25, "E25.6"},     {"%s", 8, "A8"},         {"%.3f", 25, "F25.3"},
      {"%12g", 25, "G12.6"},   {"%-20.5s", 8, "A20"},   {"%8.3d", 25, "I8.3"},
      // No digits after the point, or none at least, as given.
      {"%10.0f", 25, "F10.0"}, {"%5.0d", 25, "I5.0"},   {"%9.0e", 25, "E9.0"},
      // Digits beside a 0 flag (as TDISP `I8.3' and `I5.0' read): C pads
      // with blanks then, so the display is of those digits, not zeros.
      {"%08.3d", 25, "I8.3"},  {"%05.0d", 25, "I5.0"},  {"%06.2x", 25, "Z6.2"},
  };
  for (const auto& c : cases) EXPECT_EQ(tbfptf(c.pf, c.width), c.disp) << c.pf;
  EXPECT_EQ(column_display(7, "%d", 25), "F25.0");
  EXPECT_EQ(column_display(4, "%5.0d", 25), "I5.0");
  EXPECT_EQ(error_of([] { tbfptf("%12q", 25); }), "1:bad print format `%12q'");
  EXPECT_THROW(tbfptf("", 25), vos::Error);
}

TEST(FitsTform, StringArraysHaveTheirDimensions) {
  EXPECT_EQ(string_array_tdim(-6, 3), "(6,3)");
  EXPECT_EQ(string_array_tdim(-6, 1), "");
  EXPECT_EQ(string_array_tdim(4, 3), "");
}

TEST(FitsTform, AsciiTformForNewColumns) {
  EXPECT_EQ(tbftfo(-12, 12, "%-12s"), "A12");
  EXPECT_EQ(tbftfo(4, 11, "%11d"), "I11");
  EXPECT_EQ(tbftfo(6, 15, "%15.7g"), "E15.7");
  EXPECT_EQ(tbftfo(7, 25, "%25.16g"), "D25.16");
  EXPECT_EQ(error_of([] { tbftfo(1, 6, "%6b"); }),
            "1:Boolean column not supported in FITS ASCII table");
  EXPECT_EQ(error_of([] { tbftfo(7, 10, "%10.3f"); }),
            "1:Use E format for double precision in FITS ASCII table");
  EXPECT_EQ(error_of([] { tbftfo(6, 10, "%10d"); }),
            "1:Use simple Fortran format for new column in FITS ASCII table");
}
