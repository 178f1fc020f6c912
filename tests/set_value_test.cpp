// Set-value operations and component-list options of the framework stand-in that model
// assignments rely on.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "qormexp/container.h"
#include "qormexp/flowsheet.h"
#include "qormexp/value.h"
#include "qormexp/varparam.h"

TEST(SetValue, RangeHoldsFirstToLastAndIsEmptyWhenReversed) {
  EXPECT_EQ(QV_IntSetValue(1, 3).Text(), "{1, 2, 3}");
  EXPECT_EQ(QV_IntSetValue(1, 0).SetSize(), 0);
  EXPECT_EQ(QV_IntSetValue(1, -7).SetSize(), 0);
  EXPECT_EQ(QV_IntSetValue(1, 0).kind(), KXValue::KIntegerSet);
}

TEST(SetValue, RangeBeyondTheLimitIsReportedAndLeftEmpty) {
  qv::TakeFailure();
  EXPECT_EQ(QV_IntSetValue(1, qv::kMaxRangeElements).SetSize(), qv::kMaxRangeElements);
  EXPECT_EQ(qv::TakeFailure(), nullptr);
  const long long ends[][2] = {{1, qv::kMaxRangeElements + 1}, {LLONG_MIN, LLONG_MAX}, {-5, LLONG_MAX}};
  for (const auto& e : ends) {
    QV_IntSetValue range(e[0], e[1]);
    EXPECT_EQ(range.SetSize(), 0) << e[0] << " to " << e[1];
    EXPECT_EQ(range.kind(), KXValue::KIntegerSet);
    const char* why = qv::TakeFailure();
    ASSERT_NE(why, nullptr);
    EXPECT_NE(std::string(why).find("integer range " + std::to_string(e[0])), std::string::npos) << why;
  }
}

TEST(SetValue, RemoveMembershipAndClear) {
  QV_StrSetValue s("A\"\"B\"");
  ASSERT_EQ(s.SetSize(), 3);
  EXPECT_NE(s >= "", 0);
  s -= "";
  EXPECT_EQ(s.Text(), "{\"A\", \"B\"}");
  EXPECT_EQ(s >= "", 0);
  s -= "missing";
  EXPECT_EQ(s.SetSize(), 2);
  EXPECT_NE(s >= "B", 0);
  EXPECT_EQ(s >= "b", 0);  // membership is exact
  s.Clear();
  EXPECT_EQ(s.SetSize(), 0);
  EXPECT_EQ(s.kind(), KXValue::KStringSet);
}

TEST(ComponentListOptions, FlowsheetValueByNameAndEmptyWhenUnset) {
  qv::Flowsheet& flowsheet = qv::Flowsheet::Instance();
  flowsheet.SetComponentListOption("Segments", QV_StrSetValue("STY\"BUT\""));
  QV_COMPONENTLISTNAME list;
  EXPECT_EQ(list.Options()("SEGMENTS").v().Text(), "{\"STY\", \"BUT\"}");
  EXPECT_EQ(list.Options()("POLYMER").v().SetSize(), 0);
  flowsheet.Reset();
  EXPECT_EQ(list.Options()("SEGMENTS").v().SetSize(), 0);
}

TEST(VariableRecord, LogicalAttributeFalseByDefaultAndRejectsOtherKinds) {
  QV_REALVARIABLE v;
  EXPECT_FALSE(v.RECORD().Value().Logical());
  QV_Value yes(true, 0u, 0u, 1);
  EXPECT_EQ(v.RECORD().Assign(&yes), QV_ASSIGN_OK);
  EXPECT_TRUE(v.RECORD().Value().Logical());
  QV_Value real(1.0, 0u, 0u, 2);
  EXPECT_EQ(v.RECORD().Assign(&real), QV_ASSIGN_WRONG_KIND);
  EXPECT_TRUE(v.RECORD().Value().Logical());
}

namespace {
// An option whose valid values are "Dynamic" and "Instantaneous".
class ModeOption : public QV_STRINGPARAMETER {
 public:
  QV_Value* QV_DefaultVALID() const override {
    static QV_Value valid(QV_StrSetValue("Dynamic\"Instantaneous\""), 0u);
    return &valid;
  }
};
}  // namespace

TEST(OptionValues, ValidListIsCheckedIgnoringCaseAndKeepsTheGivenSpelling) {
  ModeOption mode;
  struct Case {
    const char* value;
    QV_AssignStatus status;
    const char* shows;
  };
  const Case cases[] = {
      {"Dynamic", QV_ASSIGN_OK, "\"Dynamic\""},
      {"dynamic", QV_ASSIGN_OK, "\"dynamic\""},
      {"Sideways", QV_ASSIGN_INVALID, "\"dynamic\""},
      {"", QV_ASSIGN_INVALID, "\"dynamic\""},
  };
  for (const Case& c : cases) {
    QV_Value record(c.value, 0u, 0u, 1);
    EXPECT_EQ(mode.Assign(&record), c.status) << c.value;
    EXPECT_EQ(mode.CurrentValue().Text(), c.shows) << c.value;
  }
}
