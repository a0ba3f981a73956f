// The tables of operations of the two binary storage types: row-ordered
// (tbx*) and column-ordered (tby*).  What the two orders share is one set
// of routines both tables point at (the core's tbb*: cells read and
// written in place, the size and column records, the flush, file options,
// the open and the preparation of a new file).
#include <algorithm>
#include <string>
#include <string_view>

#include "tablelib/binary/tbbinary.h"
#include "tablelib/core/tbcore.h"
#include "tablelib/core/tbstorage.h"

namespace tbl {

namespace {

// Characters of a column name a column record keeps.
constexpr int kRecordNameChars = 20;

// A run of array elements that would reach past the end of the cell is
// cut; one that starts beyond it reads nothing.  This keeps the element
// arithmetic of the row-ordered routines inside int.
int clip_count(const Column* cp, int first, int n) {
  const long long room = static_cast<long long>(cp->nelem) - first + 1;
  if (room < 1) return 0;
  return n < room ? n : static_cast<int>(room);
}

template <class T, int (*Get)(Table*, Column*, int, T*, int, int)>
int clipped(Table* tp, Column* cp, int row, T* buf, int first, int n) {
  return Get(tp, cp, row, buf, first, clip_count(cp, first, n));
}

int clipped_text(Table* tp, Column* cp, int row, std::string* buf, int maxch, int first, int n) {
  return tbxagt(tp, cp, row, buf, maxch, first, clip_count(cp, first, n));
}

void create_x(Table* tp) {
  tbbcre(tp);
  tbxnew(tp);
}

void create_y(Table* tp) {
  tbbcre(tp);
  tbynew(tp);
}

// The column records, and the null row of a table open for writing.
void read_columns_x(Table* tp) {
  tbbrcd(tp);
  if (tp->readonly) return;
  tp->nullrow.assign(2 * static_cast<std::size_t>(tp->allrowlen), 0);
  for (auto& c : tp->cols) tbbnll(tp, c.get());
}

// The file is laid out again, its body offset following the new sizes.  A
// table open for reading keeps its file, and the sizes that place its
// cells in it.
void resize_x(Table* tp, const SavedSizes& old) {
  if (tp->readonly) {
    tbdres(tp, old);
    return;
  }
  tp->bod = tbtbod(tp->maxpar, tp->maxcols);
  tbxsiz(tp, old.maxpar, old.maxcols, old.ncols, old.allrowlen, old.rowlen);
  tp->modified = true;
}

void resize_y(Table* tp, const SavedSizes& old) {
  if (tp->readonly) {
    tbdres(tp, old);
    return;
  }
  tp->bod = tbtbod(tp->maxpar, tp->maxcols);
  tbysiz(tp, old.maxpar, old.maxcols, old.ncols, old.allrows);
  tp->modified = true;
}

bool is_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The extension of a file name: the letters and digits after a final ".",
// or "" when the name does not end in one.
std::string_view extension_of(std::string_view fname) {
  std::size_t k = fname.size();
  while (k > 0 && is_alnum(fname[k - 1])) --k;
  if (k > 0 && fname[k - 1] == '.') return fname.substr(k);
  return {};
}

// A row-ordered table is the copy whose name no other type claims; but a
// copy of a table whose type keeps its copies stays of that type, unless
// its name asks a binary table by its own extension (".tab").
int copy_type_x(std::string_view outfile, const StorageOps& input) {
  return input.keeps_copies && extension_of(outfile) != "tab" ? input.type : kRowOrdered;
}

void define_columns_y(Table* tp, Column** cols, int count, int) { tbywnc(tp, cols, count); }

// What the two orders share: the core's routines for both (tbb*) and their
// properties; each order adds its own.
constexpr StorageOps binary_ops(int type) {
  StorageOps o{.type = type};
  o.name_chars = kRecordNameChars;
  o.row_layout = true;
  o.copy_bytes = true;
  o.open_file = tbbopn;
  o.file_name = binary_file_name;
  o.read_sizes = tbbrsi;
  o.write_sizes = tbbwsi;
  o.flush = tbbflu;
  o.set_option = tbbfst;
  o.write_column = tbbwcd;
  o.read_record = tbbrpr;
  o.write_record = tbbwpr;
  o.read_records = tbbrps;
  o.get_b = tbbgtb;
  o.get_d = tbbgtd;
  o.get_r = tbbgtr;
  o.get_i = tbbgti;
  o.get_s = tbbgts;
  o.get_t = tbbgtt;
  o.get_t_buf = tbbgtt;
  o.put_b = tbbptb;
  o.put_d = tbbptd;
  o.put_r = tbbptr;
  o.put_i = tbbpti;
  o.put_s = tbbpts;
  o.put_t = tbbptt;
  return o;
}

}  // namespace

const StorageOps* binary_order(int type) {
  for (const StorageOps* o : {&kRowOrderedOps, &kColOrderedOps})
    if (o->type == type) return o;
  return nullptr;
}

// A file whose size record names its order is a binary table's; a new
// table no other storage claims by its name is row-ordered.
constinit const StorageOps kRowOrderedOps = [] {
  StorageOps o = binary_ops(kRowOrdered);
  o.claims_file = [](std::string_view, const unsigned char* b, long count) {
    return tbbord(b, count) == kRowOrdered;
  };
  o.claims_other_new = true;
  o.copy_type = copy_type_x;
  o.appends_rows = true;
  o.row_length = true;

  o.read_columns = read_columns_x;
  o.create = create_x;
  o.resize = resize_x;

  o.extend = tbxwer;
  o.null_rows = tbxnll;
  o.undefine = tbxudf;
  o.shift = tbxsft;
  o.swap_rows = tbxswp;
  o.copy_row = tbxrcp;

  o.define_columns = tbxwnc;
  o.cell_position = tbxpos;

  o.range_get_b = tbxcgb;
  o.range_get_d = tbxcgd;
  o.range_get_r = tbxcgr;
  o.range_get_i = tbxcgi;
  o.range_get_s = tbxcgs;
  o.range_get_t = tbxcgt;
  o.range_get_t_buf = tbxcgt;
  o.range_put_b = tbxcpb;
  o.range_put_d = tbxcpd;
  o.range_put_r = tbxcpr;
  o.range_put_i = tbxcpi;
  o.range_put_s = tbxcps;
  o.range_put_t = tbxcpt;
  o.range_put_t_buf = tbxcpt;

  o.row_get_b = tbxrgb;
  o.row_get_d = tbxrgd;
  o.row_get_r = tbxrgr;
  o.row_get_i = tbxrgi;
  o.row_get_s = tbxrgs;
  o.row_get_t = tbxrgt;
  o.row_put_b = tbxrpb;
  o.row_put_d = tbxrpd;
  o.row_put_r = tbxrpr;
  o.row_put_i = tbxrpi;
  o.row_put_s = tbxrps;
  o.row_put_t = tbxrpt;

  o.array_get_b = clipped<bool, tbxagb>;
  o.array_get_d = clipped<double, tbxagd>;
  o.array_get_r = clipped<float, tbxagr>;
  o.array_get_i = clipped<int, tbxagi>;
  o.array_get_s = clipped<short, tbxags>;
  o.array_get_t = clipped_text;
  o.array_put_b = tbxapb;
  o.array_put_d = tbxapd;
  o.array_put_r = tbxapr;
  o.array_put_i = tbxapi;
  o.array_put_s = tbxaps;
  o.array_put_t = tbxapt;
  return o;
}();

constinit const StorageOps kColOrderedOps = [] {
  StorageOps o = binary_ops(kColOrdered);
  o.claims_file = [](std::string_view, const unsigned char* b, long count) {
    return tbbord(b, count) == kColOrdered;
  };
  o.row_allocation = true;

  o.read_columns = tbbrcd;
  o.create = create_y;
  o.resize = resize_y;

  o.extend = tbywer;
  o.null_rows = tbynll;
  o.undefine = tbyudf;
  o.shift = tbysft;

  o.define_columns = define_columns_y;
  o.cell_position = tbyoff;

  o.range_get_b = tbycgb;
  o.range_get_d = tbycgd;
  o.range_get_r = tbycgr;
  o.range_get_i = tbycgi;
  o.range_get_s = tbycgs;
  o.range_get_t = tbycgt;
  o.range_get_t_buf = tbycgt;
  o.range_put_b = tbycpb;
  o.range_put_d = tbycpd;
  o.range_put_r = tbycpr;
  o.range_put_i = tbycpi;
  o.range_put_s = tbycps;
  o.range_put_t = tbycpt;
  o.range_put_t_buf = tbycpt;

  o.row_get_b = tbyrgb;
  o.row_get_d = tbyrgd;
  o.row_get_r = tbyrgr;
  o.row_get_i = tbyrgi;
  o.row_get_s = tbyrgs;
  o.row_get_t = tbyrgt;
  o.row_put_b = tbyrpb;
  o.row_put_d = tbyrpd;
  o.row_put_r = tbyrpr;
  o.row_put_i = tbyrpi;
  o.row_put_s = tbyrps;
  o.row_put_t = tbyrpt;
  return o;
}();

}  // namespace tbl
