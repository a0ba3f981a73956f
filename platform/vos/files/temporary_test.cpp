// New files made under a temporary name (a file system without unnamed
// files, or a system that cannot link an unnamed file: both through the
// fault layer, and a namespace without /proc): the file that appears at
// the name is the one its writer wrote, whatever another user does to the
// temporary name meanwhile, and nothing else ever appears there; a
// temporary name never blocks its writer, also in a pid namespace, and
// fits the directory's limit on a name; the next writer that makes one
// removes what dead writers left, and nothing else (no table is taken for
// a temporary), whatever their umask; as the super-user and as an
// ordinary owner with a second user in the folder's group, in a folder of
// its own, a sticky one and a group-writable one (docs/locking.md, "New
// tables").
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/vos/files/place.h"
#include "platform/vos/files/temporary.h"
#include "platform/vos/testing/fault.h"
#include "platform/vos/testing/scratch_files_test.h"
#include "testbed/scratch/child_wait.h"
#include "testbed/scratch/no_proc.h"
#include "vos/error.h"
#include "vos/osio.h"
#include "vos/files.h"

namespace {

namespace fault = vos_test::fault;
using vos_test::names_in;
using vos_test::slurp;

// The second user, and a group it is a member of (not its own); and an
// ordinary owner of tables, a member of that group too.
constexpr uid_t kOther = 65534;
constexpr gid_t kGroup = 4272;
constexpr uid_t kOwner = 4271;

// The byte of the writer's lock (RESERVED), far past the end of the file.
constexpr off_t kReservedByte = (static_cast<off_t>(1) << 62) + 2;

// What a child ran as: the user and its groups.
struct Who {
  uid_t uid = 0;
  std::vector<gid_t> groups;
};

// Runs `body` in a child as `who`: its exit status as a shell shows it (99
// when it could not become `who`).
int in_child_as(const Who& who, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (who.uid != ::geteuid() &&
        (::setgroups(who.groups.size(), who.groups.data()) != 0 || ::setgid(who.uid) != 0 || ::setuid(who.uid) != 0))
      ::_exit(99);
    int code = 0;
    try {
      code = body();
    } catch (...) {
      code = 98;
    }
    ::_exit(code);
  }
  if (child < 0) return -1;
  const quorel_testing::Reaped r = quorel_testing::reap(child, quorel_testing::child_deadline());
  return r.killed ? -2 : r.shown();
}

// Runs `body` in a child as `who`, as in_child_as, and gives back what it
// said (`said`): its exit status, or 99 when it could not become `who`.
int in_child_saying(const Who& who, std::string& said, const std::function<int(std::string&)>& body) {
  int pipefd[2];
  if (::pipe(pipefd) != 0) return -1;
  const int code = in_child_as(who, [&]() -> int {
    ::close(pipefd[0]);
    std::string text;
    const int r = body(text);
    (void)!::write(pipefd[1], text.data(), text.size());
    return r;
  });
  ::close(pipefd[1]);
  said.clear();
  char buf[512];
  for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
  ::close(pipefd[0]);
  return code;
}

// Another user's program, started before the writer it meets: each time
// a process that holds it asks (ask(), from the test or from a writer it
// started afterwards, in a seam at a chosen moment), it does the act
// asked for as `who` and answers how it went.
class Hostile {
 public:
  using Act = std::function<int(int what)>;
  Hostile(const Who& who, const Act& act) {
    if (::pipe(ask_) != 0 || ::pipe(answer_) != 0) ADD_FAILURE() << "pipe";
    child_ = ::fork();
    if (child_ == 0) {
      ::close(ask_[1]);
      ::close(answer_[0]);
      const bool became = ::setgroups(who.groups.size(), who.groups.data()) == 0 && ::setgid(who.uid) == 0 &&
                          ::setuid(who.uid) == 0;
      for (unsigned char what; ::read(ask_[0], &what, 1) == 1;) {
        const unsigned char r = became ? static_cast<unsigned char>(act(what)) : 99;
        if (::write(answer_[1], &r, 1) != 1) break;
      }
      ::_exit(0);
    }
    ::close(ask_[0]);
    ::close(answer_[1]);
  }
  Hostile(const Hostile&) = delete;
  Hostile& operator=(const Hostile&) = delete;
  ~Hostile() {
    ::close(ask_[1]);
    if (child_ > 0) quorel_testing::reap(child_, quorel_testing::child_deadline());
    ::close(answer_[0]);
  }
  // Has it do `what`: its answer (-1 when it does not answer).
  int ask(int what) const {
    const unsigned char w = static_cast<unsigned char>(what);
    unsigned char r = 0;
    if (::write(ask_[1], &w, 1) != 1 || ::read(answer_[0], &r, 1) != 1) return -1;
    return r;
  }

 private:
  int ask_[2] = {-1, -1}, answer_[2] = {-1, -1};
  pid_t child_ = -1;
};

// Another program holding the writer's lock on the file at `path` until
// the end of its scope.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path) {
    if (::pipe(ready_) != 0 || ::pipe(go_) != 0) ADD_FAILURE() << "pipe";
    child_ = ::fork();
    if (child_ == 0) {
      const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = kReservedByte;
      fl.l_len = 1;
      char c = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 'y' : 'n';
      (void)!::write(ready_[1], &c, 1);
      (void)!::read(go_[0], &c, 1);
      ::_exit(0);
    }
    char c = 'n';
    if (child_ < 0 || ::read(ready_[0], &c, 1) != 1 || c != 'y') ADD_FAILURE() << "no lock held on " << path;
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  ~LockHolder() {
    (void)!::write(go_[1], "g", 1);
    if (child_ > 0) quorel_testing::reap(child_, quorel_testing::child_deadline());
    for (int fd : {ready_[0], ready_[1], go_[0], go_[1]}) ::close(fd);
  }

 private:
  int ready_[2] = {-1, -1}, go_[2] = {-1, -1};
  pid_t child_ = -1;
};

// The temporary name of `name` (in a folder of the usual limit on a name)
// whose drawn digits are `n`.
std::string temporary(const std::string& name, unsigned long long n) {
  return vos::fio::temporary_name(vos::fio::temporary_stem(name, NAME_MAX), n);
}

// `n` as 16 lower-case hex digits.
std::string hex16(unsigned long long n) {
  char s[17];
  std::snprintf(s, sizeof s, "%016llx", n);
  return s;
}

class TemporaryNames : public vos_test::OldAndNewFile {
 protected:
  void TearDown() override {
    fault::disarm();
    OldAndNewFile::TearDown();
  }

  // The entries of `dir` that begin with `prefix`.
  static std::vector<std::string> starting(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> v;
    for (const std::string& n : names_in(dir))
      if (n.rfind(prefix, 0) == 0) v.push_back(n);
    return v;
  }

  static struct stat lstat_of(const std::string& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st;
  }

  // A new file at `name` of the new bytes, made with `plan` in force
  // (`between`: run after the write, before the close): the code and
  // message of the error it meets (0, "" when none).
  std::pair<int, std::string> made(const std::string& name, const fault::Plan& plan,
                                   const std::function<void()>& between = [] {}) {
    return fault::outcome([&] {
      fault::arm(plan);
      const int fd = vos::open_staged(name, vos::BINARY_FILE);
      vos::write(fd, new_.data(), static_cast<long>(new_.size() / 2));
      vos::flush(fd);
      between();
      vos::close(fd);
    });
  }

  static fault::Plan unnamed(bool tmpfile, bool proc = true, bool descriptor = true) {
    fault::Plan plan;
    plan.no_unnamed_files = !tmpfile;
    plan.no_proc = !proc;
    plan.no_link_by_descriptor = !descriptor;
    return plan;
  }

  // Makes the folder `d` afresh: owned by `owner` and `group`, of `mode`.
  static void fresh_folder(const std::string& d, uid_t owner, gid_t group, mode_t mode) {
    quorel_testing::remove_scratch_dir(d);
    ASSERT_EQ(::mkdir(d.c_str(), 0700), 0);
    ASSERT_EQ(::chown(d.c_str(), owner, group), 0);
    ASSERT_EQ(::chmod(d.c_str(), mode), 0);
  }
};

// The writers a test runs as: the super-user and an ordinary owner, when
// the test runs as the super-user; else the user it runs as.
std::vector<Who> writers_here() {
  if (::geteuid() == 0) return {Who{0, {}}, Who{kOwner, {kGroup}}};
  return {Who{::geteuid(), {}}};
}

// The group a folder of `who`'s own is given.
gid_t group_of(const Who& who) { return who.uid == ::geteuid() ? ::getegid() : who.uid; }

// The link seam in force before the test's own, and the moment it acts at:
// the link of a new file at the name `g_at_link_name`.
vos::osio::Ops g_under;
std::string g_at_link_name;
std::function<void()> g_at_link;

// The seam in force with g_at_link run just before that link.
void act_at_link(const std::string& name, const std::function<void()>& act) {
  g_under = vos::osio::ops();
  g_at_link_name = name;
  g_at_link = act;
  vos::osio::Ops ops = g_under;
  ops.link = [](int fd, const char* from, int td, const char* to) -> int {
    if (g_at_link && g_at_link_name == to) g_at_link();
    return g_under.link(fd, from, td, to);
  };
  vos::osio::replace(ops);
}

// A new file is made under a temporary name that anybody who may write a
// group-writable folder can rename: without unnamed files, and where an
// unnamed file could be linked neither by its descriptor nor through
// /proc.  Whatever a second user in the folder's group does to that name
// (between the write and the close, or at the very moment of the close's
// link), the name only ever gets the file its writer wrote, whole: the
// file is linked by its descriptor, or through /proc, whatever is at its
// temporary name by now; a file that lost its last name is not linked at
// all (never anything at its temporary name instead); linked by its
// temporary name, the name is checked to hold the file written and
// freed again when it does not.  A temporary name renamed to the name
// itself is the file written at its name (the close succeeds); a name
// taken meanwhile fails the close ("File already exists") and stays the
// other's.  The writer's private file never gets another name.  As the
// super-user and as an ordinary owner; in a sticky folder the other user
// cannot rename the temporary; with unnamed files there is none.
TEST_F(TemporaryNames, ANewFileAppearsOnlyAsTheFileItsWriterWrote) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the super-user to become other users";
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  const std::string shared = path("shared"), table = shared + "/t.tab", stolen = shared + "/stolen",
                    aside = shared + "/aside";
  // The other user's acts, each on the one temporary name in the folder.
  enum Act { kNothing, kSwapForLink, kSwapForOwn, kOverAtLink, kGiveTheName, kTakeTheName };
  const struct Writer {
    const char* what;
    Who who;
  } writers[] = {{"the super-user", {0, {}}}, {"an ordinary owner", {kOwner, {kGroup}}}};
  const struct Folder {
    const char* what;
    mode_t mode;
    gid_t group;
  } folders[] = {{"group-writable", 0770, kGroup}, {"sticky", 01777, 0}};
  // How the file is linked: by its descriptor, through /proc, by its
  // temporary name; "unnamed" where it has none.
  enum class Linked { Unnamed, Descriptor, Proc, Name };
  const struct Seam {
    const char* what;
    bool tmpfile, proc, descriptor;
    Linked linked;
  } seams[] = {
      {"unnamed files", true, true, true, Linked::Unnamed},
      {"unnamed files, no /proc", true, false, true, Linked::Unnamed},
      {"unnamed files, no /proc, no link by descriptor", true, false, false, Linked::Name},
      {"temporary names", false, true, true, Linked::Descriptor},
      {"temporary names, no link by descriptor", false, true, false, Linked::Proc},
      {"temporary names, no /proc", false, false, true, Linked::Descriptor},
      {"temporary names, no /proc, no link by descriptor", false, false, false, Linked::Name},
  };
  const struct {
    const char* what;
    Act act;
    bool at_link;  // at the close's link (else before the close)
  } acts[] = {{"nothing", kNothing, false},
              {"a link to a private file at the temporary name", kSwapForLink, false},
              {"the user's own file at the temporary name", kSwapForOwn, false},
              {"the user's own file over the temporary name, then a link, at the link", kOverAtLink, true},
              {"the temporary name renamed to the name", kGiveTheName, false},
              {"the user's own file at the name", kTakeTheName, false}};
  for (const Writer& writer : writers) {
    const uid_t me = writer.who.uid;
    const std::string priv = path(std::string("private-") + std::to_string(me)), secret = priv + "/secret";
    quorel_testing::remove_scratch_dir(priv);
    ASSERT_EQ(::mkdir(priv.c_str(), 0700), 0);
    put(secret, "the writer's own");
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    ASSERT_EQ(::chown(secret.c_str(), me, me), 0);
    ASSERT_EQ(::chown(priv.c_str(), me, me), 0);
    const Who other{kOther, {kGroup}};
    auto own_file = [](const std::string& at) {
      const int fd = ::open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      return fd >= 0 && ::write(fd, "the user's", 10) == 10 && ::close(fd) == 0;
    };
    const Hostile hostile(other, [&](int what) -> int {
      if (what == kNothing) return 0;
      if (what == kTakeTheName) return own_file(table) ? 0 : 1;
      const std::vector<std::string> temps = starting(shared, "t.tab.new-");
      if (temps.size() != 1) return 10;  // no temporary name
      const std::string temp = shared + "/" + temps[0];
      switch (what) {
        case kSwapForLink:
        case kSwapForOwn:
          if (::rename(temp.c_str(), stolen.c_str()) != 0) return 11;  // not the user's to rename
          if (what == kSwapForLink) return ::symlink(secret.c_str(), temp.c_str()) == 0 ? 0 : 1;
          return own_file(temp) ? 0 : 1;
        case kOverAtLink:
          // Its own file renamed over the temporary (whose file loses its
          // last name), then that name exchanged with a link.
          if (!own_file(aside)) return 1;
          if (::rename(aside.c_str(), temp.c_str()) != 0) return 11;
          if (::symlink(secret.c_str(), aside.c_str()) != 0) return 1;
          return ::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, temp.c_str(), RENAME_EXCHANGE) == 0 ? 0 : 1;
        case kGiveTheName: return ::rename(temp.c_str(), table.c_str()) == 0 ? 0 : 11;
      }
      return 1;
    });
    for (const Folder& folder : folders) {
      for (const Seam& seam : seams) {
        for (const auto& a : acts) {
          SCOPED_TRACE(std::string(writer.what) + ", " + folder.what + ", " + seam.what + ": " + a.what);
          fresh_folder(shared, 0, folder.group, folder.mode);
          int acted = -1;
          std::string said;
          const int ran = in_child_saying(writer.who, said, [&](std::string& out) -> int {
            const auto [code, why] = made(table, unnamed(seam.tmpfile, seam.proc, seam.descriptor), [&] {
              if (a.at_link) act_at_link("t.tab", [&] { acted = hostile.ask(a.act); });
              else acted = hostile.ask(a.act);
            });
            g_at_link = nullptr;
            out = std::to_string(code) + " " + std::to_string(acted) + " " + why;
            return 0;
          });
          ASSERT_EQ(ran, 0) << said;
          int code = -1;
          std::istringstream in(said);
          in >> code >> acted;
          std::string why;
          std::getline(in >> std::ws, why);
          const bool on_temp = a.act != kNothing && a.act != kTakeTheName;
          const bool named = seam.linked != Linked::Unnamed;
          const bool can_act = named && folder.mode == 0770;
          EXPECT_EQ(acted, !on_temp ? 0 : can_act ? 0 : named ? 11 : 10);
          const struct stat at = lstat_of(table);
          EXPECT_EQ(lstat_of(secret).st_nlink, 1u) << "the private file got another name";
          EXPECT_EQ(slurp(secret), "the writer's own");
          const std::string temp_taken = "Cannot close file (" + table +
                                         "): cannot give it its name: another file was put at its temporary name (" +
                                         shared + "/";
          const bool swapped = can_act && (a.act == kSwapForLink || a.act == kSwapForOwn);
          const bool refused = can_act && (a.act == kOverAtLink || (swapped && seam.linked == Linked::Name));
          if (a.act == kTakeTheName) {
            EXPECT_EQ(code, vos::SYS_FACCESS) << why;
            EXPECT_EQ(why, "File already exists (" + table + ")");
            EXPECT_EQ(slurp(table), "the user's");
            EXPECT_EQ(at.st_uid, kOther);
          } else if (refused) {
            EXPECT_EQ(code, vos::SYS_FWRITE) << why;
            if (seam.linked == Linked::Name) {
              EXPECT_EQ(why.rfind(temp_taken, 0), 0u) << why;
            } else {
              EXPECT_EQ(why.rfind("Cannot close file (" + table + "): cannot give it its name: its temporary name (" +
                                      shared + "/t.tab.new-",
                                  0),
                        0u)
                  << why;
              EXPECT_NE(why.find(") was removed, or another file put there"), std::string::npos) << why;
            }
            EXPECT_EQ(at.st_ino, 0u) << "nothing at the name";
          } else {
            EXPECT_EQ(code, 0) << why;
            EXPECT_TRUE(S_ISREG(at.st_mode) && at.st_uid == me) << "the writer's file at the name";
            EXPECT_EQ(at.st_nlink, swapped ? 2u : 1u);
            EXPECT_TRUE(slurp(table) == new_) << "the file at the name is the one written";
            if (swapped) {
              EXPECT_EQ(lstat_of(stolen).st_ino, at.st_ino) << "the file written, renamed";
            }
          }
          const std::vector<std::string> left = starting(shared, "t.tab.new-");
          if (can_act && (swapped || a.act == kOverAtLink)) {
            // What the user put at the temporary name is the user's still.
            ASSERT_EQ(left.size(), 1u);
            EXPECT_EQ(lstat_of(shared + "/" + left[0]).st_uid, kOther);
          } else {
            EXPECT_EQ(left, std::vector<std::string>{}) << "a temporary name was left";
          }
        }
      }
    }
    quorel_testing::remove_scratch_dir(priv);
  }
  quorel_testing::remove_scratch_dir(shared);
}

// What the next writer of a new file at a name removes of what lies at
// its temporary names: a dead writer's (a regular file of its own user
// with one name and nobody's writer's lock on it), and a second name of
// the file at the name (published, its temporary name not removed), when
// the writer makes a new file there under a temporary name (the only
// writer that reads the folder: one that makes an unnamed file leaves
// everything) or changes a file of several names there.  Each rule of
// that removal is held by something at such a name it leaves: a live
// writer's, a FIFO, a link, a directory, another user's file, a file of
// two names, names not of the form (a table named as a temporary was
// before its tag had a mark, one whose mark is wrong), another name's.
// Run as the super-user and as another user, in a folder of the user's
// own, a sticky one and a group-writable one.
TEST_F(TemporaryNames, TheNextWriterRemovesWhatDeadWritersLeftAndNothingElse) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the super-user to plant other users' files and to become another user";
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  const std::string t = "t.tab", dead = temporary(t, 0xdead);
  const std::string marked = temporary(t, 0x0c0ffee), unmarked = marked.substr(0, marked.size() - 1) +
                                                                  (marked.back() == '0' ? "1" : "0");
  // Each planting: a name, what it is, and whether the next writer keeps it.
  enum class Kind { File, Fifo, Link, Dir, OthersFile, TwoNames };
  const struct Planted {
    std::string name;
    Kind kind;
    bool locked;  // another program holds the writer's lock on it
    bool kept;
  } planted[] = {
      {dead, Kind::File, false, false},
      {temporary(t, 0x1177e), Kind::File, true, true},
      {temporary(t, 0xf1f0), Kind::Fifo, false, true},
      {temporary(t, 0x11), Kind::Link, false, true},
      {temporary(t, 0xd1), Kind::Dir, false, true},
      {temporary(t, 0x07e), Kind::OthersFile, false, true},
      {temporary(t, 0x22), Kind::TwoNames, false, true},
      {t + ".new-keep", Kind::File, false, true},
      {temporary(t, 0x15).substr(0, dead.size() - 1), Kind::File, false, true},
      {temporary(t, 0x17) + "0", Kind::File, false, true},
      {t + ".new-0000000000ABCDEF00000000", Kind::File, false, true},
      {t + ".new-12-1", Kind::File, false, true},
      {t + ".new-" + hex16(0x00c0ffee00c0ffee), Kind::File, false, true},
      {unmarked, Kind::File, false, true},
      {temporary("u.tab", 0xdead), Kind::File, false, true},
      {"x" + temporary(t, 0xdead), Kind::File, false, true},
  };
  const struct Runner {
    const char* what;
    Who who;
  } runners[] = {{"the super-user", {0, {}}}, {"another user", {kOther, {kGroup}}}};
  const struct Folder {
    const char* what;
    mode_t mode;
    bool own;  // the runner's own
  } folders[] = {{"its own folder", 0755, true}, {"a sticky folder", 01777, false}, {"a group-writable folder", 0770, false}};
  // How the next writer comes: makes the file (under a temporary name,
  // or unnamed), or changes it (of one name, or of two: a temporary name
  // left as its second).
  enum class Next { Makes, MakesUnnamed, ChangesOneName, ChangesTwoNames };
  for (const Runner& runner : runners) {
    const uid_t me = runner.who.uid, other = me == 0 ? kOther : 0;
    for (const Folder& folder : folders) {
      for (const Next next : {Next::Makes, Next::MakesUnnamed, Next::ChangesOneName, Next::ChangesTwoNames}) {
        SCOPED_TRACE(std::string(runner.what) + " in " + folder.what +
                     (next == Next::Makes           ? ", making the file under a temporary name"
                      : next == Next::MakesUnnamed   ? ", making the file unnamed"
                      : next == Next::ChangesOneName ? ", changing the file of one name"
                                                     : ", changing the file of two names"));
        const bool makes = next == Next::Makes || next == Next::MakesUnnamed;
        const std::string d = path("d");
        quorel_testing::remove_scratch_dir(d);
        ASSERT_EQ(::mkdir(d.c_str(), 0700), 0);
        ASSERT_EQ(::chown(d.c_str(), folder.own ? me : 0, folder.own ? me : kGroup), 0);
        ASSERT_EQ(::chmod(d.c_str(), folder.mode), 0);
        auto mine = [&](const std::string& p) { ASSERT_EQ(::lchown(p.c_str(), me, me), 0) << p; };
        put(d + "/elsewhere", "another file");
        mine(d + "/elsewhere");
        const std::string second = temporary(t, 0x5ec0);
        if (!makes) {
          put(d + "/" + t, old_);
          mine(d + "/" + t);
          if (next == Next::ChangesTwoNames) {
            ASSERT_EQ(::link((d + "/" + t).c_str(), (d + "/" + second).c_str()), 0);
          }
        }
        for (const Planted& p : planted) {
          const std::string at = d + "/" + p.name;
          switch (p.kind) {
            case Kind::File: put(at, "left"); break;
            case Kind::OthersFile: put(at, "left"); break;
            case Kind::Fifo: ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); break;
            case Kind::Link: ASSERT_EQ(::symlink("elsewhere", at.c_str()), 0); break;
            case Kind::Dir: ASSERT_EQ(::mkdir(at.c_str(), 0755), 0); break;
            case Kind::TwoNames: ASSERT_EQ(::link((d + "/elsewhere").c_str(), at.c_str()), 0); break;
          }
          if (p.kind == Kind::OthersFile) {
            ASSERT_EQ(::chown(at.c_str(), other, other), 0);
            ASSERT_EQ(::chmod(at.c_str(), 0666), 0);
          } else {
            mine(at);
          }
        }
        std::vector<std::unique_ptr<LockHolder>> holders;
        for (const Planted& p : planted)
          if (p.locked) holders.push_back(std::make_unique<LockHolder>(d + "/" + p.name));
        const int ran = in_child_as(runner.who, [&]() -> int {
          if (makes) {
            fault::arm(unnamed(next == Next::MakesUnnamed));
            vos::close(vos::open_staged(d + "/" + t, vos::BINARY_FILE));
            fault::disarm();
          } else {
            const int fd = vos::open_change(d + "/" + t, vos::BINARY_FILE);
            vos::write(fd, new_.data(), static_cast<long>(new_.size() / 2));
            vos::close(fd);
          }
          return 0;
        });
        holders.clear();
        EXPECT_EQ(ran, 0);
        const std::set<std::string> left = names_in(d);
        for (const Planted& p : planted) {
          // A writer of a file of one name, or of an unnamed file, does
          // not read the folder.
          const bool kept = p.kept || next == Next::ChangesOneName || next == Next::MakesUnnamed;
          EXPECT_EQ(left.count(p.name), kept ? 1u : 0u) << p.name << (kept ? " was removed" : " was left");
        }
        EXPECT_EQ(left.count(second), 0u) << "the second name stayed";
        EXPECT_EQ(left.count("elsewhere"), 1u);
        if (!makes) {
          EXPECT_TRUE(slurp(d + "/" + t) == new_);
        }
      }
    }
  }
  quorel_testing::remove_scratch_dir(path("d"));
}

// A temporary name never blocks its writer: one taken meanwhile (a file
// another user put at it, a leftover at it) gives way to another name; so
// does one a remover took between its making and its writer's lock,
// whether the remover removed it or holds it.  The file is made whole at
// its name each time.
TEST_F(TemporaryNames, ATakenTemporaryNameGivesWayToAnother) {
  enum class Meets { PutThere, RemovedBeforeTheLock, HeldBeforeTheLock };
  static Meets meets;
  static int held = -1;
  static bool once;
  static std::string dir;
  dir = dir_;
  vos::osio::Ops ops = vos::osio::host_ops();
  ops.open = [](int d, const char* name, int flags, mode_t mode) -> int {
    if ((flags & O_TMPFILE) == O_TMPFILE) {
      errno = EOPNOTSUPP;
      return -1;
    }
    const bool temp = (flags & O_EXCL) != 0 && std::string(name).find(".new-") != std::string::npos;
    if (!temp || once) return vos::osio::host_ops().open(d, name, flags, mode);
    once = true;
    if (meets == Meets::PutThere) {
      const int fd = ::openat(d, name, O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd >= 0 && ::geteuid() == 0) (void)!::fchown(fd, kOther, kOther);
      ::close(fd);
      return vos::osio::host_ops().open(d, name, flags, mode);
    }
    const int fd = vos::osio::host_ops().open(d, name, flags, mode);
    if (meets == Meets::RemovedBeforeTheLock) {
      vos::fio::Place place;
      if (place.for_new(dir + "/f.dat")) vos::fio::remove_dead_temporaries(place);
    } else {
      held = ::openat(d, name, O_RDWR);
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = kReservedByte;
      fl.l_len = 1;
      (void)::fcntl(held, F_OFD_SETLK, &fl);
    }
    return fd;
  };
  const struct {
    const char* what;
    Meets meets;
    std::size_t left;  // names beside the file afterwards
  } cases[] = {{"a file put at it", Meets::PutThere, 1},
               {"removed before its writer's lock", Meets::RemovedBeforeTheLock, 0},
               {"held before its writer's lock", Meets::HeldBeforeTheLock, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(file_.c_str());
    meets = c.meets;
    once = false;
    vos::osio::replace(ops);
    const std::string why = message_of([&] {
      const int fd = vos::open_staged(file_, vos::BINARY_FILE);
      vos::write(fd, new_.data(), static_cast<long>(new_.size() / 2));
      vos::close(fd);
    });
    vos::osio::replace(vos::osio::host_ops());
    if (held >= 0) ::close(held);
    held = -1;
    EXPECT_EQ(why, "");
    EXPECT_TRUE(once) << "no temporary name was made";
    EXPECT_TRUE(slurp(file_) == new_);
    std::set<std::string> left = names_in(dir_);
    left.erase("f.dat");
    EXPECT_EQ(left.size(), c.left);
    // What a writer met stays only until the next writer of the name
    // under a temporary name (the other user's file, beyond).
    ::unlink(file_.c_str());
    vos::osio::replace(ops);
    EXPECT_EQ(message_of([&] { vos::close(vos::open_staged(file_, vos::BINARY_FILE)); }), "");
    vos::osio::replace(vos::osio::host_ops());
    std::set<std::string> after = names_in(dir_);
    after.erase("f.dat");
    EXPECT_EQ(after.size(), c.meets == Meets::PutThere && ::geteuid() == 0 ? 1u : 0u);
    for (const std::string& n : after) ::unlink(path(n).c_str());
  }
}

// A writer that never keeps a temporary name (each one it makes is
// replaced by another file before it is looked at again, every time) gives
// up after its tries and says so: "File exists", the reason of the last
// name given up, never an earlier call's (here the refused unnamed file's
// "Operation not supported").  Nothing appears at the name.
TEST_F(TemporaryNames, AWriterThatKeepsNoTemporaryNameSaysWhy) {
  static std::string other;
  other = path("other");
  vos::osio::Ops ops = vos::osio::host_ops();
  ops.open = [](int d, const char* name, int flags, mode_t mode) -> int {
    if ((flags & O_TMPFILE) == O_TMPFILE) {
      errno = EOPNOTSUPP;
      return -1;
    }
    const int fd = vos::osio::host_ops().open(d, name, flags, mode);
    if (fd >= 0 && (flags & O_EXCL) != 0) {
      ::close(::open(other.c_str(), O_WRONLY | O_CREAT, 0600));
      (void)::renameat(AT_FDCWD, other.c_str(), d, name);
    }
    return fd;
  };
  vos::osio::replace(ops);
  const std::string why = message_of([&] { vos::close(vos::open_staged(file_, vos::BINARY_FILE)); });
  vos::osio::replace(vos::osio::host_ops());
  EXPECT_EQ(why, "Cannot open file (" + file_ + "): File exists");
  EXPECT_FALSE(vos::access(file_));
}

// In a pid namespace (a container) every run of the tool has the same
// small process id.  A run killed at its link leaves its temporary name;
// the next run, in a namespace of its own again, makes the file all the
// same and removes what the killed one left.
TEST_F(TemporaryNames, ARunInAPidNamespaceIsNotBlockedByTheLastOne) {
  static constexpr int kKilledAtLink = 42;
  if (::geteuid() != 0) GTEST_SKIP() << "needs the super-user for a pid namespace";
  // Runs `body` as the first process of a new pid namespace: its status.
  auto in_namespace = [](const std::function<int()>& body) {
    return in_child_as(Who{}, [&]() -> int {
      if (::unshare(CLONE_NEWPID) != 0) return 77;
      const pid_t inner = ::fork();
      if (inner == 0) {
        int code = 97;
        try {
          code = ::getpid() == 1 ? body() : 96;
        } catch (...) {
        }
        ::_exit(code);
      }
      int status = 0;
      if (inner < 0 || ::waitpid(inner, &status, 0) != inner) return 95;
      return quorel_testing::shown_status(status);
    });
  };
  auto write_file = [this](bool killed_at_link) -> int {
    fault::Plan plan;
    plan.no_unnamed_files = true;
    fault::arm(plan);
    if (killed_at_link) {
      vos::osio::Ops ops = vos::osio::ops();
      // Ends there, as a kill would (the first process of a namespace
      // is not killed by a signal of its own).
      ops.link = [](int, const char*, int, const char*) -> int { ::_exit(kKilledAtLink); };
      vos::osio::replace(ops);
    }
    const int fd = vos::open_staged(file_, vos::BINARY_FILE);
    vos::write(fd, new_.data(), static_cast<long>(new_.size() / 2));
    vos::close(fd);
    return 0;
  };
  const int first = in_namespace([&] { return write_file(true); });
  if (first == 77) GTEST_SKIP() << "no pid namespace can be made here";
  ASSERT_EQ(first, kKilledAtLink);
  const std::vector<std::string> leftover = starting(dir_, "f.dat.new-");
  ASSERT_EQ(leftover.size(), 1u) << "the killed run left its temporary name";
  EXPECT_EQ(in_namespace([&] { return write_file(false); }), 0);
  EXPECT_TRUE(slurp(file_) == new_);
  EXPECT_EQ(starting(dir_, "f.dat.new-"), std::vector<std::string>{}) << "the killed run's temporary name stayed";
}

// A name as long as the directory takes (251 bytes, and the limit itself)
// is made without unnamed files too: every temporary name fits the limit.
// Each long name has temporary names of its own: a dead writer's of a
// name that shares its first 217 bytes is not its own to remove.
TEST_F(TemporaryNames, TemporaryNamesOfLongNamesFitTheDirectorysLimit) {
  const long limit = ::pathconf(dir_.c_str(), _PC_NAME_MAX);
  ASSERT_GE(limit, 251);
  static std::vector<std::string> made_names;
  vos::osio::Ops ops = vos::osio::host_ops();
  ops.open = [](int d, const char* name, int flags, mode_t mode) -> int {
    if ((flags & O_TMPFILE) == O_TMPFILE) {
      errno = EOPNOTSUPP;
      return -1;
    }
    if ((flags & O_CREAT) != 0) made_names.push_back(name);
    return vos::osio::host_ops().open(d, name, flags, mode);
  };
  for (const long size : {251L, limit}) {
    SCOPED_TRACE(std::to_string(size) + " bytes");
    const std::string name(static_cast<std::size_t>(size) - 4, 'z'), base = name + ".tab";
    std::string twin = base;
    twin[230] = 'y';  // the same first 217 bytes
    const std::string stem = vos::fio::temporary_stem(base, limit), twin_stem = vos::fio::temporary_stem(twin, limit);
    ASSERT_NE(stem, twin_stem);
    const std::string dead = vos::fio::temporary_name(stem, 0xdead), twins = vos::fio::temporary_name(twin_stem, 0xdead);
    put(path(dead), "left");
    put(path(twins), "left");
    made_names.clear();
    vos::osio::replace(ops);
    const std::string why = message_of([&] {
      const int fd = vos::open_staged(path(base), vos::BINARY_FILE);
      vos::write(fd, new_.data(), static_cast<long>(new_.size() / 2));
      vos::close(fd);
    });
    vos::osio::replace(vos::osio::host_ops());
    EXPECT_EQ(why, "");
    EXPECT_TRUE(slurp(path(base)) == new_);
    ASSERT_EQ(made_names.size(), 1u);
    EXPECT_LE(static_cast<long>(made_names[0].size()), limit);
    EXPECT_TRUE(vos::fio::is_temporary(stem, made_names[0])) << made_names[0];
    const std::set<std::string> left = names_in(dir_);
    EXPECT_EQ(left.count(dead), 0u) << "the dead writer's temporary name stayed";
    EXPECT_EQ(left.count(made_names[0]), 0u) << "the writer's own temporary name stayed";
    EXPECT_EQ(left.count(twins), 1u) << "another name's temporary was removed";
    for (const std::string& n : left) ::unlink(path(n).c_str());
  }
}

// No two names share their temporaries.  A long name's temporaries are
// named after its first bytes, "~" and 16 hex digits of a hash of it: a
// name a table may have too, as long as a name whose temporaries fit the
// directory's limit may be.  A writer killed at its link leaves its
// temporary; a new table made at the other name (the long name's stem
// name, or the long name) under a temporary name leaves it, and the next
// writer of the killed writer's own name removes it.  Both ways round.
TEST_F(TemporaryNames, NoTwoNamesShareTheirTemporaries) {
  static constexpr int kKilledAtLink = 42;
  const long limit = ::pathconf(dir_.c_str(), _PC_NAME_MAX);
  ASSERT_GE(limit, 251);
  // What a writer of `name` killed at its link left in the folder.
  auto killed_at_link = [&](const std::string& name) -> std::set<std::string> {
    const std::set<std::string> before = names_in(dir_);
    const int ran = in_child_as(Who{::geteuid(), {}}, [&]() -> int {
      fault::arm(unnamed(false));
      vos::osio::Ops ops = vos::osio::ops();
      ops.link = [](int, const char*, int, const char*) -> int { ::_exit(kKilledAtLink); };
      vos::osio::replace(ops);
      const int fd = vos::open_staged(path(name), vos::BINARY_FILE);
      vos::write(fd, new_.data(), static_cast<long>(new_.size() / 2));
      vos::close(fd);
      return 0;
    });
    EXPECT_EQ(ran, kKilledAtLink);
    std::set<std::string> left;
    for (const std::string& n : names_in(dir_))
      if (before.count(n) == 0) left.insert(n);
    return left;
  };
  // A new table at `name`, made under a temporary name.
  auto make = [&](const std::string& name) {
    ::unlink(path(name).c_str());
    EXPECT_EQ(made(path(name), unnamed(false)).second, "") << name;
    EXPECT_TRUE(slurp(path(name)) == new_) << name;
  };
  const std::string long_name = std::string(247, 'z') + ".tab";
  const std::set<std::string> long_left = killed_at_link(long_name);
  ASSERT_EQ(long_left.size(), 1u);
  const std::string long_temp = *long_left.begin();
  const std::string stem_name = long_temp.substr(0, long_temp.rfind(".new-"));
  ASSERT_LT(stem_name.size(), long_name.size()) << long_temp;

  make(stem_name);
  EXPECT_EQ(names_in(dir_), (std::set<std::string>{long_temp, stem_name}))
      << "a table at the stem's name removed the long name's temporary";
  ASSERT_EQ(::unlink(path(stem_name).c_str()), 0);
  const std::set<std::string> stem_left = killed_at_link(stem_name);
  ASSERT_EQ(stem_left.size(), 1u);
  const std::string stem_temp = *stem_left.begin();
  make(long_name);
  EXPECT_EQ(names_in(dir_), (std::set<std::string>{stem_temp, long_name}))
      << "a table at the long name removed the stem name's temporary, or left its own";
  make(stem_name);
  EXPECT_EQ(names_in(dir_), (std::set<std::string>{stem_name, long_name})) << "the stem name's temporary stayed";
}

// A table whose name has the shape of a temporary name is a table: one
// named as temporaries were before their tag had a mark
// ("t.tab.new-00c0ffee00c0ffee") stays beside a new table made at
// "t.tab", on a file system with unnamed files and on one without, as the
// super-user and as an ordinary user (as the user it runs as, run by
// another).  And no new table is made at a name
// that is a temporary one, with its mark: that is refused, naming it, and
// nothing is made.
TEST_F(TemporaryNames, ATableIsNeverTakenForATemporary) {
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  const std::string d = path("d"), shaped = "t.tab.new-" + hex16(0x00c0ffee00c0ffee),
                    marked = temporary("t.tab", 0x00c0ffee00c0ffee);
  for (const Who& who : writers_here()) {
    for (const bool tmpfile : {true, false}) {
      SCOPED_TRACE(std::string(who.uid == 0 ? "the super-user" : "an ordinary user") +
                   (tmpfile ? ", unnamed files" : ", temporary names"));
      fresh_folder(d, who.uid, group_of(who), 0755);
      std::string said;
      const int ran = in_child_saying(who, said, [&](std::string& out) -> int {
        auto make = [&](const std::string& name) {
          return made(d + "/" + name, unnamed(tmpfile)).second;
        };
        out = make(shaped) + "|" + make("t.tab") + "|" + make(marked);
        return 0;
      });
      ASSERT_EQ(ran, 0) << said;
      EXPECT_EQ(said, "||Cannot open file (" + d + "/" + marked +
                          "): its name is that of a new file's temporary name, which would be removed as one");
      EXPECT_TRUE(slurp(d + "/" + shaped) == new_) << "the table named as a temporary is gone";
      EXPECT_TRUE(slurp(d + "/t.tab") == new_);
      EXPECT_EQ(names_in(d), (std::set<std::string>{shaped, "t.tab"}));
    }
  }
  quorel_testing::remove_scratch_dir(d);
}

// A writer whose umask takes away its own write permission (0222), killed
// as it writes its new file under a temporary name or as it syncs it,
// leaves that name its own to remove: mode 0600 while it is written (a
// temporary is its writer's alone until its close gives it the mode it
// was made with, 0444, before the sync), and the remover takes what it
// may only read through a read lock.  The next writer of the name
// removes it and makes the table, whose mode the umask gave it (0444; and
// 0644 under the usual 0022).  As the super-user and as an ordinary user
// (as the user it runs as, run by another).
TEST_F(TemporaryNames, AKilledWritersTemporaryGoesWhateverItsUmask) {
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  const std::string d = path("d"), table = d + "/t.tab";
  for (const Who& who : writers_here()) {
    for (const mode_t mask : {mode_t{0222}, mode_t{0022}}) {
      for (const bool at_sync : {false, true}) {
        SCOPED_TRACE(std::string(who.uid == 0 ? "the super-user" : "an ordinary user") + ", umask 0" +
                     std::to_string(mask / 64) + std::to_string(mask / 8 % 8) + std::to_string(mask % 8) +
                     (at_sync ? ", killed at its sync" : ", killed at its write"));
        fresh_folder(d, who.uid, group_of(who), 0755);
        const int killed = in_child_as(who, [&]() -> int {
          ::umask(mask);
          fault::arm(unnamed(false));
          vos::osio::Ops ops = vos::osio::ops();
          auto die = [](int) -> int {
            ::raise(SIGKILL);
            return -1;
          };
          if (at_sync) ops.fsync = die;
          else ops.pwrite = [](int, const void*, size_t, off_t) -> ssize_t { return ::raise(SIGKILL); };
          vos::osio::replace(ops);
          const int fd = vos::open_staged(table, vos::BINARY_FILE);
          vos::write(fd, new_.data(), static_cast<long>(new_.size() / 2));
          vos::close(fd);
          return 0;
        });
        ASSERT_EQ(killed, 128 + SIGKILL);
        const std::vector<std::string> left = starting(d, "t.tab.new-");
        ASSERT_EQ(left.size(), 1u) << "the killed writer left its temporary name";
        const struct stat temp = lstat_of(d + "/" + left[0]);
        EXPECT_EQ(temp.st_mode & 07777, at_sync ? 0666u & ~mask : 0600u);
        EXPECT_EQ(temp.st_uid, who.uid);
        std::string said;
        EXPECT_EQ(in_child_saying(who, said, [&](std::string& out) -> int {
                    ::umask(mask);
                    out = made(table, unnamed(false)).second;
                    return 0;
                  }),
                  0);
        EXPECT_EQ(said, "");
        EXPECT_EQ(names_in(d), std::set<std::string>{"t.tab"}) << "the killed writer's temporary name stayed";
        EXPECT_TRUE(slurp(table) == new_);
        EXPECT_EQ(lstat_of(table).st_mode & 07777, 0666u & ~mask);
      }
    }
  }
  quorel_testing::remove_scratch_dir(d);
}

// Without /proc (a mount namespace with an empty file system over it, as
// a container may give) a new file is made, whole, by the super-user and
// by an ordinary user: on a file system with unnamed files (linked by
// the descriptor), where the system lets only the privileged link by
// descriptor (then under a temporary name, linked by it), and on a file
// system without unnamed files.  A /proc that anybody may write, holding
// links at every "self/fd/N" to the writer's private file, is no /proc:
// nothing but the file written ever appears at the name.
TEST_F(TemporaryNames, ANewFileIsMadeWithoutProc) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the super-user to hide /proc and become another user";
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  const std::string d = path("d"), table = d + "/t.tab", secret = path("secret");
  put(secret, "the super-user's own");
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  const struct {
    const char* what;
    bool tmpfile, descriptor;
  } seams[] = {{"unnamed files", true, true},
               {"unnamed files, no link by descriptor", true, false},
               {"temporary names", false, true},
               {"temporary names, no link by descriptor", false, false}};
  for (const bool planted : {false, true}) {
    for (const Who& who : {Who{0, {}}, Who{kOwner, {kGroup}}}) {
      for (const auto& seam : seams) {
        SCOPED_TRACE(std::string(planted ? "a /proc anybody may write, " : "") +
                     (who.uid == 0 ? "the super-user, " : "an ordinary user, ") + seam.what);
        fresh_folder(d, who.uid, who.uid, 0755);
        std::string said;
        const int ran = in_child_saying(Who{}, said, [&](std::string& out) -> int {
          out = quorel_testing::hide_proc(planted ? "1777" : "0755");
          if (!out.empty()) return quorel_testing::kNoProcRefused;
          if (planted) {
            (void)::mkdir("/proc/self", 0755);
            (void)::mkdir("/proc/self/fd", 0755);
            for (int n = 0; n < 256; ++n)
              (void)::symlink(secret.c_str(), ("/proc/self/fd/" + std::to_string(n)).c_str());
          }
          return in_child_saying(who, out, [&](std::string& why) -> int {
            fault::Plan plan = unnamed(seam.tmpfile);
            plan.no_link_by_descriptor = !seam.descriptor;
            why = made(table, plan).second;
            return 0;
          });
        });
        if (ran == quorel_testing::kNoProcRefused) GTEST_SKIP() << "cannot hide /proc here: " << said;
        ASSERT_EQ(ran, 0) << said;
        EXPECT_EQ(said, "");
        EXPECT_TRUE(slurp(table) == new_);
        EXPECT_EQ(lstat_of(table).st_uid, who.uid);
        EXPECT_EQ(lstat_of(table).st_nlink, 1u);
        EXPECT_EQ(lstat_of(secret).st_nlink, 1u) << "the private file got another name";
        EXPECT_EQ(names_in(d), std::set<std::string>{"t.tab"});
      }
    }
  }
  quorel_testing::remove_scratch_dir(d);
}

// A message names the place of a file beside the reason a call failed
// with, read from errno in the same expression, in whichever order the
// compiler evaluates them: the path, asked of /proc where it is there,
// leaves errno as it was, with /proc and without it.
TEST_F(TemporaryNames, ThePathOfAPlaceLeavesTheReasonOfAFailure) {
  const std::string table = path("t.tab");
  for (const bool proc : {true, false}) {
    SCOPED_TRACE(proc ? "/proc" : "no /proc");
    if (!proc && ::geteuid() != 0) GTEST_SKIP() << "needs the super-user to hide /proc";
    std::string said;
    const int ran = in_child_saying(Who{}, said, [&](std::string& out) -> int {
      if (!proc) {
        out = quorel_testing::hide_proc();
        if (!out.empty()) return quorel_testing::kNoProcRefused;
      }
      vos::fio::Place place;
      if (!place.for_new(table)) {
        out = "no place for " + table;
        return 1;
      }
      errno = EPERM;
      const std::string dir = place.dir_path(), at = place.path_of("t.tab");
      out = std::strerror(errno) + ("\n" + dir) + "\n" + at;
      return 0;
    });
    if (ran == quorel_testing::kNoProcRefused) GTEST_SKIP() << "cannot hide /proc here: " << said;
    ASSERT_EQ(ran, 0) << said;
    std::istringstream in(said);
    std::string reason, dir, at;
    std::getline(in, reason);
    std::getline(in, dir);
    std::getline(in, at);
    EXPECT_EQ(reason, std::strerror(EPERM)) << "the path changed errno";
    EXPECT_FALSE(dir.empty());
    EXPECT_EQ(at, dir + "/t.tab");
  }
}

}  // namespace
