// The runner: each operation through the c_ entry points, each result held
// against the model.
#include "runner.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "csv/csv_storage.h"
#include "halvo/c_tables.h"
#include "testbed/scratch/child_wait.h"
#include "testbed/scratch/scratch_dir.h"

namespace model {

// The model keeps the storage types by the codes the binding takes.
static_assert(int{kRow} == TBL_ROW_ORDERED && int{kCol} == TBL_COLUMN_ORDERED &&
              int{kText} == TBL_TEXT_TABLE && int{kFits} == TBL_FITS_TABLE);

namespace {

// What one library call gave back: err and code come from c_voserr after the call, and msg is
// filled only when code is nonzero. vals and flags hold what the output buffers held, and count is
// an array get's return (-1 when no array get ran).
struct Actual {
  bool err = false;
  int code = 0;
  std::string msg;
  std::vector<CVal> vals;
  std::vector<int> flags;
  int count = -1;
};

std::string show(CType ct, const CVal& v) {
  if (ct == cT) return quote_text(v.txt);
  char b[64];
  std::snprintf(b, sizeof b, "%.17g", v.num);
  return b;
}

// Element j of the buffer of a typed read.
CVal value_at(CType ct, int j, const std::vector<double>& d, const std::vector<float>& r,
              const std::vector<int>& i, const std::vector<short>& s,
              const std::vector<std::vector<char>>& bufs) {
  // Reads only the buffer of caller type ct; a bool read shares the int buffer because the bool
  // entries take ints. A text is taken up to its first NUL.
  CVal v;
  switch (ct) {
    case cB: case cI: v.num = i[j]; break;
    case cD: v.num = d[j]; break;
    case cR: v.num = r[j]; break;
    case cS: v.num = s[j]; break;
    case cT: v.txt = bufs[j].data(); break;
  }
  return v;
}

// Strips spaces only, not tabs, from both ends; an empty or all-blank text gives "". For example "
// ab " gives "ab".
std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}


// The most rows a check reads cell by cell; a longer table is read a
// column at a time.
constexpr int kCellByCell = 1000;

// The caller type a check reads a column with, so that no conversion happens on the way out. Every
// type not listed, which includes the negative widths of text columns, reads as text.
CType natural(int type) {
  switch (type) {
    case tyBool: return cB;
    case tyShort: return cS;
    case tyInt: return cI;
    case tyReal: return cR;
    case tyDouble: return cD;
    default: return cT;
  }
}

// The extension of the output of copy `which` of a table of storage st
// (a ".tab" is row-ordered).
std::string copy_target(Store st, int which) {
  // Four targets per storage type, built once. Copy `which` picks one modulo four: a
  // column-ordered table's sixth copy (which 6) takes index 2, ".tab".
  static const std::map<Store, std::vector<const char*>> kTargets = {
      {kRow, {".fits", ".tab", ".fits", ".csv"}},
      {kCol, {".tab", ".fits", ".tab", ".csv"}},
      {kText, {".tab", ".fits", ".txt", ".csv"}},
      {kFits, {".tab", ".tab", ".tab", ".csv"}},
      {kCsv, {".tab", ".fits", ".txt", ".csv"}},
  };
  const std::vector<const char*>& t = kTargets.at(st);
  return t[static_cast<size_t>(which) % t.size()];
}

// Drives one sequence on one storage type. It holds the table at path_ in a scratch directory, the
// model m_ beside it, and cols_, which maps sequence column ids to library column pointers.
// reopen, copy and session close the table and rebuild tp_ and cols_ each time.
class Runner {
 public:
  Runner(Store st, std::string dir, Stats& stats) : st_(st), dir_(std::move(dir)), stats_(stats), m_(st) {
    // The file stem "zt" is what step and compare look for in a refusal's message.
    path_ = dir_ + "/zt" + keeps(st).ext;
  }

  // Makes the new table, runs the ops in order, and stops at the first one that differs. After the
  // last op, finish checks the file, and a difference found there carries the index one past the
  // last op.
  std::optional<Difference> run(const Sequence& s) {
    // The csv type is the one the tests' back end registers.
    if (csvtest::kCsvOps.type != kCsv) return diff(0, "the csv type's code is not the model's");
    tp_ = call(c_tbtopn(path_.c_str(), TBL_NEW_FILE, nullptr));
    if (c_voserr()) return diff(0, "new table refused: " + std::string(c_voserrmsg()));
    // Only these two types are set through TBL_TYPE, and this happens before any column is
    // defined; the other types are left as c_tbtopn made them from the path.
    if (st_ == kCol || st_ == kText) {
      call((c_tbpset(tp_, TBL_TYPE, st_), 0));
      if (c_voserr()) return diff(0, std::string("type refused: ") + c_voserrmsg());
    }
    for (size_t i = 0; i < s.ops.size(); ++i) {
      std::string d = step(s.ops[i]);
      if (!d.empty()) {
        // The close is not checked, so the difference reported stays the one the op produced.
        close_quietly();
        return diff(i, d);
      }
    }
    std::string d = finish();
    if (!d.empty()) return diff(s.ops.size(), d);
    return std::nullopt;
  }

 private:
  Store st_;
  std::string dir_, path_;
  Stats& stats_;
  Table m_;
  TablePtr tp_ = nullptr;
  std::map<int, ColumnPtr> cols_;
  int copies_ = 0;

  // Counts one library call in stats and passes the value through; the comma form (f(), 0) lets
  // calls returning void be counted too.
  template <typename T>
  T call(T v) {
    ++stats_.calls;
    return v;
  }

  std::optional<Difference> diff(size_t i, const std::string& what) {
    return Difference{st_, i, what};
  }

  void close_quietly() {
    if (tp_) c_tbtclo(tp_);
    tp_ = nullptr;
  }

  // Gives nullptr for an id the library never defined, such as a column whose definition was
  // refused.
  ColumnPtr col(int id) const {
    auto it = cols_.find(id);
    return it == cols_.end() ? nullptr : it->second;
  }

  // ---- one call ---------------------------------------------------------
  Actual exec(const Op& op) {
    Actual a;
    const int n = static_cast<int>(op.vals.size());
    std::vector<double> dv;
    std::vector<float> rv;
    std::vector<int> iv;
    std::vector<short> sv;
    std::vector<std::string> tv;
    std::vector<const char*> tp;
    // Each value in the caller's type (the others are not used; kept in range).
    auto clamp = [](double x, double lo, double hi) { return std::isnan(x) ? 0 : std::min(std::max(x, lo), hi); };
    for (const CVal& v : op.vals) {
      dv.push_back(v.num);
      rv.push_back(static_cast<float>(clamp(v.num, -FLT_MAX, FLT_MAX)));
      iv.push_back(static_cast<int>(clamp(v.num, INT_MIN, INT_MAX)));
      sv.push_back(static_cast<short>(clamp(v.num, SHRT_MIN, SHRT_MAX)));
      tv.push_back(v.txt);
    }
    for (const std::string& t : tv) tp.push_back(t.c_str());
    ColumnPtr cp = col(op.col);
    std::vector<ColumnPtr> cps;
    // Ids with no library column are dropped, so nc can be less than op.cols.size().
    for (int id : op.cols)
      if (col(id)) cps.push_back(col(id));
    const int nc = static_cast<int>(cps.size());
    // Makes count buffers of maxch+1 bytes filled with 'X', so text the library never wrote does
    // not pass as an empty string. A negative count gives no buffers.
    auto text_bufs = [](int count, int maxch, std::vector<std::vector<char>>& bufs,
                        std::vector<char*>& ptrs) {
      bufs.assign(std::max(count, 0), std::vector<char>(maxch + 1, 'X'));
      ptrs.clear();
      for (auto& b : bufs) ptrs.push_back(b.data());
    };
    std::vector<std::vector<char>> bufs;
    std::vector<char*> ptrs;
    std::vector<int> flags;

    // The op itself counts as one call.
    ++stats_.calls;
    switch (op.kind) {
      case opDefCol: {
        ColumnPtr c = nullptr;
        c_tbcdef1(tp_, &c, op.name.c_str(), op.units.c_str(), "", op.a, op.b);
        // Only a definition the library accepted enters cols_, so a refused column's id stays
        // unmapped.
        if (!c_voserr()) cols_[op.col] = c;
        break;
      }
      case opCreate: c_tbtcre(tp_); break;
      case opAlloc: c_tbpset(tp_, op.b == 1 ? TBL_INCREASE_ROWS : TBL_ALLOC_ROWS, op.a); break;
      case opPutElem:
        switch (op.ct) {
          case cB: c_tbeptb(tp_, cp, op.a, iv[0]); break;
          case cD: c_tbeptd(tp_, cp, op.a, dv[0]); break;
          case cR: c_tbeptr(tp_, cp, op.a, rv[0]); break;
          case cI: c_tbepti(tp_, cp, op.a, iv[0]); break;
          case cS: c_tbepts(tp_, cp, op.a, sv[0]); break;
          case cT: c_tbeptt(tp_, cp, op.a, tp[0]); break;
        }
        break;
      case opGetElem: {
        CVal v;
        switch (op.ct) {
          // Outputs start at -99, so an output the library never wrote does not pass as the
          // expected value.
          case cB: { int x = -99; c_tbegtb(tp_, cp, op.a, &x); v.num = x; break; }
          case cD: { double x = -99; c_tbegtd(tp_, cp, op.a, &x); v.num = x; break; }
          case cR: { float x = -99; c_tbegtr(tp_, cp, op.a, &x); v.num = x; break; }
          case cI: { int x = -99; c_tbegti(tp_, cp, op.a, &x); v.num = x; break; }
          case cS: { short x = -99; c_tbegts(tp_, cp, op.a, &x); v.num = x; break; }
          case cT: {
            std::vector<char> b(op.b + 1, 'X');
            c_tbegtt(tp_, cp, op.a, b.data(), op.b);
            v.txt = b.data();
            break;
          }
        }
        a.vals.push_back(v);
        break;
      }
      case opPutArr:
        switch (op.ct) {
          case cB: c_tbaptb(tp_, cp, op.a, iv.data(), op.b, n); break;
          case cD: c_tbaptd(tp_, cp, op.a, dv.data(), op.b, n); break;
          case cR: c_tbaptr(tp_, cp, op.a, rv.data(), op.b, n); break;
          case cI: c_tbapti(tp_, cp, op.a, iv.data(), op.b, n); break;
          case cS: c_tbapts(tp_, cp, op.a, sv.data(), op.b, n); break;
          case cT: c_tbaptt(tp_, cp, op.a, tp.data(), op.d, op.b, n); break;
        }
        break;
      case opGetArr: {
        // A negative count is read as 0, and every buffer has k+1 elements, so a read of no
        // elements still passes a valid pointer. At most min(got, k) values are collected; a
        // return below the count yields fewer values, which compare reports by their number.
        const int k = std::max(op.c, 0);
        std::vector<double> d(k + 1, -99);
        std::vector<float> r(k + 1, -99);
        std::vector<int> i(k + 1, -99);
        std::vector<short> s(k + 1, -99);
        int got = 0;
        switch (op.ct) {
          case cB: got = c_tbagtb(tp_, cp, op.a, i.data(), op.b, op.c); break;
          case cD: got = c_tbagtd(tp_, cp, op.a, d.data(), op.b, op.c); break;
          case cR: got = c_tbagtr(tp_, cp, op.a, r.data(), op.b, op.c); break;
          case cI: got = c_tbagti(tp_, cp, op.a, i.data(), op.b, op.c); break;
          case cS: got = c_tbagts(tp_, cp, op.a, s.data(), op.b, op.c); break;
          case cT:
            text_bufs(k, op.d, bufs, ptrs);
            got = c_tbagtt(tp_, cp, op.a, ptrs.data(), op.d, op.b, op.c);
            break;
        }
        a.count = got;
        for (int j = 0; j < std::min(got, k); ++j) a.vals.push_back(value_at(op.ct, j, d, r, i, s, bufs));
        break;
      }
      case opPutRow: {
        std::vector<double> d;
        std::vector<float> r;
        std::vector<int> i;
        std::vector<short> s;
        std::vector<const char*> t;
        // Row values are packed to match cps: a value is dropped when its column has no library
        // column. With columns {0, 5, 2} where 5 is unmapped, the values of 0 and 2 are passed and
        // nc is 2.
        for (size_t k = 0; k < op.cols.size(); ++k) {
          if (!col(op.cols[k])) continue;
          d.push_back(dv[k]);
          r.push_back(rv[k]);
          i.push_back(iv[k]);
          s.push_back(sv[k]);
          t.push_back(tp[k]);
        }
        switch (op.ct) {
          case cB: c_tbrptb(tp_, cps.data(), i.data(), nc, op.a); break;
          case cD: c_tbrptd(tp_, cps.data(), d.data(), nc, op.a); break;
          case cR: c_tbrptr(tp_, cps.data(), r.data(), nc, op.a); break;
          case cI: c_tbrpti(tp_, cps.data(), i.data(), nc, op.a); break;
          case cS: c_tbrpts(tp_, cps.data(), s.data(), nc, op.a); break;
          case cT: c_tbrptt(tp_, cps.data(), t.data(), op.b, nc, op.a); break;
        }
        break;
      }
      case opGetRow:
      case opGetCol: {
        const bool row = op.kind == opGetRow;
        // A row get reads one value per mapped column, and a column get reads last-first+1 rows (0
        // when last < first). The flags start at -5 so that a flag never written counts as null.
        const int k = row ? nc : std::max(op.b - op.a + 1, 0);
        const int maxch = row ? op.b : op.c;
        std::vector<double> d(k + 1, -99);
        std::vector<float> r(k + 1, -99);
        std::vector<int> i(k + 1, -99);
        std::vector<short> s(k + 1, -99);
        flags.assign(k + 1, -5);
        if (op.ct == cT) text_bufs(k, maxch, bufs, ptrs);
        if (row) {
          switch (op.ct) {
            case cB: c_tbrgtb(tp_, cps.data(), i.data(), flags.data(), nc, op.a); break;
            case cD: c_tbrgtd(tp_, cps.data(), d.data(), flags.data(), nc, op.a); break;
            case cR: c_tbrgtr(tp_, cps.data(), r.data(), flags.data(), nc, op.a); break;
            case cI: c_tbrgti(tp_, cps.data(), i.data(), flags.data(), nc, op.a); break;
            case cS: c_tbrgts(tp_, cps.data(), s.data(), flags.data(), nc, op.a); break;
            case cT: c_tbrgtt(tp_, cps.data(), ptrs.data(), flags.data(), maxch, nc, op.a); break;
          }
        } else {
          switch (op.ct) {
            case cB: c_tbcgtb(tp_, cp, i.data(), flags.data(), op.a, op.b); break;
            case cD: c_tbcgtd(tp_, cp, d.data(), flags.data(), op.a, op.b); break;
            case cR: c_tbcgtr(tp_, cp, r.data(), flags.data(), op.a, op.b); break;
            case cI: c_tbcgti(tp_, cp, i.data(), flags.data(), op.a, op.b); break;
            case cS: c_tbcgts(tp_, cp, s.data(), flags.data(), op.a, op.b); break;
            case cT: c_tbcgtt(tp_, cp, ptrs.data(), flags.data(), maxch, op.a, op.b); break;
          }
        }
        for (int j = 0; j < k; ++j) {
          a.vals.push_back(value_at(op.ct, j, d, r, i, s, bufs));
          // Any nonzero flag counts as null (1).
          a.flags.push_back(flags[j] != 0 ? 1 : 0);
        }
        break;
      }
      case opPutCol:
        switch (op.ct) {
          case cB: c_tbcptb(tp_, cp, iv.data(), op.a, op.b); break;
          case cD: c_tbcptd(tp_, cp, dv.data(), op.a, op.b); break;
          case cR: c_tbcptr(tp_, cp, rv.data(), op.a, op.b); break;
          case cI: c_tbcpti(tp_, cp, iv.data(), op.a, op.b); break;
          case cS: c_tbcpts(tp_, cp, sv.data(), op.a, op.b); break;
          case cT: c_tbcptt(tp_, cp, tp.data(), op.c, op.a, op.b); break;
        }
        break;
      case opRowDel: c_tbrdel(tp_, op.a, op.b); break;
      case opRowNll: c_tbrnll(tp_, op.a, op.b); break;
      case opRowUdf: c_tbrudf(tp_, cps.data(), nc, op.a); break;
      case opRowSwp: c_tbrswp(tp_, op.a, op.b); break;
      case opRowCpy: c_tbrcpy(tp_, tp_, op.a, op.b); break;
      case opHAdd:
      case opHPut: {
        const bool add = op.kind == opHAdd;
        const char* kw = op.name.c_str();
        switch (op.ct) {
          case cB: add ? c_tbhadb(tp_, kw, iv[0]) : c_tbhptb(tp_, kw, iv[0]); break;
          case cD: add ? c_tbhadd(tp_, kw, dv[0]) : c_tbhptd(tp_, kw, dv[0]); break;
          case cR: add ? c_tbhadr(tp_, kw, rv[0]) : c_tbhptr(tp_, kw, rv[0]); break;
          case cI: add ? c_tbhadi(tp_, kw, iv[0]) : c_tbhpti(tp_, kw, iv[0]); break;
          case cT: add ? c_tbhadt(tp_, kw, tp[0]) : c_tbhptt(tp_, kw, tp[0]); break;
          case cS: break;
        }
        break;
      }
      case opHGet: {
        CVal v;
        const char* kw = op.name.c_str();
        switch (op.ct) {
          case cB: v.num = c_tbhgtb(tp_, kw); break;
          case cD: v.num = c_tbhgtd(tp_, kw); break;
          case cR: v.num = c_tbhgtr(tp_, kw); break;
          case cI: v.num = c_tbhgti(tp_, kw); break;
          case cT: {
            std::vector<char> b(op.a + 1, 'X');
            c_tbhgtt(tp_, kw, b.data(), op.a);
            v.txt = b.data();
            break;
          }
          case cS: break;
        }
        a.vals.push_back(v);
        break;
      }
      case opHGnp: {
        // The keyword and value buffers are zero-filled with spare bytes. The three results are
        // the keyword, the data type as a number, and the value text.
        char kw[9 + 8] = {0};
        char val[81 + 8] = {0};
        int dtype = -99;
        c_tbhgnp(tp_, op.a, kw, &dtype, val);
        CVal k, t, v;
        k.txt = kw;
        t.num = dtype;
        v.txt = val;
        a.vals = {k, t, v};
        break;
      }
      default: break;
    }
    // The error state is read once, after the call, for whichever entry ran.
    a.code = c_voserr();
    a.err = a.code != 0;
    if (a.err) a.msg = c_voserrmsg();
    return a;
  }

  // ---- comparing --------------------------------------------------------
  std::string compare(const Op& op, const Expect& ex, const Actual& ac) {
    std::ostringstream o;
    o << op_name(op.kind) << "/" << kCTypeLetters[op.ct] << ": ";
    if (ex.err != ac.err) {
      if (ex.err) o << "succeeded where the model expects an error";
      else o << "failed (" << ac.code << " " << ac.msg << ") where the model expects success";
      return o.str();
    }
    if (ex.err) {
      // A refusal names the table and what it cannot keep.
      std::vector<std::string> names = ex.names;
      // The table is named by its file name alone, for example "zt.fits".
      if (!names.empty() || ex.names_table) names.push_back(path_.substr(path_.rfind('/') + 1));
      for (const std::string& n : names)
        if (lower(ac.msg).find(lower(n)) == std::string::npos) {  // a keyword may be upper-cased
          o << "refused without naming " << quote_text(n) << ": " << ac.msg;
          return o.str();
        }
      return "";
    }
    if (ex.count >= 0 && ex.count != ac.count) {
      o << "count " << ac.count << ", model " << ex.count;
      return o.str();
    }
    if (op.kind == opGetElem || op.kind == opGetArr || op.kind == opGetRow ||
        op.kind == opGetCol || op.kind == opHGet || op.kind == opHGnp) {
      if (ex.vals.size() != ac.vals.size()) {
        o << ac.vals.size() << " values, model " << ex.vals.size();
        return o.str();
      }
      const CType vt = op.kind == opHGnp ? cT : op.ct;
      for (size_t i = 0; i < ex.vals.size(); ++i) {
        if (ex.any[i]) continue;
        CType t = vt;
        // The second value of a by-number header read is the data type, compared as a number.
        if (op.kind == opHGnp && i == 1) t = cI;
        bool same;
        if (t == cT) {
          // The text is compared by the number it reads as, so "7d4" reads as 70000. An undefined
          // expected value also accepts a bare "INDEF", and a FITS header get also accepts a text
          // that matches the expected one once trimmed.
          if (ex.numtext[i]) {
            // A number's text as the tables read it: "D" or "d" is an
            // exponent letter too (a text table's "7d4").
            std::string number = ac.vals[i].txt;
            for (char& ch : number)
              if (ch == 'd' || ch == 'D') ch = 'e';
            double x = std::strtod(number.c_str(), nullptr);
            const double u = ex.vals[i].num;
            const bool undef = u == kIndefD || u == kIndefI || u == kIndefS ||
                               u == static_cast<double>(kIndefR);
            same = u == x || (undef && trimmed(ac.vals[i].txt) == "INDEF") ||
                   (op.kind == opHGet && st_ == kFits && trimmed(ac.vals[i].txt) == ex.vals[i].txt);
          } else if (ex.trim[i]) {
            same = trimmed(ex.vals[i].txt) == trimmed(ac.vals[i].txt);
          } else {
            same = ex.vals[i].txt == ac.vals[i].txt;
          }
        } else {
          // Numbers must be exactly equal; NaN matches NaN.
          same = ex.vals[i].num == ac.vals[i].num ||
                 (std::isnan(ex.vals[i].num) && std::isnan(ac.vals[i].num));
        }
        if (!same) {
          o << "value " << i + 1 << " is " << show(t, ac.vals[i]) << ", model " << show(t, ex.vals[i]);
          return o.str();
        }
        // A flag is compared only where the expectation has one and it is not -1.
        if (i < ex.flags.size() && ex.flags[i] >= 0 && ex.flags[i] != ac.flags[i]) {
          o << "null flag " << i + 1 << " is " << ac.flags[i] << ", model " << ex.flags[i]
            << " (value " << show(t, ac.vals[i]) << ")";
          return o.str();
        }
      }
    }
    return "";
  }

  // Formats a sequence of this one op and keeps only the op's own text: the leading line and the
  // trailing "end" are dropped.
  std::string describe(const Op& op) {
    Sequence s;
    s.ops.push_back(op);
    std::string t = format_sequence(s);
    t = t.substr(t.find('\n') + 1);
    return t.substr(0, t.rfind("end"));
  }

  // Runs one operation on the library and on the model: "" when they agree.
  std::string step(const Op& op) {
    // Before creation, only definitions, creation and allocation reach the library; any other op
    // is skipped and counts as agreeing.
    if (!m_.created() && op.kind != opDefCol && op.kind != opCreate && op.kind != opAlloc) return "";
    switch (op.kind) {
      case opCheck: return check_all(m_, tp_, cols_);
      case opReopen: return reopen(op);
      case opCopy: return copy(op);
      case opSession: return session(op);
      default: break;
    }
    // The model moves first and may decline the op (nullopt), in which case the library is not
    // called.
    std::optional<Expect> ex = m_.apply(op);
    if (!ex) return "";
    Actual ac = exec(op);
    // An allowed refusal undoes the model's apply, and its message must name the table's "zt"
    // file.
    if (ex->may_refuse && ac.err) {
      m_.refused();
      if (ac.msg.find("zt") == std::string::npos)
        return std::string(op_name(op.kind)) + ": refused without naming the table: " + ac.msg;
      return "";
    }
    std::string d = compare(op, *ex, ac);
    if (!d.empty()) return d + "\n    in: " + describe(op);
    return "";
  }

  // Every count, column, cell and header parameter, read and compared.
  std::string check_all(Table& m, TablePtr tp, std::map<int, ColumnPtr>& cols) {
    // Swaps the given table and columns in for the check and restores them afterwards, so a copy's
    // check can go through the same reads.
    TablePtr saved = tp_;
    std::map<int, ColumnPtr> saved_cols = cols_;
    tp_ = tp;
    cols_ = cols;
    std::string d = check_all_here(m);
    tp_ = saved;
    cols_ = saved_cols;
    return d.empty() ? d : "check: " + d;
  }

  // A read of the check, held against the model m: "" when they agree.
  std::string read_against(Table& m, const Op& g) {
    std::optional<Expect> ex = m.apply(g);
    Actual ac = exec(g);
    return compare(g, *ex, ac);
  }

  std::string check_all_here(Table& m) {
    std::ostringstream o;
    ++stats_.calls;
    // Row count first, then visible columns. The header parameter count is skipped whenever either
    // the runner's type or the model's is FITS.
    int rows = c_tbpsta(tp_, TBL_NROWS);
    if (c_voserr() || rows != m.nrows()) {
      o << "rows " << rows << ", model " << m.nrows() << " " << c_voserrmsg();
      return o.str();
    }
    ++stats_.calls;
    int ncols = c_tbpsta(tp_, TBL_NCOLS);
    if (ncols != m.ncols_visible()) {
      o << "columns " << ncols << ", model " << m.ncols_visible();
      return o.str();
    }
    if (st_ != kFits && m.store() != kFits) {
      ++stats_.calls;
      int np = c_tbpsta(tp_, TBL_NPAR);
      if (np != static_cast<int>(m.params().size())) {
        o << "header parameters " << np << ", model " << m.params().size();
        return o.str();
      }
    }
    for (int k = 1; k <= ncols; ++k) {
      const MCol* mc = m.visible_col(k);
      ++stats_.calls;
      // Columns are fetched by position, and each one's id is remapped to the pointer found here;
      // the reads that follow use it.
      ColumnPtr cp = c_tbcnum(tp_, k);
      char name[80] = {0};
      stats_.calls += 3;
      c_tbcigt(cp, TBL_COL_NAME, name, 79);
      int type = c_tbcigi(cp, TBL_COL_DATATYPE);
      int nelem = c_tbcigi(cp, TBL_COL_LENDATA);
      if (mc->name != name || mc->type != type || mc->nelem != nelem) {
        o << "column " << k << " is " << name << " type " << type << " x" << nelem << ", model "
          << mc->name << " type " << mc->type << " x" << mc->nelem;
        return o.str();
      }
      cols_[mc->id] = cp;
      // A long table's scalar column is read in one column get with a maxch that cuts nothing;
      // array columns are always read row by row.
      if (rows > kCellByCell && mc->nelem == 1) {
        // A long table's column in one read.
        Op g;
        g.kind = opGetCol;
        g.col = mc->id;
        g.ct = natural(mc->type);
        g.a = 1;
        g.b = rows;
        g.c = kMaxLine;
        std::string d = read_against(m, g);
        if (!d.empty()) {
          o << "rows 1-" << rows << " column " << mc->name << ": " << d;
          return o.str();
        }
        continue;
      }
      // Each cell is read in its natural type; an array cell is read whole, from element 1.
      for (int r = 1; r <= rows; ++r) {
        Op g;
        g.col = mc->id;
        g.ct = natural(mc->type);
        g.a = r;
        if (mc->nelem == 1) {
          g.kind = opGetElem;
          g.b = kMaxLine;
        } else {
          g.kind = opGetArr;
          g.b = 1;
          g.c = mc->nelem;
          g.d = kMaxLine;
        }
        std::string d = read_against(m, g);
        if (!d.empty()) {
          o << "row " << r << " column " << mc->name << ": " << d;
          return o.str();
        }
      }
    }
    // Header parameters by keyword, and by number on binary and text tables.
    for (size_t i = 0; i < m.params().size(); ++i) {
      // Comment-like parameters are skipped by keyword. A bool or int is read in its own type and
      // then as a double, while a text or real is read once: a 'b' gives a cB read then a cD read,
      // and an 'r' gives a single cD read. Reading by number is done except on FITS.
      const MParam p = m.params()[i];
      if (p.kind != 'c') {
        // By its own type, and a number as a double too (which tells a
        // bool from a number that reads as true).
        const CType own = p.kind == 't' ? cT : p.kind == 'b' ? cB : p.kind == 'i' ? cI : cD;
        for (CType ct : {own, cD}) {
          if (ct == cD && (own == cT || own == cD)) continue;
          Op g;
          g.kind = opHGet;
          g.name = p.kw;
          g.a = 80;
          g.ct = ct;
          std::string d = read_against(m, g);
          if (!d.empty()) return "header " + p.kw + ": " + d;
        }
      }
      if (m.store() != kFits) {
        Op g;
        g.kind = opHGnp;
        g.a = static_cast<int>(i) + 1;
        std::string d = read_against(m, g);
        if (!d.empty()) return "header parameter " + std::to_string(i + 1) + ": " + d;
      }
    }
    return "";
  }

  // Builds the open name with selectors. Row ranges give for example "zt.tab[row:row=(1:3,7:9)]",
  // and columns are named as the model now shows them. A column selector naming no existing column
  // is left off.
  std::string selector_name(const Op& op, const Table& m) const {
    std::string name = path_;
    if (op.has_rsel) {
      name += "[row:row=(";
      for (size_t i = 0; i < op.rsel.size(); ++i)
        name += (i ? "," : "") + std::to_string(op.rsel[i].first) + ":" +
                std::to_string(op.rsel[i].second);
      name += ")]";
    }
    std::string cs;
    for (int id : op.csel)
      if (const MCol* c = m.col_by_id(id)) cs += (cs.empty() ? "" : ",") + c->name;
    if (op.has_csel && !cs.empty()) name += "[col:" + cs + "]";
    return name;
  }

  // Maps each model column by the name it was defined with. Any column that is not found fails the
  // reopen.
  std::string open_as(const std::string& name, int mode) {
    tp_ = call(c_tbtopn(name.c_str(), mode, nullptr));
    if (c_voserr()) {
      tp_ = nullptr;
      return "reopen of " + name + " failed: " + c_voserrmsg();
    }
    cols_.clear();
    for (const MCol& c : m_.cols()) {
      ColumnPtr cp = nullptr;
      // Found by the name it was defined with.
      call((c_tbcfnd1(tp_, c.given.c_str(), &cp), 0));
      if (!cp) return "column " + c.given + " not found after reopening " + name;
      cols_[c.id] = cp;
    }
    return "";
  }

  // Closes the model too; the library's error state is checked after both are closed.
  std::string close_table() {
    if (!tp_) return "";
    call((c_tbtclo(tp_), 0));
    tp_ = nullptr;
    m_.close();
    if (c_voserr()) return std::string("close failed: ") + c_voserrmsg();
    return "";
  }

  // For FITS with c = 1 the file is dressed before opening. The column selector is dropped when
  // none of its columns exist, as selector_name also does. The model reopens before the library,
  // and a full check follows.
  std::string reopen(const Op& op) {
    std::string d = close_table();
    if (!d.empty()) return d;
    if (st_ == kFits && op.c == 1) {
      d = dress_fits_file(path_);
      if (!d.empty()) return d;
    }
    Op sel = op;
    std::string cs;
    for (int id : op.csel)
      if (m_.col_by_id(id)) cs += "x";
    if (cs.empty()) sel.has_csel = false;
    m_.reopen(op.a, sel);
    d = open_as(selector_name(sel, m_), op.a);
    if (!d.empty()) return d;
    return check_all(m_, tp_, cols_);
  }

  // Copies the closed table into another storage type, reads the copy back
  // and its file directly, then goes on with the table.
  std::string copy(const Op& op) {
    std::string d = close_table();
    if (!d.empty()) return d;
    const std::string ext = copy_target(st_, op.a);
    // A new ".txt" no type claims by its name: a copy of a text table stays
    // a text table, any other is row-ordered.
    Store out = ext == ".fits" ? kFits : ext == ".csv" ? kCsv : ext == ".txt" && st_ == kText ? kText : kRow;
    const std::string name = dir_ + "/zcopy" + std::to_string(++copies_) + ext;
    call((c_tbtcpy(path_.c_str(), name.c_str()), 0));
    // Where the model expects a refusal, the library must have failed, named the copy's file, and
    // made no file; the original table is then reopened read-write.
    const std::string refusal = m_.copy_refusal(out);
    if (!refusal.empty()) {
      // Refused by name, before the copy's file is made.
      if (!c_voserr())
        return "copy to " + name + " made where the model expects a refusal (" + refusal + ")";
      const std::string msg = c_voserrmsg();
      if (msg.find(name.substr(name.rfind('/') + 1)) == std::string::npos)
        return "copy to " + name + " refused without naming it: " + msg;
      if (::access(name.c_str(), F_OK) == 0) return "a refused copy left " + name;
      m_.reopen(2, Op());
      return open_as(path_, 2);
    }
    if (c_voserr()) return "copy to " + name + " failed: " + c_voserrmsg();
    // The copy's model is opened read-only without selectors. It is checked with st_ set to the
    // copy's type, because check_all_here branches on st_, and then its file is checked. The
    // copy's file is removed only when both checks agree.
    Table cm = m_.copy_to(out);
    Op ro;
    cm.reopen(1, ro);
    TablePtr ctp = call(c_tbtopn(name.c_str(), TBL_READ_ONLY, nullptr));
    if (c_voserr()) return "copy " + name + " does not open: " + c_voserrmsg();
    std::map<int, ColumnPtr> ccols;
    Store keep = st_;
    st_ = out;
    d = check_all(cm, ctp, ccols);
    st_ = keep;
    call((c_tbtclo(ctp), 0));
    if (!d.empty()) return "copy into " + std::string(store_name(out)) + " table: " + d;
    d = check_file(name, cm);
    if (!d.empty()) return "copy into " + std::string(store_name(out)) + " table, file: " + d;
    ::unlink(name.c_str());
    m_.reopen(2, Op());
    return open_as(path_, 2);
  }

  // A change session in a child that is killed at a random point; the
  // table that is left must be the one before or the one after.
  std::string session(const Op& op) {
    // The before and after states come from the model alone: the sub ops are applied to a
    // read-write reopen. The child opens the table, signals the parent through the pipe, and runs
    // the steps, ignoring their differences. It kills itself at op c when b is 0, and exits with 3
    // if the open fails or 4 if the close errs.
    std::string d = close_table();
    if (!d.empty()) return d;
    Table before = m_;
    Table after = m_;
    {
      // The state after the session, from the model alone.
      Table save = m_;
      m_.reopen(2, Op());
      for (const Op& s : op.sub) m_.apply(s);
      m_.close();
      after = m_;
      m_ = save;
    }
    ++stats_.kills;
    int pipefd[2];
    if (::pipe(pipefd) != 0) return "pipe failed";
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(pipefd[0]);
      m_.reopen(2, Op());
      if (!open_as(path_, 2).empty()) ::_exit(3);
      char go = 1;
      (void)!::write(pipefd[1], &go, 1);
      for (size_t i = 0; i < op.sub.size(); ++i) {
        if (op.b == 0 && static_cast<int>(i) == op.c) ::kill(::getpid(), SIGKILL);
        step(op.sub[i]);
      }
      c_tbtclo(tp_);
      ::_exit(c_voserr() ? 4 : 0);
    }
    ::close(pipefd[1]);
    const auto deadline = quorel_testing::child_deadline();
    (void)quorel_testing::read_byte_by(pipefd[0], deadline);
    ::close(pipefd[0]);
    // With b set, the parent kills the child d microseconds after the child's signal.
    if (op.b != 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(op.d));
      ::kill(pid, SIGKILL);
    }
    const quorel_testing::Reaped reaped = quorel_testing::reap(pid, deadline);
    if (reaped.killed)
      return "session child did not end within " + std::to_string(quorel_testing::kChildDeadline.count()) +
             " s: killed with SIGKILL";
    const int status = reaped.status;
    // A killed child does not count as exited; only such a child may leave the old table.
    const bool whole = WIFEXITED(status);
    if (whole && WEXITSTATUS(status) != 0)
      return "session child ended with status " + std::to_string(WEXITSTATUS(status));
    // The child's calls were counted in its own process, so they are added here by count.
    stats_.calls += static_cast<long long>(op.sub.size());

    // Each state is held against the reads and against the file itself
    // (some states read alike: a null bool and false).
    m_ = after;
    m_.reopen(1, Op());
    d = open_as(path_, 1);
    std::string da = d.empty() ? check_all(m_, tp_, cols_) : d;
    if (da.empty()) da = check_file(path_, m_);
    if (!da.empty() && !whole) {
      close_quietly();
      m_ = before;
      m_.reopen(1, Op());
      d = open_as(path_, 1);
      std::string db = d.empty() ? check_all(m_, tp_, cols_) : d;
      if (db.empty()) db = check_file(path_, m_);
      if (!db.empty())
        return "after a kill the table is neither the old one (" + db + ") nor the new one (" + da + ")";
    } else if (!da.empty()) {
      return "after a whole session: " + da;
    }
    // The table is reopened read-write for the ops that follow.
    close_quietly();
    m_.close();
    m_.reopen(2, Op());
    return open_as(path_, 2);
  }

  // A table that was never created leaves no file to check.
  std::string finish() {
    std::string d = close_table();
    if (!d.empty()) return d;
    if (!m_.created()) return "";
    return check_file(path_, m_);
  }

  // Row-ordered and column-ordered tables both take the binary check.
  std::string check_file(const std::string& path, const Table& m) const {
    if (m.store() == kFits) return check_fits_file(path, m);
    if (m.store() == kText) return check_text_file(path, m);
    if (m.store() == kCsv) return check_csv_file(path, m);
    return check_binary_file(path, m);
  }
};

// Removes the directory through the shell, with its path in single quotes.
void remove_tree(const std::string& dir) {
  std::string cmd = "rm -rf '" + dir + "'";
  (void)!std::system(cmd.c_str());
}

}  // namespace

// Gives "" when the scratch directory cannot be made.
std::string scratch_dir(const std::string& base) {
  try {
    return quorel_testing::make_scratch_dir("zmodel", base);
  } catch (const std::runtime_error&) {
    return "";
  }
}

// The library is initialised before each run. The runner's scope ends before its directory is
// removed.
std::optional<Difference> run_sequence(const Sequence& s, Store st, const std::string& base,
                                       Stats& stats) {
  c_vosinit();
  std::string dir = scratch_dir(base);
  std::optional<Difference> d;
  {
    Runner r(st, dir, stats);
    d = r.run(s);
  }
  remove_tree(dir);
  return d;
}

// A sequence counts once, however many types it runs on. The types run in kStores order, and the
// first difference ends the run.
std::optional<Difference> run_all(const Sequence& s, const std::string& base, Stats& stats) {
  ++stats.sequences;
  for (Store st : kStores) {
    std::optional<Difference> d = run_sequence(s, st, base, stats);
    if (d) return d;
  }
  return std::nullopt;
}

}  // namespace model
