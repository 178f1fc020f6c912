// The fire-load submodel: the heat load that a fire around a vessel puts into it, by the
// vessel's orientation, head type, dimensions and liquid level, and by the fire standard chosen
// with the credits it allows.
#pragma once
#include "kelmoda/generic.h"
#include "library/member_table.h"
#include "library/model_frame.h"
#include "types/types.h"

class QV_FIRECALCS : public QV_ModelFrame<QV_FIRECALCS, QV_GENERICMODEL> {
  using Frame = QV_ModelFrame<QV_FIRECALCS, QV_GENERICMODEL>;
  friend Frame;

 public:
  static constexpr const char* kTypeKey = "Model FIRECALCS\tV12";
  QV_FIRECALCS(bool construct, QV_Container* parent);
  ~QV_FIRECALCS() override;
  static constexpr const char* kClassName = "QV_FIRECALCS";
  const char* ClassName() const override { return kClassName; }

#define QV_MEMBER QV_MEMBER_FIELDS
#define QV_INDEXED_MEMBER QV_INDEXED_MEMBER_FIELDS
#include "models/firecalcs/firecalcs_members.def"

 protected:
  void Construct();

 private:
  void DimensionArrays();
  void Statements(int level, int context);
};
