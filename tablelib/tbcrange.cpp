// Column ranges: one column over a range of rows, read or written in one
// call.  The caller's rows are translated through the row selection and the
// range goes to the operations of the table's storage type.
//
// With a row selector the selected rows need not be consecutive table rows,
// so the range is then handed over one row at a time: the caller's arrays
// (last - first + 1 entries) are never overrun.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "tablelib/core/tbcheck.h"
#include "tbintern.h"
#include "vos/error.h"

namespace tbl {

namespace {

// Serves the caller's rows first..last, whose underlying rows are f..l
// when no row selector is in effect, through `arm(first, last, at)`, which
// serves underlying rows first..last from index `at` of the arrays.
// Without a selector one span covers them all; with one, each row is a
// span of its own, its underlying row given by `to_row(tp, row,
// underlying)`.
template <class Arm>
void serve_rows(Table* tp, int first, int last, int f, int l, void (*to_row)(Table*, int, int&),
                Arm& arm) {
  for (int sel = first; sel <= last; ++sel) {
    int r0 = f, r1 = l;
    if (tp->rowsel) {
      to_row(tp, sel, r0);
      r1 = r0;
    }
    arm(r0, r1, sel - first);
    if (!tp->rowsel) return;
  }
}

// The get of one member: `arm(o, first, last, at)` reads underlying rows
// first..last through the operations o into the arrays from index `at`.
template <class Arm>
void get_range(Table* tp, Column* cp, int first, int last, const char* who, Arm arm) {
  need_table(tp, who);
  need_column(cp, who);
  int f = 0, l = 0;
  tbsirow(tp, first, f);
  tbsirow(tp, last, l);
  const StorageOps& o = storage(tp, who);
  if (f > l && !tp->rowsel) return;
  auto span = [&](int r0, int r1, int at) { arm(o, r0, r1, at); };
  serve_rows(tp, first, last, f, l, tbsirow, span);
}

// The put of one member (the arm as for the get).
template <class Arm>
void put_range(Table* tp, Column* cp, int first, int last, const char* who, Arm arm) {
  need_table(tp, who);
  need_column(cp, who);
  if (tp->readonly) tbterr(tp, kErrReadOnly, "can't write to table; it's readonly");
  if (last < first) tbterr(tp, kErrGeneral, std::string(who) + ":  lastrow is less than firstrow");
  const StorageOps& o = storage(tp, who);
  // A put refused on the way takes away the rows it added.
  write_adding_rows(tp, [&] {
    int f = 0, l = 0;
    tbswer(tp, last, l);
    tbswer(tp, first, f);
    auto span = [&](int r0, int r1, int at) { arm(o, r0, r1, at); };
    serve_rows(tp, first, last, f, l, tbswer, span);
  });
  tp->modified = true;
}

// The get and the put of a caller type other than text through the
// operations' entry of that type.
template <class V>
void get_typed(Table* tp, Column* cp, V* vals, bool* nulls, int first, int last, const char* who,
               void (*StorageOps::*entry)(Table*, Column*, V*, bool*, int, int)) {
  get_range(tp, cp, first, last, who, [&](const StorageOps& o, int f, int l, int at) {
    (o.*entry)(tp, cp, vals + at, nulls + at, f, l);
  });
}

template <class V>
void put_typed(Table* tp, Column* cp, const V* vals, int first, int last, const char* who,
               void (*StorageOps::*entry)(Table*, Column*, const V*, int, int)) {
  put_range(tp, cp, first, last, who, [&](const StorageOps& o, int f, int l, int at) {
    (o.*entry)(tp, cp, vals + at, f, l);
  });
}

}  // namespace

// ---- gets ----------------------------------------------------------------------

void tbcgtd(Table* tp, Column* cp, double* vals, bool* nulls, int first, int last) {
  get_typed(tp, cp, vals, nulls, first, last, "tbcgtd", &StorageOps::range_get_d);
}
void tbcgtr(Table* tp, Column* cp, float* vals, bool* nulls, int first, int last) {
  get_typed(tp, cp, vals, nulls, first, last, "tbcgtr", &StorageOps::range_get_r);
}
void tbcgti(Table* tp, Column* cp, int* vals, bool* nulls, int first, int last) {
  get_typed(tp, cp, vals, nulls, first, last, "tbcgti", &StorageOps::range_get_i);
}
void tbcgts(Table* tp, Column* cp, short* vals, bool* nulls, int first, int last) {
  get_typed(tp, cp, vals, nulls, first, last, "tbcgts", &StorageOps::range_get_s);
}
void tbcgtb(Table* tp, Column* cp, bool* vals, bool* nulls, int first, int last) {
  get_typed(tp, cp, vals, nulls, first, last, "tbcgtb", &StorageOps::range_get_b);
}

void tbcgtt(Table* tp, Column* cp, std::string* vals, bool* nulls, int maxch, int first,
            int last) {
  get_range(tp, cp, first, last, "tbcgtt", [&](const StorageOps& o, int f, int l, int at) {
    o.range_get_t(tp, cp, vals + at, nulls + at, maxch, f, l);
  });
}

void tbcgtt(Table* tp, Column* cp, char** vals, bool* nulls, int maxch, int first, int last) {
  get_range(tp, cp, first, last, "tbcgtt", [&](const StorageOps& o, int f, int l, int at) {
    o.range_get_t_buf(tp, cp, vals + at, nulls + at, maxch, f, l);
  });
}

// ---- puts ----------------------------------------------------------------------------

void tbcptd(Table* tp, Column* cp, const double* vals, int first, int last) {
  put_typed(tp, cp, vals, first, last, "tbcptd", &StorageOps::range_put_d);
}
void tbcptr(Table* tp, Column* cp, const float* vals, int first, int last) {
  put_typed(tp, cp, vals, first, last, "tbcptr", &StorageOps::range_put_r);
}
void tbcpti(Table* tp, Column* cp, const int* vals, int first, int last) {
  put_typed(tp, cp, vals, first, last, "tbcpti", &StorageOps::range_put_i);
}
void tbcpts(Table* tp, Column* cp, const short* vals, int first, int last) {
  put_typed(tp, cp, vals, first, last, "tbcpts", &StorageOps::range_put_s);
}
void tbcptb(Table* tp, Column* cp, const bool* vals, int first, int last) {
  put_typed(tp, cp, vals, first, last, "tbcptb", &StorageOps::range_put_b);
}

// Every string is taken to at most maxch characters, whatever the storage.
namespace {

// Refuses, before any row changes, a text that the table's cells would
// not keep.
void check_text_cells(Table* tp, Column* cp, const std::string* v, std::size_t count) {
  if (tp == nullptr || cp == nullptr || tp->readonly) return;
  const StorageOps* o = ops_of(tp);
  if (o == nullptr || o->check_text == nullptr) return;
  for (std::size_t k = 0; k < count; ++k) o->check_text(tp, cp, v[k]);
}

}  // namespace

void tbcptt(Table* tp, Column* cp, const std::string* vals, int maxch, int first, int last) {
  const long long n = static_cast<long long>(last) - first + 1;
  const std::size_t count = n > 0 && vals != nullptr ? static_cast<std::size_t>(n) : 0;
  const std::size_t cut = static_cast<std::size_t>(maxch < 0 ? 0 : maxch);
  // The back ends see every value cut to maxch; a copy is made only when
  // some value is longer.
  std::vector<std::string> copy;
  const std::string* v = vals;
  for (std::size_t k = 0; k < count; ++k) {
    if (vals[k].size() <= cut) continue;
    copy.assign(vals, vals + count);
    for (std::string& s : copy) s.resize(std::min(s.size(), cut));
    v = copy.data();
    break;
  }
  check_text_cells(tp, cp, v, count);
  put_range(tp, cp, first, last, "tbcptt", [&](const StorageOps& o, int f, int l, int at) {
    o.range_put_t(tp, cp, v + at, maxch, f, l);
  });
}

// Storage that takes the caller's strings as they are is given them;
// any other is given std::strings, made once when first needed.
void tbcptt(Table* tp, Column* cp, const char* const* vals, int maxch, int first, int last) {
  const long long n = static_cast<long long>(last) - first + 1;
  const std::size_t count = n > 0 && vals != nullptr ? static_cast<std::size_t>(n) : 0;
  const std::size_t cut = static_cast<std::size_t>(maxch < 0 ? 0 : maxch);
  std::vector<std::string> texts;
  auto strings = [&]() -> const std::string* {
    if (texts.size() != count) {
      texts.resize(count);
      for (std::size_t k = 0; k < count; ++k)
        if (vals[k] != nullptr) texts[k].assign(vals[k], strnlen(vals[k], cut));
    }
    return texts.data();
  };
  if (tp != nullptr && !tp->readonly) {
    const StorageOps* o = ops_of(tp);
    if (o != nullptr && o->check_text != nullptr) check_text_cells(tp, cp, strings(), count);
  }
  put_range(tp, cp, first, last, "tbcptt", [&](const StorageOps& o, int f, int l, int at) {
    if (o.range_put_t_buf != nullptr)
      o.range_put_t_buf(tp, cp, vals + at, maxch, f, l);
    else
      o.range_put_t(tp, cp, strings() + at, maxch, f, l);
  });
}

}  // namespace tbl
