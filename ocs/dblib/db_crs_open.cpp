// Client cursors: opening (checks, splitting the statement, its tables, the
// column probe), the column information and binding, and the release of a
// cursor and of every cursor of a closing connection.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "comnlib/comn_alloc.h"
#include "db_crs.h"

// ---------------------------------------------------------------------------
// Errors and small helpers

int db__crs_err(DBPROCESS* dbproc, int dberr, int severity) {
  // Passes errno to db__raise only for resource errors and -1 for all others, then returns 0 so
  // that callers can fail with a single return statement.
  db__raise(dbproc, dberr, severity, severity == DBSEV_RESOURCE ? errno : -1);
  return 0;
}

// Marks the connection dead before raising DBERR_NOMEM, so later steps that test dbproc->dead
// (db__crs_drain, db__crs_clean) stop at once. Returns 0.
int db__crs_nomem(DBPROCESS* dbproc) {
  dbsetdead(dbproc);
  db__raise(dbproc, DBERR_NOMEM, DBSEV_RESOURCE, errno);
  return 0;
}

// Fills the DBERR_BADVALUE message template with the value, parameter and routine, with the value
// narrowed to int. If the text cannot be built, the error is raised with no text. Returns 0.
int db__crs_illegal(DBPROCESS* dbproc, long value, const char* param, const char* routine) {
  char text[512];
  if (dbstrbuild(dbproc, text, sizeof text, db__geterrstr(dbproc, DBERR_BADVALUE), "%d %s %s",
                 static_cast<int>(value), param, routine) < 0)
    text[0] = '\0';
  db__raise(dbproc, DBERR_BADVALUE, DBSEV_NOTE, -1, text[0] ? text : nullptr);
  return 0;
}

int db__crs_null(DBPROCESS* dbproc, const char* routine, const char* param) {
  return db__check_null(dbproc, nullptr, routine, param);
}

// Compares up to n bytes, folding upper case to lower on both sides, and stops early at a shared
// NUL. For example, ("HoldLock", "holdlock", 8) gives 0. A result below zero means a sorts first.
int db__strncasecmp(const char* a, const char* b, int n) {
  for (int i = 0; i < n; ++i) {
    int x = db__isupper(static_cast<unsigned char>(a[i])) ? db__tolower(static_cast<unsigned char>(a[i]))
                                                          : static_cast<unsigned char>(a[i]);
    int y = db__isupper(static_cast<unsigned char>(b[i])) ? db__tolower(static_cast<unsigned char>(b[i]))
                                                          : static_cast<unsigned char>(b[i]);
    if (x != y) return x - y;
    if (a[i] == '\0') return 0;
  }
  return 0;
}

// Doubles every single quote so the text can sit inside an SQL string literal. For example, O'Neil
// becomes O''Neil.
std::string db__crs_quote(const std::string& text) {
  std::string out;
  for (char ch : text) {
    out.push_back(ch);
    if (ch == '\'') out.push_back(ch);
  }
  return out;
}

namespace {

bool blank(char ch) { return db__isspace(static_cast<unsigned char>(ch)) != 0; }

// Matches a lower-case phrase at `at`; a blank in the phrase matches any
// run of blanks.
bool phrase_at(const std::string& text, std::size_t at, const char* phrase) {
  std::size_t i = at;
  for (const char* p = phrase; *p; ++p) {
    // A blank in the phrase needs at least one blank in the text. So "from " does not match the
    // start of "fromage".
    if (*p == ' ') {
      if (i >= text.size() || !blank(text[i])) return false;
      while (i < text.size() && blank(text[i])) ++i;
      continue;
    }
    if (i >= text.size()) return false;
    int ch = static_cast<unsigned char>(text[i]);
    // Only the text is case-folded, so phrases passed in must already be lower case.
    if (db__isupper(ch)) ch = db__tolower(ch);
    if (ch != static_cast<unsigned char>(*p)) return false;
    ++i;
  }
  return true;
}

}  // namespace

// Returns the index of the first match that begins a word and lies outside double-quoted text, or
// -1 if there is none. A double quote right after a backslash does not toggle quoting. Word starts
// are the first non-blank character and any character after a blank. Mode 1 also counts a
// character after '(', ')' or ','. For example, "sum" in "select(sum (x))" is found only in mode
// 1.
long db__crs_search_phrase(const std::string& text, const char* phrase, int mode) {
  std::size_t i = 0;
  while (i < text.size() && blank(text[i])) ++i;
  std::size_t start = i;
  bool quoted = false;
  for (; i < text.size(); ++i) {
    char ch = text[i];
    if (ch == '"' && (i == 0 || text[i - 1] != '\\')) {
      quoted = !quoted;
      continue;
    }
    if (quoted) continue;
    bool word = i == start || blank(text[i - 1]) ||
                (mode == 1 && std::strchr("(),", text[i - 1]) != nullptr);
    if (word && phrase_at(text, i, phrase)) return static_cast<long>(i);
  }
  return -1;
}

// Releases the command buffer and the connection's column list once a cursor operation has
// finished.
void db__crs_tidy(DBPROCESS* dbproc) {
  dbproc->cmdbuf = strfree(dbproc->cmdbuf);
  dbproc->columns = colfree(dbproc->columns);
}

// Frees any earlier command text first, because dbcmd would otherwise append to it. Returns 1 only
// when both dbcmd and dbsqlexec succeed.
int db__crs_exec(DBPROCESS* dbproc, const std::string& sql) {
  dbproc->cmdbuf = strfree(dbproc->cmdbuf);
  if (dbcmd(dbproc, sql.c_str()) != SUCCEED) return 0;
  return dbsqlexec(dbproc) == SUCCEED;
}

// Reads every remaining result set and discards pending rows. Returns 1 at NO_MORE_RESULTS and 0
// on failure or a dead connection.
int db__crs_drain(DBPROCESS* dbproc) {
  for (;;) {
    if (dbproc->dead) return 0;
    if (dbproc->status & DBST_ROWS) {
      if (dbcanquery(dbproc) != SUCCEED) return 0;
    }
    int r = dbresults(dbproc);
    if (r == NO_MORE_RESULTS) return 1;
    if (r == FAIL) return 0;
  }
}

// Gives the text of the current row's value at a 0-based index. It yields an empty string when
// there is no row, the index is out of range, the value is empty, or the column is missing.
// Character types are copied as they are. Other types are converted to MERCHAR in a buffer of
// 2*len+600 bytes, so a 4-byte int gets 608 bytes. A conversion that fails or fills the buffer
// also gives "".
std::string db__crs_value_text(DBPROCESS* dbproc, int index) {
  dbrow* row = dbproc->currow;
  if (!row || index < 0 || index >= row->nvalues) return "";
  const dbcolvalue& v = row->values[index];
  if (v.len <= 0 || !v.data) return "";
  dbcolumn* c = dbproc->columns;
  for (int i = 0; c && i < index; ++i) c = c->next;
  if (!c) return "";
  if (c->type == MERCHAR || c->type == MERVARCHAR || c->type == MERTEXT)
    return std::string(reinterpret_cast<const char*>(v.data), static_cast<std::size_t>(v.len));
  std::vector<char> buf(static_cast<std::size_t>(2 * v.len) + 600, '\0');
  DBINT n = dbconvert(dbproc, c->type, v.data, v.len, MERCHAR, reinterpret_cast<BYTE*>(buf.data()), -1);
  if (n < 0 || static_cast<std::size_t>(n) >= buf.size()) return "";
  return std::string(buf.data(), static_cast<std::size_t>(n));
}

// ---------------------------------------------------------------------------
// The common check

int db__crs_verify(DBPROCESS* dbproc, CURSORREC* cursor) {
  // Pending rows or a busy connection give DBERR_RESPEND. Cursors also refuse the DBNOAUTOFREE and
  // DBBUFFER options.
  if (!db__procchk(dbproc)) return 0;
  if ((dbproc->status & DBST_ROWS) || db__busy(dbproc))
    return db__crs_err(dbproc, DBERR_RESPEND, DBSEV_PROGRAM);
  if (dbisopt(dbproc, DBNOAUTOFREE, nullptr)) return db__crs_err(dbproc, DBERR_CRSAUTOFREE, DBSEV_PROGRAM);
  if (dbisopt(dbproc, DBBUFFER, nullptr)) return db__crs_err(dbproc, DBERR_CRSROWBUF, DBSEV_PROGRAM);
  // A given cursor must appear in this connection's cursor list and point back to this connection.
  // Otherwise the handle is rejected.
  if (cursor) {
    bool found = false;
    for (auto* c = static_cast<CURSORREC*>(dbproc->cursors); c; c = c->next)
      if (c == cursor) found = true;
    if (!found || cursor->dbproc != dbproc) return db__crs_err(dbproc, DBERR_CRSHANDLE, DBSEV_PROGRAM);
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Release

namespace {

// Walks the connection's singly linked cursor list through a pointer to each link, so removing the
// head needs no special case. A cursor that is not in the list is left untouched.
void unlink_cursor(CURSORREC* cursor) {
  DBPROCESS* p = cursor->dbproc;
  auto** link = reinterpret_cast<CURSORREC**>(&p->cursors);
  while (*link && *link != cursor) link = &(*link)->next;
  if (*link) *link = cursor->next;
}

}  // namespace

// Returns the iterator after the erased key, which lets callers erase while looping.
std::vector<CURSORKEY>::iterator db__crs_free_keycol(std::vector<CURSORKEY>* keys,
                                                     std::vector<CURSORKEY>::iterator key) {
  return keys->erase(key);
}

// Empties the key list and each optimistic-concurrency column list, then drops those entries.
// noptcc is reset to 0 to match.
void db__crs_free_keys(CURSORREC* c) {
  for (auto k = c->keys.begin(); k != c->keys.end();) k = db__crs_free_keycol(&c->keys, k);
  for (CURSOROPTCC& o : c->optcc)
    for (auto k = o.cols.begin(); k != o.cols.end();) k = db__crs_free_keycol(&o.cols, k);
  c->optcc.clear();
  c->noptcc = 0;
}

// Clearing and then shrinking releases the storage, not just the elements.
void dblib::tabinfofree(std::vector<CURSORTAB>* tabs) {
  tabs->clear();
  tabs->shrink_to_fit();
}

void db__csr_free_rowdata(CRSROW* row) {
  row->clear();
  row->shrink_to_fit();
}

// `what` selects how much is released. 1 is a failed open, 2 a failed operation, 8 dbcursorclose
// and 16 a connection that is closing. With keep 0, pending results are drained unless the
// connection is dead. Returns keep.
int db__crs_clean(CURSORREC* c, int keep, int what) {
  DBPROCESS* p = c->dbproc;
  p->cmdbuf = strfree(p->cmdbuf);
  bool closing = what == 16;
  if (!keep && !p->dead) db__crs_drain(p);
  // db__crs_change_row_count is called only when a row count was set, the connection is alive, and
  // the whole connection is not closing.
  if (c->rowcount_set && !p->dead && !closing)
    db__crs_change_row_count(c, 1, 0);
  p->columns = colfree(p->columns);
  // For what 4, the row statuses are zeroed (unless keep is set). The keyset row count is reset
  // when scroll is non-negative, and every stored optimistic-concurrency key length is zeroed.
  if (what == 4) {
    if (!keep)
      for (int i = 0; i < c->nrows; ++i) c->status[i] = 0;
    if (c->scroll >= 0) c->keyset_rows = 0;
    for (CURSOROPTCC& o : c->optcc)
      for (CURSORKEY& k : o.cols) std::fill(k.lens.begin(), k.lens.end(), 0);
  }
  // Any `what` with bit 2 set, such as a failed operation, keeps the buffered row data. All others
  // free it.
  if (!(what & 2))
    for (CRSROW& r : c->rows) db__csr_free_rowdata(&r);
  if (what == 1 || what == 8 || what == 16) {
    // A failed open (what 1) has not yet been linked into dbproc->cursors, so only 8 and 16 unlink
    // before the record is deleted.
    if (what != 1) unlink_cursor(c);
    c->columns = colfree(c->columns);
    dblib::tabinfofree(&c->tabs);
    db__crs_free_keys(c);
    delete c;
  }
  return keep;
}

// Each call with 16 unlinks and deletes the head cursor, so the loop ends when the list is empty.
// keep 1 skips draining results.
void db__crs_close(DBPROCESS* dbproc) {
  if (!dbproc) return;
  while (dbproc->cursors) db__crs_clean(static_cast<CURSORREC*>(dbproc->cursors), 1, 16);
}

// The handle is verified against its connection before it is deleted. The pointer must not be used
// after SUCCEED.
RETCODE dbcursorclose(DBCURSOR* cursor) {
  if (!cursor) return db__crs_null(nullptr, "dbcursorclose()", "cursor");
  if (!db__crs_verify(cursor->dbproc, cursor)) return FAIL;
  db__crs_clean(cursor, 1, 8);
  return SUCCEED;
}

// ---------------------------------------------------------------------------
// Opening

// Disallowed phrases and aggregate functions.
int db__crs_invalid_phrase(DBPROCESS* dbproc, const std::string& stmt) {
  // These clauses are matched only at word starts, and their trailing blank is required. So a
  // column named "intovalue" does not match "into ".
  for (const char* ph : {"compute ", "into ", "for browse ", "union "})
    if (db__crs_search_phrase(stmt, ph, 0) >= 0) return db__crs_err(dbproc, DBERR_CRSPHRASE, DBSEV_PROGRAM);
  // Only the first word-start match of each name is looked at, and it counts as an aggregate only
  // when the next non-blank character is '('. "select max (x) from t" is refused, while "select
  // maxval from t" passes.
  for (const char* fn : {"sum", "avg", "count", "min", "max"}) {
    long at = db__crs_search_phrase(stmt, fn, 1);
    if (at < 0) continue;
    std::size_t i = static_cast<std::size_t>(at) + std::strlen(fn);
    while (i < stmt.size() && blank(stmt[i])) ++i;
    if (i < stmt.size() && stmt[i] == '(') return db__crs_err(dbproc, DBERR_CRSAGGREGATE, DBSEV_PROGRAM);
  }
  return 1;
}

// Splits a written table name into qualifier, owner and name.
void db__crs_split_name(CURSORTAB* t) {
  // "t" sets only the name. "o.t" sets owner and name. "q.o.t" sets all three. "q..t" sets a
  // qualifier and a name but no owner. Text after a third dot stays in the name.
  const std::string& w = t->written;
  std::size_t d1 = w.find('.');
  if (d1 == std::string::npos) {
    t->name = w;
    return;
  }
  std::size_t d2 = w.find('.', d1 + 1);
  if (d2 == std::string::npos) {
    t->owner = w.substr(0, d1);
    t->has_owner = true;
    t->name = w.substr(d1 + 1);
    return;
  }
  t->qualifier = w.substr(0, d1);
  t->has_qualifier = true;
  if (d2 > d1 + 1) {
    t->owner = w.substr(d1 + 1, d2 - d1 - 1);
    t->has_owner = true;
  }
  t->name = w.substr(d2 + 1);
}

// Reads the tables of the from part (after "from ").
int db__crs_get_table_names(CURSORREC* c) {
  // Starts past the word "from". Each comma-separated piece gives one table: its first word is the
  // written name, and the last other word that is not holdlock or noholdlock becomes the alias.
  // For example, "from t1 a, t2 holdlock" gives t1 with alias a, and t2 with no alias.
  const std::string& f = c->from_part;
  std::size_t i = 4;  // "from"
  while (i <= f.size()) {
    std::size_t end = f.find(',', i);
    if (end == std::string::npos) end = f.size();
    std::vector<std::string> words;
    std::size_t j = i;
    while (j < end) {
      while (j < end && blank(f[j])) ++j;
      std::size_t s = j;
      while (j < end && !blank(f[j])) ++j;
      if (j > s) words.push_back(f.substr(s, j - s));
    }
    if (!words.empty()) {
      CURSORTAB t;
      t.written = words[0];
      for (std::size_t w = 1; w < words.size(); ++w) {
        const std::string& x = words[w];
        if ((x.size() == 8 && db__strncasecmp(x.c_str(), "holdlock", 8) == 0) ||
            (x.size() == 10 && db__strncasecmp(x.c_str(), "noholdlock", 10) == 0))
          continue;
        t.alias = x;
        t.has_alias = true;
      }
      db__crs_split_name(&t);
      c->tabs.push_back(std::move(t));
    }
    i = end + 1;
  }
  // An empty from part, such as "from " alone, yields no table and is refused.
  if (c->tabs.empty()) return db__crs_err(c->dbproc, DBERR_CRSSTATEMENT, DBSEV_PROGRAM);
  return 1;
}

int db__crs_parse_stmt(CURSORREC* c, const char* stmt) {
  DBPROCESS* p = c->dbproc;
  // Leading blanks are removed, so "select " must match at index 0.
  std::string s(stmt);
  std::size_t lead = 0;
  while (lead < s.size() && blank(s[lead])) ++lead;
  s.erase(0, lead);
  if (db__crs_search_phrase(s, "select ", 0) != 0) return db__crs_err(p, DBERR_CRSSTATEMENT, DBSEV_PROGRAM);
  long f = db__crs_search_phrase(s, "from ", 0);
  if (f < 0) return db__crs_err(p, DBERR_CRSSTATEMENT, DBSEV_PROGRAM);
  long w = db__crs_search_phrase(s, "where ", 0);
  long t = -1;
  // t becomes the earliest of order by, having and group by, which together form the tail.
  for (const char* ph : {"order by ", "having ", "group by "}) {
    long at = db__crs_search_phrase(s, ph, 0);
    if (at >= 0 && (t < 0 || at < t)) t = at;
  }
  // Tail clauses are allowed only when c->scroll is -1.
  if (t >= 0 && c->scroll != -1) return db__crs_err(p, DBERR_CRSPHRASEKEYSET, DBSEV_PROGRAM);
  // Refused if where comes before from, the tail comes before from, or the tail comes before
  // where.
  if ((w >= 0 && w < f) || (t >= 0 && t < f) || (t >= 0 && w >= 0 && t < w))
    return db__crs_err(p, DBERR_CRSCLAUSEORDER, DBSEV_PROGRAM);
  auto at = [](long x) { return static_cast<std::size_t>(x); };
  // The from part ends at where, else at the tail, else at the end. For "select a from t where x=1
  // order by a": f=9, w=16, t=26, giving "select a ", "from t ", "where x=1 " and "order by a".
  long from_end = w >= 0 ? w : (t >= 0 ? t : static_cast<long>(s.size()));
  c->select_part = s.substr(0, at(f));
  c->from_part = s.substr(at(f), at(from_end - f));
  if (w >= 0) c->where_part = s.substr(at(w), at((t >= 0 ? t : static_cast<long>(s.size())) - w));
  if (t >= 0) c->tail = s.substr(at(t));
  return db__crs_get_table_names(c);
}

// The column probe: the statement's columns, without rows.
int db__crs_get_colinfo(CURSORREC* c) {
  DBPROCESS* p = c->dbproc;
  // Only the select and from parts are sent, with "where 0 = 1", so the server returns the column
  // layout and no rows.
  if (!db__crs_exec(p, c->select_part + " " + c->from_part + " " + "where 0 = 1 ")) return 0;
  if (dbresults(p) != SUCCEED || !p->columns) return db__crs_err(p, DBERR_CRSNORESULTS, DBSEV_PROGRAM);
  if (dbcanquery(p) != SUCCEED) return 0;
  // The cursor takes the column list, and p->columns is cleared so that draining or colfree on the
  // connection cannot release it.
  c->columns = p->columns;
  p->columns = nullptr;
  if (!db__crs_drain(p)) return 0;
  c->ncols = 0;
  for (dbcolumn* col = c->columns; col; col = col->next) ++c->ncols;
  c->binds.assign(static_cast<std::size_t>(c->ncols), CURSORBIND{});
  // For example, 3 result columns with 2 keys, scroll 0 and concur 1 give total_cols 5. Key
  // columns count only when scroll is non-negative, and optimistic columns only for concur 3.
  c->total_cols = c->ncols + (c->scroll >= 0 ? static_cast<int>(c->keys.size()) : 0) +
                  (c->concur == 3 ? c->noptcc : 0);
  return 1;
}

int db__crs_setup_open(CURSORREC* c, const char* stmt) {
  // The order matters. get_colinfo reads keys.size() and noptcc, so keys and the optimistic set
  // must be built before the probe.
  if (!db__crs_parse_stmt(c, stmt) || !db__crs_find_keys(c)) return 0;
  if (c->concur == 3 && !db__crs_bld_optccset(c)) return 0;
  if (db__crs_bld_keyset_data(c, 1) != 1) return 0;
  c->rows.assign(static_cast<std::size_t>(c->nrows), CRSROW{});
  return db__crs_get_colinfo(c);
}

DBCURSOR* dbcursoropen(DBPROCESS* dbproc, const char* stmt, int scrollopt, int concuropt,
                       int nrows, DBINT* pstatus) {
  // Each refused argument raises its own error and yields a null cursor before anything is
  // allocated.
  if (!db__crs_verify(dbproc, nullptr)) return nullptr;
  if (!stmt || !*stmt) {
    db__crs_null(dbproc, "dbcursoropen()", "stmt");
    return nullptr;
  }
  if (concuropt < 1 || concuropt > 4) {
    db__crs_illegal(dbproc, concuropt, "concuropt", "dbcursoropen()");
    return nullptr;
  }
  if (nrows < 1) {
    db__crs_illegal(dbproc, nrows, "nrows", "dbcursoropen()");
    return nullptr;
  }
  if (!pstatus) {
    db__crs_null(dbproc, "dbcursoropen()", "pstat");
    return nullptr;
  }
  // The first status word is cleared before the statement checks.
  pstatus[0] = 0;
  if (!db__crs_invalid_phrase(dbproc, stmt)) return nullptr;
  // A keyset of n x nrows rows must stay within what a keyset can index.
  if (scrollopt < -1 || (scrollopt > 1 && static_cast<long long>(scrollopt) * nrows > (1LL << 20))) {
    db__crs_illegal(dbproc, scrollopt, "scrollopt", "dbcursoropen()");
    return nullptr;
  }
  auto* c = new (std::nothrow) CURSORREC;
  if (!c) {
    db__crs_nomem(dbproc);
    return nullptr;
  }
  c->dbproc = dbproc;
  c->concur = concuropt;
  c->nrows = nrows;
  c->status = pstatus;
  // -1 gives a full keyset of 1000 rows. 0 or 1 keep scroll as given, with a keyset of nrows. A
  // value n above 1 gives scroll -1 and a keyset of n*nrows, so 5 with 10 rows gives 50.
  if (scrollopt == -1) {
    c->scroll = -1;
    c->flags = CRS_FULLKEYSET;
    c->keyset_size = 1000;
  } else if (scrollopt == 0 || scrollopt == 1) {
    c->scroll = scrollopt;
    c->keyset_size = nrows;
  } else {
    c->scroll = -1;
    c->keyset_size = scrollopt * nrows;
  }
  int ok = 0;
  // Allocation failures in the string and vector work of setup become DBERR_NOMEM and a dead
  // connection.
  try {
    ok = db__crs_setup_open(c, stmt);
  } catch (const std::bad_alloc&) {
    db__crs_nomem(dbproc);
  }
  if (!ok) {
    // what 1 frees the record without unlinking, and keep 0 drains any results left by the failed
    // probe.
    db__crs_clean(c, 0, 1);
    return nullptr;
  }
  // The cursor is appended at the tail, so the list keeps open order.
  auto** tail = reinterpret_cast<CURSORREC**>(&dbproc->cursors);
  while (*tail) tail = &(*tail)->next;
  *tail = c;
  // The cursor is already linked at this point, so db__crs_close still releases it when the
  // connection closes.
  if (dbcancel(dbproc) != SUCCEED) return nullptr;
  return c;
}

// ---------------------------------------------------------------------------
// Column information and binding

RETCODE dbcursorinfo(DBCURSOR* cursor, DBINT* ncols, DBINT* nrows) {
  if (!cursor) return db__crs_null(nullptr, "dbcursorinfo()", "cursor");
  if (!db__crs_verify(cursor->dbproc, cursor)) return FAIL;
  if (ncols) *ncols = cursor->ncols;
  // The row count is known only once CRS_ATEND or CRS_ALLIN is set; until then -1 is reported.
  if (nrows) *nrows = (cursor->flags & (CRS_ATEND | CRS_ALLIN)) ? cursor->keyset_rows : -1;
  return SUCCEED;
}

namespace {
// Columns are 1-based. Numbers below 1 give null, and numbers past the end run off the list and
// give null.
dbcolumn* nth_column(CURSORREC* c, int column) {
  dbcolumn* col = c->columns;
  for (int i = 1; col && i < column; ++i) col = col->next;
  return column >= 1 ? col : nullptr;
}
}  // namespace

RETCODE dbcursorcolinfo(DBCURSOR* cursor, DBINT column, char* colname, DBINT* coltype,
                        DBINT* collen, DBINT* usertype) {
  if (!cursor) return db__crs_null(nullptr, "dbcursorcolinfo()", "cursor");
  if (!db__crs_verify(cursor->dbproc, cursor)) return FAIL;
  dbcolumn* col = column >= 1 && column <= cursor->ncols ? nth_column(cursor, column) : nullptr;
  if (!col) return db__crs_illegal(cursor->dbproc, column, "column", "dbcursorcolinfo()");
  // Copies at most sizeof col->name bytes, NUL included, so the caller's buffer must hold that
  // much.
  if (colname) std::snprintf(colname, sizeof col->name, "%s", col->name);
  if (coltype) *coltype = col->type;
  if (collen) *collen = col->maxlen;
  if (usertype) *usertype = col->usertype;
  return SUCCEED;
}

namespace {
// Bytes of one program variable of a bind type; 0 for an unknown type.
int slot_width(int vartype, DBINT varlen) {
  // Fixed types give their own width. The varying and numeric types give the size of their
  // structs. The character, binary and string types take varlen.
  switch (vartype) {
    case TINYBIND: case BITBIND: return 1;
    case SMALLBIND: return 2;
    case INTBIND: case DATE4BIND: case MNY4BIND: case FLT4BIND: return 4;
    case DATETIMEBIND: case MONEYBIND: case FLT8BIND: return 8;
    case VARYCHARBIND: case VARYBINBIND: return static_cast<int>(sizeof(DBVARYCHAR));
    case NUMERICBIND: case DECIMALBIND: return static_cast<int>(sizeof(DBNUMERIC));
    case CHARBIND: case BINARYBIND: case STRINGBIND: case NTBSTRINGBIND: return varlen;
    default: return 0;
  }
}
}  // namespace

// One bind per column covers nrows program variables laid out back to back, slot bytes apart. A
// null varaddr clears the bind on both the cursor and the column.
RETCODE dbcursorbind(DBCURSOR* cursor, int column, int vartype, DBINT varlen, DBINT* poutlen,
                     BYTE* varaddr, DBTYPEINFO* typeinfo) {
  if (!cursor) return db__crs_null(nullptr, "dbcursorbind()", "cursor");
  DBPROCESS* p = cursor->dbproc;
  if (!db__crs_verify(p, cursor)) return FAIL;
  dbcolumn* col = column >= 1 && column <= cursor->ncols ? nth_column(cursor, column) : nullptr;
  if (!col) return db__crs_illegal(p, column, "column", "dbcursorbind()");
  CURSORBIND& b = cursor->binds[static_cast<std::size_t>(column - 1)];
  if (!varaddr) {
    b = CURSORBIND{};
    col->varaddr = nullptr;
    col->bindtype = 0;
    col->bindlen = 0;
    col->cvtproc = nullptr;
    return SUCCEED;
  }
  int slot;
  // With DBCRS_NOBIND each slot holds a pointer, and poutlen is required.
  if (vartype == DBCRS_NOBIND) {
    if (!poutlen) return db__crs_err(p, DBERR_CRSNOADDR, DBSEV_PROGRAM);
    slot = static_cast<int>(sizeof(BYTE*));
  } else {
    bool sized = vartype == CHARBIND || vartype == BINARYBIND || vartype == STRINGBIND ||
                 vartype == NTBSTRINGBIND;
    if (sized && varlen < 1) return db__crs_illegal(p, varlen, "varlen", "dbcursorbind()");
    slot = slot_width(vartype, varlen);
    if (slot == 0) return db__crs_err(p, DBERR_BINDTYPE, DBSEV_PROGRAM);
    // dbbind_ps works on p->columns, so the cursor's columns are swapped in and the saved list is
    // restored before the result is checked.
    dbcolumn* saved = p->columns;
    p->columns = cursor->columns;
    RETCODE r = dbbind_ps(p, column, vartype, varlen, varaddr, typeinfo);
    p->columns = saved;
    if (r != SUCCEED) return FAIL;
    b.bindlen = col->bindlen;
    b.cvtproc = col->cvtproc;
    b.typeinfo = col->typeinfo;
    // The column keeps no address. The cursor's addrs vector holds the per-row addresses instead.
    col->varaddr = nullptr;
  }
  b.addrs.assign(static_cast<std::size_t>(cursor->nrows), nullptr);
  // For example, INTBIND with nrows 3 at address A gives A, A+4 and A+8.
  for (int r = 0; r < cursor->nrows; ++r) b.addrs[static_cast<std::size_t>(r)] = varaddr + static_cast<long>(r) * slot;
  b.bindtype = vartype;
  b.lengths = poutlen;
  b.slot = slot;
  return SUCCEED;
}
