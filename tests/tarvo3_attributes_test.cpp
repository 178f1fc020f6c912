// The vessel's polymer and catalyst attribute sites through the loaded library: which sites a
// configuration of feeds, carrier components, catalyst sites, selected attributes, outlet
// choices, distribution and mode gives, in row order and with their groups; their residual texts
// as the host prints them; the structure pass's operands of the distribution weights; and the
// configurations that name an element which does not exist, which fail with its name.
#include <cstdlib>
#include <memory>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "case_name.h"
#include "equation_pass_checks.h"
#include "qormexp/derivative.h"
#include "qormexp/equations.h"
#include "qormexp/memory.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Lines = std::vector<std::string>;

// The pieces are joined in the order given and a repeated key is kept, not merged. Several cases
// count on the later pair winning: With({kSiteMoments, {{"NSITES", "2"}}}) carries NSITES as 1 and
// then as 2, and the rows expected there are those of two sites. An override therefore has to
// stand after the piece it changes.
Pairs With(std::initializer_list<Pairs> parts) {
  Pairs all;
  for (const Pairs& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Feed F1 carries polymer TOLUENE with one segment; F2 carries polymer too, or catalyst NITROGEN.
const Pairs kPolymer = {{"POLYMER_IN_FEED(F1)", "Yes"}, {"POLYMER", R"({"TOLUENE"})"}, {"SEGMENTS", R"({"WATER"})"}};
// Only the switch of the second feed; the component and the segment come from kPolymer, so the two
// are used together.
const Pairs kSecondPolymerFeed = {{"POLYMER_IN_FEED(F2)", "Yes"}};
// Sets POLYMER a second time, so it has to follow kPolymer in With to take effect.
const Pairs kTwoPolymers = {{"POLYMER", R"({"TOLUENE", "WATER"})"}};
// Names the catalyst component and its attributes but marks no feed as carrying it. Used without a
// catalyst feed next to polymer with sites, it still brings the catalyst equations, whose feed
// sums are then empty.
const Pairs kCatalyst = {{"CATALYST", R"({"NITROGEN"})"}, {"CATATTSEL", R"({"CDSFLOW", "P0FLOW"})"}};
// Brings its own catalyst site, because the catalyst-only cases have no kSiteMoments to set
// NSITES. The case without sites appends NSITES = 0 after it.
const Pairs kCatalystFeed = {{"CATALYST_IN_FEED(F1)", "Yes"}, {"NSITES", "1"}};
// Unlike kCatalystFeed it sets no NSITES, so a case using it takes the number from kCatalystFeed,
// kSiteMoments or a pair of its own.
const Pairs kSecondCatalystFeed = {{"CATALYST_IN_FEED(F2)", "Yes"}};
// Attributes without catalyst sites: the moments ZMOM, SMOM and the segment flow SFLOW.
const Pairs kMoments = {{"POLYATTSEL", R"({"ZMOM", "SMOM", "SFLOW"})"}};
// With one catalyst site: their site forms SZMOM, SSMOM and SSFLOW.
const Pairs kSiteMoments = {{"NSITES", "1"}, {"POLYATTSEL", R"({"SZMOM", "SSMOM", "SSFLOW"})"}};
// One case passes "dynamic" in lower case instead and expects the same rows, so the mode is
// matched without regard to case.
const Pairs kDynamic = {{"MODE", "Dynamic"}};
// Two sampled chain lengths up to 100: the points 10 and 100.
const Pairs kDistribution = {{"DISTRIBUTION", "On"}, {"NPTSMWD", "2"}, {"UPPER", "100"}};

// One configuration and the full list of attribute rows it must give. The text in what also goes
// through CaseName to become the test's name, and GoogleTest refuses duplicate names within a
// suite, so two cases must not reduce to the same name.
struct AttributeCase {
  const char* what;
  const char* feeds;  // IN_F's connections
  Pairs sets;
  // The sites' rows in order, by site number, "N*k" for k rows in a row (the group follows from
  // the number: 79 for 206 and 207, 80 for 208, 81 for the others).
  const char* sites;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the struct. Without it a failing case would be shown as a dump of the struct's bytes instead
// of its description.
void PrintTo(const AttributeCase& c, std::ostream* os) { *os << c.what; }

// One polymer feed at steady state. The three rows of 208 are the components WATER, TOLUENE and
// NITROGEN. 223 and 246 handle the segment attribute SFLOW, once each for the single segment,
// while 224 and 247 handle ZMOM and SMOM and so come twice. 235 to 237 tie the flash's moments to
// the vessel's, and 256 to 261 relate moments and averages.
const char* const kNoSites = "208*3 223 224*2 235 236 237 246 247*2 256 257 258 259 260 261";
// Differs from kNoSites in the flash rows, 238 to 240 for 235 to 237, and in having balances
// instead of copies from the feed. Each attribute gives its balance and its holdup equation
// together, so ZMOM and SMOM read 252 253 252 253 and not 252*2 253*2; 254 255 is the same pair
// for SFLOW.
const char* const kNoSitesDynamic =
    "208*3 223 224*2 238 239 240 251 252 253 252 253 254 255 256 257 258 259 260 261";
// With two feeds the copies 246 and 247 give way to mixing: 248 defines the product rate, 249 is
// the sum for ZMOM and for SMOM, and 250 the one for SFLOW. Two polymer components expect this
// same list, since they add terms inside the sums and no rows.
const char* const kNoSitesMixed = "208*3 223 224*2 235 236 237 248 249*2 250 256 257 258 259 260 261";
// The site forms of the attributes have numbers of their own: 225 and 263 for SSFLOW, 226 and 264
// for SZMOM and SSMOM, 283 to 288 for the moments. The repeats here hold for NSITES = 1 and grow
// with the number of sites.
const char* const kSites = "208*3 225 226*2 235 236 237 263 264*2 283 284 285 286 287 288";
// 209 and 213 are for P0FLOW, which exists per catalyst site, and 210 and 214 for CDSFLOW, which
// does not. With NSITES = 0 only 210 and 214 are left.
const char* const kCatalystCopies = "208*3 209 210 213 214";

// In the first case no feed carries anything, so even 208 is missing although moments and
// distribution are set. With NSITES = 2 the site rows multiply: 226*4 is two attributes times two
// sites, while 228 stays single because CDSFLOW has no site. The mixing rows run site by site,
// 269*2 270 271 for site 1 and again for site 2, with 272 once at the end. These tables are built
// at start-up from the constants above, in order of definition, so the pieces must stay above
// them.
const AttributeCase kCases[] = {
    {"no feed carries polymer or catalyst", "F1", With({kMoments, kDistribution}), ""},

    // Polymer without catalyst sites.
    {"polymer, one feed", "F1", With({kPolymer, kMoments}), kNoSites},
    {"polymer, one feed, dynamic in lower case", "F1", With({kPolymer, kMoments, {{"MODE", "dynamic"}}}),
     kNoSitesDynamic},
    {"polymer, two feeds", "F1,F2", With({kPolymer, kSecondPolymerFeed, kMoments}), kNoSitesMixed},
    {"polymer, two feeds, two polymer components", "F1,F2",
     With({kPolymer, kSecondPolymerFeed, kTwoPolymers, kMoments}), kNoSitesMixed},
    {"polymer, two feeds, two polymer components, dynamic", "F1,F2",
     With({kPolymer, kSecondPolymerFeed, kTwoPolymers, kMoments, kDynamic}), kNoSitesDynamic},
    {"polymer, one of two feeds", "F1,F2", With({kPolymer, kMoments}), kNoSites},
    {"polymer to the second liquid", "F1", With({kPolymer, kMoments, {{"VALIDPOLLIQ", "L2-only"}}}),
     "208*3 229 230*2 235 236 237 246 247*2 256 257 258 259 260 261"},
    {"polymer to both liquids", "F1", With({kPolymer, kMoments, {{"VALIDPOLLIQ", "L1-L2"}}}),
     "208*3 223 224*2 229 230*2 235 236 237 246 247*2 256 257 258 259 260 261"},
    {"polymer, SMOM not selected", "F1", With({kPolymer, {{"POLYATTSEL", R"({"ZMOM", "SFLOW"})"}}}),
     "208*3 223 224 235 236 237 246 247 256 257 258 262"},
    {"polymer, the feed without an attribute of the vessel", "F1",
     With({kPolymer, kMoments, {{"IN_F.CONNECTION(F1).ATTS", R"({"ZMOM"})"}}}),
     "208*3 223 224*2 235 236 237 246 247 256 257 258 259 260 261"},

    // Polymer with catalyst sites.
    {"sites, one feed", "F1", With({kPolymer, kSiteMoments}), kSites},
    {"sites, one feed carrying catalyst", "F1", With({kPolymer, kSiteMoments, kCatalyst, kCatalystFeed}),
     "208*3 225 226*2 227 228 235 236 237 263 264*2 265 266 283 284 285 286 287 288"},
    {"sites, two feeds, one carrying catalyst", "F1,F2",
     With({kPolymer, kSecondPolymerFeed, kSiteMoments, kCatalyst, kSecondCatalystFeed, {{"NSITES", "2"}}}),
     "208*3 225*2 226*4 227*2 228 235 236 237 267 268 269*2 270 271 269*2 270 271 272 283 284 285 286 287 288"},
    {"sites, two feeds, one carrying catalyst, dynamic", "F1,F2",
     With({kPolymer, kSecondPolymerFeed, kSiteMoments, kCatalyst, kSecondCatalystFeed, {{"NSITES", "2"}}, kDynamic}),
     "208*3 225*2 226*4 227*2 228 238 239 240 273 274 275 276 275 276 277 278 279 280 275 276 275 276 277 278 279 "
     "280 281 282 283 284 285 286 287 288"},
    {"sites, two feeds, none carrying catalyst", "F1,F2", With({kPolymer, kSecondPolymerFeed, kSiteMoments, kCatalyst}),
     "208*3 225 226*2 227 228 235 236 237 267 268 269*2 270 271 272 283 284 285 286 287 288"},
    {"sites, SSMOM not selected", "F1", With({kPolymer, kSiteMoments, {{"POLYATTSEL", R"({"SZMOM", "SSFLOW"})"}}}),
     "208*3 225 226 235 236 237 263 264 283 284 285 289"},
    {"sites, STMOM selected with its scale", "F1",
     With({kPolymer, kSiteMoments, {{"POLYATTSEL", R"({"SZMOM", "SSMOM", "SSFLOW", "STMOM"})"}},
           {{"POLSCALESET", R"({"SZMOM", "SSMOM", "SSFLOW", "STMOM"})"}}}),
     "208*3 225 226*3 235 236 237 263 264*3 283 284 285 286 287 288 290"},
    {"sites, STMOM without SSMOM", "F1",
     With({kPolymer, kSiteMoments, {{"POLYATTSEL", R"({"SZMOM", "SSFLOW", "STMOM"})"}},
           {{"POLSCALESET", R"({"SZMOM", "SSFLOW", "STMOM"})"}}}),
     "208*3 225 226*2 235 236 237 263 264*2 283 284 285 289 290"},

    // Catalyst without polymer.
    {"catalyst, one feed", "F1", With({kCatalyst, kCatalystFeed}), kCatalystCopies},
    {"catalyst, one feed, the polymer choice of liquids has no say", "F1",
     With({kCatalyst, kCatalystFeed, {{"VALIDPOLLIQ", "L2-only"}}}), kCatalystCopies},
    {"catalyst, one feed, without sites", "F1", With({kCatalyst, kCatalystFeed, {{"NSITES", "0"}}}),
     "208*3 210 214"},
    {"catalyst to the second liquid", "F1", With({kCatalyst, kCatalystFeed, {{"VALIDCATLIQ", "L2-only"}}}),
     "208*3 211 212 213 214"},
    {"catalyst to both liquids", "F1", With({kCatalyst, kCatalystFeed, {{"VALIDCATLIQ", "L1-L2"}}}),
     "208*3 209 210 211 212 213 214"},
    {"catalyst, two feeds", "F1,F2", With({kCatalyst, kCatalystFeed, kSecondCatalystFeed}),
     "208*3 209 210 215 216 217"},
    {"catalyst, one feed, dynamic", "F1", With({kCatalyst, kCatalystFeed, kDynamic}),
     "208*3 209 210 218 219 220 221 222"},
    {"catalyst, two catalyst components, dynamic", "F1",
     With({kCatalyst, kCatalystFeed, {{"CATALYST", R"({"NITROGEN", "WATER"})"}}, kDynamic}),
     "208*3 209 210 218 219 220 221 222"},
    {"catalyst, the distribution on", "F1", With({kCatalyst, kCatalystFeed, kDistribution}), kCatalystCopies},

    // The chain-length distribution.
    {"distribution, one feed", "F1", With({kPolymer, kMoments, kDistribution}),
     "207*2 208*3 223 224*2 235 236 237 241*2 243*2 246 247*2 256 257 258 259 260 261"},
    {"distribution, chain lengths", "F1", With({kPolymer, kMoments, kDistribution, {{"DISTTYPE", "cld"}}}),
     "206*2 208*3 223 224*2 235 236 237 241*2 243*2 246 247*2 256 257 258 259 260 261"},
    {"distribution, two feeds", "F1,F2", With({kPolymer, kSecondPolymerFeed, kMoments, kDistribution}),
     "207*2 208*3 223 224*2 235 236 237 241*2 244*2 248 249*2 250 256 257 258 259 260 261"},
    {"distribution, two feeds, two polymer components", "F1,F2",
     With({kPolymer, kSecondPolymerFeed, kTwoPolymers, kMoments, kDistribution}),
     "207*2 208*3 223 224*2 235 236 237 241*2 244*2 248 249*2 250 256 257 258 259 260 261"},
    {"distribution, one feed, dynamic", "F1", With({kPolymer, kMoments, kDistribution, kDynamic}),
     "207*2 208*3 223 224*2 238 239 240 241*2 245*2 251 252 253 252 253 254 255 256 257 258 259 260 261"},
    {"distribution, two feeds, two polymer components, dynamic", "F1,F2",
     With({kPolymer, kSecondPolymerFeed, kTwoPolymers, kMoments, kDistribution, kDynamic}),
     "207*2 208*3 223 224*2 238 239 240 241*2 245*2 251 252 253 252 253 254 255 256 257 258 259 260 261"},
    {"distribution to both liquids", "F1", With({kPolymer, kMoments, kDistribution, {{"VALIDPOLLIQ", "L1-L2"}}}),
     "207*2 208*3 223 224*2 229 230*2 235 236 237 241*2 242*2 243*2 246 247*2 256 257 258 259 260 261"},
    {"distribution with sites", "F1", With({kPolymer, kSiteMoments, kDistribution}),
     "207*2 208*3 225 226*2 235 236 237 241*2 243*2 263 264*2 283 284 285 286 287 288"},
};

// "208*3 223" as the names of its rows.
std::vector<std::string> Expand(const char* sites) {
  // The empty string has no tokens and gives an empty list, which is what the case without
  // attribute rows compares with.
  std::vector<std::string> names;
  std::istringstream in(sites);
  for (std::string token; in >> token;) {
    // For "208*3" star is 3, so the count is read from "3" and the number is "208". For "223"
    // nothing is found, the count is 1, and substr(0, npos) takes the whole token.
    const std::size_t star = token.find('*');
    const int count = star == std::string::npos ? 1 : std::atoi(token.c_str() + star + 1);
    for (int k = 0; k < count; ++k) names.push_back("QV_Eqn" + token.substr(0, star));
  }
  return names;
}

// rfind with position 0 tests the prefix only, and 6 is the length of "QV_Eqn". Any other name
// gives 0, which AttributeSite then rejects. atoi stops at the first character that is no digit,
// so a suffix such as [1_2] would not change the number.
int SiteNumber(const std::string& name) {
  return name.rfind("QV_Eqn", 0) == 0 ? std::atoi(name.c_str() + 6) : 0;
}
// There is no upper bound: any site numbered above the known ones also counts as an attribute
// site, and shows up as an extra row in the comparison with a case's list.
bool AttributeSite(const std::string& name) { return SiteNumber(name) >= 206; }
// Meaningful only for names that AttributeSite accepts; a lower number would also be given 79.
// Both users filter first. The numbers hold for a group counter that starts at 0, and a test with
// another start adds it.
int GroupOf(const std::string& name) { return SiteNumber(name) <= 207 ? 79 : SiteNumber(name) == 208 ? 80 : 81; }

// A line of describe for an equation: its row, name, suffix, group and residual text.
struct Row {
  // Counted over the whole model from 0, so the last row's number plus one is the number of
  // equations.
  int row;
  // Without the suffix, so the three rows QV_Eqn208[1_1] to [1_3] share one name here and differ
  // only in text.
  std::string name;
  std::string text;  // from the name on: "QV_Eqn208[1_2] group 80: MWS(TOLUENE) - ..."
  int group;
};

// Fixture of all the tests below. A test calls Run first and only then reads rows, the model or
// elements, since these come from the session that Run creates.
class AttributeTest : public qvtest::EquationPassTest {
 protected:
  void TearDown() override {
    // The session was built on the library that the base fixture holds. Left to the member's
    // destructor it would go only after the base's TearDown had run, so it is given up first.
    session_.reset();
    qvtest::EquationPassTest::TearDown();
  }

  // Creates the vessel and runs its lifecycle, which includes the check that the passes agree.
  qvhost::Status Run(const char* feeds, const Pairs& sets) {
    // The new session is complete before the assignment destroys the old one, so when Run is
    // called twice in a test both exist for a moment. Pointers and references taken from the
    // earlier session's model end here.
    session_ = std::make_unique<qvhost::Session>(*library_);
    qvhost::Status s = session_->Create("Tarvo3");
    // After a failed Create the session is kept but no run takes place; the caller sees the
    // status.
    if (!s.ok()) return s;
    qvhost::Options run;
    run.model = "Tarvo3";
    run.sets = sets;
    // The feeds go in as one string, so "F1,F2" asks for two connections on the one port IN_F.
    run.connects = {{"IN_F", feeds}};
    return session_->Run(run);
  }

  // The rows of the attribute sites, in row order.
  std::vector<Row> AttributeRows() const {
    // The groups are 1 the row, 2 the text from the name on, 3 the bare name, 4 the optional
    // suffix and 5 the group. "equation 7 QV_Eqn208[1_2] group 80: ..." gives 7, "QV_Eqn208[1_2]
    // group 80: ...", "QV_Eqn208", "[1_2]" and 80. Lines of describe in any other form are passed
    // over. The expression is static because compiling it is costly compared with matching.
    static const std::regex equation(R"(^equation (\d+) ((QV_Eqn\d+)(\[[0-9_]+\])? group (\d+): .*)$)");
    std::vector<Row> rows;
    std::smatch m;
    // The match holds iterators into line, so everything kept is copied out as strings before the
    // next line comes. The name is looked at only once the match has succeeded.
    for (const std::string& line : session_->Describe())
      if (std::regex_match(line, m, equation) && AttributeSite(m[3].str()))
        rows.push_back({std::atoi(m[1].str().c_str()), m[3].str(), m[2].str(), std::atoi(m[5].str().c_str())});
    // The order is that of describe; nothing is sorted here, so a wrong order of rows stays
    // visible to the tests.
    return rows;
  }

  // Null until Run is called. It owns the model that the tests look into, so whatever they take
  // from the model must not outlive it.
  std::unique_ptr<qvhost::Session> session_;
};

// A class of its own ties the shared fixture to this parameter type, since a GoogleTest
// parameterized fixture has exactly one.
class AttributeSitesTest : public AttributeTest, public ::testing::WithParamInterface<AttributeCase> {};

// The sites follow the heat sites, each on the next row, in the order and groups of the case.
TEST_P(AttributeSitesTest, SitesInOrderWithTheirGroups) {
  const AttributeCase& c = GetParam();
  const qvhost::Status s = Run(c.feeds, c.sets);
  // Stops here on a failed run, because without its equations each later check would only add
  // noise to the message printed.
  ASSERT_TRUE(s.ok()) << s.message;
  const std::vector<Row> rows = AttributeRows();
  std::vector<std::string> names;
  for (const Row& r : rows) names.push_back(r.name);
  // Comparing whole lists catches a missing row, an extra one and a wrong order alike. It does not
  // stop the test, so groups and row numbers are still checked for the rows that are there.
  EXPECT_EQ(names, Expand(c.sites));
  for (std::size_t k = 0; k < rows.size(); ++k) {
    SCOPED_TRACE(rows[k].text);
    // The group can be compared as it stands because this vessel's groups count from 0.
    EXPECT_EQ(rows[k].group, GroupOf(rows[k].name));
    if (k > 0) {
      // AttributeRows drops all other equations, so one that had slipped in between two attribute
      // sites would not show in the names. It shows here as a gap in the row numbers.
      EXPECT_EQ(rows[k].row, rows[k - 1].row + 1);
    }
  }
  // They are the model's last rows.
  const qv::EquationLog& log = session_->model()->Equations();
  // back() on an empty vector is undefined, and the case in which no feed carries polymer or
  // catalyst does give no rows.
  if (!rows.empty()) {
    EXPECT_EQ(rows.back().row + 1, log.count);
  }
}

INSTANTIATE_TEST_SUITE_P(Configurations, AttributeSitesTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<AttributeCase>& i) { return CaseName(i.param.what); });

// The residual texts of chosen sites, as the host prints them after the row number, in the
// configuration given; each line must occur exactly so.
struct TextCase {
  const char* what;
  const char* feeds;
  Pairs sets;
  // A selection, not the full list: a row not named here goes unchecked by the text test, while
  // AttributeSitesTest covers which rows there are and in what order.
  Lines lines;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.what; }

// Has to stand above kTexts, whose initializer calls Brought and so reads this string during
// start-up; objects of one source file are initialized in order of definition.
const std::string kIn = "IN_F.CONNECTION";
// The polymer mass flow of TOLUENE that feed c brings, times its attribute element.
std::string Brought(const char* c, const std::string& component, const std::string& element) {
  // For "F1", "TOLUENE" and "W(10)" the result is ((IN_F.CONNECTION(F1).F *
  // IN_F.CONNECTION(F1).Z(TOLUENE)) * (MWS(TOLUENE) * IN_F.CONNECTION(F1).W(10))). The grouping
  // matters, mole flow first and then weight times element, because an equal product with other
  // parentheses is another text. It serves catalyst components as well. The weights with one
  // polymer component do not use it, as their terms carry no molecular weight.
  const std::string feed = kIn + "(" + c + ")";
  return "((" + feed + ".F * " + feed + ".Z(" + component + ")) * (MWS(" + component + ") * " + feed + "." + element +
         "))";
}
// The carrier component's mass flow out by both liquids, plain or with the overflows.
std::string Out(const std::string& k) {
  // The rate in the steady configurations, 215, 248, 267 and 268. With several components a case
  // puts one such term for each inside sum(...), while a single one stands bare.
  return "(((OUT_L1.F * OUT_L1.Z(" + k + ")) + (OUT_L2.F * OUT_L2.Z(" + k + "))) * MWS(" + k + "))";
}
// The rate in the dynamic configurations, 218, 251, 273 and 274. Each liquid's overflow is added
// to its outlet flow before the composition multiplies it, so the overflow leaves with the
// composition of that outlet.
std::string OutWithOverflows(const std::string& k) {
  return "((((OUT_L1.F + FL1_OVER) * OUT_L1.Z(" + k + ")) + ((OUT_L2.F + FL2_OVER) * OUT_L2.Z(" + k + "))) * MWS(" +
         k + "))";
}

// A sum over feeds keeps its sum(...) with a single term and prints sum() with none, and its
// equation stays even then. A sum over components appears only from two components on. Where both
// occur the feed is the outer loop: F1 TOLUENE, F1 WATER, F2 TOLUENE, F2 WATER. Derivatives,
// marked $, are multiplied by (3600 / TIMESCALER). In 258, 260, 285 and 287 the 1e-10 keeps the
// denominator from being zero when the moment is.
const TextCase kTexts[] = {
    {"chain-length points and molecular weights", "F1", With({kPolymer, kMoments, kDistribution}),
     {"QV_Eqn207 group 79: sum(SFLOWC(WATER)) - (10 / (1e-05 + (0.001 * N(10))))",
      "QV_Eqn207 group 79: sum(SFLOWC(WATER)) - (100 / (1e-05 + (0.001 * N(100))))",
      "QV_Eqn208[1_1] group 80: MWS(WATER) - KX77QB_pmolweights[1_1]()",
      "QV_Eqn208[1_2] group 80: MWS(TOLUENE) - KX77QB_pmolweights[1_2]()",
      "QV_Eqn208[1_3] group 80: MWS(NITROGEN) - KX77QB_pmolweights[1_3]()",
      "QV_Eqn241 group 81: OUT_L1.W(100) - W(100)",
      "QV_Eqn243 group 81: W(10) - IN_F.CONNECTION(F1).W(10)"}},
    {"chain lengths as points", "F1", With({kPolymer, kMoments, kDistribution, {{"DISTTYPE", "CLD"}}}),
     {"QV_Eqn206 group 79: N(10) - 10", "QV_Eqn206 group 79: N(100) - 100"}},
    {"catalyst copies", "F1", With({kCatalyst, kCatalystFeed, {{"VALIDCATLIQ", "L1-L2"}}}),
     {"QV_Eqn209 group 81: OUT_L1.CATSITE(1)(P0FLOW) - CATSITE(1)(P0FLOW)",
      "QV_Eqn210 group 81: OUT_L1.CATSCALAR(CDSFLOW) - CATSCALAR(CDSFLOW)",
      "QV_Eqn212 group 81: OUT_L2.CATSCALAR(CDSFLOW) - CATSCALAR(CDSFLOW)",
      "QV_Eqn213 group 81: CATSITE(1)(P0FLOW) - IN_F.CONNECTION(F1).CATSITE(1)(P0FLOW)",
      "QV_Eqn214 group 81: CATSCALAR(CDSFLOW) - IN_F.CONNECTION(F1).CATSCALAR(CDSFLOW)"}},
    {"catalyst mixing", "F1,F2", With({kCatalyst, kCatalystFeed, kSecondCatalystFeed}),
     {"QV_Eqn215 group 81: RATE_CAT_OUT - " + Out("NITROGEN"),
      "QV_Eqn216 group 81: sum(" + Brought("F1", "NITROGEN", "CATSITE(1)(P0FLOW)") + ", " +
          Brought("F2", "NITROGEN", "CATSITE(1)(P0FLOW)") + ") - (RATE_CAT_OUT * CATSITE(1)(P0FLOW))",
      "QV_Eqn217 group 81: sum(" + Brought("F1", "NITROGEN", "CATSCALAR(CDSFLOW)") + ", " +
          Brought("F2", "NITROGEN", "CATSCALAR(CDSFLOW)") + ") - (RATE_CAT_OUT * CATSCALAR(CDSFLOW))"}},
    {"catalyst holdups", "F1", With({kCatalyst, kCatalystFeed, kDynamic}),
     {"QV_Eqn218 group 81: RATE_CAT_OUT - " + OutWithOverflows("NITROGEN"),
      "QV_Eqn219 group 81: ($MCATSITE(1)(P0FLOW) * (3600 / TIMESCALER)) + ((RATE_CAT_OUT * CATSITE(1)(P0FLOW)) - sum(" +
          Brought("F1", "NITROGEN", "CATSITE(1)(P0FLOW)") + "))",
      "QV_Eqn220 group 81: MCATSITE(1)(P0FLOW) - ((CATSITE(1)(P0FLOW) * MC(NITROGEN)) * MWS(NITROGEN))",
      "QV_Eqn222 group 81: MCATSCALAR(CDSFLOW) - ((CATSCALAR(CDSFLOW) * MC(NITROGEN)) * MWS(NITROGEN))"}},
    // Two catalyst components: one rate and one holdup equation whose sides sum over them.
    {"catalyst holdups, two catalyst components", "F1",
     With({kCatalyst, kCatalystFeed, {{"CATALYST", R"({"NITROGEN", "WATER"})"}}, kDynamic}),
     {"QV_Eqn218 group 81: RATE_CAT_OUT - sum(" + OutWithOverflows("NITROGEN") + ", " + OutWithOverflows("WATER") + ")",
      "QV_Eqn220 group 81: MCATSITE(1)(P0FLOW) - (CATSITE(1)(P0FLOW) * sum((MC(NITROGEN) * MWS(NITROGEN)), (MC(WATER) * "
      "MWS(WATER))))",
      "QV_Eqn222 group 81: MCATSCALAR(CDSFLOW) - (CATSCALAR(CDSFLOW) * sum((MC(NITROGEN) * MWS(NITROGEN)), (MC(WATER) * "
      "MWS(WATER))))"}},
    {"polymer to the outlets and the flash", "F1", With({kPolymer, kSiteMoments, kCatalyst, kCatalystFeed}),
     {"QV_Eqn225 group 81: OUT_L1.POLSITESEG(WATER)(1)(SSFLOW) - POLSITESEG(WATER)(1)(SSFLOW)",
      "QV_Eqn226 group 81: OUT_L1.POLSITE(1)(SSMOM) - POLSITE(1)(SSMOM)",
      "QV_Eqn227 group 81: OUT_L1.CATSITE(1)(P0FLOW) - CATSITE(1)(P0FLOW)",
      "QV_Eqn235 group 81: PTARVO3_INSTANT(1).ZMOMC - ZMOMC",
      "QV_Eqn236 group 81: PTARVO3_INSTANT(1).SFLOWC(WATER) - SFLOWC(WATER)",
      "QV_Eqn237 group 81: PTARVO3_INSTANT(1).SMOMC - SMOMC",
      "QV_Eqn263 group 81: POLSITESEG(WATER)(1)(SSFLOW) - IN_F.CONNECTION(F1).POLSITESEG(WATER)(1)(SSFLOW)",
      "QV_Eqn265 group 81: CATSITE(1)(P0FLOW) - IN_F.CONNECTION(F1).CATSITE(1)(P0FLOW)",
      "QV_Eqn266 group 81: CATSCALAR(CDSFLOW) - IN_F.CONNECTION(F1).CATSCALAR(CDSFLOW)"}},
    {"polymer to the second liquid and the dynamic flash", "F1",
     With({kPolymer, kMoments, kDynamic, {{"VALIDPOLLIQ", "L2-only"}}}),
     {"QV_Eqn229 group 81: OUT_L2.POLSEG(WATER)(SFLOW) - POLSEG(WATER)(SFLOW)",
      "QV_Eqn230 group 81: OUT_L2.POLSCALAR(SMOM) - POLSCALAR(SMOM)",
      "QV_Eqn238 group 81: PTARVO3_DYN(1).ZMOMC - ZMOMC", "QV_Eqn239 group 81: PTARVO3_DYN(1).SFLOWC(WATER) - SFLOWC(WATER)",
      "QV_Eqn240 group 81: PTARVO3_DYN(1).SMOMC - SMOMC"}},
    // One polymer component: the weights follow the polymer's mole flows, the product's being its
    // mass rate over the molecular weight; the accumulation carries the time factor.
    {"weights, one polymer component", "F1,F2", With({kPolymer, kSecondPolymerFeed, kMoments, kDistribution}),
     {"QV_Eqn244 group 81: (((1000 * RATE_POL_OUT) / MWS(TOLUENE)) * W(10)) - (1000 * "
      "sum(((IN_F.CONNECTION(F1).F * IN_F.CONNECTION(F1).Z(TOLUENE)) * IN_F.CONNECTION(F1).W(10)), "
      "((IN_F.CONNECTION(F2).F * IN_F.CONNECTION(F2).Z(TOLUENE)) * IN_F.CONNECTION(F2).W(10))))"}},
    {"weights, one polymer component, dynamic", "F1", With({kPolymer, kMoments, kDistribution, kDynamic}),
     {"QV_Eqn245 group 81: (1000 * ((($W(100) * MC(TOLUENE)) + (W(100) * $MC(TOLUENE))) * (3600 / TIMESCALER))) - "
      "(1000 * (sum(((IN_F.CONNECTION(F1).F * IN_F.CONNECTION(F1).Z(TOLUENE)) * IN_F.CONNECTION(F1).W(100))) - "
      "((RATE_POL_OUT / MWS(TOLUENE)) * W(100))))"}},
    // Two polymer components: one equation per point, weighing by polymer mass.
    {"weights, two polymer components", "F1,F2", With({kPolymer, kSecondPolymerFeed, kTwoPolymers, kMoments, kDistribution}),
     {"QV_Eqn244 group 81: ((1000 * RATE_POL_OUT) * W(10)) - (1000 * sum(" + Brought("F1", "TOLUENE", "W(10)") + ", " +
      Brought("F1", "WATER", "W(10)") + ", " + Brought("F2", "TOLUENE", "W(10)") + ", " +
      Brought("F2", "WATER", "W(10)") + "))"}},
    {"weights, two polymer components, dynamic", "F1", With({kPolymer, kTwoPolymers, kMoments, kDistribution, kDynamic}),
     {"QV_Eqn245 group 81: (1000 * ((($W(10) * sum((MC(TOLUENE) * MWS(TOLUENE)), (MC(WATER) * MWS(WATER)))) + (W(10) * "
      "sum(($MC(TOLUENE) * MWS(TOLUENE)), ($MC(WATER) * MWS(WATER))))) * (3600 / TIMESCALER))) - (1000 * (sum(" +
      Brought("F1", "TOLUENE", "W(10)") + ", " + Brought("F1", "WATER", "W(10)") + ") - (RATE_POL_OUT * W(10))))"}},
    {"attributes without sites, one feed", "F1", With({kPolymer, kMoments}),
     {"QV_Eqn223 group 81: OUT_L1.POLSEG(WATER)(SFLOW) - POLSEG(WATER)(SFLOW)",
      "QV_Eqn246 group 81: POLSEG(WATER)(SFLOW) - IN_F.CONNECTION(F1).POLSEG(WATER)(SFLOW)",
      "QV_Eqn247 group 81: POLSCALAR(SMOM) - IN_F.CONNECTION(F1).POLSCALAR(SMOM)",
      "QV_Eqn256 group 81: ((0.001 * ZMOMC) / POLSCALES(ZMOM)) - POLSCALAR(ZMOM)",
      "QV_Eqn257 group 81: ((0.001 * SFLOWC(WATER)) / POLSCALES(SFLOW)) - POLSEG(WATER)(SFLOW)",
      "QV_Eqn258 group 81: (0.001 * DPN) - ((0.001 * sum(SFLOWC(WATER))) / (1e-10 + ZMOMC))",
      "QV_Eqn259 group 81: (SMOMC / POLSCALES(SMOM)) - POLSCALAR(SMOM)",
      "QV_Eqn260 group 81: (0.001 * DPW) - (SMOMC / (1e-10 + sum(SFLOWC(WATER))))",
      "QV_Eqn261 group 81: (0.001 * (PDI * DPN)) - (0.001 * DPW)"}},
    {"attributes without sites, two feeds", "F1,F2", With({kPolymer, kSecondPolymerFeed, kMoments}),
     {"QV_Eqn248 group 81: RATE_POL_OUT - " + Out("TOLUENE"),
      "QV_Eqn249 group 81: sum(" + Brought("F1", "TOLUENE", "POLSCALAR(ZMOM)") + ", " +
          Brought("F2", "TOLUENE", "POLSCALAR(ZMOM)") + ") - (RATE_POL_OUT * POLSCALAR(ZMOM))",
      "QV_Eqn250 group 81: sum(" + Brought("F1", "TOLUENE", "POLSEG(WATER)(SFLOW)") + ", " +
          Brought("F2", "TOLUENE", "POLSEG(WATER)(SFLOW)") + ") - (RATE_POL_OUT * POLSEG(WATER)(SFLOW))"}},
    {"attributes without sites, two polymer components", "F1,F2",
     With({kPolymer, kSecondPolymerFeed, kTwoPolymers, kMoments}),
     {"QV_Eqn248 group 81: RATE_POL_OUT - sum(" + Out("TOLUENE") + ", " + Out("WATER") + ")"}},
    {"attributes without sites, dynamic", "F1", With({kPolymer, kMoments, kDynamic}),
     {"QV_Eqn251 group 81: RATE_POL_OUT - " + OutWithOverflows("TOLUENE"),
      "QV_Eqn252 group 81: ($MSCALAR(ZMOM) * (3600 / TIMESCALER)) + ((RATE_POL_OUT * POLSCALAR(ZMOM)) - sum(" +
          Brought("F1", "TOLUENE", "POLSCALAR(ZMOM)") + "))",
      "QV_Eqn253 group 81: MSCALAR(ZMOM) - ((POLSCALAR(ZMOM) * MC(TOLUENE)) * MWS(TOLUENE))",
      "QV_Eqn255 group 81: MSEG(WATER)(SFLOW) - ((POLSEG(WATER)(SFLOW) * MC(TOLUENE)) * MWS(TOLUENE))"}},
    {"attributes without sites, dynamic, two polymer components", "F1", With({kPolymer, kTwoPolymers, kMoments, kDynamic}),
     {"QV_Eqn251 group 81: RATE_POL_OUT - sum(" + OutWithOverflows("TOLUENE") + ", " + OutWithOverflows("WATER") + ")",
      "QV_Eqn255 group 81: MSEG(WATER)(SFLOW) - (POLSEG(WATER)(SFLOW) * sum((MC(TOLUENE) * MWS(TOLUENE)), (MC(WATER) * "
      "MWS(WATER))))"}},
    {"second moment not selected", "F1", With({kPolymer, {{"POLYATTSEL", R"({"ZMOM", "SFLOW"})"}}}),
     {"QV_Eqn262 group 81: -(SMOMC)"}},
    {"attributes with sites, two feeds", "F1,F2",
     With({kPolymer, kSecondPolymerFeed, kSiteMoments, kCatalyst, kSecondCatalystFeed}),
     {"QV_Eqn267 group 81: RATE_POL_OUT - " + Out("TOLUENE"), "QV_Eqn268 group 81: RATE_CAT_OUT - " + Out("NITROGEN"),
      "QV_Eqn269 group 81: sum(" + Brought("F1", "TOLUENE", "POLSITE(1)(SZMOM)") + ", " +
          Brought("F2", "TOLUENE", "POLSITE(1)(SZMOM)") + ") - (RATE_POL_OUT * POLSITE(1)(SZMOM))",
      "QV_Eqn270 group 81: sum(" + Brought("F1", "TOLUENE", "POLSITESEG(WATER)(1)(SSFLOW)") + ", " +
          Brought("F2", "TOLUENE", "POLSITESEG(WATER)(1)(SSFLOW)") + ") - (RATE_POL_OUT * POLSITESEG(WATER)(1)(SSFLOW))",
      "QV_Eqn271 group 81: sum(" + Brought("F2", "NITROGEN", "CATSITE(1)(P0FLOW)") +
          ") - (RATE_CAT_OUT * CATSITE(1)(P0FLOW))",
      "QV_Eqn272 group 81: sum(" + Brought("F2", "NITROGEN", "CATSCALAR(CDSFLOW)") +
          ") - (RATE_CAT_OUT * CATSCALAR(CDSFLOW))"}},
    {"attributes with sites, no catalyst feed", "F1,F2", With({kPolymer, kSecondPolymerFeed, kSiteMoments, kCatalyst}),
     {"QV_Eqn271 group 81: sum() - (RATE_CAT_OUT * CATSITE(1)(P0FLOW))",
      "QV_Eqn272 group 81: sum() - (RATE_CAT_OUT * CATSCALAR(CDSFLOW))"}},
    {"attributes with sites, dynamic", "F1,F2",
     With({kPolymer, kSecondPolymerFeed, kSiteMoments, kCatalyst, kSecondCatalystFeed, kDynamic}),
     {"QV_Eqn274 group 81: RATE_CAT_OUT - " + OutWithOverflows("NITROGEN"),
      "QV_Eqn275 group 81: ($MSITE(1)(SZMOM) * (3600 / TIMESCALER)) + ((RATE_POL_OUT * POLSITE(1)(SZMOM)) - sum(" +
          Brought("F1", "TOLUENE", "POLSITE(1)(SZMOM)") + ", " + Brought("F2", "TOLUENE", "POLSITE(1)(SZMOM)") + "))",
      "QV_Eqn276 group 81: MSITE(1)(SZMOM) - ((POLSITE(1)(SZMOM) * MC(TOLUENE)) * MWS(TOLUENE))",
      "QV_Eqn278 group 81: MSITESEG(WATER)(1)(SSFLOW) - ((POLSITESEG(WATER)(1)(SSFLOW) * MC(TOLUENE)) * MWS(TOLUENE))",
      "QV_Eqn280 group 81: MCATSITE(1)(P0FLOW) - ((CATSITE(1)(P0FLOW) * MC(NITROGEN)) * MWS(NITROGEN))",
      "QV_Eqn281 group 81: ($MCATSCALAR(CDSFLOW) * (3600 / TIMESCALER)) + ((RATE_CAT_OUT * CATSCALAR(CDSFLOW)) - sum(" +
          Brought("F2", "NITROGEN", "CATSCALAR(CDSFLOW)") + "))"}},
    {"attributes with sites, dynamic, two polymer components", "F1",
     With({kPolymer, kTwoPolymers, kSiteMoments, kDynamic}),
     {"QV_Eqn273 group 81: RATE_POL_OUT - sum(" + OutWithOverflows("TOLUENE") + ", " + OutWithOverflows("WATER") + ")",
      "QV_Eqn276 group 81: MSITE(1)(SSMOM) - (POLSITE(1)(SSMOM) * sum((MC(TOLUENE) * MWS(TOLUENE)), (MC(WATER) * "
      "MWS(WATER))))"}},
    {"moments with two sites", "F1", With({kPolymer, kSiteMoments, {{"NSITES", "2"}}}),
     {"QV_Eqn283 group 81: ((0.001 * ZMOMC) / POLSCALES(SZMOM)) - sum(POLSITE(1)(SZMOM), POLSITE(2)(SZMOM))",
      "QV_Eqn284 group 81: ((0.001 * SFLOWC(WATER)) / POLSCALES(SSFLOW)) - sum(POLSITESEG(WATER)(1)(SSFLOW), "
      "POLSITESEG(WATER)(2)(SSFLOW))",
      "QV_Eqn285 group 81: (0.001 * DPN) - ((0.001 * sum(SFLOWC(WATER))) / (1e-10 + ZMOMC))",
      "QV_Eqn286 group 81: (SMOMC / POLSCALES(SSMOM)) - sum(POLSITE(1)(SSMOM), POLSITE(2)(SSMOM))",
      "QV_Eqn287 group 81: (0.001 * DPW) - (SMOMC / (1e-10 + sum(SFLOWC(WATER))))",
      "QV_Eqn288 group 81: (0.001 * (PDI * DPN)) - (0.001 * DPW)"}},
    {"third moment with its scale given", "F1",
     With({kPolymer, kSiteMoments, {{"POLYATTSEL", R"({"SZMOM", "SSFLOW", "STMOM"})"}},
           {{"POLSCALESET", R"({"SZMOM", "SSFLOW", "STMOM"})"}}}),
     {"QV_Eqn289 group 81: -(SMOMC)",
      "QV_Eqn290 group 81: ((SMOMC * DPZ) / POLSCALES(STMOM)) - sum(POLSITE(1)(STMOM))"}},
};

// Separate from AttributeSitesTest because its parameter is a TextCase; running and collecting the
// rows is shared through the base.
class AttributeTextTest : public AttributeTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(AttributeTextTest, ResidualTextsAreTheSites) {
  const TextCase& c = GetParam();
  const qvhost::Status s = Run(c.feeds, c.sets);
  ASSERT_TRUE(s.ok()) << s.message;
  const std::vector<Row> rows = AttributeRows();
  // Each expected line is looked for among all rows, so the order in a case's list has no meaning
  // and a line that fails does not hide the ones after it.
  for (const std::string& line : c.lines) {
    int found = 0;
    for (const Row& r : rows) found += r.text == line ? 1 : 0;
    // The count must be exactly 1: 0 means the text differs or the row is missing, and 2 means
    // that an equation was written twice, which a plain search would let through.
    EXPECT_EQ(found, 1) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Sites, AttributeTextTest, ::testing::ValuesIn(kTexts),
                         [](const ::testing::TestParamInfo<TextCase>& i) { return CaseName(i.param.what); });

// One polymer feed with the vessel's sets, one segment, the distribution off and no sites, SEGATTS
// holding SFLOW and ATTS ZMOM and SMOM: nine equations from site 246 on.
TEST_F(AttributeTest, WorkedCountWithoutSites) {
  // The second line of the run's message is not shown on failure here; the same configuration is
  // also a case of AttributeSitesTest, which prints it.
  ASSERT_TRUE(Run("F1", With({kPolymer, kMoments})).ok());
  std::vector<std::string> names;
  for (const Row& r : AttributeRows())
    if (SiteNumber(r.name) >= 246) names.push_back(r.name);
  // One row for SFLOW, two for ZMOM and SMOM and six for 256 to 261 make 1 + 2 + 6 = 9.
  EXPECT_EQ(names, Expand("246 247*2 256 257 258 259 260 261"));
}

// The passes run again with the group counter left at 40 by earlier objects: the sites' groups
// count from it. Then every allocation of the expression pass fails in turn, the molecular
// weights' procedure object among them: each is reported and every counted row is kept.
TEST_F(AttributeTest, GroupBaseAndFailedAllocations) {
  // This configuration brings in all three groups at once: the distribution gives 79, the
  // molecular weights 80 and the outlets, flash and balances 81.
  ASSERT_TRUE(Run("F1,F2", With({kPolymer, kSecondPolymerFeed, kSiteMoments, kCatalyst, kSecondCatalystFeed,
                                 kDistribution, kDynamic}))
                  .ok());
  QV_ModelType& model = *session_->model();
  // Leaves the equations of a run at base 40 in the model's log. The loop below reads them, so it
  // has to come before the log is changed by another pass.
  qvtest::ExpectPassesAtGroupBase(model, 40);
  int sites = 0;
  for (const qv::ExpressionRow& e : model.Equations().expressions) {
    // The vessel's other equations are in the same log, and GroupOf has no meaningful answer for
    // them.
    if (!AttributeSite(e.name)) continue;
    ++sites;
    // With the base of 40 the expected groups are 119, 120 and 121.
    EXPECT_EQ(e.group, 40 + GroupOf(e.name)) << e.name;
  }
  // Without this the loop would pass unnoticed if the log held no attribute site at all.
  EXPECT_GT(sites, 0);
  // Comes last because it runs the expression pass again with failing allocations. The result must
  // be at least 1, which shows that failures were in fact provoked.
  EXPECT_GE(qvtest::ExpectFailedAllocationsOfTheExpressionPassReported(model), 1);
}

// The path of a declared operand, $X for a time derivative.
std::string PathOf(const QV_VarParam* x) {
  // A null operand gets a stand-alone mark instead of being followed. No expected list contains
  // it, so a null among the operands shows up as a difference.
  if (!x) return "[k]";
  // Has to come before the plain Path: a derivative is itself a QV_VarParam, and only through Of
  // is the path of the underlying variable reached, for example W(10), printed as $W(10).
  if (const auto* d = dynamic_cast<const QV_Derivative*>(x)) return "$" + d->Of().Path();
  return x->Path();
}

// The structure pass declares the distribution weights' operands in the expression's order: the
// product rate over one polymer component, and TIMESCALER for the balance's time factor.
TEST_F(AttributeTest, WeightOperandsOfTheStructurePass) {
  struct OperandCase {
    const char* what;
    const char* feeds;
    Pairs sets;
    const char* site;
    Lines operands;  // of the first row of the site
  };
  const std::string f1 = kIn + "(F1)";
  // The operands follow the printed residual from left to right. Constants such as 1000 and 3600
  // are left out and repeats are kept, so W(10) stands twice in the second case: once in the
  // accumulation and once in the product's outflow at the end. TIMESCALER comes after the four
  // operands of the accumulation because the time factor multiplies their sum.
  const OperandCase cases[] = {
      {"mixed", "F1,F2", With({kPolymer, kSecondPolymerFeed, kMoments, kDistribution}), "QV_Eqn244",
       {"RATE_POL_OUT", "MWS(TOLUENE)", "W(10)", f1 + ".F", f1 + ".Z(TOLUENE)", f1 + ".W(10)", kIn + "(F2).F",
        kIn + "(F2).Z(TOLUENE)", kIn + "(F2).W(10)"}},
      {"held", "F1", With({kPolymer, kMoments, kDistribution, kDynamic}), "QV_Eqn245",
       {"$W(10)", "MC(TOLUENE)", "W(10)", "$MC(TOLUENE)", "TIMESCALER", f1 + ".F", f1 + ".Z(TOLUENE)", f1 + ".W(10)",
        "RATE_POL_OUT", "MWS(TOLUENE)", "W(10)"}},
  };
  for (const OperandCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each round makes a new session, so the log has to be fetched again below; a reference from
    // the round before would refer to a model that is gone.
    ASSERT_TRUE(Run(c.feeds, c.sets).ok());
    const qv::EquationLog& log = session_->model()->Equations();
    // Declarations and equations run in step; a procedure call's declaration stands for all its
    // equations.
    std::size_t e = 0;
    // Stays null if the site is never reached. Otherwise it points into the log and is valid as
    // long as this round's session and its log are unchanged.
    const qv::StructureRow* declared = nullptr;
    for (const qv::StructureRow& s : log.structure) {
      // Here e is the index of the first equation that belongs to declaration s. The bound is
      // tested first, so a list of declarations longer than the equations ends in a failed check
      // and not in a read past the end. Stopping at the first match gives the row of the point 10.
      if (e < log.expressions.size() && log.expressions[e].name == c.site) {
        declared = &s;
        break;
      }
      // A procedure declaration with three equations moves e by 3, an ordinary one by 1. Counting
      // one for each would leave the two lists out of step after the first procedure, and the
      // operands of another site would be compared.
      e += s.procedure ? static_cast<std::size_t>(s.equations) : 1;
    }
    // Must stop the test, since the next lines follow the pointer.
    ASSERT_NE(declared, nullptr);
    Lines paths;
    for (const QV_VarParam* x : declared->nonzeros) paths.push_back(PathOf(x));
    // Compares order and repeats too, not just which operands occur.
    EXPECT_EQ(paths, c.operands);
  }
}

// A configuration that names an element which does not exist: the host fails (exit 1) naming the
// site and the element, and no element is made for it; an attribute that is not selected is named
// with the option that selects it.
struct MissingCase {
  const char* what;
  const char* feeds;
  Pairs sets;
  // Compared as a whole, so it also fixes the order of the sites named and the wording of the hint
  // about the option.
  const char* message;
  const char* absent;  // the element, which stays absent
};

void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.what; }

// The pass goes on after a failing site and joins the findings with "; ", as the last case shows
// for 248, 249 and 250. The hint appears where the attribute is not selected, and appends its name
// to the current selection; the STMOM case has none because STMOM is selected and only its scale
// is missing. A feed without an attribute fails in a sum or balance, whereas the single-feed copy
// in kCases just drops the row. The element in absent may differ from the one in the message, as
// with POLSCALAR(ZMOM) and POLSCALES(ZMOM).
const MissingCase kMissing[] = {
    {"the third moment's scale, never among the scales", "F1",
     With({kPolymer, kSiteMoments, {{"POLYATTSEL", R"({"SZMOM", "SSMOM", "SSFLOW", "STMOM"})"}}}),
     "SetUpEquations of TARVO3: QV_Eqn290: POLSCALES(STMOM) does not exist", "POLSCALES(STMOM)"},
    {"the zeroth moment without sites, not selected", "F1", With({kPolymer, {{"POLYATTSEL", R"({"SMOM", "SFLOW"})"}}}),
     "SetUpEquations of TARVO3: QV_Eqn256: POLSCALES(ZMOM) does not exist; ZMOM is not selected (POLYATTSEL = "
     R"({"SMOM", "SFLOW"}): select it with the component list's option POLY-ATT, as in )"
     R"(--component-option POLY-ATT={SMOM, SFLOW, ZMOM})",
     "POLSCALAR(ZMOM)"},
    {"the segment flow without sites, not selected", "F1", With({kPolymer, {{"POLYATTSEL", R"({"ZMOM", "SMOM"})"}}}),
     "SetUpEquations of TARVO3: QV_Eqn257: POLSCALES(SFLOW) does not exist; SFLOW is not selected (POLYATTSEL = "
     R"({"ZMOM", "SMOM"}): select it with the component list's option POLY-ATT, as in )"
     R"(--component-option POLY-ATT={ZMOM, SMOM, SFLOW})",
     "POLSEG(WATER)(SFLOW)"},
    {"the zeroth moment with sites, not selected", "F1",
     With({kPolymer, kSiteMoments, {{"POLYATTSEL", R"({"SSMOM", "SSFLOW"})"}}}),
     "SetUpEquations of TARVO3: QV_Eqn283: POLSCALES(SZMOM) does not exist; SZMOM is not selected (POLYATTSEL = "
     R"({"SSMOM", "SSFLOW"}): select it with the component list's option POLY-ATT, as in )"
     R"(--component-option POLY-ATT={SSMOM, SSFLOW, SZMOM})",
     "POLSITE(1)(SZMOM)"},
    {"the segment flow with sites, not selected", "F1",
     With({kPolymer, kSiteMoments, {{"POLYATTSEL", R"({"SZMOM", "SSMOM"})"}}}),
     "SetUpEquations of TARVO3: QV_Eqn284: POLSCALES(SSFLOW) does not exist; SSFLOW is not selected (POLYATTSEL = "
     R"({"SZMOM", "SSMOM"}): select it with the component list's option POLY-ATT, as in )"
     R"(--component-option POLY-ATT={SZMOM, SSMOM, SSFLOW})",
     "POLSITESEG(WATER)(1)(SSFLOW)"},
    {"a mixing sum, an attribute a feed's values removed", "F1,F2",
     With({kPolymer, kSecondPolymerFeed, kMoments, {{"IN_F.CONNECTION(F2).ATTS", R"({"ZMOM"})"}}}),
     "SetUpEquations of TARVO3: QV_Eqn249: IN_F.CONNECTION(F2).POLSCALAR(SMOM) does not exist",
     "IN_F.CONNECTION(F2).POLSCALAR(SMOM)"},
    {"a balance, a segment attribute a feed's values removed", "F1",
     With({kPolymer, kMoments, kDynamic, {{"IN_F.CONNECTION(F1).SEGATTS", "{}"}}}),
     "SetUpEquations of TARVO3: QV_Eqn254: IN_F.CONNECTION(F1).POLSEG(WATER)(SFLOW) does not exist",
     "IN_F.CONNECTION(F1).POLSEG(WATER)(SFLOW)"},
    {"a weight sum, a point a feed's values removed", "F1,F2",
     With({kPolymer, kSecondPolymerFeed, kMoments, kDistribution, {{"IN_F.CONNECTION(F2).RSET", "{10}"}}}),
     "SetUpEquations of TARVO3: QV_Eqn244: IN_F.CONNECTION(F2).W(100) does not exist", "IN_F.CONNECTION(F2).W(100)"},
    {"a catalyst sum, a site attribute a feed's values removed", "F1,F2",
     With({kCatalyst, kCatalystFeed, kSecondCatalystFeed, {{"IN_F.CONNECTION(F2).CATSITEATTS", "{}"}}}),
     "SetUpEquations of TARVO3: QV_Eqn216: IN_F.CONNECTION(F2).CATSITE(1)(P0FLOW) does not exist",
     "IN_F.CONNECTION(F2).CATSITE(1)(P0FLOW)"},
    {"a polymer feed that is no connection", "F1", With({kPolymer, kMoments, {{"POLYMERCONS", R"({"F9"})"}}}),
     "SetUpEquations of TARVO3: QV_Eqn246: IN_F.CONNECTION(F9) does not exist", "IN_F.CONNECTION(F9)"},
    {"a polymer outside the component list", "F1,F2",
     With({kPolymer, kSecondPolymerFeed, kMoments, {{"POLYMER", R"({"STYRENE"})"}}}),
     "SetUpEquations of TARVO3: QV_Eqn248: OUT_L1.Z(STYRENE) does not exist; QV_Eqn249: "
     "IN_F.CONNECTION(F1).Z(STYRENE) does not exist; QV_Eqn250: IN_F.CONNECTION(F1).Z(STYRENE) does not exist",
     "MWS(STYRENE)"},
};

class MissingElementTest : public AttributeTest, public ::testing::WithParamInterface<MissingCase> {};

// The message is made without the library's allocator, so every block the run took is given
// back once the vessel goes.
TEST_P(MissingElementTest, FailsNamingTheElement) {
  const MissingCase& c = GetParam();
  // Taken before the session exists, so blocks the library already holds are part of the count and
  // do not disturb the comparison at the end.
  const long live = qv::LiveBlocks();
  const qvhost::Status s = Run(c.feeds, c.sets);
  EXPECT_EQ(s.code, qvhost::kExitFailure);
  EXPECT_EQ(s.message, c.message);
  // The session outlives the failed run, so elements can still be looked up. This has to happen
  // before the reset below.
  EXPECT_EQ(session_->Find(c.absent), nullptr);
  // The vessel must be gone before the blocks are counted again, as its own blocks are still live
  // until then.
  session_.reset();
  // Equality works in both directions: a higher number means that the failed run left blocks
  // behind, a lower one that something was given back which it did not take.
  EXPECT_EQ(qv::LiveBlocks(), live);
}

INSTANTIATE_TEST_SUITE_P(Configurations, MissingElementTest, ::testing::ValuesIn(kMissing),
                         [](const ::testing::TestParamInfo<MissingCase>& i) { return CaseName(i.param.what); });

}  // namespace
