// The frame's chaining rules on a class of its own over a base that fails: the base's status is
// returned after the class's statements ran with their own level, and a failed structure or
// expression pass of the base is passed up before the class declares or builds anything.
#include <gtest/gtest.h>

#include <vector>

#include "kelmoda/generic.h"
#include "library/model_frame.h"
#include "qormexp/equations.h"

namespace {

// Two class chains drive the frame's public passes. Probe sits over a base whose passes return
// negative statuses, and its flags and copied levels show which hooks the frame reached. Derived
// sits over Builder, whose passes succeed unless a status is given, so counts, groups and pattern
// entries can be followed from base to derived class. SetUpEquations takes the group base from the
// static m_stLastGroup, and JacPattern then numbers groups from it, so the structure pass comes
// first where groups are checked. The tests that set that static put it back to 0 for those that
// follow.
class FailingBase : public QV_GENERICMODEL {
 public:
  FailingBase(bool, QV_Container* parent) : QV_GENERICMODEL(false, parent) {}
  long ExecuteAssignments(int level, int context) override {
    baseLevel = level;
    baseContext = context;
    // Differs from the -1 and -3 below, so a returned status tells which pass it came from.
    return -4;
  }
  int SetUpEquations() override { return -1; }
  int JacPattern(long long*&, long long*&, QV_EquationType**) override { return -3; }
  int baseLevel = 0, baseContext = 0;
};

class Probe : public QV_ModelFrame<Probe, FailingBase> {
  using Frame = QV_ModelFrame<Probe, FailingBase>;
  // The hooks below are private, and the frame calls them on the derived class.
  friend Frame;

 public:
  static constexpr const char* kTypeKey = "Model PROBE\tV12";
  Probe() : Frame(true, nullptr) {}
  int statementLevel = 0, statementContext = 0, baseLevelSeenByStatements = 0;
  bool declared = false;
  bool built = false;
  int groupBase() const { return m_groupBase; }
  long long patternEntries() const { return m_patternEntries; }

 private:
  void Statements(int level, int context) {
    statementLevel = level;
    statementContext = context;
    // baseLevel starts at 0, so a copy of 4 can only come from a base call that has already
    // finished.
    baseLevelSeenByStatements = baseLevel;  // the base ran first
  }
  void DeclareStructure(int&) { declared = true; }
  // Would count on from the base's result.
  void BuildExpressions(int& count, long long*&, long long*&) {
    built = true;
    // Run after the failed base pass, this would turn -3 into -1, which the test would see as a
    // wrong status.
    count += 2;
  }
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
  // Nonzero, so that a group base still at 0 shows the static was not read.
  QV_ModelType::m_stLastGroup = 12;
  p.Equations().ClearStructure();
  EXPECT_EQ(p.SetUpEquations(), -1);
  EXPECT_FALSE(p.declared);
  EXPECT_EQ(p.groupBase(), 0);  // the group base was not read
  EXPECT_FALSE(p.Equations().localCountSet);
  QV_ModelType::m_stLastGroup = 0;
}

TEST(ModelFrameTest, AFailedBaseExpressionPassIsReturnedBeforeAnythingIsBuilt) {
  Probe p;
  std::vector<long long> rows(4), columns(4);
  long long* r = rows.data();
  long long* c = columns.data();
  EXPECT_EQ(p.JacPattern(r, c, nullptr), -3) << "not counted on from";
  EXPECT_FALSE(p.built);
  EXPECT_EQ(r, rows.data());
  EXPECT_EQ(p.patternEntries(), 0);
  EXPECT_TRUE(p.Equations().expressions.empty());
}

}  // namespace

// A class with one equation over one variable in group +1, whose expression pass returns a
// status.
class Builder : public QV_ModelFrame<Builder, QV_GENERICMODEL> {
  using Frame = QV_ModelFrame<Builder, QV_GENERICMODEL>;
  friend Frame;

 public:
  static constexpr const char* kTypeKey = "Model BUILDER\tV12";
  explicit Builder(int status) : Builder(true, nullptr, status) {}
  // The default status lets the frame under Derived construct this class from the flag and parent
  // alone.
  Builder(bool, QV_Container* parent, int status = 0) : Frame(true, parent), status_(status) {
    x.AddProperty(this, "X", nullptr, QV_DIR_NONE, false);
  }
  long long patternEntries() const { return m_patternEntries; }
  long long localEqnCount() const { return m_localEqnCount; }
  QV_REALVARIABLE x;

 private:
  void DeclareStructure(int& count) {
    SetGroupLimits(m_groupBase + 1);
    ++count;
    AddNonZero(x);
  }
  int BuildExpressions(int& count, long long*& rows, long long*& columns) {
    AddEquation("E", count, m_groupBase + 1);
    // AddEquation has already advanced count, so the zero-based row is count - 1: row 0 for the
    // first equation. AddTerm moves rows and columns past the entries it writes.
    AddTerm(x, rows, columns, count - 1);
    return status_;
  }
  int status_;
};

// A class over Builder with two equations of two operands each in group +5: its fields are its
// own, apart from the base's.
class Derived : public QV_ModelFrame<Derived, Builder> {
  using Frame = QV_ModelFrame<Derived, Builder>;
  friend Frame;

 public:
  static constexpr const char* kTypeKey = "Model DERIVED\tV12";
  Derived() : Frame(true, nullptr) {}
  // These names find the fields of Derived's own frame, which hide Builder's; a cast to Builder
  // reaches the others.
  long long patternEntries() const { return m_patternEntries; }
  long long localEqnCount() const { return m_localEqnCount; }
  int groupBase() const { return m_groupBase; }

 private:
  // count arrives as 1 from Builder's equation and leaves as 3.
  void DeclareStructure(int& count) {
    for (int e = 0; e < 2; ++e) {
      SetGroupLimits(m_groupBase + 5);
      ++count;
      AddNonZero(x);
      AddNonZero(x);
    }
  }
  void BuildExpressions(int& count, long long*& rows, long long*& columns) {
    for (int e = 0; e < 2; ++e) {
      AddEquation("D", count, m_groupBase + 5);
      // The operator goes in ahead of its two operands.
      AddOp(QV_OP_SUBTRACT, count - 1);
      AddTerm(x, rows, columns, count - 1);
      AddTerm(x, rows, columns, count - 1);
    }
  }
};

TEST(ModelFrameTest, EachClassKeepsItsOwnGroupBaseLocalCountAndPatternEntries) {
  Derived d;
  QV_ModelType::m_stLastGroup = 20;
  d.Equations().ClearStructure();
  EXPECT_EQ(d.SetUpEquations(), 3) << "the running count, the base's equation included";
  QV_ModelType::m_stLastGroup = 0;
  EXPECT_EQ(d.groupBase(), 20);
  EXPECT_EQ(d.localEqnCount(), 2);
  EXPECT_EQ(static_cast<const Builder&>(d).localEqnCount(), 1);
  std::vector<long long> rows(16), columns(16);
  long long* r = rows.data();
  long long* c = columns.data();
  EXPECT_EQ(d.JacPattern(r, c, nullptr), 3);
  const qv::EquationLog& log = d.Equations();
  ASSERT_EQ(log.expressions.size(), 3u);
  EXPECT_EQ(log.expressions[0].name, "E") << "the base's equations come first";
  // Both classes read group base 20, giving 20 + 1 here and 20 + 5 for Derived's equations.
  EXPECT_EQ(log.expressions[0].group, 21);
  EXPECT_EQ(log.expressions[1].group, 25);
  EXPECT_EQ(log.expressions[2].row, 2);
  const long long base = static_cast<const Builder&>(d).patternEntries();
  EXPECT_GT(base, 0);
  EXPECT_EQ(base + d.patternEntries(), r - rows.data());
  // Two equations of two operands make four; a counter that included the base's entries would give
  // five times base.
  EXPECT_EQ(d.patternEntries(), 4 * base) << "four operands against the base's one";
}

TEST(ModelFrameTest, TheExpressionPassReturnsTheCountOrTheClassesNegativeStatus) {
  for (const int status : {0, 1, -2}) {
    SCOPED_TRACE(status);
    Builder b(status);
    std::vector<long long> rows(8), columns(8);
    long long* r = rows.data();
    long long* c = columns.data();
    const int result = b.JacPattern(r, c, nullptr);
    // A status of 1 is not added to the count, which would give 2; only a negative one replaces
    // it.
    EXPECT_EQ(result, status < 0 ? status : 1);
    EXPECT_GT(r - rows.data(), 0);
    // Holds for -2 as well: the entries are recorded even when the class reports failure.
    EXPECT_EQ(b.patternEntries(), r - rows.data()) << "the class's own entries";
    EXPECT_EQ(b.Equations().expressions.size(), 1u);
  }
}
