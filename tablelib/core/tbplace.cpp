// How the table library's messages name the table they are about: every
// error raised with a table at hand says which table (and, where it helps,
// which column, row, line or keyword), whatever routine of the library
// met the fault.
#include <string>
#include <string_view>

#include "tablelib/core/tbcore.h"
#include "tablelib/core/tbstorage.h"
#include "vos/error.h"

namespace tbl {

namespace {

// Characters that open and close a name in a message: "`name'",
// "(name)", "\"name\"", and after it "name[1]" or "name:".
bool opens_name(char c) { return c == '`' || c == '(' || c == '"'; }
bool closes_name(char c) { return c == '\'' || c == ')' || c == '"' || c == '[' || c == ':'; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// True when `message` names `name`: quoted or in parentheses, or, for a
// name that is plainly a file's (it holds a '.' or a '/'), standing alone
// between blanks ("extension 3 in a.fits is not a table").  A short name
// that is also a word ("t") counts only where it is quoted.
bool holds_name(std::string_view message, std::string_view name) {
  const bool file_like = name.find_first_of("./") != std::string_view::npos;
  for (std::size_t at = message.find(name); at != std::string_view::npos;
       at = message.find(name, at + 1)) {
    const std::size_t end = at + name.size();
    const char before = at == 0 ? ' ' : message[at - 1];
    const char after = end == message.size() ? ' ' : message[end];
    if (opens_name(before) && closes_name(after)) return true;
    if (file_like && is_blank(before) && (is_blank(after) || closes_name(after) || after == ','))
      return true;
  }
  return false;
}

// `message` as it is when it holds `name`, else with `place` in
// parentheses at its end (a message that ends its line keeps its line end
// last).
std::string with_place(std::string_view message, std::string_view name, const std::string& place) {
  std::string out(message);
  if (name.empty() || holds_name(message, name)) return out;
  const bool line_end = !out.empty() && out.back() == '\n';
  if (line_end) out.pop_back();
  out += " (" + place + ")";
  if (line_end) out += '\n';
  return out;
}

}  // namespace

std::string tbnplc(std::string_view name) { return "table `" + std::string(name) + "'"; }

std::string tbtplc(const Table* tp) {
  // A table of a file of extensions (FITS) is named by its extension.
  const StorageOps* o = ops_of(tp);
  if (o == nullptr || !o->extension_names) return tbnplc(tp->name);
  const std::string file = "FITS file `" + tp->name + "'";
  if (tp->hdu == 0) return "the primary header of " + file;
  if (tp->hdu > 0) return "extension " + std::to_string(tp->hdu) + " of " + file;
  if (!tp->extname.empty()) return "extension `" + tp->extname + "' of " + file;
  return file;
}

std::string tbcplc(const Table* tp, const Column* cp) {
  return "column `" + cp->name + "' of " + tbtplc(tp);
}

std::string tbtmsg(const Table* tp, std::string_view message) {
  if (tp == nullptr) return std::string(message);
  return with_place(message, tp->name, tbtplc(tp));
}

std::string tbnmsg(std::string_view name, std::string_view message) {
  return with_place(message, name, tbnplc(name));
}

void tbterr(const Table* tp, int code, std::string_view message) {
  vos::error(code, tbtmsg(tp, message));
}

void tbperr(const Table* tp, const std::string& place, int code, std::string_view message) {
  vos::error(code, with_place(message, tp->name, place));
}

void tbcerr(const Table* tp, const Column* cp, int code, std::string_view message) {
  tbperr(tp, tbcplc(tp, cp), code, message);
}

void tbtrer(const Table* tp, const vos::Error& e) { tbterr(tp, e.code(), e.message()); }

}  // namespace tbl
