// Locks another user holds on a table: the second user, who may read the
// table and nothing more, holds a read lock on one of the bytes past its end
// that readers and writers lock (PENDING, SHARED, RESERVED), while a reader
// or a writer of the super-user's opens the table, for every storage type,
// with nothing beside the table, with the hot journal of a writer killed
// halfway, and with a file its writer left before syncing its journal's
// header.  Each open ends within its documented wait (10 s, scaled), with
// the message of that wait, and waits at a small cost of processor time
// (measured in the opener's process): it never spins.  Once the user's lock
// is gone, the next reader gets the old table whole; an open that waits
// when the lock goes gets in within a short pause.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <string>

#include "tests/change/testing/change_meet_util.h"
#include "platform/clock.h"

namespace {

enum class Beside { kNothing, kHotJournal, kLeftover };

// The clock seam's scale for the opener: its 10-second waits last a
// second, long enough that their cost shows against the table's own work.
constexpr double kScale = 0.1;
constexpr long long kWaitMs = 1000;
// What an open may take past its wait (the work after it, a loaded
// machine: its pauses end at the deadline), and at most in all before it
// is taken for one that never ends.  A wait whose pauses grew without
// their bound would end 640 ms late (1.64 s); 450 ms leaves a loaded
// machine room (1.33 s seen at a load of 35 on 8 cores) and still sees it.
constexpr long long kLateMs = 450;
constexpr long long kNeverMs = 30000;

// The scale for an opener whose wait ends when the user's lock goes, 1 s
// after it started (of its 2 s wait): there a wait whose pauses doubled
// without their bound of a tenth of a second (20 ms scaled) would be in
// a pause from 0.82 s to 1.64 s.  What the open may take after the lock
// goes, past its own work: that pause, and a loaded machine.
constexpr double kPatientScale = 0.2;
constexpr long long kReleaseMs = 1000;
constexpr long long kGoesOnMs = 200;

// How an opener in a child process ended.
struct Ended {
  bool ended = false;  // within kNeverMs
  std::string said;
  long long ms = -1;      // from the open to its end
  long long cpu_ms = -1;  // the processor time it took meanwhile
  long long end_at = -1;  // its end on plat_now_ms's clock
};

// The user's lock let go while an opener waits: `after_ms` after the
// opener started; `at` the moment it was gone.
struct Release {
  std::unique_ptr<meet::OtherUsersReadLock> lock;
  long long after_ms = 0;
  long long at = -1;
};

long long cpu_ms_now() {
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  return (static_cast<long long>(ru.ru_utime.tv_sec) + ru.ru_stime.tv_sec) * 1000 +
         (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000;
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
  // message).  `release`, when given, lets its lock go meanwhile.
  Ended open_in_child(bool reader, double scale = kScale, Release* release = nullptr) {
    const std::string out = file("said");
    chg::spill(out, "");
    meet::Child child;
    const std::int64_t started = platform::plat_now_ms();
    child.start([&] {
      platform::plat_set_time_scale(scale);
      const std::int64_t start = platform::plat_now_ms();
      const long long cpu = cpu_ms_now();
      std::string said;
      if (reader) said = meet::library_view(table_);
      else said = chg::change_table(table_) ? "changed" : "error: " + std::string(c_voserrmsg());
      const std::int64_t end = platform::plat_now_ms();
      const long long ms = end - start, cpu_ms = cpu_ms_now() - cpu;
      chg::spill(out, std::to_string(ms) + " " + std::to_string(cpu_ms) + " " + std::to_string(end) + "\n" + said);
      return 0;
    });
    Ended e;
    for (long long waited = 0; waited < kNeverMs && !e.ended; waited += 20) {
      if (release != nullptr && release->lock && platform::plat_now_ms() - started >= release->after_ms) {
        release->lock.reset();
        release->at = platform::plat_now_ms();
      }
      e.ended = !child.still_running_after(20);
    }
    if (!e.ended) return e;  // the child is killed
    const std::string all = chg::slurp(out);
    const std::size_t nl = all.find('\n');
    if (nl == std::string::npos || std::sscanf(all.c_str(), "%lld %lld %lld", &e.ms, &e.cpu_ms, &e.end_at) != 3)
      return e;
    e.said = all.substr(nl + 1);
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
    ASSERT_TRUE(e.ended) << "the open did not end in " << kNeverMs << " ms";
    EXPECT_EQ(e.said, c.said);
    EXPECT_LE(e.ms, kWaitMs + kLateMs) << "it waited " << e.ms << " ms, past its time";
    if (c.waits) {
      EXPECT_GE(e.ms, kWaitMs * 9 / 10) << "it gave up before its time";
    }
    EXPECT_LE(e.cpu_ms, kWaitMs / 4) << "it took " << e.cpu_ms << " ms of processor time in " << e.ms << " ms";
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

// An open that waits for the user's lock goes on once the lock is gone,
// within a short pause: a reader whose rollback waits for PENDING, and a
// writer that waits for the user's SHARED (a reader that stays).  It ends
// as long after the lock goes as the same open takes with no lock held
// (its own work: a rollback, a change), and a short pause more.
TEST_P(Locks, AWaitGoesOnSoonAfterTheLockGoes) {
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
    const Ended alone = open_in_child(c.reader, kPatientScale);
    ASSERT_TRUE(alone.ended);
    const std::string said = c.reader ? old_ : "changed";
    EXPECT_EQ(alone.said, said) << "with no lock held";
    leave(c.beside);
    Release release{std::make_unique<meet::OtherUsersReadLock>(table_, c.at), kReleaseMs};
    ASSERT_TRUE(release.lock->held()) << "the other user holds its lock";
    const Ended e = open_in_child(c.reader, kPatientScale, &release);
    ASSERT_TRUE(e.ended) << "the open did not end in " << kNeverMs << " ms";
    EXPECT_EQ(e.said, said);
    ASSERT_GE(release.at, 0) << "the open ended before the lock went, in " << e.ms << " ms";
    EXPECT_LE(e.end_at - release.at, alone.ms + kGoesOnMs)
        << "it ended " << e.end_at - release.at << " ms after the lock went; alone it took " << alone.ms << " ms";
  }
}

INSTANTIATE_TEST_SUITE_P(AllStorages, Locks, chg::all_storages(), chg::storage_name);

}  // namespace
