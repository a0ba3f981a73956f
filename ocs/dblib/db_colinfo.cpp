// Accessors of the current result's columns, counts and order-by list.
#include "db_internal.h"

// Accessors of the current result.
DBCOLINFO* dbfcol(DBPROCESS* dbproc, int column) {
  // Columns are numbered from 1 among visible columns only, so a null connection or a column below
  // 1 yields null; for columns a, hidden h, b, column 2 is b.
  if (!dbproc || column < 1) return nullptr;
  int n = 0;
  for (dbcolumn* c = dbproc->columns; c; c = c->next) {
    // Bit 0x10 of the status marks a hidden column, which is skipped before the count is advanced.
    if (c->colstatus & 0x10) continue;
    if (++n == column) return c;
  }
  return nullptr;
}

// Hidden columns (status 0x10) are not counted.
int db__calc_numcols(DBPROCESS* dbproc) {
  int n = 0;
  for (dbcolumn* c = dbproc->columns; c; c = c->next)
    if (!(c->colstatus & 0x10)) ++n;
  return n;
}

// dbnumcols counts only visible columns, while dballcols below counts hidden ones too.
int dbnumcols(DBPROCESS* dbproc) { return dbproc ? db__calc_numcols(dbproc) : 0; }
int dballcols(DBPROCESS* dbproc) {
  int n = 0;
  for (dbcolumn* c = dbproc ? dbproc->columns : nullptr; c; c = c->next) ++n;
  return n;
}
char* dbcolname(DBPROCESS* dbproc, int column) {
  dbcolumn* c = dbfcol(dbproc, column);
  return c ? c->name : nullptr;
}

int dbcoltype(DBPROCESS* dbproc, int column) {
  dbcolumn* c = dbfcol(dbproc, column);
  // The column's wire type is narrowed by its greatest length through typecnvt, and -1 means no
  // such column.
  return c ? dblib::typecnvt(c->type, c->maxlen) : -1;
}

int dblib::typecnvt(int type, int len) {
  switch (type) {
    // Any length other than 1 or 2 falls to MERINT4, so MERINTN with length 2 gives MERINT2 and
    // with length 8 gives MERINT4.
    case MERINTN: return len == 1 ? MERINT1 : len == 2 ? MERINT2 : MERINT4;
    case MERFLTN: return len == 4 ? MERREAL : MERFLT8;
    case MERMONEYN: return len == 4 ? MERMONEY4 : MERMONEY;
    case MERDATETIMN: return len == 4 ? MERDATETIME4 : MERDATETIME;
    case MERVARBINARY: return MERBINARY;
    case MERVARCHAR: return MERCHAR;
    default: return type;
  }
}

DBINT dbcollen(DBPROCESS* dbproc, int column) {
  dbcolumn* c = dbfcol(dbproc, column);
  return c ? c->maxlen : -1;
}

DBBOOL dbvarylen(DBPROCESS* dbproc, int column) {
  dbcolumn* c = dbfcol(dbproc, column);
  if (!c) return 0;
  // A status bit set in the row format marks the column as variable length whatever its type.
  if (c->rowfmtstatus & 0x20) return 1;
  switch (c->type) {
    case 0x6F: case 0x6A: case 0x6D: case 0x22: case 0x26: case 0xE1: case 0xAF:
    case 0x6E: case 0x6C: case 0x23: case 0x25: case 0x67: case 0x68: case 0x27:
      return 1;
    default:
      return 0;
  }
}

DBTYPEINFO* dbcoltypeinfo(DBPROCESS* dbproc, int column) {
  dbcolumn* c = dbfcol(dbproc, column);
  if (!c) return nullptr;
  // Precision and scale go into the one structure each connection holds, so every call overwrites
  // what an earlier call returned.
  dbproc->typeinfo.precision = c->precision;
  dbproc->typeinfo.scale = c->scale;
  return &dbproc->typeinfo;
}

DBINT dbcount(DBPROCESS* dbproc) {
  if (!dbproc) return -1;
  // The count is only reported when the done status says it carries one.
  return (dbproc->donestatus & DONE_COUNT) ? dbproc->donecount : -1;
}
RETCODE dbcmdrow(DBPROCESS* dbproc) { return dbproc && dbproc->columns ? SUCCEED : FAIL; }
RETCODE dbrows(DBPROCESS* dbproc) { return dbproc && (dbproc->status & DBST_ROWS) ? SUCCEED : FAIL; }
DBBOOL dbmorecmds(DBPROCESS* dbproc) { return dbproc && (dbproc->donestatus & DONE_MORE) ? 1 : 0; }
int dbnumorders(DBPROCESS* dbproc) { return dbproc ? dbproc->norders : 0; }
int dbordercol(DBPROCESS* dbproc, int order) {
  // Order numbers are 1-based against norders, so order 1 reads orders[0]; out of range raises
  // DBERR_ORDERBY.
  if (!dbproc || order < 1 || order > dbproc->norders) {
    db__raise(dbproc, DBERR_ORDERBY, DBSEV_PROGRAM);
    return -1;
  }
  return dbproc->orders[order - 1];
}
