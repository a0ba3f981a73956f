// The table of operations of FITS tables (tbf*).  A FITS table keeps its
// header parameters as cards of its own; its cells are served element by
// element, rows cell by cell (the core's forms of them), ranges of a
// numeric, logical or text column many rows at a time where the column
// allows it (fits_range.cpp), a cell read as a logical with its null flag
// (tbfgbn) so that a null is told from false.
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tablelib/fits/tbfits.h"
#include "tablelib/core/tbcore.h"
#include "tablelib/core/tbstorage.h"

namespace tbl {

namespace {

// A FITS file: a compressed one (the one kind of table kept compressed,
// which this back end reads as CFITSIO does and refuses to change), or
// one whose first block of 2880 bytes starts with the SIMPLE, BITPIX and
// NAXIS cards and holds no newline in its first 1440 (a text table's
// would).
bool claims_file(std::string_view, const unsigned char* b, long count) {
  if (tbfcmp(b, count) != nullptr) return true;
  auto at = [&](std::size_t pos, std::string_view text) {
    return std::memcmp(b + pos, text.data(), text.size()) == 0;
  };
  return (count + 1) / 2 >= 1440 &&
         (at(0, "SIMPLE  =                    T") || at(0, "SIMPLE  =                    F")) &&
         at(80, "BITPIX  =                ") && at(160, "NAXIS   =                ") &&
         std::memchr(b, '\n', 1440) == nullptr;
}

// A new FITS table is named so: ".fits", ".fit" or an extension of three
// characters ending in "f".
bool claims_new(std::string_view fname) {
  const std::size_t n = fname.size();
  return fname.ends_with(".fits") || fname.ends_with(".fit") ||
         (n >= 4 && fname[n - 4] == '.' && fname[n - 1] == 'f');
}

bool holds_file(const Table* tp) { return tp->fits != nullptr; }

int read_sizes(Table* tp) {
  tbfrsi(tp);
  return tp->type;
}

void read_columns(Table* tp) {
  make_columns(tp);
  std::vector<Column*> ptrs;
  ptrs.reserve(tp->cols.size());
  for (auto& c : tp->cols) ptrs.push_back(c.get());
  tbfrcd(tp, ptrs.data(), tp->ncols);
}

void extend(Table* tp, int row) { tbfwer(tp, tp->nrows, row); }

void define_columns(Table* tp, Column** cols, int count, int) {
  for (int i = 0; i < count; ++i) tbfdef(tp, cols[i]);
}

// One cell's first element, in and out.
template <class V, int (*Get)(Table*, Column*, int, V*, int, int)>
void get(Table* tp, Column* cp, int row, V& v) {
  Get(tp, cp, row, &v, 1, 1);
}

void get_text(Table* tp, Column* cp, int row, std::string& text, int maxch) {
  tbfagt(tp, cp, row, &text, maxch, 1, 1);
}

template <class V, void (*Put)(Table*, Column*, int, const V*, int, int)>
void put(Table* tp, Column* cp, int row, V v) {
  Put(tp, cp, row, &v, 1, 1);
}

void get_text_null(Table* tp, Column* cp, int row, std::string& text, int maxch, bool& null) {
  tbfagt(tp, cp, row, &text, maxch, 1, 1, &null);
}

// A text range in one pass where the column allows it, else cell by cell.
void range_get_text(Table* tp, Column* cp, std::string* vals, bool* nulls, int maxch, int first,
                    int last) {
  if (!tbfcgt(tp, cp, vals, nulls, maxch, first, last))
    range_get_cells_t(tp, cp, vals, nulls, maxch, first, last);
}

void range_get_text_buf(Table* tp, Column* cp, char** vals, bool* nulls, int maxch, int first,
                        int last) {
  if (!tbfcgt(tp, cp, vals, nulls, maxch, first, last))
    range_get_cells_t_buf(tp, cp, vals, nulls, maxch, first, last);
}

int array_get_text(Table* tp, Column* cp, int row, std::string* buf, int maxch, int first,
                   int n) {
  return tbfagt(tp, cp, row, buf, maxch, first, n);
}

void get_param(Table* tp, int parnum, std::string& kw, int& dtype, std::string& value) {
  std::string comment;
  tbfgnp(tp, parnum, kw, dtype, value, comment, kSzParRec);
}

}  // namespace

bool tbftyp(std::string_view fname, bool& exists) {
  exists = !fname.empty();
  if (fname.empty() || is_stream_name(fname)) return false;
  std::array<unsigned char, kTypeBytes> buf{};
  const TypeBytes b = type_bytes(fname, buf.data(), nullptr);
  exists = b.count >= 0;
  return exists ? claims_file(fname, b.bytes, b.count) : claims_new(fname);
}

const StorageOps kFitsOps = {
    .type = kFitsTable,
    .claims_file = claims_file,
    .claims_new = claims_new,

    .undefined_logicals = true,
    .named_only = true,
    .fixed_sizes = true,
    .rows_first = true,
    .extension_names = true,

    .copy_stored = tbfcpy,

    .open_file = tbfopn,
    .read_sizes = read_sizes,
    .read_columns = read_columns,
    .create = tbfnew,
    .write_sizes = tbfwsi,
    .close_file = tbfclo,
    .holds_file = holds_file,
    .write_failure = tbfwfl,
    .has_failed = tbffai,
    .delete_extension = tbfdel,
    .buffer_size = tbfsiz,

    .extend = extend,
    .null_rows = tbfnll,
    .undefine = tbfudf,
    .shift = tbfsft,
    .chop = tbfchp,

    .check_names = tbfcnm,
    .define_columns = define_columns,
    .write_column = tbfwcd,
    .rename_column = tbfnam,
    .set_units = tbfnit,
    .set_format = tbffmt,
    .get_dims = tbfiga,
    .set_dims = tbfisa,

    .get_b = get<bool, tbfagb>,
    .get_d = get<double, tbfagd>,
    .get_r = get<float, tbfagr>,
    .get_i = get<int, tbfagi>,
    .get_s = get<short, tbfags>,
    .get_t = get_text,
    .get_b_null = tbfgbn,
    .get_t_null = get_text_null,
    .put_b = put<bool, tbfapb>,
    .put_d = put<double, tbfapd>,
    .put_r = put<float, tbfapr>,
    .put_i = put<int, tbfapi>,
    .put_s = put<short, tbfaps>,
    .put_t = tbfptt,

    .range_get_b = tbfcgb,
    .range_get_d = tbfcgd,
    .range_get_r = tbfcgr,
    .range_get_i = tbfcgi,
    .range_get_s = tbfcgs,
    .range_get_t = range_get_text,
    .range_get_t_buf = range_get_text_buf,
    .range_put_b = tbfcpb,
    .range_put_d = tbfcpd,
    .range_put_r = tbfcpr,
    .range_put_i = tbfcpi,
    .range_put_s = tbfcps,
    .range_put_t = tbfcpt,
    .row_put_b = tbfrpb,
    .row_put_d = tbfrpd,
    .row_put_r = tbfrpr,
    .row_put_i = tbfrpi,
    .row_put_s = tbfrps,
    .row_put_t = tbfrpt,

    .array_get_b = tbfagb,
    .array_get_d = tbfagd,
    .array_get_r = tbfagr,
    .array_get_i = tbfagi,
    .array_get_s = tbfags,
    .array_get_t = array_get_text,
    .array_put_b = tbfapb,
    .array_put_d = tbfapd,
    .array_put_r = tbfapr,
    .array_put_i = tbfapi,
    .array_put_s = tbfaps,
    .array_put_t = tbfapt,

    .put_param_b = tbfhpb,
    .put_param_d = tbfhpd,
    .put_param_r = tbfhpr,
    .put_param_i = tbfhpi,
    .put_param_t = tbfhpt,
    .put_param_primary = tbfppt,
    .get_param_b = tbfhgb,
    .get_param_d = tbfhgd,
    .get_param_r = tbfhgr,
    .get_param_i = tbfhgi,
    .get_param_t = tbfhgt,
    .count_params = tbfcnt,
    .get_param = get_param,
    .replace_param = tbfpnp,
    .append_param = tbfanp,
    .find_param = tbffkw,
    .get_comment = tbfgcm,
    .put_comment = tbfpcm,
    .copy_params = tbfcal,
};

}  // namespace tbl
