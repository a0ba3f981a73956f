// Locks another user holds on a table: the second user, who may read the
// table and nothing more, holds a read lock on one of the bytes past its end
// that readers and writers lock (PENDING, SHARED, RESERVED), while a reader
// or a writer of the super-user's opens the table, for every storage type,
// with nothing beside the table, with the hot journal of a writer killed
// halfway, and with a file its writer left before syncing its journal's
// header.  Each open ends as its documented wait (10 s, scaled) has it,
// with the message of that wait, judged by what the open did through the
// clock seam, which a busy machine does not change (its stopwatch it
// would): the deadline it computed, the pauses it took (none longer than a
// tenth of a second, none past the deadline) and its end (no sooner than
// the deadline).  It waits at a small cost of processor time (measured in
// the opener's process): it never spins.  Once the user's lock is gone,
// the next reader gets the old table whole; an open that waits when the
// lock goes gets in at its next try.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/change/testing/change_meet_util.h"
#include "platform/clock.h"
#include "platform/wait_log.h"

namespace {

using platform::PlatWait;
using Kind = PlatWait::Kind;

enum class Beside { kNothing, kHotJournal, kLeftover };

// The clock seam's scale for the opener: its 10-second waits last a
// second, long enough that their cost shows against the table's own work.
constexpr double kScale = 0.1;
// The wait of a reader for a writer, and of a writer for the readers
// (docs/locking.md), in seconds before scaling.
constexpr double kWait = 10.0;
// The longest pause of a wait between two tries, in seconds before
// scaling (vos/files/lock.h).
constexpr double kLongestPause = 0.1;
constexpr double kMsPerSecond = 1000.0;
// The processor time an open may take: a quarter of its scaled wait.
constexpr long long kCpuMs = 250;

// An opener whose wait is to end when the user's lock goes waits at its
// nominal length, and the lock goes once its pauses have grown to their
// longest (at the tenth: 1, 2, 4 ... 64 ms, then 100 ms each).
constexpr double kPatientScale = 1.0;
constexpr int kPausesBeforeRelease = 10;
// How often the test looks at its child, in milliseconds.
constexpr int kLookMs = 20;

// How an opener in a child process ended.
struct Ended {
  bool ended = false;  // by the child's deadline (else it was killed)
  std::string said;
  long long ms = -1;      // from the open to its end
  long long cpu_ms = -1;  // the processor time it took meanwhile
  long long end_at = -1;  // its end on plat_now_ms's clock
  std::vector<PlatWait> waits;  // the deadlines and pauses it asked of the clock seam
};

// The user's lock let go while an opener waits, once the opener has
// paused kPausesBeforeRelease times; `at` the moment it was gone.
struct Release {
  std::unique_ptr<meet::OtherUsersReadLock> lock;
  long long at = -1;
};

long long cpu_ms_now() {
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  return (static_cast<long long>(ru.ru_utime.tv_sec) + ru.ru_stime.tv_sec) * 1000 +
         (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000;
}

// Waits as lines of text, and back.
std::string text_of(const std::vector<PlatWait>& waits) {
  std::ostringstream out;
  out.precision(17);
  for (const PlatWait& w : waits)
    out << static_cast<int>(w.kind) << ' ' << w.seconds << ' ' << w.at << ' ' << w.until << '\n';
  return out.str();
}
std::vector<PlatWait> waits_of(const std::string& text) {
  std::vector<PlatWait> waits;
  std::istringstream in(text);
  int kind = 0;
  PlatWait w{};
  while (in >> kind >> w.seconds >> w.at >> w.until) {
    w.kind = static_cast<Kind>(kind);
    waits.push_back(w);
  }
  return waits;
}

std::vector<PlatWait> pauses_of(const std::vector<PlatWait>& waits) {
  std::vector<PlatWait> pauses;
  for (const PlatWait& w : waits)
    if (w.kind == Kind::kPause) pauses.push_back(w);
  return pauses;
}

// What every wait of an open keeps to: no pause longer than the longest,
// and the pauses after each deadline it computed, added up as the seam
// scaled them, no longer than the time to that deadline (each is asked
// for the time left at most, and lasts at least as long as asked).
void expect_pauses_keep_their_bounds(const std::vector<PlatWait>& waits, double scale) {
  double paused_ms = 0;
  const PlatWait* deadline = nullptr;
  auto ends_wait = [&] {
    if (deadline == nullptr) return;
    EXPECT_LT(paused_ms, static_cast<double>(deadline->until - deadline->at) + 1)
        << "its pauses went past its deadline of " << deadline->until - deadline->at << " ms";
  };
  for (const PlatWait& w : waits) {
    if (w.kind == Kind::kDeadline) {
      ends_wait();
      deadline = &w;
      paused_ms = 0;
    } else if (w.kind == Kind::kPause) {
      EXPECT_LE(w.seconds, kLongestPause) << "a pause of " << w.seconds << " s";
      paused_ms += w.seconds * scale * kMsPerSecond;
    }
  }
  ends_wait();
}

class Locks : public meet::OldAndNewTest {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs the super-user to act as another user";
    OldAndNewTest::SetUp();
    if (HasFatalFailure()) return;
    // The user may read the table (and its directories), nothing more.
    for (const std::string& p : {scratch_.path(), dir_}) ASSERT_EQ(::chmod(p.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(table_.c_str(), 0644), 0);
  }

  std::string journal() const { return dir_ + "/" + name() + "-journal"; }

  // Puts the table back as it was made, with `beside` beside it.
  void leave(Beside beside) {
    chg::spill(table_, before_);
    ::unlink(journal().c_str());
    switch (beside) {
      case Beside::kNothing: break;
      case Beside::kHotJournal:
        ASSERT_EQ(meet::kill_writer_after_first_write(table_), 128 + SIGKILL);
        ASSERT_NE(chg::slurp(table_), before_) << "the writer wrote into the table";
        break;
      case Beside::kLeftover: chg::spill(journal(), "a journal its writer never synced\n"); break;
    }
  }

  // Runs the opener in a child with the clock seam at `scale`: a reader
  // reads the table whole (its view, or "error: " and the message), a
  // writer makes the change session ("changed", or "error: " and the
  // message).  `release`, when given, lets its lock go once the opener
  // has paused kPausesBeforeRelease times.
  Ended open_in_child(bool reader, double scale = kScale, Release* release = nullptr) {
    const std::string out = file("said"), waits = file("waits");
    chg::spill(out, "");
    chg::spill(waits, "");
    int paused[2];  // the child tells of its pauses there
    EXPECT_EQ(::pipe2(paused, O_CLOEXEC | O_NONBLOCK), 0);
    meet::Child child;
    child.start([&] {
      ::close(paused[0]);
      platform::plat_set_time_scale(scale);
      int pauses = 0;
      platform_testing::WaitLog log([&](const PlatWait& w) {
        if (w.kind == Kind::kPause && ++pauses == kPausesBeforeRelease) (void)!::write(paused[1], "p", 1);
      });
      const std::int64_t start = platform::plat_now_ms();
      const long long cpu = cpu_ms_now();
      std::string said;
      if (reader) said = meet::library_view(table_);
      else said = chg::change_table(table_) ? "changed" : "error: " + std::string(c_voserrmsg());
      const std::int64_t end = platform::plat_now_ms();
      const long long ms = end - start, cpu_ms = cpu_ms_now() - cpu;
      chg::spill(waits, text_of(log.waits()));
      chg::spill(out, std::to_string(ms) + " " + std::to_string(cpu_ms) + " " + std::to_string(end) + "\n" + said);
      return 0;
    });
    ::close(paused[1]);
    const quorel_testing::Clock::time_point deadline = quorel_testing::child_deadline();
    bool running = true;
    while (running && quorel_testing::Clock::now() < deadline) {
      char c = 0;
      if (release != nullptr && release->lock && ::read(paused[0], &c, 1) == 1) {
        release->lock.reset();
        release->at = platform::plat_now_ms();
      }
      running = child.still_running_after(kLookMs);
    }
    ::close(paused[0]);
    Ended e;
    e.ended = !running;
    if (child.wait() != 0) return e;  // killed at its deadline, or failed
    const std::string all = chg::slurp(out);
    const std::size_t nl = all.find('\n');
    if (nl == std::string::npos || std::sscanf(all.c_str(), "%lld %lld %lld", &e.ms, &e.cpu_ms, &e.end_at) != 3)
      return e;
    e.said = all.substr(nl + 1);
    e.waits = waits_of(chg::slurp(waits));
    return e;
  }
};

// Each lock byte in turn, each thing beside the table, a reader and a
// writer: what the open says (a reader's view of the old table, a
// writer's "changed", or an error), and whether it waits its whole time
// for the user's lock (else it ends as soon as its own work is done).
TEST_P(Locks, EachOpenEndsWithinItsWaitWithItsMessage) {
  const std::string changed_elsewhere =
      "error: File is being changed by another program (" + table_ + ") (waited 10 s)";
  const std::string readers_stay =
      "error: Cannot write to file (" + table_ + "): it is being read by another program (waited 10 s)";
  const std::string rollback_waits = "error: Cannot roll back the unfinished change of file (" + table_ +
                                     "): it is being read by another program (waited 10 s)";
  const std::string another_writer = "error: File is being changed by another writer (" + table_ + ")";
  const Beside kNothing = Beside::kNothing, kHot = Beside::kHotJournal, kLeftover = Beside::kLeftover;
  const struct Case {
    const char* byte;
    off_t at;
    Beside beside;
    bool reader;
    std::string said;
    bool waits;
  } cases[] = {
      // PENDING cannot be had: nothing is rolled back, nothing written.
      {"PENDING", meet::kPendingByte, kNothing, true, old_, false},
      {"PENDING", meet::kPendingByte, kNothing, false, readers_stay, true},
      {"PENDING", meet::kPendingByte, kHot, true, changed_elsewhere, true},
      {"PENDING", meet::kPendingByte, kHot, false, changed_elsewhere, true},
      {"PENDING", meet::kPendingByte, kLeftover, true, old_, false},  // the table is whole: read as it is
      {"PENDING", meet::kPendingByte, kLeftover, false, changed_elsewhere, true},
      // The user counts as a reader that stays.
      {"SHARED", meet::kSharedByte, kNothing, true, old_, false},
      {"SHARED", meet::kSharedByte, kNothing, false, readers_stay, true},
      {"SHARED", meet::kSharedByte, kHot, true, rollback_waits, true},
      {"SHARED", meet::kSharedByte, kHot, false, rollback_waits, true},
      {"SHARED", meet::kSharedByte, kLeftover, true, old_, false},
      {"SHARED", meet::kSharedByte, kLeftover, false, rollback_waits, true},
      // A read lock there is no writer: what a writer left is settled; but
      // the writer's own RESERVED cannot be had.
      {"RESERVED", meet::kReservedByte, kNothing, true, old_, false},
      {"RESERVED", meet::kReservedByte, kNothing, false, another_writer, false},
      {"RESERVED", meet::kReservedByte, kHot, true, old_, false},
      {"RESERVED", meet::kReservedByte, kHot, false, another_writer, false},
      {"RESERVED", meet::kReservedByte, kLeftover, true, old_, false},
      {"RESERVED", meet::kReservedByte, kLeftover, false, another_writer, false},
  };
  static const char* const kBeside[] = {"nothing", "a hot journal", "a leftover"};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.reader ? "a reader" : "a writer") + ", a read lock on " + c.byte + ", " +
                 kBeside[static_cast<int>(c.beside)] + " beside the table");
    leave(c.beside);
    const std::string left_here = chg::slurp(table_);
    Ended e;
    {
      meet::OtherUsersReadLock lock(table_, c.at);
      ASSERT_TRUE(lock.held()) << "the other user holds its lock";
      e = open_in_child(c.reader);
    }
    ASSERT_TRUE(e.ended) << "the open did not end";
    EXPECT_EQ(e.said, c.said);
    expect_pauses_keep_their_bounds(e.waits, kScale);
    if (c.waits) {
      const PlatWait* deadline = nullptr;
      for (const PlatWait& w : e.waits)
        if (w.kind == Kind::kDeadline && w.seconds > 0) deadline = &w;
      ASSERT_NE(deadline, nullptr) << "it computed no deadline";
      EXPECT_EQ(deadline->seconds, kWait) << "its wait";
      EXPECT_GE(e.end_at, deadline->until) << "it gave up " << deadline->until - e.end_at << " ms before its time";
    } else {
      EXPECT_EQ(pauses_of(e.waits).size(), 0u) << "it waited, for " << e.ms << " ms";
    }
    EXPECT_LE(e.cpu_ms, kCpuMs) << "it took " << e.cpu_ms << " ms of processor time in " << e.ms << " ms";
    // An open that failed wrote nothing into the table but a rollback;
    // with the user's lock gone, the next reader finds the old table
    // whole, and nothing is left beside it.
    const bool changed = e.said == "changed";
    if (!changed) {
      const std::string now = chg::slurp(table_);
      EXPECT_TRUE(now == left_here || now == before_) << "the table changed";
    }
    EXPECT_EQ(meet::library_view(table_), changed ? new_ : old_);
    EXPECT_EQ(meet::independent_view(*store_, table_), changed ? new_ : old_);
    EXPECT_EQ(chg::names_in(dir_), std::set<std::string>{name()});
  }
}

// An open that waits for the user's lock goes on once the lock is gone, at
// its next try: a reader whose rollback waits for PENDING, and a writer
// that waits for the user's SHARED (a reader that stays).  The lock goes
// while the open pauses; of its pauses, the one under way then (or the one
// after the try that met the lock last) is the last.
TEST_P(Locks, AWaitGoesOnAtItsNextTryOnceTheLockGoes) {
  const struct Case {
    const char* byte;
    off_t at;
    Beside beside;
    bool reader;
  } cases[] = {
      {"PENDING", meet::kPendingByte, Beside::kHotJournal, true},
      {"SHARED", meet::kSharedByte, Beside::kNothing, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.reader ? "a reader" : "a writer") + ", a read lock on " + c.byte);
    leave(c.beside);
    Release release{std::make_unique<meet::OtherUsersReadLock>(table_, c.at)};
    ASSERT_TRUE(release.lock->held()) << "the other user holds its lock";
    const Ended e = open_in_child(c.reader, kPatientScale, &release);
    ASSERT_TRUE(e.ended) << "the open did not end";
    EXPECT_EQ(e.said, c.reader ? old_ : "changed");
    ASSERT_GE(release.at, 0) << "the open ended before it had paused " << kPausesBeforeRelease << " times, in "
                             << e.ms << " ms";
    expect_pauses_keep_their_bounds(e.waits, kPatientScale);
    int before = 0, after = 0;
    for (const PlatWait& p : pauses_of(e.waits)) ++(p.at < release.at ? before : after);
    EXPECT_GE(before, kPausesBeforeRelease);
    EXPECT_LE(after, 1) << "it paused " << after << " times once the lock was gone";
  }
}

INSTANTIATE_TEST_SUITE_P(AllStorages, Locks, chg::all_storages(), chg::storage_name);

}  // namespace
