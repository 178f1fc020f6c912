// The chain-length distribution weights, with the distribution on (group +81): the vessel's
// weights to the liquid outlets that VALIDPOLLIQ selects, then the vessel's own at every point,
// copied from the one polymer feed or mixed from several (instantaneous), or balanced with the
// polymer held in the vessel (any other mode).
//
// With one polymer component the weights follow the polymer's mole flows: the product's mole flow
// is its mass rate over the component's molecular weight. With several, one equation per point
// weighs the feeds and the product by polymer mass, as every other attribute is weighed. The
// balance's accumulation is per model time unit, so it carries (3600 / TIMESCALER) as every
// other holdup balance of the vessel does.
#include "models/tarvo3/tarvo3_attribute_section.h"

template <class Pass>
void QV_TARVO3::AttributeSection<Pass>::DistributionWeights() {
  using namespace qvlib::eq;
  if (ToFirstLiquid(m_.VALIDPOLLIQ)) OutletCopy("QV_Eqn241", *m_.OUT_L1, Weight());
  if (ToSecondLiquid(m_.VALIDPOLLIQ)) OutletCopy("QV_Eqn242", *m_.OUT_L2, Weight());
  if (m_.Instantaneous() && SizeOfSet(m_.POLYMERCONS.v()) == 1) {
    ForEachFeed("QV_Eqn243", m_.POLYMERCONS, [&](QV_CVPORT& feed) { FeedCopy("QV_Eqn243", feed, Weight()); });
    return;
  }
  // The polymer's mole flow into the vessel with the feeds' weights at point r.
  auto moleIn = [this](int r) {
    return sum(m_.POLYMERCONS, m_.POLYMER, [this, r](const char* c, const char* q) {
      const qvlib::Found<QV_CVPORT> feed = (*m_.IN_F).CONNECTION(c);
      return (qvlib::Member(feed, &QV_CVPORT::F) * qvlib::Member(feed, &QV_CVPORT::Z, q)) *
             qvlib::Member(feed, &Port::W, r);
    });
  };
  auto polymerMass = [this](const char* k) { return m_.MC(k) * m_.MWS(k); };
  auto polymerMassChange = [this](const char* k) { return der(m_.MC(k)) * m_.MWS(k); };
  const KXValue& polymer = m_.POLYMER.v();
  const int components = SizeOfSet(polymer);
  const bool mixed = m_.Instantaneous();
  for (QV_IntegerSetIter& point : EachInteger(m_.RSET)) {
    const int r = point.v();
    if (components == 1) {
      for (const char* k : Each(polymer)) {
        if (mixed) {
          p_.Equation("QV_Eqn244", kGroup, (((1000 * m_.RATE_POL_OUT) / m_.MWS(k)) * m_.W(r)) - (1000 * moleIn(r)));
        } else {
          p_.Equation("QV_Eqn245", kGroup,
                      (1000 * (((der(m_.W(r)) * m_.MC(k)) + (m_.W(r) * der(m_.MC(k)))) * (3600 / m_.TIMESCALER))) -
                          (1000 * (moleIn(r) - ((m_.RATE_POL_OUT / m_.MWS(k)) * m_.W(r)))));
        }
      }
    } else if (components > 1) {
      if (mixed) {
        p_.Equation("QV_Eqn244", kGroup, ((1000 * m_.RATE_POL_OUT) * m_.W(r)) - (1000 * In(Polymer(), &Port::W, r)));
      } else {
        p_.Equation(
            "QV_Eqn245", kGroup,
            (1000 * (((der(m_.W(r)) * sum(polymer, polymerMass)) + (m_.W(r) * sum(polymer, polymerMassChange))) *
                     (3600 / m_.TIMESCALER))) -
                (1000 * (In(Polymer(), &Port::W, r) - (m_.RATE_POL_OUT * m_.W(r)))));
      }
    }
  }
}

template void QV_TARVO3::AttributeSection<qvlib::StructurePass>::DistributionWeights();
template void QV_TARVO3::AttributeSection<qvlib::ExpressionPass>::DistributionWeights();
