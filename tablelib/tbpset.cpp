// Table parameters: sizes and kinds of a table set by numeric code; the
// storage type of a table before its file is made.
#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "tablelib/core/tables.h"
#include "tablelib/core/tbcheck.h"
#include "tbintern.h"
#include "vos/error.h"
#include "vos/files.h"
#include "vos/format.h"

namespace tbl {

// Sets one table parameter.
void tbpset(Table* tp, int code, int value) {
  need_table(tp, "tbpset");
  switch (code) {
    case kParAllocRowLen: tbcchg(tp, 2 * value); break;
    case kParIncreaseRowLen: tbcchg(tp, tp->allrowlen + 2 * value); break;
    case kParAllocRowLenChars: tbcchg(tp, value); break;
    case kParAllocRows: tbrchg(tp, value); break;
    case kParIncreaseRows: tbrchg(tp, tp->allrows + value); break;
    case kParType: {
      const StorageOps* want = storage_of(value);
      if (want == nullptr)
        tbterr(tp, kErrGeneral,
                   vos::sprintf_max(255, "tbpset:  %d is not a valid table type", value));
      if (tp->opened) tbterr(tp, kErrTypeAfterOpen, "can't specify table type after opening table");
      // A storage chosen by the name alone is neither left nor chosen here.
      const StorageOps* now = ops_of(tp);
      if (now == nullptr || now->named_only || want->named_only) return;
      set_storage(tp, value);
      break;
    }
    case kParMaxPar: tbtchs(tp, value, -1, -1, -1); break;
    case kParMaxCols: tbtchs(tp, -1, value, -1, -1); break;
    case kParSubtype:
      if (ops_of(tp) != nullptr && ops_of(tp)->set_subtype != nullptr)
        ops_of(tp)->set_subtype(tp, value);
      break;
    case kParIoAdvice:
      if (!tp->opened) tbterr(tp, kErrNotOpen, "table must be open to set I/O advice");
      tbtfst(tp, vos::F_ADVICE, value);
      break;
    default: tbterr(tp, kErrSetCode, "invalid option for tbpset");
  }
}

}  // namespace tbl
