// What the tests of the file layer ask of a file's journal from outside a
// change: roll back what a killed writer left, and whether a journal is
// there.  Nothing the layer ships needs either: a read-only open and
// open_change roll back by themselves.
#pragma once

#include <string_view>

namespace vos_test {

// Rolls back the change of `name` that a writer killed on the way left
// unfinished, if any, as the read-only open does: the same steps, through
// the file layer's own code.  A change whose writer is still at work is
// left to it.  Only the file's own journal is rolled back (docs/locking.md,
// "Which journal is trusted"); one there whose header does not check
// (its writer left it before it had synced it) is removed.  The rollback
// holds the file as a writer holds it to write, so that nobody reads it
// meanwhile, and never takes the writer's own lock.  Raises SYS_FOPEN
// naming the file when a journal is there and cannot be rolled back (the
// file or its directory is not writable, or its readers do not go within
// 10 seconds), or when anything else is at the journal's name (both files
// are left as they are).
void recover(std::string_view name);

// True when the file `name` has a journal beside it (a change at work
// that has begun to save blocks or write the file, or one left unfinished).
bool has_journal(std::string_view name);

}  // namespace vos_test
