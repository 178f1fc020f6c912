// Jacobian rows from real routine calls: analytic rows of the equipment classes against finite
// differences of the same routines, what a finite-difference row costs in routine calls, the
// derivative cache serving until the routine runs again, inputs and outputs put back after the
// perturbations, and failures met on the way.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/session.h"
#include "procedure_fixture.h"
#include "procedures/procedure_class.h"
#include "qormexp/update_controller.h"

namespace {

// Each analytic class of the library, again with its Jacobian taken by finite differences.
#define QV_PROCEDURE(NAME, NIN, NOUT, NDIM, VER, LIBRARY, ENTRY, LIST, MODE, INPUTS, OUTPUTS, WRITEBACK, HOOKS) \
  constexpr QV_ProcedureClassRow kDifferenced_##NAME{                                                     \
      "QVProc_" #NAME, NIN, NOUT, NDIM, VER, LIBRARY, ENTRY, LIST, MODE, INPUTS, OUTPUTS, WRITEBACK, "-"};
#include "procedures/equipment_classes.def"
#include "procedures/property_classes.def"
#undef QV_PROCEDURE

// The tests' routine (a, b, xs[], k) -> (a^2 + b sum(xs) + k, a exp(b)), analytic and by differences.
constexpr QV_ProcedureClassRow kPolyRow{"QVProc_TPOLY", 4, 2, 1, 1, "qvtestroutines", "KX77QB_tpoly", false, 0,
                                        "4 4 4[] 2", "4 4", "0 0 0 0", "D"};
constexpr QV_ProcedureClassRow kPolyDifferencedRow{"QVProc_TPOLY", 4, 2, 1, 1, "qvtestroutines", "KX77QB_tpoly",
                                                   false, 0, "4 4 4[] 2", "4 4", "0 0 0 0", "-"};
using Poly = QV_ProcedureClass<kPolyRow>;
using PolyDifferenced = QV_ProcedureClass<kPolyDifferencedRow>;

using Factory = QV_ProcedureType* (*)(bool, QV_COMPONENTLISTNAME*);

// Holds one variable where it is, as a solver does for a variable it has fixed for the moment.
class Holding : public QV_IncrementalUpdate {
 public:
  bool IsVariableActive(const QV_VarParam& v) const override { return &v != held; }
  const QV_VarParam* held = nullptr;
};

class DifferencesTest : public ProcedureTest {
 protected:
  void TearDown() override {
    qv::SetUpdateController(nullptr);
    ProcedureTest::TearDown();
  }

  static void BindTwice(QV_ProcedureType& p, const Binder& binder) {
    for (int pass = 0; pass < 2; ++pass) {
      binder.Pass(*p.Extensions());
      p.Extensions()->EndArguments();
    }
  }

  // The rows of one request and its status; the position moves past exactly the object's rows.
  static std::vector<double> Jacobian(QV_ProcedureType& p, int& status) {
    const int n = static_cast<int>(p.m_nOutputValues) * (p.m_nFreeInputs + 1);
    std::vector<double> rows(static_cast<std::size_t>(n) + 1, -777.0);
    int pos = 1;
    status = p.EvaluateJacobian(rows.data(), &pos);
    EXPECT_EQ(pos, 1 + n);
    return std::vector<double>(rows.begin() + 1, rows.end());
  }

  static std::vector<double> Residuals(QV_ProcedureType& p, int& status) {
    std::vector<double> r(static_cast<std::size_t>(p.m_nOutputValues));
    int pos = 0;
    status = p.EvaluateResiduals(r.data(), &pos);
    return r;
  }

  // Sets "NAME=VALUE ..." on the model's members: strings on string parameters, numbers as the
  // solver's values of variables (which keep their default assignment).
  static void Set(TestModel& model, const std::string& values) {
    std::istringstream in(values);
    std::string item;
    while (in >> item) {
      const std::size_t eq = item.find('=');
      QV_Type* t = model.FindProperty(item.substr(0, eq).c_str());
      ASSERT_NE(t, nullptr) << item;
      if (auto* s = dynamic_cast<QV_STRINGPARAMETER*>(t))
        s->VALUE().AssignUser(KXValue(item.substr(eq + 1).c_str()));
      else
        static_cast<QV_VarParam*>(t)->SetCurrentValue(std::stod(item.substr(eq + 1)));
    }
  }
  QV_REALVARIABLE& Var(const char* name) { return *dynamic_cast<QV_REALVARIABLE*>(model_.FindProperty(name)); }

  // The test routine's object over A, B, XS(1..2), the constant 3, and outputs F and G.
  QV_ProcedureType* MakePoly(Factory create) {
    if (!model_.FindProperty("A")) {
      binder_ = std::make_unique<Binder>(model_, Recipe{"v A v B a XS:2 i 3 v F v G"});
      Set(model_, "A=1.5 XS(1)=2 XS(2)=3 F=0 G=0");
      Var("B").VALUE().AssignUser(KXValue(0.5));
    }
    QV_ProcedureType* p = create(false, nullptr);
    if (p) BindTwice(*p, *binder_);
    return p;
  }
  static long Calls(const QV_ProcedureType& p) { return static_cast<long>(p.m_nRoutineWord); }
  // A model of its own for the test routine's inputs, at A=1.5 B=0.5 XS=(2, 3), with its binder.
  struct PolyModel {
    PolyModel() { Set(model, "A=1.5 B=0.5 XS(1)=2 XS(2)=3"); }
    QV_REALVARIABLE& Var(const char* name) { return *dynamic_cast<QV_REALVARIABLE*>(model.FindProperty(name)); }
    TestModel model;
    Binder binder{model, Recipe{"v A v B a XS:2 i 3 v F v G"}};
  };
  // An object of the test routine by differences, bound by binder; null when it cannot be made.
  static QV_ProcedureType* BoundPolyDifferenced(const Binder& binder) {
    QV_ProcedureType* p = PolyDifferenced::Create(false, nullptr);
    if (p) BindTwice(*p, binder);
    return p;
  }

  // The residual rows of the test routine at the model's values: F row, then G row.
  std::vector<double> ExactPolyRows() {
    const double a = Var("A").Real(), b = Var("B").Real(), x1 = Var("XS(1)").Real(), x2 = Var("XS(2)").Real();
    return {1.0, -2 * a, -(x1 + x2), -b, -b, 1.0, -std::exp(b), -a * std::exp(b), 0.0, 0.0};
  }

  static void ExpectClose(const std::vector<double>& got, const std::vector<double>& want, double tolerance) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_NEAR(got[i], want[i], tolerance * std::max(1.0, std::fabs(want[i]))) << "entry " << i;
  }

  TestModel model_;
  std::unique_ptr<Binder> binder_;
};

// ---- Equipment classes: analytic rows against finite differences of the same routine ----------------

struct EquipmentPoint {
  const char* className;
  Factory differenced;
  Recipe recipe;
  const char* values;
};

const EquipmentPoint kPoints[] = {
    {"QVProc_PVTVOL", &QV_ProcedureClass<kDifferenced_PVTVOL>::Create, {"v L_TANK v D_TANK s H_TYPE v V"},
     "L_TANK=4 D_TANK=2 H_TYPE=Elliptical"},
    {"QVProc_PVTVOL", &QV_ProcedureClass<kDifferenced_PVTVOL>::Create, {"v L_TANK v D_TANK s H_TYPE v V"},
     "L_TANK=6.5 D_TANK=1.2 H_TYPE=Hemispherical"},
    {"QVProc_PLEVVES", &QV_ProcedureClass<kDifferenced_PLEVVES>::Create,
     {"v LEVEL v L_TANK v D_TANK s ORIENTATION s H_TYPE v VL"},
     "LEVEL=0.7 L_TANK=4 D_TANK=2 ORIENTATION=Horizontal H_TYPE=Elliptical"},
    {"QVProc_PLEVVES", &QV_ProcedureClass<kDifferenced_PLEVVES>::Create,
     {"v LEVEL v L_TANK v D_TANK s ORIENTATION s H_TYPE v VL"},
     "LEVEL=2.5 L_TANK=4 D_TANK=2 ORIENTATION=Vertical H_TYPE=Hemispherical"},
    {"QVProc_PWETAREAVES", &QV_ProcedureClass<kDifferenced_PWETAREAVES>::Create,
     {"v LEVEL v L_TANK v D_TANK s ORIENTATION s H_TYPE v AW"},
     "LEVEL=1.3 L_TANK=5 D_TANK=2 ORIENTATION=Horizontal H_TYPE=Hemispherical"},
    {"QVProc_PWETAREAVES", &QV_ProcedureClass<kDifferenced_PWETAREAVES>::Create,
     {"v LEVEL v L_TANK v D_TANK s ORIENTATION s H_TYPE v AW"},
     "LEVEL=3 L_TANK=5 D_TANK=2 ORIENTATION=Vertical H_TYPE=Flat"},
    {"QVProc_PCHAIRX", &QV_ProcedureClass<kDifferenced_PCHAIRX>::Create,
     {"v SCALE v P v F_MAX v P_MIN v P_MAX v DEL_PL v DEL_PU i 1 v AV v FV"},
     "SCALE=1 P=1.2 F_MAX=10 P_MIN=1 P_MAX=1.1 DEL_PL=0.5 DEL_PU=0.3"},
    {"QVProc_PL12CHAIRX", &QV_ProcedureClass<kDifferenced_PL12CHAIRX>::Create,
     {"v SCALE v VL1 v VL2 v F_MAX v V v DEL_VL1 v DEL_VU v AV v FO"},
     "SCALE=1 VL1=0.2 VL2=9.5 F_MAX=5 V=10 DEL_VL1=0.05 DEL_VU=0.05"},
    {"QVProc_PMINRAMP", &QV_ProcedureClass<kDifferenced_PMINRAMP>::Create, {"v VALUE v Q v QMIN v OUT"},
     "VALUE=2 Q=0.3 QMIN=1"},
    {"QVProc_PDIVIDE", &QV_ProcedureClass<kDifferenced_PDIVIDE>::Create, {"v A v B v Q"}, "A=3 B=-2"},
    {"QVProc_PQSPEC", &QV_ProcedureClass<kDifferenced_PQSPEC>::Create, {"v QR v T v T_MIN v T_MAX v DELTA_T v Q"},
     "QR=100 T=395 T_MIN=300 T_MAX=400 DELTA_T=10"},
    {"QVProc_PLMTD", &QV_ProcedureClass<kDifferenced_PLMTD>::Create, {"v T1 v T_IN v T2 v T_OUT s DIR v LMTD"},
     "T1=350 T_IN=400 T2=320 T_OUT=380 DIR=Countercurrent"},
    {"QVProc_PLMTD", &QV_ProcedureClass<kDifferenced_PLMTD>::Create, {"v T1 v T_IN v T2 v T_OUT s DIR v LMTD"},
     "T1=350 T_IN=400 T2=320 T_OUT=380 DIR=Cocurrent"},
    {"QVProc_PPHASEFAC", &QV_ProcedureClass<kDifferenced_PPHASEFAC>::Create, {"v F v S v PF"}, "F=0.3 S=0.2"},
    {"QVProc_PDENS_MOL_LIQ", &QV_ProcedureClass<kDifferenced_PDENS_MOL_LIQ>::Create, {"v T v P a X:3 v RHO"},
     "T=350 P=2 X(1)=0.2 X(2)=0.3 X(3)=0.5"},
    {"QVProc_PENTH_MOL_VAP", &QV_ProcedureClass<kDifferenced_PENTH_MOL_VAP>::Create, {"v T v P a Y:3 v HV"},
     "T=400 P=1.5 Y(1)=0.6 Y(2)=0.3 Y(3)=0.1"},
    {"QVProc_PKVALUES", &QV_ProcedureClass<kDifferenced_PKVALUES>::Create, {"v T v P a X:3 a Y:3 a K:3"},
     "T=360 P=1.2 X(1)=0.5 X(2)=0.4 X(3)=0.1 Y(1)=0.3 Y(2)=0.3 Y(3)=0.4"},
};

// Steps of 1e-06 relative give differences within about 1e-5 of the derivative at these smooth
// points (ramps inside their slopes, levels off the heads' seams).
constexpr double kAgreement = 1e-4;

TEST_F(DifferencesTest, AnalyticRowsAgreeWithDifferences) {
  for (const EquipmentPoint& c : kPoints) {
    SCOPED_TRACE(std::string(c.className) + " at " + c.values);
    TestModel model;
    Binder binder(model, c.recipe);
    QV_ProcedureType* analytic = Make(c.className);
    QV_ProcedureType* differenced = c.differenced(false, &components_);
    ASSERT_NE(analytic, nullptr);
    ASSERT_NE(differenced, nullptr);
    BindTwice(*analytic, binder);
    BindTwice(*differenced, binder);
    Set(model, c.values);
    int rcA = 0, rcD = 0;
    const std::vector<double> a = Jacobian(*analytic, rcA);
    const std::vector<double> d = Jacobian(*differenced, rcD);
    EXPECT_GE(rcA, 0);
    EXPECT_GE(rcD, 0);
    ExpectClose(d, a, kAgreement);
    // Some derivative is not zero, or the comparison would prove little.
    bool nonzero = false;
    for (std::size_t i = 0; i < a.size(); ++i) nonzero = nonzero || (a[i] != 0.0 && a[i] != 1.0);
    EXPECT_TRUE(nonzero);
    analytic->Release();
    differenced->Release();
  }
  EXPECT_EQ(qv::LiveBlocks(), live_);
}

// ---- The test routine: cost, cache, restoring, failures -------------------------------------------

TEST_F(DifferencesTest, RowsMatchTheRoutinesDerivatives) {
  QV_ProcedureType* analytic = MakePoly(&Poly::Create);
  QV_ProcedureType* differenced = MakePoly(&PolyDifferenced::Create);
  ASSERT_NE(analytic, nullptr);
  ASSERT_NE(differenced, nullptr);
  ASSERT_EQ(differenced->m_nFreeInputs, 4);
  int rc = -1;
  ExpectClose(Jacobian(*analytic, rc), ExactPolyRows(), 1e-12);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Calls(*analytic), 1) << "values and derivatives come from one call";
  ExpectClose(Jacobian(*differenced, rc), ExactPolyRows(), 1e-5);
  EXPECT_EQ(rc, 0);
  analytic->Release();
  differenced->Release();
}

// A row by differences costs the Jacobian call and one call per free input the solver lets move;
// fixed variables, constants, inputs held by the controller and inputs pinned by their bounds
// cost nothing and get 0.0.
struct CostCase {
  const char* what;
  const char* fixed;    // variable fixed before binding, or ""
  const char* held;     // variable the controller holds, or ""
  const char* pinned;   // variable whose bounds both sit at its value, or ""
  long calls;
  int zeroColumn;       // entry of the column that must be 0.0 in both rows, or 0
};

const CostCase kCosts[] = {
    {"every input free", "", "", "", 1 + 4, 0},
    {"a fixed array element", "XS(2)", "", "", 1 + 3, 0},
    {"an input the controller holds", "", "B", "", 1 + 3, 2},
    {"an input its bounds pin", "", "", "A", 1 + 3, 1},
};

TEST_F(DifferencesTest, CallsPerRow) {
  for (const CostCase& c : kCosts) {
    SCOPED_TRACE(c.what);
    PolyModel poly;
    auto var = [&](const char* name) -> QV_REALVARIABLE& { return poly.Var(name); };
    if (*c.fixed) var(c.fixed).SPEC().AssignUser(KXValue(QV_SPEC_FIXED));
    Holding holding;
    if (*c.held) {
      holding.held = &var(c.held);
      qv::SetUpdateController(&holding);
    }
    if (*c.pinned) {
      var(c.pinned).LOWER().AssignUser(KXValue(var(c.pinned).Real()));
      var(c.pinned).UPPER().AssignUser(KXValue(var(c.pinned).Real()));
    }
    QV_ProcedureType* p = BoundPolyDifferenced(poly.binder);
    ASSERT_NE(p, nullptr);
    const double before = *c.held ? var(c.held).Real() : 0.0;
    int rc = -1;
    const std::vector<double> rows = Jacobian(*p, rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(Calls(*p), c.calls);
    const int stride = p->m_nFreeInputs + 1;
    if (c.zeroColumn) {
      EXPECT_EQ(rows[c.zeroColumn], 0.0);
      EXPECT_EQ(rows[stride + c.zeroColumn], 0.0);
    }
    if (*c.held) {
      EXPECT_EQ(var(c.held).Real(), before);
    }
    // Every other column is a true difference: at least one row has it non-zero.
    for (int m = 1; m < stride; ++m) {
      if (m == c.zeroColumn) continue;
      EXPECT_TRUE(rows[m] != 0.0 || rows[stride + m] != 0.0) << "column " << m;
    }
    qv::SetUpdateController(nullptr);
    p->Release();
  }
}

TEST_F(DifferencesTest, CacheServesUntilTheRoutineRunsAgain) {
  QV_ProcedureType* p = MakePoly(&PolyDifferenced::Create);
  ASSERT_NE(p, nullptr);
  int rc = -1;
  const std::vector<double> first = Jacobian(*p, rc);
  EXPECT_EQ(Calls(*p), 5);
  // The same point again: no call, the same rows bit for bit.
  EXPECT_EQ(Jacobian(*p, rc), first);
  Residuals(*p, rc);
  EXPECT_EQ(Calls(*p), 5) << "the unperturbed outputs are back in the block";
  // A residual at a new point calls the routine, and the next rows are new differences.
  Var("XS(1)").SetCurrentValue(4.0);
  Residuals(*p, rc);
  EXPECT_EQ(Calls(*p), 6);
  ExpectClose(Jacobian(*p, rc), ExactPolyRows(), 1e-5);
  EXPECT_EQ(Calls(*p), 10) << "no new value call, four perturbed calls";
  Jacobian(*p, rc);
  EXPECT_EQ(Calls(*p), 10);
  p->Release();

  // Analytic: the residual's call already brought the derivatives.
  QV_ProcedureType* a = MakePoly(&Poly::Create);
  ASSERT_NE(a, nullptr);
  Residuals(*a, rc);
  ExpectClose(Jacobian(*a, rc), ExactPolyRows(), 1e-12);
  EXPECT_EQ(Calls(*a), 1);
  a->Release();
}

TEST_F(DifferencesTest, InputsAndOutputsComeBack) {
  QV_ProcedureType* p = MakePoly(&PolyDifferenced::Create);
  ASSERT_NE(p, nullptr);
  int rc = -1;
  const std::vector<double> residuals = Residuals(*p, rc);
  const std::vector<double> outputs(reinterpret_cast<double*>(p->m_pArgBlock + p->FirstOutputWord()),
                                    reinterpret_cast<double*>(p->m_pArgBlock + p->FirstOutputWord()) + 2);
  Jacobian(*p, rc);
  EXPECT_EQ(Var("A").Real(), 1.5);
  EXPECT_EQ(Var("B").Real(), 0.5);
  EXPECT_EQ(Var("XS(1)").Real(), 2.0);
  EXPECT_EQ(Var("XS(2)").Real(), 3.0);
  EXPECT_TRUE(Var("A").IsDefaultAssignment()) << "a perturbed value stays no model assignment";
  EXPECT_TRUE(Var("B").VALUE().IsUserValue());
  for (int k = 0; k < 2; ++k)
    EXPECT_EQ(reinterpret_cast<double*>(p->m_pArgBlock + p->FirstOutputWord())[k], outputs[k]);
  EXPECT_EQ(Residuals(*p, rc), residuals);
  // A new assignment cycle finds the value it would have found without the pass.
  Var("A").VALUE().BeginCycle();
  Var("A").VALUE().EndCycle();
  EXPECT_EQ(Var("A").Real(), 1.0) << "the type's default, not a perturbed value";
  p->Release();
}

// After a pass the block holds every input as its variable does: an input moved on its own then
// reaches the next call, whichever input the pass moved last, as it reaches an object that never
// took differences.
TEST_F(DifferencesTest, AnInputMovedAfterThePassReachesTheNextCall) {
  for (const char* name : {"A", "B", "XS(1)", "XS(2)"}) {
    SCOPED_TRACE(name);
    QV_ProcedureType* p = MakePoly(&PolyDifferenced::Create);
    QV_ProcedureType* fresh = MakePoly(&PolyDifferenced::Create);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(fresh, nullptr);
    int rc = -1;
    Jacobian(*p, rc);
    ASSERT_EQ(rc, 0);
    QV_REALVARIABLE& v = Var(name);
    const double was = v.Real();
    v.SetCurrentValue(was + 0.5);
    const std::vector<double> moved = Residuals(*p, rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(Calls(*p), 5 + 1);
    EXPECT_EQ(moved, Residuals(*fresh, rc));
    v.SetCurrentValue(was);
    EXPECT_EQ(Residuals(*p, rc), Residuals(*fresh, rc));
    p->Release();
    fresh->Release();
  }
}

TEST_F(DifferencesTest, FailedPerturbationIsPassedUpAndNotKept) {
  QV_ProcedureType* p = MakePoly(&PolyDifferenced::Create);
  ASSERT_NE(p, nullptr);
  // A at 0 and its upper bound: the step goes down, where the routine cannot compute.
  Var("A").SetCurrentValue(0.0);
  Var("A").UPPER().AssignUser(KXValue(0.0));
  int rc = 0;
  std::vector<double> rows = Jacobian(*p, rc);
  EXPECT_EQ(rc, QV_PROC_ROUTINE_FAILED);
  const char* failure = qv::TakeFailure();
  ASSERT_NE(failure, nullptr);
  // The call saw A at its step, though the variable never held it as a value.
  EXPECT_NE(std::string(failure).find("input 1, A = -1e-06: a below 0"), std::string::npos) << failure;
  EXPECT_EQ(Calls(*p), 5);
  EXPECT_EQ(Var("A").Real(), 0.0);
  EXPECT_TRUE(Var("A").IsDefaultAssignment());
  std::vector<double> want = ExactPolyRows();
  want[1] = want[6] = 0.0;  // the failed column
  ExpectClose(rows, want, 1e-5);
  // The same point again takes the differences again and fails again: never served as success.
  rows = Jacobian(*p, rc);
  EXPECT_EQ(rc, QV_PROC_ROUTINE_FAILED);
  EXPECT_GT(Calls(*p), 5);
  qv::TakeFailure();

  // A request whose own call fails gives no derivatives of an earlier point.
  Var("A").UPPER().ClearUser();
  Var("A").SetCurrentValue(2.0);
  Jacobian(*p, rc);
  ASSERT_EQ(rc, 0);
  Var("A").SetCurrentValue(-1.0);
  rows = Jacobian(*p, rc);
  EXPECT_EQ(rc, QV_PROC_ROUTINE_FAILED);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(rows[k * 5], 1.0);
    for (int m = 1; m < 5; ++m) EXPECT_EQ(rows[k * 5 + m], 0.0);
  }
  qv::TakeFailure();
  p->Release();
}

// A pass keeps the free inputs' bounds between requests while no bound changes. A bound given,
// cleared, assigned, replaced in place, retracted at a cycle's end or pinning the value is seen by
// the next pass: its rows are those of an object that never took differences before.
struct BoundChange {
  const char* what;
  void (*before)(QV_REALVARIABLE& a);  // before the first request
  void (*change)(QV_REALVARIABLE& a);  // between the two requests
};

const QV_Value kUpperAtA(1.5, 1u, 2u, 3);
const QV_Value kUpperAboveA(2.5, 1u, 2u, 3);

const BoundChange kBoundChanges[] = {
    {"an upper bound given", [](QV_REALVARIABLE&) {}, [](QV_REALVARIABLE& a) { a.UPPER().AssignUser(KXValue(1.5)); }},
    {"an upper bound cleared", [](QV_REALVARIABLE& a) { a.UPPER().AssignUser(KXValue(1.5)); },
     [](QV_REALVARIABLE& a) { a.UPPER().ClearUser(); }},
    {"an upper bound assigned", [](QV_REALVARIABLE&) {}, [](QV_REALVARIABLE& a) { a.UPPER().Assign(&kUpperAtA); }},
    {"an assigned upper bound replaced in place", [](QV_REALVARIABLE& a) { a.UPPER().Assign(&kUpperAboveA); },
     [](QV_REALVARIABLE& a) { a.UPPER().Assign(&kUpperAtA); }},
    {"an assigned upper bound retracted at the cycle's end", [](QV_REALVARIABLE& a) { a.UPPER().Assign(&kUpperAtA); },
     [](QV_REALVARIABLE& a) {
       a.UPPER().BeginCycle();
       a.UPPER().EndCycle();
     }},
    {"both bounds pinning the value", [](QV_REALVARIABLE&) {},
     [](QV_REALVARIABLE& a) {
       a.LOWER().AssignUser(KXValue(1.5));
       a.UPPER().AssignUser(KXValue(1.5));
     }},
};

TEST_F(DifferencesTest, ABoundChangedBetweenRequestsIsReadAgain) {
  for (const BoundChange& c : kBoundChanges) {
    SCOPED_TRACE(c.what);
    PolyModel poly;
    QV_REALVARIABLE& a = poly.Var("A");
    c.before(a);
    QV_ProcedureType* p = BoundPolyDifferenced(poly.binder);
    ASSERT_NE(p, nullptr);
    int rc = -1;
    const std::vector<double> first = Jacobian(*p, rc);
    ASSERT_EQ(rc, 0);
    c.change(a);
    poly.Var("XS(1)").SetCurrentValue(2.5);  // a new point, so that the next request takes differences again
    const std::vector<double> second = Jacobian(*p, rc);
    EXPECT_EQ(rc, 0);
    QV_ProcedureType* fresh = BoundPolyDifferenced(poly.binder);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(second, Jacobian(*fresh, rc));
    // The step of A went the other way, or nowhere: the column is not what it was.
    EXPECT_NE(second[1], first[1]);
    p->Release();
    fresh->Release();
  }
}

// A step moves its input and puts it back in one of two ways: through the value attribute, or, for
// a value of reals that no one follows, in the block alone, with the variable then set to what the
// move and the put-back leave. Both leave the same values, assignments, change counts and current
// values, for an input holding its default, a user value or a model assignment, as an element of an
// array or not, and holding a current value or not (a new cycle takes it away).
TEST_F(DifferencesTest, APutBackLeavesWhatAMoveThroughTheVariableLeaves) {
  QV_ProcedureType* p = MakePoly(&PolyDifferenced::Create);
  ASSERT_NE(p, nullptr);
  const QV_Value assigned(3.0, 1u, 2u, 7);
  ASSERT_EQ(Var("XS(2)").Assign(&assigned), QV_ASSIGN_OK);
  const char* const names[] = {"A", "B", "XS(1)", "XS(2)"};
  struct State {
    unsigned long long changes;
    bool sameValue;  // the bits it held before the request
    bool isDefault, isUser, holds;
    const QV_Value* record;
    bool operator==(const State& o) const {
      return changes == o.changes && sameValue == o.sameValue && isDefault == o.isDefault &&
             isUser == o.isUser && holds == o.holds && (record == nullptr) == (o.record == nullptr) &&
             (!record || (record->value() == o.record->value() && record->level() == o.record->level() &&
                          record->statement() == o.record->statement()));
    }
  };
  // What a request at a new value of A does to each free input, its count of changes as a difference;
  // after a new cycle, B and the elements of XS hold no current value when it starts.
  const auto request = [&](double a, bool newCycle) {
    if (newCycle)
      for (const char* name : names) Var(name).VALUE().BeginCycle();
    Var("A").SetCurrentValue(a);
    unsigned long long before[4];
    double values[4];
    for (int i = 0; i < 4; ++i) {
      before[i] = Var(names[i]).ValueVersion();
      values[i] = Var(names[i]).Real();
    }
    int rc = -1;
    Jacobian(*p, rc);
    EXPECT_EQ(rc, 0);
    std::vector<State> states;
    for (int i = 0; i < 4; ++i) {
      QV_REALVARIABLE& v = Var(names[i]);
      const double now = v.Real();
      states.push_back({v.ValueVersion() - before[i], std::memcmp(&now, &values[i], sizeof now) == 0,
                        v.IsDefaultAssignment(), v.VALUE().IsUserValue(), v.VALUE().HoldsValue(), v.VALUE().Record()});
    }
    return states;
  };
  request(1.5, false);  // the first moves make the places a move in the block needs
  const std::vector<State> inBlock = request(1.25, false);
  const std::vector<State> inBlockNewCycle = request(1.5, true);
  std::vector<std::shared_ptr<const qv::ValueStamp>> stamps;
  for (const char* name : names) stamps.push_back(Var(name).Follow());
  const std::vector<State> through = request(1.25, false);
  const std::vector<State> throughNewCycle = request(1.5, true);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_TRUE(inBlock[i] == through[i]);
    EXPECT_TRUE(inBlockNewCycle[i] == throughNewCycle[i]);
    EXPECT_TRUE(inBlockNewCycle[i].holds) << "the put-back leaves a current value";
    EXPECT_GE(stamps[static_cast<std::size_t>(i)]->changes, 2u) << "followers see the move and the put-back";
  }
  EXPECT_TRUE(inBlock[0].sameValue && inBlock[3].sameValue);
  EXPECT_EQ(inBlock[0].changes, 3u) << "an assignment, its retraction and a current value";
  EXPECT_EQ(inBlock[1].changes, 2u) << "two current values";
  EXPECT_NE(inBlock[3].record, nullptr);
  // A new cycle finds each input's own value, not a step.
  Var("A").VALUE().BeginCycle();
  Var("A").VALUE().EndCycle();
  EXPECT_EQ(Var("A").Real(), 1.0);
  p->Release();
}

// A routine that scales its inputs and writes them back does so at every perturbed point too; the
// request still leaves every input where the unperturbed evaluation left it, and ends with the
// routine called once more at that point.
constexpr QV_ProcedureClassRow kNormaliseRow{"QVProc_TNORMALISE", 1, 1, 1, 1, "qvtestroutines", "KX77QB_tnormalise",
                                             false, 0, "4[]", "4", "1", "W"};
using Normalise = QV_ProcedureClass<kNormaliseRow>;

TEST_F(DifferencesTest, InputsWrittenBackDuringThePassComeBack) {
  TestModel model;
  Binder binder(model, Recipe{"a X:3 v F"});
  Set(model, "X(1)=0.25 X(2)=0.25 F=0");
  auto x = [&](int i) { return static_cast<QV_VarParam*>(model.FindProperty(("X(" + std::to_string(i) + ")").c_str())); };
  x(3)->VALUE().AssignUser(KXValue(0.5));
  QV_ProcedureType* p = Normalise::Create(false, nullptr);
  ASSERT_NE(p, nullptr);
  BindTwice(*p, binder);
  int rc = -1;
  const std::vector<double> residuals = Residuals(*p, rc);
  ASSERT_EQ(rc, 0);
  const std::vector<double> rows = Jacobian(*p, rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(Calls(*p), 1 + 3 + 1) << "the value call, one per free input, one back at the point";
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(x(i)->Real(), i == 3 ? 0.5 : 0.25) << "X(" << i << ")";
  EXPECT_TRUE(x(1)->IsDefaultAssignment()) << "no written-back value outlives the pass";
  EXPECT_TRUE(x(3)->VALUE().IsUserValue());
  // d(x1 / sum)/dx1 = (sum - x1) / sum^2 = 0.75, d/dx2 = d/dx3 = -x1 / sum^2 = -0.25 at sum 1;
  // the residual's row is their negation.
  ExpectClose(rows, {1.0, -0.75, 0.25, 0.25}, 1e-5);
  EXPECT_EQ(Residuals(*p, rc), residuals);
  EXPECT_EQ(Calls(*p), 5) << "the block holds the unperturbed point";
  p->Release();
}

// The molar weight of a mixture by differences of its routine. The routine takes the fractions
// normalised, so at fractions that sum to 1 the derivative by fraction i is M_i - MW, with the
// components' molar weights M_i from the routine without inputs.
TEST_F(DifferencesTest, MixtureWeightByDifferences) {
  TestModel model;
  Binder weights(model, Recipe{"a M:3"});
  Binder mixture(model, Recipe{"a X:3 v MW"});
  Set(model, "M(1)=0 M(2)=0 M(3)=0 X(1)=0.2 X(2)=0.3 X(3)=0.5");
  QV_ProcedureType* w = Make("QVProc_PMOLWEIGHTS");
  QV_ProcedureType* p = Make("QVProc_PMOLWEIGHT");
  ASSERT_NE(w, nullptr);
  ASSERT_NE(p, nullptr);
  ASSERT_FALSE(Find("QVProc_PMOLWEIGHT")->derivatives);
  BindTwice(*w, weights);
  BindTwice(*p, mixture);
  int rc = -1;
  const std::vector<double> minusWeights = Residuals(*w, rc);  // M(i) - weight i, with M(i) = 0
  ASSERT_EQ(rc, 0);
  const std::vector<double> rows = Jacobian(*p, rc);
  ASSERT_EQ(rc, 0);
  const double x[] = {0.2, 0.3, 0.5};
  double mw = 0.0;
  for (int i = 0; i < 3; ++i) mw -= x[i] * minusWeights[i];
  ExpectClose(rows, {1.0, minusWeights[0] + mw, minusWeights[1] + mw, minusWeights[2] + mw}, 1e-6);
  // The class without inputs has rows of its outputs alone.
  EXPECT_EQ(Jacobian(*w, rc), std::vector<double>({1.0, 1.0, 1.0}));
  EXPECT_EQ(rc, 0);
  w->Release();
  p->Release();
}

// ---- The host's eval ------------------------------------------------------------------------------

struct VesselOptions {
  const char* orientation;
  const char* head;
};

const VesselOptions kVessels[] = {
    {"Vertical", "Flat"}, {"Vertical", "Elliptical"}, {"Horizontal", "Hemispherical"}, {"Horizontal", "Elliptical"}};

// Each procedure equation's residual is followed by its row: the output variable's 1.0, then the
// derivative by each free input variable, named by its path; every procedure equation has one.
TEST_F(DifferencesTest, EvalShowsTheRowsOfProcedureEquations) {
  for (const VesselOptions& v : kVessels) {
    SCOPED_TRACE(std::string(v.orientation) + " " + v.head);
    qvhost::Options options;
    options.model = "Tarvo3";
    options.library = QV_MODEL_LIBRARY;
    options.sets = {{"MODE", "Dynamic"}, {"L_TANK", "4"}, {"D_TANK", "2"}, {"ORIENTATION", v.orientation},
                    {"H_TYPE", v.head}};
    qvhost::Session session(*library_);
    ASSERT_TRUE(session.Create("Tarvo3").ok());
    const qvhost::Status run = session.Run(options);
    ASSERT_TRUE(run.ok()) << run.message;
    std::vector<std::string> plain, lines;
    ASSERT_TRUE(session.Residuals(plain).ok());
    const qvhost::Status s = session.Residuals(lines, true);
    ASSERT_TRUE(s.ok()) << s.message;
    std::size_t rows = 0, procedureResiduals = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].find("] = ") != std::string::npos) ++procedureResiduals;
      if (lines[i].rfind("jacobian ", 0) != 0) continue;
      ++rows;
      ASSERT_GT(i, 0u);
      // "jacobian 8 QV_Eqn143[1]: ..." follows "residual 8 QV_Eqn143[1] = ...".
      const std::string equation = lines[i].substr(9, lines[i].find(':') - 9);
      EXPECT_EQ(lines[i - 1].rfind("residual " + equation + " = ", 0), 0u) << lines[i];
      EXPECT_NE(lines[i].find(": "), std::string::npos);
      EXPECT_NE(lines[i].find(" 1.0"), std::string::npos) << lines[i];
    }
    EXPECT_GT(rows, 0u);
    EXPECT_EQ(rows, procedureResiduals);
    EXPECT_EQ(lines.size(), plain.size() + rows);
    // The liquid volume of a flat vertical vessel of diameter 2 grows by pi per unit of level.
    if (std::string(v.head) != "Flat") continue;
    bool found = false;
    for (const std::string& l : lines)
      found = found || l.find("QV_Eqn143[1]: VL 1.0 LEVEL -3.141592653589793") != std::string::npos;
    EXPECT_TRUE(found);
  }
}

// A variable bound to several arguments of a call is named once in its row, at its first place,
// with the sum of its entries: the LMTD takes the vessel's T as both process temperatures, and T's
// entry is the derivative of the residual by T, which central differences of the residual give.
TEST_F(DifferencesTest, AVariableOfSeveralArgumentsIsOneEntryOfItsRow) {
  const auto eval = [](const char* t, bool jacobian) {
    qvhost::Options options;
    options.model = "Tarvo3";
    options.library = QV_MODEL_LIBRARY;
    options.sets = {{"MODE", "Dynamic"}, {"HEATOPT", "LMTD"}, {"T_MED_IN", "80"}, {"T_MED_OUT", "60"}, {"T", t}};
    qvhost::Session session(*library_);
    EXPECT_TRUE(session.Create("Tarvo3").ok());
    const qvhost::Status run = session.Run(options);
    EXPECT_TRUE(run.ok()) << run.message;
    std::vector<std::string> lines;
    const qvhost::Status s = session.Residuals(lines, jacobian);
    EXPECT_TRUE(s.ok()) << s.message;
    return lines;
  };
  // The value after "<prefix>" on the line that holds it.
  const auto valueAfter = [](const std::vector<std::string>& lines, const std::string& prefix) {
    for (const std::string& l : lines)
      if (const std::size_t at = l.find(prefix); at != std::string::npos) return std::stod(l.substr(at + prefix.size()));
    ADD_FAILURE() << "no " << prefix;
    return 0.0;
  };
  const std::vector<std::string> lines = eval("30", true);
  for (const std::string& l : lines) {
    if (l.rfind("jacobian ", 0) != 0) continue;
    // "jacobian ROW NAME: VARIABLE VALUE VARIABLE VALUE ..."
    std::istringstream entries(l.substr(l.find(": ") + 2));
    std::set<std::string> names;
    for (std::string name, value; entries >> name >> value;) EXPECT_TRUE(names.insert(name).second) << l;
  }
  const std::string row = "QV_Eqn186[1]: LMTD 1.0 T ";
  ASSERT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(row) != std::string::npos && l.find(" T_MED_OUT ") != std::string::npos;
  }));
  const double h = 1e-3;
  const double below = valueAfter(eval("29.999", false), "QV_Eqn186[1] = ");
  const double above = valueAfter(eval("30.001", false), "QV_Eqn186[1] = ");
  EXPECT_NEAR(valueAfter(lines, row), (above - below) / (2 * h), 1e-7);
}

// A Jacobian request changes no value the evaluation shows: the same state lines follow plain
// residuals and residuals with rows, for the flash model in each property mode and for the vessel.
TEST_F(DifferencesTest, JacobianRequestsLeaveTheStateAsTheyFoundIt) {
  struct Case {
    const char* model;
    std::vector<std::pair<std::string, std::string>> sets;
  };
  const Case cases[] = {
      {"PROPS_TARVO3", {}},
      {"PROPS_TARVO3", {{"PROPMODE", "Local"}, {"T", "80"}, {"P", "1"}}},
      {"Tarvo3", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model + std::string(c.sets.empty() ? "" : ", local properties"));
    qvhost::Options options;
    options.model = c.model;
    options.library = QV_MODEL_LIBRARY;
    options.components = {"WATER", "TOLUENE"};
    options.sets = c.sets;
    qvhost::Session session(*library_);
    ASSERT_TRUE(session.Create(c.model).ok());
    const qvhost::Status run = session.Run(options);
    ASSERT_TRUE(run.ok()) << run.message;
    std::vector<std::string> plain, rows;
    ASSERT_TRUE(session.Residuals(plain).ok());
    const std::vector<std::string> before = session.Describe();
    const qvhost::Status s = session.Residuals(rows, true);
    ASSERT_TRUE(s.ok()) << s.message;
    EXPECT_EQ(session.Describe(), before);
    std::vector<std::string> again;
    ASSERT_TRUE(session.Residuals(again).ok());
    EXPECT_EQ(again, plain) << "residuals after the rows are those before them";
  }
}

}  // namespace
