// The comma-separated storage type of the tests (csv_ops.cpp), which
// registers itself when its folder's library is linked.
#pragma once

#include "tablelib/core/tbstorage.h"

namespace csvtest {

// Its table of operations.
extern const tbl::StorageOps kCsvOps;

}  // namespace csvtest
