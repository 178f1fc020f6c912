// The framework's equation builder and structure recorder on a small model of their own: the
// canonical residual text, evaluation at current values, runtime conditions over shared rows, the
// pattern cursors, and the check that the two passes agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "qormexp/derivative.h"
#include "qormexp/equations.h"
#include "qormexp/evaluation.h"
#include "qormexp/model.h"
#include "qormexp/pass_check.h"
#include "qormexp/residual_text.h"
#include "qormexp/setiter.h"

namespace {

// A model with a few operands; tests drive its builder as a model's passes would.
class Model : public QV_ModelTypeEx {
 public:
  Model() {
    A.AddProperty(this, "A", nullptr, 0, false);
    B.AddProperty(this, "B", nullptr, 0, false);
    C.AddProperty(this, "C", nullptr, 0, false);
    QCUM.AddProperty(this, "QCUM", nullptr, 0, false);
    Q.AddProperty(this, "Q", nullptr, 0, false);
    TIMESCALER.AddProperty(this, "TIMESCALER", nullptr, 0, false);
    SOLMODE.AddProperty(this, "SOLMODE", nullptr, 0, false);
    STANDARD.AddProperty(this, "FIRESTANDARD", nullptr, 0, false);
  }
  const char* Kind() const override { return "model"; }

  void Set(QV_VarParam& v, double x) { v.VALUE().AssignUser(KXValue(x)); }

  // Opens an equation in the expression pass; returns its index.
  int Open(const char* name, int group = 1) {
    AddEquation(name, count, group);
    return count - 1;
  }
  void Term(QV_VarParam& v, int n) { AddTerm(v, rows, cols, n); }

  QV_REALVARIABLE A, B, C, QCUM, Q, SOLMODE;
  QV_REALPARAMETER TIMESCALER;
  QV_STRINGPARAMETER STANDARD;
  int count = 0;
  long long pattern[2][64] = {};
  long long* rows = pattern[0];
  long long* cols = pattern[1];
};

class BuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qv::TakeFailure();
    m.Equations().ClearStructure();
    m.ResetExpressions();
    m.Set(m.A, 2.0);
    m.Set(m.B, 3.0);
    m.Set(m.C, -4.0);
    m.Set(m.Q, 5.0);
    m.Set(m.QCUM, 7.0);
    m.Set(m.TIMESCALER, 1800.0);
    m.Set(m.SOLMODE, 1.0);
    m.QCUM.DERIVATIVE().VALUE().AssignUser(KXValue(0.5));
    m.STANDARD.VALUE().AssignUser(KXValue("API-521"));
  }
  void TearDown() override { EXPECT_EQ(qv::TakeFailure(), nullptr); }
  Model m;
};

// One residual tree, as a model's pass sends it, with its text and its value at the fixture's
// values (A 2, B 3, C -4, Q 5, QCUM 7, $QCUM 0.5, TIMESCALER 1800, SOLMODE 1).
struct TreeCase {
  const char* what;
  std::function<void(Model&, int)> send;
  const char* text;
  double value;
};

const TreeCase kTrees[] = {
    {"difference of a sum", [](Model& m, int n) {
       m.AddOp(QV_OP_SUBTRACT, n); m.Term(m.A, n); m.AddOp(QV_OP_SUM, n); m.Term(m.B, n); m.Term(m.C, n);
       m.AddOp(QV_OP_CLOSE, n);
     }, "A - sum(B, C)", 3.0},
    {"empty sum is 0", [](Model& m, int n) {
       m.AddOp(QV_OP_SUBTRACT, n); m.Term(m.A, n); m.AddOp(QV_OP_SUM, n); m.AddOp(QV_OP_CLOSE, n);
     }, "A - sum()", 2.0},
    {"inner binary operators keep their parentheses", [](Model& m, int n) {
       m.AddOp(QV_OP_SUBTRACT, n); m.AddOp(QV_OP_MULTIPLY, n); m.Term(m.A, n); m.Term(m.B, n);
       m.AddOp(QV_OP_SUM, n); m.AddOp(QV_OP_MULTIPLY, n); m.Term(m.B, n); m.Term(m.C, n); m.AddOp(QV_OP_ADD, n);
       m.Term(m.A, n); m.Term(m.C, n); m.AddOp(QV_OP_CLOSE, n);
     }, "(A * B) - sum((B * C), (A + C))", 6.0 - (-12.0 - 2.0)},
    {"operands of calls keep their parentheses", [](Model& m, int n) {
       m.AddOp(QV_OP_MAX, n); m.AddOp(QV_OP_ADD, n); m.Term(m.A, n); m.Term(m.B, n); m.AddOp(QV_OP_SQRT, n);
       m.AddOp(QV_OP_MULTIPLY, n); m.Term(m.A, n); m.Term(m.A, n);
     }, "max((A + B), sqrt((A * A)))", 5.0},
    {"time derivative and integer literal", [](Model& m, int n) {
       m.AddOp(QV_OP_SUBTRACT, n); m.AddOp(QV_OP_MULTIPLY, n); m.Term(m.QCUM.DERIVATIVE(), n);
       m.AddOp(QV_OP_DIVIDE, n); m.AddTerm(3600, n); m.Term(m.TIMESCALER, n); m.Term(m.Q, n);
     }, "($QCUM * (3600 / TIMESCALER)) - Q", 0.5 * 2.0 - 5.0},
    {"unary operators", [](Model& m, int n) {
       m.AddOp(QV_OP_ADD, n); m.AddOp(QV_OP_NEGATE, n); m.AddOp(QV_OP_SQRT, n); m.AddOp(QV_OP_SQUARE, n);
       m.Term(m.C, n); m.AddOp(QV_OP_ABS, n); m.Term(m.C, n);
     }, "-(sqrt(sqr(C))) + abs(C)", 0.0},
    {"max, min and real literals", [](Model& m, int n) {
       m.AddOp(QV_OP_ADD, n); m.AddOp(QV_OP_MAX, n); m.AddTerm(1.0, n); m.Term(m.C, n); m.AddOp(QV_OP_MIN, n);
       m.AddTerm(1e-05, n); m.AddTerm(0.690086499, n);
     }, "max(1.0, C) + min(1e-05, 0.690086499)", 1.0 + 1e-05},
    {"unit step at 0.5 and below", [](Model& m, int n) {
       m.AddOp(QV_OP_SUBTRACT, n); m.AddOp(QV_OP_STEP, n); m.AddTerm(0.5, n); m.AddOp(QV_OP_STEP, n);
       m.AddTerm(0.49, n);
     }, "op17(0.5) - op17(0.49)", 1.0},
    {"power and reductions over a set", [](Model& m, int n) {
       m.AddOp(QV_OP_POWER, n); m.AddOp(QV_OP_MAXOF, n); m.Term(m.A, n); m.Term(m.B, n); m.AddOp(QV_OP_CLOSE, n);
       m.AddOp(QV_OP_MINOF, n); m.Term(m.A, n); m.Term(m.B, n); m.AddOp(QV_OP_CLOSE, n);
     }, "maxof(A, B) ^ minof(A, B)", 9.0},
};

TEST_F(BuilderTest, TreesPrintInTheCanonicalTextAndEvaluate) {
  for (const TreeCase& c : kTrees) {
    SCOPED_TRACE(c.what);
    m.ResetExpressions();
    m.count = 0;
    c.send(m, m.Open("QV_Eqn1"));
    ASSERT_EQ(m.Equations().expressions.size(), 1u);
    const qv::ExpressionRow& e = m.Equations().expressions[0];
    EXPECT_EQ(qv::TreeText(e.nodes), c.text);
    qv::TreeValue v = qv::EvaluateTree(e.nodes);
    ASSERT_TRUE(v.ok) << v.error;
    EXPECT_DOUBLE_EQ(v.value, c.value);
  }
}

// Evaluation that cannot give a number says why, naming what failed.
struct EvalErrorCase {
  const char* what;
  std::function<void(Model&, int)> send;
  const char* error;
};

const EvalErrorCase kEvalErrors[] = {
    {"minof over no element", [](Model& m, int n) {
       m.AddOp(QV_OP_SUBTRACT, n); m.Term(m.A, n); m.AddOp(QV_OP_MINOF, n); m.AddOp(QV_OP_CLOSE, n);
     }, "minof over an empty set has no value"},
    {"maxof over no element", [](Model& m, int n) { m.AddOp(QV_OP_MAXOF, n); m.AddOp(QV_OP_CLOSE, n); },
     "maxof over an empty set has no value"},
    {"non-finite operand", [](Model& m, int n) {
       m.B.SetCurrentValue(std::numeric_limits<double>::quiet_NaN());
       m.AddOp(QV_OP_SUBTRACT, n); m.Term(m.A, n); m.Term(m.B, n);
     }, "B is nan"},
    {"division by zero", [](Model& m, int n) {
       m.AddOp(QV_OP_DIVIDE, n); m.Term(m.A, n); m.AddTerm(0, n);
     }, "'/' gives inf"},
    {"square root of a negative", [](Model& m, int n) { m.AddOp(QV_OP_SQRT, n); m.Term(m.C, n); },
     "'sqrt' gives nan"},
    {"string where a number is needed", [](Model& m, int n) {
       m.AddOp(QV_OP_ADD, n); m.Term(m.A, n); m.Term(m.STANDARD, n);
     }, "FIRESTANDARD is not a number"},
    {"incomplete tree", [](Model& m, int n) { m.AddOp(QV_OP_SUBTRACT, n); m.Term(m.A, n); },
     "the tree is incomplete"},
};

TEST_F(BuilderTest, EvaluationErrorsNameTheCause) {
  for (const EvalErrorCase& c : kEvalErrors) {
    SCOPED_TRACE(c.what);
    m.ResetExpressions();
    m.count = 0;
    m.Set(m.B, 3.0);
    c.send(m, m.Open("QV_Eqn7"));
    std::vector<qv::Residual> residuals;
    std::string error;
    EXPECT_FALSE(qv::EvaluateResiduals(m.Equations(), residuals, error));
    EXPECT_EQ(error, std::string("equation QV_Eqn7 (row 0): ") + c.error);
  }
}

TEST_F(BuilderTest, StringComparisonsIgnoreCase) {
  const struct { EOp op; const char* literal; double value; } cases[] = {
      {QV_OP_STRING_EQUAL, "api-521", 1.0}, {QV_OP_STRING_EQUAL, "NFPA-30", 0.0},
      {QV_OP_STRING_NOT_EQUAL, "api-521", 0.0}, {QV_OP_STRING_NOT_EQUAL, "NFPA-30", 1.0}};
  for (const auto& c : cases) {
    m.ResetExpressions();
    m.count = 0;
    const int n = m.Open("QV_Eqn1");
    m.AddOp(c.op, n);
    m.AddTerm(c.literal, n);
    m.Term(m.STANDARD, n);
    EXPECT_EQ(qv::TreeText(m.Equations().expressions[0].nodes),
              std::string("\"") + c.literal + "\" " + (c.op == QV_OP_STRING_EQUAL ? "==" : "<>") + " FIRESTANDARD");
    qv::TreeValue v = qv::EvaluateTree(m.Equations().expressions[0].nodes);
    ASSERT_TRUE(v.ok) << v.error;
    EXPECT_EQ(v.value, c.value) << c.literal;
  }
}

// The worked runtime IF: then "$QCUM + QCUM", else "($QCUM * (3600 / TIMESCALER)) - Q" on one row,
// decided by abs(-1.0 + SOLMODE) < 1e-05.
void SendRuntimeIf(Model& m) {
  const int s = m.count;
  int n = m.Open("QV_Eqn197", 75);
  m.AddOp(QV_OP_ADD, n); m.Term(m.QCUM.DERIVATIVE(), n); m.Term(m.QCUM, n);
  m.AddConditional();
  m.AddCondExpress(s, "QV_If66", 1);
  m.AddOp(QV_OP_LESS, n); m.AddOp(QV_OP_ABS, n); m.AddOp(QV_OP_ADD, n); m.AddTerm(-1.0, n); m.Term(m.SOLMODE, n);
  m.AddTerm(1e-05, n);
  m.EndCondExpress(m.count - 1);
  m.count = s;
  n = m.Open("QV_Eqn198", 75);
  m.AddOp(QV_OP_SUBTRACT, n); m.AddOp(QV_OP_MULTIPLY, n); m.Term(m.QCUM.DERIVATIVE(), n); m.AddOp(QV_OP_DIVIDE, n);
  m.AddTerm(3600, n); m.Term(m.TIMESCALER, n); m.Term(m.Q, n);
  m.AddConditional();
}

TEST_F(BuilderTest, RuntimeConditionBranchesShareTheRowAndTheConditionPicksOne) {
  int n = m.Open("QV_Eqn196");
  m.AddOp(QV_OP_SUBTRACT, n); m.Term(m.A, n); m.Term(m.B, n);
  SendRuntimeIf(m);
  EXPECT_EQ(m.count, 2);
  const qv::EquationLog& log = m.Equations();
  ASSERT_EQ(log.expressions.size(), 3u);
  EXPECT_EQ(log.expressions[1].row, 1);
  EXPECT_EQ(log.expressions[2].row, 1);
  ASSERT_EQ(log.conditions.size(), 1u);
  EXPECT_EQ(log.conditions[0].first, 1);
  EXPECT_EQ(log.conditions[0].last, 1);
  EXPECT_EQ(qv::TreeText(log.conditions[0].nodes), "abs((-1.0 + SOLMODE)) < 1e-05");
  EXPECT_TRUE(log.expressions[1].nodes.size() == 3u) << "the condition's nodes stay out of the residual";

  for (double solmode : {1.0, 0.0}) {
    m.Set(m.SOLMODE, solmode);
    std::vector<qv::Residual> r;
    std::string error;
    ASSERT_TRUE(qv::EvaluateResiduals(log, r, error)) << error;
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].value, -1.0);
    EXPECT_EQ(r[1].equation->name, solmode == 1.0 ? "QV_Eqn197" : "QV_Eqn198");
    EXPECT_EQ(r[1].value, solmode == 1.0 ? 7.5 : 0.5 * 2.0 - 5.0);
  }
}

// IF c1 THEN (IF c2 THEN A ELSE B) ELSE (IF c3 THEN C ELSE D): the outer then-branch ends with two
// AddConditional calls, the outer else with two; each row gets the equation of the branches taken.
TEST_F(BuilderTest, NestedConditionsSelectTheEquationOfEveryBranchTaken) {
  auto condition = [this](const char* name, int s, int depth, QV_VarParam& v) {
    m.AddCondExpress(s, name, depth);
    m.AddOp(QV_OP_GREATER, m.count - 1);
    m.Term(v, m.count - 1);
    m.AddTerm(0, m.count - 1);
    m.EndCondExpress(m.count - 1);
  };
  auto equation = [this](const char* name) {
    const int n = m.Open(name);
    m.AddOp(QV_OP_SUBTRACT, n); m.Term(m.Q, n); m.AddTerm(static_cast<int>(name[0]), n);
  };
  const int s = m.count;
  equation("A");
  m.AddConditional();
  condition("QV_If2", s, 2, m.B);
  m.count = s;
  equation("B");
  m.AddConditional();
  m.AddConditional();
  condition("QV_If1", s, 1, m.A);
  m.count = s;
  equation("C");
  m.AddConditional();
  condition("QV_If3", s, 2, m.C);
  m.count = s;
  equation("D");
  m.AddConditional();
  m.AddConditional();
  EXPECT_EQ(m.count, s + 1);

  struct { double a, b, c; char taken; } cases[] = {{1, 1, 1, 'A'}, {1, -1, 1, 'B'}, {-1, 1, 1, 'C'}, {-1, 1, -1, 'D'}};
  for (const auto& c : cases) {
    m.Set(m.A, c.a);
    m.Set(m.B, c.b);
    m.Set(m.C, c.c);
    std::vector<qv::Residual> r;
    std::string error;
    ASSERT_TRUE(qv::EvaluateResiduals(m.Equations(), r, error)) << error;
    ASSERT_EQ(r.size(), 1u) << c.taken;
    EXPECT_EQ(r[0].equation->name, std::string(1, c.taken));
  }
}

TEST_F(BuilderTest, ResidualOperandsAppendPatternEntriesAndConditionOperandsNone) {
  long long* start = m.rows;
  int n = m.Open("QV_Eqn1");
  m.AddOp(QV_OP_SUBTRACT, n); m.Term(m.A, n); m.Term(m.B, n);
  n = m.Open("QV_Eqn2");
  m.AddOp(QV_OP_SUBTRACT, n); m.Term(m.B, n); m.AddTerm(1.0, n);
  SendRuntimeIf(m);  // 2 + 3 residual operands, 1 condition operand
  ASSERT_EQ(m.rows - start, 2 + 1 + 2 + 3);
  const long long expectedRows[] = {0, 0, 1, 2, 2, 2, 2, 2};
  const long long expectedColumns[] = {0, 1, 1, 2, 3, 2, 4, 5};  // columns follow first use
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(m.pattern[0][i], expectedRows[i]) << i;
    EXPECT_EQ(m.pattern[1][i], expectedColumns[i]) << i;
  }
  EXPECT_EQ(m.Equations().patternEntries, 8);
}

// The host bounds the entries to the non-zeros the structure pass declared: an entry past them
// is reported and never written, whether the host takes the pattern in arrays or keeps none.
TEST_F(BuilderTest, PatternEntriesPastTheBoundAreReportedAndNeverWritten) {
  for (bool arrays : {true, false}) {
    SCOPED_TRACE(arrays ? "pattern arrays" : "no pattern arrays");
    m.ResetExpressions();
    m.count = 0;
    m.rows = arrays ? m.pattern[0] : nullptr;
    m.cols = arrays ? m.pattern[1] : nullptr;
    m.Equations().patternLimit = 1;
    const int n = m.Open("QV_Eqn1");
    m.AddOp(QV_OP_SUBTRACT, n); m.Term(m.A, n);
    EXPECT_EQ(qv::TakeFailure(), nullptr);
    m.Term(m.B, n);
    EXPECT_NE(qv::TakeFailure(), nullptr);
    if (arrays) {
      EXPECT_EQ(m.rows, m.pattern[0] + 1);
      EXPECT_EQ(m.pattern[0][1], 0);
    }
    EXPECT_EQ(m.Equations().patternEntries, 1);
    m.Equations().patternLimit = -1;
  }
}

// Procedure rows as a registration sends them, each its output and then its inputs (indices into
// A, B, C, Q, QCUM). A row takes over the inputs of the row before it as far as they agree; each
// row must still answer exactly its own incidences, and the pattern must be the one the same
// operands make anywhere: a row per entry, columns in the order of first use.
struct IncidenceCase {
  const char* what;
  std::vector<std::vector<int>> rows;
};

const IncidenceCase kIncidenceCases[] = {
    {"the same inputs on every row", {{0, 1, 2}, {3, 1, 2}, {4, 1, 2}}},
    {"a row with fewer inputs", {{0, 1, 2}, {3, 1}, {4, 1, 2}}},
    {"a row with more inputs", {{0, 1}, {3, 1, 2}, {4, 1}}},
    {"another input midway", {{0, 1, 2, 4}, {3, 1, 4, 2}, {0, 1, 2, 4}}},
    {"no inputs", {{0}, {3, 1}, {4}}},
};

TEST_F(BuilderTest, ProcedureRowsKeepTheirOwnIncidencesAndPattern) {
  QV_VarParam* const operands[] = {&m.A, &m.B, &m.C, &m.Q, &m.QCUM};
  for (const IncidenceCase& c : kIncidenceCases) {
    SCOPED_TRACE(c.what);
    m.ResetExpressions();
    m.count = 0;
    m.rows = m.pattern[0];
    m.cols = m.pattern[1];
    std::vector<long long> rows, columns;
    std::vector<int> firstUse;
    for (const std::vector<int>& operandsOfRow : c.rows) {
      const int n = m.Open("QV_Eqn145", 67);
      m.Equations().expressions.back().procedure = true;
      for (int k : operandsOfRow) {
        m.Term(*operands[k], n);
        const auto at = std::find(firstUse.begin(), firstUse.end(), k);
        rows.push_back(n);
        columns.push_back(at - firstUse.begin());
        if (at == firstUse.end()) firstUse.push_back(k);
      }
    }
    for (std::size_t r = 0; r < c.rows.size(); ++r) {
      std::vector<const QV_VarParam*> expected;
      for (int k : c.rows[r]) expected.push_back(operands[k]);
      EXPECT_EQ(qv::Operands(m.Equations().expressions[r]), expected) << "row " << r;
    }
    ASSERT_EQ(m.rows - m.pattern[0], static_cast<long long>(rows.size()));
    EXPECT_EQ(std::vector<long long>(m.pattern[0], m.rows), rows);
    EXPECT_EQ(std::vector<long long>(m.pattern[1], m.cols), columns);
  }
}

// Past the room the host gives, both passes go on counting what the model sends and keep no more
// of it: a job too large is named with its count without being held.
TEST_F(BuilderTest, PastTheRoomGivenThePassesCountWithoutKeeping) {
  qv::EquationLog& log = m.Equations();
  log.nonZeroRoom = 2;
  m.SetGroupLimits(1);
  for (QV_VarParam* v : {&m.A, &m.B, &m.C}) m.AddNonZero(*v);
  EXPECT_EQ(m.m_nonZeroCount, 3);
  EXPECT_EQ(log.structure.back().nonzeros.size(), 2u);
  log.termRoom = 2;
  const int n = m.Open("QV_Eqn1");
  m.AddOp(QV_OP_SUBTRACT, n); m.Term(m.A, n); m.Term(m.B, n);
  EXPECT_EQ(log.terms, 3);
  EXPECT_EQ(log.expressions.back().nodes.size(), 2u);
  m.ResetExpressions();
  EXPECT_EQ(log.terms, 0) << "a new pass counts afresh";
}

// A node carrying another equation's index, or sent before any equation, is a fault of the pass
// that the host hears about.
TEST_F(BuilderTest, MisplacedNodesAreReported) {
  m.AddOp(QV_OP_SUBTRACT, 0);
  EXPECT_NE(qv::TakeFailure(), nullptr);
  const int n = m.Open("QV_Eqn1");
  m.AddOp(QV_OP_SUBTRACT, n + 1);
  const char* why = qv::TakeFailure();
  ASSERT_NE(why, nullptr);
  EXPECT_NE(std::string(why).find("tagged 1 while equation 0 (QV_Eqn1) is open"), std::string::npos) << why;
  m.AddOp(static_cast<EOp>(23), n);
  EXPECT_NE(qv::TakeFailure(), nullptr);
  EXPECT_TRUE(m.Equations().expressions[0].nodes.empty());
}

// Both passes of a small model: Eqn1 = A - B, then the runtime IF of SendRuntimeIf. A mutation of
// the structure pass makes the check name the first equation that differs.
struct PassCase {
  const char* what;
  int group1;          // group of the first declaration
  bool declareB;       // whether Eqn1 declares its second operand
  bool swapOperands;   // whether Eqn1 declares its operands in the other order
  int elseConditionals;  // branch ends after the else declaration
  int localCount;      // what the structure pass ends with
  const char* disagreement;  // empty when the passes agree
};

const PassCase kPasses[] = {
    {"agreeing passes", 1, true, false, 1, 2, ""},
    {"group", 5, true, false, 1, 2, "equation QV_Eqn1 (row 0): group 1 in the expression pass, 5 in the structure pass"},
    {"missing operand", 1, false, false, 1, 2,
     "equation QV_Eqn1 (row 0): operand B is not declared by the structure pass"},
    {"operand order", 1, true, true, 1, 2,
     "equation QV_Eqn1 (row 0): operand 1 is A in the residual but B in the structure pass"},
    {"branch end", 1, true, false, 0, 2,
     "equation QV_Eqn198 (row 1): 1 branch ends in the expression pass, 0 in the structure pass"},
    {"count", 1, true, false, 1, 3, "equation count: 3 in the structure pass, 2 in the expression pass"},
};

TEST_F(BuilderTest, ThePassCheckNamesTheFirstEquationThatDiffers) {
  for (const PassCase& c : kPasses) {
    SCOPED_TRACE(c.what);
    m.Equations().ClearStructure();
    m.SetGroupLimits(c.group1);
    m.AddNonZero(c.swapOperands ? m.B : m.A);
    if (c.declareB) m.AddNonZero(c.swapOperands ? m.A : m.B);
    for (int branch = 0; branch < 2; ++branch) {
      m.SetGroupLimits(75);
      m.AddNonZero(m.QCUM.DERIVATIVE());
      if (branch == 0) {
        m.AddNonZero(m.QCUM);
        m.AddConditional();
      } else {
        m.AddNonZero(m.TIMESCALER);
        m.AddNonZero(m.Q);
        for (int k = 0; k < c.elseConditionals; ++k) m.AddConditional();
      }
    }
    m.SetLocalEqnCount(c.localCount);

    m.ResetExpressions();
    m.count = 0;
    const int n = m.Open("QV_Eqn1");
    m.AddOp(QV_OP_SUBTRACT, n); m.Term(m.A, n); m.Term(m.B, n);
    SendRuntimeIf(m);
    m.Equations().count = m.count;
    EXPECT_EQ(qv::ComparePasses(m.Equations()), c.disagreement);
  }
}

TEST_F(BuilderTest, ThePassCheckFindsEquationsOnlyOnePassHas) {
  m.SetGroupLimits(1);
  m.AddNonZero(m.A);
  m.ResetExpressions();
  EXPECT_EQ(qv::ComparePasses(m.Equations()),
            "the structure pass declares an equation in group 1 that the expression pass does not build");
  int n = m.Open("QV_Eqn1");
  m.Term(m.A, n);
  n = m.Open("QV_Eqn2");
  m.Term(m.A, n);
  EXPECT_EQ(qv::ComparePasses(m.Equations()), "equation QV_Eqn2 (row 1) has no declaration in the structure pass");
}

// A procedure call declares all its output equations at once; the expression pass must build as
// many procedure equations in the same group, and a tree in their place is a disagreement.
TEST_F(BuilderTest, AProcedureDeclarationStandsForItsOutputEquations) {
  for (bool treeInstead : {false, true}) {
    m.Equations().ClearStructure();
    m.SetGroupLimits(67);
    m.DeclareProcedureEquations(2);
    m.ResetExpressions();
    m.count = 0;
    for (int k = 0; k < 2; ++k) {
      const int n = m.Open("QV_Eqn145", 67);
      if (treeInstead && k == 1) {
        m.Term(m.A, n);
      } else {
        m.Equations().expressions.back().procedure = true;
      }
    }
    EXPECT_EQ(qv::ComparePasses(m.Equations()),
              treeInstead ? "equation QV_Eqn145 (row 1): a tree in the expression pass, a procedure call in the structure pass"
                          : "");
  }
}

// Loops over an intersection and over a 0/1 range, as the passes build them.
TEST(SetLoopTest, IntersectionCopiesAndRangesOfZeroOrOne) {
  QV_StrSetValue product(QV_StrSetValue("F1\"F2\"F3\""));
  product *= QV_StrSetValue("F3\"F1\"");
  QV_StringSetIter it(product);
  std::vector<std::string> seen;
  while (it.Next()) seen.push_back(it.v());
  EXPECT_EQ(seen, (std::vector<std::string>{"F1", "F3"}));

  for (int flag : {0, 1}) {
    QV_IntegerSetIter range(QV_IntSetValue(1, flag));
    int passes = 0;
    while (range.Next()) {
      EXPECT_EQ(range.v(), 1);
      ++passes;
    }
    EXPECT_EQ(passes, flag);
  }
}

TEST(LogicalNotTest, NegatesTheLowByte) {
  const struct { int flag, result; } cases[] = {{0, 1}, {1, 0}, {0x100, 1}, {0x101, 0}, {-1, 0}};
  for (const auto& c : cases) EXPECT_EQ(LogicalNot(c.flag), c.result) << c.flag;
}

}  // namespace
