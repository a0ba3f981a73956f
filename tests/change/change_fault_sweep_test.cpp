// Each call of the file layer's write seam (vos/osio.h) failed in turn,
// for every storage type: the calls of a change session (cells rewritten,
// a row appended, a keyword added, the close), of the same change larger
// than its cache, of a new table made whole (on a file system with files
// without a name, and on one without), and of the rollbacks: c_tbtabn's of
// a change that wrote the table, and the one the next open makes of the
// journal a killed writer left.  The fault (vos_test::fault: no space for
// a write or a cut, an I/O error for any other call) strikes one call, or
// for a session that call and every one after it.  Whatever the call:
// - a session that reports no failure left the new table, and nothing
//   beside it;
// - one whose first failure is 1213 (TBL_ERR_KEPT: a call after the
//   commit point) left the new table too, and says "File written (...),
//   but" and the system's reason;
// - any other failure names the table and the system's reason, and left
//   the old table byte for byte (no table, for a new one), once the next
//   open through the library has rolled back what a failed rollback kept;
// and then the next program that opens the table for writing leaves
// nothing beside it (a temporary name that a failed removal kept goes
// too, as it does with the next new table made on that file system), and
// the next session succeeds: nothing reported as not written was written,
// so nothing is written twice or refused as existing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lib/halvo/testing/change_testutil.h"
#include "platform/vos/testing/fault.h"

namespace {

namespace fault = vos_test::fault;

// Rows a change given up appends: more than CFITSIO's buffers hold, and
// than the change cache.
constexpr int kAppended = 6000;

// How a run in a child went: its exit code (0: every call succeeded), the
// code and message of the first call that failed, the calls of the seam it
// made, the one that failed first and the system's reason it failed with.
struct Outcome {
  int exit = -1;
  int code = 0;
  long calls = 0;
  std::string failed, reason, message;
};

class FaultSweep : public chg::SessionTest {
 protected:
  // Runs `body` (true: every call succeeded) in a child with `plan` in
  // force.
  Outcome faulted(const fault::Plan& plan, const std::function<bool()>& body) {
    const std::string file = scratch_.path() + "/run";
    chg::spill(file, "");
    Outcome r;
    r.exit = chg::in_child([&] {
      chg::first_failure().clear();
      chg::first_failure_code() = 0;
      fault::arm(plan);
      const bool ok = body();
      fault::disarm();
      chg::spill(file, std::to_string(chg::first_failure_code()) + " " + std::to_string(fault::calls()) + " " +
                           (fault::failed_call().empty() ? "-" : fault::failed_call()) + "\n" +
                           fault::failed_reason() + "\n" + chg::first_failure());
      return ok ? 0 : 1;
    });
    std::istringstream in(chg::slurp(file));
    in >> r.code >> r.calls >> r.failed;
    in.ignore(1);
    std::getline(in, r.reason);
    std::getline(in, r.message, '\0');
    return r;
  }

  // The names beside the table in its directory.
  std::set<std::string> beside() const {
    std::set<std::string> names = chg::names_in(dir_);
    names.erase(name());
    return names;
  }

  // A temporary name of a new table at the table's name.
  bool temporary(const std::string& n) const { return n.rfind(name() + ".new-", 0) == 0; }

  // The table is opened for writing and closed unchanged, in a child: the
  // next writer.
  void open_for_writing(const std::string& when) {
    EXPECT_EQ(chg::in_child([&] {
                TablePtr tp = c_tbtopn(table_.c_str(), TBL_READ_WRITE, nullptr);
                if (!chg::ok()) return 1;
                c_tbtclo(tp);
                return chg::ok() ? 0 : 2;
              }),
              0)
        << when << ": the next writer's open";
  }

  // What a session run with `plan` in force (k the call it fails) left,
  // and the next session.
  void expect_kept_promises(const fault::Plan& plan, const std::string& label) {
    const long k = plan.fail_at;
    const Outcome r = faulted(plan, [&] { return run_session(); });
    const std::string when = label + ": call " + std::to_string(k) + " (" + r.failed + ") failed" +
                             (plan.from_on ? " and every one after it" : "") + ": " + r.message;
    ASSERT_NE(r.exit, -1) << when;
    if (r.exit == 0) {
      expect_found(when + ", reported written", true);
      return;
    }
    const bool kept = r.code == TBL_ERR_KEPT;
    EXPECT_NE(r.message.find(r.reason), std::string::npos) << when << ": the message gives the system's reason";
    if (kept) {
      EXPECT_EQ(r.message.rfind("File written (" + table_ + "), but ", 0), 0u) << when;
      EXPECT_TRUE(chg::slurp(table_) == after_) << when << ": reported kept, the table is not the new one";
      // Only a temporary name its writer could not remove stays, for the
      // next writer.
      for (const std::string& n : beside())
        EXPECT_TRUE(temporary(n) && r.failed == "unlink") << when << ": " << n << " left beside the table";
      open_for_writing(when);
      expect_found(when + ", after the next writer's open", true);
      return;
    }
    EXPECT_NE(r.message.find(table_), std::string::npos) << when << ": the message names the table";
    if (session_ == chg::Session::kCreate) {
      EXPECT_NE(::access(table_.c_str(), F_OK), 0) << when << ": reported not written, the new table is there";
    } else if (plan.from_on) {
      // A rollback that failed too kept its journal: the next open puts
      // the old table back.
      EXPECT_EQ(chg::open_through_library(table_), "") << when;
    }
    if (session_ != chg::Session::kCreate) {
      EXPECT_TRUE(chg::slurp(table_) == before_) << when << ": reported not written, the table is not the old one";
    }
    // One failure: the change is undone whole, and nothing stays.
    if (!plan.from_on) {
      EXPECT_EQ(beside(), std::set<std::string>{}) << when;
    }
    // The next session, the fault mended, writes the change once (the
    // larger change is the smaller one's, its next open the same), on the
    // same file system: one without files without a name, whose next new
    // table is made under a temporary name too, and removes what a failed
    // removal kept.
    if (session_ == chg::Session::kSpill) return;
    fault::Plan mended;
    mended.no_unnamed_files = plan.no_unnamed_files;
    ASSERT_EQ(faulted(mended, [&] { return run_session(); }).exit, 0) << when << ": the next session";
    expect_found(when + ", after the next session", true);
  }
};

// Every call of the session, failed alone and (but for the change larger
// than its cache) failed with every call after it; a new table on a file
// system with files without a name and on one without.
TEST_P(FaultSweep, EachCallOfTheSessionFailedInTurn) {
  std::vector<bool> unnamed_files = {true};
  if (session_ == chg::Session::kCreate) unnamed_files.push_back(false);
  for (const bool unnamed : unnamed_files) {
    fault::Plan plan;
    plan.no_unnamed_files = !unnamed;
    put_back_before();
    const Outcome clean = faulted(plan, [&] { return run_session(); });
    ASSERT_EQ(clean.exit, 0) << clean.message;
    expect_found("the session without a fault", true);
    ASSERT_GT(clean.calls, 3) << "the session writes through the seam";
    for (const bool from_on : {false, true}) {
      // A rollback that fails too is the smaller change's, on every storage type.
      if (from_on && session_ == chg::Session::kSpill) continue;
      for (long k = 1; k <= clean.calls; ++k) {
        plan.fail_at = k;
        plan.from_on = from_on;
        put_back_before();
        expect_kept_promises(plan, std::string(unnamed ? "" : "no unnamed files, ") + "call " + std::to_string(k) +
                                       " of " + std::to_string(clean.calls));
        if (HasFailure()) return;
      }
    }
  }
}

// The rollbacks, each call failed in turn: c_tbtabn's of a change that
// wrote the table on the way, and the next open's of a killed writer's
// journal.  A
// rollback that fails says so, naming the table and the system's reason,
// and keeps the journal: the next open puts the old table back.
class RollbackSweep : public FaultSweep {};

TEST_P(RollbackSweep, EachCallOfARollbackFailedInTurn) {
  // The change given up: written into the table on the way (rows appended
  // past the cache, and past what CFITSIO's buffers hold), then c_tbtabn,
  // with the fault counted from there.
  auto given_up = [&](const fault::Plan& plan) {
    return faulted({}, [&] {
      vos::set_change_cache(chg::kSpillCache);
      TablePtr tp = c_tbtopn(table_.c_str(), TBL_READ_WRITE, nullptr);
      const int rows = chg::kRows;
      bool good = chg::ok() && chg::put_x(tp, rows, -1);
      ColumnPtr n = nullptr;
      if (good) c_tbcfnd1(tp, "n", &n);
      std::vector<int> ns(kAppended, 7);
      if (good && chg::ok()) c_tbcpti(tp, n, ns.data(), rows + 1, rows + kAppended);
      good = good && chg::ok();
      fault::arm(plan);
      c_tbtabn(tp);
      return good && chg::ok();
    });
  };
  // The killed writer's journal rolled back by a reader's open.
  auto recovered = [&](const fault::Plan& plan) {
    EXPECT_EQ(chg::leave_hot_journal(table_), 128 + SIGKILL);
    return faulted(plan, [&] { return chg::open_through_library(table_).empty(); });
  };
  const struct {
    const char* label;
    std::function<Outcome(const fault::Plan&)> rollback;
    const char* says;
  } kRollbacks[] = {{"c_tbtabn", given_up, "Cannot roll back the change of file ("},
                    {"the next open", recovered, "Cannot roll back the unfinished change of file ("}};
  for (const auto& rb : kRollbacks) {
    put_back_before();
    const Outcome clean = rb.rollback({});
    ASSERT_EQ(clean.exit, 0) << rb.label << ": " << clean.message;
    EXPECT_TRUE(chg::slurp(table_) == before_) << rb.label;
    // A text table is written only at its close: given up, nothing is.
    if (clean.calls == 0 && store_->type == TBL_TEXT_TABLE) continue;
    ASSERT_GT(clean.calls, 2) << rb.label << ": the rollback writes through the seam";
    for (long k = 1; k <= clean.calls; ++k) {
      fault::Plan plan;
      plan.fail_at = k;
      put_back_before();
      const Outcome r = rb.rollback(plan);
      const std::string when = std::string(rb.label) + ": call " + std::to_string(k) + " of " +
                               std::to_string(clean.calls) + " (" + r.failed + ") failed: " + r.message;
      if (r.exit != 0) {
        EXPECT_EQ(r.message.rfind(rb.says + table_ + "): ", 0), 0u) << when;
        EXPECT_NE(r.message.find(r.reason), std::string::npos) << when;
      }
      EXPECT_EQ(chg::open_through_library(table_), "") << when;
      EXPECT_TRUE(chg::slurp(table_) == before_) << when << ": not the old table";
      EXPECT_EQ(beside(), std::set<std::string>{}) << when;
      if (HasFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllSessions, FaultSweep, chg::all_sessions(), chg::session_name);
// One table of each storage type.
INSTANTIATE_TEST_SUITE_P(AllStorages, RollbackSweep,
                         ::testing::Combine(chg::all_storages(), ::testing::Values(chg::Session::kChange)),
                         chg::session_name);

}  // namespace
