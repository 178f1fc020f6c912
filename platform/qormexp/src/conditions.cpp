// Runtime conditions: the branch ends both passes mark with AddConditional, and the condition
// trees of the expression pass. A condition's then-branch is the run of equations built just
// before its AddCondExpress on rows from its first row on; its else-branch is what is built from
// its EndCondExpress to the AddConditional that closes it.
#include <string>

#include "conditions.h"
#include "qormexp/exhaustion.h"
#include "qormexp/model.h"

namespace {
// Whether an equation lies in every else-branch that is open now (and possibly in more).
bool InOpenElseBranches(const qv::ExpressionRow& e, const std::vector<int>& openElse) {
  std::size_t matched = 0;
  for (const qv::BranchMark& b : e.branches) {
    if (b.thenBranch || matched == openElse.size()) continue;
    if (b.condition != openElse[matched]) return false;
    ++matched;
  }
  return matched == openElse.size();
}
}  // namespace

namespace qv {

void SettleConditionals(EquationLog& log, bool beforeCondition) {
  int elseEnds = log.pendingConditionals - (beforeCondition && log.pendingConditionals > 0 ? 1 : 0);
  log.pendingConditionals = 0;
  for (; elseEnds > 0; --elseEnds) {
    if (log.openElse.empty()) {
      ReportFailure("AddConditional without an open runtime condition");
      return;
    }
    log.openElse.pop_back();
  }
}

}  // namespace qv

void QV_ModelType::AddConditional() {
  qv::EquationLog& log = Equations();
  if (log.pass == qv::EquationLog::kExpressions) {
    ++log.expressionConditionals;
    ++log.pendingConditionals;
    if (!log.expressions.empty()) ++log.expressions.back().conditionals;
  } else {
    ++log.conditionals;
    if (!log.structure.empty()) ++log.structure.back().conditionals;
  }
}

void QV_ModelTypeEx::AddCondExpress(int first, const char* conditionName, int depth) {
  qv::Guarded([&] {
    qv::EquationLog& log = Equations();
    qv::SettleConditionals(log, true);
    if (log.openCondition >= 0) {
      qv::ReportFailure("AddCondExpress while another condition tree is open");
      return;
    }
    const int id = static_cast<int>(log.conditions.size());
    log.conditions.push_back(qv::Condition{conditionName ? conditionName : "", depth, first, first, {}});
    // The then-branch: the equations just built on rows from first on, in the same else-branches as
    // the condition itself (an equation of an enclosing condition's then-branch is not part of it).
    for (std::size_t i = log.expressions.size(); i-- > 0;) {
      qv::ExpressionRow& e = log.expressions[i];
      if (e.row < first || !InOpenElseBranches(e, log.openElse)) break;
      e.branches.push_back(qv::BranchMark{id, true});
    }
    log.openCondition = id;
    log.openElse.push_back(id);
  });
}

void QV_ModelTypeEx::EndCondExpress(int equation) {
  qv::EquationLog& log = Equations();
  if (log.openCondition < 0) {
    qv::ReportFailure("EndCondExpress without an open condition tree");
    return;
  }
  log.conditions[static_cast<std::size_t>(log.openCondition)].last = equation;
  log.openCondition = -1;
}
