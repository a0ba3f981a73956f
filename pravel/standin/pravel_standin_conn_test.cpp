// Connection numbers through the access layer and the real DB client
// against the stand-in server: a number is connected once.  A process of
// its own: the DB client reads its installation (and so the server's
// address) once per process, and this test bounds its connections.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dblib/dblib.h"
#include "pravel/pravel.h"
#include "standin/standin.h"

namespace {

int g_failures = 0;
void count_failure() { ++g_failures; }

std::vector<std::string> kept_lines() {
  std::vector<std::string> out;
  char line[81];
  while (qelt_get_msg(line) == 0) out.emplace_back(line);
  return out;
}

bool kept_has(const std::string& text) {
  for (const std::string& l : kept_lines())
    if (l.find(text) != std::string::npos) return true;
  return false;
}

int server_events(const standin::StandinServer& srv, const std::string& event) {
  int n = 0;
  for (const standin::LogLine& l : srv.log()) n += l.event == event;
  return n;
}

// One value asked of the server on `conn`; -1 when the query fails.
int ask(int conn, const char* sql) {
  if (qelt_query_setup(conn, "conn", 1) != 0 || qelt_query(conn, sql) != 0) return -1;
  int n = -1;
  if (qelt_bind_int(conn, "n", &n) != 0) return -1;
  int r;
  while ((r = pravel_get_exec(conn)) == 0) {
  }
  qelt_close_query(conn);
  return r == 1 ? n : -1;
}

int connect(int* conn) {
  return qelt_connect_dbms(4, "orvo_ops", "ORVO_TEST", "calread", "tuvelmark", conn);
}

}  // namespace

// With the DB client allowing two connections (dbsetmaxprocs(2)): a
// demanded number connects once; demanded again while it is connected,
// it is refused through the handler and its connection goes on working
// (no second connection is opened over it); a plain connect then takes
// the lowest free number, for which the client still has room.
TEST(PravelStandinConn, ANumberIsConnectedOnce) {
  auto srv = std::make_unique<standin::StandinServer>(standin::ServerOptions{});
  ::setenv("MERROW", srv->make_home("ORVO_TEST").c_str(), 1);
  ASSERT_EQ(dbsetmaxprocs(2), SUCCEED);

  int conn = 1;
  EXPECT_EQ(qelt_demand_connection(1), 1);
  ASSERT_EQ(qelt_establish_error_handler(&conn, count_failure), 0);
  ASSERT_EQ(connect(&conn), 0);
  EXPECT_EQ(conn, 1);
  EXPECT_EQ(ask(1, "select 41 + 1 n"), 42);

  EXPECT_EQ(qelt_demand_connection(1), 1);
  EXPECT_EQ(connect(&conn), -1);
  EXPECT_EQ(g_failures, 1);
  EXPECT_TRUE(kept_has("connection already exists"));
  EXPECT_EQ(qelt_connected(1), QELT_CONNECTED);
  EXPECT_EQ(ask(1, "select 43 n"), 43);
  EXPECT_EQ(server_events(*srv, "connect"), 1);

  ASSERT_EQ(connect(&conn), 0);  // *conn holds 1 still
  EXPECT_EQ(conn, 0);
  EXPECT_EQ(g_failures, 1);
  EXPECT_EQ(ask(0, "select 44 n"), 44);
  EXPECT_EQ(ask(1, "select 45 n"), 45);
  EXPECT_EQ(server_events(*srv, "connect"), 2);

  EXPECT_EQ(qelt_disconnect_dbms(0), 0);
  EXPECT_EQ(qelt_disconnect_dbms(1), 0);
  EXPECT_EQ(g_failures, 1);
  srv.reset();
  ::unsetenv("MERROW");
}
