// Fault injection into the file layer, for the tests: a failing write or
// rename, to check that it loses no data; and every call of the write seam
// (vos/osio.h) counted, with the one a test names, or every one from it
// on, failing, for the tests that fail each call of a writer in turn.
// The first two throw the switches the file layer keeps for them
// (fio_impl.h); nothing the layer ships arms any of them.
#pragma once

#include <functional>
#include <string>
#include <utility>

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

// ---- each call of the write seam in turn ------------------------------

// What the counted seam does.
struct Plan {
  // The call (1 for the first after arm()) that fails without doing
  // anything, 0 for none; with `from_on`, it and every call after it.
  long fail_at = 0;
  bool from_on = false;
  // Only the calls of this name ("fsync", "unlink", ...) count towards
  // `fail_at`; "": every call.
  std::string call;
  // The errno of a failed call; 0: ENOSPC for a call that writes bytes or
  // cuts (as a full disk fails it), EIO for any other.
  int err = 0;
  // The file system makes no file without a name: an open with O_TMPFILE
  // fails with EOPNOTSUPP (not counted), as on NFS, FUSE or vfat.
  bool no_unnamed_files = false;
  // The system has no /proc: the file layer finds none where it asks
  // whether a new file can be linked through it, and a link from
  // "/proc/self/fd/N" fails with ENOENT (not counted).
  bool no_proc = false;
  // The system lets only the privileged link a file by its descriptor (as
  // Linux did before 6.10 without CAP_DAC_READ_SEARCH): the file layer
  // finds it cannot, and a link from "" (AT_EMPTY_PATH) fails with ENOENT
  // (not counted).
  bool no_link_by_descriptor = false;
};

// Puts the counted seam in force (the host's calls, but as `plan` says)
// and starts counting from 0.
void arm(const Plan& plan);

// Puts the host's calls in force again (and /proc and the link by
// descriptor where the system has them); the counts stay.
void disarm();

// Runs `work` (which arms the seam where it wants it) and disarms the seam
// after it; the code and message of the run-time error it raised, or
// {0, ""} when it raised none.
std::pair<int, std::string> outcome(const std::function<void()>& work);

// The calls counted since arm().
long calls();

// The name of the call that failed first ("fsync", "link", ...), and the
// system's reason it failed with ("Input/output error"); "" when none did.
std::string failed_call();
std::string failed_reason();

}  // namespace vos_test::fault
