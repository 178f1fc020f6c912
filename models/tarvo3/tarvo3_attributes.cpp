// Polymer and catalyst attributes, the chain-length distribution and the moments.
#include "library/equation_pass.h"
#include "models/tarvo3/tarvo3.h"

template <class Pass>
void QV_TARVO3::AttributeSites(Pass&) {}

template void QV_TARVO3::AttributeSites(qvlib::StructurePass&);
template void QV_TARVO3::AttributeSites(qvlib::ExpressionPass&);
