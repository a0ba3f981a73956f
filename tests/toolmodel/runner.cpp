// Running a case: the installation root and the catalogue database made
// for it, the real quorel run against the stand-in server, and what it
// wrote and said held against the model.  Shrinking a case that differs.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "e2e_support.h"
#include "toolmodel.h"

namespace toolmodel {
namespace {

// ---- throughput files ------------------------------------------------------

void put32(std::string& b, int32_t v) {
  for (int s = 24; s >= 0; s -= 8) b += static_cast<char>((static_cast<uint32_t>(v) >> s) & 0xff);
}

void put_double(std::string& b, double v) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  for (int s = 56; s >= 0; s -= 8) b += static_cast<char>((bits >> s) & 0xff);
}

void put_text(std::string& b, const std::string& s, std::size_t n) {
  std::string t = s.substr(0, n);
  t.resize(n, '\0');
  b += t;
}

constexpr int kRows = 3;

// A binary table of double columns, written by its documented layout:
// the size record, no header parameters, one record per column, the data
// row by row (row-ordered) or column by column (column-ordered).
std::string binary_table(const std::vector<std::string>& names, bool by_row) {
  const int ncols = static_cast<int>(names.size());
  const int cell = 4;  // characters of a double
  std::string b;
  for (int v : {0, 0, kRows, kRows, ncols, ncols, cell * ncols, cell * ncols, by_row ? 11 : 12, 3, 0, 0})
    put32(b, v);
  for (int c = 0; c < ncols; ++c) {
    put32(b, c + 1);
    put32(b, cell * c);
    put32(b, cell);
    put32(b, 7);
    put_text(b, names[static_cast<std::size_t>(c)], 20);
    put_text(b, "", 20);
    put_text(b, "25.16g", 8);
  }
  auto value = [](int row, int col) { return 0.5 + row + 0.125 * col; };
  if (by_row) {
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < ncols; ++c) put_double(b, value(r, c));
  } else {
    for (int c = 0; c < ncols; ++c)
      for (int r = 0; r < kRows; ++r) put_double(b, value(r, c));
  }
  return b;
}

void write_thru_file(const std::string& path, const ThruFile& t) {
  demo::make_dirs(path.substr(0, path.rfind('/')));
  std::string body;
  switch (t.storage) {
    case Storage::Fits: demo::write_throughput_fits(path, t.columns, kRows); return;
    case Storage::Text:
      for (const std::string& c : t.columns) body += "#c " + c + " d\n";
      if (!t.columns.empty())
        for (int r = 0; r < kRows; ++r) {
          for (std::size_t c = 0; c < t.columns.size(); ++c) body += (c ? " " : "") + std::to_string(r + c);
          body += "\n";
        }
      break;
    case Storage::TextByPosition:
      for (int r = 0; r < kRows; ++r) {
        for (std::size_t c = 0; c < t.columns.size(); ++c)
          body += (c ? " " : "") + std::to_string(r) + "." + std::to_string(c + 1);
        body += "\n";
      }
      break;
    case Storage::RowOrdered: body = binary_table(t.columns, true); break;
    case Storage::ColumnOrdered: body = binary_table(t.columns, false); break;
    case Storage::NoTable: body = std::string(3000, 'x'); break;
    case Storage::Empty: break;
  }
  std::ofstream(path, std::ios::binary) << body;
}

std::string rooted(const std::string& s, const std::string& root) {
  const std::size_t at = s.find("@ROOT@");
  return at == std::string::npos ? s : s.substr(0, at) + root + s.substr(at + 6);
}

// ---- comparing -------------------------------------------------------------

const char* const kMessageTexts[] = {
    "Error in date format (",          "String too long for internal buffer (",
    "No rows matched in database table (", "No throughput column found in table (",
    "Match not found in throughput catalog (", "Recursive logical name translation (",
    "No translation for logical name (", "Cannot open file (", "Cannot write to file (",
    "Wrong number of arguments to task (", "Number of widths does not match columns ("};

bool is_message(const std::string& line) {
  for (const char* m : kMessageTexts)
    if (line.rfind(m, 0) == 0) return true;
  return false;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

std::string show(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += "\n    " + x;
  return s.empty() ? " (none)" : s;
}

std::string show_row(const std::array<std::string, 4>& r) {
  return "[" + r[0] + " | " + r[1] + " | " + r[2] + " | " + r[3] + "]";
}

// Removes one line equal to `line` from `pool`; false when none is.
bool take(std::vector<std::string>& pool, const std::string& line) {
  auto it = std::find(pool.begin(), pool.end(), line);
  if (it == pool.end()) return false;
  pool.erase(it);
  return true;
}

// The characters a message line too long for the tool's 511 keeps of its
// start, at the least, when its end is the reason (the end keeps 338).
constexpr std::size_t kKeptHead = 170;

// The tool's messages against the model's: the early lines in order, then
// the column choice's by group (a group's rows in any order, a fatal error
// ending the run after any of its group's warnings), then the cut
// FILENAMEs' by group.  "" when they agree.
std::string check_messages(const Expected& e, const std::vector<std::string>& got) {
  std::size_t at = 0;
  for (const std::string& want : e.early) {
    if (at >= got.size() || got[at] != want)
      return "messages" + show(got) + "\n  model:" + show(e.early);
    ++at;
  }
  if (e.early_fatal) return at == got.size() ? "" : "messages after the fatal error:" + show(got);
  for (const std::vector<RowOutcome>& group : e.groups) {
    std::vector<std::string> warnings;
    std::vector<const RowOutcome*> fatal;
    for (const RowOutcome& r : group) {
      if (!r.fatal.empty()) fatal.push_back(&r);
      else if (!r.warning.empty()) warnings.push_back(r.warning);
    }
    if (fatal.empty()) {
      for (std::size_t k = 0, n = warnings.size(); k < n; ++k, ++at)
        if (at >= got.size() || !take(warnings, got[at]))
          return "messages" + show(got) + "\n  model, by now: a warning of a group of" + show(warnings);
      continue;
    }
    // Warnings of rows before the failing one, then the fatal error.  A
    // line that says why keeps at least its first kKeptHead characters
    // when it is too long for a line.
    for (; at < got.size(); ++at) {
      for (const RowOutcome* f : fatal) {
        const bool match = f->fatal_prefix ? got[at].rfind(f->fatal.substr(0, kKeptHead), 0) == 0
                                           : got[at] == f->fatal;
        if (match) return at + 1 == got.size() ? "" : "messages after the fatal error:" + show(got);
      }
      if (!take(warnings, got[at])) break;
    }
    std::vector<std::string> want;
    for (const RowOutcome* f : fatal) want.push_back(f->fatal + (f->fatal_prefix ? "..." : ""));
    return "messages" + show(got) + "\n  model: ends with one of" + show(want);
  }
  for (std::vector<std::string> warnings : e.late) {
    for (std::size_t k = 0, n = warnings.size(); k < n; ++k, ++at)
      if (at >= got.size() || !take(warnings, got[at]))
        return "messages" + show(got) + "\n  model, by now: a cut FILENAME's warning of a group of" + show(warnings);
  }
  return at == got.size() ? "" : "messages beyond the model's:" + show(got);
}

// A written table's rows against the model's, cut to the widths (FITS
// drops trailing blanks; a listing shows a cell ending in a backslash with
// a blank after it).
std::string check_rows(const Expected& e, const ReadTable& t, bool fits, bool listing) {
  auto fit = [&](const std::array<std::string, 4>& cells) {
    std::array<std::string, 4> out;
    for (int c = 0; c < 4; ++c) {
      std::string v = cells[static_cast<std::size_t>(c)].substr(
          0, static_cast<std::size_t>(kWidths[c]));
      if (fits)
        while (!v.empty() && v.back() == ' ') v.pop_back();
      out[static_cast<std::size_t>(c)] = v;
    }
    return out;
  };
  auto same = [&](const std::array<std::string, 4>& want, const std::array<std::string, 4>& got) {
    for (std::size_t c = 0; c < 4; ++c) {
      if (want[c] == got[c]) continue;
      if (listing && !want[c].empty() && want[c].back() == '\\' && got[c] == want[c] + " ") continue;
      return false;
    }
    return true;
  };
  if (t.columns != std::vector<std::string>(kColumnNames, kColumnNames + 4))
    return "columns" + show(t.columns);
  if (t.widths != std::vector<int>(kWidths, kWidths + 4)) return "column widths differ";
  std::size_t n = 0;
  for (const auto& g : e.groups) n += g.size();
  if (t.rows.size() != n)
    return std::to_string(t.rows.size()) + " rows, model " + std::to_string(n);
  std::size_t at = 0;
  for (std::size_t gi = 0; gi < e.groups.size(); ++gi) {
    std::vector<std::array<std::string, 4>> want;
    for (const RowOutcome& r : e.groups[gi]) want.push_back(fit(r.cells));
    for (std::size_t k = 0; k < e.groups[gi].size(); ++k, ++at) {
      auto it = std::find_if(want.begin(), want.end(), [&](const auto& w) { return same(w, t.rows[at]); });
      if (it == want.end()) {
        std::string model;
        for (const auto& w : want) model += "\n    " + show_row(w);
        return "row " + std::to_string(at + 1) + " " + show_row(t.rows[at]) + "\n  model (component " +
               e.group_keys[gi] + "):" + model;
      }
      want.erase(it);
    }
  }
  return "";
}

const std::vector<std::pair<std::string, std::string>> kKeywords = {
    {"INSTRUME", "ZOR"},
    {"DBTABLE", "CRCOMPLIST"},
    {"DESCRIP", "The lookup table for the ZOR component throughputs"},
    {"HISTORY", "Created on "},
    {"USEAFTER", "Apr 1 2000 12:00:00 pm"}};

// The five keywords in their order (HISTORY `histories` times, its text
// "Created on " and a date), among others.
std::string check_keywords(const std::vector<std::pair<std::string, std::string>>& got, int histories) {
  std::vector<std::pair<std::string, std::string>> ours;
  for (const auto& kv : got)
    for (const auto& want : kKeywords)
      if (kv.first == want.first) ours.push_back(kv);
  std::vector<std::string> order, want_order;
  for (const auto& kv : ours) order.push_back(kv.first);
  for (const auto& want : kKeywords) {
    for (int i = 0; i < (want.first == "HISTORY" ? histories : 1); ++i) want_order.push_back(want.first);
  }
  if (histories == 2) {  // a second run adds its HISTORY after the first one's keywords
    want_order = {"INSTRUME", "DBTABLE", "DESCRIP", "HISTORY", "USEAFTER", "HISTORY"};
  }
  if (order != want_order) return "keywords" + show(order) + "\n  model:" + show(want_order);
  for (const auto& kv : ours) {
    for (const auto& want : kKeywords) {
      if (kv.first != want.first) continue;
      const bool ok = kv.first == "HISTORY"
                          ? kv.second.rfind(want.second, 0) == 0 && kv.second.size() > want.second.size() &&
                                kv.second.size() <= 63
                          : kv.second == want.second;
      if (!ok) return "keyword " + kv.first + " = \"" + kv.second + "\"";
    }
  }
  return "";
}

// With TOOLMODEL_TRACE set, a difference also prints what the model
// expected and what the tool wrote, for the developer.
void trace(const Expected& e, const e2e::RunResult& r) {
  std::fprintf(stderr, "---- model: status %d, cut-off %s\n", e.status, e.cutoff.c_str());
  for (const std::string& l : e.early) std::fprintf(stderr, "  %s\n", l.c_str());
  for (std::size_t g = 0; g < e.groups.size(); ++g)
    for (const RowOutcome& o : e.groups[g])
      std::fprintf(stderr, "  group %zu <%s> %s%s%s\n", g, e.group_keys[g].c_str(), show_row(o.cells).c_str(),
                   o.warning.empty() ? "" : " WARN", o.fatal.empty() ? "" : (" FATAL " + o.fatal).c_str());
  for (const std::vector<std::string>& g : e.late)
    for (const std::string& l : g) std::fprintf(stderr, "  %s\n", l.c_str());
  std::fprintf(stderr, "---- tool: status %d\n%s\n%s\n", r.status, r.out.c_str(), r.err.c_str());
}

}  // namespace

struct Runner::Impl {
  e2e::KeptRoot kept_root;
  std::string dir = standin::make_temp_dir("quorel-toolmodel");
  std::string db = dir + "/catalogue.sqlite";
  std::unique_ptr<standin::StandinServer> server;
  std::string home;

  std::string cwd;

  // The tool runs in the session's directory: what it writes where it was
  // not asked to stays there.
  Impl() {
    char here[4096];
    if (::getcwd(here, sizeof here) != nullptr) cwd = here;
    demo::make_dirs(dir + "/work");
    if (::chdir((dir + "/work").c_str()) != 0) throw std::runtime_error("cannot enter " + dir);
    demo::write_catalogue_db(db, {});
    standin::ServerOptions o;
    o.db_path = db;
    server = std::make_unique<standin::StandinServer>(o);
    home = server->make_home("ORVO_MODEL");
  }
  ~Impl() {
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) std::perror(cwd.c_str());
    server.reset();
    standin::remove_tree(dir);
  }

  std::map<std::string, std::string> env() const {
    return {{"MERROW", home}, {"ORVO_SERVER_2", "ORVO_MODEL"}, {"ORVO_DB", "orvo_ops"},
            {"ORVO_USER", ""}, {"DSQUERY", ""}, {"ORVO_DEBUG", ""}, {"PELM_DB", ""}};
  }

  // Makes the installation and the catalogue of a case.
  void install(const Case& c) {
    const std::string root = e2e::orvo_root();
    standin::remove_tree(root);
    demo::make_dirs(root + "tables");
    std::vector<std::pair<std::string, std::string>> thrucat, directory;
    for (const auto& [k, v] : c.thrucat) thrucat.emplace_back(k, rooted(v, root));
    for (const auto& [k, v] : c.directory) directory.emplace_back(k, rooted(v, root));
    demo::write_catalogues(root, thrucat, directory);
    for (const ThruFile& t : c.thru) write_thru_file(root + t.path, t);
    // The server opens the catalogue for each session: a new file takes
    // the old one's place whole.
    const std::string next = db + ".next";
    demo::write_catalogue_db(next, c.files);
    std::rename(next.c_str(), db.c_str());
  }

  std::string check_run(const Case& c, const Expected& e, const e2e::RunResult& r,
                        const std::string& out_path, int run) {
    if (r.status != e.status)
      return "exit status " + std::to_string(r.status) + ", model " + std::to_string(e.status) +
             "\n  stderr:" + show(lines_of(r.err));
    std::vector<std::string> messages, other, listing;
    for (const std::string& line : lines_of(r.err)) {
      if (c.output == Output::Stderr && (line.rfind("#", 0) == 0 || line.rfind("\"", 0) == 0))
        listing.push_back(line);
      else if (is_message(line)) messages.push_back(line);
      else other.push_back(line);
    }
    if (!other.empty() && !e.cut_reported) return "unexpected lines on the standard error stream:" + show(other);
    if (std::string m = check_messages(e, messages); !m.empty()) return m;
    if (c.output != Output::Stdout && !r.out.empty()) return "output on the standard output: " + r.out.substr(0, 200);

    ReadTable t;
    std::string problem;
    switch (c.output) {
      case Output::Stdout:
      case Output::Stderr: {
        std::string text = c.output == Output::Stdout ? r.out : "";
        for (const std::string& l : listing) text += l + "\n";
        if (!e.written) return text.empty() ? "" : "a listing after a fatal error";
        problem = read_listing(text, t);
        if (problem.empty()) problem = check_keywords(t.keywords, 1);
        if (problem.empty()) problem = check_rows(e, t, false, true);
        return problem.empty() ? "" : "listing: " + problem;
      }
      case Output::Binary: {
        if (!e.written) return e2e::file_exists(out_path) ? "a binary table after a fatal error" : "";
        problem = read_binary(out_path, t);
        if (problem.empty()) problem = check_keywords(t.keywords, 1);
        if (problem.empty()) problem = check_rows(e, t, false, false);
        return problem.empty() ? "" : "binary table: " + problem;
      }
      case Output::Fits:
      case Output::FitsTwice: {
        if (!e.written) return e2e::file_exists(out_path) ? "a FITS file after a fatal error" : "";
        const ReadFits f = read_fits(out_path);
        if (!f.error.empty()) return "FITS: " + f.error;
        if (f.extensions.size() != static_cast<std::size_t>(run))
          return "FITS: " + std::to_string(f.extensions.size()) + " extensions after run " + std::to_string(run);
        problem = check_keywords(f.primary, run);
        for (const ReadTable& x : f.extensions)
          if (problem.empty()) problem = check_rows(e, x, true, false);
        return problem.empty() ? "" : "FITS: " + problem;
      }
    }
    return "";
  }
};

Runner::Runner() : impl_(std::make_unique<Impl>()) {}
Runner::~Runner() = default;

std::optional<Difference> Runner::run(const Case& c, Stats& stats) {
  ++stats.cases;
  impl_->install(c);
  const Expected e = predict(c, e2e::orvo_root());
  const std::string out_dir = impl_->dir + "/out";
  standin::remove_tree(out_dir);
  demo::make_dirs(out_dir);
  const bool stream = c.output == Output::Stdout || c.output == Output::Stderr;
  std::string out_path = out_dir + "/" + c.out_name;
  std::vector<std::string> args = c.options;
  args.push_back(stream ? c.out_name : out_path);
  if (c.output == Output::Binary && c.out_name.find('.') == std::string::npos) out_path += ".tab";
  const int runs = c.output == Output::FitsTwice ? 2 : 1;
  for (int run = 1; run <= runs; ++run) {
    // The second run names the file with a wildcard, which the tool
    // expands inside the output's directory.
    if (run == 2) {
      const std::size_t dot = args.back().rfind('.');
      args.back().insert(dot == std::string::npos ? args.back().size() : dot, "*");
    }
    const e2e::RunResult r = e2e::run_quorel(args, impl_->env());
    ++stats.runs;
    const std::string d = impl_->check_run(c, e, r, out_path, run);
    if (!d.empty()) {
      if (std::getenv("TOOLMODEL_TRACE") != nullptr) trace(e, r);
      return Difference{(runs > 1 ? "run " + std::to_string(run) + ": " : "") + d};
    }
  }
  if (e.early_fatal || !e.written) ++stats.fatal;
  else
    for (const auto& g : e.groups) stats.components += static_cast<long long>(g.size());
  return std::nullopt;
}

namespace {

// Removes from the vector `part(k)` of a case the chunks (halves, then
// quarters, down to single entries) whose removal keeps a difference.
template <class Part>
bool reduce(Case& best, Part part, const std::function<bool(const Case&)>& differs) {
  bool changed = false;
  for (std::size_t chunk = std::max<std::size_t>(part(best).size() / 2, 1);; chunk /= 2) {
    for (std::size_t start = 0; start < part(best).size();) {
      Case k = best;
      auto& v = part(k);
      v.erase(v.begin() + static_cast<long>(start),
              v.begin() + static_cast<long>(std::min(v.size(), start + chunk)));
      if (differs(k)) {
        best = k;
        changed = true;
      } else {
        start += chunk;
      }
    }
    if (chunk == 1) break;
  }
  return changed;
}

}  // namespace

Case shrink(const Case& c, Runner& runner, Stats& stats) {
  Case best = c;
  const std::function<bool(const Case&)> differs = [&](const Case& k) {
    return runner.run(k, stats).has_value();
  };
  // Passes until no removal keeps a difference.
  for (bool changed = true; changed;) {
    changed = reduce(best, [](Case& k) -> auto& { return k.files; }, differs);
    changed = reduce(best, [](Case& k) -> auto& { return k.thru; }, differs) || changed;
    changed = reduce(best, [](Case& k) -> auto& { return k.options; }, differs) || changed;
    changed = reduce(best, [](Case& k) -> auto& { return k.thrucat; }, differs) || changed;
    changed = reduce(best, [](Case& k) -> auto& { return k.directory; }, differs) || changed;
    for (std::size_t f = 0; f < best.files.size(); ++f)
      changed = reduce(best, [f](Case& k) -> auto& { return k.files[f].components; }, differs) || changed;
    for (std::size_t t = 0; t < best.thru.size(); ++t)
      changed = reduce(best, [t](Case& k) -> auto& { return k.thru[t].columns; }, differs) || changed;
  }
  return best;
}

}  // namespace toolmodel
