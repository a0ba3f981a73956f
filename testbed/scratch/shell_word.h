// Test support: words for a shell command line.  A test that runs a
// program through the shell (std::system, popen) names every path in it
// with shell_word, since a path under $TMPDIR may hold blanks or any other
// character the shell gives a meaning to.
#pragma once

#include <string>

namespace quorel_testing {

// `s` as one word for the shell: in single quotes, each single quote
// written as '\''.
inline std::string shell_word(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace quorel_testing
