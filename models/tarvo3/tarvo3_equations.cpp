// The vessel's equation passes: its equation sites in order after the mixer's, each group of
// sites written once for the structure and the expression pass.
#include "library/equation_pass.h"
#include "library/option_test.h"
#include "models/tarvo3/tarvo3.h"

template <class Pass>
void QV_TARVO3::EquationSites(Pass& p) {
  // MODE is compared with "Instantaneous" first, and with "Dynamic" only when it differs; a value
  // that is neither builds neither block.
  const bool instantaneous = qvlib::Is(*MODE, "Instantaneous");
  if (!instantaneous && qvlib::Is(*MODE, "Dynamic")) {
    VesselVolumeSites(p);
  }
}

void QV_TARVO3::DeclareStructure(int& count) {
  qvlib::StructurePass pass(*this, m_groupBase, count);
  EquationSites(pass);
}

int QV_TARVO3::BuildExpressions(int& count, long long*& rows, long long*& columns) {
  qvlib::ExpressionPass pass(*this, m_groupBase, count, rows, columns);
  EquationSites(pass);
  return pass.Status();
}
