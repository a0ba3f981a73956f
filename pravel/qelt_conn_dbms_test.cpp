// Login data, password files, server and database names, connection
// numbers and the failures of connecting.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "pravel/testing/pravel_test_fixture.h"

namespace {

// Loops in the tests below call SetUp again between cases, so each case gets its own password
// directory and whatever PravelTest::SetUp restores.
class QeltConn : public PravelTest {
 protected:
  void SetUp() override {
    PravelTest::SetUp();
    // The trailing slash lets write_pw append the user name and ".dat" directly.
    dir_ = temp_path("pw") + "/";
    std::filesystem::create_directories(dir_);
    // ACAREA names the password-file directory; PasswordFileFailuresFreeTheSlot unsets it to get
    // the "Couldn't translate logical name" failure.
    setenv("ACAREA", dir_.c_str(), 1);
  }
  // Writes <user>.dat verbatim, one "server password" pair per line, for the lookup made during
  // connect.
  void write_pw(const std::string& user, const std::string& text) {
    std::FILE* f = std::fopen((dir_ + user + ".dat").c_str(), "w");
    // ASSERT_NE in a void helper returns only from write_pw, not from the calling test.
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
  // Connects slot 1 with only a user name, as the tool does for ORVO_USER.
  void connect_user(const char* user, const char* server = "SRV1") {
    pravel_setup(1, PRAVEL_ITEM_USER, user);
    // Connects slot 1 to database "orvo_ops" with no error handler, so a failure goes to the
    // default handler.
    pravel_query_setup(1, "m", 1, QELT_SQL, server, "orvo_ops", nullptr);
  }
  std::string dir_;
};

// Drains the kept report lines in order; qelt_get_msg returns 0 while a line was copied into the
// 81-char buffer.
std::vector<std::string> kept_lines() {
  std::vector<std::string> out;
  char line[81];
  while (qelt_get_msg(line) == 0) out.emplace_back(line);
  return out;
}

TEST_F(QeltConn, PasswordFileOfTheLowerCasedUser) {
  // "other" does not match; the second line matches "SRV1" despite leading blanks, a tab and other
  // case, and its trailing word is ignored; the later "srv1 second" line is never used.
  write_pw("smith", "other   xyz\n  SRV1\tSecret99 trailing\nsrv1 second\n");
  // The trailing blanks are deleted, and the password file is looked up as smith.dat.
  connect_user("Smith  ");
  EXPECT_EQ(qelt_connected(1), QELT_CONNECTED);
  EXPECT_EQ(fakedb::state().login_user, "Smith");  // the slot's user is sent as handed over
  EXPECT_EQ(fakedb::state().login_password, "secret99");  // lines are lower-cased
}

TEST_F(QeltConn, NullPasswordAndLongPasswordsAreCut) {
  // A password of "null" in the file stands for an empty password.
  write_pw("ann", "srv1 null\n");
  connect_user("ann");
  EXPECT_EQ(fakedb::state().login_password, "");

  SetUp();
  // Forty characters are cut to the 32 that fit, unlike names handed to the connect call, which
  // login_fits refuses.
  write_pw("bob", "srv1 " + std::string(40, 'k') + "\n");
  connect_user("bob");
  EXPECT_EQ(fakedb::state().login_password, std::string(32, 'k'));
}

TEST_F(QeltConn, NoMatchingLineEndsTheProcess) {
  // The "srv1" line has no password, so no line gives one and the process ends with code 1; the
  // parentheses are escaped because EXPECT_EXIT matches a regex.
  write_pw("carl", "srv2 pw\nsrv1\n");
  EXPECT_EXIT(connect_user("carl"), ::testing::ExitedWithCode(1),
              "Couldn't find password in password file for user \\(carl\\) on this server "
              "\\(srv1\\)");
}

TEST_F(QeltConn, PasswordFileFailuresFreeTheSlot) {
  struct Case {
    bool unset_area;
    const char* user;
    const char* message;
  };
  // One case removes the directory variable and the other names a user with no file; each must
  // leave slot 1 free.
  for (const Case& c : {Case{true, "dan", "Couldn't translate logical name for password files "
                                          "directory."},
                        Case{false, "nofile", "Couldn't open password file for user (nofile)."}}) {
    SetUp();
    if (c.unset_area) unsetenv("ACAREA");
    pravel_setup(1, PRAVEL_ITEM_USER, c.user);
    pravel_query_setup(1, "m", 1, QELT_SQL, "SRV1", "orvo_ops", counting_handler);
    EXPECT_EQ(qelt_connected(1), QELT_FREE);
    // The handler runs, and both the specific message and the general "Unable to QELT connect"
    // line are kept; opened stays 0 because dbopen was never reached.
    EXPECT_GE(g_handler_calls, 1);
    auto kept = kept_lines();
    EXPECT_NE(std::find(kept.begin(), kept.end(), c.message), kept.end()) << c.message;
    EXPECT_NE(std::find(kept.begin(), kept.end(), "Unable to QELT connect to: orvo_ops"),
              kept.end());
    EXPECT_EQ(fakedb::state().opened, 0);
  }
}

TEST_F(QeltConn, NoPasswordFileFlagUsesAnEmptyPassword) {
  // The flag skips the password files, so erin connects with an empty password.
  pravel_setup(1, PRAVEL_ITEM_NO_PASSWORD_FILE, "");
  connect_user("erin");  // no password file exists for erin
  EXPECT_EQ(qelt_connected(1), QELT_CONNECTED);
  EXPECT_EQ(fakedb::state().login_password, "");
}

// The command time-out item reaches the DB client before the connection
// is opened, so that it bounds every read after the login; without it
// the client's setting is left alone.
TEST_F(QeltConn, CommandTimeOutIsSetBeforeConnecting) {
  pravel_setup(1, PRAVEL_ITEM_USER, "calread");
  pravel_setup(1, PRAVEL_ITEM_PASSWORD, "tuvelmark");
  // The trailing blank is trimmed, giving dbsettime(1800).
  pravel_setup(1, PRAVEL_ITEM_CMD_TIMEOUT, "1800 ");
  pravel_query_setup(1, "m", 1, QELT_SQL, "srv", "db", nullptr);
  // Only the two named calls are kept, in call order, so index 0 proves dbsettime came first.
  auto log = fakedb::calls({"dbsettime", "dbopen"});
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "dbsettime(1800)");
  EXPECT_EQ(log[1].rfind("dbopen(", 0), 0u);

  SetUp();
  pravel_setup(1, PRAVEL_ITEM_NO_PASSWORD_FILE, "");
  pravel_query_setup(1, "m", 1, QELT_SQL, "srv", "db", nullptr);
  // With no time-out item set, no dbsettime call is made at all.
  EXPECT_TRUE(fakedb::calls({"dbsettime"}).empty());
}

TEST_F(QeltConn, ServerAndDatabaseNamesFromTheEnvironment) {
  // A server or database name that is an environment variable is replaced by its value; the server
  // is then upper-cased (REALSRV) and the database lower-cased (other_db).
  setenv("SRVX", "realsrv", 1);
  setenv("ORVO_OPS", "Other_DB", 1);
  pravel_setup(1, PRAVEL_ITEM_USER, "calread");
  pravel_setup(1, PRAVEL_ITEM_PASSWORD, "tuvelmark");
  pravel_setup(1, PRAVEL_ITEM_APP_NAME, "quorel");
  pravel_query_setup(1, "m", 1, QELT_SQL, "srvx", "orvo_ops", nullptr);
  EXPECT_EQ(fakedb::state().server, "REALSRV");
  EXPECT_EQ(fakedb::state().database, "other_db");
  EXPECT_EQ(fakedb::state().login_app, "quorel");

  // An empty server and any name beginning with MERROW_1 take DSQUERY, upper-cased to DSQ;
  // "MERROW_1_B" shows that the match is on the prefix.
  for (const char* srv : {"", "MERROW_1", "MERROW_1_B"}) {
    SetUp();
    setenv("DSQUERY", "dsq", 1);
    pravel_setup(1, PRAVEL_ITEM_NO_PASSWORD_FILE, "");
    pravel_query_setup(1, "m", 1, QELT_SQL, srv, "orvo_ops", nullptr);
    EXPECT_EQ(fakedb::state().server, "DSQ") << srv;
  }
}

// A login name longer than its field is refused before anything reaches
// the DB client, never cut: cut, it would name another server, database or
// user.  Names that just fit connect.
TEST_F(QeltConn, NamesLongerThanTheLoginTakesAreRefused) {
  struct Case {
    std::string server, database, user, password, app, dsquery, message;
  };
  // Each value sits exactly at its field limit: server and database 31, user 30, password 32,
  // application 31.
  const std::string s31(31, 's'), d31(31, 'd'), u30(30, 'u'), p32(32, 'p'), a31(31, 'a');
  // Each failing case is one character over. The second shows that a server taken from DSQUERY is
  // checked too, and reported as given rather than upper-cased. The password message never shows
  // the value.
  const Case cases[] = {
      {s31 + "x", "db", "u", "p", "", "",
       "Server name <" + std::string(31, 'S') + "X> is longer than 31 characters"},
      {"", "db", "u", "p", "", s31 + "x",
       "Server name <" + s31 + "x> is longer than 31 characters"},
      {"srv", d31 + "x", "u", "p", "", "", "Database name <" + d31 + "x> is longer than 31 characters"},
      {"srv", "db", u30 + "x", "p", "", "", "User name <" + u30 + "x> is longer than 30 characters"},
      {"srv", "db", "u", p32 + "x", "", "", "Password is longer than 32 characters"},
      {"srv", "db", "u", "p", a31 + "x", "", "Application name <" + a31 + "x> is longer than 31 characters"},
      {s31, d31, u30, p32, a31, "", ""},
  };
  for (const Case& c : cases) {
    SetUp();
    if (!c.dsquery.empty()) setenv("DSQUERY", c.dsquery.c_str(), 1);
    pravel_setup(1, PRAVEL_ITEM_USER, c.user.c_str());
    pravel_setup(1, PRAVEL_ITEM_PASSWORD, c.password.c_str());
    if (!c.app.empty()) pravel_setup(1, PRAVEL_ITEM_APP_NAME, c.app.c_str());
    pravel_query_setup(1, "m", 1, QELT_SQL, c.server.c_str(), c.database.c_str(), counting_handler);
    if (c.message.empty()) {
      EXPECT_EQ(qelt_connected(1), QELT_CONNECTED);
      // The 31-character server arrives upper-cased, and the other values arrive unchanged.
      EXPECT_EQ(fakedb::state().server, std::string(31, 'S'));
      EXPECT_EQ(fakedb::state().database, d31);
      EXPECT_EQ(fakedb::state().login_user, u30);
      EXPECT_EQ(fakedb::state().login_password, p32);
      EXPECT_EQ(fakedb::state().login_app, a31);
      continue;
    }
    EXPECT_EQ(qelt_connected(1), QELT_FREE) << c.message;
    EXPECT_GE(g_handler_calls, 1) << c.message;
    std::string kept;  // the report lines joined (a long text is split at blanks)
    for (const std::string& line : kept_lines()) kept += line;
    EXPECT_NE(kept.find(c.message), std::string::npos) << c.message << "\n" << kept;
    // The refusal happens before dblogin, so nothing reaches the DB client.
    EXPECT_TRUE(fakedb::calls({"dblogin", "dbopen"}).empty()) << c.message;
  }
}

TEST_F(QeltConn, MissingDsqueryFailsTheConnect) {
  pravel_setup(1, PRAVEL_ITEM_NO_PASSWORD_FILE, "");
  // With an empty server and DSQUERY unset, the connect fails and slot 1 stays free.
  pravel_query_setup(1, "m", 1, QELT_SQL, "", "orvo_ops", counting_handler);
  EXPECT_EQ(qelt_connected(1), QELT_FREE);
  auto kept = kept_lines();
  EXPECT_NE(std::find(kept.begin(), kept.end(),
                      "Couldn't translate default server name environment variable (DSQUERY)"),
            kept.end());
}

TEST_F(QeltConn, OpenAndUseFailures) {
  for (bool open_fails : {true, false}) {
    SetUp();
    // The first pass fails at dbopen and the second at dbuse, after dbopen has succeeded.
    fakedb::state().open_fails = open_fails;
    fakedb::state().use_fails = !open_fails;
    pravel_setup(1, PRAVEL_ITEM_NO_PASSWORD_FILE, "");
    // The messages show the server upper-cased (SRV1) and the database lower-cased (orvo_ops).
    pravel_query_setup(1, "m", 1, QELT_SQL, "srv1", "Orvo_Ops", counting_handler);
    EXPECT_EQ(qelt_connected(1), QELT_FREE);
    auto kept = kept_lines();
    const char* msg = open_fails ? "Couldn't connect with server <SRV1>"
                                 : "Cannot access database <orvo_ops> on server <SRV1>";
    EXPECT_NE(std::find(kept.begin(), kept.end(), msg), kept.end()) << msg;
    // The login record is freed either way.
    auto logins = fakedb::calls({"dblogin"});
    // Every dblogin is matched by a dbloginfree on both failure paths.
    EXPECT_EQ(std::count(logins.begin(), logins.end(), "dblogin"),
              std::count(logins.begin(), logins.end(), "dbloginfree"));
  }
}

TEST_F(QeltConn, ConnectionNumbersAreRangeChecked) {
  // Reports are suppressed while the out-of-range numbers -1 and 11 are tried; each call returns
  // -1, except qelt_is_demand_connection, which returns 0.
  qelt_suppress(1);
  qelt_set_report_level(QELT_ERR);
  for (int n : {-1, 11}) {
    EXPECT_EQ(qelt_connected(n), -1);
    EXPECT_EQ(qelt_get_exec(n), -1);
    EXPECT_EQ(qelt_query(n, "x"), -1);
    EXPECT_EQ(qelt_close_query(n), -1);
    EXPECT_EQ(qelt_is_demand_connection(n), 0);
  }
  qelt_suppress(0);
  // With reports back on, the invalid number leaves a kept line.
  qelt_connected(11);
  auto kept = kept_lines();
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.back(), "11 is an invalid process number");
  // pravel_setup does not return -1 on a bad number; it ends the process with code 1.
  EXPECT_EXIT(pravel_setup(12, PRAVEL_ITEM_USER, "u"), ::testing::ExitedWithCode(1),
              "12 is an invalid process number");
}

TEST_F(QeltConn, CallOnANeverConnectedSlotEndsTheProcess) {
  // A pravel call on slot 2, which was never connected, ends the process instead of returning.
  EXPECT_EXIT(pravel_get_exec(2), ::testing::ExitedWithCode(1), "Invalid DBMS connection");
}

TEST_F(QeltConn, WrongQueryLanguageRunsTheHandler) {
  pravel_setup(1, PRAVEL_ITEM_NO_PASSWORD_FILE, "");
  pravel_query_setup(1, "m", 1, QELT_SQL, "SRV1", "db", counting_handler);
  qelt_close_query(1);
  // Query language 2 is refused, the handler stored for slot 1 runs once, and the last kept line
  // names the fault.
  pravel_query_setup(1, "m", 2, 1, "SRV1", "db", nullptr);
  EXPECT_EQ(g_handler_calls, 1);
  auto kept = kept_lines();
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.back(), "Invalid query language type");
}

TEST_F(QeltConn, SlotsAndHandlers) {
  int conn = 5;
  // Slot 5 is neither demanded nor connected, so the handler goes to the lowest free slot, 0,
  // which stays free.
  EXPECT_EQ(qelt_establish_error_handler(&conn, counting_handler), 0);
  EXPECT_EQ(conn, 0);  // neither demanded nor connected: the lowest free slot
  qelt_demand_connection(5);
  conn = 5;
  // Once slot 5 is demanded, the handler stays on 5 and the demand is not used up.
  EXPECT_EQ(qelt_establish_error_handler(&conn, counting_handler), 0);
  EXPECT_EQ(conn, 5);
  EXPECT_EQ(qelt_is_demand_connection(5), 1);
  int next = -1;
  // Slot 0 only got a handler and is still free, so it is still the lowest free number.
  EXPECT_EQ(qelt_get_next_proc_num(&next), 0);
  EXPECT_EQ(next, 0);

  pravel_setup(1, PRAVEL_ITEM_NO_PASSWORD_FILE, "");
  // A successful connect makes slot 1 the current process.
  EXPECT_EQ(pravel_connect(1, 4, "SRV1", "db", nullptr), 0);
  EXPECT_EQ(qelt_get_current_process(), 1);
  qelt_suppress(1);
  // Connecting slot 1 again is refused because the slot is already connected.
  EXPECT_EQ(pravel_connect(1, 4, "SRV1", "db", nullptr), -1);  // connection already exists
  qelt_suppress(0);
  EXPECT_EQ(qelt_disconnect_dbms(1), 0);
  EXPECT_EQ(qelt_connected(1), QELT_FREE);
  // Disconnecting frees slot 1 and closes its connection exactly once.
  EXPECT_EQ(fakedb::calls({"dbclose"}).size(), 1u);
}

// A number is never connected twice.  The demand of qelt_demand_connection
// lasts for the next connect only: a second demand of a connected number
// is refused through the handler, the first connection left open and
// working, and a plain connect after a demanded one takes the lowest free
// number whatever *conn holds.  The DB client allows two connections, as
// with dbsetmaxprocs(2): a second connection opened over the first would
// leave no room for the plain connect.
TEST_F(QeltConn, ADemandLastsForOneConnectAndANumberIsConnectedOnce) {
  // The fake client allows two connections at a time.
  fakedb::state().max_open = 2;
  // The scripted answer returns one row with n = 7 for a query starting "select n".
  fakedb::script(fakedb::answer("select n", fakedb::result({"n"}, {{"7"}})));
  int conn = 1;
  qelt_demand_connection(1);
  ASSERT_EQ(qelt_establish_error_handler(&conn, counting_handler), 0);
  // The demanded connect keeps number 1 and uses up the demand.
  ASSERT_EQ(qelt_connect_dbms(4, "db", "SRV1", "u", "p", &conn), 0);
  EXPECT_EQ(conn, 1);
  EXPECT_EQ(qelt_is_demand_connection(1), 0);

  qelt_demand_connection(1);
  // A second demand on connected slot 1 fails through the handler; the demand is cleared and no
  // second dbopen happens.
  EXPECT_EQ(qelt_connect_dbms(4, "db", "SRV1", "u", "p", &conn), -1);
  EXPECT_EQ(g_handler_calls, 1);
  EXPECT_EQ(kept().back(), "connection already exists");
  EXPECT_EQ(qelt_get_current_process(), 1);
  EXPECT_EQ(qelt_is_demand_connection(1), 0);
  EXPECT_EQ(fakedb::state().opened, 1);
  EXPECT_EQ(qelt_connected(1), QELT_CONNECTED);
  // The first connection still runs queries after the refused connect.
  ASSERT_EQ(qelt_query_setup(1, "m", 1), 0);
  qelt_query(1, "select n from t");
  int n = 0;
  ASSERT_EQ(qelt_bind_int(1, "n", &n), 0);
  // get_exec returns 0 for the row, which binds n = 7, then 1 when there are no more rows.
  EXPECT_EQ(pravel_get_exec(1), 0);
  EXPECT_EQ(n, 7);
  EXPECT_EQ(pravel_get_exec(1), 1);
  EXPECT_EQ(qelt_close_query(1), 0);

  // *conn still holds 1, which no demand names now.
  ASSERT_EQ(qelt_connect_dbms(4, "db", "SRV1", "u", "p", &conn), 0);
  // Without a demand, the connect ignores the 1 in conn and takes slot 0.
  EXPECT_EQ(conn, 0);
  EXPECT_EQ(g_handler_calls, 1);
  EXPECT_EQ(fakedb::state().opened, 2);
  // Both connections are open together, which max_open = 2 allows.
  EXPECT_EQ(fakedb::state().open_now, 2);
  EXPECT_EQ(qelt_disconnect_dbms(0), 0);
  EXPECT_EQ(qelt_disconnect_dbms(1), 0);
  EXPECT_EQ(fakedb::state().open_now, 0);

  // A demanded connect that fails uses its demand up too.
  fakedb::state().open_fails = true;
  // Slot 3 is demanded and gets the handler, but the connect fails at dbopen.
  qelt_demand_connection(3);
  conn = 3;
  ASSERT_EQ(qelt_establish_error_handler(&conn, counting_handler), 0);
  EXPECT_EQ(qelt_connect_dbms(4, "db", "SRV1", "u", "p", &conn), -1);
  EXPECT_EQ(g_handler_calls, 2);
  // The failed connect leaves slot 3 free and its demand cleared.
  EXPECT_EQ(qelt_connected(3), QELT_FREE);
  EXPECT_EQ(qelt_is_demand_connection(3), 0);
  fakedb::state().open_fails = false;
  ASSERT_EQ(qelt_connect_dbms(4, "db", "SRV1", "u", "p", &conn), 0);
  // The retry has no demand, so it takes the lowest free slot, 0, not 3.
  EXPECT_EQ(conn, 0);
}

}  // namespace
