// Tests of the reader of the result stream (db_stream.cpp): the ends of a
// command that every call reading an answer takes the same way, against
// scripted peers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_internal.h"
#include "ocs/dblib/testing/db_testpeer.h"

using namespace testpeer;

namespace {

class DbStream : public PeerTest {};

constexpr int kDoneInProc = 0xFF;

// Runs `sql` and reads its results; the count of the last, or -2 when the
// batch failed.
DBINT count_of(DBPROCESS* db, const char* sql) {
  dbcmd(db, sql);
  if (dbsqlexec(db) != SUCCEED) return -2;
  DBINT count = -2;
  while (dbresults(db) == SUCCEED) count = dbcount(db);
  return count;
}

// The peer answers the command only after an attention, and then with a
// DONEINPROC that acknowledges it and ends the batch: the batch is over
// (no token follows), and the connection goes on with the next command.
int g_interrupts = 0;
int interrupt_once(DBPROCESS*) { return g_interrupts-- > 0 ? 1 : 0; }
int cancel_it(DBPROCESS*) { return INT_CANCEL; }

TEST_F(DbStream, AcknowledgingDoneInProcAfterAnInterruptEndsTheBatch) {
  int attentions = 0;
  Peer peer([&attentions](Conn& c) {
    Bytes msg;
    if (!c.read_message(&msg)) return;
    c.send_message(login_ok(true));
    if (!c.read_message(&msg)) return;
    Packet pk;
    if (!c.read_packet(&pk) || pk.type != 6) return;
    ++attentions;
    c.send_message(done(0x20, 0, kDoneInProc));
    if (!c.read_message(&msg)) return;
    c.send_message(done(0x10, 7));
    c.read_message(&msg);
  });
  DBPROCESS* db = open_to(peer, dir_);
  ASSERT_NE(db, nullptr);
  g_interrupts = 1;
  ASSERT_EQ(dbsetinterrupt(db, interrupt_once, cancel_it), SUCCEED);
  dbcmd(db, "waitfor delay");
  EXPECT_EQ(dbsqlexec(db), SUCCEED);
  EXPECT_FALSE(dbdead(db));
  while (dbresults(db) == SUCCEED) {
  }
  EXPECT_EQ(count_of(db, "select 7"), 7);
  dbclose(db);
  peer.join();
  EXPECT_EQ(attentions, 1);
}

// An option's answer holding a DONE of an event notification (bit 0x40)
// before its last DONE: the option batch is read to its end, and the
// command after it reads its own answer.
TEST_F(DbStream, EventDoneInAnOptionAnswerIsReadPast) {
  std::vector<Bytes> got;
  Peer peer(session({cat({done(0x40), done(0)}), done(0x10, 4)}, &got));
  DBPROCESS* db = open_to(peer, dir_);
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(dbsetopt(db, DBNOCOUNT, nullptr, 0), SUCCEED);
  EXPECT_EQ(count_of(db, "update t set a = 1"), 4);
  EXPECT_FALSE(dbdead(db));
  EXPECT_FALSE(saw_error(DBERR_BADTOKEN));
  dbclose(db);
  peer.join();
  ASSERT_EQ(got.size(), 2u);
}

// An old-style server (packets of type 0x46) whose login answer holds a
// DONEINPROC with the attention bit: nothing of it is left for the text
// probe the login sends, whose DONE ends its answer, nor for the command
// after the login.
TEST_F(DbStream, AcknowledgementInALoginAnswerDoesNotReachTheNextAnswer) {
  Peer peer(
      [](Conn& c) {
        static int round = 0;
        Bytes msg;
        if (!c.read_message(&msg)) return;
        Bytes answer = cat({loginack(5, 4, 2), done(0x20, 0, kDoneInProc), done(0)});
        c.send_message(answer, 0x46);
        if (round++ == 0) {  // the client logs in again with the old login
          c.read_message(&msg);
          return;
        }
        if (!c.read_message(&msg)) return;  // the text probe
        c.send_message(done(0), 0x46);
        if (!c.read_message(&msg)) return;
        c.send_message(done(0x10, 3), 0x46);
        c.read_message(&msg);
      },
      2);
  DBPROCESS* db = open_to(peer, dir_);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(dbwire(db), 2);  // the text probe was answered
  EXPECT_FALSE(dbdead(db));
  EXPECT_EQ(count_of(db, "delete t"), 3);
  dbclose(db);
  peer.join();
}

// A return status whose bytes never arrive (the answer ends in its
// middle) is not reported as a status.
TEST_F(DbStream, ReturnStatusCutShortIsNotReported) {
  Bytes cut = {0x79, 0, 0};
  Peer peer(answer_once(cat({varchar_result("a", {}), cut})));
  DBPROCESS* db = open_to(peer, dir_);
  ASSERT_NE(db, nullptr);
  dbcmd(db, "exec p");
  ASSERT_EQ(dbsqlexec(db), SUCCEED);
  EXPECT_EQ(dbresults(db), FAIL);
  EXPECT_TRUE(dbdead(db));
  EXPECT_FALSE(dbhasretstat(db));
  dbclose(db);
  peer.join();
}

}  // namespace
