// Set iterators: their own copy of the set, element order, and the ends of the loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qormexp/setiter.h"

namespace {

std::vector<std::string> Strings(QV_StringSetIter& it) {
  std::vector<std::string> out;
  while (it.Next()) out.push_back(it.v());
  return out;
}

TEST(SetIterTest, WalksAStringSetInInsertionOrderFromItsOwnCopy) {
  KXValue set = QV_StrSetValue("B\"A\"C\"");
  QV_StringSetIter it(set);
  set = QV_StrSetValue("X\"");  // the loop keeps the value it was made from
  EXPECT_EQ(it.Elements(), 3);
  EXPECT_STREQ(it.v(), "");      // no element before the first Next()
  EXPECT_EQ(Strings(it), (std::vector<std::string>{"B", "A", "C"}));
  EXPECT_FALSE(it.Next());       // stays past the end
  EXPECT_STREQ(it.fv(), "");
}

TEST(SetIterTest, WalksAnIntegerSetAndAnEmptySet) {
  QV_IntegerSetIter ints(QV_IntSetValue({4, 2, 9}));
  std::vector<int> seen;
  while (ints.Next()) seen.push_back(ints.v());
  EXPECT_EQ(seen, (std::vector<int>{4, 2, 9}));
  EXPECT_STREQ(ints.String(), "");

  QV_StringSetIter none(QV_SetValue{});
  EXPECT_EQ(none.Elements(), 0);
  EXPECT_FALSE(none.Next());
  EXPECT_EQ(none.Integer(), 0);
}

}  // namespace
