// Raw-socket tests of the server's SQL over SQLite: column formats and
// values, several result sets, errors, global variables, the tool's four
// statements, temporary tables and datetime literals.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "dblib/db_encrypt.h"
#include "standin/standin.h"
#include "test_fixture.h"

using namespace standin_test;

// Reads six columns of the sample table in orvo_ops and checks each column's format fields and the
// encoded values of both rows. Ordering by n descending puts the row with n 7 first.
TEST_F(StandinServerTest, SelectSendsColumnFormatsAndExactValues) {
  standin::StandinServer srv(options());
  RawClient c(srv.port());
  logged_in_reply(c);
  c.batch("use orvo_ops");
  auto ts = decode(c.batch("select c, v, t, d, i, n from sample order by n desc").body);
  const Token* fmt = find(ts, 0xEE);
  ASSERT_NE(fmt, nullptr);
  ASSERT_EQ(fmt->cols.size(), 6u);
  struct Want { const char* name; unsigned status, usertype, type, maxlen; };
  const Want want[] = {{"c", 0, 1, 47, 5},  {"v", 0x20, 2, 39, 10}, {"t", 0x20, 19, 35, 2147483647u},
                       {"d", 0x20, 12, 111, 8}, {"i", 0x20, 7, 38, 4}, {"n", 0, 7, 56, 0}};
  // Each entry fixes the name, status, user type, type and maximum length of one column, in select
  // order.
  for (std::size_t k = 0; k < 6; ++k) {
    SCOPED_TRACE(want[k].name);
    EXPECT_EQ(fmt->cols[k].name, want[k].name);
    EXPECT_EQ(fmt->cols[k].status, want[k].status);
    EXPECT_EQ(fmt->cols[k].usertype, want[k].usertype);
    EXPECT_EQ(fmt->cols[k].type, want[k].type);
    EXPECT_EQ(fmt->cols[k].maxlen, want[k].maxlen);
  }
  EXPECT_EQ(fmt->cols[2].table, "sample");
  const Token* r1 = find(ts, 0xD1, 0);
  const Token* r2 = find(ts, 0xD1, 1);
  ASSERT_TRUE(r1 && r2);
  EXPECT_EQ(r1->values[0].second, "ab   ");  // char(5) not null is blank-padded
  EXPECT_EQ(r1->values[1].second, "xyz");
  EXPECT_EQ(r1->values[2].second, "long text");
  // 1 January 2000 is day 36524; 13:30 is 14580000 ticks of 1/300 s.
  EXPECT_EQ(be_int(r1->values[3].second.substr(0, 4)), 36524);
  EXPECT_EQ(be_int(r1->values[3].second.substr(4, 4)), 14580000);
  EXPECT_EQ(be_int(r1->values[4].second), 42);
  EXPECT_EQ(be_int(r1->values[5].second), 7);
  EXPECT_EQ(r2->values[0].second, "cdefg");
  // The second row holds NULL in every column but c and n.
  for (int k = 1; k <= 4; ++k) EXPECT_TRUE(r2->values[static_cast<std::size_t>(k)].first) << k;
  EXPECT_EQ(be_int(r2->values[5].second), -1);
  // No statement follows the select, so its DONE carries only the count bit and the 2 rows sent.
  const Token* done = find(ts, 0xFD);
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->status, 0x10u);
  EXPECT_EQ(done->count, 2u);
}

// Columns declared with the smaller and the exact datatypes go out in
// their own datatypes: the nullable ones in the variable forms of their
// size, a bit never NULL, a smalldatetime rounded to its minute, a numeric
// with its precision and scale and the value rounded to the scale.
TEST_F(StandinServerTest, DeclaredSmallAndExactTypesGoOutInTheirOwnDatatypes) {
  standin::StandinServer srv(options());
  RawClient c(srv.port());
  logged_in_reply(c);
  // One batch creates the table and inserts a full row and a row of mostly NULLs. Ordering by si
  // puts the row with si -300 first.
  c.batch("create table #x (ti tinyint null, si smallint not null, b bit null, r real null,"
          " m money null, sm smallmoney not null, sd smalldatetime null, n numeric(10,2) null,"
          " dc decimal null)"
          " insert #x values (200, -300, 1, 1.5, 12.3456, -0.03, '2000-01-01 23:59:30.000',"
          " -12.345, 7)"
          " insert #x values (null, 5, null, null, null, 0, null, null, null)");
  auto ts = decode(c.batch("select * from #x order by si").body);
  const Token* fmt = find(ts, 0xEE);
  ASSERT_NE(fmt, nullptr);
  struct Want {
    const char* name;
    unsigned status, type, maxlen, precision, scale;
    const char* row_hex;   // the value of the row of si -300
    bool null_in_second;   // the row of si 5
  };
  // In the expected hex: c8 is 200, fed4 is -300 in 16 bits, and 3fc00000 is 1.5 as a 4-byte
  // float. 1e240 is 123456, that is 12.3456 in ten-thousandths, and fffffed4 is -300, that is
  // -0.03 in ten-thousandths.
  const Want want[] = {
      {"ti", 0x20, 38, 1, 0, 0, "c8", true},
      {"si", 0, 52, 0, 0, 0, "fed4", false},
      {"b", 0, 50, 0, 0, 0, "01", false},
      {"r", 0x20, 109, 4, 0, 0, "3fc00000", true},
      {"m", 0x20, 110, 8, 0, 0, "000000000001e240", true},
      {"sm", 0, 122, 0, 0, 0, "fffffed4", false},
      // 23:59:30 of 1 January 2000 (day 36524) is midnight of day 36525.
      {"sd", 0x20, 111, 4, 0, 0, "8ead0000", true},
      {"n", 0x20, 108, 6, 10, 2, "0100000004d3", true},
      {"dc", 0x20, 106, 9, 18, 0, "000000000000000007", true},
  };
  ASSERT_EQ(fmt->cols.size(), std::size(want));
  const Token* r1 = find(ts, 0xD1, 0);
  const Token* r2 = find(ts, 0xD1, 1);
  ASSERT_TRUE(r1 && r2);
  // Each byte becomes two lowercase hex digits. In row_hex, 8ead is day 36525 followed by 0
  // minutes. 0100000004d3 is the sign byte 01 followed by 1235, which is -12.345 rounded to 2
  // places. The numeric's length of 6 is that sign byte plus 5 bytes of magnitude.
  auto hex = [](const std::string& bytes) {
    static const char d[] = "0123456789abcdef";
    std::string h;
    for (unsigned char b : bytes) {
      h += d[b >> 4];
      h += d[b & 15];
    }
    return h;
  };
  for (std::size_t k = 0; k < std::size(want); ++k) {
    const Want& w = want[k];
    SCOPED_TRACE(w.name);
    EXPECT_EQ(fmt->cols[k].name, w.name);
    EXPECT_EQ(fmt->cols[k].status, w.status);
    EXPECT_EQ(fmt->cols[k].type, w.type);
    EXPECT_EQ(fmt->cols[k].maxlen, w.maxlen);
    EXPECT_EQ(fmt->cols[k].precision, w.precision);
    EXPECT_EQ(fmt->cols[k].scale, w.scale);
    // Every column of the first row holds a value.
    EXPECT_FALSE(r1->values[k].first);
    EXPECT_EQ(hex(r1->values[k].second), w.row_hex);
    EXPECT_EQ(r2->values[k].first, w.null_in_second);
  }
  EXPECT_EQ(hex(r2->values[1].second), "0005");
  EXPECT_EQ(hex(r2->values[2].second), "00");  // a NULL bit goes out as 0

  // Values the datatype cannot hold are refused.
  for (const char* bad : {"insert #x (si, sm) values (40000, 0)", "insert #x (si, sm) values (1, 300000)",
                          "insert #x (si, sm, ti) values (1, 0, 256)",
                          "insert #x (si, sm, n) values (1, 0, 123456789)"}) {
    SCOPED_TRACE(bad);
    c.batch(bad);
    auto err = decode(c.batch("select * from #x").body);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err[0].tok, 0xAA);
    EXPECT_EQ(err[0].number, 8115u);
    c.batch("delete #x where si = 1");
  }
}

// Expressions are typed by their values; a select asking only for its
// formats ("where 0 = 1", as cursors send it) types them by the first row
// the select would find, so that it agrees with the selects of rows.
TEST_F(StandinServerTest, FormatsOnlySelectTypesExpressionsAsTheRowsWillBe) {
  // The same select list is asked for under several where clauses, and the (type, length) pairs of
  // every format must match.
  standin::StandinServer srv(options());
  RawClient c(srv.port());
  logged_in_reply(c);
  c.batch("create table #e (a int, s varchar(4)) insert #e values (3, 'ab')");
  // An empty list means the reply had no format token.
  auto formats = [&](const std::string& sql) {
    auto ts = decode(c.batch(sql).body);
    const Token* fmt = find(ts, 0xEE);
    std::vector<std::pair<unsigned, unsigned>> out;
    if (fmt)
      for (const auto& col : fmt->cols) out.emplace_back(col.type, col.maxlen);
    return out;
  };
  const std::string list = "select a * 1.5 x, s || 'cd' y, a + 1 z, x'00ff' w from #e";
  auto rows = formats(list + " where a = 3");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].first, 109u);  // a float
  // Case, spacing and a "for browse" suffix must not change the formats.
  EXPECT_EQ(formats(list + " where 0 = 1"), rows);
  EXPECT_EQ(formats(list + " WHERE 0 = 1 for browse"), rows);
  EXPECT_EQ(formats(list + " where 0=1"), rows);  // however it is spaced
  // Without a row to look at, an expression stays an integer.
  c.batch("delete #e");
  EXPECT_EQ(formats(list + " where 0 = 1")[0].first, 38u);
}

TEST_F(StandinServerTest, SeveralSelectsInOneBatchGiveSeveralResultSets) {
  standin::StandinServer srv(options());
  RawClient c(srv.port());
  logged_in_reply(c);
  // Each select is its own statement, so each has its own format and its own DONE; the second
  // format is the second 0xEE token.
  auto ts = decode(c.batch("select 1 one select 'a' letter, 2 two").body);
  const Token* d1 = find(ts, 0xFD, 0);
  const Token* d2 = find(ts, 0xFD, 1);
  ASSERT_TRUE(d1 && d2);
  EXPECT_EQ(d1->status, 0x11u);  // more results follow, count valid
  EXPECT_EQ(d2->status, 0x10u);
  ASSERT_NE(find(ts, 0xEE, 1), nullptr);
  EXPECT_EQ(find(ts, 0xEE, 1)->cols[0].name, "letter");
  EXPECT_EQ(find(ts, 0xEE, 1)->cols[1].type, 38u);
}

TEST_F(StandinServerTest, SqlErrorsComeBackAsErrorAndFailingDone) {
  standin::StandinServer srv(options());
  RawClient c(srv.port());
  logged_in_reply(c);
  // Each bad statement's reply is exactly two tokens: an error above severity 10, and a DONE whose
  // status 2 is the error bit alone, with no count.
  for (const char* bad : {"select * from no_such_table", "select nosuch from sample", "selec 1",
                          "select 'unclosed"}) {
    SCOPED_TRACE(bad);
    auto ts = decode(c.batch(bad).body);
    ASSERT_EQ(ts.size(), 2u);
    EXPECT_EQ(ts[0].tok, 0xAA);
    EXPECT_GT(ts[0].severity, 10u);
    EXPECT_EQ(ts[1].tok, 0xFD);
    EXPECT_EQ(ts[1].status, 2u);
  }
  // A missing table gives error 208 with exactly this text.
  auto ts = decode(c.batch("select * from no_such_table").body);
  EXPECT_EQ(ts[0].number, 208u);
  EXPECT_EQ(ts[0].text, "No table or view named 'no_such_table'.");
}

TEST_F(StandinServerTest, GlobalVariablesAndObjectIdAnswer) {
  standin::StandinServer srv(options());
  RawClient c(srv.port());
  logged_in_reply(c);
  c.batch("use orvo_ops");
  // Session state persists between batches, so @@rowcount in the next batch is the 6 rows this
  // select returned.
  c.batch("select * from kelvar_row");
  auto ts = decode(c.batch("select @@rowcount num_row").body);
  ASSERT_NE(find(ts, 0xD1), nullptr);
  EXPECT_EQ(find(ts, 0xEE)->cols[0].name, "num_row");
  EXPECT_EQ(be_int(find(ts, 0xD1)->values[0].second), 6);
  ts = decode(c.batch("select @@trancount in_trans").body);
  EXPECT_EQ(be_int(find(ts, 0xD1)->values[0].second), 0);
  // A begin tran in one batch is still open in the next, so @@trancount stays 1 until the commit.
  c.batch("begin tran");
  ts = decode(c.batch("select @@trancount in_trans").body);
  EXPECT_EQ(be_int(find(ts, 0xD1)->values[0].second), 1);
  c.batch("commit tran");
  // object_id gives NULL for a name with no table and a positive id for an existing one.
  ts = decode(c.batch("select object_id('qelt_deadlock') obj_id").body);
  EXPECT_TRUE(find(ts, 0xD1)->values[0].first);  // NULL: no such table
  ts = decode(c.batch("select object_id('kelvar_file') obj_id").body);
  EXPECT_FALSE(find(ts, 0xD1)->values[0].first);
  EXPECT_GT(be_int(find(ts, 0xD1)->values[0].second), 0);
}

// The tool's four statements, as the access layer sends them (lower-cased
// outside quotes), give the rows SQLite gives for the same question.
TEST_F(StandinServerTest, ToolStatementsRunAgainstTheCatalogue) {
  standin::StandinServer srv(options());
  RawClient c(srv.port());
  logged_in_reply(c);
  c.batch("use orvo_ops");
  // The select into sends no result set, only one DONE with the count bit and the 2 rows copied
  // into #temp1.
  auto ts = decode(c.batch(" select distinct max(a.useafter_date) useafter_date, compname into #temp1 from "
                           "kelvar_file a, kelvar_row b where a.useafter_date < \"Jan 1 2000 01:30:00 pm\" "
                           "and a.reference_file_type = 'THROUGHPUT' and a.file_name = b.file_name and "
                           "a.reject_flag = 'N' group by b.compname").body);
  ASSERT_EQ(ts.size(), 1u);
  EXPECT_EQ(ts[0].status, 0x10u);
  EXPECT_EQ(ts[0].count, 2u);
  // The create index sends one DONE with no bits, because create is not a counted statement.
  ts = decode(c.batch(" create unique nonclustered index tmp_i on #temp1(compname, useafter_date)").body);
  ASSERT_EQ(ts.size(), 1u);
  EXPECT_EQ(ts[0].status, 0u);
  ts = decode(c.batch(" select a.general_availability_date availability_date, a.file_name file_name, "
                      "a.comment comment, b.compname compname from kelvar_file a, kelvar_row b, #temp1 t "
                      "where a.reference_file_type = 'THROUGHPUT' and a.file_name = b.file_name and "
                      "a.reject_flag = 'N' and t.compname = b.compname and t.useafter_date = a.useafter_date "
                      "and a.file_name like '%.FITS' order by b.compname").body);
  // Only two rows come back, in compname order. The second has a NULL availability date and keeps
  // its comment's inner and trailing blanks.
  const Token* fmt = find(ts, 0xEE);
  ASSERT_NE(fmt, nullptr);
  ASSERT_EQ(fmt->cols.size(), 4u);
  EXPECT_EQ(fmt->cols[0].name, "availability_date");
  EXPECT_EQ(fmt->cols[0].type, 111u);
  EXPECT_EQ(fmt->cols[2].type, 35u);
  const Token* r1 = find(ts, 0xD1, 0);
  const Token* r2 = find(ts, 0xD1, 1);
  ASSERT_TRUE(r1 && r2);
  EXPECT_EQ(find(ts, 0xD1, 2), nullptr);
  EXPECT_EQ(r1->values[1].second, "A2.FITS");
  EXPECT_EQ(r1->values[2].second, "second");
  EXPECT_EQ(r1->values[3].second, "acomp");
  EXPECT_EQ(r2->values[1].second, "B1.FITS");
  EXPECT_TRUE(r2->values[0].first);
  EXPECT_EQ(r2->values[2].second, "  spaced  comment ");
  // After the drop, object_id no longer finds the temporary table.
  ts = decode(c.batch(" drop table #temp1").body);
  ASSERT_EQ(ts.size(), 1u);
  EXPECT_EQ(ts[0].status, 0u);
  ts = decode(c.batch("select object_id('#temp1') obj_id").body);
  EXPECT_TRUE(find(ts, 0xD1)->values[0].first);
}

TEST_F(StandinServerTest, TemporaryTablesBelongToTheirSessionAndEndWithIt) {
  standin::StandinServer srv(options());
  {
    RawClient a(srv.port()), b(srv.port());
    logged_in_reply(a);
    logged_in_reply(b);
    // Both sessions create #t with different columns, and session a's select sees its own
    // one-column table.
    auto ts = decode(a.batch("select 1 x into #t").body);
    EXPECT_EQ(ts[0].count, 1u);
    ts = decode(b.batch("select 2 x, 3 y into #t").body);
    EXPECT_EQ(ts[0].count, 1u);
    ts = decode(a.batch("select * from #t").body);
    EXPECT_EQ(find(ts, 0xEE)->cols.size(), 1u);
    // One session ends in the middle of a packet, the other with a reset.
    Buf half{15, 0, 0, 200, 0, 0, 0, 0, 0x21};
    a.send_raw(half);
    // A linger of zero seconds makes closing the socket reset the connection instead of ending it
    // normally.
    linger hard{1, 0};
    ::setsockopt(b.fd(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  }
  // A new session, opened after both others ended, finds no #t: object_id is NULL and a select
  // gets error 208.
  RawClient c(srv.port());
  logged_in_reply(c);
  auto ts = decode(c.batch("select object_id('#t') obj_id").body);
  EXPECT_TRUE(find(ts, 0xD1)->values[0].first);
  ts = decode(c.batch("select * from #t").body);
  EXPECT_EQ(ts[0].number, 208u);
}

TEST_F(StandinServerTest, DatabasesByName) {
  // A second SQLite file holds a table found only there, and --database names it archive.
  std::string other = cat_->dir + "/other.sqlite";
  {
    sqlite3* db = nullptr;
    sqlite3_open(other.c_str(), &db);
    sql(db, "create table only_here (x int not null); insert into only_here values (5);");
    sqlite3_close(db);
  }
  standin::ServerOptions o = options();
  o.extra_args = {"--database", "archive=" + other};
  standin::StandinServer srv(o);
  RawClient c(srv.port());
  logged_in_reply(c);
  // A session starts in master, which holds the catalogue too.
  EXPECT_NE(find(decode(c.batch("select count(*) from kelvar_row").body), 0xD1), nullptr);
  // The use and the select share one batch; the select runs in archive because the use switches
  // before the next statement.
  auto ts = decode(c.batch("use archive select x from only_here").body);
  ASSERT_NE(find(ts, 0xD1), nullptr);
  EXPECT_EQ(be_int(find(ts, 0xD1)->values[0].second), 5);
  // only_here does not exist in orvo_ops, so the select fails with 208.
  ts = decode(c.batch("use orvo_ops select x from only_here").body);
  EXPECT_EQ(find(ts, 0xAA)->number, 208u);
}

TEST_F(StandinServerTest, DatetimeLiteralsInTheServerFormsCompareWithStoredValues) {
  standin::StandinServer srv(options());
  RawClient c(srv.port());
  logged_in_reply(c);
  c.batch("use orvo_ops");
  // Four spellings of 1:30 pm on 1 January 2000 must each match exactly one stored row. A bare
  // date of 31 December 1999 lies before every stored d.
  for (const char* lit : {"\"Jan 1 2000 01:30:00 pm\"", "'01/01/2000 13:30'", "'2000-01-01 13:30:00'",
                          "\"jan 1 2000 1:30pm\""}) {
    SCOPED_TRACE(lit);
    auto ts = decode(c.batch(std::string("select c from sample where d = ") + lit).body);
    EXPECT_EQ(find(ts, 0xFD)->count, 1u);
  }
  auto ts = decode(c.batch("select c from sample where d < \"Dec 31 1999\"").body);
  EXPECT_EQ(find(ts, 0xFD)->count, 0u);
}

// Changes get DONE counts; session options limit what selects return;
// a rolled-back transaction leaves nothing behind.
TEST_F(StandinServerTest, ChangesOptionsAndTransactions) {
  standin::StandinServer srv(options());
  RawClient c(srv.port());
  logged_in_reply(c);
  // A create gives exactly one DONE with no bits.
  auto ts = decode(c.batch("create table #w (k int not null, s varchar(20) null, t text null, d datetime null)").body);
  ASSERT_EQ(ts.size(), 1u);
  EXPECT_EQ(ts[0].status, 0u);
  // Three statements give three DONEs. The first has the more and count bits and 1 row; the last
  // has only the count bit and the 2 rows the update changed.
  ts = decode(c.batch("insert into #w values (1, \"one\", 'a long text value', \"Feb 3 2001 4:05:06:007PM\") "
                      "insert into #w values (2, '', null, null) "
                      "update #w set s = 'x' where k > 0").body);
  ASSERT_EQ(ts.size(), 3u);
  EXPECT_EQ(ts[0].status, 0x11u);
  EXPECT_EQ(ts[0].count, 1u);
  EXPECT_EQ(ts[2].status, 0x10u);
  EXPECT_EQ(ts[2].count, 2u);
  // @@rowcount carries the update's 2 into the next batch.
  ts = decode(c.batch("select @@rowcount n").body);
  EXPECT_EQ(be_int(find(ts, 0xD1)->values[0].second), 2);

  // The datetime literal was stored in the sortable form.
  ts = decode(c.batch("select d from #w where d = '2001-02-03 16:05:06.007'").body);
  ASSERT_NE(find(ts, 0xD1), nullptr);
  // 1 January 2001 is day 36524 + 366 = 36890, so 3 February is day 36923. 4:05:06 PM is 57906 s,
  // or 17371800 ticks of 1/300 s, and 7 ms adds 2 ticks.
  EXPECT_EQ(be_int(find(ts, 0xD1)->values[0].second.substr(0, 4)), 36923);
  EXPECT_EQ(be_int(find(ts, 0xD1)->values[0].second.substr(4)), 17371802);

  // A value longer than its declared length widens the column.
  c.batch("insert into #w values (3, 'twenty-five characters!!!', null, null)");
  // The column was declared varchar(20), but it now reports 25, the length of the value inserted.
  ts = decode(c.batch("select s from #w where k = 3").body);
  EXPECT_EQ(find(ts, 0xEE)->cols[0].maxlen, 25u);
  EXPECT_EQ(find(ts, 0xD1)->values[0].second, "twenty-five characters!!!");
  c.batch("delete from #w where k = 3");

  // textsize 6 cuts the text to its first 6 characters, and rowcount 1 stops the select after one
  // row.
  ts = decode(c.batch("set textsize 6 set rowcount 1 select t from #w order by k").body);
  ASSERT_NE(find(ts, 0xD1), nullptr);
  EXPECT_EQ(find(ts, 0xD1)->values[0].second, "a long");
  EXPECT_EQ(find(ts, 0xD1, 1), nullptr);
  // The first two DONEs belong to the set statements; the third is the select's, which has no
  // count bit under nocount on.
  ts = decode(c.batch("set rowcount 0 set nocount on select k from #w").body);
  EXPECT_EQ(find(ts, 0xFD, 2)->status & 0x10u, 0u);
  c.batch("set nocount off update #w set s = '' where k = 2");
  // An empty varchar goes out as one blank: a length of 0 would mean NULL.
  ts = decode(c.batch("select s from #w where k = 2").body);
  EXPECT_FALSE(find(ts, 0xD1)->values[0].first);
  EXPECT_EQ(find(ts, 0xD1)->values[0].second, " ");

  // The delete runs inside a transaction that stays open across batches.
  c.batch("begin tran delete from #w");
  ts = decode(c.batch("select count(*) from #w").body);
  EXPECT_EQ(be_int(find(ts, 0xD1)->values[0].second), 0);
  // The rollback brings back both rows and sets the transaction count to 0. The commit after it
  // therefore finds no transaction and gets 3902.
  ts = decode(c.batch("rollback tran select count(*) from #w").body);
  EXPECT_EQ(be_int(find(ts, 0xD1)->values[0].second), 2);
  ts = decode(c.batch("commit tran").body);
  EXPECT_EQ(ts[0].number, 3902u);

  // print sends an informational message token carrying the text, followed by a DONE.
  ts = decode(c.batch("print \"hello\"").body);
  ASSERT_EQ(ts.size(), 2u);
  EXPECT_EQ(ts[0].tok, 0xAB);
  EXPECT_EQ(ts[0].text, "hello");
}
