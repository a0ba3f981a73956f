// The one reader of the result stream.  Every answer of the server -- to a
// login, a negotiation message, an option batch, a command or a procedure
// call, and an event notification inside any of them -- is read here, token
// by token: the reader asks the caller's rule once about each token and
// reads what each token does whoever reads it (messages, environment
// changes, the return status and values, events, offsets) and the
// DONE-kind tokens the reading takes as the ends of commands, which it
// reads before it asks, so that the rule answers knowing what the token
// did.  The rules (beside their calls) read the tokens that are their own:
// formats, rows, option commands, the login's and an event's own tokens.
#include <cassert>

#include "comnlib/comn_alloc.h"
#include "db_internal.h"

namespace {

// The kind of token `t` is at the protocol level (level 7 or below): the
// tokens of the other level are out of place, as is every token not known.
constexpr DbMet classify(unsigned char t, bool level7) {
  switch (t) {
    case TK_ERROR: case TK_INFO: return DbMet::kMessage;
    case TK_EED: return DbMet::kExtMessage;
    case TK_ENVCHANGE: return DbMet::kEnvChange;
    case TK_RETURNSTATUS: return DbMet::kReturnStatus;
    case TK_RETURNVALUE: return DbMet::kReturnValue;
    case TK_EVENT: return DbMet::kEvent;
    case TK_OFFSET: return DbMet::kOffset;
    case TK_OPTIONCMD: return level7 ? DbMet::kOptionCmd : DbMet::kOther;
    case TK_ROWFMT: return level7 ? DbMet::kColumns : DbMet::kOther;
    case TK_COLNAME: return level7 ? DbMet::kOther : DbMet::kColumns;
    case TK_ALTNAME: case TK_ALTFMT: case TK_ORDERBY: case TK_CONTROL: return DbMet::kFormat;
    case TK_COLFMT: case TK_OLDCOLFMT: case TK_PROCID: case TK_ALTCONTROL:
      return level7 ? DbMet::kOther : DbMet::kFormat;
    case TK_TABNAME: case TK_COLINFO: return DbMet::kBrowse;
    case TK_ROW: case TK_ALTROW: return DbMet::kRow;
    case TK_DONE: return DbMet::kDone;
    case TK_DONEPROC: return DbMet::kDoneProc;
    case TK_DONEINPROC: return DbMet::kDoneInProc;
    case TK_LOGINACK: return DbMet::kLoginAck;
    case TK_CAPABILITY: return DbMet::kCapability;
    case TK_MSG: return DbMet::kNegMessage;
    case TK_PARAMFMT: return DbMet::kParamFmt;
    case TK_PARAMS: return DbMet::kParams;
    default: return DbMet::kOther;
  }
}

// classify() of every token byte, below level 7 and at it: the reader
// looks each token up here.
struct KindTable {
  DbMet kind[2][256];
};
constexpr KindTable make_kinds() {
  KindTable k{};
  for (int level7 = 0; level7 < 2; ++level7)
    for (int t = 0; t < 256; ++t) k.kind[level7][t] = classify(static_cast<unsigned char>(t), level7 != 0);
  return k;
}
constexpr KindTable kKinds = make_kinds();

inline DbMet kind_of(unsigned char t, bool level7) { return kKinds.kind[level7 ? 1 : 0][t]; }

int read_done_fields(DBPROCESS* dbproc, uint16_t* st, uint16_t* cmd, int32_t* count) {
  return db__getu16(dbproc, st) && db__getu16(dbproc, cmd) && db__get32(dbproc, count);
}

// An acknowledgement of an attention that the interrupt or time-out logic
// did not send: passed over everywhere.
bool stray_ack(const DBPROCESS* dbproc, uint16_t st) {
  return (st & DONE_ATTN) && !(dbproc->status & (DBST_INTERRUPTED | DBST_TIMEDOUT));
}

// The DONE that ends an event notification being read: it ends it whatever
// else it says, but for a stray acknowledgement, and leaves the DONE
// status, command and count the connection keeps for the caller the
// notification came in.
int read_event_done(DBPROCESS* dbproc) {
  DbDone* d = &dbproc->done;
  *d = DbDone{};
  uint16_t st, cmd;
  int32_t count;
  if (!read_done_fields(dbproc, &st, &cmd, &count)) return 0;
  const bool stray = stray_ack(dbproc, st);
  d->acked = stray;
  d->ended = !stray;
  d->token_after_read = stray;
  return stray ? db__next_token(dbproc) : 1;
}

}  // namespace

// A DONE.  It never fetches the server character set: the query would
// replace the result the caller is still reading (its columns, rows, count
// and messages).  That stays pending and runs when the connection starts
// its next command (db__charset_pending).
RETCODE dbdone(DBPROCESS* dbproc) {
  if (!dbproc) return db__procchk(dbproc);
  DbDone* d = &dbproc->done;
  *d = DbDone{};
  bool prevvalid = (dbproc->donestatus & DONE_COUNT) != 0;
  int32_t prevcount = dbproc->donecount;
  uint16_t st, cmd;
  int32_t count;
  if (!read_done_fields(dbproc, &st, &cmd, &count)) return 0;
  dbproc->donecmd = cmd;
  dbproc->donecount = count;
  bool acked = (st & DONE_ATTN) != 0;
  // An acknowledgement of an attention that the interrupt or time-out
  // logic did not send is passed over.
  if (stray_ack(dbproc, st)) {
    dbproc->donestatus = st;
    d->acked = true;
    return db__next_token(dbproc);
  }
  d->ended = true;
  // The DONE of an event notification leaves the batch as it is; the token
  // after it is read by whoever goes on.
  if (st & DONE_EVENT) {
    dbproc->donestatus = st;
    d->token_after_read = false;
    return 1;
  }
  // While an attention waits for its acknowledgement, more always follows.
  bool attnsent = dbproc->attnsent;
  if (attnsent && !acked) st |= DONE_MORE;
  const bool more = (st & DONE_MORE) != 0;
  db__answer_goes_on(dbproc, more);
  if (attnsent && acked) {
    dbproc->status &= ~DBST_INTERRUPTED;
    dbproc->attnsent = false;
  }
  if (!(st & DONE_COUNT) && prevvalid) {
    dbproc->donecount = prevcount;
    st |= DONE_COUNT;
  }
  dbproc->donestatus = st;
  if (!more && (dbproc->pending & 8)) {
    if (!db__realloc_bufs(dbproc)) return 0;
    dbproc->pending &= static_cast<uint16_t>(~8);
  }
  d->token_after_read = more;
  return more ? db__next_token(dbproc) : 1;
}

// A DONEPROC: the procedure's results end when it says no more follow
// (and acknowledges nothing).
RETCODE dbdoneproc(DBPROCESS* dbproc, int* ended) {
  if (!dbproc) return db__procchk(dbproc);
  DbDone* d = &dbproc->done;
  *d = DbDone{};
  if (ended) *ended = 0;
  uint16_t st, cmd;
  int32_t count;
  if (!read_done_fields(dbproc, &st, &cmd, &count)) return 0;
  if (st & DONE_COUNT) {
    dbproc->donecount = count;
    dbproc->donestatus |= DONE_COUNT;
  }
  bool acked = (st & DONE_ATTN) != 0;
  if (dbproc->attnsent) {
    if (!acked) {
      st |= DONE_MORE;
      dbproc->donestatus |= DONE_MORE;
    } else {
      d->acked = true;
    }
  }
  if (!(st & DONE_MORE) && !acked) {
    db__answer_goes_on(dbproc, false);
    dbproc->donestatus = static_cast<uint16_t>((dbproc->donestatus & ~DONE_MORE) | (st & ~DONE_MORE));
    d->ended = true;
    d->token_after_read = false;
    if (ended) *ended = 1;
    return 1;
  }
  if (!acked) db__answer_goes_on(dbproc, true);
  return db__next_token(dbproc);
}

namespace {

// Reads a DONEINPROC, its count kept when `keepcount` (dbdoneinproc).
RETCODE dbslurpdninpr(DBPROCESS* dbproc, int keepcount) {
  DbDone* d = &dbproc->done;
  *d = DbDone{};
  uint16_t st, cmd;
  int32_t count;
  if (!read_done_fields(dbproc, &st, &cmd, &count)) return 0;
  if (keepcount && (st & DONE_COUNT)) {
    dbproc->donecount = count;
    dbproc->donestatus |= DONE_COUNT;
  }
  if (st & DONE_ATTN) {
    dbproc->attnsent = false;
    bool interrupted = (dbproc->status & DBST_INTERRUPTED) != 0;
    d->acked = !interrupted;
    if (!(st & DONE_MORE)) {
      dbproc->donestatus = st;
      db__answer_goes_on(dbproc, false);
      dbproc->status &= ~DBST_INTERRUPTED;
      if (interrupted) {
        d->ended = true;
        d->token_after_read = false;
        return 1;
      }
    }
  } else {
    dbproc->donestatus |= DONE_MORE;
  }
  return db__next_token(dbproc);
}

}  // namespace

// A DONEINPROC, its count kept when `keepcount`.  One that acknowledges
// the attention the interrupt logic sent, with no more results to follow,
// ends the batch: nothing follows it.
RETCODE dbdoneinproc(DBPROCESS* dbproc, int keepcount) {
  if (!dbproc) return db__procchk(dbproc);
  return dbslurpdninpr(dbproc, keepcount);
}

namespace {

// An OFFSET token: its type and offset appended to the connection's offset
// list, then the next token read.
int dbsvoff(DBPROCESS* dbproc) {
  assert(dbproc->token == TK_OFFSET);
  dboffset* o = offnew();
  if (!o) return db__dead_error(dbproc, DBERR_NOMEM, DBSEV_RESOURCE);
  dboffset** tail = &dbproc->offsets;
  while (*tail) tail = &(*tail)->next;
  *tail = o;
  return db__get16(dbproc, &o->type) && db__get16(dbproc, &o->offset) && db__next_token(dbproc);
}

// The DbEnds bit of a DONE-kind token's kind; kEndsNone for any other.
constexpr unsigned char end_bit(DbMet met) {
  switch (met) {
    case DbMet::kDone: return kEndsDone;
    case DbMet::kDoneProc: return kEndsDoneProc;
    case DbMet::kDoneInProc: return kEndsDoneInProc;
    default: return kEndsNone;
  }
}

// Reads a DONE-kind token the reading takes as an end and tells `r` what
// it did: whether it ended a command (a DONE that acknowledges nothing, a
// DONEPROC that ended the procedure's results or follows a return status,
// a DONEINPROC that ended the batch), acknowledged an attention, and
// whether the token after it was already read.
int read_end(DBPROCESS* dbproc, DbRead& r) {
  int ok = 0;
  switch (r.met) {
    case DbMet::kDone: ok = r.notification ? read_event_done(dbproc) : dbdone(dbproc); break;
    case DbMet::kDoneProc: ok = dbdoneproc(dbproc, nullptr); break;
    default: ok = dbdoneinproc(dbproc, r.keep_count ? 1 : 0); break;
  }
  if (!ok) return 0;
  const DbDone& d = dbproc->done;
  assert(!(d.acked && d.ended) && (d.token_after_read || d.ended));
  bool end = d.ended || (r.met == DbMet::kDoneProc && !d.acked && r.status_seen);
  r.acked = d.acked;
  r.token_after_read = d.token_after_read;
  r.met = end ? DbMet::kEnd : DbMet::kDoneRead;
  return 1;
}

// Reads the current token for every caller alike: 1, or 0 when the stream
// failed (the reader that failed raised the error).
int read_shared(DBPROCESS* dbproc, DbRead& r) {
  switch (r.met) {
    case DbMet::kMessage: case DbMet::kExtMessage: return db__read_message(dbproc);
    case DbMet::kEnvChange: return db__envchange(dbproc);
    case DbMet::kReturnStatus:
      if (!dbsvretstat(dbproc)) return 0;
      r.status_seen = true;
      return 1;
    case DbMet::kReturnValue: return dbsvretval(dbproc);
    case DbMet::kEvent: return db__handle_event(dbproc);
    case DbMet::kOffset: return dbsvoff(dbproc);
    default:
      // A rule reads its own tokens: asked to read one here, the reader
      // takes it as out of place.
      assert(false && "a rule asked the reader to read a token of its own");
      db__badtoken(dbproc);
      return 0;
  }
}

}  // namespace

// A RETURNSTATUS: the status of the procedure that ran.
RETCODE dbsvretstat(DBPROCESS* dbproc) {
  if (!dbproc) return db__procchk(dbproc);
  int32_t st;
  if (!db__get32(dbproc, &st)) return 0;
  dbproc->retstatus = st;
  dbproc->hasretstat = 1;
  return db__next_token(dbproc);
}

DbStep db__result_end(DBPROCESS* dbproc) {
  dbproc->status &= ~DBST_ROWS;
  if (dbproc->donestatus & DONE_ERROR) {
    db__raise(dbproc, DBERR_SRVERR, DBSEV_SERVER);
    return DbStep::kFailed;
  }
  return db__stop_checked(dbproc);
}

namespace {

// Whether `by` may move a batch from `from` to `to` (DbMover): a cancelled
// batch is only ever reported, a procedure call is never cancelled by
// dropping an answer, no batch starts while another is under way.
[[maybe_unused]] constexpr bool may_move(DbPhase from, DbPhase to, DbMover by) {
  using P = DbPhase;
  switch (by) {
    case DbMover::kOpen: return to == P::kIdle;
    case DbMover::kSend: return (from == P::kIdle || from == P::kPending) && to == P::kPending;
    case DbMover::kRpcInit: return from == P::kIdle && to == P::kRpcInit;
    case DbMover::kRpcSend:
    case DbMover::kCharsetQuery: return from == P::kRpcInit && to == P::kPending;
    case DbMover::kReader:
      return (from == P::kIdle || from == P::kPending) && (to == P::kIdle || to == P::kPending);
    case DbMover::kCancel:
      return ((from == P::kRpcInit || from == P::kIdle || from == P::kPending) && to == P::kIdle) ||
             (from == P::kPending && to == P::kCancelled);
    case DbMover::kReport: return from == P::kCancelled && to == P::kIdle;
  }
  return false;
}

}  // namespace

bool db__phase_agrees(const DBPROCESS* dbproc) {
  return (dbproc->phase == DbPhase::kRpcInit) == (dbproc->rpc != nullptr);
}

void db__set_phase(DBPROCESS* dbproc, DbPhase to, DbMover by) {
  assert(may_move(dbproc->phase, to, by));
  (void)by;
  dbproc->phase = to;
  assert(db__phase_agrees(dbproc));
}

void db__answer_goes_on(DBPROCESS* dbproc, bool more, DbMover by) {
  if (dbproc->phase == DbPhase::kIdle || dbproc->phase == DbPhase::kPending)
    db__set_phase(dbproc, more ? DbPhase::kPending : DbPhase::kIdle, by);
}

int db__read_stream(DBPROCESS* dbproc, DbRead& r) {
  assert(r.rule != nullptr && db__phase_agrees(dbproc));
  const bool level7 = dbproc->protolevel >= 7;
  for (;;) {
    [[maybe_unused]] const int64_t before = dbproc->net->consumed;
    r.token = dbproc->token;
    r.met = kind_of(r.token, level7);
    // An end is read first: the rule's one question is about what it did.
    const bool end = (r.ends & end_bit(r.met)) != 0;
    if (end && !read_end(dbproc, r)) return 0;
    const DbStep step = r.rule(dbproc, r);
    assert(!end || step == DbStep::kRead || step == DbStep::kStop || step == DbStep::kFailed);
    if (step == DbStep::kRead) {
      if (!end) {
        if (!read_shared(dbproc, r)) return 0;
      } else if (!r.token_after_read) {
        // Past an end whose next token is still unread (the DONE of an
        // event notification), reading goes on from that token; never past
        // the batch's last DONE.
        assert(db__busy(dbproc));
        if (!db__next_token(dbproc)) return 0;
      }
    }
    switch (step) {
      case DbStep::kRead:
      case DbStep::kTaken:
        // Every token read moves the stream on: no rule reads for ever.
        assert(dbproc->net->consumed > before);
        continue;
      case DbStep::kStop: return 1;
      case DbStep::kBad: db__badtoken(dbproc); return 0;
      case DbStep::kFailed: return 0;
    }
  }
}
