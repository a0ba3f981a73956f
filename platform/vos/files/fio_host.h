// Internal: a host file read and written through a window buffer of its own.
//
// The window holds up to kWindow bytes of the file from `wstart`: its first
// `wlen` bytes are known (read from the file, or written), and the bytes
// dirty[lo, hi) of them are not yet in the file.  Reads and writes that fall
// inside the window are copies; a seek only moves the position, so a seek
// inside the window costs nothing.  When the position leaves the window,
// a window with dirty bytes is parked (up to kParked of them, the least recently used
// written back and dropped first) and one that holds the position takes
// over, or a new one starts there; so a caller that writes in turn to a few
// distant regions (the column blocks of a table) writes each back in large
// transfers.  Windows never overlap: a new one drops (after writing back)
// the parked ones its span meets.  Dirty bytes are written back when their
// window is dropped, before a transfer too large for a window, on flush
// and on close.  Callers that reach the file through one
// descriptor see their own writes at once; other descriptors see them after
// a flush.
//
// A failed write-back loses the dirty bytes and is sticky: the call that
// meets it fails, and so does every later flush and the close, so a failed
// write is never reported as success.
//
// A file may be a change session: an existing file changed in place under
// a rollback journal, through a write-back cache of its own (pager.h).  Its
// writes go straight into the cache (the window keeps no dirty bytes; it
// is kept up to date, and only reads through it), and its reads, its size
// and its cuts are the cache's, so the session sees its own change whole
// while the file takes it in batches; a flush leaves the bytes in the
// cache.  Close writes the cache back and commits; a failure or abandon()
// rolls back.  Or a new file staged without a name (close syncs it and
// links it at its name, which must still be free; abandon() drops it).
// A staged file that has a temporary name (a file system without unnamed
// files, or a system that could link an unnamed file nowhere: Link) is an
// Ending (ending.h): a signal that ends the program removes that name
// while it names the file; its descriptor holds the writer's lock
// (lock.h, RESERVED), by which the next writer of that name tells a
// temporary of a dead writer, to be removed (temporary.h).  A staged file
// is linked at its name by its descriptor where the system allows (else
// through /proc, and where neither can be had by its checked temporary
// name), so that what appears there is the file written, whatever is at
// its temporary name by now; where the system refuses the process every
// one of these for want of privilege (a program that dropped privileges
// after making the file), a copy made under its present credentials is
// linked there instead (staged_copy.cpp; docs/locking.md, "New tables").
#pragma once

#include <sys/stat.h>

#include <cassert>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ending.h"
#include "journal.h"
#include "pager.h"
#include "place.h"

namespace vos::fio {

// The ways a staged file is linked at its name when it is closed, in the
// order they are taken:
//   Descriptor  by its descriptor (linkat's AT_EMPTY_PATH), where the
//               system lets this process (Linux from 6.10 lets the
//               credentials that opened the file, so not a process that
//               changed its own since, by setuid, setgid, setgroups or
//               capset, even to the same ids; any one that holds
//               CAP_DAC_READ_SEARCH);
//   Proc        through "/proc/self/fd/N", where a proc file system is at
//               /proc;
//   Name        by its temporary name, checked: for a file that has one;
//   None        not at all: an unnamed file that neither of the first two
//               can link, which is made again under a temporary name.
enum class Link { Descriptor, Proc, Name, None };

// The first way the new file open on `fd`, to be linked into the
// directory `dir`, can be linked (`named`: it has a temporary name
// there): asked as it is made, by the links its close would make aimed
// at ".", a name always taken, where EEXIST says such a link would be
// made.  Its close takes that way, and the next ones where the system
// refuses it one (HostFile::close).
Link link_of(int fd, int dir, bool named);

// Makes a new file without a name in the directory open on `dir` (its
// mode 0666 less the umask, or as the directory's default ACL says), open
// for reading and writing (through the write seam), and finds its first
// way (`link`, link_of).  -1, errno set, when none can be made; EOPNOTSUPP
// where the system could link it no way (the file is dropped).
int make_unnamed(int dir, Link& link);

// True when the failure `err` of make_unnamed() says the file system
// makes no file without a name, or that it could not be linked: a file
// under a temporary name is made instead.
bool without_unnamed(int err);

// A window buffer (HostFile::kWindow bytes, contents undefined), and the
// giving back of one no longer used.  One buffer given back is kept for the
// next asked for: a program that reads file after file then reuses one
// buffer, where allocating and freeing a buffer this large for each file
// has the allocator tidy its free memory every time.
std::unique_ptr<char[]> new_window();
void recycle_window(std::unique_ptr<char[]> buf);

class HostFile final : public Ending {
 public:
  static constexpr std::size_t kWindow = 64 * 1024;
  static constexpr std::size_t kMinFill = 4 * 1024;  // first read-ahead after a jump
  static constexpr std::size_t kParked = 7;

  // Kept (close only): the change session or the staged file is kept
  // (the file holds it, at its name), but a call after its commit point
  // failed: the directory's sync, the removal of the temporary name, or
  // the close itself (why() says which, and the system's reason).
  enum class Status { Ok, WriteFailed, ReadFailed, NameTaken, Kept };

  HostFile() = default;
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;
  // Ends what is still open, ignoring failures: a change session is undone
  // (only a close keeps it), a staged file dropped, and any other file
  // written back and closed (files left open at exit keep their data, as
  // streams do).
  ~HostFile();

  // The file's first bytes, read before the file is attached: `n` of them
  // in `bytes` (kWindow bytes, taken over as the window), by a read that
  // asked for `asked` (a Start{} holds none).
  struct Start {
    std::unique_ptr<char[]> bytes;
    std::size_t n, asked;
  };

  // Takes over the open host descriptor `hfd`, opened for reading when
  // `readable`; `append`: every write goes to the end of the file.
  // `known`: its status, when the caller has it; `first`: its first bytes,
  // when they were read (not for `append`).
  void attach(int hfd, bool append, bool readable, const struct stat* known = nullptr, Start first = Start{});

  // Writes n bytes at the position and moves past them.
  Status write(const char* data, std::size_t n);

  // Reads up to n bytes at the position into `out`; `got` is 0 at the end.
  // Bytes the window already holds are copied here; the rest goes on in
  // read_more().
  Status read(char* out, std::size_t n, std::size_t& got) {
    if (read_held(pos_, out, n)) {
      got = n;
      return Status::Ok;
    }
    return read_more(out, n, got);
  }

  // When the window holds all n > 0 bytes at `at`: copies them into `out`,
  // leaves the position after them and returns true.  Otherwise does
  // nothing and returns false.
  bool read_held(long long at, char* out, std::size_t n) {
    const long long o = at - wstart_;
    if (n == 0 || o < 0 || static_cast<unsigned long long>(o) + n > wlen_) return false;
    std::memcpy(out, buf_.get() + o, n);
    pos_ = at + static_cast<long long>(n);
    return true;
  }

  // The byte at the position (0..255), then moves past it; -1 at the end.
  // A failure is returned as -2.
  int getc() {
    if (pos_ >= wstart_ && pos_ < wstart_ + static_cast<long long>(wlen_))
      return static_cast<unsigned char>(buf_[static_cast<std::size_t>(pos_++ - wstart_)]);
    return getc_slow();
  }

  // The bytes the window holds from the position on (none when it does
  // not hold the position), for a caller that takes several at once and
  // then moves past them with pass().
  std::string_view held_ahead() const {
    if (pos_ < wstart_ || pos_ >= wstart_ + static_cast<long long>(wlen_)) return {};
    const std::size_t o = static_cast<std::size_t>(pos_ - wstart_);
    return std::string_view(buf_.get() + o, wlen_ - o);
  }
  void pass(std::size_t n) { pos_ += static_cast<long long>(n); }

  // A regular file: one that can be positioned.
  bool seekable() const { return seekable_; }
  void seek(long long offset) { pos_ = offset; }
  void seek_end() { pos_ = size(); }
  long long tell() const { return pos_; }
  // Size of the file with the buffered bytes (the file's own size when
  // another descriptor made it larger; a change session's own size; the
  // size held by hold_size()).
  long long size();
  // For a file read under a reader's lock, which no program changing the
  // file passes: when the first bytes it was attached with were read
  // under that lock and met the end of the file, their count is its size
  // while it stays open (its opened size too).  Its size is then not asked
  // again, and a read that reaches it ends there without asking the file
  // for more.  False (nothing changes) when the first bytes did not show
  // the end.
  bool hold_size() {
    if (!tail_known_ || wstart_ != 0 || dlo_ < dhi_) return false;
    size_ = opened_size_ = static_cast<long long>(wlen_);
    size_held_ = true;
    return true;
  }
  // Takes its size and opened size again from the file's status: for a
  // reader whose status was taken before its lock (a writer may have
  // committed in between) and whose size is not held.
  void retake_size();
  // The file's size when it was attached.
  long long opened_size() const { return opened_size_; }

  // Writes the dirty bytes back; WriteFailed after any failed write-back.
  Status flush();

  // Writes back and closes the descriptor (ending a change session as
  // described above); WriteFailed when the write-back failed now or before,
  // the session could not be kept (it is undone) or the close of a plain
  // file failed; NameTaken when a staged file's name was taken meanwhile
  // (the file is dropped); Kept when a call after the commit point failed.
  Status close();

  // A write or write-back has failed.
  bool failed() const { return failed_; }
  // Fails the file as a failed write-back does (a write that could not be
  // made, an injected fault).
  void mark_failed() { failed_ = true; }

  // Makes the file a change in place under `journal`, whose original size
  // is the file's size now.
  void set_journal(std::unique_ptr<Journal> journal) {
    journal_ = std::move(journal);
    pager_ = std::make_unique<Pager>(fd_, *journal_);
  }
  // Makes the file a new file that close() links at its name in `place`
  // (the directory held since the open) as `link` says; `temp` is its
  // temporary name there, "" when it has none, and `mode` the mode close()
  // gives it before it is synced and linked (a temporary's mode till then
  // is its writer's alone).
  void set_staged(Place place, std::string temp, Link link, mode_t mode) {
    assert(link != Link::None && (link != Link::Name || !temp.empty()));
    staged_ = true;
    place_ = std::move(place);
    temp_ = std::move(temp);
    link_ = link;
    mode_ = mode;
    copied_ = false;
    if (!temp_.empty()) enter();
  }

  // Cuts the file to `size` bytes (or extends it with zeros).
  Status truncate(long long size);

  // Drops the buffered bytes, undoes the change session (a plain file just
  // closes) and closes; WriteFailed when the undoing failed.
  Status abandon();

  // What failed, in words: the system's reason for a write or a cut that
  // failed, or what failed in the change session ("" when nothing did).
  const std::string& why() const { return why_; }

 protected:
  // Removes a staged file's temporary name, with system calls only.
  void settle() noexcept override;

 private:
  int getc_slow();
  Status read_more(char* out, std::size_t n, std::size_t& got);
  // Writes back the dirty bytes of the window.
  bool write_back();
  // Reads what the file holds of the window from wlen on, at least up to
  // `upto` bytes of the window; tail_known is set when the read met the
  // end of the file.
  bool fill(std::size_t upto);
  // Makes a window hold the position, with room for n bytes from it: a
  // parked one, or a new empty one (the current one is parked).
  bool move_window(std::size_t n);
  // A window set aside.
  struct Parked {
    std::unique_ptr<char[]> buf;
    long long wstart = 0;
    std::size_t wlen = 0;
    bool tail_known = false;
    std::size_t ahead = kMinFill;
    std::size_t dlo = 0, dhi = 0;
    unsigned long long used = 0;
  };
  void swap_current(Parked& p);
  // Writes back a parked window's dirty bytes.
  bool write_back(Parked& p);
  // Writes back and drops the parked windows whose span meets [lo, hi).
  bool drop_parked(long long lo, long long hi);
  // Writes back every window.
  bool write_back_all();
  // Reads up to n bytes at `at`: the count, 0 at the end, -1 on failure.
  long in(char* p, std::size_t n, long long at);
  // Writes n bytes at `at` (appending in append mode), all or fail.
  bool put(long long at, const char* data, std::size_t n);
  // A change session's write: into the cache, and into the window where
  // it holds those bytes.
  Status write_through(const char* data, std::size_t n);
  // Ends a change session or a staged file, keeping it (Failed: nothing
  // is kept, and why_ says why).
  Journal::Outcome commit();
  // Links a staged file at its name (as link_ says; where the system
  // refuses every way for want of privilege, its copy: take_copy()),
  // removes its temporary name (and that of the file it was copied from)
  // and syncs the directory.  `refusal`, when not "": what the system
  // refused this process that keeps the file from being linked as it is
  // (its mode), so that only its copy may be.
  Journal::Outcome publish(const std::string& refusal);
  // How a link at the name went: linked; every way open refused this
  // process for want of privilege (ENOENT, EPERM, EACCES); or failed
  // otherwise (the name taken, the file lost, a failure of another kind).
  enum class Linked { Yes, Refused, Failed };
  // Links a staged file at its name: the way link_ says, and where the
  // system refuses this process that way (ENOENT, EPERM, EACCES: a
  // process whose credentials changed since the file was made is refused
  // the link by its descriptor), the next one open (next_way()), until
  // one links it or fails otherwise.  No way is taken after a name taken
  // (EEXIST), for a file that lost its last name (none can link it), or
  // once the link by name found another file at the temporary name.
  // Refused or Failed, errno set, when it is not linked there; `why` set
  // where errno does not say it all ("the system refused to link it ..."
  // naming each way refused and why; what the link by name found).
  Linked link_at_name(std::string& why);
  // Where every way was refused (link_at_name, `why` its refusals): makes
  // the copy (take_copy(), outside `step`, which it ends and takes again)
  // and links it at the name.  How the copy's link went (Failed where no
  // copy was made); where it is not linked, errno set and `why` then says
  // what the copy met after the refusals, or is emptied for a name taken
  // meanwhile (errno EEXIST).
  Linked link_copy(std::optional<Step>& step, std::string& why);
  // Why a staged file was not linked, by the failure `err` of its link:
  // a file that lost its last name, or the system's reason.
  std::string not_linked(int err) const;
  // The way after `way` open to this file: through /proc where a proc
  // file system is there (asked anew), else by its temporary name where
  // it has one; None after the last.
  Link next_way(Link way) const;
  // Links it by its temporary name (Link::Name); true when linked, else
  // as link_at_name.
  bool link_by_name(std::string& why);
  // For a staged file whose every way to its name the system refused this
  // process for want of privilege (staged_copy.cpp): makes a new file in
  // its directory under the process's present credentials, exclusively
  // (without a name where the file system makes such a file, else under
  // a temporary name), copies the staged file's bytes into it, gives it
  // the staged file's mode and syncs it; the copy is then the staged file
  // (its descriptor, temporary name and ways), and the file it was copied
  // from is kept aside (prior_fd_, prior_temp_) until the copy has its
  // name or the close fails.  False, `met` saying what failed and the
  // system's reason, when no whole copy was made (what was made of it is
  // the staged file all the same, dropped as the close fails).
  bool take_copy(std::string& met);
  // True when `entry` of the staged file's directory is the file open on
  // `fd` (system calls only).
  bool holds(int fd, const char* entry) const noexcept;
  // ... this very file.
  bool holds_this(const char* entry) const noexcept { return holds(fd_, entry); }
  // Removes the staged file's temporary name while it names this file,
  // and that of the file it was copied from while it names that one
  // (system calls only).
  void drop_temporary() noexcept;

  int fd_ = -1;
  bool append_ = false;
  bool readable_ = false;  // the descriptor was opened for reading
  bool seekable_ = false;  // a regular file (not a pipe or a terminal)
  bool failed_ = false;    // a write-back failed
  bool wrote_ = false;     // bytes were written to the file (not through a change's cache)
  bool size_held_ = false;  // hold_size(): size_ is the file's size
  std::unique_ptr<char[]> buf_;
  long long wstart_ = 0;
  std::size_t wlen_ = 0;
  bool tail_known_ = false;  // the window's bytes from wlen on are past the end
  std::size_t ahead_ = kMinFill;  // bytes the next fill reads at least
  std::size_t dlo_ = 0, dhi_ = 0;
  long long pos_ = 0;
  long long size_ = 0;  // size with the buffered bytes
  long long opened_size_ = 0;
  std::vector<Parked> parked_;
  unsigned long long clock_ = 0;
  std::unique_ptr<Journal> journal_;  // a change in place
  std::unique_ptr<Pager> pager_;      // its cache
  bool staged_ = false;               // a new file without its name yet
  bool name_taken_ = false;           // its name was taken meanwhile
  Place place_;  // a staged file's directory and name
  std::string temp_;
  Link link_ = Link::None;  // the first way a staged file is linked at its name
  mode_t mode_ = 0;         // the mode a staged file with a temporary name is given
  bool copied_ = false;     // the staged file is a copy (take_copy)
  int prior_fd_ = -1;       // the file it was copied from, open until the copy has its name
  std::string prior_temp_;  // ... and its temporary name ("" for none)
  std::string why_;
};

}  // namespace vos::fio
