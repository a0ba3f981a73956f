// Header parameters of FITS tables: the keyword cards of the table's HDU.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <string>
#include <vector>

#include "fits_cards.h"
#include "fits_table.h"
#include "tablelib/fits/tbfits.h"
#include "tablelib/core/tbconv.h"
#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "tablelib/core/tbstorage.h"
#include "vos/error.h"
#include "vos/format.h"
#include "vos/indef.h"
#include "vos/scan.h"
#include "vos/strings.h"

using namespace tbfio;
using namespace tbfits;
using tbfcard::Holds;
using tbfcard::Parsed;
using tbl::shortest_text;
using tbl::Table;

namespace {

std::string cut(std::string s, int maxch) {
  if (maxch < 0) maxch = 0;
  if (s.size() > static_cast<std::size_t>(maxch)) s.resize(static_cast<std::size_t>(maxch));
  return s;
}

std::string rtrim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

std::string trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

// Counts one appended card.
void count_appended(Table* tp) { count_header(tp); }

// Reads a keyword's value text and comment; a missing keyword is raised.
// A card without a value indicator holds a text: its value text is that
// text in quotes, as a text's is.
void get_key(Table* tp, std::string_view kw, std::string& value, std::string& comment) {
  int status = 0;
  std::string card;
  fsgcrd(fptr(tp), kw, card, status);
  tbferr(tp, kw, status);
  if (tbfcard::holds_no_value(card)) {
    value = tbfcard::quote_value(tbfcard::parse_card(card, "", card.substr(8)).value, tbfcard::kCardLen);
    comment.clear();
    return;
  }
  fspsvc(card, value, comment, status);
  tbferr(tp, kw, status);
}

// Numeric reading of a keyword value: a leading quote is skipped, T reads 1
// and F 0; otherwise the leading number, or `undef`.
double value_number(const std::string& value, double undef) {
  std::size_t ip = (!value.empty() && value[0] == '\'') ? 1 : 0;
  std::size_t p = value.find_first_not_of(' ', ip);
  if (p != std::string::npos && value[p] == 'T') return 1.0;
  if (p != std::string::npos && value[p] == 'F') return 0.0;
  double d = undef;
  vos::ctod(value, ip, d);
  return d;
}

// Refuses, before anything is written, a text that a header card would
// not give back: a card holds printable characters only, and at most
// `room` of them (blanks at the end of a text are no part of it; a quote
// inside a string value is written twice).
void refuse_unkept(Table* tp, std::string_view kw, std::string_view text, std::size_t room,
                   bool string_value) {
  std::string_view t = text;
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  std::size_t chars = t.size();
  for (char c : t) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u > 126)
      tbl::tbhnkp(tp, kw, text.size(), "a header card holds printable characters only");
    if (string_value && c == '\'') ++chars;
  }
  if (chars > room)
    tbl::tbhnkp(tp, kw, text.size(),
                "a header card holds " + std::to_string(room) + " characters of it" +
                    (string_value ? ", a quote counted twice" : ""));
}

// Room of a string value in a card: 80 less the keyword, "= " and quotes.
constexpr std::size_t kStringRoom = 68;

// The card of keyword `kw` with the value text `value` (as written: a
// string in quotes) and `comment`; refused, naming the keyword, where one
// card would not hold all of the comment.
std::string whole_card(Table* tp, std::string_view kw, std::string_view value,
                       std::string_view comment) {
  int status = 0;
  std::string card, v, c;
  fsmkky(kw, value, comment, card, status);
  fspsvc(card, v, c, status);
  tbferr(tp, kw, status);
  const std::string want = trim(comment), got = trim(c);
  if (got != want)
    tbl::tbhnkp(tp, kw, want.size(),
                "a header card holds " + std::to_string(got.size()) +
                    " characters of its comment after this value");
  return card;
}

// The common part of the typed puts: the keyword keeps the kind of value
// it has (a string takes `text`, a logical `logical`, any other the card
// value `number`) and its comment, or is refused where its card would not
// hold that comment; a missing keyword is appended with `number`.
void put_value(Table* tp, std::string_view kw, const std::string& number, const std::string& text,
               bool logical) {
  fitsfile* f = fptr(tp);
  int status = 0;
  std::string value, comment;
  fsgkey(f, kw, value, comment, status);
  if (status == 0) {
    std::string card;
    if (!value.empty() && value[0] == '\'') {
      refuse_unkept(tp, kw, text, kStringRoom, true);
      card = whole_card(tp, kw, tbfcard::quote_value(text, kStringRoom + 2), comment);
    } else if (!value.empty() && (value[0] == 'T' || value[0] == 'F')) {
      card = whole_card(tp, kw, logical ? "T" : "F", comment);
    } else {
      card = whole_card(tp, kw, number, comment);
    }
    fsucrd(f, kw, card, status);
    tbferr(tp, kw, status);
  } else if (status == KEY_NO_EXIST) {
    status = 0;
    ftcmsg();
    const std::string card = whole_card(tp, kw, number, "");
    check_table_whole(tp);  // a card more may grow the header
    fsprec(f, card, status);
    tbferr(tp, kw, status);
    count_appended(tp);
  } else {
    tbferr(tp, kw, status);
  }
}

// Refuses a number no card holds (NaN, an infinity).
void refuse_nonfinite(Table* tp, std::string_view kw, double v) {
  if (!std::isfinite(v))
    vos::error(tbl::kErrGeneral,
               vos::sprintf("header parameter `%s' of table `%s':  the number %g can't be kept "
                            "(a header card holds finite numbers only)",
                            kw, tp->name, v));
}

// A card parsed as tbfcard::parse_card reads it, split by CFITSIO (but
// one without a value indicator, whose text CFITSIO would split at an `='
// it holds).
Parsed parse(Table* tp, std::string_view card) {
  if (tbfcard::holds_no_value(card))
    return tbfcard::parse_card(card, "", card.size() > 8 ? card.substr(8) : std::string_view());
  int status = 0;
  std::string v, c;
  fspsvc(card, v, c, status);
  tbferr(tp, status);
  return tbfcard::parse_card(card, v, c);
}

// The header parameters of the table's HDU, by the records that hold
// them: each card is a parameter of its own, but a long string's
// CONTINUE cards belong to the parameter whose text they go on with (FITS
// 4.0 section 4.2.1.2), as CFITSIO reads it.
using Params = tbl::ParamRecords;

Params header_params(Table* tp) {
  int status = 0;
  const Records& records = fsrecs(fptr(tp), status);
  tbferr(tp, status);
  Params p;
  p.recs.reserve(static_cast<std::size_t>(records.count()));
  bool going_on = false;  // the card before goes on in a CONTINUE card
  for (int r = 1; r <= records.count(); ++r) {
    const std::string_view card = records[r];
    const bool continued = going_on && tbfcard::is_continue(card);
    if (!continued) p.first.push_back(r);
    going_on = (continued || !tbfcard::is_continue(card)) && tbfcard::goes_on(card);
    p.recs.emplace_back(card);
  }
  return p;
}

// Parameter n of `p` parsed: a long string's value whole (its parts
// joined, each "&" that goes on dropped, that of the last part too: with
// no CONTINUE card after it, it goes on with nothing) with the comment of
// its last card.
Parsed parse_param(Table* tp, const Params& p, int n) {
  const std::string* cards = p.at(n);
  Parsed got = parse(tp, cards[0]);
  const int k = p.size(n);
  if (k == 1) return got;
  got.value.clear();
  for (int i = 0; i < k; ++i) {
    std::string part;
    tbfcard::string_part(cards[i], part);
    if (!part.empty() && part.back() == '&') part.pop_back();  // goes on
    got.value += part;
  }
  // The last card's comment, split as a value card's is (under a keyword
  // of a value card: CFITSIO reads all of a CONTINUE card as comment).
  const std::string& last = cards[k - 1];
  got.comment = parse(tp, "X       = " + (last.size() > 10 ? last.substr(10) : std::string())).comment;
  return got;
}

// The number of the parameter of `p` whose first card is that of `kw`, as
// CFITSIO finds it; past the count where none is.
int param_of(Table* tp, const Params& p, std::string_view kw) {
  int status = 0;
  std::string card;
  fsgcrd(fptr(tp), kw, card, status);
  tbferr(tp, kw, status);
  int n = 1;
  while (n <= p.count() && rtrim(*p.at(n)) != card) ++n;
  return n;
}

// Appends a HISTORY, COMMENT or blank-keyword card.
void append_comment_card(Table* tp, const std::string& key, std::string_view text) {
  // The text follows its keyword (a blank one too) from column 9 on, where
  // CFITSIO reads it from; an empty one is the keyword alone (CFITSIO
  // would continue a longer one on further cards, and write no card of an
  // empty one).
  refuse_unkept(tp, key, text, 72, false);
  fitsfile* f = fptr(tp);
  check_table_whole(tp);  // a card more may grow the header
  int status = 0;
  if (key == "HISTORY" && !text.empty()) fsphis(f, text, status);
  else if (key == "COMMENT" && !text.empty()) fspcom(f, text, status);
  else fsprec(f, (key + std::string(8, ' ')).substr(0, 8) + std::string(text), status);
  tbferr(tp, key, status);
  count_appended(tp);
}

// True when `out` has the keyword EXTNAME or EXTVER (`kw`): a copy keeps
// the output's own.
bool has_own(Table* out, const std::string& kw) {
  const std::string k = vos::upper(kw);
  if (k != "EXTNAME" && k != "EXTVER") return false;
  int n = 0;
  tbl::tbhfkw(out, k, n);
  return n > 0;
}

// The record where the parameter named `name` (a name of a value card, as
// Parsed::name gives it) begins in the table's header, and how many
// records hold it; 0 when it has none.
int find_named(Table* tp, const std::string& name, int& records) {
  const Params p = header_params(tp);
  const std::string want = vos::upper(name);
  for (int n = 1; n <= p.count(); ++n) {
    const Parsed got = parse(tp, *p.at(n));
    if (got.holds == Holds::kCommentary || got.holds == Holds::kNoValue) continue;
    if (vos::upper(got.name) == want) {
      records = p.size(n);
      return p.begin(n);
    }
  }
  records = 0;
  return 0;
}

// Copies the header parameters of one FITS table into another card for
// card, so that each keeps its exact text (a long string with its
// CONTINUE cards, a HIERARCH keyword, a value in free format, an
// undefined or complex value): a parameter the output has by name is
// replaced in its place, any other appended.  A header that then holds
// long strings says so with LONGSTRN, as readers look for (fitsverify
// warns where it is missing).  The checksums a copied CHECKSUM and
// DATASUM hold are brought up to date at the close.
void copy_cards(Table* in, Table* out) {
  const Params from = header_params(in);
  check_table_whole(out);  // the header may grow
  fitsfile* f = fptr(out);
  bool long_strings = false;
  for (int n = 1; n <= from.count(); ++n) {
    const std::string* cards = from.at(n);
    const int k = from.size(n);
    long_strings = long_strings || k > 1;
    // The table's own keywords (a card's first eight characters tell
    // them) are the new table's: skipped before they are parsed.
    if (tbfcard::tbfres(std::string_view(cards[0]).substr(0, 8))) continue;
    const Parsed p = parse(in, cards[0]);
    if (tbfcard::tbfres(p.keyword) || has_own(out, p.keyword)) continue;
    int had = 0, at = 0;
    if (p.holds != Holds::kCommentary && p.holds != Holds::kNoValue) at = find_named(out, p.name, had);
    int status = 0;
    for (int r = at + had - 1; at > 0 && r >= at; --r) ftdrec(f, r, status);
    for (int i = 0; i < k; ++i) {
      if (at > 0) fsirec_exact(f, at + i, cards[i], status);
      else fsprec_exact(f, cards[i], status);
    }
    tbferr(out, p.name, status);
  }
  int status = 0;
  std::string value, comment;
  if (long_strings && fsgkey(f, "LONGSTRN", value, comment, status) == KEY_NO_EXIST) {
    status = 0;
    ftcmsg();
    std::string card;
    fsmkky("LONGSTRN", "'OGIP 1.0'", "The OGIP long string convention may be used.", card, status);
    fsprec(f, card, status);
  }
  tbferr(out, "LONGSTRN", status);
  count_header(out);
}

// Refuses the copy of a FITS header parameter that a binary or text table
// cannot keep as it is, naming it, both tables and why.
[[noreturn]] void refuse_copy(Table* in, Table* out, const std::string& name, const std::string& why) {
  vos::error(tbl::kErrGeneral, "tbhcal:  header keyword `" + name + "' of " + tbl::tbtplc(in) +
                                   " can't be kept in " + tbl::tbtplc(out) + " (" + why + ")");
}

// Refuses, naming the keyword, a text that parameter `n` of `out` (a
// binary or text table) does not give back as `want`.
void kept_or_refused(Table* in, Table* out, const std::string& name, int n, const std::string& want) {
  std::string kw, got;
  int dtype = 0;
  if (n > 0) tbl::tbhgnp(out, n, kw, dtype, got);
  if (n <= 0 || got != want) refuse_copy(in, out, name, "its text would read back as `" + got + "'");
}

// The text with each single quote preceded by a backslash, as a quoted
// word of a binary or text table's parameter is read.
std::string escaped_quotes(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\'') out += '\\';
    out += c;
  }
  return out;
}

// Adds the parameter `kw` to `out`, a binary or text table, with the
// type and value text given, or replaces the one it has.
void add_or_replace(Table* out, const std::string& kw, int dtype, const std::string& value) {
  int n = 0;
  tbl::tbhfkw(out, kw, n);
  if (n > 0) tbl::tbhpnp(out, n, kw, dtype, value);
  else tbl::tbhanp(out, kw, dtype, value, n);
}

// Copies the header parameters of a FITS table into a binary or text
// table: each value as it is (a long string whole, an integer in all its
// digits, a real in the digits that read back as it), or the copy is
// refused, naming the keyword, where the output's records cannot keep it
// (a HIERARCH name, a card without a value, an undefined or complex
// value; a text or comment longer than they hold).
void copy_from_fits(Table* in, Table* out) {
  const Params from = header_params(in);
  for (int n = 1; n <= from.count(); ++n) {
    const Parsed p = parse_param(in, from, n);
    if (tbfcard::tbfres(p.keyword) || has_own(out, p.keyword)) continue;
    if (p.name != p.keyword) refuse_copy(in, out, p.name, "a keyword there holds 8 characters");
    switch (p.holds) {
      case Holds::kCommentary:
        // One more line, kept whole or refused.
        tbl::tbhadt(out, p.keyword, p.value);
        kept_or_refused(in, out, p.name, tbl::tbhcnt(out), p.value);
        break;
      case Holds::kText: {
        // Added or replaces.  A new one is given in quotes where it begins
        // with one, which would else be taken for a quoted value and its
        // comment.
        int n = 0;
        tbl::tbhfkw(out, p.keyword, n);
        const std::size_t first = p.value.find_first_not_of(' ');
        if (n > 0) tbl::tbhpnp(out, n, p.keyword, tbl::kTyChar, p.value);
        else if (first != std::string::npos && (p.value[first] == '\'' || p.value[first] == '"'))
          tbl::tbhanp(out, p.keyword, tbl::kTyChar, "'" + escaped_quotes(p.value) + "'", n);
        else tbl::tbhanp(out, p.keyword, tbl::kTyChar, p.value, n);
        tbl::tbhfkw(out, p.keyword, n);
        kept_or_refused(in, out, p.name, n, p.value);
        break;
      }
      case Holds::kLogical:
        tbl::tbhadb(out, p.keyword, p.value == "T");
        break;
      case Holds::kInteger:
        add_or_replace(out, p.keyword, tbl::kTyInt, tbfcard::integer_digits(p.value));
        break;
      case Holds::kReal: {
        std::size_t ip = 0;
        double v = tbl::kIndefD;
        if (vos::ctod(p.value, ip, v) == 0 || ip != p.value.size() || vos::is_indef(v))
          refuse_copy(in, out, p.name, "its value `" + p.value + "' is no number a double holds");
        add_or_replace(out, p.keyword, tbl::kTyDouble, shortest_text(v, false));
        break;
      }
      case Holds::kNoValue:
        refuse_copy(in, out, p.name, "its card has no value indicator");
      case Holds::kUndefined:
        refuse_copy(in, out, p.name, "its value is undefined");
      case Holds::kComplex:
        refuse_copy(in, out, p.name, "its value is complex");
    }
    if (p.holds != Holds::kCommentary && !p.comment.empty()) tbl::tbhpcm(out, p.keyword, p.comment);
  }
}

// Copies the header parameters of a binary or text table into a FITS
// table: each value in the kind of card it is (a text, a logical, an
// integer in all its digits, a real in the digits that read back as it),
// or refused, naming the keyword, where a card cannot hold it.
void copy_into_fits(Table* in, Table* out) {
  const int count = tbl::tbhcnt(in);
  for (int n = 1; n <= count; ++n) {
    std::string kw, value;
    int dtype = 0;
    tbl::tbhgnp(in, n, kw, dtype, value);
    if (tbfcard::tbfres(kw) || has_own(out, kw)) continue;
    std::size_t ip = 0;
    if (dtype == tbl::kTyBool) {
      std::size_t i = value.find_first_not_of(" \t");
      char c = i == std::string::npos ? ' ' : value[i];
      bool b;
      if (c == 'T' || c == 't') b = true;
      else if (c == 'F' || c == 'f') b = false;
      else {
        int v = 0;
        vos::ctoi(value, ip, v);
        b = v > 0;
      }
      tbl::tbhadb(out, kw, b);
    } else if (dtype == tbl::kTyChar || dtype < 0) {
      tbl::tbhadt(out, kw, value);
    } else if (dtype == tbl::kTyInt) {
      const std::string digits = tbfcard::integer_digits(value);
      int v = 0;
      if (digits.empty() && trim(value) == "INDEF")
        tbl::tbhadi(out, kw, tbl::kIndefI);  // the undefined int, as a put of it writes it
      else if (digits.empty())
        refuse_copy(in, out, kw, "its value `" + value + "' is no whole number");
      else if (vos::ctoi(digits, ip, v) == digits.size())
        tbl::tbhadi(out, kw, v);
      else
        put_value(out, kw, digits, digits, true);  // beyond an int: all its digits
    } else if (dtype == tbl::kTyReal || dtype == tbl::kTyDouble) {
      double v = tbl::kIndefD;
      vos::ctod(value, ip, v);
      if (ip == 0) refuse_copy(in, out, kw, "its value `" + value + "' is no number");
      if (dtype == tbl::kTyReal) tbl::tbhadr(out, kw, static_cast<float>(v));
      else tbl::tbhadd(out, kw, v);
    } else {
      tbl::tbperr(in, "keyword `" + kw + "' of " + tbl::tbtplc(in), tbl::kErrGeneral,
                  "tbhcal:  bad data type");
    }
    if (!tbfcard::comment_like(kw)) {
      std::string comment;
      tbl::tbhgcm(in, kw, comment, 80);
      if (!comment.empty()) tbl::tbhpcm(out, kw, comment);
    }
  }
}

}  // namespace

namespace tbl {

bool tbfres(std::string_view kw) { return tbfcard::tbfres(kw); }

void tbfhpd(Table* tp, std::string_view kw, double v) {
  refuse_nonfinite(tp, kw, v);
  put_value(tp, kw, tbfcard::real_text(v, false), tbl::number_word(v, false), v != 0.0);
}

void tbfhpr(Table* tp, std::string_view kw, float v) {
  refuse_nonfinite(tp, kw, v);
  put_value(tp, kw, tbfcard::real_text(v, true), tbl::number_word(v, true), v != 0.0f);
}

void tbfhpi(Table* tp, std::string_view kw, int v) {
  put_value(tp, kw, std::to_string(v), v == kIndefI ? "INDEF" : std::to_string(v), v != 0);
}

void tbfhpb(Table* tp, std::string_view kw, bool v) {
  put_value(tp, kw, v ? "T" : "F", v ? "TRUE" : "FALSE", v);
}

void tbfhpt(Table* tp, std::string_view kw, std::string_view text) {
  std::string key = tbfcard::card_keyword(kw);
  if (tbfcard::comment_like(key)) {
    append_comment_card(tp, key, text);
    return;
  }
  refuse_unkept(tp, kw, text, kStringRoom, true);
  fitsfile* f = fptr(tp);
  int status = 0;
  std::string value, comment;
  fsgkys(f, kw, value, comment, status);
  if (status == 0) {
    // Every card of the value replaced goes (a long string's CONTINUE
    // cards, the last one's comment kept); the comment stays, or the text
    // is refused where it would cut it.
    const Params p = header_params(tp);
    const int n = param_of(tp, p, kw);
    if (n <= p.count() && p.size(n) > 1) comment = parse_param(tp, p, n).comment;
    const std::string put = whole_card(tp, kw, tbfcard::quote_value(text, kStringRoom + 2), comment);
    if (n > p.count()) {
      fsmkys(f, kw, text, comment, status);
    } else {
      for (int r = p.begin(n) + p.size(n) - 1; r > p.begin(n); --r) ftdrec(f, r, status);
      fsmrec(f, p.begin(n), put, status);
    }
    tbferr(tp, kw, status);
  } else if (status == KEY_NO_EXIST) {
    status = 0;
    ftcmsg();
    check_table_whole(tp);  // a card more may grow the header
    fspkys(f, kw, text, "", status);
    tbferr(tp, kw, status);
    count_appended(tp);
  } else {
    tbferr(tp, kw, status);
  }
}

void tbfppt(Table* tp, std::string_view kw, std::string_view text) {
  fitsfile* f = fptr(tp);
  int status = 0, type = 0;
  if (tp->hdu <= 0) return tbfhpt(tp, kw, text);
  // The cards of the primary header are not the table's: its counts stay.
  const int npar = tp->npar, maxpar = tp->maxpar;
  // A card more may grow the primary header and move every HDU after it:
  // the file is checked whole from its first HDU now, which leaves the
  // primary current, so that the check of the table's own HDU (once per
  // table) does not move back there before the card is written.  The
  // table's header first counts the rows written to it so far: the check
  // moves over its HDU as a reader, which updates no header.
  fsrdef(f, status);
  tbferr(tp, status);
  check_whole_from(tp, 1);
  mark_whole(tp);
  fsmahd(f, 1, type, status);
  tbferr(tp, status);
  auto back = [&] {
    tp->npar = npar;
    tp->maxpar = maxpar;
    int st = 0, ty = 0;
    fsmahd(f, tp->hdu + 1, ty, st);
    return st;
  };
  try {
    tbfhpt(tp, kw, text);
  } catch (...) {
    back();
    throw;
  }
  tbferr(tp, back());
}

void tbfanp(Table* tp, std::string_view kw, int dtype, std::string_view value, int& parnum) {
  std::string key = tbfcard::card_keyword(kw);
  fitsfile* f = fptr(tp);
  if (tbfcard::comment_like(key)) {
    append_comment_card(tp, key, value);
  } else {
    if (dtype == kTyChar)
      refuse_unkept(tp, kw, tbfcard::anp_value(value), kStringRoom, true);
    bool whole = true;
    const std::string card =
        tbfcard::anp_card(key, dtype == kTyBool ? 1 : (dtype == kTyChar ? 2 : dtype), value, &whole);
    if (!whole) tbl::tbhnkp(tp, kw, value.size(), "a header card holds 80 characters");
    check_table_whole(tp);  // a card more may grow the header
    int status = 0;
    fsprec(f, card, status);
    tbferr(tp, kw, status);
  }
  count_header(tp);
  parnum = header_params(tp).count();
}

int tbfcnt(Table* tp) {
  if (tp->fits == nullptr || tp->fits->f == nullptr) return tp->npar;
  return header_params(tp).count();
}

void tbfgnp(Table* tp, int parnum, std::string& kw, int& dtype, std::string& value,
            std::string& comment, int maxch) {
  const Params p = header_params(tp);
  Parsed got;
  if (parnum >= 1 && parnum <= p.count()) {
    got = parse_param(tp, p, parnum);
  } else {
    // A number past the parameters reads as CFITSIO reads that record.
    int status = 0;
    std::string card;
    fsgrec(fptr(tp), parnum + p.extra(), card, status);
    tbferr(tp, status);
    got = parse(tp, card);
  }
  kw = got.keyword;
  dtype = got.type;
  value = cut(got.value, maxch);
  comment = cut(got.comment, maxch);
}

void tbfpnp(Table* tp, int parnum, std::string_view kw, int dtype, std::string_view value) {
  std::string key = tbfcard::card_keyword(kw);
  std::string old_comment;
  if (!tbfcard::comment_like(key)) {
    std::string okw, ovalue, ocomment;
    int otype = 0;
    tbfgnp(tp, parnum, okw, otype, ovalue, ocomment, vos::kMaxLine);
    if (vos::upper(okw) == key) old_comment = ocomment;
  }
  int type = dtype == kTyBool ? 1 : (dtype == kTyChar || dtype < 0 ? 2 : dtype);
  if (type == 2) {
    std::string_view t = value;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    const bool clike = tbfcard::comment_like(key);
    refuse_unkept(tp, kw, t, clike ? 71 : kStringRoom, !clike);
  }
  bool whole = true;
  const std::string card = tbfcard::pnp_card(key, type, value, old_comment, &whole);
  if (!whole)
    tbl::tbhnkp(tp, kw, old_comment.size(),
                "a header card holds 80 characters: its comment does not fit after this value");
  // The CONTINUE cards of the value replaced go with it.
  const Params p = header_params(tp);
  const int first = parnum <= p.count() ? p.begin(parnum) : parnum + p.extra();
  fitsfile* f = fptr(tp);
  int status = 0;
  for (int r = parnum <= p.count() ? first + p.size(parnum) - 1 : first; r > first; --r)
    ftdrec(f, r, status);
  fsmrec(f, first, card, status);
  tbferr(tp, kw, status);
  count_header(tp);
}

void tbffkw(Table* tp, std::string_view kw, int& parnum) {
  std::string key = vos::upper(kw.substr(0, 8));
  const Params p = header_params(tp);
  parnum = 0;
  for (int n = 1; n <= p.count(); ++n) {
    if (tbhkeq(key, *p.at(n))) {
      parnum = n;
      return;
    }
  }
}

void tbfgcm(Table* tp, std::string_view kw, std::string& comment, int maxch) {
  comment.clear();
  if (tbfcard::comment_like(kw)) return;
  std::string value, c;
  get_key(tp, kw, value, c);
  // A long string's comment is that of its last card, as its parameter
  // reads (CFITSIO keeps the comment of the last card that adds to the
  // value, none where that is `CONTINUE  '' / comment').
  if (value.size() > 2 && value[0] == '\'' && value.compare(value.size() - 2, 2, "&'") == 0) {
    const Params p = header_params(tp);
    const int n = param_of(tp, p, kw);
    if (n <= p.count() && p.size(n) > 1) c = parse_param(tp, p, n).comment;
  }
  comment = cut(c, maxch);
}

void tbfpcm(Table* tp, std::string_view kw, std::string_view comment) {
  if (comment.empty()) return;
  std::string value, old;
  if (!tbfcard::comment_like(kw)) {
    get_key(tp, kw, value, old);
    whole_card(tp, kw, value, comment);  // or refused: the card would cut it
  }
  int status = 0;
  fsmcom(fptr(tp), kw, comment, status);
  tbferr(tp, kw, status);
}

void tbfhgd(Table* tp, std::string_view kw, double& v) {
  std::string value, comment;
  get_key(tp, kw, value, comment);
  v = value_number(value, kIndefD);
}

void tbfhgr(Table* tp, std::string_view kw, float& v) {
  std::string value, comment;
  get_key(tp, kw, value, comment);
  std::size_t ip = (!value.empty() && value[0] == '\'') ? 1 : 0;
  std::size_t p = value.find_first_not_of(' ', ip);
  if (p != std::string::npos && (value[p] == 'T' || value[p] == 'F')) {
    v = value[p] == 'T' ? 1.0f : 0.0f;
    return;
  }
  float r = kIndefR;
  vos::ctor(value, ip, r);
  v = r;
}

void tbfhgi(Table* tp, std::string_view kw, int& v) {
  std::string value, comment;
  get_key(tp, kw, value, comment);
  double d = value_number(value, kIndefD);
  v = vos::is_indef(d) ? kIndefI : tbfcard::nearest_int(d);
}

void tbfhgb(Table* tp, std::string_view kw, bool& v) {
  std::string value, comment;
  get_key(tp, kw, value, comment);
  std::string u = vos::upper(value);
  std::size_t i = (!u.empty() && u[0] == '\'') ? 1 : 0;
  if (i < u.size() && u[i] == 'T') {
    v = true;
    return;
  }
  if (i < u.size() && u[i] == 'F') {
    v = false;
    return;
  }
  double d = value_number(value, kIndefD);
  v = !vos::is_indef(d) && tbfcard::nearest_int(d) != 0;
}

void tbfhgt(Table* tp, std::string_view kw, std::string& text, int maxch) {
  int status = 0;
  std::string value, comment;
  // A HISTORY or COMMENT card has no value to read as a string: its text is
  // what CFITSIO gives as the comment.
  if (tbfcard::comment_like(kw)) {
    fsgkey(fptr(tp), kw, value, comment, status);
    tbferr(tp, kw, status);
    text = cut(rtrim(comment), maxch);
    return;
  }
  // A card without a value indicator gives its text; a string that goes
  // on in CONTINUE cards is read whole, as its parameter is.
  std::string card;
  fsgcrd(fptr(tp), kw, card, status);
  tbferr(tp, kw, status);
  if (tbfcard::holds_no_value(card) || tbfcard::goes_on(card)) {
    const Params p = header_params(tp);
    for (int n = 1; n <= p.count(); ++n)
      if (rtrim(*p.at(n)) == card) {
        text = cut(parse_param(tp, p, n).value, maxch);
        return;
      }
  }
  fsgkls(fptr(tp), kw, value, comment, status);
  tbferr(tp, kw, status);
  text = cut(rtrim(value), maxch);
}

// Copies the header parameters of `in` to `out`, one of which is a FITS
// table, skipping the table structure keywords and EXTNAME and EXTVER
// where the output has them.
void tbfcal(Table* in, Table* out) {
  const bool from = param_keeper(in) != nullptr, into = param_keeper(out) != nullptr;
  assert(from || into);
  if (from && into) copy_cards(in, out);
  else if (from) copy_from_fits(in, out);
  else copy_into_fits(in, out);
}

}  // namespace tbl
