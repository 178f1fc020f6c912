// The fire-load model's equations as the host describes them, standing alone: for every
// orientation, head type, fire standard and credit path, its rows, groups, residual texts, runtime
// conditions with their depths and rows, AddConditional calls and non-zeros, both passes agreeing;
// the group base the structure pass read; and procedure objects that cannot be made.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "equation_pass_checks.h"
#include "library_fixture.h"
#include "qormexp/equations.h"

namespace {

using Sets = std::vector<std::pair<std::string, std::string>>;

// One equation line and one condition line, with rows counted from the first row of their block.
struct Line {
  int row;
  std::string name;
  std::string text;
};
struct Cond {
  std::string name;
  int depth;
  int first;
  int last;
  std::string text;
};

// What a group's sites give in one structural case: its rows, the equations of all branches, the
// conditions, the structure pass's non-zeros and AddConditional calls.
struct Block {
  int group;
  int rows;
  std::vector<Line> equations;
  std::vector<Cond> conditions;
  long long nonzeros;
  int conditionals;
};

const char* const kWetted = "AWETTED - KX77QB_pwetareaves[1](FIRELEVEL, L_TANK, D_TANK, ORIENTATION, H_TYPE)";

const Block kHorizontalApi521 = {
    7, 3,
    {{0, "QV_Eqn1", "FIRELEVEL - EPS"},
     {1, "QV_Eqn2[1]", kWetted},
     {2, "QV_Eqn3", "AFIRE - EPS"},
     {0, "QV_Eqn4", "FIRELEVEL - max(EPS, LEVEL)"},
     {1, "QV_Eqn5[1]", kWetted},
     {2, "QV_Eqn6", "AFIRE - max(EPS, AWETTED)"},
     // The liquid level bounds the height that the zone's top leaves.
     {0, "QV_Eqn7", "FIRELEVEL - max(EPS, min(LEVEL, (7.62 - ELEVATION)))"},
     {1, "QV_Eqn8[1]", kWetted},
     {2, "QV_Eqn9", "AFIRE - max(EPS, AWETTED)"}},
    {{"QV_If3", 1, 0, 2, "ELEVATION > 7.62"}, {"QV_If4", 2, 0, 2, "(ELEVATION + D_TANK) <= 7.62"}},
    2 + 4 + 2 + 3 + 4 + 3 + 4 + 4 + 3,  // a wetted-area call: its output and its three free inputs
    4,
};

const Block kHorizontalOther = {
    7, 3,
    {{0, "QV_Eqn10", "FIRELEVEL - LEVEL"}, {1, "QV_Eqn11[1]", kWetted}, {2, "QV_Eqn12", "AFIRE - max(EPS, (0.75 * AWETTED))"}},
    {},
    2 + 4 + 3,
    0,
};

// A standing vessel: zone "7.62" with its sites from QV_Eqn13 and the conditions 6, 7, 8, 10, or
// zone "9.144" from QV_Eqn26 with 12, 13, 14, 16. An elliptical head takes the first of each pair
// of head-area rows, every other head the second.
Block Vertical(const std::string& zone, int first, std::vector<int> ifs, bool elliptical) {
  auto eqn = [&](int k) { return "QV_Eqn" + std::to_string(first + k); };
  auto cond = [&](int k) { return "QV_If" + std::to_string(ifs[static_cast<std::size_t>(k)]); };
  const std::string share = elliptical ? "0.3450432495" : "0.5";
  const std::string lessHead = "AFIRE - max(EPS, (AWETTED - (" + share + " * ((PI * D_TANK) * D_TANK))))";
  const std::string onGround = "(ELEVATION <= EPS) AND (\"Flat\" <> H_TYPE)";
  return {
      7, 3,
      {{0, eqn(0), "AFIRE - EPS"},
       {1, eqn(1), "FIRELEVEL - EPS"},
       {2, eqn(2) + "[1]", kWetted},
       {0, eqn(3), "FIRELEVEL - max(EPS, LEVEL)"},
       {1, eqn(4) + "[1]", kWetted},
       {2, eqn(elliptical ? 5 : 6), lessHead},
       {2, eqn(7), "AFIRE - max(EPS, AWETTED)"},
       {0, eqn(8), "FIRELEVEL - max(EPS, (" + zone + " - ELEVATION))"},
       {1, eqn(9) + "[1]", kWetted},
       {2, eqn(elliptical ? 10 : 11), lessHead},
       {2, eqn(12), "AFIRE - max(EPS, AWETTED)"}},
      // In the order the conditions are opened: each after its then-branch.
      {{cond(0), 1, 0, 2, "ELEVATION > " + zone},
       {cond(2), 3, 2, 2, onGround},
       {cond(1), 2, 0, 2, "(ELEVATION + LEVEL) <= " + zone},
       {cond(3), 3, 2, 2, onGround}},
      2 + 2 + 4 + 3 + 4 + 6 + 3 + 3 + 4 + 6 + 3,
      8,
  };
}

// The heat load by the area tiers, on one row r.
void AppendTiers(Block& b, int r) {
  const std::vector<Line> tiers = {
      {r, "QV_Eqn53", "HEATLOAD - (0.2271305223166002 * (FACTOR * AFIRE))"},
      {r, "QV_Eqn54", "HEATLOAD - (0.21027262094000002 * (FACTOR * ((10.763910416709722 * AFIRE) ^ 0.566)))"},
      {r, "QV_Eqn55", "HEATLOAD - (1.01644075772 * (FACTOR * ((10.763910416709722 * AFIRE) ^ 0.338)))"},
      {r, "QV_Eqn56", "HEATLOAD - (0.0221561718 * (FACTOR * ((10.763910416709722 * AFIRE) ^ 0.82)))"},
      {r, "QV_Eqn57", "HEATLOAD - (1.01644075772 * (FACTOR * (2800 ^ 0.338)))"},
  };
  b.equations.insert(b.equations.end(), tiers.begin(), tiers.end());
  const std::vector<Cond> conditions = {
      {"QV_If29", 1, r, r, "AFIRE <= 18.580608"},
      {"QV_If30", 2, r, r, "AFIRE <= 92.90304"},
      {"QV_If31", 3, r, r, "AFIRE <= 260.128512"},
      {"QV_If32", 4, r, r,
       "(\"Yes\" == REFRIGERATEDTANK) OR ((\"No\" == REFRIGERATEDTANK) AND (DESIGNP > 1.0821976))"},
  };
  b.conditions.insert(b.conditions.end(), conditions.begin(), conditions.end());
  b.rows = r + 1;
  b.nonzeros += 4 * 3 + 2;
  b.conditionals += 8;
}

Block Load(std::vector<Line> equations, long long nonzeros) {
  return {8, static_cast<int>(equations.size()), std::move(equations), {}, nonzeros, 0};
}
Block WithTiers(Block b) {
  AppendTiers(b, b.rows);
  return b;
}

// A credit path of a standard: the user's switches and the group +8 block they lead to.
struct CreditPath {
  const char* what;
  Sets credits;
  Block block;
};

std::vector<CreditPath> CreditPaths(const std::string& standard) {
  const Line factorOne{0, "QV_Eqn40", "-1.0 + FACTOR"};
  const Line factorEnv{0, "QV_Eqn39", "FACTOR - ENVFACTOR"};
  const Line drained{1, "QV_Eqn41", "HEATLOAD - (0.0221561718 * (FACTOR * ((10.763910416709722 * AFIRE) ^ 0.82)))"};
  const Line undrained{1, "QV_Eqn42", "HEATLOAD - (0.0363994251 * (FACTOR * ((10.763910416709722 * AFIRE) ^ 0.82)))"};
  if (standard == "API-521")
    return {
        {"no credits", {}, Load({factorOne, undrained}, 1 + 3)},
        {"insulation", {{"INSULCREDIT", "Yes"}}, Load({factorEnv, undrained}, 2 + 3)},
        {"drainage", {{"DRAINCREDIT", "Yes"}}, Load({factorOne, drained}, 1 + 3)},
        // Credits that this standard does not know change nothing.
        {"insulation, drainage and the rest",
         {{"INSULCREDIT", "Yes"}, {"DRAINCREDIT", "Yes"}, {"WATERSPRAYCREDIT", "Yes"}, {"PORTABLETANK", "Yes"}},
         Load({factorEnv, drained}, 2 + 3)},
    };
  const Line drainHalf{0, "QV_Eqn43", "-0.5 + DRAINFACTOR"};
  const Line drainOne{0, "QV_Eqn44", "-1.0 + DRAINFACTOR"};
  const Line bothFactors{1, "QV_Eqn45", "FACTOR - (ENVFACTOR * DRAINFACTOR)"};
  const Line drainOnly{1, "QV_Eqn46", "FACTOR - DRAINFACTOR"};
  if (standard == "API-2000")
    return {
        {"no credits", {}, WithTiers(Load({drainOne, drainOnly}, 1 + 2))},
        {"drainage", {{"DRAINCREDIT", "Yes"}}, WithTiers(Load({drainHalf, drainOnly}, 1 + 2))},
        {"insulation", {{"INSULCREDIT", "Yes"}}, WithTiers(Load({drainOne, bothFactors}, 1 + 3))},
        {"drainage, insulation and a portable tank",
         {{"DRAINCREDIT", "Yes"}, {"INSULCREDIT", "Yes"}, {"PORTABLETANK", "Yes"}, {"WATERSPRAYCREDIT", "Yes"}},
         WithTiers(Load({drainHalf, bothFactors}, 1 + 3))},
    };
  // NFPA-30: the first guard that holds gives the factor; failing all, drainage counts at run time.
  Block drainageAtRunTime = Load({{0, "QV_Eqn50", "-0.5 + FACTOR"}, {0, "QV_Eqn52", "-1.0 + FACTOR"}}, 1 + 1);
  drainageAtRunTime.rows = 1;
  drainageAtRunTime.conditions = {{"QV_If27", 1, 0, 0, "(\"Yes\" == DRAINCREDIT) AND (AFIRE > 18.580608)"}};
  drainageAtRunTime.conditionals = 2;
  Block insulatedAtRunTime = drainageAtRunTime;
  insulatedAtRunTime.equations[1] = {0, "QV_Eqn51", "-0.3 + FACTOR"};
  return {
      {"portable tank, whatever the credits",
       {{"PORTABLETANK", "Yes"}, {"DRAINCREDIT", "Yes"}, {"WATERSPRAYCREDIT", "Yes"}, {"INSULCREDIT", "Yes"}},
       WithTiers(Load({{0, "QV_Eqn47", "-1.0 + FACTOR"}}, 1))},
      {"all three credits",
       {{"DRAINCREDIT", "Yes"}, {"WATERSPRAYCREDIT", "Yes"}, {"INSULCREDIT", "Yes"}},
       WithTiers(Load({{0, "QV_Eqn48", "-0.15 + FACTOR"}}, 1))},
      {"drainage and water spray",
       {{"DRAINCREDIT", "Yes"}, {"WATERSPRAYCREDIT", "Yes"}},
       WithTiers(Load({{0, "QV_Eqn49", "-0.3 + FACTOR"}}, 1))},
      {"drainage alone", {{"DRAINCREDIT", "Yes"}}, WithTiers(drainageAtRunTime)},
      {"no credits", {}, WithTiers(drainageAtRunTime)},
      {"insulation alone", {{"INSULCREDIT", "Yes"}}, WithTiers(insulatedAtRunTime)},
      {"water spray and insulation", {{"WATERSPRAYCREDIT", "Yes"}, {"INSULCREDIT", "Yes"}}, WithTiers(insulatedAtRunTime)},
  };
}

// The vessel's shape for group +7 under a standard.
struct Shape {
  const char* what;
  Sets sets;
  bool horizontal;
  bool elliptical;
};

const Shape kShapes[] = {
    {"horizontal", {{"ORIENTATION", "Horizontal"}}, true, false},
    {"vertical elliptical", {}, false, true},  // the model's own orientation and head
    {"vertical hemispherical", {{"H_TYPE", "Hemispherical"}}, false, false},
    {"vertical flat", {{"ORIENTATION", "Vertical"}, {"H_TYPE", "Flat"}}, false, false},
};

Block ZoneBlock(const Shape& s, const std::string& standard) {
  const bool api521 = standard == "API-521";
  if (s.horizontal) return api521 ? kHorizontalApi521 : kHorizontalOther;
  return api521 ? Vertical("7.62", 13, {6, 7, 8, 10}, s.elliptical) : Vertical("9.144", 26, {12, 13, 14, 16}, s.elliptical);
}

// The lines `describe` gives for the two blocks, the second after the first's rows.
std::vector<std::string> Expected(const Block& zone, const Block& load) {
  std::vector<std::string> equations, conditions;
  int base = 0;
  for (const Block* b : {&zone, &load}) {
    for (const Line& l : b->equations)
      equations.push_back("equation " + std::to_string(base + l.row) + " " + l.name + " group " +
                          std::to_string(b->group) + ": " + l.text);
    for (const Cond& c : b->conditions)
      conditions.push_back("condition " + c.name + " depth " + std::to_string(c.depth) + " rows " +
                           std::to_string(base + c.first) + "-" + std::to_string(base + c.last) + ": " + c.text);
    base += b->rows;
  }
  equations.insert(equations.end(), conditions.begin(), conditions.end());
  equations.push_back("summary members 80 equations " + std::to_string(base) + " groups 2 nonzeros " +
                      std::to_string(zone.nonzeros + load.nonzeros));
  return equations;
}

std::vector<std::string> EquationLines(const std::vector<std::string>& out) {
  std::vector<std::string> lines;
  for (const std::string& line : out)
    if (line.rfind("equation ", 0) == 0 || line.rfind("condition ", 0) == 0 || line.rfind("summary ", 0) == 0)
      lines.push_back(line);
  return lines;
}

class FirecalcsEquationsTest : public qvtest::EquationPassTest {
 protected:
  static qvhost::Options Options(Sets sets) {
    qvhost::Options options;
    options.model = "FIRECALCS";
    options.library = QV_MODEL_LIBRARY;
    options.sets = std::move(sets);
    return options;
  }
};

// Every shape under every standard and credit path. A successful run includes the host's check
// that both passes agree on each row, its group, its operands and its branch ends.
TEST_F(FirecalcsEquationsTest, EachShapeStandardAndCreditPathGivesItsRowsTextsAndConditions) {
  for (const char* standard : {"API-521", "API-2000", "NFPA-30"}) {
    for (const Shape& shape : kShapes) {
      for (const CreditPath& path : CreditPaths(standard)) {
        SCOPED_TRACE(std::string(standard) + ", " + shape.what + ", " + path.what);
        Sets sets = shape.sets;
        if (std::string(standard) != "API-521") sets.emplace_back("FIRESTANDARD", standard);
        sets.insert(sets.end(), path.credits.begin(), path.credits.end());
        qvhost::Session session(*library_);
        ASSERT_TRUE(session.Create("FIRECALCS").ok());
        const qvhost::Status s = session.Run(Options(sets));
        ASSERT_TRUE(s.ok()) << s.message;
        const Block zone = ZoneBlock(shape, standard);
        EXPECT_EQ(EquationLines(session.Describe()), Expected(zone, path.block));
        const qv::EquationLog& log = session.model()->Equations();
        EXPECT_EQ(log.localCount, zone.rows + path.block.rows);
        EXPECT_EQ(log.conditionals, zone.conditionals + path.block.conditionals);
        EXPECT_EQ(log.expressionConditionals, log.conditionals);
        // One wetted-area call for each of the zone's three alternatives; none where there is one.
        EXPECT_EQ(log.procedureCalls.size(), zone.conditionals == 0 ? 1u : 3u);
      }
    }
  }
}

// Structural tests ignore letter case: the spelling the user gives selects the same sites.
TEST_F(FirecalcsEquationsTest, OptionValuesInAnyCaseSelectTheSameSites) {
  struct Case {
    const char* what;
    Sets sets;
    Block zone;
    Block load;
  };
  const Block undrained = CreditPaths("API-521")[0].block;
  const Block insulated2000 = CreditPaths("API-2000")[2].block;
  const Block sprayed = CreditPaths("NFPA-30")[2].block;
  const Case cases[] = {
      {"horizontal api-521", {{"ORIENTATION", "horizontal"}, {"FIRESTANDARD", "api-521"}}, kHorizontalApi521, undrained},
      {"HORIZONTAL nfpa-30, drainage and spray in lower case",
       {{"ORIENTATION", "HORIZONTAL"}, {"FIRESTANDARD", "nfpa-30"}, {"DRAINCREDIT", "yes"}, {"WATERSPRAYCREDIT", "YES"}},
       kHorizontalOther, sprayed},
      {"vertical api-2000, elliptical in upper case, insulation",
       {{"ORIENTATION", "vertical"}, {"FIRESTANDARD", "Api-2000"}, {"H_TYPE", "ELLIPTICAL"}, {"INSULCREDIT", "yes"}},
       Vertical("9.144", 26, {12, 13, 14, 16}, true), insulated2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qvhost::Session session(*library_);
    ASSERT_TRUE(session.Create("FIRECALCS").ok());
    const qvhost::Status s = session.Run(Options(c.sets));
    ASSERT_TRUE(s.ok()) << s.message;
    EXPECT_EQ(EquationLines(session.Describe()), Expected(c.zone, c.load));
  }
}

// The passes with the group counter left at 40 by earlier objects: both groups count from it,
// and the expression pass reads the base the structure pass kept, not the counter.
TEST_F(FirecalcsEquationsTest, GroupsCountFromTheGroupBaseTheStructurePassRead) {
  qvhost::Session session(*library_);
  ASSERT_TRUE(session.Create("FIRECALCS").ok());
  ASSERT_TRUE(session.Run(Options({{"FIRESTANDARD", "API-2000"}})).ok());
  ASSERT_EQ(session.model()->Equations().count, 6);
  qvtest::ExpectPassesAtGroupBase(*session.model(), 40);
  const qv::EquationLog& log = session.model()->Equations();
  for (const qv::ExpressionRow& e : log.expressions) EXPECT_EQ(e.group, e.row < 3 ? 47 : 48) << e.name;
}

// Every allocation of the expression pass fails in turn: the pass answers a negative status and
// reports it, the rows the structure pass counted are all taken, and nothing leaks.
TEST_F(FirecalcsEquationsTest, AProcedureObjectThatCannotBeMadeGivesANegativeStatus) {
  const long live = qv::LiveBlocks();
  for (const char* orientation : {"Vertical", "Horizontal"}) {
    SCOPED_TRACE(orientation);
    qvhost::Session session(*library_);
    ASSERT_TRUE(session.Create("FIRECALCS").ok());
    ASSERT_TRUE(session.Run(Options({{"ORIENTATION", orientation}})).ok());
    EXPECT_GE(qvtest::ExpectFailedAllocationsOfTheExpressionPassReported(*session.model()), 3)
        << "at least each wetted-area call's object can fail";
  }
  EXPECT_EQ(qv::LiveBlocks(), live);
}

}  // namespace
