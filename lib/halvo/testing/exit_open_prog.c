/* A C program that ends with tables open, for exit_open_test.cpp.
 *
 *   exit_open_prog HOW STATUS TYPE READ CHANGE NEW
 *
 * Opens the table READ and reads its column x whole, changes the table
 * CHANGE (x := -row in every row, and the keyword CHANGED = "after"), and
 * makes the new table NEW of type TYPE (0 for FITS, else the table type)
 * with the columns n, x and s, rows 1 to 3 (n = 7r, x = r/4, s = "row<r>")
 * and the keyword OBJECT = "before", as change_testutil.h's make_table
 * does.  Then writes "ended" to its standard output without a newline or a
 * flush, and ends with status STATUS, with the three tables open:
 *   exit    calls exit(STATUS);
 *   return  returns STATUS from main;
 *   atexit  calls exit(STATUS) after registering, before the library
 *           started, a handler that closes the three tables;
 *   interrupt, terminate, hangup
 *           registers that handler as atexit does, then raises SIGINT,
 *           SIGTERM or SIGHUP (it ends with status STATUS if the signal
 *           lets it go on).
 * A call that fails ends it with status 1, its message on its output.
 */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <halvo/c_tables.h>

static TablePtr g_tables[3];

static void fail(const char* what) {
  printf("%s: %s", what, c_voserrmsg());
  exit(1);
}

static void close_tables(void) {
  for (int i = 0; i < 3; ++i) {
    c_tbtclo(g_tables[i]);
    if (c_voserr() != 0) {
      printf("close: %s", c_voserrmsg());
      fflush(stdout);
      _exit(1);
    }
  }
}

static TablePtr make_new(const char* name, int type) {
  TablePtr tp = c_tbtopn(name, TBL_NEW_FILE, 0);
  if (c_voserr() != 0) fail("new");
  if (type != 0) c_tbpset(tp, TBL_TYPE, type);
  ColumnPtr n = 0, x = 0, s = 0;
  c_tbcdef1(tp, &n, "n", "", "", TBL_TY_INT, 1);
  c_tbcdef1(tp, &x, "x", "m", "%10.4f", TBL_TY_DOUBLE, 1);
  c_tbcdef1(tp, &s, "s", "", "", -12, 1);
  c_tbtcre(tp);
  if (c_voserr() != 0) fail("create");
  for (int r = 1; r <= 3; ++r) {
    char text[16];
    snprintf(text, sizeof text, "row%d", r);
    c_tbeptd(tp, x, r, r * 0.25);
    c_tbeptt(tp, s, r, text);
    c_tbeptd(tp, n, r, r * 7);
  }
  c_tbhadt(tp, "OBJECT", "before");
  if (c_voserr() != 0) fail("rows");
  return tp;
}

/* The signal a way of ending raises, 0 for none. */
static int signal_of(const char* how) {
  if (strcmp(how, "interrupt") == 0) return SIGINT;
  if (strcmp(how, "terminate") == 0) return SIGTERM;
  if (strcmp(how, "hangup") == 0) return SIGHUP;
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 7) {
    fprintf(stderr,
            "usage: exit_open_prog exit|return|atexit|interrupt|terminate|hangup STATUS TYPE READ CHANGE NEW\n");
    return 2;
  }
  const char* how = argv[1];
  const int status = atoi(argv[2]);
  const int sig = signal_of(how);
  const int closes_at_exit = strcmp(how, "atexit") == 0 || sig != 0;
  if (closes_at_exit) atexit(close_tables);
  c_vosinit();

  TablePtr read = c_tbtopn(argv[4], TBL_READ_ONLY, 0);
  if (c_voserr() != 0) fail("open");
  ColumnPtr x = 0;
  c_tbcfnd1(read, "x", &x);
  const int rows = c_tbpsta(read, TBL_NROWS);
  for (int r = 1; r <= rows && c_voserr() == 0; ++r) {
    double v = 0;
    c_tbegtd(read, x, r, &v);
  }
  if (c_voserr() != 0) fail("read");

  TablePtr changed = c_tbtopn(argv[5], TBL_READ_WRITE, 0);
  if (c_voserr() != 0) fail("open for a change");
  c_tbcfnd1(changed, "x", &x);
  const int changed_rows = c_tbpsta(changed, TBL_NROWS);
  for (int r = 1; r <= changed_rows && c_voserr() == 0; ++r) c_tbeptd(changed, x, r, -r);
  c_tbhadt(changed, "CHANGED", "after");
  if (c_voserr() != 0) fail("change");

  TablePtr made = make_new(argv[6], atoi(argv[3]));

  if (closes_at_exit) {
    g_tables[0] = read;
    g_tables[1] = changed;
    g_tables[2] = made;
  }
  printf("ended");
  if (sig != 0) raise(sig);
  if (strcmp(how, "return") == 0) return status;
  exit(status);
}
