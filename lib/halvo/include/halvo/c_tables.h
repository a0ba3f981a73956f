/* The table library for programs of the host's own conventions: 8-bit
 * strings ending in NUL, arguments by value, failures as an error state.
 *
 * Call c_vosinit() once before anything else (it also has the C library's
 * heap keep 1 MiB spare at its top, unless the environment sets that room:
 * GLIBC_TUNABLES glibc.malloc.top_pad, or MALLOC_TOP_PAD_, so that tables
 * opened and closed in turn do not shrink and grow the heap each time).
 * It also takes the signals that end a program: an interrupt (SIGINT) or a
 * write into a closed pipe ends it with a fatal error (status 255), and
 * SIGTERM or SIGHUP ends it killed by that signal (unless the program set
 * what that signal does before); either way every table change it has
 * open is rolled back and no journal is left (a new table never appears).
 * Every c_tb* entry clears the error state on entry; after each call test
 * c_voserr(): non-zero means the call failed, c_voserrmsg() then holds the
 * message, and the call's result (if any) means nothing.  No C++ exception
 * ever leaves an entry.
 *
 * Table and column pointers are opaque handles: never dereference them.  A
 * template or table argument of 0 means none.  Booleans are ints (0 false,
 * non-zero true).  A string out of maxch receives at most maxch characters
 * and a NUL, so its buffer holds at least maxch + 1 bytes; it always holds a
 * terminated string after the call, even after a failure.  A string array of
 * count elements is an array of count pointers.
 */
#ifndef HALVO_C_TABLES_H
#define HALVO_C_TABLES_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What this header declares is what the library exports: the library is
 * built with its other names hidden. */
#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif

/* The handles the entries hand out and take: opaque, never dereferenced,
 * each valid from the entry that made it until its table is closed. */
typedef struct halvo_table* TablePtr;        /* an open table */
typedef struct halvo_column* ColumnPtr;      /* a column of an open table */
typedef struct halvo_colsel* ColSelectorPtr; /* a column's selector record */

/* Table open modes (c_tbtopn): an existing table read-only or for reading
 * and writing; a new table, created by c_tbtcre (TBL_TEMP_FILE: the same,
 * the mode handed on to the file's open); a new table with the columns and
 * sizes of the template table. */
enum {
  TBL_READ_ONLY = 1, TBL_READ_WRITE = 2, TBL_NEW_FILE = 5, TBL_TEMP_FILE = 6, TBL_NEW_COPY = 7
};

/* Column data types; a text column of at most N characters (N up to 1022)
 * is -N.  TBL_TY_CHAR is the type c_tbhgnp gives a text header parameter. */
enum {
  TBL_TY_BOOL = 1, TBL_TY_CHAR = 2, TBL_TY_SHORT = 3, TBL_TY_INT = 4, TBL_TY_REAL = 6,
  TBL_TY_DOUBLE = 7
};

/* Column information codes: texts of c_tbcigt (name, units, print format),
 * numbers of c_tbcigi (data type, column number, display width of the print
 * format, elements per cell). */
enum {
  TBL_COL_NAME = 41, TBL_COL_UNITS = 42, TBL_COL_FMT = 43, TBL_COL_DATATYPE = 44,
  TBL_COL_NUMBER = 45, TBL_COL_FMTLEN = 46, TBL_COL_LENDATA = 47
};

/* Table parameter codes of c_tbpset (set) and c_tbpsta (get).  Row lengths
 * count 2-byte characters, or 4-byte units where said (odd lengths round
 * up).  The row length and allocated rows are taken by the storage types
 * that keep them (row-ordered and column-ordered binary tables); others
 * ignore them.  Under a row or column selector the counts and lengths are
 * those of the selected rows and columns. */
enum {
  TBL_ALLOC_ROWLEN = 1,       /* allocated row length, 4-byte units */
  TBL_INCREASE_ROWLEN = 2,    /* set only: the allocated row length grows by
                                 this many 4-byte units */
  TBL_ALLOC_ROWS = 3,         /* allocated rows */
  TBL_INCREASE_ROWS = 4,      /* set only: the allocated rows grow by this many */
  TBL_TYPE = 5,               /* storage type (below); set before c_tbtcre */
  TBL_MAXPAR = 6,             /* header parameters allocated */
  TBL_MAXCOLS = 7,            /* columns allocated */
  TBL_ALLOC_ROWLEN_CHARS = 8, /* allocated row length, characters */
  TBL_SUBTYPE = 9,            /* table subtype (below); set: text tables only */
  TBL_NROWS = 21,             /* get only: number of rows */
  TBL_NCOLS = 22,             /* get only: number of columns */
  TBL_ROWLEN = 23,            /* get only: used row length, 4-byte units */
  TBL_NPAR = 24,              /* get only: number of header parameters */
  TBL_ROWLEN_CHARS = 25,      /* get only: used row length, characters */
  TBL_VERSION = 26,           /* get only: format version */
  TBL_IO_ADVICE = 31,         /* set only: access advice to the table's file */
  TBL_BUFSIZE = 32,           /* get only: I/O buffer size */
  TBL_DATA_SIZE = 34          /* get only: size of the data, characters (0 before
                                 c_tbtcre) */
};

/* Storage types (TBL_TYPE): row-ordered and column-ordered binary tables,
 * text tables, FITS tables (made only by the table's name). */
enum {
  TBL_ROW_ORDERED = 11, TBL_COLUMN_ORDERED = 12, TBL_TEXT_TABLE = 13, TBL_FITS_TABLE = 14
};

/* Table subtypes (TBL_SUBTYPE): none (binary tables); a text table whose
 * columns are known by position only, or one with column definition lines;
 * a FITS ASCII table, binary table, or the primary header opened as a
 * table of header parameters only. */
enum {
  TBL_SUBTYPE_NONE = 1000, TBL_TEXT_BY_POSITION = 1301, TBL_TEXT_WITH_DEFS = 1302,
  TBL_FITS_ASCII = 1401, TBL_FITS_BINARY = 1402, TBL_FITS_PRIMARY = 1403
};

/* Codes of the table library's errors, as c_voserr() reports them.  The
 * message (c_voserrmsg) says what failed and why.  Failures of the file
 * layer below (codes 1101 to 1213) and of a FITS table's file (the status
 * codes of CFITSIO) come with their own codes. */
enum {
  TBL_ERR_GENERAL = 1,          /* a bad argument, name, value or row number, a file
                                   whose content cannot be read, an operation the
                                   table's storage type does not offer */
  TBL_ERR_OPEN_MODE = 2,        /* c_tbtopn: not a table open mode */
  TBL_ERR_READ_ONLY = 3,        /* a change of a table opened read-only */
  TBL_ERR_TYPE_AFTER_OPEN = 31, /* c_tbpset of the storage type once the
                                   table's file exists */
  TBL_ERR_NOT_OPEN = 32,        /* needs the table's file open (flush, I/O advice,
                                   buffer size) */
  TBL_ERR_SET_CODE = 33,        /* c_tbpset: a code that cannot be set */
  TBL_ERR_GET_CODE = 34,        /* c_tbpsta, c_tbcigi, c_tbcigt: a code the routine
                                   does not answer */
  TBL_ERR_COLUMN_TYPE = 42,     /* a data type no column may have */
  TBL_ERR_BEYOND_END = 51,      /* a row beyond the last (selected) row */
  TBL_ERR_NO_KEYWORD = 61,      /* a header parameter the table lacks */
  TBL_ERR_COMMENT_REPLACE = 62, /* c_tbhptt of a comment-like keyword (add it
                                   with c_tbhadt) */
  TBL_ERR_COMMENT_VALUE = 63,   /* a value that is not text put under a
                                   comment-like keyword */
  TBL_ERR_TABLE_TYPE = 81,      /* storage type unknown, or a binary table file's
                                   size record damaged */
  TBL_ERR_DATA_TYPE = 82,       /* column data type unknown: descriptor or file damaged */
  TBL_ERR_EMPTY_FILE = 83,      /* binary table file without its size record */
  TBL_ERR_COLUMN_RECORDS = 84,  /* binary table file's column records cut short
                                   or damaged */
  TBL_ERR_NO_EXTENSION = 99     /* FITS: no table where the name points (the
                                   extension is missing, not a table, or not
                                   the number a new one gets) */
};

/* The file layer's code of a change kept past a failure (c_tbtclo, and
 * every entry that closes a file it wrote): the file at its name holds
 * the change whole, but a call after its commit point failed; not a
 * change undone (a copy, c_tbtcpy or c_tbtren, leaves that output in
 * place). */
enum { TBL_ERR_KEPT = 1213 };

/* ---- start-up and error state ---------------------------------------- */

/* Starts the run time of the table library; call it once, before any other
 * entry (a second call does nothing).  From then on a run-time error raised
 * outside an entry, a fatal one anywhere, an access violation, an
 * arithmetic trap, an interrupt or a write into a closed pipe prints its
 * message ("VOS error: ...", "VOS fatal error: ...") on the standard error
 * stream, flushes the output streams and ends the process with status -1;
 * a warning outside an entry is printed and the program goes on.  A failed
 * start-up ends the process with status -1 after "fatal error during
 * process startup".  Also sets the heap's spare room (see the top). */
void c_vosinit(void);

/* The code of the last entry's error, 0 when it succeeded: a TBL_ERR_*
 * code, a file layer's code (1101 to 1213) or a CFITSIO status.  Reads the
 * state only: neither it nor c_voserrmsg clears it. */
int c_voserr(void);

/* Its message, "" when none: the whole message, however long (a message
 * names the files it is about, which may be as long as paths, and ends with
 * the reason), kept until the next call of an entry.  Never NULL. */
const char* c_voserrmsg(void);

/* The handler stack, 32 deep: the top handler is called, without
 * arguments, inside every entry that catches an error, once c_voserr and
 * c_voserrmsg hold it and before the entry fills its output strings.  A
 * handler that calls an entry clears the state it was called for.
 * c_pusherr pushes `handler` and returns the new depth (1 to 32), or -1
 * with the stack full (nothing pushed); c_poperr drops the top handler and
 * returns the depth left, or -1 when the stack was empty.  Neither touches
 * the error state. */
int c_pusherr(void (*handler)(void));
int c_poperr(void);

/* ---- VOS character memory -------------------------------------------- */
/* The address of element p of VOS character memory (16-bit characters), and
 * the element number of an address: (address - address of element 0) / 2.
 * Address arithmetic only: nothing is checked, allocated or read, and the
 * error state is left alone; the address may be used only where it lies
 * in memory the caller owns. */
void* c_VosString(ptrdiff_t p);
ptrdiff_t c_VosPointer(const void* address);

/* ---- tables ---------------------------------------------------------- */

/* Opens the table `tablename` in mode `iomode`, or prepares a new one.  The
 * name is a file name, optionally followed by bracket groups: a FITS
 * extension by number, by name (EXTNAME, EXTVER), row and column selectors
 * ("[row:...]", "[col:...]", existing tables only); STDIN, STDOUT and
 * STDERR are text tables on those streams.
 * - TBL_READ_ONLY, TBL_READ_WRITE: an existing table; its storage type is
 *   told from the file's first bytes (a file name without extension names
 *   the file at that name, or, when none is there, "name.tab").  The open
 *   first rolls back what a killed writer left
 *   and waits at most 10 s for another program's writer (then fails naming
 *   the file); a read-write table is changed in place under a journal, its
 *   change kept at c_tbtclo and undone by c_tbtabn.
 * - TBL_NEW_FILE, TBL_TEMP_FILE: a new table in memory only, typed by its
 *   name (FITS for ".fits", ".fit" or a four-character extension ending in
 *   "f", otherwise row-ordered; c_tbpset(TBL_TYPE) may change that); give
 *   it columns and parameters, then c_tbtcre.
 * - TBL_NEW_COPY: the same with the columns and sizes of `templt`.
 * Returns the table, which c_tbtclo or c_tbtabn releases; 0 after a failure
 * (a blank name, no such file, TBL_ERR_OPEN_MODE, a damaged file: codes 81
 * to 84, 99 for a FITS name that points at no table: an extension number
 * past the file's last, a name no extension has, an extension that is no
 * table).  Makes no file and writes nothing of its own: a new table's file
 * is made by c_tbtcre, and the one change an open makes is the rollback
 * of what a killed writer left (above), which puts that table back as it
 * was before the writer's change. */
TablePtr c_tbtopn(const char* tablename, int iomode, TablePtr templt);

/* Makes the file of a table that c_tbtopn prepared, with the columns,
 * header parameters and sizes given so far.  The new file appears at its
 * name, whole, at c_tbtclo, and never over a file that is there ("File
 * already exists"); a FITS name with an existing file gets a new extension
 * in that file instead.  Refuses (TBL_ERR_GENERAL):
 * - a table already created;
 * - column names or units the storage type cannot keep;
 * - in a binary table, the columns only a FITS template (TBL_NEW_COPY)
 *   gives it: texts wider than 1022 characters and columns of 0 elements
 *   (c_tbcdef refuses the one, TBL_ERR_COLUMN_TYPE, and counts the other
 *   as 1 element). */
void c_tbtcre(TablePtr tp);

/* Writes back what is pending, closes the file and frees the table (0 does
 * nothing); the handle must not be used again, even after a failure.  The
 * change of a read-write table (or the new file) is kept here and synced.
 * The commit point is the removal of its journal (a new file: its link at
 * its name).  When an earlier write of the table failed, or a call of the
 * close before the commit point (a write, a sync of the file, the
 * journal's removal, the link), the change is undone instead, the file
 * left as it was before the open (a new file never appears), and that
 * failure reported with its own code: the file layer's 1204 ("Cannot
 * write to file (name): ..." or "Cannot close file (name): ..."), 1208
 * for a new file's name taken meanwhile ("File already exists"), a
 * CFITSIO status for a FITS table.  When a call after the commit point
 * fails (the sync of the directory, the removal of a new file's
 * temporary name, the close of the file), the change is kept, whole at
 * its name, and reported with TBL_ERR_KEPT and "File written (name), but
 * <the call that failed>: <the system's reason>". */
void c_tbtclo(TablePtr tp);

/* Closes the table without keeping what was changed since it was opened:
 * the file is left as it was, a new table never appears.  The handle is
 * freed as by c_tbtclo. */
void c_tbtabn(TablePtr tp);

/* Writes a binary table's size record and flushes its buffers to the file;
 * the change is still undone by c_tbtabn or a failure (only c_tbtclo keeps
 * it).  Text and FITS tables: nothing.  TBL_ERR_NOT_OPEN before c_tbtcre,
 * TBL_ERR_READ_ONLY on a read-only table. */
void c_tbtflu(TablePtr tp);

/* The table's file name into tblname (at most maxch characters and a
 * NUL); for a FITS table followed by its extension in brackets, "[name]",
 * "[name,version]" or "[number]". */
void c_tbtnam(TablePtr tp, char* tblname, int maxch);

/* inname with ".tab" added to its file name where a binary table's file
 * needs it (not for a name with an extension, nor for the name of an
 * existing text or FITS table), into outname (at most maxch characters).
 * Refuses a blank name and one that with ".tab" is longer than maxch
 * (TBL_ERR_GENERAL).  Changes no file. */
void c_tbtext(const char* inname, char* outname, int maxch);

/* Changes the allocated sizes: header parameters, columns, row length in
 * 2-byte characters, rows.  A negative value keeps a size, 0 means 1, and
 * no size goes below what is in use.  Before c_tbtcre only the table in
 * memory changes; an open writable binary or text table is rewritten with
 * the new sizes, a text table grows its room in memory, a FITS table
 * changes only its column count; a binary table open for reading keeps
 * its sizes.  A failure leaves the sizes as they were. */
void c_tbtchs(TablePtr tp, int maxpar, int maxcols, int rowlen, int allrows);

/* Copies the table inname, with its columns, rows and header parameters,
 * to the new table outname, converting to the storage type its name gives
 * (a text input goes to a text table unless the output is ".tab" or FITS).
 * A FITS output gets a new extension (named after the input's EXTNAME, or
 * its file name, when the output name has no brackets); any other output
 * must not exist.  A copy that fails leaves no new file behind and an
 * existing FITS file as it was. */
void c_tbtcpy(const char* inname, const char* outname);

/* Renames a table: a copy as c_tbtcpy, then inname deleted as c_tbtdel.
 * What the delete would refuse is refused before anything is copied; when
 * the copy or the delete fails, both names are left as they were. */
void c_tbtren(const char* inname, const char* outname);

/* Deletes a table: its file, or the extension a FITS name points at (taken
 * out of the file in place, under a journal).  A FITS file named without
 * brackets is refused: only its extensions can go.  The table is opened
 * for writing first, so a table another writer has open is refused. */
void c_tbtdel(const char* tablename);

/* 1 when `tablename` can be opened read-only now, else 0: it is opened
 * and closed (what a killed writer left is rolled back).  Never fails: the
 * error state stays clear. */
int c_tbtacc(const char* tablename);

/* Sorts the nindex row numbers in `index` (in place) by the values of the
 * numcols columns in colptr, the first column first; fold non-zero
 * compares texts ignoring case.  Undefined values and empty texts sort
 * last; rows that compare equal keep their order.  Reads the table only;
 * after a failure `index` is as given. */
void c_tbtsrt(TablePtr tp, int numcols, const ColumnPtr* colptr, int fold,
              int nindex, int* index);

/* Copies the primary header of the FITS file inname into a new FITS file
 * outname (with a FILENAME keyword naming it) when outname is a FITS name
 * with no file there and inname's primary header holds no image (NAXIS
 * 0); *copied is then 1.  Otherwise nothing is written and *copied is 0,
 * which is no error: only a failure to read or write the files is. */
void c_tbfpri(const char* inname, const char* outname, int* copied);

/* Takes a table name apart without looking at any file: its file name
 * (with "\[" and "\]" unescaped) into fname and the bracket groups after
 * it into brackets (at most maxch characters each), the extension number
 * the brackets give, or -1, into *hdu.  Returns the count of non-blank
 * characters of the name, 0 for a blank name (outputs emptied).  Refuses
 * unmatched brackets or quotes, and a file name longer than the larger of
 * maxch and 255 (TBL_ERR_GENERAL). */
int c_tbparse(const char* tablename, char* fname, char* brackets, int maxch, int* hdu);

/* ---- table parameters and row selection -------------------------------- */

/* Sets the table parameter `param` (the codes above marked set, or not
 * marked get only) to `value`.  Sizes follow the rules of c_tbtchs.
 * TBL_TYPE only before c_tbtcre (TBL_ERR_TYPE_AFTER_OPEN after), 11 to 14
 * (else TBL_ERR_GENERAL); FITS is told by the name alone, so it does
 * nothing on a FITS table or for TBL_FITS_TABLE.  TBL_SUBTYPE only on text
 * tables (ignored by others).  TBL_IO_ADVICE needs the file
 * (TBL_ERR_NOT_OPEN).  A code that cannot be set: TBL_ERR_SET_CODE. */
void c_tbpset(TablePtr tp, int param, int value);

/* The value of the table parameter `param` (any code above but those that
 * are set only); under selectors the counts and lengths of the selected
 * rows and columns.  TBL_BUFSIZE needs the file (TBL_ERR_NOT_OPEN); other
 * codes: TBL_ERR_GET_CODE.  Changes nothing. */
int c_tbpsta(TablePtr tp, int param);

/* *rownum receives the table's own number of row `selrow` as the caller
 * sees it (the selrow-th selected row under a row selector, else selrow
 * itself).  TBL_ERR_GENERAL for a row below 1, TBL_ERR_BEYOND_END beyond
 * the last (selected) row; *rownum is then left as it was. */
void c_tbsirow(TablePtr tp, int selrow, int* rownum);

/* ---- columns ------------------------------------------------------------ */

/* Defines numcols new columns; colptr[i] receives column i.
 * - Name colname[i], units colunits[i] and print format colfmt[i], each
 *   cut to 79 characters; a format not starting with "%" takes the type's
 *   default.
 * - Data type datatype[i]: TBL_TY_*, or -N for a text of at most N
 *   characters, N up to 1022; any other type, a text wider than 1022
 *   among them, is refused with TBL_ERR_COLUMN_TYPE.
 * - lendata[i] elements per cell, a count below 1 taken as 1; more than 1
 *   only in row-ordered and FITS tables (else TBL_ERR_GENERAL).
 * - A name that names a column already is defined again, after a warning
 *   on the standard error stream; names the storage type cannot tell
 *   apart (a binary table keeps 20 characters of a name) are refused
 *   (TBL_ERR_GENERAL).
 * - Before c_tbtcre the columns go to the file when it is made; on an
 *   open table the file grows at once.  A read-only table:
 *   TBL_ERR_READ_ONLY.
 * After a failure no column of the call is defined.  c_tbcdef1 defines
 * one column, given by value. */
void c_tbcdef(TablePtr tp, ColumnPtr* colptr, const char* const* colname,
              const char* const* colunits, const char* const* colfmt,
              const int* datatype, const int* lendata, int numcols);
void c_tbcdef1(TablePtr tp, ColumnPtr* colptr, const char* colname,
               const char* colunits, const char* colfmt, int datatype, int nelem);

/* Finds columns by name: colptr[i] receives the column named colname[i]
 * (ignoring case; the first 79 characters; a binary table's column also
 * by the first 20, which is all it keeps; a text table's also by its
 * number written as the name), or 0 when the table has none: no column
 * found is no error.  c_tbcfnd1 finds one. */
void c_tbcfnd(TablePtr tp, const char* const* colname, ColumnPtr* colptr, int numcols);
void c_tbcfnd1(TablePtr tp, const char* colname, ColumnPtr* colptr);

/* Everything about a column: its number, name, units and print format (at
 * most 79 characters each: buffers of 80 bytes), data type (a text column
 * as -N), elements per cell and the display width of its print format.
 * Changes nothing. */
void c_tbcinf(ColumnPtr cp, int* colnum, char* colname, char* colunits, char* colfmt,
              int* datatype, int* lendata, int* lenfmt);

/* One number about a column by TBL_COL_* code: data type, number, display
 * width (the print format's width, else 25 for a number and the text's
 * length) or elements per cell.  Another code: TBL_ERR_GET_CODE, result 0. */
int c_tbcigi(ColumnPtr cp, int param);

/* One text about a column by TBL_COL_* code: name, units or print format,
 * at most maxch characters into outstr.  Another code: TBL_ERR_GET_CODE
 * (outstr empty). */
void c_tbcigt(ColumnPtr cp, int param, char* outstr, int maxch);

/* A column's new name, units or print format (cut to 79 characters; a
 * format not starting with "%" takes the type's default): in memory at
 * once, in the file too when the table is open and writable (a read-only
 * table changes in memory only).  A name or units the storage type cannot
 * keep, and a name a binary table would keep as another column's (the
 * first 20 characters of another name), are refused (TBL_ERR_GENERAL); a
 * name another column has whole is taken. */
void c_tbcnam(TablePtr tp, ColumnPtr cp, const char* colname);
void c_tbcnit(TablePtr tp, ColumnPtr cp, const char* colunits);
void c_tbcfmt(TablePtr tp, ColumnPtr cp, const char* colfmt);

/* The column numbered colnum (from 1; under a column selector the
 * colnum-th selected column), or 0 when there is none: a number out of
 * range is no error. */
ColumnPtr c_tbcnum(TablePtr tp, int colnum);

/* The selector record of column cp: 0 when the table has no column
 * selector or cp is not selected.  Opaque; no error for either 0. */
ColSelectorPtr c_tbcdes(TablePtr tp, ColumnPtr cp);

/* ---- single elements ------------------------------------------------------ */

/* Reads the first element of the cell (row, column) into *buffer as the
 * caller's type: b a bool (int 0 or 1), d double, r float, i int, s short,
 * t text of at most maxch characters.
 * - Rows count from 1 and, under a row selector, count the selected rows;
 *   a row beyond the last is TBL_ERR_BEYOND_END.
 * - A real read as an integer is rounded to the nearest, halves away from
 *   zero.
 * - A value out of the caller's range, or undefined, reads as the
 *   undefined value (INDEF: short -32767, int -2147483647, float 1.6e38,
 *   double 1.6e308; false for a bool).
 * - A number reads as text in the column's print format, a text as a
 *   number when it holds one.
 * - After a failure *buffer holds no new value (c_tbegtt: an empty
 *   string). */
void c_tbegtb(TablePtr tp, ColumnPtr cp, int row, int* buffer);
void c_tbegtd(TablePtr tp, ColumnPtr cp, int row, double* buffer);
void c_tbegtr(TablePtr tp, ColumnPtr cp, int row, float* buffer);
void c_tbegti(TablePtr tp, ColumnPtr cp, int row, int* buffer);
void c_tbegts(TablePtr tp, ColumnPtr cp, int row, short* buffer);
void c_tbegtt(TablePtr tp, ColumnPtr cp, int row, char* buffer, int maxch);

/* Writes `buffer` into the first element of the cell (row, column).
 * - Values convert as the reads convert them, the other way round; an
 *   INDEF value stores the column's undefined value, and so does a text
 *   that holds no number put into a numeric column.
 * - A row beyond the last extends the table, the rows between left
 *   undefined (under a row selector, rows past the selection become new
 *   rows after the table's end).
 * - A read-only table: TBL_ERR_READ_ONLY; a text that a text table's cell
 *   cannot keep is refused before anything changes. */
void c_tbeptb(TablePtr tp, ColumnPtr cp, int row, int buffer);
void c_tbeptd(TablePtr tp, ColumnPtr cp, int row, double buffer);
void c_tbeptr(TablePtr tp, ColumnPtr cp, int row, float buffer);
void c_tbepti(TablePtr tp, ColumnPtr cp, int row, int buffer);
void c_tbepts(TablePtr tp, ColumnPtr cp, int row, short buffer);
void c_tbeptt(TablePtr tp, ColumnPtr cp, int row, const char* buffer);

/* ---- array elements ------------------------------------------------------- */

/* Reads nelem elements of the cell (row, column), from element `first`
 * (counted from 1), into buffer (c_tbagtt: nelem buffers of maxch + 1
 * bytes), converting as c_tbegt*.
 * - Returns the count read: fewer than nelem where the cell ends first, 0
 *   when `first` is past its end or nelem is below 1.
 * - Refused with TBL_ERR_GENERAL: a row or first element below 1, a null
 *   buffer with nelem above 0, and a run longer than one element in a
 *   table that is neither row-ordered nor FITS. */
int c_tbagtb(TablePtr tp, ColumnPtr cp, int row, int* buffer, int first, int nelem);
int c_tbagtd(TablePtr tp, ColumnPtr cp, int row, double* buffer, int first, int nelem);
int c_tbagtr(TablePtr tp, ColumnPtr cp, int row, float* buffer, int first, int nelem);
int c_tbagti(TablePtr tp, ColumnPtr cp, int row, int* buffer, int first, int nelem);
int c_tbagts(TablePtr tp, ColumnPtr cp, int row, short* buffer, int first, int nelem);
int c_tbagtt(TablePtr tp, ColumnPtr cp, int row, char** cbuf, int maxch, int first,
             int nelem);

/* Writes nelem elements from buffer into the cell (row, column) from
 * element `first`, converting as c_tbept* (c_tbaptt: each string taken to
 * at most maxch characters).  The run must fit in the cell (else
 * TBL_ERR_GENERAL, nothing written); other rules as c_tbagt* and c_tbept*
 * (a row beyond the last extends the table; TBL_ERR_READ_ONLY). */
void c_tbaptb(TablePtr tp, ColumnPtr cp, int row, const int* buffer, int first, int nelem);
void c_tbaptd(TablePtr tp, ColumnPtr cp, int row, const double* buffer, int first, int nelem);
void c_tbaptr(TablePtr tp, ColumnPtr cp, int row, const float* buffer, int first, int nelem);
void c_tbapti(TablePtr tp, ColumnPtr cp, int row, const int* buffer, int first, int nelem);
void c_tbapts(TablePtr tp, ColumnPtr cp, int row, const short* buffer, int first, int nelem);
void c_tbaptt(TablePtr tp, ColumnPtr cp, int row, const char* const* cbuf, int maxch,
              int first, int nelem);

/* ---- rows ------------------------------------------------------------------ */

/* Reads the first element of the numcols columns colptr[0..] of one row
 * into buffer[0..] (c_tbrgtt: numcols buffers of lenstring + 1 bytes),
 * converting as c_tbegt*; nullflag[k] is 1 where the value is undefined,
 * else 0.  The row rules are those of c_tbegt*.  Null arrays with numcols
 * above 0: TBL_ERR_GENERAL.  After a failure the flags not reached are 0. */
void c_tbrgtb(TablePtr tp, const ColumnPtr* colptr, int* buffer, int* nullflag,
              int numcols, int row);
void c_tbrgtd(TablePtr tp, const ColumnPtr* colptr, double* buffer, int* nullflag,
              int numcols, int row);
void c_tbrgtr(TablePtr tp, const ColumnPtr* colptr, float* buffer, int* nullflag,
              int numcols, int row);
void c_tbrgti(TablePtr tp, const ColumnPtr* colptr, int* buffer, int* nullflag,
              int numcols, int row);
void c_tbrgts(TablePtr tp, const ColumnPtr* colptr, short* buffer, int* nullflag,
              int numcols, int row);
void c_tbrgtt(TablePtr tp, const ColumnPtr* colptr, char** buffer, int* nullflag,
              int lenstring, int numcols, int row);

/* Writes buffer[k] into column colptr[k] of one row, for numcols columns,
 * converting as c_tbept* (c_tbrptt: each string taken to at most lenstring
 * characters); the row rules are those of c_tbept* (a row beyond the last
 * extends the table; TBL_ERR_READ_ONLY). */
void c_tbrptb(TablePtr tp, const ColumnPtr* colptr, const int* buffer, int numcols, int row);
void c_tbrptd(TablePtr tp, const ColumnPtr* colptr, const double* buffer, int numcols,
              int row);
void c_tbrptr(TablePtr tp, const ColumnPtr* colptr, const float* buffer, int numcols, int row);
void c_tbrpti(TablePtr tp, const ColumnPtr* colptr, const int* buffer, int numcols, int row);
void c_tbrpts(TablePtr tp, const ColumnPtr* colptr, const short* buffer, int numcols, int row);
void c_tbrptt(TablePtr tp, const ColumnPtr* colptr, const char* const* buffer,
              int lenstring, int numcols, int row);

/* Makes the numcols columns colptr[0..] of one row undefined (every
 * element); a row beyond the last only extends the table, whose new rows
 * are undefined already.  A row below 1: TBL_ERR_GENERAL; a read-only
 * table: TBL_ERR_READ_ONLY. */
void c_tbrudf(TablePtr tp, const ColumnPtr* colptr, int numcols, int row);

/* Copies row iselrow of itp into row oselrow of otp (rows as the callers
 * see them): two row-ordered tables copy the stored row, any other pair
 * column by column, paired by number, with conversion.  otp must be
 * writable (TBL_ERR_READ_ONLY). */
void c_tbrcpy(TablePtr itp, TablePtr otp, int iselrow, int oselrow);

/* Copies the ncols columns icp[k] of row irow of itp into the columns
 * ocp[k] of row orow of otp, converting to the output columns' types; an
 * output array cell takes the input's elements, the rest made undefined,
 * and must be at least as long (else TBL_ERR_GENERAL).  otp must be
 * writable (TBL_ERR_READ_ONLY). */
void c_tbrcsc(TablePtr itp, TablePtr otp, const ColumnPtr* icp, const ColumnPtr* ocp,
              int irow, int orow, int ncols);

/* Exchanges rows row1 and row2: every column of the table (also those a
 * column selector hides), arrays element by element.  A read-only table:
 * TBL_ERR_READ_ONLY. */
void c_tbrswp(TablePtr tp, int row1, int row2);

/* Deletes rows firstrow..lastrow, the later rows moving up; rows past the
 * end are ignored and firstrow > lastrow deletes nothing.  Under a row
 * selector only trailing selected rows with no unselected row among them
 * may go (else TBL_ERR_GENERAL).  Rows below 1: TBL_ERR_GENERAL; a
 * read-only table: TBL_ERR_READ_ONLY. */
void c_tbrdel(TablePtr tp, int firstrow, int lastrow);

/* Makes every column of rows firstrow..lastrow undefined (rows past the
 * end are ignored; under a row selector every table row between the two
 * selected rows, selected or not).  lastrow below firstrow:
 * TBL_ERR_GENERAL; a read-only table: TBL_ERR_READ_ONLY. */
void c_tbrnll(TablePtr tp, int firstrow, int lastrow);

/* ---- column ranges ---------------------------------------------------------- */

/* Reads the first element of column cp in rows firstrow..lastrow into
 * buffer[0..lastrow - firstrow] (c_tbcgtt: buffers of lenstring + 1 bytes),
 * converting as c_tbegt*; nullflag[i] is 1 where the value is undefined,
 * else 0.  Every row of the range must exist (TBL_ERR_BEYOND_END);
 * lastrow below firstrow reads nothing.  After a failure the flags not
 * reached are 0 (c_tbcgtt: their strings empty). */
void c_tbcgtb(TablePtr tp, ColumnPtr cp, int* buffer, int* nullflag, int firstrow,
              int lastrow);
void c_tbcgtd(TablePtr tp, ColumnPtr cp, double* buffer, int* nullflag, int firstrow,
              int lastrow);
void c_tbcgtr(TablePtr tp, ColumnPtr cp, float* buffer, int* nullflag, int firstrow,
              int lastrow);
void c_tbcgti(TablePtr tp, ColumnPtr cp, int* buffer, int* nullflag, int firstrow,
              int lastrow);
void c_tbcgts(TablePtr tp, ColumnPtr cp, short* buffer, int* nullflag, int firstrow,
              int lastrow);
void c_tbcgtt(TablePtr tp, ColumnPtr cp, char** buffer, int* nullflag, int lenstring,
              int firstrow, int lastrow);

/* Writes buffer[0..lastrow - firstrow] into the first element of column cp
 * in rows firstrow..lastrow, converting as c_tbept* (c_tbcptt: each string
 * taken to at most lenstring characters); rows beyond the last extend the
 * table.  lastrow below firstrow: TBL_ERR_GENERAL; a read-only table:
 * TBL_ERR_READ_ONLY; a text a text table's cells cannot keep is refused
 * before any row changes. */
void c_tbcptb(TablePtr tp, ColumnPtr cp, const int* buffer, int firstrow, int lastrow);
void c_tbcptd(TablePtr tp, ColumnPtr cp, const double* buffer, int firstrow, int lastrow);
void c_tbcptr(TablePtr tp, ColumnPtr cp, const float* buffer, int firstrow, int lastrow);
void c_tbcpti(TablePtr tp, ColumnPtr cp, const int* buffer, int firstrow, int lastrow);
void c_tbcpts(TablePtr tp, ColumnPtr cp, const short* buffer, int firstrow, int lastrow);
void c_tbcptt(TablePtr tp, ColumnPtr cp, const char* const* buffer, int lenstring,
              int firstrow, int lastrow);

/* ---- header parameters -------------------------------------------------------- */

/* The value of the header parameter `keyword` (ignoring case) as a bool,
 * an int (nearest), a float or a double; a value that reads as no number
 * gives INDEF (c_tbhgtb: 0).  A bool is 1 only for a value that reads as
 * 1, or a text yes, y, true or t, in any case; in a FITS table, for the
 * logical T or a number whose nearest integer is not 0.  A keyword the
 * table lacks: TBL_ERR_NO_KEYWORD (a FITS table: CFITSIO's status 202). */
int c_tbhgtb(TablePtr tp, const char* keyword);
int c_tbhgti(TablePtr tp, const char* keyword);
float c_tbhgtr(TablePtr tp, const char* keyword);
double c_tbhgtd(TablePtr tp, const char* keyword);

/* The value of `keyword` as text (c_tbhgtt), or the comment written after
 * its value (c_tbhgcm; empty for COMMENT, HISTORY and a blank keyword,
 * which have none), at most maxch characters.  A keyword the table lacks:
 * TBL_ERR_NO_KEYWORD (c_tbhgtt), TBL_ERR_GENERAL (c_tbhgcm); a FITS
 * table: CFITSIO's status 202. */
void c_tbhgtt(TablePtr tp, const char* keyword, char* text, int maxch);
void c_tbhgcm(TablePtr tp, const char* keyword, char* comment, int maxch);

/* Adds the header parameter `keyword` with a bool, double, int or float
 * value, or replaces its value when the table has it.  A comment-like
 * keyword (COMMENT, HISTORY, blank) takes text only:
 * TBL_ERR_COMMENT_VALUE.  A read-only table: TBL_ERR_READ_ONLY.  The
 * table's parameter room grows as needed. */
void c_tbhadb(TablePtr tp, const char* keyword, int value);
void c_tbhadd(TablePtr tp, const char* keyword, double value);
void c_tbhadi(TablePtr tp, const char* keyword, int value);
void c_tbhadr(TablePtr tp, const char* keyword, float value);

/* Replaces the value of the header parameter `keyword`, which the table
 * must have (TBL_ERR_NO_KEYWORD: use c_tbhad*; a FITS table adds it);
 * otherwise as c_tbhad*. */
void c_tbhptb(TablePtr tp, const char* keyword, int value);
void c_tbhptd(TablePtr tp, const char* keyword, double value);
void c_tbhpti(TablePtr tp, const char* keyword, int value);
void c_tbhptr(TablePtr tp, const char* keyword, float value);

/* Adds the text header parameter `keyword`, or replaces its value; a
 * comment-like keyword (COMMENT, HISTORY, blank) is always added as one
 * more line.  A text the table's storage cannot keep whole is refused;
 * TBL_ERR_READ_ONLY on a read-only table. */
void c_tbhadt(TablePtr tp, const char* keyword, const char* text);

/* As c_tbhadt, in the primary header of the FITS file that holds the table
 * (as part of the same change); for other tables, their own header. */
void c_tbhadtp(TablePtr tp, const char* keyword, const char* text);

/* Replaces the text value of `keyword`.
 * - Binary and text tables: the table must have the keyword
 *   (TBL_ERR_NO_KEYWORD); a comment-like keyword (COMMENT, HISTORY,
 *   blank) is refused (TBL_ERR_COMMENT_REPLACE: add it with c_tbhadt).
 * - A FITS table adds a keyword it lacks, and a comment-like keyword as
 *   one more line. */
void c_tbhptt(TablePtr tp, const char* keyword, const char* text);

/* Sets the comment after the value of `keyword`, which the table must
 * have (TBL_ERR_GENERAL; a FITS table: CFITSIO's status); an empty
 * comment, or a comment-like keyword, changes nothing.  A comment the
 * keyword's record or card would cut is refused (TBL_ERR_GENERAL, naming
 * the keyword), the comment before it left. */
void c_tbhpcm(TablePtr tp, const char* keyword, const char* comment);

/* Header parameter number parnum (from 1): its keyword (at most 8
 * characters: a buffer of 9 bytes), its data type (TBL_TY_*; text
 * TBL_TY_CHAR) and its value as text without quotes or comment (at most 80
 * characters: 81 bytes).  A FITS long string (a value that goes on in
 * CONTINUE cards) is one parameter, typed text.  A number outside
 * 1..count gives empty texts and type 0, which is no error; a FITS table
 * fails instead with CFITSIO's status (the texts empty). */
void c_tbhgnp(TablePtr tp, int parnum, char* keyword, int* dtype, char* str);

/* Copies every header parameter of itp into otp, which must be open and
 * writable (TBL_ERR_GENERAL before c_tbtcre, TBL_ERR_READ_ONLY): into an
 * output without parameters as they are, else replacing those of the same
 * keyword and adding the others, with their comments.  A value the output
 * cannot keep whole is refused before anything is copied. */
void c_tbhcal(TablePtr itp, TablePtr otp);

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#ifdef __cplusplus
}
#endif

#endif /* HALVO_C_TABLES_H */
