// List manager: the numbered operations on each kind of list, key hashing
// and rehashing.
#include <cstring>
#include <optional>

#include "comnlib/comn_alloc.h"
#include "comnlib/lm_list.h"

// Folds a key to 32 bits: 4-byte big-endian words combined in pairs with
// the multiplier 37, a last partial word padded on the right with 'Z'.
int lm___api_key_to_uint(const void* key, int len, std::uint32_t* result) {
  if (result == nullptr) return LM_REFUSED;
  const auto* b = static_cast<const std::uint8_t*>(key);
  std::uint32_t acc = 0;
  std::uint32_t pending = 0;
  bool has_pending = false;
  int i = 0;
  if (b == nullptr) len = 0;
  for (; i + 4 <= len; i += 4) {
    std::uint32_t w = (std::uint32_t{b[i]} << 24) | (std::uint32_t{b[i + 1]} << 16) |
                      (std::uint32_t{b[i + 2]} << 8) | b[i + 3];
    if (!has_pending) {
      pending = w;
      has_pending = true;
    } else {
      acc = (acc * 37u + pending) * 37u + w;
      has_pending = false;
    }
  }
  if (i < len) {
    std::uint32_t w = 0;
    for (int k = 0; k < 4; ++k) w = (w << 8) | (i + k < len ? b[i + k] : 90u);
    if (has_pending) acc = acc * 37u + pending;
    acc = acc * 37u + w;
  } else if (has_pending) {
    acc = acc * 37u + pending;
  }
  *result = acc;
  return LM_OK;
}

// The fold modulo the table size.
int lm__api_key_to_hash(const void* key, int len, int size, std::uint32_t* result) {
  std::uint32_t f = 0;
  if (size < 1 || lm___api_key_to_uint(key, len, &f) != LM_OK) return LM_REFUSED;
  *result = f % static_cast<std::uint32_t>(size);
  return LM_OK;
}

// (7 times the fold) modulo (size - 1), plus 1; 1 for a table of one slot.
int lm__api_key_to_hash2(const void* key, int len, int size, std::uint32_t* result) {
  std::uint32_t f = 0;
  if (size < 1 || lm___api_key_to_uint(key, len, &f) != LM_OK) return LM_REFUSED;
  *result = size == 1 ? 1u : (7u * f) % static_cast<std::uint32_t>(size - 1) + 1u;
  return LM_OK;
}

namespace {

bool key_given(const void* key, int len) { return key != nullptr && len != LM_NOVALUE; }

// Resolves a -9 key length; -1 for an unusable key.
int key_length(const void* key, int len) {
  if (key == nullptr) return -1;
  if (len == LM_NULLTERM) return static_cast<int>(std::strlen(static_cast<const char*>(key)));
  return len < 0 ? -1 : len;
}

bool same_key(const lm_node* n, const void* key, int len) {
  return n->keylen == len && (len == 0 || std::memcmp(n->key, key, static_cast<size_t>(len)) == 0);
}

// Result of a successful operation: the current element's data.
int done(void** dataout, const lm_node* cur) {
  if (dataout != nullptr) *dataout = cur != nullptr ? cur->data : nullptr;
  return LM_OK;
}

// ---- doubly linked lists, queues and stacks --------------------------------

void unlink_node(lm_linkhead* h, lm_node* n) {
  if (n->prev != nullptr) n->prev->next = n->next; else h->first = n->next;
  if (n->next != nullptr) n->next->prev = n->prev; else h->last = n->prev;
  n->prev = n->next = nullptr;
}

int walk(lm_list* l, lm_node* first, LM_PRINTFN fn) {
  if (fn == nullptr) return LM_REFUSED;
  for (lm_node* n = first; n != nullptr; n = n->next)
    if (fn(n->data, l->props) == 0) break;
  return LM_OK;
}

}  // namespace

// One operation on a linked list; `cursor` is the caller's node or null.
int lm___api_dlink_op(lm_list* l, int op, lm_node** cursor, int pos, void* data,
                      void** dataout) {
  auto* h = static_cast<lm_linkhead*>(l->head);
  lm_node* cur = (cursor != nullptr && *cursor != nullptr) ? *cursor : l->current;
  switch (op) {
    case LM_INSERT: {
      if (h->first != nullptr && pos != LM_FIRST && pos != LM_LAST &&
          !((pos == LM_BEFORE || pos == LM_AFTER) && cur != nullptr))
        return LM_REFUSED;
      lm_node* n = nullptr;
      if (lm__get_dlinknode(l, &n) != LM_OK) return LM_NOMEM;
      n->data = data;
      n->mark = LM_MARK_LINKED;
      if (h->first == nullptr) {
        h->first = h->last = n;
      } else if (pos == LM_FIRST || (pos == LM_BEFORE && cur == h->first)) {
        n->next = h->first;
        h->first->prev = n;
        h->first = n;
      } else if (pos == LM_LAST || (pos == LM_AFTER && cur == h->last)) {
        n->prev = h->last;
        h->last->next = n;
        h->last = n;
      } else if (pos == LM_BEFORE) {
        n->prev = cur->prev;
        n->next = cur;
        cur->prev->next = n;
        cur->prev = n;
      } else {
        n->next = cur->next;
        n->prev = cur;
        cur->next->prev = n;
        cur->next = n;
      }
      l->props->count++;
      cur = n;
      break;
    }
    case LM_DELETE: {
      // A caller's cursor on a node no longer linked (pooled) deletes nothing.
      if (cur == nullptr || cur->mark != LM_MARK_LINKED) return LM_REFUSED;
      lm_node* nc = cur->prev;
      const bool head = cur == h->first;
      unlink_node(h, cur);
      if (head) nc = h->first;
      l->props->count--;
      // Deleted through the caller's cursor, the node may be the list's own
      // current element too: that moves with it, never stays on a freed node.
      if (l->current == cur) l->current = nc;
      lm__free_dlinknode(l, cur);
      cur = nc;
      break;
    }
    case LM_REPLACE:
      if (cur == nullptr) return LM_REFUSED;
      cur->data = data;
      break;
    case LM_NEXT:
      if (cur == nullptr || cur->next == nullptr) return LM_REFUSED;
      cur = cur->next;
      break;
    case LM_PREV:
      if (cur == nullptr || cur->prev == nullptr) return LM_REFUSED;
      cur = cur->prev;
      break;
    case LM_PEEK:
    case LM_FIRST:
      cur = h->first;
      break;
    case LM_LAST:
      cur = h->last;
      break;
    case LM_PRINT:
      if (l->props->print == nullptr || cur == nullptr) return LM_REFUSED;
      l->props->print(cur->data, l->props);
      break;
    case LM_PRINTALL:
      if (walk(l, h->first, l->props->print) != LM_OK) return LM_REFUSED;
      break;
    case LM_APPLY: {
      LM_PRINTFN fn = nullptr;
      std::memcpy(&fn, &data, sizeof fn);
      if (walk(l, h->first, fn) != LM_OK) return LM_REFUSED;
      break;
    }
    default:
      return LM_REFUSED;
  }
  if (cursor != nullptr && *cursor != nullptr) *cursor = cur; else l->current = cur;
  return done(dataout, cur);
}

namespace {

// Insert at the head (a stack) or the tail (a queue); delete the first
// element; peek, print and apply as a linked list does.
int line_op(lm_list* l, int op, int insert_at, void* data, void** dataout) {
  switch (op) {
    case LM_INSERT:
      return lm___api_dlink_op(l, op, nullptr, insert_at, data, dataout);
    case LM_DELETE:
      l->current = static_cast<lm_linkhead*>(l->head)->first;
      return lm___api_dlink_op(l, op, nullptr, 0, data, dataout);
    case LM_PEEK:
    case LM_PRINT:
    case LM_PRINTALL:
    case LM_APPLY:
      return lm___api_dlink_op(l, op, nullptr, 0, data, dataout);
    default:
      return LM_REFUSED;
  }
}

}  // namespace

int lm___api_queue_op(lm_list* l, int op, void* data, void** dataout) {
  return line_op(l, op, LM_LAST, data, dataout);
}

int lm___api_stack_op(lm_list* l, int op, void* data, void** dataout) {
  return line_op(l, op, LM_FIRST, data, dataout);
}

// ---- chained hash tables ----------------------------------------------------

// The node of the key's bucket whose key has the same length and bytes;
// null when there is none.
lm_node* lm___api_chash_search(lm_chash* h, const void* key, int len) {
  std::uint32_t b = 0;
  if (h->hash(key, len, h->nbuckets, &b) != LM_OK) return nullptr;
  for (lm_node* n = h->buckets[b]; n != nullptr; n = n->next)
    if (same_key(n, key, len)) return n;
  return nullptr;
}

namespace {

// The start both hash tables share.  *len: the key's length (-1 without a
// key).  A keyed search, delete, replace or print makes the node with the
// key current.  Nothing to go on; else the operation's answer: 0 for a key
// of bad length, LM_NOTFOUND when no node has the key.
template <typename Table>
std::optional<int> keyed_start(lm_list* l, Table* h, lm_node* (*find)(Table*, const void*, int),
                               int op, const void* key, int keylen, int* len) {
  const bool haskey = key_given(key, keylen);
  *len = haskey ? key_length(key, keylen) : -1;
  if (haskey && *len < 0) return LM_REFUSED;
  if (haskey && (op == LM_SEARCH || op == LM_DELETE || op == LM_REPLACE || op == LM_PRINT)) {
    lm_node* n = find(h, key, *len);
    if (n == nullptr) return LM_NOTFOUND;
    l->current = n;
  }
  return std::nullopt;
}

}  // namespace

int lm___api_chash_op(lm_list* l, int op, const void* key, int keylen, void* data,
                      void** dataout) {
  auto* h = static_cast<lm_chash*>(l->head);
  const bool haskey = key_given(key, keylen);
  int len = -1;
  if (std::optional<int> r = keyed_start(l, h, lm___api_chash_search, op, key, keylen, &len)) return *r;
  lm_node* cur = l->current;
  switch (op) {
    case LM_INSERT: {
      if (!haskey) return LM_REFUSED;
      std::uint32_t b = 0;
      if (h->hash(key, len, h->nbuckets, &b) != LM_OK) return LM_REFUSED;
      lm_node* n = nullptr;
      if (lm__get_dlinknode(l, &n) != LM_OK) return LM_NOMEM;
      n->key = key;
      n->keylen = len;
      n->data = data;
      n->mark = LM_MARK_USED;
      n->next = h->buckets[b];
      if (n->next != nullptr) n->next->prev = n;
      h->buckets[b] = n;
      l->props->count++;
      l->current = n;
      break;
    }
    case LM_SEARCH:
      if (!haskey) return LM_REFUSED;
      break;
    case LM_DELETE: {
      if (cur == nullptr) return LM_REFUSED;
      std::uint32_t b = 0;
      h->hash(cur->key, cur->keylen, h->nbuckets, &b);
      if (cur->prev != nullptr) cur->prev->next = cur->next; else h->buckets[b] = cur->next;
      if (cur->next != nullptr) cur->next->prev = cur->prev;
      l->current = cur->prev != nullptr ? cur->prev : cur->next;
      l->props->count--;
      lm__free_dlinknode(l, cur);
      break;
    }
    case LM_REPLACE:
      if (cur == nullptr) return LM_REFUSED;
      cur->data = data;
      break;
    case LM_PRINT:
      if (cur == nullptr || l->props->print == nullptr) return LM_REFUSED;
      l->props->print(cur->data, l->props);
      break;
    case LM_PRINTALL:
    case LM_APPLY: {
      LM_PRINTFN fn = l->props->print;
      if (op == LM_APPLY) std::memcpy(&fn, &data, sizeof fn);
      if (fn == nullptr) return LM_REFUSED;
      for (int i = 0; i < h->nbuckets; ++i) {
        if (op == LM_PRINTALL)
          for (lm_node* n = h->buckets[i]; n != nullptr; n = n->next)
            if (fn(const_cast<void*>(n->key), l->props) == 0) return done(dataout, l->current);
        for (lm_node* n = h->buckets[i]; n != nullptr; n = n->next)
          if (fn(n->data, l->props) == 0) return done(dataout, l->current);
      }
      break;
    }
    default:
      return LM_REFUSED;
  }
  return done(dataout, l->current);
}

// ---- open-addressing hash tables --------------------------------------------

namespace {

int dhash_first(lm_dhash* h, const void* key, int len) {
  std::uint32_t a = 0, b = 0;
  if (h->hash1(key, len, h->nslots, &a) != LM_OK || h->hash2(key, len, h->nslots, &b) != LM_OK)
    return -1;
  return static_cast<int>((static_cast<std::uint64_t>(a) + b) % static_cast<std::uint32_t>(h->nslots));
}

}  // namespace

// The used slot whose key has the same length and bytes, probed from the
// key's first probe over every slot; null when there is none.
lm_node* lm___api_dhash_search(lm_dhash* h, const void* key, int len) {
  int s = dhash_first(h, key, len);
  if (s < 0) return nullptr;
  for (int i = 0; i < h->nslots; ++i) {
    lm_node* n = &h->slots[(s + i) % h->nslots];
    if (n->mark == LM_MARK_USED && same_key(n, key, len)) return n;
  }
  return nullptr;
}

int lm___api_dhash_op(lm_list* l, int op, const void* key, int keylen, void* data,
                      void** dataout) {
  auto* h = static_cast<lm_dhash*>(l->head);
  const bool haskey = key_given(key, keylen);
  int len = -1;
  if (std::optional<int> r = keyed_start(l, h, lm___api_dhash_search, op, key, keylen, &len)) return *r;
  lm_node* cur = l->current;
  switch (op) {
    case LM_INSERT: {
      if (!haskey) return LM_REFUSED;
      int s = dhash_first(h, key, len);
      if (s < 0) return LM_REFUSED;
      for (int i = 0; i < h->nslots; ++i) {
        lm_node* n = &h->slots[(s + i) % h->nslots];
        if (n->mark == LM_MARK_USED) continue;
        n->key = key;
        n->keylen = len;
        n->data = data;
        n->mark = LM_MARK_USED;
        l->props->count++;
        l->current = n;
        return done(dataout, n);
      }
      return LM_REFUSED;
    }
    case LM_SEARCH:
      if (!haskey) return LM_REFUSED;
      break;
    case LM_DELETE:
      if (cur == nullptr || cur->mark != LM_MARK_USED) return LM_REFUSED;
      l->props->count--;
      cur->key = nullptr;
      cur->keylen = 0;
      cur->data = nullptr;
      cur->mark = LM_MARK_DELETED;
      l->current = nullptr;
      break;
    case LM_REPLACE:
      if (cur == nullptr || cur->mark != LM_MARK_USED) return LM_REFUSED;
      cur->data = data;
      break;
    case LM_PRINT:
      if (cur == nullptr || l->props->print == nullptr) return LM_REFUSED;
      l->props->print(cur->data, l->props);
      break;
    case LM_PRINTALL:
    case LM_APPLY: {
      LM_PRINTFN fn = l->props->print;
      if (op == LM_APPLY) std::memcpy(&fn, &data, sizeof fn);
      if (fn == nullptr) return LM_REFUSED;
      if (op == LM_PRINTALL)
        for (int i = 0; i < h->nslots; ++i)
          if (h->slots[i].mark == LM_MARK_USED &&
              fn(const_cast<void*>(h->slots[i].key), l->props) == 0)
            return done(dataout, l->current);
      for (int i = 0; i < h->nslots; ++i)
        if (h->slots[i].mark == LM_MARK_USED && fn(h->slots[i].data, l->props) == 0) break;
      break;
    }
    default:
      return LM_REFUSED;
  }
  return done(dataout, l->current);
}

// Runs one numbered operation on a list, dispatched on its type.
int lm_list_op(lm_list* list, int op, const void* key, int keylen, void* data, void** dataout) {
  if (list == nullptr || list->mark != LM_MARK_VALID || list->props == nullptr) return LM_REFUSED;
  switch (list->props->type) {
    case LM_DLINK: {
      auto* cursor = const_cast<lm_node**>(static_cast<lm_node* const*>(key));
      return lm___api_dlink_op(list, op, cursor, keylen, data, dataout);
    }
    case LM_CHASH:
      return lm___api_chash_op(list, op, key, keylen, data, dataout);
    case LM_DHASH0:
    case LM_DHASH:
      return lm___api_dhash_op(list, op, key, keylen, data, dataout);
    case LM_QUEUE0:
    case LM_QUEUE:
      return lm___api_queue_op(list, op, data, dataout);
    case LM_STACK:
      return lm___api_stack_op(list, op, data, dataout);
    default:
      return LM_REFUSED;
  }
}

// Moves every node of a chained table into a new table of `size` buckets.
int lm___chash_rehash(lm_list* list, int size) {
  auto* h = static_cast<lm_chash*>(list->head);
  auto** nb = static_cast<lm_node**>(comn_calloc(static_cast<size_t>(size), sizeof(lm_node*)));
  if (nb == nullptr) return LM_NOMEM;
  for (int i = 0; i < h->nbuckets; ++i) {
    lm_node* n = h->buckets[i];
    while (n != nullptr) {
      lm_node* nx = n->next;
      std::uint32_t b = 0;
      h->hash(n->key, n->keylen, size, &b);
      n->prev = nullptr;
      n->next = nb[b];
      if (nb[b] != nullptr) nb[b]->prev = n;
      nb[b] = n;
      n = nx;
    }
  }
  comn_free(h->buckets);
  h->buckets = nb;
  h->nbuckets = size;
  list->props->tabsize = size;
  return LM_OK;
}

// Re-inserts every used slot into a new table of `size` slots; the old
// table is kept when one does not fit.
int lm___dhash_rehash(lm_list* list, int size) {
  auto* h = static_cast<lm_dhash*>(list->head);
  auto* ns = static_cast<lm_node*>(comn_calloc(static_cast<size_t>(size), sizeof(lm_node)));
  if (ns == nullptr) return LM_NOMEM;
  for (int i = 0; i < size; ++i) ns[i].mark = LM_MARK_VALID;
  lm_dhash nh = *h;
  nh.slots = ns;
  nh.nslots = size;
  for (int i = 0; i < h->nslots; ++i) {
    const lm_node& o = h->slots[i];
    if (o.mark != LM_MARK_USED) continue;
    int s = dhash_first(&nh, o.key, o.keylen);
    bool placed = false;
    for (int k = 0; s >= 0 && k < size && !placed; ++k) {
      lm_node* n = &ns[(s + k) % size];
      if (n->mark == LM_MARK_USED) continue;
      *n = o;
      n->prev = n->next = nullptr;
      placed = true;
    }
    if (!placed) {
      comn_free(ns);
      return LM_REFUSED;
    }
  }
  comn_free(h->slots);
  h->slots = ns;
  h->nslots = size;
  list->current = nullptr;
  list->props->tabsize = size;
  return LM_OK;
}
