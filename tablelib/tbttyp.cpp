// A table's storage type: its recognition by the table's name and file
// (tbttyp), and the choice of the type's operations where the type is
// decided (the open, tbpset of the type, a template, a binary table's size
// record), from the list of storage types, checked whole.  The storage
// types are those the back ends' folders register (listed_storages, made
// by tablelib/CMakeLists.txt) and those a program adds (register_storage);
// no type is named here.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "tablelib/core/tables.h"
#include "tablelib/core/tbstorage.h"
#include "tbintern.h"
#include "vos/error.h"

namespace tbl {

namespace {

// The storage types, in the order they are asked to recognise a table:
// the tree's, then those a program added; each table checked once, at the
// first choice after it was added.
const std::vector<const StorageOps*>& storages() {
  static auto& all = *new std::vector<const StorageOps*>;  // never destroyed, as atexit() may open
  static std::size_t added = 0;
  const auto& extra = registered_storages();
  if (all.empty() || added != extra.size()) {
    std::vector<const StorageOps*> next;
    for (const auto* list : {&listed_storages(), &extra}) {
      for (const StorageOps* o : *list) {
        check_operations(*o);
        check_distinct(next, *o);
        next.push_back(o);
      }
    }
    all = std::move(next);
    added = extra.size();
  }
  return all;
}

}  // namespace

const StorageOps* storage_of(int type) {
  for (const StorageOps* o : storages())
    if (o->type == type) return o;
  return nullptr;
}

void set_storage(Table* tp, int type) {
  const bool changed = type != tp->type;
  tp->type = type;
  tp->ops = storage_of(type);
  // A table not yet made holds, of its columns' back-end data, only what a
  // template of its type gave them: none of it stays for another type.
  if (changed && !tp->opened)
    for (auto& c : tp->cols) c->store.reset();
}

void check_kept(const Table* tp, const Column* cp, const BackendData& kept, const StorageOps& to) {
  if (is_stream_name(tp->name)) return;
  try {
    kept.check_kept(to);
  } catch (const vos::Error& e) {
    tbcerr(tp, cp, e.code(), e.message());
  }
}

namespace {

// The storage type of the table name (see tbttyp), its file's first bytes
// read into `buf` or through `start`.
int recognise(std::string_view name, int& exists, unsigned char* buf, vos::FileStart* start) {
  exists = 1;
  for (const StorageOps* o : storages())
    if (names_claim_name(*o, name) || (o->claims_name != nullptr && o->claims_name(name)))
      return o->type;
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
  const TypeBytes b = type_bytes(fname, buf, start);
  if (b.count < 0) exists = 0;
  for (const StorageOps* o : storages()) {
    if (names_claim_file(*o, fname) ||
        (b.count < 0 ? o->claims_new != nullptr && o->claims_new(fname)
                     : o->claims_file != nullptr && o->claims_file(fname, b.bytes, b.count)))
      return o->type;
  }
  for (const StorageOps* o : storages())
    if (b.count < 0 ? o->claims_other_new : o->claims_other_files) return o->type;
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
// file kept open in `start` for the table's open.
int tbttyp(std::string_view name, int& exists, vos::FileStart& start) {
  return recognise(name, exists, nullptr, &start);
}

}  // namespace tbl
