// A text column converted through the DB client's conversion entry points to
// integers, floats, money, datetimes and exact numerics.
#include <gtest/gtest.h>
#undef SUCCEED
#undef FAIL

#include "db_convert.h"
#include "db_internal.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Every error number raised while a ClientState is alive, in the order raised; the tests compare
// the whole vector, so both the count and the order of errors matter.
std::vector<int> g_errors;

// Error handler: keeps only the error number and returns INT_CANCEL for every error, so each test
// judges a failure by the return value of the conversion and the recorded numbers.
int record_error(DBPROCESS*, int, int dberr, int, char*, char*) {
  g_errors.push_back(dberr);
  return INT_CANCEL;
}

// Scope guard for one test or one table case. The constructor installs record_error, saves the
// previous handler and version, empties g_errors and sets the version; the destructor puts back
// both the handler and the version.
struct ClientState {
  DB_ERRHANDLE_PROC old;
  int version;
  // dberrhandle returns the handler it replaces, so `old` holds the previous handler for the
  // destructor to reinstall.
  ClientState() : old(dberrhandle(record_error)), version(Db__GlobalRec.version) {
    g_errors.clear();
    Db__GlobalRec.version = DBVERSION_50;  // numeric and decimal need version 2
  }
  ~ClientState() {
    dberrhandle(old);
    Db__GlobalRec.version = version;
  }
};

// Views a text literal as bytes. The length is always passed separately, so the terminator is
// never counted as data.
const BYTE* B(const char* s) { return reinterpret_cast<const BYTE*>(s); }

// Turns a DBNUMERIC back into text through the same entry point. 35 is the size of a whole
// DBNUMERIC, used as the source length throughout. A negative result becomes "<error>", so a
// failed conversion shows up in the EXPECT_EQ message.
std::string numeric_text(const DBNUMERIC& n) {
  char out[100];
  DBINT r = dbbconvert(nullptr, NUMERICBIND, reinterpret_cast<const BYTE*>(&n), 35,
                       NTBSTRINGBIND, reinterpret_cast<BYTE*>(out), sizeof out, nullptr);
  return r < 0 ? "<error>" : std::string(out);
}

}  // namespace

// Each call returns the bytes it wrote: 4 for INTBIND, 8 for FLT8BIND, MONEYBIND and DATETIMEBIND,
// 35 for a numeric, and the characters without the terminator for NTBSTRINGBIND.
TEST(DbNumeric, TextColumnThroughDbbconvert) {
  ClientState s;
  DBINT i4 = 0;
  // The leading and trailing blanks around "-42" are accepted.
  EXPECT_EQ(dbbconvert(nullptr, CHARBIND, B(" -42  "), 6, INTBIND, reinterpret_cast<BYTE*>(&i4),
                       4, nullptr),
            4);
  EXPECT_EQ(i4, -42);
  double f8 = 0;
  EXPECT_EQ(dbbconvert(nullptr, CHARBIND, B("1.5e3 "), 6, FLT8BIND, reinterpret_cast<BYTE*>(&f8),
                       8, nullptr),
            8);
  EXPECT_EQ(f8, 1500.0);
  DBMONEY m{};
  EXPECT_EQ(dbbconvert(nullptr, CHARBIND, B("$1,234.50"), 9, MONEYBIND,
                       reinterpret_cast<BYTE*>(&m), 8, nullptr),
            8);
  double md = 0;
  EXPECT_EQ(dbbconvert(nullptr, MONEYBIND, reinterpret_cast<const BYTE*>(&m), 8, FLT8BIND,
                       reinterpret_cast<BYTE*>(&md), 8, nullptr),
            8);
  EXPECT_EQ(md, 1234.5);
  DBDATETIME dt{};
  EXPECT_EQ(dbbconvert(nullptr, CHARBIND, B("Mar 15 1999 10:30AM"), 19, DATETIMEBIND,
                       reinterpret_cast<BYTE*>(&dt), 8, nullptr),
            8);
  char out[40];
  // 26 is strlen("Mar 15 1999 10:30:00:000AM"): the text comes back with seconds and milliseconds
  // added.
  EXPECT_EQ(dbbconvert(nullptr, DATETIMEBIND, reinterpret_cast<const BYTE*>(&dt), 8, NTBSTRINGBIND,
                       reinterpret_cast<BYTE*>(out), sizeof out, nullptr),
            26);
  EXPECT_STREQ(out, "Mar 15 1999 10:30:00:000AM");
  DBNUMERIC n{};
  // Precision 10, scale 2: the value "12.5" is padded to two decimals, so it reads back as
  // "12.50".
  DBTYPEINFO ti{10, 2};
  EXPECT_EQ(dbbconvert(nullptr, CHARBIND, B("12.5"), 4, NUMERICBIND, reinterpret_cast<BYTE*>(&n),
                       35, &ti),
            35);
  EXPECT_EQ(n.precision, 10);
  EXPECT_EQ(n.scale, 2);
  EXPECT_EQ(numeric_text(n), "12.50");
  // Without precision and scale the target is numeric(18, 0).
  EXPECT_EQ(dbbconvert(nullptr, VARYCHARBIND, B("\x03\x00" "987"), 3, DECIMALBIND,
                       reinterpret_cast<BYTE*>(&n), 35, nullptr),
            35);
  // The value read back is 987, the three digits that follow the two leading bytes.
  EXPECT_EQ(n.precision, 18);
  EXPECT_EQ(numeric_text(n), "987");
  // Every conversion above succeeded without raising any error.
  EXPECT_TRUE(g_errors.empty());
}

// Precision 1 to 77 and scale 0 to the precision, given or taken from an
// exact numeric source; one past either edge is refused with its error.
TEST(DbNumeric, PrecisionAndScaleAtTheirEdges) {
  // The return code is 35 when the precision is given. From a source it is the value's length:
  // {1,0} gives 4 (three header bytes plus one digit byte), and {10,10} gives 8 (3 + 5). A given
  // value out of range raises DBERR_PRECISION or DBERR_SCALE; the same value taken from a source
  // raises DBERR_DOMAIN.
  struct Case { int prec, scale; bool from_source; DBINT rc; int error; } cases[] = {
      {1, 0, false, 35, 0},      {77, 0, false, 35, 0},     {77, 77, false, 35, 0},
      {0, 0, false, 0, DBERR_PRECISION},   {78, 0, false, 0, DBERR_PRECISION},  {10, -1, false, 0, DBERR_SCALE},
      {10, 11, false, 0, DBERR_SCALE}, {10, 10, false, 35, 0},
      // From a source the length is that of the value's bytes: precision,
      // scale, sign and the digits' bytes.
      {1, 0, true, 4, 0},        {77, 77, true, 35, 0},     {0, 0, true, 0, DBERR_DOMAIN},
      {78, 0, true, 0, DBERR_DOMAIN},   {10, 11, true, 0, DBERR_DOMAIN},  {10, 10, true, 8, 0},
  };
  for (const Case& c : cases) {
    // A fresh ClientState for each case, so g_errors holds only that case's errors.
    ClientState s;
    DBNUMERIC n{};
    DBINT rc;
    if (c.from_source) {
      DBNUMERIC src{};
      // Only the precision and scale are set; the sign and digit bytes stay zero, so the source
      // value is 0.
      src.precision = static_cast<BYTE>(c.prec);
      src.scale = static_cast<BYTE>(c.scale);
      rc = dbbconvert(nullptr, NUMERICBIND, reinterpret_cast<const BYTE*>(&src), 35, NUMERICBIND,
                      reinterpret_cast<BYTE*>(&n), 35, nullptr);
    } else {
      DBTYPEINFO ti{c.prec, c.scale};
      // The text "0" fits any valid precision and scale, so only the type info decides whether the
      // case passes.
      rc = dbbconvert(nullptr, CHARBIND, B("0"), 1, NUMERICBIND, reinterpret_cast<BYTE*>(&n), 35,
                      &ti);
    }
    const std::string what = std::to_string(c.prec) + "," + std::to_string(c.scale) +
                             (c.from_source ? " from the source" : " given");
    EXPECT_EQ(rc, c.rc) << what;
    // A failing case must raise exactly its one error; a passing case must raise none.
    EXPECT_EQ(g_errors, c.error ? std::vector<int>{c.error} : std::vector<int>{}) << what;
    // n is checked only on success; after a refusal its contents are not asserted.
    if (rc > 0) {
      EXPECT_EQ(n.precision, c.prec) << what;
      EXPECT_EQ(n.scale, c.scale) << what;
    }
  }
  // Two bytes of a source already give its precision and scale.
  ClientState s;
  // Precision 78 in the first byte is refused after only two source bytes: the call returns 0 and
  // raises DBERR_DOMAIN.
  const BYTE two[2] = {78, 0};
  DBNUMERIC n{};
  EXPECT_EQ(dbbconvert(nullptr, NUMERICBIND, two, 2, NUMERICBIND, reinterpret_cast<BYTE*>(&n), 35,
                       nullptr),
            0);
  EXPECT_EQ(g_errors, std::vector<int>{DBERR_DOMAIN});
}

// Each bad text returns -1 and raises one error. The last line checks the four errors in call
// order.
TEST(DbNumeric, BadTextRaisesItsError) {
  ClientState s;
  DBINT i4 = 0;
  // The trailing 'x' is a syntax error, not a truncation to 12.
  EXPECT_EQ(dbbconvert(nullptr, CHARBIND, B("12x"), 3, INTBIND, reinterpret_cast<BYTE*>(&i4), 4,
                       nullptr),
            -1);
  // 99999999999 does not fit a 4-byte DBINT, so the call reports an overflow.
  EXPECT_EQ(dbbconvert(nullptr, CHARBIND, B("99999999999"), 11, INTBIND,
                       reinterpret_cast<BYTE*>(&i4), 4, nullptr),
            -1);
  DBNUMERIC n{};
  DBTYPEINFO ti{10, 2};
  // Three decimals at scale 2 are refused as an overflow, not rounded.
  EXPECT_EQ(dbbconvert(nullptr, CHARBIND, B("12.505"), 6, NUMERICBIND,
                       reinterpret_cast<BYTE*>(&n), 35, &ti),
            -1);
  DBDATETIME dt{};
  // A day the month does not have is also reported as an overflow.
  EXPECT_EQ(dbbconvert(nullptr, CHARBIND, B("Feb 30 1999"), 11, DATETIMEBIND,
                       reinterpret_cast<BYTE*>(&dt), 8, nullptr),
            -1);
  EXPECT_EQ(g_errors, (std::vector<int>{DBERR_SYNTAX, DBERR_OVERFLOW, DBERR_OVERFLOW, DBERR_OVERFLOW}));
}

// The same conversions through dbconvert, which takes MER type tokens and no type info, and also
// returns the bytes written.
TEST(DbNumeric, TextColumnThroughDbconvert) {
  ClientState s;
  DBINT i4 = 0;
  EXPECT_EQ(dbconvert(nullptr, MERCHAR, B("77"), 2, MERINT4, reinterpret_cast<BYTE*>(&i4), 4), 4);
  EXPECT_EQ(i4, 77);
  double f8 = 0;
  EXPECT_EQ(dbconvert(nullptr, MERCHAR, B("-0.25"), 5, MERFLT8, reinterpret_cast<BYTE*>(&f8), 8), 8);
  EXPECT_EQ(f8, -0.25);
  DBMONEY m{};
  EXPECT_EQ(dbconvert(nullptr, MERCHAR, B("-12"), 3, MERMONEY, reinterpret_cast<BYTE*>(&m), 8), 8);
  DBDATETIME dt{};
  EXPECT_EQ(dbconvert(nullptr, MERCHAR, B("Jan 2 1900"), 10, MERDATETIME,
                      reinterpret_cast<BYTE*>(&dt), 8),
            8);
  // "Jan 2 1900" gives days == 1, so the day count starts at 0 on Jan 1 1900.
  EXPECT_EQ(dt.days, 1);
  DBNUMERIC n{};
  EXPECT_EQ(dbconvert(nullptr, MERCHAR, B("-3"), 2, MERNUMERIC, reinterpret_cast<BYTE*>(&n), 35),
            35);
  EXPECT_EQ(numeric_text(n), "-3");
  char out[20];
  // With MERCHAR as the target and a destination length of -1, the text comes back
  // null-terminated; the result 2 counts the characters of "-3" without the terminator.
  EXPECT_EQ(dbconvert(nullptr, MERNUMERIC, reinterpret_cast<const BYTE*>(&n), 35, MERCHAR,
                      reinterpret_cast<BYTE*>(out), -1),
            2);
  EXPECT_STREQ(out, "-3");
  EXPECT_TRUE(g_errors.empty());
}
