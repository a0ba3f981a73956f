// The null row of a row-ordered table, big-endian bit copies into row
// buffers, row-length changes and array dimensions.
#include <algorithm>
#include <string>

#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "tablelib/core/tbstorage.h"
#include "tbbytes.h"
#include "vos/error.h"
#include "vos/format.h"

namespace tbl {

void tbbeqd(double v, unsigned char* out) { put_f64(v, out); }
void tbbeqr(float v, unsigned char* out) { put_f32(v, out); }
void tbbeqi(int v, unsigned char* out) { put_i32(v, out); }
void tbbeqs(short v, unsigned char* out) { put_i16(v, out); }
void tbbeqb(bool v, unsigned char* out) { put_i32(v ? 1 : 0, out); }

// Fills the column's part of the table's null row with its undefined value
// (every element of an array); the buffer grows when it is too short.
void tbbnll(Table* tp, Column* cp) {
  if (cp->offset < 0 || cp->length < 0) return;
  const std::size_t begin = 2 * static_cast<std::size_t>(cp->offset);
  const std::size_t end = begin + 2 * static_cast<std::size_t>(cp->length);
  if (tp->nullrow.size() < end) tp->nullrow.resize(end, 0);
  unsigned char* p = tp->nullrow.data();
  auto fill = [&](std::size_t elem_bytes, auto put) {
    for (std::size_t b = begin; b + elem_bytes <= end; b += elem_bytes) put(p + b);
  };
  switch (cp->dtype) {
    case kTyDouble: fill(8, [](unsigned char* q) { tbbeqd(kStoredIndefD, q); }); break;
    case kTyReal: fill(4, [](unsigned char* q) { tbbeqr(kIndefR, q); }); break;
    case kTyInt: fill(4, [](unsigned char* q) { tbbeqi(kIndefI, q); }); break;
    case kTyShort: fill(2, [](unsigned char* q) { tbbeqs(kIndefS, q); }); break;
    case kTyBool: fill(4, [](unsigned char* q) { tbbeqb(false, q); }); break;
    case kTyChar:
      if (end >= begin + 2) p[begin] = p[begin + 1] = 0;
      break;
    default: std::fill(p + begin, p + end, 0); break;
  }
}

// Changes the allocated row length of a table whose row length can change
// (row-ordered); others ignore it.
void tbcchg(Table* tp, int rowlen) {
  const StorageOps* o = ops_of(tp);
  if (o == nullptr || !o->row_length) return;
  if (!tp->opened) {
    tp->allrowlen = rowlen;
    return;
  }
  const int want = tp->ncols + (rowlen - tp->rowlen) / 2;
  tbtchs(tp, -1, want > tp->maxcols ? want : -1, rowlen, -1);
}

// A column's array dimensions: those its table keeps, or one axis.
void tbciga(Table* tp, Column* cp, int& ndim, int* axlen, int maxdim) {
  const StorageOps* o = ops_of(tp);
  if (o != nullptr && o->get_dims != nullptr) return o->get_dims(tp, cp, ndim, axlen, maxdim);
  ndim = 1;
  if (maxdim >= 1) axlen[0] = cp->nelem;
}

// Sets a column's array dimensions (kept by the tables that keep them:
// FITS tables).
void tbcisa(Table* tp, Column* cp, int ndim, const int* axlen) {
  long long product = 1;
  for (int k = 0; k < ndim; ++k) {
    product *= axlen[k];
    if (product > 2147483647LL || product < -2147483647LL) break;
  }
  const std::string name = cp->name.substr(0, kSzColText);
  if (product != cp->nelem)
    tbterr(tp, kErrGeneral,
           vos::sprintf("tbcisa:  column `%s', actual array size=%d, specified size=%d", name,
                        cp->nelem, static_cast<long>(product)));
  if (ndim > 7)
    tbterr(tp, kErrGeneral,
               vos::sprintf("tbcisa:  column `%s', dimension %d is too large", name, ndim));
  const StorageOps* o = ops_of(tp);
  if (o != nullptr && o->set_dims != nullptr) o->set_dims(tp, cp, ndim, axlen);
}

}  // namespace tbl
