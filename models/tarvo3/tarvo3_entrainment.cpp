// Entrainment and liquid-phase mixing.
#include "library/equation_pass.h"
#include "models/tarvo3/tarvo3.h"

template <class Pass>
void QV_TARVO3::EntrainmentSites(Pass&) {}

template void QV_TARVO3::EntrainmentSites(qvlib::StructurePass&);
template void QV_TARVO3::EntrainmentSites(qvlib::ExpressionPass&);
