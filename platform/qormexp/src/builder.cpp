// The equation builder: named equations on rows, their residual trees node by node in prefix
// order, and the Jacobian pattern entries that variable operands append through the cursors.
#include <algorithm>
#include <string>

#include "conditions.h"
#include "qormexp/derivative.h"
#include "qormexp/equations.h"
#include "qormexp/exhaustion.h"
#include "qormexp/model.h"
#include "qormexp/setiter.h"

namespace qv {
void EquationLog::ClearExpressions() {
  expressions.clear();
  conditions.clear();
  nodeArena.clear();
  procedureCalls.clear();
  expressionConditionals = 0;
  openCondition = -1;
  openElse.clear();
  pendingConditionals = 0;
  count = -1;
  patternEntries = 0;
  terms = 0;
  columns.clear();
  texts_.clear();
  kept_.clear();
  pass = kExpressions;
  // The rows the structure pass declared, so that the rows are not moved as they are added.
  std::size_t rows = 0;
  for (const StructureRow& s : structure) rows += static_cast<std::size_t>(s.procedure ? std::max(s.equations, 0) : 1);
  expressions.reserve(rows);
}

const std::string* EquationLog::Keep(std::string_view text) {
  auto it = kept_.find(text);
  if (it != kept_.end()) return it->second;
  const std::string& kept = texts_.emplace_front(text);
  kept_.emplace(kept, &kept);
  return &kept;
}

std::vector<const QV_VarParam*> Operands(const ExpressionRow& row) {
  std::vector<const QV_VarParam*> out;
  ForEachOperand(row, [&out](const QV_VarParam* operand) {
    out.push_back(operand);
    return true;
  });
  return out;
}
}  // namespace qv

namespace {

// The tree a node goes to: the open condition's, else the equation last opened. The node's tag
// must be the index of that equation (a condition's nodes carry its then-branch's last row);
// a node without a place or with another tag is a fault of the model's pass.
qv::Span<qv::Node>* TreeFor(qv::EquationLog& log, int equation) {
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

// Past the room the host gave, a node is counted and dropped: the host then ends the job.
bool Append(qv::EquationLog& log, int equation, const qv::Node& node) {
  qv::Span<qv::Node>* tree = TreeFor(log, equation);
  if (!tree) return false;
  if (++log.terms <= log.termRoom) log.nodeArena.Append(*tree, node);
  return true;
}

// Counts the pattern entry of a residual's variable operand (a condition's operands make none)
// and reports one past the host's bound; whether it is to be written: the host gave cursors for
// it.
bool PatternWanted(qv::EquationLog& log, const long long* rows, const long long* columns) {
  if (log.openCondition >= 0) return false;
  if (log.patternLimit >= 0 && log.patternEntries >= log.patternLimit) {
    qv::ReportFailure("builder: more pattern entries than the structure pass declared");
    return false;
  }
  ++log.patternEntries;
  return rows && columns;
}

// One pattern entry for a residual's variable operand: its row and the operand's column, the
// operand's place among the distinct operands of the pass.
void AppendPattern(qv::EquationLog& log, int row, long long*& rows, long long*& columns, const QV_VarParam* member) {
  if (!PatternWanted(log, rows, columns)) return;
  *rows++ = row;
  *columns++ = log.columns.Of(member);
}

// One incidence of the procedure row last opened, with its pattern entry: its output first, then
// its inputs. A row takes over the inputs of the row before it, and their columns, as long as they
// are the same ones in the same order.
void AddIncidence(qv::EquationLog& log, int equation, long long*& rows, long long*& columns, const QV_VarParam* operand) {
  using Inputs = std::vector<qv::ProcedureIncidences::Input>;
  qv::ProcedureIncidences& row = log.expressions.back().incidences;
  if (!row.output) {
    row.output = operand;
    const std::size_t n = log.expressions.size();
    if (n > 1 && log.expressions[n - 2].procedure) row.inputs = log.expressions[n - 2].incidences.inputs;
    row.count = 0;
    AppendPattern(log, equation, rows, columns, operand);
    return;
  }
  if (row.inputs && row.count < row.inputs->size() && (*row.inputs)[row.count].operand != operand) {
    // Another input than the row before had here: this row's inputs are its own from here on.
    row.inputs = std::make_shared<Inputs>(row.inputs->begin(), row.inputs->begin() + static_cast<std::ptrdiff_t>(row.count));
  }
  if (!row.inputs) row.inputs = std::make_shared<Inputs>();
  // Past its end, the list grows by this row's inputs: rows sharing it use no more of it than
  // they had.
  if (row.count == row.inputs->size()) row.inputs->push_back(qv::ProcedureIncidences::Input{operand, -1});
  qv::ProcedureIncidences::Input& input = (*row.inputs)[row.count++];
  if (!PatternWanted(log, rows, columns)) return;
  if (input.column < 0) input.column = log.columns.Of(operand);
  *rows++ = equation;
  *columns++ = input.column;
}

}  // namespace

void QV_ModelType::AddEquation(const char* name, int& count, int group) {
  qv::Guarded([&] { OpenEquation(name, count, group); });
}

void QV_ModelType::OpenEquation(const char* name, int& count, int group) {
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

void QV_ModelTypeEx::ResetExpressions() {
  qv::Guarded([&] { Equations().ClearExpressions(); });
}

void QV_ModelTypeEx::AddOp(EOp op, int equation) {
  qv::Guarded([&] {
    if (!qv::FindOperator(op)) {
      qv::ReportFailure(("builder: unknown operator code " + std::to_string(static_cast<int>(op))).c_str());
      return;
    }
    qv::Node n;
    n.kind = qv::Node::Op;
    n.op = static_cast<int>(op);
    Append(Equations(), equation, n);
  });
}

void QV_ModelTypeEx::AddTerm(const char* literal, int equation) {
  qv::Guarded([&] {
    qv::EquationLog& log = Equations();
    qv::Node n;
    n.kind = qv::Node::String;
    n.text = log.Keep(literal ? literal : "");
    Append(log, equation, n);
  });
}

void QV_ModelTypeEx::AddTerm(double literal, int equation) {
  qv::Guarded([&] {
    qv::Node n;
    n.kind = qv::Node::Real;
    n.real = literal;
    Append(Equations(), equation, n);
  });
}

void QV_ModelTypeEx::AddTerm(int literal, int equation) {
  qv::Guarded([&] {
    qv::Node n;
    n.kind = qv::Node::Integer;
    n.integer = literal;
    Append(Equations(), equation, n);
  });
}

void QV_ModelTypeEx::AddTerm(QV_VarParam& member, long long*& rows, long long*& columns, int equation) {
  qv::Guarded([&] {
    qv::EquationLog& log = Equations();
    if (!log.expressions.empty() && log.expressions.back().procedure && log.openCondition < 0 &&
        log.expressions.back().row == equation) {
      AddIncidence(log, equation, rows, columns, &member);
      return;
    }
    qv::Node n;
    n.kind = member.HasTraits(QV_TRAIT_DERIVATIVE) ? qv::Node::Derivative : qv::Node::Term;
    n.term = &member;
    if (Append(log, equation, n)) AppendPattern(log, equation, rows, columns, &member);
  });
}

void QV_ModelTypeEx::AddTerm(QV_IntegerSetIter& element, long long*&, long long*&, int equation) {
  qv::Guarded([&] {
    qv::Node n;
    n.kind = qv::Node::SetElement;
    n.integer = element.v();
    Append(Equations(), equation, n);
  });
}

void QV_ModelTypeEx::AddTerm(QV_StringSetIter& element, long long*&, long long*&, int equation) {
  qv::Guarded([&] {
    qv::EquationLog& log = Equations();
    qv::Node n;
    n.kind = qv::Node::String;
    n.text = log.Keep(element.v() ? element.v() : "");
    Append(log, equation, n);
  });
}
