#include "qormexp/flowsheet.h"
#include "qormexp/varparam.h"

QV_COMPONENTLISTNAME::QV_COMPONENTLISTNAME(bool construct) : QV_STRINGSET(construct) {}

KXValue QV_COMPONENTLISTNAME::DefaultOf(QV_VarParamProp::Attribute attribute) const {
  if (attribute == QV_VarParamProp::VALUE) return qv::Flowsheet::Instance().Components();
  return QV_STRINGSET::DefaultOf(attribute);
}

void QV_COMPONENTLISTNAME::BeginPropertiesCall() { ++callDepth_; }
void QV_COMPONENTLISTNAME::EndPropertiesCall() {
  if (callDepth_ > 0) --callDepth_;
}

QV_ComponentListOption QV_ComponentListOptionArray::operator()(const char* name) const {
  return QV_ComponentListOption(qv::Flowsheet::Instance().ComponentListOption(name ? name : ""));
}
