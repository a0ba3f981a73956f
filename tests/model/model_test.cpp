// The model test with fixed seeds, and the kept sequences replayed.  A
// difference is shrunk to its shortest sequence and printed in the form
// kept.seq holds, so that it can be kept there once understood.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "runner.h"
#include "testbed/scratch/scratch_dir.h"

namespace model {
namespace {

// Sequences of each case, and their length.
constexpr int kPerCase = 7;
constexpr int kLength = 60;

void run_seeds(uint64_t first) {
  Stats stats;
  for (uint64_t seed = first; seed < first + kPerCase; ++seed) {
    Sequence s = generate(seed, kLength);
    std::optional<Difference> d = run_all(s, quorel_testing::temp_root(), stats);
    if (d) {
      Sequence small = shrink(s, d->store, quorel_testing::temp_root(), stats);
      std::optional<Difference> sd = run_sequence(small, d->store, quorel_testing::temp_root(), stats);
      const Difference& show = sd ? *sd : *d;
      ADD_FAILURE() << "seed " << seed << ", " << store_name(show.store) << " table, operation "
                    << show.op + 1 << ": " << show.what << "\nshrunk sequence:\n"
                    << format_sequence(small);
      return;
    }
  }
  ::testing::Test::RecordProperty("calls", static_cast<int>(stats.calls));
}

// Eight cases of fixed seeds, run side by side by CTest.
TEST(ModelSeeds, Seeds0) { run_seeds(1000); }
TEST(ModelSeeds, Seeds1) { run_seeds(2000); }
TEST(ModelSeeds, Seeds2) { run_seeds(3000); }
TEST(ModelSeeds, Seeds3) { run_seeds(4000); }
TEST(ModelSeeds, Seeds4) { run_seeds(5000); }
TEST(ModelSeeds, Seeds5) { run_seeds(6000); }
TEST(ModelSeeds, Seeds6) { run_seeds(7000); }
TEST(ModelSeeds, Seeds7) { run_seeds(8000); }

TEST(ModelKept, KeptSequencesAgreeWithTheModel) {
  std::ifstream in(MODEL_KEPT);
  ASSERT_TRUE(in) << MODEL_KEPT;
  std::stringstream text;
  text << in.rdbuf();
  std::vector<Sequence> kept = parse_sequences(text.str());
  Stats stats;
  for (size_t i = 0; i < kept.size(); ++i) {
    std::optional<Difference> d = run_all(kept[i], quorel_testing::temp_root(), stats);
    EXPECT_FALSE(d) << "kept sequence " << i + 1 << " (seed " << kept[i].seed << "), "
                    << store_name(d->store) << " table, operation " << d->op + 1 << ": " << d->what;
  }
}

// The kept form reads back as it was written.
TEST(ModelKept, SequencesReadBackAsWritten) {
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    Sequence s = generate(seed, 80);
    std::string text = format_sequence(s);
    std::vector<Sequence> back = parse_sequences(text);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(format_sequence(back[0]), text);
  }
}

}  // namespace
}  // namespace model
