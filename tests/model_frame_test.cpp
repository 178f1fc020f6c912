// The frame's chaining rules on a class of its own over a base that fails: the base's status is
// returned after the class's statements ran with their own level, and a failed structure pass of
// the base is passed up before the class declares anything.
#include <gtest/gtest.h>

#include "kelmoda/generic.h"
#include "library/model_frame.h"
#include "qormexp/equations.h"

namespace {

class FailingBase : public QV_GENERICMODEL {
 public:
  FailingBase(bool, QV_Container* parent) : QV_GENERICMODEL(false, parent) {}
  long ExecuteAssignments(int level, int context) override {
    baseLevel = level;
    baseContext = context;
    return -4;
  }
  int SetUpEquations() override { return -1; }
  int baseLevel = 0, baseContext = 0;
};

class Probe : public QV_ModelFrame<Probe, FailingBase> {
  using Frame = QV_ModelFrame<Probe, FailingBase>;
  friend Frame;

 public:
  static constexpr const char* kTypeKey = "Model PROBE\tV12";
  Probe() : Frame(true, nullptr) {}
  int statementLevel = 0, statementContext = 0, baseLevelSeenByStatements = 0;
  bool declared = false;
  int groupBase() const { return m_groupBase; }

 private:
  void Statements(int level, int context) {
    statementLevel = level;
    statementContext = context;
    baseLevelSeenByStatements = baseLevel;  // the base ran first
  }
  void DeclareStructure(int&) { declared = true; }
};

TEST(ModelFrameTest, BaseStatusIsReturnedAfterTheClassStatementsRan) {
  Probe p;
  EXPECT_EQ(p.ExecuteAssignments(5, 7), -4);
  EXPECT_EQ(p.baseLevel, 4);
  EXPECT_EQ(p.baseContext, 7);
  EXPECT_EQ(p.statementLevel, 5);
  EXPECT_EQ(p.statementContext, 7);
  EXPECT_EQ(p.baseLevelSeenByStatements, 4);
}

TEST(ModelFrameTest, AFailedBaseStructurePassIsReturnedBeforeAnythingIsDeclared) {
  Probe p;
  QV_ModelType::m_stLastGroup = 12;
  p.Equations().ClearStructure();
  EXPECT_EQ(p.SetUpEquations(), -1);
  EXPECT_FALSE(p.declared);
  EXPECT_EQ(p.groupBase(), 0);  // the group base was not read
  EXPECT_FALSE(p.Equations().localCountSet);
  QV_ModelType::m_stLastGroup = 0;
}

}  // namespace
