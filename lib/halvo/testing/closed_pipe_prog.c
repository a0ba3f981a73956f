/* A C program of the library whose output goes into a pipe that no one
 * reads, for closed_pipe_test.cpp.
 *
 *   closed_pipe_prog print   writes lines through stdio (the flush of a
 *                            full buffer meets the closed pipe)
 *   closed_pipe_prog table   writes a text table to STDOUT through the c_
 *                            entry points (its close meets the closed pipe)
 *
 * Either way the program ends in the library's handler of the closed pipe;
 * it returns 0 only if it was let go on.
 */
#include <stdio.h>
#include <string.h>

#include <halvo/c_tables.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: closed_pipe_prog print|table\n");
    return 2;
  }
  c_vosinit();
  if (strcmp(argv[1], "print") == 0) {
    for (int i = 0; i < 100000; ++i) printf("line %d of the program's output\n", i);
    return 0;
  }
  TablePtr tp = c_tbtopn("STDOUT", TBL_NEW_FILE, 0);
  ColumnPtr name = 0;
  c_tbcdef1(tp, &name, "COMPNAME", "", "", -18, 1);
  c_tbtcre(tp);
  for (int r = 1; r <= 20000; ++r) c_tbeptt(tp, name, r, "zor_component");
  c_tbtclo(tp);
  return c_voserr() != 0 ? 1 : 0;
}
