// The instantaneous vessel's balances and outlet availability, all in group +67: what comes in
// leaves at once, split by the flash into vapour, first and second liquid. The overall material
// balance, the first liquid's outlet flow less what the vapour entrains, the energy balance that
// gives the enthalpy the flash works at, the vapour outlet (the vapour alone, or carrying the
// entrained liquids), the inlet availability and the three outlets' availabilities.
#include "library/equation_pass.h"
#include "library/option_test.h"
#include "models/tarvo3/tarvo3.h"
#include "procedures/procedure_classes.h"

namespace {
constexpr int kGroup = 67;
}  // namespace

template <class Pass>
void QV_TARVO3::InstantaneousBalanceSites(Pass& p) {
  using namespace qvlib::eq;
  using Args = qvlib::ProcedureArguments;
  if (!Instantaneous()) return;
  QV_MATERIALPORTREV& vapour = *OUT_V;
  QV_MATERIALPORTRPREV& liquid1 = *OUT_L1;
  QV_MATERIALPORTRPREV& liquid2 = *OUT_L2;

  p.Equation("QV_Eqn108", kGroup,
             FIN - ((vapour.F + liquid1.F) +
                    (liquid2.F + sum((*OUT_RELIEF).ConnectionSet(), [this](const char* r) {
                       return qvlib::Member((*OUT_RELIEF).CONNECTION(r), &QV_MATERIALPORTRREV::F);
                     }))));
  p.Equation("QV_Eqn109", kGroup, liquid1.F - ((FIN * LF1) * (1.0 - ENTR1)));

  // The literal's case differs from the option's "Constant duty"; the test ignores case.
  if (qvlib::Is(HEATOPTINST, "Constant Duty") || qvlib::Is(HEATOPTINST, "Constant process temperature")) {
    p.template Procedure<QVProc_PDIVIDE>("QV_Eqn110", kGroup, 377924240, [this](Args& a) {
      a.BindVariable(Q);
      a.BindVariable(FIN);
      a.BindVariable(HDIFF);
    });
    p.Equation("QV_Eqn111", kGroup, HOUT - (HIN + HDIFF));
  } else {
    p.Equation("QV_Eqn112", kGroup, Q - (FIN * (HOUT - HIN)));
  }

  // USESENTRAINMENT is read only for a batch model.
  if (ISEXPORTEDBATCHMODEL.v() && LogicalNot(USESENTRAINMENT.v())) {
    p.Equation("QV_Eqn113", kGroup, vapour.F - (VF * FIN));
    p.Equation("QV_Eqn114", kGroup, vapour.H - HV);
    for (const char* i : Each(Common(vapour.ComponentList(), ComponentList())))
      p.Equation("QV_Eqn115", kGroup, vapour.Z(i) - Y(i));
    p.Equation("QV_Eqn116", kGroup, 1.0 - (vapour.V * RHOV));
  } else {
    // The vapour outlet's flow per mole of feed: the vapour and the entrained liquids.
    auto withEntrained = [this] { return (VF + (LF1 * ENTR1)) + (LF2 * ENTR2); };
    // The outlet's property x weighted by that flow is the vapour's term plus each entrained
    // liquid's, weighted by its fraction and entrained share.
    auto mixed = [&](auto&& x, auto&& ofVapour, auto&& ofLiquid1, auto&& ofLiquid2) {
      return (withEntrained() * x) - ((ofVapour + ((LF1 * ENTR1) * ofLiquid1)) + ((LF2 * ENTR2) * ofLiquid2));
    };
    p.Equation("QV_Eqn117", kGroup, vapour.F - (withEntrained() * FIN));
    p.Equation("QV_Eqn118", kGroup, mixed(vapour.H, VF * HV, liquid1.H, liquid2.H));
    for (const char* i : Each(Common(vapour.ComponentList(), ComponentList(), liquid1.ComponentList(),
                                     liquid2.ComponentList())))
      p.Equation("QV_Eqn119", kGroup, mixed(vapour.Z(i), VF * Y(i), liquid1.Z(i), liquid2.Z(i)));
    p.Equation("QV_Eqn120", kGroup, mixed(vapour.V, VF / RHOV, liquid1.V, liquid2.V));
  }

  p.Equation("QV_Eqn121", kGroup, AVIN - maxof((*IN_F).ConnectionSet(), [this](const char* c) {
                                    return qvlib::Member((*IN_F).CONNECTION(c), &QV_CVPORT::AV);
                                  }));

  // Each outlet's availability from the inlet's, its phase fraction and the fractions' floor.
  auto availability = [&](const char* name, int callSite, QV_VarParam& fraction, QV_VarParam& outlet) {
    p.template Procedure<QVProc_PMINRAMP>(name, kGroup, callSite, [&](Args& a) {
      a.BindVariable(AVIN);
      a.BindVariable(fraction);
      a.BindVariable(FRAC_MIN);
      a.BindVariable(outlet);
    });
  };
  availability("QV_Eqn122", 377927264, VF, vapour.AV);
  availability("QV_Eqn123", 377924464, LF1, liquid1.AV);
  availability("QV_Eqn124", 377926480, LF2, liquid2.AV);
}

template void QV_TARVO3::InstantaneousBalanceSites(qvlib::StructurePass&);
template void QV_TARVO3::InstantaneousBalanceSites(qvlib::ExpressionPass&);
