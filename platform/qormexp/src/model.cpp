/*
 * Records what a model declares into an equation log, in two parts: structure rows with their
 * operands, and expression rows with their nodes. SetGroupLimits opens a structure row that
 * AddNonZero fills, and AddEquation opens an expression row that the AddOp and AddTerm overloads
 * fill. Both work on the last row, so the order of calls decides where an entry lands.
 */
#include "qormexp/model.h"

#include <algorithm>

#include "qormexp/equations.h"

// Shared by all models and only raised: group 4 makes it at least 5.
int QV_ModelType::m_stLastGroup = 0;

QV_ModelType::QV_ModelType() : log_(std::make_unique<qv::EquationLog>()) {}
QV_ModelType::~QV_ModelType() = default;

void QV_ModelType::SetGroupLimits(int group) {
  log_->currentGroup = group;
  log_->structure.push_back(qv::StructureRow{group, {}});
  m_stLastGroup = std::max(m_stLastGroup, group + 1);
}

void QV_ModelType::AddNonZero(QV_VarParam& member) {
  // An operand that comes before any SetGroupLimits gets a row in the current group, since back()
  // needs a row.
  if (log_->structure.empty()) log_->structure.push_back(qv::StructureRow{log_->currentGroup, {}});
  log_->structure.back().nonzeros.push_back(&member);
  ++m_nonZeroCount;
}

void QV_ModelType::AddConditional() { ++log_->conditionals; }

int QV_ModelType::SetLocalEqnCount(int count) {
  log_->localCount = count;
  return count;
}

void QV_ModelType::AddEquation(const char* name, int& count, int group) {
  log_->expressions.push_back(qv::ExpressionRow{name ? name : "", group, {}});
  ++count;
}

QV_ModelTypeEx::QV_ModelTypeEx() = default;
QV_ModelTypeEx::~QV_ModelTypeEx() = default;

void QV_ModelTypeEx::ResetExpressions() { Equations().ClearExpressions(); }

namespace {
void Append(qv::EquationLog& log, qv::Node node) {
  // Without an open expression row the node is dropped.
  if (!log.expressions.empty()) log.expressions.back().nodes.push_back(std::move(node));
}
}  // namespace

void QV_ModelTypeEx::AddOp(EOp op, int) {
  qv::Node n;
  n.kind = qv::Node::Op;
  n.op = static_cast<int>(op);
  Append(Equations(), n);
}
void QV_ModelTypeEx::AddTerm(const char* literal, int) {
  qv::Node n;
  n.kind = qv::Node::String;
  n.text = literal ? literal : "";
  Append(Equations(), n);
}
void QV_ModelTypeEx::AddTerm(double literal, int) {
  qv::Node n;
  n.kind = qv::Node::Real;
  n.real = literal;
  Append(Equations(), n);
}
void QV_ModelTypeEx::AddTerm(int literal, int) {
  qv::Node n;
  n.kind = qv::Node::Integer;
  n.integer = literal;
  Append(Equations(), n);
}
// Only the address of member is kept, so it must outlive the log's use of it; rows and columns are
// left as they are.
void QV_ModelTypeEx::AddTerm(QV_VarParam& member, long long*& rows, long long*& columns, int) {
  qv::Node n;
  n.kind = qv::Node::Term;
  n.term = &member;
  Append(Equations(), n);
}
void QV_ModelTypeEx::AddCondExpress(int, const char*, int) {}
void QV_ModelTypeEx::EndCondExpress(int) {}
