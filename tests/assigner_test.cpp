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

// A set given again renews the record in force without a copy; it must end as a full assignment
// of a record would: the same value, record and standing at the cycle's end.
TEST(Assigner, ASetGivenAgainEndsAsAFullAssignmentWould) {
  static const char* const kAB = "A\"B\"";  // literal sets from one text share their elements
  struct Case {
    const char* what;
    int firstLevel;
    bool newCycle;  // the first assignment is from the cycle before
    bool user;      // a user value is given between
    int level;
    const char* given;
  };
  const Case cases[] = {
      {"the same set at the same level", 0, false, false, 0, kAB},
      {"the same set at a lower level", 3, false, false, 1, kAB},
      {"the same set at a lower level in a new cycle", 3, true, false, 1, kAB},
      {"the same set at a higher level", 1, false, false, 4, kAB},
      {"another set", 0, false, false, 0, "C\""},
      {"the same set under a user value", 0, false, true, 0, kAB},
  };
  for (const Case& c : cases) {
    QV_STRINGSET renewed, assigned;
    for (QV_STRINGSET* s : {&renewed, &assigned}) {
      const QV_Value first(QV_StrSetValue(kAB), 0, static_cast<unsigned>(c.firstLevel), 1);
      s->VALUE().Assign(&first);
      if (c.newCycle) s->VALUE().BeginCycle();
      if (c.user) s->VALUE().AssignUser(QV_StrSetValue("U\""));
    }
    qvlib::Assigner(c.level, 0)(renewed, QV_StrSetValue(c.given), 2);
    const QV_Value record(QV_StrSetValue(c.given), 0, static_cast<unsigned>(c.level), 2);
    assigned.VALUE().Assign(&record);
    for (int step = 0; step < 2; ++step) {
      EXPECT_EQ(renewed.v().Text(), assigned.v().Text()) << c.what << ", step " << step;
      ASSERT_EQ(renewed.VALUE().Record() != nullptr, assigned.VALUE().Record() != nullptr) << c.what;
      if (const QV_Value* r = renewed.VALUE().Record()) {
        EXPECT_EQ(r->level(), assigned.VALUE().Record()->level()) << c.what << ", step " << step;
        EXPECT_EQ(r->statement(), assigned.VALUE().Record()->statement()) << c.what << ", step " << step;
      }
      renewed.VALUE().EndCycle();
      assigned.VALUE().EndCycle();
    }
  }
}
