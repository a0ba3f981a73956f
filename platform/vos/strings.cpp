// Dictionary look-up, case changes, blank removal and unsigned comparison.
#include "vos/strings.h"

#include <cctype>

namespace vos {

int strdic(std::string_view word, std::string& entry, std::string_view dict, std::size_t maxch) {
  // The entry is cleared first so that every 0 return leaves `entry` empty.
  entry.clear();
  if (word.empty() || dict.empty()) return 0;
  const char delim = dict[0];
  int index = 0, found = 0, nfound = 0;
  std::string_view found_entry;
  std::size_t pos = 1;
  // Looping while pos <= size reads a last entry that has no closing delimiter. A closing
  // delimiter yields a final empty entry, which never matches a non-empty word: "|row|column|"
  // gives the entries row, column and an empty third one.
  while (pos <= dict.size()) {
    std::size_t end = dict.find(delim, pos);
    if (end == std::string_view::npos) end = dict.size();
    std::string_view e = dict.substr(pos, end - pos);
    ++index;
    if (e == word) {
      found = index;
      found_entry = e;
      nfound = 1;
      break;  // an exact match wins over abbreviations
    }
    // A prefix counts only if the entry is strictly longer than the word. The first prefix is kept
    // and the others are only counted, so "ext" against extension, extname and extver gives nfound
    // 3, and 0 is returned.
    if (e.size() > word.size() && e.substr(0, word.size()) == word) {
      if (nfound == 0) {
        found = index;
        found_entry = e;
      }
      ++nfound;
    }
    pos = end + 1;
  }
  // An exact match that comes later also sets nfound to 1, so it wins over any prefixes seen
  // before it.
  if (nfound != 1) return 0;
  entry = std::string(found_entry.substr(0, maxch));
  return found;
}

void strlwr(std::string& s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

void strupr(std::string& s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

std::string lower(std::string_view s) {
  std::string r(s);
  strlwr(r);
  return r;
}

std::string upper(std::string_view s) {
  std::string r(s);
  strupr(r);
  return r;
}

std::string nowhite(std::string_view s, std::size_t maxch) {
  std::string r;
  for (char c : s) {
    if (c == ' ' || c == '\t' || c == '\n') continue;
    // Blanks are dropped before the limit is checked, so maxch counts only kept characters: " a b
    // c" with maxch 2 gives "ab".
    if (r.size() >= maxch) break;
    r.push_back(c);
  }
  return r;
}

int strcmp(std::string_view a, std::string_view b) {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    int x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    // Bytes are compared as unsigned, so 0xe9 sorts after 'a'. Embedded NULs are compared like any
    // other byte.
    if (x != y) return x - y;
  }
  if (a.size() == b.size()) return 0;
  // Here one string is a prefix of the other, and the shorter one sorts first.
  return a.size() < b.size() ? -1 : 1;
}

bool streq(std::string_view a, std::string_view b) { return strcmp(a, b) == 0; }
bool strgt(std::string_view a, std::string_view b) { return strcmp(a, b) > 0; }
bool strle(std::string_view a, std::string_view b) { return strcmp(a, b) <= 0; }
bool strge(std::string_view a, std::string_view b) { return strcmp(a, b) >= 0; }

}  // namespace vos
