// Writers killed with SIGKILL in the middle of a change session, for every
// storage type: at every write, cut, sync, creation, link and removal the
// file layer makes (counted through its seam), and at seeded random
// moments.  After each kill the next open through the library must find
// the table's old bytes or its new bytes (those of an uninterrupted run),
// read back the same by a reader that shares no code with the library, and
// nothing beside the table: no journal, no temporary file.
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "lib/halvo/testing/change_testutil.h"
#include "vos/osio.h"

namespace {

long g_kill_at = 0;  // the call of the file layer at which the child dies

// The session, and the number of calls it makes to the file layer.
class KillLoop : public chg::SessionTest {
 protected:
  void SetUp() override {
    chg::SessionTest::SetUp();
    if (HasFatalFailure()) return;
    calls_ = count_in_child(chg::kCountedSeam, chg::seam_calls);
  }

  long calls_ = 0;
};

TEST_P(KillLoop, KilledAtEachCallOfTheFileLayer) {
  ASSERT_GT(calls_, 3) << "the session writes through the seam";
  for (long k = 1; k <= calls_; ++k) {
    put_back_before();
    const int code = chg::in_child([&] {
      g_kill_at = k;
      chg::seam_hook = [](long call) {
        if (call == g_kill_at) ::raise(SIGKILL);
      };
      vos::osio::replace(chg::kCountedSeam);
      run_session();
      return 0;
    });
    ASSERT_EQ(code, 128 + SIGKILL) << "call " << k << " of " << calls_ << " is reached";
    expect_old_or_new("killed at call " + std::to_string(k) + " of " + std::to_string(calls_));
  }
}

TEST_P(KillLoop, KilledAtRandomMoments) {
  std::mt19937 rng(20261211u + static_cast<unsigned>(store_ - chg::kStorages) * 2 +
                   static_cast<unsigned>(session_));
  // How long the session runs here, measured once.
  long long span_ns = 0;
  for (int i = 0; i <= 16; ++i) {
    put_back_before();
    // Anywhere in the session, and now and then just after it.
    const long long wait = i == 0 ? -1 : std::uniform_int_distribution<long long>(0, span_ns + span_ns / 8)(rng);
    const auto start = std::chrono::steady_clock::now();
    const chg::Ended e = chg::capture([&] { ::_exit(run_session() ? 0 : 1); }, SIGKILL, wait);
    if (i == 0) {
      ASSERT_EQ(e.status, 0) << e.output;
      span_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
      continue;
    }
    expect_old_or_new("killed at random moment " + std::to_string(i));
  }
}

INSTANTIATE_TEST_SUITE_P(AllStorages, KillLoop, chg::all_sessions(), chg::session_name);

}  // namespace
