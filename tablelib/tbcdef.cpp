// Column definition: new columns of a table, in its descriptor and, for an
// open table, in its file, through the operations of its storage type.
#include <algorithm>
#include <string>
#include <vector>

#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "tablelib/core/tbcheck.h"
#include "tbintern.h"
#include "vos/error.h"
#include "vos/format.h"

namespace tbl {

namespace {

std::string cut79(std::string_view s) { return std::string(s.substr(0, kSzColText)); }

// Undoes the columns added after old_ncols (a failed definition).
void drop_new_columns(Table* tp, int old_ncols, int old_rowlen) {
  tp->cols.resize(static_cast<std::size_t>(old_ncols));
  tp->ncols = old_ncols;
  tp->rowlen = old_rowlen;
}

// How a message names a column being defined, by its name.
std::string new_column_place(const Table* tp, const std::string& name) {
  return "column `" + cut79(name) + "' of " + tbtplc(tp);
}

}  // namespace

// Defines count new columns (see tables.h); the table file grows first and
// the back end writes the new columns of an open table.
void tbcdef(Table* tp, Column** cols, const std::string* names, const std::string* units,
            const std::string* fmts, const int* dtypes, const int* nelem, int count) {
  need_table(tp, "tbcdef");
  if (tp->readonly) tbterr(tp, kErrReadOnly, "can't define new columns in readonly table");
  if (count < 1) return;
  check_column_texts(tp, names, units, count, nullptr);
  std::vector<Column*> found(static_cast<std::size_t>(count));
  tbcfnd(tp, names, found.data(), count);
  for (int i = 0; i < count; ++i)
    if (found[i] != nullptr)
      vos::eprintf("Warning:  column `%s' already exists.\n", cut79(names[i]));
  if (!has_arrays(storage(tp, "tbcdef")))
    for (int i = 0; i < count; ++i)
      if (nelem[i] > 1)
        vos::error(kErrGeneral, "This table type doesn't support arrays. (" +
                                    new_column_place(tp, names[i]) + ")");

  const int nmaxcols = tp->ncols + count > tp->maxcols ? tp->ncols + count + 5 : -1;
  long long newlen = tp->rowlen;
  for (int i = 0; i < count; ++i) {
    int dt = 0, elen = 0;
    try {
      tbbaln(dtypes[i], dt, elen);
    } catch (const vos::Error& e) {
      vos::error(e.code(), e.message() + " (" + new_column_place(tp, names[i]) + ")");
    }
    newlen += static_cast<long long>(elen) * std::max(nelem[i], 1);
  }
  if (newlen > 2147483647LL) tbterr(tp, kErrGeneral, "tbcdef:  row length is too large");
  tbtchs(tp, -1, nmaxcols, std::max(static_cast<int>(newlen), tp->allrowlen), -1);

  const int old_ncols = tp->ncols, old_rowlen = tp->rowlen;
  try {
    tbcadd(tp, cols, names, units, fmts, dtypes, nelem, count);
  } catch (const vos::Error& e) {
    drop_new_columns(tp, old_ncols, old_rowlen);
    tbtrer(tp, e);
  }
  if (!tp->opened) {
    tp->modified = true;
    return;
  }
  // What a binary table's file keeps of the names, from the start (tbtcre
  // does the same for the columns of a new table).
  cut_binary_names(tp, cols, count);
  try {
    const StorageOps& o = storage(tp, "tbcdef");
    if (o.define_columns != nullptr) o.define_columns(tp, cols, count, old_rowlen);
  } catch (const vos::Error& e) {
    drop_new_columns(tp, old_ncols, old_rowlen);
    tbtrer(tp, e);
  }
  // Only columns that exist join the column selection.
  for (int i = 0; i < count; ++i) tbscol(tp, cols[i]);
  tbtflu(tp);
  tp->modified = true;
}

// Defines one column.
void tbcdef1(Table* tp, Column*& col, std::string_view name, std::string_view units,
             std::string_view fmt, int dtype, int nelem) {
  need_table(tp, "tbcdef1");
  const std::string n = cut79(name), u = cut79(units), f = cut79(fmt);
  Column* out = nullptr;
  tbcdef(tp, &out, &n, &u, &f, &dtype, &nelem, 1);
  col = out;
}

}  // namespace tbl
