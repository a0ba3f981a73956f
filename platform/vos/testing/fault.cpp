// Fault injection into the file layer (see fault.h).
#include "fault.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "fio_impl.h"
#include "vos/error.h"
#include "vos/osio.h"

namespace vos_test::fault {

void fail_write_after(long n) { vos::fio::set_write_fault(n); }

void fail_next_rename() { vos::fio::set_rename_fault(true); }

void clear() {
  vos::fio::set_rename_fault(false);
  vos::fio::set_write_fault(-1);
}

namespace {

// The armed plan and its progress: every call seen, the calls that match plan.call, and the name
// and errno of the first call made to fail (the name is empty while none has failed).
Plan g_plan;
long g_calls = 0;
long g_counted = 0;  // the calls that count towards fail_at
const char* g_failed = "";
int g_failed_errno = 0;

const vos::osio::Ops& host() { return vos::osio::host_ops(); }

// Counts the call `name` and runs it through `call`, unless the plan
// fails it: then -1 with errno set (`writes`: it writes bytes or cuts).
template <class Call>
auto counted(const char* name, bool writes, Call call) -> decltype(call()) {
  ++g_calls;
  // An empty plan.call counts every call towards fail_at; otherwise only calls of that name count.
  const bool counts = g_plan.call.empty() || g_plan.call == name;
  if (counts) ++g_counted;
  // A fail_at of 0 never fails. With fail_at 3 and call "write", the third write fails. With
  // from_on, once any call has failed, every later call fails too, whatever its name.
  const bool fails = g_plan.fail_at > 0 && ((counts && g_counted == g_plan.fail_at) || (g_plan.from_on && *g_failed));
  if (!fails) return call();
  // If the plan chose no errno, a call that writes fails with ENOSPC and any other call fails with
  // EIO.
  const int err = g_plan.err != 0 ? g_plan.err : writes ? ENOSPC : EIO;
  // Only the first failure is recorded, so failed_call names where the run first went wrong, not
  // the latest refusal.
  if (*g_failed == '\0') {
    g_failed = name;
    g_failed_errno = err;
  }
  errno = err;
  return -1;
}

const vos::osio::Ops kCounted{
    [](int fd, const void* b, size_t n, off_t at) {
      return counted("pwrite", true, [&] { return host().pwrite(fd, b, n, at); });
    },
    [](int fd, const void* b, size_t n) { return counted("write", true, [&] { return host().write(fd, b, n); }); },
    [](int fd, off_t size) { return counted("ftruncate", true, [&] { return host().ftruncate(fd, size); }); },
    [](int fd) { return counted("fsync", false, [&] { return host().fsync(fd); }); },
    [](int d, const char* p, int flags, mode_t mode) -> int {
      // O_TMPFILE includes other flag bits, hence the comparison against the full mask. This
      // refusal is not counted and does not set failed_call.
      if (g_plan.no_unnamed_files && (flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
      }
      return counted("open", false, [&] { return host().open(d, p, flags, mode); });
    },
    [](int d, const char* p) { return counted("unlink", false, [&] { return host().unlink(d, p); }); },
    [](int fd, const char* from, int td, const char* to) -> int {
      // Refusing a link through a /proc path or by an empty source name also bypasses the count
      // and leaves failed_call unchanged.
      if ((g_plan.no_proc && std::strncmp(from, "/proc/", 6) == 0) || (g_plan.no_link_by_descriptor && *from == '\0')) {
        errno = ENOENT;
        return -1;
      }
      return counted("link", false, [&] { return host().link(fd, from, td, to); });
    },
    [](int fd, const struct iovec* iov, int cnt, off_t at) {
      return counted("pwritev", true, [&] { return host().pwritev(fd, iov, cnt, at); });
    },
    [](int fd) {
      bool ran = false;
      const int r = counted("close", false, [&] {
        ran = true;
        return host().close(fd);
      });
      // When counted made the close fail, the real descriptor is still closed and the injected
      // errno is kept, so a refused close does not leak the descriptor.
      if (!ran) {
        // A close that fails has closed the descriptor all the same.
        const int err = errno;
        (void)host().close(fd);
        errno = err;
      }
      return r;
    },
    [](int fd, const char* name, const void* value, size_t size, int flags) {
      return counted("fsetxattr", false, [&] { return host().fsetxattr(fd, name, value, size, flags); });
    },
    [](int fd, const char* name) {
      return counted("fremovexattr", false, [&] { return host().fremovexattr(fd, name); });
    },
    [](int fd, mode_t mode) { return counted("fchmod", false, [&] { return host().fchmod(fd, mode); }); },
    [](int from, off_t from_at, int to, off_t to_at, size_t n) {
      return counted("copy_range", true, [&] { return host().copy_range(from, from_at, to, to_at, n); });
    },
};

}  // namespace

void arm(const Plan& plan) {
  g_plan = plan;
  g_calls = 0;
  g_counted = 0;
  g_failed = "";
  g_failed_errno = 0;
  // The counters are reset before the counting operations are installed, so calls() counts only
  // the calls made after this arm.
  vos::osio::replace(kCounted);
  // The file layer is also told about the link refusals.
  vos::fio::set_link_refusals(plan.no_proc, plan.no_link_by_descriptor);
}

void disarm() {
  // The plan stays in g_plan but is no longer consulted once the host operations replace kCounted.
  vos::osio::replace(vos::osio::host_ops());
  vos::fio::set_link_refusals(false, false);
}

std::pair<int, std::string> outcome(const std::function<void()>& work) {
  std::pair<int, std::string> out{0, ""};
  try {
    work();
  } catch (const vos::Error& e) {
    out = {e.code(), e.message()};
  }
  // The run is disarmed after work returns or raises vos::Error, and {0, ""} means work raised
  // nothing.
  disarm();
  return out;
}

long calls() { return g_calls; }

std::string failed_call() { return g_failed; }

// This is empty while no call has been made to fail.
std::string failed_reason() { return g_failed_errno == 0 ? "" : std::strerror(g_failed_errno); }

}  // namespace vos_test::fault
