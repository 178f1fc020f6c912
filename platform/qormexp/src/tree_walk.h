// Walking a tree recorded in prefix order (private to the framework).
#pragma once
#include <cstddef>
#include <vector>

#include "qormexp/equations.h"
#include "qormexp/operators.h"

namespace qv {

constexpr std::size_t kIncomplete = static_cast<std::size_t>(-1);

// The index just past the subtree that starts at i, or kIncomplete when the nodes end inside it
// or hold a code that is not an operator.
inline std::size_t SubtreeEnd(const Span<Node>& nodes, std::size_t i) {
  if (i >= nodes.size()) return kIncomplete;
  const Node& n = nodes[i];
  if (n.kind != Node::Op) return i + 1;
  const OperatorInfo* op = FindOperator(n.op);
  if (!op) return kIncomplete;
  switch (op->arity) {
    case kClose: return kIncomplete;  // a closing code outside a reduction
    case kUnary: return SubtreeEnd(nodes, i + 1);
    case kBinary:
    case kStringBinary: {
      const std::size_t a = SubtreeEnd(nodes, i + 1);
      return a == kIncomplete ? a : SubtreeEnd(nodes, a);
    }
    case kList: {
      std::size_t j = i + 1;
      while (j < nodes.size() && !(nodes[j].kind == Node::Op && nodes[j].op == QV_OP_CLOSE)) {
        j = SubtreeEnd(nodes, j);
        if (j == kIncomplete) return j;
      }
      return j < nodes.size() ? j + 1 : kIncomplete;
    }
  }
  return kIncomplete;
}

// Whether the nodes are exactly one complete tree.
inline bool IsOneTree(const Span<Node>& nodes) { return SubtreeEnd(nodes, 0) == nodes.size(); }

}  // namespace qv
