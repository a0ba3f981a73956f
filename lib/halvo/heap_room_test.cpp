// The room the heap keeps at its top once the run time has started: 1 MiB,
// so that tables opened and closed in turn do not shrink the heap at each
// close and grow it again at the next open; unless the environment sets
// that room itself (the C library's variable, or its tunable), which is
// then left as it is.  The program of heap_room_prog.c starts the run
// time, makes a few hundred small blocks of the heap and frees them, and
// reports the C library's own measures of its heap.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "testbed/scratch/child_wait.h"

extern char** environ;

namespace {

// The room the run time has the heap keep.
constexpr std::size_t kRoom = std::size_t(1) << 20;

struct Heap {
  bool ran = false;
  std::size_t arena = 0;  // its size with the blocks made
  std::size_t top = 0;    // the free room at its top once they are freed
};

// Runs the program with this environment, less any setting of the heap's
// room, and `setting` added (none when empty).
Heap run(const std::string& setting) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "MALLOC_TOP_PAD_=", 16) != 0 && std::strncmp(*e, "GLIBC_TUNABLES=", 15) != 0)
      env.emplace_back(*e);
  if (!setting.empty()) env.push_back(setting);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int out[2];
  if (::pipe(out) != 0) return {};
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::execle(HEAP_ROOM_PROG, HEAP_ROOM_PROG, static_cast<char*>(nullptr), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string said;
  const quorel_testing::Reaped r = quorel_testing::read_and_reap(pid, out[0], said, quorel_testing::child_deadline());
  ::close(out[0]);
  EXPECT_FALSE(r.killed) << "the child did not end: killed with SIGKILL";
  const int status = r.status;
  Heap h;
  h.ran = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
          std::sscanf(said.c_str(), "%zu %zu", &h.arena, &h.top) == 2;
  return h;
}

TEST(HeapRoom, TheHeapKeepsItsRoomUnlessTheEnvironmentSetsIt) {
  const struct Case {
    const char* setting;
    bool kept;  // the run time's room
  } cases[] = {
      {"", true},
      {"MALLOC_TOP_PAD_=0", false},
      {"GLIBC_TUNABLES=glibc.malloc.top_pad=0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.setting != '\0' ? c.setting : "nothing set");
    const Heap h = run(c.setting);
    ASSERT_TRUE(h.ran);
    if (c.kept) {
      EXPECT_GE(h.arena, kRoom) << "the heap grew by less than its room";
      EXPECT_GE(h.top, kRoom) << "the heap gave back its room";
    } else {
      EXPECT_LT(h.top, kRoom) << "the environment's room was not kept";
    }
  }
}

}  // namespace
