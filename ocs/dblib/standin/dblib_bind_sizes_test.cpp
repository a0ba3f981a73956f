// Columns of each fixed-size and exact datatype bound to variables of
// every other size the conversion matrix serves: the variable receives the
// value converted to its own type, and nothing but its own bytes is
// written.  The values are read back by decoders written here, not through
// the client's conversions.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "standin_fixture.h"

namespace standin_client {
namespace {

// The table: one column of each datatype, a key, and rows of values every
// target can hold (k 1), of signs, fractions and wide values (k 2) and of
// NULLs (k 3).
const char* const kSchema =
    "create table v (k int not null, ti tinyint null, si smallint null, i int null, b bit null,"
    " r real null, f float null, m money null, sm smallmoney null, nu numeric(10,2) null,"
    " de decimal(18,4) null, d datetime null, sd smalldatetime null);"
    "insert into v values (1, 100, 100, 100, 1, 100, 100, 100, 100, 100, 100,"
    " '2001-02-03 04:05:29.997', '2001-02-03 04:05:00.000');"
    "insert into v values (2, 255, -300, -70000, 0, -2.5, -2.25, -12.3456, -0.03, -12.34, -5.0625,"
    " '2001-02-03 23:59:30.000', '2079-06-06 23:59:00.000');"
    "insert into v values (3, null, null, null, null, null, null, null, null, null, null, null, null);";

const char* const kColumns[] = {"ti", "si", "i", "b", "r", "f", "m", "sm", "nu", "de", "d", "sd"};

// The bytes each bind type's variable takes.
std::size_t width_of(int bindtype) {
  switch (bindtype) {
    case TINYBIND: case BITBIND: return 1;
    case SMALLBIND: return 2;
    case INTBIND: case FLT4BIND: case MNY4BIND: case DATE4BIND: return 4;
    case FLT8BIND: case MONEYBIND: case DATETIMEBIND: return 8;
    case NUMERICBIND: case DECIMALBIND: return sizeof(DBNUMERIC);
    default: return 0;
  }
}

// A variable with guard bytes on both sides, all set to one pattern
// before the row; what the conversion wrote must be the variable's own
// width and no more.
constexpr unsigned char kGuard = 0x5a;
constexpr std::size_t kRoom = 48;
struct Guarded {
  std::array<unsigned char, 16> before;
  std::array<unsigned char, kRoom> var;
  std::array<unsigned char, 16> after;
  void fill() {
    before.fill(kGuard);
    var.fill(kGuard);
    after.fill(kGuard);
  }
  // True when only the first `n` bytes of the variable may have changed.
  bool only_own_bytes(std::size_t n) const {
    for (unsigned char c : before)
      if (c != kGuard) return false;
    for (unsigned char c : after)
      if (c != kGuard) return false;
    for (std::size_t k = n; k < kRoom; ++k)
      if (var[k] != kGuard) return false;
    return true;
  }
  template <typename T>
  T as() const {
    T v;
    std::memcpy(&v, var.data(), sizeof v);
    return v;
  }
};

// A variable's value as a number, read by its bind type (datetimes as
// days and 1/300-second ticks, in two numbers; numerics from their sign
// and magnitude bytes).
struct Read {
  double value = 0;
  double ticks = 0;  // datetimes only
};
Read read_var(const Guarded& g, int bindtype) {
  Read r;
  switch (bindtype) {
    case TINYBIND: case BITBIND: r.value = g.as<std::uint8_t>(); break;
    case SMALLBIND: r.value = g.as<std::int16_t>(); break;
    case INTBIND: r.value = g.as<std::int32_t>(); break;
    case FLT4BIND: r.value = g.as<float>(); break;
    case FLT8BIND: r.value = g.as<double>(); break;
    case MNY4BIND: r.value = g.as<std::int32_t>() / 10000.0; break;
    case MONEYBIND: {
      DBMONEY m = g.as<DBMONEY>();
      r.value = static_cast<double>(static_cast<std::int64_t>(
                    (static_cast<std::uint64_t>(static_cast<std::uint32_t>(m.high)) << 32) | m.low)) /
                10000.0;
      break;
    }
    case DATETIMEBIND: {
      DBDATETIME d = g.as<DBDATETIME>();
      r.value = d.days;
      r.ticks = d.ticks;
      break;
    }
    case DATE4BIND: {
      DBDATETIME4 d = g.as<DBDATETIME4>();
      r.value = d.days;
      r.ticks = d.minutes * 18000.0;
      break;
    }
    case NUMERICBIND: case DECIMALBIND: {
      DBNUMERIC n = g.as<DBNUMERIC>();
      // The magnitude takes the bytes of its precision after the sign.
      int bytes = 1;
      for (double largest = std::pow(10.0, n.precision) - 1; largest >= 256; largest /= 256) ++bytes;
      double m = 0;
      for (int k = 1; k <= bytes; ++k) m = m * 256 + n.array[k];
      r.value = (n.array[0] ? -m : m) / std::pow(10.0, n.scale);
      break;
    }
    default: break;
  }
  return r;
}

// Days since 1 January 1900 of a date of the Gregorian calendar.
int days_since_1900(int y, int m, int d) {
  auto days_from_civil = [](int yy, int mm, int dd) {
    yy -= mm <= 2;
    const int era = (yy >= 0 ? yy : yy - 399) / 400;
    const int yoe = yy - era * 400;
    const int doy = (153 * (mm + (mm > 2 ? -3 : 9)) + 2) / 5 + dd - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;
  };
  return days_from_civil(y, m, d) - days_from_civil(1900, 1, 1);
}

const int kNumberTargets[] = {TINYBIND, SMALLBIND, INTBIND, BITBIND, FLT4BIND, FLT8BIND,
                              MNY4BIND, MONEYBIND, NUMERICBIND, DECIMALBIND};
const int kDateTargets[] = {DATETIMEBIND, DATE4BIND};

class BindSizes : public StandinClient {
 protected:
  void SetUp() override {
    StandinClient::SetUp();
    start(kSchema);
    db_ = open();
    ASSERT_NE(db_, nullptr);
  }
  void TearDown() override {
    if (db_) dbclose(db_);
    StandinClient::TearDown();
  }
  // Selects column `name` of row `k` and binds it to `g` as `bindtype`,
  // with the length `varlen`; false when the client refused the binding.
  bool select_bound(int k, const char* name, int bindtype, Guarded& g, DBINT* indicator = nullptr,
                    DBINT varlen = 0) {
    std::string sql = std::string("select ") + name + " from v where k = " + std::to_string(k);
    EXPECT_EQ(dbcmd(db_, sql.c_str()), SUCCEED);
    EXPECT_EQ(dbsqlexec(db_), SUCCEED);
    EXPECT_EQ(dbresults(db_), SUCCEED);
    g.fill();
    const bool bound = dbbind(db_, 1, bindtype, varlen, g.var.data()) == SUCCEED;
    if (indicator) dbnullbind(db_, 1, indicator);
    return bound;
  }
  // Reads the row; returns what dbnextrow returned, the rest drained.
  STATUS fetch() {
    STATUS s = dbnextrow(db_);
    while (dbnextrow(db_) != NO_MORE_ROWS) {
    }
    while (dbresults(db_) != NO_MORE_RESULTS) {
    }
    return s;
  }
  DBPROCESS* db_ = nullptr;
};

// A bit has no money value: the one pair of numbers the client refuses.
bool refused(const std::string& col, int target) {
  return col == "b" && (target == MONEYBIND || target == MNY4BIND);
}

// Every numeric column holds 100 in row 1 (the bit 1), which every
// numeric target can hold: each variable receives 100 (a bit 1) in its own
// bytes and type, whatever the size of the column's value, bound with no
// length or with its own size; its indicator says it arrived whole.
TEST_F(BindSizes, EveryNumericColumnIntoEveryNumericVariable) {
  const char* numbers[] = {"ti", "si", "i", "b", "r", "f", "m", "sm", "nu", "de"};
  for (const char* col : numbers) {
    for (int target : kNumberTargets) {
     for (DBINT varlen : {DBINT{0}, static_cast<DBINT>(width_of(target))}) {
      SCOPED_TRACE(std::string(col) + " as bind type " + std::to_string(target) + " of length " +
                   std::to_string(varlen));
      Guarded g;
      DBINT ind = 77;
      if (refused(col, target)) {
        errors().clear();
        EXPECT_FALSE(select_bound(1, col, target, g, &ind, varlen));
        EXPECT_EQ(last_error(), DBERR_BINDMISMATCH);
        errors().clear();
        fetch();
        continue;
      }
      ASSERT_TRUE(select_bound(1, col, target, g, &ind, varlen));
      ASSERT_EQ(fetch(), REG_ROW);
      const bool from_bit = std::string(col) == "b";
      const double want = target == BITBIND || from_bit ? 1 : 100;
      EXPECT_EQ(read_var(g, target).value, want);
      EXPECT_TRUE(g.only_own_bytes(width_of(target)));
      // The value arrived whole in its variable: the indicator says 0.
      EXPECT_EQ(ind, 0);
     }
    }
  }
  EXPECT_TRUE(errors().empty()) << last_error();
}

// Row 2: signs, fractions and values too wide for the narrower variables.
// A value the variable holds is converted exactly (integers from floats by
// truncation toward zero); one it cannot hold fails the row with an
// overflow and leaves the bytes around the variable alone.
TEST_F(BindSizes, SignsFractionsAndOverflowsAcrossSizes) {
  struct Case {
    const char* col;
    int target;
    std::optional<double> want;  // nullopt: the conversion overflows
  };
  const Case cases[] = {
      {"ti", SMALLBIND, 255},      {"ti", INTBIND, 255},        {"ti", FLT4BIND, 255},
      {"ti", MNY4BIND, 255},       {"ti", NUMERICBIND, 255},    {"si", INTBIND, -300},
      {"si", TINYBIND, {}},        {"si", FLT8BIND, -300},      {"si", MONEYBIND, -300},
      {"si", BITBIND, 1},          {"i", SMALLBIND, {}},        {"i", TINYBIND, {}},
      {"i", FLT4BIND, -70000},     {"i", MNY4BIND, -70000},     {"i", DECIMALBIND, -70000},
      {"b", INTBIND, 0},           {"b", FLT8BIND, 0},          {"r", FLT8BIND, -2.5},
      {"r", INTBIND, -2},          {"r", SMALLBIND, -2},        {"r", TINYBIND, {}},
      {"r", MONEYBIND, -2.5},      {"f", FLT4BIND, -2.25},      {"f", SMALLBIND, -2},
      {"f", MNY4BIND, -2.25},      {"m", MNY4BIND, -12.3456},   {"m", FLT8BIND, -12.3456},
      {"m", FLT4BIND, static_cast<float>(-12.3456)},            {"m", TINYBIND, {}},
      {"sm", MONEYBIND, -0.03},    {"sm", FLT8BIND, -0.03},     {"sm", FLT4BIND, static_cast<float>(-0.03)},
      // A numeric variable bound with no type information takes scale 0.
      {"sm", NUMERICBIND, 0},      {"nu", FLT8BIND, -12.34},    {"nu", INTBIND, -12},
      {"nu", MNY4BIND, -12.34},    {"nu", TINYBIND, {}},        {"de", NUMERICBIND, -5.0625},
      {"de", FLT4BIND, -5.0625},   {"de", MONEYBIND, -5.0625},  {"de", SMALLBIND, -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.col) + " as bind type " + std::to_string(c.target));
    errors().clear();
    Guarded g;
    ASSERT_TRUE(select_bound(2, c.col, c.target, g));
    const STATUS s = fetch();
    if (c.want) {
      EXPECT_EQ(s, REG_ROW);
      EXPECT_TRUE(errors().empty()) << last_error();
      const double got = read_var(g, c.target).value;
      EXPECT_NEAR(got, *c.want, std::fabs(*c.want) * 1e-9 + 1e-12);
    } else {
      EXPECT_EQ(s, FAIL);
      // Below the smallest value of the type: an underflow.
      EXPECT_TRUE(saw_error(DBERR_OVERFLOW) || saw_error(DBERR_UNDERFLOW)) << last_error();
    }
    EXPECT_TRUE(g.only_own_bytes(width_of(c.target)));
  }
}

// The two datetime columns into both datetime variables, bound with no
// length or with their own, each with an indicator: a datetime rounded to
// the nearest minute into a smalldatetime, a smalldatetime widened to its
// minute; the last half minute of a day is the next day's midnight.  The
// value arrives whole in the variable's own size: the indicator says 0.
TEST_F(BindSizes, DatetimesIntoBothDatetimeSizes) {
  struct Case {
    int k;
    const char* col;
    int target;
    int days;
    double ticks;
  };
  const int feb3 = days_since_1900(2001, 2, 3);
  const int last = days_since_1900(2079, 6, 6);
  const double minute = 18000, second = 300;
  const Case cases[] = {
      {1, "d", DATETIMEBIND, feb3, (4 * 60 + 5) * minute + 29 * second + 299},
      {1, "d", DATE4BIND, feb3, (4 * 60 + 5) * minute},
      {1, "sd", DATETIMEBIND, feb3, (4 * 60 + 5) * minute},
      {1, "sd", DATE4BIND, feb3, (4 * 60 + 5) * minute},
      {2, "d", DATE4BIND, feb3 + 1, 0},
      {2, "d", DATETIMEBIND, feb3, (23 * 60 + 59) * minute + 30 * second},
      {2, "sd", DATETIMEBIND, last, (23 * 60 + 59) * minute},
      {2, "sd", DATE4BIND, last, (23 * 60 + 59) * minute},
  };
  for (const Case& c : cases) {
    for (DBINT varlen : {DBINT{0}, static_cast<DBINT>(width_of(c.target))}) {
      SCOPED_TRACE(std::string(c.col) + " of row " + std::to_string(c.k) + " as bind type " +
                   std::to_string(c.target) + " of length " + std::to_string(varlen));
      Guarded g;
      DBINT ind = 77;
      ASSERT_TRUE(select_bound(c.k, c.col, c.target, g, &ind, varlen));
      ASSERT_EQ(fetch(), REG_ROW);
      const Read r = read_var(g, c.target);
      EXPECT_EQ(r.value, c.days);
      EXPECT_EQ(r.ticks, c.ticks);
      EXPECT_TRUE(g.only_own_bytes(width_of(c.target)));
      EXPECT_EQ(ind, 0);
    }
  }
  EXPECT_TRUE(errors().empty()) << last_error();
}

// A NULL of any column gives every variable its type's null value in its
// own bytes; with an indicator the variable is left alone.
TEST_F(BindSizes, NullsWriteOnlyTheVariablesOwnBytes) {
  for (const char* col : kColumns) {
    const bool date = std::string(col) == "d" || std::string(col) == "sd";
    std::vector<int> targets(date ? std::begin(kDateTargets) : std::begin(kNumberTargets),
                             date ? std::end(kDateTargets) : std::end(kNumberTargets));
    for (int target : targets) {
      if (refused(col, target)) continue;
      SCOPED_TRACE(std::string(col) + " as bind type " + std::to_string(target));
      Guarded g;
      ASSERT_TRUE(select_bound(3, col, target, g));
      ASSERT_EQ(fetch(), REG_ROW);
      // A bit column is never NULL on the wire: its 0 arrives.
      if (std::string(col) != "b" && target != NUMERICBIND && target != DECIMALBIND) {
        EXPECT_EQ(read_var(g, target).value, 0);
      }
      EXPECT_TRUE(g.only_own_bytes(width_of(target)));
      Guarded kept;
      DBINT ind = 0;
      ASSERT_TRUE(select_bound(3, col, target, kept, &ind));
      ASSERT_EQ(fetch(), REG_ROW);
      if (std::string(col) != "b") {
        EXPECT_EQ(ind, -1);
        EXPECT_TRUE(kept.only_own_bytes(0));
      }
    }
  }
  EXPECT_TRUE(errors().empty()) << last_error();
}

}  // namespace
}  // namespace standin_client
