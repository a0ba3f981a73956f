// The close of a table: what is pending written back, its file closed
// (its change kept, or undone when the table is discarded), the
// descriptor and its selection state freed; the failure of a table's
// change; the tables open.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "tablelib/core/tbstorage.h"
#include "vos/error.h"
#include "vos/files.h"

namespace tbl {

namespace {

// Runs `step`, dropping its errors (the first error is the one reported).
template <class F>
void quietly(F step) {
  try {
    step();
  } catch (const vos::Error&) {
  }
}

// The tables opened or prepared and not yet closed (a program holds few at
// once; the room of the list stays).  Never destroyed: a program that ends
// with tables open still holds them then (the file layer ends their
// files), and a handler it registered with atexit() may still close them.
std::vector<const Table*>& open_tables() {
  static auto* tables = new std::vector<const Table*>;
  return *tables;
}

// Takes a table being closed out of the open ones.
void hand_back(const Table* tp) {
  std::vector<const Table*>& open = open_tables();
  const auto it = std::find(open.rbegin(), open.rend(), tp);
  if (it == open.rend()) return;
  *it = open.back();
  open.pop_back();
}

}  // namespace

// Hands out a table made by tbtopn, counted among the open ones.
Table* hand_out(std::unique_ptr<Table> tp) {
  open_tables().push_back(tp.get());
  return tp.release();
}

// The failure of the table's change (see tbcore.h): the one the table
// layer recorded, or the one of its file.
bool tbtfai(const Table* tp, int& code, std::string& message) {
  if (!tp->failure.empty()) {
    code = tp->failure_code;
    message = tp->failure;
    return true;
  }
  // The file of a table opened read-only is never written: no write of it
  // failed (its back end may still have met a file it cannot read).
  if (!tp->readonly && tp->fd != 0 && vos::write_failed(tp->fd)) {
    code = vos::SYS_FWRITE;
    message = vos::write_failure(tp->fd);
    return true;
  }
  const StorageOps* o = ops_of(tp);
  return o != nullptr && o->write_failure != nullptr && o->write_failure(tp, code, message);
}

void tbtchk(const Table* tp) {
  // Every call on a table comes here: one with no failure recorded, whose
  // file never failed a write (or is never written) and whose back end
  // keeps no failures of its own leaves at once, without making a message.
  const StorageOps* o = ops_of(tp);
  if (tp->failure.empty() && (tp->readonly || tp->fd == 0 || !vos::write_failed(tp->fd)) &&
      (o == nullptr || o->write_failure == nullptr || (o->has_failed != nullptr && !o->has_failed(tp))))
    return;
  int code = 0;
  std::string message;
  if (tbtfai(tp, code, message)) tbterr(tp, code, message);
}

namespace {

// Writes back what is pending, closes the file and frees the descriptor;
// tp becomes nullptr.  Everything is released even when a step fails; the
// first failure is then raised.  A table that was never created, whose
// change failed earlier or whose closing fails is discarded: its files are
// left as they were before it.  A failure of the change before the close
// is raised again, unless the table is abandoned (its change is undone, as
// asked).
void close_table(Table*& tp, bool abandon) {
  if (tp == nullptr) return;
  std::unique_ptr<Table> owner(tp);
  hand_back(tp);
  tp = nullptr;
  Table* t = owner.get();
  struct ReleaseSelection {  // runs on every way out
    Table* t;
    ~ReleaseSelection() { tbsclo(t); }
  } release_selection{t};
  if (!t->opened || abandon) t->discard = true;
  int failed_code = 0;
  std::string failed;
  if (tbtfai(t, failed_code, failed)) t->discard = true;
  if (abandon) failed.clear();
  const StorageOps* o = ops_of(t);
  try {
    if (o != nullptr && o->write_back != nullptr && !t->discard) o->write_back(t);
    if (t->modified && !t->discard && file_open(t)) tbtwsi(t);
    if (o != nullptr && o->close_file != nullptr) o->close_file(t);
    if (t->fd != 0) tbtcfd(t);
  } catch (const vos::Error& e) {
    t->discard = true;
    if (t->fd != 0) quietly([&] { tbtcfd(t); });
    if (o != nullptr && o->close_file != nullptr) quietly([&] { o->close_file(t); });
    if (!failed.empty()) tbterr(t, failed_code, failed);
    tbtrer(t, e);
  }
  if (!failed.empty()) tbterr(t, failed_code, failed);
}

}  // namespace

void tbtclo(Table*& tp) { close_table(tp, false); }

void tbtabn(Table*& tp) { close_table(tp, true); }

// Closes the table's file descriptor, which keeps its change (a new file
// appears at its name); a discarded table's change is undone instead.  A
// failure marks the table to be discarded and is raised.
void tbtcfd(Table* tp) {
  const int fd = tp->fd;
  tp->fd = 0;
  if (tp->discard || vos::write_failed(fd)) {
    tp->discard = true;
    quietly([&] { vos::abandon(fd); });
    return;
  }
  try {
    vos::close(fd);
  } catch (const vos::Error&) {
    tp->discard = true;
    throw;
  }
}

// Frees the column selection of a table.
void tbsclo_columns(Table* tp) noexcept {
  const std::size_t n = std::min(static_cast<std::size_t>(std::max(tp->nselcols, 0)), tp->selcols.size());
  for (std::size_t k = 0; k < n; ++k) delete tp->selcols[k];
  tp->selcols.clear();
  tp->nselcols = 0;
  tp->selcap = 0;
  tp->colsel = false;
}

// Frees the selection state of a table (at close).
void tbsclo(Table* tp) noexcept {
  delete tp->rowset;
  tp->rowset = nullptr;
  tp->rowsel = false;
  tp->nselrows = 0;
  tbsclo_columns(tp);
}

}  // namespace tbl
