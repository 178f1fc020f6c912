// The property-flash submodel: a three-phase flash (vapour and two liquids) at a given
// temperature and pressure, with phase fractions, compositions, enthalpies, densities, molecular
// weights and K-values. Its flash basis and property mode choose between equations of its own and
// the property routines.
#pragma once
#include "kelmoda/generic.h"
#include "library/member_table.h"
#include "library/model_frame.h"
#include "types/types.h"

namespace qvlib {
class Assigner;
}

class QV_PROPS_TARVO3 : public QV_ModelFrame<QV_PROPS_TARVO3, QV_GENERICMODEL> {
  using Frame = QV_ModelFrame<QV_PROPS_TARVO3, QV_GENERICMODEL>;
  friend Frame;

 public:
  static constexpr const char* kTypeKey = "Model PROPS_TARVO3\tV12";
  QV_PROPS_TARVO3(bool construct, QV_Container* parent);
  ~QV_PROPS_TARVO3() override;
  static constexpr const char* kClassName = "QV_PROPS_TARVO3";
  const char* ClassName() const override { return kClassName; }

#define QV_MEMBER QV_MEMBER_FIELDS
#define QV_INDEXED_MEMBER QV_INDEXED_MEMBER_FIELDS
#include "models/props_tarvo3/props_tarvo3_members.def"

 protected:
  void Construct();

 private:
  void DimensionArrays();
  void Statements(int level, int context);
  // Gives the key-component index set the key components and the literal "0" (statement 10).
  void InitialiseKeyComponentIndexSet(const qvlib::Assigner& put, int pass);
};
