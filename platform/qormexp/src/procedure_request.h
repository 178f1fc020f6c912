// The host's requests to the procedure object behind a procedure row: each object is asked once
// per evaluation, for all its outputs, and a failure names the equation it was asked for.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "qormexp/container.h"
#include "qormexp/equations.h"
#include "qormexp/procedure.h"
#include "qormexp/procedure_equation.h"

namespace qv {

// A procedure row's equation object and procedure, and the prefix of its messages.
struct ProcedureRow {
  const QV_ProcedureEquationType* equation = nullptr;
  QV_ProcedureType* procedure = nullptr;
  std::string where;
};

// False with error set when the row has no procedure object.
inline bool ProcedureOf(const ExpressionRow& e, ProcedureRow& row, std::string& error) {
  row.equation = e.equation ? e.equation->AsProcedureEquation() : nullptr;
  row.procedure = row.equation ? row.equation->Procedure() : nullptr;
  row.where = "equation " + e.name + e.suffix + " (row " + std::to_string(e.row) + "): ";
  if (!row.procedure) error = row.where + "no procedure object";
  return row.procedure != nullptr;
}

// What each procedure object answered, by object.
using ProcedureAnswers = std::map<const QV_ProcedureType*, std::vector<double>>;

// The count values that ask(procedure, values, position) writes for the row's procedure, asked
// only the first time that object is met; null with error set when it reports a failure.
template <class Ask>
const std::vector<double>* AskOnce(ProcedureAnswers& answers, const ProcedureRow& row, std::size_t count, Ask ask,
                                   std::string& error) {
  auto found = answers.find(row.procedure);
  if (found != answers.end()) return &found->second;
  std::vector<double> values(count);
  int position = 0;
  const int status = ask(*row.procedure, values.data(), &position);
  if (status < 0) {
    const char* reported = TakeFailure();
    error = row.where + row.procedure->RoutineName() + " returned " + ProcStatusName(status) +
            (reported ? std::string(": ") + reported : std::string());
    return nullptr;
  }
  return &answers.emplace(row.procedure, std::move(values)).first->second;
}

}  // namespace qv
