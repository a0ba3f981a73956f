// Cases as text, so that a shrunk difference can be kept and replayed:
//
//   case <seed>
//   option "date=jan-1-2000"
//   output fits "complist.fits"
//   thrucat "*_thr.fits" "zthru$"
//   directory "zthru" "tables/thru/"
//   file "a_thr.fits" "1998-06-01 13:30:00.000" "1998-07-01 09:00:00.000" "comment" "THROUGHPUT" "N" "zor_a" ...
//   table fits "tables/thru/a_thr.fits" "WAVELENGTH" "THROUGHPUT" ...
//   end
//
// Texts are in double quotes with C escapes (\" \\ \xHH); an empty
// availability or comment is NULL in the catalogue.
#include <sstream>
#include <stdexcept>

#include "model.h"
#include "toolmodel.h"

namespace toolmodel {
namespace {

// Texts are written as the table library's model test keeps its texts.
std::string quote(const std::string& s) { return model::quote_text(s); }

// Each word's index must equal the value of the enum it names: word_to casts the found index to
// the enum, and format_case indexes this array by the enum's value, so a write and a parse give
// back the same value only while both orders agree.
const char* const kStorageWords[] = {"fits", "text", "bypos", "row", "col", "junk", "empty"};
const char* const kOutputWords[] = {"fits", "fits2", "binary", "stdout", "stderr"};

// Finds the word by linear search and casts its index to E; an unknown word throws, naming the
// input line.
template <class E, std::size_t N>
E word_to(const char* const (&words)[N], const std::string& w, int line) {
  for (std::size_t i = 0; i < N; ++i)
    if (w == words[i]) return static_cast<E>(i);
  throw std::runtime_error("line " + std::to_string(line) + ": unknown word " + w);
}

// The words of a line: bare words and quoted texts (unescaped).
std::vector<std::string> words_of(const std::string& s, int line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  // Only a space separates words; a tab or other blank stays inside a word.
  while (i < s.size()) {
    if (s[i] == ' ') {
      ++i;
      continue;
    }
    std::string w;
    if (s[i] != '"') {
      while (i < s.size() && s[i] != ' ') w += s[i++];
      out.push_back(w);
      continue;
    }
    ++i;
    for (;;) {
      // An unclosed quote throws, and so does a backslash as the last character of the line.
      if (i >= s.size()) throw std::runtime_error("line " + std::to_string(line) + ": open quote");
      char c = s[i++];
      if (c == '"') break;
      // After a backslash the next character is taken as it stands, which gives \" and \\; \x
      // reads the following two characters as hex and skips both.
      if (c == '\\' && i < s.size()) {
        c = s[i++];
        if (c == 'x' && i + 1 < s.size()) {
          c = static_cast<char>(std::stoi(s.substr(i, 2), nullptr, 16));
          i += 2;
        }
      }
      w += c;
    }
    // An empty quoted text ("") gives an empty word, which is how an empty availability or comment
    // is written.
    out.push_back(w);
  }
  return out;
}

}  // namespace

std::string format_case(const Case& c) {
  std::ostringstream o;
  o << "case " << c.seed << "\n";
  for (const std::string& opt : c.options) o << "option " << quote(opt) << "\n";
  o << "output " << kOutputWords[static_cast<int>(c.output)] << " " << quote(c.out_name) << "\n";
  for (const auto& [k, v] : c.thrucat) o << "thrucat " << quote(k) << " " << quote(v) << "\n";
  for (const auto& [k, v] : c.directory) o << "directory " << quote(k) << " " << quote(v) << "\n";
  // The six fixed texts come before the components, which is why the parser needs at least seven
  // words for a file line.
  for (const demo::CatalogueFile& f : c.files) {
    o << "file " << quote(f.file_name) << " " << quote(f.useafter) << " " << quote(f.availability)
      << " " << quote(f.comment) << " " << quote(f.type) << " " << quote(f.reject);
    for (const std::string& comp : f.components) o << " " << quote(comp);
    o << "\n";
  }
  for (const ThruFile& t : c.thru) {
    o << "table " << kStorageWords[static_cast<int>(t.storage)] << " " << quote(t.path);
    for (const std::string& col : t.columns) o << " " << quote(col);
    o << "\n";
  }
  o << "end\n";
  return o.str();
}

std::vector<Case> parse_cases(const std::string& text) {
  std::vector<Case> out;
  std::istringstream in(text);
  std::string raw;
  int line = 0;
  // Points at the case now being filled; it is null outside case...end.
  Case* c = nullptr;
  while (std::getline(in, raw)) {
    ++line;
    if (raw.empty() || raw[0] == '#') continue;
    const std::vector<std::string> w = words_of(raw, line);
    auto need = [&](std::size_t n) {
      // Any line except "case" is refused while no case is open, so text after "end" must start a
      // new case.
      if (w.size() < n || (c == nullptr && w[0] != "case"))
        throw std::runtime_error("line " + std::to_string(line) + ": " + raw);
    };
    need(1);
    if (w[0] == "case") {
      need(2);
      out.emplace_back();
      // Reset right after emplace_back, so a reallocation of out never leaves c pointing at freed
      // memory.
      c = &out.back();
      // A seed that is not a number makes stoull throw.
      c->seed = std::stoull(w[1]);
    } else if (w[0] == "option") {
      need(2);
      c->options.push_back(w[1]);
    } else if (w[0] == "output") {
      need(3);
      c->output = word_to<Output>(kOutputWords, w[1], line);
      c->out_name = w[2];
    } else if (w[0] == "thrucat" || w[0] == "directory") {
      need(3);
      (w[0] == "thrucat" ? c->thrucat : c->directory).emplace_back(w[1], w[2]);
    } else if (w[0] == "file") {
      need(7);
      demo::CatalogueFile f;
      f.file_name = w[1];
      f.useafter = w[2];
      f.availability = w[3];
      f.comment = w[4];
      f.type = w[5];
      f.reject = w[6];
      // With exactly seven words the file has no components.
      f.components.assign(w.begin() + 7, w.end());
      c->files.push_back(f);
    } else if (w[0] == "table") {
      need(3);
      ThruFile t;
      t.storage = word_to<Storage>(kStorageWords, w[1], line);
      t.path = w[2];
      t.columns.assign(w.begin() + 3, w.end());
      c->thru.push_back(t);
    } else if (w[0] == "end") {
      // A case with no closing "end" is still returned.
      c = nullptr;
    } else {
      throw std::runtime_error("line " + std::to_string(line) + ": " + raw);
    }
  }
  return out;
}

}  // namespace toolmodel
