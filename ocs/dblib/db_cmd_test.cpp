// Tests of commands, results, options, dbuse, cancel, time-outs and server
// messages against scripted peers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <string>

#include "db_internal.h"
#include "ocs/dblib/testing/db_testpeer.h"
#include "testbed/scratch/child_wait.h"

using namespace testpeer;

namespace {

// Each test runs against a scripted peer from PeerTest; dir_ is the directory that open_to uses.
class DbCmd : public PeerTest {};

// The offset skips a header, usually the 6-byte language token header: token, 4-byte length,
// status. An offset past the end yields "".
std::string text_of(const Bytes& b, size_t from = 0) {
  return from < b.size() ? std::string(b.begin() + static_cast<long>(from), b.end()) : "";
}

// With 512-byte packets and 8-byte headers each body holds 504 bytes. The 1206-byte message (6
// header + 1200 text) splits into 504, 504 and 198, so the last packet is 8 + 198 long and the
// only one marked end of message.
TEST_F(DbCmd, BatchGoesOutAsLanguageTokenInPacketsOfThePacketSize) {
  std::vector<Bytes> got;
  std::vector<std::vector<Packet>> packets;
  Peer peer(session({done(0x10, 0), done(0x10, 0)}, &got, &packets));
  DBPROCESS* db = open_to(peer, dir_);
  ASSERT_NE(db, nullptr);
  std::string big(1200, 'q');
  EXPECT_EQ(dbcmd(db, big.c_str()), SUCCEED);
  EXPECT_EQ(dbsqlexec(db), SUCCEED);
  EXPECT_EQ(dbresults(db), SUCCEED);
  EXPECT_EQ(dbresults(db), NO_MORE_RESULTS);
  EXPECT_EQ(dbcmd(db, "select 1234"), SUCCEED);
  EXPECT_EQ(dbsqlexec(db), SUCCEED);
  dbclose(db);
  peer.join();
  ASSERT_EQ(packets.size(), 2u);
  const auto& p = packets[0];
  ASSERT_EQ(p.size(), 3u);
  int lens[3] = {512, 512, 8 + 1206 - 2 * 504};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(p[i].type, 15);
    EXPECT_EQ(p[i].length, lens[i]);
    EXPECT_EQ(p[i].number, i);
    EXPECT_EQ(p[i].status, i == 2 ? 1 : 0);
  }
  // Token, then the 4-byte length 0x000004B1 = 1201 (the text plus the status byte), then status
  // 0.
  Bytes head = {0x21, 0, 0, 0x04, 0xB1, 0};
  EXPECT_EQ(Bytes(got[0].begin(), got[0].begin() + 6), head);
  EXPECT_EQ(text_of(got[0], 6), big);
  EXPECT_EQ(packets[1].size(), 1u);
  EXPECT_EQ(packets[1][0].number, 0);  // numbering restarts with the message
  EXPECT_EQ(text_of(got[1], 6), "select 1234");
}

// The first dbsqlexec has no text at all and must fail with DBERR_EMPTYBUF before anything is
// sent.
TEST_F(DbCmd, CommandBufferJoinsAutoFreesAndRefusesEmptyBatches) {
  std::vector<Bytes> got;
  Peer peer(session({done(0), done(0), done(0)}, &got));
  DBPROCESS* db = open_to(peer, dir_);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(dbsqlexec(db), FAIL);
  EXPECT_TRUE(saw_error(DBERR_EMPTYBUF));
  dbcmd(db, "select ");
  // Neither "" nor a null pointer adds text, so the batch is "select " followed by the formatted
  // "42".
  dbcmd(db, "");
  dbcmd(db, nullptr);
  dbfcmd(db, "%d", 42);
  EXPECT_EQ(dbsqlexec(db), SUCCEED);
  dbresults(db);
  dbcmd(db, "second");
  EXPECT_EQ(dbsqlexec(db), SUCCEED);
  dbresults(db);
  // DBNOAUTOFREE is set after "second" was sent, so " third" is appended to the text still in the
  // buffer.
  dbsetopt(db, DBNOAUTOFREE, nullptr, 0);
  dbcmd(db, " third");
  EXPECT_EQ(dbsqlexec(db), SUCCEED);
  dbresults(db);
  dbclose(db);
  peer.join();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(text_of(got[0], 6), "select 42");
  EXPECT_EQ(text_of(got[1], 6), "second");
  EXPECT_EQ(text_of(got[2], 6), "second third");
}

// A 5000-byte argument exceeds dbfcmd's first 1024-byte buffer, forcing its grow-and-retry pass.
TEST_F(DbCmd, FormattedCommandsGrowPastTheScratchSize) {
  std::vector<Bytes> got;
  Peer peer(session({done(0)}, &got));
  DBPROCESS* db = open_to(peer, dir_);
  ASSERT_NE(db, nullptr);
  std::string arg(5000, 'z');
  EXPECT_EQ(dbfcmd(db, "select '%s' -- %d", arg.c_str(), 7), SUCCEED);
  EXPECT_EQ(dbsqlexec(db), SUCCEED);
  dbclose(db);
  peer.join();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(text_of(got[0], 6), "select '" + arg + "' -- 7");
}

TEST_F(DbCmd, ResultsCountsAndErrors) {
  // A DONE with status 0x10 carries a row count and one with 0x11 also says more results follow;
  // dbcount shows 1 and 2 for them below.
  Bytes two_selects = cat({varchar_result("a", {"x"}), done(0x11, 1), varchar_result("b", {"y", "z"}),
                           done(0x10, 2)});
  Bytes update = cat({done(0x11, 5), done(0x01, 0), done(0x00, 0)});
  Bytes failing = cat({message(0xAA, 208, 16, "#nosuch not found."), done(0x02, 0)});
  Peer peer(session({two_selects, update, failing}));
  DBPROCESS* db = open_to(peer, dir_);
  ASSERT_NE(db, nullptr);
  dbcmd(db, "select a; select b");
  ASSERT_EQ(dbsqlexec(db), SUCCEED);
  ASSERT_EQ(dbresults(db), SUCCEED);
  EXPECT_EQ(dbnumcols(db), 1);
  EXPECT_STREQ(dbcolname(db, 1), "a");
  EXPECT_EQ(dbcoltype(db, 1), MERCHAR);
  EXPECT_EQ(dbvarylen(db, 1), 1);
  // Column 2 of a one-column result names nothing.
  EXPECT_EQ(dbcolname(db, 2), nullptr);
  // Rows of the first set are still unread, so moving on fails with DBERR_RESPEND and leaves the
  // result where it was.
  EXPECT_EQ(dbresults(db), FAIL);  // rows still pending
  EXPECT_TRUE(saw_error(DBERR_RESPEND));
  EXPECT_EQ(dbnextrow(db), REG_ROW);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dbdata(db, 1)), static_cast<size_t>(dbdatlen(db, 1))), "x");
  EXPECT_EQ(dbnextrow(db), NO_MORE_ROWS);
  EXPECT_EQ(dbcount(db), 1);
  ASSERT_EQ(dbresults(db), SUCCEED);
  EXPECT_STREQ(dbcolname(db, 1), "b");
  EXPECT_EQ(dbnextrow(db), REG_ROW);
  EXPECT_EQ(dbcurrow(db), 1);
  EXPECT_EQ(dbnextrow(db), REG_ROW);
  EXPECT_EQ(dbcurrow(db), 2);
  EXPECT_EQ(dbnextrow(db), NO_MORE_ROWS);
  EXPECT_EQ(dbcount(db), 2);
  EXPECT_EQ(dbresults(db), NO_MORE_RESULTS);

  dbcmd(db, "update t set a = 1");
  ASSERT_EQ(dbsqlexec(db), SUCCEED);
  ASSERT_EQ(dbresults(db), SUCCEED);
  EXPECT_EQ(dbnumcols(db), 0);
  EXPECT_EQ(dbcount(db), 5);
  ASSERT_EQ(dbresults(db), SUCCEED);
  EXPECT_EQ(dbcount(db), -1);  // each result starts afresh; this DONE has no count
  EXPECT_EQ(dbresults(db), SUCCEED);
  EXPECT_EQ(dbresults(db), NO_MORE_RESULTS);

  dbcmd(db, "select * from #nosuch");
  // The DONE has the error bit and announces no more results, so dbsqlexec fails with DBERR_SRVERR
  // and no result remains to read.
  EXPECT_EQ(dbsqlexec(db), FAIL);
  EXPECT_TRUE(saw_error(DBERR_SRVERR));
  EXPECT_EQ(dbresults(db), NO_MORE_RESULTS);
  dbclose(db);
}

// Setting DBSHOWPLAN twice queues its text once. dbclropt queues texts that go out with later
// batches, as the expected messages show.
TEST_F(DbCmd, OptionsAreSentAsSetTextsBeforeTheBatch) {
  std::vector<Bytes> got;
  Peer peer(session({done(0), done(0), done(0), done(0)}, &got));
  DBPROCESS* db = open_to(peer, dir_);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(dbsetopt(db, DBTEXTSIZE, "500000", 0), SUCCEED);
  EXPECT_EQ(dbsetopt(db, DBSHOWPLAN, nullptr, 0), SUCCEED);
  EXPECT_EQ(dbsetopt(db, DBSHOWPLAN, nullptr, 0), SUCCEED);
  EXPECT_TRUE(dbisopt(db, DBTEXTSIZE, nullptr));
  EXPECT_EQ(dbsqlexec(db), SUCCEED);
  dbresults(db);
  EXPECT_EQ(dbclropt(db, DBTEXTSIZE, nullptr), SUCCEED);  // left alone
  EXPECT_EQ(dbclropt(db, DBSHOWPLAN, nullptr), SUCCEED);
  dbcmd(db, "select 1");
  EXPECT_EQ(dbsqlexec(db), SUCCEED);
  // Option number 40 is out of range and is refused with DBERR_BADOPTION.
  EXPECT_EQ(dbsetopt(db, 40, nullptr, 0), FAIL);
  EXPECT_TRUE(saw_error(DBERR_BADOPTION));
  EXPECT_EQ(dbsetopt(db, DBPRLINELEN, "0", 0), SUCCEED);
  // A line length of "0" leaves the print line length at 80.
  EXPECT_EQ(db->prlinelen, 80);
  EXPECT_EQ(dbsetopt(db, DBPRCOLSEP, nullptr, -1), SUCCEED);
  dbclose(db);
  peer.join();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(text_of(got[0], 6), "set textsize 500000\nset showplan on\n");
  EXPECT_EQ(text_of(got[1], 6), "  ");  // one blank per queued option
  EXPECT_EQ(text_of(got[2], 6), "set showplan off\n");
  EXPECT_EQ(text_of(got[3], 6), " select 1");  // the queued blank, then the text
}

// Only complete statements are queued: a new value of an option that is a
// name and a parameter replaces the old one with its own text alone; a
// single-valued "on" option is turned off by the parameter it held.
TEST_F(DbCmd, ReplacedAndClearedOptionsQueueCompleteStatements) {
  // The peer answers nothing, because no batch is sent. Each case reads only the queued option
  // text.
  Peer peer(session({}));
  DBPROCESS* db = open_to(peer, dir_);
  ASSERT_NE(db, nullptr);
  struct Step {
    bool set;
    int opt;
    const char* param;
  };
  struct Case {
    std::vector<Step> steps;
    const char* queued;
  } cases[] = {  // none depends on what an earlier one left set
      {{{true, DBROWCOUNT, "0"}, {true, DBROWCOUNT, "3"}}, "set rowcount 0\nset rowcount 3\n"},
      {{{true, DBTEXTSIZE, "10"}, {true, DBTEXTSIZE, "20"}}, "set textsize 10\nset textsize 20\n"},
      {{{true, DBDATEFORMAT, "dmy"}, {false, DBDATEFORMAT, nullptr}}, "set dateformat dmy\n"},
      {{{true, DBDATEFORMAT, "dmy"}, {false, DBDATEFORMAT, "mdy"}},
       "set dateformat dmy\nset dateformat mdy\n"},
      {{{true, DBIDENTITY, "a"}, {false, DBIDENTITY, nullptr}},
       "set identity_insert a on\nset identity_insert a off\n"},
      {{{true, DBIDENTITY, "a"}, {true, DBIDENTITY, "b"}},
       "set identity_insert a on\nset identity_insert a off\nset identity_insert b on\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.queued);
    for (const Step& s : k.steps)
      ASSERT_EQ(s.set ? dbsetopt(db, s.opt, s.param, -1) : dbclropt(db, s.opt, s.param), SUCCEED);
    std::string queued;
    for (const dbstring* t = db->optcmd; t; t = t->next) queued.append(t->data, static_cast<size_t>(t->len));
    EXPECT_EQ(queued, k.queued);
    // Both buffers are emptied after each case so that the next case starts from nothing.
    db->optcmd = strfree(db->optcmd);
    db->cmdbuf = strfree(db->cmdbuf);
  }
  dbclose(db);
  peer.join();
}

// The server rejects the queued "set rowcount x", and the batch sent with it fails with
// DBERR_SRVERR.
TEST_F(DbCmd, RejectedOptionFailsTheNextBatch) {
  Peer peer(session({cat({message(0xAA, 195, 15, "bad option"), done(0x02)})}));
  DBPROCESS* db = open_to(peer, dir_);
  ASSERT_NE(db, nullptr);
  dbsetopt(db, DBROWCOUNT, "x", 0);
  dbcmd(db, "select 1");
  EXPECT_EQ(dbsqlexec(db), FAIL);
  EXPECT_TRUE(saw_error(DBERR_SRVERR));
  dbclose(db);
}

// The first two replies are error 922, so dbuse sends "use cat" again. The third changes the
// database. The fourth, error 911, is not retried and makes dbuse fail.
TEST_F(DbCmd, UseRetriesWhileTheDatabaseIsInRecovery) {
  Bytes recovering = cat({message(0xAB, 922, 14, "The database 'cat' is still being brought back to a consistent state."), done(0x02)});
  Bytes used = cat({envchange(1, "cat", "master"), message(0xAB, 5701, 10, "Now using the database 'cat'."),
                    done(0)});
  std::vector<Bytes> got;
  Peer peer(session({recovering, recovering, used, cat({message(0xAA, 911, 11, "no such db"), done(2)})}, &got));
  DBPROCESS* db = open_to(peer, dir_);
  ASSERT_NE(db, nullptr);
  messages().clear();
  EXPECT_EQ(dbuse(db, "cat"), SUCCEED);
  EXPECT_STREQ(dbname(db), "cat");
  EXPECT_TRUE(db->status & DBST_DBCHANGED);
  for (const Seen& m : messages()) EXPECT_NE(m.number, 922);  // the handler never sees 922
  EXPECT_EQ(dbnummsg(db), 0);  // 5701 is never stored
  EXPECT_EQ(dbuse(db, "nosuch"), FAIL);
  dbclose(db);
  peer.join();
  ASSERT_EQ(got.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(text_of(got[static_cast<size_t>(i)], 6), "use cat");
}

// The 150-character text must wrap into lines of at most 70 characters, three lines here, behind a
// header line. The two characters backslash and n in the second message become a space.
TEST_F(DbCmd, MessagesAreStoredWrappedAndCounted) {
  std::string long_text;
  while (long_text.size() < 150) long_text += "word" + std::to_string(long_text.size()) + " ";
  long_text.resize(150);
  Bytes reply = cat({message(0xAA, 2601, 16, long_text, 3), message(0xAB, 1, 10, "one\\ntwo"), done(0x02)});
  Bytes many;
  for (int i = 0; i < 105; ++i) many = cat({many, message(0xAB, 2, 10, "line " + std::to_string(i))});
  many = cat({many, done(0)});
  Peer peer(session({reply, many}));
  DBPROCESS* db = open_to(peer, dir_);
  ASSERT_NE(db, nullptr);
  dbcmd(db, "insert");
  EXPECT_EQ(dbsqlexec(db), FAIL);
  ASSERT_GE(dbnummsg(db), 4);
  DBINT no;
  int state, sev;
  char* t = dbservermsg(db, &no, &state, &sev);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t, "Msg 2601, Level 16, State 3:");
  EXPECT_EQ(no, 2601);
  std::string joined, first;
  for (int i = 0; i < 3; ++i) {
    char* line = dbgetmsg(db);
    ASSERT_NE(line, nullptr);
    EXPECT_LE(std::strlen(line), 70u);
    if (i == 0) first = line;
    joined += std::string(i ? " " : "") + line;
  }
  EXPECT_EQ(joined, long_text.substr(0, joined.size()));
  EXPECT_STREQ(dbgetmsg(db), "one two");
  EXPECT_EQ(dbsetmsg(db, 2), SUCCEED);
  EXPECT_EQ(std::string(dbgetmsg(db)), first);
  ASSERT_FALSE(messages().empty());
  EXPECT_EQ(messages()[0].number, 2601);
  dbcmd(db, "chatty");
  EXPECT_EQ(dbsqlexec(db), SUCCEED);
  EXPECT_EQ(dbnummsg(db), 102);
  dbsetmsg(db, 102);
  EXPECT_STREQ(dbgetmsg(db), "Maximum (100) Data Server messages processed.");
  dbclose(db);
}

// A message's line number is two bytes without sign: the handler is given
// every line from 0 to 65535 as it is, never a negative one.
TEST_F(DbCmd, MessageLinesReachTheHandlerUnsigned) {
  // Values on both sides of 32767 check that the two bytes are not read as signed; 40000 would
  // turn negative if they were.
  const int lines[] = {0, 1, 32767, 32768, 40000, 65535};
  Bytes reply;
  for (const int line : lines) reply = cat({reply, message(0xAB, 3, 10, "at a line", 1, line)});
  reply = cat({reply, message(0xAA, 4, 16, "an error at a line", 2, 40000), done(0x02)});
  Peer peer(session({reply}));
  DBPROCESS* db = open_to(peer, dir_);
  ASSERT_NE(db, nullptr);
  messages().clear();
  dbcmd(db, "lines");
  EXPECT_EQ(dbsqlexec(db), FAIL);
  dbclose(db);
  peer.join();
  std::vector<int> seen;
  for (const Seen& m : messages()) seen.push_back(m.line);
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 32767, 32768, 40000, 65535, 40000}));
}

// The peer sends only the first 504-byte body, with no end of message, then expects one 8-byte
// attention packet (type 6, window 1). Everything after it, up to the DONE with 0x20, is dropped.
TEST_F(DbCmd, CancelSendsOneAttentionAndDropsUntilAcknowledged) {
  bool got_attention = false;
  Peer peer([&got_attention](Conn& c) {
    Bytes msg;
    if (!c.read_message(&msg)) return;
    c.send_message(login_ok(true));
    if (!c.read_message(&msg)) return;
    // A long result: the first packet only, no end of message.
    std::vector<std::string> rows(200, std::string(20, 'r'));
    Bytes result = varchar_result("c", rows);
    Bytes first(result.begin(), result.begin() + 504);
    c.send_message(first, 4, 512, 0);
    Packet pk;
    if (!c.read_packet(&pk)) return;
    got_attention = pk.type == 6 && pk.length == 8 && pk.window == 1;
    c.send_message(Bytes(result.begin() + 504, result.begin() + 900), 4, 512, 0);
    c.send_message(done(0x20), 4, 512, 1);
    if (!c.read_message(&msg)) return;
    c.send_message(done(0x10, 0));
    c.read_message(&msg);
  });
  DBPROCESS* db = open_to(peer, dir_);
  ASSERT_NE(db, nullptr);
  dbcmd(db, "select c from big");
  ASSERT_EQ(dbsqlexec(db), SUCCEED);
  ASSERT_EQ(dbresults(db), SUCCEED);
  EXPECT_EQ(dbnextrow(db), REG_ROW);
  EXPECT_EQ(dbcancel(db), SUCCEED);
  EXPECT_EQ(dbresults(db), NO_MORE_RESULTS);
  EXPECT_EQ(dbnextrow(db), NO_MORE_ROWS);
  dbcmd(db, "select 1");
  EXPECT_EQ(dbsqlexec(db), SUCCEED);
  // The peer reads just one more message after "select 1", so a second attention here would reach
  // nothing.
  EXPECT_EQ(dbcancel(db), SUCCEED);  // nothing pending: nothing sent
  dbclose(db);
  peer.join();
  EXPECT_TRUE(got_attention);
}

TEST_F(DbCmd, CommandTimeOutRaisesAndTheHandlerDecides) {
  // Answer 3 (time out): the batch is cancelled with an attention.
  Peer peer([](Conn& c) {
    Bytes msg;
    if (!c.read_message(&msg)) return;
    c.send_message(login_ok(true));
    if (!c.read_message(&msg)) return;
    Packet pk;
    if (!c.read_packet(&pk) || pk.type != 6) return;
    c.send_message(done(0x20));
    if (!c.read_message(&msg)) return;
    c.send_message(done(0));
    c.read_message(&msg);
  });
  DBPROCESS* db = open_to(peer, dir_);
  ASSERT_NE(db, nullptr);
  // A 3-second command time-out. The handler's answer INT_TIMEOUT makes the library cancel the
  // batch, and the peer then acknowledges the attention.
  dbsettime(3);
  g_err_answer = INT_TIMEOUT;
  dbcmd(db, "waitfor");
  EXPECT_EQ(dbsqlexec(db), FAIL);
  EXPECT_TRUE(saw_error(DBERR_TIMEOUT));
  EXPECT_FALSE(dbdead(db));
  g_err_answer = INT_CANCEL;
  dbsettime(0);
  // DBST_TIMEDOUT is cleared by hand; left set, db__check_timeout would cancel the next batch as
  // well.
  db->status &= ~DBST_TIMEDOUT;
  dbcmd(db, "select 1");
  EXPECT_EQ(dbsqlexec(db), SUCCEED);
  dbclose(db);
}

// The peer never answers and keeps reading, so the default INT_CANCEL answer to the time-out
// leaves the connection dead, and a later dbcmd fails with DBERR_DEADPROC.
TEST_F(DbCmd, CommandTimeOutWithCancelAnswerKillsTheConnection) {
  Peer peer([](Conn& c) {
    Bytes msg;
    if (!c.read_message(&msg)) return;
    c.send_message(login_ok(true));
    c.read_message(&msg);
    unsigned char b[64];
    while (c.read_exact(b, 1)) {
    }
  });
  DBPROCESS* db = open_to(peer, dir_);
  ASSERT_NE(db, nullptr);
  dbsettime(2);
  dbcmd(db, "waitfor");
  EXPECT_EQ(dbsqlexec(db), FAIL);
  EXPECT_TRUE(saw_error(DBERR_TIMEOUT));
  EXPECT_TRUE(dbdead(db));
  errors().clear();
  EXPECT_EQ(dbcmd(db, "x"), FAIL);
  EXPECT_TRUE(saw_error(DBERR_DEADPROC));
  dbclose(db);
}

TEST_F(DbCmd, BadTokensAndBrokenPacketsAfterLogin) {
  // A packet one byte longer than the packet size (512), all of it sent;
  // and the same after an empty packet, so that it lies whole in the bytes
  // read ahead.
  Bytes one_over = {4, 1, 0x02, 0x01, 0, 0, 0, 0};
  one_over.resize(513, 0);
  // An empty packet of 8 header bytes, not marked end of message, so the broken packet after it
  // arrives in the same read.
  Bytes read_ahead = {4, 0, 0, 8, 0, 0, 0, 0};
  Bytes seven_ahead = read_ahead;
  read_ahead.insert(read_ahead.end(), one_over.begin(), one_over.end());
  // A length of 7 is shorter than the 8-byte header itself; the bytes after it are read ahead with
  // it.
  seven_ahead.insert(seven_ahead.end(), {4, 1, 0, 7, 0, 0, 0, 0, 0xFD, 0, 0, 0, 0, 0, 0, 0, 0});
  struct Case {
    const char* name;
    Bytes raw;
    int error;
  } cases[] = {
      {"unknown token", {4, 1, 0, 9, 0, 0, 0, 0, 0x02}, DBERR_BADTOKEN},
      {"length above packet size", {4, 1, 0x10, 0x00, 0, 0, 0, 0}, DBERR_READFAIL},
      {"length one above packet size", one_over, DBERR_READFAIL},
      {"length one above packet size, read ahead", read_ahead, DBERR_READFAIL},
      {"length 7", {4, 1, 0, 7, 0, 0, 0, 0}, DBERR_READFAIL},
      {"length 7, read ahead", seven_ahead, DBERR_READFAIL},
  };
  for (auto& k : cases) {
    reset_handlers();
    Peer peer([&k](Conn& c) {
      Bytes msg;
      if (!c.read_message(&msg)) return;
      c.send_message(login_ok(true));
      if (!c.read_message(&msg)) return;
      c.send_raw(k.raw);
      c.read_message(&msg);
    });
    DBPROCESS* db = open_to(peer, dir_);
    ASSERT_NE(db, nullptr) << k.name;
    dbcmd(db, "select 1");
    EXPECT_EQ(dbsqlexec(db), FAIL) << k.name;
    EXPECT_TRUE(saw_error(k.error)) << k.name;
    EXPECT_TRUE(dbdead(db)) << k.name;
    dbclose(db);
  }
}

TEST_F(DbCmd, SafeStringAndMessageBuilding) {
  char out[32];
  EXPECT_EQ(dbsafestr(nullptr, "O'Neil", -1, out, -1, DBSINGLE), SUCCEED);
  EXPECT_STREQ(out, "O''Neil");
  EXPECT_EQ(dbsafestr(nullptr, "O'Neil", -1, out, -1, DBDOUBLE), SUCCEED);
  EXPECT_STREQ(out, "O'Neil");
  EXPECT_EQ(dbsafestr(nullptr, "a\"b'c", 5, out, sizeof out, DBBOTH), SUCCEED);
  EXPECT_STREQ(out, "a\"\"b''c");
  EXPECT_EQ(dbsafestr(nullptr, "abcd", 4, out, 4, DBSINGLE), FAIL);
  EXPECT_TRUE(saw_error(DBERR_SAFESTR));
  char buf[128];
  EXPECT_EQ(dbstrbuild(nullptr, buf, sizeof buf, "%1! is an illegal value for the %2! parameter of %3!.",
                       "%d %s %s", 0, "int_param", "dbsetopt()"),
            64);
  EXPECT_STREQ(buf, "0 is an illegal value for the int_param parameter of dbsetopt().");
  EXPECT_LT(dbstrbuild(nullptr, buf, sizeof buf, "%1!", "%Q", 1), 0);
  EXPECT_TRUE(saw_error(DBERR_STRBUILDFMT));
  EXPECT_LT(dbstrbuild(nullptr, buf, 4, "%1!", "%d", 123456), 0);
  EXPECT_TRUE(saw_error(DBERR_STRBUILDPARAM));
}

// lastlen is the packet's length including its 8-byte header. An acknowledgement needs DBST_EOM
// and a whole DONE with the attention bit inside the body.
TEST(DbAttention, AcknowledgementNeedsTheWholeDoneInTheBody) {
  dbprocess p{};
  dbnetctx net{};
  BYTE block[64] = {};
  net.recvbuf = block;
  p.net = &net;
  p.protolevel = 7;
  p.status = DBST_EOM;
  // A body of 3 bytes cannot hold a DONE: never look before the packet.
  block[8] = 0xFD;
  net.lastlen = 11;
  EXPECT_EQ(GetAttnAck(&p), 0);
  Bytes ack = done(0x20);
  std::copy(ack.begin(), ack.end(), block + 8);
  // The DONE takes 9 bytes, so 8 + 9 is the shortest packet that can hold it.
  net.lastlen = 8 + 9;
  EXPECT_EQ(GetAttnAck(&p), 1);
  // Zeroing the DONE's status bytes removes the attention bit, so the packet no longer
  // acknowledges.
  block[9] = 0;
  block[10] = 0;
  EXPECT_EQ(GetAttnAck(&p), 0);
  p.status = 0;
  EXPECT_EQ(GetAttnAck(&p), 0);
}

TEST(DbChecks, NullAndDeadConnections) {
  reset_handlers();
  EXPECT_EQ(dbdead(nullptr), 0);
  EXPECT_EQ(dbcmd(nullptr, "x"), FAIL);
  EXPECT_TRUE(saw_error(DBERR_NULLPROC));
  EXPECT_EQ(dbresults(nullptr), FAIL);
  EXPECT_EQ(dbnextrow(nullptr), FAIL);
  EXPECT_EQ(dbsqlexec(nullptr), FAIL);
  dberrhandle(nullptr);
}

// g_checks counts how often the check handler was polled; g_handled counts how often the interrupt
// handler was asked.
int g_checks = 0;
std::atomic<int> g_handled = 0;  // also read by the peer's thread
int always_interrupted(DBPROCESS*) {
  ++g_checks;
  return 1;
}
int cancel_it(DBPROCESS*) {
  ++g_handled;
  return INT_CANCEL;
}

TEST_F(DbCmd, InterruptHandlerCancelSendsOneAttention) {
  int attentions = 0;
  Peer peer([&attentions](Conn& c) {
    Bytes msg;
    if (!c.read_message(&msg)) return;
    c.send_message(login_ok(true));
    if (!c.read_message(&msg)) return;
    Packet pk;
    while (c.read_packet(&pk)) {
      if (pk.type != 6) break;
      ++attentions;
      // Answer once the client has polled again (and asked its handler
      // again), or at the deadline of a wait for it.
      const auto deadline = quorel_testing::child_deadline();
      // The wait lets the client poll a second time before the acknowledgement, proving that a
      // repeated INT_CANCEL sends no second attention.
      while (g_handled < 2 && quorel_testing::Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      c.send_message(done(0x20));
      break;
    }
    c.read_message(&msg);
  });
  DBPROCESS* db = open_to(peer, dir_);
  ASSERT_NE(db, nullptr);
  g_checks = g_handled = 0;
  ASSERT_EQ(dbsetinterrupt(db, always_interrupted, cancel_it), SUCCEED);
  dbcmd(db, "waitfor delay");
  dbsqlexec(db);
  EXPECT_GT(g_handled, 1);  // asked more than once ...
  dbsetinterrupt(db, nullptr, nullptr);
  dbclose(db);
  peer.join();
  EXPECT_EQ(attentions, 1);  // ... but only one attention went out
}

TEST_F(DbCmd, BelowLevelSevenABatchIsBareTextInLanguagePackets) {
  std::vector<Packet> packets;
  Peer peer([&packets](Conn& c) {
    Bytes msg;
    if (!c.read_message(&msg)) return;
    // The login acknowledgement gives level 5, so dbwire reports 5 and batches take the older
    // form.
    c.send_message(cat({loginack(5, 4, 6), done(0)}));
    if (!c.read_message(&msg, &packets)) return;
    c.send_message(done(0));
    c.read_message(&msg);
  });
  DBPROCESS* db = open_to(peer, dir_);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(dbwire(db), 5);
  std::string text(1200, 'b');
  dbcmd(db, text.c_str());
  EXPECT_EQ(dbsqlexec(db), SUCCEED);
  dbclose(db);
  peer.join();
  ASSERT_EQ(packets.size(), 3u);
  // Without the 6-byte token header, 1200 bytes split into 504, 504 and 192, so the last packet is
  // 8 + 192 = 200 long.
  int lens[3] = {512, 512, 200};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(packets[static_cast<size_t>(i)].type, 1);
    EXPECT_EQ(packets[static_cast<size_t>(i)].length, lens[i]);
    EXPECT_EQ(packets[static_cast<size_t>(i)].number, i);
    EXPECT_EQ(packets[static_cast<size_t>(i)].status, i == 2 ? 1 : 0);
  }
}

// Option parameters: a node holding a copy of a text's bytes, and a list's
// copy appended to an option's parameters node by node; a new connection's
// print options carry their default parameters, copied so.
TEST_F(DbCmd, OptionParametersAreCopiedNodeByNode) {
  Peer peer(session({}));
  DBPROCESS* db = open_to(peer, dir_);
  ASSERT_NE(db, nullptr);
  struct Default {
    int option;
    const char* param;
  } defaults[] = {{DBPRPAD, " "}, {DBPRCOLSEP, " "}, {DBPRLINELEN, "80"}, {DBPRLINESEP, "\n"}};
  for (const Default& d : defaults) {
    const dboption& o = db->options[d.option];
    ASSERT_NE(o.params, nullptr) << d.option;
    EXPECT_EQ(std::string(o.params->data, static_cast<std::size_t>(o.params->len)), d.param);
    EXPECT_EQ(o.params->next, nullptr);
    EXPECT_TRUE(o.set);
  }
  // These options start with no parameters.
  for (int opt : {DBPARSEONLY, DBBUFFER, DBROWCOUNT}) EXPECT_EQ(db->options[opt].params, nullptr) << opt;

  const char* texts[] = {"one", "", "three"};
  dbstring* list = nullptr;
  dbstring** tail = &list;
  for (const char* t : texts) {
    *tail = dblib::init_param(db, t, static_cast<int>(std::strlen(t)));
    ASSERT_NE(*tail, nullptr) << t;
    EXPECT_EQ((*tail)->len, static_cast<int32_t>(std::strlen(t)));
    tail = &(*tail)->next;
  }
  dboption o{};
  o.params = dblib::init_param(db, "zero", 4);
  // Copies of the three nodes are appended after the existing "zero" node, keeping their order.
  ASSERT_EQ(dblib::store_params(db, &o, list), 1);
  const char* want[] = {"zero", "one", "", "three"};
  dbstring* p = o.params;
  for (const char* w : want) {
    ASSERT_NE(p, nullptr) << w;
    EXPECT_EQ(std::string(p->data ? p->data : "", static_cast<std::size_t>(p->len)), w);
    p = p->next;
  }
  EXPECT_EQ(p, nullptr);
  EXPECT_NE(o.params->next, list);  // copies, not the list itself
  // Storing a null list succeeds and changes nothing. The two lists share no nodes, so each is
  // freed on its own.
  ASSERT_EQ(dblib::store_params(db, &o, nullptr), 1);
  dblib::strfree(o.params);
  dblib::strfree(list);
  dbclose(db);
  peer.join();
}

}  // namespace
