// The property-flash model's equation passes: the phase fractions and the extended vapour
// fraction in every configuration, then the flash that FLASHBASIS selects. "Equation" and
// "SmoothEquation" write the flash as equations and take the phase properties from the property
// system ("Rigorous") or from local models; the procedure bases take the flash and the
// properties from procedures.
#include "models/props_tarvo3/props_tarvo3_sites.h"

QV_StrSetValue QV_PROPS_TARVO3::KeyComponentSet() {
  QV_StrSetValue keys("0");
  keys += (*KEYCOMPS).v();
  return keys;
}

void QV_PROPS_TARVO3::BindPolymerAttributes(qvlib::ProcedureArguments& a) {
  a.BindVariable(ZMOMC);
  a.BindArray(SEGMENTS, [&](const char* s) { return SFLOWC(s); });
  a.BindVariable(SMOMC);
}

void QV_PROPS_TARVO3::BindKeyComponents(qvlib::ProcedureArguments& a) {
  a.BindArray(KeyComponentSet(), [&](const char* k) { return KEYCOMPSA(k); });
}

template <class Pass>
int QV_PROPS_TARVO3::EquationSites(Pass& p) {
  using namespace qvlib::eq;
  using namespace props_tarvo3;
  p.Equation("Phase_fractions", kPhaseFractionGroup, 1.0 - ((VF + LF1) + LF2));
  p.Equation("Required_VF", kRequiredVapourGroup, VFR - ((VF - VFACTOR) + (1000 * (L1FACTOR * L2FACTOR))));
  if (qvlib::Is(FLASHBASIS, "Equation") || qvlib::Is(FLASHBASIS, "SmoothEquation")) {
    EquationFlashSites(p);
    if (qvlib::Is(PROPMODE, "Rigorous"))
      RigorousPropertySites(p);
    else
      LocalPropertySites(p);
    return 0;
  }
  return ProcedureFlashSites(p);
}

int QV_PROPS_TARVO3::DeclareStructure(int& count) {
  qvlib::StructurePass pass(*this, m_groupBase, count);
  const int status = EquationSites(pass);
  return pass.Status() < 0 ? pass.Status() : status;
}

int QV_PROPS_TARVO3::BuildExpressions(int& count, long long*& rows, long long*& columns) {
  qvlib::ExpressionPass pass(*this, m_groupBase, count, rows, columns);
  const int status = EquationSites(pass);
  return pass.Status() < 0 ? pass.Status() : status;
}
