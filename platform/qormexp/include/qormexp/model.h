// Models. QV_ModelType records the structure pass (groups, non-zeros, conditionals, the local
// equation count); QV_ModelTypeEx is the equation builder of the expression pass. Both keep what
// they are given in the model's EquationLog (equations.h), which the host reads and checks.
#pragma once
#include <memory>

#include "qormexp/container.h"
#include "qormexp/operators.h"

namespace qv { struct EquationLog; }
class QV_SetIter;
class QV_IntegerSetIter;
class QV_StringSetIter;
class QV_EquationType;
class QV_ProcedureType;

class QV_ModelType : public QV_Container {
 public:
  static constexpr unsigned kTrait = QV_TRAIT_CONTAINER | QV_TRAIT_MODEL;
  using TraitOwner = QV_ModelType;
  QV_ModelType();
  ~QV_ModelType() override;
  const char* Kind() const override { return "model"; }

  // Structure pass.
  // The first free group number: every class of one object numbers its groups from it, and the
  // host moves it past an object's groups once the object's structure pass is done.
  static int m_stLastGroup;
  long long m_nonZeroCount = 0;
  // The equation declared next belongs to this group.
  void SetGroupLimits(int group);
  // One operand of the equation last declared: a variable, parameter or time derivative, or the
  // current element of an integer set loop.
  void AddNonZero(QV_VarParam& member);
  void AddNonZero(QV_SetIter& element);
  // The equation last declared, or built, ends a branch of a runtime condition (both passes).
  void AddConditional();
  // Ends the structure pass with the running equation count; the result is the pass's result.
  int SetLocalEqnCount(int count);
  // The declaration last opened by SetGroupLimits stands for a procedure call's output equations:
  // that many equations, whose non-zeros the procedure counts itself.
  void DeclareProcedureEquations(int equations);

  // Expression pass: opens the next named equation in a group on the row count; count grows by one.
  void AddEquation(const char* name, int& count, int group);
  // Registers an equation object (the model keeps it); count grows by one. A null equation (its
  // allocation failed) still takes its row, and the failure is reported.
  void AddEquation(QV_EquationType* equation, int& count, int group);

  // What the passes recorded, for the host.
  const qv::EquationLog& Equations() const { return *log_; }
  qv::EquationLog& Equations() { return *log_; }

 private:
  // AddEquation without the guard: throws std::bad_alloc when memory runs out.
  void OpenEquation(const char* name, int& count, int group);

  std::unique_ptr<qv::EquationLog> log_;
};

class QV_ModelTypeEx : public QV_ModelType {
 public:
  QV_ModelTypeEx();
  ~QV_ModelTypeEx() override;

  // The equation builder. Every call carries the index of the equation being built; the nodes of
  // a residual or condition tree come in prefix order.
  void ResetExpressions();
  void AddOp(EOp op, int equation);
  void AddTerm(const char* literal, int equation);
  void AddTerm(double literal, int equation);
  void AddTerm(int literal, int equation);
  void AddTerm(QV_VarParam& member, long long*& rows, long long*& columns, int equation);
  void AddTerm(QV_IntegerSetIter& element, long long*& rows, long long*& columns, int equation);
  void AddTerm(QV_StringSetIter& element, long long*& rows, long long*& columns, int equation);
  // Opens the tree of a runtime condition over the rows from first; depth 1 for a condition not
  // inside another. EndCondExpress closes it.
  void AddCondExpress(int first, const char* conditionName, int depth);
  void EndCondExpress(int equation);
  // Makes the row the output equation `ordinal` of a procedure call; the row has no tree.
  void AddProcExpression(QV_ProcedureType* procedure, int ordinal, int equation, const char* name);
  // Hands a procedure call of a group to the model, which holds it from then on (null: a call
  // without output elements).
  void AddProcCall(QV_ProcedureType* procedure, int group);
};
