// Every FITS call of the c_ entry points in every caller type, each a whole
// session (open, the calls, close) beside CFITSIO's session doing the same
// work (open, the same values read or written with its own calls in the
// same caller type, close, and one fsync() after its writes, as our change
// session syncs), at 10^4 and 10^6 rows (the last number of each name):
//   ColGet/<kind>/<c>/<rows>  c_tbcgt<c> of every row of one column  vs
//       ffgcv<c> of the whole column (the caller's INDEF for undefined)
//   ColPut/<kind>/<c>/<rows>  c_tbcpt<c> of every row  vs  ffpcl<c>, or
//       ffpcn<c> with the caller's INDEF where the values hold undefined
//       cells (the kinds with TNULL, E, D)
//   ArrayGet|ArrayPut/<c>/<repeat>x<rows>  c_tbagt<c> / c_tbapt<c> of each
//       row's whole cell  vs  ffgcv<c> / ffpcn<c> of the same row's
//       elements; repeat 4 over <rows> rows and repeat 100 over <rows>/25
//       (4 <rows> elements either way)
//   RowGet|RowPut/<c>/<rows>  c_tbrgt<c> / c_tbrpt<c> of every row of four
//       columns (d, r, i, s: D, E, Jnull, Inull; b: four L; t: A8 and A68,
//       two)  vs  ffgcv<c> / ffpcn<c> of each cell of the row
//   CellGet|CellPut/<c>/<rows>  c_tbegt<c> / c_tbept<c> of every row of one
//       column (d: D, r: E, i: Jnull, s: Inull, b: L, t: A68)  vs  ffgcv<c>
//       / ffpcn<c> of each cell
//   Append/rows|cols/plain|null/<rows>  10^5 rows appended to a table of
//       <rows> rows of D, E, J and I (null: Jnull, Inull and about 1% of the
//       cells undefined) with c_tbrptd row by row, or c_tbcptd of each
//       column's new rows  vs  CFITSIO's puts of the same cells past the
//       table's end, row by row or a column at a time
//   NullPut/<kind>/<c>/<rows>  c_tbcpt<c> of every row, about 1% of them
//       undefined, into a column without TNULL (J, I, B, K), which takes
//       one  vs  CFITSIO reading the column, choosing a value no cell
//       holds, writing it as TNULL and the column with ffpcn<c>
// <c> is the caller type (b, d, r, i, s, t); the kinds are those of
// fitscall_data.h (B, I, J, K, E, D, L, scaled, unsigned and fractional
// K, each integer kind with and without TNULL; A8 and A68 for texts).
// Gets read tables with about 1% of their cells undefined wherever the
// kind has undefined cells.  Goal: 1.25x in instructions for every row
// (the times inform).
#include <benchmark/benchmark.h>
#include <fitsio.h>

#include <string>
#include <type_traits>
#include <vector>

#include "fitscall_calls.h"
#include "fitscall_run.h"
#include "fitscall_text.h"

namespace fitscall {
namespace {

constexpr long kAppendRows = 100000;
constexpr int kArrayShort = 4, kArrayLong = 100;

// The values a put writes: the kinds with TNULL and the floats take
// undefined cells; a bool has none.
bool put_nulls(const Kind& k) { return k.tnull || is_float(k); }

// The columns of the row calls and of the single cells of a caller type.
std::vector<const Kind*> row_kinds(Caller c) {
  if (c == Caller::B) return {&kind("L"), &kind("L"), &kind("L"), &kind("L")};
  return {&kind("D"), &kind("E"), &kind("Jnull"), &kind("Inull")};
}

const Kind& cell_kind(Caller c) {
  switch (c) {
    case Caller::D: return kind("D");
    case Caller::R: return kind("E");
    case Caller::I: return kind("Jnull");
    case Caller::S: return kind("Inull");
    default: return kind("L");
  }
}

// A table of `cols`, `rows` rows of `repeat` elements, values for caller
// c drawn from seeds seed + 1, seed + 2, ... (undefined cells where the
// kind has them and `nulls`).
Table table(const std::vector<const Kind*>& cols, Caller c, int repeat, long rows, unsigned seed,
            bool nulls) {
  Table t{cols, repeat, rows, {}};
  for (std::size_t i = 0; i < cols.size(); ++i)
    t.data.push_back(values(*cols[i], c, std::size_t(rows) * repeat, seed + unsigned(i) + 1,
                            nulls && has_null(*cols[i])));
  return t;
}

// The values of a put: each column of `cols` drawn for the iteration's seed.
std::vector<Values> put_draw(const std::vector<const Kind*>& cols, Caller c, std::size_t n,
                             unsigned seed, bool all_nulls = false) {
  std::vector<Values> v;
  for (std::size_t i = 0; i < cols.size(); ++i)
    v.push_back(values(*cols[i], c, n, seed * 8 + unsigned(i),
                       all_nulls || put_nulls(*cols[i])));
  return v;
}

template <Caller C>
void ColGet(benchmark::State& state, const Kind& k, long rows) {
  using X = Call<C>;
  const Table t = table({&k}, C, 1, rows, 0, true);
  std::vector<typename X::T> out(std::size_t(rows), 0);
  std::vector<int> nulls(std::size_t(rows), 0);
  std::vector<typename X::F> bout(std::size_t(rows), 0);
  run_get(
      state, t,
      [&](TablePtr tp, const ColumnPtr* cps) { X::col_get(tp, cps[0], out.data(), nulls.data(), 1, int(rows)); },
      [&] { return gives<C>(t.data[0], out.data(), 1, nulls.data()); },
      [&](fitsfile* f, int* st) { X::ff_get(f, 1, 1, rows, bout.data(), st); },
      [&] { return gives<C>(t.data[0], bout.data()); });
}

template <Caller C>
void ColPut(benchmark::State& state, const Kind& k, long rows) {
  using X = Call<C>;
  const bool nulls = put_nulls(k);
  std::vector<typename X::T> in;
  std::vector<typename X::F> bin;
  run_put(
      state, table({&k}, C, 1, rows, 0, nulls), PutPlan{},
      [&](unsigned seed) { return put_draw({&k}, C, std::size_t(rows), seed); },
      [&](const std::vector<Values>& v) {
        in = ours_values<C>(v[0]);
        bin = base_values<C>(v[0]);
      },
      [&](TablePtr tp, const ColumnPtr* cps) { X::col_put(tp, cps[0], in.data(), 1, int(rows)); },
      [&](fitsfile* f, int* st) { X::ff_put(f, 1, 1, rows, bin.data(), nulls, st); });
}

template <Caller C>
void ArrayGet(benchmark::State& state, int repeat, long rows) {
  using X = Call<C>;
  const Table t = table({&cell_kind(C)}, C, repeat, rows, 0, true);
  const std::size_t n = std::size_t(rows) * std::size_t(repeat);
  std::vector<typename X::T> out(n, 0);
  std::vector<typename X::F> bout(n, 0);
  long short_reads = 0;
  run_get(
      state, t,
      [&](TablePtr tp, const ColumnPtr* cps) {
        for (int r = 1; r <= rows; ++r)
          short_reads += X::arr_get(tp, cps[0], r, &out[std::size_t(r - 1) * repeat], repeat) != repeat;
      },
      [&] { return short_reads == 0 && gives<C>(t.data[0], out.data()); },
      [&](fitsfile* f, int* st) {
        for (long r = 1; r <= rows; ++r) X::ff_get(f, 1, r, repeat, &bout[std::size_t(r - 1) * repeat], st);
      },
      [&] { return gives<C>(t.data[0], bout.data()); });
}

template <Caller C>
void ArrayPut(benchmark::State& state, int repeat, long rows) {
  using X = Call<C>;
  const Kind& k = cell_kind(C);
  const bool nulls = put_nulls(k);
  std::vector<typename X::T> in;
  std::vector<typename X::F> bin;
  run_put(
      state, table({&k}, C, repeat, rows, 0, nulls), PutPlan{},
      [&](unsigned seed) { return put_draw({&k}, C, std::size_t(rows) * repeat, seed); },
      [&](const std::vector<Values>& v) {
        in = ours_values<C>(v[0]);
        bin = base_values<C>(v[0]);
      },
      [&](TablePtr tp, const ColumnPtr* cps) {
        for (int r = 1; r <= rows; ++r) X::arr_put(tp, cps[0], r, &in[std::size_t(r - 1) * repeat], repeat);
      },
      [&](fitsfile* f, int* st) {
        for (long r = 1; r <= rows; ++r)
          X::ff_put(f, 1, r, repeat, &bin[std::size_t(r - 1) * repeat], nulls, st);
      });
}

template <Caller C>
void RowGet(benchmark::State& state, long rows) {
  using X = Call<C>;
  const Table t = table(row_kinds(C), C, 1, rows, 0, true);
  const std::size_t nc = t.cols.size(), n = std::size_t(rows) * nc;
  std::vector<typename X::T> out(n, 0);
  std::vector<int> nulls(n, 0);
  std::vector<typename X::F> bout(n, 0);
  run_get(
      state, t,
      [&](TablePtr tp, const ColumnPtr* cps) {
        for (int r = 1; r <= rows; ++r)
          X::row_get(tp, cps, &out[std::size_t(r - 1) * nc], &nulls[std::size_t(r - 1) * nc], int(nc), r);
      },
      [&] {
        bool ok = true;
        for (std::size_t c = 0; c < nc; ++c) ok = ok && gives<C>(t.data[c], &out[c], nc, &nulls[c]);
        return ok;
      },
      [&](fitsfile* f, int* st) {
        for (long r = 1; r <= rows; ++r)
          for (std::size_t c = 0; c < nc; ++c) X::ff_get(f, int(c) + 1, r, 1, &bout[std::size_t(r - 1) * nc + c], st);
      },
      [&] {
        bool ok = true;
        for (std::size_t c = 0; c < nc; ++c) ok = ok && gives<C>(t.data[c], &bout[c], nc);
        return ok;
      });
}

// The caller's buffers of the values of several columns, row by row.
template <Caller C>
struct RowBuffers {
  std::vector<typename Call<C>::T> in;
  std::vector<typename Call<C>::F> bin;
  void fill(const std::vector<Values>& v) {
    std::vector<std::vector<typename Call<C>::T>> cols;
    std::vector<std::vector<typename Call<C>::F>> bcols;
    for (const Values& x : v) {
      cols.push_back(ours_values<C>(x));
      bcols.push_back(base_values<C>(x));
    }
    in = by_rows(cols);
    bin = by_rows(bcols);
  }
};

template <Caller C>
void RowPut(benchmark::State& state, long rows) {
  using X = Call<C>;
  const std::vector<const Kind*> cols = row_kinds(C);
  const std::size_t nc = cols.size();
  RowBuffers<C> b;
  run_put(
      state, table(cols, C, 1, rows, 0, true), PutPlan{},
      [&](unsigned seed) { return put_draw(cols, C, std::size_t(rows), seed); },
      [&](const std::vector<Values>& v) { b.fill(v); },
      [&](TablePtr tp, const ColumnPtr* cps) {
        for (int r = 1; r <= rows; ++r) X::row_put(tp, cps, &b.in[std::size_t(r - 1) * nc], int(nc), r);
      },
      [&](fitsfile* f, int* st) {
        for (long r = 1; r <= rows; ++r)
          for (std::size_t c = 0; c < nc; ++c)
            X::ff_put(f, int(c) + 1, r, 1, &b.bin[std::size_t(r - 1) * nc + c], put_nulls(*cols[c]), st);
      });
}

template <Caller C>
void CellGet(benchmark::State& state, long rows) {
  using X = Call<C>;
  const Table t = table({&cell_kind(C)}, C, 1, rows, 0, true);
  std::vector<typename X::T> out(std::size_t(rows), 0);
  std::vector<typename X::F> bout(std::size_t(rows), 0);
  run_get(
      state, t,
      [&](TablePtr tp, const ColumnPtr* cps) {
        for (int r = 1; r <= rows; ++r) X::cell_get(tp, cps[0], r, &out[std::size_t(r - 1)]);
      },
      [&] { return gives<C>(t.data[0], out.data()); },
      [&](fitsfile* f, int* st) {
        for (long r = 1; r <= rows; ++r) X::ff_get(f, 1, r, 1, &bout[std::size_t(r - 1)], st);
      },
      [&] { return gives<C>(t.data[0], bout.data()); });
}

template <Caller C>
void CellPut(benchmark::State& state, long rows) {
  using X = Call<C>;
  const Kind& k = cell_kind(C);
  const bool nulls = put_nulls(k);
  std::vector<typename X::T> in;
  std::vector<typename X::F> bin;
  run_put(
      state, table({&k}, C, 1, rows, 0, nulls), PutPlan{},
      [&](unsigned seed) { return put_draw({&k}, C, std::size_t(rows), seed); },
      [&](const std::vector<Values>& v) {
        in = ours_values<C>(v[0]);
        bin = base_values<C>(v[0]);
      },
      [&](TablePtr tp, const ColumnPtr* cps) {
        for (int r = 1; r <= rows; ++r) X::cell_put(tp, cps[0], r, in[std::size_t(r - 1)]);
      },
      [&](fitsfile* f, int* st) {
        for (long r = 1; r <= rows; ++r) X::ff_put(f, 1, r, 1, &bin[std::size_t(r - 1)], nulls, st);
      });
}

// 10^5 rows appended to a table of `rows` rows, row by row (`by_rows`) or
// a column at a time, with about 1% undefined cells where `nulls`.
void Append(benchmark::State& state, bool row_by_row, bool nulls, long rows) {
  using X = Call<Caller::D>;
  const std::vector<const Kind*> cols =
      nulls ? row_kinds(Caller::D)
            : std::vector<const Kind*>{&kind("D"), &kind("E"), &kind("J"), &kind("I")};
  const std::size_t nc = cols.size();
  RowBuffers<Caller::D> b;
  std::vector<std::vector<double>> in(nc), bin(nc);
  std::vector<char> col_nulls(nc);
  for (std::size_t c = 0; c < nc; ++c) col_nulls[c] = nulls && put_nulls(*cols[c]);
  run_put(
      state, table(cols, Caller::D, 1, rows, 0, nulls), PutPlan{rows + 1, true},
      [&](unsigned seed) {
        std::vector<Values> v;
        for (std::size_t c = 0; c < nc; ++c)
          v.push_back(values(*cols[c], Caller::D, kAppendRows, seed * 8 + unsigned(c), col_nulls[c]));
        return v;
      },
      [&](const std::vector<Values>& v) {
        b.fill(v);
        for (std::size_t c = 0; c < nc; ++c) {
          in[c] = ours_values<Caller::D>(v[c]);
          bin[c] = base_values<Caller::D>(v[c]);
        }
      },
      [&](TablePtr tp, const ColumnPtr* cps) {
        if (row_by_row) {
          for (long i = 0; i < kAppendRows; ++i) X::row_put(tp, cps, &b.in[std::size_t(i) * nc], int(nc), int(rows + 1 + i));
        } else {
          for (std::size_t c = 0; c < nc; ++c) X::col_put(tp, cps[c], in[c].data(), int(rows + 1), int(rows + kAppendRows));
        }
      },
      [&](fitsfile* f, int* st) {
        if (row_by_row) {
          for (long i = 0; i < kAppendRows; ++i)
            for (std::size_t c = 0; c < nc; ++c)
              X::ff_put(f, int(c) + 1, rows + 1 + i, 1, &b.bin[std::size_t(i) * nc + c], col_nulls[c], st);
        } else {
          for (std::size_t c = 0; c < nc; ++c) X::ff_put(f, int(c) + 1, rows + 1, kAppendRows, bin[c].data(), col_nulls[c], st);
        }
      });
}

// CFITSIO's choice of a TNULL for column 1 of kind k: a value none of the
// column's `rows` cells holds (read whole), from the storage's extreme on;
// it then writes the keyword and takes it as the column's null.
void take_tnull(fitsfile* f, const Kind& k, long rows, std::vector<LONGLONG>& cells, int* st) {
  int any = 0;
  ffgcvjj(f, 1, 1, 1, rows, 0, cells.data(), &any, st);
  LONGLONG tnull = null_stored(k.store);
  const LONGLONG step = k.store == Store::B ? -1 : 1;
  for (bool held = true; held && *st == 0;) {
    held = false;
    for (LONGLONG x : cells) held = held || x == tnull;
    if (held) tnull += step;
  }
  ffpkyj(f, "TNULL1", tnull, "", st);
  fftnul(f, 1, tnull, st);
}

template <Caller C>
void NullPut(benchmark::State& state, const Kind& k, long rows) {
  using X = Call<C>;
  std::vector<typename X::T> in;
  std::vector<typename X::F> bin;
  std::vector<LONGLONG> cells(static_cast<std::size_t>(rows));
  run_put(
      state, table({&k}, C, 1, rows, 0, false), PutPlan{1, true},
      [&](unsigned seed) { return put_draw({&k}, C, std::size_t(rows), seed, true); },
      [&](const std::vector<Values>& v) {
        in = ours_values<C>(v[0]);
        bin = base_values<C>(v[0]);
      },
      [&](TablePtr tp, const ColumnPtr* cps) { X::col_put(tp, cps[0], in.data(), 1, int(rows)); },
      [&](fitsfile* f, int* st) {
        take_tnull(f, k, rows, cells, st);
        X::ff_put(f, 1, 1, rows, bin.data(), true, st);
      });
}

// ---- registration ----------------------------------------------------------

template <class Fn>
void numeric_callers(Fn fn) {
  fn(std::integral_constant<Caller, Caller::D>{});
  fn(std::integral_constant<Caller, Caller::R>{});
  fn(std::integral_constant<Caller, Caller::I>{});
  fn(std::integral_constant<Caller, Caller::S>{});
}

template <class Fn>
void all_numeric_callers(Fn fn) {
  numeric_callers(fn);
  fn(std::integral_constant<Caller, Caller::B>{});
}

template <class Fn>
void add(const std::string& name, long rows, Fn fn) {
  benchmark::RegisterBenchmark(name.c_str(), fn)
      ->Iterations(iterations_for(rows))
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

void add_columns(long rows) {
  const std::string n = "/" + std::to_string(rows);
  for (const Kind& k : kinds()) {
    const Kind* kp = &k;
    const std::string kn = k.name;
    if (k.store == Store::A) {
      add("ColGet/" + kn + "/t" + n, rows, [=](benchmark::State& s) { TextColGet(s, *kp, rows); });
      add("ColPut/" + kn + "/t" + n, rows, [=](benchmark::State& s) { TextColPut(s, *kp, rows); });
      continue;
    }
    auto one = [&](auto c) {
      constexpr Caller C = decltype(c)::value;
      const std::string cn = caller_name(C);
      add("ColGet/" + kn + "/" + cn + n, rows, [=](benchmark::State& s) { ColGet<C>(s, *kp, rows); });
      add("ColPut/" + kn + "/" + cn + n, rows, [=](benchmark::State& s) { ColPut<C>(s, *kp, rows); });
    };
    if (k.store == Store::L) one(std::integral_constant<Caller, Caller::B>{});
    else numeric_callers(one);
  }
}

void add_calls(long rows) {
  const std::string n = "/" + std::to_string(rows);
  all_numeric_callers([&](auto c) {
    constexpr Caller C = decltype(c)::value;
    const std::string cn = caller_name(C);
    for (int repeat : {kArrayShort, kArrayLong}) {
      const long arows = rows * kArrayShort / repeat;
      const std::string an = cn + "/" + std::to_string(repeat) + "x" + std::to_string(arows);
      add("ArrayGet/" + an, rows, [=](benchmark::State& s) { ArrayGet<C>(s, repeat, arows); });
      add("ArrayPut/" + an, rows, [=](benchmark::State& s) { ArrayPut<C>(s, repeat, arows); });
    }
    add("RowGet/" + cn + n, rows, [=](benchmark::State& s) { RowGet<C>(s, rows); });
    add("RowPut/" + cn + n, rows, [=](benchmark::State& s) { RowPut<C>(s, rows); });
    add("CellGet/" + cn + n, rows, [=](benchmark::State& s) { CellGet<C>(s, rows); });
    add("CellPut/" + cn + n, rows, [=](benchmark::State& s) { CellPut<C>(s, rows); });
  });
  add("RowGet/t" + n, rows, [=](benchmark::State& s) { TextRowGet(s, rows); });
  add("RowPut/t" + n, rows, [=](benchmark::State& s) { TextRowPut(s, rows); });
  add("CellGet/t" + n, rows, [=](benchmark::State& s) { TextCellGet(s, rows); });
  add("CellPut/t" + n, rows, [=](benchmark::State& s) { TextCellPut(s, rows); });
}

void add_appends(long rows) {
  const std::string n = "/" + std::to_string(rows);
  for (bool row_by_row : {true, false})
    for (bool nulls : {false, true})
      add(std::string("Append/") + (row_by_row ? "rows/" : "cols/") + (nulls ? "null" : "plain") + n, rows,
          [=](benchmark::State& s) { Append(s, row_by_row, nulls, rows); });
  const Kind* j = &kind("J");
  const Kind* i = &kind("I");
  const Kind* b = &kind("B");
  const Kind* k = &kind("K");
  add("NullPut/J/i" + n, rows, [=](benchmark::State& s) { NullPut<Caller::I>(s, *j, rows); });
  add("NullPut/I/s" + n, rows, [=](benchmark::State& s) { NullPut<Caller::S>(s, *i, rows); });
  add("NullPut/B/s" + n, rows, [=](benchmark::State& s) { NullPut<Caller::S>(s, *b, rows); });
  add("NullPut/K/d" + n, rows, [=](benchmark::State& s) { NullPut<Caller::D>(s, *k, rows); });
}

// One session of each side on a small table before any is measured: what
// the first session of the process does once (the library's set-up) is
// in no row.
void warm_up() {
  const std::string path = scratch(0, "warm_up");
  const Kind& d = kind("D");
  make_table(path, {&d}, 1, 10, {values(d, Caller::D, 10, 1, false)});
  double x = 0;
  check(ours_session(path, TBL_READ_ONLY, 1, [&](TablePtr tp, const ColumnPtr* cps) {
          c_tbegtd(tp, cps[0], 1, &x);
        }) == 0, "warming up");
  int status = 0;
  fitsfile* f = open_base(path, READONLY, &status);
  Call<Caller::D>::ff_get(f, 1, 1, 1, &x, &status);
  ffclos(f, &status);
  check_status(status, "warming up");
  std::remove(path.c_str());
}

}  // namespace
}  // namespace fitscall

int main(int argc, char** argv) {
  c_vosinit();
  fitscall::warm_up();
  for (long rows : {10000L, 1000000L}) {
    fitscall::add_columns(rows);
    fitscall::add_calls(rows);
    fitscall::add_appends(rows);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
