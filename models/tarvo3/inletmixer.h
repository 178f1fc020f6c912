// The inlet mixer: mixes any number of feed connections into one stream (total flow FIN, mean
// composition ZIN, mean enthalpy HIN, inlet pressure PIN); the base of the vessel model.
#pragma once
#include "kelmoda/generic.h"
#include "library/model_frame.h"
#include "ports/multiports.h"
#include "qormexp/global.h"
#include "types/arrays.h"
#include "types/types.h"

class QV_INLETMIXER : public QV_ModelFrame<QV_INLETMIXER, QV_GENERICMODEL> {
  using Frame = QV_ModelFrame<QV_INLETMIXER, QV_GENERICMODEL>;
  friend Frame;

 public:
  static constexpr const char* kTypeKey = "Model INLETMIXER\tV12";
  QV_INLETMIXER(bool construct, QV_Container* parent);
  ~QV_INLETMIXER() override;
  const char* ClassName() const override { return "QV_INLETMIXER"; }

  QV_Global<QV_REALPARAMETER> EPS;
  QV_Global<QV_LOGICALPARAMETER> GLOBALPDRIVEN;
  QV_Global<QV_LOGICALPARAMETER> GLOBALRFLOW;
  QV_INTEGERPARAMETER NC{true};
  QV_LOGICALPARAMETER PDRIVEN{true};
  QV_FLOW_MOL FIN;
  QV_ARRAY_S<QV_MOLEFRACTION, QV_MOLEFRACTION> ZIN;
  QV_ENTH_MOL HIN;
  QV_PRESSURE PIN;
  QV_REALVARIABLE DUMMYVAR{true};
  QV_QV_MICVPORT IN_F;

 protected:
  void Construct();

 private:
  void DimensionArrays();
  void Statements(int level, int context);
  int DeclareStructure(int& count);
  int BuildExpressions(int& count, long long*& rows, long long*& columns);
  // The mixer's equations, written once for both passes (library/equation_pass.h).
  template <class Pass>
  void EquationSites(Pass& p);
  // The feed connection of that name, which may be missing.
  qvlib::Found<QV_CVPORT> Feed(const char* name) { return (*IN_F).CONNECTION(name); }
};
