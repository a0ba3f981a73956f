// Header parameters of binary tables: records, add/replace/get, comments,
// comment-like keywords, growth and copying.
#include <gtest/gtest.h>

#include <string>

#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "tablelib/testing/tbtesttmp.h"
#include "vos/error.h"

namespace tbl {
namespace {

using testing::ScratchDir;

using testing::message_of;

class HeaderParams : public ::testing::Test {
 protected:
  void SetUp() override {
    tp = tbtopn(dir.path("h.tab"), kNewFile, nullptr);
    Column* c;
    tbcdef1(tp, c, "a", "", "", kTyInt, 1);
    tbtcre(tp);
  }
  void TearDown() override { tbtclo(tp); }
  std::string record(int n) {
    std::string r;
    tbhrpr(tp, n, r);
    return r;
  }
  ScratchDir dir;
  Table* tp = nullptr;
};

TEST_F(HeaderParams, RecordsOfEachType) {
  tbhadd(tp, "dval", 1.5);
  tbhadi(tp, "ival", 42);
  tbhadb(tp, "bval", true);
  tbhadr(tp, "rval", 0.25f);
  tbhadt(tp, "tval", "some text");
  EXPECT_EQ(record(1), "DVAL    d1.5");
  EXPECT_EQ(record(2), "IVAL    i42");
  EXPECT_EQ(record(3), "BVAL    b1");
  EXPECT_EQ(record(4), "RVAL    r0.25");
  EXPECT_EQ(record(5), "TVAL    t'some text'");
  std::string t;
  tbhgtt(tp, "dval", t, 80);
  EXPECT_EQ(t, "1.5");
  EXPECT_EQ(tbhgti(tp, "dval"), 2);
  EXPECT_EQ(tbhgtd(tp, "ival"), 42.0);
  EXPECT_TRUE(tbhgtb(tp, "bval"));
  EXPECT_EQ(tbhgtr(tp, "rval"), 0.25f);
  tbhgtt(tp, "TVAL", t, 4);
  EXPECT_EQ(t, "some");
  std::string kw, value;
  int dtype = -1;
  tbhgnp(tp, 5, kw, dtype, value);
  EXPECT_EQ(kw, "TVAL");
  EXPECT_EQ(dtype, kTyChar);
  EXPECT_EQ(value, "some text");
  tbhgnp(tp, 0, kw, dtype, value);
  EXPECT_EQ(kw, "");
  EXPECT_EQ(dtype, 0);
}

TEST_F(HeaderParams, CommentLikeKeywordsAppend) {
  tbhadt(tp, "history", "one");
  tbhadt(tp, "HISTORY", "two");
  tbhadt(tp, "", "blank");
  EXPECT_EQ(tp->npar, 3);
  EXPECT_EQ(record(1), "HISTORY tone");
  EXPECT_EQ(record(2), "HISTORY ttwo");
  EXPECT_EQ(record(3), "        tblank");
  int code = 0;
  EXPECT_EQ(message_of([&] { tbhadd(tp, "comment", 1.0); }, &code),
            "tbhadd:  can't put numeric parameter as comment or history (table `" +
                dir.path("h.tab") + "')");
  EXPECT_EQ(code, kErrCommentValue);
  EXPECT_EQ(message_of([&] { tbhptb(tp, "history", true); }, &code),
            "tbhptb:  may not put Boolean parameter as comment or history (table `" +
                dir.path("h.tab") + "')");
  EXPECT_EQ(message_of([&] { tbhptt(tp, "history", "x"); }, &code),
            "use tbhadt, not tbhptt, to add new comment or history (table `" + dir.path("h.tab") +
                "')");
  EXPECT_EQ(code, kErrCommentReplace);
  // "HISTORY " with a trailing blank is an ordinary keyword, found by the
  // record match (so it replaces) but not by the keyword comparison.
  tbhadt(tp, "HISTORY ", "three");
  EXPECT_EQ(tp->npar, 3);
  EXPECT_EQ(record(1), "HISTORY t'three'");
  EXPECT_EQ(message_of([&] { std::string t; tbhgtt(tp, "HISTORY ", t, 80); }, &code),
            "tbhgtt:  table header parameter `HISTORY ' not found (table `" + dir.path("h.tab") +
                "')");
  EXPECT_EQ(code, kErrNoKeyword);
}

TEST_F(HeaderParams, ReplaceKeepsPlaceAndComment) {
  tbhadt(tp, "OBJECT", "star");
  tbhpcm(tp, "object", "the target");
  EXPECT_EQ(record(1), "OBJECT  t'star' the target");
  tbhadt(tp, "object", "galaxy");
  EXPECT_EQ(tp->npar, 1);
  EXPECT_EQ(record(1), "OBJECT  t'galaxy' the target");
  std::string c;
  tbhgcm(tp, "OBJECT", c, 80);
  EXPECT_EQ(c, "the target");
  tbhadd(tp, "EXPTIME", 10.0);
  tbhpcm(tp, "EXPTIME", "seconds");
  tbhptd(tp, "exptime", 20.0);
  EXPECT_EQ(record(2), "EXPTIME d20 seconds");
  int code = 0;
  EXPECT_EQ(message_of([&] { tbhptd(tp, "MISSING", 1.0); }, &code),
            "tbhptd:  `MISSING' not found; use tbhadd to add new parameter (table `" +
                dir.path("h.tab") + "')");
  EXPECT_EQ(code, kErrNoKeyword);
  EXPECT_EQ(message_of([&] { tbhpcm(tp, "MISSING", "x"); }, &code),
            "tbhpcm:  keyword `MISSING' not found in table `" + tp->name + "'");
  EXPECT_EQ(code, kErrGeneral);
  EXPECT_EQ(message_of([&] { tbhpnp(tp, 0, "X", 2, "y"); }),
            "tbhpnp:  parnum out of range (table `" + dir.path("h.tab") + "')");
  // A long keyword is cut to 8 and found again by the same long keyword.
  tbhadi(tp, "LONGKEYWORD", 3);
  EXPECT_EQ(tbhgti(tp, "LONGKEYWORD"), 3);
  EXPECT_EQ(record(3), "LONGKEYWi3");
}

TEST_F(HeaderParams, LongTextValues) {
  const std::string v69(69, 'x'), v70(70, 'y');
  tbhadt(tp, "A", v69);
  tbhadt(tp, "B", v70);
  EXPECT_EQ(record(1).size(), 80u);
  EXPECT_EQ(record(1), "A       t'" + v69 + "'");
  EXPECT_EQ(record(2), "B       t" + v70);
  // A comment can't follow a text that fills its record: it is refused,
  // naming the keyword, and the record is left as it was.
  EXPECT_EQ(message_of([&] { tbhpcm(tp, "B", "no room"); }),
            "header parameter `B' of table `" + tp->name +
                "':  a text of 7 characters can't be kept (the record holds 0 characters of a "
                "comment after its value)");
  EXPECT_EQ(record(2), "B       t" + v70);
  std::string t;
  tbhgtt(tp, "B", t, 80);
  EXPECT_EQ(t, v70);
}

// Text values holding quotes or backslashes read back as written.
TEST_F(HeaderParams, QuotesAndBackslashesInTextValues) {
  struct Case {
    const char* value;
    const char* record;
  } cases[] = {
      {"R'", "A       t'R\\''"},
      {"it's here", "A       t'it\\'s here'"},
      {"say \"hi\"", "A       t'say \"hi\"'"},
      {"back\\slash", "A       t'back\\slash'"},
      {"ends in \\", "A       tends in \\"},
      {"\\\\'\\", "A       t\\\\'\\"},
  };
  for (const Case& c : cases) {
    tbhadt(tp, "A", c.value);
    EXPECT_EQ(record(1), c.record) << c.value;
    std::string kw, value;
    int dtype = 0;
    tbhgnp(tp, 1, kw, dtype, value);
    EXPECT_EQ(value, c.value);
  }
  EXPECT_EQ(tp->npar, 1);
}

TEST_F(HeaderParams, BooleansAndNumbersFromText) {
  tbhadt(tp, "Y1", "Yes");
  tbhadt(tp, "N1", "no");
  tbhadt(tp, "X1", "perhaps");
  tbhadd(tp, "D1", 1.4);
  tbhadd(tp, "D2", 1.6);
  tbhadt(tp, "ABC", "abc");
  EXPECT_TRUE(tbhgtb(tp, "Y1"));
  EXPECT_FALSE(tbhgtb(tp, "N1"));
  EXPECT_FALSE(tbhgtb(tp, "X1"));
  EXPECT_TRUE(tbhgtb(tp, "D1"));
  EXPECT_FALSE(tbhgtb(tp, "D2"));
  EXPECT_EQ(tbhgti(tp, "ABC"), kIndefI);
  EXPECT_EQ(tbhgtd(tp, "ABC"), kIndefD);
  tbhadd(tp, "BIG", 3e10);
  EXPECT_EQ(tbhgti(tp, "BIG"), kIndefI);
}

TEST_F(HeaderParams, AppendingGrowsTheFileAndReopens) {
  for (int k = 1; k <= 12; ++k) tbhadi(tp, "K" + std::to_string(k), k);
  EXPECT_EQ(tp->npar, 12);
  EXPECT_GE(tp->maxpar, 12);
  tbepti(tp, tbcnum(tp, 1), 1, 7);
  const std::string name = tp->name;
  tbtclo(tp);
  tp = tbtopn(name, kReadOnly, nullptr);
  for (int k = 1; k <= 12; ++k) EXPECT_EQ(tbhgti(tp, "K" + std::to_string(k)), k);
  int v = 0;
  tbegti(tp, tbcnum(tp, 1), 1, v);
  EXPECT_EQ(v, 7);
  int code = 0;
  EXPECT_EQ(message_of([&] { tbhadi(tp, "X", 1); }, &code),
            "can't write to table; it's readonly (table `" + dir.path("h.tab") + "')");
  EXPECT_EQ(code, kErrReadOnly);
}

// A HISTORY or COMMENT text longer than a record holds goes on in the
// records after it (letter c, the next part in quotes): the table counts
// one parameter, which reads back whole; the parameters after it keep
// their numbers, comments and places when it is replaced by a longer or
// shorter text, and through the close and the reopen.
TEST_F(HeaderParams, CommentaryLongerThanARecordGoesOnInTheNext) {
  const std::string text = std::string(71, 'a') + "b'c" + std::string(140, 'd');
  tbhadt(tp, "comment", text);
  tbhadt(tp, "AFTER", "x");
  tbhpcm(tp, "AFTER", "its note");
  EXPECT_EQ(record(1), "COMMENT t" + std::string(71, 'a'));
  EXPECT_EQ(record(2), "COMMENT c'b\\'c" + std::string(65, 'd') + "'");
  EXPECT_EQ(record(3), "COMMENT c'" + std::string(69, 'd') + "'");
  EXPECT_EQ(record(4), "COMMENT c'" + std::string(6, 'd') + "'");
  EXPECT_EQ(record(5), "AFTER   t'x' its note");
  EXPECT_EQ(tp->npar, 5);
  auto expect_params = [&](const std::string& comment, const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(tbpsta(tp, kParNPar), 2);
    std::string kw, value, note;
    int dtype = 0, n = 0;
    tbhgnp(tp, 1, kw, dtype, value);
    EXPECT_EQ(kw + " " + value, "COMMENT " + comment);
    EXPECT_EQ(dtype, kTyChar);
    tbhgnp(tp, 2, kw, dtype, value);
    EXPECT_EQ(kw + " " + value, "AFTER x");
    tbhgnp(tp, 3, kw, dtype, value);
    EXPECT_EQ(dtype, 0) << "no third parameter";
    tbhfkw(tp, "AFTER", n);
    EXPECT_EQ(n, 2);
    tbhgcm(tp, "AFTER", note, 80);
    EXPECT_EQ(note, "its note");
    tbhgtt(tp, "COMMENT", value, 80);
    EXPECT_EQ(value, comment.substr(0, 80));
  };
  expect_params(text, "appended");
  tbhpnp(tp, 1, "COMMENT", kTyChar, "short");
  EXPECT_EQ(tp->npar, 2);
  EXPECT_EQ(record(2), "AFTER   t'x' its note");
  EXPECT_EQ(record(3), std::string(80, ' ')) << "the records given up are blank";
  expect_params("short", "shortened");
  tbhpnp(tp, 1, "COMMENT", kTyChar, text);
  EXPECT_EQ(tp->npar, 5);
  expect_params(text, "lengthened");
  const std::string name = tp->name;
  tbtclo(tp);
  tp = tbtopn(name, kReadWrite, nullptr);
  expect_params(text, "reopened");
  // A text that ends in a backslash ends in a record without quotes.
  tbhadt(tp, "HISTORY", std::string(75, 'h') + "\\");
  EXPECT_EQ(record(7), "HISTORY c" + std::string(4, 'h') + "\\");
  std::string kw, value;
  int dtype = 0;
  tbhgnp(tp, 3, kw, dtype, value);
  EXPECT_EQ(value, std::string(75, 'h') + "\\");
}

// Records written by other programs are read as before: a record of type
// letter c goes on with the text before it only where that is the same
// HISTORY, COMMENT or blank keyword's text filling its record without
// quotes (or going on itself).
TEST_F(HeaderParams, OnlyARecordGoingOnWithCommentaryIsJoined) {
  const std::string full(71, 'f');
  const std::string records[] = {
      "COMMENT tshort",      "COMMENT c'after a short text'", "HISTORY t" + full,
      "COMMENT c'after another keyword'", "ZKEY    t" + full, "ZKEY    c'after a value'",
      "COMMENT t'" + full.substr(0, 69) + "'", "COMMENT c'after quotes'", "COMMENT t" + full,
      "COMMENT c'joined'"};
  tbtchs(tp, 20, -1, -1, -1);
  for (int i = 0; i < 10; ++i) tbhwpr(tp, i + 1, records[i]);
  tp->npar = 10;
  EXPECT_EQ(tbpsta(tp, kParNPar), 9);
  std::string kw, value;
  int dtype = 0;
  tbhgnp(tp, 2, kw, dtype, value);
  EXPECT_EQ(kw + " " + value, "COMMENT after a short text");
  EXPECT_EQ(dtype, kTyChar);
  tbhgnp(tp, 6, kw, dtype, value);
  EXPECT_EQ(kw + " " + value, "ZKEY after a value");
  tbhgnp(tp, 9, kw, dtype, value);
  EXPECT_EQ(kw + " " + value, "COMMENT " + full + "joined");
}

TEST_F(HeaderParams, CopyAll) {
  tbhadt(tp, "INSTRUME", "ZOR");
  tbhadd(tp, "EPOCH", 2000.0);
  tbhadt(tp, "HISTORY", "made");
  Table* out = tbtopn(dir.path("o.tab"), kNewFile, nullptr);
  int code = 0;
  EXPECT_EQ(message_of([&] { tbhcal(tp, out); }, &code),
            "tbhcal:  output table is not open yet (table `" + dir.path("o.tab") + "')");
  tbtcre(out);
  tbhcal(tp, out);
  EXPECT_EQ(out->npar, 3);
  std::string r;
  tbhrpr(out, 2, r);
  EXPECT_EQ(r, record(2));
  // Into an output that has parameters: same keywords keep their place.
  Table* out2 = tbtopn(dir.path("o2.tab"), kNewFile, nullptr);
  tbtcre(out2);
  tbhadd(out2, "EPOCH", 1950.0);
  tbhadt(out2, "OTHER", "x");
  tbhcal(tp, out2);
  EXPECT_EQ(out2->npar, 4);
  EXPECT_EQ(tbhgtd(out2, "EPOCH"), 2000.0);
  int n = 0;
  tbhfkw(out2, "EPOCH", n);
  EXPECT_EQ(n, 1);
  tbhfkw(out2, "INSTRUME", n);
  EXPECT_EQ(n, 3);
  tbtclo(out2);
  tbtclo(out);
}

// A text parameter "T" or "F" is a text: read as a number it is none (only
// a logical's T or F reads as 1 or 0; the gets read any "T" so).
TEST_F(HeaderParams, TextTOrFReadsAsNoNumber) {
  tbhadt(tp, "ZORT", "T");
  tbhadt(tp, "ZORF", " F ");
  for (const char* kw : {"ZORT", "ZORF"}) {
    EXPECT_EQ(tbhgtd(tp, kw), kIndefD) << kw;
    EXPECT_EQ(tbhgtr(tp, kw), kIndefR) << kw;
    EXPECT_EQ(tbhgti(tp, kw), kIndefI) << kw;
  }
  EXPECT_TRUE(tbhgtb(tp, "ZORT"));
  EXPECT_FALSE(tbhgtb(tp, "ZORF"));
}

// A text table's keyword line holds a logical as T or F: read as a number
// it is 1 or 0 (as a real too, which read it as no number), and copied
// into a binary table it is the record's 1 or 0 (the copy wrote "T").
TEST(TextHeaderParams, LogicalsReadAsNumbersAndCopyIntoRecords) {
  ScratchDir dir;
  dir.write("p.txt", "#k ZORYES = T\n#k ZORNO = F\n1\n");
  Table* in = tbtopn(dir.path("p.txt"), kReadOnly, nullptr);
  ASSERT_EQ(in->npar, 2);
  EXPECT_EQ(tbhgtr(in, "ZORYES"), 1.0f);
  EXPECT_EQ(tbhgtr(in, "ZORNO"), 0.0f);
  EXPECT_EQ(tbhgtd(in, "ZORNO"), 0.0);
  Table* out = tbtopn(dir.path("o.tab"), kNewFile, nullptr);
  tbtcre(out);
  tbhcal(in, out);
  std::string kw, value;
  int dtype = 0;
  for (int n = 1; n <= 2; ++n) {
    tbhgnp(out, n, kw, dtype, value);
    EXPECT_EQ(dtype, kTyBool) << kw;
    EXPECT_EQ(value, n == 1 ? "1" : "0") << kw;
  }
  EXPECT_EQ(tbhgtr(out, "ZORYES"), 1.0f);
  EXPECT_EQ(tbhgtr(out, "ZORNO"), 0.0f);
  tbtclo(out);
  tbtclo(in);
}

}  // namespace
}  // namespace tbl
