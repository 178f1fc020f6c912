// One description of a model's equations serves both passes. A model writes its equation sites
// once, as a function template over the pass, in the notation of the equation kit
// (library/equation_kit.h), and calls it with a StructurePass from DeclareStructure and with an
// ExpressionPass from BuildExpressions. Each pass turns the same statements into its own
// framework calls, so the two cannot drift apart:
//
//   p.Equation("QV_Eqn1", 1, FIN - sum(...));
//       structure:  SetGroupLimits(base + 1), count + 1, AddNonZero per variable operand
//       expression: AddEquation(name, count, base + 1), the tree in prefix order (AddOp, AddTerm)
//   p.If("QV_If3", FIN > EPS, then, otherwise);
//       both:       s := count, then(), AddConditional, count := s, otherwise(), AddConditional;
//       expression: after then(), AddCondExpress(s, name, depth), the condition's tree,
//                   EndCondExpress(count - 1). The depth is the IF's nesting, 1 outermost.
//   p.Procedure<QVProc_PVTVOL>("QV_Eqn142", 67, callSite, bind, &ComponentList());
//       structure:  a counting object on the stack, bound once; its non-zeros to the model's
//       expression: a heap object bound twice, AddToModel, Release
//
// bind(ProcedureArguments&) makes the call's binding calls, the same in every pass; a last
// argument 1 marks the calls of the class with its own pre- and post-call (0 by default). A
// procedure call that could not be registered is reported, keeps the rows it was counted for, and
// leaves its status in Status().
//
// An operand, a procedure argument or a submodel (Require) that does not exist is reported, naming
// the equation and the element, and the pass's Status() becomes negative; it is never
// dereferenced.
#pragma once
#include <cstdio>
#include <type_traits>
#include <utility>

#include "library/equation_kit.h"
#include "procedures/call_site.h"
#include "qormexp/container.h"
#include "qormexp/model.h"
#include "qormexp/setiter.h"

namespace qvlib {

class PassBase;

// The binding interface of a procedure call as a site's bind function sees it: the binding
// operations of the framework, taking the kit's operands (a member, a Found element, a global
// link), and BindArray for an array argument over a set.
class ProcedureArguments {
 public:
  ProcedureArguments(QV_DynamicProcExtensions& x, PassBase& pass) : x_(x), pass_(pass) {}

  template <class X>
  void BindVariable(X&& x);
  void BindConstReal(double v) { x_.BindConstReal(v); }
  void BindConstInteger(int v) { x_.BindConstInteger(v); }
  void BindConstString(const char* v) { x_.BindConstString(v); }
  // The current element of a string set loop, as a string constant.
  void BindSetString(QV_StringSetIter& it) { x_.BindSetString(it); }
  void BeginArrayArgument() { x_.BeginArrayArgument(); }
  void ArrayDimension(int n) { x_.ArrayDimension(n); }
  template <class X>
  void AddVariable(X&& x);
  // An array argument of one element per member of the set, in set order: element(e) gives the
  // element's variable.
  template <class S, class F>
  void BindArray(const S& set, F&& element);

 private:
  QV_DynamicProcExtensions& x_;
  PassBase& pass_;
};

// What both passes share: the model, the group base and the running count, the nesting of
// runtime IFs, the site being built and the pass's status.
class PassBase {
 public:
  // 0, or the first negative status the pass met: a procedure call that failed, or an operand
  // that does not exist (kMissingOperand).
  int Status() const { return status_; }
  static constexpr int kMissingOperand = -1;

  // The element, or null after reporting it missing: for a submodel or a port that a block of
  // sites reaches through its members.
  template <class E>
  E* Require(const Found<E>& element) {
    if (!element) Missing(element.lookup());
    return element.get();
  }
  // The same before the first equation of the site that needs the element: a missing element is
  // reported for that site.
  template <class E>
  E* Require(const char* site, const Found<E>& element) {
    site_ = site;
    return Require(element);
  }

 protected:
  PassBase(QV_ModelTypeEx& model, int groupBase, int& count) : model_(model), groupBase_(groupBase), count_(count) {}

  // The operand's object, or null after reporting it missing.
  QV_VarParam* Resolve(const eq::Operand& o) {
    if (!o.x) Missing(o.lookup);
    return o.x;
  }
  // The message is made in buffers of its own: a string whose storage the runtime's allocator
  // made would go back to the library's. The pass goes on after a missing element, so that one
  // failure names what every site misses: the first element of each site (a site over a set
  // misses the same for each member), of the first kMaxNamedSites sites.
  void Missing(const Lookup& what) {
    const bool first = status_ == 0;
    Fail(kMissingOperand);
    for (int i = 0; i < namedSites_; ++i)
      if (namedSite_[i] == site_) return;
    if (namedSites_ == kMaxNamedSites) return;
    namedSite_[namedSites_++] = site_;
    char path[256];
    what.Write(path, sizeof path);
    char message[384];
    std::snprintf(message, sizeof message, "%s%s%s does not exist", site_, *site_ ? ": " : "", path);
    if (first) qv::ReportFailure(message);
    else qv::ReportAlso(message);
  }
  void Fail(int status) {
    if (status_ == 0) status_ = status;
  }
  // Runs bind over a procedure object's binding interface.
  template <class Bind>
  auto Binding(Bind& bind) {
    return [this, &bind](QV_DynamicProcExtensions& x) {
      ProcedureArguments a(x, *this);
      bind(a);
    };
  }

  QV_ModelTypeEx& model_;
  int groupBase_;
  int& count_;
  int depth_ = 0;           // runtime IFs open around the current site
  const char* site_ = "";   // the equation or condition being built, for messages
  int status_ = 0;
  // The sites whose missing element the failure names.
  static constexpr int kMaxNamedSites = 16;
  const char* namedSite_[kMaxNamedSites] = {};
  int namedSites_ = 0;

  friend class ProcedureArguments;
};

template <class X>
void ProcedureArguments::BindVariable(X&& x) {
  if (QV_VarParam* v = pass_.Resolve(eq::Lift(std::forward<X>(x)))) x_.BindVariable(*v);
}

template <class X>
void ProcedureArguments::AddVariable(X&& x) {
  if (QV_VarParam* v = pass_.Resolve(eq::Lift(std::forward<X>(x)))) x_.AddVariable(*v);
}

template <class S, class F>
void ProcedureArguments::BindArray(const S& set, F&& element) {
  const KXValue& value = eq::SetValueOf(set);
  x_.BeginArrayArgument();
  x_.ArrayDimension(value.SetSize());
  eq::ForEachElement<F>(value, [&](auto&& e) { AddVariable(element(e)); });
}

class StructurePass : public PassBase {
 public:
  StructurePass(QV_ModelTypeEx& model, int groupBase, int& count) : PassBase(model, groupBase, count) {}

  template <class Residual>
  void Equation(const char* name, int offset, Residual&& residual) {
    site_ = name;
    model_.SetGroupLimits(groupBase_ + offset);
    ++count_;
    Sink sink{*this};
    eq::Lift(std::forward<Residual>(residual)).SendTo(sink);
  }

  template <class Condition, class Then, class Else>
  void If(const char*, Condition&&, Then&& thenBranch, Else&& elseBranch) {
    static_assert(eq::kCondition<Condition>, "a runtime IF decides on a comparison");
    const int saved = count_;
    ++depth_;
    thenBranch();
    model_.AddConditional();
    count_ = saved;
    elseBranch();
    model_.AddConditional();
    --depth_;
  }

  // A procedure-call equation: a counting object on the stack, its non-zeros added to the model's.
  template <class Proc, class Bind>
  void Procedure(const char* name, int offset, int, Bind&& bind, QV_COMPONENTLISTNAME* list = nullptr, int = 0) {
    site_ = name;
    model_.m_nonZeroCount += CountProcedureCall<Proc>(model_, groupBase_ + offset, count_, Binding(bind), list);
  }

 private:
  // Declares the operands of a residual: one non-zero per variable and set-element operand.
  struct Sink {
    StructurePass& p;
    void Op(EOp) {}
    void Term(const eq::Operand& o) {
      if (QV_VarParam* x = p.Resolve(o)) p.model_.AddNonZero(*x);
    }
    void Term(QV_IntegerSetIter& element) { p.model_.AddNonZero(element); }
    void Literal(double) {}
    void Literal(int) {}
    void Literal(const char*) {}
  };
};

class ExpressionPass : public PassBase {
 public:
  ExpressionPass(QV_ModelTypeEx& model, int groupBase, int& count, long long*& rows, long long*& columns)
      : PassBase(model, groupBase, count), rows_(rows), columns_(columns) {}

  template <class Residual>
  void Equation(const char* name, int offset, Residual&& residual) {
    site_ = name;
    model_.AddEquation(name, count_, groupBase_ + offset);
    Sink sink{*this};
    eq::Lift(std::forward<Residual>(residual)).SendTo(sink);
  }

  template <class Condition, class Then, class Else>
  void If(const char* name, Condition&& condition, Then&& thenBranch, Else&& elseBranch) {
    static_assert(eq::kCondition<Condition>, "a runtime IF decides on a comparison");
    const int saved = count_;
    ++depth_;
    thenBranch();
    model_.AddConditional();
    model_.AddCondExpress(saved, name, depth_);
    site_ = name;
    Sink sink{*this};
    condition.SendTo(sink);
    model_.EndCondExpress(count_ - 1);
    count_ = saved;
    elseBranch();
    model_.AddConditional();
    --depth_;
  }

  // A procedure-call equation: a registered object, bound twice, then the creator's Release.
  template <class Proc, class Bind>
  void Procedure(const char* name, int offset, int callSite, Bind&& bind, QV_COMPONENTLISTNAME* list = nullptr,
                 int flag = 0) {
    site_ = name;
    const QV_ProcedureSite site{name, groupBase_ + offset, callSite, flag};
    const int status = RegisterProcedureCall<Proc>(model_, site, rows_, columns_, count_, Binding(bind), list);
    if (status < 0) Fail(status);
  }

 private:
  // Sends a tree in prefix order, every node tagged with the open equation's index.
  struct Sink {
    ExpressionPass& p;
    int index() const { return p.count_ - 1; }
    void Op(EOp code) { p.model_.AddOp(code, index()); }
    void Term(const eq::Operand& o) {
      if (QV_VarParam* x = p.Resolve(o)) p.model_.AddTerm(*x, p.rows_, p.columns_, index());
    }
    void Term(QV_IntegerSetIter& element) { p.model_.AddTerm(element, p.rows_, p.columns_, index()); }
    void Literal(double v) { p.model_.AddTerm(v, index()); }
    void Literal(int v) { p.model_.AddTerm(v, index()); }
    void Literal(const char* v) { p.model_.AddTerm(v, index()); }
  };

  long long*& rows_;
  long long*& columns_;
};

}  // namespace qvlib
