// The property-flash submodel: a three-phase flash (vapour and two liquids) at a given
// temperature and pressure, with phase fractions, compositions, enthalpies, densities, molecular
// weights and K-values. Its flash basis and property mode choose between equations of its own and
// the property routines.
#pragma once
#include <initializer_list>

#include "kelmoda/generic.h"
#include "library/member_table.h"
#include "library/model_frame.h"
#include "qormexp/setiter.h"
#include "qormexp/value.h"
#include "types/types.h"

namespace qvlib {
class Assigner;
class ProcedureArguments;
}  // namespace qvlib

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
  // The key-component set: the set of the literal "0" with the key components added. It indexes
  // KEYCOMPSA and is the key-component argument of the flashes.
  QV_StrSetValue KeyComponentSet();

  // The equation passes (props_tarvo3_equations.cpp): the sites in order, written once for both
  // passes (library/equation_pass.h); each group of sites has a file of its own. Each pass
  // answers 0 or the first negative status it met.
  int DeclareStructure(int& count);
  int BuildExpressions(int& count, long long*& rows, long long*& columns);
  template <class Pass>
  int EquationSites(Pass& p);
  // The status of a pass that met a FLASHBASIS naming no flash.
  static constexpr int kUnknownFlashBasis = -1;
  // The flash written as equations, for the bases "Equation" and "SmoothEquation"
  // (props_tarvo3_equation_flash.cpp).
  template <class Pass>
  void EquationFlashSites(Pass& p);
  // The flash and the properties from procedures, for the procedure bases; negative for a basis
  // that names no flash (props_tarvo3_procedure_flash.cpp).
  template <class Pass>
  int ProcedureFlashSites(Pass& p);
  // The phase properties from the property system (props_tarvo3_rigorous.cpp) or from the local
  // models fitted to it (props_tarvo3_local.cpp).
  template <class Pass>
  void RigorousPropertySites(Pass& p);
  template <class Pass>
  void LocalPropertySites(Pass& p);
  template <class Proc, class Pass, class Composition, class Efficiency>
  void EquilibriumCall(Pass& p, const char* name, int callSite, const Composition& x, const Efficiency& efficiency,
                       QV_VarParam& lock);
  template <class Proc, class Pass>
  void FlashCall(Pass& p, const char* name, int callSite, QV_VarParam& first, QV_VarParam& second,
                 std::initializer_list<QV_VarParam*> solved, QV_VarParam* solvedAfterCompositions);
  template <class Proc, class Pass, class Composition, class Efficiency>
  void LocalEquilibriumCall(Pass& p, const char* name, int callSite, QV_StringSetIter& i, const Composition& x,
                            const Efficiency& efficiency, QV_VarParam& lock, int liquid);

  // Sites that several branches share (props_tarvo3_sites.h).
  // The three phase-factor calls and the equation that fixes their common output at 1.
  template <class Pass>
  void PhaseFactorCalls(Pass& p, int liquid1Site, int liquid2Site, int vapourSite);
  // The mixture's enthalpy as the fraction-weighted sum of the phase enthalpies.
  template <class Pass>
  void EnthalpyBalance(Pass& p);
  // A liquid's molar density as its mass density over its molecular weight, both sides scaled.
  template <class Pass>
  void MolarDensityLink(Pass& p, const char* name, QV_VarParam& massDensity, QV_VarParam& molarWeight,
                        QV_VarParam& molarDensity);
  // The flash with local property models, with the damping flag from PROPDAMPING.
  template <class Pass>
  void ParameterFlash(Pass& p, int undampedSite, int dampedSite);
  // A property of a phase at T and P from its composition (T, P, X / OUT), or a liquid's K-values
  // against the vapour (T, P, X, Y / K, one per component); the polymer classes take the polymer
  // attributes after the composition.
  template <class Proc, class Pass, class Composition, class Output>
  void PhaseProperty(Pass& p, const char* name, int callSite, const Composition& x, Output& out);
  // A phase's mean molecular weight (X / MW).
  template <class Pass, class Composition>
  void MolarWeightCall(Pass& p, const char* name, int callSite, const Composition& x, QV_VarParam& out);

  // Binding helpers (props_tarvo3_sites.h): an array argument of one element per component; the
  // polymer attributes ZMOMC, SFLOWC over SEGMENTS and SMOMC; the key components KEYCOMPSA over
  // the key-component set.
  template <class Array>
  void BindComponents(qvlib::ProcedureArguments& a, const Array& x);
  void BindPolymerAttributes(qvlib::ProcedureArguments& a);
  void BindKeyComponents(qvlib::ProcedureArguments& a);
};
