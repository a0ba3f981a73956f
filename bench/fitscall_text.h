// The text calls of bench_fitscall, on A columns of 8 and 68 characters
// (letters, digits and '_', 1 to the width of them, none undefined):
//   TextColGet / TextColPut    c_tbcgtt / c_tbcptt of every row of one
//                              column  vs  ffgcvs / ffpcls of the column
//   TextRowGet / TextRowPut    c_tbrgtt / c_tbrptt of every row of an A8
//                              and an A68 column  vs  ffgcvs / ffpcls of
//                              each cell of the row
//   TextCellGet / TextCellPut  c_tbegtt / c_tbeptt of every row of an A68
//                              column  vs  ffgcvs / ffpcls of each cell
// The texts are read into buffers of the width (the widest column's for
// a row) and one byte more.
#pragma once

#include <benchmark/benchmark.h>
#include <fitsio.h>

#include <string>
#include <vector>

#include "fitscall_data.h"
#include "fitscall_run.h"
#include "halvo/c_tables.h"

namespace fitscall {

// n text buffers of `width` characters and their end.
struct TextOut {
  std::vector<char> arena;
  std::vector<char*> ptr;
  TextOut(std::size_t n, int width) : arena(n * std::size_t(width + 1)), ptr(n) {
    for (std::size_t i = 0; i < n; ++i) ptr[i] = arena.data() + i * std::size_t(width + 1);
  }
};

// True when out[i * stride] holds text i of v for every cell (and
// nulls[i * stride] is 0, where given).
inline bool gives_text(const Values& v, char* const* out, std::size_t stride = 1,
                       const int* nulls = nullptr) {
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v.text[i] != out[i * stride]) return false;
    if (nulls != nullptr && nulls[i * stride] != 0) return false;
  }
  return true;
}

// The texts of columns v[0..], row by row.
inline std::vector<const char*> text_rows(const std::vector<Values>& v) {
  std::vector<std::vector<const char*>> cols;
  for (const Values& x : v) {
    cols.emplace_back(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) cols.back()[i] = x.text[i].c_str();
  }
  return by_rows(cols);
}

inline Table text_table(const std::vector<const Kind*>& cols, long rows, unsigned seed) {
  Table t{cols, 1, rows, {}};
  for (std::size_t c = 0; c < cols.size(); ++c)
    t.data.push_back(values(*cols[c], Caller::T, std::size_t(rows), seed * 8 + unsigned(c), false));
  return t;
}

inline std::vector<const Kind*> text_row_kinds() { return {&kind("A8"), &kind("A68")}; }
constexpr int kRowTextWidth = 68;

inline void TextColGet(benchmark::State& state, const Kind& k, long rows) {
  const Table t = text_table({&k}, rows, 1);
  TextOut out(std::size_t(rows), k.width), bout(std::size_t(rows), k.width);
  std::vector<int> nulls(std::size_t(rows), 0);
  char nul[] = "";
  run_get(
      state, t,
      [&](TablePtr tp, const ColumnPtr* cps) {
        c_tbcgtt(tp, cps[0], out.ptr.data(), nulls.data(), k.width, 1, int(rows));
      },
      [&] { return gives_text(t.data[0], out.ptr.data(), 1, nulls.data()); },
      [&](fitsfile* f, int* st) {
        int any = 0;
        ffgcvs(f, 1, 1, 1, rows, nul, bout.ptr.data(), &any, st);
      },
      [&] { return gives_text(t.data[0], bout.ptr.data()); });
}

inline void TextColPut(benchmark::State& state, const Kind& k, long rows) {
  std::vector<const char*> in;
  run_put(
      state, text_table({&k}, rows, 1), PutPlan{},
      [&](unsigned seed) { return text_table({&k}, rows, seed).data; },
      [&](const std::vector<Values>& v) { in = text_rows(v); },
      [&](TablePtr tp, const ColumnPtr* cps) { c_tbcptt(tp, cps[0], in.data(), k.width, 1, int(rows)); },
      [&](fitsfile* f, int* st) { ffpcls(f, 1, 1, 1, rows, const_cast<char**>(in.data()), st); });
}

inline void TextRowGet(benchmark::State& state, long rows) {
  const Table t = text_table(text_row_kinds(), rows, 1);
  const std::size_t nc = t.cols.size(), n = std::size_t(rows) * nc;
  TextOut out(n, kRowTextWidth), bout(n, kRowTextWidth);
  std::vector<int> nulls(n, 0);
  char nul[] = "";
  run_get(
      state, t,
      [&](TablePtr tp, const ColumnPtr* cps) {
        for (int r = 1; r <= rows; ++r)
          c_tbrgtt(tp, cps, &out.ptr[std::size_t(r - 1) * nc], &nulls[std::size_t(r - 1) * nc],
                   kRowTextWidth, int(nc), r);
      },
      [&] {
        bool ok = true;
        for (std::size_t c = 0; c < nc; ++c) ok = ok && gives_text(t.data[c], &out.ptr[c], nc, &nulls[c]);
        return ok;
      },
      [&](fitsfile* f, int* st) {
        int any = 0;
        for (long r = 1; r <= rows; ++r)
          for (std::size_t c = 0; c < nc; ++c)
            ffgcvs(f, int(c) + 1, r, 1, 1, nul, &bout.ptr[std::size_t(r - 1) * nc + c], &any, st);
      },
      [&] {
        bool ok = true;
        for (std::size_t c = 0; c < nc; ++c) ok = ok && gives_text(t.data[c], &bout.ptr[c], nc);
        return ok;
      });
}

inline void TextRowPut(benchmark::State& state, long rows) {
  const std::vector<const Kind*> cols = text_row_kinds();
  const std::size_t nc = cols.size();
  std::vector<const char*> in;
  run_put(
      state, text_table(cols, rows, 1), PutPlan{},
      [&](unsigned seed) { return text_table(cols, rows, seed).data; },
      [&](const std::vector<Values>& v) { in = text_rows(v); },
      [&](TablePtr tp, const ColumnPtr* cps) {
        for (int r = 1; r <= rows; ++r) c_tbrptt(tp, cps, &in[std::size_t(r - 1) * nc], kRowTextWidth, int(nc), r);
      },
      [&](fitsfile* f, int* st) {
        for (long r = 1; r <= rows; ++r)
          for (std::size_t c = 0; c < nc; ++c)
            ffpcls(f, int(c) + 1, r, 1, 1, const_cast<char**>(&in[std::size_t(r - 1) * nc + c]), st);
      });
}

inline void TextCellGet(benchmark::State& state, long rows) {
  const Kind& k = kind("A68");
  const Table t = text_table({&k}, rows, 1);
  TextOut out(std::size_t(rows), k.width), bout(std::size_t(rows), k.width);
  char nul[] = "";
  run_get(
      state, t,
      [&](TablePtr tp, const ColumnPtr* cps) {
        for (int r = 1; r <= rows; ++r) c_tbegtt(tp, cps[0], r, out.ptr[std::size_t(r - 1)], k.width);
      },
      [&] { return gives_text(t.data[0], out.ptr.data()); },
      [&](fitsfile* f, int* st) {
        int any = 0;
        for (long r = 1; r <= rows; ++r) ffgcvs(f, 1, r, 1, 1, nul, &bout.ptr[std::size_t(r - 1)], &any, st);
      },
      [&] { return gives_text(t.data[0], bout.ptr.data()); });
}

inline void TextCellPut(benchmark::State& state, long rows) {
  const Kind& k = kind("A68");
  std::vector<const char*> in;
  run_put(
      state, text_table({&k}, rows, 1), PutPlan{},
      [&](unsigned seed) { return text_table({&k}, rows, seed).data; },
      [&](const std::vector<Values>& v) { in = text_rows(v); },
      [&](TablePtr tp, const ColumnPtr* cps) {
        for (int r = 1; r <= rows; ++r) c_tbeptt(tp, cps[0], r, in[std::size_t(r - 1)]);
      },
      [&](fitsfile* f, int* st) {
        for (long r = 1; r <= rows; ++r) ffpcls(f, 1, r, 1, 1, const_cast<char**>(&in[std::size_t(r - 1)]), st);
      });
}

}  // namespace fitscall
