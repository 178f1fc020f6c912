#include "qormexp/derivative.h"

#include <memory>

#include "qormexp/exhaustion.h"

QV_Derivative::QV_Derivative(QV_Variable& of) : QV_VarParam(RealKind, true), of_(of) { AddTraits(kTrait); }
QV_Derivative::~QV_Derivative() = default;

// When memory runs out the step fails (reported), and the caller gets a derivative of a variable
// that no tree holds, so what it builds with it is well formed until the step ends.
QV_Derivative& QV_Variable::DERIVATIVE() {
  if (!derivative_ && !qv::Guarded(false, [this] { return (derivative_ = std::make_unique<QV_Derivative>(*this)) != nullptr; })) {
    static QV_REALVARIABLE nobody;
    static QV_Derivative unavailable(nobody);
    return unavailable;
  }
  return *derivative_;
}
