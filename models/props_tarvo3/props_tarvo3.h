// The property-flash submodel.
#pragma once
#include "kelmoda/generic.h"
#include "library/model_frame.h"

class QV_PROPS_TARVO3 : public QV_ModelFrame<QV_PROPS_TARVO3, QV_GENERICMODEL> {
  using Frame = QV_ModelFrame<QV_PROPS_TARVO3, QV_GENERICMODEL>;
  friend Frame;

 public:
  static constexpr const char* kTypeKey = "Model PROPS_TARVO3\tV12";
  QV_PROPS_TARVO3(bool construct, QV_Container* parent);
  ~QV_PROPS_TARVO3() override;
  const char* ClassName() const override { return "QV_PROPS_TARVO3"; }

 protected:
  void Construct();
};
