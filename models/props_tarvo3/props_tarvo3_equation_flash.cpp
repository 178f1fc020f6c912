// The flash written as equations: the enthalpy and component balances over the three phases, the
// equal composition sums with the phase factors taking up the slack of an absent phase, and each
// phase factor tied to its phase fraction: through the phase-factor routine for "Equation", by a
// smoothed complementarity with tolerance FLASHSMOOTHTOL for "SmoothEquation".
#include "models/props_tarvo3/props_tarvo3_sites.h"

template <class Pass>
void QV_PROPS_TARVO3::EquationFlashSites(Pass& p) {
  using namespace qvlib::eq;
  using namespace props_tarvo3;
  EnthalpyBalance(p);
  for (const char* i : Each(ComponentList()))
    p.Equation("Comp_constraint", kGroup, Z(i) - (((VF * Y(i)) + (LF1 * X1(i))) + (LF2 * X2(i))));
  auto vapourSum = [&] { return VFACTOR + sum(ComponentList(), [&](const char* i) { return Y(i); }); };
  p.Equation("Equilibrium3", kGroup,
             vapourSum() - (L1FACTOR + sum(ComponentList(), [&](const char* i) { return X1(i); })));
  p.Equation("Equilibrium4", kGroup,
             vapourSum() - (L2FACTOR + sum(ComponentList(), [&](const char* i) { return X2(i); })));

  if (qvlib::Is(FLASHBASIS, "Equation")) {
    PhaseFactorCalls(p, kEquationFactorL1, kEquationFactorL2, kEquationFactorV);
    return;
  }
  // 0.5 ((a + b) - sqrt((a - b)^2 + e)) for factor a and fraction b: zero where a b = e / 4.
  auto smoothed = [&](const char* name, QV_VarParam& factor, QV_VarParam& fraction) {
    p.Equation(name, kGroup, factor - (0.5 * ((factor - fraction) + sqrt(sqr(factor - fraction) + FLASHSMOOTHTOL))));
  };
  smoothed("Equilibrium5", L1FACTOR, LF1);
  smoothed("Equilibrium6", L2FACTOR, LF2);
  smoothed("Equilibrium7", VFACTOR, VF);
}

template void QV_PROPS_TARVO3::EquationFlashSites(qvlib::StructurePass&);
template void QV_PROPS_TARVO3::EquationFlashSites(qvlib::ExpressionPass&);
