// The time derivative of a variable, $X: an operand of the equations that belongs to its variable
// (QV_Variable::DERIVATIVE()) and holds the derivative's current value.
#pragma once
#include "qormexp/varparam.h"

class QV_Derivative : public QV_VarParam {
 public:
  static constexpr unsigned kTrait = QV_TRAIT_VARPARAM | QV_TRAIT_DERIVATIVE;
  using TraitOwner = QV_Derivative;
  explicit QV_Derivative(QV_Variable& of);
  ~QV_Derivative() override;
  const char* Kind() const override { return "derivative"; }
  const char* ClassName() const override { return "QV_Derivative"; }
  QV_Variable& Of() const { return of_; }

 private:
  QV_Variable& of_;
};
