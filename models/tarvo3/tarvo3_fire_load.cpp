// The fire-load submodel's links, the fire heat duty and the zero duty. With fire calculations
// (a dynamic vessel with DOFIRECALCS) the fire-load element takes the vessel's dimensions,
// environmental factor and level, gives back its heat load, and takes the design pressure and the
// elevation above the flame as its fire standard and the vessel's orientation ask; the fire duty
// is that heat load while the fire switch is on. Without them the fire duty is zero.
#include "library/equation_pass.h"
#include "library/option_test.h"
#include "models/tarvo3/tarvo3.h"
#include "models/tarvo3/tarvo3_submodel_copies.h"

template <class Pass>
void QV_TARVO3::FireLoadSites(Pass& p) {
  using namespace qvlib::eq;
  using Fire = QV_FIRECALCS;
  using qvlib::Is;
  using qvlib::Member;

  auto fire = qvlib::CopiesTo(p, FIRELOADS, [this] { return FireCalculationsOn(); }, ComponentList().v());
  fire.Copy("QV_Eqn42", 39, &Fire::L_TANK, L_TANK);
  fire.Copy("QV_Eqn43", 40, &Fire::D_TANK, D_TANK);
  fire.Copy("QV_Eqn44", 41, &Fire::ENVFACTOR, ENVFACTOR);
  fire.Copy("QV_Eqn45", 42, &Fire::HEATLOAD, HEATLOAD);
  fire.Copy("QV_Eqn46", 43, &Fire::LEVEL, LEVEL);

  // The standards in the order they are tested; a value that is none of them links neither.
  if (FireCalculationsOn()) {
    const qvlib::Found<Fire> load = FIRELOADS(1);
    if (Is(FIRESTANDARD, "NFPA-30")) {
      p.Equation("QV_Eqn47", 44, Member(load, &Fire::DESIGNP) - DESIGNP);
      if (Is(ORIENTATION, "Vertical")) p.Equation("QV_Eqn48", 44, Member(load, &Fire::ELEVATION) - ELEVATION);
    } else if (Is(FIRESTANDARD, "API-2000")) {
      p.Equation("QV_Eqn49", 44, Member(load, &Fire::DESIGNP) - DESIGNP);
      if (Is(ORIENTATION, "Vertical")) p.Equation("QV_Eqn50", 44, Member(load, &Fire::ELEVATION) - ELEVATION);
    } else if (Is(FIRESTANDARD, "API-521")) {
      p.Equation("QV_Eqn51", 44, Member(load, &Fire::ELEVATION) - ELEVATION);
    }
  }

  if (FireCalculationsOn())
    p.Equation("QV_Eqn52", 45, QFIRE - (op17(FIREACTIVE) * HEATLOAD));
  else
    p.Equation("QV_Eqn53", 45, -QFIRE);
  if (ISEXPORTEDBATCHMODEL.v()) p.Equation("QV_Eqn54", 46, -QZERO);
}

template void QV_TARVO3::FireLoadSites(qvlib::StructurePass&);
template void QV_TARVO3::FireLoadSites(qvlib::ExpressionPass&);
