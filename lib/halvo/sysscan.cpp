// Host task argument scanning: assignments, parameter files and stream
// redirections.
#include "sysscan.h"

#include <cctype>
#include <map>

#include "vos/error.h"
#include "vos/files.h"
#include "vos/format.h"

namespace {

// Longest argument or command line kept; syssct and sysged cut longer text at this length.
constexpr std::size_t kSzArgs = 3071;
// Limits on kept file names, parameter names and values; characters beyond them are still scanned
// but dropped.
constexpr std::size_t kSzFname = 255;
constexpr std::size_t kSzPname = 255;
constexpr std::size_t kSzPval = 2047;
// syssct clears this parameter to 0 on every stream before scanning, and sysret sets it to 1 when
// a redirection names no file.
constexpr long kRedirNull = 35;  // file parameter: stream redirected to nothing

// Errors of the scanning: a text that is no assignment, parameter file or
// redirection (the general error), and a stream that may not be redirected
// that way.
constexpr int kErrSyntax = vos::SYS_ERROR;
constexpr int kErrRedirection = 2;

// std::less<> lets clcget search with a string_view without building a string; the map is
// allocated once and never freed.
std::map<std::string, std::string, std::less<>>& cache() {
  static auto* c = new std::map<std::string, std::string, std::less<>>;  // never destroyed
  return *c;
}

[[noreturn]] void syntax_error() { vos::error(kErrSyntax, "VOS Main: command syntax error"); }

// Bounds-checked, so a lookahead past the end of the text reads as false rather than out of range.
bool at(std::string_view t, std::size_t i, char c) { return i < t.size() && t[i] == c; }
bool is_white(std::string_view t, std::size_t i) { return at(t, i, ' ') || at(t, i, '\t'); }
void skip_white(std::string_view t, std::size_t& ip) {
  while (is_white(t, ip)) ++ip;
}
// Accepts names such as "n.m" and "$dollar".
bool name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$';
}

std::string_view cut(std::string_view s, std::size_t n) { return s.substr(0, n); }

}  // namespace

void halvo::clcint() { cache().clear(); }
// Assignment replaces any earlier value under the same name.
void halvo::clcenr(std::string_view name, std::string_view value) {
  cache()[std::string(name)] = std::string(value);
}
std::optional<std::string> halvo::clcget(std::string_view name) {
  auto it = cache().find(name);
  if (it == cache().end()) return std::nullopt;
  return it->second;
}

// Inside quotes, a backslash escapes only the closing quote, so 'it\'s' gives it's; an unclosed
// quote ends at a newline or at the end of the text. Unquoted values stop at a blank, tab,
// newline, '<', '>' or backslash, so the scanner can then see a continuation or a redirection;
// "abc<def" gives "abc" and leaves ip at 3.
void halvo::sysgsg(std::string_view text, std::size_t& ip, std::string& value, std::size_t maxch) {
  value.clear();
  skip_white(text, ip);
  if (at(text, ip, '"') || at(text, ip, '\'')) {
    const char q = text[ip++];
    while (ip < text.size() && text[ip] != q && text[ip] != '\n') {
      if (text[ip] == '\\' && at(text, ip + 1, q)) ++ip;
      if (value.size() < maxch) value.push_back(text[ip]);
      ++ip;
    }
    if (at(text, ip, q)) ++ip;
    return;
  }
  while (ip < text.size()) {
    char c = text[ip];
    if (c == ' ' || c == '\t' || c == '\n' || c == '<' || c == '>' || c == '\\') break;
    if (value.size() < maxch) value.push_back(c);
    ++ip;
  }
}

// A name must be followed, after optional blanks, by '+' (yes), '-' (no) or '='; "name value" and
// a bare "name" both raise the syntax error.
void halvo::syspat(std::string_view text, std::size_t& ip) {
  std::string name;
  while (ip < text.size() && name_char(text[ip])) {
    if (name.size() < kSzPname) name.push_back(text[ip]);
    ++ip;
  }
  if (name.empty()) syntax_error();
  skip_white(text, ip);
  std::string value;
  if (at(text, ip, '+')) {
    ++ip;
    value = "yes";
  } else if (at(text, ip, '-')) {
    ++ip;
    value = "no";
  } else if (at(text, ip, '=')) {
    ++ip;
    sysgsg(text, ip, value, kSzPval);
  } else {
    syntax_error();
  }
  clcenr(name, value);
}

int halvo::sysret(std::string_view text, std::size_t& ip) {
  int stream = 0;
  bool explicit_stream = false;
  while (ip < text.size() && std::isdigit(static_cast<unsigned char>(text[ip]))) {
    // Accumulation stops once the number reaches 1000, so a long run of digits cannot overflow;
    // such a number then fails the stream checks.
    if (stream < 1000) stream = stream * 10 + (text[ip] - '0');
    explicit_stream = true;
    ++ip;
  }
  skip_white(text, ip);
  int type = 0;
  if (at(text, ip, 'B') || at(text, ip, 'b')) type = vos::BINARY_FILE;
  else if (at(text, ip, 'T') || at(text, ip, 't')) type = vos::TEXT_FILE;
  if (type != 0) ++ip;
  skip_white(text, ip);
  int mode;
  if (at(text, ip, '<')) {
    ++ip;
    mode = vos::READ_ONLY;
    if (!explicit_stream) stream = vos::STDIN;
    else if (stream != vos::CLIN && stream != vos::STDIN)
      vos::error(kErrRedirection, "VOS Main: illegal redirection");
  } else if (at(text, ip, '>')) {
    ++ip;
    mode = vos::NEW_FILE;
    if (at(text, ip, '>')) {
      ++ip;
      mode = vos::APPEND;
    }
    if (!explicit_stream) stream = vos::STDOUT;
    else if (stream != 2 && (stream < 4 || stream > 8))
      vos::error(kErrRedirection, "VOS Main: illegal redirection");
  } else {
    syntax_error();
  }
  // With no 'b' or 't' letter, streams up to STDERR default to text and later ones to binary.
  if (type == 0) type = stream <= vos::STDERR ? vos::TEXT_FILE : vos::BINARY_FILE;
  skip_white(text, ip);
  // A '$', or nothing after the operator, as in "5>$" or "b>", redirects the stream to nothing
  // instead of opening a file.
  if (at(text, ip, '$') || ip >= text.size() || text[ip] == '\n') {
    if (at(text, ip, '$')) ++ip;
    vos::fseti(stream, kRedirNull, 1);
    return stream;
  }
  std::string fname;
  sysgsg(text, ip, fname, kSzFname);
  if (fname.empty()) {
    vos::fseti(stream, kRedirNull, 1);
    return stream;
  }
  vos::fredir(stream, fname, mode, type);
  return stream;
}

void halvo::sysges(std::string_view file) {
  int fd = vos::open(file, vos::READ_ONLY, vos::TEXT_FILE);
  std::string line;
  int lineno = 0;
  try {
    while (vos::getline(fd, line) != vos::EOF_) {
      ++lineno;
      std::size_t ip = 0;
      skip_white(line, ip);
      if (ip >= line.size() || line[ip] == '#' || line[ip] == '\n') continue;
      std::string_view rest = std::string_view(line).substr(ip);
      std::size_t pip = 0;
      // Only the assignment at the start of the line is scanned, so "first second" fails on the
      // 's' where an operator must follow; the failure is reported with its line number and
      // reading continues with the next line.
      if (vos::iferr([&] { syspat(rest, pip); })) {
        vos::xerret();
        std::string shown(rest.substr(0, rest.find('\n')));
        vos::eprintf("Bad param assignment, line %d: `%s'\n", lineno, shown);
      }
    }
  } catch (const vos::Error&) {
    vos::close(fd);
    throw;
  }
  vos::close(fd);
}

void halvo::syssct(int stream, std::string_view list) {
  std::string buf(cut(list, kSzArgs));
  for (int s = 1; s <= vos::LAST_STREAM; ++s) vos::fseti(s, kRedirNull, 0);
  std::size_t ip = 0;
  for (;;) {
    skip_white(buf, ip);
    // Only a backslash at the very end of the text continues the list; the next line from `stream`
    // replaces the buffer, and end of file ends the scan.
    if (at(buf, ip, '\\') && (ip + 1 >= buf.size() || buf[ip + 1] == '\n')) {
      std::string line;
      if (vos::getline(stream, line) == vos::EOF_) return;
      buf.assign(cut(line, kSzArgs));
      ip = 0;
      continue;
    }
    if (ip >= buf.size() || buf[ip] == '\n') return;
    char c = buf[ip];
    if (c == '@') {
      ++ip;
      std::string file;
      while (ip < buf.size() && buf[ip] != ' ' && buf[ip] != '\t' && buf[ip] != '\n') {
        if (file.size() < kSzFname) file.push_back(buf[ip]);
        ++ip;
      }
      sysges(file);
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$') {
      syspat(buf, ip);
    } else {
      sysret(buf, ip);
    }
  }
}

int halvo::sysged(int stream, std::string& command, std::string& task, std::size_t& argip,
                  bool& timing, int proctype) {
  timing = false;
  for (;;) {
    // Prompts only for this process type, and only when reading the command-language input.
    if (proctype == 3 && stream == vos::CLIN) {
      vos::putline(vos::CLOUT, "> ");
      vos::flush(vos::CLOUT);
    }
    std::string line;
    if (vos::getline(stream, line) == vos::EOF_) return static_cast<int>(vos::EOF_);
    if (line.size() > kSzArgs) line.resize(kSzArgs);
    std::size_t ip = 0;
    skip_white(line, ip);
    if (at(line, ip, '$')) {
      timing = true;
      ++ip;
      skip_white(line, ip);
    }
    if (ip >= line.size() || line[ip] == '\n' || line[ip] == '#') continue;
    std::size_t nl = line.find('\n');
    if (nl != std::string::npos) line.resize(nl);
    task.clear();
    // "!" and "?" are one-character tasks whose arguments start right after them; other task names
    // keep at most 32 characters.
    if (line[ip] == '!' || line[ip] == '?') {
      task.assign(1, line[ip]);
      argip = ip + 1;
    } else {
      while (ip < line.size() && name_char(line[ip])) {
        if (task.size() < 32) task.push_back(line[ip]);
        ++ip;
      }
      skip_white(line, ip);
      argip = ip;
    }
    // The command has already been cut at its newline, so argip indexes into exactly the text
    // returned.
    command = line;
    return 0;
  }
}
