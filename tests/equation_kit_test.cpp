// The equation kit on a probe model of its own: each statement reaches both passes as the
// protocol asks (the tree in prefix order with its literal kinds, one non-zero per variable and
// set-element operand, runtime IFs with their depth, rows and branch ends), the two passes agree,
// a missing element is reported by name, and a tree costs no allocation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "case_name.h"
#include "kelmoda/generic.h"
#include "library/assigner.h"
#include "library/equation_pass.h"
#include "library/model_frame.h"
#include "procedures/procedure_classes.h"
#include "qormexp/container.h"
#include "qormexp/equations.h"
#include "qormexp/flowsheet.h"
#include "qormexp/pass_check.h"
#include "qormexp/procedure_equation.h"
#include "qormexp/residual_text.h"
#include "types/arrays.h"

// Allocations made through operator new while counting is on.
namespace {
// The operators below replace those of the whole test program, so the flag keeps all other
// allocations out of the count. Both are plain variables: the count holds only while no other
// thread allocates.
bool g_counting = false;
int g_allocations = 0;
}  // namespace

// The replacement pair takes its blocks from malloc and gives them back to free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  // A request for zero bytes must still give a non-null pointer, while malloc(0) may return null,
  // which would be taken here for exhausted memory; hence the one byte.
  if (g_counting) ++g_allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (g_counting) ++g_allocations;
  return std::malloc(size ? size : 1);
}
// The array forms go through the single-object forms, so each allocation is counted once.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t& t) noexcept { return operator new(size, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// Declared ahead because Sites takes the probe by reference while the probe holds a Sites.
class KitProbe;
using namespace qvlib::eq;

// One case: the statements, written once for both passes.
struct Sites {
  // A std::function cannot hold a generic lambda as such, only one of its instantiations, so there
  // is one member for each pass type.
  std::function<void(qvlib::StructurePass&, KitProbe&)> structure;
  std::function<void(qvlib::ExpressionPass&, KitProbe&)> expression;
};
// Takes a generic lambda whose first parameter is auto&, and stores a copy under each signature.
// Both passes thus compile the same statements, and a case cannot describe them differently to
// each.
template <class F>
Sites Statements(F f) {
  return {f, f};
}

// A model with just enough members to write statements on. SetUpEquations and JacPattern, which
// the tests call on it, lead through the frame to DeclareStructure and BuildExpressions; each
// makes its pass, runs the stored statements on it and returns its status.
class KitProbe : public QV_ModelFrame<KitProbe, QV_GENERICMODEL> {
  using Frame = QV_ModelFrame<KitProbe, QV_GENERICMODEL>;
  // The frame calls the two private pass functions on the derived class, so it has to be a friend.
  friend Frame;

 public:
  static constexpr const char* kTypeKey = "Model KITPROBE\tV12";
  explicit KitProbe(Sites sites) : Frame(true, nullptr), sites_(std::move(sites)) {
    QV_GENERICMODEL::Construct();
    for (QV_VarParam* m : std::initializer_list<QV_VarParam*>{&A, &B, &Q, &N, &OPT, &S, &T, &E, &K})
      m->AddProperty(this, Name(m), nullptr, QV_DIR_NONE, false);
    X.AddProperty(this, "X", nullptr, QV_DIR_NONE, false);
    Y.AddProperty(this, "Y", nullptr, QV_DIR_NONE, false);
    EPS.AddProperty(this, "EPS", nullptr, QV_DIR_NONE, false);
    const qvlib::Assigner assign(0, 0);
    // The expected texts rest on these contents: S is W, V and T is V, U, so V is their only
    // common element. K holds 10 and 100, and E is given no value.
    assign(S, QV_StrSetValue("W\"V\""), 1);
    assign(T, QV_StrSetValue("V\"U\""), 2);
    assign(K, QV_IntSetValue(std::vector<long long>{10, 100}), 3);
    // The arrays get their dimension after the sets have their elements. X then has W and V, and Y
    // has V and U; the tests of missing elements rely on X having no U.
    X.SetDim(S);
    Y.SetDim(T);
  }
  ~KitProbe() override = default;
  const char* ClassName() const override { return "KitProbe"; }

  QV_REALVARIABLE A{true}, B{true}, Q{true};
  QV_INTEGERPARAMETER N{true};
  QV_STRINGPARAMETER OPT{true};
  QV_STRINGSET S{true}, T{true}, E{true};  // E stays empty
  QV_INTEGERSET K;
  QV_ARRAY_S<QV_REALVARIABLE, QV_REALVARIABLE> X;  // over S
  QV_ARRAY_S<QV_REALVARIABLE, QV_REALVARIABLE> Y;  // over T
  QV_Global<QV_REALPARAMETER> EPS;

 private:
  // Finds the name by the member's address, at the same place in two parallel lists. A new member
  // must go into both lists in the same position and into the constructor's list, and the loop's
  // bound of 9 must grow with them; a member not listed is named "?".
  const char* Name(const QV_VarParam* m) const {
    static const char* const kNames[] = {"A", "B", "Q", "N", "OPT", "S", "T", "E", "K"};
    const QV_VarParam* const members[] = {&A, &B, &Q, &N, &OPT, &S, &T, &E, &K};
    for (int i = 0; i < 9; ++i)
      if (members[i] == m) return kNames[i];
    return "?";
  }
  // The status is the number of rows when every operand was found, and kMissingOperand when one
  // was not.
  int DeclareStructure(int& count) {
    qvlib::StructurePass pass(*this, m_groupBase, count);
    sites_.structure(pass, *this);
    return pass.Status();
  }
  // The row and column pointers come by reference, which is why the tests pass the variables r and
  // c and keep the vectors as owners of the memory.
  int BuildExpressions(int& count, long long*& rows, long long*& columns) {
    qvlib::ExpressionPass pass(*this, m_groupBase, count, rows, columns);
    sites_.expression(pass, *this);
    return pass.Status();
  }

  Sites sites_;
};

// What one run of both passes left behind, turned into text and numbers because the probe and its
// log end with RunPasses. An empty failure or disagreement means there was none.
struct Passes {
  int structure = 0;
  int expression = 0;
  std::string failure;
  std::vector<std::string> rows;        // "name group: text" per expression row
  std::vector<std::string> conditions;  // "name depth first-last: text"
  std::vector<int> nonzeros;            // per structure declaration
  std::vector<int> branchEnds;          // AddConditional calls after each structure declaration
  std::string disagreement;
};

// Runs the statements on a fresh probe, structure first and then expressions, and reads back the
// log that both wrote. The flowsheet, the pending failure and the last group are shared by all
// probes, so they are set before the run, and the group is put back to 0 after it.
Passes RunPasses(const Sites& sites) {
  qv::Flowsheet::Instance().Reset();
  // A failure left pending by an earlier test is taken and dropped, so that the one read after the
  // passes belongs to this run.
  qv::TakeFailure();
  KitProbe m(sites);
  Passes run;
  // A base other than zero shows that each site's group is counted from it: group 47 in a
  // statement appears as 57 in the expected row.
  QV_ModelType::m_stLastGroup = 10;
  m.Equations().ClearStructure();
  run.structure = m.SetUpEquations();
  // Room well beyond need: the largest tree case declares 3 + 3 + 1 + 8 = 15 non-zeros.
  std::vector<long long> rows(256), columns(256);
  long long* r = rows.data();
  long long* c = columns.data();
  run.expression = m.JacPattern(r, c, nullptr);
  if (const char* why = qv::TakeFailure()) run.failure = why;
  const qv::EquationLog& log = m.Equations();
  for (const qv::ExpressionRow& e : log.expressions)
    run.rows.push_back(e.name + " " + std::to_string(e.group) + ": " + qv::TreeText(e.nodes));
  for (const qv::Condition& k : log.conditions)
    run.conditions.push_back(k.name + " " + std::to_string(k.depth) + " " + std::to_string(k.first) + "-" +
                             std::to_string(k.last) + ": " + qv::TreeText(k.nodes));
  // One entry for each declaration, not for each row: the branches of a runtime IF share rows but
  // are each declared, so these lists can be longer than the count in structure.
  for (const qv::StructureRow& s : log.structure) {
    run.nonzeros.push_back(static_cast<int>(s.nonzeros.size()));
    run.branchEnds.push_back(s.conditionals);
  }
  // The passes are compared only when neither failed. An empty disagreement beside a failure
  // therefore says nothing about whether they agree.
  if (run.failure.empty()) run.disagreement = qv::ComparePasses(log);
  QV_ModelType::m_stLastGroup = 0;
  return run;
}

// The expected rows and non-zeros run in parallel, one of each for every equation sent. The number
// of rows is also the status expected of both passes.
struct TreeCase {
  const char* what;
  Sites sites;
  std::vector<std::string> rows;
  std::vector<int> nonzeros;
};

TreeCase Case(const char* what, Sites sites, std::vector<std::string> rows, std::vector<int> nonzeros) {
  return {what, std::move(sites), std::move(rows), std::move(nonzeros)};
}

std::vector<TreeCase> TreeCases() {
  return {
      Case("operand order and parentheses are the statement's",
           Statements([](auto& p, KitProbe& m) { p.Equation("QV_Eqn55", 47, m.A + (m.B - m.Q)); }),
           {"QV_Eqn55 57: A + (B - Q)"}, {3}),
      Case("an integer and a real literal stay apart; a derivative is $X",
           Statements([](auto& p, KitProbe& m) {
             // N counts as an operand although it is a parameter: the derivative, N and A make
             // three non-zeros, while the literal 3600 adds none.
             p.Equation("QV_Eqn198", 75, (der(m.Q) * (3600 / m.N)) - m.A);
             // C++ applies this minus to the number, so the tree holds the literal -1.0; the minus
             // before a variable, as in QV_Eqn53, is an operation of its own.
             p.Equation("QV_Eqn9", 1, -1.0 + m.A);
             // With lit, 2800 is an operand of the kit, and the power stays in the tree instead of
             // being worked out as plain arithmetic.
             p.Equation("QV_Eqn57", 1, m.B - (1.01644075772 * (m.A * pow(lit(2800), 0.338))));
           }),
           {"QV_Eqn198 85: ($Q * (3600 / N)) - A", "QV_Eqn9 11: -1.0 + A", "QV_Eqn57 11: B - (1.01644075772 * (A * (2800 ^ 0.338)))"},
           {3, 1, 2}),
      Case("functions and unary minus",
           Statements([](auto& p, KitProbe& m) {
             p.Equation("QV_Eqn52", 1, m.Q - (op17(m.A) * m.B));
             p.Equation("QV_Eqn53", 1, -m.Q);
             p.Equation("QV_Eqn3", 1, m.A - sqrt(sqr(m.B) + abs(m.Q)));
             // Repeated operands are not merged: A stands here twice and counts twice, which with
             // X(W) and X(V) gives four non-zeros.
             p.Equation("QV_Eqn4", 1, (max(0, m.A) * m.X("W")) + (min(0, m.A) * m.X("V")));
             p.Equation("QV_Eqn5", 1, m.A - max(m.EPS, (7.62 - m.B)));
           }),
           {"QV_Eqn52 11: Q - (op17(A) * B)", "QV_Eqn53 11: -(Q)", "QV_Eqn3 11: A - sqrt((sqr(B) + abs(Q)))",
            "QV_Eqn4 11: (max(0, A) * X(W)) + (min(0, A) * X(V))", "QV_Eqn5 11: A - max(EPS, (7.62 - B))"},
           {3, 1, 3, 4, 3}),
      Case("reductions over a set, an intersection, an empty set and the pairs of two loops",
           Statements([](auto& p, KitProbe& m) {
             p.Equation("QV_Eqn1", 1, m.A - sum(m.S, [&](const char* j) { return m.X(j); }));
             // Only V is in both sets, so the reduction has a single term, and the non-zeros are
             // A, X(V) and B.
             p.Equation("QV_Eqn2", 1, m.A - maxof(Common(m.S, m.T), [&](const char* j) { return m.X(j) * m.B; }));
             // A reduction over an empty set stays in the tree without terms, so the equation is
             // still sent, with A as its one non-zero.
             p.Equation("QV_Eqn3", 1, m.A - minof(m.E, [&](const char* j) { return m.X(j); }));
             // The first set is the outer loop: W with V and U, then V with V and U. Four pairs of
             // two operands give eight non-zeros.
             p.Equation("QV_Eqn4", 1, sum(m.S, m.T, [&](const char* s, const char* t) { return m.X(s) - m.Y(t); }));
           }),
           {"QV_Eqn1 11: A - sum(X(W), X(V))", "QV_Eqn2 11: A - maxof((X(V) * B))", "QV_Eqn3 11: A - minof()",
            "QV_Eqn4 11: sum((X(W) - Y(V)), (X(W) - Y(U)), (X(V) - Y(V)), (X(V) - Y(U)))"},
           {3, 3, 1, 8}),
      Case("an integer set's elements as numbers, in a reduction and around a site",
           Statements([](auto& p, KitProbe& m) {
             // The parameter type decides what is sent. Through the iterator, elem(k) is a
             // set-element operand with a non-zero of its own: A, then two for each of 10 and 100,
             // makes five. As a plain int in QV_Eqn208 the element is a literal: the text is the
             // same, but only A and the two Bs count.
             p.Equation("QV_Eqn206", 79, m.A - sum(m.K, [&](QV_IntegerSetIter& k) { return elem(k) * m.B; }));
             for (QV_IntegerSetIter& k : EachInteger(m.K)) p.Equation("QV_Eqn207", 79, m.Q - (elem(k) * 1.0));
             p.Equation("QV_Eqn208", 79, m.A - sum(m.K, [&](int k) { return k * m.B; }));
           }),
           {"QV_Eqn206 89: A - sum((10 * B), (100 * B))", "QV_Eqn207 89: Q - (10 * 1.0)",
            "QV_Eqn207 89: Q - (100 * 1.0)", "QV_Eqn208 89: A - sum((10 * B), (100 * B))"},
           {5, 2, 2, 3}),
      Case("a loop over a set and over an intersection; an empty loop sends nothing",
           Statements([](auto& p, KitProbe& m) {
             // Each turn of the loop sends a row of its own under the same name, so QV_Eqn12
             // appears for W and again for V.
             for (const char* j : Each(m.S)) p.Equation("QV_Eqn12", 9, m.X(j) - m.A);
             for (const char* j : Each(Common(m.T, m.S))) p.Equation("QV_Eqn13", 10, m.X(j) - m.B);
             // With E empty the body never runs. Unlike a reduction over an empty set, this leaves
             // no row at all, so the case expects three rows and not four.
             for (const char* j : Each(m.E)) p.Equation("QV_Eqn14", 11, m.X(j) - m.B);
           }),
           {"QV_Eqn12 19: X(W) - A", "QV_Eqn12 19: X(V) - A", "QV_Eqn13 20: X(V) - B"}, {2, 2, 2}),
  };
}

class KitTreeTest : public ::testing::TestWithParam<TreeCase> {};

TEST_P(KitTreeTest, BothPassesSendTheStatement) {
  const TreeCase& c = GetParam();
  const Passes run = RunPasses(c.sites);
  // Checked first and fatally: after a failure the comparisons below would only repeat it in less
  // clear words.
  ASSERT_EQ(run.failure, "");
  EXPECT_EQ(run.rows, c.rows);
  EXPECT_EQ(run.nonzeros, c.nonzeros);
  EXPECT_EQ(run.disagreement, "");
  EXPECT_EQ(run.structure, static_cast<int>(c.rows.size()));
  EXPECT_EQ(run.expression, run.structure);
}

// gtest takes only letters, digits and underscores in a test's name and refuses duplicates, so the
// descriptions go through CaseName and must differ from one another.
INSTANTIATE_TEST_SUITE_P(Trees, KitTreeTest, ::testing::ValuesIn(TreeCases()),
                         [](const ::testing::TestParamInfo<TreeCase>& info) { return CaseName(info.param.what); });

TEST(KitTest, RuntimeIfsShareTheirRowsAndNestWithTheirDepth) {
  const Passes run = RunPasses(Statements([](auto& p, KitProbe& m) {
    p.Equation("QV_Eqn0", 1, m.A - m.B);
    // The condition is sent, not decided: both branches run in both passes whatever B holds. They
    // describe the same rows, so each must send as many equations as the other, here two.
    p.If("QV_If3", m.B > 7.62,
         [&] {
           p.Equation("QV_Eqn1", 7, m.Q - m.EPS);
           p.Equation("QV_Eqn2", 7, m.A - m.EPS);
         },
         [&] {
           p.If("QV_If4", (m.B + m.A) <= 7.62,
                [&] {
                  p.Equation("QV_Eqn4", 7, m.Q - max(m.EPS, m.A));
                  p.Equation("QV_Eqn5", 7, m.A - m.B);
                },
                [&] {
                  p.Equation("QV_Eqn7", 7, m.Q - m.B);
                  // This equation ends the else of QV_If4 and with it the else of QV_If3, so two
                  // AddConditional calls follow its declaration. QV_Eqn5 ends only the first
                  // branch of QV_If4 and is followed by one.
                  p.Equation("QV_Eqn8", 7, m.A - m.Q);
                });
         });
    // The comparisons and connectives build a tree, so both sides are sent and nothing is cut
    // short as it would be with plain bools.
    p.If("QV_If32", ("Yes" == m.OPT) || (("No" == m.OPT) && (m.A > 1.0821976)),
         [&] { p.Equation("QV_Eqn56", 8, m.A - 1.0); },
         [&] {
           p.If("QV_If33", ("Flat" != m.OPT) && (m.A < 1e-05), [&] { p.Equation("QV_Eqn58", 8, m.A - 2.0); },
                [&] { p.Equation("QV_Eqn57", 8, m.A - 3.0); });
         });
    p.Equation("QV_Eqn9", 1, m.Q - m.A);
  }));
  ASSERT_EQ(run.failure, "");
  EXPECT_EQ(run.disagreement, "");
  EXPECT_EQ(run.expression, 1 + 2 + 1 + 1) << "one row per branch pair";
  EXPECT_EQ(run.structure, run.expression);
  // Rows are numbered from 0 within the model. QV_Eqn0 takes row 0, both outer branches of QV_If3
  // and the IF nested in it take rows 1 and 2, and QV_If32 with its nested IF takes row 3.
  EXPECT_EQ(run.conditions, (std::vector<std::string>{"QV_If3 1 1-2: B > 7.62", "QV_If4 2 1-2: (B + A) <= 7.62",
                                                      "QV_If32 1 3-3: (\"Yes\" == OPT) OR ((\"No\" == OPT) AND (A > 1.0821976))",
                                                      "QV_If33 2 3-3: (\"Flat\" <> OPT) AND (A < 1e-05)"}));
  // Each branch ends with its own AddConditional, innermost first: the outer else that ends with
  // an inner IF closes twice.
  EXPECT_EQ(run.branchEnds, (std::vector<int>{0, 0, 1, 0, 1, 0, 2, 1, 1, 2, 0}));
  // The log keeps the equations of every branch in the order sent, eleven here for five rows, so
  // QV_Eqn57 is at index 9. The groups 7 and 8 are again raised by 10.
  EXPECT_EQ(run.rows[2], "QV_Eqn2 17: A - EPS");
  EXPECT_EQ(run.rows[9], "QV_Eqn57 18: A - 3.0");
}

TEST(KitTest, AMissingElementIsNamedAndFailsBothPasses) {
  const Passes run = RunPasses(Statements([](auto& p, KitProbe& m) {
    p.Equation("QV_Eqn1", 1, m.A - m.X("W"));
    // S holds only W and V, so this lookup fails. The equation stands between two good ones to
    // show that its own name is reported and that the pass goes on.
    p.Equation("QV_Eqn290", 1, m.A - (m.X("STMOM") * m.B));
    p.Equation("QV_Eqn3", 1, m.A - m.B);
  }));
  EXPECT_EQ(run.structure, qvlib::PassBase::kMissingOperand);
  EXPECT_EQ(run.expression, qvlib::PassBase::kMissingOperand);
  EXPECT_EQ(run.failure, "QV_Eqn290: X(STMOM) does not exist");
  // The count includes the equation with the missing operand itself.
  EXPECT_EQ(run.rows.size(), 3u) << "the sites after it are still sent";
}

TEST(KitTest, AMissingProcedureArgumentOrSubmodelIsNamed) {
  const Passes run = RunPasses(Statements([](auto& p, KitProbe& m) {
    // Without a site name, and with no equation sent before it, the message has no name in front.
    // The caller gets null and must test it before use.
    QV_REALVARIABLE* x = p.Require(m.X("NONE"));
    EXPECT_EQ(x, nullptr);
  }));
  EXPECT_EQ(run.structure, qvlib::PassBase::kMissingOperand);
  EXPECT_EQ(run.failure, "X(NONE) does not exist");
}

// A block of sites that needs an element before its first equation names its own first site, not
// the equation sent before it.
TEST(KitTest, AnElementRequiredForASiteIsNamedWithIt) {
  const Passes run = RunPasses(Statements([](auto& p, KitProbe& m) {
    p.Equation("QV_Eqn245", 1, m.A - m.B);
    // The null result skips the equation, so only QV_Eqn245 leaves a row; a missing operand
    // written inside an equation would still leave one.
    if (QV_REALVARIABLE* x = p.Require("QV_Eqn246", m.X("F9"))) p.Equation("QV_Eqn246", 1, m.A - *x);
  }));
  EXPECT_EQ(run.structure, qvlib::PassBase::kMissingOperand);
  EXPECT_EQ(run.expression, qvlib::PassBase::kMissingOperand);
  EXPECT_EQ(run.failure, "QV_Eqn246: X(F9) does not exist");
  EXPECT_EQ(run.rows.size(), 1u);
}

// An element missing from a procedure's array argument is named like a missing operand, and the
// pass fails rather than bind a shorter array.
TEST(KitTest, AMissingElementOfAProcedureArrayIsNamed) {
  const Passes run = RunPasses(Statements([](auto& p, KitProbe& m) {
    // The pass has a dependent type in a generic lambda, so the word template is needed before the
    // member's explicit argument. The array runs over T but is read from X: V is found, and U is
    // the element named as missing.
    p.template Procedure<QVProc_PMOLWEIGHTS>(
        "QV_Eqn208", 80, 377936784,
        [&](qvlib::ProcedureArguments& a) { a.BindArray(m.T, [&](const char* j) { return m.X(j); }); },
        &m.ComponentList());
    p.Equation("QV_Eqn209", 81, m.A - m.B);
  }));
  EXPECT_EQ(run.structure, qvlib::PassBase::kMissingOperand);
  EXPECT_LT(run.expression, 0);
  EXPECT_EQ(run.failure, "QV_Eqn208: X(U) does not exist");
}

// A procedure argument takes the current element of a string set loop as a string constant, in
// both passes alike.
TEST(KitTest, ALoopsElementBindsAsAProcedureStringConstant) {
  // Runs the passes itself instead of through RunPasses, because it needs the equation objects in
  // the log, which last only as long as the probe.
  qv::Flowsheet::Instance().Reset();
  KitProbe m(Statements([](auto& p, KitProbe& m) {
    QV_StringSetIter i(m.S.v());
    // The iterator stands on an element only after Next has returned true. Its two turns, W and V,
    // give the two equations expected of each pass.
    while (i.Next()) {
      p.template Procedure<QVProc_PLEVVES>("P1", 1, 7, [&](qvlib::ProcedureArguments& a) {
        a.BindVariable(m.A);
        a.BindVariable(m.B);
        a.BindVariable(m.Q);
        a.BindSetString(i);
        a.BindConstString("Flat");
        a.BindVariable(m.X(i.v()));
      });
    }
  }));
  QV_ModelType::m_stLastGroup = 0;
  m.Equations().ClearStructure();
  ASSERT_EQ(m.SetUpEquations(), 2);
  std::vector<long long> rows(64), columns(64);
  long long* r = rows.data();
  long long* c = columns.data();
  ASSERT_EQ(m.JacPattern(r, c, nullptr), 2);
  EXPECT_EQ(qv::TakeFailure(), nullptr);
  std::vector<std::string> texts;
  // A row that is not a procedure equation is passed over, so a wrong kind shows as a text missing
  // from the list below.
  for (const qv::ExpressionRow& e : m.Equations().expressions)
    if (const auto* eq = dynamic_cast<const QV_ProcedureEquationType*>(e.equation.get()))
      texts.push_back(qv::ProcedureResidualText(*eq));
  // The texts are made after the loops have ended and their iterators are gone, so each equation
  // must still show the element it was bound with.
  EXPECT_EQ(texts, (std::vector<std::string>{"X(W) - KX77QB_plevves[1](A, B, Q, \"W\", \"Flat\")",
                                             "X(V) - KX77QB_plevves[1](A, B, Q, \"V\", \"Flat\")"}));
}

// The tree of a statement is a value on the stack: building and sending it allocates nothing.
struct CountingSink {
  // Stands in for a pass as the receiver of a tree and has one overload for each kind of node:
  // operation, operand, integer set element, and real, integer or string literal.
  int nodes = 0;
  void Op(EOp) { ++nodes; }
  void Term(const Operand&) { ++nodes; }
  void Term(QV_IntegerSetIter&) { ++nodes; }
  void Literal(double) { ++nodes; }
  void Literal(int) { ++nodes; }
  void Literal(const char*) { ++nodes; }
};

TEST(KitTest, ATreeIsBuiltAndSentWithoutAllocating) {
  qv::Flowsheet::Instance().Reset();
  // The statements are empty because no pass runs: the tree below is built and sent directly.
  KitProbe m(Statements([](auto&, KitProbe&) {}));
  // What the framework allocates is its own: the element lookup and the derivative, made on
  // first use, come first.
  const auto w = m.X("W");
  (void)m.Q.DERIVATIVE();
  CountingSink sink;
  g_allocations = 0;
  // Counting covers only the building and sending of the tree. It stops before the checks, since
  // gtest may allocate in them.
  g_counting = true;
  // The sum's body is sent once for each element of S, so its product and two operands count
  // twice, for W and for V.
  auto tree = (der(m.Q) * (3600 / m.N)) - (max(0, m.A) * w) - sum(m.S, [&](const char*) { return w * m.EPS; });
  Lift(tree).SendTo(sink);
  g_counting = false;
  EXPECT_EQ(g_allocations, 0);
  // The node count proves that the whole tree was walked, without which a count of no allocations
  // would show nothing.
  EXPECT_EQ(sink.nodes, 20);
}

}  // namespace
