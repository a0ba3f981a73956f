// Size keywords of table headers judged before CFITSIO reads them (see
// fits_io_sizes.h).
#include "fits_io_sizes.h"

#include "fits_io_hdus.h"

extern "C" {
#include <fitsio2.h>  // the file structure, ffmbyt
}

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tbfio {
namespace {

constexpr std::size_t kCard = 80;
constexpr std::size_t kBlock = 2880;
constexpr std::size_t kKeyword = 8;
constexpr std::size_t kValueAt = 10;  // after "KEYWORD = "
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

// The place of the first character of `s` from `i` on that is no blank
// (s.size() when there is none); values are commonly right-aligned after
// a long run of blanks, which is passed over eight at a time.
std::size_t skip_blanks(std::string_view s, std::size_t i) {
  constexpr std::uint64_t kEightBlanks = 0x2020202020202020ULL;
  for (std::uint64_t w; i + sizeof w <= s.size(); i += sizeof w) {
    std::memcpy(&w, s.data() + i, sizeof w);
    if (w != kEightBlanks) break;
  }
  while (i < s.size() && s[i] == ' ') ++i;
  return i;
}

// The value text of a card with a value ("KEYWORD = value / comment"), as
// CFITSIO takes it: a quoted string up to its closing quote (quotes
// included), any other value up to the first blank or `/' (what follows
// is its comment, with or without a `/'); has = false for a card without
// a value.
std::string_view value(std::string_view card, bool& has) {
  has = card.size() > kValueAt && card[kKeyword] == '=' && card[kKeyword + 1] == ' ';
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
};
constexpr SizeKey kSizeKeys[] = {{{'N', 'A', 'X', 'I', 'S', '1', ' ', ' '}, kMaxRowBytes, BAD_NAXES},
                                 {{'N', 'A', 'X', 'I', 'S', '2', ' ', ' '}, kMaxRows, BAD_NAXES},
                                 {{'P', 'C', 'O', 'U', 'N', 'T', ' ', ' '}, kMaxCount, BAD_PCOUNT},
                                 {{'G', 'C', 'O', 'U', 'N', 'T', ' ', ' '}, kMaxCount, BAD_GCOUNT},
                                 {{'T', 'F', 'I', 'E', 'L', 'D', 'S', ' '}, kMaxFields, BAD_TFIELDS}};
constexpr char kXtension[kKeyword] = {'X', 'T', 'E', 'N', 'S', 'I', 'O', 'N'};
constexpr char kTform[] = {'T', 'F', 'O', 'R', 'M'};

// True when the keyword of `card` (kKeyword characters at least, blanks
// after the name) is `name`.
bool named(const char* card, const char (&name)[kKeyword]) {
  return std::memcmp(card, name, kKeyword) == 0;
}

// The values of the keywords the judgement needs, kept as the header's
// cards are read: the first card of each keyword counts (`has` says
// whether it has a value), and no more than one value is kept for each,
// so that a header without an END card that runs on to the end of a large
// file keeps no more.  The values are short (the rest of a card at most):
// they are copied into the object.
class SizeCards {
 public:
  // `card` holds kCard characters.  Every keyword judged starts with one
  // of X, T, N, P and G; most cards name none of them, and a card whose
  // name does not start in its first column names none.
  void add(std::string_view card) {
    switch (card.front()) {
      case 'X':
        if (named(card.data(), kXtension)) keep(card, xtension_);
        return;
      case 'T':
        if (std::memcmp(card.data(), kTform, sizeof kTform) == 0) {
          add_tform(card);
          return;
        }
        break;
      case 'N': case 'P': case 'G': break;
      default: return;
    }
    for (std::size_t k = 0; k < std::size(kSizeKeys); ++k)
      if (named(card.data(), kSizeKeys[k].padded)) {
        keep(card, size_[k]);
        return;
      }
  }

  std::string refusal(int& code) const;

 private:
  struct Kept {
    bool seen = false, has = false;
    unsigned char length = 0;
    char text[kCard - kValueAt];  // the value, `length` characters of it
    std::string_view value() const { return {text, length}; }
  };
  // TFORMn cards kept in the object itself; those of more columns in a
  // vector.
  static constexpr std::size_t kFormsHeld = 16;

  // A TFORMn card: n from 1 to kMaxFields, without leading zeros.
  void add_tform(std::string_view card) {
    std::string_view digits = keyword(card).substr(sizeof kTform);
    const long long n = digits.empty() || digits.front() == '0' ? -1 : leading_count(digits, -1);
    if (n < 1 || !digits.empty() || n > kMaxFields) return;
    const auto at = static_cast<std::size_t>(n - 1);
    if (at < kFormsHeld) {
      forms_held_ = std::max(forms_held_, at + 1);
      keep(card, tform_[at]);
      return;
    }
    if (at - kFormsHeld >= tform_more_.size()) tform_more_.resize(at - kFormsHeld + 1);
    keep(card, tform_more_[at - kFormsHeld]);
  }

  // TFORMn at n - 1; nullptr for one not seen.
  const Kept* tform(std::size_t at) const {
    if (at < kFormsHeld) return at < forms_held_ ? &tform_[at] : nullptr;
    return at - kFormsHeld < tform_more_.size() ? &tform_more_[at - kFormsHeld] : nullptr;
  }
  std::size_t tform_count() const {
    return tform_more_.empty() ? forms_held_ : kFormsHeld + tform_more_.size();
  }

  static void keep(std::string_view card, Kept& into) {
    if (into.seen) return;
    into.seen = true;
    const std::string_view v = value(card, into.has);
    into.length = static_cast<unsigned char>(v.size());
    if (!v.empty()) std::memcpy(into.text, v.data(), v.size());  // a card without a value has none
  }

  Kept xtension_;
  Kept size_[std::size(kSizeKeys)];
  Kept tform_[kFormsHeld];
  std::size_t forms_held_ = 0;
  std::vector<Kept> tform_more_;  // TFORMn at n - 1 - kFormsHeld
};

std::string SizeCards::refusal(int& code) const {
  code = 0;
  const std::string_view xtension = xtension_.value();
  const bool ascii = xtension.substr(0, 7) == "'TABLE " || xtension == "'TABLE'";
  const bool binary = xtension.substr(0, 9) == "'BINTABLE" || xtension.substr(0, 9) == "'A3DTABLE";
  if (!xtension_.has || (!ascii && !binary)) return "";
  long long sizes[std::size(kSizeKeys)] = {};
  for (std::size_t k = 0; k < std::size(kSizeKeys); ++k) {
    const SizeKey& s = kSizeKeys[k];
    if (!size_[k].has) return "";
    const std::string_view v = size_[k].value();
    sizes[k] = whole(v);
    if (sizes[k] < 0 || sizes[k] > s.most) {
      code = s.code;
      return "keyword " + std::string(s.name()) + " of the table is " + std::string(v) + ", " +
             (sizes[k] < 0 ? "not a whole number of 0 or more"
                           : "more than " + std::to_string(s.most));
    }
  }
  const long long row = sizes[0], fields = sizes[4];
  const auto forms = static_cast<long long>(tform_count());
  for (long long n = 1; n <= fields && n <= forms; ++n) {
    const Kept* t = tform(static_cast<std::size_t>(n - 1));
    if (t == nullptr || !t->has) continue;
    const std::string_view v = t->value();
    const std::string_view form =
        v.size() > 1 && v.front() == '\'' ? v.substr(1, v.find('\'', 1) - 1) : v;
    const long long bytes = column_bytes(form, ascii);
    if (bytes == kLeftToCfitsio || (bytes >= 0 && bytes <= row)) continue;
    code = BAD_TFORM;
    return "keyword TFORM" + std::to_string(n) + " of the table is " + std::string(v) +
           ", wider than its rows (NAXIS1 = " + std::to_string(row) + ")";
  }
  return "";
}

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
  // the first card of each keyword judged is kept.
  SizeCards found;
  char block[kBlock];
  int st = 0;
  ffpmrk();
  ffmbyt(f, at, REPORT_EOF, &st);
  for (bool end = false; st == 0 && !end;) {
    if (ffgbyt(f, static_cast<LONGLONG>(kBlock), block, &st) != 0) break;
    for (std::size_t c = 0; c < kBlock && !end; c += kCard) {
      const std::string_view card(block + c, kCard);
      // The END card: its keyword, blanks around it dropped, is END.
      end = (card.front() == 'E' || card.front() == ' ') && keyword(card) == "END";
      if (!end) found.add(card);
    }
  }
  ffcmrk();  // a header that cannot be read is CFITSIO's to report
  int code = 0;
  const std::string why = found.refusal(code);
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
