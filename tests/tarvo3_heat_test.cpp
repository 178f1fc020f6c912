// The vessel's heat side through the loaded library: the heat transfer of each heat option in
// both modes, the environment and wall equations by head type and wetting, the solution mode and
// the cumulative duty and medium flow under their runtime IFs, and the heat-stream balance with
// its closure, as the host prints them; their rows, the procedure calls' call sites, the
// structure pass's non-zeros of the heat-stream balance, and residuals at chosen values.
#include <cstdlib>
#include <map>
#include <memory>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kelmoda/generic.h"
#include "case_name.h"
#include "library_fixture.h"
#include "qormexp/equations.h"
#include "qormexp/evaluation.h"
#include "qormexp/global.h"
#include "qormexp/procedure_equation.h"
#include "qormexp/varparam.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Lines = std::vector<std::string>;

// Each site as the host prints it after the row number.
const std::string kCovered = "max(0, min(1, (((1e-05 + LEVEL) - L_UA_BOT) / max((L_UA_TOP - L_UA_BOT), 1e-05))))";
const std::string kEqn161 = "QV_Eqn161[1] group 73: Q - KX77QB_pqspec[1](QR, T, T_MIN, T_MAX, DELTA_T)";
const std::string kEqn162 = "QV_Eqn162 group 73: Q - ((UA * UCF6) * (T_MED - T))";
const std::string kEqn163 = "QV_Eqn163 group 73: Q - ((UA * UCF6) * LMTD)";
const std::string kEqn164 = "QV_Eqn164 group 73: Q - (((max(FL_MED, EPS) * HEATCP) * (T_MED_IN - T_MED_OUT)) / UCF18)";
const std::string kEqn165 = "QV_Eqn165[1] group 73: LMTD - KX77QB_plmtd[1](T, T_MED_IN, T, T_MED_OUT, LMTDFLOWDIR)";
const std::string kEqn166 = "QV_Eqn166 group 73: QHT - ((UA * UCF6) * (T_MED - T))";
const std::string kEqn167 = "QV_Eqn167 group 73: QL - ((FL_MED * LAMBDA_HEAT) * MJ_TO_GJ)";
const std::string kEqn168 = "QV_Eqn168 group 73: Q - min(QHT, QL)";
const std::string kEqn169 = "QV_Eqn169 group 73: QHT - ((UA * UCF6) * (T_MED - T))";
const std::string kEqn170 = "QV_Eqn170 group 73: QL + ((FL_MED * LAMBDA_HEAT) * MJ_TO_GJ)";
const std::string kEqn171 = "QV_Eqn171 group 73: Q - max(QHT, QL)";
const std::string kEqn172 = "QV_Eqn172 group 73: AENV - (((PI * D_TANK) * L_TANK) + (0.5 * ((PI * D_TANK) * D_TANK)))";
const std::string kEqn173 =
    "QV_Eqn173 group 73: AENV - (((PI * D_TANK) * L_TANK) + (0.690086499 * ((PI * D_TANK) * D_TANK)))";
const std::string kEqn174 = "QV_Eqn174 group 73: AENV - (((PI * D_TANK) * L_TANK) + ((PI * D_TANK) * D_TANK))";
const std::string kEqn175 = "QV_Eqn175 group 73: QENV - ((UENV * AENV) * (UCF6 * (TAMB - TWALL)))";
const std::string kEqn176 = "QV_Eqn176 group 73: QWALL - ((UWALL * AENV) * (UCF6 * (TWALL - T)))";
const std::string kEqn177 =
    "QV_Eqn177[1] group 73: AWETTED - KX77QB_pwetareaves[1](LEVEL, L_TANK, D_TANK, ORIENTATION, H_TYPE)";
const std::string kEqn178 = "QV_Eqn178 group 73: WETTING - (AWETTED / AENV)";
const std::string kEqn179 = "QV_Eqn179 group 73: UWALL - ((ULWALL * WETTING) + (UVWALL * (1 - WETTING)))";
const std::string kEqn180 =
    "QV_Eqn180 group 73: ((($TWALL * (3600 / TIMESCALER)) * (EQUIPMASS * EQUIPCP)) / UCF18) + (QWALL - QENV)";
const std::string kEqn181 = "QV_Eqn181 group 73: -(QWALL)";
const std::string kEqn182 = "QV_Eqn182[1] group 73: QACT - KX77QB_pqspec[1](QR, T, T_MIN, T_MAX, DELTA_T)";
const std::string kEqn183 = "QV_Eqn183 group 73: QACT - ((UA * " + kCovered + ") * (UCF6 * (T_MED - T)))";
const std::string kEqn184 = "QV_Eqn184 group 73: QACT - ((UA * " + kCovered + ") * (UCF6 * LMTD))";
const std::string kEqn185 =
    "QV_Eqn185 group 73: QACT - (((max(FL_MED, EPS) * HEATCP) * (T_MED_IN - T_MED_OUT)) / UCF18)";
const std::string kEqn186 = "QV_Eqn186[1] group 73: LMTD - KX77QB_plmtd[1](T, T_MED_IN, T, T_MED_OUT, LMTDFLOWDIR)";
const std::string kEqn187 = "QV_Eqn187 group 73: QHT - ((UA * " + kCovered + ") * (UCF6 * (T_MED - T)))";
const std::string kEqn188 = "QV_Eqn188 group 73: QL - ((FL_MED * LAMBDA_HEAT) * MJ_TO_GJ)";
const std::string kEqn189 = "QV_Eqn189 group 73: Q - min(QHT, QL)";
const std::string kEqn190 = "QV_Eqn190 group 73: QHT - ((UA * " + kCovered + ") * (UCF6 * (T_MED - T)))";
const std::string kEqn191 = "QV_Eqn191 group 73: QL + ((FL_MED * LAMBDA_HEAT) * MJ_TO_GJ)";
const std::string kEqn192 = "QV_Eqn192 group 73: Q - max(QHT, QL)";
const std::string kEqn193 = "QV_Eqn193 group 73: QACT - ((UA * " + kCovered + ") * (UCF6 * (T_MED_OUT - T)))";
const std::string kEqn194 =
    "QV_Eqn194 group 73: (((MASS_MED * HEATCP) * ($T_MED_OUT * (3600 / TIMESCALER))) / UCF18) + (QACT - (((FL_MED * "
    "HEATCP) * (T_MED_IN - T_MED_OUT)) / UCF18))";
const std::string kEqn195 = "QV_Eqn195 group 73: Q - ((QACT + QWALL) + QFIRE)";
const std::string kEqn196 = "QV_Eqn196[1] group 74: SOLMODE - KX77QB_psolmode[1]()";
const std::string kEqn197 = "QV_Eqn197 group 75: $QCUM + QCUM";
const std::string kEqn198 = "QV_Eqn198 group 75: ($QCUM * (3600 / TIMESCALER)) - Q";
const std::string kEqn199 = "QV_Eqn199 group 76: $FL_MEDCUM + FL_MEDCUM";
const std::string kEqn200 = "QV_Eqn200 group 76: ($FL_MEDCUM * (3600 / TIMESCALER)) - FL_MED";
const std::string kEqn201 = "QV_Eqn201 group 76: $FL_MEDCUM + FL_MEDCUM";
const std::string kEqn202 = "QV_Eqn202 group 76: ($FL_MEDCUM * (3600 / TIMESCALER)) - FL_MED";
const std::string kEqn203None = "QV_Eqn203 group 77: OUT_HS.Q + (Q - sum())";
const std::string kEqn203One = "QV_Eqn203 group 77: OUT_HS.Q + (Q - sum(IN_HS.CONNECTION(H1).Q))";
const std::string kEqn203Three =
    "QV_Eqn203 group 77: OUT_HS.Q + (Q - sum(IN_HS.CONNECTION(H1).Q, IN_HS.CONNECTION(H2).Q, "
    "IN_HS.CONNECTION(H3).Q))";
const std::string kEqn204 = "QV_Eqn204 group 78: -(OUT_HS.Q)";

// The solution mode and the cumulative duty, which every configuration has.
const Lines kDuty = {kEqn196, kEqn197, kEqn198};

Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct HeatCase {
  const char* what;
  Pairs sets;
  const char* inletHeatStreams;  // IN_HS's connections, "" for none
  bool outletConnected;          // OUT_HS connected
  Lines sites;                   // the lines of sites 161 to 205, in order
  std::vector<const char*> conditions;
};

// A failing case names itself by what it is.
void PrintTo(const HeatCase& c, std::ostream* os) { *os << c.what; }

const Pairs kDynamic = {{"MODE", "Dynamic"}};
Pairs With(Pairs base, const Pairs& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

const HeatCase kCases[] = {
    // The instantaneous vessel by HEATOPTINST.
    {"instantaneous, constant duty by default", {}, "", false, Join({{kEqn161}, kDuty, {kEqn203None}}), {"QV_If66"}},
    {"instantaneous, constant process temperature", {{"HEATOPTINST", "Constant process temperature"}}, "", false,
     Join({kDuty, {kEqn203None}}), {"QV_If66"}},
    {"instantaneous, constant temperature", {{"HEATOPTINST", "Constant temperature"}}, "", false,
     Join({{kEqn162}, kDuty, {kEqn203None}}), {"QV_If66"}},
    {"instantaneous, LMTD", {{"HEATOPTINST", "LMTD"}}, "", false,
     Join({{kEqn163, kEqn164, kEqn165}, kDuty, {kEqn199, kEqn200, kEqn203None}}), {"QV_If66", "QV_If69"}},
    {"instantaneous, lmtd in lower case", {{"HEATOPTINST", "lmtd"}}, "", false,
     Join({{kEqn163, kEqn164, kEqn165}, kDuty, {kEqn199, kEqn200, kEqn203None}}), {"QV_If66", "QV_If69"}},
    {"instantaneous, condensing", {{"HEATOPTINST", "Condensing"}}, "", false,
     Join({{kEqn166, kEqn167, kEqn168}, kDuty, {kEqn203None}}), {"QV_If66"}},
    {"instantaneous, evaporating", {{"HEATOPTINST", "Evaporating"}}, "", false,
     Join({{kEqn169, kEqn170, kEqn171}, kDuty, {kEqn203None}}), {"QV_If66"}},
    {"instantaneous, dynamic medium", {{"HEATOPTINST", "Dynamic"}}, "", false, Join({kDuty, {kEqn203None}}),
     {"QV_If66"}},
    {"instantaneous: the dynamic option's LMTD does not count", {{"HEATOPT", "LMTD"}, {"HEATOPTINST", "Constant duty"}},
     "", false, Join({{kEqn161}, kDuty, {kEqn203None}}), {"QV_If66"}},

    // The dynamic vessel by HEATOPT, without the environment: the wall takes no heat.
    {"dynamic, constant duty by default", kDynamic, "", false,
     Join({{kEqn181, kEqn182, kEqn195}, kDuty, {kEqn203None}}), {"QV_If66"}},
    {"dynamic, constant temperature", With(kDynamic, {{"HEATOPT", "Constant temperature"}}), "", false,
     Join({{kEqn181, kEqn183, kEqn195}, kDuty, {kEqn203None}}), {"QV_If66"}},
    {"dynamic, LMTD", With(kDynamic, {{"HEATOPT", "LMTD"}}), "", false,
     Join({{kEqn181, kEqn184, kEqn185, kEqn186, kEqn195}, kDuty, {kEqn201, kEqn202, kEqn203None}}),
     {"QV_If66", "QV_If71"}},
    {"dynamic, condensing", With(kDynamic, {{"HEATOPT", "Condensing"}}), "", false,
     Join({{kEqn181, kEqn187, kEqn188, kEqn189, kEqn195}, kDuty, {kEqn203None}}), {"QV_If66"}},
    {"dynamic, evaporating", With(kDynamic, {{"HEATOPT", "Evaporating"}}), "", false,
     Join({{kEqn181, kEqn190, kEqn191, kEqn192, kEqn195}, kDuty, {kEqn203None}}), {"QV_If66"}},
    {"dynamic, dynamic medium", With(kDynamic, {{"HEATOPT", "Dynamic"}}), "", false,
     Join({{kEqn181, kEqn193, kEqn194, kEqn195}, kDuty, {kEqn203None}}), {"QV_If66"}},
    {"dynamic: the instantaneous option's LMTD does not count",
     With(kDynamic, {{"HEATOPT", "Constant duty"}, {"HEATOPTINST", "LMTD"}}), "", false,
     Join({{kEqn181, kEqn182, kEqn195}, kDuty, {kEqn203None}}), {"QV_If66"}},

    // The environment and the wall: four equations with one wall coefficient, seven with the
    // coefficient by wetting, whatever the head type; one without the environment.
    {"environment, flat heads", With(kDynamic, {{"ENVHTTRANS", "Yes"}, {"H_TYPE", "Flat"}}), "", false,
     Join({{kEqn172, kEqn175, kEqn176, kEqn180, kEqn182, kEqn195}, kDuty, {kEqn203None}}), {"QV_If66"}},
    {"environment, elliptical heads", With(kDynamic, {{"ENVHTTRANS", "Yes"}, {"H_TYPE", "Elliptical"}}), "", false,
     Join({{kEqn173, kEqn175, kEqn176, kEqn180, kEqn182, kEqn195}, kDuty, {kEqn203None}}), {"QV_If66"}},
    {"environment, hemispherical heads", With(kDynamic, {{"ENVHTTRANS", "Yes"}, {"H_TYPE", "Hemispherical"}}), "",
     false, Join({{kEqn174, kEqn175, kEqn176, kEqn180, kEqn182, kEqn195}, kDuty, {kEqn203None}}), {"QV_If66"}},
    {"wetted wall, flat heads",
     With(kDynamic, {{"ENVHTTRANS", "Yes"}, {"WALLWETHTC", "Yes"}, {"H_TYPE", "Flat"}}), "", false,
     Join({{kEqn172, kEqn175, kEqn176, kEqn177, kEqn178, kEqn179, kEqn180, kEqn182, kEqn195}, kDuty, {kEqn203None}}),
     {"QV_If66"}},
    {"wetted wall, elliptical heads",
     With(kDynamic, {{"ENVHTTRANS", "Yes"}, {"WALLWETHTC", "Yes"}, {"H_TYPE", "Elliptical"}}), "", false,
     Join({{kEqn173, kEqn175, kEqn176, kEqn177, kEqn178, kEqn179, kEqn180, kEqn182, kEqn195}, kDuty, {kEqn203None}}),
     {"QV_If66"}},
    {"wetted wall, hemispherical heads, options in any case",
     With(kDynamic, {{"ENVHTTRANS", "YES"}, {"WALLWETHTC", "yes"}, {"H_TYPE", "hemispherical"}}), "", false,
     Join({{kEqn174, kEqn175, kEqn176, kEqn177, kEqn178, kEqn179, kEqn180, kEqn182, kEqn195}, kDuty, {kEqn203None}}),
     {"QV_If66"}},
    {"wetting without the environment", With(kDynamic, {{"ENVHTTRANS", "No"}, {"WALLWETHTC", "Yes"}}), "", false,
     Join({{kEqn181, kEqn182, kEqn195}, kDuty, {kEqn203None}}), {"QV_If66"}},

    // The heat streams.
    {"no inlet heat stream, outlet connected", {}, "", true, Join({{kEqn161}, kDuty, {kEqn203None}}), {"QV_If66"}},
    {"one inlet heat stream, outlet open", {}, "H1", false, Join({{kEqn161}, kDuty, {kEqn203One, kEqn204}}),
     {"QV_If66"}},
    {"three inlet heat streams, outlet open", {}, "H1,H2,H3", false,
     Join({{kEqn161}, kDuty, {kEqn203Three, kEqn204}}), {"QV_If66"}},
    {"three inlet heat streams, outlet connected", {}, "H1,H2,H3", true, Join({{kEqn161}, kDuty, {kEqn203Three}}),
     {"QV_If66"}},
    {"dynamic, one inlet heat stream, outlet open", kDynamic, "H1", false,
     Join({{kEqn181, kEqn182, kEqn195}, kDuty, {kEqn203One, kEqn204}}), {"QV_If66"}},
};

// The number of a site name "QV_Eqn<n>", or 0.
int SiteNumber(const std::string& name) {
  return name.rfind("QV_Eqn", 0) == 0 ? std::atoi(name.c_str() + 6) : 0;
}
bool HeatSite(const std::string& name) { return SiteNumber(name) >= 161 && SiteNumber(name) <= 205; }
bool HeatCondition(const std::string& name) { return name == "QV_If66" || name == "QV_If69" || name == "QV_If71"; }

// The structure pass's declaration of the expression pass's equation at index e: declarations and
// equations run in step, a procedure call's declaration standing for all its equations.
const qv::StructureRow* StructureOf(const qv::EquationLog& log, std::size_t e) {
  std::size_t first = 0;
  for (const qv::StructureRow& s : log.structure) {
    const std::size_t n = s.procedure ? static_cast<std::size_t>(s.equations) : 1;
    if (e < first + n) return &s;
    first += n;
  }
  return nullptr;
}

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> out;
  std::stringstream in(list);
  for (std::string item; std::getline(in, item, ',');)
    if (!item.empty()) out.push_back(item);
  return out;
}

class HeatTest : public LibraryTest {
 protected:
  void TearDown() override {
    session_.reset();
    qv::Flowsheet::Instance().Reset();
    LibraryTest::TearDown();
  }

  // Creates the vessel and runs its lifecycle, which includes the check that the passes agree.
  void Run(const Pairs& sets, const char* inletHeatStreams = "", bool outletConnected = false) {
    session_ = std::make_unique<qvhost::Session>(*library_);
    qvhost::Status s = session_->Create("Tarvo3");
    ASSERT_TRUE(s.ok()) << s.message;
    if (outletConnected) {
      auto* out = dynamic_cast<QV_GENERICPORT*>(session_->Find("OUT_HS"));
      ASSERT_NE(out, nullptr);
      out->SetConnected(true);
    }
    qvhost::Options run;
    run.model = "Tarvo3";
    run.sets = sets;
    run.connects = {{"IN_F", "F1"}};
    if (*inletHeatStreams) run.connects.emplace_back("IN_HS", inletHeatStreams);
    s = session_->Run(run);
    ASSERT_TRUE(s.ok()) << s.message;
  }

  // The describe lines of the heat sites without their row numbers, and the runtime IFs' lines
  // without their rows.
  void HeatLines(Lines& sites, Lines& conditions) const {
    static const std::regex equation(R"(^equation \d+ ((QV_Eqn\d+)(\[\d+\])? group .*)$)");
    static const std::regex condition(R"(^condition (QV_If(66|69|71) depth \d+) rows \d+-\d+(: .*)$)");
    std::smatch m;
    for (const std::string& line : session_->Describe()) {
      if (std::regex_match(line, m, equation) && HeatSite(m[2].str())) sites.push_back(m[1].str());
      if (std::regex_match(line, m, condition)) conditions.push_back(m[1].str() + m[3].str());
    }
  }

  // A tree's value at the current values, as the host's eval computes it.
  double Value(const qv::Span<qv::Node>& nodes, const std::string& what) const {
    const qv::TreeValue v = qv::EvaluateTree(nodes);
    EXPECT_TRUE(v.ok) << what << ": " << v.error;
    return v.value;
  }
  // The residual of the heat site's equation; evaluated alone, so that routines of other sites
  // that cannot compute at these values do not stand in the way.
  double Residual(const std::string& name) const {
    for (const qv::ExpressionRow& e : session_->model()->Equations().expressions)
      if (e.name == name) return Value(e.nodes, name);
    ADD_FAILURE() << "no equation " << name;
    return 0.0;
  }

  std::unique_ptr<qvhost::Session> session_;
};

class HeatSitesTest : public HeatTest, public ::testing::WithParamInterface<HeatCase> {};

TEST_P(HeatSitesTest, SitesAreTheOptionsEquationsInOrder) {
  const HeatCase& c = GetParam();
  Run(c.sets, c.inletHeatStreams, c.outletConnected);
  Lines sites, conditions;
  HeatLines(sites, conditions);
  EXPECT_EQ(sites, c.sites);
  Lines expected;
  for (const char* name : c.conditions) expected.push_back(std::string(name) + " depth 1: abs((-1.0 + SOLMODE)) < 1e-05");
  EXPECT_EQ(conditions, expected);
}

// Each site takes the next row, but both branches of a runtime IF take one row, which is the row
// of its condition; the procedure calls carry their call sites; and the heat-stream balance
// declares OUT_HS.Q, Q and each inlet heat stream's Q in the structure pass.
TEST_P(HeatSitesTest, RowsCallSitesAndHeatStreamNonZeros) {
  const HeatCase& c = GetParam();
  Run(c.sets, c.inletHeatStreams, c.outletConnected);
  const qv::EquationLog& log = session_->model()->Equations();
  const std::map<std::string, int> callSites = {{"QV_Eqn161", 377928496}, {"QV_Eqn165", 377929056},
                                                {"QV_Eqn177", 377934544}, {"QV_Eqn182", 377934992},
                                                {"QV_Eqn186", 377932416}, {"QV_Eqn196", 377930288}};
  std::map<std::string, int> thenRows;  // the then-branch's row of each IF by name
  int previous = -1;
  bool heatStreamBalance = false;
  for (std::size_t k = 0; k < log.expressions.size(); ++k) {
    const qv::ExpressionRow& e = log.expressions[k];
    if (!HeatSite(e.name)) continue;
    SCOPED_TRACE(e.name);
    bool elseBranch = false;
    for (const qv::BranchMark& b : e.branches) {
      if (b.thenBranch)
        thenRows[log.conditions[static_cast<std::size_t>(b.condition)].name] = e.row;
      else
        elseBranch = true;
    }
    if (previous >= 0) {
      EXPECT_EQ(e.row, elseBranch ? previous : previous + 1);
    }
    previous = e.row;

    if (e.procedure) {
      ASSERT_EQ(callSites.count(e.name), 1u);
      const auto* eq = dynamic_cast<const QV_ProcedureEquationType*>(e.equation.get());
      ASSERT_NE(eq, nullptr);
      EXPECT_EQ(eq->CallSite(), callSites.at(e.name));
      EXPECT_EQ(eq->Flag(), 0);
    }
    if (e.name == "QV_Eqn203") {
      heatStreamBalance = true;
      const qv::StructureRow* s = StructureOf(log, k);
      ASSERT_NE(s, nullptr);
      std::vector<std::string> declared;
      for (const QV_VarParam* x : s->nonzeros) declared.push_back(x ? x->Path() : "?");
      std::vector<std::string> expected = {"OUT_HS.Q", "Q"};
      for (const std::string& j : Split(c.inletHeatStreams)) expected.push_back("IN_HS.CONNECTION(" + j + ").Q");
      EXPECT_EQ(declared, expected);
    }
  }
  EXPECT_TRUE(heatStreamBalance);
  std::size_t conditions = 0;
  for (const qv::Condition& cond : log.conditions) {
    if (!HeatCondition(cond.name)) continue;
    ++conditions;
    SCOPED_TRACE(cond.name);
    ASSERT_EQ(thenRows.count(cond.name), 1u);
    EXPECT_EQ(cond.first, thenRows[cond.name]);
    EXPECT_EQ(cond.last, thenRows[cond.name]);
  }
  EXPECT_EQ(conditions, c.conditions.size());
}

INSTANTIATE_TEST_SUITE_P(Configurations, HeatSitesTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HeatCase>& i) { return CaseName(i.param.what); });

// A vessel 2 m across and 5 m long: the side is 10 x PI and the head product 4 x PI, with the
// flowsheet's PI, so AENV (1.0 here) less the area by head type.
TEST_F(HeatTest, EnvironmentAreaByHeadType) {
  struct AreaCase {
    const char* head;
    const char* equation;
    double timesPi;
  };
  const AreaCase cases[] = {
      {"Flat", "QV_Eqn172", 12.0},
      {"Elliptical", "QV_Eqn173", 10.0 + 4.0 * 0.690086499},
      {"Hemispherical", "QV_Eqn174", 14.0},
  };
  for (const AreaCase& c : cases) {
    SCOPED_TRACE(c.head);
    Run({{"MODE", "Dynamic"}, {"ENVHTTRANS", "Yes"}, {"H_TYPE", c.head}, {"D_TANK", "2.0"}, {"L_TANK", "5.0"},
         {"AENV", "1.0"}});
    const auto* pi = dynamic_cast<const QV_VarParam*>(dynamic_cast<QV_GlobalBase*>(session_->Find("PI"))->GlobalLink());
    ASSERT_NE(pi, nullptr);
    ASSERT_EQ(pi->CurrentValue().Text(), "3.141593");
    EXPECT_NEAR(Residual(c.equation), 1.0 - c.timesPi * 3.141593, 1e-12);
  }
}

// The covered fraction of the heating surface at the edges of its band: with UA = UCF6 = 1,
// T_MED - T = 2 and QACT = 0, the constant-temperature residual is -2 times the fraction.
TEST_F(HeatTest, CoveredFractionOfTheHeatingSurface) {
  struct LevelCase {
    const char* what;
    const char* level;
    const char* bottom;
    const char* top;
    double fraction;
  };
  const LevelCase cases[] = {
      {"below the band", "0.2", "0.5", "1.0", 0.0},
      {"1e-05 under the bottom", "0.49999", "0.5", "1.0", 0.0},
      {"half way", "0.74999", "0.5", "1.0", 0.5},
      {"1e-05 under the top", "0.99999", "0.5", "1.0", 1.0},
      {"above the band", "1.2", "0.5", "1.0", 1.0},
      {"surface of no height, 1e-05 under it", "0.49999", "0.5", "0.5", 0.0},
      {"surface of no height, half the step under it", "0.499995", "0.5", "0.5", 0.5},
      {"surface of no height, at it", "0.5", "0.5", "0.5", 1.0},
      {"top below the bottom, at the bottom", "0.5", "0.5", "0.2", 1.0},
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(c.what);
    Run({{"MODE", "Dynamic"}, {"HEATOPT", "Constant temperature"}, {"UA", "1.0"}, {"UCF6", "1.0"}, {"T_MED", "3.0"},
         {"T", "1.0"}, {"QACT", "0.0"}, {"LEVEL", c.level}, {"L_UA_BOT", c.bottom}, {"L_UA_TOP", c.top}});
    EXPECT_NEAR(Residual("QV_Eqn183"), -2.0 * c.fraction, 1e-6);
  }
}

// The runtime IFs hold their then-branch while SOLMODE lies strictly within 1e-05 of 1.
TEST_F(HeatTest, SolutionModeSelectsTheBranches) {
  struct ModeCase {
    const char* solmode;
    bool initialising;
  };
  const ModeCase modes[] = {{"1.0", true}, {"1.000005", true}, {"0.999995", true},
                            {"1.00002", false}, {"0.99998", false}, {"2.0", false}};
  const Pairs options[] = {{{"HEATOPTINST", "LMTD"}}, {{"MODE", "Dynamic"}, {"HEATOPT", "LMTD"}}};
  for (const Pairs& o : options) {
    for (const ModeCase& m : modes) {
      SCOPED_TRACE(o.back().second + " in " + (o.size() == 1 ? "instantaneous" : "dynamic") + " mode at SOLMODE " +
                   m.solmode);
      Run(With(o, {{"SOLMODE", m.solmode}}));
      int conditions = 0;  // the cumulative duty's and the medium flow's
      for (const qv::Condition& c : session_->model()->Equations().conditions) {
        if (!HeatCondition(c.name)) continue;
        ++conditions;
        EXPECT_EQ(Value(c.nodes, c.name) != 0.0, m.initialising) << c.name;
      }
      EXPECT_EQ(conditions, 2);
    }
  }
}

}  // namespace
