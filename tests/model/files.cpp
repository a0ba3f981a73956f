// The final files read without the table library: FITS files with
// CFITSIO, binary tables by their documented layout (big-endian records at
// the head, then the rows or the column blocks), text and csv tables by
// their lines.
#include <fitsio.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "runner.h"

namespace model {
namespace {

std::string str(const std::string& what, long long got, long long want) {
  std::ostringstream o;
  o << what << " " << got << ", model " << want;
  return o.str();
}

std::string cell_str(const Cell& c) {
  if (c.undef) return "undefined";
  std::ostringstream o;
  if (!c.txt.empty()) o << '"' << c.txt << '"';
  else o << c.num;
  return o.str();
}

// ---- binary layout -------------------------------------------------------
struct Bytes {
  std::string b;
  bool in(size_t off, size_t n) const { return off + n <= b.size(); }
  uint32_t u32(size_t off) const {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(b[off + i]);
    return v;
  }
  int32_t i32(size_t off) const { return static_cast<int32_t>(u32(off)); }
  int16_t i16(size_t off) const {
    return static_cast<int16_t>((static_cast<unsigned char>(b[off]) << 8) |
                                static_cast<unsigned char>(b[off + 1]));
  }
  float f32(size_t off) const {
    uint32_t v = u32(off);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
  }
  double f64(size_t off) const {
    uint64_t v = (static_cast<uint64_t>(u32(off)) << 32) | u32(off + 4);
    double d;
    std::memcpy(&d, &v, 8);
    return d;
  }
  std::string text(size_t off, size_t n) const {
    std::string s = b.substr(off, n);
    return s.substr(0, s.find('\0'));
  }
};

// The kind of value of a keyword's card: "string", "logical", "int",
// "real", or what CFITSIO says instead.
std::string card_kind(fitsfile* f, const char* kw) {
  char value[FLEN_VALUE] = "";
  char type = 0;
  int status = 0;
  if (fits_read_keyword(f, kw, value, nullptr, &status)) return "missing";
  if (fits_get_keytype(value, &type, &status)) return "unreadable";
  switch (type) {
    case 'C': return "string";
    case 'L': return "logical";
    case 'I': return "int";
    case 'F': return "real";
    default: return std::string("'") + type + "'";
  }
}

// The card a parameter's kind is written as (a real and a double both
// with a decimal point or an exponent).
std::string want_card_kind(char kind) {
  switch (kind) {
    case 't': return "string";
    case 'b': return "logical";
    case 'i': return "int";
    default: return "real";
  }
}

// The extension's header parameters as CFITSIO reads them: each keyword's
// value, and the HISTORY and COMMENT cards in their order.
std::string check_fits_header(fitsfile* f, const Table& m) {
  int status = 0, ncards = 0;
  fits_get_hdrspace(f, &ncards, nullptr, &status);
  std::vector<std::string> notes;  // HISTORY and COMMENT cards
  for (int i = 1; i <= ncards && status == 0; ++i) {
    char card[FLEN_CARD] = "";
    fits_read_record(f, i, card, &status);
    const std::string c = card;
    if (c.rfind("HISTORY ", 0) == 0 || c.rfind("COMMENT ", 0) == 0) {
      std::string t = c.substr(0, 8) + c.substr(8);
      t.erase(t.find_last_not_of(' ') + 1);
      notes.push_back(t);
    }
  }
  if (status) return "CFITSIO cannot read the header's cards";
  std::vector<std::string> want;
  for (const MParam& p : m.params()) {
    if (p.kind == 'c') {
      std::string t = (p.kw == "HISTORY" ? "HISTORY " : "COMMENT ") + p.text;
      t.erase(t.find_last_not_of(' ') + 1);
      want.push_back(t);
      continue;
    }
    if (p.unsure) continue;
    char kw[16];
    std::snprintf(kw, sizeof kw, "%s", p.kw.c_str());
    status = 0;
    // The kind of card first: CFITSIO reads a number as a logical and any
    // value as a string, so the value alone does not tell a keyword put as
    // a bool (or a text) from the number it replaced.
    const std::string kind = card_kind(f, kw);
    if (kind != want_card_kind(p.kind))
      return "keyword " + p.kw + " is a card of kind " + kind + " with CFITSIO, model " +
             want_card_kind(p.kind);
    if (p.kind == 't') {
      char v[FLEN_VALUE] = "";
      fits_read_key(f, TSTRING, kw, v, nullptr, &status);
      std::string want_text = p.text;
      want_text.erase(want_text.find_last_not_of(' ') + 1);
      if (status || want_text != v)
        return "keyword " + p.kw + " reads \"" + v + "\" with CFITSIO, model \"" + p.text + "\"";
    } else if (p.kind == 'b') {
      int v = 0;
      fits_read_key(f, TLOGICAL, kw, &v, nullptr, &status);
      if (status || (v != 0) != (p.num != 0))
        return str("keyword " + p.kw + " reads with CFITSIO", v, p.num != 0);
    } else {
      double v = 0;
      fits_read_key(f, TDOUBLE, kw, &v, nullptr, &status);
      if (status || v != p.num) {
        std::ostringstream o;
        o << "keyword " << p.kw << " reads " << v << " with CFITSIO (status " << status
          << "), model " << p.num;
        return o.str();
      }
    }
  }
  if (notes != want)
    return str("HISTORY and COMMENT cards", static_cast<long long>(notes.size()), want.size()) +
           (notes.empty() || want.empty() || notes[0] == want[0] ? "" : ", first " + notes[0]);
  return "";
}

// One header parameter of a binary file as its records give it: keyword,
// type letter, the text after the letter (of a HISTORY or COMMENT text,
// with the parts of the records that go on with it), and its records.
struct BinaryParam {
  std::string kw;
  char letter = '?';
  std::string text;
  int records = 1;
};

// The header parameters of a binary file's first `npar` records.  A record
// of type letter c whose keyword is that of the parameter before it, a
// HISTORY, COMMENT or blank one, goes on with that one's text: it holds the
// next part in single quotes, a quote inside written \'.
std::vector<BinaryParam> binary_params(const Bytes& f, int npar) {
  std::vector<BinaryParam> params;
  for (int n = 0; n < npar; ++n) {
    const std::string rec = f.text(48 + 80 * static_cast<size_t>(n), 80);
    BinaryParam p;
    p.kw = rec.substr(0, 8);
    while (!p.kw.empty() && p.kw.back() == ' ') p.kw.pop_back();
    p.letter = rec.size() > 8 ? rec[8] : '?';
    p.text = rec.size() > 9 ? rec.substr(9) : "";
    const bool note = p.kw == "HISTORY" || p.kw == "COMMENT" || p.kw.empty();
    if (p.letter == 'c' && note && !params.empty() && params.back().kw == p.kw &&
        !p.text.empty() && p.text[0] == '\'') {
      std::string part;
      for (size_t i = 1; i < p.text.size() && p.text[i] != '\''; ++i) {
        if (p.text[i] == '\\' && i + 1 < p.text.size() && p.text[i + 1] == '\'') ++i;
        part += p.text[i];
      }
      params.back().text += part;
      ++params.back().records;
      continue;
    }
    params.push_back(p);
  }
  for (BinaryParam& p : params)
    while (!p.text.empty() && p.text.back() == ' ') p.text.pop_back();
  return params;
}

}  // namespace

std::string check_binary_file(const std::string& path, const Table& m) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "binary file " + path + " does not open";
  Bytes f{std::string(std::istreambuf_iterator<char>(in), {})};
  if (f.b.size() < 48) return "binary file shorter than its size record";
  const int npar = f.i32(0), maxpar = f.i32(4), nrows = f.i32(8), allrows = f.i32(12);
  const int ncols = f.i32(16), maxcols = f.i32(20), rowlen = f.i32(28), type = f.i32(32);
  if (type != m.store()) return str("table type", type, m.store());
  if (nrows != m.actual_rows()) return str("rows in the size record", nrows, m.actual_rows());
  if (ncols != static_cast<int>(m.cols().size())) return str("columns", ncols, m.cols().size());
  if (npar > maxpar || ncols > maxcols) return "counts above their allocations";
  const std::vector<BinaryParam> params = binary_params(f, npar);
  if (params.size() != m.params().size())
    return str("header parameters", static_cast<long long>(params.size()), m.params().size());
  if (type == kRow && allrows != nrows) return str("row-ordered allocated rows", allrows, nrows);
  const size_t body = 48 + 80 * static_cast<size_t>(maxpar) + 64 * static_cast<size_t>(maxcols);
  for (size_t n = 0; n < params.size(); ++n) {
    const MParam& p = m.params()[n];
    const BinaryParam& got = params[n];
    const char want = p.kind == 'c' ? 't' : p.kind;
    if (got.kw != p.kw || got.letter != want)
      return "header parameter " + std::to_string(n + 1) + " is " + got.kw + " " + got.letter +
             ", model " + p.kw + " " + want;
    // A HISTORY or COMMENT text longer than a record holds goes on in
    // further records, and no shorter one does.
    if (p.kind == 'c' && (got.text != p.text || (got.records > 1) != (p.text.size() > 71)))
      return "header parameter " + std::to_string(n + 1) + " (" + p.kw + ") holds \"" + got.text +
             "\" in " + std::to_string(got.records) + " records, model \"" + p.text + "\"";
  }
  for (int c = 0; c < ncols; ++c) {
    const MCol& mc = m.cols()[c];
    const size_t r = 48 + 80 * static_cast<size_t>(maxpar) + 64 * static_cast<size_t>(c);
    const int num = f.i32(r), off = f.i32(r + 4), len = f.i32(r + 8), dtype = f.i32(r + 12);
    const std::string name = f.text(r + 16, 20), units = f.text(r + 36, 20);
    if (num != c + 1 || dtype != mc.type || name != mc.name.substr(0, 20) ||
        units != mc.units.substr(0, 20))
      return "column record " + std::to_string(c + 1) + " holds " + name + " type " +
             std::to_string(dtype) + ", model " + mc.name + " type " + std::to_string(mc.type);
    const int esize = mc.type < 0 ? (-mc.type + 1) / 2
                      : mc.type == tyDouble ? 4 : mc.type == tyShort ? 1 : 2;
    if (len != esize * mc.nelem) return str("cell length of " + mc.name, len, esize * mc.nelem);
    for (int row = 1; row <= nrows; ++row) {
      size_t at = type == kRow ? body + 2 * (static_cast<size_t>(row - 1) * rowlen + off)
                               : body + 2 * (static_cast<size_t>(off) * allrows +
                                             static_cast<size_t>(row - 1) * len);
      for (int e = 0; e < mc.nelem; ++e) {
        const size_t p = at + 2 * static_cast<size_t>(e) * esize;
        if (!f.in(p, 2 * esize)) return "file ends inside row " + std::to_string(row);
        Cell got;
        got.undef = false;
        switch (mc.type) {
          case tyDouble: got.num = f.f64(p); got.undef = got.num == 1.6e38; break;
          case tyReal: got.num = f.f32(p); got.undef = f.f32(p) == 1.6e38f; break;
          case tyInt: got.num = f.i32(p); got.undef = got.num == kIndefI; break;
          case tyShort: got.num = f.i16(p); got.undef = got.num == kIndefS; break;
          case tyBool: got.num = f.i32(p) != 0 ? 1 : 0; break;
          default: got.txt = f.text(p, 2 * esize); got.undef = got.txt.empty(); break;
        }
        const Cell& want = m.cell(row, c, e);
        if (!(got == want))
          return "row " + std::to_string(row) + " column " + mc.name + " element " +
                 std::to_string(e + 1) + " holds " + cell_str(got) + ", model " + cell_str(want);
      }
    }
  }
  return "";
}

std::string check_fits_file(const std::string& path, const Table& m) {
  fitsfile* f = nullptr;
  int status = 0;
  if (fits_open_file(&f, path.c_str(), READONLY, &status)) return "CFITSIO cannot open " + path;
  struct Closer {
    fitsfile* f;
    ~Closer() {
      int s = 0;
      fits_close_file(f, &s);
    }
  } closer{f};
  int hdutype = 0;
  if (fits_movabs_hdu(f, 2, &hdutype, &status) || hdutype != BINARY_TBL)
    return "CFITSIO finds no binary table in the first extension";
  long nrows = 0;
  int ncols = 0;
  fits_get_num_rows(f, &nrows, &status);
  fits_get_num_cols(f, &ncols, &status);
  if (status) return "CFITSIO cannot read the table's size";
  if (nrows != m.actual_rows()) return str("NAXIS2", nrows, m.actual_rows());
  if (ncols != static_cast<int>(m.cols().size())) return str("TFIELDS", ncols, m.cols().size());
  for (int c = 1; c <= ncols; ++c) {
    const MCol& mc = m.cols()[c - 1];
    char key[16], ttype[FLEN_VALUE] = "", tform[FLEN_VALUE] = "";
    std::snprintf(key, sizeof key, "TTYPE%d", c);
    fits_read_key(f, TSTRING, key, ttype, nullptr, &status);
    std::snprintf(key, sizeof key, "TFORM%d", c);
    fits_read_key(f, TSTRING, key, tform, nullptr, &status);
    if (status) return "CFITSIO cannot read TTYPE or TFORM of column " + std::to_string(c);
    if (mc.name != ttype) return "TTYPE" + std::to_string(c) + " is " + ttype + ", model " + mc.name;
    int typecode = 0;
    long repeat = 0, width = 0;
    fits_get_coltype(f, c, &typecode, &repeat, &width, &status);
    const int want = mc.type < 0 ? TSTRING : mc.type == tyBool ? TLOGICAL : mc.type == tyShort ? TSHORT
                     : mc.type == tyInt ? TLONG : mc.type == tyReal ? TFLOAT : TDOUBLE;
    const long wrep = mc.type < 0 ? static_cast<long>(-mc.type) * mc.nelem : mc.nelem;
    if (typecode != want || repeat != wrep)
      return "column " + mc.name + " has TFORM " + tform + ", not the model's type " +
             std::to_string(mc.type) + " x" + std::to_string(mc.nelem);
    for (long row = 1; row <= nrows; ++row) {
      for (int e = 1; e <= mc.nelem; ++e) {
        Cell got;
        got.undef = false;
        int anynul = 0;
        if (mc.type < 0) {
          std::vector<char> buf(-mc.type + 1, 0);
          char* p = buf.data();
          char nulstr[] = "";
          fits_read_col_str(f, c, row, e, 1, nulstr, &p, nullptr, &status);
          got.txt = buf.data();
          // CFITSIO reads a field of blanks as one blank.
          if (got.txt.find_first_not_of(' ') == std::string::npos) got.txt.clear();
          got.undef = got.txt.empty();
        } else if (mc.type == tyBool) {
          char v = 0, nul = 0;
          fits_read_colnull(f, TLOGICAL, c, row, e, 1, &v, &nul, &anynul, &status);
          got.num = v ? 1 : 0;
          got.undef = nul != 0;
        } else {
          double v = 0;
          char nul = 0;
          fits_read_colnull(f, TDOUBLE, c, row, e, 1, &v, &nul, &anynul, &status);
          got.num = v;
          got.undef = nul != 0 || std::isnan(v);
        }
        if (status) return "CFITSIO cannot read row " + std::to_string(row) + " of " + mc.name;
        Cell want = m.cell(static_cast<int>(row), c - 1, e - 1);
        if (!(got == want))
          return "row " + std::to_string(row) + " column " + mc.name + " element " +
                 std::to_string(e) + " reads " + cell_str(got) + " with CFITSIO, model " +
                 cell_str(want);
      }
    }
  }
  return check_fits_header(f, m);
}

std::string dress_fits_file(const std::string& path) {
  fitsfile* f = nullptr;
  int status = 0, hdutype = 0, ncols = 0;
  if (fits_open_file(&f, path.c_str(), READWRITE, &status)) return "CFITSIO cannot open " + path;
  fits_movabs_hdu(f, 2, &hdutype, &status);
  fits_get_num_cols(f, &ncols, &status);
  for (int c = 1; c <= ncols && status == 0; ++c) {
    char key[16], tform[FLEN_VALUE] = "";
    std::snprintf(key, sizeof key, "TFORM%d", c);
    fits_read_key(f, TSTRING, key, tform, nullptr, &status);
    long r = 0, w = 0;
    char tail = 0;
    if (std::sscanf(tform, "%ldA%ld%c", &r, &w, &tail) != 2 || w < 1 || r <= w || r % w != 0)
      continue;
    const std::string plain = std::to_string(r) + "A";
    fits_modify_key_str(f, key, plain.c_str(), "&", &status);
    std::snprintf(key, sizeof key, "TDIM%d", c);
    const std::string dims = "(" + std::to_string(w) + "," + std::to_string(r / w) + ")";
    fits_update_key_str(f, key, dims.c_str(), "strings of the column", &status);
  }
  int close = 0;
  fits_close_file(f, &close);
  if (status || close)
    return "CFITSIO cannot dress " + path + " (status " + std::to_string(status) + ")";
  return "";
}

// A text table: one column-definition line per column ("#c " name type;
// none when the columns are c1, c2, ... and read back by position), one
// keyword line per header parameter, one data line per row.
std::string check_text_file(const std::string& path, const Table& m) {
  std::ifstream in(path);
  if (!in) return "text file " + path + " does not open";
  std::string line;
  int defs = 0, keys = 0, data = 0;
  std::vector<std::string> names;
  while (std::getline(in, line)) {
    if (line.rfind("#c ", 0) == 0 || line.rfind("#C ", 0) == 0) {
      ++defs;
      std::istringstream w(line.substr(3));
      std::string n;
      w >> n;
      names.push_back(n);
    } else if (line.rfind("#k ", 0) == 0 || line.rfind("#K ", 0) == 0) {
      ++keys;
    } else if (line.find_first_not_of(" \t") != std::string::npos &&
               line[line.find_first_not_of(" \t")] != '#') {
      ++data;
    } else if (line.empty() && m.cols().empty()) {
      ++data;
    }
  }
  // Without definition lines the columns are read by position, named c1,
  // c2, ...: only a table whose columns have those names may be so written.
  bool positional = true;
  for (size_t i = 0; i < m.cols().size(); ++i)
    positional = positional && m.cols()[i].name == "c" + std::to_string(i + 1);
  if (defs == 0 && positional) names.clear();
  else if (defs != static_cast<int>(m.cols().size()))
    return str("column definition lines", defs, m.cols().size());
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] != m.cols()[i].name && names[i] != "\"" + m.cols()[i].name + "\"")
      return "column definition " + std::to_string(i + 1) + " names " + names[i] + ", model " +
             m.cols()[i].name;
  if (keys != static_cast<int>(m.params().size())) return str("keyword lines", keys, m.params().size());
  if (!m.cols().empty() && data != m.actual_rows()) return str("data lines", data, m.actual_rows());
  return "";
}

// A csv table, by its line format: a first line of "name:type" fields
// (b, s, i, r, d, or tN for a text of N characters), then a line a row, a
// text in double quotes (a quote in it doubled), an undefined number
// INDEF, a logical yes or no.
namespace {

// The fields of a line, and whether each was quoted; "" when the line
// reads so, else what is wrong with it.
std::string csv_fields(const std::string& line, std::vector<std::string>& f,
                       std::vector<bool>& quoted) {
  f.assign(1, "");
  quoted.assign(1, false);
  size_t i = 0;
  while (i <= line.size()) {
    if (i < line.size() && line[i] == '"') {
      quoted.back() = true;
      for (++i;; ++i) {
        if (i >= line.size()) return "an unclosed quote";
        if (line[i] != '"') {
          f.back() += line[i];
        } else if (i + 1 < line.size() && line[i + 1] == '"') {
          f.back() += '"';
          ++i;
        } else {
          ++i;
          break;
        }
      }
    } else {
      while (i < line.size() && line[i] != ',') {
        if (line[i] == '"') return "a quote inside a field";
        f.back() += line[i++];
      }
    }
    if (i == line.size()) return "";
    if (line[i] != ',') return "text after a closing quote";
    ++i;
    f.emplace_back();
    quoted.push_back(false);
  }
  return "";
}

std::string csv_type_word(int type) {
  switch (type) {
    case tyBool: return "b";
    case tyShort: return "s";
    case tyInt: return "i";
    case tyReal: return "r";
    case tyDouble: return "d";
    default: return "t" + std::to_string(-type);
  }
}

// "" when field `f` (quoted or not) holds cell c of a column of type `type`.
std::string csv_cell(const std::string& f, bool quoted, int type, const Cell& c) {
  if (type < 0) {
    if (!quoted) return "an unquoted text";
    return f == (c.undef ? std::string() : c.txt) ? "" : "text";
  }
  if (quoted) return "a quoted number";
  if (type == tyBool) return f == (c.num != 0 ? "yes" : "no") ? "" : "logical";
  if (f == "INDEF") return c.undef ? "" : "INDEF";
  if (c.undef) return "a number for an undefined cell";
  char* end = nullptr;
  const double x = std::strtod(f.c_str(), &end);
  if (f.empty() || *end != '\0') return "no number";
  if (type == tyReal) return static_cast<float>(x) == static_cast<float>(c.num) ? "" : "real";
  return x == c.num ? "" : "number";
}

}  // namespace

std::string check_csv_file(const std::string& path, const Table& m) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "csv file " + path + " does not open";
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  if (lines.empty()) return "csv file " + path + " has no header line";
  std::vector<std::string> f;
  std::vector<bool> quoted;
  const size_t ncols = m.cols().size();
  if (ncols == 0) {
    if (!lines[0].empty()) return "csv header line \"" + lines[0] + "\" of a table of no columns";
  } else {
    std::string why = csv_fields(lines[0], f, quoted);
    if (!why.empty()) return "csv header line: " + why;
    if (f.size() != ncols) return str("csv header fields", static_cast<long long>(f.size()), ncols);
    for (size_t i = 0; i < ncols; ++i) {
      const MCol& c = m.cols()[i];
      const std::string want = c.name + ":" + csv_type_word(c.type);
      if (f[i] != want) return "csv header field " + std::to_string(i + 1) + " is " + f[i] + ", model " + want;
    }
  }
  if (static_cast<int>(lines.size()) - 1 != m.actual_rows())
    return str("csv data lines", static_cast<long long>(lines.size()) - 1, m.actual_rows());
  for (int r = 1; r <= m.actual_rows(); ++r) {
    const std::string& line = lines[static_cast<size_t>(r)];
    if (ncols == 0) {
      if (!line.empty()) return "csv line " + std::to_string(r + 1) + " of a table of no columns";
      continue;
    }
    std::string why = csv_fields(line, f, quoted);
    if (why.empty() && f.size() != ncols) why = "fields " + std::to_string(f.size());
    for (size_t i = 0; why.empty() && i < ncols; ++i) {
      const MCol& c = m.cols()[i];
      why = csv_cell(f[i], quoted[i], c.type, m.cell(r, static_cast<int>(i), 0));
      if (!why.empty())
        why += " in column " + c.name + ": \"" + f[i] + "\", model " + cell_str(m.cell(r, static_cast<int>(i), 0));
    }
    if (!why.empty()) return "csv line " + std::to_string(r + 1) + ": " + why;
  }
  return "";
}

}  // namespace model
