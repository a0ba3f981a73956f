// Client cursors: finding the unique key of every table (catalogue
// procedure, system tables, or a view's browse information), the keyset SQL,
// loading keyset blocks, and the where-conditions that find a keyset row or
// continue after the current buffer.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db_crs.h"

namespace {

// The prefix that qualifies a column of a table: "alias." or the written
// name normalised to qualifier, owner and name.
std::string qualifier_of(const CURSORTAB& t) {
  // An alias wins over everything else. Without one, a qualifier with no owner gets "..":
  // qualifier "db" and name "t" give "db..t.", and adding owner "o" gives "db.o.t.".
  if (t.has_alias) return t.alias + ".";
  std::string q;
  if (t.has_qualifier) q = t.qualifier + (t.has_owner ? "." : "..");
  if (t.has_owner) q += t.owner + ".";
  return q + t.name + ".";
}

// Each key starts as a plain column. Its maxlen and type are filled in later by
// db__crs_get_keyset_info from the keyset select's column data.
CURSORKEY new_key(const std::string& name, int tabnum) {
  CURSORKEY k;
  k.name = name;
  k.tabnum = tabnum;
  k.kind = KEY_COLUMN;
  return k;
}

// An empty vector gives an empty string. The separator goes only between parts, so {"a","b"} with
// "," gives "a,b".
std::string join(const std::vector<std::string>& parts, const char* sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace

// Reads the current database (exactly one row).
int db__crs_get_curdb(DBPROCESS* p, std::string* name) {
  // Every row is read even after the first, so the results are drained before any count check. A
  // count other than one, zero included, reports DBERR_CRSMANYROWS.
  if (!db__crs_exec(p, "select db_name()") || dbresults(p) != SUCCEED) return 0;
  int rows = 0;
  for (;;) {
    int r = dbnextrow(p);
    if (r == NO_MORE_ROWS) break;
    if (r == FAIL) return 0;
    if (++rows == 1) *name = db__crs_value_text(p, 0);
  }
  if (!db__crs_drain(p)) return 0;
  if (rows != 1) return db__crs_err(p, DBERR_CRSMANYROWS, DBSEV_PROGRAM);
  return 1;
}

// Makes `db` current with server messages switched off.
int db__crs_change_db(DBPROCESS* p, const std::string& db) {
  // The message handler is removed only around dbuse and put back before anything else runs. The
  // caller's handler is therefore restored on both the success and the failure path.
  DB_MSGHANDLE_PROC mh = dbmsghandle(nullptr);
  RETCODE r = dbuse(p, db.c_str());
  dbmsghandle(mh);
  return r > 0 && db__crs_drain(p);
}

// 1 for a view, 0 for a table, -1 on a failure.
int db__crs_is_view(CURSORREC* c, const CURSORTAB& t) {
  DBPROCESS* p = c->dbproc;
  // Both name and owner go through db__crs_quote before being placed inside the quoted literals of
  // the procedure call.
  std::string sql = "sp_tables @table_name = '" + db__crs_quote(t.name) + "'";
  if (t.has_owner) sql += " , @table_owner = '" + db__crs_quote(t.owner) + "' ";
  if (!db__crs_exec(p, sql) || dbresults(p) != SUCCEED) {
    db__crs_drain(p);
    return -1;
  }
  int rows = 0;
  std::string type;
  for (;;) {
    int r = dbnextrow(p);
    if (r == NO_MORE_ROWS) break;
    if (r == FAIL) return -1;
    // Only the first row's value at index 3 is kept as the table type. Further rows are read and
    // dropped.
    if (++rows == 1) type = db__crs_value_text(p, 3);
  }
  if (!db__crs_drain(p)) return -1;
  if (rows == 0) {
    db__crs_err(p, DBERR_CRSNOROWSRETURNED, DBSEV_PROGRAM);
    return -1;
  }
  // The comparison is a case-insensitive prefix match: "VIEW" gives 1, "TABLE" gives 0, and a type
  // shorter than four characters gives 0.
  return type.size() >= 4 && db__strncasecmp(type.c_str(), "view", 4) == 0 ? 1 : 0;
}

// Owner and qualifier are passed to sp_special_columns only when they don't begin with '.'. For
// table 1 only, the error and message handlers are cleared while the call runs, so a failure is
// silent and sets *fallback. For later tables a failure just returns 0. Each result row adds one
// key whose column name comes from index 1, prefixed by qualifier_of(t).
int db__crs_sp_find_keys(CURSORREC* c, const CURSORTAB& t, int tabnum, bool* fallback) {
  DBPROCESS* p = c->dbproc;
  std::string sql = "sp_special_columns @table_name = '" + db__crs_quote(t.name) + "' ";
  if (t.has_owner && t.owner[0] != '.') sql += " , @table_owner = '" + db__crs_quote(t.owner) + "' ";
  if (t.has_qualifier && t.qualifier[0] != '.')
    sql += " , @table_qualifier = '" + db__crs_quote(t.qualifier) + "' ";
  bool first = tabnum == 1;
  DB_ERRHANDLE_PROC eh = nullptr;
  DB_MSGHANDLE_PROC mh = nullptr;
  if (first) {
    eh = dberrhandle(nullptr);
    mh = dbmsghandle(nullptr);
  }
  bool ok = db__crs_exec(p, sql) && dbresults(p) == SUCCEED;
  if (first) {
    dberrhandle(eh);
    dbmsghandle(mh);
  }
  if (!ok) {
    // Draining is skipped once the connection is dead.
    if (!p->dead) db__crs_drain(p);
    if (first) *fallback = true;
    return 0;
  }
  int rows = 0;
  for (;;) {
    int r = dbnextrow(p);
    if (r == NO_MORE_ROWS) break;
    if (r == FAIL) return 0;
    ++rows;
    std::string col = db__crs_value_text(p, 1);
    if (col.empty()) {
      db__crs_drain(p);
      // An empty column name stops the scan. The rest of the results are drained before
      // DBERR_CRSNOUNIQUE is reported.
      return db__crs_err(p, DBERR_CRSNOUNIQUE, DBSEV_PROGRAM);
    }
    c->keys.push_back(new_key(qualifier_of(t) + col, tabnum));
  }
  if (!db__crs_drain(p)) return 0;
  if (rows == 0) return db__crs_err(p, DBERR_CRSNOINDEX, DBSEV_PROGRAM);
  return 1;
}

// Only a single-table from clause is accepted. The browse query with "where 0 = 1" returns no
// rows, only column and table information. dbcanquery discards the result before the lists on the
// DBPROCESS are read.
int db__crs_find_view_keys(CURSORREC* c) {
  DBPROCESS* p = c->dbproc;
  if (c->tabs.size() != 1) return db__crs_err(p, DBERR_CRSVIEWJOIN, DBSEV_PROGRAM);
  std::string sql = "select  * " + c->from_part + " " + "where 0 = 1 " + "for browse ";
  if (!db__crs_exec(p, sql) || dbresults(p) != SUCCEED) return 0;
  if (dbcanquery(p) != SUCCEED) return 0;
  c->browse_tabs.clear();
  c->nbrowse = 0;
  for (dbtabrec* t = p->tabnames; t; t = t->next) {
    c->browse_tabs.emplace_back(t->name);
    // Every table name is copied into browse_tabs, empty ones included, but nbrowse counts only
    // the non-empty names.
    if (t->name[0]) ++c->nbrowse;
  }
  int err = 0;
  // Columns with bit 0x08 set in colstatus become keys, keeping their bare name and the column's
  // own tabnum. A marked column that also has 0x10 set ends the scan with DBERR_CRSVIEWKEYS.
  for (dbcolumn* col = p->columns; col && !err; col = col->next) {
    if (!(col->colstatus & 0x08)) continue;
    if (col->colstatus & 0x10) err = DBERR_CRSVIEWKEYS;
    else c->keys.push_back(new_key(col->name, col->tabnum));
  }
  if (!db__crs_drain(p)) return 0;
  // The error is reported only after draining, so the connection is free again.
  if (err) return db__crs_err(p, err, DBSEV_PROGRAM);
  if (c->keys.empty()) return db__crs_err(p, DBERR_CRSVIEWNOKEYS, DBSEV_PROGRAM);
  return 1;
}

namespace {

// Runs a query that must give exactly one row; its first value.
int one_value(DBPROCESS* p, const std::string& sql, std::string* value, bool* isnull) {
  // isnull is true when there is no current row, when the row has no values, or when the first
  // value's length is 0. Zero rows reports DBERR_CRSNOROWSRETURNED and several rows report
  // DBERR_CRSMANYROWS, both after draining.
  if (!db__crs_exec(p, sql) || dbresults(p) != SUCCEED) return 0;
  int rows = 0;
  for (;;) {
    int r = dbnextrow(p);
    if (r == NO_MORE_ROWS) break;
    if (r == FAIL) return 0;
    if (++rows == 1) {
      *isnull = !p->currow || p->currow->nvalues < 1 || p->currow->values[0].len == 0;
      *value = db__crs_value_text(p, 0);
    }
  }
  if (!db__crs_drain(p)) return 0;
  if (rows == 0) return db__crs_err(p, DBERR_CRSNOROWSRETURNED, DBSEV_PROGRAM);
  if (rows > 1) return db__crs_err(p, DBERR_CRSMANYROWS, DBSEV_PROGRAM);
  return 1;
}

}  // namespace

// One INDEX_COL query runs per key position. For example, indid 2 and keycnt 3 send
// INDEX_COL('<written>', 2, 1) through INDEX_COL('<written>', 2, 3). Null or empty answers are
// skipped. Keys are qualified by the written name, never by the alias. If no position yields a
// column, DBERR_CRSNOROWSRETURNED is reported.
int db__crs_setup_keycols(CURSORREC* c, const CURSORTAB& t, int tabnum, int indid, int keycnt) {
  int added = 0;
  for (int k = 1; k <= keycnt; ++k) {
    char tail[64];
    std::snprintf(tail, sizeof tail, "', %d, %d) ", indid, k);
    std::string sql = "select INDEX_COL('" + db__crs_quote(t.written) + tail;
    std::string col;
    bool isnull = true;
    if (!one_value(c->dbproc, sql, &col, &isnull)) return 0;
    if (isnull || col.empty()) continue;
    c->keys.push_back(new_key(t.written + "." + col, tabnum));
    ++added;
  }
  if (added == 0) return db__crs_err(c->dbproc, DBERR_CRSNOROWSRETURNED, DBSEV_PROGRAM);
  return 1;
}

// Pending results and any keys left by a partial catalogue attempt are discarded, so every table
// is redone from tabnum 1. For a table with a qualifier, sysindexes is read in that database, as
// "q..sysindexes".
int db__crs_use_systables(CURSORREC* c) {
  DBPROCESS* p = c->dbproc;
  db__crs_drain(p);
  db__crs_free_keys(c);
  int tabnum = 0;
  for (const CURSORTAB& t : c->tabs) {
    ++tabnum;
    std::string sys = t.has_qualifier ? t.qualifier + "..sysindexes" : "sysindexes";
    std::string sql = "select indid, status, keycnt from " + sys +
                      " where indid >= 1 and id = OBJECT_ID('" + db__crs_quote(t.written) +
                      "') order by indid, keycnt ";
    if (!db__crs_exec(p, sql) || dbresults(p) != SUCCEED) return 0;
    DBSMALLINT indid = 0, status = 0, keycnt = 0;
    if (dbbind(p, 1, SMALLBIND, 0, reinterpret_cast<BYTE*>(&indid)) != SUCCEED ||
        dbbind(p, 2, SMALLBIND, 0, reinterpret_cast<BYTE*>(&status)) != SUCCEED ||
        dbbind(p, 3, SMALLBIND, 0, reinterpret_cast<BYTE*>(&keycnt)) != SUCCEED) {
      db__crs_drain(p);
      return 0;
    }
    bool found = false;
    for (;;) {
      int r = dbnextrow(p);
      if (r == NO_MORE_ROWS) break;
      if (r == FAIL) return 0;
      // Because of "order by indid, keycnt", the first row with status bit 2 set is chosen. The
      // loop breaks there, so indid and keycnt still hold that row's bound values, and the
      // remaining rows are dropped by the drain.
      if (status & 2) {
        found = true;
        break;
      }
    }
    if (!db__crs_drain(p)) return 0;
    if (!found) return db__crs_err(p, DBERR_CRSNOINDEX, DBSEV_PROGRAM);
    if (!db__crs_setup_keycols(c, t, tabnum, indid, keycnt)) return 0;
  }
  return 1;
}

// The key order fixes both the select list and the sort. Keys a and b give "select a,b", "order by
// a,b", and, when scroll is 1, "order by a desc,b desc". order_asc is built only when no tail was
// given.
int db__crs_bld_keyset_query(CURSORREC* c) {
  std::vector<std::string> names, desc;
  for (const CURSORKEY& k : c->keys) {
    names.push_back(k.name);
    desc.push_back(k.name + " desc");
  }
  c->keyset_select = "select " + join(names, ",");
  if (c->tail.empty()) c->order_asc = "order by " + join(names, ",");
  if (c->scroll == 1) c->order_desc = "order by " + join(desc, ",");
  return 1;
}

int db__crs_get_keyset_info(CURSORREC* c) {
  DBPROCESS* p = c->dbproc;
  // With "where 0 = 1" the query returns only column descriptions. They are matched to c->keys by
  // position.
  std::string sql = c->keyset_select + " " + c->from_part + " " + "where 0 = 1 ";
  if (!db__crs_exec(p, sql) || dbresults(p) != SUCCEED) return 0;
  dbcolumn* col = p->columns;
  for (CURSORKEY& k : c->keys) {
    // Fewer result columns than keys means the statement did not yield every key, so
    // DBERR_CRSSTATEMENT is reported after draining.
    if (!col) {
      db__crs_drain(p);
      return db__crs_err(p, DBERR_CRSSTATEMENT, DBSEV_PROGRAM);
    }
    k.maxlen = col->maxlen;
    k.type = col->type;
    // A column with usertype 80 adds KEY_TIMESTAMP to the key's kind while keeping KEY_COLUMN.
    if (col->usertype == 80) k.kind |= KEY_TIMESTAMP;
    col = col->next;
  }
  return db__crs_drain(p);
}

// The name is changed only when pending is non-zero and the table number resolves. In that case
// everything before the first '.' is replaced by the written name: "a.col" or "col" becomes
// "<written>.col".
std::string db__get_full_keyname(CURSORREC* c, const CURSORKEY& k) {
  const CURSORTAB* t = db__crs_tabinfo_numtoname(c, k.tabnum);
  if (c->pending == 0 || !t) return k.name;
  std::size_t dot = k.name.find('.');
  return t->written + (dot == std::string::npos ? "." + k.name : k.name.substr(dot));
}

// Tables are handled in order. If a table's qualifier differs from the current database, that
// database is made current for the table and the old one is restored afterwards. Finding a view
// ends the whole loop with browse keys. A silent catalogue failure on table 1 sets fallback, which
// replaces everything with the system-table path even though ok is false.
int db__crs_find_keys(CURSORREC* c) {
  DBPROCESS* p = c->dbproc;
  std::string saved;
  bool switched = false, fallback = false, ok = true;
  int tabnum = 0;
  for (const CURSORTAB& t : c->tabs) {
    ++tabnum;
    if (t.has_qualifier && t.qualifier[0] != '.') {
      std::string cur;
      if (!db__crs_get_curdb(p, &cur)) {
        ok = false;
        break;
      }
      if (cur != t.qualifier) {
        if (!db__crs_change_db(p, t.qualifier)) {
          ok = false;
          break;
        }
        saved = cur;
        switched = true;
      }
    }
    int view = db__crs_is_view(c, t);
    if (view < 0) {
      ok = false;
      break;
    }
    if (view) {
      ok = db__crs_find_view_keys(c) != 0;
      break;
    }
    if (!db__crs_sp_find_keys(c, t, tabnum, &fallback)) {
      ok = false;
      break;
    }
    // Switching back after each table means the next table's current-database check compares
    // against the database the caller started in.
    if (switched) {
      if (!db__crs_change_db(p, saved)) return 0;
      switched = false;
    }
  }
  // Restores the database when the loop broke while another one was current.
  if (switched && !db__crs_change_db(p, saved)) return 0;
  if (fallback) {
    if (!db__crs_use_systables(c)) return 0;
  } else if (!ok) {
    return 0;
  }
  if (c->keys.empty()) return db__crs_err(p, DBERR_CRSNOINDEX, DBSEV_PROGRAM);
  if (!db__crs_bld_keyset_query(c) || !db__crs_get_keyset_info(c)) return 0;
  // With concur 2, every table needs at least one key that isn't a timestamp. The check is waived
  // when browse information exists.
  if (c->concur == 2) {
    for (int t = 1; t <= static_cast<int>(c->tabs.size()); ++t) {
      bool has = false;
      for (const CURSORKEY& k : c->keys)
        if (k.tabnum == t && !(k.kind & KEY_TIMESTAMP)) has = true;
      if (!has && c->browse_tabs.empty()) return db__crs_err(p, DBERR_CRSKEYSET, DBSEV_PROGRAM);
    }
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Optimistic concurrency

// The optimistic-concurrency select list: the qualified names of every
// column kept, table by table, joined by ",".
void db__crs_bld_optcc_query(CURSORREC* c) {
  // Tables come in optcc order and each table's columns in kept order. The list carries no leading
  // "select".
  std::vector<std::string> names;
  for (const CURSOROPTCC& o : c->optcc)
    for (const CURSORKEY& k : o.cols) names.push_back(k.name);
  c->optcc_select = join(names, ",");
}

// Each table's columns are read with "where 0 = 1". If the table has a column with usertype 80,
// only that column is kept, as KEY_TIMESTAMP, and o.kind is 1. Otherwise every column except
// MERTEXT and MERIMAGE is kept as KEY_SAVED, and o.kind is 2. noptcc totals the kept columns over
// all tables.
int db__crs_bld_optccset(CURSORREC* c) {
  DBPROCESS* p = c->dbproc;
  c->optcc.clear();
  c->noptcc = 0;
  int tabnum = 0;
  for (const CURSORTAB& t : c->tabs) {
    ++tabnum;
    if (!db__crs_exec(p, "select * from " + t.written + " where 0 = 1 ") || dbresults(p) != SUCCEED)
      return 0;
    CURSOROPTCC o;
    o.tabnum = tabnum;
    std::string prefix = (t.has_alias ? t.alias : t.written) + ".";
    dbcolumn* ts = nullptr;
    for (dbcolumn* col = p->columns; col && !ts; col = col->next)
      if (col->usertype == 80) ts = col;
    for (dbcolumn* col = p->columns; col; col = col->next) {
      if (ts ? col != ts : (col->type == MERTEXT || col->type == MERIMAGE)) continue;
      CURSORKEY k;
      k.name = prefix + col->name;
      k.tabnum = tabnum;
      k.kind = ts ? KEY_TIMESTAMP : KEY_SAVED;
      k.maxlen = col->maxlen;
      k.type = col->type;
      // Each kept column gets one maxlen-sized slot per buffer row: maxlen 8 with nrows 20 gives
      // 160 bytes, plus 20 lengths.
      k.data.assign(static_cast<std::size_t>(k.maxlen) * static_cast<std::size_t>(c->nrows), 0);
      k.lens.assign(static_cast<std::size_t>(c->nrows), 0);
      o.cols.push_back(std::move(k));
    }
    o.kind = ts ? 1 : 2;
    c->noptcc += static_cast<int>(o.cols.size());
    c->optcc.push_back(std::move(o));
    if (!db__crs_drain(p)) return 0;
  }
  db__crs_bld_optcc_query(c);
  return 1;
}

void db__crs_store_key(CURSORKEY* k, int r, const BYTE* data, int32_t len) {
  // A row outside lens is ignored. The length is clamped to between 0 and maxlen, and null data
  // stores length 0, which the where-builders read as NULL. For example, maxlen 4 with len 10
  // stores 4 bytes.
  if (r < 0 || static_cast<std::size_t>(r) >= k->lens.size()) return;
  // A value longer than the column's maximum cannot be a value of it.
  int32_t n = data ? std::min(std::max(len, 0), k->maxlen) : 0;
  if (n > 0) std::memcpy(k->data.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(k->maxlen), data, static_cast<std::size_t>(n));
  k->lens[static_cast<std::size_t>(r)] = n;
}

void db__crs_save_optcc_data(CURSORREC* c, int bufrow, const CRSROW* row) {
  // In a fetched row the optimistic values follow the ncols data columns, and also the key columns
  // when scroll >= 0. For ncols 3, two keys and scroll 0, the first one is at index 5. Missing
  // values are stored as length 0.
  std::size_t i = static_cast<std::size_t>(c->ncols) + (c->scroll >= 0 ? c->keys.size() : 0);
  for (CURSOROPTCC& o : c->optcc)
    for (CURSORKEY& k : o.cols) {
      if (row && i < row->size()) db__crs_store_key(&k, bufrow, (*row)[i].data.data(), (*row)[i].len);
      else db__crs_store_key(&k, bufrow, nullptr, 0);
      ++i;
    }
}

// ---------------------------------------------------------------------------
// The "rowcount" option

int db__crs_change_row_count(CURSORREC* c, int mode, long count) {
  DBPROCESS* p = c->dbproc;
  const dboption& o = p->options[DBROWCOUNT];
  // Mode 2 saves the current option text as a number, which is 0 when the option is unset, and
  // sends count. Any other mode sends the saved number back.
  if (mode == 2) {
    std::string cur = o.set && o.params ? std::string(o.params->data, static_cast<std::size_t>(o.params->len)) : "";
    c->saved_rowcount = std::atoi(cur.c_str());
  } else {
    count = c->saved_rowcount;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%ld", count);
  // The new value replaces the old one: only its own text is queued.
  bool ok = dbsetopt(p, DBROWCOUNT, text, 0) == SUCCEED && dbsendopts(p) == SUCCEED;
  // cmdbuf is freed on both the success and the failure path.
  p->cmdbuf = strfree(p->cmdbuf);
  if (!ok) {
    // On failure the saved value is set again but not sent unless the connection is dead, and the
    // queued option text is freed.
    std::snprintf(text, sizeof text, "%d", c->saved_rowcount);
    if (!p->dead) dbsetopt(p, DBROWCOUNT, text, 0);
    p->optcmd = strfree(p->optcmd);
    p->cmdbuf = strfree(p->cmdbuf);
    return 0;
  }
  // rowcount_set is true only after a successful mode-2 change and is cleared by a successful
  // restore.
  c->rowcount_set = mode == 2;
  return 1;
}

// ---------------------------------------------------------------------------
// Where-conditions

int db__crs_bld_keyset_where_sub(CURSORREC* c, int ksrow, int tabnum, int optcheck, int bufrow,
                                 std::string* out) {
  DBPROCESS* p = c->dbproc;
  const CURSORTAB* t = db__crs_tabinfo_numtoname(c, tabnum);
  // Names are rewritten through db__get_full_keyname only for an aliased table without browse
  // information.
  bool alias = t && t->has_alias && c->browse_tabs.empty();
  bool any = false;
  // Each term uses row `row` of a key's buffers. A length of 0 writes NULL as the value, and
  // timestamp keys use tsequal. Terms are joined with " and ", for example "t.a = 5 and t.b =
  // 'x'".
  auto term = [&](const CURSORKEY& k, int row) -> int {
    std::string value;
    std::size_t r = static_cast<std::size_t>(row);
    if (r >= k.lens.size()) return db__crs_err(p, DBERR_CRSROWRANGE, DBSEV_PROGRAM);
    if (k.lens[r] == 0) value = " NULL ";
    else if (!db__crs_write_buf(p, k.type, k.lens[r], k.data.data() + r * static_cast<std::size_t>(k.maxlen), &value))
      return 0;
    std::string name = alias ? db__get_full_keyname(c, k) : k.name;
    if (any) *out += " and ";
    any = true;
    if (k.kind & KEY_TIMESTAMP) *out += " tsequal(" + name + ", " + value + ")";
    else *out += name + " = " + value;
    return 1;
  };
  // Keys are read at keyset row ksrow, and optimistic columns at buffer row bufrow.
  for (const CURSORKEY& k : c->keys)
    if (k.tabnum == tabnum && !term(k, ksrow)) return 0;
  if (optcheck) {
    const CURSOROPTCC* o = nullptr;
    // If several optcc entries share a tabnum, the last one wins. If none exists, DBERR_CRSNOOPTCC
    // is reported.
    for (const CURSOROPTCC& x : c->optcc)
      if (x.tabnum == tabnum) o = &x;
    if (!o) return db__crs_err(p, DBERR_CRSNOOPTCC, DBSEV_PROGRAM);
    for (const CURSORKEY& k : o->cols)
      if (!term(k, bufrow)) return 0;
  }
  return 1;
}

int db__crs_bld_keyset_where(CURSORREC* c, int ksrow, std::string* out) {
  *out += " ";
  *out += "where ";
  // Tables are counted from the browse list when there is one, otherwise from the from-clause
  // tables.
  int ntabs = c->browse_tabs.empty() ? static_cast<int>(c->tabs.size()) : static_cast<int>(c->browse_tabs.size());
  bool first = true;
  for (int t = 1; t <= ntabs; ++t) {
    bool has = false;
    for (const CURSORKEY& k : c->keys)
      if (k.tabnum == t) has = true;
    // A table with no key adds nothing. Each table's group is joined to the previous one with "
    // and ", and no optimistic columns are added.
    if (!has) continue;
    if (!first) *out += " and ";
    first = false;
    if (!db__crs_bld_keyset_where_sub(c, ksrow, t, 0, 0, out)) return 0;
  }
  return 1;
}

// Direction 1 adds nothing. Direction 2 continues after the last keyset row using " > ", and
// direction 3 goes before row 0 using " < ". The condition orders the keys lexicographically: keys
// a and b holding 1 and 2 with direction 2 give "(a > 1) or (a = 1 and b > 2)".
int db__crs_bld_dynamic_where(CURSORREC* c, int direction, std::string* out) {
  DBPROCESS* p = c->dbproc;
  if (direction == 1) return 1;
  if (direction != 2 && direction != 3) return db__crs_err(p, DBERR_CRSFETCHTYPE, DBSEV_PROGRAM);
  if (c->keyset_rows == 0) return db__crs_err(p, DBERR_CRSNOROWSRETURNED, DBSEV_PROGRAM);
  std::size_t row = direction == 2 ? static_cast<std::size_t>(c->keyset_rows - 1) : 0;
  const char* cmp = direction == 2 ? " > " : " < ";
  std::vector<std::string> values;
  std::vector<bool> nulls;
  for (const CURSORKEY& k : c->keys) {
    if (row >= k.lens.size()) return db__crs_err(p, DBERR_CRSROWRANGE, DBSEV_PROGRAM);
    std::string v;
    bool null = k.lens[row] == 0;
    if (!null && !db__crs_write_buf(p, k.type, k.lens[row], k.data.data() + row * static_cast<std::size_t>(k.maxlen), &v))
      return 0;
    values.push_back(v);
    nulls.push_back(null);
  }
  std::vector<std::string> terms;
  for (std::size_t i = 0; i < c->keys.size(); ++i) {
    // Nulls sort first: after a null come the values that are not null,
    // before it nothing.
    if (nulls[i] && direction == 3) continue;
    std::string t = "(";
    for (std::size_t j = 0; j < i; ++j)
      t += c->keys[j].name + (nulls[j] ? " is NULL " : " = " + values[j]) + " and ";
    t += c->keys[i].name + (nulls[i] ? std::string(" is not NULL") : cmp + values[i]) + ")";
    terms.push_back(t);
  }
  *out += terms.empty() ? "(1 = 0)" : join(terms, " or ");
  return 1;
}

// ---------------------------------------------------------------------------
// Loading a keyset block

void db__crs_alloc_keydata(CURSORREC* c, std::size_t first) {
  // A negative keyset_size counts as zero rows. Only keys from index `first` on are touched. Data
  // is reallocated only when its size changes, but every length is reset to 0, which reads as
  // NULL.
  const std::size_t rows = static_cast<std::size_t>(std::max(c->keyset_size, 0));
  for (std::size_t i = first; i < c->keys.size(); ++i) {
    CURSORKEY& k = c->keys[i];
    const std::size_t need = static_cast<std::size_t>(std::max(k.maxlen, 0)) * rows;
    if (k.data.size() != need) k.data.assign(need, 0);
    k.lens.assign(rows, 0);
  }
}

int db__crs_bld_keyset_data(CURSORREC* c, int first) {
  DBPROCESS* p = c->dbproc;
  int skipped = 0;
  if (first) {
    c->flags &= ~(CRS_ATEND | CRS_ALLIN);
    db__crs_alloc_keydata(c, 0);
    // On the first call with scroll >= 0, only the buffers are prepared and no query runs.
    if (c->scroll >= 0) return 1;
  } else {
    // -2 means the first block already held every row, so there is nothing more to load.
    if (c->flags & CRS_ALLIN) return -2;
    c->flags &= ~(CRS_ATEND | CRS_ALLIN);
    // With a tail no continuation condition can be added, so the rows already loaded are skipped
    // instead. For first_rownum 1 and keyset_rows 20, 20 rows are skipped.
    if (!c->tail.empty()) skipped = c->first_rownum + c->keyset_rows - 1;
  }
  // One row beyond the block is allowed so that further rows can be detected. For keyset_size 20
  // and 20 skipped rows, the limit is 41.
  if (!db__crs_change_row_count(c, 2, static_cast<long>(c->keyset_size) + skipped + 1)) return 0;
  std::string sql = c->keyset_select + " " + c->from_part + " " + c->where_part + " ";
  if (c->tail.empty()) {
    if (!first) {
      // The continuation condition is placed after the cursor's own where clause and wrapped in "
      // and ( ... ) " when that clause exists.
      sql += c->where_part.empty() ? "where " : " and ( ";
      if (!db__crs_bld_dynamic_where(c, 2, &sql)) return 0;
      sql += " ";
      if (!c->where_part.empty()) sql += " ) ";
    }
    sql += c->order_asc;
  } else {
    sql += c->tail;
  }
  if (!db__crs_exec(p, sql) || dbresults(p) != SUCCEED) return 0;
  int seen = 0, n = 0;
  bool more = false;
  for (;;) {
    int r = dbnextrow(p);
    if (r == NO_MORE_ROWS) break;
    if (r == FAIL) return 0;
    if (seen++ < skipped) continue;
    // Rows past keyset_size are only counted as "more" and not stored. Result values are matched
    // to keys by position.
    if (n == c->keyset_size) {
      more = true;
      continue;
    }
    dbrow* row = p->currow;
    std::size_t i = 0;
    for (CURSORKEY& k : c->keys) {
      if (!row || i >= static_cast<std::size_t>(row->nvalues)) return 0;
      db__crs_store_key(&k, n, row->values[i].data, row->values[i].len);
      ++i;
    }
    ++n;
  }
  if (!db__crs_drain(p)) return 0;
  if (!more) {
    c->flags |= CRS_ATEND;
    if (first) c->flags |= CRS_ALLIN;
  }
  if (more && (c->flags & CRS_FULLKEYSET)) return db__crs_err(p, DBERR_CRSKEYSET, DBSEV_PROGRAM);
  if (more && first && !c->tail.empty()) return db__crs_err(p, DBERR_CRSPHRASEKEYSET, DBSEV_PROGRAM);
  // The new first_rownum must be computed before keyset_rows is replaced, because it uses the old
  // count: 1 plus 20 gives 21.
  c->first_rownum = first ? 1 : c->first_rownum + c->keyset_rows;
  c->keyset_rows = n;
  if (first && n == 0) return db__crs_err(p, DBERR_CRSNORESULTS, DBSEV_PROGRAM);
  // The row-count limit is restored only on this path.
  if (!db__crs_change_row_count(c, 1, 0)) return 0;
  return 1;
}
