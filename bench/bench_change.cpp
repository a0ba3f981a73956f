// Small changes to large tables, made in place: tables of 10 MB and 1 GB
// (1 GB only when the environment variable BENCH_LARGE is set, not empty)
// of a double, an int and a 16-character text per row, binary row-ordered
// ("row"), binary column-ordered ("col") and FITS ("fits").  Each change is
// one whole session through the c_ entry points, c_tbtopn(READ_WRITE) ..
// c_tbtclo:
//   Cell     c_tbeptd of one cell of the middle row
//   Append   c_tbeptd, c_tbepti, c_tbeptt of the row after the last
//   Keyword  c_tbhadt of a keyword the table does not have yet
//   Nothing  the open and the close, nothing changed
// beside the plainest way to do the same file work durably: for binary
// tables open(), pwrite() of as many bytes (8, one 28-byte row at the end,
// one 80-byte header record, none) into a plain file of the table's size,
// one fsync() when something was written, close(); for FITS, CFITSIO
// changing the same file in place (ffopen READWRITE, ffpcld / ffgnrw +
// ffirow + ffpcl* / ffukys, ffclos) and one fsync() of the file.  Our
// sessions sync the journal, its directory entry, the table and the
// directory after the journal goes; the ratio is mostly the price of those
// syncs against one on this machine.  Every row also reports the bytes
// written (table and journal together), the rise of the peak memory of
// both sides (bench_cost.h) and the most fsync calls one of our sessions
// made (counted through the file layer's seam); our bytes must stay under
// kBytesGoal whatever the size, our syncs at four.
// With BENCH_LARGE, the Scale rows time our session at 1 GB against the
// same session at 10 MB: goal 2x.
// The Crowded row times the one-cell change of a row-ordered table in a
// folder of 10^5 other files against the same change of the same table in
// a folder of its own: goal 1.1x in instructions (the least processor
// seconds of each side are shown too), as a change of a file of one name
// never reads its folder.
// The CrowdedCreate row makes a new FITS table of the tool's output shape
// (36 rows of four texts of 26, 18, 50 and 68 characters), from
// c_tbtopn(NEW_FILE) to c_tbtclo, in a folder of 10^5 other files against
// the same in an empty folder: goal 1.1x in instructions (the least
// processor seconds of each side are shown too), as a new table made
// without a name never reads its folder.
// The SqliteAppend rows time the Append session on a FITS table of 10^4
// and 10^6 rows (made by CFITSIO) against SQLite appending the same row to
// a table of as many rows at the same durability: one transaction
// (sqlite3_open_v2, BEGIN, one INSERT, COMMIT, sqlite3_close) with a
// rollback journal (journal_mode DELETE) and synchronous FULL.  Goal: no
// slower than SQLite; the least processor seconds of each side are shown
// too (ours_cpu_s, base_cpu_s), as the syncs' time varies much here.
//
// The tables are made once per run, column by column through the c_ entry
// points (binary) or by CFITSIO (FITS), with room for the changes: kSpareRows
// allocated rows past the last in column-ordered tables and kSpareKeys free
// header records.  (A full allocation moves the data after it when it
// grows, for us as for CFITSIO: that cost grows with the table.)  Each
// change is checked outside the timed part: by CFITSIO for FITS, by a
// read-only open for binary tables, and no journal may be left behind.
// The Cell change of a FITS table holds a goal in instructions: 1.15x
// CFITSIO's change in place and one fsync (the time ratio informs).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fitsio.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench_check.h"
#include "bench_cost.h"
#include "bench_ratio.h"
#include "bench_shape.h"
#include "change_tables.h"
#include "halvo/c_tables.h"
#include "tool_cells.h"

namespace {

using bench::check;
using bench::check_status;
using bench::dval;
using bench::Kind;
using bench::kind_name;
using bench::measure;
using bench::kRowBytes;
using bench::size_name;
using bench::Table;
using bench::tval;

constexpr double kBytesGoal = 64 * 1024;     // 16 blocks of 4 KiB
// A one-cell change of a FITS table against CFITSIO's own in place and one
// fsync, in instructions (its time is mostly that of four syncs against
// one).
constexpr double kFitsCellIrGoal = 1.15;
constexpr int kIterations = 7;
constexpr int kScaleIterations = 15;         // the syncs' time varies much on a busy disk
constexpr int kSmall = 10, kLarge = 1024;    // table sizes in MB
// The files beside the table of the Crowded rows, its size in MB, and the
// goal of its one-cell change there against the same in a folder of its
// own, in instructions (its time is mostly that of its syncs).
constexpr int kCrowd = 100000;
constexpr int kCrowdedMb = 1;
constexpr double kCrowdedIrGoal = 1.1;

enum class Op { Cell, Append, Keyword, Nothing };

const char* op_name(Op op) {
  switch (op) {
    case Op::Cell: return "Cell";
    case Op::Append: return "Append";
    case Op::Keyword: return "Keyword";
    case Op::Nothing: return "Nothing";
  }
  return "";
}

Table& table(Kind kind, int mb) { return bench::table("bench_change", kind, mb, false); }

// ---- the changes ------------------------------------------------------------------

// A keyword name no table of this run has yet ("<prefix>nnnnn").
std::string new_keyword(const char* prefix) {
  static int serial = 0;
  char name[16];
  std::snprintf(name, sizeof name, "%s%05d", prefix, ++serial % 100000);
  return name;
}

constexpr const char* kKeyText = "added in place";

// What the change of one iteration puts: the cell's value, the keyword.
struct Change {
  Op op = Op::Nothing;
  double value = 0;
  std::string keyword;
};

Change next_change(Op op, const char* prefix) {
  static int serial = 0;
  Change c;
  c.op = op;
  c.value = 0.25 + ++serial;
  if (op == Op::Keyword) c.keyword = new_keyword(prefix);
  return c;
}

int mid_row(const Table& t) { return t.rows / 2 + 1; }

void ours(const Table& t, const Change& c) {
  TablePtr tp = c_tbtopn(t.name.c_str(), TBL_READ_WRITE, nullptr);
  switch (c.op) {
    case Op::Cell: c_tbeptd(tp, c_tbcnum(tp, 1), mid_row(t), c.value); break;
    case Op::Append: {
      const int r = c_tbpsta(tp, TBL_NROWS) + 1;
      c_tbeptd(tp, c_tbcnum(tp, 1), r, dval(r));
      c_tbepti(tp, c_tbcnum(tp, 2), r, r);
      c_tbeptt(tp, c_tbcnum(tp, 3), r, tval(r).c_str());
      break;
    }
    case Op::Keyword: c_tbhadt(tp, c.keyword.c_str(), kKeyText); break;
    case Op::Nothing: break;
  }
  c_tbtclo(tp);
}

void plain_pwrite(Table& t, const Change& c) {
  static const char bytes[80] = {0};
  const int fd = ::open(t.plain.c_str(), O_RDWR);
  ssize_t want = 0, put = 0;
  switch (c.op) {
    case Op::Cell: put = ::pwrite(fd, bytes, want = 8, t.plain_size / 2); break;
    case Op::Append:
      put = ::pwrite(fd, bytes, want = kRowBytes, t.plain_size);
      t.plain_size += kRowBytes;
      break;
    case Op::Keyword: put = ::pwrite(fd, bytes, want = 80, 4096); break;
    case Op::Nothing: break;
  }
  check(fd >= 0 && put == want && (c.op == Op::Nothing || ::fsync(fd) == 0) && ::close(fd) == 0,
        "pwrite baseline");
}

void cfitsio_in_place(const Table& t, const Change& c) {
  int status = 0, hdutype = 0;
  fitsfile* f = nullptr;
  ffopen(&f, t.name.c_str(), READWRITE, &status);
  ffmahd(f, 2, &hdutype, &status);
  switch (c.op) {
    case Op::Cell: {
      double v = c.value;
      ffpcld(f, 1, mid_row(t), 1, 1, &v, &status);
      break;
    }
    case Op::Append: {
      LONGLONG n = 0;
      ffgnrwll(f, &n, &status);
      ffirow(f, n, 1, &status);
      const int r = int(n + 1);
      double d = dval(r);
      int i = r;
      const std::string text = tval(r);
      char* s = const_cast<char*>(text.c_str());
      ffpcld(f, 1, r, 1, 1, &d, &status);
      ffpclk(f, 2, r, 1, 1, &i, &status);
      ffpcls(f, 3, r, 1, 1, &s, &status);
      break;
    }
    case Op::Keyword:
      ffukys(f, c.keyword.c_str(), kKeyText, "", &status);
      break;
    case Op::Nothing: break;
  }
  ffclos(f, &status);
  check_status(status, "CFITSIO in place");
  if (c.op != Op::Nothing) bench::fsync_path(t.name);
}

// ---- the checks -------------------------------------------------------------------

// What a reader finds: rows, the middle cell, the last row's int and the
// text of `keyword` ("" when absent).
struct Seen {
  long long rows = 0;
  double mid = 0;
  int last = 0;
  std::string keyword;
};

Seen seen(const Table& t, Kind kind, const std::string& keyword) {
  Seen s;
  if (kind == Kind::Fits) {  // CFITSIO itself
    int status = 0, hdutype = 0, anynul = 0;
    fitsfile* f = nullptr;
    ffopen(&f, t.name.c_str(), READONLY, &status);
    ffmahd(f, 2, &hdutype, &status);
    ffgnrwll(f, &s.rows, &status);
    ffgcvd(f, 1, mid_row(t), 1, 1, 0, &s.mid, &anynul, &status);
    ffgcvk(f, 2, s.rows, 1, 1, 0, &s.last, &anynul, &status);
    if (!keyword.empty()) {
      char text[FLEN_VALUE] = {0};
      ffgkys(f, keyword.c_str(), text, nullptr, &status);
      s.keyword = text;
    }
    ffclos(f, &status);
    check_status(status, "reading back");
    return s;
  }
  TablePtr tp = c_tbtopn(t.name.c_str(), TBL_READ_ONLY, nullptr);
  s.rows = c_tbpsta(tp, TBL_NROWS);
  c_tbegtd(tp, c_tbcnum(tp, 1), mid_row(t), &s.mid);
  c_tbegti(tp, c_tbcnum(tp, 2), int(s.rows), &s.last);
  if (!keyword.empty()) {
    char text[80] = {0};
    c_tbhgtt(tp, keyword.c_str(), text, sizeof text - 1);
    s.keyword = text;
  }
  c_tbtclo(tp);
  check(true, "reading back");
  return s;
}

// Checks that `after` is `before` with change `c` made, and that no
// journal is left beside the table.
void expect(const Table& t, const Seen& before, const Seen& after, const Change& c) {
  struct stat st;
  check(::stat((t.name + "-journal").c_str(), &st) != 0, "journal left behind");
  switch (c.op) {
    case Op::Cell: check(after.mid == c.value && after.rows == before.rows, "cell"); break;
    case Op::Append:
      check(after.rows == before.rows + 1 && after.last == int(after.rows), "append");
      break;
    case Op::Keyword: check(after.keyword == kKeyText && after.rows == before.rows, "keyword"); break;
    case Op::Nothing:
      check(after.rows == before.rows && after.mid == before.mid, "nothing changed");
      break;
  }
}

// ---- the benchmarks ---------------------------------------------------------------

// Our session against pwrite or CFITSIO in place, on one table.
void Versus(benchmark::State& state, Kind kind, Op op, int mb) {
  Table& t = table(kind, mb);
  bench::Pair pair(0, kind == Kind::Fits && op == Op::Cell ? kFitsCellIrGoal : 0);
  bench::Cost ours_cost, base_cost;
  long syncs = 0;
  for (auto _ : state) {
    Change c = next_change(op, "KO");
    const Seen before = seen(t, kind, "");
    bench::sync_count() = 0;
    state.SetIterationTime(measure(pair, true, ours_cost, [&] { ours(t, c); }));
    syncs = std::max(syncs, bench::sync_count());
    check(true, "our change");
    expect(t, before, seen(t, kind, c.keyword), c);
    if (kind == Kind::Fits) {
      c = next_change(op, "KB");
      const Seen mid = seen(t, kind, "");
      measure(pair, false, base_cost, [&] { cfitsio_in_place(t, c); });
      expect(t, mid, seen(t, kind, c.keyword), c);
    } else {
      measure(pair, false, base_cost, [&] { plain_pwrite(t, c); });
    }
  }
  pair.report(state);
  bench::report_cost(state, ours_cost, base_cost, kBytesGoal);
  bench::report_syncs(state, syncs, 4);
}

// Our session on the 1 GB table (ours) against the same on the 10 MB one.
void Scale(benchmark::State& state, Kind kind, Op op) {
  Table& large = table(kind, kLarge);
  Table& small = table(kind, kSmall);
  bench::Pair pair(2);
  bench::Cost large_cost, small_cost;
  for (auto _ : state) {
    for (Table* t : {&large, &small}) {
      const Change c = next_change(op, "KS");
      const Seen before = seen(*t, kind, "");
      const double s = measure(pair, t == &large, t == &large ? large_cost : small_cost, [&] { ours(*t, c); });
      if (t == &large) state.SetIterationTime(s);
      check(true, "our change");
      expect(*t, before, seen(*t, kind, c.keyword), c);
    }
  }
  pair.report(state);
  bench::report_cost(state, large_cost, small_cost, kBytesGoal);
}

// ---- appends beside SQLite -------------------------------------------------------

void check_sqlite(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    check(false, (std::string(what) + ": " + sqlite3_errmsg(db)).c_str());
}

void sqlite_exec(sqlite3* db, const char* sql) { check_sqlite(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql); }

// Opens the database at `name` as the timed side does: rollback journal,
// synchronous FULL.
sqlite3* sqlite_open(const std::string& name, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  check_sqlite(rc, db, "sqlite3_open_v2");
  sqlite_exec(db, "PRAGMA journal_mode=DELETE");
  sqlite_exec(db, "PRAGMA synchronous=FULL");
  return db;
}

// Puts row r in `st` (INSERT of d, i, t) and steps it.
void sqlite_insert(sqlite3* db, sqlite3_stmt* st, int r) {
  const std::string text = tval(r);
  sqlite3_bind_double(st, 1, dval(r));
  sqlite3_bind_int(st, 2, r);
  sqlite3_bind_text(st, 3, text.c_str(), int(text.size()), SQLITE_TRANSIENT);
  check_sqlite(sqlite3_step(st), db, "INSERT");
  sqlite3_reset(st);
}

constexpr const char* kInsert = "INSERT INTO t VALUES (?, ?, ?)";

void make_sqlite(const std::string& name, int rows) {
  sqlite3* db = sqlite_open(name, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  sqlite_exec(db, "CREATE TABLE t (d REAL, i INTEGER, t TEXT)");
  sqlite_exec(db, "BEGIN");
  sqlite3_stmt* st = nullptr;
  check_sqlite(sqlite3_prepare_v2(db, kInsert, -1, &st, nullptr), db, "prepare");
  for (int r = 1; r <= rows; ++r) sqlite_insert(db, st, r);
  sqlite3_finalize(st);
  sqlite_exec(db, "COMMIT");
  check_sqlite(sqlite3_close(db), db, "close");
  bench::sync_path(name);
}

// One append session of SQLite: the next row in one transaction.
void sqlite_append(const std::string& name, int r) {
  sqlite3* db = sqlite_open(name, SQLITE_OPEN_READWRITE);
  sqlite_exec(db, "BEGIN");
  sqlite3_stmt* st = nullptr;
  check_sqlite(sqlite3_prepare_v2(db, kInsert, -1, &st, nullptr), db, "prepare");
  sqlite_insert(db, st, r);
  sqlite3_finalize(st);
  sqlite_exec(db, "COMMIT");
  check_sqlite(sqlite3_close(db), db, "close");
}

long long sqlite_rows(const std::string& name) {
  sqlite3* db = sqlite_open(name, SQLITE_OPEN_READONLY);
  sqlite3_stmt* st = nullptr;
  check_sqlite(sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &st, nullptr), db, "prepare");
  check_sqlite(sqlite3_step(st), db, "count");
  const long long n = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  sqlite3_close(db);
  return n;
}

// The processor seconds (user and system, every thread) that `f` takes.
template <class F>
double cpu_of(F&& f) {
  auto now = [] {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    auto sec = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return sec(ru.ru_utime) + sec(ru.ru_stime);
  };
  const double t0 = now();
  f();
  return now() - t0;
}

// Our Append session on a FITS table of `rows` rows against SQLite's.
void SqliteAppend(benchmark::State& state, int rows) {
  static std::map<int, std::pair<Table, std::string>> made;
  auto [it, fresh] = made.try_emplace(rows);
  Table& t = it->second.first;
  std::string& db = it->second.second;
  if (fresh) {
    const std::string base = bench::scratch_dir("bench_change") + "/append" + std::to_string(rows);
    t.name = base + ".fits";
    t.rows = rows;
    bench::make_fits(t.name, rows);
    db = base + ".sqlite";
    make_sqlite(db, rows);
    bench::sync_path(bench::scratch_dir("bench_change"));
  }
  bench::Pair pair(1);
  bench::Cost ours_cost, base_cost;
  long syncs = 0;
  double ours_cpu = 1e9, base_cpu = 1e9;  // the least processor seconds of each side
  for (auto _ : state) {
    const Change c = next_change(Op::Append, "KA");
    const Seen before = seen(t, Kind::Fits, "");
    bench::sync_count() = 0;
    state.SetIterationTime(measure(pair, true, ours_cost, [&] { ours_cpu = std::min(ours_cpu, cpu_of([&] { ours(t, c); })); }));
    syncs = std::max(syncs, bench::sync_count());
    check(true, "our change");
    expect(t, before, seen(t, Kind::Fits, ""), c);
    const long long n = sqlite_rows(db);
    measure(pair, false, base_cost, [&] { base_cpu = std::min(base_cpu, cpu_of([&] { sqlite_append(db, int(n + 1)); })); });
    check(sqlite_rows(db) == n + 1, "SQLite append");
  }
  pair.report(state);
  state.counters["ours_cpu_s"] = ours_cpu;
  state.counters["base_cpu_s"] = base_cpu;
  bench::report_cost(state, ours_cost, base_cost, kBytesGoal);
  bench::report_syncs(state, syncs, 4);
}

// ---- a crowded folder ---------------------------------------------------------------

// The one-cell change of a row-ordered table of kCrowdedMb in a folder that
// holds kCrowd other files (ours) against the same change of the same
// table in a folder of its own (the baseline): a change of a file of one
// name does not read its folder, so its cost does not grow with it.
void Crowded(benchmark::State& state) {
  static const std::pair<Table, Table> made = [] {
    std::pair<Table, Table> both;
    const std::string crowded = bench::scratch_dir("bench_change") + "/crowded";
    const std::string alone = bench::scratch_dir("bench_change") + "/alone";
    for (const std::string& d : {crowded, alone}) std::filesystem::create_directories(d);
    for (int i = 0; i < kCrowd; ++i) {
      const std::string n = crowded + "/other" + std::to_string(i) + ".tab";
      const int fd = ::open(n.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
      check(fd >= 0 && ::close(fd) == 0, "a file of the crowd");
    }
    both.first.name = crowded + "/t.tab";
    both.second.name = alone + "/t.tab";
    for (Table* t : {&both.first, &both.second}) {
      t->rows = int(kCrowdedMb * bench::kMB / kRowBytes);
      bench::make_binary(t->name, TBL_ROW_ORDERED, t->rows);
    }
    bench::sync_path(crowded);
    bench::sync_path(alone);
    return both;
  }();
  bench::Pair pair(0, kCrowdedIrGoal);
  bench::Cost ours_cost, base_cost;
  double ours_cpu = 1e9, base_cpu = 1e9;  // the least processor seconds of each side
  for (auto _ : state) {
    for (const Table* t : {&made.first, &made.second}) {
      const bool is_ours = t == &made.first;
      const Change c = next_change(Op::Cell, "KC");
      const Seen before = seen(*t, Kind::Row, "");
      double cpu = 0;
      const double s =
          measure(pair, is_ours, is_ours ? ours_cost : base_cost, [&] { cpu = cpu_of([&] { ours(*t, c); }); });
      (is_ours ? ours_cpu : base_cpu) = std::min(is_ours ? ours_cpu : base_cpu, cpu);
      if (is_ours) state.SetIterationTime(s);
      check(true, "our change");
      expect(*t, before, seen(*t, Kind::Row, ""), c);
    }
  }
  pair.report(state);
  state.counters["ours_cpu_s"] = ours_cpu;
  state.counters["base_cpu_s"] = base_cpu;
  bench::report_cost(state, ours_cost, base_cost, kBytesGoal);
}

// The rows of the new table of the CrowdedCreate row.
constexpr int kNewRows = 36;

// Makes the new FITS table `name` of the tool's output shape, kNewRows
// rows, through the entry points.
void make_output(const std::string& name) {
  TablePtr tp = c_tbtopn(name.c_str(), TBL_NEW_FILE, nullptr);
  check_status(c_voserr(), "c_tbtopn of a new table");
  ColumnPtr cols[bench::kCols];
  for (int c = 0; c < bench::kCols; ++c) c_tbcdef1(tp, &cols[c], bench::kNames[c], "", "", -bench::kWidths[c], 1);
  c_tbtcre(tp);
  const bench::Cells& cells = bench::cells();
  for (int r = 1; r <= kNewRows; ++r)
    for (int c = 0; c < bench::kCols; ++c) c_tbeptt(tp, cols[c], r, cells.ptr[c][std::size_t(r - 1)]);
  c_tbtclo(tp);
  check_status(c_voserr(), "the new table");
}

// The new table made in a folder of kCrowd other files (ours) against the
// same in an empty folder (the baseline); each is removed, and the folder
// synced, outside the timed part, and read back by CFITSIO.
void CrowdedCreate(benchmark::State& state) {
  static const std::pair<std::string, std::string> made = [] {
    const std::string crowded = bench::scratch_dir("bench_change") + "/crowded_new";
    const std::string empty = bench::scratch_dir("bench_change") + "/empty";
    for (const std::string& d : {crowded, empty}) std::filesystem::create_directories(d);
    for (int i = 0; i < kCrowd; ++i) {
      const std::string n = crowded + "/other" + std::to_string(i) + ".fits";
      const int fd = ::open(n.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
      check(fd >= 0 && ::close(fd) == 0, "a file of the crowd");
    }
    bench::sync_path(crowded);
    bench::sync_path(empty);
    (void)bench::cells();  // made once, outside the timed part
    return std::make_pair(crowded + "/complist.fits", empty + "/complist.fits");
  }();
  bench::Pair pair(0, kCrowdedIrGoal);
  bench::Cost ours_cost, base_cost;
  double ours_cpu = 1e9, base_cpu = 1e9;  // the least processor seconds of each side
  for (auto _ : state) {
    for (const std::string* name : {&made.first, &made.second}) {
      const bool is_ours = name == &made.first;
      ::unlink(name->c_str());
      bench::sync_path(name->substr(0, name->rfind('/')));
      double cpu = 0;
      const double s = measure(pair, is_ours, is_ours ? ours_cost : base_cost,
                               [&] { cpu = cpu_of([&] { make_output(*name); }); });
      (is_ours ? ours_cpu : base_cpu) = std::min(is_ours ? ours_cpu : base_cpu, cpu);
      if (is_ours) state.SetIterationTime(s);
      int status = 0;
      long rows = 0;
      fitsfile* f = nullptr;
      ffopen(&f, name->c_str(), READONLY, &status);
      ffmahd(f, 2, nullptr, &status);
      ffgnrw(f, &rows, &status);
      ffclos(f, &status);
      check(status == 0 && rows == kNewRows, "the new table, read by CFITSIO");
    }
  }
  pair.report(state);
  state.counters["ours_cpu_s"] = ours_cpu;
  state.counters["base_cpu_s"] = base_cpu;
  bench::report_cost(state, ours_cost, base_cost, kBytesGoal);
}

}  // namespace

int main(int argc, char** argv) {
  c_vosinit();
  bench::count_syncs();
  const char* env = std::getenv("BENCH_LARGE");
  const bool large = env != nullptr && *env != '\0';
  std::vector<int> sizes = {kSmall};
  if (large) sizes.push_back(kLarge);
  const Op ops[] = {Op::Cell, Op::Append, Op::Keyword, Op::Nothing};
  const Kind kinds[] = {Kind::Row, Kind::Col, Kind::Fits};
  auto options = [](benchmark::internal::Benchmark* b, int iterations = kIterations) {
    b->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMillisecond);
  };
  for (int mb : sizes)
    for (Op op : ops)
      for (Kind kind : kinds)
        options(benchmark::RegisterBenchmark(
            (std::string(op_name(op)) + "/" + kind_name(kind) + "/" + size_name(mb)).c_str(),
            [=](benchmark::State& s) { Versus(s, kind, op, mb); }));
  if (large)
    for (Op op : ops)
      for (Kind kind : kinds)
        options(benchmark::RegisterBenchmark(
            (std::string("Scale/") + op_name(op) + "/" + kind_name(kind)).c_str(),
            [=](benchmark::State& s) { Scale(s, kind, op); }),
                kScaleIterations);
  for (int rows : {10000, 1000000})
    benchmark::RegisterBenchmark(("SqliteAppend/fits/" + std::to_string(rows)).c_str(),
                                 [=](benchmark::State& s) { SqliteAppend(s, rows); })
        ->Iterations(kScaleIterations)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  options(benchmark::RegisterBenchmark(("Crowded/row/" + std::to_string(kCrowd)).c_str(), Crowded));
  options(benchmark::RegisterBenchmark(("CrowdedCreate/fits/" + std::to_string(kCrowd)).c_str(), CrowdedCreate));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
