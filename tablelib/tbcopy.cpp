// The rows of a copy (tbtcpy), by blocks of rows: a storage that copies its
// own stored bytes (StorageOps::copy_stored) moves the columns it can, and
// every other column goes by column ranges of a block of rows (tbcgt* and
// tbcpt* of the input column's type), an array column one whole cell at a
// time.  What the copy keeps and refuses is what the copy cell by cell
// (tbrcsc) keeps and refuses: a block whose ranges fail is copied again
// cell by cell, so that the failure raised is the one the cell copy meets
// first (row by row, column by column), with its message.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "tbintern.h"
#include "vos/error.h"
#include "vos/strings.h"

namespace tbl {

namespace {

constexpr int kBlockRows = 8192;
constexpr int kTextBuf = vos::kMaxLine;

bool is_text(int dtype) { return dtype < 0 || dtype == kTyChar; }

// The values of a block of one column, kept from one block to the next.
struct Block {
  std::vector<double> d;
  std::vector<float> r;
  std::vector<int> i;
  std::vector<short> s;
  std::vector<std::string> t;
  std::unique_ptr<bool[]> nulls{new bool[kBlockRows]};
  std::unique_ptr<bool[]> yes{new bool[kBlockRows]};
};

template <class V>
V* room(std::vector<V>& v, int n) {
  if (static_cast<int>(v.size()) < n) v.resize(static_cast<std::size_t>(n));
  return v.data();
}

// An array column, or one the cell copy converts otherwise than the range
// calls of its type do: cell by cell as the cell copy copies it (an array
// one whole cell at a time).
void copy_by_cells(Table* in, Table* out, Column* ci, Column* co, int first, int last) {
  for (int row = first; row <= last; ++row) copy_cell_values(in, out, ci, co, row, row);
}

// Rows first..last of column ci of `in` into column co of `out`.
void copy_column(Table* in, Table* out, Column* ci, Column* co, int first, int last, Block& b) {
  const int n = last - first + 1;
  const int dt = ci->dtype;
  bool* nulls = b.nulls.get();
  if (dt == kTyBool && ci->nelem <= 1 && co->nelem <= 1 && is_text(co->dtype)) {
    // A logical into text as the logical it is (yes or no), an undefined
    // one as the undefined short.
    short* v = room(b.s, n);
    tbcgts(in, ci, v, nulls, first, last);
    bool* yes = b.yes.get();
    bool undefined = false;
    for (int i = 0; i < n; ++i) {
      yes[i] = v[i] != 0;
      undefined = undefined || v[i] == kIndefS;
    }
    tbcptb(out, co, yes, first, last);
    if (undefined)
      for (int i = 0; i < n; ++i)
        if (v[i] == kIndefS) tbepts(out, co, first + i, kIndefS);
    return;
  }
  // A column the cell copy converts in another way than its type's range
  // calls do, or whose type it refuses, goes as it does.
  if (ci->nelem > 1 || co->dtype != dt || co->nelem != ci->nelem ||
      (!is_text(dt) && dt != kTyBool && dt != kTyShort && dt != kTyInt && dt != kTyReal &&
       dt != kTyDouble)) {
    copy_by_cells(in, out, ci, co, first, last);
    return;
  }
  if (is_text(dt)) {
    std::string* v = room(b.t, n);
    tbcgtt(in, ci, v, nulls, kTextBuf, first, last);
    // Put with the longest text of the block for their width, which cuts
    // none (the cell copy cuts none either) and spares the storage room
    // for texts of kTextBuf characters.
    std::size_t longest = 1;
    for (int i = 0; i < n; ++i) longest = std::max(longest, v[i].size());
    tbcptt(out, co, v, static_cast<int>(longest), first, last);
  } else if (dt == kTyBool || dt == kTyShort) {
    // A logical as a short, which keeps an undefined logical undefined.
    short* v = room(b.s, n);
    tbcgts(in, ci, v, nulls, first, last);
    tbcpts(out, co, v, first, last);
  } else if (dt == kTyInt) {
    int* v = room(b.i, n);
    tbcgti(in, ci, v, nulls, first, last);
    tbcpti(out, co, v, first, last);
  } else if (dt == kTyReal) {
    float* v = room(b.r, n);
    tbcgtr(in, ci, v, nulls, first, last);
    tbcptr(out, co, v, first, last);
  } else {
    double* v = room(b.d, n);
    tbcgtd(in, ci, v, nulls, first, last);
    tbcptd(out, co, v, first, last);
  }
}

struct Copy {
  Table* in;
  Table* out;
  Column* const* icols;
  Column* const* ocols;
  int ncols;
  Block block;
};

// Rows first..last of the columns not done (done null: all of them), in
// blocks of rows; a block that fails is copied again cell by cell.
void copy_rest(Copy& c, int first, int last, const bool* done) {
  for (int a = first; a <= last; a += kBlockRows) {
    const int b = std::min(last, a + kBlockRows - 1);
    try {
      for (int k = 0; k < c.ncols; ++k)
        if (done == nullptr || !done[k]) copy_column(c.in, c.out, c.icols[k], c.ocols[k], a, b, c.block);
    } catch (const vos::Error&) {
      // The failure the cell copy meets first (a column done as bytes is
      // one the cell copy copies without a failure).
      for (int row = a; row <= b; ++row)
        for (int k = 0; k < c.ncols; ++k)
          if (done == nullptr || !done[k]) copy_cell_values(c.in, c.out, c.icols[k], c.ocols[k], row, row);
      throw;
    }
  }
}

}  // namespace

void copy_table_rows(Table* in, Table* out, Column* const* icols, Column* const* ocols, int ncols,
                     int nrows) {
  if (nrows <= 0) return;
  Copy c{in, out, icols, ocols, ncols, {}};
  const StorageOps& io = storage(in, "tbtcpy");
  const StorageOps& oo = storage(out, "tbtcpy");
  if (&io == &oo && io.copy_stored != nullptr && !in->rowsel) {
    // The rows are made by the storage's copy, block by block.
    const CopyRest rest{&c, [](void* context, int first, int last, const bool* done) {
                          Copy& copy = *static_cast<Copy*>(context);
                          if (last > copy.out->nrows) set_rows(copy.out, last);
                          copy.out->modified = true;
                          copy_rest(copy, first, last, done);
                        }};
    io.copy_stored(in, out, icols, ocols, ncols, nrows, rest);
    return;
  }
  if (oo.rows_first) tbtwer(out, nrows);
  copy_rest(c, 1, nrows, nullptr);
}

}  // namespace tbl
