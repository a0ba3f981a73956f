// Internal: the rollback journal of a file changed in place.
//
// How a change uses its journal, which file at a journal's name is trusted
// and rolled back, the extended attribute kJournalAttr of a file with
// several names, and the commit point are told in docs/locking.md; this is
// the journal's own part:
//   - Journal saves the original bytes of each block (kBlock bytes, the
//     last one shorter) that holds bytes of the file's original size before
//     it is changed or cut off, without syncing; before_table_write() syncs
//     what was saved (the first time with the header, then the journal's
//     directory entry) before the file is written; commit() and rollback()
//     end the change.
//   - A signal that ends the program rolls back the journal of every change
//     it has open, from its handler (settle(), ending.h); the steps that
//     make, commit and roll back a journal run as Steps.
//   - examine() decides what a file at a journal's name is (the trust rule
//     of docs/locking.md, "Which journal is trusted"), replay() rolls an
//     examined journal back, remove_journal() removes it.
// Every operation on a journal is made relative to the file's directory as
// it was held when the file was opened (place.h).
//
// Journal layout (numbers big-endian):
//   header   "qrljrnl2" (8 bytes), block size (u32), 0 (u32),
//            original size (u64), nonce (u64), the file's device (u64),
//            file system id (u64), inode (u64), birth time in ns (i64,
//            0 where the file system keeps none), check (u64)   72 bytes
//   record   offset (u64), length (u32), the bytes, check (u64)
// The check of the header covers the nonce and its first 64 bytes; that
// of a record the nonce, its offset, length and bytes (journal.cpp gives
// the function, a hash taken a word at a time).  A record whose
// check fails, and every record after it, was never synced, so the file
// was never written where it points: a rollback stops there.  A journal
// without a whole header was never synced either (its writer had not
// touched the file), and is removed without touching the file.
#pragma once

#include <sys/uio.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "ending.h"
#include "lock.h"
#include "place.h"

namespace vos::fio {

class Journal final : public Ending {
 public:
  static constexpr long long kBlock = 4096;

  // The journal of the file at `place`, whose host descriptor `fd` is open
  // for reading and writing and holds the writer's RESERVED lock; `size`
  // is the file's size now, before any change.
  Journal(Place place, int fd, long long size);
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;
  // A journal still there (a rollback that failed, a program that ends
  // with the change open) stays for the next open; the file keeps its
  // locks until its descriptor is closed.
  ~Journal();

  // The file's size before the change.
  long long original_size() const { return orig_; }

  // True when block `b` holds bytes of the original file and is not saved
  // yet.
  bool needs_saving(long long b) const {
    return b >= 0 && b < static_cast<long long>(saved_.size()) && !saved_[static_cast<std::size_t>(b)];
  }

  // Saves block `b`, whose original bytes are the first ones of the kBlock
  // bytes at `bytes` (those past the original size are left out).  The
  // record is not synced.  False, with why() set, on failure.
  bool save(long long b, const unsigned char* bytes);

  // Saves from the file every block not saved yet that holds original
  // bytes at `at` or after: what a cut to `at` would lose.  Not synced.
  bool save_from(long long at);

  // The file is about to be written or cut: makes every record saved so
  // far durable (see above); the first time, also takes the file from its
  // readers (the EXCLUSIVE lock, waiting for them up to lock::kWriterWait).
  // Every batch of writes and every cut of the file comes right after this
  // call, and nothing else writes the file during the change.  False, with
  // why() set: the file must not be written.
  bool before_table_write();

  // True once the journal exists (something was saved or written).
  bool started() const { return jfd_ >= 0; }

  // The file may be written now (before_table_write passed, nothing saved
  // since): EXCLUSIVE is held, and every record saved is on disk with the
  // journal's name.
  bool table_writable() const { return exclusive_ && npending_ == 0 && !unsynced_ && dir_synced_; }

  // Every block of the original file at `at` or after is saved: what a
  // cut to `at` loses can be put back.
  bool saved_from(long long at) const {
    for (long long b = std::max(at, 0LL) / kBlock; b < static_cast<long long>(saved_.size()); ++b)
      if (!saved_[static_cast<std::size_t>(b)]) return false;
    return true;
  }

  // What ending a change by commit() came to.
  enum class Outcome {
    Done,    // kept, and its end on the disk
    Failed,  // not kept: the journal is still at its name, and the change
             // is undone by rollback() (why() says what failed)
    Kept,    // kept (its journal gone from its name: the commit point is
             // passed), but the directory could not be synced (why())
  };

  // Ends the change, keeping it: syncs the file, removes the journal and
  // syncs the directory, then lets readers in again.  Nothing to do when
  // nothing was saved or written.  The commit point is the journal's
  // removal (docs/locking.md): a failure before it is Failed, one after
  // it Kept.
  Outcome commit();

  // Ends the change, undoing it: puts back every saved block, cuts the file
  // to its original size, syncs it, removes the journal and syncs the
  // directory.  A file not yet written (before_table_write never passed)
  // is not touched: only the journal goes.  A change committed already is
  // left as it is.
  bool rollback();

  // What failed, in words, for an error message.
  const std::string& why() const { return why_; }

 protected:
  // Rolls the change back as rollback() does, with system calls only (the
  // process ends on a signal): every saved block put back when the file
  // may have been written, the file cut and synced, the journal removed
  // and its directory synced.  A journal that cannot be rolled back (it
  // misses bytes the file lost, a call fails) stays for the next open, as
  // a killed writer's would.
  void settle() noexcept override;

 private:
  bool start();  // makes the journal, or leaves none
  bool begin();
  bool write_pending();
  void drop_attribute();  // the file's attribute no longer names the journal
  // The journal is gone from its name: closes it, drops the attribute and
  // lets readers in again.
  void close_out();

  Place place_;
  std::string jname_, jpath_;  // the journal's name in the directory; its path, for messages
  int fd_;
  long long orig_;
  lock::FileKey key_{};
  unsigned long long nonce_ = 0;
  int jfd_ = -1;
  long long jsize_ = 0;
  long long allocated_ = 0;  // the room taken for it (see write_pending)
  bool unsynced_ = false;    // written since the last sync
  bool dir_synced_ = false;  // the journal's directory entry is on disk
  bool exclusive_ = false;   // EXCLUSIVE taken: the file may be written
  bool named_ = false;       // the file's attribute names the journal
  std::vector<bool> saved_;  // by block of the original file
  std::unique_ptr<unsigned char[]> pending_;  // records not yet written
  std::size_t npending_ = 0;                  // ... their bytes
  std::size_t pending_cap_ = 0;               // ... the room for them
  std::string why_;
};

// Moves exactly n bytes from or to `fd` at `at` (pread, or pwrite through
// the file layer's seam); false when the file ends first or the call
// fails (errno set).
bool read_full(int fd, void* buf, std::size_t n, long long at);
// Reads up to `n` bytes of `fd` at `at` into `buf`, stopping short only at
// the end of the file: the count read, or -1 when a call fails (errno set).
long long read_upto(int fd, void* buf, std::size_t n, long long at);
bool write_full(int fd, const void* buf, std::size_t n, long long at);
// Writes the bytes of `cnt` buffers in turn at `at`, all of them (pwritev
// through the seam; `iov` is changed); false when a call fails (errno set).
bool write_fullv(int fd, struct iovec* iov, int cnt, long long at);

// Starts the disk write of the n bytes of `fd` at `at` that wait in the
// system's cache, without waiting for it: the sync that follows finds less
// to do.  It makes nothing durable, and its failure is of no account.
void start_writing(int fd, long long at, long long n);

// The extended attribute of a file with several names that names its
// journal while a change is at work on it.
inline constexpr char kJournalAttr[] = "user.quorel.journal";

// The journal path the attribute of the file open on `fd` names; "" when
// it has none (or the file system keeps no attributes).
std::string named_journal(int fd);

// What the file at a journal's name is, for the file open on `fd`.
enum class Found {
  None,        // nothing there
  Ours,        // the file's own journal, whole header and all
  Unfinished,  // beside the file, one its writer made and died before
               // syncing its header: the file was never written
  Foreign,     // anything else: never to be rolled back or removed
};

// Looks at the entry `jname` of the directory `at` as a journal of the
// file open on `fd` (docs/locking.md, "Which journal is trusted");
// `beside`: it lies beside the file's own name (else the attribute named
// it, and nothing there is Unfinished).  For Ours and Unfinished, `jfd` is opened on it (the caller
// closes it); for Foreign, `why` says what it is, naming it.
Found examine(const Place& at, const std::string& jname, int fd, bool beside, int& jfd, std::string& why);

// Writes the saved blocks of the journal open on `jfd` (examined: Ours)
// back into the file open on `fd` and cuts it to its original size, then
// syncs it.  False, with `why` set, when it could not; nothing is written
// when the journal misses bytes the file no longer has.
bool replay(int jfd, int fd, std::string& why);

// What removing a journal came to.
enum class Removal {
  Done,        // gone, and its directory synced
  Unsynced,    // gone, but its directory could not be synced
  Stays,       // still there (it could not be removed): the change can
               // still be undone from it, and is not kept
  Replaced,    // another file is at its name now, left as it is
};

// Removes the journal `jname` of the directory `at` when that name still
// holds the file open on `jfd`, and syncs the directory; `why` set unless
// Done.
Removal remove_journal(const Place& at, const std::string& jname, int jfd, std::string& why);

}  // namespace vos::fio
