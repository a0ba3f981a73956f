// Support for the end-to-end tests: runs the real quorel binary against the
// stand-in server on a catalogue written for the test, in the installation
// root the tool was built with.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "demo_catalogue.h"
#include "testbed/scratch/child_wait.h"
#include "standin/standin.h"

namespace e2e {

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// How long a test waits for one run of the tool (traced or not) to end;
// a run still going then is killed (SIGKILL) and its test fails.
inline constexpr std::chrono::seconds kRunDeadline{120};
inline quorel_testing::Clock::time_point run_deadline() { return quorel_testing::Clock::now() + kRunDeadline; }

// What a run killed at its deadline adds to its standard error, for the
// test's message: that it hung, and its arguments.
std::string hung_run(const std::vector<std::string>& args);

// Runs the tool with `args` and extra environment settings (an empty value
// unsets the variable).  With a file-size limit (bytes, not negative) the
// tool runs with SIGXFSZ at its default and may grow no file past the
// limit; its standard output then goes nowhere.
// In a child process: sets the environment as run_quorel does and becomes
// the tool, run with `args` (exit 127 when it cannot).
[[noreturn]] void exec_quorel(const std::vector<std::string>& args,
                              const std::map<std::string, std::string>& env);

// With a user (not negative), the tool runs as that user and its group,
// without supplementary groups (the test runs as root).  `without_proc`:
// the tool finds no /proc (testbed/scratch/no_proc.h; the test runs as
// root); where that cannot be had, the status is
// quorel_testing::kNoProcRefused and `err` says why.
RunResult run_quorel(const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env, long file_size_limit = -1,
                     int user = -1, bool without_proc = false);

// Every regular file under `dir` (path relative to it -> bytes); empty when
// `dir` does not exist.
std::map<std::string, std::string> snapshot(const std::string& dir);

// Keeps the installation root as it is now and puts it back, byte for
// byte, when it goes out of scope; a root that did not exist is removed.
class KeptRoot {
 public:
  KeptRoot();
  ~KeptRoot();
  KeptRoot(const KeptRoot&) = delete;
  KeptRoot& operator=(const KeptRoot&) = delete;

 private:
  std::string copy_;  // a copy of the root, "" when there was none
};

// The installation root the tool was built with (ends in "/").
std::string orvo_root();

// A test installation: catalogue files under the root, throughput tables,
// the catalogue database and a running stand-in server named "ORVO_TEST".
// The root is put back as it was when the installation goes, whatever the
// test wrote there meanwhile.
class Installation {
 public:
  // Writes the catalogue and the tables (each file: name -> columns) and
  // starts the server (with an optional misbehaviour script, and further
  // options: its database's name, its logins).
  Installation(const std::vector<demo::CatalogueFile>& files,
               const std::map<std::string, std::vector<std::string>>& tables,
               const std::string& script = "", standin::ServerOptions options = {});
  ~Installation();

  // Environment naming the server and its MERROW home.
  std::map<std::string, std::string> env() const;
  standin::StandinServer& server() { return *server_; }
  const std::string& dir() const { return dir_; }

 private:
  KeptRoot root_;
  std::string dir_;
  std::string home_;
  standin::StandinServer* server_ = nullptr;
};

// A FITS output read back with CFITSIO.
struct FitsTable {
  std::vector<std::string> primary_keys;  // keyword names of the primary header, in order
  std::map<std::string, std::string> values;  // keyword values (strings unquoted)
  std::vector<std::string> columns;
  std::vector<int> widths;
  std::vector<std::vector<std::string>> rows;
  int hdus = 0;
};
FitsTable read_fits(const std::string& path);

bool file_exists(const std::string& path);

// A catalogue row: `file`, accepted, serving the one component `comp`,
// with the small installation's dates and the comment.
demo::CatalogueFile catalogue_entry(const std::string& file, const std::string& comp,
                                    const std::string& comment = "throughput");

// The lines of a run's standard error stream that begin with one of
// `heads` (the tool's own messages; the access layer's reports have other
// forms).
std::vector<std::string> message_lines(const std::string& err,
                                       const std::vector<std::string>& heads);

// Two components, each served by its own throughput table.
Installation small_installation();

// `n` components ("zor_c100000" on), all served by one throughput file: a
// text table (which opens at less cost than a FITS file, thousands of
// times a run), so the runs ask for ext=txt.  write_many_table writes it,
// once the installation is there.
std::vector<demo::CatalogueFile> many_components(int n);
void write_many_table();

// The files with the run's own time ("Created on ...") blotted out, so that
// runs at different times compare equal.
std::map<std::string, std::string> timeless(std::map<std::string, std::string> files);

// Makes `dir` hold exactly `files` (name -> bytes).
void put_back(const std::string& dir, const std::map<std::string, std::string>& files);

}  // namespace e2e
