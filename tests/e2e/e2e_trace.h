// Support for the end-to-end tests that stop the tool in the middle of its
// run: sends it a signal as it is about to make its k-th call that changes
// a directory (traced, with ptrace), or once something the test watches
// holds.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace e2e {

// How a run that was sent a signal ended.
struct Signalled {
  int status = -1;    // exit code, or 128 + the signal that killed it
  long changes = 0;   // calls that changed the directory, up to the signal (traced runs)
  std::string call;   // the call it was about to make then ("" when none was met)
  std::string err;    // what it wrote on its standard error (and `hung`)
  std::string hung;   // a run killed at its deadline (e2e::kRunDeadline): why, and what it was sent
};

// Runs the tool on `args`, traced, with its standard output going nowhere:
// sends it `sig` as it enters its `at`-th call that changes something under
// `dir` (a write, cut, sync, creation, link, removal or rename there; 0:
// never) and lets it go on untraced, the signal pending.  SIGKILL ends it
// there.  The leak checker stays off: it stops a traced process.
Signalled run_traced(const std::vector<std::string>& args, std::map<std::string, std::string> env,
                     const std::string& dir, long at, int sig);

// Runs the tool on `args` (untraced) and sends it `sig` as soon as `ready`
// holds (asked again and again while the tool runs), unless the run has
// ended by then.
Signalled run_until(const std::vector<std::string>& args, std::map<std::string, std::string> env,
                    const std::function<bool()>& ready, int sig);

}  // namespace e2e
