// Header parameters by keyword in the caller's types: add or replace
// (tbhad*), replace existing (tbhpt*) and read (tbhgt*).
#include <string>

#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "tablelib/core/tbstorage.h"
#include "tbcheck.h"
#include "tbconv.h"
#include "tbhpar.h"
#include "vos/error.h"
#include "vos/format.h"
#include "vos/scan.h"
#include "vos/strings.h"

namespace tbl {

namespace {

// Each writer calls this right after need_table, so a read-only table raises kErrReadOnly before
// any parameter is looked up or changed.
void refuse_readonly(Table* tp) {
  if (tp->readonly) tbterr(tp, kErrReadOnly, "can't write to table; it's readonly");
}

// Replaces the parameter of keyword kw, or appends it when there is none.
void add_or_replace(Table* tp, std::string_view kw, int dtype, const std::string& text) {
  // n starts at 0 and tbhfkw sets it to the parameter's number; 0 after the call means the keyword
  // is absent and selects the append branch.
  int n = 0;
  tbhfkw(tp, kw, n);
  if (n > 0)
    tbhpnp(tp, n, kw, dtype, text);
  else
    tbhanp(tp, kw, dtype, text, n);
  tp->modified = true;
}

// Replaces an existing parameter; a missing one raises kErrNoKeyword with
// "<who>:  `kw' not found; use <add> to add new parameter".
void replace_existing(Table* tp, std::string_view kw, int dtype, const std::string& text,
                      const char* who, const char* add) {
  int n = 0;
  tbhfkw(tp, kw, n);
  if (n == 0)
    tbterr(tp, kErrNoKeyword,
               vos::sprintf("%s:  `%s' not found; use %s to add new parameter", who, kw, add));
  tbhpnp(tp, n, kw, dtype, text);
  tp->modified = true;
}

// Finds the parameter of keyword kw for a get; kErrNoKeyword when missing.
void find_for_get(Table* tp, std::string_view kw, int& dtype, std::string& value,
                  const char* who) {
  int n = 0;
  // Unlike tbhfkw, tbhfkr also returns the parameter's type and value text, which the typed
  // getters then convert.
  tbhfkr(tp, kw, dtype, value, n);
  if (n == 0)
    tbterr(tp, kErrNoKeyword, vos::sprintf("%s:  table header parameter `%s' not found", who, kw));
}

// A text table's keyword line holds a logical as T or F: 1 or 0 in `x`.
// A text parameter "T" is a text, no logical (no number either).
bool logical_value(const std::string& value, int dtype, double& x) {
  // Only a parameter of type kTyBool is tried as a logical; "  T " gives x = 1, while "TF" fails
  // because its first and last non-blank positions differ, and a kTyChar "T" returns false so
  // callers scan it as a number instead.
  if (dtype != kTyBool) return false;
  const std::size_t b = value.find_first_not_of(" \t");
  const std::size_t e = value.find_last_not_of(" \t");
  if (b == std::string::npos || b != e || (value[b] != 'T' && value[b] != 'F')) return false;
  x = value[b] == 'T' ? 1.0 : 0.0;
  return true;
}

// Gives a logical as 1 or 0, else the first number scanned from the text, with read telling
// whether a number was found; x starts as kIndefD for the case where nothing is read.
double scan_or_indef(const std::string& value, int dtype, bool& read) {
  double x = kIndefD;
  if (logical_value(value, dtype, x)) {
    read = true;
    return x;
  }
  vos::sscan(value);
  vos::gargd(x);
  read = vos::nscan() >= 1;
  return x;
}

}  // namespace

// ---- add or replace -------------------------------------------------------------

void tbhadd(Table* tp, std::string_view kw, double v) {
  need_table(tp, "tbhadd");
  refuse_readonly(tp);
  // Comment and history keywords hold only text, so every numeric or Boolean writer rejects them
  // before any storage is touched.
  if (tbhisc(kw))
    tbterr(tp, kErrCommentValue, "tbhadd:  can't put numeric parameter as comment or history");
  // When param_keeper returns storage operations, the typed value goes to them and the header-text
  // path below is skipped entirely.
  if (const StorageOps* o = param_keeper(tp)) {
    o->put_param_d(tp, kw, v);
    tp->modified = true;
    return;
  }
  // The double is written as text by number_word; tbhadr passes true as its second argument
  // instead.
  add_or_replace(tp, kw, kTyDouble, number_word(v, false));
}

void tbhadr(Table* tp, std::string_view kw, float v) {
  need_table(tp, "tbhadr");
  refuse_readonly(tp);
  if (tbhisc(kw))
    tbterr(tp, kErrCommentValue, "tbhadr:  can't put numeric parameter as comment or history");
  if (const StorageOps* o = param_keeper(tp)) {
    o->put_param_r(tp, kw, v);
    tp->modified = true;
    return;
  }
  add_or_replace(tp, kw, kTyReal, number_word(v, true));
}

void tbhadi(Table* tp, std::string_view kw, int v) {
  need_table(tp, "tbhadi");
  refuse_readonly(tp);
  if (tbhisc(kw))
    tbterr(tp, kErrCommentValue, "tbhadi:  can't put numeric parameter as comment or history");
  if (const StorageOps* o = param_keeper(tp)) {
    o->put_param_i(tp, kw, v);
    tp->modified = true;
    return;
  }
  // The integer is left-justified in an 11-character field, so 42 is stored as "42" followed by
  // nine blanks.
  add_or_replace(tp, kw, kTyInt, vos::sprintf("%-11d", v));
}

void tbhadb(Table* tp, std::string_view kw, bool v) {
  need_table(tp, "tbhadb");
  refuse_readonly(tp);
  if (tbhisc(kw))
    tbterr(tp, kErrCommentValue, "tbhadb:  can't put Boolean parameter as comment or history");
  if (const StorageOps* o = param_keeper(tp)) {
    o->put_param_b(tp, kw, v);
    tp->modified = true;
    return;
  }
  // A Boolean is stored as the text 1 or 0, not T or F, so reading it back goes through the number
  // scan rather than logical_value.
  add_or_replace(tp, kw, kTyBool, vos::sprintf("%-11d", v ? 1 : 0));
}

void tbhadtp(Table* tp, std::string_view kw, std::string_view text) {
  need_table(tp, "tbhadtp");
  refuse_readonly(tp);
  const StorageOps* o = param_keeper(tp);
  // Without a parameter keeper there is no separate primary header, and the put behaves exactly
  // like tbhadt.
  if (o == nullptr) return tbhadt(tp, kw, text);
  o->put_param_primary(tp, kw, text);
  tp->modified = true;
}

void tbhadt(Table* tp, std::string_view kw, std::string_view text) {
  need_table(tp, "tbhadt");
  refuse_readonly(tp);
  if (const StorageOps* o = param_keeper(tp)) {
    o->put_param_t(tp, kw, text);
    tp->modified = true;
    return;
  }
  // A comment or history keyword is always appended and never replaces an earlier one, so each
  // call adds one more line.
  if (tbhisc(kw)) {
    int n = 0;
    tbhanp(tp, kw, kTyChar, text, n);
    tp->modified = true;
    return;
  }
  add_or_replace(tp, kw, kTyChar, std::string(text));
}

// ---- replace existing -------------------------------------------------------------

void tbhptd(Table* tp, std::string_view kw, double v) {
  need_table(tp, "tbhptd");
  refuse_readonly(tp);
  if (tbhisc(kw))
    tbterr(tp, kErrCommentValue, "tbhptd:  may not put numeric parameter as comment or history");
  if (const StorageOps* o = param_keeper(tp)) {
    o->put_param_d(tp, kw, v);
    tp->modified = true;
    return;
  }
  // Unlike tbhadd, a keyword not yet in the header is an error whose message points the caller to
  // tbhadd.
  replace_existing(tp, kw, kTyDouble, number_word(v, false), "tbhptd", "tbhadd");
}

void tbhptr(Table* tp, std::string_view kw, float v) {
  need_table(tp, "tbhptr");
  refuse_readonly(tp);
  if (tbhisc(kw))
    tbterr(tp, kErrCommentValue, "tbhptr:  may not put numeric parameter as comment or history");
  if (const StorageOps* o = param_keeper(tp)) {
    o->put_param_r(tp, kw, v);
    tp->modified = true;
    return;
  }
  replace_existing(tp, kw, kTyReal, number_word(v, true), "tbhptr", "tbhadr");
}

void tbhpti(Table* tp, std::string_view kw, int v) {
  need_table(tp, "tbhpti");
  refuse_readonly(tp);
  if (tbhisc(kw))
    tbterr(tp, kErrCommentValue, "tbhpti:  may not put numeric parameter as comment or history");
  if (const StorageOps* o = param_keeper(tp)) {
    o->put_param_i(tp, kw, v);
    tp->modified = true;
    return;
  }
  replace_existing(tp, kw, kTyInt, vos::sprintf("%-11d", v), "tbhpti", "tbhadi");
}

void tbhptb(Table* tp, std::string_view kw, bool v) {
  need_table(tp, "tbhptb");
  refuse_readonly(tp);
  if (tbhisc(kw))
    tbterr(tp, kErrCommentValue, "tbhptb:  may not put Boolean parameter as comment or history");
  if (const StorageOps* o = param_keeper(tp)) {
    o->put_param_b(tp, kw, v);
    tp->modified = true;
    return;
  }
  replace_existing(tp, kw, kTyBool, vos::sprintf("%-11d", v ? 1 : 0), "tbhptb", "tbhadb");
}

void tbhptt(Table* tp, std::string_view kw, std::string_view text) {
  need_table(tp, "tbhptt");
  refuse_readonly(tp);
  if (const StorageOps* o = param_keeper(tp)) {
    o->put_param_t(tp, kw, text);
    tp->modified = true;
    return;
  }
  // In the header-text path comments and history can only be appended, so replacing one is
  // refused; the keeper path above does not make this check.
  if (tbhisc(kw))
    tbterr(tp, kErrCommentReplace, "use tbhadt, not tbhptt, to add new comment or history");
  replace_existing(tp, kw, kTyChar, std::string(text), "tbhptt", "tbhadt");
}

// ---- read by keyword ------------------------------------------------------------------

double tbhgtd(Table* tp, std::string_view kw) {
  need_table(tp, "tbhgtd");
  if (const StorageOps* o = param_keeper(tp)) {
    double v = kIndefD;
    // v starts undefined and is returned however the keeper leaves it.
    o->get_param_d(tp, kw, v);
    return v;
  }
  int dtype = 0;
  std::string value;
  find_for_get(tp, kw, dtype, value, "tbhgtd");
  bool read = false;
  // read is not checked here: a value with no number in it comes back as kIndefD.
  return scan_or_indef(value, dtype, read);
}

float tbhgtr(Table* tp, std::string_view kw) {
  need_table(tp, "tbhgtr");
  if (const StorageOps* o = param_keeper(tp)) {
    float v = kIndefR;
    o->get_param_r(tp, kw, v);
    return v;
  }
  int dtype = 0;
  std::string value;
  find_for_get(tp, kw, dtype, value, "tbhgtr");
  // The logical check comes before the float scan so that a Boolean "T" or "F" gives 1.0f or 0.0f.
  if (double l = 0; logical_value(value, dtype, l)) return static_cast<float>(l);
  float x = kIndefR;
  vos::sscan(value);
  vos::gargr(x);
  return x;
}

int tbhgti(Table* tp, std::string_view kw) {
  need_table(tp, "tbhgti");
  if (const StorageOps* o = param_keeper(tp)) {
    int v = kIndefI;
    o->get_param_i(tp, kw, v);
    return v;
  }
  int dtype = 0;
  std::string value;
  find_for_get(tp, kw, dtype, value, "tbhgti");
  bool read = false;
  const double x = scan_or_indef(value, dtype, read);
  // An undefined double is mapped to kIndefI rather than passed to nearest_int.
  return x == kIndefD ? kIndefI : nearest_int(x);
}

bool tbhgtb(Table* tp, std::string_view kw) {
  need_table(tp, "tbhgtb");
  if (const StorageOps* o = param_keeper(tp)) {
    bool v = false;
    o->get_param_b(tp, kw, v);
    return v;
  }
  int dtype = 0;
  std::string value;
  find_for_get(tp, kw, dtype, value, "tbhgtb");
  bool read = false;
  double x = scan_or_indef(value, dtype, read);
  // Only when no number was scanned from a text or Boolean parameter are words accepted in any
  // case: "Yes" sets x to 1 and "off" leaves it kIndefD.
  if (!read && (dtype == kTyChar || dtype == kTyBool)) {
    const std::string v = vos::lower(value);
    if (v == "yes" || v == "y" || v == "true" || v == "t") x = 1.0;
    if (v == "no" || v == "n" || v == "false" || v == "f") x = 0.0;
  }
  // Only a value whose nearest integer is 1 counts as true; "2", "0" and an undefined value all
  // give false.
  return x != kIndefD && nearest_int(x) == 1;
}

void tbhgtt(Table* tp, std::string_view kw, std::string& text, int maxch) {
  need_table(tp, "tbhgtt");
  if (const StorageOps* o = param_keeper(tp)) return o->get_param_t(tp, kw, text, maxch);
  int dtype = 0;
  std::string value;
  find_for_get(tp, kw, dtype, value, "tbhgtt");
  // A negative maxch is clamped to 0 and gives empty text; maxch 3 turns "m31x" into "m31", and a
  // maxch past the value's end keeps it whole.
  text = value.substr(0, static_cast<std::size_t>(std::max(maxch, 0)));
}

}  // namespace tbl
