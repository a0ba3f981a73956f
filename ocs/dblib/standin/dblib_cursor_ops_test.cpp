// Row operations through client cursors against the stand-in server: under
// each concurrency option an update, delete or insert changes exactly the
// intended row of the SQLite table, and a row another program changed
// meanwhile is refused as the cursor's option says.
#include <gtest/gtest.h>

#include <cstring>

#include "db_crs.h"
#include "standin_fixture.h"

using namespace standin_client;

namespace {

// Each test calls start with its schema before open, reads the SQLite table back through rows, and
// checks the batches sent to the server with sent.
class CursorOps : public standin_client::StandinClient {};

TEST_F(CursorOps, ByValuesEachOperationHitsItsRowAndAChangedRowIsRefused) {
  start(standin_client::kThreeRows);
  DBPROCESS* db = open();
  ASSERT_NE(db, nullptr);
  DBINT status[2];
  // A keyset cursor that is optimistic by values, with a buffer of two rows, so status gets one
  // entry per buffer row and buffer row 1 is a[0], b[0].
  DBCURSOR* c = dbcursoropen(db, "select a, b from t", DBCRS_KEYSET, DBCRS_OPTCCVAL, 2, status);
  ASSERT_NE(c, nullptr);
  DBINT a[2] = {0, 0};
  char b[2][11] = {};
  ASSERT_EQ(bind_ints(c, 1, a), SUCCEED);
  ASSERT_EQ(bind_strings(c, 2, b), SUCCEED);
  ASSERT_EQ(dbcursorfetch(c, DBCRS_FETCH_FIRST, 0), SUCCEED);
  // Each bad call must fail with its own error and leave the table as it was, which the check of
  // before confirms.
  struct Bad {
    int op, row;
    const char* values;
    int err;
  } bad[] = {
      {DBCRS_UPDATE, 1, "set a = 1 where a = 2", DBERR_CRSWHERE},
      {DBCRS_UPDATE, 1, "a = 1", DBERR_CRSNOSET},
      {DBCRS_DELETE, 0, nullptr, DBERR_BADVALUE},
      {DBCRS_INSERT, 1, "(1, 'a')", DBERR_CRSNOSET},
      {9, 1, nullptr, DBERR_BADVALUE},
  };
  for (const Bad& k : bad) {
    // The error list is cleared on each pass so saw_error sees only the error of this call.
    errors().clear();
    EXPECT_EQ(dbcursor(c, k.op, k.row, nullptr, k.values), FAIL) << k.err;
    EXPECT_TRUE(saw_error(k.err)) << k.err;
  }
  const Rows before = rows("select id, a, b from t order by id");
  EXPECT_EQ(before, (Rows{{"1", "10", "ten"}, {"2", "20", "twenty"}, {"3", "30", "thirty"}}));

  // An update changes its row only, and the buffer shows the new values.
  ASSERT_EQ(dbcursor(c, DBCRS_UPDATE, 1, nullptr, "set a = 11, b = 'it''s'"), SUCCEED);
  // The update also writes its new values into the bound variables of buffer row 1, with the
  // doubled quote of the SQL literal turned back into one.
  EXPECT_EQ(a[0], 11);
  EXPECT_STREQ(b[0], "it's");
  EXPECT_EQ(rows("select id, a, b from t order by id"),
            (Rows{{"1", "11", "it's"}, {"2", "20", "twenty"}, {"3", "30", "thirty"}}));
  // The row's values, quote and all, find it again.
  ASSERT_EQ(dbcursor(c, DBCRS_UPDATE, 1, "t", "update t set a = 12"), SUCCEED);
  // The where clause keys the row by id and then compares every selected column with the value the
  // buffer holds, so after the first update the row is found by a = 11 and b = 'it''s'.
  EXPECT_TRUE(sent("update t set a = 12  from t where t.id = 1 and t.a = 11 and t.b = 'it''s'"));
  EXPECT_EQ(rows("select a from t where id = 1"), (Rows{{"12"}}));

  // Another program changes row 2: the cursor's delete finds nothing.
  change("update t set b = 'changed' where id = 2");
  errors().clear();
  // Row 2's b no longer equals the buffer's value, so the by-values test matches no row, the
  // delete fails with DBERR_CRSNOROWS and the row stays.
  EXPECT_EQ(dbcursor(c, DBCRS_DELETE, 2, "t", nullptr), FAIL);
  EXPECT_TRUE(saw_error(DBERR_CRSNOROWS));
  EXPECT_EQ(rows("select b from t where id = 2"), (Rows{{"changed"}}));
  // After a refresh the row is the one the cursor knows, and goes.
  ASSERT_EQ(dbcursor(c, DBCRS_REFRESH, 2, nullptr, nullptr), SUCCEED);
  // The refresh reads the row again into buffer row 2, so the next delete compares with 'changed'
  // and matches.
  EXPECT_STREQ(b[1], "changed");
  ASSERT_EQ(dbcursor(c, DBCRS_DELETE, 2, nullptr, nullptr), SUCCEED);
  EXPECT_EQ(rows("select id from t order by id"), (Rows{{"1"}, {"3"}}));

  ASSERT_EQ(dbcursor(c, DBCRS_INSERT, 1, nullptr, "values (5, 50, 'new')"), SUCCEED);
  // An insert with no table given goes to the cursor's one table, its values text following
  // "insert t".
  EXPECT_TRUE(sent("insert t values (5, 50, 'new') "));
  EXPECT_EQ(rows("select id, a, b from t order by id"),
            (Rows{{"1", "12", "it's"}, {"3", "30", "thirty"}, {"5", "50", "new"}}));
  EXPECT_EQ(dbcursorclose(c), SUCCEED);
  dbclose(db);
}

TEST_F(CursorOps, ByTimestampTheNewTimestampIsKeptAndAChangedRowIsRefused) {
  start("create table t (id int primary key, a int, ts timestamp);"
        "insert into t (id, a) values (1, 10), (2, 20);");
  DBPROCESS* db = open();
  ASSERT_NE(db, nullptr);
  Rows ts0 = rows("select ts from t order by id");
  ASSERT_EQ(ts0.size(), 2u);
  // The ts column was left out of the insert, so these values come from the server, one per row.
  EXPECT_NE(ts0[0][0], "NULL");  // the server gave the rows their timestamps
  EXPECT_NE(ts0[0][0], ts0[1][0]);
  DBINT status[1];
  DBCURSOR* c = dbcursoropen(db, "select a from t", DBCRS_KEYSET, DBCRS_OPTCC, 1, status);
  ASSERT_NE(c, nullptr);
  DBINT a = 0;
  ASSERT_EQ(bind_ints(c, 1, &a), SUCCEED);
  ASSERT_EQ(dbcursorfetch(c, DBCRS_FETCH_FIRST, 0), SUCCEED);
  EXPECT_EQ(a, 10);
  ASSERT_EQ(dbcursor(c, DBCRS_UPDATE, 1, "t", "set a = 11"), SUCCEED);
  Rows ts1 = rows("select a, ts from t where id = 1");
  EXPECT_EQ(ts1[0][0], "11");
  // The update renews the row's timestamp to a larger number, while row 2 keeps its old one.
  EXPECT_GT(std::stoll(ts1[0][1]), std::stoll(ts0[0][0]));  // renewed
  EXPECT_EQ(rows("select a, ts from t where id = 2"), (Rows{{"20", ts0[1][0]}}));
  // The cursor tests the new timestamp, which the server sent back.
  ASSERT_EQ(dbcursor(c, DBCRS_UPDATE, 1, nullptr, "update t set a = 12"), SUCCEED);
  EXPECT_EQ(rows("select a from t where id = 1"), (Rows{{"12"}}));
  // Another program updates the row: its timestamp changes and the
  // cursor's update is refused.
  change("update t set a = 99 where id = 1");
  errors().clear();
  // The other program's update renewed the timestamp, which no longer matches the one the cursor
  // holds, so the update is refused and a stays 99.
  EXPECT_EQ(dbcursor(c, DBCRS_UPDATE, 1, nullptr, "set a = 13"), FAIL);
  EXPECT_TRUE(saw_error(DBERR_CRSNOROWS));
  EXPECT_EQ(rows("select a from t order by id"), (Rows{{"99"}, {"20"}}));
  dbclose(db);
  // The first batch reads the table's columns with no rows, and the second reads a and ts back by
  // key after an update.
  EXPECT_TRUE(sent("select * from t where 0 = 1 "));
  EXPECT_TRUE(sent("select a ,t.ts from t where t.id = 1"));
}

TEST_F(CursorOps, LockingCursorLocksEveryRowItFetchesWithoutChangingIt) {
  start(standin_client::kThreeRows);
  DBPROCESS* db = open();
  ASSERT_NE(db, nullptr);
  DBINT status[1];
  DBCURSOR* c = dbcursoropen(db, "select a from t", DBCRS_KEYSET, DBCRS_LOCKCC, 1, status);
  ASSERT_NE(c, nullptr);
  DBINT a = 0;
  ASSERT_EQ(bind_ints(c, 1, &a), SUCCEED);
  ASSERT_EQ(dbcursorfetch(c, DBCRS_FETCH_FIRST, 0), SUCCEED);
  EXPECT_EQ(a, 10);
  ASSERT_EQ(dbcursorfetch(c, DBCRS_FETCH_NEXT, 0), SUCCEED);
  EXPECT_EQ(a, 20);
  // An explicit lock of a row the cursor already locked on fetch succeeds and changes nothing.
  EXPECT_EQ(dbcursor(c, DBCRS_LOCK, 1, nullptr, nullptr), SUCCEED);
  ASSERT_EQ(dbcursor(c, DBCRS_UPDATE, 1, nullptr, "set a = 21"), SUCCEED);
  dbclose(db);
  // Each fetch locks its row with an update that sets id to itself, so rows 1 and 2 both get one
  // while their values stay.
  EXPECT_TRUE(sent("update t set t.id = t.id where t.id = 1"));
  EXPECT_TRUE(sent("update t set t.id = t.id where t.id = 2"));
  EXPECT_EQ(rows("select id, a, b from t order by id"),
            (Rows{{"1", "10", "ten"}, {"2", "21", "twenty"}, {"3", "30", "thirty"}}));
}

TEST_F(CursorOps, BoundVariablesBecomeTheValuesOfUpdateAndInsert) {
  start("create table t (id integer primary key, a int, b varchar(10));"
        "insert into t values (1, 10, 'x'), (2, 20, 'y');");
  DBPROCESS* db = open();
  ASSERT_NE(db, nullptr);
  DBINT status[1];
  DBCURSOR* c = dbcursoropen(db, "select a, b from t", DBCRS_KEYSET, DBCRS_OPTCCVAL, 1, status);
  ASSERT_NE(c, nullptr);
  errors().clear();
  ASSERT_EQ(dbcursorfetch(c, DBCRS_FETCH_FIRST, 0), SUCCEED);
  // With no values given the operation takes them from the bound variables, so before any binding
  // it fails with DBERR_CRSBINDFIRST.
  EXPECT_EQ(dbcursor(c, DBCRS_UPDATE, 1, nullptr, nullptr), FAIL);  // nothing bound
  EXPECT_TRUE(saw_error(DBERR_CRSBINDFIRST));
  DBINT a = 0, alen = -1;
  char b[11] = "";
  // alen is the length variable of column 1; a value of 0 later makes a a null.
  ASSERT_EQ(bind_ints(c, 1, &a, &alen), SUCCEED);
  ASSERT_EQ(bind_strings(c, 2, &b), SUCCEED);
  EXPECT_EQ(dbcursorbind(c, 2, STRINGBIND, 0, nullptr, reinterpret_cast<BYTE*>(b), nullptr), FAIL);
  ASSERT_EQ(dbcursorfetch(c, DBCRS_FETCH_FIRST, 0), SUCCEED);
  EXPECT_STREQ(b, "x");
  a = 11;
  std::strcpy(b, "q'");
  ASSERT_EQ(dbcursor(c, DBCRS_UPDATE, 1, nullptr, nullptr), SUCCEED);
  EXPECT_EQ(a, 11);
  // The insert takes the same bound variables, so a goes as NULL and b as 'q''' in the sent
  // statement.
  alen = 0;  // a null
  ASSERT_EQ(dbcursor(c, DBCRS_INSERT, 1, nullptr, nullptr), SUCCEED);
  dbclose(db);
  EXPECT_TRUE(sent("update t set a = 11, b = 'q'''  from t where t.id = 1 and t.a = 10 and t.b = 'x'"));
  EXPECT_TRUE(sent("insert t (a, b)values ( NULL , 'q''')"));
  // The inserted row gets id 3 because id is the integer primary key, which SQLite fills itself.
  EXPECT_EQ(rows("select id, a, b from t order by id"), (Rows{{"1", "11", "q'"}, {"2", "20", "y"}, {"3", "NULL", "q'"}}));
}

TEST_F(CursorOps, TwoTableCursorsUpdateTheNamedTableOnly) {
  start(std::string(standin_client::kThreeRows) +
        "create table u (id int primary key, c int);"
        "insert into u values (1, 100), (2, 200), (3, 300);");
  DBPROCESS* db = open();
  ASSERT_NE(db, nullptr);
  DBINT status[1];
  // The cursor joins t with u under the alias x, so any operation must say which table it changes.
  DBCURSOR* c = dbcursoropen(db, "select a, c from t, u x where t.id = x.id", DBCRS_DYNAMIC, DBCRS_OPTCC, 1, status);
  ASSERT_NE(c, nullptr) << last_error();
  DBINT a = 0, cv = 0;
  ASSERT_EQ(bind_ints(c, 1, &a), SUCCEED);
  ASSERT_EQ(bind_ints(c, 2, &cv), SUCCEED);
  ASSERT_EQ(dbcursorfetch(c, DBCRS_FETCH_FIRST, 0), SUCCEED);
  ASSERT_EQ(dbcursorfetch(c, DBCRS_FETCH_NEXT, 0), SUCCEED);
  EXPECT_EQ(a, 20);
  EXPECT_EQ(cv, 200);
  struct Bad {
    int op;
    const char* table;
    const char* values;
    int err;
  } bad[] = {
      {DBCRS_UPDATE, "t", nullptr, DBERR_CRSSINGLETABLE},
      {DBCRS_UPDATE, nullptr, "set a = 1", DBERR_CRSTABLE},
      {DBCRS_INSERT, "v", "values (1)", DBERR_CRSTABLE},
  };
  for (const Bad& k : bad) {
    errors().clear();
    EXPECT_EQ(dbcursor(c, k.op, 1, k.table, k.values), FAIL) << k.err;
    EXPECT_TRUE(saw_error(k.err)) << k.err;
  }
  // A full update statement names its table, u, so the table argument may be null, and the bound
  // cv shows the new value.
  ASSERT_EQ(dbcursor(c, DBCRS_UPDATE, 1, nullptr, "update u set c = 201"), SUCCEED);
  EXPECT_EQ(cv, 201);
  ASSERT_EQ(dbcursor(c, DBCRS_UPDATE, 1, "t", "set a = 21"), SUCCEED);
  EXPECT_EQ(rows("select id, a from t order by id"), (Rows{{"1", "10"}, {"2", "21"}, {"3", "30"}}));
  EXPECT_EQ(rows("select id, c from u order by id"), (Rows{{"1", "100"}, {"2", "201"}, {"3", "300"}}));
  // With DBNOCOUNT set the server sends no row counts, and the delete then fails with
  // DBERR_CRSNOCOUNT.
  ASSERT_EQ(dbsetopt(db, DBNOCOUNT, nullptr, 0), SUCCEED);
  EXPECT_EQ(dbcursor(c, DBCRS_DELETE, 1, "t", nullptr), FAIL);
  EXPECT_TRUE(saw_error(DBERR_CRSNOCOUNT));
  dbclose(db);
  // The column probe selects the key of each table, u under its alias x.
  EXPECT_TRUE(sent("select t.id,x.id from t, u x  where 0 = 1 "));
}

// By values over two tables, each column of the row is compared in its own
// table.
TEST_F(CursorOps, TwoTableCursorByValuesComparesEachColumnInItsTable) {
  start(std::string(standin_client::kThreeRows) +
        "create table u (id int primary key, c int);"
        "insert into u values (1, 100), (2, 200), (3, 300);");
  DBPROCESS* db = open();
  ASSERT_NE(db, nullptr);
  DBINT status[1];
  // The computed column total belongs to neither table and takes no part in the by-values test.
  DBCURSOR* c = dbcursoropen(db, "select a, c, a + c total from t, u x where t.id = x.id", DBCRS_KEYSET,
                             DBCRS_OPTCCVAL, 1, status);
  ASSERT_NE(c, nullptr) << last_error();
  ASSERT_EQ(dbcursorfetch(c, DBCRS_FETCH_FIRST, 0), SUCCEED);
  ASSERT_EQ(dbcursor(c, DBCRS_UPDATE, 1, nullptr, "update u set c = 101"), SUCCEED);
  // Each table is keyed by its own id, and t.a is compared in t and u.c in u.
  EXPECT_TRUE(sent("update u set c = 101  from t,u where t.id = 1 and u.id = 1 and t.a = 10 and u.c = 100"));
  ASSERT_EQ(dbcursorfetch(c, DBCRS_FETCH_NEXT, 0), SUCCEED);
  change("update u set c = 222 where id = 2");
  errors().clear();
  // The delete is for t, yet the changed u.c still makes the joined row unmatched.
  EXPECT_EQ(dbcursor(c, DBCRS_DELETE, 1, "t", nullptr), FAIL);  // the joined row changed
  EXPECT_TRUE(saw_error(DBERR_CRSNOROWS));
  ASSERT_EQ(dbcursorfetch(c, DBCRS_FETCH_NEXT, 0), SUCCEED);
  ASSERT_EQ(dbcursor(c, DBCRS_DELETE, 1, "t", nullptr), SUCCEED);
  dbclose(db);
  // Row 3 of t was deleted, and u keeps 101 from the first update and 222 from the other program.
  EXPECT_EQ(rows("select id, a from t order by id"), (Rows{{"1", "10"}, {"2", "20"}}));
  EXPECT_EQ(rows("select id, c from u order by id"), (Rows{{"1", "101"}, {"2", "222"}, {"3", "300"}}));
}

}  // namespace

namespace {

// By values, a null column of the row is tested with "is NULL", and float,
// datetime and binary values written as literals find their row.
TEST_F(CursorOps, ByValuesNullsFloatsDatetimesAndBinariesFindTheirRow) {
  start("create table t (id int primary key, b varchar(10), f float, d datetime, bin varbinary(4), c varchar(5));"
        "insert into t values (1, null, 0.1, '2000-01-02 03:04:05.067', x'00ff', 'a'),"
        " (2, 'x', 2.5, '2001-01-01 00:00:00.000', x'01', 'b'), (3, null, 0.1, null, null, 'c');");
  DBPROCESS* db = open();
  ASSERT_NE(db, nullptr);
  DBINT status[2];
  // The condition id < 3 leaves row 3 out, so the two buffer rows are rows 1 and 2.
  DBCURSOR* c = dbcursoropen(db, "select b, f, d, bin, c from t where id < 3", DBCRS_KEYSET, DBCRS_OPTCCVAL, 2,
                             status);
  ASSERT_NE(c, nullptr) << last_error();
  ASSERT_EQ(dbcursorfetch(c, DBCRS_FETCH_FIRST, 0), SUCCEED);
  for (int row : {1, 2}) {
    errors().clear();
    // Each update must find its row through a where clause built from its columns, nulls and
    // literals included.
    EXPECT_EQ(dbcursor(c, DBCRS_UPDATE, row, "t", "set c = 'new'"), SUCCEED)
        << row << ": " << last_error();
  }
  dbclose(db);
  // A null b is tested with "is NULL", the float and datetime as the literals the client formats,
  // and the varbinary as hex.
  EXPECT_TRUE(sent("update t set c = 'new'  from t where t.id = 1 and t.b is NULL  and t.f = .10000000000000001"
                   " and t.d = 'Jan  2 2000  3:04:05:066AM' and t.bin = 0x00ff and t.c = 'a'"));
  // Row 3, outside the cursor, keeps its c.
  EXPECT_EQ(rows("select id, c from t order by id"), (Rows{{"1", "new"}, {"2", "new"}, {"3", "c"}}));
}

}  // namespace
