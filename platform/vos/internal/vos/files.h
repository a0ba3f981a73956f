// File input and output.
//
// A file is named by a small integer descriptor.  The standard streams have
// fixed descriptors (CLIN 1, CLOUT 2, STDIN 3, STDOUT 4, STDERR 5); opening
// the names "STDIN", "STDOUT" or "STDERR" gives the stream's descriptor, and
// closing a stream only flushes it.
//
// Units: a binary file (BINARY_FILE) is addressed in 2-byte characters
// counted from 1 (offset 1 is the first byte of the file, offset 2 the third);
// `read`, `write`, `seek` and `note` all count in those units.  A text file
// (TEXT_FILE) is read and written as lines of 8-bit characters; its `read` and
// `write` count single bytes.
//
// Every failure raises vos::Error with a SYS_F* code (error.h) and a message
// naming the file, e.g. "Cannot open file (cat.tab)".
//
// Logical directories: a name of the form "ldir$rest" is translated when
// `ldir` is defined in the VOS environment (env.h) or is "tmp" (the temporary
// directory: $TMPDIR, else /tmp/).  Other names are used as given.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace vos {

// Stream descriptors.
enum : int { CLIN = 1, CLOUT = 2, STDIN = 3, STDOUT = 4, STDERR = 5,
             STDGRAPH = 6, STDIMAGE = 7, STDPLOT = 8, PSIOCTRL = 9 };
inline constexpr int LAST_STREAM = 9;

// Access modes.
enum : int { READ_ONLY = 1, READ_WRITE = 2, WRITE_ONLY = 3, APPEND = 4,
             NEW_FILE = 5, TEMP_FILE = 6, NEW_COPY = 7 };
// File types.
enum : int { TEXT_FILE = 11, BINARY_FILE = 12 };

// End of file, as returned by read/getline/getc; also a `seek` target.
inline constexpr long EOF_ = -2;
// Beginning of file, as a `seek` target.
inline constexpr long BOF = -3;

// File parameters for fseti/fstati.
enum : int {
  F_ADVICE = 1,     // access advice (stored only)
  F_BUFSIZE = 5,    // buffer size in chars (stored only; default 4096)
  F_FILESIZE = 6,   // fstati only: file size in chars (binary: 2-byte units)
  F_FLUSHNL = 8,    // flush on newline (stored only)
  F_CLOSEFD = 23,   // stored only
  F_REDIR = 35,     // stream redirected to nothing (stored only)
  F_MODE = 40,      // fstati only: access mode
  F_TYPE = 41,      // fstati only: file type
};

// Opens `name` with `mode` (READ_ONLY .. NEW_COPY) and `type` (TEXT_FILE or
// BINARY_FILE).  NEW_FILE/TEMP_FILE/NEW_COPY create the file and fail when it
// already exists; WRITE_ONLY creates or truncates; APPEND creates or appends;
// READ_WRITE needs an existing file.  Returns the descriptor.
//
// A regular file opened READ_ONLY is one of the file's readers until it is
// closed: a writer that changes it in place (open_change) waits for its
// readers before its first write into it, and the open waits for a writer
// that is writing it, up to 10 seconds (scaled by the clock seam), and
// then raises SYS_FLOCKED "File is being changed by another program (name)
// (waited 10 s)"; a writer under another handle of this program is not
// waited for: "File is being changed through another handle of this
// program (name)".  A change that a writer killed on the way left
// unfinished is rolled back first (docs/locking.md, "Recovery"; a journal
// that cannot be rolled back, or something at the journal's name that is
// not this file's journal, raises SYS_FOPEN naming the file and why).  The 10 seconds
// bound the whole open, whatever locks others hold on the file (a
// rollback that cannot begin, or whose readers stay, included), and the
// open waits in pauses, at next to no cost of processor time.  On a file
// system without locks the file is read as it is.
int open(std::string_view name, int mode, int type);

// The start of a file read by read_start before the file is opened: its
// first bytes, read as one of the file's readers, and the open file they
// came from, kept for the open that follows, so that the file is opened
// and read once.  What is not taken by an open is closed when the
// FileStart goes (or is replaced).
class FileStart {
 public:
  FileStart();
  ~FileStart();
  FileStart(FileStart&& other) noexcept;
  FileStart& operator=(FileStart&& other) noexcept;
  FileStart(const FileStart&) = delete;
  FileStart& operator=(const FileStart&) = delete;

  // The first bytes read; count() of them (0 when nothing was read).
  const unsigned char* bytes() const;
  long count() const;
  // True when it holds the file `name` open: a READ_ONLY open of `name`
  // takes it.
  bool holds(std::string_view name) const;

  struct Held;  // the file layer's own

 private:
  friend long read_start(std::string_view name, FileStart& into, long n);
  friend int open(std::string_view name, int mode, int type, FileStart& start);
  std::unique_ptr<Held> held_;
};

// The first bytes of the file `name` as a reader of it sees them, for
// telling what kind of file it is before it is opened: at least `n` of
// them where the file has them, and all of a file that fits the file
// layer's buffer (64 KiB).  The count read, or -1 when it is no file that
// can be opened for reading (errno says why; a directory gives EISDIR,
// and anything else that is not a regular file ESPIPE, as peek).  The
// file joins its readers first, as open(READ_ONLY) does: it waits for a
// writer at work, and what a killed writer left is rolled back before it
// is read (raising what open raises); the file is kept open in `into` for
// open() below.
long read_start(std::string_view name, FileStart& into, long n);

// open(), through what read_start kept in `start`: a READ_ONLY open of the
// file whose start it read (the same host path) is that open file, a
// reader since, and starts with the bytes it read; any other open drops
// `start` first and opens as open() does.
int open(std::string_view name, int mode, int type, FileStart& start);

// The size, in units, of the open file `fd` as its open found it (after
// whatever the open rolled back), without asking the system again: for a
// caller that reads a file as it was when opened (a reader holds writers
// that keep to the file layer's locks off the file).  0 for a stream.
long opened_size(int fd);

// Closes a descriptor (a standard stream is only flushed).  Raises
// SYS_FCLOSE for a descriptor that is not open.
void close(int fd);

// Reads up to `nchars` units into `buf` from the current position; returns
// the number of units read, or EOF_ when nothing is left.  For a binary file
// a final odd byte counts as one unit (its second byte is zero).
long read(int fd, void* buf, long nchars);

// Writes `nchars` units from `buf` at the current position.
void write(int fd, const void* buf, long nchars);

// Moves to `offset` (1-based units), or to BOF/EOF_.  Seeking past the end
// of a binary file is allowed; a later write fills the gap with zeros.
void seek(int fd, long offset);

// Current position (1-based units).
long note(int fd);

// `seek` to `offset` then `read` or `write`, as one call: the same result
// and errors as the two calls (a seek inside the file's buffer is free).
long read_at(int fd, long offset, void* buf, long nchars);
void write_at(int fd, long offset, const void* buf, long nchars);

// Writes buffered output to the file.
void flush(int fd);

// File parameters.
void fseti(int fd, int param, long value);
long fstati(int fd, int param);

// Name a descriptor was opened with ("" for none).
std::string fname(int fd);

// True when `fd` is an open descriptor.
bool is_open(int fd);

// True when a write to the open file `fd` has failed for good (the write
// that met the failure raised it; every later write, flush, cut and the
// close raise it again, the same error each time: SYS_FWRITE with the
// message write_failure gives).
bool write_failed(int fd);

// The message of the failure of `fd` ("" while it has not failed): "Cannot
// write to file (name)", with the reason (the system's, or what failed in
// the change session, e.g. the journal that could not be written).
std::string write_failure(int fd);

// ---- changes in place, and new files that appear whole ----------------

// Opens the existing file `name` (symbolic links followed) for reading and
// writing, to be changed in place under a journal beside the file
// ("<file>-journal"), as docs/locking.md tells: the descriptor's reads and
// size are the changed file's; `close` commits the change, `abandon` or a
// failed write undoes it, and a writer killed on the way leaves the
// journal for the next open of the file to roll back.  The file keeps its
// inode, links, owner and mode.  Raises SYS_FOPEN "File is being changed
// by another writer (name)" when the file is being changed (in any
// process, or under another descriptor of this one), "Cannot open file
// (name): reason" when the caller may not write it (nothing about it
// changed), and SYS_FOPEN naming the file and why when a journal there
// cannot be rolled back or something at the journal's name is not this
// file's journal.  The first write into the file waits up to 10 seconds
// (scaled) for its readers, and fails ("Cannot write to file (name): it is
// being read by another program (waited 10 s)", or at once "... through
// another handle of this program") with nothing of the file written.
int open_change(std::string_view name, int type);

// Opens a new file that gets its name `name` only when `close` has written
// and synced all of it; until then nobody sees it, and a writer killed on
// the way leaves nothing.  Raises SYS_FACCESS "File already exists (name)"
// when the name is taken now, and at `close` when a file of that name was
// made meanwhile (the new file is then dropped, the other one kept).
int open_staged(std::string_view name, int type);

// Closes a descriptor without keeping its change: a change in place is
// rolled back, a staged file is dropped, another file is closed with what
// it holds.  Raises SYS_FWRITE when a rollback fails (the journal stays for
// the next open); the descriptor is closed either way.
void abandon(int fd);

// A program that ends (exit(), or a return from main) with files still
// open ends with its own status, as it would without them: each change in
// place it left open is rolled back as abandon() does (as the next open
// would roll back a killed writer's, but nothing is left behind), a staged
// file is dropped, and any other file is closed with what was written to
// it, written out as the standard streams are.  That is done after every
// handler the program registered with atexit() has run and every static
// object made since it started is gone; a file closed in such a handler is
// closed as usual (a change kept), and nothing the file layer keeps for
// the program's life is ever destroyed.  The files a child inherited (made
// by fork() or otherwise) are its parent's: a child that exits so leaves
// them alone.  A program that a signal ends from its handler (exception.h)
// never comes so far: its changes in place are rolled back and its staged
// files dropped from the handler (vos::settle_changes), and its other
// files are left as the system closes them.

// Cuts the open file `fd` to `bytes` bytes (a change in place saves what
// it cuts off first).
void truncate_open(int fd, long long bytes);

// A change in place is made in memory first and written to the file in
// batches: the blocks it changes (4 KB each) are kept until they would
// pass this many bytes, then the journal is synced once and they are
// written back, and so at `close`.  A session that changes at most that
// much syncs a few times whatever the number of its changes; a larger one
// once more per batch.  Sets the bound, in bytes, for every change opened
// afterwards (at least one block; 0 or less: the default of 32 MiB), and
// returns the bound it replaces.  Each open change keeps its own cache.
long long set_change_cache(long long bytes);

// ---- text files ------------------------------------------------------

// Reads the next line (with its newline, if any) into `line`; returns its
// length, or EOF_ at end of file.
long getline(int fd, std::string& line);

// Writes `text` as is (no newline is added).
void putline(int fd, std::string_view text);

// Single characters: the next byte (0..255) or EOF_ (a failed read raises
// SYS_FREAD, as getline does); `ungetc` pushes one back (several may be
// pushed back; they are read in reverse order of pushing; EOF_ is not
// pushed).
int getc(int fd);
void ungetc(int fd, int ch);
void putc(int fd, char ch);

// ---- string files ----------------------------------------------------

// Opens `text` as a file: READ_ONLY reads it as a text file; WRITE_ONLY or
// NEW_FILE collects what is written (see strfile_text).  Close as usual.
int stropen(std::string_view text, int mode);

// What has been written to a writable string file so far.
std::string strfile_text(int fd);

// ---- file names and whole files --------------------------------------

// True when `name` exists and is accessible in `mode` (0: exists, READ_ONLY,
// READ_WRITE, WRITE_ONLY); `type` 0 for any, TEXT_FILE or BINARY_FILE (a file
// of the other type does not count).  Never raises.
bool access(std::string_view name, int mode = 0, int type = 0);

// Why the system finds no file at `name` (links followed): 0 when one is
// there, else its errno: ENOENT when nothing is, ENAMETOOLONG when the
// name is longer than the system takes (the whole of it, PATH_MAX, or one
// of its parts, NAME_MAX), and so on.  Never raises.
int lookup_error(std::string_view name);

// True when the entry at `name` is a directory (a symbolic link at the
// name is not followed; those on the way to it are).  Never raises.
bool is_directory(std::string_view name);

// Reads up to `n` of the first bytes of the file `name` into `buf`, for
// telling what kind of file it is: the count read, or -1 when it is no
// file that can be opened for reading (errno says why; a directory gives
// EISDIR, and anything else that is not a regular file, a FIFO, a socket
// or a device, which may never end or never answer, ESPIPE: it is not
// read).  It does not join the file's readers: it neither waits for a
// writer nor rolls back a journal a killed writer left, so the bytes may
// be those of a change under way.  What the file holds is read through a
// later open().  Never raises.
long peek(std::string_view name, void* buf, long n);

// Deletes a file.  (`delete` is a C++ keyword, hence the name.)
void delete_file(std::string_view name);

// Renames `from` to `to`, replacing `to` in one step.
void rename(std::string_view from, std::string_view to);

// Cuts the closed file `name` to its first `size` bytes.
void truncate(std::string_view name, long long size);

// Makes a unique name from `root` (root followed by a process-unique tag) that
// names no existing file.  "tmp$..." roots are put in the temporary directory.
std::string mktemp(std::string_view root);

// True when `a` and `b` name one and the same existing file (the same
// inode, through links or not).  Never raises.
bool same_file(std::string_view a, std::string_view b);

// Copies a whole file to a new file `to` (raises when `to` exists).
void fcopy(std::string_view from, std::string_view to);

// Copies from the current position of `in` to the end of file into `out`, at
// its current position.
void fcopyo(int in, int out);

// Host path of a VOS file name (logical directory translated).
std::string osfn(std::string_view name);

// File-name parts: length of the directory prefix (up to and including the
// last '/' or '$'), the root (name without directory and extension), and the
// extension (text after the last '.' of the name without directory; empty
// when none).
std::size_t fnldir(std::string_view name);
std::string fnroot(std::string_view name);
std::string fnextn(std::string_view name);

// Closes every open descriptor except the standard streams (flushing those).
void fioclp();

// Redirects standard stream `stream` (CLIN .. PSIOCTRL) to the file `name`
// opened with `mode` and `type` (NEW_FILE here creates or truncates, as a
// redirected output replaces the file); an earlier redirection of the stream
// is closed first.  Raises the open's error (the stream is then unchanged), or
// SYS_FMODE for a descriptor that is not a standard stream.
void fredir(int stream, std::string_view name, int mode, int type);

// Gives every standard stream back its original file, closing redirections.
void fredir_reset();

}  // namespace vos
