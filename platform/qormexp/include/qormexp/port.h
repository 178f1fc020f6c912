// Ports: containers that a model holds and the host connects. A port has a builder of its own
// (it only ever resets it) and a direction.
#pragma once
#include "qormexp/model.h"

class QV_PortType : public QV_ModelTypeEx {
 public:
  QV_PortType();
  ~QV_PortType() override;
  const char* Kind() const override { return "port"; }
};

using QV_PortTypeEx = QV_PortType;
