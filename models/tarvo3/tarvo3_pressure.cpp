// Pressure, pressure drop and the vapour outlet's conditions.
#include "library/equation_pass.h"
#include "models/tarvo3/tarvo3.h"

template <class Pass>
void QV_TARVO3::PressureSites(Pass&) {}

template void QV_TARVO3::PressureSites(qvlib::StructurePass&);
template void QV_TARVO3::PressureSites(qvlib::ExpressionPass&);
