// Catalyst attributes when no feed carries polymer (group +81): the vessel's catalyst site and
// scalar attributes to the liquid outlets that VALIDCATLIQ selects, then the vessel's own, copied
// from the one catalyst feed or mixed from several by catalyst mass (instantaneous), or held and
// balanced (dynamic).
#include "models/tarvo3/tarvo3_attribute_section.h"

template <class Pass>
void QV_TARVO3::AttributeSection<Pass>::CatalystOnly() {
  using namespace qvlib::eq;
  if (ToFirstLiquid(m_.VALIDCATLIQ)) {
    OutletCopy("QV_Eqn209", *m_.OUT_L1, CatalystSite());
    OutletCopy("QV_Eqn210", *m_.OUT_L1, CatalystScalar());
  }
  if (ToSecondLiquid(m_.VALIDCATLIQ)) {
    OutletCopy("QV_Eqn211", *m_.OUT_L2, CatalystSite());
    OutletCopy("QV_Eqn212", *m_.OUT_L2, CatalystScalar());
  }
  const auto site = Family(CatalystSite(), m_.MCATSITE, Catalyst());
  const auto scalar = Family(CatalystScalar(), m_.MCATSCALAR, Catalyst());
  if (m_.Instantaneous()) {
    if (SizeOfSet(m_.CATALYSTCONS.v()) == 1) {
      ForEachFeed("QV_Eqn213", m_.CATALYSTCONS, [&](QV_CVPORT& feed) {
        FeedCopy("QV_Eqn213", feed, CatalystSite());
        FeedCopy("QV_Eqn214", feed, CatalystScalar());
      });
    } else {
      Rate("QV_Eqn215", Catalyst(), [this](const char* k) { return Out(k); });
      for (QV_IntegerSetIter& i : EachInteger(m_.SITES))
        for (const char* a : Each(m_.CATSITEATTS)) Mixing("QV_Eqn216", site, i.v(), a);
      for (const char* a : Each(m_.CATATTS)) Mixing("QV_Eqn217", scalar, a);
    }
  } else if (m_.Dynamic()) {
    Rate("QV_Eqn218", Catalyst(), [this](const char* k) { return OutWithOverflows(k); });
    for (QV_IntegerSetIter& i : EachInteger(m_.SITES)) {
      for (const char* a : Each(m_.CATSITEATTS)) {
        Balance("QV_Eqn219", site, i.v(), a);
        Holdup("QV_Eqn220", site, i.v(), a);
      }
    }
    for (const char* a : Each(m_.CATATTS)) {
      Balance("QV_Eqn221", scalar, a);
      Holdup("QV_Eqn222", scalar, a);
    }
  }
}

template void QV_TARVO3::AttributeSection<qvlib::StructurePass>::CatalystOnly();
template void QV_TARVO3::AttributeSection<qvlib::ExpressionPass>::CatalystOnly();
