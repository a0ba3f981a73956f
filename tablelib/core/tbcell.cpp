// Cells of a table's own rows, read through the operations of its storage
// type for the selectors, which read the rows they choose among (before
// any row selection applies).  Row numbers and messages are those of the
// element gets on a table without a row selection.  And an element's
// size and position in a file, as an int.
#include <climits>
#include <string>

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

int tbepos(const Table* tp, const Column* cp, long long pos) {
  if (pos < 1 || pos > INT_MAX)
    tbcerr(tp, cp, kErrGeneral, "tbeoff:  element position is beyond the file size limit");
  return static_cast<int>(pos);
}

}  // namespace tbl
