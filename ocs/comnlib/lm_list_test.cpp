// Tests of the list manager: key folding, every list kind's operations,
// properties, pools and dropping.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "comnlib/lm_list.h"

namespace {

// Integers travel through the lists as data pointers: D packs one and V unpacks it, so expected
// contents can be written as plain numbers.
void* D(std::intptr_t v) { return reinterpret_cast<void*>(v); }
std::intptr_t V(void* p) { return reinterpret_cast<std::intptr_t>(p); }

// Owns one context per test, and the destructor exits it with LM_FORCE. The context test shows
// that this succeeds while lists still hold elements, so tests never drop the lists they make.
struct Ctx {
  lm_context* c = nullptr;
  Ctx() { EXPECT_EQ(lm_initlm(1100, "test context", LM_NULLTERM, &c), LM_OK); }
  ~Ctx() { EXPECT_EQ(lm_exit(c, LM_FORCE), LM_OK); }
  // Allocates a list named "list" of the given kind. A positive tabsize is then set as the 4-byte
  // LM_PROP_TABSIZE property; only the hash tests pass one.
  lm_list* make(int type, int tabsize = 0) {
    lm_list* l = nullptr;
    EXPECT_EQ(lm_list_alloc(c, type, "list", LM_NULLTERM, &l), LM_OK);
    if (tabsize > 0) {
      EXPECT_EQ(lm_list_prop(l, LM_SET, LM_PROP_TABSIZE, &tabsize, 4, nullptr), LM_OK);
    }
    return l;
  }
};

// Collects the data of a linked list from first to last.
std::vector<std::intptr_t> contents(lm_list* l) {
  std::vector<std::intptr_t> out;
  // Valid only for the linked kinds (doubly linked list, queue, stack), whose head is an
  // lm_linkhead. It follows next pointers, so the order checked is the real link order.
  auto* h = static_cast<lm_linkhead*>(l->head);
  for (lm_node* n = h->first; n != nullptr; n = n->next) out.push_back(V(n->data));
  return out;
}

// Traced through the fold: "AB" is padded with 'Z' (0x5A) to one word; "ABCD" is a lone pending
// word added to 0; "ABCDEFGH" pairs two words as (0*37+w1)*37+w2; "ABCDE" adds the pending word,
// then the padded tail.
TEST(LmHash, FoldsKeys) {
  struct Case {
    const char* key;
    int len;
    std::uint32_t want;
  } cases[] = {
      {"", 0, 0},
      {"AB", 2, 0x41425A5Au},
      {"ABCD", 4, 0x41424344u},
      {"ABCDEFGH", 8, 0x41424344u * 37u + 0x45464748u},
      {"ABCDE", 5, 0x41424344u * 37u + 0x455A5A5Au},
  };
  for (const auto& c : cases) {
    // Seeded with 1, so the expected 0 for the empty key proves that the result was written.
    std::uint32_t r = 1;
    EXPECT_EQ(lm___api_key_to_uint(c.key, c.len, &r), LM_OK);
    EXPECT_EQ(r, c.want) << c.key;
  }
  std::uint32_t h = 0;
  EXPECT_EQ(lm__api_key_to_hash2("AB", 2, 1, &h), LM_OK);  // one slot: no division by zero
  EXPECT_EQ(h, 1u);
}

TEST(LmDlink, InsertsAtEveryPositionAndDeletes) {
  Ctx ctx;
  lm_list* l = ctx.make(LM_DLINK);
  void* out = nullptr;
  // On an empty list every position is accepted, even LM_NOVALUE. Each insert makes the new node
  // the list's current element, which is what LM_BEFORE and LM_AFTER below are relative to.
  EXPECT_EQ(lm_list_op(l, LM_INSERT, nullptr, LM_NOVALUE, D(2), &out), LM_OK);
  EXPECT_EQ(V(out), 2);
  EXPECT_EQ(lm_list_op(l, LM_INSERT, nullptr, LM_FIRST, D(1), nullptr), LM_OK);
  EXPECT_EQ(lm_list_op(l, LM_INSERT, nullptr, LM_LAST, D(4), nullptr), LM_OK);
  EXPECT_EQ(lm_list_op(l, LM_INSERT, nullptr, LM_BEFORE, D(3), nullptr), LM_OK);  // before 4
  EXPECT_EQ(lm_list_op(l, LM_INSERT, nullptr, LM_AFTER, D(5), nullptr), LM_OK);   // after 3
  EXPECT_EQ(contents(l), (std::vector<std::intptr_t>{1, 2, 3, 5, 4}));
  // A position that names no place is refused and links nothing.
  EXPECT_EQ(lm_list_op(l, LM_INSERT, nullptr, 99, D(9), nullptr), LM_REFUSED);
  // The refused insert took no node and changed no count.
  EXPECT_EQ(l->props->count, 5);
  EXPECT_EQ(lm_list_op(l, LM_FIRST, nullptr, 0, nullptr, &out), LM_OK);
  EXPECT_EQ(V(out), 1);
  // The cursor is on the head, which has no previous node, so the move is refused and the cursor
  // stays.
  EXPECT_EQ(lm_list_op(l, LM_PREV, nullptr, 0, nullptr, &out), LM_REFUSED);
  EXPECT_EQ(lm_list_op(l, LM_DELETE, nullptr, 0, nullptr, &out), LM_OK);  // head: cursor is new head
  EXPECT_EQ(V(out), 2);
  EXPECT_EQ(lm_list_op(l, LM_NEXT, nullptr, 0, nullptr, &out), LM_OK);
  EXPECT_EQ(lm_list_op(l, LM_DELETE, nullptr, 0, nullptr, &out), LM_OK);  // 3: cursor is 2
  EXPECT_EQ(V(out), 2);
  // The delete left the cursor on the node of 2, so that node's data becomes 7.
  EXPECT_EQ(lm_list_op(l, LM_REPLACE, nullptr, 0, D(7), &out), LM_OK);
  EXPECT_EQ(contents(l), (std::vector<std::intptr_t>{7, 5, 4}));
  // Dropping a non-empty list needs mode 35.
  EXPECT_EQ(lm_list_drop(l, LM_NOVALUE), LM_REFUSED);
  EXPECT_EQ(lm_list_drop(l, 77), LM_REFUSED);
  EXPECT_EQ(lm_list_drop(l, LM_FORCE), LM_OK);
}

TEST(LmQueueStack, DeleteTakesTheFirstElement) {
  Ctx ctx;
  struct Case {
    int type;
    std::vector<std::intptr_t> after;
    std::intptr_t result;
  } cases[] = {{LM_QUEUE, {2, 3}, 2}, {LM_STACK, {2, 1}, 2}};
  // Queues insert at the tail (1,2,3) and stacks at the head (3,2,1); the insert position 0 is
  // ignored. Delete removes the first node and reports the new first node, which is 2 in both
  // cases.
  for (const auto& c : cases) {
    lm_list* l = ctx.make(c.type);
    for (int v = 1; v <= 3; ++v) ASSERT_EQ(lm_list_op(l, LM_INSERT, nullptr, 0, D(v), nullptr), LM_OK);
    void* out = nullptr;
    EXPECT_EQ(lm_list_op(l, LM_DELETE, nullptr, 0, nullptr, &out), LM_OK);
    EXPECT_EQ(V(out), c.result);
    EXPECT_EQ(contents(l), c.after);
    // Search is not one of the operations that queues and stacks accept, so it falls to the
    // refusal.
    EXPECT_EQ(lm_list_op(l, LM_SEARCH, "x", 1, nullptr, nullptr), LM_REFUSED);
  }
}

TEST(LmChash, SharedBucketSearchDeleteAndRehash) {
  Ctx ctx;
  lm_list* l = ctx.make(LM_CHASH, 2000);
  // Find two 2-byte keys that share a bucket.
  static char keys[4096][2];
  int a = -1, b = -1;
  std::vector<int> seen(2000, -1);
  for (int i = 0; i < 4096 && b < 0; ++i) {
    keys[i][0] = static_cast<char>('A' + i / 64);
    keys[i][1] = static_cast<char>(i % 64 + 32);
    std::uint32_t h = 0;
    lm__api_key_to_hash(keys[i], 2, 2000, &h);
    if (seen[h] >= 0) {
      a = seen[h];
      b = i;
    }
    seen[h] = i;
  }
  ASSERT_GE(b, 0);
  // Inserts go to the head of their bucket, so keys[b] ends up in front of keys[a].
  ASSERT_EQ(lm_list_op(l, LM_INSERT, keys[a], 2, D(10), nullptr), LM_OK);
  ASSERT_EQ(lm_list_op(l, LM_INSERT, keys[b], 2, D(20), nullptr), LM_OK);
  void* out = nullptr;
  EXPECT_EQ(lm_list_op(l, LM_SEARCH, keys[a], 2, nullptr, &out), LM_OK);
  EXPECT_EQ(V(out), 10);
  EXPECT_EQ(lm_list_op(l, LM_SEARCH, keys[b], 2, nullptr, &out), LM_OK);
  EXPECT_EQ(V(out), 20);
  EXPECT_EQ(lm_list_op(l, LM_DELETE, keys[b], 2, nullptr, nullptr), LM_OK);  // head of the bucket
  EXPECT_EQ(lm_list_op(l, LM_SEARCH, keys[a], 2, nullptr, &out), LM_OK);
  EXPECT_EQ(V(out), 10);
  EXPECT_EQ(lm_list_op(l, LM_SEARCH, keys[b], 2, nullptr, &out), LM_NOTFOUND);
  // After the table is set to 3 buckets, keys[a] must still be found, and the property must read
  // back 3 in 4 bytes.
  int size = 3;
  EXPECT_EQ(lm_list_prop(l, LM_SET, LM_PROP_TABSIZE, &size, 4, nullptr), LM_OK);
  EXPECT_EQ(lm_list_op(l, LM_SEARCH, keys[a], 2, nullptr, &out), LM_OK);
  int got = 0, len = 0;
  EXPECT_EQ(lm_list_prop(l, LM_GET, LM_PROP_TABSIZE, &got, 4, &len), LM_OK);
  EXPECT_EQ(got, 3);
  EXPECT_EQ(len, 4);
}

TEST(LmDhash, FullTableRefusesAndDeletedSlotIsReused) {
  Ctx ctx;
  lm_list* l = ctx.make(LM_DHASH, 3);
  const char* keys[] = {"k1", "k2", "k3", "k4"};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(lm_list_op(l, LM_INSERT, keys[i], 2, D(i + 1), nullptr), LM_OK);
  // The probe visits every one of the 3 slots and finds each one used, so the insert is refused.
  EXPECT_EQ(lm_list_op(l, LM_INSERT, keys[3], 2, D(4), nullptr), LM_REFUSED);
  EXPECT_EQ(lm_list_op(l, LM_DELETE, keys[1], 2, nullptr, nullptr), LM_OK);
  // Insert skips only used slots, so k4 takes the slot that k2's delete marked deleted.
  EXPECT_EQ(lm_list_op(l, LM_INSERT, keys[3], 2, D(4), nullptr), LM_OK);
  void* out = nullptr;
  // LM_NULLTERM resolves to strlen, which is 2, so this is the same key that was inserted with
  // length 2.
  EXPECT_EQ(lm_list_op(l, LM_SEARCH, keys[3], LM_NULLTERM, nullptr, &out), LM_OK);
  EXPECT_EQ(V(out), 4);
  EXPECT_EQ(lm_list_op(l, LM_SEARCH, keys[1], 2, nullptr, &out), LM_NOTFOUND);
  int size = 2;  // fewer slots than elements: refused, table kept
  EXPECT_EQ(lm_list_prop(l, LM_SET, LM_PROP_TABSIZE, &size, 4, nullptr), LM_REFUSED);
  size = 7;
  EXPECT_EQ(lm_list_prop(l, LM_SET, LM_PROP_TABSIZE, &size, 4, nullptr), LM_OK);
  // After growing to 7 slots, each remaining key is found again.
  for (int i : {0, 2, 3}) EXPECT_EQ(lm_list_op(l, LM_SEARCH, keys[i], 2, nullptr, nullptr), LM_OK);
}

// Global because the print routine receives only the data and the properties, with nothing for the
// test's own state.
std::vector<std::intptr_t> g_seen;
int record(void* data, lm_props*) {
  g_seen.push_back(V(data));
  return V(data) == 2 ? 0 : 1;  // stops after 2
}

TEST(LmProps, PropertiesPrintAndPool) {
  Ctx ctx;
  lm_list* l = ctx.make(LM_DLINK);
  int v = 0, len = 0;
  EXPECT_EQ(lm_list_prop(l, LM_SET, LM_PROP_TYPE, &v, 4, &len), LM_OK);  // get only
  EXPECT_EQ(v, LM_DLINK);
  EXPECT_EQ(lm_list_prop(l, LM_GET, LM_PROP_TABSIZE, &v, 4, &len), LM_REFUSED);  // not a hash
  char name[5] = {};
  // 4 bytes cannot hold "list" and its NUL, so the call is refused and len reports the 5 bytes
  // needed.
  EXPECT_EQ(lm_list_prop(l, LM_GET, LM_PROP_NAME, name, 4, &len), LM_REFUSED);
  EXPECT_EQ(len, 5);
  EXPECT_EQ(lm_list_prop(l, LM_GET, LM_PROP_NAME, name, 5, &len), LM_OK);
  EXPECT_STREQ(name, "list");
  v = -1;
  // A negative pool size is refused; 4 and then 1 are both accepted and show in npool.
  EXPECT_EQ(lm_list_prop(l, LM_SET, LM_PROP_POOLSIZE, &v, 4, nullptr), LM_REFUSED);
  v = 4;
  EXPECT_EQ(lm_list_prop(l, LM_SET, LM_PROP_POOLSIZE, &v, 4, nullptr), LM_OK);
  EXPECT_EQ(l->npool, 4);
  v = 1;
  EXPECT_EQ(lm_list_prop(l, LM_SET, LM_PROP_POOLSIZE, &v, 4, nullptr), LM_OK);
  EXPECT_EQ(l->npool, 1);
  for (int i = 1; i <= 3; ++i) lm_list_op(l, LM_INSERT, nullptr, LM_LAST, D(i), nullptr);
  // The linked-list walk refuses when no print routine is set.
  EXPECT_EQ(lm_list_op(l, LM_PRINTALL, nullptr, 0, nullptr, nullptr), LM_REFUSED);  // no routine
  LM_PRINTFN fn = record;
  EXPECT_EQ(lm_list_prop(l, LM_SET, LM_PROP_PRINT, &fn, sizeof fn, nullptr), LM_OK);
  // The walk stops as soon as the routine returns 0, which happens at 2, so 3 is never visited.
  // The count still reads 3.
  EXPECT_EQ(lm_list_op(l, LM_PRINTALL, nullptr, 0, nullptr, nullptr), LM_OK);
  EXPECT_EQ(g_seen, (std::vector<std::intptr_t>{1, 2}));
  EXPECT_EQ(lm_list_prop(l, LM_GET, LM_PROP_COUNT, &v, 4, &len), LM_OK);
  EXPECT_EQ(v, 3);
}

// The operations by list type, called as lm_list_op calls them: a linked
// list's cursor is the caller's node and is written back, the list's own
// current element stays where it was.
TEST(LmTypeOps, LinkedListWithTheCallersCursor) {
  Ctx ctx;
  lm_list* l = ctx.make(LM_DLINK);
  void* out = nullptr;
  for (int v : {1, 2, 3})
    ASSERT_EQ(lm___api_dlink_op(l, LM_INSERT, nullptr, LM_LAST, D(v), &out), LM_OK);
  lm_node* mine = static_cast<lm_linkhead*>(l->head)->first;  // the node of 1
  lm_node* current = l->current;                              // the node of 3
  // The insert runs relative to the caller's node (1), not the list's current node (3). The new
  // node is written back into mine, and l->current stays on 3.
  ASSERT_EQ(lm___api_dlink_op(l, LM_INSERT, &mine, LM_AFTER, D(9), &out), LM_OK);
  EXPECT_EQ(V(out), 9);
  EXPECT_EQ(V(mine->data), 9);  // the cursor moved to the new node
  EXPECT_EQ(l->current, current);
  EXPECT_EQ(contents(l), (std::vector<std::intptr_t>{1, 9, 2, 3}));
  // Deleting the node of 9 through mine moves the caller's cursor to its previous node, 1, which
  // is also the reported result.
  ASSERT_EQ(lm___api_dlink_op(l, LM_DELETE, &mine, 0, nullptr, &out), LM_OK);
  EXPECT_EQ(V(out), 1);  // the deleted node's previous one
  EXPECT_EQ(contents(l), (std::vector<std::intptr_t>{1, 2, 3}));
  // Search is not a linked-list operation.
  EXPECT_EQ(lm___api_dlink_op(l, LM_SEARCH, nullptr, 0, nullptr, &out), LM_REFUSED);
}

// True when the node is one of the list's.
bool linked(lm_list* l, const lm_node* node) {
  for (lm_node* n = static_cast<lm_linkhead*>(l->head)->first; n != nullptr; n = n->next)
    if (n == node) return true;
  return false;
}

// The caller's cursor on the list's current element: a delete through it
// moves both, with or without room in the pool for the freed node, and the
// next delete through the list's own cursor deletes a node of the list.
TEST(LmTypeOps, DeleteThroughTheCallersCursorOnTheCurrentElement) {
  // The same steps are run without a pool and with a pool of 4.
  for (int pool : {0, 4}) {
    SCOPED_TRACE(pool);
    Ctx ctx;
    lm_list* l = ctx.make(LM_DLINK);
    ASSERT_EQ(lm_list_prop(l, LM_SET, LM_PROP_POOLSIZE, &pool, 4, nullptr), LM_OK);
    for (int v : {1, 2, 3}) ASSERT_EQ(lm_list_op(l, LM_INSERT, nullptr, LM_LAST, D(v), nullptr), LM_OK);
    lm_node* mine = static_cast<lm_linkhead*>(l->head)->last;
    ASSERT_EQ(mine, l->current);
    void* out = nullptr;
    // mine and l->current are both on 3. The delete moves the caller's cursor to the previous
    // node, 2, and because the list's current element was the deleted node, it moves to 2 as well.
    ASSERT_EQ(lm_list_op(l, LM_DELETE, &mine, 0, nullptr, &out), LM_OK);
    EXPECT_EQ(V(out), 2);
    EXPECT_TRUE(linked(l, mine));
    EXPECT_TRUE(linked(l, l->current));
    // The list's own cursor is on 2, so this delete removes 2 and reports its previous node, 1.
    ASSERT_EQ(lm_list_op(l, LM_DELETE, nullptr, 0, nullptr, &out), LM_OK);
    EXPECT_EQ(V(out), 1);
    EXPECT_EQ(contents(l), (std::vector<std::intptr_t>{1}));
    EXPECT_EQ(l->props->count, 1);
    EXPECT_TRUE(linked(l, l->current));
    // The caller's cursor is now on a node no longer in the list: refused.
    if (pool > 0) {
      // This check runs only with a pool, where the node of 2 is kept and is no longer marked
      // linked.
      EXPECT_EQ(lm_list_op(l, LM_DELETE, &mine, 0, nullptr, &out), LM_REFUSED);
    }
    EXPECT_EQ(contents(l), (std::vector<std::intptr_t>{1}));
  }
}

TEST(LmTypeOps, HashTablesQueuesAndStacks) {
  Ctx ctx;
  const char* keys[] = {"zor_a", "zor_b", "zor_c"};
  for (int type : {LM_CHASH, LM_DHASH}) {
    lm_list* l = ctx.make(type, 7);
    // Both table kinds take the same arguments, so one loop exercises either operation.
    auto op = type == LM_CHASH ? lm___api_chash_op : lm___api_dhash_op;
    for (int i = 0; i < 3; ++i)
      ASSERT_EQ(op(l, LM_INSERT, keys[i], LM_NULLTERM, D(i + 1), nullptr), LM_OK) << type;
    void* out = nullptr;
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(op(l, LM_SEARCH, keys[i], LM_NULLTERM, nullptr, &out), LM_OK) << type;
      EXPECT_EQ(V(out), i + 1);
    }
    EXPECT_EQ(op(l, LM_DELETE, "zor_b", LM_NULLTERM, nullptr, nullptr), LM_OK);
    EXPECT_EQ(op(l, LM_SEARCH, "zor_b", LM_NULLTERM, nullptr, &out), LM_NOTFOUND);
    // Search checks every slot on its probe, so the deleted slot left by zor_b does not hide
    // zor_c.
    EXPECT_EQ(op(l, LM_SEARCH, "zor_c", LM_NULLTERM, nullptr, &out), LM_OK);
    EXPECT_EQ(V(out), 3);
    EXPECT_EQ(l->props->count, 2);
  }
  struct {
    int type;
    int (*op)(lm_list*, int, void*, void**);
    std::intptr_t peek;
  } lines[] = {{LM_QUEUE, lm___api_queue_op, 1}, {LM_STACK, lm___api_stack_op, 3}};
  for (auto& c : lines) {
    lm_list* l = ctx.make(c.type);
    // The queue holds 1,2,3 and the stack 3,2,1, so a peek at the first node gives 1 and 3.
    for (int v : {1, 2, 3}) ASSERT_EQ(c.op(l, LM_INSERT, D(v), nullptr), LM_OK);
    void* out = nullptr;
    EXPECT_EQ(c.op(l, LM_PEEK, nullptr, &out), LM_OK);
    EXPECT_EQ(V(out), c.peek);
    // Replace is not among the queue and stack operations.
    EXPECT_EQ(c.op(l, LM_REPLACE, D(5), &out), LM_REFUSED);
  }
}

TEST(LmBytes, SettingDataFreesTheOldCopy) {
  char* data = nullptr;
  int len = 0;
  // Gives data an existing copy, so the first case below must release it.
  ASSERT_EQ(lm__api_setdata("zor_first", LM_NULLTERM, 0, &data, &len), LM_OK);
  struct {
    const char* text;
    int len, withnul;
    int rc;
    const char* want;
    int wantlen;
  } cases[] = {
      {"zor_second", LM_NULLTERM, 0, LM_OK, "zor_second", 10},
      {"zor_third", 3, 1, LM_OK, "zor", 4},
      {"", 0, 0, LM_OK, "", 0},
  };
  // With withnul set, the 3 bytes "zor" are stored with a NUL and the length is 4. The empty text
  // yields length 0.
  for (auto c : cases) {
    // The old copy is freed (the sanitizer build reports a leak otherwise).
    ASSERT_EQ(lm__api_prop_setdata(c.text, c.len, c.withnul, &data, &len), c.rc);
    EXPECT_STREQ(data, c.want);
    EXPECT_EQ(len, c.wantlen);
  }
  EXPECT_EQ(lm__api_prop_setdata(nullptr, 3, 0, &data, &len), LM_REFUSED);
  EXPECT_EQ(data, nullptr);  // the old copy went all the same
  // A null destination is refused.
  EXPECT_EQ(lm__api_prop_setdata("x", 1, 0, nullptr, &len), LM_REFUSED);
}

TEST(LmContext, RefusalsAndExit) {
  lm_context* c = nullptr;
  ASSERT_EQ(lm_initlm(0, "c", 1, &c), LM_OK);
  lm_list* l = nullptr;
  // Both of these types, the unknown type 42 and a null context are refused.
  EXPECT_EQ(lm_list_alloc(c, LM_DHASH0, "x", 1, &l), LM_REFUSED);
  EXPECT_EQ(lm_list_alloc(c, LM_QUEUE0, "x", 1, &l), LM_REFUSED);
  EXPECT_EQ(lm_list_alloc(c, 42, "x", 1, &l), LM_REFUSED);
  EXPECT_EQ(lm_list_alloc(nullptr, LM_DLINK, "x", 1, &l), LM_REFUSED);
  // LM_NOVALUE as the type gives a doubly linked list.
  ASSERT_EQ(lm_list_alloc(c, LM_NOVALUE, "x", 1, &l), LM_OK);
  EXPECT_EQ(l->props->type, LM_DLINK);
  lm_list_op(l, LM_INSERT, nullptr, 0, D(1), nullptr);
  // The list still holds an element, so an exit without LM_FORCE is refused. A null context is
  // refused even when forced.
  EXPECT_EQ(lm_exit(c, LM_NOVALUE), LM_REFUSED);
  EXPECT_EQ(lm_exit(nullptr, LM_FORCE), LM_REFUSED);
  EXPECT_EQ(lm_exit(c, LM_FORCE), LM_OK);
}

}  // namespace
