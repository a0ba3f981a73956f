// Rewriting a binary table with new sizes (header slots, row length, row
// allocation), in place in the table's own file.  The file is open as a
// change under the file layer's journal, so every byte overwritten here is
// saved first and a failure anywhere rolls the whole change back when the
// table is discarded at close.
//
// Data moves run in the order that reads every byte before it is
// overwritten: when everything moves up (the header and the rows or the
// column blocks grow), from the end of the file down; when everything moves
// down, from the start up; when the header grows but the rows shrink (or
// the other way round), the data is first moved past the end of both
// layouts and from there to its place, since no one order serves.
#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "tablelib/binary/tbbinary.h"
#include "tablelib/core/tbbytes.h"
#include "tablelib/core/tbcore.h"
#include "binio.h"
#include "vos/error.h"
#include "vos/files.h"

namespace tbl {

using tbbin::read_at;
using tbbin::write_at;

namespace {

constexpr long kChunkChars = 1 << 19;

// Moves n chars from `src` of file `in` to `dst` of file `out` in chunks;
// within one file, from the end when the move goes up, so that an overlap
// reads each char before it is overwritten.
void copy_chars(int in, long src, int out, long dst, long n) {
  if (in == out) {
    tbbin::move_chars(in, src, dst, n, "tbtchs");
    return;
  }
  std::vector<unsigned char> buf;
  for (long done = 0; done < n;) {
    const long cnt = std::min(kChunkChars, n - done);
    buf.resize(std::size_t(cnt) * 2);
    read_at(in, src + done, buf.data(), cnt, "tbtchs");
    write_at(out, dst + done, buf.data(), cnt);
    done += cnt;
  }
}

// Re-lays `nrows` rows from (file in, src, stride S) to (file out, dst,
// stride D): the first `u` chars of each row are copied, the rest of the D
// chars come from `fill`.  Runs of rows move in one transfer each, from the
// last run (`down`: from the first) on.
void relay_rows(int in, long src, long S, int out, long dst, long D, long nrows, long u,
                const unsigned char* fill, bool down) {
  if (nrows <= 0) return;
  const long per = std::max(1L, kChunkChars / std::max({S, D, 1L}));
  std::vector<unsigned char> from, to;
  for (long done = 0; done < nrows;) {
    const long cnt = std::min(per, nrows - done);
    const long first = down ? done : nrows - done - cnt;  // 0-based row
    from.resize(std::size_t(cnt * S) * 2);
    to.resize(std::size_t(cnt * D) * 2);
    read_at(in, src + first * S, from.data(), cnt * S, "tbtchs");
    for (long r = 0; r < cnt; ++r) {
      unsigned char* o = to.data() + std::size_t(r * D) * 2;
      std::copy(fill, fill + D * 2, o);
      std::copy(from.data() + std::size_t(r * S) * 2, from.data() + std::size_t(r * S + u) * 2, o);
    }
    write_at(out, dst + first * D, to.data(), cnt * D);
    done += cnt;
  }
}

// Writes a placeholder size record of zeros into a new file (tbtwsi writes
// the real one once the table is in it).
void zero_size_record(int fd) {
  const std::vector<unsigned char> zeros(48, 0);
  write_at(fd, 1, zeros.data(), 24);
}

// The header records under the new sizes, column records first: they may
// lie where added parameter records go.  Within one file this must run once
// no data still to be moved lies where the new header goes.
void rewrite_header(Table* tp, int oldfd, int newfd, int oldmaxpar, int oldncols) {
  tbtscd(tp, oldfd, newfd, oldmaxpar, oldncols);
  tbtscu(tp, oldfd, newfd, oldmaxpar);
}

// Cuts the file after char `end` of the new layout when it is longer.
void cut_after(int fd, long end) {
  if (vos::fstati(fd, vos::F_FILESIZE) > end) vos::truncate_open(fd, static_cast<long long>(end) * 2);
}

// The table's change has failed with this error (the first one counts).
void ends_change(Table* tp, int code, const std::string& message) {
  tp->discard = true;
  if (tp->failure.empty()) {
    tp->failure_code = code;
    tp->failure = message;
  }
}

// Runs `resize`; a failure may leave the file half rewritten, so it ends
// the table's change: every later call raises it again, and the close rolls
// the file back.
template <class F>
void in_place(Table* tp, F resize) {
  try {
    resize(tp->fd);
    tbtwsi(tp);
  } catch (const vos::Error& e) {
    ends_change(tp, e.code(), e.message());
    throw;
  } catch (const std::bad_alloc&) {
    ends_change(tp, vos::SYS_MFULL, "Out of memory");
    throw;
  }
}

}  // namespace

// Header-parameter records under the new maxpar: records 1 to the smaller
// of the old and new maxpar copied (they lie at the same place in both
// layouts, so within one file they stay), the added slots blank.
void tbtscu(Table* tp, int oldfd, int newfd, int oldmaxpar) {
  const int k = std::min(oldmaxpar, tp->maxpar);
  std::vector<unsigned char> rec(80);  // a parameter record: 40 chars
  if (oldfd != newfd) {
    for (int n = 1; n <= k; ++n) {
      read_at(oldfd, binary_at(n - 1, 0), rec.data(), 40, "tbtchs");
      write_at(newfd, binary_at(n - 1, 0), rec.data(), 40);
    }
  }
  std::fill(rec.begin(), rec.end(), ' ');
  for (int n = k + 1; n <= tp->maxpar; ++n) write_at(newfd, binary_at(n - 1, 0), rec.data(), 40);
}

// Column records 1..oldncols moved from under the old maxpar to under the
// new one (from the last when they move up within one file), the other
// slots up to the new maxcols zeroed.
void tbtscd(Table* tp, int oldfd, int newfd, int oldmaxpar, int oldncols) {
  const bool up = tp->maxpar >= oldmaxpar;
  std::vector<unsigned char> rec(64);  // a column record: 32 chars
  for (int k = 0; k < oldncols; ++k) {
    const int c = up ? oldncols - k : k + 1;
    read_at(oldfd, binary_at(oldmaxpar, c - 1), rec.data(), 32, "tbtchs");
    write_at(newfd, binary_at(tp->maxpar, c - 1), rec.data(), 32);
  }
  std::fill(rec.begin(), rec.end(), 0);
  for (int c = oldncols + 1; c <= tp->maxcols; ++c)
    write_at(newfd, binary_at(tp->maxpar, c - 1), rec.data(), 32);
}

// The row-ordered layout under the descriptor's sizes from the old one:
// header records, then every row at the new stride, chars past the old
// used row length from the null row.  Into another file (which gets a
// placeholder size record), or within the table's own file in the order
// that reads every char before it is overwritten.
void tbxscp(Table* tp, int oldfd, int newfd, int oldmaxpar, int oldmaxcols, int oldncols,
            int oldallrowlen, int oldrowlen) {
  const long R = oldallrowlen, R2 = tp->allrowlen, n = tp->nrows;
  const long B = tbtbod(oldmaxpar, oldmaxcols), B2 = tp->bod;
  const long u = std::min<long>(oldrowlen, R2);
  const unsigned char* fill = tbbin::null_row(tp).data();
  if (oldfd != newfd) {
    zero_size_record(newfd);
    rewrite_header(tp, oldfd, newfd, oldmaxpar, oldncols);
    relay_rows(oldfd, B, R, newfd, B2, R2, n, u, fill, true);
    return;
  }
  const int fd = oldfd;
  if (B2 >= B && R2 >= R) {
    relay_rows(fd, B, R, fd, B2, R2, n, u, fill, false);
    rewrite_header(tp, fd, fd, oldmaxpar, oldncols);
  } else if (B2 <= B && R2 <= R) {
    rewrite_header(tp, fd, fd, oldmaxpar, oldncols);
    relay_rows(fd, B, R, fd, B2, R2, n, u, fill, true);
  } else {
    const long end = B2 - 1 + n * R2;
    const long stage = std::max(vos::fstati(fd, vos::F_FILESIZE), end) + 1;
    std::vector<unsigned char> whole(std::size_t(R) * 2);
    relay_rows(fd, B, R, fd, stage, R, n, R, whole.data(), true);
    rewrite_header(tp, fd, fd, oldmaxpar, oldncols);
    relay_rows(fd, stage, R, fd, B2, R2, n, u, fill, true);
  }
}

// The column-ordered layout under the descriptor's sizes from the old one:
// header records, then each column's first min(old, new) elements at the
// start of its new block, and, when the allocation grew, null values for
// the added rows.  Into another file (which gets a placeholder size
// record), or within the table's own file in the order that reads every
// char before it is overwritten.
void tbyscp(Table* tp, int oldfd, int newfd, int oldmaxpar, int oldmaxcols, int oldncols,
            int oldallrows) {
  const long A = oldallrows, A2 = tp->allrows, m = std::min(A, A2);
  const long B = tbtbod(oldmaxpar, oldmaxcols), B2 = tp->bod;
  std::vector<Column*> cols = tbbin::real_columns(tp, oldncols);
  std::sort(cols.begin(), cols.end(), [](const Column* a, const Column* b) { return a->offset < b->offset; });
  auto place = [&](int in, Column* cp, long src) {
    copy_chars(in, src, newfd, B2 + cp->offset * A2, cp->length * m);
    if (A2 > A) tbyscn(tp, newfd, &cp, 1, int(A) + 1, int(A2));
  };
  if (oldfd != newfd) {
    zero_size_record(newfd);
    rewrite_header(tp, oldfd, newfd, oldmaxpar, oldncols);
    for (Column* cp : cols) place(oldfd, cp, B + cp->offset * A);
    return;
  }
  const int fd = oldfd;
  if (B2 >= B && A2 >= A) {
    for (auto it = cols.rbegin(); it != cols.rend(); ++it) place(fd, *it, B + (*it)->offset * A);
    rewrite_header(tp, fd, fd, oldmaxpar, oldncols);
  } else if (B2 <= B && A2 <= A) {
    rewrite_header(tp, fd, fd, oldmaxpar, oldncols);
    for (Column* cp : cols) place(fd, cp, B + cp->offset * A);
  } else {
    long end = B2 - 1;
    for (Column* cp : cols) end = std::max(end, B2 + long(cp->offset) * A2 + long(cp->length) * A2 - 1);
    long stage = std::max(vos::fstati(fd, vos::F_FILESIZE), end) + 1;
    std::vector<long> staged;
    for (Column* cp : cols) {
      staged.push_back(stage);
      copy_chars(fd, B + cp->offset * A, fd, stage, cp->length * m);
      stage += cp->length * m;
    }
    rewrite_header(tp, fd, fd, oldmaxpar, oldncols);
    for (std::size_t i = 0; i < cols.size(); ++i) place(fd, cols[i], staged[i]);
  }
}

// Rewrites an open, writable row-ordered table in the sizes already set in
// the descriptor, in its own file; the arguments are the old sizes.
void tbxsiz(Table* tp, int oldmaxpar, int oldmaxcols, int oldncols, int oldallrowlen,
            int oldrowlen) {
  tbbin::null_row(tp);  // a longer row gets a zero-filled tail
  if (tp->nrows == 0 && tp->maxpar == oldmaxpar && tp->maxcols == oldmaxcols) return;
  in_place(tp, [&](int fd) {
    tbxscp(tp, fd, fd, oldmaxpar, oldmaxcols, oldncols, oldallrowlen, oldrowlen);
    cut_after(fd, tp->bod - 1 + long(tp->nrows) * tp->allrowlen);
  });
}

// Rewrites an open, writable column-ordered table in the sizes already set in
// the descriptor, in its own file; the arguments are the old sizes.  Each
// column keeps its first min(old, new) elements; added rows are null.
void tbysiz(Table* tp, int oldmaxpar, int oldmaxcols, int oldncols, int oldallrows) {
  if (tp->maxpar == oldmaxpar && tp->maxcols == oldmaxcols &&
      (tp->allrows == oldallrows || oldncols == 0))
    return;
  if (tp->fd <= 0) return;
  in_place(tp, [&](int fd) {
    tbyscp(tp, fd, fd, oldmaxpar, oldmaxcols, oldncols, oldallrows);
    long end = tp->bod - 1;
    for (Column* cp : tbbin::real_columns(tp, oldncols))
      end = std::max(end, tp->bod + long(cp->offset) * tp->allrows + long(cp->length) * tp->allrows - 1);
    cut_after(fd, end);
  });
}

}  // namespace tbl
