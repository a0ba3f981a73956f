/* The checks of the contract programs (contracts_*.c): each claim of an
 * installed header that a caller relies on is one check.  A check that
 * does not hold is printed on the standard error stream with the program,
 * the group of calls it belongs to, the claim, and what the program's
 * `explain` adds (the library's error state); contract_end prints the
 * count and gives the program's exit status.  C99, for programs built
 * against the installed headers alone.
 */
#ifndef CONTRACT_CHECKS_H
#define CONTRACT_CHECKS_H

#include <stdio.h>

static const char* g_program = "";   /* set by contract_begin */
static const char* g_headers = "";
static const char* g_group = "";      /* the group of calls being checked */
static int g_checks = 0;
static int g_failures = 0;
/* Writes what the library says of the last failure (no line end); NULL:
 * nothing. */
static void (*g_explain)(FILE* out) = NULL;

static void contract_begin(const char* program, const char* headers, void (*explain)(FILE*)) {
  g_program = program;
  g_headers = headers;
  g_explain = explain;
}

/* One claim: `ok` says whether it held. */
static void held(int ok, const char* claim) {
  ++g_checks;
  if (ok) return;
  ++g_failures;
  fprintf(stderr, "%s: %s: %s", g_program, g_group, claim);
  if (g_explain != NULL) {
    fputs(" (", stderr);
    g_explain(stderr);
    fputs(")", stderr);
  }
  fputc('\n', stderr);
}

/* The exit status: 0 when every claim held. */
static int contract_end(void) {
  if (g_failures != 0) {
    fprintf(stderr, "%s: %d of %d claims of %s did not hold\n", g_program, g_failures, g_checks,
            g_headers);
    return 1;
  }
  printf("%s: %d claims of %s held\n", g_program, g_checks, g_headers);
  return 0;
}

#endif /* CONTRACT_CHECKS_H */
