// Test support: a process that finds no /proc, as one in a container may.
// A child process (of a test run by the super-user) takes a mount
// namespace of its own, in which an empty memory file system lies over
// /proc: it, and what it starts, find no /proc/self; the rest of the
// machine sees /proc as before, and the namespace goes with its last
// process.  The child may then become another user, who keeps that view.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace quorel_testing {

// The exit code of a child that could not hide /proc (the test skips).
inline constexpr int kNoProcRefused = 77;

// In a child process: hides /proc from it as above, under a file system
// of mode `mode` ("0755": only the super-user may put anything there).
// "" when done, else why it could not be (not the super-user, or a
// machine that refuses a mount namespace or a mount).
inline std::string hide_proc(const std::string& mode = "0755") {
  if (::unshare(CLONE_NEWNS) != 0) return std::string("cannot make a mount namespace: ") + std::strerror(errno);
  // Mounts made here stay here.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("cannot make the mounts private: ") + std::strerror(errno);
  if (::mount("none", "/proc", "tmpfs", 0, ("size=256k,mode=" + mode).c_str()) != 0)
    return std::string("cannot mount over /proc: ") + std::strerror(errno);
  struct stat st;
  if (::stat("/proc/self", &st) == 0) return "/proc/self is still there";
  return "";
}

}  // namespace quorel_testing
