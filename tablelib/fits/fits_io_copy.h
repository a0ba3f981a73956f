// The CFITSIO interface layer (fits_io.h) for copies of a table's stored
// rows: how CFITSIO holds a binary table's row and each of its columns, so
// that the FITS back end can tell which columns of two tables store their
// cells alike, and move their bytes as they are (fits_copy.cpp).
#pragma once

#include "fits_io.h"

namespace tbfio {

// Column `col` of the current HDU, a table, as CFITSIO holds it.
struct StoredColumn {
  int typecode = 0;        // TDOUBLE, TFLOAT, TLONG ... (negative: a variable-length array)
  long long offset = 0;    // of the cell's first byte in the row (TBCOL - 1)
  long long repeat = 0;    // elements (of a string column: characters; of a bit column: bits)
  long width = 0;          // bytes of one element (of a string column: characters of one string)
  long long bytes = 0;     // bytes of the cell
  double scale = 1, zero = 0;
  bool has_null = false;   // an integer column's TNULL, `tnull`
  long long tnull = 0;
};

// Fills `c` for column `col` of the current HDU, moving to it and checking
// the column as a transfer would.  CFITSIO's status.
int fsgstc(Handle f, int col, StoredColumn& c, int& status);

// The bytes of a row of the current HDU, a table, and of its heap (the data
// after the rows: variable-length arrays).  CFITSIO's status.
int fsgrwl(Handle f, long long& row_bytes, long long& heap_bytes, int& status);

}  // namespace tbfio
