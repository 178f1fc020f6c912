// Allocations that fail anywhere in a whole `eval --jacobian` job: constructing the tree, making
// connections, the assignment cycles with the elements they switch on, both equation passes of
// every model, evaluating the residuals and the procedures' Jacobian rows. A failure of the
// library's allocator and memory that runs out for operator new (the host's, the framework's and
// the runtime's allocations) alike end the job with exit 1 and a message that names the step and
// the object of the tree it met; nothing stays allocated, nothing crashes.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "case_name.h"
#include "library_fixture.h"
#include "qormexp/matrix.h"

// operator new of this program, which everything but the model library allocates with (the
// library has its own, over MyAllocate): it throws std::bad_alloc at the allocation it is told to.
// Its blocks come from malloc and go back to free, which the compiler cannot pair by itself.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<long> g_newCountdown{0};
std::atomic<bool> g_newFailed{false};
}  // namespace

void* operator new(std::size_t size) {
  if (g_newCountdown.load(std::memory_order_relaxed) > 0 && g_newCountdown.fetch_sub(1) == 1) {
    g_newFailed = true;
    throw std::bad_alloc();
  }
  if (void* block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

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

struct Injector;

class AllocationSweepTest : public FreshFlowsheetTest, public ::testing::WithParamInterface<SweepCase> {
 protected:
  void Sweep(const Injector& injector, std::set<std::pair<std::string, std::string>>& failures);

  void SetUp() override {
    FreshFlowsheetTest::SetUp();
    options_ = Options();
  }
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
    const int code = qvhost::RunModelCommand(options_, true, out, error);
    out.erase(std::remove_if(out.begin(), out.end(),
                             [](const std::string& line) {
                               return line.rfind("equation ", 0) != 0 &&
                                      line.find("Loc_tarvo3_par[1]") != std::string::npos;
                             }),
              out.end());
    return code;
  }

  qvhost::Options options_;  // made before any allocation is failed
};

// How a failure is injected: at the nth allocation from now (0: none), and whether it happened;
// and every how many allocations one fails.
struct Injector {
  void (*failAt)(long n);
  bool (*happened)();
  long stride;
};
const Injector kLibraryAllocator = {qv::FailAllocationAt, qv::InjectedFailureHappened, 1};
// A job makes several times as many blocks with operator new; the sanitizers make each job some
// thirty times slower, and there every 32nd fails.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kNewStride = 32;
#else
constexpr long kNewStride = 1;
#endif
const Injector kOperatorNew = {[](long n) {
                                 g_newFailed = false;
                                 g_newCountdown = n;
                               },
                               [] { return g_newFailed.load(); }, kNewStride};

// Where two outputs part: "" when they agree, else the first line that differs.
std::string FirstDifference(const std::vector<std::string>& got, const std::vector<std::string>& wanted) {
  const auto [g, w] = std::mismatch(got.begin(), got.end(), wanted.begin(), wanted.end());
  if (g == got.end() && w == wanted.end()) return "";
  return "line " + std::to_string(g - got.begin() + 1) + ": '" + (g == got.end() ? "(none)" : *g) + "', not '" +
         (w == wanted.end() ? "(none)" : *w) + "'";
}

// Fails every allocation of the job in turn (or every stride-th), until the job runs through
// without reaching the one to fail; each failure ends the job with exit 1 naming an object of the tree, or, when the block
// was only kept for later (a procedure's derivative cache, made again on the next request), with
// exactly the output of a job without it. Nothing stays allocated or counted. Fills failures with
// each failure's step and what it says.
void AllocationSweepTest::Sweep(const Injector& injector, std::set<std::pair<std::string, std::string>>& failures) {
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
  const long long elements = qv::ArrayElementCount();
  // "STEP of OBJECT: why", or for a connection "connection MULTIPORT=NAME: why".
  const std::regex message(R"(^([A-Za-z]+) (?:of )?([^:=]+)(?:=[^:]+)?: (.+)$)");
  for (long n = 1;; n += injector.stride) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
    error.clear();
    injector.failAt(n);
    const int code = Eval(error, out);
    const bool injected = injector.happened();
    injector.failAt(0);
    qv::TakeFailure();
    ASSERT_EQ(qv::LiveBlocks(), before) << "blocks left allocated";
    ASSERT_EQ(qv::ArrayElementCount(), elements) << "array elements left counted";
    if (!injected) {
      EXPECT_EQ(code, qvhost::kExitOk) << error;
      EXPECT_EQ(FirstDifference(out, expected), "");
      break;
    }
    if (code == qvhost::kExitOk) {
      ASSERT_EQ(FirstDifference(out, expected), "") << "a failure reported as success";
      continue;
    }
    ASSERT_EQ(code, qvhost::kExitFailure) << error;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(error, m, message)) << error;
    EXPECT_TRUE(objects.count(m[2].str())) << "not an object of the tree: " << error;
    failures.emplace(m[1].str(), m[3].str());
  }
}

TEST_P(AllocationSweepTest, EachFailedAllocationIsExitOneNamingTheObjectAndLeaksNothing) {
  std::set<std::pair<std::string, std::string>> failures;
  Sweep(kLibraryAllocator, failures);
  std::set<std::string> steps;
  for (const auto& [step, why] : failures) steps.insert(step);
  EXPECT_EQ(steps, GetParam().steps);
}

// Memory that runs out for operator new is exhaustion of the machine, whoever asked: every step
// says so, a routine that met it included.
TEST_P(AllocationSweepTest, EachExhaustedNewIsExitOneSayingOutOfMemoryAndLeaksNothing) {
  std::set<std::pair<std::string, std::string>> failures;
  Sweep(kOperatorNew, failures);
  EXPECT_FALSE(failures.empty());
  for (const auto& [step, why] : failures) EXPECT_NE(why.find("out of memory"), std::string::npos) << step << ": " << why;
}

INSTANTIATE_TEST_SUITE_P(Trees, AllocationSweepTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SweepCase>& i) { return CaseName(i.param.what); });

}  // namespace
