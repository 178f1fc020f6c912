// The catalogue of the procedure classes: one record per class, in the order of the class tables.
#include "library/catalogues.h"
#include "library/procedure_catalog.h"
#include "procedures/procedure_classes.h"

namespace {

template <class C>
constexpr QV_ProcedureClassInfo InfoOf() {
  const QV_ProcedureClassRow& r = C::kRow;
  return QV_ProcedureClassInfo{r.className, r.library, r.entry, r.nin,          r.nout,
                               r.ndim,      r.ver,     r.mode,  r.componentList, C::ReturnsDerivatives(),
                               r.hooks,     C::kTypes.v, C::kRanks.v, C::kWriteBack.v, &C::Create};
}

const QV_ProcedureClassInfo kCatalog[] = {
#define QV_PROCEDURE(NAME, ...) InfoOf<QVProc_##NAME>(),
#include "procedures/equipment_classes.def"
#include "procedures/property_classes.def"
#undef QV_PROCEDURE
};

}  // namespace

namespace qvlib {
const QV_ProcedureClassInfo* ProcedureCatalog(int* count) {
  if (count) *count = static_cast<int>(sizeof kCatalog / sizeof kCatalog[0]);
  return kCatalog;
}
}  // namespace qvlib
