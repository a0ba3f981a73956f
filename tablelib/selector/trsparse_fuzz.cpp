// Fuzz target: row-selection expressions.  The input is an expression,
// compiled and run on the selector tests' sample table (ten rows, a column
// of each type, an undefined cell among them) as a row-ordered table.
// Beside it are files for "@" to include: zor_ids, zor_names, zor_self,
// which includes itself, and zor_fifo, a FIFO that no one writes, which is
// not to be waited for.  An expression either selects rows or raises the table
// library's error, and when it selects rows:
//   - they are rows of the table, and the same expression selects the same
//     rows a second time (nothing of one compilation is left for the next);
//   - the compiled code tests each row as the selection says;
//   - the selection written out as a row-number test ("row = (1:3, 7)")
//     selects the same rows;
//   - "!(" expression ")", when it compiles, selects the other rows: so an
//     expression whose row-number tests are answered at compile time and
//     its negation, whose tests are run row by row, agree;
//   - "(" expression "); row = lo:hi", when it compiles, selects the rows of
//     the selection within lo..hi.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tablelib/core/tables.h"
#include "tablelib/selector/tbselector.h"
#include "tablelib/selector/testing/sel_testutil.h"
#include "vos/error.h"

namespace {

using tbl::RowSet;

constexpr int kRows = 10;  // of the sample table

tbl::Table* g_table = nullptr;

// Makes the selector tests' sample table and the files to include in the
// scratch directory (the working directory from then on) and opens the
// table read-only.
void make_fixture() {
  using namespace tbl;
  FUZZ_CHECK(::chdir(fuzz::scratch_dir().c_str()) == 0, "chdir");
  const std::string name = seltest::make_sample("zor_sel", kRowOrdered);
  fuzz::write_file("zor_ids", "id = (2:5, 9)\n");
  fuzz::write_file("zor_names", "name = ('x y', alpha)");
  fuzz::write_file("zor_self", "@zor_self");
  FUZZ_CHECK(::mkfifo("zor_fifo", 0600) == 0, "mkfifo");
  g_table = tbtopn(name, kReadOnly, nullptr);
}

// The rows the expression selects, or false when it raises an error.
bool select(std::string_view expr, std::vector<int>* rows) {
  rows->clear();
  RowSet* set = nullptr;
  try {
    set = tbl::trsrows(g_table, expr);
  } catch (const vos::Error&) {
    return false;
  }
  const int n = tbl::rstnem(set);
  for (int i = 1; i <= n; ++i) rows->push_back(tbl::rstrom(set, i));
  tbl::rstfre(set);
  return true;
}

std::string show(const std::vector<int>& rows) {
  std::string text;
  for (int r : rows) text += (text.empty() ? "" : " ") + std::to_string(r);
  return "{" + text + "}";
}

// The rows as a row-number test.
std::string as_row_test(const std::vector<int>& rows) {
  if (rows.empty()) return "row = 0";
  std::string text;
  for (std::size_t k = 0; k < rows.size();) {
    std::size_t e = k;
    while (e + 1 < rows.size() && rows[e + 1] == rows[e] + 1) ++e;
    text += (text.empty() ? "" : ", ") + std::to_string(rows[k]);
    if (e > k) text += ":" + std::to_string(rows[e]);
    k = e + 1;
  }
  return "row = (" + text + ")";
}

bool member(const std::vector<int>& rows, int r) {
  for (int x : rows)
    if (x == r) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  make_fixture();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string expr(reinterpret_cast<const char*>(data), size);
  std::vector<int> rows;
  const bool selected = select(expr, &rows);
  fuzz::trace(expr + ": " + (selected ? show(rows) : "an error"));
  if (!selected) return 0;
  for (std::size_t k = 0; k < rows.size(); ++k)
    FUZZ_CHECK(rows[k] >= 1 && rows[k] <= kRows && (k == 0 || rows[k] > rows[k - 1]),
               "selected " + show(rows));

  std::vector<int> again;
  FUZZ_CHECK(select(expr, &again) && again == rows,
             "first " + show(rows) + ", then " + show(again));

  // Row by row through the compiled code.
  tbl::RowSelectorCode* code = nullptr;
  try {
    code = tbl::trsopen(g_table, expr);
    for (int r = 1; r <= kRows; ++r)
      FUZZ_CHECK(tbl::trseval(g_table, r, code) == member(rows, r),
                 "row " + std::to_string(r) + " against " + show(rows));
  } catch (const vos::Error& e) {
    FUZZ_CHECK(false, std::string("compiled again and run row by row: ") + e.message());
  }
  tbl::trsclose(code);

  const std::string written = as_row_test(rows);
  std::vector<int> reread;
  FUZZ_CHECK(select(written, &reread) && reread == rows,
             written + " selects " + show(reread) + ", not " + show(rows));

  std::vector<int> negated;
  if (select("!(" + expr + ")", &negated)) {
    for (int r = 1; r <= kRows; ++r)
      FUZZ_CHECK(member(negated, r) != member(rows, r),
                 "selected " + show(rows) + ", negated " + show(negated));
  }

  const int lo = 1 + static_cast<int>(size % kRows);
  const int hi = lo + static_cast<int>(size % 5);
  std::vector<int> within;
  if (select("(" + expr + "); row = " + std::to_string(lo) + ":" + std::to_string(hi), &within)) {
    std::vector<int> want;
    for (int r : rows)
      if (r >= lo && r <= hi) want.push_back(r);
    FUZZ_CHECK(within == want, "within " + std::to_string(lo) + ":" + std::to_string(hi) + " " +
                                   show(within) + ", of " + show(rows));
  }
  return 0;
}
