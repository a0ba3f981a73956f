// Sequences as text, so that a shrunk failure can be kept and replayed:
//
//   seq <seed>
//   <op> key=value ...        one line per operation
//   session ... { ... }       an operation holding others, one per line
//   end
//
// Numbers are written in hexadecimal floating point so that they read back
// exactly; texts in double quotes with C escapes.  A column put whose values
// were made from a fill (a long table's) is written fill=<fill> in their
// place.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "model.h"

namespace model {
// Wraps the text in double quotes and escapes it so that Lexer::value reads back the same bytes: a
// quote or backslash gets a backslash before it, and any other byte outside printable ASCII
// becomes \x and two hex digits, so a newline becomes \x0a.
std::string quote_text(const std::string& s) {
  std::string o = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      o += '\\';
      o += static_cast<char>(c);
    } else if (c < 32 || c >= 127) {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02x", c);
      o += b;
    } else {
      o += static_cast<char>(c);
    }
  }
  return o + "\"";
}

namespace {

std::string quote(const std::string& s) { return quote_text(s); }

// %a writes the exact binary value, so strtod in parse_op reads back the same double; 0.5 is
// written 0x1p-1.
std::string num(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%a", v);
  return b;
}

// Joins with commas and writes "-" for an empty list, so the value is never an empty token;
// parse_ints reads "-" back as empty.
std::string ints(const std::vector<int>& v) {
  std::string o;
  for (size_t i = 0; i < v.size(); ++i) o += (i ? "," : "") + std::to_string(v[i]);
  return o.empty() ? "-" : o;
}

// ct, col, cols and a to d are always written; name and units only when not empty; rsel and csel
// only when their flags are set, so an empty selection ("-") stays apart from no selection.
void format_op(std::ostringstream& out, const Op& op, const std::string& indent) {
  out << indent << op_name(op.kind) << " ct=" << kCTypeLetters[op.ct] << " col=" << op.col
      << " cols=" << ints(op.cols) << " a=" << op.a << " b=" << op.b << " c=" << op.c
      << " d=" << op.d;
  if (!op.name.empty()) out << " name=" << quote(op.name);
  if (!op.units.empty()) out << " units=" << quote(op.units);
  // A non-zero fill replaces all the values; parse_op rebuilds them with fill_values from ct,
  // fill, a and b.
  if (op.fill != 0) out << " fill=" << op.fill;
  else
    for (const CVal& v : op.vals) out << (op.ct == cT ? " t=" + quote(v.txt) : " n=" + num(v.num));
  if (op.has_rsel) {
    out << " rsel=";
    for (size_t i = 0; i < op.rsel.size(); ++i)
      out << (i ? "," : "") << op.rsel[i].first << ":" << op.rsel[i].second;
    if (op.rsel.empty()) out << "-";
  }
  if (op.has_csel) out << " csel=" << ints(op.csel);
  // Sub-operations go one per line, two spaces deeper, followed by a closing brace line at the
  // session's own indent.
  if (op.kind == opSession) {
    out << " {\n";
    for (const Op& s : op.sub) format_op(out, s, indent + "  ");
    out << indent << "}";
  }
  out << "\n";
}

// Reads one token of a line: key=value, the value quoted or plain.
struct Lexer {
  const std::string& s;
  size_t i = 0;
  int line;
  // Skips spaces and tells whether a token is left.
  bool more() {
    while (i < s.size() && s[i] == ' ') ++i;
    return i < s.size();
  }
  [[noreturn]] void fail(const std::string& why) {
    throw std::runtime_error("kept sequences, line " + std::to_string(line) + ": " + why);
  }
  // Stops at a space or at '=', leaving i on the '=' for value().
  std::string word() {
    size_t b = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '=') ++i;
    return s.substr(b, i - b);
  }
  // A quoted value runs to the next unescaped quote and may hold spaces; a plain value runs to the
  // next space.
  std::string value() {
    if (i >= s.size() || s[i] != '=') fail("expected =");
    ++i;
    if (i < s.size() && s[i] == '"') {
      ++i;
      std::string o;
      while (i < s.size() && s[i] != '"') {
        if (s[i] == '\\' && i + 1 < s.size()) {
          ++i;
          // For \x0a, i is on the x; the two digits after it give 10, and i += 3 moves past the x
          // and both digits.
          if (s[i] == 'x' && i + 2 < s.size()) {
            o += static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 3;
            continue;
          }
        }
        // After a backslash that starts no hex escape, i already points past it, so this appends
        // the escaped quote or backslash itself.
        o += s[i++];
      }
      if (i >= s.size()) fail("unterminated text");
      ++i;
      return o;
    }
    size_t b = i;
    while (i < s.size() && s[i] != ' ') ++i;
    return s.substr(b, i - b);
  }
};

std::vector<int> parse_ints(const std::string& v) {
  std::vector<int> o;
  if (v == "-") return o;
  std::stringstream ss(v);
  std::string t;
  while (std::getline(ss, t, ',')) o.push_back(std::stoi(t));
  return o;
}

// Tries every kind from 0 to opAlloc by its op_name; fail throws, so control never leaves the
// function without a kind.
OpKind kind_of(const std::string& w, Lexer& lx) {
  for (int k = 0; k <= opAlloc; ++k)
    if (w == op_name(static_cast<OpKind>(k))) return static_cast<OpKind>(k);
  lx.fail("unknown operation " + w);
}

Op parse_op(const std::string& line, int lineno, bool& opens) {
  Lexer lx{line, 0, lineno};
  Op op;
  lx.more();
  op.kind = kind_of(lx.word(), lx);
  opens = false;
  while (lx.more()) {
    // A '{' token marks the line as a session opening; parse_sequences then puts the following
    // lines into its sub.
    if (line[lx.i] == '{') {
      opens = true;
      ++lx.i;
      continue;
    }
    std::string k = lx.word();
    std::string v = lx.value();
    if (k == "ct") {
      const char* p = std::strchr(kCTypeLetters, v[0]);
      if (!p || v.size() != 1) lx.fail("bad caller type " + v);
      op.ct = static_cast<CType>(p - kCTypeLetters);
    } else if (k == "col") op.col = std::stoi(v);
    else if (k == "cols") op.cols = parse_ints(v);
    else if (k == "a") op.a = std::stoi(v);
    else if (k == "b") op.b = std::stoi(v);
    else if (k == "c") op.c = std::stoi(v);
    else if (k == "d") op.d = std::stoi(v);
    else if (k == "fill") op.fill = std::stoi(v);
    else if (k == "name") op.name = v;
    else if (k == "units") op.units = v;
    else if (k == "n") op.vals.push_back(CVal{std::strtod(v.c_str(), nullptr), ""});
    else if (k == "t") op.vals.push_back(CVal{0, v});
    else if (k == "rsel") {
      op.has_rsel = true;
      if (v != "-") {
        std::stringstream ss(v);
        std::string t;
        while (std::getline(ss, t, ',')) {
          size_t c = t.find(':');
          if (c == std::string::npos) lx.fail("bad row range " + t);
          op.rsel.emplace_back(std::stoi(t.substr(0, c)), std::stoi(t.substr(c + 1)));
        }
      }
    } else if (k == "csel") {
      op.has_csel = true;
      op.csel = parse_ints(v);
    } else lx.fail("unknown key " + k);
  }
  // The value count is b - a + 1, but never below 0: a=3 and b=7 give 5 values.
  if (op.fill != 0) {
    if (op.kind != opPutCol || !op.vals.empty()) lx.fail("fill only of a column put without values");
    op.vals = fill_values(op.ct, op.fill, std::max(op.b - op.a + 1, 0));
  }
  return op;
}

}  // namespace

std::string format_sequence(const Sequence& s) {
  std::ostringstream out;
  out << "seq " << s.seed << "\n";
  for (const Op& op : s.ops) format_op(out, op, "");
  out << "end\n";
  return out.str();
}

// Blank lines and lines starting with '#' are skipped; any operation before a seq line throws.
std::vector<Sequence> parse_sequences(const std::string& text) {
  std::vector<Sequence> out;
  std::istringstream in(text);
  std::string line;
  int lineno = 0;
  Sequence* cur = nullptr;
  Op* session = nullptr;
  while (std::getline(in, line)) {
    ++lineno;
    size_t b = line.find_first_not_of(' ');
    if (b == std::string::npos || line[b] == '#') continue;
    std::string t = line.substr(b);
    // Compares only the first three characters; the seed is read in decimal after them.
    if (t.rfind("seq", 0) == 0) {
      out.emplace_back();
      cur = &out.back();
      cur->seed = std::strtoull(t.c_str() + 3, nullptr, 10);
      continue;
    }
    if (!cur) throw std::runtime_error("kept sequences, line " + std::to_string(lineno) + ": no seq");
    if (t == "end") {
      cur = nullptr;
      continue;
    }
    if (t == "}") {
      session = nullptr;
      continue;
    }
    bool opens = false;
    Op op = parse_op(t, lineno, opens);
    // Every operation line up to the next "}" goes into the open session's sub, even if it opens a
    // brace itself, so only one level of nesting is read.
    if (session) {
      session->sub.push_back(op);
    } else {
      cur->ops.push_back(op);
      if (opens) session = &cur->ops.back();
    }
  }
  return out;
}

}  // namespace model
