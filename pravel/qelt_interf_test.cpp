// Result binding by column name: matching, the per-row copy of text values
// into bounded buffers, null checks and the limit on bindings.
#include <algorithm>
#include <cstring>

#include "dblib/dblib.h"
#include "pravel/testing/pravel_test_fixture.h"

namespace {

// The ten-integer date-parts record as the caller holds it.
struct DBDATEPARTS_like {
  int v[10];
};

class QeltBind : public PravelTest {
 protected:
  void SetUp() override {
    PravelTest::SetUp();
    pravel_setup(1, PRAVEL_ITEM_NO_PASSWORD_FILE, "");
    pravel_query_setup(1, "m", 1, QELT_SQL, "SRV1", "db", counting_handler);
    qelt_query(1, "select stuff");
  }
  static void result(std::vector<std::string> columns,
                     std::vector<std::vector<std::optional<std::string>>> rows) {
    fakedb::Answer a;
    a.match = "select stuff";
    fakedb::ResultSet rs;
    rs.columns = std::move(columns);
    rs.rows = std::move(rows);
    a.results = {rs};
    fakedb::script(a);
  }
  static std::vector<std::string> kept() {
    std::vector<std::string> out;
    char line[81];
    while (qelt_get_msg(line) == 0) out.emplace_back(line);
    return out;
  }
};

TEST_F(QeltBind, RepeatedColumnNameBindsTheFirst) {
  result({"file_name", "file_name"}, {{"first", "second"}});
  char buf[64];
  qelt_bind_string(1, "FILE_NAME  ", buf, 63);
  EXPECT_EQ(pravel_get_exec(1), 0);
  EXPECT_EQ(std::string(buf, 5), "first");
  auto binds = fakedb::calls({"dbbind("});
  EXPECT_EQ(binds, (std::vector<std::string>{"dbbind(1,12,63)"}));
  EXPECT_EQ(g_handler_calls, 0);
}

TEST_F(QeltBind, ColumnWithoutBindingFailsTheStatement) {
  result({"a", "b"}, {{"1", "2"}});
  int a = 0;
  qelt_bind_int(1, "a", &a);
  EXPECT_EQ(pravel_get_exec(1), -1);
  EXPECT_EQ(g_handler_calls, 1);
  auto lines = kept();
  EXPECT_EQ(lines.back(), "Missing bind statement for column <b> in this query");
}

TEST_F(QeltBind, BindingWithoutColumnLeavesTheVariableAlone) {
  result({"a"}, {{"5"}});
  int a = 0, b = 77;
  qelt_bind_int(1, "a", &a);
  qelt_bind_int(1, "b", &b);
  EXPECT_EQ(pravel_get_exec(1), 0);
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 77);
  EXPECT_EQ(g_handler_calls, 0);
}

TEST_F(QeltBind, TextIsCutToTheBuffersCapacity) {
  std::string big(20000, 'c');
  big[15999] = 'E';
  result({"comment"}, {{big}, {std::string("")}, {std::string("short")}});
  // Exactly the tool's buffer: 16,000 bytes and a NUL.
  std::vector<char> buf(16001, '#');
  int len = -1;
  qelt_bind_text(1, "comment", buf.data(), &len, 16000);
  EXPECT_EQ(pravel_get_exec(1), 0);
  EXPECT_EQ(len, 16000);
  EXPECT_EQ(buf[15999], 'E');
  EXPECT_EQ(buf[16000], '#');  // nothing written past the capacity
  EXPECT_EQ(pravel_get_exec(1), 0);
  EXPECT_EQ(len, 0);  // an empty value: length 0, buffer untouched
  EXPECT_EQ(buf[0], 'c');
  EXPECT_EQ(pravel_get_exec(1), 0);
  EXPECT_EQ(len, 5);
  EXPECT_EQ(std::string(buf.data(), 6), "shortc");  // no NUL is added
  EXPECT_EQ(pravel_get_exec(1), 1);
}

TEST_F(QeltBind, NullChecks) {
  result({"a", "t"}, {{std::nullopt, std::string("x")}});
  int a = 0, unbound = 0;
  char t[8];
  int tl = 0;
  qelt_bind_int(1, "a", &a);
  qelt_bind_text(1, "t", t, &tl, 8);
  EXPECT_EQ(pravel_get_exec(1), 0);
  EXPECT_EQ(qelt_is_null(1, &a), 2);
  EXPECT_EQ(qelt_is_null(1, t), 3);
  EXPECT_EQ(qelt_is_null(1, &unbound), -1);
  EXPECT_EQ(kept().back(), "Can't check for database NULLs on unbound application variable");
}

// A value longer than its string variable takes (63 bytes bound: 62
// characters) arrives cut, in a row of its own; qelt_is_cut tells which
// variable's value was cut, in that row and in the next.  A text buffer's
// value is cut at its capacity.
TEST_F(QeltBind, ACutValueIsDeliveredAndNamed) {
  const std::string fits(62, 'f'), over(63, 'o'), far(90, 'x');
  result({"file_name", "compname", "comment"},
         {{over, fits, std::string("short")}, {fits, far, std::string("longer than 8")},
          {fits, fits, std::string("12345678")}});
  char file[64], comp[64], text[8];
  int tl = 0, unbound = 0, n = 0;
  qelt_bind_string(1, "file_name", file, 63);
  qelt_bind_string(1, "compname", comp, 63);
  qelt_bind_text(1, "comment", text, &tl, 8);
  struct Want {
    int outcome, file_cut, comp_cut, text_cut;
    std::string file, comp;
  };
  const Want want[] = {{PRAVEL_FETCH_ROW_CUT, 1, 0, 0, over.substr(0, 62), fits},
                       {PRAVEL_FETCH_ROW_CUT, 0, 1, 1, fits, far.substr(0, 62)},
                       {PRAVEL_FETCH_ROW, 0, 0, 0, fits, fits}};
  for (const Want& w : want) {
    SCOPED_TRACE(n++);
    ASSERT_EQ(pravel_get_exec(1), 0);
    EXPECT_EQ(pravel_fetch_outcome(1), w.outcome);
    EXPECT_EQ(std::string(file), w.file);
    EXPECT_EQ(std::string(comp), w.comp);
    EXPECT_EQ(qelt_is_cut(1, file), w.file_cut);
    EXPECT_EQ(qelt_is_cut(1, comp), w.comp_cut);
    EXPECT_EQ(qelt_is_cut(1, text), w.text_cut);
  }
  EXPECT_EQ(qelt_get_status(1), 20049);  // the first conversion's number
  EXPECT_EQ(pravel_get_exec(1), 1);
  EXPECT_EQ(g_handler_calls, 0);
  EXPECT_EQ(qelt_is_cut(1, &unbound), -1);
  EXPECT_EQ(kept().back(), "Can't check for a cut value on unbound application variable");
  EXPECT_EQ(g_handler_calls, 1);
}

// A row whose value was too long for its variable is a cut row only when
// nothing else went wrong in its fetch: with another error of the DB
// client (severity 2 or more) or a server message above severity 10 the
// fetch fails, and the row is not delivered.  Messages that only inform
// leave it a cut row.
TEST_F(QeltBind, ACutRowWithAnotherErrorIsAFailedFetch) {
  struct Case {
    const char* what;
    std::vector<fakedb::Msg> msgs;
    int err, severity, outcome;
  };
  const Case cases[] = {
      {"a server message of severity 16", {{4421, 1, 16, "zor row broken"}}, 0, 0,
       PRAVEL_FETCH_FAILED},
      {"a client error of severity 7", {}, DBERR_BADTOKEN, 7, PRAVEL_FETCH_FAILED},
      {"a client error of severity 2", {}, DBERR_BADTOKEN, 2, PRAVEL_FETCH_FAILED},
      {"a server message of severity 10", {{4422, 1, 10, "zor note"}}, 0, 0,
       PRAVEL_FETCH_ROW_CUT},
      {"a client error of severity 1", {}, DBERR_BADTOKEN, 1, PRAVEL_FETCH_ROW_CUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    fakedb::ResultSet rs = fakedb::result({"s"}, {{std::string(20, 'z')}});
    rs.also_at = 0;
    rs.also_msgs = c.msgs;
    rs.also_err = c.err;
    rs.also_severity = c.severity;
    fakedb::Answer a;
    a.match = "select stuff";
    a.results = {rs};
    fakedb::script(a);
    char s[8];
    qelt_bind_string(1, "s", s, 8);
    ASSERT_EQ(pravel_get_exec(1), 0);
    EXPECT_EQ(pravel_fetch_outcome(1), c.outcome);
    EXPECT_EQ(pravel_get_exec(1), 1);
    EXPECT_EQ(g_handler_calls, 0);
  }
}

// A variable whose values are not measured by their length (a number) is
// refused by name.
TEST_F(QeltBind, CutIsAskedOfStringTextAndBinaryVariablesOnly) {
  result({"a"}, {{std::string("5")}});
  int a = 0;
  qelt_bind_int(1, "a", &a);
  EXPECT_EQ(pravel_get_exec(1), 0);
  EXPECT_EQ(qelt_is_cut(1, &a), -1);
  EXPECT_EQ(kept().back(), "Can't tell whether the value of column <a> arrived cut");
}

TEST_F(QeltBind, NullDatetimeGivesYearZeroMonthMinusOne) {
  result({"d"}, {{std::nullopt}});
  DBDATEPARTS_like parts;
  std::memset(&parts, 0x55, sizeof parts);
  qelt_bind_datetime(1, "d", &parts);
  EXPECT_EQ(pravel_get_exec(1), 0);
  EXPECT_EQ(parts.v[0], 0);
  EXPECT_EQ(parts.v[1], -1);
  for (int i = 2; i < 10; ++i) EXPECT_EQ(parts.v[i], 0) << i;
}

TEST_F(QeltBind, MoreThan250BindingsAreRefused) {
  static char vars[251][4];
  for (int i = 0; i < 250; ++i)
    ASSERT_EQ(qelt_bind_string(1, ("c" + std::to_string(i)).c_str(), vars[i], 3), 0);
  EXPECT_EQ(qelt_bind_string(1, "c250", vars[250], 3), -1);
  EXPECT_EQ(g_handler_calls, 1);
  static char texts[251][4];
  int len = 0;
  for (int i = 0; i < 250; ++i)
    ASSERT_EQ(qelt_bind_text(1, ("t" + std::to_string(i)).c_str(), texts[i], &len, 3), 0);
  EXPECT_EQ(qelt_bind_text(1, "t250", texts[250], &len, 3), -1);
}

TEST_F(QeltBind, SetNullReportsRefusal) {
  int v = -1;
  EXPECT_EQ(qelt_set_null(1, 3, 0, &v), 0);
  EXPECT_EQ(qelt_set_null(1, 5, 0, &v), -1);
  EXPECT_EQ(kept().back(), "Can't define NULL value for this type");
}

}  // namespace
