// Signals reach the handler posted for their exception.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "ending.h"
#include "vos/error.h"
#include "vos/exception.h"

namespace {

int g_seen = 0;
void remember(int exception) { g_seen = exception; }
void fatal_handler(int exception) { vos::fatal(exception, "trapped"); }

TEST(VosException, InterruptAndPipeHandlersMayReturn) {
  g_seen = 0;
  EXPECT_EQ(vos::xwhen(vos::X_INT, remember), nullptr);
  std::raise(SIGINT);
  EXPECT_EQ(g_seen, vos::X_INT);
  vos::xwhen(vos::X_IPC, remember);
  std::raise(SIGPIPE);
  EXPECT_EQ(g_seen, vos::X_IPC);
  std::string text;
  EXPECT_EQ(vos::zxgmes(text), 0);  // a raised signal carries no detail
  EXPECT_EQ(text, "");
  EXPECT_EQ(vos::xwhen(vos::X_INT, nullptr), remember);
  vos::xwhen_reset();
  EXPECT_THROW(vos::xwhen(42, remember), vos::Error);
}

TEST(VosExceptionDeath, FaultHandlersEndTheProcess) {
  EXPECT_EXIT(
      {
        vos::xwhen(vos::X_ARITH, fatal_handler);
        std::raise(SIGFPE);
      },
      ::testing::ExitedWithCode(255), "VOS fatal error: trapped \\(502\\)");
  EXPECT_EXIT(
      {
        vos::xwhen_reset();
        vos::xwhen(vos::X_ACV, remember);  // returns: the process cannot go on
        std::raise(SIGSEGV);
      },
      ::testing::ExitedWithCode(255), "unhandled exception");
}

// While a handler runs, a write into a closed pipe fails (EPIPE) instead
// of entering the handler again, and a fault ends the process at once
// with status -1, without a second report.
TEST(VosExceptionDeath, AHandlerIsNeverEnteredAgain) {
  EXPECT_EXIT(
      {
        vos::xwhen_reset();
        vos::xwhen(vos::X_IPC, [](int) {
          int p[2];
          if (::pipe(p) != 0) std::_Exit(3);
          ::close(p[0]);
          const bool failed = ::write(p[1], "x", 1) < 0 && errno == EPIPE;
          std::_Exit(failed ? 7 : 8);
        });
        std::raise(SIGPIPE);
      },
      ::testing::ExitedWithCode(7), "");
  EXPECT_EXIT(
      {
        vos::xwhen_reset();
        vos::xwhen(vos::X_ACV, [](int) { vos::fatal(vos::X_ACV, "reported again"); });
        vos::xwhen(vos::X_IPC, [](int) {
          std::fputs("first report\n", stderr);
          std::raise(SIGSEGV);  // a fault while reporting
        });
        std::raise(SIGPIPE);
      },
      ::testing::ExitedWithCode(255), "^first report\n$");
}

// Re-arming the interrupt handler when none is posted leaves the default:
// an interrupt ends the process as it would without the run-time layer.
TEST(VosExceptionDeath, InterruptWithoutAHandlerKeepsTheDefault) {
  EXPECT_EXIT(
      {
        vos::xwhen_reset();
        vos::intrrt();
        std::raise(SIGINT);
      },
      ::testing::KilledBySignal(SIGINT), "");
}

// An interrupt that comes during a step of the file layer no handler may
// see half done is held until the outermost step ends, and handled then,
// once.
TEST(VosException, AnInterruptDuringAStepWaitsForItsEnd) {
  vos::xwhen_reset();
  g_seen = 0;
  vos::xwhen(vos::X_INT, remember);
  {
    vos::fio::Step outer;
    {
      vos::fio::Step inner;
      std::raise(SIGINT);
      std::raise(SIGINT);
    }
    EXPECT_EQ(g_seen, 0) << "handled inside the step";
  }
  EXPECT_EQ(g_seen, vos::X_INT);
  g_seen = 0;
  { vos::fio::Step nothing_held; }
  EXPECT_EQ(g_seen, 0) << "handled again";
  vos::xwhen_reset();
}

// SIGTERM and SIGHUP end the program killed by the signal, once a step
// under way has ended; a signal the program ignores or handles itself
// stays so.
TEST(VosExceptionDeath, TerminationEndsAsTheSignalAfterTheStep) {
  for (int sig : {SIGTERM, SIGHUP}) {
    EXPECT_EXIT(
        {
          vos::xwhen_reset();
          vos::end_on_termination();
          {
            vos::fio::Step step;
            std::raise(sig);
            std::fputs("the step goes on\n", stderr);
          }
          std::_Exit(0);
        },
        ::testing::KilledBySignal(sig), "^the step goes on\n$");
  }
  EXPECT_EXIT(
      {
        vos::xwhen_reset();
        std::signal(SIGHUP, SIG_IGN);
        std::signal(SIGTERM, [](int) { std::_Exit(7); });
        vos::end_on_termination();
        std::raise(SIGHUP);
        std::raise(SIGTERM);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(7), "");
}

}  // namespace

namespace {

// A handler's report holds its texts and numbers as printf would write
// them, and is cut at its room.
TEST(VosException, AHandlersReportIsBuiltWithoutTheHeap) {
  vos::HandlerText t;
  t << "VOS error: " << "Keyboard interrupt" << " (" << 503 << ")" << 0 << -7 << INT_MIN << INT_MAX;
  EXPECT_STREQ(t.c_str(), "VOS error: Keyboard interrupt (503)0-7-21474836482147483647");
  vos::HandlerText full;
  const std::string line(100, 'x');
  for (int i = 0; i < 20; ++i) full << line.c_str();
  full << 12345 << static_cast<const char*>(nullptr);
  EXPECT_EQ(full.size(), vos::HandlerText::kRoom);
  EXPECT_EQ(std::string(full.c_str()), std::string(vos::HandlerText::kRoom, 'x'));
}

}  // namespace
