// The DB client against the stand-in server: logins (clear, encrypted,
// refused), batches and options as the server logs them, dbuse with its
// recovery retry, a second language from the installation tree, and every
// scripted misbehaviour ending in the client error it calls for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ocs/dblib/db_internal.h"
#include "ocs/dblib/testing/db_testpeer.h"
#include "platform/clock.h"
#include "platform/wait_log.h"
#include "standin/standin.h"

using testpeer::errors;
using testpeer::messages;
using testpeer::reset_handlers;
using testpeer::run_batch;
using testpeer::saw_error;

namespace {

class Standin : public ::testing::Test {
 protected:
  void SetUp() override { testpeer::client_setup(); }
  void TearDown() override {
    testpeer::client_teardown();
    // This resets the interfaces file that start() chose; without it, a later test would still
    // look up SERVER in this test's home.
    dbsetifile(nullptr);
    ::unsetenv("MERROW");
    dbsethome(nullptr);
  }
  // Starts a server with `script` and points the client at it as SERVER.
  void start(const std::string& script = "") {
    standin::ServerOptions o;
    o.script = script;
    // Assigning a new server releases the previous one held by srv_.
    srv_ = std::make_unique<standin::StandinServer>(o);
    home_ = srv_->make_home("SERVER");
    ::setenv("MERROW", home_.c_str(), 1);
    dbsetifile((home_ + "/interfaces").c_str());
  }
  // Login options are set only when given, so a null language or a packet of 0 leaves the client's
  // defaults. The login record is freed whether or not dbopen succeeds, and a failed open returns
  // nullptr.
  DBPROCESS* open(const char* user = "calread", const char* pwd = "tuvelmark", bool encrypt = false,
                  const char* lang = nullptr, long packet = 0) {
    LOGINREC* l = dblogin();
    DBSETLUSER(l, user);
    DBSETLPWD(l, pwd);
    DBSETLAPP(l, "dblib_standin_test");
    if (encrypt) DBSETLENCRYPT(l, TRUE);
    if (lang) DBSETLNATLANG(l, lang);
    if (packet) DBSETLPACKET(l, packet);
    DBPROCESS* db = dbopen(l, "SERVER");
    dbloginfree(l);
    return db;
  }
  std::unique_ptr<standin::StandinServer> srv_;
  std::string home_;
};

TEST_F(Standin, ClearAndEncryptedLoginsAndWrongPassword) {
  start();
  DBPROCESS* db = open();
  // The first recorded client error is streamed with the failure, with a guard for when none was
  // recorded.
  ASSERT_NE(db, nullptr) << (errors().empty() ? "" : errors()[0].text);
  EXPECT_EQ(dbwire(db), 7);
  EXPECT_STREQ(dbname(db), "master");
  dbclose(db);
  db = open("calread", "tuvelmark", true);
  ASSERT_NE(db, nullptr) << (errors().empty() ? "" : errors()[0].text);
  dbclose(db);
  // A wrong password is refused with DBERR_BADLOGIN both in clear and encrypted; the error list is
  // cleared between attempts so the second check sees only the second refusal.
  EXPECT_EQ(open("calread", "wrong"), nullptr);
  EXPECT_TRUE(saw_error(DBERR_BADLOGIN));
  errors().clear();
  EXPECT_EQ(open("calread", "wrong", true), nullptr);
  EXPECT_TRUE(saw_error(DBERR_BADLOGIN));
  // Only the server's log shows that the encrypted flag actually reached it, hence the search for
  // encrypted=1 in a login line.
  bool encrypted_seen = false;
  for (const standin::LogLine& l : srv_->log())
    if (l.event == "login" && l.detail.find("encrypted=1") != std::string::npos) encrypted_seen = true;
  EXPECT_TRUE(encrypted_seen);
}

TEST_F(Standin, BatchesOptionsAndUseReachTheServer) {
  start();
  DBPROCESS* db = open();
  ASSERT_NE(db, nullptr);
  // The option is queued as a batch and sent by the following dbsqlexec; its results are drained
  // so the connection is free for dbuse.
  ASSERT_EQ(dbsetopt(db, DBTEXTSIZE, "500000", 0), SUCCEED);
  EXPECT_EQ(dbsqlexec(db), SUCCEED);
  while (dbresults(db) == SUCCEED) {
  }
  EXPECT_EQ(dbuse(db, "orvo_ops"), SUCCEED);
  EXPECT_STREQ(dbname(db), "orvo_ops");
  EXPECT_TRUE(run_batch(db, "create table t1 (a varchar(10) null)"));
  EXPECT_TRUE(run_batch(db, "insert into t1 values (\"one\") insert into t1 values (\"two\")"));
  ASSERT_EQ(dbcmd(db, "select a from t1 order by a"), SUCCEED);
  ASSERT_EQ(dbsqlexec(db), SUCCEED);
  ASSERT_EQ(dbresults(db), SUCCEED);
  std::vector<std::string> got;
  while (dbnextrow(db) == REG_ROW)
    got.emplace_back(reinterpret_cast<char*>(dbdata(db, 1)), static_cast<size_t>(dbdatlen(db, 1)));
  EXPECT_EQ(got, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(dbcount(db), 2);
  EXPECT_EQ(dbresults(db), NO_MORE_RESULTS);
  EXPECT_EQ(dbuse(db, "nosuchdb"), FAIL);
  dbclose(db);
  std::vector<std::string> b = srv_->batches();
  // The set batch arrives first with its trailing newline and the use batch third; b[1] is left
  // unchecked.
  ASSERT_GE(b.size(), 3u);
  EXPECT_EQ(b[0], "set textsize 500000\n");
  EXPECT_EQ(b[2], "use orvo_ops");
}

TEST_F(Standin, UseRetriesThroughRecoveryAndDeadlockIsReported) {
  // Per the script counts, the first two "use orvo_ops" batches draw error 922 and the first
  // "select 1205" draws error 1205. That gives the 2 pauses and 3 use batches checked below.
  start("batch \"use orvo_ops\" error 922 14 times 2\nbatch \"select 1205\" error 1205 13 times 1\n");
  DBPROCESS* db = open();
  ASSERT_NE(db, nullptr);
  messages().clear();
  {
    // Two retries, each after a pause of a second.
    platform_testing::WaitLog waits;
    EXPECT_EQ(dbuse(db, "orvo_ops"), SUCCEED);
    // Only pauses are counted: two retries, each preceded by a 1.0 second pause.
    const std::vector<platform::PlatWait> pauses = waits.of(platform::PlatWait::Kind::kPause);
    ASSERT_EQ(pauses.size(), 2u);
    for (const platform::PlatWait& p : pauses) EXPECT_EQ(p.seconds, 1.0);
  }
  // The retried errors must not reach the message handler.
  for (const testpeer::Seen& m : messages()) EXPECT_NE(m.number, 922);
  dbcmd(db, "select 1205");
  EXPECT_EQ(dbsqlexec(db), FAIL);
  EXPECT_TRUE(saw_error(DBERR_SRVERR));
  bool deadlock = false;
  for (const testpeer::Seen& m : messages()) deadlock |= m.number == 1205;
  EXPECT_TRUE(deadlock);
  // The deadlock fails the batch with DBERR_SRVERR and message 1205, yet the connection stays
  // alive and runs the next batch.
  EXPECT_FALSE(dbdead(db));
  EXPECT_TRUE(run_batch(db, "select 1"));
  dbclose(db);
  int uses = 0;
  for (const std::string& s : srv_->batches()) uses += s == "use orvo_ops";
  // The 3 uses are the first attempt plus its two retries.
  EXPECT_EQ(uses, 3);
}

TEST_F(Standin, RefusedLoginAndUnknownServerAndClosedPort) {
  // Only the first login is refused, so the second open in this test succeeds.
  start("login refuse times 1\n");
  EXPECT_EQ(open(), nullptr);
  EXPECT_TRUE(saw_error(DBERR_BADLOGIN));
  DBPROCESS* db = open();
  EXPECT_NE(db, nullptr);
  dbclose(db);
  errors().clear();
  // One login record serves both failed opens and is freed at the end.
  LOGINREC* l = dblogin();
  EXPECT_EQ(dbopen(l, "NOSUCHSERVER"), nullptr);
  EXPECT_TRUE(saw_error(DBERR_NOSERVER));
  std::string ifile = home_ + "/interfaces2";
  // The CLOSED entry names a port obtained from free_port, so the open ends in DBERR_CONNFAIL
  // rather than a login error.
  standin::write_text_file(ifile, standin::interfaces_entry("CLOSED", standin::free_port(), 1, 2));
  dbsetifile(ifile.c_str());
  EXPECT_EQ(dbopen(l, "CLOSED"), nullptr);
  EXPECT_TRUE(saw_error(DBERR_CONNFAIL));
  dbloginfree(l);
}

// One scripted misbehaviour: a name for failure messages, the server script, the SQL that triggers
// it and the client error expected.
struct Breach {
  const char* name;
  const char* script;
  const char* sql;
  int error;
};

TEST_F(Standin, ScriptedMisbehaviourEndsInClientError) {
  const Breach cases[] = {
      {"length above packet size", "batch \"big\" badlength big", "select 'big'", DBERR_READFAIL},
      {"length below 8", "batch \"small\" badlength small", "select 'small'", DBERR_READFAIL},
      {"unknown token", "batch \"tok\" badtoken 0x05", "select 'tok'", DBERR_BADTOKEN},
      {"unknown token among rows", "batch \"rows\" badtoken 0x07 rows", "select 'rows' union select 'x'", DBERR_BADTOKEN},
      {"close", "batch \"shut\" close", "select 'shut'", DBERR_EOFSRV},
      {"close mid-packet", "batch \"mid\" closemid", "select 'mid'", DBERR_EOFSRV},
  };
  for (const Breach& b : cases) {
    // A fresh server and fresh handlers for each case keep one case's script and state out of the
    // next.
    reset_handlers();
    start(b.script);
    DBPROCESS* db = open();
    ASSERT_NE(db, nullptr) << b.name;
    EXPECT_FALSE(run_batch(db, b.sql)) << b.name;
    EXPECT_TRUE(saw_error(b.error)) << b.name;
    // Unlike the deadlock, every breach of the protocol leaves the connection dead.
    EXPECT_TRUE(dbdead(db)) << b.name;
    dbclose(db);
    srv_.reset();
  }
  // For the login cases the sql field is unused, because the open itself fails.
  const Breach logins[] = {
      {"login length above packet size", "login badlength big", "", DBERR_READFAIL},
      {"login unknown token", "login badtoken 0x09", "", DBERR_BADTOKEN},
      {"login close mid-packet", "login closemid", "", DBERR_EOFSRV},
  };
  for (const Breach& b : logins) {
    reset_handlers();
    start(b.script);
    EXPECT_EQ(open(), nullptr) << b.name;
    EXPECT_TRUE(saw_error(b.error)) << b.name;
    srv_.reset();
  }
}

TEST_F(Standin, SilenceEndsInTimeOutOrCancel) {
  start("batch \"hush\" silent 30\n");
  DBPROCESS* db = open();
  ASSERT_NE(db, nullptr);
  // The 5 second limit is far below the server's 30 seconds of silence, so the client times out
  // first.
  dbsettime(5);
  // Cancelling through the time-out answer keeps the connection usable.
  testpeer::g_err_answer = INT_TIMEOUT;
  {
    // It waits its 5 seconds for the silent server (the time-outs of its
    // polls until it raises the error), not the server's 30.
    static platform_testing::WaitLog* waits = nullptr;
    // These are static because dberrhandle takes a plain function pointer, and only a capture-less
    // lambda converts to one; the handler reaches them without capturing.
    static double waited = -1;
    platform_testing::WaitLog log;
    waits = &log;
    dberrhandle([](DBPROCESS* d, int severity, int dberr, int oserr, char* text, char* ostext) {
      // Only the first time-out records the total of the poll time-outs waited so far, which
      // should add up to 5 seconds.
      if (dberr == DBERR_TIMEOUT && waited < 0) waited = waits->seconds_of(platform::PlatWait::Kind::kTimeout);
      return testpeer::record_error(d, severity, dberr, oserr, text, ostext);
    });
    dbcmd(db, "select 'hush'");
    EXPECT_EQ(dbsqlexec(db), FAIL);
    // The recording handler is restored before log leaves scope, since waits points at it.
    dberrhandle(testpeer::record_error);
    EXPECT_EQ(waited, 5.0);
  }
  EXPECT_TRUE(saw_error(DBERR_TIMEOUT));
  EXPECT_FALSE(dbdead(db));
  testpeer::g_err_answer = INT_CANCEL;
  // The time-out mark is cleared by hand and the limit lifted before "select 2" shows the
  // connection still works.
  db->status &= ~DBST_TIMEDOUT;
  dbsettime(0);
  EXPECT_TRUE(run_batch(db, "select 2"));
  // Answered with a cancel, the time-out marks the connection dead.
  dbsettime(5);
  dbcmd(db, "select 'hush' -- again");
  EXPECT_EQ(dbsqlexec(db), FAIL);
  EXPECT_TRUE(dbdead(db));
  dbclose(db);
  // A silent login ends with the login time-out.
  reset_handlers();
  srv_.reset();
  start("login silent 30\n");
  // The login itself now waits at most 3 seconds before DBERR_TIMEOUT.
  dbsetlogintime(3);
  EXPECT_EQ(open(), nullptr);
  EXPECT_TRUE(saw_error(DBERR_TIMEOUT));
}

TEST_F(Standin, SecondLanguageAndGrantedPacketSize) {
  start();
  DBPROCESS* db = open("calread", "tuvelmark", false, "italian", 2048);
  ASSERT_NE(db, nullptr) << (errors().empty() ? "" : errors()[0].text);
  EXPECT_STREQ(dbgetnatlang(db), "italian");
  // Both the error text and the month names come from the Italian files, not the default language.
  EXPECT_STREQ(db__geterrstr(db, DBERR_BADLOGIN), "Login non corretto.");
  const char* months[12];
  db__getmonthlist(db, months);
  EXPECT_STREQ(months[0], "gennaio");
  EXPECT_EQ(db->pktsize, 2048);
  // A 3000 character batch cannot fit in one 2048 byte packet, so the log must show a full packet
  // of length=2048.
  std::string big = "select '" + std::string(3000, 'w') + "'";
  EXPECT_TRUE(run_batch(db, big.c_str()));
  dbclose(db);
  bool big_packet = false;
  for (const standin::LogLine& l : srv_->log())
    if (l.event == "packet" && l.detail.find("length=2048") != std::string::npos) big_packet = true;
  EXPECT_TRUE(big_packet);
}

TEST_F(Standin, RedirectedLoginReconnectsToTheNamedNode) {
  start("login redirect 127.0.0.1 times 1\n");
  DBPROCESS* db = open();
  ASSERT_NE(db, nullptr);
  EXPECT_TRUE(run_batch(db, "select 1"));
  dbclose(db);
  int logins = 0;
  for (const standin::LogLine& l : srv_->log()) logins += l.event == "login";
  EXPECT_EQ(logins, 2);
  // A server that redirects every login is given up, not followed for ever.
  srv_.reset();
  reset_handlers();
  // Without a count in the script every login is redirected, and the open ends in DBERR_BADLOGIN.
  start("login redirect 127.0.0.1\n");
  EXPECT_EQ(open(), nullptr);
  EXPECT_TRUE(saw_error(DBERR_BADLOGIN));
}

}  // namespace
