// The vessel's pressure: the inlet pressure less the pressure drop; the drop by the minimum ramp
// on the specified drop (an instantaneous or a pressure-driven vessel without reverse flow), or
// the specified drop itself with reverse flow through a pressure-driven vessel, and in a dynamic
// vessel that is not pressure driven by no equation of its own; then the vapour outlet at the
// vessel's pressure and temperature.
#include "library/equation_pass.h"
#include "models/tarvo3/tarvo3.h"
#include "procedures/procedure_classes.h"

template <class Pass>
void QV_TARVO3::PressureSites(Pass& p) {
  using namespace qvlib::eq;
  p.Equation("QV_Eqn55", 47, P + (PDROP - PIN));
  if (LogicalNot(PressureDrivenReverseFlow()) != 0 && (Instantaneous() || PDRIVEN.v())) {
    p.template Procedure<QVProc_PMINRAMP>("QV_Eqn56", 48, 377925024, [this](qvlib::ProcedureArguments& a) {
      a.BindVariable(PDROPR);
      a.BindVariable(P);
      a.BindVariable(P_MIN);
      a.BindVariable(PDROP);
    });
  }
  if (PressureDrivenReverseFlow()) p.Equation("QV_Eqn57", 49, PDROP - PDROPR);
  p.Equation("QV_Eqn58", 50, (*OUT_V).P - P);
  p.Equation("QV_Eqn59", 51, (*OUT_V).T - T);
}

template void QV_TARVO3::PressureSites(qvlib::StructurePass&);
template void QV_TARVO3::PressureSites(qvlib::ExpressionPass&);
