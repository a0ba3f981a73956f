// Password files: the password of a user on a server, from the user's
// password file <ACAREA><user>.dat.  Each line holds a server name and that
// server's password, separated by blanks ("null" stands for the empty
// password).  Of each line its first kLineText characters are read (a NUL
// ends them) and lower-cased, so that server names match in any case; the
// rest of a longer line is skipped, never read as a line of its own, so
// only a line's first word ever names a server.  The first line that names
// the server gives its password.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qelt_internal.h"

namespace qelt {

namespace {

constexpr std::size_t kLineText = 99;  // characters read of each line

// Opens the password file for reading; nullptr unless it is a regular file
// (a FIFO or a device could keep the reader waiting, or reading, for
// ever).  The open itself never waits.
std::FILE* open_password_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st {};
  std::FILE* f = nullptr;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) f = ::fdopen(fd, "r");
  if (f == nullptr) ::close(fd);
  return f;
}

// The text of the next line into `text` (see the header of this file);
// false at the end of the file.
bool next_line(std::FILE* f, std::string& text) {
  text.clear();
  int c = std::getc(f);
  if (c == EOF) return false;
  bool ended = false;
  for (; c != EOF && c != '\n'; c = std::getc(f)) {
    if (c == '\0') ended = true;
    if (!ended && text.size() < kLineText) text.push_back(static_cast<char>(c));
  }
  return true;
}

}  // namespace

// Password of `user` on `server` from the user's password file.
int qelt_authenticate(const std::string& server_in, const std::string& user_in,
                      std::string& password) {
  password.clear();
  std::string server = qelt_string_lower(server_in);
  std::string user = qelt_string_lower(user_in);
  const char* area = std::getenv("ACAREA");
  if (area == nullptr) {
    report_text("qelt", QELT_ERR, "Couldn't translate logical name for password files directory.");
    return -1;
  }
  std::string path = std::string(area) + user + ".dat";
  std::FILE* f = open_password_file(path);
  if (f == nullptr) {
    report_text("qelt", QELT_ERR, format("Couldn't open password file for user (%s).", user.c_str()));
    return -1;
  }
  std::string text;
  bool found = false;
  while (!found && next_line(f, text)) {
    std::string l = qelt_string_lower(text);
    static_assert(kLineText == 99, "the widths of the scan below");
    char word1[kLineText + 1];
    char word2[kLineText + 1];
    if (std::sscanf(l.c_str(), "%99s %99s", word1, word2) != 2) continue;
    if (server != word1) continue;
    found = true;
    if (std::strcmp(word2, "null") != 0) password = cut(word2, kPasswordMax);
  }
  std::fclose(f);
  if (!found) {
    report_text("qelt", QELT_ERR,
                format("Couldn't find password in password file for user (%s) on this server (%s)",
                       user.c_str(), server.c_str()));
    return -1;
  }
  return 0;
}

}  // namespace qelt
