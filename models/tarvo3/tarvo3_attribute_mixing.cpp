// The vessel's polymer and catalyst attributes (group +81), without catalyst sites (scalar and
// segment attributes) or with them (site, site-segment and catalyst attributes): in the
// instantaneous vessel copied from the one polymer feed or mixed from several by carrier mass, in
// the dynamic vessel held and balanced.
#include "models/tarvo3/tarvo3_attribute_section.h"

// Writes the equations that fix the vessel's attribute values, by operating mode, and none when
// the vessel is in neither mode. AttributeSites calls one of the two methods, depending on whether
// SITES is empty, once a feed carries polymer. Each method ties its arrays to a holdup and a
// carrier, then either copies a single feed or writes the carrier's product rate and the equations
// that use it.
template <class Pass>
void QV_TARVO3::AttributeSection<Pass>::WithoutSites() {
  using namespace qvlib::eq;
  const auto scalar = Family(Scalar(), m_.MSCALAR, Polymer());
  const auto segment = Family(Segment(), m_.MSEG, Polymer());
  if (m_.Instantaneous()) {
    if (SizeOfSet(m_.POLYMERCONS.v()) == 1) {
      ForEachFeed("QV_Eqn246", m_.POLYMERCONS, [&](QV_CVPORT& feed) {
        // FeedCopy covers just the keys that vessel and feed both hold, so an element the feed
        // lacks gets no equation here.
        FeedCopy("QV_Eqn246", feed, Segment());
        FeedCopy("QV_Eqn247", feed, Scalar());
      });
    } else {
      Rate("QV_Eqn248", Polymer(), [this](const char* k) { return Out(k); });
      // Feeds with polymer mass flows 30 and 10 and attribute values 2 and 6 bring 120; at a
      // product rate of 40 the vessel's value is 3.
      for (const char* a : Each(m_.ATTS)) Mixing("QV_Eqn249", scalar, a);
      for (const char* a : Each(m_.SEGATTS))
        for (const char* s : Each(m_.SEGMENTS)) Mixing("QV_Eqn250", segment, s, a);
    }
  } else if (m_.Dynamic()) {
    Rate("QV_Eqn251", Polymer(), [this](const char* k) { return OutWithOverflows(k); });
    for (const char* a : Each(m_.ATTS)) {
      // Each element needs the pair: Balance gives the holdup's rate of change, Holdup links it
      // back to the attribute. A value of 3 with MC 5 and MWS 20 gives a holdup of 300.
      Balance("QV_Eqn252", scalar, a);
      Holdup("QV_Eqn253", scalar, a);
    }
    for (const char* a : Each(m_.SEGATTS)) {
      for (const char* s : Each(m_.SEGMENTS)) {
        Balance("QV_Eqn254", segment, s, a);
        Holdup("QV_Eqn255", segment, s, a);
      }
    }
  }
}

// The catalyst's attributes come with the polymer here: from the one polymer feed, or mixed over
// the catalyst feeds by catalyst mass.
template <class Pass>
void QV_TARVO3::AttributeSection<Pass>::WithSites() {
  using namespace qvlib::eq;
  const auto site = Family(Site(), m_.MSITE, Polymer());
  const auto siteSegment = Family(SiteSegment(), m_.MSITESEG, Polymer());
  // The catalyst families are weighed with RATE_CAT_OUT, so the branches that mix or balance them
  // write a second Rate equation.
  const auto catalystSite = Family(CatalystSite(), m_.MCATSITE, Catalyst());
  const auto catalystScalar = Family(CatalystScalar(), m_.MCATSCALAR, Catalyst());
  if (m_.Instantaneous()) {
    if (SizeOfSet(m_.POLYMERCONS.v()) == 1) {
      ForEachFeed("QV_Eqn263", m_.POLYMERCONS, [&](QV_CVPORT& feed) {
        FeedCopy("QV_Eqn263", feed, SiteSegment());
        FeedCopy("QV_Eqn264", feed, Site());
        FeedCopy("QV_Eqn265", feed, CatalystSite());
        FeedCopy("QV_Eqn266", feed, CatalystScalar());
      });
    } else {
      Rate("QV_Eqn267", Polymer(), [this](const char* k) { return Out(k); });
      Rate("QV_Eqn268", Catalyst(), [this](const char* k) { return Out(k); });
      for (QV_IntegerSetIter& sites : EachInteger(m_.SITES)) {
        const int i = sites.v();
        for (const char* a : Each(m_.SITEATTS)) Mixing("QV_Eqn269", site, i, a);
        // Keys go in as segment, site, attribute, the index order of POLSITESEG, whatever the loop
        // nesting.
        for (const char* a : Each(m_.SITESEGATTS))
          for (const char* s : Each(m_.SEGMENTS)) Mixing("QV_Eqn270", siteSegment, s, i, a);
        for (const char* a : Each(m_.CATSITEATTS)) Mixing("QV_Eqn271", catalystSite, i, a);
      }
      for (const char* a : Each(m_.CATATTS)) Mixing("QV_Eqn272", catalystScalar, a);
    }
  } else if (m_.Dynamic()) {
    Rate("QV_Eqn273", Polymer(), [this](const char* k) { return OutWithOverflows(k); });
    Rate("QV_Eqn274", Catalyst(), [this](const char* k) { return OutWithOverflows(k); });
    for (QV_IntegerSetIter& sites : EachInteger(m_.SITES)) {
      const int i = sites.v();
      for (const char* a : Each(m_.SITEATTS)) {
        Balance("QV_Eqn275", site, i, a);
        Holdup("QV_Eqn276", site, i, a);
      }
      for (const char* a : Each(m_.SITESEGATTS)) {
        for (const char* s : Each(m_.SEGMENTS)) {
          Balance("QV_Eqn277", siteSegment, s, i, a);
          Holdup("QV_Eqn278", siteSegment, s, i, a);
        }
      }
      for (const char* a : Each(m_.CATSITEATTS)) {
        Balance("QV_Eqn279", catalystSite, i, a);
        Holdup("QV_Eqn280", catalystSite, i, a);
      }
    }
    // These arrays have no site key; inside the site loop, three sites would write each equation
    // three times.
    for (const char* a : Each(m_.CATATTS)) {
      Balance("QV_Eqn281", catalystScalar, a);
      Holdup("QV_Eqn282", catalystScalar, a);
    }
  }
}

// The bodies are defined in this source file, so each pass type used elsewhere must be
// instantiated here to link.
template void QV_TARVO3::AttributeSection<qvlib::StructurePass>::WithoutSites();
template void QV_TARVO3::AttributeSection<qvlib::ExpressionPass>::WithoutSites();
template void QV_TARVO3::AttributeSection<qvlib::StructurePass>::WithSites();
template void QV_TARVO3::AttributeSection<qvlib::ExpressionPass>::WithSites();
