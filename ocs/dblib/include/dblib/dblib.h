// Public interface of the DB client: login records, connections, command
// batches, results and rows, binding and conversion, options, cancel, errors
// and server messages.
//
// Conventions: operations answer SUCCEED (1) or FAIL (0) unless stated;
// dbresults also NO_MORE_RESULTS (2); dbnextrow REG_ROW (-1), a compute id,
// NO_MORE_ROWS (-2), BUF_FULL (-3) or FAIL.  Client failures are reported
// through the installed error handler with a client error number (20000 and
// up) and a severity; server messages through the message handler.
//
// Failures.  Each failure the client finds is raised with its number and a
// severity (1 misuse of a connection, 2 user input, 3 refusals, 4
// conversions, 5 server errors, 6 time-outs, 7 program errors: wrong
// arguments or order of calls, 8 resources, 9 communication, 10 local
// failures, 11 internal consistency) and handed to the error handler
// (dberrhandle), whose answer decides: INT_CANCEL makes the operation fail
// with its failure value; INT_TIMEOUT and INT_CONTINUE are taken for a
// time-out (DBERR_TIMEOUT) only, and for any other error end the process;
// INT_EXIT ends the process.  With no handler installed an error is only
// remembered (dberrno), unless its severity is 7 or its connection is dead:
// then the stored server messages and "DB client: " with the text go to the
// standard output and the process ends.  The process always ends through
// dbexit and exit status -1.  Server messages (numbers below 20000, with the
// server's severity) go to the message handler (dbmsghandle); without one, or
// when it answers 1, they are stored on the connection (dbgetmsg).
//
// Connections.  The calls that send to the server, read its answer or set up
// what the connection does first check it: a NULL one raises DBERR_NULLPROC,
// a dead one (the server went away, a bad token came, dbsetdead)
// DBERR_DEADPROC, and the call fails.  The calls that only read what the
// connection holds do not: the accessors of its columns, rows and values,
// counts, return status and values, messages (dbgetmsg, dbsetmsg), options
// (dbisopt), browse keys and timestamps, names and descriptors, and the row
// buffer's dbclrbuf, dbpurgebuf and dbbuffull; nor do dbfreebuf, dbsetdead
// and dbdead.  On a dead connection they answer what it holds; given none
// they raise nothing (but dbordercol DBERR_ORDERBY and dbtracestring
// DBERR_NULLPROC) and answer their value for nothing held (NULL, an empty
// text, 0, -1, FALSE, NO_MORE_ROWS; dbgetnatlang the default language).  The
// conversions (dbconvert, dbbconvert, dbdatecrack, dbmer2bind) and the text
// helpers (dbsafestr, dbstrbuild) use a connection, which may be NULL, for
// its locale and its error handler only.  dbclose closes a dead connection
// too, after noting DBERR_DEADPROC; dbcancel succeeds on one whose answer was
// read to its last packet.  Texts and data the calls hand out point into the
// connection's own records: valid until the next call that reads results on
// it (or the one named), never to be freed unless said.  Waits on the server
// are bounded by the login time-out (dbsetlogintime) and the command time-out
// (dbsettime; none by default).  Nothing throws; one thread at a time per
// process.
//
// A C header (C99 and later) with C linkage, for callers in C and C++.
#ifndef DBLIB_DBLIB_H
#define DBLIB_DBLIB_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// What this header declares is what the library exports: the library is
// built with its other names hidden.
#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif

// ---------------------------------------------------------------------------
// Basic types

// RETCODE carries SUCCEED or FAIL, STATUS a dbnextrow answer; the others
// are the program-variable types of the bind types below (fixed widths
// whatever the host).
typedef int RETCODE;
typedef int32_t DBINT;
typedef int16_t DBSMALLINT;
typedef uint16_t DBUSMALLINT;
typedef unsigned char DBTINYINT;
typedef unsigned char DBBIT;
typedef char DBCHAR;
typedef unsigned char BYTE;
typedef unsigned char DBBINARY;
typedef int DBBOOL;
typedef double DBFLT8;
typedef float DBREAL;
typedef int STATUS;

// (A test framework's SUCCEED()/FAIL() macros give way to these.)
#ifdef SUCCEED
#undef SUCCEED
#endif
#ifdef FAIL
#undef FAIL
#endif
#define SUCCEED 1
#define FAIL 0
#define TRUE 1
#define FALSE 0

// dbresults
#define NO_MORE_RESULTS 2
// dbnextrow
#define REG_ROW (-1)
#define NO_MORE_ROWS (-2)
#define BUF_FULL (-3)
#define MORE_ROWS (-1)

// Datetime value: days since 1 January 1900 and 1/300-second ticks since
// midnight (both big-endian on the wire, host order in memory).
typedef struct DBDATETIME {
  DBINT days;
  DBINT ticks;
} DBDATETIME;

// 4-byte datetime: days since 1 January 1900 and minutes since midnight.
typedef struct DBDATETIME4 {
  DBUSMALLINT days;
  DBUSMALLINT minutes;
} DBDATETIME4;

// Money: a signed 64-bit count of ten-thousandths, high 32 bits first;
// small money: a signed 32-bit count of ten-thousandths.
typedef struct DBMONEY {
  DBINT high;
  uint32_t low;
} DBMONEY;
typedef struct DBMONEY4 {
  DBINT value;
} DBMONEY4;

// Exact numeric as bound: precision, scale, sign byte and magnitude (35 bytes).
typedef struct DBNUMERIC {
  unsigned char precision;
  unsigned char scale;
  unsigned char array[33];
} DBNUMERIC;
typedef DBNUMERIC DBDECIMAL;

// Varying character and binary program variables.
typedef struct DBVARYCHAR {
  DBSMALLINT len;
  char str[256];
} DBVARYCHAR;
typedef struct DBVARYBIN {
  DBSMALLINT len;
  BYTE array[256];
} DBVARYBIN;

// Date parts filled by dbdatecrack: ten 32-bit words; the last is not written.
typedef struct DBDATEPARTS {
  DBINT year;      // e.g. 1998
  DBINT month;     // 0..11
  DBINT mday;      // 1..31
  DBINT yday;      // 1..366
  DBINT wday;      // 0 = Sunday
  DBINT hour;      // 0..23
  DBINT minute;    // 0..59
  DBINT second;    // 0..59
  DBINT msecond;   // 0..999
  DBINT spare;     // not written
} DBDATEPARTS;
typedef DBDATEPARTS DBDATEREC;

// Precision and scale for numeric/decimal binding and conversion.
typedef struct DBTYPEINFO {
  DBINT precision;
  DBINT scale;
} DBTYPEINFO;

// Opaque records: callers hold pointers to them and never look inside.
struct dbprocess;          // a connection
typedef struct dbprocess DBPROCESS;
struct loginrec;           // a login description
typedef struct loginrec LOGINREC;
struct dbstring;           // one node of the command buffer or option text
typedef struct dbstring DBSTRING;
struct dbcolumn;           // one result column record
typedef struct dbcolumn DBCOLINFO;
struct com_charattrib;     // character-set attributes (common layer)

// ---------------------------------------------------------------------------
// Server datatypes

// The server's datatype numbers (dbcoltype, dbconvert, dbrpcparam).
#define MERIMAGE 34
#define MERTEXT 35
#define MERVARBINARY 37
#define MERINTN 38
#define MERVARCHAR 39
#define MERBINARY 45
#define MERCHAR 47
#define MERINT1 48
#define MERBIT 50
#define MERINT2 52
#define MERINT4 56
#define MERDATETIME4 58
#define MERREAL 59
#define MERMONEY 60
#define MERDATETIME 61
#define MERFLT8 62
#define MERSENSITIVITY 103
#define MERBOUNDARY 104
#define MERDECIMAL 106
#define MERNUMERIC 108
#define MERFLTN 109
#define MERMONEYN 110
#define MERDATETIMN 111
#define MERMONEY4 122
#define MERVOID 31

// ---------------------------------------------------------------------------
// Bind types (program-variable types)

// Program-variable types of dbbind, dbsetnull and dbbconvert.
#define TINYBIND 1
#define SMALLBIND 2
#define INTBIND 3
#define CHARBIND 4
#define BINARYBIND 6
#define BITBIND 8
#define DATETIMEBIND 9
#define MONEYBIND 10
#define FLT8BIND 11
#define STRINGBIND 12
#define NTBSTRINGBIND 13
#define VARYCHARBIND 14
#define VARYBINBIND 15
#define DATE4BIND 16
#define MNY4BIND 17
#define FLT4BIND 18
#define NUMERICBIND 19
#define DECIMALBIND 20
#define SENSITIVITYBIND 21
#define BOUNDARYBIND 22
#define MAXBIND 22

// ---------------------------------------------------------------------------
// Login record items (dbsetlname, dbsetlbool, dbsetllong)

#define DBSETHOST 1
#define DBSETUSER 2
#define DBSETPWD 3
#define DBSETHID 4
#define DBSETAPP 5
#define DBSETBCP 6
#define DBSETNATLANG 7
#define DBSETNOSHORT 8
#define DBSETCHARSET 10
#define DBSETPACKET 11
#define DBSETENCRYPT 12
#define DBSETLABELED 13

#define DBSETLHOST(l, x) dbsetlname((l), (x), DBSETHOST)
#define DBSETLUSER(l, x) dbsetlname((l), (x), DBSETUSER)
#define DBSETLPWD(l, x) dbsetlname((l), (x), DBSETPWD)
#define DBSETLHID(l, x) dbsetlname((l), (x), DBSETHID)
#define DBSETLAPP(l, x) dbsetlname((l), (x), DBSETAPP)
#define DBSETLNATLANG(l, x) dbsetlname((l), (x), DBSETNATLANG)
#define DBSETLCHARSET(l, x) dbsetlname((l), (x), DBSETCHARSET)
#define DBSETLPACKET(l, x) dbsetllong((l), (x), DBSETPACKET)
#define DBSETLENCRYPT(l, x) dbsetlbool((l), (x), DBSETENCRYPT)

// Library versions (dbsetversion): the 4.6 login and the 5.0 login.
#define DBVERSION_46 1
#define DBVERSION_50 2

// ---------------------------------------------------------------------------
// Options (dbsetopt, dbclropt, dbisopt)

#define DBPARSEONLY 0
#define DBESTIMATE 1
#define DBSHOWPLAN 2
#define DBNOEXEC 3
#define DBARITHIGNORE 4
#define DBNOCOUNT 5
#define DBARITHABORT 6
#define DBTEXTLIMIT 7
#define DBBROWSE 8
#define DBOFFSET 9
#define DBSTAT 10
#define DBERRLVL 11
#define DBCONFIRM 12
#define DBSTORPROCID 13
#define DBBUFFER 14
#define DBNOAUTOFREE 15
#define DBROWCOUNT 16
#define DBTEXTSIZE 17
#define DBNATLANG 18
#define DBDATEFORMAT 19
#define DBPRPAD 20
#define DBPRCOLSEP 21
#define DBPRLINELEN 22
#define DBPRLINESEP 23
#define DBLFCONVERT 24
#define DBDATEFIRST 25
#define DBCHAINXACTS 26
#define DBFIPSFLAG 27
#define DBISOLATION 28
#define DBAUTH 29
#define DBIDENTITY 30
#define DBNOIDCOL 31
#define DBDATESHORT 32
#define DBNUMOPTIONS 33

// ---------------------------------------------------------------------------
// Handlers

// Answers of error and interrupt handlers.
#define INT_EXIT 0
#define INT_CONTINUE 1
#define INT_CANCEL 2
#define INT_TIMEOUT 3

// Error handler: (connection, severity, client error number, operating-system
// error number or -1, client text, operating-system text or NULL) -> answer.
typedef int (*DB_ERRHANDLE_PROC)(DBPROCESS*, int severity, int dberr, int oserr,
                                 char* dberrstr, char* oserrstr);

// Message handler: (connection, message number, state, severity, text,
// server name, procedure name, line) -> 0 drop, 1 store.
typedef int (*DB_MSGHANDLE_PROC)(DBPROCESS*, DBINT msgno, int msgstate, int severity,
                                 char* msgtext, char* srvname, char* procname, int line);

// Interrupt check (1 = interrupt pending) and interrupt handler (answer).
typedef int (*DB_INTCHK_PROC)(DBPROCESS*);
typedef int (*DB_INTHANDLE_PROC)(DBPROCESS*);

// Busy routine (result kept) and idle routine (busy result, connection).
typedef int (*DB_BUSY_PROC)(DBPROCESS*);
typedef void (*DB_IDLE_PROC)(int busyresult, DBPROCESS*);

// Generic handler pointer for the calling styles of dbrealerrhandle.
typedef int (*DB_ANYHANDLE_PROC)(void);

// ---------------------------------------------------------------------------
// Login records (start-up)

// Always SUCCEED: the library needs no start-up; callers may call it first.
RETCODE dbinit(void);

// A new login record with the defaults (character set iso_1, packets of 512
// bytes, no user, password or application), to be freed by dbloginfree; NULL
// after DBERR_NOMEM when memory runs out.  Fixes the library version at 4.6
// unless dbsetversion chose one before.
LOGINREC* dblogin(void);

// Clears the passwords of a login record and frees it; NULL does nothing.
// A connection made with it keeps no pointer to it.
void dbloginfree(LOGINREC* login);

// Sets a text item of a login record (DBSETHOST, USER, PWD, HID, APP,
// NATLANG, CHARSET): at most 30 bytes (a longer value fails with
// DBERR_LOGINFIELDLEN, the record unchanged); NULL is an empty value.
// Another item: DBERR_LOGINFIELD; a NULL record: DBERR_NULLLOGIN.
RETCODE dbsetlname(LOGINREC* login, const char* value, int item);

// Sets a flag of a login record: DBSETBCP, DBSETNOSHORT, and with the 5.0
// library (else DBERR_VERSIONNOTSUP) DBSETENCRYPT (send the password
// encrypted) and DBSETLABELED.  `value` 1 is on, anything else off.  Another
// item: DBERR_LOGINFIELD.
RETCODE dbsetlbool(LOGINREC* login, int value, int item);

// Sets the packet size a login asks for (DBSETPACKET, 0 to 999999 bytes; else
// DBERR_PACKETSIZERANGE); the server may grant another (dbopen then notes
// DBERR_PACKETSIZE).
RETCODE dbsetllong(LOGINREC* login, long value, int item);

// Secure-server calls the library does not offer: each raises
// DBERR_SECURENOTSUP and fails (dbgetslstatus and dbgetslcomp still read the
// label given: its first 16-bit word, the address after it).
RETCODE dbsetlshort(LOGINREC* login, int value, int item);
RETCODE dbgetlhier(LOGINREC* login, char* buffer, int size);
RETCODE dbsetlrole(LOGINREC* login, const char* role);
RETCODE dbsetlcomp(LOGINREC* login, const char* compartment);
RETCODE dbgetlrole(LOGINREC* login, char* buffer, int size);
int dbgetslstatus(void* label);
void* dbgetslcomp(void* label);

// Adds a remote-server password to a login record: server name (NULL: every
// server) and `pwlen` bytes of password (-1: up to its NUL).  All entries
// together fit in 255 bytes (else DBERR_REMPWDLEN, nothing added).
RETCODE dbrpwset(LOGINREC* login, const char* srvname, const char* password, int pwlen);

// Removes every remote-server password of a login record.
void dbrpwclr(LOGINREC* login);

// Chooses the library version, DBVERSION_46 or DBVERSION_50 (numeric and
// decimal types, security labels, the newer login), once and before the first
// dblogin or dbopen: another value fails with DBERR_BADVERSION, a second
// choice with DBERR_ONCEONLY.
RETCODE dbsetversion(int version);

// The most connections open at once (25 by default; at least 1, else
// DBERR_MAXPROCSLOW); dbopen refuses one more with DBERR_MAXPROCS.
// dbgetmaxprocs reads it.
RETCODE dbsetmaxprocs(int maxprocs);
int dbgetmaxprocs(void);

// Adds a security label (name and value, each at most 255 bytes, else
// DBERR_LABELLEN) to a login record: 5.0 library only (DBERR_VERSIONNOTSUP);
// a NULL record DBERR_NULLLOGIN, a NULL name or value DBERR_LABELPAIR.  The
// labels stay with the record: every dbopen with it sends them, in the order
// set, to a server that asks.
RETCODE dbsetsecurity(LOGINREC* login, const char* name, const char* value);

// Time-outs in seconds: login (default 60) and command reads (0 = none).
// Process-wide, taken by each wait as it starts; a negative value fails with
// DBERR_BADTIMEOUT.  A time-out raises DBERR_TIMEOUT, which the error handler
// may answer with INT_CONTINUE (wait again) or INT_TIMEOUT (cancel the
// batch).
RETCODE dbsetlogintime(int seconds);
RETCODE dbsettime(int seconds);

// ---------------------------------------------------------------------------
// Interfaces file and connections

// Names the interfaces file (server names to addresses) that dbopen reads;
// NULL goes back to the default, "interfaces" in the installation home
// ($MERROW, else the home directory of the user merrow; a MERROW longer than
// the installation home may be is refused, not passed over).  Returns the
// library's copy of the name, never NULL: a name longer than its room (1023
// characters) is kept cut and every look-up refuses it (DBERR_NOIFILE, naming
// it and the bound) until another name is set.
char* dbsetifile(const char* path);

// Sets the address dbopen uses for a NULL server name instead of looking in
// the interfaces file: service, network word, protocol, host and address as
// in a line of that file; a NULL service clears it.  FAIL only after
// DBERR_NOMEM.
RETCODE dbsetconnect(const char* service, const char* netword, const char* protocol,
                     const char* host, const char* address);

// Opens a connection to `server` (NULL: the address of dbsetconnect, else
// $DSQUERY, else "MERROW"), found in the interfaces file, and logs in with
// `login` (NULL: the defaults of dblogin).  Tries each address of the server
// for its retry count, waiting at most the login time-out each; follows at
// most 16 redirections.  Returns the connection, to be closed by dbclose;
// NULL after the failure was raised (DBERR_MAXPROCS too many connections,
// DBERR_NOSERVER or DBERR_BADNET no usable address, DBERR_CONNFAIL no server
// there, DBERR_BADLOGIN login refused, DBERR_TIMEOUT time out,
// DBERR_CHALLENGE a login challenge, which the client does not answer).
DBPROCESS* dbopen(LOGINREC* login, const char* server);

// Closes a connection (its cursors too) and frees it, also a dead one
// (DBERR_DEADPROC is raised first).  The pointer must not be used again.
void dbclose(DBPROCESS* dbproc);

// Closes every connection and frees the default locale.
void dbexit(void);

// ---------------------------------------------------------------------------
// Commands

// Appends `text` to the connection's command buffer (dbfcmd: the text of a
// printf format and its arguments, any length).  The first append after a
// batch was sent empties the buffer first (unless DBNOAUTOFREE is set).  FAIL
// after DBERR_NOMEM, which marks the connection dead.
RETCODE dbcmd(DBPROCESS* dbproc, const char* text);
RETCODE dbfcmd(DBPROCESS* dbproc, const char* format, ...);

// Empties the command buffer.
void dbfreebuf(DBPROCESS* dbproc);

// Sends the command buffer as one batch (after any options queued by
// dbsetopt) without waiting for the answer; dbsqlok then reads it.  FAIL with
// DBERR_RESPEND while results of an earlier batch are unread, DBERR_EMPTYBUF
// for an empty buffer.
RETCODE dbsqlsend(DBPROCESS* dbproc);

// dbsqlsend, then dbsqlok.
RETCODE dbsqlexec(DBPROCESS* dbproc);

// Waits for the first result of the batch sent: SUCCEED when results are
// there to read with dbresults; FAIL when the whole batch failed on the
// server (DBERR_SRVERR, after its messages), on a time-out, or when the
// stream is broken (the connection is then dead).
RETCODE dbsqlok(DBPROCESS* dbproc);

// Copies `src` (srclen bytes, or -1: up to and with its NUL) into `dest`
// (destlen bytes, or -1: unbounded), doubling each quote of `quotetype`
// (DBSINGLE, DBDOUBLE, DBBOTH) so that the text can stand inside such quotes.
// A copy that would not fit fails with DBERR_SAFESTR (dest holds a part,
// perhaps without a NUL).
RETCODE dbsafestr(DBPROCESS* dbproc, const char* src, long srclen, char* dest,
                  long destlen, int quotetype);

// Builds a message in `buffer` (`size` bytes) from `text`, whose markers %1!
// to %20! take the arguments described by the printf conversions in
// `formats`.  Returns the length built, or a negative number after
// DBERR_STRBUILDFMT (a conversion it cannot read) or DBERR_STRBUILDPARAM (too
// many arguments, or the text does not fit).
int dbstrbuild(DBPROCESS* dbproc, char* buffer, int size, const char* text,
               const char* formats, ...);

// Prints a list of command or option texts to the standard output
// (dbfprstring: to `stream`), one after another as they are (no
// separator), each preceded by "n> " when linenumbers is 1.  Returns the
// number of nodes so numbered (0 without numbering).
int dbprstring(DBSTRING* cmdbuf, int linenumbers);
int dbfprstring(FILE* stream, DBSTRING* cmdbuf, int linenumbers);

// Makes `dbname` the connection's current database ("use dbname"),
// trying again every second while the server says the database is being
// recovered.  The command buffer is emptied.  FAIL after the server's
// messages, or on a dead connection.
RETCODE dbuse(DBPROCESS* dbproc, const char* dbname);

// Quote types of dbsafestr.
#define DBSINGLE 0
#define DBDOUBLE 1
#define DBBOTH 2

// ---------------------------------------------------------------------------
// Results

// Steps to the next result of the batch: SUCCEED when one is there (rows, or
// the end of a statement without rows), NO_MORE_RESULTS after the last (or
// after dbcancel), FAIL when a statement failed on the server (DBERR_SRVERR)
// or the stream is broken.  FAIL with DBERR_RESPEND while rows of the current
// result are unread (read them with dbnextrow or drop them with dbcanquery).
RETCODE dbresults(DBPROCESS* dbproc);

// Columns of the current result: how many (0 for a NULL connection), and
// of column n (from 1): its name (NULL outside the range), server datatype
// (the fixed-length type of a nullable one; -1 outside), greatest length
// (-1), whether its length varies (0 outside), and precision and scale
// (NULL outside; kept in the connection until the next call).  dballcols
// also counts the columns the server hides (browse keys).
int dbnumcols(DBPROCESS* dbproc);
char* dbcolname(DBPROCESS* dbproc, int column);
int dbcoltype(DBPROCESS* dbproc, int column);
DBINT dbcollen(DBPROCESS* dbproc, int column);
DBBOOL dbvarylen(DBPROCESS* dbproc, int column);
DBTYPEINFO* dbcoltypeinfo(DBPROCESS* dbproc, int column);

// Rows the last statement affected or returned, -1 when the server did not
// say.  dbcmdrow: SUCCEED when the current statement returns rows.  dbrows:
// SUCCEED while the current result has rows to read.  dbmorecmds: 1 when
// more statements of the batch follow.  dbcurcmd: the current statement's
// number, from 1.
DBINT dbcount(DBPROCESS* dbproc);
RETCODE dbcmdrow(DBPROCESS* dbproc);
RETCODE dbrows(DBPROCESS* dbproc);
DBBOOL dbmorecmds(DBPROCESS* dbproc);
int dbcurcmd(DBPROCESS* dbproc);

// The readers of the tokens that end a statement (DONE), a procedure's
// results (DONEPROC) and a statement inside a procedure (DONEINPROC), for
// a reader of the server's answer whose current token is one of them (the
// library's own readers call them at every such token).  Each reads the
// token's status, command and count into the connection (dbcount and
// dbmorecmds answer from them; a count the server did not give leaves the
// last one it gave), and then the next token, unless the token ended the
// answer.  A DONE that acknowledges an attention nobody here sent is passed
// over.  dbdoneproc sets *ended (when not NULL) to 1 when the procedure's
// results ended, else 0; dbdoneinproc makes its count dbcount's only when
// keepcount is not 0.  SUCCEED, or FAIL when the stream breaks; a NULL
// connection raises DBERR_NULLPROC.  A dead connection is read all the same:
// the end of its answer may follow the message that ended it.
RETCODE dbdone(DBPROCESS* dbproc);
RETCODE dbdoneproc(DBPROCESS* dbproc, int* ended);
RETCODE dbdoneinproc(DBPROCESS* dbproc, int keepcount);

// The order-by columns of the current result: how many, and the column number
// of the n-th (from 1; -1 after DBERR_ORDERBY outside the range).
int dbnumorders(DBPROCESS* dbproc);
int dbordercol(DBPROCESS* dbproc, int order);

// The record of visible column n of the current result, NULL when none
// (for the accessors below); dballcols counts every column, hidden too.
DBCOLINFO* dbfcol(DBPROCESS* dbproc, int column);
int dballcols(DBPROCESS* dbproc);

// ---------------------------------------------------------------------------
// Rows and column data

// Reads the next row of the current result into the bound variables:
// REG_ROW, or the compute id of a compute row; NO_MORE_ROWS at the end of
// the result (then call dbresults); BUF_FULL when DBBUFFER is set and its
// row buffer is full (free rows with dbclrbuf); FAIL when a bound value
// cannot be converted (the row is read, the other variables filled) or the
// stream is broken.  With DBBUFFER the rows read stay in the buffer until
// dbclrbuf drops them.
STATUS dbnextrow(DBPROCESS* dbproc);

// Drops the n oldest rows of the row buffer (never the newest row;
// nothing without DBBUFFER); dbpurgebuf drops all but the newest.
void dbclrbuf(DBPROCESS* dbproc, DBINT n);
void dbpurgebuf(DBPROCESS* dbproc);

// 1 when the row buffer holds as many rows as DBBUFFER allows.
DBBOOL dbbuffull(DBPROCESS* dbproc);

// Numbers (from 1 for each result) of the current, first and last rows
// held, 0 when none.  dbrowtype: REG_ROW, a compute id, or NO_MORE_ROWS
// when no row is current.  dbmorerows: 1 when the next token is a row.
DBINT dbcurrow(DBPROCESS* dbproc);
DBINT dbfirstrow(DBPROCESS* dbproc);
DBINT dblastrow(DBPROCESS* dbproc);
STATUS dbrowtype(DBPROCESS* dbproc);
DBBOOL dbmorerows(DBPROCESS* dbproc);

// The value of column n of the current row as the server sent it (its
// datatype's host form; texts not NUL-ended), NULL for a NULL value; valid
// until the next row.  dbdatlen: its length, 0 for NULL, -1 outside the
// range.  Without a current row DBERR_NOROW, outside the columns
// DBERR_COLRANGE (dbdata).
BYTE* dbdata(DBPROCESS* dbproc, int column);
DBINT dbdatlen(DBPROCESS* dbproc, int column);

// Splits a datetime value into its parts (nine words of DBDATEPARTS; the last
// is left alone).  FAIL with DBERR_NULLDATETIME for a NULL value,
// DBERR_DOMAIN for a value outside the datetime range.
RETCODE dbdatecrack(DBPROCESS* dbproc, DBDATEPARTS* parts, DBDATETIME* value);

// ---------------------------------------------------------------------------
// Binding and conversion

// Binds column n of the current result to the program variable at `varaddr`,
// of bind type `vartype` and `varlen` bytes (0: the type's own size, for
// CHARBIND and NTBSTRINGBIND no limit); each dbnextrow converts the column's
// value into it.  STRINGBIND gives at most varlen - 1 characters,
// blank-padded, and a NUL; NTBSTRINGBIND the text without its trailing blanks
// and a NUL; CHARBIND blank-padded text without a NUL.  A value that does not
// fit is stored cut and raises DBERR_OVERFLOW (dbnextrow then fails).
// dbbind_ps also takes the precision and scale of a NUMERICBIND or
// DECIMALBIND variable (1 to 77).  A NULL value stores the connection's null
// value (dbsetnull), unless an indicator is bound (dbnullbind): the indicator
// then gets -1 and the variable keeps its value.  FAIL with DBERR_BINDNULLVAR
// for a NULL variable, DBERR_BINDNOCOL for no such column, DBERR_BINDTYPE for
// an unknown bind type, DBERR_BINDMISMATCH when the column cannot convert to
// it.
RETCODE dbbind(DBPROCESS* dbproc, int column, int vartype, DBINT varlen, BYTE* varaddr);
RETCODE dbbind_ps(DBPROCESS* dbproc, int column, int vartype, DBINT varlen, BYTE* varaddr,
                  DBTYPEINFO* typeinfo);

// As dbbind for column n of the compute rows of `computeid`
// (DBERR_BINDNOCOMPUTE when there is no such compute), but a NULL value
// stores the null value whether an indicator is bound (dbanullbind) or not.
RETCODE dbaltbind(DBPROCESS* dbproc, int computeid, int column, int vartype, DBINT varlen,
                  BYTE* varaddr);
RETCODE dbaltbind_ps(DBPROCESS* dbproc, int computeid, int column, int vartype,
                     DBINT varlen, BYTE* varaddr, DBTYPEINFO* typeinfo);

// Binds an indicator to column n (dbanullbind: of a compute row): each row
// stores -1 for NULL (a regular row's variable then keeps its value, a
// compute row's gets the null value), 0 for a value that fitted, or the
// value's whole length when it was cut.
RETCODE dbnullbind(DBPROCESS* dbproc, int column, DBINT* indicator);
RETCODE dbanullbind(DBPROCESS* dbproc, int computeid, int column, DBINT* indicator);

// The bind type that holds values of server `datatype` (of `length` bytes
// where the type's size varies), or -1 after raising DBERR_INTLEN,
// DBERR_VARTYPE, DBERR_FIXEDTYPE, DBERR_DATATYPE, DBERR_DATETIMELEN,
// DBERR_MONEYLEN or DBERR_FLOATLEN.
int dbmer2bind(DBPROCESS* dbproc, int datatype, DBINT length);

// 1 when values of the first type convert to the second: server datatypes
// (dbwillconvert) or bind types (dbbwillconvert).  Queries: they raise
// nothing, and a type they cannot place -- one the library does not know,
// or a nullable datatype (int-n, float-n, money-n, datetime-n), whose size
// its length would give -- answers 0.
DBBOOL dbwillconvert(int srctype, int desttype);
DBBOOL dbbwillconvert(int srcbind, int destbind);

// A conversion routine of the library, opaque (dbcvtproc): the routine
// that converts bind type `srcbind` to `destbind`, NULL when none does.
typedef int (*DB_CVTPROC)(void);
DB_CVTPROC dbcvtproc(int srcbind, int destbind);

// Converts `srclen` bytes of `src` of server datatype `srctype` (-1: its
// length worked out; for a character type also -2, up to its NUL) into `dest`
// of `desttype` and `destlen` bytes (-1 or -2: unbounded text).  dbconvert_ps
// takes a numeric destination's precision and scale; dbbconvert works on bind
// types.  Returns the length stored, or -1 (or 0 for a bad precision or
// scale) after raising: DBERR_NOCONVERSION no such conversion, DBERR_NULLDEST
// a NULL destination, DBERR_OVERFLOW, DBERR_SYNTAX, DBERR_PRECISIONLOST or
// DBERR_NULLOVERFLOW a value that does not fit or cannot be read.  Dates and
// money convert by the connection's locale.
DBINT dbconvert(DBPROCESS* dbproc, int srctype, const BYTE* src, DBINT srclen, int desttype,
                BYTE* dest, DBINT destlen);
DBINT dbconvert_ps(DBPROCESS* dbproc, int srctype, const BYTE* src, DBINT srclen,
                   int desttype, BYTE* dest, DBINT destlen, DBTYPEINFO* typeinfo);
DBINT dbbconvert(DBPROCESS* dbproc, int srcbind, const BYTE* src, DBINT srclen,
                 int destbind, BYTE* dest, DBINT destlen, DBTYPEINFO* typeinfo);

// Sets the value NULL columns store into variables of `bindtype` on this
// connection: `bindlen` bytes (CHARBIND, BINARYBIND; 0 goes back to the
// default), a NUL-ended text (the string types), or the type's own size.
// FAIL with DBERR_NULLBINDVAL for a NULL value, DBERR_BINDTYPE for an unknown
// type or BITBIND, DBERR_BINDLEN for a negative length.
RETCODE dbsetnull(DBPROCESS* dbproc, int bindtype, int bindlen, const BYTE* value);

// The printf format floats convert to text with, process-wide; the library
// keeps a copy, NULL goes back to its own form.  A format longer than 63
// characters, or that is not text with exactly one conversion of a double (e,
// E, f, F, g, G, a or A, with flags, width and precision in digits; "%%"
// stands for itself), is refused with DBERR_BADVALUE and the format in force
// stays.
void dbfltfmt(const char* format);

// ---------------------------------------------------------------------------
// Remote procedure calls, return values, compute rows

// Starts a remote procedure call of `rpcname` (cut to 255 bytes; options
// DBRPCRECOMPILE).  FAIL with DBERR_RESPEND while results are unread,
// DBERR_RPCBUSY when a call is already being built, DBERR_RPCVERSION on a
// connection of the oldest login.
RETCODE dbrpcinit(DBPROCESS* dbproc, const char* rpcname, DBSMALLINT options);

// Adds a parameter to the call being built: name (at most 30 bytes, "" for a
// positional one), status DBRPCRETURN for a return parameter, server
// datatype, greatest length (-1: the type's own, 255 for texts) and length of
// the value (0 NULL).  The value is not copied: it must stay where it is
// until dbrpcsend.  Texts and images are refused (DBERR_RPCTEXTPARAM); FAIL
// with DBERR_RPCNOINIT when no call is being built.
RETCODE dbrpcparam(DBPROCESS* dbproc, const char* paramname, BYTE status, int type,
                   DBINT maxlen, DBINT datalen, const BYTE* value);

// Sends the call built; read its results with dbsqlok and dbresults.
RETCODE dbrpcsend(DBPROCESS* dbproc);

// The return status of the procedure the batch ran: whether one came (1),
// and its value (0 when none).
DBBOOL dbhasretstat(DBPROCESS* dbproc);
DBINT dbretstatus(DBPROCESS* dbproc);

// The reader of a RETURNSTATUS token, the connection's current one (as
// dbdone, for a reader of the answer): its status becomes dbretstatus's,
// dbhasretstat 1, and the next token is read.  SUCCEED, or FAIL when the
// stream breaks; a NULL connection raises DBERR_NULLPROC.
RETCODE dbsvretstat(DBPROCESS* dbproc);

// The return parameters of the last procedure: how many (-1 for a NULL
// connection), and of the n-th (from 1): its name, server datatype, length
// (-1 outside the range) and value (NULL for NULL or outside the range),
// valid until the next batch.
int dbnumrets(DBPROCESS* dbproc);
char* dbretname(DBPROCESS* dbproc, int n);
int dbrettype(DBPROCESS* dbproc, int n);
DBINT dbretlen(DBPROCESS* dbproc, int n);
BYTE* dbretdata(DBPROCESS* dbproc, int n);

// The columns of the compute rows of `computeid`, -1 when there is none.
int dbnumalts(DBPROCESS* dbproc, int computeid);

// RPC options and parameter status.
#define DBRPCRECOMPILE 1
#define DBRPCRETURN 1

// ---------------------------------------------------------------------------
// Cancel and attention

// Sends the server an attention (ignoring the interrupt signal meanwhile)
// without waiting for its answer.
RETCODE dbattention(DBPROCESS* dbproc);

// Cancels the batch: sends an attention unless one went already and reads and
// drops everything up to the server's answer to it.  Then dbresults gives
// NO_MORE_RESULTS.  FAIL while a cancel is already waiting or when the stream
// breaks (DBERR_EOFSRV: the connection is dead).
RETCODE dbcancel(DBPROCESS* dbproc);

// Reads and drops the rest of the current result's rows; the bindings of
// its columns are dropped.
RETCODE dbcanquery(DBPROCESS* dbproc);

// ---------------------------------------------------------------------------
// Options

// Sets an option (DBPARSEONLY to DBDATESHORT) on a connection, or on every
// live one for NULL.  Server options are queued as "set" statements and sent
// before the next batch; client ones (DBBUFFER rows to keep, DBTEXTLIMIT,
// DBNOAUTOFREE, DBPR*, DBNATLANG the language, ...) act at once.  An option
// with a parameter needs one (DBERR_NULLOPTARG).  FAIL with DBERR_BADOPTION
// for an unknown option, DBERR_OPTIONSERVER for one the server's protocol
// lacks.  dbclropt clears one; dbisopt tells whether one is set (with that
// parameter, for those taking several); dbsendopts sends the queued ones now
// and reads the answer.
RETCODE dbsetopt(DBPROCESS* dbproc, int option, const char* param, int int_param);
RETCODE dbclropt(DBPROCESS* dbproc, int option, const char* param);
DBBOOL dbisopt(DBPROCESS* dbproc, int option, const char* param);
RETCODE dbsendopts(DBPROCESS* dbproc);

// ---------------------------------------------------------------------------
// Errors, handlers and server messages

// Install the process's error or message handler (NULL: none; see the top
// of this header) and return the one installed before.  The real* forms
// also choose how the handlers are called (style 0: as declared; other
// styles pass addresses, for callers in other languages); dbdoerrhandle and
// dbdomsghandle call the installed handler in that style and return its
// answer (INT_CANCEL, or 1 for messages, when none is installed).
DB_ERRHANDLE_PROC dberrhandle(DB_ERRHANDLE_PROC handler);
DB_MSGHANDLE_PROC dbmsghandle(DB_MSGHANDLE_PROC handler);
DB_ERRHANDLE_PROC dbrealerrhandle(DB_ERRHANDLE_PROC handler, int style);
DB_MSGHANDLE_PROC dbrealmsghandle(DB_MSGHANDLE_PROC handler, int style);
int dbdoerrhandle(DBPROCESS* dbproc, int severity, int dberr, int oserr, char* dberrstr,
                  char* oserrstr);
int dbdomsghandle(DBPROCESS* dbproc, DBINT msgno, int msgstate, int severity, char* msgtext,
                  char* srvname, char* procname, int line);

// Raises a client error (origin 4 = library) as the library does (see the
// top of this header); returns the answer acted on (INT_CONTINUE,
// INT_CANCEL or INT_TIMEOUT) or ends the process.
int merseterr(DBPROCESS* dbproc, int origin, int dberr, int severity, int oserr,
              const char* text, const char* ostext);

// dberrstr: the English text of a client error number (NULL outside 20001
// to 20297).  dberrno: the last error remembered (DBERR_UNUSED before any).
// dboserrstr: the system's text of an operating-system error number.
// dbperror: prints the text of a number and a newline on the standard
// output (only the newline for a number without a text).
const char* dberrstr(int dberr);
int dberrno(void);
const char* dboserrstr(int oserr);
void dbperror(int dberr);

// Marks a connection dead: every later call that checks it (Connections,
// above) fails with DBERR_DEADPROC.
void dbsetdead(DBPROCESS* dbproc);

// Per-connection routines: an interrupt check the reads call while they
// wait for the server (1 = interrupt) and the handler then called
// (INT_CANCEL sends an attention, INT_CONTINUE waits on, INT_EXIT ends
// the process); a busy routine, called as the read of each packet starts
// and again after each interrupt handled and each time-out answered with
// INT_CONTINUE, and an idle routine, called with the busy routine's last
// answer once the packet is there or its read failed.  NULL removes one.
RETCODE dbsetinterrupt(DBPROCESS* dbproc, DB_INTCHK_PROC check, DB_INTHANDLE_PROC handler);
RETCODE dbsetbusy(DBPROCESS* dbproc, DB_BUSY_PROC busy);
RETCODE dbsetidle(DBPROCESS* dbproc, DB_IDLE_PROC idle);

// The server messages stored on the connection (lines of at most 70
// characters; a message of severity 11 or more after a "Msg n, Level s,
// State t:" line; at most 100, kept until dbresults moves on or a new
// batch starts).  dbgetmsg and
// dbservermsg give the next line (NULL after the last), dbservermsg with
// its number, state and severity; dbsetmsg makes line n the next one
// (FAIL when there is none); dbnummsg counts them.
char* dbgetmsg(DBPROCESS* dbproc);
RETCODE dbsetmsg(DBPROCESS* dbproc, int n);
int dbnummsg(DBPROCESS* dbproc);
char* dbservermsg(DBPROCESS* dbproc, DBINT* msgno, int* msgstate, int* severity);

// ---------------------------------------------------------------------------
// Accessors

// Read-only accessors of a connection (0, -1 or NULL for a NULL one; no
// error raised): the protocol level the server granted, whether it is
// untouched since dbopen (1 until the first command, dbcancel or dbclrbuf
// call on it), dead,
// its read and write descriptors, whether unread bytes of the server's
// answer are buffered or no results are pending, its character set
// record, the queued option texts (sent before the next batch), the
// offset the last OFFSET token of the current result gave (-1 when none),
// the command buffer (and the length of one node), the current result's
// column records in order with their fields (the datatype as sent, the
// control format of a CONTROL token or NULL), and the language of its
// messages ("us_english" by default).
int dbwire(DBPROCESS* dbproc);
DBBOOL dbisavail(DBPROCESS* dbproc);
DBBOOL dbdead(DBPROCESS* dbproc);
int dbiordesc(DBPROCESS* dbproc);
int dbiowdesc(DBPROCESS* dbproc);
DBBOOL dbrbuf(DBPROCESS* dbproc);
struct com_charattrib* dbgetcharattrib(DBPROCESS* dbproc);
DBSTRING* dbgetoptcmd(DBPROCESS* dbproc);
int dbgetcuroffset(DBPROCESS* dbproc);
DBSTRING* dbgetcmdbuf(DBPROCESS* dbproc);
int dbgetstrtotlen(DBSTRING* node);
DBCOLINFO* dbgetcols(DBPROCESS* dbproc);
DBCOLINFO* dbgetnextcol(DBCOLINFO* col);
int dbgetcoltype(DBCOLINFO* col);
DBINT dbgetudtype(DBCOLINFO* col);
DBINT dbgetcollen(DBCOLINFO* col);
char* dbgetcolname(DBCOLINFO* col);
char* dbgetcolcontrol(DBCOLINFO* col);
const char* dbgetnatlang(DBPROCESS* dbproc);

// The host datatype of the n-th (from 1) host column of the connection's
// bulk copy, or -1 when it has none: this library starts no bulk copy, so
// every connection (and NULL) answers -1, raising nothing.
int bcp_hosttype(DBPROCESS* dbproc, int n);

// An environment variable's value as a new text to be freed by
// dbfree_env, NULL when unset (or longer than 255 bytes).
char* dbgetenv(const char* name);
void dbfree_env(char* value);

// The installation home (locales, character sets, the interfaces file):
// dbsethome sets it (NULL: back to $MERROW, else the home directory of the
// user merrow) and returns 1, or a negative number for a path too long;
// dbgethome copies it into `buffer` and returns its length, or a negative
// number when it does not fit or there is none.
int dbsethome(const char* directory);
int dbgethome(char* buffer, int size);

// The default language (dbsetdeflang; its locale is loaded now, FAIL when
// it cannot be), and the character set whose localisation files are read
// where no connection names its own (dbsetdefcharset: cut to 29 bytes;
// NULL or "" goes back to iso_1; FAIL only when memory runs out).  A
// language or character set whose name is not one entry of the locales
// directory ("/", ".", "..") has no files.
RETCODE dbsetdeflang(const char* language);
RETCODE dbsetdefcharset(const char* name);

// The current database name of a connection (empty until the server says).
const char* dbname(DBPROCESS* dbproc);

// ---------------------------------------------------------------------------
// Client cursors
//
// A cursor runs over a plain select statement: every row is found again by
// the values of a unique key of each of the statement's tables.

// A client cursor, made by dbcursoropen and freed by dbcursorclose.
struct dbcursorrec;
typedef struct dbcursorrec DBCURSOR;

// Scroll options: -1 fully keyset-driven, 0 forward-only, 1 dynamic, n > 1
// mixed (a keyset of n times nrows rows).
#define DBCRS_KEYSET (-1)
#define DBCRS_FORWARD 0
#define DBCRS_DYNAMIC 1
// Concurrency options.
#define DBCRS_READONLY 1
#define DBCRS_LOCKCC 2
#define DBCRS_OPTCC 3
#define DBCRS_OPTCCVAL 4
// Fetch types.
#define DBCRS_FETCH_FIRST 1
#define DBCRS_FETCH_NEXT 2
#define DBCRS_FETCH_PREV 3
#define DBCRS_FETCH_RANDOM 4
#define DBCRS_FETCH_RELATIVE 5
#define DBCRS_FETCH_LAST 6
// Row status bits.
#define DBCRS_ROW_FETCHED 1
#define DBCRS_ROW_MISSING 2
#define DBCRS_ROW_ENDKEYSET 4
#define DBCRS_ROW_ENDRESULT 8
// Row operations of dbcursor.
#define DBCRS_UPDATE 1
#define DBCRS_DELETE 2
#define DBCRS_INSERT 3
#define DBCRS_REFRESH 4
#define DBCRS_LOCK 5
// Bind type of dbcursorbind that hands out pointers to the fetched data.
#define DBCRS_NOBIND (-1)

// Opens a cursor over the select `stmt` with a buffer of `nrows` rows,
// scrolling `scrollopt` and concurrency `concuropt` (the DBCRS_ values).
// `pstatus` (nrows words) receives each buffer row's DBCRS_ROW_* bits at
// every fetch.  Needs a connection with no results pending (DBERR_RESPEND),
// without DBNOAUTOFREE or DBBUFFER (DBERR_CRSAUTOFREE, DBERR_CRSROWBUF), and
// a select without compute, into, for browse or union phrases or aggregate
// functions (DBERR_CRSPHRASE, DBERR_CRSAGGREGATE).  NULL after the failure
// was raised.
DBCURSOR* dbcursoropen(DBPROCESS* dbproc, const char* stmt, int scrollopt, int concuropt,
                       int nrows, DBINT* pstatus);

// The cursor's column count and its rows (-1 until the keyset is known
// whole).
RETCODE dbcursorinfo(DBCURSOR* cursor, DBINT* ncols, DBINT* nrows);

// `colname` receives the column name (at most 30 characters and a NUL).
RETCODE dbcursorcolinfo(DBCURSOR* cursor, DBINT column, char* colname, DBINT* coltype,
                        DBINT* collen, DBINT* usertype);

// Binds a column for all nrows buffer rows: row r uses the variable at
// varaddr + r * (width of one variable) and the length at poutlen[r].  With
// DBCRS_NOBIND, varaddr is an array of nrows BYTE* that receive pointers to
// the fetched data (valid until the next fetch) and poutlen is required.
// String binds (CHARBIND, BINARYBIND, STRINGBIND, NTBSTRINGBIND) need a
// varlen of at least 1.
RETCODE dbcursorbind(DBCURSOR* cursor, int column, int vartype, DBINT varlen, DBINT* poutlen,
                     BYTE* varaddr, DBTYPEINFO* typeinfo);

// Fills the buffer rows from the position `fetchtype` gives (first, next,
// previous, random row `rownum`, relative by `rownum`, last; which ones the
// scroll option allows), into the bound variables and statuses.  FAIL after
// DBERR_CRSFETCHKEYSET to DBERR_CRSMIXEDBACK for a fetch the cursor cannot
// make or a position outside its rows.
RETCODE dbcursorfetch(DBCURSOR* cursor, int fetchtype, int rownum);

// Operates on buffer row `bufno` (from 1; 0 refreshes the whole buffer):
// DBCRS_UPDATE or DBCRS_INSERT with `values` ("set ..." or a values list),
// DBCRS_DELETE, DBCRS_REFRESH, DBCRS_LOCK, on `table` (NULL: the only one).
// A read-only cursor allows only refreshes (DBERR_CRSREADONLY).
RETCODE dbcursor(DBCURSOR* cursor, int optype, int bufno, const char* table, const char* values);

// Closes the cursor and frees it; the pointer must not be used again.
RETCODE dbcursorclose(DBCURSOR* cursor);

// ---------------------------------------------------------------------------
// Browse mode (results of "for browse" selects).  A table is named by its
// number, or by its name when the number is -1.

// A where clause that finds the current row of a table again ("where (key =
// value) and ... and tsequal(timestamp, 0x...)"), as a new text to be freed
// by dbfreequal; NULL when the table has no keys or timestamp, or after
// DBERR_NOROW (no current row).
char* dbqual(DBPROCESS* dbproc, int tabnum, const char* tabname);

// Frees a text of dbqual; NULL does nothing.
void dbfreequal(char* qual);

// Puts a new timestamp into a table's timestamp column of the current row
// (after an update through dbqual).  FAIL with DBERR_BADTIMESTAMP for no
// timestamp given, DBERR_NOTIMESTAMP when the table has no timestamp column,
// DBERR_NOROW without a current row; SUCCEED doing nothing for no such table.
RETCODE dbtsput(DBPROCESS* dbproc, const BYTE* newts, int newtslen, int tabnum,
                const char* tabname);

// The new timestamp the last update returned, and its length (NULL, -1
// when none).
BYTE* dbtsnewval(DBPROCESS* dbproc);
int dbtsnewlen(DBPROCESS* dbproc);

// A table's timestamp value in the current row, its length and column
// name; its key columns: how many, and the n-th one's name, server
// datatype (255 when none), value and length (-1 when none); the tables
// of the result: how many (-1 for a bad connection) and the n-th's name;
// the table and the name a column comes from; whether a table or a
// column's table can be browsed (keys and a timestamp).  NULL, 0 or -1
// when there is none.
BYTE* dbtimestamp(DBPROCESS* dbproc, int tabnum, const char* tabname);
int dbtslen(DBPROCESS* dbproc, int tabnum, const char* tabname);
char* dbtsname(DBPROCESS* dbproc, int tabnum, const char* tabname);
int dbnumkeys(DBPROCESS* dbproc, int tabnum, const char* tabname);
char* dbkeyname(DBPROCESS* dbproc, int n, int tabnum, const char* tabname);
int dbkeytype(DBPROCESS* dbproc, int n, int tabnum, const char* tabname);
BYTE* dbkeydata(DBPROCESS* dbproc, int n, int tabnum, const char* tabname);
DBINT dbkeydlen(DBPROCESS* dbproc, int n, int tabnum, const char* tabname);
int dbtabcount(DBPROCESS* dbproc);
char* dbtabname(DBPROCESS* dbproc, int n);
char* dbtabsource(DBPROCESS* dbproc, int column, int* tabnum);
char* dbcolsource(DBPROCESS* dbproc, int column);
DBBOOL dbtabbrowse(DBPROCESS* dbproc, int tabnum);
DBBOOL dbcolbrowse(DBPROCESS* dbproc, int column);

// The connection's number in this process: the count of connections open when
// it was opened (so from 0; after a close a number may be given again).  -1
// after DBERR_NULLPROC or DBERR_DEADPROC for a bad connection.
int dbspid(DBPROCESS* dbproc);

// ---------------------------------------------------------------------------
// Tracing and recording

// Packet tracing of a connection (NULL: the connections opened later): flag
// bits 2 one line per packet, 4 also a hexadecimal dump, 32 also the raw
// body; written to `file` and/or handed to `printfunc`, which reads the text
// with dbtracestring (at most `count` bytes into `buffer`, with a NUL; the
// length left; -1 after DBERR_TRACESTRCALLER outside a print routine or
// DBERR_TRACESTRLEN for a negative count).  dbtraceoff clears flag bits (1:
// all).
RETCODE dbtraceon(DBPROCESS* dbproc, int flag, FILE* file, int (*printfunc)(DBPROCESS*));
RETCODE dbtraceoff(DBPROCESS* dbproc, int flag);
int dbtracestring(DBPROCESS* dbproc, char* buffer, int count);

// Records every batch of the connections opened later, with time stamps,
// in the file "<prefix>.<n>" of each; NULL, "" or a prefix longer than the
// recording record holds switches recording off.
void dbrecftos(const char* prefix);

// ---------------------------------------------------------------------------
// Client errors

// Every client error number with its English text (the handler's text in
// "us_english"; other languages may translate it): X(name, number, text).
// The numbers run from 20000 to 20297 without a gap; 20000 is never raised
// and is what dberrno answers before the first error.
#define DB_CLIENT_ERRORS(X) \
  X(DBERR_UNUSED, 20000, "This error number is unused.") \
  X(DBERR_OUTOFSYNC, 20001, "Read attempted while out of synchronization with DB Server.") \
  X(DBERR_SRVFAIL, 20002, "DB Server connection failed.") \
  X(DBERR_TIMEOUT, 20003, "DB Server connection timed out.") \
  X(DBERR_READFAIL, 20004, "Read from DB Server failed.") \
  X(DBERR_SENDBUFLEN, 20005, "DB-CLIENT internal error - send buffer length corrupted.") \
  X(DBERR_WRITFAIL, 20006, "Write to DB Server failed.") \
  X(DBERR_SENDFLUSH, 20007, "Sendflush: VMS I/O error.") \
  X(DBERR_SOCKET, 20008, "Unable to open socket.") \
  X(DBERR_CONNFAIL, 20009, "Unable to connect: DB Server is unavailable or does not exist.") \
  X(DBERR_NOMEM, 20010, "Unable to allocate sufficient memory.") \
  X(DBERR_MAXPROCS, 20011, "Maximum number of DBPROCESSes already allocated.") \
  X(DBERR_NOSERVER, 20012, "Server name not found in interface file.") \
  X(DBERR_UNKNOWNHOST, 20013, "Unknown host machine name.") \
  X(DBERR_BADLOGIN, 20014, "Login incorrect.") \
  X(DBERR_NOIFILE, 20015, "Could not open interface file.") \
  X(DBERR_IFEOL, 20016, "Interface file: unexpected end-of-line.") \
  X(DBERR_EOFSRV, 20017, "Unexpected EOF from DB Server.") \
  X(DBERR_SRVERR, 20018, "General DB Server error: Check messages from the DB Server.") \
  X(DBERR_RESPEND, 20019, "Attempt to initiate a new DB Server operation with results pending.") \
  X(DBERR_BADTOKEN, 20020, "Bad token from DB Server: Datastream processing out of sync.") \
  X(DBERR_BADTIMEOUT, 20021, "Illegal timeout value specified.") \
  X(DBERR_OOBSEND, 20022, "Error in sending out-of-band data to DB Server.") \
  X(DBERR_BINDTYPE, 20023, "Unknown bind type passed to DB-CLIENT function.") \
  X(DBERR_BINDNOCOMPUTE, 20024, "Attempt to bind user variable to a non-existent compute row.") \
  X(DBERR_INTLEN, 20025, "Illegal integer column length returned by DB Server. Legal integer lengths are 1, 2, and 4 bytes.") \
  X(DBERR_COLRANGE, 20026, "Column number out of range.") \
  X(DBERR_NULLOPTARG, 20027, "NULL parameter not allowed for this dboption.") \
  X(DBERR_VARTYPE, 20028, "Unknown variable-length datatype encountered.") \
  X(DBERR_FIXEDTYPE, 20029, "Unknown fixed-length datatype encountered.") \
  X(DBERR_ALTFMTID, 20030, "DB-CLIENT internal error: ALTFMT following ALTNAME has wrong id.") \
  X(DBERR_COMPUTEOPERAND, 20031, "Datastream indicates that a compute column is derived from a non-existent select-list member.") \
  X(DBERR_BINDNOCOL, 20032, "Attempt to bind to a non-existent column.") \
  X(DBERR_BINDMISMATCH, 20033, "User attempted a dbbind() with mismatched column and variable types.") \
  X(DBERR_BINDNULLPTR, 20034, "Attempt to bind using NULL pointers.") \
  X(DBERR_ALTBINDMISMATCH, 20035, "User attempted a dbaltbind() with mismatched column and variable types.") \
  X(DBERR_XACTNOID, 20036, "The Server did not grant us a distributed-transaction ID.") \
  X(DBERR_XACTBADID, 20037, "The Server did not recognize our distributed-transaction ID.") \
  X(DBERR_COMPUTEID, 20038, "Invalid computeid or compute column number.") \
  X(DBERR_ORDERBY, 20039, "No such member of 'order by' clause.") \
  X(DBERR_PRINTTOKEN, 20040, "Attempt to print unknown token.") \
  X(DBERR_NULLLOGIN, 20041, "Attempt to set fields in a null loginrec.") \
  X(DBERR_LOGINFIELDLEN, 20042, "Name too long for loginrec field.") \
  X(DBERR_LOGINFIELD, 20043, "Attempt to set unknown loginrec field.") \
  X(DBERR_NOROW, 20044, "Attempt to retrieve data from a non-existent row.") \
  X(DBERR_STRCPYINDEX, 20045, "Negative starting index passed to dbstrcpy().") \
  X(DBERR_BINDNULLVAR, 20046, "Attempt to bind to a NULL program variable.") \
  X(DBERR_DEADPROC, 20047, "DBPROCESS is dead or not enabled.") \
  X(DBERR_UNDERFLOW, 20048, "Data-conversion resulted in underflow.") \
  X(DBERR_OVERFLOW, 20049, "Data-conversion resulted in overflow.") \
  X(DBERR_SYNTAX, 20050, "Attempt to convert data stopped by syntax error in source field.") \
  X(DBERR_PRECISIONLOST, 20051, "Data-conversion resulted in loss of precision.") \
  X(DBERR_NULLOVERFLOW, 20052, "Attempt to set variable to NULL resulted in overflow.") \
  X(DBERR_NOCONVERSION, 20053, "Requested data-conversion does not exist.") \
  X(DBERR_SAFESTR, 20054, "dbsafestr() overflowed its destination buffer.") \
  X(DBERR_BADNET, 20055, "Unknown network type found in interface file.") \
  X(DBERR_NETCLOSE, 20056, "Error in closing network connection.") \
  X(DBERR_EVENTFLAG, 20057, "Unable to allocate VMS event flag.") \
  X(DBERR_COMMTIMER, 20058, "Unable to set communications timer.") \
  X(DBERR_ASTQUEUE, 20059, "Error in queueing VMS AST routine.") \
  X(DBERR_DATATYPE, 20060, "Unknown datatype encountered.") \
  X(DBERR_BADTIMESTAMP, 20061, "Attempt to call dbtsput() with an invalid timestamp.") \
  X(DBERR_NOTIMESTAMP, 20062, "Attempt to update the timestamp of a table which has no timestamp column.") \
  X(DBERR_BCPDIRECTION, 20063, "Bad bulk-copy direction.  Must be either IN or OUT.") \
  X(DBERR_BCPNOTABLE, 20064, "Attempt to use Bulk Copy with a non-existent Server table.") \
  X(DBERR_BCPCONTROLFIELD, 20065, "Illegal field number passed to bcp_control().") \
  X(DBERR_BCPSKIPSHORT, 20066, "The table which bulk-copy is attempting to copy to a host-file is shorter than the number of rows which bulk-copy was instructed to skip.") \
  X(DBERR_BCPOUT1000, 20067, "1000 rows successfully bulk-copied to host-file.") \
  X(DBERR_BCPBATCHDONE, 20068, "Batch successfully bulk-copied to DB Server.") \
  X(DBERR_BCPIN1000, 20069, "1000 rows sent to DB Server.") \
  X(DBERR_BCPDATAREAD, 20070, "I/O error while reading bcp data-file.") \
  X(DBERR_BCPPERIODS, 20071, "Syntax error: only two periods are permitted in table names.") \
  X(DBERR_BCPDATAWRITE, 20072, "I/O error while writing bcp data-file.") \
  X(DBERR_BCPNULLCOL, 20073, "Attempt to bulk-copy a NULL value into Server column %1!, which does not accept NULL values.") \
  X(DBERR_BCPROWSIZE, 20074, "Attempt to bulk-copy an oversized row to the DB Server.") \
  X(DBERR_BCPCOLSIZE, 20075, "Attempt to bulk-copy an illegally-sized column value to the DB Server.") \
  X(DBERR_BCPNOINIT, 20076, "bcp_init() must be called before any other bcp routines.") \
  X(DBERR_BCPNEEDVARS, 20077, "bcp_bind(), bcp_collen(), bcp_colptr(), bcp_moretext() and bcp_sendrow() may be used only after bcp_init() has been called with the copy direction set to DB_IN.") \
  X(DBERR_BCPHASFILE, 20078, "bcp_bind(), bcp_moretext() and bcp_sendrow() may NOT be used after bcp_init() has been passed a non-NULL input file name.") \
  X(DBERR_BCPVARLEN, 20079, "For bulk copy, all variable-length data must have either a length-prefix or a terminator specified.") \
  X(DBERR_BCPNEEDFILE, 20080, "bcp_columns(), bcp_colfmt() and bcp_colfmt_ps() may be used only after bcp_init() has been passed a valid input file.") \
  X(DBERR_BCPCOLUMNSFIRST, 20081, "bcp_columns() must be called before bcp_colfmt() and bcp_colfmt_ps().") \
  X(DBERR_BCPNOCOLUMNS, 20082, "Bcp host-files must contain at least one column.") \
  X(DBERR_BCPEXECFILE, 20083, "bcp_exec() may be called only after bcp_init() has been passed a valid host file.") \
  X(DBERR_BCPDATAOPEN, 20084, "Bcp: Unable to open host data-file.") \
  X(DBERR_BCPDATACLOSE, 20085, "Bcp: Unable to close host data-file.") \
  X(DBERR_BCPERROPEN, 20086, "Bcp: Unable to open error-file.") \
  X(DBERR_BCPERRCLOSE, 20087, "Bcp: Unable to close error-file.") \
  X(DBERR_BCPERRWRITE, 20088, "I/O error while writing bcp error-file.") \
  X(DBERR_CTRLCMODE, 20089, "VMS: Unable to setmode for control_c ast.") \
  X(DBERR_CMDCHANNEL, 20090, "VMS: Unable to assign channel to sys$command.") \
  X(DBERR_EMPTYBUF, 20091, "Attempt to send an empty command buffer to the DB Server.") \
  X(DBERR_MORETEXTSIZE, 20092, "Attempt to send too much TEXT data via the dbmoretext() call.") \
  X(DBERR_TXTPUTNOROW, 20093, "Attempt to use dbtxtsput() to put a new text-timestamp into a non-existent data row.") \
  X(DBERR_TXTPUTTYPE, 20094, "Attempt to use dbtxtsput() to put a new text-timestamp into a column whose datatype is neither MERTEXT nor MERIMAGE.") \
  X(DBERR_BCPMORETEXTSIZE, 20095, "Attempt to send too much TEXT data via the bcp_moretext() call.") \
  X(DBERR_REMPWDLEN, 20096, "Attempt to set remote password would overflow the login-record's remote-password field.") \
  X(DBERR_BCPFMTVERSION, 20097, "Attempt to read an unknown version of BCP format-file.") \
  X(DBERR_BCPFMTOPEN, 20098, "Bcp: Unable to open format-file.") \
  X(DBERR_BCPFMTCLOSE, 20099, "Bcp: Unable to close format-file.") \
  X(DBERR_BCPFMTREAD, 20100, "I/O error while reading bcp format-file.") \
  X(DBERR_BCPFMTWRITE, 20101, "I/O error while writing bcp format-file.") \
  X(DBERR_BCPFMTTYPE, 20102, "Bcp: Unrecognized datatype found in format-file.") \
  X(DBERR_BCPFMTCOLUMN, 20103, "Incorrect host-column number found in bcp format-file.") \
  X(DBERR_BCPDATAEOF, 20104, "Unexpected EOF encountered in BCP data-file.") \
  X(DBERR_BCPPREFIXNEG, 20105, "Negative length-prefix found in BCP data-file.") \
  X(DBERR_BCPSKIPOUT, 20106, "Host-file columns may be skipped only when copying INto the Server.") \
  X(DBERR_BCPTERMTYPE, 20107, "It's illegal to use BCP terminators with program variables other than MERCHAR, MERBINARY, MERTEXT, or MERIMAGE.") \
  X(DBERR_BCPSKIPALL, 20108, "The BCP hostfile '%1!' contains only %2! rows. Skipping all of these rows is not allowed.") \
  X(DBERR_NULLPROC, 20109, "NULL DBPROCESS pointer passed to DB client.") \
  X(DBERR_NOUSERNAME, 20110, "Unable to get current username from operating system.") \
  X(DBERR_BCPROWSHORT, 20111, "The BCP hostfile '%1!' contains only %2! rows. It was impossible to read the requested %3! rows.") \
  X(DBERR_MAXPROCSLOW, 20112, "Attempt to set maximum number of DBPROCESSes lower than 1.") \
  X(DBERR_RPCCHARLEN, 20113, "It is illegal to pass -1 to dbrpcparam() for the datalen of parameters which are of type MERCHAR, MERVARCHAR, MERBINARY, MERVARBINARY, MERSENSITIVITY, or MERBOUNDARY.") \
  X(DBERR_RPCNULLABLELEN, 20114, "When passing a MERINTN, MERDATETIMN, MERMONEYN, or MERFLTN parameter via dbrpcparam(), it's necessary to specify the parameter's maximum or actual length, so that DB client can recognize it as a MERINT1, MERINT2, MERINT4, MERMONEY, MERMONEY4, etc.") \
  X(DBERR_BADOPTION, 20115, "Unknown option passed to dbsetopt().") \
  X(DBERR_NOTCOMPUTEROW, 20116, "The current row is not a result of compute clause %1!, so it is illegal to attempt to extract that data from this row.") \
  X(DBERR_READTEXTCOMPUTE, 20117, "dbreadtext() may not be used to receive the results of a query which contains a COMPUTE clause.") \
  X(DBERR_READTEXTCOLS, 20118, "dbreadtext() may only be used to receive the results of a query which contains a single result column.") \
  X(DBERR_PASSWDRESULT, 20119, "Internal software error: Unknown connection result reported by dbpasswd().") \
  X(DBERR_RPCVERSION, 20120, "The RPC facility is available only when using a DB Server whose version number is 4.0 or greater.") \
  X(DBERR_OPTIONSERVER, 20121, "Option is not available with current Server.") \
  X(DBERR_BCPROWRANGE, 20122, "Bcp: Row number for the first row to be copied cannot be greater than the row number for the last row to be copied.") \
  X(DBERR_COLWIDTH, 20123, "Attempt to set column width less than 1.") \
  X(DBERR_STRBUILDFMT, 20124, "Unrecognized format encountered in dbstrbuild().") \
  X(DBERR_STRBUILDPARAM, 20125, "Unrecognized custom-format parameter-type encountered in dbstrbuild().") \
  X(DBERR_FMTCOUNT, 20126, "Attempt to install too many custom formats via dbfmtinstall().") \
  X(DBERR_FMTINSTALL, 20127, "Error in attempting to install custom format.") \
  X(DBERR_XLATESIZE, 20128, "Error in attempting to determine the size of a pair of translation tables.") \
  X(DBERR_XLATELOAD, 20129, "Error in attempting to load a pair of translation tables.") \
  X(DBERR_XLATE, 20130, "Error in attempting to perform a character-set translation.") \
  X(DBERR_BCPXLATEOVERFLOW, 20131, "A character-set translation overflowed its destination buffer while using bcp to copy data from a host-file to the DB Server.") \
  X(DBERR_NOHOME, 20132, "Error in attempting to find the Merrow home directory.") \
  X(DBERR_LOCOPEN, 20133, "Error in attempting to open a localization file.") \
  X(DBERR_LOCDATETIME, 20134, "Error in attempting to read datetime information from a localization file.") \
  X(DBERR_LOCCOPYRIGHT, 20135, "Unable to read copyright information from the dblib localization file.") \
  X(DBERR_LOCREAD, 20136, "Error in attempting to read the dblib.loc localization file.") \
  X(DBERR_MONEYFMT, 20137, "Unable to read money-format information from the dblib localization file.") \
  X(DBERR_LOCMNEMONIC, 20138, "Unable to read error mnemonic from the dblib localization file.") \
  X(DBERR_LOCSTRING, 20139, "Unable to read error string from the dblib localization file.") \
  X(DBERR_LOCERRINFO, 20140, "Unable to read error information from the dblib localization file.") \
  X(DBERR_LOCERRNUM, 20141, "Warning: an out-of-range error-number was encountered in dblib.loc. The maximum permissible error-number is defined as DBERRCOUNT in merdb.h.") \
  X(DBERR_SORTORDER, 20142, "Invalid sort-order information found.") \
  X(DBERR_DATETIMELEN, 20143, "Illegal datetime column length returned by DB Server. Legal datetime lengths are 4 and 8 bytes.") \
  X(DBERR_MONEYLEN, 20144, "Illegal money column length returned by DB Server. Legal money lengths are 4 and 8 bytes.") \
  X(DBERR_FLOATLEN, 20145, "Illegal floating-point column length returned by DB Server. Legal floating-point lengths are 4 and 8 bytes.") \
  X(DBERR_PROTOCOL, 20146, "Unrecognized protocol version received from DB Server.") \
  X(DBERR_BCPFMTCREATE, 20147, "Bcp: Unable to create format-file.") \
  X(DBERR_NULLDEST, 20148, " Attempt to do data-conversion with NULL destination variable.") \
  X(DBERR_DATEPART, 20149, "Out-of-range datepart constant.") \
  X(DBERR_NEGDATEPART, 20150, "Cannot have negative component in date in numeric form") \
  X(DBERR_MONTHRANGE, 20151, "Month values must be between 1 and 12.") \
  X(DBERR_DAYRANGE, 20152, "Day values must be between 1 and 7.") \
  X(DBERR_NULLBINDVAL, 20153, "Cannot pass dbsetnull() a NULL bindval pointer.") \
  X(DBERR_SPIDNULLPROC, 20154, "Called dbspid() with a NULL dbproc.") \
  X(DBERR_NULLDATETIME, 20155, "Called dbdatecrack() with a NULL datetime parameter.") \
  X(DBERR_XLATEFREENULL, 20156, "The xlt_tosrv and xlt_todisp parameters to dbfree_xlate() were NULL.") \
  X(DBERR_XLATEFREETODISP, 20157, "Warning:  the xlt_todisp parameter to dbfree_xlate() was NULL.  The space associated with the xlt_tosrv parameter has been freed.") \
  X(DBERR_XLATEFREETOSRV, 20158, "Warning:  the xlt_tosrv parameter to dbfree_xlate() was NULL.  The space associated with the xlt_todisp parameter has been freed.") \
  X(DBERR_ARGCOUNT, 20159, "Incorrect number of arguments given to DB client.") \
  X(DBERR_ARGTYPE, 20160, "Invalid argument type  given to Hyper/DB client.") \
  X(DBERR_OSERROR, 20161, "General operating system error.") \
  X(DBERR_PAGERESOURCE, 20162, "Wrong resource type or length given for dbpage[) operation.") \
  X(DBERR_OPTNOTALLOWED, 20163, "Option not allowed.") \
  X(DBERR_MORETEXTSHORT, 20164, "Failure to send the expected amount of TEXT or IMAGE data via dbmoretext().") \
  X(DBERR_RESOURCETYPE, 20165, "Invalid resource type  given to Hyper/DB client.") \
  X(DBERR_RESOURCEOPEN, 20166, "Can not open resource file.") \
  X(DBERR_FILEMODE, 20167, "Read/Write/Append mode denied on file.") \
  X(DBERR_FIELDSELECT, 20168, "Could not select or copy field specified.") \
  X(DBERR_WRITETEXTEMPTY, 20169, "Attempt to send zero length TEXT or IMAGE to dataserver via dbwritetext().") \
  X(DBERR_STREAMFILE, 20170, "VMS: The file being opened must be a stream_lf.") \
  X(DBERR_SECLEVELRANGE, 20171, "Login incorrect: operating system login security level is not within the range of the Secure DB Server.") \
  X(DBERR_SECLEVELMATCH, 20172, "Login incorrect: login security level as entered does not agree with your operating system level.") \
  X(DBERR_NETLIB, 20173, "Program not linked with specified network library.") \
  X(DBERR_PASSTHRUHANDLE, 20174, "Called dbrecvpassthru() with a NULL handle parameter.") \
  X(DBERR_PASSTHRUBUF, 20175, "Called dbsendpassthru() with a NULL buf parameter.") \
  X(DBERR_NULLARG, 20176, "Called %s with a NULL %s parameter.") \
  X(DBERR_NOEVENTHANDLER, 20177, "An event handler must installed before a notification request can be made.") \
  X(DBERR_REGWATCHOPT, 20178, "Called dbregwatch() with a bad options parameter.") \
  X(DBERR_REGNULLHANDLER, 20179, "Called dbreghandle() with a NULL handler parameter.") \
  X(DBERR_RPCBUSY, 20180, "DBPROCESS is being used for another transaction.") \
  X(DBERR_REGNOXACT, 20181, "Must initiate a transaction before calling dbregparam().") \
  X(DBERR_REGNOINIT, 20182, "Must call dbreginit() before dbregexec().") \
  X(DBERR_NPNODEFINE, 20183, "Must call dbnpdefine() before dbnpcreate().") \
  X(DBERR_EVENTUNREQUESTED, 20184, "Attempted to cancel unrequested event notification.") \
  X(DBERR_EVENTUNSOLICITED, 20185, "Unsolicited event notification received.") \
  X(DBERR_RPCNOINIT, 20186, "Must call dbrpcinit() before dbrpcparam() or dbrpcsend().") \
  X(DBERR_NOTEXTPARAMS, 20187, "No MERTEXT or MERIMAGE parameters were defined.") \
  X(DBERR_MORETEXTARG, 20188, "Called dbmoretext() with a bad size parameter.") \
  X(DBERR_TRACEOFF, 20189, "Attempted to turn off a trace flag that was not on.") \
  X(DBERR_TRACEMISSING, 20190, "DB client internal error - trace structure not found.") \
  X(DBERR_TRACESTRCALLER, 20191, "dbtracestring() may only be called from a printfunc().") \
  X(DBERR_TRACESTRLEN, 20192, "Bad numbytes parameter passed to dbtracestring().") \
  X(DBERR_PACKETSIZERANGE, 20193, "In DBSETLPACKET(), the packet size parameter must be between 0 and 999999.") \
  X(DBERR_BADVALUE, 20194, "%1! is an illegal value for the %2! parameter of %3!.") \
  X(DBERR_MONEYOVERFLOW, 20195, "Money arithmetic resulted in overflow in function %1!.") \
  X(DBERR_MONEYDIVZERO, 20196, "Attempt to divide by $0.00 in function %1!.") \
  X(DBERR_SYNCIOAST, 20197, "Synchronous I/O attempted at AST level. ") \
  X(DBERR_SETNOTIFS, 20198, "DBSETNOTIFS cannot be called if connections are present.") \
  X(DBERR_POLLACTIVE, 20199, "There is already an active dbpoll().") \
  X(DBERR_POLLDISABLED, 20200, "DBPOLL can not be called when registered procedure notifications have been disabled.") \
  X(DBERR_PACKETSIZE, 20201, "Packet size of %1! not supported -- size of %2! used instead.") \
  X(DBERR_SECURENOTSUP, 20202, "Secure Server function not supported in this version.") \
  X(DBERR_CAPABILITIES, 20203, "DB client capabilities not accepted by the Server.") \
  X(DBERR_VERSIONNOTSUP, 20204, "Functionality not supported at the specified version level.") \
  X(DBERR_NULLRESPONSE, 20205, "Response function address passed to dbresponse() must be non-NULL.") \
  X(DBERR_BADVERSION, 20206, "Illegal version level specified.") \
  X(DBERR_ONCEONLY, 20207, "Function can be called only once.") \
  X(DBERR_RPCNULLVALUE, 20208, "value parameter for dbprcparam() can be NULL, only if the datalen parameter is 0.") \
  X(DBERR_RPCTEXTPARAM, 20209, "RPC parameters cannot be of type Text/Image.") \
  X(DBERR_NEGLOGIN, 20210, "Negotiated login attempt failed.") \
  X(DBERR_LABELLEN, 20211, "Security labels should be less than 256 characters long.") \
  X(DBERR_MSGID, 20212, "Unknown message-id in MSG datastream.") \
  X(DBERR_CAPTYPE, 20213, "Unexpected capability type in CAPABILITY datastream.") \
  X(DBERR_STRCPYLEN, 20214, "Bad numbytes parameter passed to dbstrcpy().") \
  X(DBERR_BINDLEN, 20215, "Bad bindlen parameter passed to dbsetnull().") \
  X(DBERR_PRECISION, 20216, "Illegal precision specified.") \
  X(DBERR_SCALE, 20217, "Illegal scale specified.") \
  X(DBERR_DOMAIN, 20218, "Source field value is not within the domain of legal values.") \
  X(DBERR_CONVERSION, 20219, "Internal Conversion error.") \
  X(DBERR_TYPENOTSUP, 20220, "Datatype is not supported by the server.") \
  X(DBERR_CHARSET, 20221, "Unknown character-set encountered.") \
  X(DBERR_ENCRYPT, 20222, "Password Encryption failed.") \
  X(DBERR_CHALLENGE, 20223, "Challenge-Response function failed.") \
  X(DBERR_SRVPRECISION, 20224, "Illegal precision returned by the server.") \
  X(DBERR_SRVSCALE, 20225, "Illegal scale returned by the server.") \
  X(DBERR_NUMERICLEN, 20226, "Invalid numeric column length returned by the server.") \
  X(DBERR_DECIMALLEN, 20227, "Invalid decimal column length returned by the server.") \
  X(DBERR_BCPMORETEXTCOL, 20228, "bcp_moretext() may be used only when there is at least one text or image column in the server table.") \
  X(DBERR_BCPCOLPRECISION, 20229, "Column %1!: Illegal precision value encountered.") \
  X(DBERR_BCPBINDNULLADDR, 20230, "bcp_bind(): if varaddr is NULL, prefixlen must be 0 and no terminator should be specified.") \
  X(DBERR_BCPBINDNULLTEXT, 20231, "bcp_bind(): if varaddr is NULL and varlen greater than 0, the table column type must be MERTEXT or MERIMAGE and the program variable type must be MERTEXT, MERCHAR, MERIMAGE or MERBINARY.") \
  X(DBERR_BCPCOLNULLTEXT, 20232, "column number %1!: if varaddr is NULL and varlen greater than 0, the table column type must be MERTEXT or MERIMAGE and the program variable type must be MERTEXT, MERCHAR, MERIMAGE or MERBINARY.") \
  X(DBERR_BCPCOLFMTTYPE, 20233, "bcp_colfmt(): If table_colnum is 0, host_type cannot be 0.") \
  X(DBERR_BCPVARLENNEG, 20234, "varlen should be greater than or equal to -1.") \
  X(DBERR_BCPCOLLENNEG, 20235, "host_collen should be greater than or equal to -1.") \
  X(DBERR_PREFIXLEN, 20236, "Illegal prefix length. Legal values are 0, 1, 2 or 4.") \
  X(DBERR_PREFIXLENNEG, 20237, "Illegal prefix length. Legal values are -1, 0, 1, 2 or 4.") \
  X(DBERR_BCPNULLTABLE, 20238, "bcp_init(): tblname parameter cannot be NULL.") \
  X(DBERR_BCPTABLELEN, 20239, "bcp_init(): tblname parameter is too long.") \
  X(DBERR_BCPSENDROWTEXT, 20240, "bcp_sendrow() may NOT be called unless all text data for the previous row has been sent using bcp_moretext().") \
  X(DBERR_BCPCOLCOUNT, 20241, "bcp protocol error: returned column count differs from the actual number of columns received.") \
  X(DBERR_BCPNODEFAULTS, 20242, "bcp protocol error: expected default information and got none.") \
  X(DBERR_BCPDEFAULTCOUNT, 20243, "bcp protocol error: expected number of defaults differs from the actual number of defaults received.") \
  X(DBERR_BCPDEFAULTCOLID, 20244, "bcp protocol error: default column id and actual column id are not same") \
  X(DBERR_BCPDEFAULTUNEXPECTED, 20245, "bcp protocol error:  default value received for column that does not have default.") \
  X(DBERR_BCPDEFAULTTYPE, 20246, "bcp protocol error:  default value datatype differs from column datatype.") \
  X(DBERR_BCPDEFAULTROWS, 20247, "bcp protocol error: more than one row of default information received.") \
  X(DBERR_BCPRESULTS, 20248, "bcp protocol error: unexpected set of results received.") \
  X(DBERR_BCPDEFAULTBADCOLID, 20249, "bcp protocol error: illegal default column id received.") \
  X(DBERR_BCPCOLTYPE, 20250, "bcp protocol error: unknown column datatype.") \
  X(DBERR_BCPTYPELEN, 20251, "bcp protocol error: illegal datatype length received.") \
  X(DBERR_BCPPRECISION, 20252, "bcp protocol error: illegal precision value received.") \
  X(DBERR_BCPSCALE, 20253, "bcp protocol error: illegal scale value received.") \
  X(DBERR_TYPEVALUE, 20254, "Illegal value for type parameter given to %1!.") \
  X(DBERR_CRSNORESULTS, 20255, "Cursor statement generated no results.") \
  X(DBERR_CRSNOINDEX, 20256, "One of the tables involved in the cursor statement does not have a unique index.") \
  X(DBERR_CRSVIEWJOIN, 20257, "A view cannot be joined with another table or a view in a cursor statement.") \
  X(DBERR_CRSVIEWKEYS, 20258, "The view used in the cursor statement does not include all the unique index columns of the underlying tables.") \
  X(DBERR_CRSPHRASEKEYSET, 20259, "Only fully keyset driven cursors can have 'order by', ' group by', or 'having' phrases.") \
  X(DBERR_CRSROWBUF, 20260, "Row buffering should not be turned on when using cursor APIs.") \
  X(DBERR_CRSAUTOFREE, 20261, "The DBNOAUTOFREE option should not be turned on when using cursor APIs.") \
  X(DBERR_CRSPHRASE, 20262, "Cursor statement contains one of the disallowed phrases 'compute', 'union', 'for browse', or 'select into'.") \
  X(DBERR_CRSAGGREGATE, 20263, "Aggregate functions are not allowed in a cursor statement.") \
  X(DBERR_CRSFETCHKEYSET, 20264, "Fetch types RANDOM and RELATIVE can only be used within the keyset of keyset driven cursors.") \
  X(DBERR_CRSFETCHLAST, 20265, "Fetch type LAST requires fully keyset driven cursors.") \
  X(DBERR_CRSBACKWARD, 20266, "Backward scrolling cannot be used in a forward scrolling cursor.") \
  X(DBERR_CRSROWRANGE, 20267, "Row number to be fetched is outside valid range.") \
  X(DBERR_CRSMIXEDBACK, 20268, "Keyset cannot be scrolled backward in mixed cursors with a previous fetch type.") \
  X(DBERR_CRSREADONLY, 20269, "Data locking or modifications cannot be made in a READONLY cursor.") \
  X(DBERR_CRSNOCOUNT, 20270, "The DBNOCOUNT option should not be turned on when doing updates or deletes with dbcursor().") \
  X(DBERR_CRSTABLE, 20271, "Table name must be determined in operations involving data locking or modifications.") \
  X(DBERR_CRSNOBIND, 20272, "Update or insert operations cannot use bind variables when binding type is NOBIND.") \
  X(DBERR_CRSWHERE, 20273, "A WHERE clause is not allowed in a cursor update or insert.") \
  X(DBERR_CRSNOSET, 20274, "A SET clause is required for a cursor update or insert.") \
  X(DBERR_CRSSINGLETABLE, 20275, "Update or insert operations using bind variables require single table cursors.") \
  X(DBERR_CRSNOROWS, 20276, "Update or delete operation did not affect any rows.") \
  X(DBERR_CRSSTATEMENT, 20277, "Invalid cursor statement.") \
  X(DBERR_CRSKEYSET, 20278, "The entire keyset must be defined for KEYSET type cursors.") \
  X(DBERR_CRSBINDFIRST, 20279, "Cursor bind must be called prior to dbcursor invocation.") \
  X(DBERR_CRSFETCHTYPE, 20280, "Unknown fetch type.") \
  X(DBERR_CRSHANDLE, 20281, "The cursor handle is invalid.") \
  X(DBERR_CRSMANYROWS, 20282, "Multiple rows are returned, only one is expected while retrieving dbname.") \
  X(DBERR_CRSNOROWSRETURNED, 20283, "No rows returned, at least one is expected.") \
  X(DBERR_CRSNOUNIQUE, 20284, "No unique index found.") \
  X(DBERR_CRSNOOPTCC, 20285, "No OPTCC was found.") \
  X(DBERR_CRSCLAUSEORDER, 20286, "The order of clauses must be from, where, and order by.") \
  X(DBERR_CRSNULLTABLE, 20287, "Table name is NULL.") \
  X(DBERR_CRSVIEWNOKEYS, 20288, "No unique keys associated with this view.") \
  X(DBERR_CRSNOADDR, 20289, "There is no valid address associated with this bind.") \
  X(DBERR_LABELPAIR, 20290, "Security labels require both a name and a value.") \
  X(DBERR_RPCVOIDRET, 20291, "Parameter of type MERVOID cannot be a return parameter.") \
  X(DBERR_IFCLOSE, 20292, "Unable to close interfaces file.") \
  X(DBERR_BOOLVALUE, 20293, "Boolean parameters must be TRUE or FALSE.") \
  X(DBERR_OPTIONBCP, 20294, "The %1! option cannot be set while a bulk copy operation is in progress.") \
  X(DBERR_LABELHANDLER, 20295, "An illegal value was returned from the security label handler.") \
  X(DBERR_ATTNACK, 20296, "Timed out waiting for server to acknowledge attention.") \
  X(DBERR_BCPBATCHFAIL, 20297, "Batch failed in bulk-copy to DB Server.")

// The client error numbers by name (DBERR_LAST: the highest).
enum db_client_error {
#define DB_CLIENT_ERROR_NAME(name, number, text) name = number,
  DB_CLIENT_ERRORS(DB_CLIENT_ERROR_NAME)
#undef DB_CLIENT_ERROR_NAME
  DBERR_LAST = DBERR_BCPBATCHFAIL
};

// The severities an error is raised with, from a note to a broken
// invariant; only DBSEV_PROGRAM changes the course of a raise without an
// error handler (the process ends).
enum db_severity {
  DBSEV_NOTE = 1,          // a note, or a misused connection or call
  DBSEV_USER = 2,          // the user's input (names, login, lengths)
  DBSEV_REFUSED = 3,       // a request refused, nothing lost
  DBSEV_CONVERSION = 4,    // a data conversion failed
  DBSEV_SERVER = 5,        // the server reported an error
  DBSEV_TIMEOUT = 6,       // a wait for the server timed out
  DBSEV_PROGRAM = 7,       // wrong arguments or calls out of order
  DBSEV_RESOURCE = 8,      // memory or connections ran out
  DBSEV_COMM = 9,          // talking to the server failed
  DBSEV_LOCAL = 10,        // a local service failed (user name, encryption)
  DBSEV_CONSISTENCY = 11   // the server's answer or the library's state is inconsistent
};

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // DBLIB_DBLIB_H
