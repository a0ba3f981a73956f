// Test support: scratch directories.  Every test, fuzz target and helper
// program that needs a directory of its own makes it here: a fresh
// directory under $TMPDIR (or /tmp), removed with all it holds.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace quorel_testing {

// Where scratch directories are made: $TMPDIR when it is set and not
// empty, else /tmp.
inline std::string temp_root() {
  const char* t = std::getenv("TMPDIR");
  return t != nullptr && t[0] != '\0' ? t : "/tmp";
}

// Makes a fresh directory <parent>/<prefix>XXXXXX (parent: temp_root()
// when empty) and answers its path; std::runtime_error when none can be
// made.
inline std::string make_scratch_dir(const std::string& prefix, const std::string& parent = "") {
  const std::string templ = (parent.empty() ? temp_root() : parent) + "/" + prefix + "XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr)
    throw std::runtime_error("cannot make a scratch directory " + templ);
  return buf.data();
}

// Removes `dir` and all it holds, its directories made writable and
// searchable first (a test may have taken those rights away); errors are
// ignored.
inline void remove_scratch_dir(const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (dir.empty() || !fs::is_directory(fs::symlink_status(dir, ec))) return;
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(dir, ec);
}

// A scratch directory for one scope: made on construction, removed with
// all it holds on destruction, by the process that made it only (a child
// forked from that process, such as a death test's, may end and run the
// destructor of a static one: the directory stays for its maker).
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix = "quorel")
      : path_(make_scratch_dir(prefix)), maker_(::getpid()) {}
  ~ScratchDir() {
    if (::getpid() == maker_) remove_scratch_dir(path_);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  // The path of `name` in the directory.
  std::string path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  pid_t maker_;
};

}  // namespace quorel_testing
