#include "qormexp/procedure_jacobian_rows.h"

#include <unordered_map>

#include "procedure_request.h"
#include "qormexp/varparam.h"

namespace qv {

bool ProcedureJacobianRows(const std::vector<Residual>& residuals, std::vector<JacobianRow>& out, std::string& error) {
  ProcedureAnswers rows;
  std::unordered_map<const QV_VarParam*, std::size_t> place;  // a row's operand to its entry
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
    // A variable bound to several arguments of the call (T as both end temperatures of the
    // LMTD) is one column of the system: its entries add up, at its first place in the row.
    JacobianRow row{&e, {}};
    place.clear();
    for (long long m = 0; m < stride; ++m) {
      const QV_VarParam* operand = operands[static_cast<std::size_t>(m)];
      const double value = (*values)[static_cast<std::size_t>(k * stride + m)];
      const auto [at, first] = place.try_emplace(operand, row.entries.size());
      if (first)
        row.entries.push_back(JacobianEntry{operand, value});
      else
        row.entries[at->second].value += value;
    }
    out.push_back(std::move(row));
  }
  return true;
}

}  // namespace qv
