// The equations that the models already built, as the host prints and evaluates them, kept byte
// for byte against recorded output: rewriting how the models state their equations must not change
// a row, a group, a residual text, a residual value or a Jacobian row.
//
// The mixer's whole output is recorded. Of the vessel only the rows of the mixer's sites and of the
// vessel's geometry sites are kept, without their row numbers, so that further equation sites of
// the vessel do not disturb the record. QV_GOLDEN_WRITE=1 writes the records afresh.
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/commands.h"
#include "library_fixture.h"

namespace {

struct OutputCase {
  const char* record;  // the file under tests/golden
  std::vector<std::string> args;
  bool vesselSitesOnly;
};

const OutputCase kCases[] = {
    {"mixer_one_feed", {"eval", "INLETMIXER", "--jacobian"}, false},
    {"mixer_three_feeds",
     {"eval", "INLETMIXER", "--connect", "IN_F=F1,F2,F3", "--set", "IN_F.CONNECTION(F2).F=2.5", "--set",
      "IN_F.CONNECTION(F3).Z(WATER)=0.7", "--set", "FIN=4.0"},
     false},
    {"mixer_one_component", {"eval", "INLETMIXER", "--components", "WATER", "--connect", "IN_F=A,B"}, false},
    {"mixer_pressure_driven",
     {"eval", "INLETMIXER", "--connect", "IN_F=F1,F2", "--set", "GLOBALPDRIVEN=true", "--set",
      "IN_F.CONNECTION(F2).P=3.0"},
     false},
    {"mixer_reverse_flow",
     {"eval", "INLETMIXER", "--connect", "IN_F=F1,F2", "--set", "GLOBALPDRIVEN=true", "--set", "GLOBALRFLOW=true"},
     false},
    {"vessel_instantaneous", {"eval", "Tarvo3", "--jacobian"}, true},
    {"vessel_dynamic", {"eval", "Tarvo3", "--jacobian", "--set", "MODE=Dynamic"}, true},
    {"vessel_dynamic_horizontal_feeds",
     {"eval", "Tarvo3", "--jacobian", "--connect", "IN_F=F1,F2", "--set", "MODE=Dynamic", "--set",
      "ORIENTATION=Horizontal", "--set", "H_TYPE=Hemispherical", "--set", "LEVEL=0.4", "--set", "D_TANK=2.0", "--set",
      "L_TANK=5.0", "--set", "GLOBALPDRIVEN=true", "--set", "GLOBALRFLOW=true"},
     true},
    {"vessel_dynamic_flat", {"eval", "Tarvo3", "--jacobian", "--set", "MODE=Dynamic", "--set", "H_TYPE=Flat"}, true},
};

// The rows of the mixer's sites (1 to 11) and the vessel's geometry sites (142 to 150), without their
// row numbers; every other line goes.
std::vector<std::string> VesselSites(const std::vector<std::string>& lines) {
  static const std::regex kept(R"(^(equation|residual|jacobian) \d+ (QV_Eqn([1-9]|1[01]|14[2-9]|150)(\[[0-9_]+\])?)([ :].*)$)");
  std::vector<std::string> out;
  std::smatch m;
  for (const std::string& line : lines)
    if (std::regex_match(line, m, kept)) out.push_back(m[1].str() + " " + m[2].str() + m[5].str());
  return out;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

class EquationOutputTest : public LibraryTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(EquationOutputTest, MatchesTheRecord) {
  const OutputCase& c = GetParam();
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"--library", QV_MODEL_LIBRARY});
  std::vector<std::string> out;
  std::string error;
  ASSERT_EQ(qvhost::RunCommandLine(args, out, error, nullptr), qvhost::kExitOk) << error;
  const std::string text = Joined(c.vesselSitesOnly ? VesselSites(out) : out);
  const std::string path = std::string(QV_GOLDEN_DIR) + "/" + c.record + ".txt";
  if (std::getenv("QV_GOLDEN_WRITE")) {
    std::ofstream(path, std::ios::binary) << text;
    GTEST_SKIP() << "wrote " << path;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "no record " << path;
  std::stringstream recorded;
  recorded << in.rdbuf();
  EXPECT_EQ(text, recorded.str()) << c.record;
}

INSTANTIATE_TEST_SUITE_P(Records, EquationOutputTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OutputCase>& info) { return info.param.record; });

}  // namespace
