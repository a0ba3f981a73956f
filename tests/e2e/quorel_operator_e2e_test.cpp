// End to end: the tool as operators meet it.  A closed pipe on its
// standard output ends the run with one message and status 255; every
// refusal names what it refused and why (the output that cannot be
// written, a catalogue file that cannot be read, a throughput file that
// cannot be opened, a server host that does not resolve); a second run onto
// the same output name does what the README says of each format; a run
// that finds no /proc writes its output as any other.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "testbed/scratch/child_wait.h"
#include "testbed/scratch/no_proc.h"
#include "testbed/scratch/scratch_dir.h"

using e2e::Installation;
using e2e::many_components;
using e2e::run_quorel;
using e2e::write_many_table;

namespace {

using Files = std::map<std::string, std::string>;

// The second user the tests act as, as root.
constexpr int kOther = 65534;

// How a run into a closed pipe ended.
struct PipeRun {
  int status = -1;  // 128 + the signal that killed it
  std::string first_line;
  std::string err;
};

// This process's environment with `env` laid over it (an empty value
// unsets the variable), as "NAME=value" texts.
std::vector<std::string> environment_with(const std::map<std::string, std::string>& env) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (env.count(entry.substr(0, entry.find('='))) == 0) out.push_back(entry);
  }
  for (const auto& [name, value] : env)
    if (!value.empty()) out.push_back(name + "=" + value);
  return out;
}

// Runs the tool with its standard output into a pipe whose reader takes
// the first line and goes away, as `quorel STDOUT | head -1` does.  Runs
// go several at a time, from threads: all the child needs is made before
// the fork, and its pipe is never inherited by another run's tool (which
// would keep a reader).
PipeRun run_into_closed_pipe(const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env) {
  std::vector<std::string> words = {QUOREL_EXE};
  words.insert(words.end(), args.begin(), args.end());
  const std::vector<std::string> environment = environment_with(env);
  std::vector<char*> argv, envp;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  const std::string dir = standin::make_temp_dir("quorel-pipe");
  const int err = ::open((dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int out[2];
  if (err < 0 || ::pipe2(out, O_CLOEXEC) != 0)
    throw std::runtime_error("cannot make the run's files");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (::dup2(out[1], STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(err);
  ::close(out[1]);
  PipeRun r;
  char c;
  for (ssize_t n; (n = ::read(out[0], &c, 1)) != 0 && c != '\n';)
    if (n > 0)
      r.first_line += c;
    else if (errno != EINTR)
      break;
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ifstream in(dir + "/err");
  r.err.assign(std::istreambuf_iterator<char>(in), {});
  standin::remove_tree(dir);
  return r;
}

void make_dir(const std::string& path, mode_t mode = 0755) {
  ASSERT_EQ(::mkdir(path.c_str(), mode), 0) << path << ": " << std::strerror(errno);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// Lets the second user reach the installation: the server's home and the
// test's directory (private, as made), the output directory `out` writable.
void open_to_other_user(const Installation& inst, const std::map<std::string, std::string>& env,
                        const std::string& out) {
  const std::string home = env.at("MERROW");
  for (const std::string& d : {home.substr(0, home.rfind('/')), home, inst.dir()})
    ::chmod(d.c_str(), 0755);
  ::chmod(out.c_str(), 0777);
}

}  // namespace

// `quorel STDOUT | head -1` with 5,000 components, twenty times (four at a
// time): the reader goes after the first line, and the tool ends, every
// time, with one fatal message and status 255 (-1), never with a crash.
// Nothing here waits on purpose, so the runs keep the nominal waits: four
// catalogue queries of 5,000 components at once may take a loaded machine
// longer than a shortened time-out.
TEST(QuorelOperator, AClosedPipeEndsTheRunWithOneMessage) {
  Installation inst(many_components(5000), {});
  write_many_table();
  auto env = inst.env();
  env["QUOREL_TIME_SCALE"] = "";
  std::vector<PipeRun> runs;
  for (int batch = 0; batch < 5; ++batch) {
    std::vector<std::future<PipeRun>> now;
    for (int k = 0; k < 4; ++k)
      now.push_back(std::async(std::launch::async, [&] {
        return run_into_closed_pipe({"ext=txt", "STDOUT"}, env);
      }));
    for (auto& f : now) runs.push_back(f.get());
  }
  const std::string one = "VOS fatal error: Write to IPC with no reader (504)\nAborting...\n";
  for (std::size_t run = 0; run < runs.size(); ++run) {
    const PipeRun& r = runs[run];
    EXPECT_EQ(r.status, 255) << "run " << run;
    EXPECT_TRUE(r.err == one) << "run " << run << ": "
                              << std::count(r.err.begin(), r.err.end(), '\n') << " lines:\n"
                              << r.err.substr(0, 300);
    EXPECT_FALSE(r.first_line.empty()) << "run " << run;
  }
}

// A listing on the standard output that the system will not take: a
// device that is full (/dev/full) and a file past the file-size limit.
// The run ends with status 1 and one line that names STDOUT once and
// gives the system's reason.
TEST(QuorelOperator, AListingTheSystemWillNotTakeSaysWhyNamingTheStreamOnce) {
  Installation inst(many_components(300), {});
  write_many_table();
  const auto env = inst.env();
  const struct {
    const char* into;
    long limit;  // RLIMIT_FSIZE, bytes; -1: none
    const char* reason;
  } cases[] = {{"/dev/full", -1, "No space left on device"}, {"listing", 4096, "File too large"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.into);
    const std::string into = c.into[0] == '/' ? c.into : inst.dir() + "/" + c.into;
    const std::string err = inst.dir() + "/err";
    const pid_t pid = ::fork();
    if (pid == 0) {
      struct rlimit lim {static_cast<rlim_t>(c.limit), static_cast<rlim_t>(c.limit)};
      if (!std::freopen(into.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr) ||
          (c.limit >= 0 && ::setrlimit(RLIMIT_FSIZE, &lim) != 0))
        ::_exit(126);
      e2e::exec_quorel({"ext=txt", "STDOUT"}, env);
    }
    const quorel_testing::Reaped r = quorel_testing::reap(pid, quorel_testing::child_deadline());
    ASSERT_FALSE(r.killed) << "the run did not end";
    std::ifstream in(err);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(r.shown(), 1) << said;
    EXPECT_EQ(said, std::string("Cannot write to file (STDOUT): ") + c.reason + "\n");
  }
}

namespace {

// An output the tool cannot write, and the library's reason it gives.
struct Refusal {
  const char* what;
  // Makes what is in the way in the output directory; returns the output
  // name (relative to the directory).
  std::function<std::string(const std::string& dir)> prepare;
  bool other_user;     // run as the second user
  const char* reason;  // "%s" stands for the output's path
};

std::string reason_for(const char* reason, const std::string& path) {
  std::string r = reason;
  const std::size_t at = r.find("%s");
  return at == std::string::npos ? r : r.replace(at, 2, path);
}

// Runs each case against a fresh directory `dir` in the installation's
// folder: status 1, the tool's message naming the output with the
// library's reason, the directory as it was.  The output is named
// relative to the installation's folder, made the tool's current
// directory, so that the message, which names it twice, stays within the
// bound of the tool's message lines whatever the temporary folder.
void expect_refusals(Installation& inst, const std::string& dir,
                     const std::vector<Refusal>& cases) {
  const quorel_testing::InDirectory here(inst.dir());
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::put_back(inst.dir() + "/" + dir, {});
    const std::string path = dir + "/" + c.prepare(dir);
    auto env = inst.env();
    if (c.other_user) open_to_other_user(inst, env, dir);
    const Files before = e2e::snapshot(dir);
    const auto r = run_quorel({path}, env, -1, c.other_user ? kOther : -1);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "Cannot write to file (" + path + "): " + reason_for(c.reason, path) + "\n");
    EXPECT_TRUE(e2e::snapshot(dir) == before) << "the refused run left changes";
  }
}

}  // namespace

// Each output the tool cannot write is refused naming it, with the
// library's reason.
TEST(QuorelOperator, AnOutputThatCannotBeWrittenSaysWhy) {
  Installation inst = e2e::small_installation();
  const std::string dir = inst.dir() + "/out";
  const auto make = [](const char* name, mode_t mode) {
    return [=](const std::string& d) {
      make_dir(d + "/" + name, mode);
      return std::string(name);
    };
  };
  const std::vector<Refusal> cases = {
      {"a missing directory",
       [](const std::string&) { return std::string("no/such/complist.fits"); }, false,
       "Cannot open file (%s): No such file or directory"},
      {"a directory at a FITS name", make("complist.fits", 0755), false,
       "Cannot open file (%s): Is a directory"},
      {"a directory at a binary name", make("complist.tab", 0755), false,
       "Cannot open file (%s): Is a directory"},
      {"a link to a directory at the name",
       [](const std::string& d) {
         make_dir(d + "/elsewhere");
         ::symlink("elsewhere", (d + "/complist.fits").c_str());
         return std::string("complist.fits");
       },
       false, "File already exists (%s)"},
      {"a FIFO at the name",
       [](const std::string& d) {
         ::mkfifo((d + "/complist.fits").c_str(), 0644);
         return std::string("complist.fits");
       },
       false, "Cannot open file (%s): it is not a regular file"},
      {"a file that is no FITS file at a FITS name",
       [](const std::string& d) {
         standin::write_text_file(d + "/complist.fits", "not a FITS file\n");
         return std::string("complist.fits");
       },
       false, "File already exists (%s)"},
      {"a directory the user may not write, FITS",
       [](const std::string& d) {
         make_dir(d + "/closed", 0755);
         return std::string("closed/complist.fits");
       },
       true, "Cannot open file (%s): Permission denied"},
      {"a directory the user may not write, binary",
       [](const std::string& d) {
         make_dir(d + "/closed", 0755);
         return std::string("closed/complist.tab");
       },
       true, "Cannot open file (%s): Permission denied"},
  };
  expect_refusals(inst, "out", cases);

  // A second run onto a binary table: the library never writes a new table
  // over a file.  Named as in expect_refusals.
  const quorel_testing::InDirectory here(inst.dir());
  e2e::put_back(dir, {});
  ASSERT_EQ(run_quorel({"out/complist.tab"}, inst.env()).status, 0);
  const Files first = e2e::snapshot(dir);
  const auto again = run_quorel({"out/complist.tab"}, inst.env());
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err,
            "Cannot write to file (out/complist.tab): File already exists (out/complist.tab)\n");
  EXPECT_TRUE(e2e::snapshot(dir) == first);
}

// A full disk and a read-only file system (a small memory file system the
// test mounts, which needs the super-user).
TEST(QuorelOperator, AFullOrReadOnlyFileSystemSaysWhy) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the super-user to mount a file system";
  Installation inst = e2e::small_installation();
  const std::string dir = inst.dir() + "/m";
  make_dir(dir);
  if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0) {
    if (errno == EPERM) GTEST_SKIP() << "may not mount a file system here";
    FAIL() << std::strerror(errno);
  }
  struct Unmount {
    std::string dir;
    ~Unmount() { ::umount2(dir.c_str(), MNT_DETACH); }
  } unmount{dir};
  // Outputs named relative to the installation's folder, as in
  // expect_refusals.
  const quorel_testing::InDirectory here(inst.dir());
  for (const char* name : {"complist.fits", "complist.tab"}) {
    SCOPED_TRACE(name);
    // Every block taken but what the new file's first bytes need.
    standin::write_text_file(dir + "/filler", std::string(62 << 10, 'f'));
    const Files before = e2e::snapshot(dir);
    const std::string path = std::string("m/") + name;
    const auto r = run_quorel({path}, inst.env());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.rfind("Cannot write to file (" + path + "): ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("No space left on device\n"), std::string::npos) << r.err;
    EXPECT_TRUE(e2e::snapshot(dir) == before) << "the refused run left changes";
    std::remove((dir + "/filler").c_str());
  }
  ASSERT_EQ(::mount("tmpfs", dir.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0)
      << std::strerror(errno);
  for (const char* name : {"complist.fits", "complist.tab"}) {
    const std::string path = std::string("m/") + name;
    const auto r = run_quorel({path}, inst.env());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "Cannot write to file (" + path + "): Cannot open file (" + path +
                         "): Read-only file system\n");
  }
}

// A catalogue file that opens but cannot be read (a directory at its
// name) is refused as one that cannot be opened, with the reason: never
// taken as an empty catalogue that blames the data.
TEST(QuorelOperator, ACatalogueThatCannotBeReadSaysWhy) {
  for (const char* file : {"thrucat.dat", "directory.dat"}) {
    SCOPED_TRACE(file);
    Installation inst = e2e::small_installation();
    const std::string path = e2e::orvo_root() + "tools/data/" + file;
    ASSERT_EQ(std::remove(path.c_str()), 0);
    make_dir(path);
    const std::string out = inst.dir() + "/complist.fits";
    const auto r = run_quorel({out}, inst.env());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Cannot open file (" + path + "): Is a directory\n");
    EXPECT_FALSE(e2e::file_exists(out));
  }
}

// A throughput file that cannot be opened is named as the catalogue gives
// it and as translated, with the system's reason: one that is missing, one
// the user may not read, one in a directory the user may not search.
TEST(QuorelOperator, AThroughputFileThatCannotBeOpenedSaysWhy) {
  struct Case {
    const char* what;
    std::function<void(const std::string& thru)> prepare;
    bool other_user;
    const char* reason;
  };
  const Case cases[] = {
      {"missing", [](const std::string& thru) { std::remove((thru + "a_thr.fits").c_str()); },
       false, "No such file or directory"},
      {"not to be read by the user",
       [](const std::string& thru) { ::chmod((thru + "a_thr.fits").c_str(), 0600); }, true,
       "Permission denied"},
      {"in a directory the user may not search",
       [](const std::string& thru) { ::chmod(thru.c_str(), 0700); }, true, "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Installation inst = e2e::small_installation();
    const std::string thru = e2e::orvo_root() + "tables/thru/";
    c.prepare(thru);
    const std::string outdir = inst.dir() + "/out";
    make_dir(outdir);
    auto env = inst.env();
    if (c.other_user) open_to_other_user(inst, env, outdir);
    const auto r = run_quorel({outdir + "/complist.fits"}, env, -1, c.other_user ? kOther : -1);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "Cannot open file (zthru$a_thr.fits): " + thru + "a_thr.fits: " + c.reason + "\n");
    EXPECT_FALSE(e2e::file_exists(outdir + "/complist.fits"));
  }
}

// A server host that does not resolve: the DB client's number for it is
// still "unknown network type", and its operating-system error names the
// host and the resolver's reason.
TEST(QuorelOperator, AnUnknownServerHostIsNamed) {
  Installation inst = e2e::small_installation();
  auto env = inst.env();
  std::ofstream(env["MERROW"] + "/interfaces")
      << "ORVO_TEST\n\tquery tcp ether zor-db.invalid 4100\n";
  const auto r = run_quorel({inst.dir() + "/complist.fits"}, env);
  EXPECT_EQ(r.status, 1);
  const std::string expected =
      "*** DB client error ***\n"
      "     (20055) Unknown network type found in interface file.\n"
      "*** Operating-system error ***\n";
  const std::size_t at = r.err.find(expected);
  ASSERT_NE(at, std::string::npos) << r.err;
  const std::string os_line = r.err.substr(
      at + expected.size(), r.err.find('\n', at + expected.size()) - at - expected.size());
  EXPECT_NE(os_line.find(") zor-db.invalid: "), std::string::npos) << os_line;
  EXPECT_FALSE(e2e::file_exists(inst.dir() + "/complist.fits"));
}

// A run that finds no /proc (in a mount namespace with an empty file
// system over it, as in a container) writes its output, FITS or binary,
// as the super-user and as another user: the table a run with /proc
// writes, and nothing beside it.
TEST(QuorelOperator, ARunWithoutProcWritesItsOutput) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the super-user to hide /proc";
  Installation inst = e2e::small_installation();
  const std::string dir = inst.dir() + "/out";
  make_dir(dir);
  for (const char* name : {"complist.fits", "complist.tab"}) {
    const std::string model = inst.dir() + "/" + name;
    ASSERT_EQ(run_quorel({model}, inst.env()).status, 0);
    const Files want = e2e::timeless({{"t", e2e::snapshot(inst.dir()).at(name)}});
    for (const int user : {-1, kOther}) {
      SCOPED_TRACE(std::string(name) + (user < 0 ? ", the super-user" : ", another user"));
      e2e::put_back(dir, {});
      auto env = inst.env();
      if (user >= 0) open_to_other_user(inst, env, dir);
      const auto r = run_quorel({dir + "/" + name}, env, -1, user, true);
      if (r.status == quorel_testing::kNoProcRefused) GTEST_SKIP() << "cannot hide /proc here: " << r.err;
      ASSERT_EQ(r.status, 0) << r.err;
      const Files made = e2e::snapshot(dir);
      ASSERT_EQ(made.size(), 1u) << "something beside the output";
      EXPECT_TRUE(e2e::timeless({{"t", made.begin()->second}}) == want);
      if (std::string(name) == "complist.fits") {
        EXPECT_EQ(e2e::read_fits(dir + "/" + name).rows, e2e::read_fits(model).rows);
      }
    }
    ::unlink(model.c_str());
  }
}

// A second run onto the same FITS output appends its table as a further
// extension; the first run's table stays as it was.
TEST(QuorelOperator, ASecondRunOntoAFitsOutputAddsAnExtension) {
  Installation inst = e2e::small_installation();
  const std::string out = inst.dir() + "/complist.fits";
  ASSERT_EQ(run_quorel({out}, inst.env()).status, 0);
  const auto first = e2e::read_fits(out);
  ASSERT_EQ(first.hdus, 2);
  const auto r = run_quorel({out}, inst.env());
  ASSERT_EQ(r.status, 0) << r.err;
  const auto second = e2e::read_fits(out);
  EXPECT_EQ(second.hdus, 3);
  EXPECT_EQ(second.rows, first.rows);  // the first extension, as before
}

// An output of more rows than one FITS block holds (17 of the tool's rows
// fill 2,880 bytes) takes its primary keywords after its rows, in a first
// run and in a second one onto the same file; CFITSIO reads every row.
TEST(QuorelOperator, AFitsOutputOfManyBlocksIsWrittenWhole) {
  Installation inst(many_components(60), {});
  write_many_table();
  const std::string out = inst.dir() + "/complist.fits";
  for (int run = 1; run <= 2; ++run) {
    const auto r = run_quorel({"ext=txt", out}, inst.env());
    ASSERT_EQ(r.status, 0) << "run " << run << ": " << r.err;
    const auto t = e2e::read_fits(out);
    ASSERT_EQ(t.hdus, run + 1);
    EXPECT_EQ(t.rows.size(), 60u) << "run " << run;
    EXPECT_EQ(t.values.count("INSTRUME"), 1u);
  }
}
