// Every procedure class of the library: QVProc_<NAME> for each row of the class tables. A model
// includes this header and builds QVProc_PVTVOL and its kin by name.
#pragma once
#include "procedures/procedure_class.h"

#define QV_PROCEDURE(NAME, NIN, NOUT, NDIM, VER, LIBRARY, ENTRY, LIST, MODE, INPUTS, OUTPUTS, WRITEBACK, HOOKS) \
  inline constexpr QV_ProcedureClassRow kProcedureRow_##NAME{                                             \
      "QVProc_" #NAME, NIN, NOUT, NDIM, VER, LIBRARY, ENTRY, LIST, MODE, INPUTS, OUTPUTS, WRITEBACK, HOOKS}; \
  using QVProc_##NAME = QV_ProcedureClass<kProcedureRow_##NAME>;                                          \
  extern template class QV_ProcedureClass<kProcedureRow_##NAME>;
#include "procedures/equipment_classes.def"
#include "procedures/property_classes.def"
#undef QV_PROCEDURE

namespace qvproc {

// Every row, equipment classes first, for checks and the catalog.
inline constexpr const QV_ProcedureClassRow* kAllRows[] = {
#define QV_PROCEDURE(NAME, ...) &kProcedureRow_##NAME,
#include "procedures/equipment_classes.def"
#include "procedures/property_classes.def"
#undef QV_PROCEDURE
};

constexpr bool ClassNamesUnique() {
  constexpr int n = sizeof kAllRows / sizeof kAllRows[0];
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j)
      if (SameFolded(kAllRows[i]->className, kAllRows[j]->className)) return false;
  return true;
}
static_assert(ClassNamesUnique(), "two procedure classes share a name");

}  // namespace qvproc
