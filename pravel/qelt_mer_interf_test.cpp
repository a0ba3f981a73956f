// SQL text: appending, substitution parameters, lower-casing outside
// quotes, the command buffer's size and the module name's length.
#include <algorithm>

#include "pravel/testing/pravel_test_fixture.h"

namespace {

// Each test starts with query 1 of module "m" open on slot 1, so qelt_query and the parameter
// calls work on that slot at once; counting_handler replaces the default handler, which would end
// the process, and the tests read its count in g_handler_calls.
class QeltQueryText : public PravelTest {
 protected:
  void SetUp() override {
    PravelTest::SetUp();
    pravel_setup(1, PRAVEL_ITEM_NO_PASSWORD_FILE, "");
    pravel_query_setup(1, "m", 1, QELT_SQL, "SRV1", "db", counting_handler);
  }
  // Sends the statement and returns the text the server received.
  std::string sent_text() {
    // Only the last statement the fake server got is returned; an empty string means nothing was
    // sent.
    pravel_get_exec(1);
    const auto& sent = fakedb::state().sent;
    return sent.empty() ? std::string() : sent.back();
  }
  static std::string kept_joined() {
    std::string out;
    for (const auto& l : kept()) out += l;
    return out;
  }
  // qelt_get_msg empties the kept lines as it reads them, so a second call finds none.
  static std::vector<std::string> kept() {
    std::vector<std::string> out;
    char line[81];
    while (qelt_get_msg(line) == 0) out.emplace_back(line);
    return out;
  }
};

// Traced: "NAME  " loses its trailing blanks and is lower-cased to "name"; "O'Neil  " is trimmed
// and its quote doubled; @@rowcount and the quoted '@Name' and "It's @Name" are copied unchanged;
// the leading blank comes from qelt_query.
TEST_F(QeltQueryText, ParametersBecomeLiterals) {
  qelt_query(1, "SELECT @@rowcount, @Name, @n, @d, @r, @c, @q, @b, @z, '@Name' FROM T");
  qelt_query(1, "where x = \"It's @Name\"");
  qelt_string_param(1, "NAME  ", "O'Neil  ");
  qelt_int_param(1, "n", -42);
  qelt_double_param(1, "d", 0.5);
  qelt_real_param(1, "r", 1.5f);
  qelt_single_char_param(1, "c", 'Y');
  qelt_single_char_param(1, "q", '\'');
  const unsigned char bytes[] = {0x0a, 0xff};
  qelt_binary_param(1, "b", bytes, 2);
  qelt_null_param(1, "z");
  EXPECT_EQ(sent_text(),
            " select @@rowcount, 'O''Neil', -42, 5.000000000000000e-01, 1.500000e+00, 'Y', "
            "'''', 0x0aff, null, '@Name' from t where x = \"It's @Name\"");
}

TEST_F(QeltQueryText, MarkerFromTheLoginItems) {
  // The open query must be closed first, because qelt_mer_query_setup refuses a new query while
  // the last one is not closed.
  qelt_close_query(1);
  pravel_setup(1, PRAVEL_ITEM_MARKER, ":x");
  qelt_query_setup(1, "m", 2);
  qelt_query(1, "select :v, @@x");
  qelt_int_param(1, "v", 7);
  // The "@@" rule applies only to the '@' marker; with another marker, '@' is plain text.
  EXPECT_EQ(sent_text(), " select 7, @@x");
}

TEST_F(QeltQueryText, QuotedTextKeepsItsCaseAlsoWithDoubledQuotes) {
  // Each doubled quote flips the quote state twice, so the text after it is still inside quotes
  // and keeps its case.
  qelt_query(1, "UPDATE T SET A = 'Don''t Touch', B = \"Say \"\"Hi\"\"\" WHERE C = 1");
  EXPECT_EQ(sent_text(),
            " update t set a = 'Don''t Touch', b = \"Say \"\"Hi\"\"\" where c = 1");
}

TEST_F(QeltQueryText, UnbalancedQuotesAreNotSent) {
  qelt_query(1, "select 'open");
  EXPECT_EQ(pravel_get_exec(1), -1);
  EXPECT_EQ(g_handler_calls, 1);
  EXPECT_EQ(fakedb::sends_of("open"), 0);
  auto lines = kept();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "error in query statement"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Syntax error encountered in this query due to mismatched quotes:"),
            lines.end());
  EXPECT_EQ(lines.back(), " select 'open");
}

TEST_F(QeltQueryText, ParameterWithoutValueFails) {
  qelt_query(1, "select @missing");
  EXPECT_EQ(pravel_get_exec(1), -1);
  EXPECT_NE(kept_joined().find("query parameter <@missing> has no value.  check query against "
                               "qelt_<type>_param calls"),
            std::string::npos);
}

// The size check is >= 112640: 1+60000 passes, and 60001+60001=120002 is refused with nothing
// appended.
TEST_F(QeltQueryText, OverLongQueryIsRefused) {
  std::string piece(60000, 'x');
  EXPECT_EQ(qelt_query(1, piece.c_str()), 0);
  EXPECT_EQ(qelt_query(1, piece.c_str()), -1);  // would pass 112,639 characters
  EXPECT_EQ(g_handler_calls, 1);
  auto lines = kept();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Query size <120002> exceeded maximum command buffer size <112640>"),
            lines.end());
  EXPECT_EQ(qelt_query(1, std::string(52637, 'y').c_str()), 0);  // exactly 112,639
  // 112639 plus the one blank gives 112640, which is refused even with empty text.
  EXPECT_EQ(qelt_query(1, ""), -1);
}

TEST_F(QeltQueryText, SubstitutionThatOverflowsIsRefused) {
  // The value becomes 60002 characters with its quotes; the second @v makes 60012+60002=120014, so
  // the check fails during substitution and nothing is sent.
  qelt_query(1, "select @v, @v");
  qelt_string_param(1, "v", std::string(60000, 'v').c_str());
  EXPECT_EQ(pravel_get_exec(1), -1);
  EXPECT_EQ(fakedb::sends_of("select"), 0);
  auto lines = kept();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("Query size <", 0) == 0 && l.find("<112640>") != std::string::npos;
  }));
}

TEST_F(QeltQueryText, TextParameterAtTheBufferSizeIsRefused) {
  qelt_query(1, "select @t");
  // 112640 characters is not below the buffer size, so the call is refused before any parameter is
  // recorded.
  EXPECT_EQ(qelt_text_param(1, "t", std::string(112640, 't').c_str()), -1);
  EXPECT_NE(kept_joined().find(
                "Text column <t> data size <112640> exceeded maximum command buffer size <112640>"),
            std::string::npos);
}

TEST_F(QeltQueryText, ModuleNameIsCutAt99) {
  // The close is needed because the fixture's query is still open.
  qelt_close_query(1);
  std::string module(150, 'q');
  qelt_query_setup(1, module.c_str(), 9);
  qelt_report("x", QELT_ERR, "boom");
  std::string heading = "-- Module: " + std::string(99, 'q') + ",     Query: 9,  ";
  // The heading is longer than a line and is cut into report lines.
  std::string joined = kept_joined();
  EXPECT_NE(joined.find(heading), std::string::npos) << joined;
  EXPECT_EQ(joined.find(std::string(100, 'q')), std::string::npos);
}

TEST_F(QeltQueryText, TooManyParametersAreRefused) {
  // Repeated names are not checked; the 251st record is refused because the count reaches
  // kMaxBindings.
  for (int i = 0; i < 250; ++i) ASSERT_EQ(qelt_int_param(1, "p", i), 0);
  EXPECT_EQ(qelt_int_param(1, "p", 250), -1);
  EXPECT_EQ(g_handler_calls, 1);
}

}  // namespace
