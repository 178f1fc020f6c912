// Solution mode, cumulative duty and medium flow, heat streams.
#include "library/equation_pass.h"
#include "models/tarvo3/tarvo3.h"

template <class Pass>
void QV_TARVO3::HeatStreamSites(Pass&) {}

template void QV_TARVO3::HeatStreamSites(qvlib::StructurePass&);
template void QV_TARVO3::HeatStreamSites(qvlib::ExpressionPass&);
