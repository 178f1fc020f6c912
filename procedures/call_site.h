// One procedure-call equation as a model's two passes see it. The caller supplies the binding
// sequence as a function of the binding interface, the same for every pass:
//
//   m_nonZeroCount += CountProcedureCall<QVProc_PVTVOL>(*this, group, count, bindVolume, &ComponentList);
//   status = RegisterProcedureCall<QVProc_PVTVOL>(*this, {"QV_Eqn142", group, 142, 0}, rows, columns,
//                                                 count, bindVolume, &ComponentList);
//
// The structure pass builds the object on its stack, binds once and counts; the expression pass
// allocates it, binds twice, registers its equations and drops the creator's reference. When the
// object cannot be allocated the expression pass still takes the rows that the structure pass
// counted, so the two passes keep the same numbering, and the failure goes to the host.
#pragma once
#include "procedures/procedure_classes.h"
#include "qormexp/container.h"

struct QV_ProcedureSite {
  const char* name;  // the calling equation's name
  int group;
  int callSite;      // the call site's own constant
  int flag;          // 1 at the calls of the class with its own pre- and post-call, else 0
};

namespace qvproc {
// Runs f on a counting object of the class, built on the stack.
template <class Proc, class F>
auto WithCountingObject(QV_COMPONENTLISTNAME* list, F&& f) {
  if constexpr (Proc::kComponentList) {
    Proc p(true, Proc::kMode, list);
    return f(p);
  } else {
    Proc p(true, Proc::kMode);
    return f(p);
  }
}
}  // namespace qvproc

// Structure pass: the call's equations into count; returns its Jacobian non-zeros.
template <class Proc, class Bind>
long long CountProcedureCall(QV_ModelType& model, int group, int& count, Bind&& bind,
                             QV_COMPONENTLISTNAME* list = nullptr) {
  return qvproc::WithCountingObject<Proc>(list, [&](Proc& p) {
    bind(static_cast<QV_DynamicProcExtensions&>(p));
    return p.CountEquations(&model, group, &count);
  });
}

// Expression pass: registers the call's equations; 0 or the first negative status met.
template <class Proc, class Bind>
int RegisterProcedureCall(QV_ModelTypeEx& model, const QV_ProcedureSite& site, long long*& rows,
                          long long*& columns, int& count, Bind&& bind, QV_COMPONENTLISTNAME* list = nullptr) {
  QV_ProcedureType* created = Proc::Create(false, list);
  if (!created) {
    qv::ReportFailure("no memory for a procedure object");
    const long long equations = qvproc::WithCountingObject<Proc>(list, [&](Proc& p) {
      bind(static_cast<QV_DynamicProcExtensions&>(p));
      return p.m_nOutputValues;
    });
    for (long long e = 0; e < equations; ++e) model.AddEquation(static_cast<QV_EquationType*>(nullptr), count, site.group);
    return QV_PROC_NO_MEMORY;
  }
  QV_DynamicProcExtensions& x = *created->Extensions();
  bind(x);
  x.EndArguments();
  bind(x);
  x.EndArguments();
  x.AddToModel(site.group, site.callSite, rows, columns, &count, &model, site.name, site.flag);
  const int status = created->Status();
  created->Release();
  return status;
}
