// Options: the 33 numbered options of a connection, the "set" texts queued
// for the server options, and sending them before the next batch.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comnlib/comn_alloc.h"
#include "db_internal.h"

namespace {

struct OptionDef {
  const char* name;
  uint16_t flags;  // 1 client side, 2 parameter, 4 on by default, 8 one value
};

const OptionDef kOptions[DBNUMOPTIONS] = {
    {"parseonly", 8},       {"estimate", 8},     {"showplan", 8},     {"noexec", 8},
    {"arithignore", 8},     {"nocount", 8},      {"arithabort", 8},   {"textlimit", 1 | 2 | 8},
    {"browse", 8},          {"offsets", 2},      {"statistics", 2},   {"errlvl", 2 | 8},
    {"confirm", 8},         {"spid", 8},         {"buffer", 1 | 2 | 8}, {"noautofree", 1 | 8},
    {"rowcount", 2 | 8},    {"textsize", 2 | 8}, {"language", 2 | 8}, {"dateformat", 2 | 8},
    {"prpad", 1 | 2 | 4 | 8}, {"prcolsep", 1 | 2 | 4 | 8}, {"prlinelen", 1 | 2 | 4 | 8},
    {"prlinesep", 1 | 2 | 4 | 8}, {"lfconvert", 1 | 8}, {"datefirst", 2 | 8}, {"chained", 8},
    {"fipsflagger", 8},     {"transaction isolation level", 2 | 8}, {"auth", 2 | 8},
    {"identity_insert", 2 | 8}, {"no_identity_column", 1 | 2}, {"cnv_date2char_short", 1 | 8},
};

bool client_side(int opt) { return kOptions[opt].flags & 1; }
bool has_param(int opt) { return kOptions[opt].flags & 2; }
bool one_value(int opt) { return kOptions[opt].flags & 8; }

// Options whose text is the name and the parameter alone, without "on" or
// "off".
bool name_param(int opt) {
  return opt == 16 || opt == 17 || opt == 18 || opt == 19 || opt == 25 || opt == 28;
}

// Queues the option's "set" text and a blank in the command buffer.  Only
// complete statements are queued: a parameter option without a parameter
// has no text to send, and queues nothing.
int optstring(DBPROCESS* dbproc, int opt, bool on, const char* param) {
  if (client_side(opt)) return 1;
  if (has_param(opt) && (!param || !*param)) return 1;
  std::string text = "set ";
  text += kOptions[opt].name;
  if (!has_param(opt)) {
    text += on ? " on" : " off";
  } else if (name_param(opt)) {
    text += " ";
    text += param;
  } else {
    text += " ";
    text += param;
    text += on ? " on" : " off";
  }
  text += "\n";
  dbstring* node = strnew();
  if (!node || !savestr(dbproc, node, text.data(), static_cast<int>(text.size()))) {
    comn_free(node);
    return 0;
  }
  if (!dbproc->optcmd) dbproc->optcmd = node;
  else strlast(dbproc->optcmd)->next = node;
  return dbcmd(dbproc, " ") == SUCCEED;
}

bool param_matches(const dbstring* p, const char* param) {
  if (!param) return false;
  std::size_t n = std::strlen(param);
  return static_cast<std::size_t>(p->len) == n && std::memcmp(p->data, param, n) == 0;
}

// Appends a parameter node holding `len` bytes.
int add_param(DBPROCESS* dbproc, dboption* o, const char* bytes, int len) {
  dbstring* node = init_param(dbproc, bytes, len);
  if (!node) return 0;
  if (!o->params) o->params = node;
  else strlast(o->params)->next = node;
  return 1;
}

// The default parameter of the options on by default (the print options
// prpad, prcolsep, prlinelen, prlinesep); none for the others.
const dbstring* default_params(int opt) {
  static char pad[] = " ", colsep[] = " ", linelen[] = "80", linesep[] = "\n";
  static const dbstring defaults[4] = {{pad, 1, nullptr}, {colsep, 1, nullptr},
                                       {linelen, 2, nullptr}, {linesep, 1, nullptr}};
  return opt >= 20 && opt <= 23 ? &defaults[opt - 20] : nullptr;
}

int param_number(const dboption& o) {
  if (!o.params || o.params->len <= 0) return 0;
  std::string s(o.params->data, static_cast<std::size_t>(o.params->len));
  return std::atoi(s.c_str());
}

// Checks the option number and the server's support for it.
bool option_allowed(DBPROCESS* dbproc, int opt) {
  if (opt < 0 || opt >= DBNUMOPTIONS) {
    db__raise(dbproc, DBERR_BADOPTION, DBSEV_REFUSED);
    return false;
  }
  int level = dbproc->protolevel;
  if (((opt == 7 || opt == 17) && level == 1) || ((opt == 18 || opt == 19) && level < 4)) {
    db__raise(dbproc, DBERR_OPTIONSERVER, DBSEV_REFUSED);
    return false;
  }
  if (opt >= 26 && opt <= 31 && level < 7) {
    db__raise(dbproc, Db__GlobalRec.version == 2 ? DBERR_OPTIONSERVER : DBERR_BADOPTION, DBSEV_REFUSED);
    return false;
  }
  return true;
}

int dboffopt(DBPROCESS* dbproc, int opt, const char* param);

int dbonopt(DBPROCESS* dbproc, int opt, const char* param, int int_param) {
  dboption& o = dbproc->options[opt];
  if (o.set) {
    if (!has_param(opt)) return SUCCEED;
    if (!one_value(opt)) {
      for (dbstring* p = o.params; p; p = p->next)
        if (param_matches(p, param)) return SUCCEED;
    }
  }
  if (has_param(opt)) {
    bool allow_missing = (opt == 21 || opt == 23) && int_param == -1;
    if (!param && !allow_missing) {
      db__raise(dbproc, DBERR_NULLOPTARG, DBSEV_PROGRAM);
      return FAIL;
    }
    if (one_value(opt) && o.set) dboffopt(dbproc, opt, nullptr);
    int ok;
    if (opt == 20) {
      ok = add_param(dbproc, &o, param, int_param == 0 || !param || !*param ? 0 : 1);
    } else if (opt == 21 || opt == 23) {
      if (int_param == -1) {
        ok = add_param(dbproc, &o, opt == 21 ? " " : "\n", 1);
      } else if (int_param < 1) {
        char text[256];
        std::snprintf(text, sizeof text, "%d is an illegal value for the %s parameter of %s.",
                      int_param, "int_param", "dbsetopt()");
        db__raise(dbproc, DBERR_BADVALUE, DBSEV_NOTE, -1, text);
        return FAIL;
      } else {
        int n = static_cast<int>(std::strlen(param));
        ok = add_param(dbproc, &o, param, int_param < n ? int_param : n);
      }
    } else {
      ok = add_param(dbproc, &o, param, static_cast<int>(std::strlen(param)));
    }
    if (!ok) return FAIL;
  }
  o.set = 1;
  if (!client_side(opt) && !optstring(dbproc, opt, true, param)) return FAIL;
  switch (opt) {
    case DBTEXTLIMIT: {
      int n = param_number(o);
      dbproc->textlimit = n < 0 ? 0 : n;
      break;
    }
    case DBBUFFER: {
      int n = param_number(o);
      dbproc->rowbuflimit = n < 1 ? Db__GlobalRec.defrowbuf : n;
      break;
    }
    case DBNATLANG: {
      if (dbproc->locale) db__freeloc(dbproc->locale);
      dbproc->locale = db__getloc(dbproc, param);
      if (!dbproc->locale) return FAIL;
      db__loc_count(dbproc);
      break;
    }
    case DBPRLINELEN: {
      int n = param_number(o);
      dbproc->prlinelen = n < 1 ? 80 : n;
      break;
    }
    case DBDATESHORT:
      dbproc->datestyle = 1;
      break;
    default:
      break;
  }
  return SUCCEED;
}

// Clears an option and queues its "off" text.  A single-valued on/off
// option is turned off by the parameter given, else by the one it held
// ("set identity_insert t off").  An option whose text is its name and
// parameter alone ("set rowcount 5") has no off form: it queues a text only
// when a parameter is given, so one replaced by dbonopt queues its new
// text alone.
int dboffopt(DBPROCESS* dbproc, int opt, const char* param) {
  dboption& o = dbproc->options[opt];
  if (!o.set) return SUCCEED;
  std::string held;
  if (has_param(opt)) {
    if (one_value(opt)) {
      if (o.params && o.params->len > 0 && !name_param(opt))
        held.assign(o.params->data, static_cast<std::size_t>(o.params->len));
      o.params = strfree(o.params);
    } else {
      if (!param) {
        db__raise(dbproc, DBERR_NULLOPTARG, DBSEV_PROGRAM);
        return FAIL;
      }
      dbstring** link = &o.params;
      while (*link && !param_matches(*link, param)) link = &(*link)->next;
      if (*link) {
        dbstring* gone = *link;
        *link = gone->next;
        gone->next = nullptr;
        strfree(gone);
      }
    }
    if (!o.params) o.set = 0;
  } else {
    o.set = 0;
  }
  switch (opt) {
    case DBTEXTLIMIT: dbproc->textlimit = 0; break;
    case DBBUFFER: dbproc->rowbuflimit = 0; break;
    case DBPRLINELEN: dbproc->prlinelen = 80; break;
    case DBDATESHORT: dbproc->datestyle = 0; break;
    default:
      if (!client_side(opt) && !optstring(dbproc, opt, false, param ? param : held.c_str())) return FAIL;
      break;
  }
  return SUCCEED;
}

}  // namespace

int dboptinit(DBPROCESS* dbproc) {
  dbproc->options = static_cast<dboption*>(comn_calloc(DBNUMOPTIONS, sizeof(dboption)));
  if (!dbproc->options) {
    dbsetdead(dbproc);
    db__raise(dbproc, DBERR_NOMEM, DBSEV_RESOURCE, errno);
    return 0;
  }
  for (int i = 0; i < DBNUMOPTIONS; ++i) {
    dboption& o = dbproc->options[i];
    o.name = kOptions[i].name;
    o.flags = kOptions[i].flags;
    if (!store_params(dbproc, &o, default_params(i))) return 0;
    o.set = o.params != nullptr;
  }
  dbproc->prlinelen = 80;
  return 1;
}

dbstring* dblib::init_param(DBPROCESS* dbproc, const char* text, int len) {
  dbstring* node = strnew();
  if (!node) {
    dbsetdead(dbproc);
    db__raise(dbproc, DBERR_NOMEM, DBSEV_RESOURCE, errno);
    return nullptr;
  }
  if (!savestr(dbproc, node, text, len)) {
    comn_free(node);
    return nullptr;
  }
  return node;
}

int dblib::store_params(DBPROCESS* dbproc, dboption* o, const dbstring* list) {
  dbstring** tail = &o->params;
  while (*tail) tail = &(*tail)->next;
  for (; list; list = list->next) {
    *tail = init_param(dbproc, list->data, list->len);
    if (!*tail) return 0;
    tail = &(*tail)->next;
  }
  return 1;
}

void dboptfree(DBPROCESS* dbproc) {
  if (!dbproc->options) return;
  for (int i = 0; i < DBNUMOPTIONS; ++i) strfree(dbproc->options[i].params);
  comn_free(dbproc->options);
  dbproc->options = nullptr;
}

RETCODE dbsetopt(DBPROCESS* dbproc, int option, const char* param, int int_param) {
  if (!dbproc) {
    for (DBPROCESS* p = Db__GlobalRec.procs; p; p = p->nextproc) {
      if (p->dead) continue;
      if (!option_allowed(p, option) || dbonopt(p, option, param, int_param) != SUCCEED) return FAIL;
    }
    return SUCCEED;
  }
  if (!db__procchk(dbproc) || !option_allowed(dbproc, option)) return FAIL;
  return dbonopt(dbproc, option, param, int_param);
}

RETCODE dbclropt(DBPROCESS* dbproc, int option, const char* param) {
  if (option == 16 || option == 17 || option == 18) return SUCCEED;
  if (!dbproc) {
    for (DBPROCESS* p = Db__GlobalRec.procs; p; p = p->nextproc) {
      if (p->dead) continue;
      if (!option_allowed(p, option) || dboffopt(p, option, param) != SUCCEED) return FAIL;
    }
    return SUCCEED;
  }
  if (!db__procchk(dbproc) || !option_allowed(dbproc, option)) return FAIL;
  return dboffopt(dbproc, option, param);
}

DBBOOL dbisopt(DBPROCESS* dbproc, int option, const char* param) {
  if (!dbproc || !dbproc->options || option < 0 || option >= DBNUMOPTIONS) return FALSE;
  const dboption& o = dbproc->options[option];
  if (!o.set) return FALSE;
  if (has_param(option) && !one_value(option) && param) {
    for (dbstring* p = o.params; p; p = p->next)
      if (param_matches(p, param)) return TRUE;
    return FALSE;
  }
  return TRUE;
}

namespace {

// An option command token (level 7): its 2-byte length and body read and
// dropped, then the next token.
int db__read_option_cmd(DBPROCESS* dbproc) {
  uint16_t len;
  return db__getu16(dbproc, &len) && db__discard(dbproc, len) && db__next_token(dbproc);
}

// The answer to an option batch is read to the end of the batch; a
// DONEINPROC in it is out of place, unread.
DbStep sendopts_rule(DBPROCESS* dbproc, DbRead& r) {
  switch (r.met) {
    case DbMet::kOptionCmd: return db__read_option_cmd(dbproc) ? DbStep::kTaken : DbStep::kFailed;
    case DbMet::kReturnStatus: case DbMet::kReturnValue: case DbMet::kDoneInProc:
      return DbStep::kBad;  // no procedure runs in an option batch
    case DbMet::kEnd: return db__busy(dbproc) ? DbStep::kRead : DbStep::kStop;
    default: return db__shared_step(r.met);
  }
}

// Readies the option batch as a command batch is readied: the current
// command cleared, a cancelled batch reported, the connection tidied and
// the batch pending.  1, or 0 with DBERR_RESPEND while a procedure call is
// being described.
int db__sendopts_init(DBPROCESS* dbproc) {
  dbproc->curcmd = 0;
  if (dbproc->phase == DbPhase::kCancelled) {
    dbproc->status &= ~DBST_ROWS;
    db__set_phase(dbproc, DbPhase::kIdle, DbMover::kReport);
  }
  if (dbproc->phase == DbPhase::kRpcInit) {
    db__raise(dbproc, DBERR_RESPEND, DBSEV_PROGRAM);
    return 0;
  }
  tidyproc(dbproc);
  db__set_phase(dbproc, DbPhase::kPending, DbMover::kSend);
  return 1;
}

// Reads the answer to the option batch sent, from its first token to the
// end of the batch: 1, or 0 when reading failed.
int db__read_opt_response(DBPROCESS* dbproc) {
  if (!db__next_token(dbproc)) return 0;
  DbRead r(sendopts_rule, kEndsDone | kEndsDoneProc, false);
  return db__read_stream(dbproc, r);
}

}  // namespace

RETCODE dbsendopts(DBPROCESS* dbproc) {
  if (!db__procchk(dbproc)) return FAIL;
  if (!dbproc->optcmd) return SUCCEED;
  if (!db__sendopts_init(dbproc)) return FAIL;
  bool level7 = dbproc->protolevel >= 7;
  int type = level7 ? PKT_NORMAL : PKT_LANGUAGE;
  auto fail = [&]() {
    dbproc->optcmd = strfree(dbproc->optcmd);
    return FAIL;
  };
  if (level7) {
    int32_t total = 0;
    for (dbstring* s = dbproc->optcmd; s; s = s->next) total += s->len;
    if (!db__send_language_header(dbproc, total)) return fail();
  }
  for (dbstring* s = dbproc->optcmd; s; s = s->next)
    if (!sendserver(dbproc, s->data, s->len, type)) return fail();
  if (!sendeom(dbproc, type, 0)) return fail();
  int ok = db__read_opt_response(dbproc);
  dbproc->optcmd = strfree(dbproc->optcmd);
  if (!ok) return FAIL;
  if (dbproc->donestatus & DONE_ERROR) {
    db__raise(dbproc, DBERR_SRVERR, DBSEV_SERVER);
    return FAIL;
  }
  if (dbproc->status & DBST_TIMEDOUT) return FAIL;
  return SUCCEED;
}
