// Programs that end with tables still open, for every storage type.
//
// A child process calls exit() with a table open for reading, with a
// change under way (one that fits in its cache, and one past it, part of
// which is in the table already), or with a new table made and not closed.
// It ends with its own status, the output it left in its standard output's
// buffer appears, nothing is reported on its standard error, and the open
// change is rolled back: the table is the old one byte for byte and as the
// independent reader of its storage type finds it, a new table never
// appears, and nothing is left beside the table.  The program of
// exit_open_prog.c does the same from C, ending with exit() or with a
// return from main, and closes its tables in a handler it registered with
// atexit() before the library started, which keeps their changes.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "lib/halvo/testing/change_testutil.h"

namespace {

// What the program has open when it ends.
enum class Left {
  kReading,   // the table, read whole
  kChanging,  // a change of the table that fits in the cache
  kSpilled,   // a change of a larger table past a small cache
  kCreating,  // a new table, made and not closed
};

constexpr int kStatus = 7;  // the status the program ends with
constexpr char kLastWords[] = "ended with the table open";

using chg::capture;
using chg::Ended;

// Runs `body` in a child whose standard output and error go to a pipe;
// the child then writes kLastWords through stdio (no newline, no flush)
// and calls exit(kStatus).  `body` returns "" to go on, or what went
// wrong (the child then ends with status 1).
Ended end_in_child(const std::function<std::string()>& body) {
  return capture([&] {
    const std::string trouble = body();
    if (!trouble.empty()) {
      std::printf("%s", trouble.c_str());
      std::exit(1);
    }
    std::printf("%s", kLastWords);
    std::exit(kStatus);
  });
}

// Runs the program `argv` with its standard output and error going to a
// pipe; how it ended and what it wrote.
Ended run_program(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return capture([&] { ::execv(args[0], args.data()); });
}

std::string failed(const char* what) { return std::string(what) + ": " + c_voserrmsg(); }

class ExitWithTableOpen : public ::testing::TestWithParam<std::tuple<const chg::Storage*, Left>> {
 protected:
  static void SetUpTestSuite() { c_vosinit(); }

  void SetUp() override {
    store_ = std::get<0>(GetParam());
    left_ = std::get<1>(GetParam());
    dir_ = scratch_.path() + "/t";
    ::mkdir(dir_.c_str(), 0755);
    table_ = dir_ + "/t" + store_->ext;
    rows_ = left_ == Left::kSpilled ? chg::spill_rows(*store_) : chg::kRows;
    if (left_ == Left::kCreating) return;
    ASSERT_TRUE(chg::make_table(table_, *store_, {}, rows_)) << c_voserrmsg();
    before_ = chg::slurp(table_);
    before_summary_ = chg::summary(*store_, table_);
  }

  // What the child does before it ends.
  std::string leave_open() {
    switch (left_) {
      case Left::kReading: {
        TablePtr tp = c_tbtopn(table_.c_str(), TBL_READ_ONLY, nullptr);
        if (!chg::ok()) return failed("open");
        ColumnPtr x = nullptr;
        c_tbcfnd1(tp, "x", &x);
        for (int r = 1; chg::ok() && r <= rows_; ++r) {
          double v = 0;
          c_tbegtd(tp, x, r, &v);
        }
        return chg::ok() ? "" : failed("read");
      }
      case Left::kChanging:
      case Left::kSpilled: {
        if (left_ == Left::kSpilled) vos::set_change_cache(chg::kSpillCache);
        TablePtr tp = c_tbtopn(table_.c_str(), TBL_READ_WRITE, nullptr);
        if (!chg::ok()) return failed("open");
        if (!chg::put_x(tp, rows_, -1) || !chg::put_rows(tp, rows_ + 1, rows_ + 1)) return failed("change");
        if (left_ == Left::kSpilled && !chg::put_x(tp, rows_, -2)) return failed("change again");
        c_tbhadt(tp, "CHANGED", "after");
        if (!chg::ok()) return failed("keyword");
        // Past the cache, blocks of the table are written already (a text
        // table is written whole at its close).
        if (left_ == Left::kSpilled && store_->type != TBL_TEXT_TABLE &&
            chg::slurp(table_) == before_)
          return "the change did not reach the table before the exit";
        return "";
      }
      case Left::kCreating:
        return chg::make_table(table_, *store_, [] { std::printf("%s", kLastWords); std::exit(kStatus); })
                   ? "the new table was closed"
                   : failed("make");
    }
    return "no such case";
  }

  chg::ScratchDir scratch_;
  const chg::Storage* store_ = nullptr;
  Left left_ = Left::kReading;
  int rows_ = 0;
  std::string dir_, table_, before_, before_summary_;
};

TEST_P(ExitWithTableOpen, EndsWithItsStatusAndLeavesTheOldTable) {
  const Ended e = end_in_child([&] { return leave_open(); });
  EXPECT_EQ(e.status, kStatus);
  EXPECT_TRUE(e.output == kLastWords) << "the program's output:\n" << e.output.substr(0, 4000);
  if (left_ == Left::kCreating) {
    EXPECT_EQ(chg::names_in(dir_), std::set<std::string>{}) << "a new table never closed does not appear";
    return;
  }
  EXPECT_EQ(chg::names_in(dir_), std::set<std::string>{"t" + std::string(store_->ext)});
  EXPECT_TRUE(chg::slurp(table_) == before_) << "the table is not the old one";
  EXPECT_EQ(chg::summary(*store_, table_), before_summary_);
  if (chg::is_fits(*store_)) {
    EXPECT_EQ(chg::fitsverify(table_), "");
  }
  EXPECT_EQ(chg::open_through_library(table_), "");
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<const chg::Storage*, Left>>& info) {
  static const char* const kLeft[] = {"Reading", "Changing", "Spilled", "Creating"};
  return std::string(std::get<0>(info.param)->label) + "_" + kLeft[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(AllStorages, ExitWithTableOpen,
                         ::testing::Combine(chg::all_storages(), ::testing::Values(Left::kReading, Left::kChanging,
                                                                                   Left::kSpilled, Left::kCreating)),
                         case_name);

// ---- a child of a program that changes a table ------------------------------

// The table "t<ext>" of storage GetParam(), large enough that its change
// passes a small cache (chg::spill_rows), and the summary of the same
// table once changed.
class ChildOfAWriter : public ::testing::TestWithParam<const chg::Storage*> {
 protected:
  static void SetUpTestSuite() { c_vosinit(); }

  void SetUp() override {
    store_ = GetParam();
    rows_ = chg::spill_rows(*store_);
    for (const char* d : {"t", "ref"}) ::mkdir((scratch_.path() + "/" + d).c_str(), 0755);
    table_ = scratch_.path() + "/t/t" + store_->ext;
    ref_ = scratch_.path() + "/ref/t" + store_->ext;
    ASSERT_TRUE(chg::make_table(table_, *store_, {}, rows_)) << c_voserrmsg();
    before_ = chg::slurp(table_);
    chg::spill(ref_, before_);
    ASSERT_TRUE(chg::change_spilling(ref_, rows_)) << c_voserrmsg();
    after_summary_ = chg::summary(*store_, ref_);
  }

  chg::ScratchDir scratch_;
  const chg::Storage* store_ = nullptr;
  int rows_ = 0;
  std::string table_, ref_, before_, after_summary_;
};

// A child made while the program changes a table, past its cache (part of
// the change is in the table, the rest in the cache), that exits at once:
// made by fork(), or by the clone system call as clone() without
// CLONE_VM makes one (no fork handlers run).  The program has read a
// table before, so the library knows its process id.  The change goes on
// and its close keeps it whole.
TEST_P(ChildOfAWriter, AChildThatExitsLeavesTheChangeToItsParent) {
  TablePtr read = c_tbtopn(ref_.c_str(), TBL_READ_ONLY, nullptr);
  ASSERT_TRUE(chg::ok()) << c_voserrmsg();
  c_tbtclo(read);
  for (const bool by_fork : {true, false}) {
    SCOPED_TRACE(by_fork ? "fork()" : "the clone system call");
    chg::spill(table_, before_);
    int status = -1;
    vos::set_change_cache(chg::kSpillCache);
    const bool changed = chg::change_table(
        table_,
        [&](TablePtr tp) {
          if (!chg::put_x(tp, rows_, -2)) return false;
          std::fflush(nullptr);
          const pid_t pid =
              by_fork ? ::fork() : static_cast<pid_t>(::syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, 0));
          if (pid == 0) std::exit(kStatus);
          ::waitpid(pid, &status, 0);
          return true;
        },
        rows_);
    vos::set_change_cache(0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kStatus) << status;
    EXPECT_TRUE(changed) << c_voserrmsg();
    EXPECT_TRUE(chg::summary(*store_, table_) == after_summary_) << "the change is not whole";
    EXPECT_EQ(chg::names_in(scratch_.path() + "/t"), std::set<std::string>{"t" + std::string(store_->ext)});
  }
}

INSTANTIATE_TEST_SUITE_P(AllStorages, ChildOfAWriter, chg::all_storages(), chg::storage_name);

// ---- a C program -----------------------------------------------------------

// The directories "read", "change" and "new" of a scratch directory: the
// table "t<ext>" of storage GetParam() in the first two (before the
// program), and the program's new table's name in the third; and what the
// changed table and the new table must read once closed, made the same
// way through this process.
class CProgram : public ::testing::TestWithParam<const chg::Storage*> {
 protected:
  static void SetUpTestSuite() { c_vosinit(); }

  void SetUp() override {
    store_ = GetParam();
    name_ = "t" + std::string(store_->ext);
    for (const char* d : {"read", "change", "new", "ref"}) ::mkdir((scratch_.path() + "/" + d).c_str(), 0755);
    read_ = scratch_.path() + "/read/" + name_;
    change_ = scratch_.path() + "/change/" + name_;
    new_ = scratch_.path() + "/new/" + name_;
    ASSERT_TRUE(chg::make_table(read_, *store_)) << c_voserrmsg();
    before_ = chg::slurp(read_);
    chg::spill(change_, before_);
    // The change the program makes, made here on a copy.
    const std::string ref = scratch_.path() + "/ref/" + name_;
    chg::spill(ref, before_);
    TablePtr tp = c_tbtopn(ref.c_str(), TBL_READ_WRITE, nullptr);
    ASSERT_TRUE(chg::ok() && chg::put_x(tp, chg::kRows, -1)) << c_voserrmsg();
    c_tbhadt(tp, "CHANGED", "after");
    c_tbtclo(tp);
    ASSERT_TRUE(chg::ok()) << c_voserrmsg();
    changed_summary_ = chg::summary(*store_, ref);
    ::unlink(ref.c_str());
    ASSERT_TRUE(chg::make_table(ref, *store_, {}, 3)) << c_voserrmsg();
    new_summary_ = chg::summary(*store_, ref);
  }

  Ended run(const char* how, int status) {
    return run_program({EXIT_OPEN_PROG, how, std::to_string(status), std::to_string(store_->type), read_, change_,
                        new_});
  }

  // The table `path` is the one `summary` describes, alone in its directory.
  void expect_table(const std::string& path, const std::string& summary, const char* how) {
    EXPECT_EQ(chg::names_in(path.substr(0, path.rfind('/'))), std::set<std::string>{name_}) << how << ": " << path;
    EXPECT_EQ(chg::summary(*store_, path), summary) << how << ": " << path;
    if (chg::is_fits(*store_)) {
      EXPECT_EQ(chg::fitsverify(path), "") << how;
    }
  }

  chg::ScratchDir scratch_;
  const chg::Storage* store_ = nullptr;
  std::string name_, read_, change_, new_, before_, changed_summary_, new_summary_;
};

TEST_P(CProgram, EndingWithTablesOpenRollsTheirChangesBack) {
  const struct {
    const char* how;
    int status;
  } ends[] = {{"exit", 7}, {"return", 9}};
  for (const auto& end : ends) {
    chg::spill(change_, before_);
    const Ended e = run(end.how, end.status);
    EXPECT_EQ(e.status, end.status) << end.how;
    EXPECT_TRUE(e.output == "ended") << end.how << ": the program's output:\n" << e.output.substr(0, 4000);
    EXPECT_TRUE(chg::slurp(read_) == before_) << end.how << ": the table read changed";
    EXPECT_TRUE(chg::slurp(change_) == before_) << end.how << ": the change was not rolled back";
    expect_table(read_, chg::summary(*store_, change_), end.how);
    expect_table(change_, chg::summary(*store_, read_), end.how);
    EXPECT_EQ(chg::names_in(scratch_.path() + "/new"), std::set<std::string>{}) << end.how;
  }
}

TEST_P(CProgram, TablesClosedInAnAtexitHandlerKeepTheirChanges) {
  const Ended e = run("atexit", 5);
  EXPECT_EQ(e.status, 5);
  EXPECT_TRUE(e.output == "ended") << "the program's output:\n" << e.output.substr(0, 4000);
  EXPECT_TRUE(chg::slurp(read_) == before_);
  expect_table(change_, changed_summary_, "atexit");
  expect_table(new_, new_summary_, "atexit");
}

// A signal that ends the program with its tables open (a change made, a
// new table not closed, a table read) ends it from the signal's handler,
// never through exit(): the handler the program registered with atexit(),
// which would close the tables and keep their changes, does not run.  The
// change is rolled back all the same, the new table never appears, and
// nothing is left beside the tables.  An interrupt ends it with one fatal
// message and status 255 (-1), its buffered output written; SIGTERM and
// SIGHUP end it killed by the signal, silently, as their own action does.
TEST_P(CProgram, ASignalRollsTheChangesBackWithoutTheExitCleanUp) {
  const struct {
    const char* how;
    int status;
    const char* output;  // what the program writes, "" for nothing
  } ends[] = {{"interrupt", 255, "VOS error: Keyboard interrupt (503)\nNo user-posted exception handler!  "
                                 "Aborting...\nended"},
              {"terminate", 128 + SIGTERM, ""},
              {"hangup", 128 + SIGHUP, ""}};
  for (const auto& end : ends) {
    chg::spill(change_, before_);
    const Ended e = run(end.how, 3);
    EXPECT_EQ(e.status, end.status) << end.how;
    EXPECT_TRUE(e.output == end.output) << end.how << ": the program's output:\n" << e.output.substr(0, 4000);
    EXPECT_TRUE(chg::slurp(read_) == before_) << end.how << ": the table read changed";
    EXPECT_TRUE(chg::slurp(change_) == before_) << end.how << ": the change was not rolled back";
    expect_table(change_, chg::summary(*store_, read_), end.how);
    EXPECT_EQ(chg::names_in(scratch_.path() + "/new"), std::set<std::string>{}) << end.how;
  }
}

INSTANTIATE_TEST_SUITE_P(AllStorages, CProgram, chg::all_storages(), chg::storage_name);

}  // namespace
