// English texts of the DB client error numbers, from the list in dblib.h.
#include "db_errtext.h"

#include <iterator>

#include "dblib/dblib.h"

namespace {

const char* const kTexts[] = {
#define DB_ERRTEXT_ENTRY(name, number, text) text,
    DB_CLIENT_ERRORS(DB_ERRTEXT_ENTRY)
#undef DB_ERRTEXT_ENTRY
};

// The table is indexed by number less DBERR_UNUSED: the list must run
// without a gap.
constexpr int kNumbers[] = {
#define DB_ERRTEXT_NUMBER(name, number, text) number,
    DB_CLIENT_ERRORS(DB_ERRTEXT_NUMBER)
#undef DB_ERRTEXT_NUMBER
};
constexpr bool without_gap() {
  for (int i = 0; i < static_cast<int>(std::size(kNumbers)); ++i)
    if (kNumbers[i] != DBERR_UNUSED + i) return false;
  return true;
}
static_assert(without_gap(), "DB_CLIENT_ERRORS must list 20000, 20001, ... in order");
static_assert(std::size(kTexts) == DBERR_LAST - DBERR_UNUSED + 1, "DBERR_LAST is the last number");

}  // namespace

const char* db__errtext(int dberr) {
  if (dberr < DBERR_UNUSED || dberr > DBERR_LAST) return nullptr;
  return kTexts[dberr - DBERR_UNUSED];
}
