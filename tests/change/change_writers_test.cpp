// One writer at a time, and new tables that appear whole.  A second writer
// of a table being changed (in another process, or through a second handle
// in the same one) is refused with "File is being changed by another
// writer", and the first writer's change lands whole; a reader is let in
// while the writer has not yet written into the table (what readers and a
// writing writer see of each other: change_readers_test.cpp).  A new table is not seen at its name before its close, and
// a file made at that name meanwhile is kept: the close fails with "File
// already exists".  Results are judged by the independent reader.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "lib/halvo/testing/change_testutil.h"

namespace {

class Writers : public chg::ChangedCopyTest {
 protected:
  void SetUp() override {
    ChangedCopyTest::SetUp();
    if (HasFatalFailure()) return;
    before_summary_ = chg::summary(*store_, table_);
    after_summary_ = chg::summary(*store_, ref_);
  }

  std::string refusal() const { return "File is being changed by another writer (" + table_ + ")"; }

  // The first writer's change landed, whole, and nothing is left beside it.
  void expect_first_change_landed() {
    EXPECT_EQ(chg::summary(*store_, table_), after_summary_);
    EXPECT_EQ(chg::names_in(dir_), std::set<std::string>{name()});
  }

  std::string before_summary_, after_summary_;
};

TEST_P(Writers, ASecondHandleInTheSameProcessIsRefused) {
  std::string second;
  ASSERT_TRUE(chg::change_table(table_, [&] {
    TablePtr tp = c_tbtopn(table_.c_str(), TBL_READ_WRITE, nullptr);
    second = c_voserr() != 0 ? c_voserrmsg() : "opened";
    if (c_voserr() == 0) c_tbtclo(tp);
    // A reader is let in.
    EXPECT_EQ(chg::open_through_library(table_), "");
  })) << c_voserrmsg();
  EXPECT_EQ(second, refusal());
  expect_first_change_landed();
}

TEST_P(Writers, ASecondWriterProcessIsRefusedAndAReaderIsNotHeldUp) {
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  std::fflush(nullptr);
  const pid_t first = ::fork();
  if (first == 0) {
    const bool ok = chg::change_table(table_, [&] {
      char c = 1;
      if (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1) ::_exit(2);
    });
    ::_exit(ok ? 0 : 1);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1) << "the first writer is at work";
  const std::string msg_file = scratch_.path() + "/message";
  EXPECT_EQ(chg::in_child([&] {
              const bool ok = chg::change_table(table_);
              chg::spill(msg_file, c_voserrmsg());
              return ok ? 0 : 1;
            }),
            1);
  EXPECT_EQ(chg::slurp(msg_file), refusal());
  EXPECT_EQ(chg::in_child([&] { return chg::open_through_library(table_).empty() ? 0 : 1; }), 0)
      << "a reader opens and reads the table while it is being changed";
  ASSERT_EQ(::write(go[1], &c, 1), 1);
  int status = 0;
  EXPECT_TRUE(quorel_testing::ended_in_time(first, status)) << "the child did not end: killed with SIGKILL";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the first writer's change succeeds";
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
  expect_first_change_landed();
}

// (The new table goes in a directory of its own under the same name, so
// that it reads as the first one did.)
TEST_P(Writers, ANewTableAppearsOnlyWhenClosed) {
  const std::string new_dir = scratch_.path() + "/new";
  ::mkdir(new_dir.c_str(), 0755);
  const std::string fresh = new_dir + "/t" + store_->ext;
  bool seen_early = true;
  ASSERT_TRUE(chg::make_table(fresh, *store_, [&] { seen_early = !chg::names_in(new_dir).empty(); }))
      << c_voserrmsg();
  EXPECT_FALSE(seen_early) << "the new table was in its directory before its close";
  EXPECT_EQ(chg::summary(*store_, fresh), before_summary_);
  EXPECT_EQ(chg::names_in(new_dir), std::set<std::string>{name()});
}

TEST_P(Writers, AFileMadeAtTheNameMeanwhileIsKept) {
  const std::string fresh = dir_ + "/n" + store_->ext;
  const std::string other = "another program's file\n";
  EXPECT_FALSE(chg::make_table(fresh, *store_, [&] { chg::spill(fresh, other); }));
  EXPECT_EQ(std::string(c_voserrmsg()), "File already exists (" + fresh + ")");
  EXPECT_EQ(chg::slurp(fresh), other);
  EXPECT_EQ(chg::names_in(dir_),
            (std::set<std::string>{name(), "n" + std::string(store_->ext)}));
}

// Whatever is at a new table's name already refuses the new table, saying
// why, and stays as it was: a file or a link is there already; a directory
// is named as one; a FIFO is no file (and its type is never waited for
// from a writer).
TEST_P(Writers, ANewTableWhoseNameIsTakenIsRefusedSayingWhy) {
  const std::string fresh = dir_ + "/n" + store_->ext, target = scratch_.path() + "/target";
  const std::string taken = "File already exists (" + fresh + ")";
  const struct {
    const char* what;
    std::function<void()> make;
    std::string says;
  } things[] = {
      {"a file", [&] { chg::spill(fresh, "a file\n"); }, taken},
      {"a symbolic link to a file",
       [&] {
         chg::spill(target, "target\n");
         (void)!::symlink(target.c_str(), fresh.c_str());
       },
       taken},
      {"a dangling symbolic link", [&] { (void)!::symlink(target.c_str(), fresh.c_str()); }, taken},
      {"a directory", [&] { ::mkdir(fresh.c_str(), 0755); },
       "Cannot open file (" + fresh + "): Is a directory"},
      {"a FIFO", [&] { ::mkfifo(fresh.c_str(), 0644); }, "Cannot open file (" + fresh + "): it is not a regular file"},
  };
  for (const auto& t : things) {
    SCOPED_TRACE(t.what);
    std::error_code ec;
    std::filesystem::remove_all(fresh, ec);
    std::filesystem::remove_all(target, ec);
    t.make();
    const struct stat was = chg::stat_of(fresh);
    const int code = chg::in_child([&] {
      // The first call that fails says why.
      std::string why;
      auto said = [&] {
        if (why.empty() && !chg::ok()) why = c_voserrmsg();
      };
      TablePtr tp = c_tbtopn(fresh.c_str(), TBL_NEW_FILE, nullptr);
      said();
      if (chg::ok()) {
        if (store_->type != 0) c_tbpset(tp, TBL_TYPE, store_->type);
        ColumnPtr c = nullptr;
        c_tbcdef1(tp, &c, "n", "", "", TBL_TY_INT, 1);
        c_tbtcre(tp);
        said();
        c_tbtclo(tp);
        said();
      }
      chg::spill(scratch_.path() + "/message", why);
      return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(chg::slurp(scratch_.path() + "/message"), t.says);
    const struct stat now = chg::stat_of(fresh);
    EXPECT_EQ(now.st_ino, was.st_ino);
    EXPECT_EQ(now.st_mode, was.st_mode);
    EXPECT_EQ(now.st_size, was.st_size);
  }
}

namespace {

// Devices to name as tables: character devices that read without end or
// at once nothing, and a block device when the system has one.
std::vector<std::string> devices() {
  std::vector<std::string> out = {"/dev/zero", "/dev/null", "/dev/urandom"};
  if (DIR* d = ::opendir("/dev")) {
    while (dirent* e = ::readdir(d)) {
      const std::string path = std::string("/dev/") + e->d_name;
      struct stat st {};
      if (::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
        out.push_back(path);
        break;
      }
    }
    ::closedir(d);
  }
  return out;
}

// The processor time an open of a device may take before it is taken
// for a read without end.
constexpr rlim_t kReadWithoutEndSeconds = 5;

}  // namespace

// A table name that leads to a device is no table: every open of it, to
// read, to change, to make a new table there or a new copy of a table, is
// refused at once, saying so, as a FIFO's is (a device that reads without
// end would otherwise be read until memory ran out).
TEST_P(Writers, ANameThatLeadsToADeviceIsRefusedInEveryMode) {
  const std::string link = dir_ + "/z" + store_->ext;
  const std::string table_name = link + (chg::is_fits(*store_) ? "[1]" : "");
  const std::string message = scratch_.path() + "/message";
  const struct {
    const char* what;
    int mode;
  } modes[] = {{"read-only", TBL_READ_ONLY}, {"read-write", TBL_READ_WRITE},
               {"new", TBL_NEW_FILE}, {"new copy", TBL_NEW_COPY}};
  for (const std::string& device : devices()) {
    std::remove(link.c_str());
    ASSERT_EQ(::symlink(device.c_str(), link.c_str()), 0);
    for (const auto& m : modes) {
      SCOPED_TRACE(device + ", " + m.what);
      chg::spill(message, "");
      const int code = chg::in_child([&] {
        // A read without end fails the test, bounded by processor time,
        // which a busy machine does not stretch.
        const struct rlimit cpu = {kReadWithoutEndSeconds, kReadWithoutEndSeconds};
        ::setrlimit(RLIMIT_CPU, &cpu);
        TablePtr tmpl = nullptr;
        if (m.mode == TBL_NEW_COPY) tmpl = c_tbtopn(table_.c_str(), TBL_READ_ONLY, nullptr);
        TablePtr tp = c_tbtopn(table_name.c_str(), m.mode, tmpl);
        chg::spill(message, chg::ok() ? "opened" : c_voserrmsg());
        if (chg::ok()) c_tbtclo(tp);
        if (tmpl != nullptr) c_tbtclo(tmpl);
        return 0;
      });
      EXPECT_EQ(code, 0);
      EXPECT_EQ(chg::slurp(message), "Cannot open file (" + link + "): it is not a regular file");
    }
    EXPECT_EQ(chg::names_in(dir_), (std::set<std::string>{name(), "z" + std::string(store_->ext)}));
  }
}

INSTANTIATE_TEST_SUITE_P(AllStorages, Writers, chg::all_storages(), chg::storage_name);

}  // namespace
