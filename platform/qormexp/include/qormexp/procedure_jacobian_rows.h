// The Jacobian rows of the procedure rows among evaluated residuals, as the host shows them.
#pragma once
#include <string>
#include <vector>

#include "qormexp/evaluation.h"

class QV_VarParam;

namespace qv {

struct JacobianEntry {
  // The output variable first, then each free input: each variable once, at its first place among
  // the call's arguments, with the sum of the derivatives by the arguments it is bound to.
  const QV_VarParam* operand = nullptr;
  double value = 0.0;
};

struct JacobianRow {
  const ExpressionRow* equation = nullptr;
  std::vector<JacobianEntry> entries;
};

// The row of every procedure equation among `residuals`, in their order; each procedure object is
// asked once for all its rows. False with an error naming the equation, its routine and the
// status when a procedure reports a failure.
bool ProcedureJacobianRows(const std::vector<Residual>& residuals, std::vector<JacobianRow>& out, std::string& error);

}  // namespace qv
