// FITS columns: reading the column keywords of a table into its column
// descriptors, adding a column, rewriting names, units, display formats and
// scaling, and array dimensions.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "fits_cards.h"
#include "fits_nulls.h"
#include "fits_rules.h"
#include "fits_table.h"
#include "fits_tform.h"
#include "tablelib/core/tables.h"
#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "tablelib/core/tbstorage.h"
#include "vos/error.h"
#include "vos/scan.h"

using namespace tbfio;
using namespace tbfits;

namespace {

// The most characters of a column keyword's text that are kept.
constexpr std::size_t kEntryText = 70;

// The column keywords of one column as read from the header: the texts
// (views of the header's records, or of texts kept in the reading).
struct ColumnKeys {
  enum Text { kType, kForm, kUnit, kDisp, kDim, kNull, kTexts };
  std::string_view text[kTexts];
  double tscal = 1.0, tzero = 0.0;
  std::string_view ttype() const { return text[kType]; }
  std::string_view tform() const { return text[kForm]; }
  std::string_view tunit() const { return text[kUnit]; }
  std::string_view tdisp() const { return text[kDisp]; }
  std::string_view tdim() const { return text[kDim]; }
  std::string_view tnull() const { return text[kNull]; }
};
static_assert(static_cast<int>(ColumnKeys::kDim) == static_cast<int>(ColumnCards::kDim) &&
              static_cast<int>(ColumnKeys::kNull) == static_cast<int>(ColumnCards::kKeys));

// The first step of reading a column's definition (tbfrcd): its keywords
// before any card of it is taken, every text empty, TSCAL 1, TZERO 0.
inline void tbfcd1(ColumnKeys& k) {
  std::fill(k.text, k.text + ColumnKeys::kTexts, std::string_view());
  k.tscal = 1.0;
  k.tzero = 0.0;
}

// The text of a column keyword's value without blanks at its ends: a quoted
// value unquoted (a doubled quote inside is one quote of the text), any
// other stripped of stray quotes at its ends.
std::string entry_text(const std::string& value) {
  std::size_t start = value.find_first_not_of(' ');
  if (start != std::string::npos && value[start] == '\'') {
    std::string text = tbfcard::unquote_value(std::string_view(value).substr(start));
    std::size_t b = text.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    return text.substr(b, text.find_last_not_of(' ') + 1 - b);
  }
  std::size_t end = value.size();
  while (end > 1 && (value[end - 1] == ' ' || value[end - 1] == '\'')) --end;
  start = 0;
  while (start < end && (value[start] == ' ' || value[start] == '\'')) ++start;
  return value.substr(start, end - start);
}

// Reads a TSCAL/TZERO value (of the keyword `key` of the table): the whole
// value must be a number.
double read_scale(const tbl::Table* tp, const std::string& key, const std::string& value,
                  const char* what) {
  std::size_t ip = 0;
  double d = 0;
  std::size_t n = vos::ctod(value, ip, d);
  while (ip < value.size() && (value[ip] == ' ' || value[ip] == '\t')) ++ip;
  if (n == 0 || ip != value.size())
    fail(tbl::kErrGeneral, std::string("can't interpret ") + what + " keyword (keyword `" + key +
                               "' of " + table_place(tp) + ")");
  return d;
}

// The value of a card of a whole number in its plain form, "KEYn    =
// -32768 / comment" (`=' in column 9, a blank after it, at most 15
// digits, then blanks or a comment), as fspsvc and entry_text read it,
// and the number in `v`; empty for a card of any other form.
std::string_view plain_whole(std::string_view card, double& v) {
  constexpr std::size_t kIndicator = 8, kValue = 10, kDigits = 15;
  if (card.size() <= kValue || card[kIndicator] != '=' || card[kIndicator + 1] != ' ') return {};
  std::size_t i = kValue;
  while (i < card.size() && card[i] == ' ') ++i;
  const std::size_t start = i;
  const bool minus = i < card.size() && card[i] == '-';
  if (minus) ++i;
  const std::size_t digits = i;
  long long n = 0;
  for (; i < card.size() && card[i] >= '0' && card[i] <= '9'; ++i)
    if (i - digits < kDigits) n = n * 10 + (card[i] - '0');
  if (i == digits || i - digits > kDigits) return {};
  const std::size_t end = i;
  while (i < card.size() && card[i] == ' ') ++i;
  if (i < card.size() && card[i] != '/') return {};
  v = static_cast<double>(minus ? -n : n);
  return card.substr(start, end - start);
}

// Reads a whole integer keyword value (TNULL) into `v`; false when the
// value is no integer of 64 bits.
bool read_integer(std::string_view text, long long& v) {
  const std::string value(text);
  errno = 0;
  char* end = nullptr;
  v = std::strtoll(value.c_str(), &end, 10);
  while (end != nullptr && (*end == ' ' || *end == '\t')) ++end;
  return errno == 0 && end != value.c_str() && *end == '\0';
}

// The column keywords of a table's columns, read from records 1 to the
// parameter count (read()), given column by column (next()).  Keywords
// numbered 0 or above the column count address no column and are
// skipped; of several cards of one keyword the last counts.  The records
// are read at once, and the keyword place left after the last, as
// reading them one by one leaves it (where that read fails, they are read
// one by one, which raises the failure of the record it meets).  The
// column keywords of the plain form come from the size check's pass over
// the header where it read the header (fscols); every other card starting
// with T is read here, in the order of the records.
class ColumnKeyReader {
 public:
  void read(tbl::Table* tp, int ncols);
  // The keywords of the next column (column 1 first).
  void next(ColumnKeys& k);
  // Takes the next column, its name in `ttype`, where its keywords are a
  // TTYPEn whose text is not empty and a TFORMn whose text is `tform`,
  // both of the plain form, and no other (no TUNITn, TDISPn, TDIMn,
  // TNULLn, TSCALn nor TZEROn, no card of another form); false, nothing
  // taken, otherwise.
  bool next_plain(std::string_view tform, std::string_view& ttype);

 private:
  // Card `record` (0 when read one by one) of another form than the plain
  // one, read by read().
  void take(tbl::Table* tp, std::string_view card, int record);

  // What a card not of the plain form gives a column: a text (kept in
  // `texts_`), or TSCAL, TZERO.
  enum What { kTscal = ColumnKeys::kTexts, kTzero };
  struct Given {
    int n;       // the column
    int what;    // a ColumnKeys::Text, or kTscal, kTzero
    int record;  // the card's record (0: read one by one)
    std::string_view text;
    double value;
  };

  const Records* records_ = nullptr;
  const ColumnCards* cards_ = nullptr;
  int ncols_ = 0;
  std::vector<Given> given_;  // by column, in the order of the records
  std::size_t at_ = 0;        // the first of given_ for the next column
  int n_ = 0;                 // the last column given
  std::list<std::string> texts_;
  std::string value_;
};

void ColumnKeyReader::take(tbl::Table* tp, std::string_view card, int record) {
  if (card.empty() || card[0] != 'T' || card.size() < 6) return;
  const bool tdim = card.compare(0, 4, "TDIM") == 0;
  std::size_t ip = tdim ? 4 : 5;
  int n = 0;
  if (ip < card.size() && card[ip] >= '1' && card[ip] <= '9') {
    // The column's number in its plain form (1 to 999, no sign, blank or
    // zero before it), read at once.
    const std::size_t first = ip;
    for (; ip < card.size() && ip - first < 4 && card[ip] >= '0' && card[ip] <= '9'; ++ip)
      n = n * 10 + (card[ip] - '0');
  } else if (vos::ctoi(card, ip, n) == 0) {
    return;
  }
  if (ip < card.size() && card[ip] != ' ' && card[ip] != '=') return;
  if (n < 1 || n > ncols_) return;
  std::string& value = value_;
  // A whole number of the plain form (TNULL, TSCAL, TZERO) is read at
  // once; a quoted TNULL is no integer: CFITSIO takes no null from it.
  double whole = 0;
  const std::string_view plain = plain_whole(card, whole);
  bool quoted = false;
  if (!plain.empty()) {
    value.assign(plain);
  } else if ((quoted = quoted_text(card, value))) {
    // The text of a plain quoted value, as entry_text reads it.
    const std::size_t b = value.find_first_not_of(' ');
    if (b == std::string::npos) {
      value.clear();
    } else {
      value.erase(value.find_last_not_of(' ') + 1);
      value.erase(0, b);
    }
  } else {
    int status = 0;
    fspsvc(card, value, status);
    tbferr(tp, status);
    const std::size_t first = value.find_first_not_of(' ');
    quoted = first != std::string::npos && value[first] == '\'';
    value = entry_text(value);
  }
  const std::string_view stem = card.substr(0, 5);
  auto give = [&](int what, std::string_view text) {
    given_.push_back({n, what, record, texts_.emplace_back(text.substr(0, kEntryText)), 0});
  };
  if (tdim) give(ColumnKeys::kDim, value);
  else if (stem == "TTYPE") give(ColumnKeys::kType, value);
  else if (stem == "TFORM") give(ColumnKeys::kForm, value);
  else if (stem == "TUNIT") give(ColumnKeys::kUnit, value);
  else if (stem == "TDISP") give(ColumnKeys::kDisp, value);
  else if (stem == "TNULL") give(ColumnKeys::kNull, quoted ? std::string_view() : std::string_view(value));
  else if (stem == "TSCAL" || stem == "TZERO")
    given_.push_back({n, stem == "TSCAL" ? kTscal : kTzero, record, {},
                      !plain.empty() ? whole
                                     : read_scale(tp, std::string(card.substr(0, ip)), value,
                                                  stem == "TSCAL" ? "TSCAL" : "TZERO")});
}

void ColumnKeyReader::read(tbl::Table* tp, int ncols) {
  fitsfile* f = fptr(tp);
  ncols_ = ncols;
  int status = 0;
  const Records& records = fsrecs(f, status);
  if (status == 0 && records.count() == tp->npar) {
    records_ = &records;
    cards_ = fscols(f);
    if (cards_ != nullptr) {
      for (int r : cards_->others()) take(tp, records[r], r);
    } else {
      for (int r = 1; r <= tp->npar; ++r)
        if (records.initial(r) == 'T') take(tp, records[r], r);
    }
    if (tp->npar > 0) fsmaky(f, tp->npar + 1, status);
    tbferr(tp, status);
  } else {
    status = 0;
    for (int r = 1; r <= tp->npar; ++r) {
      std::string card;
      fsgrec(f, r, card, status);
      tbferr(tp, status);
      take(tp, card, 0);
    }
  }
  // By column; of one column's, the later a card the later it is given.
  std::stable_sort(given_.begin(), given_.end(), [](const Given& a, const Given& b) { return a.n < b.n; });
}

inline void ColumnKeyReader::next(ColumnKeys& k) {
  const int n = ++n_;
  const ColumnCards::Text* found = cards_ != nullptr ? cards_->texts(n) : nullptr;
  if (found != nullptr) {
    const char* bytes = records_->raw(1);
    auto text = [&](int t) { return std::string_view(bytes + found[t].at, found[t].length); };
    k.text[ColumnKeys::kType] = text(ColumnKeys::kType);
    k.text[ColumnKeys::kForm] = text(ColumnKeys::kForm);
    k.text[ColumnKeys::kUnit] = text(ColumnKeys::kUnit);
    k.text[ColumnKeys::kDisp] = text(ColumnKeys::kDisp);
    k.text[ColumnKeys::kDim] = text(ColumnKeys::kDim);
  } else {
    tbfcd1(k);
  }
  k.text[ColumnKeys::kNull] = {};
  k.tscal = 1.0;
  k.tzero = 0.0;
  for (; at_ < given_.size() && given_[at_].n == n; ++at_) {
    const Given& g = given_[at_];
    if (g.what == kTscal) {
      k.tscal = g.value;
    } else if (g.what == kTzero) {
      k.tzero = g.value;
    } else if (g.record == 0 || g.what == ColumnKeys::kNull || found == nullptr ||
               g.record > found[g.what].record()) {
      // A later card of the keyword than the one its text came from.
      k.text[g.what] = g.text;
    }
  }
}

// True when the texts are the same: a short text (a TFORM's) compared in
// place.
bool same(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

inline bool ColumnKeyReader::next_plain(std::string_view tform, std::string_view& ttype) {
  const int n = n_ + 1;
  const ColumnCards::Text* found = cards_ != nullptr ? cards_->texts(n) : nullptr;
  if (found == nullptr || (at_ < given_.size() && given_[at_].n == n) || found[ColumnKeys::kType].length == 0 ||
      (found[ColumnKeys::kUnit].length | found[ColumnKeys::kDisp].length | found[ColumnKeys::kDim].length) != 0)
    return false;
  const char* bytes = records_->raw(1);
  const ColumnCards::Text& form = found[ColumnKeys::kForm];
  if (!same(std::string_view(bytes + form.at, form.length), tform)) return false;
  ttype = std::string_view(bytes + found[ColumnKeys::kType].at, found[ColumnKeys::kType].length);
  n_ = n;
  return true;
}

// Sets `to` to the first kSzColText characters of `text` (appended to the
// string emptied: for a short text, without the checks of a replacement).
inline void set_text(std::string& to, std::string_view text) {
  to.clear();
  to.append(text.data(), std::min<std::size_t>(text.size(), tbl::kSzColText));
}

// A string column of one string per cell (rA) whose TDIM gives its
// strings a narrower width (128A with TDIM (64,2): two strings of 64) holds
// several strings, as CFITSIO reads and writes it: it is taken so, or the
// strings after the first could be neither read nor written.
void strings_of_tdim(tbl::Table* tp, int colnum, tbftform::ColumnForm& form) {
  if (form.letter != 'A' || form.nelem != 1 || form.data_type >= 0) return;
  int code = 0, status = 0;
  long repeat = 0, width = 0;
  fsgtcl(fptr(tp), colnum, code, repeat, width, status);
  tbferr(status);  // the caller names the column
  const long chars = -form.data_type;
  if (width < 1 || width >= chars || chars % width != 0) return;
  form.nelem = static_cast<int>(chars / width);
  form.data_type = form.storage_type = -static_cast<int>(width);
  form.length = form.nelem * static_cast<int>((width + 1) / 2);
}

// The bits of a bit column's TFORM ("9X": 9; "X": 1).
int bit_count(std::string_view tform) {
  std::size_t i = tform.find_first_not_of(' ');
  int n = 0;
  bool digits = false;
  for (; i < tform.size() && tform[i] >= '0' && tform[i] <= '9' && n < 100000000; ++i) {
    n = n * 10 + (tform[i] - '0');
    digits = true;
  }
  return digits ? n : 1;
}

}  // namespace

namespace tbfits {

std::unique_ptr<tbl::BackendData> FitsColumn::template_copy() const {
  if (!refusal.empty()) fail(tbl::kErrGeneral, refusal);
  auto copy = std::make_unique<FitsColumn>();
  // A copy of a binary K column is one (an ASCII column of integers is
  // copied into a double column).
  copy->wide = wide && tnull_known;
  copy->tnull_known = tnull_known;
  copy->has_tnull = null_as_read(this, copy->tnull);
  copy->bits = bits;
  copy->tdim = tdim;
  return copy;
}

void FitsColumn::check_kept(const tbl::StorageOps& ops) const {
  if (bits > 0 && ops.type != tbl::kFitsTable)
    fail(tbl::kErrGeneral, "a bit column (" + std::to_string(bits) +
                               "X) can't be kept in a table of another storage than FITS, which "
                               "would hold its bytes as numbers");
}

const FitsColumn* column_note(const tbl::Column* cp) {
  return cp->store ? dynamic_cast<const FitsColumn*>(cp->store.get()) : nullptr;
}

bool tnull_outside(const FitsColumn* note) {
  return note != nullptr && note->has_tnull && integer_code(note->code) && !holds(note->code, note->tnull);
}

bool null_as_read(const FitsColumn* note, long long& v) {
  if (note == nullptr || !note->has_tnull) return false;
  if (!integer_code(note->code)) {  // a copy's note: its TNULL is the null as read
    v = note->tnull;
    return true;
  }
  return read_null_of(note->code, note->tnull, v);
}

void check_cells(const tbl::Column* cp) {
  const FitsColumn* note = column_note(cp);
  if (note != nullptr && !note->refusal.empty()) fail(tbl::kErrGeneral, note->refusal);
}

std::string column_place(const tbl::Table* tp, const tbl::Column* cp) { return tbl::tbcplc(tp, cp); }

int put_number_key(fitsfile* f, const std::string& key, double v, const char* comment,
                   int& status) {
  std::string card;
  fsmkky(key, tbfcard::number_text(v), comment, card, status);
  return fsucrd(f, key, card, status);
}

}  // namespace tbfits

namespace {

// Rewrites (or adds) one column keyword, keeping the old comment.
void rewrite_key(tbl::Table* tp, const std::string& key, std::string_view value,
                 const char* comment) {
  fitsfile* f = fptr(tp);
  int status = 0;
  std::string old, oldc;
  fsgkys(f, key, old, oldc, status);
  if (status == 0) {
    fsmkys(f, key, value, "&", status);
  } else if (status == KEY_NO_EXIST) {
    status = 0;
    ftcmsg();
    check_table_whole(tp);  // a card more may grow the header
    fsukys(f, key, value, comment, status);
  }
  tbferr(tp, key, status);
}

}  // namespace

namespace {

// A column's form as its keywords give it: the form, its print format
// (the reader's default one where default_format), or the refusal that
// leaves it held by name only.
struct MadeForm {
  tbftform::ColumnForm form;
  std::string pf;
  bool default_format = false;
  std::string refusal;
};

// Reads column definitions one after another into descriptors.  Columns of
// one form, scaling and print format follow one another in wide tables:
// the last form read and the last default print format made are used
// again, and a column that repeats a plain one with only its name changed
// is made from the last one.
class ColumnDefinitions {
 public:
  explicit ColumnDefinitions(tbl::Table* tp) : tp_(tp) {}
  // The second step: the header's column keywords read (ColumnKeyReader).
  void tbfcd2(int ncols) { reader_.read(tp_, ncols); }
  // The third: the descriptors filled from them, column by column, each
  // column's keywords first made empty (tbfcd1) where no card gives them.
  void tbfcd3(tbl::Column** cols, int ncols);

 private:
  bool repeat_plain(tbl::Column* cp, int n);
  void check_form_keys(tbl::Column* cp, const ColumnKeys& k) const;
  MadeForm binary_form(int n, const ColumnKeys& k);
  MadeForm form_of(tbl::Column* cp, int n, const ColumnKeys& k);
  void describe(tbl::Column* cp, const ColumnKeys& k, const MadeForm& made) const;
  void attach_note(tbl::Column* cp, const ColumnKeys& k, const MadeForm& made) const;

  tbl::Table* tp_;
  ColumnKeyReader reader_;
  struct Form {
    std::string_view tform;
    double tscal = 0, tzero = 0;
    tbftform::ColumnForm form;
    bool valid = false;
  } last_form_;
  struct Format {
    int dtype = 0, length = -1;
    std::string format;
  } last_format_;
  // The last kKept forms, default print formats and TDISP formats made,
  // for the tables whose columns take turns among a few forms.
  static constexpr std::size_t kKept = 8;
  Form forms_[kKept];
  Format formats_[kKept];
  struct Display {
    std::string_view tdisp;
    std::string pf;
  } displays_[kKept];
  std::size_t next_form_ = 0, next_format_ = 0, next_display_ = 0;
  // Whether the last column read was one of a plain form (last_form_'s
  // form, unscaled, the default print format (last_format_'s), no note)
  // that the next may repeat with only its name changed.
  bool repeatable_ = false;
};

// The column of the last one's form, as the reading below makes it, when
// the next keywords repeat it with only a name.
inline bool ColumnDefinitions::repeat_plain(tbl::Column* cp, int n) {
  std::string_view ttype;
  if (!repeatable_ || !reader_.next_plain(last_form_.tform, ttype)) return false;
  cp->number = n;
  set_text(cp->name, ttype);
  cp->offset = 0;
  cp->length = last_form_.form.length;
  cp->dtype = last_form_.form.data_type;
  cp->stored_type = last_form_.form.storage_type;
  cp->nelem = last_form_.form.nelem;
  cp->scale = 1.0;
  cp->zero = 0.0;
  if (!cp->units.empty()) cp->units.clear();
  set_text(cp->format, last_format_.format);
  cp->store.reset();
  return true;
}

// A column without TFORM, or in an extension that is no table, refuses
// the table.
void ColumnDefinitions::check_form_keys(tbl::Column* cp, const ColumnKeys& k) const {
  if (k.tform().empty())
    fail(tbl::kErrGeneral,
         "TFORM not specified; this keyword is required (" + column_place(tp_, cp) + ")");
  if (tp_->subtype != tbl::kFitsAscii && tp_->subtype != tbl::kFitsBinary)
    fail(tbl::kErrGeneral, "tbfrcd:  invalid HDU type (" + table_place(tp_) + ")");
}

// A binary column's form: its TFORM and scaling (the last one's again where
// they are the same), its TDIM's strings, and its print format (TDISP's,
// every digit of a 64-bit integer, or the default of its type).
MadeForm ColumnDefinitions::binary_form(int n, const ColumnKeys& k) {
  MadeForm made;
  auto same_form = [&](const Form& f) {
    return f.valid && same(k.tform(), f.tform) && k.tscal == f.tscal && k.tzero == f.tzero;
  };
  if (same_form(last_form_)) {
    made.form = last_form_.form;
  } else {
    const Form* kept = std::find_if(std::begin(forms_), std::end(forms_), same_form);
    if (kept != std::end(forms_)) {
      last_form_ = *kept;
    } else {
      last_form_ = {k.tform(), k.tscal, k.tzero, tbftform::tbftyb(k.tform(), k.tscal, k.tzero), true};
      forms_[next_form_++ % kKept] = last_form_;
    }
    made.form = last_form_.form;
  }
  strings_of_tdim(tp_, n, made.form);
  if (!k.tdisp().empty()) {
    Display* kept = std::find_if(std::begin(displays_), std::end(displays_),
                                 [&](const Display& d) { return !d.tdisp.empty() && same(d.tdisp, k.tdisp()); });
    if (kept == std::end(displays_)) {
      kept = &displays_[next_display_++ % kKept];
      kept->tdisp = {};
      tbl::tbbftp(k.tdisp(), kept->pf);
      kept->tdisp = k.tdisp();
    }
    made.pf = kept->pf;
  } else if (made.form.wide) {
    made.pf = "%20d";  // every 64-bit integer, digit for digit
  } else {
    if (made.form.data_type != last_format_.dtype || made.form.length != last_format_.length) {
      const Format* kept = std::find_if(std::begin(formats_), std::end(formats_), [&](const Format& f) {
        return f.dtype == made.form.data_type && f.length == made.form.length;
      });
      if (kept != std::end(formats_)) {
        last_format_ = *kept;
      } else {
        tbl::tbbadf("", made.form.data_type, made.form.length, last_format_.format,
                    tbl::kSzColText);
        last_format_.dtype = made.form.data_type;
        last_format_.length = made.form.length;
        formats_[next_format_++ % kKept] = last_format_;
      }
    }
    made.default_format = true;
  }
  return made;
}

// The column's form, or, where the table model cannot hold it, a double
// of one element held by name only (never read or written) with the
// refusal that names it.
MadeForm ColumnDefinitions::form_of(tbl::Column* cp, int n, const ColumnKeys& k) {
  check_form_keys(cp, k);
  try {
    if (tp_->subtype != tbl::kFitsAscii) return binary_form(n, k);
    MadeForm made;
    tbl::tbbftp(k.tdisp().empty() ? k.tform() : k.tdisp(), made.pf);
    made.form = tbftform::tbftya(k.tform(), k.tscal, k.tzero);
    return made;
  } catch (const vos::Error& e) {
    MadeForm held;
    held.refusal = e.message() + " (" + column_place(tp_, cp) + ")";
    held.form = tbftform::ColumnForm{tbl::kTyDouble, tbl::kTyDouble, 1, 4, 0, false};
    tbl::tbbadf("", tbl::kTyDouble, 4, held.pf, tbl::kSzColText);
    return held;
  }
}

void ColumnDefinitions::describe(tbl::Column* cp, const ColumnKeys& k,
                                 const MadeForm& made) const {
  cp->offset = 0;
  cp->length = made.form.length;
  cp->dtype = made.form.data_type;
  cp->stored_type = made.form.storage_type;
  cp->nelem = made.form.nelem;
  cp->scale = k.tscal;
  cp->zero = k.tzero;
  if (!k.tunit().empty() || !cp->units.empty()) set_text(cp->units, k.tunit());
  set_text(cp->format, made.default_format ? last_format_.format : made.pf);
  cp->store.reset();
}

// A binary integer column's TNULL is the stored form of its null.  A
// binary column keeps what a copy of it needs (FitsColumn) where a copy
// would use it: its TNULL where it stores integers (a copy of a scaled one
// takes it), its TDIM where it has one.  A refused or 64-bit column keeps
// its refusal or width.
void ColumnDefinitions::attach_note(tbl::Column* cp, const ColumnKeys& k,
                                    const MadeForm& made) const {
  long long tnull = 0;
  const bool binary = tp_->subtype == tbl::kFitsBinary && made.refusal.empty();
  int code = 0;
  if (binary) {
    switch (made.form.letter) {
      case 'B': code = TBYTE; break;
      case 'I': code = TSHORT; break;
      case 'J': code = TLONG; break;
      case 'K': code = TLONGLONG; break;
      case 'X': code = TBIT; break;
      default: break;
    }
  }
  const bool has_tnull = binary && !k.tnull().empty() && read_integer(k.tnull(), tnull);
  if (!made.form.wide && made.refusal.empty() && !(binary && (code != 0 || !k.tdim().empty())))
    return;
  auto note = std::make_unique<FitsColumn>();
  note->wide = made.form.wide;
  note->refusal = made.refusal;
  note->tnull_known = binary;
  note->has_tnull = has_tnull;
  note->tnull = tnull;
  note->code = code;
  if (code == TBIT) note->bits = bit_count(k.tform());
  if (binary) note->tdim = k.tdim();
  cp->store = std::move(note);
}

void ColumnDefinitions::tbfcd3(tbl::Column** cols, int ncols) {
  ColumnKeys k;
  for (int i = 0; i < ncols; ++i) {
    tbl::Column* cp = cols[i];
    const int n = i + 1;
    if (repeat_plain(cp, n)) continue;
    reader_.next(k);
    cp->number = n;
    if (k.ttype().empty()) cp->name = "c" + std::to_string(n);
    else set_text(cp->name, k.ttype());
    const MadeForm made = form_of(cp, n, k);
    describe(cp, k, made);
    attach_note(cp, k, made);
    repeatable_ = tp_->subtype == tbl::kFitsBinary && made.default_format &&
                  cp->store == nullptr && k.tscal == 1.0 && k.tzero == 0.0 &&
                  k.tunit().empty() && k.tdim().empty() && k.tnull().empty() &&
                  made.form.letter != 'A' && last_form_.valid &&
                  same(k.tform(), last_form_.tform);
  }
}

}  // namespace

namespace tbl {

// Reads the definitions of columns 1 to ncols into the column descriptors.
// A column the table model cannot hold stays in the table by its name and
// number, with its refusal in its note (see FitsColumn); any other failure
// refuses the table, naming the file and the extension.
void tbfrcd(Table* tp, Column** cols, int ncols) {
  if (ncols < 1) return;
  ColumnDefinitions steps(tp);
  steps.tbfcd2(ncols);
  steps.tbfcd3(cols, ncols);
}

void tbfcnm(const Table* tp, std::string_view name, std::string_view units) {
  for (const std::string_view what : {std::string_view("name"), std::string_view("units")}) {
    const std::string_view text = what == "name" ? name : units;
    std::size_t chars = text.size();
    bool printable = true;
    for (char c : text) {
      const auto u = static_cast<unsigned char>(c);
      printable = printable && u >= 32 && u <= 126;
      if (c == '\'') ++chars;  // written twice in the card
    }
    if (printable && chars <= 68) continue;
    fail(tbl::kErrGeneral,
         "the " + std::string(what) + " `" + std::string(text) + "' of a column can't be kept in " +
             table_place(tp) + " (" +
             (printable ? "a column keyword holds 68 characters of it, a quote counted twice"
                        : "a column keyword holds printable characters only") +
             ")");
  }
}

// Adds a new column (already described by its descriptor) to the open table.
void tbfdef(Table* tp, Column* cp) {
  int colnum = 0, dtype = 0, nelem = 1, width = 0;
  std::string name, units, fmt;
  tbcinf(cp, colnum, name, units, fmt, dtype, nelem, width);
  std::string tform, disp;
  try {
    if (tp->subtype == kFitsAscii) tform = tbftform::tbftfo(dtype, width, fmt);
    else if (tp->subtype == kFitsBinary) tform = tbftform::binary_tform(cp->stored_type, nelem);
    else tbl::tbterr(tp, tbl::kErrGeneral, "tbfdef:  invalid HDU type");
    if (tp->subtype == kFitsBinary) disp = tbftform::column_display(cp->stored_type, fmt, width);
  } catch (const vos::Error& e) {
    tbl::tbcerr(tp, cp, e.code(), e.message());
  }
  check_table_whole(tp);  // every row and the header grow
  fitsfile* f = fptr(tp);
  int status = 0;
  fsicol(f, colnum, name, tform, status);
  fspkys(f, column_key("TUNIT", colnum), units, "column units", status);
  if (tp->subtype == kFitsAscii) {
    // A string field is undefined when blank (the empty string): a TNULL
    // would make a cell holding its text undefined too.
    if (dtype >= 0) fspkys(f, column_key("TNULL", colnum), "*", "undefined value for column", status);
  } else {
    fspkys(f, column_key("TDISP", colnum), disp, "display format", status);
    const std::string tdim = tbftform::string_array_tdim(cp->stored_type, nelem);
    if (!tdim.empty()) fspkys(f, column_key("TDIM", colnum), tdim, "array dimensions", status);
    if (dtype == kTyInt)
      fspkyj(f, column_key("TNULL", colnum), kIndefI, "undefined value for column", status);
    else if (dtype == kTyShort)
      fspkyj(f, column_key("TNULL", colnum), kIndefS, "undefined value for column", status);
  }
  fsrdef(f, status);
  columns_changed(tp);
  const NullKind kind = status == 0 ? null_kind(tp, cp) : NullKind::kNull;
  for (int r = 1; r <= tp->nrows && status == 0; ++r) write_undefined(tp, f, cp, kind, r, 1, nelem, status);
  tbferr(tp, cp, status);
}

void tbfnam(Table* tp, Column* cp, std::string_view name) {
  rewrite_key(tp, column_key("TTYPE", cp->number), name, "column name");
}

void tbfnit(Table* tp, Column* cp, std::string_view units) {
  rewrite_key(tp, column_key("TUNIT", cp->number), units, "column units");
}

void tbffmt(Table* tp, Column* cp, std::string_view fmt) {
  std::string disp;
  try {
    const int width = tbl::tbcigi(cp, tbl::kInfoWidth);
    disp = tp->subtype == kFitsBinary ? tbftform::column_display(cp->stored_type, fmt, width)
                                      : tbftform::tbfptf(fmt, width);
  } catch (const vos::Error& e) {
    tbl::tbcerr(tp, cp, e.code(), e.message());
  }
  rewrite_key(tp, column_key("TDISP", cp->number), disp, "print format for column");
}

// Writes the column's scale factor and zero offset when they are not 1 and 0.
static void tbfscal(Table* tp, Column* cp) {
  if (cp->scale == 1.0 && cp->zero == 0.0) return;
  check_table_whole(tp);  // the keywords may be new cards
  fitsfile* f = fptr(tp);
  int status = 0;
  if (cp->scale != 1.0)
    put_number_key(f, column_key("TSCAL", cp->number), cp->scale, "scale factor for column", status);
  if (cp->zero != 0.0)
    put_number_key(f, column_key("TZERO", cp->number), cp->zero, "zero offset for column", status);
  fsrdef(f, status);
  tbferr(tp, cp, status);
}

void tbfwcd(Table* tp, Column* cp) {
  tbfnam(tp, cp, cp->name);
  tbfnit(tp, cp, cp->units);
  tbffmt(tp, cp, cp->format);
  tbfscal(tp, cp);
}

void tbfiga(Table* tp, Column* cp, int& ndim, int* axlen, int maxdim) {
  if (!tp->opened) {
    ndim = 1;
    if (maxdim >= 1) axlen[0] = cp->nelem;
    return;
  }
  int status = 0, naxis = 0;
  std::vector<long> axes;
  fsgtdm(fptr(tp), cp->number, std::max(maxdim, 1), naxis, axes, status);
  tbferr(tp, cp, status);
  ndim = naxis;
  for (int i = 0; i < maxdim && i < static_cast<int>(axes.size()); ++i)
    axlen[i] = static_cast<int>(axes[i]);
}

void tbfisa(Table* tp, Column* cp, int ndim, const int* axlen) {
  if (!tp->opened) return;
  check_table_whole(tp);  // TDIM may be a new card
  std::vector<long> axes(axlen, axlen + std::max(ndim, 0));
  int status = 0;
  fsptdm(fptr(tp), cp->number, axes, status);
  tbferr(tp, cp, status);
}

}  // namespace tbl
