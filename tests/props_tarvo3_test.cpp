// The property-flash submodel's frame: its members in registration order, its array sizes, and
// the values, levels and statement numbers of its assignments, also as the options and the key
// components the user gives change them.
#include <algorithm>
#include <map>
#include <string>

#include "submodel_fixture.h"

namespace {

constexpr const char* kModel = "PROPS_TARVO3";

class PropsTarvo3Test : public SubmodelTest {};

TEST_F(PropsTarvo3Test, RegistersItsMembersInOrderWithTheGeneratedIndexSetBeforeItsArray) {
  QV_ModelType* m = Start(kModel);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(MemberNames(*m),
            "GLOBALFLASHBASIS GLOBALFLASHSMOOTHTOL GLOBALLLSTABILITYCHECK GLOBALPROPDAMPING GLOBALPROPMODE "
            "P_MAX P_MIN T_MAX T_MIN PROPMODE EFFTYPE FLASHBASIS RIGOR PROPDAMPING FLASHSMOOTHTOL "
            "LLSTABILITYCHECK KEYCOMPS QV_KEYCOMPSA_SET1 KEYCOMPSA LIQIDMETHOD VALIDPHASES T P X1 X2 Y Z "
            "LF1 LF2 VF VFR H HL1 HL2 HV RHOL1 RHOL2 RHOV MWL1 MWL2 MWV EFF1 EFF2 YIN RESID K1 K2 RHOML1 "
            "RHOML2 LOCK1 LOCK2 VFACTOR L1FACTOR L2FACTOR ZFACTOR DSID POLYMERPROP SEGMENTS ZMOMC SFLOWC "
            "SMOMC");
  EXPECT_EQ(MemberKinds(*m), (std::map<std::string, int>{
                       {"global", 9}, {"parameter", 10}, {"set", 3}, {"array", 12}, {"variable", 27}}));
  ASSERT_NE(m->FindProperty("GLOBALLLSTABILITYCHECK"), nullptr);
  EXPECT_STREQ(m->FindProperty("GLOBALLLSTABILITYCHECK")->Description(),
               "Check for liquid-liquid stability - requires tearing = Update");
  EXPECT_STREQ(m->FindProperty("KEYCOMPS")->Description(), "Key components");
  for (const char* undescribed : {"RIGOR", "QV_KEYCOMPSA_SET1", "KEYCOMPSA", "T", "SMOMC"})
    EXPECT_EQ(m->FindProperty(undescribed)->Description(), nullptr) << undescribed;
}

// Every statement, run directly with level 4 and context 9, over the components WATER, TOLUENE
// and NITROGEN; array statements are checked on one element each.
TEST_F(PropsTarvo3Test, EveryStatementCarriesItsValueLevelAndNumber) {
  QV_ModelType* m = Start(kModel);
  ASSERT_NE(m, nullptr);
  m->SetDims();
  EXPECT_EQ(m->ExecuteAssignments(4, 9), 0);
  const double third = 1.0 / 3.0;
  const StatementCase cases[] = {
      {"GLOBALFLASHBASIS", Attr::Value, KXValue("Equation"), 1},
      {"GLOBALFLASHSMOOTHTOL", Attr::Value, KXValue(1e-06), 2},
      {"GLOBALLLSTABILITYCHECK", Attr::Value, KXValue("On"), 3},
      {"GLOBALPROPDAMPING", Attr::Value, KXValue("Off"), 4},
      {"GLOBALPROPMODE", Attr::Value, KXValue("Rigorous"), 5},
      {"P_MAX", Attr::Value, KXValue(500.0), 6},
      {"P_MIN", Attr::Value, KXValue(1e-05), 7},
      {"T_MAX", Attr::Value, KXValue(9726.85), 8},
      {"T_MIN", Attr::Value, KXValue(-253.15), 9},
      {"QV_KEYCOMPSA_SET1", Attr::Value, QV_StrSetValue(), 10},
      {"PROPMODE", Attr::Value, KXValue("Rigorous"), 11},
      {"EFFTYPE", Attr::Value, KXValue("Vaporization"), 12},
      {"FLASHBASIS", Attr::Value, KXValue("Equation"), 13},
      {"RIGOR", Attr::Value, KXValue("FULL"), 14},
      {"PROPDAMPING", Attr::Value, KXValue("Off"), 15},
      {"FLASHSMOOTHTOL", Attr::Value, KXValue(1e-06), 16},
      {"LLSTABILITYCHECK", Attr::Value, KXValue("On"), 17},
      {"KEYCOMPS", Attr::Value, QV_StrSetValue(), 18},
      {"VALIDPHASES", Attr::Value, KXValue("Vapor-Liquid-Liquid"), 20},
      {"T", Attr::Lower, KXValue(-253.15), 21},
      {"T", Attr::Upper, KXValue(9726.85), 22},
      {"P", Attr::Lower, KXValue(1e-05), 23},
      {"P", Attr::Upper, KXValue(500.0), 24},
      {"X1(WATER)", Attr::Value, KXValue(third), 25},
      {"X2(TOLUENE)", Attr::Value, KXValue(third), 26},
      {"Y(NITROGEN)", Attr::Value, KXValue(third), 27},
      {"Z(WATER)", Attr::Value, KXValue(third), 28},
      {"VFR", Attr::Lower, KXValue(-1.0), 29},
      {"VFR", Attr::Upper, KXValue(1001.0), 30},
      {"EFF1(TOLUENE)", Attr::Spec, KXValue(QV_SPEC_FIXED), 31},
      {"EFF1(TOLUENE)", Attr::Value, KXValue(1.0), 32},
      {"EFF2(NITROGEN)", Attr::Spec, KXValue(QV_SPEC_FIXED), 33},
      {"EFF2(NITROGEN)", Attr::Value, KXValue(1.0), 34},
      {"RESID(WATER)", Attr::Spec, KXValue(QV_SPEC_FIXED), 35},
      {"RESID(WATER)", Attr::Value, KXValue(0.0), 36},
      {"POLYMERPROP", Attr::Value, KXValue("No"), 37},
  };
  for (const StatementCase& c : cases) ExpectRecord(c, 4, 9);
  // Members without a statement keep their type's default.
  for (const char* untouched : {"LIQIDMETHOD", "SEGMENTS", "LF1", "YIN(WATER)", "K1(WATER)", "SMOMC"})
    EXPECT_TRUE(Holder(untouched)->IsDefaultAssignment()) << untouched;
  // The other phase fractions keep their type's bounds.
  EXPECT_EQ(Attribute("VF", Attr::Lower)->Record(), nullptr);
}

// The user's values for globals and options reach the statements that read them; the host runs
// the model at level 0 and context 0.
TEST_F(PropsTarvo3Test, OptionsReachTheStatementsThatReadThem) {
  ExpectOptionCases(kModel, {
      {"the property mode follows its global without polymer properties",
       {{"GLOBALPROPMODE", "Local"}, {"POLYMERPROP", "No"}},
       {"PROPMODE", Attr::Value, KXValue("Local"), 11}},
      {"polymer properties (any letter case) force the rigorous mode after the global's",
       {{"GLOBALPROPMODE", "Local"}, {"POLYMERPROP", "yes"}},
       {"PROPMODE", Attr::Value, KXValue("Rigorous"), 38}},
      {"the flash basis follows its global",
       {{"GLOBALFLASHBASIS", "ProcedurePH"}},
       {"FLASHBASIS", Attr::Value, KXValue("ProcedurePH"), 13}},
      {"the smoothing tolerance follows its global",
       {{"GLOBALFLASHSMOOTHTOL", "0.001"}},
       {"FLASHSMOOTHTOL", Attr::Value, KXValue(0.001), 16}},
      {"damping and the stability check follow their globals",
       {{"GLOBALPROPDAMPING", "On"}, {"GLOBALLLSTABILITYCHECK", "Off"}},
       {"LLSTABILITYCHECK", Attr::Value, KXValue("Off"), 17}},
      {"the temperature bounds follow the flowsheet limits",
       {{"T_MIN", "-40"}},
       {"T", Attr::Lower, KXValue(-40.0), 21}},
      {"the pressure bounds follow the flowsheet limits",
       {{"P_MAX", "80"}},
       {"P", Attr::Upper, KXValue(80.0), 24}},
      {"the key components become the index set",
       {{"KEYCOMPS", "{\"TOLUENE\", \"WATER\"}"}},
       {"QV_KEYCOMPSA_SET1", Attr::Value, QV_StrSetValue("TOLUENE\"WATER\""), 10}},
      {"each key component names itself",
       {{"KEYCOMPS", "{\"TOLUENE\", \"WATER\"}"}},
       {"KEYCOMPSA(TOLUENE)", Attr::Value, KXValue("TOLUENE"), 19}},
  });
}

TEST_F(PropsTarvo3Test, CompositionsShareOutOverTheComponentsAndAnEmptyListAssignsNone) {
  qv::Flowsheet::Instance().SetComponents({"WATER", "TOLUENE"});
  Run(kModel);
  for (const char* x : {"X1(WATER)", "X2(TOLUENE)", "Y(WATER)", "Z(TOLUENE)"})
    EXPECT_EQ(Holder(x)->CurrentValue(), KXValue(0.5)) << x;
  EXPECT_EQ(Holder("EFF1(NITROGEN)"), nullptr);

  session_.reset();
  qv::Flowsheet::Instance().SetComponents({});
  QV_ModelType* m = Run(kModel);
  for (const char* array : {"X1", "EFF1", "RESID", "K2"}) EXPECT_EQ(session_->Find(array)->ChildCount(), 0u) << array;
  EXPECT_STREQ(Holder("POLYMERPROP")->CurrentValue().Str(), "No");  // the statements after them ran
  EXPECT_NE(m, nullptr);
}

// The key-component array follows the index set: elements come with the key components and go
// with them, across assignment cycles of one model.
TEST_F(PropsTarvo3Test, KeyComponentArrayFollowsTheKeyComponents) {
  QV_ModelType* m = Start(kModel);
  ASSERT_NE(m, nullptr);
  QV_VarParam* keys = Holder("KEYCOMPS");
  ASSERT_NE(keys, nullptr);
  ASSERT_EQ(keys->VALUE().AssignUser(QV_StrSetValue("WATER\"NITROGEN\"")), QV_ASSIGN_OK);
  m->SetDims();
  m->ExecuteAssignments(0, 0);
  ASSERT_NE(Holder("KEYCOMPSA(NITROGEN)"), nullptr);
  EXPECT_STREQ(Holder("KEYCOMPSA(NITROGEN)")->CurrentValue().Str(), "NITROGEN");

  keys->VALUE().ClearUser();
  m->SetDims();
  m->ExecuteAssignments(0, 0);
  EXPECT_EQ(Holder("QV_KEYCOMPSA_SET1")->CurrentValue(), QV_StrSetValue());
  EXPECT_EQ(session_->Find("KEYCOMPSA")->ChildCount(), 0u);
}

TEST_F(PropsTarvo3Test, DescribeShowsMembersAndValues) {
  const std::vector<std::string> out = Describe(kModel, {"WATER", "TOLUENE"});
  const char* const expected[] = {
      "member 1 GLOBALFLASHBASIS global QV_Global<QV_FLASHMODE> \"Global flash calculation method\"",
      "member 18 QV_KEYCOMPSA_SET1 set QV_STRINGSET",
      "member 19 KEYCOMPSA array QV_ARRAY_S<QV_STRINGPARAMETER, QV_STRINGPARAMETER>",
      "member 20 LIQIDMETHOD parameter QV_LIQIDMETHODPARAM \"Liquid phase identification method\"",
      "value GLOBALPROPMODE = \"Rigorous\"",
      "value QV_KEYCOMPSA_SET1 = {}",
      "value LIQIDMETHOD = \"Density\"",
      "value VALIDPHASES = \"Vapor-Liquid-Liquid\"",
      "value VFR = 0.5 free [-1.0, 1001.0]",
      "value EFF2(TOLUENE) = 1.0 fixed [0.0, 500.0]",
      "value RESID(WATER) = 0.0 fixed [-1e+30, 1e+30]",
      "summary members 61 equations 33 groups 3 nonzeros 234",
  };
  for (const char* line : expected) EXPECT_NE(std::find(out.begin(), out.end(), line), out.end()) << line;
  EXPECT_EQ(CountPrefixed(out, "member "), 61);
  // 49 scalars and ten arrays over the two components; no key components and no segments.
  EXPECT_EQ(CountPrefixed(out, "value "), 49 + 10 * 2);
}

}  // namespace
