#include "qormexp/derivative.h"

#include <memory>

QV_Derivative::QV_Derivative(QV_Variable& of) : QV_VarParam(RealKind, true), of_(of) { AddTraits(kTrait); }
QV_Derivative::~QV_Derivative() = default;

QV_Derivative& QV_Variable::DERIVATIVE() {
  if (!derivative_) derivative_ = std::make_unique<QV_Derivative>(*this);
  return *derivative_;
}
