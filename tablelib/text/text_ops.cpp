// The table of operations of text tables (tbz*): a text table is read
// whole at its open and written whole at its close; every cell is served
// in memory, and rows and ranges cell by cell (the core's forms of them).
#include <cstddef>
#include <string>
#include <string_view>

#include "tablelib/text/tbtext.h"
#include "tablelib/core/tbcore.h"
#include "tablelib/core/tbstorage.h"
#include "vos/files.h"
#include "vos/format.h"
#include "vos/scan.h"
#include "tablelib/core/tberrors.h"

namespace tbl {

namespace {

// The file layer's open holds the file among its readers (or, to write
// it, as its writer, the change made in place under a journal).
void open_file(Table* tp, vos::FileStart* start) {
  tp->fd = tp->iomode == kReadWrite ? vos::open_change(tp->name, vos::TEXT_FILE)
                                    : vos::open(tp->name, tp->iomode, vos::TEXT_FILE, *start);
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

// A text cell and whether it is undefined.
void get_text_null(Table* tp, Column* cp, int row, std::string& text, int maxch, bool& null) {
  null = tbzgtt(tp, cp, row, text, maxch);
}

// A column may be named by its number.
bool numbered_column(std::string_view name, int& num) {
  std::size_t ip = 0;
  return !name.empty() && vos::ctoi(name, ip, num) > 0 && ip == name.size();
}

// Subtypes: columns by position, or with their definitions.
void set_subtype(Table* tp, int value) {
  if (value != kTextByPosition && value != kTextWithDefs)
    tbterr(tp, kErrGeneral,
           vos::sprintf_max(255, "tbpset:  %d is not a valid text table subtype", value));
  tp->subtype = value;
}

// Keyword line n, "" past the last.
std::string read_line(const Table* tp, int n) {
  return n >= 1 && n <= static_cast<int>(tp->keylines.size())
             ? tp->keylines[static_cast<std::size_t>(n - 1)]
             : std::string();
}

// A copy takes the comment lines of a text table.
void copy_comment_lines(const Table* in, Table* out) { tbbcmt(out, in->comments); }

}  // namespace

void tbbcmt(Table* tp, std::string_view comment) {
  if (comment.empty()) return;
  std::size_t k = 0;
  while (k < comment.size() && (comment[k] == ' ' || comment[k] == '\t')) ++k;
  if (k < comment.size() && comment[k] != '#' && comment[k] != '\n') tp->comments += "# ";
  tp->comments += comment;
  if (comment.back() != '\n') tp->comments += '\n';
}

const StorageOps kTextOps = {
    .type = kTextTable,
    .claims_name = claims_name,
    .claims_other_files = true,

    .undefined_logicals = true,
    .copy_file = true,
    .keeps_copies = true,
    .set_subtype = set_subtype,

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

    .numbered_column = numbered_column,
    .check_names = tbzcnm,
    .add_column = tbzadd,

    .get_b = tbzgtb,
    .get_d = tbzgtd,
    .get_r = tbzgtr,
    .get_i = tbzgti,
    .get_s = tbzgts,
    .get_t = get_text,
    .get_t_null = get_text_null,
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
    .range_put_b = tbzcpb,
    .range_put_d = tbzcpd,
    .range_put_r = tbzcpr,
    .range_put_i = tbzcpi,
    .range_put_s = tbzcps,
    .range_put_t = tbzcpt,

    .read_line = read_line,
    .write_line = tbzkey,
    .copy_comment_lines = copy_comment_lines,
};

}  // namespace tbl
