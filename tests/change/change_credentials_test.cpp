// A new table made by a program that changes its credentials between its
// making and its close, as a program does that opens its outputs and then
// drops privileges: setuid, setgid, setgroups or capset, each to the ids
// and capabilities it has (from Linux 6.10 that takes from the process the
// link by descriptor its new file's making found open; docs/locking.md,
// "New tables").  Through the c_ entry points: c_tbtopn(NEW_FILE), the
// columns, c_tbtcre, puts, a keyword, the change, c_tbtclo; for the
// row-ordered, column-ordered and FITS tables, whose file is made before
// the close.  And a set-user-ID program of the super-user that makes a
// new table and drops to the user who runs it before the close, whose
// table is copied for that user (each call of that close failed in turn
// too).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "lib/halvo/testing/change_testutil.h"
#include "platform/vos/testing/fault.h"
#include "platform/vos/testing/set_user_id_links.h"
#include "testbed/scratch/credentials.h"
#include "testbed/scratch/no_proc.h"

namespace {

using quorel_testing::Change;

class NewTableAfterCredentials : public ::testing::TestWithParam<const chg::Storage*> {
 protected:
  static void SetUpTestSuite() { c_vosinit(); }
  // Makes the table of `store` as a program that changes nothing makes it
  // (in model/ of the scratch folder, which anybody may then enter): its
  // name into name_, what the independent reader finds of it into want_.
  void make_model(const chg::Storage& store) {
    name_ = "t" + std::string(store.ext);
    const std::string model = scratch_.path() + "/model/" + name_;
    ASSERT_EQ(::mkdir((scratch_.path() + "/model").c_str(), 0755), 0);
    ASSERT_TRUE(chg::make_table(model, store)) << c_voserrmsg();
    want_ = chg::summary(store, model);
    ASSERT_EQ(::chmod(scratch_.path().c_str(), 0755), 0);
  }
  chg::ScratchDir scratch_;
  std::string name_, want_;
};

// The table is made whole (status 0; the independent reader finds the
// table a program that changed nothing makes, and nothing beside it),
// owned by the writer: through /proc where it is a proc file system, by
// its temporary name on a file system without unnamed files (through the
// fault layer), and an unnamed file without /proc by its copy made under
// the program's present credentials.  As the super-user without
// CAP_DAC_READ_SEARCH (as most container runtimes start it) and as an
// ordinary user (who keeps CAP_SETGID for setgroups, which it may not
// call without); with and without /proc (a mount namespace with an empty
// file system over it).  Each change is made in a child, which ends with
// it.
TEST_P(NewTableAfterCredentials, IsMadeWholeAfterEachChange) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the super-user to hide /proc and become another user";
  constexpr uid_t kOwner = 4271;
  constexpr int kNotSetUp = 90;
  const chg::Storage& store = *GetParam();
  ASSERT_NO_FATAL_FAILURE(make_model(store));
  const std::string& name = name_;
  const std::string& want = want_;
  for (const uid_t user : {uid_t{0}, kOwner}) {
    for (const Change change : quorel_testing::kChanges) {
      for (const bool proc : {true, false}) {
        for (const bool unnamed : {true, false}) {
          const std::string what =
              std::string(user == 0 ? "the super-user without CAP_DAC_READ_SEARCH" : "an ordinary user") + ", " +
              quorel_testing::change_name(change) + (proc ? ", /proc" : ", no /proc") +
              (unnamed ? ", files without a name" : ", temporary names");
          SCOPED_TRACE(what);
          const std::string d = scratch_.path() + "/" + std::to_string(user) + quorel_testing::change_name(change) +
                                (proc ? "p" : "") + (unnamed ? "u" : "n"),
                            table = d + "/" + name, said = d + ".said";
          ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
          ASSERT_EQ(::chown(d.c_str(), user, user), 0);
          chg::spill(said, "");  // the child's to write, whoever it becomes
          ASSERT_EQ(::chown(said.c_str(), user, user), 0);
          const int ran = chg::in_child([&] {
            if (!proc) {
              const std::string why = quorel_testing::hide_proc();
              if (!why.empty()) {
                chg::spill(said, why);
                return quorel_testing::kNoProcRefused;
              }
            }
            const std::string set_up = user == 0 ? quorel_testing::drop_read_search()
                                                 : quorel_testing::become(user, change == Change::Setgroups);
            if (!set_up.empty()) {
              chg::spill(said, set_up);
              return kNotSetUp;
            }
            vos_test::fault::Plan plan;
            plan.no_unnamed_files = !unnamed;
            vos_test::fault::arm(plan);
            std::string changed;
            chg::first_failure().clear();
            chg::first_failure_code() = 0;
            const bool made = chg::make_table(table, store, [&] { changed = quorel_testing::change_to_same(change); });
            vos_test::fault::disarm();
            if (!changed.empty()) {
              chg::spill(said, "the change was refused: " + changed);
              return kNotSetUp;
            }
            chg::spill(said, std::to_string(chg::first_failure_code()) + " " + chg::first_failure());
            return made ? 0 : 1;
          });
          const std::string told = chg::slurp(said);
          if (ran == quorel_testing::kNoProcRefused) GTEST_SKIP() << "cannot hide /proc here: " << told;
          ASSERT_NE(ran, kNotSetUp) << told;
          EXPECT_EQ(ran, 0) << "the table was not made: " << told;
          EXPECT_EQ(chg::summary(store, table), want);
          if (chg::is_fits(store)) {
            EXPECT_EQ(chg::fitsverify(table), "");
          }
          EXPECT_EQ(chg::stat_of(table).st_uid, user);
          EXPECT_EQ(chg::names_in(d), std::set<std::string>{name});
        }
      }
    }
  }
}

// ---- a set-user-ID program of the super-user that drops to its user ----

// The user who runs it, and a group it is a member of (not its own).
constexpr uid_t kUser = 4271;
constexpr gid_t kGroup = 4272;
// A child's exit code when it could not set itself up.
constexpr int kChildNotSetUp = 90;
// The umask the program makes its table under, the mode that gives, and
// the umask it takes after it drops to its user, before the close.
constexpr mode_t kUmask = 027;
constexpr mode_t kMadeMode = 0666 & ~kUmask;
constexpr mode_t kLaterUmask = 077;

// The folders the user finds the table in, none its own: one it may write
// as a member of its group, a sticky one anybody may write, and one it
// may not write.
struct Folder {
  const char* what;
  const char* tag;  // in the folder's name
  mode_t mode;
  gid_t group;
  bool writable;
};
constexpr Folder kFolders[] = {{"a group-writable folder", "g", 0770, kGroup, true},
                               {"a sticky folder", "s", 01777, 0, true},
                               {"a folder the user may not write", "r", 0755, 0, false}};

// How the program's run went: its exit code (0: the table was made
// without a failure; kChildNotSetUp, quorel_testing::kNoProcRefused), the
// code and message of the first call that failed (or why the child could
// not set itself up), the write seam's calls from the drop on, the one
// the plan failed first and the system's reason it failed with.
struct Outcome {
  int exit = -1;
  int code = 0;
  long calls = 0;
  std::string failed, reason, message;
};

// The folder `d` made afresh, the super-user's, as `f` says, and the file
// `said` beside it that a child writes as the user.
void fresh_folder(const std::string& d, const Folder& f, const std::string& said) {
  ASSERT_EQ(::mkdir(d.c_str(), 0700), 0);
  ASSERT_EQ(::chown(d.c_str(), 0, f.group), 0);
  ASSERT_EQ(::chmod(d.c_str(), f.mode), 0);
  chg::spill(said, "");
  ASSERT_EQ(::chown(said.c_str(), kUser, kUser), 0);
}

// In a child (without /proc unless `proc`): a set-user-ID program of the
// super-user that kUser runs makes the table `table` of storage `store`
// (an unnamed file unless `named`: then under a temporary name, as on a
// file system without unnamed files; linked by its descriptor only where
// `by_descriptor`, else as on a system that lets only the privileged),
// drops to its user by `drop` just before the close, takes the umask
// kLaterUmask and closes the table with `plan` in force from the drop on.
// `said` carries its words back.
Outcome made_then_dropped(const std::string& table, const chg::Storage& store, bool proc, bool named,
                      bool by_descriptor, quorel_testing::Drop drop, vos_test::fault::Plan plan,
                      const std::string& said) {
  namespace fault = vos_test::fault;
  Outcome r;
  plan.no_unnamed_files = named;
  plan.no_link_by_descriptor = !by_descriptor;
  r.exit = chg::in_child([&] {
    if (!proc) {
      const std::string why = quorel_testing::hide_proc();
      if (!why.empty()) {
        chg::spill(said, "0 0 -\n\n" + why);
        return quorel_testing::kNoProcRefused;
      }
    }
    const std::string set_up = quorel_testing::run_set_user_id(kUser, kUser, {kGroup});
    if (!set_up.empty()) {
      chg::spill(said, "0 0 -\n\n" + set_up);
      return kChildNotSetUp;
    }
    ::umask(kUmask);
    fault::Plan making;
    making.no_unnamed_files = named;
    making.no_link_by_descriptor = !by_descriptor;
    fault::arm(making);
    std::string refused;
    chg::first_failure().clear();
    chg::first_failure_code() = 0;
    const bool made = chg::make_table(table, store, [&] {
      refused = quorel_testing::drop_privileges(drop);
      ::umask(kLaterUmask);
      fault::arm(plan);
    });
    fault::disarm();
    if (!refused.empty()) {
      chg::spill(said, "0 0 -\n\ncould not drop to the user: " + refused);
      return kChildNotSetUp;
    }
    chg::spill(said, std::to_string(chg::first_failure_code()) + " " + std::to_string(fault::calls()) + " " +
                         (fault::failed_call().empty() ? "-" : fault::failed_call()) + "\n" +
                         fault::failed_reason() + "\n" + chg::first_failure());
    return made ? 0 : 1;
  });
  std::istringstream in(chg::slurp(said));
  in >> r.code >> r.calls >> r.failed;
  in.ignore(1);
  std::getline(in, r.reason);
  std::getline(in, r.message, '\0');
  return r;
}

// The entries of `dir` that are temporary names of `name`.
std::vector<std::string> temporaries(const std::string& dir, const std::string& name) {
  std::vector<std::string> found;
  for (const std::string& n : chg::names_in(dir))
    if (n.rfind(name + ".new-", 0) == 0) found.push_back(n);
  return found;
}

// Such a program's table, made under the super-user's credentials, is
// refused every link after the drop (by its descriptor: its credentials
// changed; through /proc and by its temporary name: the super-user's
// file, which the user may not write, where the system protects links
// so).  In a folder the user may write (a sticky one, a group-writable
// one) it is made whole all the same (status 0): a copy made under the
// user's credentials is linked at the name; the independent reader finds
// the table a program that changed nothing makes, fitsverify finds a
// FITS table sound, the table is the user's, with the mode the umask at
// its making gave, and nothing else is left (but the super-user's
// temporary name in a sticky folder, which the user may not remove: the
// close says so with 1213, the table whole at its name).  In a folder the
// user may not write the close fails with 1204, saying which links the
// system refused and why and that the copy could not be made there, and
// nothing is at the name.  With /proc and without; the table made
// without a name and under a temporary name, and on a system that lets
// only the privileged link a file by its descriptor (what is refused
// follows what the making found open on the system the test runs on);
// dropped by setuid(getuid()) and by setresuid to the user's ids.
TEST_P(NewTableAfterCredentials, OfASetUserIdProgramIsTheUsersAfterItDrops) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the super-user to hide /proc and become another user";
  const chg::Storage& store = *GetParam();
  ASSERT_NO_FATAL_FAILURE(make_model(store));
  const std::string& name = name_;
  const std::string& want = want_;
  // Where the system does not protect links, /proc links the super-user's
  // file for the user as it is: only the rows without /proc hold then.
  std::vector<bool> procs = {false};
  if (quorel_testing::links_protected()) procs.push_back(true);
  const vos_test::SystemLinks sys = vos_test::system_links(scratch_.path());
  for (const Folder& folder : kFolders) {
    for (const bool proc : procs) {
      for (const vos_test::Ways& ways : vos_test::kWays) {
        for (const quorel_testing::Drop drop : quorel_testing::kDrops) {
          SCOPED_TRACE(std::string(folder.what) + (proc ? ", /proc, " : ", no /proc, ") + ways.what + ", " +
                       quorel_testing::drop_name(drop));
          const std::string d = scratch_.path() + "/" + folder.tag + (proc ? "p" : "") + ways.tag +
                                (drop == quorel_testing::Drop::Setuid ? "1" : "3"),
                            table = d + "/" + name, said = d + ".said";
          fresh_folder(d, folder, said);
          const Outcome r =
              made_then_dropped(table, store, proc, !ways.unnamed, ways.by_descriptor, drop, {}, said);
          const vos_test::Made made = vos_test::made_as(sys, ways, proc);
          if (r.exit == quorel_testing::kNoProcRefused) GTEST_SKIP() << "cannot hide /proc here: " << r.message;
          ASSERT_NE(r.exit, kChildNotSetUp) << r.message;
          const std::vector<std::string> temps = temporaries(d, name);
          if (!folder.writable) {
            EXPECT_EQ(r.exit, 1) << "the table was made";
            EXPECT_EQ(std::to_string(r.code) + " " + r.message,
                      "1204 Cannot close file (" + table + "): cannot give it its name: " +
                          vos_test::refused_links(made, proc) +
                          "; and its copy under the process's present credentials failed: cannot make a file in "
                          "the directory (" + d + "): Permission denied");
            EXPECT_NE(::access(table.c_str(), F_OK), 0) << "the table is there";
            // The super-user's temporary name, which the user may not remove.
            EXPECT_EQ(temps.size(), made.unnamed ? 0u : 1u);
            continue;
          }
          const bool kept_temporary = !made.unnamed && folder.mode == 01777;
          if (kept_temporary) {
            EXPECT_EQ(r.code, TBL_ERR_KEPT) << r.message;
            const std::string start = "File written (" + table + "), but cannot remove the temporary name (" + d +
                                      "/" + name + ".new-";
            EXPECT_EQ(r.message.rfind(start, 0), 0u) << r.message;
            EXPECT_NE(r.message.find(") of the file it was copied from: Operation not permitted"), std::string::npos)
                << r.message;
          } else {
            EXPECT_EQ(r.exit, 0) << "the table was not made: " << r.message;
          }
          EXPECT_EQ(chg::summary(store, table), want);
          if (chg::is_fits(store)) {
            EXPECT_EQ(chg::fitsverify(table), "");
          }
          const struct stat at = chg::stat_of(table);
          EXPECT_TRUE(at.st_uid == kUser && at.st_gid == kUser && at.st_nlink == 1u) << "the user's table";
          EXPECT_EQ(at.st_mode & 07777, kMadeMode);
          ASSERT_EQ(temps.size(), kept_temporary ? 1u : 0u);
          EXPECT_EQ(chg::names_in(d).size(), 1 + temps.size()) << "something else was left";
          if (kept_temporary) {
            EXPECT_EQ(chg::stat_of(d + "/" + temps[0]).st_uid, 0u) << "the super-user's temporary";
          }
        }
      }
    }
  }
}

// Each call of the close of such a program's table (from its drop on)
// failed in turn, the table made without a name and under a temporary
// name, in a group-writable folder: the failure of a call before the copy
// is at its name fails the close (1204), naming the table and the
// system's reason, and leaves nothing (no table, no temporary, no copy);
// one after it (the folder's sync, a temporary name's removal, the close
// itself) leaves the table whole at its name, the user's, and says so
// (1213: "File written (...), but" and the system's reason), with nothing
// else beside it but a temporary name whose removal failed.
TEST_P(NewTableAfterCredentials, OfASetUserIdProgramIsWholeOrNoneWhateverCallFails) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the super-user to become another user";
  const chg::Storage& store = *GetParam();
  ASSERT_NO_FATAL_FAILURE(make_model(store));
  const std::string& name = name_;
  const std::string& want = want_;
  const bool proc = quorel_testing::links_protected();  // else /proc links the file as it is: no copy
  int runs = 0;
  for (const bool named : {false, true}) {
    vos_test::fault::Plan plan;
    auto run = [&](const std::string& label) {
      const std::string d = scratch_.path() + "/" + std::to_string(++runs), table = d + "/" + name,
                        said = d + ".said";
      fresh_folder(d, kFolders[0], said);
      return std::tuple{made_then_dropped(table, store, proc, named, true, quorel_testing::Drop::Setuid, plan, said), d,
                        table, label};
    };
    const auto [clean, clean_dir, clean_table, clean_label] = run("no call failed");
    ASSERT_EQ(clean.exit, 0) << clean.message;
    ASSERT_EQ(chg::stat_of(clean_table).st_uid, kUser) << "the table was not copied";
    for (long k = 1; k <= clean.calls; ++k) {
      plan.fail_at = k;
      const auto [r, d, table, when] = run(std::string(named ? "a temporary name" : "no name") + ", call " +
                                           std::to_string(k) + " of " + std::to_string(clean.calls));
      SCOPED_TRACE(when + " (" + r.failed + ") failed: " + r.message);
      ASSERT_EQ(r.exit, 1) << "a failed call was not reported";
      EXPECT_NE(r.message.find(r.reason), std::string::npos) << "the message gives the system's reason";
      EXPECT_NE(r.message.find(table), std::string::npos) << "the message names the table";
      const std::vector<std::string> temps = temporaries(d, name);
      if (r.code == TBL_ERR_KEPT) {
        EXPECT_EQ(r.message.rfind("File written (" + table + "), but ", 0), 0u);
        EXPECT_EQ(chg::summary(store, table), want);
        EXPECT_EQ(chg::stat_of(table).st_uid, kUser);
        EXPECT_EQ(temps.size(), r.failed == "unlink" ? 1u : 0u) << "a temporary name was left";
        EXPECT_EQ(chg::names_in(d).size(), 1 + temps.size()) << "something else was left";
      } else {
        EXPECT_EQ(r.code, 1204);
        EXPECT_EQ(chg::names_in(d), std::set<std::string>{}) << "something was left";
      }
      if (HasFailure()) return;
    }
  }
}

// The binary and FITS storage types make their file as the table is
// made; a text table's file is made as it is closed (it is written whole
// then), after any change of the program's credentials before it.
INSTANTIATE_TEST_SUITE_P(MadeBeforeTheClose, NewTableAfterCredentials,
                         ::testing::Values(&chg::kStorages[0], &chg::kStorages[1], &chg::kStorages[2]),
                         chg::storage_name);

}  // namespace
