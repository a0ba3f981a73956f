// The DB client's locales: one record per national language met, read from
// the language's common.loc (dates, money) and dblib.loc (copyright,
// translated client error texts), shared by connections and counted by use.
// Languages whose files cannot be read are remembered and not tried again;
// "us_english" never reads dblib.loc and needs no files at all.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comnlib/comn_alloc.h"
#include "comnlib/intl_msg.h"
#include "db_internal.h"

namespace {

// English month names, which db__getmonthlist uses when no locale with datetime information is
// found.
const char* const kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};
// English short month names, which db__shortmonth_list returns under the same condition; the array
// is static, so the pointers it hands out stay valid.
const char* const kShort[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A null language counts as us_english, whose failures are never raised because English needs no
// files.
bool is_english(const char* language) {
  return !language || std::strcmp(language, "us_english") == 0;
}

// Raises a localisation error: DBSEV_RESOURCE, the message and, when given, the
// localisation library's text for `code`.
void loc_error(DBPROCESS* dbproc, int err, const char* text, int code, bool with_code) {
  std::string msg = text;
  if (with_code) msg += intl_errstr(code);
  db__raise(dbproc, err, DBSEV_RESOURCE, -1, msg.c_str());
}

// True for a name that is one directory entry: not empty, not "." or
// "..", without a "/".
bool one_component(const char* name) {
  return name && *name && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
         std::strcmp(name, "..") != 0;
}

// errno is saved first because dbsetdead may change it. The connection is marked dead before the
// error is raised with the saved value.
void mem_error(DBPROCESS* dbproc, const char* text) {
  int e = errno;
  dbsetdead(dbproc);
  db__raise(dbproc, DBERR_NOMEM, DBSEV_RESOURCE, e, text);
}

// Searches the languages whose files failed. Comparing lengths first keeps a prefix such as "fr"
// from matching "french". A null language is looked up as us_english.
int db__no_locale(const char* language) {
  const char* name = language ? language : "us_english";
  for (dbstring* s = Db__GlobalRec.nolocales; s; s = s->next)
    if (static_cast<std::size_t>(s->len) == std::strlen(name) &&
        std::memcmp(s->data, name, static_cast<std::size_t>(s->len)) == 0)
      return 1;
  return 0;
}

// Null or empty names are not remembered. The node goes on the front of the list and locgen is
// bumped, so every connection's remembered look-up is redone. If allocation fails, the node is
// freed and nothing is added.
void db__addto_nolocales(DBPROCESS* dbproc, const char* language) {
  if (!language || !*language) return;
  dbstring* node = strnew();
  if (!node || !savestr(nullptr, node, language, static_cast<int>(std::strlen(language)))) {
    comn_free(node);
    db__raise(dbproc, DBERR_NOMEM, DBSEV_RESOURCE, errno);
    return;
  }
  node->next = Db__GlobalRec.nolocales;
  Db__GlobalRec.nolocales = node;
  ++Db__GlobalRec.locgen;
}

// Opens a localisation file of `language`; nullptr on failure (raised
// unless the language is us_english).
INTL_LOCFILE* db__open_locfile(DBPROCESS* dbproc, const char* language, const char* file) {
  auto* lf = static_cast<INTL_LOCFILE*>(comn_calloc(1, sizeof(INTL_LOCFILE)));
  if (!lf) {
    mem_error(dbproc, "Unable to allocate sufficient memory to open localization file.");
    return nullptr;
  }
  // Room for any home the client takes (dbsethome, MERROW): one it took is
  // never refused here as too long.
  char home[INTL_HOME_MAX + 1];
  // A negative result is the localisation library's error code, passed to loc_error so that its
  // text is appended.
  int r = dbgethome(home, sizeof home);
  if (r < 0) {
    if (!is_english(language))
      loc_error(dbproc, DBERR_NOHOME, "Error in attempting to find the Merrow home directory: ", r, true);
    comn_free(lf);
    return nullptr;
  }
  // The connection's own character set wins, then the one set by dbsetdefcharset, then iso_1.
  const char* charset = dbproc && dbproc->charsetname[0] ? dbproc->charsetname
                        : Db__GlobalRec.defcharset   ? Db__GlobalRec.defcharset
                                                     : "iso_1";
  // The names (the language may come from the server) are directories of
  // the locales tree, never a way out of it.
  if (!one_component(language) || !one_component(charset)) {
    if (!is_english(language))
      loc_error(dbproc, DBERR_LOCOPEN,
                "Error in attempting to open a localization file: the language or character set "
                "is not a name in the locales directory",
                0, false);
    comn_free(lf);
    return nullptr;
  }
  // For example, home /opt/m, language french, set iso_1 and file common.loc give
  // /opt/m/locales/french/iso_1/common.loc.
  std::string path = std::string(home) + "/locales/" + language + "/" + charset + "/" + file;
  r = intl_open(path.c_str(), lf);
  if (r < 0) {
    if (!is_english(language))
      loc_error(dbproc, DBERR_LOCOPEN, "Error in attempting to open a localization file: ", r, true);
    comn_free(lf);
    return nullptr;
  }
  return lf;
}

void close_locfile(INTL_LOCFILE* lf) {
  intl_close(lf);
  comn_free(lf);
}

// Reads the entries of a [money] section and skips entries with other names. Each moneyformat
// entry carries two values: a position and the symbol text, which is cut to fit its field. Nodes
// are appended through tail so the list keeps the file's order.
int read_money(DBPROCESS* dbproc, INTL_LOCFILE* lf, DBLOCALE* loc) {
  int st = 0;
  dbmoneyfmt** tail = &loc->money;
  while (char* name = intl_nextentry(lf, &st)) {
    if (std::strcmp(name, "moneyformat") != 0) continue;
    char* v = intl_nextvalue(lf, &st);
    if (!v) {
      loc_error(dbproc, DBERR_MONEYFMT,
                "Unable to read money-format information from the dblib localization file: ",
                st < 0 ? st : -2, true);
      return 0;
    }
    auto* node = static_cast<dbmoneyfmt*>(comn_calloc(1, sizeof(dbmoneyfmt)));
    if (!node) {
      mem_error(dbproc, "Unable to allocate sufficient memory to hold money localization information.");
      return 0;
    }
    // Only a first letter 'B' means before, so "Before" sets the flag and "after" does not. The
    // node is linked before its text is read, so if the second value is missing, db__free_locale
    // still frees it with the rest of the locale.
    node->before = v[0] == 'B';
    *tail = node;
    tail = &node->next;
    v = intl_nextvalue(lf, &st);
    if (!v) {
      char msg[512];
      std::snprintf(msg, sizeof msg, "%s: %s", db__geterrstr(dbproc, DBERR_MONEYFMT),
                    intl_errstr(st < 0 ? st : -2));
      db__raise(dbproc, DBERR_MONEYFMT, DBSEV_RESOURCE, -1, msg);
      return 0;
    }
    std::snprintf(node->text, sizeof node->text, "%s", v);
  }
  // A negative status after the loop is a read error, not the end of the file.
  if (st < 0) {
    char msg[512];
    std::snprintf(msg, sizeof msg, "%s: %s", db__geterrstr(dbproc, DBERR_MONEYFMT), intl_errstr(st));
    db__raise(dbproc, DBERR_MONEYFMT, DBSEV_RESOURCE, -1, msg);
    return 0;
  }
  return 1;
}

// Opens common.loc and walks its sections. A [datetime] section is required, [money] sections add
// formats, and other sections are skipped. Once the file has opened it is closed on every path,
// and on failure the partly filled loc is left for the caller to free.
int read_common(DBPROCESS* dbproc, const char* language, DBLOCALE* loc) {
  INTL_LOCFILE* lf = db__open_locfile(dbproc, language, "common.loc");
  if (!lf) return 0;
  int st = 0;
  int ok = 1;
  while (char* sect = intl_nextsection(lf, &st)) {
    if (std::strcmp(sect, "datetime") == 0) {
      auto* dt = static_cast<INTL_DATETIME*>(comn_calloc(1, sizeof(INTL_DATETIME)));
      if (!dt) {
        mem_error(dbproc, "Unable to allocate sufficient memory to hold datetime localization information.");
        ok = 0;
        break;
      }
      int r = intl_datetime(lf, dt);
      if (r < 0) {
        comn_free(dt);
        loc_error(dbproc, DBERR_LOCDATETIME,
                  "Error in attempting to read datetime information from a localization file: ", r, true);
        ok = 0;
        break;
      }
      // A later [datetime] section replaces an earlier one, and the old record is freed.
      comn_free(loc->datetime);
      loc->datetime = dt;
      // Copies pointers, not strings: the short names live inside dt and stay valid only as long
      // as loc->datetime.
      for (int i = 0; i < 12; ++i) loc->shortmonths[i] = dt->shortmonths[i];
    } else if (std::strcmp(sect, "money") == 0) {
      if (!read_money(dbproc, lf, loc)) {
        ok = 0;
        break;
      }
    }
  }
  if (ok && st < 0) {
    loc_error(dbproc, DBERR_LOCDATETIME,
              "Error in attempting to read datetime information from a localization file: ", st, true);
    ok = 0;
  }
  // A file without any [datetime] section is an error even if everything else was read.
  if (ok && !loc->datetime) {
    db__raise(dbproc, DBERR_LOCDATETIME, DBSEV_RESOURCE, -1,
              "Error in attempting to read datetime information from a localization file.");
    ok = 0;
  }
  // Reached only with datetime set, so its dateformat can be read.
  if (ok) loc->dateorder = dateorder(loc->datetime->dateformat);
  close_locfile(lf);
  return ok;
}

int read_copyright(DBPROCESS* dbproc, INTL_LOCFILE* lf, DBLOCALE* loc) {
  int st = 0;
  while (char* name = intl_nextentry(lf, &st)) {
    if (std::strcmp(name, "copyright") != 0) continue;
    char* v = intl_nextvalue(lf, &st);
    if (!v) break;
    std::snprintf(loc->copyright, sizeof loc->copyright, "%s", v);
    return 1;
  }
  loc_error(dbproc, DBERR_LOCCOPYRIGHT,
            "Unable to read copyright information from the dblib localization file: ", st < 0 ? st : -2,
            true);
  return 0;
}

// Entry names must be whole decimal numbers from 1 to kDbLocErrors; others, such as 0, are skipped
// with their values. Entry n fills errors[n-1] with a mnemonic and then a text, so entry 137 goes
// to errors[136].
int read_errstrings(DBPROCESS* dbproc, INTL_LOCFILE* lf, DBLOCALE* loc) {
  int st = 0;
  while (char* name = intl_nextentry(lf, &st)) {
    char* end = nullptr;
    long n = std::strtol(name, &end, 10);
    if (end == name || *end || n < 1 || n > kDbLocErrors) continue;
    dberrtext& e = loc->errors[n - 1];
    char* v = intl_nextvalue(lf, &st);
    if (!v) {
      loc_error(dbproc, DBERR_LOCMNEMONIC, "Unable to read error mnemonic from the dblib localization file: ",
                st < 0 ? st : -2, true);
      return 0;
    }
    std::snprintf(e.mnemonic, sizeof e.mnemonic, "%s", v);
    v = intl_nextvalue(lf, &st);
    if (!v) {
      loc_error(dbproc, DBERR_LOCSTRING, "Unable to read error string from the dblib localization file: ",
                st < 0 ? st : -2, true);
      return 0;
    }
    std::snprintf(e.text, sizeof e.text, "%s", v);
  }
  if (st < 0) {
    loc_error(dbproc, DBERR_LOCERRINFO, "Unable to read error information from the dblib localization file: ",
              st, true);
    return 0;
  }
  return 1;
}

int read_dblib(DBPROCESS* dbproc, const char* language, DBLOCALE* loc) {
  INTL_LOCFILE* lf = db__open_locfile(dbproc, language, "dblib.loc");
  if (!lf) return 0;
  int st = 0;
  int ok = 1;
  while (char* sect = intl_nextsection(lf, &st)) {
    if (std::strcmp(sect, "copyright") == 0) ok = read_copyright(dbproc, lf, loc);
    else if (std::strcmp(sect, "dbliberrors") == 0) ok = read_errstrings(dbproc, lf, loc);
    if (!ok) break;
  }
  if (ok && st < 0) {
    loc_error(dbproc, DBERR_LOCREAD, "Error in attempting to read the dblib.loc localization file: ", st, true);
    ok = 0;
  }
  close_locfile(lf);
  return ok;
}

// Frees the money list node by node, reading next before each free, then the datetime record and
// the locale itself.
void db__free_locale(DBLOCALE* loc) {
  for (dbmoneyfmt* m = loc->money; m;) {
    dbmoneyfmt* next = m->next;
    comn_free(m);
    m = next;
  }
  comn_free(loc->datetime);
  comn_free(loc);
}

// Walks the links by address, so removing the head needs no special case; loc is unlinked only if
// it is listed. locgen is bumped in either case, which drops remembered look-ups.
void db__upd_loclist(DBLOCALE* loc) {
  DBLOCALE** link = &Db__GlobalRec.locales;
  while (*link && *link != loc) link = &(*link)->next;
  if (*link) *link = loc->next;
  ++Db__GlobalRec.locgen;
}

}  // namespace

// The zeroed memory starts money and datetime as null and usecount as zero.
DBLOCALE* db__alloc_dblocale() { return static_cast<DBLOCALE*>(comn_calloc(1, sizeof(DBLOCALE))); }

// Maps the first three letters of a date format to an order code: "dmy" gives 2 and "ymd" gives 3.
// A null or unknown format gives 1, the same as "mdy".
int dblib::dateorder(const char* format) {
  if (!format) return 1;
  if (std::strncmp(format, "mdy", 3) == 0) return 1;
  if (std::strncmp(format, "dmy", 3) == 0) return 2;
  if (std::strncmp(format, "ymd", 3) == 0) return 3;
  if (std::strncmp(format, "ydm", 3) == 0) return 4;
  if (std::strncmp(format, "myd", 3) == 0) return 5;
  if (std::strncmp(format, "dym", 3) == 0) return 6;
  return 1;
}

// Without a language, returns the connection's locale, else the default, else a remembered result,
// else us_english. With a language, returns a listed locale, null for a language known to fail, or
// a freshly read one. A new locale goes on the front of the list and becomes the default if there
// is none.
DBLOCALE* db__getloc(DBPROCESS* dbproc, const char* language) {
  if (!language) {
    if (dbproc && dbproc->locale) return dbproc->locale;
    if (Db__GlobalRec.deflocale) return Db__GlobalRec.deflocale;
    // Asked for every date converted to text: a connection remembers what
    // it found while the lists stay as they were.  A look-up that failed
    // for want of memory is not remembered.
    if (dbproc && dbproc->lookedupgen == Db__GlobalRec.locgen) return dbproc->lookedup;
    // The recursive call passes a language, so it never comes back to this branch.
    DBLOCALE* loc = db__getloc(dbproc, "us_english");
    if (dbproc && (loc || db__no_locale("us_english"))) {
      dbproc->lookedup = loc;
      dbproc->lookedupgen = Db__GlobalRec.locgen;
    }
    return loc;
  }
  for (DBLOCALE* l = Db__GlobalRec.locales; l; l = l->next)
    if (std::strcmp(l->language, language) == 0) return l;
  if (db__no_locale(language)) return nullptr;
  DBLOCALE* loc = db__alloc_dblocale();
  if (!loc) {
    mem_error(dbproc, "Unable to allocate sufficient memory to hold localization information.");
    return nullptr;
  }
  std::snprintf(loc->language, sizeof loc->language, "%s", language);
  // us_english reads only common.loc; every other language needs both files. A language that fails
  // either file is remembered so its files are not tried again.
  if (!read_common(dbproc, language, loc) ||
      (!is_english(language) && !read_dblib(dbproc, language, loc))) {
    db__addto_nolocales(dbproc, language);
    db__free_locale(loc);
    return nullptr;
  }
  loc->next = Db__GlobalRec.locales;
  Db__GlobalRec.locales = loc;
  ++Db__GlobalRec.locgen;
  if (!Db__GlobalRec.deflocale) Db__GlobalRec.deflocale = loc;
  return loc;
}

// Counts one more user of the connection's locale; db__freeloc undoes each count.
void db__loc_count(DBPROCESS* dbproc) {
  if (dbproc && dbproc->locale) ++dbproc->locale->usecount;
}

// Drops one use. A locale still in use, or the default, stays; otherwise it leaves the list and is
// freed, so a locale that was never counted is freed on the first call.
void db__freeloc(DBLOCALE* loc) {
  if (!loc) return;
  if (loc->usecount > 0) --loc->usecount;
  if (loc->usecount > 0 || loc == Db__GlobalRec.deflocale) return;
  db__upd_loclist(loc);
  db__free_locale(loc);
}

// Month names come from the locale found without a language and fall back to English. Always
// returns 1.
int db__getmonthlist(DBPROCESS* dbproc, const char* months[12]) {
  DBLOCALE* loc = db__getloc(dbproc, nullptr);
  for (int i = 0; i < 12; ++i)
    months[i] = loc && loc->datetime ? loc->datetime->months[i] : kMonths[i];
  return 1;
}

int db__getshortmonths(DBPROCESS* dbproc, const char* months[12]) {
  const char* const* list = db__shortmonth_list(dbproc);
  for (int i = 0; i < 12; ++i) months[i] = list[i];
  return 1;
}

// The returned pointers stay valid only while the locale lives, and db__freeloc can end that.
const char* const* db__shortmonth_list(DBPROCESS* dbproc) {
  DBLOCALE* loc = db__getloc(dbproc, nullptr);
  return loc && loc->datetime ? loc->shortmonths : kShort;
}

// Without any locale the order is 1, as dateorder gives for mdy.
int db__date_order(DBPROCESS* dbproc) {
  DBLOCALE* loc = db__getloc(dbproc, nullptr);
  return loc ? loc->dateorder : 1;
}

// Finds or reads the language, then makes it the default even if another one already was;
// db__freeloc never frees the default.
RETCODE dbsetdeflang(const char* language) {
  DBLOCALE* loc = db__getloc(nullptr, language);
  if (!loc) return FAIL;
  Db__GlobalRec.deflocale = loc;
  return SUCCEED;
}

// A null or empty name drops the default, so iso_1 is used again. The 30-byte buffer is made once
// and reused, and longer names keep their first 29 characters.
RETCODE dbsetdefcharset(const char* name) {
  if (!name || !*name) {
    comn_free(Db__GlobalRec.defcharset);
    Db__GlobalRec.defcharset = nullptr;
    return SUCCEED;
  }
  if (!Db__GlobalRec.defcharset) {
    Db__GlobalRec.defcharset = static_cast<char*>(comn_calloc(1, 30));
    if (!Db__GlobalRec.defcharset) return FAIL;
  }
  std::snprintf(Db__GlobalRec.defcharset, 30, "%s", name);
  return SUCCEED;
}

// Takes the name at L_CHARSET in the login record, with its length in the byte 30 places later.
// The length is capped at 30, so charsetname needs 31 bytes with the terminator. Without a login
// record, iso_1 is used. The resolved set and its query state are reset.
int db__init_charset(DBPROCESS* dbproc, LOGINREC* login) {
  if (login && login->rec) {
    int n = login->rec[L_CHARSET + 30];
    if (n > 30) n = 30;
    std::memcpy(dbproc->charsetname, login->rec + L_CHARSET, static_cast<std::size_t>(n));
    dbproc->charsetname[n] = '\0';
  } else {
    std::snprintf(dbproc->charsetname, sizeof dbproc->charsetname, "iso_1");
  }
  dbproc->charset = nullptr;
  dbproc->charsetquery = 0;
  return 1;
}
