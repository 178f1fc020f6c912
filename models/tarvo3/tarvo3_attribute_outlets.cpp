// With a feed that carries polymer (group +81): every polymer and catalyst attribute array of the
// vessel to the liquid outlets that VALIDPOLLIQ selects, the first liquid before the second, then
// the vessel polymer's moments to the flash submodel of the current mode.
#include "models/tarvo3/tarvo3_attribute_section.h"

template <class Pass>
void QV_TARVO3::AttributeSection<Pass>::PolymerOutlets() {
  using namespace qvlib::eq;
  auto toOutlet = [this](Port& outlet, const char* segment, const char* scalar, const char* siteSegment,
                         const char* site, const char* catalystSite, const char* catalystScalar) {
    OutletCopy(segment, outlet, Segment());
    OutletCopy(scalar, outlet, Scalar());
    OutletCopy(siteSegment, outlet, SiteSegment());
    OutletCopy(site, outlet, Site());
    OutletCopy(catalystSite, outlet, CatalystSite());
    OutletCopy(catalystScalar, outlet, CatalystScalar());
  };
  if (ToFirstLiquid(m_.VALIDPOLLIQ))
    toOutlet(*m_.OUT_L1, "QV_Eqn223", "QV_Eqn224", "QV_Eqn225", "QV_Eqn226", "QV_Eqn227", "QV_Eqn228");
  if (ToSecondLiquid(m_.VALIDPOLLIQ))
    toOutlet(*m_.OUT_L2, "QV_Eqn229", "QV_Eqn230", "QV_Eqn231", "QV_Eqn232", "QV_Eqn233", "QV_Eqn234");

  // The flash submodel's zeroth moment, segment flows and second moment are the vessel's.
  auto toFlash = [this](QV_PROPS_TARVO3& flash, const char* zeroth, const char* segments, const char* second) {
    p_.Equation(zeroth, kGroup, flash.ZMOMC - m_.ZMOMC);
    for (const char* s : Each(Common(flash.SEGMENTS, m_.SEGMENTS)))
      p_.Equation(segments, kGroup, flash.SFLOWC(s) - m_.SFLOWC(s));
    p_.Equation(second, kGroup, flash.SMOMC - m_.SMOMC);
  };
  if (m_.Instantaneous()) {
    if (QV_PROPS_TARVO3* flash = p_.Require("QV_Eqn235", m_.PTARVO3_INSTANT(1)))
      toFlash(*flash, "QV_Eqn235", "QV_Eqn236", "QV_Eqn237");
  } else if (m_.Dynamic()) {
    if (QV_PROPS_TARVO3* flash = p_.Require("QV_Eqn238", m_.PTARVO3_DYN(1)))
      toFlash(*flash, "QV_Eqn238", "QV_Eqn239", "QV_Eqn240");
  }
}

template void QV_TARVO3::AttributeSection<qvlib::StructurePass>::PolymerOutlets();
template void QV_TARVO3::AttributeSection<qvlib::ExpressionPass>::PolymerOutlets();
