// CFITSIO interface layer (see fits_io.h): column reads and writes of many
// rows at once, and what CFITSIO takes a column to be when it writes it.
#include "fits_io.h"

extern "C" {
#include <fitsio2.h>  // NULL_UNDEFINED
}

#include "fits_io_hdus.h"

namespace tbfio {

// Reads `n` elements of column `col` as unsigned bytes. Undefined elements become `nulval`, and a
// `nulval` of 0 turns that check off. Whether any nulls were found is dropped, and CFITSIO's
// status comes back.
int fsgcvb(Handle f, int col, long long row, long long first, long long n, unsigned char nulval,
           unsigned char* values, int& status) {
  int anynul = 0;
  return ffgcvb(f, col, row, first, n, nulval, values, &anynul, &status);
}

int fsgcvk(Handle f, int col, long long row, long long first, long long n, int nulval,
           int* values, int& status, bool* any) {
  int anynul = 0;
  // Unlike fsgcvb, this passes the null flag on through `any` when the caller asks for it, so it
  // returns the status itself rather than ffgcvb's result.
  ffgcvk(f, col, row, first, n, nulval, values, &anynul, &status);
  if (any != nullptr) *any = anynul != 0;
  return status;
}

int fspclb(Handle f, int col, long long row, long long first, long long n, const unsigned char* v,
           int& status) {
  // Called before the write, even if the write then fails.
  touch(f);
  // CFITSIO's C prototypes take non-const pointers. The const_cast only satisfies them, since the
  // data is read from `v`.
  return ffpclb(f, col, row, first, n, const_cast<unsigned char*>(v), &status);
}
int fspclk(Handle f, int col, long long row, long long first, long long n, const int* v,
           int& status) {
  touch(f);
  return ffpclk(f, col, row, first, n, const_cast<int*>(v), &status);
}

int fspcnd(Handle f, int col, long long row, long long first, long long n, const double* v,
           double nulval, int& status) {
  // Elements of `v` equal to `nulval` are written as the column's null value rather than as
  // numbers; the other fspcn* wrappers below work the same way.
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

int fsgcfjj(Handle f, int col, long long row, long long first, long long n, long long* values,
            char* nulls, int& status) {
  // `nulls` gets one flag per element, set where that element is undefined. So it needs room for
  // `n` chars, like `values`.
  int anynul = 0;
  return ffgcfjj(f, col, row, first, n, values, nulls, &anynul, &status);
}

namespace {

// Runs `transfer` on column `col` of the current HDU with its scaling
// (TSCAL, TZERO) set aside, and sets it back; a column without scaling
// as it is.
template <class Transfer>
int unscaled(Handle f, int col, int& status, Transfer transfer) {
  // An error from an earlier call is passed through without touching the file.
  if (status != 0) return status;
  // The column table in `Fptr` describes this handle's HDU only when that HDU is the one loaded.
  // The range check keeps `col - 1` inside `tableptr`.
  if (f->HDUposition == f->Fptr->curhdu && col >= 1 && col <= f->Fptr->tfield) {
    const tcolumn& c = f->Fptr->tableptr[col - 1];
    // With TSCAL 1 and TZERO 0 the stored and scaled values agree, so the scaling need not be
    // changed or put back.
    if (c.tscale == 1.0 && c.tzero == 0.0) {
      transfer();
      return status;
    }
  }
  int typecode = 0;
  long repeat = 0, width = 0;
  // Moves to the HDU and checks the column, as the transfer would.
  if (ffgtcl(f, col, &typecode, &repeat, &width, &status) != 0) return status;
  // Safe to index only after ffgtcl succeeds, since that moves to the HDU and rejects a bad column
  // number.
  const tcolumn& c = f->Fptr->tableptr[col - 1];
  const double scale = c.tscale, zero = c.tzero;
  // With scale 1 and zero 0, CFITSIO moves the stored numbers as they are. For example, a stored 5
  // under TSCAL 2 and TZERO 10 reads as 5, not 20.
  fftscl(f, col, 1.0, 0.0, &status);
  // If unscaling failed, the transfer is skipped, but the restore below still runs.
  if (status == 0) transfer();
  int restored = 0;
  // Uses its own status so that the restore runs even when the transfer failed. The transfer's
  // error is kept first, and a restore error is reported only when everything before it succeeded.
  fftscl(f, col, scale, zero, &restored);
  if (status == 0) status = restored;
  return status;
}

}  // namespace

int fsgcrjj(Handle f, int col, long long row, long long first, long long n, long long* values,
            char* nulls, int& status) {
  // Reads the stored integers with TSCAL and TZERO ignored, flagging nulls in `nulls`.
  return unscaled(f, col, status, [&] { fsgcfjj(f, col, row, first, n, values, nulls, status); });
}

int fspcrjj(Handle f, int col, long long row, long long first, long long n, const long long* v,
            int& status) {
  touch(f);
  return unscaled(f, col, status, [&] {
    // Writes stored integers without scaling. CFITSIO would otherwise turn each value v into (v -
    // TZERO) / TSCAL.
    ffpcljj(f, col, row, first, n, const_cast<long long*>(v), &status);
  });
}

int fsgcrvjj(Handle f, int col, long long row, long long first, long long n, long long* values,
             int& status) {
  return unscaled(f, col, status, [&] {
    int anynul = 0;
    ffgcvjj(f, col, row, first, n, 0, values, &anynul, &status);  // null value 0: no check
  });
}

int fspcnrjj(Handle f, int col, long long row, long long first, long long n, const long long* v,
             long long nulval, int& status) {
  touch(f);
  return unscaled(f, col, status, [&] {
    // Elements equal to `nulval` are stored as the column's null value, still without scaling.
    ffpcnjj(f, col, row, first, n, const_cast<long long*>(v), nulval, &status);
  });
}

// Each fsgcsv overload reads the stored values into the element type of `v`, with scaling set
// aside and no null check.
int fsgcsv(Handle f, int col, long long row, long long first, long long n, unsigned char* v,
           int& status) {
  return unscaled(f, col, status, [&] {
    int anynul = 0;
    ffgcvb(f, col, row, first, n, 0, v, &anynul, &status);  // null value 0: no check
  });
}
int fsgcsv(Handle f, int col, long long row, long long first, long long n, short* v, int& status) {
  return unscaled(f, col, status, [&] {
    int anynul = 0;
    ffgcvi(f, col, row, first, n, 0, v, &anynul, &status);
  });
}
int fsgcsv(Handle f, int col, long long row, long long first, long long n, int* v, int& status) {
  return unscaled(f, col, status, [&] {
    int anynul = 0;
    ffgcvk(f, col, row, first, n, 0, v, &anynul, &status);
  });
}
int fsgcsv(Handle f, int col, long long row, long long first, long long n, long long* v,
           int& status) {
  // Shares the 64-bit path with fsgcrvjj.
  return fsgcrvjj(f, col, row, first, n, v, status);
}
int fsgcsv(Handle f, int col, long long row, long long first, long long n, float* v, int& status) {
  return unscaled(f, col, status, [&] {
    int anynul = 0;
    ffgcve(f, col, row, first, n, 0, v, &anynul, &status);
  });
}
int fsgcsv(Handle f, int col, long long row, long long first, long long n, double* v, int& status) {
  return unscaled(f, col, status, [&] {
    int anynul = 0;
    ffgcvd(f, col, row, first, n, 0, v, &anynul, &status);
  });
}

int fspcsv(Handle f, int col, long long row, long long first, long long n, const unsigned char* v,
           int& status) {
  touch(f);
  return unscaled(f, col, status, [&] { ffpclb(f, col, row, first, n, const_cast<unsigned char*>(v), &status); });
}
int fspcsv(Handle f, int col, long long row, long long first, long long n, const short* v,
           int& status) {
  touch(f);
  return unscaled(f, col, status, [&] { ffpcli(f, col, row, first, n, const_cast<short*>(v), &status); });
}
int fspcsv(Handle f, int col, long long row, long long first, long long n, const int* v, int& status) {
  touch(f);
  return unscaled(f, col, status, [&] { ffpclk(f, col, row, first, n, const_cast<int*>(v), &status); });
}
int fspcsv(Handle f, int col, long long row, long long first, long long n, const long long* v,
           int& status) {
  // No touch here, because fspcrjj makes that call itself.
  return fspcrjj(f, col, row, first, n, v, status);
}
int fspcsv(Handle f, int col, long long row, long long first, long long n, const float* v,
           int& status) {
  touch(f);
  return unscaled(f, col, status, [&] { ffpcle(f, col, row, first, n, const_cast<float*>(v), &status); });
}
int fspcsv(Handle f, int col, long long row, long long first, long long n, const double* v,
           int& status) {
  touch(f);
  return unscaled(f, col, status, [&] { ffpcld(f, col, row, first, n, const_cast<double*>(v), &status); });
}

int fsgcfd(Handle f, int col, long long row, long long first, long long n, double* values, char* nulls,
           int& status) {
  int anynul = 0;
  // Values come back with scaling applied. `nulls` marks each undefined element, one char per
  // element.
  return ffgcfd(f, col, row, first, n, values, nulls, &anynul, &status);
}
int fsgcfe(Handle f, int col, long long row, long long first, long long n, float* values, char* nulls,
           int& status) {
  int anynul = 0;
  return ffgcfe(f, col, row, first, n, values, nulls, &anynul, &status);
}
int fsgcfk(Handle f, int col, long long row, long long first, long long n, int* values, char* nulls,
           int& status) {
  int anynul = 0;
  return ffgcfk(f, col, row, first, n, values, nulls, &anynul, &status);
}
int fsgcfi(Handle f, int col, long long row, long long first, long long n, short* values, char* nulls,
           int& status) {
  int anynul = 0;
  return ffgcfi(f, col, row, first, n, values, nulls, &anynul, &status);
}

bool fssizes_kept(Handle f, long long rows, int cols) {
  // The answer is false for a null handle or file, or when another HDU of the file is loaded,
  // since `Fptr`'s counts would then describe that other HDU.
  if (f == nullptr || f->Fptr == nullptr || f->HDUposition != f->Fptr->curhdu) return false;
  const FITSfile& file = *f->Fptr;
  // True only for an ASCII or binary table whose row count was `rows` when opened and still is,
  // and which has exactly `cols` columns.
  return (file.hdutype == BINARY_TBL || file.hdutype == ASCII_TBL) && file.origrows == rows &&
         file.numrows == rows && file.tfield == cols;
}

int fsgctr(Handle f, int col, ColumnTraits& traits, int& status) {
  int typecode = 0;
  long repeat = 0, width = 0;
  // Moves to the HDU and checks the column, as a transfer would.
  if (ffgtcl(f, col, &typecode, &repeat, &width, &status) != 0) return status;
  const tcolumn& c = f->Fptr->tableptr[col - 1];
  traits.code = typecode;
  traits.repeat = repeat;
  traits.width = width;
  traits.scale = c.tscale;
  traits.zero = c.tzero;
  // TNULL counts as defined only when CFITSIO's field differs from its undefined marker.
  traits.has_null = c.tnull != NULL_UNDEFINED;
  traits.tnull = c.tnull;
  // An ASCII table's null string is present unless its first character is CFITSIO's undefined
  // marker. When it is absent, `text_null` stays empty.
  traits.has_text_null = c.strnull[0] != ASCII_NULL_UNDEFINED;
  // The length passed stays one short of the array, within its bounds.
  traits.text_null = traits.has_text_null ? strupk(c.strnull, sizeof c.strnull - 1) : std::string();
  traits.tform = strupk(c.tform, sizeof c.tform - 1);
  return status;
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
  // The byte length of one whole row of the current HDU, not of this column.
  row_bytes = f->Fptr->rowlength;
  return status;
}

}  // namespace tbfio
