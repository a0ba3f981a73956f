// Fuzz target: a user's password file.  The input is the file; the layer
// is asked, as qelt_authenticate, for the password of every word the input
// holds (and of a few names it may not hold), each under its own case.
// Each answer is held against a reader of the file written here: lines end
// at a line feed, a line's text is its first 99 characters (up to a NUL),
// lower-cased, and the first line whose first word is the server gives
// its second word ("null": the empty password), cut to 32 characters.  So
// above all a password file never yields a password for a server that no
// line of it names.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "qelt_internal.h"

namespace {

constexpr std::size_t kLineText = 99;  // characters of a line that are read
constexpr std::size_t kMaxAsked = 24;  // servers asked for per input
constexpr std::size_t kMaxAskedLength = 40;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && blank(text[i])) ++i;
    std::size_t b = i;
    while (i < text.size() && !blank(text[i])) ++i;
    if (i > b) words.emplace_back(text.substr(b, i - b));
  }
  return words;
}

// The lines of the file as the layer is to read them.
std::vector<std::string> lines_of(std::string_view file) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < file.size()) {
    std::size_t end = file.find('\n', pos);
    if (end == std::string_view::npos) end = file.size();
    std::string_view line = file.substr(pos, std::min(end - pos, kLineText));
    line = line.substr(0, line.find('\0'));
    lines.push_back(lower(line));
    pos = end + 1;
  }
  return lines;
}

struct Expected {
  bool found = false;
  std::string password;
};

Expected expected(const std::vector<std::string>& lines, const std::string& server) {
  const std::string s = lower(server);
  for (const std::string& line : lines) {
    std::vector<std::string> w = words_of(line);
    if (w.size() < 2 || w[0] != s) continue;
    Expected e;
    e.found = true;
    if (w[1] != "null") e.password = w[1].substr(0, qelt::kPasswordMax);
    return e;
  }
  return {};
}

// Whether some line of the file, whole and without any cut, starts with the
// server's name (in any case) followed by a blank.
bool file_names(std::string_view file, const std::string& server) {
  const std::string s = lower(server);
  std::size_t pos = 0;
  while (pos <= file.size()) {
    std::size_t end = file.find('\n', pos);
    if (end == std::string_view::npos) end = file.size();
    std::vector<std::string> w = words_of(lower(file.substr(pos, end - pos)));
    if (!w.empty() && w[0] == s) return true;
    pos = end + 1;
  }
  return false;
}

void drain_kept_lines() {
  char line[128];
  while (qelt_get_msg(line) == 0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qelt_set_report_destination(nullptr, nullptr);
  static const std::string area = fuzz::scratch_dir() + "/";
  setenv("ACAREA", area.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = fuzz::scratch_path("zor_fuzz.dat");
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  FUZZ_CHECK(fuzz::write_file(path, data, size), "cannot write " + path);

  std::vector<std::string> asked = {"zor_srv1", "ZOR_SRV1", ""};
  for (const std::string& w : words_of(file)) {
    if (asked.size() >= kMaxAsked) break;
    std::string name = w.substr(0, std::min(w.size(), kMaxAskedLength));
    name = name.substr(0, name.find('\0'));
    if (std::find(asked.begin(), asked.end(), name) == asked.end()) asked.push_back(name);
  }

  const std::vector<std::string> lines = lines_of(file);
  for (const std::string& server : asked) {
    std::string password = "left over";
    const int rc = qelt::qelt_authenticate(server, "ZOR_Fuzz", password);
    drain_kept_lines();
    const Expected e = expected(lines, server);
    FUZZ_CHECK(rc == 0 || rc == -1, "result " + std::to_string(rc));
    FUZZ_CHECK(rc != 0 || file_names(file, server),
               "a password \"" + password + "\" for server \"" + server +
                   "\", which no line of the file names");
    FUZZ_CHECK((rc == 0) == e.found, "server \"" + server + "\": result " + std::to_string(rc));
    FUZZ_CHECK(e.found ? password == e.password : password.empty(),
               "server \"" + server + "\": password \"" + password + "\", expected \"" +
                   e.password + "\"");
  }
  return 0;
}
