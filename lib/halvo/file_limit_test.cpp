// Writers under a file-size limit (RLIMIT_FSIZE), for every storage type.
//
// A write past the limit fails with EFBIG ("File too large"), as one onto
// a full disk does, where SIGXFSZ's own action would kill the program in
// the middle of its change: a program of the library ignores SIGXFSZ from
// c_vosinit on, unless it set what the signal does itself.  So each
// session (a change in place, the same past a small cache, a new table)
// under a limit either succeeds whole or fails with a message that names
// the table and says "File too large", and leaves the old table (or, for
// a new one, nothing): no journal, no temporary file.  The C program of
// file_limit_prog.c shows the run time's setting from the start, whatever
// SIGXFSZ did before: ignored from the default, ignored when ignored, and
// a handler of the program's own kept.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <set>
#include <string>

#include "lib/halvo/testing/change_testutil.h"
#include "vos/osio.h"

namespace {

using chg::Ended;

// The bytes a session may write past its largest file (the journal's
// header and the heads of its records) and still fit under the limit.
constexpr long long kRoom = 64 * 1024;

// Files limited to `limit` bytes from now on in this process (a child).
void limit_files(long long limit) {
  const rlimit r{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
  if (::setrlimit(RLIMIT_FSIZE, &r) != 0) ::_exit(126);
}

// Raised as a call of the file layer has failed past the limit: the
// change is rolled back from the signal's handler instead.
int g_signal_past_limit = 0;

void signal_past_limit(long) {
  if (errno == EFBIG) ::raise(g_signal_past_limit);
}

class FileLimit : public chg::SessionTest {
 protected:
  // The session in a child whose files are limited to `limit` bytes, sent
  // `sig` (not 0) as the first call of the file layer fails past the
  // limit; a failed session writes the library's message.
  Ended limited(long long limit, int sig, const std::string& when) {
    return chg::capture(
        [&] {
          limit_files(limit);
          if (sig != 0) {
            g_signal_past_limit = sig;
            chg::seam_hook_after = signal_past_limit;
            vos::osio::replace(chg::kCountedSeam);
          }
          if (run_session()) ::_exit(0);
          std::printf("%s\n", c_voserrmsg());
          std::fflush(stdout);
          ::_exit(1);
        },
        0, -1, when);
  }

  // The limits tried: ones that stop the session at its start, at its
  // files' sizes and between, and one past its files.
  std::set<long long> limits() const {
    const long long before = static_cast<long long>(before_.size()), after = static_cast<long long>(after_.size());
    const long long largest = std::max(before, after);
    std::set<long long> all = {0, 1, 100, 4095, 4096, 4097, largest + kRoom};
    for (long long i = 1; i < 12; ++i) all.insert(largest * i / 12);
    for (long long edge : {before, after})
      if (edge > 0) all.insert({edge - 1, edge, edge + 1});
    return all;
  }

  // After a session that failed (or was ended): the old table, byte for
  // byte, or nothing for a new one, and nothing beside it.
  void expect_old(const std::string& when, const Ended& e) {
    if (session_ == chg::Session::kCreate) {
      EXPECT_EQ(chg::names_in(dir_), std::set<std::string>{}) << when << ": " << e.output;
    } else {
      EXPECT_TRUE(chg::slurp(table_) == before_) << when << ": the table is not the old one";
      EXPECT_EQ(chg::names_in(dir_), std::set<std::string>{name()}) << when << ": " << e.output;
    }
    expect_old_or_new(when);
  }
};

TEST_P(FileLimit, ASessionPastTheLimitFailsAndLeavesTheOldTable) {
  const std::set<long long> all = limits();
  int failures = 0;
  for (const long long limit : all) {
    put_back_before();
    const std::string when = "files limited to " + std::to_string(limit) + " bytes";
    const Ended e = limited(limit, 0, when);
    if (e.status == 0) {
      expect_found(when, true);
      continue;
    }
    ++failures;
    EXPECT_EQ(e.status, 1) << when << " (" << 128 + SIGXFSZ << ": killed by SIGXFSZ): " << e.output;
    EXPECT_NE(e.output.find("File too large"), std::string::npos) << when << ": " << e.output;
    EXPECT_NE(e.output.find(table_), std::string::npos) << when << ": the message names the table: " << e.output;
    expect_old(when, e);
    if (HasFailure()) return;
  }
  EXPECT_GT(failures, 0) << "the limits reach the session's files";
  EXPECT_LT(failures, static_cast<int>(all.size())) << "a limit past its files lets the session succeed";
}

// The same, the program ended by SIGTERM as its first write past the
// limit fails: the signal's handler rolls the change back, under the
// limit too.
TEST_P(FileLimit, ASignalAsAWriteFailsPastTheLimitLeavesTheOldTable) {
  int ended = 0;
  for (const long long limit : limits()) {
    put_back_before();
    const std::string when = "files limited to " + std::to_string(limit) + " bytes, SIGTERM as a write fails";
    const Ended e = limited(limit, SIGTERM, when);
    if (e.status == 0) {
      expect_found(when, true);
      continue;
    }
    ended += e.status == 128 + SIGTERM ? 1 : 0;
    EXPECT_TRUE(e.status == 128 + SIGTERM || e.status == 1) << when << ": " << e.output;
    expect_old(when, e);
    if (HasFailure()) return;
  }
  EXPECT_GT(ended, 0) << "a write of the file layer fails past the limit";
}

INSTANTIATE_TEST_SUITE_P(AllStorages, FileLimit, chg::all_sessions(), chg::session_name);

// What SIGXFSZ does when the program starts.
enum class Start { kDefault, kIgnored, kOwnHandler };

struct StartCase {
  const char* label;
  Start start;
  const char* said;  // what the program says SIGXFSZ does once the run time started
};

const StartCase kStarts[] = {{"default", Start::kDefault, "SIGXFSZ ignored"},
                             {"ignored", Start::kIgnored, "SIGXFSZ ignored"},
                             {"own handler", Start::kOwnHandler, "SIGXFSZ own"}};

class FileLimitProgram : public ::testing::TestWithParam<const chg::Storage*> {
 protected:
  // file_limit_prog making `table` with SIGXFSZ as `start` says and files
  // limited to `limit` bytes (none when negative).
  Ended run(const std::string& table, Start start, long long limit) {
    const char* type = GetParam()->type == TBL_ROW_ORDERED      ? "row"
                       : GetParam()->type == TBL_COLUMN_ORDERED ? "column"
                       : GetParam()->type == TBL_TEXT_TABLE     ? "text"
                                                                : "fits";
    return chg::capture([&] {
      std::signal(SIGXFSZ, start == Start::kIgnored ? SIG_IGN : SIG_DFL);
      if (limit >= 0) limit_files(limit);
      if (start == Start::kOwnHandler)
        ::execl(FILE_LIMIT_PROG, FILE_LIMIT_PROG, table.c_str(), type, "own", static_cast<char*>(nullptr));
      else
        ::execl(FILE_LIMIT_PROG, FILE_LIMIT_PROG, table.c_str(), type, static_cast<char*>(nullptr));
    });
  }

  chg::ScratchDir scratch_;
};

TEST_P(FileLimitProgram, IsNotKilledByTheLimitAndLeavesNoTable) {
  const std::string dir = scratch_.path();
  const std::string table = dir + "/t" + GetParam()->ext;
  const Ended free_run = run(table, Start::kDefault, -1);
  ASSERT_EQ(free_run.status, 0) << free_run.output;
  ASSERT_EQ(chg::names_in(dir), std::set<std::string>{"t" + std::string(GetParam()->ext)});
  const long long whole = static_cast<long long>(chg::slurp(table).size());
  ASSERT_GT(whole, 8192) << "the table is larger than the limits";
  ::unlink(table.c_str());
  for (const StartCase& c : kStarts) {
    for (const long long limit : {0LL, 4096LL, whole / 2, whole - 1}) {
      const std::string when = std::string("SIGXFSZ ") + c.label + " at the start, files limited to " +
                               std::to_string(limit) + " bytes";
      const Ended e = run(table, c.start, limit);
      EXPECT_EQ(e.status, 1) << when << " (" << 128 + SIGXFSZ << ": killed by SIGXFSZ): " << e.output;
      EXPECT_EQ(e.output.rfind(c.said, 0), 0U) << when << ": " << e.output;
      EXPECT_NE(e.output.find("File too large"), std::string::npos) << when << ": " << e.output;
      EXPECT_NE(e.output.find(table), std::string::npos) << when << ": the message names the table: " << e.output;
      EXPECT_EQ(e.output.find("own handler called") != std::string::npos, c.start == Start::kOwnHandler)
          << when << ": " << e.output;
      EXPECT_EQ(chg::names_in(dir), std::set<std::string>{}) << when << ": files left";
      if (HasFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllStorages, FileLimitProgram, chg::all_storages(), chg::storage_name);

}  // namespace
