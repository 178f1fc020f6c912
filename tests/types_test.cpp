// The type classes as the host reaches them through the loaded library: every class's defaults
// against its row, records shared through derivation and built once, the construct flag, option
// values checked against their lists, and `qvhost types`.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/commands.h"
#include "host/type_catalogue.h"
#include "library_fixture.h"
#include "qormexp/varparam.h"

namespace {

// Tables in this file state what the type classes should answer, and the tests walk them, creating
// objects through TypeCatalogue and calling the QV_Default hooks on them. A hook's QV_Value is
// checked by content against its row, and by address where the question is whether two classes or
// two objects share one record. The tables run in catalogue order, because ExpectedOrder joins
// them and the tests compare that list index by index. Later tests cover the construct flag,
// assignments to options, the types and describe commands, and failed allocations. This constant
// marks a bound with no record of its own; being NaN it must be tested with std::isnan, since it
// compares unequal even to itself.
constexpr double kFramework = std::numeric_limits<double>::quiet_NaN();

// A real variable type. A null quantity or unit, a NaN bound or a column/row of -1 is left to the
// framework. `inherited` lists the records the type takes from its base type: v(alue), l(ower),
// u(pper), q(uantity), (u)n(it).
struct RealTypeCase {
  // Passed to Create as the lookup name and expected back from ClassName, so the spelling must
  // match exactly.
  const char* type;
  const char* base;  // "" for a type on the framework's real variable
  // Compared with == and no tolerance, so a literal here must convert to the very double the class
  // holds.
  double value, lower, upper;
  const char* quantity;
  const char* unit;
  // A -1 and a 0 both come back from QV_PQCol and QV_PQRow as 0. The difference shows in the
  // printed line: QV_MOLWEIGHT, with an explicit 0, prints "column=0 row=0", while QV_FRACTION,
  // with -1, prints neither.
  int column, row;
  // Leaving a letter out claims that the type does not share that record with its base: it either
  // has its own or answers null. Column and row have no letter, as they are plain numbers and not
  // records.
  const char* inherited;
};

// A derived row states its full values even where they are inherited, so the content and the
// sharing are checked separately. QV_DENS_MOL_VAP takes its lower bound 1e-30 from QV_DENS_MOL but
// owns 0.01 and 250, hence "lqn"; QV_FLOW_MASS_LIQ repeats its base's 1000, 0 and 1e10 in records
// of its own, hence just "qn".
const RealTypeCase kRealTypes[] = {
    {"QV_AREA", "", 1, 0, 1e6, "Area", "m2", 1, 1, ""},
    {"QV_COMPONENTATTRIBUTE", "", 1e35, kFramework, kFramework, nullptr, nullptr, -1, -1, ""},
    {"QV_CP_MASS", "", 1, 0.1, 10, "MassHeatCapacity", "kJ/kg/K", 6, 49, ""},
    {"QV_DENS_MASS", "", 1000, 1e-30, 5e7, "MassDensity", "kg/m3", 1, 3, ""},
    {"QV_DENS_MASS_LIQ", "QV_DENS_MASS", 1000, 1e-30, 5e7, "MassDensity", "kg/m3", 1, 3, "vluqn"},
    {"QV_DENS_MOL", "", 20, 1e-30, 5000, "MolarDensity", "kmol/m3", 1, 37, ""},
    {"QV_DENS_MOL_LIQ", "QV_DENS_MOL", 20, 0.001, 5000, "MolarDensity", "kmol/m3", 1, 37, "vuqn"},
    {"QV_DENS_MOL_VAP", "QV_DENS_MOL", 0.01, 1e-30, 250, "MolarDensity", "kmol/m3", 1, 37, "lqn"},
    {"QV_ENTHFLOW", "", 1, -1e5, 1e5, "HeatFlow", "GJ/hr", 5, 13, ""},
    {"QV_ENTH_MASS", "", 0.5, -1000, 1000, "MassEnthalpy", "MJ/kg", 10, 40, ""},
    {"QV_ENTH_MOL", "", 0.05, -1000, 1000, "MolarEnthalpy", "GJ/kmol", 11, 39, ""},
    {"QV_ENTH_MOL_LIQ", "QV_ENTH_MOL", 0.025, -1000, 1000, "MolarEnthalpy", "GJ/kmol", 11, 39, "qn"},
    {"QV_ENTH_MOL_VAP", "QV_ENTH_MOL", 0.06, -1000, 1000, "MolarEnthalpy", "GJ/kmol", 11, 39, "qn"},
    {"QV_FLOW_MASS", "", 1000, 0, 1e10, "MassFlow", "kg/hr", 3, 10, ""},
    {"QV_FLOW_MASS_LIQ", "QV_FLOW_MASS", 1000, 0, 1e10, "MassFlow", "kg/hr", 3, 10, "qn"},
    {"QV_FLOW_MOL", "", 10, 0, 1e10, "MoleFlow", "kmol/hr", 3, 11, ""},
    {"QV_FLOW_MOL_LIQ", "QV_FLOW_MOL", 10, 0, 1e10, "MoleFlow", "kmol/hr", 3, 11, "qn"},
    {"QV_FLOW_MOL_VAP", "QV_FLOW_MOL", 10, 0, 1e10, "MoleFlow", "kmol/hr", 3, 11, "qn"},
    {"QV_FRACTION", "", 0.5, 0, 1, nullptr, nullptr, -1, -1, ""},
    {"QV_HEAT_TRANS_COEFF", "", 1, 0, 1000, "HeatTransferCoeff", "kW/m2/K", 7, 16, ""},
    {"QV_HOLDUP_HEAT", "", 1, -1e10, 1e10, "Energy", "GJ", 7, 5, ""},
    {"QV_HOLDUP_MASS", "", 2.5, 0, 1e10, "Mass", "kg", 1, 18, ""},
    {"QV_HOLDUP_MOL", "", 2.5, 0, 1e10, "Moles", "kmol", 1, 51, ""},
    {"QV_HOLDUP_MOL_LIQ", "QV_HOLDUP_MOL", 2.5, 0, 1e10, "Moles", "kmol", 1, 51, "qn"},
    {"QV_HOLDUP_MOL_VAP", "QV_HOLDUP_MOL", 2.5, 0, 1e10, "Moles", "kmol", 1, 51, "qn"},
    {"QV_HT_COEF_AREA", "", 10, 1e-20, 1e6, "HTCoeffArea", "kW/K", 8, 50, ""},
    {"QV_K_VALUE", "", 1, 1e-14, 1e30, nullptr, nullptr, -1, -1, ""},
    {"QV_LENGTH", "", 1, 0, 5e6, "Length", "m", 1, 17, ""},
    {"QV_LIQFRACTION", "QV_FRACTION", 0.5, 0, 1, "MoleFraction", "kmol/kmol", 1, 85, "vlu"},
    {"QV_MASS", "", 10, 0, 1e10, "Mass", "kg", 1, 18, ""},
    {"QV_MASSFRACTION", "QV_FRACTION", 0.5, 0, 1, "MassFraction", "kg/kg", 1, 85, "vlu"},
    {"QV_MOLEFRACTION", "QV_FRACTION", 0.5, 0, 1, "MoleFraction", "kmol/kmol", 1, 85, "vlu"},
    {"QV_MOLWEIGHT", "", 75, 1e-5, 1e10, "MolarWeight", "kg/kmol", 0, 0, ""},
    {"QV_NOTYPE", "", 1, -1e30, 1e30, nullptr, nullptr, -1, -1, ""},
    {"QV_PHASEFACTOR", "", 0, 0, 1, nullptr, nullptr, -1, -1, ""},
    {"QV_POLATTRIBUTES", "", 1, 0, 1e15, nullptr, nullptr, -1, -1, ""},
    {"QV_POSITIVE", "", 1, 1e-9, 1e9, nullptr, nullptr, -1, -1, ""},
    {"QV_POS_LARGE", "QV_POSITIVE", 1, 0, 1e30, nullptr, nullptr, -1, -1, "v"},
    {"QV_POS_SMALL", "QV_POSITIVE", 1, 0, 500, nullptr, nullptr, -1, -1, "v"},
    {"QV_PRESSURE", "", 1, 1e-30, 5e6, "Pressure", "bar", 5, 20, ""},
    {"QV_PRESS_DIFF", "", 0.01, -5e6, 5e6, "PressureDifference", "bar", 5, 75, ""},
    {"QV_PRESS_RISE", "QV_PRESS_DIFF", 0.01, 0, 500, "PressureDifference", "bar", 5, 75, "vqn"},
    {"QV_SEG_MASS", "", 10, 0, 1e8, nullptr, nullptr, -1, -1, ""},
    {"QV_SMOM_MASS", "", 10, 0, 1e8, nullptr, nullptr, -1, -1, ""},
    {"QV_TEMPERATURE", "", 25, -246, 5000, "Temperature", "C", 4, 22, ""},
    {"QV_TEMP_DIFF", "", 10, -10000, 10000, "TemperatureDifference", "C", 4, 31, ""},
    {"QV_VAPFRACTION", "QV_FRACTION", 0.5, 0, 1, "MoleFraction", "kmol/kmol", 1, 85, "vlu"},
    {"QV_VAPFRACTION_WIDE", "QV_FRACTION", 0.5, -1, 1001, "MoleFraction", "kmol/kmol", 1, 85, ""},
    {"QV_VOLUME", "", 10, 0, 1e10, "Volume", "m3", 1, 27, ""},
    {"QV_VOL_MASS", "", 0.1, 2e-8, 1e30, "MassSpecificVolume", "m3/kg", 1, 115, ""},
    {"QV_VOL_MOL", "", 0.05, 0.0002, 1e30, "MolarVolume", "m3/kmol", 1, 43, ""},
    {"QV_ZMOM_MASS", "", 0.01, 0, 1e5, nullptr, nullptr, -1, -1, ""},
};

// Expectations for a parameter that holds a string chosen from a list.
struct OptionTypeCase {
  const char* type;
  const char* value;  // null: the framework's
  // Compared as a whole vector, so the order counts as well as the content. An empty list still
  // expects a record, holding an empty set, and not a null pointer.
  std::vector<std::string> valid;
};

// The two heat option lists differ by "Constant process temperature", which the assignment test
// uses to show that each class checks against its own list.
const OptionTypeCase kOptionTypes[] = {
    {"QV_COMPONENTS", nullptr, {}},
    {"QV_DISTTYPES", "MWD", {"CLD", "MWD"}},
    {"QV_EFFICTYPE", "Vaporization", {"Murphree", "Vaporization"}},
    {"QV_FIRESTANDARDTYPE_FIRECALCS", "API-521", {"API-2000", "API-521", "NFPA-30"}},
    {"QV_FIRESTANDARDTYPE_TARVO3", "API-521", {"API-2000", "API-521", "NFPA-30"}},
    {"QV_FLASHMODE", "Equation", {"Equation", "Procedure", "ProcedurePH", "ProcedurePV", "ProcedureTV", "SmoothEquation"}},
    {"QV_HEADTYPE", "Elliptical", {"Elliptical", "Flat", "Hemispherical"}},
    {"QV_HEATOPTTYPE", "Constant duty", {"Condensing", "Constant duty", "Constant temperature", "Dynamic", "Evaporating", "LMTD"}},
    {"QV_HEATOPTTYPEINST_TARVO3", "Constant duty", {"Condensing", "Constant duty", "Constant process temperature", "Constant temperature", "Dynamic", "Evaporating", "LMTD"}},
    {"QV_LIQIDMETHODPARAM", "Density", {"Density", "Key components"}},
    {"QV_LMTDFLOWDIRTYPE", "Countercurrent", {"Cocurrent", "Countercurrent"}},
    {"QV_MODEVAL", "Instantaneous", {"Dynamic", "Instantaneous"}},
    {"QV_ONOFF", "Off", {"Off", "On"}},
    {"QV_PHASETYPE", "Mixed", {"Liquid", "Liquid1", "Liquid2", "Mixed", "Vapor"}},
    {"QV_POLKINETICSMETHOD", "Procedure", {"Equation", "Procedure"}},
    {"QV_PROPERTYMODE", "Rigorous", {"Local", "Rigorous"}},
    {"QV_VALIDPOLLIQS", "L1-only", {"L1-L2", "L1-only", "L2-only"}},
    {"QV_VESSTYPE", "Vertical", {"Horizontal", "Vertical"}},
    {"QV_YESNO", "Yes", {"No", "Yes"}},
};

// Both bounds must be real numbers here: the test compares LOWER() and UPPER() with them directly,
// without the fallback the variable types have, so kFramework would never compare equal.
struct RealParameterCase {
  const char* type;
  double value, lower, upper;
  const char* description;  // null: the framework's
};
const RealParameterCase kRealParameters[] = {
    {"QV_FLASHSMOOTHTOL", 1e-6, 0, 0.1, nullptr},
    {"QV_TIMESCALERPARAMETER", 3600, 1e-9, 1e9, "Seconds per model time unit"},
};
// Names suffice, because the test expects the same of both: a logical default of false.
const char* const kLogicalParameters[] = {"QV_DISCHARGEAREACALCTYPE_FIRECALCS", "QV_DOFIRECALCSTYPE_TARVO3"};

using Hook = QV_Value* (QV_VarParam::*)() const;
// Ties a letter of RealTypeCase::inherited to the hook it speaks of; the name labels failure
// messages.
struct HookCase {
  char letter;
  const char* name;
  Hook hook;
};
// QV_DefaultDESCRIPTION is absent because it answers a C string and not a QV_Value, so it does not
// fit Hook. No row uses the letter 's', so the valid list is never expected to be shared with a
// base. The number of entries also sets the length of what AllRecords returns.
const HookCase kRecordHooks[] = {
    {'v', "value", &QV_VarParam::QV_DefaultVALUE},
    {'l', "lower", &QV_VarParam::QV_DefaultLOWER},
    {'u', "upper", &QV_VarParam::QV_DefaultUPPER},
    {'q', "quantity", &QV_VarParam::QV_DefaultPHYSICALQUANTITY},
    {'n', "unit", &QV_VarParam::QV_DefaultBASEUOMNAME},
    {'s', "valid", &QV_VarParam::QV_DefaultVALID},
};

class TypesTest : public LibraryTest {
 protected:
  // Reports a missing type but still returns the null object, since gtest's ASSERT macros cannot
  // be used in a function that returns a value. Callers therefore have to check the result before
  // using it.
  qvhost::TypeObject Make(const std::string& type, bool construct = true) {
    qvhost::TypeCatalogue catalogue;
    // The catalogue dies when this function returns, so the tests rely on an object staying usable
    // after the catalogue that made it is gone.
    qvhost::TypeObject t = catalogue.Create(type, construct);
    EXPECT_NE(t, nullptr) << type;
    return t;
  }
  // Gives the 52 variable types, 19 option types, 2 real parameters and 2 logical ones, 75 names
  // in all. Adding a class means putting its row at the matching place in the right table, or the
  // comparison by index fails from there on.
  static std::vector<std::string> ExpectedOrder() {
    std::vector<std::string> names;
    for (const RealTypeCase& c : kRealTypes) names.push_back(c.type);
    for (const OptionTypeCase& c : kOptionTypes) names.push_back(c.type);
    for (const RealParameterCase& c : kRealParameters) names.push_back(c.type);
    for (const char* c : kLogicalParameters) names.push_back(c);
    return names;
  }
};

// Checks one numeric record, where NaN means that the hook must answer null. The fatal assertion
// leaves just this helper, so the calling test goes on to its remaining hooks.
void ExpectReal(const QV_Value* record, double expected, const char* what) {
  SCOPED_TRACE(what);
  if (std::isnan(expected)) {
    EXPECT_EQ(record, nullptr);
    return;
  }
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->value().kind(), KXValue::KReal);
  EXPECT_EQ(record->value().Real(), expected);
}

// The counterpart of ExpectReal for text: a null expectation demands a null record, and anything
// else is compared by characters, not by pointer.
void ExpectString(const QV_Value* record, const char* expected, const char* what) {
  SCOPED_TRACE(what);
  if (!expected) {
    EXPECT_EQ(record, nullptr);
    return;
  }
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->value().kind(), KXValue::KString);
  EXPECT_STREQ(record->value().Str(), expected);
}

TEST_F(TypesTest, CatalogueListsEveryClassOnceInTableOrder) {
  qvhost::TypeCatalogue catalogue;
  const std::vector<std::string> expected = ExpectedOrder();
  // The literal count catches a class dropped from table and catalogue alike, which comparing the
  // two with each other would miss. Both sizes are fatal checks because the loop indexes expected
  // by catalogue position.
  ASSERT_EQ(expected.size(), 75u);
  ASSERT_EQ(catalogue.Count(), 75);
  std::set<std::string> seen;
  for (int i = 0; i < catalogue.Count(); ++i) {
    qvhost::TypeObject t = catalogue.Create(i, true);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->ClassName(), expected[static_cast<std::size_t>(i)]);
    // insert reports false in its second member when the name is already in the set, which exposes
    // a class listed twice.
    EXPECT_TRUE(seen.insert(t->ClassName()).second) << t->ClassName();
  }
  // Valid indexes run from 0 to 74, so these are the nearest ones outside at either end; both must
  // give null.
  EXPECT_EQ(catalogue.Create(-1, true), nullptr);
  EXPECT_EQ(catalogue.Create(75, true), nullptr);
}

TEST_F(TypesTest, RealVariableTypesAnswerTheirRows) {
  for (const RealTypeCase& c : kRealTypes) {
    SCOPED_TRACE(c.type);
    qvhost::TypeObject t = Make(c.type);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->Kind(), "variable");
    ExpectReal(t->QV_DefaultVALUE(), c.value, "value");
    ExpectReal(t->QV_DefaultLOWER(), c.lower, "lower");
    ExpectReal(t->QV_DefaultUPPER(), c.upper, "upper");
    ExpectString(t->QV_DefaultPHYSICALQUANTITY(), c.quantity, "quantity");
    ExpectString(t->QV_DefaultBASEUOMNAME(), c.unit, "unit");
    EXPECT_EQ(t->QV_PQCol(), c.column < 0 ? 0 : c.column);  // the framework's own: 0
    EXPECT_EQ(t->QV_PQRow(), c.row < 0 ? 0 : c.row);
    EXPECT_EQ(t->QV_DefaultVALID(), nullptr);
    EXPECT_EQ(t->QV_DefaultDESCRIPTION(), nullptr);
    // What a fresh variable of the type holds: the row's defaults, else the framework's own.
    auto* variable = dynamic_cast<QV_Variable*>(t.get());
    // The cast gives null for an object that is not a QV_Variable, so this must hold before the
    // members below are read.
    ASSERT_NE(variable, nullptr);
    EXPECT_EQ(variable->VALUE().Real(), c.value);
    // For QV_COMPONENTATTRIBUTE, the row with NaN bounds, the hooks answer null while the variable
    // itself holds -1e35 and 1e35.
    EXPECT_EQ(variable->LOWER().Real(), std::isnan(c.lower) ? -1e35 : c.lower);
    EXPECT_EQ(variable->UPPER().Real(), std::isnan(c.upper) ? 1e35 : c.upper);
    EXPECT_EQ(variable->CurrSpec(), QV_SPEC_FREE);
  }
}

TEST_F(TypesTest, DerivedTypesAnswerTheirBasesVeryRecordsUnlessTheyOwnOne) {
  // Counts the rows that have a base, so that the test cannot pass by skipping them all if the
  // base column were lost.
  int derived = 0;
  for (const RealTypeCase& c : kRealTypes) {
    if (!*c.base) continue;
    ++derived;
    SCOPED_TRACE(c.type);
    qvhost::TypeObject t = Make(c.type);
    qvhost::TypeObject base = Make(c.base);
    ASSERT_TRUE(t && base);
    for (const HookCase& h : kRecordHooks) {
      SCOPED_TRACE(h.name);
      // The two objects are separate instances, so equal addresses show that the record belongs to
      // the class and not to the object.
      const QV_Value* own = ((*t).*h.hook)();
      const QV_Value* inherited = ((*base).*h.hook)();
      // For QV_DENS_MOL_VAP, 'l' is found in "lqn" and the pointers must be equal, while 'v' is
      // not and they must differ. Where the letter is missing and the type answers null, nothing
      // is compared: two null pointers would be equal without any record being shared.
      if (std::string(c.inherited).find(h.letter) != std::string::npos) {
        EXPECT_NE(own, nullptr);
        EXPECT_EQ(own, inherited);
      } else if (own) {
        EXPECT_NE(own, inherited);
      }
    }
  }
  EXPECT_EQ(derived, 18);
}

TEST_F(TypesTest, OptionTypesAnswerTheirDefaultsAndValidLists) {
  for (const OptionTypeCase& c : kOptionTypes) {
    SCOPED_TRACE(c.type);
    qvhost::TypeObject t = Make(c.type);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->Kind(), "parameter");
    EXPECT_EQ(t->valueKind(), QV_VarParam::StringKind);
    ExpectString(t->QV_DefaultVALUE(), c.value, "value");
    // With no default of its own, as for QV_COMPONENTS, the parameter starts out as an empty
    // string.
    EXPECT_STREQ(t->CurrentValue().Str(), c.value ? c.value : "");
    const QV_Value* valid = t->QV_DefaultVALID();
    // Required even for QV_COMPONENTS, whose list is empty: the record exists and its set has no
    // elements.
    ASSERT_NE(valid, nullptr);
    EXPECT_EQ(valid->value().kind(), KXValue::KStringSet);
    EXPECT_EQ(valid->value().StringElements(), c.valid);
    // Bounds, quantity and unit have no meaning for a string choice, so these hooks must answer
    // null.
    for (Hook h : {&QV_VarParam::QV_DefaultLOWER, &QV_VarParam::QV_DefaultUPPER,
                   &QV_VarParam::QV_DefaultPHYSICALQUANTITY, &QV_VarParam::QV_DefaultBASEUOMNAME})
      EXPECT_EQ(((*t).*h)(), nullptr);
    EXPECT_EQ(t->QV_DefaultDESCRIPTION(), nullptr);
  }
}

TEST_F(TypesTest, ParameterTypesAnswerTheirRows) {
  for (const RealParameterCase& c : kRealParameters) {
    SCOPED_TRACE(c.type);
    qvhost::TypeObject t = Make(c.type);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->valueKind(), QV_VarParam::RealKind);
    ExpectReal(t->QV_DefaultVALUE(), c.value, "value");
    ExpectReal(t->QV_DefaultLOWER(), c.lower, "lower");
    ExpectReal(t->QV_DefaultUPPER(), c.upper, "upper");
    if (c.description)
      EXPECT_STREQ(t->QV_DefaultDESCRIPTION(), c.description);
    else
      EXPECT_EQ(t->QV_DefaultDESCRIPTION(), nullptr);
    EXPECT_EQ(t->QV_DefaultPHYSICALQUANTITY(), nullptr);
    auto* parameter = dynamic_cast<QV_REALPARAMETER*>(t.get());
    ASSERT_NE(parameter, nullptr);
    // The bounds are checked a second time on the parameter itself, to show that the hook's
    // records reach the object's own limits.
    EXPECT_EQ(parameter->LOWER().Real(), c.lower);
    EXPECT_EQ(parameter->UPPER().Real(), c.upper);
  }
  for (const char* type : kLogicalParameters) {
    SCOPED_TRACE(type);
    qvhost::TypeObject t = Make(type);
    ASSERT_NE(t, nullptr);
    // Fatal, since the lines below read through this pointer.
    ASSERT_NE(t->QV_DefaultVALUE(), nullptr);
    EXPECT_EQ(t->QV_DefaultVALUE()->value().kind(), KXValue::KLogical);
    EXPECT_FALSE(t->QV_DefaultVALUE()->value().Logical());
    EXPECT_EQ(t->valueKind(), QV_VarParam::LogicalKind);
  }
}

// Every record pointer every class answers, in catalogue order.
std::vector<const QV_Value*> AllRecords(const qvhost::TypeCatalogue& catalogue) {
  // The hook at position j of class i lands at index 6 * i + j. A missing object adds nulls
  // instead of being skipped, so positions stay aligned and two results can be compared element by
  // element.
  std::vector<const QV_Value*> out;
  for (int i = 0; i < catalogue.Count(); ++i) {
    // The object is destroyed at the end of each round while its record pointers are kept, so
    // callers that read through them depend on records outliving the objects that answered them.
    qvhost::TypeObject t = catalogue.Create(i, true);
    for (const HookCase& h : kRecordHooks) out.push_back(t ? ((*t).*h.hook)() : nullptr);
  }
  return out;
}

TEST_F(TypesTest, RecordsAreBuiltOnceAndCarryNoAssignmentContext) {
  qvhost::TypeCatalogue catalogue;
  const std::vector<const QV_Value*> first = AllRecords(catalogue);
  // Vector equality here compares addresses, so a record rebuilt with the same content would fail.
  EXPECT_EQ(AllRecords(catalogue), first);  // other objects, same records
  for (const QV_Value* r : first) {
    if (!r) continue;
    EXPECT_EQ(r->flags(), 0u);
    EXPECT_EQ(r->context(), 0);
    EXPECT_EQ(r->level(), 0);
    EXPECT_EQ(r->statement(), 0);
  }
}

// Each test runs in a process of its own, so these are the records' first uses.
TEST_F(TypesTest, FirstUseFromManyThreadsYieldsOneRecordEach) {
  qvhost::TypeCatalogue catalogue;
  constexpr int kThreads = 8;
  // Sized before the threads start, so each one writes its own element without a lock and the
  // vector never reallocates under them.
  std::vector<std::vector<const QV_Value*>> seen(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value, because the loop changes i while the threads run; the rest
    // is captured by reference and has to live until they are joined.
    threads.emplace_back([&, i] {
      // Each thread counts itself in and then spins until all eight have arrived, so that their
      // first calls overlap. Without this, an early thread could build the records before the
      // others had started.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      seen[static_cast<std::size_t>(i)] = AllRecords(catalogue);
    });
  }
  // Joining comes before reading seen, as it is what makes the threads' writes visible here.
  for (std::thread& t : threads) t.join();
  for (int i = 1; i < kThreads; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], seen[0]) << "thread " << i;
}

TEST_F(TypesTest, EqualDefaultsOfDifferentClassesAreDifferentRecords) {
  // Two classes and the hook on which they should hold equal content in separate records.
  struct Pair {
    const char* a;
    const char* b;
    Hook hook;
  };
  const Pair pairs[] = {
      {"QV_FIRESTANDARDTYPE_FIRECALCS", "QV_FIRESTANDARDTYPE_TARVO3", &QV_VarParam::QV_DefaultVALUE},
      {"QV_FIRESTANDARDTYPE_FIRECALCS", "QV_FIRESTANDARDTYPE_TARVO3", &QV_VarParam::QV_DefaultVALID},
      {"QV_LIQFRACTION", "QV_VAPFRACTION", &QV_VarParam::QV_DefaultPHYSICALQUANTITY},
      {"QV_MASS", "QV_HOLDUP_MASS", &QV_VarParam::QV_DefaultBASEUOMNAME},
      {"QV_FLOW_MOL", "QV_FLOW_MOL_LIQ", &QV_VarParam::QV_DefaultVALUE},  // own override, equal value
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(std::string(p.a) + " / " + p.b);
    qvhost::TypeObject a = Make(p.a);
    qvhost::TypeObject b = Make(p.b);
    ASSERT_TRUE(a && b);
    const QV_Value* ra = ((*a).*p.hook)();
    const QV_Value* rb = ((*b).*p.hook)();
    // Both must exist: a null beside a real record would pass as different and then be read
    // through below.
    ASSERT_TRUE(ra && rb);
    // Different addresses with equal content, checked on the next line, show that records are not
    // merged by value across classes.
    EXPECT_NE(ra, rb);
    EXPECT_EQ(ra->value(), rb->value());
  }
}

TEST_F(TypesTest, ConstructFlagRunsTheFrameworkInitialisationExactlyOnce) {
  qvhost::TypeCatalogue catalogue;
  for (int i = 0; i < catalogue.Count(); ++i) {
    // Both objects come from the same index and differ in the flag alone, so the counts 1 and 0
    // below can be put down to it.
    qvhost::TypeObject set = catalogue.Create(i, true);
    qvhost::TypeObject clear = catalogue.Create(i, false);
    ASSERT_TRUE(set && clear);
    SCOPED_TRACE(set->ClassName());
    EXPECT_EQ(set->InitialisationCount(), 1);
    EXPECT_EQ(clear->InitialisationCount(), 0);
  }
}

TEST_F(TypesTest, OptionValuesOutsideTheValidListAreRejectedAndChangeNothing) {
  struct Case {
    const char* type;
    const char* value;
    bool accepted;
  };
  // The refused values show that a whole element has to match: "N" and "Key" are mere beginnings
  // of valid ones, and No"Yes would turn up in a search through the joined, quoted list.
  const Case cases[] = {
      {"QV_YESNO", "No", true},
      {"QV_YESNO", "Sideways", false},
      {"QV_YESNO", "no", true},   // compared ignoring case; the given spelling is kept
      {"QV_YESNO", "N", false},
      {"QV_YESNO", "", false},
      {"QV_YESNO", "No\"Yes", false},
      {"QV_LIQIDMETHODPARAM", "Key components", true},  // the blank belongs to the value
      {"QV_LIQIDMETHODPARAM", "Key", false},
      {"QV_HEATOPTTYPEINST_TARVO3", "Constant process temperature", true},
      {"QV_HEATOPTTYPE", "Constant process temperature", false},
      {"QV_FIRESTANDARDTYPE_FIRECALCS", "NFPA-30", true},
      {"QV_COMPONENTS", "ANY STREAM CLASS", true},  // an empty list admits any value
      {"QV_COMPONENTS", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " = '" + c.value + "'");
    // Covers both ways in, a plain value through AssignUser and a record through Assign. Each
    // starts from a fresh object, so the first assignment cannot influence the second.
    for (bool user : {true, false}) {
      qvhost::TypeObject t = Make(c.type);
      ASSERT_NE(t, nullptr);
      // Copied into a string before assigning, so the later comparison does not depend on the
      // buffer the parameter held at the time.
      const std::string before = t->CurrentValue().Str();
      const QV_Value record(c.value, 0u, 0u, 1);
      const QV_AssignStatus status = user ? t->VALUE().AssignUser(KXValue(c.value)) : t->VALUE().Assign(&record);
      if (c.accepted) {
        EXPECT_EQ(status, QV_ASSIGN_OK);
        EXPECT_STREQ(t->CurrentValue().Str(), c.value);
      } else {
        EXPECT_EQ(status, QV_ASSIGN_INVALID);
        EXPECT_EQ(t->CurrentValue().Str(), before);
        // A refused value must not mark the parameter as assigned either, so it still counts as
        // holding its default.
        EXPECT_TRUE(t->IsDefaultAssignment());
      }
    }
  }
}

TEST_F(TypesTest, TypesCommandPrintsOneLinePerClassWithWhatItAnswers) {
  std::vector<std::string> out;
  std::string error;
  ASSERT_EQ(qvhost::RunCommandLine({"types"}, out, error), 0) << error;
  const std::vector<std::string> names = ExpectedOrder();
  ASSERT_EQ(out.size(), names.size());
  // rfind with position 0 matches at the start of the line or not at all. The blank after the name
  // matters: without it "type QV_FLOW_MOL" would also accept the line of QV_FLOW_MOL_LIQ.
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].rfind("type " + names[i] + " ", 0), 0u) << out[i];
  // Whole lines that show the format: strings are quoted, whole numbers keep a ".0", and 1e10 is
  // written out while 1e+30 and 1e-05 use an exponent. A field whose hook answers null is left
  // out, whereas the empty list of QV_COMPONENTS still prints "valid=".
  const char* const lines[] = {
      "type QV_TEMPERATURE value=25.0 lower=-246.0 upper=5000.0 quantity=\"Temperature\" unit=\"C\" column=4 row=22",
      "type QV_COMPONENTATTRIBUTE value=1e+35",
      "type QV_FRACTION value=0.5 lower=0.0 upper=1.0",
      "type QV_MOLWEIGHT value=75.0 lower=1e-05 upper=10000000000.0 quantity=\"MolarWeight\" unit=\"kg/kmol\" "
      "column=0 row=0",
      "type QV_VOL_MASS value=0.1 lower=2e-08 upper=1e+30 quantity=\"MassSpecificVolume\" unit=\"m3/kg\" column=1 "
      "row=115",
      "type QV_COMPONENTS valid=",
      "type QV_HEATOPTTYPEINST_TARVO3 value=\"Constant duty\" valid=\"Condensing\",\"Constant duty\","
      "\"Constant process temperature\",\"Constant temperature\",\"Dynamic\",\"Evaporating\",\"LMTD\"",
      "type QV_YESNO value=\"Yes\" valid=\"No\",\"Yes\"",
      "type QV_FLASHSMOOTHTOL value=1e-06 lower=0.0 upper=0.1",
      "type QV_TIMESCALERPARAMETER value=3600.0 lower=1e-09 upper=1000000000.0 "
      "description=\"Seconds per model time unit\"",
      "type QV_DOFIRECALCSTYPE_TARVO3 value=false",
  };
  for (const char* line : lines) EXPECT_NE(std::find(out.begin(), out.end(), line), out.end()) << line;
}

TEST_F(TypesTest, TypesCommandRejectsBadArguments) {
  std::vector<std::string> out;
  std::string error;
  EXPECT_EQ(qvhost::RunCommandLine({"types", "--components", "A"}, out, error), 2);
  EXPECT_NE(error.find("--components"), std::string::npos) << error;
  // The option comes last here with no value after it, which is also a usage error with exit 2.
  EXPECT_EQ(qvhost::RunCommandLine({"types", "--library"}, out, error), 2);
  // The classes are built into the host: a library to read them from is refused, not ignored.
  EXPECT_EQ(qvhost::RunCommandLine({"types", "--library", "/nonexistent/Tarvo3.so"}, out, error), 2);
  EXPECT_NE(error.find("option --library does not apply to types"), std::string::npos) << error;
  // The three calls share this vector, so one check at the end covers them all.
  EXPECT_TRUE(out.empty());
}

TEST_F(TypesTest, FailedAllocationGivesNullOrExitOneAndLeaksNothing) {
  qvhost::TypeCatalogue catalogue;
  // Taken before any failure is provoked, as the baseline for the leak check at the end.
  const long live = qv::LiveBlocks();
  qv::FailAllocationAt(1);
  EXPECT_EQ(catalogue.Create(0, true), nullptr);
  // The failure is placed at the start, early on and well into the run, so that cleaning up is
  // also tested after many objects have been handled.
  for (long n : {1L, 2L, 40L, 75L}) {
    SCOPED_TRACE(n);
    qv::FailAllocationAt(n);
    std::vector<std::string> out;
    std::string error;
    EXPECT_EQ(qvhost::RunCommandLine({"types"}, out, error), 1);
    EXPECT_NE(error.find("out of memory"), std::string::npos) << error;
    // Even when memory runs out late, no partial listing may be left behind for the caller to
    // print.
    EXPECT_TRUE(out.empty());
  }
  // Switches the provoked failure off, so that the listing below runs with allocation working
  // normally.
  qv::FailAllocationAt(0);
  // 75 classes with 6 hooks each make 450 entries. The call also shows that the earlier failures
  // leave the catalogue usable.
  EXPECT_EQ(AllRecords(catalogue).size(), 75u * std::size(kRecordHooks));
  // The objects AllRecords made are gone by now, so the number of live blocks must be back at the
  // baseline.
  EXPECT_EQ(qv::LiveBlocks(), live);
}

TEST_F(TypesTest, DescribeRejectsAnOptionValueOutsideItsList) {
  qvhost::Options options;
  options.model = "Tarvo3";
  options.library = QV_MODEL_LIBRARY;
  options.sets = {{"MODE", "Sideways"}};
  std::vector<std::string> out;
  std::string error;
  EXPECT_EQ(qvhost::DescribeCommand(options, out, error), 2);
  // The message has to name the option, the refused value and the quoted choices, which are the
  // same two that kOptionTypes lists for QV_MODEVAL.
  for (const char* part : {"MODE", "Sideways", "\"Dynamic\"", "\"Instantaneous\""})
    EXPECT_NE(error.find(part), std::string::npos) << error;
}

}  // namespace
