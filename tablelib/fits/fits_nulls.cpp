// The undefined values of FITS columns (see fits_nulls.h).
#include "fits_nulls.h"

#include "fits_rules.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "vos/indef.h"

using namespace tbfio;
using tbl::Column;
using tbl::Table;

namespace tbfits {

namespace {

// Elements of a cell read or written at once.
constexpr long long kWindow = 1 << 16;
// Bytes of whole rows read at once while columns are scanned; a longer
// row is read cell by cell, in windows of elements.
constexpr long long kScanBytes = 1 << 20;
// The longest row whose first new row is kept as the template of the
// next ones.
constexpr long long kTemplateBytes = 1 << 18;
// A scan marks the first kHeldBits candidates of a null one by one, and
// counts the values among the rest in kBuckets groups.
constexpr unsigned long long kHeldBits = 1ULL << 18;
constexpr unsigned long long kBuckets = 1ULL << 12;
// The most memory the searches of one read of the rows take: more columns
// are read in turn.
constexpr unsigned long long kSearchBytes = 1ULL << 22;

// Inclusive ranges, sorted, disjoint and not touching.
using Ranges = std::vector<std::pair<int, int>>;

// The first range that ends at `x` or later.
Ranges::iterator ending_from(Ranges& r, long long x) {
  return std::lower_bound(r.begin(), r.end(), x,
                          [](const std::pair<int, int>& p, long long v) { return p.second < v; });
}

void add_range(Ranges& r, int a, int b) {
  auto it = ending_from(r, static_cast<long long>(a) - 1);
  if (it == r.end() || it->first > static_cast<long long>(b) + 1) {
    r.insert(it, {a, b});
    return;
  }
  it->first = std::min(it->first, a);
  it->second = std::max(it->second, b);
  auto last = it + 1;
  while (last != r.end() && last->first <= static_cast<long long>(it->second) + 1) {
    it->second = std::max(it->second, last->second);
    ++last;
  }
  r.erase(it + 1, last);
}

void remove_range(Ranges& r, int a, int b) {
  for (auto it = ending_from(r, a); it != r.end() && it->first <= b;) {
    if (it->first < a && it->second > b) {  // a hole in the middle
      const int end = it->second;
      it->second = a - 1;
      r.insert(it + 1, {b + 1, end});
      return;
    }
    if (it->first < a) {
      it->second = a - 1;
      ++it;
    } else if (it->second > b) {
      it->first = b + 1;
      return;
    } else {
      it = r.erase(it);
    }
  }
}

bool in_ranges(const Ranges& r, int x) {
  auto it = std::lower_bound(r.begin(), r.end(), x,
                             [](const std::pair<int, int>& p, int v) { return p.second < v; });
  return it != r.end() && it->first <= x;
}

// The cells of one column that wait.
struct Waiting {
  Ranges rows;                  // rows whose whole cell waits
  std::map<int, Ranges> parts;  // cells partly put: row, and the elements that wait
  bool empty() const { return rows.empty() && parts.empty(); }
};

}  // namespace

// What the back end keeps of a table's nulls while its file is open.
struct NullState {
  std::map<int, Waiting> waiting;   // by column number
  // What a new row is made of, where `row_ready`: the columns whose new
  // cells are not blank (their index, and of a kNone column the stored
  // integer it starts with), the bytes of a row, and the bytes of the
  // rows of a template: as many copies of the first as kScanBytes hold.
  std::vector<std::pair<std::size_t, long long>> writes;
  long long rowbytes = 0;
  std::vector<unsigned char> row, block;
  bool row_ready = false;
  bool settling = false;
};

void NullStateFree::operator()(NullState* s) const { delete s; }

namespace {

NullState& state(Table* tp) {
  auto& n = tp->fits->nulls;
  if (!n) n.reset(new NullState);
  return *n;
}

NullState* state_if(const Table* tp) { return tp->fits != nullptr ? tp->fits->nulls.get() : nullptr; }

fitsfile* file_of(Table* tp) {
  if (tp->fits == nullptr || tp->fits->f == nullptr)
    tbl::tbterr(tp, tbl::kErrGeneral, "FITS table is not open");
  return tp->fits->f;
}

Column* column_numbered(Table* tp, int number) {
  if (number >= 1 && number <= static_cast<int>(tp->cols.size()) &&
      tp->cols[static_cast<std::size_t>(number - 1)]->number == number)
    return tp->cols[static_cast<std::size_t>(number - 1)].get();
  for (auto& c : tp->cols)
    if (c->number == number) return c.get();
  return nullptr;
}

}  // namespace

NullKind null_kind(Table* tp, const Column* cp) { return rules_of(tp, cp).null; }

void refuse_no_null(const Table* tp, const Column* cp, const char* what) {
  const FitsColumn* note = column_note(cp);
  const bool bits = note != nullptr && note->code == TBIT;
  tbl::tbcerr(tp, cp, tbl::kErrGeneral,
              std::string("can't ") + what + ": the column has no undefined value (" +
                  (bits ? "a bit column" : "a scaled integer column without a TNULL of its type") +
                  ")");
}

void cells_undefined(Table* tp, const Column* cp, int row, int first, int n) {
  const int nelem = cp->nelem;
  if (n < 1 || nelem < 1) return;
  Waiting& w = state(tp).waiting[cp->number];
  if (first <= 1 && static_cast<long long>(first) + n - 1 >= nelem) {
    w.parts.erase(row);
    add_range(w.rows, row, row);
    return;
  }
  if (in_ranges(w.rows, row)) return;
  Ranges& p = w.parts[row];
  add_range(p, first, first + n - 1);
  if (p.size() == 1 && p[0].first <= 1 && p[0].second >= nelem) {
    w.parts.erase(row);
    add_range(w.rows, row, row);
  }
}

void cells_put(Table* tp, const Column* cp, int row, int first, int n) {
  NullState* s = state_if(tp);
  if (s == nullptr || s->waiting.empty() || n < 1) return;
  const auto it = s->waiting.find(cp->number);
  if (it == s->waiting.end()) return;
  Waiting& w = it->second;
  const int nelem = std::max(cp->nelem, 1);
  const int last = static_cast<int>(std::min<long long>(static_cast<long long>(first) + n - 1, INT_MAX));
  if (in_ranges(w.rows, row)) {
    remove_range(w.rows, row, row);
    Ranges rest;
    if (first > 1) rest.push_back({1, first - 1});
    if (last < nelem) rest.push_back({last + 1, nelem});
    if (!rest.empty()) w.parts[row] = std::move(rest);
  } else if (const auto p = w.parts.find(row); p != w.parts.end()) {
    remove_range(p->second, first, last);
    if (p->second.empty()) w.parts.erase(p);
  }
  if (w.empty()) s->waiting.erase(it);
}

void rows_put(Table* tp, const Column* cp, int first_row, int last_row) {
  NullState* s = state_if(tp);
  if (s == nullptr || s->waiting.empty() || first_row > last_row) return;
  const auto it = s->waiting.find(cp->number);
  if (it == s->waiting.end()) return;
  Waiting& w = it->second;
  remove_range(w.rows, first_row, last_row);
  w.parts.erase(w.parts.lower_bound(first_row), w.parts.upper_bound(last_row));
  if (w.empty()) s->waiting.erase(it);
}

void rows_deleted(Table* tp, int first, int count) {
  NullState* s = state_if(tp);
  if (s == nullptr || count < 1) return;
  const int last = static_cast<int>(std::min<long long>(static_cast<long long>(first) + count - 1, INT_MAX));
  for (auto it = s->waiting.begin(); it != s->waiting.end();) {
    Waiting& w = it->second;
    remove_range(w.rows, first, last);
    Ranges moved;
    for (const auto& [a, b] : w.rows)
      add_range(moved, a > last ? a - count : a, b > last ? b - count : b);
    w.rows = std::move(moved);
    std::map<int, Ranges> parts;
    for (auto& [row, p] : w.parts)
      if (row < first) parts.emplace(row, std::move(p));
      else if (row > last) parts.emplace(row - count, std::move(p));
    w.parts = std::move(parts);
    it = w.empty() ? s->waiting.erase(it) : std::next(it);
  }
}

void columns_changed(Table* tp) {
  rules_changed(tp);
  if (NullState* s = state_if(tp)) s->row_ready = false;
}

bool cells_wait(const Table* tp) {
  const NullState* s = state_if(tp);
  return s != nullptr && !s->waiting.empty();
}

fitsfile* fptr_waiting(Table* tp) { return file_of(tp); }

// ---- writing undefined and new cells -----------------------------------------------

void write_undefined(Table* tp, fitsfile* f, const Column* cp, NullKind kind, int row, int first,
                     int n, int& status) {
  if (n < 1 || status != 0) return;
  if (kind == NullKind::kWaits) {
    cells_undefined(tp, cp, row, first, n);
    return;
  }
  if (kind == NullKind::kNone) refuse_no_null(tp, cp, "set cells undefined");
  // A cell of several strings takes an empty string in each (CFITSIO's
  // null of a string column is one string however many the cell holds),
  // and so does an ASCII string field.
  const bool strings = kind == NullKind::kBlank || (cp->dtype < 0 && cp->nelem > 1);
  std::vector<std::string> empty;
  for (long long done = 0; done < n && status == 0;) {
    const long long cnt = std::min<long long>(kWindow, n - done);
    if (strings) {
      empty.resize(static_cast<std::size_t>(cnt));
      fspcls(f, cp->number, row, first + done, cnt, -cp->dtype, empty.data(), status);
    } else {
      fspclu(f, cp->number, row, first + done, cnt, status);
    }
    done += cnt;
  }
}

namespace {

// The cells of at least this many elements take a stored integer as its
// bytes, a window of them at a time; shorter ones through CFITSIO's
// column writes, which go from cell to cell.
constexpr long long kRawCell = 64;

// Writes the stored integer v into n elements from element `first` of the
// cell (row, column) on, continuing into the next rows (cells of nelem
// elements), in windows.
void write_stored(fitsfile* f, int col, long long nelem, int row, long long first, long long n,
                  long long v, int& status) {
  int code = 0;
  long repeat = 0, width = 0;
  long long offset = 0, rowbytes = 0;
  fsgtcl(f, col, code, repeat, width, status);
  fsgcbo(f, col, offset, rowbytes, status);
  if (status != 0) return;
  if (nelem >= kRawCell && width >= 1 && width <= 8 && (code == TBYTE || code == TSHORT || code == TLONG ||
                                                        code == TINT || code == TLONGLONG)) {
    // The value's big-endian bytes, over and over, into each cell's run.
    std::vector<unsigned char> bytes(static_cast<std::size_t>(std::min(n, kWindow) * width));
    for (std::size_t b = 0; b < bytes.size(); ++b)
      bytes[b] = static_cast<unsigned char>(static_cast<unsigned long long>(v) >> (8 * (width - 1 - static_cast<long>(b) % width)));
    for (long long done = 0; done < n && status == 0;) {
      const long long at = first - 1 + done;  // elements from the cell's first
      const long long e = at % nelem;
      const long long cnt = std::min({kWindow, n - done, nelem - e});
      fsptbb(f, row + at / nelem, offset + 1 + e * width, cnt * width, bytes.data(), status);
      done += cnt;
    }
    return;
  }
  const std::vector<long long> values(static_cast<std::size_t>(std::min(n, kWindow)), v);
  for (long long done = 0; done < n && status == 0;) {
    const long long cnt = std::min<long long>(kWindow, n - done);
    const long long at = first - 1 + done;  // elements from the cell's first
    fspcrjj(f, col, row + at / nelem, 1 + at % nelem, cnt, values.data(), status);
    done += cnt;
  }
}

// Writes the cell of new row `row` of a column that does not hold what the
// inserted row does (nothing for the others).
void write_new_cell(Table* tp, fitsfile* f, const Column* cp, NullKind kind, long long cleared,
                    int row, int& status) {
  if (cp->nelem < 1) return;
  if (kind == NullKind::kNull) write_undefined(tp, f, cp, kind, row, 1, cp->nelem, status);
  else if (kind == NullKind::kNone && cleared != 0)
    write_stored(f, cp->number, cp->nelem, row, 1, cp->nelem, cleared, status);
}

}  // namespace

void new_rows(Table* tp, fitsfile* f, int oldn, int newn) {
  if (newn <= oldn || tp->cols.empty()) return;
  NullState& s = state(tp);
  std::vector<NullKind> k;
  k.reserve(tp->cols.size());
  for (const auto& c : tp->cols) k.push_back(null_kind(tp, c.get()));
  int status = 0;
  if (!s.row_ready) {
    // The columns whose new cells are not the blank row's bytes.
    s.writes.clear();
    for (std::size_t i = 0; i < tp->cols.size(); ++i) {
      const Column* cp = tp->cols[i].get();
      if (cp->nelem < 1) continue;
      const long long cleared = k[i] == NullKind::kNone ? rules_of(tp, cp).cleared : 0;
      if (k[i] == NullKind::kNull || cleared != 0) s.writes.emplace_back(i, cleared);
    }
    long long offset = 0;
    fsgcbo(f, tp->cols[0]->number, offset, s.rowbytes, status);
    tbferr(tp, status);
  }
  const long long rowbytes = s.rowbytes;
  // A blank row: zeros, or blanks in an ASCII table.
  const unsigned char fill = tp->subtype == tbl::kFitsAscii ? ' ' : 0;
  auto write_cells = [&](int r) {
    for (const auto& [i, cleared] : s.writes) {
      write_new_cell(tp, f, tp->cols[i].get(), k[i], cleared, r, status);
      tbferr(tp, tp->cols[i].get(), status);
    }
  };
  try {
    if (rowbytes > kTemplateBytes) {
      // Each row blank, a window of bytes at a time (the first write
      // past the last row extends the table), then its cells.
      const std::vector<unsigned char> blank(static_cast<std::size_t>(std::min(rowbytes, kScanBytes)), fill);
      for (int r = oldn + 1; r <= newn; ++r) {
        for (long long at = 0; at < rowbytes && status == 0; at += kScanBytes)
          fsptbb(f, r, 1 + at, std::min(kScanBytes, rowbytes - at), blank.data(), status);
        tbferr(tp, status);
        write_cells(r);
      }
      s.row_ready = true;
    } else if (rowbytes > 0) {
      int from = oldn + 1;
      const long long per = std::max(1LL, kScanBytes / rowbytes);
      if (!s.row_ready) {
        // The template: a blank row where no cell differs, else the first
        // new row written and read back.
        s.row.assign(static_cast<std::size_t>(rowbytes), fill);
        if (!s.writes.empty()) {
          fsptbb(f, from, 1, rowbytes, s.row.data(), status);
          tbferr(tp, status);
          write_cells(from);
          fsgtbb(f, from, 1, rowbytes, s.row.data(), status);
          tbferr(tp, status);
          ++from;
        }
        s.block.clear();
        s.row_ready = true;
      }
      // The next rows from the template, as many at once as kScanBytes hold.
      const long long rows = std::min<long long>(per, static_cast<long long>(newn) - from + 1);
      while (static_cast<long long>(s.block.size()) < rows * rowbytes)
        s.block.insert(s.block.end(), s.row.begin(), s.row.end());
      for (long long r = from; r <= newn && status == 0; r += per) {
        const long long cnt = std::min<long long>(per, newn - r + 1);
        fsptbb(f, r, 1, cnt * rowbytes, s.block.data(), status);
      }
      tbferr(tp, status);
    }
  } catch (...) {
    int st = 0;
    fsdrow(f, oldn + 1, newn - oldn, st);
    throw;
  }
  for (std::size_t i = 0; i < tp->cols.size(); ++i)
    if (k[i] == NullKind::kWaits && tp->cols[i]->nelem > 0)
      add_range(s.waiting[tp->cols[i]->number].rows, oldn + 1, newn);
}

// ---- the null a column takes -------------------------------------------------------------

namespace {

// The search for a null that no element of a column holds, over its
// values read once (see), in bounded memory: the first kHeldBits
// candidates are marked one by one, the values among the next ones
// (as many as the elements and one more, so that one of them is free)
// counted in groups.  Where all the marked ones are held, a second read
// (see2) marks the candidates of a group that holds fewer values than it
// has candidates.
class NullSearch {
 public:
  NullSearch(const IntegerType& c, unsigned long long elements) : c_(c) {
    range_ = std::min(c.values, elements == ULLONG_MAX ? elements : elements + 1);
    window_ = std::min(range_, kHeldBits);
    bits_.assign(static_cast<std::size_t>((window_ + 63) / 64), 0);
    if (range_ > window_) {
      groups_ = std::min(kBuckets, range_ - window_);
      group_ = (range_ - window_ + groups_ - 1) / groups_;
      counts_.assign(static_cast<std::size_t>(groups_), 0);
    }
  }
  // A stored value that reads undefined although it is no TNULL of the
  // column's type, which a null may not be given while a cell holds it.
  void watch(long long v) {
    watching_ = true;
    watched_ = v;
  }
  void see(long long x) {
    if (x == c_.preferred) preferred_held_ = true;
    if (watching_ && x == watched_) watched_held_ = true;
    const unsigned long long k = key(x);
    if (k < window_) bits_[static_cast<std::size_t>(k >> 6)] |= 1ULL << (k & 63);
    else if (k < range_) ++counts_[static_cast<std::size_t>((k - window_) / group_)];
  }
  bool watched_held() const { return watched_held_; }
  // After the first read: true with the null in v; false where a second
  // read must find it (second()) or none is free.
  bool found(long long& v) {
    if (!preferred_held_) {
      v = c_.preferred;
      return true;
    }
    if (first_free(bits_, window_, v, 0)) return true;
    for (unsigned long long g = 0; g < groups_; ++g) {
      const unsigned long long size = std::min(group_, range_ - window_ - g * group_);
      if (counts_[static_cast<std::size_t>(g)] < size) {
        lo_ = window_ + g * group_;
        hi_ = lo_ + size;
        second_.assign(static_cast<std::size_t>((size + 63) / 64), 0);
        return false;
      }
    }
    return false;
  }
  bool second() const { return hi_ > lo_; }
  void see2(long long x) {
    const unsigned long long k = key(x);
    if (k >= lo_ && k < hi_) second_[static_cast<std::size_t>((k - lo_) >> 6)] |= 1ULL << ((k - lo_) & 63);
  }
  bool found2(long long& v) const { return first_free(second_, hi_ - lo_, v, lo_); }

 private:
  unsigned long long key(long long x) const {
    const auto ux = static_cast<unsigned long long>(x), from = static_cast<unsigned long long>(c_.from);
    return c_.step > 0 ? ux - from : from - ux;
  }
  long long value(unsigned long long k) const {
    const auto from = static_cast<unsigned long long>(c_.from);
    return static_cast<long long>(c_.step > 0 ? from + k : from - k);
  }
  bool first_free(const std::vector<std::uint64_t>& bits, unsigned long long n, long long& v,
                  unsigned long long base) const {
    for (std::size_t w = 0; w < bits.size(); ++w) {
      if (bits[w] == ~0ULL) continue;
      const unsigned long long k = w * 64 + static_cast<unsigned long long>(__builtin_ctzll(~bits[w]));
      if (k >= n) return false;
      v = value(base + k);
      return true;
    }
    return false;
  }

  IntegerType c_;
  unsigned long long range_ = 0, window_ = 0, groups_ = 0, group_ = 1, lo_ = 0, hi_ = 0;
  std::vector<std::uint64_t> bits_, second_;
  std::vector<unsigned long long> counts_;
  bool preferred_held_ = false, watching_ = false, watched_held_ = false;
  long long watched_ = 0;
};

// A column read for its null: where its cells lie, which wait.
struct Scanned {
  Column* cp = nullptr;
  const Waiting* w = nullptr;
  int code = 0;
  long long offset = 0;  // of the cell in its row, in bytes
  long long width = 0;   // bytes of an element
  std::size_t at = 0;    // the waiting range the read has reached
  std::map<int, Ranges>::const_iterator part;  // the partly waiting cell it has reached
};

// How element j (from 0) of a cell of `code` reads, stored big-endian at p.
inline long long stored_at(const unsigned char* p, int code, long long j) {
  switch (code) {
    case TBYTE: return p[j];
    case TSHORT: {
      const unsigned char* q = p + 2 * j;
      return static_cast<std::int16_t>(static_cast<std::uint16_t>((q[0] << 8) | q[1]));
    }
    case TLONG: case TINT: {
      const unsigned char* q = p + 4 * j;
      return static_cast<std::int32_t>((std::uint32_t{q[0]} << 24) | (std::uint32_t{q[1]} << 16) |
                                       (std::uint32_t{q[2]} << 8) | std::uint32_t{q[3]});
    }
    default: {
      const unsigned char* q = p + 8 * j;
      std::uint64_t u = 0;
      for (int b = 0; b < 8; ++b) u = (u << 8) | q[b];
      return static_cast<long long>(u);
    }
  }
}

// Hands the elements of the columns `cols` in rows 1 .. nrows that do
// not wait to visit(column, bytes, stride, rows, first, count): elements
// first .. first + count - 1 (from 1) of `rows` cells one after another,
// the first of them at `bytes`, each next `stride` bytes on.  Runs of
// whole rows are read at once where rows are short, each cell in windows
// of elements where they are long.
template <class Visit>
void read_cells(Table* tp, fitsfile* f, std::vector<Scanned>& cols, int nrows, long long rowbytes,
                Visit visit) {
  if (cols.empty() || nrows < 1) return;
  int status = 0;
  std::vector<unsigned char> window;
  // The elements of one cell of c in row r that do not wait, handed on
  // from the bytes of its first element `cell` (or read in windows where
  // that is null).
  auto one_cell = [&](Scanned& c, int r, const unsigned char* cell) {
    const long long nelem = c.cp->nelem;
    auto hand = [&](long long e, long long n) {  // elements e .. e + n - 1 (from 1)
      if (cell != nullptr) {
        visit(c, cell + (e - 1) * c.width, 0, 1, e, n);
        return;
      }
      for (long long done = 0; done < n;) {
        const long long cnt = std::min(kWindow, n - done);
        window.resize(static_cast<std::size_t>(cnt * c.width));
        fsgtbb(f, r, c.offset + 1 + (e - 1 + done) * c.width, cnt * c.width, window.data(), status);
        tbferr(tp, c.cp, status);
        visit(c, window.data(), 0, 1, e + done, cnt);
        done += cnt;
      }
    };
    const auto part = c.w->parts.find(r);
    if (part == c.w->parts.end()) {
      hand(1, nelem);
      return;
    }
    long long e = 1;
    for (const auto& [a, b] : part->second) {
      if (a > e) hand(e, a - e);
      e = static_cast<long long>(b) + 1;
    }
    if (e <= nelem) hand(e, nelem - e + 1);
  };
  // Rows r0 .. end - 1 of column c, `rows_at` the bytes of row r0 (null:
  // none read): runs of cells that neither wait nor are partly put go at
  // once.
  auto rows_of = [&](Scanned& c, long long r0, long long end, const unsigned char* rows_at) {
    const Ranges& waits = c.w->rows;
    for (long long r = r0; r < end;) {
      while (c.at < waits.size() && waits[c.at].second < r) ++c.at;
      if (c.at < waits.size() && waits[c.at].first <= r) {  // whole cells wait
        r = static_cast<long long>(waits[c.at].second) + 1;
        continue;
      }
      while (c.part != c.w->parts.end() && c.part->first < r) ++c.part;
      long long stop = end;
      if (c.at < waits.size()) stop = std::min<long long>(stop, waits[c.at].first);
      const bool part = c.part != c.w->parts.end() && c.part->first == r;
      if (c.part != c.w->parts.end()) stop = std::min<long long>(stop, c.part->first);
      if (part || rows_at == nullptr) {
        one_cell(c, static_cast<int>(r), rows_at == nullptr ? nullptr : rows_at + (r - r0) * rowbytes + c.offset);
        ++r;
      } else {
        visit(c, rows_at + (r - r0) * rowbytes + c.offset, rowbytes, stop - r, 1, c.cp->nelem);
        r = stop;
      }
    }
  };
  for (Scanned& c : cols) {
    c.at = 0;
    c.part = c.w->parts.begin();
  }
  if (rowbytes > kScanBytes) {
    for (long long r = 1; r <= nrows; ++r)
      for (Scanned& c : cols) rows_of(c, r, r + 1, nullptr);
    return;
  }
  const long long per = std::max(1LL, kScanBytes / std::max(rowbytes, 1LL));
  std::vector<unsigned char> buf(static_cast<std::size_t>(std::min<long long>(per, nrows) * rowbytes));
  for (long long r0 = 1; r0 <= nrows; r0 += per) {
    const long long cnt = std::min<long long>(per, nrows - r0 + 1);
    fsgtbb(f, r0, 1, cnt * rowbytes, buf.data(), status);
    tbferr(tp, status);
    for (Scanned& c : cols) rows_of(c, r0, r0 + cnt, buf.data());
  }
}

// The characters an ASCII number column's null text may be, in the order
// they are tried: none starts a number.
constexpr std::string_view kTextNulls = "*?#!@$%&~^=:;|/<>_ABCFGHIJKLMNOPQRSTUVWXYZ";

// The refusal of a column that cannot take a null.
[[noreturn]] void refuse_null(const Table* tp, const Column* cp, const std::string& why) {
  tbl::tbcerr(tp, cp, tbl::kErrGeneral, "can't keep an undefined cell: " + why);
}

// The elements of the column's rows 1 .. nrows that do not wait: a null
// is searched for among one more candidates than they are.
unsigned long long read_elements(int nrows, const Scanned& c) {
  const auto nelem = static_cast<unsigned long long>(std::max(c.cp->nelem, 0));
  unsigned long long n = static_cast<unsigned long long>(std::max(nrows, 0)) * nelem;
  for (const auto& [a, b] : c.w->rows) n -= static_cast<unsigned long long>(b - a + 1) * nelem;
  for (const auto& [row, p] : c.w->parts)
    for (const auto& [a, b] : p) n -= static_cast<unsigned long long>(b - a + 1);
  return n;
}

// The memory a search over that many elements takes, about.
unsigned long long search_bytes(unsigned long long elements) {
  return std::min(elements, kHeldBits) / 8 + (elements > kHeldBits ? kBuckets * 8 : 0) + 64;
}

// Finds the null of each binary column of `cols` (in `nulls`), or
// refuses, naming the column, where it can take none: one read of the
// rows, and a second for the columns whose first candidates are all held.
void find_nulls(Table* tp, fitsfile* f, std::vector<Scanned>& cols, int nrows, long long rowbytes,
                long long* nulls) {
  std::vector<NullSearch> searches;
  searches.reserve(cols.size());
  for (const Scanned& c : cols) {
    searches.emplace_back(integer_type(c.code), read_elements(nrows, c));
    const Rules& r = rules_of(tp, c.cp);
    if (r.tnull_outside && r.has_read_null) searches.back().watch(r.read_null);
  }
  // Every element of `rows` cells from p on, `stride` bytes apart, n of
  // each, to see(value).
  auto each = [](const Scanned& c, const unsigned char* p, long long stride, long long rows, long long n,
                 auto see) {
    auto run = [&](auto code) {
      for (long long r = 0; r < rows; ++r, p += stride)
        for (long long j = 0; j < n; ++j) see(stored_at(p, code, j));
    };
    switch (c.code) {
      case TBYTE: run(std::integral_constant<int, TBYTE>{}); break;
      case TSHORT: run(std::integral_constant<int, TSHORT>{}); break;
      case TLONG: case TINT: run(std::integral_constant<int, TLONG>{}); break;
      default: run(std::integral_constant<int, TLONGLONG>{}); break;
    }
  };
  read_cells(tp, f, cols, nrows, rowbytes,
             [&](const Scanned& c, const unsigned char* p, long long stride, long long rows, long long, long long n) {
               NullSearch& search = searches[static_cast<std::size_t>(&c - cols.data())];
               each(c, p, stride, rows, n, [&](long long x) { search.see(x); });
             });
  std::vector<Scanned> again;
  std::vector<std::size_t> which;
  for (std::size_t i = 0; i < cols.size(); ++i) {
    if (searches[i].watched_held())
      refuse_null(tp, cols[i].cp,
                  "the column's TNULL (" + std::to_string(rules_of(tp, cols[i].cp).tnull) +
                      ") is outside its 32-bit integers, and its cells holding its low 32 bits, "
                      "which CFITSIO reads as undefined, read as values elsewhere");
    if (searches[i].found(nulls[i])) continue;
    if (!searches[i].second())
      refuse_null(tp, cols[i].cp,
                  "the column holds every value of its type, and an undefined cell needs one it "
                  "does not hold as its undefined value (TNULL)");
    again.push_back(cols[i]);
    which.push_back(i);
  }
  read_cells(tp, f, again, nrows, rowbytes,
             [&](const Scanned& c, const unsigned char* p, long long stride, long long rows, long long, long long n) {
               NullSearch& search = searches[which[static_cast<std::size_t>(&c - again.data())]];
               each(c, p, stride, rows, n, [&](long long x) { search.see2(x); });
             });
  for (std::size_t i : which) searches[i].found2(nulls[i]);
}

}  // namespace

void settle_nulls(Table* tp) {
  NullState* s = state_if(tp);
  if (s == nullptr || s->waiting.empty() || s->settling) return;
  struct Settling {
    NullState* s;
    ~Settling() { s->settling = false; }
  } settling{s};
  s->settling = true;
  fitsfile* f = file_of(tp);
  const bool ascii = tp->subtype == tbl::kFitsAscii;
  const int nrows = tp->nrows;
  std::vector<Scanned> cols;
  long long rowbytes = 0;
  int status = 0;
  for (const auto& [number, w] : s->waiting) {
    Scanned c;
    c.cp = column_numbered(tp, number);
    if (c.cp == nullptr) continue;
    c.w = &w;
    long repeat = 0, width = 0;
    fsgtcl(f, number, c.code, repeat, width, status);
    fsgcbo(f, number, c.offset, rowbytes, status);
    tbferr(tp, c.cp, status);
    c.width = ascii ? width : std::max(width, 1L);
    cols.push_back(c);
  }
  // The null of each column, found before anything is written.
  std::vector<long long> nulls(cols.size(), 0);
  if (ascii) {
    std::vector<std::vector<bool>> starts(cols.size(), std::vector<bool>(256, false));
    read_cells(tp, f, cols, nrows, rowbytes,
               [&](const Scanned& c, const unsigned char* p, long long stride, long long rows, long long, long long) {
                 std::vector<bool>& seen = starts[static_cast<std::size_t>(&c - cols.data())];
                 for (long long r = 0; r < rows; ++r) seen[p[r * stride]] = true;
               });
    for (std::size_t i = 0; i < cols.size(); ++i) {
      const auto free = std::find_if(kTextNulls.begin(), kTextNulls.end(), [&](char ch) {
        return !starts[i][static_cast<unsigned char>(ch)];
      });
      if (free == kTextNulls.end())
        refuse_null(tp, cols[i].cp, "every text an undefined field may be starts a field of the column");
      nulls[i] = *free;
    }
  } else {
    // Columns in turn, as many at one read of the rows as kSearchBytes
    // holds the searches of.
    for (std::size_t from = 0, to = 0; from < cols.size(); from = to) {
      unsigned long long bytes = 0;
      for (to = from; to < cols.size() && (to == from || bytes < kSearchBytes); ++to)
        bytes += search_bytes(read_elements(nrows, cols[to]));
      std::vector<Scanned> batch(cols.begin() + static_cast<std::ptrdiff_t>(from),
                                 cols.begin() + static_cast<std::ptrdiff_t>(to));
      find_nulls(tp, f, batch, nrows, rowbytes, nulls.data() + from);
    }
  }
  // The TNULL cards, then the waiting cells.
  const char* comment = "undefined value for column";
  for (std::size_t i = 0; i < cols.size(); ++i) {
    const std::string key = column_key("TNULL", cols[i].cp->number);
    if (ascii) fsukys(f, key, std::string(1, static_cast<char>(nulls[i])), comment, status);
    else fsukyj(f, key, nulls[i], comment, status);
    tbferr(tp, cols[i].cp, status);
  }
  fsrdef(f, status);
  tbferr(tp, status);
  for (std::size_t i = 0; i < cols.size(); ++i) {
    Column* cp = cols[i].cp;
    if (!ascii) {
      if (column_note(cp) == nullptr) cp->store = std::make_unique<FitsColumn>();
      auto* note = dynamic_cast<FitsColumn*>(cp->store.get());
      note->tnull_known = true;
      note->has_tnull = true;
      note->tnull = nulls[i];
      note->code = cols[i].code;
    }
    const Waiting& w = *cols[i].w;
    const long long nelem = std::max(cp->nelem, 1);
    auto write = [&](int row, long long first, long long n) {
      if (ascii) {
        for (long long done = 0; done < n && status == 0; done += kWindow) {
          const long long at = first - 1 + done;
          fspclu(f, cp->number, row + at / nelem, 1 + at % nelem, std::min(kWindow, n - done), status);
        }
      } else {
        write_stored(f, cp->number, nelem, row, first, n, nulls[i], status);
      }
    };
    for (const auto& [a, b] : w.rows) write(a, 1, (static_cast<long long>(b) - a + 1) * nelem);
    for (const auto& [row, p] : w.parts)
      for (const auto& [a, b] : p) write(row, a, static_cast<long long>(b) - a + 1);
    tbferr(tp, cp, status);
  }
  s->waiting.clear();
  columns_changed(tp);
}

}  // namespace tbfits
