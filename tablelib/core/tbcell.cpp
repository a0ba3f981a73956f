// Cells of a table's own rows, read through the operations of its storage
// type for the selectors, which read the rows they choose among (before
// any row selection applies).  Row numbers and messages are those of the
// element gets on a table without a row selection.  And an element's
// position in a file, as an int.  And the range and row forms a back end
// gets from its cell operations unless it gives its own.
#include <algorithm>
#include <cassert>
#include <climits>
#include <string>
#include <string_view>
#include <type_traits>

#include "tablelib/core/tables.h"
#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "tablelib/core/tbstorage.h"
#include "tbcheck.h"
#include "vos/error.h"

namespace tbl {

namespace {

// The checks of an element get: the pointers, the row within the table,
// the operations.
const StorageOps& check_cell(Table* tp, Column* cp, int row, const char* who) {
  need_table(tp, who);
  need_column(cp, who);
  if (row < 1) tbterr(tp, kErrGeneral, "row number less than one is invalid");
  if (row > tp->nrows)
    vos::error(kErrBeyondEnd, "input row is beyond EOF (row " + std::to_string(row) + " of " +
                                  tbtplc(tp) + ")");
  const StorageOps* o = ops_of(tp);
  if (o == nullptr) tbterr(tp, kErrTableType, std::string(who) + ":  table type is messed up");
  return *o;
}

}  // namespace

void get_cell(Table* tp, Column* cp, int row, double& v) {
  check_cell(tp, cp, row, "tbegtd").get_d(tp, cp, row, v);
}

void get_cell(Table* tp, Column* cp, int row, std::string& text, int maxch) {
  check_cell(tp, cp, row, "tbegtt").get_t(tp, cp, row, text, maxch);
}

// Chars of one text element: the cell length for the old char type 2,
// otherwise (N + 1) / 2 for a text column of at most N characters.
int tbeszt(const Column* cp) {
  if (cp->dtype == kTyChar) return cp->length;
  return (1 - cp->dtype) / 2;
}

namespace {

// One cell through the table's own cell entries, and whether it is
// undefined (StorageOps::get_b_null, get_t_null).
const StorageOps& cell_ops(const Table* tp) {
  assert(ops_of(tp) != nullptr);  // the core calls these through the table's own
  return *ops_of(tp);
}

void cell_get(Table* tp, Column* cp, int row, bool& v, bool& null) {
  const StorageOps& o = cell_ops(tp);
  null = false;
  if (o.get_b_null != nullptr) return o.get_b_null(tp, cp, row, v, null);
  o.get_b(tp, cp, row, v);
}

// A cell read as a text: a text cell is null as get_t_null tells, or when
// it reads as empty; a number or logical cell as it is null read as such
// (an undefined number reads "INDEF", which is no empty text).
void cell_get(Table* tp, Column* cp, int row, std::string& text, int maxch, bool& null) {
  const StorageOps& o = cell_ops(tp);
  if (o.get_t_null != nullptr) return o.get_t_null(tp, cp, row, text, maxch, null);
  o.get_t(tp, cp, row, text, maxch);
  if (cp->dtype < 0 || cp->dtype == kTyChar) {
    null = text.empty();
  } else if (cp->dtype == kTyBool) {
    bool v = false;
    cell_get(tp, cp, row, v, null);
  } else {
    double v = 0;
    o.get_d(tp, cp, row, v);
    null = v == kIndefD;
  }
}

template <class V>
void cell_get(Table* tp, Column* cp, int row, V& v, bool& null) {
  const StorageOps& o = cell_ops(tp);
  if constexpr (std::is_same_v<V, double>) o.get_d(tp, cp, row, v);
  else if constexpr (std::is_same_v<V, float>) o.get_r(tp, cp, row, v);
  else if constexpr (std::is_same_v<V, int>) o.get_i(tp, cp, row, v);
  else o.get_s(tp, cp, row, v);
  null = v == undefined<V>();
}

template <class V>
void cell_put(Table* tp, Column* cp, int row, V v) {
  const StorageOps& o = cell_ops(tp);
  if constexpr (std::is_same_v<V, bool>) o.put_b(tp, cp, row, v);
  else if constexpr (std::is_same_v<V, double>) o.put_d(tp, cp, row, v);
  else if constexpr (std::is_same_v<V, float>) o.put_r(tp, cp, row, v);
  else if constexpr (std::is_same_v<V, int>) o.put_i(tp, cp, row, v);
  else o.put_s(tp, cp, row, v);
}

void cell_put(Table* tp, Column* cp, int row, std::string_view text, int maxch) {
  cell_ops(tp).put_t(tp, cp, row, text.substr(0, static_cast<std::size_t>(std::max(maxch, 0))));
}

}  // namespace

template <class V>
void range_get_cells(Table* tp, Column* cp, V* vals, bool* nulls, int first, int last) {
  for (int r = first; r <= last; ++r) cell_get(tp, cp, r, vals[r - first], nulls[r - first]);
}

void range_get_cells_t(Table* tp, Column* cp, std::string* vals, bool* nulls, int maxch,
                       int first, int last) {
  for (int r = first; r <= last; ++r)
    cell_get(tp, cp, r, vals[r - first], maxch, nulls[r - first]);
}

void range_get_cells_t_buf(Table* tp, Column* cp, char** vals, bool* nulls, int maxch, int first,
                           int last) {
  std::string text;
  for (int r = first; r <= last; ++r) {
    text.clear();
    cell_get(tp, cp, r, text, maxch, nulls[r - first]);
    copy_text(vals[r - first], text, maxch);
  }
}

template <class V>
void range_put_cells(Table* tp, Column* cp, const V* vals, int first, int last) {
  for (int r = first; r <= last; ++r) cell_put(tp, cp, r, vals[r - first]);
}

void range_put_cells_t(Table* tp, Column* cp, const std::string* vals, int maxch, int first,
                       int last) {
  for (int r = first; r <= last; ++r) cell_put(tp, cp, r, vals[r - first], maxch);
}

template <class V>
void row_get_cells(Table* tp, Column** cols, V* vals, bool* nulls, int ncols, int row) {
  for (int k = 0; k < ncols; ++k) cell_get(tp, cols[k], row, vals[k], nulls[k]);
}

void row_get_cells_t(Table* tp, Column** cols, std::string* vals, bool* nulls, int maxch,
                     int ncols, int row) {
  for (int k = 0; k < ncols; ++k) cell_get(tp, cols[k], row, vals[k], maxch, nulls[k]);
}

template <class V>
void row_put_cells(Table* tp, Column** cols, const V* vals, int ncols, int row) {
  for (int k = 0; k < ncols; ++k) cell_put(tp, cols[k], row, vals[k]);
}

void row_put_cells_t(Table* tp, Column** cols, const std::string* vals, int maxch, int ncols,
                     int row) {
  for (int k = 0; k < ncols; ++k) cell_put(tp, cols[k], row, vals[k], maxch);
}

#define TB_CELL_FORMS(V)                                                                  \
  template void range_get_cells<V>(Table*, Column*, V*, bool*, int, int);                \
  template void range_put_cells<V>(Table*, Column*, const V*, int, int);                 \
  template void row_get_cells<V>(Table*, Column**, V*, bool*, int, int);                 \
  template void row_put_cells<V>(Table*, Column**, const V*, int, int);
TB_CELL_FORMS(bool)
TB_CELL_FORMS(double)
TB_CELL_FORMS(float)
TB_CELL_FORMS(int)
TB_CELL_FORMS(short)
#undef TB_CELL_FORMS

int tbepos(const Table* tp, const Column* cp, long long pos) {
  if (pos < 1 || pos > INT_MAX)
    tbcerr(tp, cp, kErrGeneral, "tbeoff:  element position is beyond the file size limit");
  return static_cast<int>(pos);
}

}  // namespace tbl
