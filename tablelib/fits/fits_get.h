// Gets of values from FITS cells, shared by every reader of cells (one
// element or an array of one cell, fits_element.cpp; a column range,
// fits_range.cpp; and so rows and copies): the stored values of a run
// read as stored, a window at a time, and converted by the column's rules
// (fits_rules.h) into the caller's type.  A run is n elements from element
// `first` of row `row` on, going on into the rows after it.
#pragma once

#include "fits_rules.h"
#include "fits_table.h"

namespace tbfits {

// Reads the values of caller type T (double, float, int, short, bool) of
// the run from element `first` of row `row` (elements of one cell where
// `one_cell`, else element 1 of rows row .. row + n - 1) into out[0..n),
// the undefined ones as T's undefined value (false for a bool) and, where
// `nulls` is given, flagged there.  A value that reads as T's undefined
// value but is a value in the file (and a 64-bit integer no double holds,
// for a double) is refused, naming its row, with the values before it
// read; so is a failure of the file, at the element it meets.  Not for
// columns whose cells are refused, nor ASCII fields of 64-bit integers
// (read by their texts).
template <class T>
void get_run(tbl::Table* tp, const tbl::Column* cp, const Rules& r, int row, long long first, int n, T* out,
             bool* nulls, bool one_cell);

// The same of the few elements of one cell (from element `first` of row
// `row`), read by one call of CFITSIO where the cell's values can be
// read so without looking further: true; false, nothing to report,
// where get_run must read them (a value to tell from a null, a failure).
template <class T>
bool get_cell(tbl::Table* tp, const tbl::Column* cp, const Rules& r, int row, int first, int n, T* out);

}  // namespace tbfits
