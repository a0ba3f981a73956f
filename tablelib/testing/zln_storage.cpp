// A storage type written from tablelib/core/tbstorage.h alone, as a
// maintainer adds one: tab-separated lines (`.zln`, type 41), kept in
// the tests only (tablelib/tbstorage_test.cpp drives it).  It fills the entries the
// core calls whatever the storage, and write_back; everything else is the
// core's (its range and row forms, row deletion, copies) or none (no
// arrays, no header parameters, no units kept in the file).
//
// The file: a first line of columns, "name=type" each ("b", "s", "i",
// "r", "d", or "tN" for a text of N characters), then one line a row; the
// fields are separated by tabs.  A number is written in the fewest digits
// that read back as it (INDEF when undefined), a logical T or F, a text
// with a backslash before each backslash, tab and line end (as \\, \t,
// \n).  It is read whole at the open and written whole at the close: an
// existing file changed in place under the file layer's journal, a new
// one staged.
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tablelib/core/tbconv.h"
#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "tablelib/core/tbstorage.h"
#include "vos/error.h"
#include "vos/files.h"

namespace zlntest {

using tbl::Column;
using tbl::Raw;
using tbl::Table;

namespace {

// The cells of one column, row r at r - 1.
struct Cells : tbl::BackendData {
  std::vector<Raw> raw;
};

// The file's lines between read_sizes and read_columns.
struct Lines : tbl::BackendData {
  std::vector<std::string> lines;
};

Raw undefined(int dtype) {
  if (dtype == tbl::kTyBool) return tbl::raw_from_b(false, dtype);
  if (dtype < 0) return tbl::raw_from_t("", dtype);
  return tbl::raw_from_d(tbl::kIndefD, dtype);
}

// The cell of `row` (1..), rows up to it made undefined where missing.
Raw& cell(Column* cp, int row) {
  if (!cp->store) cp->store = std::make_unique<Cells>();
  std::vector<Raw>& raw = static_cast<Cells&>(*cp->store).raw;
  if (raw.size() < static_cast<std::size_t>(row))
    raw.resize(static_cast<std::size_t>(row), undefined(cp->dtype));
  return raw[static_cast<std::size_t>(row - 1)];
}

// A value as the cell keeps it: a text cut to the column's width.
Raw kept(const Column* cp, Raw v) {
  if (cp->dtype < 0 && v.t.size() > static_cast<std::size_t>(-cp->dtype))
    v.t.resize(static_cast<std::size_t>(-cp->dtype));
  return v;
}

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == '\t') out.emplace_back();
    else out.back() += c;
  }
  return out;
}

std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

std::string unescaped(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\' || i + 1 == field.size()) {
      out += field[i];
      continue;
    }
    const char c = field[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
  }
  return out;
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

int word_type(const Table* tp, const std::string& w) {
  for (int t : {tbl::kTyBool, tbl::kTyShort, tbl::kTyInt, tbl::kTyReal, tbl::kTyDouble})
    if (w == type_word(t)) return t;
  if (w.size() > 1 && w.size() < 6 && w[0] == 't' &&
      w.find_first_not_of("0123456789", 1) == std::string::npos)
    return -std::stoi(w.substr(1));
  tbl::tbterr(tp, tbl::kErrGeneral, "zln:  unknown column type `" + w + "'");
}

std::string field_of(const Raw& v) {
  switch (v.type) {
    case tbl::kTyBool: return v.b ? "T" : "F";
    case tbl::kTyReal: return tbl::number_word(v.r, true);
    case tbl::kTyDouble: return tbl::number_word(tbl::raw_to_d(v), false);
    case tbl::kTyShort:
    case tbl::kTyInt: {
      const int i = tbl::raw_to_i(v);
      return i == tbl::kIndefI ? "INDEF" : std::to_string(i);
    }
    default: return escaped(v.t);
  }
}

Raw raw_of(const Column* cp, const std::string& field) {
  if (cp->dtype == tbl::kTyBool) return tbl::raw_from_b(field == "T", cp->dtype);
  if (cp->dtype < 0) return kept(cp, tbl::raw_from_t(unescaped(field), cp->dtype));
  if (field == "INDEF") return undefined(cp->dtype);
  return tbl::raw_from_t(field, cp->dtype);
}

void open_file(Table* tp, vos::FileStart* start) {
  tp->fd = tp->iomode == tbl::kReadWrite ? vos::open_change(tp->name, vos::TEXT_FILE)
                                         : vos::open(tp->name, tp->iomode, vos::TEXT_FILE, *start);
}

int read_sizes(Table* tp) {
  auto file = std::make_unique<Lines>();
  vos::seek(tp->fd, vos::BOF);
  for (std::string line; vos::getline(tp->fd, line) != vos::EOF_;) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    file->lines.push_back(line);
  }
  const std::vector<std::string>& lines = file->lines;
  tp->ncols = lines.empty() || lines[0].empty() ? 0 : static_cast<int>(split(lines[0]).size());
  tp->maxcols = std::max(tp->ncols, 1);
  tp->nrows = tp->allrows = lines.empty() ? 0 : static_cast<int>(lines.size()) - 1;
  tp->npar = tp->maxpar = 0;
  tp->store = std::move(file);
  return tp->type;
}

void read_columns(Table* tp) {
  const std::unique_ptr<tbl::BackendData> held = std::move(tp->store);
  const std::vector<std::string>& lines = static_cast<const Lines&>(*held).lines;
  tbl::make_columns(tp);
  const std::vector<std::string> head = tp->ncols > 0 ? split(lines[0]) : std::vector<std::string>{};
  for (int c = 0; c < tp->ncols; ++c) {
    Column* cp = tp->cols[static_cast<std::size_t>(c)].get();
    const std::string& h = head[static_cast<std::size_t>(c)];
    const std::size_t eq = h.rfind('=');
    if (eq == std::string::npos)
      tbl::tbterr(tp, tbl::kErrGeneral, "zln:  column " + std::to_string(c + 1) + " has no type");
    cp->number = c + 1;
    cp->name = h.substr(0, eq);
    int dtype = word_type(tp, h.substr(eq + 1)), length = 0;
    tbl::tbbaln(dtype, cp->dtype, length);
    cp->dtype = cp->stored_type = dtype;
    cp->length = length;
    tbl::tbbadf("", dtype, length, cp->format, tbl::kSzColText);
  }
  for (int r = 1; r <= tp->nrows; ++r) {
    const std::vector<std::string> f = split(lines[static_cast<std::size_t>(r)]);
    if (static_cast<int>(f.size()) != std::max(tp->ncols, 1))
      tbl::tbterr(tp, tbl::kErrGeneral, "zln:  line " + std::to_string(r + 1) + " has " +
                                            std::to_string(f.size()) + " fields");
    for (int c = 0; c < tp->ncols; ++c) {
      Column* cp = tp->cols[static_cast<std::size_t>(c)].get();
      cell(cp, r) = raw_of(cp, f[static_cast<std::size_t>(c)]);
    }
  }
}

// The file appears at the close; the name must be free now.
void create(Table* tp) {
  if (vos::access(tp->name)) vos::error(vos::SYS_FACCESS, "File already exists (" + tp->name + ")");
}

// The lines into the file the open began to change, or a new one staged;
// the core's close keeps them, or undoes them for a discarded table.
void write_back(Table* tp) {
  if (tp->readonly || !tp->modified) return;
  const bool in_place = tp->fd != 0;
  if (!in_place) tp->fd = vos::open_staged(tp->name, vos::TEXT_FILE);
  vos::seek(tp->fd, vos::BOF);
  std::string line;
  for (int c = 0; c < tp->ncols; ++c) {
    const Column* cp = tp->cols[static_cast<std::size_t>(c)].get();
    line += (c > 0 ? "\t" : "") + cp->name + "=" + type_word(cp->dtype);
  }
  vos::putline(tp->fd, line + "\n");
  for (int r = 1; r <= tp->nrows; ++r) {
    line.clear();
    for (int c = 0; c < tp->ncols; ++c)
      line += (c > 0 ? "\t" : "") + field_of(cell(tp->cols[static_cast<std::size_t>(c)].get(), r));
    vos::putline(tp->fd, line + "\n");
  }
  if (in_place) vos::truncate_open(tp->fd, vos::note(tp->fd) - 1);
}

void extend(Table* tp, int row) {
  for (auto& c : tp->cols) cell(c.get(), row);
}

void null_rows(Table* tp, int first, int last) {
  for (auto& c : tp->cols)
    for (int r = first; r <= last; ++r) cell(c.get(), r) = undefined(c->dtype);
}

void undefine(Table*, Column** cols, int ncols, int row) {
  for (int k = 0; k < ncols; ++k) cell(cols[k], row) = undefined(cols[k]->dtype);
}

// Rows first.. move by `by`: down, the rows they leave keep what they held;
// up, the rows left at the end are undefined.
void shift(Table* tp, int first, int by) {
  for (auto& c : tp->cols) {
    Column* cp = c.get();
    if (first > tp->nrows) {
      if (by > 0) cell(cp, first + by - 1);
      continue;
    }
    cell(cp, tp->nrows);
    std::vector<Raw>& raw = static_cast<Cells&>(*cp->store).raw;
    raw.resize(static_cast<std::size_t>(tp->nrows));
    std::vector<Raw> moved(raw.begin() + (first - 1), raw.end());
    if (by > 0) {
      raw.resize(raw.size() + static_cast<std::size_t>(by), undefined(cp->dtype));
      std::copy(moved.begin(), moved.end(), raw.begin() + (first - 1 + by));
    } else {
      const std::size_t gone = std::min(moved.size(), static_cast<std::size_t>(-by));
      std::fill(raw.begin() + (first - 1), raw.end(), undefined(cp->dtype));
      std::copy(moved.begin() + static_cast<long>(gone), moved.end(), raw.begin() + (first - 1));
    }
  }
}

template <class V, V (*To)(const Raw&)>
void get(Table*, Column* cp, int row, V& v) {
  v = To(cell(cp, row));
}

void get_t(Table*, Column* cp, int row, std::string& text, int maxch) {
  text = tbl::raw_to_t(cell(cp, row), cp->format, maxch);
}

template <class V, Raw (*From)(V, int)>
void put(Table*, Column* cp, int row, V v) {
  cell(cp, row) = kept(cp, From(v, cp->dtype));
}

void put_t(Table*, Column* cp, int row, std::string_view text) {
  cell(cp, row) = kept(cp, tbl::raw_from_t(text, cp->dtype));
}

}  // namespace

extern constexpr tbl::StorageOps kZlnOps = {
    .type = 41,
    .names = ".zln",
    .open_file = open_file,
    .read_sizes = read_sizes,
    .read_columns = read_columns,
    .create = create,
    .write_back = write_back,
    .extend = extend,
    .null_rows = null_rows,
    .undefine = undefine,
    .shift = shift,
    .get_b = get<bool, tbl::raw_to_b>,
    .get_d = get<double, tbl::raw_to_d>,
    .get_r = get<float, tbl::raw_to_r>,
    .get_i = get<int, tbl::raw_to_i>,
    .get_s = get<short, tbl::raw_to_s>,
    .get_t = get_t,
    .put_b = put<bool, tbl::raw_from_b>,
    .put_d = put<double, tbl::raw_from_d>,
    .put_r = put<float, tbl::raw_from_r>,
    .put_i = put<int, tbl::raw_from_i>,
    .put_s = put<short, tbl::raw_from_s>,
    .put_t = put_t,
};
static_assert(tbl::whole_operations<kZlnOps>);

namespace {
const tbl::StorageRegistration registration(kZlnOps);
}

}  // namespace zlntest
