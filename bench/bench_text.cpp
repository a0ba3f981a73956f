// Reading a whole text table: N rows of a double, an int and a
// 16-character text (bench_shape.h), written once through the c_ entry
// points as a text table, then read through the entry points a program
// calls, c_tbtopn(READ_ONLY) (which reads the whole file), one cell of each
// column, c_tbtclo, against the plainest parse of the same file: read() of
// the file in pieces of 1 MiB and strtod() of every number on every line.
// N is 10^5, and 10^6 as well when the environment variable BENCH_LARGE is
// set (not empty).
//
// Each side runs in a child process forked for the purpose, so that what
// earlier iterations left in the heap does not hide its memory: the child
// reports its seconds and how far its peak resident size rose above its
// size at the start (VmHWM after the work less VmRSS before it, the peak
// reset through /proc/self/clear_refs), and under callgrind its
// instructions (bench_instructions.h).  Goals: 5x the plain parse; our
// peak at most 1.5x the file's size (peak_goal_kB).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_check.h"
#include "bench_cost.h"
#include "bench_instructions.h"
#include "bench_shape.h"
#include "halvo/c_tables.h"

namespace {

using bench::check;

constexpr int kText = bench::kShapeText;
constexpr int kChunkRows = 1 << 16;

double dval(int r) { return r + 0.25; }
std::string tval(int r) {
  std::string s = "zor_cell_" + std::to_string(r);
  s.resize(kText, '_');
  return s;
}

std::string scratch(int n) {
  return (std::filesystem::temp_directory_path() /
          ("bench_text_" + std::to_string(::getpid()) + "_" + std::to_string(n) + ".txt"))
      .string();
}

// A text table of rows 1..n, put column by column in chunks.
void make_table(const std::string& name, int n) {
  std::remove(name.c_str());
  TablePtr tp = c_tbtopn(name.c_str(), TBL_NEW_FILE, nullptr);
  c_tbpset(tp, TBL_TYPE, TBL_TEXT_TABLE);
  ColumnPtr cols[3];
  bench::define_shape(tp, cols);
  c_tbtcre(tp);
  for (int first = 1; first <= n; first += kChunkRows) {
    const int last = std::min(n, first + kChunkRows - 1);
    std::vector<double> d;
    std::vector<int> iv;
    std::vector<std::string> t;
    std::vector<const char*> p;
    for (int r = first; r <= last; ++r) {
      d.push_back(dval(r));
      iv.push_back(r);
      t.push_back(tval(r));
    }
    for (const auto& s : t) p.push_back(s.c_str());
    c_tbcptd(tp, cols[0], d.data(), first, last);
    c_tbcpti(tp, cols[1], iv.data(), first, last);
    c_tbcptt(tp, cols[2], p.data(), kText, first, last);
  }
  c_tbtclo(tp);
  check(true, "make table");
}

// Our whole read: the open reads every line; one cell of each column.
void ours(const std::string& name, int n) {
  TablePtr tp = c_tbtopn(name.c_str(), TBL_READ_ONLY, nullptr);
  const int rows = c_tbpsta(tp, TBL_NROWS);
  const int mid = n / 2 + 1;
  double d = 0;
  int i = 0;
  char t[kText + 1] = {0};
  c_tbegtd(tp, c_tbcnum(tp, 1), mid, &d);
  c_tbegti(tp, c_tbcnum(tp, 2), mid, &i);
  c_tbegtt(tp, c_tbcnum(tp, 3), mid, t, kText);
  c_tbtclo(tp);
  check(rows == n && d == dval(mid) && i == mid && tval(mid) == t, "our read");
}

// The plain parse: read() in pieces of 1 MiB, strtod() of every number.
void plain(const std::string& name, int n) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  check(fd >= 0, "open");
  std::vector<char> buf(1 << 20);
  std::string carry;
  double sum = 0;
  long lines = 0;
  auto parse = [&](const char* p, const char* end) {  // one line without its newline
    ++lines;
    for (int k = 0; k < 2 && p < end; ++k) {
      char* next = nullptr;
      sum += std::strtod(p, &next);
      p = next;
    }
  };
  ssize_t got;
  while ((got = ::read(fd, buf.data(), buf.size())) > 0) {
    const char* p = buf.data();
    const char* end = p + got;
    while (p < end) {
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
      if (nl == nullptr) {
        carry.append(p, end);
        break;
      }
      if (!carry.empty()) {
        carry.append(p, nl);
        parse(carry.data(), carry.data() + carry.size());
        carry.clear();
      } else {
        parse(p, nl);
      }
      p = nl + 1;
    }
  }
  ::close(fd);
  check(got == 0 && lines >= n && sum > 0, "plain parse");
}

struct Outcome {
  double seconds = 0;
  long peak_kb = 0;
  long long ir = -1;  // its instructions, under callgrind (bench_instructions.h)
};

// Runs `f` in a child process; its seconds and the rise of its peak.
template <class F>
Outcome in_child(F&& f) {
  int fds[2];
  check(::pipe(fds) == 0, "pipe");
  const pid_t pid = ::fork();
  check(pid >= 0, "fork");
  if (pid == 0) {
    ::close(fds[0]);
    bench::Cost cost;
    bench::Meter meter(cost);
    meter.start();
    const auto t0 = std::chrono::steady_clock::now();
    Outcome o;
    o.ir = bench::count(f);
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    meter.stop();
    o.peak_kb = cost.peak_kb;
    const bool ok = ::write(fds[1], &o, sizeof o) == ssize_t(sizeof o);
    ::_exit(ok ? 0 : 1);
  }
  ::close(fds[1]);
  Outcome o;
  const bool got = ::read(fds[0], &o, sizeof o) == ssize_t(sizeof o);
  ::close(fds[0]);
  int status = 0;
  check(::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && got,
        "child");
  return o;
}

void Read(benchmark::State& state) {
  const int n = int(state.range(0));
  const std::string name = scratch(n);
  make_table(name, n);
  struct stat st;
  check(::stat(name.c_str(), &st) == 0, "stat");
  double best_ours = 1e9, best_base = 1e9;
  long ours_peak = 0, base_peak = 0;
  long long ours_ir = -1, base_ir = -1;
  auto fewest = [](long long& best, long long n) {
    if (n >= 0 && (best < 0 || n < best)) best = n;
  };
  for (auto _ : state) {
    const Outcome o = in_child([&] { ours(name, n); });
    state.SetIterationTime(o.seconds);
    best_ours = std::min(best_ours, o.seconds);
    ours_peak = std::max(ours_peak, o.peak_kb);
    fewest(ours_ir, o.ir);
    const Outcome b = in_child([&] { plain(name, n); });
    best_base = std::min(best_base, b.seconds);
    base_peak = std::max(base_peak, b.peak_kb);
    fewest(base_ir, b.ir);
  }
  if (ours_ir >= 0 && base_ir >= 0) {
    state.counters["ours_ir"] = double(ours_ir);
    state.counters["base_ir"] = double(base_ir);
  }
  state.counters["ours_s"] = best_ours;
  state.counters["base_s"] = best_base;
  state.counters["ratio"] = best_ours / best_base;
  state.counters["goal"] = 5;
  state.counters["ours_peak_kB"] = double(ours_peak);
  state.counters["base_peak_kB"] = double(base_peak);
  state.counters["peak_goal_kB"] = 1.5 * double(st.st_size) / 1024;
  state.counters["file_kB"] = double(st.st_size) / 1024;
  std::remove(name.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  c_vosinit();
  std::vector<int> sizes = {100000};
  const char* large = std::getenv("BENCH_LARGE");
  if (large != nullptr && *large != '\0') sizes.push_back(1000000);
  for (int n : sizes)
    benchmark::RegisterBenchmark("Read", Read)
        ->Arg(n)
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
