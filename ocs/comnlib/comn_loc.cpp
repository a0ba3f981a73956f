// Locale loading of the common library: setting a context up, loading a
// locale named in locales.dat, variants of a locale with another
// language, set or sort order, and the small queries on locales.
#include <cstring>
#include <string>

#include "comnlib/com_charclass.h"
#include "comnlib/comn_alloc.h"
#include "comnlib/comn_cs.h"
#include "comnlib/comn_locdate.h"
#include "comnlib/comn_path.h"
#include "comnlib/comn_sort.h"
#include "comnlib/lm_list.h"

namespace {

// Frees the old name first, then stores a NUL-terminated copy of src; len excludes the NUL. src
// must not be null. On allocation failure dst is left null and false is returned.
bool set_name(char*& dst, std::int32_t& len, const char* src) {
  comn_free(dst);
  len = static_cast<std::int32_t>(std::strlen(src));
  dst = static_cast<char*>(comn_malloc(static_cast<size_t>(len) + 1));
  if (dst == nullptr) return false;
  std::memcpy(dst, src, static_cast<size_t>(len) + 1);
  return true;
}

// True when no slot of the global-id cache holds an object. comn_intl_init uses this to load
// objectid.dat only on its first run.
bool gid_empty(const comn_intlstate* s) {
  for (const comn_object* o : s->gid)
    if (o != nullptr) return false;
  return true;
}

// Removes a descriptor from the state's list and frees it.
void unload_desc(comn_intlstate* s, comn_chardesc* d) {
  // Walking with a pointer to the link lets the head and an inner node be unlinked by the same
  // step. d is dropped even when it is not found in the list.
  for (comn_chardesc** pp = &s->chardescs; *pp != nullptr; pp = &(*pp)->next)
    if (*pp == d) {
      *pp = d->next;
      break;
    }
  comn__chardesc_drop(d);
}

}  // namespace

// Sets the context's localisation up once: the utf8 set with its binary
// sort order, the ucs2 id, the list-manager context and the built-in
// converters.  The global ids come from config/objectid.dat when the
// cache is still empty.
int comn_intl_init(COMN_CONTEXT* ctx, char* pathbuf, int pathlen) {
  int r = comn_intlstate_alloc(ctx);
  if (r != COMN_OK) return r;
  comn_intlstate* s = ctx->intlstate;
  // utf8desc is set only by a completed setup, so later calls return at once. A failed setup
  // clears it again below.
  if (s->utf8desc != nullptr) return COMN_OK;
  if (gid_empty(s)) {
    r = comn__load_objectids(ctx);
    if (r != COMN_OK) return r;
  }
  comn_object* utf8 = nullptr;
  comn_object* binary = nullptr;
  comn_object* ucs2 = nullptr;
  // All three ids must exist before anything is loaded. A missing one refuses the setup with
  // nothing to undo.
  if (comn__lookup_id(ctx, COMN_GID_CHARSET, "utf8", -9, &utf8) != 1 ||
      comn__lookup_id(ctx, COMN_GID_SORTORDER, "binary", -9, &binary) != 1 ||
      comn__lookup_id(ctx, COMN_GID_CHARSET, "ucs2", -9, &ucs2) != 1)
    return COMN_REFUSED;
  comn_loccache u{};
  u.csname = const_cast<char*>("utf8");
  u.csnamelen = 4;
  u.soname = const_cast<char*>("binary");
  u.sonamelen = 6;
  comn_locale* saved = ctx->deflocale;
  ctx->deflocale = nullptr;  // the sort order is loaded below, once
  r = comn__intl_load_charset(ctx, utf8, &u, pathbuf, pathlen);
  // Restored before r is checked, so a failed load still leaves the caller's default locale in
  // place.
  ctx->deflocale = saved;
  if (r != COMN_OK) return r;
  s->utf8desc = u.chardesc;
  r = comn__intl_load_sortorder(ctx, binary, &u, pathbuf, pathlen);
  if (r == COMN_OK) {
    s->ucs2id = ucs2;
    // The list context is created only when absent, so a retry after a later failure reuses the
    // one already made. LM_NOMEM maps to COMN_NOMEM, and any other failure maps to COMN_REFUSED.
    if (s->lmctx == nullptr) {
      const int lr = lm_initlm(1100, "comnlib list context", LM_NULLTERM, &s->lmctx);
      r = lr == LM_OK ? COMN_OK : (lr == LM_NOMEM ? COMN_NOMEM : COMN_REFUSED);
    }
  }
  if (r == COMN_OK) r = comn__init_sys_algos_table(ctx);
  if (r != COMN_OK) {
    // Undo, so that a later call starts again instead of finding a half
    // set-up state.
    s->utf8desc = nullptr;
    // Takes the utf8 descriptor loaded above off the state's list, if it is there, and frees it.
    unload_desc(s, u.chardesc);
  }
  return r;
}

// The cache entry of a locale, loaded from locales.dat and the files it
// names when not cached yet.
int comn_intl_load(COMN_CONTEXT* ctx, const char* name, int namelen, comn_loccache** result,
                   char* pathbuf, int pathlen) {
  if (ctx == nullptr || name == nullptr || result == nullptr) return COMN_REFUSED;
  if (namelen == -9) namelen = static_cast<int>(std::strlen(name));
  *result = nullptr;
  int r = comn_intlstate_alloc(ctx);
  if (r != COMN_OK) return r;
  // A cached entry of that name is returned as is. Cached entries are shared, not copied.
  if (comn_loccache* e = com__scan_lcache_name(ctx, name, namelen)) {
    *result = e;
    return COMN_OK;
  }
  comn_lookup look{};
  r = comn__intl_lookup(ctx, name, namelen, &look, pathbuf, pathlen);
  if (r != COMN_OK) return r;
  comn_loccache* e = nullptr;
  r = comn__create_loccache(&e);
  if (r != COMN_OK) return r;
  // The new entry is not linked into the cache until the end, so dropping it here is all the
  // cleanup a failure needs.
  auto fail = [&](int code) {
    comn__drop_loccache(e);
    return code;
  };
  // Copied because name need not be NUL-terminated within namelen.
  const std::string locname(name, static_cast<size_t>(namelen));
  if (!set_name(e->locname, e->locnamelen, locname.c_str()) ||
      !set_name(e->csname, e->csnamelen, look.charset) ||
      !set_name(e->langname, e->langnamelen, look.lang) ||
      !set_name(e->soname, e->sonamelen, look.sortorder))
    return fail(COMN_NOMEM);
  comn_object* id = nullptr;
  // Each load follows the lookup of its id. The set is loaded before the language because, as the
  // set branch below notes, a message descriptor belongs to a (language, set) pair.
  if ((r = comn__lookup_id(ctx, COMN_GID_CHARSET, e->csname, -9, &id)) != 1) return fail(r);
  if ((r = comn__intl_load_charset(ctx, id, e, pathbuf, pathlen)) != 1) return fail(r);
  if ((r = comn__lookup_id(ctx, COMN_GID_LANGUAGE, e->langname, -9, &id)) != 1) return fail(r);
  if ((r = comn__intl_load_message(ctx, id, e)) != 1) return fail(r);
  if ((r = comn__lookup_id(ctx, COMN_GID_SORTORDER, e->soname, -9, &id)) != 1) return fail(r);
  if ((r = comn__intl_load_sortorder(ctx, id, e, pathbuf, pathlen)) != 1) return fail(r);
  // A named date format only has its id checked here; its data is not loaded. Without a name,
  // comn__read_common fills the date information.
  if (look.datetime[0] != '\0') {
    if (!set_name(e->dtname, e->dtnamelen, look.datetime)) return fail(COMN_NOMEM);
    if ((r = comn__lookup_id(ctx, COMN_GID_DATETIME, e->dtname, -9, &id)) != 1) return fail(r);
  } else if ((r = comn__read_common(ctx, e, pathbuf, pathlen)) != 1) {
    return fail(r);
  }
  if (look.numeric[0] != '\0') {
    if (!set_name(e->numname, e->numnamelen, look.numeric)) return fail(COMN_NOMEM);
    if ((r = comn__lookup_id(ctx, COMN_GID_NUMERIC, e->numname, -9, &id)) != 1) return fail(r);
  }
  if (look.money[0] != '\0') {
    if (!set_name(e->monname, e->monnamelen, look.money)) return fail(COMN_NOMEM);
    if ((r = comn__lookup_id(ctx, COMN_GID_MONEY, e->monname, -9, &id)) != 1) return fail(r);
    if ((r = comn__load_locdata(ctx, 4, id, e, pathbuf, pathlen)) != 1) return fail(r);
  }
  // Pushed at the head of the cache list, where the name scan above finds it next time.
  e->next = ctx->intlstate->loccache;
  ctx->intlstate->loccache = e;
  *result = e;
  return COMN_OK;
}

// An entry like `base` but with another language (8), set (9) or sort
// order (10).
int comn_intl_load_mertypes(COMN_CONTEXT* ctx, int property, const char* name, int namelen,
                            char* pathbuf, int pathlen, comn_loccache* base,
                            comn_loccache** result) {
  if (ctx == nullptr || ctx->intlstate == nullptr || base == nullptr || result == nullptr ||
      name == nullptr || base->chardesc == nullptr || base->msgdesc == nullptr)
    return COMN_REFUSED;
  if (namelen == -9) namelen = static_cast<int>(std::strlen(name));
  // 8, 9 and 10 choose which of the three ids is replaced. Any other property is refused.
  const int kind = property == 8 ? COMN_GID_LANGUAGE
                   : property == 9 ? COMN_GID_CHARSET
                   : property == 10 ? COMN_GID_SORTORDER
                                    : -1;
  if (kind < 0) return COMN_REFUSED;
  comn_object* cs = base->chardesc->csid;
  comn_object* lang = base->msgdesc->langid;
  // A base with no sort order takes part as a null id, and it matches only cached entries that
  // also have none.
  comn_object* so = base->sortorder != nullptr ? base->sortorder->soid : nullptr;
  comn_object* id = nullptr;
  if (comn__lookup_id(ctx, kind, name, namelen, &id) != 1) return COMN_ENOID;
  (property == 8 ? lang : property == 9 ? cs : so) = id;
  // Any cached entry with the same three ids is reused, whether made by comn_intl_load or here.
  // Entries lacking a set or message descriptor cannot match and are skipped.
  for (comn_loccache* e = ctx->intlstate->loccache; e != nullptr; e = e->next) {
    if (e->chardesc == nullptr || e->msgdesc == nullptr) continue;
    const comn_object* eso = e->sortorder != nullptr ? e->sortorder->soid : nullptr;
    if (e->chardesc->csid == cs && e->msgdesc->langid == lang && eso == so) {
      *result = e;
      return COMN_OK;
    }
  }
  comn_loccache* e = nullptr;
  int r = comn__copy_loccache(base, &e);
  if (r != COMN_OK) return r;
  const std::string nm(name, static_cast<size_t>(namelen));
  auto fail = [&](int code) {
    comn__drop_loccache(e);
    return code;
  };
  if (property == 8) {
    if (!set_name(e->langname, e->langnamelen, nm.c_str())) return fail(COMN_NOMEM);
    r = comn__intl_load_message(ctx, id, e);
  } else if (property == 9) {
    if (!set_name(e->csname, e->csnamelen, nm.c_str())) return fail(COMN_NOMEM);
    r = comn__intl_load_charset(ctx, id, e, pathbuf, pathlen);
    // The message descriptor belongs to a (language, set) pair, and sort
    // orders to their set: both are found again for the new set.
    if (r == COMN_OK) r = comn__intl_load_message(ctx, lang, e);
    // Cleared first, so a base without a sort order name leaves the variant with none. If the name
    // lookup fails, its result reaches the failure check below.
    e->sortorder = nullptr;
    comn_object* soid = nullptr;
    if (r == COMN_OK && e->soname != nullptr &&
        (r = comn__lookup_id(ctx, COMN_GID_SORTORDER, e->soname, -9, &soid)) == 1)
      r = comn__intl_load_sortorder(ctx, soid, e, pathbuf, pathlen);
  } else {
    if (!set_name(e->soname, e->sonamelen, nm.c_str())) return fail(COMN_NOMEM);
    r = comn__intl_load_sortorder(ctx, id, e, pathbuf, pathlen);
  }
  if (r != COMN_OK) return fail(r);
  // Date information is read only when the copy did not bring it from base.
  if (e->dtinfo == nullptr && (r = comn__read_common(ctx, e, pathbuf, pathlen)) != 1)
    return fail(r);
  // Any locale name that came with the copy is dropped, so the variant is found by its three ids
  // rather than under base's name.
  comn_free(e->locname);
  e->locname = nullptr;
  e->locnamelen = 0;
  e->next = ctx->intlstate->loccache;
  ctx->intlstate->loccache = e;
  *result = e;
  return COMN_OK;
}

// The locale name of a category from the environment.
int com_intl_envloc(COMN_CONTEXT* ctx, int category, char* buf, int buflen) {
  // Indexed by category minus one: 1 is LC_COLLATE, through 7, LC_ALL.
  static const char* const vars[] = {"LC_COLLATE", "LC_CTYPE",   "LC_MESSAGE", "LC_MONETARY",
                                     "LC_NUMERIC", "LC_TIME",    "LC_ALL"};
  // The category's own variable is tried before LANG. An out-of-range category consults only LANG.
  const char* names[2] = {category >= 1 && category <= 7 ? vars[category - 1] : nullptr, "LANG"};
  for (const char* n : names) {
    if (n == nullptr) continue;
    // A negative result is an error, kept in the context. A positive one means the variable was
    // found. Zero moves on to the next name.
    const int r = intlgetenv(buf, buflen, n);
    if (r < 0) {
      if (ctx != nullptr) ctx->intl_err = r;
      return COMN_EINTL;
    }
    if (r > 0) return COMN_OK;
  }
  // "default" and its NUL need 8 bytes. A smaller or missing buffer fails with intl_err -7.
  if (buf == nullptr || buflen < 8) {
    if (ctx != nullptr) ctx->intl_err = -7;
    return COMN_EINTL;
  }
  std::memcpy(buf, "default", 8);
  return COMN_OK;
}

// Item 1 gives the set name, 2 the language and 3 the sort order. Any other item gives
// "language.set", e.g. "french" and "iso_1" give "french.iso_1". outlen is set even when the
// buffer is too small, so a caller can size its buffer. A NUL is added only when room remains
// after the text.
int com_intl_getstr(const comn_locale* loc, int category, int item, char* buf, int buflen,
                    int* outlen) {
  if (loc == nullptr || category < 1 || category > 6) return COMN_REFUSED;
  const comn_loccache* e = loc->cat[category - 1];
  if (e == nullptr) return COMN_REFUSED;
  auto str = [](const char* s) { return std::string(s != nullptr ? s : ""); };
  std::string text;
  switch (item) {
    case 1: text = str(e->csname); break;
    case 2: text = str(e->langname); break;
    case 3: text = str(e->soname); break;
    default: text = str(e->langname) + "." + str(e->csname); break;
  }
  if (outlen != nullptr) *outlen = static_cast<int>(text.size());
  if (buf == nullptr || buflen < static_cast<int>(text.size())) return COMN_REFUSED;
  std::memcpy(buf, text.data(), text.size());
  if (buflen > static_cast<int>(text.size())) buf[text.size()] = '\0';
  return COMN_OK;
}

// Returns 0 for alike and 1 for different, comparing descriptor pointers rather than names. The
// same locale, or the same entry, is always alike, and an unknown item counts as alike.
int com_intl_loccmp(int category, int item, const comn_locale* a, const comn_locale* b) {
  if (a == b) return 0;
  if (a == nullptr || b == nullptr || category < 1 || category > 6) return 1;
  const comn_loccache* x = a->cat[category - 1];
  const comn_loccache* y = b->cat[category - 1];
  if (x == y) return 0;
  if (x == nullptr || y == nullptr) return 1;
  switch (item) {
    case 1: return x->chardesc == y->chardesc ? 0 : 1;
    case 2: return x->msgdesc == y->msgdesc ? 0 : 1;
    case 3: return x->sortorder == y->sortorder ? 0 : 1;
    default: return 0;
  }
}

const COM_CHARATTRIB* com_intl_charattr(COMN_CONTEXT* ctx, const COMN_DATAFORMAT* fmt) {
  const comn_loccache* e = comn__fmt_entry(ctx, fmt, COMN_LC_CTYPE);
  if (e != nullptr && e->chardesc != nullptr && e->chardesc->attr != nullptr)
    return e->chardesc->attr;
  // A format whose entry has no attribute table gets the library's default attribute table.
  return com_get_charattrib();
}

// Converts a UTF-8 name into the character set of the context's default
// locale.
int com_intl_get_locname(COMN_CONTEXT* ctx, const char* utf8name, int namelen, char* buf,
                         int buflen, int* outlen) {
  // An empty name succeeds even when no locale or name is available.
  if (namelen == 0) {
    if (outlen != nullptr) *outlen = 0;
    return COMN_OK;
  }
  comn_loccache* e = comn__fmt_entry(ctx, nullptr, COMN_LC_CTYPE);
  if (e == nullptr || utf8name == nullptr) return COMN_REFUSED;
  COMN_DATAFORMAT fmt{};
  // The output is limited to buflen bytes through the format's maxlength. n is reported whatever
  // the converter returns.
  fmt.maxlength = buflen;
  std::int32_t n = 0;
  const int r = comn__convt_from_utf8(ctx, 0, reinterpret_cast<const std::uint8_t*>(utf8name),
                                      namelen, &fmt, e, reinterpret_cast<std::uint8_t*>(buf), &n);
  if (outlen != nullptr) *outlen = n;
  return r;
}

// Attaches money (4), numeric (5) or date (6) information.
int comn__load_locdata(COMN_CONTEXT* ctx, int kind, comn_object* oid, comn_loccache* entry,
                       char*, int) {
  // Kind 4 attaches money, 5 numeric and 6 date information from the cache by id. On a cache miss
  // the field stays null and the result of reading the matching file is returned. The path
  // arguments are unused.
  if (ctx == nullptr || entry == nullptr) return COMN_REFUSED;
  switch (kind) {
    case 4:
      entry->moninfo = comn__scan_cache_mon(ctx, oid);
      return entry->moninfo != nullptr ? 1 : comn__read_monfile(ctx);
    case 5:
      entry->numinfo = comn__scan_cache_num(ctx, oid);
      return entry->numinfo != nullptr ? 1 : comn__read_numfile(ctx);
    case 6:
      entry->dtinfo = comn__scan_cache_dt(ctx, oid);
      return entry->dtinfo != nullptr ? 1 : comn__read_dtfile(ctx);
    default:
      return COMN_REFUSED;
  }
}
