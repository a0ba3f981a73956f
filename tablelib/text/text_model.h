// The in-memory model of a text table: one array per column (doubles, ints
// or strings), one cell per allocated row.  Shared by the reader, the writer
// and the element access of the text back end.
#pragma once

#include <cassert>
#include <string>
#include <string_view>
#include <vector>

#include "tablelib/core/tbtypes.h"

namespace tbtext {

// The texts of a string column: every cell's characters in one block, each
// cell a place in it (offset and length in one word), so that a table of a
// million rows costs two allocations, not one per cell longer than a short
// string holds.  A cell given a new text gets it at the end of the block;
// the block is compacted when more than half of it is no longer any cell's
// (cells may share characters: `copy` shares them).
class TextCells {
 public:
  std::size_t size() const { return at_.size(); }
  // Resizes to n cells; new cells are empty.
  void resize(std::size_t n) { at_.resize(n, 0); }
  std::string_view operator[](std::size_t i) const {
    assert(i < at_.size());
    const unsigned long long a = at_[i];
    assert((a >> kLenBits) + (a & kLenMask) <= chars_.size());  // a place in the block
    return std::string_view(chars_.data() + (a >> kLenBits), a & kLenMask);
  }
  // Sets cell i to `text` (at most kMaxText characters are kept).
  void set(std::size_t i, std::string_view text);
  void clear(std::size_t i) {
    assert(i < at_.size());
    at_[i] = 0;
  }
  // Makes cell `to` hold the text of cell `from`.
  void copy(std::size_t to, std::size_t from) {
    assert(to < at_.size() && from < at_.size());
    at_[to] = at_[from];
  }
  // Makes room for `cells` cells and `chars` characters in all.
  void reserve(std::size_t cells, std::size_t chars);
  // Bytes of the room made, and that room handed over at once (vos::prefault).
  std::size_t room() const { return at_.capacity() * sizeof at_[0] + chars_.capacity(); }
  void prefault_room();
  // Characters held (those of no cell included).
  std::size_t held() const { return chars_.size(); }

  static constexpr std::size_t kMaxText = 4095;

 private:
  static constexpr int kLenBits = 12;
  static constexpr unsigned long long kLenMask = (1ULL << kLenBits) - 1;
  void compact();

  std::vector<unsigned long long> at_;  // offset << kLenBits | length
  std::string chars_;
  std::size_t check_at_ = 1 << 16;  // size of chars_ at which to look for waste
};

// A column's cells.  Only the array of the column's type is used: double
// (type 7), int (type 4) or string (type -N, at most N characters).
struct TextColumn final : tbl::BackendData {
  std::vector<double> d;
  std::vector<int> i;
  TextCells s;
};

// Per-table state of the text back end.
struct TextTable : tbl::BackendData {
  bool load_failed = false;  // reading the file failed: never rewrite it
};

// The cells of a text table's column; raises when the column has none.
TextColumn& cells(tbl::Column* cp);

// Column kinds as stored in memory.
inline bool is_double(const tbl::Column* cp) { return cp->dtype == tbl::kTyDouble; }
inline bool is_int(const tbl::Column* cp) { return cp->dtype == tbl::kTyInt; }
inline bool is_text(const tbl::Column* cp) { return cp->dtype < 0; }
inline std::size_t text_width(const tbl::Column* cp) {
  return static_cast<std::size_t>(-cp->dtype);
}

// True for a table listed on the standard output or error stream.
inline bool on_stream(const tbl::Table* tp) {
  return tp->name == "STDOUT" || tp->name == "STDERR";
}

// Resizes a column's array to `rows` cells, new cells undefined.
void resize_cells(tbl::Column* cp, int rows);

// Sets one cell undefined; raises `message` for a column of another type.
void undefine(tbl::Column* cp, int row, const char* message);

// Grows the allocated rows to at least `rows` through the table-size change.
void grow_rows(tbl::Table* tp, int rows);

// Raises a table-library error.
[[noreturn]] void fail(int code, const std::string& message);

// Number conversions shared by reading and element access.
// Reads the leading number of `text` (as VOS reads it); false when none.
bool read_double(std::string_view text, double& v);
bool read_long(std::string_view text, long& v);
// Nearest int, halves away from zero; undefined or out of range gives the
// undefined int.
int round_int(double v);

// True when `fmt` is a single conversion ("%[-][0][w][.p]C", nothing else)
// whose letter suits a column of type `dtype`.
bool format_fits(std::string_view fmt, int dtype);

// The print format to use for a column: its own when it fits the type,
// else the type's default.
std::string usable_format(const tbl::Column* cp);

// Writes the whole table to its file (in place under the file layer's
// journal, or to a new file that appears whole at the end) or to the
// standard output or error stream.
void tbzwrt(tbl::Table* tp);

// The text of one string cell as written in a data line: quoted (with
// embedded double quotes escaped by a backslash) when it is empty, all blank,
// holds a blank between words, or holds "#", a quote or a backslash; a
// blank goes before the closing quote of a text ending in a backslash.
std::string quote_cell(std::string_view text);

// One data line (without its newline) for row `row`.
std::string data_line(tbl::Table* tp, int row);

}  // namespace tbtext
