/*
 * Turns logged equations into numbers. EvaluateTree walks one prefix-ordered node list
 * recursively, and EvaluateResiduals applies it to the conditions and to the equations whose
 * branches are active, while equations of procedure objects take their residual from the object.
 * Results are appended in log order; the first failure stops the run with an error text and leaves
 * the residuals already appended in place.
 */
#include "qormexp/evaluation.h"

#include <cmath>

#include "qormexp/container.h"
#include "qormexp/operators.h"
#include "qormexp/residual_text.h"
#include "qormexp/varparam.h"
#include "procedure_request.h"
#include "tree_walk.h"

namespace qv {

namespace {

// Each operator node comes before its operands, so a single forward cursor is enough: for a binary
// operator followed by 5 and 3, Value reads the operator, then calls itself for 5 and for 3. The
// cursor is not rewound, so an instance serves one Run, and the nodes are held by reference and
// must outlive it.
class Evaluator {
 public:
  explicit Evaluator(const Span<Node>& nodes) : nodes_(nodes) {}

  TreeValue Run() {
    TreeValue result;
    // This check has to come first: the walk indexes nodes and dereferences the operator found
    // without checks of its own.
    if (!IsOneTree(nodes_)) {
      result.error = "the tree is incomplete";
      return result;
    }
    result.value = Value();
    result.ok = error_.empty();
    result.error = error_;
    return result;
  }

 private:
  // Only the first error is kept. The walk goes on after it with a substitute value, and later
  // errors that merely follow from it do not hide the cause.
  bool Fail(const std::string& why) {
    if (error_.empty()) error_ = why;
    return false;
  }

  double Finite(double v, const char* symbol) {
    if (!std::isfinite(v)) Fail(std::string("'") + symbol + "' gives " + FormatReal(v));
    return v;
  }

  // The value of the subtree at the cursor; the cursor moves past it.
  double Value() {
    const Node& n = nodes_[i_++];
    switch (n.kind) {
      case Node::Real:
        if (!std::isfinite(n.real)) Fail("literal " + FormatReal(n.real) + " is not finite");
        return n.real;
      case Node::Integer:
      case Node::SetElement: return static_cast<double>(n.integer);
      case Node::String: Fail("string \"" + *n.text + "\" where a number is needed"); return 0.0;
      case Node::Term:
      case Node::Derivative: return Operand(n);
      case Node::Op: break;
    }
    const OperatorInfo& op = *FindOperator(n.op);  // the tree is complete: every code is known
    switch (op.arity) {
      case kClose: return 0.0;
      case kUnary: {
        const double a = Value();
        return Finite(ApplyOperator(op.code, a, 0.0, false), op.symbol);
      }
      case kBinary: {
        // The operands are read in separate statements because C++ leaves the order of evaluating
        // call arguments open, and the cursor needs the left one first.
        const double a = Value();
        const double b = Value();
        return Finite(ApplyOperator(op.code, a, b, false), op.symbol);
      }
      case kStringBinary: {
        const std::string a = String();
        const std::string b = String();
        // Strings are compared without regard to case, and the operator gets only that outcome;
        // its two numbers are unused here.
        return ApplyOperator(op.code, 0.0, 0.0, EqualsIgnoreCase(a.c_str(), b.c_str()));
      }
      case kList: {
        // The first item is taken as it is, so no neutral start value is needed: a summing
        // operator over 2, 3, 4 goes through 2, 5, 9. An empty list gives 0 where the operator
        // allows it and fails otherwise.
        bool any = false;
        double acc = 0.0;
        while (!(nodes_[i_].kind == Node::Op && nodes_[i_].op == QV_OP_CLOSE)) {
          const double v = Value();
          acc = any ? Finite(ApplyOperator(op.code, acc, v, false), op.symbol) : v;
          any = true;
        }
        // Steps over the closing node, so that the enclosing operator continues at its next
        // operand.
        ++i_;
        if (!any && !op.emptyZero) Fail(std::string(op.symbol) + " over an empty set has no value");
        return acc;
      }
    }
    return 0.0;
  }

  double Operand(const Node& n) {
    const std::string path = NodeText(n);
    if (!n.term) {
      Fail("an operand without an object");
      return 0.0;
    }
    const KXValue& v = n.term->CurrentValue();
    switch (v.kind()) {
      case KXValue::KReal:
      case KXValue::KInteger:
      case KXValue::KLogical: break;
      default: Fail(path + " is not a number"); return 0.0;
    }
    const double x = v.Real();
    if (!std::isfinite(x)) Fail(path + " is " + FormatReal(x));
    return x;
  }

  std::string String() {
    const Node& n = nodes_[i_];
    // The cursor passes the whole subtree before its kind is checked, which keeps it aligned even
    // when the operand turns out not to be a string.
    i_ = SubtreeEnd(nodes_, i_);
    if (n.kind == Node::String) return *n.text;
    if (n.kind == Node::Term && n.term && n.term->CurrentValue().kind() == KXValue::KString)
      return n.term->CurrentValue().Str();
    Fail(NodeText(n) + " is not a string");
    return std::string();
  }

  const Span<Node>& nodes_;
  std::size_t i_ = 0;
  std::string error_;
};

}  // namespace

TreeValue EvaluateTree(const Span<Node>& nodes) { return Evaluator(nodes).Run(); }

namespace {
// The residuals of the procedure objects met in one evaluation: each object is asked once, for
// all its outputs.
class ProcedureResiduals {
 public:
  bool Residual(const ExpressionRow& e, double& value, std::string& error) {
    ProcedureRow call;
    if (!ProcedureOf(e, call, error)) return false;
    const long long outputs = call.procedure->m_nOutputValues;
    // A negative output count becomes 0 before the cast, which would otherwise wrap it to a huge
    // size.
    const std::vector<double>* residuals = AskOnce(
        values_, call, static_cast<std::size_t>(outputs > 0 ? outputs : 0),
        [](QV_ProcedureType& q, double* v, int* position) { return q.EvaluateResiduals(v, position); }, error);
    if (!residuals) return false;
    // Ordinals count from 1: ordinal 3 reads element 2, and ordinal 0 gives -1, which is refused
    // below.
    const int k = call.equation->Ordinal() - 1;
    if (k < 0 || k >= static_cast<int>(residuals->size())) {
      error = call.where + "no output value " + std::to_string(k + 1);
      return false;
    }
    value = (*residuals)[static_cast<std::size_t>(k)];
    if (!std::isfinite(value)) {
      error = call.where + "the residual is " + FormatReal(value);
      return false;
    }
    return true;
  }

 private:
  ProcedureAnswers values_;
};
}  // namespace

bool EvaluateResiduals(const EquationLog& log, std::vector<Residual>& out, std::string& error) {
  enum { kUnknown = -1 };
  ProcedureResiduals procedures;
  // A condition is evaluated when an equation first needs it, and the outcome is shared by the
  // later equations that carry its mark.
  std::vector<int> taken(log.conditions.size(), kUnknown);  // 1: then-branch, 0: else-branch
  for (const ExpressionRow& e : log.expressions) {
    bool active = true;
    for (const BranchMark& b : e.branches) {
      int& t = taken[static_cast<std::size_t>(b.condition)];
      if (t == kUnknown) {
        const Condition& c = log.conditions[static_cast<std::size_t>(b.condition)];
        TreeValue v = EvaluateTree(c.nodes);
        if (!v.ok) {
          error = "condition " + c.name + ": " + v.error;
          return false;
        }
        t = v.value != 0.0 ? 1 : 0;
      }
      // A condition worth 1 keeps its then-marks and drops its else-marks. The first mark not
      // taken ends the search, so conditions after it are not evaluated for this equation and
      // cannot fail it.
      if ((t == 1) != b.thenBranch) {
        active = false;
        break;
      }
    }
    if (!active) continue;
    if (e.procedure) {
      double value = 0.0;
      if (!procedures.Residual(e, value, error)) return false;
      out.push_back(Residual{&e, value});
      continue;
    }
    TreeValue v = EvaluateTree(e.nodes);
    if (!v.ok) {
      error = "equation " + e.name + e.suffix + " (row " + std::to_string(e.row) + "): " + v.error;
      return false;
    }
    out.push_back(Residual{&e, v.value});
  }
  return true;
}

}  // namespace qv
