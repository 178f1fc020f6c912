// What a model's two passes recorded. The structure pass declares, per equation, its group, its
// operands and whether it is a branch of a runtime condition; the expression pass opens named
// equations on rows and sends each residual as a tree in prefix order, and runtime conditions as
// condition trees over the rows they decide.
#pragma once
#include <cstdint>
#include <forward_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qormexp/span_arena.h"

class QV_VarParam;
class QV_EquationType;
class QV_ProcedureType;

namespace qv {

// What the equations of one job (a model and everything its tree holds) may hold: the non-zeros
// the structure passes declare and the nodes the expression passes build. A description costs
// about 17 bytes per non-zero and 16 per node, so the limits keep a job within about a gigabyte.
constexpr long long kMaxNonZeros = 50000000;
constexpr long long kMaxEquationTerms = 100000000;

// One declaration of the structure pass: SetGroupLimits opens it, AddNonZero fills it.
struct StructureRow {
  int group = 0;
  // The declared operands in order; null stands for the current element of a set loop.
  Span<const QV_VarParam*> nonzeros;
  int conditionals = 0;  // AddConditional calls that followed it
  // A procedure call declares its output equations at once, with a non-zero count of its own in
  // place of operands (DeclareProcedureEquations); a plain equation is one equation.
  int equations = 1;
  bool procedure = false;
};

// One node of a tree, in prefix order: sixteen bytes. A string literal's text is kept once by
// the log the node belongs to (EquationLog::Keep), and the node points to it.
struct Node {
  enum Kind : unsigned char {
    Op,          // op: an operator code of operators.def
    Real,        // real: a real literal
    Integer,     // integer: an integer literal
    String,      // text: a string literal
    Term,        // term: a variable or parameter
    Derivative,  // term: the time derivative object (QV_Derivative) of a variable
    SetElement,  // integer: the current element of an integer set loop
  } kind = Op;
  int op = 0;
  union {
    double real = 0.0;
    long long integer;
    const std::string* text;
    const QV_VarParam* term;
  };
};

// The incidences of a procedure call's output equation: its output element, then the call's
// free inputs. The rows of one call share one list of inputs; each row uses its first count.
struct ProcedureIncidences {
  struct Input {
    const QV_VarParam* operand;
    long long column;  // its pattern column, -1 until an entry was written for it
  };
  const QV_VarParam* output = nullptr;
  std::shared_ptr<std::vector<Input>> inputs;
  std::size_t count = 0;  // the inputs of this row: the first count of the list

  // The output, then the inputs.
  std::size_t size() const { return output ? count + 1 : 0; }
  const QV_VarParam* operator[](std::size_t k) const { return k == 0 ? output : (*inputs)[k - 1].operand; }
};

// Where an equation lies among runtime conditions: the then- or the else-branch of a condition.
struct BranchMark {
  int condition = 0;  // index into EquationLog::conditions
  bool thenBranch = true;
};

// One equation of the expression pass.
struct ExpressionRow {
  std::string name;
  std::string suffix;  // set by procedure equations ("[1]", "[2_3]"), empty otherwise
  int row = 0;         // the equation's index: the count before its AddEquation
  int group = 0;
  Span<Node> nodes;  // the residual tree in prefix order (none for a procedure row)
  std::vector<BranchMark> branches;  // the branches it lies in: it is active when all hold
  bool procedure = false;  // its residual comes from a procedure object, not from nodes
  // The equation object registered on the row (a procedure call's output equation), which the
  // model keeps, and the row's incidences.
  std::shared_ptr<QV_EquationType> equation;
  ProcedureIncidences incidences;
  int conditionals = 0;    // AddConditional calls that followed it
};

// A procedure call handed to the model; the model holds a reference to it (null: a call without
// output elements).
struct ProcedureCall {
  std::shared_ptr<QV_ProcedureType> procedure;
  int group = 0;
};

// A runtime condition: its tree decides between the equations of its two branches on the rows
// first..last.
struct Condition {
  std::string name;
  int depth = 0;
  int first = 0;
  int last = 0;
  Span<Node> nodes;
};

// The pattern column of each operand: its place among the distinct operands, in the order they
// came. An open-addressing table of the operands, so a new operand costs no allocation of its own.
class OperandColumns {
 public:
  // The operand's column, a new one when it is new.
  long long Of(const QV_VarParam* operand) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = Hash(operand) & mask;; s = (s + 1) & mask) {
      Slot& slot = slots_[s];
      if (slot.operand == operand) return slot.column;
      if (!slot.operand) {
        slot = Slot{operand, static_cast<long long>(count_++)};
        return slot.column;
      }
    }
  }
  std::size_t size() const { return count_; }
  void clear() {
    slots_.clear();
    count_ = 0;
  }

 private:
  struct Slot {
    const QV_VarParam* operand = nullptr;
    long long column = 0;
  };
  static std::size_t Hash(const QV_VarParam* p) {
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(p) >> 4) * 0x9E3779B97F4A7C15ull >> 16);
  }
  // The table twice as large; when memory runs out the table is as it was.
  void Grow() {
    std::vector<Slot> grown(slots_.empty() ? 64 : slots_.size() * 2, Slot{});
    const std::size_t mask = grown.size() - 1;
    for (const Slot& o : slots_) {
      if (!o.operand) continue;
      std::size_t s = Hash(o.operand) & mask;
      while (grown[s].operand) s = (s + 1) & mask;
      grown[s] = o;
    }
    slots_.swap(grown);
  }
  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

struct EquationLog {
  enum Pass { kNone, kStructure, kExpressions };
  Pass pass = kNone;  // the pass the last declaration belonged to

  // Structure pass.
  std::vector<StructureRow> structure;
  SpanArena<const QV_VarParam*> nonzeroArena;  // the declarations' operands
  int currentGroup = 0;
  int localCount = 0;       // the count given to SetLocalEqnCount
  bool localCountSet = false;
  int conditionals = 0;     // AddConditional calls of the structure pass

  // Expression pass.
  std::vector<ExpressionRow> expressions;
  std::vector<Condition> conditions;
  SpanArena<Node> nodeArena;  // the rows' and the conditions' trees
  std::vector<ProcedureCall> procedureCalls;
  int expressionConditionals = 0;  // AddConditional calls of the expression pass
  int openCondition = -1;          // the condition whose tree is being built, or -1
  std::vector<int> openElse;       // conditions whose else-branch is being built, innermost last
  int pendingConditionals = 0;     // AddConditional calls not yet settled (conditions.cpp)
  int count = -1;                  // the count JacPattern returned, -1 before any
  // The pattern entries the host bounds the pass to (the room of its pattern arrays, or the
  // non-zeros the structure pass declared), -1 for no bound; an entry past it is reported and
  // not written.
  long long patternLimit = -1;
  long long patternEntries = 0;  // the entries the pass made, whether the host takes them or not
  OperandColumns columns;  // each operand's pattern column

  // The text of a string literal, kept once for every node of the expression pass that names it.
  const std::string* Keep(std::string_view text);

  // The room the job has left when the pass starts (the host sets it): past it the recorders go
  // on counting but keep nothing more, so the host can name the count without having held it.
  long long nonZeroRoom = kMaxNonZeros;
  long long termRoom = kMaxEquationTerms;
  long long terms = 0;  // nodes the expression pass was given, kept or not

  void ClearStructure();
  void ClearExpressions();

 private:
  std::forward_list<std::string> texts_;  // made on the first text: most logs keep none
  std::unordered_map<std::string_view, const std::string*> kept_;
};

// The operands of a row in order: a tree's variables, parameters and derivatives in prefix order,
// with null for the current element of a set loop; a procedure row's incidences.
std::vector<const QV_VarParam*> Operands(const ExpressionRow& row);

// Calls visit(operand) for the operands of a row in the same order, until a visit returns false.
template <class Visit>
void ForEachOperand(const ExpressionRow& row, Visit&& visit) {
  if (row.procedure) {
    for (std::size_t k = 0; k < row.incidences.size(); ++k)
      if (!visit(row.incidences[k])) return;
    return;
  }
  for (const Node& n : row.nodes) {
    if (n.kind == Node::Term || n.kind == Node::Derivative) {
      if (!visit(n.term)) return;
    } else if (n.kind == Node::SetElement) {
      if (!visit(static_cast<const QV_VarParam*>(nullptr))) return;
    }
  }
}

}  // namespace qv
