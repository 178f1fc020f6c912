// The vessel model's assignments through the loaded library: which submodels and distribution
// points the options give, the values and specifications the statements leave, the records they
// carry, and user values outranking them.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/commands.h"
#include "kelmoda/generic.h"
#include "library_fixture.h"
#include "qormexp/container.h"
#include "qormexp/global.h"
#include "qormexp/matrix.h"
#include "qormexp/varparam.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// An option of the component list, as a string set literal (each element followed by a quote).
struct ComponentOption {
  const char* name;
  const char* literal;
};

// What one path must show: its value's canonical text, or "spec:free|initial|fixed".
struct Expect {
  const char* path;
  const char* shows;
};

struct OptionCase {
  const char* name;
  Pairs sets;                              // user values, as --set gives them
  Pairs connects;                          // connections; the feed F1 alone when none is given
  std::vector<ComponentOption> options;    // component-list options
  int instant, dynamic, fire, points;      // elements of the four indexed arrays
  std::vector<Expect> expects;
};

const char* SpecName(QV_SpecType s) {
  switch (s) {
    case QV_SPEC_FREE: return "free";
    case QV_SPEC_INITIAL: return "initial";
    case QV_SPEC_FIXED: return "fixed";
  }
  return "?";
}

class Tarvo3AssignmentsTest : public LibraryTest {
 protected:
  void TearDown() override {
    session_.reset();
    qv::Flowsheet::Instance().Reset();
    LibraryTest::TearDown();
  }

  // Creates the vessel and runs its lifecycle with these user values, connections and options.
  void Run(const Pairs& sets, const Pairs& connects = {}, const std::vector<ComponentOption>& options = {}) {
    for (const ComponentOption& o : options)
      qv::Flowsheet::Instance().SetComponentListOption(o.name, QV_StrSetValue(o.literal));
    session_ = std::make_unique<qvhost::Session>(*library_);
    qvhost::Options run;
    run.model = "Tarvo3";
    run.sets = sets;
    run.connects = connects.empty() ? Pairs{{"IN_F", "F1"}} : connects;
    run.defaultFeed = false;
    qvhost::Status s = session_->Create("Tarvo3");
    ASSERT_TRUE(s.ok()) << s.message;
    s = session_->Run(run);
    ASSERT_TRUE(s.ok()) << s.message;
  }

  QV_VarParam* Holder(const std::string& path) const {
    QV_Type* t = session_->Find(path);
    if (auto* link = dynamic_cast<QV_GlobalBase*>(t)) t = link->GlobalLink();
    return dynamic_cast<QV_VarParam*>(t);
  }
  std::string Shows(const std::string& path) const {
    const bool spec = path.rfind("spec:", 0) == 0;
    QV_VarParam* h = Holder(spec ? path.substr(5) : path);
    if (!h) return "<missing>";
    if (!spec) return h->CurrentValue().Text();
    auto* v = dynamic_cast<QV_Variable*>(h);
    return v ? std::string("spec:") + SpecName(v->CurrSpec()) : "<not a variable>";
  }
  int Elements(const char* array) const {
    auto* m = dynamic_cast<QV_Matrix*>(session_->Find(array));
    return m ? m->ElementCount() : -1;
  }
  const QV_Value* RecordOf(const std::string& path) const {
    QV_VarParam* h = Holder(path);
    return h ? h->VALUE().Record() : nullptr;
  }

  std::unique_ptr<qvhost::Session> session_;
};

const ComponentOption kPolymer[] = {
    {"POLYMER", "TOLUENE\""},
    {"SEGMENTS", "C2H4-R\"C3H6-R\""},
    {"SITES", "2\""},
    {"POLY-ATT", "SFLOW\"SMOM\"ZMOM\"SZMOM\"SSFLOW\""},
};
std::vector<ComponentOption> PolymerOptions() { return {std::begin(kPolymer), std::end(kPolymer)}; }

// Each row: the options, the submodels and points they give, and values that follow from them.
const OptionCase kCases[] = {
    {"Defaults", {}, {}, {}, 1, 0, 0, 0,
     {{"MODE", "\"Instantaneous\""}, {"spec:ENTR1", "spec:fixed"}, {"spec:LF1_V", "spec:free"},
      {"spec:QR", "spec:fixed"}, {"spec:T", "spec:free"}, {"HEATOPTINST", "\"Constant duty\""},
      {"RSET", "{}"}, {"POLYMERCONS", "{}"}, {"POLYMER_IN_FEED(F1)", "\"No\""}}},
    {"Dynamic", {{"MODE", "Dynamic"}}, {}, {}, 0, 1, 0, 0,
     {{"spec:ENTR1", "spec:free"}, {"spec:LF1_V", "spec:fixed"}, {"spec:LF2_V", "spec:fixed"},
      {"spec:QR", "spec:fixed"}}},
    {"DynamicInLowerCase", {{"MODE", "dynamic"}}, {}, {}, 0, 1, 0, 0, {{"spec:LF1_V", "spec:fixed"}}},
    {"FireInDynamic", {{"MODE", "Dynamic"}, {"DOFIRECALCS", "true"}, {"ORIENTATION", "Horizontal"}}, {}, {},
     0, 1, 1, 0,
     {{"FIRELOADS(1).ORIENTATION", "\"Horizontal\""}, {"FIRELOADS(1).FIRESTANDARD", "\"API-521\""},
      {"FIRELOADS(1).H_TYPE", "\"Elliptical\""}, {"FIRELOADS(1).INSULCREDIT", "\"No\""}}},
    {"FireIgnoredWhenInstantaneous", {{"DOFIRECALCS", "true"}}, {}, {}, 1, 0, 0, 0, {}},
    {"FireNfpa30HandsOnTankOptions",
     {{"MODE", "Dynamic"}, {"DOFIRECALCS", "true"}, {"FIRESTANDARD", "NFPA-30"}, {"PORTABLETANK", "Yes"},
      {"WATERSPRAYCREDIT", "Yes"}, {"REFRIGERATEDTANK", "Yes"}},
     {}, {}, 0, 1, 1, 0,
     {{"FIRELOADS(1).PORTABLETANK", "\"Yes\""}, {"FIRELOADS(1).WATERSPRAYCREDIT", "\"Yes\""},
      {"FIRELOADS(1).REFRIGERATEDTANK", "\"Yes\""}}},
    {"FireApi2000HandsOnOnlyRefrigeratedTank",
     {{"MODE", "Dynamic"}, {"DOFIRECALCS", "true"}, {"FIRESTANDARD", "API-2000"}, {"PORTABLETANK", "Yes"},
      {"REFRIGERATEDTANK", "Yes"}},
     {}, {}, 0, 1, 1, 0,
     {{"FIRELOADS(1).REFRIGERATEDTANK", "\"Yes\""}, {"FIRELOADS(1).PORTABLETANK", "\"No\""}}},
    {"ConstantProcessTemperatureFixesT", {{"HEATOPTINST", "Constant process temperature"}}, {}, {}, 1, 0, 0, 0,
     {{"spec:T", "spec:fixed"}, {"spec:QR", "spec:free"}}},
    {"DynamicHeatOptionHandedOnFirst", {{"HEATOPT", "LMTD"}}, {}, {}, 1, 0, 0, 0,
     {{"HEATOPTINST", "\"LMTD\""}, {"spec:QR", "spec:free"}, {"spec:T", "spec:free"}}},
    {"LmtdFixesNeither", {{"HEATOPTINST", "LMTD"}}, {}, {}, 1, 0, 0, 0,
     {{"spec:T", "spec:free"}, {"spec:QR", "spec:free"}}},
    {"HeatStreamInFreesTheDuty", {}, {{"IN_F", "F1"}, {"IN_HS", "H1"}}, {}, 1, 0, 0, 0, {{"spec:QR", "spec:free"}}},
    {"HeatStreamInFreesTheDynamicDuty", {{"MODE", "Dynamic"}}, {{"IN_F", "F1"}, {"IN_HS", "H1"}}, {}, 0, 1, 0, 0,
     {{"spec:QR", "spec:free"}}},
    {"WallWithOwnCoefficients", {{"MODE", "Dynamic"}, {"ENVHTTRANS", "Yes"}, {"WALLWETHTC", "Yes"}, {"T", "42.5"}},
     {}, {}, 0, 1, 0, 0, {{"spec:UWALL", "spec:free"}, {"TWALL", "42.5"}}},
    {"WallWithOneCoefficient", {{"MODE", "Dynamic"}, {"ENVHTTRANS", "Yes"}, {"T", "42.5"}}, {}, {}, 0, 1, 0, 0,
     {{"spec:UWALL", "spec:fixed"}, {"TWALL", "42.5"}}},
    {"PolymerFeedWithDistributionInDynamic",
     {{"MODE", "Dynamic"}, {"DISTRIBUTION", "On"}, {"POLYMER_IN_FEED(F1)", "yes"}}, {}, PolymerOptions(),
     0, 1, 0, 100,
     {{"POLYMERCONS", "{\"F1\"}"}, {"RARRAY(1)", "1"}, {"RARRAY(6)", "1"}, {"RARRAY(7)", "2"},
      {"RARRAY(20)", "10"}, {"RARRAY(100)", "100000"}, {"PTARVO3_DYN(1).POLYMERPROP", "\"yes\""},
      {"PTARVO3_DYN(1).SEGMENTS", "{\"C2H4-R\", \"C3H6-R\"}"}, {"SITES", "{1, 2}"}, {"NSITES", "2"},
      {"spec:W(1)", "spec:initial"}, {"W(1)", "3.999200079994667e-08"}, {"IN_F.CONNECTION(F1).SITES", "{1, 2}"},
      {"OUT_L1.SEGMENTS", "{\"C2H4-R\", \"C3H6-R\"}"}, {"OUT_L2.SEGMENTS", "{}"},
      {"POLSCALESET", "{\"SFLOW\", \"SMOM\", \"SSFLOW\", \"SZMOM\", \"ZMOM\"}"}, {"POLSCALES(SZMOM)", "0.001"},
      {"ATTS", "{\"SMOM\", \"ZMOM\"}"}, {"spec:MSCALAR(ZMOM)", "spec:initial"}}},
    {"PolymerFeedInstantaneous", {{"DISTRIBUTION", "On"}, {"POLYMER_IN_FEED(F1)", "Yes"}}, {}, PolymerOptions(),
     1, 0, 0, 100,
     {{"PTARVO3_INSTANT(1).POLYMERPROP", "\"yes\""}, {"spec:W(1)", "spec:free"}}},
    {"PolymerFeedWithoutDistribution", {{"MODE", "Dynamic"}, {"POLYMER_IN_FEED(F1)", "Yes"}}, {},
     PolymerOptions(), 0, 1, 0, 0, {{"RSET", "{}"}, {"PTARVO3_DYN(1).POLYMERPROP", "\"yes\""}}},
    {"DistributionWithoutPolymerFeed", {{"DISTRIBUTION", "On"}}, {}, PolymerOptions(), 1, 0, 0, 0,
     {{"RSET", "{}"}, {"POLYMERCONS", "{}"}}},
    {"NoDistributionPoints", {{"DISTRIBUTION", "On"}, {"NPTSMWD", "0"}, {"POLYMER_IN_FEED(F1)", "Yes"}}, {},
     PolymerOptions(), 1, 0, 0, 0, {{"RSET", "{}"}}},
    {"CatalystFeedToBothLiquids", {{"CATALYST_IN_FEED(F1)", "Yes"}, {"VALIDCATLIQ", "L1-L2"}}, {},
     {{"SITES", "3\""}, {"CATA-ATT", "CDSFLOW\"CIONFLOW\"OTHER\""}}, 1, 0, 0, 0,
     {{"CATALYSTCONS", "{\"F1\"}"}, {"POLYMERCONS", "{}"}, {"OUT_L1.SITES", "{1, 2, 3}"},
      {"OUT_L2.SITES", "{1, 2, 3}"}, {"OUT_L2.CATATTS", "{\"CDSFLOW\"}"}, {"OUT_L2.CATSITEATTS", "{\"CIONFLOW\"}"},
      {"IN_F.CONNECTION(F1).CATATTS", "{\"CDSFLOW\"}"}}},
    {"TwoFeedsOnlyTheMarkedOneCarriesPolymer", {{"POLYMER_IN_FEED(F2)", "Yes"}}, {{"IN_F", "F1,F2"}},
     PolymerOptions(), 1, 0, 0, 0,
     {{"POLYMERCONS", "{\"F2\"}"}, {"POLARRAY(F1)", "\"\""}, {"POLARRAY(F2)", "\"F2\""},
      {"RFLOWPHASE(F2)", "\"Mixed\""}}},
};

class OptionCombinations : public Tarvo3AssignmentsTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(OptionCombinations, GiveTheirSubmodelsAndValues) {
  const OptionCase& c = GetParam();
  Run(c.sets, c.connects, c.options);
  EXPECT_EQ(Elements("PTARVO3_INSTANT"), c.instant);
  EXPECT_EQ(Elements("PTARVO3_DYN"), c.dynamic);
  EXPECT_EQ(Elements("FIRELOADS"), c.fire);
  EXPECT_EQ(Elements("RARRAY"), c.points);
  for (const Expect& e : c.expects) EXPECT_EQ(Shows(e.path), e.shows) << e.path;
}

INSTANTIATE_TEST_SUITE_P(Tarvo3, OptionCombinations, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OptionCase>& info) { return info.param.name; });

TEST_F(Tarvo3AssignmentsTest, DefaultsOfOwnMembersAndGlobals) {
  Run({});
  const Expect expects[] = {
      {"QV_TIMEUNIT", "\"Hours\""},  {"ATTSET", "{\"FRAGFLOW\", \"HTHFLOW\", \"LCB\", \"LSMOM\", \"SCB\", \"SMOM\", \"TMOM\", \"ZMOM\"}"},
      {"CAUSR1COMPS", "{}"},         {"CAUSRATTS", "{\"ELEM1\", \"ELEM10\", \"ELEM2\", \"ELEM3\", \"ELEM4\", \"ELEM5\", \"ELEM6\", \"ELEM7\", \"ELEM8\", \"ELEM9\"}"},
      {"GLOBALMAX_SITES", "1.0"},    {"spec:GLOBALMAX_SITES", "spec:free"},
      {"TAMB", "10.0"},              {"spec:TAMB", "spec:fixed"},
      {"NPTSMWD", "100"},            {"UPPER", "100000"},
      {"DPMIN", "0.0"},              {"LARGE", "1e+30"},
      {"TIMESCALER", "3600.0"},      {"DEL_VL1", "-0.005"},
      {"DEL_VL2", "-0.005"},         {"LIQUIDHEAD", "\"No\""},
      {"X(WATER)", "0.3333333333333333"}, {"Z(NITROGEN)", "0.3333333333333333"},
      {"spec:MC(TOLUENE)", "spec:initial"}, {"spec:E", "spec:initial"},
      {"spec:FL_MEDCUM", "spec:initial"}, {"FL_MEDCUM", "0.0"},
      {"spec:UWALL", "spec:fixed"},  {"ULWALL", "1.0"},
      {"FIREACTIVE", "1.0"},         {"spec:FIREACTIVE", "spec:fixed"},
      {"RFLOWPHASE(F1)", "\"Mixed\""}, {"INSULCREDIT", "\"No\""},
      {"ITAU", "0.0002"},            {"IBETA", "0.0001"},
      {"VALIDPOLLIQ", "\"L1-only\""}, {"NSITES", "0"},
  };
  for (const Expect& e : expects) EXPECT_EQ(Shows(e.path), e.shows) << e.path;
  auto* t = dynamic_cast<QV_Variable*>(Holder("T"));
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->RECORD().Value().Logical());
  EXPECT_EQ(t->QV_UPPERValue(), 9726.85);
  EXPECT_EQ(t->QV_LOWERValue(), -253.15);
  auto* qcum = dynamic_cast<QV_Variable*>(Holder("QCUM"));
  ASSERT_NE(qcum, nullptr);
  EXPECT_EQ(qcum->QV_LOWERValue(), -1e50);
}

// The records carry the level and context of the call and the statement's fixed number; the
// mixer's statements run first, one level lower.
TEST_F(Tarvo3AssignmentsTest, RecordsCarryLevelContextAndStatementNumber) {
  Run({});
  ASSERT_GE(session_->model()->ExecuteAssignments(5, 7), 0);
  struct RecordCase {
    const char* path;
    int statement;
  };
  const RecordCase cases[] = {
      {"QV_TIMEUNIT", 1}, {"CAUSR1COMPS", 14}, {"DPMIN", 42}, {"EPS", 47}, {"NPTSMWD", 93},
      {"ULTANALCOMPS", 147}, {"UPPER", 149}, {"ZMOM_SCALE", 157}, {"QV_PTARVO3_INSTANT_SET1", 158},
      {"QV_RARRAY_SET1", 161}, {"TIMESCALER", 162}, {"MODE", 175}, {"RFLOWPHASE(F1)", 177}, {"X(WATER)", 179},
      {"Z(NITROGEN)", 183}, {"QACT", 245}, {"POLYMER_IN_FEED(F1)", 291}, {"POLYMERCONS", 297},
      {"RSET", 327}, {"IBETA", 331},
  };
  for (const RecordCase& c : cases) {
    const QV_Value* r = RecordOf(c.path);
    ASSERT_NE(r, nullptr) << c.path;
    EXPECT_EQ(r->statement(), c.statement) << c.path;
    EXPECT_EQ(r->level(), 5) << c.path;
    EXPECT_EQ(r->context(), 7) << c.path;
  }
  // The integer-typed globals receive integer records, the zero reals real ones.
  ASSERT_NE(RecordOf("NPTSMWD"), nullptr);
  EXPECT_EQ(RecordOf("NPTSMWD")->value().kind(), KXValue::KInteger);
  ASSERT_NE(RecordOf("DPMIN"), nullptr);
  EXPECT_EQ(RecordOf("DPMIN")->value().kind(), KXValue::KReal);
  const QV_Value* pdriven = RecordOf("PDRIVEN");
  ASSERT_NE(pdriven, nullptr);
  EXPECT_EQ(pdriven->level(), 4);
  auto* tamb = dynamic_cast<QV_Variable*>(Holder("TAMB"));
  ASSERT_NE(tamb, nullptr);
  ASSERT_NE(tamb->SPEC().Record(), nullptr);
  EXPECT_EQ(tamb->SPEC().Record()->statement(), 121);
}

// The sampled chain lengths with the default UPPER and NPTSMWD: 100 points, 89 distinct.
TEST_F(Tarvo3AssignmentsTest, DistributionPointsAreSpacedInLogToUpper) {
  Run({{"DISTRIBUTION", "On"}, {"POLYMER_IN_FEED(F1)", "Yes"}}, {}, PolymerOptions());
  ASSERT_EQ(Elements("RARRAY"), 100);
  QV_VarParam* rset = Holder("RSET");
  ASSERT_NE(rset, nullptr);
  EXPECT_EQ(rset->CurrentValue().SetSize(), 89);
  for (int i = 1; i <= 100; ++i) {
    const double expected = std::trunc(std::pow(10.0, i * 5.0 / 100.0));
    EXPECT_EQ(Shows("RARRAY(" + std::to_string(i) + ")"), std::to_string(static_cast<long long>(expected))) << i;
  }
  EXPECT_EQ(Elements("W"), 89);
  EXPECT_EQ(Elements("WINST"), 2 * 89);
}

// UPPER and NPTSMWD come from the user: values that give no sensible point set must not reach an
// undefined conversion. They are given as the flowsheet's values, as any host may give them
// (qvhost's command line refuses a negative count before the model sees it).
TEST_F(Tarvo3AssignmentsTest, UnusableUpperLimitsGiveDefinedPoints) {
  struct UpperCase {
    long long upper;
    const char* rarray100;
  };
  const UpperCase cases[] = {{0, "0"}, {-5, "0"}, {1, "1"}, {2147483647, "2147483646"}};
  for (const UpperCase& c : cases) {
    SCOPED_TRACE(c.upper);
    ASSERT_EQ(qv::Flowsheet::Instance().SetUserValue("UPPER", KXValue(c.upper)), 0);
    Run({{"DISTRIBUTION", "On"}, {"POLYMER_IN_FEED(F1)", "Yes"}}, {}, PolymerOptions());
    EXPECT_EQ(Elements("RARRAY"), 100);
    EXPECT_EQ(Shows("RARRAY(100)"), c.rarray100);
    session_.reset();
    qv::Flowsheet::Instance().Reset();
  }
}

// A point count beyond what an index set may hold is a failure naming the range, and the run ends
// at once instead of walking the points the set could not hold.
TEST_F(Tarvo3AssignmentsTest, AnImpossiblePointCountIsAFailureNamingTheRange) {
  qvhost::Options options;
  options.model = "Tarvo3";
  options.library = QV_MODEL_LIBRARY;
  options.sets = {{"DISTRIBUTION", "On"}, {"POLYMER_IN_FEED(F1)", "Yes"}, {"NPTSMWD", "2000000000"}};
  std::vector<std::string> out;
  std::string error;
  EXPECT_EQ(qvhost::DescribeCommand(options, out, error), 1);
  EXPECT_NE(error.find("integer range 1 to 2000000000"), std::string::npos) << error;
}

// The number of sites comes from the component list's option text.
TEST_F(Tarvo3AssignmentsTest, SiteCountReadsTheOptionText) {
  struct SitesCase {
    const char* literal;
    const char* sites;
  };
  const SitesCase cases[] = {
      {"3\"", "{1, 2, 3}"}, {"abc\"", "{}"}, {"99999999999\"", "{}"}, {"-2\"", "{}"}, {nullptr, "{}"}, {"2\"7\"", "{1, 2}"},
  };
  for (const SitesCase& c : cases) {
    SCOPED_TRACE(c.literal ? c.literal : "(empty)");
    Run({}, {}, {{"SITES", c.literal}});
    EXPECT_EQ(Shows("SITES"), c.sites);
    session_.reset();
    qv::Flowsheet::Instance().Reset();
  }
}

// A feed whose polymer flag goes back to "No" leaves the polymer feeds, even when the assignments
// run again without the framework retracting the earlier ones.
TEST_F(Tarvo3AssignmentsTest, FeedSwitchedBackToNoLeavesThePolymerFeeds) {
  Run({{"POLYMER_IN_FEED(F1)", "Yes"}}, {}, PolymerOptions());
  ASSERT_EQ(Shows("POLYMERCONS"), "{\"F1\"}");
  QV_VarParam* flag = Holder("POLYMER_IN_FEED(F1)");
  ASSERT_NE(flag, nullptr);
  ASSERT_EQ(flag->VALUE().AssignUser(KXValue("No")), QV_ASSIGN_OK);
  session_->model()->ExecuteAssignments(0, 0);
  EXPECT_EQ(Shows("POLYMERCONS"), "{}");
}

// Heat that enters through IN_HS leaves the duty free only while no heat stream leaves.
TEST_F(Tarvo3AssignmentsTest, HeatStreamLeavingKeepsTheDutyFixed) {
  Run({}, {{"IN_F", "F1"}, {"IN_HS", "H1"}});
  ASSERT_EQ(Shows("spec:QR"), "spec:free");
  auto* out = dynamic_cast<QV_GENERICPORT*>(session_->Find("OUT_HS"));
  ASSERT_NE(out, nullptr);
  out->SetConnected(true);
  session_->model()->ExecuteAssignments(0, 0);
  EXPECT_EQ(Shows("spec:QR"), "spec:fixed");
}

// Two calls in a row leave the same values; a mode change takes effect within one call.
TEST_F(Tarvo3AssignmentsTest, ModeChangeMovesThePropertySubmodelWithinOneCall) {
  Run({});
  ASSERT_EQ(Elements("PTARVO3_INSTANT"), 1);
  QV_VarParam* mode = Holder("MODE");
  ASSERT_NE(mode, nullptr);
  ASSERT_EQ(mode->VALUE().AssignUser(KXValue("Dynamic")), QV_ASSIGN_OK);
  session_->model()->ExecuteAssignments(0, 0);
  EXPECT_EQ(Elements("PTARVO3_INSTANT"), 0);
  EXPECT_EQ(Elements("PTARVO3_DYN"), 1);
  session_->model()->ExecuteAssignments(0, 0);
  EXPECT_EQ(Elements("PTARVO3_DYN"), 1);
}

// A failed allocation anywhere (a submodel, an array element the statements address, a port)
// gives a failure or, where the element is only tried again later, a complete run; never a crash
// or a leak. The options reach every kind of statement and equation; each command starts from a
// fresh flowsheet, so the polymer's choices come as user values.
TEST(Tarvo3AssignmentFailures, AFailedAllocationAnywhereIsReportedAndLeaksNothing) {
  qvhost::Options options;
  options.model = "Tarvo3";
  options.library = QV_MODEL_LIBRARY;
  options.connects = {{"IN_F", "F1,F2"}, {"IN_HS", "H1"}};
  options.defaultFeed = false;
  options.sets = {{"MODE", "Dynamic"}, {"DOFIRECALCS", "true"}, {"DISTRIBUTION", "On"}, {"NPTSMWD", "10"},
                  {"POLYMER_IN_FEED(F1)", "Yes"}, {"CATALYST_IN_FEED(F2)", "Yes"}, {"FIRESTANDARD", "NFPA-30"},
                  {"POLYMER", "{\"TOLUENE\"}"}, {"SEGMENTS", "{\"C2H4-R\", \"C3H6-R\"}"}, {"NSITES", "2"},
                  {"POLYATTSEL", "{\"SFLOW\", \"SMOM\", \"ZMOM\", \"SZMOM\", \"SSFLOW\"}"}};
  // The library stays loaded through the loop: each command's own load then finds it in place
  // instead of mapping and relocating it again, which is most of a command's time under the
  // sanitizers. Loading allocates nothing of the allocator's, so every failure point is the same.
  qvhost::ModelLibrary loaded;
  std::string why;
  ASSERT_TRUE(loaded.OpenRequested(QV_MODEL_LIBRARY, why)) << why;
  const long before = qv::LiveBlocks();
  int failures = 0;
  bool completed = false;
  for (long n = 1; n < 20000 && !completed; ++n) {
    std::vector<std::string> out;
    std::string error;
    qv::FailAllocationAt(n);
    const int code = qvhost::DescribeCommand(options, out, error);
    const bool injected = qv::InjectedFailureHappened();
    qv::FailAllocationAt(0);
    qv::TakeFailure();
    EXPECT_EQ(qv::LiveBlocks(), before) << "allocation " << n;
    if (!injected) {
      EXPECT_EQ(code, qvhost::kExitOk) << error;
      completed = true;
    } else {
      EXPECT_TRUE(code == qvhost::kExitOk || code == qvhost::kExitFailure) << "allocation " << n << ": " << error;
      if (code == qvhost::kExitFailure) ++failures;
    }
  }
  EXPECT_TRUE(completed);
  EXPECT_GT(failures, 0);
  qv::Flowsheet::Instance().Reset();
}

// The description a user sees: a dynamic vessel with fire calculations has one property and one
// fire-load submodel, the default vessel one instantaneous property submodel only.
TEST(Tarvo3Describe, UserModeOutranksTheModelsAssignment) {
  struct DescribeCase {
    Pairs sets;
    std::vector<std::string> present, absent;
  };
  const DescribeCase cases[] = {
      {{{"MODE", "Dynamic"}, {"DOFIRECALCS", "true"}},
       {"value MODE = \"Dynamic\"", "value PTARVO3_DYN(1).", "value FIRELOADS(1).FIRESTANDARD = \"API-521\""},
       {"value PTARVO3_INSTANT(1).", "value RARRAY("}},
      {{},
       {"value MODE = \"Instantaneous\"", "value PTARVO3_INSTANT(1)."},
       {"value PTARVO3_DYN(1).", "value FIRELOADS(1).", "value RARRAY("}},
  };
  for (const DescribeCase& c : cases) {
    qvhost::Options options;
    options.model = "Tarvo3";
    options.library = QV_MODEL_LIBRARY;
    options.sets = c.sets;
    std::vector<std::string> out;
    std::string error;
    ASSERT_EQ(qvhost::DescribeCommand(options, out, error), qvhost::kExitOk) << error;
    const auto has = [&out](const std::string& prefix) {
      return std::any_of(out.begin(), out.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    };
    for (const std::string& p : c.present) EXPECT_TRUE(has(p)) << p;
    for (const std::string& p : c.absent) EXPECT_FALSE(has(p)) << p;
    qv::Flowsheet::Instance().Reset();
  }
}

}  // namespace
