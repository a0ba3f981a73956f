// Database access layer: numbered connections over the DB client.
//
// A caller names a connection by a small number (0 to 10), hands it login
// items, starts a numbered query on it, appends SQL text, binds result
// columns by name, calls pravel_get_exec until it reports the end, and
// closes the query.  Every failure is reported (and kept for qelt_get_msg)
// and then handed to the connection's error handler; the default handler
// prints the kept error lines and ends the process with exit status 1, so a
// caller that keeps it never sees a failure code.
//
// The frame of the calls that take a connection number: a number outside
// 0 to 10 is refused ("N is an invalid process number"); the number becomes
// the current connection (qelt_get_current_process), whose handler a
// failure goes to; and, unless a call says otherwise, the connection must
// be connected ("Invalid DBMS connection").  A failure is written as report
// lines at QELT_ERR (see qelt_report), kept for qelt_get_msg, then handed
// to the handler (qelt_sig); -1 is returned only when the handler returns
// (or qelt_suppress holds the hand-off back).
// No call of this layer throws; one thread only.
//
// A C header (C99 and later) with C linkage, for callers in C and C++.
#ifndef PRAVEL_PRAVEL_H
#define PRAVEL_PRAVEL_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// What this header declares is what the library exports: the library is
// built with its other names hidden.
#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif

// Report levels: information, statistics, warnings, errors (the default
// level prints errors only; qelt_set_report_level).
#define QELT_INFO 101
#define QELT_STAT 102
#define QELT_WARN 103
#define QELT_ERR 104

// Query language accepted by pravel_query_setup and qelt_set_ql.
#define QELT_SQL 2

// Results of qelt_connected: the slot is free, or connected.
#define QELT_FREE 200
#define QELT_CONNECTED 100

// What the latest pravel_get_exec / qelt_get_exec call did (pravel_fetch_outcome).
enum pravel_fetch {
  PRAVEL_FETCH_NONE = 0,   // nothing delivered: end of results, or a failure
  PRAVEL_FETCH_ROW = 1,    // a row is in the bound variables
  PRAVEL_FETCH_RETRY = 2,  // deadlock pause passed; the next call sends the statement again
  PRAVEL_FETCH_FAILED = 3, // a row fetch failed; the bound variables were not (fully) filled
  PRAVEL_FETCH_ROW_CUT = 4 // a row is in the bound variables, but a value of it did not
                           // convert whole: one too long for its variable arrives cut to it
                           // (qelt_is_cut tells which); the DB client reported the
                           // conversion, and the status holds its number
};

// Login items of pravel_setup.
enum pravel_item {
  PRAVEL_ITEM_USER = 1,              // user name
  PRAVEL_ITEM_PASSWORD = 2,          // password
  PRAVEL_ITEM_NO_PASSWORD_FILE = 3,  // empty password, no password file (value not read)
  PRAVEL_ITEM_MARKER = 4,            // parameter marker: the value's first character
  PRAVEL_ITEM_CONFIG5 = 5,           // an integer kept for the connection (default 3) and
                                     // read by nothing: it changes nothing
  PRAVEL_ITEM_CONFIG6 = 6,           // the same (default 10); the deadlock retry keeps its
                                     // own limits (2 retries, a pause of 10 s)
  PRAVEL_ITEM_APP_NAME = 7,          // application name, sent as the program name at login
  PRAVEL_ITEM_CMD_TIMEOUT = 8        // command time-out in seconds (0 waits for ever)
};

// An error handler: no arguments, no result.  It may return (the failing
// call then returns -1) or end the process.
typedef void (*qelt_handler)(void);

// ---- The calls the tool makes, in its order ------------------------------

// Stores one login item of a connection (trailing blanks of the value are
// removed): 1 user name, 2 password, 3 use an empty password instead of the
// password file, 4 parameter marker (first character), 5 and 6 an integer
// that nothing reads, 7 application name, 8 the command time-out in
// seconds (how long a read may wait for the server; 0 waits for ever; the
// DB client keeps one setting for the whole process, made when the
// connection is opened).
// Other items do nothing.  Names are kept whole: one too long for the
// login (qelt_connect_dbms) is refused when the connection is made.
void pravel_setup(int conn, int item, const char* value);

// Begins query `query_number` of `module` on a connection, connecting it
// first (server, database; login from pravel_setup) when it is free.
// `query_language` must be QELT_SQL.  `handler` 0 keeps the current handler
// (the default one for a new connection).  A query still open on the
// connection is refused ("Failed to close last query connection before
// starting a new query"); failures go to the handler as usual (the call
// returns nothing: a handler that returns must note the failure itself).
void pravel_query_setup(int conn, const char* module, int query_number, int query_language,
                        const char* server, const char* database, qelt_handler handler);

// Appends a blank and `text` to the query's SQL text.  0; a text that would
// overflow the command buffer is refused with -1 through the handler.
int qelt_query(int conn, const char* text);

// Binds the result column `column` (any case, trailing blanks ignored) to a
// string variable of `max_length` bytes: each row stores at most
// max_length - 1 characters, blank-padded, and a NUL (a longer value is
// cut, reported, and its row's fetch gives PRAVEL_FETCH_ROW_CUT; a number
// whose text is longer does not arrive whole; qelt_is_cut names either).
// Bindings are matched to the columns of each result by name when
// pravel_get_exec reaches it: a result column bound by no call is a
// failure ("Missing bind statement for column <name> in this query"), a
// binding no column takes is warned of.
// At most 250 bindings per query.  0 or -1.
int qelt_bind_string(int conn, const char* column, char* variable, int max_length);

// Binds a text or image column: after each row `buffer` holds at most
// `capacity` bytes of the value (a longer value is cut) without a NUL, and
// *length_out the number of bytes stored (0 for a NULL).  qelt_bind_text
// takes the value as text: a character value as it is, any other (a
// number, money, a date, bytes) as the text a string bound to it receives.
// qelt_bind_image takes the value's bytes: a binary or character value as
// it is, any other as a binary variable bound to it receives it.  A value
// the DB client cannot convert is reported through its handler and fails
// the row.  0 or -1.
int qelt_bind_text(int conn, const char* column, char* buffer, int* length_out, int capacity);
int qelt_bind_image(int conn, const char* column, char* buffer, int* length_out, int capacity);

// Sends the statement on its first call and then steps through its results:
// 0 while a row is delivered into the bound variables (or after a deadlock
// pause, or after a failed row fetch: see pravel_fetch_outcome), 1 when the
// statement and all its results are done, -1 on failure (seen only when the
// error handler returns).  Also maps the status into the alternate status.
int pravel_get_exec(int conn);

// What the latest pravel_get_exec (or qelt_get_exec) on `conn` delivered;
// a caller stores a row for PRAVEL_FETCH_ROW (and, knowing which of its
// values arrived cut, for PRAVEL_FETCH_ROW_CUT), and calls again for
// PRAVEL_FETCH_RETRY, which sends the statement again.
int pravel_fetch_outcome(int conn);

// Ends the query: the rest of its results is cancelled, its parameters
// freed, and one statistics line written (when QELT_STAT_ON and
// QELT_STAT_OUT ask for them).  0 (also when it is closed already), -1 when
// the rest of the results cannot be cancelled.  The connection stays open.
int qelt_close_query(int conn);

// ---- Connections and status ----------------------------------------------

// Connects the free connection `conn` to `database` on
// `server` with the login items of pravel_setup; a server or database name
// that names an environment variable is replaced by its value (server
// upper-cased, database lower-cased; never cut).  An empty
// server, or one beginning "MERROW_1", is taken from DSQUERY.  `handler`
// non-zero becomes the connection's handler.  0; -1 for a bad number or a
// connection already made (reported, not handed to the handler), or after
// a failed login handed to the handler.  dbms_kind must be 4.
int pravel_connect(int conn, int dbms_kind, const char* server, const char* database,
                   qelt_handler handler);

// As pravel_query_setup for a connection that is connected already:
// installs `handler` when non-zero and starts the query.  0 or -1.
int pravel_connected_query_setup(int conn, const char* module, int query_number,
                                 qelt_handler handler);

// Maps the query's status (see qelt_get_status) into its alternate
// status: 0 stays 0, 2601 (a duplicate key) gives 33, any other -1.  The
// alternate status goes to *out (when not null) and is kept.  0 or -1.
int pravel_set_status(int conn, int* out);

// The alternate status pravel_set_status (or pravel_get_exec) kept; -1
// after a failure of the frame.
int pravel_get_status(int conn);

// Logs in and opens a connection: the number *conn when
// qelt_demand_connection asked for it, else the lowest free one, written
// back to *conn.  The demand is used up by this call, whatever its outcome.
// A number that is connected already is refused ("connection already
// exists", -1 through the handler), its connection left open as it was: a
// number is never connected twice.  dbms_kind must be 4.  Server as
// pravel_connect (no environment look-up of names), trailing blanks
// removed; user (lower-cased) and password as given, else from
// pravel_setup, else the password from the user's password file
// ($ACAREA<user>.dat, lines "server password", lower-cased; "null" for
// none).  The connection gets the default handler when it has none, text
// size 500000 and the command time-out of item 8.  A server or database name longer than 31
// characters, a user name longer than 30, a password longer than 32 or an
// application name longer than 31 is refused (reported, nothing sent),
// never cut.  0, or -1 through the handler (the slot stays free).
int qelt_connect_dbms(int dbms_kind, const char* database, const char* server, const char* user,
                      const char* password, int* conn);

// Closes a connected connection and frees its number (and its handler);
// an open query's statistics line is written first.  0 or -1.
int qelt_disconnect_dbms(int conn);

// QELT_FREE or QELT_CONNECTED; -1 (reported, never handed to the handler)
// for a number outside 0 to 10.
int qelt_connected(int conn);

// Asks that the next qelt_connect_dbms use the number `conn` itself rather
// than the lowest free one (and that qelt_establish_error_handler, until
// then, keep it).  The demand lasts until that connect, which uses it up;
// a connect of a number that is connected then is refused.  Always 1; a
// number outside 0 to 10 is ignored.
int qelt_demand_connection(int conn);

// 1 when qelt_demand_connection asked for `conn` and no connect has used
// the demand up yet, else 0.  No report.
int qelt_is_demand_connection(int conn);

// The lowest free connection number into *conn; -1 (reported, *conn
// unchanged, not handed to the handler) when all 11 are in use.
int qelt_get_next_proc_num(int* conn);

// Makes `handler` (0: the default handler) the error handler of *conn; a
// number neither demanded nor connected is first replaced by the lowest
// free one, written back.  0, or -1 (reported, not handed to a handler)
// for a bad number or no free one.
int qelt_establish_error_handler(int* conn, qelt_handler handler);

// Checks a query language on a connection and changes nothing:
// - type -1: refused ("Invalid query type");
// - a connection that is not connected: refused ("Invalid DBMS Query
//   Language");
// - any other type on a connected connection: 0 (the layer knows one
//   language, QELT_SQL, and looks no further at the type).
// A refusal is -1 through the handler.
int qelt_set_ql(int conn, int type);

// The query's status: the number of the first failure the query met, a
// server message of severity above 10 or a DB client error (the
// operating-system error number when it comes with one); 0 when none, and
// again 0 after a deadlock pause.  -1 after a failure of the frame.
int qelt_get_status(int conn);

// The alternate status (see pravel_set_status), and setting it to any
// value (0).  -1 after a failure of the frame.
int qelt_get_alternate_status(int conn);
int qelt_set_alternate_status(int conn, int value);

// The current connection: the one the latest call on a connection named.
int qelt_get_current_process(void);

// Mode 1 suppresses, 0 restores, the hand-off of failures to the handler
// (the failing calls then just return -1) and, while the report level is
// QELT_ERR, the error reports themselves.  Any other mode only asks.
// Returns the flag after the call.
int qelt_suppress(int mode);

// The hand-off of a failure: when `status` is -1 and qelt_suppress does not
// hold the hand-off back, calls the current connection's handler (the
// default handler when it has none); any other status calls nothing.
// Returns `status` unchanged (once the handler returns).  The layer's own
// calls end with it; a caller may use it to fail the same way.
int qelt_sig(int status);

// The default handler: writes the kept error lines (qelt_get_msg) between
// two lines of dashes to the standard error stream and ends the process
// with exit status 1.  Never returns.
void qelt_default_error_handler(void);

// ---- Queries ---------------------------------------------------------------

// Begins query `query_number` of `module` (cut to 99 characters, trailing
// blanks removed) on a connected connection: the SQL text, bindings,
// parameters, status and counts of the previous query are dropped.  A
// query still open is refused (close it with qelt_close_query).  0 or -1.
int qelt_query_setup(int conn, const char* module, int query_number);

// pravel_get_exec without the status mapping: 0 a row (or a deadlock
// pause, or a failed fetch: see pravel_fetch_outcome), 1 done, -1.
int qelt_get_exec(int conn);

// Asks that the rest of the current statement's results be dropped: the
// next pravel_get_exec cancels them (the DB client sends an attention when
// it is waiting on the server).  0 or -1.
int qelt_cancel(int conn);

// The rows of the current result read so far; once all results are read,
// the statement's row count (from the DB client, else asked of the
// server; -1 when neither can tell).  -1 after a failure of the frame.
int qelt_record_count(int conn);

// qelt_record_count, or the rows read so far when that gives 0 or -1.
int qelt_current_record_count(int conn);

// Asks the server whether a transaction is open on the connection: 4 yes,
// 5 no; -1 through the handler while results of a query are still to be
// read, or for a failure of the frame.
int qelt_in_transaction(int conn);  // 4 inside a transaction, 5 outside, -1

// Sends "set textsize `size`" (bytes of text and image values the server
// sends) when it differs from the size set last; clears the query's SQL
// text.  0 or -1.
int qelt_set_textsize(int conn, int size);

// Asks the server to report time statistics (as server messages) and
// returns 0.0: the layer measures no server time.  0.0 also after a failure
// of the frame (handed to the handler).
double qelt_backend_cpu_time(int conn);

// Substitution parameters of an ordinary query, written into the SQL text in
// place of the marker and the name when the statement is sent.  After
// qelt_stored_command the same calls give the procedure's input parameters
// (see below).  Names are compared without case and trailing blanks; the
// marker is "@" (pravel_setup item 4), "@@" is left alone, and markers in
// quoted text are not parameters.  Values are written as SQL literals: an
// int or short in decimal, a double as %.15e, a float as %e, a character
// or string quoted (quotes doubled; a string loses its trailing blanks),
// binary bytes as 0x and hexadecimal, NULL for qelt_null_param; a text
// parameter is a string parameter of fewer than 112640 bytes, refused in a
// procedure call.  At most 250 per query; a marker with no parameter
// fails the send.  0 or -1.
int qelt_int_param(int conn, const char* name, int value);
int qelt_short_param(int conn, const char* name, short value);
int qelt_double_param(int conn, const char* name, double value);
int qelt_real_param(int conn, const char* name, float value);
int qelt_single_char_param(int conn, const char* name, char value);
int qelt_string_param(int conn, const char* name, const char* value);
int qelt_binary_param(int conn, const char* name, const unsigned char* value, int length);
int qelt_text_param(int conn, const char* name, const char* value);
int qelt_null_param(int conn, const char* name);

// ---- Stored procedures -------------------------------------------------------

// Turns the current query into a call of procedure `name` (trailing blanks
// removed, lower-cased).  After it, the parameter calls above give the
// procedure's input parameters (at most 256 values; a text parameter is
// refused) and the next pravel_get_exec sends the call.  0 or -1.
int qelt_stored_command(int conn, const char* name);

// Return parameters of a stored-procedure call (at most 250): the variable
// receives the procedure's output value when all results are read.  A value
// of another datatype than the variable's is not stored (a warning says so);
// a NULL value gives 0.  A string variable needs room for `length`
// characters and a NUL (blank-padded without a NUL for callers with
// fixed-length strings).  0 or -1.
int qelt_int_ret_param(int conn, const char* name, int* variable);
int qelt_short_ret_param(int conn, const char* name, short* variable);
int qelt_double_ret_param(int conn, const char* name, double* variable);
int qelt_float_ret_param(int conn, const char* name, float* variable);
int qelt_single_char_ret_param(int conn, const char* name, char* variable);
int qelt_string_ret_param(int conn, const char* name, char* variable, int length);

// ---- Binding by column name ----------------------------------------------

// Bind a result column by name (as qelt_bind_string) to a variable of the
// caller's type: binary bytes (a variable of `length` bytes), a date as ten ints (the DB client's date parts: year,
// month 0 to 11, day, day of year, weekday, hour, minute, second,
// millisecond, unused; a NULL gives all zero with month -1), a double, a
// float, an int, a short, one character.  Values convert from the column's
// server datatype as the DB client converts them.  0 or -1.
int qelt_bind_binary(int conn, const char* column, unsigned char* variable, int length);
int qelt_bind_datetime(int conn, const char* column, void* dateparts);  // ten ints
int qelt_bind_double(int conn, const char* column, double* variable);
int qelt_bind_float(int conn, const char* column, float* variable);
int qelt_bind_int(int conn, const char* column, int* variable);
int qelt_bind_short(int conn, const char* column, short* variable);
int qelt_bind_single_char(int conn, const char* column, char* variable);

// Whether the column bound to `variable` held NULL in the row just
// fetched: 2 NULL, 3 data; -1 through the handler for a variable bound to
// no column of the current result.
int qelt_is_null(int conn, const void* variable);  // 3 data, 2 NULL, -1

// Whether the current row's value of the column bound to `variable` (a
// string, text, image or binary variable) arrived cut: 1 when it is longer
// than the variable takes (a string variable of length n takes n - 1
// characters, a text buffer its capacity, a binary variable its length),
// measured as the variable receives it (a number bound to a string or text
// as its text, bound to a binary variable as its bytes; a character value
// bound to a binary variable as the bytes its hex digits give), and when it
// could not be converted at all (the fetch reported that; it is not
// reported again); 0 when it arrived whole; -1, reported, for a variable
// bound otherwise or to no column.
int qelt_is_cut(int conn, const void* variable);

// Sets the value the DB client stores into variables of bind type
// `bind_type` (the DB client's bind types) for a NULL column, for the whole
// connection: `length` bytes of `value`.  0, or -1 through the handler when
// the DB client refuses the type or the value.
int qelt_set_null(int conn, int bind_type, int length, const void* value);

// ---- Reports -----------------------------------------------------------------

// Formats and prints one report at `level`; module "dummy" continues the
// previous report.  Texts from SQL or the server go through "%s".  A report
// below the report level is dropped; the others go to the destinations
// (the standard error stream by default, or the file QELT_REPORT_FILE
// names) in lines of at most 80 characters, the first ever after the
// banner line.  A QELT_ERR report is also kept for qelt_get_msg (2000
// lines at most), after a heading naming the current query's module and
// number.  Always 0.
int qelt_report(const char* module, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Sets the report level (QELT_INFO to QELT_ERR; at start QELT_ERR, or the
// level QELT_REPORT_LEVEL names).  Always 0.
int qelt_set_report_level(int level);

// Sends the reports to `first` and `second` (either may be NULL: none);
// the streams stay the caller's, never closed here.  Always 0.
int qelt_set_report_destination(FILE* first, FILE* second);

// 0 with the next kept error line in `line` (81 bytes), 1 when all were
// read: the kept lines are then emptied and `line` is "".
int qelt_get_msg(char* line);

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // PRAVEL_PRAVEL_H
