/* A C program of the library that makes a table, for file_limit_test.cpp,
 * which runs it under a small file-size limit (RLIMIT_FSIZE).
 *
 *   file_limit_prog TABLE TYPE [own]
 *
 * TYPE is the storage type: row, column, text or fits.  With "own" the
 * program takes SIGXFSZ itself before it starts the run time (its handler
 * only notes the signal).  It writes what SIGXFSZ does once the run time
 * has started ("SIGXFSZ default", "SIGXFSZ ignored" or "SIGXFSZ own"),
 * then makes TABLE with a few thousand rows.  A failed call ends it with
 * status 1 and "error N: MESSAGE"; "own handler called" is written at the
 * end when its handler ran.
 */
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <halvo/c_tables.h>

static volatile sig_atomic_t g_called = 0;

static void own_handler(int sig) {
  (void)sig;
  g_called = 1;
}

static const char* what_xfsz_does(void) {
  struct sigaction now;
  if (sigaction(SIGXFSZ, NULL, &now) != 0) return "unknown";
  if (!(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_DFL) return "default";
  if (!(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN) return "ignored";
  return now.sa_handler == own_handler ? "own" : "another";
}

static int failed(void) {
  printf("error %d: %s\n", c_voserr(), c_voserrmsg());
  if (g_called) printf("own handler called\n");
  return 1;
}

int main(int argc, char** argv) {
  enum { kRows = 3000 };
  int type = 0;
  if (argc >= 3 && strcmp(argv[2], "row") == 0) type = TBL_ROW_ORDERED;
  if (argc >= 3 && strcmp(argv[2], "column") == 0) type = TBL_COLUMN_ORDERED;
  if (argc >= 3 && strcmp(argv[2], "text") == 0) type = TBL_TEXT_TABLE;
  if (argc < 3 || argc > 4 || (type == 0 && strcmp(argv[2], "fits") != 0) ||
      (argc == 4 && strcmp(argv[3], "own") != 0)) {
    fprintf(stderr, "usage: file_limit_prog TABLE row|column|text|fits [own]\n");
    return 2;
  }
  if (argc == 4) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = own_handler;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGXFSZ, &sa, NULL);
  }
  c_vosinit();
  printf("SIGXFSZ %s\n", what_xfsz_does());
  fflush(stdout);
  TablePtr tp = c_tbtopn(argv[1], TBL_NEW_FILE, 0);
  if (c_voserr() != 0) return failed();
  if (type != 0) c_tbpset(tp, TBL_TYPE, type);
  ColumnPtr n = 0, s = 0;
  if (c_voserr() == 0) c_tbcdef1(tp, &n, "n", "", "", TBL_TY_INT, 1);
  if (c_voserr() == 0) c_tbcdef1(tp, &s, "s", "", "", -16, 1);
  if (c_voserr() == 0) c_tbtcre(tp);
  for (int r = 1; c_voserr() == 0 && r <= kRows; ++r) {
    c_tbepti(tp, n, r, r);
    if (c_voserr() == 0) c_tbeptt(tp, s, r, "zor_row");
  }
  if (c_voserr() != 0) {
    const int code = c_voserr();
    char message[1024];
    snprintf(message, sizeof message, "%s", c_voserrmsg());
    c_tbtclo(tp);
    printf("error %d: %s\n", code, message);
    if (g_called) printf("own handler called\n");
    return 1;
  }
  c_tbtclo(tp);
  if (c_voserr() != 0) return failed();
  if (g_called) printf("own handler called\n");
  return 0;
}
