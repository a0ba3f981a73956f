// Stopping the tool in the middle of its run, for the end-to-end tests.
#include "e2e_trace.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "e2e_support.h"

namespace e2e {
namespace {

// The path a descriptor of process `pid` names (its working directory for
// -1), "" when none.
std::string fd_path(pid_t pid, long fd) {
  char buf[4096];
  const std::string proc = "/proc/" + std::to_string(pid);
  const std::string link = fd < 0 ? proc + "/cwd" : proc + "/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
}

// A string in the memory of process `pid`.
std::string string_at(pid_t pid, std::uint64_t addr) {
  const int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (mem < 0) return "";
  char buf[4096] = {};
  const ssize_t n = ::pread(mem, buf, sizeof buf - 1, static_cast<off_t>(addr));
  ::close(mem);
  return n > 0 ? std::string(buf, strnlen(buf, static_cast<std::size_t>(n))) : "";
}

// The path the name at `addr` in the memory of process `pid` gives,
// taken relative to its directory descriptor `dirfd` (as openat does).
std::string path_at(pid_t pid, std::uint64_t dirfd, std::uint64_t addr) {
  const std::string name = string_at(pid, addr);
  if (name.empty() || name[0] == '/') return name;
  const std::string from = static_cast<int>(dirfd) == AT_FDCWD ? fd_path(pid, -1) : fd_path(pid, static_cast<long>(dirfd));
  return from + "/" + name;
}

// The name of the system call `nr` that process `pid` is entering (with
// arguments `a`) when it changes something under `dir`, else "".
const char* change_under(pid_t pid, std::uint64_t nr, const std::uint64_t* a, const std::string& dir) {
  auto under = [&](const std::string& path) { return path.rfind(dir, 0) == 0; };
  constexpr std::uint64_t kMakes = O_CREAT | O_TMPFILE | O_TRUNC;
  switch (nr) {
    case SYS_write: return under(fd_path(pid, static_cast<long>(a[0]))) ? "write" : "";
    case SYS_pwrite64: return under(fd_path(pid, static_cast<long>(a[0]))) ? "pwrite" : "";
    case SYS_writev: return under(fd_path(pid, static_cast<long>(a[0]))) ? "writev" : "";
    case SYS_pwritev: return under(fd_path(pid, static_cast<long>(a[0]))) ? "pwritev" : "";
    case SYS_ftruncate: return under(fd_path(pid, static_cast<long>(a[0]))) ? "ftruncate" : "";
    case SYS_fsync: return under(fd_path(pid, static_cast<long>(a[0]))) ? "fsync" : "";
    case SYS_fdatasync: return under(fd_path(pid, static_cast<long>(a[0]))) ? "fdatasync" : "";
    case SYS_open: return (a[1] & kMakes) != 0 && under(string_at(pid, a[0])) ? "open" : "";
    case SYS_openat: return (a[2] & kMakes) != 0 && under(path_at(pid, a[0], a[1])) ? "openat" : "";
    case SYS_creat: return under(string_at(pid, a[0])) ? "creat" : "";
    case SYS_unlink: return under(string_at(pid, a[0])) ? "unlink" : "";
    case SYS_truncate: return under(string_at(pid, a[0])) ? "truncate" : "";
    case SYS_link: return under(string_at(pid, a[1])) ? "link" : "";
    case SYS_rename: return under(string_at(pid, a[1])) ? "rename" : "";
    case SYS_unlinkat: return under(path_at(pid, a[0], a[1])) ? "unlinkat" : "";
    case SYS_linkat: return under(path_at(pid, a[2], a[3])) ? "linkat" : "";
    case SYS_renameat: return under(path_at(pid, a[2], a[3])) ? "renameat" : "";
    case SYS_renameat2: return under(path_at(pid, a[2], a[3])) ? "renameat2" : "";
    default: return "";
  }
}

// The system calls change_under looks at.
constexpr std::uint32_t kWatched[] = {
    SYS_write,  SYS_pwrite64, SYS_writev, SYS_pwritev, SYS_ftruncate, SYS_fsync,    SYS_fdatasync,
    SYS_open,   SYS_openat,   SYS_creat,  SYS_unlink,  SYS_truncate,  SYS_link,     SYS_rename,
    SYS_unlinkat, SYS_linkat, SYS_renameat, SYS_renameat2};

// Has this process's watched system calls stop it for its tracer (every
// other call goes on untraced, so that a traced run costs about what an
// untraced one does); false when the system refuses.
bool trace_watched_calls() {
  constexpr std::size_t kCalls = sizeof kWatched / sizeof kWatched[0];
  sock_filter code[kCalls + 6];
  std::size_t n = 0;
  code[n++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch));
  code[n++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0);
  code[n++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  code[n++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
  for (std::size_t i = 0; i < kCalls; ++i)
    code[n++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kWatched[i], static_cast<unsigned char>(kCalls - i), 0);
  code[n++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  code[n++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE);
  const sock_fprog prog{static_cast<unsigned short>(n), code};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &prog) == 0;
}

// A child running the tool on `args` with its standard output going
// nowhere and its standard error into `err` (made for it); traced from
// its start when `traced`, stopping at the watched calls only.
pid_t start_tool(const std::vector<std::string>& args, std::map<std::string, std::string> env, bool traced,
                 const std::string& err) {
  // The leak checker stops the process with the tracing done here.
  env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=1";
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    const int to = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (null < 0 || to < 0 || ::dup2(null, 1) < 0 || ::dup2(to, 2) < 0) ::_exit(126);
    if (traced) {
      ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
      ::raise(SIGSTOP);
      if (!trace_watched_calls()) ::_exit(125);
    }
    exec_quorel(args, env);
  }
  return pid;
}

// The end of a run: its status, and its standard error from `err`
// (removed with its directory).
void finish(Signalled& s, int status, const std::string& dir) {
  s.status = quorel_testing::shown_status(status);
  std::ifstream in(dir + "/err");
  s.err.assign(std::istreambuf_iterator<char>(in), {});
  s.err += s.hung;
  standin::remove_tree(dir);
}

// Kills the run `pid` of the tool on `args` still going at its deadline
// and says so in `s` (sent `sig`, 0: none, at its `at`-th change, or when
// watched for -1); its status, killed.
int killed_at_deadline(pid_t pid, const std::vector<std::string>& args, Signalled& s, long at, int sig) {
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  s.hung = (sig == 0 ? std::string("no signal sent")
                     : quorel_testing::signal_name(sig) + " sent" +
                           (at < 0 ? " when watched" : " at its change " + std::to_string(at))) +
           hung_run(args);
  return status;
}

}  // namespace

Signalled run_traced(const std::vector<std::string>& args, std::map<std::string, std::string> env,
                     const std::string& dir, long at, int sig) {
  const std::string scratch = standin::make_temp_dir("quorel-traced");
  const pid_t pid = start_tool(args, std::move(env), true, scratch + "/err");
  Signalled s;
  int status = 0;
  const auto deadline = run_deadline();
  bool stopped = quorel_testing::wait_by(pid, status, deadline);  // the child's own stop
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESECCOMP | PTRACE_O_EXITKILL | PTRACE_O_TRACEEXEC);
  bool sent = false;
  int pass = 0;  // a signal of the process's own, passed on
  while (stopped) {
    ::ptrace(PTRACE_CONT, pid, nullptr, pass);
    pass = 0;
    stopped = quorel_testing::wait_by(pid, status, deadline);
    if (!stopped || WIFEXITED(status) || WIFSIGNALED(status)) break;
    const int event = status >> 16;
    if (event == PTRACE_EVENT_EXEC) continue;
    if (event != PTRACE_EVENT_SECCOMP) {
      if (WSTOPSIG(status) != SIGTRAP) pass = WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info info{};
    if (sent || ::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0 ||
        info.op != PTRACE_SYSCALL_INFO_SECCOMP)
      continue;
    const char* call = change_under(pid, info.seccomp.nr, info.seccomp.args, dir);
    if (*call == '\0' || ++s.changes != at) continue;
    // The call goes on, and the signal comes as it returns (SIGKILL ends
    // the process there).
    s.call = call;
    ::kill(pid, sig);
    sent = true;
  }
  if (!stopped) status = killed_at_deadline(pid, args, s, at, sig);
  finish(s, status, scratch);
  return s;
}

Signalled run_until(const std::vector<std::string>& args, std::map<std::string, std::string> env,
                    const std::function<bool()>& ready, int sig) {
  const std::string scratch = standin::make_temp_dir("quorel-until");
  const pid_t pid = start_tool(args, std::move(env), false, scratch + "/err");
  Signalled s;
  int status = 0;
  const auto deadline = run_deadline();
  for (;;) {
    if (::waitpid(pid, &status, WNOHANG) == pid) break;
    if (ready()) {
      s.call = "watched";
      ::kill(pid, sig);
      if (!quorel_testing::wait_by(pid, status, deadline)) status = killed_at_deadline(pid, args, s, -1, sig);
      break;
    }
    if (quorel_testing::Clock::now() >= deadline) {
      status = killed_at_deadline(pid, args, s, -1, 0);
      break;
    }
    const timespec pause{0, 20000};
    ::nanosleep(&pause, nullptr);
  }
  finish(s, status, scratch);
  return s;
}

}  // namespace e2e
