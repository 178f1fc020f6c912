// A fixture for the equation passes of models the host runs, and checks of the two passes run
// again on a model that the host has taken through its lifecycle once: with the group counter left
// elsewhere by earlier objects, and with the expression pass's allocations failing.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "library_fixture.h"
#include "qormexp/container.h"
#include "qormexp/equations.h"
#include "qormexp/memory.h"
#include "qormexp/model.h"
#include "qormexp/pass_check.h"

namespace qvtest {

// A fresh flowsheet with the three test components for each test, and the group counter back at 0
// after it.
class EquationPassTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    qv::Flowsheet::Instance().Reset();
    qv::Flowsheet::Instance().SetComponents({"WATER", "TOLUENE", "NITROGEN"});
  }
  void TearDown() override {
    QV_ModelType::m_stLastGroup = 0;
    qv::Flowsheet::Instance().Reset();
    LibraryTest::TearDown();
  }
};

// The model's expression pass as the host calls it, with pattern arrays bounded to the room its
// non-zeros need (and some more).
inline int ExpressionPass(QV_ModelType& model) {
  std::vector<long long> rows(static_cast<std::size_t>(model.m_nonZeroCount) + 64), columns(rows.size());
  long long* r = rows.data();
  long long* c = columns.data();
  model.Equations().patternLimit = static_cast<long long>(rows.size());
  const int result = model.JacPattern(r, c, nullptr);
  model.Equations().patternLimit = -1;
  return result;
}

// Both passes again with the group counter at groupBase when the structure pass starts and at 0
// when the expression pass starts, which must read the base the model kept: both answer the rows
// of the first run and agree. The model's equation log then holds the rows with their groups.
inline void ExpectPassesAtGroupBase(QV_ModelType& model, int groupBase) {
  const int rows = model.Equations().count;
  QV_ModelType::m_stLastGroup = groupBase;
  model.Equations().ClearStructure();
  model.m_nonZeroCount = 0;
  EXPECT_EQ(model.SetUpEquations(), rows);
  QV_ModelType::m_stLastGroup = 0;
  EXPECT_EQ(ExpressionPass(model), rows);
  EXPECT_EQ(qv::TakeFailure(), nullptr);
  qv::EquationLog& log = model.Equations();
  log.count = rows;
  EXPECT_EQ(qv::ComparePasses(log), "");
}

// The expression pass with its first, then its second, ... allocation failing, until one runs
// through: each failed pass answers a negative status, reports why, and still takes every row the
// structure pass counted; the pass that runs through answers the rows and holds every procedure
// call again. Returns the number of passes that failed.
inline int ExpectFailedAllocationsOfTheExpressionPassReported(QV_ModelType& model) {
  const int rows = model.Equations().count;
  const std::size_t calls = model.Equations().procedureCalls.size();
  int failures = 0;
  for (long failAt = 1;; ++failAt) {
    SCOPED_TRACE("allocation " + std::to_string(failAt) + " fails");
    qv::FailAllocationAt(failAt);
    const int result = ExpressionPass(model);
    const bool injected = qv::InjectedFailureHappened();
    qv::FailAllocationAt(0);
    const char* why = qv::TakeFailure();
    if (!injected) {
      EXPECT_EQ(result, rows);
      EXPECT_EQ(why, nullptr);
      EXPECT_EQ(model.Equations().procedureCalls.size(), calls);
      return failures;
    }
    ++failures;
    EXPECT_LT(result, 0);
    EXPECT_NE(why, nullptr);
    int last = -1;
    for (const qv::ExpressionRow& e : model.Equations().expressions) last = std::max(last, e.row);
    EXPECT_EQ(last + 1, rows) << "every counted row is taken";
  }
}

}  // namespace qvtest
