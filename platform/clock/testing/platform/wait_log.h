// Test support: the waits a process asks of the clock seam while a
// WaitLog is in scope (platform/clock.h, plat_watch_waits), so that a test
// judges a wait by what the program did (the deadline it computed, the
// pauses it took, the time-outs it asked), which a busy machine does not
// change, instead of by the test's own stopwatch, which it stretches.
// One log at a time per process; the waits of every thread are kept.
#pragma once

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/clock.h"

namespace platform_testing {

using platform::PlatWait;

class WaitLog {
 public:
  // `then`, when given, is called after each wait is kept (in the thread
  // that asked it): a test may act on the program's progress.
  explicit WaitLog(std::function<void(const PlatWait&)> then = {}) {
    std::lock_guard<std::mutex> hold(state().mutex);
    state().waits.clear();
    state().then = std::move(then);
    platform::plat_watch_waits(&keep);
  }
  ~WaitLog() {
    platform::plat_watch_waits(nullptr);
    std::lock_guard<std::mutex> hold(state().mutex);
    state().then = {};
  }
  WaitLog(const WaitLog&) = delete;
  WaitLog& operator=(const WaitLog&) = delete;

  // The waits kept so far, in the order they were asked (a pause at its end).
  std::vector<PlatWait> waits() const {
    std::lock_guard<std::mutex> hold(state().mutex);
    return state().waits;
  }
  // Those of one kind.
  std::vector<PlatWait> of(PlatWait::Kind kind) const {
    std::vector<PlatWait> some;
    for (const PlatWait& w : waits())
      if (w.kind == kind) some.push_back(w);
    return some;
  }
  // The seconds (unscaled) asked in the waits of one kind, added up.
  double seconds_of(PlatWait::Kind kind) const {
    double total = 0;
    for (const PlatWait& w : of(kind)) total += w.seconds;
    return total;
  }
  // Forgets the waits kept so far.
  void clear() {
    std::lock_guard<std::mutex> hold(state().mutex);
    state().waits.clear();
  }

 private:
  struct State {
    std::mutex mutex;
    std::vector<PlatWait> waits;
    std::function<void(const PlatWait&)> then;
  };
  static State& state() {
    static State s;
    return s;
  }
  static void keep(const PlatWait& w) {
    std::function<void(const PlatWait&)> then;
    {
      std::lock_guard<std::mutex> hold(state().mutex);
      state().waits.push_back(w);
      then = state().then;
    }
    if (then) then(w);
  }
};

}  // namespace platform_testing
