// Runtime conditions as the builder tracks them (private to the framework).
#pragma once
#include "qormexp/equations.h"

namespace qv {
// Settles the AddConditional calls made since the last equation or condition. Before an
// AddCondExpress (beforeCondition) the last of them ended the new condition's then-branch and the
// others ended open else-branches, innermost first; anywhere else all of them ended else-branches.
void SettleConditionals(EquationLog& log, bool beforeCondition);
}  // namespace qv
