// The vessel's balance sites, run through the loaded library as the host runs them: the
// instantaneous balances and outlet availabilities, the dynamic material and energy balances, the
// holdups and internal energy, the entrainment and the mixing of the two liquids (with the vessel
// geometry between them in dynamic mode). For each configuration: which rows exist, in which order
// and group, what the structure pass declares for them, the residuals' text, and their values at
// states worked out by hand.
#include <cctype>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "case_name.h"
#include "kelmoda/generic.h"
#include "library_fixture.h"
#include "qormexp/derivative.h"
#include "qormexp/evaluation.h"
#include "qormexp/value.h"
#include "qormexp/varparam.h"

namespace {

// First and last equation numbers checked here, both included. Ours drops rows of other sites, so
// widening the range changes the rows and operand counts every table below expects.
constexpr int kFirstSite = 108;
constexpr int kLastSite = 160;

using Values = std::vector<std::pair<std::string, std::string>>;

// A vessel as the user sets it up.
struct Config {
  // Becomes the test's name through CaseName and is kept as a bare pointer, so it must outlive the
  // tables. String literals do.
  const char* what;
  // Path and value pairs in the order they are handed to the host. A path may appear twice; State
  // relies on the later entry winning.
  Values sets;
  // The order matters, because sites over components produce their rows in this order.
  std::vector<std::string> components;
  Values connects;  // empty: the host's one feed
};

// The tables below are built during start-up by calls to Vessel that copy this list. Objects in
// one source file are initialised from top to bottom, so it has to stay above them.
const std::vector<std::string> kThreeComponents = {"WATER", "TOLUENE", "NITROGEN"};

// Any argument left out keeps its default: no settings, three components and the host's own feed.
// The default list is copied afresh at each call, so one configuration can't change another's.
Config Vessel(const char* what, Values sets = {}, std::vector<std::string> components = kThreeComponents,
              Values connects = {}) {
  // The parameters were taken by value, so moving them into the result spares a second copy of
  // each list.
  return {what, std::move(sets), std::move(components), std::move(connects)};
}

// Translates a configuration into the host's options. The model name has to match the one Create
// uses, since both steps act on the same session.
qvhost::Options OptionsOf(const Config& c) {
  qvhost::Options options;
  options.model = "Tarvo3";
  // A macro supplied from outside this source; it must expand to something the library option
  // accepts.
  options.library = QV_MODEL_LIBRARY;
  options.components = c.components;
  options.connects = c.connects;
  options.sets = c.sets;
  return options;
}

// The number of an equation site ("QV_Eqn125" is 125), or -1 for another name.
int SiteOf(const std::string& name) {
  // Looking for the prefix at position 0 alone makes rfind a starts-with test, so a name holding
  // QV_Eqn further in is not taken for a site.
  const std::string prefix = "QV_Eqn";
  if (name.rfind(prefix, 0) != 0) return -1;
  // The conversion stops at the first character that isn't a digit. A name with nothing after the
  // prefix gives 0, which lies outside the range just as -1 does.
  return std::atoi(name.c_str() + prefix.size());
}

// Foreign names come back from SiteOf as -1, below the first site, so they need no test of their
// own.
bool Ours(const std::string& name) {
  const int site = SiteOf(name);
  return site >= kFirstSite && site <= kLastSite;
}

// The group of a site: the dynamic block and the instantaneous one share group 67; the liquid
// mixing sites after them have one each.
int GroupOf(int site) { return site >= 156 ? site - 88 : 67; }

// "108 110[1] 119*3" as the rows it stands for: "QV_Eqn108", "QV_Eqn110[1]", three "QV_Eqn119".
std::vector<std::string> Rows(const char* sites) {
  // Expands the shorthand of the tables so it can be compared row by row with what the library
  // made. White space separates tokens, so a list may be split over adjacent string literals if a
  // space is kept at the join.
  std::vector<std::string> out;
  std::istringstream in(sites);
  std::string token;
  while (in >> token) {
    // A token without a star stands for one row.
    int times = 1;
    const std::size_t star = token.find('*');
    if (star != std::string::npos) {
      // The count is read before the token is cut, since cutting removes it. With "119*3" the
      // count is 3 and the token becomes "119", giving three equal entries.
      times = std::atoi(token.c_str() + star + 1);
      token.resize(star);
    }
    // A suffix such as "[1]" stays in the token, so the result matches name plus suffix of an
    // expression row.
    for (int k = 0; k < times; ++k) out.push_back("QV_Eqn" + token);
  }
  return out;
}

// Shared base of the suites below. It keeps the process-wide flowsheet from leaking between tests
// and gives them one way to create and run a vessel and to pick out its balance rows.
class BalanceTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // The flowsheet is a single instance shared by every test in the process. Clearing it here
    // means a test starts the same whatever ran before it.
    qv::Flowsheet::Instance().Reset();
  }
  void TearDown() override {
    // A static member outlives the session, so a value left by one test would still stand in the
    // next. The tests compare exact group numbers, 67 to 72, and so can't tolerate a carried-over
    // count.
    QV_ModelType::m_stLastGroup = 0;
    qv::Flowsheet::Instance().Reset();
    // The base class comes last, the reverse of SetUp, so its fixture is still in place while the
    // state above is cleared.
    LibraryTest::TearDown();
  }

  // Runs the vessel's lifecycle; the run checks that the two passes agree.
  void Run(qvhost::Session& session, const Config& c) {
    // Creation comes first and the run acts on the created model. A test that must change the
    // model in between calls Create itself and then the session's Run, as ComponentListTest does.
    Create(session, c);
    const qvhost::Status s = session.Run(OptionsOf(c));
    // A fatal assertion returns from the function it stands in, which is why this helper and
    // Create must return void.
    ASSERT_TRUE(s.ok()) << s.message;
  }
  // The vessel over the configuration's components, as the host creates it.
  static void Create(qvhost::Session& session, const Config& c) {
    // The components go into the flowsheet before the model is created, so the list is already
    // there for anything creation reads from it.
    qv::Flowsheet::Instance().SetComponents(c.components);
    ASSERT_TRUE(session.Create("Tarvo3").ok());
  }

  // The rows of the sites 108 to 160, in row order.
  static std::vector<const qv::ExpressionRow*> OurRows(const qvhost::Session& session) {
    // The pointers reach into the model's own log instead of copying rows, so they hold only while
    // the session lives and its log is unchanged. Callers keep the session on their stack for that
    // reason.
    std::vector<const qv::ExpressionRow*> out;
    // Walking the log from front to back keeps row order, which the order and block checks in
    // SitesTest depend on.
    for (const qv::ExpressionRow& e : session.model()->Equations().expressions)
      if (Ours(e.name)) out.push_back(&e);
    return out;
  }
};

// ---- Which rows, in which order and group, and what the structure pass declares -------------

struct SitesCase {
  // One vessel with the rows and the structure counts it must produce. SitesTest runs two tests on
  // each entry, one per pass.
  Config config;
  // Written in the shorthand that Rows expands; the number of expanded entries is also the
  // expected equation count.
  const char* sites;   // the rows of the sites 108 to 160, in order
  // Counts one per row, not per site, so a site over three components adds three.
  int plainSites;      // the structure pass's plain declarations among them
  // Occurrences count, not distinct variables. Site 159 is X - (BETA * X1 + (1 - BETA) * X2),
  // where BETA stands twice, so it declares 5 operands per row; the literal 1.0 adds none.
  int nonZeros;        // the operands those declare
  // Counts calls, not rows: one call can yield several rows, as at sites 145 to 147 in a dynamic
  // vessel.
  int procedureSites;  // its procedure calls among them
};

// Rows of the vessel with no settings: 16 plain ones and 5 from procedure calls (110, 122, 123,
// 124 and 157), 21 together. Sites 110 and 111 are here because the default heat option takes the
// quotient form.
const char* const kInstantaneousDefault =
    "108 109 110[1] 111 117 118 119*3 120 121 122[1] 123[1] 124[1] 156 157[1] 158 159*3 160";
// 34 plain rows and 10 from 7 calls, 44 together: sites 145, 146 and 147 give two rows per call,
// while 142, 143, 144 and 157 give one. The availability sites 121 to 124 don't appear in dynamic
// mode.
const char* const kDynamicDefault =
    "125 127*3 128*3 130 131 132 133 134 135 136 138 139 140 141 142[1] 143[1] 144[1] 145[1] 145[2] 146[1] "
    "146[2] 147[1] 147[2] 148 149 150 151 152 153 154*3 155 156 157[1] 158 159*3 160";

// Several vessels share a row list on purpose, to show that a setting alone changes nothing. The
// batch model swaps sites 117 to 120 for 113 to 116: still 16 plain rows, but 54 operands against
// 118, because the mixed outlet names each entrained flow on both sides of its balance.
const SitesCase kSitesCases[] = {
    // The worked counts: three components in every list, one feed, no relief.
    {Vessel("instantaneous defaults"), kInstantaneousDefault, 16, 118, 5},
    {Vessel("dynamic defaults", {{"MODE", "Dynamic"}}), kDynamicDefault, 34, 207, 7},
    {Vessel("dynamic in lower case", {{"MODE", "dynamic"}}), kDynamicDefault, 34, 207, 7},
    // Each relief connection adds an operand to the overall balance, each feed one to the
    // availability's maximum.
    {Vessel("instantaneous, two components, two feeds, two reliefs, LMTD heating", {{"HEATOPTINST", "LMTD"}},
            {"WATER", "TOLUENE"}, {{"IN_F", "F1,F2"}, {"OUT_RELIEF", "R1,R2"}}),
     "108 109 112 117 118 119*2 120 121 122[1] 123[1] 124[1] 156 157[1] 158 159*2 160", 14, 103, 4},
    {Vessel("batch model without entrainment", {{"ISEXPORTEDBATCHMODEL", "true"}}),
     "108 109 110[1] 111 113 114 115*3 116 121 122[1] 123[1] 124[1] 156 157[1] 158 159*3 160", 16, 54, 5},
    {Vessel("batch model with entrainment", {{"ISEXPORTEDBATCHMODEL", "true"}, {"USESENTRAINMENT", "true"}}),
     kInstantaneousDefault, 16, 118, 5},
    {Vessel("entrainment without a batch model", {{"USESENTRAINMENT", "true"}}), kInstantaneousDefault, 16, 118, 5},
    // The relief flows join the plain balances as one sum.
    {Vessel("dynamic, two components, two feeds, two reliefs", {{"MODE", "Dynamic"}}, {"WATER", "TOLUENE"},
            {{"IN_F", "F1,F2"}, {"OUT_RELIEF", "R1,R2"}}),
     "125 127*2 128*2 130 131 132 133 134 135 136 138 139 140 141 142[1] 143[1] 144[1] 145[1] 145[2] 146[1] "
     "146[2] 147[1] 147[2] 148 149 150 151 152 153 154*2 155 156 157[1] 158 159*2 160",
     30, 178, 7},
    // Reverse flow splits every port term: two operands per port and member, per connection.
    {Vessel("dynamic with reverse flow, two components, two feeds, two reliefs",
            {{"MODE", "Dynamic"}, {"GLOBALRFLOW", "true"}, {"GLOBALPDRIVEN", "true"}}, {"WATER", "TOLUENE"},
            {{"IN_F", "F1,F2"}, {"OUT_RELIEF", "R1,R2"}}),
     "125 126*2 128*2 129 131 132 133 134 135 136 138 139 140 141 142[1] 143[1] 144[1] 145[1] 145[2] 146[1] "
     "146[2] 147[1] 147[2] 148 149 150 151 152 153 154*2 155 156 157[1] 158 159*2 160",
     30, 238, 7},
    {Vessel("dynamic with reverse flow, no relief",
            {{"MODE", "Dynamic"}, {"GLOBALRFLOW", "true"}, {"GLOBALPDRIVEN", "true"}}),
     "125 126*3 128*3 129 131 132 133 134 135 136 138 139 140 141 142[1] 143[1] 144[1] 145[1] 145[2] 146[1] "
     "146[2] 147[1] 147[2] 148 149 150 151 152 153 154*3 155 156 157[1] 158 159*3 160",
     34, 247, 7},
    // Reverse flow needs both the flowsheet's support and a pressure-driven vessel.
    {Vessel("dynamic, reverse flow without pressure-driven flow", {{"MODE", "Dynamic"}, {"GLOBALRFLOW", "true"}}),
     kDynamicDefault, 34, 207, 7},
    {Vessel("dynamic, pressure driven without reverse flow", {{"MODE", "Dynamic"}, {"GLOBALPDRIVEN", "true"}}),
     kDynamicDefault, 34, 207, 7},
    // The equipment's heat capacity in E: four more operands.
    {Vessel("dynamic, equipment heat capacity", {{"MODE", "Dynamic"}, {"EQHEATCAP", "Yes"}}),
     "125 127*3 128*3 130 131 132 133 134 135 137 138 139 140 141 142[1] 143[1] 144[1] 145[1] 145[2] 146[1] "
     "146[2] 147[1] 147[2] 148 149 150 151 152 153 154*3 155 156 157[1] 158 159*3 160",
     34, 211, 7},
    {Vessel("dynamic, equipment heat capacity in lower case", {{"MODE", "Dynamic"}, {"EQHEATCAP", "yes"}}),
     "125 127*3 128*3 130 131 132 133 134 135 137 138 139 140 141 142[1] 143[1] 144[1] 145[1] 145[2] 146[1] "
     "146[2] 147[1] 147[2] 148 149 150 151 152 153 154*3 155 156 157[1] 158 159*3 160",
     34, 211, 7},
    // The wall carries the equipment's heat when the environment is modelled.
    {Vessel("dynamic, equipment heat capacity with the environment",
            {{"MODE", "Dynamic"}, {"EQHEATCAP", "Yes"}, {"ENVHTTRANS", "Yes"}}),
     kDynamicDefault, 34, 207, 7},
    {Vessel("dynamic, the environment alone", {{"MODE", "Dynamic"}, {"ENVHTTRANS", "Yes"}}),
     kDynamicDefault, 34, 207, 7},
};

// Combines the vessel fixture with the table entry, so both tests below see the same cases.
class SitesTest : public BalanceTest, public ::testing::WithParamInterface<SitesCase> {};

// Checks the expression pass: which rows came out, in what sequence, and how each is labelled.
TEST_P(SitesTest, RowsFollowInOrderWithTheirGroups) {
  const SitesCase& c = GetParam();
  qvhost::Session session(*library_);
  Run(session, c.config);
  const std::vector<const qv::ExpressionRow*> rows = OurRows(session);
  const std::vector<std::string> want = Rows(c.sites);
  // Fatal, because the loop indexes both lists with one counter and would run past the shorter
  // one.
  ASSERT_EQ(rows.size(), want.size());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const qv::ExpressionRow& e = *rows[k];
    EXPECT_EQ(e.name + e.suffix, want[k]) << "row " << k;
    // Row numbers are compared relative to the first balance row, so sites before the block may
    // grow without upsetting the test. A foreign row in between would break the count.
    EXPECT_EQ(e.row, rows[0]->row + static_cast<int>(k)) << want[k] << ": the sites form one block";
    // The site number alone decides the group: 155 still gives 67, 156 gives 68 and 160 gives 72.
    EXPECT_EQ(e.group, GroupOf(SiteOf(e.name))) << want[k];
    // Holds both ways: a procedure row carries an output index such as "[1]", and a plain row has
    // none.
    EXPECT_EQ(e.procedure, !e.suffix.empty()) << want[k];
  }
}

// Checks the structure pass by walking its declarations alongside the expression rows and adding
// up those that fall on the balance sites.
TEST_P(SitesTest, StructurePassDeclaresTheOperandsAndCalls) {
  const SitesCase& c = GetParam();
  qvhost::Session session(*library_);
  Run(session, c.config);
  const qv::EquationLog& log = session.model()->Equations();
  // Each declaration of the structure pass stands for the next rows of the expression pass.
  int plain = 0, nonZeros = 0, procedures = 0, equations = 0;
  // Index of the first expression row not yet claimed by a declaration.
  std::size_t next = 0;
  for (const qv::StructureRow& s : log.structure) {
    // A procedure declaration states how many equations it covers; a plain one covers a single
    // row.
    const int rows = s.procedure ? s.equations : 1;
    // Checked before the log is indexed, so a structure pass that declares more rows than were
    // written fails here and doesn't read past the end.
    ASSERT_LE(next + static_cast<std::size_t>(rows), log.expressions.size());
    // The owner of a declaration is found by position: the first expression row it covers supplies
    // the name.
    const bool ours = Ours(log.expressions[next].name);
    // Advances for foreign declarations too, and so must come before the skip. Otherwise every
    // later declaration would be matched with the wrong row.
    next += static_cast<std::size_t>(rows);
    if (!ours) continue;
    equations += rows;
    if (s.procedure) {
      // The operands of a procedure call are left out of the total, so the expected counts cover
      // plain declarations alone.
      ++procedures;
    } else {
      ++plain;
      // Adds the number of entries the declaration lists, with no attempt to merge repeats.
      nonZeros += static_cast<int>(s.nonzeros.size());
    }
  }
  EXPECT_EQ(plain, c.plainSites);
  EXPECT_EQ(nonZeros, c.nonZeros);
  EXPECT_EQ(procedures, c.procedureSites);
  // Ties the two passes together. For the dynamic defaults, 34 plain rows and 10 from calls must
  // equal the 44 names in the expanded list.
  EXPECT_EQ(equations, static_cast<int>(Rows(c.sites).size())) << "the running count rises by the rows";
}

// The test framework needs distinct names within a suite, so no two entries may have descriptions
// that CaseName turns into the same text.
INSTANTIATE_TEST_SUITE_P(Vessels, SitesTest, ::testing::ValuesIn(kSitesCases),
                         [](const ::testing::TestParamInfo<SitesCase>& i) { return CaseName(i.param.config.what); });

// ---- The energy balance of the instantaneous vessel by heat option ---------------------------

struct HeatOptionCase {
  // Value given to HEATOPTINST, spelled as a user might type it.
  const char* option;
  bool byQuotient;  // HDIFF = Q / FIN by the routine, then HOUT; else Q = FIN (HOUT - HIN)
};

// Two similar names fall on opposite sides: "Constant process temperature" takes the quotient,
// "Constant temperature" the product. The second spelling of constant duty shows that case is
// ignored.
const HeatOptionCase kHeatOptions[] = {
    {"Constant duty", true},         {"constant DUTY", true},         {"Constant process temperature", true},
    {"Constant temperature", false}, {"LMTD", false},                 {"Condensing", false},
    {"Evaporating", false},          {"Dynamic", false},
};

// Runs an otherwise default vessel, so the heat option is the one thing that varies.
class HeatOptionTest : public BalanceTest, public ::testing::WithParamInterface<HeatOptionCase> {};

// Both forms lie within sites 110 to 112. Collecting that range and comparing it whole shows that
// the expected form is there and that the other is absent.
TEST_P(HeatOptionTest, ChoosesTheFormOfTheEnergyBalance) {
  qvhost::Session session(*library_);
  Run(session, Vessel("heat option", {{"HEATOPTINST", GetParam().option}}));
  std::vector<std::string> energy;
  for (const qv::ExpressionRow* e : OurRows(session)) {
    const int site = SiteOf(e->name);
    // The suffix is kept so that the routine's row is told apart from a plain one.
    if (site >= 110 && site <= 112) energy.push_back(e->name + e->suffix);
  }
  // The quotient form takes two rows, one for HDIFF and one for HOUT. The product form takes a
  // single row.
  const std::vector<std::string> want = GetParam().byQuotient
                                            ? std::vector<std::string>{"QV_Eqn110[1]", "QV_Eqn111"}
                                            : std::vector<std::string>{"QV_Eqn112"};
  EXPECT_EQ(energy, want);
}

INSTANTIATE_TEST_SUITE_P(Options, HeatOptionTest, ::testing::ValuesIn(kHeatOptions),
                         [](const ::testing::TestParamInfo<HeatOptionCase>& i) {
                           return CaseName(i.param.option);
                         });

// ---- Counts that grow with the number of components ------------------------------------------

struct CountCase {
  // Passed on as the MODE setting and also compared with "Dynamic" in the test, so it must be
  // spelled exactly so.
  const char* mode;
  // Its length is the K of the row formulas.
  std::vector<std::string> components;
};

// One, two and three components in either mode, enough to tell a fixed count from one that grows
// with K.
const CountCase kCountCases[] = {
    {"Instantaneous", {"WATER"}},
    {"Instantaneous", {"WATER", "TOLUENE"}},
    {"Instantaneous", {"WATER", "TOLUENE", "NITROGEN"}},
    {"Dynamic", {"WATER"}},
    {"Dynamic", {"WATER", "TOLUENE"}},
    {"Dynamic", {"WATER", "TOLUENE", "NITROGEN"}},
};

// Leaves feeds and reliefs at their defaults; the component count and the mode alone vary.
class ComponentCountTest : public BalanceTest, public ::testing::WithParamInterface<CountCase> {};

// With K components: 2K + 2 rows of dynamic balances, ten of holdups and internal energy, and
// 2K + 8 of entrainment and mixing (K + 4 of mixing alone in an instantaneous vessel).
TEST_P(ComponentCountTest, RowsPerBlock) {
  const CountCase& c = GetParam();
  const int k = static_cast<int>(c.components.size());
  qvhost::Session session(*library_);
  Run(session, Vessel("counts", {{"MODE", c.mode}}, c.components));
  int balances = 0, holdups = 0, mixing = 0;
  for (const qv::ExpressionRow* e : OurRows(session)) {
    const int site = SiteOf(e->name);
    // A comparison adds 1 when true and 0 when not. In this range sites 125 and 130 give one row
    // each and 127 and 128 give K each, so K = 3 makes 8.
    balances += site >= 125 && site <= 130;
    // Eleven site numbers but ten rows, because sites 136 and 137 are alternative forms of the
    // same energy balance.
    holdups += site >= 131 && site <= 141;
    // No upper bound is needed, since OurRows stops at site 160.
    mixing += site >= 151;
  }
  // Wrapping the text in a string compares characters; two bare pointers would be compared by
  // address.
  const bool dynamic = std::string(c.mode) == "Dynamic";
  EXPECT_EQ(balances, dynamic ? 2 * k + 2 : 0);
  EXPECT_EQ(holdups, dynamic ? 10 : 0);
  // Sites 151 to 155 give K + 4 rows with 154 repeated, and 156 to 160 another K + 4 with 159
  // repeated. K = 3 makes 14 in a dynamic vessel and 7 in an instantaneous one.
  EXPECT_EQ(mixing, dynamic ? 2 * k + 8 : k + 4);
}

INSTANTIATE_TEST_SUITE_P(Components, ComponentCountTest, ::testing::ValuesIn(kCountCases),
                         [](const ::testing::TestParamInfo<CountCase>& i) {
                           // Mode and count together make the name, as in "Dynamic2", so a pair
                           // may appear once in the table.
                           return std::string(i.param.mode) + std::to_string(i.param.components.size());
                         });

// ---- Outlets whose component lists differ from the vessel's ----------------------------------

struct ListCase {
  // One outlet given a shorter component list than the vessel, and the effect on one site.
  const char* what;
  const char* mode;
  // Chooses between the plain vapour outlet (site 115) and the mixed one (site 119), which treat a
  // missing component differently.
  bool batch;
  const char* port;      // the outlet whose list is cut down
  const char* elements;  // its list, each element followed by a double quote
  // Compared with a row's name without its suffix.
  const char* site;      // a site over components
  int rows;              // its rows; -1: the run fails, naming the missing element
};

// The vapour outlet's composition follows the components it shares with the vessel; the mixed
// outlet of the instantaneous vessel needs the component in every outlet. The dynamic balances run
// over the vessel's whole list and so need every outlet to hold it: a missing element is reported
// and the pass fails.
const ListCase kListCases[] = {
    {"mixed vapour outlet, second liquid lacks two", "Instantaneous", false, "OUT_L2", "WATER\"", "QV_Eqn119", 1},
    {"mixed vapour outlet, vapour lacks two", "Instantaneous", false, "OUT_V", "TOLUENE\"", "QV_Eqn119", 1},
    {"plain vapour outlet, second liquid lacks two", "Instantaneous", true, "OUT_L2", "WATER\"", "QV_Eqn115", 3},
    {"plain vapour outlet, vapour lacks two", "Instantaneous", true, "OUT_V", "TOLUENE\"", "QV_Eqn115", 1},
    {"liquid mix, vapour lacks two", "Instantaneous", false, "OUT_V", "TOLUENE\"", "QV_Eqn159", 3},
    {"dynamic balance, second liquid lacks two", "Dynamic", false, "OUT_L2", "WATER\"", "QV_Eqn127", -1},
};

// Changes a port between creation and run, which the other suites don't do.
class ComponentListTest : public BalanceTest, public ::testing::WithParamInterface<ListCase> {};

// With the second liquid outlet cut to WATER, the mixed composition has one row while the plain
// one keeps all three, as it uses the vapour outlet alone. Cutting the vapour outlet brings either
// form down to one.
TEST_P(ComponentListTest, LoopsRunOverTheSharedComponents) {
  const ListCase& c = GetParam();
  Config config = Vessel("lists", {{"MODE", c.mode}});
  if (c.batch) config.sets.emplace_back("ISEXPORTEDBATCHMODEL", "true");
  qvhost::Session session(*library_);
  // The Run helper won't do here: the port's list has to be changed after creation, and one case
  // expects the run to fail.
  Create(session, config);
  // The cast gives null both when the path finds nothing and when it finds something other than a
  // port, so the check below covers both.
  auto* port = dynamic_cast<QV_GENERICPORT*>(session.Find(c.port));
  ASSERT_NE(port, nullptr);
  // Assigned before the run so that both passes see the short list. The result is checked because
  // a refused value would leave the test running on the full list.
  ASSERT_EQ(port->ComponentList().VALUE().AssignUser(QV_StrSetValue(c.elements)), QV_ASSIGN_OK);
  const qvhost::Status s = session.Run(OptionsOf(config));
  // A negative count marks the case that must fail. It returns early because a failed pass leaves
  // no row count worth checking.
  if (c.rows < 0) {
    EXPECT_EQ(s.code, qvhost::kExitFailure);
    // The message is matched by a fragment, so its remaining wording may change freely.
    EXPECT_NE(s.message.find("does not exist"), std::string::npos) << s.message;
    return;
  }
  ASSERT_TRUE(s.ok()) << s.message;
  int rows = 0;
  // The comparison is by content, as one side is a string object, and adds 1 for each matching
  // row.
  for (const qv::ExpressionRow* e : OurRows(session)) rows += e->name == c.site;
  EXPECT_EQ(rows, c.rows);
}

// Descriptions serve as test names and so must stay distinct.
INSTANTIATE_TEST_SUITE_P(Lists, ComponentListTest, ::testing::ValuesIn(kListCases),
                         [](const ::testing::TestParamInfo<ListCase>& i) { return CaseName(i.param.what); });

// ---- Residual texts ---------------------------------------------------------------------------

struct TextCase {
  // Chosen small where possible: one component keeps a site over components down to one line.
  Config config;
  // Bare site name without a suffix; it also starts the test's name.
  const char* site;
  // Listed in row order, one per component where the site runs over components. The list must be
  // complete, since a missing or extra row fails the comparison.
  std::vector<const char*> lines;  // each row of the site as describe prints it, without the row
};

// Copied by several entries of the table below, so it must be initialised before that table.
const Config kTwoComponentsTwoFeedsTwoReliefs = Vessel("two components, two feeds, two reliefs", {},
                                                       {"WATER", "TOLUENE"}, {{"IN_F", "F1,F2"}, {"OUT_RELIEF", "R1,R2"}});

// Derives a variant from a shared configuration. The argument is a copy, so the original stays as
// it was, and the new settings go after the old ones.
Config With(Config c, const char* what, Values sets) {
  c.what = what;
  c.sets.insert(c.sets.end(), sets.begin(), sets.end());
  return c;
}

// The comparison is exact, brackets included, so regrouping terms or swapping operands fails here
// even when the value is unchanged. An empty "sum()" is what a relief term prints with no
// connection, and the time factor is printed as "3600 / TIMESCALER", not as a worked number.
const TextCase kTextCases[] = {
    {kTwoComponentsTwoFeedsTwoReliefs, "QV_Eqn108",
     {"QV_Eqn108 group 67: FIN - ((OUT_V.F + OUT_L1.F) + (OUT_L2.F + sum(OUT_RELIEF.CONNECTION(R1).F, "
      "OUT_RELIEF.CONNECTION(R2).F)))"}},
    {Vessel("defaults"), "QV_Eqn108", {"QV_Eqn108 group 67: FIN - ((OUT_V.F + OUT_L1.F) + (OUT_L2.F + sum()))"}},
    {Vessel("defaults"), "QV_Eqn109", {"QV_Eqn109 group 67: OUT_L1.F - ((FIN * LF1) * (1.0 - ENTR1))"}},
    {Vessel("defaults"), "QV_Eqn110", {"QV_Eqn110[1] group 67: HDIFF - KX77QB_pdivide[1](Q, FIN)"}},
    {Vessel("LMTD", {{"HEATOPTINST", "LMTD"}}), "QV_Eqn112", {"QV_Eqn112 group 67: Q - (FIN * (HOUT - HIN))"}},
    {Vessel("batch", {{"ISEXPORTEDBATCHMODEL", "true"}}, {"WATER", "TOLUENE"}), "QV_Eqn115",
     {"QV_Eqn115 group 67: OUT_V.Z(WATER) - Y(WATER)", "QV_Eqn115 group 67: OUT_V.Z(TOLUENE) - Y(TOLUENE)"}},
    {Vessel("batch", {{"ISEXPORTEDBATCHMODEL", "true"}}), "QV_Eqn116",
     {"QV_Eqn116 group 67: 1.0 - (OUT_V.V * RHOV)"}},
    {Vessel("defaults", {}, {"WATER"}), "QV_Eqn119",
     {"QV_Eqn119 group 67: (((VF + (LF1 * ENTR1)) + (LF2 * ENTR2)) * OUT_V.Z(WATER)) - (((VF * Y(WATER)) + "
      "((LF1 * ENTR1) * OUT_L1.Z(WATER))) + ((LF2 * ENTR2) * OUT_L2.Z(WATER)))"}},
    {Vessel("defaults"), "QV_Eqn120",
     {"QV_Eqn120 group 67: (((VF + (LF1 * ENTR1)) + (LF2 * ENTR2)) * OUT_V.V) - (((VF / RHOV) + ((LF1 * ENTR1) * "
      "OUT_L1.V)) + ((LF2 * ENTR2) * OUT_L2.V))"}},
    {kTwoComponentsTwoFeedsTwoReliefs, "QV_Eqn121",
     {"QV_Eqn121 group 67: AVIN - maxof(IN_F.CONNECTION(F1).AV, IN_F.CONNECTION(F2).AV)"}},
    {Vessel("defaults"), "QV_Eqn123", {"QV_Eqn123[1] group 67: OUT_L1.AV - KX77QB_pminramp[1](AVIN, LF1, FRAC_MIN)"}},
    {With(kTwoComponentsTwoFeedsTwoReliefs, "dynamic", {{"MODE", "Dynamic"}}), "QV_Eqn125",
     {"QV_Eqn125 group 67: M - sum(MC(WATER), MC(TOLUENE))"}},
    {With(kTwoComponentsTwoFeedsTwoReliefs, "reverse flow",
          {{"MODE", "Dynamic"}, {"GLOBALRFLOW", "true"}, {"GLOBALPDRIVEN", "true"}}),
     "QV_Eqn126",
     {"QV_Eqn126 group 67: ((max(0, OUT_L1.F) * OUT_L1.Z(WATER)) + (min(0, OUT_L1.F) * OUT_L1.ZREV(WATER))) + "
      "(((max(0, OUT_L2.F) * OUT_L2.Z(WATER)) + (min(0, OUT_L2.F) * OUT_L2.ZREV(WATER))) + ((sum((max(0, "
      "OUT_RELIEF.CONNECTION(R1).F) * OUT_RELIEF.CONNECTION(R1).Z(WATER)), (max(0, OUT_RELIEF.CONNECTION(R2).F) * "
      "OUT_RELIEF.CONNECTION(R2).Z(WATER))) + sum((min(0, OUT_RELIEF.CONNECTION(R1).F) * "
      "OUT_RELIEF.CONNECTION(R1).ZREV(WATER)), (min(0, OUT_RELIEF.CONNECTION(R2).F) * "
      "OUT_RELIEF.CONNECTION(R2).ZREV(WATER)))) + (((FL1_OVER * OUT_L1.Z(WATER)) + (FL2_OVER * OUT_L2.Z(WATER))) + "
      "(((FV_VENT * OUT_V.Z(WATER)) + ($MC(WATER) * (3600 / TIMESCALER))) + ((min(0, OUT_V.F) * "
      "OUT_V.ZREV(WATER)) + ((max(0, OUT_V.F) * OUT_V.Z(WATER)) - (sum((max(0, IN_F.CONNECTION(F1).F) * "
      "IN_F.CONNECTION(F1).Z(WATER)), (max(0, IN_F.CONNECTION(F2).F) * IN_F.CONNECTION(F2).Z(WATER))) + "
      "sum((min(0, IN_F.CONNECTION(F1).F) * IN_F.CONNECTION(F1).ZREV(WATER)), (min(0, IN_F.CONNECTION(F2).F) * "
      "IN_F.CONNECTION(F2).ZREV(WATER))))))))))",
      "QV_Eqn126 group 67: ((max(0, OUT_L1.F) * OUT_L1.Z(TOLUENE)) + (min(0, OUT_L1.F) * OUT_L1.ZREV(TOLUENE))) + "
      "(((max(0, OUT_L2.F) * OUT_L2.Z(TOLUENE)) + (min(0, OUT_L2.F) * OUT_L2.ZREV(TOLUENE))) + ((sum((max(0, "
      "OUT_RELIEF.CONNECTION(R1).F) * OUT_RELIEF.CONNECTION(R1).Z(TOLUENE)), (max(0, OUT_RELIEF.CONNECTION(R2).F) * "
      "OUT_RELIEF.CONNECTION(R2).Z(TOLUENE))) + sum((min(0, OUT_RELIEF.CONNECTION(R1).F) * "
      "OUT_RELIEF.CONNECTION(R1).ZREV(TOLUENE)), (min(0, OUT_RELIEF.CONNECTION(R2).F) * "
      "OUT_RELIEF.CONNECTION(R2).ZREV(TOLUENE)))) + (((FL1_OVER * OUT_L1.Z(TOLUENE)) + (FL2_OVER * "
      "OUT_L2.Z(TOLUENE))) + (((FV_VENT * OUT_V.Z(TOLUENE)) + ($MC(TOLUENE) * (3600 / TIMESCALER))) + ((min(0, "
      "OUT_V.F) * OUT_V.ZREV(TOLUENE)) + ((max(0, OUT_V.F) * OUT_V.Z(TOLUENE)) - (sum((max(0, "
      "IN_F.CONNECTION(F1).F) * IN_F.CONNECTION(F1).Z(TOLUENE)), (max(0, IN_F.CONNECTION(F2).F) * "
      "IN_F.CONNECTION(F2).Z(TOLUENE))) + sum((min(0, IN_F.CONNECTION(F1).F) * IN_F.CONNECTION(F1).ZREV(TOLUENE)), "
      "(min(0, IN_F.CONNECTION(F2).F) * IN_F.CONNECTION(F2).ZREV(TOLUENE))))))))))"}},
    {Vessel("dynamic, no relief", {{"MODE", "Dynamic"}}, {"WATER"}), "QV_Eqn127",
     {"QV_Eqn127 group 67: (((OUT_L2.F + FL2_OVER) * OUT_L2.Z(WATER)) + (sum() * Y(WATER))) + (($MC(WATER) * (3600 "
      "/ TIMESCALER)) + (((OUT_L1.F + FL1_OVER) * OUT_L1.Z(WATER)) + (((OUT_V.F + FV_VENT) * OUT_V.Z(WATER)) - "
      "(FIN * ZIN(WATER)))))"}},
    {Vessel("reverse flow, no relief", {{"MODE", "Dynamic"}, {"GLOBALRFLOW", "true"}, {"GLOBALPDRIVEN", "true"}},
            {"WATER"}),
     "QV_Eqn129",
     {"QV_Eqn129 group 67: ((max(0, OUT_L1.F) * OUT_L1.H) + (min(0, OUT_L1.F) * OUT_L1.HREV)) + (((max(0, "
      "OUT_L2.F) * OUT_L2.H) + (min(0, OUT_L2.F) * OUT_L2.HREV)) + ((sum() + sum()) + (((FL1_OVER * OUT_L1.H) + "
      "(FL2_OVER * OUT_L2.H)) + (((FV_VENT * OUT_V.H) + ($E * (3600 / TIMESCALER))) + ((min(0, OUT_V.F) * "
      "OUT_V.HREV) + ((max(0, OUT_V.F) * OUT_V.H) - ((Q + sum((max(0, IN_F.CONNECTION(F1).F) * "
      "IN_F.CONNECTION(F1).H))) + sum((min(0, IN_F.CONNECTION(F1).F) * IN_F.CONNECTION(F1).HREV)))))))))"}},
    {With(kTwoComponentsTwoFeedsTwoReliefs, "dynamic", {{"MODE", "Dynamic"}}), "QV_Eqn130",
     {"QV_Eqn130 group 67: (((OUT_L2.F + FL2_OVER) * OUT_L2.H) + (sum(OUT_RELIEF.CONNECTION(R1).F, "
      "OUT_RELIEF.CONNECTION(R2).F) * HV)) + (($E * (3600 / TIMESCALER)) + (((OUT_L1.F + FL1_OVER) * OUT_L1.H) + "
      "(((OUT_V.F + FV_VENT) * OUT_V.H) - (Q + (FIN * HIN)))))"}},
    {Vessel("dynamic", {{"MODE", "Dynamic"}}), "QV_Eqn136",
     {"QV_Eqn136 group 67: E + (((UCF13 * P) * V) - (((MV * HV) + (ML1 * HL1)) + (ML2 * HL2)))"}},
    {Vessel("equipment heat capacity", {{"MODE", "Dynamic"}, {"EQHEATCAP", "Yes"}}), "QV_Eqn137",
     {"QV_Eqn137 group 67: E - (((((MV * HV) + (ML1 * HL1)) + (ML2 * HL2)) - ((UCF13 * P) * V)) + (((EQUIPMASS * "
      "EQUIPCP) * T) / UCF18))"}},
    {Vessel("dynamic", {{"MODE", "Dynamic"}}), "QV_Eqn139", {"QV_Eqn139 group 67: ML - (M * LF)"}},
    {Vessel("dynamic", {{"MODE", "Dynamic"}}), "QV_Eqn151",
     {"QV_Eqn151 group 67: (ENTR1 * ((OUT_L1.F + (LF1_V * OUT_V.F)) + EPS)) - (LF1_V * OUT_V.F)"}},
    {Vessel("dynamic", {{"MODE", "Dynamic"}}, {"TOLUENE"}), "QV_Eqn154",
     {"QV_Eqn154 group 67: OUT_V.Z(TOLUENE) - (((((1.0 - LF1_V) - LF2_V) * Y(TOLUENE)) + (LF1_V * X1(TOLUENE))) + "
      "(LF2_V * X2(TOLUENE)))"}},
    {Vessel("dynamic", {{"MODE", "Dynamic"}}), "QV_Eqn155",
     {"QV_Eqn155 group 67: OUT_V.V - (((((1.0 - LF1_V) - LF2_V) / RHOV) + (LF1_V / RHOL1)) + (LF2_V / RHOL2))"}},
    {Vessel("defaults"), "QV_Eqn157", {"QV_Eqn157[1] group 69: BETA - KX77QB_pdivide[1](LF1, LF)"}},
    {Vessel("defaults", {}, {"WATER", "TOLUENE"}), "QV_Eqn159",
     {"QV_Eqn159 group 71: X(WATER) - ((BETA * X1(WATER)) + ((1.0 - BETA) * X2(WATER)))",
      "QV_Eqn159 group 71: X(TOLUENE) - ((BETA * X1(TOLUENE)) + ((1.0 - BETA) * X2(TOLUENE)))"}},
    {Vessel("defaults"), "QV_Eqn160",
     {"QV_Eqn160 group 72: 1 - (RHOL * ((BETA / RHOL1) + ((1.0 - BETA) / RHOL2)))"}},
};

// Checks how a residual is built; EvalTest checks what it comes to.
class TextTest : public BalanceTest, public ::testing::WithParamInterface<TextCase> {};

// Picks the lines of one site out of the full description and compares them as a list, so their
// number and order count as well as their text.
TEST_P(TextTest, DescribePrintsTheResidual) {
  const TextCase& c = GetParam();
  qvhost::Session session(*library_);
  Run(session, c.config);
  // "equation <row> QV_Eqn108 group 67: ..." without "equation <row> ".
  std::vector<std::string> lines;
  for (const std::string& line : session.Describe()) {
    // Skips lines of the description that don't describe an equation.
    if (line.rfind("equation ", 0) != 0) continue;
    // Nine is the length of "equation ", so the search starts at the row number and finds the
    // space after it. "equation 12 QV_Eqn108 group 67" leaves "QV_Eqn108 group 67". Dropping the
    // number keeps the expected texts independent of rows placed before.
    const std::string rest = line.substr(line.find(' ', 9) + 1);
    // Cuts at a bracket or a space, whichever comes first, so "QV_Eqn110[1] group 67" gives
    // "QV_Eqn110" and is found under its bare site name.
    const std::string name = rest.substr(0, rest.find_first_of("[ "));
    if (name == c.site) lines.push_back(rest);
  }
  // The expected lines are turned into strings so that characters are compared, not pointers.
  EXPECT_EQ(lines, std::vector<std::string>(c.lines.begin(), c.lines.end()));
}

INSTANTIATE_TEST_SUITE_P(Residuals, TextTest, ::testing::ValuesIn(kTextCases),
                         [](const ::testing::TestParamInfo<TextCase>& i) {
                           // The site goes in front because descriptions such as "defaults" recur
                           // in the table; site and description together must be unique.
                           return i.param.site + CaseName(i.param.config.what);
                         });

// ---- Residual values at states worked out by hand ---------------------------------------------

struct ExpectedResidual {
  // Must match name plus suffix exactly, as it is the key into the grouped residuals.
  const char* row;  // name and suffix
  // Counts from 0. With WATER before TOLUENE, 0 is the WATER row and 1 the TOLUENE row.
  int nth;          // among the rows of that name (component order)
  double value;
};

// A state and the residuals it must give. Rows not listed are evaluated but not compared, so a
// state need not set every variable.
struct EvalCase {
  Config config;
  // Kept apart from the settings because derivatives are written straight onto the variables after
  // the run.
  std::vector<std::pair<const char*, double>> derivatives;  // $X of the variable at the path
  std::vector<ExpectedResidual> residuals;
};

// An instantaneous vessel: two components, two feeds, two relief connections.
const Values kInstantaneousState = {
    {"FIN", "10"},         {"OUT_V.F", "4"},
    {"OUT_L1.F", "3"},     {"OUT_L2.F", "1.5"},
    {"OUT_RELIEF.CONNECTION(R1).F", "0.25"},
    {"OUT_RELIEF.CONNECTION(R2).F", "0.5"},
    {"LF1", "0.5"},        {"LF2", "0.125"},
    {"VF", "0.375"},       {"ENTR1", "0.25"},
    {"ENTR2", "0.5"},      {"Q", "2"},
    {"HDIFF", "0.5"},      {"HOUT", "1"},
    {"HIN", "0.25"},       {"OUT_V.H", "2"},
    {"HV", "4"},           {"OUT_L1.H", "1"},
    {"OUT_L2.H", "0.5"},   {"OUT_V.Z(WATER)", "0.5"},
    {"Y(WATER)", "0.75"},  {"OUT_L1.Z(WATER)", "0.25"},
    {"OUT_L2.Z(WATER)", "1"},
    {"OUT_V.Z(TOLUENE)", "0.5"},
    {"Y(TOLUENE)", "0.5"}, {"OUT_L1.Z(TOLUENE)", "0.5"},
    {"OUT_L2.Z(TOLUENE)", "0.5"},
    {"OUT_V.V", "2"},      {"RHOV", "0.5"},
    {"OUT_L1.V", "0.5"},   {"OUT_L2.V", "1"},
    {"AVIN", "0.875"},     {"IN_F.CONNECTION(F1).AV", "0.5"},
    {"IN_F.CONNECTION(F2).AV", "0.75"},
    {"FRAC_MIN", "0.5"},   {"OUT_V.AV", "1"},
    {"OUT_L1.AV", "1"},    {"OUT_L2.AV", "1"},
    {"LF", "0.75"},        {"BETA", "0.5"},
    {"HL", "0.75"},        {"HL1", "1"},
    {"HL2", "0.25"},       {"X(WATER)", "0.5"},
    {"X1(WATER)", "0.75"}, {"X2(WATER)", "0.125"},
    {"RHOL", "4"},         {"RHOL1", "2"},
    {"RHOL2", "8"},
};

// A dynamic vessel: the same ports, holdups, and a time unit of half an hour (the derivatives
// count double per hour).
const Values kDynamicState = {
    {"MODE", "Dynamic"},        {"TIMESCALER", "1800"},
    {"M", "3"},                 {"MC(WATER)", "1"},
    {"MC(TOLUENE)", "1.5"},     {"OUT_L2.F", "1.5"},
    {"FL2_OVER", "0.5"},        {"OUT_L2.Z(WATER)", "1"},
    {"OUT_RELIEF.CONNECTION(R1).F", "0.25"},
    {"OUT_RELIEF.CONNECTION(R2).F", "0.5"},
    {"Y(WATER)", "0.75"},       {"OUT_L1.F", "3"},
    {"FL1_OVER", "1"},          {"OUT_L1.Z(WATER)", "0.25"},
    {"OUT_V.F", "4"},           {"FV_VENT", "2"},
    {"OUT_V.Z(WATER)", "0.5"},  {"FIN", "10"},
    {"ZIN(WATER)", "0.625"},    {"MV", "2"},
    {"ML1", "4"},               {"ML2", "1"},
    {"X1(WATER)", "0.75"},      {"X2(WATER)", "0.125"},
    {"OUT_L2.H", "0.5"},        {"HV", "4"},
    {"OUT_L1.H", "1"},          {"OUT_V.H", "2"},
    {"Q", "2"},                 {"HIN", "0.25"},
    {"V", "10"},                {"VL", "4"},
    {"VV", "5"},                {"RHOV", "0.5"},
    {"ML", "5"},                {"RHOL", "4"},
    {"VL1", "1.5"},             {"RHOL1", "2"},
    {"VL2", "0.25"},            {"RHOL2", "8"},
    {"E", "30"},                {"P", "2"},
    {"HL1", "1"},               {"HL2", "0.25"},
    {"LF", "0.75"},             {"LF1", "0.5"},
    {"LF2", "0.125"},           {"ENTR1", "0.25"},
    {"LF1_V", "0.125"},         {"ENTR2", "0.5"},
    {"LF2_V", "0.25"},          {"OUT_V.V", "2"},
    {"EQUIPMASS", "1000"},      {"EQUIPCP", "0.5"},
    {"T", "20"},
};

// Reverse flow through the first liquid outlet, the vapour outlet, the second relief connection
// and the second feed.
const Values kReverseState = {
    {"MODE", "Dynamic"},                         {"TIMESCALER", "1800"},
    {"GLOBALRFLOW", "true"},                     {"GLOBALPDRIVEN", "true"},
    {"OUT_L1.F", "-2"},                          {"OUT_L1.Z(WATER)", "0.25"},
    {"OUT_L1.ZREV(WATER)", "0.125"},             {"OUT_L2.F", "1.5"},
    {"OUT_L2.Z(WATER)", "1"},                    {"OUT_L2.ZREV(WATER)", "0.5"},
    {"OUT_RELIEF.CONNECTION(R1).F", "0.25"},     {"OUT_RELIEF.CONNECTION(R1).Z(WATER)", "0.5"},
    {"OUT_RELIEF.CONNECTION(R2).F", "-0.5"},     {"OUT_RELIEF.CONNECTION(R2).ZREV(WATER)", "0.75"},
    {"FL1_OVER", "1"},                           {"FL2_OVER", "0.5"},
    {"FV_VENT", "2"},                            {"OUT_V.F", "-1"},
    {"OUT_V.Z(WATER)", "0.5"},                   {"OUT_V.ZREV(WATER)", "0.25"},
    {"IN_F.CONNECTION(F1).F", "6"},              {"IN_F.CONNECTION(F1).Z(WATER)", "0.75"},
    {"IN_F.CONNECTION(F2).F", "-1"},             {"IN_F.CONNECTION(F2).ZREV(WATER)", "0.375"},
    {"OUT_L1.H", "1"},                           {"OUT_L1.HREV", "0.75"},
    {"OUT_L2.H", "0.5"},                         {"OUT_L2.HREV", "0.25"},
    {"OUT_RELIEF.CONNECTION(R1).H", "2"},        {"OUT_RELIEF.CONNECTION(R2).HREV", "3"},
    {"OUT_V.H", "2"},                            {"OUT_V.HREV", "1.5"},
    {"Q", "2"},                                  {"IN_F.CONNECTION(F1).H", "0.5"},
    {"IN_F.CONNECTION(F2).HREV", "4"},
};

// Extra entries go after the shared state so that they override it. The batch case sets OUT_V.V to
// 3 after the shared 2, and its expected value, 1 - 3 * 0.5 = -0.5, depends on the later entry
// winning.
Config State(const char* what, Values state, Values more = {}) {
  state.insert(state.end(), more.begin(), more.end());
  // The topology is fixed here because the states name connections F1, F2, R1 and R2; with other
  // connections those paths would have nothing to refer to.
  return Vessel(what, std::move(state), {"WATER", "TOLUENE"}, {{"IN_F", "F1,F2"}, {"OUT_RELIEF", "R1,R2"}});
}

const EvalCase kEvalCases[] = {
    {State("instantaneous", kInstantaneousState),
     {},
     {
         {"QV_Eqn108", 0, 0.75},   // 10 - ((4 + 3) + (1.5 + (0.25 + 0.5)))
         {"QV_Eqn109", 0, -0.75},  // 3 - ((10 * 0.5) * 0.75)
         {"QV_Eqn110[1]", 0, 0.3},  // 0.5 - 2 / 10
         {"QV_Eqn111", 0, 0.25},   // 1 - (0.25 + 0.5)
         // The vapour outlet's flow per feed: 0.375 + 0.5 * 0.25 + 0.125 * 0.5 = 0.5625.
         {"QV_Eqn117", 0, -1.625},     // 4 - 0.5625 * 10
         {"QV_Eqn118", 0, -0.53125},   // 0.5625 * 2 - (0.375 * 4 + 0.125 * 1 + 0.0625 * 0.5)
         {"QV_Eqn119", 0, -0.09375},   // 0.5625 * 0.5 - (0.375 * 0.75 + 0.125 * 0.25 + 0.0625 * 1)
         {"QV_Eqn119", 1, 0.0},        // every TOLUENE fraction 0.5
         {"QV_Eqn120", 0, 0.25},       // 0.5625 * 2 - (0.375 / 0.5 + 0.125 * 0.5 + 0.0625 * 1)
         {"QV_Eqn121", 0, 0.125},      // 0.875 - max(0.5, 0.75)
         {"QV_Eqn122[1]", 0, 0.34375},  // 1 - 0.875 * min(1, 0.375 / 0.5)
         {"QV_Eqn123[1]", 0, 0.125},    // 1 - 0.875 * min(1, 0.5 / 0.5)
         {"QV_Eqn124[1]", 0, 0.78125},  // 1 - 0.875 * min(1, 0.125 / 0.5)
         {"QV_Eqn156", 0, 0.125},       // 0.75 - (0.5 + 0.125)
         {"QV_Eqn157[1]", 0, 0.5 - 0.5 / 0.75},
         {"QV_Eqn158", 0, 0.125},   // 0.75 - (0.5 * 1 + 0.5 * 0.25)
         {"QV_Eqn159", 0, 0.0625},  // 0.5 - (0.5 * 0.75 + 0.5 * 0.125)
         {"QV_Eqn160", 0, -0.25},   // 1 - 4 * (0.5 / 2 + 0.5 / 8)
     }},
    {State("instantaneous batch model", kInstantaneousState, {{"ISEXPORTEDBATCHMODEL", "true"}, {"OUT_V.V", "3"}}),
     {},
     {
         {"QV_Eqn113", 0, 0.25},   // 4 - 0.375 * 10
         {"QV_Eqn114", 0, -2.0},   // 2 - 4
         {"QV_Eqn115", 0, -0.25},  // 0.5 - 0.75
         {"QV_Eqn115", 1, 0.0},
         {"QV_Eqn116", 0, -0.5},  // 1 - 3 * 0.5
     }},
    {State("dynamic", kDynamicState),
     {{"MC(WATER)", 0.25}, {"E", 0.5}},
     {
         {"QV_Eqn125", 0, 0.5},  // 3 - (1 + 1.5)
         // (2 * 1 + 0.75 * 0.75) + (0.25 * 2 + (4 * 0.25 + (6 * 0.5 - 10 * 0.625)))
         {"QV_Eqn127", 0, 0.8125},
         {"QV_Eqn128", 0, -3.625},  // 1 - (2 * 0.75 + 4 * 0.75 + 1 * 0.125)
         // (2 * 0.5 + 0.75 * 4) + (0.5 * 2 + (4 * 1 + (6 * 2 - (2 + 10 * 0.25))))
         {"QV_Eqn130", 0, 16.5},
         {"QV_Eqn131", 0, 1.0},     // 10 - (4 + 5)
         {"QV_Eqn132", 0, -0.5},    // 2 - 5 * 0.5
         {"QV_Eqn133", 0, -11.0},   // 5 - 4 * 4
         {"QV_Eqn134", 0, 1.0},     // 4 - 1.5 * 2
         {"QV_Eqn135", 0, -1.0},    // 1 - 0.25 * 8
         {"QV_Eqn136", 0, 17.752},  // 30 + (0.0001 * 2 * 10 - (2 * 4 + 4 * 1 + 1 * 0.25))
         {"QV_Eqn138", 0, -4.0},    // 3 - (5 + 2)
         {"QV_Eqn139", 0, 2.75},    // 5 - 3 * 0.75
         {"QV_Eqn140", 0, 2.5},     // 4 - 3 * 0.5
         {"QV_Eqn141", 0, 0.625},   // 1 - 3 * 0.125
         {"QV_Eqn151", 0, 0.3750025},  // 0.25 * ((3 + 0.125 * 4) + 1e-05) - 0.125 * 4
         {"QV_Eqn152", 0, 0.250005},   // 0.5 * ((1.5 + 0.25 * 4) + 1e-05) - 0.25 * 4
         {"QV_Eqn153", 0, -0.6875},    // 2 - (0.625 * 4 + 0.125 * 1 + 0.25 * 0.25)
         {"QV_Eqn154", 0, -0.09375},   // 0.5 - (0.625 * 0.75 + 0.125 * 0.75 + 0.25 * 0.125)
         {"QV_Eqn155", 0, 0.65625},    // 2 - (0.625 / 0.5 + 0.125 / 2 + 0.25 / 8)
     }},
    {State("dynamic, equipment heat capacity", kDynamicState, {{"EQHEATCAP", "Yes"}}),
     {},
     {
         // 30 - ((2 * 4 + 4 * 1 + 1 * 0.25 - 0.0001 * 2 * 10) + 1000 * 0.5 * 20 / 1e6)
         {"QV_Eqn137", 0, 17.742},
     }},
    {State("dynamic with reverse flow", kReverseState),
     {{"MC(WATER)", 0.25}, {"E", 0.5}},
     {
         // Backward through the first liquid, the second relief, the vapour and the second feed:
         // -2 * 0.125 + (1.5 * 1 + ((0.25 * 0.5 + 0) + (0 + -0.5 * 0.75)) + ((1 * 0.25 + 0.5 * 1)
         // + ((2 * 0.5 + 0.25 * 2) + (-1 * 0.25 + (0 - ((6 * 0.75 + 0) + (0 + -1 * 0.375))))))))
         {"QV_Eqn126", 0, -1.125},
         // -2 * 0.75 + (1.5 * 0.5 + ((0.25 * 2 + 0) + (0 + -0.5 * 3)) + ((1 * 1 + 0.5 * 0.5)
         // + ((2 * 2 + 0.5 * 2) + (-1 * 1.5 + (0 - ((2 + (6 * 0.5 + 0)) + (0 + -1 * 4))))))))
         {"QV_Eqn129", 0, 2.0},
     }},
};

// Evaluates the rows the library built, so a wrong sign or operand shows even if the printed text
// looks right.
class EvalTest : public BalanceTest, public ::testing::WithParamInterface<EvalCase> {};

// Order matters: the run builds the rows, the derivatives are set, and then the residuals are
// worked out from the current values.
TEST_P(EvalTest, ResidualsAtAStateWorkedOutByHand) {
  const EvalCase& c = GetParam();
  qvhost::Session session(*library_);
  Run(session, c.config);
  // Empty for the instantaneous cases and the one for site 137, whose listed residuals contain no
  // derivative.
  for (const auto& [path, value] : c.derivatives) {
    // Null means either that the path is unknown or that it isn't a variable; both stop the test
    // with the path named.
    auto* x = dynamic_cast<QV_Variable*>(session.Find(path));
    ASSERT_NE(x, nullptr) << path;
    x->DERIVATIVE().VALUE().SetCurrentValue(value);
  }
  // Only the balance rows are evaluated, so that other sites' rows at this state do not matter.
  qv::EquationLog ours;
  // Rows are copied in their original order, which later makes the position within a name equal
  // the component order. The log's structure part stays empty.
  for (const qv::ExpressionRow& e : session.model()->Equations().expressions)
    if (Ours(e.name)) ours.expressions.push_back(e);
  std::vector<qv::Residual> residuals;
  std::string error;
  // A failed evaluation stops the test with the evaluator's own message, before incomplete results
  // can be compared.
  ASSERT_TRUE(qv::EvaluateResiduals(ours, residuals, error)) << error;
  std::map<std::string, std::vector<double>> byName;
  // Rows over components share one name, so they are gathered in a list. Appending keeps them in
  // row order, which nth then indexes.
  for (const qv::Residual& r : residuals) byName[r.equation->name + r.equation->suffix].push_back(r.value);
  for (const ExpectedResidual& want : c.residuals) {
    // Looking up an absent name adds an empty list instead of failing, so a row that was never
    // built is caught by the size check below and reported by name.
    const std::vector<double>& got = byName[want.row];
    ASSERT_LT(static_cast<std::size_t>(want.nth), got.size()) << want.row;
    // The tolerance absorbs rounding from values binary can't hold exactly, such as 2 / 10 or the
    // 1e-05 in site 151. It is far below that term's own effect of 0.0000025, so leaving the term
    // out would still fail.
    EXPECT_NEAR(got[static_cast<std::size_t>(want.nth)], want.value, 1e-12) << want.row << " #" << want.nth;
  }
}

// One test per state. A single wrong residual doesn't hide the others, as the value check lets the
// loop go on.
INSTANTIATE_TEST_SUITE_P(States, EvalTest, ::testing::ValuesIn(kEvalCases),
                         [](const ::testing::TestParamInfo<EvalCase>& i) { return CaseName(i.param.config.what); });

}  // namespace
