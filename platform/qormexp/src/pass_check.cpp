/*
 * Checks that the structure pass and the expression pass of an equation log describe the same
 * equations, and returns the first difference as text, or an empty string if they agree.
 * ComparePasses walks the structure rows with a running index into the expressions, and hands each
 * plain equation to CompareOperands. Once the rows match, it checks the conditions, the open
 * branches and the equation counts.
 */
#include "qormexp/pass_check.h"

#include <vector>

#include "qormexp/residual_text.h"
#include "qormexp/varparam.h"
#include "tree_walk.h"

namespace qv {

namespace {

std::string Named(const ExpressionRow& e) { return "equation " + e.name + e.suffix + " (row " + std::to_string(e.row) + ")"; }

// A null operand stands for a set element, so it has no path to print.
std::string OperandName(const QV_VarParam* p) { return p ? p->Path() : std::string("a set element"); }

std::string CompareOperands(const ExpressionRow& e, const StructureRow& s) {
  std::size_t k = 0;
  std::string differs;
  // Operands are compared by address and in order, so the same variables in another order count as
  // a difference. Returning false ends the walk at the first mismatch.
  ForEachOperand(e, [&](const QV_VarParam* used) {
    if (k >= s.nonzeros.size())
      differs = Named(e) + ": operand " + OperandName(used) + " is not declared by the structure pass";
    else if (used != s.nonzeros[k])
      differs = Named(e) + ": operand " + std::to_string(k + 1) + " is " + OperandName(used) + " in the residual but " +
                OperandName(s.nonzeros[k]) + " in the structure pass";
    ++k;
    return differs.empty();
  });
  // Operands left over: with two declared and one used, k is 1 and the second declared operand is
  // named.
  if (differs.empty() && k < s.nonzeros.size())
    differs = Named(e) + ": the structure pass declares " + OperandName(s.nonzeros[k]) + ", which the residual does not use";
  return differs;
}

}  // namespace

std::string ComparePasses(const EquationLog& log) {
  std::size_t ei = 0;
  for (const StructureRow& s : log.structure) {
    // A procedure row covers as many expression rows as it has equations, a plain row exactly one;
    // ei runs on across rows.
    const int equations = s.procedure ? s.equations : 1;
    for (int k = 0; k < equations; ++k, ++ei) {
      if (ei >= log.expressions.size())
        return "the structure pass declares " + std::string(s.procedure ? "procedure equations" : "an equation") +
               " in group " + std::to_string(s.group) + " that the expression pass does not build";
      const ExpressionRow& e = log.expressions[ei];
      if (e.group != s.group)
        return Named(e) + ": group " + std::to_string(e.group) + " in the expression pass, " + std::to_string(s.group) +
               " in the structure pass";
      if (e.procedure != s.procedure)
        return Named(e) + ": " + (e.procedure ? "a procedure equation" : "a tree") + " in the expression pass, " +
               (s.procedure ? "a procedure call" : "a plain equation") + " in the structure pass";
      // Procedure equations are matched by group and kind alone; the tree and operand checks are
      // for plain equations.
      if (e.procedure) continue;
      // This comes before the operand comparison, which walks the nodes.
      if (!IsOneTree(e.nodes)) return Named(e) + ": the residual is not one complete tree: " + TreeText(e.nodes);
      std::string operands = CompareOperands(e, s);
      if (!operands.empty()) return operands;
      if (e.conditionals != s.conditionals)
        return Named(e) + ": " + std::to_string(e.conditionals) + " branch ends in the expression pass, " +
               std::to_string(s.conditionals) + " in the structure pass";
    }
  }
  // Expressions beyond the last structure row were built without a declaration.
  if (ei < log.expressions.size()) return Named(log.expressions[ei]) + " has no declaration in the structure pass";
  for (const Condition& c : log.conditions)
    if (!IsOneTree(c.nodes)) return "condition " + c.name + ": the tree is not one complete tree: " + TreeText(c.nodes);
  if (log.openCondition >= 0) return "condition " + log.conditions[static_cast<std::size_t>(log.openCondition)].name + " is not closed";
  if (static_cast<std::size_t>(log.pendingConditionals) != log.openElse.size())
    return "the runtime conditions' branch ends do not balance: " + std::to_string(log.openElse.size()) +
           " open branches, " + std::to_string(log.pendingConditionals) + " ends";
  // A negative count or an unset local count means there is nothing to compare.
  if (log.count >= 0 && log.localCountSet && log.count != log.localCount)
    return "equation count: " + std::to_string(log.localCount) + " in the structure pass, " + std::to_string(log.count) +
           " in the expression pass";
  return std::string();
}

}  // namespace qv
