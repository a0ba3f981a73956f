/*
 * Tests that the time scale shortens sleeps and time-outs and turns any factor outside (0, 1] into
 * 1.0, that a factor is read only from a text that is wholly such a number, that the wall clock
 * can be fixed and let run again, and that a watcher is told each wait with its asked and scaled
 * times. The scale and the wall clock are process-wide, so every test that changes them leaves
 * them at 1.0 and 0.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include "platform/wait_log.h"

using namespace platform;

TEST(Clock, ScaleShortensSleepsAndTimeouts) {
  plat_set_time_scale(0.001);
  std::int64_t t0 = plat_now_ms();
  plat_sleep(10.0);  // 10 s scaled to 10 ms
  std::int64_t dt = plat_now_ms() - t0;
  // At scale 0.001 the 10 s sleep lasts 10 ms; 9 leaves room for both millisecond reads being
  // truncated.
  EXPECT_GE(dt, 9);
  EXPECT_LT(dt, 10000) << "not scaled";  // however busy the machine: a sleep of 10 s takes longer
  // 60 s times 0.001 times 1000 gives exactly 60 ms.
  EXPECT_EQ(plat_timeout_ms(60.0), 60);
  EXPECT_EQ(plat_timeout_ms(0.0), 0);
  EXPECT_EQ(plat_timeout_ms(0.0001), 1);  // positive waits never become "no wait"
  plat_set_time_scale(1.0);
  EXPECT_EQ(plat_timeout_ms(2.5), 2500);
  plat_set_time_scale(-3.0);  // nonsense resets to production
  EXPECT_DOUBLE_EQ(plat_time_scale(), 1.0);
}

TEST(Clock, ScaleFromTextTakesOnlyAFactorUpToOne) {
  const struct {
    const char* text;
    double scale;
  } cases[] = {
      {"0.02", 0.02}, {"1", 1.0}, {"0.001", 0.001}, {nullptr, 1.0}, {"", 1.0},    {"0", 1.0},
      {"-0.5", 1.0},  {"2", 1.0}, {"0.5s", 1.0},    {"fast", 1.0},  {"nan", 1.0},
  };
  // Each text that is not wholly a number in (0, 1] yields 1.0: "0" and "-0.5" fall below the
  // range, "2" above, "0.5s" has trailing text, and "nan" parses but fails every comparison.
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(plat_scale_from_text(c.text), c.scale) << (c.text ? c.text : "(null)");
}

TEST(Clock, ScaleOutsideTheUnitIntervalIsProduction) {
  plat_set_time_scale(0.5);
  EXPECT_DOUBLE_EQ(plat_time_scale(), 0.5);
  plat_set_time_scale(4.0);
  EXPECT_DOUBLE_EQ(plat_time_scale(), 1.0);
}

TEST(Clock, WallClockCanBeFixed) {
  const std::int64_t real = plat_wall_time();
  plat_set_wall_time(946733400);  // 2000-01-01 13:30:00 UTC
  EXPECT_EQ(plat_wall_time(), 946733400);
  plat_set_wall_time(0);
  // Once released, the real clock runs on from the value read before it was fixed.
  EXPECT_GE(plat_wall_time(), real);
  EXPECT_NE(plat_wall_time(), 946733400);
}

// A watcher sees every wait asked, with what was asked and when, and the
// deadline and time-out as the seam computed them (scaled); once it is
// gone, nothing is told.
TEST(Clock, AWatcherSeesEveryWaitAsked) {
  // Scale 0.01 makes the 10 s deadline 100 ms, the 2 s time-out 20 ms and the 0.5 s pause 5 ms,
  // which are the numbers checked below.
  plat_set_time_scale(0.01);
  using Kind = PlatWait::Kind;
  {
    platform_testing::WaitLog log;
    const std::int64_t before = plat_now_ms();
    const std::int64_t until = plat_deadline_ms(10.0);
    EXPECT_EQ(plat_timeout_ms(2.0), 20);
    plat_sleep(0.5);
    // A zero-second deadline scales to 0 ms, so its until equals its at.
    const std::int64_t now = plat_deadline_ms(0.0);
    const std::int64_t after = plat_now_ms();
    const std::vector<PlatWait> w = log.waits();
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(w[0].kind, Kind::kDeadline);
    EXPECT_DOUBLE_EQ(w[0].seconds, 10.0);
    EXPECT_EQ(w[0].until, until);
    EXPECT_EQ(w[0].until - w[0].at, 100);
    EXPECT_GE(w[0].at, before);
    EXPECT_EQ(w[1].kind, Kind::kTimeout);
    EXPECT_DOUBLE_EQ(w[1].seconds, 2.0);
    EXPECT_EQ(w[1].until - w[1].at, 20);
    EXPECT_EQ(w[2].kind, Kind::kPause);
    EXPECT_DOUBLE_EQ(w[2].seconds, 0.5);
    // A pause's until is read after the sleep ends; 4 rather than 5 allows for truncation of the
    // two millisecond reads.
    EXPECT_GE(w[2].until - w[2].at, 4) << "the pause lasted its 5 ms";
    EXPECT_GE(w[2].at, w[1].at);
    EXPECT_EQ(w[3].kind, Kind::kDeadline);
    EXPECT_EQ(w[3].until, now);
    EXPECT_EQ(w[3].until, w[3].at) << "no time: the deadline is now";
    EXPECT_LE(w[3].until, after);
    EXPECT_DOUBLE_EQ(log.seconds_of(Kind::kDeadline), 10.0);
    EXPECT_EQ(log.of(Kind::kPause).size(), 1u);
  }
  static int told = 0;
  // A capture-less lambda converts to the plain function pointer the watcher takes, and the static
  // counter is reachable from it without a capture.
  plat_watch_waits([](const PlatWait&) { ++told; });
  plat_watch_waits(nullptr);
  plat_sleep(0.1);
  (void)plat_deadline_ms(1.0);
  (void)plat_timeout_ms(1.0);
  EXPECT_EQ(told, 0) << "a watcher taken away is told nothing";
  plat_set_time_scale(1.0);
}
