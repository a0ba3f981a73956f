// The operations of a table's storage type (tablelib/core/tbstorage.h), for the
// routines of the core that call through them, and the choice of them by
// the storage type.
#pragma once

#include <string>

#include "tablelib/core/tberrors.h"
#include "tablelib/core/tbstorage.h"
#include "tablelib/core/tbtypes.h"
#include "vos/error.h"

namespace tbl {

// The table of operations of a storage type (kRowOrdered .. kFitsTable);
// null for any other type.  The one place that knows every back end.
const StorageOps* storage_of(int type);

// Gives the table a storage type and that type's operations.
void set_storage(Table* tp, int type);

// The table's operations: those it holds for its type, or, for a
// descriptor that holds none of its type (made without an open, as tests
// make them, or damaged), those of its type.  Null for a type no back end
// serves.
inline const StorageOps* ops_of(const Table* tp) {
  const StorageOps* o = held_ops(tp);
  return o != nullptr ? o : storage_of(tp->type);
}

// The table's operations; "<who>:  table type is messed up" when there are
// none.
inline const StorageOps& storage(const Table* tp, const char* who) {
  const StorageOps* o = ops_of(tp);
  if (o == nullptr) vos::error(kErrTableType, std::string(who) + ":  table type is messed up");
  return *o;
}

}  // namespace tbl
