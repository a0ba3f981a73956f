// The tool's outputs read without the table library: FITS files with
// CFITSIO, binary tables by their documented layout (big-endian records
// at the head, then the rows), listings by the rules of the text form.
#include <fitsio.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "toolmodel.h"

namespace toolmodel {
namespace {

// Drops trailing blanks only; tabs and zero bytes stay, and an all-blank string becomes empty.
std::string rstrip(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Gives the numeric CFITSIO status first, then the library's short text for it, so each error
// message carries both.
std::string status_text(int status) {
  char msg[FLEN_STATUS];
  fits_get_errstatus(status, msg);
  return std::to_string(status) + " " + msg;
}

}  // namespace

ReadFits read_fits(const std::string& path) {
  ReadFits out;
  fitsfile* f = nullptr;
  int status = 0;
  // No file handle exists on this path, so the function returns without closing anything.
  if (fits_open_file(&f, path.c_str(), READONLY, &status)) {
    out.error = "CFITSIO cannot open " + path + ": " + status_text(status);
    return out;
  }
  int hdus = 0, nkeys = 0;
  fits_get_num_hdus(f, &hdus, &status);
  // Reads cards by position in the primary header, so `primary` keeps the header's order,
  // duplicates included.
  fits_get_hdrspace(f, &nkeys, nullptr, &status);
  for (int i = 1; i <= nkeys && status == 0; ++i) {
    char name[FLEN_KEYWORD], value[FLEN_VALUE], comment[FLEN_COMMENT];
    fits_read_keyn(f, i, name, value, comment, &status);
    std::string v = value;
    // Example: `'O''Brien  '` gives O, then a quote (its double is skipped), then Brien and two
    // blanks; rstrip leaves O'Brien.
    if (v.size() >= 2 && v.front() == '\'') {
      // A string value: quotes doubled inside, trailing blanks not significant.
      std::string inner;
      // Stopping at k + 1 < size leaves out the closing quote and keeps v[k + 1] in range.
      for (std::size_t k = 1; k + 1 < v.size(); ++k) {
        inner += v[k];
        if (v[k] == '\'' && v[k + 1] == '\'') ++k;
      }
      v = rstrip(inner);
    }
    // For these cards the text sits in the comment field, so it replaces the value.
    if (std::string(name) == "HISTORY" || std::string(name) == "COMMENT") v = comment;
    out.primary.emplace_back(name, v);
  }
  // HDU 1 is the primary header; extensions start at 2.
  for (int h = 2; h <= hdus && status == 0; ++h) {
    int type = 0;
    fits_movabs_hdu(f, h, &type, &status);
    ReadTable t;
    int ncols = 0;
    long nrows = 0;
    fits_get_num_cols(f, &ncols, &status);
    fits_get_num_rows(f, &nrows, &status);
    // Columns and rows are counted before the type is checked. On a mismatch the loop breaks, and
    // the tables already pushed are kept.
    if (type != BINARY_TBL) {
      out.error = "HDU " + std::to_string(h) + " is no binary table";
      break;
    }
    for (int col = 1; col <= ncols && status == 0; ++col) {
      char key[FLEN_KEYWORD], name[FLEN_VALUE];
      std::snprintf(key, sizeof key, "TTYPE%d", col);
      fits_read_key(f, TSTRING, key, name, nullptr, &status);
      int typecode = 0;
      long repeat = 0, width = 0;
      fits_get_coltype(f, col, &typecode, &repeat, &width, &status);
      t.columns.push_back(name);
      // A string column records its character count. Any other column records its negated type
      // code, so a negative width marks a non-string column.
      t.widths.push_back(typecode == TSTRING ? static_cast<int>(repeat) : -typecode);
    }
    // The names are recorded before this check, but a table that fails it is never pushed.
    if (ncols != 4) {
      out.error = "HDU " + std::to_string(h) + " has " + std::to_string(ncols) + " columns";
      break;
    }
    for (long r = 1; r <= nrows && status == 0; ++r) {
      std::array<std::string, 4> row;
      for (int col = 1; col <= 4; ++col) {
        // Sized to the column's width plus room for the terminating zero.
        std::vector<char> buf(static_cast<std::size_t>(t.widths[static_cast<std::size_t>(col - 1)]) + 2);
        char* p = buf.data();
        int anynul = 0;
        fits_read_col(f, TSTRING, col, r, 1, 1, nullptr, &p, &anynul, &status);
        row[static_cast<std::size_t>(col - 1)] = rstrip(p);
      }
      t.rows.push_back(row);
    }
    out.extensions.push_back(t);
  }
  // Closing uses its own status, so a close failure never replaces or adds to the reported error.
  int close_status = 0;
  fits_close_file(f, &close_status);
  if (status != 0 && out.error.empty()) out.error = "CFITSIO: " + status_text(status);
  return out;
}

namespace {

// Holds the whole file. `i32` and `text` do not check ranges themselves; callers check with `in`
// first.
struct Bytes {
  std::string b;
  bool in(std::size_t off, std::size_t n) const { return off + n <= b.size(); }
  int32_t i32(std::size_t off) const {
    uint32_t v = 0;
    // Big-endian: the bytes 00 00 00 0B give 11, and FF FF FF FF gives -1 through the signed cast.
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(b[off + static_cast<std::size_t>(i)]);
    return static_cast<int32_t>(v);
  }
  // Text of at most n bytes, up to the first zero byte.
  std::string text(std::size_t off, std::size_t n) const {
    std::string s = b.substr(off, n);
    return s.substr(0, s.find('\0'));
  }
};

}  // namespace

// Returns "" on success and the first problem otherwise, leaving `out` partly filled. The layout
// is a 48-byte size record, then `maxpar` 80-byte header records, then `maxcols` 64-byte column
// records, then the rows.
std::string read_binary(const std::string& path, ReadTable& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "binary table " + path + " does not open";
  Bytes f{std::string(std::istreambuf_iterator<char>(in), {})};
  // Every field read on the next two lines lies within the first 48 bytes.
  if (f.b.size() < 48) return "binary table shorter than its size record";
  const int npar = f.i32(0), maxpar = f.i32(4), nrows = f.i32(8), ncols = f.i32(16);
  const int maxcols = f.i32(20), rowlen = f.i32(28), type = f.i32(32);
  if (type != 11) return "table type " + std::to_string(type) + ", not row-ordered (11)";
  if (npar < 0 || npar > maxpar || ncols < 0 || ncols > maxcols || nrows < 0 || rowlen < 0)
    return "size record out of its bounds";
  // Example: maxpar 0 and maxcols 4 put the rows at 48 + 256 = 304.
  const std::size_t body = 48 + 80 * static_cast<std::size_t>(maxpar) + 64 * static_cast<std::size_t>(maxcols);
  if (!f.in(0, body)) return "file shorter than its records";
  for (int n = 0; n < npar; ++n) {
    // The name is in bytes 0 to 7, a type letter at byte 8, and the value from byte 9. The text
    // ends at the first zero byte.
    const std::string rec = f.text(48 + 80 * static_cast<std::size_t>(n), 80);
    if (rec.size() < 9) return "header record " + std::to_string(n + 1) + " too short";
    std::string value = rec.substr(9);
    if (rec[8] != 't') return "header record " + std::to_string(n + 1) + " is not text";
    // Keeps the text between the opening quote and the next quote; without a closing quote,
    // everything after the opening quote.
    if (!value.empty() && value[0] == '\'') {
      const std::size_t close = value.find('\'', 1);
      value = close == std::string::npos ? value.substr(1) : value.substr(1, close - 1);
    }
    out.keywords.emplace_back(rstrip(rec.substr(0, 8)), value);
  }
  if (ncols != 4) return std::to_string(ncols) + " columns";
  std::vector<int> offset, width;
  for (int c = 0; c < ncols; ++c) {
    const std::size_t r = 48 + 80 * static_cast<std::size_t>(maxpar) + 64 * static_cast<std::size_t>(c);
    const int num = f.i32(r), off = f.i32(r + 4), len = f.i32(r + 8), dtype = f.i32(r + 12);
    // A character column has a negative type whose magnitude is its character count. Its length is
    // counted in two-byte units, so type -11 needs (11 + 1) / 2 = 6.
    if (num != c + 1 || dtype >= 0 || len != (-dtype + 1) / 2 || off < 0 || off + len > rowlen)
      return "column record " + std::to_string(c + 1) + " out of its bounds";
    out.columns.push_back(f.text(r + 16, 20));
    out.widths.push_back(-dtype);
    offset.push_back(off);
    width.push_back(-dtype);
  }
  for (int row = 0; row < nrows; ++row) {
    std::array<std::string, 4> cells;
    for (int c = 0; c < 4; ++c) {
      // Offsets and row length count two-byte units. Example: body 304, rowlen 20, row 1, offset 6
      // gives 304 + 2 × 26 = 356.
      const std::size_t at = body + 2 * (static_cast<std::size_t>(row) * static_cast<std::size_t>(rowlen) +
                                         static_cast<std::size_t>(offset[static_cast<std::size_t>(c)]));
      const std::size_t n = static_cast<std::size_t>(width[static_cast<std::size_t>(c)]);
      if (!f.in(at, n)) return "file ends inside row " + std::to_string(row + 1);
      cells[static_cast<std::size_t>(c)] = f.text(at, n);
    }
    out.rows.push_back(cells);
  }
  return "";
}

namespace {

// The next word of a data line, as the text form reads it: a quoted string
// without its quotes (a backslash before the quote keeps the quote), or a
// run of characters up to a blank.  False at the end of the line.
bool next_word(const std::string& s, std::size_t& i, std::string& word) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  // After only blanks, there is no word, and `word` is left as it was.
  if (i >= s.size()) return false;
  word.clear();
  const char q = s[i];
  if (q == '"' || q == '\'') {
    ++i;
    while (i < s.size() && s[i] != q) {
      // Only a backslash directly before the quote character is dropped: "a\"b" gives a"b.
      if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == q) ++i;
      word += s[i++];
    }
    // Steps past the closing quote. An unclosed quote takes the rest of the line, and the next
    // call returns false.
    ++i;
  } else {
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') word += s[i++];
  }
  return true;
}

}  // namespace

// Reads "#c name ch*N" lines as columns and "#k name = value" lines as keywords, skips other #
// lines and blank lines, and needs exactly four words on every data line. Returns "" or the first
// problem.
std::string read_listing(const std::string& text, ReadTable& out) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("#c ", 0) == 0) {
      std::istringstream w(line.substr(3));
      std::string name, type;
      w >> name >> type;
      if (type.rfind("ch*", 0) != 0) return "column " + name + " of type " + type;
      out.columns.push_back(name);
      // "ch*12" gives a width of 12.
      out.widths.push_back(std::stoi(type.substr(3)));
    } else if (line.rfind("#k ", 0) == 0) {
      const std::size_t eq = line.find(" = ");
      if (eq == std::string::npos) return "keyword line without \" = \": " + line;
      // The name runs up to the first " = "; the value is everything after it, untrimmed.
      out.keywords.emplace_back(line.substr(3, eq - 3), line.substr(eq + 3));
    } else if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') {
      continue;
    } else {
      std::array<std::string, 4> cells;
      std::size_t i = 0;
      int n = 0;
      std::string word;
      while (next_word(line, i, word)) {
        // Checking before storing keeps writes inside the four cells.
        if (n == 4) return "more than four values in the line: " + line;
        cells[static_cast<std::size_t>(n++)] = word;
      }
      if (n != 4) return "fewer than four values in the line: " + line;
      out.rows.push_back(cells);
    }
  }
  return "";
}

}  // namespace toolmodel
