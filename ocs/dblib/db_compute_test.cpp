// Tests of compute rows: clause formats, print lists, compute rows read and
// bound (with and without row buffering), and streams that contradict
// themselves.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "comnlib/comn_alloc.h"
#include "db_compute.h"
#include "db_convert.h"
#include "ocs/dblib/testing/db_testpeer.h"

using namespace testpeer;

namespace {

// Operator bytes for ALTFMT columns; the print list groups columns only by equality of these
// values.
constexpr int kSum = 0x4D, kAvg = 0x4F, kMax = 0x52;

// A ROWFMT of int columns.
Bytes int_rowfmt(const std::vector<std::string>& names) {
  Bytes body;
  // Body layout: the column count, then per column its name length and name, a status byte, a
  // four-byte user type, the type byte and a locale byte.
  put16(&body, static_cast<int>(names.size()));
  for (const std::string& n : names) {
    body.push_back(static_cast<unsigned char>(n.size()));
    putstr(&body, n);
    body.push_back(0);
    put32(&body, 0);
    body.push_back(MERINT4);
    body.push_back(0);  // locale
  }
  return rowfmt_token(body);
}

Bytes int_row(std::vector<int32_t> values) {
  // A regular row is its token byte followed by each value as four bytes, with no length prefixes
  // because every column is a fixed int.
  Bytes b = {0xD1};
  for (int32_t v : values) put32(&b, v);
  return b;
}

// extra_len is added to the declared length only, so a negative value makes the names run past the
// token; with {"sum"} and -2 the length is 4, and 2 id bytes plus 1 length byte plus 3 name bytes
// exceed it.
Bytes altname(int id, const std::vector<std::string>& names, int extra_len = 0) {
  Bytes body;
  put16(&body, id);
  for (const std::string& n : names) {
    body.push_back(static_cast<unsigned char>(n.size()));
    putstr(&body, n);
  }
  Bytes b = {0xA7};
  // The declared length covers the id and names but not the token byte or the length itself.
  put16(&b, static_cast<int>(body.size()) + extra_len);
  return cat({b, body});
}

struct AltCol {
  int op;
  int operand;
  Bytes type;  // datatype byte and its length information
};

// An ALTFMT (at protocol level 7 with a locale byte per column).
Bytes altfmt(int id, const std::vector<AltCol>& cols, const Bytes& bylist, int len_delta = 0,
             bool level7 = true) {
  // Body layout read by read_altfmt: id, column count, per column operator, operand, user type and
  // type bytes, then the by-list length and bytes.
  Bytes body;
  put16(&body, id);
  body.push_back(static_cast<unsigned char>(cols.size()));
  for (const AltCol& c : cols) {
    body.push_back(static_cast<unsigned char>(c.op));
    body.push_back(static_cast<unsigned char>(c.operand));
    put32(&body, 0);
    body.insert(body.end(), c.type.begin(), c.type.end());
    // Without the locale byte the token matches what the reader expects below protocol level 7.
    if (level7) body.push_back(0);
  }
  body.push_back(static_cast<unsigned char>(bylist.size()));
  body.insert(body.end(), bylist.begin(), bylist.end());
  Bytes b = {0xA8};
  // A negative len_delta declares fewer bytes than the body holds, so read_altfmt finds it
  // consumed more than the length and reports a bad stream.
  put16(&b, static_cast<int>(body.size()) + len_delta);
  return cat({b, body});
}

// Int-n with greatest length 4, which typecnvt reports as MERINT4.
const Bytes kIntN = {MERINTN, 4};

// An ALTROW of int-n values; nullptr-like entries are NULL.
Bytes altrow(int id, const std::vector<const int32_t*>& values) {
  Bytes b = {0xD3};
  put16(&b, id);
  for (const int32_t* v : values) {
    // A zero data length is read back as NULL.
    if (!v) {
      b.push_back(0);
      continue;
    }
    b.push_back(4);
    put32(&b, *v);
  }
  return b;
}

// select a, b ... compute sum(a), avg(a), sum(b) by a
Bytes clause_formats() {
  // Three compute columns: sum and avg of column 1 and sum of column 2, with a by-list naming
  // column 1.
  return cat({int_rowfmt({"a", "b"}), altname(1, {"sum", "avg", "sum"}),
              altfmt(1, {{kSum, 1, kIntN}, {kAvg, 1, kIntN}, {kSum, 2, kIntN}}, {1})});
}

class DbCompute : public PeerTest {
 protected:
  // Opens a connection, sends a batch answered by `reply` and reads up to
  // the first result set.
  DBPROCESS* run(Peer& peer, bool buffer = false) {
    DBPROCESS* db = open_to(peer, dir_);
    if (!db) return nullptr;
    // The buffer option keeps up to 10 rows so the tests can move back through them.
    if (buffer) dbsetopt(db, DBBUFFER, "10", 0);
    dbcmd(db, "select a, b from t order by a compute sum(a), avg(a), sum(b) by a");
    // The handle is returned even when the batch fails, so a test can still check errors and close
    // it.
    if (dbsqlexec(db) != SUCCEED) return db;
    dbresults(db);
    return db;
  }
};

TEST_F(DbCompute, ClauseIsReadBoundAndCopiedBesideRegularRows) {
  int32_t three = 3, one = 1;
  // Two regular rows, then a compute row of sum 3, avg 1 and a NULL sum of b, then one more
  // regular row.
  Bytes reply = cat({clause_formats(), int_row({1, 10}), int_row({2, 20}),
                     altrow(1, {&three, &one, nullptr}), int_row({5, 50}), done(0x10, 3)});
  Peer peer(session({reply}));
  DBPROCESS* db = run(peer);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(dbnumalts(db, 1), 3);
  // No clause has id 2, so the count is -1.
  EXPECT_EQ(dbnumalts(db, 2), -1);
  dbcompute* rec = dbfcompute(db__computes(db), 1);
  ASSERT_NE(rec, nullptr);
  ASSERT_EQ(rec->bylen, 1);
  EXPECT_EQ(rec->bylist[0], 1);
  // Print order: the sum group (a, then b), then the avg group.
  const int order[3][2] = {{kSum, 1}, {kSum, 2}, {kAvg, 1}};
  for (int i = 0; i < 3; ++i) {
    dbprnode* n = dbfacol(db__computes(db), 1, i + 1);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->col->op, order[i][0]);
    EXPECT_EQ(n->col->operand, order[i][1]);
  }
  EXPECT_EQ(dbfacol(db__computes(db), 1, 4), nullptr);

  // sumb and sumbind start nonzero so the expectations show that the NULL copy wrote both of them.
  DBINT a = 0, suma = 0, sumb = 77, avga = 0, sumbind = 5;
  ASSERT_EQ(dbbind(db, 1, INTBIND, 0, reinterpret_cast<BYTE*>(&a)), SUCCEED);
  ASSERT_EQ(dbaltbind(db, 1, 1, INTBIND, 0, reinterpret_cast<BYTE*>(&suma)), SUCCEED);
  ASSERT_EQ(dbaltbind(db, 1, 2, INTBIND, 0, reinterpret_cast<BYTE*>(&sumb)), SUCCEED);
  ASSERT_EQ(dbaltbind(db, 1, 3, INTBIND, 0, reinterpret_cast<BYTE*>(&avga)), SUCCEED);
  ASSERT_EQ(dbanullbind(db, 1, 2, &sumbind), SUCCEED);

  EXPECT_EQ(dbnextrow(db), REG_ROW);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(dbnextrow(db), REG_ROW);
  EXPECT_EQ(a, 2);
  // A compute row is announced by its compute id instead of REG_ROW.
  EXPECT_EQ(dbnextrow(db), 1);
  EXPECT_EQ(dbrowtype(db), 1);
  // The compute row takes a row number of its own, so the next regular row is 4.
  EXPECT_EQ(dbcurrow(db), 3);
  EXPECT_EQ(suma, 3);
  EXPECT_EQ(avga, 1);
  EXPECT_EQ(sumbind, -1);  // NULL: the indicator says so ...
  EXPECT_EQ(sumb, 0);      // ... and the variable receives the null value
  EXPECT_EQ(db->currow->values[2].len, 0);
  EXPECT_EQ(a, 2);  // regular variables are left alone by a compute row
  EXPECT_EQ(dbnextrow(db), REG_ROW);
  EXPECT_EQ(a, 5);
  EXPECT_EQ(dbcurrow(db), 4);
  EXPECT_EQ(dbnextrow(db), NO_MORE_ROWS);
  EXPECT_EQ(dbresults(db), NO_MORE_RESULTS);
  EXPECT_TRUE(errors().empty());
  dbclose(db);
}

// The batches below run in sequence on one connection: buffered, then unbuffered, then one whose
// only row is a compute row.
TEST_F(DbCompute, ComputeRowsJoinTheRowBufferAndLoneOnesAreFreed) {
  int32_t v = 7;
  // Buffered: rows 1 and 3 regular, row 2 a compute row, all kept.
  Bytes buffered = cat({clause_formats(), int_row({1, 1}), altrow(1, {&v, &v, &v}),
                        int_row({2, 2}), done(0x10, 2)});
  // Unbuffered: a compute row before any regular row, one after, and one
  // left current (with no regular row at all) when the connection closes.
  Bytes lone = cat({clause_formats(), altrow(1, {&v, nullptr, &v}), int_row({3, 3}),
                    altrow(1, {&v, &v, &v}), done(0x10, 1)});
  Bytes last = cat({clause_formats(), altrow(1, {&v, &v, &v}), done(0x10, 0)});
  Peer peer(session({buffered, lone, last}));
  DBPROCESS* db = run(peer, true);
  ASSERT_NE(db, nullptr);
  DBINT sum = 0;
  ASSERT_EQ(dbaltbind(db, 1, 1, INTBIND, 0, reinterpret_cast<BYTE*>(&sum)), SUCCEED);
  EXPECT_EQ(dbnextrow(db), REG_ROW);
  EXPECT_EQ(dbnextrow(db), 1);
  EXPECT_EQ(sum, 7);
  EXPECT_EQ(dbnextrow(db), REG_ROW);
  EXPECT_EQ(dbnextrow(db), NO_MORE_ROWS);
  EXPECT_EQ(dbfirstrow(db), 1);
  // The compute row sits at buffer position 2 between the two regular rows.
  EXPECT_EQ(dblastrow(db), 3);
  EXPECT_EQ(db->firstrow->next->computeid, 1);
  // Moving through the buffer again points the clause at the buffered
  // compute row's values and copies them anew.
  sum = 0;
  // Rewinding to the first buffered row makes the next call step onto the buffered compute row,
  // which repoints the clause's nodes at that row and copies to the bindings again.
  db->currow = db->firstrow;
  EXPECT_EQ(dbnextrow(db), 1);
  EXPECT_EQ(sum, 7);
  EXPECT_EQ(dbfacol(db__computes(db), 1, 1)->value, &db->firstrow->next->values[0]);
  EXPECT_EQ(dbnextrow(db), REG_ROW);
  EXPECT_EQ(dbnextrow(db), NO_MORE_ROWS);
  EXPECT_EQ(dbresults(db), NO_MORE_RESULTS);

  // Without buffering each compute row is freed when the next row replaces it, including the one
  // that comes before any regular row.
  dbclropt(db, DBBUFFER, nullptr);
  dbcmd(db, "again");
  ASSERT_EQ(dbsqlexec(db), SUCCEED);
  ASSERT_EQ(dbresults(db), SUCCEED);
  EXPECT_EQ(dbnextrow(db), 1);
  EXPECT_EQ(dbnextrow(db), REG_ROW);
  EXPECT_EQ(dbnextrow(db), 1);
  // Cancelling while a compute row is current discards the rest of the batch.
  EXPECT_EQ(dbcanquery(db), SUCCEED);
  dbcmd(db, "last");
  ASSERT_EQ(dbsqlexec(db), SUCCEED);
  ASSERT_EQ(dbresults(db), SUCCEED);
  // The new batch describes its clause afresh, and it again has three columns.
  EXPECT_EQ(dbnumalts(db, 1), 3);
  EXPECT_EQ(dbnextrow(db), 1);
  // Closing drops the compute row still current (the leak sanitizer checks).
  dbclose(db);
}

// Below protocol level 7: column names and formats in their own tokens, no
// locale in ALTFMT, control formats in ALTCONTROL, and no exact numerics.
TEST_F(DbCompute, OlderStreamsCarryControlFormatsAndRefuseNumerics) {
  // The server answers the login with a loginack that the assertion below shows as wire level 5,
  // so the client reads the pre-level-7 forms.
  auto old_login = [](std::vector<Bytes> replies) {
    return [replies](Conn& c) {
      Bytes msg;
      if (!c.read_message(&msg)) return;
      c.send_message(cat({loginack(5, 4, 6), done(0)}));
      for (const Bytes& r : replies) {
        if (!c.read_message(&msg)) return;
        c.send_message(r);
      }
      c.read_message(&msg);
    };
  };
  // Below level 7 column names and formats arrive in their own tokens instead of a ROWFMT.
  Bytes colname = {0xA0, 0, 2, 1, 'a'};
  Bytes colfmt = {0xA1, 0, 5};
  put32(&colfmt, 0);
  colfmt.push_back(MERINT4);
  // Declared length 6 is 2 id bytes plus 1 length byte plus the 3 bytes of the control text.
  Bytes altcontrol = {0xAF, 0, 6, 0, 1, 3, '$', '%', 'd'};
  int32_t v = 12;
  Bytes good = cat({colname, colfmt, altname(1, {"s"}), altfmt(1, {{kSum, 1, kIntN}}, {}, 0, false),
                    altcontrol, int_row({4}), altrow(1, {&v}), done(0x10, 1)});
  // An exact numeric in an ALTFMT below level 7 is refused with DBERR_DATATYPE and the connection
  // ends.
  Bytes numeric = cat({colname, colfmt, altname(1, {"s"}),
                       altfmt(1, {{kSum, 1, Bytes{MERNUMERIC, 6, 10, 2}}}, {}, 0, false), done(0)});
  Peer peer(old_login({good}));
  DBPROCESS* db = open_to(peer, dir_);
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(dbwire(db), 5);
  dbcmd(db, "select a compute sum(a)");
  ASSERT_EQ(dbsqlexec(db), SUCCEED);
  ASSERT_EQ(dbresults(db), SUCCEED);
  dbprnode* n = dbfacol(db__computes(db), 1, 1);
  ASSERT_NE(n, nullptr);
  ASSERT_NE(n->col->col.control, nullptr);
  EXPECT_STREQ(n->col->col.control, "$%d");
  DBINT sum = 0;
  ASSERT_EQ(dbaltbind(db, 1, 1, INTBIND, 0, reinterpret_cast<BYTE*>(&sum)), SUCCEED);
  EXPECT_EQ(dbnextrow(db), REG_ROW);
  EXPECT_EQ(dbnextrow(db), 1);
  EXPECT_EQ(sum, 12);
  EXPECT_EQ(dbnextrow(db), NO_MORE_ROWS);
  dbclose(db);

  Peer peer2(old_login({numeric}));
  db = open_to(peer2, dir_);
  ASSERT_NE(db, nullptr);
  dbcmd(db, "select a compute sum(a)");
  ASSERT_EQ(dbsqlexec(db), SUCCEED);
  EXPECT_EQ(dbresults(db), FAIL);
  EXPECT_TRUE(saw_error(DBERR_DATATYPE));
  EXPECT_TRUE(dbdead(db));
  dbclose(db);
}

TEST_F(DbCompute, BindingRefusals) {
  Peer peer(session({cat({clause_formats(), done(0x10, 0)})}));
  DBPROCESS* db = run(peer);
  ASSERT_NE(db, nullptr);
  DBINT var = 0;
  BYTE* p = reinterpret_cast<BYTE*>(&var);
  // Checked first so that the DATETIMEBIND case is known to fail on the type mismatch.
  ASSERT_FALSE(dbbwillconvert(INTBIND, DATETIMEBIND));
  struct Case {
    int id, column, vartype;
    BYTE* var;
    int error;
  } cases[] = {
      {2, 1, INTBIND, p, DBERR_BINDNOCOMPUTE},         {1, 0, INTBIND, p, DBERR_BINDNOCOL},
      {1, 4, INTBIND, p, DBERR_BINDNOCOL},         {1, 1, SENSITIVITYBIND, p, DBERR_BINDTYPE},
      {1, 1, 0, p, DBERR_BINDTYPE},               {1, 1, INTBIND, nullptr, DBERR_BINDNULLVAR},
      {1, 1, DATETIMEBIND, p, DBERR_ALTBINDMISMATCH},
  };
  for (const Case& c : cases) {
    errors().clear();
    EXPECT_EQ(dbaltbind(db, c.id, c.column, c.vartype, 0, c.var), FAIL) << c.error;
    EXPECT_TRUE(saw_error(c.error)) << c.error;
  }
  errors().clear();
  // Column 4 exceeds the clause's three columns and clause 3 does not exist, and each refusal
  // raises exactly one error.
  EXPECT_EQ(dbanullbind(db, 1, 4, &var), FAIL);
  EXPECT_EQ(dbanullbind(db, 3, 1, &var), FAIL);
  EXPECT_EQ(errors().size(), 2u);
  EXPECT_TRUE(saw_error(DBERR_BINDNOCOL));
  // No compute row is current: the per-row copy refuses.
  errors().clear();
  // dbdoabind copies from the current compute row, and before any row is read there is none.
  EXPECT_EQ(dbdoabind(db), FAIL);
  EXPECT_TRUE(saw_error(DBERR_BINDNOCOMPUTE));
  dbclose(db);
}

TEST_F(DbCompute, StreamsThatContradictThemselvesEndTheConnection) {
  int32_t v = 1;
  // A numeric type byte followed by its length information for the ALTFMT below.
  Bytes numeric = {MERNUMERIC, 6, 10, 2};
  struct Case {
    const char* what;
    Bytes reply;
    int error;
  } cases[] = {
      {"ALTFMT id differs", cat({int_rowfmt({"a"}), altname(1, {"s"}), altfmt(2, {{kSum, 1, kIntN}}, {})}),
       DBERR_ALTFMTID},
      {"operand beyond the select list",
       cat({int_rowfmt({"a"}), altname(1, {"s"}), altfmt(1, {{kSum, 3, kIntN}}, {})}), DBERR_COMPUTEOPERAND},
      {"operand 0", cat({int_rowfmt({"a"}), altname(1, {"s"}), altfmt(1, {{kSum, 0, kIntN}}, {})}),
       DBERR_COMPUTEOPERAND},
      {"more columns than names",
       cat({int_rowfmt({"a"}), altname(1, {"s"}), altfmt(1, {{kSum, 1, kIntN}, {kMax, 1, kIntN}}, {})}),
       DBERR_BADTOKEN},
      {"ALTFMT without ALTNAME", cat({int_rowfmt({"a"}), altfmt(1, {{kSum, 1, kIntN}}, {})}), DBERR_BADTOKEN},
      {"second clause has no ALTFMT",
       cat({int_rowfmt({"a"}), altname(1, {"s"}), altname(2, {"m"}), altfmt(1, {{kSum, 1, kIntN}}, {}),
            int_row({1})}),
       DBERR_BADTOKEN},
      {"name runs past its token", cat({int_rowfmt({"a"}), altname(1, {"sum"}, -2), done(0)}), DBERR_BADTOKEN},
      {"ALTFMT longer than its length",
       cat({int_rowfmt({"a"}), altname(1, {"s"}), altfmt(1, {{kSum, 1, kIntN}}, {1}, -2)}), DBERR_BADTOKEN},
      {"row of an unknown clause",
       cat({int_rowfmt({"a"}), altname(1, {"s"}), altfmt(1, {{kSum, 1, kIntN}}, {}), altrow(2, {&v})}),
       DBERR_BADTOKEN},
      {"row of clause 0",
       cat({int_rowfmt({"a"}), altname(1, {"s"}), altfmt(1, {{kSum, 1, kIntN}}, {}), altrow(0, {&v})}),
       DBERR_BADTOKEN},
      {"numeric of the wrong length",
       cat({int_rowfmt({"a"}), altname(1, {"s"}), altfmt(1, {{kSum, 1, numeric}}, {}),
            Bytes{0xD3, 0, 1, 3, 1, 2, 3}}),
       DBERR_NUMERICLEN},
  };
  for (const Case& c : cases) {
    errors().clear();
    Peer peer(session({cat({c.reply, done(0x10, 1)})}));
    DBPROCESS* db = open_to(peer, dir_);
    ASSERT_NE(db, nullptr) << c.what;
    dbcmd(db, "select");
    ASSERT_EQ(dbsqlexec(db), SUCCEED) << c.what;
    // Rows are read until one fails, so errors raised by the row reader are reached as well as
    // those raised while formats are read.
    if (dbresults(db) == SUCCEED) {
      while (dbnextrow(db) == REG_ROW) {
      }
    }
    EXPECT_TRUE(saw_error(c.error)) << c.what;
    // Each contradiction must leave the connection dead as well as raise its error.
    EXPECT_TRUE(dbdead(db)) << c.what;
    dbclose(db);
  }
}

// A good compute stream with a few bytes changed or cut short: each batch
// ends in results or a client error, never a crash, a hang or a leak.
TEST_F(DbCompute, DamagedComputeStreamsEndInResultsOrErrors) {
  int32_t v = 3;
  Bytes head = int_rowfmt({"a", "b"});
  Bytes tail = cat({altname(1, {"sum", "avg", "sum"}),
                    altfmt(1, {{kSum, 1, kIntN}, {kAvg, 1, kIntN}, {kSum, 2, kIntN}}, {1, 2}),
                    int_row({1, 10}), altrow(1, {&v, nullptr, &v}), int_row({2, 20}),
                    altrow(1, {&v, &v, &v}), done(0x10, 2)});
  // A fixed seed makes every round repeat exactly.
  std::mt19937 rng(1209);
  for (int round = 0; round < 120; ++round) {
    reset_handlers();
    Bytes t = tail;
    int changes = 1 + static_cast<int>(rng() % 3);
    // Most changes write a small byte from 0 to 3 so that lengths and counts stay plausible, and
    // one in seven writes any byte.
    for (int i = 0; i < changes; ++i) t[rng() % t.size()] = static_cast<unsigned char>(rng() % 7 == 0 ? rng() : rng() % 4);
    // In one round in four the stream is also cut short at a random point.
    if (rng() % 4 == 0) t.resize(rng() % t.size());
    Bytes reply = cat({head, t});
    Peer peer(answer_once(reply));
    DBPROCESS* db = open_to(peer, dir_);
    ASSERT_NE(db, nullptr);
    // A two-second timeout makes a cut stream end in an error instead of waiting for bytes that
    // never come.
    dbsettime(2);
    DBINT sum = 0, ind = 0;
    dbcmd(db, "select");
    if (dbsqlexec(db) == SUCCEED) {
      int guard = 0;
      // The guard caps results and rows at 1000 together, so a loop that stops advancing fails the
      // expectation below instead of hanging.
      while (dbresults(db) == SUCCEED && ++guard < 1000) {
        dbaltbind(db, 1, 1, INTBIND, 0, reinterpret_cast<BYTE*>(&sum));
        dbanullbind(db, 1, 2, &ind);
        // Positive statuses are compute ids, so compute rows keep the loop going as regular rows
        // do.
        for (STATUS r = dbnextrow(db); (r == REG_ROW || r > 0) && ++guard < 1000; r = dbnextrow(db)) {
        }
      }
      EXPECT_LT(guard, 1000) << "round " << round;
    }
    // The timeout is reset so later tests wait without a limit.
    dbsettime(0);
    dbclose(db);
  }
}

// Print lists built from hand-made clauses: columns given as (operator,
// operand) in arrival order; the expected print order as arrival indexes.
TEST(DbComputePrint, GroupsByOperatorInFirstAppearanceOrderedByOperand) {
  // In the third case the avg group comes first as operands 1 then 3, then the sum group as
  // operands 1, 2 and 2; equal operands keep their arrival order.
  struct Case {
    std::vector<std::pair<int, int>> cols;
    std::vector<int> order;
  } cases[] = {
      {{{kSum, 1}, {kAvg, 1}, {kSum, 2}}, {0, 2, 1}},
      {{{kSum, 2}, {kSum, 1}}, {1, 0}},
      {{{kAvg, 3}, {kSum, 2}, {kSum, 1}, {kAvg, 1}, {kSum, 2}}, {3, 0, 2, 1, 4}},
      {{{kSum, 1}, {kAvg, 3}, {kAvg, 2}, {kMax, 1}}, {0, 2, 1, 3}},
  };
  for (const Case& c : cases) {
    // A bare process is enough because dbprbuild only walks the clause list it is given.
    dbprocess proc{};
    std::vector<dbaltcol> cols(c.cols.size());
    dbcompute rec{};
    rec.id = 1;
    for (size_t i = 0; i < cols.size(); ++i) {
      cols[i].op = static_cast<unsigned char>(c.cols[i].first);
      cols[i].operand = static_cast<unsigned char>(c.cols[i].second);
      cols[i].next = i + 1 < cols.size() ? &cols[i + 1] : nullptr;
    }
    rec.cols = cols.data();
    rec.ncols = static_cast<unsigned char>(cols.size());
    proc.computes = &rec;
    ASSERT_EQ(dbprbuild(&proc), 1);
    for (size_t k = 0; k < c.order.size(); ++k) {
      dbprnode* n = dbfacol(&rec, 1, static_cast<int>(k) + 1);
      ASSERT_NE(n, nullptr);
      EXPECT_EQ(n->col, &cols[static_cast<size_t>(c.order[k])]) << "position " << k;
    }
    EXPECT_EQ(dbfacol(&rec, 1, static_cast<int>(c.order.size()) + 1), nullptr);
  }
}

// The records of a compute clause made by name: a clause and a column
// zeroed, a print-list node pointing at its column alone; a value stored
// through savedata, its buffer grown only when shorter.
TEST_F(DbCompute, ClauseRecordsAndSavedValues) {
  Peer peer(session({}));
  DBPROCESS* db = open_to(peer, dir_);
  ASSERT_NE(db, nullptr);
  dbcompute* rec = dblib::newalt(db);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->id, 0);
  EXPECT_EQ(rec->ncols, 0);
  EXPECT_EQ(rec->cols, nullptr);
  dbaltcol* col = dblib::newinfoalt(db);
  ASSERT_NE(col, nullptr);
  EXPECT_EQ(col->col.name[0], '\0');
  // A stale link shows that newprlist clears the node instead of keeping the old links.
  col->node.nextsame = &col->node;  // left over from an earlier print list
  dbprnode* node = dblib::newprlist(col);
  EXPECT_EQ(node, &col->node);
  EXPECT_EQ(node->col, col);
  EXPECT_EQ(node->value, nullptr);
  EXPECT_EQ(node->nextsame, nullptr);
  EXPECT_EQ(node->nextgroup, nullptr);
  comn_free(col);
  comn_free(rec);

  // The buffer grows only when too short: "a" keeps 3, the empty value keeps 8 with length 0, and
  // 35 bytes grow it to 35.
  struct Case {
    std::string bytes;
    int32_t allocsize;  // after it, from the last case's buffer
  } cases[] = {{"abc", 3}, {"a", 3}, {"abcdefgh", 8}, {"", 8}, {std::string(35, 'n'), 35}};
  dbcolvalue v{};
  for (const Case& c : cases) {
    const auto* bytes = reinterpret_cast<const BYTE*>(c.bytes.data());
    ASSERT_EQ(dblib::savedata(db, &v, bytes, static_cast<int32_t>(c.bytes.size())), 1);
    EXPECT_EQ(v.len, static_cast<int32_t>(c.bytes.size()));
    EXPECT_EQ(v.allocsize, c.allocsize) << c.bytes;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(v.data), c.bytes.size()), c.bytes);
  }
  // A negative count is refused with 0 and the existing buffer is left as it was.
  EXPECT_EQ(dblib::savedata(db, &v, nullptr, -1), 0);
  comn_free(v.data);
  EXPECT_TRUE(errors().empty());
  dbclose(db);
  peer.join();
}

}  // namespace
