// The call sequence of procedure objects: residuals from real routine calls, the gating by call
// type and changed inputs, failures passed up as negative statuses, write-back with the update
// controller told, presetting, pre- and post-calls, and the derivative array of call type 4.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "procedure_fixture.h"
#include "procedures/procedure_class.h"
#include "qormexp/update_controller.h"

namespace {

// With the vessel's diameter 2 the radius is 1, so a flat-headed volume is kPi times the length:
// length 4 gives 4 * kPi. The expected values below are built from this.
constexpr double kPi = 3.14159265358979323846;

// Classes of the tests' own routine library (and of names that cannot be found), built from rows
// like the library's classes.
constexpr QV_ProcedureClassRow kClipRow{"QVProc_TCLIP", 4, 2, 1, 1, "qvtestroutines", "KX77QB_tclip", false, 0,
                                        "4 4[] 5 2", "4 4", "1 1 1 0", "P W R"};
// Same routine and argument layout as kClipRow; apart from the class name, only the last column
// differs, "-" in place of "P W R". A difference in behaviour between the two classes therefore
// comes from that column and not from the routine.
constexpr QV_ProcedureClassRow kPlainClipRow{"QVProc_TCLIPPLAIN", 4, 2, 1, 1, "qvtestroutines", "KX77QB_tclip", false, 0,
                                             "4 4[] 5 2", "4 4", "1 1 1 0", "-"};
// The library name cannot be found, so a request has to end with QV_PROC_NO_LIBRARY before any
// entry is looked up.
constexpr QV_ProcedureClassRow kNoLibraryRow{"QVProc_TNOLIB", 2, 1, 0, 1, "Nosuchlibrary", "KX77QB_pdivide", false, 0,
                                             "4 4", "4", "1 1", "D"};
// The counterpart of kNoLibraryRow: here the lookup gets as far as the entry name and ends with
// QV_PROC_NO_ROUTINE.
constexpr QV_ProcedureClassRow kNoEntryRow{"QVProc_TNOENTRY", 2, 1, 0, 1, "Quillet", "KX77QB_nosuchroutine", false, 0,
                                           "4 4", "4", "1 1", "D"};
using Clip = QV_ProcedureClass<kClipRow>;
using PlainClip = QV_ProcedureClass<kPlainClipRow>;

// Counts what the update controller hears.
class Controller : public QV_IncrementalUpdate {
 public:
  // Appends the path on each notification, so the list keeps both the order and any repeats. Tests
  // compare the whole list, which makes an extra or reordered notification fail as well as a
  // missing one.
  void VariableChanged(QV_VarParam& v, int how) override {
    changed.push_back(v.Path());
    EXPECT_EQ(how, 0);
  }
  std::vector<std::string> changed;
};

// Common base of the object-level tests. It supplies the two-pass binding, a guarded residual
// request and direct access to the output words, which tests overwrite to find out whether a
// routine was really called.
class EvaluationTest : public ProcedureTest {
 protected:
  // These settings are reached through free functions in qv and outlive the test object, so each
  // is put back for the next test. The solution mode must return to 2, which the PSOLMODE test
  // expects to find. The controllers are local to test bodies, so a pointer left set would refer
  // to a destroyed object.
  void TearDown() override {
    qv::SetAlwaysCall(false);
    qv::SetSolutionMode(2);
    qv::SetUpdateController(nullptr);
    ProcedureTest::TearDown();
  }

  // Binds an expression-pass object with one binding sequence, twice.
  template <class F>
  static void Bind(QV_ProcedureType& p, F bind) {
    // The callable runs once per pass, so it has to bind the same arguments in the same order both
    // times. A callable that consumed or changed its captured state would give the two passes
    // different sequences.
    for (int pass = 0; pass < 2; ++pass) {
      bind(*p.Extensions());
      p.Extensions()->EndArguments();
    }
  }

  // The residuals of one request, and its status.
  static std::vector<double> Residuals(QV_ProcedureType& p, int& status) {
    // One spare element lies before the outputs and one after. The fill value -123.0 marks
    // elements that the request did not write, which is how the failure tests see that no residual
    // was stored.
    std::vector<double> r(static_cast<std::size_t>(p.m_nOutputValues) + 2, -123.0);
    // Starting at 1 rather than 0 shows that the object writes at the given position. With one
    // output the residual lands in r[1] and the position ends at 2.
    int pos = 1;
    // The position is checked for every request made through this helper, failing ones included: a
    // failed request still moves past its outputs, so the slots of later objects would not shift.
    status = p.EvaluateResiduals(r.data(), &pos);
    EXPECT_EQ(pos, 1 + p.m_nOutputValues) << "the position moves past the object's outputs";
    return std::vector<double>(r.begin() + 1, r.begin() + 1 + p.m_nOutputValues);
  }
  // Points into the argument block itself, not at a copy. A value planted here is what the next
  // residual uses unless a call overwrites it. The pointer is good only while the object lives.
  static double* Outputs(QV_ProcedureType& p) { return reinterpret_cast<double*>(p.m_pArgBlock + p.FirstOutputWord()); }

  // Belongs to the base class so that it is constructed before the reference members of the
  // derived fixtures, which are initialised from it.
  TestModel model_;
};

// ---- The vessel volume: residual, derivatives and gating -------------------------------------------

class VolumeTest : public EvaluationTest {
 protected:
  // The binding order is the routine's argument order: three inputs, then the output variable V.
  // The values are set after binding, so the first request must pick them up from the variables. A
  // failed ASSERT here skips the test body but not TearDown.
  void SetUp() override {
    EvaluationTest::SetUp();
    p_ = Make("QVProc_PVTVOL");
    ASSERT_NE(p_, nullptr);
    Bind(*p_, [&](QV_DynamicProcExtensions& x) {
      x.BindVariable(L_);
      x.BindVariable(D_);
      x.BindVariable(head_);
      x.BindVariable(V_);
    });
    Set(L_, 4);
    Set(D_, 2);
    head_.VALUE().AssignUser(KXValue("Flat"));
    Set(V_, 13);
  }
  void TearDown() override {
    // The pointer is still null when SetUp stopped at a failed Make, so it is tested before the
    // release.
    if (p_) p_->Release();
    EvaluationTest::TearDown();
  }
  static void Set(QV_VarParam& v, double x) { v.SetCurrentValue(x); }

  QV_REALVARIABLE& L_ = model_.Var("L_TANK");
  QV_REALVARIABLE& D_ = model_.Var("D_TANK");
  QV_STRINGPARAMETER& head_ = model_.Str("H_TYPE");
  QV_REALVARIABLE& V_ = model_.Var("V");
  QV_ProcedureType* p_ = nullptr;
};

// Length 4 and diameter 2 give 4 * kPi, about 12.566, so the residual is 13 - 12.566 = 0.434.
// Status starts at 1 so that QV_PROC_OK must have been stored by the request.
TEST_F(VolumeTest, ResidualIsTheOutputVariableLessTheTrueVolume) {
  int status = 1;
  EXPECT_EQ(Residuals(*p_, status), std::vector<double>{13 - 4 * kPi});
  EXPECT_EQ(status, QV_PROC_OK);
  // Call type 4: the derivative array holds d volume / d(L, D, H_TYPE) = (pi R^2, pi D L / 2, 0),
  // the cache their negation, the derivatives of the residual.
  ASSERT_EQ(p_->NumDerivatives(), 3);
  // With R = 1, D = 2 and L = 4 the formulas give kPi for the length and kPi * 2 * 4 / 2 = 4 * kPi
  // for the diameter. The string input keeps a place in the array, with derivative 0.
  const double expected[] = {kPi, 4 * kPi, 0.0};
  ASSERT_NE(p_->m_pDerivativeCache, nullptr);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(p_->DerivativeArray()[i], expected[i], 1e-12) << i;
    EXPECT_NEAR(p_->m_pDerivativeCache[i], -expected[i], 1e-12) << i;
  }
  head_.VALUE().AssignUser(KXValue("Hemispherical"));
  // Two hemispherical heads of radius 1 make one sphere, adding 4 * kPi / 3 to the cylinder.
  EXPECT_NEAR(Residuals(*p_, status)[0], 13 - 4 * kPi - 4 * kPi / 3, 1e-12);
  EXPECT_EQ(p_->ComponentListName()->PropertiesCallDepth(), 0) << "the properties call is closed again";
}

TEST_F(VolumeTest, UnchangedInputsMakeNoCall) {
  int status = 1;
  // The first request makes the call that later requests are compared with; without it the next
  // one would call anyway.
  Residuals(*p_, status);
  Outputs(*p_)[0] = 99.0;  // a call would overwrite it
  EXPECT_EQ(Residuals(*p_, status), std::vector<double>{13 - 99.0}) << "no call: the block's output serves";
  EXPECT_EQ(status, QV_PROC_OK);
  // The residual is formed as the variable's present value less the output word, so a new V shows
  // at once (20 - 99 = -79) although the routine is not called.
  Set(V_, 20);
  EXPECT_EQ(Residuals(*p_, status), std::vector<double>{20 - 99.0}) << "an output variable is no input";

  qv::SetAlwaysCall(true);
  EXPECT_NEAR(Residuals(*p_, status)[0], 20 - 4 * kPi, 1e-12) << "the framework asks for every call";
  qv::SetAlwaysCall(false);

  // The marker is planted again because the forced call has just replaced it with a true volume.
  // The flag is already off, so only the changed length can cause the next call.
  Outputs(*p_)[0] = 99.0;
  Set(L_, 5);
  EXPECT_NEAR(Residuals(*p_, status)[0], 20 - 5 * kPi, 1e-12) << "a changed input calls";
  Outputs(*p_)[0] = 99.0;
  head_.VALUE().AssignUser(KXValue("Elliptical"));
  EXPECT_NEAR(Residuals(*p_, status)[0], 20 - 5 * kPi - 2 * kPi / 3, 1e-12) << "a changed string calls";
}

// A request reads an input again only after its value changed, whichever way it changed: each step
// changes L_TANK (a real variable) or H_TYPE (a string parameter) and says what the volume's
// length and head then are, or that nothing changed and no call is made.
TEST_F(VolumeTest, EveryWayAnInputChangesIsPackedAgain) {
  // One record is shared by the assignment steps: resetting it to a new value and assigning it
  // again is a change, while assigning it untouched is not.
  QV_Value record(0.0, 1u, 0u, 1);
  struct Step {
    const char* what;
    std::function<void()> change;
    double length;  // -1: no call
    double headVolume;
  };
  // The steps run in order on one object and each starts from the state the last one left. "The
  // same current value" makes no call only because the step before it set 5, and clearing the user
  // value uncovers the default length 1 left by the retraction. Inserting or moving a step changes
  // what the following ones must expect.
  const Step steps[] = {
      {"a current value", [&] { Set(L_, 5); }, 5, 0},
      {"the same current value", [&] { Set(L_, 5); }, -1, 0},
      {"a model assignment", [&] { record.ResetValue(6.0); L_.Assign(&record); }, 6, 0},
      {"the same assignment again", [&] { L_.Assign(&record); }, -1, 0},
      {"another model value", [&] { record.ResetValue(3.0); L_.Assign(&record); }, 3, 0},
      {"a retraction, to the default", [&] { L_.VALUE().Retract(); }, 1, 0},
      {"a user value", [&] { L_.VALUE().AssignUser(KXValue(7.0)); }, 7, 0},
      {"the user value cleared", [&] { L_.VALUE().ClearUser(); }, 1, 0},
      {"a current value again", [&] { Set(L_, 2); }, 2, 0},
      {"a new cycle, which drops it", [&] { L_.VALUE().BeginCycle(); }, 1, 0},
      {"a hemispherical head", [&] { head_.VALUE().AssignUser(KXValue("Hemispherical")); }, 1,
       4 * kPi / 3},
      {"the head a model's, its user value cleared", [&] {
         head_.VALUE().ClearUser();
         QV_Value flat("Flat", 1u, 0u, 2);
         head_.Assign(&flat);
       }, 1, 0},
  };
  int status = 0;
  // Packs length 4 and a flat head first, so that the first step is judged as a change and not as
  // a first request.
  Residuals(*p_, status);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    Outputs(*p_)[0] = 99.0;  // a call overwrites it
    const double residual = Residuals(*p_, status)[0];
    qv::TakeFailure();
    // Without a call the planted 99 serves as the volume and the residual is 13 - 99 = -86. Any
    // real volume in this table is far from 99, so the two outcomes cannot be confused.
    if (step.length < 0) {
      EXPECT_EQ(residual, 13 - 99.0) << "no call";
    } else {
      // For the hemispherical step the length is 1, so the expected residual is 13 - kPi - 4 * kPi
      // / 3.
      EXPECT_NEAR(residual, 13 - kPi * step.length - step.headVolume, 1e-12);
    }
  }
}

// The text field is packed again whenever the text changes, whatever its length: the request
// compares only the bytes of a text as long as the one last packed.
TEST_F(VolumeTest, ATextInputIsPackedAgainWheneverItsTextChanges) {
  // Exactly as long as the text field, so that adding three letters must be cut, and swapping the
  // last letter tests a text that fills the field with no blank.
  const std::string x40(40, 'x');
  struct Step {
    std::string text;
    bool calls;
    std::string field;  // the 40 characters after the request
  };
  // The order matters here too, since each text is judged against the one packed before it. "Flat"
  // after "Elliptical" would leave "Flatptical" in the field if the rest were not blanked, and
  // "Flatter" after "Flat" would pass for unchanged if only the first four bytes were compared.
  const Step steps[] = {
      {"Flat", true, "Flat"},                   // the first request
      {"Flat", false, "Flat"},                  // the same text
      {"FLAT", true, "FLAT"},                   // as long, other letters
      {"Elliptical", true, "Elliptical"},       // longer
      {"Flat", true, "Flat"},                   // shorter: the rest of the field is blank again
      {"Flatter", true, "Flatter"},             // the same start, longer (and no head type)
      {"Flat", true, "Flat"},                   // the same start, shorter
      {x40 + "abc", true, x40},                 // cut to the field (and no head type)
      {x40.substr(0, 39) + "y", true, x40.substr(0, 39) + "y"},
      {"", true, ""},
  };
  int status = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE("'" + step.text + "'");
    head_.VALUE().AssignUser(KXValue(step.text.c_str()));
    Outputs(*p_)[0] = 99.0;  // a call overwrites it, or fails and forgets it
    Residuals(*p_, status);
    qv::TakeFailure();
    // Two signs are needed: a successful call replaces the 99, but a text that is no head type
    // ends in a failure status, which also proves that the routine was reached.
    const bool called = status != QV_PROC_OK || Outputs(*p_)[0] != 99.0;
    EXPECT_EQ(called, step.calls);
    // Words 0 and 1 of the block hold the length and the diameter. The text follows from word 2
    // and its 40 characters fill five 8-byte words, 2 to 6.
    const char* field = reinterpret_cast<const char*>(p_->m_pArgBlock + 2);
    // Comparing all 40 characters, padding included, catches remains of a longer earlier text. The
    // subtraction cannot wrap, as no expected field is longer than 40.
    EXPECT_EQ(std::string(field, 40), step.field + std::string(40 - step.field.size(), ' '));
  }
}

TEST_F(VolumeTest, FailuresComeBackNegativeAndAreNotRecordedAsDone) {
  int status = 0;
  Set(D_, -2);
  // Nothing changes between the two requests. If the failed one were recorded as done, the second
  // would make no call and return QV_PROC_OK with a stale output.
  for (int request = 0; request < 2; ++request) {
    SCOPED_TRACE("request " + std::to_string(request + 1));
    EXPECT_EQ(Residuals(*p_, status), std::vector<double>{-123.0}) << "no residual is written";
    EXPECT_EQ(status, QV_PROC_ROUTINE_FAILED) << "the same inputs call again and fail again";
    // Taken inside the loop, so each failed request must leave its own message and not just the
    // first.
    const char* reported = qv::TakeFailure();
    ASSERT_NE(reported, nullptr);
    EXPECT_NE(std::string(reported).find("KX77QB_pvtvol"), std::string::npos) << reported;
  }
  Set(D_, 2);
  // NaN compares unequal even to itself, so a comparison with the last packed value can never find
  // it unchanged.
  Set(L_, NAN);  // packed as a change on every request, refused by the routine
  Residuals(*p_, status);
  EXPECT_EQ(status, QV_PROC_ROUTINE_FAILED);
  qv::TakeFailure();
  Set(L_, 4);
  // An unknown head ends in another status than a bad dimension: the routine rejects the call
  // here, whereas it failed on the negative diameter.
  head_.VALUE().AssignUser(KXValue("Conical"));  // not a head the routine knows
  Set(D_, 2);
  Residuals(*p_, status);
  EXPECT_EQ(status, QV_PROC_ROUTINE_REJECTED);
  qv::TakeFailure();
  head_.VALUE().AssignUser(KXValue("Flat"));
  // Back at the values of SetUp the object works again, so earlier failures leave no lasting mark
  // on it.
  EXPECT_NEAR(Residuals(*p_, status)[0], 13 - 4 * kPi, 1e-12);
  EXPECT_EQ(status, QV_PROC_OK);
}

// ---- Classes without inputs ------------------------------------------------------------------------

TEST_F(EvaluationTest, ClassesWithoutInputsCallOnEveryRequest) {
  // The variable bound here is the output, so its residual is its own value less the mode the
  // routine reports: 1 - 2 = -1 while the mode is 2.
  QV_REALVARIABLE& mode = model_.Var("SOLMODE");
  QV_ProcedureType* p = Make("QVProc_PSOLMODE");
  ASSERT_NE(p, nullptr);
  Bind(*p, [&](QV_DynamicProcExtensions& x) { x.BindVariable(mode); });
  mode.SetCurrentValue(1.0);
  int status = 1;
  EXPECT_EQ(Residuals(*p, status), std::vector<double>{1.0 - 2.0});
  // If the request were skipped for want of changed inputs, the residual would be 1 - 99 = -98. A
  // fresh call reports mode 1 and gives 0.
  Outputs(*p)[0] = 99.0;
  qv::SetSolutionMode(1);
  EXPECT_EQ(Residuals(*p, status), std::vector<double>{0.0});
  EXPECT_EQ(p->NumDerivatives(), 0) << "a class without derivatives makes value calls of type 0";
  p->Release();

  // The molecular weights of the model's component list, inside its properties call.
  std::vector<QV_REALVARIABLE*> mws;
  for (const char* c : {"MWS(WATER)", "MWS(TOLUENE)", "MWS(NITROGEN)"}) {
    mws.push_back(&model_.Var(c));
    // Zero variables make each residual the negated output, so the weights can be read straight
    // from the result.
    mws.back()->SetCurrentValue(0.0);
  }
  p = Make("QVProc_PMOLWEIGHTS");
  ASSERT_NE(p, nullptr);
  Bind(*p, [&](QV_DynamicProcExtensions& x) {
    x.BeginArrayArgument();
    x.ArrayDimension(3);
    for (QV_REALVARIABLE* v : mws) x.AddVariable(*v);
  });
  EXPECT_EQ(Residuals(*p, status), (std::vector<double>{-18.01528, -92.13842, -28.0134}));
  EXPECT_EQ(status, QV_PROC_OK);
  p->Release();
}

// ---- Libraries and entries that cannot be had ---------------------------------------------------

TEST_F(EvaluationTest, AMissingLibraryOrEntryIsANegativeStatusNotACall) {
  struct Case {
    QV_ProcedureType* p;
    int status;
  };
  // Both objects are created before the loop starts and each is released at the end of its own
  // turn.
  const Case cases[] = {{QV_ProcedureClass<kNoLibraryRow>::Create(false, nullptr), QV_PROC_NO_LIBRARY},
                        {QV_ProcedureClass<kNoEntryRow>::Create(false, nullptr), QV_PROC_NO_ROUTINE}};
  for (const Case& c : cases) {
    ASSERT_NE(c.p, nullptr);
    SCOPED_TRACE(c.p->LibraryName());
    QV_REALVARIABLE& a = model_.Var("A");
    QV_REALVARIABLE& b = model_.Var("B");
    QV_REALVARIABLE& q = model_.Var("Q");
    b.SetCurrentValue(2.0);
    Bind(*c.p, [&](QV_DynamicProcExtensions& x) {
      x.BindVariable(a);
      x.BindVariable(b);
      x.BindVariable(q);
    });
    // The second request shows that the failed lookup gives the same status again and a new
    // message, rather than passing as an unchanged request.
    for (int request = 0; request < 2; ++request) {
      int status = 0;
      EXPECT_EQ(Residuals(*c.p, status), std::vector<double>{-123.0});
      EXPECT_EQ(status, c.status) << "request " << request + 1;
      EXPECT_NE(qv::TakeFailure(), nullptr);
    }
    c.p->Release();
  }
  int ifail = 0;
  long long word = 0, mode = 0, n = 0, type = 0;
  // Starts positive so that the negative value must come from the call.
  long long fail = 1;
  // Asking for the address of an empty DLLFunction still yields something that can be called. It
  // gets null for most arguments here, so it must report the failure without reading them.
  QV_ProcedureType::GetProcedureAddress(DLLFunction{})(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &fail, &word,
                                                        nullptr, &mode, nullptr, &n, &n, &type);
  EXPECT_LT(fail, 0) << "an unresolved routine rejects its call";
  (void)ifail;
}

// ---- Write-back, presetting, pre- and post-calls ------------------------------------------------

class ClipTest : public EvaluationTest {
 protected:
  // Builds either clip class with the same binding and the same starting values, so tests can
  // compare the two. X and XS(1) lie outside [0, 1] on purpose, while XS(2) is inside. The caller
  // releases the object.
  template <class C>
  QV_ProcedureType* Build() {
    QV_ProcedureType* p = C::Create(false, nullptr);
    EXPECT_NE(p, nullptr);
    Bind(*p, [&](QV_DynamicProcExtensions& x) {
      x.BindVariable(x_);
      x.BeginArrayArgument();
      x.ArrayDimension(2);
      x.AddVariable(xs1_);
      x.AddVariable(xs2_);
      x.BindVariable(text_);
      x.BindConstInteger(3);
      x.BindVariable(sum_);
      x.BindVariable(seen_);
    });
    x_.SetCurrentValue(1.5);
    xs1_.SetCurrentValue(-0.5);
    xs2_.SetCurrentValue(0.25);
    text_.VALUE().AssignUser(KXValue("abc"));
    sum_.SetCurrentValue(0.0);
    seen_.SetCurrentValue(10.0);
    return p;
  }

  QV_REALVARIABLE& x_ = model_.Var("X");
  QV_REALVARIABLE& xs1_ = model_.Var("XS(1)");
  QV_REALVARIABLE& xs2_ = model_.Var("XS(2)", true);  // fixed: not the solver's, never written back
  QV_STRINGPARAMETER& text_ = model_.Str("TEXT");
  QV_REALVARIABLE& sum_ = model_.Var("SUM");
  QV_REALVARIABLE& seen_ = model_.Var("SEEN");
};

TEST_F(ClipTest, WriteBackCarriesChangedSolverInputsAndTellsTheController) {
  Controller controller;
  qv::SetUpdateController(&controller);
  QV_ProcedureType* p = Build<Clip>();
  int status = 1;
  // The routine clips 1.5 to 1, -0.5 to 0 and leaves 0.25, so SUM's output is 1.25 and its
  // residual -1.25. SEEN's word was preset to 10 and comes back as 11, giving 10 - 11 = -1.
  const std::vector<double> r = Residuals(*p, status);
  ASSERT_EQ(status, QV_PROC_OK);
  EXPECT_EQ(r[0], 0.0 - (1.0 + 0.0 + 0.25));
  EXPECT_EQ(r[1], 10.0 - 11.0) << "presetting: the routine found SEEN's value in its output word";
  EXPECT_EQ(x_.Real(), 1.0);
  EXPECT_EQ(xs1_.Real(), 0.0);
  EXPECT_EQ(xs2_.Real(), 0.25);
  EXPECT_EQ(text_.CurrentValue().Str(), std::string("abc")) << "a parameter is no solver variable";
  EXPECT_EQ(controller.changed, (std::vector<std::string>{"X", "XS(1)"}));

  controller.changed.clear();
  // Write-back brings the variables level with the clipped words in the block. Were they left
  // apart, the packing would see a change and call on every request, as the plain class does
  // below.
  Residuals(*p, status);
  EXPECT_EQ(controller.changed, std::vector<std::string>{}) << "written-back inputs are unchanged inputs: no call";

  // Without a controller the writes still happen.
  qv::SetUpdateController(nullptr);
  // Outside the limits again, which forces a call: -3 is clipped to 0 and must reach the variable
  // although nobody is listening.
  x_.SetCurrentValue(-3.0);
  Residuals(*p, status);
  EXPECT_EQ(x_.Real(), 0.0);
  p->Release();
}

TEST_F(ClipTest, WithoutItsHooksAClassNeitherWritesBackNorPresets) {
  Controller controller;
  qv::SetUpdateController(&controller);
  QV_ProcedureType* p = Build<PlainClip>();
  int status = 1;
  // Without presetting, SEEN's value 10 is not copied into its output word. The word starts at 0,
  // the routine adds 1, and the residual is 10 - 1 = 9.
  const std::vector<double> r = Residuals(*p, status);
  ASSERT_EQ(status, QV_PROC_OK);
  EXPECT_EQ(r[1], 10.0 - 1.0) << "the output word held what the block last held (0)";
  EXPECT_EQ(x_.Real(), 1.5);
  EXPECT_TRUE(controller.changed.empty());
  // The routine clipped its input word; the next packing finds it changed and calls again.
  EXPECT_EQ(Residuals(*p, status)[1], 10.0 - 2.0);
  p->Release();
}

TEST_F(ClipTest, PreAndPostCallsAreGatedByTheLastCall) {
  QV_ProcedureType* p = Build<Clip>();
  // Succeeds but does nothing: skipping a gated call is not an error.
  EXPECT_EQ(p->Postcall(true), QV_PROC_OK);
  EXPECT_EQ(Outputs(*p)[0], 0.0) << "no post-call before any call";
  EXPECT_EQ(p->Precall(true), QV_PROC_OK);
  // For this routine -1 in the first output word marks a pre-call and -2 a post-call. The 5.0
  // planted between them shows that a repeated call was skipped.
  EXPECT_EQ(Outputs(*p)[0], -1.0);
  Outputs(*p)[0] = 5.0;
  EXPECT_EQ(p->Precall(true), QV_PROC_OK);
  EXPECT_EQ(Outputs(*p)[0], 5.0) << "a pre-call after a pre-call does nothing";
  EXPECT_EQ(x_.Real(), 1.5) << "no write-back after a pre-call";
  EXPECT_EQ(p->Postcall(true), QV_PROC_OK);
  EXPECT_EQ(Outputs(*p)[0], -2.0);
  Outputs(*p)[0] = 5.0;
  EXPECT_EQ(p->Postcall(true), QV_PROC_OK);
  EXPECT_EQ(Outputs(*p)[0], 5.0) << "a post-call after a post-call does nothing";
  int status = 1;
  // The clipped sum 1.25 has replaced the planted 5.0, so the output a post-call leaves behind is
  // not taken for a value result.
  EXPECT_EQ(Residuals(*p, status)[0], 0.0 - 1.25) << "a value request after a post-call calls";
  p->Release();
}

// ---- Packing ----------------------------------------------------------------------------------------

TEST_F(EvaluationTest, StringsAreCutToTheirFieldAndPaddedWithBlanks) {
  QV_REALVARIABLE& L = model_.Var("L_TANK");
  QV_REALVARIABLE& D = model_.Var("D_TANK");
  QV_REALVARIABLE& V = model_.Var("V");
  QV_ProcedureType* p = Make("QVProc_PVTVOL");
  const std::string longText(60, 'x');
  Bind(*p, [&](QV_DynamicProcExtensions& x) {
    x.BindVariable(L);
    x.BindVariable(D);
    x.BindConstString(longText.c_str());
    x.BindVariable(V);
  });
  // Words 0 and 1 are the two reals and 2 to 6 the text, so word 7 is the output. Remembering it
  // before the request reveals a text written past its field: 60 characters would spill over words
  // 7 and 8 and part of 9.
  const long long next = p->m_pArgBlock[7];
  int status = 1;
  Residuals(*p, status);
  EXPECT_EQ(status, QV_PROC_ROUTINE_REJECTED) << "forty x are no head type";
  qv::TakeFailure();
  const char* field = reinterpret_cast<const char*>(p->m_pArgBlock + 2);
  EXPECT_EQ(std::string(field, 40), std::string(40, 'x'));
  EXPECT_EQ(p->m_pArgBlock[7], next) << "the output word after the field is untouched by packing";
  p->Release();

  p = Make("QVProc_PVTVOL");
  Bind(*p, [&](QV_DynamicProcExtensions& x) {
    x.BindVariable(L);
    x.BindVariable(D);
    x.BindConstString("Flat");
    x.BindVariable(V);
  });
  L.SetCurrentValue(1.0);
  D.SetCurrentValue(2.0);
  Residuals(*p, status);
  EXPECT_EQ(status, QV_PROC_OK);
  field = reinterpret_cast<const char*>(p->m_pArgBlock + 2);
  // Four letters and 36 blanks fill the 40 characters, with no terminating zero in the field.
  EXPECT_EQ(std::string(field, 40), "Flat" + std::string(36, ' '));
  p->Release();
}

}  // namespace

// ---- The host's residuals ---------------------------------------------------------------------------

namespace {

// Runs whole host commands and reads their printed lines, so these tests cover the way from option
// strings to residuals and error text, not just one procedure object.
class HostEvaluationTest : public LibraryTest {
 protected:
  // The value of the residual line of `equation`, or NaN when there is none.
  static double ResidualOf(const std::vector<std::string>& lines, const std::string& equation) {
    for (const std::string& l : lines) {
      const std::size_t at = l.find(" " + equation + " = ");
      // The search text begins with a space and ends with " = ", so a name that is merely part of
      // another does not match. The number starts 4 characters beyond the name's length: one for
      // the leading space and three for " = ". In "residual QV_Eqn142[1] = 7.4" the match is at 8
      // and the number at 8 + 12 + 4 = 24.
      if (l.rfind("residual ", 0) == 0 && at != std::string::npos) return std::stod(l.substr(at + equation.size() + 4));
    }
    // NaN also fails EXPECT_NEAR, so a missing line cannot pass for a correct residual.
    return NAN;
  }
  // Length 4 and V 20 are fixed, while head and diameter vary. Diameter "2" gives the volumes used
  // above, and "-2" is the input that makes the routine fail.
  static qvhost::Options Vessel(const char* head, const char* diameter) {
    qvhost::Options o;
    o.model = "Tarvo3";
    o.library = QV_MODEL_LIBRARY;
    o.sets = {{"MODE", "Dynamic"}, {"L_TANK", "4"}, {"D_TANK", diameter}, {"H_TYPE", head}, {"V", "20"}};
    return o;
  }
};

TEST_F(HostEvaluationTest, TheVolumeResidualIsVLessTheTrueVolume) {
  struct Case {
    const char* head;
    double volume;
  };
  const Case cases[] = {{"Flat", 4 * kPi}, {"Elliptical", 4 * kPi + 2 * kPi / 3}, {"Hemispherical", 4 * kPi + 4 * kPi / 3}};
  for (const Case& c : cases) {
    std::vector<std::string> out;
    std::string error;
    ASSERT_EQ(qvhost::RunModelCommand(Vessel(c.head, "2"), true, out, error), qvhost::kExitOk) << error;
    // For the flat head this is 20 - 4 * kPi, about 7.434.
    EXPECT_NEAR(ResidualOf(out, "QV_Eqn142[1]"), 20 - c.volume, 1e-12) << c.head;
    EXPECT_FALSE(std::isnan(ResidualOf(out, "QV_Eqn145[2]"))) << "every procedure row has its residual";
  }
}

TEST_F(HostEvaluationTest, ARoutineFailureIsAFailureOfTheCommand) {
  std::vector<std::string> out;
  std::string error;
  // The same negative diameter as in the object-level test. The status has to travel up to the
  // exit code, and the message has to name both the equation and the status.
  EXPECT_EQ(qvhost::RunModelCommand(Vessel("Flat", "-2"), true, out, error), qvhost::kExitFailure);
  EXPECT_NE(error.find("QV_Eqn142[1]"), std::string::npos) << error;
  EXPECT_NE(error.find("QV_PROC_ROUTINE_FAILED"), std::string::npos) << error;
}

}  // namespace

namespace {

// Every class of the catalog finds its routine in its library, under the library name as the
// class spells it.
TEST_F(EvaluationTest, EveryClassFindsItsRoutine) {
  // The fixed count keeps the loop from passing on an empty or shortened catalog. It must be
  // changed together with the catalog.
  ASSERT_EQ(classes_.size(), 41u);
  for (const QV_ProcedureClassInfo& c : classes_) {
    int status = 1;
    const char* why = nullptr;
    EXPECT_NE(qv::FindRoutine(c.library, c.entry, &status, &why), nullptr) << c.className << ": " << why;
    EXPECT_EQ(status, QV_PROC_OK) << c.className;
  }
}

}  // namespace

namespace {

// The parameter flash of the local models, the one class that writes back: its routine clips the
// liquid fractions it is given into [0, 1] and leaves every composition as it is (an absent
// phase's incipient composition sums short of 1 in a solved state); the clipped values reach the
// model's solver variables, each write told to the controller, and a state inside the limits
// comes back as it was.
TEST_F(EvaluationTest, TheParameterFlashWritesBackItsLiquidFractionsClipped) {
  using Values = std::vector<double>;
  // The inputs come first, then the values expected after the call, and last the paths the
  // controller should hear, in order.
  struct TidyCase {
    const char* what;
    Values x1, x2, y;
    double lf1, lf2;
    double lf1After, lf2After, lock1, lock2;
    std::vector<std::string> changed;
  };
  // In the first case LF1 goes from 1.4 to 1 and, with no liquid 2, LOCK2 is 1. In the second LF2
  // goes from -0.1 to 0. The third is within the limits already, so no write may be reported.
  const TidyCase cases[] = {
      {"a fraction of liquid 1 above 1, compositions as given", {0.2, 0.2, 0.2}, {1, 0, 0}, {0.1, 0.1, 0.8}, 1.4, 0.0,
       1.0, 0.0, 0.0, 1.0, {"LF1"}},
      {"a negative fraction of liquid 2", {0.5, 0.3, 0.2}, {0.5, 0.0, 0.0}, {0.1, 0.1, 0.6}, 0.4, -0.1, 0.4, 0.0, 0.0,
       1.0, {"LF2"}},
      {"liquid 1 alone, the incipient vapour short of 1: nothing to write", {0.5, 0.3, 0.2}, {0.5, 0.3, 0.2},
       {0.05, 0.1, 0.05}, 1.0, 0.0, 1.0, 0.0, 0.0, 1.0, {}},
  };
  for (const TidyCase& c : cases) {
    SCOPED_TRACE(c.what);
    Controller controller;
    qv::SetUpdateController(&controller);
    auto array = [&](const char* name, const Values& values) {
      std::vector<QV_REALVARIABLE*> vars;
      const char* components[] = {"WATER", "TOLUENE", "NITROGEN"};
      for (std::size_t i = 0; i < values.size(); ++i) {
        vars.push_back(&model_.Var(std::string(name) + "(" + components[i] + ")"));
        vars.back()->SetCurrentValue(values[i]);
      }
      return vars;
    };
    auto scalar = [&](const char* name, double v) {
      QV_REALVARIABLE& x = model_.Var(name);
      x.SetCurrentValue(v);
      return &x;
    };
    QV_REALVARIABLE* T = scalar("T", 77);
    QV_REALVARIABLE* P = scalar("P", 2);
    const auto X1 = array("X1", c.x1), X2 = array("X2", c.x2), Y = array("Y", c.y);
    QV_REALVARIABLE* LF1 = scalar("LF1", c.lf1);
    QV_REALVARIABLE* LF2 = scalar("LF2", c.lf2);
    const auto K1 = array("K1", {0.4, 0.1, 90}), K2 = array("K2", {0.4, 0.1, 90});
    std::vector<QV_REALVARIABLE*> props;
    for (const char* n : {"HL1", "HL2", "HV", "RHOML1", "RHOML2", "RHOL1", "RHOL2", "RHOV", "MWL1", "MWL2", "MWV"})
      props.push_back(scalar(n, 1.0));
    QV_STRINGPARAMETER& method = model_.Str("LIQIDMETHOD");
    QV_STRINGPARAMETER& key = model_.Str("KEYCOMPSA(0)");
    // DSID, LOCK1 and LOCK2 are the three outputs. They are set to 0, so each residual is the
    // negated output.
    QV_REALVARIABLE* dsid = scalar("DSID", 0);
    QV_REALVARIABLE* lock1 = scalar("LOCK1", 0);
    QV_REALVARIABLE* lock2 = scalar("LOCK2", 0);

    QV_ProcedureType* p = Make("QVProc_PTARVO3KC_PAR");
    ASSERT_NE(p, nullptr);
    auto bindArray = [](QV_DynamicProcExtensions& x, const std::vector<QV_REALVARIABLE*>& vars) {
      x.BeginArrayArgument();
      x.ArrayDimension(static_cast<int>(vars.size()));
      for (QV_REALVARIABLE* v : vars) x.AddVariable(*v);
    };
    // The sequence must match the class's argument order. It also fixes the order in which
    // write-backs are reported, as LF1 is bound before LF2.
    Bind(*p, [&](QV_DynamicProcExtensions& x) {
      x.BindVariable(*T);
      x.BindVariable(*P);
      bindArray(x, X1);
      bindArray(x, X2);
      bindArray(x, Y);
      x.BindVariable(*LF1);
      x.BindVariable(*LF2);
      bindArray(x, K1);
      bindArray(x, K2);
      for (QV_REALVARIABLE* v : props) x.BindVariable(*v);
      x.BindConstInteger(0);
      x.BindVariable(method);
      x.BeginArrayArgument();
      x.ArrayDimension(1);
      x.AddVariable(key);
      x.BindVariable(*dsid);
      x.BindVariable(*lock1);
      x.BindVariable(*lock2);
    });
    // Checked before the first request, so that a binding mistake is reported as such and not as a
    // failed evaluation.
    ASSERT_EQ(p->Status(), QV_PROC_OK);
    int status = 1;
    const std::vector<double> r = Residuals(*p, status);
    ASSERT_EQ(status, QV_PROC_OK) << qv::TakeFailure();
    EXPECT_GE(-r[0], 1.0) << "DSID names a data set";
    EXPECT_EQ(r[1], 0.0 - c.lock1) << "LOCK1 1 when liquid 1 is absent";
    EXPECT_EQ(r[2], 0.0 - c.lock2) << "LOCK2 1 when liquid 2 is absent";
    // Exact equality is meant: the compositions 0.2, 0.2, 0.2 sum to 0.6, and scaling them to 1
    // would turn each into a third.
    for (std::size_t i = 0; i < X1.size(); ++i) {
      EXPECT_EQ(X1[i]->Real(), c.x1[i]) << X1[i]->Path();
      EXPECT_EQ(X2[i]->Real(), c.x2[i]) << X2[i]->Path();
      EXPECT_EQ(Y[i]->Real(), c.y[i]) << Y[i]->Path();
    }
    EXPECT_EQ(LF1->Real(), c.lf1After);
    EXPECT_EQ(LF2->Real(), c.lf2After);
    EXPECT_EQ(controller.changed, c.changed) << "only what changed, in argument order";
    p->Release();
    // The controller is local to this turn of the loop, so it is detached before it goes out of
    // scope.
    qv::SetUpdateController(nullptr);
  }
}

}  // namespace
