/*
 * Supplies the flowsheet's component set as the default value of a component list, and tells C
 * callers which components belong to the list whose properties call is innermost on their thread.
 * Begin and end calls must bracket each properties call; outside such a bracket the C functions
 * answer 0 components and a null name.
 */
#include "qormexp/exhaustion.h"
#include "qormexp/flowsheet.h"
#include "qormexp/routine.h"
#include "qormexp/varparam.h"

QV_COMPONENTLISTNAME::QV_COMPONENTLISTNAME(bool construct) : QV_STRINGSET(construct) {}

const KXValue& QV_COMPONENTLISTNAME::DefaultOf(QV_VarParamProp::Attribute attribute,
                                               std::unique_ptr<KXValue>& scratch) const {
  if (attribute == QV_VarParamProp::VALUE) return qv::Flowsheet::Instance().Components();
  return QV_STRINGSET::DefaultOf(attribute, scratch);
}

// The lists of the properties calls in progress on this thread, innermost last.
namespace {
constexpr int kMaxPropertiesCalls = 16;
thread_local const QV_COMPONENTLISTNAME* t_calls[kMaxPropertiesCalls];
thread_local int t_depth = 0;  // may exceed the room; the lists beyond it are not kept

const KXValue* CurrentList() {
  // With 17 calls open no list is answered, rather than the sixteenth; when the innermost ends,
  // depth 16 reads slot 15 again.
  if (t_depth <= 0 || t_depth > kMaxPropertiesCalls) return nullptr;
  return &t_calls[t_depth - 1]->CurrentValue();
}
}  // namespace

void QV_COMPONENTLISTNAME::BeginPropertiesCall() {
  ++callDepth_;
  if (t_depth < kMaxPropertiesCalls) t_calls[t_depth] = this;
  ++t_depth;
}

void QV_COMPONENTLISTNAME::EndPropertiesCall() {
  // An end without a begin on this object must not pop another list's call from the thread's
  // stack.
  if (callDepth_ <= 0) return;
  --callDepth_;
  if (t_depth > 0) --t_depth;
}

extern "C" int QV_PropertiesComponentCount(void) {
  const KXValue* list = CurrentList();
  return list ? static_cast<int>(list->StringElements().size()) : 0;
}

extern "C" const char* QV_PropertiesComponent(int i) {
  const KXValue* list = CurrentList();
  if (!list || i < 0 || i >= static_cast<int>(list->StringElements().size())) return nullptr;
  return list->StringElements()[static_cast<std::size_t>(i)].c_str();
}

QV_ComponentListOption QV_ComponentListOptionArray::operator()(const char* name) const {
  static const QV_StrSetValue none;
  return qv::Guarded(QV_ComponentListOption(none), [name] {
    return QV_ComponentListOption(qv::Flowsheet::Instance().ComponentListOption(name ? name : ""));
  });
}
