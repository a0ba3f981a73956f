// Checks of the table and column pointers at the public routines: a
// caller's bad handle gives a VOS error, never a crash, and a table whose
// change failed takes no more calls.
#pragma once

#include <string>

#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "tablelib/core/tbstorage.h"
#include "tablelib/core/tbtypes.h"
#include "vos/error.h"

namespace tbl {

// Every public routine that reads or changes a table passes here first:
// once a change of the table has failed, each call raises that failure
// again (see tbtchk).
inline void need_table(const Table* tp, const char* who) {
  if (tp == nullptr) vos::error(kErrGeneral, std::string(who) + ":  null table pointer");
  if (file_open(tp)) tbtchk(tp);
}

inline void need_column(const Column* cp, const char* who) {
  if (cp == nullptr) vos::error(kErrGeneral, std::string(who) + ":  null column pointer");
}

}  // namespace tbl
