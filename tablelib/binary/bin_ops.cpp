// The tables of operations of the two binary storage types: row-ordered
// (tbx*) and column-ordered (tby*).  What the two orders share is one set
// of routines both tables point at (the core's tbb*: cells read and
// written in place, the size and column records, the flush, file options,
// the open and the preparation of a new file).
#include <algorithm>
#include <string>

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

// A table open for reading keeps its file as it is.
void resize_x(Table* tp, const SavedSizes& old) {
  if (tp->readonly) return;
  tbxsiz(tp, old.maxpar, old.maxcols, old.ncols, old.allrowlen, old.rowlen);
  tp->modified = true;
}

void resize_y(Table* tp, const SavedSizes& old) {
  if (tp->readonly) return;
  tbysiz(tp, old.maxpar, old.maxcols, old.ncols, old.allrows);
  tp->modified = true;
}

void define_columns_y(Table* tp, Column** cols, int count, int) { tbywnc(tp, cols, count); }

}  // namespace

const StorageOps kRowOrderedOps = {
    .type = kRowOrdered,
    .name_chars = kRecordNameChars,
    .undefined_logicals = false,
    .appends_rows = true,
    .numbered_columns = false,
    .text_lines = false,
    .subtypes = false,
    .named_only = false,
    .row_layout = true,
    .row_length = true,
    .row_allocation = false,
    .fixed_sizes = false,
    .copy_bytes = true,
    .rows_first = false,
    .extension_names = false,

    .open_file = tbbopn,
    .read_sizes = tbbrsi,
    .read_columns = read_columns_x,
    .create = create_x,
    .write_sizes = tbbwsi,
    .write_back = nullptr,
    .close_file = nullptr,
    .write_failure = nullptr,
    .flush = tbbflu,
    .set_option = tbbfst,
    .resize = resize_x,
    .delete_extension = nullptr,
    .buffer_size = nullptr,

    .extend = tbxwer,
    .null_rows = tbxnll,
    .undefine = tbxudf,
    .shift = tbxsft,
    .chop = nullptr,
    .swap_rows = tbxswp,
    .copy_row = tbxrcp,

    .check_names = nullptr,
    .add_column = nullptr,
    .define_columns = tbxwnc,
    .write_column = tbbwcd,
    .rename_column = nullptr,
    .set_units = nullptr,
    .set_format = nullptr,
    .get_dims = nullptr,
    .set_dims = nullptr,
    .cell_position = tbxpos,

    .get_b = tbbgtb,
    .get_d = tbbgtd,
    .get_r = tbbgtr,
    .get_i = tbbgti,
    .get_s = tbbgts,
    .get_t = tbbgtt,
    .get_t_buf = tbbgtt,
    .check_text = nullptr,
    .put_b = tbbptb,
    .put_d = tbbptd,
    .put_r = tbbptr,
    .put_i = tbbpti,
    .put_s = tbbpts,
    .put_t = tbbptt,

    .range_get_b = tbxcgb,
    .range_get_d = tbxcgd,
    .range_get_r = tbxcgr,
    .range_get_i = tbxcgi,
    .range_get_s = tbxcgs,
    .range_get_t = tbxcgt,
    .range_get_t_buf = tbxcgt,
    .range_put_b = tbxcpb,
    .range_put_d = tbxcpd,
    .range_put_r = tbxcpr,
    .range_put_i = tbxcpi,
    .range_put_s = tbxcps,
    .range_put_t = tbxcpt,
    .range_put_t_buf = tbxcpt,

    .row_get_b = tbxrgb,
    .row_get_d = tbxrgd,
    .row_get_r = tbxrgr,
    .row_get_i = tbxrgi,
    .row_get_s = tbxrgs,
    .row_get_t = tbxrgt,
    .row_put_b = tbxrpb,
    .row_put_d = tbxrpd,
    .row_put_r = tbxrpr,
    .row_put_i = tbxrpi,
    .row_put_s = tbxrps,
    .row_put_t = tbxrpt,

    .array_get_b = clipped<bool, tbxagb>,
    .array_get_d = clipped<double, tbxagd>,
    .array_get_r = clipped<float, tbxagr>,
    .array_get_i = clipped<int, tbxagi>,
    .array_get_s = clipped<short, tbxags>,
    .array_get_t = clipped_text,
    .array_put_b = tbxapb,
    .array_put_d = tbxapd,
    .array_put_r = tbxapr,
    .array_put_i = tbxapi,
    .array_put_s = tbxaps,
    .array_put_t = tbxapt,

    .put_param_b = nullptr,
    .put_param_d = nullptr,
    .put_param_r = nullptr,
    .put_param_i = nullptr,
    .put_param_t = nullptr,
    .put_param_primary = nullptr,
    .get_param_b = nullptr,
    .get_param_d = nullptr,
    .get_param_r = nullptr,
    .get_param_i = nullptr,
    .get_param_t = nullptr,
    .get_param = nullptr,
    .replace_param = nullptr,
    .append_param = nullptr,
    .find_param = nullptr,
    .get_comment = nullptr,
    .put_comment = nullptr,
    .copy_params = nullptr,
    .write_line = nullptr,
};

const StorageOps kColOrderedOps = {
    .type = kColOrdered,
    .name_chars = kRecordNameChars,
    .undefined_logicals = false,
    .appends_rows = false,
    .numbered_columns = false,
    .text_lines = false,
    .subtypes = false,
    .named_only = false,
    .row_layout = true,
    .row_length = false,
    .row_allocation = true,
    .fixed_sizes = false,
    .copy_bytes = true,
    .rows_first = false,
    .extension_names = false,

    .open_file = tbbopn,
    .read_sizes = tbbrsi,
    .read_columns = tbbrcd,
    .create = create_y,
    .write_sizes = tbbwsi,
    .write_back = nullptr,
    .close_file = nullptr,
    .write_failure = nullptr,
    .flush = tbbflu,
    .set_option = tbbfst,
    .resize = resize_y,
    .delete_extension = nullptr,
    .buffer_size = nullptr,

    .extend = tbywer,
    .null_rows = tbynll,
    .undefine = tbyudf,
    .shift = tbysft,
    .chop = nullptr,
    .swap_rows = nullptr,
    .copy_row = nullptr,

    .check_names = nullptr,
    .add_column = nullptr,
    .define_columns = define_columns_y,
    .write_column = tbbwcd,
    .rename_column = nullptr,
    .set_units = nullptr,
    .set_format = nullptr,
    .get_dims = nullptr,
    .set_dims = nullptr,
    .cell_position = tbypos,

    .get_b = tbbgtb,
    .get_d = tbbgtd,
    .get_r = tbbgtr,
    .get_i = tbbgti,
    .get_s = tbbgts,
    .get_t = tbbgtt,
    .get_t_buf = tbbgtt,
    .check_text = nullptr,
    .put_b = tbbptb,
    .put_d = tbbptd,
    .put_r = tbbptr,
    .put_i = tbbpti,
    .put_s = tbbpts,
    .put_t = tbbptt,

    .range_get_b = tbycgb,
    .range_get_d = tbycgd,
    .range_get_r = tbycgr,
    .range_get_i = tbycgi,
    .range_get_s = tbycgs,
    .range_get_t = tbycgt,
    .range_get_t_buf = tbycgt,
    .range_put_b = tbycpb,
    .range_put_d = tbycpd,
    .range_put_r = tbycpr,
    .range_put_i = tbycpi,
    .range_put_s = tbycps,
    .range_put_t = tbycpt,
    .range_put_t_buf = tbycpt,

    .row_get_b = tbyrgb,
    .row_get_d = tbyrgd,
    .row_get_r = tbyrgr,
    .row_get_i = tbyrgi,
    .row_get_s = tbyrgs,
    .row_get_t = tbyrgt,
    .row_put_b = tbyrpb,
    .row_put_d = tbyrpd,
    .row_put_r = tbyrpr,
    .row_put_i = tbyrpi,
    .row_put_s = tbyrps,
    .row_put_t = tbyrpt,

    .array_get_b = nullptr,
    .array_get_d = nullptr,
    .array_get_r = nullptr,
    .array_get_i = nullptr,
    .array_get_s = nullptr,
    .array_get_t = nullptr,
    .array_put_b = nullptr,
    .array_put_d = nullptr,
    .array_put_r = nullptr,
    .array_put_i = nullptr,
    .array_put_s = nullptr,
    .array_put_t = nullptr,

    .put_param_b = nullptr,
    .put_param_d = nullptr,
    .put_param_r = nullptr,
    .put_param_i = nullptr,
    .put_param_t = nullptr,
    .put_param_primary = nullptr,
    .get_param_b = nullptr,
    .get_param_d = nullptr,
    .get_param_r = nullptr,
    .get_param_i = nullptr,
    .get_param_t = nullptr,
    .get_param = nullptr,
    .replace_param = nullptr,
    .append_param = nullptr,
    .find_param = nullptr,
    .get_comment = nullptr,
    .put_comment = nullptr,
    .copy_params = nullptr,
    .write_line = nullptr,
};

}  // namespace tbl
