// The equation builder: named equations on rows, their residual trees node by node in prefix
// order, and the Jacobian pattern entries that variable operands append through the cursors.
#include <string>

#include "conditions.h"
#include "qormexp/derivative.h"
#include "qormexp/equations.h"
#include "qormexp/model.h"
#include "qormexp/setiter.h"

namespace qv {
void EquationLog::ClearExpressions() {
  expressions.clear();
  conditions.clear();
  procedureCalls.clear();
  expressionConditionals = 0;
  openCondition = -1;
  openElse.clear();
  pendingConditionals = 0;
  count = -1;
  patternEntries = 0;
  columns.clear();
  pass = kExpressions;
}
}  // namespace qv

namespace {

// The tree a node goes to: the open condition's, else the equation last opened. The node's tag
// must be the index of that equation (a condition's nodes carry its then-branch's last row);
// a node without a place or with another tag is a fault of the model's pass.
std::vector<qv::Node>* TreeFor(qv::EquationLog& log, int equation) {
  if (log.expressions.empty()) {
    qv::ReportFailure("builder: an operand or operator before the first AddEquation");
    return nullptr;
  }
  if (log.expressions.back().row != equation) {
    qv::ReportFailure(("builder: a node tagged " + std::to_string(equation) + " while equation " +
                       std::to_string(log.expressions.back().row) + " (" + log.expressions.back().name +
                       ") is open").c_str());
    return nullptr;
  }
  if (log.openCondition >= 0) return &log.conditions[static_cast<std::size_t>(log.openCondition)].nodes;
  return &log.expressions.back().nodes;
}

bool Append(qv::EquationLog& log, int equation, qv::Node node) {
  std::vector<qv::Node>* tree = TreeFor(log, equation);
  if (tree) tree->push_back(std::move(node));
  return tree != nullptr;
}

// One pattern entry for a residual's variable operand: its row and the operand's column, the
// operand's place among the distinct operands of the pass. Condition operands make none.
void AppendPattern(qv::EquationLog& log, int row, long long*& rows, long long*& columns, const QV_VarParam* member) {
  if (log.openCondition >= 0 || !rows || !columns) return;
  if (log.patternEnd && rows >= log.patternEnd) {
    qv::ReportFailure("builder: more pattern entries than the structure pass declared");
    return;
  }
  *rows++ = row;
  *columns++ = log.columns.Of(member);
  ++log.patternEntries;
}


}  // namespace

void QV_ModelType::AddEquation(const char* name, int& count, int group) {
  qv::EquationLog& log = Equations();
  log.pass = qv::EquationLog::kExpressions;
  qv::SettleConditionals(log, false);
  if (log.openCondition >= 0) {
    qv::ReportFailure("AddEquation while a condition tree is open");
    log.openCondition = -1;
  }
  qv::ExpressionRow e;
  e.name = name ? name : "";
  e.row = count;
  e.group = group;
  for (int c : log.openElse) e.branches.push_back(qv::BranchMark{c, false});
  log.expressions.push_back(std::move(e));
  ++count;
}

QV_ModelTypeEx::QV_ModelTypeEx() = default;
QV_ModelTypeEx::~QV_ModelTypeEx() = default;

void QV_ModelTypeEx::ResetExpressions() { Equations().ClearExpressions(); }

void QV_ModelTypeEx::AddOp(EOp op, int equation) {
  if (!qv::FindOperator(op)) {
    qv::ReportFailure(("builder: unknown operator code " + std::to_string(static_cast<int>(op))).c_str());
    return;
  }
  qv::Node n;
  n.kind = qv::Node::Op;
  n.op = static_cast<int>(op);
  Append(Equations(), equation, std::move(n));
}

void QV_ModelTypeEx::AddTerm(const char* literal, int equation) {
  qv::Node n;
  n.kind = qv::Node::String;
  n.text = literal ? literal : "";
  Append(Equations(), equation, std::move(n));
}

void QV_ModelTypeEx::AddTerm(double literal, int equation) {
  qv::Node n;
  n.kind = qv::Node::Real;
  n.real = literal;
  Append(Equations(), equation, std::move(n));
}

void QV_ModelTypeEx::AddTerm(int literal, int equation) {
  qv::Node n;
  n.kind = qv::Node::Integer;
  n.integer = literal;
  Append(Equations(), equation, std::move(n));
}

void QV_ModelTypeEx::AddTerm(QV_VarParam& member, long long*& rows, long long*& columns, int equation) {
  qv::EquationLog& log = Equations();
  qv::Node n;
  n.kind = member.HasTraits(QV_TRAIT_DERIVATIVE) ? qv::Node::Derivative : qv::Node::Term;
  n.term = &member;
  if (Append(log, equation, std::move(n))) AppendPattern(log, equation, rows, columns, &member);
}

void QV_ModelTypeEx::AddTerm(QV_IntegerSetIter& element, long long*&, long long*&, int equation) {
  qv::Node n;
  n.kind = qv::Node::SetElement;
  n.integer = element.v();
  Append(Equations(), equation, std::move(n));
}

void QV_ModelTypeEx::AddTerm(QV_StringSetIter& element, long long*&, long long*&, int equation) {
  qv::Node n;
  n.kind = qv::Node::String;
  n.text = element.v();
  Append(Equations(), equation, std::move(n));
}
