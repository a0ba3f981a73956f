// Internal: where a file lies, held open: its directory and its name there.
//
// A file's journal lies beside the file, and every operation on it (make,
// look at, sync, remove) is made relative to the file's directory, opened
// once when the file is opened and checked to hold the file (its name
// there is this very file), never through a path resolved again later: a
// directory on the way may be swapped by whoever may write the directory
// above it, at any moment (docs/locking.md, "The table's directory").
//
// Every step that can fail says so by its result (false, or Named::Other)
// and leaves the system's reason in errno; the words of a message are the
// caller's.
#pragma once

#include <sys/stat.h>

#include <string>

namespace vos::fio {

// The same file: device and inode.
inline bool same_inode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

class Place {
 public:
  Place() = default;
  Place(Place&& other) noexcept { *this = std::move(other); }
  Place& operator=(Place&& other) noexcept;
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;
  ~Place();

  // The place of the file open on `fd` (its status `st`), reached through
  // `path`: the directory of `path` when `through_link` is false (the name
  // opened is no symbolic link), else the one the system resolved the
  // links to.  False when no directory can be found that holds the file
  // under a name (it was moved or removed meanwhile); then, when a
  // directory on the way could not be opened, dir_path() names the last
  // one and errno says why, else dir_path() is "".
  bool find(int fd, const struct stat& st, const std::string& path, bool through_link);

  // The place `path` names, for the file open on `fd`: the directory of
  // `path` (opened as the system resolves it) and its last component.
  // Mine: that name is this very file there; Gone: nothing is at that
  // name; the directory is held for both.  Other: anything else (another
  // file at the name, no such directory), nothing held.
  enum class Named { Mine, Gone, Other };
  Named named(int fd, const std::string& path);

  // The place of a new file at `path`: its directory, held, and the last
  // component of `path` as its name (nothing is checked there).  False,
  // errno set, when the directory cannot be opened.
  bool for_new(const std::string& path);

  bool held() const { return dir_ >= 0; }
  int dir() const { return dir_; }
  // The file's name in its directory.
  const std::string& name() const { return name_; }
  // The directory's path as the system knows it now, for messages and for
  // the file's other names to find its journal by.  Neither this nor
  // path_of changes errno, so a message may name the place and the reason
  // a call failed with in one expression.
  std::string dir_path() const;
  // A path of `entry` in the directory, for messages.
  std::string path_of(const std::string& entry) const;

  // The file's journal: its name in the directory, and its path.
  std::string journal_name() const { return name_ + "-journal"; }
  std::string journal_path() const { return path_of(journal_name()); }

  // Syncs the directory's entries; false (errno set) on failure, and for a
  // directory this program may reach but not read.
  bool sync() const;

  // What is at `entry` in the directory (lstat); false, errno set, when
  // nothing or it cannot be looked at.
  bool stat_entry(const std::string& entry, struct stat& st) const;

 private:
  void hold(int dfd, int unreadable, const std::string& name, const std::string& dir);

  int dir_ = -1;
  int unreadable_ = 0;  // why the directory could not be opened for reading (it cannot be synced)
  std::string name_;
  std::string given_;  // the directory's path as it was given
};

// The directory part of `path` ("." for a bare name).
std::string dir_of(const std::string& path);

}  // namespace vos::fio
