// The readers of the tokens that end a statement, a procedure's results and
// a statement inside a procedure (dbdone, dbdoneproc, dbdoneinproc), and of
// the return status (dbsvretstat), called on their own on the current
// token of an answer a scripted peer sends.
#include <gtest/gtest.h>

#include <string>

#include "db_internal.h"
#include "ocs/dblib/testing/db_testpeer.h"

using namespace testpeer;

namespace {

class DbDoneTokens : public PeerTest {};

constexpr int kDone = 0xFD, kDoneProc = 0xFE, kDoneInProc = 0xFF;
constexpr int kMore = 0x1, kCount = 0x10, kAck = 0x20;

// Sends a batch the peer answers with `reply` and reads its first token.
DBPROCESS* answered(Peer& peer, const std::string& dir) {
  DBPROCESS* db = open_to(peer, dir);
  if (!db) return nullptr;
  dbcmd(db, "select 1");
  if (dbsqlsend(db) != SUCCEED || !db__next_token(db)) {
    dbclose(db);
    return nullptr;
  }
  return db;
}

// Which reader, and with what.
enum class Reader { kDone, kDoneProc, kDoneInProcKept, kDoneInProcDropped };

int read_with(DBPROCESS* db, Reader reader, int* ended) {
  switch (reader) {
    case Reader::kDone: return dbdone(db);
    case Reader::kDoneProc: return dbdoneproc(db, ended);
    case Reader::kDoneInProcKept: return dbdoneinproc(db, 1);
    case Reader::kDoneInProcDropped: return dbdoneinproc(db, 0);
  }
  return FAIL;
}

TEST_F(DbDoneTokens, EachReaderKeepsStatusAndCountAndReadsOnWhenMoreFollows) {
  struct Case {
    const char* what;
    Bytes reply;
    Reader reader;
    DBINT count;      // dbcount afterwards
    bool more;        // dbmorecmds afterwards
    bool ended;       // what the token ended (DbDone::ended; dbdoneproc's flag)
    bool acked;
    int next_token;   // the token read after it, -1 when none was read
  } cases[] = {
      {"a last DONE with its count", done(kCount, 3), Reader::kDone, 3, false, true, false, -1},
      {"a DONE with more to follow", cat({done(kMore | kCount, 2), done(kCount, 5)}), Reader::kDone,
       2, true, true, false, kDone},
      {"a DONE acknowledging an attention nobody sent is passed over",
       cat({done(kAck), done(kCount, 1)}), Reader::kDone, -1, false, false, true, kDone},
      {"a DONEPROC ending the procedure's results", done(kCount, 6, kDoneProc), Reader::kDoneProc,
       6, false, true, false, -1},
      {"a DONEPROC with more to follow", cat({done(kMore | kCount, 6, kDoneProc), done(kCount, 1)}),
       Reader::kDoneProc, 6, false, false, false, kDone},
      {"a DONEINPROC whose count is kept", cat({done(kCount, 7, kDoneInProc), done(kCount, 1)}),
       Reader::kDoneInProcKept, 7, true, false, false, kDone},
      {"a DONEINPROC whose count is not kept", cat({done(kCount, 7, kDoneInProc), done(kCount, 1)}),
       Reader::kDoneInProcDropped, -1, true, false, false, kDone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Peer peer(session({c.reply}));
    DBPROCESS* db = answered(peer, dir_);
    ASSERT_NE(db, nullptr);
    int ended = -1;
    EXPECT_EQ(read_with(db, c.reader, &ended), SUCCEED);
    EXPECT_EQ(dbcount(db), c.count);
    EXPECT_EQ(dbmorecmds(db) != 0, c.more);
    EXPECT_EQ(db->done.ended, c.ended);
    EXPECT_EQ(db->done.acked, c.acked);
    EXPECT_EQ(db->done.token_after_read, c.next_token >= 0);
    if (c.next_token >= 0) {
      EXPECT_EQ(db->token, c.next_token);
    }
    if (c.reader == Reader::kDoneProc) {
      EXPECT_EQ(ended, c.ended ? 1 : 0);
    }
    EXPECT_FALSE(dbdead(db));
    dbclose(db);
    peer.join();
  }
}

// A DONE that gives no count leaves the count the one before it gave.
TEST_F(DbDoneTokens, ADoneWithoutACountKeepsTheLastCount) {
  Peer peer(session({cat({done(kMore | kCount, 4), done(0)})}));
  DBPROCESS* db = answered(peer, dir_);
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(dbdone(db), SUCCEED);
  ASSERT_EQ(db->token, kDone);
  ASSERT_EQ(dbdone(db), SUCCEED);
  EXPECT_EQ(dbcount(db), 4);
  EXPECT_FALSE(dbmorecmds(db));
  dbclose(db);
  peer.join();
}

TEST_F(DbDoneTokens, TheReturnStatusIsKeptAndTheNextTokenRead) {
  Peer peer(session({cat({Bytes{0x79, 0xFF, 0xFF, 0xFF, 0xFB}, done(kCount, 0, kDoneProc)})}));
  DBPROCESS* db = answered(peer, dir_);
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(db->token, 0x79);
  EXPECT_EQ(dbsvretstat(db), SUCCEED);
  EXPECT_TRUE(dbhasretstat(db));
  EXPECT_EQ(dbretstatus(db), -5);
  EXPECT_EQ(db->token, kDoneProc);
  dbclose(db);
  peer.join();
}

// A broken stream fails the reader; no connection is refused with 20109.
TEST_F(DbDoneTokens, ACutTokenFailsAndNoConnectionIsRefused) {
  Peer peer(answer_once(Bytes{static_cast<unsigned char>(kDone), 0x00}));
  DBPROCESS* db = answered(peer, dir_);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(dbdone(db), FAIL);
  dbclose(db);
  peer.join();
  int ended = 7;
  const struct {
    const char* name;
    RETCODE got;
  } refused[] = {
      {"dbdone", dbdone(nullptr)},
      {"dbdoneproc", dbdoneproc(nullptr, &ended)},
      {"dbdoneinproc", dbdoneinproc(nullptr, 1)},
      {"dbsvretstat", dbsvretstat(nullptr)},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(r.got, FAIL) << r.name;
  }
  EXPECT_EQ(ended, 7);
  int nullproc = 0;
  for (const Seen& e : errors()) nullproc += e.number == DBERR_NULLPROC;
  EXPECT_EQ(nullproc, 4);
}

}  // namespace
