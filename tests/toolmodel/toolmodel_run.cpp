// The model test of the tool's road run for a given time with random
// seeds:
//
//   toolmodel_run SECONDS [KEPT_FILE]
//   toolmodel_run replay FILE
//   toolmodel_run seed FIRST [LAST]
//
// Prints the cases, runs and components made; each difference is shrunk,
// printed and, with KEPT_FILE, appended to it (the test replays that
// file).  With "replay", runs the cases of FILE and prints each
// difference.  With "seed", runs the cases of those seeds and prints each
// difference and its case, unshrunk.  The exit status is 1 when a
// difference was found.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "e2e_support.h"
#include "toolmodel.h"

namespace {

void summary(const toolmodel::Stats& s, int found) {
  std::printf("cases %lld runs %lld components %lld fatal %lld differences %d\n", s.cases, s.runs,
              s.components, s.fatal, found);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace toolmodel;
  if (argc < 2) {
    std::fprintf(stderr, "usage: toolmodel_run SECONDS [KEPT_FILE] | replay FILE | seed FIRST [LAST]\n");
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it is made, also into a log
  Runner runner;
  Stats stats;
  int found = 0;
  if (std::string(argv[1]) == "replay" && argc > 2) {
    std::ifstream in(argv[2]);
    std::stringstream text;
    text << in.rdbuf();
    for (const Case& c : parse_cases(text.str())) {
      std::optional<Difference> d = runner.run(c, stats);
      if (!d) continue;
      ++found;
      std::printf("DIFFERENCE (seed %llu): %s\n", static_cast<unsigned long long>(c.seed), d->what.c_str());
    }
    summary(stats, found);
    return found ? 1 : 0;
  }
  if (std::string(argv[1]) == "seed" && argc > 2) {
    const uint64_t first = std::stoull(argv[2]);
    const uint64_t last = argc > 3 ? std::stoull(argv[3]) : first;
    for (uint64_t seed = first; seed <= last; ++seed) {
      const Case c = generate(seed, e2e::orvo_root());
      std::optional<Difference> d = runner.run(c, stats);
      if (!d) continue;
      ++found;
      std::printf("DIFFERENCE (seed %llu): %s\n%s", static_cast<unsigned long long>(seed),
                  d->what.c_str(), format_case(c).c_str());
    }
    summary(stats, found);
    return found ? 1 : 0;
  }
  const double seconds = std::atof(argv[1]);
  const char* kept = argc > 2 ? argv[2] : nullptr;
  std::random_device rd;
  std::mt19937_64 pick((static_cast<uint64_t>(rd()) << 32) ^ rd());
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    const uint64_t seed = pick() >> 1;
    const Case c = generate(seed, e2e::orvo_root());
    std::optional<Difference> d = runner.run(c, stats);
    if (!d) continue;
    ++found;
    Stats shrinking;
    const Case small = shrink(c, runner, shrinking);
    std::optional<Difference> sd = runner.run(small, shrinking);
    const std::string what = sd ? sd->what : d->what;
    const std::string text = format_case(small);
    std::printf("DIFFERENCE (seed %llu): %s\nshrunk:\n%s", static_cast<unsigned long long>(seed),
                what.c_str(), text.c_str());
    std::fflush(stdout);
    if (kept) {
      std::ofstream out(kept, std::ios::app);
      out << "# " << what.substr(0, what.find('\n')) << "\n" << text;
    }
  }
  summary(stats, found);
  return found ? 1 : 0;
}
