/* An outside C program (C99) holding <pravel/pravel.h> and
 * <pravel/pravel_fc.h> to what they say, built against the installed
 * headers only and run against the stand-in server: the frame of the calls
 * (numbers, connections, the hand-off to the handler), the refusals and
 * what they leave, the bounds, the statuses, one check per claim a caller
 * relies on, grouped as the headers group their calls.  Each check that
 * does not hold is printed with the group and the claim.
 *
 *   contracts_access SERVERNAME REPORTFILE   exit status 0 when every claim held
 *
 * SERVERNAME is the stand-in server's name in $MERROW/interfaces; the
 * layer's reports go to REPORTFILE.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <dblib/dblib.h>
#include <pravel/pravel.h>
#include <pravel/pravel_fc.h>

#include "contract_checks.h"

/* ---- checks ---------------------------------------------------------- */

/* The handler of every connection the checks use: it counts, and returns. */
static int g_handed = 0;
/* The count is the only sign the checks have of a hand-off: each check keeps g_handed in `before`
   and compares it afterwards. */
static void on_failure(void) { ++g_handed; }

/* Whether the failure was handed to the handler, once, since `before`. */
static int handed_once(int before) { return g_handed == before + 1; }

/* Whether a kept error line holds `text`; the kept lines are then read. */
static int kept(const char* text) {
  /* 81 chars is the buffer size every read of kept lines in this program passes to qelt_get_msg. */
  char line[81];
  int found = 0;
  /* Reads until qelt_get_msg stops giving 0, even after a match, so all kept lines are used up and
     a later kept() sees only what was reported since. */
  while (qelt_get_msg(line) == 0)
    if (strstr(line, text) != NULL) found = 1;
  return found;
}

static const char* g_server = "";

/* Gives the free number `conn` the counting handler, keeping the number. */
static void handle(int conn) {
  /* n is passed by address because qelt_establish_error_handler may replace the number (a number
     neither demanded nor connected gets the lowest free one). Demanding `conn` first keeps it, and
     n != conn reports otherwise. */
  int n = conn;
  qelt_demand_connection(conn);
  if (qelt_establish_error_handler(&n, on_failure) != 0 || n != conn)
    fprintf(stderr, "contracts_access: no handler on connection %d\n", conn);
}

/* Connects the number `conn` as demanded, with the read-only login. */
static int connect_demanded(int conn) {
  int n = conn;
  qelt_demand_connection(conn);
  /* Success needs a 0 return and the number left unchanged. With the demand in place the connect
     must use `conn`, not the lowest free number. */
  return qelt_connect_dbms(4, "orvo_ops", g_server, "calread", "tuvelmark", &n) == 0 && n == conn
             ? 0
             : -1;
}

/* Runs `sql` as query `number` of `conn` and reads the int column n of
 * its only row; -1 when the query fails or gives no row. */
static int ask(int conn, int number, const char* sql) {
  /* n starts at -1, so a failure before the bind, or a row never fetched, gives -1. */
  int n = -1, r, rows = 0;
  /* A failure of the set-up, the text or the bind still closes the query, because a second set-up
     while one is open is refused (see queries). */
  if (qelt_query_setup(conn, "contracts", number) != 0 || qelt_query(conn, sql) != 0 ||
      qelt_bind_int(conn, "n", &n) != 0) {
    qelt_close_query(conn);
    return -1;
  }
  while ((r = pravel_get_exec(conn)) == 0) rows += pravel_fetch_outcome(conn) == PRAVEL_FETCH_ROW;
  qelt_close_query(conn);
  /* Only a finished query with exactly one full row gives n. For "select 41 + 1 n": r is 1, rows
     is 1, n is 42. */
  return r == 1 && rows == 1 ? n : -1;
}

/* Sends `sql` as a query of its own; the result of the last
 * pravel_get_exec (1 done, -1 failed). */
static int run(int conn, const char* sql) {
  int r;
  /* The results of set-up and text are not checked, and every call reuses query number 9, so
     callers close the query between runs. */
  qelt_query_setup(conn, "contracts", 9);
  qelt_query(conn, sql);
  /* The empty loop drains every row; r keeps the first non-zero result. */
  while ((r = pravel_get_exec(conn)) == 0) {
  }
  return r;
}

/* ---- the groups --------------------------------------------------------- */

enum { kMain = 4, kSpare = 5, kThird = 6 };

/* Runs first, before any connect, so all of 0 to 10 are free and the lowest free number is 0. It
   ends with the counting handler on kMain, kSpare and kThird, which the later groups rely on. */
static void numbers_and_handlers(void) {
  int n, before;
  g_group = "numbers and handlers";
  held(qelt_connected(0) == QELT_FREE && qelt_connected(10) == QELT_FREE,
       "a number never connected is free");
  /* 7 is neither demanded nor connected, so the call gives 0 and rewrites n to 0, the lowest free
     number. */
  n = 7;
  held(qelt_establish_error_handler(&n, on_failure) == 0 && n == 0,
       "a number neither demanded nor connected is replaced by the lowest free one");
  /* 11 is one past the range 0 to 10, so it must be refused without reaching any handler and the
     count must not move. */
  before = g_handed;
  n = 11;
  held(qelt_establish_error_handler(&n, on_failure) == -1 && g_handed == before,
       "qelt_establish_error_handler of 11: -1, not handed to a handler");
  held(qelt_connected(11) == -1 && qelt_connected(-1) == -1 && g_handed == before,
       "qelt_connected outside 0 to 10: -1, not handed to the handler");
  /* kept() also drains the kept lines, so the next kept() looks only at what later calls report. */
  held(kept("11 is an invalid process number"), "the number is reported");
  /* -5 shows the input value is overwritten, not used. */
  n = -5;
  held(qelt_get_next_proc_num(&n) == 0 && n == 0, "qelt_get_next_proc_num: the lowest free");
  /* qelt_demand_connection gives 1 for both numbers; only qelt_is_demand_connection shows that 11
     was not recorded. */
  held(qelt_demand_connection(11) == 1 && qelt_is_demand_connection(11) == 0,
       "a demand of 11 is ignored, still 1");
  held(qelt_demand_connection(kMain) == 1 && qelt_is_demand_connection(kMain) == 1,
       "a demand is kept until a connect");
  /* Each handle() demands its number before setting the handler, so the handlers sit on 4, 5 and 6
     and not on the lowest free number. */
  handle(kMain);
  handle(kSpare);
  handle(kThird);

  /* The frame: a call on a connection that is not connected, a number
   * outside 0 to 10. */
  before = g_handed;
  /* kSpare has a handler but no connection, so the refusal reaches on_failure exactly once. */
  held(qelt_query(kSpare, "select 1") == -1 && handed_once(before),
       "a call on a free connection: -1 through the handler");
  held(kept("Invalid DBMS connection"), "\"Invalid DBMS connection\"");
  /* Even the refused call makes kSpare current, which decides whose handler sees the next bad
     number. */
  held(qelt_get_current_process() == kSpare, "the number named becomes the current connection");
  before = g_handed;
  /* 12 has no handler of its own. The count still rises by one, through kSpare, made current by
     the call before. */
  held(qelt_get_exec(12) == -1 && handed_once(before),
       "a number outside 0 to 10: -1 through the current connection's handler");
  held(kept("12 is an invalid process number"), "\"12 is an invalid process number\"");
}

/* The order matters. dbsetmaxprocs(2) leaves room for two DB client connections. After kMain and
   the plain connect on 0, kThird is refused; freeing 0 then lets kThird connect. */
static void connecting(void) {
  int n, before;
  char name[64];
  g_group = "connecting";
  held(dbsetmaxprocs(2) == SUCCEED, "the DB client allows two connections");
  held(connect_demanded(kMain) == 0, "a demanded number connects");
  held(qelt_is_demand_connection(kMain) == 0, "the connect uses the demand up");
  held(ask(kMain, 1, "select 41 + 1 n") == 42, "the connection answers");

  before = g_handed;
  /* kMain is connected, so demanding and connecting it again must be refused and leave the open
     connection working. */
  qelt_demand_connection(kMain);
  n = kMain;
  held(qelt_connect_dbms(4, "orvo_ops", g_server, "calread", "tuvelmark", &n) == -1 &&
           handed_once(before),
       "a connected number demanded again: -1 through the handler");
  held(kept("connection already exists"), "\"connection already exists\"");
  held(qelt_connected(kMain) == QELT_CONNECTED && ask(kMain, 2, "select 43 n") == 43,
       "the first connection goes on working");

  /* With no demand pending, the value in n is ignored. 0 was never connected, so the connect lands
     on 0 and takes the second DB client slot. */
  n = kMain;  /* no demand: the lowest free number, whatever *conn holds */
  held(qelt_connect_dbms(4, "orvo_ops", g_server, "calread", "tuvelmark", &n) == 0 && n == 0,
       "a plain connect takes the lowest free number, with room in the DB client");
  held(ask(0, 3, "select 44 n") == 44, "and answers");

  /* pravel_connect writes its refusal into the kept lines but never calls the handler passed to
     it, so g_handed must stay at before. */
  before = g_handed;
  held(pravel_connect(kMain, 4, g_server, "orvo_ops", on_failure) == -1 && g_handed == before,
       "pravel_connect of a connected number: -1, not handed to the handler");
  held(kept("connection already exists"), "pravel_connect: \"connection already exists\"");
  held(pravel_connect(11, 4, g_server, "orvo_ops", on_failure) == -1 && g_handed == before,
       "pravel_connect of 11: -1, not handed to the handler");

  /* Refused logins leave the number free. */
  before = g_handed;
  /* 32 'd' characters and a NUL: one past the 31 the layer accepts for a database name. */
  memset(name, 'd', 32);
  name[32] = '\0';
  /* kSpare is demanded, so the refusal is checked on kSpare itself rather than on the lowest free
     number. */
  qelt_demand_connection(kSpare);
  n = kSpare;
  held(qelt_connect_dbms(4, name, g_server, "calread", "tuvelmark", &n) == -1 && handed_once(before),
       "a database name of 32 characters: -1 through the handler");
  held(kept("is longer than 31 characters"), "it is refused, never cut");
  held(qelt_connected(kSpare) == QELT_FREE, "the number stays free");
  before = g_handed;
  /* kMain and 0 fill both DB client slots, so this connect fails and kThird stays free. */
  held(connect_demanded(kThird) == -1 && handed_once(before),
       "a third connection the DB client has no room for: -1 through the handler");
  held(qelt_connected(kThird) == QELT_FREE, "the number stays free");

  /* Freeing 0 releases a DB client slot, which the later connect of kThird takes. */
  held(qelt_disconnect_dbms(0) == 0 && qelt_connected(0) == QELT_FREE,
       "qelt_disconnect_dbms frees the number");
  before = g_handed;
  held(qelt_disconnect_dbms(kSpare) == -1 && handed_once(before),
       "qelt_disconnect_dbms of a free number: -1 through the handler");
  held(connect_demanded(kThird) == 0, "a closed connection's room serves another");
  held(qelt_disconnect_dbms(kThird) == 0, "which closes");
  /* The handler is set again on kThird after its disconnect, with a demand first so it goes to
     kThird. */
  handle(kThird);
}

/* Every query here runs on kMain. Each block opens with qelt_query_setup and ends with
   qelt_close_query, because a set-up while one is open is refused. */
static void queries(void) {
  int before, r, i, n = -1, m = -1;
  char s[5], big_name[16];
  /* A static array starts zeroed, so after the memset of all but its last byte it holds 112640 'x'
     characters ending in a NUL. */
  static char too_long[112641];
  g_group = "queries";

  /* Query 10 is left open so that the set-up of 11 meets an open query. */
  held(qelt_query_setup(kMain, "contracts", 10) == 0, "a query starts");
  before = g_handed;
  held(qelt_query_setup(kMain, "contracts", 11) == -1 && handed_once(before),
       "a second set-up while one is open: -1 through the handler");
  held(kept("Failed to close last query connection before starting a new query"),
       "\"Failed to close last query connection before starting a new query\"");
  memset(too_long, 'x', sizeof too_long - 1);
  before = g_handed;
  held(qelt_query(kMain, too_long) == -1 && handed_once(before),
       "a text overflowing the command buffer: -1 through the handler");
  /* Query 10 is still open. The refused text added nothing, so "select 5 n" alone runs and binds
     5. */
  held(qelt_query(kMain, "select 5 n") == 0 && qelt_bind_int(kMain, "n", &n) == 0 &&
           pravel_get_exec(kMain) == 0 && n == 5,
       "nothing of it was appended");
  held(pravel_fetch_outcome(kMain) == PRAVEL_FETCH_ROW, "PRAVEL_FETCH_ROW for a row");
  held(pravel_get_exec(kMain) == 1 && pravel_fetch_outcome(kMain) == PRAVEL_FETCH_NONE,
       "1 at the end, PRAVEL_FETCH_NONE");
  held(qelt_record_count(kMain) == 1, "qelt_record_count: the statement's rows");
  held(qelt_close_query(kMain) == 0 && qelt_close_query(kMain) == 0,
       "qelt_close_query: 0, also when closed already");

  /* At most 250 bindings a query. */
  qelt_query_setup(kMain, "contracts", 12);
  /* Binds c1 to c250 onto the same variable m. i reaches 251 only if none of the 250 binds failed. */
  for (i = 1; i <= 250; ++i) {
    snprintf(big_name, sizeof big_name, "c%d", i);
    if (qelt_bind_int(kMain, big_name, &m) != 0) break;
  }
  held(i == 251, "250 bindings are taken");
  before = g_handed;
  held(qelt_bind_int(kMain, "c251", &m) == -1 && handed_once(before),
       "the 251st binding: -1 through the handler");
  qelt_close_query(kMain);

  /* A value longer than its string variable arrives cut. */
  qelt_query_setup(kMain, "contracts", 13);
  /* 'zor_long' has 8 characters. A 5-byte variable takes 4 of them and a NUL, giving "zor_". */
  qelt_query(kMain, "select 'zor_long' s, 3 n");
  qelt_bind_string(kMain, "s", s, 5);
  qelt_bind_int(kMain, "n", &n);
  before = g_handed;
  held(pravel_get_exec(kMain) == 0 && pravel_fetch_outcome(kMain) == PRAVEL_FETCH_ROW_CUT,
       "a value too long for its variable: PRAVEL_FETCH_ROW_CUT");
  held(strcmp(s, "zor_") == 0 && n == 3, "the value cut to max_length - 1 characters and a NUL");
  /* A cut is not a failure. It gives PRAVEL_FETCH_ROW_CUT and a positive status but calls no
     handler, so g_handed stays at before. */
  held(qelt_is_cut(kMain, s) == 1 && qelt_get_status(kMain) > 0 && g_handed == before,
       "qelt_is_cut 1; the status holds the conversion's number; no hand-off");
  held(qelt_is_cut(kMain, &n) == -1, "qelt_is_cut of an int variable: -1");
  qelt_close_query(kMain);

  /* NULL checks. */
  qelt_query_setup(kMain, "contracts", 14);
  qelt_query(kMain, "select null n, 1 m");
  qelt_bind_int(kMain, "n", &n);
  qelt_bind_int(kMain, "m", &m);
  pravel_get_exec(kMain);
  /* After the fetch, n's column was NULL and m's held data. qelt_is_null finds each by the
     variable's address, so only bound variables are known. */
  held(qelt_is_null(kMain, &n) == 2 && qelt_is_null(kMain, &m) == 3, "qelt_is_null: 2 NULL, 3 data");
  before = g_handed;
  /* &before was never bound to this query, so the lookup fails. */
  held(qelt_is_null(kMain, &before) == -1 && handed_once(before),
       "qelt_is_null of an unbound variable: -1 through the handler");
  /* The compound literal gives the connection by address, as the _f twins take it. `before` was
     not taken again, so handed_once(before) passes only if this call adds no second hand-off to
     the one above. */
  held(qelt_is_null_f(&(int){kMain}, &before) == -1 && handed_once(before),
       "qelt_is_null_f of an unbound variable: -1 without a report");
  qelt_close_query(kMain);

  /* Statuses: a duplicate key gives 2601 and the alternate status 33, any
   * other failure -1, success 0. */
  held(run(kMain, "create table #u (k int) create unique index u_k on #u(k) insert #u values (1)") == 1,
       "a table of a unique key");
  /* Both calls read the state of the last run. The batch ran to its end (run gave 1), so both
     report success. */
  held(pravel_get_status(kMain) == 0 && qelt_get_status(kMain) == 0, "success: status 0, alternate 0");
  qelt_close_query(kMain);
  before = g_handed;
  /* The unique index on k refuses a second 1, and the server's error reaches kMain's handler once. */
  held(run(kMain, "insert #u values (1)") == -1 && handed_once(before),
       "a duplicate key: -1 through the handler");
  /* The same failure is read two ways: qelt_get_status gives the server's number, and
     pravel_get_status gives the alternate 33. */
  held(qelt_get_status(kMain) == 2601 && pravel_get_status(kMain) == 33,
       "a duplicate key: status 2601, alternate status 33");
  qelt_close_query(kMain);
  /* A missing table fails with a positive server status, which pravel_get_status turns into -1. */
  run(kMain, "select n from zor_nosuch_table");
  held(qelt_get_status(kMain) > 0 && pravel_get_status(kMain) == -1,
       "another failure: alternate status -1");
  qelt_close_query(kMain);

  /* Transactions. */
  held(qelt_in_transaction(kMain) == 5, "outside a transaction: 5");
  /* Each statement is run and closed before the state is asked, because with results still to read
     the ask is refused (see the last check of this block). */
  run(kMain, "begin tran");
  qelt_close_query(kMain);
  held(qelt_in_transaction(kMain) == 4, "inside a transaction: 4");
  run(kMain, "commit tran");
  qelt_close_query(kMain);
  held(qelt_in_transaction(kMain) == 5, "after the commit: 5");
  qelt_query_setup(kMain, "contracts", 15);
  qelt_query(kMain, "select 1 n union select 2");
  qelt_bind_int(kMain, "n", &n);
  /* pravel_get_exec is called only once, so the second row of the union is still unread when
     qelt_in_transaction is asked. */
  pravel_get_exec(kMain);
  before = g_handed;
  held(qelt_in_transaction(kMain) == -1 && handed_once(before),
       "qelt_in_transaction with results still to read: -1 through the handler");
  qelt_close_query(kMain);

  /* Parameters. */
  qelt_query_setup(kMain, "contracts", 16);
  /* The check looks only at n: the marker outside quotes is replaced by 41, so n is 41 + 1 = 42. */
  qelt_query(kMain, "select @zor_a + 1 n, '@zor_a' m_text");
  /* Given in capitals with trailing blanks, the name still matches the marker @zor_a. */
  held(qelt_int_param(kMain, "ZOR_A  ", 41) == 0, "a parameter by any case, trailing blanks");
  qelt_bind_int(kMain, "n", &n);
  qelt_bind_string(kMain, "m_text", s, 5);
  r = pravel_get_exec(kMain);
  held(r == 0 && n == 42, "the parameter's value is written in place of the marker");
  qelt_close_query(kMain);
  qelt_query_setup(kMain, "contracts", 17);
  /* No parameter was set for @zor_b on query 17, so the send itself fails and reaches kMain's
     handler. */
  qelt_query(kMain, "select @zor_b n");
  before = g_handed;
  held(pravel_get_exec(kMain) == -1 && handed_once(before), "a marker without a parameter fails the send");
  qelt_close_query(kMain);
  held(ask(kMain, 18, "select 6 n") == 6, "the connection goes on");
  (void)r;
}

static void frame_calls(void) {
  int before;
  g_group = "qelt_set_ql, qelt_suppress, qelt_sig, kept lines";
  before = g_handed;
  /* -1 is no query type, and the refusal reaches kMain's handler. */
  held(qelt_set_ql(kMain, -1) == -1 && handed_once(before), "qelt_set_ql of type -1: through the handler");
  held(kept("Invalid query type"), "\"Invalid query type\"");
  /* On a connected connection only -1 is refused; 99 is taken. */
  held(qelt_set_ql(kMain, QELT_SQL) == 0 && qelt_set_ql(kMain, 99) == 0,
       "qelt_set_ql of any other type on a connected connection: 0");
  before = g_handed;
  held(qelt_set_ql(kSpare, QELT_SQL) == -1 && handed_once(before),
       "qelt_set_ql on a connection not connected: through the handler");
  held(kept("Invalid DBMS Query Language"), "\"Invalid DBMS Query Language\"");

  /* While suppression is on, failures give -1 but skip the handler. qelt_suppress(7) only reports
     the mode in force, 1, and qelt_suppress(0) turns suppression off before the checks that
     follow. */
  held(qelt_suppress(1) == 1, "qelt_suppress(1) suppresses");
  before = g_handed;
  /* kSpare is still not connected, so without suppression this failure would be handed off. */
  held(qelt_query(kSpare, "x") == -1 && g_handed == before, "a suppressed failure: -1, no hand-off");
  held(qelt_suppress(7) == 1, "another mode only asks");
  held(qelt_suppress(0) == 0, "qelt_suppress(0) restores");

  before = g_handed;
  held(qelt_sig(-1) == -1 && handed_once(before), "qelt_sig(-1): the handler, -1");
  /* The count is compared with before + 1 because qelt_sig(-1) made one hand-off. 0 and 7 add none
     and come back unchanged. */
  held(qelt_sig(0) == 0 && qelt_sig(7) == 7 && g_handed == before + 1,
       "qelt_sig of any other status: no handler, the status");

  /* A line reported with QELT_ERR is kept for qelt_get_msg; its text contains "zor kept 1". */
  qelt_report("contracts", QELT_ERR, "zor kept %d", 1);
  {
    /* line starts as "x" so the check can see that the last call, the one giving 1, empties it. */
    char line[81] = "x";
    int found = 0;
    while (qelt_get_msg(line) == 0) found |= strstr(line, "zor kept 1") != NULL;
    held(found && line[0] == '\0', "qelt_get_msg: the kept lines, then 1 and \"\"");
  }
  /* The compound literal is a zeroed 81-byte buffer. All kept lines were read above, so the first
     call already gives 1. */
  held(qelt_get_msg((char[81]){0}) == 1, "the kept lines are emptied once read");
}

/* The twins take numbers by address and strings by length. three holds kMain, and {1} passes the
   query number by address. */
static void twins(void) {
  int before, three = kMain, bad_len_result;
  static char module[300];
  char padded[8];
  g_group = "twins";
  before = g_handed;
  held(qelt_connected_f(NULL) == -1 && g_handed == before, "a null number address reads as -1");
  held(qelt_demand_connection_f(NULL) == 1, "qelt_demand_connection_f(NULL): 1");
  /* module is 300 'm' bytes with no NUL; the _fc call takes its length from the argument. */
  memset(module, 'm', sizeof module);
  held(qelt_query_setup_fc(&three, module, 300, &(int){1}) == -1 && handed_once(before),
       "a module name of 300 characters: -1 through the handler");
  before = g_handed;
  /* before is taken again because the refusal of the 300-character name moved the count. */
  bad_len_result = qelt_query_setup_fc(&three, module, -1, &(int){1});
  held(bad_len_result == -1 && handed_once(before), "a negative length: -1 through the handler");
  /* 13 covers the name and its trailing blanks, and the padded name is taken. */
  held(qelt_query_setup_fc(&three, "ZOR_MODULE   ", 13, &(int){1}) == 0, "a padded module name");
  /* 13 is the length of "select 'ab' s", so the text ends exactly there. */
  held(qelt_query_fc(&three, "select 'ab' s", 13) == 0, "SQL text by length");
  /* Filled with '#' to show which bytes the bind writes: length 6 gets "ab" and four blanks, and
     the last two '#' stay. */
  memset(padded, '#', sizeof padded);
  /* The _fc set-up and query opened a query on kMain (three holds kMain), so pravel_get_exec reads
     it directly. */
  held(qelt_bind_string_fc(&three, "s", 1, padded, &(int){6}) == 0 && pravel_get_exec(kMain) == 0,
       "a fixed-length string variable");
  held(memcmp(padded, "ab    ##", 8) == 0, "blank-padded to its length, without a NUL");
  qelt_close_query(kMain);
}

int main(int argc, char** argv) {
  FILE* reports;
  /* Exit status 2 for wrong usage or a report file that cannot be opened, apart from
     contract_end's 0 and 1. */
  if (argc != 3) {
    fprintf(stderr, "usage: contracts_access SERVERNAME REPORTFILE\n");
    return 2;
  }
  g_server = argv[1];
  /* No explain callback: failed claims are printed without the library's error state. */
  contract_begin("contracts_access", "pravel.h and pravel_fc.h", NULL);
  reports = fopen(argv[2], "w");
  if (reports == NULL) return 2;
  /* Reports go to the file from here on. The groups run in this order because each relies on the
     connections and handlers the ones before leave. */
  qelt_set_report_destination(reports, NULL);
  numbers_and_handlers();
  connecting();
  queries();
  frame_calls();
  twins();
  qelt_disconnect_dbms(kMain);
  /* Reports are pointed away from the file before fclose. */
  qelt_set_report_destination(NULL, NULL);
  fclose(reports);
  return contract_end();
}
