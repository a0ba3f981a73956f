// The cases of the random change session test of FITS tables
// (fits_session_random_test.cpp): a table's columns and cells as the
// model holds them, the values and calls of a session, and a case (a
// seed's table, its sessions and whether it is copied afterwards).  What
// a call does to the cells is the model's (fits_session_model.h); which
// cases are drawn, the generators' (fits_session_draws.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fitsession {

constexpr long long kIndefI = -2147483647;
constexpr long long kIndefS = -32767;
constexpr double kIndefD = 1.6e308;
constexpr float kIndefR = 1.6e38f;
constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo53 = 9007199254740992.0;

// The kinds of column: binary B, I, J, K (unscaled); I unsigned (TZERO
// 32768), J scaled (TSCAL 2, TZERO 10), K unsigned (TZERO 2^63), B signed
// (TZERO -128); E, D, L, A (strings), X (bits); ASCII I, F, E and A
// fields.  A binary column of any kind but the scaled ones may be an
// array (Column::repeat).
enum class Kind { B, I, J, K, Iu, Js, Ku, Bs, E, D, L, A, X, AI, AF, AE, AA };

// One element of a cell as stored: an integer (also a logical, 1 T, 0 F,
// and a byte of bits), a float (NaN the null), a text; `null` for a
// logical's null and an ASCII field's, and `waits` for an element set
// undefined in a column whose null is still to be chosen (it reads
// undefined, whatever it is).
struct Elem {
  __int128 i = 0;
  double d = 0;
  std::string s;
  bool null = false;
  bool waits = false;
};

struct Column {
  std::string name;
  Kind kind = Kind::J;
  int repeat = 1;    // elements of a cell (X: its bytes; A: its strings)
  int bits = 0;      // X: the bits of a cell
  int width = 8;     // A: characters of a string; ASCII: the field's width
  int decimals = 0;  // ASCII F and E fields: digits after the point
  // The TNULL card: none, or an integer (binary; in or outside the stored
  // type), or a text (ASCII).
  bool has_tnull = false;
  long long tnull = 0;
  std::string tnull_text;
  std::vector<std::vector<Elem>> rows;  // `repeat` elements a row

  bool ascii() const { return kind == Kind::AI || kind == Kind::AF || kind == Kind::AE || kind == Kind::AA; }
  bool scaled() const { return kind == Kind::Iu || kind == Kind::Js || kind == Kind::Ku || kind == Kind::Bs; }
  bool text() const { return kind == Kind::A || kind == Kind::AA; }
  bool floats() const { return kind == Kind::E || kind == Kind::D; }
  // Its TFORM (and TDIM, "" for none).
  std::string tform() const;
  std::string tdim() const;
};

// The CFITSIO type code of the stored integers of a kind (0: none).
int int_code(Kind k);
// Whether the stored integer type of CFITSIO code `code` holds v.
bool of_code(int code, __int128 v);

// The texts the judges compare values by: bytes as lower-case hex, an
// integer in decimal, a double's bits as 16 hex digits.
std::string hex_text(const std::string& bytes);
std::string integer_text(__int128 v);
std::string double_bits(double d);

// The table a case starts from: its kind, columns, rows and keywords.
struct Layout {
  bool ascii = false;
  bool checksum = false;
  int longstring = 0;   // CONTINUE cards of ZORLONG (0: none)
  bool copies = false;  // copied through every storage type after its sessions
  std::vector<Column> cols;
  int rows() const { return cols.empty() ? 0 : static_cast<int>(cols[0].rows.size()); }
};

// A value of a put: its caller type (d r i s b t) and the value (`d` of a
// double or a float, `i` of an int, a short or a bool, `t` of a text, of
// which the put takes `lenstring` characters, 0: all).
struct Value {
  char type = 'd';
  double d = 0;
  long long i = 0;
  std::string t;
  int lenstring = 0;
  std::string lenstring_cut() const;  // the text the put takes
};

struct Call {
  enum What {
    kPut, kArray, kUndefine, kDelete, kRead, kAddColumn, kLongString, kKeyword,
    kRange,  // a column range c_tbcpt*: `values` into element 1 of rows row..last
    kRow     // a row put c_tbrpt*: `values[k]` into element 1 of column cols[k]
  } what = kPut;
  int col = 0, col2 = -1;  // columns (indexes); col2: a second one of kUndefine
  int row = 1, last = 1;   // rows (kDelete, kRange: first .. last)
  char type = 'd';         // d r i s b t of a put; of kAddColumn the column's
  double d = 0;            // the value of kPut
  long long i = 0;
  std::string t;
  int first = 1, n = 1;       // elements of kArray
  std::vector<Value> values;  // of kArray (n of them), kRange, kRow
  std::vector<int> cols;      // of kRow
};

// Which generator drew a case: the first one (puts of one element, the
// seeds the test began with), or the one of many-cell calls, array
// columns of every type, ASCII fields of every kind and copies.
enum class Draw { kFirst, kCalls };

struct Case {
  std::uint64_t seed = 0;
  Draw draw = Draw::kFirst;
  Layout layout;
  std::vector<std::vector<Call>> sessions;
};

}  // namespace fitsession
