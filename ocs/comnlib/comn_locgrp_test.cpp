// Tests of reading integer groups from a localisation entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comnlib/comn_alloc.h"
#include "comnlib/comn_loc.h"
#include "comnlib/comn_locdate.h"
#include "ocs/comnlib/testing/comn_loc_testhome.h"

namespace {

// Each case rewrites the same file with a single entry in section s and expects comn__read_grp to
// return 1 with the listed values, or 0 with no list: three positives are read whole, "-1, 7"
// yields only the -1, and a leading 0, a lone -2 or a non-number yields nothing.
TEST(ComnReadGrp, Groups) {
  ComnTestHome home;
  struct Case {
    const char* values;
    int r;
    std::vector<std::int32_t> list;
  } cases[] = {
      {"3, 4, 5", 1, {3, 4, 5}}, {"-1, 7", 1, {-1}}, {"0, 3", 0, {}},
      {"-2", 0, {}},             {"3, x", 0, {}},    {"12", 1, {12}},
  };
  for (const auto& c : cases) {
    home.put("g.loc", std::string(";\n[s]\ngrp = ") + c.values + "\n");
    INTL_LOCFILE lf;
    ASSERT_EQ(intl_open((home.dir() + "/g.loc").c_str(), &lf), 1);
    // The section and then the entry must be stepped to before comn__read_grp, which reads the
    // current entry of lf.
    int st = 0;
    ASSERT_NE(intl_nextsection(&lf, &st), nullptr);
    ASSERT_NE(intl_nextentry(&lf, &st), nullptr);
    COMN_CONTEXT ctx{};
    std::int32_t* list = nullptr;
    int n = -1;
    EXPECT_EQ(comn__read_grp(&ctx, &lf, nullptr, &list, &n), c.r) << c.values;
    // When list stays null, n is ignored and the result compares as an empty vector.
    EXPECT_EQ(std::vector<std::int32_t>(list, list + (list != nullptr ? n : 0)), c.list) << c.values;
    comn_free(list);
    intl_close(&lf);
  }
}

TEST(ComnReadGrp, DayNamesAndFormatLists) {
  ComnTestHome home;
  home.put("d.loc", ";\n[s]\ndays = lun, mar\n");
  INTL_LOCFILE lf;
  ASSERT_EQ(intl_open((home.dir() + "/d.loc").c_str(), &lf), 1);
  int st = 0;
  intl_nextsection(&lf, &st);
  intl_nextentry(&lf, &st);
  char* names[3] = {};
  std::int32_t lens[3] = {};
  // Three names are asked for but the entry holds two, so 0 comes back, yet the names that were
  // read are still filled in with their lengths.
  EXPECT_EQ(comn__read_daymon(&lf, 3, names, lens), 0);  // only two follow
  EXPECT_EQ(std::string(names[1], static_cast<size_t>(lens[1])), "mar");
  // Every slot is freed, including the third, which was never filled and stays null.
  for (char* n : names) comn_free(n);
  // Asking for zero names succeeds.
  EXPECT_EQ(comn__read_daymon(&lf, 0, names, lens), 1);
  intl_close(&lf);

  // The nodes form a null-ended list of values, here 3 then 5.
  struct Node {
    std::int32_t value, a, b;
    const Node* next;
  };
  const Node n2{5, 0, 0, nullptr}, n1{3, 0, 0, &n2};
  // The test expects 4 against the list {3, 5} to give 1 and 5 to give 0 when the last argument is
  // 0, but 1 when it is 1.
  EXPECT_EQ(comn__chk_format(4, &n1, 0), 1);
  EXPECT_EQ(comn__chk_format(5, &n1, 0), 0);
  EXPECT_EQ(comn__chk_format(5, &n1, 1), 1);
  EXPECT_EQ(comn__build_parsetree(), 1);
}

}  // namespace
