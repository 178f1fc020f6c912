// The vessel's sites from its flash copies to its outlets (QV_Eqn12 to QV_Eqn107) through the
// loaded library, over a table of configurations: the copies to the flash of each mode, the
// fire-load links by standard and orientation, the fire and zero duties, pressure and pressure
// drop, reverse flow at each feed by its phase, liquid head and the outlets. For each
// configuration the host's lifecycle runs (which checks that the two passes agree), then: the
// sites' rows follow the mixer's in one block, in order, each in its group; the counts the
// configuration works out; exact residual texts; and residuals at values the configuration sets.
#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "case_name.h"
#include "equation_pass_checks.h"
#include "qormexp/evaluation.h"

namespace {

// The group offset of site N.
int GroupOf(int site) {
  // The tests run in ascending order, so each needs only its upper bound. Up to 46 each site has a
  // group of its own: 12 gives 9 and 46 gives 43. From there on, sites that stand in for one
  // another often share a group, as 52 and 53 do in 45, 88 and 89 in 55, and 95 and 96 in 61. The
  // result has a meaning only for sites 12 to 107, the range the test below collects.
  if (site <= 46) return site - 3;
  if (site <= 51) return 44;
  if (site <= 53) return 45;
  if (site <= 59) return site - 8;  // 54 to 59 in 46 to 51
  if (site <= 81) return 52;
  if (site <= 86) return 53;
  if (site == 87) return 54;
  if (site <= 89) return 55;
  if (site <= 93) return site - 34;  // 90 to 93 in 56 to 59
  if (site == 94) return 60;
  if (site <= 96) return 61;
  if (site <= 100) return site - 35;  // 97 to 100 in 62 to 65
  return 66;
}

// "12 13 14x3 18-27": the sites in order, 14 three times, 18 to 27 once each.
std::vector<int> Sites(const std::string& spec) {
  std::vector<int> out;
  std::istringstream in(spec);
  std::string token;
  while (in >> token) {
    // The repeat mark is looked for before the dash, and a token may hold just one of them. The
    // two don't combine: "18-27x2" would be read as site 18 twice, because stoi stops at the dash.
    const std::size_t times = token.find('x');
    const std::size_t dash = token.find('-');
    if (times != std::string::npos) {
      out.insert(out.end(), std::stoul(token.substr(times + 1)), std::stoi(token.substr(0, times)));
    } else if (dash != std::string::npos) {
      // Both ends belong to the range, so "18-27" gives ten sites.
      for (int n = std::stoi(token.substr(0, dash)); n <= std::stoi(token.substr(dash + 1)); ++n) out.push_back(n);
    } else {
      // A token that doesn't start with a number makes stoi throw, so a typing error in the table
      // fails the case instead of dropping a site.
      out.push_back(std::stoi(token));
    }
  }
  return out;
}

// A worked count: the rows of the sites first..last.
struct Count {
  // Both bounds are inclusive. The range may cover sites the configuration doesn't build; a count
  // of 0 rows is how the table states that a whole range stays out.
  int first;
  int last;
  int rows;
};

// A row as describe prints it after its row number, and its residual where the configuration sets
// its operands.
struct Row {
  // Compared as a whole with the printed text from "QV_Eqn" on, so the site, its index in
  // brackets, the group, the brackets of the expression and the spacing must all agree.
  const char* text;
  // Left empty, only the text is checked. When given, it is written as a calculation in the same
  // order as the text. With AVREV 1.0 and AV_V, AV_L1 and AV_L2 at 0.95, 0.9 and 0.4, the larger
  // of the three is 0.95, hence 1.0 - 0.95.
  std::optional<double> residual;
};

using Pairs = std::vector<std::pair<std::string, std::string>>;

// One run of the host's lifecycle and what it must yield. The test reads the first members to set
// up the run and the last three to judge it; what also names the case in the test report.
struct Configuration {
  const char* what;
  std::vector<std::string> components;  // empty: WATER, TOLUENE, NITROGEN
  Pairs connects;                       // besides IN_F=F1 unless they name IN_F
  // Values are given as text under the path of the member they set. A number here must match the
  // one used in the residuals of rows, since nothing ties the two together.
  Pairs sets;
  std::string sites;  // the rows of sites 12 to 107 in order, as Sites() reads them
  // These restate parts of sites as arithmetic, fixed rows plus rows for each component, so a slip
  // in the site list shows up against an independent figure.
  std::vector<Count> counts;
  std::vector<Row> rows;
};

// Sites 14 to 17 give a row for each component, the others here a single row. With three
// components that makes 12 + 4 * 3 = 24 rows, with two 12 + 4 * 2 = 20.
const std::string kInstant = "12 13 14x3 15x3 16x3 17x3 18-27";
const std::string kInstant2 = "12 13 14x2 15x2 16x2 17x2 18-27";
// The dynamic counterpart, with sites 30 to 32 running over the components: 11 + 3 * 3 = 20 rows.
const std::string kDynamic = "28 29 30x3 31x3 32x3 33-41";
// The pieces from here on start with a space because they are appended to another list; without it
// the last site before and the first one here would merge into one token.
const std::string kOutlets = " 87x3 89-93 94x3 96-100";
const std::string kOutlets2 = " 87x2 89-93 94x2 96-100";
// Liquid head adds 82 to 86 and swaps the two outlet pressure sites, 88 for 89 and 95 for 96, so
// the outlets still count 16 rows. The table expects this list only for dynamic vessels.
const std::string kHeadedOutlets = " 82-86 87x3 88 90-93 94x3 95 97-100";
// The rows of one relief connection, 6 + 3 with three components. A second connection repeats the
// whole list after the first, not site by site.
const std::string kRelief = " 101-103 104x3 105-107";
// The links common to the three fire standards. The configurations add what depends on the
// standard: 47 for NFPA-30 and 49 for API-2000, each with a further site (48 or 50) when vertical,
// and 51 for API-521 in either orientation.
const std::string kFire = " 42-46";

// Both settings are needed: the table expects no fire rows when DOFIRECALCS is set on an
// instantaneous vessel.
const Pairs kDynamicFire = {{"MODE", "Dynamic"}, {"DOFIRECALCS", "true"}};
// Reverse flow rows are expected only with both settings on. Each feed then adds six rows with
// three components, HREV, TREV, three of ZREV and AVREV, from the four sites its phase picks; a
// feed with no phase set uses those of the mixed one, 78 to 81. A dynamic vessel also has 60 and
// 61, four rows, so five feeds give 4 + 5 * 6 = 34.
const Pairs kReverseFlow = {{"GLOBALPDRIVEN", "true"}, {"GLOBALRFLOW", "true"}};

// Joins two lists of settings, the left one first. The left list is taken by value, so the shared
// constants stay unchanged.
Pairs operator+(Pairs a, const Pairs& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The table must stay below the strings and lists it uses, as objects in one source file are
// initialized in the order they are defined. The liquid head residuals put 9.80665 for UEC1 and
// 1e-05 for UCF8. For site 85 the load is 10.0 * 20.0 = 200 and the height 0.5 + (0.75 - 0.25) =
// 1.0, so the head is 0.0196133 and the residual 0.9803867. For site 84 the mean is 4.5 + 69 =
// 73.5, which leaves -53.5.
const Configuration kConfigurations[] = {
    {"instantaneous",
     {},
     {},
     {{"PTARVO3_INSTANT(1).Z(TOLUENE)", "0.6"},
      {"ZIN(TOLUENE)", "0.25"},
      {"QFIRE", "5.0"},
      {"P", "2.0"},
      {"PDROP", "0.5"},
      {"PIN", "3.0"},
      {"PDROPR", "0.3"},
      {"OUT_L1.V", "0.02"},
      {"RHOL1", "40.0"},
      {"OUT_L1.SLIP", "1.5"}},
     kInstant + " 53 55 56 58 59" + kOutlets,
     {{12, 27, 12 + 4 * 3}, {42, 54, 1}, {60, 81, 0}, {82, 86, 0}, {87, 100, 16}, {101, 107, 0}},
     {{"QV_Eqn12 group 9: PTARVO3_INSTANT(1).T - T", {}},
      {"QV_Eqn14 group 11: PTARVO3_INSTANT(1).Z(TOLUENE) - ZIN(TOLUENE)", 0.6 - 0.25},
      {"QV_Eqn18 group 15: PTARVO3_INSTANT(1).H - HOUT", {}},
      {"QV_Eqn27 group 24: PTARVO3_INSTANT(1).RHOL2 - RHOL2", {}},
      {"QV_Eqn53 group 45: -(QFIRE)", -5.0},
      {"QV_Eqn55 group 47: P + (PDROP - PIN)", 2.0 + (0.5 - 3.0)},
      {"QV_Eqn56[1] group 48: PDROP - KX77QB_pminramp[1](PDROPR, P, P_MIN)", 0.5 - 0.3},
      {"QV_Eqn58 group 50: OUT_V.P - P", {}},
      {"QV_Eqn59 group 51: OUT_V.T - T", {}},
      {"QV_Eqn87 group 54: OUT_L1.Z(NITROGEN) - X1(NITROGEN)", {}},
      {"QV_Eqn89 group 55: OUT_L1.P - P", {}},
      {"QV_Eqn91 group 57: OUT_L1.H - HL1", {}},
      {"QV_Eqn92 group 58: 1.0 - (OUT_L1.V * RHOL1)", 1.0 - (0.02 * 40.0)},
      {"QV_Eqn93 group 59: -1.0 + OUT_L1.SLIP", -1.0 + 1.5},
      {"QV_Eqn96 group 61: OUT_L2.P - P", {}},
      {"QV_Eqn99 group 64: 1.0 - (OUT_L2.V * RHOL2)", {}},
      {"QV_Eqn100 group 65: -1.0 + OUT_L2.SLIP", {}}}},
    {"instantaneous in upper case, pressure driven",
     {},
     {},
     {{"MODE", "INSTANTANEOUS"}, {"GLOBALPDRIVEN", "true"}},
     kInstant + " 53 55 56 58 59" + kOutlets,
     {{12, 27, 24}},
     {{"QV_Eqn56[1] group 48: PDROP - KX77QB_pminramp[1](PDROPR, P, P_MIN)", {}}}},
    {"instantaneous, reverse flow without pressure driving",
     {},
     {},
     {{"GLOBALRFLOW", "true"}},
     kInstant + " 53 55 56 58 59" + kOutlets,
     {{60, 81, 0}},
     {}},
    {"dynamic",
     {},
     {},
     {{"MODE", "Dynamic"}, {"PTARVO3_DYN(1).X1(WATER)", "0.9"}, {"X1(WATER)", "0.4"}},
     kDynamic + " 53 55 58 59" + kOutlets,
     {{12, 27, 0}, {28, 41, 11 + 3 * 3}, {42, 52, 0}, {56, 57, 0}},
     {{"QV_Eqn28 group 25: PTARVO3_DYN(1).T - T", {}},
      {"QV_Eqn29 group 26: PTARVO3_DYN(1).P - P", {}},
      {"QV_Eqn30 group 27: PTARVO3_DYN(1).X1(WATER) - X1(WATER)", 0.9 - 0.4},
      {"QV_Eqn32 group 29: PTARVO3_DYN(1).Y(NITROGEN) - Y(NITROGEN)", {}},
      {"QV_Eqn36 group 33: PTARVO3_DYN(1).HV - HV", {}},
      {"QV_Eqn41 group 38: PTARVO3_DYN(1).RHOL2 - RHOL2", {}},
      {"QV_Eqn53 group 45: -(QFIRE)", {}},
      {"QV_Eqn89 group 55: OUT_L1.P - P", {}}}},
    {"dynamic in lower case, pressure driven",
     {},
     {},
     {{"MODE", "dynamic"}, {"GLOBALPDRIVEN", "true"}},
     kDynamic + " 53 55 56 58 59" + kOutlets,
     {{28, 41, 20}},
     {{"QV_Eqn56[1] group 48: PDROP - KX77QB_pminramp[1](PDROPR, P, P_MIN)", {}}}},
    {"dynamic, reverse flow without pressure driving",
     {},
     {},
     {{"MODE", "Dynamic"}, {"GLOBALRFLOW", "true"}},
     kDynamic + " 53 55 58 59" + kOutlets,
     {{56, 57, 0}, {60, 81, 0}},
     {}},
    {"dynamic, pressure driven with reverse flow, one mixed feed",
     {},
     {},
     Pairs{{"MODE", "Dynamic"},
           {"PDROP", "0.5"},
           {"PDROPR", "0.3"},
           {"IN_F.CONNECTION(F1).AVREV", "1.0"},
           {"AV_V", "0.95"},
           {"AV_L1", "0.9"},
           {"AV_L2", "0.4"}} +
         kReverseFlow,
     kDynamic + " 53 55 57 58 59 60x3 61 78 79 80x3 81" + kOutlets,
     {{56, 56, 0}, {60, 81, 10}},
     {{"QV_Eqn57 group 49: PDROP - PDROPR", 0.5 - 0.3},
      {"QV_Eqn60 group 52: PTARVO3_DYN(1).Z(TOLUENE) - Z(TOLUENE)", {}},
      {"QV_Eqn61 group 52: PTARVO3_DYN(1).H - H", {}},
      {"QV_Eqn78 group 52: IN_F.CONNECTION(F1).HREV - H", {}},
      {"QV_Eqn79 group 52: IN_F.CONNECTION(F1).TREV - T", {}},
      {"QV_Eqn80 group 52: IN_F.CONNECTION(F1).ZREV(NITROGEN) - Z(NITROGEN)", {}},
      {"QV_Eqn81 group 52: IN_F.CONNECTION(F1).AVREV - max(max(AV_V, AV_L1), AV_L2)", 1.0 - 0.95}}},
    // The dynamic flash has no element here: its copies are left out, the feed's are built.
    {"instantaneous, pressure driven with reverse flow",
     {},
     {},
     kReverseFlow,
     kInstant + " 53 55 57 58 59 78 79 80x3 81" + kOutlets,
     {{60, 61, 0}, {62, 81, 6}},
     {{"QV_Eqn57 group 49: PDROP - PDROPR", {}}, {"QV_Eqn78 group 52: IN_F.CONNECTION(F1).HREV - H", {}}}},
    {"each feed phase, in mixed case",
     {},
     {{"IN_F", "F1,F2,F3,F4,F5"}},
     Pairs{{"MODE", "Dynamic"},
           {"RFLOWPHASE(F1)", "liquid"},
           {"RFLOWPHASE(F2)", "LIQUID1"},
           {"RFLOWPHASE(F3)", "lIQUID2"},
           {"RFLOWPHASE(F4)", "VAPOR"},
           {"RFLOWPHASE(F5)", "mIxEd"},
           {"IN_F.CONNECTION(F1).AVREV", "1.0"},
           {"IN_F.CONNECTION(F5).AVREV", "1.0"},
           {"AV_V", "0.95"},
           {"AV_L1", "0.3"},
           {"AV_L2", "0.8"}} +
         kReverseFlow,
     kDynamic + " 53 55 57 58 59 60x3 61 62 63 64x3 65 66 67 68x3 69 70 71 72x3 73 74 75 76x3 77 78 79 80x3 81" +
         kOutlets,
     {{60, 81, 4 + 5 * 6}},
     {{"QV_Eqn62 group 52: IN_F.CONNECTION(F1).HREV - HL", {}},
      {"QV_Eqn63 group 52: IN_F.CONNECTION(F1).TREV - T", {}},
      {"QV_Eqn64 group 52: IN_F.CONNECTION(F1).ZREV(WATER) - X(WATER)", {}},
      {"QV_Eqn65 group 52: IN_F.CONNECTION(F1).AVREV - max(AV_L1, AV_L2)", 1.0 - 0.8},
      {"QV_Eqn66 group 52: IN_F.CONNECTION(F2).HREV - HL1", {}},
      {"QV_Eqn68 group 52: IN_F.CONNECTION(F2).ZREV(TOLUENE) - X1(TOLUENE)", {}},
      {"QV_Eqn69 group 52: IN_F.CONNECTION(F2).AVREV - AV_L1", {}},
      {"QV_Eqn70 group 52: IN_F.CONNECTION(F3).HREV - HL2", {}},
      {"QV_Eqn72 group 52: IN_F.CONNECTION(F3).ZREV(NITROGEN) - X2(NITROGEN)", {}},
      {"QV_Eqn73 group 52: IN_F.CONNECTION(F3).AVREV - AV_L2", {}},
      {"QV_Eqn74 group 52: IN_F.CONNECTION(F4).HREV - HV", {}},
      {"QV_Eqn75 group 52: IN_F.CONNECTION(F4).TREV - T", {}},
      {"QV_Eqn76 group 52: IN_F.CONNECTION(F4).ZREV(WATER) - Y(WATER)", {}},
      {"QV_Eqn77 group 52: IN_F.CONNECTION(F4).AVREV - AV_V", {}},
      {"QV_Eqn81 group 52: IN_F.CONNECTION(F5).AVREV - max(max(AV_V, AV_L1), AV_L2)", 1.0 - 0.95}}},
    {"fire, NFPA-30, vertical",
     {},
     {},
     kDynamicFire + Pairs{{"FIRESTANDARD", "NFPA-30"},
                          {"ORIENTATION", "Vertical"},
                          {"QFIRE", "5.0"},
                          {"FIREACTIVE", "0.7"},
                          {"HEATLOAD", "2.0"}},
     kDynamic + kFire + " 47 48 52 55 58 59" + kOutlets,
     {{42, 51, 7}, {53, 53, 0}},
     {{"QV_Eqn42 group 39: FIRELOADS(1).L_TANK - L_TANK", {}},
      {"QV_Eqn43 group 40: FIRELOADS(1).D_TANK - D_TANK", {}},
      {"QV_Eqn44 group 41: FIRELOADS(1).ENVFACTOR - ENVFACTOR", {}},
      {"QV_Eqn45 group 42: FIRELOADS(1).HEATLOAD - HEATLOAD", {}},
      {"QV_Eqn46 group 43: FIRELOADS(1).LEVEL - LEVEL", {}},
      {"QV_Eqn47 group 44: FIRELOADS(1).DESIGNP - DESIGNP", {}},
      {"QV_Eqn48 group 44: FIRELOADS(1).ELEVATION - ELEVATION", {}},
      // The unit step makes the switch's 0.7 a whole 1.
      {"QV_Eqn52 group 45: QFIRE - (op17(FIREACTIVE) * HEATLOAD)", 5.0 - 2.0}}},
    {"fire, nfpa-30 in lower case, horizontal",
     {},
     {},
     kDynamicFire + Pairs{{"FIRESTANDARD", "nfpa-30"}, {"ORIENTATION", "Horizontal"}},
     kDynamic + kFire + " 47 52 55 58 59" + kOutlets,
     {{42, 51, 6}},
     {{"QV_Eqn47 group 44: FIRELOADS(1).DESIGNP - DESIGNP", {}}}},
    {"fire, API-2000, vertical, exported batch model",
     {},
     {},
     kDynamicFire + Pairs{{"FIRESTANDARD", "API-2000"},
                          {"ORIENTATION", "Vertical"},
                          {"ISEXPORTEDBATCHMODEL", "true"},
                          {"QZERO", "2.5"}},
     kDynamic + kFire + " 49 50 52 54 55 58 59" + kOutlets,
     {{42, 51, 7}},
     {{"QV_Eqn49 group 44: FIRELOADS(1).DESIGNP - DESIGNP", {}},
      {"QV_Eqn50 group 44: FIRELOADS(1).ELEVATION - ELEVATION", {}},
      {"QV_Eqn54 group 46: -(QZERO)", -2.5}}},
    {"fire, API-2000, horizontal",
     {},
     {},
     kDynamicFire + Pairs{{"FIRESTANDARD", "API-2000"}, {"ORIENTATION", "Horizontal"}},
     kDynamic + kFire + " 49 52 55 58 59" + kOutlets,
     {{42, 51, 6}},
     {{"QV_Eqn49 group 44: FIRELOADS(1).DESIGNP - DESIGNP", {}}}},
    {"fire, API-521, vertical, fire switched off",
     {},
     {},
     kDynamicFire + Pairs{{"FIRESTANDARD", "API-521"},
                          {"ORIENTATION", "Vertical"},
                          {"QFIRE", "5.0"},
                          {"FIREACTIVE", "0.0"},
                          {"HEATLOAD", "2.0"}},
     kDynamic + kFire + " 51 52 55 58 59" + kOutlets,
     {{42, 51, 6}},
     {{"QV_Eqn51 group 44: FIRELOADS(1).ELEVATION - ELEVATION", {}},
      {"QV_Eqn52 group 45: QFIRE - (op17(FIREACTIVE) * HEATLOAD)", 5.0}}},
    {"fire, api-521 in lower case, horizontal",
     {},
     {},
     kDynamicFire + Pairs{{"FIRESTANDARD", "api-521"}, {"ORIENTATION", "Horizontal"}},
     kDynamic + kFire + " 51 52 55 58 59" + kOutlets,
     {{42, 51, 6}},
     {{"QV_Eqn51 group 44: FIRELOADS(1).ELEVATION - ELEVATION", {}}}},
    {"fire asked for in an instantaneous vessel",
     {},
     {},
     {{"DOFIRECALCS", "true"}},
     kInstant + " 53 55 56 58 59" + kOutlets,
     {{42, 52, 0}},
     {{"QV_Eqn53 group 45: -(QFIRE)", {}}}},
    {"exported batch model",
     {},
     {},
     {{"ISEXPORTEDBATCHMODEL", "true"}},
     kInstant + " 53 54 55 56 58 59" + kOutlets,
     {{54, 54, 1}},
     {{"QV_Eqn54 group 46: -(QZERO)", {}}}},
    {"dynamic with liquid head",
     {},
     {},
     {{"MODE", "Dynamic"},
      {"LIQUIDHEAD", "Yes"},
      {"MWL", "20.0"},
      {"BETA", "0.25"},
      {"MWL1", "18.0"},
      {"MWL2", "92.0"},
      {"PHEAD", "1.0"},
      {"RHOL", "10.0"},
      {"VESHEAD", "0.5"},
      {"LEVEL", "0.75"},
      {"LEVEL_L2", "0.25"},
      {"PHEAD2", "0.5"},
      {"RHOL2", "8.0"},
      {"VESHEAD2", "0.25"},
      {"P", "2.0"},
      {"OUT_L1.P", "3.5"},
      {"OUT_L2.P", "4.0"}},
     kDynamic + " 53 55 58 59" + kHeadedOutlets,
     {{82, 86, 5}, {87, 100, 16}},
     {{"QV_Eqn82 group 53: PTARVO3_DYN(1).MWL1 - MWL1", {}},
      {"QV_Eqn83 group 53: PTARVO3_DYN(1).MWL2 - MWL2", {}},
      {"QV_Eqn84 group 53: MWL - ((BETA * MWL1) + ((1.0 - BETA) * MWL2))", 20.0 - ((0.25 * 18.0) + ((1.0 - 0.25) * 92.0))},
      {"QV_Eqn85 group 53: PHEAD - ((RHOL * MWL) * ((UEC1 * (VESHEAD + (LEVEL - LEVEL_L2))) * UCF8))",
       1.0 - ((10.0 * 20.0) * ((9.80665 * (0.5 + (0.75 - 0.25))) * 1e-05))},
      {"QV_Eqn86 group 53: PHEAD2 - ((RHOL2 * MWL2) * ((UEC1 * (VESHEAD2 + LEVEL_L2)) * UCF8))",
       0.5 - ((8.0 * 92.0) * ((9.80665 * (0.25 + 0.25)) * 1e-05))},
      {"QV_Eqn88 group 55: OUT_L1.P - (P + PHEAD)", 3.5 - (2.0 + 1.0)},
      {"QV_Eqn95 group 61: OUT_L2.P - ((P + PHEAD2) + PHEAD)", 4.0 - ((2.0 + 0.5) + 1.0)}}},
    {"dynamic with liquid head from the flowsheet, in lower case",
     {},
     {},
     {{"MODE", "Dynamic"}, {"GLOBALLIQHEAD", "yes"}},
     kDynamic + " 53 55 58 59" + kHeadedOutlets,
     {{82, 86, 5}},
     {{"QV_Eqn88 group 55: OUT_L1.P - (P + PHEAD)", {}}}},
    {"instantaneous with liquid head",
     {},
     {},
     {{"LIQUIDHEAD", "Yes"}},
     kInstant + " 53 55 56 58 59" + kOutlets,
     {{82, 86, 0}},
     {{"QV_Eqn89 group 55: OUT_L1.P - P", {}}, {"QV_Eqn96 group 61: OUT_L2.P - P", {}}}},
    {"one relief connection",
     {},
     {{"OUT_RELIEF", "R1"}},
     {{"OUT_RELIEF.CONNECTION(R1).SLIP", "3.0"}, {"OUT_RELIEF.CONNECTION(R1).AV", "0.5"}, {"OUT_V.AV", "0.75"}},
     kInstant + " 53 55 56 58 59" + kOutlets + kRelief,
     {{101, 107, 6 + 3}},
     {{"QV_Eqn101 group 66: -1.0 + OUT_RELIEF.CONNECTION(R1).SLIP", -1.0 + 3.0},
      {"QV_Eqn102 group 66: OUT_RELIEF.CONNECTION(R1).AV - OUT_V.AV", 0.5 - 0.75},
      {"QV_Eqn103 group 66: OUT_RELIEF.CONNECTION(R1).H - HV", {}},
      {"QV_Eqn104 group 66: OUT_RELIEF.CONNECTION(R1).Z(TOLUENE) - Y(TOLUENE)", {}},
      {"QV_Eqn105 group 66: OUT_RELIEF.CONNECTION(R1).P - P", {}},
      {"QV_Eqn106 group 66: OUT_RELIEF.CONNECTION(R1).T - T", {}},
      {"QV_Eqn107 group 66: OUT_RELIEF.CONNECTION(R1).V - OUT_V.V", {}}}},
    {"two relief connections, dynamic",
     {},
     {{"OUT_RELIEF", "R1,R2"}},
     {{"MODE", "Dynamic"}},
     kDynamic + " 53 55 58 59" + kOutlets + kRelief + kRelief,
     {{101, 107, 2 * (6 + 3)}},
     {{"QV_Eqn101 group 66: -1.0 + OUT_RELIEF.CONNECTION(R2).SLIP", {}},
      {"QV_Eqn104 group 66: OUT_RELIEF.CONNECTION(R2).Z(NITROGEN) - Y(NITROGEN)", {}},
      {"QV_Eqn107 group 66: OUT_RELIEF.CONNECTION(R2).V - OUT_V.V", {}}}},
    {"two components",
     {"WATER", "TOLUENE"},
     {},
     {},
     kInstant2 + " 53 55 56 58 59" + kOutlets2,
     {{12, 27, 12 + 4 * 2}, {87, 100, 14}},
     {{"QV_Eqn17 group 14: PTARVO3_INSTANT(1).Y(TOLUENE) - Y(TOLUENE)", {}}}},
    {"two components, dynamic, reverse flow, one relief connection",
     {"WATER", "TOLUENE"},
     {{"OUT_RELIEF", "R1"}},
     Pairs{{"MODE", "Dynamic"}} + kReverseFlow,
     "28 29 30x2 31x2 32x2 33-41 53 55 57 58 59 60x2 61 78 79 80x2 81" + kOutlets2 + " 101-103 104x2 105-107",
     {{28, 41, 11 + 3 * 2}, {60, 81, 1 + 2 + 3 + 2}, {101, 107, 6 + 2}},
     {{"QV_Eqn80 group 52: IN_F.CONNECTION(F1).ZREV(TOLUENE) - Z(TOLUENE)", {}}}},
};

// A row of a site 12 to 107 as describe printed it.
struct SiteRow {
  // The number printed after "equation", counted from 0 over the whole model. It places the row in
  // the block and also finds its residual.
  int row;
  int site;
  int group;
  std::string text;  // after the row number
};

// The base fixture is no parameterized one, so WithParamInterface is added to give the test
// GetParam; library_ comes from the base.
class LinksAndOutletsTest : public qvtest::EquationPassTest, public ::testing::WithParamInterface<Configuration> {};

// The run's printed equations are first reduced to the rows of sites 12 to 107. Their order,
// groups and counts are checked on that list, then the texts the configuration names, with
// residuals joined to them by row number.
TEST_P(LinksAndOutletsTest, RowsOrderGroupsTextsAndResiduals) {
  const Configuration& c = GetParam();
  qvhost::Options options;
  options.model = "Tarvo3";
  options.library = QV_MODEL_LIBRARY;
  // An empty list leaves the components that Options starts with.
  if (!c.components.empty()) options.components = c.components;
  options.connects = c.connects;
  options.sets = c.sets;
  // The flowsheet gets its components before the model is created, and in each case, the default
  // list included, so that a case doesn't depend on the components of the one before it.
  qv::Flowsheet::Instance().SetComponents(options.components);
  qvhost::Session session(*library_);
  ASSERT_TRUE(session.Create("Tarvo3").ok());
  const qvhost::Status s = session.Run(options);  // includes the check that the two passes agree
  ASSERT_TRUE(s.ok()) << s.message;

  static const std::regex kSiteName(R"(^QV_Eqn(\d+)$)");
  // For "equation 40 QV_Eqn56[1] group 48: PDROP - ..." the captures are 1 = 40, 2 = the text from
  // "QV_Eqn56" on, 4 = 56, 5 = "[1]" and 6 = 48. The loop reads them by number, so a new pair of
  // brackets in the pattern shifts the ones after it.
  static const std::regex kEquation(R"(^equation (\d+) ((QV_Eqn(\d+))(\[[0-9_]+\])? group (-?\d+): .*)$)");
  std::vector<SiteRow> sites;
  int mixerRows = 0;
  // The matches point into the string last matched and do not copy it, so they are read only while
  // that string is alive.
  std::smatch m;
  for (const std::string& line : session.Describe()) {
    // Describe prints other lines too; whatever doesn't have the form of a site's equation is
    // passed over.
    if (!std::regex_match(line, m, kEquation)) continue;
    const int site = std::stoi(m[4].str());
    // Sites up to 11 are the mixer's. Their number isn't checked, only used as the row where this
    // block has to start.
    if (site <= 11) ++mixerRows;
    if (site >= 12 && site <= 107) sites.push_back({std::stoi(m[1].str()), site, std::stoi(m[6].str()), m[2].str()});
  }

  // One block right after the mixer's rows, the sites in order, each in its group.
  const std::vector<int> expected = Sites(c.sites);
  // This has to stop the test on a mismatch, because the loop below indexes expected by the
  // position in sites.
  ASSERT_EQ(sites.size(), expected.size());
  for (std::size_t k = 0; k < sites.size(); ++k) {
    SCOPED_TRACE(sites[k].text);
    // Rows count from 0, so the first one after the mixer's has the number mixerRows. A row of
    // some other site in between would push the later ones out of step and fail here.
    EXPECT_EQ(sites[k].row, mixerRows + static_cast<int>(k));
    EXPECT_EQ(sites[k].site, expected[k]);
    EXPECT_EQ(sites[k].group, GroupOf(sites[k].site));
  }
  for (const Count& count : c.counts) {
    int rows = 0;
    for (const SiteRow& r : sites) rows += r.site >= count.first && r.site <= count.last ? 1 : 0;
    EXPECT_EQ(rows, count.rows) << "sites " << count.first << " to " << count.last;
  }

  // The sites' rows evaluated alone, so that routines of other sites that cannot compute at
  // these values do not stand in the way.
  qv::EquationLog own;
  // The name is matched without an index in brackets, and the site number is read only once the
  // match has succeeded, as stoi would throw on an empty capture.
  for (const qv::ExpressionRow& e : session.model()->Equations().expressions)
    if (std::regex_match(e.name, m, kSiteName) && std::stoi(m[1].str()) >= 12 && std::stoi(m[1].str()) <= 107)
      own.expressions.push_back(e);
  std::vector<qv::Residual> residuals;
  std::string error;
  ASSERT_TRUE(qv::EvaluateResiduals(own, residuals, error)) << error;
  std::map<int, double> residualOfRow;
  // Keyed by row and not by site, since a site can give several rows, one for each component or
  // connection.
  for (const qv::Residual& r : residuals) residualOfRow[r.equation->row] = r.value;
  for (const Row& want : c.rows) {
    SCOPED_TRACE(want.text);
    // Counts the rows with exactly this text. It must end at 1, so both a missing row and one
    // built twice fail.
    int found = 0;
    for (const SiteRow& r : sites) {
      if (r.text != want.text) continue;
      ++found;
      if (want.residual) {
        // Checked first because operator[] would insert 0.0 for an absent row, and that could pass
        // for a computed residual.
        ASSERT_EQ(residualOfRow.count(r.row), 1u);
        // Allows a difference of a few units in the last place, which is why the table keeps the
        // grouping of the printed expression.
        EXPECT_DOUBLE_EQ(residualOfRow[r.row], *want.residual);
      }
    }
    EXPECT_EQ(found, 1);
  }
}

// GoogleTest needs a distinct name for each case, so the what texts must still differ after
// CaseName has turned them into names.
INSTANTIATE_TEST_SUITE_P(Vessels, LinksAndOutletsTest, ::testing::ValuesIn(kConfigurations),
                         [](const ::testing::TestParamInfo<Configuration>& i) { return CaseName(i.param.what); });

}  // namespace
