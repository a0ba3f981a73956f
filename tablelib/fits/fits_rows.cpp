// Row operations of FITS tables: undefined cells, extending by undefined
// rows (through a null-row template), deleting and shifting rows, and the
// copy of all header parameters.
#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "fits_cards.h"
#include "fits_table.h"
#include "tablelib/core/tables.h"
#include "tablelib/fits/tbfits.h"
#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "vos/error.h"
#include "vos/indef.h"
#include "vos/scan.h"
#include "vos/strings.h"

using namespace tbfio;
using namespace tbfits;
using tbl::Column;
using tbl::Table;

namespace {

// Sets every element of one cell undefined (a cell without elements has
// none to set).  CFITSIO's null of a string column is one string however
// many the cell holds, so a cell of several strings is given an empty
// string in each (which also writes the whole cell, however wide).
void null_cell(fitsfile* f, const Column* cp, int row, int& status) {
  if (cp->nelem < 1) return;
  if (cp->dtype < 0 && cp->nelem > 1) {
    const std::vector<std::string> empty(static_cast<std::size_t>(cp->nelem));
    fspcls(f, cp->number, row, 1, cp->nelem, -cp->dtype, empty.data(), status);
  } else {
    fspclu(f, cp->number, row, 1, cp->nelem, status);
  }
}

// Refuses, before anything changes, to set undefined the cells of columns
// whose cells cannot be written.
void check_nulls(Column* const* cols, int ncols, const char* what) {
  for (int c = 0; c < ncols; ++c) {
    const FitsColumn* note = column_note(cols[c]);
    if (note != nullptr && !note->refusal.empty())
      fail(tbl::kErrGeneral, std::string("can't ") + what + ": " + note->refusal);
  }
}
void check_nulls(Table* tp, const char* what) {
  for (auto& c : tp->cols) {
    Column* cp = c.get();
    if (cp->store) check_nulls(&cp, 1, what);
  }
}

// True for a bit (X) column of a binary table.
bool bit_column(Table* tp, fitsfile* f, const Column* cp) {
  if (tp->subtype != tbl::kFitsBinary) return false;
  int code = 0, status = 0;
  long repeat = 0, width = 0;
  fsgtcl(f, cp->number, code, repeat, width, status);
  tbferr(tp, status);
  return code == TBIT;
}

// Elements of a column read at once while its values are scanned.
constexpr long long kScanElements = 1 << 16;

// The null of an unscaled binary integer column that its rows 1 to `rows`
// do not hold: `preferred` where no element is it, else the first value
// that none is of the `values` values of the stored type from `from` on
// by `step` (1 or -1), from the end of the type a column least uses.  A
// null is a promise about every cell of the column, so a value it holds
// is never taken.  False where it holds every value of its type.
bool free_null(fitsfile* f, const Column* cp, int rows, long long preferred, long long from,
               int step, long long values, long long& tnull, int& status) {
  const long long elements = static_cast<long long>(rows) * std::max(cp->nelem, 0);
  // Of the first `window` values from `from` (one more than the elements,
  // or all of the type) at least one is free where `preferred` is not.
  const long long window = std::min(values, elements + 1);
  std::vector<bool> held(static_cast<std::size_t>(window), false);
  bool preferred_held = false;
  std::vector<long long> v;
  std::vector<char> nul;
  const long long nelem = std::max(cp->nelem, 1);
  const long long per = std::max(1LL, kScanElements / nelem);  // whole rows at a time
  for (long long row = 1; row <= rows && cp->nelem > 0 && status == 0; row += per) {
    const long long n = std::min(per, rows - row + 1) * nelem;
    v.assign(static_cast<std::size_t>(n), 0);
    nul.assign(static_cast<std::size_t>(n), 0);
    fsgcfjj(f, cp->number, row, 1, n, v.data(), nul.data(), status);
    for (long long x : v) {
      preferred_held = preferred_held || x == preferred;
      const long long k = (x - from) * step;  // the place of x from `from`
      if (k >= 0 && k < window) held[static_cast<std::size_t>(k)] = true;
    }
  }
  if (status != 0) return false;
  tnull = preferred;
  if (!preferred_held) return true;
  const auto free = std::find(held.begin(), held.end(), false);
  if (free == held.end()) return false;
  tnull = from + step * (free - held.begin());
  return true;
}

// The null a binary integer column takes where it has none: the
// library's undefined value of its type (255 for bytes, which hold no
// -32767), or, where one of rows 1 to `rows` holds that, a value none
// holds (free_null).  A column that holds every value of its type is
// refused, naming it.  False for a column that takes none: a scaled one,
// whose stored values are not its values (any stored value may be the
// stored form of a valid one: unsigned columns use them all), and one of
// any other type.
bool column_null(Table* tp, fitsfile* f, Column* cp, int rows, long long& tnull, int& status) {
  int code = 0;
  long repeat = 0, width = 0;
  fsgtcl(f, cp->number, code, repeat, width, status);
  if (status != 0 || cp->scale != 1.0 || cp->zero != 0.0) return false;
  bool free = false;
  if (code == TBYTE) free = free_null(f, cp, rows, 255, 255, -1, 256, tnull, status);
  else if (code == TSHORT) free = free_null(f, cp, rows, tbl::kIndefS, SHRT_MIN, 1, 65536, tnull, status);
  else if (code == TLONG || code == TINT)
    free = free_null(f, cp, rows, tbl::kIndefI, INT_MIN, 1, 4294967296LL, tnull, status);
  else return false;
  if (free || status != 0) return status == 0;
  tbl::tbcerr(tp, cp, tbl::kErrGeneral,
              "can't add rows: the column holds every value of its type, and a new row needs "
              "one it does not hold as its undefined value (TNULL)");
}

// The TNULL of each column that has none (by its note, as read at the
// open) and will get one as rows are added: found before any row is
// written, so that a column refused leaves the table as it was.
struct NullPlan {
  bool known = false;
  long long tnull = 0;
};
std::vector<NullPlan> plan_nulls(Table* tp, fitsfile* f, int rows) {
  std::vector<NullPlan> plans(static_cast<std::size_t>(tp->ncols));
  if (tp->subtype != tbl::kFitsBinary) return plans;
  int status = 0;
  for (int c = 0; c < tp->ncols; ++c) {
    Column* cp = tp->cols[c].get();
    const FitsColumn* note = column_note(cp);
    if (note == nullptr || !note->tnull_known || note->has_tnull) continue;
    NullPlan& p = plans[static_cast<std::size_t>(c)];
    p.known = column_null(tp, f, cp, rows, p.tnull, status);
    tbferr(tp, cp, status);
  }
  return plans;
}

// Adds the TNULLn a column needs for undefined values: "*" in an ASCII
// table, in a binary one column_null's (`plan`, where it was found
// before).  The column's note takes it, so that a put of it is refused
// as a foreign column's TNULL is.
void add_tnull(Table* tp, fitsfile* f, Column* cp, int rows, const NullPlan& plan, int& status) {
  std::string key = column_key("TNULL", cp->number);
  const char* comment = "undefined value for column";
  if (tp->subtype == tbl::kFitsAscii) {
    fspkys(f, key, "*", comment, status);
  } else {
    long long tnull = plan.tnull;
    if (!plan.known && !column_null(tp, f, cp, rows, tnull, status)) {
      if (status == 0) fsrdef(f, status);
      return;
    }
    fsukyj(f, key, tnull, comment, status);
    if (status == 0) {
      if (column_note(cp) == nullptr) cp->store = std::make_unique<FitsColumn>();
      auto* note = dynamic_cast<FitsColumn*>(cp->store.get());
      note->tnull_known = true;
      note->has_tnull = true;
      note->tnull = tnull;
    }
  }
  fsrdef(f, status);
}

// Writes 0 into every element of a cell, or TZERO where the column holds
// no 0.
void start_clear(fitsfile* f, const Column* cp, int row, int& status) {
  if (cp->nelem < 1) return;
  std::vector<double> v(static_cast<std::size_t>(cp->nelem), 0.0);
  fspcld(f, cp->number, row, 1, cp->nelem, v.data(), status);
  if (status == NUM_OVERFLOW) {
    status = 0;
    ftcmsg();
    std::fill(v.begin(), v.end(), cp->zero);
    fspcld(f, cp->number, row, 1, cp->nelem, v.data(), status);
  }
}

// Length of a row in bytes.
long row_bytes(const Table* tp, fitsfile* f) {
  int status = 0;
  long naxis1 = 0;
  std::string comment;
  fsgkyj(f, "NAXIS1", naxis1, comment, status);
  tbferr(tp, status);
  return naxis1;
}

// Bytes one block move of rows holds in memory at once.
constexpr long kMoveBytes = 1L << 20;

// Moves rows first..last down by `shift` (> 0) in blocks of whole rows,
// from the last block backwards so that no row is overwritten before it is
// read; rows written past the end extend the table.
void move_rows_down(const Table* tp, fitsfile* f, long len, long first, long last, long shift) {
  if (len <= 0 || last < first) return;
  const long per = std::max(1L, kMoveBytes / len);
  std::vector<unsigned char> buf(std::size_t(std::min(per, last - first + 1) * len));
  int status = 0;
  for (long end = last; end >= first && status == 0;) {
    const long cnt = std::min(per, end - first + 1);
    const long from = end - cnt + 1;
    fsgtbb(f, from, 1, cnt * len, buf.data(), status);
    fsptbb(f, from + shift, 1, cnt * len, buf.data(), status);
    end = from - 1;
  }
  tbferr(tp, status);
}

}  // namespace

namespace tbl {

// Sets every cell of rows first..last (within the table) undefined.
void tbfnll(Table* tp, int first, int last) {
  check_nulls(tp, "set rows undefined");
  fitsfile* f = fptr(tp);
  first = std::max(first, 1);
  last = std::min(last, tp->nrows);
  int status = 0;
  for (int r = first; r <= last && status == 0; ++r)
    for (int c = 0; c < tp->ncols && status == 0; ++c) null_cell(f, tp->cols[c].get(), r, status);
  tbferr(tp, status);
}

// Sets the given columns of one row undefined.
void tbfudf(Table* tp, Column** cols, int ncols, int row) {
  check_nulls(cols, ncols, "set cells undefined");
  fitsfile* f = fptr(tp);
  int status = 0;
  for (int c = 0; c < ncols && status == 0; ++c) null_cell(f, cols[c], row, status);
  tbferr(tp, status);
}

// Makes rows old + 1 to new undefined: the first new row through CFITSIO's
// nulls, every further one as a raw copy of that row's bytes.
void tbfwer(Table* tp, int oldn, int newn) {
  if (newn <= oldn) return;
  check_nulls(tp, "add rows");
  check_table_whole(tp);  // the data grow, and TNULL cards may be added
  fitsfile* f = fptr(tp);
  int status = 0;
  int from = oldn + 1;
  if (!tp->fits->null_ready) {
    const std::vector<NullPlan> plans = plan_nulls(tp, f, oldn);
    for (int c = 0; c < tp->ncols; ++c) {
      Column* cp = tp->cols[c].get();
      null_cell(f, cp, oldn + 1, status);
      if (status == NO_NULL) {
        status = 0;
        ftcmsg();
        if (bit_column(tp, f, cp)) {
          // Bits have no undefined value and get no TNULL: they start clear.
          std::vector<short> zeros(static_cast<std::size_t>(std::max(cp->nelem, 1)), 0);
          fspcli(f, cp->number, oldn + 1, 1, cp->nelem, zeros.data(), status);
        } else {
          add_tnull(tp, f, cp, oldn, plans[static_cast<std::size_t>(c)], status);
          null_cell(f, cp, oldn + 1, status);
          if (status == NO_NULL) {
            // A scaled integer column without TNULL has no undefined
            // value either: its cells start at 0, or at TZERO (the stored
            // 0) where 0 is no value of the column.
            status = 0;
            ftcmsg();
            start_clear(f, cp, oldn + 1, status);
          }
        }
      }
      tbferr(tp, status);
    }
    fsrdef(f, status);
    tbferr(tp, status);
    long len = row_bytes(tp, f);
    tp->allrowlen = static_cast<int>(len);
    tp->nullrow.assign(static_cast<std::size_t>(std::max(len, 1L)), 0);
    if (len > 0) fsgtbb(f, oldn + 1, 1, len, tp->nullrow.data(), status);
    tbferr(tp, status);
    tp->fits->null_ready = true;
    from = oldn + 2;
  }
  long len = static_cast<long>(tp->allrowlen);
  if (len > 0)
    for (int r = from; r <= newn && status == 0; ++r)
      fsptbb(f, r, 1, len, tp->nullrow.data(), status);
  tbferr(tp, status);
}

// Deletes the last ndel rows.
void tbfchp(Table* tp, int ndel) {
  if (ndel <= 0 || tp->nrows <= 0) return;
  int d = std::min(ndel, tp->nrows);
  check_table_whole(tp);  // the data shrink
  int status = 0;
  fsdrow(fptr(tp), tp->nrows - d + 1, d, status);
  tbferr(tp, status);
}

// Moves rows first..end down by shift (> 0), or removes |shift| rows from
// row first on (< 0), where CFITSIO's own row deletion closes the gap.  A
// removal never reaches rows before `first`; after a move down rows
// first..first+shift-1 keep their old contents.
void tbfsft(Table* tp, int first, int shift) {
  const int n = tp->nrows;
  if (first < 1 || first > n || shift == 0) return;
  check_table_whole(tp);  // the data grow or shrink
  fitsfile* f = fptr(tp);
  if (shift < 0) {
    const long m = std::min(-long(shift), long(n) - first + 1);
    int status = 0;
    fsdrow(f, first, m, status);
    tbferr(tp, status);
  } else {
    if (long(n) + shift > INT_MAX) tbterr(tp, kErrGeneral, "tbfsft:  too many rows");
    move_rows_down(tp, f, row_bytes(tp, f), first, n, shift);
  }
}

}  // namespace tbl
