// The fire-load submodel's frame: its members in registration order, its array size, and the
// values, levels and statement numbers of its assignments, also as the reaction counts, limits
// and the component list the user gives change them.
#include <algorithm>
#include <map>
#include <string>

#include "qormexp/memory.h"
#include "submodel_fixture.h"

namespace {

// These tests drive one model through the fixture at three depths. Start hands back the bare
// model, whose members and statements are checked directly; Run executes it with the user's
// values; Describe checks the text the host prints. Expected statements are rows of member,
// attribute, value and statement number, so a statement added or moved in the model shifts the
// numbers after it in both tables. The component list is flowsheet state shared through a
// singleton, and it decides which elements Y has and what each one gets.
constexpr const char* kModel = "FIRECALCS";

// Adds nothing to the shared fixture and only gives these tests their own suite name. Each TEST_F
// gets a fresh fixture object, so session_ does not carry over from one test to the next.
class FirecalcsTest : public SubmodelTest {};

TEST_F(FirecalcsTest, RegistersItsMembersInDeclarationOrder) {
  QV_ModelType* m = Start(kModel);
  ASSERT_NE(m, nullptr);
  // The names are compared as one string, so order counts as well as presence. Adjacent literals
  // are joined by the compiler, which is why each piece but the last ends in a blank. The order is
  // visible to users too: TAMB is 25th here and "member 25" in the describe output.
  EXPECT_EQ(MemberNames(*m),
            "BARM3_TO_GJ C_TO_K DEL_PL DEL_PU DEL_VL DEL_VU DELTA_T EPS F_MAX G GJ_TO_KJ GLOBALLIQHEAD "
            "GLOBALPDRIVEN GLOBALRFLOW HR_TO_S KW_TO_GJ_HR N_M2_TO_BAR ONE P_MAX P_MIN PI STRAVAIL T_MAX T_MIN "
            "TAMB V_HEEL WATERID ZERO MJ_TO_GJ DEL_VL1 DEL_VL2 ISEXPORTEDSSMODEL PHASEVOLSPEC FRAC_MIN INERT "
            "CONVERGED NURID NRUTOT NRID UREACTIONS NRTYPE NURTYPE DISABLEREACS FIRESTANDARD ELEVATION "
            "ENVFACTOR DRAINFACTOR FACTOR INSULCREDIT DRAINCREDIT WATERSPRAYCREDIT PORTABLETANK "
            "REFRIGERATEDTANK WETTEDAREA HEATLOAD ORIENTATION H_TYPE D_TANK L_TANK LEVEL FIRELEVEL AWETTED "
            "AFIRE DESIGNP DISCHARGEAREACALC PSET POVERALLOW DISCHARGE_COEFFICIENT CAPACITYFACTOR C T TR PAMB "
            "P1 ZC MW Y WFLOW FV ADISCHARGE");
  // The kinds add up to 28 + 21 + 3 + 1 + 27 = 80, the member total the describe test expects. A
  // new member therefore changes the name list, one of these counts and that total together.
  EXPECT_EQ(MemberKinds(*m), (std::map<std::string, int>{
                       {"global", 28}, {"parameter", 21}, {"set", 3}, {"array", 1}, {"variable", 27}}));
  // Descriptions are registered exactly as written, leading blank and spelling included.
  EXPECT_STREQ(m->FindProperty("C")->Description(), " Coefficient - expression of specific heats ratio");
  EXPECT_STREQ(m->FindProperty("TR")->Description(), "Temperautre in degrees R for discharge area calculation");
  EXPECT_STREQ(m->FindProperty("TAMB")->Description(), "Ambient Temperature");
  // A member without a description must give a null pointer, not an empty string.
  for (const char* undescribed : {"BARM3_TO_GJ", "ZERO", "MJ_TO_GJ", "UREACTIONS", "DISCHARGEAREACALC"})
    EXPECT_EQ(m->FindProperty(undescribed)->Description(), nullptr) << undescribed;
  // The links reach flowsheet objects of the kinds they name.
  for (const char* variable : {"TAMB"}) EXPECT_NE(dynamic_cast<QV_Variable*>(Holder(variable)), nullptr);
  // The kind has to suit what the statement assigns: statement 22 gives STRAVAIL a set of three
  // strings, and statement 13 gives GLOBALPDRIVEN a logical false.
  EXPECT_EQ(Holder("STRAVAIL")->valueKind(), QV_VarParam::StringSetKind);
  EXPECT_EQ(Holder("GLOBALPDRIVEN")->valueKind(), QV_VarParam::LogicalKind);
}

// Every statement, run directly with level -2 and context 3, over the components WATER, TOLUENE
// and NITROGEN.
TEST_F(FirecalcsTest, EveryStatementCarriesItsValueLevelAndNumber) {
  QV_ModelType* m = Start(kModel);
  ASSERT_NE(m, nullptr);
  // The dimensions come before the assignments because statement 63 writes to elements of Y, one
  // for each component.
  m->SetDims();
  EXPECT_EQ(m->ExecuteAssignments(-2, 3), 0);
  // With three components each share is 1/3. Both Y rows in the table carry number 63, since a
  // single statement fills all the elements.
  const double third = 1.0 / 3.0;
  const StatementCase cases[] = {
      {"BARM3_TO_GJ", Attr::Value, KXValue(0.0001), 1},
      {"C_TO_K", Attr::Value, KXValue(273.15), 2},
      {"DEL_PL", Attr::Value, KXValue(0.0001), 3},
      {"DEL_PU", Attr::Value, KXValue(5.0), 4},
      {"DEL_VL", Attr::Value, KXValue(-0.005), 5},
      {"DEL_VU", Attr::Value, KXValue(-0.005), 6},
      {"DELTA_T", Attr::Value, KXValue(5.0), 7},
      {"EPS", Attr::Value, KXValue(1e-05), 8},
      {"F_MAX", Attr::Value, KXValue(1000000.0), 9},
      {"G", Attr::Value, KXValue(9.80665), 10},
      {"GJ_TO_KJ", Attr::Value, KXValue(1000000.0), 11},
      {"GLOBALLIQHEAD", Attr::Value, KXValue("No"), 12},
      {"GLOBALPDRIVEN", Attr::Value, KXValue(false), 13},
      {"GLOBALRFLOW", Attr::Value, KXValue(false), 14},
      {"HR_TO_S", Attr::Value, KXValue(3600.0), 15},
      {"KW_TO_GJ_HR", Attr::Value, KXValue(0.0036), 16},
      {"N_M2_TO_BAR", Attr::Value, KXValue(1e-05), 17},
      {"ONE", Attr::Value, KXValue(1.0), 18},
      {"P_MAX", Attr::Value, KXValue(500.0), 19},
      {"P_MIN", Attr::Value, KXValue(1e-05), 20},
      {"PI", Attr::Value, KXValue(3.141593), 21},
      {"STRAVAIL", Attr::Value, QV_StrSetValue("Liquid\"Solid\"Vapor\""), 22},
      {"T_MAX", Attr::Value, KXValue(9726.85), 23},
      {"T_MIN", Attr::Value, KXValue(-253.15), 24},
      {"TAMB", Attr::Value, KXValue(10.0), 25},
      {"TAMB", Attr::Spec, KXValue(QV_SPEC_FIXED), 26},
      {"V_HEEL", Attr::Value, KXValue(-0.001), 27},
      {"WATERID", Attr::Value, KXValue("Water"), 28},
      {"ZERO", Attr::Value, KXValue(0.0), 29},
      {"MJ_TO_GJ", Attr::Value, KXValue(0.001), 30},
      {"DEL_VL1", Attr::Value, KXValue(-0.005), 31},
      {"DEL_VL2", Attr::Value, KXValue(-0.005), 32},
      {"ISEXPORTEDSSMODEL", Attr::Value, KXValue("No"), 33},
      {"PHASEVOLSPEC", Attr::Value, KXValue("No"), 34},
      {"FRAC_MIN", Attr::Value, KXValue(0.0001), 35},
      {"INERT", Attr::Value, KXValue(""), 36},
      {"CONVERGED", Attr::Value, KXValue("No"), 37},
      {"NURID", Attr::Value, KXValue(0), 38},
      {"NRUTOT", Attr::Value, KXValue(0), 39},
      {"NRID", Attr::Value, KXValue(0), 40},
      {"UREACTIONS", Attr::Value, QV_IntSetValue(), 41},
      {"NRTYPE", Attr::Value, QV_IntSetValue(), 42},
      {"NURTYPE", Attr::Value, QV_IntSetValue(), 43},
      {"DISABLEREACS", Attr::Value, KXValue("No"), 44},
      {"ENVFACTOR", Attr::Value, KXValue(1.0), 45},
      {"DRAINFACTOR", Attr::Value, KXValue(1.0), 46},
      {"FACTOR", Attr::Value, KXValue(1.0), 47},
      {"INSULCREDIT", Attr::Value, KXValue("No"), 48},
      {"DRAINCREDIT", Attr::Value, KXValue("No"), 49},
      {"WATERSPRAYCREDIT", Attr::Value, KXValue("No"), 50},
      {"PORTABLETANK", Attr::Value, KXValue("No"), 51},
      {"REFRIGERATEDTANK", Attr::Value, KXValue("No"), 52},
      {"ORIENTATION", Attr::Value, KXValue("Vertical"), 53},
      {"H_TYPE", Attr::Value, KXValue("Elliptical"), 54},
      {"DESIGNP", Attr::Value, KXValue(1.0), 55},
      {"DISCHARGE_COEFFICIENT", Attr::Value, KXValue(0.975), 56},
      {"DISCHARGE_COEFFICIENT", Attr::Spec, KXValue(QV_SPEC_FIXED), 57},
      {"T", Attr::Upper, KXValue(9726.85), 58},
      {"T", Attr::Lower, KXValue(-253.15), 59},
      {"PAMB", Attr::Value, KXValue(1.01325), 60},
      {"PAMB", Attr::Spec, KXValue(QV_SPEC_FIXED), 61},
      {"ZC", Attr::Value, KXValue(1.0), 62},
      {"Y(WATER)", Attr::Value, KXValue(third), 63},
      {"Y(NITROGEN)", Attr::Value, KXValue(third), 63},
  };
  // The level and context must be the same pair that was passed to ExecuteAssignments above, as
  // the record is checked against them.
  for (const StatementCase& c : cases) ExpectRecord(c, -2, 3);
  // Members without a statement keep their type's default; the fire standard among them.
  for (const char* untouched : {"FIRESTANDARD", "DISCHARGEAREACALC", "ELEVATION", "HEATLOAD", "T", "ADISCHARGE"})
    EXPECT_TRUE(Holder(untouched)->IsDefaultAssignment()) << untouched;
}

// The user's values reach the statements that read them; the host runs the model at level 0.
TEST_F(FirecalcsTest, ValuesReachTheStatementsThatReadThem) {
  // Each case gives a label, the values the user sets and the one statement expected to change.
  // Some effects pass through an earlier statement: NURID = 2 makes NRID 2 at statement 40, and
  // statement 42 then builds NRTYPE as 1 to 2. With the default count of 0 the same sets are
  // empty.
  ExpectOptionCases(kModel, {
      {"the user reactions run from 1 to their total",
       {{"NRUTOT", "3"}},
       {"UREACTIONS", Attr::Value, QV_IntSetValue(1, 3), 41}},
      {"the reaction IDs follow the user reaction IDs, not the total",
       {{"NURID", "2"}, {"NRUTOT", "5"}},
       {"NRID", Attr::Value, KXValue(2), 40}},
      {"the reaction types run over the reaction IDs",
       {{"NURID", "2"}},
       {"NRTYPE", Attr::Value, QV_IntSetValue(1, 2), 42}},
      {"the user reaction types run over the user reaction IDs",
       {{"NURID", "2"}},
       {"NURTYPE", Attr::Value, QV_IntSetValue(1, 2), 43}},
      {"both volume limits follow the global's",
       {{"DEL_VL", "-0.01"}},
       {"DEL_VL2", Attr::Value, KXValue(-0.01), 32}},
      {"the temperature bounds follow the flowsheet limits",
       {{"T_MAX", "600"}},
       {"T", Attr::Upper, KXValue(600.0), 58}},
  });
}

TEST_F(FirecalcsTest, VapourFractionSharesOutOverTheComponentsAndAnEmptyListAssignsNone) {
  qv::Flowsheet::Instance().SetComponents({"WATER", "TOLUENE"});
  Run(kModel);
  // Two components give 1/2, which a double holds exactly, so plain equality is enough.
  EXPECT_EQ(Holder("Y(WATER)")->CurrentValue(), KXValue(0.5));
  EXPECT_EQ(Holder("Y(TOLUENE)")->CurrentValue(), KXValue(0.5));

  // The first session is dropped before the component list changes, so the second run starts
  // without the elements made for WATER and TOLUENE.
  session_.reset();
  qv::Flowsheet::Instance().SetComponents({});
  Run(kModel);
  // Y itself is still found and merely has no elements.
  EXPECT_EQ(session_->Find("Y")->ChildCount(), 0u);
  EXPECT_EQ(Holder("ZC")->CurrentValue(), KXValue(1.0));  // the statements before it ran
}

// A value from outside the model outranks its own statements: the credits and the fire standard
// stay as given, and the statements after them still run.
TEST_F(FirecalcsTest, GivenCreditsAndStandardOutrankTheDefaults) {
  // INSULCREDIT and ORIENTATION compete with statements 48 and 53, while FIRESTANDARD has no
  // statement and replaces only its type's default, API-521. DRAINCREDIT and H_TYPE are not given,
  // so they show that statements 49 and 54, right after the overridden ones, still assign.
  Run(kModel, {{"INSULCREDIT", "Yes"}, {"FIRESTANDARD", "NFPA-30"}, {"ORIENTATION", "Horizontal"}});
  EXPECT_STREQ(Holder("INSULCREDIT")->CurrentValue().Str(), "Yes");
  EXPECT_STREQ(Holder("DRAINCREDIT")->CurrentValue().Str(), "No");
  EXPECT_STREQ(Holder("FIRESTANDARD")->CurrentValue().Str(), "NFPA-30");
  EXPECT_STREQ(Holder("ORIENTATION")->CurrentValue().Str(), "Horizontal");
  EXPECT_STREQ(Holder("H_TYPE")->CurrentValue().Str(), "Elliptical");
}

// A reaction count too large for an index set stops the run with a message instead of taking
// the machine's memory; nothing leaks.
TEST_F(FirecalcsTest, AnImpossibleReactionCountIsAFailureNamingTheRange) {
  const long before = qv::LiveBlocks();
  // The two counts fail at different statements: NRUTOT is the upper end of UREACTIONS at 41,
  // while NURID reaches NRTYPE at 42 by way of NRID. 2147483647 is also the largest signed 32-bit
  // integer, so a loop running up to and including it could not step past its end.
  for (const char* count : {"NRUTOT=2000000000", "NURID=2147483647"}) {
    const std::string text = count;
    const std::string name = text.substr(0, text.find('='));
    qvhost::Options options;
    options.model = kModel;
    options.library = QV_MODEL_LIBRARY;
    options.sets = {{name, text.substr(name.size() + 1)}};
    std::vector<std::string> out;
    std::string error;
    // Code 1 is a run that failed; usage errors such as an unknown model or path return 2.
    EXPECT_EQ(qvhost::DescribeCommand(options, out, error), 1) << count;
    // The text stops after "1 to " because the upper end differs between the two counts.
    EXPECT_NE(error.find("ExecuteAssignments of FIRECALCS: integer range 1 to "), std::string::npos) << error;
    // The count of live blocks must be back at its starting value after each failure, so whatever
    // was built before the statement failed has to be released on the error path too.
    EXPECT_EQ(qv::LiveBlocks(), before) << count;
  }
}

TEST_F(FirecalcsTest, DescribeShowsMembersAndValues) {
  // A single component keeps the output small and makes the share 1/1, hence Y(WATER) = 1.0 below.
  const std::vector<std::string> out = Describe(kModel, {"WATER"});
  const char* const expected[] = {
      "member 25 TAMB global QV_Global<QV_TEMPERATURE> \"Ambient Temperature\"",
      "member 44 FIRESTANDARD parameter QV_FIRESTANDARDTYPE_FIRECALCS \"API/NFPA fire Standard\"",
      "member 70 C variable QV_REALVARIABLE \" Coefficient - expression of specific heats ratio\"",
      "member 77 Y array QV_ARRAY_S<QV_MOLEFRACTION, QV_MOLEFRACTION> \"Fire Vapor fraction\"",
      "value STRAVAIL = {\"Liquid\", \"Solid\", \"Vapor\"}",
      "value UREACTIONS = {}",
      "value FIRESTANDARD = \"API-521\"",
      "value DISCHARGEAREACALC = false",
      "value DISCHARGE_COEFFICIENT = 0.975 fixed [0.0, 1.0]",
      "value Y(WATER) = 1.0 free [0.0, 1.0]",
      "summary members 80 equations 5 groups 2 nonzeros 44",
  };
  // Whole lines are compared, including quotes, limits and the leading blank in the description of
  // C, but their order in the output is not checked.
  for (const char* line : expected) EXPECT_NE(std::find(out.begin(), out.end(), line), out.end()) << line;
  EXPECT_EQ(CountPrefixed(out, "member "), 80);
  // Y is one of the 80 members but prints a line per element instead of one of its own. With two
  // components the total would be 79 + 2.
  EXPECT_EQ(CountPrefixed(out, "value "), 79 + 1);  // 79 scalars and Y over the one component
}

}  // namespace
