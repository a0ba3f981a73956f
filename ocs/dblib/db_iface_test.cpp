// Tests of the interfaces file, address texts and the connection rounds.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "db_internal.h"
#include "ocs/dblib/testing/db_testpeer.h"
#include "platform/clock.h"
#include "platform/wait_log.h"
#include "tli/tli.h"

using namespace testpeer;

namespace {

class DbIface : public ::testing::Test {
 protected:
  void SetUp() override {
    client_setup();
    path_ = dir_ + "/interfaces";
    dbsetifile(path_.c_str());
    dbsetconnect(nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override { client_teardown(); }
  void write(const std::string& text) { std::ofstream(path_) << text; }
  quorel_testing::ScratchDir scratch_{"dbtest"};
  std::string dir_ = scratch_.path();
  std::string path_;
};

// A port with nothing listening.
int closed_port() {
  Peer p([](Conn&) {}, 0);
  return p.port();
}

TEST_F(DbIface, LooksUpServersByExactName) {
  write("# comment\nOTHER\n\tquery tcp ether 10.0.0.1 1000\n"
        "MAIN 2 5\n\tquery tcp ether 10.1.2.3 4100\n\tmaster tcp ether 10.1.2.3 4101\n"
        "\tquery tcp ether host2 4200\n"
        " MAINX\nMAINX\n\tquery tli tcp /dev/tcp \\x00021004\n");
  iface_entry* list = db__getconnectlist("MAIN", "query");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->retries, 2);
  EXPECT_EQ(list->delay, 5);
  EXPECT_STREQ(list->host, "10.1.2.3");
  EXPECT_STREQ(list->address, "4100");
  ASSERT_NE(list->next, nullptr);
  EXPECT_STREQ(list->next->host, "host2");
  EXPECT_EQ(list->next->next, nullptr);
  db__free_iface_list(list);
  EXPECT_EQ(db__getconnectlist("main", "query"), nullptr);  // case counts
  EXPECT_TRUE(saw_error(DBERR_NOSERVER));
  list = db__getconnectlist("OTHER", "query");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->retries, 0);
  EXPECT_EQ(list->delay, 1);
  db__free_iface_list(list);
}

TEST_F(DbIface, MissingFileShortLinesAndOverlongWords) {
  dbsetifile((dir_ + "/nonexistent").c_str());
  EXPECT_EQ(db__getconnectlist("MAIN", "query"), nullptr);
  EXPECT_TRUE(saw_error(DBERR_NOIFILE));
  dbsetifile(path_.c_str());
  errors().clear();
  write("BAD\n\tquery tcp ether 10.0.0.1\n");
  EXPECT_EQ(db__getconnectlist("BAD", "query"), nullptr);
  EXPECT_TRUE(saw_error(DBERR_IFEOL));
  EXPECT_TRUE(saw_error(DBERR_BADNET));
  errors().clear();
  write("GOOD\n\tquery tcp ether 10.0.0.1 1000\n\tquery tcp ether\n");
  iface_entry* list = db__getconnectlist("GOOD", "query");
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(saw_error(DBERR_IFEOL));
  db__free_iface_list(list);
  errors().clear();
  // Words longer than their fields never overrun them; such entries are skipped.
  std::string longhost(200, 'h');
  write("LONG\n\tquery tcp ether " + longhost + " 1000\n\tquery tcp ether 10.0.0.2 1001\n" +
        std::string(300, 'S') + "\n\tquery tcp ether 10.0.0.3 1\n");
  list = db__getconnectlist("LONG", "query");
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->host, "10.0.0.2");
  EXPECT_EQ(list->next, nullptr);
  db__free_iface_list(list);
  EXPECT_EQ(db__getconnectlist(std::string(300, 'S').c_str(), "query"), nullptr);
  EXPECT_TRUE(saw_error(DBERR_NOSERVER));
}

// The interfaces file in MERROW: a home of any length the client takes is
// read whole; a longer one, or a name set longer than its room, is refused
// naming it and the bound, never cut nor passed over for the home of the
// account merrow.
TEST_F(DbIface, InstallationHomesAreTakenWholeOrRefusedByName) {
  const struct {
    std::size_t merrow;   // length of MERROW (0: dbsetifile instead)
    std::size_t ifile;    // length of the name given to dbsetifile
    bool found;
    std::string why;      // in the operating system's text when refused
  } cases[] = {
      {256, 0, true, ""},
      {300, 0, true, ""},
      {512, 0, true, ""},
      {513, 0, false, "MERROW is longer than 512 characters: "},
      {0, 1024, false, "the interfaces file name given is longer than 1023 characters: "},
  };
  const quorel_testing::InDirectory here(dir_);
  for (const auto& c : cases) {
    SCOPED_TRACE("MERROW of " + std::to_string(c.merrow) + ", name of " + std::to_string(c.ifile));
    errors().clear();
    std::string value;
    if (c.merrow > 0) {
      value = c.found ? dir_of_length("h" + std::to_string(c.merrow), c.merrow) : std::string(c.merrow, 'x');
      if (c.found) std::ofstream(value + "/interfaces") << "LONG\n\tquery tcp ether 10.0.0.1 1000\n";
      ASSERT_EQ(value.size(), c.merrow);
      ::setenv("MERROW", value.c_str(), 1);
      dbsetifile(nullptr);
    } else {
      value = std::string(c.ifile, 'i');
      dbsetifile(value.c_str());
    }
    iface_entry* list = db__getconnectlist("LONG", "query");
    EXPECT_EQ(list != nullptr, c.found);
    db__free_iface_list(list);
    if (!c.found) {
      ASSERT_TRUE(saw_error(DBERR_NOIFILE));
      const std::string os = errors().back().ostext;
      EXPECT_EQ(os.substr(0, c.why.size()), c.why) << os;
      EXPECT_NE(os.find(value.substr(0, 1023)), std::string::npos) << os;
    }
    ::unsetenv("MERROW");
    dbsetifile(path_.c_str());
  }
}

TEST_F(DbIface, AddressTextsAndNetworkWords) {
  char host[32] = "10.1.2.3", addr[64] = "4100";
  ASSERT_EQ(db__tcp2tli(host, sizeof host, addr, sizeof addr), 1);
  EXPECT_STREQ(host, "/dev/tcp");
  EXPECT_STREQ(addr, "\\x00021004" "0a010203" "0000000000000000");
  unsigned char bytes[16];
  EXPECT_EQ(mer_strtodata(bytes, 16, addr), 16);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[1], 2);
  EXPECT_EQ(bytes[2], 0x10);
  EXPECT_EQ(bytes[3], 0x04);
  EXPECT_EQ(mer_strtodata(bytes, 16, "\\xAbC"), 2);
  EXPECT_EQ(bytes[0], 0xAB);
  EXPECT_EQ(bytes[1], 0xC0);
  EXPECT_EQ(mer_strtodata(bytes, 16, "\\y12"), -1);
  EXPECT_EQ(mer_strtodata(bytes, 2, "abc"), -1);
  EXPECT_EQ(commtype_token("tc"), 1);
  EXPECT_EQ(commtype_token("tli"), 5);
  EXPECT_EQ(commtype_token("dna"), 2);
  EXPECT_EQ(commtype_token("bogus"), 0);
  char badhost[32] = "no.such.host.invalid", port[64] = "1";
  EXPECT_EQ(db__tcp2tli(badhost, sizeof badhost, port, sizeof port), 0);
}

// Hexadecimal address text: two digits a byte in either case, an odd last
// digit the high half, the first other character the end; -1 when the
// bytes do not fit.
TEST_F(DbIface, HexadecimalAddressTexts) {
  struct Case {
    const char* hex;
    int room;
    std::vector<int> want;  // empty with count -1: does not fit
    int count;
  } cases[] = {
      {"0002", 16, {0x00, 0x02}, 2},      {"aBcD", 16, {0xAB, 0xCD}, 2},
      {"abc", 16, {0xAB, 0xC0}, 2},       {"12zz34", 16, {0x12}, 1},
      {"", 16, {}, 0},                    {"g1", 16, {}, 0},
      {"010203", 2, {}, -1},              {"0102", 2, {0x01, 0x02}, 2},
  };
  for (const Case& c : cases) {
    unsigned char bytes[16] = {};
    EXPECT_EQ(getxstr(bytes, c.room, c.hex), c.count) << c.hex;
    for (std::size_t i = 0; c.count >= 0 && i < c.want.size(); ++i) EXPECT_EQ(bytes[i], c.want[i]) << c.hex << " " << i;
  }
}

// A call record's address: the entry's text converted and zero-filled to
// the provider's largest address; refused when it does not convert or is
// longer than that.
TEST_F(DbIface, CallAddressIsZeroFilledToTheLargestAddress) {
  struct Case {
    const char* address;
    int maxaddr;
    bool ok;
    int len;
  } cases[] = {
      {"\\x00021004", 16, true, 16}, {"ab", 8, true, 8},    {"\\x0102030405", 4, false, 0},
      {"\\q12", 16, false, 0},       {"abcdefgh", 8, true, 8}, {"\\x01", 32, false, 0},
  };
  for (const Case& c : cases) {
    iface_entry e{};
    std::snprintf(e.address, sizeof e.address, "%s", c.address);
    char buf[16];
    std::memset(buf, 0x55, sizeof buf);
    tli::t_call call{};
    call.addr.buf = buf;
    call.addr.maxlen = sizeof buf;
    EXPECT_EQ(tli_address(&e, &call, c.maxaddr) == 1, c.ok) << c.address;
    if (!c.ok) continue;
    EXPECT_EQ(static_cast<int>(call.addr.len), c.len) << c.address;
    unsigned char want[16] = {};
    int n = mer_strtodata(want, sizeof want, c.address);
    ASSERT_GE(n, 0);
    EXPECT_EQ(std::memcmp(buf, want, static_cast<std::size_t>(c.maxaddr)), 0) << c.address;
  }
}

// A dotted host stays; a name becomes the dotted form of its first
// address; an unknown one fails with the resolver's reason naming it.
TEST_F(DbIface, HostsResolveInPlace) {
  char dotted[32] = "10.1.2.3";
  EXPECT_EQ(db__host2ip_svr4(dotted, sizeof dotted), 1);
  EXPECT_STREQ(dotted, "10.1.2.3");
  char local[32] = "localhost";
  EXPECT_EQ(db__host2ip_svr4(local, sizeof local), 1);
  EXPECT_EQ(std::string(local).substr(0, 4), "127.");
  char bad[32] = "no.such.host.invalid";
  int oserr = 0;
  char why[128] = "";
  EXPECT_EQ(db__host2ip_svr4(bad, sizeof bad, &oserr, why, sizeof why), 0);
  EXPECT_NE(oserr, 0);
  EXPECT_EQ(std::string(why).substr(0, 21), "no.such.host.invalid:");
  EXPECT_EQ(db__in_openserver(), 0);
  EXPECT_EQ(db__sleep_until_io(), -2);
}

// An account's home from the password database; none for an unknown
// account or no name.
TEST_F(DbIface, HomeDirectoryOfAnAccount) {
  const passwd* me = ::getpwuid(::getuid());
  ASSERT_NE(me, nullptr);
  std::string home = "unchanged";
  EXPECT_EQ(get_homedir(me->pw_name, &home), 1);
  EXPECT_EQ(home, me->pw_dir);
  for (const char* user : {"zor_no_such_account", "", static_cast<const char*>(nullptr)}) {
    std::string none = "unchanged";
    EXPECT_EQ(get_homedir(user, &none), 0);
    EXPECT_EQ(none, "unchanged");
  }
}

// A host name the resolver does not know is still the unknown network
// type, with the resolver's reason, naming the host, as the
// operating-system error; an entry of another network type has none.
TEST_F(DbIface, UnknownHostCarriesTheResolversReason) {
  write("NOWHERE\n\tquery tcp ether no.such.host.invalid 4100\n"
        "ODD\n\tquery decnet ether 10.0.0.1 4100\n");
  LOGINREC* l = dblogin();
  EXPECT_EQ(dbopen(l, "NOWHERE"), nullptr);
  ASSERT_TRUE(saw_error(DBERR_BADNET));
  EXPECT_NE(errors().back().oserr, -1);
  EXPECT_EQ(errors().back().ostext.rfind("no.such.host.invalid: ", 0), 0u)
      << errors().back().ostext;
  EXPECT_GT(errors().back().ostext.size(), std::string("no.such.host.invalid: ").size());
  errors().clear();
  EXPECT_EQ(dbopen(l, "ODD"), nullptr);
  ASSERT_TRUE(saw_error(DBERR_BADNET));
  EXPECT_EQ(errors().back().oserr, -1);
  EXPECT_EQ(errors().back().ostext, "");
  dbloginfree(l);
}

TEST_F(DbIface, ClosedPortFailsAfterEveryRound) {
  int port = closed_port();
  write("DOWN 2 5\n\tquery tcp ether 127.0.0.1 " + std::to_string(port) +
        "\n\tquery tcp ether 127.0.0.1 " + std::to_string(port) + "\n");
  LOGINREC* l = dblogin();
  platform_testing::WaitLog waits;
  EXPECT_EQ(dbopen(l, "DOWN"), nullptr);
  EXPECT_TRUE(saw_error(DBERR_CONNFAIL));
  // Three passes, each followed by a 5-second pause.
  const std::vector<platform::PlatWait> pauses = waits.of(platform::PlatWait::Kind::kPause);
  ASSERT_EQ(pauses.size(), 3u);
  for (const platform::PlatWait& p : pauses) EXPECT_EQ(p.seconds, 5.0);
  dbloginfree(l);
}

TEST_F(DbIface, SecondRoundReachesAServerThatWasDown) {
  // The first entry is dead; the second answers.
  Peer peer(session({}));
  write("TWO 1 1\n\tquery tcp ether 127.0.0.1 " + std::to_string(closed_port()) +
        "\n\tquery tcp ether 127.0.0.1 " + std::to_string(peer.port()) + "\n");
  LOGINREC* l = dblogin();
  DBPROCESS* db = dbopen(l, "TWO");
  EXPECT_NE(db, nullptr);
  dbclose(db);
  dbloginfree(l);
}

TEST_F(DbIface, DefaultEntryAndDsqueryReplaceTheName) {
  Peer peer(session({}), 2);
  dbsetconnect("query", "tcp", "ether", "127.0.0.1", std::to_string(peer.port()).c_str());
  dbsetifile((dir_ + "/nonexistent").c_str());
  LOGINREC* l = dblogin();
  DBPROCESS* db = dbopen(l, nullptr);  // the file is not read
  EXPECT_NE(db, nullptr);
  dbclose(db);
  dbsetconnect(nullptr, nullptr, nullptr, nullptr, nullptr);
  dbsetifile(path_.c_str());
  write("FROMENV\n\tquery tcp ether 127.0.0.1 " + std::to_string(peer.port()) + "\n");
  ::setenv("DSQUERY", "FROMENV", 1);
  db = dbopen(l, "");
  EXPECT_NE(db, nullptr);
  dbclose(db);
  ::unsetenv("DSQUERY");
  dbloginfree(l);
}

}  // namespace
