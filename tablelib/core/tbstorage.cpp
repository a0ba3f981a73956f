// What tablelib/core/tbstorage.h declares: the registration of a storage
// type outside the tree's list and the checks of a table of operations
// (its entries, its number and the names it claims against the other
// types'), and the range and row forms a back end gets from its cell
// entries unless it gives its own.
#include <algorithm>
#include <cassert>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tablelib/core/tables.h"
#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "tablelib/core/tbstorage.h"
#include "vos/error.h"

namespace tbl {

namespace {

// The types a program added, kept for the life of the program (a table
// may be opened in an atexit() handler), never destroyed.
std::vector<const StorageOps*>& added_storages() {
  static auto& added = *new std::vector<const StorageOps*>;
  return added;
}

std::string type_name(const StorageOps& o) { return "storage type " + std::to_string(o.type); }

// Calls `each` with every name of a list of blank-separated names.
template <class F>
void for_each_name(std::string_view names, F each) {
  std::size_t at = 0;
  while (at < names.size()) {
    const std::size_t end = std::min(names.find(' ', at), names.size());
    if (end > at) each(names.substr(at, end - at));
    at = end + 1;
  }
}

bool is_extension(std::string_view name) { return name.size() > 1 && name.front() == '.'; }

// True when `o` claims `item`, one of another type's names: by a name of
// its own, or asked by its claims_* entries of a table named so (an
// extension: of a name that ends in it, an empty file at it).
bool claims_item(const StorageOps& o, std::string_view item) {
  static constexpr unsigned char kNoBytes[kTypeBytes] = {};
  const std::string name = is_extension(item) ? "zz" + std::string(item) : std::string(item);
  if (is_extension(item) ? names_claim_file(o, name) : names_claim_name(o, name)) return true;
  return (o.claims_name != nullptr && o.claims_name(name)) ||
         (o.claims_file != nullptr && o.claims_file(name, kNoBytes, 0)) ||
         (o.claims_new != nullptr && o.claims_new(name));
}

// The first of `a`'s names that `b` claims too; empty when none.
std::string claimed_by_both(const StorageOps& a, const StorageOps& b) {
  std::string both;
  for_each_name(a.names, [&](std::string_view item) {
    if (both.empty() && claims_item(b, item)) both = item;
  });
  return both;
}

}  // namespace

bool names_claim_name(const StorageOps& o, std::string_view name) {
  bool claimed = false;
  for_each_name(o.names, [&](std::string_view item) {
    claimed = claimed || (!is_extension(item) && item == name);
  });
  return claimed;
}

bool names_claim_file(const StorageOps& o, std::string_view fname) {
  bool claimed = false;
  for_each_name(o.names, [&](std::string_view item) {
    claimed = claimed || (is_extension(item) && fname.size() > item.size() && fname.ends_with(item));
  });
  return claimed;
}

bool claims_new_names(const StorageOps& o) {
  bool extension = false;
  for_each_name(o.names, [&](std::string_view item) { extension = extension || is_extension(item); });
  return extension || o.claims_new != nullptr || o.claims_other_new;
}

void check_operations(const StorageOps& o) {
  if (const char* name = missing_operation(o))
    vos::error(kErrTableType, type_name(o) + " lacks the operation `" + name + "' the core calls");
}

void check_distinct(const std::vector<const StorageOps*>& earlier, const StorageOps& o) {
  for (const StorageOps* e : earlier) {
    std::string clash;
    if (e->type == o.type) {
      clash = "its number is another type's";
    } else if (e->claims_other_files && o.claims_other_files) {
      clash = type_name(*e) + " has the files no type claims";
    } else if (e->claims_other_new && o.claims_other_new) {
      clash = type_name(*e) + " has the new names no type claims";
    } else {
      std::string both = claimed_by_both(o, *e);
      if (both.empty()) both = claimed_by_both(*e, o);
      if (!both.empty()) clash = "it claims `" + both + "', which " + type_name(*e) + " claims";
    }
    if (!clash.empty()) vos::error(kErrTableType, type_name(o) + ":  " + clash);
  }
}

void register_storage(const StorageOps& ops) {
  check_operations(ops);
  check_distinct(added_storages(), ops);
  added_storages().push_back(&ops);
}

const std::vector<const StorageOps*>& registered_storages() { return added_storages(); }

StorageRegistration::StorageRegistration(const StorageOps& ops) {
  // Nothing can be raised where a program starts: the table is checked
  // with all the others at the first choice of a type.
  added_storages().push_back(&ops);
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

}  // namespace tbl
