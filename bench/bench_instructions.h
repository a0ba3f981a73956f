// Instruction counts beside the times: what a measured call costs in
// instructions does not depend on the machine's speed or on its other work,
// so a ratio of instructions can be checked on any machine, where a ratio
// of times holds only for the machine it was measured on.
//
// The counts come from valgrind's callgrind tool, in one of two ways:
//  - in process: scripts/bench.sh runs each benchmark program a second time
//    under `valgrind --tool=callgrind --collect-atstart=no
//    --callgrind-out-file=BASE` with BENCH_CALLGRIND_OUT=BASE in the
//    environment (BASE holds "%p", which callgrind replaces with the process
//    id).  There count() has callgrind collect while the call runs (in this
//    thread only), dumps the count to BASE.N and reads it back; see
//    bench_ratio.h, whose Pair counts both sides so.
//  - a whole program: callgrind_command() is the command line that runs a
//    program under callgrind, and profile_instructions() reads the count
//    from the profile it leaves (bench_run.cpp).
// Outside callgrind count() just runs the call and counts nothing (the
// client requests cost a few instructions).
#pragma once

#include <unistd.h>
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// The instructions in the callgrind profile at `path` (its "totals:" line,
// or "summary:" where there is none); -1 when the file holds neither.
inline long long profile_instructions(const std::string& path) {
  std::ifstream in(path);
  long long totals = -1, summary = -1;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("totals:", 0) == 0) totals = std::atoll(line.c_str() + 7);
    else if (line.rfind("summary:", 0) == 0) summary = std::atoll(line.c_str() + 8);
  }
  return totals >= 0 ? totals : summary;
}

// The command line that runs a program (its path and arguments follow)
// under callgrind, which leaves the program's profile at `profile`.
inline std::vector<std::string> callgrind_command(const std::string& profile) {
  return {"valgrind", "-q", "--tool=callgrind", "--callgrind-out-file=" + profile, "--"};
}

// True when this process runs under callgrind as scripts/bench.sh starts it
// for its counts (see above).
inline bool counting() {
  const char* base = std::getenv("BENCH_CALLGRIND_OUT");
  return RUNNING_ON_VALGRIND && base != nullptr && *base != '\0';
}

// Runs `f` once; when counting(), returns the instructions this thread ran
// in it, else -1.
template <class F>
long long count(F&& f) {
  if (!counting()) {
    std::forward<F>(f)();
    return -1;
  }
  CALLGRIND_ZERO_STATS;
  CALLGRIND_TOGGLE_COLLECT;
  std::forward<F>(f)();
  CALLGRIND_TOGGLE_COLLECT;
  CALLGRIND_DUMP_STATS_AT("bench");
  // The dump is BASE.N, "%p" in BASE this process's id and N its number of
  // dumps so far; each is read and removed, so the one there is the last.
  std::string base = std::getenv("BENCH_CALLGRIND_OUT");
  const std::size_t p = base.find("%p");
  if (p != std::string::npos) base.replace(p, 2, std::to_string(::getpid()));
  const std::filesystem::path stem(base);
  const std::string prefix = stem.filename().string() + ".";
  long long n = -1;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(stem.parent_path(), ec)) {
    const std::string name = e.path().filename().string();
    if (name.size() == prefix.size() || name.rfind(prefix, 0) != 0 ||
        name.find_first_not_of("0123456789", prefix.size()) != std::string::npos)
      continue;
    n = profile_instructions(e.path().string());
    std::filesystem::remove(e.path(), ec);
  }
  return n;
}

}  // namespace bench
