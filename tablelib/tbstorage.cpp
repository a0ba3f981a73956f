// The choice of a table's operations by its storage type, where the type is
// decided (the open, tbpset of the type, a template, a binary table's size
// record): the one place that names every storage back end.
#include "tablelib/binary/tbbinary.h"
#include "tablelib/fits/tbfits.h"
#include "tablelib/text/tbtext.h"
#include "tablelib/core/tbstorage.h"
#include "tbintern.h"

namespace tbl {

const StorageOps* storage_of(int type) {
  switch (type) {
    case kRowOrdered: return &kRowOrderedOps;
    case kColOrdered: return &kColOrderedOps;
    case kTextTable: return &kTextOps;
    case kFitsTable: return &kFitsOps;
    default: return nullptr;
  }
}

void set_storage(Table* tp, int type) {
  tp->type = type;
  tp->ops = storage_of(type);
}

}  // namespace tbl
