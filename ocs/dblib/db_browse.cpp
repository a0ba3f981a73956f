// Browse mode: the keys and timestamps of the tables of a "for browse"
// result, the where-clause that finds the current row again (dbqual), the
// new timestamp after an update, and the printing of a value as an SQL
// literal, which the client cursors use too.
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "comnlib/com_cvt.h"
#include "comnlib/comn_alloc.h"
#include "db_crs.h"

namespace {

// The usertype by which ts_column recognizes a table's timestamp column; only the first such
// column of a table is ever found.
constexpr int kTimestampType = 80;
// Bits of colstatus: the key bit marks key columns (key_column, num_keys), the expression bit
// makes dbcolsource return null, the hidden bit hides a column from visible_column's numbering,
// and the source bit lets key_name use srcname.
constexpr int kKeyBit = 0x08;
constexpr int kExprBit = 0x04;
constexpr int kHiddenBit = 0x10;
constexpr int kSourceBit = 0x20;

// Tables are numbered 1 to this count, in the order of the tabnames list.
int tab_count(DBPROCESS* dbproc) {
  int n = 0;
  for (dbtabrec* t = dbproc->tabnames; t; t = t->next) ++n;
  return n;
}

// 1-based like tab_count, so tab_at(dbproc, tab_count(dbproc)) is the last record; n below 1 or
// past the end gives null.
dbtabrec* tab_at(DBPROCESS* dbproc, int n) {
  if (n < 1) return nullptr;
  dbtabrec* t = dbproc->tabnames;
  for (int i = 1; t && i < n; ++i) t = t->next;
  return t;
}

// The table number named by a number, or by a name when the number is -1.
int resolve(DBPROCESS* dbproc, int tabnum, const char* tabname) {
  // An unknown or null name resolves to -1, which every helper below treats as no table, since
  // each rejects tabnum below 1.
  return tabnum == -1 ? tabname2num(dbproc, tabname) : tabnum;
}

// The column record and value index of a visible 1-based column.
dbcolumn* visible_column(DBPROCESS* dbproc, int column, int* index) {
  // The 1-based number counts visible columns only, while index counts all columns, so it
  // addresses currow->values; with columns A (hidden), B and C, column 2 is C at index 2.
  if (column < 1) return nullptr;
  int n = 0, i = 0;
  for (dbcolumn* c = dbproc->columns; c; c = c->next, ++i) {
    if (c->colstatus & kHiddenBit) continue;
    if (++n == column) {
      if (index) *index = i;
      return c;
    }
  }
  return nullptr;
}

// The n-th key column (1-based) of a table, with its index among all columns.
dbcolumn* key_column(DBPROCESS* dbproc, int n, int tabnum, int* index) {
  // Keys are counted in column-list order within one table, and the index again counts hidden
  // columns, so it can address the row's values directly.
  if (n < 1 || tabnum < 1) return nullptr;
  int k = 0, i = 0;
  for (dbcolumn* c = dbproc->columns; c; c = c->next, ++i) {
    if (c->tabnum != tabnum || !(c->colstatus & kKeyBit)) continue;
    if (++k == n) {
      if (index) *index = i;
      return c;
    }
  }
  return nullptr;
}

// The timestamp column of a table, with its index among all columns.
dbcolumn* ts_column(DBPROCESS* dbproc, int tabnum, int* index) {
  if (tabnum < 1) return nullptr;
  int i = 0;
  for (dbcolumn* c = dbproc->columns; c; c = c->next, ++i) {
    if (c->tabnum == tabnum && c->usertype == kTimestampType) {
      if (index) *index = i;
      return c;
    }
  }
  return nullptr;
}

dbcolvalue* row_value(DBPROCESS* dbproc, int index) {
  // A failed lookup leaves index at -1, which lands here and gives null, as does a missing current
  // row.
  if (!dbproc->currow || index < 0 || index >= dbproc->currow->nvalues) return nullptr;
  return &dbproc->currow->values[index];
}

const char* key_name(dbcolumn* c) {
  // The source name wins only when the source bit is set and the name is non-empty; otherwise the
  // column's own name is used.
  if ((c->colstatus & kSourceBit) && c->srcname && c->srcname[0]) return c->srcname;
  return c->name;
}

// A tabnum below 1 matches no column and gives 0, so an unresolved table has no keys.
int num_keys(DBPROCESS* dbproc, int tabnum) {
  int n = 0;
  for (dbcolumn* c = dbproc->columns; c; c = c->next)
    if (tabnum >= 1 && c->tabnum == tabnum && (c->colstatus & kKeyBit)) ++n;
  return n;
}

// Marks the connection dead before raising, passes errno only for resource errors, and returns -1
// so db__prlen can return it as its width.
int dead(DBPROCESS* dbproc, int dberr, int severity) {
  dbsetdead(dbproc);
  db__raise(dbproc, dberr, severity, severity == DBSEV_RESOURCE ? errno : -1);
  return -1;
}

const char kHex[] = "0123456789abcdef";

// Two lowercase digits per byte, high nibble first: {0xab, 0x01} appends "ab01".
void append_hex(const BYTE* p, int n, std::string* out) {
  for (int i = 0; i < n; ++i) {
    out->push_back(kHex[p[i] >> 4]);
    out->push_back(kHex[p[i] & 15]);
  }
}

}  // namespace

// Returns the 1-based position of the first record whose name matches exactly, or -1 for a null
// argument or no match.
int dblib::tabname2num(DBPROCESS* dbproc, const char* name) {
  if (!dbproc || !name) return -1;
  int n = 1;
  for (dbtabrec* t = dbproc->tabnames; t; t = t->next, ++n)
    if (std::strcmp(t->name, name) == 0) return n;
  return -1;
}

// The result is 1-based over all columns, hidden ones included, or -1 when the table has no such
// key.
int dblib::key2colnum(DBPROCESS* dbproc, int keynum, int tabnum) {
  int index = -1;
  if (!dbproc || !key_column(dbproc, keynum, tabnum, &index)) return -1;
  return index + 1;
}

// ---------------------------------------------------------------------------
// Print widths and SQL literals

int db__prlen(DBPROCESS* dbproc, int type, int len) {
  // A zero length is a NULL value, printed as "NULL " (five characters), whatever the type.
  if (len == 0) return 5;
  switch (type) {
    case MERIMAGE: case MERTEXT: case MERVARBINARY: case MERVARCHAR: case MERBINARY:
    case MERCHAR: case MERSENSITIVITY: case MERBOUNDARY:
      // Each byte prints as at most two characters (two hex digits or a doubled quote), plus two
      // for "0x" or the enclosing quotes: ten bytes of MERCHAR give 22.
      return 2 * len + 2;
    case MERINTN:
      // INTN lengths take the widths of the fixed integer types below; any other length marks the
      // connection dead and gives -1.
      if (len == 1) return 3;
      if (len == 2) return 6;
      if (len == 4) return 11;
      return dead(dbproc, DBERR_INTLEN, DBSEV_CONSISTENCY);
    case MERINT1: case MERBIT: return 3;
    case MERINT2: return 6;
    case MERINT4: return 11;
    case MERDATETIME4: return 28;
    case MERREAL: case MERFLT8: return 20;
    case MERMONEY: case MERMONEY4: return 25;
    // The width of an 8-byte datetime follows the process-wide olddatestyle setting: 22 with it,
    // 28 without.
    case MERDATETIME: return Db__GlobalRec.olddatestyle ? 22 : 28;
    case MERDECIMAL: case MERNUMERIC: return 79;
    case MERFLTN:
      if (len == 4 || len == 8) return 20;
      return dead(dbproc, DBERR_FLOATLEN, DBSEV_CONSISTENCY);
    case MERMONEYN:
      if (len == 4 || len == 8) return 25;
      return dead(dbproc, DBERR_MONEYLEN, DBSEV_CONSISTENCY);
    case MERDATETIMN:
      if (len == 4) return 28;
      // A 4-byte DATETIMN has the DATETIME4 width and an 8-byte one the DATETIME width; other
      // lengths are rejected.
      if (len == 8) return Db__GlobalRec.olddatestyle ? 22 : 28;
      return dead(dbproc, DBERR_DATETIMELEN, DBSEV_CONSISTENCY);
    default:
      return dead(dbproc, DBERR_DATATYPE, DBSEV_CONSISTENCY);
  }
}

namespace {

// The literal of a value, at most `width` bytes; 1 or 0.
int literal(DBPROCESS* dbproc, const BYTE* value, int len, int type, int width, std::string* out) {
  // A zero length or null value prints as "NULL " and succeeds; a negative length fails without
  // raising an error.
  if (len == 0 || !value) {
    *out = "NULL ";
    return 1;
  }
  if (len < 0) return 0;
  std::string text;
  bool money = type == MERMONEY || type == MERMONEYN || type == MERMONEY4;
  if (money) {
    COM_MONEY m{};
    // A 4-byte money value is widened to the 8-byte form so that one printing routine serves both.
    if (len == 4) {
      COM_MONEY4 m4{};
      std::memcpy(&m4, value, 4);
      com__mny4tomny(&m4, &m);
    } else if (len == 8) {
      std::memcpy(&m, value, 8);
    } else {
      return 0;
    }
    char area[64];
    const char* p = com__mnytochar(&m, area, sizeof area, 4 << 8);
    if (!p) return 0;
    // The text is taken from the returned pointer up to the end of area.
    text.assign(p, static_cast<std::size_t>(area + sizeof area - p));
    // The money text is checked here, before "$" is added, and again at the end with its prefix.
    if (static_cast<int>(text.size()) > width) {
      db__raise(dbproc, DBERR_OVERFLOW, DBSEV_CONSISTENCY);
      return 0;
    }
  } else {
    // Every conversion to text fits in twice the source length plus room
    // for the longest number or date.
    std::vector<char> buf(static_cast<std::size_t>(2 * len) + 600, '\0');
    // A destination length of -1 lets dbconvert write freely into the oversized buffer; a negative
    // count fails the literal.
    DBINT n = dbconvert(dbproc, type, value, len, MERCHAR, reinterpret_cast<BYTE*>(buf.data()), -1);
    if (n < 0) return 0;
    // A count that reaches the buffer's size yields an empty text instead of reading past it.
    text.assign(buf.data(), static_cast<std::size_t>(n) < buf.size() ? static_cast<std::size_t>(n) : 0);
  }
  switch (type) {
    case MERIMAGE: case MERVARBINARY: case MERBINARY:
      *out = "0x" + text;
      break;
    // Each quote is doubled, so "it's" becomes "'it''s'" (7 of its width of 10); text that
    // outgrows its width raises DBERR_SAFESTR rather than an overflow.
    case MERTEXT: case MERVARCHAR: case MERCHAR: case MERSENSITIVITY: case MERBOUNDARY: {
      std::string q = "'";
      for (char ch : text) {
        q.push_back(ch);
        if (ch == '\'') q.push_back(ch);
      }
      q.push_back('\'');
      if (static_cast<int>(q.size()) > width) {
        db__raise(dbproc, DBERR_SAFESTR, DBSEV_PROGRAM);
        return 0;
      }
      *out = std::move(q);
      break;
    }
    case MERDATETIME4: case MERDATETIME: case MERDATETIMN:
      *out = "'" + text + "'";
      break;
    case MERMONEY: case MERMONEYN: case MERMONEY4:
      *out = "$" + text;
      break;
    default:
      *out = text;
      break;
  }
  // On failure out still holds the too-long literal; both callers drop it.
  if (static_cast<int>(out->size()) > width) {
    db__raise(dbproc, DBERR_OVERFLOW, DBSEV_CONSISTENCY);
    return 0;
  }
  return 1;
}

}  // namespace

// dest needs width + 1 bytes; on a failed literal it is left as an empty string, but a null dest
// or negative width returns 0 without touching it.
int db__print_chardata(DBPROCESS* dbproc, const BYTE* value, int len, int type, int width,
                       char* dest) {
  if (!dest || width < 0) return 0;
  std::string text;
  if (!literal(dbproc, value, len, type, width, &text)) {
    dest[0] = '\0';
    return 0;
  }
  std::memcpy(dest, text.data(), text.size());
  dest[text.size()] = '\0';
  return 1;
}

// The width comes from db__prlen, so a type or length it rejects fails here; out is appended to
// only on success.
int db__crs_write_buf(DBPROCESS* dbproc, int type, int len, const BYTE* value, std::string* out) {
  int width = db__prlen(dbproc, type, len);
  if (width < 0) return 0;
  std::string text;
  if (!literal(dbproc, value, len, type, width, &text)) return 0;
  out->append(text);
  return 1;
}

// ---------------------------------------------------------------------------
// Browse queries

namespace {
// Declared ahead so that dbqual can wrap it in its handler for allocation failures.
char* qual(DBPROCESS* dbproc, int tabnum, const char* tabname);
}  // namespace

// A bad_alloc from building the clause marks the connection dead with DBERR_NOMEM; a non-null
// result must be released with dbfreequal.
char* dbqual(DBPROCESS* dbproc, int tabnum, const char* tabname) {
  if (!db__procchk(dbproc)) return nullptr;
  try {
    return qual(dbproc, tabnum, tabname);
  } catch (const std::bad_alloc&) {
    dead(dbproc, DBERR_NOMEM, DBSEV_RESOURCE);
    return nullptr;
  }
}

namespace {

char* qual(DBPROCESS* dbproc, int tabnum, const char* tabname) {
  if (!dbproc->currow) {
    db__raise(dbproc, DBERR_NOROW, DBSEV_PROGRAM);
    return nullptr;
  }
  int t = resolve(dbproc, tabnum, tabname);
  int tsindex = -1;
  dbcolumn* ts = ts_column(dbproc, t, &tsindex);
  int nkeys = num_keys(dbproc, t);
  // A table without a timestamp column or without keys, or an unresolved table, gives null with no
  // error raised.
  if (!ts || nkeys == 0) return nullptr;
  std::string q = "where ";
  // With keys k1 = 7 and k2 = 'a' and timestamp bytes 00 01 the clause is "where (k1 = 7) and (k2
  // = 'a') and tsequal(ts, 0x0001)".
  for (int k = 1; k <= nkeys; ++k) {
    int index = -1;
    dbcolumn* c = key_column(dbproc, k, t, &index);
    dbcolvalue* v = row_value(dbproc, index);
    if (!c || !v) return nullptr;
    std::string value;
    // A NULL key value prints as "NULL ", giving "(k = NULL )".
    if (!db__crs_write_buf(dbproc, c->type, v->len, v->data, &value)) return nullptr;
    if (k > 1) q += " and ";
    q += "(" + std::string(key_name(c)) + " = " + value + ")";
  }
  q += " and ";
  dbcolvalue* tv = row_value(dbproc, tsindex);
  // A missing or empty timestamp value is compared as NULL.
  std::string tsval = "NULL";
  if (tv && tv->len > 0 && tv->data) {
    tsval = "0x";
    append_hex(tv->data, tv->len, &tsval);
  }
  q += "tsequal(" + std::string(key_name(ts)) + ", " + tsval + ")";
  // The clause is copied with its terminator into comn_malloc memory, which dbfreequal releases.
  auto* out = static_cast<char*>(comn_malloc(q.size() + 1));
  if (!out) {
    dead(dbproc, DBERR_NOMEM, DBSEV_RESOURCE);
    return nullptr;
  }
  std::memcpy(out, q.c_str(), q.size() + 1);
  return out;
}

}  // namespace

void dbfreequal(char* qual) { comn_free(qual); }

RETCODE dbtsput(DBPROCESS* dbproc, const BYTE* newts, int newtslen, int tabnum,
                const char* tabname) {
  // A null or empty new timestamp is rejected before the table is resolved; an unknown table
  // number then succeeds doing nothing.
  if (!db__procchk(dbproc)) return FAIL;
  if (!newts || newtslen < 1) {
    db__raise(dbproc, DBERR_BADTIMESTAMP, DBSEV_NOTE);
    return FAIL;
  }
  int t = resolve(dbproc, tabnum, tabname);
  if (t < 1 || t > tab_count(dbproc)) return SUCCEED;
  if (!dbproc->currow) {
    db__raise(dbproc, DBERR_NOROW, DBSEV_PROGRAM);
    return FAIL;
  }
  int index = -1;
  if (!ts_column(dbproc, t, &index)) {
    db__raise(dbproc, DBERR_NOTIMESTAMP, DBSEV_PROGRAM);
    return FAIL;
  }
  dbcolvalue* v = row_value(dbproc, index);
  if (!v) {
    db__raise(dbproc, DBERR_NOROW, DBSEV_PROGRAM);
    return FAIL;
  }
  // The old buffer is reused when large enough, and is only freed after the new one is allocated,
  // so a failed allocation keeps the old value.
  if (!v->data || v->allocsize < newtslen) {
    auto* p = static_cast<BYTE*>(comn_malloc(static_cast<std::size_t>(newtslen)));
    if (!p) {
      dead(dbproc, DBERR_NOMEM, DBSEV_RESOURCE);
      return FAIL;
    }
    comn_free(v->data);
    v->data = p;
    v->allocsize = newtslen;
  }
  std::memcpy(v->data, newts, static_cast<std::size_t>(newtslen));
  // len takes the new length while allocsize may stay larger.
  v->len = newtslen;
  return SUCCEED;
}

namespace {
// The first VARBINARY return value named "ts" or "@ts"; the leading @ is optional.
dbparam* new_ts_param(DBPROCESS* dbproc) {
  for (dbparam* p = dbproc->retvals; p; p = p->next) {
    const char* n = p->name[0] == '@' ? p->name + 1 : p->name;
    if (p->type == MERVARBINARY && std::strcmp(n, "ts") == 0) return p;
  }
  return nullptr;
}
}  // namespace

BYTE* dbtsnewval(DBPROCESS* dbproc) {
  if (!db__procchk(dbproc)) return nullptr;
  dbparam* p = new_ts_param(dbproc);
  // Null when the parameter is missing or has no data length.
  return p && p->datalen > 0 ? p->data : nullptr;
}

int dbtsnewlen(DBPROCESS* dbproc) {
  if (!db__procchk(dbproc)) return -1;
  dbparam* p = new_ts_param(dbproc);
  return p && p->data ? p->datalen : -1;
}

// Only null is checked here, not db__procchk; without a current row row_value gives null.
BYTE* dbtimestamp(DBPROCESS* dbproc, int tabnum, const char* tabname) {
  if (!dbproc) return nullptr;
  int index = -1;
  if (!ts_column(dbproc, resolve(dbproc, tabnum, tabname), &index)) return nullptr;
  dbcolvalue* v = row_value(dbproc, index);
  return v && v->len > 0 ? v->data : nullptr;
}

int dbtslen(DBPROCESS* dbproc, int tabnum, const char* tabname) {
  if (!dbproc) return 0;
  int index = -1;
  if (!ts_column(dbproc, resolve(dbproc, tabnum, tabname), &index)) return 0;
  dbcolvalue* v = row_value(dbproc, index);
  return v ? v->len : 0;
}

char* dbtsname(DBPROCESS* dbproc, int tabnum, const char* tabname) {
  if (!dbproc) return nullptr;
  dbcolumn* c = ts_column(dbproc, resolve(dbproc, tabnum, tabname), nullptr);
  // The name points into the column record.
  return c ? const_cast<char*>(key_name(c)) : nullptr;
}

int dbnumkeys(DBPROCESS* dbproc, int tabnum, const char* tabname) {
  if (!dbproc) return 0;
  return num_keys(dbproc, resolve(dbproc, tabnum, tabname));
}

char* dbkeyname(DBPROCESS* dbproc, int n, int tabnum, const char* tabname) {
  if (!dbproc) return nullptr;
  dbcolumn* c = key_column(dbproc, n, resolve(dbproc, tabnum, tabname), nullptr);
  return c ? const_cast<char*>(key_name(c)) : nullptr;
}

int dbkeytype(DBPROCESS* dbproc, int n, int tabnum, const char* tabname) {
  // 255 stands for no such key, and for an INTN key of any other length.
  if (!dbproc) return 255;
  dbcolumn* c = key_column(dbproc, n, resolve(dbproc, tabnum, tabname), nullptr);
  if (!c) return 255;
  // Nullable types are reported as their fixed-length types by maxlen: a MONEYN of maxlen 4 is
  // MERMONEY4, any other maxlen MERMONEY.
  switch (c->type) {
    case MERINTN:
      if (c->maxlen == 1) return MERINT1;
      if (c->maxlen == 2) return MERINT2;
      if (c->maxlen == 4) return MERINT4;
      return 255;
    case MERMONEYN: return c->maxlen == 4 ? MERMONEY4 : MERMONEY;
    case MERDATETIMN: return c->maxlen == 4 ? MERDATETIME4 : MERDATETIME;
    default: return c->type;
  }
}

BYTE* dbkeydata(DBPROCESS* dbproc, int n, int tabnum, const char* tabname) {
  if (!dbproc) return nullptr;
  int index = -1;
  // The key is looked up first, so a bad key number gives null without raising; only then does a
  // missing row raise DBERR_NOROW.
  if (!key_column(dbproc, n, resolve(dbproc, tabnum, tabname), &index)) return nullptr;
  if (!dbproc->currow) {
    db__raise(dbproc, DBERR_NOROW, DBSEV_PROGRAM);
    return nullptr;
  }
  dbcolvalue* v = row_value(dbproc, index);
  return v && v->len > 0 ? v->data : nullptr;
}

DBINT dbkeydlen(DBPROCESS* dbproc, int n, int tabnum, const char* tabname) {
  if (!dbproc) return -1;
  int index = -1;
  if (!key_column(dbproc, n, resolve(dbproc, tabnum, tabname), &index)) return -1;
  if (!dbproc->currow) {
    db__raise(dbproc, DBERR_NOROW, DBSEV_PROGRAM);
    return -1;
  }
  dbcolvalue* v = row_value(dbproc, index);
  // A NULL key value (length 0) gives -1, the same as a missing key.
  return v && v->len > 0 ? v->len : -1;
}

int dbtabcount(DBPROCESS* dbproc) {
  if (!db__procchk(dbproc)) return -1;
  return tab_count(dbproc);
}

char* dbtabname(DBPROCESS* dbproc, int n) {
  if (!db__procchk(dbproc)) return nullptr;
  dbtabrec* t = tab_at(dbproc, n);
  // A table record with an empty name is reported as null.
  return t && t->name[0] ? t->name : nullptr;
}

char* dbtabsource(DBPROCESS* dbproc, int column, int* tabnum) {
  // Set first so that every failure below leaves the caller's table number at -1.
  if (tabnum) *tabnum = -1;
  if (!db__procchk(dbproc)) return nullptr;
  dbcolumn* c = visible_column(dbproc, column, nullptr);
  // A tabnum of 0 marks a column that comes from no table.
  if (!c || c->tabnum == 0) return nullptr;
  dbtabrec* t = tab_at(dbproc, c->tabnum);
  if (!t) return nullptr;
  if (tabnum) *tabnum = c->tabnum;
  return t->name;
}

char* dbcolsource(DBPROCESS* dbproc, int column) {
  if (!db__procchk(dbproc)) return nullptr;
  dbcolumn* c = visible_column(dbproc, column, nullptr);
  // Expression columns have no source column.
  if (!c || (c->colstatus & kExprBit)) return nullptr;
  return const_cast<char*>(key_name(c));
}

DBBOOL dbtabbrowse(DBPROCESS* dbproc, int tabnum) {
  if (!db__procchk(dbproc)) return FALSE;
  dbtabrec* t = tab_at(dbproc, tabnum);
  // The same conditions dbqual needs: a named table with at least one key and a timestamp column.
  return t && t->name[0] && num_keys(dbproc, tabnum) > 0 && ts_column(dbproc, tabnum, nullptr);
}

DBBOOL dbcolbrowse(DBPROCESS* dbproc, int column) {
  if (!db__procchk(dbproc)) return FALSE;
  dbcolumn* c = visible_column(dbproc, column, nullptr);
  // A column is browsable when the table it comes from is.
  return c ? dbtabbrowse(dbproc, c->tabnum) : FALSE;
}

int dbspid(DBPROCESS* dbproc) {
  if (!db__procchk(dbproc)) return -1;
  return dbproc->spid;
}
