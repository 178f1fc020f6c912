// One description of a model's equations serves both passes. A model writes its equations once,
// as a function template over the pass, and calls it with a StructurePass from DeclareStructure
// and with an ExpressionPass from BuildExpressions; each pass turns the same calls into its own
// framework calls, so the two cannot drift apart:
//
//   p.Equation("QV_Eqn1", 1);        SetGroupLimits(base + 1), count + 1 | AddEquation(name, count, base + 1)
//   p.Op(QV_OP_SUBTRACT);            nothing                               | AddOp(code, count - 1)
//   p.Term(FIN);                     AddNonZero(FIN)                       | AddTerm(FIN, rows, columns, count - 1)
//   p.Literal(1.0);                  nothing                               | AddTerm(1.0, count - 1)
//   const int s = p.If();            a runtime IF: the then-branch's equations follow
//   p.Else(s, "QV_If3", 1, tree);    AddConditional, count := s            | AddConditional, AddCondExpress(s, name,
//                                                                            depth), tree(), EndCondExpress, count := s
//   p.EndIf();                       AddConditional                        | AddConditional
//   p.Procedure<QVProc_PVTVOL>("QV_Eqn142", 67, callSite, bind, &ComponentList());
//                                    a counting object on the stack, bound | a heap object bound twice,
//                                    once; its non-zeros to the model      | AddToModel, Release
//
// bind(QV_DynamicProcExtensions&) makes the call's binding calls, the same in every pass; a last
// argument 1 marks the calls of the class with its own pre- and post-call (0 by default). A
// procedure call that could not be registered is reported, keeps the rows it was counted for, and
// leaves its status in Status().
//
// An operand that an array lookup could not find (null) is reported as a failure of the pass
// instead of being dereferenced.
#pragma once
#include "procedures/call_site.h"
#include "qormexp/container.h"
#include "qormexp/model.h"
#include "qormexp/setiter.h"

namespace qvlib {

// What both passes share: the model, the group base and the running count, and the ends of a
// runtime IF's branches.
class PassBase {
 public:
  int If() const { return count_; }
  void EndIf() { model_.AddConditional(); }
  // 0, or the first negative status a procedure call of the pass met.
  int Status() const { return status_; }

 protected:
  PassBase(QV_ModelTypeEx& model, int groupBase, int& count) : model_(model), groupBase_(groupBase), count_(count) {}
  QV_ModelTypeEx& model_;
  int groupBase_;
  int& count_;
  int status_ = 0;
};

class StructurePass : public PassBase {
 public:
  StructurePass(QV_ModelTypeEx& model, int groupBase, int& count) : PassBase(model, groupBase, count) {}

  void Equation(const char*, int offset) {
    model_.SetGroupLimits(groupBase_ + offset);
    ++count_;
  }
  void Op(EOp) {}
  void Term(QV_VarParam& x) { model_.AddNonZero(x); }
  void Term(QV_VarParam* x) {
    if (x) model_.AddNonZero(*x);
    else qv::ReportFailure("structure pass: an operand's array element does not exist");
  }
  void Term(QV_IntegerSetIter& element) { model_.AddNonZero(element); }
  void Literal(double) {}
  void Literal(int) {}
  void Literal(const char*) {}

  template <class Tree>
  void Else(int saved, const char*, int, Tree&&) {
    model_.AddConditional();
    count_ = saved;
  }

  // A procedure-call equation: a counting object on the stack, its non-zeros added to the model's.
  template <class Proc, class Bind>
  void Procedure(const char*, int offset, int, Bind&& bind, QV_COMPONENTLISTNAME* list = nullptr, int = 0) {
    model_.m_nonZeroCount += CountProcedureCall<Proc>(model_, groupBase_ + offset, count_, bind, list);
  }
};

class ExpressionPass : public PassBase {
 public:
  ExpressionPass(QV_ModelTypeEx& model, int groupBase, int& count, long long*& rows, long long*& columns)
      : PassBase(model, groupBase, count), rows_(rows), columns_(columns) {}

  void Equation(const char* name, int offset) { model_.AddEquation(name, count_, groupBase_ + offset); }
  void Op(EOp code) { model_.AddOp(code, count_ - 1); }
  void Term(QV_VarParam& x) { model_.AddTerm(x, rows_, columns_, count_ - 1); }
  void Term(QV_VarParam* x) {
    if (x) model_.AddTerm(*x, rows_, columns_, count_ - 1);
    else qv::ReportFailure("expression pass: an operand's array element does not exist");
  }
  void Term(QV_IntegerSetIter& element) { model_.AddTerm(element, rows_, columns_, count_ - 1); }
  void Literal(double v) { model_.AddTerm(v, count_ - 1); }
  void Literal(int v) { model_.AddTerm(v, count_ - 1); }
  void Literal(const char* v) { model_.AddTerm(v, count_ - 1); }

  template <class Tree>
  void Else(int saved, const char* name, int depth, Tree&& tree) {
    model_.AddConditional();
    model_.AddCondExpress(saved, name, depth);
    tree();
    model_.EndCondExpress(count_ - 1);
    count_ = saved;
  }

  // A procedure-call equation: a registered object, bound twice, then the creator's Release.
  template <class Proc, class Bind>
  void Procedure(const char* name, int offset, int callSite, Bind&& bind, QV_COMPONENTLISTNAME* list = nullptr,
                 int flag = 0) {
    const QV_ProcedureSite site{name, groupBase_ + offset, callSite, flag};
    const int status = RegisterProcedureCall<Proc>(model_, site, rows_, columns_, count_, bind, list);
    if (status < 0 && status_ == 0) status_ = status;
  }

 private:
  long long*& rows_;
  long long*& columns_;
};

}  // namespace qvlib
