// A connection to the stand-in server seen through its accessors: its
// socket, availability and buffered answers, a batch sent without waiting
// (dbsqlsend), the command buffer and queued options as nodes and printed,
// the column records of a result, the connection numbers and their limit,
// and the busy and idle routines called while the client waits.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "standin_fixture.h"

using namespace standin_client;

namespace {

class Connection : public StandinClient {
 protected:
  void TearDown() override {
    dbsetmaxprocs(25);
    StandinClient::TearDown();
  }
};

// What dbfprstring writes into a file.
std::string fprinted(DBSTRING* nodes, int linenumbers, int* count) {
  std::FILE* f = std::tmpfile();
  *count = dbfprstring(f, nodes, linenumbers);
  std::rewind(f);
  std::string out;
  int c;
  while ((c = std::fgetc(f)) != EOF) out += static_cast<char>(c);
  std::fclose(f);
  return out;
}

TEST_F(Connection, DescriptorsAreTheSocketToTheServer) {
  start("create table t (a int);");
  DBPROCESS* db = open();
  ASSERT_NE(db, nullptr);
  for (int fd : {dbiordesc(db), dbiowdesc(db)}) {
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    ASSERT_EQ(::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len), 0);
    EXPECT_EQ(ntohs(peer.sin_port), srv_->port());
    EXPECT_EQ(ntohl(peer.sin_addr.s_addr), INADDR_LOOPBACK);
  }
  dbclose(db);
}

TEST_F(Connection, ABatchSentWithoutWaitingIsReadWhenAsked) {
  start("create table t (a int); insert into t values (7);", {}, "batch \"zor_slow\" silent 10\n");
  DBPROCESS* db = open();
  ASSERT_NE(db, nullptr);
  // Fresh from the login: free for a batch, nothing pending.
  EXPECT_EQ(dbisavail(db), TRUE);
  EXPECT_EQ(dbrbuf(db), TRUE);
  ASSERT_EQ(dbcmd(db, "select a zor_slow from t"), SUCCEED);
  EXPECT_EQ(dbisavail(db), FALSE);  // a command is being built
  ASSERT_EQ(dbsqlsend(db), SUCCEED);
  // The server is still silent: results are pending and none is here.
  EXPECT_EQ(dbrbuf(db), FALSE);
  // A second batch may not go while the first one's results are unread.
  ASSERT_EQ(dbcmd(db, "select 2"), SUCCEED);
  EXPECT_EQ(dbsqlsend(db), FAIL);
  EXPECT_EQ(last_error(), DBERR_RESPEND);
  ASSERT_EQ(dbsqlok(db), SUCCEED);
  ASSERT_EQ(dbresults(db), SUCCEED);
  DBINT a = 0;
  ASSERT_EQ(dbbind(db, 1, INTBIND, 0, reinterpret_cast<BYTE*>(&a)), SUCCEED);
  EXPECT_EQ(dbnextrow(db), REG_ROW);
  EXPECT_EQ(a, 7);
  EXPECT_EQ(dbnextrow(db), NO_MORE_ROWS);
  EXPECT_EQ(dbresults(db), NO_MORE_RESULTS);
  EXPECT_EQ(dbrbuf(db), TRUE);
  // An empty buffer is not sent.
  dbfreebuf(db);
  EXPECT_EQ(dbsqlsend(db), FAIL);
  EXPECT_EQ(last_error(), DBERR_EMPTYBUF);
  EXPECT_EQ(dbsqlsend(nullptr), FAIL);
  EXPECT_EQ(last_error(), DBERR_NULLPROC);
  // The server saw the first batch once and never the refused one.
  const std::vector<std::string> got = batches();
  EXPECT_EQ(std::count(got.begin(), got.end(), "select a zor_slow from t"), 1);
  EXPECT_EQ(std::count(got.begin(), got.end(), "select 2"), 0);
  // The connection goes on.
  EXPECT_TRUE(run_batch(db, "select 3"));
  dbclose(db);
}

TEST_F(Connection, CommandBufferAndQueuedOptionsAreNodesThatPrint) {
  start("create table t (a int);");
  DBPROCESS* db = open();
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(dbgetcmdbuf(db), nullptr);
  EXPECT_EQ(dbgetoptcmd(db), nullptr);
  ASSERT_EQ(dbcmd(db, "select 1"), SUCCEED);
  ASSERT_EQ(dbcmd(db, " + 2 zor_sum"), SUCCEED);
  DBSTRING* nodes = dbgetcmdbuf(db);
  ASSERT_NE(nodes, nullptr);
  EXPECT_EQ(dbgetstrtotlen(nodes), 8);
  ASSERT_NE(nodes->next, nullptr);
  EXPECT_EQ(dbgetstrtotlen(nodes->next), 12);
  EXPECT_EQ(nodes->next->next, nullptr);
  int count = -1;
  EXPECT_EQ(fprinted(nodes, 1, &count), "1> select 12>  + 2 zor_sum");
  EXPECT_EQ(count, 2);
  EXPECT_EQ(fprinted(nodes, 0, &count), "select 1 + 2 zor_sum");
  EXPECT_EQ(count, 0);  // only numbered nodes are counted
  EXPECT_EQ(testpeer::stdout_of([&] { count = dbprstring(nodes, 1); }), "1> select 12>  + 2 zor_sum");
  EXPECT_EQ(count, 2);
  // An option goes into the queue as its statement, sent before the batch.
  ASSERT_EQ(dbsetopt(db, DBNOCOUNT, nullptr, 0), SUCCEED);
  DBSTRING* options = dbgetoptcmd(db);
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(fprinted(options, 0, &count), "set nocount on\n");
  EXPECT_EQ(dbgetstrtotlen(options), 15);
  // dbsendopts sends the queue now, as a batch of its own.
  ASSERT_EQ(dbsendopts(db), SUCCEED);
  EXPECT_EQ(dbgetoptcmd(db), nullptr);
  EXPECT_EQ(batches().back(), "set nocount on\n");
  ASSERT_EQ(dbsetopt(db, DBNOCOUNT, nullptr, 0), SUCCEED);
  ASSERT_EQ(dbsqlexec(db), SUCCEED);
  EXPECT_EQ(dbgetoptcmd(db), nullptr);
  while (dbresults(db) == SUCCEED)
    while (dbnextrow(db) == REG_ROW) {
    }
  const std::vector<std::string> got = batches();
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[got.size() - 2], "set nocount on\n");
  // The command, with the blank each queued option adds to it.
  EXPECT_EQ(got.back().rfind("select 1 + 2 zor_sum ", 0), 0u) << got.back();
  // The next command starts a new buffer.
  ASSERT_EQ(dbcmd(db, "select 4"), SUCCEED);
  EXPECT_EQ(dbgetstrtotlen(dbgetcmdbuf(db)), 8);
  EXPECT_EQ(dbgetcmdbuf(db)->next, nullptr);
  dbclose(db);
}

TEST_F(Connection, ColumnRecordsDescribeTheResultAsTheServerSentIt) {
  start("create table t (id int not null, name varchar(20), ts timestamp);"
        "insert into t (id, name) values (1, 'zor_a'), (2, 'zor_b');");
  DBPROCESS* db = open();
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(dbcmd(db, "select id, name, ts from t order by id"), SUCCEED);
  ASSERT_EQ(dbsqlexec(db), SUCCEED);
  ASSERT_EQ(dbresults(db), SUCCEED);
  testpeer::expect_columns(dbgetcols(db), {{"id", MERINT4, 7, 4, nullptr},
                                           {"name", MERVARCHAR, 2, 20, nullptr},
                                           {"ts", MERVARBINARY, 80, 8, nullptr}});
  // A row is next until the last one was read.
  EXPECT_EQ(dbmorerows(db), TRUE);
  EXPECT_EQ(dbnextrow(db), REG_ROW);
  EXPECT_EQ(dbmorerows(db), TRUE);
  EXPECT_EQ(dbnextrow(db), REG_ROW);
  EXPECT_EQ(dbmorerows(db), FALSE);
  EXPECT_EQ(dbnextrow(db), NO_MORE_ROWS);
  EXPECT_EQ(dbresults(db), NO_MORE_RESULTS);
  // Between batches there are no column records.
  EXPECT_TRUE(run_batch(db, "update t set name = 'zor_c' where id = 1"));
  EXPECT_EQ(dbgetcols(db), nullptr);
  EXPECT_EQ(dbgetcuroffset(db), -1);
  dbclose(db);
}

TEST_F(Connection, ConnectionNumbersAndTheirLimit) {
  start("create table t (a int);");
  EXPECT_EQ(dbgetmaxprocs(), 25);
  DBPROCESS* a = open();
  DBPROCESS* b = open();
  DBPROCESS* c = open();
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(dbspid(a), 0);
  EXPECT_EQ(dbspid(b), 1);
  EXPECT_EQ(dbspid(c), 2);
  // A number is the count of connections open at the opening: after a
  // close it may be given again.
  dbclose(b);
  DBPROCESS* d = open();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(dbspid(d), 2);
  // With a limit of 3, a fourth connection is refused.
  ASSERT_EQ(dbsetmaxprocs(3), SUCCEED);
  EXPECT_EQ(dbgetmaxprocs(), 3);
  EXPECT_EQ(open(), nullptr);
  EXPECT_TRUE(saw_error(DBERR_MAXPROCS));
  // A limit below 1 is refused and the limit stays.
  errors().clear();
  EXPECT_EQ(dbsetmaxprocs(0), FAIL);
  EXPECT_EQ(last_error(), DBERR_MAXPROCSLOW);
  EXPECT_EQ(dbgetmaxprocs(), 3);
  dbclose(a);
  DBPROCESS* e = open();
  EXPECT_NE(e, nullptr);
  // A dead connection has no number for the caller.
  dbsetdead(c);
  errors().clear();
  EXPECT_EQ(dbspid(c), -1);
  EXPECT_EQ(last_error(), DBERR_DEADPROC);
  dbclose(c);
  dbclose(d);
  if (e) dbclose(e);
}

// Busy and idle routines that keep their calls.
struct Waits {
  int busy = 0;
  std::vector<int> idle_results;
  std::vector<DBPROCESS*> idle_procs;
};
Waits g_waits;
int on_busy(DBPROCESS*) { return 40 + ++g_waits.busy; }
int always_interrupted(DBPROCESS*) { return 1; }
int go_on(DBPROCESS*) { return INT_CONTINUE; }
void on_idle(int busyresult, DBPROCESS* db) {
  g_waits.idle_results.push_back(busyresult);
  g_waits.idle_procs.push_back(db);
}

TEST_F(Connection, BusyAndIdleRoutinesAreCalledAroundEachWait) {
  start("create table t (a int);", {}, "batch \"zor_slow\" silent 10\n");
  DBPROCESS* db = open();
  ASSERT_NE(db, nullptr);
  g_waits = Waits{};
  ASSERT_EQ(dbsetbusy(db, on_busy), SUCCEED);
  ASSERT_EQ(dbsetidle(db, on_idle), SUCCEED);
  EXPECT_TRUE(run_batch(db, "select 1 zor_slow"));
  // Each packet read: the busy routine as the read starts, the idle routine
  // with its answer once the packet is there.
  ASSERT_GE(g_waits.busy, 1);
  std::vector<int> pairs;
  for (int i = 1; i <= g_waits.busy; ++i) pairs.push_back(40 + i);
  EXPECT_EQ(g_waits.idle_results, pairs);
  for (DBPROCESS* p : g_waits.idle_procs) EXPECT_EQ(p, db);
  // An interrupt answered with "go on" calls the busy routine again at
  // each poll while the server keeps silent; the idle routine hears its
  // last answer.
  ASSERT_EQ(dbsetinterrupt(db, always_interrupted, go_on), SUCCEED);
  g_waits = Waits{};
  EXPECT_TRUE(run_batch(db, "select 2 zor_slow"));
  EXPECT_GT(g_waits.busy, static_cast<int>(g_waits.idle_results.size()));
  ASSERT_FALSE(g_waits.idle_results.empty());
  EXPECT_EQ(g_waits.idle_results.back(), 40 + g_waits.busy);
  ASSERT_EQ(dbsetinterrupt(db, nullptr, nullptr), SUCCEED);
  // Removed, they are called no more.
  ASSERT_EQ(dbsetbusy(db, nullptr), SUCCEED);
  ASSERT_EQ(dbsetidle(db, nullptr), SUCCEED);
  g_waits = Waits{};
  EXPECT_TRUE(run_batch(db, "select 3 zor_slow"));
  EXPECT_EQ(g_waits.busy, 0);
  EXPECT_TRUE(g_waits.idle_results.empty());
  // No connection, or a dead one: refused.
  errors().clear();
  EXPECT_EQ(dbsetbusy(nullptr, on_busy), FAIL);
  EXPECT_EQ(last_error(), DBERR_NULLPROC);
  EXPECT_EQ(dbsetidle(nullptr, on_idle), FAIL);
  EXPECT_EQ(last_error(), DBERR_NULLPROC);
  dbsetdead(db);
  EXPECT_EQ(dbsetbusy(db, on_busy), FAIL);
  EXPECT_EQ(last_error(), DBERR_DEADPROC);
  EXPECT_EQ(dbsetidle(db, on_idle), FAIL);
  EXPECT_EQ(last_error(), DBERR_DEADPROC);
  dbclose(db);
}

}  // namespace
