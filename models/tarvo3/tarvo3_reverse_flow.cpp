// Reverse flow at the feeds.
#include "library/equation_pass.h"
#include "models/tarvo3/tarvo3.h"

template <class Pass>
void QV_TARVO3::ReverseFlowSites(Pass&) {}

template void QV_TARVO3::ReverseFlowSites(qvlib::StructurePass&);
template void QV_TARVO3::ReverseFlowSites(qvlib::ExpressionPass&);
