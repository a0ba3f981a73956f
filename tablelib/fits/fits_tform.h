// Column formats of FITS tables: TFORM codes in both directions and the
// translation of print formats into display formats (TDISP).
#pragma once

#include <string>
#include <string_view>

namespace tbftform {

// What a TFORM says about a column.  Types are column data type codes
// (1 bool, 3 short, 4 int, 6 real, 7 double, -N string of N characters).
struct ColumnForm {
  int storage_type = 0;  // type as stored in the file
  int data_type = 0;     // type as callers see it (differs for scaled integers)
  int nelem = 1;         // array length
  int length = 0;        // cell length in 2-byte characters
  char letter = 0;       // the TFORM type letter, upper case
  bool wide = false;     // 64-bit integers (binary K, ASCII I of 10 digits or more)
                         // held as doubles
};

// The largest whole TSCAL and TZERO of a binary K column that keeps it
// integers (ColumnForm::wide): each value, stored * TSCAL + TZERO, is then
// an integer of less than 2^118, held exactly in 128 bits.
inline constexpr double kWideScale = 9007199254740992.0;  // 2^53
inline constexpr double kWideZero = 18446744073709551616.0;  // 2^64

// Binary-table TFORM (rL or rAw) with the column's scaling.  A scaled E
// column is double, as scaled integer columns are promoted: its physical
// values need more than a float.  K (64-bit integers) is double too, marked
// wide, unscaled or with a whole scale and offset (kWideScale, kWideZero).  A repeat of 0 is a column without elements (array length 0).
// Refuses complex columns (C, M), variable-length arrays and anything it does not
// recognize (including a zero repeat or width for A) with kErrGeneral.
ColumnForm tbftyb(std::string_view tform, double tscal, double tzero);

// ASCII-table TFORM (Aw, Dw.d, Ew.d, Fw.d, Iw); array length 1.  Real
// columns (D, E, F) and scaled I columns are double: CFITSIO reads their
// decimal text as a double, which a float would round.  An unscaled I
// column of 10 characters or more may hold integers beyond an int: it is
// double, marked wide.
ColumnForm tbftya(std::string_view tform, double tscal, double tzero);

// The binary-table TFORM written for a column of the given storage type and
// array length (1J, 10E, 20A, 60A20).
std::string binary_tform(int storage_type, int nelem);

// The TDIM written beside the TFORM of a column of several strings
// ("(6,3)" beside 18A6: three strings of six characters, which readers
// that know no rAw form read so too); "" for any other column.
std::string string_array_tdim(int storage_type, int nelem);

// Print format ("%12.5g", "%-20s") to display format ("G12.5", "A20");
// refuses an unknown conversion with kErrGeneral "bad print format `%s'".
// Every display format has a width: `width`, the column's display width
// (tbcigi's), where the print format gives none ("%g" of a double column:
// "G25.6"); F, E and G take six digits after the point where it gives
// none, as C does.
std::string tbfptf(std::string_view print_format, int width);

// The display format (TDISP) of a binary-table column stored as
// `storage_type`, of display width `width`: tbfptf's, except that an
// integer display of a float or double column ("%20d" of 64-bit integers
// held as doubles, an octal `O12' of a scaled column copied) becomes Fw.0,
// as FITS allows Iw, Ow, Zw and Bw for integer columns only, and an
// exponent display too narrow for its digits (E8.4, which an ASCII
// table's D8.4 gives) is widened to hold them (E9.4).
std::string column_display(int storage_type, std::string_view print_format, int width);

// TFORM for a new column of an ASCII table.
std::string tbftfo(int data_type, int display_width, std::string_view print_format);

// The width in a print format (the number after "%" or "%-"), -1 when none.
int print_width(std::string_view print_format);

}  // namespace tbftform
