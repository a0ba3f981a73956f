// Test support: a process whose credentials change under its open files,
// as a program's do when it opens its outputs and then drops privileges.
// Each change sets the credentials to the very ids and capabilities the
// process has (setuid, setgid, setgroups or capset): the kernel gives the
// process new credentials all the same, and from Linux 6.10 only the
// credentials that opened a file may link it by its descriptor (unless
// they hold CAP_DAC_READ_SEARCH).  And the writers such tests run as:
// the super-user without CAP_DAC_READ_SEARCH (as most container runtimes
// start it), an ordinary user, and a set-user-ID program of the
// super-user that drops to the user who runs it.  Run these in a child
// process: the changes are for good.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace quorel_testing {

// A change of the process's credentials to what they are already.
enum class Change { Setuid, Setgid, Setgroups, Capset };
inline constexpr Change kChanges[] = {Change::Setuid, Change::Setgid, Change::Setgroups, Change::Capset};

inline const char* change_name(Change c) {
  switch (c) {
    case Change::Setuid: return "setuid";
    case Change::Setgid: return "setgid";
    case Change::Setgroups: return "setgroups";
    case Change::Capset: return "capset";
  }
  return "?";
}

namespace credentials_detail {

// The process's capability sets (both words of the 64 capabilities).
struct Caps {
  __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
};

inline bool get(Caps& c) { return ::syscall(SYS_capget, &c.head, c.data) == 0; }
inline bool set(Caps& c) { return ::syscall(SYS_capset, &c.head, c.data) == 0; }

inline std::string failed(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace credentials_detail

// Takes CAP_DAC_READ_SEARCH from the process (its effective, permitted and
// inheritable sets), leaving it every other capability it has: "" when
// done, else why not.
inline std::string drop_read_search() {
  namespace d = credentials_detail;
  d::Caps c;
  if (!d::get(c)) return d::failed("capget");
  const std::uint32_t bit = 1u << (CAP_DAC_READ_SEARCH % 32);
  __user_cap_data_struct& word = c.data[CAP_DAC_READ_SEARCH / 32];
  word.effective &= ~bit;
  word.permitted &= ~bit;
  word.inheritable &= ~bit;
  if (!d::set(c)) return d::failed("capset");
  return "";
}

// The super-user becomes the ordinary user `uid` (of group `uid`, no
// other groups) for good, without a capability; `may_set_groups` keeps
// CAP_SETGID, without which an ordinary user may not call setgroups at
// all.  "" when done, else why not.
inline std::string become(uid_t uid, bool may_set_groups = false) {
  namespace d = credentials_detail;
  if (may_set_groups && ::prctl(PR_SET_KEEPCAPS, 1L, 0L, 0L, 0L) != 0) return d::failed("prctl");
  if (::setgroups(0, nullptr) != 0) return d::failed("setgroups");
  if (::setgid(static_cast<gid_t>(uid)) != 0) return d::failed("setgid");
  if (::setuid(uid) != 0) return d::failed("setuid");
  if (!may_set_groups) return "";
  d::Caps c;
  const std::uint32_t bit = 1u << (CAP_SETGID % 32);
  c.data[CAP_SETGID / 32].effective = bit;
  c.data[CAP_SETGID / 32].permitted = bit;
  if (!d::set(c)) return d::failed("capset");
  return "";
}

// How a set-user-ID program of the super-user, run by an ordinary user,
// drops to that user for good: setuid(getuid()), or setresuid to the
// user's id (each of the three).  Either takes every capability.
enum class Drop { Setuid, Setresuid };
inline constexpr Drop kDrops[] = {Drop::Setuid, Drop::Setresuid};

inline const char* drop_name(Drop d) {
  return d == Drop::Setuid ? "setuid(getuid())" : "setresuid to the user's ids";
}

// The super-user becomes a set-user-ID program of the super-user that the
// ordinary user `uid` (of group `gid` and the further `groups`) runs: its
// real user id `uid`, its effective and saved ones 0 (so it keeps every
// capability), its group ids `gid` and its groups `groups`.  "" when
// done, else why not.
inline std::string run_set_user_id(uid_t uid, gid_t gid, const std::vector<gid_t>& groups) {
  namespace d = credentials_detail;
  if (::setgroups(groups.size(), groups.data()) != 0) return d::failed("setgroups");
  if (::setresgid(gid, gid, gid) != 0) return d::failed("setresgid");
  if (::setresuid(uid, 0, 0) != 0) return d::failed("setresuid");
  return "";
}

// Such a program drops to its user for good, by `how`: "" when done, else
// why not.
inline std::string drop_privileges(Drop how) {
  namespace d = credentials_detail;
  const uid_t user = ::getuid();
  if (how == Drop::Setuid) {
    if (::setuid(user) != 0) return d::failed("setuid");
  } else if (::setresuid(user, user, user) != 0) {
    return d::failed("setresuid");
  }
  if (::geteuid() != user) return "still the super-user";
  return "";
}

// Whether the system refuses a link to another user's file that the
// process may not both read and write (fs.protected_hardlinks), through
// /proc as by a name: as most distributions set it.
inline bool links_protected() {
  const int fd = ::open("/proc/sys/fs/protected_hardlinks", O_RDONLY | O_CLOEXEC);
  char c = '0';
  const bool read = fd >= 0 && ::read(fd, &c, 1) == 1;
  if (fd >= 0) ::close(fd);
  return read && c == '1';
}

// Changes the process's credentials to the ones it has, by `how`: "" when
// the system took the change, else why not.
inline std::string change_to_same(Change how) {
  namespace d = credentials_detail;
  switch (how) {
    case Change::Setuid:
      if (::setuid(::geteuid()) != 0) return d::failed("setuid");
      return "";
    case Change::Setgid:
      if (::setgid(::getegid()) != 0) return d::failed("setgid");
      return "";
    case Change::Setgroups: {
      const int n = ::getgroups(0, nullptr);
      std::vector<gid_t> groups(static_cast<std::size_t>(n > 0 ? n : 0));
      if (n < 0 || ::getgroups(n, groups.data()) != n) return d::failed("getgroups");
      if (::setgroups(groups.size(), groups.data()) != 0) return d::failed("setgroups");
      return "";
    }
    case Change::Capset: {
      d::Caps c;
      if (!d::get(c)) return d::failed("capget");
      if (!d::set(c)) return d::failed("capset");
      return "";
    }
  }
  return "no such change";
}

}  // namespace quorel_testing
