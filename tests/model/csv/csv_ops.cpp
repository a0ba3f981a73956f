// A storage type kept in the tests only: comma-separated values with a
// typed header line (`.csv`, type 31).  It shows that a storage type is
// its own folder: this file fills the table of operations (checked as it
// is compiled) and registers it, the core makes its range and row forms
// and publishes its file at the close, and tbconv.h gives its
// conversions.
//
// The file: a first line of columns, "name:type" each ("b", "s", "i",
// "r", "d", or "tN" for a text of N characters), then one line a row.  A
// text is in double quotes (a quote in it doubled); an undefined number is
// INDEF, a logical yes or no.  A table of no columns is an empty first
// line and an empty line a row.
//
// What it keeps (the model test's rules for the type, tests/model):
// - Cells: logicals, shorts, ints, reals, doubles and texts of N
//   characters, one element each; a column of several elements is refused
//   ("This table type doesn't support arrays").  Values cross between the
//   callers' types and the cells as tbconv.h tells (as in binary tables):
//   a logical has no undefined value (an undefined one, or a new cell,
//   reads as false, and is written "no"), a double of 1.6e38 is undefined.
//   A text keeps its first N characters, blanks included; an empty one
//   is undefined; a text holding a line end is refused before anything
//   changes, naming the column.  A number read as a text takes the
//   column's print format.
// - Columns: the whole name (up to 79 characters) and type, nothing else:
//   a name holding a comma, colon, double quote or line end is refused,
//   and so are units (a column defined with units, or a copy of one into
//   this type), naming the table.
// - No header parameters: adding or replacing one is refused naming the
//   table (so is a copy of a table that carries any: a FITS table's
//   keywords and its EXTNAME, not the cards of its structure); reading one
//   finds none.
// - No allocated rows or row length (tbpset of them is ignored); rows,
//   row swaps and copies are the core's cell by cell.
// - The file is read whole at the open, through the file layer as one of
//   its readers, and written whole at the close: an existing file is
//   changed in place under the file layer's journal (a writer killed on
//   the way leaves the old table, which the next open rolls back to); a
//   new one is staged and appears whole at the close.
#include <algorithm>
#include <cassert>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "csv_storage.h"
#include "tablelib/core/tbconv.h"
#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "tablelib/core/tbstorage.h"
#include "vos/error.h"
#include "vos/files.h"

namespace csvtest {

using tbl::Column;
using tbl::Raw;
using tbl::Table;

namespace {

// The cells of one column, row r at r - 1.
struct Cells : tbl::BackendData {
  std::vector<Raw> raw;
};

// The file's lines, read at the open (read_sizes) until the columns take
// them (read_columns).
struct Lines : tbl::BackendData {
  std::vector<std::string> lines;
};

Raw undefined_raw(int type) {
  if (type == tbl::kTyBool) return tbl::raw_from_b(false, type);
  if (type < 0) return tbl::raw_from_t("", type);
  return tbl::raw_from_d(tbl::kIndefD, type);
}

Raw& at(Column* cp, int row) {
  if (!cp->store) cp->store = std::make_unique<Cells>();
  auto& cells = static_cast<Cells&>(*cp->store).raw;
  assert(row >= 1);
  if (cells.size() < static_cast<std::size_t>(row))
    cells.resize(static_cast<std::size_t>(row), undefined_raw(cp->dtype));
  return cells[static_cast<std::size_t>(row - 1)];
}

// A value as its cell keeps it: a text cut to the column's width.
Raw kept(const Column* cp, Raw v) {
  if (cp->dtype < 0 && v.t.size() > static_cast<std::size_t>(-cp->dtype))
    v.t.resize(static_cast<std::size_t>(-cp->dtype));
  return v;
}

std::string type_word(int dtype) {
  switch (dtype) {
    case tbl::kTyBool: return "b";
    case tbl::kTyShort: return "s";
    case tbl::kTyInt: return "i";
    case tbl::kTyReal: return "r";
    case tbl::kTyDouble: return "d";
    default: return "t" + std::to_string(-dtype);
  }
}

int word_type(const Table* tp, std::string_view w) {
  if (w == "b") return tbl::kTyBool;
  if (w == "s") return tbl::kTyShort;
  if (w == "i") return tbl::kTyInt;
  if (w == "r") return tbl::kTyReal;
  if (w == "d") return tbl::kTyDouble;
  if (w.size() > 1 && w.size() < 6 && w[0] == 't' &&
      w.find_first_not_of("0123456789", 1) == std::string_view::npos)
    return -std::stoi(std::string(w.substr(1)));
  tbl::tbterr(tp, tbl::kErrGeneral, "csv:  unknown column type `" + std::string(w) + "'");
}

// The fields of one line: quoted texts unquoted, the others as they are.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      out.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

// The file layer's open holds the file among its readers, or, to change
// it, as its writer under a journal.
void open_file(Table* tp, vos::FileStart* start) {
  tp->fd = tp->iomode == tbl::kReadWrite ? vos::open_change(tp->name, vos::TEXT_FILE)
                                         : vos::open(tp->name, tp->iomode, vos::TEXT_FILE, *start);
}

int read_sizes(Table* tp) {
  auto held = std::make_unique<Lines>();
  vos::seek(tp->fd, vos::BOF);
  for (std::string l; vos::getline(tp->fd, l) != vos::EOF_;) {
    if (!l.empty() && l.back() == '\n') l.pop_back();
    held->lines.push_back(l);
  }
  const std::vector<std::string>& lines = held->lines;
  tp->bod = 0;
  tp->ncols = lines.empty() || lines[0].empty() ? 0 : static_cast<int>(fields(lines[0]).size());
  tp->maxcols = std::max(tp->ncols, 1);
  tp->nrows = lines.empty() ? 0 : static_cast<int>(lines.size()) - 1;
  tp->allrows = tp->nrows;
  tp->npar = tp->maxpar = 0;
  tp->store = std::move(held);
  return tp->type;
}

void read_columns(Table* tp) {
  const std::unique_ptr<tbl::BackendData> held = std::move(tp->store);
  const auto* file = dynamic_cast<const Lines*>(held.get());
  assert(file != nullptr);
  tbl::make_columns(tp);
  if (tp->ncols == 0) return;
  const std::vector<std::string> head = fields(file->lines[0]);
  for (int c = 0; c < tp->ncols; ++c) {
    Column* cp = tp->cols[static_cast<std::size_t>(c)].get();
    const std::string& h = head[static_cast<std::size_t>(c)];
    const std::size_t colon = h.rfind(':');
    if (colon == std::string::npos)
      tbl::tbterr(tp, tbl::kErrGeneral, "csv:  column " + std::to_string(c + 1) + " has no type");
    cp->number = c + 1;
    cp->name = h.substr(0, colon);
    int dtype = word_type(tp, h.substr(colon + 1)), length = 0;
    tbl::tbbaln(dtype, cp->dtype, length);
    cp->dtype = dtype;
    cp->stored_type = dtype;
    cp->length = length;
    tbl::tbbadf("", dtype, length, cp->format, tbl::kSzColText);  // the default print format
  }
  for (int r = 1; r <= tp->nrows; ++r) {
    const std::vector<std::string> f = fields(file->lines[static_cast<std::size_t>(r)]);
    if (static_cast<int>(f.size()) != tp->ncols)
      tbl::tbterr(tp, tbl::kErrGeneral,
                  "csv:  line " + std::to_string(r + 1) + " has " + std::to_string(f.size()) +
                      " fields, not " + std::to_string(tp->ncols));
    for (int c = 0; c < tp->ncols; ++c) {
      Column* cp = tp->cols[static_cast<std::size_t>(c)].get();
      const std::string& v = f[static_cast<std::size_t>(c)];
      at(cp, r) = v == "INDEF" && cp->dtype > 0 ? undefined_raw(cp->dtype)
                                                  : kept(cp, tbl::raw_from_t(v, cp->dtype));
    }
  }
}

// A new table's file appears whole at the close; the name must be free.
void create(Table* tp) {
  if (vos::access(tp->name)) vos::error(vos::SYS_FACCESS, "File already exists (" + tp->name + ")");
  tp->maxpar = 0;
}

// A cell's text in the file: a number in the fewest digits that read back
// as it, INDEF when undefined; a logical yes or no; a text in quotes.
std::string cell_text(const Raw& v) {
  switch (v.type) {
    case tbl::kTyBool: return v.b ? "yes" : "no";
    case tbl::kTyShort:
    case tbl::kTyInt: {
      const int i = tbl::raw_to_i(v);
      return i == tbl::kIndefI ? "INDEF" : std::to_string(i);
    }
    case tbl::kTyReal: return tbl::number_word(v.r, true);
    case tbl::kTyDouble: return tbl::number_word(tbl::raw_to_d(v), false);
    default: {
      std::string out = "\"";
      for (char c : v.t) out += c == '"' ? std::string("\"\"") : std::string(1, c);
      return out + "\"";
    }
  }
}

// The table's lines into its file: the file changed in place (under the
// journal its open began), or a new one staged.  The core's close closes
// it, which keeps the change or makes the new file appear; on a failure
// it undoes the change, or drops the new file.
void write_back(Table* tp) {
  if (tp->readonly || !tp->modified) return;
  const bool in_place = tp->fd != 0;
  if (!in_place) tp->fd = vos::open_staged(tp->name, vos::TEXT_FILE);
  std::string line;
  for (int c = 0; c < tp->ncols; ++c) {
    const Column* cp = tp->cols[static_cast<std::size_t>(c)].get();
    line += (c > 0 ? "," : "") + cp->name + ':' + type_word(cp->dtype);
  }
  vos::seek(tp->fd, vos::BOF);
  vos::putline(tp->fd, line + '\n');
  for (int r = 1; r <= tp->nrows; ++r) {
    line.clear();
    for (int c = 0; c < tp->ncols; ++c)
      line += (c > 0 ? "," : "") + cell_text(at(tp->cols[static_cast<std::size_t>(c)].get(), r));
    vos::putline(tp->fd, line + '\n');
  }
  if (in_place) vos::truncate_open(tp->fd, vos::note(tp->fd) - 1);
}

void extend(Table* tp, int row) {
  for (auto& c : tp->cols) at(c.get(), row);
}

void null_rows(Table* tp, int first, int last) {
  for (auto& c : tp->cols)
    for (int r = first; r <= last; ++r) at(c.get(), r) = undefined_raw(c->dtype);
}

void undefine(Table*, Column** cols, int ncols, int row) {
  for (int k = 0; k < ncols; ++k) at(cols[k], row) = undefined_raw(cols[k]->dtype);
}

void shift(Table* tp, int first, int by) {
  for (auto& c : tp->cols) {
    Column* cp = c.get();
    if (first > tp->nrows) {
      if (by > 0) at(cp, first + by - 1);
      continue;
    }
    at(cp, tp->nrows);
    auto& raw = static_cast<Cells&>(*cp->store).raw;
    raw.resize(static_cast<std::size_t>(tp->nrows));
    const auto from = raw.begin() + (first - 1);
    if (by > 0) {
      raw.insert(from, static_cast<std::size_t>(by), undefined_raw(cp->dtype));
      // Rows first..first + by - 1 keep what they held.
      for (int r = first; r < first + by && r + by <= static_cast<int>(raw.size()); ++r)
        raw[static_cast<std::size_t>(r - 1)] = raw[static_cast<std::size_t>(r + by - 1)];
    } else {
      const int n = std::min(-by, tp->nrows - first + 1);
      raw.erase(from, from + n);
      raw.resize(static_cast<std::size_t>(tp->nrows), undefined_raw(cp->dtype));
    }
  }
}

// The header line keeps a name and a type: a name that would break it,
// and any units, are refused.
void check_names(const Table* tp, std::string_view name, std::string_view units) {
  if (name.find_first_of(",:\"\n\r") != std::string_view::npos)
    tbl::tbterr(tp, tbl::kErrGeneral,
                "csv:  a column name holds none of , : \" or a line end (" + std::string(name) +
                    ")");
  if (!units.empty())
    tbl::tbterr(tp, tbl::kErrGeneral,
                "csv:  columns keep no units (" + std::string(name) + ": " + std::string(units) +
                    ")");
}

// A row is a line: a text holding a line end is refused.
void check_text(const Table* tp, const Column* cp, std::string_view text) {
  if (cp->dtype >= 0) return;
  const std::string_view cell = text.substr(0, static_cast<std::size_t>(-cp->dtype));
  if (cell.find_first_of("\n\r") != std::string_view::npos)
    tbl::tbcerr(tp, cp, tbl::kErrGeneral, "csv:  a text cell holds no line end");
}

template <class V, V (*To)(const Raw&)>
void get(Table*, Column* cp, int row, V& v) {
  v = To(at(cp, row));
}

void get_t(Table*, Column* cp, int row, std::string& text, int maxch) {
  text = tbl::raw_to_t(at(cp, row), cp->format, maxch);
}

template <class V, Raw (*From)(V, int)>
void put(Table*, Column* cp, int row, V v) {
  at(cp, row) = kept(cp, From(v, cp->dtype));
}

void put_t(Table*, Column* cp, int row, std::string_view text) {
  at(cp, row) = kept(cp, tbl::raw_from_t(text, cp->dtype));
}

constexpr int kCsvType = 31;

}  // namespace

constexpr tbl::StorageOps kCsvOps = {
    .type = kCsvType,
    .names = ".csv",
    .undefined_logicals = false,
    .open_file = open_file,
    .read_sizes = read_sizes,
    .read_columns = read_columns,
    .create = create,
    .write_back = write_back,
    .extend = extend,
    .null_rows = null_rows,
    .undefine = undefine,
    .shift = shift,
    .check_names = check_names,
    .get_b = get<bool, tbl::raw_to_b>,
    .get_d = get<double, tbl::raw_to_d>,
    .get_r = get<float, tbl::raw_to_r>,
    .get_i = get<int, tbl::raw_to_i>,
    .get_s = get<short, tbl::raw_to_s>,
    .get_t = get_t,
    .check_text = check_text,
    .put_b = put<bool, tbl::raw_from_b>,
    .put_d = put<double, tbl::raw_from_d>,
    .put_r = put<float, tbl::raw_from_r>,
    .put_i = put<int, tbl::raw_from_i>,
    .put_s = put<short, tbl::raw_from_s>,
    .put_t = put_t,
};

static_assert(tbl::whole_operations<kCsvOps>);

namespace {
const tbl::StorageRegistration registration(kCsvOps);
}

}  // namespace csvtest
