// Twins for callers with fixed-length strings: binding result columns of
// each type by a blank-padded name, the null values of the bind types, and
// the numeric return parameters, against the scripted DB client.
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dblib/dblib.h"
#include "pravel/pravel_fc.h"
#include "pravel/testing/pravel_test_fixture.h"

namespace {

class QeltBindTwins : public PravelTest {
 protected:
  void SetUp() override {
    PravelTest::SetUp();
    const int no_password_file = PRAVEL_ITEM_NO_PASSWORD_FILE;
    pravel_setup_fc(&kConn, &no_password_file, "", 0);
    const int number = 1, sql = QELT_SQL;
    pravel_query_setup_fc(&kConn, "m", 1, &number, &sql, "SRV1", 4, "db", 2, counting_handler);
  }
  static inline const int kConn = 1;
};

// A binding twin for a variable bound to the result column "zor_v": what
// the DB client is asked to bind (no dbbind for the columns the layer
// copies itself), and what the variable holds after a row of `value`.
struct BindCase {
  const char* name;
  std::function<int(const char* column, int column_len)> bind;
  std::optional<std::string> value;
  const char* dbbind;  // expected log entry, or nullptr
  std::function<void()> check;
};

TEST_F(QeltBindTwins, EachTypeIsBoundByItsPaddedNameAndReceivesTheValue) {
  float f = -1;
  double d = -1;
  short s = -1;
  unsigned char bin[6];
  std::memset(bin, 0xee, sizeof bin);
  DBDATEPARTS parts{};
  DBDATEPARTS null_parts{};
  null_parts.year = 1234;
  char text[8];
  std::memset(text, '#', sizeof text);
  int text_len = -1;
  char image[8];
  std::memset(image, '#', sizeof image);
  int image_len = -1;
  char uncapped[4] = {'#', '#', '#', '#'};
  int uncapped_len = -1;
  const int six = 6, four = 4;
  // A datetime of 98 years of 365 days, which the scripted client cracks
  // into the year 1998.
  const DBINT days = 98 * 365;
  std::string datetime(8, '\0');
  std::memcpy(&datetime[0], &days, 4);
  const BindCase cases[] = {
      {"qelt_bind_float_fc",
       [&](const char* c, int n) { return qelt_bind_float_fc(&kConn, c, n, &f); }, "2.5",
       "dbbind(1,18,0)", [&] { EXPECT_EQ(f, 2.5f); }},
      {"qelt_bind_double_fc",
       [&](const char* c, int n) { return qelt_bind_double_fc(&kConn, c, n, &d); }, "-0.125",
       "dbbind(1,11,0)", [&] { EXPECT_EQ(d, -0.125); }},
      {"qelt_bind_short_fc",
       [&](const char* c, int n) { return qelt_bind_short_fc(&kConn, c, n, &s); }, "-300",
       "dbbind(1,2,0)", [&] { EXPECT_EQ(s, -300); }},
      {"qelt_bind_binary_fc",
       [&](const char* c, int n) { return qelt_bind_binary_fc(&kConn, c, n, bin, &six); },
       std::string("\x01\x02\x03", 3), "dbbind(1,6,6)",
       [&] { EXPECT_EQ(std::string(reinterpret_cast<char*>(bin), 6), std::string("\x01\x02\x03\0\0\0", 6)); }},
      {"qelt_bind_datetime_fc",
       [&](const char* c, int n) { return qelt_bind_datetime_fc(&kConn, c, n, &parts); }, datetime,
       nullptr, [&] { EXPECT_EQ(parts.year, 1998); }},
      {"qelt_bind_datetime_fc NULL",
       [&](const char* c, int n) { return qelt_bind_datetime_fc(&kConn, c, n, &null_parts); },
       std::nullopt, nullptr,
       [&] {
         EXPECT_EQ(null_parts.year, 0);
         EXPECT_EQ(null_parts.month, -1);
       }},
      {"qelt_bind_text_fc",
       [&](const char* c, int n) { return qelt_bind_text_fc(&kConn, c, n, text, &text_len, &four); },
       "abcdefghij", nullptr,
       [&] {
         EXPECT_EQ(std::string(text, 8), "abcd####");  // cut to the capacity, no NUL
         EXPECT_EQ(text_len, 4);
       }},
      {"qelt_bind_image_fc",
       [&](const char* c, int n) { return qelt_bind_image_fc(&kConn, c, n, image, &image_len, &six); },
       std::string("\xff\x00\x01", 3), nullptr,
       [&] {
         EXPECT_EQ(std::string(image, 8), std::string("\xff\x00\x01#####", 8));
         EXPECT_EQ(image_len, 3);
       }},
      {"qelt_bind_text_fc without a capacity",
       [&](const char* c, int n) {
         return qelt_bind_text_fc(&kConn, c, n, uncapped, &uncapped_len, nullptr);
       },
       "abc", nullptr,
       [&] {
         EXPECT_EQ(std::string(uncapped, 4), "####");  // a capacity of 0 takes nothing
         EXPECT_EQ(uncapped_len, 0);
       }},
  };
  for (const BindCase& c : cases) {
    fakedb::state().log.clear();
    const int number = 2;
    ASSERT_EQ(qelt_close_query(kConn), 0);
    ASSERT_EQ(qelt_query_setup_fc(&kConn, "m", 1, &number), 0);
    ASSERT_EQ(qelt_query_fc(&kConn, "select zor_v from t", 19), 0);
    ASSERT_EQ(c.bind("ZOR_V     ", 10), 0) << c.name;
    fakedb::script(fakedb::answer("select zor_v", fakedb::result({"zor_v"}, {{c.value}})));
    EXPECT_EQ(qelt_get_exec_fc(&kConn), 0) << c.name;
    EXPECT_EQ(fakedb::calls({"dbbind"}),
              c.dbbind ? std::vector<std::string>{c.dbbind} : std::vector<std::string>{})
        << c.name;
    c.check();
    EXPECT_EQ(qelt_get_exec_fc(&kConn), 1) << c.name;
  }
  EXPECT_EQ(g_handler_calls, 0);
  // A name of negative length, or no connection: refused through the handler.
  EXPECT_EQ(qelt_bind_double_fc(&kConn, "zor_v", -1, &d), -1);
  EXPECT_EQ(qelt_bind_short_fc(nullptr, "zor_v", 5, &s), -1);
  EXPECT_EQ(g_handler_calls, 2);
}

TEST_F(QeltBindTwins, NullValuesOfEachTypeReachTheClient) {
  const int int_type = INTBIND, string_type = STRINGBIND, ntb_type = NTBSTRINGBIND;
  const int four = 4, none = 0;
  const int int_null = -99;
  ASSERT_EQ(qelt_set_null_f(&kConn, &int_type, &four, &int_null), 0);
  // A string value is the caller's fixed-length text: exactly `length`
  // characters, without a NUL after them.
  std::unique_ptr<char[]> padded(new char[10]);
  std::memcpy(padded.get(), "N/A       ", 10);
  const int ten = 10;
  ASSERT_EQ(qelt_set_null_f(&kConn, &string_type, &ten, padded.get()), 0);
  std::unique_ptr<char[]> exact(new char[4]);
  std::memcpy(exact.get(), "zork", 4);
  const int three = 3;
  ASSERT_EQ(qelt_set_null_f(&kConn, &ntb_type, &three, exact.get()), 0);
  ASSERT_EQ(qelt_set_null_f(&kConn, &string_type, &none, exact.get()), 0);
  const auto& nulls = fakedb::state().nulls;
  ASSERT_EQ(nulls.size(), 4u);
  EXPECT_EQ(nulls[0].first, INTBIND);
  EXPECT_EQ(nulls[0].second, std::string(reinterpret_cast<const char*>(&int_null), 4));
  EXPECT_EQ(nulls[1], (std::pair<int, std::string>{STRINGBIND, "N/A       "}));
  EXPECT_EQ(nulls[2], (std::pair<int, std::string>{NTBSTRINGBIND, "zor"}));
  EXPECT_EQ(nulls[3], (std::pair<int, std::string>{STRINGBIND, ""}));
  EXPECT_EQ(g_handler_calls, 0);
  // A type the client refuses, and a string of negative length.
  const int text_type = 5, minus = -1;
  EXPECT_EQ(qelt_set_null_f(&kConn, &text_type, &four, exact.get()), -1);
  EXPECT_EQ(qelt_set_null_f(&kConn, &string_type, &minus, exact.get()), -1);
  EXPECT_EQ(fakedb::state().nulls.size(), 4u);
  EXPECT_EQ(g_handler_calls, 2);
}

// A numeric return parameter twin: the parameter it adds to the call, and
// the value its variable receives.
struct RetCase {
  const char* name;
  std::function<int()> add;
  int type;
  std::string sent;      // the variable's bytes when the call goes out
  fakedb::RetVal back;   // what the procedure returns
  std::function<void()> check;
};

TEST_F(QeltBindTwins, NumericReturnParametersGoOutAndComeBack) {
  short s = 7;
  double d = 1.5;
  float f = -2.0f;
  short wrong = 9;
  auto bytes = [](const auto& v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); };
  const short s_back = -12;
  const double d_back = 0.25;
  const float f_back = 3.5f;
  const int i_back = 77;
  const RetCase cases[] = {
      {"qelt_short_ret_param_fc", [&] { return qelt_short_ret_param_fc(&kConn, "ZOR_S  ", 7, &s); },
       52, bytes(s), {"@zor_s", 52, bytes(s_back)}, [&] { EXPECT_EQ(s, -12); }},
      {"qelt_double_ret_param_fc",
       [&] { return qelt_double_ret_param_fc(&kConn, "zor_d", 5, &d); }, 62, bytes(d),
       {"@zor_d", 62, bytes(d_back)}, [&] { EXPECT_EQ(d, 0.25); }},
      {"qelt_float_ret_param_fc", [&] { return qelt_float_ret_param_fc(&kConn, "zor_f", 5, &f); },
       59, bytes(f), {"@zor_f", 59, bytes(f_back)}, [&] { EXPECT_EQ(f, 3.5f); }},
      // A value of another datatype is not stored.
      {"qelt_short_ret_param_fc of an int",
       [&] { return qelt_short_ret_param_fc(&kConn, "zor_w", 5, &wrong); }, 52, bytes(wrong),
       {"@zor_w", 56, bytes(i_back)}, [&] { EXPECT_EQ(wrong, 9); }},
  };
  for (const RetCase& c : cases) {
    fakedb::state().rpcs.clear();
    ASSERT_EQ(qelt_close_query(kConn), 0);
    const int number = 3;
    ASSERT_EQ(qelt_query_setup_fc(&kConn, "m", 1, &number), 0);
    ASSERT_EQ(qelt_stored_command_fc(&kConn, "zor_proc", 8), 0) << c.name;
    ASSERT_EQ(c.add(), 0) << c.name;
    fakedb::Answer a;
    a.match = "zor_proc";
    a.rets = {c.back};
    fakedb::script(a);
    EXPECT_EQ(qelt_get_exec_fc(&kConn), 1) << c.name;
    ASSERT_EQ(fakedb::state().rpcs.size(), 1u) << c.name;
    ASSERT_EQ(fakedb::state().rpcs[0].params.size(), 1u) << c.name;
    const fakedb::RpcParam& p = fakedb::state().rpcs[0].params[0];
    EXPECT_EQ(p.name, c.back.name) << c.name;
    EXPECT_EQ(p.status, DBRPCRETURN) << c.name;
    EXPECT_EQ(p.type, c.type) << c.name;
    EXPECT_EQ(p.value, c.sent) << c.name;
    c.check();
  }
  EXPECT_EQ(g_handler_calls, 0);
  // A name over 299 characters is refused.
  const std::string name(300, 'n');
  EXPECT_EQ(qelt_float_ret_param_fc(&kConn, name.data(), 300, &f), -1);
  EXPECT_EQ(g_handler_calls, 1);
}

}  // namespace
