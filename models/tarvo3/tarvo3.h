// The three-phase flash vessel: vapour and two liquids, instantaneous or dynamic.
#pragma once
#include "models/tarvo3/inletmixer.h"

class QV_TARVO3 : public QV_ModelFrame<QV_TARVO3, QV_INLETMIXER> {
  using Frame = QV_ModelFrame<QV_TARVO3, QV_INLETMIXER>;
  friend Frame;

 public:
  static constexpr const char* kTypeKey = "Model TARVO3\tV12";
  QV_TARVO3(bool construct, QV_Container* parent);
  ~QV_TARVO3() override;
  const char* ClassName() const override { return "QV_TARVO3"; }

 protected:
  void Construct();
};
