// The instantaneous vessel's balances and outlet availability.
#include "library/equation_pass.h"
#include "models/tarvo3/tarvo3.h"

template <class Pass>
void QV_TARVO3::InstantaneousBalanceSites(Pass&) {}

template void QV_TARVO3::InstantaneousBalanceSites(qvlib::StructurePass&);
template void QV_TARVO3::InstantaneousBalanceSites(qvlib::ExpressionPass&);
