// Factories by name, one line per model type: each allocates through the framework, constructs
// with the construct flag set and no parent, and adds one reference. A failed allocation gives
// null, with nothing constructed or referenced, and is reported as the framework's failures are;
// so is memory that runs out in a constructor.
#include <new>

#include "library/entry_points.h"
#include "qormexp/container.h"
#include "qormexp/exhaustion.h"
#include "models/firecalcs/firecalcs.h"
#include "models/props_tarvo3/props_tarvo3.h"
#include "models/tarvo3/inletmixer.h"
#include "models/tarvo3/tarvo3.h"

namespace {
template <class Model>
QV_ModelType* Make() {
  return qv::Guarded<QV_ModelType*>(nullptr, [] {
    Model* model = new (std::nothrow) Model(true, nullptr);
    if (!model) {
      qv::ReportFailure("out of memory");
      return model;
    }
    model->AddRef();
    return model;
  });
}

template <class Model>
const QV_PropertyInfoRecord* PropertyInfoOf() {
  static const QV_PropertyInfoRecord record{};
  return &record;
}
}  // namespace

QV_EXPORT QV_ModelType* Factory() { return Make<QV_TARVO3>(); }
QV_EXPORT QV_ModelType* INLETMIXERFactory() { return Make<QV_INLETMIXER>(); }
QV_EXPORT QV_ModelType* PROPS_TARVO3Factory() { return Make<QV_PROPS_TARVO3>(); }
QV_EXPORT QV_ModelType* FIRECALCSFactory() { return Make<QV_FIRECALCS>(); }

QV_EXPORT const QV_PropertyInfoRecord* PropertyInfo() { return PropertyInfoOf<QV_TARVO3>(); }
QV_EXPORT const QV_PropertyInfoRecord* INLETMIXERPropertyInfo() { return PropertyInfoOf<QV_INLETMIXER>(); }
QV_EXPORT const QV_PropertyInfoRecord* PROPS_TARVO3PropertyInfo() { return PropertyInfoOf<QV_PROPS_TARVO3>(); }
QV_EXPORT const QV_PropertyInfoRecord* FIRECALCSPropertyInfo() { return PropertyInfoOf<QV_FIRECALCS>(); }
