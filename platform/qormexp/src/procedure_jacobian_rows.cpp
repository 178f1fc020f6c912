#include "qormexp/procedure_jacobian_rows.h"

#include <map>

#include "qormexp/container.h"
#include "qormexp/procedure.h"
#include "qormexp/procedure_equation.h"
#include "qormexp/varparam.h"

namespace qv {

bool ProcedureJacobianRows(const std::vector<Residual>& residuals, std::vector<JacobianRow>& out, std::string& error) {
  std::map<const QV_ProcedureType*, std::vector<double>> rows;
  for (const Residual& r : residuals) {
    const ExpressionRow& e = *r.equation;
    if (!e.procedure) continue;
    const auto* equation = dynamic_cast<const QV_ProcedureEquationType*>(e.equation.get());
    QV_ProcedureType* p = equation ? equation->Procedure() : nullptr;
    const std::string where = "equation " + e.name + e.suffix + " (row " + std::to_string(e.row) + "): ";
    if (!p) {
      error = where + "no procedure object";
      return false;
    }
    const long long stride = static_cast<long long>(p->m_nFreeInputs) + 1;
    auto found = rows.find(p);
    if (found == rows.end()) {
      std::vector<double> values(static_cast<std::size_t>(p->m_nOutputValues * stride));
      int position = 0;
      const int status = p->EvaluateJacobian(values.data(), &position);
      if (status < 0) {
        const char* reported = TakeFailure();
        error = where + p->RoutineName() + " returned " + ProcStatusName(status) +
                (reported ? std::string(": ") + reported : std::string());
        return false;
      }
      found = rows.emplace(p, std::move(values)).first;
    }
    const long long k = equation->Ordinal() - 1;
    std::vector<const QV_VarParam*> operands;
    for (const Node& n : e.nodes)
      if (n.kind == Node::Term) operands.push_back(n.term);
    if (k < 0 || k >= p->m_nOutputValues || static_cast<long long>(operands.size()) != stride) {
      error = where + "the row does not match the equation's incidences";
      return false;
    }
    JacobianRow row{&e, {}};
    for (long long m = 0; m < stride; ++m)
      row.entries.push_back(JacobianEntry{operands[static_cast<std::size_t>(m)],
                                          found->second[static_cast<std::size_t>(k * stride + m)]});
    out.push_back(std::move(row));
  }
  return true;
}

}  // namespace qv
