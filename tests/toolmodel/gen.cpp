// Random cases: a catalogue of 0 to 300 components whose files fall on
// and around the cut-off (ties among them), rejected files, files of other
// types and extensions, files shared by several components, odd names and
// comments; the throughput catalogues with logical names and with
// directories long or many components deep; throughput files
// of every storage type whose column names play the column choice; the
// date= option in accepted and refused forms; and an output of each kind.
#include <algorithm>
#include <cstdio>
#include <random>
#include <set>

#include "toolmodel.h"

namespace toolmodel {
namespace {

class Gen {
 public:
  explicit Gen(uint64_t seed) : rng_(seed) {}
  // 0 .. n-1
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng_() % n); }
  int range(int lo, int hi) { return lo + static_cast<int>(below(static_cast<std::size_t>(hi - lo + 1))); }
  bool chance(int percent) { return static_cast<int>(below(100)) < percent; }
  template <class T>
  const T& pick(const std::vector<T>& v) { return v[below(v.size())]; }
  std::string word(int lo, int hi, const char* alphabet = "abcdefghijklmnopqrstuvwxyz0123456789") {
    const std::string a = alphabet;
    std::string w;
    const int n = range(lo, hi);
    for (int i = 0; i < n; ++i) w += a[below(a.size())];
    return w;
  }

 private:
  std::mt19937_64 rng_;
};

const char* const kMonthWords[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                   "jul", "aug", "sep", "oct", "nov", "dec"};
const char* const kMonthNames[] = {"january", "february", "march",     "april",   "may",      "june",
                                   "july",    "august",   "september", "october", "november", "december"};

std::string two(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}

// A stored date, "YYYY-MM-DD HH:MM:SS.mmm", milliseconds in tens (which the
// server's 1/300 s keep exactly).
std::string stored(int y, int mo, int d, int h, int mi, int s, int ms) {
  char b[96];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d.%03d", y, mo, d, h, mi, s, ms);
  return b;
}

std::string random_date(Gen& g, int y0, int y1) {
  return stored(g.range(y0, y1), g.range(1, 12), g.range(1, 28), g.range(0, 23), g.range(0, 59),
                g.range(0, 59), 10 * g.range(0, 99));
}

// Moves a stored date by a number of milliseconds (within one day and a
// month of 28 days at most).
std::string shifted(const std::string& date, long ms) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, m = 0;
  std::sscanf(date.c_str(), "%d-%d-%d %d:%d:%d.%d", &y, &mo, &d, &h, &mi, &s, &m);
  long total = (((static_cast<long>(d) * 24 + h) * 60 + mi) * 60 + s) * 1000 + m + ms;
  const long day_ms = 24L * 3600 * 1000;
  long days = total / day_ms;
  long rest = total % day_ms;
  if (rest < 0) {
    rest += day_ms;
    --days;
  }
  if (days < 1) days = 1;
  if (days > 28) days = 28;
  return stored(y, mo, static_cast<int>(days), static_cast<int>(rest / 3600000),
                static_cast<int>(rest / 60000 % 60), static_cast<int>(rest / 1000 % 60),
                static_cast<int>(rest % 1000));
}

// The date= option: an accepted form (its cut-off date value in `value`)
// or, now and then, a refused one.
std::string date_option(Gen& g, double& value) {
  value = -1.0;
  const std::vector<std::string> refused = {
      "ma-1-2000", "ju-4-1999", "foo-1-2000", "feb-29-2001", "jan-1-2000-12", "jan-x-2000",
      "jan--2000", "jan-32-1999", "jun-31-2000", "dec-1-2100", "jan-1-1900", "-1-2000",
      "apr-1-2000-24:00", "apr-1-2000-10:60", "apr-1-2000-1:2:60", "a-1-2000", "j-1-2000",
      // Its first 63 characters read as September 1 2002 13:30; the whole
      // is no date.
      "\"september\"-\"000000001\"-\"000000002\"-\"000000013:000000030:0000000001x", ""};
  if (g.chance(7)) {
    std::string r = g.pick(refused);
    if (r.empty()) r = g.word(1, 8, "abcxyz-:0123456789");
    value = dash_date(r);
    return r;
  }
  const int mo = g.range(1, 12), d = g.range(1, 28);
  int y = g.chance(10) ? g.range(0, 99) : g.range(1960, 2019);
  std::string month = kMonthWords[mo - 1];
  switch (g.below(5)) {
    case 0: month = kMonthNames[mo - 1]; break;
    case 1: {  // an abbreviation of three letters or more
      const std::string full = kMonthNames[mo - 1];
      month = full.substr(0, std::max<std::size_t>(3, full.size() - g.below(3)));
      break;
    }
    case 2:
      for (char& c : month) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      break;
    default: break;
  }
  std::string text = month + "-" + std::to_string(d) + "-" + (y < 100 ? two(y) : std::to_string(y));
  switch (g.below(5)) {
    case 0: text += "-" + std::to_string(g.range(0, 23)) + ":" + two(g.range(0, 59)); break;
    case 1:
      text += "-" + two(g.range(0, 23)) + ":" + two(g.range(0, 59)) + ":" + two(g.range(0, 59));
      break;
    case 2: text += "-00:00:0" + std::to_string(g.range(0, 9)); break;
    default: break;
  }
  if (g.chance(3)) text += "-ignored" + std::string(g.chance(50) ? 60 : 0, 'x');
  value = dash_date(text);
  return text;
}

// A component name: mostly plain, sometimes in capitals, with blanks or
// control characters that cleaning removes, long, or near another name.
std::string component_name(Gen& g, int i) {
  std::string base = "zor_" + g.word(1, 8, "abcdefghijklmnopqrstuvwxyz") + std::to_string(i);
  switch (g.below(14)) {
    case 0:
      for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      break;
    case 1: base = "  " + base; break;
    case 2: base = base.substr(0, 4) + "\t" + base.substr(4); break;
    case 3: base += std::string(static_cast<std::size_t>(g.range(40, 60)), 'x'); break;  // up to 62 and past
    case 4: base = "abc_x" + std::to_string(i); break;
    case 5: base += "_err"; break;
    default: break;
  }
  return base;
}

// A comment: plain, NULL, or odd (blanks, control characters, bytes of 128
// and above, quotes, "#", backslashes at its end or at the 68th
// character, long, or past the 16,000 bytes the buffer takes).
std::string comment(Gen& g) {
  switch (g.below(16)) {
    case 0: return "";
    case 1: return "see c:\\";
    case 2: return "  Leading\tand\r\ntrailing  \x01 " + g.word(1, 10) + "  ";
    case 3: return "caf\xe9 \xff\x80 " + g.word(1, 10);
    case 4: return "say \"hi\" it's #" + g.word(1, 5);
    case 5: return std::string(66, 'c') + " \\" + g.word(0, 20);
    case 6: return std::string(67, 'd') + "\\" + g.word(0, 20);
    case 7: return g.word(60, 200, "abc defgh\\#\"' ");
    case 8: return std::string(16000 - static_cast<std::size_t>(g.range(0, 5)), ' ') + "Tail " + g.word(1, 10);
    case 9: return "trailing backslash\\\\";
    case 10: return std::string(67, 'e') + " and so on";
    default: return "Throughput " + g.word(1, 12) + (g.chance(30) ? " after recal" : "");
  }
}

// Column names of a throughput file for a component: its own name and
// near names, throughput, wavelength, error and "_err" columns,
// parameterized names, repeats in another case, long names.
std::vector<std::string> column_names(Gen& g, const std::string& comp, Storage st) {
  std::string c = clean(comp);
  if (c.size() > 60) c = c.substr(0, 60);
  std::vector<std::string> pool = {
      "THROUGHPUT", "throughput", "ERROR", "Wavelength", c, c + "_err", c.substr(0, c.size() / 2),
      "x" + c.substr(c.size() / 2), "abc", "x12", "abc_x1", "a#b#c", "thru_err#", "thru_err####",
      "t#_err##", "THRU#3", g.word(1, 12, "abcdefghijklmnopqrstuvwxyz_"), "c1", "zor",
      "flux", std::string(66, 'L'), c + c};
  std::vector<std::string> out;
  if (g.chance(70)) out.push_back("WAVELENGTH");
  const int n = g.range(0, 5);
  for (int i = 0; i < n; ++i) out.push_back(g.pick(pool));
  std::vector<std::string> kept;
  std::set<std::string> seen;  // names the storage cannot tell apart
  for (std::string name : out) {
    if (name.empty()) continue;
    if (st == Storage::RowOrdered || st == Storage::ColumnOrdered) {
      name = name.substr(0, 20);
      std::string key = name;
      for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (!seen.insert(key).second) continue;
    } else if (st == Storage::Fits) {
      name = name.substr(0, 68);
      if (!seen.insert(name).second) continue;
    } else {
      if (name.find_first_of(" \t\"'") != std::string::npos || name[0] == '#') continue;
      if (!seen.insert(name).second) continue;
    }
    kept.push_back(name);
  }
  if (st == Storage::TextByPosition && kept.empty()) kept.push_back("c1");
  return kept;
}

Storage storage(Gen& g) {
  const int r = static_cast<int>(g.below(100));
  if (r < 40) return Storage::Fits;
  if (r < 55) return Storage::Text;
  if (r < 65) return Storage::TextByPosition;
  if (r < 80) return Storage::RowOrdered;
  if (r < 94) return Storage::ColumnOrdered;
  if (r < 97) return Storage::Empty;
  return Storage::NoTable;
}

}  // namespace

Case generate(uint64_t seed, const std::string& root) {
  Gen g(seed);
  Case c;
  c.seed = seed;

  // The cut-off.
  double cutoff = -1.0;
  std::string cut_text;
  const bool now = g.chance(8);
  if (!now) {
    const std::string opt = date_option(g, cutoff);
    c.options.push_back("date=" + opt);
    if (g.chance(5)) c.options.push_back("date=jan-1-1950");  // the first setting wins
  }
  const std::string cut_stored = now ? "" : cutoff >= 0 ? stored_date(cutoff) : "2000-01-01 00:00:00.000";
  std::string ext = "fits";
  const int ext_pick = static_cast<int>(g.below(10));
  if (ext_pick == 0) ext = "txt";
  else if (ext_pick == 1) ext = "tab";
  else if (ext_pick == 2) ext = "FiTs";
  if (ext != "fits" || g.chance(20)) c.options.push_back("ext=" + ext);
  std::string ext_lower = ext;
  for (char& ch : ext_lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));

  // Catalogues: patterns to directories, logical names nested, an
  // absolute directory, one through "..", and now and then a pattern
  // without a translation, or one that loops.
  c.thrucat = {{"*_thr." + ext_lower, "zthru$"}, {"z?_*", "zdeep$"}, {"*_abs*", "zabs$"},
               {"*_up*", "zup$"}, {"*_thr.fit", "zthru$"}, {"*.txt", "ztext$"}, {"*.tab", "zbin$"}};
  c.directory = {{"zthru", "tables/thru/"}, {"zdeep", "zmid$deep/"}, {"zmid", "tables/mid/"},
                 {"zabs", "@ROOT@tables/abs/"}, {"zup", "tables/x/../up/"}, {"ztext", "tables/text/"},
                 {"zbin", "tables/bin/"}};
  // Directories whose paths run past the 127 characters the tool once
  // cut them to (through a logical name, or written whole so that the
  // path before translation does too), and one of more than 8 components.
  const std::string wide = std::string(static_cast<std::size_t>(g.range(60, 120)), 'l') + "/" +
                           std::string(static_cast<std::size_t>(g.range(40, 100)), 'm') + "/";
  c.thrucat.insert(c.thrucat.begin(), {{"*_long*", "zlong$"},
                                       {"*_wide*", "@ROOT@tables/" + wide},
                                       {"*_many*", "zmany$"}});
  c.directory.push_back({"zlong", "tables/" + wide});
  c.directory.push_back({"zmany", "tables/a/b/c/d/e/f/g/h/i/"});
  if (g.chance(3)) c.thrucat.insert(c.thrucat.begin(), {"*_lost*", "znone$"});
  if (g.chance(3)) {
    c.thrucat.insert(c.thrucat.begin(), {"*_loop*", "zloop$"});
    c.directory.push_back({"zloop", "zloop$"});
  }
  if (g.chance(92)) c.thrucat.push_back({"*", "zthru$"});
  if (g.chance(10)) c.thrucat.push_back({"*_thr." + ext_lower, "zmid$"});  // a key again

  // Components and their files.
  const int size_class = static_cast<int>(g.below(10));
  const int ncomp = size_class == 0 && g.chance(50) ? 0 : size_class < 7 ? g.range(1, 25) : size_class < 9 ? g.range(25, 120) : g.range(120, 300);
  // Now and then one file name longer than its fetch buffer.
  bool long_file = !g.chance(4);
  const std::vector<std::string> stems = {"",       "zq_",     "z9_",     "x_abs_",  "y_up_",
                                          "w_lost_", "v_loop_", "u_long_", "s_wide_", "t_many_"};
  const std::vector<std::string> exts = {"." + ext_lower, "." + ext_lower, "." + ext_lower, ".fits",
                                         ".FITS", ".txt", ".tab", ".fit"};
  int file_no = 0;
  std::vector<std::string> comps;
  for (int i = 0; i < ncomp; ++i) comps.push_back(component_name(g, i));
  if (ncomp > 2 && g.chance(15)) comps[1] = comps[0];  // a component listed twice
  if (ncomp > 3 && g.chance(15)) {  // names alike but for case
    comps[2] = comps[3];
    for (char& ch : comps[2]) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  }
  auto new_file = [&](const std::string& comp) {
    demo::CatalogueFile f;
    std::string stem = g.pick(stems) + "f" + std::to_string(file_no++);
    if (!long_file && g.chance(30)) {
      stem += std::string(static_cast<std::size_t>(g.range(50, 60)), 'n');
      long_file = true;
    }
    f.file_name = stem + (g.chance(85) ? "_thr" : "") + g.pick(exts);
    if (g.chance(5)) {
      for (char& ch : f.file_name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    if (g.chance(4)) f.file_name = " " + f.file_name;
    f.useafter = cut_stored.empty() ? random_date(g, 1950, 2019) : cut_stored;
    f.availability = g.chance(8) ? "" : random_date(g, 1950, 2030);
    f.comment = comment(g);
    f.type = g.chance(92) ? "THROUGHPUT" : g.chance(50) ? "IMAGE" : "throughput";
    f.reject = g.chance(88) ? "N" : g.chance(70) ? "Y" : "n";
    f.components = {comp};
    return f;
  };
  for (const std::string& comp : comps) {
    const int versions = g.range(1, 4);
    for (int v = 0; v < versions; ++v) {
      demo::CatalogueFile f = new_file(comp);
      // Dates on and around the cut-off, before and after, and far off.
      if (now) {
        f.useafter = g.chance(85) ? random_date(g, 1950, 2019) : random_date(g, 2040, 2090);
      } else {
        switch (g.below(9)) {
          case 0: f.useafter = cut_stored; break;
          case 1: f.useafter = shifted(cut_stored, -10); break;
          case 2: f.useafter = shifted(cut_stored, 10); break;
          case 3: f.useafter = shifted(cut_stored, -1000); break;
          case 4: f.useafter = shifted(cut_stored, 1000); break;
          case 5: f.useafter = random_date(g, 1950, 2030); break;
          default: f.useafter = shifted(cut_stored, -g.range(1, 20) * 86400000L); break;
        }
      }
      c.files.push_back(f);
      // A tie: another file of the same date for the same component.
      if (g.chance(10)) {
        demo::CatalogueFile t = new_file(comp);
        t.useafter = f.useafter;
        c.files.push_back(t);
      }
    }
  }
  // Files shared by several components.
  for (demo::CatalogueFile& f : c.files)
    if (!comps.empty() && g.chance(8)) f.components.push_back(g.pick(comps));

  // The throughput files where the tool looks for them; now and then one
  // missing.
  std::set<std::string> placed;
  const bool lose_one = g.chance(4);
  const bool junk_one = g.chance(4);  // a file that is no table
  bool junked = false;
  bool lost = false;
  for (const demo::CatalogueFile& f : c.files) {
    const std::string file = clean(f.file_name.substr(0, std::min<std::size_t>(f.file_name.size(), 62)));
    const std::string where = tool_path(c, file, root);
    if (where.empty() || where.compare(0, root.size(), root) != 0 || !placed.insert(where).second) continue;
    if (lose_one && !lost && g.chance(30)) {
      lost = true;
      continue;
    }
    ThruFile t;
    t.path = where.substr(root.size());
    t.storage = storage(g);
    if (t.storage == Storage::NoTable && (!junk_one || junked)) t.storage = Storage::Fits;
    junked = junked || t.storage == Storage::NoTable;
    if (t.storage != Storage::NoTable && t.storage != Storage::Empty)
      t.columns = column_names(g, f.components[0], t.storage);
    c.thru.push_back(t);
  }

  // The output.
  const int out = static_cast<int>(g.below(100));
  if (out < 35) {
    c.output = Output::Fits;
    const std::vector<std::string> names = {"complist.fits", "complist.fit", "complist.imf"};
    c.out_name = g.pick(names);
  } else if (out < 45) {
    c.output = Output::FitsTwice;
    c.out_name = "twice.fits";
  } else if (out < 70) {
    c.output = Output::Binary;
    const std::vector<std::string> names = {"complist.tab", "complist", "complist.dat"};
    c.out_name = g.pick(names);
  } else if (out < 95) {
    c.output = Output::Stdout;
    c.out_name = "STDOUT";
  } else {
    c.output = Output::Stderr;
    c.out_name = "STDERR";
  }
  return c;
}

}  // namespace toolmodel
