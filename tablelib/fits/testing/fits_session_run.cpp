// The runner of the random session test (fits_session_run.h): the calls
// of a session through the c_ entry points, each held against the model
// at once; the copies; the judges of the files left; kept cases and
// shrinking.
#include "tablelib/fits/testing/fits_session_run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "halvo/c_tables.h"
#include "tablelib/fits/testing/fits_session_draws.h"
#include "tablelib/fits/testing/fits_session_file.h"
#include "tablelib/fits/testing/fits_session_model.h"
#include "tablelib/fits/testing/fits_testutil.h"

namespace fitsession {

namespace {

constexpr int kAllOfText = 80;  // the characters a text put takes where the value takes all

// A file to judge later: its path, whether it is a copy back into FITS,
// what the model says astropy's judge prints and CFITSIO's reading gives,
// and the counts fitsverify may give at most.
struct Judged {
  std::string path, what;
  bool copy = false;
  std::vector<std::string> lines, cfitsio;
  std::pair<int, int> most;
};

// What a value's description in a problem says of it.
std::string shown(const Value& v) {
  char buf[64];
  if (v.type == 'd' || v.type == 'r') std::snprintf(buf, sizeof buf, "%.17g", v.d);
  else if (v.type == 't') return "'" + v.t + "'" + (v.lenstring > 0 ? "/" + std::to_string(v.lenstring) : "");
  else std::snprintf(buf, sizeof buf, "%lld", v.i);
  return buf;
}

// One session of a case on its file: each call made through the c_
// entry points and held against the model at once.
class Session {
 public:
  Session(const Case& c, const std::string& path, std::vector<Column>& cols, std::map<std::string, std::string>& keys,
          int& continues, int& added, std::function<void(const std::string&)> fail)
      : case_(c), path_(path), cols_(cols), keys_(keys), continues_(continues), added_(added), fail_(std::move(fail)) {}

  // Opens the table; false where it cannot be.
  bool open() {
    tp_ = c_tbtopn((path_ + "[1]").c_str(), TBL_READ_WRITE, nullptr);
    if (c_voserr() == 0) return true;
    fail_(std::string("open: ") + c_voserrmsg());
    return false;
  }
  // Makes one call, its problems reported.
  void call(const Call& call);
  TablePtr table() const { return tp_; }
  // Whether a call the model keeps changed the table.
  bool changed() const { return changed_; }

 private:
  ColumnPtr column(int i) const { return c_tbcnum(tp_, i + 1); }
  bool expect(const std::string& what, bool refused, const std::vector<int>& named);
  void put(const Call& call, const std::vector<CellPut>& cells, const std::function<void()>& make);
  void element(const Call& call);
  void array(const Call& call);
  void range(const Call& call);
  void row(const Call& call);
  void undefine(const Call& call);
  void erase(const Call& call);
  void whole(const Call& call);

  const Case& case_;
  const std::string& path_;
  std::vector<Column>& cols_;
  std::map<std::string, std::string>& keys_;
  int& continues_;
  int& added_;
  std::function<void(const std::string&)> fail_;
  TablePtr tp_ = nullptr;
  bool changed_ = false;
};

// Whether the library refused the call as the model says (a refusal
// naming a column of `named`); false where it did not.
bool Session::expect(const std::string& what, bool refused, const std::vector<int>& named) {
  const bool got = c_voserr() != 0;
  const std::string msg = got ? c_voserrmsg() : "";
  if (got != refused) {
    fail_(what + (got ? " refused: " + msg : " kept, the model refuses it"));
    return false;
  }
  if (got) {
    bool names = false;
    for (int n : named) names = names || msg.find("`" + cols_[static_cast<std::size_t>(n)].name + "'") != std::string::npos;
    if (!names) fail_(what + " refused naming no column the model refuses: " + msg);
  }
  return true;
}

// A put of `cells` (one call, made by `make`): kept whole or refused
// whole, as the model says.
void Session::put(const Call& call, const std::vector<CellPut>& cells, const std::function<void()>& make) {
  for (const CellPut& c : cells)
    if (!known(cols_[static_cast<std::size_t>(c.col)], c.v)) return;
  std::vector<Column> next = cols_;
  std::vector<int> refusing;
  const bool kept = put_cells(next, cells, refusing);
  make();
  std::string what = std::string(call.what == Call::kRange ? "range" : call.what == Call::kRow ? "row"
                                 : call.what == Call::kArray ? "array" : "element") +
                     " put " + call.type + " into row " + std::to_string(call.row) + ":";
  for (const CellPut& c : cells)
    what += " " + cols_[static_cast<std::size_t>(c.col)].name + "[" + std::to_string(c.row) + "," +
            std::to_string(c.element) + "]=" + shown(c.v);
  if (std::getenv("QUOREL_FITS_SESSION_TRACE") != nullptr)
    std::fprintf(stderr, "  %s: %s\n", kept ? "kept" : "refused", what.c_str());
  if (!expect(what, !kept, refusing) || !kept) return;
  cols_ = next;
  changed_ = true;
}

void Session::element(const Call& call) {
  Value v;
  v.type = call.type, v.d = call.d, v.i = call.i, v.t = call.t;
  ColumnPtr cp = column(call.col);
  put(call, {{call.col, call.row, 1, v}}, [&] {
    switch (call.type) {
      case 'd': c_tbeptd(tp_, cp, call.row, call.d); break;
      case 'r': c_tbeptr(tp_, cp, call.row, static_cast<float>(call.d)); break;
      case 'i': c_tbepti(tp_, cp, call.row, static_cast<int>(call.i)); break;
      case 's': c_tbepts(tp_, cp, call.row, static_cast<short>(call.i)); break;
      case 'b': c_tbeptb(tp_, cp, call.row, static_cast<int>(call.i)); break;
      default: c_tbeptt(tp_, cp, call.row, call.t.c_str()); break;
    }
  });
}

// The buffers of a many-cell put of one caller type.
struct Buffers {
  std::vector<double> d;
  std::vector<float> r;
  std::vector<int> i;
  std::vector<short> s;
  std::vector<std::string> t;
  std::vector<const char*> tp;
  int lenstring = kAllOfText;
  explicit Buffers(const std::vector<Value>& values) {
    for (const Value& v : values) {
      d.push_back(v.d);
      r.push_back(static_cast<float>(v.d));
      i.push_back(static_cast<int>(v.i));
      s.push_back(static_cast<short>(v.i));
      t.push_back(v.t);
      if (v.lenstring > 0) lenstring = v.lenstring;
    }
    for (const std::string& x : t) tp.push_back(x.c_str());
  }
};

void Session::array(const Call& call) {
  const Column& col = cols_[static_cast<std::size_t>(call.col)];
  const int n = std::min({call.n, col.repeat - call.first + 1, static_cast<int>(call.values.size())});
  if (col.repeat < 2 || n < 1) return;
  const std::vector<Value> values(call.values.begin(), call.values.begin() + n);
  std::vector<CellPut> cells;
  for (int k = 0; k < n; ++k) cells.push_back({call.col, call.row, call.first + k, values[static_cast<std::size_t>(k)]});
  const Buffers b(values);
  ColumnPtr cp = column(call.col);
  put(call, cells, [&] {
    switch (call.type) {
      case 'd': c_tbaptd(tp_, cp, call.row, b.d.data(), call.first, n); break;
      case 'r': c_tbaptr(tp_, cp, call.row, b.r.data(), call.first, n); break;
      case 'i': c_tbapti(tp_, cp, call.row, b.i.data(), call.first, n); break;
      case 's': c_tbapts(tp_, cp, call.row, b.s.data(), call.first, n); break;
      case 'b': c_tbaptb(tp_, cp, call.row, b.i.data(), call.first, n); break;
      default: c_tbaptt(tp_, cp, call.row, b.tp.data(), b.lenstring, call.first, n); break;
    }
  });
}

void Session::range(const Call& call) {
  const int n = call.last - call.row + 1;
  if (n < 1 || static_cast<int>(call.values.size()) < n) return;
  std::vector<CellPut> cells;
  for (int k = 0; k < n; ++k) cells.push_back({call.col, call.row + k, 1, call.values[static_cast<std::size_t>(k)]});
  const Buffers b(call.values);
  ColumnPtr cp = column(call.col);
  put(call, cells, [&] {
    switch (call.type) {
      case 'd': c_tbcptd(tp_, cp, b.d.data(), call.row, call.last); break;
      case 'r': c_tbcptr(tp_, cp, b.r.data(), call.row, call.last); break;
      case 'i': c_tbcpti(tp_, cp, b.i.data(), call.row, call.last); break;
      case 's': c_tbcpts(tp_, cp, b.s.data(), call.row, call.last); break;
      case 'b': c_tbcptb(tp_, cp, b.i.data(), call.row, call.last); break;
      default: c_tbcptt(tp_, cp, b.tp.data(), b.lenstring, call.row, call.last); break;
    }
  });
}

void Session::row(const Call& call) {
  std::vector<CellPut> cells;
  std::vector<ColumnPtr> cps;
  for (std::size_t k = 0; k < call.cols.size() && k < call.values.size(); ++k) {
    cells.push_back({call.cols[k], call.row, 1, call.values[k]});
    cps.push_back(column(call.cols[k]));
  }
  if (cells.empty()) return;
  const Buffers b(call.values);
  const int n = static_cast<int>(cps.size());
  put(call, cells, [&] {
    switch (call.type) {
      case 'd': c_tbrptd(tp_, cps.data(), b.d.data(), n, call.row); break;
      case 'r': c_tbrptr(tp_, cps.data(), b.r.data(), n, call.row); break;
      case 'i': c_tbrpti(tp_, cps.data(), b.i.data(), n, call.row); break;
      case 's': c_tbrpts(tp_, cps.data(), b.s.data(), n, call.row); break;
      case 'b': c_tbrptb(tp_, cps.data(), b.i.data(), n, call.row); break;
      default: c_tbrptt(tp_, cps.data(), b.tp.data(), b.lenstring, n, call.row); break;
    }
  });
}

void Session::undefine(const Call& call) {
  if (call.row > static_cast<int>(cols_[0].rows.size())) return;
  std::vector<int> which = {call.col};
  if (call.col2 >= 0 && call.col2 < static_cast<int>(cols_.size()) && call.col2 != call.col) which.push_back(call.col2);
  bool refused = false;
  for (int w : which) refused = refused || null_kind(cols_[static_cast<std::size_t>(w)]) == Null::kNone;
  std::vector<ColumnPtr> cps;
  for (int w : which) cps.push_back(column(w));
  c_tbrudf(tp_, cps.data(), static_cast<int>(cps.size()), call.row);
  if (!expect("undefine row " + std::to_string(call.row) + " of " + cols_[static_cast<std::size_t>(call.col)].name, refused,
              which) ||
      refused)
    return;
  for (int w : which)
    for (Elem& e : cols_[static_cast<std::size_t>(w)].rows[static_cast<std::size_t>(call.row - 1)])
      fitsession::undefine(cols_[static_cast<std::size_t>(w)], e);
  changed_ = true;
}

void Session::erase(const Call& call) {
  const int rows = static_cast<int>(cols_[0].rows.size());
  if (call.row > rows) return;
  const int last = std::min(call.last, rows);
  c_tbrdel(tp_, call.row, last);
  if (!expect("delete rows " + std::to_string(call.row) + ".." + std::to_string(last), false, {})) return;
  for (Column& cc : cols_) cc.rows.erase(cc.rows.begin() + (call.row - 1), cc.rows.begin() + last);
  changed_ = true;
}

// A read, a header change or a column added: each reaches the file as a
// whole, the waiting cells taking their nulls first, or it is refused
// naming the column that can't.
void Session::whole(const Call& call) {
  if (call.what == Call::kRead && call.row > static_cast<int>(cols_[0].rows.size())) return;
  if (call.what == Call::kLongString && case_.layout.longstring == 0) return;
  int which = -1;
  std::vector<Column> settled = cols_;
  const bool ok = settle(settled, which);
  double got = 0;
  ColumnPtr added_cp = nullptr;
  const std::string add_name = "Z" + std::to_string(++added_);
  if (call.what == Call::kRead) c_tbegtd(tp_, column(call.col), call.row, &got);
  else if (call.what == Call::kLongString) c_tbhptt(tp_, "ZORLONG", call.t.c_str());
  else if (call.what == Call::kKeyword) c_tbhadt(tp_, ("ZORK" + std::to_string(added_)).c_str(), call.t.c_str());
  else {
    const int type = call.type == 'i' ? TBL_TY_INT : call.type == 's' ? TBL_TY_SHORT : call.type == 'd' ? TBL_TY_DOUBLE
                     : call.type == 'r' ? TBL_TY_REAL : call.type == 'b' ? TBL_TY_BOOL : -8;
    c_tbcdef1(tp_, &added_cp, add_name.c_str(), "", "", type, 1);
  }
  if (!ok) {
    expect("call reaching the file", true, {which});
    return;
  }
  if (call.what == Call::kRead && c_voserr() != 0) {
    // A read may be refused for a value the library can't tell from an
    // undefined one; it names the column then.
    expect("read of row " + std::to_string(call.row), true, {call.col});
    cols_ = settled;
    return;
  }
  if (!expect("call reaching the file", false, {})) return;
  cols_ = settled;
  if (call.what == Call::kLongString) {
    std::string& v = keys_["ZORLONG"];
    v = call.t;
    while (!v.empty() && v.back() == ' ') v.pop_back();
    continues_ = 0;
  } else if (call.what == Call::kKeyword) {
    std::string v = call.t;
    while (!v.empty() && v.back() == ' ') v.pop_back();
    keys_["ZORK" + std::to_string(added_)] = v;
  } else if (call.what == Call::kAddColumn) {
    Column nc;
    nc.name = add_name;
    nc.kind = call.type == 'i' ? Kind::J : call.type == 's' ? Kind::I : call.type == 'd' ? Kind::D
            : call.type == 'r' ? Kind::E : call.type == 'b' ? Kind::L : Kind::A;
    if (call.type == 'i' || call.type == 's') {
      nc.has_tnull = true;
      nc.tnull = call.type == 'i' ? kIndefI : kIndefS;
    }
    for (std::size_t r = 0; r < cols_[0].rows.size(); ++r) nc.rows.push_back(new_cell(nc));
    cols_.push_back(nc);
  }
  if (call.what != Call::kRead) changed_ = true;
}

void Session::call(const Call& call) {
  if (call.col >= static_cast<int>(cols_.size())) return;
  if (std::getenv("QUOREL_FITS_SESSION_TRACE") != nullptr)
    std::fprintf(stderr, "s%llu: call %d on %s row %d..%d type %c d %.17g i %lld t '%s' first %d n %d values %zu\n",
                 static_cast<unsigned long long>(case_.seed), static_cast<int>(call.what),
                 cols_[static_cast<std::size_t>(call.col)].name.c_str(), call.row, call.last, call.type, call.d, call.i,
                 call.t.c_str(), call.first, call.n, call.values.size());
  switch (call.what) {
    case Call::kPut: element(call); break;
    case Call::kArray: array(call); break;
    case Call::kRange: range(call); break;
    case Call::kRow: row(call); break;
    case Call::kUndefine: undefine(call); break;
    case Call::kDelete: erase(call); break;
    default: whole(call); break;
  }
}

// ---- a case run ------------------------------------------------------------------------------------

// Copies the table of `path` through each storage type and back into
// FITS: refused naming a column the model names, leaving no copy, or
// kept, the copy back to be judged.
void copy_every_way(const std::string& path, const std::vector<Column>& cols, const std::string& stem,
                    const std::function<void(const std::string&)>& fail, std::vector<Judged>& judged) {
  const std::string source = path + "[1]";
  for (Route route : {Route::kFits, Route::kRowOrdered, Route::kColumnOrdered, Route::kText, Route::kTabText}) {
    const std::string tag = std::string(1, "frctb"[static_cast<int>(route)]);
    const std::string back = stem + "-back" + tag + ".fits";
    const bool text = route == Route::kText || route == Route::kTabText;
    const std::string mid = route == Route::kFits ? back : stem + "-mid" + tag + (text ? ".txt" : ".tab");
    const std::string tab = stem + "-mid" + tag + ".tab";  // kTabText: the binary table first
    std::remove(mid.c_str());
    std::remove(back.c_str());
    std::remove(tab.c_str());
    std::string refused;
    // A copy into a text table: its listing on the standard output.
    auto listing = [&](const std::string& from) {
      fitstest::to_file(mid, [&] {
        c_tbtcpy(from.c_str(), "STDOUT");
        if (c_voserr() != 0) refused = c_voserrmsg();
      });
    };
    if (route == Route::kColumnOrdered) {
      refused = fitstest::copy_column_ordered(source, mid);
    } else if (route == Route::kText) {
      listing(source);
    } else if (route == Route::kTabText) {
      c_tbtcpy(source.c_str(), tab.c_str());
      if (c_voserr() != 0) refused = c_voserrmsg();
      else listing(tab);
      std::remove(tab.c_str());
    } else {
      c_tbtcpy(source.c_str(), mid.c_str());
      if (c_voserr() != 0) refused = c_voserrmsg();
    }
    const std::vector<int> refusers = copy_refusers(cols, route);
    const std::string what = std::string("copy through ") + route_name(route);
    if (refused.empty() != refusers.empty()) {
      std::string named;
      for (int c : refusers) named += " " + cols[static_cast<std::size_t>(c)].name;
      fail(what + (refused.empty() ? " kept, the model refuses it (for" + named + ")" : " refused: " + refused));
    } else if (!refused.empty()) {
      bool names = false;
      for (int c : refusers) names = names || refused.find("`" + cols[static_cast<std::size_t>(c)].name + "'") != std::string::npos;
      if (!names) fail(what + " refused naming no column the model refuses: " + refused);
      if (!text && std::ifstream(mid).good()) fail(what + " refused, but left " + mid);
    }
    if (!refused.empty()) {
      std::remove(mid.c_str());
      continue;
    }
    if (route != Route::kFits) {
      c_tbtcpy(mid.c_str(), back.c_str());
      std::remove(mid.c_str());
    }
    if (c_voserr() != 0) {
      if (!refusers.empty()) continue;
      fail(what + ": the copy back into FITS refused: " + c_voserrmsg());
      continue;
    }
    Judged j;
    j.path = back;
    j.copy = true;
    j.what = what;
    j.lines = copy_lines(cols, route);
    j.cfitsio = j.lines;
    judged.push_back(j);
  }
}

// Runs the sessions of `c` on a file of its layout in `dir`, then its
// copies: each call held against the model at once (problems into `bad`),
// each file left kept for the judges (`judged`).
void run_case(const Case& c, const std::string& dir, std::vector<std::string>& bad, std::vector<Judged>& judged) {
  const std::string name = "s" + std::to_string(c.seed);
  const std::string path = dir + "/" + name + ".fits";
  std::string where;
  const std::size_t problems_before = bad.size();
  auto fail = [&](const std::string& what) { bad.push_back(name + ": " + where + what); };
  if (const int status = write_file(c.layout, path); status != 0) {
    fail("CFITSIO could not write the file: status " + std::to_string(status));
    return;
  }
  const std::pair<int, int> made = verify_counts(path);
  std::vector<Column> cols = c.layout.cols;
  std::map<std::string, std::string> keys;
  int continues = 0, added = 0;
  if (c.layout.longstring > 0) {
    keys["ZORLONG"] = fitstest::long_string(path, 1, "ZORLONG");
    continues = continue_cards(path);
  }
  for (std::size_t s = 0; s < c.sessions.size(); ++s) {
    where = "session " + std::to_string(s + 1) + ": ";
    const std::vector<Column> before = cols;
    const auto keys_before = keys;
    const int continues_before = continues;
    const std::string file_before = fitstest::slurp(path);
    const std::string other = hdu_bytes(path, 2);
    Session session(c, path, cols, keys, continues, added, fail);
    if (!session.open()) return;
    for (const Call& call : c.sessions[s]) session.call(call);
    // The close: the waiting cells take their nulls, or the session is
    // refused naming the column that can't, and the file is as it was.
    int which = -1;
    std::vector<Column> settled = cols;
    const bool ok = settle(settled, which);
    c_tbtclo(session.table());
    const bool got = c_voserr() != 0;
    const std::string msg = got ? c_voserrmsg() : "";
    if (ok == got) {
      fail(std::string("close ") + (got ? "refused: " + msg : "kept, the model refuses it"));
      return;
    }
    if (!ok) {
      if (msg.find("`" + cols[static_cast<std::size_t>(which)].name + "'") == std::string::npos)
        fail("close refused naming no column the model refuses: " + msg);
      cols = before;
      keys = keys_before;
      continues = continues_before;
      if (fitstest::slurp(path) != file_before) fail("the file changed, though its session was refused");
      continue;
    }
    cols = settled;
    // "A put of many cells ... checks every value before it writes any":
    // a session whose every change was refused leaves the file byte for
    // byte.
    if (!session.changed() && std::getenv("QUOREL_FITS_SESSION_TRACE") != nullptr)
      std::fprintf(stderr, "%s %s: no change kept, the file must be as it was\n", name.c_str(), where.c_str());
    if (!session.changed() && fitstest::slurp(path) != file_before)
      fail("the file changed, though the model kept no change of its session");
    if (hdu_bytes(path, 2) != other) fail("the other table's bytes changed");
    if (continue_cards(path) != continues)
      fail(std::to_string(continue_cards(path)) + " CONTINUE cards, the model says " + std::to_string(continues));
    Judged j;
    j.path = dir + "/" + name + "-" + std::to_string(s + 1) + ".fits";
    std::remove(j.path.c_str());
    std::ofstream(j.path, std::ios::binary) << fitstest::slurp(path);
    j.what = name + " session " + std::to_string(s + 1);
    j.lines = expected_lines(cols, keys);
    j.cfitsio = expected_lines(cols, keys, true);
    j.most = made;
    judged.push_back(j);
  }
  where = "";
  if (c.layout.copies && bad.size() == problems_before) {
    const std::size_t from = judged.size();
    copy_every_way(path, cols, dir + "/" + name, fail, judged);
    for (std::size_t k = from; k < judged.size(); ++k) judged[k].what = name + " " + judged[k].what;
  }
}

// The lines a judge read of a file that the model's lines do not hold,
// and the model's lines it did not read, a few of each, as problems.
void compare(const Judged& j, const char* reader, const std::vector<std::string>& read, std::vector<std::string>& bad) {
  std::vector<std::string> cells;
  for (const std::string& l : read) {
    if (l.rfind("WARNING", 0) == 0 || l.rfind("ERROR", 0) == 0) bad.push_back(j.what + ": " + reader + ": " + l);
    else cells.push_back(l);
  }
  const std::vector<std::string>& lines = reader == std::string("astropy") ? j.lines : j.cfitsio;
  std::vector<std::string> missing, extra;
  std::set_difference(lines.begin(), lines.end(), cells.begin(), cells.end(), std::back_inserter(missing));
  std::set_difference(cells.begin(), cells.end(), lines.begin(), lines.end(), std::back_inserter(extra));
  for (std::size_t k = 0; k < std::max(missing.size(), extra.size()) && k < 6; ++k)
    bad.push_back(j.what + ": model " + (k < missing.size() ? missing[k] : "-") + " / " + reader + " " +
                  (k < extra.size() ? extra[k] : "-"));
}

// Judges the files of `judged`: fitsverify each (no more errors or
// warnings than the file made had; none of a copy), CFITSIO's reading of
// each and astropy's of all at once (each cell and keyword as the model
// says, no warning); removes them.  The problems.
std::vector<std::string> judge(const std::vector<Judged>& judged) {
  std::vector<std::string> bad;
  for (const Judged& j : judged) {
    const std::pair<int, int> got = verify_counts(j.path);
    if (got.first > j.most.first || got.second > j.most.second)
      bad.push_back(j.what + ": fitsverify: " + std::to_string(got.first) + " errors, " + std::to_string(got.second) +
                    " warnings (the file made had " + std::to_string(j.most.first) + ", " +
                    std::to_string(j.most.second) + ")" + verify_lines(j.path));
    compare(j, "CFITSIO", cfitsio_lines(j.path, j.copy), bad);
  }
  if (fitstest::have_astropy() && !judged.empty()) {
    std::vector<std::pair<char, std::string>> files;
    for (const Judged& j : judged) files.emplace_back(j.copy ? 'C' : 'S', j.path);
    const auto read = astropy_lines(files);
    for (const Judged& j : judged) {
      const auto it = read.find(j.path);
      if (it == read.end()) {
        const auto out = read.find("");
        bad.push_back(j.what + ": astropy read nothing: " + (out == read.end() ? "" : out->second.front()));
        continue;
      }
      compare(j, "astropy", it->second, bad);
    }
  }
  for (const Judged& j : judged) std::remove(j.path.c_str());
  return bad;
}

// ---- kept cases and shrinking ------------------------------------------------------------------------

// What a shrunk case keeps of the case of its seed: the generator, the
// columns, the rows and the calls of each session (indexes), and whether
// the file has its checksum and long string.
struct Kept {
  std::uint64_t seed = 0;
  Draw draw = Draw::kFirst;
  std::vector<int> cols, rows;
  std::vector<std::vector<int>> calls;
  bool plain = false;  // no CHECKSUM, no long string
};

Kept whole(const Case& c) {
  Kept k;
  k.seed = c.seed;
  k.draw = c.draw;
  for (std::size_t i = 0; i < c.layout.cols.size(); ++i) k.cols.push_back(static_cast<int>(i));
  for (int r = 0; r < c.layout.rows(); ++r) k.rows.push_back(r);
  for (const auto& s : c.sessions) {
    k.calls.emplace_back();
    for (std::size_t i = 0; i < s.size(); ++i) k.calls.back().push_back(static_cast<int>(i));
  }
  return k;
}

// A call of the full case on the columns k keeps (`index`: old to new);
// false where it is on none of them.
bool kept_call(Call& call, const std::map<int, int>& index) {
  auto at = [&](int c) { return index.count(c) != 0 ? index.at(c) : -1; };
  if (call.what == Call::kRow) {
    std::vector<int> cols;
    std::vector<Value> values;
    for (std::size_t k = 0; k < call.cols.size() && k < call.values.size(); ++k)
      if (at(call.cols[k]) >= 0) {
        cols.push_back(at(call.cols[k]));
        values.push_back(call.values[k]);
      }
    if (cols.empty()) return false;
    call.cols = cols;
    call.values = values;
    call.col = cols[0];
    return true;
  }
  if (at(call.col) < 0) return false;
  call.col = at(call.col);
  call.col2 = at(call.col2);
  return true;
}

// The case of k's seed with only what k keeps (calls on a column dropped
// go too).
Case apply(const Kept& k) {
  const Case full = make_case(k.seed, k.draw);
  Case c = full;
  c.layout.cols.clear();
  std::map<int, int> index;
  for (int i : k.cols) {
    if (i < 0 || i >= static_cast<int>(full.layout.cols.size())) continue;
    Column col = full.layout.cols[static_cast<std::size_t>(i)];
    col.rows.clear();
    for (int r : k.rows)
      if (r >= 0 && r < full.layout.rows())
        col.rows.push_back(full.layout.cols[static_cast<std::size_t>(i)].rows[static_cast<std::size_t>(r)]);
    index[i] = static_cast<int>(c.layout.cols.size());
    c.layout.cols.push_back(col);
  }
  if (k.plain) {
    c.layout.checksum = false;
    c.layout.longstring = 0;
  }
  for (std::size_t s = 0; s < c.sessions.size(); ++s) {
    c.sessions[s].clear();
    if (s >= k.calls.size()) continue;
    for (int i : k.calls[s]) {
      if (i < 0 || i >= static_cast<int>(full.sessions[s].size())) continue;
      Call call = full.sessions[s][static_cast<std::size_t>(i)];
      if (kept_call(call, index)) c.sessions[s].push_back(call);
    }
  }
  return c;
}

std::string kept_text(const Kept& k) {
  std::ostringstream out;
  out << "seed " << k.seed << "\n" << (k.draw == Draw::kCalls ? "draw calls\n" : "") << "cols";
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

// A kept case's text: lines "seed N", "draw calls" (the second
// generator's case; none: the first's), "cols ...", "rows ...", "calls
// a,b -" (each session's calls, "-" none), "plain"; a line beginning with
// "#" says what the case once showed.
Kept parse_kept(const std::string& text) {
  Kept k;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "seed") words >> k.seed;
    else if (key == "draw") k.draw = line.find("calls") != std::string::npos ? Draw::kCalls : Draw::kFirst;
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

}  // namespace

std::vector<std::string> run_seeds(const std::vector<std::uint64_t>& seeds, Draw draw, const std::string& dir) {
  std::vector<std::string> bad;
  std::vector<Judged> judged;
  for (std::uint64_t seed : seeds) run_case(make_case(seed, draw), dir, bad, judged);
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
    const Kept k = shrink(whole(make_case(seed, draw)), dir);
    const std::vector<std::string> left = problems(apply(k), dir);
    bad.push_back("seed " + std::to_string(seed) + " shrunk to the case (keep it in fits_session_kept/" +
                  std::to_string(seed) + ".txt):\n" + kept_text(k) + "which fails so:\n" +
                  (left.empty() ? std::string("(no longer)") : left.front()));
  }
  return bad;
}

std::vector<std::string> run_kept(const std::vector<std::pair<std::string, std::string>>& kept, const std::string& dir) {
  std::vector<std::string> bad;
  std::vector<Judged> judged;
  for (const auto& [name, text] : kept) {
    std::vector<std::string> found;
    const std::size_t from = judged.size();
    run_case(apply(parse_kept(text)), dir, found, judged);
    for (const std::string& b : found) bad.push_back(name + ": " + b);
    for (std::size_t k = from; k < judged.size(); ++k) judged[k].what = name + ": " + judged[k].what;
  }
  for (const std::string& b : judge(judged)) bad.push_back(b);
  return bad;
}

}  // namespace fitsession
