// The model test of the tool's road with fixed seeds, the kept cases
// replayed, and the model's own parts held to the examples they are
// written from.  A difference is shrunk and printed in the form kept.cat
// holds, so that it can be kept there once understood.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "e2e_support.h"
#include "toolmodel.h"

namespace toolmodel {
namespace {

// Cases of each fixed-seed test.
constexpr int kPerTest = 20;

void run_seeds(uint64_t first) {
  Runner runner;
  Stats stats;
  for (uint64_t seed = first; seed < first + kPerTest; ++seed) {
    const Case c = generate(seed, e2e::orvo_root());
    std::optional<Difference> d = runner.run(c, stats);
    if (!d) continue;
    Stats shrinking;
    const Case small = shrink(c, runner, shrinking);
    std::optional<Difference> sd = runner.run(small, shrinking);
    ADD_FAILURE() << "seed " << seed << ": " << (sd ? sd->what : d->what) << "\nshrunk case:\n"
                  << format_case(small);
    return;
  }
  ::testing::Test::RecordProperty("components", static_cast<int>(stats.components));
}

TEST(ToolModelSeeds, Seeds0) { run_seeds(100); }
TEST(ToolModelSeeds, Seeds1) { run_seeds(200); }
TEST(ToolModelSeeds, Seeds2) { run_seeds(300); }
TEST(ToolModelSeeds, Seeds3) { run_seeds(400); }
TEST(ToolModelSeeds, Seeds4) { run_seeds(500); }
TEST(ToolModelSeeds, Seeds5) { run_seeds(600); }

TEST(ToolModelKept, KeptCasesAgreeWithTheModel) {
  std::ifstream in(TOOLMODEL_KEPT);
  ASSERT_TRUE(in) << TOOLMODEL_KEPT;
  std::stringstream text;
  text << in.rdbuf();
  const std::vector<Case> kept = parse_cases(text.str());
  Runner runner;
  Stats stats;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    std::optional<Difference> d = runner.run(kept[i], stats);
    EXPECT_FALSE(d) << "kept case " << i + 1 << " (seed " << kept[i].seed << "): " << d->what;
  }
}

// The kept form reads back as it was written.
TEST(ToolModelKept, CasesReadBackAsWritten) {
  for (uint64_t seed = 1; seed <= 30; ++seed) {
    const std::string text = format_case(generate(seed, e2e::orvo_root()));
    const std::vector<Case> back = parse_cases(text);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(format_case(back[0]), text);
  }
}

// The model's column choice, dates and cleaning, on the examples they are
// written from.
TEST(ToolModelParts, ColumnScoresDatesAndCleaning) {
  EXPECT_EQ(similar("abc", "cab"), 2);
  EXPECT_EQ(similar("aaab", "aaaab"), 4);
  EXPECT_EQ(similar("abc_x12", "x12"), 3);
  EXPECT_EQ(similar("abc_x12", "abc"), 3);
  EXPECT_EQ(similar("abc_x12", "abc_x1"), 6);
  EXPECT_EQ(similar("", "abc"), 0);
  EXPECT_EQ(dash_date("jan-1-2000"), 51544.0);
  EXPECT_EQ(dash_date("jan-1-2000-13:30"), 51544.5625);
  EXPECT_EQ(dash_date("JAN-1-00"), 51544.0);
  EXPECT_EQ(dash_date("jan-1"), 51544.0);
  for (const char* bad : {"feb-29-2001", "ma-1-2000", "jan-1-2000-12", "jan-x-2000", "jan--2000"})
    EXPECT_EQ(dash_date(bad), -1.0) << bad;
  // Read whole: only the first 63 characters of this read as a date.
  EXPECT_EQ(dash_date("\"september\"-\"000000001\"-\"000000002\"-\"000000013:000000030:0000000001x"),
            -1.0);
  EXPECT_EQ(merrow_date(51544.0), "Jan 1 2000");
  EXPECT_EQ(merrow_date(51544.5625), "Jan 1 2000 01:30:00 pm");
  EXPECT_EQ(merrow_date(51544.020833333336), "Jan 1 2000 12:30:00 am");
  EXPECT_EQ(merrow_date(51635.5), "Apr 1 2000 12:00:00 pm");
  EXPECT_EQ(stored_date(51544.5625), "2000-01-01 13:30:00.000");
  EXPECT_EQ(clean("  A comment\twith  TWO\nlines \x80x "), "a comment with two lines x");
  EXPECT_EQ(clean(" \t "), "");
}

}  // namespace
}  // namespace toolmodel
