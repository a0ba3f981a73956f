// Tests of the reader of the result stream (db_stream.cpp): the ends of a
// command that every call reading an answer takes the same way, against
// scripted peers.
#include <gtest/gtest.h>

#include <string>
#include <utility>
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

// A rule that records what it is asked, and stops at a DONEINPROC left
// unread.
struct RecordingRead : DbRead {
  explicit RecordingRead(unsigned char ends_) : DbRead(rule, ends_, false) {}
  std::vector<std::pair<DbMet, int>> asked;
  static DbStep rule(DBPROCESS*, DbRead& base) {
    auto& r = static_cast<RecordingRead&>(base);
    r.asked.emplace_back(r.met, r.token);
    return r.met == DbMet::kDoneInProc ? DbStep::kStop : db__shared_step(r.met);
  }
};

// The reader puts each token to the rule once: a DONE-kind token the
// reading takes as an end after reading it (what it did), any other
// before it is read.
TEST_F(DbStream, EachTokenIsPutToTheRuleOnce) {
  using Asked = std::vector<std::pair<DbMet, int>>;
  const struct {
    unsigned char ends;
    Asked asked;
    int left;  // the current token where reading stopped
  } cases[] = {
      {kEndsAll,
       {{DbMet::kMessage, TK_INFO}, {DbMet::kDoneRead, TK_DONEINPROC},
        {DbMet::kReturnStatus, TK_RETURNSTATUS}, {DbMet::kEnd, TK_DONEPROC}},
       TK_DONE},
      {kEndsDone | kEndsDoneProc,
       {{DbMet::kMessage, TK_INFO}, {DbMet::kDoneInProc, TK_DONEINPROC}},
       TK_DONEINPROC},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.ends));
    const Bytes answer = cat({message(TK_INFO, 5, 10, "zor_note"), done(DONE_MORE, 0, TK_DONEINPROC),
                              Bytes{TK_RETURNSTATUS, 0, 0, 0, 0}, done(DONE_MORE, 0, TK_DONEPROC),
                              done(0)});
    Peer peer(answer_once(answer));
    DBPROCESS* db = open_to(peer, dir_);
    ASSERT_NE(db, nullptr);
    dbcmd(db, "exec p");
    ASSERT_EQ(dbsqlsend(db), SUCCEED);
    ASSERT_TRUE(db__next_token(db));
    RecordingRead r(c.ends);
    EXPECT_EQ(db__read_stream(db, r), 1);
    EXPECT_EQ(r.asked, c.asked);
    EXPECT_EQ(db->token, c.left);
    dbclose(db);
    peer.join();
  }
}

// dbsvinfo reads the message tokens that follow one another, each handed
// to the message handler, and stops at the first other token, unread.
TEST_F(DbStream, DbsvinfoReadsTheMessagesThatFollowOneAnother) {
  Peer peer(answer_once(cat({message(TK_INFO, 5, 10, "zor_one"), message(TK_ERROR, 6, 16, "zor_two"),
                             done(DONE_COUNT, 2)})));
  DBPROCESS* db = open_to(peer, dir_);
  ASSERT_NE(db, nullptr);
  dbcmd(db, "select 1");
  ASSERT_EQ(dbsqlsend(db), SUCCEED);
  ASSERT_TRUE(db__next_token(db));
  messages().clear();
  EXPECT_EQ(dbsvinfo(db), SUCCEED);
  EXPECT_EQ(db->token, TK_DONE);
  ASSERT_EQ(messages().size(), 2u);
  EXPECT_EQ(dbsvinfo(db), SUCCEED);  // no message: nothing read
  EXPECT_EQ(db->token, TK_DONE);
  EXPECT_EQ(messages().size(), 2u);
  EXPECT_EQ(dbsvinfo(nullptr), FAIL);
  dbclose(db);
  peer.join();
}

// A return status makes the DONEPROC after it end a command even when it
// says more follows: the DONE after it is the next command's, a result of
// its own with its count.  The status is read by dbsqlok, or by the row
// reader after the procedure's rows.
TEST_F(DbStream, DoneProcAfterAReturnStatusEndsACommand) {
  const Bytes status = {TK_RETURNSTATUS, 0, 0, 0, 3};
  const Bytes end = cat({status, done(DONE_MORE, 0, TK_DONEPROC), done(DONE_COUNT, 5)});
  for (bool rows : {false, true}) {
    SCOPED_TRACE(rows ? "after rows" : "first");
    Peer peer(answer_once(rows ? cat({varchar_result("a", {"x", "y"}), end}) : end));
    DBPROCESS* db = open_to(peer, dir_);
    ASSERT_NE(db, nullptr);
    dbcmd(db, "exec p update t set a = 1");
    ASSERT_EQ(dbsqlexec(db), SUCCEED);
    ASSERT_EQ(dbresults(db), SUCCEED);
    int got = 0;
    while (dbnextrow(db) == REG_ROW) ++got;
    EXPECT_EQ(got, rows ? 2 : 0);
    EXPECT_TRUE(dbhasretstat(db));  // the procedure's
    EXPECT_EQ(dbretstatus(db), 3);
    EXPECT_EQ(dbresults(db), SUCCEED);  // the update's
    EXPECT_EQ(dbcount(db), 5);
    EXPECT_EQ(dbresults(db), NO_MORE_RESULTS);
    EXPECT_FALSE(dbdead(db));
    dbclose(db);
    peer.join();
  }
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

// An extended error (0xE5): the message token `message` makes, with the
// extended error's three bytes after the severity.
Bytes eed(int32_t number, const std::string& text) {
  Bytes b = message(0xE5, number, 16, text);
  b.insert(b.begin() + 1 + 2 + 4 + 1 + 1, {0, 0, 0});
  const int len = ((b[1] << 8) | b[2]) + 3;
  b[1] = static_cast<unsigned char>(len >> 8);
  b[2] = static_cast<unsigned char>(len & 0xff);
  return b;
}

// Every message token reaches the caller's rule, the second of a run as the
// first: dbresults, reading a result set's formats, refuses an extended
// error whether or not a message came before it; dbsqlok and the row reader
// take it.
TEST_F(DbStream, ExtendedErrorIsJudgedTheSameAfterAnotherMessage) {
  const Bytes info = message(0xAB, 5701, 10, "zor_info");
  struct Case {
    const char* name;
    Bytes reply;
    bool results_fail;  // dbresults fails, the connection dead
  };
  const Case cases[] = {
      {"first in the formats", cat({varchar_result("a", {}), eed(2601, "zor_eed"), done(0x10, 0)}), true},
      {"after a message", cat({varchar_result("a", {}), info, eed(2601, "zor_eed"), done(0x10, 0)}), true},
      {"before the formats", cat({info, eed(2601, "zor_eed"), varchar_result("a", {"x"}), done(0x10, 1)}),
       false},
      {"among the rows", cat({varchar_result("a", {"x"}), info, eed(2601, "zor_eed"), done(0x10, 1)}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errors().clear();
    Peer peer(answer_once(c.reply));
    DBPROCESS* db = open_to(peer, dir_);
    ASSERT_NE(db, nullptr);
    dbcmd(db, "select a from t");
    ASSERT_EQ(dbsqlexec(db), SUCCEED);
    if (c.results_fail) {
      EXPECT_EQ(dbresults(db), FAIL);
      EXPECT_TRUE(dbdead(db));
      EXPECT_TRUE(saw_error(DBERR_BADTOKEN));
    } else {
      EXPECT_EQ(dbresults(db), SUCCEED);
      while (dbnextrow(db) == REG_ROW) {
      }
      EXPECT_EQ(dbresults(db), NO_MORE_RESULTS);
      EXPECT_FALSE(dbdead(db));
    }
    dbclose(db);
    peer.join();
  }
}

// An event notification inside an answer: its DONE, read by the one
// reader, ends the notification and leaves the count of the command it
// came in; one passed over as an acknowledgement nobody asked for does not
// end it.
TEST_F(DbStream, EventDoneEndsTheNotificationAndKeepsTheCommandsCount) {
  const Bytes event = {0xA2, 0, 9, 8, 'z', 'o', 'r', '_', 'e', 'v', 't', '1'};
  struct Case {
    const char* name;
    Bytes notification;
  };
  const Case cases[] = {
      {"its own DONE", cat({event, done(0x40 | 0x10, 99)})},
      {"an acknowledgement first", cat({event, done(0x20, 55), done(0x40, 99)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errors().clear();
    Peer peer(answer_once(cat({done(0x10 | 0x1, 3), c.notification, done(0x10, 4)})));
    DBPROCESS* db = open_to(peer, dir_);
    ASSERT_NE(db, nullptr);
    dbcmd(db, "update t set a = 1 update t set a = 2");
    ASSERT_EQ(dbsqlexec(db), SUCCEED);
    ASSERT_EQ(dbresults(db), SUCCEED);
    EXPECT_EQ(dbcount(db), 3);
    ASSERT_EQ(dbresults(db), SUCCEED);
    EXPECT_EQ(dbcount(db), 4);
    EXPECT_EQ(dbresults(db), NO_MORE_RESULTS);
    EXPECT_TRUE(saw_error(DBERR_EVENTUNSOLICITED));
    EXPECT_FALSE(dbdead(db));
    dbclose(db);
    peer.join();
  }
}

}  // namespace
