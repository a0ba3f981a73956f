// Tests of login records, dbopen's login exchange (clear and encrypted),
// packet-size changes and the server misbehaviours that must end in a
// client error, against scripted peers on the loopback interface.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "dblib/db_encrypt.h"
#include "db_internal.h"
#include "ocs/dblib/testing/db_testpeer.h"
#include "platform/clock.h"
#include "platform/wait_log.h"

using namespace testpeer;

namespace {

// Fixture for dbopen tests against a Peer; the login helper returns a record that the caller frees
// with dbloginfree.
class DbOpen : public PeerTest {
 protected:
  LOGINREC* login(const char* user = "reader", const char* pwd = "secret") {
    LOGINREC* l = dblogin();
    DBSETLUSER(l, user);
    DBSETLPWD(l, pwd);
    DBSETLHOST(l, "testhost");
    DBSETLAPP(l, "dbtest");
    return l;
  }
};

// Reads the login message and answers with `reply`.
Peer::Script answer_login(Bytes reply, Bytes* seen = nullptr, std::vector<Packet>* pk = nullptr) {
  // Reads one login message, optionally keeping its bytes and packet headers, and sends `reply`.
  // It then blocks on another read, so the connection stays open until the client closes it.
  return [reply, seen, pk](Conn& c) {
    Bytes msg;
    if (!c.read_message(&msg, pk)) return;
    if (seen) *seen = msg;
    c.send_message(reply);
    Bytes rest;
    c.read_message(&rest);  // wait for the client to go away
  };
}

// Compares every byte of a fresh version-1 record with the expected layout; every byte not set in
// `expect` must be zero. Under version 2 only bytes 458 and 459 are checked. The saved version is
// put back at the end.
TEST_F(DbOpen, FreshLoginRecordMatchesTheWireLayout) {
  int saved = Db__GlobalRec.version;
  Db__GlobalRec.version = 1;
  LOGINREC* l = dblogin();
  Bytes expect(LOGIN_RECLEN, 0);
  expect[124] = 2; expect[126] = 6; expect[127] = 4; expect[128] = 8;
  expect[129] = 1; expect[130] = 1;
  expect[458] = 4; expect[459] = 6;
  std::memcpy(&expect[462], "DB-Connect", 10);
  expect[472] = 10; expect[473] = 5; expect[478] = 12; expect[479] = 16; expect[511] = 1;
  std::memcpy(&expect[525], "iso_1", 5);
  expect[555] = 5; expect[556] = 1;
  // The packet size is stored as text, "512", with its length 3 at offset 563.
  std::memcpy(&expect[557], "512", 3);
  expect[563] = 3;
  EXPECT_EQ(Bytes(l->rec, l->rec + LOGIN_RECLEN), expect);
  dbloginfree(l);
  Db__GlobalRec.version = 2;
  l = dblogin();
  EXPECT_EQ(l->rec[458], 5);
  EXPECT_EQ(l->rec[459], 0);
  dbloginfree(l);
  Db__GlobalRec.version = saved;
}

// A 30-character user name is accepted. The 31st character makes the call fail with
// DBERR_LOGINFIELDLEN, and the record keeps the earlier 30 (length byte at 61).
TEST_F(DbOpen, LoginSettersBoundsAndRemotePasswords) {
  LOGINREC* l = dblogin();
  std::string thirty(30, 'a');
  EXPECT_EQ(dbsetlname(l, thirty.c_str(), DBSETUSER), SUCCEED);
  EXPECT_EQ(dbsetlname(l, (thirty + "b").c_str(), DBSETUSER), FAIL);
  EXPECT_TRUE(saw_error(DBERR_LOGINFIELDLEN));
  EXPECT_EQ(l->rec[61], 30);
  DBSETLPWD(l, "longerpassword");
  // A shorter password clears what remains of the longer one: bytes 65 to 91 are zero and the
  // length at 92 is 3.
  DBSETLPWD(l, "abc");
  EXPECT_EQ(l->rec[92], 3);
  for (int i = 65; i < 92; ++i) EXPECT_EQ(l->rec[i], 0) << i;
  EXPECT_EQ(dbsetlname(l, "x", 99), FAIL);
  EXPECT_TRUE(saw_error(DBERR_LOGINFIELD));
  // The packet size 4096 is stored as the text "4096" with length 4; 1000000 is out of range and
  // refused.
  EXPECT_EQ(dbsetllong(l, 4096, DBSETPACKET), SUCCEED);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(l->rec + 557), 4), "4096");
  EXPECT_EQ(l->rec[563], 4);
  EXPECT_EQ(dbsetllong(l, 1000000, DBSETPACKET), FAIL);
  EXPECT_TRUE(saw_error(DBERR_PACKETSIZERANGE));
  // Each remote-password entry takes two length bytes plus the server name and the password:
  // "SRV1"/"pw1" takes 9 bytes and a null server with "pw2" takes 5, giving 14 at byte 457.
  EXPECT_EQ(dbrpwset(l, "SRV1", "pw1", 3), SUCCEED);
  EXPECT_EQ(dbrpwset(l, nullptr, "pw2", 3), SUCCEED);
  EXPECT_EQ(l->rec[457], 9 + 5);
  std::string big(240, 'p');
  // An entry that does not fit is refused with DBERR_REMPWDLEN, and the length stays 14, so the
  // earlier entries are kept.
  EXPECT_EQ(dbrpwset(l, "S", big.c_str(), 240), FAIL);
  EXPECT_TRUE(saw_error(DBERR_REMPWDLEN));
  EXPECT_EQ(l->rec[457], 14);
  EXPECT_EQ(dbsetlname(nullptr, "x", DBSETUSER), FAIL);
  EXPECT_TRUE(saw_error(DBERR_NULLLOGIN));
  // dbsetversion is refused with DBERR_ONCEONLY because the version has already been set in this
  // process.
  EXPECT_EQ(dbsetversion(2), FAIL);
  EXPECT_TRUE(saw_error(DBERR_ONCEONLY));
  dbloginfree(l);
}

// A clear login at version 2 sends the record followed by a 21-byte capability token. They go out
// as two packets: the first a full 512 bytes with status 0, the last with status 1 and packet
// number 1.
TEST_F(DbOpen, ClearLoginSendsRecordAndCapabilityAndLogsIn) {
  Bytes seen;
  std::vector<Packet> packets;
  Peer peer(answer_login(login_ok(true), &seen, &packets));
  write_interfaces(dir_, "TESTSRV", peer.port());
  LOGINREC* l = login();
  DBPROCESS* db = dbopen(l, "TESTSRV");
  ASSERT_NE(db, nullptr) << (errors().empty() ? 0 : errors()[0].number);
  EXPECT_EQ(dbwire(db), 7);
  EXPECT_STREQ(dbname(db), "master");
  EXPECT_STREQ(dbgetnatlang(db), "us_english");
  dbclose(db);
  peer.join();
  ASSERT_EQ(seen.size(), static_cast<size_t>(LOGIN_RECLEN + 21));
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0].type, 2);
  EXPECT_EQ(packets[0].length, 512);
  EXPECT_EQ(packets[0].status, 0);
  EXPECT_EQ(packets[1].status, 1);
  EXPECT_EQ(packets[1].number, 1);
  // The record: the fields dbopen fills and those set above.
  Bytes expect(l->rec, l->rec + LOGIN_RECLEN);
  // Builds a field the way dbopen does: 30 zeroed bytes, the text, then its length in the byte
  // after them.
  auto field = [&](int off, const std::string& v) {
    std::memset(&expect[static_cast<size_t>(off)], 0, 30);
    std::memcpy(&expect[static_cast<size_t>(off)], v.data(), v.size());
    expect[static_cast<size_t>(off + 30)] = static_cast<unsigned char>(v.size());
  };
  field(L_SERVER, "TESTSRV");
  field(L_HID, std::to_string(::getpid()));
  // The remote password added for the login's time holds the password.
  Bytes rpw = {0, 6};
  rpw.insert(rpw.end(), {'s', 'e', 'c', 'r', 'e', 't'});
  std::copy(rpw.begin(), rpw.end(), expect.begin() + L_RPW);
  // 8 = the two leading bytes plus the six characters of "secret".
  expect[L_RPWLEN] = 8;
  EXPECT_EQ(Bytes(seen.begin(), seen.begin() + LOGIN_RECLEN), expect);
  // Without encryption, the password travels in the clear at offset 62.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&seen[62]), 6), "secret");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&seen[462]), 10), "DB-Connect");
  EXPECT_EQ(seen[472], 10);
  EXPECT_EQ(Bytes(seen.begin() + LOGIN_RECLEN, seen.end()), capability());
  EXPECT_EQ(l->rec[L_RPWLEN], 0);  // the added entry is gone again
  dbloginfree(l);
}

// The server's message 4002 followed by a DONE with status 2 is turned into DBERR_BADLOGIN with
// severity 2. The server's message still reaches the message handler.
TEST_F(DbOpen, RejectedLoginIsLoginIncorrect) {
  Bytes reply = cat({message(0xAA, 4002, 14, "Login failed."), done(2)});
  Peer peer(answer_login(reply));
  write_interfaces(dir_, "TESTSRV", peer.port());
  LOGINREC* l = login();
  EXPECT_EQ(dbopen(l, "TESTSRV"), nullptr);
  ASSERT_TRUE(saw_error(DBERR_BADLOGIN));
  for (const Seen& s : errors())
    if (s.number == DBERR_BADLOGIN) {
      EXPECT_EQ(s.text, "Login incorrect.");
      EXPECT_EQ(s.severity, 2);
    }
  ASSERT_FALSE(messages().empty());
  EXPECT_EQ(messages()[0].number, 4002);
  dbloginfree(l);
}

// A server that asks for the encrypted password and checks it.
Peer::Script encrypted_server(const std::string& password, bool* saw_zeroed) {
  // Checks that the first message arrived with the password bytes and length zeroed and bit 0 of
  // byte 514 set. It then sends the key, decrypts the 33-byte reply with com__string_uninitialize
  // and compares the result with `password`.
  return [password, saw_zeroed](Conn& c) {
    Bytes msg;
    if (!c.read_message(&msg)) return;
    *saw_zeroed = msg.size() > 92 && msg[92] == 0 && msg[62] == 0 && (msg[514] & 1);
    const unsigned char key[8] = {7, 1, 4, 2, 8, 5, 7, 1};
    Bytes ask = cat({loginack(7), Bytes{0x65, 3, 1, 0, 1}});
    // PARAMFMT: one unnamed varbinary(255); PARAMS: the 8-byte key.
    Bytes fmt = {0xEC, 0, 11, 0, 1, 0, 0, 0, 0, 0, 0, 37, 8, 0};
    Bytes vals = {0xD7, 8};
    vals.insert(vals.end(), key, key + 8);
    c.send_message(cat({ask, fmt, vals, done(0)}));
    Bytes answer;
    if (!c.read_message(&answer)) return;
    // MSG 2, PARAMFMT (14 bytes), PARAMS: length byte 33 then the bytes.
    bool ok = answer.size() >= 5 + 14 + 2 + 33 && answer[0] == 0x65 && answer[4] == 2;
    char pwd[32] = {0};
    int plen = 0;
    if (ok) {
      const unsigned char* enc = &answer[5 + 14 + 2];
      ok = answer[5 + 14 + 1] == 33 && com__string_uninitialize(key, 8, enc, 33, pwd, &plen) == 1 &&
           password == pwd;
    }
    // A wrong password gets the same 4002 rejection as a clear login, so the client raises
    // DBERR_BADLOGIN.
    if (ok) c.send_message(login_ok(true));
    else c.send_message(cat({message(0xAA, 4002, 14, "Login failed."), done(2)}));
    Bytes rest;
    c.read_message(&rest);
  };
}

TEST_F(DbOpen, EncryptedLoginNegotiatesTheKey) {
  bool zeroed = false;
  Peer peer(encrypted_server("secret", &zeroed));
  write_interfaces(dir_, "TESTSRV", peer.port());
  LOGINREC* l = login();
  ASSERT_EQ(DBSETLENCRYPT(l, TRUE), SUCCEED);
  DBPROCESS* db = dbopen(l, "TESTSRV");
  EXPECT_NE(db, nullptr);
  if (db) dbclose(db);
  peer.join();
  EXPECT_TRUE(zeroed);
  // The password is back in the record after the send.
  EXPECT_EQ(l->rec[92], 6);
  dbloginfree(l);
}

TEST_F(DbOpen, EncryptedLoginWithWrongPasswordIsLoginIncorrect) {
  bool zeroed = false;
  Peer peer(encrypted_server("other", &zeroed));
  write_interfaces(dir_, "TESTSRV", peer.port());
  LOGINREC* l = login();
  DBSETLENCRYPT(l, TRUE);
  EXPECT_EQ(dbopen(l, "TESTSRV"), nullptr);
  EXPECT_TRUE(saw_error(DBERR_BADLOGIN));
  dbloginfree(l);
}

// The first packet-size change (to 2048) is taken; the second (100000) is ignored. Because 2048
// differs from the 512 asked for, DBERR_PACKETSIZE is raised as a severity-1 note.
TEST_F(DbOpen, PacketSizeChangeIsFollowedAndWarned) {
  std::vector<Packet> batch;
  Peer peer([&batch](Conn& c) {
    Bytes msg;
    if (!c.read_message(&msg)) return;
    c.send_message(cat({loginack(5), envchange(4, "2048", "512"), envchange(4, "100000", "2048"),
                        capability(), done(0)}));
    if (!c.read_message(&msg, &batch)) return;
    c.send_message(done(0x10, 0), 4, 2048);
    c.read_message(&msg);
  });
  write_interfaces(dir_, "TESTSRV", peer.port());
  LOGINREC* l = login();
  DBPROCESS* db = dbopen(l, "TESTSRV");
  ASSERT_NE(db, nullptr);
  EXPECT_TRUE(saw_error(DBERR_PACKETSIZE));
  for (const Seen& s : errors())
    if (s.number == DBERR_PACKETSIZE) {
      EXPECT_EQ(s.text, "Packet size of 512 not supported -- size of 2048 used instead.");
      EXPECT_EQ(s.severity, 1);
    }
  EXPECT_EQ(db->pktsize, 2048);  // 100000 was ignored
  // A 3000-character command is sent in 2048-byte packets with an 8-byte header each. The first
  // carries 2040 bytes; the second carries the rest of a 3006-byte message, 974 bytes in all.
  std::string text(3000, 'x');
  dbcmd(db, text.c_str());
  EXPECT_EQ(dbsqlexec(db), SUCCEED);
  dbclose(db);
  peer.join();
  ASSERT_EQ(batch.size(), 2u);
  EXPECT_EQ(batch[0].length, 2048);
  EXPECT_EQ(batch[1].length, 8 + 3006 - 2040);
  dbloginfree(l);
}

// One bad answer: a name for failure output, the raw bytes to send, whether the peer closes right
// after sending, and the client error expected.
struct Misbehaviour {
  const char* name;
  Bytes reply;
  bool close_after;
  int error;
};

TEST_F(DbOpen, ServerMisbehaviourEndsInClientError) {
  Bytes too_long = {4, 1, 0x02, 0x58, 0, 0, 0, 0};   // length 600 > 512
  Bytes too_short = {4, 1, 0x00, 0x04, 0, 0, 0, 0};  // length 4 < 8
  Bytes unknown = {4, 1, 0, 9, 0, 0, 0, 0, 0x01};    // token 0x01
  // The header claims 100 bytes, but only 11 arrive before the close, so the client reads to end
  // of file.
  Bytes mid = {4, 1, 0, 100, 0, 0, 0, 0, 0xAD, 0, 20};
  Misbehaviour cases[] = {
      {"length above packet size", too_long, false, DBERR_READFAIL},
      {"length below header", too_short, false, DBERR_READFAIL},
      {"unknown token", unknown, false, DBERR_BADTOKEN},
      {"close in the middle of a packet", mid, true, DBERR_EOFSRV},
      {"close before answering", {}, true, DBERR_EOFSRV},
  };
  for (const Misbehaviour& m : cases) {
    // Cleared for each case, so saw_error sees only that case's errors.
    reset_handlers();
    Peer peer([&m](Conn& c) {
      Bytes msg;
      if (!c.read_message(&msg)) return;
      c.send_raw(m.reply);
      if (m.close_after) return;
      c.read_message(&msg);
    });
    write_interfaces(dir_, "TESTSRV", peer.port());
    LOGINREC* l = login();
    EXPECT_EQ(dbopen(l, "TESTSRV"), nullptr) << m.name;
    EXPECT_TRUE(saw_error(m.error)) << m.name;
    dbloginfree(l);
  }
}

// With a login time of 5 seconds, the connect and the reply may each wait at most 5 seconds. The
// reply's wait runs in full, so the total lies between 5 and 10.
TEST_F(DbOpen, SilentServerTimesOutTheLogin) {
  Peer peer([](Conn& c) {
    Bytes msg;
    c.read_message(&msg);
    // Say nothing until the client gives up.
    unsigned char b;
    c.read_exact(&b, 1);
  });
  write_interfaces(dir_, "TESTSRV", peer.port());
  dbsetlogintime(5);
  LOGINREC* l = login();
  platform_testing::WaitLog waits;
  EXPECT_EQ(dbopen(l, "TESTSRV"), nullptr);
  EXPECT_TRUE(saw_error(DBERR_TIMEOUT));
  // The connection and the reply each wait the login time at most; the
  // reply's wait, all of it.
  const double waited = waits.seconds_of(platform::PlatWait::Kind::kTimeout);
  EXPECT_GE(waited, 5.0);
  EXPECT_LE(waited, 2 * 5.0);
  for (const platform::PlatWait& w : waits.of(platform::PlatWait::Kind::kTimeout)) EXPECT_LE(w.seconds, 5.0);
  dbloginfree(l);
}

TEST_F(DbOpen, OldStyleServerGetsTheShortLoginAndTheTextProbe) {
  std::vector<Packet> second;
  Bytes probe;
  Peer peer(
      [&second, &probe](Conn& c) {
        // The static counter tells the first connection from the second, because the script runs
        // once for each.
        static int round = 0;
        Bytes msg;
        // Packet headers are recorded only on the second connection.
        if (!c.read_message(&msg, round == 1 ? &second : nullptr)) return;
        if (round++ == 0) {
          // An old server answers in packets of type 0x46: log in again.
          c.send_message(cat({loginack(5, 4, 2), done(0)}), 0x46);
          c.read_message(&msg);
          return;
        }
        c.send_message(cat({loginack(5, 4, 2), done(0)}), 0x46);
        if (!c.read_message(&probe)) return;
        c.send_message(done(0), 0x46);
        c.read_message(&msg);
      },
      2);
  write_interfaces(dir_, "TESTSRV", peer.port());
  LOGINREC* l = login();
  DBPROCESS* db = dbopen(l, "TESTSRV");
  ASSERT_NE(db, nullptr) << (errors().empty() ? 0 : errors()[0].number);
  EXPECT_EQ(dbwire(db), 2);  // the text probe was accepted
  dbclose(db);
  peer.join();
  ASSERT_EQ(second.size(), 1u);
  // One packet holding an 8-byte header and the short record, with no capability token after it.
  EXPECT_EQ(second[0].length, 8 + LOGIN_OLDLEN);
  EXPECT_EQ(second[0].window, 1);
  EXPECT_EQ(second[0].type, 0x46);  // old-login packets keep the old type byte
  EXPECT_EQ(std::string(probe.begin(), probe.end()), "set textsize 10");
  dbloginfree(l);
}

}  // namespace
