// Holdups, phase volumes and internal energy of the dynamic vessel, all in group +67: the phase
// volumes fill the vessel, each phase's holdup is its volume times its molar density, the total
// holdup splits by the liquid fractions, and the internal energy E is the phases' enthalpy less
// pressure times volume, with the heat held by the vessel's own mass unless the wall balance
// carries it (heat transfer to the environment modelled).
#include "library/equation_pass.h"
#include "library/option_test.h"
#include "models/tarvo3/tarvo3.h"

namespace {
constexpr int kGroup = 67;
}  // namespace

template <class Pass>
void QV_TARVO3::HoldupSites(Pass& p) {
  using namespace qvlib::eq;
  if (!Dynamic()) return;
  p.Equation("QV_Eqn131", kGroup, V - (VL + VV));
  p.Equation("QV_Eqn132", kGroup, MV - (VV * RHOV));
  p.Equation("QV_Eqn133", kGroup, ML - (VL * RHOL));
  p.Equation("QV_Eqn134", kGroup, ML1 - (VL1 * RHOL1));
  p.Equation("QV_Eqn135", kGroup, ML2 - (VL2 * RHOL2));
  // The equipment's heat capacity counts in E only when asked for and not carried by the wall;
  // a value that is neither "No" nor "Yes" counts it too.
  if (qvlib::Is(EQHEATCAP, "No") || (qvlib::Is(EQHEATCAP, "Yes") && qvlib::Is(ENVHTTRANS, "Yes"))) {
    p.Equation("QV_Eqn136", kGroup, E + (((UCF13 * P) * V) - (((MV * HV) + (ML1 * HL1)) + (ML2 * HL2))));
  } else {
    p.Equation("QV_Eqn137", kGroup,
               E - (((((MV * HV) + (ML1 * HL1)) + (ML2 * HL2)) - ((UCF13 * P) * V)) +
                    (((EQUIPMASS * EQUIPCP) * T) / UCF18)));
  }
  p.Equation("QV_Eqn138", kGroup, M - (ML + MV));
  p.Equation("QV_Eqn139", kGroup, ML - (M * LF));
  p.Equation("QV_Eqn140", kGroup, ML1 - (M * LF1));
  p.Equation("QV_Eqn141", kGroup, ML2 - (M * LF2));
}

template void QV_TARVO3::HoldupSites(qvlib::StructurePass&);
template void QV_TARVO3::HoldupSites(qvlib::ExpressionPass&);
