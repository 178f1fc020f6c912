// Evaluation of recorded trees at the current values of their operands. A non-finite operand or
// result, a reduction over nothing that has no value (maxof, minof), an operand of the wrong kind
// or an incomplete tree is an error that says where, never a number.
#pragma once
#include <string>
#include <vector>

#include "qormexp/equations.h"

namespace qv {

struct TreeValue {
  bool ok = false;
  double value = 0.0;
  std::string error;  // when not ok: what failed, naming the operand or operator
};

TreeValue EvaluateTree(const Span<Node>& nodes);

struct Residual {
  const ExpressionRow* equation = nullptr;
  double value = 0.0;
};

// The residual of every active row, in row order: on the rows of a runtime condition the equation
// of the branch its condition takes. A tree row evaluates its tree; a procedure row takes its
// value from its procedure object, asked once per evaluation for all its outputs. False with an
// error naming the equation or condition (and, for a procedure, its routine and status) when an
// evaluation fails.
bool EvaluateResiduals(const EquationLog& log, std::vector<Residual>& out, std::string& error);

}  // namespace qv
