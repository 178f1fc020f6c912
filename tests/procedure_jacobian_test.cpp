// Jacobian rows of procedure objects: the finite-difference step inside a variable's bounds and its
// quotient, the row layout for every kind of binding, and the requests that have no derivatives to
// give (an object that is not bound, a cache or derivative array that cannot be allocated).
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "procedure_fixture.h"
#include "procedures/difference_step.h"

namespace {

// ---- The step and the quotient --------------------------------------------------------------------

struct StepCase {
  const char* what;
  double x, lo, hi;
  double h, xp;
};

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kTiny = std::ldexp(1.0, -21);

const StepCase kSteps[] = {
    {"small value: the base step", 0.5, -kInf, kInf, 1e-06, 0.5 + 1e-06},
    {"negative value above 1 in size: scaled, upwards", -4.0, -kInf, kInf, 4e-06, -4.0 + 4e-06},
    {"value 1.0: not scaled", 1.0, -kInf, kInf, 1e-06, 1.0 + 1e-06},
    {"value 250: scaled", 250.0, -kInf, kInf, 0.00025, 250.0 + 0.00025},
    {"at the upper bound with room below: reversed", 2.0, 0.0, 2.0, -2e-06, 2.0 - 2e-06},
    {"at the lower bound: upwards", 0.0, 0.0, 2.0, 1e-06, 1e-06},
    {"bounds equally far within the step: the upper one", 1.0, 1.0 - kTiny, 1.0 + kTiny, kTiny, 1.0 + kTiny},
    {"lower bound farther within the step: the lower one", 0.5, 0.4999992, 0.5000005, 0.4999992 - 0.5, 0.4999992},
    {"above the upper bound by more than the step: to the lower bound", 5.0, 0.0, 4.0, -5.0, 0.0},
    {"below the lower bound by more than the step: to the upper bound", -5.0, 0.0, 4.0, 9.0, 4.0},
    {"both bounds at the value: no step", 3.0, 3.0, 3.0, 0.0, 3.0},
};

TEST(DifferenceStep, StaysWithinTheBounds) {
  for (const StepCase& c : kSteps) {
    SCOPED_TRACE(c.what);
    const qvproc::DifferenceStep s = qvproc::StepWithin(c.x, c.lo, c.hi);
    EXPECT_EQ(s.h, c.h);
    EXPECT_EQ(s.xp, c.xp);
    EXPECT_EQ(s.pinned, c.h == 0.0);
    if (c.lo <= c.x && c.x <= c.hi) {
      EXPECT_GE(s.xp, c.lo);
      EXPECT_LE(s.xp, c.hi);
    }
  }
}

struct QuotientCase {
  const char* what;
  double d, h;
  double q;
};

const QuotientCase kQuotients[] = {
    {"plain quotient, negated", 2e-06, 1e-06, -2.0},
    {"negative step", 3e-06, -1e-06, 3.0},
    {"quotient past the clamp, both positive", 1e300, 1e-10, -qvproc::kDerivativeClamp},
    {"quotient past the clamp, change negative", -1e300, 1e-10, qvproc::kDerivativeClamp},
    {"quotient past the clamp, step negative", 1e300, -1e-10, qvproc::kDerivativeClamp},
    {"quotient past the clamp, both negative", -1e300, -1e-10, -qvproc::kDerivativeClamp},
    {"change not a number: counts as not negative", std::nan(""), 1e-06, -qvproc::kDerivativeClamp},
    {"step above 1: no guard", 4.0, 2.0, -2.0},
    {"step above 1, quotient not a number", std::nan(""), 2.0, std::nan("")},
    {"quotient near the clamp, inside it", 1.7e300, 1e-08, -(1.7e300 / 1e-08)},
    {"quotient near the clamp, negative step", 1.7e300, -1e-08, -(1.7e300 / -1e-08)},
};

TEST(DifferenceStep, QuotientIsClamped) {
  for (const QuotientCase& c : kQuotients) {
    SCOPED_TRACE(c.what);
    const double q = qvproc::ResidualQuotient(c.d, c.h);
    if (std::isnan(c.q)) EXPECT_TRUE(std::isnan(q));
    else EXPECT_EQ(q, c.q);
  }
  EXPECT_EQ(qvproc::kDerivativeClamp, 1.79769313486231e+308);
}

// ---- Rows through the loaded library --------------------------------------------------------------

class JacobianTest : public ProcedureTest {
 protected:
  static constexpr double kUntouched = -777.0;

  // A destination with room before and after the object's rows, all marked untouched.
  struct Dest {
    std::vector<double> values = std::vector<double>(256, kUntouched);
    int start = 5;
    int pos = 5;
  };

  // Asks for the rows and checks what holds whatever the result: the position moves past exactly
  // outputs x (free + 1) entries, nothing outside them is written, and each row starts with 1.0.
  int Evaluate(QV_ProcedureType& p, Dest& r, int outputs, int free) {
    r.values.assign(r.values.size(), kUntouched);
    r.pos = r.start;
    const int rc = p.EvaluateJacobian(r.values.data(), &r.pos);
    EXPECT_EQ(r.pos, r.start + outputs * (free + 1));
    for (int i = 0; i < r.start; ++i) EXPECT_EQ(r.values[i], kUntouched) << "entry " << i;
    for (std::size_t i = r.pos; i < r.values.size(); ++i) EXPECT_EQ(r.values[i], kUntouched) << "entry " << i;
    for (int k = 0; k < outputs; ++k) EXPECT_EQ(r.values[r.start + k * (free + 1)], 1.0) << "row " << k;
    for (int k = 0; rc < 0 && k < outputs; ++k)
      for (int m = 1; m <= free; ++m) EXPECT_EQ(r.values[r.start + k * (free + 1) + m], 0.0);
    return rc;
  }

  TestModel model_;
};

struct LayoutCase {
  const char* className;
  Recipe recipe;
  int outputs;
  int free;
};

// Constants, fixed variables, string parameters and arrays take no entries; free scalars and array
// elements take one each, in binding order.
const LayoutCase kLayouts[] = {
    {"QVProc_PCHAIRX", {"r 1.0 v P v F_MAX v P_MIN v P_MAX v DEL_PL v DEL_PU i 0 v AV_V v FV_VENT"}, 2, 6},
    {"QVProc_PLEVVES", {"v LEVEL f L_TANK v D_TANK s ORIENTATION s H_TYPE v VL"}, 1, 2},
    {"QVProc_PVTVOL", {"f L_TANK f D_TANK s H_TYPE v V"}, 1, 0},
    {"QVProc_PSOLMODE", {"v SOLMODE"}, 1, 0},
    {"QVProc_PMOLWEIGHTS", {"a MW:4"}, 4, 0},
    {"QVProc_PDENS_MOL_LIQ", {"v T v P a X:3 v RHO"}, 1, 5},
    {"QVProc_PKVALUES", {"v T f P a X:2 a Y:2 a K:2"}, 2, 5},
};

TEST_F(JacobianTest, RowsFollowTheBinding) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.className);
    TestModel model;
    QV_ProcedureType* p = Bound(c.className, Binder(model, c.recipe));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->Status(), QV_PROC_OK);
    ASSERT_EQ(p->m_nFreeInputs, c.free);
    Dest r;
    Evaluate(*p, r, c.outputs, c.free);
    // A second request writes the same layout at another position.
    r.start = 40;
    Evaluate(*p, r, c.outputs, c.free);
    p->Release();
  }
  EXPECT_EQ(qv::LiveBlocks(), live_);
}

TEST_F(JacobianTest, ObjectWithoutBindingWritesNothing) {
  QV_ProcedureType* p = Make("QVProc_PDIVIDE");
  ASSERT_NE(p, nullptr);
  double rows[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
  int pos = 1;
  EXPECT_EQ(p->EvaluateJacobian(rows, &pos), QV_PROC_NOT_BOUND);
  EXPECT_EQ(pos, 1);
  for (double v : rows) EXPECT_EQ(v, kUntouched);
  p->Release();

  QV_ProcedureType* q = Bound("QVProc_PDIVIDE", Binder(model_, {"v A v B v Q"}));
  ASSERT_NE(q, nullptr);
  EXPECT_LT(q->EvaluateJacobian(nullptr, &pos), 0);
  EXPECT_LT(q->EvaluateJacobian(rows, nullptr), 0);
  EXPECT_EQ(pos, 1);
  q->Release();
}

// A cache that cannot be made is a failure, never rows of zero derivatives reported as success.
TEST_F(JacobianTest, CacheWithoutMemoryIsAFailure) {
  QV_ProcedureType* p = Bound("QVProc_PDIVIDE", Binder(model_, {"v A v B v Q"}));
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->m_pDerivativeCache, nullptr);
  Dest r;
  qv::FailAllocationAt(1);
  EXPECT_EQ(Evaluate(*p, r, 1, 2), QV_PROC_NO_MEMORY);
  EXPECT_TRUE(qv::InjectedFailureHappened());
  qv::FailAllocationAt(0);
  EXPECT_EQ(p->m_pDerivativeCache, nullptr);
  p->Release();
  EXPECT_EQ(qv::LiveBlocks(), live_);
}

// An analytic class whose derivative array cannot be made fails its binding, so no routine is ever
// handed a missing array.
TEST_F(JacobianTest, DerivativeArrayWithoutMemoryFailsTheBinding) {
  Binder binder(model_, {"v A v B v Q"});
  QV_ProcedureType* p = Make("QVProc_PDIVIDE");
  ASSERT_NE(p, nullptr);
  binder.Pass(*p->Extensions());
  qv::FailAllocationAt(1);  // the derivative array comes first at the end of the sizing pass
  p->Extensions()->EndArguments();
  qv::FailAllocationAt(0);
  binder.Pass(*p->Extensions());
  p->Extensions()->EndArguments();
  EXPECT_EQ(p->Status(), QV_PROC_NO_MEMORY);
  EXPECT_EQ(p->m_pDerivativeArray, nullptr);
  EXPECT_EQ(p->m_pArgBlock, nullptr);
  double rows[3];
  int pos = 0;
  EXPECT_EQ(p->EvaluateJacobian(rows, &pos), QV_PROC_NOT_BOUND);
  EXPECT_EQ(pos, 0);
  EXPECT_NE(qv::TakeFailure(), nullptr);
  p->Release();
  EXPECT_EQ(qv::LiveBlocks(), live_);
}

// Inputs whose solver status changed since the binding would not fit the registered pattern: the
// rows keep their registered width, with no derivatives, and the request fails; also when as many
// inputs are free as the binding found, but other ones. Statuses back as bound give rows again.
struct StatusChangeCase {
  const char* what;
  const char* recipe;
  int free;                                      // free inputs at the binding
  std::vector<std::pair<const char*, bool>> changes;  // variable, fixed, in order
  int rc;
};

TEST_F(JacobianTest, FreeInputsThatNoLongerMatchTheBindingFail) {
  const StatusChangeCase cases[] = {
      {"a free input fixed", "v A v B v Q", 2, {{"B", true}}, QV_PROC_BAD_BINDING},
      {"one free input fixed and another freed", "v A f B v Q", 1, {{"A", true}, {"B", false}}, QV_PROC_BAD_BINDING},
      {"both back as bound", "v A f B v Q", 1, {{"A", true}, {"B", false}, {"A", false}, {"B", true}}, QV_PROC_OK},
  };
  for (const StatusChangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    TestModel model;
    QV_ProcedureType* p = Bound("QVProc_PDIVIDE", Binder(model, {c.recipe}));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->m_nFreeInputs, c.free);
    Dest r;
    EXPECT_EQ(Evaluate(*p, r, 1, c.free), QV_PROC_OK);
    for (const auto& [name, fixed] : c.changes)
      dynamic_cast<QV_REALVARIABLE*>(model.FindProperty(name))
          ->SPEC()
          .AssignUser(KXValue(fixed ? QV_SPEC_FIXED : QV_SPEC_FREE));
    EXPECT_EQ(Evaluate(*p, r, 1, c.free), c.rc);
    p->Release();
  }
}

// The derivatives of a residual request whose cache could not be made then are still served, from
// the routine's derivative array, to the Jacobian request at the same inputs.
TEST_F(JacobianTest, DerivativesMissedForWantOfMemoryAreServedLater) {
  QV_ProcedureType* p = Bound("QVProc_PDIVIDE", Binder(model_, {"v A v B v Q"}));
  ASSERT_NE(p, nullptr);
  static_cast<QV_VarParam*>(model_.FindProperty("A"))->SetCurrentValue(3.0);
  static_cast<QV_VarParam*>(model_.FindProperty("B"))->SetCurrentValue(-2.0);
  double residual = 0.0;
  int pos = 0;
  qv::FailAllocationAt(1);  // the cache, made after the residual's call
  EXPECT_GE(p->EvaluateResiduals(&residual, &pos), 0);
  EXPECT_TRUE(qv::InjectedFailureHappened());
  qv::FailAllocationAt(0);
  EXPECT_FALSE(p->m_bDerivativesCurrent);
  Dest r;
  EXPECT_EQ(Evaluate(*p, r, 1, 2), 0);
  EXPECT_EQ(r.values[r.start + 1], 0.5);    // -d(A/B)/dA = -1/B
  EXPECT_EQ(r.values[r.start + 2], 0.75);   // -d(A/B)/dB = A/B^2
  p->Release();
  EXPECT_EQ(qv::LiveBlocks(), live_);
}

}  // namespace
