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
// the signal.  A signal that comes while the program is inside the heap
// (raised from within its calls) finds a handler that never uses the heap
// again, which would wait for ever on the heap's own lock.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "lib/halvo/testing/change_testutil.h"
#include "vos/osio.h"

// The heap's hooks come with AddressSanitizer, as the tests are built.
#if defined(__SANITIZE_ADDRESS__)
#define QUOREL_HEAP_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUOREL_HEAP_HOOKS 1
#endif
#endif
#ifdef QUOREL_HEAP_HOOKS
// The sanitizer's run time has the heap call these on each allocation and
// free (GCC ships no header that declares it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*on_allocation)(const volatile void*, size_t),
                                                          void (*on_free)(const volatile void*));
#endif

namespace {

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

const char* signal_name(int sig) { return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP"; }

// The call of the file layer at which the child raises the signal.
long g_signal_at = 0;
int g_signal = 0;

void signal_at_call(long call) {
  if (call == g_signal_at) ::raise(g_signal);
}

// ---- the heap's calls, counted in a child ---------------------------------

// The status of a child whose signal's handler used the heap.
constexpr int kHandlerUsedHeap = 86;

long g_heap_calls = 0;       // the heap's calls (allocations and frees)
long g_heap_signal_at = 0;   // the call inside which g_signal is raised
volatile sig_atomic_t g_inside_heap = 0;

// Each call of the heap: the signal raised inside the chosen one, and a
// call made while it is handled there (by its handler) ends the child.
// (The heap's hooks call it only in a sanitizer build.)
[[maybe_unused]] void heap_call() {
  if (g_inside_heap != 0) {
    static const char said[] = "the signal's handler used the heap\n";
    (void)!::write(2, said, sizeof said - 1);
    ::_exit(kHandlerUsedHeap);
  }
  if (++g_heap_calls != g_heap_signal_at) return;
  g_inside_heap = 1;
  ::raise(g_signal);
  g_inside_heap = 0;
}

#ifdef QUOREL_HEAP_HOOKS
void on_allocation(const volatile void*, size_t) { heap_call(); }
void on_free(const volatile void*) { heap_call(); }
#endif

// Counts the heap's calls from now on in this process (a child).
void count_heap_calls() {
#ifdef QUOREL_HEAP_HOOKS
  g_heap_calls = 0;
  (void)__sanitizer_install_malloc_and_free_hooks(on_allocation, on_free);
#endif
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
  chg::Ended signalled(const vos::osio::Ops& seam, int sig, long k, When when = When::kBefore,
                       const std::string& moment = "") {
    return chg::capture(
        [&] {
          g_signal = sig;
          g_signal_at = k;
          (when == When::kBefore ? chg::seam_hook : chg::seam_hook_after) = signal_at_call;
          vos::osio::replace(seam);
          ::_exit(run_session() ? 0 : 1);
        },
        0, -1, moment);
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
          const chg::Ended e = signalled(*seam, sig, k, at, when);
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
    const std::string when = std::string(signal_name(sig)) + " at random moment " + std::to_string(i) + ", " +
                             std::to_string(wait) + " ns into a session of " + std::to_string(span_ns) + " ns";
    const chg::Ended e = chg::capture([&] { ::_exit(run_session() ? 0 : 1); }, sig, wait, when);
    // A session that ended before the signal came is whole.
    if (e.status == 0) {
      expect_found(when, true);
      continue;
    }
    expect_ended_by(sig, e, when);
    expect_settled(when);
    if (HasFailure()) return;
  }
}

// The signals raised inside calls of the heap spread over the session (the
// three take turns): each handler ends the program without the heap, as it
// would anywhere else.
TEST_P(SignalLoop, EndedInsideTheHeap) {
#ifndef QUOREL_HEAP_HOOKS
  GTEST_SKIP() << "the heap's hooks come with AddressSanitizer";
#endif
  const std::string file = scratch_.path() + "/heap-calls";
  put_back_before();
  ASSERT_EQ(chg::in_child([&] {
              count_heap_calls();
              const bool ok = run_session();
              const long calls = g_heap_calls;
              chg::spill(file, std::to_string(calls));
              return ok ? 0 : 1;
            }),
            0);
  const std::string counted = chg::slurp(file);
  const long calls = counted.empty() ? 0 : std::stol(counted);
  constexpr long kPoints = 30;
  ASSERT_GT(calls, kPoints) << "the session calls the heap";
  int signalled = 0;
  for (long i = 1; i <= kPoints; ++i) {
    const int sig = kSignals[i % 3];
    // Over the first nine tenths: a run may call the heap a little less
    // often than the one counted (names and numbers of other lengths).
    const long at = calls * 9 / 10 * i / kPoints;
    const std::string when = std::string(signal_name(sig)) + " inside the heap's call " + std::to_string(at) +
                             " of " + std::to_string(calls);
    put_back_before();
    const chg::Ended e = chg::capture(
        [&] {
          g_signal = sig;
          g_heap_signal_at = at;
          count_heap_calls();
          ::_exit(run_session() ? 0 : 1);
        },
        0, -1, when);
    // A session that ended before that call is whole.
    if (e.status == 0) {
      expect_found(when, true);
      continue;
    }
    ++signalled;
    expect_ended_by(sig, e, when);
    expect_settled(when);
    if (HasFailure()) return;
  }
  EXPECT_GT(signalled, kPoints / 2) << "the signals came inside the session";
}

INSTANTIATE_TEST_SUITE_P(AllStorages, SignalLoop, chg::all_sessions(), chg::session_name);

}  // namespace
