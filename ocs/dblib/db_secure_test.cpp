// Security features of a login: the secure-server calls the client does
// not offer, and security labels, set on a login record with dbsetsecurity
// and sent to a server that asks for them during the login.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "db_internal.h"
#include "dblib/db_encrypt.h"
#include "ocs/dblib/testing/db_testpeer.h"

using namespace testpeer;

namespace {

class DbSecure : public PeerTest {
 protected:
  void SetUp() override {
    PeerTest::SetUp();
    saved_version_ = Db__GlobalRec.version;
    Db__GlobalRec.version = 2;
  }
  void TearDown() override {
    Db__GlobalRec.version = saved_version_;
    PeerTest::TearDown();
  }
  static Bytes record_of(LOGINREC* l) { return Bytes(l->rec, l->rec + LOGIN_RECLEN); }
  int saved_version_ = 0;
};

// One secure-server call: what it returns for a login record, a label and
// a buffer, and what that should be.
struct SecureCall {
  const char* name;
  std::function<long(LOGINREC*, void*, char*)> run;
  long want;
};

TEST_F(DbSecure, SecureServerCallsAreRefusedAndChangeNothing) {
  // A label whose first 16-bit word is 0x0203; the parts after it follow.
  alignas(8) unsigned char label[16] = {0};
  const int16_t status = 0x0203;
  std::memcpy(label, &status, sizeof status);
  const SecureCall calls[] = {
      {"dbsetlshort", [](LOGINREC* l, void*, char*) { return long{dbsetlshort(l, 7, DBSETPACKET)}; },
       FAIL},
      {"dbgetlhier", [](LOGINREC* l, void*, char* b) { return long{dbgetlhier(l, b, 32)}; }, FAIL},
      {"dbsetlrole", [](LOGINREC* l, void*, char*) { return long{dbsetlrole(l, "zor_role")}; },
       FAIL},
      {"dbsetlcomp", [](LOGINREC* l, void*, char*) { return long{dbsetlcomp(l, "zor_comp")}; },
       FAIL},
      {"dbgetlrole", [](LOGINREC* l, void*, char* b) { return long{dbgetlrole(l, b, 32)}; }, FAIL},
      {"dbgetslstatus", [](LOGINREC*, void* lb, char*) { return long{dbgetslstatus(lb)}; },
       0x0203},
      {"dbgetslcomp",
       [](LOGINREC*, void* lb, char*) {
         return static_cast<long>(static_cast<char*>(dbgetslcomp(lb)) - static_cast<char*>(lb));
       },
       2},
  };
  LOGINREC* l = dblogin();
  DBSETLUSER(l, "zor_reader");
  const Bytes before = record_of(l);
  for (const SecureCall& c : calls) {
    errors().clear();
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(c.run(l, label, buffer), c.want) << c.name;
    ASSERT_EQ(errors().size(), 1u) << c.name;
    EXPECT_EQ(errors()[0].number, DBERR_SECURENOTSUP) << c.name;
    EXPECT_EQ(errors()[0].severity, DBSEV_PROGRAM) << c.name;
    EXPECT_EQ(errors()[0].text, "Secure Server function not supported in this version.") << c.name;
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '#')) << c.name;
    EXPECT_EQ(record_of(l), before) << c.name;
  }
  // Without a label there is nothing to read.
  errors().clear();
  EXPECT_EQ(dbgetslstatus(nullptr), 0);
  EXPECT_EQ(dbgetslcomp(nullptr), nullptr);
  EXPECT_EQ(errors().size(), 2u);
  dbloginfree(l);
}

// A refused dbsetsecurity: its arguments and the error it raises.
struct BadLabel {
  const char* name;
  bool null_login;
  std::string label, value;
  bool null_label, null_value;
  int error;
};

TEST_F(DbSecure, LabelsNeedTheNewerLoginAndANameAndValueOfAtMost255Bytes) {
  const std::string longest(255, 'n');
  const BadLabel bad[] = {
      {"no login record", true, "zor_level", "a", false, false, DBERR_NULLLOGIN},
      {"no name", false, "", "a", true, false, DBERR_LABELPAIR},
      {"no value", false, "zor_level", "", false, true, DBERR_LABELPAIR},
      {"name of 256 bytes", false, longest + "n", "a", false, false, DBERR_LABELLEN},
      {"value of 256 bytes", false, "zor_level", longest + "v", false, false, DBERR_LABELLEN},
  };
  LOGINREC* l = dblogin();
  for (const BadLabel& b : bad) {
    errors().clear();
    EXPECT_EQ(dbsetsecurity(b.null_login ? nullptr : l, b.null_label ? nullptr : b.label.c_str(),
                            b.null_value ? nullptr : b.value.c_str()),
              FAIL)
        << b.name;
    ASSERT_EQ(errors().size(), 1u) << b.name;
    EXPECT_EQ(errors()[0].number, b.error) << b.name;
    EXPECT_EQ(errors()[0].severity, DBSEV_PROGRAM) << b.name;
    EXPECT_EQ(l->labels, nullptr) << b.name;
    EXPECT_EQ(l->rec[L_SECLOGIN] & 4, 0) << b.name;
  }
  errors().clear();
  EXPECT_EQ(dbsetsecurity(l, longest.c_str(), longest.c_str()), SUCCEED);
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(l->rec[L_SECLOGIN] & 4, 4);
  dbloginfree(l);

  // The older (4.6) login carries no labels.
  Db__GlobalRec.version = 1;
  l = dblogin();
  errors().clear();
  EXPECT_EQ(dbsetsecurity(l, "zor_level", "a"), FAIL);
  EXPECT_EQ(last_error(), DBERR_VERSIONNOTSUP);
  EXPECT_EQ(l->rec[L_SECLOGIN] & 4, 0);
  dbloginfree(l);
}

using Labels = std::vector<std::pair<std::string, std::string>>;

// Reads the labels of a MSG 7 message (PARAMFMT with one named varchar
// parameter per label, then PARAMS with their values) as the wire has
// them; false when the message is not laid out so.
bool read_labels(const Bytes& m, Labels* out) {
  out->clear();
  if (m.size() < 10 || m[0] != 0x65 || m[3] != 0 || m[4] != 7 || m[5] != 0xEC) return false;
  const std::size_t fmtlen = static_cast<std::size_t>((m[6] << 8) | m[7]);
  const int n = (m[8] << 8) | m[9];
  std::size_t at = 10;
  for (int i = 0; i < n; ++i) {
    if (at >= m.size()) return false;
    const std::size_t nl = m[at];
    if (at + 1 + nl + 8 > m.size() || m[at + 1 + nl + 5] != 39 || m[at + 1 + nl + 6] != 255)
      return false;
    out->emplace_back(std::string(m.begin() + static_cast<long>(at) + 1,
                                  m.begin() + static_cast<long>(at + 1 + nl)),
                      "");
    at += 1 + nl + 8;
  }
  if (at != 8 + fmtlen || at >= m.size() || m[at] != 0xD7) return false;
  ++at;
  for (auto& label : *out) {
    if (at >= m.size()) return false;
    const std::size_t vl = m[at];
    if (at + 1 + vl > m.size()) return false;
    label.second.assign(m.begin() + static_cast<long>(at) + 1, m.begin() + static_cast<long>(at + 1 + vl));
    at += 1 + vl;
  }
  return at == m.size();
}

// A server that asks every login for its security labels (MSG 6) and
// keeps what each login sent.
Peer::Script label_server(std::vector<Labels>* seen, std::vector<bool>* flagged) {
  return [seen, flagged](Conn& c) {
    Bytes msg;
    if (!c.read_message(&msg)) return;
    flagged->push_back(msg.size() > L_SECLOGIN && (msg[L_SECLOGIN] & 4) != 0);
    c.send_message(cat({loginack(7), Bytes{0x65, 3, 0, 0, 6}, done(0)}));
    Bytes answer;
    if (!c.read_message(&answer)) return;
    Labels got;
    if (!read_labels(answer, &got)) {
      c.send_message(cat({message(0xAA, 4002, 14, "Login failed."), done(2)}));
      return;
    }
    seen->push_back(got);
    c.send_message(login_ok(true));
    Bytes rest;
    c.read_message(&rest);
  };
}

TEST_F(DbSecure, LabelsGoToTheServerInTheOrderSetAtEveryLogin) {
  std::vector<Labels> seen;
  std::vector<bool> flagged;
  Peer peer(label_server(&seen, &flagged), 2);
  write_interfaces(dir_, "TESTSRV", peer.port());
  LOGINREC* l = dblogin();
  DBSETLUSER(l, "reader");
  DBSETLPWD(l, "secret");
  ASSERT_EQ(dbsetsecurity(l, "zor_level", "restricted"), SUCCEED);
  ASSERT_EQ(dbsetsecurity(l, "zor_group", "zor_team_b"), SUCCEED);
  // The same login record opens two connections: each login carries both
  // labels.
  for (int i = 0; i < 2; ++i) {
    DBPROCESS* db = dbopen(l, "TESTSRV");
    ASSERT_NE(db, nullptr) << i << ": " << (errors().empty() ? "" : errors().back().text);
    dbclose(db);
  }
  peer.join();
  const Labels want = {{"zor_level", "restricted"}, {"zor_group", "zor_team_b"}};
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], want);
  EXPECT_EQ(seen[1], want);
  EXPECT_EQ(flagged, (std::vector<bool>{true, true}));
  dbloginfree(l);
}

TEST_F(DbSecure, AServerAskingForLabelsALoginHasNotIsRefused) {
  std::vector<Labels> seen;
  std::vector<bool> flagged;
  Peer peer(label_server(&seen, &flagged));
  write_interfaces(dir_, "TESTSRV", peer.port());
  LOGINREC* l = dblogin();
  DBSETLUSER(l, "reader");
  EXPECT_EQ(dbopen(l, "TESTSRV"), nullptr);
  EXPECT_TRUE(saw_error(DBERR_NEGLOGIN));
  peer.join();
  EXPECT_TRUE(seen.empty());
  dbloginfree(l);
}

// Runs `fn` on a thread of a small stack (1 MiB) and waits for it.
void on_small_stack(void (*fn)(void*), void* arg) {
  struct Call {
    void (*fn)(void*);
    void* arg;
  } call{fn, arg};
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, std::size_t{1} << 20), 0);
  pthread_t t;
  auto run = [](void* p) -> void* {
    auto* c = static_cast<Call*>(p);
    c->fn(c->arg);
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&t, &attr, run, &call), 0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
}

// A server that sends tens of thousands of key messages (MSG 1, each a key
// to keep, as the login has labels) before asking for the labels (MSG 6):
// the client reads the run however long it is, on a small stack, and
// answers with its password encrypted by the last key, then its labels.
TEST_F(DbSecure, ALongRunOfKeyMessagesIsReadInALoop) {
  constexpr int kKeys = 20000;
  std::string password;
  Labels got;
  Peer peer([&password, &got](Conn& c) {
    Bytes msg;
    if (!c.read_message(&msg)) return;
    Bytes all = loginack(7);
    unsigned char key[8] = {3, 1, 4, 1, 5, 9, 2, 6};
    for (int i = 0; i < kKeys; ++i) {
      key[0] = static_cast<unsigned char>(i);
      // MSG 1 with parameters; PARAMFMT: one unnamed varbinary(255); PARAMS: the key.
      const Bytes one = cat({Bytes{0x65, 3, 1, 0, 1}, Bytes{0xEC, 0, 11, 0, 1, 0, 0, 0, 0, 0, 0, 37, 8, 0},
                             Bytes{0xD7, 8}, Bytes(key, key + 8)});
      all.insert(all.end(), one.begin(), one.end());
    }
    c.send_message(cat({all, Bytes{0x65, 3, 0, 0, 6}, done(0)}));
    Bytes answer;
    if (!c.read_message(&answer)) return;
    // MSG 2, PARAMFMT (14 bytes), PARAMS: length byte 33 then the bytes;
    // then the remote passwords (MSG 3) and MSG 7 with the labels.
    constexpr std::size_t kPassword = 5 + 14 + 2 + 33;
    if (answer.size() < kPassword || answer[0] != 0x65 || answer[4] != 2) return;
    char pwd[34] = {0};
    int plen = 0;
    if (com__string_uninitialize(key, 8, &answer[5 + 14 + 2], 33, pwd, &plen) == 1) password = pwd;
    std::size_t at = kPassword;  // past the remote passwords (MSG 3) to MSG 7
    while (at + 5 < answer.size() && !(answer[at] == 0x65 && answer[at + 4] == 7 && answer[at + 5] == 0xEC)) ++at;
    read_labels(Bytes(answer.begin() + static_cast<long>(at), answer.end()), &got);
    c.send_message(login_ok(true));
    Bytes rest;
    c.read_message(&rest);
  });
  write_interfaces(dir_, "TESTSRV", peer.port());
  LOGINREC* l = dblogin();
  DBSETLUSER(l, "reader");
  DBSETLPWD(l, "secret");
  ASSERT_EQ(DBSETLENCRYPT(l, TRUE), SUCCEED);
  ASSERT_EQ(dbsetsecurity(l, "zor_level", "restricted"), SUCCEED);
  dbsetlogintime(3600);  // however busy the machine: the run is long
  struct Open {
    LOGINREC* login;
    DBPROCESS* db = nullptr;
  } open{l};
  on_small_stack([](void* p) {
    auto* o = static_cast<Open*>(p);
    o->db = dbopen(o->login, "TESTSRV");
  }, &open);
  dbsetlogintime(60);
  peer.join();
  dbloginfree(l);
  ASSERT_NE(open.db, nullptr) << (errors().empty() ? "" : errors().back().text);
  dbclose(open.db);
  EXPECT_EQ(password, "secret");
  EXPECT_EQ(got, (Labels{{"zor_level", "restricted"}}));
}

}  // namespace
