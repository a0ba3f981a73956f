// The tool's whole run for 10^2 to 10^5 components: a demo
// installation is written, the stand-in server started over its catalogue,
// and the real quorel binary run to a FITS file.  Beside it, the same run
// against a server that answers the tool's four statements from replies
// recorded once (the database engine's work taken out), which leaves the
// tool's own share: connecting, fetching, reading the throughput files and
// writing the output.
//
// Counters (per run, means over the iterations): run_s and run_maxrss_kB
// (wall time and peak resident size of the quorel process, see rss_launch),
// replay_s and replay_maxrss_kB (the same against the replay server),
// tool_share (replay_s / run_s), out_bytes (size of the output file), and
// the setup costs make_demo_s and server_start_s.  Every run's output is
// checked against the recording run's.  The peak sizes side by side over
// the sizes show how the tool's memory grows with the components (10^5
// runs once: its installation alone takes about a minute).
//
// TabVsFits: the same whole run at 10^4 components writing the table
// library's own row-ordered table (.tab) against writing FITS, in turns,
// with a second FITS run in each round to show how far two runs of one
// kind lie apart (fits_vs_fits); the ratio counters of bench/bench_ratio.h
// (goal: .tab no slower), processor seconds and peak resident sizes.
//
// RunVsFloors: the processor time of the tool's whole run (against the
// replay server) at 10^3, 10^4 and 10^5 components beside two floor programs
// that do the least work with the same files, in turns: floor_fits (for
// each output row one fits_open_table of its throughput file, its TTYPEn
// names read, one close, and the throughput column chosen among them as
// the tool chooses it; the same output table written once through CFITSIO
// and synced) and floor_raw (for each row an open, one read and a close of
// its throughput file; the output's bytes written with one write and
// synced).  The rows "fits" (goal 1.1x) and "raw" (informs) compare
// the fastest quarter of each kind's processor seconds.  Where strace is
// found, one more run of each under `strace -f -c` counts their system
// calls per component (ours_calls, goal 11; base_calls the floor's).
// When QUOREL_BEFORE names another build of the tool (one whose data root
// is the same directory, e.g. through a symbolic link), it takes its turn
// in the same rounds as a fourth kind: its processor seconds and calls per
// component (before_s, before_calls) beside ours, and its output checked
// byte for byte against ours (the creation date blanked).
// floor_start, a program linked with CFITSIO that only has it set itself
// up, takes its turn too: its processor seconds (start_s) are the fixed
// cost of starting and ending such a process (loading and initialising
// the thirty-odd shared libraries CFITSIO needs; on a virtual machine
// whose page faults are dear, most of a run of 10^3 components), paid by
// the tool and floor_fits alike; us_per_component is the tool's whole run
// over the components.  Each kind also runs over a catalogue of one
// component (its start, its connection, its output table: every cost of
// a run that is not a component's): net_us_per_component and
// floor_net_us_per_component are the tool's and the floor's time for each
// component beyond that first one, which is what stays flat from 10^3 to
// 10^5 components (net_ir_per_component, floor_net_ir_per_component the
// same in instructions).
//
// WideRunVsFloor: the same at 10^3 components over throughput files of 100
// columns (each file's own, then others the tool scores with them), the
// tool against floor_fits for each component beyond the first, in
// instructions (goal 1.25x) and processor time (informs).
#include <benchmark/benchmark.h>
#include <fitsio.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_instructions.h"
#include "demo_catalogue.h"
#include "standin/standin.h"

namespace {

using Clock = std::chrono::steady_clock;

double secs(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// The tool's four statements, each known by a text only it contains.
const char* const kStatements[4] = {"into #temp1", "create unique nonclustered index",
                                    "order by b.compname", "drop table #temp1"};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// An output file (FITS or .tab) with the date of its creation-time keyword
// blanked, so that runs can be compared byte for byte.
std::string output(const std::string& path) {
  std::string s = slurp(path);
  const std::string key = "Created on ";
  const std::size_t at = s.find(key);
  if (at != std::string::npos) {
    const std::size_t from = at + key.size();
    s.replace(from, std::min<std::size_t>(32, s.size() - from), std::min<std::size_t>(32, s.size() - from), ' ');
  }
  return s;
}

struct Child {
  double seconds = 0;
  long maxrss_kb = 0;
  double cpu_s = 0;  // user and system seconds of the quorel process
  int status = -1;
  std::string err;
};

// Runs `program` with `args`, in the environment of a run of the tool
// against the server whose MERROW home is `home` (named ORVO_TEST) when
// `home` is not empty; wall time and the program's own peak memory and
// processor time (through rss_launch: wait4 on a child forked from this
// benchmark would count the benchmark's size).  With `under` (a command
// line, e.g. `strace -f -c -o FILE --`), the program runs under that
// command instead (peak and processor time are then not known).
Child run_program(const std::string& dir, const std::string& home, const std::string& program,
                  const std::vector<std::string>& args, const std::vector<std::string>& under = {}) {
  const std::string out = dir + "/stdout", err = dir + "/stderr", rss = dir + "/maxrss";
  Child c;
  auto t0 = Clock::now();
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (!home.empty()) {
      ::setenv("MERROW", home.c_str(), 1);
      ::setenv("ORVO_SERVER_2", "ORVO_TEST", 1);
      ::setenv("ORVO_DB", "orvo_ops", 1);
      for (const char* v : {"ORVO_USER", "DSQUERY", "ORVO_DEBUG"}) ::unsetenv(v);
    }
    if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) ::_exit(126);
    std::vector<std::string> line = under.empty() ? std::vector<std::string>{RSS_LAUNCH_EXE, rss} : under;
    line.push_back(program);
    line.insert(line.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : line) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) throw std::runtime_error("waitpid failed");
  auto t1 = Clock::now();
  c.seconds = secs(t0, t1);
  if (under.empty()) {
    std::istringstream usage(slurp(rss));
    double user = 0, sys = 0;
    usage >> c.maxrss_kb >> user >> sys;
    c.cpu_s = user + sys;
  }
  c.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  c.err = slurp(err);
  return c;
}

// Runs quorel with `args` against the server whose MERROW home is `home`.
Child run_quorel(const std::string& dir, const std::string& home, const std::vector<std::string>& args) {
  return run_program(dir, home, QUOREL_EXE, args);
}

// One installation of `components` components (in the root the tool was
// built with; removed again afterwards) with its three servers: the real
// one, one that records the four replies, one that replays them.
struct Installation {
  std::string dir, db, out;
  std::unique_ptr<standin::StandinServer> server, replay;
  std::string home, replay_home;
  double make_demo_s = 0, start_s = 0;
  std::string reference;  // output of the recording run
  ~Installation() {
    server.reset();
    replay.reset();
    if (!dir.empty()) standin::remove_tree(dir);
    standin::remove_tree(ORVO_ROOT_DIR);
  }
};

std::string script(const std::string& dir, const char* action) {
  std::string s;
  for (int i = 0; i < 4; ++i)
    s += std::string("batch \"") + kStatements[i] + "\" " + action + " " +
         standin::script_file_name(dir + "/reply" + std::to_string(i + 1) + ".bin") + "\n";
  return s;
}

void check_run(const Child& c, const std::string& what) {
  if (c.status != 0) throw std::runtime_error(what + ": quorel exit " + std::to_string(c.status) + ": " + c.err);
}

// The columns of a wide throughput file (widen()).
constexpr int kWideColumns = 100;

// Rewrites every throughput file of the installation at `root` with
// kWideColumns columns: its own, then columns "ZOR_BAND_001", ... of the
// same rows, which the tool scores with the others.
void widen(const std::string& root) {
  const std::filesystem::path dir = root + "tables/thru/";
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() != ".fits") continue;
    const std::string path = e.path().string();
    std::vector<std::string> names;
    fitsfile* f = nullptr;
    int status = 0, ncols = 0;
    fits_open_table(&f, path.c_str(), READONLY, &status);
    fits_get_num_cols(f, &ncols, &status);
    for (int c = 1; c <= ncols && status == 0; ++c) {
      char name[FLEN_VALUE] = {};
      fits_read_key(f, TSTRING, ("TTYPE" + std::to_string(c)).c_str(), name, nullptr, &status);
      names.push_back(name);
    }
    int closed = 0;
    if (f != nullptr) fits_close_file(f, &closed);
    if (status != 0 || closed != 0) throw std::runtime_error("cannot read the columns of " + path);
    for (int n = 1; static_cast<int>(names.size()) < kWideColumns; ++n) {
      char name[24];
      std::snprintf(name, sizeof name, "ZOR_BAND_%03d", n);
      names.push_back(name);
    }
    demo::write_throughput_fits(path, names);
  }
}

std::unique_ptr<Installation> install(int components, bool wide = false) {
  auto in = std::make_unique<Installation>();
  in->dir = standin::make_temp_dir("bench-run");
  in->db = in->dir + "/catalogue.sqlite";
  in->out = in->dir + "/complist.fits";
  const std::string root = ORVO_ROOT_DIR;
  standin::remove_tree(root);
  auto t0 = Clock::now();
  demo::make_demo(root, in->db, components);
  if (wide) widen(root);
  auto t1 = Clock::now();
  standin::ServerOptions o;
  o.db_path = in->db;
  in->server = std::make_unique<standin::StandinServer>(o);
  auto t2 = Clock::now();
  in->home = in->server->make_home("ORVO_TEST");
  in->make_demo_s = secs(t0, t1);
  in->start_s = secs(t1, t2);

  // Record the four replies once, on a server of their own.
  {
    standin::ServerOptions r = o;
    r.script = script(in->dir, "record");
    standin::StandinServer rec(r);
    Child c = run_quorel(in->dir, rec.make_home("ORVO_TEST"), {in->out});
    check_run(c, "recording run");
    in->reference = output(in->out);
    std::remove(in->out.c_str());
  }
  standin::ServerOptions p = o;  // the database still answers "use"
  p.script = script(in->dir, "replay");
  in->replay = std::make_unique<standin::StandinServer>(p);
  in->replay_home = in->replay->make_home("ORVO_TEST");
  return in;
}

// The installation of install(components), or none once `state` is marked
// skipped with the reason it could not be made.
std::unique_ptr<Installation> install_or_skip(benchmark::State& state, int components) {
  try {
    return install(components);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return nullptr;
  }
}

void BM_WholeRunVsReplay(benchmark::State& state) {
  const int components = static_cast<int>(state.range(0));
  std::unique_ptr<Installation> in = install_or_skip(state, components);
  if (!in) return;
  double run_s = 0, replay_s = 0;
  long run_rss = 0, replay_rss = 0;
  for (auto _ : state) {
    try {
      std::remove(in->out.c_str());
      Child real = run_quorel(in->dir, in->home, {in->out});
      check_run(real, "run");
      if (output(in->out) != in->reference) throw std::runtime_error("run output differs from the recorded run");
      std::remove(in->out.c_str());
      Child mem = run_quorel(in->dir, in->replay_home, {in->out});
      check_run(mem, "replayed run");
      if (output(in->out) != in->reference) throw std::runtime_error("replayed output differs from the real one");
      state.SetIterationTime(real.seconds);
      run_s += real.seconds;
      replay_s += mem.seconds;
      run_rss = std::max(run_rss, real.maxrss_kb);
      replay_rss = std::max(replay_rss, mem.maxrss_kb);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      break;
    }
  }
  const double n = static_cast<double>(state.iterations());
  if (n == 0 || run_s <= 0) return;
  state.counters["components"] = components;
  state.counters["run_s"] = run_s / n;
  state.counters["run_maxrss_kB"] = static_cast<double>(run_rss);
  state.counters["replay_s"] = replay_s / n;
  state.counters["replay_maxrss_kB"] = static_cast<double>(replay_rss);
  state.counters["tool_share"] = replay_s / run_s;
  state.counters["make_demo_s"] = in->make_demo_s;
  state.counters["server_start_s"] = in->start_s;
  state.counters["out_bytes"] = static_cast<double>(in->reference.size());
}

// The time a kind of run takes: the mean of its fastest quarter.  The
// machine's other work only ever adds time to a run, and does so in bursts
// that a mean or a median of a few runs would take in; the fastest single
// run leans on one lucky draw.
double fast_quarter(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = std::max<std::size_t>(1, v.size() / 4);
  double sum = 0;
  for (std::size_t i = 0; i < n && i < v.size(); ++i) sum += v[i];
  return v.empty() ? 0 : sum / static_cast<double>(n);
}

// The program `name` found on PATH ("" when none is).
std::string on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string d; std::getline(dirs, d, ':');) {
    const std::string p = d + "/" + name;
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  return "";
}

// True when the runs are also counted in instructions: valgrind is on the
// path and BENCH_INSTRUCTIONS is not "0".
bool counting_programs() {
  const char* want = std::getenv("BENCH_INSTRUCTIONS");
  return (want == nullptr || std::string(want) != "0") && !on_path("valgrind").empty();
}

// The instructions of one run under callgrind, made by `run(command)` with
// the command line to run the program under.  When BENCH_PROFILES names a
// directory, the profile is kept there as LABEL.callgrind (for
// callgrind_annotate).
template <class Run>
long long instructions_of(const std::string& dir, const std::string& label, Run&& run) {
  const std::string profile = dir + "/profile-" + label;
  run(bench::callgrind_command(profile));
  const long long n = bench::profile_instructions(profile);
  if (n < 0) throw std::runtime_error("no instruction count for " + label);
  const char* keep = std::getenv("BENCH_PROFILES");
  if (keep != nullptr && *keep != '\0') {
    std::filesystem::create_directories(keep);
    std::filesystem::copy_file(profile, std::string(keep) + "/" + label + ".callgrind",
                               std::filesystem::copy_options::overwrite_existing);
  }
  std::remove(profile.c_str());
  return n;
}

void TabVsFits(benchmark::State& state) {
  const int components = static_cast<int>(state.range(0));
  std::unique_ptr<Installation> in = install_or_skip(state, components);
  if (!in) return;
  const std::string tab = in->dir + "/complist.tab";
  std::string tab_reference;
  // Wall and processor seconds of each kind of run: .tab, FITS, and FITS
  // again (how far two runs of the same kind lie apart here).
  std::vector<double> wall[3], cpu[3];
  long tab_rss = 0, fits_rss = 0;
  int round = 0;
  // A run of `kind` (0 .tab, else FITS), under the command `under` when
  // one is given (its times then not kept).
  auto run = [&](int kind, const std::vector<std::string>& under = {}) {
    const std::string& out = kind == 0 ? tab : in->out;
    std::remove(out.c_str());
    Child c = run_program(in->dir, in->home, QUOREL_EXE, {out}, under);
    check_run(c, kind == 0 ? ".tab run" : "FITS run");
    if (kind == 0) {
      if (tab_reference.empty()) tab_reference = output(tab);
      if (output(tab) != tab_reference) throw std::runtime_error(".tab output differs between runs");
      tab_rss = std::max(tab_rss, c.maxrss_kb);
    } else {
      if (output(in->out) != in->reference) throw std::runtime_error("FITS output differs from the recorded run");
      fits_rss = std::max(fits_rss, c.maxrss_kb);
    }
    if (!under.empty()) return;
    if (kind == 0) state.SetIterationTime(c.seconds);
    wall[kind].push_back(c.seconds);
    cpu[kind].push_back(c.cpu_s);
  };
  for (auto _ : state) {
    try {
      // Each kind takes each place in a round in turn, so that none gains
      // from what another left in the caches.
      for (int i = 0; i < 3; ++i) run((round + i) % 3);
      ++round;
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
  }
  const double tab_s = fast_quarter(wall[0]), fits_s = fast_quarter(wall[1]);
  if (fits_s <= 0) return;
  // The goal (no slower) holds for a full-size run, read to the 2% by
  // which two FITS runs can lie apart here (fits_vs_fits shows it).
  state.counters["ours_s"] = tab_s;
  state.counters["base_s"] = fits_s;
  state.counters["ratio"] = tab_s / fits_s;
  state.counters["goal"] = components >= 10000 ? 1.02 : 0;
  state.counters["fits_vs_fits"] = fast_quarter(wall[2]) / fits_s;
  state.counters["tab_cpu_s"] = fast_quarter(cpu[0]);
  state.counters["fits_cpu_s"] = fast_quarter(cpu[1]);
  state.counters["tab_maxrss_kB"] = static_cast<double>(tab_rss);
  state.counters["fits_maxrss_kB"] = static_cast<double>(fits_rss);
  state.counters["tab_bytes"] = static_cast<double>(tab_reference.size());
  if (counting_programs()) {
    try {
      const std::string n = std::to_string(components);
      state.counters["ours_ir"] = double(instructions_of(
          in->dir, "tab-" + n, [&](const std::vector<std::string>& under) { run(0, under); }));
      state.counters["base_ir"] = double(instructions_of(
          in->dir, "fits-" + n, [&](const std::vector<std::string>& under) { run(1, under); }));
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
    }
  }
}

BENCHMARK(TabVsFits)->Arg(100)->Arg(10000)->Iterations(24)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- RunVsFloors ---------------------------------------------------------------

// The logical directories of the installation at `root` (its
// directory.dat: "name<TAB>directory", directories relative to the root).
std::map<std::string, std::string> logical_dirs(const std::string& root) {
  std::map<std::string, std::string> dirs;
  std::istringstream in(slurp(root + "tools/data/directory.dat"));
  for (std::string line; std::getline(in, line);) {
    const std::size_t tab = line.find('\t');
    if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
    const std::string dir = line.substr(tab + 1);
    dirs[line.substr(0, tab)] = dir[0] == '/' ? dir : root + dir;
  }
  return dirs;
}

void check_fits(int status, const std::string& what) {
  if (status == 0) return;
  char text[FLEN_STATUS] = {};
  fits_get_errstatus(status, text);
  throw std::runtime_error(what + ": " + text);
}

// The rows file of the floor programs (bench/floor_rows.h) from the tool's
// output `fits` (its FILENAME cells name each row's throughput file and
// column) in the installation at `root`.
std::string floor_rows_of(const std::string& fits, const std::string& root) {
  const std::map<std::string, std::string> dirs = logical_dirs(root);
  int status = 0, ncols = 0;
  long nrows = 0;
  fitsfile* f = nullptr;
  fits_open_table(&f, fits.c_str(), READONLY, &status);
  fits_get_num_cols(f, &ncols, &status);
  fits_get_num_rows(f, &nrows, &status);
  check_fits(status, "the output's size");
  std::vector<std::string> names(ncols), forms(ncols);
  std::vector<std::vector<std::string>> cells(ncols, std::vector<std::string>(nrows));
  int file_col = -1;
  for (int c = 0; c < ncols; ++c) {
    char name[FLEN_VALUE] = {}, form[FLEN_VALUE] = {};
    const std::string n = std::to_string(c + 1);
    fits_read_key(f, TSTRING, ("TTYPE" + n).c_str(), name, nullptr, &status);
    fits_read_key(f, TSTRING, ("TFORM" + n).c_str(), form, nullptr, &status);
    names[c] = name;
    forms[c] = form;
    if (names[c] == "FILENAME") file_col = c;
    long width = 0;
    int type = 0;
    long repeat = 0;
    fits_get_coltype(f, c + 1, &type, &repeat, &width, &status);
    std::vector<std::vector<char>> buf(nrows, std::vector<char>(static_cast<std::size_t>(repeat) + 1));
    std::vector<char*> ptrs;
    for (auto& b : buf) ptrs.push_back(b.data());
    int anynul = 0;
    fits_read_col_str(f, c + 1, 1, 1, nrows, nullptr, ptrs.data(), &anynul, &status);
    for (long r = 0; r < nrows; ++r) cells[c][r] = ptrs[r];
  }
  int closed = 0;
  fits_close_file(f, &closed);
  check_fits(status ? status : closed, "the output's cells");
  if (file_col < 0) throw std::runtime_error("the output has no FILENAME column");
  std::string rows;
  auto line = [&](const std::vector<std::string>& v) {
    for (std::size_t i = 0; i < v.size(); ++i) rows += (i ? "\t" : "") + v[i];
    rows += '\n';
  };
  line(names);
  line(forms);
  for (long r = 0; r < nrows; ++r) {
    std::string file = cells[file_col][r].substr(0, cells[file_col][r].find('['));
    const std::size_t dollar = file.find('$');
    if (dollar != std::string::npos) {
      auto d = dirs.find(file.substr(0, dollar));
      if (d == dirs.end()) throw std::runtime_error("no logical directory for " + file);
      file = d->second + file.substr(dollar + 1);
    }
    std::vector<std::string> fields{file};
    for (int c = 0; c < ncols; ++c) {
      if (cells[c][r].find_first_of("\t\n") != std::string::npos) throw std::runtime_error("a cell holds a tab");
      fields.push_back(cells[c][r]);
    }
    line(fields);
  }
  return rows;
}

void spill(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// The system calls counted in a `strace -c` summary (its "total" line).
double calls_in(const std::string& summary) {
  std::istringstream in(summary);
  double calls = -1;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    if (w.size() >= 5 && w.back() == "total") calls = std::stod(w[3]);
  }
  if (calls < 0) throw std::runtime_error("no total in the strace summary");
  return calls;
}

// The figures of one size, measured once for both rows.
struct Floors {
  std::string error;  // why nothing was measured
  double tool_cpu = 0, fits_cpu = 0, raw_cpu = 0, before_cpu = 0, start_cpu = 0;  // fastest quarters
  double tool_wall = 0;
  double tool_calls = -1, fits_calls = -1, raw_calls = -1, before_calls = -1;  // per component; -1: not counted
  long tool_rss = 0;
  int rounds = 0;
  // Instructions of a whole run of each kind (the tool, floor_fits,
  // floor_raw, the tool before, floor_start); -1: not counted.
  long long ir[5] = {-1, -1, -1, -1, -1};
};

Floors measure_floors(int components, bool wide) {
  Floors m;
  std::unique_ptr<Installation> in;
  try {
    in = install(components, wide);
    const std::string rows = in->dir + "/floor-rows.txt", bytes = in->dir + "/reference.fits";
    spill(bytes, in->reference);
    spill(rows, floor_rows_of(bytes, ORVO_ROOT_DIR));
    const std::string fits_out = in->dir + "/floor.fits", raw_out = in->dir + "/floor.raw";
    const char* before = std::getenv("QUOREL_BEFORE");
    const bool with_before = before != nullptr && *before != '\0';
    // Kinds: 0 the tool, 1 floor_fits, 2 floor_raw, 3 the tool before, 4 floor_start.
    std::vector<int> order{0, 1, 2};
    if (with_before) order.push_back(3);
    order.push_back(4);
    const int kinds = static_cast<int>(order.size());
    std::vector<double> cpu[5], wall;
    auto run = [&](int kind, const std::vector<std::string>& under = {}) {
      Child c;
      if (kind == 0 || kind == 3) {
        std::remove(in->out.c_str());
        c = run_program(in->dir, in->replay_home, kind == 0 ? QUOREL_EXE : before, {in->out}, under);
        check_run(c, kind == 0 ? "run" : "run of the tool before");
        if (output(in->out) != in->reference)
          throw std::runtime_error(kind == 0 ? "run output differs from the recorded run"
                                             : "the output of the tool before differs from ours");
      } else if (kind == 4) {
        c = run_program(in->dir, "", FLOOR_START_EXE, {}, under);
        if (c.status != 0) throw std::runtime_error("floor_start: exit " + std::to_string(c.status));
      } else {
        c = kind == 1 ? run_program(in->dir, "", FLOOR_FITS_EXE, {rows, fits_out}, under)
                      : run_program(in->dir, "", FLOOR_RAW_EXE, {rows, bytes, raw_out}, under);
        if (c.status != 0) throw std::runtime_error(std::string(kind == 1 ? "floor_fits" : "floor_raw") + ": " + c.err);
      }
      if (under.empty()) {
        cpu[kind].push_back(c.cpu_s);
        if (kind == 0) {
          wall.push_back(c.seconds);
          m.tool_rss = std::max(m.tool_rss, c.maxrss_kb);
        }
      }
    };
    // Each kind takes each place in a round in turn.
    m.rounds = components >= 100000 ? 4 : 12;
    for (int round = 0; round < m.rounds; ++round)
      for (int i = 0; i < kinds; ++i) run(order[(round + i) % kinds]);
    m.tool_cpu = fast_quarter(cpu[0]);
    m.fits_cpu = fast_quarter(cpu[1]);
    m.raw_cpu = fast_quarter(cpu[2]);
    if (with_before) m.before_cpu = fast_quarter(cpu[3]);
    m.start_cpu = fast_quarter(cpu[4]);
    m.tool_wall = fast_quarter(wall);
    if (!on_path("strace").empty()) {
      double* calls[4] = {&m.tool_calls, &m.fits_calls, &m.raw_calls, &m.before_calls};
      for (int kind = 0; kind < (with_before ? 4 : 3); ++kind) {
        const std::string summary = in->dir + "/calls-" + std::to_string(kind);
        run(kind, {"strace", "-f", "-c", "-o", summary, "--"});
        *calls[kind] = calls_in(slurp(summary)) / components;
      }
    }
    if (counting_programs()) {
      // The floor programs' input goes with their profiles, for runs of
      // them under other tools.
      const char* keep = std::getenv("BENCH_PROFILES");
      if (keep != nullptr && *keep != '\0') {
        std::filesystem::create_directories(keep);
        std::filesystem::copy_file(rows,
                                   std::string(keep) + (wide ? "/wide-" : "/run-") + std::to_string(components) +
                                       "-rows.txt",
                                   std::filesystem::copy_options::overwrite_existing);
      }
      static const char* const kKinds[5] = {"quorel", "floor_fits", "floor_raw", "before", "floor_start"};
      const std::string label = std::string(wide ? "wide-" : "run-") + std::to_string(components) + "-";
      for (int kind : order)
        m.ir[kind] = instructions_of(in->dir, label + kKinds[kind],
                                     [&](const std::vector<std::string>& under) { run(kind, under); });
    }
  } catch (const std::exception& e) {
    m.error = e.what();
  }
  return m;
}

// The figures of `components` (over wide throughput files with `wide`),
// measured by the first row that asks.
const Floors& floors(int components, bool wide = false) {
  static std::map<std::pair<int, bool>, Floors> measured;
  const std::pair<int, bool> key{components, wide};
  auto it = measured.find(key);
  if (it == measured.end()) it = measured.emplace(key, measure_floors(components, wide)).first;
  return it->second;
}

// The work of a run for each component beyond the first: the figure of
// `components` less that of one component (the start of the program, its
// connection, its output table) over the components after the first.
double beyond_the_first(double of_components, double of_one, int components) {
  return (of_components - of_one) / (components - 1);
}

// Times the benchmark's one iteration with the tool's wall time over
// `components`; false (the row skipped, with the error) where either the
// run of `components` or that of one component failed.
bool timed_runs(benchmark::State& state, const Floors& m, const Floors& one) {
  for (auto _ : state) {
    for (const Floors* f : {&m, &one}) {
      if (!f->error.empty()) {
        state.SkipWithError(f->error.c_str());
        return false;
      }
    }
    state.SetIterationTime(m.tool_wall);
  }
  return true;
}

void RunVsFloors(benchmark::State& state, bool fits) {
  const int components = static_cast<int>(state.range(0));
  const Floors& m = floors(components);
  const Floors& one = floors(1);
  if (!timed_runs(state, m, one)) return;
  const double base = fits ? m.fits_cpu : m.raw_cpu;
  if (base <= 0) return;
  state.counters["ours_s"] = m.tool_cpu;
  state.counters["base_s"] = base;
  state.counters["ratio"] = m.tool_cpu / base;
  state.counters["goal"] = fits ? 1.1 : 0;
  state.counters["rounds"] = m.rounds;
  state.counters["us_per_component"] = m.tool_cpu / components * 1e6;
  state.counters["start_s"] = m.start_cpu;
  state.counters["net_us_per_component"] = beyond_the_first(m.tool_cpu, one.tool_cpu, components) * 1e6;
  state.counters["floor_net_us_per_component"] =
      beyond_the_first(fits ? m.fits_cpu : m.raw_cpu, fits ? one.fits_cpu : one.raw_cpu, components) * 1e6;
  state.counters["run_maxrss_kB"] = static_cast<double>(m.tool_rss);
  if (m.tool_calls >= 0) {
    state.counters["ours_calls"] = m.tool_calls;
    state.counters["base_calls"] = fits ? m.fits_calls : m.raw_calls;
    if (fits) state.counters["calls_goal"] = 11;
  }
  if (m.ir[0] >= 0) {
    const double ours_ir = double(m.ir[0]), base_ir = double(m.ir[fits ? 1 : 2]), start_ir = double(m.ir[4]);
    state.counters["ours_ir"] = ours_ir;
    state.counters["base_ir"] = base_ir;
    state.counters["start_ir"] = start_ir;
    if (one.ir[0] >= 0) {
      state.counters["net_ir_per_component"] = beyond_the_first(ours_ir, double(one.ir[0]), components);
      state.counters["floor_net_ir_per_component"] =
          beyond_the_first(base_ir, double(one.ir[fits ? 1 : 2]), components);
    }
    if (m.ir[3] >= 0) state.counters["before_ir"] = double(m.ir[3]);
  }
  if (m.before_cpu > 0) {
    state.counters["before_s"] = m.before_cpu;
    state.counters["before_ratio"] = m.before_cpu / base;
    if (m.before_calls >= 0) state.counters["before_calls"] = m.before_calls;
  }
}

BENCHMARK_CAPTURE(RunVsFloors, fits, true)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunVsFloors, raw, false)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);


// The tool's whole run over throughput files of kWideColumns columns (the
// floor scoring the same columns), each component beyond the first, in
// instructions (goal 1.25x) and processor time (informs).
void WideRunVsFloor(benchmark::State& state) {
  const int components = static_cast<int>(state.range(0));
  const Floors& m = floors(components, true);
  const Floors& one = floors(1, true);
  if (!timed_runs(state, m, one)) return;
  const double ours = beyond_the_first(m.tool_cpu, one.tool_cpu, components);
  const double base = beyond_the_first(m.fits_cpu, one.fits_cpu, components);
  if (base <= 0) return;
  state.counters["ours_s"] = ours;
  state.counters["base_s"] = base;
  state.counters["ratio"] = ours / base;
  state.counters["goal"] = 0;
  state.counters["rounds"] = m.rounds;
  state.counters["columns"] = kWideColumns;
  if (m.tool_calls >= 0) {
    state.counters["ours_calls"] = m.tool_calls;
    state.counters["base_calls"] = m.fits_calls;
  }
  if (m.ir[0] >= 0 && one.ir[0] >= 0) {
    state.counters["ours_ir"] = beyond_the_first(double(m.ir[0]), double(one.ir[0]), components);
    state.counters["base_ir"] = beyond_the_first(double(m.ir[1]), double(one.ir[1]), components);
    state.counters["ir_goal"] = 1.25;
    state.counters["whole_ir"] = double(m.ir[0]);
    state.counters["floor_whole_ir"] = double(m.ir[1]);
    state.counters["one_ir"] = double(one.ir[0]);
    state.counters["floor_one_ir"] = double(one.ir[1]);
  }
}

BENCHMARK(WideRunVsFloor)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK(BM_WholeRunVsReplay)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_WholeRunVsReplay)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Under scripts/bench.sh's callgrind pass nothing is run: the sides here
  // are whole programs, which the runs above count themselves.
  if (bench::counting()) return 0;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
