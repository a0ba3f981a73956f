// Row sets (RowSet, tablelib/core/tbtypes.h): sorted, disjoint, inclusive ranges
// of row numbers with the running count of members up to each range.  Lookups start at the range
// found last time and gallop before they bisect, so reading the members in
// order costs a probe or two per member.
//
// Arithmetic on bounds is done in 64 bits and clipped to 1..kMaxRow, so no
// input can overflow a bound or a count.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tablelib/selector/tbselector.h"
#include "vos/memory.h"

namespace tbl {

namespace {

constexpr long long kMaxRow = INT_MAX;

struct Range {
  long long lo, hi;
};

using TailPtr = std::unique_ptr<RangeTail, decltype(&rstnol)>;

// Appends lo..hi after the last range (lo above every member); merges it
// with the last range when they touch.  Parts outside 1..kMaxRow are cut.
void rstade(RowSet* s, long long lo, long long hi) {
  lo = std::max(lo, 1LL);
  hi = std::min(hi, kMaxRow);
  if (lo > hi) return;
  const int n = s->n();
  if (n > 0 && static_cast<long long>(s->hi[n - 1]) + 1 >= lo) {
    s->hi[n - 1] = static_cast<int>(std::max<long long>(hi, s->hi[n - 1]));
    const long long before = n > 1 ? s->count[n - 2] : 0;
    s->count[n - 1] = static_cast<int>(before + s->hi[n - 1] - s->lo[n - 1] + 1);
    return;
  }
  const long long before = n > 0 ? s->count[n - 1] : 0;
  s->lo.push_back(static_cast<int>(lo));
  s->hi.push_back(static_cast<int>(hi));
  s->count.push_back(static_cast<int>(before + hi - lo + 1));
}

// Smallest range index k (1..n+1) with key(k) >= t, where key is ascending;
// starts at the cached range, gallops, then bisects.  Stores k as the cache.
template <class Key>
int gallop(RowSet* s, Key key, long long t) {
  const int n = s->n();
  const int c = s->cache;
  long long lo = 0, hi = n + 1;
  if (c >= 1 && c <= n) {
    long long step = 1;
    if (key(c) < t) {
      lo = c;
      for (long long p = c + 1;; step *= 2, p += step) {
        if (p > n) {
          hi = n + 1;
          break;
        }
        if (key(static_cast<int>(p)) >= t) {
          hi = p;
          break;
        }
        lo = p;
      }
    } else {
      hi = c;
      for (long long p = c - 1;; step *= 2, p -= step) {
        if (p < 1) {
          lo = 0;
          break;
        }
        if (key(static_cast<int>(p)) < t) {
          lo = p;
          break;
        }
        hi = p;
      }
    }
  }
  while (lo + 1 < hi) {
    const long long mid = (lo + hi) / 2;
    if (key(static_cast<int>(mid)) < t)
      lo = mid;
    else
      hi = mid;
  }
  s->cache = static_cast<int>(hi);
  return static_cast<int>(hi);
}

// Index of the first range whose upper bound is at least row; n+1 if none.
int rstfic(RowSet* s, long long row) {
  return gallop(s, [s](int k) { return static_cast<long long>(s->hi[k - 1]); }, row);
}

// Cuts the set to its first k ranges.
void cut_to(RowSet* s, int k) {
  const std::size_t n = static_cast<std::size_t>(std::max(k, 0));
  s->lo.resize(std::min(n, s->lo.size()));
  s->hi.resize(s->lo.size());
  s->count.resize(s->lo.size());
  s->cache = 0;
}

}  // namespace

// A copy of ranges k..n of the set (none when k > n), taken out for one
// insertion or deletion.
RangeTail* rsttal(const RowSet* set, int k) {
  auto* tail = new RangeTail;
  for (int j = std::max(k, 1); j <= set->n(); ++j) {
    tail->lo.push_back(set->lo[static_cast<std::size_t>(j - 1)]);
    tail->hi.push_back(set->hi[static_cast<std::size_t>(j - 1)]);
  }
  return tail;
}

// Appends every range of the tail, both bounds plus offset.
void rstcot(RowSet* set, const RangeTail* tail, long long offset) {
  for (std::size_t j = 0; j < tail->lo.size(); ++j)
    rstade(set, tail->lo[j] + offset, tail->hi[j] + offset);
}

// Frees a range tail.
void rstnol(RangeTail* tail) { delete tail; }

// New set holding the range between the two values.
RowSet* rstcre(int a, int b) {
  auto* s = new RowSet;
  const int lo = std::min(a, b), hi = std::max(a, b);
  if (lo >= 1) rstade(s, lo, hi);
  return s;
}

// Frees a set.
void rstfre(RowSet*& set) {
  delete set;
  set = nullptr;
}

// A copy of a set (the cache is not copied).
RowSet* rstcoy(const RowSet* set) {
  auto* s = new RowSet;
  if (set != nullptr) {
    auto copy = [](const std::vector<int>& from, std::vector<int>& to) {
      to.resize(from.size());
      vos::amovi(from.data(), to.data(), static_cast<long>(from.size()));
    };
    copy(set->lo, s->lo);
    copy(set->hi, s->hi);
    copy(set->count, s->count);
  }
  return s;
}

// Number of members.
int rstnem(RowSet* set) {
  if (set == nullptr || set->count.empty()) return 0;
  return set->count.back();
}

// The i-th member, or 0 when there is none.
int rstrom(RowSet* set, int i) {
  if (set == nullptr || i < 1) return 0;
  const int k = gallop(set, [set](int j) { return static_cast<long long>(set->count[j - 1]); }, i);
  if (k < 1 || k > set->n()) return 0;
  const long long row =
      static_cast<long long>(set->hi[k - 1]) - (static_cast<long long>(set->count[k - 1]) - i);
  if (row < 1) {
    set->cache = 0;
    return 0;
  }
  return static_cast<int>(row);
}

// True when row is a member.
bool rstint(RowSet* set, int row) {
  if (set == nullptr) return false;
  const int k = rstfic(set, row);
  return k <= set->n() && set->lo[k - 1] <= row;
}

// Intersection: a two-pointer walk over both range lists.
RowSet* rstand(RowSet* a, RowSet* b) {
  auto* s = new RowSet;
  std::size_t i = 0, j = 0;
  while (i < a->lo.size() && j < b->lo.size()) {
    const long long lo = std::max(a->lo[i], b->lo[j]);
    const long long hi = std::min(a->hi[i], b->hi[j]);
    if (lo <= hi) rstade(s, lo, hi);
    if (a->hi[i] < b->hi[j])
      ++i;
    else
      ++j;
  }
  return s;
}

// Union: a merge walk in ascending order of lower bounds.
RowSet* rstor(RowSet* a, RowSet* b) {
  auto* s = new RowSet;
  std::size_t i = 0, j = 0;
  while (i < a->lo.size() || j < b->lo.size()) {
    const bool take_a = j >= b->lo.size() || (i < a->lo.size() && a->lo[i] <= b->lo[j]);
    if (take_a) {
      rstade(s, a->lo[i], a->hi[i]);
      ++i;
    } else {
      rstade(s, b->lo[j], b->hi[j]);
      ++j;
    }
  }
  return s;
}

// Complement within 1..n: members of set above n do not make rows above n
// members of the result.
RowSet* rstnot(int n, RowSet* set) {
  auto* s = new RowSet;
  long long cursor = 1;
  for (std::size_t k = 0; k < set->lo.size() && cursor <= n; ++k) {
    if (cursor < set->lo[k]) rstade(s, cursor, std::min<long long>(set->lo[k] - 1LL, n));
    cursor = std::max<long long>(cursor, set->hi[k] + 1LL);
  }
  if (cursor <= n) rstade(s, cursor, n);
  return s;
}

// Adds one row: the ranges from the first that ends at or after it are
// taken out, the row appended and they after it.
void rstadl(RowSet* set, int row) {
  if (row < 1) return;
  const int k = rstfic(set, row);
  if (k > set->n()) {
    rstade(set, row, row);
    return;
  }
  if (set->lo[k - 1] <= row) return;
  const TailPtr tail(rsttal(set, k), rstnol);
  cut_to(set, k - 1);
  rstade(set, row, row);
  rstcot(set, tail.get(), 0);
}

// Inserts n rows after row: the range the block falls in grows by n (else
// the block is a range of its own) and the ranges after it move up by n.
void rstadb(RowSet* set, int row, int n) {
  if (n < 1 || row < 0) return;
  const long long first = static_cast<long long>(row) + 1;
  const int k = rstfic(set, first);
  if (k > set->n()) {
    rstade(set, first, first + n - 1);
    return;
  }
  Range block{first, first + n - 1};
  int from = k;
  if (set->lo[k - 1] <= first) {
    block = {set->lo[k - 1], static_cast<long long>(set->hi[k - 1]) + n};
    from = k + 1;
  }
  const TailPtr tail(rsttal(set, from), rstnol);
  cut_to(set, k - 1);
  rstade(set, block.lo, block.hi);
  rstcot(set, tail.get(), n);
}

// Removes one row: its range is replaced by what is left of it on either
// side, the later ranges kept.
void rstdel(RowSet* set, int row) {
  const int k = rstfic(set, row);
  if (k < 1 || k > set->n() || set->lo[k - 1] > row) return;
  const Range cut{set->lo[k - 1], set->hi[k - 1]};
  const TailPtr tail(rsttal(set, k + 1), rstnol);
  cut_to(set, k - 1);
  if (cut.lo < row) rstade(set, cut.lo, row - 1LL);
  if (row < cut.hi) rstade(set, row + 1LL, cut.hi);
  rstcot(set, tail.get(), 0);
}

// Deletes the block row..row+n-1: the part of the first range it meets
// before it stays, the part of the last one after it moves down by n, and
// so do the later ranges.
void rstdeb(RowSet* set, int row, int n) {
  if (n < 1) return;
  const long long end = static_cast<long long>(row) + n;  // first row after the block
  const int k = rstfic(set, row);
  if (k > set->n()) return;
  std::vector<Range> kept;
  if (set->lo[k - 1] < row) kept.push_back({set->lo[k - 1], row - 1LL});
  const int j = rstfic(set, end);
  int from = j;
  if (j <= set->n() && set->lo[j - 1] < end) {
    kept.push_back({row, static_cast<long long>(set->hi[j - 1]) - n});
    from = j + 1;
  }
  const TailPtr tail(rsttal(set, from), rstnol);
  cut_to(set, k - 1);
  for (const Range& r : kept) rstade(set, r.lo, r.hi);
  rstcot(set, tail.get(), -static_cast<long long>(n));
}

// The set as text.
void rstshw(RowSet* set, std::string& text, int maxch) {
  text.clear();
  const std::size_t mx = static_cast<std::size_t>(std::max(maxch, 0));
  for (int k = 0; k < set->n(); ++k) {
    std::string piece;
    if (k > 0) piece.push_back(',');
    piece.append(std::to_string(set->lo[k]));
    if (set->hi[k] != set->lo[k]) {
      piece.push_back(':');
      piece.append(std::to_string(set->hi[k]));
    }
    if (text.size() + piece.size() > mx) break;
    text += piece;
  }
}

}  // namespace tbl
