// End to end: the tool killed with SIGKILL while it writes its output (a
// new FITS file, an existing FITS file it appends to, a new binary table).
// The run is traced, and killed as it is about to make its k-th call that
// changes a file in the output's directory (a write, cut, sync, creation,
// link, removal or rename there), for every k of an uninterrupted run, and
// also at seeded random moments.  After each kill, once the output has been
// opened through the table library (which rolls back what a killed writer
// left), the directory holds exactly what it held before the run, or exactly
// what an uninterrupted run leaves: never a partial output, a journal or a
// temporary file.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "e2e_support.h"
#include "e2e_trace.h"
#include "halvo/c_tables.h"

namespace {

using Files = std::map<std::string, std::string>;

// Opens every table file of `dir` for reading through the library, as the
// next program to use them would.
void open_each(const std::string& dir) {
  for (const auto& [name, bytes] : e2e::snapshot(dir)) {
    if (name.find("-journal") != std::string::npos) continue;
    TablePtr tp = c_tbtopn((dir + "/" + name).c_str(), TBL_READ_ONLY, nullptr);
    if (c_voserr() == 0) c_tbtclo(tp);
  }
}

struct Output {
  const char* name;
  bool existing;  // an earlier run's output, appended to
};

const Output kOutputs[] = {{"new.fits", false}, {"old.fits", true}, {"new.tab", false}};

class KilledTool : public ::testing::TestWithParam<Output> {
 protected:
  static void SetUpTestSuite() { c_vosinit(); }
};

TEST_P(KilledTool, LeavesTheOldOutputOrTheWholeNewOne) {
  const Output& o = GetParam();
  e2e::Installation inst = e2e::small_installation();
  const std::string dir = inst.dir() + "/kill";
  const std::string path = dir + "/" + o.name;
  e2e::put_back(dir, {});
  if (o.existing) {
    ASSERT_EQ(e2e::run_quorel({path}, inst.env()).status, 0);
  }
  const Files before = e2e::snapshot(dir);
  const auto start = std::chrono::steady_clock::now();
  const e2e::Signalled free_run = e2e::run_traced({path}, inst.env(), dir, 0, SIGKILL);
  const long long span_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(free_run.status, 0);
  const Files after = e2e::timeless(e2e::snapshot(dir));
  ASSERT_NE(after, e2e::timeless(before));
  ASSERT_GT(free_run.changes, 2) << "the run's writes are seen";

  auto expect_old_or_new = [&](const std::string& when) {
    open_each(dir);
    const Files now = e2e::snapshot(dir);
    std::string names;
    for (const auto& [name, bytes] : now) names += " " + name + "(" + std::to_string(bytes.size()) + ")";
    EXPECT_TRUE(now == before || e2e::timeless(now) == after)
        << when << ": neither the old output nor the whole new one:" << names;
  };
  for (long k = 1; k <= free_run.changes; ++k) {
    e2e::put_back(dir, before);
    const e2e::Signalled r = e2e::run_traced({path}, inst.env(), dir, k, SIGKILL);
    ASSERT_EQ(r.status, 128 + SIGKILL) << "change " << k << " is reached";
    expect_old_or_new("killed at change " + std::to_string(k) + " of " + std::to_string(free_run.changes));
  }
  std::mt19937 rng(4242u + static_cast<unsigned>(&o - kOutputs));
  for (int i = 1; i <= 8; ++i) {
    e2e::put_back(dir, before);
    const auto at = std::chrono::steady_clock::now() +
                    std::chrono::nanoseconds(std::uniform_int_distribution<long long>(span_ns / 4, span_ns)(rng));
    e2e::run_until({path}, inst.env(), [&] { return std::chrono::steady_clock::now() >= at; }, SIGKILL);
    expect_old_or_new("killed at random moment " + std::to_string(i));
  }
}

INSTANTIATE_TEST_SUITE_P(QuorelEndToEnd, KilledTool, ::testing::ValuesIn(kOutputs),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

}  // namespace
