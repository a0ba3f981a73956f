// Test support: waiting for a child process, never for ever.  A test
// waits for a child (a session it runs, the tool) until a deadline; a
// child still running then is killed (SIGKILL) and reaped, and the test is
// told so, so that a child that hangs fails its test instead of holding
// the whole run until CTest's time-out.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

namespace quorel_testing {

using Clock = std::chrono::steady_clock;

// How long a test waits for one child to end: far more than any child of
// the tests takes, on a machine loaded many times over, and well inside
// CTest's time-out of a test.
inline constexpr std::chrono::seconds kChildDeadline{60};

// The deadline for a child started now.
inline Clock::time_point child_deadline() { return Clock::now() + kChildDeadline; }

// How a child ended, as a shell shows it: its exit code, or 128 + the
// signal that ended it.
inline int shown_status(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// A child reaped: its status as waitpid gives it, and whether it was
// still running at its deadline (then it was killed).
struct Reaped {
  int status = 0;
  bool killed = false;
  int shown() const { return shown_status(status); }
};

// waitpid(pid, &status, 0) for a child (or a traced child's next
// stop), given up at `deadline`: true once it has something to report,
// false when the deadline passed first or `pid` is no child to wait for.
inline bool wait_by(pid_t pid, int& status, Clock::time_point deadline) {
  for (long pause_us = 20;;) {
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return true;
    if (got < 0 && errno != EINTR) return false;
    if (Clock::now() >= deadline) return false;
    const timespec pause{0, pause_us * 1000};
    ::nanosleep(&pause, nullptr);
    pause_us = pause_us < 5000 ? pause_us * 2 : pause_us;
  }
}

// Waits for the child `pid` to end until `deadline`; a child still running
// then is killed with SIGKILL, and reaped.
inline Reaped reap(pid_t pid, Clock::time_point deadline) {
  Reaped r;
  if (wait_by(pid, r.status, deadline)) return r;
  if (::kill(pid, 0) != 0) return r;  // no child of this process (any more)
  r.killed = true;
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, &r.status, 0) < 0 && errno == EINTR) {
  }
  return r;
}

// Waits for the child `pid` until its deadline (child_deadline() from
// now), killing it then as reap does; its status in `status`, and false
// when it had to be killed.
inline bool ended_in_time(pid_t pid, int& status) {
  const Reaped r = reap(pid, child_deadline());
  status = r.status;
  return !r.killed;
}

// Appends what the pipe `fd` carries to `out` until its writers have all
// closed it, or (`enough` not 0) until that many bytes have come, by
// `deadline`: true when it ended so, false when the deadline passed first,
// a read failed, or the pipe closed before `enough` bytes came.
inline bool read_by(int fd, std::string& out, Clock::time_point deadline, std::size_t enough = 0) {
  char buf[4096];
  for (std::size_t got = 0;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    const std::size_t want = enough == 0 ? sizeof buf : std::min(sizeof buf, enough - got);
    const ssize_t n = ::read(fd, buf, want);
    if (n == 0) return enough == 0;
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      got += static_cast<std::size_t>(n);
      if (enough != 0 && got >= enough) return true;
    } else if (errno != EINTR && errno != EAGAIN) {
      return false;
    }
  }
}

inline bool read_until_closed(int fd, std::string& out, Clock::time_point deadline) {
  return read_by(fd, out, deadline);
}

// Reads one byte from the pipe `fd` (a child's word that it is ready) by
// `deadline`: false when none came by then, or the pipe closed first.
inline bool read_byte_by(int fd, Clock::time_point deadline) {
  std::string word;
  return read_by(fd, word, deadline, 1);
}

// Appends what the pipe `fd` carries from the child `pid` to `out` until
// the child has closed it, then reaps the child, all by `deadline`: a
// child that has not closed its pipe or ended by then is killed as reap
// does (`killed` also when the pipe stayed open after its end, held by a
// process it started).
inline Reaped read_and_reap(pid_t pid, int fd, std::string& out, Clock::time_point deadline) {
  const bool closed = read_until_closed(fd, out, deadline);
  Reaped r = reap(pid, closed ? deadline : Clock::now());
  r.killed = r.killed || !closed;
  return r;
}

// A signal's name for a test's message ("signal N" for one not named here).
inline std::string signal_name(int sig) {
  switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGPIPE: return "SIGPIPE";
    case SIGKILL: return "SIGKILL";
    case SIGXFSZ: return "SIGXFSZ";
    default: return "signal " + std::to_string(sig);
  }
}

}  // namespace quorel_testing
