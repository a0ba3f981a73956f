// Scaled sleeping and time-outs; see platform/clock.h.
#include "platform/clock.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace platform {
namespace {

double g_scale = 1.0;  // the factor applied to every wait
std::int64_t g_wall = 0;  // a fixed wall clock, 0 for the real one
PlatWaitWatcher g_watcher = nullptr;  // a test's, else none

void tell(PlatWait::Kind kind, double seconds, std::int64_t at, std::int64_t until) {
  if (g_watcher != nullptr) g_watcher(PlatWait{kind, seconds, at, until});
}

}  // namespace

// Any factor outside (0, 1] falls back to 1.0, including NaN, for which every comparison is false,
// so a wait is never lengthened.
void plat_set_time_scale(double s) { g_scale = (s > 0.0 && s <= 1.0) ? s : 1.0; }

double plat_time_scale() { return g_scale; }

double plat_scale_from_text(const char* text) {
  if (text == nullptr) return 1.0;
  char* end = nullptr;
  double v = std::strtod(text, &end);
  // end == text rejects an empty or non-numeric text, *end != '\0' rejects trailing characters as
  // in "0.5s", and the negated range test also rejects NaN.
  if (end == text || *end != '\0' || !(v > 0.0 && v <= 1.0)) return 1.0;
  return v;
}

void plat_watch_waits(PlatWaitWatcher watcher) { g_watcher = watcher; }

void plat_sleep(double seconds) {
  if (seconds <= 0.0) return;
  // The clock is read only when a watcher is set, so an unwatched sleep costs no extra read.
  const std::int64_t at = g_watcher != nullptr ? plat_now_ms() : 0;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds * g_scale));
  if (g_watcher != nullptr) tell(PlatWait::Kind::kPause, seconds, at, plat_now_ms());
}

namespace {

// Rounds down to whole scaled milliseconds, but a positive wait never becomes 0 and the result is
// capped at the largest int; e.g. 0.0001 s at scale 1 is 0.1 ms, returned as 1.
int scaled_ms(double seconds) {
  if (seconds <= 0.0) return 0;
  double ms = seconds * g_scale * 1000.0;
  if (ms < 1.0) return 1;
  if (ms > 2147483647.0) return 2147483647;
  return static_cast<int>(ms);
}

}  // namespace

int plat_timeout_ms(double seconds) {
  const int ms = scaled_ms(seconds);
  if (g_watcher != nullptr) {
    const std::int64_t at = plat_now_ms();
    // The end of a time-out is computed as at + ms, not measured, since no waiting happens here.
    tell(PlatWait::Kind::kTimeout, seconds, at, at + ms);
  }
  return ms;
}

std::int64_t plat_deadline_ms(double seconds) {
  const std::int64_t at = plat_now_ms();
  const std::int64_t until = at + scaled_ms(seconds);
  tell(PlatWait::Kind::kDeadline, seconds, at, until);
  return until;
}

std::int64_t plat_wall_time() {
  // 0 means not fixed, so the epoch itself cannot be fixed as the wall time.
  if (g_wall != 0) return g_wall;
  return static_cast<std::int64_t>(std::time(nullptr));
}

void plat_set_wall_time(std::int64_t seconds) { g_wall = seconds; }

std::int64_t plat_now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace platform
