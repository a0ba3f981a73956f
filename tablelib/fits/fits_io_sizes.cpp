// Size keywords of table headers judged before CFITSIO reads them (see
// fits_io_sizes.h).
#include "fits_io_sizes.h"

#include "fits_io_hdus.h"

extern "C" {
#include <fitsio2.h>  // the file structure, ffmbyt
}

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace tbfio {
namespace {

constexpr std::size_t kCard = 80;
constexpr std::size_t kBlock = 2880;
constexpr std::size_t kKeyword = 8;
constexpr std::size_t kValueAt = 9;  // after "KEYWORD =", the value indicator
// Digits of the largest size that a sum of sizes still holds in 64 bits.
constexpr std::size_t kMaxDigits = 18;
constexpr long long kMaxCount = 999999999999999999LL;
constexpr long long kLeftToCfitsio = -2;
constexpr long long kBitsPerByte = 8;
// CFITSIO keeps a message in pieces of at most this many characters.
constexpr std::size_t kMessagePiece = 80;

// Puts `text` on CFITSIO's message stack in pieces cut at blanks, which
// the interface layer joins again with a blank.
void put_message(std::string_view text) {
  while (!text.empty()) {
    std::size_t n = text.size();
    if (n > kMessagePiece) {
      n = text.rfind(' ', kMessagePiece);
      if (n == std::string_view::npos || n == 0) n = kMessagePiece;
    }
    ffpmsg(std::string(text.substr(0, n)).c_str());
    text.remove_prefix(n);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The keyword of a card, its trailing blanks dropped.
std::string_view keyword(std::string_view card) { return trim(card.substr(0, kKeyword)); }

constexpr std::uint64_t kEightBlanks = 0x2020202020202020ULL;
constexpr std::size_t kWord = sizeof kEightBlanks;

std::uint64_t word_at(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, kWord);
  return w;
}

// The place of the first character of `s` from `i` on that is no blank
// (s.size() when there is none); values are commonly right-aligned after
// a long run of blanks, which is passed over eight at a time.
std::size_t skip_blanks(std::string_view s, std::size_t i) {
  for (; i + kWord <= s.size(); i += kWord) {
    // A byte not 0 for each byte that is no blank; the first is the lowest.
    const std::uint64_t other = word_at(s.data() + i) ^ kEightBlanks;
    if (other != 0) return i + static_cast<std::size_t>(std::countr_zero(other)) / 8;
  }
  while (i < s.size() && s[i] == ' ') ++i;
  return i;
}

// For each byte of `w` that is a quote, its high bit (and maybe those of
// bytes after the first quote, which a borrow can mark): the first quote
// is the lowest bit set.
std::uint64_t quotes_in(std::uint64_t w) {
  constexpr std::uint64_t kQuotes = 0x2727272727272727ULL, kOnes = 0x0101010101010101ULL,
                          kHighs = 0x8080808080808080ULL;
  const std::uint64_t x = w ^ kQuotes;  // quotes made 0
  return (x - kOnes) & ~x & kHighs;
}
bool has_quote(std::uint64_t w) { return quotes_in(w) != 0; }

// The place of the first quote in `s` from `i` on (s.size() when there is
// none), eight characters at a time.
std::size_t find_quote(std::string_view s, std::size_t i) {
  for (; i + kWord <= s.size(); i += kWord) {
    const std::uint64_t quotes = quotes_in(word_at(s.data() + i));
    if (quotes != 0) return i + static_cast<std::size_t>(std::countr_zero(quotes)) / 8;
  }
  while (i < s.size() && s[i] != '\'') ++i;
  return i;
}

// The value text of a card with a value ("KEYWORD = value / comment"), as
// CFITSIO takes it: after the value indicator `=' in column 9 (a blank
// after it or not) and the blanks after it, a quoted string up to its
// closing quote (quotes included), any other value up to the first blank
// or `/' (what follows is its comment, with or without a `/'); has =
// false for a card without a value.
std::string_view value(std::string_view card, bool& has) {
  has = card.size() > kValueAt && card[kKeyword] == '=';
  if (!has) return {};
  const std::string_view v = card.substr(skip_blanks(card, kValueAt));
  if (!v.empty() && v.front() == '\'') {
    for (std::size_t q = 1; q < v.size(); ++q) {
      if (v[q] != '\'') continue;
      if (q + 1 < v.size() && v[q + 1] == '\'') ++q;  // a doubled quote
      else return v.substr(0, q + 1);
    }
    return v;  // no closing quote
  }
  std::size_t n = 0;
  while (n < v.size() && v[n] != ' ' && v[n] != '/') ++n;
  return v.substr(0, n);
}

// The whole number `text` holds (digits, a `+' before them at most), or -1.
long long whole(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  if (text.empty() || text.size() > kMaxDigits) return -1;
  long long n = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// The digits at the start of `s` as a count (`none` when there are none),
// -1 when there are more than a count holds; `s` is moved past them.
long long leading_count(std::string_view& s, long long none) {
  std::size_t n = 0;
  while (n < s.size() && std::isdigit(static_cast<unsigned char>(s[n]))) ++n;
  const long long v = n == 0 ? none : whole(s.substr(0, n));
  s.remove_prefix(n);
  return v;
}

// Bytes a binary table's column of `repeat` elements of type `letter`
// takes, or -1 for a letter left to CFITSIO.
long long binary_bytes(char letter, long long repeat) {
  switch (std::toupper(static_cast<unsigned char>(letter))) {
    case 'X': return (repeat + kBitsPerByte - 1) / kBitsPerByte;
    case 'L': case 'A': case 'B': return repeat;
    case 'I': return 2 * repeat;
    case 'J': case 'E': return 4 * repeat;
    case 'K': case 'D': case 'C': case 'P': return 8 * repeat;
    case 'M': case 'Q': return 16 * repeat;
    default: return -1;
  }
}

// The bytes a column of form `tform` takes in a row (for ASCII tables its
// width), -1 when its numbers hold more than a count, or kLeftToCfitsio
// when the form is CFITSIO's to judge.
long long column_bytes(std::string_view tform, bool ascii) {
  std::string_view t = trim(tform);
  if (ascii) {
    if (t.empty()) return kLeftToCfitsio;
    t.remove_prefix(1);  // the letter
    return leading_count(t, kLeftToCfitsio);
  }
  // More elements than a row has bits: wider than any row (and the bytes
  // of fewer are counted without overflow).
  const long long repeat = leading_count(t, 1);
  if (repeat < 0 || repeat > kBitsPerByte * kMaxRowBytes) return -1;
  const long long bytes = t.empty() ? -1 : binary_bytes(t.front(), repeat);
  return bytes < 0 ? kLeftToCfitsio : bytes;
}

struct SizeKey {
  char padded[kKeyword];  // the name as a card holds it: blanks after it
  long long most;
  int code;
  std::string_view name() const { return keyword(std::string_view(padded, kKeyword)); }
  // True when `n`, the whole number a value holds (-1 for none), is a size.
  bool holds(long long n) const { return n >= 0 && n <= most; }
  // The refusal of `value`, which holds `n` (-1 for no whole number).
  std::string refusal(std::string_view value, long long n) const {
    return "keyword " + std::string(name()) + " of the table is " + std::string(value) + ", " +
           (n < 0 ? "not a whole number of 0 or more" : "more than " + std::to_string(most));
  }
};
constexpr SizeKey kSizeKeys[] = {{{'N', 'A', 'X', 'I', 'S', '1', ' ', ' '}, kMaxRowBytes, BAD_NAXES},
                                 {{'N', 'A', 'X', 'I', 'S', '2', ' ', ' '}, kMaxRows, BAD_NAXES},
                                 {{'P', 'C', 'O', 'U', 'N', 'T', ' ', ' '}, kMaxCount, BAD_PCOUNT},
                                 {{'G', 'C', 'O', 'U', 'N', 'T', ' ', ' '}, kMaxCount, BAD_GCOUNT},
                                 {{'T', 'F', 'I', 'E', 'L', 'D', 'S', ' '}, kMaxFields, BAD_TFIELDS}};
constexpr std::size_t kTfields = 4;  // TFIELDS in kSizeKeys
constexpr char kXtension[kKeyword] = {'X', 'T', 'E', 'N', 'S', 'I', 'O', 'N'};
constexpr char kTform[] = {'T', 'F', 'O', 'R', 'M'};

// True when the keyword of `card` (kKeyword characters at least, blanks
// after the name) is `name`.
bool named(const char* card, const char (&name)[kKeyword]) {
  return std::memcmp(card, name, kKeyword) == 0;
}

// The first bytes of a card's name as a word (the first byte lowest).
constexpr std::uint64_t name_word(const char* letters, std::size_t n) {
  std::uint64_t w = 0;
  for (std::size_t i = n; i-- > 0;) w = w << 8 | static_cast<unsigned char>(letters[i]);
  return w;
}
constexpr std::uint64_t kFourBytes = 0xffffffffULL, kFiveBytes = 0xffffffffffULL;
// "= '", a value indicator, a blank and the quote that starts a text, as
// the first bytes of a word; kThreeBytes the bytes it has.
constexpr std::uint32_t kValueQuote = static_cast<std::uint32_t>(name_word("= '", 3)), kThreeBytes = 0xffffffU;
constexpr std::uint64_t kTtypeWord = name_word("TTYPE", 5), kTformWord = name_word("TFORM", 5),
                        kTunitWord = name_word("TUNIT", 5), kTdispWord = name_word("TDISP", 5),
                        kTdimWord = name_word("TDIM", 4), kTfieldsWord = name_word("TFIELDS ", 8),
                        kEndWord = name_word("END     ", 8);

// The column keyword whose plain cards the pass takes (ColumnCards) that
// a card of name `name` (its first eight bytes) names by its first five
// letters (TDIM by its first four), or kKeys for none.
ColumnCards::Key column_key(std::uint64_t name) {
  // The names every table has first.
  const std::uint64_t five = name & kFiveBytes;
  if (five == kTtypeWord) return ColumnCards::kType;
  if (five == kTformWord) return ColumnCards::kForm;
  if (five == kTunitWord) return ColumnCards::kUnit;
  if (five == kTdispWord) return ColumnCards::kDisp;
  return (name & kFourBytes) == kTdimWord ? ColumnCards::kDim : ColumnCards::kKeys;
}

static_assert(ColumnCards::kColumns == kMaxFields);

// The bytes of CFITSIO's own copy of a column's name (tcolumn's ttype):
// 69 characters and the NUL after them.
constexpr std::size_t kCfitsioName = sizeof(tcolumn::ttype);

// The keywords a table's header holds after XTENSION, each at its place.
constexpr std::string_view kRequiredNames[] = {"BITPIX", "NAXIS",  "NAXIS1", "NAXIS2",
                                               "PCOUNT", "GCOUNT", "TFIELDS"};
constexpr int kRequiredCards = static_cast<int>(std::size(kRequiredNames));
// The place of NAXIS1, the first of kSizeKeys, among them (from 1).
constexpr int kFirstSizeCard = 3;
static_assert(kRequiredNames[kFirstSizeCard - 1] == "NAXIS1" &&
              kRequiredCards - kFirstSizeCard + 1 == static_cast<int>(std::size(kSizeKeys)));

// The longest text of a plain column keyword card (as quoted_text reads).
constexpr std::size_t kLongestText = 66;

bool digit(char c) { return c >= '0' && c <= '9'; }

// Where the text card[b, e) ends with the blanks after it dropped (b when
// it is all blanks); 8 <= e.  The last eight bytes before e are looked at
// at once, as texts are commonly padded to eight characters.
std::size_t text_end(const char* card, std::size_t b, std::size_t e) {
  while (e > b) {
    std::uint64_t other = word_at(card + e - kWord) ^ kEightBlanks;  // a byte not 0 for each byte not a blank
    if (e - b < kWord) other &= ~std::uint64_t{0} << (kWord - (e - b)) * 8;  // bytes before b
    if (other != 0) return e - static_cast<std::size_t>(std::countl_zero(other)) / 8;
    e = e - b < kWord ? b : e - kWord;
  }
  return b;
}

// The first TFORMn card of a column: what the judgement needs of it.  The
// cards are read once; a refusal reads the card again for its message.
struct Form {
  std::uint32_t pass = 0;  // the pass that found it
  bool has = false;        // the card has a value
  int card = 0;            // its place among the header's cards, from 0
  long long binary = 0, ascii = 0;  // column_bytes of its form, binary and ASCII
};

// The value of the form of a TFORMn card as the judgement takes it: the
// text in quotes of a string, any other value as it is.
std::string_view form_of(std::string_view v) {
  return v.size() > 1 && v.front() == '\'' ? v.substr(1, v.find('\'', 1) - 1) : v;
}

// One pass over a table header's cards: the values the judgement needs
// are kept as the cards are read: the first card of each keyword counts
// (`has` says whether it has a value), and no more than one value is kept
// for each, so that a header without an END card that runs on to the end
// of a large file keeps no more.  The values of the size keywords are
// short (the rest of a card at most): they are copied into the object; of
// each TFORMn the bytes its column takes are kept.  Where `columns` is
// given, the column keywords' cards of the plain form go there too.
class SizeCards {
 public:
  SizeCards() : forms_(first_forms()) {
    if (++pass_ != 0) return;
    for (long long i = 0; i < kMaxFields; ++i) forms_[i].pass = 0;  // the count of passes ran round
    pass_ = 1;
  }

  // Takes card number `index` (from 0) of the header, kCard characters;
  // true for its END card (its keyword, blanks around it dropped, is END).
  // Every keyword judged starts with one of X, T, N, P and G; most cards
  // name none of them, and a card whose name does not start in its first
  // column names none.  Where the cards are kept, the column keywords go
  // to `columns`, and `records` is told of each card a search may find.
  bool add(const char* card, int index, ColumnCards* columns, Records* records) {
    if (card[0] == 'T') {  // most cards of a wide header
      add_t(card, index, columns, records);
      return false;
    }
    switch (card[0]) {
      case 'E':
        if (word_at(card) == kEndWord) return true;
        break;
      case ' ':
        return keyword(std::string_view(card, kCard)) == "END";
      case 'X':
        if (named(card, kXtension)) keep(card, xtension_);
        return false;
      case 'N': case 'P': case 'G':
        for (std::size_t k = 0; k < kTfields; ++k)
          if (named(card, kSizeKeys[k].padded)) {
            keep(card, size_[k]);
            break;
          }
        break;
      case 'H': case 'h': case 'e': case 'n': case 't': break;
      default: return false;
    }
    if (records != nullptr) records->may_find(card, index + 1);
    return false;
  }

  // CFITSIO reads the cards after XTENSION (BITPIX to TFIELDS) by their
  // place, with its own parsers, and goes on from values it never set
  // when one of them cannot be read: a card holding a byte that is no
  // printable character before its comment, a name or a value it cannot
  // read (whatever the name), or a size it cannot take as a number.  The
  // first such card of `block` (the header's first) is kept for the
  // refusal.  A card of another name whose value it reads is refused by
  // CFITSIO itself, and so is a value of BITPIX or NAXIS it reads but is
  // not the one due.  A card of the plain form (the name in columns 1-8,
  // the `=' in column 9) holding a whole number is read by CFITSIO as it
  // stands (its size is judged by name with the others).  A NUL ends
  // CFITSIO's reading of a card and is left to it.
  void judge_placed(const char* block) {
    for (int index = 1; index <= kRequiredCards && placed_code_ == 0; ++index)
      judge_placed(block + static_cast<std::size_t>(index) * kCard, index);
  }

  // The refusal of the header ("" for none), its CFITSIO status in `code`;
  // for a TFORMn too wide, the number of its card in `form_card` and "":
  // the caller words it with the card's value (refusal_of_form).
  std::string refusal(int& code, int& form_card, long long& row) const;

 private:
  struct Kept {
    bool seen = false, has = false;
    unsigned char length = 0;
    char text[kCard - kValueAt];  // the value, `length` characters of it
    std::string_view value() const { return {text, length}; }
  };

  void add_t(const char* card, int index, ColumnCards* columns, Records* records) {
    const std::uint64_t name = word_at(card);
    if (name == kTfieldsWord) keep(card, size_[kTfields]);
    const ColumnCards::Key key = column_key(name);
    if (columns != nullptr && key != ColumnCards::kKeys &&
        plain_column_card(card, index, key == ColumnCards::kDim ? 4 : 5, key, *columns))
      return;
    add_other_t(card, index, key, columns, records);
  }

  // The T cards the plain form does not take: kept out of line, so that
  // the plain path above stays small enough to be inlined into add().
  [[gnu::noinline]] void add_other_t(const char* card, int index, ColumnCards::Key key,
                                     ColumnCards* columns, Records* records) {
    if (key == ColumnCards::kForm) add_tform(std::string_view(card, kCard), index);
    if (key == ColumnCards::kType) add_ttype(std::string_view(card, kCard), index);
    if (records != nullptr) records->may_find(card, index + 1);
    if (columns == nullptr) return;
    // Any other card whose number may start after the name of a key.
    const char c = card[key == ColumnCards::kDim ? 4 : 5];
    if (c == ' ' || c == '\t' || c == '+' || c == '-' || digit(c)) columns->other(index + 1);
  }

  // Takes a card of the plain form (ColumnCards) of `key`, whose number
  // starts at `at`; false for any other card.
  bool plain_column_card(const char* card, int index, std::size_t at, ColumnCards::Key key,
                         ColumnCards& columns) {
    // The number: a digit not 0, then digits, then blanks up to the `='
    // (after a name of five letters, three places: taken at once).
    auto value_of = [](char c) { return static_cast<unsigned>(static_cast<unsigned char>(c)) - '0'; };
    unsigned n = value_of(card[at]);
    if (n - 1 > 8) return false;
    if (at == 5) {
      const unsigned d6 = value_of(card[6]), d7 = value_of(card[7]);
      if (d6 <= 9) n = d7 <= 9 ? n * 100 + d6 * 10 + d7 : n * 10 + d6;
      if ((d6 > 9 && card[6] != ' ') || (d7 > 9 && card[7] != ' ') || (d6 > 9 && d7 <= 9)) return false;
    } else {
      std::size_t i = at + 1;
      for (unsigned d; i < kKeyword && (d = value_of(card[i])) <= 9; ++i) n = n * 10 + d;
      for (; i < kKeyword; ++i)
        if (card[i] != ' ') return false;
    }
    if (card[kKeyword] != '=' || n > kMaxFields) return false;
    // The text: in quotes, the first not doubled (what follows it is a
    // comment to CFITSIO, with or without a `/').  Writers commonly start
    // it after "= " and pad it to eight characters.
    std::size_t open = kKeyword + 1;
    std::uint32_t indicator = 0;  // the bytes from the `=' on
    std::memcpy(&indicator, card + kKeyword, sizeof indicator);
    if ((indicator & kThreeBytes) == kValueQuote) open = kKeyword + 2;
    else if (card[open] == ' ') open = skip_blanks(std::string_view(card, kCard), open);
    if (open + 1 >= kCard - kWord || card[open] != '\'') return false;
    const std::uint64_t eight = word_at(card + open + 1);
    std::size_t close = 0, b = open + 1, e = 0;
    const bool padded = card[open + 1 + kWord] == '\'' && !has_quote(eight);  // eight characters
    if (padded) {
      close = open + 1 + kWord;
      // The text: the eight characters, blanks around it dropped.
      const std::uint64_t other = eight ^ kEightBlanks;
      if (other == 0) {
        e = b;
      } else {
        e = close - static_cast<std::size_t>(std::countl_zero(other)) / 8;
        b += static_cast<std::size_t>(std::countr_zero(other)) / 8;
      }
    } else {
      close = find_quote(std::string_view(card, kCard), open + 1);
      if (close == kCard) return false;
      e = text_end(card, b, close);
      while (b < e && card[b] == ' ') ++b;
    }
    if ((close + 1 < kCard && card[close + 1] == '\'') || close - open - 1 > kLongestText) return false;
    columns.take(static_cast<int>(n), key, index + 1, static_cast<unsigned char>(b),
                 static_cast<unsigned char>(e - b));
    // The value of a TFORMn card is its quoted text.
    if (key == ColumnCards::kForm)
      first_form(n, index, true, std::string_view(card + open + 1, close - open - 1), padded ? &eight : nullptr);
    return true;
  }

  // A TFORMn card: n from 1 to kMaxFields, without leading zeros.
  void add_tform(std::string_view card, int index) {
    std::string_view digits = keyword(card).substr(sizeof kTform);
    const long long n = digits.empty() || digits.front() == '0' ? -1 : leading_count(digits, -1);
    if (n < 1 || !digits.empty() || n > kMaxFields) return;
    bool has = false;
    const std::string_view v = value(card, has);
    first_form(n, index, has, form_of(v));
  }

  void judge_placed(const char* card, int index) {
    auto at = [index] {
      return "card " + std::to_string(index + 1) + " of the table's header, where " +
             std::string(kRequiredNames[index - 1]) + " stands, ";
    };
    for (std::size_t i = 0; i < kCard && card[i] != '/'; ++i) {
      const auto c = static_cast<unsigned char>(card[i]);
      if (c != 0 && (c < ' ' || c > '~')) {
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02x", c);
        return refuse_placed(BAD_KEYCHAR, at() + "holds byte " + byte + " at column " +
                                              std::to_string(i + 1) + ", not a printable character");
      }
    }
    const std::string_view whole_card(card, kCard);
    if (card[kKeyword] == '=' && keyword(whole_card) == kRequiredNames[index - 1]) {
      bool has = false;
      if (whole(value(whole_card, has)) >= 0) return;  // the plain form of a number
    }
    const SizeKey* size = index >= kFirstSizeCard ? &kSizeKeys[index - kFirstSizeCard] : nullptr;
    char text[kCard + 1];
    std::memcpy(text, card, kCard);
    text[kCard] = '\0';
    char name[FLEN_KEYWORD];
    int length = 0, st = 0;
    ffpmrk();
    ffgknm(text, name, &length, &st);
    ffcmrk();
    if (st != 0) return refuse_placed(st, at() + "holds no keyword CFITSIO can read");
    char v[FLEN_VALUE], comment[FLEN_COMMENT];
    ffpmrk();
    ffpsvc(text, v, comment, &st);
    ffcmrk();
    if (st != 0) return refuse_placed(st, at() + "holds no value CFITSIO can read");
    // BITPIX and NAXIS: CFITSIO compares their values itself.
    if (kRequiredNames[index - 1] != name || size == nullptr) return;
    const std::string_view value = trim(v);
    const long long n = whole(value);
    if (!size->holds(n)) refuse_placed(size->code, size->refusal(value, n));
  }
  void refuse_placed(int code, std::string why) {
    placed_code_ = code;
    placed_why_ = std::move(why);
  }

  // A TTYPEn value that is no text in quotes is CFITSIO's column name as
  // it stands (up to a `/', the blanks after it dropped), copied into a
  // name of kCfitsioName bytes: a longer one would be written past it.
  // The first such card is kept for the refusal.
  void add_ttype(std::string_view card, int index) {
    if (long_name_card_ >= 0 || card[kKeyword] != '=') return;
    const std::size_t b = skip_blanks(card, kValueAt);
    if (b >= card.size() || card[b] == '\'') return;
    std::size_t e = card.find('/', b);
    if (e == std::string_view::npos) e = card.size();
    while (e > b && card[e - 1] == ' ') --e;
    if (e - b < kCfitsioName) return;
    long_name_card_ = index;
    long_name_key_ = std::string(keyword(card));
    long_name_size_ = e - b;
  }

  // Keeps what the first TFORMn card says of column n; `eight`, where
  // given, holds the form's characters (eight of them) as a word.
  void first_form(long long n, int index, bool has, std::string_view form, const std::uint64_t* eight = nullptr) {
    Form& f = forms_[static_cast<std::size_t>(n - 1)];
    if (f.pass == pass_) return;
    f.pass = pass_;
    f.has = has;
    f.card = index;
    if (!has) return;
    // Columns of one form follow one another in wide tables.
    const bool same = eight != nullptr && last_length_ == kWord
                          ? *eight == word_at(last_form_)
                          : form.size() == last_length_ && std::equal(form.begin(), form.end(), last_form_);
    if (!same) new_form(form);
    f.binary = last_binary_;
    f.ascii = last_ascii_;
  }

  // Makes `form` the last form judged.
  void new_form(std::string_view form) {
    last_binary_ = column_bytes(form, false);
    last_ascii_ = column_bytes(form, true);
    widest_binary_ = std::max(widest_binary_, widest(last_binary_));
    widest_ascii_ = std::max(widest_ascii_, widest(last_ascii_));
    // A form longer than the room here (never so on a card) is never taken
    // for the last.
    last_length_ = form.size() > sizeof last_form_ ? sizeof last_form_ + 1 : form.size();
    std::memcpy(last_form_, form.data(), std::min(form.size(), sizeof last_form_));
  }

  static void keep(const char* card, Kept& into) {
    if (into.seen) return;
    into.seen = true;
    const std::string_view v = value(std::string_view(card, kCard), into.has);
    into.length = static_cast<unsigned char>(v.size());
    if (!v.empty()) std::memcpy(into.text, v.data(), v.size());  // a card without a value has none
  }

  // The first TFORMn card of column n (1 to kMaxFields) at n - 1, of this
  // pass where its `pass` is pass_: kept from one header to the next (a
  // wide header would make them anew each time), never destroyed (a FITS
  // table may be opened in an atexit() handler).
  static Form* first_forms() {
    static auto* forms = new Form[kMaxFields];
    return forms;
  }
  static inline std::uint32_t pass_ = 0;

  Kept xtension_;
  Kept size_[std::size(kSizeKeys)];
  // The refusal of the first card CFITSIO cannot read at its place
  // (judge_placed), and its CFITSIO status; 0 for none.
  int placed_code_ = 0;
  std::string placed_why_;
  // The first TTYPEn card whose name CFITSIO cannot hold (add_ttype).
  int long_name_card_ = -1;
  std::string long_name_key_;
  std::size_t long_name_size_ = 0;
  Form* forms_;
  // The form of the last TFORMn card judged and its bytes (a longer form
  // than the room here is never taken for the last).
  char last_form_[kCard];
  std::size_t last_length_ = sizeof last_form_ + 1;
  long long last_binary_ = 0, last_ascii_ = 0;
  // The widest of the forms judged (widest()): where it fits a row, every
  // one of them does.
  long long widest_binary_ = 0, widest_ascii_ = 0;
  // The bytes of a column as the widest forms count them: too many to
  // count are more than any row, forms left to CFITSIO none.
  static long long widest(long long bytes) {
    return bytes == kLeftToCfitsio ? 0 : bytes < 0 ? std::numeric_limits<long long>::max() : bytes;
  }
};

std::string SizeCards::refusal(int& code, int& form_card, long long& row) const {
  code = 0;
  form_card = -1;
  const std::string_view xtension = xtension_.value();
  const bool ascii = xtension.substr(0, 7) == "'TABLE " || xtension == "'TABLE'";
  const bool binary = xtension.substr(0, 9) == "'BINTABLE" || xtension.substr(0, 9) == "'A3DTABLE";
  if (!xtension_.has || (!ascii && !binary)) return "";
  if (placed_code_ != 0) {
    code = placed_code_;
    return placed_why_;
  }
  if (long_name_card_ >= 0) {
    code = NO_QUOTE;
    return "keyword " + long_name_key_ + " of the table is no text in quotes and " +
           std::to_string(long_name_size_) + " characters long, more than a column name holds";
  }
  long long sizes[std::size(kSizeKeys)] = {};
  for (std::size_t k = 0; k < std::size(kSizeKeys); ++k) {
    const SizeKey& s = kSizeKeys[k];
    if (!size_[k].has) return "";
    const std::string_view v = size_[k].value();
    sizes[k] = whole(v);
    if (!s.holds(sizes[k])) {
      code = s.code;
      return s.refusal(v, sizes[k]);
    }
  }
  row = sizes[0];
  if ((ascii ? widest_ascii_ : widest_binary_) <= row) return "";  // every form fits
  const auto fields = static_cast<std::size_t>(sizes[kTfields]);
  for (std::size_t i = 0; i < fields; ++i) {
    const Form& f = forms_[i];
    if (f.pass != pass_ || !f.has) continue;
    const long long bytes = ascii ? f.ascii : f.binary;
    if (bytes == kLeftToCfitsio || (bytes >= 0 && bytes <= row)) continue;
    code = BAD_TFORM;
    form_card = f.card;
    return "";
  }
  return "";
}

// The refusal of the TFORMn card `card` of a table whose rows take `row`
// bytes.
std::string refusal_of_form(std::string_view card, long long row) {
  std::string_view digits = keyword(card).substr(sizeof kTform);
  bool has = false;
  return "keyword TFORM" + std::string(digits) + " of the table is " +
         std::string(value(card, has)) + ", wider than its rows (NAXIS1 = " +
         std::to_string(row) + ")";
}

// The most cards of a header kept for the reads that follow CFITSIO's
// (those of 999 columns with every column keyword, and more): a header
// without an END card can run on to the end of a large file.
constexpr int kMostBlocksKept = 1024;
constexpr int kBlockCards = static_cast<int>(kBlock / kCard);

}  // namespace

int check_sizes(Handle f, int index, int& status) {
  if (status != 0 || f == nullptr || f->Fptr == nullptr) return status;
  const FITSfile* F = f->Fptr;
  // Only the HDU after the last one CFITSIO read: its place is known, after
  // that HDU and within the file.
  if (index < 1 || index != F->maxhdu + 1) return status;
  const long long at = F->headstart[index];
  if (at <= F->headstart[index - 1] || at + static_cast<long long>(kBlock) > F->filesize)
    return status;
  // The header, block by block up to its END card, or up to where the file
  // ends or cannot be read: CFITSIO allocates from the size keywords as
  // soon as it has read them, before it looks for the END card.  Only
  // the first card of each keyword judged is kept for the judgement; the
  // cards themselves are kept (up to kMostBlocksKept blocks) for the reads
  // that follow CFITSIO's, with the column keywords found among them.
  // CFITSIO's own reads of the header are then answered from the blocks
  // read straight from the file.
  SizeCards found;
  Records& kept = pass_records(F, index);
  ColumnCards* columns = &pass_columns();
  char scratch[kBlock];
  int st = 0, end_at = -1;
  ffpmrk();
  bool through_buffers = false;  // read by CFITSIO, from `at` on
  for (int b = 0; st == 0 && end_at < 0; ++b) {
    if (b == kMostBlocksKept) columns = nullptr;  // no more kept
    char* block = columns != nullptr ? kept.block(b) : scratch;
    const long long from = at + static_cast<long long>(b) * static_cast<long long>(kBlock);
    st = through_buffers ? -1 : read_past_buffers(f, from, block, static_cast<long>(kBlock));
    if (st < 0) {
      st = 0;
      if (!through_buffers) ffmbyt(f, from, REPORT_EOF, &st);
      through_buffers = true;
      ffgbyt(f, static_cast<LONGLONG>(kBlock), block, &st);
    }
    if (st != 0) break;
    if (b == 0) found.judge_placed(block);
    Records* records = columns != nullptr ? &kept : nullptr;
    for (int c = 0; c < kBlockCards && end_at < 0; ++c)
      if (found.add(block + static_cast<std::size_t>(c) * kCard, b * kBlockCards + c, columns, records))
        end_at = b * kBlockCards + c;
  }
  ffcmrk();  // a header that cannot be read is CFITSIO's to report
  pass_done(columns != nullptr ? end_at : -1);
  if (columns != nullptr && end_at >= 0 && !through_buffers)
    hold_past_buffers(f, at, kept.raw(1),
                      static_cast<long long>(end_at / kBlockCards + 1) * static_cast<long long>(kBlock));
  int code = 0, form_card = -1;
  long long row = 0;
  std::string why = found.refusal(code, form_card, row);
  if (form_card >= 0) {
    // The card of the TFORMn too wide, read again for its value.
    char card[kCard];
    st = 0;
    ffpmrk();
    ffmbyt(f, at + static_cast<long long>(form_card) * static_cast<long long>(kCard), REPORT_EOF, &st);
    ffgbyt(f, static_cast<LONGLONG>(kCard), card, &st);
    ffcmrk();
    why = st == 0 ? refusal_of_form(std::string_view(card, kCard), row)
                  : "keyword TFORM of the table is wider than its rows";
  }
  if (code != 0) {
    put_message(why);
    status = code;
  }
  return status;
}

int check_sizes_up_to(Handle f, int hdunum, int& status) {
  while (status == 0 && f != nullptr && f->Fptr != nullptr) {
    const int next = f->Fptr->maxhdu + 1;  // the first HDU CFITSIO has not read
    if (next > hdunum - 1 || check_sizes(f, next, status) != 0 || next == hdunum - 1) break;
    int st = 0, type = 0;
    ffpmrk();
    leave(f, st, false, [&] { ffmahd(f, next + 1, &type, &st); });
    ffcmrk();  // a move that failed: the caller's own meets it again
    if (st != 0) break;
  }
  return status;
}

}  // namespace tbfio
