// Set-value operations and component-list options of the framework stand-in that model
// assignments rely on.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <thread>
#include <vector>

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

// Ranges from 1 share their elements: a range that grows, or is cut and grows again, leaves the
// ranges made before and after it as they are. A thread of its own starts from no shared elements.
TEST(SetValue, RangesFromOneChangeApart) {
  std::thread([] {
    QV_IntSetValue grown(1, 3);
    grown.AddElement(7LL);
    QV_IntSetValue cut(1, 4);
    cut *= QV_IntSetValue(1, 2);
    cut.AddElement(9LL);
    EXPECT_EQ(grown.Text(), "{1, 2, 3, 7}");
    EXPECT_EQ(cut.Text(), "{1, 2, 9}");
    EXPECT_EQ(QV_IntSetValue(1, 5).Text(), "{1, 2, 3, 4, 5}");
    EXPECT_EQ(QV_IntSetValue(1, 3).Text(), "{1, 2, 3}");
    EXPECT_TRUE(QV_IntSetValue(1, 6).Contains(6LL));
    EXPECT_FALSE(QV_IntSetValue(1, 6).Contains(7LL));
  }).join();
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

// A string set's text quotes each element and escapes what a quoted string escapes, whether or
// not its other elements need it.
TEST(SetValue, TextQuotesEveryElementAndEscapesWhereNeeded) {
  struct Case {
    std::vector<std::string> elements;
    const char* text;
  };
  const Case cases[] = {
      {{}, "{}"},
      {{"A"}, "{\"A\"}"},
      {{"WATER", "N2", ""}, "{\"WATER\", \"N2\", \"\"}"},
      {{"A", "B\"C"}, "{\"A\", \"B\\\"C\"}"},
      {{"a\\b", "T\tU"}, "{\"a\\\\b\", \"T\\tU\"}"},
  };
  for (const Case& c : cases) {
    QV_StrSetValue set;
    for (const std::string& e : c.elements) set.AddElement(e.c_str());
    std::string out = "value X = ";
    set.AppendText(out);
    EXPECT_EQ(out, std::string("value X = ") + c.text);
    EXPECT_EQ(set.Text(), c.text);
  }
}

// Shared storage remembers which of its elements were written without escapes, and the text they
// were written as: an element that takes the place of one a copy added and wrote must be read again.
TEST(SetValue, AnElementInThePlaceOfOneWrittenBeforeIsEscapedWhereNeeded) {
  QV_StrSetValue original;  // storage of its own (a literal's is kept for the literal)
  original.AddElement("A");
  original.AddElement("B");
  {
    KXValue copy = original;
    copy.AddElement("C");
    EXPECT_EQ(copy.Text(), "{\"A\", \"B\", \"C\"}");
  }
  original.AddElement("D\"E");  // the storage is the original's alone again: "C" gives way
  EXPECT_EQ(original.Text(), "{\"A\", \"B\", \"D\\\"E\"}");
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

// A copy of a set shares its elements until one of the two changes: what one adds, removes or
// keeps never shows in the other, whichever adds first.
TEST(SetValue, CopiesShareElementsAndChangeApart) {
  struct Case {
    const char* what;
    void (*change)(KXValue& original, KXValue& copy);
    const char* original;
    const char* copy;
  };
  const Case cases[] = {
      {"the copy adds", [](KXValue&, KXValue& c) { c.AddElement("C"); }, "{\"A\", \"B\"}", "{\"A\", \"B\", \"C\"}"},
      {"both add, the copy first",
       [](KXValue& o, KXValue& c) {
         c.AddElement("C");
         o.AddElement("D");
       },
       "{\"A\", \"B\", \"D\"}", "{\"A\", \"B\", \"C\"}"},
      {"the copy adds what the original added",
       [](KXValue& o, KXValue& c) {
         o.AddElement("C");
         c.AddElement("C");
       },
       "{\"A\", \"B\", \"C\"}", "{\"A\", \"B\", \"C\"}"},
      {"the copy removes", [](KXValue&, KXValue& c) { c -= "A"; }, "{\"A\", \"B\"}", "{\"B\"}"},
      {"the copy keeps the common part", [](KXValue&, KXValue& c) { c *= QV_StrSetValue("B\"X\""); },
       "{\"A\", \"B\"}", "{\"B\"}"},
      {"the copy keeps its first element, then adds",
       [](KXValue&, KXValue& c) {
         c *= QV_StrSetValue("A\"X\"");
         c.AddElement("E");
       },
       "{\"A\", \"B\"}", "{\"A\", \"E\"}"},
      {"the original removes its last element, then adds",
       [](KXValue& o, KXValue&) {
         o -= "B";
         o.AddElement("E");
       },
       "{\"A\", \"E\"}", "{\"A\", \"B\"}"},
      {"the copy keeps nothing, then adds",
       [](KXValue&, KXValue& c) {
         c *= QV_StrSetValue("X\"");
         c.AddElement("E");
       },
       "{\"A\", \"B\"}", "{\"E\"}"},
      {"the copy adds, then keeps what the original holds",
       [](KXValue& o, KXValue& c) {
         c.AddElement("C");
         c *= o;
       },
       "{\"A\", \"B\"}", "{\"A\", \"B\"}"},
      {"the original keeps what a copy that added holds",
       [](KXValue& o, KXValue& c) {
         c.AddElement("C");
         o *= c;
       },
       "{\"A\", \"B\"}", "{\"A\", \"B\", \"C\"}"},
      {"the original keeps what it holds itself", [](KXValue& o, KXValue&) { o *= KXValue(o); }, "{\"A\", \"B\"}",
       "{\"A\", \"B\"}"},
      {"the copy is cleared", [](KXValue&, KXValue& c) { c.Clear(); }, "{\"A\", \"B\"}", "{}"},
      {"the original adds itself", [](KXValue& o, KXValue&) { o += KXValue(o); }, "{\"A\", \"B\"}", "{\"A\", \"B\"}"},
  };
  for (const Case& c : cases) {
    KXValue original = QV_StrSetValue("A\"B\"");
    KXValue copy = original;
    c.change(original, copy);
    EXPECT_EQ(original.Text(), c.original) << c.what;
    EXPECT_EQ(copy.Text(), c.copy) << c.what;
    EXPECT_EQ(original.Contains("C"), std::string(c.original).find("\"C\"") != std::string::npos) << c.what;
    EXPECT_EQ(copy.Contains("D"), false) << c.what;
  }
}

// Membership answers the same for a set of any size, also for the elements a copy added after the
// set's own and for a set that lost an element.
TEST(SetValue, MembershipOfLargeSets) {
  QV_StrSetValue names;
  QV_IntSetValue numbers;
  for (int i = 0; i < 3000; ++i) {
    names.AddElement(("N" + std::to_string(i)).c_str());
    numbers.AddElement(static_cast<long long>(i) * 7);
  }
  names.AddElement("N17");  // present already: no duplicate
  EXPECT_EQ(names.SetSize(), 3000);
  KXValue more = names;
  more.AddElement("EXTRA");
  for (int i = 0; i < 3000; i += 97) {
    EXPECT_TRUE(names.Contains(("N" + std::to_string(i)).c_str())) << i;
    EXPECT_TRUE(numbers.Contains(static_cast<long long>(i) * 7)) << i;
    EXPECT_FALSE(numbers.Contains(static_cast<long long>(i) * 7 + 1)) << i;
  }
  EXPECT_FALSE(names.Contains("EXTRA"));
  EXPECT_TRUE(more.Contains("EXTRA"));
  EXPECT_TRUE(names.ContainsCI("n2999"));
  more -= "N100";
  EXPECT_FALSE(more.Contains("N100"));
  EXPECT_TRUE(names.Contains("N100"));
  EXPECT_EQ(more.SetSize(), 3000);
}

// A loop over a set's elements may grow the set it came from: the elements it holds stay where
// they are however far the set grows.
TEST(SetValue, LoopOverACopyWhileTheSetGrows) {
  KXValue set = QV_StrSetValue("FIRST\"SECOND\"");
  const KXValue copy = set;
  std::vector<std::string> seen;
  for (const std::string& name : copy.StringElements()) {
    for (int i = 0; i < 2000; ++i) set.AddElement((name + std::to_string(i)).c_str());
    seen.push_back(name);  // read after the set grew
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"FIRST", "SECOND"}));
  EXPECT_EQ(set.SetSize(), 4002);
  EXPECT_EQ(copy.SetSize(), 2);
}
