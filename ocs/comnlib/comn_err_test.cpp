// Tests of the common library's error messages: message files and their
// cache, building messages with fallbacks, reports to the error routine,
// the escape filter and the user converter list.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "comnlib/comn_err.h"
#include "comnlib/comn_path.h"
#include "ocs/comnlib/testing/comn_loc_testhome.h"

namespace {

// Every message the error routine received, in the order received. SetUp clears it, so index 0 is
// always the first report of the running test.
std::vector<comn_climsg> g_reports;
// Returns 7, an arbitrary value, so the tests can check that com__error hands back the routine's
// own result.
int collect(comn_context*, comn_climsg* m) {
  g_reports.push_back(*m);
  return 7;
}

// Packs the fields the way these tests expect the library to read them: layer in the top byte,
// origin in bits 16 to 23, severity in bits 8 to 15 and the number in the low byte. For example,
// errnum(1, 1, 16, 5) is 0x01011005. A number above 255 would spill into the severity bits.
std::int32_t errnum(int layer, int origin, int severity, int number) {
  return (layer << 24) | (origin << 16) | (severity << 8) | number;
}

// A context whose default locale's message entry is French, with no
// character-set conversion (texts are kept as read).
class ErrHome : public ::testing::Test {
 protected:
  // Every category slot points at the same French entry, so the error code finds desc_ whichever
  // category it reads. The 6 is strlen("french").
  void SetUp() override {
    entry_.langname = const_cast<char*>("french");
    entry_.langnamelen = 6;
    entry_.msgdesc = &desc_;
    for (auto& c : loc_.cat) c = &entry_;
    ctx_.deflocale = &loc_;
    ctx_.errhandler = collect;
    g_reports.clear();
  }
  // gtest runs this even when an ASSERT ended the test early, so the cached file sections and the
  // error state that com_errinit set up are released each time.
  void TearDown() override {
    com__errfile_cache_drop(desc_.files);
    com_errdrop(&ctx_);
  }
  // The comdefaults numbers 1 to 4 match the fallback numbers the builders use (2 layer, 3 origin,
  // 4 error). The caller's text becomes the comapierror section, which the tests address as
  // section 4.
  void put_messages(const std::string& api) {
    home_.put("locales/message/french/comnlib.loc",
              ";\n[comdefaults]\n1 = ZZ000, \"no memory\"\n2 = ZZ000, \"some layer\"\n"
              "3 = ZZ000, \"some origin\"\n4 = ZZ000, \"some error\"\n"
              "[comlayer]\n1 = 00000, \"common library\"\n"
              "[comorigin]\n1 = 00000, internal\n[comapierror]\n" + api);
  }

  ComnTestHomeCwd home_;
  COMN_CONTEXT ctx_{};
  comn_loccache entry_{};
  comn_msgdesc desc_{};
  comn_locale loc_{};
};

TEST_F(ErrHome, ReportsWithTextsFromTheFile) {
  // The doubled backslash puts a literal backslash-n into the file. The expected report ends in a
  // real newline, so the escape is turned into a newline somewhere between the file and the
  // report.
  put_messages("5 = 42000, \"bad argument %1! in \\n\"\n6 = 22001, \"pair %1! and %2!\"\n");
  ASSERT_EQ(com_errinit(&ctx_), 1);
  comn_errparm p;
  long v = 7;
  // The long is passed by address, so its value is read when the report is formatted, not when the
  // record is filled.
  com_ep_sd(&p, "comn_thing", &v);
  EXPECT_EQ(com__error(&ctx_, errnum(1, 1, 16, 5), &p), 7);
  ASSERT_EQ(g_reports.size(), 1u);
  // Traced: routine "comn_thing", layer 1 gives "common library", origin 1 gives "internal", and
  // message 5 has its %1! replaced by 7.
  EXPECT_STREQ(g_reports[0].text, "comn_thing: common library: internal: bad argument 7 in \n");
  EXPECT_STREQ(g_reports[0].sqlstate, "42000");
  EXPECT_EQ(g_reports[0].severity, 16);
  EXPECT_EQ(g_reports[0].msgnumber, errnum(1, 1, 16, 5));
  com_ep_sds(&p, "f", &v, "x");
  com__error(&ctx_, errnum(1, 1, 0, 6), &p);
  EXPECT_STREQ(g_reports[1].text, "f: common library: internal: pair 7 and x");
  // Origin 5: the localisation library's own text.
  com_ep_s(&p, "g");
  // Origin 5 is absent from comorigin, so the origin part falls back to comdefaults 3. Number 43
  // is absent from comapierror, so no SQL state is found and "ZZZZZ" is used.
  com__error(&ctx_, errnum(1, 5, 0, 43), &p);
  EXPECT_STREQ(g_reports[2].text,
               "g: common library: some origin: Line in localization file too long");
  EXPECT_STREQ(g_reports[2].sqlstate, "ZZZZZ");
  // Unknown layer, origin and error: the "comdefaults" texts.
  com__error(&ctx_, errnum(9, 9, 0, 99), &p);
  // Each part is missing from its section, so the file's comdefaults texts are used rather than
  // the built-in ones.
  EXPECT_STREQ(g_reports[3].text, "g: some layer: some origin: some error");
  // No routine: nothing reported.
  ctx_.errhandler = nullptr;
  EXPECT_EQ(com__error(&ctx_, errnum(1, 1, 0, 5), &p), 0);
}

// The builders of two arguments: strings as they are, longs read through
// their address, in the order the routine takes them.
TEST_F(ErrHome, TwoArgumentBuilders) {
  put_messages("6 = 22001, \"pair %1! and %2!\"\n");
  ASSERT_EQ(com_errinit(&ctx_), 1);
  long a = -12, b = 345;
  // Lambdas without captures convert to these plain function pointers. Each case ignores the
  // pointers it does not need.
  struct {
    void (*fill)(comn_errparm*, long*, long*);
    const char* want;
  } cases[] = {
      {[](comn_errparm* p, long*, long*) { com_ep_sss(p, "r", "left", "right"); },
       "r: common library: internal: pair left and right"},
      {[](comn_errparm* p, long* x, long* y) { com_ep_sdd(p, "r", x, y); },
       "r: common library: internal: pair -12 and 345"},
      {[](comn_errparm* p, long*, long* y) { com_ep_ssd(p, "r", "zor_kelvar", y); },
       "r: common library: internal: pair zor_kelvar and 345"},
  };
  for (auto& c : cases) {
    comn_errparm p;
    // Fills the record with non-zero bytes so that a builder leaving any field unset would show in
    // the report.
    std::memset(&p, 0x5A, sizeof p);
    c.fill(&p, &a, &b);
    g_reports.clear();
    EXPECT_EQ(com__error(&ctx_, errnum(1, 1, 0, 6), &p), 7);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_STREQ(g_reports[0].text, c.want);
    EXPECT_STREQ(g_reports[0].sqlstate, "22001");
  }
}

TEST_F(ErrHome, MessageTextByKey) {
  put_messages("5 = 42000, \"abcdefghij\"\n");
  ASSERT_EQ(com_errinit(&ctx_), 1);
  struct {
    int section, number, found;
    const char* text;
  } cases[] = {{4, 5, 1, "abcdefghij"}, {1, 3, 1, "some origin"}, {2, 1, 1, "common library"},
               {4, 77, 0, nullptr},     {9, 5, 0, nullptr}};
  // The not-found cases are an unknown number in a known section and an unknown section. Both must
  // leave the output pointer untouched, which the "unset" sentinel checks.
  for (auto c : cases) {
    comn_errtext key{};
    key.section = c.section;
    key.number = c.number;
    const char* text = "unset";
    EXPECT_EQ(com_err_msg(&ctx_, ctx_.errfile, &key, &text), c.found) << c.section << "/" << c.number;
    if (c.found) {
      EXPECT_STREQ(text, c.text);
    } else {
      EXPECT_STREQ(text, "unset");
    }
  }
  const char* text = nullptr;
  EXPECT_EQ(com_err_msg(&ctx_, ctx_.errfile, nullptr, &text), 0);
}

TEST_F(ErrHome, WithoutAFileTheBuiltInTextsServe) {
  // No message file has been written, so init fails to open one. Every text then comes from the
  // built-in fallbacks, and the SQL state becomes "ZZZZZ".
  EXPECT_EQ(com_errinit(&ctx_), COMN_EOPEN);
  comn_errparm p;
  com_ep_ss(&p, "r", "arg");
  EXPECT_EQ(com__error(&ctx_, errnum(1, 1, 10, 5), &p), 7);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_STREQ(g_reports[0].text,
               "r: unable to get layer message string: unable to get origin message string: "
               "unable to get error string");
  EXPECT_STREQ(g_reports[0].sqlstate, "ZZZZZ");
  const char* t = nullptr;
  // Fallback 9 is not one of the numbered built-ins, so the switch's default text is returned.
  EXPECT_EQ(com__get_failerr(&ctx_, nullptr, 9, &t, nullptr), 1);
  EXPECT_STREQ(t, "bad default error number");
}

TEST_F(ErrHome, TruncationAndRefusal) {
  put_messages("5 = 42000, \"abcdefghij\"\n");
  ASSERT_EQ(com_errinit(&ctx_), 1);
  comn_errparm p;
  com_ep_s(&p, "r");
  // 39 bytes: 1 + 14 + 8 + 10 bytes of parts plus three 2-byte joins.
  const std::string whole = "r: common library: internal: abcdefghij";
  char buf[64];
  int n = 0;
  // With truncate 0 and room for 10 bytes, the message is refused. n reports the 39 bytes it would
  // need.
  EXPECT_EQ(com_notrunc_errmsg(&ctx_, ctx_.errfile, errnum(1, 1, 0, 5), &p, nullptr, 0, 4, 0, buf,
                               10, &n),
            0);
  EXPECT_EQ(n, static_cast<int>(whole.size()));
  EXPECT_EQ(com_build_errmsg(&ctx_, ctx_.errfile, errnum(1, 1, 0, 5), &p, nullptr, 0, 4, buf, 10,
                             &n),
            1);
  // The truncating build keeps the first 10 bytes, "r: common ", and reports 10.
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), whole.substr(0, 10));
  // A length of -1 means the given text is taken up to its NUL. It replaces the section text as
  // the error part.
  EXPECT_EQ(com_build_errmsg(&ctx_, ctx_.errfile, errnum(1, 1, 0, 5), &p, "given", -1, 4, buf,
                             sizeof buf, &n),
            1);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "r: common library: internal: given");
  char state[8];
  // A 4-byte area cannot hold the 5-character state, so the call fails. 5 bytes are enough, and no
  // NUL is checked.
  EXPECT_EQ(com_err_sqlstate(&ctx_, ctx_.errfile, 5, 4, state, 4, &n), 0);
  EXPECT_EQ(com_err_sqlstate(&ctx_, ctx_.errfile, 5, 4, state, 5, &n), 1);
  EXPECT_EQ(std::string(state, 5), "42000");
}

TEST_F(ErrHome, CacheHoldsAHundredMessages) {
  std::string api;
  for (int i = 1; i <= 100; ++i) api += std::to_string(i) + " = S" + std::to_string(i) + ", t\n";
  put_messages(api);
  ASSERT_EQ(com_errinit(&ctx_), 1);
  // The cache already holds 4 messages after init. Those 4 include comdefaults 1, which the checks
  // below show to be the oldest entry.
  EXPECT_EQ(desc_.nmsgs, 4);
  comn_msgsection* defaults = nullptr;
  for (comn_msgsection* s = desc_.files->sections; s != nullptr; s = s->next)
    if (s->id == 1) defaults = s;
  ASSERT_NE(defaults, nullptr);
  comn_cachedmsg* m = nullptr;
  for (int i = 1; i <= 96; ++i) ASSERT_EQ(com__err_getcache(&ctx_, ctx_.errfile, i, 4, &m), 1);
  EXPECT_EQ(desc_.nmsgs, 100);
  EXPECT_NE(com__scan_cache(defaults, 1), nullptr);
  // The 101st distinct message evicts the oldest entry, comdefaults 1, and the count stays at 100.
  // comdefaults 2 survives.
  ASSERT_EQ(com__err_getcache(&ctx_, ctx_.errfile, 97, 4, &m), 1);
  EXPECT_EQ(desc_.nmsgs, 100);
  EXPECT_EQ(com__scan_cache(defaults, 1), nullptr);  // the oldest went
  EXPECT_NE(com__scan_cache(defaults, 2), nullptr);
  EXPECT_STREQ(m->sqlstate, "S97");
  // Number 200 is not in the file, so the lookup fails.
  EXPECT_EQ(com__err_getcache(&ctx_, ctx_.errfile, 200, 4, &m), 0);
}

// As the cases show, the filter works in place and returns the new length. An unknown escape keeps
// the backslash and drops the letter, a trailing lone backslash stays, and the result is
// NUL-terminated.
TEST(ComnErr, EscapeFilter) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a\\nb", "a\nb"},   {"\\\"q\\\"", "\"q\""}, {"\\b\\f\\r\\t", "\b\f\r\t"},
      {"x\\qy", "x\\y"},   {"end\\", "end\\"},     {"", ""},
  };
  for (const auto& c : cases) {
    std::string s = c.in;
    const int n = com__err_filterescape(s.data());
    EXPECT_EQ(std::string(s.c_str()), c.out) << c.in;
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.out)));
  }
}

// A converter that only returns 1. The test compares its address and never calls it.
int conv_a(COMN_CONTEXT*, COMN_DATAFORMAT*, const void*, COMN_DATAFORMAT*, void*, std::int32_t*) {
  return 1;
}

TEST(ComnErr, UserConverterList) {
  COMN_CONTEXT ctx{};
  // Registers the three set names as global ids. The -9 lengths mean NUL-terminated names.
  for (const char* s : {"iso_1", "cp850", "utf8"}) comn_globalid_add(&ctx, 0, s, -9, s, -9);
  COMN_USERCONVFN fn = conv_a;
  std::int32_t mult = 0;
  // Action 34 adds a converter, 33 reads one back, 35 removes one, and any other action fails.
  EXPECT_EQ(comn_set_user_charset_convert(&ctx, 34, "iso_1", -9, "cp850", -9, nullptr, &fn), 1);
  EXPECT_EQ(comn_set_user_charset_convert(&ctx, 34, "iso_1", -9, "utf8", -9, &mult, &fn), 1);
  COMN_USERCONVFN got = nullptr;
  EXPECT_EQ(comn_set_user_charset_convert(&ctx, 33, "iso_1", -9, "cp850", -9, &mult, &got), 1);
  EXPECT_EQ(got, conv_a);
  // The pair was added with no multiplier, yet reads back 1.
  EXPECT_EQ(mult, 1);
  // Removing the head keeps the record after it.
  EXPECT_EQ(comn_set_user_charset_convert(&ctx, 35, "iso_1", -9, "utf8", -9, nullptr, nullptr), 1);
  ASSERT_NE(ctx.user_convlist, nullptr);
  EXPECT_EQ(std::string(ctx.user_convlist->dstname, ctx.user_convlist->dstlen), "cp850");
  EXPECT_EQ(comn_set_user_charset_convert(&ctx, 33, "iso_1", -9, "utf8", -9, &mult, &got), 1);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(comn_set_user_charset_convert(&ctx, 34, "iso_1", -9, "klingon", -9, nullptr, &fn),
            COMN_ENOID);
  const std::string longname(300, 'x');
  // A 300-byte name is refused with 0 rather than with COMN_ENOID.
  EXPECT_EQ(comn_set_user_charset_convert(&ctx, 34, longname.c_str(), -9, "utf8", -9, nullptr, &fn),
            0);
  EXPECT_EQ(comn_set_user_charset_convert(&ctx, 36, "iso_1", -9, "utf8", -9, nullptr, &fn), 0);
  comn_drop_user_charconv_list(&ctx);
  EXPECT_EQ(ctx.user_convlist, nullptr);
  // Frees the state that registering the global ids created.
  comn_intlstate_free(&ctx);
}

}  // namespace
