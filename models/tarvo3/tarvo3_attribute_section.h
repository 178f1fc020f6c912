// The polymer and catalyst attribute sites of the vessel (206 to 290): the blocks of the section,
// each written in a file of its own, and what they share: the attribute arrays with their key
// sets, the families that a carrier's mass brings in and takes out, the copies to the liquid
// outlets and from a single feed, and the mixing, balance, holdup and rate equations.
//
// A family's carrier components may be several (two polymer components, say). Every product rate,
// attribute holdup and distribution weight is then one equation whose sides sum over them: with
// one carrier component the equation is the plain one, per component; with none, none.
#pragma once
#include <cstddef>
#include <tuple>
#include <type_traits>

#include "library/equation_pass.h"
#include "library/option_test.h"
#include "models/tarvo3/assignment_functions.h"
#include "models/tarvo3/tarvo3.h"
#include "types/set_size.h"

namespace qvlib {

// One key position of an attribute array: the vessel's index set and the port's set of the same
// name (SITES and QV_MATERIALPORTRP::SITES).
template <class Set>
struct AttributeKey {
  const Set& vessel;
  Set QV_MATERIALPORTRP::*port;
};

// An attribute array of the vessel (POLSITE), the array of the same name on every polymer port,
// and its key positions in index order.
template <class Array, class... Sets>
struct AttributeArray {
  Array& vessel;
  Array QV_MATERIALPORTRP::*port;
  std::tuple<AttributeKey<Sets>...> keys;
};

// What carries a family of attributes: the product's mass rate, the feed connections that bring
// the carrier and the carrier's components.
struct Carrier {
  QV_VarParam& rate;
  const QV_STRINGSET& feeds;
  const QV_STRINGSET& components;
};

// An attribute array with its holdup in the dynamic vessel and its carrier.
template <class Array, class... Sets>
struct AttributeFamily {
  AttributeArray<Array, Sets...> attribute;
  Array& holdup;
  Carrier carrier;
};

}  // namespace qvlib

template <class Pass>
class QV_TARVO3::AttributeSection {
 public:
  AttributeSection(QV_TARVO3& m, Pass& p) : m_(m), p_(p) {}

  // The blocks, in the order of the section.
  void DistributionPoints();   // 206, 207: tarvo3_attributes.cpp
  void MolecularWeights();     // 208
  void CatalystOnly();         // 209 to 222: tarvo3_catalyst_attributes.cpp
  void PolymerOutlets();       // 223 to 240: tarvo3_attribute_outlets.cpp
  void DistributionWeights();  // 241 to 245: tarvo3_distribution_weights.cpp
  void WithoutSites();         // 246 to 255: tarvo3_attribute_mixing.cpp
  void WithSites();            // 263 to 282
  void MomentsWithoutSites();  // 256 to 262: tarvo3_moments.cpp
  void MomentsWithSites();     // 283 to 290

 private:
  using Port = QV_MATERIALPORTRP;
  static constexpr int kGroup = 81;

  template <class Set>
  static qvlib::AttributeKey<Set> Key(const Set& vessel, Set Port::*port) {
    return {vessel, port};
  }
  template <class Array, class... Sets>
  static qvlib::AttributeArray<Array, Sets...> Attribute(Array& vessel, Array Port::*port,
                                                         qvlib::AttributeKey<Sets>... keys) {
    return {vessel, port, {keys...}};
  }

  // The attribute arrays.
  auto Scalar() const { return Attribute(m_.POLSCALAR, &Port::POLSCALAR, Key(m_.ATTS, &Port::ATTS)); }
  auto Segment() const {
    return Attribute(m_.POLSEG, &Port::POLSEG, Key(m_.SEGMENTS, &Port::SEGMENTS), Key(m_.SEGATTS, &Port::SEGATTS));
  }
  auto Site() const {
    return Attribute(m_.POLSITE, &Port::POLSITE, Key(m_.SITES, &Port::SITES), Key(m_.SITEATTS, &Port::SITEATTS));
  }
  auto SiteSegment() const {
    return Attribute(m_.POLSITESEG, &Port::POLSITESEG, Key(m_.SEGMENTS, &Port::SEGMENTS), Key(m_.SITES, &Port::SITES),
                     Key(m_.SITESEGATTS, &Port::SITESEGATTS));
  }
  auto CatalystSite() const {
    return Attribute(m_.CATSITE, &Port::CATSITE, Key(m_.SITES, &Port::SITES), Key(m_.CATSITEATTS, &Port::CATSITEATTS));
  }
  auto CatalystScalar() const { return Attribute(m_.CATSCALAR, &Port::CATSCALAR, Key(m_.CATATTS, &Port::CATATTS)); }
  auto Weight() const { return Attribute(m_.W, &Port::W, Key(m_.RSET, &Port::RSET)); }

  // The carriers and the families they carry.
  qvlib::Carrier Polymer() const { return {m_.RATE_POL_OUT, m_.POLYMERCONS, m_.POLYMER}; }
  qvlib::Carrier Catalyst() const { return {m_.RATE_CAT_OUT, m_.CATALYSTCONS, m_.CATALYST}; }
  template <class Array, class... Sets>
  static qvlib::AttributeFamily<Array, Sets...> Family(const qvlib::AttributeArray<Array, Sets...>& attribute,
                                                       Array& holdup, const qvlib::Carrier& carrier) {
    return {attribute, holdup, carrier};
  }

  // The liquid outlets that a selection ("L1-only", "L2-only", "L1-L2") gives the attributes.
  static bool ToFirstLiquid(const QV_VarParam& selection) {
    return qvlib::Is(selection, "L1-only") || qvlib::Is(selection, "L1-L2");
  }
  static bool ToSecondLiquid(const QV_VarParam& selection) {
    return qvlib::Is(selection, "L2-only") || qvlib::Is(selection, "L1-L2");
  }

  // Calls f with each feed connection of the set that exists; one that does not is reported for
  // the site that needs it.
  template <class F>
  void ForEachFeed(const char* site, const QV_STRINGSET& feeds, F&& f) {
    for (const char* c : qvlib::eq::Each(feeds))
      if (QV_CVPORT* feed = p_.Require(site, (*m_.IN_F).CONNECTION(c))) f(*feed);
  }

  // The port's array made equal to the vessel's, element by element over the keys that both hold:
  // the loops in key order, each over the port's set intersected with the vessel's, formed when
  // its loop starts.
  template <class Array, class... Sets>
  void OutletCopy(const char* name, Port& port, const qvlib::AttributeArray<Array, Sets...>& array) {
    using namespace qvlib::eq;
    auto common = [&](const auto& key) { return Common(port.*key.port, key.vessel); };
    auto site = [&](auto... k) { p_.Equation(name, kGroup, (port.*array.port)(k...) - array.vessel(k...)); };
    ForCommonKeys<0>(array.keys, common, site);
  }

  // The vessel's array made equal to one feed's, the vessel's set first in each intersection.
  template <class Array, class... Sets>
  void FeedCopy(const char* name, QV_CVPORT& feed, const qvlib::AttributeArray<Array, Sets...>& array) {
    using namespace qvlib::eq;
    auto common = [&](const auto& key) { return Common(key.vessel, feed.*key.port); };
    auto site = [&](auto... k) { p_.Equation(name, kGroup, array.vessel(k...) - (feed.*array.port)(k...)); };
    ForCommonKeys<0>(array.keys, common, site);
  }

  // Calls site with every combination of keys, position I onwards, after the keys already taken.
  template <std::size_t I, class Keys, class Common, class Site, class... Taken>
  static void ForCommonKeys(const Keys& keys, Common& common, Site& site, Taken... taken) {
    if constexpr (I == std::tuple_size_v<Keys>) {
      site(taken...);
    } else {
      const auto& key = std::get<I>(keys);
      if constexpr (std::is_same_v<std::remove_cv_t<std::remove_reference_t<decltype(key.vessel)>>, QV_INTEGERSET>) {
        for (QV_IntegerSetIter& k : qvlib::eq::EachInteger(common(key)))
          ForCommonKeys<I + 1>(keys, common, site, taken..., k.v());
      } else {
        for (const char* k : qvlib::eq::Each(common(key))) ForCommonKeys<I + 1>(keys, common, site, taken..., k);
      }
    }
  }

  // What the feeds bring of an attribute element with the carrier's mass: over every feed
  // connection and carrier component, the component's mass flow times the feed's attribute.
  template <class Array, class... Keys>
  auto In(const qvlib::Carrier& carrier, Array Port::*array, Keys... keys) const {
    using namespace qvlib::eq;
    QV_TARVO3& m = m_;
    return sum(carrier.feeds, carrier.components, [&m, array, keys...](const char* c, const char* k) {
      const qvlib::Found<QV_CVPORT> feed = (*m.IN_F).CONNECTION(c);
      return (qvlib::Member(feed, &QV_CVPORT::F) * qvlib::Member(feed, &QV_CVPORT::Z, k)) *
             (m.MWS(k) * qvlib::Member(feed, array, keys...));
    });
  }

  // A carrier component's mass flow out by the two liquid outlets, and in the dynamic vessel with
  // their overflows.
  auto Out(const char* k) const {
    using namespace qvlib::eq;
    QV_MATERIALPORTRPREV& l1 = *m_.OUT_L1;
    QV_MATERIALPORTRPREV& l2 = *m_.OUT_L2;
    return ((l1.F * l1.Z(k)) + (l2.F * l2.Z(k))) * m_.MWS(k);
  }
  auto OutWithOverflows(const char* k) const {
    using namespace qvlib::eq;
    QV_MATERIALPORTRPREV& l1 = *m_.OUT_L1;
    QV_MATERIALPORTRPREV& l2 = *m_.OUT_L2;
    return (((l1.F + m_.FL1_OVER) * l1.Z(k)) + ((l2.F + m_.FL2_OVER) * l2.Z(k))) * m_.MWS(k);
  }

  // The vessel polymer's total segment flow.
  auto SegmentFlow() const {
    return qvlib::eq::sum(m_.SEGMENTS, [this](const char* s) { return m_.SFLOWC(s); });
  }

  // The carrier's product rate: the mass that leaves, out(k) for each carrier component k.
  template <class Out>
  void Rate(const char* name, const qvlib::Carrier& carrier, Out out) {
    using namespace qvlib::eq;
    const KXValue& components = SetValueOf(carrier.components);
    if (SizeOfSet(components) == 1) {
      for (const char* k : Each(components)) p_.Equation(name, kGroup, carrier.rate - out(k));
    } else if (SizeOfSet(components) > 1) {
      p_.Equation(name, kGroup, carrier.rate - sum(components, out));
    }
  }

  // The attribute element of the product mixed from the feeds.
  template <class Family, class... Keys>
  void Mixing(const char* name, const Family& f, Keys... keys) {
    using namespace qvlib::eq;
    p_.Equation(name, kGroup,
                In(f.carrier, f.attribute.port, keys...) - (f.carrier.rate * f.attribute.vessel(keys...)));
  }

  // The dynamic vessel: the holdup's accumulation against what the product takes and the feeds
  // bring, then the holdup as the attribute times the carrier's mass in the vessel.
  template <class Family, class... Keys>
  void Balance(const char* name, const Family& f, Keys... keys) {
    using namespace qvlib::eq;
    p_.Equation(name, kGroup,
                (der(f.holdup(keys...)) * (3600 / m_.TIMESCALER)) +
                    ((f.carrier.rate * f.attribute.vessel(keys...)) - In(f.carrier, f.attribute.port, keys...)));
  }
  template <class Family, class... Keys>
  void Holdup(const char* name, const Family& f, Keys... keys) {
    using namespace qvlib::eq;
    const KXValue& components = SetValueOf(f.carrier.components);
    if (SizeOfSet(components) == 1) {
      for (const char* k : Each(components))
        p_.Equation(name, kGroup, f.holdup(keys...) - ((f.attribute.vessel(keys...) * m_.MC(k)) * m_.MWS(k)));
    } else if (SizeOfSet(components) > 1) {
      p_.Equation(name, kGroup,
                  f.holdup(keys...) - (f.attribute.vessel(keys...) *
                                       sum(components, [this](const char* k) { return m_.MC(k) * m_.MWS(k); })));
    }
  }

  // The average degrees of polymerization from the moments: the number average DPN, and the
  // weight average DPW with the polydispersity index PDI (tarvo3_moments.cpp).
  void NumberAverage(const char* name);
  void WeightAverages(const char* weight, const char* index);

  QV_TARVO3& m_;
  Pass& p_;
};
