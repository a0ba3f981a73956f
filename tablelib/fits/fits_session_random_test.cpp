// Random change sessions on random FITS files, held against a model of
// what each change keeps: a seeded generator writes a binary or an ASCII
// table through CFITSIO (integer columns with and without a TNULL, a TNULL
// outside the stored type among them, unsigned and scaled columns, 64-bit
// ones, floats holding infinities, -0.0, NaN and the library's undefined
// values, logicals, strings, bit columns, arrays, each type's extremes; a
// long string over CONTINUE cards, CHECKSUM), with another table after it,
// and then two change sessions through the c_ entry points, each of random
// calls: puts of every type (each type's extremes, the column's own
// values, undefined values) into existing rows and rows past the last
// (appends over several calls), array puts, cells set undefined, rows
// deleted, reads, columns added, a long string replaced and keywords
// added.  The model says of each call whether it is kept or refused (a
// refusal must name the column), and of every cell what it holds after
// each session; the file of each session is then judged by astropy (which
// reads the stored values, the scaling and the TNULL as FITS 4.0 says,
// checksum=True), the bytes of the other table (kept byte for byte) and
// fitsverify (no more errors or warnings than the file had).
//
// The test command runs the seeds of kSeeds and the cases of
// fits_session_kept/ (each a failing case once, shrunk: its seed and the
// columns, rows and calls left).  QUOREL_FITS_SESSION_SECONDS=N runs
// random seeds for N seconds (scripts/fits_random.sh runs it too); a
// failing seed is shrunk, dropping columns, rows and calls while it still
// fails, and the message gives the case to keep
// (QUOREL_FITS_SESSION_SHRINK=0: the failures unshrunk).
#include <dirent.h>
#include <fitsio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "halvo/c_tables.h"
#include "tablelib/fits/testing/fits_testutil.h"
#include "testbed/scratch/scratch_dir.h"
#include "testbed/scratch/shell_word.h"

namespace {

using fitstest::astropy;
using fitstest::have_astropy;

constexpr long long kIndefI = -2147483647;
constexpr long long kIndefS = -32767;
constexpr double kIndefD = 1.6e308;
constexpr float kIndefR = 1.6e38f;
constexpr double kTwo63 = 9223372036854775808.0;

// ---- the columns and their cells --------------------------------------------------------------

// The kinds of column the generator makes: binary B, I, J, K (unscaled),
// I unsigned (TZERO 32768), J scaled (TSCAL 2, TZERO 10), K unsigned
// (TZERO 2^63), E, D, L, A (8 characters), X (9 bits: 2 bytes), J of 3
// elements; ASCII I8, F12.4 and A8.
enum class Kind { B, I, J, K, Iu, Js, Ku, E, D, L, A, X, J3, AI, AF, AA };

const char* tform(Kind k) {
  switch (k) {
    case Kind::B: return "1B";
    case Kind::I: case Kind::Iu: return "1I";
    case Kind::J: case Kind::Js: return "1J";
    case Kind::K: case Kind::Ku: return "1K";
    case Kind::E: return "1E";
    case Kind::D: return "1D";
    case Kind::L: return "1L";
    case Kind::A: return "8A";
    case Kind::X: return "9X";
    case Kind::J3: return "3J";
    case Kind::AI: return "I8";
    case Kind::AF: return "F12.4";
    case Kind::AA: return "A8";
  }
  return "";
}

int nelem(Kind k) { return k == Kind::X ? 2 : k == Kind::J3 ? 3 : 1; }

// The CFITSIO type code of the stored integers of a kind (0: none).
int int_code(Kind k) {
  switch (k) {
    case Kind::B: return TBYTE;
    case Kind::I: case Kind::Iu: return TSHORT;
    case Kind::J: case Kind::Js: case Kind::J3: return TLONG;
    case Kind::K: case Kind::Ku: return TLONGLONG;
    default: return 0;
  }
}

bool of_code(int code, __int128 v) {
  switch (code) {
    case TBYTE: return v >= 0 && v <= 255;
    case TSHORT: return v >= SHRT_MIN && v <= SHRT_MAX;
    case TLONG: return v >= INT_MIN && v <= INT_MAX;
    default: return v >= LLONG_MIN && v <= LLONG_MAX;
  }
}

// One element of a cell as stored: an integer (also a logical, 1 T, 0 F,
// and a byte of bits), a float (NaN the null), a text; `null` for a
// logical's null, and `waits` for an element set undefined in a column
// whose null is still to be chosen (it reads undefined, whatever it is).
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
  // The TNULL card: none, or an integer (binary; in or outside the stored
  // type), or a text (ASCII).
  bool has_tnull = false;
  long long tnull = 0;
  std::string tnull_text;
  std::vector<std::vector<Elem>> rows;  // nelem elements a row

  bool scaled() const { return kind == Kind::Iu || kind == Kind::Js || kind == Kind::Ku; }
  bool tnull_of_type() const { return has_tnull && int_code(kind) != 0 && of_code(int_code(kind), tnull); }
  // The stored value that reads undefined as CFITSIO and the library read
  // it (a J column's TNULL outside 32 bits: its low 32 bits).
  bool read_null(long long& v) const {
    if (!has_tnull || int_code(kind) == 0) return false;
    if (tnull_of_type()) {
      v = tnull;
      return true;
    }
    if (int_code(kind) != TLONG) return false;
    v = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned long long>(tnull)));
    return true;
  }
  // How a cell of it is made undefined (as fits_nulls.h says).
  enum Null { kNull, kBlank, kWaits, kNone };
  Null null_kind() const {
    if (kind == Kind::AA) return kBlank;
    if (kind == Kind::AI || kind == Kind::AF) return has_tnull ? kNull : kWaits;
    if (kind == Kind::X) return kNone;
    if (int_code(kind) == 0) return kNull;
    if (tnull_of_type()) return kNull;
    return scaled() ? kNone : kWaits;
  }
};

struct Spec {
  bool ascii = false;
  bool checksum = false;
  int longstring = 0;  // CONTINUE cards of ZORLONG (0: none)
  std::vector<Column> cols;
  int rows() const { return cols.empty() ? 0 : static_cast<int>(cols[0].rows.size()); }
};

// ---- the calls of a session ---------------------------------------------------------------------

struct Call {
  enum What { kPut, kArray, kUndefine, kDelete, kRead, kAddColumn, kLongString, kKeyword } what = kPut;
  int col = 0, col2 = -1;  // columns (indexes); col2: a second one of kUndefine
  int row = 1, last = 1;   // rows (kDelete: first .. last)
  char type = 'd';         // d r i s b t of a put; of kAddColumn the column's
  double d = 0;
  long long i = 0;
  std::string t;
  int first = 1, n = 1;    // elements of kArray
};

struct Case {
  std::uint64_t seed = 0;
  Spec spec;
  std::vector<std::vector<Call>> sessions;
};

// ---- the generator ------------------------------------------------------------------------------

struct Gen : fitstest::Draws {
  using fitstest::Draws::Draws;
  template <class T>
  T pick(std::initializer_list<T> v) { return v.begin()[below(static_cast<long>(v.size()))]; }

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

  // A stored element of a column of `kind`: the type's extremes and
  // special values now and then.
  Elem value(Kind kind) {
    Elem e;
    const bool edge = chance(30);
    switch (kind) {
      case Kind::B: case Kind::X: e.i = edge ? pick({0, 255, 254}) : below(256); break;
      case Kind::I: case Kind::Iu:
        e.i = edge ? pick<long long>({SHRT_MIN, SHRT_MAX, kIndefS, 0}) : below(65536) - 32768;
        break;
      case Kind::J: case Kind::J3:
        e.i = edge ? pick<long long>({INT_MIN, INT_MAX, kIndefI, 0}) : static_cast<std::int32_t>(g());
        break;
      case Kind::Js: e.i = below(2000001) - 1000000; break;
      case Kind::K: case Kind::Ku:
        e.i = edge ? pick<long long>({LLONG_MIN, LLONG_MAX, 9007199254740993LL, 0})
                   : static_cast<long long>(g()) >> below(60);
        break;
      case Kind::E:
        e.d = edge ? static_cast<double>(pick<float>({INFINITY, -INFINITY, -0.0f, kIndefR, 1e-40f, FLT_MAX}))
                   : static_cast<double>(static_cast<float>(below(2000001) - 1000000) / 64.0f);
        if (chance(8)) e.d = std::nan("");
        break;
      case Kind::D:
        e.d = edge ? pick<double>({INFINITY, -INFINITY, -0.0, kIndefD, 1e-310, DBL_MAX, 0.1})
                   : static_cast<double>(static_cast<long long>(g() >> 20)) / 1024.0;
        if (chance(8)) e.d = std::nan("");
        break;
      case Kind::L:
        e.i = below(2);
        e.null = chance(20);
        break;
      case Kind::A: case Kind::AA: e.s = chance(15) ? std::string("*") : text(8); break;
      case Kind::AI: e.i = below(2000001) - 1000000; break;
      case Kind::AF: e.d = static_cast<double>(below(2000001) - 1000000) / 16.0; break;
    }
    return e;
  }

  Spec spec() {
    Spec s;
    s.ascii = chance(20);
    s.checksum = chance(30);
    s.longstring = chance(40) ? 1 + static_cast<int>(below(3)) : 0;
    const int rows = static_cast<int>(below(9));
    std::vector<Kind> kinds;
    if (s.ascii) kinds = {Kind::AI, Kind::AF, Kind::AA};
    else kinds = {Kind::B, Kind::I, Kind::J, Kind::K, Kind::Iu, Kind::Js, Kind::Ku, Kind::E,
                  Kind::D, Kind::L, Kind::A, Kind::X, Kind::J3};
    const int ncols = 2 + static_cast<int>(below(s.ascii ? 3 : 6));
    for (int c = 0; c < ncols; ++c) {
      Column col;
      col.kind = kinds[static_cast<std::size_t>(below(long(kinds.size())))];
      col.name = "C" + std::to_string(c + 1);
      const int code = int_code(col.kind);
      if (col.kind == Kind::AI || col.kind == Kind::AF) {
        col.has_tnull = chance(50);
        col.tnull_text = pick<const char*>({"*", "N", "NULL"});
      } else if (code != 0 && col.kind != Kind::Iu && col.kind != Kind::Ku && chance(60)) {
        col.has_tnull = true;
        // In the type, held by a cell or not, or outside it.
        const int how = static_cast<int>(below(3));
        if (how == 2 && col.kind != Kind::K && col.kind != Kind::Js) {
          col.tnull = code == TBYTE ? pick<long long>({-1, 300}) : code == TSHORT ? 40000 : pick<long long>({1LL << 40, 1LL << 31});
        } else {
          col.tnull = value(col.kind).i;
          if (code == TBYTE && chance(50)) col.tnull = 255;
        }
      }
      for (int r = 0; r < rows; ++r) {
        std::vector<Elem> cell;
        for (int e = 0; e < nelem(col.kind); ++e) {
          Elem v = value(col.kind);
          // A J column whose TNULL is outside 32 bits holds its low bits now and then.
          if (col.kind == Kind::J && col.has_tnull && !col.tnull_of_type() && chance(20))
            v.i = static_cast<std::int32_t>(static_cast<std::uint32_t>(col.tnull));
          if (col.kind == Kind::X && e == 1) v.i &= 0x80;  // the ninth bit only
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
  }

  std::vector<Call> session(const Spec& s, int ncols, int nrows) {
    std::vector<Call> calls;
    const int n = 2 + static_cast<int>(below(6));
    for (int k = 0; k < n && ncols > 0; ++k) {
      Call c;
      c.col = static_cast<int>(below(ncols));
      const int kind = static_cast<int>(below(100));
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
      calls.push_back(c);
    }
    return calls;
  }
};

// Tables (and their columns) a session's added columns leave: the calls
// of a session are generated for the tables as they are first.
Case make_case(std::uint64_t seed) {
  Gen g(seed);
  Case c;
  c.seed = seed;
  c.spec = g.spec();
  for (int s = 0; s < 2; ++s) {
    c.sessions.push_back(g.session(c.spec, static_cast<int>(c.spec.cols.size()), c.spec.rows()));
    for (Call& call : c.sessions.back())
      if (call.what == Call::kPut || call.what == Call::kArray)
        g.put_value(call, c.spec.cols[static_cast<std::size_t>(call.col)]);
  }
  return c;
}

// ---- writing the file -----------------------------------------------------------------------------

std::string long_string(int pieces) {
  std::string v;
  for (int p = 0; p <= pieces; ++p) v += "zor piece " + std::to_string(p) + " of a long text that goes on ";
  return v;
}

// The field of an ASCII cell as written.
std::string ascii_field(const Column& col, const Elem& e) {
  char buf[64];
  if (col.kind == Kind::AA) {
    std::string s = e.s;
    s.resize(8, ' ');
    return s;
  }
  const int width = col.kind == Kind::AI ? 8 : 12;
  if (e.null) {
    std::string s = col.tnull_text;
    s.resize(static_cast<std::size_t>(width), ' ');
    return s;
  }
  if (col.kind == Kind::AI) std::snprintf(buf, sizeof buf, "%8lld", static_cast<long long>(e.i));
  else std::snprintf(buf, sizeof buf, "%12.4f", e.d);
  return buf;
}

int write_file(const Spec& s, const std::string& path) {
  std::remove(path.c_str());
  fitsfile* f = nullptr;
  int status = 0;
  ffinit(&f, path.c_str(), &status);
  ffcrim(f, SHORT_IMG, 0, nullptr, &status);
  std::vector<char*> tt, tf;
  for (const Column& c : s.cols) {
    tt.push_back(const_cast<char*>(c.name.c_str()));
    tf.push_back(const_cast<char*>(tform(c.kind)));
  }
  ffcrtb(f, s.ascii ? ASCII_TBL : BINARY_TBL, 0, static_cast<int>(s.cols.size()), tt.data(), tf.data(),
         nullptr, "T", &status);
  for (std::size_t i = 0; i < s.cols.size(); ++i) {
    const Column& c = s.cols[i];
    const std::string n = std::to_string(i + 1);
    if (c.has_tnull && s.ascii) ffpkys(f, ("TNULL" + n).c_str(), c.tnull_text.c_str(), "", &status);
    else if (c.has_tnull) ffpkyj(f, ("TNULL" + n).c_str(), c.tnull, "", &status);
    if (c.kind == Kind::Iu) ffpkyj(f, ("TZERO" + n).c_str(), 32768, "", &status);
    if (c.kind == Kind::Js) {
      ffpkyj(f, ("TSCAL" + n).c_str(), 2, "", &status);
      ffpkyj(f, ("TZERO" + n).c_str(), 10, "", &status);
    }
    if (c.kind == Kind::Ku) ffprec(f, fitstest::card_of("TZERO" + n, "9223372036854775808").c_str(), &status);
  }
  if (s.longstring > 0) {
    ffpkls(f, "ZORLONG", long_string(s.longstring).c_str(), "the long one", &status);
    ffplsw(f, &status);
  }
  ffrdef(f, &status);
  for (std::size_t i = 0; i < s.cols.size() && status == 0; ++i) {
    const Column& c = s.cols[i];
    const int col = static_cast<int>(i + 1);
    fftscl(f, col, 1.0, 0.0, &status);
    if (!s.ascii) fftnul(f, col, 0, &status);
    for (std::size_t r = 0; r < c.rows.size() && status == 0; ++r) {
      const long row = static_cast<long>(r + 1);
      const auto& cell = c.rows[r];
      if (s.ascii) {
        const std::string field = ascii_field(c, cell[0]);
        long tbcol = 0;
        char name[FLEN_VALUE], unit[FLEN_VALUE], form[FLEN_VALUE], nul[FLEN_VALUE], disp[FLEN_VALUE];
        double sc = 1, ze = 0;
        ffgacl(f, col, name, &tbcol, unit, form, &sc, &ze, nul, disp, &status);
        ffptbb(f, row, tbcol, static_cast<long>(field.size()),
               reinterpret_cast<unsigned char*>(const_cast<char*>(field.data())), &status);
        continue;
      }
      for (int e = 0; e < nelem(c.kind); ++e) {
        const Elem& v = cell[static_cast<std::size_t>(e)];
        switch (c.kind) {
          case Kind::E: {
            float x = static_cast<float>(v.d);
            ffpcle(f, col, row, e + 1, 1, &x, &status);
            break;
          }
          case Kind::D: {
            double x = v.d;
            ffpcld(f, col, row, e + 1, 1, &x, &status);
            break;
          }
          case Kind::L: {
            if (v.null) ffpclu(f, col, row, e + 1, 1, &status);
            else {
              char x = static_cast<char>(v.i);
              ffpcll(f, col, row, e + 1, 1, &x, &status);
            }
            break;
          }
          case Kind::A: {
            char* x = const_cast<char*>(v.s.c_str());
            ffpcls(f, col, row, 1, 1, &x, &status);
            break;
          }
          case Kind::X: {
            unsigned char x = static_cast<unsigned char>(v.i);
            ffpclb(f, col, row, e + 1, 1, &x, &status);
            break;
          }
          default: {
            LONGLONG x = static_cast<LONGLONG>(v.i);
            ffpcljj(f, col, row, e + 1, 1, &x, &status);
            break;
          }
        }
      }
    }
  }
  // Another table after it, to be kept byte for byte.
  char* ot[] = {const_cast<char*>("N")};
  char* of[] = {const_cast<char*>("1J")};
  ffcrtb(f, BINARY_TBL, 0, 1, ot, of, nullptr, "OTHER", &status);
  int n[3] = {7, 8, 9};
  ffpclk(f, 1, 1, 1, 3, n, &status);
  if (s.checksum) {
    int type = 0;
    ffmahd(f, 2, &type, &status);
    ffpcks(f, &status);
  }
  ffclos(f, &status);
  return status;
}

// ---- the model of a session ---------------------------------------------------------------------

struct Outcome {
  enum { kRefused, kUndefined, kValue } what = kValue;
  Elem e;
};

double round_half_away(double d) { return std::round(d); }

std::string vos_text(double d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", d);
  return buf;
}

bool vos_indef(double d) { return d == kIndefD || d == static_cast<double>(kIndefR); }

// The outcome of putting a number (`d` of a double or a float put, `i`
// of an int, a short or a bool) of put type `type` into element
// `element` of a cell of column `col`.
Outcome put_number(const Column& col, char type, double d, long long i, int element = 1) {
  Outcome out;
  const bool real = type == 'd' || type == 'r';
  const bool undef = (type == 'd' && vos_indef(d)) || (type == 'r' && d == static_cast<double>(kIndefR)) ||
                     (type == 'i' && i == kIndefI) || (type == 's' && i == kIndefS);
  auto undefined = [&]() {
    out.what = col.null_kind() == Column::kNone ? Outcome::kRefused : Outcome::kUndefined;
    return out;
  };
  auto refused = [&]() {
    out.what = Outcome::kRefused;
    return out;
  };
  const double x = real ? d : static_cast<double>(i);
  switch (col.kind) {
    case Kind::B: case Kind::I: case Kind::J: case Kind::J3: case Kind::X: case Kind::AI: {
      // Bytes (B, X) refuse what is no byte; I, J and ASCII integer
      // fields take as undefined what the library's short or int does not
      // hold (past its ends, a NaN, its undefined value), but an ASCII
      // field refuses what has no text.
      if (undef) return undefined();
      const bool is_int = col.kind == Kind::J || col.kind == Kind::J3 || col.kind == Kind::AI;
      const bool bytes = col.kind == Kind::B || col.kind == Kind::X;
      const bool own = (is_int && (type == 'i' || type == 's')) || (!is_int && type == 's');
      if (col.kind == Kind::AI && real && !std::isfinite(x)) return refused();
      __int128 r = i;
      if (!own) {
        const double rr = round_half_away(x);
        const double most = is_int ? 2147483647.0 : 32767.0;
        if (!(rr >= -most - 1 && rr <= most)) return bytes ? refused() : undefined();
        r = static_cast<__int128>(rr);
      }
      if (bytes) {
        if (r < 0 || r > 255) return refused();
        if (col.kind == Kind::X && element == 2 && (r & 0x7f) != 0) return refused();  // 9X: one bit of the byte
      } else if (r == (is_int ? kIndefI : kIndefS)) {
        return undefined();
      }
      if (col.kind == Kind::AI && (r > 99999999 || r < -9999999)) return refused();
      long long null = 0;
      if (col.read_null(null) && r == null) return refused();
      out.e.i = r;
      return out;
    }
    case Kind::K: case Kind::Ku: {
      if (undef) return undefined();
      __int128 v = i;
      if (real) {
        const double rr = round_half_away(d);
        if (!(std::fabs(rr) < 332306998946228968225951765070086144.0)) return refused();
        v = static_cast<__int128>(rr);
      }
      const __int128 stored = col.kind == Kind::Ku ? v - (static_cast<__int128>(1) << 63) : v;
      if (stored < LLONG_MIN || stored > LLONG_MAX) return refused();
      if (col.has_tnull && stored == col.tnull) return refused();
      out.e.i = stored;
      return out;
    }
    case Kind::Iu: case Kind::Js: {
      if (undef) return undefined();
      if (!std::isfinite(x)) return refused();
      const double rr = col.kind == Kind::Iu ? round_half_away(x - 32768) : round_half_away((x - 10) / 2);
      if (!of_code(int_code(col.kind), static_cast<__int128>(std::clamp(rr, -1e19, 1e19))) ||
          !(std::fabs(rr) < 3e9))
        return refused();
      long long null = 0;
      if (col.read_null(null) && static_cast<long long>(rr) == null) return refused();
      out.e.i = static_cast<long long>(rr);
      return out;
    }
    case Kind::E: {
      if (undef) return undefined();
      if (type == 'd' && std::isfinite(d) && std::fabs(d) > FLT_MAX) return refused();
      out.e.d = static_cast<double>(static_cast<float>(x));
      return out;
    }
    case Kind::D: {
      if (undef) return undefined();
      out.e.d = x;
      return out;
    }
    case Kind::AF: {
      if (undef) return undefined();
      if (!std::isfinite(x)) return refused();
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.4f", x);
      if (std::strlen(buf) > 12) return refused();
      out.e.d = std::strtod(buf, nullptr);
      return out;
    }
    case Kind::L: {
      if (undef) return undefined();
      out.e.i = x != 0 || std::isnan(x) ? 1 : 0;
      return out;
    }
    default: return refused();
  }
}

// The outcome of a put of call `c` into element `element` of column `col`.
Outcome put_outcome(const Column& col, const Call& c, int element = 1) {
  Outcome out;
  if (col.kind == Kind::A || col.kind == Kind::AA) {
    if (c.type == 't') {
      out.e.s = c.t.substr(0, 8);
      while (!out.e.s.empty() && out.e.s.back() == ' ') out.e.s.pop_back();
      return out;
    }
    if (c.type == 'i') {
      if (c.i == kIndefI) {
        out.what = Outcome::kUndefined;
        return out;
      }
      out.e.s = std::to_string(c.i).substr(0, 8);
      return out;
    }
    out.what = Outcome::kRefused;  // not generated
    return out;
  }
  if (c.type == 'b') return put_number(col, 'd', static_cast<double>(c.i), 0, element);
  if (c.type == 't') {
    // A text is read as a number of the column's type, an unreadable one
    // undefined.
    const bool number = c.t != "INDEF" && c.t != "zz";
    if (col.kind == Kind::L) {
      Outcome o;
      o.what = Outcome::kRefused;  // not generated
      return o;
    }
    if (!number) return put_number(col, 'i', 0, kIndefI);
    // As the number it reads as: a 64-bit column's integer digit for
    // digit, any other number as a double.
    if (col.kind == Kind::K || col.kind == Kind::Ku) return put_number(col, 'i', 0, std::atoll(c.t.c_str()), element);
    return put_number(col, 'd', std::strtod(c.t.c_str(), nullptr), 0, element);
  }
  return put_number(col, c.type, c.d, c.i, element);
}

// A new cell of a column: undefined as its kind makes it.
std::vector<Elem> new_cell(const Column& col) {
  std::vector<Elem> cell(static_cast<std::size_t>(nelem(col.kind)));
  for (Elem& e : cell) {
    switch (col.null_kind()) {
      case Column::kWaits: e.waits = true; break;
      case Column::kBlank: break;
      case Column::kNone:
        e.i = col.kind == Kind::Iu ? -32768 : col.kind == Kind::Js ? -5 : col.kind == Kind::Ku ? LLONG_MIN : 0;
        break;
      case Column::kNull:
        if (col.kind == Kind::E || col.kind == Kind::D) e.d = std::nan("");
        else if (col.kind == Kind::L || col.kind == Kind::AF || col.kind == Kind::AI) e.null = true;
        else if (int_code(col.kind) != 0) e.i = col.tnull;
        break;
    }
  }
  return cell;
}

// Sets an element undefined as its column's kind does (the caller
// refused kNone).
void undefine(Column& col, Elem& e) {
  e = Elem();
  switch (col.null_kind()) {
    case Column::kWaits: e.waits = true; break;
    case Column::kNull:
      if (col.kind == Kind::E || col.kind == Kind::D) e.d = std::nan("");
      else if (col.kind == Kind::L || col.kind == Kind::AF || col.kind == Kind::AI) e.null = true;
      else if (int_code(col.kind) != 0) e.i = col.tnull;
      break;
    default: break;
  }
}

// The null the library gives a column whose cells wait (fits_nulls.cpp,
// docs/tables.md): its preferred value where no other cell holds it, else
// the first free from the far end of the type; false where none is (or,
// of a J column whose TNULL is outside 32 bits, a cell holds its low bits).
bool choose_null(const Column& col, long long& v) {
  if (col.kind == Kind::AI || col.kind == Kind::AF) {
    std::vector<bool> starts(256, false);
    for (const auto& cell : col.rows)
      if (!cell[0].waits) {
        const std::string f = ascii_field(col, cell[0]);
        starts[static_cast<unsigned char>(f[0])] = true;
      }
    for (char ch : std::string("*?#!@$%&~^=:;|/<>_ABCFGHIJKLMNOPQRSTUVWXYZ"))
      if (!starts[static_cast<unsigned char>(ch)]) {
        v = ch;
        return true;
      }
    return false;
  }
  std::vector<__int128> held;
  for (const auto& cell : col.rows)
    for (const Elem& e : cell)
      if (!e.waits) held.push_back(e.i);
  long long low = 0;
  if (col.has_tnull && !col.tnull_of_type() && col.read_null(low) &&
      std::find(held.begin(), held.end(), static_cast<__int128>(low)) != held.end())
    return false;
  const int code = int_code(col.kind);
  const long long preferred = code == TBYTE ? 255 : code == TSHORT ? kIndefS : code == TLONG ? kIndefI : LLONG_MIN;
  auto free = [&](__int128 x) { return std::find(held.begin(), held.end(), x) == held.end(); };
  if (free(preferred)) {
    v = preferred;
    return true;
  }
  for (__int128 x = code == TBYTE ? 255 : code == TSHORT ? SHRT_MIN : code == TLONG ? INT_MIN : LLONG_MIN;
       of_code(code, x); x += code == TBYTE ? -1 : 1)
    if (free(x)) {
      v = static_cast<long long>(x);
      return true;
    }
  return false;
}

// The columns with waiting cells take their nulls (a read, a header
// change, a column added, the close): false, naming none, where one
// cannot (its index in `which`).
bool settle(std::vector<Column>& cols, int& which) {
  std::vector<std::pair<std::size_t, long long>> chosen;
  for (std::size_t c = 0; c < cols.size(); ++c) {
    bool waits = false;
    for (const auto& cell : cols[c].rows)
      for (const Elem& e : cell) waits = waits || e.waits;
    if (!waits) continue;
    long long v = 0;
    if (!choose_null(cols[c], v)) {
      which = static_cast<int>(c);
      return false;
    }
    chosen.emplace_back(c, v);
  }
  for (const auto& [c, v] : chosen) {
    Column& col = cols[c];
    col.has_tnull = true;
    if (col.kind == Kind::AI || col.kind == Kind::AF) col.tnull_text = std::string(1, static_cast<char>(v));
    else col.tnull = v;
    for (auto& cell : col.rows)
      for (Elem& e : cell)
        if (e.waits) {
          e = Elem();
          if (col.kind == Kind::AI || col.kind == Kind::AF) e.null = true;
          else e.i = v;
        }
  }
  return true;
}

// ---- what the judges read -------------------------------------------------------------------------

std::string hex(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string int_text(__int128 v) {
  if (v == 0) return "0";
  const bool neg = v < 0;
  std::string s;
  for (; v != 0; v /= 10) s.insert(s.begin(), static_cast<char>('0' + std::abs(static_cast<int>(v % 10))));
  return neg ? "-" + s : s;
}

// A float's token: the bits of its double, "null" for a NaN.
std::string float_hex(double d) {
  if (std::isnan(d)) return "null";
  unsigned long long bits = 0;
  std::memcpy(&bits, &d, sizeof bits);
  char buf[32];
  std::snprintf(buf, sizeof buf, "f:%016llx", bits);
  return buf;
}

// The judge's token of element e of a column: "null", "i:N", "f:...",
// "s:hex", "x:bits".
std::string token(const Column& col, const std::vector<Elem>& cell, int e) {
  const Elem& v = cell[static_cast<std::size_t>(e)];
  if (v.waits) return "null";
  switch (col.kind) {
    case Kind::E: case Kind::D: return float_hex(v.d);
    case Kind::AF: return v.null ? "null" : float_hex(v.d);
    case Kind::AI: return v.null ? "null" : "i:" + int_text(v.i);
    case Kind::L: return v.null ? "null" : v.i != 0 ? "i:1" : "i:0";
    case Kind::A: case Kind::AA: {
      std::string t = v.s;
      while (!t.empty() && t.back() == ' ') t.pop_back();
      return "s:" + hex(t);
    }
    case Kind::X: {
      std::string bits;
      for (const Elem& b : cell)
        for (int k = 7; k >= 0; --k) bits += ((b.i >> k) & 1) != 0 ? '1' : '0';
      return "x:" + bits.substr(0, 9);
    }
    default: break;
  }
  if (col.tnull_of_type() && v.i == col.tnull) return "null";
  if (col.kind == Kind::Iu) return "i:" + int_text(v.i + 32768);
  if (col.kind == Kind::Js) return "i:" + int_text(v.i * 2 + 10);
  if (col.kind == Kind::Ku) return "i:" + int_text(v.i + (static_cast<__int128>(1) << 63));
  return "i:" + int_text(v.i);
}

// The lines the judge prints of a table as the model holds it.
std::vector<std::string> expected_lines(const std::vector<Column>& cols, const std::map<std::string, std::string>& keys) {
  std::vector<std::string> out;
  const int rows = cols.empty() ? 0 : static_cast<int>(cols[0].rows.size());
  out.push_back("N " + std::to_string(rows));
  for (const Column& c : cols)
    for (int r = 0; r < rows; ++r) {
      const int n = c.kind == Kind::X ? 1 : nelem(c.kind);
      for (int e = 0; e < n; ++e)
        out.push_back("c " + c.name + " " + std::to_string(r + 1) + " " + std::to_string(e + 1) + " " +
                      token(c, c.rows[static_cast<std::size_t>(r)], e));
    }
  for (const auto& [k, v] : keys) out.push_back("H " + k + " " + hex(v));
  std::sort(out.begin(), out.end());
  return out;
}

// The CONTINUE cards of the header of HDU 1 of a file, as CFITSIO reads it.
int continue_cards(const std::string& path) {
  int n = 0;
  for (const std::string& card : fitstest::cards_of(path, 1)) n += card.rfind("CONTINUE", 0) == 0;
  return n;
}

// The astropy program that prints, for each file given, "F path" and the
// lines expected_lines makes, as astropy reads the stored values.
const char* kJudge = R"PY(
import numpy as np, struct
for path in sys.argv[1:]:
    print('F', path)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter('always')
        h = fits.open(path, checksum=True)
        hdr = h[1].header
        ascii = hdr['XTENSION'].strip() == 'TABLE'
        data = h[1].data
        raw = None if data is None else data._get_raw_data() if ascii else data.base
        rows = hdr['NAXIS2']
        lines = ['N %d' % rows]
        for n in range(1, hdr['TFIELDS'] + 1):
            name = hdr['TTYPE%d' % n]
            form = hdr['TFORM%d' % n].strip()
            tnull = hdr.get('TNULL%d' % n)
            scal = hdr.get('TSCAL%d' % n, 1)
            zero = hdr.get('TZERO%d' % n, 0)
            for r in range(rows):
                if ascii:
                    field = bytes(raw[name][r]).decode('ascii')
                    if form.startswith('A'):
                        tok = 's:' + field.rstrip(' ').encode().hex()
                    elif tnull is not None and field.strip() == str(tnull).strip():
                        tok = 'null'
                    elif form.startswith('I'):
                        tok = 'i:%d' % int(field)
                    else:
                        tok = 'f:' + struct.pack('>d', float(field.replace('D', 'E'))).hex()
                    lines.append('c %s %d 1 %s' % (name, r + 1, tok))
                    continue
                letter = form[-1]
                cell = raw[name][r]
                if letter == 'X':
                    bits = ''.join('1' if b else '0' for b in h[1].data[name][r])
                    lines.append('c %s %d 1 x:%s' % (name, r + 1, bits))
                    continue
                if letter == 'A':
                    b = bytes(cell).split(b'\0')[0].rstrip(b' ')
                    lines.append('c %s %d 1 s:%s' % (name, r + 1, b.hex()))
                    continue
                for e, x in enumerate(np.atleast_1d(cell)):
                    if letter in 'ED':
                        tok = 'null' if np.isnan(x) else 'f:' + struct.pack('>d', float(x)).hex()
                    elif letter == 'L':
                        tok = {84: 'i:1', 70: 'i:0'}.get(int(x), 'null')
                    elif isinstance(tnull, int) and int(x) == tnull:
                        tok = 'null'
                    else:
                        tok = 'i:%d' % (int(x) * int(scal) + int(zero))
                    lines.append('c %s %d %d %s' % (name, r + 1, e + 1, tok))
        for card in hdr.cards:
            if card.keyword.startswith('ZOR'):
                lines.append('H %s %s' % (card.keyword, str(card.value).encode().hex()))
        h.close()
    for w in caught:
        lines.append('WARNING %s %s' % (w.category.__name__, w.message))
    for l in sorted(lines):
        print(l)
)PY";

// fitsverify's counts of errors and warnings of a file, as "E W".
std::pair<int, int> verify_counts(const std::string& path) {
  const std::string report = fitstest::verify(path);
  const std::size_t at = report.find("Verification found ");
  if (at == std::string::npos) return {1000, 1000};
  int w = 0, e = 0;
  std::sscanf(report.c_str() + at, "Verification found %d warning(s) and %d error(s)", &w, &e);
  return {e, w};
}

// The bytes of HDU `hdu` (from 0) of a file.
std::string hdu_bytes(const std::string& path, int hdu) {
  const std::vector<std::string> all = fitstest::hdu_bytes(path);
  return hdu < static_cast<int>(all.size()) ? all[static_cast<std::size_t>(hdu)] : std::string();
}

// ---- a case run ------------------------------------------------------------------------------------

// A file of a session to judge later: its path, what the model says the
// judge prints, and the counts fitsverify may give at most.
struct Judged {
  std::string path, what;
  std::vector<std::string> lines;
  std::pair<int, int> most;
};

// Runs the sessions of `c` on a file of its spec in `dir`: each call held
// against the model at once (problems into `bad`), each session's file
// kept for the judges (`judged`).
void run_case(const Case& c, const std::string& dir, std::vector<std::string>& bad, std::vector<Judged>& judged) {
  const std::string name = "s" + std::to_string(c.seed);
  const std::string path = dir + "/" + name + ".fits";
  auto fail = [&](const std::string& what) { bad.push_back(name + ": " + what); };
  if (const int status = write_file(c.spec, path); status != 0) {
    fail("CFITSIO could not write the file: status " + std::to_string(status));
    return;
  }
  const std::pair<int, int> made = verify_counts(path);
  std::vector<Column> cols = c.spec.cols;
  std::map<std::string, std::string> keys;
  int continues = 0;
  if (c.spec.longstring > 0) {
    keys["ZORLONG"] = fitstest::long_string(path, 1, "ZORLONG");
    continues = continue_cards(path);
  }
  int added = 0;
  for (std::size_t s = 0; s < c.sessions.size(); ++s) {
    const std::string where = "session " + std::to_string(s + 1);
    const std::vector<Column> before = cols;
    const auto keys_before = keys;
    const int continues_before = continues;
    const std::string file_before = fitstest::slurp(path);
    const std::string other = hdu_bytes(path, 2);
    TablePtr tp = c_tbtopn((path + "[1]").c_str(), TBL_READ_WRITE, nullptr);
    if (c_voserr() != 0) {
      fail(where + ": open: " + c_voserrmsg());
      return;
    }
    auto column = [&](int i) { return c_tbcnum(tp, i + 1); };
    auto refusal = [&](const std::string& call, bool expected, const std::vector<int>& named) {
      const bool got = c_voserr() != 0;
      const std::string msg = got ? c_voserrmsg() : "";
      if (got != expected) {
        fail(where + ": " + call + (got ? " refused: " + msg : " kept, the model refuses it"));
        return false;
      }
      if (got) {
        bool names = false;
        for (int n : named)
          names = names || msg.find("`" + cols[static_cast<std::size_t>(n)].name + "'") != std::string::npos;
        if (!names) fail(where + ": " + call + " refused naming no column of it: " + msg);
      }
      return true;
    };
    auto grow = [&](int row) {
      while (static_cast<int>(cols[0].rows.size()) < row)
        for (Column& col : cols) col.rows.push_back(new_cell(col));
    };
    const bool trace = std::getenv("QUOREL_FITS_SESSION_TRACE") != nullptr;
    for (const Call& call : c.sessions[s]) {
      if (call.col >= static_cast<int>(cols.size())) continue;
      Column& col = cols[static_cast<std::size_t>(call.col)];
      const std::string what = "call on " + col.name + " row " + std::to_string(call.row);
      if (trace)
        std::fprintf(stderr, "%s %s: call %d on %s (kind %d) row %d type %c d %.17g i %lld t '%s' first %d n %d\n",
                     name.c_str(), where.c_str(), static_cast<int>(call.what), col.name.c_str(),
                     static_cast<int>(col.kind), call.row, call.type, call.d, call.i, call.t.c_str(), call.first, call.n);
      if (trace)
        std::fprintf(stderr, "  col2 %d last %d; rows before %zu, library %d\n", call.col2, call.last,
                     cols[0].rows.size(), c_tbpsta(tp, TBL_NROWS));
      switch (call.what) {
        case Call::kPut: {
          if ((col.kind == Kind::A || col.kind == Kind::AA) && call.type != 't' && call.type != 'i') break;
          if (col.kind == Kind::L && call.type == 't') break;
          const Outcome o = put_outcome(col, call);
          ColumnPtr cp = column(call.col);
          switch (call.type) {
            case 'd': c_tbeptd(tp, cp, call.row, call.d); break;
            case 'r': c_tbeptr(tp, cp, call.row, static_cast<float>(call.d)); break;
            case 'i': c_tbepti(tp, cp, call.row, static_cast<int>(call.i)); break;
            case 's': c_tbepts(tp, cp, call.row, static_cast<short>(call.i)); break;
            case 'b': c_tbeptb(tp, cp, call.row, static_cast<int>(call.i)); break;
            case 't': c_tbeptt(tp, cp, call.row, call.t.c_str()); break;
          }
          const std::string desc = std::string("put ") + call.type + " " +
                                   (call.type == 'd' || call.type == 'r' ? vos_text(call.d) : call.type == 't' ? call.t : std::to_string(call.i)) +
                                   " into " + what;
          if (!refusal(desc, o.what == Outcome::kRefused, {call.col})) break;
          if (o.what == Outcome::kRefused) break;
          grow(call.row);
          Elem& e = col.rows[static_cast<std::size_t>(call.row - 1)][0];
          if (o.what == Outcome::kUndefined) undefine(col, e);
          else e = o.e;
          break;
        }
        case Call::kArray: {
          if (nelem(col.kind) < 2) break;
          const int n = std::min(call.n, nelem(col.kind) - call.first + 1);
          if (n < 1) break;
          std::vector<Outcome> outs;
          bool refused = false;
          for (int k = 0; k < n; ++k) {
            Call one = call;
            // The next values a step on, as the put's type holds them.
            one.i = call.type == 's' ? static_cast<short>(call.i + k) : static_cast<int>(call.i + k);
            one.d = call.d + k;
            outs.push_back(put_outcome(col, one, call.first + k));
            refused = refused || outs.back().what == Outcome::kRefused;
          }
          ColumnPtr cp = column(call.col);
          if (call.type == 'd') {
            std::vector<double> v;
            for (int k = 0; k < n; ++k) v.push_back(call.d + k);
            c_tbaptd(tp, cp, call.row, v.data(), call.first, n);
          } else if (call.type == 's') {
            std::vector<short> v;
            for (int k = 0; k < n; ++k) v.push_back(static_cast<short>(call.i + k));
            c_tbapts(tp, cp, call.row, v.data(), call.first, n);
          } else {
            std::vector<int> v;
            for (int k = 0; k < n; ++k) v.push_back(static_cast<int>(call.i + k));
            c_tbapti(tp, cp, call.row, v.data(), call.first, n);
          }
          if (!refusal("array put into " + what, refused, {call.col}) || refused) break;
          grow(call.row);
          for (int k = 0; k < n; ++k) {
            Elem& e = col.rows[static_cast<std::size_t>(call.row - 1)][static_cast<std::size_t>(call.first - 1 + k)];
            if (outs[static_cast<std::size_t>(k)].what == Outcome::kUndefined) undefine(col, e);
            else e = outs[static_cast<std::size_t>(k)].e;
          }
          break;
        }
        case Call::kUndefine: {
          if (call.row > static_cast<int>(col.rows.size())) break;
          std::vector<int> which = {call.col};
          if (call.col2 >= 0 && call.col2 < static_cast<int>(cols.size()) && call.col2 != call.col) which.push_back(call.col2);
          bool refused = false;
          for (int w : which) refused = refused || cols[static_cast<std::size_t>(w)].null_kind() == Column::kNone;
          std::vector<ColumnPtr> cps;
          for (int w : which) cps.push_back(column(w));
          c_tbrudf(tp, cps.data(), static_cast<int>(cps.size()), call.row);
          if (!refusal("undefine " + what, refused, which) || refused) break;
          for (int w : which)
            for (Elem& e : cols[static_cast<std::size_t>(w)].rows[static_cast<std::size_t>(call.row - 1)])
              undefine(cols[static_cast<std::size_t>(w)], e);
          break;
        }
        case Call::kDelete: {
          const int rows = static_cast<int>(col.rows.size());
          if (call.row > rows) break;
          const int last = std::min(call.last, rows);
          c_tbrdel(tp, call.row, last);
          if (!refusal("delete rows " + std::to_string(call.row) + ".." + std::to_string(last), false, {})) break;
          for (Column& cc : cols) cc.rows.erase(cc.rows.begin() + (call.row - 1), cc.rows.begin() + last);
          break;
        }
        case Call::kRead: case Call::kLongString: case Call::kKeyword: case Call::kAddColumn: {
          // Each reaches the file as a whole: the waiting cells take their
          // nulls first, or it is refused naming the column that can't.
          if (call.what == Call::kRead && call.row > static_cast<int>(col.rows.size())) break;
          if (call.what == Call::kLongString && c.spec.longstring == 0) break;
          int which = -1;
          std::vector<Column> settled = cols;
          const bool ok = settle(settled, which);
          double got = 0;
          ColumnPtr added_cp = nullptr;
          std::string add_name = "Z" + std::to_string(++added);
          if (call.what == Call::kRead) c_tbegtd(tp, column(call.col), call.row, &got);
          else if (call.what == Call::kLongString) c_tbhptt(tp, "ZORLONG", call.t.c_str());
          else if (call.what == Call::kKeyword) c_tbhadt(tp, ("ZORK" + std::to_string(added)).c_str(), call.t.c_str());
          else {
            const int type = call.type == 'i' ? TBL_TY_INT : call.type == 's' ? TBL_TY_SHORT : call.type == 'd' ? TBL_TY_DOUBLE
                           : call.type == 'r' ? TBL_TY_REAL : call.type == 'b' ? TBL_TY_BOOL : -8;
            c_tbcdef1(tp, &added_cp, add_name.c_str(), "", "", type, 1);
          }
          if (!ok) {
            refusal("call reaching the file", true, {which});
            break;
          }
          if (call.what == Call::kRead) {
            // A read may be refused for a value the library can't tell
            // from an undefined one; it names the column then.
            if (c_voserr() != 0) {
              refusal("read of " + what, true, {call.col});
              cols = settled;
              break;
            }
          } else if (!refusal("call reaching the file", false, {})) {
            break;
          }
          cols = settled;
          if (call.what == Call::kLongString) {
            keys["ZORLONG"] = call.t;
            while (!keys["ZORLONG"].empty() && keys["ZORLONG"].back() == ' ') keys["ZORLONG"].pop_back();
            continues = 0;
          } else if (call.what == Call::kKeyword) {
            std::string v = call.t;
            while (!v.empty() && v.back() == ' ') v.pop_back();
            keys["ZORK" + std::to_string(added)] = v;
          } else if (call.what == Call::kAddColumn) {
            Column nc;
            nc.name = add_name;
            nc.kind = call.type == 'i' ? Kind::J : call.type == 's' ? Kind::I : call.type == 'd' ? Kind::D
                    : call.type == 'r' ? Kind::E : call.type == 'b' ? Kind::L : Kind::A;
            if (call.type == 'i' || call.type == 's') {
              nc.has_tnull = true;
              nc.tnull = call.type == 'i' ? kIndefI : kIndefS;
            }
            for (std::size_t r = 0; r < cols[0].rows.size(); ++r) nc.rows.push_back(new_cell(nc));
            cols.push_back(nc);
          }
          break;
        }
      }
    }
    // The close: the waiting cells take their nulls, or the session is
    // refused naming the column that can't, and the file is as it was.
    int which = -1;
    std::vector<Column> settled = cols;
    const bool ok = settle(settled, which);
    c_tbtclo(tp);
    if (!ok) {
      refusal("close", true, {which});
      cols = before;
      keys = keys_before;
      continues = continues_before;
      if (fitstest::slurp(path) != file_before) fail(where + ": the file changed, though its session was refused");
      continue;
    }
    if (!refusal("close", false, {})) return;
    cols = settled;
    if (hdu_bytes(path, 2) != other) fail(where + ": the other table's bytes changed");
    Judged j;
    j.path = dir + "/" + name + "-" + std::to_string(s + 1) + ".fits";
    std::remove(j.path.c_str());
    std::ofstream(j.path, std::ios::binary) << fitstest::slurp(path);
    j.what = name + " " + where;
    j.lines = expected_lines(cols, keys);
    if (continue_cards(path) != continues)
      fail(where + ": " + std::to_string(continue_cards(path)) + " CONTINUE cards, the model says " +
           std::to_string(continues));
    j.most = made;
    judged.push_back(j);
  }
}

// ---- the judges, shrinking, the tests --------------------------------------------------------------

// Judges the files of `judged`: fitsverify each (no more errors or
// warnings than the file made had), astropy all at once (each cell and
// keyword as the model says, no warning); removes them.  The problems.
std::vector<std::string> judge(const std::vector<Judged>& judged) {
  std::vector<std::string> bad;
  for (const Judged& j : judged) {
    const std::pair<int, int> got = verify_counts(j.path);
    if (got.first > j.most.first || got.second > j.most.second) {
      std::string lines;
      std::istringstream report(fitstest::verify(j.path));
      for (std::string l; std::getline(report, l);)
        if (l.find("*** ") != std::string::npos) lines += "\n  " + l;
      bad.push_back(j.what + ": fitsverify: " + std::to_string(got.first) + " errors, " +
                    std::to_string(got.second) + " warnings (the file made had " +
                    std::to_string(j.most.first) + ", " + std::to_string(j.most.second) + ")" + lines);
    }
  }
  if (have_astropy() && !judged.empty()) {
    std::string args;
    for (const Judged& j : judged) args += " " + quorel_testing::shell_word(j.path);
    const std::string prelude =
        "import sys, warnings\n"
        "from astropy.io import fits\n";
    const std::string out = fitstest::run("/usr/bin/python3 -c " + quorel_testing::shell_word(prelude + kJudge) +
                                          args + " 2>&1");
    std::map<std::string, std::vector<std::string>> read;
    std::string at;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("F ", 0) == 0) at = line.substr(2);
      else read[at].push_back(line);
    }
    for (const Judged& j : judged) {
      const auto it = read.find(j.path);
      if (it == read.end()) {
        bad.push_back(j.what + ": astropy read nothing: " + out.substr(0, 2000));
        continue;
      }
      const std::vector<std::string>& got = it->second;
      for (const std::string& l : got)
        if (l.rfind("WARNING", 0) == 0) bad.push_back(j.what + ": astropy: " + l);
      std::vector<std::string> want = j.lines, cells;
      for (const std::string& l : got)
        if (l.rfind("WARNING", 0) != 0) cells.push_back(l);
      std::vector<std::string> missing, extra;
      std::set_difference(want.begin(), want.end(), cells.begin(), cells.end(), std::back_inserter(missing));
      std::set_difference(cells.begin(), cells.end(), want.begin(), want.end(), std::back_inserter(extra));
      for (std::size_t k = 0; k < std::max(missing.size(), extra.size()) && k < 6; ++k)
        bad.push_back(j.what + ": model " + (k < missing.size() ? missing[k] : "-") + " / astropy " +
                      (k < extra.size() ? extra[k] : "-"));
    }
  }
  for (const Judged& j : judged) std::remove(j.path.c_str());
  return bad;
}

// What a shrunk case keeps of the case of its seed: the columns, the
// rows and the calls of each session (indexes), and whether the file has
// its checksum and long string.
struct Kept {
  std::uint64_t seed = 0;
  std::vector<int> cols, rows;
  std::vector<std::vector<int>> calls;
  bool plain = false;  // no CHECKSUM, no long string
};

Kept whole(const Case& c) {
  Kept k;
  k.seed = c.seed;
  for (std::size_t i = 0; i < c.spec.cols.size(); ++i) k.cols.push_back(static_cast<int>(i));
  for (int r = 0; r < c.spec.rows(); ++r) k.rows.push_back(r);
  for (const auto& s : c.sessions) {
    k.calls.emplace_back();
    for (std::size_t i = 0; i < s.size(); ++i) k.calls.back().push_back(static_cast<int>(i));
  }
  return k;
}

// The case of k's seed with only what k keeps (calls on a column dropped
// go too).
Case apply(const Kept& k) {
  const Case full = make_case(k.seed);
  Case c = full;
  c.spec.cols.clear();
  std::map<int, int> index;
  for (int i : k.cols) {
    if (i < 0 || i >= static_cast<int>(full.spec.cols.size())) continue;
    Column col = full.spec.cols[static_cast<std::size_t>(i)];
    col.rows.clear();
    for (int r : k.rows)
      if (r >= 0 && r < full.spec.rows()) col.rows.push_back(full.spec.cols[static_cast<std::size_t>(i)].rows[static_cast<std::size_t>(r)]);
    index[i] = static_cast<int>(c.spec.cols.size());
    c.spec.cols.push_back(col);
  }
  if (k.plain) {
    c.spec.checksum = false;
    c.spec.longstring = 0;
  }
  for (std::size_t s = 0; s < c.sessions.size(); ++s) {
    c.sessions[s].clear();
    if (s >= k.calls.size()) continue;
    for (int i : k.calls[s]) {
      if (i < 0 || i >= static_cast<int>(full.sessions[s].size())) continue;
      Call call = full.sessions[s][static_cast<std::size_t>(i)];
      if (index.count(call.col) == 0) continue;
      call.col = index[call.col];
      call.col2 = index.count(call.col2) != 0 ? index[call.col2] : -1;
      c.sessions[s].push_back(call);
    }
  }
  return c;
}

std::string kept_text(const Kept& k) {
  std::ostringstream out;
  out << "seed " << k.seed << "\ncols";
  for (int i : k.cols) out << " " << i;
  out << "\nrows";
  for (int r : k.rows) out << " " << r;
  out << "\ncalls";
  for (const auto& s : k.calls) {
    out << " ";
    for (std::size_t i = 0; i < s.size(); ++i) out << (i > 0 ? "," : "") << s[i];
    if (s.empty()) out << "-";
  }
  out << "\n" << (k.plain ? "plain\n" : "");
  return out.str();
}

Kept parse_kept(const std::string& text) {
  Kept k;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "seed") words >> k.seed;
    else if (key == "plain") k.plain = true;
    else if (key == "cols" || key == "rows")
      for (int v; words >> v;) (key == "cols" ? k.cols : k.rows).push_back(v);
    else if (key == "calls")
      for (std::string s; words >> s;) {
        k.calls.emplace_back();
        if (s == "-") continue;
        std::istringstream list(s);
        for (std::string v; std::getline(list, v, ',');) k.calls.back().push_back(std::atoi(v.c_str()));
      }
  }
  return k;
}

std::vector<std::string> problems(const Case& c, const std::string& dir) {
  std::vector<std::string> bad;
  std::vector<Judged> judged;
  run_case(c, dir, bad, judged);
  const std::vector<std::string> more = judge(judged);
  bad.insert(bad.end(), more.begin(), more.end());
  std::remove((dir + "/s" + std::to_string(c.seed) + ".fits").c_str());
  return bad;
}

// The smallest case found, dropping calls, columns, rows and the extras
// one at a time while it still fails.
Kept shrink(Kept k, const std::string& dir) {
  auto fails = [&](const Kept& t) { return !problems(apply(t), dir).empty(); };
  for (bool smaller = true; smaller;) {
    smaller = false;
    if (!k.plain) {
      Kept t = k;
      t.plain = true;
      if (fails(t)) k = t, smaller = true;
    }
    for (std::size_t s = 0; s < k.calls.size(); ++s)
      for (std::size_t i = k.calls[s].size(); i-- > 0;) {
        Kept t = k;
        t.calls[s].erase(t.calls[s].begin() + static_cast<long>(i));
        if (fails(t)) k = t, smaller = true;
      }
    for (std::size_t i = k.cols.size(); i-- > 0 && k.cols.size() > 1;) {
      Kept t = k;
      t.cols.erase(t.cols.begin() + static_cast<long>(i));
      if (fails(t)) k = t, smaller = true;
    }
    for (std::size_t i = k.rows.size(); i-- > 0;) {
      Kept t = k;
      t.rows.erase(t.rows.begin() + static_cast<long>(i));
      if (fails(t)) k = t, smaller = true;
    }
  }
  return k;
}

// Runs the seeds' cases, all judged at once; a failing seed is shrunk and
// its case given (to be kept in fits_session_kept/).  The problems.
std::vector<std::string> run_seeds(const std::vector<std::uint64_t>& seeds, const std::string& dir) {
  std::vector<std::string> bad;
  std::vector<Judged> judged;
  std::map<std::string, std::uint64_t> seed_of;
  for (std::uint64_t seed : seeds) run_case(make_case(seed), dir, bad, judged);
  const std::vector<std::string> more = judge(judged);
  bad.insert(bad.end(), more.begin(), more.end());
  std::vector<std::uint64_t> failed;
  for (const std::string& b : bad) {
    const std::uint64_t seed = std::strtoull(b.c_str() + 1, nullptr, 10);
    if (std::find(failed.begin(), failed.end(), seed) == failed.end()) failed.push_back(seed);
  }
  const char* no_shrink = std::getenv("QUOREL_FITS_SESSION_SHRINK");
  if (no_shrink != nullptr && std::string(no_shrink) == "0") return bad;
  for (std::uint64_t seed : failed) {
    const Kept k = shrink(whole(make_case(seed)), dir);
    const std::vector<std::string> left = problems(apply(k), dir);
    bad.push_back("seed " + std::to_string(seed) + " shrunk to the case (keep it in fits_session_kept/" +
                  std::to_string(seed) + ".txt):\n" + kept_text(k) + "which fails so:\n" +
                  (left.empty() ? std::string("(no longer)") : left.front()));
  }
  return bad;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

class FitsSession : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { c_vosinit(); }
  quorel_testing::ScratchDir dir_{"tbsession"};
};

// Seeds the test command runs.
const std::vector<std::uint64_t> kSeeds = [] {
  std::vector<std::uint64_t> seeds;
  if (const char* only = std::getenv("QUOREL_FITS_SESSION_SEEDS")) {
    std::istringstream in(only);
    for (std::string s; std::getline(in, s, ',');) seeds.push_back(std::strtoull(s.c_str(), nullptr, 10));
    return seeds;
  }
  for (std::uint64_t s = 1; s <= 24; ++s) seeds.push_back(s);
  return seeds;
}();

// The fixed seeds: every call of every session kept or refused as the
// model says, every cell and keyword as astropy reads it.
TEST_F(FitsSession, RandomSessionsKeepEveryValueOrRefuseByName) {
  if (!have_astropy()) GTEST_SKIP() << fitstest::kNoAstropy;
  const std::vector<std::string> bad = run_seeds(kSeeds, dir_.path(""));
  EXPECT_TRUE(bad.empty()) << joined(bad);
}

// The cases once found failing, shrunk and kept.
TEST_F(FitsSession, KeptCasesKeepEveryValueOrRefuseByName) {
  if (!have_astropy()) GTEST_SKIP() << fitstest::kNoAstropy;
  std::vector<std::string> bad;
  std::vector<std::string> names;
  if (DIR* d = ::opendir(QUOREL_FITS_SESSION_KEPT)) {
    while (const dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".txt") == 0) names.push_back(n);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  // Every case run, then all judged at once (one astropy).
  std::vector<Judged> judged;
  for (const std::string& n : names) {
    const Kept k = parse_kept(fitstest::slurp(std::string(QUOREL_FITS_SESSION_KEPT) + "/" + n));
    std::vector<std::string> found;
    run_case(apply(k), dir_.path(""), found, judged);
    for (const std::string& b : found) bad.push_back(n + ": " + b);
  }
  for (const std::string& b : judge(judged)) bad.push_back(b);
  EXPECT_TRUE(bad.empty()) << joined(bad);
}

// Random seeds for the seconds QUOREL_FITS_SESSION_SECONDS gives
// (scripts/fits_random.sh); skipped without it.
TEST_F(FitsSession, LongerRunOfRandomSeeds) {
  const char* env = std::getenv("QUOREL_FITS_SESSION_SECONDS");
  if (env == nullptr || std::atoi(env) <= 0) GTEST_SKIP() << "QUOREL_FITS_SESSION_SECONDS is not set";
  if (!have_astropy()) GTEST_SKIP() << fitstest::kNoAstropy;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(env));
  std::random_device rd;
  while (std::chrono::steady_clock::now() < end) {
    std::vector<std::uint64_t> seeds;
    for (int i = 0; i < 16; ++i) seeds.push_back((static_cast<std::uint64_t>(rd()) << 32) | rd());
    const std::vector<std::string> bad = run_seeds(seeds, dir_.path(""));
    ASSERT_TRUE(bad.empty()) << joined(bad);
  }
}

}  // namespace
