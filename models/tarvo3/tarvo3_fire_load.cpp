// The fire-load submodel's links, the fire heat duty and the zero duty.
#include "library/equation_pass.h"
#include "models/tarvo3/tarvo3.h"

template <class Pass>
void QV_TARVO3::FireLoadSites(Pass&) {}

template void QV_TARVO3::FireLoadSites(qvlib::StructurePass&);
template void QV_TARVO3::FireLoadSites(qvlib::ExpressionPass&);
