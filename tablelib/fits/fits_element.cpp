// Typed gets and puts of the elements of one FITS table cell.  What a
// value becomes is the column's rules' (fits_rules.h); the elements of a
// cell are read and written as one run (fits_get.h, fits_put.h).
#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "fits_cells.h"
#include "fits_get.h"
#include "fits_nulls.h"
#include "fits_put.h"
#include "fits_rules.h"
#include "fits_table.h"
#include "fits_tform.h"
#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "tablelib/fits/tbfits.h"
#include "vos/format.h"
#include "vos/indef.h"
#include "vos/strings.h"

using namespace tbfio;
using namespace tbfits;
using tbl::Column;
using tbl::Table;

namespace {

bool is_string(const Column* cp) { return cp->dtype < 0; }

// Elements a get reads: min(n, array length - first + 1), 0 when none.
int get_count(const Column* cp, int first, int n) {
  if (first < 1 || n < 1) return 0;
  return std::max(0, std::min(n, cp->nelem - first + 1));
}

// True when a get of element `first` on meets a cell without elements (a
// zero-width column): its first element reads as undefined, none counted.
bool no_elements(const Column* cp, int first, int n) {
  return cp->nelem == 0 && first == 1 && n >= 1;
}

// A put must lie within the cell; CFITSIO would otherwise continue the
// surplus elements into the following rows.
void check_bounds(const Table* tp, const Column* cp, int first, int n, char letter) {
  if (first < 1 || n < 0 || static_cast<long long>(first) + n - 1 > cp->nelem)
    tbl::tbcerr(tp, cp, tbl::kErrGeneral,
                std::string("tbapt") + letter + ":  attempt to put too many elements");
}

// The checks of a put (see check_bounds).  Undefined values put into a
// cell without elements (as a copy of such a cell does) leave nothing to
// write: returns false for those.
template <class T>
bool check_put(Table* tp, const Column* cp, int first, int n, char letter, const T* buf) {
  if (rules_of(tp, cp).kind == CellKind::kRefused) check_cells(cp);
  if (cp->nelem == 0 && first == 1 && std::all_of(buf, buf + std::max(n, 0), [&](const T& v) {
        if constexpr (std::is_same_v<T, std::string>) return v == (is_string(cp) ? "" : "INDEF");
        else return caller_undefined(v);
      }))
    return false;
  check_bounds(tp, cp, first, n, letter);
  return true;
}

void bad_type(const Table* tp, const Column* cp) {
  tbl::tbcerr(tp, cp, tbl::kErrGeneral, "bad data type in table");
}

// ---- ASCII fields of 64-bit integers, read as their texts ---------------------------------

// One element of a wide column as written: its integer (`exact`) where it
// has one (`known`; a field beyond 64 bits has none), its text, and
// whether it is null.
struct WideValue {
  __int128 exact = 0;
  bool null = false;
  bool known = true;
  std::string text;
};

// The elements of a wide column's cell: a binary K column's integers as
// stored, scaled here in 128 bits (CFITSIO would scale them in a double);
// an ASCII field as the text it is (CFITSIO would read it through a
// double, losing the digits a double does not hold).
void read_wide(Table* tp, const Column* cp, const Rules& r, int row, int first, int count,
               std::vector<WideValue>& out) {
  fitsfile* f = fptr(tp);
  out.assign(static_cast<std::size_t>(std::max(count, 0)), WideValue{});
  int status = 0;
  if (r.ascii) {
    for (WideValue& w : out) {
      fsgacf(f, cp->number, row, w.text, w.null, status);
      if (status != 0 || w.null) continue;
      // A blank field reads as 0, as CFITSIO reads a blank field of every
      // other ASCII numeric column (and so every getter of ours does).
      if (w.text.empty()) continue;
      errno = 0;
      char* end = nullptr;
      w.exact = std::strtoll(w.text.c_str(), &end, 10);
      w.known = errno == 0 && end != w.text.c_str() && *end == '\0';
    }
  } else {
    std::vector<long long> v(out.size(), 0);
    fsgcsv(f, cp->number, row, first, count, v.data(), status);
    for (std::size_t j = 0; j < out.size(); ++j) {
      out[j].null = r.has_read_null && v[j] == r.read_null;
      out[j].exact = wide_exact(v[j], r.wide_scale, r.wide_zero);
    }
  }
  tbferr(tp, cp, status);
}

// A typed get of an ASCII field of 64-bit integers, from its integers: as
// wide_value takes them (a double get refuses one no double holds), a
// field beyond 64 bits as its text reads.
template <class T>
int wide_get(Table* tp, Column* cp, const Rules& r, int row, T* buf, int first, int n, T undef) {
  const int count = get_count(cp, first, n);
  if (no_elements(cp, first, n)) buf[0] = undef;
  if (count == 0) return 0;
  std::vector<WideValue> w;
  read_wide(tp, cp, r, row, first, count, w);
  for (int j = 0; j < count; ++j) {
    const WideValue& v = w[static_cast<std::size_t>(j)];
    if (v.known) {
      if (!wide_value(v.exact, v.null, undef, buf[j])) refuse_no_double(tp, cp, row, value_text(v.exact));
      continue;
    }
    // No double, int or short holds it; a real get reads its text as a
    // double does.
    const double d = std::strtod(v.text.c_str(), nullptr);
    if constexpr (std::is_same_v<T, double>) {
      if (!v.null) refuse_no_double(tp, cp, row, v.text);
      buf[j] = undef;
    } else if constexpr (std::is_same_v<T, bool>) {
      buf[j] = !v.null && logical_of(d);
    } else if constexpr (std::is_floating_point_v<T>) {
      buf[j] = v.null ? undef : static_cast<T>(d);
    } else {
      buf[j] = undef;
    }
  }
  return count;
}

// The text gets of a wide column: every integer digit for digit in the
// print format (one beyond 64 bits as its digits, or as written).
void wide_texts(Table* tp, const Column* cp, const Rules& r, int row, int first, int count, std::string* buf,
                std::size_t maxch, bool* nulls) {
  std::vector<WideValue> w;
  read_wide(tp, cp, r, row, first, count, w);
  for (int j = 0; j < count; ++j) {
    const WideValue& v = w[static_cast<std::size_t>(j)];
    std::string s;
    const bool fits = v.known && v.exact >= LLONG_MIN && v.exact <= LLONG_MAX;
    if (v.null) s = vos::sprintf(cp->format, tbl::kIndefD);
    else if (fits) s = vos::sprintf(cp->format, static_cast<long long>(v.exact));
    else s = vos::sprintf("%*s", tbftform::print_width(cp->format), v.known ? value_text(v.exact) : v.text);
    if (s.size() > maxch) s.resize(maxch);
    buf[j] = s;
    if (nulls) nulls[j] = v.null;
  }
}

// ---- Gets and puts ---------------------------------------------------------------------------

// A typed get of elements first .. of one cell.
template <class T>
int get_elements(Table* tp, Column* cp, int row, T* buf, int first, int n) {
  constexpr T undef = undefined_of<T>();
  fptr(tp);  // waiting cells get their null first
  const Rules& r = rules_of(tp, cp);
  if (r.kind == CellKind::kRefused) check_cells(cp);
  if (r.ascii_wide) return wide_get(tp, cp, r, row, buf, first, n, undef);
  const int count = get_count(cp, first, n);
  if (no_elements(cp, first, n)) buf[0] = undef;
  if (count == 0) return 0;
  if (!get_cell(tp, cp, r, row, first, count, buf)) get_run(tp, cp, r, row, first, count, buf, nullptr, true);
  return count;
}

// Numbers put into the elements of a string cell, each as its text
// (number_text), an undefined one as the column makes a string undefined.
template <class T>
void put_number_texts(Table* tp, Column* cp, const Rules& r, int row, int first, int n, const T* buf) {
  std::vector<std::string> texts(static_cast<std::size_t>(std::max(n, 0)));
  std::vector<bool> undefined(texts.size());
  for (int j = 0; j < n; ++j) undefined[static_cast<std::size_t>(j)] = !number_text(buf[j], texts[static_cast<std::size_t>(j)]);
  for (int j = 0; j < n;) {
    int k = j;
    const bool u = undefined[static_cast<std::size_t>(j)];
    while (k < n && undefined[static_cast<std::size_t>(k)] == u) ++k;
    if (u) {
      int status = 0;
      write_undefined(tp, fptr_waiting(tp), cp, r.null, row, first + j, k - j, status);
      tbferr(tp, cp, status);
    } else {
      put_texts(tp, cp, row, first + j, k - j, texts.data() + j, 255);
    }
    j = k;
  }
}

// A typed put of elements first .. first + n - 1 of one cell: refused
// whole before anything is written, or written whole.
template <class T>
void put_elements(Table* tp, Column* cp, int row, const T* buf, int first, int n, char letter) {
  if (!check_put(tp, cp, first, n, letter, buf)) return;
  const Rules& r = rules_of(tp, cp);
  if (r.kind == CellKind::kString) put_number_texts(tp, cp, r, row, first, n, buf);
  else if (!put_cell(tp, cp, r, row, first, n, buf)) put_run(tp, cp, r, row, first, n, buf, true);
}

// Text get of string elements: as stored, trailing blanks dropped, cut
// to maxch; undefined where empty or INDEF.
void get_strings(Table* tp, const Column* cp, int row, std::string* buf, int maxch, int first, int count,
                 bool* nulls) {
  static std::vector<std::string>& out = *new std::vector<std::string>;  // never destroyed
  int status = 0;
  // Read whole, to tell "INDEF" from a longer text, then cut.
  fsgcvs(fptr(tp), cp->number, row, first, count, string_width(cp, maxch), "", out, status);
  tbferr(tp, cp, status);
  const std::size_t m = static_cast<std::size_t>(std::max(maxch, 0));
  for (int j = 0; j < count && j < static_cast<int>(out.size()); ++j) {
    bool undefined = false;
    buf[j] = string_text(out[static_cast<std::size_t>(j)], m, undefined);
    if (nulls) nulls[j] = undefined;
  }
}

// Text get of numbers or logicals: each read as the get of the column's
// type reads it (a logical as an int), in the column's print format.
template <class V>
void get_number_texts(Table* tp, Column* cp, const Rules& r, int row, std::string* buf, int maxch, int first,
                      int count, bool* nulls) {
  std::unique_ptr<V[]> v(new V[static_cast<std::size_t>(count)]);
  std::unique_ptr<bool[]> undefined(new bool[static_cast<std::size_t>(count)]);
  get_run(tp, cp, r, row, first, count, v.get(), undefined.get(), true);
  const std::size_t m = static_cast<std::size_t>(std::max(maxch, 0));
  for (int j = 0; j < count; ++j) {
    std::string s;
    if (r.kind == CellKind::kLogical) s = undefined[j] ? std::string("INDEF") : vos::sprintf(cp->format, v[j] != 0);
    else s = vos::sprintf(cp->format, v[j]);
    if (s.size() > m) s.resize(m);
    buf[j] = std::move(s);
    if (nulls) nulls[j] = undefined[j];
  }
}

}  // namespace

namespace tbfits {

int string_width(const Column* cp, int maxch) { return std::max(maxch, -cp->dtype); }

std::string_view string_text(std::string_view raw, std::size_t maxch, bool& undefined) {
  // Trailing blanks of FITS strings carry nothing (an empty cell reads as
  // one blank from CFITSIO); a blank inside the string is part of it, and
  // stays where the cut leaves it last.
  const std::size_t n = raw.find_last_not_of(' ') + 1;  // npos + 1 == 0: all blanks
  undefined = n == 0 || raw.substr(0, n) == "INDEF";
  return raw.substr(0, std::min(n, maxch));
}

}  // namespace tbfits

namespace tbl {

// Typed gets: elements first .. first + n - 1 of the cell (row, column),
// converted to the buffer's type; undefined elements come back as the type's
// undefined value.  Return the number of elements read.
int tbfagd(Table* tp, Column* cp, int row, double* buf, int first, int n) {
  return get_elements(tp, cp, row, buf, first, n);
}

int tbfagr(Table* tp, Column* cp, int row, float* buf, int first, int n) {
  return get_elements(tp, cp, row, buf, first, n);
}

int tbfagi(Table* tp, Column* cp, int row, int* buf, int first, int n) {
  return get_elements(tp, cp, row, buf, first, n);
}

int tbfags(Table* tp, Column* cp, int row, short* buf, int first, int n) {
  return get_elements(tp, cp, row, buf, first, n);
}

// Bool get: a numeric element is true when defined and not 0, a text
// element when it reads yes, y, true or t.
int tbfagb(Table* tp, Column* cp, int row, bool* buf, int first, int n) {
  return get_elements(tp, cp, row, buf, first, n);
}

// The first element of a cell as a logical, and whether it is undefined;
// both as they were where the get is refused.
void tbfgbn(Table* tp, Column* cp, int row, bool& v, bool& null) {
  check_cells(cp);
  bool value = false, undefined = true;
  if (cp->nelem >= 1) {
    fptr(tp);  // waiting cells get their null first
    const Rules& r = rules_of(tp, cp);
    if (!r.ascii_wide) {
      get_run(tp, cp, r, row, 1, 1, &value, &undefined, true);
    } else {
      std::vector<WideValue> w;
      read_wide(tp, cp, r, row, 1, 1, w);
      undefined = w[0].null;
      bool b = false;
      if (w[0].known) wide_value(w[0].exact, undefined, false, b);
      else b = !undefined && logical_of(std::strtod(w[0].text.c_str(), nullptr));
      value = b;
    }
  }
  v = value;
  null = undefined;
}

// Text get: string elements as stored (trailing blanks dropped), numbers in
// the column's print format.  An element is undefined when its number is the
// type's undefined value, its bool is null, or its string is empty or INDEF.
int tbfagt(Table* tp, Column* cp, int row, std::string* buf, int maxch, int first, int n,
           bool* nulls) {
  check_cells(cp);
  const int t = cp->dtype;
  if (t == kTyChar || t == 5 || t == 0 || t > kTyDouble) bad_type(tp, cp);
  const int count = get_count(cp, first, n);
  const std::size_t m = static_cast<std::size_t>(std::max(maxch, 0));
  if (no_elements(cp, first, n)) {
    buf[0] = is_string(cp) ? std::string() : std::string("INDEF").substr(0, m);
    if (nulls) nulls[0] = true;
  }
  if (count == 0) return 0;
  fptr(tp);  // waiting cells get their null first
  const Rules& r = rules_of(tp, cp);
  if (r.kind == CellKind::kWide || r.ascii_wide) wide_texts(tp, cp, r, row, first, count, buf, m, nulls);
  else if (is_string(cp)) get_strings(tp, cp, row, buf, maxch, first, count, nulls);
  else if (t == kTyShort) get_number_texts<short>(tp, cp, r, row, buf, maxch, first, count, nulls);
  else if (t == kTyInt || t == kTyBool) get_number_texts<int>(tp, cp, r, row, buf, maxch, first, count, nulls);
  else if (t == kTyReal) get_number_texts<float>(tp, cp, r, row, buf, maxch, first, count, nulls);
  else get_number_texts<double>(tp, cp, r, row, buf, maxch, first, count, nulls);
  return count;
}

// Typed puts: n elements from element `first` of the cell; the undefined
// value of the buffer's type writes the column's null.  A put that does not
// fit the cell, or holds a value the column refuses, is refused before
// anything is written.
void tbfapd(Table* tp, Column* cp, int row, const double* buf, int first, int n) {
  put_elements(tp, cp, row, buf, first, n, 'd');
}

void tbfapr(Table* tp, Column* cp, int row, const float* buf, int first, int n) {
  put_elements(tp, cp, row, buf, first, n, 'r');
}

void tbfapi(Table* tp, Column* cp, int row, const int* buf, int first, int n) {
  put_elements(tp, cp, row, buf, first, n, 'i');
}

void tbfaps(Table* tp, Column* cp, int row, const short* buf, int first, int n) {
  put_elements(tp, cp, row, buf, first, n, 's');
}

// Bool put: logical columns as such, text as yes/no, numbers as 1/0.
void tbfapb(Table* tp, Column* cp, int row, const bool* buf, int first, int n) {
  put_elements(tp, cp, row, buf, first, n, 'b');
}

// Text put of element 1 of one cell: a cell of a string column is written
// as its bytes where that is all a text put would do, else as tbfapt does.
void tbfptt(Table* tp, Column* cp, int row, std::string_view text) {
  check_cells(cp);
  const int width = static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
  if (is_string(cp) && cp->nelem == 1) {
    int status = 0;
    if (fspcl1(fptr_waiting(tp), cp->number, row, width, text, status)) {
      tbferr(tp, cp, status);
      return;
    }
  }
  const std::string s(text);
  tbfapt(tp, cp, row, &s, width, 1, 1);
}

// Text put: string columns take the text; other columns read it as a
// number (or yes/no for logicals), and a text that does not read writes
// the column's null.
void tbfapt(Table* tp, Column* cp, int row, const std::string* buf, int maxch, int first,
            int n) {
  const int t = cp->dtype;
  if (t == kTyChar || t == 5 || t == 0 || t > kTyDouble) bad_type(tp, cp);
  if (!check_put(tp, cp, first, n, 't', buf)) return;
  const Rules& r = rules_of(tp, cp);
  if (r.kind == CellKind::kString) put_texts(tp, cp, row, first, n, buf, maxch);
  else put_run(tp, cp, r, row, first, n, buf, true);
}

}  // namespace tbl
