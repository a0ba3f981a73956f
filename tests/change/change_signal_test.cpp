// Writers ended by a signal the library handles (SIGINT, SIGTERM, SIGHUP)
// in the middle of a change session, for every storage type: the signal
// raised as the file layer begins each of its writes, cuts, syncs,
// creations, links and removals (counted through its seam), and as each
// has returned, also where a new file cannot be made without a name, and
// sent from outside at seeded random moments.  Unlike a kill, such a signal leaves nothing to roll
// back: the directory, as the signal left it and before any open through
// the library, holds the table's old bytes or its new bytes (those of an
// uninterrupted run), read back the same by a reader that shares no code
// with the library, and nothing else (no journal, no temporary file).  The
// program ends as the signal says: an interrupt with one message
// "Keyboard interrupt (503)" and status 255, SIGTERM and SIGHUP killed by
// the signal.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "lib/halvo/testing/change_testutil.h"
#include "vos/osio.h"

namespace {

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

const char* signal_name(int sig) { return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP"; }

// The call of the file layer at which the child raises the signal.
long g_signal_at = 0;
int g_signal = 0;

void signal_at_call(long call) {
  if (call == g_signal_at) ::raise(g_signal);
}

// Where, at that call, the signal is raised.
enum class When { kBefore, kAfter };

// The counted seam, on a file system that makes no file without a name: a
// new table is made under a temporary name beside its own.
const vos::osio::Ops kNoUnnamedFiles = [] {
  vos::osio::Ops ops = chg::kCountedSeam;
  ops.open = [](int d, const char* p, int flags, mode_t mode) -> int {
    if ((flags & O_TMPFILE) == O_TMPFILE) {
      return chg::seam_counted([] {
        errno = EOPNOTSUPP;
        return -1;
      });
    }
    return chg::kCountedSeam.open(d, p, flags, mode);
  };
  return ops;
}();

class SignalLoop : public chg::SessionTest {
 protected:
  // The seams the session runs through: the counted one, and for a new
  // table also the one without unnamed files.
  std::vector<std::pair<const char*, const vos::osio::Ops*>> seams() const {
    std::vector<std::pair<const char*, const vos::osio::Ops*>> v = {{"", &chg::kCountedSeam}};
    if (session_ == chg::Session::kCreate) v.push_back({", no unnamed files", &kNoUnnamedFiles});
    return v;
  }

  // The session with `seam` in force, ended by `sig` at the k-th call of
  // the file layer (never when k is 0), as it begins or once it returned.
  chg::Ended signalled(const vos::osio::Ops& seam, int sig, long k, When when = When::kBefore) {
    return chg::capture([&] {
      g_signal = sig;
      g_signal_at = k;
      (when == When::kBefore ? chg::seam_hook : chg::seam_hook_after) = signal_at_call;
      vos::osio::replace(seam);
      ::_exit(run_session() ? 0 : 1);
    });
  }

  // The program ended as `sig` ends it, once it was sent.
  static void expect_ended_by(int sig, const chg::Ended& e, const std::string& when) {
    if (sig == SIGINT) {
      EXPECT_EQ(e.status, 255) << when;
      const std::string said = "Keyboard interrupt (503)";
      const std::size_t at = e.output.find(said);
      EXPECT_TRUE(at != std::string::npos && e.output.find(said, at + 1) == std::string::npos)
          << when << ": " << e.output.substr(0, 2000);
    } else {
      EXPECT_EQ(e.status, 128 + sig) << when << ": " << e.output.substr(0, 2000);
      EXPECT_EQ(e.output, "") << when;
    }
  }

  // The directory as the signal left it, then after an open through the
  // library (which finds nothing to roll back).
  void expect_settled(const std::string& when) {
    expect_found(when + ", as the signal left it");
    const std::string found = chg::slurp(table_);
    expect_old_or_new(when);
    EXPECT_TRUE(chg::slurp(table_) == found) << when << ": the open through the library changed the table";
  }
};

// Each call of the file layer in turn meets one of the signals as it
// begins and another one once it has returned (the three take turns, each
// starting at another call for each session), and the first calls, where
// the journal is made, and the last ones, where the change is committed,
// meet all three both ways.
TEST_P(SignalLoop, EndedAtEachCallOfTheFileLayer) {
  const long offset = static_cast<long>(store_ - chg::kStorages) + static_cast<long>(session_);
  for (const auto& [label, seam] : seams()) {
    const long calls = count_in_child(*seam, chg::seam_calls);
    ASSERT_GT(calls, 3) << "the session writes through the seam" << label;
    for (long k = 1; k <= calls; ++k) {
      const bool edge = k <= 3 || k > calls - 3;
      for (const When at : {When::kBefore, When::kAfter}) {
        for (int sig : kSignals) {
          const long turn = k + offset + (at == When::kAfter ? 1 : 0);
          if (!edge && sig != kSignals[turn % 3]) continue;
          const std::string when = std::string(signal_name(sig)) + (at == When::kBefore ? " as" : " after") +
                                   " call " + std::to_string(k) + " of " + std::to_string(calls) + label;
          put_back_before();
          const chg::Ended e = signalled(*seam, sig, k, at);
          expect_ended_by(sig, e, when);
          expect_settled(when);
          if (HasFailure()) return;
        }
      }
    }
  }
}

TEST_P(SignalLoop, EndedAtRandomMoments) {
  std::mt19937 rng(20261212u + static_cast<unsigned>(store_ - chg::kStorages) * 3 +
                   static_cast<unsigned>(session_));
  // How long the session runs here, measured once.
  put_back_before();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(signalled(chg::kCountedSeam, 0, 0).status, 0);
  const long long span_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
  for (int i = 1; i <= 12; ++i) {
    const int sig = kSignals[i % 3];
    put_back_before();
    // Anywhere in the session, and now and then just after it.
    const long long wait = std::uniform_int_distribution<long long>(0, span_ns + span_ns / 8)(rng);
    const chg::Ended e = chg::capture([&] { ::_exit(run_session() ? 0 : 1); }, sig, wait);
    const std::string when = std::string(signal_name(sig)) + " at random moment " + std::to_string(i);
    // A session that ended before the signal came is whole.
    if (e.status == 0) {
      expect_found(when, true);
      continue;
    }
    expect_ended_by(sig, e, when);
    expect_settled(when);
  }
}

INSTANTIATE_TEST_SUITE_P(AllStorages, SignalLoop, chg::all_sessions(), chg::session_name);

}  // namespace
