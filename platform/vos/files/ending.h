// Internal: what a signal that ends the program settles first.
//
// A program of the library that ends on a signal it handles (an
// interrupt, SIGTERM, SIGHUP, a write into a closed pipe) ends from the
// signal's handler, where nothing but system calls may be made: the
// program may have been stopped anywhere, inside the C library's heap or
// its streams too.  Before it ends, every change in place it has open is
// rolled back from its journal and the journal removed, and every new
// file not yet given its name is dropped (docs/locking.md, "A program
// that ends on a signal").  Each such change is an Ending, kept in a list
// here, and Ending::settle_all() settles them all, with system calls only.
//
// A few steps of the file layer must not be cut in the middle: a journal
// made whose descriptor is not yet kept, a change being committed or
// rolled back, another program's journal being rolled back.  Each runs as
// a Step; a signal that comes during one is held (defer) and raised again
// as the outermost Step ends, so that its handler finds every change
// either before such a step or after it.  A Step is short work on the
// disk, never a wait for another program: a held signal is raised soon.
#pragma once

#include <sys/types.h>

namespace vos::fio {

// A step no signal's handler may see half done.  Steps nest; a signal
// held during them is raised again (once) when the outermost one ends.
class Step {
 public:
  Step() noexcept;
  ~Step();
  Step(const Step&) = delete;
  Step& operator=(const Step&) = delete;
};

// True while a Step is under way (async-signal-safe).
bool in_step() noexcept;

// Holds the signal `sig`, which came during a Step, until the outermost
// Step ends; the first one held is raised then (async-signal-safe).
void defer(int sig) noexcept;

// Something a signal that ends the program must settle first: a change in
// place or a staged new file of this process.
class Ending {
 public:
  Ending(const Ending&) = delete;
  Ending& operator=(const Ending&) = delete;

  // Settles every Ending this process made and keeps (those a child
  // inherited from its parent are the parent's, and left alone), with
  // system calls only: for a signal's handler that ends the process,
  // outside every Step.
  static void settle_all() noexcept;

 protected:
  Ending() = default;
  ~Ending() { leave(); }
  // Joins the list: from now on settle() may be called at any moment
  // outside a Step, so the derived object is whole.
  void enter();
  // Leaves it (done again by the destructor); the derived object's
  // destructor calls it first, before it takes anything settle() uses.
  void leave();
  // Undoes what it holds, with system calls only (see settle_all).
  virtual void settle() noexcept = 0;

 private:
  bool listed_ = false;
  pid_t owner_ = 0;
  Ending* prev_ = nullptr;
  Ending* next_ = nullptr;
};

}  // namespace vos::fio
