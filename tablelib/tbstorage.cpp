// The choice of a table's operations by its storage type, where the type is
// decided (the open, tbpset of the type, a template, a binary table's size
// record): the one place that names every storage back end.
#include <string>

#include "tablelib/binary/tbbinary.h"
#include "tablelib/fits/tbfits.h"
#include "tablelib/text/tbtext.h"
#include "tablelib/core/tbstorage.h"
#include "tbintern.h"
#include "vos/error.h"

namespace tbl {

namespace {

// The storage types: one line each.
const StorageOps* const kStorages[] = {
    &kRowOrderedOps,
    &kColOrderedOps,
    &kTextOps,
    &kFitsOps,
};

// The storage types, each table checked once, at the first choice.
const auto& storages() {
  static const bool checked = [] {
    for (const StorageOps* o : kStorages) check_operations(*o);
    return true;
  }();
  (void)checked;
  return kStorages;
}

}  // namespace

void check_operations(const StorageOps& o) {
  if (const char* name = missing_operation(o))
    vos::error(kErrTableType, "storage type " + std::to_string(o.type) +
                                  " lacks the operation `" + name + "' the core calls");
}

const StorageOps* storage_of(int type) {
  for (const StorageOps* o : storages())
    if (o->type == type) return o;
  return nullptr;
}

void set_storage(Table* tp, int type) {
  tp->type = type;
  tp->ops = storage_of(type);
}

}  // namespace tbl
