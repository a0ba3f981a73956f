// A new table made by a program that changes its credentials between its
// making and its close, as a program does that opens its outputs and then
// drops privileges: setuid, setgid, setgroups or capset, each to the ids
// and capabilities it has (from Linux 6.10 that takes from the process the
// link by descriptor its new file's making found open; docs/locking.md,
// "New tables").  Through the c_ entry points: c_tbtopn(NEW_FILE), the
// columns, c_tbtcre, puts, a keyword, the change, c_tbtclo; for the
// row-ordered, column-ordered and FITS tables, whose file is made before
// the close.
#include <fcntl.h>
#include <gtest/gtest.h>

#include "lib/halvo/testing/change_testutil.h"
#include "platform/vos/testing/fault.h"
#include "testbed/scratch/credentials.h"
#include "testbed/scratch/no_proc.h"

namespace {

using quorel_testing::Change;

class NewTableAfterCredentials : public ::testing::TestWithParam<const chg::Storage*> {
 protected:
  static void SetUpTestSuite() { c_vosinit(); }
  chg::ScratchDir scratch_;
};

// The table is made whole (status 0; the independent reader finds the
// table a program that changed nothing makes, and nothing beside it)
// wherever another way to link it is open: through /proc where it is a
// proc file system, by its temporary name on a file system without
// unnamed files (through the fault layer).  An unnamed file without /proc
// cannot be linked: the close fails with 1204, saying that the system
// refused the link by its descriptor and why, and nothing is made (where
// the system let the writer link by its descriptor before the change:
// elsewhere its making found no such link open and took a temporary name).
// As the super-user without CAP_DAC_READ_SEARCH (as most container
// runtimes start it) and as an ordinary user (who keeps CAP_SETGID for
// setgroups, which it may not call without); with and without /proc (a
// mount namespace with an empty file system over it).  Each change is
// made in a child, which ends with it.
TEST_P(NewTableAfterCredentials, IsMadeWholeWhereAWayToLinkItIsOpen) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the super-user to hide /proc and become another user";
  constexpr uid_t kOwner = 4271;
  constexpr int kNotSetUp = 90;
  const chg::Storage& store = *GetParam();
  const std::string name = "t" + std::string(store.ext), model = scratch_.path() + "/model/" + name;
  ASSERT_EQ(::mkdir((scratch_.path() + "/model").c_str(), 0755), 0);
  ASSERT_TRUE(chg::make_table(model, store)) << c_voserrmsg();
  const std::string want = chg::summary(store, model);
  ASSERT_EQ(::chmod(scratch_.path().c_str(), 0755), 0);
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
            // Whether the system lets this process link an unnamed file
            // by its descriptor.
            bool descriptor = false;
            if (const int fd = ::open(d.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); fd >= 0) {
              descriptor = ::linkat(fd, "", AT_FDCWD, (d + "/.").c_str(), AT_EMPTY_PATH) != 0 && errno == EEXIST;
              ::close(fd);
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
            chg::spill(said, std::to_string(descriptor) + " " + std::to_string(chg::first_failure_code()) + " " +
                                 chg::first_failure());
            return made ? 0 : 1;
          });
          const std::string told = chg::slurp(said);
          if (ran == quorel_testing::kNoProcRefused) GTEST_SKIP() << "cannot hide /proc here: " << told;
          ASSERT_NE(ran, kNotSetUp) << told;
          const bool refused = !proc && unnamed && told.rfind("1 ", 0) == 0;
          if (refused) {
            EXPECT_EQ(ran, 1) << "the table was made";
            EXPECT_EQ(told, "1 1204 Cannot close file (" + table +
                                "): cannot give it its name: the system refused to link it by its descriptor (No "
                                "such file or directory: the process's credentials changed after the file was "
                                "made), and no proc file system is at /proc to link it through");
            EXPECT_EQ(chg::names_in(d), std::set<std::string>{}) << "something was left";
            continue;
          }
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

// The binary and FITS storage types make their file as the table is
// made; a text table's file is made as it is closed (it is written whole
// then), after any change of the program's credentials before it.
INSTANTIATE_TEST_SUITE_P(MadeBeforeTheClose, NewTableAfterCredentials,
                         ::testing::Values(&chg::kStorages[0], &chg::kStorages[1], &chg::kStorages[2]),
                         chg::storage_name);

}  // namespace
