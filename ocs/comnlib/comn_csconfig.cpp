// A character set's conversion configuration (<set>/<set>.cfg) and the
// conversion tables (<set>/<target>.ctb) its entries name.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "comnlib/comn_alloc.h"
#include "comnlib/comn_cs.h"
#include "comnlib/comn_path.h"

namespace {

// The next value of the current entry (null with *rc 0 or -301).
char* value(COMN_CONTEXT* ctx, INTL_LOCFILE* lf, int* rc) {
  int st = 0;
  char* v = intl_nextvalue(lf, &st);
  // A null value with no error means the entry has no more values. A negative status is kept in
  // ctx->intl_err and becomes COMN_EINTL.
  if (v == nullptr) {
    if (st < 0) ctx->intl_err = st;
    *rc = st < 0 ? COMN_EINTL : 0;
  }
  return v;
}

// Reads the values of one "convertto" entry into cfg.
int read_convertto(COMN_CONTEXT* ctx, comn_loccache* entry, comn_convconfig* cfg,
                   INTL_LOCFILE* lf, char* pathbuf, int pathlen, int* line) {
  // Reads values in this order: the target name, the method, and then the method's own values.
  // Returns 1 or an error code.
  int rc = 0;
  const char* to = value(ctx, lf, &rc);
  if (to == nullptr) return rc != 0 ? rc : COMN_ENOTONAME;
  if (to[0] == '\0') return COMN_ENOTONAME;
  const int tolen = static_cast<int>(std::strlen(to));
  // cfg owns this copy of the name, and comn__convconfig_drop frees it.
  cfg->toname = static_cast<char*>(comn_malloc(static_cast<size_t>(tolen) + 1));
  if (cfg->toname == nullptr) return COMN_NOMEM;
  std::memcpy(cfg->toname, to, static_cast<size_t>(tolen) + 1);
  cfg->tonamelen = tolen;
  if (comn__lookup_id(ctx, COMN_GID_CHARSET, cfg->toname, tolen, &cfg->toid) != 1)
    return COMN_ENOTOID;

  const char* method = value(ctx, lf, &rc);
  if (method == nullptr) return rc != 0 ? rc : COMN_ENOMETHOD;
  if (std::strcmp(method, "table") == 0) {
    cfg->method = 1;
    char ctb[COMN_PATHMAX] = {};
    int r = com__path_charfile(ctx, entry->csname, cfg->toname, "ctb", ctb, sizeof ctb);
    // For "table", the .ctb file must already exist and be readable. The path tried is copied into
    // pathbuf, truncated and terminated. *line is set to 0 so the error names the file rather than
    // a line of the .cfg file.
    if (r != 1 || ::access(ctb, R_OK) != 0) {
      if (pathbuf != nullptr && pathlen > 0) {
        std::strncpy(pathbuf, ctb, static_cast<size_t>(pathlen - 1));
        pathbuf[pathlen - 1] = '\0';
      }
      *line = 0;
      return COMN_ENOCTB;
    }
    const char* mode = value(ctx, lf, &rc);
    if (mode == nullptr) return rc != 0 ? rc : COMN_ENOMATCH;
    if (std::strcmp(mode, "MATCH") == 0) {
      cfg->matchmode = 1;
    } else if (std::strcmp(mode, "BESTGUESS") == 0) {
      cfg->matchmode = 2;
    } else if (std::strcmp(mode, "MNEMONIC") == 0) {
      cfg->matchmode = 3;
    } else {
      return COMN_EBADMATCH;
    }
    const char* repl = value(ctx, lf, &rc);
    if (repl == nullptr) return rc != 0 ? rc : COMN_ENOREPL;
    const size_t digits = std::strlen(repl);
    // More than four bytes do not fit the replacement field.
    if (comn__check_hexadecimal(repl) != 1 || digits > 8) return COMN_EBADHEX;
    // The hex digits form one value that is split into bytes, high byte first. For example, "FFFD"
    // gives repllen 2 and repl {0xFF, 0xFD}.
    const std::uint32_t v = digits == 0 ? 0 : static_cast<std::uint32_t>(std::strtoul(repl, nullptr, 16));
    cfg->repllen = static_cast<std::int32_t>(digits / 2);
    for (int i = 0; i < cfg->repllen; ++i)
      cfg->repl[i] = static_cast<std::uint8_t>(v >> (8 * (cfg->repllen - 1 - i)));
    return 1;
  }
  if (std::strcmp(method, "sys-algorithm") == 0) {
    cfg->method = 2;
    const char* mult = value(ctx, lf, &rc);
    if (mult == nullptr) return rc != 0 ? rc : COMN_ENOMULT;
    const long m = std::strtol(mult, nullptr, 10);
    if (m < 1) return COMN_EBADMULT;
    // The multiplier is clamped to the range 1 to 1000.
    cfg->sysmult = static_cast<std::int32_t>(m > 1000 ? 1000 : m);
    comn_object* from = entry->chardesc != nullptr ? entry->chardesc->csid : nullptr;
    // Returns 0 when comn__get_sys_algo does not report success.
    return comn__get_sys_algo(ctx, from, cfg->toid, &cfg->sysalgo) == 1 ? 1 : 0;
  }
  return COMN_EBADMETHOD;
}

}  // namespace

// Reads the set's conversion configuration into its descriptor's list.
int comn__load_conv_config(COMN_CONTEXT* ctx, comn_loccache* entry, char* pathbuf, int pathlen,
                           int* line) {
  int dummy = 0;
  if (line == nullptr) line = &dummy;
  *line = 0;
  if (entry == nullptr || entry->chardesc == nullptr || entry->csname == nullptr) return 0;
  INTL_LOCFILE lf;
  int r = com__open_charfile(ctx, entry->csname, entry->csname, "cfg", &lf, pathbuf, pathlen);
  if (r != 1) return r;
  // A missing "conversion" section is reported as COMN_ENOCONVSECT.
  r = comn__find_section(ctx, &lf, "conversion", COMN_ENOCONVSECT);
  if (r != COMN_OK) {
    intl_close(&lf);
    return r;
  }
  int st = 0;
  bool first = true;
  bool to_utf8 = false;
  r = 1;
  while (char* e = intl_nextentry(&lf, &st)) {
    // Only "convertto" entries are read; the first entry of any other kind ends the list. If that
    // entry comes first, the error is COMN_ENOCONVERTTO.
    if (std::strcmp(e, "convertto") != 0) {
      if (first) r = COMN_ENOCONVERTTO;
      break;
    }
    first = false;
    *line = lf.lineno;
    auto* cfg = static_cast<comn_convconfig*>(comn_calloc(1, sizeof(comn_convconfig)));
    if (cfg == nullptr) {
      r = COMN_NOMEM;
      break;
    }
    // Each cfg is pushed onto the head of the list before it is read. The list is therefore in
    // reverse file order, and a partly read cfg stays on it when reading fails.
    cfg->next = entry->chardesc->configs;
    entry->chardesc->configs = cfg;
    r = read_convertto(ctx, entry, cfg, &lf, pathbuf, pathlen, line);
    if (r != 1) break;
    if (std::strcmp(cfg->toname, "utf8") == 0) to_utf8 = true;
  }
  if (r == 1 && st < 0) {
    ctx->intl_err = st;
    r = COMN_EINTL;
  }
  if (r == 1 && first) r = COMN_ENOCONVERTTO;
  // Every set other than utf8 must have a conversion to utf8.
  if (r == 1 && std::strcmp(entry->csname, "utf8") != 0 && !to_utf8) {
    *line = 0;
    r = COMN_ENOUTF8;
  }
  // *line is left set only when an entry fails, so it points at the failing entry.
  if (r == 1) *line = 0;
  intl_close(&lf);
  return r;
}

void comn__convtable_drop(comn_convconfig* cfg) {
  if (cfg == nullptr || cfg->table == nullptr) return;
  comn_free(cfg->table->index);
  comn_free(cfg->table->dest);
  comn_free(cfg->table);
  cfg->table = nullptr;
}

void comn__convconfig_drop(comn_convconfig* cfg) {
  if (cfg == nullptr) return;
  comn_free(cfg->toname);
  comn__convtable_drop(cfg);
  comn_free(cfg);
}


namespace {

// Reads the table's entries up to and including the two images.
int read_table_section(COMN_CONTEXT* ctx, comn_convtable* t, INTL_LOCFILE* lf) {
  std::uint32_t imagesize = 0;
  int st = 0;
  while (char* e = intl_nextentry(lf, &st)) {
    int r = 1;
    if (std::strcmp(e, "min_src_len") == 0) {
      r = comn__get_byteval(ctx, lf, &t->minsrc);
    } else if (std::strcmp(e, "max_multiplier") == 0) {
      r = comn__get_byteval(ctx, lf, &t->maxmult);
    } else if (std::strcmp(e, "nindex") == 0) {
      r = comn__get_shortval(ctx, lf, &t->nindex);
    } else if (std::strcmp(e, "ndest") == 0) {
      r = comn__get_shortval(ctx, lf, &t->ndest);
    } else if (std::strcmp(e, "index_size") == 0) {
      r = comn__get_longval(ctx, lf, &t->indexsize);
    } else if (std::strcmp(e, "dest_size") == 0) {
      r = comn__get_longval(ctx, lf, &t->destsize);
    } else if (std::strcmp(e, "image_size") == 0) {
      r = comn__get_longval(ctx, lf, &imagesize);
    } else if (std::strcmp(e, "definition") == 0) {
      // The sizes must agree: the index takes 2 bytes per entry, each destination 8 bytes, and the
      // image must hold both. For example, nindex 256 requires index_size 512.
      if (t->indexsize != 2u * t->nindex || t->destsize != 8u * t->ndest ||
          static_cast<std::uint64_t>(imagesize) <
              static_cast<std::uint64_t>(t->indexsize) + t->destsize ||
          t->nindex == 0 || t->ndest == 0)
        return COMN_ECTBCORRUPT;
      auto* idx = static_cast<std::uint8_t*>(comn_calloc(t->indexsize, 1));
      t->dest = static_cast<std::uint8_t*>(comn_calloc(t->destsize, 1));
      t->index = static_cast<std::uint16_t*>(comn_calloc(t->nindex, sizeof(std::uint16_t)));
      if (idx == nullptr || t->dest == nullptr || t->index == nullptr) {
        // Only idx is freed here. t->dest and t->index stay in t and are freed when
        // comn__load_conv_table calls comn__convtable_drop on the error.
        comn_free(idx);
        return COMN_NOMEM;
      }
      r = comn__get_image(ctx, idx, t->indexsize, lf, 0);
      // The index must end with its entry: a value left over would be lost
      // between the two images.
      int vst = 0;
      if (r == 1 && intl_nextvalue(lf, &vst) != nullptr) r = 0;
      if (r == 1) r = comn__get_image(ctx, t->dest, t->destsize, lf, 1);
      // Each index entry is read big-endian from two bytes: {0x01, 0x02} gives 0x0102.
      for (std::uint32_t i = 0; r == 1 && i < t->nindex; ++i)
        t->index[i] = static_cast<std::uint16_t>((idx[2 * i] << 8) | idx[2 * i + 1]);
      comn_free(idx);
      return r == 1 ? 1 : (r < 0 ? r : COMN_ECTBCORRUPT);
    }
    // Negative results from the value readers are passed on; any other failure means a corrupt
    // table.
    if (r != 1) return r < 0 ? r : COMN_ECTBCORRUPT;
  }
  if (st < 0) {
    ctx->intl_err = st;
    return COMN_EINTL;
  }
  // Reaching the end of the section without a "definition" entry means the table is corrupt.
  return COMN_ECTBCORRUPT;
}

}  // namespace

// Loads the table of a "table" entry from <source set>/<target>.ctb.
int comn__load_conv_table(COMN_CONTEXT* ctx, comn_loccache* entry, comn_convconfig* cfg,
                          char* pathbuf, int pathlen) {
  if (entry == nullptr || cfg == nullptr || entry->csname == nullptr) return 0;
  // A table already loaded is reused, so repeated calls do not read the file again.
  if (cfg->table != nullptr) return 1;
  INTL_LOCFILE lf;
  int r = com__open_charfile(ctx, entry->csname, cfg->toname, "ctb", &lf, pathbuf, pathlen);
  if (r != 1) return r;
  r = comn__find_section(ctx, &lf, "conversion", COMN_ECTBCORRUPT);
  if (r != COMN_OK) {
    intl_close(&lf);
    return r;
  }
  cfg->table = static_cast<comn_convtable*>(comn_calloc(1, sizeof(comn_convtable)));
  r = cfg->table == nullptr ? COMN_NOMEM : read_table_section(ctx, cfg->table, &lf);
  // The close result is checked too; a failed close turns a successful read into COMN_EINTL.
  const int c = intl_close(&lf);
  if (r == 1 && c != 1) {
    ctx->intl_err = c;
    r = COMN_EINTL;
  }
  if (r == 1) {
    // A minsrc of 0 is treated as 1 so that the division below cannot be by zero.
    const int minsrc = cfg->table->minsrc > 0 ? cfg->table->minsrc : 1;
    cfg->tabmult = cfg->table->maxmult;
    if (cfg->matchmode == 3) {
      r = comn__load_mnemonic(ctx);
      // In mnemonic mode the multiplier is mnemmax / minsrc rounded up; for example, mnemmax 6 and
      // minsrc 4 give 2.
      if (r == 1) cfg->tabmult = (ctx->intlstate->mnemmax + minsrc - 1) / minsrc;
    }
  }
  // On any failure the table is dropped, so cfg->table is null again.
  if (r != 1) comn__convtable_drop(cfg);
  return r;
}
