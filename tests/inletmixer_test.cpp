// The inlet mixer through the loaded library: which equations exist for each feed and component
// count and each pressure mode, their text and residuals, the runtime conditions' shared rows,
// the two passes' agreement, and the assignments that the frame hands down.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "library_fixture.h"
#include "qormexp/equations.h"
#include "qormexp/evaluation.h"
#include "qormexp/global.h"
#include "qormexp/varparam.h"

namespace {

// These tests build the mixer from the loaded model library, run it on chosen feeds, components
// and pressure mode, and compare the equation log, printed text, residuals and assignment records
// with values worked by hand. Options carry the connections and preset values, and a session or
// the command entry point applies them to a new model. The flowsheet behind it is one shared
// instance, so tests that drive a session themselves set its components before creating the model
// and reset it between cases. The last two tests run the assignments directly and read back which
// statement, level and context wrote each value.
struct MixerCase {
  const char* what;
  std::vector<std::string> feeds;       // connections of IN_F
  std::vector<std::string> components;
  bool pdriven;                         // GLOBALPDRIVEN, which PDRIVEN follows
  bool rflow;                           // GLOBALRFLOW
  // A runtime pair puts both of its members here, so this list can be longer than the row count:
  // two feeds and three components give 11 names on 7 rows, as four pairs share a row each.
  std::vector<std::string> names;       // the equations in order
  // In the sum, k counts the components and m the feeds. The k + 2 part is the total flow, one row
  // per component and the enthalpy, and it drops out when the mixer is pressure driven with
  // reverse flow. The next part is one row per feed when pressure driven and one row otherwise,
  // and the last 1 is QV_Eqn11.
  int rows;                             // k + 2 with mixing, + m or 1, + 1
  int conditionals;                     // AddConditional calls in each pass
  // Both members of a pair add their entries although they share one row.
  long long nonzeros;
};

// Must stay above kMixerCases, which copies it: both are built at run time, in the order of their
// definitions in this file. The order of the names is also the order of the component equations
// that the describe tests expect.
const std::vector<std::string> kThree = {"WATER", "TOLUENE", "NITROGEN"};

// The nonzero sums are written term by term in equation order. With m feeds, QV_Eqn1 and QV_Eqn10
// have 1 + m entries, the flow-weighted member of a pair 2 + 2m, the plain mean 2 + m, and
// QV_Eqn11 1 + 2m. Two feeds and three components thus give 3 + 3 * (6 + 4) + (6 + 4) + 3 + 5 =
// 51. A single feed without reverse flow in force needs no pair, only a two-entry equality per
// component and one for the enthalpy.
const MixerCase kMixerCases[] = {
    {"one feed, three components", {"F1"}, kThree, false, false,
     {"QV_Eqn1", "QV_Eqn2", "QV_Eqn2", "QV_Eqn2", "QV_Eqn5", "QV_Eqn10", "QV_Eqn11"}, 3 + 2 + 1 + 1, 0,
     2 + 3 * 2 + 2 + 2 + 3},
    {"two feeds, three components", {"F1", "F2"}, kThree, false, false,
     {"QV_Eqn1", "QV_Eqn3", "QV_Eqn4", "QV_Eqn3", "QV_Eqn4", "QV_Eqn3", "QV_Eqn4", "QV_Eqn6", "QV_Eqn7", "QV_Eqn10",
      "QV_Eqn11"},
     3 + 2 + 1 + 1, 8, 3 + 3 * (6 + 4) + 6 + 4 + 3 + 5},
    {"three feeds, one component", {"F1", "F2", "F3"}, {"WATER"}, false, false,
     {"QV_Eqn1", "QV_Eqn3", "QV_Eqn4", "QV_Eqn6", "QV_Eqn7", "QV_Eqn10", "QV_Eqn11"}, 1 + 2 + 1 + 1, 4,
     4 + (8 + 5) + (8 + 5) + 4 + 7},
    {"no feed", {}, kThree, false, false,
     {"QV_Eqn1", "QV_Eqn3", "QV_Eqn4", "QV_Eqn3", "QV_Eqn4", "QV_Eqn3", "QV_Eqn4", "QV_Eqn6", "QV_Eqn7", "QV_Eqn10",
      "QV_Eqn11"},
     3 + 2 + 1 + 1, 8, 1 + 3 * (2 + 2) + 2 + 2 + 1 + 1},
    {"pressure driven, no reverse flow", {"F1", "F2"}, {"WATER"}, true, false,
     {"QV_Eqn1", "QV_Eqn3", "QV_Eqn4", "QV_Eqn6", "QV_Eqn7", "QV_Eqn9", "QV_Eqn9", "QV_Eqn11"}, 1 + 2 + 2 + 1, 4,
     3 + (6 + 4) + (6 + 4) + 2 + 2 + 5},
    {"pressure driven with reverse flow", {"F1", "F2"}, kThree, true, true, {"QV_Eqn8", "QV_Eqn8", "QV_Eqn11"}, 2 + 1,
     0, 2 + 2 + 5},
    {"reverse flow alone mixes", {"F1"}, {"WATER"}, false, true,
     {"QV_Eqn1", "QV_Eqn2", "QV_Eqn5", "QV_Eqn10", "QV_Eqn11"}, 1 + 2 + 1 + 1, 0, 2 + 2 + 2 + 2 + 3},
};

// The mixer with these components and feeds (null: the host's default feed F1).
qvhost::Options Mixer(std::vector<std::string> components, const char* feeds) {
  qvhost::Options options;
  options.model = "INLETMIXER";
  options.library = QV_MODEL_LIBRARY;
  options.components = std::move(components);
  // Null and an empty list differ: null leaves the default feed on, while an empty list turns it
  // off and connects nothing, which is how a mixer without a feed is made.
  if (feeds) {
    options.defaultFeed = false;
    if (*feeds) options.connects.emplace_back("IN_F", feeds);
  }
  return options;
}

// Joins the feed names with commas, as in "F1,F2". A case without feeds passes an empty list
// rather than null, so the default feed does not slip in. The two pressure modes are set through
// the globals, and the mixer's own PDRIVEN follows.
qvhost::Options MixerOptions(const MixerCase& c) {
  std::string list;
  for (const std::string& f : c.feeds) list += (list.empty() ? "" : ",") + f;
  qvhost::Options options = Mixer(c.components, list.c_str());
  options.sets = {{"GLOBALPDRIVEN", c.pdriven ? "true" : "false"}, {"GLOBALRFLOW", c.rflow ? "true" : "false"}};
  return options;
}

class InletMixerTest : public FreshFlowsheetTest {};

// Compares each case with the log the run leaves: names in order, row counts, conditional calls
// and nonzeros. The name list alone would not show whether paired equations share a row, so the
// conditions are checked against the rows as well.
TEST_F(InletMixerTest, EquationsFollowTheFeedsComponentsAndPressureMode) {
  for (const MixerCase& c : kMixerCases) {
    SCOPED_TRACE(c.what);
    const qvhost::Options options = MixerOptions(c);
    qv::Flowsheet::Instance().SetComponents(options.components);
    qvhost::Session session(*library_);
    ASSERT_TRUE(session.Create("INLETMIXER").ok());
    qvhost::Status s = session.Run(options);
    ASSERT_TRUE(s.ok()) << s.message;  // the run includes the check that the passes agree
    const qv::EquationLog& log = session.model()->Equations();
    std::vector<std::string> names;
    for (const qv::ExpressionRow& e : log.expressions) names.push_back(e.name);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(log.count, c.rows);
    // The mixer is run by itself here, so its own count and the total must be equal.
    EXPECT_EQ(log.localCount, c.rows);
    EXPECT_EQ(log.conditionals, c.conditionals);
    EXPECT_EQ(log.expressionConditionals, c.conditionals);
    // Each condition takes two AddConditional calls, one for each member of its pair: 8 calls
    // leave 4 conditions.
    EXPECT_EQ(log.conditions.size(), static_cast<std::size_t>(c.conditionals / 2));
    EXPECT_EQ(session.model()->m_nonZeroCount, c.nonzeros);
    // Both members of a pair carry the row of the first; the condition's rows are that row.
    for (const qv::Condition& cond : log.conditions) {
      EXPECT_EQ(cond.first, cond.last);
      int members = 0;
      // The comparison adds 1 for each expression on the condition's row. Exactly two must be
      // there: one would mean a member got a row of its own, three that an unrelated equation fell
      // onto it.
      for (const qv::ExpressionRow& e : log.expressions) members += e.row == cond.first;
      EXPECT_EQ(members, 2) << cond.name;
    }
    // The flowsheet outlives the session, so without this the next case would start with this
    // one's components and globals.
    qv::Flowsheet::Instance().Reset();
  }
}

// The null feed list stands for the default feed F1, and the false argument asks for the
// description instead of an evaluation. The lines are compared whole and in order, so a change in
// numbering, grouping or wording shows up here.
TEST_F(InletMixerTest, DescribeWithOneFeedPrintsSevenEquations) {
  const qvhost::Options options = Mixer(kThree, nullptr);
  std::vector<std::string> out;
  std::string error;
  ASSERT_EQ(qvhost::RunModelCommand(options, false, out, error), 0) << error;
  std::vector<std::string> equations;
  // Only lines that begin with one of these words are kept; the other output is not under test.
  for (const std::string& line : out)
    if (line.rfind("equation ", 0) == 0 || line.rfind("condition ", 0) == 0 || line.rfind("summary ", 0) == 0)
      equations.push_back(line);
  // The 15 nonzeros are 2 for QV_Eqn1, 3 * 2 for the components, 2 for the enthalpy, 2 for the
  // pressure and 3 for QV_Eqn11, as in the first of kMixerCases.
  const std::vector<std::string> expected = {
      "equation 0 QV_Eqn1 group 1: FIN - sum(IN_F.CONNECTION(F1).F)",
      "equation 1 QV_Eqn2 group 1: ZIN(WATER) - IN_F.CONNECTION(F1).Z(WATER)",
      "equation 2 QV_Eqn2 group 1: ZIN(TOLUENE) - IN_F.CONNECTION(F1).Z(TOLUENE)",
      "equation 3 QV_Eqn2 group 1: ZIN(NITROGEN) - IN_F.CONNECTION(F1).Z(NITROGEN)",
      "equation 4 QV_Eqn5 group 1: HIN - IN_F.CONNECTION(F1).H",
      "equation 5 QV_Eqn10 group 2: PIN - minof(IN_F.CONNECTION(F1).P)",
      "equation 6 QV_Eqn11 group 3: DUMMYVAR - sum((IN_F.CONNECTION(F1).V + IN_F.CONNECTION(F1).T))",
      "summary members 11 equations 7 groups 3 nonzeros 15",
  };
  EXPECT_EQ(equations, expected);
}

TEST_F(InletMixerTest, DescribeWithTwoFeedsPrintsThePairsAndTheirConditions) {
  const qvhost::Options options = Mixer({"WATER", "TOLUENE"}, "F1,F2");
  std::vector<std::string> out;
  std::string error;
  ASSERT_EQ(qvhost::RunModelCommand(options, false, out, error), 0) << error;
  std::vector<std::string> equations;
  for (const std::string& line : out)
    if (line.rfind("equation ", 0) == 0 || line.rfind("condition ", 0) == 0) equations.push_back(line);
  const std::string f1 = "IN_F.CONNECTION(F1).", f2 = "IN_F.CONNECTION(F2).";
  // The members of a pair print the same number, so nine equation lines cover rows 0 to 5. Each
  // condition names the single row its pair shares: rows 1 and 2 for the two components, row 3 for
  // the enthalpy.
  const std::vector<std::string> expected = {
      "equation 0 QV_Eqn1 group 1: FIN - sum(" + f1 + "F, " + f2 + "F)",
      "equation 1 QV_Eqn3 group 1: (FIN * ZIN(WATER)) - sum((" + f1 + "F * " + f1 + "Z(WATER)), (" + f2 + "F * " + f2 +
          "Z(WATER)))",
      "equation 1 QV_Eqn4 group 1: (NC * ZIN(WATER)) - sum(" + f1 + "Z(WATER), " + f2 + "Z(WATER))",
      "equation 2 QV_Eqn3 group 1: (FIN * ZIN(TOLUENE)) - sum((" + f1 + "F * " + f1 + "Z(TOLUENE)), (" + f2 + "F * " +
          f2 + "Z(TOLUENE)))",
      "equation 2 QV_Eqn4 group 1: (NC * ZIN(TOLUENE)) - sum(" + f1 + "Z(TOLUENE), " + f2 + "Z(TOLUENE))",
      "equation 3 QV_Eqn6 group 1: (FIN * HIN) - sum((" + f1 + "F * " + f1 + "H), (" + f2 + "F * " + f2 + "H))",
      "equation 3 QV_Eqn7 group 1: (NC * HIN) - sum(" + f1 + "H, " + f2 + "H)",
      "equation 4 QV_Eqn10 group 2: PIN - minof(" + f1 + "P, " + f2 + "P)",
      "equation 5 QV_Eqn11 group 3: DUMMYVAR - sum((" + f1 + "V + " + f1 + "T), (" + f2 + "V + " + f2 + "T))",
      "condition QV_If3 depth 1 rows 1-1: FIN > EPS",
      "condition QV_If3 depth 1 rows 2-2: FIN > EPS",
      "condition QV_If5 depth 1 rows 3-3: FIN > EPS",
  };
  EXPECT_EQ(equations, expected);
}

// Residuals at known values: two feeds, two components, by hand. FIN above EPS takes the
// flow-weighted means (QV_Eqn3, QV_Eqn6); FIN at 0 the plain means over NC = 2 feeds.
TEST_F(InletMixerTest, ResidualsMatchHandComputation) {
  // One residual is expected per row, six in all, because only the member of a pair that the
  // condition selects is evaluated. For water, FIN = 5 gives 5 * 0.4 - (2 * 0.5 + 3 * 0.2) = 0.4
  // by QV_Eqn3, and FIN = 0 gives 2 * 0.4 - (0.5 + 0.2) = 0.1 by QV_Eqn4.
  struct Case {
    const char* fin;
    std::vector<std::pair<std::string, double>> residuals;
  };
  const Case cases[] = {
      {"5.0",
       {{"QV_Eqn1", 5 - (2 + 3)},
        {"QV_Eqn3", 5 * 0.4 - (2 * 0.5 + 3 * 0.2)},
        {"QV_Eqn3", 5 * 0.6 - (2 * 0.5 + 3 * 0.8)},
        {"QV_Eqn6", 5 * -2.0 - (2 * -1.0 + 3 * -3.0)},
        {"QV_Eqn10", 3 - 2.5},
        {"QV_Eqn11", 10 - ((0.1 + 30) + (0.2 + 50))}}},
      {"0.0",
       {{"QV_Eqn1", 0 - (2 + 3)},
        {"QV_Eqn4", 2 * 0.4 - (0.5 + 0.2)},
        {"QV_Eqn4", 2 * 0.6 - (0.5 + 0.8)},
        {"QV_Eqn7", 2 * -2.0 - (-1.0 + -3.0)},
        {"QV_Eqn10", 3 - 2.5},
        {"QV_Eqn11", 10 - ((0.1 + 30) + (0.2 + 50))}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fin);
    qvhost::Options options = Mixer({"WATER", "TOLUENE"}, "F1,F2");
    // Apart from FIN, both cases use the same values, so a change of equation between them comes
    // from the condition alone.
    options.sets = {{"FIN", c.fin},  {"ZIN(WATER)", "0.4"}, {"ZIN(TOLUENE)", "0.6"}, {"HIN", "-2"},
                    {"PIN", "3"},    {"DUMMYVAR", "10"}};
    // The feeds differ in every value, so mixing them up changes a residual. The lower pressure,
    // 2.5, belongs to the second feed, so a minimum that took only the first would fail.
    const char* feed[2][8][2] = {
        {{"F", "2"}, {"Z(WATER)", "0.5"}, {"Z(TOLUENE)", "0.5"}, {"H", "-1"}, {"P", "4"}, {"T", "30"}, {"V", "0.1"}},
        {{"F", "3"}, {"Z(WATER)", "0.2"}, {"Z(TOLUENE)", "0.8"}, {"H", "-3"}, {"P", "2.5"}, {"T", "50"}, {"V", "0.2"}}};
    // Seven entries of each feed are filled in; the eighth slot holds null pointers, so the inner
    // loop must stop at 7.
    for (int f = 0; f < 2; ++f)
      for (int k = 0; k < 7; ++k)
        options.sets.emplace_back("IN_F.CONNECTION(F" + std::to_string(f + 1) + ")." + feed[f][k][0], feed[f][k][1]);
    qv::Flowsheet::Instance().SetComponents(options.components);
    qvhost::Session session(*library_);
    ASSERT_TRUE(session.Create("INLETMIXER").ok());
    qvhost::Status s = session.Run(options);
    ASSERT_TRUE(s.ok()) << s.message;
    std::vector<qv::Residual> residuals;
    std::string error;
    ASSERT_TRUE(qv::EvaluateResiduals(session.model()->Equations(), residuals, error)) << error;
    ASSERT_EQ(residuals.size(), c.residuals.size());
    for (std::size_t r = 0; r < residuals.size(); ++r) {
      // The residuals come in row order with no gaps, even though the log holds two expressions
      // for a paired row.
      EXPECT_EQ(residuals[r].equation->row, static_cast<int>(r));
      EXPECT_EQ(residuals[r].equation->name, c.residuals[r].first);
      EXPECT_NEAR(residuals[r].value, c.residuals[r].second, 1e-12) << c.residuals[r].first;
    }
    std::vector<std::string> lines;
    ASSERT_TRUE(session.Residuals(lines).ok());
    ASSERT_EQ(lines.size(), residuals.size());
    // The text can be compared exactly because this residual is a whole number, 0 or -5, with no
    // rounding in it.
    EXPECT_EQ(lines[0], "residual 0 QV_Eqn1 = " + qv::FormatReal(c.residuals[0].second));
  }
}

// Without a feed the minimum over the feeds has no value: eval names the equation and fails.
TEST_F(InletMixerTest, EvalWithoutAFeedNamesTheEquationWhoseMinimumIsEmpty) {
  const qvhost::Options options = Mixer(kThree, "");
  std::vector<std::string> out;
  std::string error;
  // The same options describe without error: an empty minimum is a failure only once its value is
  // needed.
  EXPECT_EQ(qvhost::RunModelCommand(options, false, out, error), 0) << error;
  EXPECT_EQ(qvhost::RunModelCommand(options, true, out, error), 1);
  // Row 5 follows from three components: row 0 is the total flow, rows 1 to 3 the components and
  // row 4 the enthalpy.
  EXPECT_NE(error.find("equation QV_Eqn10 (row 5): minof over an empty set has no value"), std::string::npos)
      << error;
}

// The frame hands the level down by one and the context unchanged: the mixer's statements carry
// the level they were given, through the vessel model one less than the vessel's.
TEST_F(InletMixerTest, AssignmentRecordsCarryContextLevelAndStatement) {
  // ExecuteAssignments gets level 5 and context 7. The mixer created alone records level 5;
  // reached through Tarvo3 it records 4, while the context stays 7 in both.
  struct Case {
    const char* model;
    int mixerLevel;
  };
  for (const Case& c : {Case{"INLETMIXER", 5}, Case{"Tarvo3", 4}}) {
    SCOPED_TRACE(c.model);
    QV_ModelType* m = Create(c.model);
    ASSERT_NE(m, nullptr);
    m->SetDims();
    m->ExecuteAssignments(5, 7);
    auto* eps = dynamic_cast<QV_GlobalBase*>(m->FindProperty("EPS"));
    ASSERT_NE(eps, nullptr);
    // EPS is a link to a global, so its record is read from the linked object and not from the
    // link.
    const QV_Value* first = eps->GlobalLink()->VALUE().Record();
    ASSERT_NE(first, nullptr);
    if (std::string(c.model) == "INLETMIXER") {  // the vessel's own statements may assign EPS again
      EXPECT_EQ(first->value().Real(), 1e-5);
      EXPECT_EQ(first->context(), 7);
      EXPECT_EQ(first->level(), c.mixerLevel);
      EXPECT_EQ(first->statement(), 1);
    }
    auto* nc = dynamic_cast<QV_VarParam*>(m->FindProperty("NC"));
    ASSERT_NE(nc, nullptr);
    const QV_Value* count = nc->VALUE().Record();
    ASSERT_NE(count, nullptr);
    // SetDims ran without a connect step before it, so the feed count is a real assigned 0; the
    // record proves that the statement ran.
    EXPECT_EQ(count->value().Integer(), 0);  // no connection was made
    EXPECT_EQ(count->context(), 7);
    EXPECT_EQ(count->level(), c.mixerLevel);
    EXPECT_EQ(count->statement(), 5);
    // The model was created without a session to own it, so the test lets it go itself.
    m->Release();
  }
}

// A feed's reverse-flow members are fixed only where a connection matched them, each by its own
// statement; an unmatched TREV keeps its specification while HREV's statement still runs.
TEST_F(InletMixerTest, MatchedReverseFlowMembersAreFixed) {
  for (bool reverse : {false, true}) {
    SCOPED_TRACE(reverse ? "pressure driven with reverse flow" : "mixing");
    qvhost::Options options = Mixer({"WATER", "TOLUENE"}, nullptr);
    // Both globals change together, since reverse flow without pressure drive still mixes, as the
    // last of kMixerCases shows.
    options.sets = {{"GLOBALPDRIVEN", reverse ? "true" : "false"}, {"GLOBALRFLOW", reverse ? "true" : "false"}};
    qv::Flowsheet::Instance().SetComponents(options.components);
    qvhost::Session session(*library_);
    ASSERT_TRUE(session.Create("INLETMIXER").ok());
    ASSERT_TRUE(session.Run(options).ok());
    // A path that finds nothing, or something that is not a variable, gives null, which the
    // assertion on the three members catches.
    auto member = [&session](const char* path) { return dynamic_cast<QV_Variable*>(session.Find(path)); };
    QV_Variable* trev = member("IN_F.CONNECTION(F1).TREV");
    QV_Variable* hrev = member("IN_F.CONNECTION(F1).HREV");
    QV_Variable* zrev = member("IN_F.CONNECTION(F1).ZREV(TOLUENE)");
    ASSERT_TRUE(trev && hrev && zrev);
    // The flags are set by hand, after the run has made the connection and its members. TREV is
    // left unmatched on purpose, to show that skipping its statement does not skip those after it.
    hrev->SetMatched(true);
    zrev->SetMatched(true);
    QV_ModelType* m = session.model();
    // Level 0 serves as a mark: statementOf counts only records of that level as written by this
    // call.
    m->ExecuteAssignments(0, 0);
    auto statementOf = [](QV_Variable* v) {
      const QV_Value* r = v->SPEC().Record();
      return r && r->level() == 0 ? r->statement() : -1;  // -1: not assigned by the mixer
    };
    EXPECT_EQ(statementOf(trev), -1);
    // HREV is fixed by statement 7 and ZREV by statement 9, and only while mixing. With pressure
    // drive and reverse flow neither is assigned, matched or not.
    EXPECT_EQ(statementOf(hrev), reverse ? -1 : 7);
    EXPECT_EQ(statementOf(zrev), reverse ? -1 : 9);
    if (!reverse) {
      EXPECT_EQ(hrev->CurrSpec(), QV_SPEC_FIXED);
    }
    qv::Flowsheet::Instance().Reset();
  }
}

}  // namespace
