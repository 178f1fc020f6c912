// The dynamic vessel's geometry and outflow limits, all in group +67: the vessel volume from its
// dimensions and head type, the liquid and liquid 2 volumes from the two levels, the vapour vent
// from the pressure and each liquid's overflow from the liquid volumes, each answered by an
// equipment routine; then the vent's and overflows' availabilities copied onto the outlet ports.
#include "library/equation_pass.h"
#include "models/tarvo3/tarvo3.h"
#include "procedures/procedure_classes.h"

namespace {
constexpr int kGroup = 67;
}  // namespace

template <class Pass>
void QV_TARVO3::VesselVolumeSites(Pass& p) {
  using namespace qvlib::eq;
  if (!Dynamic()) return;
  using Args = qvlib::ProcedureArguments;
  p.template Procedure<QVProc_PVTVOL>(
      "QV_Eqn142", kGroup, 377922112,
      [this](Args& a) {
        a.BindVariable(L_TANK);
        a.BindVariable(D_TANK);
        a.BindVariable(H_TYPE);
        a.BindVariable(V);
      },
      &ComponentList());

  // A level gives its liquid volume through the vessel's geometry.
  auto volumeAtLevel = [&](const char* name, int callSite, QV_VarParam& level, QV_VarParam& volume) {
    p.template Procedure<QVProc_PLEVVES>(name, kGroup, callSite, [&](Args& a) {
      a.BindVariable(level);
      a.BindVariable(L_TANK);
      a.BindVariable(D_TANK);
      a.BindVariable(ORIENTATION);
      a.BindVariable(H_TYPE);
      a.BindVariable(volume);
    });
  };
  volumeAtLevel("QV_Eqn143", 377925696, LEVEL, VL);
  volumeAtLevel("QV_Eqn144", 377928048, LEVEL_L2, VL2);

  p.template Procedure<QVProc_PCHAIRX>("QV_Eqn145", kGroup, 377925808, [this](Args& a) {
    a.BindConstReal(1.0);
    a.BindVariable(P);
    a.BindVariable(F_MAX);
    a.BindVariable(P_MIN);
    a.BindVariable(P_MAX);
    a.BindVariable(DEL_PL);
    a.BindVariable(DEL_PU);
    a.BindConstInteger(0);
    a.BindVariable(AV_V);
    a.BindVariable(FV_VENT);
  });

  // Each liquid's overflow: its own volume first, the other liquid's second.
  auto overflow = [&](const char* name, int callSite, QV_VarParam& own, QV_VarParam& other, QV_VarParam& lowerLimit,
                      QV_VarParam& availability, QV_VarParam& flow) {
    p.template Procedure<QVProc_PL12CHAIRX>(name, kGroup, callSite, [&](Args& a) {
      a.BindConstReal(1.0);
      a.BindVariable(own);
      a.BindVariable(other);
      a.BindVariable(F_MAX);
      a.BindVariable(V);
      a.BindVariable(lowerLimit);
      a.BindVariable(DEL_VU);
      a.BindVariable(availability);
      a.BindVariable(flow);
    });
  };
  overflow("QV_Eqn146", 377926144, VL1, VL2, DEL_VL1, AV_L1, FL1_OVER);
  overflow("QV_Eqn147", 377926256, VL2, VL1, DEL_VL2, AV_L2, FL2_OVER);

  p.Equation("QV_Eqn148", kGroup, (*OUT_V).AV - AV_V);
  p.Equation("QV_Eqn149", kGroup, (*OUT_L1).AV - AV_L1);
  p.Equation("QV_Eqn150", kGroup, (*OUT_L2).AV - AV_L2);
}

template void QV_TARVO3::VesselVolumeSites(qvlib::StructurePass&);
template void QV_TARVO3::VesselVolumeSites(qvlib::ExpressionPass&);
