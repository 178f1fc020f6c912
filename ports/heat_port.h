// The heat port: one heat flow, on the generic port.
#pragma once
#include "kelmoda/generic.h"
#include "library/model_frame.h"
#include "types/types.h"

// Declares neither DimensionArrays nor Statements: it has no array of its own and assigns no
// default or bound to Q.
class QV_HEATPORT : public QV_ModelFrame<QV_HEATPORT, QV_GENERICPORT> {
  using Frame = QV_ModelFrame<QV_HEATPORT, QV_GENERICPORT>;
  // Gives the frame base access to the protected Construct.
  friend Frame;

 public:
  static constexpr const char* kTypeKey = "Port HEATPORT\tV12";
  QV_HEATPORT(bool construct, QV_Container* parent);
  ~QV_HEATPORT() override;
  static constexpr const char* kClassName = "QV_HEATPORT";
  const char* ClassName() const override { return kClassName; }
  QV_HEATPORT& operator*() { return *this; }

  QV_ENTHFLOW Q;

 protected:
  void Construct();
};
