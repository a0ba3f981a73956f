// Password files: the password of a user on a server, from the user's
// password file <ACAREA><user>.dat.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qelt_internal.h"

namespace qelt {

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
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) {
    report_text("qelt", QELT_ERR, format("Couldn't open password file for user (%s).", user.c_str()));
    return -1;
  }
  char line[100];
  bool found = false;
  while (!found && std::fgets(line, sizeof line, f) != nullptr) {
    std::string l = qelt_string_lower(line);
    char word1[100];
    char word2[100];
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
