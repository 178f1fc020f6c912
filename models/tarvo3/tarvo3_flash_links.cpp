// The copies between the vessel and its property-flash submodel of the active mode.
#include "library/equation_pass.h"
#include "models/tarvo3/tarvo3.h"

template <class Pass>
void QV_TARVO3::FlashLinkSites(Pass&) {}

template void QV_TARVO3::FlashLinkSites(qvlib::StructurePass&);
template void QV_TARVO3::FlashLinkSites(qvlib::ExpressionPass&);
