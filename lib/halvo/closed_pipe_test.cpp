// A C program of the library writing into a pipe whose reader has gone
// ends, every time, with one fatal message and status 255 (-1): through
// stdio outside any entry point, or through a table written to STDOUT
// (the close meets the pipe inside the entry point); also when its error
// stream is the closed pipe as well, so that the message cannot be
// written.  Never a crash, never the message again and again.  A fatal
// error of a program whose output still waits for such a pipe says only
// its own message.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "halvo/c_tables.h"
#include "lib/halvo/testing/change_testutil.h"
#include "vos/error.h"

namespace {

struct Ended {
  int status = -1;  // 128 + the signal that killed it
  std::string err;
};

// Runs the program with its standard output into a pipe already closed
// for reading (and its error stream too when `both`); what it wrote on its
// error stream otherwise.
Ended run_into_closed_pipe(const char* mode, bool both) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(both ? out[1] : err[1], 2);
    ::execl(CLOSED_PIPE_PROG, CLOSED_PIPE_PROG, mode, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[0]);  // the reader goes before the program writes
  ::close(out[1]);
  ::close(err[1]);
  Ended e;
  const quorel_testing::Reaped r = quorel_testing::read_and_reap(pid, err[0], e.err, quorel_testing::child_deadline());
  ::close(err[0]);
  if (r.killed) ADD_FAILURE() << "the program (" << mode << ") did not end: killed with SIGKILL; it said: " << e.err;
  e.status = r.shown();
  return e;
}

TEST(ClosedPipe, OneFatalMessageAndStatus255EveryTime) {
  struct Case {
    const char* mode;
    const char* message;
  };
  const Case cases[] = {
      {"print",
       "VOS error: Write to IPC with no reader (504)\nNo user-posted exception handler!  "
       "Aborting...\n"},
      {"table", "VOS fatal error: Write to IPC with no reader (504)\nAborting...\n"},
  };
  for (const Case& c : cases) {
    for (int run = 0; run < 20; ++run) {
      const Ended e = run_into_closed_pipe(c.mode, false);
      EXPECT_EQ(e.status, 255) << c.mode << " run " << run;
      EXPECT_TRUE(e.err == c.message) << c.mode << " run " << run << ": "
                                      << std::count(e.err.begin(), e.err.end(), '\n') << " lines:\n"
                                      << e.err.substr(0, 300);
      const Ended quiet = run_into_closed_pipe(c.mode, true);
      EXPECT_EQ(quiet.status, 255) << c.mode << " run " << run << ", error stream closed too";
      if (HasFailure()) return;
    }
  }
}

// A program of the library whose standard output is a pipe whose reader
// has gone writes a line, which waits in the output's buffer, and then
// meets a fatal error.  The flush on the way out meets the closed pipe,
// and that write just fails: the fatal error's message is the only one
// (never a second "Write to IPC with no reader (504)"), status 255.
TEST(ClosedPipe, AFatalErrorAfterBufferedOutputSaysOnlyItsOwnMessage) {
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  ::close(out[0]);  // the reader goes before the program writes
  // The program's error stream is the one capture reads.
  const chg::Ended e = chg::capture([&] {
    c_vosinit();
    if (::dup2(out[1], 1) < 0) ::_exit(126);
    // Buffered as a pipe is from a program's start.
    std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
    std::printf("a line of the program's output\n");
    vos::fatal(vos::SYS_ERROR, "zor_prog cannot go on");
  });
  ::close(out[1]);
  EXPECT_EQ(e.status, 255);
  EXPECT_EQ(e.output, "VOS error: zor_prog cannot go on (1)\nNo user-posted exception handler!  Aborting...\n");
}

}  // namespace
