// The end of a baseline that writes a file: the file's bytes synced (and,
// for a file written new, its directory), as our new tables' close and our
// change sessions sync theirs, so that both sides of a pair leave the same
// bytes as durable.  A failed sync ends the program.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench {

[[noreturn]] inline void sync_failed(const std::string& what) {
  std::fprintf(stderr, "%s: fsync() of %s failed\n", program_invocation_short_name, what.c_str());
  std::exit(1);
}

// Syncs the open file `fd`, written at `path`, and then the directory that
// holds `path`.  `fd` stays open.
inline void sync_file_and_dir(int fd, const std::string& path) {
  if (::fsync(fd) != 0) sync_failed(path);
  const std::string dir = std::filesystem::path(path).parent_path().string();
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd < 0 || ::fsync(dfd) != 0) sync_failed(dir);
  ::close(dfd);
}

// Syncs the file at `path` with one fsync of a descriptor of its own (a
// baseline that changed the file in place through a library that syncs
// nothing).
inline void fsync_path(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR);
  if (fd < 0 || ::fsync(fd) != 0 || ::close(fd) != 0) sync_failed(path);
}

}  // namespace bench
