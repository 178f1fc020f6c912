// Holdups, phase volumes and internal energy.
#include "library/equation_pass.h"
#include "models/tarvo3/tarvo3.h"

template <class Pass>
void QV_TARVO3::HoldupSites(Pass&) {}

template void QV_TARVO3::HoldupSites(qvlib::StructurePass&);
template void QV_TARVO3::HoldupSites(qvlib::ExpressionPass&);
