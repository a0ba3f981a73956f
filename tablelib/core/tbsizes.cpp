// The sizes of a table's descriptor: the row count, the sizes saved and
// restored around a change of them, changed (and the open table resized
// through its storage type's operations) and written to the file, the
// allocated row length, and the column descriptors an open makes (from a
// pool of their own).
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cassert>
#include <climits>
#include <memory>
#include <vector>

#include "tablelib/core/tbcore.h"
#include "tablelib/core/tbstorage.h"
#include "tbcheck.h"

namespace tbl {

void set_rows(Table* tp, int nrows) {
  const StorageOps* o = ops_of(tp);
  assert(nrows >= 0);
  assert(o == nullptr || !o->row_allocation || nrows <= tp->allrows);
  (void)o;
  tp->nrows = nrows;
}

int shifted_rows(int nrows, int first, int shift) {
  if (first > nrows || shift == 0) return nrows;
  const long long n = shift > 0 ? static_cast<long long>(nrows) + shift
                                : std::max<long long>(first - 1, static_cast<long long>(nrows) + shift);
  assert(n >= 0 && n <= INT_MAX);
  return static_cast<int>(n);
}

SavedSizesPtr tbdsav(Table* tp) {
  return SavedSizesPtr(new SavedSizes{tp->type, tp->npar, tp->maxpar, tp->nrows, tp->allrows,
                                      tp->ncols, tp->maxcols, tp->rowlen, tp->allrowlen, tp->bod,
                                      tp->iomode, tp->ops},
                       tbdfre);
}

void tbdfre(SavedSizes* saved) { delete saved; }

void tbdres(Table* tp, const SavedSizes& s) {
  tp->type = s.type;
  tp->ops = s.ops;
  tp->npar = s.npar;
  tp->maxpar = s.maxpar;
  tp->allrows = s.allrows;
  set_rows(tp, s.nrows);
  tp->ncols = s.ncols;
  tp->maxcols = s.maxcols;
  tp->rowlen = s.rowlen;
  tp->allrowlen = s.allrowlen;
  tp->bod = s.bod;
  tp->iomode = s.iomode;
}

// Changes the allocated sizes (negative: keep; 0 counts as 1); an open
// binary or text table is resized by its back end (a text table open for
// reading grows its room in memory as its file is read; a binary one keeps
// its sizes).  A failed resize leaves the size words as they were.
void tbtchs(Table* tp, int maxpar, int maxcols, int rowlen, int allrows) {
  need_table(tp, "tbtchs");
  const StorageOps* o = ops_of(tp);
  if (tp->opened && !tp->readonly && o != nullptr && o->flush != nullptr) o->flush(tp);
  auto pick = [](int arg, int current, int in_use) {
    int v = arg > 0 ? arg : (arg == 0 ? 1 : current);
    return std::max({v, 1, in_use});
  };
  int nmaxpar = std::max(maxpar >= 0 ? maxpar : tp->maxpar, tp->npar);
  int nmaxcols = pick(maxcols, tp->maxcols, tp->ncols);
  int nrowlen = pick(rowlen, tp->allrowlen, tp->rowlen);
  int nallrows = pick(allrows, tp->allrows, tp->nrows);
  if (o != nullptr && o->fixed_sizes) {
    nmaxpar = tp->maxpar;
    nrowlen = tp->allrowlen;
    nallrows = tp->allrows;
  }
  if (nmaxpar == tp->maxpar && nmaxcols == tp->maxcols && nrowlen == tp->allrowlen &&
      nallrows == tp->allrows)
    return;

  const SavedSizesPtr old = tbdsav(tp);  // freed (tbdfre) on the way out
  tp->maxcols = nmaxcols;
  tp->maxpar = nmaxpar;
  tp->allrowlen = nrowlen;
  tp->allrows = nallrows;
  if (!tp->opened) return;
  try {
    if (o != nullptr && o->resize != nullptr) o->resize(tp, *old);
  } catch (const vos::Error&) {
    tbdres(tp, *old);
    throw;
  }
}

// Makes the descriptors of the table's tp->ncols columns, empty.
namespace {

// The pool of column descriptors: the slots freed wait in a list for the
// next descriptors made, so that the pool holds as many slots as the most
// descriptors that were ever made at once.  The slots come in blocks of
// kPoolBlock, never freed (the blocks are listed, so that they stay
// reachable); a free slot is poisoned for the address sanitizer, which
// then reports any use of a descriptor freed, a second free among them.
constexpr std::size_t kPoolBlock = 64;
struct FreeSlot {
  FreeSlot* next;
};
static_assert(sizeof(Column) >= sizeof(FreeSlot) && sizeof(Column) % alignof(FreeSlot) == 0);
FreeSlot* g_free_slots = nullptr;

std::vector<void*>& pool_blocks() {
  static auto* blocks = new std::vector<void*>;
  return *blocks;
}

void free_slot(void* p) {
  auto* slot = static_cast<FreeSlot*>(p);
  slot->next = g_free_slots;
  g_free_slots = slot;
  ASAN_POISON_MEMORY_REGION(p, sizeof(Column));
}

}  // namespace

void* Column::operator new(std::size_t size) {
  assert(size == sizeof(Column));
  if (g_free_slots == nullptr) {
    pool_blocks().reserve(pool_blocks().size() + 1);
    auto* block = static_cast<char*>(::operator new(size * kPoolBlock));
    pool_blocks().push_back(block);
    for (std::size_t i = kPoolBlock; i-- > 0;) free_slot(block + i * size);
  }
  FreeSlot* slot = g_free_slots;
  ASAN_UNPOISON_MEMORY_REGION(slot, sizeof(Column));
  g_free_slots = slot->next;
  return slot;
}

void Column::operator delete(void* p, [[maybe_unused]] std::size_t size) noexcept {
  assert(size == sizeof(Column));
  if (p != nullptr) free_slot(p);
}

void make_columns(Table* tp) {
  const int ncols = tp->ncols;
  tp->ncols = 0;
  tp->cols.clear();
  tp->cols.reserve(static_cast<std::size_t>(tp->maxcols));
  // Default-initialized: every member has its initial value, and the
  // descriptor is not zeroed first (hundreds of them in a wide table).
  for (int c = 0; c < ncols; ++c) tp->cols.push_back(std::unique_ptr<Column>(new Column));
  tp->ncols = ncols;
}

// Writes the table's sizes to its file: a binary table's size record, a
// FITS table's keywords (text tables keep none).
void tbtwsi(Table* tp) {
  const StorageOps* o = ops_of(tp);
  if (o != nullptr && o->write_sizes != nullptr) o->write_sizes(tp);
}

// Changes the allocated row length of a table whose row length can change
// (row-ordered); others ignore it.
void tbcchg(Table* tp, int rowlen) {
  const StorageOps* o = ops_of(tp);
  if (o == nullptr || !o->row_length) return;
  if (!tp->opened) {
    tp->allrowlen = rowlen;
    return;
  }
  const int want = tp->ncols + (rowlen - tp->rowlen) / 2;
  tbtchs(tp, -1, want > tp->maxcols ? want : -1, rowlen, -1);
}

}  // namespace tbl
