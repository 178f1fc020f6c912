// Models. QV_ModelType records the structure pass (groups, non-zeros, conditionals, the local
// equation count); QV_ModelTypeEx is the equation builder of the expression pass.
#pragma once
#include <memory>

#include "qormexp/container.h"

namespace qv { struct EquationLog; }

class QV_ModelType : public QV_Container {
 public:
  QV_ModelType();
  ~QV_ModelType() override;
  const char* Kind() const override { return "model"; }

  // Structure pass.
  static int m_stLastGroup;  // the first free group number
  long long m_nonZeroCount = 0;
  void SetGroupLimits(int group);
  void AddNonZero(QV_VarParam& member);
  void AddConditional();
  int SetLocalEqnCount(int count);
  // Expression pass: opens the next named equation in a group; count grows by one.
  void AddEquation(const char* name, int& count, int group);

  // What the passes recorded, for the host.
  const qv::EquationLog& Equations() const { return *log_; }
  qv::EquationLog& Equations() { return *log_; }

 private:
  std::unique_ptr<qv::EquationLog> log_;
};

enum EOp : int;

class QV_ModelTypeEx : public QV_ModelType {
 public:
  QV_ModelTypeEx();
  ~QV_ModelTypeEx() override;

  // The equation builder.
  void ResetExpressions();
  void AddOp(EOp op, int equation);
  void AddTerm(const char* literal, int equation);
  void AddTerm(double literal, int equation);
  void AddTerm(int literal, int equation);
  void AddTerm(QV_VarParam& member, long long*& rows, long long*& columns, int equation);
  void AddCondExpress(int equation, const char* conditionName, int depth);
  void EndCondExpress(int equation);
};
