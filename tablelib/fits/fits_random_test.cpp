// Random FITS files as other writers make them, held against the library:
// a seeded generator writes files through CFITSIO and raw 80-byte cards
// (header cards of every kind, long strings over CONTINUE cards and cards
// without a value indicator among them, binary and ASCII table extensions
// of random L/B/I/J/K/E/D/A columns with scaling, nulls, TDIM and TDISP,
// 64-bit columns scaled by TZERO and TSCAL, display formats of no digits
// after the point, several extensions, CHECKSUM), and through astropy
// where Debian's python3-astropy is there.  Each file is read whole through the c_ entry points, each of
// its tables copied into every storage type and back into a FITS file, and
// changed in place; CFITSIO, fitsverify and astropy (checksum=True) judge
// the results: every value is read as CFITSIO reads it and kept by every
// copy, or refused with a message naming its column or keyword, never
// changed.
//
// The test command runs the seeds of kSeeds and the kept files of
// fits_random_kept/ (each a failing file once, shrunk).  A longer run:
// QUOREL_FITS_RANDOM_SECONDS=N runs random seeds for N seconds
// (scripts/fits_random.sh), and a failing seed's file is shrunk and
// written where the message says, to be kept in fits_random_kept/.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>

#include "tablelib/fits/testing/fits_testutil.h"

namespace {

using fitstest::TempFile;

// ---- what a generated file holds --------------------------------------------------------

struct Col {
  std::string name;
  char letter = 'J';  // L B I J K E D A (binary); I F E D A (ASCII)
  int repeat = 1;     // elements; for A the width of a string
  int strings = 1;    // strings of an A column (TDIM (width,strings))
  double tscal = 1, tzero = 0;
  // A K column's TSCAL and TZERO as written on their cards (whole
  // numbers past what a double holds among them); empty: none.
  std::string kscal, kzero;
  bool tnull = false;
  long long null = 0;
  std::string tdisp;
  std::string aform;  // an ASCII column's TFORM, when not the usual one
  // Stored values, row by row (repeat x strings elements a row): raw
  // integers or floats as doubles, nullable (a NaN float, or TNULL),
  // texts for A, and a K column's raw integers.
  std::vector<double> num;
  std::vector<bool> isnull;
  std::vector<std::string> text;
  std::vector<long long> wide;
  int elements() const { return letter == 'A' ? strings : repeat; }
  std::string tform(bool ascii) const {
    if (ascii) {
      if (!aform.empty()) return aform;
      switch (letter) {
        case 'I': return "I11";
        case 'F': return "F16.4";
        case 'E': return "E16.7";
        case 'D': return "D25.17";
        default: return "A" + std::to_string(repeat);
      }
    }
    if (letter == 'A') return std::to_string(repeat * strings) + "A";
    return std::to_string(repeat) + letter;
  }
  // Keeps the stored values of the last `rows` rows only.
  void keep_last(long rows) {
    const std::size_t keep = std::size_t(rows) * std::size_t(elements());
    auto cut = [keep](auto& v) {
      if (v.size() > keep) v.erase(v.begin(), v.begin() + long(v.size() - keep));
    };
    cut(num);
    cut(isnull);
    cut(text);
    cut(wide);
  }
};

struct Hdu {
  bool ascii = false;
  bool checksum = false;
  long rows = 0;
  std::vector<Col> cols;
  // Raw cards after the column keywords; an entry of several cards (80
  // characters each: a long string and its CONTINUE cards) is written,
  // and dropped by the shrinking, whole.
  std::vector<std::string> cards;
};

struct Spec {
  std::vector<std::string> primary;  // raw cards of the primary header
  std::vector<Hdu> hdus;
};

// ---- the generator -------------------------------------------------------------------------

struct Gen : fitstest::Draws {
  using fitstest::Draws::Draws;
  template <class T>
  const T& pick(const std::vector<T>& v) { return v[static_cast<std::size_t>(below(long(v.size())))]; }

  // A printable text of up to `most` characters: blanks at its start now
  // and then, quotes, a leading quote.
  std::string text(int most) {
    static const std::string chars =
        "abcdefghijklmnopqrstuvwxyz ZOR_0123456789.,:;=/()[]&*+-'\"!?%$#@<>";
    std::string s;
    const long n = below(most + 1);
    for (long i = 0; i < n; ++i) s += chars[static_cast<std::size_t>(below(long(chars.size())))];
    if (chance(15)) s = "  " + s.substr(0, std::max<std::size_t>(s.size(), 2) - 2);
    if (chance(10) && !s.empty()) s[0] = '\'';
    return s;
  }

  // A card of `key`, value text `value` (in fixed format from column 11,
  // or free format past it) and a comment.
  std::string value_card(const std::string& key, const std::string& value) {
    char buf[81];
    if (chance(70) && value.size() <= 20 && value[0] != '\'')
      std::snprintf(buf, sizeof buf, "%-8.8s= %20s / zor %s", key.c_str(), value.c_str(), "note");
    else std::snprintf(buf, sizeof buf, "%-8.8s= %s / zor", key.c_str(), value.c_str());
    return buf;
  }

  std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
      q += c;
      if (c == '\'') q += '\'';
    }
    while (q.size() < 9) q += ' ';  // strings of at least eight characters
    return q + "'";
  }

  // A random header card named `key` (a number's digits, a logical, a
  // text, commentary; now and then an undefined, complex or HIERARCH one).
  std::string card(int n) {
    char key[16];
    std::snprintf(key, sizeof key, "ZORK%03d", n);
    char buf[96];
    switch (below(11)) {
      case 0: return value_card(key, std::to_string(static_cast<long long>(g() >> below(64))) );
      case 1: {
        std::snprintf(buf, sizeof buf, "%.17G", std::ldexp(double(long(below(2000000)) - 1000000), int(below(40)) - 20));
        return value_card(key, buf);
      }
      case 2: {  // a real of a whole value, as other writers put it
        std::snprintf(buf, sizeof buf, "%ld.0", long(below(10000000)) - 5000000);
        return value_card(key, buf);
      }
      case 3: return value_card(key, chance(50) ? "T" : "F");
      case 4: case 5: {
        const std::string t = text(50);
        return value_card(key, quoted(t)).substr(0, 80);
      }
      case 6: return "HISTORY " + text(60);
      case 7: return "COMMENT " + text(60);
      case 8: return "        " + text(60);
      case 9: {
        std::snprintf(buf, sizeof buf, "%-8.8s= %.6E", key, std::ldexp(1.0 + double(below(1000)) / 7, int(below(200)) - 100));
        return buf;
      }
      default:
        if (chance(50)) return std::string(key) + " = (1.5, -2.5) / zor complex";
        return "HIERARCH ZOR DET K" + std::to_string(n) + " = " + std::to_string(below(1000));
    }
  }

  // A long string over CONTINUE cards (the `&' convention): its value in
  // pieces, each but the last ending in `&', quotes doubled (never split
  // between cards), a piece now and then filling its card to column 80;
  // the last piece a text, empty (`''') or `&' alone (as astropy writes
  // where a comment needs the room), or a text ending in `&'; a comment on
  // the last card now and then.  One entry of 80-character cards.
  std::string long_string(int n) {
    char key[16];
    std::snprintf(key, sizeof key, "ZORL%03d", n);
    constexpr std::size_t kRoom = 68;  // between the quotes of a card
    const bool small = chance(30);     // a value short enough for every storage type
    const int pieces = int(2 + below(small ? 3 : 4));
    const long last_kind = below(10);  // 0-4 a text, 5-6 empty, 7-8 `&', 9 a text and `&'
    std::string out;
    for (int p = 0; p < pieces; ++p) {
      const bool last = p == pieces - 1;
      std::string head = p == 0 ? std::string(key) : std::string("CONTINUE");
      head.resize(8, ' ');
      head += p == 0 ? "= '" : "  '";
      std::string body;
      const long kind = last ? last_kind : 0;
      if (kind < 5 || kind == 9) {
        const std::size_t room = kRoom - (last && kind < 5 ? 0 : 1);
        const std::size_t want =
            small ? std::size_t(below(16)) : chance(30) ? room : std::size_t(below(long(room) + 1));
        while (body.size() < want) {
          static const std::string chars =
              "abcdefghijklmnopqrstuvwxyz ZOR_0123456789.,:;=/()[]&*+-'\"!?%$#@<>";
          const char c = chars[std::size_t(below(long(chars.size())))];
          const std::string e = c == '\'' ? "''" : std::string(1, c);
          if (body.size() + e.size() > want) break;
          body += e;
        }
        // A value ends in no blank (a FITS string's trailing blanks are no
        // part of it): nor does the piece before an empty last one.
        const bool ends = last || (p == pieces - 2 && last_kind >= 5 && last_kind <= 8);
        while (ends && !body.empty() && (body.back() == ' ' || (last && body.back() == '&'))) body.pop_back();
        if (ends && body.empty()) body = "z";
      }
      if (!last || kind == 7 || kind == 8 || kind == 9) body += '&';
      std::string card = head + body + "'";
      if (last && card.size() + 3 < 80 && chance(50)) {
        const std::string comment = "zor comment " + std::to_string(below(100000)) + " of " + key;
        card += " / " + comment.substr(0, 80 - card.size() - 3);
      }
      card.resize(80, ' ');
      out += card;
    }
    return out;
  }

  // A card without a value indicator whose text holds `=' elsewhere
  // (`ZORN001  rate=(3 per s'): text from column 10, after the keyword and
  // a blank.
  std::string note(int n) {
    static const std::vector<std::string> notes{"rate=(3 per s", "see a=b here", "x = y, as before", "a= b",
                                                "k=1 / not a comment", "q='r'", "=", "t= 'zor' / t"};
    char key[16];
    std::snprintf(key, sizeof key, "ZORN%03d", n);
    std::string t = chance(50) ? pick(notes) : text(40);
    if (t.find('=') == std::string::npos) t.insert(std::size_t(below(long(t.size()) + 1)), "=");
    while (!t.empty() && t.front() == ' ') t.erase(0, 1);
    if (t.empty() || t.front() == '=') t = "z" + t;
    std::string card = std::string(key) + "  " + t;
    card.resize(std::min<std::size_t>(card.size(), 80));
    return card.erase(card.find_last_not_of(' ') + 1);
  }

  Col column(bool ascii, int n) {
    Col c;
    c.name = "ZC" + std::to_string(n);
    static const std::vector<char> binary{'L', 'B', 'I', 'J', 'K', 'K', 'E', 'D', 'A'};
    static const std::vector<char> asciis{'I', 'F', 'E', 'D', 'A'};
    c.letter = ascii ? pick(asciis) : pick(binary);
    if (c.letter == 'A') {
      c.repeat = int(1 + below(12));
      if (!ascii && chance(25)) c.strings = int(2 + below(3));
    } else if (!ascii && chance(25)) {
      c.repeat = int(2 + below(4));
    }
    const bool integer = c.letter == 'B' || c.letter == 'I' || c.letter == 'J';
    if (integer && chance(35)) {
      static const std::vector<std::pair<double, double>> scales{
          {1, 32768}, {1, 2147483648.0}, {0.001, 0}, {2.5, -100}, {1, -128}, {0.1, 7}};
      const auto s = pick(scales);
      if (c.letter != 'J' || s.second != 32768) {
        c.tscal = s.first;
        c.tzero = ascii ? 0 : s.second;
      }
      if (c.letter == 'I' && c.tzero == 2147483648.0) c.tzero = 32768;
      if (c.letter == 'B' && c.tzero > 200) c.tzero = -128;
    }
    if (!ascii && integer && chance(30)) {
      c.tnull = true;
      c.null = c.letter == 'B' ? 255 : c.letter == 'I' ? -999 : 99999;
    }
    if (c.letter == 'K') {
      // Scaled 64-bit columns: unsigned ones (TZERO = 2^63, as other
      // writers make them), whole scales up to 2^53, offsets, a scale
      // that is no whole number; a TNULL at either end of the stored
      // integers or between.
      if (chance(55)) {
        static const std::vector<std::pair<std::string, std::string>> kscales{
            {"1", "9223372036854775808"}, {"1", "9223372036854775808"}, {"2", "0"},
            {"1", "-4611686018427387904"}, {"1000", "-7"}, {"9007199254740992", "0"},
            {"3", "1"}, {"0.5", "0"}};
        const auto k = pick(kscales);
        c.kscal = k.first;
        c.kzero = k.second;
        c.tscal = std::strtod(k.first.c_str(), nullptr);
        c.tzero = std::strtod(k.second.c_str(), nullptr);
      }
      if (chance(40)) {
        c.tnull = true;
        c.null = pick(std::vector<long long>{std::numeric_limits<long long>::min(),
                                             std::numeric_limits<long long>::max(), -99, 0});
      }
    }
    if (ascii && c.letter == 'F' && chance(50)) c.aform = pick(std::vector<std::string>{"F10.0", "F12.0"});
    if (chance(30)) {
      switch (c.letter) {
        case 'L': c.tdisp = "L3"; break;
        case 'A': c.tdisp = "A" + std::to_string(c.repeat); break;
        case 'E': case 'D': case 'F': c.tdisp = pick(std::vector<std::string>{"F14.4", "E16.8", "G20.12", "D25.17"}); break;
        default: c.tdisp = pick(std::vector<std::string>{"I12", "I8.3"}); break;
      }
    } else if (c.letter != 'L' && c.letter != 'A' && chance(25)) {
      // Print formats of no digits after the point.
      c.tdisp = c.letter == 'E' || c.letter == 'D' || c.letter == 'F'
                    ? pick(std::vector<std::string>{"F10.0", "E12.0", "F16.0"})
                    : pick(std::vector<std::string>{"I5.0", "I21.0"});
    }
    return c;
  }

  // Cell values of column `c` for `rows` rows.
  void fill(Col& c, long rows, bool ascii) {
    const long n = rows * (c.letter == 'A' ? c.strings : c.repeat);
    for (long i = 0; i < n; ++i) {
      bool nul = false;
      double v = 0;
      std::string t;
      switch (c.letter) {
        case 'L': v = double(below(2)); nul = !ascii && chance(10); break;
        case 'B': v = pick(std::vector<double>{0, 255, 1, 128, double(below(256))}); break;
        case 'I': v = ascii ? double(below(2000000)) - 1000000
                            : pick(std::vector<double>{-32768, 32767, 0, -1, double(below(65536)) - 32768});
          break;
        case 'J': v = pick(std::vector<double>{-2147483648.0, 2147483647, 0, 1, double(below(1L << 32)) - 2147483648.0});
          if (ascii) v = double(below(2000000000)) - 1000000000;
          break;
        case 'K': {
          // Stored integers at either end of 64 bits, past what a double
          // holds, or within it.
          static const long long ends[] = {std::numeric_limits<long long>::min(),
                                           std::numeric_limits<long long>::min() + 1,
                                           std::numeric_limits<long long>::max(),
                                           std::numeric_limits<long long>::max() - 1,
                                           0, -1, 1, (1LL << 53) + 1, -(1LL << 53) - 1, 1LL << 62};
          long long w = chance(40)   ? ends[below(long(std::size(ends)))]
                        : chance(20) ? static_cast<long long>(g())
                                     : long(below(1L << 53)) - (1L << 52);
          if (c.tnull && chance(10)) {
            nul = true;
            w = c.null;
          }
          if (c.tnull && !nul && w == c.null) w = 1;
          c.wide.push_back(w);
          v = double(w);
          break;
        }
        case 'E': case 'F':
          v = double(float(std::ldexp(double(long(below(1 << 24)) - (1 << 23)), int(below(80)) - 60)));
          if (!ascii && chance(5)) v = double(std::numeric_limits<float>::denorm_min()) * double(1 + below(1000));
          if (ascii) v = double(long(below(20000000)) - 10000000) / 1000.0;
          nul = !ascii && chance(8);
          break;
        case 'D':
          v = std::ldexp(double(long(below(1L << 53)) - (1L << 52)), int(below(200)) - 100);
          if (!ascii && chance(5)) v = std::numeric_limits<double>::denorm_min() * double(1 + below(1000));
          nul = !ascii && chance(8);
          break;
        default: {
          t = text(c.repeat);
          while (!t.empty() && t.back() == ' ') t.pop_back();
          t = t.substr(0, std::size_t(c.repeat));
        }
      }
      if (c.tnull && c.letter != 'K' && chance(10)) { nul = true; v = double(c.null); }
      if (c.tnull && c.letter != 'K' && !nul && v == double(c.null)) v = 1;
      c.num.push_back(v);
      c.isnull.push_back(nul);
      c.text.push_back(t);
    }
  }

  Spec spec() {
    Spec s;
    for (int k = 0, n = int(below(6)); k < n; ++k) s.primary.push_back(card(k));
    const int hdus = int(1 + below(3));
    for (int h = 0; h < hdus; ++h) {
      Hdu d;
      d.ascii = chance(30);
      d.checksum = chance(40);
      d.rows = below(6);
      const int ncols = int(1 + below(5));
      for (int c = 0; c < ncols; ++c) {
        d.cols.push_back(column(d.ascii, c + 1));
        fill(d.cols.back(), d.rows, d.ascii);
      }
      for (int k = 0, n = int(below(10)); k < n; ++k) d.cards.push_back(card(100 * (h + 1) + k));
      // Long strings (with LONGSTRN or without), and cards without a
      // value indicator, among the others.
      auto among = [&](std::string card) {
        d.cards.insert(d.cards.begin() + below(long(d.cards.size()) + 1), std::move(card));
      };
      if (chance(40)) {
        for (int k = 0, n = int(1 + below(2)); k < n; ++k) among(long_string(100 * (h + 1) + k));
        if (chance(50)) d.cards.insert(d.cards.begin(), "LONGSTRN= 'OGIP 1.0'           / long strings go on in CONTINUE cards");
      }
      if (chance(30))
        for (int k = 0, n = int(1 + below(2)); k < n; ++k) among(note(100 * (h + 1) + k));
      s.hdus.push_back(std::move(d));
    }
    return s;
  }
};

// Writes the entry `card` of a header (cards of 80 characters each where
// it holds several).  A card without a value indicator whose text holds
// `=' (which CFITSIO would upper-case up to the `=') is written as a
// placeholder card, kept in `raw` beside it, to be put in its place once
// the file is closed.
void put_card(fitsfile* f, const std::string& card, std::vector<std::pair<std::string, std::string>>& raw, int* st) {
  if (card.size() > 80) {
    for (std::size_t at = 0; at < card.size(); at += 80) put_card(f, card.substr(at, 80), raw, st);
    return;
  }
  const std::string key = card.substr(0, 8);
  const bool text = key == "HISTORY " || key == "COMMENT " || key == "        " || key == "CONTINUE" ||
                    key == "HIERARCH";
  if (text || card.size() < 10 || card.compare(8, 2, "= ") == 0 || card.find('=') == std::string::npos) {
    ffprec(f, card.c_str(), st);
    return;
  }
  char place[16];
  std::snprintf(place, sizeof place, "ZORP%04d", int(raw.size()));
  ffprec(f, place, st);
  std::string a = place, b = card;
  a.resize(80, ' ');
  b.resize(80, ' ');
  raw.emplace_back(a, b);
}

// Puts the cards of `raw` in place of their placeholders in the file, and
// brings the checksums of HDUs that carry them up to date.
int put_raw_cards(const std::string& path, const std::vector<std::pair<std::string, std::string>>& raw) {
  if (raw.empty()) return 0;
  std::string bytes = fitstest::slurp(path);
  for (const auto& [place, card] : raw)
    for (std::size_t at = 0; at + 80 <= bytes.size(); at += 80)
      if (bytes.compare(at, 80, place) == 0) {
        bytes.replace(at, 80, card);
        break;
      }
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  fitsfile* f = nullptr;
  int st = 0, n = 0;
  ffopen(&f, path.c_str(), READWRITE, &st);
  ffthdu(f, &n, &st);
  for (int h = 1; h <= n && st == 0; ++h) {
    int exists = 0;
    char value[FLEN_VALUE];
    ffmahd(f, h, nullptr, &st);
    ffgkys(f, "CHECKSUM", value, nullptr, &exists);
    if (exists == 0) ffpcks(f, &st);
  }
  int close = 0;
  if (f) ffclos(f, &close);
  return st != 0 ? st : close;
}

// Writes the file of `s` with CFITSIO: the stored values first, then the
// scaling and null keywords, so each cell holds the raw value given.
int write_spec(const Spec& s, const std::string& path) {
  std::remove(path.c_str());
  fitsfile* f = nullptr;
  int st = 0;
  ffinit(&f, path.c_str(), &st);
  ffcrim(f, SHORT_IMG, 0, nullptr, &st);
  std::vector<std::pair<std::string, std::string>> raw;
  for (const std::string& c : s.primary) put_card(f, c, raw, &st);
  for (std::size_t h = 0; h < s.hdus.size() && st == 0; ++h) {
    const Hdu& d = s.hdus[h];
    // An ASCII `F10.0' column's numbers are written with a digit after
    // the point (CFITSIO would write none, which fitsverify refuses), its
    // TFORM given after them: they read as written.
    std::vector<std::string> names, forms;
    for (const Col& c : d.cols) {
      names.push_back(c.name);
      forms.push_back(c.tform(d.ascii));
      if (d.ascii && forms.back().size() > 2 && forms.back().compare(forms.back().size() - 2, 2, ".0") == 0)
        forms.back().back() = '1';
    }
    std::vector<char*> tt, tf;
    for (std::size_t c = 0; c < names.size(); ++c) {
      tt.push_back(names[c].data());
      tf.push_back(forms[c].data());
    }
    const std::string ext = "ZOR_R" + std::to_string(h + 1);
    ffcrtb(f, d.ascii ? ASCII_TBL : BINARY_TBL, d.rows, int(d.cols.size()), tt.data(), tf.data(),
           nullptr, ext.c_str(), &st);
    for (std::size_t k = 0; k < d.cols.size() && st == 0; ++k) {
      const Col& c = d.cols[k];
      const int col = int(k + 1);
      const long n = d.rows * c.elements();
      if (n == 0) continue;
      if (c.letter == 'A') {
        std::vector<char*> p;
        std::vector<std::string> t = c.text;
        for (auto& x : t) p.push_back(x.data());
        ffpcls(f, col, 1, 1, n, p.data(), &st);
      } else if (c.letter == 'L') {
        std::vector<char> v;
        for (long i = 0; i < n; ++i) v.push_back(c.isnull[std::size_t(i)] ? 0 : char(c.num[std::size_t(i)]));
        ffpcll(f, col, 1, 1, n, v.data(), &st);
        for (long i = 0; i < n; ++i)
          if (c.isnull[std::size_t(i)]) ffpclu(f, col, 1 + i / c.repeat, 1 + i % c.repeat, 1, &st);
      } else if (c.letter == 'K') {
        std::vector<long long> v = c.wide;
        ffpcljj(f, col, 1, 1, n, v.data(), &st);
      } else {
        std::vector<double> v = c.num;
        for (long i = 0; i < n; ++i)
          if (c.isnull[std::size_t(i)] && (c.letter == 'E' || c.letter == 'D' || c.letter == 'F'))
            v[std::size_t(i)] = std::nan("");
        ffpcld(f, col, 1, 1, n, v.data(), &st);
      }
    }
    for (std::size_t k = 0; k < d.cols.size() && st == 0; ++k) {
      const Col& c = d.cols[k];
      const std::string n = std::to_string(k + 1);
      if (!c.kscal.empty()) {  // written as they are, past what a double holds
        ffprec(f, (fitstest::card_of("TSCAL" + n, c.kscal) + " / scale").c_str(), &st);
        ffprec(f, (fitstest::card_of("TZERO" + n, c.kzero) + " / offset").c_str(), &st);
      } else if (c.tscal != 1 || c.tzero != 0) {
        ffpkyg(f, ("TSCAL" + n).c_str(), c.tscal, 6, "scale", &st);
        ffpkyg(f, ("TZERO" + n).c_str(), c.tzero, 1, "offset", &st);
      }
      if (c.tnull) ffpkyj(f, ("TNULL" + n).c_str(), c.null, "null", &st);
      if (c.strings > 1) {
        long dims[2] = {c.repeat, c.strings};
        ffptdm(f, int(k + 1), 2, dims, &st);
      } else if (c.letter != 'A' && c.repeat == 4 && !d.ascii) {
        long dims[2] = {2, 2};
        ffptdm(f, int(k + 1), 2, dims, &st);
      }
      if (!c.tdisp.empty()) ffpkys(f, ("TDISP" + n).c_str(), c.tdisp.c_str(), "display", &st);
      if (d.ascii && c.tform(true) != forms[k]) ffmkys(f, ("TFORM" + n).c_str(), c.tform(true).c_str(), "&", &st);
    }
    for (const std::string& c : d.cards) put_card(f, c, raw, &st);
    ffrdef(f, &st);
    if (d.checksum) ffpcks(f, &st);
  }
  int close = 0;
  ffclos(f, &close);
  if (st == 0 && close == 0) close = put_raw_cards(path, raw);
  return st != 0 ? st : close;
}

// ---- the judges ---------------------------------------------------------------------------

using Wide = __int128;

// An integer as the readers give it: the %.17g digits of the double that
// holds it exactly, else its own digits (a 64-bit integer, or a scaled
// one, that no double holds).
std::string integer_text(Wide v) {
  const double d = static_cast<double>(v);
  if (static_cast<Wide>(d) == v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", d);
    return b;
  }
  const bool minus = v < 0;
  std::string s;
  for (Wide u = minus ? -v : v; u != 0; u /= 10) s.insert(s.begin(), char('0' + int(u % 10)));
  return (minus ? "-" : "") + s;
}

// The whole number a card's value or a cell's text holds (blanks around
// it, a sign, digits, and `.0...' on a card); false for another text.
bool whole_number(const std::string& text, Wide* out) {
  std::size_t at = text.find_first_not_of(' ');
  if (at == std::string::npos) return false;
  bool minus = false;
  if (text[at] == '+' || text[at] == '-') minus = text[at++] == '-';
  Wide v = 0;
  std::size_t digits = 0;
  for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && digits < 36; ++at, ++digits)
    v = v * 10 + (text[at] - '0');
  if (digits == 0) return false;
  if (at < text.size() && text[at] == '.')
    for (++at; at < text.size() && text[at] == '0'; ++at) {
    }
  if (text.find_first_not_of(' ', at) != std::string::npos) return false;
  *out = minus ? -v : v;
  return true;
}

// What the judges know of a column besides its cells.
struct ColInfo {
  std::string tdisp;   // TDISPn, or empty
  bool wide = false;   // a binary K column scaled exactly (whole TSCAL up to 2^53 and TZERO, or none)
};

// Binary K column `c`: its TSCAL and TZERO, when both are whole numbers
// (the scale up to 2^53) or missing.  Such a column's integers are scaled
// exactly, not through a double.
bool exact_wide(fitsfile* f, int c, Wide* scale, Wide* zero) {
  int st = 0, type = 0;
  ffghdt(f, &type, &st);
  char key[16], form[FLEN_VALUE] = {0}, value[FLEN_VALUE] = {0};
  std::snprintf(key, sizeof key, "TFORM%d", c);
  ffgkys(f, key, form, nullptr, &st);
  const std::string t = form;
  if (st != 0 || type != BINARY_TBL || t.empty() || t.find('K') == std::string::npos) return false;
  *scale = 1;
  *zero = 0;
  for (auto [name, out] : {std::pair<const char*, Wide*>{"TSCAL", scale}, {"TZERO", zero}}) {
    std::snprintf(key, sizeof key, "%s%d", name, c);
    int s = 0;
    ffgkey(f, key, value, nullptr, &s);
    if (s == 0 && !whole_number(value, out)) return false;
  }
  return *scale != 0 && *scale <= (Wide(1) << 53) && *scale >= -(Wide(1) << 53);
}

// A cell element as CFITSIO reads it: "*" for a null, the %.17g digits of
// a number, a string without its trailing blanks; a 64-bit integer
// scaled exactly (integer_text): CFITSIO's stored integer, scaled without
// a double.
std::vector<std::vector<std::string>> fits_cells(const std::string& name, std::vector<std::string>* colnames,
                                                 std::vector<ColInfo>* infos = nullptr) {
  std::vector<std::vector<std::string>> out;
  fitsfile* f = nullptr;
  int st = 0, ncols = 0;
  long rows = 0;
  ffopen(&f, name.c_str(), READONLY, &st);
  ffgncl(f, &ncols, &st);
  ffgnrw(f, &rows, &st);
  for (int c = 1; c <= ncols && st == 0; ++c) {
    char key[16], ttype[FLEN_VALUE] = {0}, tdisp[FLEN_VALUE] = {0};
    std::snprintf(key, sizeof key, "TTYPE%d", c);
    int none = 0;
    ffgkys(f, key, ttype, nullptr, &none);
    if (colnames) colnames->push_back(ttype);
    std::snprintf(key, sizeof key, "TDISP%d", c);
    none = 0;
    ffgkys(f, key, tdisp, nullptr, &none);
    int type = 0;
    long repeat = 0, width = 0;
    ffeqty(f, c, &type, &repeat, &width, &st);
    Wide scale = 1, zero = 0;
    const bool wide = exact_wide(f, c, &scale, &zero);
    if (infos) infos->push_back({tdisp, wide});
    if (wide) fftscl(f, c, 1.0, 0.0, &st);  // the stored integers
    std::vector<std::string> cells;
    const long n = type == TSTRING ? std::max(1L, repeat / std::max(width, 1L)) : repeat;
    for (long r = 1; r <= rows && st == 0; ++r)
      for (long e = 1; e <= n && st == 0; ++e) {
        char nul = 0;
        int any = 0;
        if (type == TSTRING) {
          std::vector<char> buf(std::size_t(width) + 2, '\0');
          char* p = buf.data();
          ffgcfs(f, c, r, e, 1, &p, &nul, &any, &st);
          std::string s = buf.data();
          // CFITSIO flags an empty string as null; it is the empty text.
          cells.push_back(nul ? "" : s.erase(s.find_last_not_of(' ') + 1));
        } else if (type == TLOGICAL) {
          char v = 0;
          ffgcfl(f, c, r, e, 1, &v, &nul, &any, &st);
          cells.push_back(nul ? "*" : v ? "T" : "F");
        } else if (wide) {
          long long v = 0;
          ffgcfjj(f, c, r, e, 1, &v, &nul, &any, &st);
          cells.push_back(nul ? "*" : integer_text(Wide(v) * scale + zero));
        } else {
          // The null flag of CFITSIO's null check, the value of a plain read
          // (the null check reads a subnormal float as 0).
          double v = 0;
          ffgcfd(f, c, r, e, 1, &v, &nul, &any, &st);
          ffgcvd(f, c, r, e, 1, 0.0, &v, &any, &st);
          char b[40];
          std::snprintf(b, sizeof b, "%.17g", v);
          cells.push_back(nul ? "*" : b);
        }
      }
    out.push_back(cells);
  }
  if (st != 0) out.push_back({"CFITSIO status " + std::to_string(st)});
  int close = 0;
  if (f) ffclos(f, &close);
  return out;
}

// The cards of the header of `name`, as CFITSIO gives them.
std::vector<std::string> header_cards(const std::string& name) {
  std::vector<std::string> out;
  fitsfile* f = nullptr;
  int st = 0, n = 0;
  ffopen(&f, name.c_str(), READONLY, &st);
  ffghsp(f, &n, nullptr, &st);
  for (int i = 1; i <= n && st == 0; ++i) {
    char card[FLEN_CARD] = {0};
    ffgrec(f, i, card, &st);
    out.push_back(card);
  }
  int close = 0;
  if (f) ffclos(f, &close);
  return out;
}

// The quoted text of `card` from byte `at` (a doubled quote one quote)
// into `text`; the byte after its closing quote, npos when there is none.
std::size_t quoted_at(const std::string& card, std::size_t at, std::string* text) {
  if (at >= card.size() || card[at] != '\'') return std::string::npos;
  text->clear();
  for (std::size_t i = at + 1; i < card.size(); ++i) {
    if (card[i] != '\'') *text += card[i];
    else if (i + 1 < card.size() && card[i + 1] == '\'') *text += card[i++];
    else return i + 1;
  }
  return std::string::npos;
}

// The comment of `card` after byte `at`: the text after its `/' and a
// blank, without the blanks that end it.
std::string comment_after(const std::string& card, std::size_t at) {
  const std::size_t slash = card.find_first_not_of(' ', at);
  if (slash == std::string::npos || card[slash] != '/') return "";
  std::string c = card.substr(slash + 1);
  if (!c.empty() && c[0] == ' ') c.erase(0, 1);
  return c.erase(c.find_last_not_of(' ') + 1);
}

// A keyword of ours (ZOR...) as the FITS conventions give it, or a
// commentary card.
struct Keyword {
  std::string key;
  char type = 'U';                 // C a text, N no value indicator, H commentary, I F L X ffdtyp's, U undefined
  std::string value;               // a text in quotes, a number's %.17g, a card's text
  std::string comment;             // a text's: that of its last card
  std::vector<std::string> cards;  // the cards it is written on
  std::string line() const { return type == 'H' ? value : key + " " + type + " " + value; }
};

// The keywords of ours of a header and its commentary cards, in order.  A
// text whose last character is `&' goes on in the CONTINUE cards after it
// (each piece's `&' no part of it, nor that of the last piece of a value
// over several cards, where it has one: `CONTINUE  '&'' adds nothing, an
// empty last piece leaves the `&' before it); a card without a value
// indicator is text, all of
// it after the keyword (its blanks at either end dropped).
std::vector<Keyword> our_keywords(const std::string& name) {
  std::vector<Keyword> out;
  const std::vector<std::string> cards = header_cards(name);
  auto padded = [&](std::size_t i) {
    std::string c = cards[i];
    c.resize(80, ' ');
    return c;
  };
  auto trimmed = [](std::string s) { return s.erase(s.find_last_not_of(' ') + 1); };
  for (std::size_t i = 0; i < cards.size(); ++i) {
    const std::string c = padded(i);
    const std::string k8 = c.substr(0, 8);
    if (k8 == "HISTORY " || k8 == "COMMENT " || (cards[i].size() > 8 && k8 == "        ")) {
      Keyword k;
      k.type = 'H';
      k.value = trimmed(cards[i]);
      out.push_back(k);
      continue;
    }
    if (c.rfind("ZOR", 0) != 0) continue;
    Keyword k;
    k.cards.push_back(trimmed(c));
    char key[FLEN_KEYWORD] = {0}, value[FLEN_VALUE] = {0};
    int len = 0, s2 = 0;
    ffgknm(const_cast<char*>(c.c_str()), key, &len, &s2);
    k.key = key;
    if (c.compare(8, 2, "= ") != 0) {
      k.type = 'N';
      std::string t = c.substr(8);
      t.erase(0, t.find_first_not_of(' '));
      k.value = trimmed(t);
      out.push_back(k);
      continue;
    }
    std::string t;
    std::size_t after = quoted_at(c, c.find_first_not_of(' ', 10), &t);
    if (after != std::string::npos) {
      k.type = 'C';
      k.comment = comment_after(c, after);
      bool last_goes_on = false;  // a CONTINUE card's piece ends the value in `&'
      while (!t.empty() && t.back() == '&' && i + 1 < cards.size() && cards[i + 1].rfind("CONTINUE", 0) == 0) {
        const std::string n = padded(i + 1);
        std::string piece;
        const std::size_t at = quoted_at(n, n.find_first_not_of(' ', 8), &piece);
        if (at == std::string::npos) break;
        t.pop_back();
        t += piece;
        k.comment = comment_after(n, at);
        k.cards.push_back(trimmed(n));
        last_goes_on = !piece.empty() && piece.back() == '&';
        ++i;
      }
      if (last_goes_on) t.pop_back();
      k.value = "'" + trimmed(t) + "'";
      out.push_back(k);
      continue;
    }
    ffpsvc(const_cast<char*>(c.c_str()), value, nullptr, &s2);
    char type = 0;
    if (value[0] != '\0') ffdtyp(value, &type, &s2);
    std::string v = value;
    if (s2 == 0 && (type == 'I' || type == 'F')) {
      std::string d = value;  // D exponents
      std::replace(d.begin(), d.end(), 'D', 'E');
      char b[40];
      std::snprintf(b, sizeof b, "%.17g", std::strtod(d.c_str(), nullptr));
      v = b;
    } else if (s2 == 0 && type == 'C') {
      // The text between the quotes, a doubled quote one, without its
      // trailing blanks.
      std::string q;
      for (std::size_t j = 1; value[j] != '\0'; ++j) {
        if (value[j] == '\'' && value[j + 1] == '\'') ++j;
        else if (value[j] == '\'') break;
        q += value[j];
      }
      v = "'" + trimmed(q) + "'";
    }
    k.type = type ? type : 'U';
    k.value = v;
    out.push_back(k);
  }
  return out;
}

// The header as the judges read it: each keyword of ours with its type
// letter and value (numbers as doubles, a long string joined), and the
// commentary cards, in order; with `as_cards`, a long string as the cards
// it is written on.
std::vector<std::string> fits_header(const std::string& name, bool as_cards = false) {
  std::vector<std::string> out;
  for (const Keyword& k : our_keywords(name)) {
    if (as_cards && k.cards.size() > 1) {
      std::string all = k.key + " on";
      for (const std::string& c : k.cards) all += " |" + c;
      out.push_back(all);
    } else {
      out.push_back(k.line());
    }
  }
  return out;
}

// What went wrong with generated files: a line each.  The FITS files the
// library wrote are judged by fitsverify and astropy at the end, all at
// once (each is a program started), then removed.
struct Verdict {
  std::vector<std::string> problems;
  struct Later {
    std::string path, what;
    bool remove = true;  // the file goes once judged
    // The file holds HDUs of a generated file as they were (the file
    // itself, or one changed in place): fitsverify's warning of long
    // strings without LONGSTRN is the generator's.
    bool inherits = false;
    // The file holds a display format `E12.0' of a generated file (no
    // digits after the point, which fitsverify takes in `F' and `I'
    // formats only), kept by a copy: fitsverify's error of it is the
    // generator's.
    bool e0 = false;
  };
  std::vector<Later> later;
  void add(const std::string& p) { problems.push_back(p); }
  void finish();
};

// fitsverify and astropy (checksum=True) on every file of `later`.
void Verdict::finish() {
  if (later.empty()) return;
  std::string words;
  for (const auto& f : later) words += " " + quorel_testing::shell_word(f.path);
  const std::string report = fitstest::run("fitsverify" + words + " 2>&1");
  for (const auto& f : later) {
    const std::size_t at = report.find("File: " + f.path + "\n");
    const std::size_t end = at == std::string::npos ? at : report.find("Verification found", at);
    static const std::string kClean = "Verification found 0 warning(s) and 0 error(s)";
    bool clean = end != std::string::npos && report.compare(end, kClean.size(), kClean) == 0;
    if (!clean && end != std::string::npos && (f.inherits || f.e0)) {
      int warnings = -1, errors = -1;
      std::sscanf(report.c_str() + end, "Verification found %d warning(s) and %d error(s)", &warnings, &errors);
      auto count = [&](const std::string& what) {
        int n = 0;
        for (std::size_t w = report.find(what, at); w < end; w = report.find(what, w + 1)) ++n;
        return n;
      };
      clean = errors == (f.e0 ? count(": invalid format \"E") : 0) &&
              warnings == (f.inherits ? count("recommended LONGSTRN keyword") : 0);
    }
    if (!clean)
      add(f.what + ": fitsverify: " +
          (at == std::string::npos ? report.substr(0, 600) : report.substr(at, std::min<std::size_t>(1500, end + 60 - at))));
  }
  if (fitstest::have_astropy()) {
    const std::string list = later.front().path + ".list";
    {
      std::ofstream out(list);
      for (const auto& f : later) out << f.path << "\n";
    }
    const std::string out = fitstest::astropy(
        "for p in open(path).read().splitlines():\n"
        "    print('FILE', p)\n"
        "    try:\n"
        "        with fits.open(p, checksum=True) as h:\n"
        "            for x in h:\n"
        "                x.data\n"
        "    except Exception as e:\n"
        "        print('ERROR', e)\n",
        list);
    std::remove(list.c_str());
    std::istringstream lines(out);
    std::string file, skip;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("FILE ", 0) == 0) {
        file = line.substr(5);
        continue;
      }
      // astropy warns of every card without a value indicator (ZORN...):
      // the generator's, which a FITS copy keeps byte for byte.
      static const std::string kInvalid =
          "WARNING AstropyUserWarning The following header keyword is invalid or follows an unrecognized "
          "non-standard convention:";
      if (line == kInvalid) {
        skip = line;
        continue;
      }
      if (!skip.empty()) {
        const bool note = line.rfind("ZORN", 0) == 0;
        if (!note)
          for (const auto& f : later)
            if (f.path == file) add(f.what + ": astropy: " + skip);
        skip.clear();
        if (note) continue;
      }
      for (const auto& f : later)
        if (f.path == file) add(f.what + ": astropy: " + line);
    }
  }
  for (const auto& f : later)
    if (f.remove) std::remove(f.path.c_str());
  later.clear();
}

bool names_one(const std::string& msg, const std::vector<std::string>& names) {
  for (const std::string& n : names)
    if (!n.empty() && msg.find(n) != std::string::npos) return true;
  return false;
}

// The names a refusal may name: columns and keywords of the HDU.
std::vector<std::string> refusable(const std::vector<std::string>& cols, const std::vector<std::string>& header) {
  std::vector<std::string> out = cols;
  for (const std::string& h : header) out.push_back(h.substr(0, h.find(' ')));
  out.push_back("HISTORY");
  out.push_back("COMMENT");
  out.push_back("HIERARCH");
  return out;
}

// A FITS file to be judged by fitsverify and astropy (Verdict::finish),
// which removes it then.
void judge_later(const std::string& path, Verdict& v, const std::string& what, bool inherits = false,
                 bool e0 = false) {
  v.later.push_back({path, what, true, inherits, e0 || inherits});
}

// The C print format of a display format of no digits after the point
// (`F10.0' %10.0f, `E12.0' %12.0e, `I5.0' %5.0lld), or "".
std::string no_digits_format(const std::string& tdisp) {
  if (tdisp.size() < 4 || tdisp.compare(tdisp.size() - 2, 2, ".0") != 0) return "";
  const std::string width = tdisp.substr(1, tdisp.size() - 3);
  if (width.find_first_not_of("0123456789") != std::string::npos) return "";
  switch (tdisp[0]) {
    case 'F': return "%" + width + ".0f";
    case 'E': return "%" + width + ".0e";
    case 'I': return "%" + width + ".0lld";
    default: return "";
  }
}

// Whether `got`, a numeric cell's text (c_tbagtt), says the value `want`
// (as fits_cells gives it) as the column shows it: a 64-bit integer
// digit for digit (where an `Iw.0' format gives 0, as blanks or its
// digit), a display format
// of no digits after the point as C prints it (`%10.0f').
bool text_says(const ColInfo& info, const std::string& want, const std::string& got) {
  const std::string fmt = no_digits_format(info.tdisp);
  if (info.wide) {
    Wide v = 0;
    if (got.find_first_not_of(' ') == std::string::npos && fmt.find("lld") != std::string::npos)
      return want == "0";  // as C prints it; "0" is its digit too
    return whole_number(got, &v) && integer_text(v) == want;
  }
  if (fmt.empty()) return true;
  const double d = std::strtod(want.c_str(), nullptr);
  char b[400];
  if (fmt.find("lld") != std::string::npos) {
    if (d != std::floor(d) || std::fabs(d) > 9e18) return true;  // a format of integers shows no other
    if (d == 0 && got.find_first_not_of(' ') == got.size() - 1 && got.back() == '0' &&
        got.size() == std::size_t(std::atoi(fmt.c_str() + 1)))
      return true;  // C prints 0 as blanks; its digit says it too
    std::snprintf(b, sizeof b, fmt.c_str(), static_cast<long long>(d));
  } else {
    std::snprintf(b, sizeof b, fmt.c_str(), d);
  }
  return strcasecmp(b, got.c_str()) == 0;
}

// Reads the header parameters of ours of table `name` through the c_
// entry points: a long string and a card without a value indicator are
// read whole (c_tbhgtt), each one text parameter giving its first 80
// characters (c_tbhgnp), a long string's comment that of its last card
// (c_tbhgcm).
void read_header(const std::string& name, Verdict& v) {
  std::map<std::string, std::string> want;
  TablePtr tp = c_tbtopn(name.c_str(), TBL_READ_ONLY, nullptr);
  if (c_voserr() != 0) return;  // read_whole says so
  for (const Keyword& k : our_keywords(name)) {
    if (k.type != 'N' && !(k.type == 'C' && k.cards.size() > 1)) continue;
    const std::string w = k.type == 'N' ? k.value : k.value.substr(1, k.value.size() - 2);
    std::vector<char> text(8192, '\0');
    c_tbhgtt(tp, k.key.c_str(), text.data(), int(text.size()) - 1);
    if (c_voserr() != 0) v.add("read " + name + " keyword " + k.key + ": " + c_voserrmsg());
    else if (text.data() != w) v.add("read " + name + " keyword " + k.key + ": got `" + text.data() + "', the cards say `" + w + "'");
    if (k.type == 'C') {
      char comment[100] = {0};
      c_tbhgcm(tp, k.key.c_str(), comment, 80);
      if (c_voserr() != 0) v.add("read " + name + " comment of " + k.key + ": " + c_voserrmsg());
      else if (comment != k.comment)
        v.add("read " + name + " comment of " + k.key + ": got `" + comment + "', its last card says `" + k.comment + "'");
    }
    want.emplace(k.key, w.substr(0, 80));
  }
  for (int n = 1; n <= c_tbpsta(tp, TBL_NPAR) && !want.empty(); ++n) {
    char kw[9] = {0}, value[81] = {0};
    int type = 0;
    c_tbhgnp(tp, n, kw, &type, value);
    const auto w = want.find(kw);
    if (w == want.end()) continue;
    if (type != TBL_TY_CHAR || value != w->second)
      v.add("read " + name + " parameter " + std::to_string(n) + " (" + kw + "): type " + std::to_string(type) +
            " `" + value + "', the cards say a text `" + w->second + "'");
    want.erase(w);
  }
  for (const auto& [key, value] : want) v.add("read " + name + ": no parameter " + key);
  c_tbtclo(tp);
}

// Reads extension `ext` whole through the c_ entry points and holds every
// element against CFITSIO's reading, or a refusal naming its column.
void read_whole(const std::string& path, int ext, Verdict& v) {
  std::vector<std::string> names;
  const std::string name = path + "[" + std::to_string(ext) + "]";
  std::vector<ColInfo> infos;
  const auto want = fits_cells(name, &names, &infos);
  TablePtr tp = c_tbtopn(name.c_str(), TBL_READ_ONLY, nullptr);
  if (c_voserr() != 0) {
    v.add("open " + name + ": " + c_voserrmsg());
    return;
  }
  const int rows = c_tbpsta(tp, TBL_NROWS);
  for (std::size_t c = 0; c < names.size() && c < want.size(); ++c) {
    ColumnPtr cp = c_tbcnum(tp, int(c + 1));
    const int dtype = c_tbcigi(cp, TBL_COL_DATATYPE);
    const int nelem = c_tbcigi(cp, TBL_COL_LENDATA);
    std::size_t at = 0;
    const ColInfo info = c < infos.size() ? infos[c] : ColInfo{};
    const bool shown = dtype > 0 && dtype != TBL_TY_BOOL && (info.wide || !no_digits_format(info.tdisp).empty());
    for (int r = 1; r <= rows && c_voserr() == 0; ++r) {
      std::vector<std::string> got;
      if (shown) {  // the text of each element, as the column shows it
        std::vector<std::vector<char>> b(std::size_t(nelem), std::vector<char>(400, '\0'));
        std::vector<char*> p;
        for (auto& x : b) p.push_back(x.data());
        c_tbagtt(tp, cp, r, p.data(), 399, 1, nelem);
        if (c_voserr() != 0) {
          v.add("read " + name + " column " + names[c] + " row " + std::to_string(r) + " as text: " + c_voserrmsg());
          break;
        }
        for (std::size_t e = 0; e < b.size(); ++e) {
          const std::size_t i = at + e;
          const std::string w = i < want[c].size() ? want[c][i] : "?";
          if (w != "*" && !text_says(info, w, b[e].data()))
            v.add("read " + name + " column " + names[c] + " row " + std::to_string(r) + ": text `" + b[e].data() +
                  "', CFITSIO reads `" + w + "' (TDISP `" + info.tdisp + "')");
        }
      }
      if (dtype < 0) {
        std::vector<std::vector<char>> b(std::size_t(nelem), std::vector<char>(1100, '\0'));
        std::vector<char*> p;
        for (auto& x : b) p.push_back(x.data());
        c_tbagtt(tp, cp, r, p.data(), 1099, 1, nelem);
        for (auto& x : b) got.push_back(x.data());
      } else if (dtype == TBL_TY_BOOL) {
        std::vector<int> b(static_cast<std::size_t>(nelem));
        c_tbagtb(tp, cp, r, b.data(), 1, nelem);
        for (int x : b) got.push_back(x ? "T" : "F");
      } else {
        std::vector<double> b(static_cast<std::size_t>(nelem));
        c_tbagtd(tp, cp, r, b.data(), 1, nelem);
        for (double x : b) {
          char s[40];
          std::snprintf(s, sizeof s, "%.17g", x);
          got.push_back(x == 1.6e308 ? "*" : s);
        }
      }
      if (c_voserr() != 0) break;
      for (const std::string& g : got) {
        const std::string w = at < want[c].size() ? want[c][at] : "?";
        ++at;
        if (dtype == TBL_TY_BOOL && w == "*") continue;  // an undefined logical reads as false
        if (g != w && !(dtype < 0 && w == "" && g == "INDEF"))
          v.add("read " + name + " column " + names[c] + " row " + std::to_string(r) + ": got `" + g +
                "', CFITSIO reads `" + w + "'");
      }
    }
    if (c_voserr() != 0) {
      const std::string msg = c_voserrmsg();
      if (!names_one(msg, {names[c]})) v.add("read " + name + ": refusal names no column: " + msg);
      c_tbtclo(tp);
      tp = c_tbtopn(name.c_str(), TBL_READ_ONLY, nullptr);
    }
  }
  c_tbtclo(tp);
  read_header(name, v);
}

// The header lines with a text that a text table reads as a number (its
// characters those of numbers, `62', `7e', `-0') and a number alike ("K #"
// for `K C '62'' and `K I 62'): a text table keeps such a text (c_tbhadt)
// as the number it reads as.  `source': the lines of the table copied.
std::vector<std::string> numbers_alone(std::vector<std::string> lines, const std::vector<std::string>& source) {
  auto key_type = [](const std::string& l, std::string* key, char* type, std::string* value) {
    const std::size_t a = l.find(' ');
    if (a == std::string::npos || a + 2 >= l.size() || l[a + 2] != ' ') return false;
    *key = l.substr(0, a);
    *type = l[a + 1];
    *value = l.substr(a + 3);
    return true;
  };
  std::vector<std::string> keys;
  for (const std::string& l : source) {
    std::string key, v;
    char type = 0;
    if (!key_type(l, &key, &type, &v) || type != 'C' || v.size() < 3) continue;
    v = v.substr(1, v.size() - 2);
    const bool starts = std::isdigit(static_cast<unsigned char>(v[0])) ||
                        (v.size() > 1 && std::strchr("+-.", v[0]) && std::isdigit(static_cast<unsigned char>(v[1])));
    if (starts && v.find_first_not_of("0123456789.+-:EeDd") == std::string::npos) keys.push_back(key);
  }
  for (std::string& l : lines) {
    std::string key, v;
    char type = 0;
    if (key_type(l, &key, &type, &v) && std::strchr("CIF", type) &&
        std::find(keys.begin(), keys.end(), key) != keys.end())
      l = key + " #";
  }
  return lines;
}

// Copies extension `ext` through a table of each storage type and back into
// a FITS file: every cell and keyword the same, or the copy refused by name.
void copy_every_way(const std::string& path, int ext, const std::string& dir, Verdict& v) {
  std::vector<std::string> names;
  const std::string name = path + "[" + std::to_string(ext) + "]";
  std::vector<ColInfo> infos;
  const auto cells = fits_cells(name, &names, &infos);
  const auto header = fits_header(name), on_cards = fits_header(name, true);
  const auto may_name = refusable(names, header);
  bool long_strings = false, e0 = false;
  for (const std::string& h : on_cards) long_strings = long_strings || h.find(" on |") != std::string::npos;
  for (const ColInfo& i : infos) e0 = e0 || (!i.tdisp.empty() && i.tdisp[0] == 'E' && !no_digits_format(i.tdisp).empty());
  static int seq = 0;
  for (const char* via : {".tab", "c.tab", ".txt", ".fits"}) {
    const std::string mid = dir + "/mid" + std::to_string(++seq) + via, back = dir + "/back" + std::to_string(seq) + ".fits";
    const std::string what = name + " through " + via;
    std::string refused;
    if (std::strcmp(via, ".txt") == 0) {
      // A copy into a text table: the listing on the standard output.
      fitstest::to_file(mid, [&] {
        c_tbtcpy(name.c_str(), "STDOUT");
        if (c_voserr() != 0) refused = c_voserrmsg();
      });
    } else if (std::strcmp(via, "c.tab") == 0) {
      refused = fitstest::copy_column_ordered(name, mid);
    } else {
      c_tbtcpy(name.c_str(), mid.c_str());
      if (c_voserr() != 0) refused = c_voserrmsg();
    }
    if (refused.empty()) {
      c_tbtcpy(mid.c_str(), back.c_str());
      if (c_voserr() != 0) refused = c_voserrmsg();
    }
    if (!refused.empty()) {
      if (!names_one(refused, may_name)) v.add(what + ": refusal names no column or keyword: " + refused);
      std::remove(mid.c_str());
      std::remove(back.c_str());
      continue;
    }
    std::vector<std::string> back_names;
    auto got = fits_cells(back + "[1]", &back_names);
    if (std::strcmp(via, ".txt") == 0) {
      // A text table holds a logical as the text yes or no (INDEF when
      // undefined), which a FITS copy of it keeps as a string.
      for (std::size_t c = 0; c < got.size() && c < cells.size(); ++c)
        for (std::size_t i = 0; i < got[c].size() && i < cells[c].size(); ++i) {
          const std::string& w = cells[c][i];
          std::string& g = got[c][i];
          if ((w == "T" && g == "yes") || (w == "F" && g == "no") || (w == "*" && g == "INDEF")) g = w;
        }
    }
    if (got != cells || back_names != names) {
      for (std::size_t c = 0; c < std::max(got.size(), cells.size()); ++c) {
        const auto g = c < got.size() ? got[c] : std::vector<std::string>{};
        const auto w = c < cells.size() ? cells[c] : std::vector<std::string>{};
        for (std::size_t i = 0; i < std::max(g.size(), w.size()); ++i)
          if ((i < g.size() ? g[i] : "-") != (i < w.size() ? w[i] : "-")) {
            v.add(what + ": column " + (c < names.size() ? names[c] : "?") + " element " + std::to_string(i + 1) +
                  ": `" + (i < w.size() ? w[i] : "-") + "' came back `" + (i < g.size() ? g[i] : "-") + "'");
            break;
          }
      }
      if (back_names != names) v.add(what + ": column names changed");
    }
    // A FITS copy writes a long string card for card (and LONGSTRN
    // beside it); every copy keeps a display format of no digits after
    // the point.
    const bool fits = std::strcmp(via, ".fits") == 0, text = std::strcmp(via, ".txt") == 0;
    const auto want_header = text ? numbers_alone(header, header) : fits ? on_cards : header;
    const auto hb = text ? numbers_alone(fits_header(back + "[1]"), header) : fits_header(back + "[1]", fits);
    if (hb != want_header) {
      for (const std::string& h : want_header)
        if (std::find(hb.begin(), hb.end(), h) == hb.end()) v.add(what + ": header `" + h + "' not kept");
      for (const std::string& h : hb)
        if (std::find(want_header.begin(), want_header.end(), h) == want_header.end())
          v.add(what + ": header `" + h + "' came back");
      if (v.problems.empty()) v.add(what + ": header cards in another order");
    }
    if (fits && long_strings) {
      bool longstrn = false;
      for (const std::string& c : header_cards(back + "[1]")) longstrn = longstrn || c.rfind("LONGSTRN=", 0) == 0;
      if (!longstrn) v.add(what + ": long strings without LONGSTRN");
    }
    if (std::strcmp(via, ".txt") != 0) {
      std::vector<ColInfo> back_infos;
      fits_cells(back + "[1]", nullptr, &back_infos);
      for (std::size_t c = 0; c < infos.size() && c < back_infos.size(); ++c)
        if (!no_digits_format(infos[c].tdisp).empty() && back_infos[c].tdisp != infos[c].tdisp &&
            // `I5.0' of a column copied as a real one is `F5.0', which shows the same
            !(infos[c].tdisp[0] == 'I' && back_infos[c].tdisp == "F" + infos[c].tdisp.substr(1)))
          v.add(what + ": column " + names[c] + ": TDISP `" + infos[c].tdisp + "' came back `" + back_infos[c].tdisp + "'");
    }
    judge_later(back, v, what, false, e0);
    if (std::strcmp(via, ".fits") == 0) judge_later(mid, v, what + " (the FITS copy)", false, e0);
    else std::remove(mid.c_str());
  }
}

// The bytes of each HDU of the file.
std::vector<std::string> hdu_bytes(const std::string& path) {
  std::vector<std::string> out;
  const std::string all = fitstest::slurp(path);
  fitsfile* f = nullptr;
  int st = 0, n = 0;
  ffopen(&f, path.c_str(), READONLY, &st);
  ffthdu(f, &n, &st);
  for (int h = 1; h <= n && st == 0; ++h) {
    LONGLONG head = 0, data = 0, end = 0;
    ffmahd(f, h, nullptr, &st);
    ffghadll(f, &head, &data, &end, &st);
    out.push_back(all.substr(std::size_t(head), std::size_t(end - head)));
  }
  int close = 0;
  if (f) ffclos(f, &close);
  return out;
}

// Changes extension `ext` in place (a keyword added, the first numeric or
// text cell of row 1 put anew): CFITSIO reads the new values, every other
// HDU is byte for byte as it was, and the file stays valid.
void change_in_place(const std::string& path, int ext, const std::string& dir, Verdict& v) {
  static int seq = 0;
  const std::string work = dir + "/work" + std::to_string(++seq) + ".fits";
  std::remove(work.c_str());
  {
    std::ifstream in(path, std::ios::binary);
    std::ofstream out(work, std::ios::binary);
    out << in.rdbuf();
  }
  const std::string name = work + "[" + std::to_string(ext) + "]", what = "change of " + path + "[" + std::to_string(ext) + "]";
  const auto before = hdu_bytes(work);
  // The first long string is replaced by a short text: none of its
  // CONTINUE cards is left, its comment is kept.
  std::vector<std::string> header = fits_header(name);
  const Keyword* replaced = nullptr;
  const auto keywords = our_keywords(name);
  for (const Keyword& k : keywords)
    if (replaced == nullptr && k.type == 'C' && k.cards.size() > 1) replaced = &k;
  static const std::string kShort = "zor short value";
  std::size_t continues = 0;
  for (const std::string& c : header_cards(name)) continues += c.rfind("CONTINUE", 0) == 0;
  if (replaced != nullptr) {
    for (std::string& h : header)
      if (h == replaced->line()) h = replaced->key + " C '" + kShort + "'";
    continues -= replaced->cards.size() - 1;
  }
  header.push_back("ZORNEW I 17");
  TablePtr tp = c_tbtopn(name.c_str(), TBL_READ_WRITE, nullptr);
  c_tbhadi(tp, "ZORNEW", 17);
  if (replaced != nullptr) c_tbhptt(tp, replaced->key.c_str(), kShort.c_str());
  int changed = 0;
  std::string put;
  if (c_tbpsta(tp, TBL_NROWS) > 0) {
    for (int c = 1; c <= c_tbpsta(tp, TBL_NCOLS) && changed == 0; ++c) {
      ColumnPtr cp = c_tbcnum(tp, c);
      const int dtype = c_tbcigi(cp, TBL_COL_DATATYPE);
      if (dtype == TBL_TY_INT || dtype == TBL_TY_SHORT) {
        c_tbepti(tp, cp, 1, 3);
        put = "3";
      } else if (dtype < 0) {
        c_tbeptt(tp, cp, 1, "z");
        put = "z";
      } else {
        continue;
      }
      if (c_voserr() != 0) continue;  // a value a scaled column can't hold
      changed = c;
    }
  }
  c_tbtclo(tp);
  if (c_voserr() != 0) {
    v.add(what + ": " + c_voserrmsg());
    return;
  }
  const auto after = hdu_bytes(work);
  for (std::size_t h = 0; h < before.size() && h < after.size(); ++h)
    if (int(h) != ext && before[h] != after[h]) v.add(what + ": HDU " + std::to_string(h) + " changed");
  auto header_after = fits_header(name);
  std::sort(header.begin(), header.end());
  std::sort(header_after.begin(), header_after.end());
  if (header_after != header)
    for (std::size_t i = 0; i < std::max(header.size(), header_after.size()); ++i)
      if (i >= header.size() || i >= header_after.size() || header[i] != header_after[i]) {
        v.add(what + ": header `" + (i < header.size() ? header[i] : "-") + "' reads `" +
              (i < header_after.size() ? header_after[i] : "-") + "'");
        break;
      }
  std::size_t continues_after = 0;
  for (const std::string& c : header_cards(name)) continues_after += c.rfind("CONTINUE", 0) == 0;
  if (continues_after != continues)
    v.add(what + ": " + std::to_string(continues_after) + " CONTINUE cards, not " + std::to_string(continues));
  if (replaced != nullptr)
    for (const Keyword& k : our_keywords(name))
      if (k.key == replaced->key && k.comment != replaced->comment)
        v.add(what + ": comment of " + k.key + " `" + k.comment + "', not `" + replaced->comment + "'");
  if (changed != 0) {
    const auto cells = fits_cells(name, nullptr);
    if (cells.at(std::size_t(changed - 1)).at(0) != put)
      v.add(what + ": column " + std::to_string(changed) + " reads `" + cells[std::size_t(changed - 1)][0] + "'");
  }
  judge_later(work, v, what, true);
}

// Every judgement of one file.
// Every judgement of one file, into `v`; its FITS files are judged at
// v.finish().
void judge_into(const std::string& path, const std::string& dir, Verdict& v) {
  fitsfile* f = nullptr;
  int st = 0, n = 0;
  ffopen(&f, path.c_str(), READONLY, &st);
  ffthdu(f, &n, &st);
  int close = 0;
  if (f) ffclos(f, &close);
  if (st != 0) {
    v.add("CFITSIO can't open " + path + ": " + std::to_string(st));
    return;
  }
  v.later.push_back({path, path + " as written", false, true, true});
  for (int ext = 1; ext < n; ++ext) {
    read_whole(path, ext, v);
    copy_every_way(path, ext, dir, v);
    change_in_place(path, ext, dir, v);
  }
}

Verdict judge(const std::string& path, const std::string& dir) {
  Verdict v;
  judge_into(path, dir, v);
  v.finish();
  return v;
}

// ---- shrinking -------------------------------------------------------------------------------

// The smallest spec found, by dropping HDUs, columns, cards and rows one at
// a time, whose file still fails.
Spec shrink(Spec s, const std::string& dir) {
  const std::string path = dir + "/shrink.fits";
  auto fails = [&](const Spec& t) {
    return write_spec(t, path) == 0 && !judge(path, dir).problems.empty();
  };
  for (bool smaller = true; smaller;) {
    smaller = false;
    std::vector<Spec> tries;
    for (std::size_t h = 0; h < s.hdus.size(); ++h) {
      if (s.hdus.size() > 1) {
        Spec t = s;
        t.hdus.erase(t.hdus.begin() + long(h));
        tries.push_back(t);
      }
      const Hdu& d = s.hdus[h];
      for (std::size_t c = 0; c < d.cols.size() && d.cols.size() > 1; ++c) {
        Spec t = s;
        t.hdus[h].cols.erase(t.hdus[h].cols.begin() + long(c));
        tries.push_back(t);
      }
      for (std::size_t k = 0; k < d.cards.size(); ++k) {
        Spec t = s;
        t.hdus[h].cards.erase(t.hdus[h].cards.begin() + long(k));
        tries.push_back(t);
      }
      if (d.rows > 1) {
        Spec t = s;
        Hdu& e = t.hdus[h];
        for (Col& c : e.cols) c.keep_last(e.rows - 1);
        --e.rows;
        tries.push_back(t);
      }
      if (d.checksum) {
        Spec t = s;
        t.hdus[h].checksum = false;
        tries.push_back(t);
      }
    }
    for (std::size_t k = 0; k < s.primary.size(); ++k) {
      Spec t = s;
      t.primary.erase(t.primary.begin() + long(k));
      tries.push_back(t);
    }
    for (const Spec& t : tries)
      if (fails(t)) {
        s = t;
        smaller = true;
        break;
      }
  }
  return s;
}

// Seeds the test command runs.
constexpr std::uint64_t kSeeds[] = {1, 2, 3, 5, 8, 13, 21, 34};

// The kinds of content a spec holds that fixed tests hold too, each a bit:
// a long string over CONTINUE cards, a card without a value indicator
// holding `=', a scaled 64-bit column (TZERO or TSCAL), a display format
// (or ASCII TFORM) of no digits after the point.
enum Kind { kLongString = 1, kNoValueIndicator = 2, kScaledWide = 4, kNoDigits = 8, kEveryKind = 15 };
int kinds(const Spec& s) {
  int k = 0;
  for (const Hdu& d : s.hdus) {
    for (const std::string& c : d.cards) {
      if (c.size() > 80) k |= kLongString;
      if (c.rfind("ZORN", 0) == 0) k |= kNoValueIndicator;
    }
    for (const Col& c : d.cols) {
      if (!c.kscal.empty()) k |= kScaledWide;
      const std::string f = d.ascii && c.tdisp.empty() ? c.tform(true) : c.tdisp;
      if (f.size() > 2 && f.compare(f.size() - 2, 2, ".0") == 0) k |= kNoDigits;
    }
  }
  return k;
}

// Generates and judges the files of `seeds` (all at once), and shrinks the
// file of each seed that fails; the problems, with where each shrunk file
// was written.
std::vector<std::string> run_seeds(const std::vector<std::uint64_t>& seeds, const std::string& dir) {
  Verdict v;
  std::vector<std::pair<std::uint64_t, Spec>> specs;
  for (const std::uint64_t seed : seeds) {
    Gen g(seed);
    specs.emplace_back(seed, g.spec());
    const std::string path = dir + "/seed" + std::to_string(seed) + ".fits";
    const int st = write_spec(specs.back().second, path);
    if (st != 0) v.add("seed " + std::to_string(seed) + ": CFITSIO could not write the file: " + std::to_string(st));
    else judge_into(path, dir, v);
  }
  v.finish();
  std::vector<std::string> out;
  for (const auto& [seed, spec] : specs) {
    const std::string path = dir + "/seed" + std::to_string(seed) + ".fits";
    std::remove(path.c_str());
    bool failed = false;
    for (const std::string& p : v.problems) failed = failed || p.find(path) != std::string::npos;
    if (!failed) continue;
    const Spec small = shrink(spec, dir);
    const std::string kept = quorel_testing::temp_root() + "/fits_random_seed" + std::to_string(seed) + ".fits";
    write_spec(small, kept);
    out.push_back("seed " + std::to_string(seed) + " fails; shrunk to " + kept +
                  " (keep it in tablelib/fits/fits_random_kept/):");
    for (const std::string& p : judge(kept, dir).problems) out.push_back("  " + p);
  }
  for (const std::string& p : v.problems)
    if (p.find("/seed") == std::string::npos) out.push_back(p);
  return out;
}

// Files astropy makes of the seeds: unsigned (64-bit among them) and
// signed integer columns, floats, logicals and strings, header cards, a
// long string (over CONTINUE cards where it needs them), CHECKSUM.  Their
// paths.
std::vector<std::string> astropy_files(const std::vector<std::uint64_t>& seeds, const std::string& dir) {
  std::string list = "[";
  std::vector<std::string> paths;
  for (const std::uint64_t seed : seeds) {
    list += std::to_string(seed) + ",";
    paths.push_back(dir + "/astropy" + std::to_string(seed) + ".fits");
  }
  const std::string out = fitstest::astropy(
      "import numpy as np, random, os\n"
      "for seed in " + list + "]:\n"
      "    r = random.Random(seed)\n"
      "    n = r.randrange(0, 6)\n"
      "    def ints(dt, lo, hi):\n"
      "        return np.array([r.choice([lo, hi, 0, r.randrange(lo, hi)]) for _ in range(n)], dtype=dt)\n"
      "    cols = [fits.Column(name='ZU16', format='I', array=ints('u2', 0, 65535)),\n"
      "            fits.Column(name='ZU32', format='J', array=ints('u4', 0, 4294967295)),\n"
      "            fits.Column(name='ZI16', format='I', array=ints('i2', -32768, 32767)),\n"
      "            fits.Column(name='ZF', format='E', array=np.array([r.uniform(-1e5, 1e5) for _ in range(n)], dtype='f4')),\n"
      "            fits.Column(name='ZD', format='D', array=np.array([r.uniform(-1e300, 1e300) for _ in range(n)])),\n"
      "            fits.Column(name='ZL', format='L', array=np.array([r.random() < 0.5 for _ in range(n)])),\n"
      "            fits.Column(name='ZS', format='%dA' % r.randrange(1, 20), array=np.array(['  zor' * r.randrange(0, 3) for _ in range(n)])),\n"
      "            fits.Column(name='ZU64', format='K', array=np.array([r.choice([0, 2**64 - 1, 2**63, 2**63 + 1, 2**53 + 1, r.randrange(0, 2**64)]) for _ in range(n)], dtype='u8'))]\n"
      "    cols = r.sample(cols, r.randrange(1, len(cols) + 1))\n"
      "    t = fits.BinTableHDU.from_columns(cols, name='ZOR_ASTROPY')\n"
      "    t.header['ZORA'] = (r.randrange(-10**12, 10**12), 'an integer')\n"
      "    t.header['ZORB'] = (float(r.randrange(0, 10**6)), 'a whole real')\n"
      "    t.header['ZORC'] = (r.random() < 0.5, 'a logical')\n"
      "    t.header['ZORD'] = ('  zor text', 'a text')\n"
      "    t.header['ZORLONG'] = (\"zor's long value \" * r.randrange(1, 12) + 'end', 'a long string')\n"
      "    t.header.add_history('zor history ' * r.randrange(0, 4))\n"
      "    t.header.add_comment(\"'zor quoted\")\n"
      "    fits.HDUList([fits.PrimaryHDU(), t]).writeto(os.path.join(path, 'astropy%d.fits' % seed), checksum=True)\n"
      "print('ok')\n",
      dir);
  if (out != "ok\n") ADD_FAILURE() << "astropy wrote no files: " << out;
  return paths;
}

class FitsRandom : public ::testing::Test {
 protected:
  void SetUp() override {
    c_vosinit();
    dir_ = quorel_testing::make_scratch_dir("fitsrandom");
  }
  void TearDown() override { quorel_testing::remove_scratch_dir(dir_); }
  std::string dir_;
};

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

}  // namespace

// The fixed seeds of the test command: every file read, copied every way
// and changed in place without a value changed.
TEST_F(FitsRandom, GeneratedFilesKeepEveryValueOrRefuseByName) {
  const auto p = run_seeds(std::vector<std::uint64_t>(std::begin(kSeeds), std::end(kSeeds)), dir_);
  EXPECT_TRUE(p.empty()) << joined(p);
  // The seeds make every kind of content at least once.
  int made = 0;
  for (const std::uint64_t seed : kSeeds) made |= kinds(Gen(seed).spec());
  EXPECT_EQ(made, kEveryKind) << "kinds made by the seeds, a bit each: " << made;
}

// Files astropy writes (unsigned columns through TZERO, CHECKSUM) of the
// same seeds.
TEST_F(FitsRandom, AstropyFilesKeepEveryValueOrRefuseByName) {
  if (!fitstest::have_astropy()) GTEST_SKIP() << fitstest::kNoAstropy;
  Verdict v;
  for (const std::string& path : astropy_files(std::vector<std::uint64_t>(std::begin(kSeeds), std::end(kSeeds)), dir_))
    judge_into(path, dir_, v);
  v.finish();
  EXPECT_TRUE(v.problems.empty()) << joined(v.problems);
}

// The files once found failing, shrunk and kept.
TEST_F(FitsRandom, KeptFilesKeepEveryValueOrRefuseByName) {
  const std::string kept = std::string(QUOREL_FITS_RANDOM_KEPT);
  DIR* d = opendir(kept.c_str());
  ASSERT_NE(d, nullptr) << kept;
  std::vector<std::string> files;
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n.size() > 5 && n.substr(n.size() - 5) == ".fits") files.push_back(kept + "/" + n);
  }
  closedir(d);
  std::sort(files.begin(), files.end());
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    const auto p = judge(f, dir_).problems;
    EXPECT_TRUE(p.empty()) << joined(p);
  }
}

// The longer run (scripts/fits_random.sh): random seeds for the seconds
// QUOREL_FITS_RANDOM_SECONDS gives; skipped without it.
TEST_F(FitsRandom, LongerRunOfRandomSeeds) {
  const char* secs = std::getenv("QUOREL_FITS_RANDOM_SECONDS");
  if (secs == nullptr) GTEST_SKIP() << "QUOREL_FITS_RANDOM_SECONDS is not set (scripts/fits_random.sh sets it)";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::atol(secs));
  std::uint64_t seed = std::random_device{}();
  int files = 0;
  while (std::chrono::steady_clock::now() < until) {
    std::vector<std::uint64_t> seeds;
    for (int i = 0; i < 8; ++i, ++files) {
      seeds.push_back(seed);
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    }
    const auto p = run_seeds(seeds, dir_);
    EXPECT_TRUE(p.empty()) << joined(p);
    if (!p.empty()) break;
  }
  std::printf("%d files judged\n", files);
}
