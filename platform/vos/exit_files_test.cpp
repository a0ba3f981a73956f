// Files left open when a program ends (exit(), or a return from main).
//
// A child process opens a file one way, writes to it and calls exit()
// with it open.  It ends with its own status and reports nothing on its
// standard error; a change in place is rolled back (also one past its
// cache, part of which is in the file already) and its journal removed, a
// staged new file never appears, and a plain file, or a standard stream
// redirected to one, keeps what was written to it, as a stream's buffered
// output is kept.  A child forked while its parent changes a file, and
// that exits so, leaves the parent's change alone.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "scratch_files_test.h"
#include "vos/files.h"

namespace {

using vos_test::OldAndNewFile;

constexpr int kStatus = 5;

// Runs `body` in a child whose standard error goes to a pipe, then calls
// exit(kStatus); returns the child's status (128 + the signal that killed
// it) and what it wrote to its standard error.  A vos::Error out of `body`
// ends the child with status 1, its message written.
std::pair<int, std::string> exit_in_child(const std::function<void()>& body) {
  int err[2];
  if (::pipe(err) != 0) return {-1, "pipe"};
  std::fflush(nullptr);
  const pid_t pid = ::fork();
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
  char buf[4096];
  for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), said.substr(0, 4000)};
}

std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
    ::closedir(d);
  }
  return names;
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
  for (const auto& c : cases) {
    put(file_, old_);
    ::unlink(plain.c_str());
    const auto [status, said] = exit_in_child(c.body);
    EXPECT_EQ(status, kStatus) << c.label << ": " << said;
    EXPECT_EQ(said, "") << c.label;
    EXPECT_TRUE(vos_test::slurp(file_) == c.file_after) << c.label << ": the file is not the old one";
    EXPECT_EQ(names_in(dir_), c.names) << c.label;
    if (!c.plain_after.empty()) {
      EXPECT_EQ(vos_test::slurp(plain), c.plain_after) << c.label;
    }
  }
}

TEST_F(ExitWithFilesOpen, AForkedChildLeavesItsParentsChangeAlone) {
  put(file_, old_);
  vos::set_change_cache(4096);  // the change is in the file and its journal already
  const int fd = vos::open_change(file_, vos::BINARY_FILE);
  write_new(fd);
  const auto [status, said] = exit_in_child([] {});
  EXPECT_EQ(status, kStatus) << said;
  EXPECT_EQ(said, "");
  EXPECT_TRUE(vos::has_journal(file_)) << "the child removed its parent's journal";
  vos::close(fd);
  EXPECT_TRUE(vos_test::slurp(file_) == new_) << "the parent's change is not whole";
  EXPECT_EQ(names_in(dir_), std::set<std::string>{"f.dat"});
}

}  // namespace
