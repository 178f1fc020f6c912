// The copies between the vessel and its property-flash submodel of the active mode, each the
// flash's member minus the vessel's: temperature, pressure, compositions, phase fractions,
// enthalpies and densities. The instantaneous flash also takes the mixed feed's composition and
// the heated feed's enthalpy; the dynamic flash has its composition and enthalpy from the
// reverse-flow sites or the balances.
#include "library/equation_pass.h"
#include "models/tarvo3/tarvo3.h"
#include "models/tarvo3/tarvo3_submodel_copies.h"

template <class Pass>
void QV_TARVO3::FlashLinkSites(Pass& p) {
  using Flash = QV_PROPS_TARVO3;
  const KXValue& components = ComponentList().v();

  auto instant = qvlib::CopiesTo(p, PTARVO3_INSTANT, [this] { return Instantaneous(); }, components);
  instant.Copy("QV_Eqn12", 9, &Flash::T, T);
  instant.Copy("QV_Eqn13", 10, &Flash::P, P);
  instant.CopyEach("QV_Eqn14", 11, &Flash::Z, ZIN);
  instant.CopyEach("QV_Eqn15", 12, &Flash::X1, X1);
  instant.CopyEach("QV_Eqn16", 13, &Flash::X2, X2);
  instant.CopyEach("QV_Eqn17", 14, &Flash::Y, Y);
  instant.Copy("QV_Eqn18", 15, &Flash::H, HOUT);
  instant.Copy("QV_Eqn19", 16, &Flash::LF1, LF1);
  instant.Copy("QV_Eqn20", 17, &Flash::LF2, LF2);
  instant.Copy("QV_Eqn21", 18, &Flash::VF, VF);
  instant.Copy("QV_Eqn22", 19, &Flash::HV, HV);
  instant.Copy("QV_Eqn23", 20, &Flash::HL1, HL1);
  instant.Copy("QV_Eqn24", 21, &Flash::HL2, HL2);
  instant.Copy("QV_Eqn25", 22, &Flash::RHOV, RHOV);
  instant.Copy("QV_Eqn26", 23, &Flash::RHOL1, RHOL1);
  instant.Copy("QV_Eqn27", 24, &Flash::RHOL2, RHOL2);

  auto dynamic = qvlib::CopiesTo(p, PTARVO3_DYN, [this] { return Dynamic(); }, components);
  dynamic.Copy("QV_Eqn28", 25, &Flash::T, T);
  dynamic.Copy("QV_Eqn29", 26, &Flash::P, P);
  dynamic.CopyEach("QV_Eqn30", 27, &Flash::X1, X1);
  dynamic.CopyEach("QV_Eqn31", 28, &Flash::X2, X2);
  dynamic.CopyEach("QV_Eqn32", 29, &Flash::Y, Y);
  dynamic.Copy("QV_Eqn33", 30, &Flash::LF1, LF1);
  dynamic.Copy("QV_Eqn34", 31, &Flash::LF2, LF2);
  dynamic.Copy("QV_Eqn35", 32, &Flash::VF, VF);
  dynamic.Copy("QV_Eqn36", 33, &Flash::HV, HV);
  dynamic.Copy("QV_Eqn37", 34, &Flash::HL1, HL1);
  dynamic.Copy("QV_Eqn38", 35, &Flash::HL2, HL2);
  dynamic.Copy("QV_Eqn39", 36, &Flash::RHOV, RHOV);
  dynamic.Copy("QV_Eqn40", 37, &Flash::RHOL1, RHOL1);
  dynamic.Copy("QV_Eqn41", 38, &Flash::RHOL2, RHOL2);
}

template void QV_TARVO3::FlashLinkSites(qvlib::StructurePass&);
template void QV_TARVO3::FlashLinkSites(qvlib::ExpressionPass&);
