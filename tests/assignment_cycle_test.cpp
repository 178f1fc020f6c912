// Assignment cycles: what a model assigned in the last cycle serves until the new cycle assigns
// again, whatever the levels, and goes when the cycle ends without; user values stay.
#include <gtest/gtest.h>

#include <cmath>

#include "qormexp/varparam.h"

namespace {
void Put(QV_VarParamProp& p, double v, int level) {
  QV_Value record(v, 0u, static_cast<unsigned>(level), 1);
  p.Assign(&record);
}
}  // namespace

TEST(AssignmentCycle, LastCycleValueServesUntilReplaced) {
  QV_REALPARAMETER x;
  Put(x.VALUE(), 3.0, 5);
  x.VALUE().BeginCycle();
  EXPECT_EQ(x.Real(), 3.0);          // read before this cycle's statement: the last cycle's value
  Put(x.VALUE(), 4.0, 0);            // any assignment of the new cycle replaces it
  EXPECT_EQ(x.Real(), 4.0);
  Put(x.VALUE(), 6.0, -1);           // within the cycle the higher level keeps winning
  EXPECT_EQ(x.Real(), 4.0);
  x.VALUE().EndCycle();
  EXPECT_EQ(x.Real(), 4.0);
  ASSERT_NE(x.VALUE().Record(), nullptr);
  EXPECT_EQ(x.VALUE().Record()->level(), 0);
}

TEST(AssignmentCycle, AssignmentNotRepeatedGoesAtTheEnd) {
  QV_REALVARIABLE v;
  Put(v.VALUE(), 3.0, 0);
  v.SetCurrentValue(7.0);
  v.VALUE().BeginCycle();
  EXPECT_EQ(v.Real(), 3.0);  // the solver's value goes at the start
  v.VALUE().EndCycle();
  EXPECT_EQ(v.Real(), 1.0);  // the default
  EXPECT_TRUE(v.IsDefaultAssignment());
}

TEST(AssignmentCycle, UserValueOutranksThroughout) {
  QV_REALPARAMETER x;
  ASSERT_EQ(x.VALUE().AssignUser(KXValue(2.0)), QV_ASSIGN_OK);
  x.VALUE().BeginCycle();
  Put(x.VALUE(), 9.0, 3);
  EXPECT_EQ(x.Real(), 2.0);
  x.VALUE().EndCycle();
  EXPECT_EQ(x.Real(), 2.0);
}

// A statement that assigns its value again takes over the record: it serves on past the cycle's end
// with its own level and statement, and the solver's value still goes. A zero of the other sign is
// another value.
TEST(AssignmentCycle, TheSameValueAgainTakesOverTheRecord) {
  QV_REALVARIABLE v;
  Put(v.VALUE(), 3.0, 5);
  v.SetCurrentValue(7.0);
  v.VALUE().BeginCycle();
  QV_Value again(3.0, 0u, 2u, 9);
  v.VALUE().Assign(&again);
  v.VALUE().EndCycle();
  EXPECT_EQ(v.Real(), 3.0);
  ASSERT_NE(v.VALUE().Record(), nullptr);
  EXPECT_EQ(v.VALUE().Record()->level(), 2);
  EXPECT_EQ(v.VALUE().Record()->statement(), 9);

  v.SetCurrentValue(7.0);
  Put(v.VALUE(), 3.0, 2);
  EXPECT_EQ(v.Real(), 3.0);  // the current value gave way

  QV_Value lower(3.0, 0u, 1u, 4);
  v.VALUE().Assign(&lower);
  EXPECT_EQ(v.VALUE().Record()->level(), 2);  // a lower level within the cycle changes nothing

  QV_REALPARAMETER zero;
  Put(zero.VALUE(), 0.0, 0);
  Put(zero.VALUE(), -0.0, 0);
  EXPECT_TRUE(std::signbit(zero.Real()));
}
