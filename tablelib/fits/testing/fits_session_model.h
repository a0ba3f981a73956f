// The model of the random change session test of FITS tables: what
// docs/tables.md says a FITS table keeps of each call, written from that
// text and not from the library's code, all of it here.  It says of each
// put (one element, an array, a column range, a row across columns, of
// every caller type) whether it is refused whole or what each cell then
// holds; how a cell is made undefined and which null a column takes when
// its cells wait for one; what astropy reads of the table the sessions
// leave; and what a copy through each storage type keeps, or that it is
// refused.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tablelib/fits/testing/fits_session_case.h"

namespace fitsession {

// ---- nulls ----------------------------------------------------------------------------------------

// How a cell of a column is made undefined ("Undefined cells and the
// nulls they take"): its null (a TNULL, a NaN, the logical's null byte),
// blanks (a string), waiting for a null the column is still to choose,
// or not at all (bits, scaled columns without a TNULL: refused).
enum class Null { kNull, kBlank, kWaits, kNone };
Null null_kind(const Column& col);
// Whether the column's TNULL is one of its stored integers.
bool tnull_of_type(const Column& col);
// The stored value that reads undefined as CFITSIO and the library read
// it (a J column's TNULL outside 32 bits: its low 32 bits); false: none.
bool read_null(const Column& col, long long& v);

// A new cell of a column (a row added): undefined as its kind makes it,
// clear where it has no undefined value.
std::vector<Elem> new_cell(const Column& col);
// Sets an element undefined as its column's kind does (kNone refused
// before).
void undefine(const Column& col, Elem& e);
// The columns with waiting cells take their nulls (before a read, a
// header change, a column added, the close): false where one cannot, its
// index in `which`.
bool settle(std::vector<Column>& cols, int& which);

// ---- puts -----------------------------------------------------------------------------------------

// Whether the model knows what a value of caller type `type` (and, of a
// text, this text) becomes in the column: numbers and texts into number
// columns, texts and ints into string columns, the texts of logicals
// (yes, no, T, F, INDEF) into logical ones.  A call it does not know is
// not made.
bool known(const Column& col, const Value& v);

// What one value put into element `element` (from 1) of a cell of `col`
// becomes: refused, undefined, or the stored element.
struct Outcome {
  enum { kRefused, kUndefined, kValue } what = kValue;
  Elem e;
};
Outcome put_outcome(const Column& col, const Value& v, int element);

// The text of an ASCII number field as its TFORM writes the stored
// element (I: the integer right-aligned; F and E: C's %w.df and %w.dE),
// and of an undefined one (its TNULL text, blanks after it).
std::string field_text(const Column& col, const Elem& e);

// One cell of a put call: the column (index), row and element (from 1)
// and the value.
struct CellPut {
  int col = 0, row = 1, element = 1;
  Value v;
};
// A put call of one or many cells, as "The one rule of each column"
// says: every value is checked before any is written, so one refused
// refuses the call whole (the columns that refuse into `refusing`) and
// nothing changes, no row added; else every cell is stored as its
// column's rule says, rows past the last added first (new cells).  True
// where it is kept.
bool put_cells(std::vector<Column>& cols, const std::vector<CellPut>& cells, std::vector<int>& refusing);

// ---- what astropy and CFITSIO read ---------------------------------------------------------------------------

// The lines the judge (an astropy program) prints of a table as the model
// holds it, sorted: "N rows", "c NAME row element TOKEN" (TOKEN: null,
// i:N, f:<the double's bits>, s:<hex>, x:<bits>), "H KEY <hex>";
// `cfitsio`: the lines of CFITSIO's reading (cfitsio_lines), which takes
// a J column's low 32 bits of a TNULL outside them for its null, as the
// library does, where FITS 4.0 and astropy read them a value.
std::vector<std::string> expected_lines(const std::vector<Column>& cols,
                                        const std::map<std::string, std::string>& keys, bool cfitsio = false);

// ---- copies ---------------------------------------------------------------------------------------

// The ways a copy goes into a FITS file: straight (c_tbtcpy into a new
// FITS file), or through a row-ordered binary table (c_tbtcpy to .tab), a
// column-ordered one (a new copy, row by row) or a text table (the listing
// c_tbtcpy writes on the standard output) and back, or through a
// row-ordered binary table, then a text table made of it, and back.
enum class Route { kFits, kRowOrdered, kColumnOrdered, kText, kTabText };
const char* route_name(Route r);
// The columns a copy of the table into `route` must name when it is
// refused ("Copies", "Floats, infinities and bits", "Logicals"): a value
// the library reads as its undefined value (-32767 of an I column,
// -2147483647 of a J column, 1.6e38 of an E column, 1.6e308 of a D
// column, none of them its TNULL) and a 64-bit integer no double holds,
// by every copy; bit columns through a binary or text table; arrays in a
// text table or a column-ordered binary one; undefined logicals in a
// binary one.  Empty: the copy is kept.
std::vector<int> copy_refusers(const std::vector<Column>& cols, Route route);
// The lines the copy judge prints of the table copied by `route` into
// FITS, as the model holds the source: "N rows", "c NAME row element
// TOKEN" (TOKEN: null; v:<the double's bits> of a number's value, scaled;
// i:1 or i:0 of a logical, which a text table holds as the text yes or
// no; s:<hex> of a text, an undefined one empty; x:<bits> of a bit
// column).
std::vector<std::string> copy_lines(const std::vector<Column>& cols, Route route);

}  // namespace fitsession
