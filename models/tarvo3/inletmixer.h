// The inlet mixer: mixes the feed connections into one stream; the base of the vessel model.
#pragma once
#include "kelmoda/generic.h"
#include "library/model_frame.h"
#include "ports/multiports.h"

class QV_INLETMIXER : public QV_ModelFrame<QV_INLETMIXER, QV_GENERICMODEL> {
  using Frame = QV_ModelFrame<QV_INLETMIXER, QV_GENERICMODEL>;
  friend Frame;

 public:
  static constexpr const char* kTypeKey = "Model INLETMIXER\tV12";
  QV_INLETMIXER(bool construct, QV_Container* parent);
  ~QV_INLETMIXER() override;
  const char* ClassName() const override { return "QV_INLETMIXER"; }

  QV_QV_MICVPORT IN_F;

 protected:
  void Construct();
};
