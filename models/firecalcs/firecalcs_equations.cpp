// The fire-load model's equation passes: the liquid height in the fire zone, the wetted and the
// exposed wall area (group +7), then the credit factor and the heat load (group +8), each group
// of sites written once for the structure and the expression pass.
#include "library/equation_pass.h"
#include "models/firecalcs/firecalcs.h"

template <class Pass>
void QV_FIRECALCS::EquationSites(Pass& p) {
  ExposedAreaSites(p);
  HeatLoadSites(p);
}

// The model counts its wetted-area calls on itself, as the vessel does, so that each call's
// count and its registration land in the same model's equations.
int QV_FIRECALCS::DeclareStructure(int& count) {
  qvlib::StructurePass pass(*this, m_groupBase, count);
  EquationSites(pass);
  return pass.Status();
}

int QV_FIRECALCS::BuildExpressions(int& count, long long*& rows, long long*& columns) {
  qvlib::ExpressionPass pass(*this, m_groupBase, count, rows, columns);
  EquationSites(pass);
  return pass.Status();
}
