// Liquid head and the outlet streams. A dynamic vessel whose liquid outlets include the
// hydrostatic head takes the liquids' molar weights from its flash and gives each liquid outlet
// the head of the liquid above it, in bar; the outlets otherwise have the vessel's pressure. Each
// liquid outlet takes its phase's composition, temperature, enthalpy and molar volume and a slip
// of 1; every relief connection takes the vapour at the vessel's state, with the vapour outlet's
// availability and molar volume.
#include "library/equation_pass.h"
#include "library/option_test.h"
#include "models/tarvo3/tarvo3.h"

template <class Pass>
void QV_TARVO3::OutletSites(Pass& p) {
  using namespace qvlib::eq;
  using qvlib::Is;
  using qvlib::Member;
  const KXValue& components = ComponentList().v();

  if (Is(LIQUIDHEAD, "Yes") && Dynamic()) {
    const qvlib::Found<QV_PROPS_TARVO3> flash = PTARVO3_DYN(1);
    p.Equation("QV_Eqn82", 53, Member(flash, &QV_PROPS_TARVO3::MWL1) - MWL1);
    p.Equation("QV_Eqn83", 53, Member(flash, &QV_PROPS_TARVO3::MWL2) - MWL2);
    p.Equation("QV_Eqn84", 53, MWL - ((BETA * MWL1) + ((1.0 - BETA) * MWL2)));
    p.Equation("QV_Eqn85", 53, PHEAD - ((RHOL * MWL) * ((UEC1 * (VESHEAD + (LEVEL - LEVEL_L2))) * UCF8)));
    p.Equation("QV_Eqn86", 53, PHEAD2 - ((RHOL2 * MWL2) * ((UEC1 * (VESHEAD2 + LEVEL_L2)) * UCF8)));
  }

  // A liquid outlet's seven sites, named in order, the first in group `group` and each further
  // kind of value in the next; `headed` is its pressure with the liquid head.
  auto liquidOutlet = [&](QV_MATERIALPORTRPREV& out, const char* const (&name)[7], int group, auto& x, auto&& headed,
                          auto& h, auto& rho) {
    for (const char* i : Each(Common(out.ComponentList().v(), components)))
      p.Equation(name[0], group, out.Z(i) - x(i));
    if (Dynamic() && Is(LIQUIDHEAD, "Yes"))
      p.Equation(name[1], group + 1, out.P - headed);
    else
      p.Equation(name[2], group + 1, out.P - P);
    p.Equation(name[3], group + 2, out.T - T);
    p.Equation(name[4], group + 3, out.H - h);
    p.Equation(name[5], group + 4, 1.0 - (out.V * rho));
    p.Equation(name[6], group + 5, -1.0 + out.SLIP);
  };
  liquidOutlet(*OUT_L1, {"QV_Eqn87", "QV_Eqn88", "QV_Eqn89", "QV_Eqn90", "QV_Eqn91", "QV_Eqn92", "QV_Eqn93"}, 54, X1,
               P + PHEAD, HL1, RHOL1);
  liquidOutlet(*OUT_L2, {"QV_Eqn94", "QV_Eqn95", "QV_Eqn96", "QV_Eqn97", "QV_Eqn98", "QV_Eqn99", "QV_Eqn100"}, 60, X2,
               (P + PHEAD2) + PHEAD, HL2, RHOL2);

  using Relief = QV_MATERIALPORTRREV;
  for (const char* r : Each(OUT_RELIEF.ConnectionSet().v())) {
    const qvlib::Found<Relief> relief = OUT_RELIEF.CONNECTION(r);
    p.Equation("QV_Eqn101", 66, -1.0 + Member(relief, &Relief::SLIP));
    p.Equation("QV_Eqn102", 66, Member(relief, &Relief::AV) - (*OUT_V).AV);
    p.Equation("QV_Eqn103", 66, Member(relief, &Relief::H) - HV);
    if (Relief* port = p.Require(relief))
      for (const char* i : Each(Common(port->ComponentList().v(), components)))
        p.Equation("QV_Eqn104", 66, Member(relief, &Relief::Z, i) - Y(i));
    p.Equation("QV_Eqn105", 66, Member(relief, &Relief::P) - P);
    p.Equation("QV_Eqn106", 66, Member(relief, &Relief::T) - T);
    p.Equation("QV_Eqn107", 66, Member(relief, &Relief::V) - (*OUT_V).V);
  }
}

template void QV_TARVO3::OutletSites(qvlib::StructurePass&);
template void QV_TARVO3::OutletSites(qvlib::ExpressionPass&);
