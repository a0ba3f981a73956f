// Connection slots: the start of the layer, connecting and disconnecting,
// login data (the password files are read in qelt_pwfile.cpp).
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

#include "qelt_internal.h"

namespace qelt {

Slot g_slots[kSlots];
Context g_ctx[kSlots];
int db_current = 0;
bool g_initialised = false;

namespace {

// Opens the report file named by QELT_REPORT_FILE as the only destination.
void open_report_file() {
  const char* name = std::getenv("QELT_REPORT_FILE");
  if (name == nullptr) return;
  std::FILE* f = std::fopen(name, "w");
  if (f == nullptr) {
    report_text("qelt", QELT_WARN, format("Failed to open file <%s>", name));
    return;
  }
  qelt_set_report_destination(f, nullptr);
}

// Logs in and opens a connection, then makes the database current.
int qelt_mer_init_database(std::string database, const std::string& server_in,
                           const std::string& user, const std::string& password,
                           const std::string& app_name, DBPROCESS** out) {
  std::string server = qelt_string_upper(server_in);
  LOGINREC* login = dblogin();
  if (login == nullptr) {
    report_text("qelt", QELT_ERR,
                format("Could not allocate a MERROW login record to database <%s> on server <%s>",
                       database.c_str(), server.c_str()));
    return -1;
  }
  auto fail = [&](const std::string& msg) {
    report_text("qelt", QELT_ERR, msg);
    dbloginfree(login);
    return -1;
  };
  if (dbsetlbool(login, 1, DBSETENCRYPT) != SUCCEED)
    return fail("Error on sending enrypted password request to the server");
  if (dbsetlname(login, password.c_str(), DBSETPWD) != SUCCEED)
    return fail(format("Couldn't set internal MERROW login password on server <%s>",
                       server.c_str()));
  report_text("qelt", QELT_INFO, "Resetting user name");
  if (dbsetlname(login, user.c_str(), DBSETUSER) != SUCCEED)
    return fail(format("Couldn't set internal MERROW username on server <%s>", server.c_str()));
  if (!app_name.empty()) {
    report_text("qelt", QELT_STAT, format("Setting process name to: %s", app_name.c_str()));
    if (dbsetlname(login, app_name.c_str(), DBSETAPP) != SUCCEED)
      return fail(format("Couldn't set process name in LOGINREC <%s>", app_name.c_str()));
  }
  report_text("qelt", QELT_INFO, "about to call dbopen");
  DBPROCESS* dbproc = dbopen(login, server.c_str());
  if (dbproc == nullptr)
    return fail(format("Couldn't connect with server <%s>", server.c_str()));
  database = qelt_string_lower(database);
  report_text("qelt", QELT_INFO, format("about to use database %s", database.c_str()));
  report_text("qelt", QELT_STAT, format("Using database: %s", database.c_str()));
  if (dbuse(dbproc, database.c_str()) != SUCCEED) {
    dbclose(dbproc);
    return fail(format("Cannot access database <%s> on server <%s>", database.c_str(),
                       server.c_str()));
  }
  dbloginfree(login);
  *out = dbproc;
  return 0;
}

// Completes user and password of a login (see qelt_connect_dbms).
int qelt_get_username_password(const Slot& slot, const std::string& server, std::string& user,
                               std::string& password) {
  if (user.empty()) user = slot.user;
  if (!password.empty()) return 0;
  if (!slot.password.empty()) {
    password = slot.password;
    return 0;
  }
  if (slot.no_password_file) return 0;
  return qelt_authenticate(server, user, password);
}

// True when every login name fits its field; otherwise reports the first
// that does not.  A name is never cut to fit: cut, it would name another
// server, database or user (or send another password).
bool login_fits(const std::string& server, const std::string& database, const std::string& user,
                const std::string& password, const std::string& app_name) {
  struct Name {
    const char* what;
    const std::string& value;
    std::size_t max;
    bool shown;  // the value is named in the report
  };
  const Name names[] = {{"Server name", server, kNameMax, true},
                        {"Database name", database, kNameMax, true},
                        {"User name", user, kUserMax, true},
                        {"Password", password, kPasswordMax, false},
                        {"Application name", app_name, kAppNameMax, true}};
  for (const Name& n : names) {
    if (n.value.size() <= n.max) continue;
    const std::string shown = n.shown ? " <" + n.value + ">" : "";
    report_text("qelt", QELT_ERR,
                format("%s%s is longer than %zu characters", n.what, shown.c_str(), n.max));
    return false;
  }
  return true;
}

}  // namespace

bool valid_conn(int conn) { return conn >= 0 && conn < kSlots; }

void check_slot([[maybe_unused]] int conn) {
  assert(valid_conn(conn));
  [[maybe_unused]] const Slot& s = g_slots[conn];
  assert(s.state == kStateFree || s.state == kStateConnected);
  assert((s.state == kStateConnected) == (s.dbproc != nullptr));
  assert(s.demand == 0 || s.demand == 1);
  [[maybe_unused]] const Context& c = g_ctx[conn];
  assert(c.bound.size() <= static_cast<std::size_t>(kMaxBindings));
  assert(c.special.size() <= static_cast<std::size_t>(kMaxBindings));
  assert(c.params.size() <= static_cast<std::size_t>(kMaxBindings));
  assert(c.ret.size() <= static_cast<std::size_t>(kMaxBindings));
  assert(c.sp_values.size() <= static_cast<std::size_t>(kMaxSpValues));
  assert(c.sql.size() < static_cast<std::size_t>(kCmdBufSize));
  assert(c.exec_state >= kSend && c.exec_state <= kSendRpc);
  assert(c.fetch_outcome >= PRAVEL_FETCH_NONE && c.fetch_outcome <= PRAVEL_FETCH_ROW_CUT);
  assert(c.failed_fetches >= 0 && c.failed_fetches <= kMaxFailedFetches);
  assert(c.dead_retry >= 0 && c.dead_retry <= kDeadlockMaxRetries);
  assert(!c.in_fetch && !c.remeasuring);
}

// Starts the layer once: free slots with default login items, the DB client
// and its handlers, report settings from the environment.
void qelt_init_connection() {
  if (g_initialised) return;
  g_initialised = true;
  std::string user = qelt_string_lower(qelt_cuserid());
  for (int i = 0; i < kSlots; ++i) {
    g_slots[i] = Slot{};
    g_slots[i].user = user;
  }
  if (dbinit() != SUCCEED) {
    std::fputs("%ERROR: Failed to initialize DB client\n", stdout);
    std::fflush(stdout);
    std::exit(-1);
  }
  dbsetversion(DBVERSION_50);
  dbmsghandle(qelt_msg_handler);
  dberrhandle(qelt_error_handler);
  if (const char* lv = std::getenv("QELT_REPORT_LEVEL")) {
    int level = QELT_ERR;
    if (std::strcmp(lv, "QELT_INFO") == 0) level = QELT_INFO;
    else if (std::strcmp(lv, "QELT_STAT") == 0) level = QELT_STAT;
    else if (std::strcmp(lv, "QELT_WARN") == 0) level = QELT_WARN;
    qelt_set_report_level(level);
  }
  open_report_file();
}

}  // namespace qelt

using namespace qelt;

// 200 free, 100 connected, -1 (reported) for a number outside 0 to 10.
int qelt_connected(int conn) {
  qelt_init_connection();
  if (!valid_conn(conn)) {
    report_invalid_number(conn);
    return -1;
  }
  return g_slots[conn].state == kStateConnected ? QELT_CONNECTED : QELT_FREE;
}

// Starts the layer first: a demand made before any other call would
// otherwise be lost when the start frees every slot.
int qelt_demand_connection(int conn) {
  qelt_init_connection();
  if (valid_conn(conn)) g_slots[conn].demand = 1;
  return 1;
}

int qelt_is_demand_connection(int conn) {
  return valid_conn(conn) && g_slots[conn].demand ? 1 : 0;
}

// The lowest free slot number into *conn; -1 when none is free.
int qelt_get_next_proc_num(int* conn) {
  for (int i = 0; i < kSlots; ++i) {
    if (g_slots[i].state == kStateFree) {
      *conn = i;
      return 0;
    }
  }
  report_text("qelt", QELT_ERR, "Too many database connections");
  return -1;
}

// Stores a handler into a slot; a slot neither demanded nor connected is
// replaced by the lowest free one, whose number is written back.
int qelt_establish_error_handler(int* conn, qelt_handler handler) {
  qelt_init_connection();
  if (!valid_conn(*conn)) {
    report_invalid_number(*conn);
    return -1;
  }
  Slot& s = g_slots[*conn];
  if (!s.demand && s.state != kStateConnected) {
    if (qelt_get_next_proc_num(conn) != 0) return -1;
  }
  g_slots[*conn].handler = handler;
  return 0;
}

// Logs a slot in to the server and opens the database.  The demand of
// qelt_demand_connection lasts for this connect only, whatever its outcome;
// a number that is connected is refused and its connection left as it is.
int qelt_connect_dbms(int dbms_kind, const char* database, const char* server, const char* user,
                      const char* password, int* conn) {
  qelt_init_connection();
  bool demanded = false;
  if (valid_conn(*conn)) {
    demanded = g_slots[*conn].demand != 0;
    g_slots[*conn].demand = 0;
  }
  if (dbms_kind != kDbmsKind) {
    report_text("qelt", QELT_ERR, "Invalid DBMS connection");
    return qelt_sig(-1);
  }
  if (!valid_conn(*conn)) {
    report_invalid_number(*conn);
    return qelt_sig(-1);
  }
  if (!demanded && qelt_get_next_proc_num(conn) != 0) return qelt_sig(-1);
  int n = *conn;
  Slot& slot = g_slots[n];
  db_current = n;
  check_slot(n);
  if (slot.state == kStateConnected) {
    report_text("qelt", QELT_ERR, "connection already exists");
    return qelt_sig(-1);
  }
  if (slot.handler == nullptr) slot.handler = qelt_default_error_handler;

  std::string srv = server ? server : "";
  std::string db = database ? database : "";
  std::string usr = user ? user : "";
  std::string pwd = password ? password : "";
  qelt_delete_trailing(srv);
  qelt_delete_trailing(db);
  qelt_delete_trailing(usr);
  qelt_delete_trailing(pwd);
  if (!usr.empty()) usr = qelt_string_lower(usr);

  if (srv.empty() || srv.rfind("MERROW_1", 0) == 0) {
    const char* dsquery = std::getenv("DSQUERY");
    if (dsquery == nullptr) {
      report_text("qelt", QELT_ERR,
                  "Couldn't translate default server name environment variable (DSQUERY)");
      return qelt_sig(-1);
    }
    srv = dsquery;
  }
  if (!login_fits(srv, db, usr.empty() ? slot.user : usr, pwd.empty() ? slot.password : pwd,
                  slot.app_name))
    return qelt_sig(-1);
  if (qelt_get_username_password(slot, srv, usr, pwd) != 0) return qelt_sig(-1);
  if (slot.cmd_timeout >= 0) dbsettime(slot.cmd_timeout);
  DBPROCESS* dbproc = nullptr;
  if (qelt_mer_init_database(db, srv, usr, pwd, slot.app_name, &dbproc) != 0)
    return qelt_sig(-1);
  // The slot is connected from here on, and only here: a failure above
  // leaves it free.
  slot.dbproc = dbproc;
  slot.state = kStateConnected;
  check_slot(n);
  qelt_mer_init_context(n);
  dbsetopt(dbproc, DBTEXTSIZE, "500000", 0);
  dbsqlexec(dbproc);
  *conn = n;
  return qelt_sig(0);
}

// Closes a connected slot and frees it.
int qelt_disconnect_dbms(int conn) {
  if (!valid_conn(conn)) {
    report_invalid_number(conn);
    return qelt_sig(-1);
  }
  db_current = conn;
  Slot& slot = g_slots[conn];
  if (slot.state != kStateConnected) {
    report_text("qelt", QELT_ERR, "Invalid DBMS connection");
    return qelt_sig(-1);
  }
  if (!g_ctx[conn].closed) qelt_perf_rpt(qelt_record_count(conn), g_ctx[conn].wall_time);
  dbclose(slot.dbproc);
  slot.state = kStateFree;
  slot.demand = 0;
  slot.handler = nullptr;
  slot.dbproc = nullptr;
  check_slot(conn);
  report_text("qelt", QELT_INFO, format("QELT DBMS connection %d to MERROW now terminated", conn));
  return qelt_sig(0);
}
