// Reading a password file: which line gives the password of a server, and
// what a password file must be.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "pravel/testing/pravel_test_fixture.h"
#include "qelt_internal.h"

namespace {

class PasswordFile : public PravelTest {
 protected:
  void SetUp() override {
    PravelTest::SetUp();
    qelt_set_report_destination(nullptr, nullptr);
    dir_ = temp_path("pw") + "/";
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    setenv("ACAREA", dir_.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void write(const std::string& bytes) {
    std::ofstream(dir_ + "zor_user.dat", std::ios::binary) << bytes;
  }
  std::string dir_;
};

// The text of a line is its first 99 characters: the rest of a longer line
// names no server, whatever it holds.
TEST_F(PasswordFile, OnlyTheFirstWordOfALineNamesAServer) {
  const std::string pad93(93, 'x');
  struct Case {
    const char* what;
    std::string file;
    const char* server;
    int result;
    const char* password;
  } cases[] = {
      {"rest of a long line", "zor_a " + pad93 + "zor_b pw_b\n", "zor_b", -1, ""},
      {"rest of a long last line", "zor_a " + pad93 + "zor_b pw_b", "ZOR_B", -1, ""},
      {"long line, then its server", "zor_a " + pad93 + "zor_b pw_b\nzor_b pw_c\n", "zor_b", 0,
       "pw_c"},
      {"start of a long line", "zor_a PW_A" + std::string(300, ' ') + "zor_b\n", "zor_a", 0,
       "pw_a"},
      {"line of 99 characters", "zor_a " + pad93 + "\nzor_b pw_b\n", "zor_b", 0, "pw_b"},
      // Read as a line of its own, the rest would lose its first character
      // (the 100th of the line) and name the server.
      {"rest after a 100th character", std::string(99, 'x') + "Qmyserver secret\n", "myserver",
       -1, ""},
      {"a NUL ends a line's text", std::string("zor_a\0 pw_x\nzor_a pw_a\n", 24), "zor_a", 0,
       "pw_a"},
      {"second word of a line", "zor_a zor_b pw_b\n", "zor_b", -1, ""},
  };
  for (const Case& c : cases) {
    write(c.file);
    std::string password = "left over";
    EXPECT_EQ(qelt::qelt_authenticate(c.server, "zor_user", password), c.result) << c.what;
    EXPECT_EQ(password, c.password) << c.what;
  }
}

// A password file that is not a regular file is refused at once: a FIFO
// would keep the connect waiting for a writer, a directory has no lines.
TEST_F(PasswordFile, OnlyARegularFileIsRead) {
  const std::string path = dir_ + "zor_user.dat";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  std::string password;
  EXPECT_EQ(qelt::qelt_authenticate("zor_a", "zor_user", password), -1);
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  EXPECT_EQ(qelt::qelt_authenticate("zor_a", "zor_user", password), -1);
  int refusals = 0;
  char line[128];
  while (qelt_get_msg(line) == 0)
    refusals += std::string(line) == "Couldn't open password file for user (zor_user).";
  EXPECT_EQ(refusals, 2);
}

}  // namespace
