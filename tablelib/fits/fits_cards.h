// Building and reading FITS header cards (80 characters) for the header
// parameters of a FITS table.  Pure text handling; no file access.
#pragma once

#include <string>
#include <string_view>

namespace tbfcard {

inline constexpr std::size_t kCardLen = 80;

// True for the table keywords that a copy of all header parameters skips
// (XTENSION, BITPIX, NAXISn, TFORMn, TDIMn, ...).
bool tbfres(std::string_view keyword);

// True for HISTORY, COMMENT and a blank or empty keyword (first 8 characters,
// case-insensitive).
bool comment_like(std::string_view keyword);

// The keyword as a card holds it: cut to 8 characters, upper-cased, trailing
// blanks and tabs dropped.
std::string card_keyword(std::string_view keyword);

// A FITS string value in quotes, embedded quotes doubled, padded to at least
// 8 characters, and cut so that the whole quoted form has at most `room`
// characters (a doubled quote is never split).
std::string quote_value(std::string_view value, std::size_t room);

// The text of a FITS string value as a card holds it (in single quotes, a
// quote inside written twice): the enclosing quotes dropped and each doubled
// quote read as one; blanks kept.  A value without its closing quote runs to
// its end; one that does not start with a quote is returned as it is.
std::string unquote_value(std::string_view value);

// The value text of a new text parameter from its value text, which may
// carry a comment: a text that starts with a quote holds the value as its
// first word (quotes dropped), any other text is all value.
std::string anp_value(std::string_view value_text);

// The card appended for a new parameter (type code 1 bool, 2 text, other
// numeric) from its value text, which may carry a comment.  `whole`, when
// given, tells whether the card holds all of the comment (a card of 80
// characters cuts what passes them).
std::string anp_card(std::string_view keyword, int type, std::string_view value_text,
                     bool* whole = nullptr);

// The card that replaces a parameter.  `old_comment` (may be empty) is
// appended unless the keyword is comment-like; `whole` as for anp_card.
std::string pnp_card(std::string_view keyword, int type, std::string_view value_text,
                     std::string_view old_comment, bool* whole = nullptr);

// What a card holds, as the FITS standard reads it.
enum class Holds {
  kCommentary,  // HISTORY, COMMENT or a blank keyword: a text, no value
  kNoValue,     // any other keyword without "= " (CONTINUE among them): a text
  kText,
  kLogical,
  kInteger,
  kReal,
  kComplex,     // "(1.5, 2.5)"
  kUndefined,   // "KEY     =" and no value
};

// A parsed header card: keyword (the first 8 characters up to a blank),
// the name CFITSIO finds it by (the keyword, or for a HIERARCH card the
// whole "HIERARCH ESO DET CHIP NAME"), what it holds, its type code (1
// bool, 2 text, 4 int, 7 double; 2 for what is neither: commentary, no
// value, a complex or undefined value), value without its enclosing
// quotes (a card without a value: its text) and comment.
struct Parsed {
  std::string keyword;
  std::string name;
  Holds holds = Holds::kText;
  int type = 2;
  std::string value;
  std::string comment;
};

// Parses a card whose value and comment have already been split (by
// CFITSIO).  A value is typed by what it is, wherever it stands on the
// card (a quoted text past column 11 is a text).
Parsed parse_card(std::string_view card, std::string_view value, std::string_view comment);

// True for a CONTINUE card (FITS 4.0 section 4.2.1.2).
bool is_continue(std::string_view card);

// True for a card of a keyword that has no value indicator (`=' in
// column 9, or after a HIERARCH keyword's name) and is no commentary
// keyword nor CONTINUE: all the card holds after its keyword is text
// (`ZORNOTE  see a=b here'), whatever `=' it holds.
bool holds_no_value(std::string_view card);

// The text of the quoted string a card holds (a keyword card's value, or
// a CONTINUE card's string from column 11), its doubled quotes made
// single and the blanks at its end dropped; false when it holds none.
bool string_part(std::string_view card, std::string& text);

// True when the card's string ends with "&": its text goes on in the
// CONTINUE card after it.
bool goes_on(std::string_view card);

// The text of a number as the value of a card: the shortest that reads
// back as `v` (at most 17 significant digits; `single`: as the float of
// `v`, at most 9), with a point or an exponent ("1.0", "1.5E-10"), so
// that it reads as a real.  `v` must be finite.
std::string real_text(double v, bool single);

// A whole number within 64 bits (signed or unsigned: 2^63, the offset of
// unsigned 64-bit columns) as an integer ("32768"), any other as
// real_text.  `v` must be finite.
std::string number_text(double v);

// The digits of a whole number of any length ("-12", "+7" as "7"), or ""
// for a text that is no such number.
std::string integer_digits(std::string_view text);

// Nearest int of a double, halves away from zero; outside the int range (or
// NaN) gives the undefined int -2147483647.
int nearest_int(double d);

}  // namespace tbfcard
