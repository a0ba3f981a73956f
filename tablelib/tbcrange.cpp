// Column ranges: one column over a range of rows, read or written in one
// call.  The caller's rows are translated through the row selection; the
// binary and text back ends take the whole range, FITS tables are served
// element by element, or, for the text members, by a range of the FITS
// back end where the column allows one.
//
// With a row selector the selected rows need not be consecutive table rows,
// so the range is then handed over one row at a time: the caller's arrays
// (last - first + 1 entries) are never overrun.
#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "tablelib/tbbackend.h"
#include "tablelib/tbcore.h"
#include "tablelib/tberrors.h"
#include "tbcheck.h"
#include "tbtyped.h"
#include "vos/error.h"

namespace tbl {

namespace {

[[noreturn]] void bad_type(const Table* tp, const char* who) {
  tbterr(tp, kErrTableType, std::string(who) + ":  table type is messed up");
}

// No FITS range for a member: the cells are served one by one.
constexpr auto kNoFitsRange = [](int, int, int) { return false; };

// Serves the caller's rows first..last, whose underlying rows are f..l
// when no row selector is in effect, through the functions of one member
// (see get_range).  Without a selector one span covers them all; with one,
// each row is a span of its own, its underlying row given by
// `to_row(tp, row, underlying)`.
template <class Arm, class Fits, class FitsRange>
void serve_rows(Table* tp, int first, int last, int f, int l, void (*to_row)(Table*, int, int&),
                Arm& arm, Fits& fits, FitsRange& fits_range) {
  for (int sel = first; sel <= last; ++sel) {
    int r0 = f, r1 = l;
    if (tp->rowsel) {
      to_row(tp, sel, r0);
      r1 = r0;
    }
    const int at = sel - first;
    if (tp->type == kFitsTable) {
      if (tp->rowsel || !fits_range(r0, r1, at))
        for (int r = r0; r <= r1; ++r) fits(r, at + (r - r0));
    } else {
      arm(r0, r1, at);
    }
    if (!tp->rowsel) return;
  }
}

void need_known_type(const Table* tp, const char* who) {
  if (tp->type != kRowOrdered && tp->type != kColOrdered && tp->type != kTextTable &&
      tp->type != kFitsTable)
    bad_type(tp, who);
}

// The get of one member.  `arm(first, last, at)` reads underlying rows
// first..last into the arrays from index `at`; `fits(row, at)` reads one
// FITS cell; `fits_range(first, last, at)` reads FITS rows first..last and
// returns true, or returns false having done nothing.
template <class Arm, class Fits, class FitsRange = decltype(kNoFitsRange)>
void get_range(Table* tp, Column* cp, int first, int last, const char* who, Arm arm, Fits fits,
               FitsRange fits_range = kNoFitsRange) {
  need_table(tp, who);
  need_column(cp, who);
  int f = 0, l = 0;
  tbsirow(tp, first, f);
  tbsirow(tp, last, l);
  need_known_type(tp, who);
  if (f > l && !tp->rowsel) return;
  serve_rows(tp, first, last, f, l, tbsirow, arm, fits, fits_range);
}

// The put of one member (the functions as for the get).
template <class Arm, class Fits, class FitsRange = decltype(kNoFitsRange)>
void put_range(Table* tp, Column* cp, int first, int last, const char* who, Arm arm, Fits fits,
               FitsRange fits_range = kNoFitsRange) {
  need_table(tp, who);
  need_column(cp, who);
  if (tp->readonly) tbterr(tp, kErrReadOnly, "can't write to table; it's readonly");
  if (last < first) tbterr(tp, kErrGeneral, std::string(who) + ":  lastrow is less than firstrow");
  need_known_type(tp, who);
  int f = 0, l = 0;
  tbswer(tp, last, l);
  tbswer(tp, first, f);
  serve_rows(tp, first, last, f, l, tbswer, arm, fits, fits_range);
  tp->modified = true;
}

// The get of a caller type other than text.  FITS bools are read as ints:
// the undefined int is false and null, any other value is true only when
// it is 1.
template <class V>
void get_typed(Table* tp, Column* cp, V* vals, bool* nulls, int first, int last) {
  using O = typed::Ops<V>;
  get_range(
      tp, cp, first, last, O::kRangeGet,
      [&](int f, int l, int at) {
        switch (tp->type) {
          case kRowOrdered: O::xcg(tp, cp, vals + at, nulls + at, f, l); break;
          case kColOrdered: O::ycg(tp, cp, vals + at, nulls + at, f, l); break;
          default: O::zcg(tp, cp, vals + at, nulls + at, f, l); break;
        }
      },
      [&](int r, int at) {
        if constexpr (std::is_same_v<V, bool>) {
          int v = 0;
          O::fg(tp, cp, r, &v, 1, 1);
          nulls[at] = v == O::kIndef;
          vals[at] = !nulls[at] && v == 1;
        } else {
          O::fg(tp, cp, r, vals + at, 1, 1);
          nulls[at] = vals[at] == O::kIndef;
        }
      });
}

// The put of a caller type other than text.
template <class V>
void put_typed(Table* tp, Column* cp, const V* vals, int first, int last) {
  using O = typed::Ops<V>;
  put_range(
      tp, cp, first, last, O::kRangePut,
      [&](int f, int l, int at) {
        switch (tp->type) {
          case kRowOrdered: O::xcp(tp, cp, vals + at, f, l); break;
          case kColOrdered: O::ycp(tp, cp, vals + at, f, l); break;
          default: O::zcp(tp, cp, vals + at, f, l); break;
        }
      },
      [&](int r, int at) { O::fp(tp, cp, r, vals + at, 1, 1); });
}

}  // namespace

// ---- gets ----------------------------------------------------------------------

void tbcgtd(Table* tp, Column* cp, double* vals, bool* nulls, int first, int last) {
  get_typed(tp, cp, vals, nulls, first, last);
}
void tbcgtr(Table* tp, Column* cp, float* vals, bool* nulls, int first, int last) {
  get_typed(tp, cp, vals, nulls, first, last);
}
void tbcgti(Table* tp, Column* cp, int* vals, bool* nulls, int first, int last) {
  get_typed(tp, cp, vals, nulls, first, last);
}
void tbcgts(Table* tp, Column* cp, short* vals, bool* nulls, int first, int last) {
  get_typed(tp, cp, vals, nulls, first, last);
}
void tbcgtb(Table* tp, Column* cp, bool* vals, bool* nulls, int first, int last) {
  get_typed(tp, cp, vals, nulls, first, last);
}

void tbcgtt(Table* tp, Column* cp, std::string* vals, bool* nulls, int maxch, int first,
            int last) {
  get_range(
      tp, cp, first, last, "tbcgtt",
      [&](int f, int l, int at) {
        switch (tp->type) {
          case kRowOrdered: tbxcgt(tp, cp, vals + at, nulls + at, maxch, f, l); break;
          case kColOrdered: tbycgt(tp, cp, vals + at, nulls + at, maxch, f, l); break;
          default: tbzcgt(tp, cp, vals + at, nulls + at, maxch, f, l); break;
        }
      },
      [&](int r, int at) { tbfagt(tp, cp, r, vals + at, maxch, 1, 1, nulls + at); },
      [&](int f, int l, int at) { return tbfcgt(tp, cp, vals + at, nulls + at, maxch, f, l); });
}

void tbcgtt(Table* tp, Column* cp, char** vals, bool* nulls, int maxch, int first, int last) {
  std::string text;
  get_range(
      tp, cp, first, last, "tbcgtt",
      [&](int f, int l, int at) {
        switch (tp->type) {
          case kRowOrdered: tbxcgt(tp, cp, vals + at, nulls + at, maxch, f, l); break;
          case kColOrdered: tbycgt(tp, cp, vals + at, nulls + at, maxch, f, l); break;
          default:  // text tables go through strings, row by row
            for (int r = f; r <= l; ++r) {
              text.clear();
              tbzcgt(tp, cp, &text, nulls + at + (r - f), maxch, r, r);
              copy_text(vals[at + (r - f)], text, maxch);
            }
            break;
        }
      },
      [&](int r, int at) {
        text.clear();
        tbfagt(tp, cp, r, &text, maxch, 1, 1, nulls + at);
        copy_text(vals[at], text, maxch);
      },
      [&](int f, int l, int at) { return tbfcgt(tp, cp, vals + at, nulls + at, maxch, f, l); });
}

// ---- puts ----------------------------------------------------------------------------

void tbcptd(Table* tp, Column* cp, const double* vals, int first, int last) {
  put_typed(tp, cp, vals, first, last);
}
void tbcptr(Table* tp, Column* cp, const float* vals, int first, int last) {
  put_typed(tp, cp, vals, first, last);
}
void tbcpti(Table* tp, Column* cp, const int* vals, int first, int last) {
  put_typed(tp, cp, vals, first, last);
}
void tbcpts(Table* tp, Column* cp, const short* vals, int first, int last) {
  put_typed(tp, cp, vals, first, last);
}
void tbcptb(Table* tp, Column* cp, const bool* vals, int first, int last) {
  put_typed(tp, cp, vals, first, last);
}

// Every string is taken to at most maxch characters, whatever the storage.
namespace {

// Refuses, before any row changes, a text that the cells of a text
// table's column would not keep.
void check_text_cells(Table* tp, Column* cp, const std::string* v, std::size_t count) {
  if (tp == nullptr || cp == nullptr || tp->type != kTextTable || tp->readonly) return;
  for (std::size_t k = 0; k < count; ++k) tbzchk(tp, cp, v[k]);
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
  put_range(
      tp, cp, first, last, "tbcptt",
      [&](int f, int l, int at) {
        switch (tp->type) {
          case kRowOrdered: tbxcpt(tp, cp, v + at, maxch, f, l); break;
          case kColOrdered: tbycpt(tp, cp, v + at, maxch, f, l); break;
          default: tbzcpt(tp, cp, v + at, maxch, f, l); break;
        }
      },
      [&](int r, int at) { tbfapt(tp, cp, r, v + at, maxch, 1, 1); },
      [&](int f, int l, int at) { return tbfcpt(tp, cp, v + at, maxch, f, l); });
}

// The binary back ends take the caller's strings as they are; text and
// FITS tables are given std::strings, made once when first needed.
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
  if (tp != nullptr && tp->type == kTextTable) check_text_cells(tp, cp, strings(), count);
  put_range(
      tp, cp, first, last, "tbcptt",
      [&](int f, int l, int at) {
        switch (tp->type) {
          case kRowOrdered: tbxcpt(tp, cp, vals + at, maxch, f, l); break;
          case kColOrdered: tbycpt(tp, cp, vals + at, maxch, f, l); break;
          default: tbzcpt(tp, cp, strings() + at, maxch, f, l); break;
        }
      },
      [&](int r, int at) { tbfapt(tp, cp, r, strings() + at, maxch, 1, 1); },
      [&](int f, int l, int at) { return tbfcpt(tp, cp, strings() + at, maxch, f, l); });
}

}  // namespace tbl
