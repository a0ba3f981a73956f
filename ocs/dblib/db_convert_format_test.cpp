// The conversion routine the client takes for a pair of bind types
// (dbcvtproc), and the printf format floats become text with (dbfltfmt).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ocs/dblib/testing/db_testpeer.h"

using namespace testpeer;

namespace {

class DbConvertFormat : public PeerTest {
 protected:
  void TearDown() override {
    dbfltfmt(nullptr);
    PeerTest::TearDown();
  }
  // A double (or, with `real`, a float) as the client writes it as text.
  static std::string text_of(double v, bool real = false) {
    char out[600];
    std::memset(out, '#', sizeof out);
    const float f = static_cast<float>(v);
    const DBINT n = real ? dbbconvert(nullptr, FLT4BIND, reinterpret_cast<const BYTE*>(&f), 4,
                                      NTBSTRINGBIND, reinterpret_cast<BYTE*>(out), sizeof out, nullptr)
                         : dbbconvert(nullptr, FLT8BIND, reinterpret_cast<const BYTE*>(&v), 8,
                                      NTBSTRINGBIND, reinterpret_cast<BYTE*>(out), sizeof out, nullptr);
    return n < 0 ? "<failed>" : std::string(out);
  }
};

TEST_F(DbConvertFormat, ARoutineIsThereExactlyForTheConversionsTheClientMakes) {
  const struct {
    int from, to;
    bool exists;
  } cases[] = {
      {INTBIND, CHARBIND, true},        {CHARBIND, INTBIND, true},
      {FLT8BIND, NTBSTRINGBIND, true},  {STRINGBIND, DATETIMEBIND, true},
      {DATETIMEBIND, DATE4BIND, true},  {MONEYBIND, FLT8BIND, true},
      {FLT8BIND, NUMERICBIND, true},    {VARYBINBIND, BINARYBIND, true},
      {DATETIMEBIND, INTBIND, false},   {INTBIND, DATETIMEBIND, false},
      {BITBIND, DATE4BIND, false},
      // Outside the bind types.
      {0, CHARBIND, false},             {CHARBIND, 0, false},
      {MAXBIND + 1, CHARBIND, false},   {INTBIND, MAXBIND + 1, false},
      {-1, -1, false},
  };
  for (const auto& c : cases) {
    const DB_CVTPROC routine = dbcvtproc(c.from, c.to);
    EXPECT_EQ(routine != nullptr, c.exists) << c.from << " -> " << c.to;
    EXPECT_EQ(dbbwillconvert(c.from, c.to) != 0, c.exists) << c.from << " -> " << c.to;
    EXPECT_EQ(dbcvtproc(c.from, c.to), routine) << c.from << " -> " << c.to;
  }
  EXPECT_TRUE(errors().empty());
  // A pair without a routine is one dbbconvert refuses.
  const DBINT v = 7;
  BYTE out[8];
  EXPECT_EQ(dbbconvert(nullptr, INTBIND, reinterpret_cast<const BYTE*>(&v), 4, DATETIMEBIND, out,
                       sizeof out, nullptr),
            -1);
  EXPECT_TRUE(saw_error(DBERR_NOCONVERSION));
}

TEST_F(DbConvertFormat, FloatsBecomeTextWithTheFormatGiven) {
  const std::string plain = text_of(2.5);
  EXPECT_EQ(plain, "2.5");
  const struct {
    const char* format;
    double value;
    bool real;
    const char* text;
  } cases[] = {
      {"%.3f", 2.5, false, "2.500"},
      {"%.3f", 2.5, true, "2.500"},
      {"%10.2e", 1234.5, false, "  1.23e+03"},
      {"%-8.1f|", 3.25, false, "3.2     |"},
      {"value %g%%", 0.125, false, "value 0.125%"},
      {"%+G", 1e-10, false, "+1E-10"},
  };
  for (const auto& c : cases) {
    errors().clear();
    dbfltfmt(c.format);
    EXPECT_EQ(text_of(c.value, c.real), c.text) << c.format;
    EXPECT_TRUE(errors().empty()) << c.format;
  }
  // NULL goes back to the client's own form.
  dbfltfmt(nullptr);
  EXPECT_EQ(text_of(2.5), plain);
}

TEST_F(DbConvertFormat, TheFormatIsKeptWhateverBecomesOfTheCallersText) {
  char format[16] = "%.3f";
  dbfltfmt(format);
  std::strcpy(format, "%.1f");
  EXPECT_EQ(text_of(2.5), "2.500");
  {
    std::string temporary = "%.4f";
    dbfltfmt(temporary.c_str());
  }
  EXPECT_EQ(text_of(2.5), "2.5000");
}

TEST_F(DbConvertFormat, AFormatThatIsNotOneFloatConversionIsRefused) {
  dbfltfmt("%.2f");
  const char* bad[] = {
      "%s",          // a text conversion would read the double as a pointer
      "%d",          // an integer conversion
      "%n",          // a store through a pointer
      "%f %f",       // two values where there is one
      "plain",       // no value at all
      "%%",          // still none
      "%*f",         // a width argument that is not there
      "%Lf",         // a long double
      "%.2",         // no conversion letter
      "%5.2q",       // no such conversion
      "%0123456789012345678901234567890123456789012345678901234567890123456789f",  // too long
  };
  for (const char* f : bad) {
    errors().clear();
    dbfltfmt(f);
    ASSERT_EQ(errors().size(), 1u) << f;
    EXPECT_EQ(errors()[0].number, DBERR_BADVALUE) << f;
    EXPECT_EQ(errors()[0].severity, DBSEV_PROGRAM) << f;
    EXPECT_NE(errors()[0].text.find("an illegal value for the format parameter of dbfltfmt()"),
              std::string::npos)
        << errors()[0].text;
    // The format in force stays.
    EXPECT_EQ(text_of(2.5), "2.50") << f;
  }
}

}  // namespace
