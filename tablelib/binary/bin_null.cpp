// The null row of a row-ordered table and big-endian bit copies into row
// buffers.
#include <algorithm>
#include <string>

#include "tablelib/binary/tbbinary.h"
#include "tablelib/core/tbcore.h"
#include "tablelib/core/tbbytes.h"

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

}  // namespace tbl
