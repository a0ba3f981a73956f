// The one seam through which every fixed wait of the system passes: the
// access layer's deadlock pause, the DB client's retry pauses and its
// time-outs.  Production waits are exactly as asked; tests shorten them by
// setting a time scale (plat_set_time_scale; test programs link the object
// library plat_clock_env, which sets it from QUOREL_TIME_SCALE before main).
// The wall clock passes through it too, so that a test can fix "now".
// A test may watch the waits asked of it (plat_watch_waits), and so judge
// a wait by what the program did rather than by its own stopwatch.
#pragma once

#include <cstdint>

namespace platform {

// Sleeps for `seconds` (scaled).  Non-positive values return at once.
void plat_sleep(double seconds);

// A time-out of `seconds` as the milliseconds a poll should wait (scaled,
// at least 1 ms for any positive time-out; 0 stays 0, meaning no wait).
int plat_timeout_ms(double seconds);

// Monotonic clock in milliseconds, for measuring elapsed time of waits.
std::int64_t plat_now_ms();

// The moment `seconds` (scaled, as plat_timeout_ms gives them) from now,
// on plat_now_ms's clock: the deadline of a wait that ends by then.
std::int64_t plat_deadline_ms(double seconds);

// The wall clock in seconds since the epoch: the real time, or the time a
// test fixed with plat_set_wall_time.
std::int64_t plat_wall_time();

// Fixes the wall clock at `seconds` (0 lets it run again).
void plat_set_wall_time(std::int64_t seconds);

// Sets the factor applied to every wait (1.0 in production); a factor
// outside (0, 1] sets 1.0.
void plat_set_time_scale(double scale);
double plat_time_scale();

// A wait asked of the seam, as a watcher sees it.
struct PlatWait {
  enum class Kind {
    kDeadline,  // plat_deadline_ms
    kTimeout,   // plat_timeout_ms (the wait of a poll)
    kPause,     // plat_sleep, seen once it has ended
  };
  Kind kind;
  double seconds;      // as asked, unscaled
  std::int64_t at;     // when it was asked, on plat_now_ms's clock
  std::int64_t until;  // the deadline; the end of the time-out; the moment the pause ended
};
using PlatWaitWatcher = void (*)(const PlatWait& wait);

// Calls `watcher` for every wait asked from then on, in the thread that
// asks it (nullptr: none, as in production).  For tests.
void plat_watch_waits(PlatWaitWatcher watcher);

// The factor a text names: the whole text a number in (0, 1]; 1.0 for a
// null, empty or other text.
double plat_scale_from_text(const char* text);

}  // namespace platform
