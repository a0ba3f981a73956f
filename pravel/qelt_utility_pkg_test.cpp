// The layer's small text routines, the logical-name translation, the image
// name, and the work of closing a query and of the null calls, which the
// frame of the public calls wraps.
#include <cstdlib>
#include <string>

#include "pravel/testing/pravel_test_fixture.h"
#include "qelt_internal.h"

namespace {

TEST(QeltText, TrimAndLowercase) {
  struct Case {
    std::string in, trimmed;
    bool left;
    std::string lowered;
  };
  const Case cases[] = {
      {"Name  ", "Name", true, "name"},
      {"  Two Words ", "  Two Words", true, "two words"},
      {"    ", "", false, ""},
      {"", "", false, ""},
      {"\tTAB\t ", "\tTAB\t", true, "\ttab\t"},
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    EXPECT_EQ(qelt::qelt_trim_str(s), c.left) << '"' << c.in << '"';
    EXPECT_EQ(s, c.trimmed);
    EXPECT_EQ(qelt::qelt_lowercase_str(c.in), c.lowered);
  }
}

TEST(QeltText, PlainSubstringSearch) {
  struct Case {
    std::string text, word;
    std::size_t from, at;
  };
  const std::size_t none = std::string::npos;
  const Case cases[] = {
      {" begin tran", " begin ", 0, 0},
      {"x begin begin ", " begin ", 2, 7},
      {" BEGIN tran", " begin ", 0, none},  // case counts
      {"abc", "abcd", 0, none},
      {"abc", "", 1, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qelt::qelt_strstr(c.text, c.word, c.from), c.at) << c.text << " / " << c.word;
}

TEST(QeltText, ParameterNameLengthLowerCasesTheName) {
  struct Case {
    std::string text;
    std::size_t start, length;
    std::string after;
  };
  const Case cases[] = {
      {"@Zor_Name$2, x", 1, 10, "@zor_name$2, x"},
      {"@A)", 1, 1, "@a)"},
      {"@ B", 1, 0, "@ B"},
      {"@", 1, 0, "@"},
      {"x = @VALUE", 5, 5, "x = @value"},
  };
  for (const Case& c : cases) {
    std::string t = c.text;
    EXPECT_EQ(qelt::qelt_param_len(t, c.start), c.length) << c.text;
    EXPECT_EQ(t, c.after);
  }
  // No more than kParamNameMax characters are looked at: the rest stays.
  std::string t = "@" + std::string(600, 'Q');
  EXPECT_EQ(qelt::qelt_param_len(t, 1), qelt::kParamNameMax);
  EXPECT_EQ(t, "@" + std::string(qelt::kParamNameMax, 'q') + std::string(600 - qelt::kParamNameMax, 'Q'));
}

TEST(QeltText, LogicalNamesAreTheEnvironment) {
  ::setenv("ZOR_LOGICAL_DB", "zor_real_db", 1);
  ::unsetenv("ZOR_LOGICAL_NONE");
  const char* v = qelt::qelt_translate_logical("ZOR_LOGICAL_DB");
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v, "zor_real_db");
  EXPECT_EQ(qelt::qelt_translate_logical("ZOR_LOGICAL_NONE"), nullptr);
  ::unsetenv("ZOR_LOGICAL_DB");
  EXPECT_EQ(qelt::qelt_get_image_name(), "UNKNOWN");
}

class QeltMerWork : public PravelTest {
 protected:
  void SetUp() override {
    PravelTest::SetUp();
    pravel_setup(1, PRAVEL_ITEM_NO_PASSWORD_FILE, "");
    pravel_query_setup(1, "m", 1, QELT_SQL, "SRV1", "db", counting_handler);
  }
  static std::string last_kept() {
    std::string last;
    char line[81];
    while (qelt_get_msg(line) == 0) last = line;
    return last;
  }
};

// The work runs no handler: a failure is -1 with its report, and the
// public call's frame then runs the handler once.
TEST_F(QeltMerWork, NullCallsFailWithoutTheHandler) {
  int unbound = 0, v = -1;
  EXPECT_EQ(qelt::qelt_mer_is_null(1, &unbound), -1);
  EXPECT_EQ(last_kept(), "Can't check for database NULLs on unbound application variable");
  EXPECT_EQ(qelt::qelt_mer_set_null(1, 5, 0, &v), -1);
  EXPECT_EQ(last_kept(), "Can't define NULL value for this type");
  EXPECT_EQ(g_handler_calls, 0);
  EXPECT_EQ(qelt::qelt_mer_set_null(1, INTBIND, 0, &v), 0);
  ASSERT_FALSE(fakedb::state().nulls.empty());
  EXPECT_EQ(fakedb::state().nulls.back().first, INTBIND);
  EXPECT_EQ(qelt_is_null(1, &unbound), -1);
  EXPECT_EQ(g_handler_calls, 1);
}

TEST_F(QeltMerWork, CloseKeepsTheQueryOpenWhenTheCancelFails) {
  qelt_string_param(1, "p", "zor_value");
  fakedb::state().cancel_fails = true;
  EXPECT_EQ(qelt::qelt_mer_close_query(1), -1);
  EXPECT_EQ(qelt::g_ctx[1].closed, 0);
  EXPECT_EQ(qelt::g_ctx[1].params.size(), 1u);  // the value stays while the call may point at it
  EXPECT_EQ(g_handler_calls, 0);
  fakedb::state().cancel_fails = false;
  EXPECT_EQ(qelt::qelt_mer_close_query(1), 0);
  EXPECT_EQ(qelt::g_ctx[1].closed, 1);
  EXPECT_TRUE(qelt::g_ctx[1].params.empty());
  // A new query can start now.
  EXPECT_EQ(qelt_query_setup(1, "m", 2), 0);
  EXPECT_EQ(g_handler_calls, 0);
}

}  // namespace
