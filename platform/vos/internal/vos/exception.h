// Exception handlers for the operating system's signals.  The layer turns
// signals into VOS exceptions with these codes and calls the handler posted
// for that exception with `xwhen`:
//   501 X_ACV    access violation (SIGSEGV, SIGBUS, SIGILL)
//   502 X_ARITH  arithmetic exception (SIGFPE)
//   503 X_INT    keyboard interrupt (SIGINT)
//   504 X_IPC    write to IPC with no reader (SIGPIPE)
//
// A program that ends on a signal ends from the signal's handler, without
// the clean-up exit() makes (the signal may have come in the middle of
// anything); before it ends, the changes in place it has open are rolled
// back and their journals removed, and its new files not yet at their
// names dropped, with system calls only (settle_changes; docs/locking.md,
// "A program that ends on a signal").  An interrupt or a closed pipe met
// during one of the file layer's short steps that must not be cut (making
// a journal, committing or rolling back a change) is held until that step
// ends, and handled then.
#pragma once

#include <cstddef>
#include <string>

#include "vos/strings.h"

namespace vos {

enum : int { X_ACV = 501, X_ARITH = 502, X_INT = 503, X_IPC = 504 };

// An exception handler, called with the exception code.  Handlers are not
// chained.  A handler for X_ACV or X_ARITH must not return (it normally ends
// the process through vos::fatal); if it does, the process ends with status
// -1.  A handler that returns from X_INT or X_IPC lets the program go on.
// While a handler runs, interrupts and writes into a closed pipe are held
// (such a write fails with EPIPE), and a fault ends the process at once
// with status -1.
using XHandler = void (*)(int exception);

// Posts `handler` for `exception` (one of X_ACV..X_IPC) and installs the
// signal catching for it.  Returns the previously posted handler (nullptr when
// none).  An unknown exception code raises SYS_ERROR.
XHandler xwhen(int exception, XHandler handler);

// Operating system's code and text of the last signal turned into an
// exception (code 0 and empty text when the system gave no detail).  The text
// is cut to `maxch` characters.
int zxgmes(std::string& text, std::size_t maxch = kMaxLine);

// The same for a handler, which must not use the heap (the signal may
// have cut the program inside it): the text as the layer keeps it, not
// copied, and its code in `code` (async-signal-safe).
const char* exception_detail(int& code);

// True while a handler posted here runs for a signal.
bool in_exception_handler();

// A report built by a signal's handler without the heap: the texts and
// numbers put into it in turn, cut where its room ends.
class HandlerText {
 public:
  static constexpr std::size_t kRoom = 1024;
  HandlerText& operator<<(const char* text);
  HandlerText& operator<<(int number);
  const char* c_str() const { return text_; }
  std::size_t size() const { return size_; }

 private:
  char text_[kRoom + 1] = {};
  std::size_t size_ = 0;
};

// Ends the process from a handler posted here with the fatal error
// `report`: every change it has open is settled first (settle_changes),
// before anything that may wait; then `report` goes to the standard error
// (system calls only), the C library's streams are flushed, and the
// process ends with status -1 (255), without the clean-up exit() runs.
// Nothing on the way uses the heap, which the signal may have cut in the
// middle; the flush comes last, as nothing else depends on it (a stream
// the signal cut in the middle of a write may lose or repeat part of that
// write: its lock is the program's own, never waited for).  Outside a
// handler it reports and ends as exit_fatal does.
[[noreturn]] void end_from_handler(const HandlerText& report);

// For a handler posted here that ends the process (exit_fatal calls it):
// rolls back every change in place this process has open and removes its
// journal, and drops every new file of it not yet at its name, with system
// calls only.  A change whose rollback fails keeps its journal, for the
// next open.  Not after an access violation: the program's memory, the
// file layer's record of its changes with it, may be what the fault broke,
// and those changes are left as a killed writer's, for the next open to
// roll back.  Does nothing outside such a handler.
void settle_changes();

// Ends the program on SIGTERM and on SIGHUP as they would without a
// handler, killed by the signal (so its parent sees it), once its changes
// are settled as settle_changes does (a signal that comes during one of
// the file layer's steps waits for its end).  Nothing is reported and no
// output is flushed, as with the signal's own action.  A signal whose
// action the program set already (ignored, as nohup leaves SIGHUP, or a
// handler of its own) is left as it is.
void end_on_termination();

// Has a write past the process's file-size limit (RLIMIT_FSIZE) fail
// with EFBIG ("File too large"), as a write onto a full disk fails, and go
// the way of every failed write (its change rolled back, its error
// reported), where SIGXFSZ's own action would kill the program in the
// middle of it, leaving its changes as a killed writer's: SIGXFSZ is
// ignored.  A program that set what SIGXFSZ does already (a handler of its
// own, or ignored) keeps that.  Programs it starts later inherit the
// signal ignored.
void fail_writes_past_limit();

// Resets the interrupt state (re-arms interrupt catching, forgets a pending
// interrupt).
void intrrt();

// Removes all posted handlers and restores the default signal actions, those
// of SIGTERM and SIGHUP too, and SIGXFSZ's where fail_writes_past_limit
// ignored it (used by tests).
void xwhen_reset();

}  // namespace vos
