// Column definition and lookup: defining new columns, finding columns by
// name or number, column information, and renaming.
#include <algorithm>
#include <string>
#include <vector>

#include "tablelib/tbbackend.h"
#include "tablelib/tbcore.h"
#include "tablelib/tberrors.h"
#include "tbcheck.h"
#include "vos/error.h"
#include "vos/format.h"
#include "vos/scan.h"
#include "vos/strings.h"

namespace tbl {

namespace {

std::string cut79(std::string_view s) { return std::string(s.substr(0, kSzColText)); }

std::string cutn(const std::string& s, int maxch) {
  return s.substr(0, static_cast<std::size_t>(std::max(maxch, 0)));
}

// Undoes the columns added after old_ncols (a failed definition).
void drop_new_columns(Table* tp, int old_ncols, int old_rowlen) {
  tp->cols.resize(static_cast<std::size_t>(old_ncols));
  tp->ncols = old_ncols;
  tp->rowlen = old_rowlen;
}

// Characters of a column name that a binary table's column record keeps.
constexpr std::size_t kBinaryName = 20;

bool binary_table(const Table* tp) { return tp->type == kRowOrdered || tp->type == kColOrdered; }

// A name as a binary table keeps it, lower-cased as names are compared.
std::string binary_key(std::string_view name) { return vos::lower(name.substr(0, kBinaryName)); }

// Refuses a name that a binary table would keep as another column's name,
// `other`: one whose first 20 characters are the other's, and which is not
// the other's name (that is the same name again, which is only warned of).
void refuse_same_stored_name(const Table* tp, std::string_view name, std::string_view other) {
  if (binary_key(name) != binary_key(other) || vos::lower(name) == vos::lower(other)) return;
  vos::error(kErrGeneral,
             vos::sprintf("column `%s' of table `%s' can't be told from column `%s': a binary "
                          "table keeps %d characters of a name",
                          name, tp->name, other, static_cast<int>(kBinaryName)));
}

// How a message names a column being defined, by its name.
std::string new_column_place(const Table* tp, const std::string& name) {
  return "column `" + cut79(name) + "' of " + tbtplc(tp);
}

}  // namespace

void check_column_texts(const Table* tp, const std::string* names, const std::string* units,
                        int count, const Column* renamed, bool all) {
  for (int i = 0; i < count; ++i) {
    const std::string_view u = units != nullptr ? std::string_view(units[i]) : "";
    switch (tp->type) {
      case kTextTable: tbzcnm(tp, names[i], u); break;
      case kFitsTable: tbfcnm(tp, names[i], u); break;
      case kRowOrdered:
      case kColOrdered:
        for (const auto& c : tp->cols)
          if (!all && c.get() != renamed) refuse_same_stored_name(tp, names[i], c->name);
        for (int j = 0; j < i; ++j) refuse_same_stored_name(tp, names[i], names[j]);
        break;
      default: break;
    }
  }
}

void cut_binary_names(Table* tp, Column* const* cols, int count) {
  if (!binary_table(tp)) return;
  for (int i = 0; i < count; ++i)
    if (cols[i] != nullptr && cols[i]->name.size() > kBinaryName) cols[i]->name.resize(kBinaryName);
}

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
  if (tp->type != kRowOrdered && tp->type != kFitsTable)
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
  if (tp->type == kFitsTable) tp->fits_null_ready = false;
  if (!tp->opened) {
    tp->modified = true;
    return;
  }
  // What a binary table's file keeps of the names, from the start (tbtcre
  // does the same for the columns of a new table).
  cut_binary_names(tp, cols, count);
  try {
    switch (tp->type) {
      case kRowOrdered: tbxwnc(tp, cols, count, old_rowlen); break;
      case kColOrdered: tbywnc(tp, cols, count); break;
      case kTextTable: break;
      case kFitsTable:
        for (int i = 0; i < count; ++i) tbfdef(tp, cols[i]);
        break;
      default: tbterr(tp, kErrTableType, "tbcdef:  table type is messed up");
    }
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

// Finds columns by name (case-insensitive, exact); 0 for a name that names
// no column.  Each search starts where the previous one ended.
void tbcfnd(Table* tp, const std::string* names, Column** cols, int count) {
  need_table(tp, "tbcfnd");
  int start = 0;
  const int n = static_cast<int>(tp->cols.size());
  for (int i = 0; i < count; ++i) {
    cols[i] = nullptr;
    const std::string want = vos::lower(cut79(names[i]));
    if (tp->type == kTextTable) {
      std::size_t ip = 0;
      int num = 0;
      if (!want.empty() && vos::ctoi(want, ip, num) > 0 && ip == want.size()) {
        if (num >= 1 && num <= n) cols[i] = tp->cols[num - 1].get();
        continue;
      }
    }
    // A binary table keeps 20 characters of a name: a longer name finds
    // its column by them when no column has the whole name.
    const bool cut = binary_table(tp) && want.size() > kBinaryName;
    const std::string keys[2] = {want, cut ? want.substr(0, kBinaryName) : std::string()};
    for (int pass = 0; pass < (cut ? 2 : 1) && cols[i] == nullptr; ++pass) {
      for (int k = 0; k < n; ++k) {
        const int c = (start + k) % n;
        if (vos::lower(tp->cols[c]->name) == keys[pass]) {
          cols[i] = tp->cols[c].get();
          start = c;
          break;
        }
      }
    }
  }
}

void tbcfnd1(Table* tp, std::string_view name, Column*& col) {
  need_table(tp, "tbcfnd1");
  const std::string n = cut79(name);
  Column* out = nullptr;
  tbcfnd(tp, &n, &out, 1);
  col = out;
}

// Column by number (1-based); nullptr when there is none.  With a column
// selector the number counts the selected columns.
Column* tbcnum(Table* tp, int colnum) {
  need_table(tp, "tbcnum");
  if (colnum < 1) return nullptr;
  if (tp->colsel) {
    if (colnum > tp->nselcols || colnum > static_cast<int>(tp->selcols.size())) return nullptr;
    return tcscolumn(tp->selcols[colnum - 1]);
  }
  if (colnum > tp->ncols || colnum > static_cast<int>(tp->cols.size())) return nullptr;
  return tp->cols[colnum - 1].get();
}

// Selector record of a column: the first selected entry that holds it;
// none without a column selector.
ColumnSelector* tbcdes(Table* tp, Column* cp) {
  need_table(tp, "tbcdes");
  if (!tp->colsel) return nullptr;
  const int n = std::min(tp->nselcols, static_cast<int>(tp->selcols.size()));
  for (int k = 0; k < n; ++k)
    if (tcscolumn(tp->selcols[k]) == cp) return tp->selcols[k];
  return nullptr;
}

// Name, units or print format of a column.
void tbcigt(Column* cp, int code, std::string& text, int maxch) {
  need_column(cp, "tbcigt");
  switch (code) {
    case kInfoName: text = cutn(cp->name, maxch); break;
    case kInfoUnits: text = cutn(cp->units, maxch); break;
    case kInfoFormat: text = cutn(cp->format, maxch); break;
    default: vos::error(kErrGetCode, "tbcigt:  unknown parameter");
  }
}

// Data type, number, display width or array length of a column.
int tbcigi(Column* cp, int code) {
  need_column(cp, "tbcigi");
  switch (code) {
    case kInfoDataType: return cp->dtype == kTyChar ? -(2 * cp->length) : cp->dtype;
    case kInfoNumber: return cp->number;
    case kInfoWidth: {
      const std::string fmt = cut79(cp->format);
      std::size_t ip = 0;
      if (ip < fmt.size() && fmt[ip] == '%') ++ip;
      if (ip < fmt.size() && fmt[ip] == '-') ++ip;
      int width = 0;
      if (vos::ctoi(fmt, ip, width) > 0) return width;
      return cp->dtype >= 0 ? 25 : 2 * cp->length;
    }
    case kInfoNelem: return cp->nelem;
    default: vos::error(kErrGetCode, "tbcigi:  unknown parameter");
  }
}

void tbcinf(Column* cp, int& colnum, std::string& name, std::string& units, std::string& fmt,
            int& dtype, int& nelem, int& width) {
  need_column(cp, "tbcinf");
  colnum = tbcigi(cp, kInfoNumber);
  tbcigt(cp, kInfoName, name, kSzColText);
  tbcigt(cp, kInfoUnits, units, kSzColText);
  tbcigt(cp, kInfoFormat, fmt, kSzColText);
  dtype = tbcigi(cp, kInfoDataType);
  nelem = tbcigi(cp, kInfoNelem);
  width = tbcigi(cp, kInfoWidth);
}

// Renaming and new units or format: in memory at once, in the file only
// for a writable table whose file exists.
void tbcnam(Table* tp, Column* cp, std::string_view name) {
  need_table(tp, "tbcnam");
  need_column(cp, "tbcnam");
  const std::string n = cut79(name);
  check_column_texts(tp, &n, &cp->units, 1, cp);
  cp->name = n;
  if (tp->readonly || !tp->opened) return;
  cut_binary_names(tp, &cp, 1);
  if (tp->type == kFitsTable)
    tbfnam(tp, cp, cp->name);
  else
    tbcwcd(tp, cp);
  tp->modified = true;
}

void tbcnit(Table* tp, Column* cp, std::string_view units) {
  need_table(tp, "tbcnit");
  need_column(cp, "tbcnit");
  const std::string u = cut79(units);
  check_column_texts(tp, &cp->name, &u, 1, cp);
  cp->units = u;
  if (tp->readonly || !tp->opened) return;
  if (tp->type == kFitsTable)
    tbfnit(tp, cp, cp->units);
  else
    tbcwcd(tp, cp);
  tp->modified = true;
}

void tbcfmt(Table* tp, Column* cp, std::string_view fmt) {
  need_table(tp, "tbcfmt");
  need_column(cp, "tbcfmt");
  std::string f;
  tbbadf(cut79(fmt), cp->dtype, cp->length, f, kSzColText);
  cp->format = f;
  if (tp->readonly || !tp->opened) return;
  if (tp->type == kFitsTable)
    tbffmt(tp, cp, cp->format);
  else
    tbcwcd(tp, cp);
  tp->modified = true;
}

}  // namespace tbl
