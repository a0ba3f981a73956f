// The generator of random sequences, and the shrinking of a failing one.
#include <algorithm>
#include <cfloat>
#include <random>
#include <set>
#include <cmath>
#include <cstring>

#include "runner.h"

namespace model {
namespace {

Op op_of(OpKind k) {
  Op op;
  op.kind = k;
  return op;
}

// One sequence in kLongOneIn is of a long table: a few thousand to some
// twenty thousand rows, put and read a whole column or a long range at a
// time, so that a column-ordered table's column blocks span one window of
// the file layer's buffers (64 KiB) and more; its length is cut to
// kLongLength operations, each check reading every cell.
constexpr uint64_t kLongOneIn = 8;
constexpr int kLongLeast = 2000, kLongMost = 20000;
constexpr int kLongLength = 16;
constexpr int kWindowBytes = 64 * 1024;

// A seed's own numbers apart from its sequence's (splitmix64): whether its
// table is long leaves the sequences of other seeds as they were.
uint64_t mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

class Gen {
 public:
  explicit Gen(uint64_t seed) : rng_(seed) {}

  Sequence make(uint64_t seed, int length) {
    Sequence s;
    s.seed = seed;
    if (mix(seed) % kLongOneIn == 0) return make_long(s, length);
    positional_ = chance(0.08);
    const int initial = pick(1, 5);
    for (int i = 0; i < initial; ++i) s.ops.push_back(defcol());
    s.ops.push_back(op_of(opCreate));
    created_ = true;
    for (int i = 0; i < length; ++i) {
      Op op = next(false);
      s.ops.push_back(op);
    }
    s.ops.push_back(op_of(opCheck));
    return s;
  }

  // A long table: scalar columns, the rows often allocated before the
  // creation, every column often put whole in turn, then whole columns,
  // long ranges and the other operations mixed.
  Sequence make_long(Sequence& s, int length) {
    // Often as many rows as make a block of doubles longer than a window
    // and one of ints shorter.
    long_ = chance(0.5) ? pick(kLongLeast, kLongMost) : pick(kWindowBytes / 8 + 1, kWindowBytes / 4 - 1);
    const int ncols = pick(2, 5);
    static const std::vector<int> kTypes = {tyDouble, tyDouble, tyInt, tyInt, tyShort, tyReal, tyBool, -5, -12};
    std::vector<int> types;
    for (int i = 0; i < ncols; ++i) types.push_back(one(kTypes));
    if (chance(0.5)) {
      // The widest numbers first and texts last, as tables are often laid out.
      auto bytes = [](int t) { return t < 0 ? -1000 : t == tyDouble ? 8 : t == tyShort ? 2 : 4; };
      std::stable_sort(types.begin(), types.end(), [&](int x, int y) { return bytes(x) > bytes(y); });
    }
    for (int i = 0; i < ncols; ++i) {
      Op op = defcol();
      op.a = types[i];
      op.b = 1;
      cols_.back().type = op.a;
      cols_.back().nelem = 1;
      s.ops.push_back(op);
    }
    if (chance(0.6)) {
      Op op = op_of(opAlloc);
      op.a = chance(0.5) ? long_ : pick(long_ / 2, long_ + long_ / 4);
      s.ops.push_back(op);
    }
    if (chance(0.15)) {
      Op op = op_of(opAlloc);
      op.a = pick(100, 5000);
      op.b = 1;
      s.ops.push_back(op);
    }
    s.ops.push_back(op_of(opCreate));
    created_ = true;
    if (chance(0.7)) {
      // In the order of definition (as a program fills a table column
      // by column), or any.
      std::vector<int> ids;
      for (const GCol& c : cols_) ids.push_back(c.id);
      if (chance(0.5)) std::shuffle(ids.begin(), ids.end(), rng_);
      for (int id : ids) s.ops.push_back(long_put(id, 1, long_));
    }
    for (int i = 0, n = std::min(length, kLongLength); i < n; ++i) s.ops.push_back(long_next());
    s.ops.push_back(op_of(opCheck));
    return s;
  }

 private:
  std::mt19937_64 rng_;
  struct GCol {
    int id, type, nelem;
    std::string name;
  };
  std::vector<GCol> cols_;
  std::set<std::string> kws_;
  int rows_ = 0;
  bool created_ = false, readonly_ = false, rsel_ = false, csel_ = false;
  bool positional_ = false;  // columns named c1, c2, ...
  int long_ = 0;             // rows of a long table
  int fills_ = 0;            // fills of column puts made

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
  template <typename T>
  const T& one(const std::vector<T>& v) { return v[pick(0, static_cast<int>(v.size()) - 1)]; }

  std::string word(int lo, int hi, const char* set) {
    std::string s;
    const int n = pick(lo, hi);
    const int k = static_cast<int>(std::strlen(set));
    for (int i = 0; i < n; ++i) s += set[pick(0, k - 1)];
    return s;
  }

  Op defcol() {
    Op op;
    op.kind = opDefCol;
    op.col = static_cast<int>(cols_.size());
    static const std::vector<int> types = {tyBool, tyShort, tyInt, tyReal, tyDouble, -1, -5, -8, -12, -30};
    op.a = one(types);
    if (op.a < 0 && chance(0.1)) op.a = -pick(40, 1022);
    op.b = chance(0.2) ? pick(2, 4) : 1;
    if (op.a < -200) op.b = 1;
    // Now and then strings so wide that a cell passes a FITS block.
    if (op.a < 0 && chance(0.04)) {
      op.a = -pick(700, 1022);
      op.b = pick(3, 4);
    }
    const std::string id = std::to_string(op.col);
    const int r = pick(0, 99);
    if (positional_) {
      op.name = "c" + std::to_string(op.col + 1);  // the names a text table's reader gives
    } else if (r < 8) {
      // Alike in the first 20 characters, all that a binary table keeps.
      op.name = "zor_measured_values_" + id + "_" + word(0, 6, "abcdefghijklmnopqrstuvwxyz");
    } else if (r < 10) {
      // Longer than a FITS column keyword holds.
      op.name = "zc" + id + "_" + word(66, 75, "abcdefghijklmnopqrstuvwxyz_0123456789");
    } else {
      op.name = "zc" + id + "_" + word(0, 12, "abcdefghijklmnopqrstuvwxyz_0123456789");
    }
    if (chance(0.3)) op.units = word(1, chance(0.1) ? 79 : 12, "abcdefgms/ ");
    if (!op.units.empty() && op.units.back() == ' ') op.units.back() = 's';
    if (!op.units.empty() && op.units.front() == ' ') op.units.front() = 'm';
    if (op.units.size() > 2 && chance(0.05)) op.units.insert(op.units.size() / 2, "\n");
    cols_.push_back(GCol{op.col, op.a, op.b, op.name});
    return op;
  }

  int row() {
    const int r = pick(0, 20);
    if (r == 0) return chance(0.3) ? 0 : 1;
    if (r == 1) return rows_ + pick(5, 40);  // far past the end
    if (r <= 4) return rows_ + pick(1, 2);
    return pick(1, std::max(rows_, 1));
  }
  void wrote(int r) { rows_ = std::max(rows_, r); }

  const GCol& column() { return cols_[pick(0, static_cast<int>(cols_.size()) - 1)]; }
  std::vector<int> scalar_cols() {
    std::vector<int> v;
    for (const GCol& c : cols_)
      if (c.nelem == 1) v.push_back(c.id);
    return v;
  }

  CType ctype() { return static_cast<CType>(pick(0, 5)); }

  // Plain values (no edge of a type's range, no fraction below one half)
  // for the puts of rows, column ranges and arrays, whose arms convert as
  // the contracts do not settle.
  CVal plain(CType ct, int coltype) {
    if (ct == cT) return value(ct, coltype);
    CVal v;
    if (ct == cB) v.num = chance(0.5) ? 1 : 0;
    else if (ct == cI || ct == cS) v.num = chance(0.1) ? (ct == cI ? kIndefI : kIndefS) : pick(-30000, 30000);
    else if (chance(0.1)) v.num = ct == cD ? kIndefD : kIndefR;
    else {
      int k = pick(-60000, 60000);
      if (k == 1 || k == -1) k = 0;  // keeps fractions at or above one half
      v.num = k / 2.0;
    }
    return v;
  }

  CVal value(CType ct, int coltype) {
    CVal v;
    switch (ct) {
      case cB: v.num = chance(0.5) ? 1 : 0; break;
      case cD: {
        static const std::vector<double> pool = {0, 1, -1, 2.5, -2.5, 0.4, 0.6, 1e10, -1e10, 40000,
                                                 2147483647.4, 1e37, 3.25, 123456.5, 1e-3, kIndefD,
                                                 -32767, 32767.4, 0.1, 1e300, 7};
        v.num = chance(0.6) ? one(pool) : pick(-8000, 8000) / 8.0;
        break;
      }
      case cR: {
        static const std::vector<float> pool = {0, 1, -1, 2.5f, -2.5f, 0.4f, 0.6f, 1e10f, 40000,
                                                1e37f, 3.25f, 0.1f, kIndefR, 7, -32767, 123.456f};
        v.num = chance(0.6) ? one(pool) : static_cast<float>(pick(-8000, 8000) / 8.0);
        break;
      }
      case cI: {
        static const std::vector<int> pool = {0, 1, -1, 7, 40000, -40000, 2147483647, kIndefI,
                                              32767, -32767, 123456};
        v.num = chance(0.6) ? one(pool) : pick(-100000, 100000);
        break;
      }
      case cS: {
        static const std::vector<int> pool = {0, 1, -1, 7, 32767, kIndefS, -300};
        v.num = chance(0.6) ? one(pool) : pick(-32000, 32000);
        break;
      }
      case cT: v.txt = text(coltype); break;
    }
    return v;
  }

  std::string text(int coltype) {
    const int r = pick(0, 9);
    if (coltype > 0 && r < 5) {
      // Texts a numeric column reads plainly.
      if (coltype == tyBool) return one(std::vector<std::string>{"yes", "no", "true", "false", "abc"});
      if (r == 0) return "INDEF";
      if (r == 1) return "abc";
      if (coltype == tyReal || coltype == tyDouble)
        return one(std::vector<std::string>{"2.5", "-0.125", "1e3", "12", "-7", "3.75e-2", "0"});
      return std::to_string(pick(-32000, 32000));
    }
    if (coltype > 0) return "x" + word(0, 12, "abcdefghijklmnopqrstuvwxyz0123456789 _-.");
    if (r == 0) return "";
    if (r == 1) return one(std::vector<std::string>{"INDEF", "12", "2.5", "yes", "no", "abc"});
    const int width = coltype < 0 ? -coltype : 10;
    std::string s = word(1, std::min(width + 4, chance(0.05) ? 1100 : 40),
                         "abcdefghijklmnopqrstuvwxyzABCXYZ0123456789 _-.,#=/:'\"\\");
    if (chance(0.02)) s.insert(s.size() / 2, "\n");
    return s;
  }

  std::string keyword() {
    if (!kws_.empty() && chance(0.6)) {
      std::vector<std::string> v(kws_.begin(), kws_.end());
      return one(v);
    }
    std::string k = "ZK" + word(1, 6, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    if (chance(0.2)) k = lower(k);
    kws_.insert(k);
    return k;
  }

  // A header text; a HISTORY or COMMENT text (`note`) is often about as
  // long as one record or card holds.
  std::string header_text(bool note) {
    const int r = pick(0, 9);
    if (r == 0) return "";
    if (r == 1) return one(std::vector<std::string>{"12", "2.5", "yes", "no", "T", "abc"});
    const char* chars = "abcdefghijklmnopqrstuvwxyzXYZ0123456789 _-.,/";
    const int about_a_record = pick(69, 74);
    std::string s = note && r < 5 ? word(about_a_record, about_a_record, chars)
                                  : word(1, chance(0.1) ? 100 : 30, chars);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(0, 1);
    if (s.size() > 2 && chance(0.04)) s.insert(s.size() / 2, "\n");
    return s;
  }

  Op header() {
    Op op;
    const int r = pick(0, 9);
    op.kind = r < 4 ? opHAdd : r < 6 ? opHPut : r < 9 ? opHGet : opHGnp;
    if (op.kind == opHGnp) {
      op.a = pick(0, static_cast<int>(kws_.size()) + 2);
      return op;
    }
    static const std::vector<CType> types = {cB, cD, cR, cI, cT, cT};
    op.ct = one(types);
    op.name = keyword();
    if (op.kind != opHGet && chance(0.08)) op.name = chance(0.5) ? "HISTORY" : "comment";
    if (op.kind == opHGet) {
      op.a = pick(1, 80);
      return op;
    }
    if (op.ct == cT) op.vals.push_back(CVal{0, header_text(op.name == "HISTORY" || op.name == "comment")});
    if (op.ct == cT && op.vals[0].txt.empty() && (op.name == "HISTORY" || op.name == "comment"))
      op.vals[0].txt = "a note";
    else if (op.ct != cT) op.vals.push_back(value(op.ct, 0));
    if (op.ct == cR) op.vals[0].num = static_cast<float>(pick(-8000, 8000) / 8.0);
    if (op.ct == cD && (op.vals[0].num == kIndefD || std::fabs(op.vals[0].num) > 1e30))
      op.vals[0].num = 2.5;
    return op;
  }

  Op cellop(bool in_session) {
    Op op;
    const GCol& c = column();
    op.col = c.id;
    op.ct = ctype();
    const int r = pick(0, 99);
    if (r < 22 || (c.nelem > 1 && r < 30)) {
      if (c.nelem > 1 && chance(0.7)) {
        op.kind = chance(0.5) ? opPutArr : opGetArr;
        // How a number put into a text array is written is left open.
        if (op.kind == opPutArr && c.type < 0) op.ct = cT;
        op.a = row();
        op.b = pick(1, c.nelem);
        const int n = chance(0.1) ? c.nelem - op.b + 2 : pick(1, c.nelem - op.b + 1);
        if (n > c.nelem - op.b + 1 && op.a > rows_) op.a = std::max(rows_, 1);
        op.d = pick(1, 40);
        if (op.kind == opPutArr) {
          for (int k = 0; k < n; ++k) op.vals.push_back(plain(op.ct, c.type));
          if (op.ct == cT) op.d = kMaxLine;
          wrote(op.a);
        } else {
          op.c = n;
        }
        return op;
      }
      op.kind = chance(0.5) || in_session ? opPutElem : opGetElem;
      op.a = row();
      if (op.kind == opPutElem) {
        op.vals.push_back(value(op.ct, c.type));
        wrote(op.a);
      } else {
        op.b = pick(1, 40);
      }
      return op;
    }
    std::vector<int> sc = scalar_cols();
    if (sc.empty()) return op_of(opCheck);
    if (r < 40) {
      op.kind = chance(0.5) || in_session ? opPutRow : opGetRow;
      op.col = -1;
      const int n = pick(1, static_cast<int>(sc.size()));
      std::shuffle(sc.begin(), sc.end(), rng_);
      op.cols.assign(sc.begin(), sc.begin() + n);
      if (op.kind == opPutRow && op.ct != cT) {
        // How a row put writes a number into a text cell is left open.
        std::vector<int> keep;
        for (int id : op.cols)
          if (cols_[id].type > 0) keep.push_back(id);
        if (keep.empty()) op.ct = cT;
        else op.cols = keep;
      }
      op.a = row();
      op.b = pick(1, 40);
      if (op.kind == opPutRow && op.ct == cT)
        for (int id : op.cols)
          if (cols_[id].type > 0) op.b = kMaxLine;  // a number's text is not cut
      if (op.kind == opPutRow) {
        for (int id : op.cols) op.vals.push_back(plain(op.ct, cols_[id].type));
        wrote(op.a);
      }
      return op;
    }
    op.col = one(sc);
    op.kind = chance(0.5) || in_session ? opPutCol : opGetCol;
    op.a = pick(0, 10) == 0 ? pick(0, 1) : pick(1, std::max(rows_, 1));
    op.b = op.a + pick(-1, 5);
    if (op.kind == opPutCol && op.b > op.a + 30) op.b = op.a + 3;
    op.c = pick(1, 40);
    if (op.kind == opPutCol && op.ct == cT && cols_[op.col].type > 0) op.c = kMaxLine;
    if (op.kind == opPutCol) {
      for (int k = op.a; k <= op.b; ++k) op.vals.push_back(plain(op.ct, cols_[op.col].type));
      wrote(op.b);
    }
    return op;
  }

  Op rowop() {
    Op op;
    const int r = pick(0, 4);
    op.kind = r == 0 ? opRowDel : r == 1 ? opRowNll : r == 2 ? opRowUdf : r == 3 ? opRowSwp : opRowCpy;
    if ((op.kind == opRowSwp || op.kind == opRowCpy) && csel_) op.kind = opRowNll;
    op.a = pick(0, 12) == 0 && !rsel_ ? 0 : pick(1, std::max(rows_ + 2, 1));
    op.b = op.a + pick(-1, 3);
    if (op.kind == opRowSwp || op.kind == opRowCpy) op.b = pick(1, rows_ + 3);
    if (op.kind == opRowUdf) {
      std::vector<int> ids;
      for (const GCol& c : cols_) ids.push_back(c.id);
      std::shuffle(ids.begin(), ids.end(), rng_);
      op.cols.assign(ids.begin(), ids.begin() + pick(1, static_cast<int>(ids.size())));
      wrote(op.a);
    }
    if (op.kind == opRowSwp || op.kind == opRowCpy) wrote(std::max(op.a, op.b));
    return op;
  }

  Op reopen() {
    Op op;
    op.kind = opReopen;
    op.a = chance(0.3) ? 1 : 2;
    op.c = chance(0.3) ? 1 : 0;  // FITS string arrays as another writer writes them
    readonly_ = op.a == 1;
    rsel_ = csel_ = false;
    if (chance(0.35) && rows_ > 0) {
      op.has_rsel = true;
      rsel_ = true;
      const int n = pick(1, 3);
      int at = 1;
      for (int i = 0; i < n && at <= rows_ + 1; ++i) {
        int a = pick(at, rows_ + 1), b = pick(a, a + 3);
        op.rsel.emplace_back(a, b);
        at = b + 2;
      }
      if (op.rsel.empty()) op.rsel.emplace_back(1, 1);
    }
    if (chance(0.3)) {
      op.has_csel = true;
      csel_ = true;
      std::vector<int> ids;
      for (const GCol& c : cols_) ids.push_back(c.id);
      std::shuffle(ids.begin(), ids.end(), rng_);
      op.csel.assign(ids.begin(), ids.begin() + pick(1, static_cast<int>(ids.size())));
    }
    return op;
  }

  // A put of rows first..last of a column, of values made from a fill.
  Op long_put(int id, int first, int last) {
    Op op;
    op.kind = opPutCol;
    op.col = id;
    const int type = cols_[id].type;
    static const std::vector<CType> numeric = {cD, cR, cI, cS};
    op.ct = type < 0 ? cT : type == tyBool ? cB : chance(0.7) ? natural_type(type) : one(numeric);
    op.a = first;
    op.b = last;
    op.c = 40;
    op.fill = ++fills_;
    op.vals = fill_values(op.ct, op.fill, last - first + 1);
    wrote(last);
    return op;
  }

  static CType natural_type(int type) {
    return type == tyDouble ? cD : type == tyReal ? cR : type == tyInt ? cI : cS;
  }

  // An operation on a long table: a whole column or a long range put or
  // read, or any other.
  Op long_next() {
    const int r = pick(0, 99);
    const std::vector<int> sc = scalar_cols();
    if (r >= 40 || sc.empty()) {
      // Fewer change sessions than on short tables: each copies and
      // checks the whole table twice.
      Op op = next(false);
      while (op.kind == opSession && chance(0.7)) op = next(false);
      return op;
    }
    const GCol& c = cols_[one(sc)];
    const int first = r < 20 ? 1 : pick(1, std::max(rows_, 1));
    // A get now and then reaches past the last row.
    const int end = r % 2 == 0 || rows_ == 0 ? long_ : chance(0.9) ? rows_ : rows_ + 10;
    const int last = r < 20 ? end : std::min(first + pick(500, long_), end);
    if (r % 2 == 0) return long_put(c.id, first, std::min(last, long_));
    Op op;
    op.kind = opGetCol;
    op.col = c.id;
    op.ct = c.type < 0 ? cT : c.type == tyBool ? cB : natural_type(c.type);
    op.a = first;
    op.b = last;
    op.c = 40;
    return op;
  }

  Op next(bool in_session) {
    const int r = pick(0, 99);
    if (!in_session) {
      if (r < 4) return reopen();
      if (r < 6) {
        readonly_ = rsel_ = csel_ = false;
        Op op = op_of(opCopy);
        op.a = pick(0, 3);
        return op;
      }
      if (r < 9) {
        readonly_ = rsel_ = csel_ = false;
        Op op = op_of(opSession);
        const int n = pick(1, 8);
        for (int i = 0; i < n; ++i) op.sub.push_back(next(true));
        op.b = pick(0, 1);
        op.c = pick(0, n);
        op.d = pick(0, 4000 * n);
        return op;
      }
      if (r < 11) return op_of(opCheck);
    }
    if (r < 14 && !in_session) {
      Op op = defcol();
      if (op.b > 1 && (op.a < -200 || chance(0.5))) op.b = 1;
      cols_.back().nelem = op.b;
      return op;
    }
    if (r < 26) return header();
    if (r < 34) return rowop();
    return cellop(in_session);
  }
};

}  // namespace

std::vector<CVal> fill_values(CType ct, int fill, int n) {
  std::vector<CVal> v(std::max(n, 0));
  uint64_t x = static_cast<uint64_t>(fill) * 0x100000001b3ull;
  for (CVal& c : v) {
    x = mix(x);
    const bool undef = x % 16 == 0;
    const int k = static_cast<int>((x >> 8) % 60001) - 30000;
    switch (ct) {
      case cB: c.num = (x >> 8) & 1; break;
      case cI: c.num = undef ? kIndefI : k; break;
      case cS: c.num = undef ? kIndefS : k; break;
      case cD: c.num = undef ? kIndefD : (k == 0 ? 1 : k) / 2.0 * (x & 2 ? 1 : -1); break;
      case cR: c.num = undef ? kIndefR : (k == 0 ? 1 : k) / 2.0 * (x & 2 ? 1 : -1); break;
      case cT: {
        static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        for (uint64_t y = x >> 8, len = y % 6; len > 0; --len) {
          y /= 6;
          c.txt += kChars[(y >>= 3) % 36];
        }
        break;
      }
    }
  }
  return v;
}

Sequence generate(uint64_t seed, int length) { return Gen(seed).make(seed, length); }

// Drops operations (in halving chunks, then one at a time, inside sessions
// too) for as long as a difference remains on the storage type.
Sequence shrink(const Sequence& s, Store st, const std::string& dir, Stats& stats) {
  Sequence best = s;
  auto fails = [&](const Sequence& t) {
    bool create = false;
    for (const Op& op : t.ops) create = create || op.kind == opCreate;
    return create && run_sequence(t, st, dir, stats).has_value();
  };
  bool progress = true;
  while (progress) {
    progress = false;
    for (size_t chunk = std::max<size_t>(best.ops.size() / 2, 1); chunk >= 1; chunk /= 2) {
      for (size_t at = 0; at + chunk <= best.ops.size();) {
        Sequence t = best;
        t.ops.erase(t.ops.begin() + at, t.ops.begin() + at + chunk);
        if (fails(t)) {
          best = t;
          progress = true;
        } else {
          at += chunk;
        }
      }
      if (chunk == 1) break;
    }
    for (size_t i = 0; i < best.ops.size(); ++i) {
      if (best.ops[i].kind != opSession) continue;
      for (size_t j = 0; j < best.ops[i].sub.size();) {
        Sequence t = best;
        t.ops[i].sub.erase(t.ops[i].sub.begin() + j);
        if (fails(t)) {
          best = t;
          progress = true;
        } else {
          ++j;
        }
      }
      // A session whose kill does not matter becomes its operations.
      Sequence t = best;
      Op sess = t.ops[i];
      t.ops.erase(t.ops.begin() + i);
      t.ops.insert(t.ops.begin() + i, sess.sub.begin(), sess.sub.end());
      if (fails(t)) {
        best = t;
        progress = true;
        break;
      }
    }
  }
  return best;
}

}  // namespace model
