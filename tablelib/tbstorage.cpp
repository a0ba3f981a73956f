// The choice of a table's operations by its storage type, where the type is
// decided (the open, tbpset of the type, a template, a binary table's size
// record), and the recognition of a table's storage type by its name and
// file (tbttyp): the one place that names every storage back end.
#include <array>
#include <string>
#include <string_view>

#include "tablelib/binary/tbbinary.h"
#include "tablelib/fits/tbfits.h"
#include "tablelib/text/tbtext.h"
#include "tablelib/core/tables.h"
#include "tablelib/core/tbstorage.h"
#include "tbintern.h"
#include "vos/error.h"

namespace tbl {

namespace {

// The storage types, one line each, in the order they are asked to
// recognise a table: a new table no other claims by its name is
// row-ordered, a file no other claims a text table's.
const StorageOps* const kStorages[] = {
    &kFitsOps,
    &kRowOrderedOps,
    &kColOrderedOps,
    &kTextOps,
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

namespace {

// The storage type of the table name (see tbttyp), its file's first bytes
// read into `buf` or through `look`.
int recognise(std::string_view name, int& exists, unsigned char* buf, vos::Look* look) {
  exists = 1;
  for (const StorageOps* o : storages())
    if (o->claims_name != nullptr && o->claims_name(name)) return o->type;
  if (name.empty()) {
    exists = 0;
    return 0;
  }
  // The file name: the name itself, unless it ends in a bracket group.
  std::string parsed;
  std::string_view fname = name;
  if (name.back() == ']') {
    std::string br;
    int hdu = -1;
    tbparse(name, parsed, br, kSzPath, hdu);
    fname = parsed;
  }
  const TypeBytes b = type_bytes(fname, buf, look);
  if (b.count < 0) exists = 0;
  for (const StorageOps* o : storages()) {
    if (b.count < 0 ? o->claims_new != nullptr && o->claims_new(fname)
                    : o->claims_file != nullptr && o->claims_file(b.bytes, b.count))
      return o->type;
  }
  return 0;
}

}  // namespace

// Storage type of the table name (0 for an empty name); exists := 1 when the
// file (or the name with ".tab") can be opened, or the name is a stream.
int tbttyp(std::string_view name, int& exists) {
  std::array<unsigned char, kTypeBytes> buf{};
  return recognise(name, exists, buf.data(), nullptr);
}

// The same, the file's first bytes read as one of its readers, and the
// file kept open in `look` for the table's open.
int tbttyp(std::string_view name, int& exists, vos::Look& look) {
  return recognise(name, exists, nullptr, &look);
}

}  // namespace tbl
