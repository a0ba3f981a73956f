// The CFITSIO interface layer for copies of a table's stored rows
// (fits_io_copy.h).
#include "fits_io_copy.h"

#include <fitsio2.h>  // NULL_UNDEFINED, DATA_UNDEFINED

namespace tbfio {

namespace {

// The bytes of a cell of `repeat` elements of CFITSIO's type `code`, each
// of `width` bytes (bits: eight to a byte, the last byte whole).
long long cell_bytes(int code, long long repeat, long width) {
  if (code == TBIT) return (repeat + 7) / 8;
  if (code == TSTRING) return repeat;
  return repeat * width;
}

}  // namespace

int fsgstc(Handle f, int col, StoredColumn& c, int& status) {
  int code = 0;
  long repeat = 0, width = 0;
  if (ffgtcl(f, col, &code, &repeat, &width, &status) != 0) return status;
  const tcolumn& t = f->Fptr->tableptr[col - 1];
  c.typecode = t.tdatatype;
  c.offset = t.tbcol;
  c.repeat = t.trepeat;
  c.width = t.twidth;
  c.bytes = c.typecode < 0 ? 0 : cell_bytes(c.typecode, c.repeat, c.width);
  c.scale = t.tscale;
  c.zero = t.tzero;
  c.has_null = t.tnull != NULL_UNDEFINED;
  c.tnull = t.tnull;
  return status;
}

int fsgrwl(Handle f, long long& row_bytes, long long& heap_bytes, int& status) {
  if (status > 0) return status;
  if (f->HDUposition != f->Fptr->curhdu) {
    int type = 0;
    if (fsmahd(f, f->HDUposition + 1, type, status) > 0) return status;
  }
  if (f->Fptr->datastart == DATA_UNDEFINED && ffrdef(f, &status) > 0) return status;
  row_bytes = f->Fptr->rowlength;
  heap_bytes = f->Fptr->heapsize;
  return status;
}

}  // namespace tbfio
