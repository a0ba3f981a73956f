// Unit tests of the cursor's SQL building: the phrase search and the key
// comparisons of dynamic cursors.  Cursors against a server are tested in
// standin/dblib_cursor_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_crs.h"

namespace {

// A key column of ints holding one keyset row: `value`, or a null.
CURSORKEY int_key(const char* name, int32_t value, bool null = false) {
  CURSORKEY k;
  k.name = name;
  k.type = MERINT4;
  k.maxlen = 4;
  k.data.assign(reinterpret_cast<BYTE*>(&value), reinterpret_cast<BYTE*>(&value) + 4);
  k.lens = {null ? 0 : 4};
  return k;
}

TEST(DbCursorSql, PhraseSearchAndDynamicConditions) {
  struct Case {
    const char* text;
    const char* phrase;
    int mode;
    long at;
  } cases[] = {
      {"  SELECT a FROM t", "from ", 0, 11},
      {"select \"a from b\" from t", "from ", 0, 18},
      {"select x from t where y=1", "where ", 0, 16},
      {"select a,count(b) from t", "count", 1, 9},
      {"select a,count(b) from t", "count", 0, -1},
      {"select afrom t", "from ", 0, -1},
      {"select a from\t\tt", "from ", 0, 9},
  };
  for (const Case& k : cases) EXPECT_EQ(db__crs_search_phrase(k.text, k.phrase, k.mode), k.at) << k.text;

  CURSORREC c;
  c.keyset_rows = 1;
  c.keys = {int_key("t.a", 0, true), int_key("t.b", 7)};
  std::string next, prev;
  ASSERT_EQ(db__crs_bld_dynamic_where(&c, 2, &next), 1);
  EXPECT_EQ(next, "(t.a is not NULL) or (t.a is NULL  and t.b > 7)");
  ASSERT_EQ(db__crs_bld_dynamic_where(&c, 3, &prev), 1);
  EXPECT_EQ(prev, "(t.a is NULL  and t.b < 7)");
}

// A written table name split into qualifier, owner and name, and the from
// part's tables with their correlation names (lock words left out).
TEST(DbCursorSql, FromPartTablesAndTheirNames) {
  struct Split {
    const char* written;
    const char* qualifier;
    const char* owner;
    const char* name;
  } splits[] = {
      {"t", "", "", "t"},
      {"o.t", "", "o", "t"},
      {"db..t", "db", "", "t"},
      {"db.o.t", "db", "o", "t"},
  };
  for (const Split& k : splits) {
    CURSORTAB t;
    t.written = k.written;
    db__crs_split_name(&t);
    EXPECT_EQ(t.qualifier, k.qualifier) << k.written;
    EXPECT_EQ(t.owner, k.owner) << k.written;
    EXPECT_EQ(t.name, k.name) << k.written;
    EXPECT_EQ(t.has_qualifier, *k.qualifier != '\0') << k.written;
    EXPECT_EQ(t.has_owner, *k.owner != '\0') << k.written;
  }

  struct Stmt {
    const char* stmt;
    int scroll;
    const char* select, *from, *where, *tail;
    std::vector<std::string> written, aliases;
  } stmts[] = {
      {"  select a from t", 1, "select a ", "from t", "", "", {"t"}, {""}},
      {"select a, b from db..t x holdlock, o.u NOHOLDLOCK where a = 1 order by a", -1,
       "select a, b ", "from db..t x holdlock, o.u NOHOLDLOCK ", "where a = 1 ", "order by a",
       {"db..t", "o.u"}, {"x", ""}},
      {"select \"from x\" from t where b = 2", 0, "select \"from x\" ", "from t ", "where b = 2", "",
       {"t"}, {""}},
  };
  for (const Stmt& k : stmts) {
    CURSORREC c;
    c.scroll = k.scroll;
    ASSERT_EQ(db__crs_parse_stmt(&c, k.stmt), 1) << k.stmt;
    EXPECT_EQ(c.select_part, k.select) << k.stmt;
    EXPECT_EQ(c.from_part, k.from) << k.stmt;
    EXPECT_EQ(c.where_part, k.where) << k.stmt;
    EXPECT_EQ(c.tail, k.tail) << k.stmt;
    ASSERT_EQ(c.tabs.size(), k.written.size()) << k.stmt;
    for (std::size_t i = 0; i < c.tabs.size(); ++i) {
      EXPECT_EQ(c.tabs[i].written, k.written[i]) << k.stmt;
      EXPECT_EQ(c.tabs[i].alias, k.aliases[i]) << k.stmt;
      EXPECT_EQ(c.tabs[i].has_alias, !k.aliases[i].empty()) << k.stmt;
      // A table's number gives back its written name.
      EXPECT_STREQ(db__crs_table_numtoname(&c, static_cast<int>(i) + 1), k.written[i].c_str());
    }
    EXPECT_EQ(db__crs_table_numtoname(&c, 0), nullptr);
    EXPECT_EQ(db__crs_table_numtoname(&c, static_cast<int>(c.tabs.size()) + 1), nullptr);
  }
}

// The table an operation names: by its written name, else by the values
// text's head; a one-table statement takes a missing name as table 1.
TEST(DbCursorSql, TableNumbersOfAnOperation) {
  CURSORREC two;
  two.scroll = -1;
  ASSERT_EQ(db__crs_parse_stmt(&two, "select a from t1, o.t2 z"), 1);
  CURSORREC one;
  one.scroll = -1;
  ASSERT_EQ(db__crs_parse_stmt(&one, "select a from t1"), 1);
  struct Case {
    CURSORREC* c;
    const char* name;
    const char* values;
    int want;
  } cases[] = {
      {&one, nullptr, nullptr, 1},          {&one, "", nullptr, 1},
      {&two, nullptr, nullptr, 0},          {&two, "o.t2", nullptr, 2},
      {&two, "t1", nullptr, 1},             {&two, "t3", nullptr, 0},
      {&two, nullptr, "  UPDATE o.t2 set a = 1", 2},
      {&two, nullptr, "insert into t1 (a) values (1)", 1},
      {&two, nullptr, "insert t1(a) values (1)", 1},
      {&two, nullptr, "delete t1", 0},
      {&two, "t3", "update t1 set a = 2", 1},
  };
  for (const Case& k : cases)
    EXPECT_EQ(db__crs_find_table_number(k.c, k.name, k.values), k.want)
        << (k.name ? k.name : "(none)") << " / " << (k.values ? k.values : "(none)");
  // A view cursor's browse tables: any number names the first table.
  one.browse_tabs = {"t1", "u2"};
  EXPECT_STREQ(db__crs_table_numtoname(&one, 2), "t1");
}

// The keyset SQL of the key columns; the key data of keyset size rows; the
// release of one key column (the next returned), of all of them, of a table
// list and of a buffer row's values.
TEST(DbCursorSql, KeysetQueryKeyDataAndReleases) {
  struct Case {
    int scroll;
    const char* tail;
    const char* select, *asc, *desc;
  } cases[] = {
      {1, "", "select t.a,t.b", "order by t.a,t.b", "order by t.a desc,t.b desc"},
      {-1, "", "select t.a,t.b", "order by t.a,t.b", ""},
      {-1, "order by c", "select t.a,t.b", "", ""},
  };
  for (const Case& k : cases) {
    CURSORREC c;
    c.scroll = k.scroll;
    c.tail = k.tail;
    c.keys.resize(2);
    c.keys[0].name = "t.a";
    c.keys[1].name = "t.b";
    ASSERT_EQ(db__crs_bld_keyset_query(&c), 1);
    EXPECT_EQ(c.keyset_select, k.select);
    EXPECT_EQ(c.order_asc, k.asc);
    EXPECT_EQ(c.order_desc, k.desc);
  }

  CURSORREC c;
  c.keyset_size = 5;
  c.keys.resize(3);
  int maxlens[] = {4, 0, 12};
  for (std::size_t i = 0; i < 3; ++i) {
    c.keys[i].name = "k" + std::to_string(i);
    c.keys[i].maxlen = maxlens[i];
  }
  c.keys[0].data.assign(3, 7);
  db__crs_alloc_keydata(&c, 1);  // from the second key on
  EXPECT_EQ(c.keys[0].data.size(), 3u);
  EXPECT_TRUE(c.keys[0].lens.empty());
  EXPECT_EQ(c.keys[1].data.size(), 0u);
  EXPECT_EQ(c.keys[1].lens.size(), 5u);
  EXPECT_EQ(c.keys[2].data.size(), 60u);
  EXPECT_EQ(c.keys[2].lens, std::vector<int32_t>(5, 0));
  db__crs_alloc_keydata(&c, 0);
  EXPECT_EQ(c.keys[0].data, std::vector<BYTE>(20, 0));

  auto next = db__crs_free_keycol(&c.keys, c.keys.begin() + 1);
  ASSERT_EQ(c.keys.size(), 2u);
  EXPECT_EQ(next->name, "k2");
  next = db__crs_free_keycol(&c.keys, c.keys.begin() + 1);
  EXPECT_EQ(next, c.keys.end());
  c.optcc.resize(2);
  c.optcc[0].cols.resize(2);
  c.noptcc = 2;
  db__crs_free_keys(&c);
  EXPECT_TRUE(c.keys.empty());
  EXPECT_TRUE(c.optcc.empty());
  EXPECT_EQ(c.noptcc, 0);

  c.tabs.resize(3);
  dblib::tabinfofree(&c.tabs);
  EXPECT_TRUE(c.tabs.empty());
  CRSROW row(4);
  row[1].data.assign(10, 1);
  db__csr_free_rowdata(&row);
  EXPECT_TRUE(row.empty());
}

// The query of a dynamic fetch, piece by piece (the select part, the key
// list, the from part, the where part opened for the key comparisons, the
// order): a locking cursor names each table with HOLDLOCK; the previous
// direction orders descending.
TEST(DbCursorSql, DynamicFetchQueries) {
  CURSORREC c;
  c.scroll = 1;
  ASSERT_EQ(db__crs_parse_stmt(&c, "select a from t x where a > 0"), 1);
  c.keys = {int_key("x.a", 9)};
  c.keyset_rows = 1;
  ASSERT_EQ(db__crs_bld_keyset_query(&c), 1);
  struct Case {
    int concur, dir;
    const char* want;
  } cases[] = {
      {1, 1, "select a , x.a from t x  where a > 0 order by x.a"},
      {1, 2, "select a , x.a from t x  where a > 0 and  ((x.a > 9) )  order by x.a"},
      {1, 3, "select a , x.a from t x  where a > 0 and  ((x.a < 9) )  order by x.a desc"},
      {2, 1, "select a , x.a from t x HOLDLOCK where a > 0 order by x.a"},
  };
  for (const Case& q : cases) {
    c.concur = q.concur;
    std::string sql;
    ASSERT_EQ(db__crs_bld_dyn_fetch_query(&c, q.dir, &sql), 1);
    EXPECT_EQ(sql, q.want) << q.concur << "/" << q.dir;
  }
}

}  // namespace
