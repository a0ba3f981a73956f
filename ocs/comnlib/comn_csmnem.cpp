// The mnemonic database: readable replacements for characters a table
// cannot map, read from config/mnemonic.dat into a chained hash list
// keyed by the character's 2-byte UCS-2 code (high byte first).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "comnlib/comn_alloc.h"
#include "comnlib/comn_cs.h"
#include "comnlib/comn_err.h"
#include "comnlib/comn_path.h"
#include "comnlib/lm_list.h"

namespace {

// One loaded mnemonic, owned by the database list; key holds the same value as code split into two
// bytes, so the list can hash and compare it as a 2-byte key.
struct MnemRecord {
  std::uint8_t key[2];  // UCS-2 code, high byte first
  std::uint16_t code;
  char* text;           // not NUL-ended
  // The byte count of text, from 0 to 255; readers copy exactly this many bytes because text has
  // no terminator.
  std::int32_t len;
};

// The routine the drop applies to every record (1: go on).
int drop_record(void* data, lm_props*) {
  comn__drop_mnem_string(data);
  return 1;
}

}  // namespace

// Null is accepted and ignored; otherwise the text is freed before the record that points to it.
void comn__drop_mnem_string(void* record) {
  auto* r = static_cast<MnemRecord*>(record);
  if (r != nullptr) {
    comn_free(r->text);
    comn_free(r);
  }
}

void comn_intl_drop_mnemdb(COMN_CONTEXT* ctx) {
  if (ctx == nullptr || ctx->intlstate == nullptr || ctx->intlstate->mnemdb == nullptr) return;
  LM_PRINTFN fn = drop_record;
  void* data = nullptr;
  // The apply operation receives its routine through the data pointer, so the function pointer's
  // bytes are copied into a void*.
  std::memcpy(&data, &fn, sizeof fn);
  // Each record is freed through drop_record before the list itself is dropped.
  lm_list_op(ctx->intlstate->mnemdb, LM_APPLY, nullptr, LM_NOVALUE, data, nullptr);
  lm_list_drop(ctx->intlstate->mnemdb, LM_FORCE);
  // Clearing both fields lets a later comn__load_mnemonic rebuild the database from the file.
  ctx->intlstate->mnemdb = nullptr;
  ctx->intlstate->mnemmax = 0;
}

// Loads the database once.  1, -416 (file cannot be opened), -403, -301,
// -1 or the list manager's code.
int comn__load_mnemonic(COMN_CONTEXT* ctx) {
  int r = comn_intlstate_alloc(ctx);
  if (r != 1) return r;
  comn_intlstate* s = ctx->intlstate;
  // A database that is already built is reused, so the file is read at most once until
  // comn_intl_drop_mnemdb clears it.
  if (s->mnemdb != nullptr) return 1;
  // The list-manager context is made on first need; out of memory maps to COMN_NOMEM and any other
  // failure maps to COMN_REFUSED.
  if (s->lmctx == nullptr) {
    r = lm_initlm(1100, "comnlib list context", LM_NULLTERM, &s->lmctx);
    if (r != LM_OK) return r == LM_NOMEM ? COMN_NOMEM : COMN_REFUSED;
  }
  INTL_LOCFILE lf;
  if (com__open_cfgfile(ctx, "mnemonic.dat", &lf) != 1) return COMN_ENOMNEM;
  lm_list* list = nullptr;
  r = lm_list_alloc(s->lmctx, LM_CHASH, "Mnemonic database", LM_NULLTERM, &list);
  int size = 2000;
  // Sets the table-size property to 2000; the 4 is the byte size of the int passed.
  if (r == LM_OK) r = lm_list_prop(list, LM_SET, LM_PROP_TABSIZE, &size, 4, nullptr);
  int st = 0;
  // Entries are read only after the mnemonics section is reached, and each later step runs only
  // while r is still 1.
  if (r == 1) r = comn__find_section(ctx, &lf, "mnemonics", COMN_ENOCONVSECT);
  int longest = 0;
  while (r == 1) {
    char* e = intl_nextentry(&lf, &st);
    if (e == nullptr) {
      // A null entry with a negative status is a read error and is kept in ctx->intl_err;
      // otherwise the section simply ended and the load succeeds.
      if (st < 0) {
        ctx->intl_err = st;
        r = COMN_EINTL;
      }
      break;
    }
    // Only entries named mnem are records; any other entry is passed over.
    if (std::strcmp(e, "mnem") != 0) continue;
    int vst = 0;
    const char* m = intl_nextvalue(&lf, &vst);
    const size_t mlen = m != nullptr ? std::strlen(m) : 0;
    // A line without a value is reported with its line number and skipped, and the load goes on.
    if (m == nullptr || mlen < 1) {
      com_perrf("Error reading line #%d\n", lf.lineno);
      continue;
    }
    auto* rec = static_cast<MnemRecord*>(comn_calloc(1, sizeof(MnemRecord)));
    if (rec == nullptr) {
      r = COMN_NOMEM;
      break;
    }
    // The value's first byte is not part of the text, and at most 255 bytes are kept: a 4-byte
    // value gives len 3, and a 300-byte value gives 255.
    rec->len = static_cast<std::int32_t>(mlen - 1 > 255 ? 255 : mlen - 1);
    rec->text = static_cast<char*>(comn_malloc(static_cast<size_t>(rec->len) + 1));
    if (rec->text == nullptr) {
      comn_free(rec);
      r = COMN_NOMEM;
      break;
    }
    // Copies len bytes starting after the first byte, and writes no terminator.
    std::memcpy(rec->text, m + 1, static_cast<size_t>(rec->len));
    const char* c = intl_nextvalue(&lf, &vst);
    char* end = nullptr;
    // The first two characters of the code value are skipped before hex parsing, so 0x00E9 parses
    // 00E9 to 0xE9; a value of two characters or fewer leaves end null and is rejected below.
    const unsigned long code =
        c != nullptr && std::strlen(c) > 2 ? std::strtoul(c + 2, &end, 16) : 0;
    // Trailing non-hex characters or a code above 0xFFFF reject the line, and the half-built
    // record is freed.
    if (c == nullptr || end == nullptr || *end != '\0' || code > 0xFFFF) {
      drop_record(rec, nullptr);
      com_perrf("Error reading line #%d\n", lf.lineno);
      continue;
    }
    rec->code = static_cast<std::uint16_t>(code);
    // High byte first, so 0xE9 gives key bytes 0x00 and 0xE9, the same order that
    // comn__retrieve_mnemonic builds for its lookup.
    rec->key[0] = static_cast<std::uint8_t>(code >> 8);
    rec->key[1] = static_cast<std::uint8_t>(code & 0xFF);
    const int ir = lm_list_op(list, LM_INSERT, rec->key, 2, rec, nullptr);
    // A failed insert stops the whole load; the record never entered the list, so it is freed
    // here.
    if (ir != LM_OK) {
      drop_record(rec, nullptr);
      r = ir == LM_NOMEM ? COMN_NOMEM : ir;
      break;
    }
    // The largest text length seen is kept and stored as mnemmax once the load succeeds.
    if (rec->len > longest) longest = rec->len;
  }
  // The file is closed on both paths, before the result is decided.
  intl_close(&lf);
  // On any failure the partial list and all its records are freed and mnemdb stays null, so a
  // later call retries the whole load.
  if (r != 1) {
    if (list != nullptr) {
      LM_PRINTFN fn = drop_record;
      void* data = nullptr;
      std::memcpy(&data, &fn, sizeof fn);
      lm_list_op(list, LM_APPLY, nullptr, LM_NOVALUE, data, nullptr);
      lm_list_drop(list, LM_FORCE);
    }
    return r;
  }
  s->mnemdb = list;
  s->mnemmax = longest;
  return 1;
}

// The mnemonic of a character given in UTF-8 ("U" and its code in
// hexadecimal when the database has none).  1, -113 when the buffer is
// too short, -420 for an undecodable character, or the loader's code.
int comn__retrieve_mnemonic(COMN_CONTEXT* ctx, const std::uint8_t* utf8, int len, char* buf,
                            int buflen, int* lenout) {
  std::uint16_t code = 0;
  // The character is decoded before loading, so undecodable input fails without touching the
  // database.
  if (comn__one_utf8_to_ucs2(utf8, len, &code) < 0) return COMN_EBADUTF8;
  int r = comn__load_mnemonic(ctx);
  if (r != 1) return r;
  const std::uint8_t key[2] = {static_cast<std::uint8_t>(code >> 8),
                               static_cast<std::uint8_t>(code & 0xFF)};
  void* data = nullptr;
  char tmp[16];
  const char* text = tmp;
  int n = 0;
  // A found record supplies its text and length; otherwise the fallback is U followed by unpadded
  // lowercase hex, so 0xE9 gives "Ue9" and n is 3.
  if (lm_list_op(ctx->intlstate->mnemdb, LM_SEARCH, key, 2, nullptr, &data) == LM_OK &&
      data != nullptr) {
    auto* rec = static_cast<MnemRecord*>(data);
    text = rec->text;
    n = rec->len;
  } else {
    n = std::snprintf(tmp, sizeof tmp, "U%x", code);
  }
  // buf gets no terminator, so n bytes fit exactly when buflen equals n; nothing is written when
  // the buffer is too short.
  if (n > buflen) return COMN_ETRUNCATED;
  std::memcpy(buf, text, static_cast<size_t>(n));
  if (lenout != nullptr) *lenout = n;
  return 1;
}
