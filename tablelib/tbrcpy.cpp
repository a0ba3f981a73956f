// Copying one row between tables (or within one table).
#include <algorithm>
#include <string>
#include <vector>

#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "tablelib/core/tbcheck.h"
#include "tbintern.h"
#include "vos/error.h"
#include "vos/files.h"

namespace tbl {

// Copies row inrow of in to row outrow of out.  Two tables of a storage
// that copies stored rows (row-ordered) copy the row at once, when the
// input shows all its columns; any other pair copies column by column
// (columns paired by number) with conversion.
void tbrcpy(Table* in, Table* out, int inrow, int outrow) {
  need_table(in, "tbrcpy");
  need_table(out, "tbrcpy");
  if (out->readonly) tbterr(out, kErrReadOnly, "can't write to table; it's readonly");
  const StorageOps* o = ops_of(in);
  if (o != nullptr && o == ops_of(out) && o->copy_row != nullptr && !in->colsel) {
    int ir = 0, orow = 0;
    tbsirow(in, inrow, ir);
    tbswer1(out, outrow, orow);
    o->copy_row(in, out, ir, orow);
    if (orow > out->nrows) set_rows(out, orow);
    out->modified = true;
    return;
  }
  // Pairs only the columns both tables have.
  const int n = std::min(tbpsta(in, kParCols), tbpsta(out, kParCols));
  std::vector<Column*> icols, ocols;
  for (int c = 1; c <= n; ++c) {
    Column* ci = tbcnum(in, c);
    Column* co = tbcnum(out, c);
    if (ci == nullptr || co == nullptr) continue;
    icols.push_back(ci);
    ocols.push_back(co);
  }
  tbrcsc(in, out, icols.data(), ocols.data(), inrow, outrow, static_cast<int>(icols.size()));
  out->modified = true;
}

}  // namespace tbl
