// The model test run for a given time with random seeds:
//
//   model_run SECONDS [KEPT_FILE]
//   model_run replay FILE
//   model_run seed SEED [LENGTH]
//
// Prints the sequences and calls made; each difference is shrunk, printed
// and, with KEPT_FILE, appended to it (the test replays that file).  With
// "replay", runs the sequences of FILE and prints each difference.  With
// "seed", runs the sequence of one seed a random run printed, of LENGTH
// operations, or of each length a random run gives it (a random run
// prints the length with the seed), and prints the first difference
// shrunk.  The exit status is 1 when a difference was found.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "runner.h"

namespace {

// The lengths a random run gives its sequences.
constexpr int kShortest = 20;
constexpr int kLengths = 150;

// Shrinks the difference d of sequence s (of the given seed and length)
// and prints it; the kept form of the shrunk sequence, a comment first.
std::string show_difference(uint64_t seed, int length, const model::Sequence& s,
                            const model::Difference& d, const std::string& dir) {
  using namespace model;
  Stats shrinking;
  Sequence small = shrink(s, d.store, dir, shrinking);
  std::optional<Difference> sd = run_sequence(small, d.store, dir, shrinking);
  const Difference& show = sd ? *sd : d;
  const std::string text = format_sequence(small);
  std::printf("DIFFERENCE (seed %llu, length %d): %s table, operation %zu: %s\nshrunk:\n%s",
              static_cast<unsigned long long>(seed), length, store_name(show.store), show.op + 1,
              show.what.c_str(), text.c_str());
  std::fflush(stdout);
  return "# " + std::string(store_name(show.store)) + ": " +
         show.what.substr(0, show.what.find('\n')) + "\n" + text;
}

// Runs the sequence of one seed; 1 when it differs from the model.
int run_seed(uint64_t seed, int length, const std::string& dir) {
  using namespace model;
  Stats stats;
  const int first = length > 0 ? length : kShortest;
  const int last = length > 0 ? length : kShortest + kLengths - 1;
  for (int n = first; n <= last; ++n) {
    Sequence s = generate(seed, n);
    std::optional<Difference> d = run_all(s, dir, stats);
    if (!d) continue;
    show_difference(seed, n, s, *d, dir);
    return 1;
  }
  std::printf("sequences %lld calls %lld kills %lld differences 0\n", stats.sequences,
              stats.calls, stats.kills);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace model;
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: model_run SECONDS [KEPT_FILE] | replay FILE | seed SEED [LENGTH]\n");
    return 2;
  }
  const char* tmp0 = std::getenv("TMPDIR");
  if (std::string(argv[1]) == "replay" && argc > 2) {
    std::ifstream in(argv[2]);
    std::stringstream text;
    text << in.rdbuf();
    Stats stats;
    int found = 0;
    for (const Sequence& s : parse_sequences(text.str())) {
      std::optional<Difference> d = run_all(s, tmp0 && *tmp0 ? tmp0 : "/tmp", stats);
      if (!d) continue;
      ++found;
      std::printf("DIFFERENCE (seed %llu): %s table, operation %zu: %s\n",
                  static_cast<unsigned long long>(s.seed), store_name(d->store), d->op + 1,
                  d->what.c_str());
    }
    std::printf("sequences %lld calls %lld kills %lld differences %d\n", stats.sequences,
                stats.calls, stats.kills, found);
    return found ? 1 : 0;
  }
  if (std::string(argv[1]) == "seed" && argc > 2) {
    return run_seed(std::strtoull(argv[2], nullptr, 10), argc > 3 ? std::atoi(argv[3]) : 0,
                    tmp0 && *tmp0 ? tmp0 : "/tmp");
  }
  const double seconds = std::atof(argv[1]);
  const char* kept = argc > 2 ? argv[2] : nullptr;
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = tmp && *tmp ? tmp : "/tmp";
  std::random_device rd;
  std::mt19937_64 pick((static_cast<uint64_t>(rd()) << 32) ^ rd());
  Stats stats;
  int found = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    const uint64_t seed = pick() >> 1;
    const int length = kShortest + static_cast<int>(pick() % kLengths);
    Sequence s = generate(seed, length);
    std::optional<Difference> d = run_all(s, dir, stats);
    if (!d) continue;
    ++found;
    const std::string text = show_difference(seed, length, s, *d, dir);
    if (kept) {
      std::ofstream out(kept, std::ios::app);
      out << text;
    }
  }
  std::printf("sequences %lld calls %lld kills %lld differences %d\n", stats.sequences,
              stats.calls, stats.kills, found);
  return found ? 1 : 0;
}
