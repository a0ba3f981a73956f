// Table parameters: sizes and kinds of a table read by numeric code.
#include <algorithm>
#include <string>

#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "tablelib/core/tables.h"
#include "tablelib/core/tbstorage.h"
#include "tbcheck.h"
#include "vos/error.h"
#include "vos/files.h"
#include "vos/format.h"

namespace tbl {

// Reads one table parameter.
int tbpsta(Table* tp, int code) {
  need_table(tp, "tbpsta");
  switch (code) {
    case kParAllocRowLen: return (tbrlen(tp, kParAllocRowLen) + 1) / 2;
    case kParAllocRows: return tp->allrows;
    case kParType: return tp->type;
    case kParMaxPar: return tp->maxpar;
    case kParMaxCols: return tp->maxcols;
    case kParAllocRowLenChars: return tbrlen(tp, kParAllocRowLenChars);
    case kParSubtype: return tp->subtype;
    case kParRows: return tp->rowsel ? tp->nselrows : tp->nrows;
    case kParCols: return tp->colsel ? tp->nselcols : tp->ncols;
    case kParRowLen: return (tbrlen(tp, kParRowLen) + 1) / 2;
    case kParNPar: return tbhcnt(tp);
    case kParRowLenChars: return tbrlen(tp, kParRowLenChars);
    case kParVersion: return tp->version;
    case kParBufSize:
      if (!tp->opened) tbterr(tp, kErrNotOpen, "table must be open to get buffer size");
      if (ops_of(tp) != nullptr && ops_of(tp)->buffer_size != nullptr)
        return ops_of(tp)->buffer_size(tp);
      return static_cast<int>(vos::fstati(tp->fd, vos::F_BUFSIZE));
    case kParDataSize: return tp->opened ? tbtszd(tp) : 0;
    default: tbterr(tp, kErrGetCode, "unknown parameter for tbpsta");
  }
}

// A row length in chars by parameter code: allocated (kParAllocRowLen,
// kParAllocRowLenChars) or used (kParRowLen, kParRowLenChars); with a
// column selector the selected columns' total, whatever the code.
int tbrlen(Table* tp, int code) {
  if (tp->colsel) {
    long long sum = 0;
    const int n = std::min(tp->nselcols, static_cast<int>(tp->selcols.size()));
    for (int k = 0; k < n; ++k) {
      const Column* cp = tp->selcols[k] != nullptr ? tp->selcols[k]->column : nullptr;
      if (cp != nullptr) sum += cp->length;
    }
    return sum > 2147483647LL ? 2147483647 : static_cast<int>(sum);
  }
  switch (code) {
    case kParAllocRowLen:
    case kParAllocRowLenChars: return tp->allrowlen;
    case kParRowLen:
    case kParRowLenChars: return tp->rowlen;
    default: return 0;
  }
}

// Size of the table's data in chars.
int tbtszd(Table* tp) {
  const long long n = static_cast<long long>(tbpsta(tp, kParRows)) * tbrlen(tp, kParRowLen);
  return n > 2147483647LL ? 2147483647 : static_cast<int>(n);
}

}  // namespace tbl
