// Files left open when a program ends (exit(), or a return from main).
//
// A child process opens a file one way, writes to it and calls exit()
// with it open.  It ends with its own status and reports nothing on its
// standard error; a change in place is rolled back (also one past its
// cache, part of which is in the file already) and its journal removed, a
// staged new file never appears, and a plain file, or a standard stream
// redirected to one, keeps what was written to it, as a stream's buffered
// output is kept.  A child made while its parent changes a file (by fork()
// or not), and that exits so or ends on SIGTERM, leaves the parent's
// change alone.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "platform/vos/testing/recover.h"
#include "platform/vos/testing/scratch_files_test.h"
#include "vos/exception.h"
#include "vos/files.h"

namespace {

using vos_test::names_in;
using vos_test::OldAndNewFile;

constexpr int kStatus = 5;

// How a child is made: by the C library's fork(), which runs the fork
// handlers, or by the system call itself (as clone() without CLONE_VM
// makes one), which runs none.
enum class Made { kFork, kCloneCall };

pid_t make_child(Made made) {
  if (made == Made::kFork) return ::fork();
  return static_cast<pid_t>(::syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, 0));
}

// Runs `body` in a child whose standard error goes to a pipe, then calls
// exit(kStatus); returns the child's status (128 + the signal that killed
// it) and what it wrote to its standard error.  A vos::Error out of `body`
// ends the child with status 1, its message written.
std::pair<int, std::string> exit_in_child(const std::function<void()>& body, Made made = Made::kFork) {
  int err[2];
  if (::pipe(err) != 0) return {-1, "pipe"};
  std::fflush(nullptr);
  const pid_t pid = make_child(made);
  if (pid == 0) {
    ::close(err[0]);
    ::dup2(err[1], 2);
    ::close(err[1]);
    try {
      body();
    } catch (const vos::Error& e) {
      std::fprintf(stderr, "%s", e.message().c_str());
      std::exit(1);
    }
    std::exit(kStatus);
  }
  ::close(err[1]);
  std::string said;
  const quorel_testing::Reaped r = quorel_testing::read_and_reap(pid, err[0], said, quorel_testing::child_deadline());
  ::close(err[0]);
  EXPECT_FALSE(r.killed) << "the child did not end: killed with SIGKILL";
  const int status = r.status;
  // The run-time checker of a sanitizer build notes in a child made
  // without fork() that it cannot stop its parent's threads for its leak
  // check (a fault it finds ends the child with another status).
  std::istringstream lines(said);
  std::string kept;
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("==", 0) != 0 || line.find("was not suspended") == std::string::npos) kept += line + "\n";
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), kept.substr(0, 4000)};
}

class ExitWithFilesOpen : public OldAndNewFile {
 protected:
  // Writes new_ over the file's bytes through `fd`.
  void write_new(int fd) { vos::write(fd, new_.data(), static_cast<long>(new_.size() / 2)); }
};

TEST_F(ExitWithFilesOpen, EachFileIsEndedAsItsKindAsks) {
  const std::string plain = path("plain.txt");
  const std::string fresh = path("fresh.dat");
  const struct {
    const char* label;
    std::function<void()> body;  // in the child, with the file holding old_
    std::string file_after;      // what f.dat holds afterwards
    std::set<std::string> names;  // the scratch directory's names afterwards
    std::string plain_after;      // what plain.txt holds, when it is there
  } cases[] = {
      {"read",
       [&] {
         const int fd = vos::open(file_, vos::READ_ONLY, vos::BINARY_FILE);
         std::string buf(4096, '\0');
         vos::read(fd, buf.data(), 2048);
       },
       old_, {"f.dat"}, ""},
      {"changed within the cache", [&] { write_new(vos::open_change(file_, vos::BINARY_FILE)); }, old_, {"f.dat"}, ""},
      {"changed past the cache",
       [&] {
         vos::set_change_cache(4096);
         write_new(vos::open_change(file_, vos::BINARY_FILE));
         if (vos_test::slurp(file_) == old_) vos::error(1, "the change did not reach the file before the exit");
       },
       old_, {"f.dat"}, ""},
      {"made new", [&] { write_new(vos::open_staged(fresh, vos::BINARY_FILE)); }, old_, {"f.dat"}, ""},
      {"written",
       [&] { vos::putline(vos::open(plain, vos::WRITE_ONLY, vos::TEXT_FILE), "kept at exit"); },
       old_, {"f.dat", "plain.txt"}, "kept at exit"},
      {"a standard stream redirected",
       [&] {
         vos::fredir(vos::STDOUT, plain, vos::NEW_FILE, vos::TEXT_FILE);
         vos::putline(vos::STDOUT, "redirected output");
       },
       old_, {"f.dat", "plain.txt"}, "redirected output"},
  };
  // The library has known this process's id since a read-only open; a
  // child made by the clone system call ends what it opened itself all the
  // same.
  put(file_, old_);
  vos::close(vos::open(file_, vos::READ_ONLY, vos::BINARY_FILE));
  for (const Made made : {Made::kFork, Made::kCloneCall}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(made == Made::kFork ? "fork()" : "the clone system call");
      put(file_, old_);
      ::unlink(plain.c_str());
      const auto [status, said] = exit_in_child(c.body, made);
      EXPECT_EQ(status, kStatus) << c.label << ": " << said;
      EXPECT_EQ(said, "") << c.label;
      EXPECT_TRUE(vos_test::slurp(file_) == c.file_after) << c.label << ": the file is not the old one";
      EXPECT_EQ(names_in(dir_), c.names) << c.label;
      if (!c.plain_after.empty()) {
        EXPECT_EQ(vos_test::slurp(plain), c.plain_after) << c.label;
      }
    }
  }
}

// A child that exits, or ends on SIGTERM, while its parent changes a
// file, made by fork() or by the clone system call (which runs no fork
// handlers): the parent's change and journal stay, and its close keeps
// the whole change.  A new file the parent has not closed yet, and one it
// reads, stay its own too.
TEST_F(ExitWithFilesOpen, AChildLeavesItsParentsChangeAlone) {
  put(path("read.dat"), "read by the parent");
  for (const auto& [made, signalled] : {std::pair{Made::kFork, false}, std::pair{Made::kCloneCall, false},
                                        std::pair{Made::kFork, true}, std::pair{Made::kCloneCall, true}}) {
    SCOPED_TRACE(std::string(made == Made::kFork ? "fork()" : "the clone system call") +
                 (signalled ? ", SIGTERM" : ", exit()"));
    put(file_, old_);
    vos::set_change_cache(4096);  // the change is in the file and its journal already
    const int fd = vos::open_change(file_, vos::BINARY_FILE);
    write_new(fd);
    const std::string fresh = path("fresh.dat");
    const int staged = vos::open_staged(fresh, vos::BINARY_FILE);
    const int reader = vos::open(path("read.dat"), vos::READ_ONLY, vos::BINARY_FILE);  // a file it reads too
    vos::write(staged, new_.data(), static_cast<long>(new_.size() / 2));
    const auto [status, said] = exit_in_child(
        [signalled = signalled] {
          // The handler of a program of the library settles its own changes.
          if (!signalled) return;
          vos::end_on_termination();
          ::raise(SIGTERM);
        },
        made);
    EXPECT_EQ(status, signalled ? 128 + SIGTERM : kStatus) << said;
    EXPECT_EQ(said, "");
    EXPECT_TRUE(vos_test::has_journal(file_)) << "the child removed its parent's journal";
    vos::close(fd);
    vos::close(staged);
    vos::close(reader);
    EXPECT_TRUE(vos_test::slurp(file_) == new_) << "the parent's change is not whole";
    EXPECT_TRUE(vos_test::slurp(fresh) == new_) << "the parent's new file is not whole";
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"f.dat", "fresh.dat", "read.dat"}));
    ::unlink(fresh.c_str());
  }
}

}  // namespace
