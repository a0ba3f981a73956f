// CFITSIO interface layer (see fits_io.h): column reads and writes of many
// rows at once, and what CFITSIO takes a column to be when it writes it.
#include "fits_io.h"

extern "C" {
#include <fitsio2.h>  // NULL_UNDEFINED
}

#include "fits_io_hdus.h"

namespace tbfio {

int fsgcvb(Handle f, int col, long long row, long long first, long long n, unsigned char nulval,
           unsigned char* values, int& status) {
  int anynul = 0;
  return ffgcvb(f, col, row, first, n, nulval, values, &anynul, &status);
}

int fsgcvk(Handle f, int col, long long row, long long first, long long n, int nulval,
           int* values, int& status) {
  int anynul = 0;
  return ffgcvk(f, col, row, first, n, nulval, values, &anynul, &status);
}

int fspclb(Handle f, int col, long long row, long long first, long long n, const unsigned char* v,
           int& status) {
  touch(f);
  return ffpclb(f, col, row, first, n, const_cast<unsigned char*>(v), &status);
}
int fspclk(Handle f, int col, long long row, long long first, long long n, const int* v,
           int& status) {
  touch(f);
  return ffpclk(f, col, row, first, n, const_cast<int*>(v), &status);
}

int fspcnd(Handle f, int col, long long row, long long first, long long n, const double* v,
           double nulval, int& status) {
  touch(f);
  return ffpcnd(f, col, row, first, n, const_cast<double*>(v), nulval, &status);
}
int fspcne(Handle f, int col, long long row, long long first, long long n, const float* v,
           float nulval, int& status) {
  touch(f);
  return ffpcne(f, col, row, first, n, const_cast<float*>(v), nulval, &status);
}
int fspcnk(Handle f, int col, long long row, long long first, long long n, const int* v,
           int nulval, int& status) {
  touch(f);
  return ffpcnk(f, col, row, first, n, const_cast<int*>(v), nulval, &status);
}
int fspcni(Handle f, int col, long long row, long long first, long long n, const short* v,
           short nulval, int& status) {
  touch(f);
  return ffpcni(f, col, row, first, n, const_cast<short*>(v), nulval, &status);
}
int fspcnl(Handle f, int col, long long row, long long first, long long n, const char* v,
           char nulval, int& status) {
  touch(f);
  return ffpcnl(f, col, row, first, n, const_cast<char*>(v), nulval, &status);
}

bool fssizes_kept(Handle f, long long rows, int cols) {
  if (f == nullptr || f->Fptr == nullptr || f->HDUposition != f->Fptr->curhdu) return false;
  const FITSfile& file = *f->Fptr;
  return (file.hdutype == BINARY_TBL || file.hdutype == ASCII_TBL) && file.origrows == rows &&
         file.numrows == rows && file.tfield == cols;
}

int fsgcsn(Handle f, int col, int& typecode, double& scale, double& zero, bool& has_null,
           long long& tnull, long long& row_bytes, int& status) {
  long repeat = 0, width = 0;
  // Moves to the HDU and checks the column, as a transfer would.
  if (ffgtcl(f, col, &typecode, &repeat, &width, &status) != 0) return status;
  const tcolumn& c = f->Fptr->tableptr[col - 1];
  scale = c.tscale;
  zero = c.tzero;
  has_null = c.tnull != NULL_UNDEFINED;
  tnull = c.tnull;
  row_bytes = f->Fptr->rowlength;
  return status;
}

}  // namespace tbfio
