// The one rule of each kind of FITS column, whatever call and caller type
// bring a value: a value put through an element, an array, a column range
// or a row put, as a double, a real, an int, a short or a text, is stored
// the same way (the file's bytes the same), or refused by every one with
// the same reason, leaving the file as it was.  A put of many cells
// refused at one of them writes none of them.  Files are made by CFITSIO
// directly and read back by CFITSIO.
#include <fitsio.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "halvo/c_tables.h"
#include "tablelib/core/tbtypes.h"
#include "tablelib/fits/testing/fits_testutil.h"
#include "testbed/scratch/scratch_dir.h"

using namespace fitstest;

namespace {

class FitsPutRules : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { c_vosinit(); }
  std::string path(const std::string& name) const { return dir_.path(name); }
  quorel_testing::ScratchDir dir_{"tbputrules"};
};

// The table the cases are put into: a binary table (extension 1) of three
// rows, every cell 1 (P a plain J column the row puts write beside the
// case's column), and an ASCII table (extension 2).
void write_columns(fitsfile* f, int& status) {
  char* tt[] = {const_cast<char*>("P"), const_cast<char*>("B"), const_cast<char*>("I"), const_cast<char*>("J"),
                const_cast<char*>("K"), const_cast<char*>("BZ"), const_cast<char*>("E"), const_cast<char*>("D"),
                const_cast<char*>("B3")};
  char* tf[] = {const_cast<char*>("1J"), const_cast<char*>("1B"), const_cast<char*>("1I"), const_cast<char*>("1J"),
                const_cast<char*>("1K"), const_cast<char*>("1B"), const_cast<char*>("1E"), const_cast<char*>("1D"),
                const_cast<char*>("3B")};
  ffcrtb(f, BINARY_TBL, 3, 9, tt, tf, nullptr, "T", &status);
  ffpkyj(f, "TNULL2", 7, "", &status);
  ffpkyj(f, "TNULL3", 99, "", &status);
  ffpkyj(f, "TNULL4", 5, "", &status);
  ffpkyj(f, "TNULL5", 9, "", &status);
  ffpkyj(f, "TZERO6", -128, "", &status);  // signed bytes, no TNULL
  ffpkyj(f, "TNULL9", 7, "", &status);
  ffrdef(f, &status);
  for (int c = 1; c <= 9; ++c) {
    fftscl(f, c, 1.0, 0.0, &status);  // the stored values as they are
    double one[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    ffpcld(f, c, 1, 1, c == 9 ? 9 : 3, one, &status);
  }
  char* at[] = {const_cast<char*>("AP"), const_cast<char*>("AI"), const_cast<char*>("AF")};
  char* af[] = {const_cast<char*>("I6"), const_cast<char*>("I5"), const_cast<char*>("F8.2")};
  ffcrtb(f, ASCII_TBL, 3, 3, at, af, nullptr, "A", &status);
  ffpkys(f, "TNULL2", "-999", "", &status);
  ffpkys(f, "TNULL3", "*", "", &status);
  ffrdef(f, &status);
  for (int c = 1; c <= 3; ++c) {
    double one[3] = {1, 1, 1};
    ffpcld(f, c, 1, 1, 3, one, &status);
  }
}

int make_base(const std::string& file) {
  std::remove(file.c_str());
  fitsfile* f = nullptr;
  int status = 0;
  ffinit(&f, file.c_str(), &status);
  ffcrim(f, SHORT_IMG, 0, nullptr, &status);
  write_columns(f, status);
  if (f != nullptr) ffclos(f, &status);
  return status;
}

// The calls a value may come through, and the caller types.
enum class Call { kElement, kArray, kRange, kRangeOfThree, kRow, kRowWithOther };
constexpr Call kCalls[] = {Call::kElement, Call::kArray, Call::kRange, Call::kRangeOfThree, Call::kRow,
                           Call::kRowWithOther};
const char* call_name(Call c) {
  switch (c) {
    case Call::kElement: return "element";
    case Call::kArray: return "array";
    case Call::kRange: return "range";
    case Call::kRangeOfThree: return "range of three rows";
    case Call::kRow: return "row";
    default: return "row with another column";
  }
}

// A value of a case as each caller type holds it; a type that does not
// hold it exactly is not asked.
struct Value {
  std::string text;
  double d = 0;
  std::optional<float> r;
  std::optional<int> i;
  std::optional<short> s;
};
Value value(const std::string& text, double d) {
  Value v{text, d, {}, {}, {}};
  if (std::isnan(d) || static_cast<double>(static_cast<float>(d)) == d) v.r = static_cast<float>(d);
  if (d == std::floor(d) && d >= INT_MIN && d <= INT_MAX && d != tbl::kIndefI) v.i = static_cast<int>(d);
  if (d == std::floor(d) && d >= SHRT_MIN && d <= SHRT_MAX && d != tbl::kIndefS) v.s = static_cast<short>(d);
  if (d == tbl::kIndefD) {  // each type's undefined value
    v.r = tbl::kIndefR;
    v.i = tbl::kIndefI;
    v.s = tbl::kIndefS;
  }
  return v;
}

// Puts `v` of caller type `type` into row 2 (element `element`) of column
// `col` of extension `ext` through `call`, in a session of its own: the
// error it leaves ("" for none).
std::string put(const std::string& file, int ext, const char* col, int element, char type, const Value& v,
                Call call) {
  TablePtr tp = c_tbtopn((file + "[" + std::to_string(ext) + "]").c_str(), TBL_READ_WRITE, nullptr);
  if (tp == nullptr) return "open: " + last_error();
  ColumnPtr cp = nullptr, other = nullptr;
  c_tbcfnd1(tp, col, &cp);
  c_tbcfnd1(tp, ext == 1 ? "P" : "AP", &other);
  std::string error;
  auto ok = [&] { return (error = last_error()).empty(); };
  const int three = 3;
  auto with_other = [&](auto put_row) {
    // The other column of the row put, or its value put apart.
    if (call == Call::kRowWithOther) return;
    put_row();
  };
  // The neighbours of a range of three rows are put as the values the
  // file holds there (stored 1: of the signed bytes, -127).
  const double near = std::string(col) == "BZ" ? -127 : 1;
  const char* t = v.text.c_str();
  const char* near_text = near == 1 ? "1" : "-127";
  const char* texts[3] = {near_text, t, near_text};
  const ColumnPtr cols[2] = {other, cp};
  switch (type) {
    case 'd': {
      const double a[3] = {near, v.d, near}, row2[2] = {3, v.d};
      if (call == Call::kElement) c_tbeptd(tp, cp, 2, v.d);
      else if (call == Call::kArray) c_tbaptd(tp, cp, 2, &v.d, element, 1);
      else if (call == Call::kRange) c_tbcptd(tp, cp, &v.d, 2, 2);
      else if (call == Call::kRangeOfThree) c_tbcptd(tp, cp, a, 1, 3);
      else if (call == Call::kRow) c_tbrptd(tp, cols + 1, &v.d, 1, 2);
      else c_tbrptd(tp, cols, row2, 2, 2);
      break;
    }
    case 'r': {
      const float x = *v.r, a[3] = {float(near), x, float(near)}, row2[2] = {3, x};
      if (call == Call::kElement) c_tbeptr(tp, cp, 2, x);
      else if (call == Call::kArray) c_tbaptr(tp, cp, 2, &x, element, 1);
      else if (call == Call::kRange) c_tbcptr(tp, cp, &x, 2, 2);
      else if (call == Call::kRangeOfThree) c_tbcptr(tp, cp, a, 1, 3);
      else if (call == Call::kRow) c_tbrptr(tp, cols + 1, &x, 1, 2);
      else c_tbrptr(tp, cols, row2, 2, 2);
      break;
    }
    case 'i': {
      const int x = *v.i, a[3] = {int(near), x, int(near)}, row2[2] = {3, x};
      if (call == Call::kElement) c_tbepti(tp, cp, 2, x);
      else if (call == Call::kArray) c_tbapti(tp, cp, 2, &x, element, 1);
      else if (call == Call::kRange) c_tbcpti(tp, cp, &x, 2, 2);
      else if (call == Call::kRangeOfThree) c_tbcpti(tp, cp, a, 1, 3);
      else if (call == Call::kRow) c_tbrpti(tp, cols + 1, &x, 1, 2);
      else c_tbrpti(tp, cols, row2, 2, 2);
      break;
    }
    case 's': {
      const short x = *v.s, a[3] = {short(near), x, short(near)}, row2[2] = {3, x};
      if (call == Call::kElement) c_tbepts(tp, cp, 2, x);
      else if (call == Call::kArray) c_tbapts(tp, cp, 2, &x, element, 1);
      else if (call == Call::kRange) c_tbcpts(tp, cp, &x, 2, 2);
      else if (call == Call::kRangeOfThree) c_tbcpts(tp, cp, a, 1, 3);
      else if (call == Call::kRow) c_tbrpts(tp, cols + 1, &x, 1, 2);
      else c_tbrpts(tp, cols, row2, 2, 2);
      break;
    }
    default: {
      const char* row2[2] = {"3", t};
      if (call == Call::kElement) c_tbeptt(tp, cp, 2, t);
      else if (call == Call::kArray) c_tbaptt(tp, cp, 2, &t, 40, element, 1);
      else if (call == Call::kRange) c_tbcptt(tp, cp, &t, 40, 2, 2);
      else if (call == Call::kRangeOfThree) c_tbcptt(tp, cp, texts, 40, 1, 3);
      else if (call == Call::kRow) c_tbrptt(tp, cols + 1, &t, 40, 1, 2);
      else c_tbrptt(tp, cols, row2, 40, 2, 2);
      break;
    }
  }
  // Every call ends with the other column's row 2 at 3, as the row put
  // with it writes it.
  if (ok()) with_other([&] { c_tbepti(tp, other, 2, three); });
  if (!error.empty()) {
    c_tbtclo(tp);
    return error;
  }
  c_tbtclo(tp);
  return last_error();
}

// A case: a value put into a column, and what every call makes of it: the
// stored value CFITSIO reads back unscaled ("null" for an undefined one; an
// ASCII field's text), or a refusal whose message holds `refused`.
struct Case {
  int ext;
  const char* col;
  int element;
  std::string text;
  double d;
  std::string stored;   // "" where refused
  std::string refused;  // a phrase of the refusal
};

// The cell of the case read back: row 2, its element, as stored.
std::string stored_cell(const std::string& file, const Case& c) {
  std::string out;
  const int status = read_hdu(file, c.ext, [&](fitsfile* f, int& s) {
    int col = 0;
    ffgcno(f, CASEINSEN, const_cast<char*>(c.col), &col, &s);
    int type = 0;
    long repeat = 0, width = 0;
    ffgtcl(f, col, &type, &repeat, &width, &s);
    if (c.ext == 2) {
      long long offset = 0;
      char form[FLEN_VALUE] = {0};
      ffgkys(f, ("TBCOL" + std::to_string(col)).c_str(), form, nullptr, &s);
      offset = std::atoll(form) - 1;
      std::string field(static_cast<std::size_t>(width), ' ');
      ffgtbb(f, 2, offset + 1, width, reinterpret_cast<unsigned char*>(field.data()), &s);
      out = field;
      return;
    }
    fftscl(f, col, 1.0, 0.0, &s);
    char null = 0;
    int any = 0;
    if (type == TFLOAT || type == TDOUBLE) {
      double d = 0;  // without CFITSIO's null check, which takes an infinity for a null
      ffgcvd(f, col, 2, c.element, 1, 0.0, &d, &any, &s);
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.17g", d);
      out = std::isnan(d) ? "null" : buf;
    } else {
      LONGLONG v = 0;
      ffgcfjj(f, col, 2, c.element, 1, &v, &null, &any, &s);
      out = null ? "null" : std::to_string(v);
    }
  });
  return status == 0 ? out : "status " + std::to_string(status);
}

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      // B: a value past a byte refused, however large, and its TNULL.
      {1, "B", 1, "300", 300, "", "beyond the bytes"},
      {1, "B", 1, "40000", 40000, "", "beyond the bytes"},
      {1, "B", 1, "-40000", -40000, "", "beyond the bytes"},
      {1, "B", 1, "2147483647", 2147483647, "", "beyond the bytes"},
      {1, "B", 1, "1e10", 1e10, "", "beyond the bytes"},
      {1, "B", 1, "inf", HUGE_VAL, "", "beyond the bytes"},
      {1, "B", 1, "-1", -1, "", "beyond the bytes"},
      {1, "B", 1, "7", 7, "", "TNULL"},
      {1, "B", 1, "2.5", 2.5, "3", ""},
      {1, "B", 1, "254.5", 254.5, "255", ""},
      {1, "B", 1, "INDEF", tbl::kIndefD, "null", ""},
      // I and J: halves away from zero, whatever brings them; past the
      // library's short or int, a NaN, its undefined value: undefined.
      {1, "I", 1, "1.7", 1.7, "2", ""},
      {1, "I", 1, "2.5", 2.5, "3", ""},
      {1, "I", 1, "-1.5", -1.5, "-2", ""},
      {1, "I", 1, "-2.5", -2.5, "-3", ""},
      {1, "I", 1, "40000", 40000, "null", ""},
      {1, "I", 1, "-32767", -32767, "null", ""},
      {1, "I", 1, "-32768", -32768, "-32768", ""},
      {1, "I", 1, "99", 99, "", "TNULL"},
      {1, "I", 1, "zz", std::nan(""), "null", ""},
      {1, "J", 1, "2.5", 2.5, "3", ""},
      {1, "J", 1, "-0.5", -0.5, "-1", ""},
      {1, "J", 1, "1e10", 1e10, "null", ""},
      {1, "J", 1, "-2147483647", -2147483647, "null", ""},
      {1, "J", 1, "-2147483648", -2147483648.0, "-2147483648", ""},
      {1, "J", 1, "5", 5, "", "TNULL"},
      // 2^31, a float too: past the ints, whichever path converts it (the
      // float of the int's greatest is 2^31, no int's).
      {1, "J", 1, "2147483648", 2147483648.0, "null", ""},
      // K: exact integers, halves away from zero.
      {1, "K", 1, "2.5", 2.5, "3", ""},
      {1, "K", 1, "-1.5", -1.5, "-2", ""},
      {1, "K", 1, "9", 9, "", "TNULL"},
      {1, "K", 1, "1e19", 1e19, "", "64-bit"},
      // A scaled signed byte (TZERO -128, no TNULL): -128 .. 127, and no
      // undefined value.
      {1, "BZ", 1, "-129", -129, "", "beyond the integers"},
      {1, "BZ", 1, "128", 128, "", "beyond the integers"},
      {1, "BZ", 1, "-128", -128, "0", ""},
      {1, "BZ", 1, "127", 127, "255", ""},
      {1, "BZ", 1, "2.5", 2.5, "131", ""},
      {1, "BZ", 1, "INDEF", tbl::kIndefD, "", "no undefined value"},
      // E: a finite value past the floats refused; infinities kept.
      {1, "E", 1, "1e39", 1e39, "", "beyond the floats"},
      {1, "E", 1, "3.5e38", 3.5e38, "", "beyond the floats"},
      {1, "E", 1, "-3.5e38", -3.5e38, "", "beyond the floats"},
      // past the greatest float by less than half its step: the float
      // stores the greatest, no infinity
      {1, "E", 1, "3.4028235e38", 3.4028235e38, "3.4028234663852886e+38", ""},
      {1, "E", 1, "-3.4028235e38", -3.4028235e38, "-3.4028234663852886e+38", ""},
      // a number whose float is the library's undefined real: undefined,
      // as the undefined values of I and J columns are
      {1, "E", 1, "1.59999998941053e+38", 1.59999998941053e+38, "null", ""},
      {1, "E", 1, "inf", HUGE_VAL, "inf", ""},
      {1, "E", 1, "-inf", -HUGE_VAL, "-inf", ""},
      {1, "D", 1, "inf", HUGE_VAL, "inf", ""},
      {1, "D", 1, "1.7", 1.7, "1.7", ""},
      // An array column: element 2 as element 1.
      {1, "B3", 1, "300", 300, "", "beyond the bytes"},
      {1, "B3", 1, "2.5", 2.5, "3", ""},
      {1, "B3", 2, "300", 300, "", "beyond the bytes"},
      {1, "B3", 2, "2.5", 2.5, "3", ""},
      // ASCII fields: no NaN or infinity, no text too wide, none a reader
      // takes for the TNULL (-999: CFITSIO takes a field that starts with
      // it, another reader one that is it but for blanks).
      {2, "AI", 1, "-9990", -9990, "", "TNULL"},
      {2, "AI", 1, "-999", -999, "", "TNULL"},
      {2, "AI", 1, "-99", -99, "  -99", ""},
      {2, "AI", 1, "2.5", 2.5, "    3", ""},
      {2, "AI", 1, "inf", HUGE_VAL, "", "ASCII table"},
      {2, "AI", 1, "123456", 123456, "", "too wide"},
      {2, "AF", 1, "inf", HUGE_VAL, "", "ASCII table"},
      {2, "AF", 1, "-inf", -HUGE_VAL, "", "ASCII table"},
      {2, "AF", 1, "1.5", 1.5, "    1.50", ""},
  };
  return all;
}

}  // namespace

// Every case through every call and every caller type that holds its
// value: the same bytes, or the same refusal and the file as it was.
TEST_F(FitsPutRules, AValueIsStoredAlikeWhicheverCallBringsIt) {
  const std::string base = path("base.fits");
  ASSERT_EQ(make_base(base), 0);
  const std::string base_bytes = slurp(base);
  const std::string file = path("case.fits");
  for (const Case& c : cases()) {
    const Value v = value(c.text, c.d);
    std::optional<std::string> stored_bytes;
    for (char type : {'d', 'r', 'i', 's', 't'}) {
      if ((type == 'r' && !v.r) || (type == 'i' && !v.i) || (type == 's' && !v.s)) continue;
      for (Call call : kCalls) {
        if (c.element != 1 && call != Call::kElement && call != Call::kArray) continue;
        if (c.element != 1 && call == Call::kElement) continue;
        std::filesystem::copy_file(base, file, std::filesystem::copy_options::overwrite_existing);
        const std::string what = std::string(c.col) + " " + c.text + " as " + type + " by " + call_name(call);
        const std::string error = put(file, c.ext, c.col, c.element, type, v, call);
        if (!c.refused.empty()) {
          EXPECT_TRUE(names_all(error, {c.refused, std::string("`") + c.col + "'"})) << what << ": " << error;
          EXPECT_TRUE(slurp(file) == base_bytes) << what << ": a refused put changed the file";
          continue;
        }
        ASSERT_EQ(error, "") << what;
        EXPECT_EQ(stored_cell(file, c), c.stored) << what;
        const std::string bytes = slurp(file);
        if (!stored_bytes) stored_bytes = bytes;
        else EXPECT_TRUE(bytes == *stored_bytes) << what << ": other bytes than another call's";
      }
    }
  }
}

namespace {

// A table of two rows of many kinds of column, every cell 1 (the bits
// and unsigned shorts their stored 1).
int make_many(const std::string& file) {
  return make_table_file(file, BINARY_TBL,
                         {{"A", "1J"}, {"B3", "3B"}, {"X", "9X"}, {"U3", "3I"}, {"E3", "3E"}, {"J2", "2J"},
                          {"T", "8A"}, {"B", "1B"}},
                         [](fitsfile* f, int& status) {
                           ffpkyj(f, "TNULL2", 7, "", &status);
                           ffpkyj(f, "TZERO4", 32768, "", &status);
                           ffpkyj(f, "TNULL6", 5, "", &status);
                           ffrdef(f, &status);
                           for (int c = 1; c <= 8; ++c) {
                             if (c == 7) {
                               char* s[2] = {const_cast<char*>("one"), const_cast<char*>("one")};
                               ffpcls(f, c, 1, 1, 2, s, &status);
                               continue;
                             }
                             fftscl(f, c, 1.0, 0.0, &status);
                             const int n = c == 2 || c == 4 || c == 5 ? 6 : c == 3 || c == 6 ? 4 : 2;
                             std::vector<double> one(static_cast<std::size_t>(n), 1.0);
                             if (c == 3) one.assign(4, 0.0);  // bits clear
                             ffpcld(f, c, 1, 1, n, one.data(), &status);
                           }
                         });
}

ColumnPtr column(TablePtr tp, const char* name) {
  ColumnPtr cp = nullptr;
  c_tbcfnd1(tp, name, &cp);
  return cp;
}

}  // namespace

// A put of many cells (a row across columns, a column range, texts or
// numbers, into new rows too) refused at one value writes none of them:
// the file is as it was, byte for byte, and no row is added.
TEST_F(FitsPutRules, ARefusedPutOfManyCellsWritesNone) {
  const std::string base = path("many.fits"), file = path("many_case.fits");
  ASSERT_EQ(make_many(base), 0);
  const std::string before = slurp(base);
  struct Refused {
    const char* what;
    const char* column;  // the column the refusal names
    std::function<void(TablePtr)> call;
  };
  const double indef = tbl::kIndefD;
  const std::vector<Refused> cases = {
      {"a row of an int and a byte array", "B3",
       [](TablePtr tp) {
         const ColumnPtr c[2] = {column(tp, "A"), column(tp, "B3")};
         const int v[2] = {5, 300};
         c_tbrpti(tp, c, v, 2, 1);
       }},
      {"a row of an int and bits put undefined", "X",
       [&](TablePtr tp) {
         const ColumnPtr c[2] = {column(tp, "A"), column(tp, "X")};
         const double v[2] = {5, indef};
         c_tbrptd(tp, c, v, 2, 1);
       }},
      {"a row of an int and an unsigned short array", "U3",
       [](TablePtr tp) {
         const ColumnPtr c[2] = {column(tp, "A"), column(tp, "U3")};
         const int v[2] = {5, -1};
         c_tbrpti(tp, c, v, 2, 1);
       }},
      {"a row of an int and a float array", "E3",
       [](TablePtr tp) {
         const ColumnPtr c[2] = {column(tp, "A"), column(tp, "E3")};
         const double v[2] = {5, 1e300};
         c_tbrptd(tp, c, v, 2, 1);
       }},
      {"a row of an int and an int array's TNULL", "J2",
       [](TablePtr tp) {
         const ColumnPtr c[2] = {column(tp, "A"), column(tp, "J2")};
         const int v[2] = {6, 5};
         c_tbrpti(tp, c, v, 2, 1);
       }},
      {"a row of texts", "B3",
       [](TablePtr tp) {
         const ColumnPtr c[3] = {column(tp, "T"), column(tp, "A"), column(tp, "B3")};
         const char* v[3] = {"two", "5", "300"};
         c_tbrptt(tp, c, v, 10, 3, 1);
       }},
      {"a range of texts", "B",
       [](TablePtr tp) {
         const char* v[2] = {"5", "300"};
         c_tbcptt(tp, column(tp, "B"), v, 10, 1, 2);
       }},
      {"a range of an array column", "B3",
       [](TablePtr tp) {
         const int v[2] = {9, 300};
         c_tbcpti(tp, column(tp, "B3"), v, 1, 2);
       }},
      {"a range of texts of an array column", "B3",
       [](TablePtr tp) {
         const char* v[2] = {"9", "3e2"};
         c_tbcptt(tp, column(tp, "B3"), v, 10, 1, 2);
       }},
      {"a row into a new row", "B3",
       [](TablePtr tp) {
         const ColumnPtr c[2] = {column(tp, "A"), column(tp, "B3")};
         const int v[2] = {5, 300};
         c_tbrpti(tp, c, v, 2, 3);
       }},
      {"a range into new rows", "B",
       [](TablePtr tp) {
         const double v[3] = {5, 6, 256};
         c_tbcptd(tp, column(tp, "B"), v, 2, 4);
       }},
  };
  for (const Refused& r : cases) {
    std::filesystem::copy_file(base, file, std::filesystem::copy_options::overwrite_existing);
    TablePtr tp = c_tbtopn((file + "[1]").c_str(), TBL_READ_WRITE, nullptr);
    ASSERT_NE(tp, nullptr) << last_error();
    r.call(tp);
    EXPECT_TRUE(names_all(last_error(), {std::string("`") + r.column + "'"})) << r.what << ": " << last_error();
    EXPECT_EQ(c_tbpsta(tp, TBL_NROWS), 2) << r.what;
    c_tbtclo(tp);
    EXPECT_EQ(last_error(), "") << r.what;
    EXPECT_TRUE(slurp(file) == before) << r.what << ": the refused put changed the file";
  }
}

// The same of a column range of an ASCII field of 64-bit integers (I12),
// which goes cell by cell: a value refused in the middle (too wide, no
// number) writes none of the cells before it, nor adds the rows after the
// table's end.
TEST_F(FitsPutRules, ARefusedRangeOfAWideAsciiFieldWritesNone) {
  const std::string base = path("wide.fits"), file = path("wide_case.fits");
  ASSERT_EQ(make_table_file(base, ASCII_TBL, {{"N", "I5"}, {"W", "I12"}},
                            [](fitsfile* f, int& status) {
                              long long n[2] = {1, 2};
                              ffpcljj(f, 1, 1, 1, 2, n, &status);
                              ffpcljj(f, 2, 1, 1, 2, n, &status);
                            }),
            0);
  const std::string before = slurp(base);
  const std::vector<std::pair<const char*, std::function<void(TablePtr)>>> cases = {
      {"doubles, one too wide",
       [](TablePtr tp) {
         const double v[2] = {5, 1e13};
         c_tbcptd(tp, column(tp, "W"), v, 1, 2);
       }},
      {"doubles, one no number",
       [](TablePtr tp) {
         const double v[2] = {5, std::nan("")};
         c_tbcptd(tp, column(tp, "W"), v, 1, 2);
       }},
      {"texts, one too wide",
       [](TablePtr tp) {
         const char* v[2] = {"5", "9223372036854775807"};
         c_tbcptt(tp, column(tp, "W"), v, 20, 1, 2);
       }},
      {"doubles into new rows, the last too wide",
       [](TablePtr tp) {
         const double v[3] = {5, 6, -1e12};
         c_tbcptd(tp, column(tp, "W"), v, 2, 4);
       }},
  };
  for (const auto& [what, call] : cases) {
    std::filesystem::copy_file(base, file, std::filesystem::copy_options::overwrite_existing);
    TablePtr tp = c_tbtopn((file + "[1]").c_str(), TBL_READ_WRITE, nullptr);
    ASSERT_NE(tp, nullptr) << last_error();
    call(tp);
    EXPECT_TRUE(names_all(last_error(), {"`W'"})) << what << ": " << last_error();
    EXPECT_EQ(c_tbpsta(tp, TBL_NROWS), 2) << what;
    c_tbtclo(tp);
    EXPECT_EQ(last_error(), "") << what;
    EXPECT_TRUE(slurp(file) == before) << what << ": the refused put changed the file";
  }
}

// Infinities and -0.0 of a double column through every storage type and
// back: the same values, as CFITSIO reads them.
TEST_F(FitsPutRules, InfinitiesSurviveEveryStorageType) {
  const std::string file = path("inf.fits");
  ASSERT_EQ(make_table_file(file, BINARY_TBL, {{"D", "1D"}},
                            [](fitsfile* f, int& status) {
                              double d[4] = {-HUGE_VAL, HUGE_VAL, -0.0, 2.5};
                              ffpcld(f, 1, 1, 1, 4, d, &status);
                            }),
            0);
  for (const char* via : {"inf.tab", "inf.txt"}) {
    const std::string mid = path(via), back = path(std::string("back_") + via + ".fits");
    std::remove(mid.c_str());
    std::remove(back.c_str());
    c_tbtcpy((file + "[1]").c_str(), mid.c_str());
    ASSERT_EQ(last_error(), "") << via;
    c_tbtcpy(mid.c_str(), back.c_str());
    ASSERT_EQ(last_error(), "") << via;
    std::vector<double> got(4, 0.0);
    int any = 0;
    ASSERT_EQ(read_hdu(back, 1, [&](fitsfile* f, int& s) { ffgcvd(f, 1, 1, 1, 4, 0.0, got.data(), &any, &s); }), 0);
    EXPECT_EQ(got[0], -HUGE_VAL) << via;
    EXPECT_EQ(got[1], HUGE_VAL) << via;
    EXPECT_TRUE(got[2] == 0 && std::signbit(got[2])) << via;
    EXPECT_EQ(got[3], 2.5) << via;
  }
}

// Each line below decides what a file holds in a case no other test
// reaches; each test fails where its line is changed as its comment says.

// A waiting cell of many integer elements takes its column's null as the
// big-endian bytes of the null (in reversed order every element would
// read as a value).
TEST_F(FitsPutRules, LongCellsTakeTheirNullAsItsBytes) {
  const std::string file = path("long.fits");
  ASSERT_EQ(make_table_file(file, BINARY_TBL, {{"I", "64I"}, {"J", "64J"}, {"K", "64K"}},
                            [](fitsfile* f, int& status) {
                              std::vector<double> v(128, 3.0);
                              for (int c = 1; c <= 3; ++c) ffpcld(f, c, 1, 1, 128, v.data(), &status);
                            }),
            0);
  TablePtr tp = c_tbtopn((file + "[1]").c_str(), TBL_READ_WRITE, nullptr);
  const ColumnPtr cols[3] = {column(tp, "I"), column(tp, "J"), column(tp, "K")};
  c_tbrudf(tp, cols, 3, 2);
  c_tbtclo(tp);
  ASSERT_EQ(last_error(), "");
  for (int c = 1; c <= 3; ++c) {
    std::vector<LONGLONG> v(128, 0);
    std::vector<char> nulls(128, 0);
    int any = 0;
    ASSERT_EQ(read_hdu(file, 1, [&](fitsfile* f, int& s) { ffgcfjj(f, c, 1, 1, 128, v.data(), nulls.data(), &any, &s); }), 0);
    for (int e = 0; e < 128; ++e) {
      const bool want = e >= 64;  // row 2
      ASSERT_EQ(nulls[static_cast<std::size_t>(e)] != 0, want) << "column " << c << " element " << e % 64 + 1 << " of row " << e / 64 + 1;
      if (!want) {
        ASSERT_EQ(v[static_cast<std::size_t>(e)], 3);
      }
    }
  }
  EXPECT_TRUE(clean(verify(file))) << verify(file);
}

// The null a column takes is none of its values, the one just before a
// waiting part of a cell too (skipping it, the library's undefined int it
// holds would become the null, and the value read undefined).
TEST_F(FitsPutRules, TheElementBeforeAWaitingPartIsNoNull) {
  const std::string file = path("part.fits");
  ASSERT_EQ(make_table_file(file, BINARY_TBL, {{"J", "4J"}},
                            [](fitsfile* f, int& status) {
                              int v[4] = {10, -2147483647, 30, 40};
                              ffpclk(f, 1, 1, 1, 4, v, &status);
                            }),
            0);
  TablePtr tp = c_tbtopn((file + "[1]").c_str(), TBL_READ_WRITE, nullptr);
  const int undefined[2] = {tbl::kIndefI, tbl::kIndefI};
  c_tbapti(tp, column(tp, "J"), 1, undefined, 3, 2);
  c_tbtclo(tp);
  ASSERT_EQ(last_error(), "");
  std::vector<LONGLONG> v(4, 0);
  std::vector<char> nulls(4, 0);
  int any = 0;
  ASSERT_EQ(read_hdu(file, 1, [&](fitsfile* f, int& s) { ffgcfjj(f, 1, 1, 1, 4, v.data(), nulls.data(), &any, &s); }), 0);
  EXPECT_EQ(std::vector<char>(nulls), (std::vector<char>{0, 0, 1, 1}));
  EXPECT_EQ(v[1], -2147483647);
  EXPECT_NE(key_of(file, 1, "TNULL1"), "-2147483647");
}

// A new row of a scaled integer column without a null, whose value 0 its
// stored type cannot hold (I, TZERO 100000), starts at a value it holds
// (stored 0: the value 100000), and the row is added.
TEST_F(FitsPutRules, ANewCellOfAScaledColumnHoldsOneOfItsValues) {
  const std::string file = path("zero.fits");
  ASSERT_EQ(make_table_file(file, BINARY_TBL, {{"I", "1I"}, {"N", "1J"}},
                            [](fitsfile* f, int& status) {
                              ffpkyj(f, "TZERO1", 100000, "", &status);
                              ffrdef(f, &status);
                              double d = 100007;
                              ffpcld(f, 1, 1, 1, 1, &d, &status);
                              int n = 1;
                              ffpclk(f, 2, 1, 1, 1, &n, &status);
                            }),
            0);
  TablePtr tp = c_tbtopn((file + "[1]").c_str(), TBL_READ_WRITE, nullptr);
  c_tbepti(tp, column(tp, "N"), 2, 2);
  EXPECT_EQ(last_error(), "");
  EXPECT_EQ(c_tbpsta(tp, TBL_NROWS), 2);
  c_tbtclo(tp);
  ASSERT_EQ(last_error(), "");
  double d[2] = {0, 0};
  int any = 0;
  ASSERT_EQ(read_hdu(file, 1, [&](fitsfile* f, int& s) { ffgcvd(f, 1, 1, 1, 2, 0.0, d, &any, &s); }), 0);
  EXPECT_EQ(d[0], 100007);
  EXPECT_EQ(d[1], 100000);
}

// A put refused into new rows through a row selector adds no row to the
// table nor to the selection.
TEST_F(FitsPutRules, ARefusedPutThroughASelectorAddsNoRow) {
  const std::string file = path("selected.fits");
  ASSERT_EQ(make_table_file(file, BINARY_TBL, {{"N", "1J"}, {"B", "1B"}},
                            [](fitsfile* f, int& status) {
                              int n[5] = {1, 2, 3, 4, 5};
                              ffpclk(f, 1, 1, 1, 5, n, &status);
                              ffpclk(f, 2, 1, 1, 5, n, &status);
                            }),
            0);
  const std::string before = slurp(file);
  TablePtr tp = c_tbtopn((file + "[1][row:N = 2:4]").c_str(), TBL_READ_WRITE, nullptr);
  ASSERT_NE(tp, nullptr) << last_error();
  ASSERT_EQ(c_tbpsta(tp, TBL_NROWS), 3);
  c_tbepti(tp, column(tp, "B"), 4, 300);
  EXPECT_TRUE(names_all(last_error(), {"`B'"})) << last_error();
  EXPECT_EQ(c_tbpsta(tp, TBL_NROWS), 3);
  const int range[2] = {6, 256};
  c_tbcpti(tp, column(tp, "B"), range, 4, 5);
  EXPECT_TRUE(names_all(last_error(), {"`B'"})) << last_error();
  EXPECT_EQ(c_tbpsta(tp, TBL_NROWS), 3);
  c_tbtclo(tp);
  EXPECT_EQ(last_error(), "");
  EXPECT_TRUE(slurp(file) == before) << "the file changed";
}

// A text put into a logical column is read as yes, no, T, F and the like,
// in any case, whichever call brings it (an element, an array, a column
// range, a row); INDEF and a text of no truth make it undefined.  CFITSIO
// reads the bytes back.
TEST_F(FitsPutRules, ALogicalTakesTheTextsOfTruth) {
  const std::string base = path("logicals.fits");
  ASSERT_EQ(make_table_file(base, BINARY_TBL, {{"P", "1J"}, {"L", "1L"}, {"L3", "3L"}},
                            [](fitsfile* f, int& status) {
                              int n[2] = {1, 2};
                              ffpclk(f, 1, 1, 1, 2, n, &status);
                            }),
            0);
  const std::string file = path("logical.fits");
  const std::vector<std::pair<const char*, char>> texts = {
      {"T", 'T'},   {"F", 'F'},     {"t", 'T'},   {"f", 'F'},  {"true", 'T'}, {"FALSE", 'F'},
      {"yes", 'T'}, {"no", 'F'},    {"Y", 'T'},   {"n", 'F'},  {" T ", 'T'},  {"INDEF", 0},
      {"zz", 0}};
  for (const auto& [text, want] : texts)
    for (Call call : {Call::kElement, Call::kArray, Call::kRange, Call::kRow}) {
      std::filesystem::copy_file(base, file, std::filesystem::copy_options::overwrite_existing);
      TablePtr tp = c_tbtopn((file + "[1]").c_str(), TBL_READ_WRITE, nullptr);
      ASSERT_NE(tp, nullptr) << last_error();
      ColumnPtr cp = column(tp, call == Call::kArray ? "L3" : "L");
      const char* t = text;
      if (call == Call::kElement) c_tbeptt(tp, cp, 2, t);
      else if (call == Call::kArray) c_tbaptt(tp, cp, 2, &t, 8, 2, 1);
      else if (call == Call::kRange) c_tbcptt(tp, cp, &t, 8, 2, 2);
      else c_tbrptt(tp, &cp, &t, 8, 1, 2);
      const std::string what = std::string("'") + text + "' by " + call_name(call);
      EXPECT_EQ(last_error(), "") << what;
      c_tbtclo(tp);
      char stored = 'x';
      EXPECT_EQ(read_hdu(file, 1, [&](fitsfile* f, int& status) {
                  ffgtbb(f, 2, call == Call::kArray ? 7 : 5, 1, reinterpret_cast<unsigned char*>(&stored), &status);
                }),
                0);
      EXPECT_EQ(stored, want) << what;
    }
}
