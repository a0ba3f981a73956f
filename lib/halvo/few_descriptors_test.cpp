// Opens of a table in a program that has few file descriptors left, for
// every storage type, a read and a change: with none free, one, two and so
// on until the open has what it needs.  An open or a change short of
// descriptors (for the table, its directory, its journal) fails naming the
// table and the system's reason, "Too many open files" (never another: the
// table and its directory are there), and leaves nothing changed or beside
// the table; the first that has enough reads the table, or lands its
// change whole.  Run in a child, whose descriptors are bounded low
// (RLIMIT_NOFILE) and taken up to the number left free.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lib/halvo/testing/change_testutil.h"

namespace {

// The child's bound on its descriptors, and the most left free before an
// open is taken to need more than any open does.
constexpr rlim_t kLimit = 64;
constexpr int kMostFree = 16;

constexpr char kTooMany[] = "Too many open files";

class FewDescriptors : public chg::ChangedCopyTest {};

// Takes descriptors until `free` of those under the bound are left; the
// ones taken.
std::vector<int> leave_free(int free) {
  std::vector<int> taken;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
  for (int i = 0; i < free && !taken.empty(); ++i) {
    ::close(taken.back());
    taken.pop_back();
  }
  return taken;
}

// Each open in turn with none free, one, two and so on: the read-only
// open reads the table, the read-write one makes the change session.
TEST_P(FewDescriptors, AnOpenShortOfDescriptorsSaysSoAndChangesNothing) {
  for (const bool change : {false, true}) {
    SCOPED_TRACE(change ? "a change" : "a read");
    const auto attempt = [&]() -> std::string {
      if (change) return chg::change_table(table_) ? "" : c_voserrmsg();
      TablePtr tp = c_tbtopn(table_.c_str(), TBL_READ_ONLY, nullptr);
      if (!chg::ok()) return c_voserrmsg();
      c_tbtclo(tp);
      return chg::ok() ? "" : c_voserrmsg();
    };
    const std::string out = message_file();
    const int code = chg::in_child([&] {
      // The same opens first with descriptors to spare, one that fails
      // and one that reads: a sanitizer checks the dynamic type of an
      // object once, through a pipe of its own, which it could not make
      // with none free.
      TablePtr tp = c_tbtopn((table_ + "-none").c_str(), TBL_READ_ONLY, nullptr);
      tp = c_tbtopn(table_.c_str(), TBL_READ_ONLY, nullptr);
      if (chg::ok()) c_tbtclo(tp);
      struct rlimit rl {};
      if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return 2;
      rl.rlim_cur = kLimit;
      if (::setrlimit(RLIMIT_NOFILE, &rl) != 0) return 3;
      std::string said;
      for (int free = 0; free <= kMostFree; ++free) {
        const std::vector<int> taken = leave_free(free);
        const std::string why = attempt();
        for (int fd : taken) ::close(fd);
        if (why.empty()) {
          said += "done\n";
          break;
        }
        // What a failure leaves, looked at with descriptors to spare.
        const bool left = chg::slurp(table_) == before_ && chg::names_in(dir_) == std::set<std::string>{name()};
        said += why + (left ? "" : " (the table changed, or something was left beside it)") + "\n";
      }
      chg::spill(out, said);
      return 0;
    });
    ASSERT_EQ(code, 0);
    std::istringstream lines(chg::slurp(out));
    std::string line;
    int failed = 0;
    while (std::getline(lines, line) && line != "done") {
      ++failed;
      EXPECT_NE(line.find(table_), std::string::npos) << line;
      EXPECT_NE(line.find(kTooMany), std::string::npos) << line;
      EXPECT_EQ(line.find("(the table changed"), std::string::npos) << line;
    }
    EXPECT_EQ(line, "done") << "no open had enough with " << kMostFree << " free";
    EXPECT_GE(failed, 1) << "an open needs no descriptor?";
    EXPECT_EQ(chg::slurp(table_), change ? chg::slurp(ref_) : before_);
    EXPECT_EQ(chg::names_in(dir_), std::set<std::string>{name()});
  }
}

INSTANTIATE_TEST_SUITE_P(AllStorages, FewDescriptors, chg::all_storages(), chg::storage_name);

}  // namespace
