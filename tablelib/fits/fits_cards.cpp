// Header card building and reading (see fits_cards.h).
#include "fits_cards.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "tablelib/core/tbconv.h"
#include "vos/strings.h"

namespace tbfcard {
namespace {

// Copies the text and upper-cases it one byte at a time; the cast to unsigned char keeps bytes
// above 127 from reaching toupper as negative values.
std::string upper(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

// Lower-cases a copy in the same way as upper, with the same unsigned char cast.
std::string lower(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// Drops blanks and tabs from both ends without copying, so the result views the caller's text and
// must not outlive it.
std::string_view trim(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Only spaces are removed here, not tabs, and only from the end.
std::string rtrim_blanks(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Appends `add` to the card being built (cut to 80 characters when done).
void put(std::string& card, std::string_view add) { card.append(add); }

// The card built, cut to 80 characters; `whole` tells whether that holds
// all of its comment (`comment`: it has one).
std::string done(const std::string& card, bool comment, bool* whole) {
  // Reports a cut only for the comment: a card without one is whole even when it runs past the
  // length.
  if (whole != nullptr) *whole = !comment || card.size() <= kCardLen;
  return card.substr(0, kCardLen);
}

void pad_to(std::string& card, std::size_t n) {
  if (card.size() < n) card.append(n - card.size(), ' ');
}

// First word of a value text and what follows it.  A word in single or double
// quotes ends at the matching quote; the quotes are dropped.  Inside, the
// quote character preceded by a backslash, or doubled as FITS writes it,
// stands for itself.
void first_word(std::string_view s, std::string& word, std::string_view& rest) {
  // Leading blanks are skipped first, so the quote test below looks at the first visible
  // character.
  std::size_t i = 0;
  while (i < s.size() && blank(s[i])) ++i;
  word.clear();
  if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
    char q = s[i++];
    for (; i < s.size(); ++i) {
      // In "'a''b' x" the doubled quote after a gives one quote to the word, the next quote closes
      // it, and the result is word "a'b" and rest "x".
      bool escaped = (s[i] == '\\' || s[i] == q) && i + 1 < s.size() && s[i + 1] == q;
      if (escaped) ++i;
      else if (s[i] == q) break;
      word += s[i];
    }
    // Steps past the closing quote when there is one; an unclosed quote makes the word take
    // everything to the end.
    if (i < s.size()) ++i;
  } else {
    while (i < s.size() && !blank(s[i])) word += s[i++];
  }
  while (i < s.size() && blank(s[i])) ++i;
  rest = s.substr(i);
}

std::string padded_key(std::string_view key) {
  std::string k(key);
  pad_to(k, 8);
  return k;
}

}  // namespace

// Only the first 8 characters count, upper-cased: the exact names listed match whole, and the
// column keyword roots match as prefixes, so "tform12" matches through "TFORM".
bool tbfres(std::string_view keyword) {
  std::string k = upper(keyword.substr(0, 8));
  for (const char* w : {"XTENSION", "BITPIX", "PCOUNT", "GCOUNT", "TFIELDS", "END", "THEAP"})
    if (k == w) return true;
  std::string_view k5 = std::string_view(k).substr(0, 5);
  for (const char* w : {"NAXIS", "TBCOL", "TFORM", "TTYPE", "TUNIT", "TSCAL", "TZERO", "TNULL",
                        "TDISP"})
    if (k5 == w) return true;
  return std::string_view(k).substr(0, 4) == "TDIM";
}

bool comment_like(std::string_view keyword) {
  std::string k = upper(keyword.substr(0, 8));
  // An empty or all-blank keyword also counts here, as it does for a blank card.
  if (k == "HISTORY" || k == "COMMENT") return true;
  for (char c : k)
    if (!blank(c)) return false;
  return true;
}

// Gives "HISTORY" for "history ": the name is cut to 8, upper-cased, and its trailing blanks and
// tabs removed.
std::string card_keyword(std::string_view keyword) {
  std::string k = upper(keyword.substr(0, 8));
  while (!k.empty() && blank(k.back())) k.pop_back();
  return k;
}

std::string quote_value(std::string_view value, std::size_t room) {
  std::string out = "'";
  // room covers both quotes; out already holds the opening one, so at most room - 1 characters go
  // in before the closing quote.
  std::size_t limit = room >= 2 ? room - 1 : 1;  // leave space for the closing quote
  for (char c : value) {
    std::size_t need = (c == '\'') ? 2 : 1;
    // A quote needs two places, and one that cannot fit doubled ends the text, so a half doubled
    // quote is never written.
    if (out.size() + need > limit) break;
    out += c;
    if (c == '\'') out += '\'';
  }
  while (out.size() < 9 && out.size() < limit) out += ' ';
  out += '\'';
  return out;
}

std::string unquote_value(std::string_view value) {
  // Text that does not open with a quote is returned as it is.
  if (value.empty() || value[0] != '\'') return std::string(value);
  std::string out;
  // Up to each quote: a doubled one is one quote of the text, any other
  // ends it.
  for (std::size_t i = 1;;) {
    const std::size_t q = value.find('\'', i);
    out.append(value.substr(i, q == std::string_view::npos ? std::string_view::npos : q - i));
    // Stops at a single quote or at the end; for "'it''s'" the pieces "it", a quote and "s" give
    // "it's", and anything after the closing quote is dropped.
    if (q == std::string_view::npos || q + 1 >= value.size() || value[q + 1] != '\'') break;
    out += '\'';
    i = q + 2;
  }
  return out;
}

std::string anp_value(std::string_view value_text) {
  std::string value;
  std::string_view comment;
  // Only a quoted value is split from what follows it; an unquoted one keeps the whole text.
  if (!value_text.empty() && (value_text[0] == '\'' || value_text[0] == '"'))
    first_word(value_text, value, comment);
  else
    value = std::string(value_text);
  return value;
}

std::string anp_card(std::string_view keyword, int type, std::string_view value_text,
                     bool* whole) {
  std::string key = padded_key(card_keyword(keyword));
  std::string card;
  // Type 2 is text: the value is quoted, padded to column 30, then " / " follows, even when no
  // comment comes after it.
  if (type == 2) {
    std::string value;
    std::string_view comment;
    bool has_comment = false;
    std::string_view t = value_text;
    if (!t.empty() && (t[0] == '\'' || t[0] == '"')) {
      first_word(t, value, comment);
      has_comment = !comment.empty();
    } else {
      value = std::string(value_text);
    }
    put(card, key + "= ");
    put(card, quote_value(value, kCardLen - card.size()));
    pad_to(card, 30);
    put(card, " / ");
    if (has_comment) put(card, comment);
    return done(card, has_comment, whole);
  }
  std::string word;
  std::string_view comment;
  first_word(value_text, word, comment);
  if (type == 1) {
    std::string w = lower(word);
    // A word of t, true or yes in any case is true, and so is any text atoi reads as 1, such as
    // "01".
    bool t = w == "t" || w == "true" || w == "yes" || std::atoi(w.c_str()) == 1;
    // Twenty blanks after the "=" put T or F in column 30.
    put(card, key + "=                    " + (t ? "T" : "F") + " / ");
  } else if (word.size() < 21) {
    // A word shorter than 21 characters is right-aligned to end in column 30: "42" gets 19 blanks
    // after the "=".
    put(card, key + "=" + std::string(21 - word.size(), ' ') + word + " / ");
  } else {
    put(card, key + "=" + word + " / ");
  }
  put(card, comment);
  return done(card, !comment.empty(), whole);
}

std::string pnp_card(std::string_view keyword, int type, std::string_view value_text,
                     std::string_view old_comment, bool* whole) {
  std::string key = padded_key(card_keyword(keyword));
  // The value is trimmed at both ends and then cut to vos::kMaxLine characters before it is used.
  std::string text(trim(value_text).substr(0, vos::kMaxLine));
  std::string card;
  bool clike = comment_like(keyword);
  // A HISTORY, COMMENT or blank keyword takes its text bare after one blank, with no "=", quotes
  // or comment.
  if (type == 2 && clike) {
    put(card, key + " " + text);
    return done(card, false, whole);
  }
  if (type == 2) {
    put(card, key + "= ");
    std::string q = quote_value(text, kCardLen - card.size());
    put(card, q);
    std::size_t inner = q.size() - 2;
    // A short quoted string is padded so that the comment separator starts where it does for the
    // numbers below.
    if (inner < 18) pad_to(card, 30);
    put(card, " / ");
  } else if (type == 1) {
    std::string v = lower(text);
    // Here only yes, y, true, t or exactly "1" are true, in any case; unlike anp_card, "01" gives
    // F.
    bool t = v == "yes" || v == "y" || v == "true" || v == "t" || v == "1";
    put(card, key + "=                    " + (t ? "T" : "F") + " / ");
  } else if (text.size() <= 20) {
    char buf[32];
    // Right-aligning in 20 places after "= " ends the value in column 30.
    std::snprintf(buf, sizeof buf, "%20s", text.c_str());
    put(card, key + "= " + buf + " / ");
  } else {
    // A longer number in the digits it has (a real as the shortest text
    // that reads back as it).
    const std::string digits = integer_digits(text);
    char* end = nullptr;
    double d = std::strtod(text.c_str(), &end);
    // Text that strtod cannot read, or reads as infinite, is written as the real 0.
    if (end == text.c_str() || !std::isfinite(d)) d = 0;
    put(card, key + "= " + (digits.empty() ? real_text(d, false) : digits) + " / ");
  }
  // The keyword's old comment is kept after the new value.
  if (!old_comment.empty()) put(card, old_comment);
  return done(card, !old_comment.empty(), whole);
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// What a value text (CFITSIO's split of a card, blanks at its ends
// dropped) holds.
Holds value_holds(std::string_view v) {
  if (v.empty()) return Holds::kUndefined;
  if (v[0] == '\'') return Holds::kText;
  if (v == "T" || v == "F") return Holds::kLogical;
  if (v[0] == '(') return Holds::kComplex;
  // Any text that is not a plain signed integer, even text that is not a number, counts as real.
  return integer_digits(v).empty() ? Holds::kReal : Holds::kInteger;
}

// The opening quote of the string of a card, or npos: a CONTINUE card's
// after its keyword, any other's after its value indicator.
std::size_t string_start(std::string_view card) {
  std::size_t at = std::string_view::npos;
  // A CONTINUE card has its string from column 9, since it has no value indicator.
  if (is_continue(card)) {
    at = 8;
  } else if (card.size() > 8 && card[8] == '=') {
    at = 9;
  } else if (card.substr(0, 9) == "HIERARCH ") {
    at = card.find('=');
    if (at != std::string_view::npos) ++at;
  }
  if (at == std::string_view::npos || at >= card.size()) return std::string_view::npos;
  at = card.find_first_not_of(' ', at);
  // Blanks before the string are skipped, and a value that does not start with a quote gives npos.
  return at != std::string_view::npos && card[at] == '\'' ? at : std::string_view::npos;
}

}  // namespace

bool is_continue(std::string_view card) {
  return card.substr(0, 8) == "CONTINUE" && (card.size() == 8 || card[8] == ' ');
}

bool holds_no_value(std::string_view card) {
  // Commentary and CONTINUE cards never count as having no value.
  if (comment_like(card.substr(0, 8)) || is_continue(card)) return false;
  if (card.substr(0, 9) == "HIERARCH ") return card.find('=') == std::string_view::npos;
  return card.size() < 9 || card[8] != '=';
}

bool string_part(std::string_view card, std::string& text) {
  const std::size_t at = string_start(card);
  if (at == std::string_view::npos) return false;
  text = rtrim_blanks(unquote_value(card.substr(at)));
  return true;
}

bool goes_on(std::string_view card) {
  std::string text;
  // A string ending in "&" after its trailing blanks are dropped is one that a CONTINUE card
  // carries on.
  return string_part(card, text) && !text.empty() && text.back() == '&';
}

std::string integer_digits(std::string_view text) {
  std::string_view t = trim(text);
  bool negative = false;
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return "";
  for (char c : t)
    if (!is_digit(c)) return "";
  while (t.size() > 1 && t[0] == '0') t.remove_prefix(1);
  return (negative && t != "0" ? "-" : "") + std::string(t);
}

std::string real_text(double v, bool single) {
  std::string s = upper(tbl::shortest_text(v, single));
  // The shortest text of a whole number has no point, so ".0" marks it real: "5" becomes "5.0".
  if (s.find_first_of(".E") == std::string::npos) s += ".0";
  return s;
}

std::string number_text(double v) {
  constexpr double kTwo64 = 18446744073709551616.0;
  // A whole value below 2 to the 64th in size is printed as digits, so 3e9 gives "3000000000" and
  // 2.5 gives "2.5".
  if (v == std::floor(v) && std::fabs(v) < kTwo64) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
  }
  return real_text(v, false);
}

Parsed parse_card(std::string_view card, std::string_view value, std::string_view comment) {
  Parsed p;
  std::string_view k = card.substr(0, 8);
  std::size_t sp = k.find(' ');
  // The keyword is the first 8 columns up to the first blank, so a HIERARCH card's keyword is
  // "HIERARCH" and its longer name is set below.
  p.keyword = std::string(k.substr(0, sp));
  p.name = p.keyword;
  bool clike = comment_like(p.keyword);
  std::string v(trim(value)), c(comment);
  if (clike) {
    // The text is the card's from column 9 on, as CFITSIO gives it: quotes,
    // an `=' and blanks at its start are part of it.
    p.holds = Holds::kCommentary;
    v = c;
    c.clear();
  } else {
    const bool hierarch = card.substr(0, 9) == "HIERARCH " && card.find('=') != std::string_view::npos;
    const bool indicator = hierarch || (card.size() > 8 && card[8] == '=');
    if (hierarch) {
      const std::string_view words = trim(card.substr(9, card.find('=') - 9));
      // The name keeps the words between "HIERARCH " and the "=", with the blanks at their ends
      // trimmed.
      p.name = "HIERARCH " + std::string(words);
    }
    if (!indicator) {
      // No value: the card's text is all it holds (CFITSIO's comment).
      p.holds = Holds::kNoValue;
      v = std::string(trim(c));
      c.clear();
    } else {
      p.holds = value_holds(v);
      if (p.holds == Holds::kText) v = unquote_value(v);
    }
  }
  p.value = rtrim_blanks(v);
  p.comment = rtrim_blanks(c);
  // Logical gives 1, integer 4 and real 7; text, complex, undefined, commentary and valueless
  // cards all give 2.
  switch (p.holds) {
    case Holds::kLogical: p.type = 1; break;
    case Holds::kInteger: p.type = 4; break;
    case Holds::kReal: p.type = 7; break;
    default: p.type = 2; break;
  }
  return p;
}

int nearest_int(double d) {
  // NaN fails this test as well and gives -2147483647, as any value outside the int range does.
  if (!(d > -2147483648.5 && d < 2147483647.5)) return -2147483647;
  double r = std::round(d);
  // std::round rounds halves away from zero (2.5 gives 3, -2.5 gives -3); a result of -2147483648
  // also gives -2147483647, so that value is never returned.
  if (r < -2147483647.0 || r > 2147483647.0) return -2147483647;
  return static_cast<int>(r);
}

}  // namespace tbfcard
