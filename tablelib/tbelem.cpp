// Single elements: get or put the first element of one cell in one of six
// caller types, through the operations of the table's storage type, and
// the position of an element in a binary table's file.
#include <climits>
#include <string>

#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "tablelib/core/tbcheck.h"
#include "tbintern.h"
#include "vos/error.h"

namespace tbl {

namespace {

// Common start of every get: the pointers, then the row mapped.  Returns
// the actual row.
int begin_get(Table* tp, Column* cp, int row, const char* who) {
  need_table(tp, who);
  need_column(cp, who);
  return tbsird(tp, row);
}

// Common start of every put after the pointers: refuse a read-only table,
// map and extend the row, mark the table modified.  Returns the actual row.
// A put refused after the row was made takes the row away again
// (write_adding_rows).
int begin_put(Table* tp, int row) {
  if (tp->readonly) tbterr(tp, kErrReadOnly, "can't write to table; it's readonly");
  int actual = 0;
  tbswer(tp, row, actual);
  tp->modified = true;
  return actual;
}

}  // namespace

// 1-based char position of element elem of (row, column) in the table file;
// 0 for a table whose cells have no place in a file.
int tbeoff(Table* tp, Column* cp, int row, int elem) {
  const StorageOps* o = ops_of(tp);
  if (o == nullptr) tbterr(tp, kErrTableType, "tbeoff:  bad table type; table or memory corrupted?");
  if (o->cell_position == nullptr) return 0;
  long long pos = o->cell_position(tp, cp, row);
  if (elem > 1) {
    int size;
    switch (cp->dtype) {
      case kTyShort: size = 1; break;
      case kTyDouble: size = 4; break;
      case kTyBool:
      case kTyInt:
      case kTyReal: size = 2; break;
      default: size = tbeszt(cp); break;
    }
    pos += static_cast<long long>(elem - 1) * size;
  }
  return tbepos(tp, cp, pos);
}

// ---- gets -----------------------------------------------------------------------

void tbegtd(Table* tp, Column* cp, int row, double& v) {
  const int r = begin_get(tp, cp, row, "tbegtd");
  storage(tp, "tbegtd").get_d(tp, cp, r, v);
}

void tbegtr(Table* tp, Column* cp, int row, float& v) {
  const int r = begin_get(tp, cp, row, "tbegtr");
  storage(tp, "tbegtr").get_r(tp, cp, r, v);
}

void tbegti(Table* tp, Column* cp, int row, int& v) {
  const int r = begin_get(tp, cp, row, "tbegti");
  storage(tp, "tbegti").get_i(tp, cp, r, v);
}

void tbegts(Table* tp, Column* cp, int row, short& v) {
  const int r = begin_get(tp, cp, row, "tbegts");
  storage(tp, "tbegts").get_s(tp, cp, r, v);
}

void tbegtb(Table* tp, Column* cp, int row, bool& v) {
  const int r = begin_get(tp, cp, row, "tbegtb");
  storage(tp, "tbegtb").get_b(tp, cp, r, v);
}

void tbegtt(Table* tp, Column* cp, int row, std::string& text, int maxch) {
  const int r = begin_get(tp, cp, row, "tbegtt");
  storage(tp, "tbegtt").get_t(tp, cp, r, text, maxch);
}

namespace {

// tbegtt into a caller's buffer through a string, for a storage type that
// has no get_t_buf.
[[gnu::noinline]] void text_through_string(const StorageOps& o, Table* tp, Column* cp, int r,
                                           char* buf, int maxch) {
  std::string text;
  o.get_t(tp, cp, r, text, maxch);
  copy_text(buf, text, maxch);
}

}  // namespace

void tbegtt(Table* tp, Column* cp, int row, char* buf, int maxch) {
  const int r = begin_get(tp, cp, row, "tbegtt");
  const StorageOps& o = storage(tp, "tbegtt");
  if (o.get_t_buf != nullptr) return o.get_t_buf(tp, cp, r, buf, maxch);
  text_through_string(o, tp, cp, r, buf, maxch);
}

// ---- puts ------------------------------------------------------------------------

void tbeptd(Table* tp, Column* cp, int row, double v) {
  need_table(tp, "tbeptd");
  need_column(cp, "tbeptd");
  const StorageOps& o = storage(tp, "tbeptd");
  write_adding_rows(tp, [&] { o.put_d(tp, cp, begin_put(tp, row), v); });
}

void tbeptr(Table* tp, Column* cp, int row, float v) {
  need_table(tp, "tbeptr");
  need_column(cp, "tbeptr");
  const StorageOps& o = storage(tp, "tbeptr");
  write_adding_rows(tp, [&] { o.put_r(tp, cp, begin_put(tp, row), v); });
}

void tbepti(Table* tp, Column* cp, int row, int v) {
  need_table(tp, "tbepti");
  need_column(cp, "tbepti");
  const StorageOps& o = storage(tp, "tbepti");
  write_adding_rows(tp, [&] { o.put_i(tp, cp, begin_put(tp, row), v); });
}

void tbepts(Table* tp, Column* cp, int row, short v) {
  need_table(tp, "tbepts");
  need_column(cp, "tbepts");
  const StorageOps& o = storage(tp, "tbepts");
  write_adding_rows(tp, [&] { o.put_s(tp, cp, begin_put(tp, row), v); });
}

void tbeptb(Table* tp, Column* cp, int row, bool v) {
  need_table(tp, "tbeptb");
  need_column(cp, "tbeptb");
  const StorageOps& o = storage(tp, "tbeptb");
  write_adding_rows(tp, [&] { o.put_b(tp, cp, begin_put(tp, row), v); });
}

// A text a cell would not keep is refused before the row is made.
void tbeptt(Table* tp, Column* cp, int row, std::string_view text) {
  need_table(tp, "tbeptt");
  need_column(cp, "tbeptt");
  const StorageOps& o = storage(tp, "tbeptt");
  if (o.check_text != nullptr && !tp->readonly) o.check_text(tp, cp, text);
  write_adding_rows(tp, [&] { o.put_t(tp, cp, begin_put(tp, row), text); });
}

}  // namespace tbl
