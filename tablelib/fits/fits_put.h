// Puts of values into FITS cells, shared by every writer of cells (one
// element or an array of one cell, fits_element.cpp; a column range,
// fits_range.cpp; a row, fits_rows.cpp; and so appends and copies): the
// values of a put are converted by the column's rules (fits_rules.h) into
// the stored values a run of elements takes, every one of them checked
// before anything of the put is written, so that a refused value leaves the
// table as it was; then written, undefined elements as the column's null
// kind makes them (fits_nulls.h), and the cells that now hold values told
// to fits_nulls.h.
//
// A run is n elements from element `first` of row `row` on, going on into
// the rows after it as CFITSIO does (a column range of a column of one
// element a row is one run).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>

#include "fits_nulls.h"
#include "fits_rules.h"
#include "fits_table.h"

namespace tbfits {

// Where value j of a put goes, for its refusal (and a bit column's last
// byte): its row and element.
struct Place {
  int row;
  long long element;
};
// Values j of a run: element first + j of row `row` (one cell), or row
// row + j (one element a row).
struct CellPlaces {
  int row;
  long long first;
  Place operator()(int j) const { return {row, first + j}; }
};
struct RowPlaces {
  int row;
  Place operator()(int j) const { return {row + j, 1}; }
};

// Checks the values v[0..n) of caller type T (double, float, int, short,
// bool, or std::string: a text as text_value reads it) as a put converts them by the column's rules,
// writing nothing: the first refused, in order, is raised, naming its row
// (places(j)).  An undefined value into a column without a null is
// refused.
template <class T, class Places>
void check_run(const tbl::Table* tp, const tbl::Column* cp, const Rules& r, const T* v, int n,
               Places places);

// A whole put of the values v[0..n) of caller type T into the run from
// element `first` of row `row` (elements of one cell where `one_cell`,
// else element 1 of rows row .. row + n - 1, a column of one element a
// row): converted and checked whole (unless `checked`: check_run made the
// checks), then written, window by window in bounded memory.  An
// undefined value is written as the column's null where it has one (its
// TNULL, a NaN, the null logical), else the cell waits for one.  Not for
// string columns (put_texts).  Raises a refusal before anything is
// written, and a failure of the file.
template <class T>
void put_run(tbl::Table* tp, tbl::Column* cp, const Rules& r, int row, long long first, int n, const T* v,
             bool one_cell, bool checked = false);

// The same of the few elements of one cell (from element `first` of row
// `row`) where every one is stored as it is (no refusal, none waits for
// a null): true, written; false, nothing written, where put_run must
// put them.
template <class T>
bool put_cell(tbl::Table* tp, tbl::Column* cp, const Rules& r, int row, int first, int n, const T* v);

// One value of a put across columns (a row), converted and checked first
// (prepare: raises its refusal), written after every other column's
// value is checked (write_prepared).
struct Prepared {
  Stored s;
  bool undefined = false;
  std::string text;  // a string column's
};
template <class T>
Prepared prepare(const tbl::Table* tp, const tbl::Column* cp, const Rules& r, int row, const T& v);
void write_prepared(tbl::Table* tp, tbl::Column* cp, const Rules& r, int row, const Prepared& p);

// Puts of strings and into string columns: texts v[0..n) into the run
// (cut to `maxch` characters and to the column's width; an undefined one
// written as the column makes a string undefined).
void put_texts(tbl::Table* tp, tbl::Column* cp, int row, long long first, int n, const std::string* v,
               int maxch);
// The text a number of caller type T is written as into a string column
// ("%-25.16g" of a double, "%-15.7g" of a real, "%-10d" of an int or
// short, "yes" or "no" of a bool), false for an undefined one.
template <class T>
bool number_text(T v, std::string& text);

}  // namespace tbfits
