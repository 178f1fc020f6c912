// The vessel polymer's moments and average degrees of polymerization (group +81), closing the
// section: the zeroth moment, the segment flows and the second moment from their scaled
// attributes (the scalar and segment ones without catalyst sites, the sums over the sites with
// them), then DPN, DPW, PDI and, with sites, DPZ from the third moment. An attribute or scale that
// was not selected does not exist, and naming it ends the pass with an error.
#include "models/tarvo3/tarvo3_attribute_section.h"

// DPN from the segment flows over the zeroth moment.
template <class Pass>
void QV_TARVO3::AttributeSection<Pass>::NumberAverage(const char* name) {
  using namespace qvlib::eq;
  p_.Equation(name, kGroup, (0.001 * m_.DPN) - ((0.001 * SegmentFlow()) / (1e-10 + m_.ZMOMC)));
}

// DPW from the second moment over the segment flows, and PDI as DPW over DPN.
template <class Pass>
void QV_TARVO3::AttributeSection<Pass>::WeightAverages(const char* weight, const char* index) {
  using namespace qvlib::eq;
  p_.Equation(weight, kGroup, (0.001 * m_.DPW) - (m_.SMOMC / (1e-10 + SegmentFlow())));
  p_.Equation(index, kGroup, (0.001 * (m_.PDI * m_.DPN)) - (0.001 * m_.DPW));
}

template <class Pass>
void QV_TARVO3::AttributeSection<Pass>::MomentsWithoutSites() {
  using namespace qvlib::eq;
  p_.Equation("QV_Eqn256", kGroup, ((0.001 * m_.ZMOMC) / m_.POLSCALES("ZMOM")) - m_.POLSCALAR("ZMOM"));
  for (const char* s : Each(m_.SEGMENTS))
    p_.Equation("QV_Eqn257", kGroup, ((0.001 * m_.SFLOWC(s)) / m_.POLSCALES("SFLOW")) - m_.POLSEG(s, "SFLOW"));
  NumberAverage("QV_Eqn258");
  if (IsInSet("SMOM", m_.ATTS.v())) {
    p_.Equation("QV_Eqn259", kGroup, (m_.SMOMC / m_.POLSCALES("SMOM")) - m_.POLSCALAR("SMOM"));
    WeightAverages("QV_Eqn260", "QV_Eqn261");
  } else {
    p_.Equation("QV_Eqn262", kGroup, -m_.SMOMC);
  }
}

template <class Pass>
void QV_TARVO3::AttributeSection<Pass>::MomentsWithSites() {
  using namespace qvlib::eq;
  // The sum over the sites of a site attribute.
  auto overSites = [this](const char* attribute) {
    return sum(m_.SITES, [this, attribute](int i) { return m_.POLSITE(i, attribute); });
  };
  p_.Equation("QV_Eqn283", kGroup, ((0.001 * m_.ZMOMC) / m_.POLSCALES("SZMOM")) - overSites("SZMOM"));
  for (const char* s : Each(m_.SEGMENTS)) {
    p_.Equation("QV_Eqn284", kGroup,
                ((0.001 * m_.SFLOWC(s)) / m_.POLSCALES("SSFLOW")) -
                    sum(m_.SITES, [this, s](int i) { return m_.POLSITESEG(s, i, "SSFLOW"); }));
  }
  NumberAverage("QV_Eqn285");
  if (IsInSet("SSMOM", m_.SITEATTS.v())) {
    p_.Equation("QV_Eqn286", kGroup, (m_.SMOMC / m_.POLSCALES("SSMOM")) - overSites("SSMOM"));
    WeightAverages("QV_Eqn287", "QV_Eqn288");
  } else {
    p_.Equation("QV_Eqn289", kGroup, -m_.SMOMC);
  }
  if (IsInSet("STMOM", m_.SITEATTS.v()))
    p_.Equation("QV_Eqn290", kGroup, ((m_.SMOMC * m_.DPZ) / m_.POLSCALES("STMOM")) - overSites("STMOM"));
}

template void QV_TARVO3::AttributeSection<qvlib::StructurePass>::MomentsWithoutSites();
template void QV_TARVO3::AttributeSection<qvlib::ExpressionPass>::MomentsWithoutSites();
template void QV_TARVO3::AttributeSection<qvlib::StructurePass>::MomentsWithSites();
template void QV_TARVO3::AttributeSection<qvlib::ExpressionPass>::MomentsWithSites();
