// A header's records read at once (Records) and the keyword reads that
// start at the record they show, held against CFITSIO's own searches and
// reads of the same headers: the same records, the same values and
// failures, the same keyword place afterwards, from every place a search
// may start at.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fits_cards.h"
#include "fits_io.h"
#include "testbed/scratch/scratch_dir.h"

using namespace tbfio;

namespace {

// A FITS file whose primary header holds `cards` (after SIMPLE, BITPIX,
// NAXIS) and END, written byte for byte, and opened read-only by CFITSIO.
class Header {
 public:
  explicit Header(const std::vector<std::string>& cards) {
    name_ = quorel_testing::temp_root() + "/tbfio_records_" + std::to_string(getpid()) + ".fits";
    std::vector<std::string> all = {"SIMPLE  =                    T", "BITPIX  =                    8",
                                    "NAXIS   =                    0"};
    all.insert(all.end(), cards.begin(), cards.end());
    all.push_back("END");
    std::string bytes;
    for (const std::string& c : all) bytes += (c + std::string(80, ' ')).substr(0, 80);
    bytes.resize((bytes.size() + 2879) / 2880 * 2880, ' ');
    std::FILE* out = std::fopen(name_.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    int status = 0;
    ffopen(&f_, name_.c_str(), READONLY, &status);
    EXPECT_EQ(status, 0);
    count_ = static_cast<int>(all.size()) - 1;
  }
  ~Header() {
    int status = 0;
    if (f_ != nullptr) ffclos(f_, &status);
    std::remove(name_.c_str());
  }
  fitsfile* f() const { return f_; }
  int count() const { return count_; }  // the records, END not counted
  int place() const {
    int n = 0, at = 0, status = 0;
    ffghps(f_, &n, &at, &status);
    return at;
  }

 private:
  std::string name_;
  fitsfile* f_ = nullptr;
  int count_ = 0;
};

// Cards a search for the names below may or may not find.
const std::vector<std::string> kOddCards = {
    "EXTVER  =                    7 / the version",
    "extname = 'lower'",
    "HIERARCH NAXIS1 = 5",
    " TFIELDS = 3",
    "COMMENT TFIELDS = 4",
    "NAXIS2= 9",
    "NAXIS2X =                   10",
    "OBJECT  = 'it''s / here'       / a quote in the text",
    "TZERO1  = 'EXTVER'",
    "NOVALUE",
    "HISTORY EXTNAME = 'not this one'",
    "TTYPE1  = 'WAVE  '           / blanks after the text",
};

const char* const kNames[] = {"EXTVER", "EXTNAME", "NAXIS1", "NAXIS2", "TFIELDS", "OBJECT",
                              "TTYPE1", "TZERO1", "NOVALUE", "ABSENT", "HIERARCH", "SIMPLE"};

}  // namespace

TEST(FitsRecords, ReadAtOnceAsOneByOneAndThePlaceKept) {
  std::vector<std::string> cards = kOddCards;
  for (int i = 0; i < 40; ++i) cards.push_back("KEY" + std::to_string(i) + " = " + std::to_string(i));
  cards.push_back("WITHNUL = 'a_b'");
  cards.back()[12] = '\0';  // the record is cut there, as CFITSIO reads it
  for (int n : {1, 12, 36, 37, static_cast<int>(cards.size()) + 3}) {
    Header h(std::vector<std::string>(cards.begin(), cards.begin() + std::min<std::size_t>(n, cards.size())));
    int status = 0;
    ffmaky(h.f(), 2, &status);
    Records records;
    ASSERT_EQ(records.read(h.f(), h.count(), status), 0);
    ASSERT_EQ(records.count(), h.count());
    EXPECT_EQ(h.place(), 2) << "the keyword place is left where it was";
    for (int r = 1; r <= h.count(); ++r) {
      std::string card;
      fsgrec(h.f(), r, card, status);
      ASSERT_EQ(status, 0);
      EXPECT_EQ(std::string(records[r]), card) << "record " << r;
      EXPECT_EQ(records.initial(r), card.empty() ? ' ' : card[0]);
    }
    Records beyond;
    ffcmsg();  // (what tests before this one left)
    EXPECT_NE(beyond.read(h.f(), h.count() + 1, status), 0) << "no more records than the header has";
    EXPECT_EQ(beyond.count(), 0);
    EXPECT_EQ(fsgmsg(), "") << "a read that fails leaves no message";
  }
}

// For every name and every place a search may start at: a record that
// find() names is the one CFITSIO's search finds (the place then after
// it), and where find() says none, the search finds none (the place
// unchanged).
// The names the open searches for are answered from the counts made as the
// records are held, unless a HIERARCH record may hold one: the odd cards
// are searched with and without theirs.
TEST(FitsRecords, FindTellsWhatEverySearchFinds) {
  for (bool hierarch : {false, true}) {
    std::vector<std::string> cards;
    for (const std::string& c : kOddCards)
      if (hierarch || c.rfind("HIERARCH", 0) != 0) cards.push_back(c);
    cards.push_back("NAXIS1  =                   24");
    cards.push_back("EXTVER  =                    8 / a second one");
    cards.push_back("naxis2  =                    3");
    Header h(cards);
    int status = 0;
    Records records;
    ASSERT_EQ(records.read(h.f(), h.count(), status), 0);
    int told = 0;
    for (const char* key : kNames) {
      const int at = records.find(key);
      if (at < 0) continue;
      ++told;
      for (int start = 1; start <= h.count() + 1; ++start) {
        ffmaky(h.f(), start, &status);
        char card[FLEN_CARD] = {0};
        ffgcrd(h.f(), key, card, &status);
        if (at == 0) {
          EXPECT_EQ(status, KEY_NO_EXIST) << key << " from " << start;
          EXPECT_EQ(h.place(), start) << key;
        } else {
          EXPECT_EQ(status, 0) << key << " from " << start;
          EXPECT_EQ(h.place(), at + 1) << key << " from " << start;
        }
        status = 0;
        ffcmsg();
      }
    }
    EXPECT_GE(told, 5) << "HIERARCH: " << hierarch;
    // Without the HIERARCH record, NAXIS1 is in one record only.
    EXPECT_EQ(records.find("NAXIS1"), hierarch ? -1 : h.count() - 2);
  }
  std::vector<std::string> cards = kOddCards;
  cards.push_back("NAXIS1  =                   24");
  cards.push_back("EXTVER  =                    8 / a second one");
  Header h(cards);
  int status = 0;
  Records records;
  ASSERT_EQ(records.read(h.f(), h.count(), status), 0);
  // Names the records cannot vouch for: in more than one record, or not
  // in the standard form.
  for (const char* key : {"EXTVER", "NAXIS1", "NAXIS2", "EXTNAME", "NOVALUE"})
    EXPECT_EQ(records.find(key), -1) << key;
  // Found by no search: a name after a blank or in a comment.
  EXPECT_EQ(records.find("TFIELDS"), 0);
  EXPECT_EQ(records.find("ABSENT"), 0);
  Records none;
  EXPECT_EQ(none.find("SIMPLE"), -1) << "nothing read, nothing told";
}

// The keyword reads from the records give what fsgkyj and fsgkys give from
// every place, status and keyword place alike.
TEST(FitsRecords, KeywordReadsAsTheSearchesRead) {
  const std::vector<std::string> cards = {
      "PLAIN   =                   24 / a number",
      "SIGNED  =                  -17",
      "PLUS    = +5",
      "REAL    =                  2.5",
      "HUGE    = 1234567890123456789012",
      "EIGHTEEN= 123456789012345678",
      "JUNK    =                   12 x",
      "QUOTED  = 'text'",
      "BLANKS  = '  two words  '     / comment",
      "DOUBLED = 'it''s'",
      "EMPTY   = ''",
      "OPEN    = 'no end",
      "TAIL    = 'abc' def",
      "LOGIC   =                    T",
      "UNDEF   =",
      "TIGHT   ='squeezed'",
      "LONG    = '" + std::string(67, 'x') + "'",
  };
  Header h(cards);
  int status = 0;
  Records records;
  ASSERT_EQ(records.read(h.f(), h.count(), status), 0);
  for (const char* key : {"PLAIN", "SIGNED", "PLUS", "REAL", "HUGE", "EIGHTEEN", "JUNK", "QUOTED", "BLANKS",
                          "DOUBLED", "EMPTY", "OPEN", "TAIL", "LOGIC", "UNDEF", "TIGHT", "LONG", "ABSENT"}) {
    for (int start = 1; start <= h.count() + 1; start += 3) {
      for (const bool text : {false, true}) {
        long n1 = -99, n2 = -99;
        std::string s1 = "keep", s2 = "keep", comment;
        int st1 = 0, st2 = 0;
        fsmaky(h.f(), start, st1);
        if (text) fsgkys(h.f(), key, s1, comment, st1);
        else fsgkyj(h.f(), key, n1, comment, st1);
        const int place1 = h.place();
        ftcmsg();
        fsmaky(h.f(), start, st2);
        if (text) fsgkys(h.f(), records, records.find(key), key, s2, st2);
        else fsgkyj(h.f(), records, key, n2, st2);
        const int place2 = h.place();
        ftcmsg();
        EXPECT_EQ(st2, st1) << key << (text ? " as text" : " as number") << " from " << start;
        EXPECT_EQ(n2, n1) << key;
        EXPECT_EQ(s2, s1) << key;
        EXPECT_EQ(place2, place1) << key << " from " << start;
      }
    }
  }
}

// quoted_text gives the text that fspsvc's value holds between its quotes,
// and nothing for a record whose value fspsvc does not read as a plain
// quoted string.
TEST(FitsRecords, QuotedTextAsTheValueReadsIt) {
  const std::vector<std::string> cards = {
      "TTYPE1  = 'WAVELENGTH'         / label",
      "TTYPE2  = ''",
      "TTYPE3  = '   '",
      "TTYPE4  = 'it''s'",
      "TTYPE5  = ''''",
      "TTYPE6  ='tight'",
      "TTYPE7  =          'far'",
      "TTYPE8  = 'a' / 'b'",
      "TTYPE9  = 'a'/comment",
      "TTYPE10 = '" + std::string(66, 'y') + "'",
      "TTYPE11 ='" + std::string(62, 'z') + "''" + "'",
      "TTYPE17 = '" + std::string(68, 'y') + "'",
      "TTYPE18 ='" + std::string(69, 'z') + "'",
      "TTYPE12 = 'open",
      "TTYPE13 = 'a' b",
      "TTYPE14 = 12",
      "TTYPE15 = 'x''",
      "TTYPE16 'no equals'",
  };
  int plain = 0;
  for (const std::string& card : cards) {
    std::string text, value, comment;
    int status = 0;
    const bool quoted = quoted_text(card, text);
    fspsvc(card, value, comment, status);
    if (!quoted) continue;
    ++plain;
    ASSERT_EQ(status, 0) << card;
    const std::size_t first = value.find_first_not_of(' ');
    ASSERT_NE(first, std::string::npos) << card;
    EXPECT_EQ(value[first], '\'') << card;
    EXPECT_EQ(text, tbfcard::unquote_value(std::string_view(value).substr(first))) << card;
  }
  EXPECT_GE(plain, 10);
  std::string text;
  for (const char* odd : {"TTYPE12 = 'open", "TTYPE13 = 'a' b", "TTYPE14 = 12", "TTYPE16 'no equals'"})
    EXPECT_FALSE(quoted_text(odd, text)) << odd;
}
