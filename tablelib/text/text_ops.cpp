// The table of operations of text tables (tbz*): a text table is read
// whole at its open and written whole at its close; every cell, row and
// range is served in memory.
#include <string>
#include <string_view>

#include "tablelib/text/tbtext.h"
#include "tablelib/core/tbcore.h"
#include "tablelib/core/tbstorage.h"
#include "vos/files.h"

namespace tbl {

namespace {

// The file layer's open holds the file among its readers (or, to write
// it, as its writer, the change made in place under a journal).
void open_file(Table* tp, vos::Look* look) {
  tp->fd = tp->iomode == kReadWrite ? vos::open_change(tp->name, vos::TEXT_FILE)
                                    : vos::open(tp->name, tp->iomode, vos::TEXT_FILE, *look);
}

// The standard streams are text tables, and so is a file no other storage
// claims.
bool claims_name(std::string_view name) { return is_stream_name(name); }

// A text table's data begin with its file: no size record.
int read_sizes(Table* tp) {
  tp->bod = 0;
  return tp->type;
}

// The columns are read with the rest of the file.
void read_columns(Table* tp) {
  make_columns(tp);
  tbzopn(tp);
}

void resize(Table* tp, const SavedSizes& old) { tbzsiz(tp, old.maxpar, old.allrows); }

void get_text(Table* tp, Column* cp, int row, std::string& text, int maxch) {
  tbzgtt(tp, cp, row, text, maxch);
}

// Texts into caller's buffers go through strings, row by row.
void range_get_text_buf(Table* tp, Column* cp, char** vals, bool* nulls, int maxch, int first,
                        int last) {
  std::string text;
  for (int r = first; r <= last; ++r) {
    text.clear();
    tbzcgt(tp, cp, &text, nulls + (r - first), maxch, r, r);
    copy_text(vals[r - first], text, maxch);
  }
}

// Rows go cell by cell; a number cell read as its undefined value is
// null, a logical one never.
template <class V, void (*Get)(Table*, Column*, int, V&)>
void row_get(Table* tp, Column** cols, V* vals, bool* nulls, int ncols, int row) {
  for (int k = 0; k < ncols; ++k) {
    Get(tp, cols[k], row, vals[k]);
    nulls[k] = vals[k] == undefined<V>();
  }
}

void row_get_bool(Table* tp, Column** cols, bool* vals, bool* nulls, int ncols, int row) {
  for (int k = 0; k < ncols; ++k) {
    tbzgtb(tp, cols[k], row, vals[k]);
    nulls[k] = false;
  }
}

void row_get_text(Table* tp, Column** cols, std::string* vals, bool* nulls, int maxch, int ncols,
                  int row) {
  for (int k = 0; k < ncols; ++k) nulls[k] = tbzgtt(tp, cols[k], row, vals[k], maxch);
}

template <class V, void (*Put)(Table*, Column*, int, V)>
void row_put(Table* tp, Column** cols, const V* vals, int ncols, int row) {
  for (int k = 0; k < ncols; ++k) Put(tp, cols[k], row, vals[k]);
}

void row_put_text(Table* tp, Column** cols, const std::string* vals, int, int ncols, int row) {
  for (int k = 0; k < ncols; ++k) tbzptt(tp, cols[k], row, vals[k]);
}

}  // namespace

const StorageOps kTextOps = {
    .type = kTextTable,
    .claims_name = claims_name,
    .claims_other_files = true,

    .undefined_logicals = true,
    .numbered_columns = true,
    .text_lines = true,
    .subtypes = true,
    .copy_file = true,
    .keeps_copies = true,

    .open_file = open_file,
    .read_sizes = read_sizes,
    .read_columns = read_columns,
    .create = tbznew,
    .write_back = tbzclo,
    .resize = resize,

    .extend = tbzwer,
    .null_rows = tbznll,
    .undefine = tbzudf,
    .shift = tbzsft,

    .check_names = tbzcnm,
    .add_column = tbzadd,

    .get_b = tbzgtb,
    .get_d = tbzgtd,
    .get_r = tbzgtr,
    .get_i = tbzgti,
    .get_s = tbzgts,
    .get_t = get_text,
    .check_text = tbzchk,
    .put_b = tbzptb,
    .put_d = tbzptd,
    .put_r = tbzptr,
    .put_i = tbzpti,
    .put_s = tbzpts,
    .put_t = tbzptt,

    .range_get_b = tbzcgb,
    .range_get_d = tbzcgd,
    .range_get_r = tbzcgr,
    .range_get_i = tbzcgi,
    .range_get_s = tbzcgs,
    .range_get_t = tbzcgt,
    .range_get_t_buf = range_get_text_buf,
    .range_put_b = tbzcpb,
    .range_put_d = tbzcpd,
    .range_put_r = tbzcpr,
    .range_put_i = tbzcpi,
    .range_put_s = tbzcps,
    .range_put_t = tbzcpt,

    .row_get_b = row_get_bool,
    .row_get_d = row_get<double, tbzgtd>,
    .row_get_r = row_get<float, tbzgtr>,
    .row_get_i = row_get<int, tbzgti>,
    .row_get_s = row_get<short, tbzgts>,
    .row_get_t = row_get_text,
    .row_put_b = row_put<bool, tbzptb>,
    .row_put_d = row_put<double, tbzptd>,
    .row_put_r = row_put<float, tbzptr>,
    .row_put_i = row_put<int, tbzpti>,
    .row_put_s = row_put<short, tbzpts>,
    .row_put_t = row_put_text,

    .write_line = tbzkey,
};

}  // namespace tbl
