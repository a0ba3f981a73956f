// Making and freeing the records that hang off a connection, and the reset
// of a connection between batches.
#include <cerrno>
#include <cstring>

#include "comnlib/comn_alloc.h"
#include "db_internal.h"
#include "db_compute.h"

namespace {

// Allocates one zero-filled T with comn_calloc, so every link and owned pointer of a new record
// starts zeroed; returns null when the allocation fails.
template <typename T>
T* zalloc() {
  return static_cast<T*>(comn_calloc(1, sizeof(T)));
}

}  // namespace

// Copies `len` bytes of `s` into a new NUL-terminated buffer, or all of `s` up to its terminator
// when `len` is negative. A null `s` is copied as an empty string. For example, ("abcd", 2) gives
// "ab". Returns null on allocation failure without raising an error, so callers raise their own.
char* db__strdup(const char* s, int len) {
  if (!s) s = "";
  std::size_t n = len < 0 ? std::strlen(s) : static_cast<std::size_t>(len);
  auto* p = static_cast<char*>(comn_malloc(n + 1));
  if (!p) return nullptr;
  std::memcpy(p, s, n);
  p[n] = '\0';
  return p;
}

DBPROCESS* dblib::newdbproc() { return zalloc<dbprocess>(); }

dbstring* dblib::strnew() { return zalloc<dbstring>(); }

// Frees every node of the list and each node's data, then returns null so callers can clear their
// pointer with `list = strfree(list)`.
dbstring* dblib::strfree(dbstring* list) {
  while (list) {
    dbstring* next = list->next;
    comn_free(list->data);
    comn_free(list);
    list = next;
  }
  return nullptr;
}

// Returns the last node, or null for an empty list.
dbstring* dblib::strlast(dbstring* list) {
  while (list && list->next) list = list->next;
  return list;
}

// Stores `len` bytes in `node`, reusing its buffer when the buffer is large enough. A `len` of
// zero or less frees the data and returns 1. On allocation failure it marks the connection dead,
// raises DBERR_NOMEM and returns 0; comn_realloc then leaves the old data and length in place.
int dblib::savestr(DBPROCESS* dbproc, dbstring* node, const char* bytes, int len) {
  if (len <= 0) {
    comn_free(node->data);
    node->data = nullptr;
    node->len = 0;
    return 1;
  }
  // node->len serves as the capacity. After storing 10 bytes and then 4, storing 8 reallocates
  // because 8 > 4, even though the buffer still holds 10 bytes.
  if (len > node->len || !node->data) {
    char* p = static_cast<char*>(comn_realloc(node->data, static_cast<std::size_t>(len)));
    if (!p) {
      dbsetdead(dbproc);
      db__raise(dbproc, DBERR_NOMEM, DBSEV_RESOURCE, errno);
      return 0;
    }
    node->data = p;
  }
  // With null `bytes` the buffer is sized and its length set, but its contents are left as they
  // were.
  if (bytes) std::memcpy(node->data, bytes, static_cast<std::size_t>(len));
  node->len = len;
  return 1;
}

dbcolumn* dblib::colnew() { return zalloc<dbcolumn>(); }

// Frees each column's three owned strings before the node itself.
dbcolumn* dblib::colfree(dbcolumn* list) {
  while (list) {
    dbcolumn* next = list->next;
    comn_free(list->control);
    comn_free(list->srcname);
    comn_free(list->texttable);
    comn_free(list);
    list = next;
  }
  return nullptr;
}

// Each value starts zeroed. An `nvalues` of zero or less leaves `values` null while still storing
// the count, and rowfree's loop then runs no times.
dbrow* dblib::rownew(int nvalues) {
  dbrow* r = zalloc<dbrow>();
  if (!r) return nullptr;
  if (nvalues > 0) {
    r->values = static_cast<dbcolvalue*>(comn_calloc(static_cast<std::size_t>(nvalues), sizeof(dbcolvalue)));
    if (!r->values) {
      comn_free(r);
      return nullptr;
    }
  }
  r->nvalues = nvalues;
  return r;
}

// Frees each value's data, then the values array, then the row, for every row reached through
// `next`.
dbrow* dblib::rowfree(dbrow* list) {
  while (list) {
    dbrow* next = list->next;
    for (int i = 0; i < list->nvalues; ++i) comn_free(list->values[i].data);
    comn_free(list->values);
    comn_free(list);
    list = next;
  }
  return nullptr;
}

dboffset* dblib::offnew() { return static_cast<dboffset*>(comn_calloc(1, sizeof(dboffset))); }

dboffset* dblib::offfree(dboffset* list) {
  while (list) {
    dboffset* next = list->next;
    comn_free(list);
    list = next;
  }
  return nullptr;
}

dbmsgrec* dblib::infonew() { return zalloc<dbmsgrec>(); }

// Frees one message record and its strings; it does not follow `next`.
void db__free_msg(dbmsgrec* m) {
  if (!m) return;
  comn_free(m->text);
  comn_free(m->server);
  comn_free(m->proc);
  comn_free(m);
}

dbmsgrec* dblib::infofree(dbmsgrec* list) {
  while (list) {
    dbmsgrec* next = list->next;
    db__free_msg(list);
    list = next;
  }
  return nullptr;
}

dbparam* dblib::paramfree(dbparam* list) {
  while (list) {
    dbparam* next = list->next;
    comn_free(list->data);
    comn_free(list);
    list = next;
  }
  return nullptr;
}

dbnegmsg* dblib::msgnew() { return zalloc<dbnegmsg>(); }

// Frees one message and its whole parameter list, then returns null for the caller to store.
dbnegmsg* dblib::msgfree(dbnegmsg* m) {
  if (m) {
    paramfree(m->params);
    comn_free(m);
  }
  return nullptr;
}

dbtabrec* dbtabfree(dbtabrec* list) {
  while (list) {
    dbtabrec* next = list->next;
    comn_free(list);
    list = next;
  }
  return nullptr;
}

// Drops everything a result set left on the connection, so that the next result set's format
// tokens fill empty lists.
void dblib::tidyproc(DBPROCESS* dbproc) {
  if (!dbproc) return;
  // Only before the first command are the offset list and status cleared; later result sets of a
  // batch keep them.
  if (dbproc->curcmd == 0) {
    dbproc->offsets = offfree(dbproc->offsets);
    dbproc->status = 0;
  }
  dbproc->procid = 0;
  dbproc->curoffset = -1;
  dbproc->columns = colfree(dbproc->columns);
  dbproc->tabnames = dbtabfree(dbproc->tabnames);
  dbproc->retvals = paramfree(dbproc->retvals);
  dbproc->retstatus = 0;
  dbproc->hasretstat = 0;
  altfree(dbproc);
  // The row chain; a separate current row (a compute row, possibly read
  // before any regular row) goes as well.
  if (dbproc->currow && dbproc->currow != dbproc->firstrow &&
      (!dbproc->firstrow || !dbproc->firstrow->next)) {
    rowfree(dbproc->currow);
  }
  rowfree(dbproc->firstrow);
  // All three row pointers are cleared after the frees, since currow and lastrow may point into
  // the chain just released.
  dbproc->firstrow = dbproc->currow = dbproc->lastrow = nullptr;
  dbproc->msgs = infofree(dbproc->msgs);
  dbproc->msgcursor = nullptr;
  dbproc->donestatus = 0;
  dbproc->donecount = 0;
  comn_free(dbproc->orders);
  dbproc->orders = nullptr;
  dbproc->norders = 0;
  db__free_rpcrec(dbproc);
  comn_free(dbproc->rowscratch);
  dbproc->rowscratch = nullptr;
}

// Allocates zeroed memory. On failure it marks the connection dead and raises DBERR_NOMEM with
// errno, but still returns null, so the caller must check the result.
void* db__alloc(DBPROCESS* dbproc, std::size_t size) {
  void* p = comn_calloc(1, size);
  if (!p) {
    dbsetdead(dbproc);
    db__raise(dbproc, DBERR_NOMEM, DBSEV_RESOURCE, errno);
  }
  return p;
}
