// The canonical text of a recorded tree, the same wherever a residual or condition is shown:
// binary operators as (a op b) with the outermost parentheses dropped, unary ones as name(a),
// max(a, b) and min(a, b), reductions over their operands as sum(t1, t2, ...), real literals in
// the shortest decimal that reads back ("1.0", "1e-05"), integers without a point, operands by
// their registered path from the model, time derivatives as $ and the path, strings in quotes.
#pragma once
#include <string>
#include <vector>

#include "qormexp/equations.h"

namespace qv {
// The text of the tree; a part the nodes do not complete shows as "?".
std::string TreeText(const Span<Node>& nodes);
// The text of one leaf or operator node alone (an operand's path, a literal, an operator symbol).
std::string NodeText(const Node& node);
// The same texts, appended to out.
void AppendTreeText(std::string& out, const Span<Node>& nodes);
void AppendNodeText(std::string& out, const Node& node);
}  // namespace qv
