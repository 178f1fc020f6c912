// What a model does with the procedure calls registered with it: equation objects take rows,
// procedure rows are marked as outputs of their call, and the model holds the calls.
#include "qormexp/equation_type.h"
#include "qormexp/equations.h"
#include "qormexp/exhaustion.h"
#include "qormexp/model.h"
#include "qormexp/procedure.h"
#include "qormexp/structure.h"

void QV_ModelType::AddEquation(QV_EquationType* equation, int& count, int group) {
  // The model holds the equation object from here on, or destroys it.
  std::unique_ptr<QV_EquationType> held(equation);
  qv::Guarded([&] {
    OpenEquation(held ? held->Name() : "", count, group);
    qv::ExpressionRow& row = Equations().expressions.back();
    row.procedure = true;
    if (held) {
      row.suffix = held->Suffix();
      row.equation = std::shared_ptr<QV_EquationType>(std::move(held));
    } else {
      qv::ReportFailure("no memory for an equation object");
    }
  });
}

void QV_ModelTypeEx::AddProcExpression(QV_ProcedureType*, int, int, const char* name) {
  qv::Guarded([&] {
    qv::EquationLog& log = Equations();
    if (log.expressions.empty()) return;
    if (log.expressions.back().name.empty() && name) log.expressions.back().name = name;
  });
}

void QV_ModelTypeEx::AddProcCall(QV_ProcedureType* procedure, int group) {
  qv::Guarded([&] {
    qv::ProcedureCall call;
    call.group = group;
    if (procedure) {
      procedure->AddRef();
      call.procedure = std::shared_ptr<QV_ProcedureType>(procedure, [](QV_ProcedureType* p) { p->Release(); });
    }
    Equations().procedureCalls.push_back(std::move(call));
  });
}

QV_StructureTypeEx::QV_StructureTypeEx() = default;
QV_StructureTypeEx::~QV_StructureTypeEx() = default;
