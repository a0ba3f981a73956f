// End to end: the tool ended by SIGINT, SIGTERM or SIGHUP while it writes
// its output, a table of some thousands of components: appended to an
// existing FITS file, a new FITS file, a new binary table.  The run is
// traced, and the signal sent as the tool is about to make its k-th call
// that changes something in the output's directory (the journal's
// creation, a write of the journal or of the output, a sync, the link of
// a new output, the journal's removal at the commit), for every k of an
// uninterrupted run: the three signals take turns, and the first two and
// the last two calls meet all three.  The signals are also sent, untraced,
// as soon as the output's journal appears, as soon as the output has grown
// past its old size, and as soon as a new output appears at its name.
//
// After each run the directory, as the run left it (nothing has opened
// the output since: a reader through CFITSIO would never roll anything
// back), holds exactly what it held before the run, or exactly what an
// uninterrupted run leaves; CFITSIO reads a FITS output whole; no journal
// and no temporary file are left.  The run ends as the signal says: an
// interrupt with the fatal error "Keyboard interrupt (503)" and status
// 255, SIGTERM and SIGHUP killed by the signal.  What each kind of call
// met is printed at the end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "e2e_support.h"
#include "e2e_trace.h"

namespace {

using Files = std::map<std::string, std::string>;

constexpr int kComponents = 2000;
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

const char* signal_name(int sig) { return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP"; }

struct Output {
  const char* name;
  bool existing;  // an earlier run's output, appended to
};

const Output kOutputs[] = {{"old.fits", true}, {"new.fits", false}, {"new.tab", false}};

bool is_fits(const std::string& name) { return name.size() > 5 && name.compare(name.size() - 5, 5, ".fits") == 0; }

long long size_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

class SignalledTool : public ::testing::TestWithParam<Output> {};

TEST_P(SignalledTool, LeavesTheOldOutputOrTheWholeNewOneAndNoJournal) {
  const Output& o = GetParam();
  e2e::Installation inst(e2e::many_components(kComponents), {});
  e2e::write_many_table();
  const std::string dir = inst.dir() + "/out";
  const std::string path = dir + "/" + o.name;
  const std::vector<std::string> args = {"ext=txt", path};
  e2e::put_back(dir, {});
  int hdus_before = 0;
  if (o.existing) {
    ASSERT_EQ(e2e::run_quorel(args, inst.env()).status, 0);
    hdus_before = e2e::read_fits(path).hdus;
  }
  const Files before = e2e::snapshot(dir);
  const long long old_size = size_of(path);
  const e2e::Signalled free_run = e2e::run_traced(args, inst.env(), dir, 0, SIGINT);
  ASSERT_EQ(free_run.status, 0) << free_run.err;
  const Files after = e2e::timeless(e2e::snapshot(dir));
  ASSERT_NE(after, e2e::timeless(before));
  ASSERT_GT(free_run.changes, 2) << "the run's writes are seen";
  const int hdus_after = is_fits(path) ? e2e::read_fits(path).hdus : 0;

  // What each round found: "<signal> at <call>" (or "when <seen>") ->
  // outcomes.
  std::map<std::string, std::map<std::string, int>> found;
  auto check = [&](const std::string& when, int sig, const e2e::Signalled& r) {
    const Files now = e2e::snapshot(dir);
    std::string names;
    for (const auto& [name, bytes] : now) names += " " + name + "(" + std::to_string(bytes.size()) + ")";
    const bool old = now == before;
    const bool whole = e2e::timeless(now) == after;
    EXPECT_TRUE(old || whole) << when << ": neither the old output nor the whole new one:" << names;
    if (is_fits(path) && (whole || !before.empty())) {
      try {
        const e2e::FitsTable t = e2e::read_fits(path);
        EXPECT_EQ(t.hdus, whole ? hdus_after : hdus_before) << when;
        EXPECT_EQ(t.rows.size(), static_cast<std::size_t>(kComponents)) << when;
      } catch (const std::exception& e) {
        ADD_FAILURE() << when << ": CFITSIO cannot read the output: " << e.what();
      }
    }
    // An untraced run may end before the signal reaches it: it is whole.
    const bool ended_first = r.changes == 0 && r.status == 0;
    if (ended_first) {
      EXPECT_TRUE(whole) << when;
    } else if (sig == SIGINT) {
      EXPECT_EQ(r.status, 255) << when << ": " << r.err;
      const std::string said = "Keyboard interrupt (503)";
      const std::size_t at = r.err.find(said);
      EXPECT_TRUE(at != std::string::npos && r.err.find(said, at + 1) == std::string::npos) << when << ": " << r.err;
    } else {
      EXPECT_EQ(r.status, 128 + sig) << when << ": " << r.err;
    }
    const std::string what = ended_first ? "after the end" : r.changes > 0 ? "at " + r.call : r.call;
    ++found[std::string(signal_name(sig)) + " " + what][old ? "old" : whole ? "new" : "neither"];
  };

  // Traced: at each call that changes the directory.
  for (long k = 1; k <= free_run.changes; ++k) {
    const bool edge = k <= 2 || k > free_run.changes - 2;
    for (int sig : kSignals) {
      if (!edge && sig != kSignals[k % 3]) continue;
      e2e::put_back(dir, before);
      const e2e::Signalled r = e2e::run_traced(args, inst.env(), dir, k, sig);
      ASSERT_EQ(r.changes, k) << "change " << k << " is reached";
      check(std::string(signal_name(sig)) + " at change " + std::to_string(k) + " of " +
                std::to_string(free_run.changes) + " (" + r.call + ")",
            sig, r);
      if (HasFailure()) return;
    }
  }

  // Untraced: as soon as what is watched is seen.
  const std::string journal = path + "-journal";
  const std::vector<std::pair<std::string, std::function<bool()>>> watched =
      o.existing ? std::vector<std::pair<std::string, std::function<bool()>>>{
                       {"the journal appears", [&] { return e2e::file_exists(journal); }},
                       {"the output grows", [&] { return size_of(path) > old_size; }}}
                 : std::vector<std::pair<std::string, std::function<bool()>>>{
                       {"the output appears", [&] { return e2e::file_exists(path); }}};
  for (const auto& [what, ready] : watched) {
    for (int sig : kSignals) {
      e2e::put_back(dir, before);
      e2e::Signalled r = e2e::run_until(args, inst.env(), ready, sig);
      r.call = "when " + what;
      check(std::string(signal_name(sig)) + " when " + what, sig, r);
    }
  }

  int rounds = 0;
  std::string table;
  for (const auto& [when, outcomes] : found) {
    table += "  " + when + ":";
    for (const auto& [outcome, n] : outcomes) {
      table += " " + outcome + " " + std::to_string(n);
      rounds += n;
    }
    table += "\n";
  }
  std::printf("%s: %d rounds over %ld changes of an uninterrupted run\n%s", o.name, rounds, free_run.changes,
              table.c_str());
}

INSTANTIATE_TEST_SUITE_P(QuorelEndToEnd, SignalledTool, ::testing::ValuesIn(kOutputs),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

}  // namespace
