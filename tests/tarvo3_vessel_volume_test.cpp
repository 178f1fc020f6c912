// The vessel's own equation passes through the loaded library: the mixer's equations first, then
// the dynamic vessel's volume, level, vent and overflow calls and the availability copies, with
// their names, suffixes, groups from the group base, call-site ids and incidences; none of them
// in the instantaneous vessel; both passes agreeing; and a procedure object that cannot be made.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "case_name.h"
#include "equation_pass_checks.h"
#include "library_fixture.h"
#include "qormexp/equations.h"
#include "qormexp/global.h"
#include "qormexp/pass_check.h"
#include "qormexp/procedure.h"
#include "qormexp/procedure_equation.h"
#include "qormexp/varparam.h"

namespace {

// One output equation of a procedure call: the operands it reads by path (constants excluded),
// output first, and the describe text after the row number.
struct ProcedureEquation {
  const char* name;
  const char* suffix;
  int callSite;
  std::vector<const char*> operands;
  const char* text;
};

const ProcedureEquation kProcedureEquations[] = {
    {"QV_Eqn142", "[1]", 377922112, {"V", "L_TANK", "D_TANK", "H_TYPE"},
     "QV_Eqn142[1] group 67: V - KX77QB_pvtvol[1](L_TANK, D_TANK, H_TYPE)"},
    {"QV_Eqn143", "[1]", 377925696, {"VL", "LEVEL", "L_TANK", "D_TANK", "ORIENTATION", "H_TYPE"},
     "QV_Eqn143[1] group 67: VL - KX77QB_plevves[1](LEVEL, L_TANK, D_TANK, ORIENTATION, H_TYPE)"},
    {"QV_Eqn144", "[1]", 377928048, {"VL2", "LEVEL_L2", "L_TANK", "D_TANK", "ORIENTATION", "H_TYPE"},
     "QV_Eqn144[1] group 67: VL2 - KX77QB_plevves[1](LEVEL_L2, L_TANK, D_TANK, ORIENTATION, H_TYPE)"},
    {"QV_Eqn145", "[1]", 377925808, {"AV_V", "P", "F_MAX", "P_MIN", "P_MAX", "DEL_PL", "DEL_PU"},
     "QV_Eqn145[1] group 67: AV_V - KX77QB_pchairx[1](1.0, P, F_MAX, P_MIN, P_MAX, DEL_PL, DEL_PU, 0)"},
    {"QV_Eqn145", "[2]", 377925808, {"FV_VENT", "P", "F_MAX", "P_MIN", "P_MAX", "DEL_PL", "DEL_PU"},
     "QV_Eqn145[2] group 67: FV_VENT - KX77QB_pchairx[2](1.0, P, F_MAX, P_MIN, P_MAX, DEL_PL, DEL_PU, 0)"},
    {"QV_Eqn146", "[1]", 377926144, {"AV_L1", "VL1", "VL2", "F_MAX", "V", "DEL_VL1", "DEL_VU"},
     "QV_Eqn146[1] group 67: AV_L1 - KX77QB_pl12chairx[1](1.0, VL1, VL2, F_MAX, V, DEL_VL1, DEL_VU)"},
    {"QV_Eqn146", "[2]", 377926144, {"FL1_OVER", "VL1", "VL2", "F_MAX", "V", "DEL_VL1", "DEL_VU"},
     "QV_Eqn146[2] group 67: FL1_OVER - KX77QB_pl12chairx[2](1.0, VL1, VL2, F_MAX, V, DEL_VL1, DEL_VU)"},
    {"QV_Eqn147", "[1]", 377926256, {"AV_L2", "VL2", "VL1", "F_MAX", "V", "DEL_VL2", "DEL_VU"},
     "QV_Eqn147[1] group 67: AV_L2 - KX77QB_pl12chairx[1](1.0, VL2, VL1, F_MAX, V, DEL_VL2, DEL_VU)"},
    {"QV_Eqn147", "[2]", 377926256, {"FL2_OVER", "VL2", "VL1", "F_MAX", "V", "DEL_VL2", "DEL_VU"},
     "QV_Eqn147[2] group 67: FL2_OVER - KX77QB_pl12chairx[2](1.0, VL2, VL1, F_MAX, V, DEL_VL2, DEL_VU)"},
};

// The availability copies: port member minus the routine's output.
struct Copy {
  const char* name;
  const char* port;
  const char* own;
};
const Copy kCopies[] = {
    {"QV_Eqn148", "OUT_V.AV", "AV_V"},
    {"QV_Eqn149", "OUT_L1.AV", "AV_L1"},
    {"QV_Eqn150", "OUT_L2.AV", "AV_L2"},
};

const std::set<std::string> kSiteNames = {"QV_Eqn142", "QV_Eqn143", "QV_Eqn144", "QV_Eqn145", "QV_Eqn146",
                                          "QV_Eqn147", "QV_Eqn148", "QV_Eqn149", "QV_Eqn150"};
const std::set<std::string> kMixerNames = {"QV_Eqn1", "QV_Eqn2", "QV_Eqn3", "QV_Eqn4", "QV_Eqn5", "QV_Eqn6",
                                           "QV_Eqn7", "QV_Eqn8", "QV_Eqn9", "QV_Eqn10", "QV_Eqn11"};

struct VesselCase {
  const char* what;
  const char* mode;
  const char* headType;     // null: the model's own
  const char* orientation;  // null: the model's own
  bool sites;               // the nine sites exist
};

const VesselCase kVesselCases[] = {
    {"instantaneous", "Instantaneous", nullptr, nullptr, false},
    {"instantaneous, flat heads", "Instantaneous", "Flat", "Horizontal", false},
    {"dynamic", "Dynamic", nullptr, nullptr, true},
    {"dynamic, elliptical heads, vertical", "Dynamic", "Elliptical", "Vertical", true},
    {"dynamic, flat heads, horizontal", "Dynamic", "Flat", "Horizontal", true},
    {"dynamic, hemispherical heads", "Dynamic", "Hemispherical", "Horizontal", true},
    {"dynamic in lower case", "dynamic", nullptr, nullptr, true},
};

qvhost::Options VesselOptions(const VesselCase& c) {
  qvhost::Options options;
  options.model = "Tarvo3";
  options.library = QV_MODEL_LIBRARY;
  options.sets = {{"MODE", c.mode}};
  if (c.headType) options.sets.emplace_back("H_TYPE", c.headType);
  if (c.orientation) options.sets.emplace_back("ORIENTATION", c.orientation);
  return options;
}

class VesselVolumeTest : public qvtest::EquationPassTest, public ::testing::WithParamInterface<VesselCase> {
 protected:
  // The member at a path; for a link to a flowsheet global, the global it links.
  const QV_VarParam* Member(const qvhost::Session& session, const char* path) {
    QV_Type* t = session.Find(path);
    const auto* link = dynamic_cast<const QV_GlobalBase*>(t);
    const auto* v = link ? link->GlobalLink() : dynamic_cast<const QV_VarParam*>(t);
    EXPECT_NE(v, nullptr) << path;
    return v;
  }
};

TEST_P(VesselVolumeTest, SitesFollowTheMixersInGroup67) {
  const VesselCase& c = GetParam();
  qvhost::Session session(*library_);
  ASSERT_TRUE(session.Create("Tarvo3").ok());
  const qvhost::Status s = session.Run(VesselOptions(c));
  ASSERT_TRUE(s.ok()) << s.message;  // the run includes the check that the two passes agree
  const qv::EquationLog& log = session.model()->Equations();

  // The mixer's equations come first, on rows 0.., in the mixer's groups below the vessel's.
  std::size_t mixerRows = 0;
  while (mixerRows < log.expressions.size() && kMixerNames.count(log.expressions[mixerRows].name)) ++mixerRows;
  ASSERT_GT(mixerRows, 0u);
  for (std::size_t r = 0; r < mixerRows; ++r) EXPECT_LE(log.expressions[r].group, 3);
  for (std::size_t r = mixerRows; r < log.expressions.size(); ++r)
    EXPECT_EQ(kMixerNames.count(log.expressions[r].name), 0u) << "row " << r;

  std::vector<const qv::ExpressionRow*> sites;
  for (const qv::ExpressionRow& e : log.expressions)
    if (kSiteNames.count(e.name)) sites.push_back(&e);
  if (!c.sites) {
    EXPECT_TRUE(sites.empty());
    return;
  }
  const std::size_t procedureRows = std::size(kProcedureEquations);
  ASSERT_EQ(sites.size(), procedureRows + std::size(kCopies));
  // One block of consecutive rows, all in the group base (0 here) + 67.
  for (std::size_t k = 0; k < sites.size(); ++k) {
    EXPECT_EQ(sites[k]->row, sites[0]->row + static_cast<int>(k));
    EXPECT_EQ(sites[k]->group, 67) << sites[k]->name;
  }
  for (std::size_t k = 0; k < procedureRows; ++k) {
    const ProcedureEquation& want = kProcedureEquations[k];
    const qv::ExpressionRow& e = *sites[k];
    SCOPED_TRACE(std::string(want.name) + want.suffix);
    EXPECT_EQ(e.name, want.name);
    EXPECT_EQ(e.suffix, want.suffix);
    ASSERT_TRUE(e.procedure);
    const auto* eq = dynamic_cast<const QV_ProcedureEquationType*>(e.equation.get());
    ASSERT_NE(eq, nullptr);
    EXPECT_EQ(eq->CallSite(), want.callSite);
    EXPECT_EQ(eq->Flag(), 0);
    EXPECT_EQ(eq->Row(), e.row);
    // The output first, then the inputs that the solver varies, in binding order.
    std::vector<const QV_VarParam*> expected{Member(session, want.operands[0])};
    for (std::size_t i = 1; i < want.operands.size(); ++i) {
      const QV_VarParam* input = Member(session, want.operands[i]);
      if (input && input->IsSolverVariable()) expected.push_back(input);
    }
    EXPECT_EQ(qv::Operands(e), expected);
  }
  for (std::size_t k = 0; k < std::size(kCopies); ++k) {
    const qv::ExpressionRow& e = *sites[procedureRows + k];
    EXPECT_EQ(e.name, kCopies[k].name);
    EXPECT_TRUE(e.suffix.empty());
    EXPECT_FALSE(e.procedure);
    const std::vector<const QV_VarParam*> expected{Member(session, kCopies[k].port), Member(session, kCopies[k].own)};
    EXPECT_EQ(qv::Operands(e), expected);
  }
  // Six calls, each a separate object held by the model: the two level calls and the two overflow
  // calls do not share one.
  std::set<const QV_ProcedureType*> objects;
  for (std::size_t k = 0; k < procedureRows; ++k)
    objects.insert(dynamic_cast<const QV_ProcedureEquationType*>(sites[k]->equation.get())->Procedure());
  EXPECT_EQ(objects.size(), 6u);
  int held = 0;
  for (const qv::ProcedureCall& call : log.procedureCalls) held += objects.count(call.procedure.get()) ? 1 : 0;
  EXPECT_EQ(held, 6);

  // The text the host prints for each of them.
  const std::vector<std::string> lines = session.Describe();
  for (const ProcedureEquation& want : kProcedureEquations) {
    int found = 0;
    for (const std::string& line : lines)
      if (line.rfind("equation ", 0) == 0 && line.size() > std::strlen(want.text) &&
          line.compare(line.size() - std::strlen(want.text), std::string::npos, want.text) == 0)
        ++found;
    EXPECT_EQ(found, 1) << want.text;
  }
}

TEST_P(VesselVolumeTest, StructureNonZerosEqualTheExpressionIncidencesAndCountsMatch) {
  const VesselCase& c = GetParam();
  qvhost::Session session(*library_);
  ASSERT_TRUE(session.Create("Tarvo3").ok());
  const qvhost::Status s = session.Run(VesselOptions(c));
  ASSERT_TRUE(s.ok()) << s.message;
  const qv::EquationLog& log = session.model()->Equations();
  long long incidences = 0;
  for (const qv::ExpressionRow& e : log.expressions) incidences += static_cast<long long>(qv::Operands(e).size());
  EXPECT_EQ(session.model()->m_nonZeroCount, incidences);
  // The result counts the mixer's rows and the vessel's; the structure pass ended with the same.
  EXPECT_EQ(log.count, static_cast<int>(log.expressions.size()) - log.expressionConditionals / 2);
  EXPECT_EQ(log.localCount, log.count);
}

INSTANTIATE_TEST_SUITE_P(Vessels, VesselVolumeTest, ::testing::ValuesIn(kVesselCases),
                         [](const ::testing::TestParamInfo<VesselCase>& i) { return CaseName(i.param.what); });

class VesselPassTest : public VesselVolumeTest {};

// The passes run as the host runs them, but with the group counter left at 40 by earlier objects:
// the mixer and the vessel number their groups from it.
TEST_F(VesselPassTest, GroupsCountFromTheGroupBaseTheStructurePassRead) {
  qvhost::Session session(*library_);
  ASSERT_TRUE(session.Create("Tarvo3").ok());
  ASSERT_TRUE(session.Run(VesselOptions(kVesselCases[2])).ok());
  QV_ModelType* model = session.model();
  qvtest::ExpectPassesAtGroupBase(*model, 40);
  const qv::EquationLog& log = model->Equations();
  for (const qv::ExpressionRow& e : log.expressions) {
    if (kMixerNames.count(e.name)) {
      EXPECT_GE(e.group, 41);
      EXPECT_LE(e.group, 43);
    }
    if (kSiteNames.count(e.name)) {
      EXPECT_EQ(e.group, 40 + 67) << e.name;
    }
  }
}

// Every allocation the expression pass makes fails in turn: the pass answers a negative status,
// the failure is reported, the rows the structure pass counted are all taken, and nothing leaks.
TEST_F(VesselPassTest, AProcedureObjectThatCannotBeMadeGivesANegativeStatus) {
  const long live = qv::LiveBlocks();
  {
    qvhost::Session session(*library_);
    ASSERT_TRUE(session.Create("Tarvo3").ok());
    ASSERT_TRUE(session.Run(VesselOptions(kVesselCases[2])).ok());
    EXPECT_GE(qvtest::ExpectFailedAllocationsOfTheExpressionPassReported(*session.model()), 6)
        << "at least each call's object can fail";
  }
  EXPECT_EQ(qv::LiveBlocks(), live);
}

}  // namespace
