// What a model's two passes recorded: the structure pass's groups and non-zeros, the expression
// pass's named equations with their trees.
#pragma once
#include <string>
#include <vector>

class QV_VarParam;

namespace qv {

struct StructureRow {
  int group = 0;
  std::vector<const QV_VarParam*> nonzeros;
};

struct Node {
  enum Kind { Op, Real, Integer, String, Term } kind = Op;
  int op = 0;
  double real = 0.0;
  long long integer = 0;
  std::string text;
  const QV_VarParam* term = nullptr;
};

struct ExpressionRow {
  std::string name;
  int group = 0;
  std::vector<Node> nodes;  // prefix order
};

struct EquationLog {
  // Structure pass.
  std::vector<StructureRow> structure;
  int currentGroup = 0;
  int localCount = 0;
  int conditionals = 0;
  // Expression pass.
  std::vector<ExpressionRow> expressions;
  void ClearStructure() { structure.clear(); conditionals = 0; localCount = 0; }
  void ClearExpressions() { expressions.clear(); }
};

}  // namespace qv
