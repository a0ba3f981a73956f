// Tests of the file checks and the diagnosis of a context that cannot
// load its localisation files.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "comnlib/comn_cs.h"
#include "ocs/comnlib/testing/comn_loc_testhome.h"

namespace {

// Runs the diagnosis with LC_ALL and LANG set as given (null: unset) and
// returns what it printed.
std::string diagnose(const char* lc_all, const char* lang) {
  // The previous values are copied into strings before setenv, because the pointers that getenv
  // returned may not stay valid once the variables change.
  const char* old_all = std::getenv("LC_ALL");
  const char* old_lang = std::getenv("LANG");
  const std::string keep_all = old_all ? old_all : "", keep_lang = old_lang ? old_lang : "";
  // A null value unsets the variable, so the locale search sees it as absent rather than empty.
  auto set = [](const char* n, const char* v) {
    if (v != nullptr) {
      ::setenv(n, v, 1);
    } else {
      ::unsetenv(n);
    }
  };
  set("LC_ALL", lc_all);
  set("LANG", lang);
  // Each call diagnoses a fresh zero-initialized context.
  COMN_CONTEXT ctx{};
  // The diagnosis reports on stderr; the output is captured as a string before the environment is
  // put back.
  testing::internal::CaptureStderr();
  com_intl_verify_ctxloc(&ctx);
  std::string out = testing::internal::GetCapturedStderr();
  set("LC_ALL", old_all ? keep_all.c_str() : nullptr);
  set("LANG", old_lang ? keep_lang.c_str() : nullptr);
  return out;
}

// Google Test builds a new fixture for each test, so each test has its own home_; its dir() gives
// the base of the expected paths, and its put() writes a file below it.
class VerifyHome : public ::testing::Test {
 protected:
  ComnTestHomeCwd home_;
};

TEST_F(VerifyHome, StopsAtTheFirstMissingFile) {
  const std::string h = home_.dir();
  std::string out = diagnose(nullptr, nullptr);
  // The exact comparison shows that the report stops at the first missing file: nothing follows
  // the objectid.dat line.
  EXPECT_EQ(out,
            "\n\nThe context allocation routine failed when it tried to load localization "
            "files!!\nOne or more following problems may caused the failure\n\n"
            "Your merrow home directory is " + h +
                ". Check the environment variable MERROW if it is not the one you want!\n"
                "Cannot access file " + h + "/config/objectid.dat\n");
  // A one-line file is enough for that check to pass, and the diagnosis moves on to the next file.
  home_.put("config/objectid.dat", ";\n");
  out = diagnose(nullptr, nullptr);
  EXPECT_NE(out.find("Cannot access file " + h + "/locales/locales.dat\n"), std::string::npos);
  // The sun_svr4 section maps the locale name fr_FR to language french, charset iso_1 and sort
  // order dict; zz is not listed there.
  home_.put("locales/locales.dat", ";\n[sun_svr4]\nlocale = fr_FR, french, iso_1, dict\n");
  // With only LANG set, its value is the name that is searched for.
  out = diagnose(nullptr, "zz");
  EXPECT_NE(out.find("Using locale name \"zz\" defined in environment variable LANG\n"),
            std::string::npos);
  EXPECT_NE(out.find("Locale name \"zz\" doesn't exist in your " + h + "/locales/locales.dat file\n"),
            std::string::npos);
}

TEST_F(VerifyHome, ListsEveryUnreadableFileOfTheLocale) {
  const std::string h = home_.dir();
  home_.put("config/objectid.dat", ";\n");
  home_.put("locales/locales.dat", ";\n[sun_svr4]\nlocale = fr_FR, french, iso_1, dict\n");
  home_.put("locales/message/french/common.loc", ";\n");
  home_.put("charsets/iso_1/charset.loc", ";\n");
  // With both variables set, LC_ALL is the one reported.
  std::string out = diagnose("fr_FR", "zz");
  EXPECT_NE(out.find("Using locale name \"fr_FR\" defined in environment variable LC_ALL\n"),
            std::string::npos);
  // common.loc and charset.loc exist, so only these three files are reported, in this order, and
  // they end the output.
  const std::string tail = "Cannot access " + h + "/locales/message/french/cslib.loc file\n" +
                           "Cannot access " + h + "/charsets/iso_1/dict.srt file\n" +
                           "Cannot access " + h + "/charsets/iso_1/iso_1.cfg file\n";
  // Guards the substr call, which would throw if the output were shorter than the tail.
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
  // With no fourth field and neither variable set, the default name is used and the expected sort
  // file becomes binary.srt.
  home_.put("locales/locales.dat", ";\n[sun_svr4]\nlocale = default, french, iso_1\n");
  out = diagnose(nullptr, nullptr);
  EXPECT_NE(out.find("Using default locale name: \"default\"\n"), std::string::npos);
  EXPECT_NE(out.find("/charsets/iso_1/binary.srt file\n"), std::string::npos);
}

TEST_F(VerifyHome, FileChecks) {
  home_.put("charsets/iso_1/charset.loc", ";\n");
  char path[300];
  COMN_CONTEXT ctx{};
  // Returns 1 for a file that is present and 0 for one that is missing.
  EXPECT_EQ(com__verify_charfile(&ctx, "iso_1", "charset", "loc", path, sizeof path), 1);
  EXPECT_EQ(com__verify_charfile(&ctx, "iso_1", "iso_1", "cfg", path, sizeof path), 0);
  // With only 5 bytes of room the path is set to "*" and the result is 0.
  EXPECT_EQ(com__verify_charfile(&ctx, "iso_1", "iso_1", "cfg", path, 5), 0);
  EXPECT_STREQ(path, "*");
  // The lengths 6 and 10 are those of the two name strings; common.loc is absent from this test's
  // home, so the result is 0, yet the full path is still written.
  EXPECT_EQ(com__verify_msgfile(&ctx, "french", 6, "common.loc", 10, path, sizeof path), 0);
  EXPECT_EQ(std::string(path), home_.dir() + "/locales/message/french/common.loc");
}

// A message file of the language of a locale's message category: the
// locale given, else the context's default; none at all checks nothing.
TEST_F(VerifyHome, MessageFileOfALocale) {
  home_.put("locales/message/french/comnlib.loc", ";\n");
  comn_loccache fr{}, en{};
  fr.langname = const_cast<char*>("french");
  fr.langnamelen = 6;
  en.langname = const_cast<char*>("us_english");
  en.langnamelen = 10;
  comn_locale french{}, english{};
  // Pointing every category at one cache entry means the message category resolves to that entry's
  // langname, whatever its index.
  for (auto& c : french.cat) c = &fr;
  for (auto& c : english.cat) c = &en;
  COMN_CONTEXT ctx{};
  char path[300];
  struct {
    comn_locale *given, *deflt;
    const char* file;
    int want;
    const char* lang;  // the language whose folder was checked, if any
  } cases[] = {
      {&french, nullptr, "comnlib.loc", 1, "french"},
      {&english, nullptr, "comnlib.loc", 0, "us_english"},
      {nullptr, &french, "comnlib.loc", 1, "french"},
      {&english, &french, "comnlib.loc", 0, "us_english"},  // the given locale wins
      {&french, nullptr, "common.loc", 0, "french"},
      {nullptr, nullptr, "comnlib.loc", 0, nullptr},
      {&french, nullptr, nullptr, 0, nullptr},
  };
  for (auto& c : cases) {
    ctx.deflocale = c.deflt;
    // The path is reset each round, so a value left untouched shows that no file was checked.
    std::strcpy(path, "untouched");
    EXPECT_EQ(com_intl_verify_a_msgfile(&ctx, c.given, c.file, path, sizeof path), c.want)
        << (c.lang ? c.lang : "none") << " " << (c.file ? c.file : "null");
    // Cases with a language expect that language's folder in the path even when the file is
    // missing; cases without one expect no write at all.
    if (c.lang != nullptr) {
      EXPECT_EQ(std::string(path),
                home_.dir() + "/locales/message/" + c.lang + "/" + c.file);
    } else {
      EXPECT_STREQ(path, "untouched");
    }
  }
  EXPECT_EQ(comb__intl_xlate(), 0);
}

}  // namespace
