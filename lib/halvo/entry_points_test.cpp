// Every entry point of c_tables.h, one row each: the row calls its entry
// through the pointer the header gives and checks what the call did, on
// every storage type where the entry applies.  What a call leaves in a
// file is read back by a reader that shares no code with the library:
// CFITSIO for FITS tables, and readers written below from the documented
// layouts for binary and text tables.
//
// The list of entries is read from the header when the build is configured
// (c_entries.inc, one ENTRY(name) line per declaration): an entry of the
// header that has no row leaves its row undefined and this test does not
// link; a row whose entry left the header does not compile.
#include <fitsio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "halvo/c_tables.h"
#include "testbed/scratch/scratch_dir.h"

namespace entry_rows {

// ---- storage types -------------------------------------------------------

enum Store : unsigned { kRowOrdered = 1, kColOrdered = 2, kTextTable = 4, kFitsTable = 8 };
constexpr unsigned kNoFile = 0;  // the entry is not about a table file: run once
constexpr unsigned kBinary = kRowOrdered | kColOrdered;
constexpr unsigned kEveryStore = kBinary | kTextTable | kFitsTable;

const char* store_name(unsigned s) {
  switch (s) {
    case kRowOrdered: return "row";
    case kColOrdered: return "col";
    case kTextTable: return "text";
    case kFitsTable: return "fits";
    default: return "once";
  }
}

// The storage type of a table (table parameter TBL_TYPE).
int type_code(unsigned store) {
  return store == kRowOrdered   ? TBL_ROW_ORDERED
         : store == kColOrdered ? TBL_COLUMN_ORDERED
         : store == kTextTable  ? TBL_TEXT_TABLE
                                : TBL_FITS_TABLE;
}

// ---- an independent view of a stored table ---------------------------------

// Cells and header values as text: numbers as "%.10g", bools "1" or "0",
// the undefined value of a number "INDEF", text as stored ("" undefined).
std::string num(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.10g", v);
  return b;
}

// A value text that reads whole as a number is given in the form of num.
std::string norm_value(const std::string& v) {
  if (v.empty()) return v;
  char* end = nullptr;
  double d = std::strtod(v.c_str(), &end);
  std::string rest(end);
  if (end != v.c_str() && rest.find_first_not_of(' ') == std::string::npos) return num(d);
  return v;
}

std::string trim(const std::string& s) {
  auto a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  auto b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

struct View {
  struct Col {
    std::string name, units, format;
    int type = 0;   // 1 bool, 3 short, 4 int, 6 real, 7 double, -N text
    int nelem = 1;
  };
  struct Key {
    std::string name, value, comment;
  };
  bool exists = false;
  int rows = 0;
  int order = 0, maxpar = 0, maxcols = 0;  // binary tables only
  std::vector<Col> cols;
  std::vector<Key> keys;
  // cells[column name upper-cased][row - 1][element - 1]
  std::map<std::string, std::vector<std::vector<std::string>>> cells;

  std::string cell(const std::string& col, int row, int elem = 1) const {
    auto it = cells.find(upper(col));
    if (it == cells.end()) return "<no column " + col + ">";
    if (row < 1 || row > static_cast<int>(it->second.size())) return "<no row " + std::to_string(row) + ">";
    const auto& r = it->second[static_cast<std::size_t>(row - 1)];
    if (elem < 1 || elem > static_cast<int>(r.size())) return "<no element>";
    return r[static_cast<std::size_t>(elem - 1)];
  }
  std::vector<std::string> column(const std::string& col) const {
    std::vector<std::string> out;
    for (int r = 1; r <= rows; ++r) out.push_back(cell(col, r));
    return out;
  }
  const Col* col(const std::string& name) const {
    for (const Col& c : cols)
      if (upper(c.name) == upper(name)) return &c;
    return nullptr;
  }
  std::vector<std::string> col_names() const {
    std::vector<std::string> out;
    for (const Col& c : cols) out.push_back(c.name);
    return out;
  }
  const Key* key(const std::string& name) const {
    for (const Key& k : keys)
      if (k.name == name) return &k;
    return nullptr;
  }
  std::string value(const std::string& name) const {
    const Key* k = key(name);
    return k ? k->value : "<no keyword " + name + ">";
  }
};

std::vector<unsigned char> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool file_exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Binary tables (row- and column-ordered), from their layout: all numbers
// big-endian; a "char" is 2 bytes.  48 bytes of size record (npar maxpar
// nrows allrows ncols maxcols rowlen allrowlen order version 0 0), maxpar
// parameter records of 80 bytes, maxcols column records of 64 bytes
// (number, offset, length, type, name[20], units[20], format[8] without
// its "%"), then the rows: row-ordered, row r at (r - 1) x allrowlen chars
// with each column at its offset; column-ordered, column blocks of allrows
// cells at offset x allrows chars.
std::int32_t be32(const std::vector<unsigned char>& b, std::size_t at) {
  return static_cast<std::int32_t>((std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) |
                                   (std::uint32_t(b[at + 2]) << 8) | std::uint32_t(b[at + 3]));
}

std::string field(const std::vector<unsigned char>& b, std::size_t at, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n && b[at + i] != 0; ++i) s += static_cast<char>(b[at + i]);
  return s;
}

View::Key record_key(const std::string& rec) {
  View::Key k;
  k.name = trim(rec.substr(0, std::min<std::size_t>(8, rec.size())));
  if (rec.size() <= 9) return k;
  const char type = rec[8];
  std::string rest = rec.substr(9);
  if (!rest.empty() && (rest[0] == '\'' || rest[0] == '"')) {
    auto close = rest.find(rest[0], 1);
    k.value = rest.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    if (close != std::string::npos) k.comment = trim(rest.substr(close + 1));
  } else if (type != 't') {
    auto sp = rest.find_first_of(" \t");
    k.value = rest.substr(0, sp);
    if (sp != std::string::npos) k.comment = trim(rest.substr(sp));
  } else {
    k.value = trim(rest);
  }
  k.value = norm_value(trim(k.value));
  return k;
}

View read_binary(const std::string& path) {
  View v;
  auto b = file_bytes(path);
  if (b.size() < 48) return v;
  v.exists = true;
  const int npar = be32(b, 0), maxpar = be32(b, 4), nrows = be32(b, 8), allrows = be32(b, 12);
  const int ncols = be32(b, 16), maxcols = be32(b, 20), allrowlen = be32(b, 28), order = be32(b, 32);
  v.rows = nrows;
  v.order = order;
  v.maxpar = maxpar;
  v.maxcols = maxcols;
  for (int n = 0; n < npar; ++n) v.keys.push_back(record_key(field(b, 48 + 80 * std::size_t(n), 80)));
  const std::size_t c0 = 48 + 80 * std::size_t(maxpar);
  const std::size_t body = 2 * (24 + 40 * std::size_t(maxpar) + 32 * std::size_t(maxcols));
  for (int c = 0; c < ncols; ++c) {
    const std::size_t at = c0 + 64 * std::size_t(c);
    View::Col col;
    const int offset = be32(b, at + 4), length = be32(b, at + 8);
    col.type = be32(b, at + 12);
    col.name = field(b, at + 16, 20);
    col.units = field(b, at + 36, 20);
    std::string fmt = field(b, at + 56, 8);
    col.format = fmt.empty() ? "" : "%" + fmt;
    const int esz = col.type == 3 ? 1 : col.type == 7 ? 4 : col.type < 0 ? (1 - col.type) / 2 : 2;
    col.nelem = length / esz;
    auto& cells = v.cells[upper(col.name)];
    for (int r = 1; r <= nrows; ++r) {
      std::size_t cell = order == 11 ? body + 2 * (std::size_t(r - 1) * std::size_t(allrowlen) + std::size_t(offset))
                                     : body + 2 * (std::size_t(offset) * std::size_t(allrows) +
                                                   std::size_t(r - 1) * std::size_t(length));
      std::vector<std::string> elems;
      for (int e = 0; e < col.nelem; ++e, cell += 2 * std::size_t(esz)) {
        if (cell + 2 * std::size_t(esz) > b.size()) {
          elems.push_back("<past the end>");
          continue;
        }
        std::int32_t w = be32(b, cell);
        switch (col.type) {
          case 1: elems.push_back(std::to_string(w)); break;
          case 3: {
            auto s = static_cast<std::int16_t>((b[cell] << 8) | b[cell + 1]);
            elems.push_back(s == -32767 ? "INDEF" : std::to_string(s));
            break;
          }
          case 4: elems.push_back(w == -2147483647 ? "INDEF" : std::to_string(w)); break;
          case 6: {
            float f;
            std::uint32_t u = static_cast<std::uint32_t>(w);
            std::memcpy(&f, &u, 4);
            elems.push_back(u == 0x7ef0bdc2u ? "INDEF" : num(f));
            break;
          }
          case 7: {
            std::uint64_t u = (std::uint64_t(static_cast<std::uint32_t>(w)) << 32) |
                              static_cast<std::uint32_t>(be32(b, cell + 4));
            double d;
            std::memcpy(&d, &u, 8);
            elems.push_back(u == 0x47de17b84357691bull ? "INDEF" : num(d));
            break;
          }
          default: elems.push_back(field(b, cell, std::size_t(-col.type))); break;
        }
      }
      cells.push_back(elems);
    }
    v.cols.push_back(col);
  }
  return v;
}

// Text tables, from their layout: "#c name type format units" lines, "#k
// keyword = value" lines (a logical T or F), comment lines, then one line of blank-separated
// words per row (a word holding blanks in quotes; INDEF, INDEFI and ""
// undefined; bools as yes and no).
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size() || line[i] == '#') break;
    std::string w;
    if (line[i] == '"' || line[i] == '\'') {
      const char q = line[i++];
      while (i < line.size() && line[i] != q) w += line[i++];
      ++i;
      out.push_back(w.empty() ? "\"\"" : w);
      continue;
    }
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') w += line[i++];
    out.push_back(w);
  }
  return out;
}

View read_text(const std::string& path) {
  View v;
  std::ifstream in(path);
  if (!in) return v;
  v.exists = true;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("#c ", 0) == 0) {
      auto w = words(line.substr(3));
      View::Col c;
      c.name = w.at(0);
      const std::string t = w.size() > 1 ? w[1] : "d";
      c.type = t[0] == 'd' ? 7 : t[0] == 'i' ? 4 : t.rfind("ch*", 0) == 0 ? -std::atoi(t.c_str() + 3) : 0;
      c.format = w.size() > 2 ? w[2] : "";
      c.units = w.size() > 3 ? w[3] : "";
      v.cols.push_back(c);
    } else if (line.rfind("#k ", 0) == 0) {
      std::string rest = line.substr(3);
      auto eq = rest.find('=');
      View::Key k;
      k.name = trim(rest.substr(0, eq));
      std::string val = trim(rest.substr(eq + 1));
      if (!val.empty() && (val[0] == '\'' || val[0] == '"')) {
        auto close = val.find(val[0], 1);
        k.value = val.substr(1, close - 1);
        k.comment = trim(val.substr(close + 1));
      } else {
        auto sp = val.find_first_of(" \t");
        std::string first = val.substr(0, sp);
        char* end = nullptr;
        std::strtod(first.c_str(), &end);
        if (first == "T" || first == "F") {
          // A logical, as a FITS card's reads: 1 or 0.
          k.value = first == "T" ? "1" : "0";
          if (sp != std::string::npos) k.comment = trim(val.substr(sp));
        } else if (!first.empty() && *end == '\0') {
          k.value = first;
          if (sp != std::string::npos) k.comment = trim(val.substr(sp));
        } else {
          k.value = val;
        }
      }
      k.value = norm_value(k.value);
      v.keys.push_back(k);
    } else if (trim(line).empty() || trim(line)[0] == '#') {
      continue;
    } else {
      auto w = words(line);
      ++v.rows;
      for (std::size_t c = 0; c < v.cols.size(); ++c) {
        std::string s = c < w.size() ? w[c] : "\"\"";
        const int type = v.cols[c].type;
        if (type < 0) s = s == "\"\"" ? "" : s == "yes" ? "1" : s == "no" ? "0" : s;
        else s = (s == "INDEF" || s == "INDEFI") ? "INDEF" : norm_value(s);
        v.cells[upper(v.cols[c].name)].push_back({s});
      }
    }
  }
  return v;
}

// FITS tables through CFITSIO: the table is the first extension unless the
// name says otherwise.
View read_fits(const std::string& path, int hdu = 2) {
  View v;
  fitsfile* f = nullptr;
  int status = 0, hdutype = 0;
  if (ffopen(&f, path.c_str(), READONLY, &status)) return v;
  v.exists = true;
  ffmahd(f, hdu, &hdutype, &status);
  int nkeys = 0, more = 0;
  ffghsp(f, &nkeys, &more, &status);
  for (int n = 1; n <= nkeys; ++n) {
    char name[FLEN_KEYWORD] = "", value[FLEN_VALUE] = "", comment[FLEN_COMMENT] = "";
    ffgkyn(f, n, name, value, comment, &status);
    View::Key k{name, value, comment};
    if (!k.value.empty() && k.value[0] == '\'') {  // 'text', '' a quote
      std::string s;
      for (std::size_t i = 1; i + 1 < k.value.size(); ++i) {
        s += k.value[i];
        if (k.value[i] == '\'') ++i;
      }
      k.value = trim(s);
    } else if (k.value == "T" || k.value == "F") {
      k.value = k.value == "T" ? "1" : "0";
    }
    k.value = norm_value(k.value);
    v.keys.push_back(k);
  }
  if (hdutype == BINARY_TBL || hdutype == ASCII_TBL) {
    long nrows = 0;
    int ncols = 0;
    ffgnrw(f, &nrows, &status);
    ffgncl(f, &ncols, &status);
    v.rows = static_cast<int>(nrows);
    for (int c = 1; c <= ncols; ++c) {
      View::Col col;
      auto keystr = [&](const char* stem) {
        char kw[FLEN_KEYWORD], val[FLEN_VALUE] = "";
        int st = 0;
        std::snprintf(kw, sizeof kw, "%s%d", stem, c);
        ffgkys(f, kw, val, nullptr, &st);
        return std::string(val);
      };
      col.name = keystr("TTYPE");
      col.units = keystr("TUNIT");
      col.format = keystr("TDISP");
      int typecode = 0;
      long repeat = 0, width = 0;
      ffgtcl(f, c, &typecode, &repeat, &width, &status);
      col.type = typecode == TLOGICAL ? 1 : typecode == TSHORT ? 3 : typecode == TLONG || typecode == TINT ? 4
                 : typecode == TFLOAT ? 6 : typecode == TDOUBLE ? 7 : typecode == TSTRING ? -static_cast<int>(width) : 0;
      col.nelem = typecode == TSTRING ? static_cast<int>(repeat / std::max(width, 1L)) : static_cast<int>(repeat);
      auto& cells = v.cells[upper(col.name)];
      for (long r = 1; r <= nrows; ++r) {
        std::vector<std::string> elems;
        for (int e = 1; e <= col.nelem; ++e) {
          char nul = 0;
          int anynul = 0;
          if (typecode == TSTRING) {
            std::vector<char> buf(static_cast<std::size_t>(width) + 1);
            char* p = buf.data();
            ffgcfs(f, c, r, e, 1, &p, &nul, &anynul, &status);
            elems.push_back(trim(buf.data()));
          } else if (typecode == TLOGICAL) {
            char l = 0;
            ffgcfl(f, c, r, e, 1, &l, &nul, &anynul, &status);
            elems.push_back(nul ? "INDEF" : l ? "1" : "0");
          } else {
            double d = 0;
            ffgcfd(f, c, r, e, 1, &d, &nul, &anynul, &status);
            elems.push_back(nul || std::isnan(d) ? "INDEF" : num(d));
          }
        }
        cells.push_back(elems);
      }
      v.cols.push_back(col);
    }
  }
  ffclos(f, &status);
  if (status) v.exists = false;
  return v;
}

// The number of HDUs of a FITS file, through CFITSIO; -1 when it cannot be read.
int fits_hdus(const std::string& path) {
  fitsfile* f = nullptr;
  int status = 0, hdus = 0;
  ffopen(&f, path.c_str(), READONLY, &status);
  ffthdu(f, &hdus, &status);
  ffclos(f, &status);
  return status ? -1 : hdus;
}

View read_view(unsigned store, const std::string& path) {
  switch (store) {
    case kTextTable: return read_text(path);
    case kFitsTable: return read_fits(path);
    default: return read_binary(path);
  }
}

// ---- the table every row starts from -----------------------------------------

// Columns of one type each, and (where the storage type has arrays) a
// two-element array column of each type.
struct ColSpec {
  const char* name;
  int type, nelem;
};
const ColSpec kScalars[] = {{"B", TBL_TY_BOOL, 1},  {"S", TBL_TY_SHORT, 1}, {"I", TBL_TY_INT, 1},
                            {"R", TBL_TY_REAL, 1},  {"D", TBL_TY_DOUBLE, 1}, {"T", -12, 1}};
const ColSpec kArrays[] = {{"AB", TBL_TY_BOOL, 2}, {"AS", TBL_TY_SHORT, 2}, {"AI", TBL_TY_INT, 2},
                           {"AR", TBL_TY_REAL, 2}, {"AD", TBL_TY_DOUBLE, 2}, {"AT", -6, 2}};

// Three rows of values (the texts of a view) per scalar column.
const std::map<std::string, std::vector<std::string>> kValues = {
    {"B", {"1", "0", "1"}},         {"S", {"1", "-2", "300"}},
    {"I", {"10", "-20", "30"}},     {"R", {"1.5", "-2.25", "3.75"}},
    {"D", {"0.5", "-10000000000", "2.125"}},
    {"T", {"zor_m1", "zor_grt_a", "zor_filt_a"}}};

class Env {
 public:
  unsigned store = kNoFile;
  std::string dir;

  bool has_arrays() const { return store == kRowOrdered || store == kFitsTable; }
  // A table name of this storage type in the scratch directory.
  std::string path(const std::string& base) const {
    return dir + "/" + base + (store == kTextTable ? ".txt" : store == kFitsTable ? ".fits" : ".tab");
  }
  // A new table of this storage type; columns yet to be defined.
  TablePtr open_new(const std::string& name) const {
    TablePtr tp = c_tbtopn(name.c_str(), TBL_NEW_FILE, 0);
    if (store != kFitsTable) c_tbpset(tp, TBL_TYPE, type_code(store));  // FITS by its name
    return tp;
  }
  // The standard table, created, filled and closed: the scalar columns of
  // kScalars with the rows of kValues, the array columns where the type has
  // them (element e of row r holds r x 10 + e, text "r.e"; bools 1 then 0),
  // the header parameters ZTEXT (text, with a comment), ZINT 7, ZREAL 2.5,
  // ZDBL 0.125 and ZBOOL true.
  std::string make(const std::string& base = "t") const {
    const std::string name = path(base);
    TablePtr tp = open_new(name);
    c_tbpset(tp, TBL_MAXPAR, 20);
    ColumnPtr cp = 0;
    for (const ColSpec& c : kScalars) c_tbcdef1(tp, &cp, c.name, "", "", c.type, 1);
    if (has_arrays())
      for (const ColSpec& c : kArrays) c_tbcdef1(tp, &cp, c.name, "", "", c.type, c.nelem);
    c_tbtcre(tp);
    for (int r = 1; r <= 3; ++r) {
      const auto at = static_cast<std::size_t>(r - 1);
      c_tbeptb(tp, col(tp, "B"), r, std::atoi(kValues.at("B")[at].c_str()));
      c_tbepts(tp, col(tp, "S"), r, static_cast<short>(std::atoi(kValues.at("S")[at].c_str())));
      c_tbepti(tp, col(tp, "I"), r, std::atoi(kValues.at("I")[at].c_str()));
      c_tbeptr(tp, col(tp, "R"), r, std::strtof(kValues.at("R")[at].c_str(), nullptr));
      c_tbeptd(tp, col(tp, "D"), r, std::strtod(kValues.at("D")[at].c_str(), nullptr));
      c_tbeptt(tp, col(tp, "T"), r, kValues.at("T")[at].c_str());
      if (!has_arrays()) continue;
      for (int e = 1; e <= 2; ++e) {
        const int v = r * 10 + e;
        const int ab[] = {e == 1};
        c_tbaptb(tp, col(tp, "AB"), r, ab, e, 1);
        const short as[] = {static_cast<short>(v)};
        c_tbapts(tp, col(tp, "AS"), r, as, e, 1);
        const int ai[] = {v};
        c_tbapti(tp, col(tp, "AI"), r, ai, e, 1);
        const float ar[] = {static_cast<float>(v) + 0.5f};
        c_tbaptr(tp, col(tp, "AR"), r, ar, e, 1);
        const double ad[] = {v + 0.25};
        c_tbaptd(tp, col(tp, "AD"), r, ad, e, 1);
        const std::string t = std::to_string(r) + "." + std::to_string(e);
        const char* at_[] = {t.c_str()};
        c_tbaptt(tp, col(tp, "AT"), r, at_, 6, e, 1);
      }
    }
    c_tbhadt(tp, "ZTEXT", "zor text");
    c_tbhpcm(tp, "ZTEXT", "what it says");
    c_tbhadi(tp, "ZINT", 7);
    c_tbhadr(tp, "ZREAL", 2.5f);
    c_tbhadd(tp, "ZDBL", 0.125);
    c_tbhadb(tp, "ZBOOL", 1);
    c_tbtclo(tp);
    EXPECT_EQ(c_voserr(), 0) << "making " << name << ": " << c_voserrmsg();
    return name;
  }
  static ColumnPtr col(TablePtr tp, const char* name) {
    ColumnPtr cp = 0;
    c_tbcfnd1(tp, name, &cp);
    return cp;
  }
  View view(const std::string& name) const { return read_view(store, name); }
};

#define OK() ASSERT_EQ(c_voserr(), 0) << c_voserrmsg()

// ---- the table of entries ------------------------------------------------------

struct Row {
  const char* name;
  unsigned stores;  // where the entry applies; kNoFile: once, without a table file
  void (*run)(Env&);
};

// ROW(entry, stores) { body }: the row of `entry`.  The body sees the storage
// type and scratch directory as `e` and the entry, taken from the header, as
// `f`, through which it makes the call under test.
#define ROW(name, stores)                                                        \
  void run_##name(Env& e, decltype(&::name) f);                                \
  extern const Row row_##name;                                                  \
  const Row row_##name = {#name, stores, [](Env& e) { run_##name(e, &::name); }}; \
  void run_##name([[maybe_unused]] Env& e, [[maybe_unused]] decltype(&::name) f)

}  // namespace entry_rows

namespace entry_rows {

// Helpers of the rows: the standard table opened in a mode, and a view of it
// after it was closed.
TablePtr open_table(const std::string& name, int mode) {
  TablePtr tp = c_tbtopn(name.c_str(), mode, 0);
  EXPECT_EQ(c_voserr(), 0) << name << ": " << c_voserrmsg();
  return tp;
}

View close_and_view(const Env& e, TablePtr tp, const std::string& name) {
  c_tbtclo(tp);
  EXPECT_EQ(c_voserr(), 0) << c_voserrmsg();
  return e.view(name);
}

std::vector<std::string> values_of(const char* col) { return kValues.at(col); }

int g_handler_calls = 0;
void count_handler() { ++g_handler_calls; }

// ---- start-up and error state ------------------------------------------------

// The environment file read at start-up defines a logical directory that a
// table name can then use.
ROW(c_vosinit, kNoFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string dir = e.dir;
  EXPECT_EXIT(
      {
        if (::chdir(dir.c_str()) != 0 || ::mkdir("sub", 0700) != 0) std::_Exit(3);
        // In quotes: the scratch directory's name may hold blanks.
        std::ofstream("zzsetenv.def") << "set zordir = \"" << dir << "/sub/\"\n";
        f();
        TablePtr tp = c_tbtopn("zordir$made.tab", TBL_NEW_FILE, 0);
        ColumnPtr cp = 0;
        c_tbcdef1(tp, &cp, "X", "", "", TBL_TY_INT, 1);
        c_tbtcre(tp);
        c_tbtclo(tp);
        const bool made = c_voserr() == 0 && file_exists(dir + "/sub/made.tab");
        // This child ran the test afresh, its own directory with it: it
        // removes what no tear-down will.
        quorel_testing::remove_scratch_dir(dir);
        std::_Exit(made ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

ROW(c_voserr, kNoFile) {
  TablePtr tp = open_table(e.make(), TBL_READ_ONLY);
  c_tbpsta(tp, 99);
  EXPECT_EQ(f(), TBL_ERR_GET_CODE);
  EXPECT_EQ(f(), TBL_ERR_GET_CODE);  // reading it changes nothing
  c_tbpsta(tp, TBL_NROWS);
  EXPECT_EQ(f(), 0);  // the next call cleared it
  c_tbtclo(tp);
}

ROW(c_voserrmsg, kNoFile) {
  const std::string name = e.make();
  TablePtr tp = open_table(name, TBL_READ_ONLY);
  c_tbpsta(tp, 99);
  EXPECT_EQ(std::string(f()), "unknown parameter for tbpsta (table `" + name + "')");
  c_tbpsta(tp, TBL_NROWS);
  EXPECT_STREQ(f(), "");
  c_tbtclo(tp);
}

ROW(c_pusherr, kNoFile) {
  TablePtr tp = open_table(e.make(), TBL_READ_ONLY);
  g_handler_calls = 0;
  const int depth = f(count_handler);
  EXPECT_GE(depth, 1);
  c_tbpsta(tp, 99);
  EXPECT_EQ(g_handler_calls, 1);  // at once, once
  c_tbpsta(tp, TBL_NROWS);
  EXPECT_EQ(g_handler_calls, 1);  // not for a call that succeeds
  EXPECT_EQ(c_poperr(), depth - 1);
  c_tbtclo(tp);
}

ROW(c_poperr, kNoFile) {
  TablePtr tp = open_table(e.make(), TBL_READ_ONLY);
  g_handler_calls = 0;
  const int depth = c_pusherr(count_handler);
  EXPECT_EQ(f(), depth - 1);
  c_tbpsta(tp, 99);
  EXPECT_EQ(g_handler_calls, 0);  // popped: not called
  c_tbtclo(tp);
}

// Elements of character memory are 16-bit: consecutive elements are two
// bytes apart, and an address gives back its element.
ROW(c_VosString, kNoFile) {
  for (ptrdiff_t p : {ptrdiff_t{0}, ptrdiff_t{5}, ptrdiff_t{-7}, ptrdiff_t{123456}}) {
    EXPECT_EQ(static_cast<char*>(f(p + 1)) - static_cast<char*>(f(p)), 2) << p;
    EXPECT_EQ(c_VosPointer(f(p)), p) << p;
  }
}

ROW(c_VosPointer, kNoFile) {
  for (ptrdiff_t p : {ptrdiff_t{0}, ptrdiff_t{9}, ptrdiff_t{-3}}) {
    char* at = static_cast<char*>(c_VosString(p));
    EXPECT_EQ(f(at), p);
    EXPECT_EQ(f(at + 4), p + 2);
  }
}

// ---- tables ---------------------------------------------------------------------

ROW(c_tbtopn, kEveryStore) {
  const std::string name = e.make();
  TablePtr tp = f(name.c_str(), TBL_READ_ONLY, 0);
  OK();
  ASSERT_NE(tp, nullptr);
  EXPECT_EQ(c_tbpsta(tp, TBL_NROWS), 3);
  EXPECT_EQ(c_tbpsta(tp, TBL_TYPE), type_code(e.store));
  // A new table after a template has the template's columns.
  const std::string copy = e.path("copy");
  TablePtr out = f(copy.c_str(), TBL_NEW_COPY, tp);
  OK();
  c_tbtcre(out);
  View v = close_and_view(e, out, copy);
  EXPECT_EQ(v.col_names(), e.view(name).col_names());
  EXPECT_EQ(v.rows, 0);
  c_tbtclo(tp);
  // A name that cannot be opened gives no table.
  EXPECT_EQ(f(e.path("missing").c_str(), TBL_READ_ONLY, 0), nullptr);
  EXPECT_NE(c_voserr(), 0);
}

ROW(c_tbtcre, kEveryStore) {
  const std::string name = e.path("new");
  TablePtr tp = e.open_new(name);
  ColumnPtr cp = 0;
  c_tbcdef1(tp, &cp, "WAVE", "angstrom", "", TBL_TY_DOUBLE, 1);
  c_tbcdef1(tp, &cp, "NAME", "", "", -10, 1);
  OK();
  f(tp);
  OK();
  EXPECT_FALSE(file_exists(name));  // a new table appears when it is closed
  View v = close_and_view(e, tp, name);
  EXPECT_EQ(v.col_names(), (std::vector<std::string>{"WAVE", "NAME"}));
  EXPECT_EQ(v.rows, 0);
}

ROW(c_tbtclo, kEveryStore) {
  const std::string name = e.make();
  TablePtr tp = open_table(name, TBL_READ_WRITE);
  c_tbepti(tp, Env::col(tp, "I"), 2, 99);
  c_tbhadt(tp, "ZCLOSE", "kept");
  f(tp);
  OK();
  View v = e.view(name);
  EXPECT_EQ(v.cell("I", 2), "99");
  EXPECT_EQ(v.value("ZCLOSE"), "kept");
}

ROW(c_tbtabn, kEveryStore) {
  const std::string name = e.make();
  const auto before = file_bytes(name);
  TablePtr tp = open_table(name, TBL_READ_WRITE);
  c_tbepti(tp, Env::col(tp, "I"), 2, 99);
  c_tbepti(tp, Env::col(tp, "I"), 5, 5);
  c_tbhadt(tp, "ZGONE", "not kept");
  f(tp);
  OK();
  EXPECT_EQ(file_bytes(name), before);
  View v = e.view(name);
  EXPECT_EQ(v.cell("I", 2), "-20");
  EXPECT_EQ(v.rows, 3);
  // A new table abandoned never appears.
  const std::string fresh = e.path("fresh");
  tp = e.open_new(fresh);
  ColumnPtr cp = 0;
  c_tbcdef1(tp, &cp, "X", "", "", TBL_TY_INT, 1);
  c_tbtcre(tp);
  c_tbepti(tp, cp, 1, 1);
  f(tp);
  OK();
  EXPECT_FALSE(file_exists(fresh));
}

// Binary tables write their sizes into the change and flush it (the file
// takes the change whole at the close); text and FITS tables take the call
// as nothing to do, even read-only.
ROW(c_tbtflu, kEveryStore) {
  const std::string name = e.make();
  TablePtr tp = open_table(name, TBL_READ_WRITE);
  c_tbepti(tp, Env::col(tp, "I"), 4, 44);
  f(tp);
  OK();
  View v = close_and_view(e, tp, name);
  EXPECT_EQ(v.cell("I", 4), "44");
  tp = open_table(name, TBL_READ_ONLY);
  f(tp);
  EXPECT_EQ(c_voserr(), (e.store & kBinary) ? TBL_ERR_READ_ONLY : 0);
  c_tbtclo(tp);
}

ROW(c_tbtnam, kEveryStore) {
  const std::string name = e.make();
  TablePtr tp = open_table(name, TBL_READ_ONLY);
  char buf[400] = "junk";
  f(tp, buf, 399);
  OK();
  EXPECT_EQ(std::string(buf).substr(0, name.size()), name);
  f(tp, buf, 4);
  EXPECT_EQ(std::string(buf), name.substr(0, 4));
  c_tbtclo(tp);
}

ROW(c_tbtext, kNoFile) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"abc", "abc.tab"},           {"abc.fits", "abc.fits"}, {"abc.dat", "abc.dat"},
               {"d.x/abc", "d.x/abc.tab"},   {"abc.txt", "abc.txt"},   {"abc[c:x]", "abc.tab[c:x]"}};
  for (const Case& c : cases) {
    char out[100] = "junk";
    f(c.in, out, 99);
    OK();
    EXPECT_STREQ(out, c.out) << c.in;
  }
  char small[8] = "junk";
  f("abcde", small, 7);  // no room for the extension
  EXPECT_EQ(c_voserr(), TBL_ERR_GENERAL);
}

ROW(c_tbtchs, kEveryStore) {
  const std::string name = e.make();
  const View before = e.view(name);
  TablePtr tp = open_table(name, TBL_READ_WRITE);
  f(tp, 30, 40, -1, -1);
  OK();
  EXPECT_GE(c_tbpsta(tp, TBL_MAXPAR), 30);
  View v = close_and_view(e, tp, name);
  EXPECT_EQ(v.cells, before.cells);
  EXPECT_EQ(v.col_names(), before.col_names());
  if (e.store & kBinary) {
    EXPECT_EQ(v.maxpar, 30);
    EXPECT_EQ(v.maxcols, 40);
  }
}

ROW(c_tbtcpy, kEveryStore) {
  const std::string name = e.make(), copy = e.path("copy");
  f(name.c_str(), copy.c_str());
  OK();
  View in = e.view(name), out = e.view(copy);
  EXPECT_EQ(out.cells, in.cells);
  EXPECT_EQ(out.col_names(), in.col_names());
  EXPECT_EQ(out.value("ZTEXT"), "zor text");
  f(name.c_str(), copy.c_str());
  if (e.store == kFitsTable) {  // a FITS output gets one more extension
    OK();
    EXPECT_EQ(fits_hdus(copy), 3);
  } else {
    EXPECT_NE(c_voserr(), 0);  // the output exists: refused
  }
}

ROW(c_tbtren, kEveryStore) {
  const std::string name = e.make(), moved = e.path("moved");
  const View before = e.view(name);
  // A FITS table is named by its extension; the file keeps its primary HDU.
  f((name + (e.store == kFitsTable ? "[1]" : "")).c_str(), moved.c_str());
  OK();
  EXPECT_EQ(file_exists(name), e.store == kFitsTable);
  EXPECT_EQ(e.view(moved).cells, before.cells);
}

// A FITS file holds more than the table: its table is deleted by naming
// the extension, the file stays.
ROW(c_tbtdel, kEveryStore) {
  const std::string name = e.make();
  if (e.store == kFitsTable) {
    f(name.c_str());
    EXPECT_EQ(c_voserr(), TBL_ERR_GENERAL);
    EXPECT_TRUE(file_exists(name));
    f((name + "[1]").c_str());
    OK();
    EXPECT_EQ(fits_hdus(name), 1);
    return;
  }
  f(name.c_str());
  OK();
  EXPECT_FALSE(file_exists(name));
}

ROW(c_tbtacc, kEveryStore) {
  const std::string name = e.make();
  EXPECT_EQ(f(name.c_str()), 1);
  OK();
  EXPECT_EQ(f(e.path("missing").c_str()), 0);
  OK();  // a missing table is no error
}

ROW(c_tbtsrt, kEveryStore) {
  TablePtr tp = open_table(e.make(), TBL_READ_ONLY);
  ColumnPtr by_i[] = {Env::col(tp, "I")};
  int rows[] = {1, 2, 3};
  f(tp, 1, by_i, 0, 3, rows);
  OK();
  EXPECT_EQ(std::vector<int>(rows, rows + 3), (std::vector<int>{2, 1, 3}));  // -20, 10, 30
  ColumnPtr by_t[] = {Env::col(tp, "T")};
  int some[] = {1, 2};
  f(tp, 1, by_t, 1, 2, some);
  OK();
  EXPECT_EQ(std::vector<int>(some, some + 2), (std::vector<int>{2, 1}));  // zor_grt_a, zor_m1
  c_tbtclo(tp);
}

// A new FITS file starts with a copy of another file's primary header.
ROW(c_tbfpri, kFitsTable) {
  const std::string in = e.path("in");
  fitsfile* ff = nullptr;
  int status = 0;
  ffinit(&ff, in.c_str(), &status);
  ffcrim(ff, 8, 0, nullptr, &status);
  ffpkys(ff, "ZORKEY", "abc", "copied along", &status);
  ffclos(ff, &status);
  ASSERT_EQ(status, 0);
  const std::string out = e.path("out");
  int copied = -1;
  f(in.c_str(), out.c_str(), &copied);
  OK();
  EXPECT_EQ(copied, 1);
  View v = read_fits(out, 1);
  EXPECT_EQ(v.value("ZORKEY"), "abc");
  EXPECT_EQ(v.value("FILENAME"), "out.fits");
  f(in.c_str(), out.c_str(), &copied);  // the output exists
  OK();
  EXPECT_EQ(copied, 0);
  const std::string binary = e.dir + "/other.tab";
  f(in.c_str(), binary.c_str(), &copied);  // not a FITS name
  OK();
  EXPECT_EQ(copied, 0);
  EXPECT_FALSE(file_exists(binary));
}

ROW(c_tbparse, kNoFile) {
  char fname[64] = "junk", brackets[64] = "junk";
  int hdu = 0;
  EXPECT_EQ(f("cat.fits[3]", fname, brackets, 63, &hdu), 11);
  OK();
  EXPECT_STREQ(fname, "cat.fits");
  EXPECT_STREQ(brackets, "[3]");
  EXPECT_EQ(hdu, 3);
  f("cat.tab", fname, brackets, 63, &hdu);
  OK();
  EXPECT_STREQ(fname, "cat.tab");
  EXPECT_STREQ(brackets, "");
  EXPECT_EQ(hdu, -1);
}

// ---- table parameters and row selection ----------------------------------------

ROW(c_tbpset, kEveryStore) {
  const std::string name = e.path("set");
  TablePtr tp = c_tbtopn(name.c_str(), TBL_NEW_FILE, 0);
  // A FITS name stays FITS.
  f(tp, TBL_TYPE, e.store == kFitsTable ? TBL_ROW_ORDERED : type_code(e.store));
  if (e.store == kTextTable) f(tp, TBL_SUBTYPE, TBL_TEXT_WITH_DEFS);  // column definitions
  f(tp, TBL_MAXPAR, 17);
  OK();
  f(tp, TBL_TYPE, 99);
  EXPECT_EQ(c_voserr(), TBL_ERR_GENERAL);
  ColumnPtr cp = 0;
  c_tbcdef1(tp, &cp, "c1", "", "", TBL_TY_INT, 1);
  c_tbtcre(tp);
  c_tbepti(tp, cp, 1, 1);
  f(tp, TBL_TYPE, TBL_ROW_ORDERED);  // too late
  EXPECT_EQ(c_voserr(), TBL_ERR_TYPE_AFTER_OPEN);
  View v = close_and_view(e, tp, name);
  ASSERT_TRUE(v.exists);
  ASSERT_EQ(v.col_names(), std::vector<std::string>{"c1"});  // text: only with definitions
  if (e.store & kBinary) {
    EXPECT_EQ(v.order, type_code(e.store));
    EXPECT_EQ(v.maxpar, 17);
  }
}

ROW(c_tbpsta, kEveryStore) {
  const std::string name = e.make();
  const View v = e.view(name);
  TablePtr tp = open_table(name, TBL_READ_ONLY);
  EXPECT_EQ(f(tp, TBL_NROWS), v.rows);
  EXPECT_EQ(f(tp, TBL_NCOLS), static_cast<int>(v.cols.size()));
  EXPECT_EQ(f(tp, TBL_TYPE), type_code(e.store));
  if (e.store != kFitsTable) {
    EXPECT_EQ(f(tp, TBL_NPAR), static_cast<int>(v.keys.size()));
  }
  if (e.store & kBinary) {
    EXPECT_EQ(f(tp, TBL_MAXPAR), v.maxpar);
    EXPECT_EQ(f(tp, TBL_MAXCOLS), v.maxcols);
  }
  OK();
  f(tp, TBL_INCREASE_ROWLEN);  // set only
  EXPECT_EQ(c_voserr(), TBL_ERR_GET_CODE);
  c_tbtclo(tp);
}

// With a row selector the selected rows map onto the rows of the file.
ROW(c_tbsirow, kEveryStore) {
  const std::string name = e.make();
  TablePtr tp = open_table(name + "[row:row = (1, 3)]", TBL_READ_ONLY);
  int row = 0;
  f(tp, 2, &row);
  OK();
  EXPECT_EQ(row, 3);
  f(tp, 1, &row);
  EXPECT_EQ(row, 1);
  f(tp, 3, &row);
  EXPECT_EQ(c_voserr(), TBL_ERR_BEYOND_END);
  f(tp, 0, &row);
  EXPECT_EQ(c_voserr(), TBL_ERR_GENERAL);
  c_tbtclo(tp);
}

// ---- columns ------------------------------------------------------------------------

// The print format as each storage type keeps it in its file.
std::string stored_format(unsigned store, const std::string& pct, const std::string& fits) {
  return store == kFitsTable ? fits : pct;
}

// The column data type as a text table keeps it: reals as doubles, shorts
// as ints, bools as texts of 8.
int stored_type(unsigned store, int type) {
  if (store != kTextTable) return type;
  return type == TBL_TY_REAL ? TBL_TY_DOUBLE : type == TBL_TY_SHORT ? TBL_TY_INT : type == TBL_TY_BOOL ? -8 : type;
}

ROW(c_tbcdef, kEveryStore) {
  const char* names[] = {"WAVE", "COUNT"};
  const char* units[] = {"angstrom", "s"};
  const char* fmts[] = {"%8.2f", "%6d"};
  const int types[] = {TBL_TY_DOUBLE, TBL_TY_INT};
  const int nelem[] = {1, 1};
  ColumnPtr cols[2] = {};
  // Before the table is created, and on an open table.
  const std::string name = e.path("def");
  TablePtr tp = e.open_new(name);
  f(tp, cols, names, units, fmts, types, nelem, 2);
  OK();
  EXPECT_NE(cols[0], nullptr);
  EXPECT_NE(cols[1], nullptr);
  c_tbtcre(tp);
  c_tbepti(tp, cols[1], 1, 4);
  const char* more[] = {"LATER"};
  const char* none[] = {""};
  const int dtype[] = {-5};
  f(tp, cols, more, none, none, dtype, nelem, 1);
  OK();
  View v = close_and_view(e, tp, name);
  ASSERT_EQ(v.col_names(), (std::vector<std::string>{"WAVE", "COUNT", "LATER"}));
  EXPECT_EQ(v.cols[0].units, "angstrom");
  EXPECT_EQ(v.cols[1].units, "s");
  EXPECT_EQ(v.cols[0].format, stored_format(e.store, "%8.2f", "F8.2"));
  EXPECT_EQ(v.cols[1].format, stored_format(e.store, "%6d", "I6"));
  EXPECT_EQ(v.cols[0].type, TBL_TY_DOUBLE);
  EXPECT_EQ(v.cols[1].type, TBL_TY_INT);
  EXPECT_EQ(v.cols[2].type, -5);
  EXPECT_EQ(v.cell("COUNT", 1), "4");
  EXPECT_EQ(v.cell("WAVE", 1), "INDEF");
  EXPECT_EQ(v.cell("LATER", 1), "");
}

ROW(c_tbcdef1, kEveryStore) {
  const std::string name = e.path("def1");
  TablePtr tp = e.open_new(name);
  ColumnPtr cp = 0, arr = 0;
  f(tp, &cp, "FLUX", "jansky", "%10.3e", TBL_TY_REAL, 1);
  OK();
  ASSERT_NE(cp, nullptr);
  f(tp, &arr, "SPEC", "", "", TBL_TY_SHORT, 3);
  if (e.has_arrays()) {
    OK();
  } else {
    EXPECT_EQ(c_voserr(), TBL_ERR_GENERAL);  // no arrays in this storage type
    EXPECT_EQ(arr, nullptr);
  }
  c_tbtcre(tp);
  View v = close_and_view(e, tp, name);
  ASSERT_EQ(v.cols.size(), e.has_arrays() ? 2u : 1u);
  EXPECT_EQ(v.cols[0].name, "FLUX");
  EXPECT_EQ(v.cols[0].units, "jansky");
  EXPECT_EQ(v.cols[0].format, stored_format(e.store, "%10.3e", "E10.3"));
  EXPECT_EQ(v.cols[0].type, stored_type(e.store, TBL_TY_REAL));
  if (e.has_arrays()) {
    EXPECT_EQ(v.cols[1].type, TBL_TY_SHORT);
    EXPECT_EQ(v.cols[1].nelem, 3);
  }
}

ROW(c_tbcfnd, kEveryStore) {
  TablePtr tp = open_table(e.make(), TBL_READ_ONLY);
  const char* names[] = {"t", "NOPE", "i", "T "};
  ColumnPtr cols[4] = {};
  f(tp, names, cols, 4);
  OK();
  EXPECT_EQ(cols[0], c_tbcnum(tp, 6));  // letter case does not matter
  EXPECT_EQ(cols[1], nullptr);
  EXPECT_EQ(cols[2], c_tbcnum(tp, 3));
  EXPECT_EQ(cols[3], nullptr);  // nor a prefix or a longer name
  c_tbtclo(tp);
}

ROW(c_tbcfnd1, kEveryStore) {
  TablePtr tp = open_table(e.make(), TBL_READ_ONLY);
  ColumnPtr cp = 0;
  f(tp, "d", &cp);
  OK();
  EXPECT_EQ(cp, c_tbcnum(tp, 5));
  f(tp, "zz", &cp);
  OK();
  EXPECT_EQ(cp, nullptr);
  c_tbtclo(tp);
}

ROW(c_tbcinf, kEveryStore) {
  const std::string name = e.path("inf");
  TablePtr tp = e.open_new(name);
  ColumnPtr cp = 0, other = 0;
  c_tbcdef1(tp, &other, "FIRST", "", "", TBL_TY_INT, 1);
  c_tbcdef1(tp, &cp, "WAVE", "angstrom", "%10.3f", TBL_TY_DOUBLE, 1);
  c_tbtcre(tp);
  OK();
  int colnum = 0, dtype = 0, lendata = 0, lenfmt = 0;
  char cname[80] = "", cunits[80] = "", cfmt[80] = "";
  f(cp, &colnum, cname, cunits, cfmt, &dtype, &lendata, &lenfmt);
  OK();
  EXPECT_EQ(colnum, 2);
  EXPECT_STREQ(cname, "WAVE");
  EXPECT_STREQ(cunits, "angstrom");
  EXPECT_STREQ(cfmt, "%10.3f");
  EXPECT_EQ(dtype, TBL_TY_DOUBLE);
  EXPECT_EQ(lendata, 1);
  EXPECT_EQ(lenfmt, 10);
  c_tbtclo(tp);
}

ROW(c_tbcigi, kEveryStore) {
  const std::string name = e.path("igi");
  TablePtr tp = e.open_new(name);
  ColumnPtr t = 0, n = 0;
  c_tbcdef1(tp, &t, "NAME", "", "", -20, 1);
  c_tbcdef1(tp, &n, "N", "", "%11d", TBL_TY_INT, 1);
  c_tbtcre(tp);
  OK();
  EXPECT_EQ(f(t, TBL_COL_DATATYPE), -20);
  EXPECT_EQ(f(n, TBL_COL_NUMBER), 2);
  EXPECT_EQ(f(n, TBL_COL_FMTLEN), 11);
  EXPECT_EQ(f(n, TBL_COL_LENDATA), 1);
  OK();
  f(n, TBL_COL_NAME);
  EXPECT_EQ(c_voserr(), TBL_ERR_GET_CODE);
  c_tbtclo(tp);
}

ROW(c_tbcigt, kEveryStore) {
  const std::string name = e.path("igt");
  TablePtr tp = e.open_new(name);
  ColumnPtr cp = 0;
  c_tbcdef1(tp, &cp, "WAVE", "angstrom", "%10.3f", TBL_TY_DOUBLE, 1);
  c_tbtcre(tp);
  c_tbtclo(tp);
  tp = open_table(name, TBL_READ_ONLY);  // as stored
  cp = c_tbcnum(tp, 1);
  char buf[80] = "junk";
  f(cp, TBL_COL_NAME, buf, 79);
  EXPECT_STREQ(buf, "WAVE");
  f(cp, TBL_COL_UNITS, buf, 79);
  EXPECT_STREQ(buf, "angstrom");
  f(cp, TBL_COL_FMT, buf, 79);
  EXPECT_STREQ(buf, "%10.3f");
  OK();
  f(cp, TBL_COL_NAME, buf, 2);
  EXPECT_STREQ(buf, "WA");
  f(cp, TBL_COL_NAME, buf, 0);
  EXPECT_STREQ(buf, "");
  f(cp, TBL_COL_DATATYPE, buf, 79);
  EXPECT_EQ(c_voserr(), TBL_ERR_GET_CODE);
  c_tbtclo(tp);
}

// Name, units and print format: carried to the file of a writable table;
// on a read-only table only the open table sees the change.
void check_column_change(Env& e, void (*f)(TablePtr, ColumnPtr, const char*), const char* col,
                         const char* text, std::string View::Col::*member, const std::string& stored) {
  const std::string name = e.make();
  TablePtr tp = open_table(name, TBL_READ_WRITE);
  const int number = c_tbcigi(Env::col(tp, col), TBL_COL_NUMBER);
  f(tp, Env::col(tp, col), text);
  OK();
  View v = close_and_view(e, tp, name);
  ASSERT_GE(v.cols.size(), std::size_t(number));
  EXPECT_EQ(v.cols[std::size_t(number - 1)].*member, stored);

  const View before = e.view(name);
  tp = open_table(name, TBL_READ_ONLY);
  ColumnPtr cp = c_tbcnum(tp, number);
  f(tp, cp, "other");
  OK();
  char buf[80];
  const int code = member == &View::Col::name ? TBL_COL_NAME : member == &View::Col::units ? TBL_COL_UNITS : TBL_COL_FMT;
  c_tbcigt(cp, code, buf, 79);
  if (code != TBL_COL_FMT) {
    EXPECT_STREQ(buf, "other");
  }
  c_tbtclo(tp);
  EXPECT_EQ(e.view(name).cols[std::size_t(number - 1)].*member, before.cols[std::size_t(number - 1)].*member);
}

ROW(c_tbcnam, kEveryStore) { check_column_change(e, f, "D", "WAVELEN", &View::Col::name, "WAVELEN"); }

ROW(c_tbcnit, kEveryStore) { check_column_change(e, f, "D", "km", &View::Col::units, "km"); }

ROW(c_tbcfmt, kEveryStore) {
  check_column_change(e, f, "D", "%12.4e", &View::Col::format, stored_format(e.store, "%12.4e", "E12.4"));
}

ROW(c_tbcnum, kEveryStore) {
  TablePtr tp = open_table(e.make(), TBL_READ_ONLY);
  const int ncols = c_tbpsta(tp, TBL_NCOLS);
  char buf[80];
  c_tbcigt(f(tp, 6), TBL_COL_NAME, buf, 79);
  EXPECT_STREQ(buf, "T");
  EXPECT_EQ(f(tp, 1), Env::col(tp, "B"));
  EXPECT_EQ(f(tp, 0), nullptr);
  EXPECT_EQ(f(tp, -1), nullptr);
  EXPECT_EQ(f(tp, ncols + 1), nullptr);
  OK();
  c_tbtclo(tp);
}

// A column's selector record: only with a column selector, only for a
// selected column.
ROW(c_tbcdes, kEveryStore) {
  const std::string name = e.make();
  TablePtr tp = open_table(name, TBL_READ_ONLY);
  EXPECT_EQ(f(tp, c_tbcnum(tp, 1)), nullptr);
  c_tbtclo(tp);
  tp = open_table(name + "[c:T,I]", TBL_READ_ONLY);
  ASSERT_EQ(c_tbpsta(tp, TBL_NCOLS), 2);
  ColumnPtr t = c_tbcnum(tp, 1), b = Env::col(tp, "B");
  ASSERT_NE(b, nullptr);
  EXPECT_NE(f(tp, t), nullptr);
  EXPECT_EQ(f(tp, b), nullptr);
  OK();
  c_tbtclo(tp);
}

// ---- single elements ----------------------------------------------------------------

// A get of row 2 of `col` gives `want`; past the last row it fails.
template <class T>
void element_get(Env& e, void (*f)(TablePtr, ColumnPtr, int, T*), const char* col, T want) {
  TablePtr tp = open_table(e.make(), TBL_READ_ONLY);
  T got{};
  f(tp, Env::col(tp, col), 2, &got);
  OK();
  EXPECT_EQ(got, want);
  f(tp, Env::col(tp, col), 4, &got);
  EXPECT_EQ(c_voserr(), TBL_ERR_BEYOND_END);
  c_tbtclo(tp);
}

// A put of `value` into row 2 of `col` stores `stored`, and one into row 5
// makes rows 4 and 5, row 4 undefined.
template <class T>
void element_put(Env& e, void (*f)(TablePtr, ColumnPtr, int, T), const char* col, T value,
                 const std::string& stored) {
  const std::string name = e.make();
  TablePtr tp = open_table(name, TBL_READ_WRITE);
  f(tp, Env::col(tp, col), 2, value);
  OK();
  f(tp, Env::col(tp, col), 5, value);
  OK();
  View v = close_and_view(e, tp, name);
  EXPECT_EQ(v.rows, 5);
  EXPECT_EQ(v.cell(col, 1), values_of(col)[0]);
  EXPECT_EQ(v.cell(col, 2), stored);
  EXPECT_EQ(v.cell(col, 3), values_of(col)[2]);
  EXPECT_EQ(v.cell(col, 5), stored);
  EXPECT_EQ(v.cell("I", 4), "INDEF");
  EXPECT_EQ(v.cell("T", 4), "");
}

ROW(c_tbegtb, kEveryStore) { element_get<int>(e, f, "B", 0); }
ROW(c_tbegtd, kEveryStore) { element_get<double>(e, f, "D", -1e10); }
ROW(c_tbegtr, kEveryStore) { element_get<float>(e, f, "R", -2.25f); }
ROW(c_tbegti, kEveryStore) { element_get<int>(e, f, "I", -20); }
ROW(c_tbegts, kEveryStore) { element_get<short>(e, f, "S", -2); }

ROW(c_tbegtt, kEveryStore) {
  TablePtr tp = open_table(e.make(), TBL_READ_ONLY);
  char buf[20] = "junk";
  f(tp, Env::col(tp, "T"), 3, buf, 19);
  OK();
  EXPECT_STREQ(buf, "zor_filt_a");
  f(tp, Env::col(tp, "T"), 3, buf, 3);
  EXPECT_STREQ(buf, "zor");
  f(tp, Env::col(tp, "I"), 2, buf, 19);  // a number as text
  OK();
  EXPECT_EQ(std::atoi(buf), -20);
  std::strcpy(buf, "stale");
  f(tp, Env::col(tp, "T"), 4, buf, 19);
  EXPECT_EQ(c_voserr(), TBL_ERR_BEYOND_END);
  EXPECT_STREQ(buf, "");  // terminated after a failure too
  c_tbtclo(tp);
}

ROW(c_tbeptb, kEveryStore) { element_put<int>(e, f, "B", 1, "1"); }
ROW(c_tbeptd, kEveryStore) { element_put<double>(e, f, "D", 6.25, "6.25"); }
ROW(c_tbeptr, kEveryStore) { element_put<float>(e, f, "R", 0.75f, "0.75"); }
ROW(c_tbepti, kEveryStore) { element_put<int>(e, f, "I", 77, "77"); }
ROW(c_tbepts, kEveryStore) { element_put<short>(e, f, "S", -5, "-5"); }
ROW(c_tbeptt, kEveryStore) { element_put<const char*>(e, f, "T", "zor_cover", "zor_cover"); }

// ---- array elements -------------------------------------------------------------------

// Where the storage type has arrays, the entries work on the two-element
// column of their type; elsewhere on its one-element column (first element
// 1, one element).
struct ArrayTarget {
  std::string col;
  int nelem;
};
ArrayTarget array_target(const Env& e, const char* type) {
  return e.has_arrays() ? ArrayTarget{std::string("A") + type, 2} : ArrayTarget{type, 1};
}

// Elements of row 2 as the standard table holds them: arrays r x 10 + e,
// bools 1 then 0, texts "r.e"; scalars as in kValues.
template <class T>
void array_get(Env& e, int (*f)(TablePtr, ColumnPtr, int, T*, int, int), const char* type,
               std::vector<T> array_want, T scalar_want) {
  TablePtr tp = open_table(e.make(), TBL_READ_ONLY);
  const ArrayTarget a = array_target(e, type);
  T got[2] = {};
  EXPECT_EQ(f(tp, Env::col(tp, a.col.c_str()), 2, got, 1, a.nelem), a.nelem);
  OK();
  if (e.has_arrays()) {
    EXPECT_EQ(std::vector<T>(got, got + 2), array_want);
    T second{};
    EXPECT_EQ(f(tp, Env::col(tp, a.col.c_str()), 2, &second, 2, 1), 1);
    EXPECT_EQ(second, array_want[1]);
  } else {
    EXPECT_EQ(got[0], scalar_want);
  }
  OK();
  f(tp, Env::col(tp, a.col.c_str()), 4, got, 1, 1);
  EXPECT_EQ(c_voserr(), TBL_ERR_BEYOND_END);
  c_tbtclo(tp);
}

template <class T>
void array_put(Env& e, void (*f)(TablePtr, ColumnPtr, int, const T*, int, int), const char* type,
               T value, const std::string& stored, const std::string& first_of_row2) {
  const std::string name = e.make();
  TablePtr tp = open_table(name, TBL_READ_WRITE);
  const ArrayTarget a = array_target(e, type);
  const T values[] = {value};
  f(tp, Env::col(tp, a.col.c_str()), 2, values, a.nelem, 1);  // the last element
  OK();
  f(tp, Env::col(tp, a.col.c_str()), 4, values, 1, 1);  // a new row
  OK();
  View v = close_and_view(e, tp, name);
  EXPECT_EQ(v.rows, 4);
  EXPECT_EQ(v.cell(a.col, 2, a.nelem), stored);
  EXPECT_EQ(v.cell(a.col, 4, 1), stored);
  if (e.has_arrays()) {  // the first element stays
    EXPECT_EQ(v.cell(a.col, 2, 1), first_of_row2);
  }
}

ROW(c_tbagtb, kEveryStore) { array_get<int>(e, f, "B", {1, 0}, 0); }
ROW(c_tbagtd, kEveryStore) { array_get<double>(e, f, "D", {21.25, 22.25}, -1e10); }
ROW(c_tbagtr, kEveryStore) { array_get<float>(e, f, "R", {21.5f, 22.5f}, -2.25f); }
ROW(c_tbagti, kEveryStore) { array_get<int>(e, f, "I", {21, 22}, -20); }
ROW(c_tbagts, kEveryStore) { array_get<short>(e, f, "S", {21, 22}, -2); }

ROW(c_tbagtt, kEveryStore) {
  TablePtr tp = open_table(e.make(), TBL_READ_ONLY);
  const ArrayTarget a = array_target(e, "T");
  char b1[20] = "junk", b2[20] = "junk";
  char* bufs[] = {b1, b2};
  EXPECT_EQ(f(tp, Env::col(tp, a.col.c_str()), 2, bufs, 19, 1, a.nelem), a.nelem);
  OK();
  if (e.has_arrays()) {
    EXPECT_STREQ(b1, "2.1");
    EXPECT_STREQ(b2, "2.2");
  } else {
    EXPECT_STREQ(b1, "zor_grt_a");
  }
  f(tp, Env::col(tp, a.col.c_str()), 2, bufs, 2, 1, 1);  // cut to maxch
  EXPECT_STREQ(b1, e.has_arrays() ? "2." : "zo");
  c_tbtclo(tp);
}

ROW(c_tbaptb, kEveryStore) { array_put<int>(e, f, "B", 1, "1", "1"); }
ROW(c_tbaptd, kEveryStore) { array_put<double>(e, f, "D", 8.5, "8.5", "21.25"); }
ROW(c_tbaptr, kEveryStore) { array_put<float>(e, f, "R", -0.5f, "-0.5", "21.5"); }
ROW(c_tbapti, kEveryStore) { array_put<int>(e, f, "I", 123, "123", "21"); }
ROW(c_tbapts, kEveryStore) { array_put<short>(e, f, "S", -9, "-9", "21"); }

ROW(c_tbaptt, kEveryStore) {
  const std::string name = e.make();
  TablePtr tp = open_table(name, TBL_READ_WRITE);
  const ArrayTarget a = array_target(e, "T");
  const char* values[] = {"x9abcdefgh"};
  f(tp, Env::col(tp, a.col.c_str()), 2, values, 3, a.nelem, 1);  // taken to maxch
  OK();
  View v = close_and_view(e, tp, name);
  EXPECT_EQ(v.cell(a.col, 2, a.nelem), "x9a");
  if (e.has_arrays()) {
    EXPECT_EQ(v.cell(a.col, 2, 1), "2.1");
  }
}

// ---- rows ---------------------------------------------------------------------------

// Row 2 of `cols` read as T; row 4, made by a put of S alone, reads with
// the flag `undefined_flag` in column I.
template <class T>
void row_get(Env& e, void (*f)(TablePtr, const ColumnPtr*, T*, int*, int, int),
             std::vector<const char*> cols, std::vector<T> want, int undefined_flag = 1) {
  const std::string name = e.make();
  TablePtr tp = open_table(name, TBL_READ_WRITE);
  std::vector<ColumnPtr> cps;
  for (const char* c : cols) cps.push_back(Env::col(tp, c));
  std::vector<T> got(cols.size());
  std::vector<int> nulls(cols.size(), -1);
  const int n = static_cast<int>(cols.size());
  f(tp, cps.data(), got.data(), nulls.data(), n, 2);
  OK();
  EXPECT_EQ(got, want);
  EXPECT_EQ(nulls, std::vector<int>(cols.size(), 0));
  c_tbepti(tp, Env::col(tp, "S"), 4, 4);
  ColumnPtr i = Env::col(tp, "I");
  T one{};
  int null = -1;
  f(tp, &i, &one, &null, 1, 4);
  OK();
  EXPECT_EQ(null, undefined_flag);
  f(tp, cps.data(), got.data(), nulls.data(), n, 5);
  EXPECT_EQ(c_voserr(), TBL_ERR_BEYOND_END);
  c_tbtclo(tp);
}

// `values` put into row 2 of `cols`, and into row 4, one past the end.
template <class T>
void row_put(Env& e, void (*f)(TablePtr, const ColumnPtr*, const T*, int, int),
             std::vector<const char*> cols, std::vector<T> values, std::vector<std::string> stored) {
  const std::string name = e.make();
  TablePtr tp = open_table(name, TBL_READ_WRITE);
  std::vector<ColumnPtr> cps;
  for (const char* c : cols) cps.push_back(Env::col(tp, c));
  const int n = static_cast<int>(cols.size());
  f(tp, cps.data(), values.data(), n, 2);
  OK();
  f(tp, cps.data(), values.data(), n, 4);
  OK();
  View v = close_and_view(e, tp, name);
  EXPECT_EQ(v.rows, 4);
  for (std::size_t c = 0; c < cols.size(); ++c) {
    EXPECT_EQ(v.cell(cols[c], 2), stored[c]) << cols[c];
    EXPECT_EQ(v.cell(cols[c], 4), stored[c]) << cols[c];
    EXPECT_EQ(v.cell(cols[c], 3), values_of(cols[c])[2]) << cols[c];
  }
}

// A text table has no undefined bool.
ROW(c_tbrgtb, kEveryStore) { row_get<int>(e, f, {"B"}, {0}, e.store == kTextTable ? 0 : 1); }
ROW(c_tbrgtd, kEveryStore) { row_get<double>(e, f, {"I", "D"}, {-20, -1e10}); }
ROW(c_tbrgtr, kEveryStore) { row_get<float>(e, f, {"R", "S"}, {-2.25f, -2}); }
ROW(c_tbrgti, kEveryStore) { row_get<int>(e, f, {"I", "S"}, {-20, -2}); }
ROW(c_tbrgts, kEveryStore) { row_get<short>(e, f, {"S", "I"}, {-2, -20}); }

ROW(c_tbrgtt, kEveryStore) {
  TablePtr tp = open_table(e.make(), TBL_READ_WRITE);
  ColumnPtr cols[] = {Env::col(tp, "T"), Env::col(tp, "I")};
  char b1[20] = "junk", b2[20] = "junk";
  char* bufs[] = {b1, b2};
  int nulls[2] = {-1, -1};
  f(tp, cols, bufs, nulls, 19, 2, 3);
  OK();
  EXPECT_STREQ(b1, "zor_filt_a");
  EXPECT_EQ(std::atoi(b2), 30);
  EXPECT_EQ(nulls[0], 0);
  f(tp, cols, bufs, nulls, 3, 1, 3);
  EXPECT_STREQ(b1, "zor");
  c_tbepti(tp, Env::col(tp, "S"), 4, 4);
  f(tp, cols, bufs, nulls, 19, 2, 4);
  OK();
  EXPECT_STREQ(b1, "");
  EXPECT_EQ(nulls[0], 1);
  EXPECT_EQ(nulls[1], 1);
  c_tbtclo(tp);
}

ROW(c_tbrptb, kEveryStore) { row_put<int>(e, f, {"B"}, {1}, {"1"}); }
ROW(c_tbrptd, kEveryStore) { row_put<double>(e, f, {"I", "D"}, {3, 4.5}, {"3", "4.5"}); }
ROW(c_tbrptr, kEveryStore) { row_put<float>(e, f, {"R", "D"}, {0.25f, -8}, {"0.25", "-8"}); }
ROW(c_tbrpti, kEveryStore) { row_put<int>(e, f, {"I", "S"}, {5, 6}, {"5", "6"}); }
ROW(c_tbrpts, kEveryStore) { row_put<short>(e, f, {"S", "I"}, {-7, 8}, {"-7", "8"}); }

ROW(c_tbrptt, kEveryStore) {
  const std::string name = e.make();
  TablePtr tp = open_table(name, TBL_READ_WRITE);
  ColumnPtr cols[] = {Env::col(tp, "T"), Env::col(tp, "I")};
  const char* values[] = {"zor_prismatic", "42"};
  f(tp, cols, values, 9, 2, 2);  // each taken to 9 characters
  OK();
  f(tp, cols, values, 9, 2, 4);
  OK();
  View v = close_and_view(e, tp, name);
  EXPECT_EQ(v.rows, 4);
  EXPECT_EQ(v.cell("T", 2), "zor_prism");
  EXPECT_EQ(v.cell("I", 2), "42");
  EXPECT_EQ(v.cell("T", 4), "zor_prism");
  EXPECT_EQ(v.cell("T", 3), "zor_filt_a");
}

ROW(c_tbrudf, kEveryStore) {
  const std::string name = e.make();
  TablePtr tp = open_table(name, TBL_READ_WRITE);
  ColumnPtr cols[] = {Env::col(tp, "I"), Env::col(tp, "T"), Env::col(tp, "D")};
  f(tp, cols, 3, 2);
  OK();
  View v = close_and_view(e, tp, name);
  EXPECT_EQ(v.cell("I", 2), "INDEF");
  EXPECT_EQ(v.cell("T", 2), "");
  EXPECT_EQ(v.cell("D", 2), "INDEF");
  EXPECT_EQ(v.cell("R", 2), "-2.25");  // not among the columns
  EXPECT_EQ(v.cell("I", 1), "10");
}

// Rows of one table into another of the same columns.
ROW(c_tbrcpy, kEveryStore) {
  const std::string in = e.make(), out = e.make("u");
  TablePtr a = open_table(in, TBL_READ_ONLY), b = open_table(out, TBL_READ_WRITE);
  f(a, b, 1, 2);
  OK();
  f(a, b, 3, 4);  // one past the end of the output
  OK();
  c_tbtclo(a);
  View v = close_and_view(e, b, out), from = e.view(in);
  EXPECT_EQ(v.rows, 4);
  for (const View::Col& c : from.cols) {
    EXPECT_EQ(v.cell(c.name, 2), from.cell(c.name, 1)) << c.name;
    EXPECT_EQ(v.cell(c.name, 4), from.cell(c.name, 3)) << c.name;
    EXPECT_EQ(v.cell(c.name, 1), from.cell(c.name, 1)) << c.name;
  }
  a = open_table(in, TBL_READ_ONLY);
  b = open_table(out, TBL_READ_ONLY);
  f(a, b, 1, 1);
  EXPECT_EQ(c_voserr(), TBL_ERR_READ_ONLY);  // the output is read-only
  c_tbtclo(a);
  c_tbtclo(b);
}

ROW(c_tbrcsc, kEveryStore) {
  const std::string in = e.make(), out = e.make("u");
  TablePtr a = open_table(in, TBL_READ_ONLY), b = open_table(out, TBL_READ_WRITE);
  ColumnPtr icp[] = {Env::col(a, "T"), Env::col(a, "I")};
  ColumnPtr ocp[] = {Env::col(b, "T"), Env::col(b, "D")};  // I into D
  f(a, b, icp, ocp, 3, 1, 2);
  OK();
  c_tbtclo(a);
  View v = close_and_view(e, b, out);
  EXPECT_EQ(v.cell("T", 1), "zor_filt_a");
  EXPECT_EQ(v.cell("D", 1), "30");
  EXPECT_EQ(v.cell("I", 1), "10");  // not copied
}

// The standard table after a call of `f` (table, row, row), as stored.
View after_rows_call(Env& e, void (*f)(TablePtr, int, int), int row1, int row2) {
  const std::string name = e.make();
  TablePtr tp = open_table(name, TBL_READ_WRITE);
  f(tp, row1, row2);
  EXPECT_EQ(c_voserr(), 0) << c_voserrmsg();
  return close_and_view(e, tp, name);
}

ROW(c_tbrswp, kEveryStore) {
  const View v = after_rows_call(e, f, 1, 3);
  EXPECT_EQ(v.column("T"), (std::vector<std::string>{"zor_filt_a", "zor_grt_a", "zor_m1"}));
  EXPECT_EQ(v.column("I"), (std::vector<std::string>{"30", "-20", "10"}));
  EXPECT_EQ(v.column("R"), (std::vector<std::string>{"3.75", "-2.25", "1.5"}));
}

ROW(c_tbrdel, kEveryStore) {
  const View v = after_rows_call(e, f, 2, 2);
  EXPECT_EQ(v.rows, 2);
  EXPECT_EQ(v.column("T"), (std::vector<std::string>{"zor_m1", "zor_filt_a"}));
  EXPECT_EQ(v.column("D"), (std::vector<std::string>{"0.5", "2.125"}));
}

ROW(c_tbrnll, kEveryStore) {
  const View v = after_rows_call(e, f, 1, 2);
  EXPECT_EQ(v.rows, 3);
  EXPECT_EQ(v.column("T"), (std::vector<std::string>{"", "", "zor_filt_a"}));
  EXPECT_EQ(v.column("I"), (std::vector<std::string>{"INDEF", "INDEF", "30"}));
  EXPECT_EQ(v.column("D"), (std::vector<std::string>{"INDEF", "INDEF", "2.125"}));
}

// ---- column ranges ----------------------------------------------------------------------

template <class T>
void range_get(Env& e, void (*f)(TablePtr, ColumnPtr, T*, int*, int, int), const char* col,
               std::vector<T> want) {
  TablePtr tp = open_table(e.make(), TBL_READ_WRITE);
  T got[3] = {};
  int nulls[3] = {-1, -1, -1};
  f(tp, Env::col(tp, col), got, nulls, 1, 3);
  OK();
  EXPECT_EQ(std::vector<T>(got, got + 3), want);
  EXPECT_EQ(std::vector<int>(nulls, nulls + 3), (std::vector<int>{0, 0, 0}));
  c_tbeptt(tp, Env::col(tp, "T"), 4, "four");
  f(tp, Env::col(tp, col), got, nulls, 3, 4);
  OK();
  EXPECT_EQ(got[0], want[2]);
  if (std::string(col) != "B") {  // row 4 undefined
    EXPECT_EQ(nulls[1], 1);
  }
  f(tp, Env::col(tp, col), got, nulls, 4, 5);
  EXPECT_EQ(c_voserr(), TBL_ERR_BEYOND_END);
  c_tbtclo(tp);
}

// `values` into rows 2 to 4 of `col`: the table grows by one row.
template <class T>
void range_put(Env& e, void (*f)(TablePtr, ColumnPtr, const T*, int, int), const char* col,
               std::vector<T> values, std::vector<std::string> stored) {
  const std::string name = e.make();
  TablePtr tp = open_table(name, TBL_READ_WRITE);
  f(tp, Env::col(tp, col), values.data(), 2, 4);
  OK();
  f(tp, Env::col(tp, col), values.data(), 3, 2);
  EXPECT_EQ(c_voserr(), TBL_ERR_GENERAL);  // last row below the first
  View v = close_and_view(e, tp, name);
  EXPECT_EQ(v.column(col), (std::vector<std::string>{values_of(col)[0], stored[0], stored[1], stored[2]}));
  EXPECT_EQ(v.cell("I", 4), std::string(col) == "I" ? stored[2] : "INDEF");
}

ROW(c_tbcgtb, kEveryStore) { range_get<int>(e, f, "B", {1, 0, 1}); }
ROW(c_tbcgtd, kEveryStore) { range_get<double>(e, f, "D", {0.5, -1e10, 2.125}); }
ROW(c_tbcgtr, kEveryStore) { range_get<float>(e, f, "R", {1.5f, -2.25f, 3.75f}); }
ROW(c_tbcgti, kEveryStore) { range_get<int>(e, f, "I", {10, -20, 30}); }
ROW(c_tbcgts, kEveryStore) { range_get<short>(e, f, "S", {1, -2, 300}); }

ROW(c_tbcgtt, kEveryStore) {
  TablePtr tp = open_table(e.make(), TBL_READ_WRITE);
  char got[3][8];
  char* bufs[] = {got[0], got[1], got[2]};
  int nulls[3] = {-1, -1, -1};
  f(tp, Env::col(tp, "T"), bufs, nulls, 7, 1, 3);  // cut to 7
  OK();
  EXPECT_STREQ(got[0], "zor_m1");
  EXPECT_STREQ(got[1], "zor_grt");
  EXPECT_STREQ(got[2], "zor_fil");
  c_tbepti(tp, Env::col(tp, "I"), 4, 4);
  f(tp, Env::col(tp, "T"), bufs, nulls, 7, 3, 4);
  OK();
  EXPECT_STREQ(got[1], "");
  EXPECT_EQ(nulls[1], 1);
  c_tbtclo(tp);
}

ROW(c_tbcptb, kEveryStore) { range_put<int>(e, f, "B", {1, 0, 1}, {"1", "0", "1"}); }
ROW(c_tbcptd, kEveryStore) { range_put<double>(e, f, "D", {1.25, -2.5, 3}, {"1.25", "-2.5", "3"}); }
ROW(c_tbcptr, kEveryStore) { range_put<float>(e, f, "R", {0.5f, 0.25f, -4}, {"0.5", "0.25", "-4"}); }
ROW(c_tbcpti, kEveryStore) { range_put<int>(e, f, "I", {7, 8, 9}, {"7", "8", "9"}); }
ROW(c_tbcpts, kEveryStore) { range_put<short>(e, f, "S", {-1, 2, -3}, {"-1", "2", "-3"}); }

ROW(c_tbcptt, kEveryStore) {
  const std::string name = e.make();
  TablePtr tp = open_table(name, TBL_READ_WRITE);
  const char* values[] = {"zor_tube", "zor_echelle_x", "zor_cover"};
  f(tp, Env::col(tp, "T"), values, 11, 2, 4);  // each taken to 11
  OK();
  View v = close_and_view(e, tp, name);
  EXPECT_EQ(v.column("T"), (std::vector<std::string>{"zor_m1", "zor_tube", "zor_echelle", "zor_cover"}));
}

// ---- header parameters ----------------------------------------------------------------------

// A keyword read as T, in any letter case; a missing one is refused.
template <class T>
void header_get(Env& e, T (*f)(TablePtr, const char*), const char* keyword, T want) {
  TablePtr tp = open_table(e.make(), TBL_READ_ONLY);
  EXPECT_EQ(f(tp, keyword), want);
  std::string lower = keyword;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(f(tp, lower.c_str()), want);
  OK();
  f(tp, "ZNOPE");
  EXPECT_NE(c_voserr(), 0);
  c_tbtclo(tp);
}

ROW(c_tbhgtb, kEveryStore) { header_get<int>(e, f, "ZBOOL", 1); }
ROW(c_tbhgti, kEveryStore) { header_get<int>(e, f, "ZINT", 7); }
ROW(c_tbhgtr, kEveryStore) { header_get<float>(e, f, "ZREAL", 2.5f); }
ROW(c_tbhgtd, kEveryStore) { header_get<double>(e, f, "ZDBL", 0.125); }

// A text of keyword ZTEXT (its value or its comment), whole and cut to maxch.
void header_text(Env& e, void (*f)(TablePtr, const char*, char*, int), const std::string& want) {
  TablePtr tp = open_table(e.make(), TBL_READ_ONLY);
  char buf[40] = "junk";
  f(tp, "ZTEXT", buf, 39);
  OK();
  EXPECT_EQ(buf, want);
  f(tp, "ZTEXT", buf, 3);
  EXPECT_EQ(buf, want.substr(0, 3));
  c_tbtclo(tp);
}

ROW(c_tbhgtt, kEveryStore) { header_text(e, f, "zor text"); }
ROW(c_tbhgcm, kEveryStore) { header_text(e, f, "what it says"); }

// Add: a new keyword is appended, an existing one takes the new value in its
// place.
template <class T>
void header_add(Env& e, void (*f)(TablePtr, const char*, T), const char* existing, T value,
                const std::string& stored) {
  const std::string name = e.make();
  const View before = e.view(name);
  TablePtr tp = open_table(name, TBL_READ_WRITE);
  f(tp, "ZNEW", value);
  OK();
  f(tp, existing, value);
  OK();
  View v = close_and_view(e, tp, name);
  EXPECT_EQ(v.value("ZNEW"), stored);
  EXPECT_EQ(v.value(existing), stored);
  EXPECT_EQ(v.keys.size(), before.keys.size() + 1);
  EXPECT_EQ(v.value("ZTEXT"), "zor text");
}

ROW(c_tbhadb, kEveryStore) { header_add<int>(e, f, "ZBOOL", 0, "0"); }
ROW(c_tbhadd, kEveryStore) { header_add<double>(e, f, "ZDBL", 0.375, "0.375"); }
ROW(c_tbhadi, kEveryStore) { header_add<int>(e, f, "ZINT", -3, "-3"); }
ROW(c_tbhadr, kEveryStore) { header_add<float>(e, f, "ZREAL", 1.25f, "1.25"); }

// Replace: only an existing keyword, whose comment stays; a missing one is
// refused, except in a FITS table, which adds it.
template <class T>
void header_put(Env& e, void (*f)(TablePtr, const char*, T), const char* existing, T value,
                const std::string& stored) {
  const std::string name = e.make();
  TablePtr tp = open_table(name, TBL_READ_WRITE);
  c_tbhpcm(tp, existing, "kept note");
  f(tp, existing, value);
  OK();
  f(tp, "ZMISSING", value);
  if (e.store == kFitsTable) {
    OK();
  } else {
    EXPECT_EQ(c_voserr(), TBL_ERR_NO_KEYWORD);
  }
  View v = close_and_view(e, tp, name);
  EXPECT_EQ(v.value(existing), stored);
  ASSERT_NE(v.key(existing), nullptr);
  EXPECT_EQ(v.key(existing)->comment, "kept note");
  if (e.store == kFitsTable) {
    EXPECT_EQ(v.value("ZMISSING"), stored);
  }
  else EXPECT_EQ(v.key("ZMISSING"), nullptr);
}

ROW(c_tbhptb, kEveryStore) { header_put<int>(e, f, "ZBOOL", 0, "0"); }
ROW(c_tbhptd, kEveryStore) { header_put<double>(e, f, "ZDBL", -0.5, "-0.5"); }
ROW(c_tbhpti, kEveryStore) { header_put<int>(e, f, "ZINT", 9, "9"); }
ROW(c_tbhptr, kEveryStore) { header_put<float>(e, f, "ZREAL", 0.75f, "0.75"); }
ROW(c_tbhptt, kEveryStore) { header_put<const char*>(e, f, "ZTEXT", "new text", "new text"); }

ROW(c_tbhadt, kEveryStore) {
  const std::string name = e.make();
  TablePtr tp = open_table(name, TBL_READ_WRITE);
  f(tp, "ZTEXT", "other text");
  f(tp, "ZNEWT", "abc def");
  f(tp, "HISTORY", "first");
  f(tp, "HISTORY", "second");
  OK();
  View v = close_and_view(e, tp, name);
  EXPECT_EQ(v.value("ZTEXT"), "other text");
  EXPECT_EQ(v.key("ZTEXT")->comment, "what it says");
  EXPECT_EQ(v.value("ZNEWT"), "abc def");
  std::vector<std::string> history;
  for (const View::Key& k : v.keys)
    if (k.name == "HISTORY") history.push_back(trim(k.value + k.comment));
  EXPECT_EQ(history, (std::vector<std::string>{"first", "second"}));
}

// In a FITS file the keyword goes into the primary header; other tables
// have only their own.
ROW(c_tbhadtp, kEveryStore) {
  const std::string name = e.make();
  TablePtr tp = open_table(name, TBL_READ_WRITE);
  f(tp, "ZPRIM", "in front");
  OK();
  View v = close_and_view(e, tp, name);
  if (e.store == kFitsTable) {
    EXPECT_EQ(read_fits(name, 1).value("ZPRIM"), "in front");
    EXPECT_EQ(v.key("ZPRIM"), nullptr);
  } else {
    EXPECT_EQ(v.value("ZPRIM"), "in front");
  }
}

ROW(c_tbhpcm, kEveryStore) {
  const std::string name = e.make();
  TablePtr tp = open_table(name, TBL_READ_WRITE);
  f(tp, "ZINT", "seven");
  f(tp, "ZTEXT", "replaced");
  OK();
  f(tp, "ZNOPE", "no such keyword");
  if (e.store != kFitsTable) {
    EXPECT_EQ(c_voserr(), TBL_ERR_GENERAL);
  }
  View v = close_and_view(e, tp, name);
  EXPECT_EQ(v.value("ZINT"), "7");
  EXPECT_EQ(v.key("ZINT")->comment, "seven");
  EXPECT_EQ(v.value("ZTEXT"), "zor text");
  EXPECT_EQ(v.key("ZTEXT")->comment, "replaced");
}

ROW(c_tbhgnp, kEveryStore) {
  TablePtr tp = open_table(e.make(), TBL_READ_ONLY);
  const int count = c_tbpsta(tp, TBL_NPAR);
  std::map<std::string, std::pair<int, std::string>> found;
  for (int n = 1; n <= count; ++n) {
    char kw[9] = "", value[81] = "";
    int dtype = -1;
    f(tp, n, kw, &dtype, value);
    OK();
    found[kw] = {dtype, trim(value)};
  }
  EXPECT_EQ(found["ZTEXT"], (std::pair<int, std::string>{2, "zor text"}));
  EXPECT_EQ(found["ZINT"], (std::pair<int, std::string>{4, "7"}));
  EXPECT_EQ(found["ZDBL"].second, "0.125");
  char kw[9] = "junk", value[81] = "junk";
  int dtype = -1;
  if (e.store != kFitsTable) {  // a FITS header reads on to its END card
    f(tp, count + 1, kw, &dtype, value);  // none: empty, no error
    OK();
    EXPECT_STREQ(kw, "");
    EXPECT_EQ(dtype, 0);
  }
  c_tbtclo(tp);
}

// All header parameters of one table into another: into an empty header as
// they are, into one with parameters replacing the same keywords in place.
ROW(c_tbhcal, kEveryStore) {
  const std::string in = e.make(), out = e.path("out"), out2 = e.make("u");
  TablePtr a = open_table(in, TBL_READ_ONLY);
  TablePtr b = e.open_new(out);
  ColumnPtr cp = 0;
  c_tbcdef1(b, &cp, "X", "", "", TBL_TY_INT, 1);
  c_tbtcre(b);
  f(a, b);
  OK();
  View v = close_and_view(e, b, out);
  for (const char* k : {"ZTEXT", "ZINT", "ZREAL", "ZDBL", "ZBOOL"}) EXPECT_EQ(v.value(k), e.view(in).value(k)) << k;
  b = open_table(out2, TBL_READ_WRITE);
  c_tbhadi(b, "ZINT", 99);
  c_tbhadt(b, "ZOWN", "mine");
  c_tbtclo(b);
  b = open_table(out2, TBL_READ_WRITE);
  f(a, b);
  OK();
  v = close_and_view(e, b, out2);
  EXPECT_EQ(v.value("ZINT"), "7");
  EXPECT_EQ(v.value("ZOWN"), "mine");
  int zint = 0;
  for (const View::Key& k : v.keys) zint += k.name == "ZINT";
  EXPECT_EQ(zint, 1);
  b = open_table(out2, TBL_READ_ONLY);
  f(a, b);
  EXPECT_EQ(c_voserr(), TBL_ERR_READ_ONLY);
  c_tbtclo(b);
  c_tbtclo(a);
}

}  // namespace entry_rows

// ---- the test ------------------------------------------------------------------------------

namespace entry_rows {
#define ENTRY(name) extern const Row row_##name;
#include "c_entries.inc"
#undef ENTRY
}  // namespace entry_rows

namespace {

using entry_rows::Row;

const Row* const kRows[] = {
#define ENTRY(name) &entry_rows::row_##name,
#include "c_entries.inc"
#undef ENTRY
};

struct Case {
  const Row* row;
  unsigned store;
};

std::vector<Case> all_cases() {
  std::vector<Case> out;
  for (const Row* r : kRows) {
    if (r->stores == entry_rows::kNoFile) out.push_back({r, entry_rows::kNoFile});
    for (unsigned s : {entry_rows::kRowOrdered, entry_rows::kColOrdered, entry_rows::kTextTable,
                       entry_rows::kFitsTable})
      if (r->stores & s) out.push_back({r, s});
  }
  return out;
}

class EntryPoint : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (std::strcmp(GetParam().row->name, "c_vosinit") != 0) c_vosinit();  // that row starts it itself
    env_.dir = quorel_testing::make_scratch_dir("halvoentry");
    env_.store = GetParam().store;
  }
  void TearDown() override { quorel_testing::remove_scratch_dir(env_.dir); }
  entry_rows::Env env_;
};

TEST_P(EntryPoint, BehavesAsItsCaseExpects) { GetParam().row->run(env_); }

INSTANTIATE_TEST_SUITE_P(Binding, EntryPoint, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<Case>& i) {
                           return std::string(i.param.row->name) + "_" + entry_rows::store_name(i.param.store);
                         });

}  // namespace
