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

  // The equation passes (firecalcs_equations.cpp): the sites written once for both passes
  // (library/equation_pass.h), a group of them to a file.
  int DeclareStructure(int& count);
  int BuildExpressions(int& count, long long*& rows, long long*& columns);
  template <class Pass>
  void EquationSites(Pass& p);
  // Group +7, the liquid height in the fire zone, the wall it wets and the part of it that counts
  // (firecalcs_exposed_area.cpp).
  template <class Pass>
  void ExposedAreaSites(Pass& p);
  struct VerticalZone;
  template <class Pass>
  void HorizontalZoneSites(Pass& p);
  template <class Pass>
  void VerticalZoneSites(Pass& p, const VerticalZone& zone);
  template <class Pass>
  void WettedAreaCall(Pass& p, const char* name, int callSite);
  // Group +8, the credit factor and the heat load by the fire standard (firecalcs_heat_load.cpp).
  template <class Pass>
  void HeatLoadSites(Pass& p);
  template <class Pass>
  void HeatLoadByAreaSites(Pass& p);
};
