// A program that ends from a signal's handler with a change in place open
// (docs/locking.md, "A program that ends on a signal"): whichever way the
// handler ends it (a posted handler that raises a fatal error, an
// interrupt that meets no posted handler, SIGTERM), the change is rolled
// back from its journal, the one that cut the file shorter too, and no
// journal is left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/vos/testing/scratch_files_test.h"
#include "testbed/scratch/child_wait.h"
#include "vos/error.h"
#include "vos/exception.h"
#include "vos/files.h"

namespace {

using vos_test::slurp;

class SignalEnding : public vos_test::OldAndNewFile {};

// A handler of the interrupt that ends the program with a fatal error.
void fatal_on_interrupt(int) { vos::fatal(vos::SYS_ERROR, "stopped by the interrupt"); }

TEST_F(SignalEnding, AChangeOpenWhenAHandlerEndsTheProgramIsRolledBack) {
  const struct Ending {
    const char* what;
    std::function<void()> arm;
    int sig;
    int status;  // as a shell shows it
  } endings[] = {
      {"a posted handler that raises a fatal error", [] { vos::xwhen(vos::X_INT, fatal_on_interrupt); }, SIGINT,
       255},
      {"an interrupt that meets no posted handler", [] { vos::xwhen(vos::X_INT, nullptr); }, SIGINT, 255},
      {"SIGTERM", [] { vos::end_on_termination(); }, SIGTERM, 128 + SIGTERM},
  };
  // The change, with a cache of one page: in the file already when the
  // signal comes.
  const struct Change {
    const char* what;
    std::function<void(int fd)> make;
  } changes[] = {
      {"new bytes over old ones", [&](int fd) { vos::write(fd, new_.data(), static_cast<long>(new_.size() / 2)); }},
      {"the file cut shorter, inside a page",
       [&](int fd) {
         vos::truncate_open(fd, 2 * 4096 + 100);
         // Two pages changed: the second one writes the first, and the cut, back.
         for (long page : {0L, 1L}) vos::write_at(fd, page * 2048 + 1, "zz", 1);
       }},
  };
  for (const Ending& e : endings) {
    for (const Change& c : changes) {
      SCOPED_TRACE(std::string(e.what) + ", " + c.what);
      put(file_, old_);
      std::fflush(nullptr);
      const pid_t child = ::fork();
      if (child == 0) {
        // What the handlers report is not looked at here.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        vos::xwhen_reset();
        e.arm();
        vos::set_change_cache(4096);
        const int fd = vos::open_change(file_, vos::BINARY_FILE);
        c.make(fd);
        // The change has reached the file: the signal finds it half done.
        if (slurp(file_) == old_ || !vos::access(jpath_)) ::_exit(3);
        ::raise(e.sig);
        ::_exit(4);
      }
      ASSERT_GT(child, 0);
      const quorel_testing::Reaped r = quorel_testing::reap(child, quorel_testing::child_deadline());
      ASSERT_FALSE(r.killed);
      EXPECT_EQ(r.shown(), e.status);
      EXPECT_TRUE(slurp(file_) == old_) << "the file is not the old one (" << slurp(file_).size() << " bytes)";
      EXPECT_FALSE(vos::access(jpath_)) << "a journal was left";
    }
  }
}

}  // namespace
