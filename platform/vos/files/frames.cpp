// The page frames of the change caches.
#include "frames.h"

#include <sys/mman.h>

#include <cstdint>
#include <vector>

#include "vos/memory.h"

namespace vos::fio::frames {
namespace {

constexpr std::size_t kSlab = kFrame * kSlabFrames;
constexpr std::size_t kLargeSlab = kFrame * kLargeSlabFrames;

struct Slab {
  unsigned char* at;
  std::size_t frames;
};

struct Pool {
  std::vector<Slab> slabs;
  std::vector<unsigned char*> free;  // the frames not out; taken from the back
  std::size_t out = 0;
};

// Never destroyed: a change still open when the program ends gives its
// frames back late in that end, after the static objects made since the
// program started are gone (fio.cpp).
Pool& pool() {
  static auto* p = new Pool;
  return *p;
}

// Puts the frames of `slab` on the free list, to be taken in the order of
// their addresses.
void free_all_of(Pool& p, const Slab& slab) {
  for (std::size_t i = slab.frames; i-- > 0;) p.free.push_back(slab.at + i * kFrame);
}

// A large slab, at an address that is a multiple of its size (so that the
// system can give it as one large page), its memory made present at once:
// the change that needs it is about to fill it.
unsigned char* map_large() {
  void* m = ::mmap(nullptr, 2 * kLargeSlab, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(m);
  const std::uintptr_t aligned = (at + kLargeSlab - 1) & ~(std::uintptr_t{kLargeSlab} - 1);
  if (aligned > at) ::munmap(m, aligned - at);
  if (const std::uintptr_t tail = at + 2 * kLargeSlab - (aligned + kLargeSlab); tail > 0)
    ::munmap(reinterpret_cast<void*>(aligned + kLargeSlab), tail);
  unsigned char* slab = reinterpret_cast<unsigned char*>(aligned);
  vos::prefault(slab, kLargeSlab);
  return slab;
}

bool grow(Pool& p) {
  Slab slab{nullptr, kSlabFrames};
  if (p.slabs.empty()) {
    // The first slab's pages come as they are first written: a change of
    // a few pages touches no more.
    void* m = ::mmap(nullptr, kSlab, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return false;
    slab.at = static_cast<unsigned char*>(m);
  } else {
    slab = Slab{map_large(), kLargeSlabFrames};
    if (slab.at == nullptr) return false;
  }
  p.slabs.push_back(slab);
  free_all_of(p, slab);
  return true;
}

// With no frame out: keeps the first slabs up to `keep` bytes and returns
// the others.
void settle(Pool& p, long long keep) {
  std::size_t kept = 0;
  for (long long bytes = 0; kept < p.slabs.size() && (kept == 0 || bytes < keep); ++kept)
    bytes += static_cast<long long>(p.slabs[kept].frames * kFrame);
  // Every slab kept: the free list holds every frame already (none is out),
  // those the last change used (whose memory is present) at its back.
  if (kept == p.slabs.size()) return;
  while (p.slabs.size() > kept) {
    ::munmap(p.slabs.back().at, p.slabs.back().frames * kFrame);
    p.slabs.pop_back();
  }
  p.free.clear();
  for (const Slab& slab : p.slabs) free_all_of(p, slab);
}

}  // namespace

unsigned char* take() {
  Pool& p = pool();
  if (p.free.empty() && !grow(p)) return nullptr;
  unsigned char* f = p.free.back();
  p.free.pop_back();
  ++p.out;
  return f;
}

void give(unsigned char* frame) {
  Pool& p = pool();
  p.free.push_back(frame);
  --p.out;
}

void idle(long long keep) {
  Pool& p = pool();
  if (p.out == 0) settle(p, keep);
}

std::size_t out() { return pool().out; }

std::size_t held() {
  std::size_t n = 0;
  for (const Slab& slab : pool().slabs) n += slab.frames;
  return n;
}

}  // namespace vos::fio::frames
