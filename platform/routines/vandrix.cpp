// The property library vandrix: properties of the components of the properties call in progress,
// from the built-in component table.
#include "component_table.h"
#include "routine_call.h"

// The molecular weights of the call's components, one output element per component.
QV_DEFINE_ROUTINE(KX77QB_pmolweights) {
  if (!call.Begin("", "4[]", false)) return;
  const int n = QV_PropertiesComponentCount();
  if (n <= 0 && call.Extent(0) > 0) {
    call.Fail(QV_IFAIL_NO_COMPONENTS);
    return;
  }
  if (call.Extent(0) != n) {
    call.Fail(QV_IFAIL_BAD_EXTENTS);
    return;
  }
  for (int c = 0; c < n; ++c) {
    const qvr::ComponentData* data = qvr::FindComponent(QV_PropertiesComponent(c));
    if (!data) {
      call.Fail(QV_IFAIL_UNKNOWN_COMPONENT);
      return;
    }
    call.SetElement(0, c, data->molarWeight);
  }
  call.Succeed();
}
