// The character set whose localisation files the client reads: the
// default one (dbsetdefcharset) where no connection names its own, and
// names that would lead out of the installation's locales directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "db_internal.h"
#include "ocs/dblib/testing/db_testpeer.h"

using namespace testpeer;

namespace {

// A language's two files under `dir`, whose month names tell them apart.
void write_language(const std::string& dir, const std::string& first_month) {
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
  std::ofstream(dir + "/common.loc")
      << "; zor test language\n[datetime]\nmonths = " << first_month
      << ", feb, mar, apr, may, jun, jul, aug, sep, oct, nov, dec\n"
         "shortmonths = ja, fe, ma, ap, my, jn, jl, au, se, oc, no, de\ndateformat = dmy\n";
  std::ofstream(dir + "/dblib.loc") << "; zor test language\n[copyright]\ncopyright = \"zor\"\n";
}

class DbLocaleCharset : public PeerTest {
 protected:
  void SetUp() override {
    PeerTest::SetUp();
    reset_locales();
    dbsetdefcharset(nullptr);
    dbsethome(dir_.c_str());
  }
  void TearDown() override {
    reset_locales();
    dbsetdefcharset(nullptr);
    dbsethome(nullptr);
    PeerTest::TearDown();
  }
  // The first month name of the default language, "" without one.
  static std::string default_first_month() {
    const char* months[12];
    db__getmonthlist(nullptr, months);
    return Db__GlobalRec.deflocale ? months[0] : "";
  }
};

TEST_F(DbLocaleCharset, TheDefaultCharacterSetChoosesWhereALanguageIsRead) {
  write_language(dir_ + "/locales/zor_lang/zor_cs", "zor_cs_month");
  write_language(dir_ + "/locales/zor_lang/iso_1", "iso_month");
  const std::string cut_name = "zor_cs_" + std::string(22, 'x');  // 29 bytes
  write_language(dir_ + "/locales/zor_long/" + cut_name, "long_month");
  write_language(dir_ + "/locales/zor_long/iso_1", "iso_long_month");
  const std::string long_name = cut_name + "yyyyyyyyyy";  // cut to its first 29 bytes
  const struct {
    const char* charset;  // NULL or empty: back to the default
    const char* language;
    const char* month;
  } cases[] = {
      {nullptr, "zor_lang", "iso_month"},
      {"zor_cs", "zor_lang", "zor_cs_month"},
      {long_name.c_str(), "zor_long", "long_month"},
      {"", "zor_long", "iso_long_month"},
  };
  for (const auto& c : cases) {
    reset_locales();
    const char* shown = c.charset ? c.charset : "NULL";
    EXPECT_EQ(dbsetdefcharset(c.charset), SUCCEED) << shown;
    ASSERT_EQ(dbsetdeflang(c.language), SUCCEED)
        << shown << ": " << (errors().empty() ? "" : errors().back().text);
    EXPECT_STREQ(dbgetnatlang(nullptr), c.language);
    EXPECT_EQ(default_first_month(), c.month) << shown;
  }
  // A language missing under the set chosen is not found.
  reset_locales();
  ASSERT_EQ(dbsetdefcharset("zor_none"), SUCCEED);
  EXPECT_EQ(dbsetdeflang("zor_lang"), FAIL);
}

TEST_F(DbLocaleCharset, NamesThatLeaveTheLocalesDirectoryReadNothing) {
  // Files a path through ".." would reach.
  write_language(dir_ + "/locales", "outside_month");
  write_language(dir_ + "/zor_lang/iso_1", "escaped_month");
  write_language(dir_ + "/locales/zor_lang/iso_1", "iso_month");
  ASSERT_EQ(dbsetdefcharset(".."), SUCCEED);
  EXPECT_EQ(dbsetdeflang("zor_lang"), FAIL);
  EXPECT_EQ(default_first_month(), "");
  reset_locales();
  dbsetdefcharset(nullptr);
  EXPECT_EQ(dbsetdeflang("../zor_lang"), FAIL);
  EXPECT_EQ(dbsetdeflang("zor_lang/iso_1/.."), FAIL);
  EXPECT_EQ(default_first_month(), "");
  // A server announcing such a language: the connection keeps its own.
  Peer peer(announce_language("../zor_lang"));
  write_interfaces(dir_, "TESTSRV", peer.port());
  LOGINREC* l = dblogin();
  DBPROCESS* db = dbopen(l, "TESTSRV");
  ASSERT_NE(db, nullptr);
  EXPECT_STRNE(dbgetnatlang(db), "../zor_lang");
  const char* months[12];
  db__getmonthlist(db, months);
  EXPECT_STREQ(months[0], "January");
  dbclose(db);
  dbloginfree(l);
  // The proper name still reads the proper files.
  reset_locales();
  ASSERT_EQ(dbsetdeflang("zor_lang"), SUCCEED);
  EXPECT_EQ(default_first_month(), "iso_month");
}

}  // namespace
