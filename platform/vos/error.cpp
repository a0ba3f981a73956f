// Raising errors, the pending-error state, error actions and clean-up
// procedures.
#include "vos/error.h"

#include <pthread.h>
#include <signal.h>

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "vos/exception.h"
#include "vos/files.h"

namespace vos {
namespace {

struct ErrorState {
  bool pending = false;
  int code = 0;
  std::string message;
};

// Never destroyed, nor are the procedures: a program's last calls, in its
// atexit() handlers, may still raise and catch errors.
ErrorState& state() {
  static auto* s = new ErrorState;
  return *s;
}

// Counts the blocks opened by xerpsh and not yet closed by xerpop.
int g_open_blocks = 0;

std::vector<OnErrorProc>& procs() {
  static auto* p = new std::vector<OnErrorProc>;
  return *p;
}

// Default error action: a warning is printed, a fatal error ends the process.
void default_hook(int action, int code, const std::string& message) {
  if (action == EA_WARN) {
    std::fprintf(stderr, "VOS warning: %s (%d)\n", message.c_str(), code);
    return;
  }
  std::fprintf(stderr, "VOS fatal error: %s (%d)\nAborting...\n", message.c_str(), code);
  exit_fatal();
}

// set_error_action_hook never stores null here, so this is always callable.
ErrorActionHook g_hook = default_hook;

std::string cut(std::string_view m) { return shorten(m, kMaxErrorMessage); }

}  // namespace

std::string shorten(std::string_view message, std::size_t max) {
  if (message.size() <= max) return std::string(message);
  constexpr std::string_view kGap = "...";
  // A limit under five is raised to five, room for the gap plus one character on each side; e.g.
  // "abcdefgh" with max 1 gives "a...h".
  if (max < kGap.size() + 2) max = kGap.size() + 2;
  // The tail gets the larger half of what the gap leaves: max 7 leaves 4, giving head 2 and tail
  // 2, "ab...gh"; max 6 leaves 3, giving head 1 and tail 2, "a...fg".
  const std::size_t tail = (max - kGap.size() + 1) / 2;
  const std::size_t head = max - kGap.size() - tail;
  std::string out(message.substr(0, head));
  out += kGap;
  out += message.substr(message.size() - tail);
  return out;
}

void exit_fatal() {
  sigset_t pipe;
  sigemptyset(&pipe);
  // SIGPIPE is blocked so that flushing into a closed pipe fails with an error instead of killing
  // the process by signal.
  sigaddset(&pipe, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  if (in_exception_handler()) {
    // The changes first: the flush may wait for a reader of a pipe.
    settle_changes();
    std::fflush(nullptr);
    // _Exit skips atexit handlers and static destructors; -1 & 0xff is 255, the same status that
    // exit(-1) yields.
    std::_Exit(-1 & 0xff);
  }
  std::fflush(nullptr);
  std::exit(-1);
}

void syspac(std::string_view message) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(nullptr);
  std::exit(-1);
}

// The message is cut to kMaxErrorMessage before it is thrown.
void error(int code, std::string_view message) { throw Error(code, cut(message)); }

void fatal(int code, std::string_view message) {
  post_error(code, message);
  erract(EA_FATAL);
  exit_fatal();  // a hook that returns from a fatal error still ends the process
}

void post_error(int code, std::string_view message) {
  ErrorState& s = state();
  s.pending = true;
  s.code = code;
  // Posting overwrites any error already pending; only the latest is kept.
  s.message = cut(message);
}

bool error_pending() { return state().pending; }

int errget(std::string& message) {
  const ErrorState& s = state();
  if (!s.pending) {
    message.clear();
    return 0;
  }
  message = s.message;
  return s.code;
}

void xerret() {
  ErrorState& s = state();
  s.pending = false;
  s.code = 0;
  s.message.clear();
}

void erract(int action) {
  ErrorState& s = state();
  switch (action) {
    case EA_CLEAR:
    case EA_RESTART:
      xerret();
      return;
    case EA_ERROR: {
      if (!s.pending) return;
      // The error is copied and the state cleared before the throw, so a catcher finds no error
      // pending.
      Error e(s.code, s.message);
      xerret();
      throw e;
    }
    case EA_WARN: {
      if (!s.pending) return;
      int code = s.code;
      std::string msg = s.message;
      // The state is cleared before the hook runs, so an error the hook posts stays pending.
      xerret();
      g_hook(EA_WARN, code, msg);
      return;
    }
    case EA_FATAL:
      // The fatal hook sees the pending error without clearing it; with nothing pending it gets
      // code 0 and an empty message.
      g_hook(EA_FATAL, s.code, s.message);
      exit_fatal();
    // Any other action does nothing.
    default:
      return;
  }
}

ErrorActionHook set_error_action_hook(ErrorActionHook hook) {
  ErrorActionHook old = g_hook;
  g_hook = hook ? hook : default_hook;
  return old;
}

int open_error_blocks() { return g_open_blocks; }

void xerpsh() { ++g_open_blocks; }

bool xerpop() {
  // Popping more blocks than were pushed is caught only by the assert, in builds that keep it.
  assert(g_open_blocks > 0);
  --g_open_blocks;
  return error_pending();
}

int xerpoi() { return xerpop() ? 1 : 0; }

ErrorBlock::ErrorBlock() { xerpsh(); }

ErrorBlock::~ErrorBlock() {
  // Only a block that was not already left pops here, so leave() and the destructor together count
  // it off once.
  if (open_) xerpop();
}

int ErrorBlock::leave() {
  assert(open_);
  open_ = false;
  return xerpoi();
}

void onerror(OnErrorProc proc) {
  if (proc) procs().push_back(proc);
}

void onerror_remove(OnErrorProc proc) {
  auto& p = procs();
  for (auto it = p.begin(); it != p.end(); ++it) {
    if (*it == proc) {
      p.erase(it);
      return;
    }
  }
}

void xonerr(int status) {
  std::vector<OnErrorProc> run;
  // The list is swapped out first, so each procedure runs once and is then dropped, and any
  // registered while they run wait for the next call.
  run.swap(procs());
  bool failed = false;
  Error first(0, "");
  for (OnErrorProc p : run) {
    try {
      p(status);
    } catch (const Error& e) {
      if (!failed) first = e;
      failed = true;
    }
  }
  // Every procedure runs even after one fails; only the first failure is rethrown, and later ones
  // are dropped.
  if (failed) throw first;
}

}  // namespace vos
