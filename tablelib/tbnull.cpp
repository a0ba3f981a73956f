// The null row of a row-ordered table, big-endian bit copies into row
// buffers, the template copy of mode 7, row-length changes and array
// dimensions.
#include <algorithm>
#include <string>

#include "tablelib/tbbackend.h"
#include "tablelib/tbcore.h"
#include "tablelib/tberrors.h"
#include "tbbytes.h"
#include "vos/error.h"
#include "vos/format.h"

namespace tbl {

// Five small writers put a double, float, int, short or logical into a row buffer, a logical as
// the int 1 or 0. tbbnll uses them to lay a column's undefined value into the table's null row.
// tbctpe copies a template's type, sizes and column descriptions into a new table, renumbering and
// repacking columns where needed. tbcchg changes the allocated row length, and tbciga and tbcisa
// read and set array dimensions, passing FITS tables on to tbfiga and tbfisa.
void tbbeqd(double v, unsigned char* out) { put_f64(v, out); }
void tbbeqr(float v, unsigned char* out) { put_f32(v, out); }
void tbbeqi(int v, unsigned char* out) { put_i32(v, out); }
void tbbeqs(short v, unsigned char* out) { put_i16(v, out); }
void tbbeqb(bool v, unsigned char* out) { put_i32(v ? 1 : 0, out); }

// Fills the column's part of the table's null row with its undefined value
// (every element of an array); the buffer grows when it is too short.
void tbbnll(Table* tp, Column* cp) {
  // A negative offset or length gives the column no place in the null row, so nothing is written.
  if (cp->offset < 0 || cp->length < 0) return;
  // Offsets and lengths count chars of two bytes each: a column at offset 3 with length 4 fills
  // bytes 6 through 13.
  const std::size_t begin = 2 * static_cast<std::size_t>(cp->offset);
  const std::size_t end = begin + 2 * static_cast<std::size_t>(cp->length);
  if (tp->nullrow.size() < end) tp->nullrow.resize(end, 0);
  unsigned char* p = tp->nullrow.data();
  auto fill = [&](std::size_t elem_bytes, auto put) {
    // Only whole elements are written; a tail shorter than one element keeps its bytes, which are
    // zero if the buffer was just grown.
    for (std::size_t b = begin; b + elem_bytes <= end; b += elem_bytes) put(p + b);
  };
  switch (cp->dtype) {
    // Doubles take kStoredIndefD, the undefined value as stored, rather than the in-memory
    // undefined value.
    case kTyDouble: fill(8, [](unsigned char* q) { tbbeqd(kStoredIndefD, q); }); break;
    case kTyReal: fill(4, [](unsigned char* q) { tbbeqr(kIndefR, q); }); break;
    case kTyInt: fill(4, [](unsigned char* q) { tbbeqi(kIndefI, q); }); break;
    case kTyShort: fill(2, [](unsigned char* q) { tbbeqs(kIndefS, q); }); break;
    // An undefined logical is stored as false, the int 0.
    case kTyBool: fill(4, [](unsigned char* q) { tbbeqb(false, q); }); break;
    case kTyChar:
      // Only the first char, two bytes, is zeroed, which leaves an empty string; a part shorter
      // than one char is left alone.
      if (end >= begin + 2) p[begin] = p[begin + 1] = 0;
      break;
    default: std::fill(p + begin, p + end, 0); break;
  }
}

// Gives a new table (mode 7) the template's columns and sizes.
void tbctpe(Table* tp, Table* tmpl) {
  // The template's type, and a text table's subtype, are taken only when neither table is FITS.
  if (tp->type != kFitsTable && tmpl->type != kFitsTable) {
    tp->type = tmpl->type;
    if (tmpl->type == kTextTable) tp->subtype = tmpl->subtype;
  }
  const int ncols = tbpsta(tmpl, kParCols);
  tp->maxpar = tmpl->maxpar;
  tp->allrows = tmpl->allrows;
  tp->rowlen = tbpsta(tmpl, kParRowLenChars);
  tp->allrowlen = tbpsta(tmpl, kParAllocRowLenChars);
  tp->maxcols = std::max(tp->maxcols, ncols);
  // The header size is computed from maxpar and maxcols, so it must follow both assignments above.
  tp->bod = tbtbod(tp->maxpar, tp->maxcols);
  tp->cols.clear();
  tp->keep_digits = true;
  int offset = 0;
  for (int i = 1; i <= ncols; ++i) {
    const Column* src = tbcnum(tmpl, i);
    auto col = std::make_unique<Column>();
    if (src != nullptr) {
      col->number = src->number;
      col->offset = src->offset;
      col->length = src->length;
      col->dtype = src->dtype;
      col->stored_type = src->stored_type;
      col->nelem = src->nelem;
      col->scale = src->scale;
      col->zero = src->zero;
      col->name = src->name;
      col->units = src->units;
      col->format = src->format;
      if (src->store) col->store = src->store->template_copy();
    }
    // With a column selector on the template, columns are renumbered 1..ncols and packed from
    // offset 0: lengths 4 and 8 give offsets 0 and 4.
    if (tmpl->colsel) {
      col->number = i;
      col->offset = offset;
    }
    offset += col->length;
    tp->cols.push_back(std::move(col));
  }
  tp->ncols = ncols;
  // For text and FITS templates the offsets are always repacked, and both row lengths become their
  // total, replacing the values read above.
  if (tmpl->type == kTextTable || tmpl->type == kFitsTable) {
    int off = 0;
    for (auto& c : tp->cols) {
      c->offset = off;
      off += c->length;
    }
    tp->rowlen = tp->allrowlen = off;
  }
}

// Changes the allocated row length of a row-ordered table.
void tbcchg(Table* tp, int rowlen) {
  if (tp->type != kRowOrdered) return;
  if (!tp->opened) {
    tp->allrowlen = rowlen;
    return;
  }
  // Each extra column takes two chars: 10 columns, row length 40 and a new length of 60 give 20,
  // and maxcols is passed only when 20 exceeds it.
  const int want = tp->ncols + (rowlen - tp->rowlen) / 2;
  tbtchs(tp, -1, want > tp->maxcols ? want : -1, rowlen, -1);
}

// A column's array dimensions.
void tbciga(Table* tp, Column* cp, int& ndim, int* axlen, int maxdim) {
  if (tp->type == kFitsTable) {
    tbfiga(tp, cp, ndim, axlen, maxdim);
    return;
  }
  // Tables other than FITS report a single axis of nelem elements; axlen is written only when
  // maxdim allows one.
  ndim = 1;
  if (maxdim >= 1) axlen[0] = cp->nelem;
}

// Sets a column's array dimensions (kept by FITS tables only).
void tbcisa(Table* tp, Column* cp, int ndim, const int* axlen) {
  long long product = 1;
  for (int k = 0; k < ndim; ++k) {
    product *= axlen[k];
    // The product is kept in long long and the loop stops once it leaves the int range, so the
    // comparison with nelem below fails instead of overflowing.
    if (product > 2147483647LL || product < -2147483647LL) break;
  }
  const std::string name = cp->name.substr(0, kSzColText);
  if (product != cp->nelem)
    tbterr(tp, kErrGeneral,
           vos::sprintf("tbcisa:  column `%s', actual array size=%d, specified size=%d", name,
                        cp->nelem, static_cast<long>(product)));
  // More than seven dimensions are refused, after the size check.
  if (ndim > 7)
    tbterr(tp, kErrGeneral,
           vos::sprintf("tbcisa:  column `%s', dimension %d is too large", name, ndim));
  if (tp->type == kFitsTable) tbfisa(tp, cp, ndim, axlen);
}

}  // namespace tbl
