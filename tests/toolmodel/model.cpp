// The model of the tool's road, written from what the tool is to do and
// not from its code: the options, the cut-off date and its text, the four
// statements as the server answers them, the cleaning and the cut of the
// fetched values, the throughput catalogue and the translation of logical
// names, the column choice, and the messages and exit status of each
// outcome.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <set>

#include "toolmodel.h"

namespace toolmodel {
namespace {

// The longest value a 64-byte fetch buffer bound with length 63 takes.
constexpr std::size_t kFetchMax = 62;
// The comment's text buffer.
constexpr std::size_t kCommentMax = 16000;
// Chosen columns of the column choice (paths have no bound: they are
// taken whole).
constexpr std::size_t kColumnMax = 63;
// Most logical names translated in a row.
constexpr int kMaxTranslations = 8;

bool blank_like(unsigned char c) { return c <= 32 || c >= 128; }

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string cut(const std::string& s, std::size_t n) { return s.size() > n ? s.substr(0, n) : s; }

// ---- bounded string routines --------------------------------------------

// Splits at `sep` into at most n fields: control bytes and bytes of 128
// and above become blanks first; separators outside a field are skipped;
// a quote starts a quoted field; the rest of the text after the n-th
// field is ignored.  Missing fields are empty.
std::vector<std::string> split(const std::string& text, char sep, std::size_t n) {
  std::string s = text;
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) >= 128) c = ' ';
  std::vector<std::string> fields;
  std::size_t i = 0;
  while (i < s.size() && fields.size() < n) {
    if (s[i] == sep) {
      ++i;
      continue;
    }
    if (s[i] == '"' || s[i] == '\'') {
      const char q = s[i++];
      const std::size_t end = s.find(q, i);
      const std::size_t stop = end == std::string::npos ? s.size() : end;
      fields.push_back(s.substr(i, stop - i));
      i = stop + 1;
    } else {
      const std::size_t end = s.find(sep, i);
      const std::size_t stop = end == std::string::npos ? s.size() : end;
      fields.push_back(s.substr(i, stop - i));
      i = stop + 1;
    }
  }
  fields.resize(n);
  return fields;
}

// A number field: its digits' value, 0 when empty, -1 for anything else.
long number_field(const std::string& f) {
  if (f.empty()) return 0;
  long v = 0;
  for (char c : f) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
    if (v > 100000000L) v = 100000000L;  // far out of every range
  }
  return v;
}

const char* const kMonths[] = {"january", "february", "march",     "april",   "may",      "june",
                               "july",    "august",   "september", "october", "november", "december"};
const char* const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The month a word abbreviates, 1 to 12, or 0 (none, or more than one).
int month_of(const std::string& word) {
  if (word.empty()) return 0;
  const std::string w = lower(word);
  int found = 0, count = 0;
  for (int m = 0; m < 12; ++m)
    if (std::string(kMonths[m]).compare(0, w.size(), w) == 0 && w.size() <= std::strlen(kMonths[m])) {
      found = m + 1;
      ++count;
    }
  return count == 1 ? found : 0;
}

int days_in(int month, int year) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && year % 4 == 0 ? 29 : days[month - 1];
}

double date_value(long y, long m, long d, long hh, long mm, long ss) {
  if (y >= 0 && y <= 49) y += 2000;
  else if (y >= 50 && y <= 99) y += 1900;
  else if (y < 0) y += 1900;
  if (y < 1901 || y > 2099 || m < 1 || m > 12 || d < 1 || d > days_in(static_cast<int>(m), static_cast<int>(y)) ||
      hh < 0 || hh > 23 || mm < 0 || mm > 59 || ss < 0 || ss > 59)
    return -1.0;
  if (m <= 2) {
    y -= 1;
    m += 12;
  }
  double date = std::floor(365.25 * static_cast<double>(y + 4716)) +
                std::floor(30.6001 * static_cast<double>(m + 1));
  date += static_cast<double>(d);
  date += -2401538.0;
  date += static_cast<double>((hh * 60 + mm) * 60 + ss) / 86400.0;
  return date;
}

// The calendar fields of a date value as the date writers take them:
// year, month, day, and the time of day in whole seconds.  The time is
// the nearest second: a time of day held in a double (13:30:45 is not
// exact) would otherwise lose a second to its rounding, and the cut-off
// sent would be a second before the one given.
struct Fields {
  int year, month, day;
  long seconds;
  bool has_time;
};

Fields fields_of(double date) {
  double z = std::floor(date);
  long seconds = std::lround((date - z) * 86400.0);
  if (seconds >= 86400) {
    z += 1.0;
    seconds -= 86400;
  }
  const double a = std::floor((z + 532784.75) / 36524.25);
  const double b = z + 2400002.0 + a - std::floor(a * 0.25) + 1524.0;
  const double c = std::floor((b - 122.1) / 365.25);
  const double k = std::floor(c * 365.25);
  const double e = std::floor((b - k) / 30.6001);
  Fields f;
  f.day = static_cast<int>(b - k - std::floor(e * 30.6001));
  f.month = static_cast<int>(e - 1);
  f.year = static_cast<int>(c - 4716);
  if (f.month > 12) {
    f.month -= 12;
    f.year += 1;
  }
  f.seconds = seconds;
  f.has_time = seconds > 0;
  return f;
}

// The cut-off as the server stores dates.
std::string canonical(const Fields& f) {
  char b[96];
  const long s = f.has_time ? f.seconds : 0;
  std::snprintf(b, sizeof b, "%04d-%02d-%02d %02ld:%02ld:%02ld.000", f.year, f.month, f.day,
                s / 3600, s / 60 % 60, s % 60);
  return b;
}

// A stored date ("YYYY-MM-DD HH:MM:SS.mmm") as the DB client writes a
// datetime bound as a string: month name, day (2, blank-filled), year,
// 12-hour hour (2, blank-filled), minute, second, millisecond, AM or PM.
std::string style9(const std::string& stored) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  if (std::sscanf(stored.c_str(), "%d-%d-%d %d:%d:%d.%d", &y, &mo, &d, &h, &mi, &s, &ms) != 7)
    return "?" + stored;
  char b[96];
  const int h12 = h % 12 == 0 ? 12 : h % 12;
  std::snprintf(b, sizeof b, "%s %2d %04d %2d:%02d:%02d:%03d%s", kShortMonths[mo - 1], d, y, h12, mi,
                s, ms, h < 12 ? "AM" : "PM");
  return b;
}

// SQLite's like: "%" any run, "_" any one character, letters of either
// case alike.
bool like(const std::string& s, const std::string& p, std::size_t i = 0, std::size_t j = 0) {
  if (j == p.size()) return i == s.size();
  if (p[j] == '%') {
    for (std::size_t k = i; k <= s.size(); ++k)
      if (like(s, p, k, j + 1)) return true;
    return false;
  }
  if (i == s.size()) return false;
  if (p[j] != '_' && std::tolower(static_cast<unsigned char>(p[j])) !=
                         std::tolower(static_cast<unsigned char>(s[i])))
    return false;
  return like(s, p, i + 1, j + 1);
}

// The tool's glob: "*" any run, "?" one character, case-sensitive.
bool glob(const std::string& p, const std::string& s, std::size_t j = 0, std::size_t i = 0) {
  if (j == p.size()) return i == s.size();
  if (p[j] == '*') {
    for (std::size_t k = i; k <= s.size(); ++k)
      if (glob(p, s, j + 1, k)) return true;
    return false;
  }
  if (i == s.size()) return false;
  if (p[j] != '?' && p[j] != s[i]) return false;
  return glob(p, s, j + 1, i + 1);
}

// ---- file names ------------------------------------------------------------

bool name_char(unsigned char c) {
  return std::isalnum(c) != 0 || c == '*' || c == '-' || c == '?' || c == '_';
}

struct Parts {
  std::string dir, root, ext;
};

Parts break_name(const std::string& name) {
  const int n = static_cast<int>(name.size());
  int d = 0, p = -1, v = -1;
  for (int i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[static_cast<std::size_t>(i)]);
    if (c == '.') p = i;
    else if (c == ';') v = i;
    else if (!name_char(c)) d = i;
  }
  if (!(v > d && v > p)) v = n;
  if (!(p >= 0 && p > d && p + 1 != v)) p = n;
  const int dir_end = d > 0 ? d + 1 : 0;
  const int root_end = std::min(p, v);
  Parts out;
  out.dir = name.substr(0, static_cast<std::size_t>(dir_end));
  out.root = name.substr(static_cast<std::size_t>(dir_end), static_cast<std::size_t>(root_end - dir_end));
  out.ext = p < v ? name.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(v - p)) : "";
  return out;
}

// The base and every one of the subdirectories, however many.
std::string add_subdirs(const std::string& base, const std::string& subdirs) {
  const std::vector<std::string> parts = split(subdirs, '/', subdirs.size() + 1);
  std::string out = base;
  if (!out.empty() && out.back() == '/') out.pop_back();
  for (const std::string& part : parts) {
    if (part.empty()) break;
    if (part == "..") {
      const std::size_t slash = out.rfind('/');
      if (slash != std::string::npos) out.resize(slash);
    } else {
      out += "/" + part;
    }
  }
  return out + "/";
}

// A fatal error of the column choice, or none.
struct Fatal {
  std::string line;
  bool prefix = false;
  bool set() const { return !line.empty(); }
};

// The translated path of `name`, or a fatal error.
std::string translate(const std::string& name, const std::map<std::string, std::string>& dirs,
                      const std::string& root, Fatal& fatal) {
  std::string work = name;
  int made = 0;
  for (std::size_t dollar; (dollar = work.find('$')) != std::string::npos;) {
    if (made == kMaxTranslations) {
      fatal.line = "Recursive logical name translation (" + name + ")";
      return "";
    }
    const std::string logical = work.substr(0, dollar);
    auto it = dirs.find(logical);
    if (it == dirs.end()) {
      fatal.line = "No translation for logical name (" + logical + ")";
      return "";
    }
    work = it->second + work.substr(dollar + 1);
    ++made;
  }
  if (!work.empty() && work[0] == '/') return work;
  const Parts p = break_name(work);
  return add_subdirs(root, p.dir) + p.root + p.ext;
}

// The catalogue's text with "@ROOT@" standing for the root.
std::string rooted(const std::string& s, const std::string& root) {
  const std::size_t at = s.find("@ROOT@");
  return at == std::string::npos ? s : s.substr(0, at) + root + s.substr(at + 6);
}

// ---- the column choice -----------------------------------------------------

int common_length(const std::string& a, int f1, int l1, const std::string& b, int f2, int l2) {
  int best = 0, bi = 0, bj = 0;
  for (int i = f1; i <= l1 - best; ++i) {
    int j = f2;
    while (j <= l2 - best) {
      if (a[static_cast<std::size_t>(i)] != b[static_cast<std::size_t>(j)]) {
        ++j;
        continue;
      }
      int k = 0;
      while (i + k <= l1 && j + k <= l2 &&
             a[static_cast<std::size_t>(i + k)] == b[static_cast<std::size_t>(j + k)])
        ++k;
      if (k > best) {
        best = k;
        bi = i;
        bj = j;
      }
      j += k;
    }
  }
  if (best == 0) return 0;
  int total = best;
  if (bi > f1 && bj > f2) total += common_length(a, f1, bi - 1, b, f2, bj - 1);
  if (bi + best <= l1 && bj + best <= l2)
    total += common_length(a, bi + best, l1, b, bj + best, l2);
  return total;
}

// The candidate columns of names as the tool reads them.
std::vector<std::string> candidates(const std::vector<std::string>& names) {
  std::vector<std::string> list;
  for (std::string name : names) {
    name = lower(cut(name, kColumnMax));
    if (name == "wavelength" || name == "error") continue;
    const std::size_t hash = name.find('#');
    if (hash != std::string::npos) {
      std::size_t k = 0;
      for (char c : name) k += c == '#' ? 1 : 0;
      name = name.substr(0, hash + 1) + std::string(k - 1, '#');
      const std::string err = std::string("_err###").substr(0, k + 4);
      if (name.size() >= k + 4 && name.compare(name.size() - (k + 4), k + 4, err) == 0) continue;
    } else if (name.size() >= 4 && name.compare(name.size() - 4, 4, "_err") == 0) {
      continue;
    }
    if (std::find(list.begin(), list.end(), name) != list.end()) continue;
    list.push_back(name);
  }
  return list;
}

// The column names the table library gives of a throughput file.
std::vector<std::string> stored_names(const ThruFile& f) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < f.columns.size(); ++i) {
    switch (f.storage) {
      case Storage::TextByPosition: out.push_back("c" + std::to_string(i + 1)); break;
      case Storage::RowOrdered:
      case Storage::ColumnOrdered: out.push_back(cut(f.columns[i], 20)); break;
      case Storage::Fits: {  // trailing blanks of a FITS string are not part of it
        std::string name = f.columns[i];
        while (!name.empty() && name.back() == ' ') name.pop_back();
        out.push_back(name);
        break;
      }
      default: out.push_back(f.columns[i]); break;
    }
  }
  if (f.storage == Storage::NoTable || f.storage == Storage::Empty) out.clear();
  return out;
}

// Pairs as an association list takes them: a key given again keeps its
// first place and takes the later value.
std::vector<std::pair<std::string, std::string>> as_alist(
    const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& pair : pairs) {
    auto it = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == pair.first; });
    if (it == out.end()) out.push_back(pair);
    else it->second = pair.second;
  }
  return out;
}

// One row's outcome of the column choice.
struct Choice {
  std::string cell;
  std::string warning;
  Fatal fatal;
};

// The path the catalogue gives a file (its directory and the name) and
// the path the tool opens (translated); a fatal error when the catalogue
// has no pattern for it or the translation fails.
std::string locate(const Case& c, const std::string& file, const std::string& root,
                   std::string& path, Fatal& fatal) {
  // The first pattern, in the catalogue's order, that matches the name (a
  // pattern given again keeps its first place and takes the later value).
  for (const auto& [pattern, dir] : as_alist(c.thrucat)) {
    if (!glob(pattern, file)) continue;
    std::map<std::string, std::string> dirs;
    for (const auto& [name, d] : c.directory) dirs[name] = rooted(d, root);
    path = rooted(dir, root) + file;
    return translate(path, dirs, root, fatal);
  }
  fatal.line = "Match not found in throughput catalog (" + file + ")";
  return "";
}

Choice choose(const std::string& file, const std::string& component, const Case& c,
              const std::string& root, const std::map<std::string, const ThruFile*>& files) {
  Choice out;
  std::string path;
  const std::string xpath = locate(c, file, root, path, out.fatal);
  if (out.fatal.set()) return out;
  auto it = files.find(xpath);
  if (it == files.end() || it->second->storage == Storage::NoTable) {
    // (A file at the path that is no table: the reason is the library's.)
    out.fatal.line = "Cannot open file (" + path + ")";
    out.fatal.prefix = true;
    return out;
  }
  const std::vector<std::string> list = candidates(stored_names(*it->second));
  std::string column;
  if (list.empty()) {
    out.warning = "No throughput column found in table (" + path + ")";
  } else if (list.size() == 1) {
    column = list[0];
  } else {
    int best = -1;
    for (const std::string& cand : list) {
      const int score = similar(component, cand);
      if (score > best) {
        best = score;
        column = cand;
      }
    }
  }
  column = cut(column, kColumnMax);
  out.cell = column == "throughput" ? path : path + "[" + column + "]";
  return out;
}

// The first value of an option (the first setting wins), or null.
const std::string* option(const Case& c, const std::string& name, std::string& value) {
  for (const std::string& o : c.options) {
    const std::size_t eq = o.find('=');
    if (eq != std::string::npos && o.compare(0, eq, name) == 0 && eq == name.size()) {
      value = o.substr(eq + 1);
      return &value;
    }
  }
  return nullptr;
}

std::string now_canonical() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char b[96];
  std::strftime(b, sizeof b, "%Y-%m-%d %H:%M:%S.000", &tm);
  return b;
}

}  // namespace

// ---- public parts ----------------------------------------------------------

std::string clean(const std::string& s) {
  std::string out;
  bool pending = false;
  for (char ch : s) {
    if (blank_like(static_cast<unsigned char>(ch))) {
      pending = !out.empty();
      continue;
    }
    if (pending) out += ' ';
    pending = false;
    out += ch;
  }
  return lower(out);
}

int similar(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return 0;
  const std::string la = lower(a), lb = lower(b);
  return common_length(la, 0, static_cast<int>(la.size()) - 1, lb, 0, static_cast<int>(lb.size()) - 1);
}

double dash_date(const std::string& text) {
  const std::vector<std::string> f = split(text, '-', 5);
  const int month = month_of(f[0]);
  if (month == 0) return -1.0;
  const long day = number_field(f[1]), year = number_field(f[2]);
  long hh = 0, mm = 0, ss = 0;
  if (!f[3].empty()) {
    const std::vector<std::string> t = split(f[3], ':', 3);
    if (t[1].empty()) {
      hh = mm = ss = -1;
    } else {
      hh = number_field(t[0]);
      mm = number_field(t[1]);
      ss = number_field(t[2]);
    }
  }
  return date_value(year, month, day, hh, mm, ss);
}

std::string stored_date(double date) { return canonical(fields_of(date)); }

std::string tool_path(const Case& c, const std::string& file, const std::string& root) {
  std::string path;
  Fatal fatal;
  const std::string xpath = locate(c, file, root, path, fatal);
  return fatal.set() ? "" : xpath;
}

std::string merrow_date(double date) {
  const Fields f = fields_of(date);
  char b[80];
  std::snprintf(b, sizeof b, "%s %d %d", kShortMonths[f.month - 1], f.day, f.year);
  std::string out = b;
  if (f.has_time) {
    long hour = f.seconds / 3600;
    const char* meridian = hour >= 12 ? "pm" : "am";
    if (hour > 12) hour -= 12;
    if (hour == 0) hour = 12;
    std::snprintf(b, sizeof b, " %02ld:%02ld:%02ld %s", hour, f.seconds / 60 % 60, f.seconds % 60,
                  meridian);
    out += b;
  }
  return cut(out, 63);
}

Expected predict(const Case& c, const std::string& root) {
  Expected e;
  std::string date_text, ext_text;
  if (option(c, "date", date_text) == nullptr) date_text.clear();
  if (option(c, "ext", ext_text) == nullptr) ext_text = "fits";
  if (date_text.empty()) {
    e.now = true;
    e.cutoff = now_canonical();
  } else {
    const double d = dash_date(date_text);
    if (d < 0) {
      e.status = 1;
      e.written = false;
      e.reaches_server = false;
      e.early.push_back("Error in date format (" + date_text + ")");
      e.early_fatal = true;
      return e;
    }
    e.cutoff = canonical(fields_of(d));
  }
  // Statement 1: the newest accepted throughput date before the cut-off of
  // every component.
  std::map<std::string, std::string> newest;
  auto accepted = [](const demo::CatalogueFile& f) {
    return f.type == "THROUGHPUT" && f.reject == "N";
  };
  for (const demo::CatalogueFile& f : c.files) {
    if (!accepted(f) || !(f.useafter < e.cutoff)) continue;
    for (const std::string& comp : f.components) {
      auto it = newest.find(comp);
      if (it == newest.end() || it->second < f.useafter) newest[comp] = f.useafter;
    }
  }
  // Statement 3: the accepted files of that date with the extension, in
  // the order of the raw component names.
  struct Row {
    const demo::CatalogueFile* file;
    std::string comp;
  };
  std::vector<Row> rows;
  const std::string pattern = "%." + upper(ext_text);
  for (const demo::CatalogueFile& f : c.files) {
    if (!accepted(f) || !like(f.file_name, pattern)) continue;
    for (const std::string& comp : f.components) {
      auto it = newest.find(comp);
      if (it != newest.end() && it->second == f.useafter) rows.push_back({&f, comp});
    }
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.comp < b.comp; });

  // The fetch: cleaned values; a component name longer than the buffer is
  // kept cut with a warning, a file name so is the run's end.
  std::string cut_file;
  struct Fetched {
    std::string time, comp, file, comment, key;
  };
  std::vector<Fetched> fetched;
  for (const Row& r : rows) {
    Fetched v;
    v.key = r.comp;
    v.time = r.file->availability.empty() ? "" : clean(style9(r.file->availability));
    if (r.comp.size() > kFetchMax) {
      v.comp = clean(r.comp.substr(0, kFetchMax));
      e.early.push_back("String too long for internal buffer (compname: " + v.comp + " ...)");
      e.cut_reported = true;
    } else {
      v.comp = clean(r.comp);
    }
    if (r.file->file_name.size() > kFetchMax) {
      v.file = clean(r.file->file_name.substr(0, kFetchMax));
      e.cut_reported = true;
      if (cut_file.empty()) cut_file = v.file;
    } else {
      v.file = clean(r.file->file_name);
    }
    v.comment = clean(cut(r.file->comment, kCommentMax));
    fetched.push_back(v);
  }
  e.status = e.early.empty() ? 0 : 1;
  if (!cut_file.empty()) {
    e.early.push_back("String too long for internal buffer (file_name: " + cut_file + " ...)");
    e.early_fatal = true;
  } else if (fetched.empty()) {
    e.early.push_back("No rows matched in database table (kelvar_file)");
    e.early_fatal = true;
  }
  if (e.early_fatal) {
    e.status = 1;
    e.written = false;
    return e;
  }

  // The column choice, row by row; rows of one raw component name come in
  // the server's own order.
  std::map<std::string, const ThruFile*> files;
  for (const ThruFile& f : c.thru) files[root + f.path] = &f;
  for (const Fetched& v : fetched) {
    if (e.groups.empty() || e.group_keys.back() != v.key) {
      e.groups.emplace_back();
      e.group_keys.push_back(v.key);
    }
    const Choice ch = choose(v.file, v.comp, c, root, files);
    RowOutcome o;
    o.cells = {v.time, v.comp, ch.cell, v.comment};
    o.warning = ch.warning;
    o.fatal = ch.fatal.line;
    o.fatal_prefix = ch.fatal.prefix;
    if (!o.warning.empty() || !o.fatal.empty()) e.status = 1;
    if (!o.fatal.empty()) e.written = false;
    e.groups.back().push_back(o);
  }
  // The cells written cut that would name no file are said before the
  // table is written.
  if (!e.written) return e;
  for (const std::vector<RowOutcome>& group : e.groups) {
    e.late.emplace_back();
    for (const RowOutcome& r : group) {
      if (r.cells[2].size() <= static_cast<std::size_t>(kWidths[2])) continue;
      e.late.back().push_back("String too long for internal buffer (FILENAME of " + r.cells[1] + ", cut to " +
                              std::to_string(kWidths[2]) + " characters: " + r.cells[2] + ")");
      e.status = 1;
    }
  }
  return e;
}

}  // namespace toolmodel
