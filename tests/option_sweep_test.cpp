// Every option of every model at each of its valid values, the values its type class lists: the
// submodels standing alone, and the vessel in both modes with its flash element and, when dynamic,
// its fire-load element, without and with a polymer feed (the mixer has no options of its own).
// `eval --jacobian` succeeds: the structure and expression passes of every object agree (the host
// checks them, and fails otherwise) and every residual and Jacobian row can be evaluated.
#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "case_name.h"
#include "library_fixture.h"
#include "qormexp/global.h"
#include "qormexp/varparam.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct SweepCase {
  const char* what;
  const char* model;
  Pairs sets;  // the configuration each option value is added to
  // Options the configurations themselves sweep: the vessel's MODE is what tells its cases apart,
  // and their values set members of the mode's own flash element.
  std::set<std::string> fixed;
};

void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.what; }

Pairs With(std::initializer_list<Pairs> parts) {
  Pairs all;
  for (const Pairs& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A vessel at 87 C heated by a medium entering at 127 C and leaving at 107 C, so that a log-mean
// temperature difference exists; its flash element at the same temperature, where every flash
// basis finds its state.
const Pairs kHeated = {{"T", "87"}, {"T_MED_IN", "127"}, {"T_MED_OUT", "107"}};
const Pairs kInstantaneous = {{"PTARVO3_INSTANT(1).T", "87"}};
const Pairs kDynamicWithFire = {{"MODE", "Dynamic"}, {"DOFIRECALCS", "true"}, {"PTARVO3_DYN(1).T", "87"}};
// A polymer the feed may carry, TOLUENE of one segment WATER with its moments and segment flow.
const Pairs kPolymer = {
    {"POLYMER", R"({"TOLUENE"})"}, {"SEGMENTS", R"({"WATER"})"}, {"POLYATTSEL", R"({"ZMOM", "SMOM", "SFLOW"})"}};
const Pairs kPolymerFeed = {{"POLYMER_IN_FEED(F1)", "Yes"}};
const std::set<std::string> kMode = {"MODE"};

const SweepCase kCases[] = {
    {"the vessel, instantaneous", "Tarvo3", With({kHeated, kInstantaneous, kPolymer}), kMode},
    {"the vessel, dynamic with fire calculations", "Tarvo3", With({kHeated, kDynamicWithFire, kPolymer}), kMode},
    {"the vessel, instantaneous, a polymer feed", "Tarvo3", With({kHeated, kInstantaneous, kPolymer, kPolymerFeed}),
     kMode},
    {"the vessel, dynamic with fire calculations, a polymer feed", "Tarvo3",
     With({kHeated, kDynamicWithFire, kPolymer, kPolymerFeed}), kMode},
    {"the property-flash model", "PROPS_TARVO3", {{"T", "87"}}, {}},
    {"the fire-load model", "FIRECALCS", {}, {}},
};

class OptionSweepTest : public FreshFlowsheetTest, public ::testing::WithParamInterface<SweepCase> {
 protected:
  qvhost::Options OptionsOf(const Pairs& sets) const {
    qvhost::Options options;
    options.model = GetParam().model;
    options.library = QV_MODEL_LIBRARY;
    options.sets = sets;
    options.jacobian = true;
    return options;
  }
};

// Every option of the tree the configuration gives, by the path a user sets it at, with its valid
// values; a flowsheet global once, by its name.
std::map<std::string, std::vector<std::string>> OptionsOfTheTree(const qvhost::Session& session) {
  std::map<std::string, std::vector<std::string>> out;
  std::set<const QV_VarParam*> seen;
  const std::function<void(QV_Type*)> walk = [&](QV_Type* t) {
    for (std::size_t i = 0; i < t->ChildCount(); ++i) {
      QV_Type* child = t->ChildAt(i);
      if (!child) continue;
      std::string path = child->Path();
      const QV_VarParam* v = dynamic_cast<QV_VarParam*>(child);
      if (auto* link = dynamic_cast<QV_GlobalBase*>(child)) {
        v = link->GlobalLink();
        path = child->Name();
      }
      if (v && seen.insert(v).second) {
        const QV_SetValue valid = v->ValidValues();
        const auto elements = valid.StringElements();
        if (valid.SetSize() > 0) out[path].assign(elements.begin(), elements.end());
      }
      walk(child);
    }
  };
  walk(session.model());
  return out;
}

TEST_P(OptionSweepTest, EveryValueOfEveryOptionDescribesAndEvaluates) {
  const SweepCase& c = GetParam();
  std::map<std::string, std::vector<std::string>> options;
  {
    qvhost::Session session(*library_);
    qvhost::Status s = session.Create(c.model);
    if (s.ok()) s = session.Run(OptionsOf(c.sets));
    ASSERT_TRUE(s.ok()) << s.message;
    options = OptionsOfTheTree(session);
  }
  ASSERT_FALSE(options.empty());
  for (const auto& [path, values] : options) {
    if (c.fixed.count(path)) continue;
    for (const std::string& value : values) {
      SCOPED_TRACE(path + "=" + value);
      Pairs sets = c.sets;
      sets.emplace_back(path, value);
      // `eval` runs the whole job of `describe` and prints its description before the residuals.
      std::vector<std::string> out;
      std::string error;
      ASSERT_EQ(qvhost::RunModelCommand(OptionsOf(sets), true, out, error), qvhost::kExitOk) << error;
      EXPECT_NE(std::find_if(out.begin(), out.end(), [](const std::string& l) { return l.rfind("summary ", 0) == 0; }),
                out.end());
      EXPECT_NE(std::find_if(out.begin(), out.end(), [](const std::string& l) { return l.rfind("jacobian ", 0) == 0; }),
                out.end());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Models, OptionSweepTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SweepCase>& i) { return CaseName(i.param.what); });

}  // namespace
