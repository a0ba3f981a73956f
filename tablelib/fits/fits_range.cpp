// Column ranges of FITS tables: rows first..last of one column, element 1
// of each, read and written as one run of many rows at a time by the
// column's rules (fits_get.h, fits_put.h), where the generic layer would
// make one call per cell.  Values, null flags and refusals are those of
// the cells one by one: a get refused at a row has read the rows before
// it; a put is checked whole before anything is written, so that a
// refused put leaves the table as it was.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "fits_get.h"
#include "fits_nulls.h"
#include "fits_put.h"
#include "fits_rules.h"
#include "fits_table.h"
#include "tablelib/core/tables.h"
#include "tablelib/core/tbstorage.h"
#include "tablelib/fits/tbfits.h"

using namespace tbfio;
using namespace tbfits;
using tbl::Column;
using tbl::Table;

namespace {

// True when every row of the column holds exactly one string, as the table
// library and CFITSIO both see it.
bool one_string_per_row(Table* tp, fitsfile* f, const Column* cp) {
  if (cp->dtype >= 0 || cp->nelem != 1) return false;
  int status = 0, type = 0;
  long repeat = 0, width = 0;
  fsgtcl(f, cp->number, type, repeat, width, status);
  if (status != 0) {
    ftcmsg();
    return false;
  }
  return type == TSTRING && width > 0 && (repeat == width || tp->subtype == tbl::kFitsAscii);
}

// Drops a failed call's status and messages: the cell loop repeats the
// range and reports the failure as its own.
bool give_up() {
  ftcmsg();
  return false;
}

// Reads the texts of rows first..last, handing each to store(k, text) with
// k counted from 0, and their null flags; false, with no status left, when
// the cell loop must serve the range.
template <class Store>
bool get_text(Table* tp, Column* cp, bool* nulls, int maxch, int first, int last, Store store) {
  fitsfile* f = fptr(tp);
  if (first > last || !one_string_per_row(tp, f, cp)) return false;
  // Read whole, to tell INDEF from a longer text, as a cell get does.
  const int width = string_width(cp, maxch);
  const std::size_t m = static_cast<std::size_t>(std::max(maxch, 0));
  const int group = window_rows();
  std::vector<std::string> raw;
  for (int r = first; r <= last; r += group) {
    const int n = std::min(group, last - r + 1);
    int status = 0;
    fsgcvs(f, cp->number, r, 1, n, width, "", raw, status);
    if (status != 0 || static_cast<int>(raw.size()) != n) return give_up();
    for (int j = 0; j < n; ++j) store(r - first + j, string_text(raw[j], m, nulls[r - first + j]));
    if (last - r < group) break;  // r + group would pass INT_MAX at the end
  }
  return true;
}

// True when the column's cells are read and written as runs by the
// rules: any but a refused one, one of strings, an ASCII field of 64-bit
// integers (read as its text) and one without elements, which the cell
// loop serves.
bool runs(Table* tp, const Column* cp, const Rules*& r, bool get) {
  check_cells(cp);
  if (cp->nelem < 1) return false;
  if (get) fptr(tp);  // waiting cells get their null first
  r = &rules_of(tp, cp);
  return r->kind != CellKind::kString && !r->ascii_wide;
}

// A typed range get, as range_get_cells<V> gives it.
template <class V>
void get_range(Table* tp, Column* cp, V* vals, bool* nulls, int first, int last) {
  if (first > last) return;
  const Rules* r = nullptr;
  if (!runs(tp, cp, r, true)) return tbl::range_get_cells<V>(tp, cp, vals, nulls, first, last);
  get_run(tp, cp, *r, first, 1, last - first + 1, vals, nulls, false);
}

// Checks every value of a range the cell loop writes, a number column's
// (an ASCII field of 64-bit integers) as its cell put checks it, raising
// the first refusal, so that a refused range writes none of its cells.
template <class V>
void check_range(const Table* tp, const Column* cp, const Rules* r, const V* vals, int first, int last) {
  if (r == nullptr || r->kind == CellKind::kString) return;
  for (int row = first; row <= last; ++row) prepare(tp, cp, *r, row, vals[row - first]);
}

// A typed range put, as range_put_cells<V> makes it, but refused whole.
template <class V>
void put_range(Table* tp, Column* cp, const V* vals, int first, int last) {
  if (first > last) return;
  const Rules* r = nullptr;
  if (!runs(tp, cp, r, false)) {
    check_range(tp, cp, r, vals, first, last);
    return tbl::range_put_cells<V>(tp, cp, vals, first, last);
  }
  put_run(tp, cp, *r, first, 1, last - first + 1, vals, false);
}

}  // namespace

namespace tbl {

bool tbfcgt(Table* tp, Column* cp, std::string* vals, bool* nulls, int maxch, int first,
            int last) {
  return get_text(tp, cp, nulls, maxch, first, last,
                  [&](int k, std::string_view text) { vals[k] = text; });
}

bool tbfcgt(Table* tp, Column* cp, char** vals, bool* nulls, int maxch, int first, int last) {
  return get_text(tp, cp, nulls, maxch, first, last,
                  [&](int k, std::string_view text) { copy_text(vals[k], text, maxch); });
}

}  // namespace tbl

namespace {

// Puts the texts of rows first..last of a column of one string a row, a
// window of rows a call; false, with no status left, when another way
// must serve the range.
bool put_strings(Table* tp, Column* cp, const std::string* vals, int maxch, int first, int last) {
  fitsfile* f = fptr_waiting(tp);
  if (first > last || !one_string_per_row(tp, f, cp)) return false;
  const int group = window_rows();
  for (int r = first; r <= last; r += group) {
    const int n = std::min(group, last - r + 1);
    int status = 0;
    fspcls(f, cp->number, r, 1, n, std::max(maxch, 0), vals + (r - first), status);
    if (status != 0) return give_up();
    if (last - r < group) break;
  }
  return true;
}

}  // namespace

namespace tbl {

void tbfcpt(Table* tp, Column* cp, const std::string* vals, int maxch, int first, int last) {
  if (first > last || put_strings(tp, cp, vals, maxch, first, last)) return;
  const Rules* r = nullptr;
  if (!runs(tp, cp, r, false)) {
    check_range(tp, cp, r, vals, first, last);
    for (int row = first; row <= last; ++row) tbfapt(tp, cp, row, vals + (row - first), maxch, 1, 1);
    return;
  }
  put_run(tp, cp, *r, first, 1, last - first + 1, vals, false);
}

void tbfcgd(Table* tp, Column* cp, double* vals, bool* nulls, int first, int last) {
  get_range(tp, cp, vals, nulls, first, last);
}
void tbfcgr(Table* tp, Column* cp, float* vals, bool* nulls, int first, int last) {
  get_range(tp, cp, vals, nulls, first, last);
}
void tbfcgi(Table* tp, Column* cp, int* vals, bool* nulls, int first, int last) {
  get_range(tp, cp, vals, nulls, first, last);
}
void tbfcgs(Table* tp, Column* cp, short* vals, bool* nulls, int first, int last) {
  get_range(tp, cp, vals, nulls, first, last);
}
void tbfcgb(Table* tp, Column* cp, bool* vals, bool* nulls, int first, int last) {
  get_range(tp, cp, vals, nulls, first, last);
}

void tbfcpd(Table* tp, Column* cp, const double* vals, int first, int last) {
  put_range(tp, cp, vals, first, last);
}
void tbfcpr(Table* tp, Column* cp, const float* vals, int first, int last) {
  put_range(tp, cp, vals, first, last);
}
void tbfcpi(Table* tp, Column* cp, const int* vals, int first, int last) {
  put_range(tp, cp, vals, first, last);
}
void tbfcps(Table* tp, Column* cp, const short* vals, int first, int last) {
  put_range(tp, cp, vals, first, last);
}
void tbfcpb(Table* tp, Column* cp, const bool* vals, int first, int last) {
  put_range(tp, cp, vals, first, last);
}

}  // namespace tbl
