// Liquid head and the outlet streams.
#include "library/equation_pass.h"
#include "models/tarvo3/tarvo3.h"

template <class Pass>
void QV_TARVO3::OutletSites(Pass&) {}

template void QV_TARVO3::OutletSites(qvlib::StructurePass&);
template void QV_TARVO3::OutletSites(qvlib::ExpressionPass&);
