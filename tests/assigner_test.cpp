// The assignment statement form: records carry the value, the context, the level and the
// statement number; absent targets receive nothing; set loops run over a copy of the set.
#include <gtest/gtest.h>

#include <string>

#include "library/assigner.h"

TEST(Assigner, RecordsCarryContextLevelAndStatement) {
  const qvlib::Assigner put(5, 7);
  QV_REALVARIABLE v;
  put(v, 2.5, 12);
  put(v.SPEC(), QV_SPEC_FIXED, 13);
  ASSERT_NE(v.VALUE().Record(), nullptr);
  EXPECT_EQ(v.VALUE().Record()->statement(), 12);
  EXPECT_EQ(v.VALUE().Record()->level(), 5);
  EXPECT_EQ(v.VALUE().Record()->context(), 7);
  EXPECT_EQ(v.Real(), 2.5);
  EXPECT_EQ(v.CurrSpec(), QV_SPEC_FIXED);
  EXPECT_EQ(v.SPEC().Record()->statement(), 13);
}

TEST(Assigner, NegativeLevelsStaySigned) {
  QV_INTEGERPARAMETER n;
  qvlib::Assigner(-2, 0)(n, 4, 1);
  ASSERT_NE(n.VALUE().Record(), nullptr);
  EXPECT_EQ(n.VALUE().Record()->level(), -2);
}

TEST(Assigner, AbsentElementsReceiveNothing) {
  const qvlib::Assigner put(0, 0);
  QV_REALVARIABLE* missing = nullptr;
  put(qvlib::ValueOf(missing), 1.0, 1);
  put(qvlib::SpecOf(missing), QV_SPEC_FIXED, 2);
  put(qvlib::LowerOf(missing), 0.0, 3);
  QV_REALVARIABLE present;
  put(qvlib::LowerOf(&present), -4.0, 4);
  EXPECT_EQ(present.QV_LOWERValue(), -4.0);
}

TEST(Assigner, LoopsRunOverACopyOfTheSet) {
  QV_STRINGSET names;
  const qvlib::Assigner put(0, 0);
  put(names, QV_StrSetValue("A\"B\""), 1);
  std::string seen;
  qvlib::ForEachName(names.v(), [&](const char* n) {
    seen += n;
    put(names, QV_StrSetValue("C\""), 2);  // the loop keeps its own elements
  });
  EXPECT_EQ(seen, "AB");
  int sum = 0;
  qvlib::ForEachIndex(QV_IntSetValue(1, 4), [&](int i) { sum += i; });
  EXPECT_EQ(sum, 10);
  qvlib::ForEachName(QV_IntSetValue(1, 4), [&](const char*) { ++sum; });  // no names in an integer set
  EXPECT_EQ(sum, 10);
}
