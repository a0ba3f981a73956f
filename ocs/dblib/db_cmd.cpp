// Commands: the command buffer, sending a batch as a language request, the
// wait for the first result, and the text helpers used with commands.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "comnlib/comn_alloc.h"
#include "comnlib/intl_msg.h"
#include "db_internal.h"
#include "db_charset.h"
#include "db_trace.h"

namespace {

// Appends a copy of `len` bytes as a new node of the command buffer.
int append_text(DBPROCESS* dbproc, const char* text, int len) {
  // On failure the half-made node is released and the connection is marked dead. DBERR_NOMEM is
  // raised only the first time, so a connection that is already dead reports nothing more.
  dbstring* node = strnew();
  if (!node || !savestr(dbproc, node, text, len)) {
    comn_free(node);
    if (!dbproc->dead) {
      dbsetdead(dbproc);
      db__raise(dbproc, DBERR_NOMEM, DBSEV_RESOURCE, errno);
    }
    return FAIL;
  }
  // Nodes are added at the tail, so successive dbcmd/dbfcmd calls join in order: "select " then
  // "42" is sent as "select 42".
  if (!dbproc->cmdbuf) dbproc->cmdbuf = node;
  else strlast(dbproc->cmdbuf)->next = node;
  return SUCCEED;
}

// The common start of dbcmd and dbfcmd.
bool start_command(DBPROCESS* dbproc) {
  // Only the first dbcmd after a batch has gone out frees the old buffer, because batchsent is
  // cleared here. With DBNOAUTOFREE set the old text stays, and new text is appended to it
  // ("second" + " third").
  if (!db__procchk(dbproc)) return false;
  dbproc->avail = 0;
  if (dbproc->batchsent && !dbisopt(dbproc, DBNOAUTOFREE, nullptr)) {
    dbproc->cmdbuf = strfree(dbproc->cmdbuf);
  }
  dbproc->batchsent = 0;
  return true;
}

// Marks the first result as reached. If the DONE carried the error bit and no results remain
// pending, the batch fails with DBERR_SRVERR; otherwise the outcome rests on the time-out check.
int db__exec_cleanup(DBPROCESS* dbproc) {
  dbproc->status |= DBST_SQLOK_DONE;
  if ((dbproc->donestatus & DONE_ERROR) && !db__busy(dbproc)) {
    db__raise(dbproc, DBERR_SRVERR, DBSEV_SERVER);
    return FAIL;
  }
  return db__check_timeout(dbproc);
}

}  // namespace

RETCODE dbcmd(DBPROCESS* dbproc, const char* text) {
  if (!start_command(dbproc)) return FAIL;
  // Null or empty text still counts as starting a command (it may free the previous batch) but
  // appends nothing.
  if (!text || !*text) return SUCCEED;
  return append_text(dbproc, text, static_cast<int>(std::strlen(text)));
}

RETCODE dbfcmd(DBPROCESS* dbproc, const char* format, ...) {
  if (!start_command(dbproc)) return FAIL;
  if (!format) return SUCCEED;
  // Bounded formatting into a buffer that grows to the text's size.
  std::size_t flen = std::strlen(format);
  // The buffer starts at max(2 × format length, 1024). vsnprintf returns the length it needed, so
  // a result that does not fit is retried once at n + 1 bytes. The va_list is restarted on each
  // pass because vsnprintf consumes it.
  std::vector<char> buf(flen * 2 > 1024 ? flen * 2 : 1024);
  for (;;) {
    va_list ap;
    va_start(ap, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int n = std::vsnprintf(buf.data(), buf.size(), format, ap);
#pragma GCC diagnostic pop
    va_end(ap);
    if (n < 0) {
      db__raise(dbproc, DBERR_NOMEM, DBSEV_RESOURCE, errno);
      return FAIL;
    }
    if (static_cast<std::size_t>(n) < buf.size()) {
      // An empty formatted result adds no node, the same as dbcmd with "".
      if (n == 0) return SUCCEED;
      return append_text(dbproc, buf.data(), n);
    }
    buf.resize(static_cast<std::size_t>(n) + 1);
  }
}

// Frees the buffer whatever DBNOAUTOFREE says; a null connection is ignored without an error.
void dbfreebuf(DBPROCESS* dbproc) {
  if (!dbproc) return;
  dbproc->avail = 0;
  dbproc->cmdbuf = strfree(dbproc->cmdbuf);
}

// A time-out is acted on only when no attention acknowledgement is already awaited, so a batch is
// cancelled at most once per time-out.
int db__check_timeout(DBPROCESS* dbproc) {
  if ((dbproc->status & DBST_TIMEDOUT) && !(dbproc->status & DBST_ATTNWAIT)) {
    dbcancel(dbproc);
    return FAIL;
  }
  return SUCCEED;
}

// The length field counts the text plus the one status byte. A 1200-byte batch goes out as the
// token, the four bytes 0, 0, 4, 0xB1 (1201), then status 0.
int db__send_language_header(DBPROCESS* dbproc, int32_t textlen) {
  BYTE tk = TK_LANGUAGE;
  BYTE status = 0;
  return sendserver(dbproc, &tk, 1, PKT_NORMAL) && db__send32(dbproc, textlen + 1, PKT_NORMAL) &&
         sendserver(dbproc, &status, 1, PKT_NORMAL);
}

// batchsent is set first, so the next dbcmd frees this text even if sending fails. The
// character-set query runs after the pending-results check and before the options and this batch,
// because it is itself a query. The connection is checked again afterwards because a failed set
// load can kill it.
int db__sqlxactsend(DBPROCESS* dbproc, int flag) {
  if (!db__procchk(dbproc)) return FAIL;
  dbproc->batchsent = 1;
  dbproc->status &= ~DBST_EOM;
  dbproc->avail = 0;
  if (dbproc->phase == DbPhase::kCancelled) {
    dbproc->status &= ~DBST_ROWS;
    db__set_phase(dbproc, DbPhase::kIdle, DbMover::kReport);
  }
  if (db__busy(dbproc)) {
    db__raise(dbproc, DBERR_RESPEND, DBSEV_PROGRAM);
    return FAIL;
  }
  db__charset_pending(dbproc);
  if (!db__procchk(dbproc)) return FAIL;
  if (dbsendopts(dbproc) != SUCCEED) {
    dbproc->optcmd = strfree(dbproc->optcmd);
    return FAIL;
  }
  // Queued options are sent before this check, so a batch made only of dbsetopt texts still goes
  // out even when dbcmd was never called.
  if (!dbproc->cmdbuf) {
    db__raise(dbproc, DBERR_EMPTYBUF, DBSEV_PROGRAM);
    return FAIL;
  }
  dbproc->curcmd = 0;
  dbproc->token = 0;
  tidyproc(dbproc);
  db__set_phase(dbproc, DbPhase::kPending, DbMover::kSend);
  // From level 7 the text goes in normal packets behind a language token header whose length is
  // the sum of all nodes. Below level 7 it goes as bare text in language packets.
  int type = dbproc->protolevel >= 7 ? PKT_NORMAL : PKT_LANGUAGE;
  if (dbproc->protolevel >= 7) {
    int32_t total = 0;
    for (dbstring* s = dbproc->cmdbuf; s; s = s->next) total += s->len;
    if (!db__send_language_header(dbproc, total)) return FAIL;
  }
  for (dbstring* s = dbproc->cmdbuf; s; s = s->next) {
    if (!sendserver(dbproc, s->data, s->len, type)) return FAIL;
    ftos_write(dbproc, s->data, s->len);
  }
  // The flag is 1 from dbsqlexec and 0 from dbsqlsend; it is passed unchanged to sendeom.
  if (!sendeom(dbproc, type, flag)) return FAIL;
  ftos_eom(dbproc);
  return SUCCEED;
}

RETCODE dbsqlsend(DBPROCESS* dbproc) { return db__sqlxactsend(dbproc, 0); }

RETCODE dbsqlexec(DBPROCESS* dbproc) {
  if (db__sqlxactsend(dbproc, 1) != SUCCEED) return FAIL;
  return dbsqlok(dbproc);
}

namespace {

// dbsqlok stops at the first result set or at the end of the batch's first
// command.
DbStep sqlok_rule(DBPROCESS* dbproc, DbRead& r) {
  // A column, format, browse or row token means the first result set has begun, so dbsqlok stops
  // there. At the end of the first command it applies the error and time-out checks instead.
  switch (r.met) {
    case DbMet::kColumns: case DbMet::kFormat: case DbMet::kBrowse: case DbMet::kRow:
      return db__stop_checked(dbproc);
    case DbMet::kEnd: return db__exec_cleanup(dbproc) ? DbStep::kStop : DbStep::kFailed;
    default: return db__shared_step(r.met);
  }
}

}  // namespace

RETCODE dbsqlok(DBPROCESS* dbproc) {
  if (!db__procchk(dbproc)) return FAIL;
  // A text value still being written with dbmoretext blocks reading the answer.
  if (dbproc->textopen) {
    db__raise(dbproc, DBERR_MORETEXTSHORT, DBSEV_PROGRAM);
    return FAIL;
  }
  if (!db__next_token(dbproc)) return FAIL;
  DbRead r(sqlok_rule, kEndsAll, dbproc->hasretstat != 0);
  return db__read_stream(dbproc, r) ? SUCCEED : FAIL;
}

// quotetype selects which quote character is doubled; DBBOTH doubles both. A destlen of -1 means
// the destination is unbounded. A null source gives an empty string when there is room for the
// terminator.
RETCODE dbsafestr(DBPROCESS* dbproc, const char* src, long srclen, char* dest, long destlen,
                  int quotetype) {
  if (!src) {
    if (dest && (destlen >= 1 || destlen == -1)) {
      dest[0] = '\0';
      return SUCCEED;
    }
    db__raise(dbproc, DBERR_SAFESTR, DBSEV_PROGRAM);
    return FAIL;
  }
  if (!dest) {
    db__raise(dbproc, DBERR_SAFESTR, DBSEV_PROGRAM);
    return FAIL;
  }
  bool explicit_len = srclen != -1;
  // With srclen -1 the loop copies strlen + 1 bytes, including the terminator. With an explicit
  // length the terminator is written afterwards and needs one more byte of room.
  long n = explicit_len ? srclen : static_cast<long>(std::strlen(src)) + 1;
  bool dq = quotetype == DBDOUBLE || quotetype == DBBOTH;
  bool sq = quotetype == DBSINGLE || quotetype == DBBOTH;
  long o = 0, i = 0;
  for (; i < n; ++i) {
    char c = src[i];
    bool twice = (c == '"' && dq) || (c == '\'' && sq);
    long need = twice ? 2 : 1;
    // A doubled quote that does not fit stops the copy whole, and the call fails with a partial
    // copy left in dest.
    if (destlen != -1 && o + need > destlen) break;
    dest[o++] = c;
    if (twice) dest[o++] = c;
  }
  if (i < n) {
    db__raise(dbproc, DBERR_SAFESTR, DBSEV_PROGRAM);
    return FAIL;
  }
  if (explicit_len) {
    // For example, "abcd" with srclen 4 into destlen 4 fills all four bytes, leaving no room for
    // the terminator, so the call fails.
    if (destlen != -1 && o >= destlen) {
      db__raise(dbproc, DBERR_SAFESTR, DBSEV_PROGRAM);
      return FAIL;
    }
    dest[o] = '\0';
  }
  return SUCCEED;
}

// Holds at most 20 arguments. A first scan looks for any conversion other than "%%". If none is
// found, no variadic argument is read and the text is built with zero arguments.
int dbstrbuild(DBPROCESS* dbproc, char* buffer, int size, const char* text, const char* formats,
               ...) {
  INTL_ARGVAL args[20];
  std::memset(args, 0, sizeof args);
  int count = 0;
  va_list ap;
  va_start(ap, formats);
  int flen = formats ? static_cast<int>(std::strlen(formats)) : 0;
  bool placeholders = false;
  for (int i = 0; i < flen; ++i)
    if (formats[i] == '%' && i + 1 < flen && formats[i + 1] != '%') placeholders = true;
  for (int i = 0; placeholders && i < flen;) {
    if (formats[i] != '%') { ++i; continue; }
    if (i + 1 < flen && formats[i + 1] == '%') { i += 2; continue; }
    INTL_ARGVAL a{};
    char conv = 0;
    // Each conversion is parsed from `formats` and takes its star widths from the variadic list
    // first, then its value. Kind 0 means the parser did not recognise the conversion, such as
    // "%Q".
    int used = intl__parse_conversion(formats + i, flen - i, &a, &conv);
    if (used <= 0 || a.kind == 0) {
      va_end(ap);
      db__raise(dbproc, DBERR_STRBUILDFMT, DBSEV_USER);
      return -1;
    }
    if (count >= 20) {
      va_end(ap);
      db__raise(dbproc, DBERR_STRBUILDPARAM, DBSEV_USER);
      return -1;
    }
    for (int s = 0; s < a.nstars; ++s) a.stars[s] = va_arg(ap, int);
    switch (a.kind) {
      // Short and unsigned-short values are read as int and unsigned int, because variadic
      // arguments are promoted to those types.
      case INTL_KIND_SHORT: a.value.s = static_cast<int16_t>(va_arg(ap, int)); break;
      case INTL_KIND_USHORT: a.value.us = static_cast<uint16_t>(va_arg(ap, unsigned)); break;
      // Long values are narrowed to 32 bits.
      case INTL_KIND_LONG: case INTL_KIND_ULONG: a.value.i = static_cast<int32_t>(va_arg(ap, long)); break;
      case INTL_KIND_POINTER: a.value.p = va_arg(ap, const void*); break;
      case INTL_KIND_DOUBLE: a.value.d = va_arg(ap, double); break;
      default: a.value.i = va_arg(ap, int); break;
    }
    args[count++] = a;
    i += used;
  }
  va_end(ap);
  // Returns the builder's result, the built length or a negative error code. A negative result is
  // also raised with the builder's own error text appended to the library's message.
  int r = intl_strblist(buffer, size, text, args, count);
  if (r < 0) {
    char msg[512];
    std::snprintf(msg, sizeof msg, "%s: %s", db__geterrstr(dbproc, DBERR_STRBUILDPARAM), intl_errstr(r));
    db__raise(dbproc, DBERR_STRBUILDPARAM, DBSEV_USER, -1, msg);
  }
  return r;
}

// Writes each node's bytes one character at a time. Each node gets an "isqlid: " prefix when argid
// is set, and an "n> " prefix when linenumbers is 1. The count stays 0 unless lines are numbered.
int dbfprstring(FILE* stream, DBSTRING* cmdbuf, int linenumbers) {
  int count = 0;
  for (dbstring* s = cmdbuf; s; s = s->next) {
    if (Db__GlobalRec.argid) std::fprintf(stream, "%d: ", Db__GlobalRec.isqlid);
    if (linenumbers == 1) std::fprintf(stream, "%d> ", ++count);
    for (int i = 0; i < s->len; ++i) std::fprintf(stream, "%c", s->data[i]);
  }
  return count;
}

int dbprstring(DBSTRING* cmdbuf, int linenumbers) { return dbfprstring(stdout, cmdbuf, linenumbers); }

// Any command text already in the buffer is discarded, both before and after the probe. The probe
// sends "set textsize 10" and drains every result. textprobeok starts at 1, and its value once the
// results are drained is returned.
int db__textok(DBPROCESS* dbproc) {
  dbproc->textprobe = 1;
  dbproc->textprobeok = 1;
  dbproc->cmdbuf = strfree(dbproc->cmdbuf);
  if (dbcmd(dbproc, "set textsize 10") == SUCCEED && dbsqlexec(dbproc) == SUCCEED) {
    while (dbresults(dbproc) == SUCCEED) {
    }
  }
  dbproc->cmdbuf = strfree(dbproc->cmdbuf);
  dbproc->textprobe = 0;
  return dbproc->textprobeok;
}
