// Changing a column's type in memory while a table without column
// definitions is read.
#include <algorithm>
#include <string>

#include "text_read.h"
#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "vos/format.h"

using tbl::Column;
using tbl::Table;

namespace tbtext {
namespace {

// Makes the column a string column of `width` characters.
void become_text(Column* cp, int width) {
  // A string column keeps its width as a negative type; the length is half the width rounded up,
  // so 5 characters give 3.
  cp->dtype = cp->stored_type = -width;
  cp->length = (width + 1) / 2;
}

std::string cut(std::string s, int width) {
  if (s.size() > static_cast<std::size_t>(width)) s.resize(static_cast<std::size_t>(width));
  return s;
}

}  // namespace

// Each defined double is printed in a left-justified format built from the widest width, largest
// precision and letter, then cut to the width, which is first held to 1 through kMaxTextWidth.
void tbzd2t(Table* tp, Column* cp, int width, int prec, char fmtchar) {
  width = std::clamp(width, 1, tbl::kMaxTextWidth);
  TextColumn& tc = cells(cp);
  std::string fmt = double_format(width, prec, fmtchar, true);
  TextCells s;
  // The new cells cover all allocated rows; undefined values and rows past nrows stay unset.
  s.resize(static_cast<std::size_t>(tp->allrows));
  for (int r = 0; r < tp->nrows && r < static_cast<int>(tc.d.size()); ++r)
    if (tc.d[r] != tbl::kIndefD) s.set(static_cast<std::size_t>(r), cut(vos::sprintf(fmt, tc.d[r]), width));
  tc.d.clear();
  tc.d.shrink_to_fit();
  tc.s = std::move(s);
  become_text(cp, width);
}

// An int becomes its plain decimal digits, cut to the width.
void tbzi2t(Table* tp, Column* cp, int width) {
  width = std::clamp(width, 1, tbl::kMaxTextWidth);
  TextColumn& tc = cells(cp);
  TextCells s;
  s.resize(static_cast<std::size_t>(tp->allrows));
  for (int r = 0; r < tp->nrows && r < static_cast<int>(tc.i.size()); ++r)
    if (tc.i[r] != tbl::kIndefI) s.set(static_cast<std::size_t>(r), cut(std::to_string(tc.i[r]), width));
  tc.i.clear();
  tc.i.shrink_to_fit();
  tc.s = std::move(s);
  become_text(cp, width);
}

void tbzt2t(Table* tp, Column* cp, int width) {
  // Only widening changes anything; a narrower or equal width leaves the column as it is.
  if (width <= static_cast<int>(text_width(cp))) return;
  if (width > tbl::kMaxTextWidth)
    tbl::tbcerr(tp, cp, tbl::kErrGeneral, "string is too long for a table; the maximum is 1022");
  become_text(cp, width);
}

void tbzi2d(Table* tp, Column* cp) {
  TextColumn& tc = cells(cp);
  // Every allocated row starts undefined, and an undefined int becomes an undefined double, not a
  // number.
  std::vector<double> d(static_cast<std::size_t>(tp->allrows), tbl::kIndefD);
  for (int r = 0; r < tp->nrows && r < static_cast<int>(tc.i.size()); ++r)
    d[r] = tc.i[r] == tbl::kIndefI ? tbl::kIndefD : static_cast<double>(tc.i[r]);
  tc.i.clear();
  tc.i.shrink_to_fit();
  tc.d = std::move(d);
  cp->dtype = cp->stored_type = tbl::kTyDouble;
  cp->length = 4;
}

}  // namespace tbtext
