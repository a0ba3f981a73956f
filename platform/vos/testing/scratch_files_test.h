// The file layer's test fixture: a scratch directory a test, removed with
// its files afterwards, and the file layer's open files closed; and the
// same with a file and its journal's name.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "vos/error.h"
#include "vos/files.h"
#include "vos/osio.h"
#include "testbed/scratch/child_wait.h"
#include "testbed/scratch/scratch_dir.h"

namespace vos_test {

// The whole content of the file at `p` (empty when it cannot be read).
inline std::string slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The entries of the directory `dir` but "." and ".." (none where it
// cannot be read).
inline std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.insert(n);
    }
    ::closedir(d);
  }
  return names;
}

// n bytes of a pattern that `salt` varies (never a zero byte).
inline std::string pattern(std::size_t n, int salt) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(salt) * 7 + i / 253) % 251 + 1);
  return s;
}

// The host's calls but for a pwrite of the test's own, which the gathered
// writes go through too.
inline vos::osio::Ops host_but_pwrite(ssize_t (*pwrite)(int, const void*, size_t, off_t)) {
  vos::osio::Ops ops = vos::osio::host_ops();
  ops.pwrite = pwrite;
  ops.pwritev = nullptr;
  return ops;
}

// A reader of a file in another program (a child process): it has the
// file open when the constructor returns, and holds it until release()
// or the end of its scope.
class ReaderInAnotherProgram {
 public:
  explicit ReaderInAnotherProgram(const std::string& file) {
    if (::pipe(go_) != 0 || ::pipe(ready_) != 0) ADD_FAILURE() << "pipe";
    child_ = ::fork();
    if (child_ == 0) {
      const int fd = vos::open(file, vos::READ_ONLY, vos::BINARY_FILE);
      char c = 'r';
      (void)!::write(ready_[1], &c, 1);
      (void)!::read(go_[0], &c, 1);
      vos::close(fd);
      ::_exit(0);
    }
    char c;
    if (child_ < 0 || ::read(ready_[0], &c, 1) != 1) ADD_FAILURE() << "the reader did not start";
  }
  ReaderInAnotherProgram(const ReaderInAnotherProgram&) = delete;
  ReaderInAnotherProgram& operator=(const ReaderInAnotherProgram&) = delete;
  ~ReaderInAnotherProgram() {
    release();
    for (int fd : {go_[0], go_[1], ready_[0], ready_[1]}) ::close(fd);
  }
  // Lets the reader close the file and end; returns once it has.
  void release() {
    if (child_ <= 0) return;
    (void)!::write(go_[1], "g", 1);
    if (quorel_testing::reap(child_, quorel_testing::child_deadline()).killed)
      ADD_FAILURE() << "the reader did not end: killed with SIGKILL";
    child_ = -1;
  }

 private:
  int go_[2] = {-1, -1}, ready_[2] = {-1, -1};
  pid_t child_ = -1;
};

// The scratch directory's "A", and in it the directories "A/d", which
// holds the file "f.dat", and "A/x", which holds a file (or link) at the
// name of f.dat's journal; another program (a child process) swaps d and
// x over and over, from the construction until stop() or the end of the
// scope.
class SwappedDirectories {
 public:
  // `fill` makes f.dat in d and what is at the journal's name in x.
  SwappedDirectories(const std::string& scratch, const std::function<void(const std::string& d, const std::string& x)>& fill)
      : a(scratch + "/A"), d(a + "/d"), x(a + "/x") {
    for (const std::string& dir : {a, d, x})
      if (::mkdir(dir.c_str(), 0755) != 0) ADD_FAILURE() << "mkdir " << dir;
    fill(d, x);
    swapper_ = ::fork();
    if (swapper_ == 0) {
      for (;;) (void)::renameat2(AT_FDCWD, d.c_str(), AT_FDCWD, x.c_str(), RENAME_EXCHANGE);
    }
    if (swapper_ < 0) ADD_FAILURE() << "fork";
  }
  SwappedDirectories(const SwappedDirectories&) = delete;
  SwappedDirectories& operator=(const SwappedDirectories&) = delete;
  ~SwappedDirectories() { stop(); }
  void stop() {
    if (swapper_ <= 0) return;
    ::kill(swapper_, SIGKILL);
    ::waitpid(swapper_, nullptr, 0);
    swapper_ = -1;
  }
  const std::string a, d, x;

 private:
  pid_t swapper_ = -1;
};

// True once some open file of the file at `path` holds PENDING (a write
// lock on the byte past its end that a writer or a recoverer locks while
// it waits for the readers), looked at every 10 ms for up to 10 s.
inline bool comes_to_wait(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  bool held = false;
  for (int i = 0; fd >= 0 && !held && i < 1000; ++i) {
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(1) << 62;
    fl.l_len = 1;
    held = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type == F_WRLCK;
    if (!held) ::usleep(10000);
  }
  if (fd >= 0) ::close(fd);
  return held;
}

// Leaves the change of a writer killed half-way through `name` (its
// journal beside that name), after `work` on the session it opened.
inline void leave_killed_writer(const std::string& name, const std::function<void(int)>& work) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    vos::set_change_cache(4096);
    bool ok = true;
    try {
      work(vos::open_change(name, vos::BINARY_FILE));
    } catch (const vos::Error&) {
      ok = false;
    }
    ::_exit(ok && vos::access(name + "-journal") ? 0 : 1);  // killed: nothing closed
  }
  const quorel_testing::Reaped r = quorel_testing::reap(child, quorel_testing::child_deadline());
  ASSERT_FALSE(r.killed) << "the writer did not end: killed with SIGKILL";
  ASSERT_EQ(r.shown(), 0);
}

// The same, the file half-written with `bytes` from its start.
inline void leave_killed_writer(const std::string& name, const std::string& bytes) {
  leave_killed_writer(name, [&](int fd) { vos::write(fd, bytes.data(), static_cast<long>(bytes.size() / 2)); });
}

class ScratchFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = quorel_testing::make_scratch_dir("vosfiles");
  }
  void TearDown() override {
    vos::fioclp();
    quorel_testing::remove_scratch_dir(dir_);
  }
  // The path of `n` in the scratch directory.
  std::string path(const std::string& n) const { return dir_ + "/" + n; }
  // The code of the file layer's error `f` raises, or 0 when it raises none.
  static int code_of(const std::function<void()>& f) {
    try {
      f();
    } catch (const vos::Error& e) {
      return e.code();
    }
    return 0;
  }
  // The message of the file layer's error `f` raises, "" when it raises none.
  static std::string message_of(const std::function<void()>& f) {
    try {
      f();
    } catch (const vos::Error& e) {
      return e.message();
    }
    return "";
  }
  // Makes the file at `p` hold `bytes`.
  static void put(const std::string& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string dir_;
};

// The file "f.dat" in the scratch directory and the name of its journal;
// the file layer's seam is given back to the host after each test.
class JournalledFile : public ScratchFiles {
 protected:
  void SetUp() override {
    ScratchFiles::SetUp();
    file_ = path("f.dat");
    jpath_ = file_ + "-journal";
  }
  void TearDown() override {
    vos::osio::replace(vos::osio::host_ops());
    ScratchFiles::TearDown();
  }
  std::string file_, jpath_;
};

// The same, with the file's old bytes (five pages) and the new bytes of a
// change over three of them; the change cache is set back after each test.
class OldAndNewFile : public JournalledFile {
 protected:
  void SetUp() override {
    JournalledFile::SetUp();
    old_ = pattern(5 * 4096, 1);
    new_ = old_;
    new_.replace(100, 3 * 4096, pattern(3 * 4096, 2));
  }
  void TearDown() override {
    vos::set_change_cache(0);
    JournalledFile::TearDown();
  }
  // A reader's open and read of the first seen.size() bytes of the file
  // `name` (the test's file by default) into `seen` (cut to what it read):
  // the message of the error it meets, "" when none.
  std::string read_as_reader(std::string& seen, const std::string& name = "") {
    return message_of([&] {
      const int r = vos::open(name.empty() ? file_ : name, vos::READ_ONLY, vos::BINARY_FILE);
      const long got = vos::read(r, seen.data(), static_cast<long>(seen.size() / 2));
      vos::close(r);
      seen.resize(got > 0 ? 2 * static_cast<std::size_t>(got) : 0);
    });
  }
  // The change of the file `name` (the test's file by default) to its new
  // bytes, with the change cache at `cache` bytes and the seam's calls
  // `ops` in force from the open to the close: the message of the error it
  // meets, "" when none.  The host's calls are in force again afterwards.
  std::string change_through(const vos::osio::Ops& ops, long long cache = 4096, std::string name = "") {
    if (name.empty()) name = file_;
    vos::set_change_cache(cache);
    const int fd = vos::open_change(name, vos::BINARY_FILE);
    vos::osio::replace(ops);
    const std::string why = message_of([&] {
      vos::write(fd, new_.data(), static_cast<long>(new_.size() / 2));
      vos::close(fd);
    });
    vos::osio::replace(vos::osio::host_ops());
    return why;
  }
  std::string old_, new_;
};

}  // namespace vos_test
