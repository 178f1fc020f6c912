// Process heat transfer by heat option, with the environment and the wall, all in group +73.
//
// The instantaneous vessel ties the net duty Q to the heating or cooling medium by HEATOPTINST.
// The dynamic vessel first gets its wall (area exposed to the surroundings, heat to the
// environment and to the contents, the wall's heat balance), then the heat to the process fluid
// QACT by HEATOPT, on the part of the heating surface that the liquid covers, and closes with
// Q = QACT + QWALL + QFIRE.
#include "library/equation_pass.h"
#include "library/option_test.h"
#include "models/tarvo3/tarvo3.h"
#include "procedures/procedure_classes.h"

namespace {
constexpr int kGroup = 73;
}  // namespace

template <class Pass>
void QV_TARVO3::HeatTransferSites(Pass& p) {
  using namespace qvlib::eq;
  using qvlib::Is;
  using Args = qvlib::ProcedureArguments;

  // The duty QR, throttled near the temperature limits, as the output's value.
  auto constantDuty = [&](const char* name, int callSite, QV_VarParam& output) {
    p.template Procedure<QVProc_PQSPEC>(name, kGroup, callSite, [&](Args& a) {
      a.BindVariable(QR);
      a.BindVariable(T);
      a.BindVariable(T_MIN);
      a.BindVariable(T_MAX);
      a.BindVariable(DELTA_T);
      a.BindVariable(output);
    });
  };
  // The log-mean temperature difference between the medium and the contents, which stand at T at
  // both ends.
  auto logMeanDifference = [&](const char* name, int callSite) {
    p.template Procedure<QVProc_PLMTD>(name, kGroup, callSite, [&](Args& a) {
      a.BindVariable(T);
      a.BindVariable(T_MED_IN);
      a.BindVariable(T);
      a.BindVariable(T_MED_OUT);
      a.BindVariable(LMTDFLOWDIR);
      a.BindVariable(LMTD);
    });
  };
  // The heat the medium gives up between its inlet and outlet; the flow is kept off zero.
  const auto mediumHeat = ((max(FL_MED, EPS) * HEATCP) * (T_MED_IN - T_MED_OUT)) / UCF18;
  // The heat of complete condensation or evaporation of the medium flow.
  const auto latentHeat = (FL_MED * LAMBDA_HEAT) * MJ_TO_GJ;

  if (Instantaneous()) {
    const auto transfer = (UA * UCF6) * (T_MED - T);
    if (Is(HEATOPTINST, "Constant duty")) {
      constantDuty("QV_Eqn161", 377928496, Q);
    } else if (Is(HEATOPTINST, "Constant process temperature")) {
      // No equation: the assignments fix T instead.
    } else if (Is(HEATOPTINST, "Constant temperature")) {
      p.Equation("QV_Eqn162", kGroup, Q - transfer);
    } else if (Is(HEATOPTINST, "LMTD")) {
      p.Equation("QV_Eqn163", kGroup, Q - ((UA * UCF6) * LMTD));
      p.Equation("QV_Eqn164", kGroup, Q - mediumHeat);
      logMeanDifference("QV_Eqn165", 377929056);
    } else if (Is(HEATOPTINST, "Condensing")) {
      p.Equation("QV_Eqn166", kGroup, QHT - transfer);
      p.Equation("QV_Eqn167", kGroup, QL - latentHeat);
      p.Equation("QV_Eqn168", kGroup, Q - min(QHT, QL));
    } else if (Is(HEATOPTINST, "Evaporating")) {
      p.Equation("QV_Eqn169", kGroup, QHT - transfer);
      p.Equation("QV_Eqn170", kGroup, QL + latentHeat);
      p.Equation("QV_Eqn171", kGroup, Q - max(QHT, QL));
    }
    // "Dynamic" has no instantaneous equation.
    return;
  }
  if (!Dynamic()) return;

  // The wall: with the environment modelled, its outer area by head type, the heat from the
  // surroundings to the wall and from the wall to the contents, the wall coefficient by wetting
  // when liquid and vapour wet it differently, and the wall's heat balance; else no wall heat.
  if (Is(ENVHTTRANS, "Yes")) {
    const auto side = (PI * D_TANK) * L_TANK;
    const auto heads = (PI * D_TANK) * D_TANK;
    if (Is(H_TYPE, "Flat")) {
      p.Equation("QV_Eqn172", kGroup, AENV - (side + (0.5 * heads)));
    } else if (Is(H_TYPE, "Elliptical")) {
      p.Equation("QV_Eqn173", kGroup, AENV - (side + (0.690086499 * heads)));
    } else if (Is(H_TYPE, "Hemispherical")) {
      p.Equation("QV_Eqn174", kGroup, AENV - (side + heads));
    }
    p.Equation("QV_Eqn175", kGroup, QENV - ((UENV * AENV) * (UCF6 * (TAMB - TWALL))));
    p.Equation("QV_Eqn176", kGroup, QWALL - ((UWALL * AENV) * (UCF6 * (TWALL - T))));
    if (Is(WALLWETHTC, "Yes")) {
      p.template Procedure<QVProc_PWETAREAVES>("QV_Eqn177", kGroup, 377934544, [this](Args& a) {
        a.BindVariable(LEVEL);
        a.BindVariable(L_TANK);
        a.BindVariable(D_TANK);
        a.BindVariable(ORIENTATION);
        a.BindVariable(H_TYPE);
        a.BindVariable(AWETTED);
      });
      p.Equation("QV_Eqn178", kGroup, WETTING - (AWETTED / AENV));
      p.Equation("QV_Eqn179", kGroup, UWALL - ((ULWALL * WETTING) + (UVWALL * (1 - WETTING))));
    }
    p.Equation("QV_Eqn180", kGroup,
               (((der(TWALL) * (3600 / TIMESCALER)) * (EQUIPMASS * EQUIPCP)) / UCF18) + (QWALL - QENV));
  } else {
    p.Equation("QV_Eqn181", kGroup, -(QWALL));
  }

  // The fraction of the heating surface below the liquid: 0 while LEVEL + 1e-05 stays at or below
  // its bottom, 1 from its top on, linear between; a surface lower than 1e-05 counts as 1e-05 high.
  const auto covered = max(0, min(1, ((1e-05 + LEVEL) - L_UA_BOT) / max(L_UA_TOP - L_UA_BOT, 1e-05)));
  const auto coveredUA = UA * covered;
  if (Is(HEATOPT, "Constant duty")) {
    constantDuty("QV_Eqn182", 377934992, QACT);
  } else if (Is(HEATOPT, "Constant temperature")) {
    p.Equation("QV_Eqn183", kGroup, QACT - (coveredUA * (UCF6 * (T_MED - T))));
  } else if (Is(HEATOPT, "LMTD")) {
    p.Equation("QV_Eqn184", kGroup, QACT - (coveredUA * (UCF6 * LMTD)));
    p.Equation("QV_Eqn185", kGroup, QACT - mediumHeat);
    logMeanDifference("QV_Eqn186", 377932416);
  } else if (Is(HEATOPT, "Condensing")) {
    // Condensing and evaporating bound Q itself; QACT then follows from the closing balance.
    p.Equation("QV_Eqn187", kGroup, QHT - (coveredUA * (UCF6 * (T_MED - T))));
    p.Equation("QV_Eqn188", kGroup, QL - latentHeat);
    p.Equation("QV_Eqn189", kGroup, Q - min(QHT, QL));
  } else if (Is(HEATOPT, "Evaporating")) {
    p.Equation("QV_Eqn190", kGroup, QHT - (coveredUA * (UCF6 * (T_MED - T))));
    p.Equation("QV_Eqn191", kGroup, QL + latentHeat);
    p.Equation("QV_Eqn192", kGroup, Q - max(QHT, QL));
  } else if (Is(HEATOPT, "Dynamic")) {
    // A medium with a holdup of its own: its outlet temperature is a state of its heat balance,
    // whose flow is FL_MED itself.
    p.Equation("QV_Eqn193", kGroup, QACT - (coveredUA * (UCF6 * (T_MED_OUT - T))));
    p.Equation("QV_Eqn194", kGroup,
               (((MASS_MED * HEATCP) * (der(T_MED_OUT) * (3600 / TIMESCALER))) / UCF18) +
                   (QACT - (((FL_MED * HEATCP) * (T_MED_IN - T_MED_OUT)) / UCF18)));
  }
  p.Equation("QV_Eqn195", kGroup, Q - ((QACT + QWALL) + QFIRE));
}

template void QV_TARVO3::HeatTransferSites(qvlib::StructurePass&);
template void QV_TARVO3::HeatTransferSites(qvlib::ExpressionPass&);
