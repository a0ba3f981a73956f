// Signals turned into VOS exceptions and handed to the posted handlers.
#include "vos/exception.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ending.h"
#include "vos/error.h"

namespace vos {
namespace {

XHandler g_handlers[4] = {nullptr, nullptr, nullptr, nullptr};
int g_last_code = 0;
const char* g_last_text = "";
// Handlers running now: more than 0 while a signal's handler runs.
volatile sig_atomic_t g_depth = 0;
// The signal whose handler runs (the latest one), 0 before any.
volatile sig_atomic_t g_signal = 0;
// SIGXFSZ was at its default, and is ignored now (fail_writes_past_limit).
bool g_ignoring_xfsz = false;

// The signals a handler holds while it runs (see install).
void hold_while_handling(sigset_t& mask) {
  sigemptyset(&mask);
  for (int sig : {SIGINT, SIGPIPE, SIGTERM, SIGHUP}) sigaddset(&mask, sig);
}

bool is_fault(int sig) { return sig == SIGSEGV || sig == SIGBUS || sig == SIGILL; }

int slot(int exception) {
  if (exception < X_ACV || exception > X_IPC) return -1;
  return exception - X_ACV;
}

// The operating system's text for a signal's detail code.
const char* detail_text(int sig, int code) {
  if (sig == SIGFPE) {
    switch (code) {
      case FPE_INTDIV: return "Integer divide by zero";
      case FPE_INTOVF: return "Integer overflow";
      case FPE_FLTDIV: return "Floating point divide by zero";
      case FPE_FLTOVF: return "Floating point overflow";
      case FPE_FLTUND: return "Floating point underflow";
      case FPE_FLTRES: return "Floating point inexact result";
      case FPE_FLTINV: return "Floating point invalid operation";
      case FPE_FLTSUB: return "Subscript out of range";
      default: return "";
    }
  }
  if (sig == SIGSEGV) {
    switch (code) {
      case SEGV_MAPERR: return "Segmentation violation: address not mapped";
      case SEGV_ACCERR: return "Segmentation violation: invalid permissions";
      default: return "";
    }
  }
  if (sig == SIGBUS) return code > 0 ? "Bus error" : "";
  if (sig == SIGILL) return code > 0 ? "Illegal instruction" : "";
  return "";
}

int exception_of(int sig) {
  switch (sig) {
    case SIGSEGV: case SIGBUS: case SIGILL: return X_ACV;
    case SIGFPE: return X_ARITH;
    case SIGINT: return X_INT;
    case SIGPIPE: return X_IPC;
    default: return 0;
  }
}

void on_signal(int sig, siginfo_t* info, void*) {
  // A fault while a handler runs (reporting the first signal): its report
  // may be under way, and nothing more can be trusted; the process ends at
  // once, with the status of a fatal error, never killed by the signal.
  if (g_depth > 0) std::_Exit(-1 & 0xff);
  const int exc = exception_of(sig);
  // An interrupt or a closed pipe met in the middle of a step of the file
  // layer that no handler may see half done waits for its end (a fault
  // cannot wait): the step raises it again then.
  if ((exc == X_INT || exc == X_IPC) && fio::in_step()) {
    fio::defer(sig);
    return;
  }
  g_depth = g_depth + 1;
  g_signal = sig;
  // A signal raised by a process (kill, raise) carries no fault detail.
  const int code = (info && info->si_code > 0) ? info->si_code : 0;
  const char* text = detail_text(sig, code);
  g_last_code = *text ? code : 0;
  g_last_text = text;
  XHandler h = slot(exc) >= 0 ? g_handlers[slot(exc)] : nullptr;
  if (h) h(exc);
  if (exc == X_INT || exc == X_IPC) {
    if (h) {
      g_depth = g_depth - 1;
      return;
    }
  }
  // No handler, or a handler that returned from a fault: the program cannot
  // go on.
  static const char msg[] = "VOS: unhandled exception\n";
  ssize_t w = ::write(2, msg, sizeof msg - 1);
  (void)w;
  settle_changes();
  std::_Exit(-1 & 0xff);
}

// SIGTERM and SIGHUP: the program's changes are settled, and it ends
// killed by the signal, as it would have without this handler.
void on_termination(int sig) {
  if (fio::in_step()) {
    fio::defer(sig);
    return;
  }
  g_signal = sig;
  fio::Ending::settle_all();
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  std::_Exit(128 + sig);  // not reached: the signal ends the process
}

// While a handler runs, an interrupt, a write into a closed pipe, SIGTERM
// and SIGHUP are held: the handler normally ends the process, flushing the
// program's output, and a flush into the closed pipe then fails (EPIPE)
// instead of entering the handler again and again until the stack runs
// out; a handler that returns gets them afterwards.  A fault is not held
// (SA_NODEFER): one inside a handler enters on_signal again, which ends the
// process, where a held fault would have it killed by the signal.
void install(int sig) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = on_signal;
  sa.sa_flags = SA_SIGINFO | SA_NODEFER;
  hold_while_handling(sa.sa_mask);
  ::sigaction(sig, &sa, nullptr);
}

// True when `now` is a signal's default action, as a program that set
// nothing has it.
bool at_default(const struct sigaction& now) {
  return (now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == SIG_DFL;
}

// on_termination for `sig`, unless the program has set what the signal
// does already (ignored, as nohup leaves SIGHUP, or a handler of its own).
void install_termination(int sig) {
  struct sigaction now;
  if (::sigaction(sig, nullptr, &now) != 0) return;
  if (!at_default(now) && now.sa_handler != on_termination) return;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_termination;
  sa.sa_flags = SA_RESTART;
  hold_while_handling(sa.sa_mask);
  ::sigaction(sig, &sa, nullptr);
}

void uninstall(int sig) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  ::sigaction(sig, &sa, nullptr);
}

}  // namespace

XHandler xwhen(int exception, XHandler handler) {
  int s = slot(exception);
  if (s < 0) error(SYS_ERROR, "Unknown exception (" + std::to_string(exception) + ")");
  XHandler old = g_handlers[s];
  g_handlers[s] = handler;
  switch (exception) {
    case X_ACV: install(SIGSEGV); install(SIGBUS); install(SIGILL); break;
    case X_ARITH: install(SIGFPE); break;
    case X_INT: install(SIGINT); break;
    case X_IPC: install(SIGPIPE); break;
  }
  return old;
}

int zxgmes(std::string& text, std::size_t maxch) {
  text.assign(g_last_text);
  if (text.size() > maxch) text.resize(maxch);
  return g_last_code;
}

const char* exception_detail(int& code) {
  code = g_last_code;
  return g_last_text;
}

bool in_exception_handler() { return g_depth > 0; }

HandlerText& HandlerText::operator<<(const char* text) {
  for (; text != nullptr && *text != '\0' && size_ < kRoom; ++text) text_[size_++] = *text;
  text_[size_] = '\0';
  return *this;
}

HandlerText& HandlerText::operator<<(int number) {
  char digits[12];
  std::size_t n = 0;
  // Taken negative, where every int has room.
  int rest = number < 0 ? number : -number;
  do {
    digits[n++] = static_cast<char>('0' - rest % 10);
    rest /= 10;
  } while (rest != 0);
  if (number < 0) digits[n++] = '-';
  while (n > 0 && size_ < kRoom) text_[size_++] = digits[--n];
  text_[size_] = '\0';
  return *this;
}

void end_from_handler(const HandlerText& report) {
  if (!in_exception_handler()) {
    std::fputs(report.c_str(), stderr);
    exit_fatal();
  }
  settle_changes();
  // A closed pipe is held while the handler runs: the write just fails.
  const char* at = report.c_str();
  for (std::size_t left = report.size(); left > 0;) {
    const ssize_t n = ::write(2, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  std::fflush(nullptr);
  std::_Exit(-1 & 0xff);
}

void settle_changes() {
  if (g_depth > 0 && !is_fault(g_signal)) fio::Ending::settle_all();
}

void end_on_termination() {
  install_termination(SIGTERM);
  install_termination(SIGHUP);
}

void fail_writes_past_limit() {
  struct sigaction now;
  if (::sigaction(SIGXFSZ, nullptr, &now) != 0 || !at_default(now)) return;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  if (::sigaction(SIGXFSZ, &sa, nullptr) == 0) g_ignoring_xfsz = true;
}

void intrrt() {
  if (g_handlers[slot(X_INT)]) install(SIGINT);
}

void xwhen_reset() {
  for (XHandler& h : g_handlers) h = nullptr;
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGINT, SIGPIPE, SIGTERM, SIGHUP}) uninstall(sig);
  if (g_ignoring_xfsz) uninstall(SIGXFSZ);
  g_ignoring_xfsz = false;
  g_last_code = 0;
  g_last_text = "";
  g_depth = 0;
  g_signal = 0;
}

}  // namespace vos
