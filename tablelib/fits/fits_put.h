// The conversions and checks of a number put into a FITS cell, shared by
// every writer of cells (one cell or array, fits_element.cpp; a range of
// rows).  A refusal names the column and the row, and each is made for
// every value of a put before anything of it is written.  A writer of
// cells also tells fits_nulls.h what it wrote (cells_put, rows_put), and
// writes undefined elements through write_undefined.
#pragma once

#include "fits_table.h"

namespace tbfits {

// How a number of another type is stored in a column of the library's int
// or short type (B, I, J and X unscaled; an ASCII integer field): the
// integer nearest it, halves away from zero, in `v`; false where the type
// holds no such integer (its least value held: -2147483648 of an int
// column, -32768 of a short one), and the element is then written
// undefined.
bool integer_put(const tbl::Column* cp, double d, long long& v);

// Refuses the stored integer `v` of a put into element `element` of a
// byte column (B) or of a bit column (X, whose elements are the bytes of
// its bits) that is no byte (CFITSIO would write the nearest end of the
// type, and then fail, or, for bits, not), or that sets bits past a bit
// column's last (9X: the last byte's lowest seven).
void refuse_byte(const tbl::Table* tp, const tbl::Column* cp, int row, int element, long long v);

// Refuses the stored integer `v` of a put into an unscaled integer column
// where it reads as undefined (null_as_read: the column's TNULL, or, of a
// J column whose TNULL is outside 32 bits, its low 32 bits), unless that is
// the library's own undefined value of the column's type.
void refuse_tnull(const tbl::Table* tp, const tbl::Column* cp, int row, long long v);

// True for a binary K column scaled by a fraction (one that reads as
// doubles), and the stored integer of the number d put into it: (d -
// TZERO) / TSCAL, halves away from zero, as CFITSIO stores it, refused
// where 64 bits do not hold it (2^63 too, which CFITSIO lets through to
// wrap) or it is the column's TNULL.
bool fraction_k(const tbl::Table* tp, const tbl::Column* cp);
long long fraction_k_stored(const tbl::Table* tp, const tbl::Column* cp, int row, double d);

// The stored integer of the integer v put into a binary K column of
// integers (wide: unscaled, or scaled by whole numbers), worked out
// exactly ((v - TZERO) / TSCAL, halves away from zero): refused where 64
// bits do not hold it (-1 of an unsigned column, TZERO 2^63) or it is the
// column's TNULL.
long long wide_stored(const tbl::Table* tp, const tbl::Column* cp, int row, __int128 v);

// Refuses a number that an ASCII table's number field is too narrow for
// (CFITSIO writes it cut, then fails): its text as CFITSIO writes it by the
// column's TFORM (Iw rounded, Fw.d, Ew.d and Dw.d) longer than w.
void refuse_wide_field(tbl::Table* tp, const tbl::Column* cp, int row, double d);

// Refuses a number put into a column of another kind than those above
// where it would not be kept: a finite one that a float column of a
// binary table (E, scaled or not) would store as an infinity, an infinity
// or a NaN in an ASCII table (its field holds a number's text), and one
// that a scaled integer column (unsigned ones, TZERO 32768) would store as
// its TNULL or cannot store at all (past its integers' ends, where CFITSIO
// would write the end before it fails; an infinity, a NaN).
void check_number(const tbl::Table* tp, const tbl::Column* cp, int row, double d);

}  // namespace tbfits
