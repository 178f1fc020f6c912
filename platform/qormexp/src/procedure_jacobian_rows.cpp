#include "qormexp/procedure_jacobian_rows.h"

#include "procedure_request.h"
#include "qormexp/varparam.h"

namespace qv {

bool ProcedureJacobianRows(const std::vector<Residual>& residuals, std::vector<JacobianRow>& out, std::string& error) {
  ProcedureAnswers rows;
  for (const Residual& r : residuals) {
    const ExpressionRow& e = *r.equation;
    if (!e.procedure) continue;
    ProcedureRow call;
    if (!ProcedureOf(e, call, error)) return false;
    QV_ProcedureType* p = call.procedure;
    const std::string& where = call.where;
    const long long stride = static_cast<long long>(p->m_nFreeInputs) + 1;
    const std::vector<double>* values = AskOnce(
        rows, call, static_cast<std::size_t>(p->m_nOutputValues * stride),
        [](QV_ProcedureType& q, double* v, int* position) { return q.EvaluateJacobian(v, position); }, error);
    if (!values) return false;
    const long long k = call.equation->Ordinal() - 1;
    const ProcedureIncidences& operands = e.incidences;
    if (k < 0 || k >= p->m_nOutputValues || static_cast<long long>(operands.size()) != stride) {
      error = where + "the row does not match the equation's incidences";
      return false;
    }
    JacobianRow row{&e, {}};
    for (long long m = 0; m < stride; ++m)
      row.entries.push_back(JacobianEntry{operands[static_cast<std::size_t>(m)],
                                          (*values)[static_cast<std::size_t>(k * stride + m)]});
    out.push_back(std::move(row));
  }
  return true;
}

}  // namespace qv
