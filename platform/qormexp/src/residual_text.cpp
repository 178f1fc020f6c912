/*
 * Turns an equation tree, stored as nodes in prefix order, into infix text appended to the
 * caller's string. AppendTreeText starts a recursion in which one shared index moves past whatever
 * has been printed, and nodes that are not operators go through AppendNodeText. A damaged or
 * incomplete tree still gives text, with a question mark where a node is missing or its operator
 * is unknown.
 */
#include "qormexp/residual_text.h"

#include "qormexp/derivative.h"
#include "qormexp/operators.h"
#include "qormexp/value.h"

namespace qv {

namespace {

// Appends the text of the subtree at i (i moves past it); a binary operator inside another
// operator is parenthesised.
void AppendSubtree(std::string& out, const Span<Node>& nodes, std::size_t& i, bool top) {
  if (i >= nodes.size()) {
    out += '?';
    return;
  }
  // The index moves on before any operand is read, so each recursive call starts at the next
  // unread node.
  const Node& n = nodes[i++];
  if (n.kind != Node::Op) {
    AppendNodeText(out, n);
    return;
  }
  const OperatorInfo* op = FindOperator(n.op);
  if (!op) {
    out += '?';
    return;
  }
  switch (op->arity) {
    case kClose: out += '?'; return;
    case kUnary:
      out += op->symbol;
      out += '(';
      AppendSubtree(out, nodes, i, false);
      out += ')';
      return;
    case kBinary:
    case kStringBinary:
      if (op->form == kCall) {
        out += op->symbol;
        out += '(';
        AppendSubtree(out, nodes, i, false);
        out += ", ";
        AppendSubtree(out, nodes, i, false);
        out += ')';
        return;
      }
      // Only the root call has top true: with + and * as symbols, the nodes +, a, *, b, c give a +
      // (b * c), while a unary minus over a + b gives -((a + b)).
      if (!top) out += '(';
      AppendSubtree(out, nodes, i, false);
      out += ' ';
      out += op->symbol;
      out += ' ';
      AppendSubtree(out, nodes, i, false);
      if (!top) out += ')';
      return;
    case kList: {
      out += op->symbol;
      out += '(';
      bool first = true;
      // A list stores no operand count and runs to its closing code, which is stepped over below
      // so that the enclosing operator resumes at its own next operand.
      while (i < nodes.size() && !(nodes[i].kind == Node::Op && nodes[i].op == QV_OP_CLOSE)) {
        if (!first) out += ", ";
        AppendSubtree(out, nodes, i, false);
        first = false;
      }
      if (i >= nodes.size()) {
        out += ", ?)";
        return;
      }
      ++i;
      out += ')';
      return;
    }
  }
  out += '?';
}

}  // namespace

void AppendNodeText(std::string& out, const Node& n) {
  switch (n.kind) {
    case Node::Op: {
      const OperatorInfo* op = FindOperator(n.op);
      out += op ? op->symbol : "?";
      return;
    }
    case Node::Real: AppendReal(out, n.real); return;
    case Node::Integer:
    case Node::SetElement: out += std::to_string(n.integer); return;
    case Node::String: AppendQuoted(out, *n.text); return;
    case Node::Term:
      if (n.term) n.term->AppendPath(out);
      else out += '?';
      return;
    case Node::Derivative: {
      auto* d = qv::As<QV_Derivative>(n.term);
      if (!d) {
        out += '?';
        return;
      }
      out += '$';
      d->Of().AppendPath(out);
      return;
    }
  }
  out += '?';
}

std::string NodeText(const Node& n) {
  std::string out;
  AppendNodeText(out, n);
  return out;
}

void AppendTreeText(std::string& out, const Span<Node>& nodes) {
  std::size_t i = 0;
  AppendSubtree(out, nodes, i, true);
  if (i < nodes.size()) out += " ?";  // nodes past the end of the tree
}

std::string TreeText(const Span<Node>& nodes) {
  std::string out;
  AppendTreeText(out, nodes);
  return out;
}

}  // namespace qv
