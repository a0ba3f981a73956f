// The texts of errors for a program's own messages: the operating system's
// text of its error numbers (dboserrstr) and a client error's text printed
// on the standard output (dbperror).
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "ocs/dblib/testing/db_testpeer.h"

namespace {

using testpeer::stdout_of;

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
