// Twins for callers with fixed-length strings: connecting and closing
// connections, query set-up, the suppress flag, and the query and status
// calls (counts, transaction state, text size, time statistics, query
// language, the alternate status), each against the scripted DB client.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pravel/pravel_fc.h"
#include "pravel/testing/pravel_test_fixture.h"

namespace {

class QeltConnTwins : public PravelTest {
 protected:
  static bool kept_has(const std::string& text) {
    for (const std::string& l : kept())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  // Connects `conn` through its twin with padded names, no password file.
  static int connect_padded(int conn) {
    const int no_password_file = PRAVEL_ITEM_NO_PASSWORD_FILE;
    pravel_setup_fc(&conn, &no_password_file, "", 0);
    const int kind = 4;
    return pravel_connect_fc(&conn, &kind, "SRV1      ", 10, "ORVO_OPS  ", 10, counting_handler);
  }
  // Runs a statement on a connected `conn` through to its end: "select n"
  // with `rows` rows, or without `rows` an update; the DB client's row
  // count is `count`.
  static void run_statement(int conn, std::optional<int> rows, int count) {
    const int number = 1;
    ASSERT_EQ(qelt_query_setup_fc(&conn, "m", 1, &number), 0);
    int n = 0;
    fakedb::Answer a;
    if (rows) {
      qelt_query(conn, "select n from t");
      ASSERT_EQ(qelt_bind_int(conn, "n", &n), 0);
      std::vector<std::vector<std::optional<std::string>>> values;
      for (int i = 0; i < *rows; ++i) values.push_back({std::to_string(i)});
      a = fakedb::answer("select n", fakedb::result({"n"}, values));
    } else {
      qelt_query(conn, "update t set n = 1");
      a.match = "update t";
    }
    a.count = count;
    fakedb::script(a);
    int r;
    while ((r = qelt_get_exec(conn)) == 0) {
    }
    ASSERT_EQ(r, 1);
  }
  // Gives `conn` the counting handler.
  static void count_failures_on(int conn) {
    qelt_demand_connection(conn);
    ASSERT_EQ(qelt_establish_error_handler_fc(&conn, counting_handler), 0);
  }
};

TEST_F(QeltConnTwins, ConnectTwinsTakePaddedNamesAndWriteTheNumberBack) {
  ASSERT_EQ(connect_padded(2), 0);
  const int two = 2;
  EXPECT_EQ(qelt_connected_f(&two), QELT_CONNECTED);
  EXPECT_EQ(fakedb::state().server, "SRV1");
  EXPECT_EQ(fakedb::state().database, "orvo_ops");
  // A second connect of a connected number is refused without the handler.
  EXPECT_EQ(connect_padded(2), -1);
  EXPECT_TRUE(kept_has("connection already exists"));
  EXPECT_EQ(g_handler_calls, 0);

  // qelt_connect_dbms_fc: strings of any length, their trailing blanks
  // dropped (the name itself at most the 31 characters a login takes),
  // the number demanded kept.
  const int kind = 4, five = 5;
  EXPECT_EQ(qelt_demand_connection_f(&five), 1);
  EXPECT_EQ(qelt_is_demand_connection(5), 1);
  const std::string database = std::string(31, 'D') + std::string(319, ' ');
  int conn = 5;
  ASSERT_EQ(qelt_connect_dbms_fc(&kind, database.data(), 350, "SRV2  ", 6, "Zor_User", 8,
                                 "zor_pw", 6, &conn),
            0);
  EXPECT_EQ(conn, 5);
  EXPECT_EQ(fakedb::state().database, std::string(31, 'd'));
  EXPECT_EQ(fakedb::state().server, "SRV2");
  EXPECT_EQ(fakedb::state().login_user, "zor_user");
  EXPECT_EQ(fakedb::state().login_password, "zor_pw");
  // Without a demand the lowest free number is taken and written back.
  conn = 9;
  ASSERT_EQ(qelt_connect_dbms_fc(&kind, "db", 2, "SRV3", 4, "u", 1, "p", 1, &conn), 0);
  EXPECT_EQ(conn, 0);
  const int zero = 0;
  EXPECT_EQ(qelt_connected_f(&zero), QELT_CONNECTED);
  count_failures_on(0);  // it got the default handler, which ends the process
  // A null number address reads as -1 and is refused.
  EXPECT_EQ(qelt_connect_dbms_fc(&kind, "db", 2, "SRV3", 4, "u", 1, "p", 1, nullptr), -1);
  EXPECT_TRUE(kept_has("-1 is an invalid process number"));

  // Closing: the number is free again, a second close fails.
  EXPECT_EQ(qelt_disconnect_dbms_fc(&five), 0);
  EXPECT_EQ(qelt_connected_f(&five), QELT_FREE);
  EXPECT_EQ(fakedb::calls({"dbclose"}).size(), 1u);
  EXPECT_EQ(qelt_disconnect_dbms_fc(&two), 0);
  EXPECT_EQ(qelt_is_demand_connection(2), 0);
  count_failures_on(2);
  const int handler_calls = g_handler_calls;
  EXPECT_EQ(qelt_disconnect_dbms_fc(&two), -1);
  EXPECT_TRUE(kept_has("Invalid DBMS connection"));
  EXPECT_EQ(g_handler_calls, handler_calls + 1);
}

TEST_F(QeltConnTwins, QuerySetupTwinsTrimTheModuleName) {
  ASSERT_EQ(connect_padded(3), 0);
  const int three = 3, seven = 7;
  ASSERT_EQ(pravel_connected_query_setup_fc(&three, "ZOR_MODULE     ", 15, &seven, counting_handler), 0);
  // A second set-up before a close is refused.
  EXPECT_EQ(qelt_query_setup_fc(&three, "ZOR_MODULE", 10, &seven), -1);
  EXPECT_EQ(g_handler_calls, 1);
  std::vector<std::string> lines = kept();
  // The error's heading names the module without its blanks.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].rfind("-- Module: ZOR_MODULE,     Query: 7,", 0), 0u) << lines[0];
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Failed to close last query connection before starting a new query"),
            lines.end());
  EXPECT_EQ(qelt_close_query(3), 0);
  const int eight = 8;
  ASSERT_EQ(qelt_query_setup_fc(&three, "OTHER  ", 7, &eight), 0);
  qelt_report("x", QELT_ERR, "zor marker");
  lines = kept();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].rfind("-- Module: OTHER,     Query: 8,", 0), 0u) << lines[0];
  // A module name over 299 characters, or of negative length, is refused.
  ASSERT_EQ(qelt_close_query(3), 0);
  const std::string long_name(300, 'm');
  EXPECT_EQ(qelt_query_setup_fc(&three, long_name.data(), 300, &eight), -1);
  EXPECT_EQ(pravel_connected_query_setup_fc(&three, "m", -1, &eight, nullptr), -1);
  EXPECT_EQ(g_handler_calls, 3);
}

TEST_F(QeltConnTwins, ErrorHandlerTwinTakesAFreeNumberWhenNoneWasDemanded) {
  int conn = 7;
  EXPECT_EQ(qelt_establish_error_handler_fc(&conn, counting_handler), 0);
  EXPECT_EQ(conn, 0);  // 7 was neither demanded nor connected
  const int six = 6;
  qelt_demand_connection_f(&six);
  conn = 6;
  EXPECT_EQ(qelt_establish_error_handler_fc(&conn, counting_handler), 0);
  EXPECT_EQ(conn, 6);
  EXPECT_EQ(qelt_establish_error_handler_fc(nullptr, counting_handler), -1);
  EXPECT_TRUE(kept_has("-1 is an invalid process number"));
  // A number outside 0 to 10 is ignored by the demand.
  const int eleven = 11;
  EXPECT_EQ(qelt_demand_connection_f(&eleven), 1);
  EXPECT_EQ(qelt_demand_connection_f(nullptr), 1);
  EXPECT_EQ(qelt_is_demand_connection(11), 0);
}

TEST_F(QeltConnTwins, SuppressTwinSetsOrOnlyAsks) {
  ASSERT_EQ(connect_padded(1), 0);
  const int one = 1, zero = 0, other = 5, number = 1;
  EXPECT_EQ(qelt_suppress_f(nullptr), 0);  // only asks
  EXPECT_EQ(qelt_suppress_f(&one), 1);
  EXPECT_EQ(qelt_suppress_f(&other), 1);  // only asks
  EXPECT_EQ(qelt_suppress_f(nullptr), 1);
  // Suppressed, a failure returns -1 without the handler: here a second
  // query set-up while the first query is open.
  ASSERT_EQ(qelt_query_setup_fc(&one, "m", 1, &number), 0);
  EXPECT_EQ(qelt_query_setup_fc(&one, "m", 1, &number), -1);
  EXPECT_EQ(g_handler_calls, 0);
  EXPECT_EQ(qelt_suppress_f(&zero), 0);
  EXPECT_EQ(qelt_query_setup_fc(&one, "m", 1, &number), -1);
  EXPECT_EQ(g_handler_calls, 1);
}

TEST_F(QeltConnTwins, CountTwinsGiveTheRowsOfTheStatement) {
  ASSERT_EQ(connect_padded(1), 0);
  const int one = 1;
  // A select: the DB client knows its count.
  run_statement(1, 3, 3);
  EXPECT_EQ(qelt_record_count_fc(&one), 3);
  EXPECT_EQ(qelt_current_record_count_fc(&one), 3);
  EXPECT_EQ(fakedb::sends_of("@@rowcount"), 0);
  EXPECT_EQ(qelt_close_query(1), 0);
  // A statement without rows: the server is asked.
  run_statement(1, std::nullopt, -1);
  fakedb::script(fakedb::answer("@@rowcount", fakedb::result({"num_row"}, {{"5"}})));
  EXPECT_EQ(qelt_record_count_fc(&one), 5);
  EXPECT_EQ(qelt_current_record_count_fc(&one), 5);
  EXPECT_EQ(fakedb::sends_of("select @@rowcount num_row"), 1);  // asked once
  EXPECT_EQ(qelt_close_query(1), 0);
  // Neither can tell: -1, and the current count is the rows read (none).
  run_statement(1, std::nullopt, -1);
  EXPECT_EQ(qelt_record_count_fc(&one), -1);
  EXPECT_EQ(qelt_current_record_count_fc(&one), 0);
  EXPECT_EQ(qelt_close_query(1), 0);
  EXPECT_EQ(g_handler_calls, 0);
}

TEST_F(QeltConnTwins, TransactionTextSizeStatisticsAndLanguageTwins) {
  ASSERT_EQ(connect_padded(1), 0);
  const int one = 1;
  run_statement(1, 1, 1);
  fakedb::script(fakedb::answer("@@trancount", fakedb::result({"in_trans"}, {{"2"}})));
  EXPECT_EQ(qelt_in_transaction_fc(&one), 4);
  fakedb::script(fakedb::answer("@@trancount", fakedb::result({"in_trans"}, {{"0"}})));
  EXPECT_EQ(qelt_in_transaction_fc(&one), 5);
  EXPECT_EQ(qelt_close_query(1), 0);

  // The text size is sent once per size; a null size reads as 0.
  const int size = 4096;
  EXPECT_EQ(qelt_set_textsize_fc(&one, &size), 0);
  EXPECT_EQ(qelt_set_textsize_fc(&one, &size), 0);
  EXPECT_EQ(fakedb::sends_of("set textsize 4096"), 1);
  EXPECT_EQ(qelt_set_textsize_fc(&one, nullptr), 0);
  EXPECT_EQ(fakedb::sends_of("set textsize 0"), 1);

  EXPECT_EQ(qelt_backend_cpu_time_f(&one), 0.0);
  EXPECT_EQ(fakedb::calls({"dbsetopt(10,"}), (std::vector<std::string>{"dbsetopt(10,TIME)"}));

  // The query language: any type but -1 on a connected number; a null
  // type reads as 0.
  const int sql = QELT_SQL, bad = -1;
  EXPECT_EQ(qelt_set_ql_fc(&one, &sql), 0);
  EXPECT_EQ(qelt_set_ql_fc(&one, nullptr), 0);
  EXPECT_EQ(g_handler_calls, 0);
  EXPECT_EQ(qelt_set_ql_fc(&one, &bad), -1);
  EXPECT_TRUE(kept_has("Invalid query type"));
  EXPECT_EQ(g_handler_calls, 1);
  count_failures_on(2);
  const int two = 2;
  EXPECT_EQ(qelt_set_ql_fc(&two, &sql), -1);
  EXPECT_TRUE(kept_has("Invalid DBMS Query Language"));
  EXPECT_EQ(g_handler_calls, 2);
}

TEST_F(QeltConnTwins, StatusTwinMapsTheQueryStatusAndWritesItOut) {
  ASSERT_EQ(connect_padded(1), 0);
  const int one = 1, number = 1;
  // A statement failing with the server's message `msg` (0: succeeding).
  const struct {
    int msg;
    int alternate;
  } cases[] = {{2601, 33}, {208, -1}, {0, 0}};
  for (const auto& c : cases) {
    ASSERT_EQ(qelt_query_setup_fc(&one, "m", 1, &number), 0);
    qelt_query(1, "insert into t values (1)");
    fakedb::Answer a;
    a.match = "insert into t";
    if (c.msg != 0) {
      a.messages = {fakedb::Msg{c.msg, 1, 14, "zor refusal"}};
      a.fails = true;
    }
    fakedb::script(a);
    while (qelt_get_exec(1) == 0) {
    }
    int out = 99;
    EXPECT_EQ(pravel_set_status_f(&one, &out), 0) << c.msg;
    EXPECT_EQ(out, c.alternate) << c.msg;
    EXPECT_EQ(pravel_get_status_fc(&one), c.alternate) << c.msg;
    EXPECT_EQ(pravel_set_status_f(&one, nullptr), 0) << c.msg;  // no place to write: kept only
    EXPECT_EQ(qelt_get_alternate_status(1), c.alternate) << c.msg;
    EXPECT_EQ(qelt_close_query(1), 0);
  }
  int out = 99;
  EXPECT_EQ(pravel_set_status_f(nullptr, &out), -1);
  EXPECT_EQ(out, 99);
}

// A twin of a call on a connection, called with a null address for the
// connection number: refused as number -1.
struct NullConn {
  const char* name;
  std::function<double()> call;
  double want;
};

TEST_F(QeltConnTwins, ANullConnectionAddressIsRefusedAsNumberMinusOne) {
  ASSERT_EQ(connect_padded(1), 0);
  const int kind = 4, number = 1, size = 10, type = QELT_SQL;
  const NullConn cases[] = {
      {"pravel_connect_fc",
       [&] { return double(pravel_connect_fc(nullptr, &kind, "s", 1, "d", 1, nullptr)); }, -1},
      {"pravel_connected_query_setup_fc",
       [&] { return double(pravel_connected_query_setup_fc(nullptr, "m", 1, &number, nullptr)); },
       -1},
      {"qelt_disconnect_dbms_fc", [] { return double(qelt_disconnect_dbms_fc(nullptr)); }, -1},
      {"qelt_query_setup_fc", [&] { return double(qelt_query_setup_fc(nullptr, "m", 1, &number)); },
       -1},
      {"qelt_set_ql_fc", [&] { return double(qelt_set_ql_fc(nullptr, &type)); }, -1},
      {"qelt_backend_cpu_time_f", [] { return qelt_backend_cpu_time_f(nullptr); }, 0.0},
      {"qelt_record_count_fc", [] { return double(qelt_record_count_fc(nullptr)); }, -1},
      {"qelt_current_record_count_fc", [] { return double(qelt_current_record_count_fc(nullptr)); },
       -1},
      {"qelt_set_textsize_fc", [&] { return double(qelt_set_textsize_fc(nullptr, &size)); }, -1},
      {"qelt_in_transaction_fc", [] { return double(qelt_in_transaction_fc(nullptr)); }, -1},
      {"qelt_connected_f", [] { return double(qelt_connected_f(nullptr)); }, -1},
  };
  for (const NullConn& c : cases) {
    kept();
    EXPECT_EQ(c.call(), c.want) << c.name;
    EXPECT_TRUE(kept_has("-1 is an invalid process number")) << c.name;
  }
  EXPECT_EQ(fakedb::state().opened, 1);
}

}  // namespace
