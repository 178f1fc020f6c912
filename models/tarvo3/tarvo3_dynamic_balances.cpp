// The dynamic vessel's material and energy balances.
#include "library/equation_pass.h"
#include "models/tarvo3/tarvo3.h"

template <class Pass>
void QV_TARVO3::DynamicBalanceSites(Pass&) {}

template void QV_TARVO3::DynamicBalanceSites(qvlib::StructurePass&);
template void QV_TARVO3::DynamicBalanceSites(qvlib::ExpressionPass&);
