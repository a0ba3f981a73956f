// Results: the readers of a result set's format tokens, and dbresults with
// its rule of where reading stops (db_stream.cpp reads the stream).
#include <cerrno>
#include <cstring>

#include "comnlib/comn_alloc.h"
#include "comnlib/com_num.h"
#include "db_internal.h"
#include "db_compute.h"

namespace {

// Appends a column record to the connection's list.
dbcolumn* append_column(DBPROCESS* dbproc) {
  // On failure the connection is made dead and null is returned.
  dbcolumn* c = colnew();
  if (!c) {
    db__dead_error(dbproc, DBERR_NOMEM, DBSEV_RESOURCE);
    return nullptr;
  }
  // Walks to the tail on every append, so columns keep the order in which their tokens list them.
  dbcolumn** tail = &dbproc->columns;
  while (*tail) tail = &(*tail)->next;
  *tail = c;
  return c;
}

}  // namespace

// Reads the length information of a column format into `c`.
int dbread_collen(DBPROCESS* dbproc, dbcolumn* c) {
  // Sets maxlen (the bytes a value may take) and displen (its print width). Fixed types read
  // nothing more from the stream, while the other types read their length fields here. Any bad
  // length kills the connection with a specific error, and each failure returns 0.
  int t = c->type;
  unsigned char b;
  switch (t) {
    case MERINT1: case MERBIT: c->maxlen = 1; c->displen = 3; break;
    case MERINT2: c->maxlen = 2; c->displen = 6; break;
    case MERINT4: c->maxlen = 4; c->displen = 11; break;
    case MERDATETIME4: c->maxlen = 4; c->displen = 26; break;
    case MERREAL: c->maxlen = 4; c->displen = 20; break;
    case MERMONEY: c->maxlen = 8; c->displen = 24; break;
    // The display width of a datetime depends on the global olddatestyle setting.
    case MERDATETIME: c->maxlen = 8; c->displen = Db__GlobalRec.olddatestyle ? 20 : 26; break;
    case MERFLT8: c->maxlen = 8; c->displen = 20; break;
    case MERMONEY4: c->maxlen = 4; c->displen = 24; break;
    case MERTEXT: case MERIMAGE: {
      int16_t tl;
      char table[256];
      // Text and image carry a 4-byte maximum length, then a table name with a 16-bit length; a
      // negative name length is a broken token.
      if (!db__get32(dbproc, &c->maxlen) || !db__get16(dbproc, &tl)) return 0;
      if (tl < 0) return db__dead_error(dbproc, DBERR_BADTOKEN, DBSEV_COMM);
      if (!db__read_name(dbproc, tl, table, sizeof table)) return 0;
      comn_free(c->texttable);
      c->texttable = db__strdup(table, -1);
      if (!c->texttable) return db__dead_error(dbproc, DBERR_NOMEM, DBSEV_RESOURCE);
      c->displen = c->maxlen;
      // The text limit caps only the display width; maxlen keeps the server's value.
      if (dbproc->textlimit > 0 && c->displen > dbproc->textlimit) c->displen = dbproc->textlimit;
      break;
    }
    case MERINTN:
      if (!db__getbyte(dbproc, &b)) return 0;
      c->maxlen = b;
      if (b == 1) c->displen = 4;
      else if (b == 2) c->displen = 6;
      else if (b == 4) c->displen = 11;
      else return db__dead_error(dbproc, DBERR_INTLEN);
      break;
    case MERFLTN:
      if (!db__getbyte(dbproc, &b)) return 0;
      if (b != 4 && b != 8) return db__dead_error(dbproc, DBERR_FLOATLEN);
      c->maxlen = b;
      c->displen = 20;
      break;
    case MERMONEYN:
      if (!db__getbyte(dbproc, &b)) return 0;
      if (b != 4 && b != 8) return db__dead_error(dbproc, DBERR_MONEYLEN);
      c->maxlen = b;
      c->displen = 24;
      break;
    case MERDATETIMN:
      if (!db__getbyte(dbproc, &b)) return 0;
      if (b != 4 && b != 8) return db__dead_error(dbproc, DBERR_DATETIMELEN);
      c->maxlen = b;
      c->displen = (b == 8 && Db__GlobalRec.olddatestyle) ? 20 : 26;
      break;
    // Precision must lie in 1..77 and scale may not exceed it. The wire length byte must equal
    // comn_num_getlen(precision). For a precision of 10, displen becomes 13.
    case MERDECIMAL: case MERNUMERIC: {
      unsigned char ml, prec, scale;
      if (!db__getbyte(dbproc, &ml) || !db__getbyte(dbproc, &prec) || !db__getbyte(dbproc, &scale))
        return 0;
      if (prec < 1 || prec > 77) return db__dead_error(dbproc, DBERR_SRVPRECISION);
      if (scale > 77 || scale > prec) return db__dead_error(dbproc, DBERR_SRVSCALE);
      if (!db__check_numlen(dbproc, t, prec, ml)) return 0;
      c->precision = prec;
      c->scale = scale;
      c->maxlen = 35;
      c->displen = prec + 3;
      break;
    }
    default:
      // Only types whose 0x30 bits equal 0x20 have a one-byte length here. For example, 0x26 &
      // 0x30 is 0x20, so it is accepted, while 0x36 gives DBERR_FIXEDTYPE.
      if ((t & 0x30) != 0x20) return db__dead_error(dbproc, DBERR_FIXEDTYPE);
      if (!db__getbyte(dbproc, &b)) return 0;
      c->maxlen = b;
      c->displen = b;
      break;
  }
  int namelen = static_cast<int>(std::strlen(c->name));
  // A binary column of maxlen 8 gets a display width of 18.
  if (t == MERBINARY || t == MERVARBINARY) {
    c->displen = 2 * c->maxlen + 2;
  }
  // The width is never narrower than the column name: an INTN of 4 bytes named "quantity_total"
  // gets 14 instead of 11.
  if (namelen > c->displen) c->displen = namelen;
  return 1;
}

// Returns 1 when the length suits the type; otherwise it returns what db__dead_error gives, after
// killing the connection.
int db__check_nlen(DBPROCESS* dbproc, int type, int32_t maxlen, int32_t len) {
  return db__nlen_ok(type, maxlen, len) ? 1 : db__dead_error(dbproc, db__nlen_error(type));
}

// A numeric or decimal wire length must match the size that comn_num_getlen gives for the
// precision.
int db__check_numlen(DBPROCESS* dbproc, int type, int precision, int32_t len) {
  if (len == comn_num_getlen(precision)) return 1;
  return db__dead_error(dbproc, type == MERNUMERIC ? DBERR_NUMERICLEN : DBERR_DECIMALLEN);
}

void db__badtoken(DBPROCESS* dbproc) {
  dbsetdead(dbproc);
  db__raise(dbproc, DBERR_BADTOKEN, DBSEV_COMM);
}

// Returns 1 only for the listed type codes and 0 for every other code.
int db__varytype(int t) {
  switch (t) {
    case 31: case 34: case 35: case 37: case 38: case 39: case 45: case 47:
    case 103: case 104: case 106: case 108: case 109: case 110: case 111:
      return 1;
    default:
      return 0;
  }
}

// Returns the byte length of a fixed type. It returns -1 for a variable-length type without
// raising anything, and -1 after a dead error for any other type, so -1 alone does not tell the
// two cases apart.
int db__typelen(DBPROCESS* dbproc, int type) {
  switch (type) {
    case MERINT1: case MERBIT: return 1;
    case MERINT2: return 2;
    case MERINT4: case MERDATETIME4: case MERREAL: case MERMONEY4: return 4;
    case MERMONEY: case MERDATETIME: case MERFLT8: return 8;
    default:
      if ((type & 0x30) == 0x20) return -1;
      db__dead_error(dbproc, DBERR_FIXEDTYPE);
      return -1;
  }
}

namespace {

// The readers of a result set's formats, dbresults' own tokens.

int svrowfmt(DBPROCESS* dbproc) {
  // The token's byte length is read but not used to bound the loop; the column count governs it. A
  // zero or negative count appends no columns.
  uint16_t len;
  int16_t count;
  if (!db__getu16(dbproc, &len) || !db__get16(dbproc, &count)) return 0;
  for (int i = 0; i < count; ++i) {
    dbcolumn* c = append_column(dbproc);
    if (!c) return 0;
    unsigned char nl, st, type, loclen;
    if (!db__getbyte(dbproc, &nl) || !db__read_name(dbproc, nl, c->name, sizeof c->name)) return 0;
    if (!db__getbyte(dbproc, &st) || !db__get32(dbproc, &c->usertype) || !db__getbyte(dbproc, &type))
      return 0;
    c->rowfmtstatus = st;
    c->type = type;
    if (!dbread_collen(dbproc, c)) return 0;
    // The trailing locale bytes of each column are skipped.
    if (!db__getbyte(dbproc, &loclen) || !db__discard(dbproc, loclen)) return 0;
  }
  return db__next_token(dbproc);
}

// Reads names until the token's byte budget is used, each costing its length byte plus its bytes.
// With len 9 and names of 4 and 3 bytes, used goes to 5 and then 9, so the loop stops.
int svcolname(DBPROCESS* dbproc) {
  uint16_t len;
  if (!db__getu16(dbproc, &len)) return 0;
  int used = 0;
  while (used < len) {
    unsigned char nl;
    if (!db__getbyte(dbproc, &nl)) return 0;
    dbcolumn* c = append_column(dbproc);
    if (!c || !db__read_name(dbproc, nl, c->name, sizeof c->name)) return 0;
    used += 1 + nl;
  }
  return db__next_token(dbproc);
}

// Fills the formats of the columns already listed by a name token, in list order; the list, not
// `len`, decides how many are read.
int svcolfmt(DBPROCESS* dbproc) {
  uint16_t len;
  if (!db__getu16(dbproc, &len)) return 0;
  for (dbcolumn* c = dbproc->columns; c; c = c->next) {
    unsigned char type;
    if (!db__get32(dbproc, &c->usertype) || !db__getbyte(dbproc, &type)) return 0;
    c->type = type;
    // Decimal and numeric types are refused in this format with DBERR_DATATYPE.
    if (type == MERDECIMAL || type == MERNUMERIC) return db__dead_error(dbproc, DBERR_DATATYPE);
    if (!dbread_collen(dbproc, c)) return 0;
  }
  return db__next_token(dbproc);
}

// Each column in turn gets a length byte and that many bytes of control text. Columns left after
// the budget is spent keep what they had, and leftover bytes are skipped.
int svcontrol(DBPROCESS* dbproc) {
  uint16_t len;
  if (!db__getu16(dbproc, &len)) return 0;
  int used = 0;
  for (dbcolumn* c = dbproc->columns; c && used < len; c = c->next) {
    unsigned char l;
    if (!db__getbyte(dbproc, &l)) return 0;
    ++used;
    // A text running past the token's length would take the next token's
    // bytes as format text.
    if (used + l > len) return db__dead_error(dbproc, DBERR_BADTOKEN, DBSEV_COMM);
    comn_free(c->control);
    c->control = nullptr;
    // A zero length leaves the column's control text null.
    if (l > 0) {
      c->control = static_cast<char*>(comn_malloc(static_cast<std::size_t>(l) + 1));
      if (!c->control) return db__dead_error(dbproc, DBERR_NOMEM, DBSEV_RESOURCE);
      if (!recvserver(dbproc, c->control, l)) return 0;
      c->control[l] = '\0';
      used += l;
    }
  }
  if (used < len && !db__discard(dbproc, len - used)) return 0;
  return db__next_token(dbproc);
}

// Reads 3-byte entries of column number (1-based), table number and status; status bit 0x20 adds a
// source name.
int dbsvcolinfo(DBPROCESS* dbproc) {
  uint16_t len;
  if (!db__getu16(dbproc, &len)) return 0;
  int used = 0;
  while (used + 3 <= len) {
    unsigned char num, tab, st;
    if (!db__getbyte(dbproc, &num) || !db__getbyte(dbproc, &tab) || !db__getbyte(dbproc, &st)) return 0;
    used += 3;
    dbcolumn* c = dbproc->columns;
    for (int i = 1; c && i < num; ++i) c = c->next;
    // With num 0 the walk above takes no step and would leave the first column, so that case is
    // cleared here.
    if (num < 1) c = nullptr;
    char src[256] = "";
    // The name is read even for a column that will be ignored, which keeps the stream aligned on
    // the next entry.
    if (st & 0x20) {
      unsigned char nl;
      if (!db__getbyte(dbproc, &nl) || !db__read_name(dbproc, nl, src, sizeof src)) return 0;
      used += 1 + nl;
    }
    if (!c) continue;  // names a column beyond the list: ignored
    c->tabnum = tab;
    c->colstatus = st;
    comn_free(c->srcname);
    // Without bit 0x20, src stays empty and the column still gets a new empty srcname.
    c->srcname = db__strdup(src, -1);
    if (!c->srcname) return db__dead_error(dbproc, DBERR_NOMEM, DBSEV_RESOURCE);
  }
  if (used < len && !db__discard(dbproc, len - used)) return 0;
  return db__next_token(dbproc);
}

int dbsvtabname(DBPROCESS* dbproc) {
  uint16_t len;
  if (!db__getu16(dbproc, &len)) return 0;
  // Each token replaces the whole list.
  dbproc->tabnames = dbtabfree(dbproc->tabnames);
  dbtabrec** tail = &dbproc->tabnames;
  int used = 0;
  while (used < len) {
    unsigned char nl;
    if (!db__getbyte(dbproc, &nl)) return 0;
    auto* t = static_cast<dbtabrec*>(comn_calloc(1, sizeof(dbtabrec)));
    if (!t) return db__dead_error(dbproc, DBERR_NOMEM, DBSEV_RESOURCE);
    *tail = t;
    tail = &t->next;
    // Names are cut to fit 31 bytes, whatever sizeof the field is.
    if (!db__read_name(dbproc, nl, t->name, 31)) return 0;
    used += 1 + nl;
  }
  return db__next_token(dbproc);
}

// Reads a count and that many one-byte column numbers, each widened into an int32. A count of zero
// or less leaves no order list.
int dbsvorder(DBPROCESS* dbproc) {
  int16_t count;
  if (!db__get16(dbproc, &count)) return 0;
  comn_free(dbproc->orders);
  dbproc->orders = nullptr;
  dbproc->norders = 0;
  if (count > 0) {
    dbproc->orders = static_cast<int32_t*>(comn_calloc(static_cast<std::size_t>(count), sizeof(int32_t)));
    if (!dbproc->orders) return db__dead_error(dbproc, DBERR_NOMEM, DBSEV_RESOURCE);
    for (int i = 0; i < count; ++i) {
      unsigned char b;
      if (!db__getbyte(dbproc, &b)) return 0;
      dbproc->orders[i] = b;
    }
    dbproc->norders = count;
  }
  return db__next_token(dbproc);
}

// The offset type is read and dropped; only the offset is kept, and tidyproc resets it to -1.
int dbsvcoff(DBPROCESS* dbproc) {
  int16_t type, off;
  if (!db__get16(dbproc, &type) || !db__get16(dbproc, &off)) return 0;
  dbproc->curoffset = off;
  return db__next_token(dbproc);
}

int dbsvprocid(DBPROCESS* dbproc) {
  // The 32-bit procedure id is kept and the four bytes after it are skipped.
  if (!db__get32(dbproc, &dbproc->procid) || !db__discard(dbproc, 4)) return 0;
  return db__next_token(dbproc);
}

// Reads one format token of a result set (kFormat, kBrowse).
int read_format(DBPROCESS* dbproc, unsigned char t) {
  // Any token not listed here, including the old column format, goes to svcolfmt.
  switch (t) {
    case TK_ORDERBY: return dbsvorder(dbproc);
    case TK_COLINFO: return dbsvcolinfo(dbproc);
    case TK_TABNAME: return dbsvtabname(dbproc);
    case TK_CONTROL: return svcontrol(dbproc);
    case TK_ALTNAME: return svaltname(dbproc);
    case TK_ALTFMT: return svaltfmt(dbproc);
    case TK_PROCID: return dbsvprocid(dbproc);
    case TK_ALTCONTROL: return svaltcontrol(dbproc);
    default: return svcolfmt(dbproc);  // COLFMT and the old column format
  }
}

// keep_count: a result set's formats began in this call, and the
// DONEINPROC that ends its statement gives its count.
struct ResultsRead : DbRead {
  // A return status read before this call (by dbsqlok) does not end a
  // procedure's results here.
  ResultsRead() : DbRead(rule, kEndsAll, false) {}
  static DbStep rule(DBPROCESS* dbproc, DbRead& base);
};

DbStep taken(int ok) { return ok ? DbStep::kTaken : DbStep::kFailed; }

// dbresults reads a result set's formats and stops where its rows begin,
// where the next result set begins, or at the end of its command.
DbStep ResultsRead::rule(DBPROCESS* dbproc, DbRead& base) {
  auto& r = static_cast<ResultsRead&>(base);
  switch (r.met) {
    case DbMet::kColumns:
      // Columns already present mean these names begin the next result set. Reading stops before
      // them and they are left for the next dbresults call.
      if (dbproc->columns) {  // the next result set's
        dbproc->status &= ~DBST_ROWS;
        return db__stop_checked(dbproc);
      }
      // A new result set clears the previous count and marks rows as pending.
      dbproc->donecount = 0;
      dbproc->donestatus &= static_cast<uint16_t>(~DONE_COUNT);
      dbproc->status |= DBST_ROWS;
      r.keep_count = true;
      return taken(r.token == TK_ROWFMT ? svrowfmt(dbproc) : svcolname(dbproc));
    case DbMet::kRow:
      // Rows without a format cannot be read; rows after one belong to it
      // and are pending (else the caller would never consume them).
      if (!dbproc->columns) return DbStep::kBad;
      dbproc->status |= DBST_ROWS;
      return db__stop_checked(dbproc);
    case DbMet::kFormat: case DbMet::kBrowse: return taken(read_format(dbproc, r.token));
    case DbMet::kOffset: return taken(dbsvcoff(dbproc));  // the current offset, not the list
    case DbMet::kExtMessage: return DbStep::kBad;  // not among a result set's formats, first or after a message
    case DbMet::kDoneRead:
      // Only the first DONEINPROC after this call's formats carries their count. If it was acked,
      // no rows remain.
      if (r.token == TK_DONEINPROC && r.keep_count) {  // it gave the result set's count
        r.keep_count = false;
        if (r.acked) dbproc->status &= ~DBST_ROWS;
      }
      return DbStep::kRead;
    case DbMet::kEnd:
      return db__result_end(dbproc);
    default:
      return db__shared_step(r.met);
  }
}

}  // namespace

RETCODE dbresults(DBPROCESS* dbproc) {
  if (!db__procchk(dbproc)) return FAIL;
  // After a cancel, one call reports no more results and returns the connection to idle.
  if (dbproc->phase == DbPhase::kCancelled) {
    dbproc->status &= ~DBST_ROWS;
    db__set_phase(dbproc, DbPhase::kIdle, DbMover::kReport);
    return NO_MORE_RESULTS;
  }
  // A call being described has sent nothing yet: no results are pending,
  // and its record stays for dbrpcsend.
  if (dbproc->phase == DbPhase::kRpcInit) return NO_MORE_RESULTS;
  // While a text value is open, no results are reported.
  if (dbproc->textopen) return NO_MORE_RESULTS;
  // Rows still unread are a program error: they must be consumed before the next result set.
  if (dbproc->status & DBST_ROWS) {
    db__raise(dbproc, DBERR_RESPEND, DBSEV_PROGRAM);
    return FAIL;
  }
  bool noresults = !db__busy(dbproc);
  // On the first command with DBST_SQLOK_DONE set, the answer comes from the recorded done and
  // timeout status without reading the stream. If nothing is busy and there was an error or
  // timeout, it gives NO_MORE_RESULTS; an error otherwise gives DBERR_SRVERR and FAIL; and the
  // remaining case gives SUCCEED.
  if (dbproc->curcmd == 0 && (dbproc->status & DBST_SQLOK_DONE)) {
    dbproc->curcmd = 1;
    dbproc->status &= ~DBST_SQLOK_DONE;
    if (noresults && ((dbproc->donestatus & DONE_ERROR) || (dbproc->status & DBST_TIMEDOUT)))
      return NO_MORE_RESULTS;
    if (!(dbproc->donestatus & DONE_ERROR)) return SUCCEED;
    db__raise(dbproc, DBERR_SRVERR, DBSEV_SERVER);
    return FAIL;
  }
  if (noresults) return NO_MORE_RESULTS;
  // A pending done event is stepped past before reading.
  if ((dbproc->donestatus & DONE_EVENT) && !db__next_token(dbproc)) return FAIL;
  // The previous result set's records are dropped only from the second command on. Because curcmd
  // is above zero here, tidyproc keeps the offset list and status.
  if (dbproc->curcmd > 0) tidyproc(dbproc);
  ++dbproc->curcmd;
  ResultsRead r;
  return db__read_stream(dbproc, r) ? SUCCEED : FAIL;
}
