// The phase properties from the property system, with the equation flash: the liquid-liquid
// stability check (the flash with local models, which tells which liquid is absent) or LOCK1 and
// LOCK2 held at zero; vapour enthalpy and density, the liquids' mass densities and the molecular
// weights; the liquids' enthalpies, densities and K-values, for polymer with the polymer
// attributes; and each liquid in equilibrium with the vapour, by vaporization or by Murphree
// efficiency.
#include <type_traits>

#include "models/props_tarvo3/props_tarvo3_sites.h"

// The residuals y - e K x of a liquid against the vapour, one per component, into RESID: from the
// vapour and liquid compositions, the efficiencies and LOCK; the Murphree class also takes YIN,
// the polymer class the polymer attributes.
template <class Proc, class Pass, class Composition, class Efficiency>
void QV_PROPS_TARVO3::EquilibriumCall(Pass& p, const char* name, int callSite, const Composition& x,
                                      const Efficiency& efficiency, QV_VarParam& lock) {
  using props_tarvo3::Args;
  p.template Procedure<Proc>(
      name, props_tarvo3::kGroup, callSite,
      [&](Args& a) {
        BindComponents(a, Y);
        BindComponents(a, x);
        BindComponents(a, efficiency);
        a.BindVariable(lock);
        if constexpr (std::is_same_v<Proc, QVProc_PYKX_MURPHREE>) BindComponents(a, YIN);
        a.BindVariable(T);
        a.BindVariable(P);
        if constexpr (props_tarvo3::kPolymerClass<Proc>) BindPolymerAttributes(a);
        a.BindVariable(VALIDPHASES);
        BindComponents(a, RESID);
      },
      &ComponentList());
}

template <class Pass>
void QV_PROPS_TARVO3::RigorousPropertySites(Pass& p) {
  using namespace qvlib::eq;
  using namespace props_tarvo3;
  const bool polymer = !qvlib::Is(POLYMERPROP, "No");
  if (!polymer && qvlib::Is(LLSTABILITYCHECK, "On")) {
    ParameterFlash(p, kRigorousParameterFlashUndamped, kRigorousParameterFlashDamped);
  } else {
    p.Equation("QV_Eqn16", kGroup, -LOCK1);
    p.Equation("QV_Eqn17", kGroup, -LOCK2);
  }

  PhaseProperty<QVProc_PENTH_MOL_VAP>(p, "Rig_enth_mol_vap", kRigorousVapourEnthalpy, Y, HV);
  PhaseProperty<QVProc_PDENS_MOL_VAP>(p, "Rig_dens_mol_vap", kRigorousVapourDensity, Y, RHOV);
  MolarDensityLink(p, "Rig_mole_dens_liq1", RHOML1, MWL1, RHOL1);
  MolarDensityLink(p, "Rig_mole_dens_liq2", RHOML2, MWL2, RHOL2);
  MolarWeightCall(p, "Rig_MW_liq1", kRigorousMolarWeightL1, X1, MWL1);
  MolarWeightCall(p, "Rig_MW_liq2", kRigorousMolarWeightL2, X2, MWL2);
  MolarWeightCall(p, "Rig_MW_vap", kRigorousMolarWeightV, Y, MWV);

  const bool vaporization = qvlib::Is(EFFTYPE, "Vaporization");
  if (!polymer) {
    PhaseProperty<QVProc_PENTH_MOL_LIQ>(p, "Rig_enth_mol_liq1", kRigorousEnthalpyL1, X1, HL1);
    PhaseProperty<QVProc_PDENS_MOL_LIQ>(p, "Rig_dens_mol_liq1", kRigorousDensityL1, X1, RHOL1);
    PhaseProperty<QVProc_PENTH_MOL_LIQ>(p, "Rig_enth_mol_liq2", kRigorousEnthalpyL2, X2, HL2);
    PhaseProperty<QVProc_PDENS_MOL_LIQ>(p, "Rig_dens_mol_liq2", kRigorousDensityL2, X2, RHOL2);
    PhaseProperty<QVProc_PKVALUES>(p, "Rig_kvalues1", kRigorousKValuesL1, X1, K1);
    PhaseProperty<QVProc_PKVALUES>(p, "Rig_kvalues2", kRigorousKValuesL2, X2, K2);
    if (vaporization) {
      EquilibriumCall<QVProc_PYKX>(p, "Rig_Equilibrium1a", kRigorousEquilibriumL1, X1, EFF1, LOCK1);
      EquilibriumCall<QVProc_PYKX>(p, "Rig_Equilibrium2a", kRigorousEquilibriumL2, X2, EFF2, LOCK2);
    } else {
      EquilibriumCall<QVProc_PYKX_MURPHREE>(p, "Rig_Equilibrium1b", kRigorousMurphreeL1, X1, EFF1, LOCK1);
      EquilibriumCall<QVProc_PYKX_MURPHREE>(p, "Rig_Equilibrium2b", kRigorousMurphreeL2, X2, EFF2, LOCK2);
    }
    return;
  }

  PhaseProperty<QVProc_PENTH_MOL_LIQP>(p, "QV_Eqn35", kRigorousPolymerEnthalpyL1, X1, HL1);
  PhaseProperty<QVProc_PDENS_MOL_LIQP>(p, "QV_Eqn36", kRigorousPolymerDensityL1, X1, RHOL1);
  PhaseProperty<QVProc_PENTH_MOL_LIQP>(p, "QV_Eqn37", kRigorousPolymerEnthalpyL2, X2, HL2);
  PhaseProperty<QVProc_PDENS_MOL_LIQP>(p, "QV_Eqn38", kRigorousPolymerDensityL2, X2, RHOL2);
  PhaseProperty<QVProc_PKVALUESP_MOL>(p, "QV_Eqn39", kRigorousPolymerKValuesL1, X1, K1);
  PhaseProperty<QVProc_PKVALUESP_MOL>(p, "QV_Eqn40", kRigorousPolymerKValuesL2, X2, K2);
  if (vaporization) {
    EquilibriumCall<QVProc_PYKXP>(p, "Rig_Equilibrium1a", kRigorousPolymerEquilibriumL1, X1, EFF1, LOCK1);
    EquilibriumCall<QVProc_PYKXP>(p, "Rig_Equilibrium2a", kRigorousPolymerEquilibriumL2, X2, EFF2, LOCK2);
    return;
  }
  // Murphree efficiency written out for each component: y = yin + eff ((1 + LOCK) K x - yin).
  for (const char* i : Each(ComponentList()))
    p.Equation("QV_Eqn43", kGroup, Y(i) - (YIN(i) + (EFF1(i) * ((((1 + LOCK1) * K1(i)) * X1(i)) - YIN(i)))));
  for (const char* i : Each(ComponentList()))
    p.Equation("QV_Eqn44", kGroup, Y(i) - (YIN(i) + (EFF2(i) * ((((1 + LOCK2) * K2(i)) * X2(i)) - YIN(i)))));
}

template void QV_PROPS_TARVO3::RigorousPropertySites(qvlib::StructurePass&);
template void QV_PROPS_TARVO3::RigorousPropertySites(qvlib::ExpressionPass&);
