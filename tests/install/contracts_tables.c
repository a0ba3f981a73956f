/* An outside C program (C99) holding <halvo/c_tables.h> to what it says,
 * built against the installed headers only: the codes of the refusals,
 * the bounds, and what is left after a failure, one check per claim a
 * caller relies on, grouped as the header groups its entries.  Each check
 * that does not hold is printed with the group, the claim, and the code
 * and message the library gave.
 *
 *   contracts_tables DIRECTORY      exit status 0 when every claim held
 */
#define _POSIX_C_SOURCE 200809L  /* stat, truncate, unlink */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <halvo/c_tables.h>

#include "contract_checks.h"

/* ---- checks ---------------------------------------------------------- */

static void explain(FILE* out) {
  fprintf(out, "error state %d: \"%s\"", c_voserr(), c_voserrmsg());
}

/* The last entry ended with `code` (0: it succeeded). */
static void code_is(int code, const char* claim) {
  char text[256];
  snprintf(text, sizeof text, "%s: code %d", claim, code);
  held(c_voserr() == code, text);
}

static void succeeded(const char* claim) { code_is(0, claim); }

/* ---- files ------------------------------------------------------------- */

static const char* g_dir = ".";

/* The path of `name` in the directory; a result lives until the 64th call
 * after it. */
static const char* at(const char* name) {
  static char paths[64][4096];
  static int next = 0;
  char* p = paths[next++ % 64];
  snprintf(p, sizeof paths[0], "%s/%s", g_dir, name);
  return p;
}

static int exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

static long size_of(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 ? (long)st.st_size : -1;
}

/* Whether the file holds `text` among its bytes. */
static int file_holds(const char* path, const char* text) {
  FILE* f = fopen(path, "rb");
  static char bytes[1 << 16];
  size_t n;
  if (f == NULL) return 0;
  n = fread(bytes, 1, sizeof bytes - 1, f);
  fclose(f);
  {
    size_t k, len = strlen(text);
    for (k = 0; k + len <= n; ++k)
      if (memcmp(bytes + k, text, len) == 0) return 1;
  }
  return 0;
}

/* A FITS file written here, not by the library: a primary header without
 * data and one binary table of one row of zero bytes, whose columns are
 * given as TTYPE and TFORM pairs. */
static void card(FILE* f, const char* text) { fprintf(f, "%-80.80s", text); }

static void fill_block(FILE* f, long written, int byte) {
  while (written % 2880 != 0) {
    fputc(byte, f);
    ++written;
  }
}

static void write_foreign_fits(const char* path, int row_bytes, const char* const* ttype,
                               const char* const* tform, int ncols) {
  FILE* f = fopen(path, "wb");
  char line[81];
  int i;
  if (f == NULL) return;
  card(f, "SIMPLE  =                    T");
  card(f, "BITPIX  =                    8");
  card(f, "NAXIS   =                    0");
  card(f, "EXTEND  =                    T");
  card(f, "END");
  fill_block(f, 5 * 80, ' ');
  card(f, "XTENSION= 'BINTABLE'");
  card(f, "BITPIX  =                    8");
  card(f, "NAXIS   =                    2");
  snprintf(line, sizeof line, "NAXIS1  = %20d", row_bytes);
  card(f, line);
  card(f, "NAXIS2  =                    1");
  card(f, "PCOUNT  =                    0");
  card(f, "GCOUNT  =                    1");
  snprintf(line, sizeof line, "TFIELDS = %20d", ncols);
  card(f, line);
  for (i = 0; i < ncols; ++i) {
    snprintf(line, sizeof line, "TTYPE%-3d= '%-8s'", i + 1, ttype[i]);
    card(f, line);
    snprintf(line, sizeof line, "TFORM%-3d= '%-8s'", i + 1, tform[i]);
    card(f, line);
  }
  card(f, "END");
  fill_block(f, (9 + 2 * ncols) * 80, ' ');
  for (i = 0; i < row_bytes; ++i) fputc(0, f);
  fill_block(f, row_bytes, 0);
  fclose(f);
}

/* ---- tables the checks use ---------------------------------------------- */

enum { kRows = 3 };

/* A new table of storage type `type` (0: by its name) with the columns I
 * (int), D (double), T (text of 8) and, in a row-ordered table, A (3
 * ints), kRows rows of values and the header parameter ZKEY = 7; any file
 * of the name is removed first, unless `add` asks for a further FITS
 * extension. */
static void make_table_as(const char* path, int type, int add) {
  TablePtr tp;
  ColumnPtr i, d, t, a = 0;
  int r;
  if (!add) unlink(path);
  tp = c_tbtopn(path, TBL_NEW_FILE, 0);
  if (type != 0) c_tbpset(tp, TBL_TYPE, type);
  c_tbcdef1(tp, &i, "I", "", "", TBL_TY_INT, 1);
  c_tbcdef1(tp, &d, "D", "", "", TBL_TY_DOUBLE, 1);
  c_tbcdef1(tp, &t, "T", "", "", -8, 1);
  if (type == TBL_ROW_ORDERED) c_tbcdef1(tp, &a, "A", "", "", TBL_TY_INT, 3);
  c_tbtcre(tp);
  for (r = 1; r <= kRows; ++r) {
    c_tbepti(tp, i, r, 10 * r);
    c_tbeptd(tp, d, r, r + 0.5);
    c_tbeptt(tp, t, r, "zor");
    if (a != 0) {
      const int v[3] = {r, r + 1, r + 2};
      c_tbapti(tp, a, r, v, 1, 3);
    }
  }
  c_tbhadi(tp, "ZKEY", 7);
  c_tbtclo(tp);
  if (c_voserr() != 0)
    fprintf(stderr, "contracts_tables: cannot make %s: %s\n", path, c_voserrmsg());
}

static void make_table(const char* path, int type) { make_table_as(path, type, 0); }

static ColumnPtr column(TablePtr tp, const char* name) {
  ColumnPtr cp = 0;
  c_tbcfnd1(tp, name, &cp);
  return cp;
}

/* ---- the groups --------------------------------------------------------- */

static int g_handler_calls = 0;
static int g_handler_saw = 0;
static void on_error(void) {
  ++g_handler_calls;
  g_handler_saw = c_voserr();
}
static void no_op(void) {}

static void error_state(void) {
  char text[8];
  const char* nowhere = at("nowhere.tab");
  int depth, k, code;
  g_group = "error state";
  held(c_voserr() == 0 && c_voserrmsg() != NULL && c_voserrmsg()[0] == '\0',
       "no error before a failure: code 0, message \"\"");
  held(c_tbtopn(nowhere, TBL_READ_ONLY, 0) == 0 && c_voserr() != 0, "a failure sets the code");
  code = c_voserr();
  held(c_voserr() == code && c_voserrmsg()[0] != '\0', "reading the state leaves it");
  held(c_tbtacc(nowhere) == 0, "c_tbtacc of no file: 0");
  succeeded("an entry clears the state on entry (c_tbtacc never fails)");

  for (k = 1; k <= 32; ++k) {
    depth = c_pusherr(no_op);
    if (depth != k) break;
  }
  held(k == 33, "c_pusherr gives the new depth, 1 to 32");
  held(c_pusherr(no_op) == -1, "c_pusherr on a full stack: -1");
  for (k = 31; k >= 0; --k)
    if (c_poperr() != k) break;
  held(k == -1, "c_poperr gives the depth left");
  held(c_poperr() == -1, "c_poperr on an empty stack: -1");

  c_pusherr(on_error);
  c_tbtopn(nowhere, TBL_READ_ONLY, 0);
  held(g_handler_calls == 1 && g_handler_saw == c_voserr() && g_handler_saw != 0,
       "the top handler is called once, with the error in the state");
  code = c_voserr();
  c_poperr();
  held(c_voserr() == code, "c_poperr leaves the error state");

  /* A string out holds a terminated string after a failure too. */
  make_table(at("state.tab"), TBL_ROW_ORDERED);
  {
    TablePtr tp = c_tbtopn(at("state.tab"), TBL_READ_ONLY, 0);
    memset(text, 'x', sizeof text);
    c_tbhgtt(tp, "ZNOSUCH", text, (int)sizeof text - 1);
    held(c_voserr() != 0 && memchr(text, '\0', sizeof text) != NULL,
         "a string out is terminated after a failure");
    c_tbtclo(tp);
  }
}

static void character_memory(void) {
  g_group = "VOS character memory";
  held(c_VosPointer(c_VosString(0)) == 0 && c_VosPointer(c_VosString(12345)) == 12345,
       "c_VosPointer undoes c_VosString");
  held((char*)c_VosString(7) - (char*)c_VosString(2) == 10, "elements are 2 bytes apart");
  succeeded("address arithmetic leaves the error state alone");
}

static void opening(void) {
  const char* fits = at("open.fits");
  const char* tab = at("open.tab");
  TablePtr tp;
  g_group = "c_tbtopn";
  make_table(tab, TBL_ROW_ORDERED);
  make_table(fits, 0);

  held(c_tbtopn(tab, 4, 0) == 0, "a mode that is no open mode gives 0");
  code_is(TBL_ERR_OPEN_MODE, "a mode that is no open mode");
  held(c_tbtopn("   ", TBL_READ_ONLY, 0) == 0 && c_voserr() != 0, "a blank name fails with 0");
  held(c_tbtopn(at("nosuch.tab"), TBL_READ_ONLY, 0) == 0 && c_voserr() != 0,
       "no such file fails with 0");
  /* Damaged binary tables: cut to their size record, their sizes made
   * impossible (more header parameters than allocated). */
  {
    const char* cut = at("cut.tab");
    const char* sizes = at("sizes.tab");
    make_table(cut, TBL_ROW_ORDERED);
    held(truncate(cut, 48) == 0, "a table cut to its size record");
    held(c_tbtopn(cut, TBL_READ_ONLY, 0) == 0, "a binary table cut short gives 0");
    code_is(TBL_ERR_COLUMN_RECORDS, "a binary table without its column records");
    make_table(sizes, TBL_ROW_ORDERED);
    {
      FILE* f = fopen(sizes, "r+b");
      static const unsigned char minus_one[4] = {0xff, 0xff, 0xff, 0xff};
      if (f != NULL) {
        fseek(f, 4, SEEK_SET);  /* the header parameters allocated */
        fwrite(minus_one, 1, 4, f);
        fclose(f);
      }
    }
    held(c_tbtopn(sizes, TBL_READ_ONLY, 0) == 0, "a binary table of impossible sizes gives 0");
    code_is(TBL_ERR_TABLE_TYPE, "a binary table of impossible sizes");
  }

  /* A FITS name that points at no table: by number and by name, 99. */
  {
    char name[4200];
    snprintf(name, sizeof name, "%s[9]", fits);
    held(c_tbtopn(name, TBL_READ_ONLY, 0) == 0, "a FITS extension number past the last: 0");
    code_is(TBL_ERR_NO_EXTENSION, "a FITS extension number past the last");
    held(strstr(c_voserrmsg(), "has no extension 9") != NULL,
         "a FITS extension number past the last: the message says so");
    snprintf(name, sizeof name, "%s[nosuch]", fits);
    held(c_tbtopn(name, TBL_READ_ONLY, 0) == 0, "a FITS extension name no table has: 0");
    code_is(TBL_ERR_NO_EXTENSION, "a FITS extension name no table has");
    snprintf(name, sizeof name, "%s[0]", fits);
    tp = c_tbtopn(name, TBL_READ_ONLY, 0);
    succeeded("a FITS primary header opens");
    held(tp != 0 && c_tbpsta(tp, TBL_SUBTYPE) == TBL_FITS_PRIMARY, "as TBL_FITS_PRIMARY");
    c_tbtclo(tp);
  }

  /* A new table: typed by its name, and no file until it is made. */
  {
    struct {
      const char* name;
      int type;
    } const cases[] = {{"new_a", TBL_ROW_ORDERED},   {"new_b.fits", TBL_FITS_TABLE},
                       {"new_c.fit", TBL_FITS_TABLE}, {"new_d.zof", TBL_FITS_TABLE},
                       {"new_e.txt", TBL_ROW_ORDERED}};
    size_t k;
    for (k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
      tp = c_tbtopn(at(cases[k].name), TBL_NEW_FILE, 0);
      held(tp != 0 && c_tbpsta(tp, TBL_TYPE) == cases[k].type, cases[k].name);
      held(!exists(at(cases[k].name)), "TBL_NEW_FILE writes no file");
      c_tbtabn(tp);
    }
  }
  tp = c_tbtopn(tab, TBL_READ_ONLY, 0);
  {
    TablePtr copy = c_tbtopn(at("copy_of.tab"), TBL_NEW_COPY, tp);
    held(copy != 0 && c_tbpsta(copy, TBL_NCOLS) == 4 && column(copy, "A") != 0 &&
             c_tbcigi(column(copy, "A"), TBL_COL_LENDATA) == 3,
         "TBL_NEW_COPY takes the template's columns");
    held(!exists(at("copy_of.tab")), "TBL_NEW_COPY writes no file");
    c_tbtabn(copy);
  }
  c_tbtclo(tp);
}

static void creating(void) {
  const char* path = at("create.tab");
  TablePtr tp;
  ColumnPtr cp;
  long before;
  g_group = "c_tbtcre";
  unlink(path);
  tp = c_tbtopn(path, TBL_NEW_FILE, 0);
  c_tbcdef1(tp, &cp, "N", "", "", TBL_TY_INT, 1);
  c_tbtcre(tp);
  succeeded("a new table is made");
  held(!exists(path), "the new file is not at its name before c_tbtclo");
  c_tbtcre(tp);
  code_is(TBL_ERR_GENERAL, "a table already created");
  c_tbtclo(tp);
  held(exists(path), "the new file is at its name after c_tbtclo");

  before = size_of(path);
  tp = c_tbtopn(path, TBL_NEW_FILE, 0);
  c_tbcdef1(tp, &cp, "M", "", "", TBL_TY_DOUBLE, 1);
  c_tbtcre(tp);
  held(c_voserr() != 0 && strstr(c_voserrmsg(), "File already exists") != NULL,
       "never over a file that is there (\"File already exists\")");
  c_tbtabn(tp);
  held(size_of(path) == before, "the file that is there is left as it was");

  /* A FITS name with an existing file gets a new extension. */
  {
    const char* fits = at("create.fits");
    char second[4200];
    make_table(fits, 0);
    make_table_as(fits, 0, 1);
    snprintf(second, sizeof second, "%s[2]", fits);
    held(c_tbtacc(second) == 1, "a FITS name with a file there gets a new extension");
  }

  /* What a binary table cannot hold, from a FITS template. */
  {
    static const char* const zero_ttype[] = {"N", "Z"};
    static const char* const zero_tform[] = {"1J", "0J"};
    static const char* const wide_ttype[] = {"S"};
    static const char* const wide_tform[] = {"2000A"};
    struct {
      const char* fits;
      int row_bytes, ncols;
      const char* const* ttype;
      const char* const* tform;
      const char* what;
    } const cases[] = {
        {"zero.fits", 4, 2, zero_ttype, zero_tform, "a column of 0 elements"},
        {"wide.fits", 2000, 1, wide_ttype, wide_tform, "a text wider than 1022"},
    };
    size_t k;
    for (k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
      TablePtr templt, copy;
      write_foreign_fits(at(cases[k].fits), cases[k].row_bytes, cases[k].ttype, cases[k].tform,
                         cases[k].ncols);
      templt = c_tbtopn(at(cases[k].fits), TBL_READ_ONLY, 0);
      held(templt != 0, cases[k].fits);
      unlink(at("from_fits.tab"));
      copy = c_tbtopn(at("from_fits.tab"), TBL_NEW_COPY, templt);
      c_tbtcre(copy);
      code_is(TBL_ERR_GENERAL, cases[k].what);
      c_tbtabn(copy);
      held(!exists(at("from_fits.tab")), "no file is left");
      c_tbtclo(templt);
    }
  }
}

static void defining(void) {
  TablePtr tp;
  ColumnPtr cp, cols[3];
  g_group = "c_tbcdef";

  /* Data types: texts up to 1022 characters. */
  {
    struct {
      int type, code;
      const char* what;
    } const cases[] = {
        {-1022, 0, "a text of 1022"},
        {-1023, TBL_ERR_COLUMN_TYPE, "a text wider than 1022"},
        {5, TBL_ERR_COLUMN_TYPE, "a type that is none"},
        {0, TBL_ERR_COLUMN_TYPE, "type 0"},
    };
    size_t k;
    tp = c_tbtopn(at("types.tab"), TBL_NEW_FILE, 0);
    for (k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
      const int ncols = c_tbpsta(tp, TBL_NCOLS);
      char name[16];
      snprintf(name, sizeof name, "C%d", (int)k);
      cp = 0;
      c_tbcdef1(tp, &cp, name, "", "", cases[k].type, 1);
      code_is(cases[k].code, cases[k].what);
      held(c_tbpsta(tp, TBL_NCOLS) == ncols + (cases[k].code == 0), "a refused column is not defined");
    }
    c_tbtabn(tp);
  }

  /* Elements per cell below 1 count as 1, in every storage type, and the
   * file keeps one element. */
  {
    const int types[] = {TBL_ROW_ORDERED, TBL_COLUMN_ORDERED, TBL_TEXT_TABLE, 0};
    const char* names[] = {"zero_row.tab", "zero_col.tab", "zero_text.txt", "zero.fits"};
    size_t k;
    for (k = 0; k < sizeof types / sizeof types[0]; ++k) {
      const char* path = at(names[k]);
      unlink(path);
      tp = c_tbtopn(path, TBL_NEW_FILE, 0);
      if (types[k] != 0) c_tbpset(tp, TBL_TYPE, types[k]);
      c_tbcdef1(tp, &cols[0], "Z", "", "", TBL_TY_INT, 0);
      c_tbcdef1(tp, &cols[1], "M", "", "", TBL_TY_INT, -2);
      succeeded(names[k]);
      held(c_tbcigi(cols[0], TBL_COL_LENDATA) == 1 && c_tbcigi(cols[1], TBL_COL_LENDATA) == 1,
           "0 and -2 elements count as 1");
      c_tbtcre(tp);
      c_tbepti(tp, cols[0], 1, 5);
      c_tbepti(tp, cols[1], 1, 6);
      c_tbtclo(tp);
      succeeded("the table of such columns is written");
      tp = c_tbtopn(path, TBL_READ_ONLY, 0);
      {
        int z = 0, m = 0;
        c_tbegti(tp, column(tp, "Z"), 1, &z);
        c_tbegti(tp, column(tp, "M"), 1, &m);
        held(z == 5 && m == 6 && c_tbcigi(column(tp, "Z"), TBL_COL_LENDATA) == 1,
             "it reads back with one element a cell");
      }
      c_tbtclo(tp);
    }
    held(file_holds(at("zero.fits"), "TFORM1  = '1J"), "a FITS file holds the column as 1J");
  }

  /* Arrays only in row-ordered and FITS tables; a failure defines no
   * column of the call. */
  {
    const char* const names[] = {"P", "Q", "R"};
    const char* const blank[] = {"", "", ""};
    const int dtypes[] = {TBL_TY_INT, TBL_TY_INT, TBL_TY_INT};
    const int lens[] = {1, 1, 2};
    const int types[] = {TBL_COLUMN_ORDERED, TBL_TEXT_TABLE};
    size_t k;
    for (k = 0; k < 2; ++k) {
      tp = c_tbtopn(at("arrays.tab"), TBL_NEW_FILE, 0);
      c_tbpset(tp, TBL_TYPE, types[k]);
      c_tbcdef(tp, cols, names, blank, blank, dtypes, lens, 3);
      code_is(TBL_ERR_GENERAL, "an array where the storage type has none");
      held(c_tbpsta(tp, TBL_NCOLS) == 0, "no column of the call is defined");
      c_tbtabn(tp);
    }
  }

  /* Names a binary table cannot tell apart; a read-only table. */
  make_table(at("define.tab"), TBL_ROW_ORDERED);
  tp = c_tbtopn(at("define.tab"), TBL_READ_WRITE, 0);
  c_tbcdef1(tp, &cp, "ZOR_A_LONG_COLUMN_NAME_1", "", "", TBL_TY_INT, 1);
  c_tbcdef1(tp, &cp, "ZOR_A_LONG_COLUMN_NAME_2", "", "", TBL_TY_INT, 1);
  held(c_voserr() == TBL_ERR_GENERAL && c_tbpsta(tp, TBL_NCOLS) == 5,
       "a name whose first 20 characters a column has: TBL_ERR_GENERAL in a binary table");
  c_tbtclo(tp);
  tp = c_tbtopn(at("define.tab"), TBL_READ_ONLY, 0);
  c_tbcdef1(tp, &cp, "NEW", "", "", TBL_TY_INT, 1);
  code_is(TBL_ERR_READ_ONLY, "a read-only table");
  c_tbtclo(tp);
}

static void parameters(void) {
  TablePtr tp = c_tbtopn(at("param.tab"), TBL_NEW_FILE, 0);
  ColumnPtr cp;
  int row = 77;
  g_group = "c_tbpset, c_tbpsta, c_tbsirow";
  c_tbpset(tp, TBL_TYPE, 99);
  code_is(TBL_ERR_GENERAL, "a storage type that is none");
  c_tbpset(tp, TBL_NROWS, 5);
  code_is(TBL_ERR_SET_CODE, "a get-only code");
  c_tbpset(tp, TBL_IO_ADVICE, 1);
  code_is(TBL_ERR_NOT_OPEN, "TBL_IO_ADVICE before c_tbtcre");
  c_tbpsta(tp, TBL_INCREASE_ROWS);
  code_is(TBL_ERR_GET_CODE, "a set-only code");
  c_tbpsta(tp, TBL_BUFSIZE);
  code_is(TBL_ERR_NOT_OPEN, "TBL_BUFSIZE before c_tbtcre");
  held(c_tbpsta(tp, TBL_DATA_SIZE) == 0, "TBL_DATA_SIZE before c_tbtcre: 0");
  c_tbcdef1(tp, &cp, "N", "", "", TBL_TY_INT, 1);
  c_tbtcre(tp);
  c_tbpset(tp, TBL_TYPE, TBL_COLUMN_ORDERED);
  code_is(TBL_ERR_TYPE_AFTER_OPEN, "TBL_TYPE once the file exists");
  c_tbepti(tp, cp, 3, 1);
  c_tbsirow(tp, 0, &row);
  held(c_voserr() == TBL_ERR_GENERAL && row == 77, "c_tbsirow below 1: TBL_ERR_GENERAL, *rownum left");
  c_tbsirow(tp, 4, &row);
  held(c_voserr() == TBL_ERR_BEYOND_END && row == 77,
       "c_tbsirow beyond the last: TBL_ERR_BEYOND_END, *rownum left");
  c_tbsirow(tp, 2, &row);
  held(c_voserr() == 0 && row == 2, "c_tbsirow without a selector: the row itself");
  c_tbtclo(tp);

  tp = c_tbtopn(at("param.fits"), TBL_NEW_FILE, 0);
  c_tbpset(tp, TBL_TYPE, TBL_COLUMN_ORDERED);
  held(c_voserr() == 0 && c_tbpsta(tp, TBL_TYPE) == TBL_FITS_TABLE,
       "TBL_TYPE does nothing on a FITS table");
  c_tbtabn(tp);
}

static void elements(void) {
  const char* path = at("elements.tab");
  TablePtr tp;
  ColumnPtr i, d, t;
  int iv = 5;
  short sv = 5;
  float rv = 0;
  double dv = 0;
  int bv = 5;
  char text[16];
  g_group = "single elements";
  make_table(path, TBL_ROW_ORDERED);
  tp = c_tbtopn(path, TBL_READ_WRITE, 0);
  i = column(tp, "I");
  d = column(tp, "D");
  t = column(tp, "T");

  c_tbegti(tp, i, kRows + 1, &iv);
  held(c_voserr() == TBL_ERR_BEYOND_END && iv == 5, "a row beyond the last: code 51, *buffer left");
  strcpy(text, "left");
  c_tbegtt(tp, t, kRows + 1, text, 15);
  held(c_voserr() == TBL_ERR_BEYOND_END && text[0] == '\0', "c_tbegtt after a failure: \"\"");

  {
    struct {
      double put;
      int got;
    } const cases[] = {{2.5, 3}, {-2.5, -3}, {2.49, 2}, {1e10, -2147483647}};
    size_t k;
    for (k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
      c_tbeptd(tp, d, 1, cases[k].put);
      c_tbegti(tp, d, 1, &iv);
      held(iv == cases[k].got, "reals to ints: nearest, halves away from zero, out of range INDEF");
    }
    c_tbeptd(tp, d, 1, 40000.0);
    c_tbegts(tp, d, 1, &sv);
    held(sv == -32767, "a value out of a short's range reads as INDEF");
  }

  c_tbepti(tp, i, kRows + 2, 1);  /* row kRows + 1 is left undefined */
  held(c_tbpsta(tp, TBL_NROWS) == kRows + 2, "a put beyond the last row extends the table");
  c_tbegtd(tp, d, kRows + 1, &dv);
  c_tbegtr(tp, d, kRows + 1, &rv);
  c_tbegti(tp, i, kRows + 1, &iv);
  c_tbegts(tp, i, kRows + 1, &sv);
  c_tbegtb(tp, i, kRows + 1, &bv);
  held(dv == 1.6e308 && rv == 1.6e38f && iv == -2147483647 && sv == -32767 && bv == 0,
       "the rows between are undefined, read as INDEF (bool false)");
  c_tbeptt(tp, d, 1, "12.5");
  c_tbegtd(tp, d, 1, &dv);
  held(dv == 12.5, "a text that holds a number puts that number");
  c_tbeptt(tp, d, 1, "zor");
  c_tbegtd(tp, d, 1, &dv);
  held(c_voserr() == 0 && dv == 1.6e308, "a text that holds no number stores INDEF");
  c_tbtclo(tp);

  tp = c_tbtopn(path, TBL_READ_ONLY, 0);
  c_tbepti(tp, column(tp, "I"), 1, 99);
  code_is(TBL_ERR_READ_ONLY, "a put into a read-only table");
  c_tbegti(tp, column(tp, "I"), 1, &iv);
  held(iv == 10, "the value is left");
  c_tbtclo(tp);
}

static void arrays(void) {
  const char* path = at("arrays.tab");
  TablePtr tp;
  ColumnPtr a;
  int v[5] = {0, 0, 0, 0, 0};
  const int put[3] = {7, 8, 9};
  g_group = "array elements";
  make_table(path, TBL_ROW_ORDERED);
  tp = c_tbtopn(path, TBL_READ_WRITE, 0);
  a = column(tp, "A");
  held(c_tbagti(tp, a, 1, v, 2, 5) == 2 && v[0] == 2 && v[1] == 3,
       "fewer than nelem where the cell ends first");
  held(c_tbagti(tp, a, 1, v, 4, 1) == 0 && c_voserr() == 0, "first past the cell's end: 0");
  held(c_tbagti(tp, a, 1, v, 1, 0) == 0 && c_voserr() == 0, "nelem below 1: 0");
  c_tbagti(tp, a, 1, v, 0, 1);
  code_is(TBL_ERR_GENERAL, "a first element below 1");
  c_tbagti(tp, a, 0, v, 1, 1);
  code_is(TBL_ERR_GENERAL, "a row below 1");
  c_tbagti(tp, a, 1, NULL, 1, 1);
  code_is(TBL_ERR_GENERAL, "a null buffer");
  c_tbapti(tp, a, 1, put, 2, 3);
  code_is(TBL_ERR_GENERAL, "a run that does not fit the cell");
  c_tbagti(tp, a, 1, v, 1, 3);
  held(v[0] == 1 && v[1] == 2 && v[2] == 3, "nothing of it is written");
  c_tbtclo(tp);
}

static void rows(void) {
  const char* path = at("rows.tab");
  TablePtr tp;
  ColumnPtr cols[2];
  int v[2], flags[2] = {7, 7};
  g_group = "rows";
  make_table(path, TBL_ROW_ORDERED);
  tp = c_tbtopn(path, TBL_READ_WRITE, 0);
  cols[0] = column(tp, "I");
  cols[1] = column(tp, "D");
  c_tbrgti(tp, NULL, v, flags, 2, 1);
  code_is(TBL_ERR_GENERAL, "c_tbrgt* with null arrays");
  c_tbrudf(tp, cols, 1, 2);
  c_tbrgti(tp, cols, v, flags, 2, 2);
  held(flags[0] == 1 && flags[1] == 0, "nullflag 1 where undefined, else 0");
  c_tbrudf(tp, cols, 2, 0);
  code_is(TBL_ERR_GENERAL, "c_tbrudf of a row below 1");
  c_tbrdel(tp, 0, 1);
  code_is(TBL_ERR_GENERAL, "c_tbrdel of rows below 1");
  c_tbrdel(tp, 3, 2);
  held(c_voserr() == 0 && c_tbpsta(tp, TBL_NROWS) == kRows, "c_tbrdel first > last deletes nothing");
  c_tbrdel(tp, 3, 10);
  held(c_voserr() == 0 && c_tbpsta(tp, TBL_NROWS) == kRows - 1, "c_tbrdel ignores rows past the end");
  c_tbrnll(tp, 2, 1);
  code_is(TBL_ERR_GENERAL, "c_tbrnll lastrow below firstrow");
  c_tbtclo(tp);

  tp = c_tbtopn(path, TBL_READ_ONLY, 0);
  cols[0] = column(tp, "I");
  c_tbrudf(tp, cols, 1, 1);
  code_is(TBL_ERR_READ_ONLY, "c_tbrudf on a read-only table");
  c_tbrswp(tp, 1, 2);
  code_is(TBL_ERR_READ_ONLY, "c_tbrswp on a read-only table");
  c_tbrcpy(tp, tp, 1, 2);
  code_is(TBL_ERR_READ_ONLY, "c_tbrcpy into a read-only table");
  c_tbtclo(tp);
}

static void ranges(void) {
  const char* path = at("ranges.tab");
  TablePtr tp;
  ColumnPtr i, t;
  int v[4] = {-1, -1, -1, -1}, flags[4] = {7, 7, 7, 7};
  char s0[9] = "x", s1[9] = "x", s2[9] = "x", s3[9] = "x";
  char* strings[4];
  const int put[2] = {1, 2};
  g_group = "column ranges";
  strings[0] = s0;
  strings[1] = s1;
  strings[2] = s2;
  strings[3] = s3;
  make_table(path, TBL_COLUMN_ORDERED);
  tp = c_tbtopn(path, TBL_READ_WRITE, 0);
  i = column(tp, "I");
  t = column(tp, "T");
  c_tbcgti(tp, i, v, flags, 2, kRows + 2);
  held(c_voserr() == TBL_ERR_BEYOND_END && flags[2] == 0 && flags[3] == 0,
       "a range past the last row: code 51, the flags not reached 0");
  c_tbcgtt(tp, t, strings, flags, 8, 2, kRows + 2);
  held(c_voserr() == TBL_ERR_BEYOND_END && s2[0] == '\0' && s3[0] == '\0',
       "c_tbcgtt: the strings not reached empty");
  v[0] = -1;
  c_tbcgti(tp, i, v, flags, 2, 1);
  held(c_voserr() == 0 && v[0] == -1, "lastrow below firstrow reads nothing");
  c_tbcpti(tp, i, put, 2, 1);
  code_is(TBL_ERR_GENERAL, "c_tbcpt* lastrow below firstrow");
  c_tbtclo(tp);
  tp = c_tbtopn(path, TBL_READ_ONLY, 0);
  c_tbcpti(tp, column(tp, "I"), put, 1, 2);
  code_is(TBL_ERR_READ_ONLY, "c_tbcpt* on a read-only table");
  c_tbtclo(tp);
}

static void header(void) {
  const char* kinds[] = {"header.tab", "header.fits"};
  size_t k;
  g_group = "header parameters";
  for (k = 0; k < 2; ++k) {
    const char* path = at(kinds[k]);
    const int fits = k == 1;
    TablePtr tp;
    char text[81], keyword[9];
    int type = 5;
    make_table(path, fits ? 0 : TBL_ROW_ORDERED);
    g_group = fits ? "header parameters (FITS)" : "header parameters (binary)";
    tp = c_tbtopn(path, TBL_READ_WRITE, 0);
    c_tbhgti(tp, "ZNOSUCH");
    code_is(fits ? 202 : TBL_ERR_NO_KEYWORD, "c_tbhgt* of a keyword the table lacks");
    c_tbhgtt(tp, "ZNOSUCH", text, 80);
    code_is(fits ? 202 : TBL_ERR_NO_KEYWORD, "c_tbhgtt of a keyword the table lacks");
    c_tbhgcm(tp, "ZNOSUCH", text, 80);
    code_is(fits ? 202 : TBL_ERR_GENERAL, "c_tbhgcm of a keyword the table lacks");
    c_tbhadi(tp, "HISTORY", 5);
    code_is(TBL_ERR_COMMENT_VALUE, "a number under HISTORY");
    c_tbhptt(tp, "HISTORY", "zor");
    code_is(fits ? 0 : TBL_ERR_COMMENT_REPLACE,
            "c_tbhptt of HISTORY (FITS: added as one more line)");
    c_tbhpti(tp, "ZNEW", 3);
    if (fits)
      held(c_voserr() == 0 && c_tbhgti(tp, "ZNEW") == 3, "c_tbhpt* on a FITS table adds the keyword");
    else
      code_is(TBL_ERR_NO_KEYWORD, "c_tbhpt* of a keyword the table lacks");
    c_tbhadt(tp, "ZTEXT", "zor");
    held(c_tbhgti(tp, "ZTEXT") == -2147483647 && c_tbhgtb(tp, "ZTEXT") == 0,
         "a value that reads as no number: INDEF (c_tbhgtb 0)");
    c_tbhadt(tp, "ZYES", "Yes");
    c_tbhadi(tp, "ZTWO", 2);
    if (fits) {
      c_tbhadb(tp, "ZTRUE", 1);
      held(c_tbhgtb(tp, "ZYES") == 0 && c_tbhgtb(tp, "ZTWO") == 1 && c_tbhgtb(tp, "ZTRUE") == 1,
           "c_tbhgtb of a FITS table: 1 for T or a number whose nearest integer is not 0");
    } else {
      held(c_tbhgtb(tp, "ZYES") == 1 && c_tbhgtb(tp, "ZTWO") == 0 && c_tbhgtb(tp, "ZKEY") == 0,
           "c_tbhgtb: 1 only for 1 or a text yes, y, true, t in any case");
    }
    strcpy(text, "x");
    strcpy(keyword, "x");
    c_tbhgnp(tp, 1000, keyword, &type, text);
    if (fits)
      held(c_voserr() == 203 && keyword[0] == '\0' && text[0] == '\0',
           "c_tbhgnp of a FITS table past the count: CFITSIO's status, empty texts");
    else
      held(c_voserr() == 0 && keyword[0] == '\0' && text[0] == '\0' && type == 0,
           "c_tbhgnp past the count: empty texts, type 0, no error");
    c_tbtclo(tp);
    tp = c_tbtopn(path, TBL_READ_ONLY, 0);
    c_tbhadt(tp, "ZTEXT", "zor");
    code_is(TBL_ERR_READ_ONLY, "c_tbhadt on a read-only table");
    {
      TablePtr out = c_tbtopn(at("hcal.tab"), TBL_NEW_FILE, 0);
      c_tbhcal(tp, out);
      code_is(TBL_ERR_GENERAL, "c_tbhcal into a table before c_tbtcre");
      c_tbtabn(out);
      c_tbhcal(tp, tp);
      code_is(TBL_ERR_READ_ONLY, "c_tbhcal into a read-only table");
    }
    c_tbtclo(tp);
  }
}

static void columns(void) {
  const char* path = at("columns.tab");
  TablePtr tp;
  ColumnPtr cp = (ColumnPtr)1;
  char text[80];
  g_group = "columns";
  make_table(path, TBL_ROW_ORDERED);
  tp = c_tbtopn(path, TBL_READ_WRITE, 0);
  held(c_tbcigi(column(tp, "I"), 99) == 0, "c_tbcigi of another code: 0");
  code_is(TBL_ERR_GET_CODE, "c_tbcigi of another code");
  strcpy(text, "x");
  c_tbcigt(column(tp, "I"), 99, text, 79);
  held(c_voserr() == TBL_ERR_GET_CODE && text[0] == '\0', "c_tbcigt of another code: 34, \"\"");
  held(c_tbcnum(tp, 0) == 0 && c_tbcnum(tp, 5) == 0 && c_voserr() == 0,
       "c_tbcnum out of range: 0, no error");
  c_tbcfnd1(tp, "ZNOSUCH", &cp);
  held(cp == 0 && c_voserr() == 0, "c_tbcfnd1 of no column: 0, no error");
  c_tbcnam(tp, column(tp, "D"), "ZOR_A_LONG_COLUMN_NAME_1");
  c_tbcnam(tp, column(tp, "T"), "ZOR_A_LONG_COLUMN_NAME_2");
  code_is(TBL_ERR_GENERAL, "c_tbcnam to a name a binary table keeps as another column's");
  held(column(tp, "T") != 0, "the column keeps its name");
  c_tbtclo(tp);
}

static void names_and_files(void) {
  char out[4200], fname[64], brackets[64];
  int hdu = 5, copied = 7;
  g_group = "names and whole files";
  c_tbtext("   ", out, 100);
  code_is(TBL_ERR_GENERAL, "c_tbtext of a blank name");
  c_tbtext("zor", out, 6);
  code_is(TBL_ERR_GENERAL, "c_tbtext of a name longer than maxch with .tab");
  c_tbtext("zor", out, 7);
  held(c_voserr() == 0 && strcmp(out, "zor.tab") == 0, "c_tbtext adds .tab");
  held(c_tbparse("a.fits[2]", fname, brackets, 63, &hdu) == 9 && hdu == 2 &&
           strcmp(fname, "a.fits") == 0 && strcmp(brackets, "[2]") == 0,
       "c_tbparse: count, file name, brackets, extension number");
  held(c_tbparse("  ", fname, brackets, 63, &hdu) == 0 && fname[0] == '\0',
       "c_tbparse of a blank name: 0, outputs empty");
  c_tbparse("a.fits[2", fname, brackets, 63, &hdu);
  code_is(TBL_ERR_GENERAL, "c_tbparse of an unmatched bracket");
  make_table(at("whole.tab"), TBL_ROW_ORDERED);
  held(c_tbtacc(at("whole.tab")) == 1, "c_tbtacc of a table: 1");
  c_tbfpri(at("whole.tab"), at("pri.tab"), &copied);
  held(c_voserr() == 0 && copied == 0 && !exists(at("pri.tab")),
       "c_tbfpri of no FITS file: *copied 0, no error, nothing written");
  make_table(at("whole.fits"), 0);
  c_tbtdel(at("whole.fits"));
  held(c_voserr() != 0 && exists(at("whole.fits")), "c_tbtdel of a FITS file without brackets");
  c_tbtcpy(at("nosuch.tab"), at("copy.tab"));
  held(c_voserr() != 0 && !exists(at("copy.tab")), "a copy that fails leaves no new file");
  make_table(at("whole2.tab"), TBL_ROW_ORDERED);
  {
    const long size = size_of(at("whole2.tab"));
    c_tbtren(at("whole.tab"), at("whole2.tab"));
    held(c_voserr() != 0 && exists(at("whole.tab")) && size_of(at("whole2.tab")) == size,
         "c_tbtren onto an existing table: both names left");
  }
  {
    TablePtr tp = c_tbtopn(at("flush.tab"), TBL_NEW_FILE, 0);
    ColumnPtr cp;
    c_tbcdef1(tp, &cp, "N", "", "", TBL_TY_INT, 1);
    c_tbtflu(tp);
    code_is(TBL_ERR_NOT_OPEN, "c_tbtflu before c_tbtcre");
    c_tbtabn(tp);
    tp = c_tbtopn(at("whole2.tab"), TBL_READ_ONLY, 0);
    c_tbtflu(tp);
    code_is(TBL_ERR_READ_ONLY, "c_tbtflu on a read-only table");
    c_tbtclo(tp);
  }
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: contracts_tables DIRECTORY\n");
    return 2;
  }
  g_dir = argv[1];
  contract_begin("contracts_tables", "c_tables.h", explain);
  c_vosinit();
  error_state();
  character_memory();
  opening();
  creating();
  defining();
  parameters();
  elements();
  arrays();
  rows();
  ranges();
  header();
  columns();
  names_and_files();
  return contract_end();
}
