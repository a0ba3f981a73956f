// List manager: contexts, list allocation and dropping, properties, the
// spare-node pool and the byte-copy helpers.
#include "comnlib/lm_list.h"

#include <cstring>

#include "comnlib/comn_alloc.h"

namespace {

// The check level from which a context asks for parameter checks.
constexpr int kParamChecks = 1100;

template <typename T>
T* zalloc() {
  return static_cast<T*>(comn_calloc(1, sizeof(T)));
}

// Frees every node of a NULL-terminated chain linked through `next`.
void free_chain(lm_node* n) {
  while (n != nullptr) {
    lm_node* nx = n->next;
    comn_free(n);
    n = nx;
  }
}

bool valid_list(const lm_list* l) {
  return l != nullptr && l->mark == LM_MARK_VALID && l->props != nullptr;
}

}  // namespace

// The structure of each list type, made when the list is made.  Each
// answers LM_OK, LM_REFUSED or LM_NOMEM; what a failed one made stays in
// the list for the type's drop routine to free.

// The head of a doubly linked list.
int lm___api_dlink_init(lm_list* l) {
  auto* h = zalloc<lm_linkhead>();
  if (h == nullptr) return LM_NOMEM;
  h->mark = LM_MARK_VALID;
  l->head = h;
  return LM_OK;
}

// A queue and a stack are linked lists taken at one end.
int lm___api_queue_init(lm_list* l) { return lm___api_dlink_init(l); }
int lm___api_stack_init(lm_list* l) { return lm___api_dlink_init(l); }

// The bucket array of a chained hash table (the table-size property's
// count of buckets, at least 1).
int lm__api_chash_init(lm_list* l) {
  const int size = l->props->tabsize;
  if (size < 1) return LM_REFUSED;
  auto* h = zalloc<lm_chash>();
  if (h == nullptr) return LM_NOMEM;
  h->buckets = static_cast<lm_node**>(comn_calloc(size, sizeof(lm_node*)));
  if (h->buckets == nullptr) {
    comn_free(h);
    return LM_NOMEM;
  }
  h->nbuckets = size;
  h->hash = lm__api_key_to_hash;
  h->mark = LM_MARK_VALID;
  l->head = h;
  return LM_OK;
}

// The slot array of an open-addressing hash table, every slot empty.
int lm__api_dhash_init(lm_list* l) {
  const int size = l->props->tabsize;
  if (size < 1) return LM_REFUSED;
  auto* h = zalloc<lm_dhash>();
  if (h == nullptr) return LM_NOMEM;
  h->slots = static_cast<lm_node*>(comn_calloc(size, sizeof(lm_node)));
  if (h->slots == nullptr) {
    comn_free(h);
    return LM_NOMEM;
  }
  for (int i = 0; i < size; ++i) h->slots[i].mark = LM_MARK_VALID;
  h->nslots = size;
  h->hash1 = lm__api_key_to_hash;
  h->hash2 = lm__api_key_to_hash2;
  h->mark = LM_MARK_VALID;
  l->head = h;
  return LM_OK;
}

// Makes the structure of a new list by its type; a chained table gets its
// pool of spare nodes too.
int lm___api_list_init(lm_list* l) {
  switch (l->props->type) {
    case LM_DLINK: return lm___api_dlink_init(l);
    case LM_QUEUE: return lm___api_queue_init(l);
    case LM_STACK: return lm___api_stack_init(l);
    case LM_CHASH: {
      const int r = lm__api_chash_init(l);
      return r == LM_OK ? lm__api_dlink_mpool_init(l, 0) : r;
    }
    case LM_DHASH: return lm__api_dhash_init(l);
    default: return LM_REFUSED;
  }
}

// Each type's drop frees its structure head with every node it holds.
void lm___api_dlink_drop(lm_list* l) {
  auto* h = static_cast<lm_linkhead*>(l->head);
  free_chain(h->first);
  h->mark = LM_MARK_FREED;
  comn_free(h);
  l->head = nullptr;
}

void lm___api_queue_drop(lm_list* l) { lm___api_dlink_drop(l); }
void lm___api_stack_drop(lm_list* l) { lm___api_dlink_drop(l); }

void lm__api_chash_drop(lm_list* l) {
  auto* h = static_cast<lm_chash*>(l->head);
  for (int i = 0; i < h->nbuckets; ++i) free_chain(h->buckets[i]);
  comn_free(h->buckets);
  h->mark = LM_MARK_FREED;
  comn_free(h);
  l->head = nullptr;
}

void lm__api_dhash_drop(lm_list* l) {
  auto* h = static_cast<lm_dhash*>(l->head);
  comn_free(h->slots);
  h->mark = LM_MARK_FREED;
  comn_free(h);
  l->head = nullptr;
}

namespace {

// Frees the structure of a list by its type, and its pool of spare nodes
// (which every type's nodes come from).
void drop_structure(lm_list* l) {
  if (l->head != nullptr) {
    switch (l->props->type) {
      case LM_CHASH: lm__api_chash_drop(l); break;
      case LM_DHASH: lm__api_dhash_drop(l); break;
      case LM_QUEUE: lm___api_queue_drop(l); break;
      case LM_STACK: lm___api_stack_drop(l); break;
      default: lm___api_dlink_drop(l); break;
    }
  }
  free_chain(l->pool);
  l->pool = nullptr;
  l->npool = 0;
}

void free_list_record(lm_list* l) {
  if (l->props != nullptr) {
    comn_free(l->props->name);
    l->props->mark = LM_MARK_FREED;
    comn_free(l->props);
  }
  l->mark = LM_MARK_FREED;
  comn_free(l);
}

}  // namespace

// Length of a text (strlen when len is -9) and the size it needs with or
// without its NUL; LM_REFUSED for a null text or a bad length.
int lm___api_reallength(const char* text, int len, int withnul, int* lenout, int* sizeout) {
  if (text == nullptr) return LM_REFUSED;
  if (len == LM_NULLTERM) len = static_cast<int>(std::strlen(text));
  if (len < 0) return LM_REFUSED;
  if (lenout != nullptr) *lenout = len;
  if (sizeout != nullptr) *sizeout = len + (withnul ? 1 : 0);
  return LM_OK;
}

// Copies a text (and its NUL when asked) into buf when it fits; the size
// needed goes to sizeout either way.  LM_OK copied, LM_REFUSED not.
int lm__api_cp_bytes(const char* text, int len, int withnul, char* buf, int bufsize,
                     int* sizeout) {
  int n = 0;
  int size = 0;
  if (lm___api_reallength(text, len, withnul, &n, &size) != LM_OK) return LM_REFUSED;
  if (sizeout != nullptr) *sizeout = size;
  if (buf == nullptr || size > bufsize) return LM_REFUSED;
  std::memcpy(buf, text, static_cast<size_t>(n));
  if (withnul) buf[n] = '\0';
  return LM_OK;
}

int lm__api_prop_cpbytes(const char* text, int len, int withnul, char* buf, int bufsize,
                         int* sizeout) {
  return lm__api_cp_bytes(text, len, withnul, buf, bufsize, sizeout);
}

// Copies a text into a new allocation (always NUL-ended so it can be
// printed; lenout excludes the NUL unless withnul).  LM_OK, LM_REFUSED or
// LM_NOMEM.
int lm__api_setdata(const char* text, int len, int withnul, char** out, int* lenout) {
  int n = 0;
  if (out == nullptr || lm___api_reallength(text, len, withnul, &n, nullptr) != LM_OK) return LM_REFUSED;
  auto* p = static_cast<char*>(comn_malloc(static_cast<size_t>(n) + 1));
  if (p == nullptr) return LM_NOMEM;
  std::memcpy(p, text, static_cast<size_t>(n));
  p[n] = '\0';
  *out = p;
  if (lenout != nullptr) *lenout = n + (withnul ? 1 : 0);
  return LM_OK;
}

// As lm__api_setdata, freeing the previous allocation first.
int lm__api_prop_setdata(const char* text, int len, int withnul, char** out, int* lenout) {
  if (out == nullptr) return LM_REFUSED;
  comn_free(*out);
  *out = nullptr;
  return lm__api_setdata(text, len, withnul, out, lenout);
}

int lm___pchk_list_alloc(lm_context* ctx, const char* name) {
  return (ctx != nullptr && name != nullptr) ? 1 : 0;
}

int lm___api_listalloc_fail() { return LM_REFUSED; }

// Keeps the check level a context is made with; a level of 1100 or more
// asks for parameter checks.  1 when it does, else 0.  The check flag of
// the context stays 0 (lm_list_alloc checks a list's name only when it is
// 1).
int lm___pchk_init(lm_private* priv, int checklevel) {
  priv->checklevel = checklevel;
  return checklevel >= kParamChecks ? 1 : 0;
}

// Makes a context and its private record with the defaults (list type 13,
// table size 10, pool size 0), marked as being built.  LM_OK, else
// LM_REFUSED with what was made freed (lm___api_init_fail).
int lm___api_init(int checklevel, lm_context** ctx) {
  auto* c = zalloc<lm_context>();
  if (c == nullptr) return LM_REFUSED;
  c->mark = LM_MARK_NEW;
  c->priv = zalloc<lm_private>();
  if (c->priv == nullptr) return lm___api_init_fail(c);
  c->priv->mark = LM_MARK_VALID;
  c->priv->deftype = LM_DLINK;
  c->priv->deftabsize = 10;
  c->priv->defpoolsize = 0;
  lm___pchk_init(c->priv, checklevel);
  *ctx = c;
  return LM_OK;
}

// Frees what was made of a context that could not be made whole: its
// name, its private record and the context.  LM_REFUSED.
int lm___api_init_fail(lm_context* ctx) {
  if (ctx != nullptr) {
    comn_free(ctx->name);
    comn_free(ctx->priv);
    comn_free(ctx);
  }
  return LM_REFUSED;
}

// Makes a list-manager context with the default type 13, table size 10
// and pool size 0.  LM_OK; LM_NOMEM when the name cannot be copied;
// LM_REFUSED otherwise.
int lm_initlm(int checklevel, const char* name, int namelen, lm_context** ctx) {
  if (ctx == nullptr) return LM_REFUSED;
  *ctx = nullptr;
  lm_context* c = nullptr;
  if (lm___api_init(checklevel, &c) != LM_OK) return LM_REFUSED;
  if (name != nullptr) {
    int r = lm__api_setdata(name, namelen, namelen == LM_NULLTERM, &c->name, &c->namelen);
    if (r != LM_OK) {
      lm___api_init_fail(c);
      return r == LM_NOMEM ? LM_NOMEM : LM_REFUSED;
    }
  }
  c->check = 0;
  c->mark = LM_MARK_VALID;
  *ctx = c;
  return LM_OK;
}

// Drops every list (unless mode is -99999 and lists remain) and frees the
// context.  LM_OK, or LM_REFUSED.
int lm_exit(lm_context* ctx, int mode) {
  if (ctx == nullptr || ctx->mark != LM_MARK_VALID) return LM_REFUSED;
  if (mode == LM_NOVALUE && ctx->lists != nullptr) return LM_REFUSED;
  while (ctx->lists != nullptr) {
    int r = lm_list_drop(ctx->lists, LM_FORCE);
    if (r != LM_OK) return r;
  }
  comn_free(ctx->name);
  ctx->name = nullptr;
  ctx->namelen = 0;
  ctx->priv->mark = LM_MARK_FREED;
  comn_free(ctx->priv);
  ctx->mark = LM_MARK_FREED;
  comn_free(ctx);
  return LM_OK;
}

// Makes a list of `type` (-99999: the context's default).  Types other
// than 13, 14, 16, 18 and 19 are refused (LM_REFUSED).
int lm_list_alloc(lm_context* ctx, int type, const char* name, int namelen, lm_list** list) {
  if (list != nullptr) *list = nullptr;
  if (ctx == nullptr || ctx->mark != LM_MARK_VALID || list == nullptr) return LM_REFUSED;
  if (ctx->check == 1 && lm___pchk_list_alloc(ctx, name) != LM_OK) return LM_REFUSED;
  if (type == LM_NOVALUE) type = ctx->priv->deftype;
  if (type != LM_DLINK && type != LM_CHASH && type != LM_DHASH && type != LM_QUEUE &&
      type != LM_STACK)
    return lm___api_listalloc_fail();
  auto* l = zalloc<lm_list>();
  if (l == nullptr) return LM_NOMEM;
  l->mark = LM_MARK_NEW;
  l->props = zalloc<lm_props>();
  if (l->props == nullptr) {
    comn_free(l);
    return LM_NOMEM;
  }
  lm_props* p = l->props;
  p->mark = LM_MARK_VALID;
  p->type = type;
  p->tabsize = ctx->priv->deftabsize;
  p->poolsize = type == LM_DHASH ? 0 : ctx->priv->defpoolsize;
  p->ctx = ctx;
  if (name != nullptr) {
    int r = lm__api_setdata(name, namelen, namelen == LM_NULLTERM, &p->name, &p->namelen);
    if (r != LM_OK) {
      free_list_record(l);
      return r;
    }
  }
  int r = lm___api_list_init(l);
  if (r != LM_OK) {
    drop_structure(l);
    free_list_record(l);
    return r;
  }
  l->mark = LM_MARK_VALID;
  l->next = ctx->lists;
  ctx->lists = l;
  ctx->priv->nlists++;
  ctx->priv->last = l;
  ctx->priv->lastname = p->name;
  *list = l;
  return LM_OK;
}

// Drops a list: mode -99999 only when empty, 35 always; other modes are
// refused (LM_REFUSED).
int lm_list_drop(lm_list* list, int mode) {
  if (!valid_list(list)) return LM_REFUSED;
  if (mode != LM_NOVALUE && mode != LM_FORCE) return LM_REFUSED;
  if (mode == LM_NOVALUE && list->props->count > 0) return LM_REFUSED;
  lm_context* ctx = list->props->ctx;
  drop_structure(list);
  if (ctx != nullptr) {
    for (lm_list** pp = &ctx->lists; *pp != nullptr; pp = &(*pp)->next) {
      if (*pp == list) {
        *pp = list->next;
        ctx->priv->nlists--;
        break;
      }
    }
    if (ctx->priv->last == list) {
      ctx->priv->last = ctx->lists;
      ctx->priv->lastname = ctx->lists != nullptr ? ctx->lists->props->name : nullptr;
    }
  }
  free_list_record(list);
  return LM_OK;
}

// Takes a pooled node, or makes one.  LM_OK or LM_NOMEM.
int lm__get_dlinknode(lm_list* list, lm_node** node) {
  lm_node* n = list->pool;
  if (n != nullptr) {
    list->pool = n->next;
    list->npool--;
    std::memset(n, 0, sizeof *n);
  } else {
    n = static_cast<lm_node*>(comn_calloc(1, sizeof(lm_node)));
    if (n == nullptr) return LM_NOMEM;
  }
  n->mark = LM_MARK_NEW;
  *node = n;
  return LM_OK;
}

// Returns a node to the pool while it holds fewer than the pool size,
// else frees it.
int lm__free_dlinknode(lm_list* list, lm_node* node) {
  if (node == nullptr) return LM_REFUSED;
  if (list->npool < list->props->poolsize) {
    std::memset(node, 0, sizeof *node);
    node->mark = LM_MARK_POOLED;
    node->next = list->pool;
    list->pool = node;
    list->npool++;
  } else {
    comn_free(node);
  }
  return LM_OK;
}

// Adds pool-size minus `from` fresh nodes to the pool.  LM_OK or LM_NOMEM.
int lm__api_dlink_mpool_init(lm_list* list, int from) {
  for (int i = from; i < list->props->poolsize; ++i) {
    auto* n = static_cast<lm_node*>(comn_calloc(1, sizeof(lm_node)));
    if (n == nullptr) return LM_NOMEM;
    n->mark = LM_MARK_VALID;
    n->next = list->pool;
    list->pool = n;
    list->npool++;
  }
  return LM_OK;
}

// Frees pooled nodes from the head: all when `size` equals the pool-size
// property, else size minus the property (never more than the pool holds).
int lm__api_dlink_mpool_drop(lm_list* list, int size) {
  int n = size == list->props->poolsize ? list->npool : size - list->props->poolsize;
  while (n-- > 0 && list->pool != nullptr) {
    lm_node* x = list->pool;
    list->pool = x->next;
    list->npool--;
    comn_free(x);
  }
  return LM_OK;
}

namespace {

int put_int(void* value, int v, int* lenout) {
  if (value == nullptr) return LM_REFUSED;
  std::memcpy(value, &v, sizeof v);
  if (lenout != nullptr) *lenout = static_cast<int>(sizeof v);
  return LM_OK;
}

template <typename P>
int put_ptr(void* value, P p, int* lenout) {
  if (value == nullptr) return LM_REFUSED;
  std::memcpy(value, &p, sizeof p);
  if (lenout != nullptr) *lenout = static_cast<int>(sizeof p);
  return LM_OK;
}

int get_int(const void* value, int* v) {
  if (value == nullptr) return LM_REFUSED;
  std::memcpy(v, value, sizeof *v);
  return LM_OK;
}

}  // namespace

// Gets (33), sets (34) or resets (35) a property of a list.
int lm_list_prop(lm_list* list, int action, int prop, void* value, int valuelen, int* lenout) {
  if (!valid_list(list)) return LM_REFUSED;
  if (action != LM_GET && action != LM_SET && action != LM_RESET) return LM_REFUSED;
  lm_props* p = list->props;
  lm_private* pv = p->ctx != nullptr ? p->ctx->priv : nullptr;
  switch (prop) {
    case LM_PROP_TYPE:
      return put_int(value, p->type, lenout);
    case LM_PROP_COUNT:
      return put_int(value, p->count, lenout);
    case LM_PROP_CONTEXT:
      return put_ptr(value, p->ctx, lenout);
    case LM_PROP_NAME:
      if (p->name == nullptr) return LM_REFUSED;
      return lm__api_prop_cpbytes(p->name, LM_NULLTERM, 1, static_cast<char*>(value), valuelen,
                                  lenout);
    case LM_PROP_TABSIZE: {
      if (p->type != LM_CHASH && p->type != LM_DHASH) return LM_REFUSED;
      if (action == LM_GET) return put_int(value, p->tabsize, lenout);
      int size = pv != nullptr ? pv->deftabsize : 10;
      if (action == LM_SET && get_int(value, &size) != LM_OK) return LM_REFUSED;
      if (size < 1) return LM_REFUSED;
      if (p->type == LM_DHASH && size < p->count) return LM_REFUSED;
      if (size == p->tabsize) return LM_OK;
      return p->type == LM_CHASH ? lm___chash_rehash(list, size) : lm___dhash_rehash(list, size);
    }
    case LM_PROP_POOLSIZE: {
      if (action == LM_GET) return put_int(value, p->poolsize, lenout);
      int size = pv != nullptr ? pv->defpoolsize : 0;
      if (action == LM_SET && get_int(value, &size) != LM_OK) return LM_REFUSED;
      if (size < 0) return LM_REFUSED;
      const int old = p->poolsize;
      p->poolsize = size;
      if (size > old) return lm__api_dlink_mpool_init(list, list->npool);
      if (size < old) return lm__api_dlink_mpool_drop(list, old);
      return LM_OK;
    }
    case LM_PROP_PRINT:
      if (action == LM_GET) return put_ptr(value, p->print, lenout);
      if (action == LM_RESET) {
        p->print = nullptr;
        return LM_OK;
      }
      if (value == nullptr) return LM_REFUSED;
      std::memcpy(&p->print, value, sizeof p->print);
      return LM_OK;
    case LM_PROP_COMPARE:
      if (action == LM_GET) return put_ptr(value, p->compare, lenout);
      if (action == LM_RESET) {
        p->compare = nullptr;
        return LM_OK;
      }
      if (value == nullptr) return LM_REFUSED;
      std::memcpy(&p->compare, value, sizeof p->compare);
      return LM_OK;
    default:
      return LM_REFUSED;
  }
}
