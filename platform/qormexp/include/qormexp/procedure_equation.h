// One output equation of a procedure call: the procedure computes its residual. The equation
// holds a reference to the procedure for as long as it exists.
#pragma once
#include <string>

#include "qormexp/equation_type.h"

class QV_Container;
class QV_ProcedureType;

class QV_ProcedureEquationType : public QV_EquationType {
 public:
  // The name and the suffix are copied.
  QV_ProcedureEquationType(QV_ProcedureType* procedure, int ordinal, int callSite, QV_Container* container,
                           const char* name, int row, int flag, const char* suffix);
  ~QV_ProcedureEquationType() override;

  const char* Name() const override;
  const char* Suffix() const override;
  const QV_ProcedureEquationType* AsProcedureEquation() const override { return this; }
  QV_ProcedureType* Procedure() const { return procedure_; }
  int Ordinal() const { return ordinal_; }
  int CallSite() const { return callSite_; }
  QV_Container* Container() const { return container_; }
  int Row() const { return row_; }
  int Flag() const { return flag_; }

 private:
  QV_ProcedureType* procedure_;
  int ordinal_;
  int callSite_;
  QV_Container* container_;
  std::string name_;
  int row_;
  int flag_;
  std::string suffix_;
};

namespace qv {
// The residual text of a procedure equation: "OUTPUT - ENTRY[k](inputs...)", operands by their
// registered paths, constants in the canonical number text, strings in double quotes, array
// inputs as their elements in brackets.
std::string ProcedureResidualText(const QV_ProcedureEquationType& equation);

// The same texts, appended to out, for a run of rows: the rows of one call, which follow one
// another, share the text of their inputs, made once for them.
class ProcedureResidualWriter {
 public:
  void Append(std::string& out, const QV_ProcedureEquationType& equation);

 private:
  const QV_ProcedureType* procedure_ = nullptr;
  std::string inputs_;
};
}  // namespace qv
