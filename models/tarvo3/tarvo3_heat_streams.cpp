// The run's solution mode (group +74), the cumulative duty (+75) and, under the LMTD option of
// the active mode, the cumulative medium flow (+76); then the heat streams: the balance of OUT_HS
// against Q and the inlet heat streams of IN_HS (+77), and its closure (+78).
#include "library/equation_pass.h"
#include "library/option_test.h"
#include "models/tarvo3/tarvo3.h"
#include "procedures/procedure_classes.h"

template <class Pass>
void QV_TARVO3::HeatStreamSites(Pass& p) {
  using namespace qvlib::eq;
  using qvlib::Is;
  using Args = qvlib::ProcedureArguments;

  p.template Procedure<QVProc_PSOLMODE>("QV_Eqn196", 74, 377930288, [this](Args& a) { a.BindVariable(SOLMODE); });

  // A cumulative quantity: while the run initialises (SOLMODE 1) it decays to 0, otherwise its
  // derivative per model time unit, made per hour, is the rate it sums.
  auto cumulative = [&](const char* condition, const char* decays, const char* sums, int group, QV_Variable& total,
                        QV_VarParam& rate) {
    p.If(condition, abs(-1.0 + SOLMODE) < 1e-05,
         [&] { p.Equation(decays, group, der(total) + total); },
         [&] { p.Equation(sums, group, (der(total) * (3600 / TIMESCALER)) - rate); });
  };
  cumulative("QV_If66", "QV_Eqn197", "QV_Eqn198", 75, QCUM, Q);
  // Only the heat option of the active mode counts.
  if (Instantaneous() && Is(HEATOPTINST, "LMTD")) {
    cumulative("QV_If69", "QV_Eqn199", "QV_Eqn200", 76, FL_MEDCUM, FL_MED);
  } else if (!Instantaneous() && Is(HEATOPT, "LMTD")) {
    cumulative("QV_If71", "QV_Eqn201", "QV_Eqn202", 76, FL_MEDCUM, FL_MED);
  }

  // What leaves through OUT_HS is the inlet heat streams' heat less what the vessel takes.
  const KXValue& inlets = (*IN_HS).ConnectionSet().v();
  auto inletHeat = [this](const char* j) { return qvlib::Member((*IN_HS).CONNECTION(j), &QV_HEATPORT::Q); };
  p.Equation("QV_Eqn203", 77, (*OUT_HS).Q + (Q - sum(inlets, inletHeat)));
  if (inlets.SetSize() != 0 && !(*(*OUT_HS).IsConnected()).v()) {
    // Nothing leaves: the inlet heat goes wholly to the vessel.
    p.Equation("QV_Eqn204", 78, -((*OUT_HS).Q));
  } else if (inlets.SetSize() == 0) {
    // This closure would zero each inlet heat flow, but it stands where IN_HS has no connection,
    // so its loop never runs and it never yields an equation. That is right as it is: without
    // inlet heat streams QV_Eqn203 alone gives OUT_HS.Q = -Q, and with OUT_HS connected the inlet
    // heat less Q passes on through OUT_HS, which zeroed inlet flows would forbid.
    for (const char* j : Each(inlets)) p.Equation("QV_Eqn205", 78, -(inletHeat(j)));
  }
}

template void QV_TARVO3::HeatStreamSites(qvlib::StructurePass&);
template void QV_TARVO3::HeatStreamSites(qvlib::ExpressionPass&);
