// Allocations that fail anywhere in a whole `eval --jacobian` job: constructing the tree, making
// connections, the assignment cycles with the elements they switch on, both equation passes of
// every model, evaluating the residuals and the procedures' Jacobian rows. Each failure ends the
// job with exit 1 and a message that names the step and the object of the tree it met; nothing
// stays allocated, nothing crashes.
#include <algorithm>
#include <functional>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "case_name.h"
#include "library_fixture.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct SweepCase {
  const char* what;
  const char* model;
  Pairs sets;
  std::set<std::string> steps;  // the steps where some failure ends the job
};

void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.what; }

const SweepCase kCases[] = {
    {"a dynamic vessel with fire calculations, its flash and a polymer feed",
     "Tarvo3",
     {{"MODE", "Dynamic"},
      {"DOFIRECALCS", "true"},
      {"POLYMER_IN_FEED(F1)", "Yes"},
      {"POLYMER", R"({"TOLUENE"})"},
      {"SEGMENTS", R"({"WATER"})"},
      {"POLYATTSEL", R"({"ZMOM", "SMOM", "SFLOW"})"},
      {"DISTRIBUTION", "On"},
      {"NPTSMWD", "2"},
      {"UPPER", "100"}},
     {"factory", "construction", "connection", "ExecuteAssignments", "elements", "JacPattern", "evaluation"}},
    {"the property-flash model standing alone", "PROPS_TARVO3", {},
     {"factory", "construction", "ExecuteAssignments", "JacPattern", "evaluation"}},
    {"the property-flash model standing alone, a procedure flash", "PROPS_TARVO3", {{"FLASHBASIS", "ProcedurePH"}},
     {"factory", "construction", "ExecuteAssignments", "JacPattern", "evaluation"}},
    {"the fire-load model standing alone", "FIRECALCS", {},
     {"factory", "construction", "ExecuteAssignments", "JacPattern"}},
    {"the mixer standing alone", "INLETMIXER", {}, {"factory", "construction", "connection", "ExecuteAssignments"}},
};

class AllocationSweepTest : public FreshFlowsheetTest, public ::testing::WithParamInterface<SweepCase> {
 protected:
  qvhost::Options Options() const {
    qvhost::Options options;
    options.model = GetParam().model;
    options.library = QV_MODEL_LIBRARY;
    options.sets = GetParam().sets;
    options.jacobian = true;
    return options;
  }

  // The job's output. The stability flash names its data set by the next free number of the
  // process, so the residual and Jacobian row of its DSID depend on the jobs run before and are
  // left out.
  int Eval(std::string& error, std::vector<std::string>& out) {
    out.clear();
    const int code = qvhost::RunModelCommand(Options(), true, out, error);
    out.erase(std::remove_if(out.begin(), out.end(),
                             [](const std::string& line) {
                               return line.rfind("equation ", 0) != 0 &&
                                      line.find("Loc_tarvo3_par[1]") != std::string::npos;
                             }),
              out.end());
    return code;
  }
};

TEST_P(AllocationSweepTest, EachFailedAllocationIsExitOneNamingTheObjectAndLeaksNothing) {
  // The objects a message may name: the model by its type, the objects of its tree by path.
  std::set<std::string> objects = {qvhost::ModelLibrary::CanonicalModel(GetParam().model)};
  {
    qvhost::Session tree(*library_);
    qvhost::Status s = tree.Create(GetParam().model);
    if (s.ok()) s = tree.Run(Options());
    ASSERT_TRUE(s.ok()) << s.message;
    const std::function<void(const QV_Type*)> walk = [&](const QV_Type* t) {
      for (std::size_t i = 0; i < t->ChildCount(); ++i)
        if (const QV_Type* child = t->ChildAt(i)) {
          objects.insert(child->Path());
          walk(child);
        }
    };
    walk(tree.model());
  }
  // A first run fills the caches that live until the library is unloaded (type defaults, the
  // routine libraries), and gives the output every run must give that does not fail.
  std::string error;
  std::vector<std::string> expected, out;
  ASSERT_EQ(Eval(error, expected), qvhost::kExitOk) << error;
  const long before = qv::LiveBlocks();
  // "STEP of OBJECT: why", or for a connection "connection MULTIPORT=NAME: why".
  const std::regex message(R"(^([A-Za-z]+) (?:of )?([^:=]+)(?:=[^:]+)?: .+$)");
  std::set<std::string> steps;
  // Every allocation fails in turn, until the job runs through without reaching the one to fail.
  for (long n = 1;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
    error.clear();
    qv::FailAllocationAt(n);
    const int code = Eval(error, out);
    const bool injected = qv::InjectedFailureHappened();
    qv::FailAllocationAt(0);
    qv::TakeFailure();
    ASSERT_EQ(qv::LiveBlocks(), before) << "blocks left allocated";
    if (!injected) {
      EXPECT_EQ(code, qvhost::kExitOk) << error;
      EXPECT_EQ(out, expected);
      break;
    }
    // A block the framework only keeps for later (a procedure's derivative cache, made again on
    // the next request) may fail without harm: the job then gives exactly what it gives without
    // the failure.
    if (code == qvhost::kExitOk) {
      ASSERT_EQ(out, expected) << "a failure reported as success";
      continue;
    }
    ASSERT_EQ(code, qvhost::kExitFailure) << error;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(error, m, message)) << error;
    const std::string object = m[2].str();
    EXPECT_TRUE(objects.count(object)) << "not an object of the tree: " << error;
    steps.insert(m[1].str());
  }
  EXPECT_EQ(steps, GetParam().steps);
}

INSTANTIATE_TEST_SUITE_P(Trees, AllocationSweepTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SweepCase>& i) { return CaseName(i.param.what); });

}  // namespace
