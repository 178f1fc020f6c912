#include "qormexp/residual_text.h"

#include "qormexp/derivative.h"
#include "qormexp/operators.h"
#include "qormexp/value.h"

namespace qv {

namespace {

std::string Subtree(const std::vector<Node>& nodes, std::size_t& i, bool top) {
  if (i >= nodes.size()) return "?";
  const Node& n = nodes[i++];
  if (n.kind != Node::Op) return NodeText(n);
  const OperatorInfo* op = FindOperator(n.op);
  if (!op) return "?";
  switch (op->arity) {
    case kClose: return "?";
    case kUnary: return std::string(op->symbol) + "(" + Subtree(nodes, i, false) + ")";
    case kBinary:
    case kStringBinary: {
      const std::string a = Subtree(nodes, i, false);
      const std::string b = Subtree(nodes, i, false);
      if (op->form == kCall) return std::string(op->symbol) + "(" + a + ", " + b + ")";
      const std::string text = a + " " + op->symbol + " " + b;
      return top ? text : "(" + text + ")";
    }
    case kList: {
      std::string text = std::string(op->symbol) + "(";
      bool first = true;
      while (i < nodes.size() && !(nodes[i].kind == Node::Op && nodes[i].op == QV_OP_CLOSE)) {
        text += (first ? "" : ", ") + Subtree(nodes, i, false);
        first = false;
      }
      if (i >= nodes.size()) return text + ", ?)";
      ++i;
      return text + ")";
    }
  }
  return "?";
}

}  // namespace

std::string NodeText(const Node& n) {
  switch (n.kind) {
    case Node::Op: {
      const OperatorInfo* op = FindOperator(n.op);
      return op ? op->symbol : "?";
    }
    case Node::Real: return FormatReal(n.real);
    case Node::Integer:
    case Node::SetElement: return std::to_string(n.integer);
    case Node::String: return qv::QuotedText(n.text);
    case Node::Term: return n.term ? n.term->Path() : "?";
    case Node::Derivative: {
      auto* d = dynamic_cast<const QV_Derivative*>(n.term);
      return d ? "$" + d->Of().Path() : "?";
    }
  }
  return "?";
}

std::string TreeText(const std::vector<Node>& nodes) {
  std::size_t i = 0;
  std::string text = Subtree(nodes, i, true);
  if (i < nodes.size()) text += " ?";  // nodes past the end of the tree
  return text;
}

}  // namespace qv
