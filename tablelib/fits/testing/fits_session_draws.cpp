// The generators of the random session test (fits_session_draws.h).  The
// first one draws as it always has (its seeds and kept cases name the
// same cases); the second one draws the many-cell calls, the array
// columns of every type, the ASCII fields and the copies.
#include "tablelib/fits/testing/fits_session_draws.h"

#include <fitsio.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "tablelib/fits/testing/fits_testutil.h"

namespace fitsession {

namespace {

struct Gen : fitstest::Draws {
  using fitstest::Draws::Draws;
  template <class T>
  T pick(std::initializer_list<T> v) { return v.begin()[below(static_cast<long>(v.size()))]; }
  template <class T>
  const T& pick(const std::vector<T>& v) { return v[static_cast<std::size_t>(below(static_cast<long>(v.size())))]; }

  std::string text(int most) {
    static const std::string chars = "abcdefghijklmnopqrstuvwxyz ZOR_0123456789.,:;=/()[]&*+-'!?%$#@<>";
    std::string s;
    const long n = below(most + 1);
    for (long i = 0; i < n; ++i) s += chars[static_cast<std::size_t>(below(long(chars.size())))];
    return s;
  }

  // A text for a header card: a quote in it is followed by a letter
  // (astropy reads a doubled quote before `/' or a blank as the end of
  // the string, where FITS and CFITSIO read one quote of it).
  std::string header_text(int most) {
    std::string s = text(most), out;
    for (std::size_t i = 0; i < s.size(); ++i) {
      out += s[i];
      if (s[i] == '\'' && (i + 1 == s.size() || s[i + 1] == '/' || s[i + 1] == ' ')) out += 'q';
    }
    return out;
  }
};

// ---- the first generator ------------------------------------------------------------------------

// Its kinds of column: binary B, I, J, K, I unsigned, J scaled, K
// unsigned, E, D, L, 8A, 9X, 3J; ASCII I8, F12.4, A8.
enum class First { B, I, J, K, Iu, Js, Ku, E, D, L, A, X, J3, AI, AF, AA };

Column column_of(First f) {
  Column c;
  static const Kind kinds[] = {Kind::B, Kind::I, Kind::J, Kind::K, Kind::Iu, Kind::Js, Kind::Ku, Kind::E,
                               Kind::D, Kind::L, Kind::A, Kind::X, Kind::J,  Kind::AI, Kind::AF, Kind::AA};
  c.kind = kinds[static_cast<int>(f)];
  if (f == First::J3) c.repeat = 3;
  if (f == First::X) c.repeat = 2, c.bits = 9;
  if (f == First::AF) c.width = 12, c.decimals = 4;
  return c;
}

struct FirstGen : Gen {
  using Gen::Gen;

  // A stored element of a column of `kind`: the type's extremes and
  // special values now and then.
  Elem value(First kind) {
    Elem e;
    const bool edge = chance(30);
    switch (kind) {
      case First::B: case First::X: e.i = edge ? pick({0, 255, 254}) : below(256); break;
      case First::I: case First::Iu:
        e.i = edge ? pick<long long>({SHRT_MIN, SHRT_MAX, kIndefS, 0}) : below(65536) - 32768;
        break;
      case First::J: case First::J3:
        e.i = edge ? pick<long long>({INT_MIN, INT_MAX, kIndefI, 0}) : static_cast<std::int32_t>(g());
        break;
      case First::Js: e.i = below(2000001) - 1000000; break;
      case First::K: case First::Ku:
        e.i = edge ? pick<long long>({LLONG_MIN, LLONG_MAX, 9007199254740993LL, 0})
                   : static_cast<long long>(g()) >> below(60);
        break;
      case First::E:
        e.d = edge ? static_cast<double>(pick<float>({INFINITY, -INFINITY, -0.0f, kIndefR, 1e-40f, FLT_MAX}))
                   : static_cast<double>(static_cast<float>(below(2000001) - 1000000) / 64.0f);
        if (chance(8)) e.d = std::nan("");
        break;
      case First::D:
        e.d = edge ? pick<double>({INFINITY, -INFINITY, -0.0, kIndefD, 1e-310, DBL_MAX, 0.1})
                   : static_cast<double>(static_cast<long long>(g() >> 20)) / 1024.0;
        if (chance(8)) e.d = std::nan("");
        break;
      case First::L:
        e.i = below(2);
        e.null = chance(20);
        break;
      case First::A: case First::AA: e.s = chance(15) ? std::string("*") : text(8); break;
      case First::AI: e.i = below(2000001) - 1000000; break;
      case First::AF: e.d = static_cast<double>(below(2000001) - 1000000) / 16.0; break;
    }
    return e;
  }

  Layout layout() {
    Layout s;
    s.ascii = chance(20);
    s.checksum = chance(30);
    s.longstring = chance(40) ? 1 + static_cast<int>(below(3)) : 0;
    const int rows = static_cast<int>(below(9));
    std::vector<First> kinds;
    if (s.ascii) kinds = {First::AI, First::AF, First::AA};
    else kinds = {First::B, First::I, First::J, First::K, First::Iu, First::Js, First::Ku, First::E,
                  First::D, First::L, First::A, First::X, First::J3};
    const int ncols = 2 + static_cast<int>(below(s.ascii ? 3 : 6));
    for (int c = 0; c < ncols; ++c) {
      const First kind = kinds[static_cast<std::size_t>(below(long(kinds.size())))];
      Column col = column_of(kind);
      col.name = "C" + std::to_string(c + 1);
      const int code = int_code(col.kind);
      if (kind == First::AI || kind == First::AF) {
        col.has_tnull = chance(50);
        col.tnull_text = pick<const char*>({"*", "N", "NULL"});
      } else if (code != 0 && kind != First::Iu && kind != First::Ku && chance(60)) {
        col.has_tnull = true;
        // In the type, held by a cell or not, or outside it.
        const int how = static_cast<int>(below(3));
        if (how == 2 && kind != First::K && kind != First::Js) {
          col.tnull = code == TBYTE ? pick<long long>({-1, 300}) : code == TSHORT ? 40000 : pick<long long>({1LL << 40, 1LL << 31});
        } else {
          col.tnull = static_cast<long long>(value(kind).i);
          if (code == TBYTE && chance(50)) col.tnull = 255;
        }
      }
      const bool tnull_outside = col.has_tnull && !of_code(code, col.tnull);
      for (int r = 0; r < rows; ++r) {
        std::vector<Elem> cell;
        for (int e = 0; e < col.repeat; ++e) {
          Elem v = value(kind);
          // A J column whose TNULL is outside 32 bits holds its low bits now and then.
          if (kind == First::J && tnull_outside && chance(20))
            v.i = static_cast<std::int32_t>(static_cast<std::uint32_t>(col.tnull));
          if (kind == First::X && e == 1) v.i &= 0x80;  // the ninth bit only
          cell.push_back(v);
        }
        col.rows.push_back(cell);
      }
      s.cols.push_back(col);
    }
    return s;
  }

  // A put's value of type `type` for column `col`: the type's extremes,
  // the column's own values, undefined values, ordinary ones.
  void put_value(Call& c, const Column& col) {
    const bool own = !col.rows.empty() && chance(25);
    const Elem* o = own ? &col.rows[static_cast<std::size_t>(below(long(col.rows.size())))][0] : nullptr;
    switch (c.type) {
      case 'i':
        c.i = o != nullptr && (int_code(col.kind) != 0 || col.kind == Kind::AI) && o->i >= INT_MIN && o->i <= INT_MAX
                  ? static_cast<long long>(o->i)
                  : pick<long long>({INT_MIN, INT_MAX, kIndefI, -1, 0, 1, 255, 256, 32767, 32768, -32768,
                                     -32767, below(2001) - 1000, -10000000});
        break;
      case 's':
        c.i = o != nullptr && o->i >= SHRT_MIN && o->i <= SHRT_MAX && int_code(col.kind) != 0
                  ? static_cast<long long>(o->i)
                  : pick<long long>({SHRT_MIN, SHRT_MAX, kIndefS, -1, 0, 255, 256, below(2001) - 1000});
        break;
      case 'd':
        c.d = o != nullptr && (col.kind == Kind::E || col.kind == Kind::D || col.kind == Kind::AF)
                  ? o->d
                  : pick<double>({kIndefD, INFINITY, -INFINITY, std::nan(""), -0.0, 0.5, 1.5, 2.5, -2.5, 1e300,
                                  -1e300, 2147483648.0, -2147483648.0, -2147483649.0, 9007199254740992.0,
                                  4611686018427387904.0, kTwo63, -kTwo63, 1e19, 3.25, 65535.0, 65536.0,
                                  static_cast<double>(below(2001) - 1000), static_cast<double>(kIndefR)});
        break;
      case 'r':
        c.d = pick<float>({kIndefR, INFINITY, -INFINITY, FLT_MAX, -0.0f, 0.25f, 12.5f,
                           static_cast<float>(below(201) - 100)});
        break;
      case 'b': c.i = below(2); break;
      case 't':
        if (col.kind == Kind::A || col.kind == Kind::AA) c.t = chance(20) ? std::string() : text(12);
        else c.t = pick<std::string>({"INDEF", "zz", std::to_string(below(2001) - 1000), "255", "-32768"});
        break;
    }
    if (c.what == Call::kArray)
      for (int k = 0; k < c.n; ++k) {
        // The next values a step on, as the put's type holds them.
        Value v;
        v.type = c.type;
        v.i = c.type == 's' ? static_cast<short>(c.i + k) : static_cast<int>(c.i + k);
        v.d = c.d + k;
        c.values.push_back(v);
      }
  }

  // A call on a column: a put (kind below 55), an array put (below 62),
  // or (from `from` on) a cell set undefined, rows deleted, a read, a
  // column added, the long string replaced, a keyword added.
  Call call(const Layout& s, int ncols, int nrows, int from = 0) {
    Call c;
    c.col = static_cast<int>(below(ncols));
    const int kind = from + static_cast<int>(below(100 - from));
    if (kind < 55) {
      c.what = Call::kPut;
      c.type = pick<char>({'d', 'r', 'i', 's', 'b', 't'});
      c.row = 1 + static_cast<int>(below(nrows + 3));
    } else if (kind < 62) {
      c.what = Call::kArray;
      c.type = pick<char>({'i', 'd', 's'});
      c.row = 1 + static_cast<int>(below(nrows + 2));
      c.first = 1 + static_cast<int>(below(3));
      c.n = 1 + static_cast<int>(below(2));
    } else if (kind < 72) {
      c.what = Call::kUndefine;
      c.row = 1 + static_cast<int>(below(std::max(nrows, 1)));
      if (chance(40)) c.col2 = static_cast<int>(below(ncols));
    } else if (kind < 78) {
      c.what = Call::kDelete;
      c.row = 1 + static_cast<int>(below(std::max(nrows, 1)));
      c.last = c.row + static_cast<int>(below(2));
    } else if (kind < 88) {
      c.what = Call::kRead;
      c.row = 1 + static_cast<int>(below(std::max(nrows, 1)));
    } else if (kind < 93 && !s.ascii) {
      c.what = Call::kAddColumn;
      c.type = pick<char>({'i', 's', 'd', 'r', 'b', 't'});
    } else if (kind < 96) {
      c.what = Call::kLongString;
      c.t = header_text(20);
    } else {
      c.what = Call::kKeyword;
      c.t = header_text(30);
    }
    return c;
  }

  std::vector<Call> session(const Layout& s, int ncols, int nrows) {
    std::vector<Call> calls;
    const int n = 2 + static_cast<int>(below(6));
    for (int k = 0; k < n && ncols > 0; ++k) calls.push_back(call(s, ncols, nrows));
    return calls;
  }
};

// The calls of a session are generated for the table as it is first.
Case first_case(std::uint64_t seed) {
  FirstGen g(seed);
  Case c;
  c.seed = seed;
  c.layout = g.layout();
  for (int s = 0; s < 2; ++s) {
    c.sessions.push_back(g.session(c.layout, static_cast<int>(c.layout.cols.size()), c.layout.rows()));
    for (Call& call : c.sessions.back())
      if (call.what == Call::kPut || call.what == Call::kArray)
        g.put_value(call, c.layout.cols[static_cast<std::size_t>(call.col)]);
  }
  return c;
}

// ---- the generator of many-cell calls, arrays, ASCII fields, copies --------------------------------

// A column's shape: its kind, elements and bits.
struct Shape {
  Kind kind;
  int repeat;
  int bits;
};
const std::vector<Shape> kBinaryShapes = {
    {Kind::B, 1, 0},  {Kind::I, 1, 0},  {Kind::J, 1, 0},  {Kind::K, 1, 0},  {Kind::Iu, 1, 0},
    {Kind::Js, 1, 0}, {Kind::Ku, 1, 0}, {Kind::Bs, 1, 0}, {Kind::E, 1, 0},  {Kind::D, 1, 0},
    {Kind::L, 1, 0},  {Kind::A, 1, 0},  {Kind::X, 2, 9},  {Kind::B, 3, 0},  {Kind::I, 3, 0},
    {Kind::J, 3, 0},  {Kind::K, 2, 0},  {Kind::E, 3, 0},  {Kind::D, 2, 0},  {Kind::L, 3, 0},
    {Kind::X, 3, 20}, {Kind::A, 3, 0},  {Kind::Iu, 3, 0}, {Kind::Js, 2, 0}, {Kind::Ku, 2, 0},
    {Kind::Bs, 3, 0}};
// A copied table's: no bits (a copy of them is refused, in a few tables
// only), no unsigned 64-bit integers, no arrays of strings.
const std::vector<Shape> kCopiedShapes = {
    {Kind::B, 1, 0}, {Kind::I, 1, 0},  {Kind::J, 1, 0}, {Kind::K, 1, 0}, {Kind::Iu, 1, 0}, {Kind::Js, 1, 0},
    {Kind::Bs, 1, 0}, {Kind::E, 1, 0}, {Kind::E, 1, 0}, {Kind::D, 1, 0}, {Kind::D, 1, 0},  {Kind::L, 1, 0},
    {Kind::A, 1, 0}, {Kind::E, 3, 0},  {Kind::D, 2, 0}, {Kind::J, 3, 0}};
// ASCII fields: I5, I8, I12 (of 64-bit integers), F7.2, F12.4, E12.5, A8.
struct Field {
  Kind kind;
  int width, decimals;
};
const std::vector<Field> kFields = {{Kind::AI, 5, 0},  {Kind::AI, 8, 0},  {Kind::AI, 12, 0}, {Kind::AF, 7, 2},
                                    {Kind::AF, 12, 4}, {Kind::AE, 12, 5}, {Kind::AA, 8, 0}};
// TNULL texts of every shape: numbers, signs, blanks inside and before.
const std::vector<std::string> kTnullTexts = {"-999", "*", "N/A", "n a", "  -5", "0", "-9.9", " 1.0", "NULL"};

// Whether a field of an ASCII column a reader takes for its TNULL text
// (one that starts with it, or is it but for blanks): the generator
// writes no such value.
bool null_like(const Column& col, const std::string& field) {
  if (!col.has_tnull) return false;
  auto trim = [](const std::string& t) {
    const std::size_t a = t.find_first_not_of(' ');
    return a == std::string::npos ? std::string() : t.substr(a, t.find_last_not_of(' ') - a + 1);
  };
  return field.compare(0, col.tnull_text.size(), col.tnull_text) == 0 || trim(field) == trim(col.tnull_text);
}

std::string written_field(const Column& col, const Elem& e) {
  char buf[512];
  if (col.kind == Kind::AI) std::snprintf(buf, sizeof buf, "%*lld", col.width, static_cast<long long>(e.i));
  else if (col.kind == Kind::AF) std::snprintf(buf, sizeof buf, "%*.*f", col.width, col.decimals, e.d);
  else std::snprintf(buf, sizeof buf, "%*.*E", col.width, col.decimals, e.d);
  return buf;
}

struct CallsGen : FirstGen {
  using FirstGen::FirstGen;

  // A stored element of a column: the first generator's values of its
  // kind, 64-bit integers a double holds in a copied table, ASCII values
  // that fit their field.
  Elem element(const Column& col, bool copied) {
    switch (col.kind) {
      case Kind::Bs: {
        Elem e;
        e.i = chance(30) ? pick<long long>({0, 255, 128}) : below(256);
        return e;
      }
      case Kind::K:
        if (copied) {
          Elem e;
          e.i = chance(30) ? pick<long long>({9007199254740992LL, -9007199254740992LL, 0}) : static_cast<long long>(g() >> 11) - (1LL << 52);
          return e;
        }
        return value(First::K);
      case Kind::AI: case Kind::AF: case Kind::AE: {
        Elem e;
        const long most = col.kind == Kind::AI && col.width >= 12 ? 99999999999 : col.width >= 8 ? 9999999 : 9999;
        auto fits = [&] {
          const std::string f = written_field(col, e);
          return static_cast<int>(f.size()) <= col.width && !null_like(col, f);
        };
        bool found = false;
        for (int tries = 0; tries < 20 && !found; ++tries) {
          e.i = below(2 * most + 1) - most;
          e.d = col.kind == Kind::AE ? pick<double>({1e-40, -1e99, 0.1, -0.0, 123456.5}) * static_cast<double>(below(100))
                                     : static_cast<double>(e.i) / 16.0;
          if (col.kind == Kind::AF && col.width < 10) e.d = static_cast<double>(below(199999) - 99999) / 100.0;
          found = fits();
        }
        if (!found) e.i = 1, e.d = 1, found = fits();
        if (col.kind != Kind::AI) e.d = std::strtod(written_field(col, e).c_str(), nullptr);
        // A null where no value was found that its TNULL leaves a value.
        e.null = col.has_tnull && (!found || chance(15));
        return e;
      }
      default: break;
    }
    static const std::map<Kind, First> first = {
        {Kind::B, First::B}, {Kind::I, First::I}, {Kind::J, First::J}, {Kind::Iu, First::Iu},
        {Kind::Js, First::Js}, {Kind::Ku, First::Ku}, {Kind::E, First::E}, {Kind::D, First::D},
        {Kind::L, First::L}, {Kind::A, First::A}, {Kind::X, First::X}, {Kind::AA, First::AA}};
    return value(first.at(col.kind));
  }

  void tnull(Column& col) {
    const int code = int_code(col.kind);
    if (col.ascii() && col.kind != Kind::AA) {
      if (!chance(40)) return;
      std::vector<std::string> fit;
      for (const std::string& t : kTnullTexts)
        if (static_cast<int>(t.size()) <= col.width) fit.push_back(t);
      col.has_tnull = true;
      col.tnull_text = pick(fit);
    } else if (code != 0 && chance(col.scaled() ? 40 : 60)) {
      // A scaled column's TNULL is one of its stored integers.
      col.has_tnull = true;
      const int how = static_cast<int>(below(3));
      if (how == 2 && col.kind != Kind::K && !col.scaled())
        col.tnull = code == TBYTE ? pick<long long>({-1, 300}) : code == TSHORT ? 40000 : pick<long long>({1LL << 40, 1LL << 31});
      else col.tnull = code == TBYTE && chance(50) ? 255 : static_cast<long long>(element(col, false).i);
    }
  }

  Layout layout() {
    Layout s;
    s.copies = chance(25);
    s.ascii = !s.copies && chance(25);
    s.checksum = chance(30);
    s.longstring = !s.copies && chance(30) ? 1 + static_cast<int>(below(3)) : 0;
    const int rows = static_cast<int>(below(8));
    const int ncols = 2 + static_cast<int>(below(5));
    for (int c = 0; c < ncols; ++c) {
      Column col;
      if (s.ascii) {
        const Field& f = pick(kFields);
        col.kind = f.kind, col.width = f.width, col.decimals = f.decimals;
      } else {
        const Shape& sh = pick(s.copies && !chance(5) ? kCopiedShapes : kBinaryShapes);
        col.kind = sh.kind, col.repeat = sh.repeat, col.bits = sh.bits;
      }
      col.name = "C" + std::to_string(c + 1);
      tnull(col);
      const bool tnull_outside = col.has_tnull && !col.ascii() && !of_code(int_code(col.kind), col.tnull);
      for (int r = 0; r < rows; ++r) {
        std::vector<Elem> cell;
        for (int e = 0; e < col.repeat; ++e) {
          Elem v = element(col, s.copies);
          if (col.kind == Kind::J && tnull_outside && chance(20))
            v.i = static_cast<std::int32_t>(static_cast<std::uint32_t>(col.tnull));
          if (col.kind == Kind::X && e == col.repeat - 1) v.i &= (0xff00 >> (col.bits - 8 * (col.repeat - 1))) & 0xff;
          cell.push_back(v);
        }
        col.rows.push_back(cell);
      }
      s.cols.push_back(col);
    }
    return s;
  }

  // ---- values ----

  // The numbers a column cannot take (the generator's guess; the model
  // decides): past its type, NaN and infinities, too wide for its field,
  // a field that starts with its TNULL text or is it but for blanks.
  std::vector<double> bad_numbers(const Column& col, int element) {
    switch (col.kind) {
      case Kind::B: return {300, -1, 40000, 1e10, INFINITY, 256, -0.6, 255.5};
      case Kind::X:
        if (element == col.repeat && col.bits % 8 != 0) return {1, 3, 255};
        return {256, -1, 1e10, -INFINITY};
      case Kind::Bs: return {200, -129, 128, std::nan(""), INFINITY, 127.5};
      case Kind::Iu: return {70000, -1, std::nan(""), -INFINITY, 65536, -0.6};
      case Kind::Js: return {1e10, std::nan(""), INFINITY, -5e9};
      case Kind::K: return {1e19, -1e19, INFINITY, std::nan(""), kTwo63};
      case Kind::Ku: return {-1, 2e19, std::nan(""), -0.6};
      case Kind::E: return {1e300, -1e39, 3.5e38, 3.4028235e38, -3.4028235e38};
      case Kind::AI: case Kind::AF: case Kind::AE: {
        std::vector<double> v = {std::nan(""), INFINITY, -INFINITY, 123456789, 1e10, -1e100};
        char* end = nullptr;
        const double t = std::strtod(col.tnull_text.c_str(), &end);
        if (col.has_tnull && end != col.tnull_text.c_str())
          for (double x : {t, t * 10, t * 10 - 9, t * 100 + 1, t - 0.001}) v.push_back(x);
        return v;
      }
      default: return {};
    }
  }

  // The number x as a value of caller type `type`; false where the type
  // holds no such number.
  static bool as_type(double x, char type, Value& v) {
    v.type = type;
    switch (type) {
      case 'd': v.d = x; return true;
      case 'r': v.d = static_cast<double>(static_cast<float>(x)); return std::isnan(x) || std::isinf(x) || std::fabs(x) <= FLT_MAX;
      case 'i': case 's':
        if (!(std::floor(x) == x && std::fabs(x) <= (type == 'i' ? INT_MAX : SHRT_MAX))) return false;
        v.i = static_cast<long long>(x);
        return true;
      case 't': {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.17g", x);
        v.t = buf;
        return true;
      }
      default: return false;
    }
  }

  // A value of caller type `type` for element `element` of `col`: the
  // column's own values, values it cannot take, each type's extremes and
  // undefined value, texts of fractions, signs, exponents and blanks.
  Value value_for(const Column& col, char type, int element) {
    Value v;
    v.type = type;
    if (chance(15)) {
      const std::vector<double> bad = bad_numbers(col, element);
      if (!bad.empty() && as_type(pick(bad), type, v)) return v;
    }
    if (!col.rows.empty() && chance(20)) {
      const Elem& o = col.rows[static_cast<std::size_t>(below(long(col.rows.size())))][static_cast<std::size_t>(element - 1)];
      const double x = col.floats() || col.kind == Kind::AF || col.kind == Kind::AE ? o.d : static_cast<double>(o.i);
      if (!col.text() && col.kind != Kind::L && as_type(x, type, v)) return v;
    }
    switch (type) {
      case 'd':
        v.d = pick<double>({kIndefD, INFINITY, -INFINITY, std::nan(""), -0.0, 0.5, 1.5, 2.5, -2.5, -1.5, 1e300, -1e300,
                            2147483648.0, -2147483649.0, kTwo53, 4611686018427387904.0, kTwo63, -kTwo63, 1e19, 3.25,
                            65535.0, 65536.0, 255.5, 32767.5, -32767.0, -2147483647.0, -999.0, 1e10,
                            -32767.4, -32766.5, -2147483646.5, -999.995, 99999.995, 3.4028235e38,
                            static_cast<double>(below(2001) - 1000), static_cast<double>(below(2001) - 1000) / 4});
        break;
      case 'r':
        v.d = pick<float>({kIndefR, INFINITY, -INFINITY, FLT_MAX, -0.0f, 0.25f, 12.5f, 2.5f, -1.5f, std::nanf(""),
                           static_cast<float>(below(201) - 100)});
        break;
      case 'i':
        v.i = pick<long long>({INT_MIN, INT_MAX, kIndefI, -1, 0, 1, 255, 256, 300, 32767, 32768, -32768, -32767,
                               40000, -40000, 65535, 65536, -999, -9990, -10000000, below(2001) - 1000});
        break;
      case 's':
        v.i = pick<long long>({SHRT_MIN, SHRT_MAX, kIndefS, -1, 0, 255, 256, 300, -999, below(2001) - 1000});
        break;
      case 'b': v.i = below(2); break;
      default: v.t = text_for(col); break;
    }
    return v;
  }

  std::string text_for(const Column& col) {
    if (col.text()) return chance(20) ? std::string() : text(12);
    if (col.kind == Kind::L) return pick<std::string>({"yes", "no", "T", "F", "INDEF", "true", "FALSE", " y ", "N"});
    if ((col.kind == Kind::K || col.kind == Kind::Ku) && chance(30))
      return pick<std::string>({"9223372036854775807", "-9223372036854775808", "9223372036854775808",
                                "18446744073709551615", "9007199254740993", "-1", " 12 ", "2.5e0"});
    return pick<std::string>({"2.5", "-1.5", "1e3", "+7", " 12 ", "inf", "-inf", "zz", "INDEF", "-0.0", "1.7",
                              "-2.5", "300", "40000", "-999", "-9990", "255", "-32768", "0.5", "-1.5e3",
                              "-32767.4", "32767.5", "-2147483646.5", "3.4028235e38", "-0",
                              std::to_string(below(2001) - 1000)});
  }

  // A caller type the column takes values of (strings: texts and ints).
  char type_for(const Column& col) {
    if (col.text()) return pick<char>({'t', 'i'});
    return pick<char>({'d', 'r', 'i', 's', 'b', 't'});
  }

  // Values of a many-cell call, one a cell; now and then one in the
  // middle the column cannot take.
  void fill(Call& c, const std::vector<const Column*>& cols, const std::vector<int>& elements) {
    const bool texts = c.type == 't';
    const int lenstring = texts && chance(10) ? 2 + static_cast<int>(below(3)) : 0;
    for (std::size_t k = 0; k < cols.size(); ++k) {
      c.values.push_back(value_for(*cols[k], c.type, elements[k]));
      c.values.back().lenstring = lenstring;
    }
    if (cols.size() >= 2 && chance(40)) {
      const std::size_t at = cols.size() == 2 ? static_cast<std::size_t>(below(2)) : 1 + static_cast<std::size_t>(below(long(cols.size()) - 2));
      const std::vector<double> bad = bad_numbers(*cols[at], elements[at]);
      Value v;
      if (!bad.empty() && as_type(pick(bad), c.type, v)) {
        v.lenstring = lenstring;
        c.values[at] = v;
      }
    }
  }

  // ---- calls ----

  Call range(const std::vector<Column>& cols, int nrows) {
    Call c;
    c.what = Call::kRange;
    c.col = static_cast<int>(below(long(cols.size())));
    const Column& col = cols[static_cast<std::size_t>(c.col)];
    c.type = type_for(col);
    c.row = 1 + static_cast<int>(below(nrows + 2));
    c.last = c.row + static_cast<int>(below(4));
    fill(c, std::vector<const Column*>(static_cast<std::size_t>(c.last - c.row + 1), &col),
         std::vector<int>(static_cast<std::size_t>(c.last - c.row + 1), 1));
    return c;
  }

  Call row(const std::vector<Column>& cols, int nrows) {
    Call c;
    c.what = Call::kRow;
    c.type = pick<char>({'d', 'r', 'i', 's', 'b', 't'});
    c.row = 1 + static_cast<int>(below(nrows + 2));
    std::vector<int> order;
    for (std::size_t k = 0; k < cols.size(); ++k)
      if (!cols[k].text() || c.type == 't' || c.type == 'i') order.push_back(static_cast<int>(k));
    for (std::size_t k = order.size(); k > 1; --k) std::swap(order[k - 1], order[static_cast<std::size_t>(below(long(k)))]);
    order.resize(std::min<std::size_t>(order.size(), 2 + static_cast<std::size_t>(below(3))));
    c.cols = order;
    c.col = order.empty() ? 0 : order[0];
    std::vector<const Column*> of;
    for (int k : order) of.push_back(&cols[static_cast<std::size_t>(k)]);
    fill(c, of, std::vector<int>(of.size(), 1));
    return c;
  }

  Call array(const std::vector<Column>& cols, int nrows) {
    std::vector<int> arrays;
    for (std::size_t k = 0; k < cols.size(); ++k)
      if (cols[k].repeat > 1) arrays.push_back(static_cast<int>(k));
    if (arrays.empty()) return range(cols, nrows);
    Call c;
    c.what = Call::kArray;
    c.col = pick(arrays);
    const Column& col = cols[static_cast<std::size_t>(c.col)];
    c.type = type_for(col);
    c.row = 1 + static_cast<int>(below(nrows + 2));
    c.first = 1 + static_cast<int>(below(col.repeat));
    c.n = 1 + static_cast<int>(below(col.repeat - c.first + 1));
    std::vector<int> elements;
    for (int k = 0; k < c.n; ++k) elements.push_back(c.first + k);
    fill(c, std::vector<const Column*>(static_cast<std::size_t>(c.n), &col), elements);
    return c;
  }

  Call one(const std::vector<Column>& cols, int nrows) {
    Call c;
    c.what = Call::kPut;
    c.col = static_cast<int>(below(long(cols.size())));
    const Column& col = cols[static_cast<std::size_t>(c.col)];
    c.type = type_for(col);
    c.row = 1 + static_cast<int>(below(nrows + 3));
    const Value v = value_for(col, c.type, 1);
    c.d = v.d, c.i = v.i, c.t = v.t;
    return c;
  }

  std::vector<Call> session(const Layout& s) {
    const int nrows = s.rows();
    const int ncols = static_cast<int>(s.cols.size());
    std::vector<Call> calls;
    // Now and then a session of many-cell calls only, a value refused in
    // the middle of most.
    const bool refusals = chance(25);
    const int n = refusals ? 1 + static_cast<int>(below(3)) : 2 + static_cast<int>(below(7));
    for (int k = 0; k < n; ++k) {
      const int kind = refusals ? static_cast<int>(below(60)) : static_cast<int>(below(100));
      Call c;
      if (kind < 22) c = range(s.cols, nrows);
      else if (kind < 44) c = row(s.cols, nrows);
      else if (kind < 60) c = array(s.cols, nrows);
      else if (kind < 72) c = one(s.cols, nrows);
      else {
        // The first generator's other calls.
        c = call(s, ncols, nrows, 62);
        if (s.copies && (c.what == Call::kKeyword || c.what == Call::kLongString)) continue;
      }
      if (c.what == Call::kRow && c.cols.empty()) continue;
      calls.push_back(c);
    }
    return calls;
  }
};

Case calls_case(std::uint64_t seed) {
  CallsGen g(seed);
  Case c;
  c.seed = seed;
  c.draw = Draw::kCalls;
  c.layout = g.layout();
  for (int s = 0; s < 2; ++s) c.sessions.push_back(g.session(c.layout));
  return c;
}

}  // namespace

Case make_case(std::uint64_t seed, Draw draw) { return draw == Draw::kFirst ? first_case(seed) : calls_case(seed); }

}  // namespace fitsession
