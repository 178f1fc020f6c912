// Reverse flow through a pressure-driven vessel: the dynamic flash takes the vessel's mixture
// composition and enthalpy, and each feed takes, for what flows back into it, the state of the
// phase its RFLOWPHASE names: enthalpy, the vessel's temperature, composition over the
// components common to the feed's list and the vessel's, and the phase's availability. Any value
// other than the four phases (the default "Mixed" among them) takes the whole mixture.
#include "library/equation_pass.h"
#include "library/option_test.h"
#include "models/tarvo3/tarvo3.h"

namespace {
constexpr int kGroup = 52;
}  // namespace

template <class Pass>
void QV_TARVO3::ReverseFlowSites(Pass& p) {
  using namespace qvlib::eq;
  using qvlib::Is;
  using qvlib::Member;
  if (!PressureDrivenReverseFlow()) return;
  const KXValue& components = ComponentList().v();

  // An instantaneous vessel has no dynamic flash to copy to.
  if (const qvlib::Found<QV_PROPS_TARVO3> flash = PTARVO3_DYN(1)) {
    for (const char* i : Each(Common(flash->ComponentList().v(), components)))
      p.Equation("QV_Eqn60", kGroup, Member(flash, &QV_PROPS_TARVO3::Z, i) - Z(i));
    p.Equation("QV_Eqn61", kGroup, Member(flash, &QV_PROPS_TARVO3::H) - H);
  }

  // The four sites of feed c: HREV - h, TREV - T, ZREV(i) - z(i) per common component, AVREV - av.
  auto backInto = [&](const char* c, const char* const (&name)[4], auto& h, auto& z, auto&& av) {
    const qvlib::Found<QV_CVPORT> feed = (*IN_F).CONNECTION(c);
    p.Equation(name[0], kGroup, Member(feed, &QV_CVPORT::HREV) - h);
    p.Equation(name[1], kGroup, Member(feed, &QV_CVPORT::TREV) - T);
    if (QV_CVPORT* port = p.Require(feed))
      for (const char* i : Each(Common(port->ComponentList().v(), components)))
        p.Equation(name[2], kGroup, Member(feed, &QV_CVPORT::ZREV, i) - z(i));
    p.Equation(name[3], kGroup, Member(feed, &QV_CVPORT::AVREV) - av);
  };
  for (const char* c : Each((*IN_F).ConnectionSet().v())) {
    const QV_PHASETYPE* phase = p.Require(RFLOWPHASE(c));
    if (!phase) continue;
    if (Is(*phase, "Liquid"))
      backInto(c, {"QV_Eqn62", "QV_Eqn63", "QV_Eqn64", "QV_Eqn65"}, HL, X, max(AV_L1, AV_L2));
    else if (Is(*phase, "Liquid1"))
      backInto(c, {"QV_Eqn66", "QV_Eqn67", "QV_Eqn68", "QV_Eqn69"}, HL1, X1, AV_L1);
    else if (Is(*phase, "Liquid2"))
      backInto(c, {"QV_Eqn70", "QV_Eqn71", "QV_Eqn72", "QV_Eqn73"}, HL2, X2, AV_L2);
    else if (Is(*phase, "Vapor"))
      backInto(c, {"QV_Eqn74", "QV_Eqn75", "QV_Eqn76", "QV_Eqn77"}, HV, Y, AV_V);
    else
      backInto(c, {"QV_Eqn78", "QV_Eqn79", "QV_Eqn80", "QV_Eqn81"}, H, Z, max(max(AV_V, AV_L1), AV_L2));
  }
}

template void QV_TARVO3::ReverseFlowSites(qvlib::StructurePass&);
template void QV_TARVO3::ReverseFlowSites(qvlib::ExpressionPass&);
