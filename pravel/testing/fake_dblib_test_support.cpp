// Scripted stand-in for the DB client (see fake_dblib_test_support.h).
#include "fake_dblib_test_support.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "dblib/dblib.h"

// Per-connection state of the fake. It holds the command buffer, the scripted answer now being
// read, a cursor over it (result set and row), any remote call under construction, and the
// caller's bound variables. Every instance is owned by g_procs and lives until reset().
struct dbprocess {
  std::string cmdbuf;
  // Set once a batch or remote call is sent, so that the next dbcmd replaces the buffer instead of
  // adding to it.
  bool batch_sent = false;
  bool dead = false;
  fakedb::Answer answer;
  bool has_answer = false;
  int result = -1;  // index of the current result set
  int row = -1;     // index of the current row
  // Reloaded from the current result set's fail_times by each dbresults, then counted down by the
  // scripted failures in dbnextrow.
  int fails_left = 0;
  bool in_rpc = false;
  bool ended = false;  // the last result is read: the return status is known
  struct PendingParam {
    fakedb::RpcParam p;
    // Only the caller's pointer is kept here; its bytes are read at dbrpcsend, so the buffer must
    // stay alive until then.
    const BYTE* value;
  };
  std::string rpc_name;
  std::vector<PendingParam> rpc_params;
  struct Bound {
    int column, type, length;
    // The caller's variable; each delivered row is copied into it by dbnextrow.
    BYTE* var;
  };
  std::vector<Bound> binds;
};

struct loginrec {
  std::string user, password, app;
  int encrypt = 0;
};

namespace fakedb {
namespace {

// The one shared state that tests read and script through state(), script() and reset().
State g_state;
// Entries are removed only by reset(), not by dbclose, so a pointer returned by dbopen stays
// usable for the whole test.
std::vector<std::unique_ptr<dbprocess>> g_procs;
DB_ERRHANDLE_PROC g_err = nullptr;
DB_MSGHANDLE_PROC g_msg = nullptr;

void log(const std::string& s) { g_state.log.push_back(s); }

// Calls the installed error handler with -1 as the OS error and no OS text; with no handler
// installed, the error goes nowhere.
void raise(DBPROCESS* p, int severity, int err, const char* text) {
  if (g_err != nullptr) g_err(p, severity, err, -1, const_cast<char*>(text), nullptr);
}

void deliver(DBPROCESS* p, const std::vector<Msg>& msgs) {
  for (const Msg& m : msgs)
    if (g_msg != nullptr)
      g_msg(p, m.number, m.state, m.severity, const_cast<char*>(m.text.c_str()),
            const_cast<char*>("FAKESRV"), const_cast<char*>(""), 1);
}

// Returns null before the first dbresults (result is -1), once the results are used up, or after a
// failed batch cleared has_answer.
const ResultSet* current(DBPROCESS* p) {
  if (!p->has_answer || p->result < 0 ||
      p->result >= static_cast<int>(p->answer.results.size()))
    return nullptr;
  return &p->answer.results[static_cast<std::size_t>(p->result)];
}

// Columns are 1-based as in the client. Null means there is no such cell; a cell holding an empty
// optional is an SQL NULL.
const std::optional<std::string>* cell(DBPROCESS* p, int column) {
  const ResultSet* rs = current(p);
  if (rs == nullptr || p->row < 0 || p->row >= static_cast<int>(rs->rows.size())) return nullptr;
  const auto& r = rs->rows[static_cast<std::size_t>(p->row)];
  if (column < 1 || column > static_cast<int>(r.size())) return nullptr;
  return &r[static_cast<std::size_t>(column - 1)];
}

}  // namespace

State& state() { return g_state; }

// Only the state and the connections are cleared; the installed error and message handlers stay.
void reset() {
  g_state = State{};
  g_procs.clear();
}

void script(Answer a) { g_state.script.push_back(std::move(a)); }

// Each batch counts once, even if the fragment occurs in it several times.
int sends_of(const std::string& fragment) {
  int n = 0;
  for (const std::string& s : g_state.sent)
    if (s.find(fragment) != std::string::npos) ++n;
  return n;
}

// Keeps log order. rfind(n, 0) == 0 is a prefix test, so the name "dbcmd" also picks up "dbcmdrow"
// entries. The break adds an entry only once even when it matches several names.
std::vector<std::string> calls(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& l : g_state.log)
    for (const std::string& n : names)
      if (l.rfind(n, 0) == 0) {
        out.push_back(l);
        break;
      }
  return out;
}

}  // namespace fakedb

using namespace fakedb;

RETCODE dbinit() { log("dbinit"); return SUCCEED; }
RETCODE dbsetversion(int v) { log("dbsetversion(" + std::to_string(v) + ")"); return SUCCEED; }
RETCODE dbsettime(int seconds) { log("dbsettime(" + std::to_string(seconds) + ")"); return SUCCEED; }
// Returns the previous handler so the caller can put it back.
DB_ERRHANDLE_PROC dberrhandle(DB_ERRHANDLE_PROC h) {
  log("dberrhandle");
  auto old = g_err;
  g_err = h;
  return old;
}
DB_MSGHANDLE_PROC dbmsghandle(DB_MSGHANDLE_PROC h) {
  log("dbmsghandle");
  auto old = g_msg;
  g_msg = h;
  return old;
}

LOGINREC* dblogin() { log("dblogin"); return new loginrec; }
void dbloginfree(LOGINREC* l) { log("dbloginfree"); delete l; }
// A null value is stored as empty. Items other than user, password and application are only
// logged.
RETCODE dbsetlname(LOGINREC* l, const char* v, int item) {
  std::string s = v != nullptr ? v : "";
  log("dbsetlname(" + std::to_string(item) + ")");
  if (item == DBSETUSER) l->user = s;
  if (item == DBSETPWD) l->password = s;
  if (item == DBSETAPP) l->app = s;
  return SUCCEED;
}
RETCODE dbsetlbool(LOGINREC* l, int v, int item) {
  log("dbsetlbool(" + std::to_string(v) + "," + std::to_string(item) + ")");
  if (item == DBSETENCRYPT) l->encrypt = v;
  return SUCCEED;
}
DBPROCESS* dbopen(LOGINREC* l, const char* server) {
  log(std::string("dbopen(") + server + ")");
  // This failure raises no client error, unlike the bound on open connections below.
  if (g_state.open_fails) return nullptr;
  // max_open 0 means no bound. With max_open 2 and two connections still open, a third dbopen is
  // refused until a dbclose lowers open_now.
  if (g_state.max_open > 0 && g_state.open_now >= g_state.max_open) {
    raise(nullptr, DBSEV_RESOURCE, DBERR_MAXPROCS, "Maximum number of DBPROCESSes already allocated.");
    return nullptr;
  }
  // The login is copied into the shared state, so after several opens the state shows the last
  // one.
  g_state.login_user = l->user;
  g_state.login_password = l->password;
  g_state.login_app = l->app;
  g_state.encrypt = l->encrypt;
  g_state.server = server;
  ++g_state.opened;
  ++g_state.open_now;
  g_procs.push_back(std::make_unique<dbprocess>());
  return g_procs.back().get();
}
RETCODE dbuse(DBPROCESS*, const char* db) {
  log(std::string("dbuse(") + db + ")");
  if (g_state.use_fails) return FAIL;
  g_state.database = db;
  return SUCCEED;
}
// Only the count of open connections drops; the connection itself stays allocated.
void dbclose(DBPROCESS*) {
  log("dbclose");
  --g_state.open_now;
}

RETCODE dbsetopt(DBPROCESS* p, int option, const char* param, int) {
  log("dbsetopt(" + std::to_string(option) + "," + (param ? param : "") + ")");
  // Setting the text size adds a blank to the command buffer through dbcmd. The blank is logged
  // and becomes part of the text of the next batch.
  if (option == DBTEXTSIZE) dbcmd(p, " ");
  return SUCCEED;
}

RETCODE dbcmd(DBPROCESS* p, const char* text) {
  log(std::string("dbcmd(") + text + ")");
  // Without this reset, every batch would carry the text of the earlier ones and match scripted
  // answers meant for those.
  if (p->batch_sent) {
    p->cmdbuf.clear();
    p->batch_sent = false;
  }
  p->cmdbuf += text;
  return SUCCEED;
}

RETCODE dbsqlexec(DBPROCESS* p) {
  log("dbsqlexec");
  p->batch_sent = true;
  // The text is recorded before matching, so failed batches also count in sends_of.
  g_state.sent.push_back(p->cmdbuf);
  // Without a matching script the default Answer applies: one empty result set, a count of -1 and
  // no messages.
  p->answer = Answer{};
  p->has_answer = true;
  // Takes the first matching entry and erases it, so each scripted answer serves one batch only.
  // Two entries with the same fragment answer successive batches in script order.
  for (auto it = g_state.script.begin(); it != g_state.script.end(); ++it) {
    if (p->cmdbuf.find(it->match) != std::string::npos) {
      p->answer = *it;
      g_state.script.erase(it);
      break;
    }
  }
  // The cursor goes before the first result, so the first dbresults moves it to result set 0.
  p->result = -1;
  p->row = -1;
  p->ended = false;
  p->binds.clear();
  // Messages reach the handler before the failure is raised, in the same order as for dbsqlok.
  deliver(p, p->answer.messages);
  if (p->answer.fails) {
    // After a failure, dbresults reports NO_MORE_RESULTS and dbretstatus reports 0.
    p->has_answer = false;
    raise(p, DBSEV_SERVER, DBERR_SRVERR,
          "General DB Server error: Check messages from the DB Server.");
    return FAIL;
  }
  return SUCCEED;
}

// Each call advances to the next result set. For an answer with two result sets the calls return
// SUCCEED, SUCCEED, then NO_MORE_RESULTS. That last call sets ended, which makes the return status
// and return values visible.
RETCODE dbresults(DBPROCESS* p) {
  log("dbresults");
  if (!p->has_answer) return NO_MORE_RESULTS;
  ++p->result;
  p->row = -1;
  p->binds.clear();
  if (p->result >= static_cast<int>(p->answer.results.size())) {
    p->ended = true;
    return NO_MORE_RESULTS;
  }
  const ResultSet* rs = current(p);
  p->fails_left = rs->fail_times;
  return SUCCEED;
}

int dbnumcols(DBPROCESS* p) {
  const ResultSet* rs = current(p);
  return rs != nullptr ? static_cast<int>(rs->columns.size()) : 0;
}

char* dbcolname(DBPROCESS* p, int column) {
  const ResultSet* rs = current(p);
  if (rs == nullptr || column < 1 || column > static_cast<int>(rs->columns.size())) return nullptr;
  return const_cast<char*>(rs->columns[static_cast<std::size_t>(column - 1)].c_str());
}

// A column of the fake's results is a character column unless its result
// names its type.
int dbcoltype(DBPROCESS* p, int column) {
  const ResultSet* rs = current(p);
  if (rs == nullptr || column < 1 || column > static_cast<int>(rs->columns.size())) return -1;
  const auto k = static_cast<std::size_t>(column - 1);
  // A types list shorter than columns leaves the remaining columns as MERCHAR.
  return k < rs->types.size() ? rs->types[k] : MERCHAR;
}

// Only the conversions of date values into a datetime: a datetime copied,
// a smalldatetime widened to its minute; any other pair is refused with
// -1, as the client refuses a pair it has no conversion for.
DBINT dbconvert(DBPROCESS*, int srctype, const BYTE* src, DBINT srclen, int desttype, BYTE* dest,
                DBINT destlen) {
  log("dbconvert(" + std::to_string(srctype) + "," + std::to_string(desttype) + ")");
  if (desttype != MERDATETIME || dest == nullptr || destlen < static_cast<DBINT>(sizeof(DBDATETIME)))
    return -1;
  DBDATETIME out{};
  if (srctype == MERDATETIME && srclen == static_cast<DBINT>(sizeof out)) {
    std::memcpy(&out, src, sizeof out);
  } else if (srctype == MERDATETIME4 && srclen == static_cast<DBINT>(sizeof(DBDATETIME4))) {
    DBDATETIME4 small{};
    std::memcpy(&small, src, sizeof small);
    out.days = small.days;
    // With 300 ticks per second, a smalldatetime of 90 minutes becomes 90 * 60 * 300 = 1,620,000
    // ticks.
    out.ticks = small.minutes * 60 * 300;
  } else {
    return -1;
  }
  std::memcpy(dest, &out, sizeof out);
  return static_cast<DBINT>(sizeof out);
}

RETCODE dbrows(DBPROCESS* p) {
  const ResultSet* rs = current(p);
  // True only for a result set that has both columns and at least one row.
  return rs != nullptr && !rs->columns.empty() && !rs->rows.empty() ? SUCCEED : FAIL;
}

RETCODE dbcmdrow(DBPROCESS* p) {
  log("dbcmdrow");
  const ResultSet* rs = current(p);
  // Once dbresults has run past the end, this falls back to the last result set, so the answer
  // still holds after NO_MORE_RESULTS.
  if (rs == nullptr && p->has_answer && !p->answer.results.empty())
    rs = &p->answer.results.back();
  return rs != nullptr && !rs->columns.empty() ? SUCCEED : FAIL;
}

// Reads the count of the answer even when the batch failed or nothing was scripted, where it is
// -1.
DBINT dbcount(DBPROCESS* p) { log("dbcount"); return p->answer.count; }

RETCODE dbbind(DBPROCESS* p, int column, int type, DBINT len, BYTE* var) {
  log("dbbind(" + std::to_string(column) + "," + std::to_string(type) + "," +
      std::to_string(len) + ")");
  // Binds are cleared by dbsqlexec, dbrpcsend and dbresults, so they apply only to the current
  // result set. A column bound twice is copied twice, in bind order.
  p->binds.push_back({column, type, len, var});
  return SUCCEED;
}

STATUS dbnextrow(DBPROCESS* p) {
  log("dbnextrow");
  const ResultSet* rs = current(p);
  if (rs == nullptr) return NO_MORE_ROWS;
  int next = p->row + 1;
  // Fails only while fails_left lasts. With fail_times 2, two calls at row fail_at return FAIL
  // before the row can be delivered.
  if (next == rs->fail_at && p->fails_left > 0) {
    --p->fails_left;
    deliver(p, rs->fail_msgs);
    if (rs->dead_on_fail) p->dead = true;
    if (rs->fail_err != 0) raise(p, 7, rs->fail_err, "Row fetch failed.");
    // The failed row is skipped only when no retry is left, and the failure neither killed the
    // connection nor carried messages. Otherwise row stays put and the next call tries the same
    // row again. For example, with fail_at 3, one failure and no messages, row 3 is never
    // delivered.
    if (p->fails_left == 0 && !rs->dead_on_fail && rs->fail_msgs.empty()) p->row = next;
    return FAIL;
  }
  if (next >= static_cast<int>(rs->rows.size())) {
    // ended is set only when the rows run out on the last result set.
    if (p->result + 1 == static_cast<int>(p->answer.results.size())) p->ended = true;
    return NO_MORE_ROWS;
  }
  p->row = next;
  // As the DB client's per-row copy: a value too long for its string
  // variable is cut to it and reported as a conversion overflow, the other
  // columns are still copied, and the row is marked failed.
  bool failed = false;
  for (const auto& b : p->binds) {
    const auto* c = cell(p, b.column);
    // A NULL or a missing cell is copied as an empty string.
    std::string v = c != nullptr && c->has_value() ? **c : "";
    if (b.type == STRINGBIND && b.length > 0) {
      // One byte of the variable is kept for the NUL. With length 5, "abcdef" becomes "abcd" and
      // raises the overflow, while "ab" becomes "ab" followed by two blanks.
      std::size_t room = static_cast<std::size_t>(b.length - 1);
      if (v.size() > room) {
        raise(p, 4, 20049, "Data-conversion resulted in overflow.");
        failed = true;
      }
      std::string out = v.substr(0, room);
      out.resize(room, ' ');
      std::memcpy(b.var, out.data(), room);
      b.var[room] = '\0';
    } else if (b.type == INTBIND) {
      // atol gives 0 for text that is not a number, and so do the other numeric binds below.
      DBINT n = static_cast<DBINT>(std::atol(v.c_str()));
      std::memcpy(b.var, &n, sizeof n);
    } else if (b.type == SMALLBIND) {
      DBSMALLINT n = static_cast<DBSMALLINT>(std::atol(v.c_str()));
      std::memcpy(b.var, &n, sizeof n);
    } else if (b.type == FLT8BIND) {
      DBFLT8 d = std::atof(v.c_str());
      std::memcpy(b.var, &d, sizeof d);
    } else if (b.type == FLT4BIND) {
      DBREAL f = static_cast<DBREAL>(std::atof(v.c_str()));
      std::memcpy(b.var, &f, sizeof f);
    } else if (b.type == BINARYBIND && b.length > 0) {
      // The bytes, cut to the variable and padded with zeros.
      std::size_t room = static_cast<std::size_t>(b.length);
      std::memset(b.var, 0, room);
      std::memcpy(b.var, v.data(), v.size() < room ? v.size() : room);
    }
  }
  // Runs after the copy, so the variables hold this row's values even though FAIL is returned.
  if (p->row == rs->also_at) {
    deliver(p, rs->also_msgs);
    if (rs->also_err != 0) raise(p, rs->also_severity, rs->also_err, "Row copy failed.");
    failed = true;
  }
  return failed ? FAIL : REG_ROW;
}

BYTE* dbdata(DBPROCESS* p, int column) {
  const auto* c = cell(p, column);
  if (c == nullptr || !c->has_value()) return nullptr;
  // Points into the answer held by the connection; the pointer is valid until the next send
  // replaces that answer.
  return reinterpret_cast<BYTE*>(const_cast<char*>((*c)->data()));
}

DBINT dbdatlen(DBPROCESS* p, int column) {
  const auto* c = cell(p, column);
  if (c == nullptr) return -1;
  // -1 means there is no such cell; 0 is the length of a NULL.
  return c->has_value() ? static_cast<DBINT>((*c)->size()) : 0;
}

RETCODE dbdatecrack(DBPROCESS*, DBDATEPARTS* parts, DBDATETIME* value) {
  if (value == nullptr) return FAIL;
  *parts = DBDATEPARTS{};
  // Only the year is set, from whole 365-day spans; every other part stays zero.
  parts->year = 1900 + value->days / 365;
  return SUCCEED;
}

// A connection becomes dead only through a scripted dead_on_fail.
DBBOOL dbdead(DBPROCESS* p) { return p != nullptr && p->dead ? TRUE : FALSE; }
RETCODE dbcancel(DBPROCESS* p) {
  log("dbcancel");
  if (state().cancel_fails) return FAIL;
  p->in_rpc = false;
  p->rpc_params.clear();
  // Moves the cursor past the last result set, so the next dbresults returns NO_MORE_RESULTS and
  // sets ended.
  if (p->has_answer) p->result = static_cast<int>(p->answer.results.size());
  return SUCCEED;
}
RETCODE dbcanquery(DBPROCESS* p) {
  log("dbcanquery");
  // Moves the cursor past the last row, so the next dbnextrow reports NO_MORE_ROWS.
  if (const ResultSet* rs = current(p)) p->row = static_cast<int>(rs->rows.size());
  return SUCCEED;
}
void dbfreebuf(DBPROCESS* p) {
  log("dbfreebuf");
  p->cmdbuf.clear();
}
RETCODE dbsetinterrupt(DBPROCESS*, DB_INTCHK_PROC, DB_INTHANDLE_PROC) {
  log("dbsetinterrupt");
  return SUCCEED;
}
RETCODE dbsetnull(DBPROCESS*, int type, int len, const BYTE* value) {
  log("dbsetnull(" + std::to_string(type) + ")");
  if (type == 5) return FAIL;
  // As the DB client reads the value: a NUL-ended text for the string
  // types, else `len` bytes (the type's own size for the fixed types).
  std::string v;
  if (value != nullptr) {
    const char* p = reinterpret_cast<const char*>(value);
    if (type == STRINGBIND || type == NTBSTRINGBIND) v = p;
    else if (type == INTBIND) v.assign(p, sizeof(DBINT));
    else if (len > 0) v.assign(p, static_cast<std::size_t>(len));
  }
  // One entry per call, repeats included; a null value is recorded as an empty string.
  g_state.nulls.emplace_back(type, v);
  return SUCCEED;
}
DBINT dbretstatus(DBPROCESS* p) {
  if (!p->has_answer) return 0;
  // The status is visible once the last result has been read, or from result set status_from on.
  // With status_from 1, it appears after the second dbresults and is 0 before.
  const bool seen = p->ended || (p->answer.status_from >= 0 && p->result >= p->answer.status_from);
  return seen ? p->answer.retstatus : 0;
}

RETCODE dbrpcinit(DBPROCESS* p, const char* name, DBSMALLINT options) {
  log(std::string("dbrpcinit(") + name + "," + std::to_string(options) + ")");
  // A second dbrpcinit without a dbrpcsend or dbcancel in between fails the same way as the
  // scripted failure.
  if (g_state.rpcinit_fails || p->in_rpc) {
    raise(p, DBSEV_NOTE, DBERR_RPCBUSY, "Remote procedure call already initialized.");
    return FAIL;
  }
  p->in_rpc = true;
  p->rpc_name = name;
  p->rpc_params.clear();
  return SUCCEED;
}

RETCODE dbrpcparam(DBPROCESS* p, const char* name, BYTE status, int type, DBINT maxlen,
                   DBINT datalen, const BYTE* value) {
  log(std::string("dbrpcparam(") + name + "," + std::to_string(status) + "," +
      std::to_string(type) + "," + std::to_string(maxlen) + "," + std::to_string(datalen) + ")");
  if (!p->in_rpc) {
    raise(p, DBSEV_NOTE, DBERR_RPCNOINIT,
          "Must call dbrpcinit() before dbrpcparam() or dbrpcsend().");
    return FAIL;
  }
  // Refusal is by exact parameter name.
  for (const std::string& r : g_state.rpcparam_refuse)
    if (r == name) {
      raise(p, DBSEV_NOTE, DBERR_BADVALUE, "illegal value for dbrpcparam()");
      return FAIL;
    }
  // For types 47 and 45, a datalen outside 0..255 is refused; this also catches the -1 that other
  // types use.
  if ((type == 47 || type == 45) && (datalen < 0 || datalen > 255)) {
    raise(p, DBSEV_PROGRAM, DBERR_RPCCHARLEN, "bad datalen for dbrpcparam()");
    return FAIL;
  }
  RpcParam rp;
  rp.name = name;
  rp.status = status;
  rp.type = type;
  rp.maxlen = maxlen;
  rp.datalen = datalen;
  p->rpc_params.push_back({rp, value});
  return SUCCEED;
}

RETCODE dbrpcsend(DBPROCESS* p) {
  log("dbrpcsend");
  if (!p->in_rpc) {
    raise(p, DBSEV_NOTE, DBERR_RPCNOINIT,
          "Must call dbrpcinit() before dbrpcparam() or dbrpcsend().");
    return FAIL;
  }
  RpcCall call;
  call.name = p->rpc_name;
  // The values are read now, as the DB client does when it sends the call.
  for (const auto& pp : p->rpc_params) {
    RpcParam rp = pp.p;
    int size = rp.datalen;
    // A datalen of -1 takes a fixed size from the type. Unlisted types get size 0 and so record no
    // value.
    if (rp.datalen == -1) {
      switch (rp.type) {
        case 56: case 59: size = 4; break;
        case 62: size = 8; break;
        case 52: size = 2; break;
        default: size = 0; break;
      }
    }
    // With no pointer or a size of 0 the value stays empty, which tests read as a NULL parameter.
    if (pp.value != nullptr && size > 0)
      rp.value = std::string(reinterpret_cast<const char*>(pp.value), static_cast<std::size_t>(size));
    call.params.push_back(std::move(rp));
  }
  g_state.rpcs.push_back(call);
  p->in_rpc = false;
  p->rpc_params.clear();
  // As after dbsqlexec, the next dbcmd starts a new buffer.
  p->batch_sent = true;
  p->answer = Answer{};
  p->has_answer = true;
  for (auto it = g_state.script.begin(); it != g_state.script.end(); ++it) {
    // Remote calls match scripts by procedure name, not by batch text. Messages and scripted
    // failure come only from the later dbsqlok.
    if (call.name.find(it->match) != std::string::npos) {
      p->answer = *it;
      g_state.script.erase(it);
      break;
    }
  }
  p->result = -1;
  p->row = -1;
  p->ended = false;
  p->binds.clear();
  return SUCCEED;
}

// Delivers the messages of the answer chosen by the last send and fails if it is scripted to fail,
// clearing it as dbsqlexec does.
RETCODE dbsqlok(DBPROCESS* p) {
  log("dbsqlok");
  deliver(p, p->answer.messages);
  if (p->answer.fails) {
    p->has_answer = false;
    raise(p, DBSEV_SERVER, DBERR_SRVERR,
          "General DB Server error: Check messages from the DB Server.");
    return FAIL;
  }
  return SUCCEED;
}

int dbnumrets(DBPROCESS* p) {
  // Return values are visible only once dbresults has run past the last result set.
  return p->has_answer && p->ended ? static_cast<int>(p->answer.rets.size()) : 0;
}

// n is 1-based and must not exceed dbnumrets, so nothing is visible before the results end.
static const RetVal* ret_of(DBPROCESS* p, int n) {
  if (n < 1 || n > dbnumrets(p)) return nullptr;
  return &p->answer.rets[static_cast<std::size_t>(n - 1)];
}

char* dbretname(DBPROCESS* p, int n) {
  const RetVal* r = ret_of(p, n);
  return r != nullptr ? const_cast<char*>(r->name.c_str()) : nullptr;
}
int dbrettype(DBPROCESS* p, int n) {
  const RetVal* r = ret_of(p, n);
  return r != nullptr ? r->type : -1;
}
DBINT dbretlen(DBPROCESS* p, int n) {
  const RetVal* r = ret_of(p, n);
  if (r == nullptr) return -1;
  // A NULL return value has length 0.
  return r->data ? static_cast<DBINT>(r->data->size()) : 0;
}
BYTE* dbretdata(DBPROCESS* p, int n) {
  const RetVal* r = ret_of(p, n);
  // Empty data gives a null pointer, the same as a NULL.
  if (r == nullptr || !r->data || r->data->empty()) return nullptr;
  return reinterpret_cast<BYTE*>(const_cast<char*>(r->data->data()));
}
