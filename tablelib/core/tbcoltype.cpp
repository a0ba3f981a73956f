// Column data types, print formats and new column descriptors.
#include <algorithm>
#include <string>
#include <string_view>

#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "tablelib/core/tbstorage.h"
#include "vos/error.h"
#include "vos/format.h"
#include "vos/scan.h"
#include "vos/strings.h"

namespace tbl {

namespace {

std::string cut(std::string_view s, std::size_t n) { return std::string(s.substr(0, n)); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Checks a column data type and gives its length in 2-byte chars.
void tbbaln(int dtype_in, int& dtype_out, int& length) {
  // A negative type is a text column of at most -dtype characters, and its length rounds up to
  // whole 2-byte units: -12 gives 13 / 2 = 6 and -1 gives 1.
  if (dtype_in < 0) {
    if (dtype_in < -kMaxTextWidth)
      vos::error(kErrColumnType, "char string column can't be that wide");
    dtype_out = dtype_in;
    length = (1 - dtype_in) / 2;
    return;
  }
  // Lengths count 2-byte units. Zero or any positive type not listed raises kErrColumnType before
  // either output is set.
  switch (dtype_in) {
    case kTyBool: length = 2; break;
    case kTyShort: length = 1; break;
    case kTyInt: length = 2; break;
    case kTyReal: length = 2; break;
    case kTyDouble: length = 4; break;
    default: vos::error(kErrColumnType, "invalid data type for a table column");
  }
  dtype_out = dtype_in;
}

// The column's print format: fmt_in when it begins with "%", else the
// default for the data type.
void tbbadf(std::string_view fmt_in, int dtype, int length, std::string& fmt_out, int maxch) {
  // A negative maxch is taken as zero, which makes the output empty.
  const std::size_t mx = static_cast<std::size_t>(std::max(maxch, 0));
  // Only a format that begins with "%" is kept, cut to mx characters; anything else, even "8.3f",
  // is replaced by the type's default.
  if (!fmt_in.empty() && fmt_in[0] == '%') {
    fmt_out = cut(fmt_in, mx);
    return;
  }
  // The formats of fixed types are assigned in place (this runs for every
  // column of every table opened).
  std::string_view fixed;
  switch (dtype) {
    case kTyBool: fixed = "%6b"; break;
    case kTyShort:
    case kTyInt: fixed = "%11d"; break;
    case kTyReal: fixed = "%15.7g"; break;
    case kTyDouble: fixed = "%25.16g"; break;
    // For kTyChar the length counts 2-byte units, so the width is twice it: length 3 gives "%-6s".
    case kTyChar: fmt_out = cut("%-" + std::to_string(2 * length) + "s", mx); return;
    default:
      // A negative type's width is its declared character count: -12 gives "%-12s".
      if (dtype < 0) {
        fmt_out = cut("%-" + std::to_string(-static_cast<long>(dtype)) + "s", mx);
        return;
      }
      // An unknown type leaves `fixed` empty, so the result is empty.
      break;
  }
  fmt_out.assign(fixed.substr(0, mx));
}

// Parses a type word ("real", "d", "int", "ch*12", ...) into a data type.
void tbbtyp(std::string_view word, int& dtype) {
  // Only the first 21 characters are looked at, lower-cased. The first letter alone decides these
  // types, so any word beginning with r, d, i, s or b matches, e.g. "smile" is short.
  const std::string w = vos::lower(word.substr(0, 21));
  if (!w.empty()) {
    switch (w[0]) {
      case 'r': dtype = kTyReal; return;
      case 'd': dtype = kTyDouble; return;
      case 'i': dtype = kTyInt; return;
      case 's': dtype = kTyShort; return;
      case 'b': dtype = kTyBool; return;
      default: break;
    }
  }
  // A text type needs the prefix "ch" or "c*" and a count of at least one after the first '*':
  // "ch*12" gives -12, but "char", "ch*" and "ch*0" fall through to the error.
  if (w.rfind("ch", 0) == 0 || w.rfind("c*", 0) == 0) {
    std::size_t star = w.find('*');
    if (star != std::string::npos) {
      std::size_t ip = star + 1;
      int n = 0;
      if (vos::ctoi(w, ip, n) > 0 && n >= 1) {
        dtype = -n;
        return;
      }
    }
  }
  vos::error(kErrColumnType, "tbbtyp:  bad data type");
}

// Letter-first display format ("F10.3", "A12", "I5") to a print format.
void tbbftp(std::string_view fmt_in, std::string& fmt_out) {
  fmt_out.clear();
  if (fmt_in.empty()) return;
  if (fmt_in[0] == '%') {
    fmt_out = cut(fmt_in, kSzColText);
    return;
  }
  const std::string in = vos::lower(fmt_in);
  // The two strings are parallel: the letter at index k becomes the conversion kPrint[k], so "d"
  // maps to "e", "l" to "b", "a" to "s" and "z" to "x".
  static constexpr std::string_view kLetters = "fgiedhmlazo";
  static constexpr std::string_view kPrint = "fgdeehmbsxo";
  const char letter = in[0];
  const std::size_t k = kLetters.find(letter);
  // A letter outside the table, as in "Q5", leaves the cleared output empty.
  if (k == std::string_view::npos) return;
  const std::string width = in.substr(1);
  std::string out;
  // An integer with a precision gets zero padding: "I5.3" gives "%05.3d".
  if (letter == 'i' && in.find('.') != std::string::npos) {
    out = "%0" + width;
  } else {
    out = "%";
    // A and L are left-justified unless the width already carries the '-': both "A12" and "a-12"
    // give "%-12s".
    if ((letter == 'a' || letter == 'l') && (width.empty() || width[0] != '-')) out += "-";
    out += width;
  }
  out += kPrint[k];
  fmt_out = cut(out, kSzColText);
}

// Reads and classifies the next word of a text line (see tbcore.h).
int tbbwrd(std::string_view line, std::size_t& pos, std::string& word, int maxch,
           int& width, int& prec, int& dtype, char& fmtchar) {
  fmtchar = 's';
  dtype = 0;
  const std::size_t start = pos;
  const int count = static_cast<int>(
      vos::ctowrd(line, pos, word, static_cast<std::size_t>(std::max(maxch, 0))));
  // With no word, 0 is returned and width and prec keep their old values.
  if (count < 1) return 0;
  width = prec = count;

  // The first non-blank character tells whether the word was quoted; count includes the quotes.
  std::size_t first = start;
  while (first < pos && is_blank(line[first])) ++first;
  if (first < pos && (line[first] == '"' || line[first] == '\'')) {
    dtype = kTyChar;
    // For a quoted word the width drops the two quotes and trailing blanks are cut from the word:
    // "\"a b  \"" gives count 7, width 5 and "a b".
    width = count - 2;
    while (!word.empty() && word.back() == ' ') word.pop_back();
    return count;
  }

  const char c0 = word.empty() ? '\0' : word[0];
  bool candidate = false;
  // A number must start with a digit, or with a sign or dot directly followed by a digit, so "-.5"
  // is classed as text.
  if (is_digit(c0)) {
    candidate = true;
  } else if (c0 == '-' || c0 == '+' || c0 == '.') {
    candidate = word.size() > 1 && is_digit(word[1]);
  } else if (c0 == 'I') {
    // "INDEFI" is an integer null. Any other word beginning with "INDEF" is a double null with
    // width and prec 5.
    if (word == "INDEFI") {
      dtype = kTyInt;
      width = 6;
      fmtchar = 'd';
      return count;
    }
    if (word.rfind("INDEF", 0) == 0) {
      dtype = kTyDouble;
      width = 5;
      prec = 5;
      fmtchar = 'g';
      return count;
    }
  }
  if (candidate) {
    int p = 0, colons = 0;
    bool dot = false, expo = false, refused = false;
    // p counts digits outside the exponent. A dot after colons resets p, so in sexagesimal values
    // it counts only the decimals: "12:30:00.5" ends with p 1.
    for (std::size_t k = 0; k < word.size() && !refused; ++k) {
      const char c = word[k];
      if (is_digit(c)) {
        if (!expo) ++p;
      } else if (c == '.') {
        if (dot || expo) refused = true;
        dot = true;
        if (colons > 0) p = 0;
      } else if (c == '+' || c == '-') {
        // A sign is allowed only first or right after an exponent letter.
        const bool after_exp = k > 0 && std::string_view("EeDd").find(word[k - 1]) != std::string_view::npos;
        if (k != 0 && !after_exp) refused = true;
      } else if (c == ':') {
        if (expo || colons == 2) refused = true;
        ++colons;
      } else if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
        if (expo) refused = true;
        expo = true;
      } else {
        refused = true;
      }
    }
    if (!refused) {
      // p is at least 1, and a sexagesimal value with no dot gets 1. Widths add room for the
      // layout: "10:30" gives 1 + 7 = 8, "-1.5e3" gives 2 + 6, "3.25" gives 3 + 2, and "42" gives
      // 2 + 1.
      if (p < 1 || (colons > 0 && !dot)) p = 1;
      prec = p;
      dtype = kTyDouble;
      if (colons == 2) {
        width = p + 10;
        fmtchar = 'h';
      } else if (colons == 1) {
        width = p + 7;
        fmtchar = 'm';
      } else if (expo) {
        width = p + 6;
        fmtchar = 'g';
      } else if (dot) {
        width = p + 2;
        fmtchar = 'g';
      } else {
        dtype = kTyInt;
        width = p + 1;
        fmtchar = 'd';
      }
      return count;
    }
  }
  // A refused candidate, such as "1.2.3", and any other word become text as wide as the count.
  dtype = kTyChar;
  width = count;
  return count;
}

// Appends count new column descriptors to the table (memory only; the
// caller has grown the file beforehand).
void tbcadd(Table* tp, Column** cols, const std::string* names, const std::string* units,
            const std::string* fmts, const int* dtypes, const int* nelem, int count) {
  // maxcols grows only when it would be exceeded, to five beyond the new count: 0 + 3 > 2 gives 8.
  if (tp->ncols + count > tp->maxcols) tp->maxcols = tp->ncols + count + 5;
  for (int i = 0; i < count; ++i) {
    int dtype = 0, elen = 0;
    // A type refused here throws with the earlier columns of this call already appended.
    tbbaln(dtypes[i], dtype, elen);
    std::string fmt;
    tbbadf(fmts[i], dtype, elen, fmt, kSzColText);

    auto col = std::make_unique<Column>();
    Column* cp = col.get();
    tp->cols.push_back(std::move(col));
    tp->ncols = static_cast<int>(tp->cols.size());
    cp->number = tp->ncols;
    cp->dtype = dtype;
    // An element count below one means one. The length is the element length times the count: ch*5
    // three times is 3 × 3 = 9.
    cp->nelem = std::max(nelem[i], 1);
    cp->length = elen * cp->nelem;
    cp->stored_type = dtype;
    cp->scale = 1.0;
    cp->zero = 0.0;
    cp->name = cut(names[i], kSzColText);
    cp->units = cut(units[i], kSzColText);
    cp->format = fmt;
    // Only an opened table's back end places the column; its row length then becomes allrowlen.
    const StorageOps* o = tp->opened ? ops_of(tp) : nullptr;
    if (o != nullptr && o->add_column != nullptr) {
      o->add_column(tp, cp);
      tp->rowlen = tp->allrowlen;
    } else {
      // Otherwise each column follows the previous one: offsets 0, 4 and 6, and a row length of 6
      // + 9 = 15.
      const Column* prev = tp->ncols > 1 ? tp->cols[tp->ncols - 2].get() : nullptr;
      cp->offset = prev ? prev->offset + prev->length : 0;
      tp->rowlen = cp->offset + cp->length;
    }
    cols[i] = cp;
  }
}

}  // namespace tbl
