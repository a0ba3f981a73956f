/*
 * Parses the misbehaviour script, one directive per line, into Rules and hands them out to
 * sessions. Each line is split into words and sent by its first word to login_action or
 * batch_action, then to rule_options for the trailing options. The first bad line fails the whole
 * parse with its line number, and the previous rules stay in place. The take_ methods scan the
 * rules in file order under the mutex, return a copy of the first one that applies and has uses
 * left, and count that use.
 */
#include "script.h"

#include <fstream>
#include <sstream>

namespace standin {
namespace {

// Splits a line into words; a double-quoted run is one word (quotes kept).
std::vector<std::string> words_of(const std::string& line) {
  // Blanks are space, tab and carriage return. A quote with no closing quote runs to the end of
  // the line, so a word like "abc is later refused as a pattern.
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    if (i >= line.size()) break;
    std::size_t start = i;
    if (line[i] == '"') {
      std::size_t e = line.find('"', i + 1);
      i = e == std::string::npos ? line.size() : e + 1;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    }
    out.push_back(line.substr(start, i - start));
  }
  return out;
}

// Base 0 accepts 0x05 and 5 alike (and reads 010 as octal). The whole word must be consumed.
bool to_long(const std::string& s, long& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  v = std::strtol(s.c_str(), &end, 0);
  return *end == '\0';
}

// The whole word must parse and must not be negative: 0.5 passes, -1 and 2s fail.
bool to_double(const std::string& s, double& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  v = std::strtod(s.c_str(), &end);
  return *end == '\0' && v >= 0;
}

}  // namespace

// The three numbers shown have their own wording; any other gives, e.g., Scripted error 50000.
std::string default_error_text(std::uint32_t number) {
  switch (number) {
    case 1205:
      return "This statement waited on a lock held by a session that in turn waited on this one; "
             "it was stopped. Send it again.";
    case 922:
      return "The database is still being brought back to a consistent state; try again shortly.";
    case 4002:
      return "Login incorrect.";
    default:
      return "Scripted error " + std::to_string(number) + ".";
  }
}

namespace {

using Words = std::vector<std::string>;

// The action of a "login" directive and its arguments, from w[1]; k is
// left at the first word after them.  "" when it reads, else why not.
std::string login_action(const Words& w, Rule& r, std::size_t& k) {
  r.login = true;
  if (w.size() < 2) return "login needs an action";
  if (w[1] == "refuse") {
    r.action = Action::refuse_login;
    k = 2;
  } else if (w[1] == "silent") {
    if (w.size() < 3 || !to_double(w[2], r.seconds)) return "login silent needs seconds";
    r.action = Action::silent_login;
    k = 3;
  } else if (w[1] == "packetsize") {
    if (w.size() < 3 || !to_long(w[2], r.value) || r.value < 512 || r.value > 65535)
      return "login packetsize needs a size from 512 to 65535";
    r.action = Action::packet_size;
    k = 3;
  } else if (w[1] == "redirect") {
    if (w.size() < 3) return "login redirect needs a node";
    r.action = Action::redirect;
    r.text = w[2];
    k = 3;
  } else if (w[1] == "badlength") {
    if (w.size() < 3 || (w[2] != "big" && w[2] != "small")) return "badlength needs big or small";
    r.action = w[2] == "big" ? Action::bad_length_big : Action::bad_length_small;
    k = 3;
  } else if (w[1] == "badtoken") {
    r.action = Action::bad_token;
    k = 2;
    long tok = 0;
    // The token byte is optional. A word that is not a number, such as times, is left for the
    // options, and r keeps its default token.
    if (w.size() > 2 && to_long(w[2], tok)) {
      if (tok < 0 || tok > 255) return "token must be a byte";
      r.token = static_cast<std::uint8_t>(tok);
      k = 3;
    }
  } else if (w[1] == "close") {
    r.action = Action::close;
    k = 2;
  } else if (w[1] == "closemid") {
    r.action = Action::close_mid_packet;
    k = 2;
  } else {
    return "unknown login action " + w[1];
  }
  return "";
}

// The pattern and action of a "batch" directive and their arguments.
std::string batch_action(const Words& w, Rule& r, std::size_t& k) {
  // A pattern of * becomes empty and matches every batch. A quoted pattern, which words_of keeps
  // as one word even with blanks, is stored without its quotes.
  if (w.size() < 3) return "batch needs a pattern and an action";
  if (w[1] == "*") {
    r.pattern.clear();
  } else if (w[1].size() >= 2 && w[1].front() == '"' && w[1].back() == '"') {
    r.pattern = w[1].substr(1, w[1].size() - 2);
  } else {
    return "pattern must be * or a text in double quotes";
  }
  const std::string& a = w[2];
  k = 3;
  if (a == "error") {
    long num = 0, sev = 0;
    // The severity must fit one byte. The text is preset from default_error_text and can be
    // replaced by the text option.
    if (w.size() < 5 || !to_long(w[3], num) || !to_long(w[4], sev) || num < 0 || sev < 0 || sev > 255)
      return "error needs a number and a severity";
    r.action = Action::error;
    r.number = static_cast<std::uint32_t>(num);
    r.severity = static_cast<std::uint8_t>(sev);
    r.text = default_error_text(r.number);
    k = 5;
  } else if (a == "badlength") {
    if (w.size() < 4 || (w[3] != "big" && w[3] != "small")) return "badlength needs big or small";
    r.action = w[3] == "big" ? Action::bad_length_big : Action::bad_length_small;
    k = 4;
  } else if (a == "badtoken") {
    r.action = Action::bad_token;
    long tok = 0;
    if (w.size() > 3 && to_long(w[3], tok)) {
      if (tok < 0 || tok > 255) return "token must be a byte";
      r.token = static_cast<std::uint8_t>(tok);
      k = 4;
    }
    // rows sets after_rows, and the byte before it is optional, so badtoken rows also reads.
    if (w.size() > k && w[k] == "rows") {
      r.after_rows = true;
      ++k;
    }
  } else if (a == "replay" || a == "record") {
    if (w.size() < 4) return a + " needs a file";
    r.action = a == "replay" ? Action::replay : Action::record;
    // A name with blanks in double quotes.
    const bool quoted = w[3].size() >= 2 && w[3].front() == '"' && w[3].back() == '"';
    // An unquoted file name is taken as it stands.
    r.file = quoted ? w[3].substr(1, w[3].size() - 2) : w[3];
    k = 4;
  } else if (a == "close") {
    r.action = Action::close;
  } else if (a == "closemid") {
    r.action = Action::close_mid_packet;
  } else if (a == "silent") {
    if (w.size() < 4 || !to_double(w[3], r.seconds)) return "silent needs seconds";
    r.action = Action::silent;
    k = 4;
    // noattention clears answer_attention for this silence.
    if (w.size() > k && w[k] == "noattention") {
      r.answer_attention = false;
      ++k;
    }
  } else {
    return "unknown batch action " + a;
  }
  return "";
}

// The options after a directive's action: times, afterformat, text.
std::string rule_options(const Words& w, const std::string& line, Rule& r, std::size_t k) {
  while (k < w.size()) {
    // times needs a following word. A bare times at the end of the line falls through to the
    // unexpected-word error, and a negative count is refused.
    if (w[k] == "times" && k + 1 < w.size()) {
      long t = 0;
      if (!to_long(w[k + 1], t) || t < 0) return "times needs a count";
      r.times = static_cast<int>(t);
      k += 2;
    } else if (w[k] == "afterformat" && r.action == Action::error) {
      r.after_format = true;
      ++k;
    } else if (w[k] == "text" && r.action == Action::error) {
      // The rest of the line, as written, is the message text.
      std::size_t at = line.find(" text ");
      r.text = at == std::string::npos ? std::string() : line.substr(at + 6);
      while (!r.text.empty() && (r.text.back() == '\r' || r.text.back() == ' ')) r.text.pop_back();
      k = w.size();
    } else {
      return "unexpected word " + w[k];
    }
  }
  return "";
}

}  // namespace

bool Script::parse(const std::string& text, std::string& error) {
  std::istringstream in(text);
  std::string line;
  int lineno = 0;
  std::vector<Rule> rules;
  // Blank lines and lines whose first word starts with # are skipped, but still counted, so error
  // line numbers match the file.
  while (std::getline(in, line)) {
    ++lineno;
    const Words w = words_of(line);
    if (w.empty() || w[0][0] == '#') continue;
    Rule r;
    std::size_t k = 0;
    std::string why = w[0] == "login"   ? login_action(w, r, k)
                      : w[0] == "batch" ? batch_action(w, r, k)
                                        : "unknown directive " + w[0];
    if (why.empty()) why = rule_options(w, line, r, k);
    if (!why.empty()) {
      error = "script line " + std::to_string(lineno) + ": " + why;
      return false;
    }
    rules.push_back(r);
  }
  // Rules are swapped in only after the whole text has parsed, and under the lock, so a session
  // taking rules sees either the old set or the new one.
  std::lock_guard<std::mutex> lock(mu_);
  rules_ = std::move(rules);
  return true;
}

bool Script::load(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read script " + path;
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  return parse(ss.str(), error);
}

// A negative times means no limit. Otherwise the rule serves that many logins, after which a later
// rule with the same action, if any, takes over.
std::optional<Rule> Script::take_login(Action a) {
  std::lock_guard<std::mutex> lock(mu_);
  for (Rule& r : rules_) {
    if (!r.login || r.action != a) continue;
    if (r.times >= 0 && r.used >= r.times) continue;
    ++r.used;
    return r;
  }
  return std::nullopt;
}

// Takes any login rule except packetsize, so the first one with uses left wins, whatever its
// action.
std::optional<Rule> Script::take_login_breach() {
  std::lock_guard<std::mutex> lock(mu_);
  for (Rule& r : rules_) {
    if (!r.login || r.action == Action::packet_size) continue;
    if (r.times >= 0 && r.used >= r.times) continue;
    ++r.used;
    return r;
  }
  return std::nullopt;
}

// Batch rules match by substring. An unlimited * rule placed first hides every batch rule after
// it.
std::optional<Rule> Script::take_batch(const std::string& batch) {
  std::lock_guard<std::mutex> lock(mu_);
  for (Rule& r : rules_) {
    if (r.login) continue;
    if (!r.pattern.empty() && batch.find(r.pattern) == std::string::npos) continue;
    if (r.times >= 0 && r.used >= r.times) continue;
    ++r.used;
    return r;
  }
  return std::nullopt;
}

}  // namespace standin
