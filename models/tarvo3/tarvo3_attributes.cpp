// Polymer and catalyst attributes, the chain-length distribution and the moments: the layout of
// the section, then its first sites, the chain length of every sampled point (group +79) and the
// components' molecular weights (group +80).
#include "models/tarvo3/tarvo3_attribute_section.h"
#include "procedures/procedure_classes.h"

// Without a feed that carries polymer, only the catalyst's attributes, if a feed carries
// catalyst; with one, the outlets and the flash submodel, the distribution when it is on, and the
// attributes and moments without catalyst sites or with them.
template <class Pass>
void QV_TARVO3::AttributeSites(Pass& p) {
  AttributeSection<Pass> section(*this, p);
  section.DistributionPoints();
  section.MolecularWeights();
  if (SizeOfSet(POLYMERCONS.v()) == 0) {
    if (SizeOfSet(CATALYSTCONS.v()) != 0) section.CatalystOnly();
    return;
  }
  section.PolymerOutlets();
  if (qvlib::Is(*DISTRIBUTION, "On")) section.DistributionWeights();
  if (SizeOfSet(SITES.v()) == 0) {
    section.WithoutSites();
    section.MomentsWithoutSites();
  } else {
    section.WithSites();
    section.MomentsWithSites();
  }
}

// Each sampled point r is itself a chain length ("CLD"), or the point of the chain length N(r)
// on the total segment flow ("MWD", or any other plot style).
template <class Pass>
void QV_TARVO3::AttributeSection<Pass>::DistributionPoints() {
  using namespace qvlib::eq;
  constexpr int kPoints = 79;
  for (QV_IntegerSetIter& r : EachInteger(m_.RSET)) {
    const int point = r.v();
    if (qvlib::Is(*m_.DISTTYPE, "CLD")) {
      p_.Equation("QV_Eqn206", kPoints, m_.N(point) - elem(r));
    } else {
      p_.Equation("QV_Eqn207", kPoints, SegmentFlow() - (elem(r) / (1e-05 + (0.001 * m_.N(point)))));
    }
  }
}

// The molecular weight of every component, once a feed carries polymer or catalyst.
template <class Pass>
void QV_TARVO3::AttributeSection<Pass>::MolecularWeights() {
  if (SizeOfSet(m_.POLYMERCONS.v()) == 0 && SizeOfSet(m_.CATALYSTCONS.v()) == 0) return;
  p_.template Procedure<QVProc_PMOLWEIGHTS>(
      "QV_Eqn208", 80, 377936784,
      [this](qvlib::ProcedureArguments& a) {
        a.BindArray(m_.ComponentList().v(), [this](const char* k) { return m_.MWS(k); });
      },
      &m_.ComponentList());
}

template void QV_TARVO3::AttributeSites(qvlib::StructurePass&);
template void QV_TARVO3::AttributeSites(qvlib::ExpressionPass&);
template void QV_TARVO3::AttributeSection<qvlib::StructurePass>::DistributionPoints();
template void QV_TARVO3::AttributeSection<qvlib::ExpressionPass>::DistributionPoints();
template void QV_TARVO3::AttributeSection<qvlib::StructurePass>::MolecularWeights();
template void QV_TARVO3::AttributeSection<qvlib::ExpressionPass>::MolecularWeights();
