// The phase properties from local models, with the equation flash: the flash with local property
// models fits a data set (DSID) and tells which liquid is absent (LOCK1, LOCK2); each component's
// equilibrium with the vapour in each liquid, by vaporization or by Murphree efficiency; then the
// enthalpies, densities, molecular weights and K-values of the data set, and the liquids' molar
// densities from their mass densities.
#include <type_traits>

#include "models/props_tarvo3/props_tarvo3_sites.h"

// The residual y(i) - e K(i) x(i) of the current component i in one liquid (1 or 2), K from the
// data set, into RESID(i); the Murphree class also takes YIN(i).
template <class Proc, class Pass, class Composition, class Efficiency>
void QV_PROPS_TARVO3::LocalEquilibriumCall(Pass& p, const char* name, int callSite, QV_StringSetIter& i,
                                           const Composition& x, const Efficiency& efficiency, QV_VarParam& lock,
                                           int liquid) {
  using props_tarvo3::Args;
  p.template Procedure<Proc>(
      name, props_tarvo3::kGroup, callSite,
      [&](Args& a) {
        a.BindVariable(Y(i.v()));
        a.BindVariable(x(i.v()));
        a.BindVariable(efficiency(i.v()));
        a.BindVariable(lock);
        if constexpr (std::is_same_v<Proc, QVProc_PYKX_MURPHREEL>) a.BindVariable(YIN(i.v()));
        a.BindVariable(T);
        a.BindVariable(P);
        a.BindSetString(i);
        a.BindVariable(DSID);
        a.BindConstInteger(liquid);
        a.BindVariable(RESID(i.v()));
      },
      &ComponentList());
}

template <class Pass>
void QV_PROPS_TARVO3::LocalPropertySites(Pass& p) {
  using namespace props_tarvo3;
  ParameterFlash(p, kLocalParameterFlashUndamped, kLocalParameterFlashDamped);

  const bool vaporization = qvlib::Is(EFFTYPE, "Vaporization");
  QV_StringSetIter i(ComponentList().v());
  while (i.Next()) {
    if (vaporization) {
      LocalEquilibriumCall<QVProc_PYKXL>(p, "Loc_Equilibrium1a", kLocalEquilibriumL1, i, X1, EFF1, LOCK1, 1);
      LocalEquilibriumCall<QVProc_PYKXL>(p, "Loc_Equilibrium2a", kLocalEquilibriumL2, i, X2, EFF2, LOCK2, 2);
    } else {
      LocalEquilibriumCall<QVProc_PYKX_MURPHREEL>(p, "Loc_Equilibrium1b", kLocalMurphreeL1, i, X1, EFF1, LOCK1, 1);
      LocalEquilibriumCall<QVProc_PYKX_MURPHREEL>(p, "Loc_Equilibrium2b", kLocalMurphreeL2, i, X2, EFF2, LOCK2, 2);
    }
  }

  p.template Procedure<QVProc_PENTH_MOL_VAPL>("Loc_enth_mol_vap", kGroup, kLocalVapourEnthalpy, [&](Args& a) {
    a.BindVariable(T);
    a.BindVariable(P);
    BindComponents(a, Y);
    a.BindVariable(DSID);
    a.BindVariable(HV);
  });
  p.template Procedure<QVProc_PDENS_MOL_VAPL>("Loc_dens_mol_vap", kGroup, kLocalVapourDensity, [&](Args& a) {
    a.BindVariable(T);
    a.BindVariable(P);
    a.BindVariable(DSID);
    a.BindVariable(RHOV);
  });
  // A liquid's enthalpy, mass density, molecular weight and molar density (1 or 2).
  auto liquidProperties = [&](int liquid, const char* enthalpyName, int enthalpySite, const char* densityName,
                              int densitySite, const char* weightName, int weightSite, const char* linkName,
                              const auto& x, QV_VarParam& enthalpy, QV_VarParam& massDensity, QV_VarParam& molarWeight,
                              QV_VarParam& molarDensity) {
    p.template Procedure<QVProc_PENTH_MOL_LIQL>(enthalpyName, kGroup, enthalpySite, [&](Args& a) {
      a.BindVariable(T);
      BindComponents(a, x);
      a.BindVariable(DSID);
      a.BindConstInteger(liquid);
      a.BindVariable(enthalpy);
    });
    p.template Procedure<QVProc_PDENS_MASS_LIQL>(densityName, kGroup, densitySite, [&](Args& a) {
      a.BindVariable(T);
      a.BindVariable(DSID);
      a.BindConstInteger(liquid);
      a.BindVariable(massDensity);
    });
    p.template Procedure<QVProc_PMOLWEIGHTL>(weightName, kGroup, weightSite, [&](Args& a) {
      BindComponents(a, x);
      a.BindVariable(DSID);
      a.BindVariable(molarWeight);
    });
    MolarDensityLink(p, linkName, massDensity, molarWeight, molarDensity);
  };
  liquidProperties(1, "Loc_enth_mol_liq1", kLocalEnthalpyL1, "Loc_dens_mass_liq1", kLocalMassDensityL1, "Loc_MW_liq1",
                   kLocalMolarWeightL1, "Loc_mole_dens_liq1", X1, HL1, RHOML1, MWL1, RHOL1);
  liquidProperties(2, "Loc_enth_mol_liq2", kLocalEnthalpyL2, "Loc_dens_mass_liq2", kLocalMassDensityL2, "Loc_MW_liq2",
                   kLocalMolarWeightL2, "Loc_mole_dens_liq2", X2, HL2, RHOML2, MWL2, RHOL2);
  p.template Procedure<QVProc_PMOLWEIGHTL>("Loc_MW_vap", kGroup, kLocalMolarWeightV, [&](Args& a) {
    BindComponents(a, Y);
    a.BindVariable(DSID);
    a.BindVariable(MWV);
  });
  // Each liquid's K-values from the data set.
  auto kValues = [&](int liquid, const char* name, int callSite, const auto& k) {
    p.template Procedure<QVProc_PKVALUESL>(name, kGroup, callSite, [&](Args& a) {
      a.BindVariable(T);
      a.BindVariable(P);
      a.BindVariable(DSID);
      a.BindConstInteger(liquid);
      BindComponents(a, k);
    });
  };
  kValues(1, "Loc_kvalues1", kLocalKValuesL1, K1);
  kValues(2, "Loc_kvalues2", kLocalKValuesL2, K2);
}

template void QV_PROPS_TARVO3::LocalPropertySites(qvlib::StructurePass&);
template void QV_PROPS_TARVO3::LocalPropertySites(qvlib::ExpressionPass&);
