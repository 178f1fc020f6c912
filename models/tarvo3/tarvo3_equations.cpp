// The vessel's equation passes: its equation sites in order after the mixer's, each group of
// sites written once for the structure and the expression pass.
#include "library/equation_pass.h"
#include "library/option_test.h"
#include "models/tarvo3/tarvo3.h"

bool QV_TARVO3::Instantaneous() const { return qvlib::Is(MODE, "Instantaneous"); }
bool QV_TARVO3::Dynamic() const { return !Instantaneous() && qvlib::Is(MODE, "Dynamic"); }
bool QV_TARVO3::PressureDrivenReverseFlow() const { return (*GLOBALRFLOW).v() && PDRIVEN.v(); }

// Each group of sites tests its own conditions.
template <class Pass>
void QV_TARVO3::EquationSites(Pass& p) {
  FlashLinkSites(p);
  FireLoadSites(p);
  PressureSites(p);
  ReverseFlowSites(p);
  OutletSites(p);
  InstantaneousBalanceSites(p);
  DynamicBalanceSites(p);
  HoldupSites(p);
  VesselVolumeSites(p);
  EntrainmentSites(p);
  HeatTransferSites(p);
  HeatStreamSites(p);
  AttributeSites(p);
}

int QV_TARVO3::DeclareStructure(int& count) {
  qvlib::StructurePass pass(*this, m_groupBase, count);
  EquationSites(pass);
  return pass.Status();
}

int QV_TARVO3::BuildExpressions(int& count, long long*& rows, long long*& columns) {
  qvlib::ExpressionPass pass(*this, m_groupBase, count, rows, columns);
  EquationSites(pass);
  return pass.Status();
}
