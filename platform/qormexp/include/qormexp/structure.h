// A structure type: a container that records equations like a model, for a framework object that
// is not itself a model.
#pragma once
#include "qormexp/model.h"

class QV_StructureTypeEx : public QV_ModelTypeEx {
 public:
  QV_StructureTypeEx();
  ~QV_StructureTypeEx() override;
  const char* Kind() const override { return "structure"; }
};
