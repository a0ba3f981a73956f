// What a signal that ends the program settles first (see ending.h).
#include "ending.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace vos::fio {
namespace {

// Lock-free atomics, which a signal's handler may read and write.
std::atomic<int> g_steps{0};     // Steps under way
std::atomic<int> g_held{0};      // the signal held until they end, 0 none
Ending* g_first = nullptr;       // the list, changed only inside a Step

static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

Step::Step() noexcept { g_steps.fetch_add(1); }

Step::~Step() {
  // The count goes down before the held signal is looked at: one that
  // comes in between finds no Step and is handled at once.
  if (g_steps.fetch_sub(1) != 1) return;
  if (const int sig = g_held.exchange(0); sig != 0) ::raise(sig);
}

bool in_step() noexcept { return g_steps.load() > 0; }

void defer(int sig) noexcept {
  int none = 0;
  (void)g_held.compare_exchange_strong(none, sig);
}

void Ending::enter() {
  if (listed_) return;
  Step step;
  owner_ = ::getpid();
  prev_ = nullptr;
  next_ = g_first;
  if (g_first != nullptr) g_first->prev_ = this;
  g_first = this;
  listed_ = true;
}

void Ending::leave() {
  if (!listed_) return;
  Step step;
  if (prev_ != nullptr) prev_->next_ = next_;
  else g_first = next_;
  if (next_ != nullptr) next_->prev_ = prev_;
  prev_ = next_ = nullptr;
  listed_ = false;
}

void Ending::settle_all() noexcept {
  const pid_t self = ::getpid();
  for (Ending* e = g_first; e != nullptr; e = e->next_)
    if (e->owner_ == self) e->settle();
}

}  // namespace vos::fio
