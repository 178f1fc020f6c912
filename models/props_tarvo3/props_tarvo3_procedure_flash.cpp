// The flash and the properties from procedures, for the procedure bases: the phase factors, one
// three-phase flash routine given two of T, P, H and VF ("ProcedurePH": P and H, "ProcedurePV": P
// and VF, "ProcedureTV": T and VF, "Procedure": T and P) that returns the others and the phase
// compositions and enthalpies, with the enthalpy balance where H is no input; then the liquid
// densities and K-values, the vapour density, the liquids' mass densities and the molecular
// weights. The flash and the liquid properties take key components, or for polymer the polymer
// attributes.
#include <initializer_list>
#include <string>

#include "models/props_tarvo3/props_tarvo3_sites.h"

// One flash call: the two given state variables and the feed, then the liquid identification
// (RIGOR, LIQIDMETHOD, KEYCOMPSA) for a class that takes it, else the polymer attributes; the
// outputs are the solved state variables, the three compositions, VF after them when VF is
// solved last, and LF2, HV, HL1, HL2.
template <class Proc, class Pass>
void QV_PROPS_TARVO3::FlashCall(Pass& p, const char* name, int callSite, QV_VarParam& first, QV_VarParam& second,
                                std::initializer_list<QV_VarParam*> solved, QV_VarParam* solvedAfterCompositions) {
  using props_tarvo3::Args;
  p.template Procedure<Proc>(
      name, props_tarvo3::kGroup, callSite,
      [&](Args& a) {
        a.BindVariable(first);
        a.BindVariable(second);
        BindComponents(a, Z);
        if constexpr (props_tarvo3::kPolymerClass<Proc>) {
          BindPolymerAttributes(a);
        } else {
          a.BindVariable(RIGOR);
          a.BindVariable(LIQIDMETHOD);
          BindKeyComponents(a);
        }
        for (QV_VarParam* x : solved) a.BindVariable(*x);
        BindComponents(a, Y);
        BindComponents(a, X1);
        BindComponents(a, X2);
        if (solvedAfterCompositions) a.BindVariable(*solvedAfterCompositions);
        a.BindVariable(LF2);
        a.BindVariable(HV);
        a.BindVariable(HL1);
        a.BindVariable(HL2);
      },
      &ComponentList());
}

template <class Pass>
int QV_PROPS_TARVO3::ProcedureFlashSites(Pass& p) {
  using namespace props_tarvo3;
  const bool ph = qvlib::Is(FLASHBASIS, "ProcedurePH");
  const bool pv = !ph && qvlib::Is(FLASHBASIS, "ProcedurePV");
  const bool tv = !ph && !pv && qvlib::Is(FLASHBASIS, "ProcedureTV");
  const bool tp = !ph && !pv && !tv && qvlib::Is(FLASHBASIS, "Procedure");
  if (!ph && !pv && !tv && !tp) {
    // Only a value past the option list gets here (the host refuses one): no flash, and no half of one.
    qv::ReportFailure(("FLASHBASIS \"" + std::string((*FLASHBASIS).v()) + "\" names no flash").c_str());
    return kUnknownFlashBasis;
  }
  PhaseFactorCalls(p, kProcedureFactorL1, kProcedureFactorL2, kProcedureFactorV);

  const bool polymer = !qvlib::Is(POLYMERPROP, "No");
  if (ph) {
    if (!polymer)
      FlashCall<QVProc_PTARVO3PHKC>(p, "Proc_flashPHKC", kFlashPHKeyComponents, P, H, {&T, &VF}, nullptr);
    else
      FlashCall<QVProc_PTARVO3PHP>(p, "Proc_flashPHPol", kFlashPHPolymer, P, H, {&T, &VF}, nullptr);
  } else if (pv) {
    EnthalpyBalance(p);
    if (!polymer)
      FlashCall<QVProc_PTARVO3PVKC>(p, "Proc_flashPVKC", kFlashPVKeyComponents, P, VF, {&T}, nullptr);
    else
      FlashCall<QVProc_PTARVO3PVP>(p, "Proc_flashPVPol", kFlashPVPolymer, P, VF, {&T}, nullptr);
  } else if (tv) {
    EnthalpyBalance(p);
    if (!polymer)
      FlashCall<QVProc_PTARVO3TVKC>(p, "Proc_flashTVKC", kFlashTVKeyComponents, T, VF, {&P}, nullptr);
    else
      FlashCall<QVProc_PTARVO3TVP>(p, "Proc_flashTVPol", kFlashTVPolymer, T, VF, {&P}, nullptr);
  } else {
    EnthalpyBalance(p);
    if (!polymer)
      FlashCall<QVProc_PTARVO3KC>(p, "Proc_flashKC", kFlashTPKeyComponents, T, P, {}, &VF);
    else
      FlashCall<QVProc_PTARVO3P_MOL>(p, "Proc_flashPol", kFlashTPPolymer, T, P, {}, &VF);
  }

  if (!polymer) {
    PhaseProperty<QVProc_PDENS_MOL_LIQ>(p, "Proc_dens_mol_liq1", kProcedureDensityL1, X1, RHOL1);
    PhaseProperty<QVProc_PKVALUES>(p, "Proc_kvalues1", kProcedureKValuesL1, X1, K1);
    PhaseProperty<QVProc_PDENS_MOL_LIQ>(p, "Proc_dens_mol_liq2", kProcedureDensityL2, X2, RHOL2);
    PhaseProperty<QVProc_PKVALUES>(p, "Proc_kvalues2", kProcedureKValuesL2, X2, K2);
  } else {
    PhaseProperty<QVProc_PDENS_MOL_LIQP>(p, "QV_Eqn83", kProcedurePolymerDensityL1, X1, RHOL1);
    PhaseProperty<QVProc_PKVALUESP_MOL>(p, "QV_Eqn84", kProcedurePolymerKValuesL1, X1, K1);
    PhaseProperty<QVProc_PDENS_MOL_LIQP>(p, "QV_Eqn85", kProcedurePolymerDensityL2, X2, RHOL2);
    PhaseProperty<QVProc_PKVALUESP_MOL>(p, "QV_Eqn86", kProcedurePolymerKValuesL2, X2, K2);
  }

  PhaseProperty<QVProc_PDENS_MOL_VAP>(p, "Proc_dens_mol_vap", kProcedureVapourDensity, Y, RHOV);
  MolarDensityLink(p, "Proc_mole_dens_liq1", RHOML1, MWL1, RHOL1);
  MolarDensityLink(p, "Proc_mole_dens_liq2", RHOML2, MWL2, RHOL2);
  MolarWeightCall(p, "Proc_MW_liq1", kProcedureMolarWeightL1, X1, MWL1);
  MolarWeightCall(p, "Proc_MW_liq2", kProcedureMolarWeightL2, X2, MWL2);
  MolarWeightCall(p, "Proc_MW_vap", kProcedureMolarWeightV, Y, MWV);
  return 0;
}

template int QV_PROPS_TARVO3::ProcedureFlashSites(qvlib::StructurePass&);
template int QV_PROPS_TARVO3::ProcedureFlashSites(qvlib::ExpressionPass&);
