// The read accessors of a connection and of its result's column records,
// and the calls that act on a connection: what they answer for none.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "dblib/db_internal.h"
#include "ocs/dblib/testing/db_testpeer.h"

using namespace testpeer;

namespace {

class DbAccessors : public PeerTest {};

// One accessor called without a connection (or column record or node),
// its answer as a number (pointers as 0 for NULL, 1 otherwise).
struct NullCase {
  const char* name;
  std::function<long()> call;
  long want;
};

template <typename T>
long ptr(T* p) {
  return p != nullptr ? 1 : 0;
}

TEST_F(DbAccessors, WithoutAConnectionTheAccessorsAnswerEmptyAndRaiseNothing) {
  const NullCase cases[] = {
      {"dbisavail", [] { return long{dbisavail(nullptr)}; }, 0},
      {"dbiordesc", [] { return long{dbiordesc(nullptr)}; }, -1},
      {"dbiowdesc", [] { return long{dbiowdesc(nullptr)}; }, -1},
      {"dbrbuf", [] { return long{dbrbuf(nullptr)}; }, 0},
      {"dbmorerows", [] { return long{dbmorerows(nullptr)}; }, 0},
      {"dbgetoptcmd", [] { return ptr(dbgetoptcmd(nullptr)); }, 0},
      {"dbgetcuroffset", [] { return long{dbgetcuroffset(nullptr)}; }, -1},
      {"dbgetcmdbuf", [] { return ptr(dbgetcmdbuf(nullptr)); }, 0},
      {"dbgetstrtotlen", [] { return long{dbgetstrtotlen(nullptr)}; }, 0},
      {"dbgetcols", [] { return ptr(dbgetcols(nullptr)); }, 0},
      {"dbgetnextcol", [] { return ptr(dbgetnextcol(nullptr)); }, 0},
      {"dbgetcoltype", [] { return long{dbgetcoltype(nullptr)}; }, -1},
      {"dbgetudtype", [] { return long{dbgetudtype(nullptr)}; }, -1},
      {"dbgetcollen", [] { return long{dbgetcollen(nullptr)}; }, -1},
      {"dbgetcolname", [] { return ptr(dbgetcolname(nullptr)); }, 0},
      {"dbgetcolcontrol", [] { return ptr(dbgetcolcontrol(nullptr)); }, 0},
      {"dbprstring", [] { return long{dbprstring(nullptr, 1)}; }, 0},
      {"dbfprstring", [] { return long{dbfprstring(stderr, nullptr, 1)}; }, 0},
  };
  for (const NullCase& c : cases) EXPECT_EQ(c.call(), c.want) << c.name;
  EXPECT_TRUE(errors().empty());
}

TEST_F(DbAccessors, CallsThatActOnAConnectionRefuseNoneWith20109) {
  const DBINT value = 0;
  const NullCase cases[] = {
      {"dbspid", [] { return long{dbspid(nullptr)}; }, -1},
      {"dbsendopts", [] { return long{dbsendopts(nullptr)}; }, FAIL},
      {"dbsetnull",
       [&] { return long{dbsetnull(nullptr, INTBIND, 0, reinterpret_cast<const BYTE*>(&value))}; },
       FAIL},
      {"dbsetbusy", [] { return long{dbsetbusy(nullptr, nullptr)}; }, FAIL},
      {"dbsetidle", [] { return long{dbsetidle(nullptr, nullptr)}; }, FAIL},
      {"dbsqlsend", [] { return long{dbsqlsend(nullptr)}; }, FAIL},
  };
  for (const NullCase& c : cases) {
    errors().clear();
    EXPECT_EQ(c.call(), c.want) << c.name;
    ASSERT_EQ(errors().size(), 1u) << c.name;
    EXPECT_EQ(errors()[0].number, DBERR_NULLPROC) << c.name;
  }
}

}  // namespace
