// The read accessors of a connection and of its result's column records:
// what they answer for no connection, and the column formats, control
// texts and offsets a server sends that the stand-in server does not
// (scripted peers on the loopback interface).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "comnlib/com_charclass.h"
#include "db_internal.h"
#include "ocs/dblib/testing/db_testpeer.h"

using namespace testpeer;

namespace {

class DbAccessors : public PeerTest {};

// One accessor called without a connection (or column record or node),
// its answer as a number (pointers as 0 for NULL, 1 otherwise).
struct NullCase {
  const char* name;
  std::function<long()> call;
  long want;
};

template <typename T>
long ptr(T* p) {
  return p != nullptr ? 1 : 0;
}

TEST_F(DbAccessors, WithoutAConnectionTheAccessorsAnswerEmptyAndRaiseNothing) {
  const NullCase cases[] = {
      {"dbisavail", [] { return long{dbisavail(nullptr)}; }, 0},
      {"dbiordesc", [] { return long{dbiordesc(nullptr)}; }, -1},
      {"dbiowdesc", [] { return long{dbiowdesc(nullptr)}; }, -1},
      {"dbrbuf", [] { return long{dbrbuf(nullptr)}; }, 0},
      {"dbmorerows", [] { return long{dbmorerows(nullptr)}; }, 0},
      {"dbgetoptcmd", [] { return ptr(dbgetoptcmd(nullptr)); }, 0},
      {"dbgetcuroffset", [] { return long{dbgetcuroffset(nullptr)}; }, -1},
      {"dbgetcmdbuf", [] { return ptr(dbgetcmdbuf(nullptr)); }, 0},
      {"dbgetstrtotlen", [] { return long{dbgetstrtotlen(nullptr)}; }, 0},
      {"dbgetcols", [] { return ptr(dbgetcols(nullptr)); }, 0},
      {"dbgetnextcol", [] { return ptr(dbgetnextcol(nullptr)); }, 0},
      {"dbgetcoltype", [] { return long{dbgetcoltype(nullptr)}; }, -1},
      {"dbgetudtype", [] { return long{dbgetudtype(nullptr)}; }, -1},
      {"dbgetcollen", [] { return long{dbgetcollen(nullptr)}; }, -1},
      {"dbgetcolname", [] { return ptr(dbgetcolname(nullptr)); }, 0},
      {"dbgetcolcontrol", [] { return ptr(dbgetcolcontrol(nullptr)); }, 0},
      {"dbprstring", [] { return long{dbprstring(nullptr, 1)}; }, 0},
      {"dbfprstring", [] { return long{dbfprstring(stderr, nullptr, 1)}; }, 0},
      {"dbcount", [] { return long{dbcount(nullptr)}; }, -1},
      {"dbnumcols", [] { return long{dbnumcols(nullptr)}; }, 0},
      {"dbcolname", [] { return ptr(dbcolname(nullptr, 1)); }, 0},
      {"dbdata", [] { return ptr(dbdata(nullptr, 1)); }, 0},
      {"dbdatlen", [] { return long{dbdatlen(nullptr, 1)}; }, -1},
      {"dbcurrow", [] { return long{dbcurrow(nullptr)}; }, 0},
      {"dbrowtype", [] { return long{dbrowtype(nullptr)}; }, NO_MORE_ROWS},
      {"dbhasretstat", [] { return long{dbhasretstat(nullptr)}; }, 0},
      {"dbnumrets", [] { return long{dbnumrets(nullptr)}; }, -1},
      {"dbgetmsg", [] { return ptr(dbgetmsg(nullptr)); }, 0},
      {"dbisopt", [] { return long{dbisopt(nullptr, DBBUFFER, nullptr)}; }, 0},
      {"dbbuffull", [] { return long{dbbuffull(nullptr)}; }, 0},
      {"dbname", [] { return long{*dbname(nullptr) == '\0'}; }, 1},
      {"bcp_hosttype", [] { return long{bcp_hosttype(nullptr, 1)}; }, -1},
  };
  for (const NullCase& c : cases) EXPECT_EQ(c.call(), c.want) << c.name;
  dbclrbuf(nullptr, 1);
  dbpurgebuf(nullptr);
  dbfreebuf(nullptr);
  dbsetdead(nullptr);
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(dbordercol(nullptr, 1), -1);  // the one that raises
  EXPECT_EQ(last_error(), DBERR_ORDERBY);
}

// On a dead connection the calls that read what it holds answer it and
// raise nothing; those that send, read the answer or set the connection up
// refuse with DBERR_DEADPROC; dbcancel succeeds after an answer read to its
// last packet, and dbclose closes it after noting DBERR_DEADPROC.
TEST_F(DbAccessors, ADeadConnectionStillAnswersWhatItHolds) {
  Peer peer(session({cat({varchar_result("a", {"x"}), done(0x10, 1)})}));
  DBPROCESS* db = open_to(peer, dir_);
  ASSERT_NE(db, nullptr);
  dbcmd(db, "select a");
  ASSERT_EQ(dbsqlexec(db), SUCCEED);
  ASSERT_EQ(dbresults(db), SUCCEED);
  ASSERT_EQ(dbnextrow(db), REG_ROW);
  ASSERT_EQ(dbnextrow(db), NO_MORE_ROWS);
  dbsetdead(db);
  errors().clear();
  EXPECT_TRUE(dbdead(db));
  EXPECT_EQ(dbcount(db), 1);
  EXPECT_EQ(dbnumcols(db), 1);
  EXPECT_STREQ(dbcolname(db, 1), "a");
  ASSERT_EQ(dbdatlen(db, 1), 1);
  EXPECT_EQ(*dbdata(db, 1), 'x');
  EXPECT_EQ(dbcurrow(db), 1);
  EXPECT_STREQ(dbname(db), "master");
  dbfreebuf(db);
  EXPECT_TRUE(errors().empty());
  const std::function<long()> refusing[] = {
      [db] { return long{dbcmd(db, "select 1")}; },
      [db] { return long{dbsqlexec(db)}; },
      [db] { return long{dbresults(db)}; },
      [db] { return long{dbnextrow(db)}; },
      [db] { return long{dbsetopt(db, DBNOCOUNT, nullptr, 0)}; },
      [db] { return long{dbrpcinit(db, "p", 0)}; },
  };
  for (const auto& call : refusing) {
    errors().clear();
    EXPECT_EQ(call(), FAIL);
    EXPECT_EQ(last_error(), DBERR_DEADPROC);
  }
  errors().clear();
  EXPECT_EQ(dbcancel(db), SUCCEED);
  EXPECT_TRUE(errors().empty());
  dbclose(db);
  EXPECT_EQ(last_error(), DBERR_DEADPROC);
  peer.join();
}

TEST_F(DbAccessors, CallsThatActOnAConnectionRefuseNoneWith20109) {
  const DBINT value = 0;
  const NullCase cases[] = {
      {"dbspid", [] { return long{dbspid(nullptr)}; }, -1},
      {"dbsendopts", [] { return long{dbsendopts(nullptr)}; }, FAIL},
      {"dbsetnull",
       [&] { return long{dbsetnull(nullptr, INTBIND, 0, reinterpret_cast<const BYTE*>(&value))}; },
       FAIL},
      {"dbsetbusy", [] { return long{dbsetbusy(nullptr, nullptr)}; }, FAIL},
      {"dbsetidle", [] { return long{dbsetidle(nullptr, nullptr)}; }, FAIL},
      {"dbsqlsend", [] { return long{dbsqlsend(nullptr)}; }, FAIL},
  };
  for (const NullCase& c : cases) {
    errors().clear();
    EXPECT_EQ(c.call(), c.want) << c.name;
    ASSERT_EQ(errors().size(), 1u) << c.name;
    EXPECT_EQ(errors()[0].number, DBERR_NULLPROC) << c.name;
  }
}

// A ROWFMT of an int (user type 7), a varchar(20) (user type 2) and a
// float (user type 0).
Bytes three_columns() {
  Bytes body;
  put16(&body, 3);
  put_column(&body, "zor_id", MERINT4, 7);
  body.push_back(0);
  put_column(&body, "zor_name", MERVARCHAR, 2);
  body.push_back(20);
  body.push_back(0);
  put_column(&body, "zor_rate", MERFLT8, 0);
  body.push_back(0);
  return rowfmt_token(body);
}

Bytes one_row() {
  Bytes row = {0xD1, 0, 0, 0, 5, 3};
  putstr(&row, "abc");
  for (int i = 0; i < 8; ++i) row.push_back(0);
  return row;
}

// A CONTROL token with these per-column formats.
Bytes control(std::initializer_list<std::string> formats) {
  Bytes body;
  for (const std::string& f : formats) {
    body.push_back(static_cast<unsigned char>(f.size()));
    putstr(&body, f);
  }
  Bytes b = {0xAE};
  put16(&b, static_cast<int>(body.size()));
  return cat({b, body});
}

// An OFFSET token.
Bytes offset(int type, int at) {
  Bytes b = {0x78};
  put16(&b, type);
  put16(&b, at);
  return b;
}

TEST_F(DbAccessors, ColumnRecordsCarryTheFormatsControlTextsAndOffset) {
  Bytes reply = cat({three_columns(), control({"##0", "", "$#,##0.00"}), offset(0x169, 12),
                     one_row(), done(0x10, 1)});
  Peer peer(session({reply}));
  DBPROCESS* db = open_to(peer, dir_);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(dbgetcols(db), nullptr);
  EXPECT_EQ(dbgetcuroffset(db), -1);
  ASSERT_EQ(dbcmd(db, "select zor_id, zor_name, zor_rate from zor_t"), SUCCEED);
  ASSERT_EQ(dbsqlexec(db), SUCCEED);
  ASSERT_EQ(dbresults(db), SUCCEED);
  EXPECT_EQ(dbgetcuroffset(db), 12);
  EXPECT_EQ(dbmorerows(db), TRUE);  // a row is next
  expect_columns(dbgetcols(db), {{"zor_id", MERINT4, 7, 4, "##0"},
                                 {"zor_name", MERVARCHAR, 2, 20, nullptr},
                                 {"zor_rate", MERFLT8, 0, 8, "$#,##0.00"}});
  // The same names and lengths as the calls by column number give (whose
  // type is the fixed-length one of a varying type).
  DBCOLINFO* col = dbgetcols(db);
  for (int i = 1; i <= 3; ++i, col = dbgetnextcol(col)) {
    EXPECT_STREQ(dbgetcolname(col), dbcolname(db, i));
    EXPECT_EQ(dbgetcollen(col), dbcollen(db, i)) << i;
  }
  ASSERT_EQ(dbnextrow(db), REG_ROW);
  EXPECT_EQ(dbmorerows(db), FALSE);  // the DONE is next
  EXPECT_EQ(dbnextrow(db), NO_MORE_ROWS);
  EXPECT_EQ(dbresults(db), NO_MORE_RESULTS);
  EXPECT_TRUE(errors().empty());
  dbclose(db);
}

TEST_F(DbAccessors, AControlTextRunningPastItsTokenIsABrokenStream) {
  // The token says 4 bytes; its first text claims 9, running 6 bytes past
  // the token's end.
  Bytes bad_control = {0xAE, 0, 4, 9, '#', '#', '0'};
  Bytes reply = cat({three_columns(), bad_control, Bytes{'#', '.', '#', '#', '#', '#'},
                     offset(0x169, 12), one_row(), done(0x10, 1)});
  Peer peer(session({reply}));
  DBPROCESS* db = open_to(peer, dir_);
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(dbcmd(db, "select zor_id, zor_name, zor_rate from zor_t"), SUCCEED);
  ASSERT_EQ(dbsqlexec(db), SUCCEED);
  EXPECT_EQ(dbresults(db), FAIL);
  EXPECT_TRUE(saw_error(DBERR_BADTOKEN));
  EXPECT_TRUE(dbdead(db));
  dbclose(db);
}

// A connection has no bulk copy: bcp_hosttype answers -1 for any column.
TEST_F(DbAccessors, NoConnectionHasABulkCopyHostColumn) {
  Peer peer(session({}));
  DBPROCESS* db = open_to(peer, dir_);
  ASSERT_NE(db, nullptr);
  for (int n : {0, 1, 2, 255}) EXPECT_EQ(bcp_hosttype(db, n), -1) << n;
  EXPECT_TRUE(errors().empty());
  dbclose(db);
  peer.join();
}

// The interactive-client settings of the process-wide record: each setter's
// value read back by its getter (the header, which has none, in the
// record); the old date style narrows a datetime column's display.
TEST(DbSettings, InteractiveClientSettingsReadBackWhatWasSet) {
  const DbGlobal saved = Db__GlobalRec;
  struct Case {
    const char* name;
    void (*set)(int);
    int (*get)();
    int value;
  } cases[] = {
      {"time", db__setDbTime, db__getDbTime, 30},
      {"msgs", db__setDbMsgs, db__getDbMsgs, 1},
      {"debug", db__setDbDebug, db__isdbdebug, 1},
      {"old date style", db__setDbOldDateStyle, db__getDbOldDateStyle, 1},
  };
  for (const Case& c : cases) {
    c.set(c.value);
    EXPECT_EQ(c.get(), c.value) << c.name;
    c.set(0);
    EXPECT_EQ(c.get(), 0) << c.name;
  }
  db__setDbDebug(0x101);  // a byte
  EXPECT_EQ(db__isdbdebug(), 1);
  db__setDbHeader(3);
  EXPECT_EQ(Db__GlobalRec.header, 3);
  Db__GlobalRec.isqlid = 17;
  Db__GlobalRec.argid = 1;
  EXPECT_EQ(db__getDbIsqlId(), 17);
  EXPECT_EQ(db__getDbArgid(), 1);
  Db__GlobalRec = saved;
}

// The client's character classes are the common layer's, every byte (a
// printable character, the blank among them, is "graph" there).
TEST(DbSettings, CharacterClassesAreTheCommonLayers) {
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(db__islower(c), com_islower(c)) << c;
    EXPECT_EQ(db__isgraph(c), com_isgraph(c)) << c;
  }
  struct Case {
    int c;
    bool lower, graph;
  } cases[] = {{'a', true, true}, {'Z', false, true}, {' ', false, true}, {'~', false, true},
               {'\n', false, false}, {'5', false, true}};
  for (const Case& k : cases) {
    EXPECT_EQ(db__islower(k.c) != 0, k.lower) << k.c;
    EXPECT_EQ(db__isgraph(k.c) != 0, k.graph) << k.c;
  }
}

// The nullable-type resolution every accessor of a datatype answers with.
TEST(DbSettings, NullableDatatypesResolveByTheirLength) {
  struct Case {
    int type, len, want;
  } cases[] = {
      {MERINTN, 1, MERINT1},           {MERINTN, 2, MERINT2},        {MERINTN, 4, MERINT4},
      {MERFLTN, 4, MERREAL},           {MERFLTN, 8, MERFLT8},        {MERMONEYN, 4, MERMONEY4},
      {MERMONEYN, 8, MERMONEY},        {MERDATETIMN, 4, MERDATETIME4}, {MERDATETIMN, 8, MERDATETIME},
      {MERVARBINARY, 10, MERBINARY},   {MERVARCHAR, 10, MERCHAR},    {MERINT4, 4, MERINT4},
      {MERTEXT, 100, MERTEXT},         {MERNUMERIC, 35, MERNUMERIC},
  };
  for (const Case& c : cases) EXPECT_EQ(dblib::typecnvt(c.type, c.len), c.want) << c.type << "/" << c.len;
}

// dbbmove copies forward a byte at a time: onto the bytes after its source
// it repeats them; nothing for a count below 1.
TEST(DbSettings, ByteMoveCopiesForward) {
  struct Case {
    int from, to, count;
    const char* want;
  } cases[] = {
      {0, 3, 3, "abcabcg"}, {0, 1, 4, "aaaaafg"}, {2, 0, 3, "cdedefg"},
      {0, 3, 0, "abcdefg"}, {0, 3, -2, "abcdefg"},
  };
  for (const Case& c : cases) {
    char area[] = "abcdefg";
    dbbmove(area + c.from, area + c.to, c.count);
    EXPECT_STREQ(area, c.want) << c.from << "->" << c.to << " " << c.count;
  }
}

}  // namespace
