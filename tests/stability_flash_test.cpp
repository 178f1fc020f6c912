// The stability flash of the property-flash model is a continuous function of its inputs: what it
// writes back and what follows from it change by a rounding when any input changes by one unit in
// its last place, and evaluating twice at one state gives the same residuals.
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "case_name.h"
#include "library_fixture.h"
#include "qormexp/varparam.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct StateCase {
  const char* what;
  Pairs sets;
};

// Water and toluene at 1 bar: subcooled at 90 C in two liquids that fill the mixture exactly
// (LF1 + LF2 = 1, no vapour), and in two phases at 105 C.
const Pairs kSubcooled = {{"T", "90"},        {"P", "1"},          {"VF", "0"},          {"LF1", "0.4"},
                          {"LF2", "0.6"},     {"X1(WATER)", "0.5"}, {"X1(TOLUENE)", "0.5"}, {"X2(WATER)", "0.5"},
                          {"X2(TOLUENE)", "0.5"}, {"Y(WATER)", "0.35"}, {"Y(TOLUENE)", "0.27"}, {"VFACTOR", "0.38"}};
const Pairs kTwoPhase = {{"T", "105"},       {"P", "1"},          {"VF", "0.3"},        {"LF1", "0.7"},
                         {"LF2", "0"},        {"X1(WATER)", "0.45"}, {"X1(TOLUENE)", "0.55"}, {"X2(WATER)", "0.45"},
                         {"X2(TOLUENE)", "0.55"}, {"Y(WATER)", "0.62"}, {"Y(TOLUENE)", "0.38"}, {"L2FACTOR", "0.0"}};

Pairs With(Pairs a, const Pairs& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void PrintTo(const StateCase& c, std::ostream* os) { *os << c.what; }

const StateCase kStates[] = {
    {"subcooled, rigorous properties", kSubcooled},
    {"subcooled, local properties", With(kSubcooled, {{"PROPMODE", "Local"}})},
    {"two phases, rigorous properties", kTwoPhase},
    {"two phases, local properties", With(kTwoPhase, {{"PROPMODE", "Local"}})},
};

class StabilityFlashTest : public FreshFlowsheetTest, public ::testing::WithParamInterface<StateCase> {
 protected:
  std::vector<double> Residuals() {
    std::vector<std::string> lines;
    const qvhost::Status s = session_->Residuals(lines);
    EXPECT_TRUE(s.ok()) << s.message;
    std::vector<double> r;
    for (const std::string& line : lines) r.push_back(std::stod(line.substr(line.rfind(" = ") + 3)));
    return r;
  }
  // The paths of the model's free variables, from its description.
  std::vector<std::string> FreeVariables() const {
    std::vector<std::string> paths;
    for (const std::string& line : session_->Describe()) {
      std::istringstream in(line);
      std::string word, path, equals, value, spec;
      in >> word >> path >> equals >> value >> spec;
      if (word == "value" && spec == "free") paths.push_back(path);
    }
    return paths;
  }
  std::unique_ptr<qvhost::Session> session_;
};

TEST_P(StabilityFlashTest, ResidualsMoveByARoundingWhenAnInputMovesByOneUnitInTheLastPlace) {
  qvhost::Options options;
  options.model = "PROPS_TARVO3";
  options.library = QV_MODEL_LIBRARY;
  options.components = {"WATER", "TOLUENE"};
  options.sets = GetParam().sets;
  session_ = std::make_unique<qvhost::Session>(*library_);
  ASSERT_TRUE(session_->Create("PROPS_TARVO3").ok());
  const qvhost::Status run = session_->Run(options);
  ASSERT_TRUE(run.ok()) << run.message;
  const std::vector<double> base = Residuals();
  ASSERT_FALSE(base.empty());
  EXPECT_EQ(Residuals(), base) << "the same state, the same residuals";
  const std::vector<std::string> free = FreeVariables();
  ASSERT_GT(free.size(), 10u);
  for (const std::string& path : free) {
    auto* v = dynamic_cast<QV_VarParam*>(session_->Find(path));
    ASSERT_NE(v, nullptr) << path;
    const double x = v->Real();
    for (const double towards : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
      v->SetCurrentValue(std::nextafter(x, towards));
      const std::vector<double> moved = Residuals();
      ASSERT_EQ(moved.size(), base.size());
      for (std::size_t row = 0; row < base.size(); ++row)
        EXPECT_LE(std::fabs(moved[row] - base[row]), 1e-9) << path << (towards > 0 ? " up" : " down") << ", row " << row;
      v->SetCurrentValue(x);
    }
  }
  EXPECT_EQ(Residuals(), base) << "back at the state, back at its residuals";
}

INSTANTIATE_TEST_SUITE_P(States, StabilityFlashTest, ::testing::ValuesIn(kStates),
                         [](const ::testing::TestParamInfo<StateCase>& i) { return CaseName(i.param.what); });

}  // namespace
