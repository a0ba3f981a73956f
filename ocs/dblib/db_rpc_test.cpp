// Remote procedure calls and event notifications against scripted peers
// that break the token format: a return value overrunning its length and
// malformed notifications end the connection.  Calls and events against a
// server are tested in standin/dblib_rpc_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comnlib/com_num.h"
#include "db_internal.h"
#include "ocs/dblib/testing/db_testpeer.h"

using namespace testpeer;

namespace {

class DbRpc : public PeerTest {};

// One entry of a nullable fixed or a varchar datatype holding `value`.
Bytes entry(const std::string& name, int status, int type, Bytes value) {
  return retvalue_entry(name, status, type, type == 39 ? 30 : static_cast<int>(value.size()), value);
}

// An event notification named `name`: its parameter tokens and its DONE.
Bytes event(const std::string& name, Bytes params, int done_status = 0x40) {
  Bytes b = {0xA2};
  put16(&b, 1 + static_cast<int>(name.size()));
  b.push_back(static_cast<unsigned char>(name.size()));
  putstr(&b, name);
  return cat({b, params, done(done_status)});
}

TEST(DbRpcTypes, VariableDatatypesCarryTheirLength) {
  const int varying[] = {31, 34, 35, 37, 38, 39, 45, 47, 103, 104, 106, 108, 109, 110, 111};
  for (int t = 0; t < 256; ++t) {
    bool want = false;
    for (int v : varying) want = want || v == t;
    EXPECT_EQ(db__varytype(t), want ? 1 : 0) << t;
  }
}

// Three parameters of a procedure call or a negotiation message, and their
// PARAMFMT and PARAMS tokens as the wire carries them.
struct ParamsOnTheWire {
  BYTE text[3] = {'x', 'y', 'z'};
  int32_t number = 258;
  BYTE numeric[2 + 33] = {10, 2, 0x00, 0x00, 0x00, 0x30, 0x39};
  int numlen = comn_num_getlen(10);
  std::vector<DbSendParam> params() {
    DbSendParam a, b, n;
    a.name = "@a";
    a.status = 1;
    a.type = MERVARCHAR;
    a.maxlen = 10;
    a.datalen = 3;
    a.value = text;
    b.type = MERINTN;
    b.maxlen = b.datalen = 4;
    b.value = reinterpret_cast<const BYTE*>(&number);
    n.name = "@n";
    n.type = MERNUMERIC;
    n.precision = 10;
    n.scale = 2;
    n.maxlen = n.datalen = numlen;
    n.value = numeric;
    return {a, b, n};
  }
  Bytes paramfmt() const {
    Bytes b = {0xEC};
    put16(&b, 2 + 11 + 9 + 13);
    put16(&b, 3);
    Bytes p = {2, '@', 'a', 1, 0, 0, 0, 0, MERVARCHAR, 10, 0,
               0, 0, 0, 0, 0, 0, MERINTN, 4, 0,
               2, '@', 'n', 0, 0, 0, 0, 0, MERNUMERIC, static_cast<BYTE>(numlen), 10, 2, 0};
    b.insert(b.end(), p.begin(), p.end());
    return b;
  }
  Bytes values() const {
    Bytes b = {0xD7, 3, 'x', 'y', 'z', 4, 0, 0, 1, 2, static_cast<BYTE>(numlen)};
    b.insert(b.end(), numeric + 2, numeric + 2 + numlen);
    return b;
  }
};

TEST_F(DbRpc, ParameterTokensGoOutAsFormatsThenValues) {
  ParamsOnTheWire w;
  std::vector<Bytes> got;
  Peer peer(session({done(0x10)}, &got));
  DBPROCESS* db = open_to(peer, dir_);
  ASSERT_NE(db, nullptr);
  const std::vector<DbSendParam> ps = w.params();
  ASSERT_EQ(db__send_paramfmt(db, ps.data(), 3, PKT_NORMAL), 1);
  ASSERT_EQ(db__send_params(db, ps.data(), 3, PKT_NORMAL), 1);
  ASSERT_EQ(sendeom(db, PKT_NORMAL, 1), 1);
  dbclose(db);
  peer.join();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], cat({w.paramfmt(), w.values()}));
}

// The same tokens read back: one record each, exact numerics with their
// precision and scale first (35 bytes in all), the rest as sent.
TEST_F(DbRpc, ParameterTokensAreReadIntoRecords) {
  ParamsOnTheWire w;
  Peer peer(session({cat({w.paramfmt(), w.values(), done(0x10)})}));
  DBPROCESS* db = open_to(peer, dir_);
  ASSERT_NE(db, nullptr);
  dbcmd(db, "exec p");
  ASSERT_EQ(dbsqlsend(db), SUCCEED);
  ASSERT_TRUE(db__next_token(db));
  ASSERT_EQ(db->token, 0xEC);
  int count = -1;
  dbparam* params = nullptr;
  ASSERT_EQ(db__read_paramfmt(db, &count, &params), 1);
  ASSERT_TRUE(db__next_token(db));
  ASSERT_EQ(db->token, 0xD7);
  ASSERT_EQ(db__read_params(db, count, params), 1);
  ASSERT_TRUE(db__next_token(db));
  EXPECT_EQ(db->token, 0xFD);
  EXPECT_EQ(count, 3);
  struct Want {
    const char* name;
    int status, type, maxlen, datalen;
    Bytes data;
  } want[] = {
      {"@a", 1, MERVARCHAR, 10, 3, {'x', 'y', 'z'}},
      {"", 0, MERINTN, 4, 4, {0, 0, 1, 2}},
      {"@n", 0, MERNUMERIC, w.numlen, 35, Bytes(w.numeric, w.numeric + 2 + w.numlen)},
  };
  dbparam* p = params;
  for (const Want& x : want) {
    ASSERT_NE(p, nullptr) << x.name;
    EXPECT_STREQ(p->name, x.name);
    EXPECT_EQ(p->status, x.status) << x.name;
    EXPECT_EQ(p->type, x.type) << x.name;
    EXPECT_EQ(p->maxlen, x.maxlen) << x.name;
    EXPECT_EQ(p->datalen, x.datalen) << x.name;
    EXPECT_EQ(Bytes(p->data, p->data + x.data.size()), x.data) << x.name;
    p = p->next;
  }
  EXPECT_EQ(p, nullptr);
  dblib::paramfree(params);
  dbclose(db);
  peer.join();
}

}  // namespace

// A RETURNVALUE whose entries run past its length: the stream is out of
// step and the connection ends.
TEST_F(DbRpc, ReturnValueOverrunningItsLengthKillsTheConnection) {
  Bytes rv = retvalue({entry("@a", 1, 38, {0, 0, 0, 1})});
  rv[2] = static_cast<unsigned char>(rv[2] - 2);  // the entry is 2 bytes longer
  Peer peer(session({cat({rv, Bytes{0, 0}, done(0, 0, 0xFE)})}));
  DBPROCESS* db = open_to(peer, dir_);
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(dbrpcinit(db, "p", 0), SUCCEED);
  ASSERT_EQ(dbrpcsend(db), SUCCEED);
  EXPECT_EQ(dbsqlok(db), FAIL);
  EXPECT_TRUE(saw_error(DBERR_BADTOKEN));
  EXPECT_TRUE(dbdead(db));
  dbclose(db);
}

// A return value of a nullable fixed datatype is as long as its maximum
// length says (its type goes by that length): another length ends the
// reading with the datatype's length error and the connection dead, and no
// value shorter than its type is offered.
TEST_F(DbRpc, NullableFixedReturnValueOfAnotherLengthKillsTheConnection) {
  const struct {
    int type, maxlen;
    Bytes value;
    int err;
  } cases[] = {{38, 4, {0, 0, 1}, DBERR_INTLEN}, {38, 2, {0, 0, 0, 1}, DBERR_INTLEN},
               {109, 8, {0, 0, 0, 0}, DBERR_FLOATLEN}, {110, 4, {1, 2}, DBERR_MONEYLEN},
               {111, 8, {0, 0, 0, 0, 0, 0, 0}, DBERR_DATETIMELEN}};
  for (const auto& c : cases) {
    reset_handlers();
    Bytes rv = retvalue({retvalue_entry("@a", 1, c.type, c.maxlen, c.value)});
    Peer peer(session({cat({rv, Bytes{0x79}, Bytes{0, 0, 0, 0}, done(0, 0, 0xFE), done()})}));
    DBPROCESS* db = open_to(peer, dir_);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(dbrpcinit(db, "p", 0), SUCCEED);
    ASSERT_EQ(dbrpcsend(db), SUCCEED);
    std::string what = "type " + std::to_string(c.type) + " of " + std::to_string(c.maxlen) +
                       " with " + std::to_string(c.value.size());
    EXPECT_EQ(dbsqlok(db), FAIL) << what;
    EXPECT_TRUE(saw_error(c.err)) << what;
    EXPECT_TRUE(dbdead(db)) << what;
    EXPECT_EQ(dbretdata(db, 1), nullptr) << what;
    dbclose(db);
  }
}

// A notification that breaks its own format ends the connection.
TEST_F(DbRpc, MalformedEventKillsTheConnection) {
  struct Case {
    const char* what;
    Bytes tokens;
  };
  Bytes ok_param = retvalue({entry("@n", 1, 38, {0, 0, 0, 5})});
  Bytes two_entries = retvalue({entry("@n", 1, 38, {0, 0, 0, 5}), entry("@m", 1, 38, {0, 0, 0, 6})});
  Bytes long_name = {0xA2, 0, 4, 2, 'e', 'v', 'x'};
  const Case cases[] = {
      {"length not used exactly", cat({long_name, done(0x40)})},
      {"a parameter token of two entries", event("e", two_entries)},
      {"a row inside the event", cat({Bytes{0xA2, 0, 2, 1, 'e'}, ok_param, Bytes{0xD1, 1, 'x'}, done(0x40)})},
  };
  for (const Case& c : cases) {
    reset_handlers();
    Peer peer(session({cat({varchar_result("c", {"a"}), c.tokens, done(0x10, 1)})}));
    DBPROCESS* db = open_to(peer, dir_);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(dbcmd(db, "select c from t"), SUCCEED);
    ASSERT_EQ(dbsqlexec(db), SUCCEED);
    ASSERT_EQ(dbresults(db), SUCCEED);
    // The row before the event is read in the same call, which fails.
    EXPECT_EQ(dbnextrow(db), FAIL) << c.what;
    EXPECT_TRUE(saw_error(DBERR_BADTOKEN)) << c.what;
    EXPECT_TRUE(dbdead(db)) << c.what;
    dbclose(db);
    dbexit();
  }
}
