/* An outside C program (C99) holding <dblib/dblib.h> to what it says,
 * built against the installed headers only and run against the stand-in
 * server: the client error numbers (by their DBERR_* names) of the
 * refusals of login records, connections, commands, results, binding,
 * conversion and options, the bounds, and what a failure leaves, one check
 * per claim a caller relies on, grouped as the header groups its calls.
 * Each check that does not hold is printed with the group, the claim and
 * the last client error.
 *
 *   contracts_dblib SERVERNAME      exit status 0 when every claim held
 *
 * SERVERNAME is the stand-in server's name in $MERROW/interfaces; it takes
 * the login calread / tuvelmark.
 */
#include <stdio.h>
#include <string.h>

#include <dblib/dblib.h>

#include "contract_checks.h"

/* ---- checks ---------------------------------------------------------- */

static int g_last_error = 0;   /* the last client error the handler saw */
/* commands_and_results compares this count before and after a batch the server refuses. */
static int g_messages = 0;     /* server messages above severity 10 */

/* Passed to contract_begin, so each failed claim prints the last client error beside it. */
static void explain(FILE* out) { fprintf(out, "last client error %d", g_last_error); }

/* INT_CANCEL makes the failing call give its failure value; the checks look only at the error
   number kept here. */
static int on_error(DBPROCESS* dbproc, int severity, int dberr, int oserr, char* text,
                    char* ostext) {
  (void)dbproc;
  (void)severity;
  (void)oserr;
  (void)text;
  (void)ostext;
  /* Overwritten on every error, so checks see only the latest; refused() and some checks reset it
     to 0. */
  g_last_error = dberr;
  return INT_CANCEL;
}

static int on_message(DBPROCESS* dbproc, DBINT msgno, int state, int severity, char* text,
                      char* server, char* procedure, int line) {
  (void)dbproc;
  (void)msgno;
  (void)state;
  (void)text;
  (void)server;
  (void)procedure;
  (void)line;
  /* Messages of severity 10 and below are not counted. */
  if (severity > 10) ++g_messages;
  return 0;
}

/* The call failed (FAIL) with client error `dberr`. */
static void refused(RETCODE rc, int dberr, const char* claim) {
  /* Both must hold. Resetting to 0 afterwards keeps one refusal's number from satisfying the next
     check. */
  held(rc == FAIL && g_last_error == dberr, claim);
  g_last_error = 0;
}

static const char* g_server = "";

static DBPROCESS* open_as(const char* user, const char* password) {
  /* The record is freed once dbopen has returned, whether it connected or not. */
  LOGINREC* login = dblogin();
  DBPROCESS* dbproc;
  DBSETLUSER(login, user);
  DBSETLPWD(login, password);
  dbproc = dbopen(login, g_server);
  dbloginfree(login);
  return dbproc;
}

/* Sends `sql` and steps to its first result. */
static int send_batch(DBPROCESS* dbproc, const char* sql) {
  /* Each call runs only if the one before succeeded. True means the first result is ready for
     dbnextrow. */
  return dbcmd(dbproc, sql) == SUCCEED && dbsqlexec(dbproc) == SUCCEED &&
         dbresults(dbproc) == SUCCEED;
}

/* ---- the groups --------------------------------------------------------- */

static void start_up(void) {
  /* Order matters: the handler comes before the refusals so they set g_last_error, and
     DBVERSION_50 is chosen before the second choice, which is refused. */
  g_group = "start-up";
  held(dbinit() == SUCCEED, "dbinit: SUCCEED");
  /* Nothing was installed before, so the previous handler comes back NULL. */
  held(dberrhandle(on_error) == NULL, "dberrhandle gives the handler installed before");
  dbmsghandle(on_message);
  refused(dbsetversion(99), DBERR_BADVERSION, "dbsetversion of another value");
  held(dbsetversion(DBVERSION_50) == SUCCEED, "dbsetversion(DBVERSION_50)");
  refused(dbsetversion(DBVERSION_46), DBERR_ONCEONLY, "a second choice of version");
  /* 25 is the default bound; the refused dbsetmaxprocs(0) must leave it. */
  held(dbgetmaxprocs() == 25, "25 connections by default");
  refused(dbsetmaxprocs(0), DBERR_MAXPROCSLOW, "dbsetmaxprocs below 1");
  held(dbgetmaxprocs() == 25, "the bound is left");
  refused(dbsetlogintime(-1), DBERR_BADTIMEOUT, "a negative login time-out");
  refused(dbsettime(-1), DBERR_BADTIMEOUT, "a negative command time-out");

  /* Without a handler an error below severity 7 is only remembered. */
  dberrhandle(NULL);
  /* With no handler, the call still fails and dberrno keeps DBERR_MAXPROCSLOW for the caller to
     read. */
  held(dbsetmaxprocs(0) == FAIL && dberrno() == DBERR_MAXPROCSLOW,
       "without a handler the error is remembered (dberrno)");
  /* Reinstalling on_error gives back NULL, showing the NULL handler was in force; on_error stays
     for the rest of the program. */
  held(dberrhandle(on_error) == NULL, "and no handler was installed");
  held(dberrstr(DBERR_MAXPROCS) != NULL &&
           strcmp(dberrstr(DBERR_MAXPROCS), "Maximum number of DBPROCESSes already allocated.") == 0,
       "dberrstr: the English text");
  /* 20000 lies just below the first number and DBERR_LAST + 1 just past the last. */
  held(dberrstr(20000) == NULL && dberrstr(DBERR_LAST + 1) == NULL,
       "dberrstr outside 20001 to the last: NULL");
}

static void login_records(void) {
  LOGINREC* login;
  char name[32];
  char password[300];
  g_group = "login records";
  login = dblogin();
  held(login != NULL, "dblogin");
  /* 31 'u' and a NUL are one byte over the 30 a text item takes. The NUL at index 30 then leaves
     30, which is accepted. */
  memset(name, 'u', 31);
  name[31] = '\0';
  refused(dbsetlname(login, name, DBSETUSER), DBERR_LOGINFIELDLEN, "a text item of 31 bytes");
  name[30] = '\0';
  held(dbsetlname(login, name, DBSETUSER) == SUCCEED, "a text item of 30 bytes");
  refused(dbsetlname(login, "x", 99), DBERR_LOGINFIELD, "another item");
  refused(dbsetlname(NULL, "x", DBSETUSER), DBERR_NULLLOGIN, "a NULL record");
  /* 999999 is the largest packet size accepted; 1000000 is one past it. */
  refused(dbsetllong(login, 1000000, DBSETPACKET), DBERR_PACKETSIZERANGE,
          "a packet size past 999999");
  held(dbsetllong(login, 999999, DBSETPACKET) == SUCCEED, "a packet size of 999999");
  refused(dbsetlshort(login, 1, 1), DBERR_SECURENOTSUP, "a secure-server call");
  /* 299 'p' and a NUL, longer than the 255 bytes a remote password may have. */
  memset(password, 'p', sizeof password - 1);
  password[sizeof password - 1] = '\0';
  refused(dbrpwset(login, "zor_srv", password, -1), DBERR_REMPWDLEN,
          "remote passwords past 255 bytes");
  dbloginfree(login);
  dbloginfree(NULL);  /* does nothing */
}

static void connections(void) {
  DBPROCESS *dbproc, *second;
  g_group = "connections";
  /* dbopen gives NULL, not FAIL, so refused() does not fit. The error still reaches on_error
     during the call. */
  held(open_as("calread", "zor_wrong") == NULL && g_last_error == DBERR_BADLOGIN,
       "a login the server refuses: NULL, DBERR_BADLOGIN");
  {
    LOGINREC* login = dblogin();
    DBSETLUSER(login, "calread");
    DBSETLPWD(login, "tuvelmark");
    held(dbopen(login, "ZOR_NOSUCH_SERVER") == NULL && g_last_error == DBERR_NOSERVER,
         "a server the interfaces file does not name: NULL, DBERR_NOSERVER");
    dbloginfree(login);
  }
  dbproc = open_as("calread", "tuvelmark");
  held(dbproc != NULL, "dbopen");
  /* With the bound at 1 and dbproc open, one more open is past it. The bound is set back to 25
     below for the later groups. */
  held(dbsetmaxprocs(1) == SUCCEED && open_as("calread", "tuvelmark") == NULL &&
           g_last_error == DBERR_MAXPROCS,
       "one connection past the bound: NULL, DBERR_MAXPROCS");
  dbsetmaxprocs(25);
  refused(dbcmd(NULL, "select 1"), DBERR_NULLPROC, "a NULL connection");
  second = open_as("calread", "tuvelmark");
  /* dbsetdead marks the connection dead, so the next dbcmd on it is refused with DBERR_DEADPROC. */
  dbsetdead(second);
  held(dbdead(second) == 1, "dbsetdead marks it dead");
  refused(dbcmd(second, "select 1"), DBERR_DEADPROC, "a call on a dead connection");
  dbclose(second);
  dbclose(dbproc);
}

static void commands_and_results(void) {
  DBPROCESS* dbproc = open_as("calread", "tuvelmark");
  DBINT n = 0;
  int before;
  g_group = "commands and results";
  /* Nothing is in the new connection's command buffer, so dbsqlsend has nothing to send. */
  refused(dbsqlsend(dbproc), DBERR_EMPTYBUF, "dbsqlsend of an empty buffer");
  held(send_batch(dbproc, "select 1 n union select 2"), "a batch of two rows");
  /* Columns count from 1 and the batch has one, so 2 is out of range. */
  held(dbnumcols(dbproc) == 1 && dbcolname(dbproc, 2) == NULL && dbcoltype(dbproc, 2) == -1,
       "dbcolname and dbcoltype outside the columns: NULL, -1");
  /* dbresults has been reached but dbnextrow not yet called, so no row is current. */
  held(dbdata(dbproc, 1) == NULL && g_last_error == DBERR_NOROW, "dbdata without a current row");
  g_last_error = 0;
  /* dbsqlsend is the call under test only when dbcmd took the text. The first batch's two rows are
     still unread. */
  refused(dbcmd(dbproc, "select 3") == SUCCEED ? dbsqlsend(dbproc) : FAIL, DBERR_RESPEND,
          "a new batch while rows are unread");
  refused(dbresults(dbproc), DBERR_RESPEND, "dbresults while rows are unread");
  /* After the first dbnextrow a row is current, so column 9 is the only reason for -1 and
     DBERR_COLRANGE. */
  held(dbnextrow(dbproc) == REG_ROW && dbdatlen(dbproc, 9) == -1, "dbdatlen outside the columns: -1");
  held(dbdata(dbproc, 9) == NULL && g_last_error == DBERR_COLRANGE, "dbdata outside the columns");
  /* Two rows are read, then the third call ends the set; dbcount then gives 2. */
  held(dbnextrow(dbproc) == REG_ROW && dbnextrow(dbproc) == NO_MORE_ROWS, "NO_MORE_ROWS at the end");
  held(dbcount(dbproc) == 2, "dbcount: the rows the statement returned");
  held(dbresults(dbproc) == NO_MORE_RESULTS, "NO_MORE_RESULTS after the last");
  {
    /* 7 is a marker: dbdoneproc of NULL must not write through ended. */
    int ended = 7;
    refused(dbdone(NULL), DBERR_NULLPROC, "dbdone of no connection");
    refused(dbdoneproc(NULL, &ended), DBERR_NULLPROC, "dbdoneproc of no connection");
    held(ended == 7, "dbdoneproc of no connection leaves its flag alone");
    refused(dbdoneinproc(NULL, 1), DBERR_NULLPROC, "dbdoneinproc of no connection");
    refused(dbsvretstat(NULL), DBERR_NULLPROC, "dbsvretstat of no connection");
  }
  /* Bulk copy gives -1 on any connection and raises no client error, so g_last_error stays at the
     0 refused() left. */
  held(bcp_hosttype(dbproc, 1) == -1 && bcp_hosttype(NULL, 1) == -1 && g_last_error == 0,
       "bcp_hosttype: no bulk copy, -1, nothing raised");

  /* The server's message, counted by on_message, comes before the client error DBERR_SRVERR that
     makes dbsqlexec fail. */
  before = g_messages;
  dbcmd(dbproc, "select n from zor_nosuch_table");
  held(dbsqlexec(dbproc) == FAIL && g_last_error == DBERR_SRVERR && g_messages > before,
       "a batch the server refuses: FAIL, DBERR_SRVERR after its message");
  g_last_error = 0;

  held(send_batch(dbproc, "select 5 n union select 6 union select 7"), "three rows");
  /* Bound after dbresults and before dbnextrow, so n is filled as each row is read. */
  dbbind(dbproc, 1, INTBIND, 0, (BYTE*)&n);
  held(dbnextrow(dbproc) == REG_ROW && n == 5, "the first row");
  /* dbcanquery drops rows 6 and 7 unread, so the next dbresults finds nothing more. */
  held(dbcanquery(dbproc) == SUCCEED && dbresults(dbproc) == NO_MORE_RESULTS,
       "dbcanquery drops the rest");
  dbclose(dbproc);
}

static void binding(void) {
  DBPROCESS* dbproc = open_as("calread", "tuvelmark");
  char s[5], c[6], t[12];
  /* The indicators start at 7 and n at 42, so the checks can tell what dbnextrow wrote and what it
     left. */
  DBINT cut = 7, null_ind = 7, whole = 7, n = 42;
  g_group = "binding";
  held(send_batch(dbproc, "select 'zor_long' s, 'ab' c, 'ab  ' t, null n"), "a row to bind");
  /* Each bad bind is refused with its own number before the good binds below. */
  refused(dbbind(dbproc, 1, STRINGBIND, 5, NULL), DBERR_BINDNULLVAR, "a NULL variable");
  refused(dbbind(dbproc, 9, STRINGBIND, 5, (BYTE*)s), DBERR_BINDNOCOL, "no such column");
  refused(dbbind(dbproc, 1, 99, 5, (BYTE*)s), DBERR_BINDTYPE, "an unknown bind type");
  dbbind(dbproc, 1, STRINGBIND, 5, (BYTE*)s);
  dbbind(dbproc, 2, CHARBIND, 6, (BYTE*)c);
  dbbind(dbproc, 3, NTBSTRINGBIND, 12, (BYTE*)t);
  dbbind(dbproc, 4, INTBIND, 0, (BYTE*)&n);
  /* Each indicator ends as -1 for a NULL, the whole length when the value was cut, and 0 when it
     fit. */
  dbnullbind(dbproc, 1, &cut);
  dbnullbind(dbproc, 2, &whole);
  dbnullbind(dbproc, 4, &null_ind);
  /* dbnextrow reports FAIL, yet the row is still copied: the checks after it read the cut value
     and the indicators. */
  held(dbnextrow(dbproc) == FAIL && g_last_error == DBERR_OVERFLOW,
       "a value that does not fit: dbnextrow FAIL, DBERR_OVERFLOW");
  /* 'zor_long' is 8 characters. A varlen of 5 leaves 4 and a NUL, and the indicator `cut` reports
     the whole 8. */
  held(strcmp(s, "zor_") == 0, "STRINGBIND: at most varlen - 1 characters and a NUL");
  /* CHARBIND pads 'ab' with blanks to all 6 bytes, with no NUL. */
  held(memcmp(c, "ab    ", 6) == 0, "CHARBIND: blank-padded, no NUL");
  held(strcmp(t, "ab") == 0, "NTBSTRINGBIND: without trailing blanks, with a NUL");
  held(cut == 8 && whole == 0, "the indicator: the whole length of a cut value, 0 when it fitted");
  held(null_ind == -1 && n == 42, "the indicator of a NULL: -1, the variable keeps its value");
  g_last_error = 0;
  /* Drops the rest of the result before the dbsetnull checks. */
  dbcanquery(dbproc);
  dbresults(dbproc);
  refused(dbsetnull(dbproc, INTBIND, 0, NULL), DBERR_NULLBINDVAL, "dbsetnull of a NULL value");
  refused(dbsetnull(dbproc, BITBIND, 0, (const BYTE*)"\1"), DBERR_BINDTYPE, "dbsetnull of BITBIND");
  refused(dbsetnull(dbproc, CHARBIND, -1, (const BYTE*)"x"), DBERR_BINDLEN,
          "dbsetnull of a negative length");
  dbclose(dbproc);
}

static void conversion_and_options(void) {
  DBPROCESS* dbproc = open_as("calread", "tuvelmark");
  DBINT i = 0;
  DBSMALLINT small = 0;
  char text[32];
  char safe[8];
  g_group = "conversion and options";
  /* The return is the bytes stored: 4 for a DBINT holding 123. */
  held(dbconvert(NULL, MERCHAR, (const BYTE*)"123", -1, MERINT4, (BYTE*)&i, -1) == 4 && i == 123,
       "dbconvert: the length stored");
  /* A text that is no number may give any of several errors, so the check accepts the range from
     DBERR_OVERFLOW to 20052. */
  held(dbconvert(NULL, MERCHAR, (const BYTE*)"zor", -1, MERINT4, (BYTE*)&i, -1) == -1 &&
           g_last_error >= DBERR_OVERFLOW && g_last_error <= 20052,
       "a text that is no number: -1, an error of 20049 to 20052");
  /* 70000 is past 32767, the largest 2-byte signed value, so MERINT2 cannot hold it. */
  i = 70000;
  held(dbconvert(NULL, MERINT4, (const BYTE*)&i, -1, MERINT2, (BYTE*)&small, -1) == -1 &&
           g_last_error == DBERR_OVERFLOW,
       "a value that does not fit: -1, DBERR_OVERFLOW");
  held(dbconvert(NULL, MERINT4, (const BYTE*)&i, -1, MERCHAR, NULL, -1) == -1 &&
           g_last_error == DBERR_NULLDEST,
       "a NULL destination: -1, DBERR_NULLDEST");
  /* The first format is taken. The second has no conversion for a double and is refused, leaving
     %.3e in force, so 1234.5 prints as 1.234e+03 or 1.235e+03 by rounding. */
  dbfltfmt("%.3e");
  dbfltfmt("%d");
  held(g_last_error == DBERR_BADVALUE, "dbfltfmt of a format without a double's conversion");
  {
    DBFLT8 x = 1234.5;
    dbconvert(NULL, MERFLT8, (const BYTE*)&x, -1, MERCHAR, (BYTE*)text, -2);
    held(strstr(text, "1.234e+03") != NULL || strstr(text, "1.235e+03") != NULL,
         "the format in force stays");
  }
  /* NULL sets the format back to the default before the later checks. */
  dbfltfmt(NULL);
  /* "it's" becomes "it''s", 5 characters and a NUL, which fit the 8 bytes of safe. "it's long"
     doubled needs 10 characters and a NUL, which do not. */
  held(dbsafestr(dbproc, "it's", -1, safe, sizeof safe, DBSINGLE) == SUCCEED &&
           strcmp(safe, "it''s") == 0,
       "dbsafestr doubles the quotes");
  refused(dbsafestr(dbproc, "it's long", -1, safe, sizeof safe, DBSINGLE), DBERR_SAFESTR,
          "dbsafestr that does not fit");
  refused(dbsetopt(dbproc, 999, NULL, 0), DBERR_BADOPTION, "an unknown option");
  /* DBBUFFER needs its parameter, so NULL is refused. */
  refused(dbsetopt(dbproc, DBBUFFER, NULL, 0), DBERR_NULLOPTARG, "an option without its parameter");
  dbclose(dbproc);
}

int main(int argc, char** argv) {
  /* 2 for wrong usage, else contract_end's 0 or 1. All groups share the handler, version and bound
     that start_up sets. */
  if (argc != 2) {
    fprintf(stderr, "usage: contracts_dblib SERVERNAME\n");
    return 2;
  }
  g_server = argv[1];
  contract_begin("contracts_dblib", "dblib.h", explain);
  start_up();
  login_records();
  connections();
  commands_and_results();
  binding();
  conversion_and_options();
  /* dbexit ends the library's use, closing any connection still open, before the count is printed. */
  dbexit();
  return contract_end();
}
