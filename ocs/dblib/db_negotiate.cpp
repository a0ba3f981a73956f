// The server's login answer: the login acknowledgement, the negotiation
// messages (encrypted passwords, challenge, security labels) with their
// parameter formats, and the capability exchange.
#include <cerrno>
#include <cstring>
#include <vector>

#include "comnlib/comn_alloc.h"
#include "dblib/db_encrypt.h"
#include "db_internal.h"

namespace {

constexpr unsigned char kVarbinary = 37;
constexpr unsigned char kVarchar = 39;

// Marks the connection dead and raises `err` (DBSEV_COMM unless given).
int fail_dead(DBPROCESS* dbproc, int err, int sev = DBSEV_COMM) { return db__dead_error(dbproc, err, sev); }

}  // namespace

int db__read_paramfmt(DBPROCESS* dbproc, int* nparams, dbparam** params) {
  uint16_t len;
  int16_t count;
  *nparams = 0;
  if (!db__getu16(dbproc, &len) || !db__get16(dbproc, &count)) return 0;
  dbparam** tail = params;
  while (*tail) tail = &(*tail)->next;
  for (int i = 0; i < count; ++i) {
    auto* p = static_cast<dbparam*>(db__alloc(dbproc, sizeof(dbparam)));
    if (!p) return 0;
    *tail = p;
    tail = &p->next;
    unsigned char nl, loclen;
    if (!db__getbyte(dbproc, &nl) || !db__read_name(dbproc, nl, p->name, sizeof p->name)) return 0;
    p->namelen = static_cast<unsigned char>(std::strlen(p->name));
    if (!db__getbyte(dbproc, &p->status) || !db__get32(dbproc, &p->usertype) ||
        !db__getbyte(dbproc, &p->type))
      return 0;
    if (db__varytype(p->type)) {
      unsigned char ml;
      if (p->type == 34 || p->type == 35) {
        if (!db__get32(dbproc, &p->maxlen)) return 0;
      } else {
        if (!db__getbyte(dbproc, &ml)) return 0;
        p->maxlen = ml;
      }
      if (p->type == 106 || p->type == 108) {
        unsigned char prec, scale;
        if (!db__getbyte(dbproc, &prec) || !db__getbyte(dbproc, &scale)) return 0;
        p->precision = prec;
        p->scale = scale;
      }
    } else {
      p->maxlen = db__typelen(dbproc, p->type);
      if (p->maxlen < 0) return 0;
    }
    if (!db__getbyte(dbproc, &loclen) || !db__discard(dbproc, loclen)) return 0;
  }
  *nparams = count;
  return 1;
}

int db__read_params(DBPROCESS* dbproc, int count, dbparam* params) {
  int n = 0;
  for (dbparam* p = params; p && n < count; p = p->next, ++n) {
    int32_t len = p->maxlen;
    if (db__varytype(p->type)) {
      if (p->type == 34 || p->type == 35) {
        if (!db__get32(dbproc, &len)) return 0;
      } else {
        unsigned char l;
        if (!db__getbyte(dbproc, &l)) return 0;
        len = l;
      }
    }
    if (len < 0 || len > 65536) return fail_dead(dbproc, DBERR_BADTOKEN);
    p->datalen = len;
    if (len > 0) {
      // An exact numeric is kept as the return values are: precision and
      // scale, then its bytes, 35 in all.
      const bool numeric = p->type == MERNUMERIC || p->type == MERDECIMAL;
      if (numeric && len > 33) return fail_dead(dbproc, DBERR_BADTOKEN);
      const int32_t size = numeric ? 35 : len;
      p->data = static_cast<BYTE*>(db__alloc(dbproc, static_cast<std::size_t>(size)));
      if (!p->data) return 0;
      BYTE* at = p->data;
      if (numeric) {
        at[0] = static_cast<BYTE>(p->precision);
        at[1] = static_cast<BYTE>(p->scale);
        at += 2;
        p->datalen = size;
      }
      if (!recvserver(dbproc, at, len)) return 0;
    }
  }
  return 1;
}

namespace {

// Reads a MSG token's header into a new current negotiation message, then
// the next token; `params` tells whether its parameters follow.
int read_msg(DBPROCESS* dbproc, bool* params) {
  dbproc->curmsg = msgfree(dbproc->curmsg);
  dbnegmsg* msg = msgnew();
  if (!msg) {
    dbsetdead(dbproc);
    db__raise(dbproc, DBERR_NOMEM, DBSEV_RESOURCE, errno);
    return 0;
  }
  dbproc->curmsg = msg;
  unsigned char len, status;
  if (!db__getbyte(dbproc, &len) || !db__getbyte(dbproc, &status) || !db__get16(dbproc, &msg->id))
    return 0;
  if (len > 3 && !db__discard(dbproc, len - 3)) return 0;
  *params = (status & 1) != 0;
  return db__next_token(dbproc);
}

// Fails the negotiation: the connection is dead, DBERR_NEGLOGIN raised.
DbStep neg_failed(DBPROCESS* dbproc) {
  fail_dead(dbproc, DBERR_NEGLOGIN);
  return DbStep::kFailed;
}

// A negotiation message: MSG, then PARAMFMT and PARAMS when the MSG says
// parameters follow; reading stops after it.
struct MsgRead : DbRead {
  MsgRead() : DbRead(rule, kEndsNone, false) {}
  DbMet want = DbMet::kNegMessage;  // the token that must come next
  static DbStep rule(DBPROCESS* dbproc, DbRead& base);
};

DbStep MsgRead::rule(DBPROCESS* dbproc, DbRead& base) {
  auto& r = static_cast<MsgRead&>(base);
  if (r.met != r.want) return neg_failed(dbproc);
  bool params = true;
  switch (r.met) {
    case DbMet::kNegMessage: if (!read_msg(dbproc, &params)) return DbStep::kFailed; break;
    case DbMet::kParamFmt: {
      int count = 0;
      if (!db__read_paramfmt(dbproc, &count, &dbproc->curmsg->params) || !db__next_token(dbproc))
        return DbStep::kFailed;
      dbproc->curmsg->nparams = static_cast<int16_t>(count);
      break;
    }
    default:
      if (!db__read_params(dbproc, dbproc->curmsg->nparams, dbproc->curmsg->params) ||
          !db__next_token(dbproc))
        return DbStep::kFailed;
      params = false;
      break;
  }
  if (!params) return DbStep::kStop;
  r.want = r.met == DbMet::kNegMessage ? DbMet::kParamFmt : DbMet::kParams;
  return DbStep::kTaken;
}

// Reads one MSG token with its parameters into the connection's current
// negotiation message, then the next token.
int dbsvmsg(DBPROCESS* dbproc) {
  MsgRead r;
  return db__read_stream(dbproc, r);
}

// Sends a client MSG token: message `id` with status 1 (a PARAMFMT and a
// PARAMS token follow).
int db__send_msg(DBPROCESS* dbproc, int id) {
  BYTE b[5] = {TK_MSG, 3, 1, static_cast<BYTE>(id >> 8), static_cast<BYTE>(id & 0xff)};
  return sendserver(dbproc, b, 5, PKT_NORMAL);
}

struct OutParam {
  unsigned char type;
  const BYTE* data;
  int len;
};

// Sends PARAMFMT and PARAMS for unnamed varchar/varbinary parameters of
// maximum length 255.
int send_params(DBPROCESS* dbproc, const OutParam* ps, int n) {
  std::vector<DbSendParam> params(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    DbSendParam& p = params[static_cast<std::size_t>(i)];
    p.type = ps[i].type;
    p.maxlen = 255;
    p.datalen = ps[i].len > 255 ? 255 : ps[i].len;
    p.value = ps[i].data;
  }
  return db__send_paramfmt(dbproc, params.data(), n, PKT_NORMAL) &&
         db__send_params(dbproc, params.data(), n, PKT_NORMAL);
}

// Sends MSG 2: the login password encrypted with the key, one VARBINARY
// parameter.  A failed encryption marks the connection dead and raises
// 20222.
int db__send_logpasswd(DBPROCESS* dbproc, LOGINREC* login, const BYTE* key, int keylen) {
  const unsigned char* rec = login->rec;
  BYTE enc[33];
  int enclen = 0;
  if (!db__encrypt_handler(dbproc, reinterpret_cast<const char*>(rec + L_PWD), rec[L_PWD + 30], key,
                           keylen, enc, sizeof enc, &enclen))
    return fail_dead(dbproc, DBERR_ENCRYPT, DBSEV_LOCAL);
  OutParam p{kVarbinary, enc, enclen};
  return db__send_msg(dbproc, 2) && send_params(dbproc, &p, 1);
}

// Sends MSG 3 when the login holds remote passwords: per entry the server
// name (VARCHAR) and its password encrypted with the key (VARBINARY).  A
// failed encryption marks the connection dead and raises 20222.
int db__send_rempasswd(DBPROCESS* dbproc, LOGINREC* login, const BYTE* key, int keylen) {
  const unsigned char* rec = login->rec;
  int used = rec[L_RPWLEN];
  if (used <= 0) return 1;
  OutParam ps[128];
  BYTE encs[64][33];
  int n = 0, k = 0;
  int pos = 0;
  while (pos + 2 <= used && k < 64) {
    int sl = rec[L_RPW + pos];
    if (pos + 1 + sl + 1 > used) break;
    const BYTE* server = rec + L_RPW + pos + 1;
    int pl = rec[L_RPW + pos + 1 + sl];
    if (pos + 2 + sl + pl > used) break;
    const char* pw = reinterpret_cast<const char*>(rec + L_RPW + pos + 2 + sl);
    int el = 0;
    if (!db__encrypt_handler(dbproc, pw, pl, key, keylen, encs[k], 33, &el))
      return fail_dead(dbproc, DBERR_ENCRYPT, DBSEV_LOCAL);
    ps[n++] = OutParam{kVarchar, server, sl};
    ps[n++] = OutParam{kVarbinary, encs[k], el};
    ++k;
    pos += 2 + sl + pl;
  }
  return db__send_msg(dbproc, 3) && send_params(dbproc, ps, n);
}

// Sends the encrypted passwords: MSG 2, and MSG 3 when remote passwords
// exist.
int db__send_passwd(DBPROCESS* dbproc, LOGINREC* login, const BYTE* key, int keylen) {
  return db__send_logpasswd(dbproc, login, key, keylen) &&
         db__send_rempasswd(dbproc, login, key, keylen);
}

// The answer to a challenge, MSG 5, is computed by the login's
// challenge-response routine; no such routine can be installed, so the
// answer fails: the connection is marked dead and 20223 raised.
int db__send_resp(DBPROCESS* dbproc, LOGINREC*) {
  return fail_dead(dbproc, DBERR_CHALLENGE, DBSEV_LOCAL);
}

// The DONE that ends a negotiation message: read, and reading stops there;
// any other token (a DONEPROC or DONEINPROC unread) fails the negotiation.
DbStep msg_done_rule(DBPROCESS* dbproc, DbRead& r) {
  switch (r.met) {
    case DbMet::kEnd: case DbMet::kDoneRead: return DbStep::kStop;
    default: return neg_failed(dbproc);
  }
}

int read_msg_done(DBPROCESS* dbproc) {
  DbRead r(msg_done_rule, kEndsDone, false);
  return db__read_stream(dbproc, r);
}

// What acting on a message leaves to do: the next message (kNextMsg), or
// nothing (1; 0 when it failed).
constexpr int kNextMsg = 2;

// Acts on the current negotiation message; the token after it is current.
int handle_one_msg(DBPROCESS* dbproc, LOGINREC* login) {
  dbnegmsg* msg = dbproc->curmsg;
  unsigned char bits = login->rec[L_SECLOGIN];
  switch (msg->id) {
    case 1: {
      if (!(bits & 1) || msg->nparams != 1 || !msg->params) return fail_dead(dbproc, DBERR_NEGLOGIN);
      dbparam* key = msg->params;
      if (bits & 6) {
        comn_free(dbproc->savedkey);
        dbproc->savedkey = static_cast<BYTE*>(comn_malloc(static_cast<std::size_t>(key->datalen) + 1));
        if (!dbproc->savedkey) return fail_dead(dbproc, DBERR_NOMEM, DBSEV_RESOURCE);
        if (key->datalen > 0) std::memcpy(dbproc->savedkey, key->data, static_cast<std::size_t>(key->datalen));
        dbproc->savedkeylen = static_cast<unsigned char>(key->datalen);
        return kNextMsg;
      }
      if (!read_msg_done(dbproc)) return 0;
      if (!db__send_passwd(dbproc, login, key->data, key->datalen)) return 0;
      if (!sendeom(dbproc, PKT_NORMAL, 0)) return 0;
      return db__next_token(dbproc);
    }
    case 4:
      if (!(bits & 2) || msg->nparams != 1) return fail_dead(dbproc, DBERR_NEGLOGIN);
      if (!read_msg_done(dbproc)) return 0;
      return db__send_resp(dbproc, login);
    case 6:
      if (!(bits & 4) || msg->nparams != 0) return fail_dead(dbproc, DBERR_NEGLOGIN);
      if (!read_msg_done(dbproc)) return 0;
      if (dbproc->savedkey) {
        if (!db__send_passwd(dbproc, login, dbproc->savedkey, dbproc->savedkeylen)) return 0;
      }
      if (!db__label_hndlr(dbproc, login) || !db__send_labels(dbproc, login)) return 0;
      return db__next_token(dbproc);
    default:
      return fail_dead(dbproc, DBERR_MSGID);
  }
}

// Acts on the current negotiation message and on each that follows a key
// kept (MSG 1 while labels or a challenge may follow): a run of them is
// read in this loop, however long.  The token after the last is current.
int db__handle_msg(DBPROCESS* dbproc, LOGINREC* login) {
  for (;;) {
    const int done = handle_one_msg(dbproc, login);
    if (done != kNextMsg) return done;
    if (dbproc->token != TK_MSG) return fail_dead(dbproc, DBERR_NEGLOGIN);
    if (!dbsvmsg(dbproc)) return 0;
  }
}

}  // namespace

int com_initialize_wire_strings(DBPROCESS*, const char* pwd, int pwdlen, const BYTE* key,
                                int keylen, BYTE* out, int* outlen) {
  *outlen = 0;
  return com__string_initialize(key, keylen, pwd, pwdlen, out, outlen);
}

int com_uninitialize_wire_text(DBPROCESS*, const BYTE* in, int inlen, const BYTE* key, int keylen,
                               char* pwd, int* pwdlen) {
  *pwdlen = 0;
  return com__string_uninitialize(key, keylen, in, inlen, pwd, pwdlen);
}

int db__encrypt_handler(DBPROCESS* dbproc, const char* pwd, int pwdlen, const BYTE* key, int keylen,
                        BYTE* out, int outsize, int* outlen) {
  *outlen = 0;
  if (outsize < 33) return 0;
  return com_initialize_wire_strings(dbproc, pwd, pwdlen, key, keylen, out, outlen);
}

int db__label_hndlr(DBPROCESS*, LOGINREC*) { return 1; }

int db__send_labels(DBPROCESS* dbproc, LOGINREC* login) {
  if (!login->labels) return fail_dead(dbproc, DBERR_NEGLOGIN);
  int n = 0;
  for (dblabel* l = login->labels; l; l = l->next) ++n;
  if (!db__send_msg(dbproc, 7)) return 0;
  std::vector<DbSendParam> params;
  for (dblabel* l = login->labels; l; l = l->next) {
    DbSendParam p;
    p.name = l->name;
    p.type = kVarchar;
    p.maxlen = 255;
    p.datalen = static_cast<int32_t>(std::strlen(l->value));
    p.value = reinterpret_cast<const BYTE*>(l->value);
    params.push_back(std::move(p));
  }
  if (!db__send_paramfmt(dbproc, params.data(), n, PKT_NORMAL) ||
      !db__send_params(dbproc, params.data(), n, PKT_NORMAL))
    return 0;
  // The labels stay with the login record (freed by dbloginfree): another
  // login with it, or a redirected one, sends them again.
  return sendeom(dbproc, PKT_NORMAL, 0);
}

int db__read_login_ack(DBPROCESS* dbproc) {
  uint16_t len;
  unsigned char status, ver[4], nl;
  if (!db__getu16(dbproc, &len) || !db__getbyte(dbproc, &status) || !recvserver(dbproc, ver, 4))
    return 0;
  int level = 0;
  if (ver[0] == 4 && ver[1] == 0) level = 3;
  else if (ver[0] == 4 && ver[1] == 2) level = 4;
  else if (ver[0] == 4 && ver[1] == 6) level = 5;
  else if (ver[0] == 4 && ver[1] == 9) level = 6;
  else if (ver[0] == 5 && ver[1] == 0) level = 7;
  if (level == 0) return fail_dead(dbproc, DBERR_PROTOCOL);
  dbproc->protolevel = level;
  if (!db__getbyte(dbproc, &nl) || !db__discard(dbproc, nl + 4)) return 0;
  int used = 1 + 4 + 1 + nl + 4;
  if (len > used && !db__discard(dbproc, len - used)) return 0;
  if (level < 7) {
    dbproc->ackstatus = 5;
  } else {
    if (status != 5 && status != 6 && status != 7) return fail_dead(dbproc, DBERR_NEGLOGIN);
    dbproc->ackstatus = status;
  }
  return db__next_token(dbproc);
}

namespace {

// The negotiation: a message, then messages and environment changes up to
// a login acknowledgement (another message follows one of status 7) or a
// DONE, which the login answer's reader reads.
struct NegRead : DbRead {
  explicit NegRead(LOGINREC* l) : DbRead(rule, kEndsNone, false), login(l) {}
  LOGINREC* login;
  bool want_msg = true;  // a negotiation message comes next
  static DbStep rule(DBPROCESS* dbproc, DbRead& base);
};

DbStep NegRead::rule(DBPROCESS* dbproc, DbRead& base) {
  auto& r = static_cast<NegRead&>(base);
  if (r.want_msg) {  // dbsvmsg refuses any other token
    r.want_msg = false;
    return dbsvmsg(dbproc) && db__handle_msg(dbproc, r.login) ? DbStep::kTaken : DbStep::kFailed;
  }
  switch (r.met) {
    case DbMet::kReturnStatus: case DbMet::kReturnValue: case DbMet::kEvent: case DbMet::kOffset:
    case DbMet::kDoneProc: case DbMet::kDoneInProc:
      return DbStep::kBad;  // nothing of a procedure's results; the login answer's reader reads its end
    case DbMet::kLoginAck:
      if (!db__read_login_ack(dbproc)) return DbStep::kFailed;
      if (dbproc->ackstatus != 7) return DbStep::kStop;
      r.want_msg = true;
      return DbStep::kTaken;
    case DbMet::kDone:
      dbproc->ackstatus = 6;
      return DbStep::kStop;
    default:
      return db__shared_step(r.met);
  }
}

}  // namespace

int db__negotiate(DBPROCESS* dbproc, LOGINREC* login) {
  NegRead r(login);
  return db__read_stream(dbproc, r);
}

int dbsvlogin(DBPROCESS* dbproc, LOGINREC* login) {
  if (!db__read_login_ack(dbproc)) return 0;
  if (dbproc->ackstatus == 7) return db__negotiate(dbproc, login);
  return 1;
}

const BYTE kCapabilityToken[21] = {TK_CAPABILITY, 0x00, 0x12,
                                   0x01, 0x07, 0x00, 0x60, 0x81, 0xCF, 0xFF, 0xFE, 0x3E,
                                   0x02, 0x07, 0x00, 0x00, 0x00, 0x78, 0xC0, 0x00, 0x0E};

int db__set_capability(DBPROCESS* dbproc, int type, const BYTE mask[7]) {
  if (type != 1 && type != 2) return 0;
  if (!dbproc->capmasks) {
    dbproc->capmasks = static_cast<BYTE*>(comn_calloc(1, 14));
    if (!dbproc->capmasks) return fail_dead(dbproc, DBERR_NOMEM, DBSEV_RESOURCE);
  }
  std::memcpy(dbproc->capmasks + (type == 1 ? 0 : 7), mask, 7);
  return 1;
}

int db__send_capability(DBPROCESS* dbproc) {
  if (!db__set_capability(dbproc, 1, kCapabilityToken + 5) ||
      !db__set_capability(dbproc, 2, kCapabilityToken + 14))
    return 0;
  return sendserver(dbproc, kCapabilityToken, sizeof kCapabilityToken, PKT_LOGIN);
}

int db__handle_capability(DBPROCESS* dbproc) {
  uint16_t len;
  if (!db__getu16(dbproc, &len)) return 0;
  if (len != 18) return fail_dead(dbproc, DBERR_CAPABILITIES);
  for (int i = 0; i < 2; ++i) {
    unsigned char type, l, mask[7];
    if (!db__getbyte(dbproc, &type) || !db__getbyte(dbproc, &l)) return 0;
    if (type != 1 && type != 2) return fail_dead(dbproc, DBERR_CAPTYPE);
    if (l != 7) return fail_dead(dbproc, DBERR_CAPABILITIES);
    if (!recvserver(dbproc, mask, 7) || !db__set_capability(dbproc, type, mask)) return 0;
  }
  return db__next_token(dbproc);
}
