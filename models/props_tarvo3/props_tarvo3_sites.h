// What the property-flash model's equation files share: the constants of its procedure call
// sites, the binding helpers, and the sites that more than one branch builds. Every site of the
// model lies in group +6 but "Phase_fractions" (+4) and "Required_VF" (+5).
#pragma once
#include <type_traits>

#include "library/equation_pass.h"
#include "library/option_test.h"
#include "models/props_tarvo3/props_tarvo3.h"
#include "procedures/procedure_classes.h"

namespace props_tarvo3 {

constexpr int kPhaseFractionGroup = 4;
constexpr int kRequiredVapourGroup = 5;
constexpr int kGroup = 6;

// One constant per procedure call site, each its own.
enum CallSite : int {
  // The enumerators count up by one from this base, so kEquationFactorL1 is 1297744001 and
  // kEquationFactorV is 1297744003. Inserting or moving an entry renumbers those after it.
  kFirstCallSite = 1297744000,
  // The phase factors of the equation flash.
  kEquationFactorL1,
  kEquationFactorL2,
  kEquationFactorV,
  // Rigorous properties.
  kRigorousParameterFlashUndamped,
  kRigorousParameterFlashDamped,
  kRigorousVapourEnthalpy,
  kRigorousVapourDensity,
  kRigorousMolarWeightL1,
  kRigorousMolarWeightL2,
  kRigorousMolarWeightV,
  kRigorousEnthalpyL1,
  kRigorousDensityL1,
  kRigorousEnthalpyL2,
  kRigorousDensityL2,
  kRigorousKValuesL1,
  kRigorousKValuesL2,
  kRigorousEquilibriumL1,
  kRigorousEquilibriumL2,
  kRigorousMurphreeL1,
  kRigorousMurphreeL2,
  kRigorousPolymerEnthalpyL1,
  kRigorousPolymerDensityL1,
  kRigorousPolymerEnthalpyL2,
  kRigorousPolymerDensityL2,
  kRigorousPolymerKValuesL1,
  kRigorousPolymerKValuesL2,
  kRigorousPolymerEquilibriumL1,
  kRigorousPolymerEquilibriumL2,
  // Local properties.
  kLocalParameterFlashUndamped,
  kLocalParameterFlashDamped,
  kLocalEquilibriumL1,
  kLocalEquilibriumL2,
  kLocalMurphreeL1,
  kLocalMurphreeL2,
  kLocalVapourEnthalpy,
  kLocalVapourDensity,
  kLocalEnthalpyL1,
  kLocalMassDensityL1,
  kLocalMolarWeightL1,
  kLocalEnthalpyL2,
  kLocalMassDensityL2,
  kLocalMolarWeightL2,
  kLocalMolarWeightV,
  kLocalKValuesL1,
  kLocalKValuesL2,
  // The procedure flashes and their properties.
  kProcedureFactorL1,
  kProcedureFactorL2,
  kProcedureFactorV,
  kFlashPHKeyComponents,
  kFlashPHPolymer,
  kFlashPVKeyComponents,
  kFlashPVPolymer,
  kFlashTVKeyComponents,
  kFlashTVPolymer,
  kFlashTPKeyComponents,
  kFlashTPPolymer,
  kProcedureDensityL1,
  kProcedureKValuesL1,
  kProcedureDensityL2,
  kProcedureKValuesL2,
  kProcedurePolymerDensityL1,
  kProcedurePolymerKValuesL1,
  kProcedurePolymerDensityL2,
  kProcedurePolymerKValuesL2,
  kProcedureVapourDensity,
  kProcedureMolarWeightL1,
  kProcedureMolarWeightL2,
  kProcedureMolarWeightV,
};

using Args = qvlib::ProcedureArguments;

// The classes for polymer: they take the polymer attributes ZMOMC, SFLOWC and SMOMC, after the
// composition, where the others take nothing or the liquid identification.
template <class Proc>
constexpr bool kPolymerClass =
    std::is_same_v<Proc, QVProc_PTARVO3PHP> || std::is_same_v<Proc, QVProc_PTARVO3PVP> ||
    std::is_same_v<Proc, QVProc_PTARVO3TVP> || std::is_same_v<Proc, QVProc_PTARVO3P_MOL> ||
    std::is_same_v<Proc, QVProc_PENTH_MOL_LIQP> || std::is_same_v<Proc, QVProc_PDENS_MOL_LIQP> ||
    std::is_same_v<Proc, QVProc_PKVALUESP_MOL> || std::is_same_v<Proc, QVProc_PYKXP>;

}  // namespace props_tarvo3

// Array is anything callable with a component name, so one helper binds compositions,
// efficiencies, K-values and residuals, with ComponentList() as their common index set.
template <class Array>
void QV_PROPS_TARVO3::BindComponents(qvlib::ProcedureArguments& a, const Array& x) {
  a.BindArray(ComponentList(), [&](const char* i) { return x(i); });
}

// The equation flash and the procedure flashes both build these calls, so the caller passes the
// site constants and each use keeps its own. The smoothed equations reuse the names Equilibrium5
// to Equilibrium7, but EquationFlashSites returns before them when it calls this, so one
// configuration gets one set.
template <class Pass>
void QV_PROPS_TARVO3::PhaseFactorCalls(Pass& p, int liquid1Site, int liquid2Site, int vapourSite) {
  using namespace qvlib::eq;
  using props_tarvo3::Args;
  auto factor = [&](const char* name, int callSite, QV_VarParam& fraction, QV_VarParam& phaseFactor) {
    p.template Procedure<QVProc_PPHASEFAC>(name, props_tarvo3::kGroup, callSite, [&](Args& a) {
      a.BindVariable(fraction);
      a.BindVariable(phaseFactor);
      a.BindVariable(ZFACTOR);
    });
  };
  factor("Equilibrium5", liquid1Site, LF1, L1FACTOR);
  factor("Equilibrium6", liquid2Site, LF2, L2FACTOR);
  factor("Equilibrium7", vapourSite, VF, VFACTOR);
  // Holds ZFACTOR at 1, where the residual vanishes. The three calls above share that variable,
  // and no other equation here would determine it.
  p.Equation("Equilibrium8", props_tarvo3::kGroup, -1.0 + ZFACTOR);
}

template <class Pass>
void QV_PROPS_TARVO3::EnthalpyBalance(Pass& p) {
  using namespace qvlib::eq;
  // The procedure flash from P and H leaves this balance out, because there H is given to the
  // routine. With VF 0.5, LF1 0.3, LF2 0.2, HV 10, HL1 -20 and HL2 -30 the sum is 5 - 6 - 6, so
  // the residual is zero at H = -7.
  p.Equation("Enth_constraint", props_tarvo3::kGroup, H - (((VF * HV) + (LF1 * HL1)) + (LF2 * HL2)));
}

template <class Pass>
void QV_PROPS_TARVO3::MolarDensityLink(Pass& p, const char* name, QV_VarParam& massDensity, QV_VarParam& molarWeight,
                                       QV_VarParam& molarDensity) {
  using namespace qvlib::eq;
  // The factor 0.05 on both terms scales the residual without moving its root. A mass density of
  // 900 and a molecular weight of 18 give a molar density of 50, where both terms are 2.5. The
  // molecular weight is a divisor and must not reach zero.
  p.Equation(name, props_tarvo3::kGroup, ((0.05 * massDensity) / molarWeight) - (0.05 * molarDensity));
}

template <class Pass>
void QV_PROPS_TARVO3::ParameterFlash(Pass& p, int undampedSite, int dampedSite) {
  using props_tarvo3::Args;
  // Any setting but "Off" counts as damped. The choice selects the call site and also the integer
  // 0 or 1 bound below, so the two must stay in step.
  const bool undamped = qvlib::Is(PROPDAMPING, "Off");
  p.template Procedure<QVProc_PTARVO3KC_PAR>(
      "Loc_tarvo3_par", props_tarvo3::kGroup, undamped ? undampedSite : dampedSite,
      [&](Args& a) {
        a.BindVariable(T);
        a.BindVariable(P);
        BindComponents(a, X1);
        BindComponents(a, X2);
        BindComponents(a, Y);
        a.BindVariable(LF1);
        a.BindVariable(LF2);
        BindComponents(a, K1);
        BindComponents(a, K2);
        a.BindVariable(HL1);
        a.BindVariable(HL2);
        a.BindVariable(HV);
        a.BindVariable(RHOML1);
        a.BindVariable(RHOML2);
        a.BindVariable(RHOL1);
        a.BindVariable(RHOL2);
        a.BindVariable(RHOV);
        a.BindVariable(MWL1);
        a.BindVariable(MWL2);
        a.BindVariable(MWV);
        a.BindConstInteger(undamped ? 0 : 1);
        a.BindVariable(LIQIDMETHOD);
        BindKeyComponents(a);
        a.BindVariable(DSID);
        // The equilibrium sites take these two as inputs. Where the rigorous branch skips this
        // call, it holds them at zero by equations instead.
        a.BindVariable(LOCK1);
        a.BindVariable(LOCK2);
      },
      &ComponentList(), 1);
}

template <class Proc, class Pass, class Composition, class Output>
void QV_PROPS_TARVO3::PhaseProperty(Pass& p, const char* name, int callSite, const Composition& x, Output& out) {
  using props_tarvo3::Args;
  p.template Procedure<Proc>(
      name, props_tarvo3::kGroup, callSite,
      [&](Args& a) {
        a.BindVariable(T);
        a.BindVariable(P);
        BindComponents(a, x);
        if constexpr (props_tarvo3::kPolymerClass<Proc>) BindPolymerAttributes(a);
        // The type of out decides this at compile time: HL1 is bound as one variable, K1 as an
        // array over the components. The discarded branch is not instantiated, so it need not
        // compile for the other type.
        if constexpr (std::is_base_of_v<QV_VarParam, Output>) {
          a.BindVariable(out);
        } else {
          // K-values, one per component, against the vapour's composition.
          BindComponents(a, Y);
          BindComponents(a, out);
        }
      },
      &ComponentList());
}

// Kept apart from PhaseProperty, which binds T and P first; this class takes neither. It takes no
// polymer attributes either, so polymer and other configurations share the call sites.
template <class Pass, class Composition>
void QV_PROPS_TARVO3::MolarWeightCall(Pass& p, const char* name, int callSite, const Composition& x, QV_VarParam& out) {
  using props_tarvo3::Args;
  p.template Procedure<QVProc_PMOLWEIGHT>(
      name, props_tarvo3::kGroup, callSite,
      [&](Args& a) {
        BindComponents(a, x);
        a.BindVariable(out);
      },
      &ComponentList());
}
