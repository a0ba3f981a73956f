// Fault injection into the file layer, for the tests: a failing write or
// rename, to check that it loses no data.  It throws the switches the file
// layer keeps for it (fio_impl.h); nothing the layer ships arms them.
#pragma once

namespace vos_test::fault {

// The write call after `n` more successful writes (0: the very next one)
// raises SYS_FWRITE "Cannot write to file (name)" without writing anything;
// a host file then counts as failed, as after a failed write-back (its
// later flushes and its close fail, and a change in place is rolled back).
// Only one failure is injected; a negative `n` cancels.
void fail_write_after(long n);

// The next `rename` raises SYS_FRENAME without renaming anything.
void fail_next_rename();

// Cancels every pending injected fault.
void clear();

}  // namespace vos_test::fault
