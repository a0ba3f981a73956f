// A storage type kept in the tests only: comma-separated values with a
// typed header line (`.csv`).  It shows that a storage type is its own
// folder: this file fills the table of operations and registers it, the
// core makes its range and row forms, and tbconv.h gives its conversions.
//
// The file: a first line of columns, "name:type" each ("b", "s", "i",
// "r", "d", or "tN" for a text of N characters), then one line a row.  A
// text is in double quotes (a quote in it doubled); an undefined number is
// INDEF.  The table is read whole at the open and written whole at the
// close.  It keeps no header parameters.
#include <algorithm>
#include <cassert>
#include <fstream>
#include <sstream>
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

bool claims(std::string_view fname) { return fname.ends_with(".csv"); }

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

int word_type(std::string_view w) {
  if (w == "b") return tbl::kTyBool;
  if (w == "s") return tbl::kTyShort;
  if (w == "i") return tbl::kTyInt;
  if (w == "r") return tbl::kTyReal;
  if (w == "d") return tbl::kTyDouble;
  if (w.size() > 1 && w[0] == 't') return -std::stoi(std::string(w.substr(1)));
  vos::error(tbl::kErrGeneral, "csv:  unknown column type `" + std::string(w) + "'");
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

std::vector<std::string> file_lines(const Table* tp) {
  std::ifstream in(tp->name);
  if (!in) vos::error(tbl::kErrGeneral, "csv:  can't read " + tp->name);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The open reads the file whole; no file is held.
void open_file(Table*, vos::Look*) {}

int read_sizes(Table* tp) {
  const std::vector<std::string> lines = file_lines(tp);
  tp->bod = 0;
  tp->ncols = lines.empty() || lines[0].empty() ? 0 : static_cast<int>(fields(lines[0]).size());
  tp->maxcols = std::max(tp->ncols, 1);
  tp->nrows = lines.empty() ? 0 : static_cast<int>(lines.size()) - 1;
  tp->allrows = tp->nrows;
  tp->npar = tp->maxpar = 0;
  return tp->type;
}

void read_columns(Table* tp) {
  const std::vector<std::string> lines = file_lines(tp);
  tbl::make_columns(tp);
  if (tp->ncols == 0) return;
  const std::vector<std::string> head = fields(lines[0]);
  for (int c = 0; c < tp->ncols; ++c) {
    Column* cp = tp->cols[static_cast<std::size_t>(c)].get();
    const std::string& h = head[static_cast<std::size_t>(c)];
    const std::size_t colon = h.rfind(':');
    cp->number = c + 1;
    cp->name = h.substr(0, colon);
    int dtype = word_type(h.substr(colon + 1)), length = 0;
    tbl::tbbaln(dtype, cp->dtype, length);
    cp->dtype = dtype;
    cp->stored_type = dtype;
    cp->length = length;
    tbl::tbbadf("", dtype, length, cp->format, tbl::kSzColText);  // the default print format
  }
  for (int r = 1; r <= tp->nrows; ++r) {
    const std::vector<std::string> f = fields(lines[static_cast<std::size_t>(r)]);
    for (int c = 0; c < tp->ncols && c < static_cast<int>(f.size()); ++c) {
      Column* cp = tp->cols[static_cast<std::size_t>(c)].get();
      const std::string& v = f[static_cast<std::size_t>(c)];
      at(cp, r) = v == "INDEF" && cp->dtype > 0 ? undefined_raw(cp->dtype)
                                                  : tbl::raw_from_t(v, cp->dtype);
    }
  }
}

// A new table's file appears whole at the close; the name must be free.
void create(Table* tp) {
  if (vos::access(tp->name)) vos::error(vos::SYS_FACCESS, "File already exists (" + tp->name + ")");
  tp->maxpar = 0;
}

// A cell's text: a number in the fewest digits that read back as it,
// INDEF when undefined; a logical yes or no.
std::string cell_text(const Raw& v) {
  switch (v.type) {
    case tbl::kTyBool: return v.b ? "yes" : "no";
    case tbl::kTyShort:
    case tbl::kTyInt: {
      const int i = tbl::raw_to_i(v);
      return i == tbl::kIndefI ? "INDEF" : std::to_string(i);
    }
    case tbl::kTyReal: return tbl::number_word(tbl::raw_to_d(v), true);
    case tbl::kTyDouble: return tbl::number_word(tbl::raw_to_d(v), false);
    default: return v.t;
  }
}

std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

void write_back(Table* tp) {
  if (tp->readonly || tp->discard || !tp->modified) return;
  std::ostringstream text;
  for (int c = 0; c < tp->ncols; ++c) {
    const Column* cp = tp->cols[static_cast<std::size_t>(c)].get();
    text << (c > 0 ? "," : "") << cp->name << ':' << type_word(cp->dtype);
  }
  text << '\n';
  for (int r = 1; r <= tp->nrows; ++r) {
    for (int c = 0; c < tp->ncols; ++c) {
      Column* cp = tp->cols[static_cast<std::size_t>(c)].get();
      const std::string v = cell_text(at(cp, r));
      text << (c > 0 ? "," : "") << (cp->dtype < 0 ? quoted(v) : v);
    }
    text << '\n';
  }
  std::ofstream out(tp->name, std::ios::trunc);
  out << text.str();
  if (!out) vos::error(tbl::kErrGeneral, "csv:  can't write " + tp->name);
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

void check_names(const Table* tp, std::string_view name, std::string_view) {
  if (name.find_first_of(",:\"\n\r") != std::string_view::npos)
    tbl::tbterr(tp, tbl::kErrGeneral,
                "csv:  a column name holds none of , : \" or a line end (" + std::string(name) +
                    ")");
}

template <class V, V (*To)(const Raw&)>
void get(Table*, Column* cp, int row, V& v) {
  v = To(at(cp, row));
}

void get_t(Table*, Column* cp, int row, std::string& text, int maxch) {
  text = cell_text(at(cp, row)).substr(0, static_cast<std::size_t>(std::max(maxch, 0)));
}

template <class V, Raw (*From)(V, int)>
void put(Table*, Column* cp, int row, V v) {
  at(cp, row) = From(v, cp->dtype);
}

void put_t(Table*, Column* cp, int row, std::string_view text) {
  at(cp, row) = tbl::raw_from_t(text, cp->dtype);
}

constexpr int kCsvType = 31;

}  // namespace

const tbl::StorageOps kCsvOps = {
    .type = kCsvType,
    .claims_file = [](std::string_view fname, const unsigned char*, long) { return claims(fname); },
    .claims_new = claims,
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
    .put_b = put<bool, tbl::raw_from_b>,
    .put_d = put<double, tbl::raw_from_d>,
    .put_r = put<float, tbl::raw_from_r>,
    .put_i = put<int, tbl::raw_from_i>,
    .put_s = put<short, tbl::raw_from_s>,
    .put_t = put_t,
};

namespace {
const tbl::StorageRegistration registration(kCsvOps);
}

}  // namespace csvtest
