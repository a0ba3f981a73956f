// The texts of errors for a program's own messages: the operating system's
// text of its error numbers (dboserrstr) and a client error's text printed
// on the standard output (dbperror).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

#include "dblib/dblib.h"
#include "testbed/scratch/scratch_dir.h"

namespace {

// What `run` writes on the standard output (descriptor 1).
std::string stdout_of(const std::function<void()>& run) {
  const std::string dir = quorel_testing::make_scratch_dir("dberrtext");
  const std::string path = dir + "/out";
  std::fflush(stdout);
  const int saved = ::dup(1);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  EXPECT_GE(fd, 0);
  ::dup2(fd, 1);
  ::close(fd);
  run();
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  std::string out;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  quorel_testing::remove_scratch_dir(dir);
  return out;
}

TEST(DbErrorTexts, OperatingSystemNumbersGiveTheSystemsTexts) {
  const struct {
    int number;
    const char* text;
  } cases[] = {
      {ENOENT, "No such file or directory"},
      {ECONNREFUSED, "Connection refused"},
      {ETIMEDOUT, "Connection timed out"},
      {EPIPE, "Broken pipe"},
  };
  for (const auto& c : cases) {
    ASSERT_NE(dboserrstr(c.number), nullptr) << c.number;
    EXPECT_STREQ(dboserrstr(c.number), c.text) << c.number;
  }
}

TEST(DbErrorTexts, PerrorPrintsTheTextAndANewlineOnTheStandardOutput) {
  const struct {
    int number;
    const char* printed;
  } cases[] = {
      {DBERR_OUTOFSYNC, "Read attempted while out of synchronization with DB Server.\n"},
      {DBERR_DEADPROC, "DBPROCESS is dead or not enabled.\n"},
      {DBERR_LAST, "Batch failed in bulk-copy to DB Server.\n"},
      // Numbers without a text: an empty line.
      {DBERR_UNUSED, "\n"},
      {DBERR_LAST + 1, "\n"},
      {0, "\n"},
      {-20001, "\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(stdout_of([&] { dbperror(c.number); }), c.printed) << c.number;
}

}  // namespace
