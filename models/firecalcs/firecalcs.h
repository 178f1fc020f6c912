// The fire-load submodel.
#pragma once
#include "kelmoda/generic.h"
#include "library/model_frame.h"

class QV_FIRECALCS : public QV_ModelFrame<QV_FIRECALCS, QV_GENERICMODEL> {
  using Frame = QV_ModelFrame<QV_FIRECALCS, QV_GENERICMODEL>;
  friend Frame;

 public:
  static constexpr const char* kTypeKey = "Model FIRECALCS\tV12";
  QV_FIRECALCS(bool construct, QV_Container* parent);
  ~QV_FIRECALCS() override;
  const char* ClassName() const override { return "QV_FIRECALCS"; }

 protected:
  void Construct();
};
