// Process heat transfer by heat option, with the environment and the wall.
#include "library/equation_pass.h"
#include "models/tarvo3/tarvo3.h"

template <class Pass>
void QV_TARVO3::HeatTransferSites(Pass&) {}

template void QV_TARVO3::HeatTransferSites(qvlib::StructurePass&);
template void QV_TARVO3::HeatTransferSites(qvlib::ExpressionPass&);
