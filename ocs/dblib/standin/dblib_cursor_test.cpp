// Client cursors against the stand-in server over a SQLite table: each
// kind of cursor fetches with its fetch types, and updates, deletes and
// inserts through it change exactly the intended rows of the table.
#include <gtest/gtest.h>

#include "db_crs.h"
#include "standin_fixture.h"

using namespace standin_client;

namespace {

// Row 2 has a null b.
const char* const kTable =
    "create table t (id int primary key, a int, b varchar(10));"
    "insert into t values (1, 10, 'ten'), (2, 20, null), (3, 30, 'thirty');";

class Cursor : public standin_client::StandinClient {};

TEST_F(Cursor, KeysetCursorFetchesByKeysIntoBoundArrays) {
  // Each cursor row has an entry in status. The cursor fills it on every fetch, and open already
  // leaves it at 0. A buffer of two rows over a three-row table makes the second fetch a short
  // one.
  start(kTable);
  DBPROCESS* db = open();
  ASSERT_NE(db, nullptr);
  DBINT status[2] = {-1, -1};
  // The leading blanks are allowed. The batches checked at the end show the cursor rewriting the
  // statement with its own spacing and where clauses.
  DBCURSOR* c = dbcursoropen(db, "  select a, b from t", DBCRS_KEYSET, DBCRS_READONLY, 2, status);
  ASSERT_NE(c, nullptr) << last_error();
  EXPECT_EQ(status[0], 0);
  DBINT ncols = 0, nrows = 0;
  EXPECT_EQ(dbcursorinfo(c, &ncols, &nrows), SUCCEED);
  EXPECT_EQ(ncols, 2);
  EXPECT_EQ(nrows, 3);  // the whole result is in the keyset
  char name[31];
  DBINT type = 0, len = 0, utype = -1;
  EXPECT_EQ(dbcursorcolinfo(c, 2, name, &type, &len, &utype), SUCCEED);
  EXPECT_STREQ(name, "b");
  EXPECT_EQ(type, MERVARCHAR);
  EXPECT_EQ(len, 10);
  // Column numbers start at 1, so 3 is past the two selected columns.
  EXPECT_EQ(dbcursorcolinfo(c, 3, name, &type, &len, &utype), FAIL);
  EXPECT_TRUE(saw_error(DBERR_BADVALUE));

  // The lengths start at -1 so that a 0 can only come from the fetch writing it.
  DBINT a[2] = {0, 0}, alen[2] = {-1, -1}, blen[2] = {-1, -1};
  // Each string is 11 bytes: the varchar(10) value plus its terminating NUL.
  char b[2][11] = {};
  ASSERT_EQ(bind_ints(c, 1, a, alen), SUCCEED);
  ASSERT_EQ(bind_strings(c, 2, b, blen), SUCCEED);

  // The first fetch fills both buffer rows with keys 1 and 2.
  ASSERT_EQ(dbcursorfetch(c, DBCRS_FETCH_FIRST, 0), SUCCEED);
  EXPECT_EQ(a[0], 10);
  EXPECT_STREQ(b[0], "ten");
  EXPECT_EQ(a[1], 20);
  EXPECT_EQ(blen[1], 0);  // a null
  EXPECT_EQ(status[0], DBCRS_ROW_FETCHED);
  EXPECT_EQ(status[1], DBCRS_ROW_FETCHED);

  // Only key 3 is left for this fetch. It is the last of the keyset and of the result, and the
  // unused second slot is reset to 0.
  ASSERT_EQ(dbcursorfetch(c, DBCRS_FETCH_NEXT, 0), SUCCEED);
  EXPECT_EQ(a[0], 30);
  EXPECT_STREQ(b[0], "thirty");
  EXPECT_EQ(status[0], DBCRS_ROW_FETCHED | DBCRS_ROW_ENDKEYSET | DBCRS_ROW_ENDRESULT);
  EXPECT_EQ(status[1], 0);

  errors().clear();
  // A fetch past the end fails, reports a row-range error and clears the status.
  EXPECT_EQ(dbcursorfetch(c, DBCRS_FETCH_NEXT, 0), FAIL);
  EXPECT_TRUE(saw_error(DBERR_CRSROWRANGE));
  EXPECT_EQ(status[0], 0);
  // Random fetches count rows from 1 over the three keys, so 4 and 0 are refused and 3 reads id 3
  // again.
  EXPECT_EQ(dbcursorfetch(c, DBCRS_FETCH_RANDOM, 4), FAIL);
  EXPECT_EQ(dbcursorfetch(c, DBCRS_FETCH_RANDOM, 0), FAIL);
  ASSERT_EQ(dbcursorfetch(c, DBCRS_FETCH_RANDOM, 3), SUCCEED);
  EXPECT_EQ(a[0], 30);

  // Another program deletes the row: a refresh finds it missing.
  change("delete from t where id = 3");
  // Row 1 of the buffer holds key 3, so the refresh reselects id 3 and finds no row.
  EXPECT_EQ(dbcursor(c, DBCRS_REFRESH, 1, nullptr, nullptr), SUCCEED);
  EXPECT_EQ(status[0], DBCRS_ROW_MISSING);
  // Read-only cursors neither update nor lock.
  errors().clear();
  EXPECT_EQ(dbcursor(c, DBCRS_UPDATE, 1, nullptr, "set a = 1"), FAIL);
  EXPECT_TRUE(saw_error(DBERR_CRSREADONLY));
  dbclose(db);  // releases the cursor

  // These are the batches in order: catalogue lookups for the table and its key, a probe of the
  // key select, the key fetch under rowcount 1001, and a probe of the column formats. Then one
  // keyed select per row: ids 1 and 2 for the first fetch, and id 3 for the next fetch, the random
  // fetch and the refresh. The failed calls send nothing.
  const std::vector<std::string> want = {
      "sp_tables @table_name = 't'",
      "sp_special_columns @table_name = 't' ",
      "select t.id from t where 0 = 1 ",
      "set rowcount 1001\n",
      "select t.id from t  order by t.id",
      "set rowcount 0\n",
      "select a, b  from t where 0 = 1 ",
      "select a, b  from t where t.id = 1",
      "select a, b  from t where t.id = 2",
      "select a, b  from t where t.id = 3",
      "select a, b  from t where t.id = 3",
      "select a, b  from t where t.id = 3",
  };
  ASSERT_NO_FATAL_FAILURE(expect_first_batches(want));
  // The refused update changed nothing; only the outside delete removed id 3.
  EXPECT_EQ(rows("select id, a, b from t order by id"), (Rows{{"1", "10", "ten"}, {"2", "20", "NULL"}}));
}

TEST_F(Cursor, DynamicCursorSeesRowsAddedAfterItsBuffer) {
  start(kTable);
  DBPROCESS* db = open();
  ASSERT_NE(db, nullptr);
  DBINT status[2];
  DBCURSOR* c = dbcursoropen(db, "select a, b from t", DBCRS_DYNAMIC, DBCRS_READONLY, 2, status);
  ASSERT_NE(c, nullptr);
  BYTE* ptrs[2] = {nullptr, nullptr};
  DBINT lens[2];
  // With DBCRS_NOBIND the cursor stores pointers to its own copies of column 2 in ptrs and their
  // lengths in lens.
  ASSERT_EQ(dbcursorbind(c, 2, DBCRS_NOBIND, 0, lens, reinterpret_cast<BYTE*>(ptrs), nullptr), SUCCEED);
  errors().clear();
  // Without a length array, a no-bind column has nowhere to report lengths. The call fails but
  // leaves the connection alive.
  EXPECT_EQ(dbcursorbind(c, 1, DBCRS_NOBIND, 0, nullptr, reinterpret_cast<BYTE*>(ptrs), nullptr), FAIL);
  EXPECT_TRUE(saw_error(DBERR_CRSNOADDR));
  EXPECT_FALSE(dbdead(db));
  DBINT a[2] = {0, 0};
  ASSERT_EQ(bind_ints(c, 1, a), SUCCEED);

  ASSERT_EQ(dbcursorfetch(c, DBCRS_FETCH_FIRST, 0), SUCCEED);
  EXPECT_EQ(status[0], DBCRS_ROW_FETCHED);
  EXPECT_EQ(status[1], DBCRS_ROW_FETCHED);
  EXPECT_EQ(a[0], 10);
  EXPECT_EQ(a[1], 20);
  EXPECT_EQ(lens[1], 0);  // b of row 2 is null
  // Rows added after the buffer's last key belong to the next fetch.
  change("insert into t values (4, 40, 'forty')");
  // A dynamic cursor continues after the buffer's last key (id 2), so it sees ids 3 and the newly
  // inserted 4.
  ASSERT_EQ(dbcursorfetch(c, DBCRS_FETCH_NEXT, 0), SUCCEED);
  EXPECT_EQ(status[0], DBCRS_ROW_FETCHED);
  EXPECT_EQ(status[1], DBCRS_ROW_FETCHED | DBCRS_ROW_ENDRESULT);
  EXPECT_EQ(a[0], 30);
  EXPECT_EQ(a[1], 40);
  ASSERT_EQ(lens[1], 5);
  // The pointed-to value has no terminating NUL, so it is read by its length.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ptrs[1]), 5), "forty");
  // Backwards: the two rows before id 3.
  ASSERT_EQ(dbcursorfetch(c, DBCRS_FETCH_PREV, 0), SUCCEED);
  EXPECT_EQ(a[0], 10);
  EXPECT_EQ(a[1], 20);
  change("delete from t where id = 1");
  // One row before id 2 remains; it moves to the front of the buffer.
  ASSERT_EQ(dbcursorfetch(c, DBCRS_FETCH_NEXT, 0), SUCCEED);
  // Going forward to ids 3 and 4 and then back leaves only id 2 before id 3. It fills slot 0, is
  // flagged as the end of the result, and slot 1 is cleared.
  ASSERT_EQ(dbcursorfetch(c, DBCRS_FETCH_PREV, 0), SUCCEED);
  EXPECT_EQ(a[0], 20);
  EXPECT_EQ(status[0], DBCRS_ROW_FETCHED | DBCRS_ROW_ENDRESULT);
  EXPECT_EQ(status[1], 0);
  // A dynamic cursor has no fixed keyset, so it refuses the last and random fetches.
  EXPECT_EQ(dbcursorfetch(c, DBCRS_FETCH_LAST, 0), FAIL);
  EXPECT_TRUE(saw_error(DBERR_CRSFETCHLAST));
  EXPECT_EQ(dbcursorfetch(c, DBCRS_FETCH_RANDOM, 1), FAIL);
  EXPECT_TRUE(saw_error(DBERR_CRSFETCHKEYSET));
  EXPECT_EQ(dbcursorclose(c), SUCCEED);
  dbclose(db);
}

TEST_F(Cursor, ForwardOnlyCursorReadsOnAndNeverBack) {
  start(kTable);
  DBPROCESS* db = open();
  ASSERT_NE(db, nullptr);
  DBINT status[1] = {-1};
  DBCURSOR* c = dbcursoropen(db, "select a from t where a > 100", DBCRS_FORWARD, DBCRS_READONLY, 1, status);
  ASSERT_NE(c, nullptr);
  // Nothing matches: the first fetch says so.
  EXPECT_EQ(dbcursorfetch(c, DBCRS_FETCH_NEXT, 0), SUCCEED);
  EXPECT_TRUE(saw_error(DBERR_CRSNORESULTS));
  EXPECT_EQ(status[0], DBCRS_ROW_ENDRESULT);
  EXPECT_EQ(dbcursorclose(c), SUCCEED);

  // The closed cursor's status array is reused for the new one.
  c = dbcursoropen(db, "select a from t where a >= 20", DBCRS_FORWARD, DBCRS_READONLY, 1, status);
  ASSERT_NE(c, nullptr);
  DBINT a = 0;
  ASSERT_EQ(bind_ints(c, 1, &a), SUCCEED);
  std::vector<int> seen;
  // Reading stops at a failed fetch, a fetch without a row, or the row flagged as the end of the
  // result.
  while (dbcursorfetch(c, DBCRS_FETCH_NEXT, 0) == SUCCEED && (status[0] & DBCRS_ROW_FETCHED)) {
    seen.push_back(a);
    if (status[0] & DBCRS_ROW_ENDRESULT) break;
  }
  EXPECT_EQ(seen, (std::vector<int>{20, 30}));
  errors().clear();
  // Forward-only cursors refuse to go back and refuse relative positioning.
  EXPECT_EQ(dbcursorfetch(c, DBCRS_FETCH_PREV, 0), FAIL);
  EXPECT_TRUE(saw_error(DBERR_CRSBACKWARD));
  EXPECT_EQ(dbcursorfetch(c, DBCRS_FETCH_RELATIVE, 1), FAIL);
  EXPECT_TRUE(saw_error(DBERR_CRSFETCHKEYSET));
  dbclose(db);
  // The cursor adds the key column to the select list and resumes after the last key read, id 2,
  // in key order.
  EXPECT_TRUE(sent("select a , t.id from t  where a >= 20 and  ((t.id > 2) )  order by t.id"));
}

TEST_F(Cursor, MixedCursorLoadsTheNextKeysetBlock) {
  start(kTable);
  DBPROCESS* db = open();
  ASSERT_NE(db, nullptr);
  DBINT status[1];
  // A scroll option of 2 makes a cursor that holds keys in blocks of two.
  DBCURSOR* c = dbcursoropen(db, "select a from t", 2, DBCRS_READONLY, 1, status);
  ASSERT_NE(c, nullptr);
  DBINT a = 0;
  ASSERT_EQ(bind_ints(c, 1, &a), SUCCEED);
  ASSERT_EQ(dbcursorfetch(c, DBCRS_FETCH_FIRST, 0), SUCCEED);
  EXPECT_EQ(a, 10);
  ASSERT_EQ(dbcursorfetch(c, DBCRS_FETCH_NEXT, 0), SUCCEED);
  EXPECT_EQ(a, 20);
  // Row 2 ends the first key block, so the next fetch must load the following block.
  EXPECT_EQ(status[0], DBCRS_ROW_FETCHED | DBCRS_ROW_ENDKEYSET);  // the block is full
  ASSERT_EQ(dbcursorfetch(c, DBCRS_FETCH_NEXT, 0), SUCCEED);
  EXPECT_EQ(a, 30);
  EXPECT_EQ(status[0], DBCRS_ROW_FETCHED | DBCRS_ROW_ENDRESULT);
  // Mixed cursors know only the current block, so they refuse the last fetch and refuse going back
  // past its start.
  EXPECT_EQ(dbcursorfetch(c, DBCRS_FETCH_LAST, 0), FAIL);
  EXPECT_TRUE(saw_error(DBERR_CRSFETCHLAST));
  EXPECT_EQ(dbcursorfetch(c, DBCRS_FETCH_PREV, 0), FAIL);
  EXPECT_TRUE(saw_error(DBERR_CRSMIXEDBACK));
  errors().clear();
  // Row 3 is the first of its block, so one row back lies outside it.
  EXPECT_EQ(dbcursorfetch(c, DBCRS_FETCH_RELATIVE, -1), FAIL);
  EXPECT_TRUE(saw_error(DBERR_CRSROWRANGE));
  ASSERT_EQ(dbcursorfetch(c, DBCRS_FETCH_FIRST, 0), SUCCEED);  // the first block again
  EXPECT_EQ(a, 10);
  ASSERT_EQ(dbcursorfetch(c, DBCRS_FETCH_RELATIVE, 1), SUCCEED);
  EXPECT_EQ(a, 20);
  dbclose(db);
  // The second block is loaded with the keys after the first block's last key, 2.
  EXPECT_TRUE(sent("select t.id from t  where (t.id > 2) order by t.id"));
}

TEST_F(Cursor, FullyKeysetDrivenCursorNeedsItsWholeResultInTheKeyset) {
  // This fills t with 1001 rows whose a is id * 10.
  start("create table t (id int primary key, a int);"
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < 1001) "
        "insert into t select i, i * 10 from n;");
  DBPROCESS* db = open();
  ASSERT_NE(db, nullptr);
  DBINT status[1];
  // 1001 keys exceed what a keyset cursor takes, but the 1000 rows with id > 1 fit. This matches
  // the rowcount of 1001 that the key fetch sends.
  EXPECT_EQ(dbcursoropen(db, "select a from t", DBCRS_KEYSET, DBCRS_READONLY, 1, status), nullptr);
  EXPECT_TRUE(saw_error(DBERR_CRSKEYSET));
  DBCURSOR* c = dbcursoropen(db, "select a from t where id > 1", DBCRS_KEYSET, DBCRS_READONLY, 1, status);
  ASSERT_NE(c, nullptr);
  DBINT nrows = 0;
  // A null column-count pointer is accepted.
  EXPECT_EQ(dbcursorinfo(c, nullptr, &nrows), SUCCEED);
  EXPECT_EQ(nrows, 1000);
  // Right after open, the whole result is already in the keyset and the cursor is at its end.
  EXPECT_EQ(c->flags & (CRS_ATEND | CRS_ALLIN), CRS_ATEND | CRS_ALLIN);
  DBINT a = 0;
  ASSERT_EQ(bind_ints(c, 1, &a), SUCCEED);
  // Worked through: the rows are ids 2 to 1001. The last row is id 1001 (a 10010), row 500 is id
  // 501, nine rows back is id 492, and one more back is id 491.
  ASSERT_EQ(dbcursorfetch(c, DBCRS_FETCH_LAST, 0), SUCCEED);
  EXPECT_EQ(a, 10010);
  EXPECT_EQ(status[0], DBCRS_ROW_FETCHED | DBCRS_ROW_ENDKEYSET | DBCRS_ROW_ENDRESULT);
  ASSERT_EQ(dbcursorfetch(c, DBCRS_FETCH_RANDOM, 500), SUCCEED);
  EXPECT_EQ(a, 5010);
  ASSERT_EQ(dbcursorfetch(c, DBCRS_FETCH_RELATIVE, -9), SUCCEED);
  EXPECT_EQ(a, 4920);
  ASSERT_EQ(dbcursorfetch(c, DBCRS_FETCH_PREV, 0), SUCCEED);
  EXPECT_EQ(a, 4910);
  dbclose(db);
}

// The columns of expressions get the values the server computes, whatever
// kind of cursor reads them: the formats the cursor asks for when it opens
// agree with the rows it fetches.
TEST_F(Cursor, ExpressionColumnsGiveTheComputedValues) {
  start("create table t (id int primary key, f float, s varchar(4));"
        "insert into t values (1, 0.1, 'ab'), (2, 2.5, 'cd');");
  DBPROCESS* db = open();
  ASSERT_NE(db, nullptr);
  // The same statement runs under a forward, a dynamic, a keyset and a two-key mixed cursor.
  for (int scroll : {DBCRS_FORWARD, DBCRS_DYNAMIC, DBCRS_KEYSET, 2}) {
    SCOPED_TRACE(scroll);
    DBINT status[2];
    DBCURSOR* c = dbcursoropen(db, "select f * 2 twice, s || '!' bang from t", scroll, DBCRS_READONLY, 2, status);
    ASSERT_NE(c, nullptr);
    DBFLT8 twice[2] = {0, 0};
    // Each buffer is 6 bytes: up to four characters of s, the '!' and a NUL.
    char bang[2][6] = {};
    // A null length array is allowed when the bound values carry their own size.
    ASSERT_EQ(dbcursorbind(c, 1, FLT8BIND, 0, nullptr, reinterpret_cast<BYTE*>(twice), nullptr), SUCCEED);
    ASSERT_EQ(bind_strings(c, 2, bang), SUCCEED);
    ASSERT_EQ(dbcursorfetch(c, DBCRS_FETCH_FIRST, 0), SUCCEED);
    // Doubling is exact in binary floating point, so the server's 0.1 * 2 equals 0.2 exactly.
    EXPECT_EQ(twice[0], 0.2);
    EXPECT_EQ(twice[1], 5.0);
    EXPECT_STREQ(bang[0], "ab!");
    EXPECT_STREQ(bang[1], "cd!");
    EXPECT_EQ(dbcursorclose(c), SUCCEED);
  }
  dbclose(db);
}

TEST_F(Cursor, OpenRefusesBadStatementsAndOptions) {
  start(kTable);
  DBPROCESS* db = open();
  ASSERT_NE(db, nullptr);
  DBINT status[2];
  // A scroll of -1 is the one used for valid opens here, and -2 is out of range. A concurrency of
  // 5 and a row count of 0 are also out of range.
  struct Case {
    const char* stmt;
    int scroll, concur, nrows, err;
    const char* text;  // expected in the error text, or null
  } cases[] = {
      {"select a from t compute sum(a)", -1, 1, 1, DBERR_CRSPHRASE, nullptr},
      {"select a from t union select b from t", -1, 1, 1, DBERR_CRSPHRASE, nullptr},
      {"select count(a) from t", -1, 1, 1, DBERR_CRSAGGREGATE, nullptr},
      {"select max  (a) from t", -1, 1, 1, DBERR_CRSAGGREGATE, nullptr},
      {"select a from t where a = 1 order by a", 1, 1, 1, DBERR_CRSPHRASEKEYSET, nullptr},
      {"select a from t order by a where a = 1", -1, 1, 1, DBERR_CRSCLAUSEORDER, nullptr},
      {"select \"from x\" a", -1, 1, 1, DBERR_CRSSTATEMENT, nullptr},
      {"update t set a = 1", -1, 1, 1, DBERR_CRSSTATEMENT, nullptr},
      {"select a from t", -1, 1, 0, DBERR_BADVALUE, "nrows"},
      {"select a from t", -1, 5, 1, DBERR_BADVALUE, "concuropt"},
      {"select a from t", -2, 1, 1, DBERR_BADVALUE, "scrollopt"},
      {"", -1, 1, 1, DBERR_NULLARG, "stmt"},
      {"select a from nosuch", -1, 1, 1, DBERR_CRSNOROWSRETURNED, nullptr},
      {"select a from keyless", -1, 1, 1, DBERR_CRSNOINDEX, nullptr},
  };
  // Giving the last case a table that exists means it fails only for lack of a key.
  run_batch(db, "create table keyless (a int)");
  for (const Case& k : cases) {
    errors().clear();
    EXPECT_EQ(dbcursoropen(db, k.stmt, k.scroll, k.concur, k.nrows, status), nullptr) << k.stmt;
    ASSERT_FALSE(errors().empty()) << k.stmt;
    // Only the last error is checked, since a refusal may report other errors before it.
    EXPECT_EQ(errors().back().number, k.err) << k.stmt;
    if (k.text) {
      EXPECT_NE(errors().back().text.find(k.text), std::string::npos) << errors().back().text;
    }
  }
  errors().clear();
  EXPECT_EQ(dbcursoropen(db, "select a from t", -1, 1, 1, nullptr), nullptr);
  EXPECT_TRUE(saw_error(DBERR_NULLARG));
  // Row buffering and DBNOAUTOFREE do not go with cursors.
  ASSERT_EQ(dbsetopt(db, DBBUFFER, "10", 0), SUCCEED);
  EXPECT_EQ(dbcursoropen(db, "select a from t", -1, 1, 1, status), nullptr);
  EXPECT_TRUE(saw_error(DBERR_CRSROWBUF));
  // DBBUFFER is cleared first, so the next refusal comes from DBNOAUTOFREE alone.
  ASSERT_EQ(dbclropt(db, DBBUFFER, nullptr), SUCCEED);
  ASSERT_EQ(dbsetopt(db, DBNOAUTOFREE, nullptr, 0), SUCCEED);
  EXPECT_EQ(dbcursoropen(db, "select a from t", -1, 1, 1, status), nullptr);
  EXPECT_TRUE(saw_error(DBERR_CRSAUTOFREE));
  // A null cursor fails the fetch without needing a connection.
  EXPECT_EQ(dbcursorfetch(nullptr, 1, 0), FAIL);
  dbclose(db);
}

}  // namespace
