// Result columns of every size bound through the access layer's calls to
// variables of other sizes, with the real DB client against the stand-in
// server: each variable receives the column's value converted to its own
// type, checked against what SQLite reads from the same file.  A process
// of its own: the DB client reads its installation once per process.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pravel/pravel.h"
#include "pravel/pravel_fc.h"
#include "standin/standin.h"

namespace {

// One row of values (k 1), one of values too wide for the narrower
// variables (k 2), one of NULLs (k 3), one of hex digits as text (k 4).  The blob columns are of no
// declared type: the server sends them as the bytes they hold.
const char* const kSchema =
    "create table v (k int not null, ti tinyint null, si smallint null, i int null, r real null,"
    " f float null, m money null, sm smallmoney null, d datetime null, sd smalldatetime null,"
    " c char(12) null, vc varchar(20) null, bn null, tx text null, im image null,"
    " nu numeric(10,2) null);"
    "insert into v values (1, 200, -300, 1000, -2.5, 1234.5625, -12.3456, 7.25,"
    " '2001-02-03 04:05:29.997', '2079-06-06 23:59:00.000', 'zor_cellar', '1999-12-31 10:20:30',"
    " X'01020304', 'zor_notes of the cellar', X'c0ffee', 1234.56);"
    "insert into v values (2, 7, 7, 70000, 1e10, -1e6, 3000000000.5, -214748.3648,"
    " '1753-01-01 00:00:00.000', '1900-01-01 00:00:00.000', 'zor_a', 'zor_wider_than_ten', X'0a0b',"
    " '', X'', -0.05);"
    "insert into v values (3, null, null, null, null, null, null, null, null, null, null, null, null,"
    " null, null, null);"
    // Character values written as hex digits, read as bytes by a binary
    // variable: an odd count with 0x in front, and an even one between blanks.
    "insert into v (k, c, vc) values (4, '0xabc', ' 0a0b0c0d0e ');";

int g_handler_calls = 0;
void counting_handler() { ++g_handler_calls; }

// A column's value as SQLite reads it from the file.
double sqlite_number(const std::string& db, const std::string& col, int k) {
  sqlite3* h = nullptr;
  EXPECT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  const std::string sql = "select " + col + " from v where k = " + std::to_string(k);
  EXPECT_EQ(sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(h);
  double v = NAN;
  if (st && sqlite3_step(st) == SQLITE_ROW) v = sqlite3_column_double(st, 0);
  sqlite3_finalize(st);
  sqlite3_close(h);
  return v;
}

std::string sqlite_text(const std::string& db, const std::string& col, int k) {
  sqlite3* h = nullptr;
  EXPECT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  const std::string sql = "select " + col + " from v where k = " + std::to_string(k);
  EXPECT_EQ(sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(h);
  std::string v;
  if (st && sqlite3_step(st) == SQLITE_ROW) {
    const void* p = sqlite3_column_blob(st, 0);
    if (p) v.assign(static_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
  }
  sqlite3_finalize(st);
  sqlite3_close(h);
  return v;
}

// The date parts of a date text "yyyy-mm-dd hh:mm:ss[.fff]", read here:
// year, month (0 to 11), day, hour, minute, second, millisecond.
std::vector<int> parts_of(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  const int n = std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d.%d", &y, &mo, &d, &h, &mi, &s, &ms);
  EXPECT_GE(n, 6) << text;
  // A datetime holds 1/300 seconds: the milliseconds to the nearest tick
  // (999 the last of the second), cracked back down to milliseconds.
  const int ticks = ms == 999 ? 299 : (ms * 3 + 5) / 10;
  return {y, mo - 1, d, h, mi, s, ticks * 10 / 3};
}

// The date parts the variable received, in the order of parts_of.
std::vector<int> parts_got(const int (&p)[10]) { return {p[0], p[1], p[2], p[5], p[6], p[7], p[8]}; }

class PravelStandinBind : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::string(standin::make_temp_dir("pravel-standin-bind"));
    db_ = new std::string(*dir_ + "/catalogue.sqlite");
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(db_->c_str(), &h), SQLITE_OK);
    char* err = nullptr;
    ASSERT_EQ(sqlite3_exec(h, kSchema, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_close(h);
    standin::ServerOptions o;
    o.db_path = *db_;
    srv_ = new standin::StandinServer(o);
    ::setenv("MERROW", srv_->make_home("ORVO_TEST").c_str(), 1);
    pravel_setup(1, PRAVEL_ITEM_USER, "calread");
    pravel_setup(1, PRAVEL_ITEM_PASSWORD, "tuvelmark");
  }
  static void TearDownTestSuite() {
    qelt_disconnect_dbms(1);
    delete srv_;
    ::unsetenv("MERROW");
    standin::remove_tree(*dir_);
    delete db_;
    delete dir_;
  }
  void SetUp() override { g_handler_calls = 0; }

  // Selects column `col` of row `k`, binds it with `bind`, and reads the
  // row: the outcome of the fetch that delivered it (PRAVEL_FETCH_NONE
  // when none did), the statement run to its end.  `on_row` runs while a
  // delivered row is the current one.
  int fetch(const std::string& col, int k, const std::function<int()>& bind,
            const std::function<void()>& on_row = {}) {
    ++query_;
    pravel_query_setup(1, "zor_bind", query_, QELT_SQL, "ORVO_TEST", "orvo_ops", counting_handler);
    const std::string sql = "select " + col + " from v where k = " + std::to_string(k);
    EXPECT_EQ(qelt_query(1, sql.c_str()), 0);
    EXPECT_EQ(bind(), 0);
    int outcome = PRAVEL_FETCH_NONE;
    int r;
    while ((r = pravel_get_exec(1)) == 0) {
      const int o = pravel_fetch_outcome(1);
      if (o == PRAVEL_FETCH_ROW || o == PRAVEL_FETCH_ROW_CUT || o == PRAVEL_FETCH_FAILED) {
        outcome = o;
        status_ = qelt_get_status(1);
        if (on_row && o != PRAVEL_FETCH_FAILED) on_row();
      }
    }
    last_exec_ = r;
    EXPECT_EQ(qelt_close_query(1), 0);
    return outcome;
  }
  static std::string* dir_;
  static std::string* db_;
  static standin::StandinServer* srv_;
  int query_ = 0;
  int status_ = 0;
  int last_exec_ = 0;
};
std::string* PravelStandinBind::dir_ = nullptr;
std::string* PravelStandinBind::db_ = nullptr;
standin::StandinServer* PravelStandinBind::srv_ = nullptr;

// Date parts from a datetime, a smalldatetime (4 bytes of days and
// minutes) and a date written as text: each cracked from the value
// converted to a datetime, never from the bytes of another layout.
TEST_F(PravelStandinBind, DatePartsFromEveryDateColumn) {
  struct Case {
    const char* col;
    int k;
    std::vector<int> want;  // year, month, day, hour, minute, second, millisecond
  };
  const Case cases[] = {
      {"d", 1, parts_of(sqlite_text(*db_, "d", 1))},
      {"sd", 1, parts_of(sqlite_text(*db_, "sd", 1))},
      {"d", 2, parts_of(sqlite_text(*db_, "d", 2))},
      {"sd", 2, parts_of(sqlite_text(*db_, "sd", 2))},
      {"vc", 1, parts_of(sqlite_text(*db_, "vc", 1))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.col) + " of row " + std::to_string(c.k));
    int parts[10];
    std::memset(parts, 0x55, sizeof parts);
    ASSERT_EQ(fetch(c.col, c.k, [&] { return qelt_bind_datetime(1, c.col, parts); }), PRAVEL_FETCH_ROW);
    EXPECT_EQ(last_exec_, 1);
    EXPECT_EQ(parts_got(parts), c.want);
    EXPECT_EQ(parts[9], 0x55555555);  // the tenth word is not written
  }
  EXPECT_EQ(g_handler_calls, 0);
}

// A NULL of either size gives year 0 and month -1; a column of no date
// (an integer) cannot become one: the row fails through the handler and
// nothing of its bytes reaches the record.
TEST_F(PravelStandinBind, DatePartsOfNullsAndOfColumnsOfNoDate) {
  for (const char* col : {"d", "sd"}) {
    int parts[10];
    std::memset(parts, 0x55, sizeof parts);
    ASSERT_EQ(fetch(col, 3, [&] { return qelt_bind_datetime(1, col, parts); }), PRAVEL_FETCH_ROW) << col;
    EXPECT_EQ(parts[0], 0);
    EXPECT_EQ(parts[1], -1);
  }
  EXPECT_EQ(g_handler_calls, 0);
  int parts[10];
  std::memset(parts, 0x55, sizeof parts);
  fetch("i", 1, [&] { return qelt_bind_datetime(1, "i", parts); });
  EXPECT_EQ(last_exec_, -1);
  EXPECT_GE(g_handler_calls, 1);
  EXPECT_EQ(parts[0], 0x55555555);
  EXPECT_EQ(parts[1], 0x55555555);
}

// The number bindings (short, int, float, double) from columns of every
// other numeric size: a value the variable holds arrives converted; one
// it cannot hold is reported and the row does not arrive whole.
TEST_F(PravelStandinBind, NumbersIntoVariablesOfOtherSizes) {
  enum Kind { kShort, kInt, kFloat, kDouble };
  struct Case {
    const char* col;
    int k;
    Kind kind;
    int error;  // 0: the value fits; else the DB client's error
  };
  const int over = 20049, under = 20048;
  const Case cases[] = {
      {"ti", 1, kShort, 0},   {"ti", 1, kInt, 0},    {"ti", 1, kDouble, 0}, {"si", 1, kInt, 0},
      {"si", 1, kFloat, 0},   {"si", 1, kDouble, 0}, {"i", 1, kShort, 0},   {"i", 1, kFloat, 0},
      {"r", 1, kDouble, 0},   {"r", 1, kShort, 0},   {"r", 1, kInt, 0},     {"f", 1, kFloat, 0},
      {"f", 1, kShort, 0},    {"f", 1, kInt, 0},     {"m", 1, kShort, 0},   {"m", 1, kInt, 0},
      {"m", 1, kFloat, 0},    {"m", 1, kDouble, 0},  {"sm", 1, kShort, 0},  {"sm", 1, kDouble, 0},
      {"sm", 1, kFloat, 0},   {"ti", 2, kShort, 0},  {"i", 2, kShort, over},   {"i", 2, kDouble, 0},
      {"r", 2, kInt, over},      {"r", 2, kDouble, 0},  {"f", 2, kShort, over},   {"f", 2, kInt, 0},
      {"m", 2, kInt, over},      {"m", 2, kDouble, 0},  {"sm", 2, kShort, under}, {"sm", 2, kInt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.col) + " of row " + std::to_string(c.k) + " as kind " + std::to_string(c.kind));
    const double stored = sqlite_number(*db_, c.col, c.k);
    union {
      short s;
      int i;
      float f;
      double d;
      unsigned char bytes[16];
    } var;
    std::memset(var.bytes, 0x5a, sizeof var.bytes);
    std::size_t width = 0;
    std::function<int()> bind;
    switch (c.kind) {
      case kShort: width = sizeof(short); bind = [&] { return qelt_bind_short(1, c.col, &var.s); }; break;
      case kInt: width = sizeof(int); bind = [&] { return qelt_bind_int(1, c.col, &var.i); }; break;
      case kFloat: width = sizeof(float); bind = [&] { return qelt_bind_float(1, c.col, &var.f); }; break;
      case kDouble: width = sizeof(double); bind = [&] { return qelt_bind_double(1, c.col, &var.d); }; break;
    }
    const int outcome = fetch(c.col, c.k, bind);
    for (std::size_t b = width; b < sizeof var.bytes; ++b) EXPECT_EQ(var.bytes[b], 0x5a) << "byte " << b;
    if (c.error) {
      // Reported through the DB client, the fetch going on (a value below
      // the type's range is an underflow only from a smallmoney or an int
      // into a short).
      EXPECT_NE(outcome, PRAVEL_FETCH_ROW);
      EXPECT_EQ(status_, c.error);
      continue;
    }
    ASSERT_EQ(outcome, PRAVEL_FETCH_ROW);
    // Money becomes a whole number rounded half away from zero, a float
    // truncated toward zero.
    const bool money = std::string(c.col) == "m" || std::string(c.col) == "sm";
    const double whole = money ? std::round(stored) : std::trunc(stored);
    switch (c.kind) {
      case kShort: EXPECT_EQ(var.s, static_cast<short>(whole)); break;
      case kInt: EXPECT_EQ(var.i, static_cast<int>(whole)); break;
      case kFloat: EXPECT_EQ(var.f, static_cast<float>(stored)); break;
      case kDouble: EXPECT_NEAR(var.d, stored, std::fabs(stored) * 1e-12); break;
    }
  }
}

// Strings of lengths shorter and longer than the column's, from character
// columns and from numbers: the value as text, blank-padded to the
// variable (a string of length n takes n - 1 characters and a NUL), cut
// to it and reported when longer; the blank-padded twins take numbers as
// text too, never their bytes.  qelt_is_cut measures a number by its
// text, as the variable receives it.
TEST_F(PravelStandinBind, StringsFromColumnsOfEveryLength) {
  struct Case {
    const char* col;
    int k;
    int length;       // the variable's length
    bool fixed;       // bound through the blank-padded twin
    const char* want; // what the variable holds: up to its NUL, or its length when blank-padded;
                      // nullptr: a number that does not fit, not written whole
    bool cut;
  };
  const Case cases[] = {
      {"c", 1, 13, false, "zor_cellar  ", false},
      {"c", 1, 6, false, "zor_c", true},
      {"vc", 2, 21, false, "zor_wider_than_ten  ", false},
      {"vc", 2, 11, false, "zor_wider_", true},
      {"si", 1, 6, false, "-300 ", false},
      {"si", 1, 5, false, "-300", false},
      {"si", 1, 4, false, nullptr, true},
      {"ti", 1, 4, false, "200", false},
      {"i", 2, 3, false, nullptr, true},
      {"f", 1, 10, false, "1234.5625", false},
      {"f", 1, 9, false, nullptr, true},
      {"m", 1, 7, false, "-12.35", false},
      {"m", 1, 6, false, nullptr, true},
      {"c", 1, 15, true, "zor_cellar     ", false},
      {"c", 1, 4, true, "zor_", true},
      {"vc", 2, 20, true, "zor_wider_than_ten  ", false},
      {"si", 1, 6, true, "-300  ", false},
      {"i", 1, 6, true, "1000  ", false},
      {"i", 2, 3, true, "700", true},
      // Money as text has two decimals.
      {"m", 1, 10, true, "-12.35    ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.col) + " of row " + std::to_string(c.k) + " into length " +
                 std::to_string(c.length) + (c.fixed ? " blank-padded" : ""));
    char var[40];
    std::memset(var, '#', sizeof var);
    int outcome = 0, cut = -2;
    const auto ask_cut = [&] { cut = qelt_is_cut(1, var); };
    if (c.fixed) {
      const int conn = 1, len = c.length;
      outcome = fetch(c.col, c.k, [&] {
        return qelt_bind_string_fc(&conn, c.col, static_cast<int>(std::strlen(c.col)), var, &len);
      }, ask_cut);
      EXPECT_EQ(std::string(var, static_cast<std::size_t>(c.length)), c.want);
      EXPECT_EQ(var[c.length], '#');
    } else {
      outcome = fetch(c.col, c.k, [&] { return qelt_bind_string(1, c.col, var, c.length); }, ask_cut);
      if (c.want != nullptr) {
        EXPECT_EQ(std::string(var), c.want);
      }
      EXPECT_EQ(var[c.length], '#');
    }
    EXPECT_EQ(cut, c.cut ? 1 : 0);
    if (!c.fixed && c.cut) {
      EXPECT_EQ(outcome, PRAVEL_FETCH_ROW_CUT);
    } else {
      EXPECT_EQ(outcome, PRAVEL_FETCH_ROW);
    }
  }
  EXPECT_EQ(g_handler_calls, 0);
  // The text SQLite holds is what the wider variables received.
  EXPECT_EQ(sqlite_text(*db_, "vc", 2), "zor_wider_than_ten");
  EXPECT_EQ(sqlite_number(*db_, "f", 1), 1234.5625);
}

// A number with two decimals, as money and exact numerics are written.
std::string two_decimals(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// Bytes as two hex digits each, as the DB client writes them as text.
std::string hex_of(const std::string& bytes) {
  std::string out;
  char two[3];
  for (unsigned char b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

// Text buffers bound to columns of every type: a text or character value
// as it is, any other as the text a string receives (never its bytes),
// cut to the buffer's capacity and then named by qelt_is_cut; the length
// stored is the text's.  A NULL stores length 0 and leaves the buffer.
TEST_F(PravelStandinBind, TextFromColumnsOfEveryType) {
  struct Case {
    const char* col;
    int k;
    int capacity;
    std::string want;  // the text as SQLite reads the value, before the cut
  };
  const std::string notes = sqlite_text(*db_, "tx", 1);
  ASSERT_EQ(notes, "zor_notes of the cellar");
  const auto whole = [&](const char* col, int k) {
    return std::to_string(static_cast<long long>(sqlite_number(*db_, col, k)));
  };
  const Case cases[] = {
      {"tx", 1, 64, notes},
      {"tx", 1, 9, notes},
      {"vc", 2, 64, sqlite_text(*db_, "vc", 2)},
      {"i", 1, 16, whole("i", 1)},
      {"i", 2, 3, whole("i", 2)},
      {"si", 1, 16, whole("si", 1)},
      {"ti", 1, 16, whole("ti", 1)},
      {"r", 1, 16, "-2.5"},
      {"f", 1, 16, "1234.5625"},
      {"m", 1, 16, two_decimals(sqlite_number(*db_, "m", 1))},
      {"m", 1, 4, two_decimals(sqlite_number(*db_, "m", 1))},
      {"nu", 1, 16, two_decimals(sqlite_number(*db_, "nu", 1))},
      {"nu", 2, 16, two_decimals(sqlite_number(*db_, "nu", 2))},
      {"bn", 1, 16, hex_of(sqlite_text(*db_, "bn", 1))},
      {"bn", 2, 16, hex_of(sqlite_text(*db_, "bn", 2))},
      {"im", 1, 16, hex_of(sqlite_text(*db_, "im", 1))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.col) + " of row " + std::to_string(c.k) + " into capacity " +
                 std::to_string(c.capacity));
    char buf[80];
    std::memset(buf, '#', sizeof buf);
    int len = -1, cut = -2;
    const int outcome = fetch(c.col, c.k, [&] { return qelt_bind_text(1, c.col, buf, &len, c.capacity); },
                              [&] { cut = qelt_is_cut(1, buf); });
    ASSERT_EQ(outcome, PRAVEL_FETCH_ROW);
    const std::string stored = c.want.substr(0, static_cast<std::size_t>(c.capacity));
    EXPECT_EQ(len, static_cast<int>(stored.size()));
    EXPECT_EQ(std::string(buf, stored.size()), stored);
    EXPECT_EQ(buf[stored.size()], '#');  // no NUL, nothing past the value
    EXPECT_EQ(cut, c.want.size() > stored.size() ? 1 : 0);
  }
  // A float's text reads back as the value SQLite holds.
  EXPECT_EQ(sqlite_number(*db_, "f", 1), 1234.5625);
  EXPECT_EQ(sqlite_number(*db_, "r", 1), -2.5);
  // A date arrives as its text, the year and day in it.
  char buf[80];
  std::memset(buf, '#', sizeof buf);
  int len = -1;
  ASSERT_EQ(fetch("d", 1, [&] { return qelt_bind_text(1, "d", buf, &len, 64); }), PRAVEL_FETCH_ROW);
  const std::vector<int> parts = parts_of(sqlite_text(*db_, "d", 1));
  ASSERT_GT(len, 0);
  const std::string date(buf, static_cast<std::size_t>(len));
  EXPECT_NE(date.find(" " + std::to_string(parts[2]) + " " + std::to_string(parts[0])),
            std::string::npos) << date;
  // NULLs of every kind: length 0, the buffer as it was.
  for (const char* col : {"tx", "i", "m", "d", "bn"}) {
    std::memset(buf, '#', sizeof buf);
    len = -1;
    ASSERT_EQ(fetch(col, 3, [&] { return qelt_bind_text(1, col, buf, &len, 64); }), PRAVEL_FETCH_ROW) << col;
    EXPECT_EQ(len, 0) << col;
    EXPECT_EQ(buf[0], '#') << col;
  }
  EXPECT_EQ(g_handler_calls, 0);
}

// Image buffers take a value's bytes: a binary, image or character value
// as it is, a number as a binary variable bound to it receives it (the
// same bytes qelt_bind_binary gives), never its text.
TEST_F(PravelStandinBind, ImageTakesBytesAsABinaryVariableDoes) {
  const auto bytes_of = [](const auto& v) {
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
  };
  const std::int32_t i1 = static_cast<std::int32_t>(sqlite_number(*db_, "i", 1));
  const double f1 = sqlite_number(*db_, "f", 1);
  struct Case {
    const char* col;
    int k;
    std::string want;
  };
  const Case cases[] = {
      {"im", 1, sqlite_text(*db_, "im", 1)},
      {"bn", 1, sqlite_text(*db_, "bn", 1)},
      {"tx", 1, sqlite_text(*db_, "tx", 1)},
      {"i", 1, bytes_of(i1)},
      {"f", 1, bytes_of(f1)},
  };
  ASSERT_EQ(cases[0].want, std::string("\xc0\xff\xee"));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.col) + " of row " + std::to_string(c.k));
    char buf[80];
    std::memset(buf, '#', sizeof buf);
    int len = -1;
    ASSERT_EQ(fetch(c.col, c.k, [&] { return qelt_bind_image(1, c.col, buf, &len, 64); }), PRAVEL_FETCH_ROW);
    ASSERT_EQ(len, static_cast<int>(c.want.size()));
    EXPECT_EQ(std::string(buf, c.want.size()), c.want);
    EXPECT_EQ(buf[c.want.size()], '#');
  }
  // Every non-character column gives what a binary variable of the image's
  // length receives.
  for (const char* col : {"si", "m", "d", "sd", "nu"}) {
    SCOPED_TRACE(col);
    char image[80];
    int len = -1;
    ASSERT_EQ(fetch(col, 1, [&] { return qelt_bind_image(1, col, image, &len, 64); }), PRAVEL_FETCH_ROW);
    ASSERT_GT(len, 0);
    std::vector<unsigned char> binary(static_cast<std::size_t>(len), 0x5a);
    ASSERT_EQ(fetch(col, 1, [&] { return qelt_bind_binary(1, col, binary.data(), len); }), PRAVEL_FETCH_ROW);
    EXPECT_EQ(std::string(image, static_cast<std::size_t>(len)),
              std::string(reinterpret_cast<char*>(binary.data()), binary.size()));
  }
  EXPECT_EQ(g_handler_calls, 0);
}

// Bytes into binary variables longer and shorter than the value: the
// value, zero-filled to the variable; a longer value cut to it and the
// row reported as not whole.
TEST_F(PravelStandinBind, BytesIntoBinaryVariablesOfOtherLengths) {
  const std::string stored = sqlite_text(*db_, "bn", 1);
  ASSERT_EQ(stored, std::string("\x01\x02\x03\x04", 4));
  struct Case {
    int length;
    std::string want;
    bool whole;
  };
  const Case cases[] = {
      {6, stored + std::string(2, '\0'), true},
      {4, stored, true},
      {2, stored.substr(0, 2), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("length " + std::to_string(c.length));
    unsigned char var[16];
    std::memset(var, 0x5a, sizeof var);
    const int outcome = fetch("bn", 1, [&] { return qelt_bind_binary(1, "bn", var, c.length); });
    EXPECT_EQ(std::string(reinterpret_cast<char*>(var), static_cast<std::size_t>(c.length)), c.want);
    EXPECT_EQ(var[c.length], 0x5a);
    EXPECT_EQ(outcome == PRAVEL_FETCH_ROW, c.whole);
  }
}

// Hex digits as the DB client reads a character value into bytes: blanks
// around them and a leading 0x ignored, an odd count read as if a 0 led.
std::string bytes_of_hex(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  std::size_t from = text.find_first_not_of(' ');
  text = from == std::string::npos ? "" : text.substr(from);
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text = text.substr(2);
  if (text.size() % 2 != 0) text = "0" + text;
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 2)
    out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  return out;
}

// Binary variables bound to columns that are not binary: each receives
// the value's bytes as the DB client converts it to binary (a number its
// own bytes, a character value the bytes its hex digits spell); a longer
// form is cut to the variable, the row is reported as not whole, and
// qelt_is_cut names the variable.
TEST_F(PravelStandinBind, BinaryVariablesMeasuredByTheValuesBytes) {
  const auto bytes_of = [](const auto& v) {
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
  };
  const std::string i1 = bytes_of(static_cast<std::int32_t>(sqlite_number(*db_, "i", 1)));
  const std::string si1 = bytes_of(static_cast<std::int16_t>(sqlite_number(*db_, "si", 1)));
  const std::string f1 = bytes_of(sqlite_number(*db_, "f", 1));
  const std::string c4 = bytes_of_hex(sqlite_text(*db_, "c", 4));
  const std::string vc4 = bytes_of_hex(sqlite_text(*db_, "vc", 4));
  ASSERT_EQ(c4, std::string("\x0a\xbc"));
  ASSERT_EQ(vc4, std::string("\x0a\x0b\x0c\x0d\x0e"));
  struct Case {
    const char* col;
    int k;
    int length;        // the variable's length
    std::string want;  // the value's bytes, before any cut
  };
  const Case cases[] = {
      {"i", 1, 4, i1},   {"i", 1, 2, i1},   {"si", 1, 2, si1}, {"si", 1, 1, si1}, {"f", 1, 8, f1},
      {"f", 1, 4, f1},   {"c", 4, 2, c4},   {"c", 4, 1, c4},   {"vc", 4, 5, vc4}, {"vc", 4, 4, vc4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.col) + " of row " + std::to_string(c.k) + " into length " +
                 std::to_string(c.length));
    unsigned char var[40];
    std::memset(var, 0x5a, sizeof var);
    int cut = -2;
    const int outcome = fetch(c.col, c.k, [&] { return qelt_bind_binary(1, c.col, var, c.length); },
                              [&] { cut = qelt_is_cut(1, var); });
    const auto room = static_cast<std::size_t>(c.length);
    const bool whole = c.want.size() <= room;
    std::string got = c.want.substr(0, room);
    got.resize(room, '\0');
    EXPECT_EQ(std::string(reinterpret_cast<char*>(var), room), got);
    EXPECT_EQ(var[room], 0x5a);
    EXPECT_EQ(outcome, whole ? PRAVEL_FETCH_ROW : PRAVEL_FETCH_ROW_CUT);
    EXPECT_EQ(cut, whole ? 0 : 1);
  }
  // Money, dates and exact numerics in the DB client's own layout: the
  // bytes a wide variable receives, cut for a narrower one.
  for (const char* col : {"m", "d", "sd", "nu"}) {
    SCOPED_TRACE(col);
    unsigned char wide[64];
    ASSERT_EQ(fetch(col, 1, [&] { return qelt_bind_binary(1, col, wide, static_cast<int>(sizeof wide)); }),
              PRAVEL_FETCH_ROW);
    int len = -1;
    char image[64];
    ASSERT_EQ(fetch(col, 1, [&] { return qelt_bind_image(1, col, image, &len, static_cast<int>(sizeof image)); }),
              PRAVEL_FETCH_ROW);
    ASSERT_GT(len, 1);
    for (const int length : {len, len - 1}) {
      unsigned char var[64];
      int cut = -2;
      const int outcome = fetch(col, 1, [&] { return qelt_bind_binary(1, col, var, length); },
                                [&] { cut = qelt_is_cut(1, var); });
      EXPECT_EQ(std::memcmp(var, wide, static_cast<std::size_t>(length)), 0) << length;
      EXPECT_EQ(outcome, length == len ? PRAVEL_FETCH_ROW : PRAVEL_FETCH_ROW_CUT) << length;
      EXPECT_EQ(cut, length == len ? 0 : 1) << length;
    }
  }
  EXPECT_EQ(g_handler_calls, 0);
}

// The kept error lines that name DB client error `number`, read and
// emptied.
int kept_lines_naming(int number) {
  const std::string mark = "(" + std::to_string(number) + ")";
  int n = 0;
  char line[81];
  while (qelt_get_msg(line) == 0)
    if (std::string(line).find(mark) != std::string::npos) ++n;
  return n;
}

// A character value that is no hex digits cannot become bytes: the fetch
// reports it once and the row is not whole.  qelt_is_cut says the value
// did not arrive whole and reports nothing again; the status keeps the
// number.
TEST_F(PravelStandinBind, BinaryOfTextNotHexIsReportedOnce) {
  const int syntax = 20050;
  ASSERT_EQ(sqlite_text(*db_, "c", 1).substr(0, 4), "zor_");
  kept_lines_naming(syntax);
  unsigned char var[16];
  int at_fetch = -1, again = -1, cut = -2, status = -1;
  const int outcome = fetch("c", 1, [&] { return qelt_bind_binary(1, "c", var, 8); }, [&] {
    at_fetch = kept_lines_naming(syntax);
    cut = qelt_is_cut(1, var);
    again = kept_lines_naming(syntax);
    status = qelt_get_status(1);
  });
  EXPECT_EQ(outcome, PRAVEL_FETCH_ROW_CUT);
  EXPECT_EQ(at_fetch, 1);
  EXPECT_EQ(again, 0);
  EXPECT_EQ(cut, 1);
  EXPECT_EQ(status, syntax);
  EXPECT_EQ(g_handler_calls, 0);
}

}  // namespace
