// Client cursors: dbcursorfetch.  Keyset-driven and mixed cursors move in
// their keyset and refetch every buffer row by its keys; forward-only and
// dynamic cursors send one query that continues after (or before) the keys
// of the current buffer.
#include <cstring>
#include <new>

#include "db_crs.h"

namespace {

// Points the connection's result columns at buffer row r's variables.
void bind_row(CURSORREC* c, int r) {
  // Walks the connection's result columns in step with the cursor's probed column list, so column
  // i is paired with probed column i; columns after the first ncols are left with no variable.
  int i = 0;
  dbcolumn* mine = c->columns;
  for (dbcolumn* col = c->dbproc->columns; col; col = col->next, ++i) {
    // Every column is cleared first, so a column that fails the checks below is not written
    // through an address left by an earlier row.
    col->varaddr = nullptr;
    if (i >= c->ncols || !mine) continue;
    const CURSORBIND& b = c->binds[static_cast<std::size_t>(i)];
    // The conversion was chosen for the probed type: a column of another
    // type is not converted with it.
    if (b.bindtype > 0 && static_cast<std::size_t>(r) < b.addrs.size() && col->type == mine->type) {
      col->varaddr = b.addrs[static_cast<std::size_t>(r)];
      col->bindlen = b.bindlen;
      col->bindtype = b.bindtype;
      col->cvtproc = b.cvtproc;
      col->typeinfo = b.typeinfo;
    }
    // The probed list only advances for columns that passed the guard above; once it runs out, the
    // remaining columns stay unbound.
    mine = mine->next;
  }
}

void unbind(DBPROCESS* p) {
  // Clears every variable address so that later row reads on this connection, such as the draining
  // ones, write nothing into the caller's variables.
  for (dbcolumn* col = p->columns; col; col = col->next) col->varaddr = nullptr;
}

// Copies the connection's current row into buffer row r.
void take_row(CURSORREC* c, int r) {
  CRSROW& row = c->rows[static_cast<std::size_t>(r)];
  // The buffer row's old values are dropped before copying, so a connection with no current row
  // leaves the buffer row empty.
  db__csr_free_rowdata(&row);
  dbrow* cur = c->dbproc->currow;
  if (!cur) return;
  row.resize(static_cast<std::size_t>(cur->nvalues));
  for (int i = 0; i < cur->nvalues; ++i) {
    const dbcolvalue& v = cur->values[i];
    CRSVALUE& out = row[static_cast<std::size_t>(i)];
    // A value with no data or a length of zero or less is kept as a null: length 0 and no bytes.
    out.len = v.data && v.len > 0 ? v.len : 0;
    if (out.len > 0) out.data.assign(v.data, v.data + v.len);
  }
}

}  // namespace

// Stores lengths, data pointers, key values and optimistic values of
// buffer row r, whose fetched values are `row`.
void db__crs_fetch_keydata(CURSORREC* c, const CRSROW& row, int r, bool withkeys) {
  // The first ncols fetched values are the caller's columns; the loop also stops early if the row
  // holds fewer values.
  for (int i = 0; i < c->ncols && static_cast<std::size_t>(i) < row.size(); ++i) {
    CURSORBIND& b = c->binds[static_cast<std::size_t>(i)];
    const CRSVALUE& v = row[static_cast<std::size_t>(i)];
    if (b.lengths) b.lengths[r] = v.len;
    if (b.bindtype == DBCRS_NOBIND && static_cast<std::size_t>(r) < b.addrs.size()) {
      const BYTE* ptr = v.len > 0 ? v.data.data() : nullptr;
      // For DBCRS_NOBIND the caller's variable receives a pointer into the buffered row data,
      // written bytewise, so it stays valid only until that buffer row is freed or refetched; a
      // null value gives a null pointer.
      std::memcpy(b.addrs[static_cast<std::size_t>(r)], &ptr, sizeof ptr);
    }
  }
  if (withkeys) {
    // Key values follow the ncols caller columns in the same order as c->keys; a key with no
    // fetched value is stored as a null.
    std::size_t i = static_cast<std::size_t>(c->ncols);
    for (CURSORKEY& k : c->keys) {
      if (i < row.size()) db__crs_store_key(&k, r, row[i].data.data(), row[i].len);
      else db__crs_store_key(&k, r, nullptr, 0);
      ++i;
    }
  }
  db__crs_save_optcc_data(c, r, &row);
}

namespace {

void clear_status(CURSORREC* c) {
  for (int i = 0; i < c->nrows; ++i) c->status[i] = 0;
}

}  // namespace

int db__crs_fetch_from_keyset_row(CURSORREC* c, int ksrow, int bufrow) {
  DBPROCESS* p = c->dbproc;
  // The key columns are added only for forward-only and dynamic cursors (scroll 0 or 1), whose
  // keys are taken from each fetched row; keyset-driven cursors already hold them.
  std::string sql = c->select_part;
  if (c->scroll >= 0) sql += ", " + c->keyset_select.substr(7);
  // Under concurrency 3 the optimistic-concurrency columns are fetched too, so
  // db__crs_save_optcc_data can keep their values for later checks.
  if (c->concur == 3 && !c->optcc_select.empty()) sql += "," + c->optcc_select;
  sql += " " + c->from_part;
  if (!db__crs_bld_keyset_where(c, ksrow, &sql)) return 0;
  db__csr_free_rowdata(&c->rows[static_cast<std::size_t>(bufrow)]);
  if (!db__crs_exec(p, sql) || dbresults(p) != SUCCEED) return 0;
  // The bind is set only for the one dbnextrow call and removed straight after it.
  bind_row(c, bufrow);
  int r = dbnextrow(p);
  unbind(p);
  if (r == FAIL) return 0;
  DBINT& st = c->status[bufrow];
  // No row for the key means the row has gone since the keyset was built: the buffer row is marked
  // missing rather than failing the fetch.
  if (r == NO_MORE_ROWS) {
    db__crs_save_optcc_data(c, bufrow, nullptr);
    st = DBCRS_ROW_MISSING;
    return db__crs_drain(p);
  }
  take_row(c, bufrow);
  db__crs_fetch_keydata(c, c->rows[static_cast<std::size_t>(bufrow)], bufrow, c->scroll >= 0);
  st = DBCRS_ROW_FETCHED;
  // Only a keyset-driven cursor at its last keyset row gets end flags: both ends when the whole
  // result is in the keyset, otherwise end of result once the server is exhausted and end of
  // keyset when the keyset is full or complete.
  if (c->scroll == -1 && ksrow == c->keyset_rows - 1) {
    if (c->flags & CRS_FULLKEYSET) {
      st |= DBCRS_ROW_ENDKEYSET | DBCRS_ROW_ENDRESULT;
    } else {
      if (c->flags & CRS_ATEND) st |= DBCRS_ROW_ENDRESULT;
      if ((c->flags & CRS_ALLIN) || c->keyset_rows == c->keyset_size) st |= DBCRS_ROW_ENDKEYSET;
    }
  }
  // The keys select one row; a second row makes the fetch fail after the results are drained.
  if (dbnextrow(p) != NO_MORE_ROWS) {
    db__crs_drain(p);
    return 0;
  }
  return db__crs_drain(p);
}

int db__crs_fetch_from_keyset(CURSORREC* c, int count) {
  clear_status(c);
  // position is 1-based, keyset rows 0-based, so position 3 starts at keyset row 2.
  int ks = c->position - 1;
  int fetched = 0;
  while (fetched < count && ks >= 0 && ks < c->keyset_rows) {
    // Concurrency 2 locks the row in every table before reading it.
    if (c->concur == 2)
      for (int t = 1; t <= static_cast<int>(c->tabs.size()); ++t)
        if (!db__crs_lock_keyset_table_row(c, ks, t)) return 0;
    if (!db__crs_fetch_from_keyset_row(c, ks, fetched)) return 0;
    ++fetched;
    ++ks;
  }
  c->buffer_rows = fetched;
  // A short fetch marks end of keyset on the last row read, or on row 0 when none were read.
  if (fetched < count) c->status[fetched > 0 ? fetched - 1 : 0] |= DBCRS_ROW_ENDKEYSET;
  return 1;
}

// dir 1 gives the first rows, 2 the rows after the current buffer's keys, 3 the rows before them;
// the conditions come from db__crs_bld_dynamic_where.
int db__crs_bld_dyn_fetch_query(CURSORREC* c, int dir, std::string* sql) {
  *sql = c->select_part + ", " + c->keyset_select.substr(7) + " ";
  if (c->concur == 3) *sql += c->optcc_select.empty() ? " " : ", " + c->optcc_select + " ";
  // Concurrency 2 rewrites the from part with HOLDLOCK after every table so the rows read stay
  // locked.
  if (c->concur == 2) {
    *sql += "from ";
    for (std::size_t i = 0; i < c->tabs.size(); ++i) {
      if (i) *sql += ", ";
      *sql += c->tabs[i].written;
      if (c->tabs[i].has_alias) *sql += " " + c->tabs[i].alias;
      *sql += " HOLDLOCK ";
    }
  } else {
    *sql += c->from_part + " ";
  }
  bool where = !c->where_part.empty();
  if (where) {
    *sql += c->where_part;
    // With a where part of its own, the key condition is joined with "and" inside parentheses,
    // closed after db__crs_bld_dynamic_where appends it.
    if (dir != 1) *sql += " and  (";
  } else if (dir != 1) {
    *sql += "where ";
  }
  if (!db__crs_bld_dynamic_where(c, dir, sql)) return 0;
  if (where && dir != 1) *sql += " ) ";
  *sql += " ";
  *sql += dir == 3 ? c->order_desc : c->order_asc;
  return 1;
}

// Moves the n rows of a short previous fetch to the front of the buffer.
int db__crs_refetch_prev(CURSORREC* c, int n) {
  // A short previous fetch filled the buffer from the back; for example with nrows 5 and n 2 the
  // rows sit at 3 and 4 and move to 0 and 1.
  int from = c->nrows - n;
  for (CURSORKEY& k : c->keys)
    for (int i = 0; i < n; ++i) {
      std::size_t src = static_cast<std::size_t>(from + i), dst = static_cast<std::size_t>(i);
      std::memmove(k.data.data() + dst * static_cast<std::size_t>(k.maxlen),
                   k.data.data() + src * static_cast<std::size_t>(k.maxlen), static_cast<std::size_t>(k.maxlen));
      k.lens[dst] = k.lens[src];
    }
  // The moved keys now act as a keyset of n rows, so each row is refetched by its key into the
  // same buffer row.
  c->keyset_rows = c->buffer_rows = n;
  clear_status(c);
  for (int i = 0; i < n; ++i) {
    if (!db__crs_fetch_from_keyset_row(c, i, i)) {
      // On a failed refetch only one row is left counted as valid.
      c->keyset_rows = c->buffer_rows = 1;
      return 0;
    }
  }
  // Buffer rows beyond n still hold data from the back of the buffer and are released.
  for (int i = n; i < c->nrows; ++i) db__csr_free_rowdata(&c->rows[static_cast<std::size_t>(i)]);
  c->status[n - 1] |= DBCRS_ROW_ENDRESULT;
  return 1;
}

// 1 rows read, 2 no rows at all on a first fetch, 0 failure.
int db__crs_dynamic_fetch_sub(CURSORREC* c, int type) {
  DBPROCESS* p = c->dbproc;
  int dir = type == DBCRS_FETCH_FIRST ? 1 : (type == DBCRS_FETCH_NEXT ? 2 : 3);
  c->flags &= ~(CRS_ATEND | CRS_ALLIN);
  clear_status(c);
  std::string sql;
  auto failed = [&]() {
    c->position = c->keyset_rows = c->buffer_rows = 0;
    return 0;
  };
  if (!db__crs_bld_dyn_fetch_query(c, dir, &sql)) return 0;
  if (!db__crs_exec(p, sql) || dbresults(p) != SUCCEED) return failed();
  int n = 0;
  bool freed = false;
  // Rows from a previous fetch arrive in descending key order, so they are stored from the last
  // buffer row backwards.
  while (n < c->nrows) {
    int pos = dir == 3 ? c->nrows - 1 - n : n;
    bind_row(c, pos);
    int r = dbnextrow(p);
    unbind(p);
    if (r == FAIL) return failed();
    if (r == NO_MORE_ROWS) break;
    // The buffer is released only when a first row arrives, so a fetch that finds nothing leaves
    // the earlier rows in place.
    if (!freed) {
      for (CRSROW& row : c->rows) db__csr_free_rowdata(&row);
      freed = true;
    }
    take_row(c, pos);
    db__crs_fetch_keydata(c, c->rows[static_cast<std::size_t>(pos)], pos, true);
    c->status[pos] = DBCRS_ROW_FETCHED;
    ++n;
  }
  bool more = false;
  // A full buffer is followed by one more read; under the row count of nrows + 1 a further row
  // means the result goes on.
  if (n == c->nrows) {
    int r = dbnextrow(p);
    if (r == FAIL) return failed();
    more = r != NO_MORE_ROWS;
  }
  if (!db__crs_drain(p)) return failed();
  c->position = 1;
  if (n > 0) c->keyset_rows = c->buffer_rows = n;
  // An empty first fetch raises DBERR_CRSNORESULTS but returns 2, which the caller treats as
  // success after cleaning.
  if (type == DBCRS_FETCH_FIRST && n == 0) {
    c->status[0] = DBCRS_ROW_ENDRESULT;
    db__crs_err(p, DBERR_CRSNORESULTS, DBSEV_PROGRAM);
    return 2;
  }
  if (dir == 3 && n > 0 && n < c->nrows) return db__crs_refetch_prev(c, n);
  if (!more) {
    c->flags |= CRS_ATEND;
    if (dir == 1) c->flags |= CRS_ALLIN;
    if (n > 0 && dir != 3) c->status[n - 1] |= DBCRS_ROW_ENDRESULT;
  }
  return 1;
}

int db__crs_dynamic_fetch(CURSORREC* c, int type) {
  // First and next ask for one row more than the buffer holds, to learn whether more rows exist;
  // previous asks for exactly nrows.
  long count = type == DBCRS_FETCH_PREV ? c->nrows : c->nrows + 1L;
  if (!db__crs_change_row_count(c, 2, count)) return 0;
  int r = db__crs_dynamic_fetch_sub(c, type);
  // The row count is restored whatever the fetch returned.
  if (!db__crs_change_row_count(c, 1, 0)) return 0;
  // Concurrency 2 then locks and refetches each buffer row by key; the buffer is cut at the first
  // row that fails.
  if (r == 1 && c->concur == 2) {
    int locked = 0;
    for (; locked < c->buffer_rows; ++locked) {
      bool ok = true;
      for (int t = 1; ok && t <= static_cast<int>(c->tabs.size()); ++t)
        ok = db__crs_lock_keyset_table_row(c, locked, t) != 0;
      if (!ok || !db__crs_fetch_from_keyset_row(c, locked, locked)) break;
    }
    c->buffer_rows = locked;
  }
  return r;
}

namespace {
RETCODE fetch(DBCURSOR* c, int fetchtype, int rownum);
}  // namespace

RETCODE dbcursorfetch(DBCURSOR* c, int fetchtype, int rownum) {
  if (!c) return db__crs_null(nullptr, "dbcursorfetch()", "cursor");
  try {
    return fetch(c, fetchtype, rownum);
  } catch (const std::bad_alloc&) {
    // An allocation failure anywhere in the fetch marks the connection dead and returns FAIL.
    db__crs_nomem(c->dbproc);
    return FAIL;
  }
}

namespace {

RETCODE fetch(DBCURSOR* c, int fetchtype, int rownum) {
  DBPROCESS* p = c->dbproc;
  if (!db__crs_verify(p, c)) return FAIL;
  // Fetch types run from 1 to 6; previous needs a scrollable cursor, random and relative a
  // keyset-driven one, and last a keyset that reaches the end of the result.
  if (fetchtype < 1 || fetchtype > 6) return db__crs_illegal(p, fetchtype, "fetchtype", "dbcursorfetch()");
  bool keyset = c->scroll == -1;
  if (fetchtype == DBCRS_FETCH_PREV && c->scroll == 0) return db__crs_err(p, DBERR_CRSBACKWARD, DBSEV_PROGRAM);
  if ((fetchtype == DBCRS_FETCH_RANDOM || fetchtype == DBCRS_FETCH_RELATIVE) && !keyset)
    return db__crs_err(p, DBERR_CRSFETCHKEYSET, DBSEV_PROGRAM);
  if (fetchtype == DBCRS_FETCH_LAST && !(keyset && (c->flags & (CRS_FULLKEYSET | CRS_ALLIN))))
    return db__crs_err(p, DBERR_CRSFETCHLAST, DBSEV_PROGRAM);
  // The connection's column list from earlier results is released before any new query is sent.
  p->columns = colfree(p->columns);
  if (fetchtype == DBCRS_FETCH_PREV && c->position == 0) return db__crs_err(p, DBERR_CRSROWRANGE, DBSEV_PROGRAM);
  if (keyset) {
    int old = c->position;
    int count = c->nrows;
    long np = 1;
    switch (fetchtype) {
      case DBCRS_FETCH_FIRST:
        // A keyset not starting at row 1 is rebuilt from row 1 first.
        if (c->first_rownum != 1 && db__crs_bld_keyset_data(c, 1) != 1) {
          db__crs_clean(c, 0, 4);
          return FAIL;
        }
        np = 1;
        break;
      case DBCRS_FETCH_NEXT:
        // Next starts after the current buffer: position 6 with 5 buffer rows gives 11; past the
        // keyset, the next keyset is built and reading starts at its row 1.
        np = static_cast<long>(c->position) + (c->buffer_rows > 0 ? c->buffer_rows : 1);
        if (np > c->keyset_rows) {
          if (c->flags & CRS_ATEND) {
            clear_status(c);
            return db__crs_err(p, DBERR_CRSROWRANGE, DBSEV_PROGRAM);
          }
          if (db__crs_bld_keyset_data(c, 0) != 1) {
            db__crs_clean(c, 0, 4);
            return FAIL;
          }
          np = 1;
        }
        break;
      case DBCRS_FETCH_PREV:
        // From position 1 there is nothing before; a partial keyset not starting at row 1 raises
        // the mixed-cursor error instead.
        if (c->position == 1)
          return db__crs_err(p,
                             !(c->flags & CRS_FULLKEYSET) && c->first_rownum != 1
                                 ? DBERR_CRSMIXEDBACK
                                 : DBERR_CRSROWRANGE,
                             DBSEV_PROGRAM);
        // Near the start fewer rows are read: position 3 with nrows 5 reads rows 1 and 2.
        if (c->position <= c->nrows) {
          count = c->position - 1;
          np = 1;
        } else {
          np = c->position - c->nrows;
        }
        break;
      case DBCRS_FETCH_RANDOM:
        if (rownum < 1 || rownum > c->keyset_rows) return db__crs_err(p, DBERR_CRSROWRANGE, DBSEV_PROGRAM);
        np = rownum;
        break;
      case DBCRS_FETCH_RELATIVE:
        np = static_cast<long>(c->position) + rownum;
        if (np < 1 || np > c->keyset_rows) return db__crs_err(p, DBERR_CRSROWRANGE, DBSEV_PROGRAM);
        break;
      default:  // last
        // Last fills the buffer up to the keyset end: 20 keyset rows and nrows 5 give position 16.
        np = c->keyset_rows > c->nrows ? c->keyset_rows - c->nrows + 1 : 1;
        break;
    }
    c->position = static_cast<int>(np);
    // A failed fetch puts the old position back before the cursor's fetch state is cleaned.
    if (!db__crs_fetch_from_keyset(c, count)) {
      c->position = old;
      db__crs_clean(c, 0, 4);
      return FAIL;
    }
  } else {
    int type = fetchtype;
    // Next without an earlier position or keyset has no keys to continue from, so it runs as
    // first.
    if (type == DBCRS_FETCH_NEXT && (c->position == 0 || c->keyset_rows == 0)) type = DBCRS_FETCH_FIRST;
    int r = db__crs_dynamic_fetch(c, type);
    if (r == 0) {
      db__crs_clean(c, 0, 4);
      return FAIL;
    }
    if (r == 2) {
      db__crs_clean(c, 1, 4);
      return SUCCEED;
    }
  }
  // Releases the command text and column list the cursor queries left on the connection.
  db__crs_tidy(p);
  return SUCCEED;
}

}  // namespace
