// Array elements: a run of consecutive elements of one cell, read or
// written in one call.  A one-element request at element 1 goes through the
// single-element routines (and so works for every storage type); longer runs
// are served by the storage types whose cells hold arrays.
#include <string>
#include <string_view>
#include <vector>

#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "tablelib/core/tbcheck.h"
#include "tbintern.h"
#include "vos/error.h"

namespace tbl {

namespace {

// Checks shared by every get and put: the pointers, then the row and the
// first element (also when nothing is asked for).
void check_request(Table* tp, Column* cp, int row, int first, const char* who) {
  need_table(tp, who);
  need_column(cp, who);
  if (row < 1 || first < 1)
    tbterr(tp, kErrGeneral, std::string(who) + ":  invalid row or element number");
}

// The get of one member: single element, or the row mapping and the
// operations' array get (`arm(o, row)`).
template <class T, class Single, class Arm>
int get_run(Table* tp, Column* cp, int row, T* buf, int first, int n, const char* who,
            Single single, Arm arm) {
  check_request(tp, cp, row, first, who);
  if (n < 1) return 0;
  if (first == 1 && n == 1) {
    single(buf[0]);
    return 1;
  }
  int actual = 0;
  tbsirow(tp, row, actual);
  const StorageOps* o = ops_of(tp);
  if (o == nullptr || !has_arrays(*o)) tbterr(tp, kErrGeneral, "can't read an array from this type of table");
  return arm(*o, actual);
}

// The put of one member.
template <class Single, class Arm>
void put_run(Table* tp, Column* cp, int row, int first, int n, const char* who, Single single,
             Arm arm) {
  check_request(tp, cp, row, first, who);
  if (n < 1) return;
  if (first == 1 && n == 1) {
    single();
    return;
  }
  if (tp->readonly) tbterr(tp, kErrReadOnly, "can't write to table; it's readonly");
  const StorageOps* o = ops_of(tp);
  if (o == nullptr || !has_arrays(*o)) tbterr(tp, kErrGeneral, "can't write an array to this type of table");
  if (static_cast<long long>(first) + n - 1 > cp->nelem)
    tbcerr(tp, cp, kErrGeneral, std::string(who) + ":  attempt to put too many elements");
  write_adding_rows(tp, [&] {
    int actual = 0;
    tbswer1(tp, row, actual);
    arm(*o, actual);
    if (actual > tp->nrows) set_rows(tp, actual);  // the row the writer appended
  });
  tp->modified = true;
}

}  // namespace

// ---- gets ----------------------------------------------------------------------

int tbagtd(Table* tp, Column* cp, int row, double* buf, int first, int n) {
  return get_run(
      tp, cp, row, buf, first, n, "tbagtd", [&](double& v) { tbegtd(tp, cp, row, v); },
      [&](const StorageOps& o, int r) { return o.array_get_d(tp, cp, r, buf, first, n); });
}

int tbagtr(Table* tp, Column* cp, int row, float* buf, int first, int n) {
  return get_run(
      tp, cp, row, buf, first, n, "tbagtr", [&](float& v) { tbegtr(tp, cp, row, v); },
      [&](const StorageOps& o, int r) { return o.array_get_r(tp, cp, r, buf, first, n); });
}

int tbagti(Table* tp, Column* cp, int row, int* buf, int first, int n) {
  return get_run(
      tp, cp, row, buf, first, n, "tbagti", [&](int& v) { tbegti(tp, cp, row, v); },
      [&](const StorageOps& o, int r) { return o.array_get_i(tp, cp, r, buf, first, n); });
}

int tbagts(Table* tp, Column* cp, int row, short* buf, int first, int n) {
  return get_run(
      tp, cp, row, buf, first, n, "tbagts", [&](short& v) { tbegts(tp, cp, row, v); },
      [&](const StorageOps& o, int r) { return o.array_get_s(tp, cp, r, buf, first, n); });
}

int tbagtb(Table* tp, Column* cp, int row, bool* buf, int first, int n) {
  return get_run(
      tp, cp, row, buf, first, n, "tbagtb", [&](bool& v) { tbegtb(tp, cp, row, v); },
      [&](const StorageOps& o, int r) { return o.array_get_b(tp, cp, r, buf, first, n); });
}

int tbagtt(Table* tp, Column* cp, int row, std::string* buf, int maxch, int first, int n) {
  return get_run(
      tp, cp, row, buf, first, n, "tbagtt",
      [&](std::string& v) { tbegtt(tp, cp, row, v, maxch); },
      [&](const StorageOps& o, int r) { return o.array_get_t(tp, cp, r, buf, maxch, first, n); });
}

// ---- puts -------------------------------------------------------------------------

void tbaptd(Table* tp, Column* cp, int row, const double* buf, int first, int n) {
  put_run(
      tp, cp, row, first, n, "tbaptd", [&] { tbeptd(tp, cp, row, buf[0]); },
      [&](const StorageOps& o, int r) { o.array_put_d(tp, cp, r, buf, first, n); });
}

void tbaptr(Table* tp, Column* cp, int row, const float* buf, int first, int n) {
  put_run(
      tp, cp, row, first, n, "tbaptr", [&] { tbeptr(tp, cp, row, buf[0]); },
      [&](const StorageOps& o, int r) { o.array_put_r(tp, cp, r, buf, first, n); });
}

void tbapti(Table* tp, Column* cp, int row, const int* buf, int first, int n) {
  put_run(
      tp, cp, row, first, n, "tbapti", [&] { tbepti(tp, cp, row, buf[0]); },
      [&](const StorageOps& o, int r) { o.array_put_i(tp, cp, r, buf, first, n); });
}

void tbapts(Table* tp, Column* cp, int row, const short* buf, int first, int n) {
  put_run(
      tp, cp, row, first, n, "tbapts", [&] { tbepts(tp, cp, row, buf[0]); },
      [&](const StorageOps& o, int r) { o.array_put_s(tp, cp, r, buf, first, n); });
}

void tbaptb(Table* tp, Column* cp, int row, const bool* buf, int first, int n) {
  put_run(
      tp, cp, row, first, n, "tbaptb", [&] { tbeptb(tp, cp, row, buf[0]); },
      [&](const StorageOps& o, int r) { o.array_put_b(tp, cp, r, buf, first, n); });
}

// Every string is taken to at most maxch characters, whatever the storage.
void tbaptt(Table* tp, Column* cp, int row, const std::string* buf, int maxch, int first,
            int n) {
  std::vector<std::string> v(n > 0 && buf != nullptr ? static_cast<std::size_t>(n) : 0);
  for (std::size_t k = 0; k < v.size(); ++k)
    v[k] = buf[k].substr(0, static_cast<std::size_t>(maxch < 0 ? 0 : maxch));
  put_run(
      tp, cp, row, first, n, "tbaptt", [&] { tbeptt(tp, cp, row, v[0]); },
      [&](const StorageOps& o, int r) { o.array_put_t(tp, cp, r, v.data(), maxch, first, n); });
}

}  // namespace tbl
