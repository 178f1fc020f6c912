// The component list's options on qvhost's command line (--component-option NAME=VALUE): the
// vessel's assignments read them as the flowsheet gives them, so a polymer vessel runs as they set
// it up, and a polymer feed without the attributes its equations need says which option to set.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qvhost_outcome.h"

namespace {

std::vector<std::string> Vessel(const char* command, std::vector<std::string> more) {
  std::vector<std::string> args = {command, "Tarvo3", "--library", QV_MODEL_LIBRARY, "--set", "POLYMER_IN_FEED(F1)=Yes"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

bool HasLine(const std::vector<std::string>& out, const std::string& line) {
  return std::find(out.begin(), out.end(), line) != out.end();
}

bool HasLineStarting(const std::vector<std::string>& out, const std::string& head) {
  return std::any_of(out.begin(), out.end(), [&](const std::string& l) { return l.rfind(head, 0) == 0; });
}

// Every option reaches the set the assignments fill from it; names ignore case.
TEST(ComponentOptionsTest, EachOptionReachesTheSetTheAssignmentsFillFromIt) {
  const Outcome r = RunQvhost(Vessel("eval", {"--set", "CATALYST_IN_FEED(F1)=Yes",                             //
                                           "--component-option", "POLYMER={TOLUENE}",                      //
                                           "--component-option", "SEGMENTS={WATER}",                       //
                                           "--component-option", "Sites=2",                                //
                                           "--component-option", "CATALYST={NITROGEN}",                    //
                                           "--component-option", "POLY-ATT={SZMOM, SSMOM, SSFLOW}",        //
                                           "--component-option", "cata-att={CDSFLOW, P0FLOW}"}));
  ASSERT_EQ(r.code, 0) << r.error;
  for (const char* line :
       {R"(value POLYMER = {"TOLUENE"})", R"(value SEGMENTS = {"WATER"})", "value NSITES = 2", "value SITES = {1, 2}",
        R"(value CATALYST = {"NITROGEN"})", R"(value POLYATTSEL = {"SZMOM", "SSMOM", "SSFLOW"})",
        R"(value SITEATTS = {"SZMOM", "SSMOM"})", R"(value SITESEGATTS = {"SSFLOW"})",
        R"(value CATATTSEL = {"CDSFLOW", "P0FLOW"})", R"(value CATATTS = {"CDSFLOW"})",
        R"(value CATSITEATTS = {"P0FLOW"})"})
    EXPECT_TRUE(HasLine(r.out, line)) << line;
  // The site moments sum over both sites.
  EXPECT_TRUE(HasLineStarting(r.out, "residual 101 QV_Eqn283 = ")) << "the zeroth moment over the sites";
}

// ZMOM, SFLOW and SMOM selected, a polymer feed describes and evaluates; with none of them
// selected, or a segment without SFLOW, the run stops naming the attribute missing and the option
// that selects it.
TEST(ComponentOptionsTest, APolymerFeedNeedsItsAttributesSelected) {
  for (const char* command : {"describe", "eval"}) {
    SCOPED_TRACE(command);
    const Outcome r = RunQvhost(Vessel(command, {"--component-option", "POLY-ATT={ZMOM, SFLOW, SMOM}"}));
    ASSERT_EQ(r.code, 0) << r.error;
    EXPECT_TRUE(HasLine(r.out, R"(value ATTS = {"ZMOM", "SMOM"})"));
    EXPECT_TRUE(HasLineStarting(r.out, "equation 86 QV_Eqn256 group 81: ")) << "the zeroth moment's balance";
  }
  struct Missing {
    std::vector<std::string> options;
    const char* says;
  };
  const Missing cases[] = {
      {{}, "POLSCALES(ZMOM) does not exist; ZMOM is not selected (POLYATTSEL = {}): select it with the component "
           "list's option POLY-ATT, as in --component-option POLY-ATT={ZMOM}"},
      {{"--component-option", "SEGMENTS={WATER}", "--component-option", "POLY-ATT={SMOM, ZMOM}"},
       R"(POLSCALES(SFLOW) does not exist; SFLOW is not selected (POLYATTSEL = {"SMOM", "ZMOM"}): select it )"
       R"(with the component list's option POLY-ATT, as in --component-option POLY-ATT={SMOM, ZMOM, SFLOW})"},
  };
  for (const Missing& c : cases) {
    SCOPED_TRACE(c.says);
    const Outcome r = RunQvhost(Vessel("describe", c.options));
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
    EXPECT_TRUE(r.out.empty());
  }
}

}  // namespace
