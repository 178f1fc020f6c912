// The check that a model's structure pass and expression pass agree: the same equations in the
// same order and groups, each declaring exactly the operands its residual uses (in order), the
// same runtime-condition branch ends, complete trees, and the same final equation count.
#pragma once
#include <string>

#include "qormexp/equations.h"

namespace qv {
// Empty when the passes agree; otherwise what differs, naming the first equation that does.
std::string ComparePasses(const EquationLog& log);
}  // namespace qv
