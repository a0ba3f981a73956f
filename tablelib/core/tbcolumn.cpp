// Columns: what a table keeps of their names, finding columns by name or
// number, column information, renaming, a column's description in the
// file and its array dimensions.
#include <algorithm>
#include <string>

#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "tablelib/core/tbstorage.h"
#include "tbcheck.h"
#include "vos/error.h"
#include "vos/format.h"
#include "vos/scan.h"
#include "vos/strings.h"

namespace tbl {

namespace {

std::string cut79(std::string_view s) { return std::string(s.substr(0, kSzColText)); }

void assign_cut(std::string& to, const std::string& s, int maxch) {
  to.assign(s, 0, static_cast<std::size_t>(std::max(maxch, 0)));
}

// A name as a table that keeps `kept` characters of it keeps it,
// lower-cased as names are compared.
std::string kept_key(std::string_view name, std::size_t kept) {
  return vos::lower(name.substr(0, kept));
}

// Refuses a name that the table, which keeps `kept` characters of a name
// (a binary table's column record), would keep as another column's name,
// `other`: one whose first characters are the other's, and which is not
// the other's name (that is the same name again, which is only warned of).
void refuse_same_stored_name(const Table* tp, std::string_view name, std::string_view other,
                             std::size_t kept) {
  if (kept_key(name, kept) != kept_key(other, kept) || vos::lower(name) == vos::lower(other))
    return;
  vos::error(kErrGeneral,
             vos::sprintf("column `%s' of table `%s' can't be told from column `%s': a binary "
                          "table keeps %d characters of a name",
                          name, tp->name, other, static_cast<int>(kept)));
}

}  // namespace

void check_column_texts(const Table* tp, const std::string* names, const std::string* units,
                        int count, const Column* renamed, bool all) {
  const StorageOps* o = ops_of(tp);
  if (o == nullptr) return;
  const auto kept = static_cast<std::size_t>(o->name_chars);
  for (int i = 0; i < count; ++i) {
    const std::string_view u = units != nullptr ? std::string_view(units[i]) : "";
    if (o->check_names != nullptr) o->check_names(tp, names[i], u);
    if (kept == 0) continue;
    for (const auto& c : tp->cols)
      if (!all && c.get() != renamed) refuse_same_stored_name(tp, names[i], c->name, kept);
    for (int j = 0; j < i; ++j) refuse_same_stored_name(tp, names[i], names[j], kept);
  }
}

void cut_binary_names(Table* tp, Column* const* cols, int count) {
  const StorageOps* o = ops_of(tp);
  const auto kept = static_cast<std::size_t>(o != nullptr ? o->name_chars : 0);
  if (kept == 0) return;
  for (int i = 0; i < count; ++i)
    if (cols[i] != nullptr && cols[i]->name.size() > kept) cols[i]->name.resize(kept);
}

// Finds columns by name (case-insensitive, exact); 0 for a name that names
// no column.  Each search starts where the previous one ended.
void tbcfnd(Table* tp, const std::string* names, Column** cols, int count) {
  need_table(tp, "tbcfnd");
  int start = 0;
  const int n = static_cast<int>(tp->cols.size());
  const StorageOps* o = ops_of(tp);
  const auto kept = static_cast<std::size_t>(o != nullptr ? o->name_chars : 0);
  for (int i = 0; i < count; ++i) {
    cols[i] = nullptr;
    const std::string want = vos::lower(cut79(names[i]));
    int num = 0;
    if (o != nullptr && o->numbered_column != nullptr && o->numbered_column(want, num)) {
      if (num >= 1 && num <= n) cols[i] = tp->cols[num - 1].get();
      continue;
    }
    // A table that keeps the first characters of a name only (a binary
    // table keeps 20) finds a longer name's column by them when no column
    // has the whole name.
    const bool cut = kept > 0 && want.size() > kept;
    const std::string keys[2] = {want, cut ? want.substr(0, kept) : std::string()};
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
    return tp->selcols[colnum - 1] != nullptr ? tp->selcols[colnum - 1]->column : nullptr;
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
    if (tp->selcols[k] != nullptr && tp->selcols[k]->column == cp) return tp->selcols[k];
  return nullptr;
}

// Name, units or print format of a column.
void tbcigt(Column* cp, int code, std::string& text, int maxch) {
  need_column(cp, "tbcigt");
  switch (code) {
    case kInfoName: assign_cut(text, cp->name, maxch); break;
    case kInfoUnits: assign_cut(text, cp->units, maxch); break;
    case kInfoFormat: assign_cut(text, cp->format, maxch); break;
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
  const StorageOps* o = ops_of(tp);
  if (o != nullptr && o->rename_column != nullptr)
    o->rename_column(tp, cp, cp->name);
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
  const StorageOps* o = ops_of(tp);
  if (o != nullptr && o->set_units != nullptr)
    o->set_units(tp, cp, cp->units);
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
  const StorageOps* o = ops_of(tp);
  if (o != nullptr && o->set_format != nullptr)
    o->set_format(tp, cp, cp->format);
  else
    tbcwcd(tp, cp);
  tp->modified = true;
}

// Writes cp's description into the table's file: a binary table's column
// record, a FITS table's column keywords (text tables keep none).
void tbcwcd(Table* tp, Column* cp) {
  const StorageOps* o = ops_of(tp);
  if (o != nullptr && o->write_column != nullptr) o->write_column(tp, cp);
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
