// Array elements of row-ordered tables: a run of consecutive elements of one
// cell, read or written in one transfer and converted element by element.
#include <algorithm>
#include <cassert>
#include <string>
#include <type_traits>
#include <vector>

#include "tablelib/binary/tbbinary.h"
#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "binio.h"
#include "binkind.h"
#include "vos/strings.h"

namespace tbl {

using namespace tbbin;

namespace {

// Char offset of element `elem` of `cp` in `row`.
long elem_pos(Table* tp, Column* cp, int row, long elem) {
  return long(tbxoff(tp, row)) + cp->offset + (elem - 1) * elem_chars(cp);
}

// Reads elements first.. of the cell into buf; returns how many (never
// negative: 0 when `first` lies past the array's end).
template <class T>
int arr_get(Table* tp, Column* cp, int row, T* buf, int maxch, int first, int n) {
  const Who who = routine<T>("tbagt");
  long cnt = std::min<long>(long(cp->nelem) - first + 1, n);
  if (cnt < 1) return 0;
  if (!is_known(cp->dtype)) tbcerr(tp, cp, kErrGeneral, who + ":  bad data type");
  if constexpr (std::is_same_v<T, std::string>) {
    if (is_string(cp->dtype)) {
      tbxgpt(tp, cp, elem_pos(tp, cp, row, first), buf, maxch, int(cnt));
      return int(cnt);
    }
  }
  const long esz = elem_chars(cp);
  std::vector<uint8_t> bytes(std::size_t(cnt * esz) * 2);
  read_at(tp->fd, elem_pos(tp, cp, row, first), bytes.data(), cnt * esz,
          is_string(cp->dtype) ? "tbxgpt" : who.c_str());
  for (long k = 0; k < cnt; ++k) {
    Cell c{cp->dtype, bytes.data() + k * esz * 2, std::size_t(esz) * 2};
    bool flag;
    Kind<T>::get(c, Fam::ArrayX, cp, maxch, buf[k], &flag);
  }
  return int(cnt);
}

// Writes n elements from `first` into the cell.  The row just after the last
// row is appended whole (null row with the given elements) in one transfer
// (the core then counts it).
template <class T>
void arr_put(Table* tp, Column* cp, int row, const T* buf, int first, int n) {
  const Who who = routine<T>("tbapt");
  if (long(cp->nelem) < long(first) + n - 1)
    tbcerr(tp, cp, kErrGeneral, who + ":  attempt to put too many elements");
  if (!is_known(cp->dtype))
    tbcerr(tp, cp, kErrDataType, who + ":  bad data type; table or memory corrupted?");
  if (n < 1) return;
  const long esz = elem_chars(cp);
  const std::size_t eb = std::size_t(esz) * 2;
  // The core made the rows before it exist (StorageOps::appends_rows).
  assert(row <= tp->nrows + 1);
  if (row > tp->nrows) {
    check_in_row(tp, cp, (long(first) - 1 + n) * esz, who.c_str());
    std::vector<uint8_t> block = null_row(tp);
    block.resize(std::size_t(tp->allrowlen) * 2);
    uint8_t* at = block.data() + (std::size_t(cp->offset) + std::size_t(first - 1) * esz) * 2;
    for (int k = 0; k < n; ++k) Kind<T>::put(buf[k], vos::kMaxLine, cp->dtype, Fam::ArrayX, at + k * eb, eb);
    write_at(tp->fd, tbxoff(tp, row), block.data(), tp->allrowlen);
    return;
  }
  if constexpr (std::is_same_v<T, std::string>) {
    if (is_string(cp->dtype)) {
      tbxppt(tp, cp, elem_pos(tp, cp, row, first), buf, vos::kMaxLine, n);
      return;
    }
  }
  std::vector<uint8_t> bytes(eb * std::size_t(n));
  for (int k = 0; k < n; ++k)
    Kind<T>::put(buf[k], vos::kMaxLine, cp->dtype, Fam::ArrayX, bytes.data() + k * eb, eb);
  write_at(tp->fd, elem_pos(tp, cp, row, first), bytes.data(), esz * n);
}

}  // namespace

// Reads n string elements of `cp` from char `pos` on, each cut to maxch
// characters.
void tbxgpt(Table* tp, Column* cp, long pos, std::string* buf, int maxch, int n) {
  if (n < 1) return;
  const long esz = elem_chars(cp);
  std::vector<uint8_t> bytes(std::size_t(n * esz) * 2);
  read_at(tp->fd, pos, bytes.data(), n * esz, "tbxgpt");
  for (long k = 0; k < n; ++k) {
    Cell c{cp->dtype, bytes.data() + k * esz * 2, std::size_t(esz) * 2};
    bool flag;
    Kind<std::string>::get(c, Fam::ArrayX, cp, maxch, buf[k], &flag);
  }
}

// Writes n string elements of `cp` from char `pos` on, each text packed
// (at most maxpack characters) and cut to the element's size.
void tbxppt(Table* tp, Column* cp, long pos, const std::string* buf, int maxpack, int n) {
  if (n < 1) return;
  const long esz = elem_chars(cp);
  const std::size_t eb = std::size_t(esz) * 2;
  std::vector<uint8_t> bytes(eb * std::size_t(n));
  for (int k = 0; k < n; ++k)
    Kind<std::string>::put(buf[k], maxpack, cp->dtype, Fam::ArrayX, bytes.data() + k * eb, eb);
  write_at(tp->fd, pos, bytes.data(), esz * n);
}

int tbxagb(Table* tp, Column* cp, int row, bool* b, int f, int n) { return arr_get(tp, cp, row, b, 0, f, n); }
int tbxagd(Table* tp, Column* cp, int row, double* b, int f, int n) { return arr_get(tp, cp, row, b, 0, f, n); }
int tbxagr(Table* tp, Column* cp, int row, float* b, int f, int n) { return arr_get(tp, cp, row, b, 0, f, n); }
int tbxagi(Table* tp, Column* cp, int row, int* b, int f, int n) { return arr_get(tp, cp, row, b, 0, f, n); }
int tbxags(Table* tp, Column* cp, int row, short* b, int f, int n) { return arr_get(tp, cp, row, b, 0, f, n); }
int tbxagt(Table* tp, Column* cp, int row, std::string* b, int maxch, int f, int n) {
  return arr_get(tp, cp, row, b, maxch, f, n);
}

void tbxapb(Table* tp, Column* cp, int row, const bool* b, int f, int n) { arr_put(tp, cp, row, b, f, n); }
void tbxapd(Table* tp, Column* cp, int row, const double* b, int f, int n) { arr_put(tp, cp, row, b, f, n); }
void tbxapr(Table* tp, Column* cp, int row, const float* b, int f, int n) { arr_put(tp, cp, row, b, f, n); }
void tbxapi(Table* tp, Column* cp, int row, const int* b, int f, int n) { arr_put(tp, cp, row, b, f, n); }
void tbxaps(Table* tp, Column* cp, int row, const short* b, int f, int n) { arr_put(tp, cp, row, b, f, n); }
void tbxapt(Table* tp, Column* cp, int row, const std::string* b, int maxch, int f, int n) {
  (void)maxch;  // each text is packed whole (at most vos::kMaxLine characters)
  arr_put(tp, cp, row, b, f, n);
}

}  // namespace tbl
