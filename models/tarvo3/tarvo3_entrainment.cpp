// Entrainment and liquid-phase mixing. The dynamic vessel's vapour outlet carries droplets of both
// liquids (group +67): each liquid's entrained fraction is its flow in the vapour stream over all
// of that liquid leaving, and the outlet's enthalpy, composition and molar volume mix the vapour
// with the two entrained liquids. Then, in every mode, the two liquids combine into one: the
// liquid fraction, liquid 1's share BETA, and the combined enthalpy, composition and density
// (groups +68 to +72).
#include "library/equation_pass.h"
#include "models/tarvo3/tarvo3.h"
#include "procedures/procedure_classes.h"

template <class Pass>
void QV_TARVO3::EntrainmentSites(Pass& p) {
  using namespace qvlib::eq;
  QV_MATERIALPORTREV& vapour = *OUT_V;
  if (Dynamic()) {
    // EPS keeps the fraction defined when the liquid leaves neither way.
    auto entrained = [&](const char* name, QV_VarParam& fraction, QV_VarParam& outletFlow, QV_VarParam& inVapour) {
      p.Equation(name, 67, (fraction * ((outletFlow + (inVapour * vapour.F)) + EPS)) - (inVapour * vapour.F));
    };
    entrained("QV_Eqn151", ENTR1, (*OUT_L1).F, LF1_V);
    entrained("QV_Eqn152", ENTR2, (*OUT_L2).F, LF2_V);
    auto vapourShare = [this] { return (1.0 - LF1_V) - LF2_V; };
    p.Equation("QV_Eqn153", 67, vapour.H - (((vapourShare() * HV) + (LF1_V * HL1)) + (LF2_V * HL2)));
    for (const char* i : Each(Common(vapour.ComponentList(), ComponentList(), ComponentList(), ComponentList())))
      p.Equation("QV_Eqn154", 67, vapour.Z(i) - (((vapourShare() * Y(i)) + (LF1_V * X1(i))) + (LF2_V * X2(i))));
    p.Equation("QV_Eqn155", 67, vapour.V - (((vapourShare() / RHOV) + (LF1_V / RHOL1)) + (LF2_V / RHOL2)));
  }

  p.Equation("QV_Eqn156", 68, LF - (LF1 + LF2));
  p.template Procedure<QVProc_PDIVIDE>("QV_Eqn157", 69, 377926592, [this](qvlib::ProcedureArguments& a) {
    a.BindVariable(LF1);
    a.BindVariable(LF);
    a.BindVariable(BETA);
  });
  p.Equation("QV_Eqn158", 70, HL - ((BETA * HL1) + ((1.0 - BETA) * HL2)));
  for (const char* i : Each(ComponentList()))
    p.Equation("QV_Eqn159", 71, X(i) - ((BETA * X1(i)) + ((1.0 - BETA) * X2(i))));
  p.Equation("QV_Eqn160", 72, 1 - (RHOL * ((BETA / RHOL1) + ((1.0 - BETA) / RHOL2))));
}

template void QV_TARVO3::EntrainmentSites(qvlib::StructurePass&);
template void QV_TARVO3::EntrainmentSites(qvlib::ExpressionPass&);
