// The fire-load model's heat loads against the published laws, through `qvhost eval`: a vessel's
// inputs are set, then its fire level, wetted area, exposed area, factors and heat load as worked
// out by hand, and every residual the runtime conditions select must vanish within round-off (the
// wetted-area row within the routine's accuracy). The rows the conditions select are checked by
// name, so each case also shows which branch holds.
//
// The laws are the standards' own, in Btu/h of the wetted area in ft2:
//   API-521:           21 000 F A^0.82 with drainage, 34 500 F A^0.82 without;
//   API-2000, NFPA-30: 20 000 F A up to 200 ft2, 199 300 F A^0.566 up to 1000 ft2,
//                      963 400 F A^0.338 up to 2800 ft2; above that 21 000 F A^0.82 for a
//                      refrigerated tank or above 1 psig, else 963 400 F 2800^0.338 (which the
//                      standards round to 14 090 000 F).
#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "head_surface.h"
#include "host/commands.h"
#include "library_fixture.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kEps = 1e-05;           // the flowsheet's EPS
constexpr double kPiGlobal = 3.141593;   // the flowsheet's PI, which the head areas are taken with
constexpr double kFt2PerM2 = 1.0 / (0.3048 * 0.3048);
// GJ/hr in one Btu/h: the international table Btu (1055.05585262 J) to eight digits, as the
// model's coefficients carry it.
constexpr double kGJhPerBtuh = 1.0550558e-06;
// 1 psig in bar absolute as the model holds it: 1.01325 bar and 1 psi of 0.0689476 bar.
constexpr double kOnePsig = 1.0821976;

enum class Head { Flat, Elliptical, Hemispherical };

Head HeadOf(const char* text) {
  if (strcasecmp(text, "Flat") == 0) return Head::Flat;
  return strcasecmp(text, "Elliptical") == 0 ? Head::Elliptical : Head::Hemispherical;
}

bool Yes(const char* text) { return strcasecmp(text, "Yes") == 0; }

// The wall of one head: a disc, half a 2:1 oblate spheroid (depth D/4), or a hemisphere.
double HeadArea(Head head, double D) {
  const double R = D / 2;
  switch (head) {
    case Head::Flat: return kPi * R * R;
    case Head::Hemispherical: return 2 * kPi * R * R;
    case Head::Elliptical: {
      const double c = D / 4;
      const double e = std::sqrt(1 - c * c / (R * R));
      return kPi * R * R + kPi * c * c / (2 * e) * std::log((1 + e) / (1 - e));
    }
  }
  return 0;
}

double HeadDepth(Head head, double D) { return head == Head::Flat ? 0 : head == Head::Elliptical ? D / 4 : D / 2; }

// The wall wetted below a level h taken from the vessel's lowest point. A standing vessel's liquid
// fills the bottom head and h - depth of the shell (a hemisphere's zone below h is 2 pi R h). A
// lying vessel wets an arc of its shell and a segment of each flat head, and of each dished head
// the surface below the level.
double WettedArea(bool horizontal, Head head, double D, double L, double h) {
  const double R = D / 2;
  if (!horizontal) {
    const double a = HeadDepth(head, D);
    if (h >= a) return HeadArea(head, D) + kPi * D * (h - a);
    if (head == Head::Hemispherical) return 2 * kPi * R * h;
    ADD_FAILURE() << "no hand formula for a level inside this head";
    return 0;
  }
  const double theta = std::acos((R - h) / R);
  const double shell = D * theta * L;
  if (head == Head::Flat) return shell + 2 * (R * R * theta - (R - h) * std::sqrt(2 * R * h - h * h));
  return shell + 2 * qvtest::LyingHeadWettedArea(R, HeadDepth(head, D), h);
}

double Api521Btuh(double ft2, bool drainage) { return (drainage ? 21000.0 : 34500.0) * std::pow(ft2, 0.82); }

double TankBtuh(double ft2, bool aboveOnePsig) {
  if (ft2 <= 200) return 20000.0 * ft2;
  if (ft2 <= 1000) return 199300.0 * std::pow(ft2, 0.566);
  if (ft2 <= 2800) return 963400.0 * std::pow(ft2, 0.338);
  return aboveOnePsig ? 21000.0 * std::pow(ft2, 0.82) : 963400.0 * std::pow(2800.0, 0.338);
}

// What of the wetted wall the fire load counts.
enum class Exposure {
  Whole,           // all of it
  ThreeQuarters,   // a lying vessel under the tank standards
  LessBottomHead,  // a standing vessel on the flame source's level: not its dished bottom head
  None,            // a vessel above the zone: EPS
};

struct Vessel {
  const char* orientation;
  const char* head;
  double D, L, level, elevation;
};

struct Credits {
  const char* insulation;
  const char* drainage;
  const char* waterSpray;
  const char* portable;
  const char* refrigerated;
  double designP;
  double envFactor;
};
const Credits kNone{"No", "No", "No", "No", "No", 1.0, 1.0};

struct LoadCase {
  const char* what;
  Vessel vessel;
  const char* standard;
  Credits credits;
  double fireLevel;  // by hand
  Exposure exposure;
  double drainFactor, factor;
  std::vector<std::string> rows;  // the rows the runtime conditions select, in row order
  double worked;  // a worked value of the heat load in GJ/hr to check, 0 for none
};

// A standing vessel with flat heads on legs 1 m high, filled so that it wets exactly the area A
// (m2) of the wall: the tiers' bounds are met exactly. AFIRE and AWETTED are then A.
struct TierCase {
  const char* what;
  double area, D;
  const char* standard;
  Credits credits;
  double drainFactor, factor;
  std::vector<std::string> rows;
  double worked;
};

Credits With(Credits c, std::vector<std::pair<std::string, const char*>> yes, double designP = 1.0, double env = 1.0) {
  for (const auto& [what, value] : yes) {
    if (what == "insulation") c.insulation = value;
    if (what == "drainage") c.drainage = value;
    if (what == "spray") c.waterSpray = value;
    if (what == "portable") c.portable = value;
    if (what == "refrigerated") c.refrigerated = value;
  }
  c.designP = designP;
  c.envFactor = env;
  return c;
}

const LoadCase kVessels[] = {
    // Standing vessels under API-521: the zone is 7.62 m.
    {"API-521, standing on legs, liquid within the zone", {"Vertical", "Flat", 2, 6, 3, 1}, "API-521", kNone,
     3, Exposure::Whole, 1, 1, {"QV_Eqn16", "QV_Eqn17[1]", "QV_Eqn20", "QV_Eqn40", "QV_Eqn42"}, 0},
    {"API-521, on the ground, elliptical head not exposed, insulation and drainage",
     {"Vertical", "Elliptical", 2, 6, 3, 0}, "API-521", With(kNone, {{"insulation", "Yes"}, {"drainage", "Yes"}}, 1.0, 0.3),
     3, Exposure::LessBottomHead, 1, 0.3, {"QV_Eqn16", "QV_Eqn17[1]", "QV_Eqn18", "QV_Eqn39", "QV_Eqn41"}, 0},
    {"API-521, on the ground, flat head in lower case: all the wetted wall counts",
     {"Vertical", "flat", 2, 6, 3, 0}, "API-521", kNone,
     3, Exposure::Whole, 1, 1, {"QV_Eqn16", "QV_Eqn17[1]", "QV_Eqn20", "QV_Eqn40", "QV_Eqn42"}, 0},
    {"API-521, on the ground, hemispherical head, liquid past the zone's top",
     {"Vertical", "Hemispherical", 2, 10, 9, 0}, "API-521", kNone,
     7.62, Exposure::LessBottomHead, 1, 1, {"QV_Eqn21", "QV_Eqn22[1]", "QV_Eqn24", "QV_Eqn40", "QV_Eqn42"}, 0},
    {"API-521, standing above the zone", {"Vertical", "Flat", 2, 6, 3, 8}, "API-521", kNone,
     kEps, Exposure::None, 1, 1, {"QV_Eqn13", "QV_Eqn14", "QV_Eqn15[1]", "QV_Eqn40", "QV_Eqn42"}, 0},
    {"API-521, bottom exactly at the zone's top: no liquid in the zone", {"Vertical", "Flat", 2, 6, 2, 7.62}, "API-521",
     kNone, kEps, Exposure::Whole, 1, 1, {"QV_Eqn21", "QV_Eqn22[1]", "QV_Eqn25", "QV_Eqn40", "QV_Eqn42"}, 0},
    // Standing vessels under the tank standards: the zone is 9.144 m.
    {"API-2000, liquid within the zone, drainage and insulation", {"Vertical", "Elliptical", 2, 10, 8, 1}, "API-2000",
     With(kNone, {{"drainage", "Yes"}, {"insulation", "Yes"}}, 1.0, 0.4), 8, Exposure::Whole, 0.5, 0.2,
     {"QV_Eqn29", "QV_Eqn30[1]", "QV_Eqn33", "QV_Eqn43", "QV_Eqn45", "QV_Eqn54"}, 0},
    {"API-2000, liquid past the zone's top", {"Vertical", "Flat", 4, 12, 10, 1}, "API-2000", kNone,
     9.144 - 1, Exposure::Whole, 1, 1, {"QV_Eqn34", "QV_Eqn35[1]", "QV_Eqn38", "QV_Eqn44", "QV_Eqn46", "QV_Eqn55"}, 0},
    {"NFPA-30, portable tank on the ground, bottom head larger than the wetted wall",
     {"Vertical", "Hemispherical", 2, 4, 0.3, 0}, "NFPA-30", With(kNone, {{"portable", "Yes"}, {"drainage", "Yes"}}),
     0.3, Exposure::LessBottomHead, 1, 1, {"QV_Eqn29", "QV_Eqn30[1]", "QV_Eqn32", "QV_Eqn47", "QV_Eqn53"}, 0},
    // Lying vessels under API-521: the whole vessel within the zone, across its top, or above it.
    {"API-521, lying within the zone, drainage", {"Horizontal", "Flat", 2, 5, 0.8, 1}, "API-521",
     With(kNone, {{"drainage", "Yes"}}), 0.8, Exposure::Whole, 1, 1,
     {"QV_Eqn4", "QV_Eqn5[1]", "QV_Eqn6", "QV_Eqn40", "QV_Eqn41"}, 0},
    {"API-521, lying across the zone's top, liquid within it: the liquid counts, not the zone's top",
     {"Horizontal", "Hemispherical", 3, 6, 1.0, 6}, "API-521", kNone, 1.0, Exposure::Whole, 1, 1,
     {"QV_Eqn7", "QV_Eqn8[1]", "QV_Eqn9", "QV_Eqn40", "QV_Eqn42"}, 0},
    {"API-521, lying across the zone's top, liquid above it, insulation", {"Horizontal", "Elliptical", 2, 5, 1.5, 6.5},
     "API-521", With(kNone, {{"insulation", "Yes"}}, 1.0, 0.5), 7.62 - 6.5, Exposure::Whole, 1, 0.5,
     {"QV_Eqn7", "QV_Eqn8[1]", "QV_Eqn9", "QV_Eqn39", "QV_Eqn42"}, 0},
    {"API-521, lying above the zone", {"Horizontal", "Flat", 2, 5, 1, 8}, "API-521", kNone, kEps, Exposure::None, 1, 1,
     {"QV_Eqn1", "QV_Eqn2[1]", "QV_Eqn3", "QV_Eqn40", "QV_Eqn42"}, 0},
    // Lying vessels under the tank standards: three quarters of the wetted wall, elevation unread.
    {"API-2000, lying high up, insulation", {"Horizontal", "Hemispherical", 2, 6, 1.2, 20}, "API-2000",
     With(kNone, {{"insulation", "Yes"}}, 1.0, 0.6), 1.2, Exposure::ThreeQuarters, 1, 0.6,
     {"QV_Eqn10", "QV_Eqn11[1]", "QV_Eqn12", "QV_Eqn44", "QV_Eqn45", "QV_Eqn54"}, 0},
    {"NFPA-30, lying, all three credits", {"Horizontal", "Flat", 3, 10, 2, 0}, "NFPA-30",
     With(kNone, {{"drainage", "Yes"}, {"spray", "Yes"}, {"insulation", "Yes"}}), 2, Exposure::ThreeQuarters, 1, 0.15,
     {"QV_Eqn10", "QV_Eqn11[1]", "QV_Eqn12", "QV_Eqn48", "QV_Eqn54"}, 0},
    {"NFPA-30, lying, drainage and water spray", {"Horizontal", "Elliptical", 2, 5, 1, 0}, "NFPA-30",
     With(kNone, {{"drainage", "Yes"}, {"spray", "Yes"}}), 1, Exposure::ThreeQuarters, 1, 0.3,
     {"QV_Eqn10", "QV_Eqn11[1]", "QV_Eqn12", "QV_Eqn49", "QV_Eqn53"}, 0},
    {"NFPA-30, lying, drainage alone in lower case, above 200 ft2: half", {"Horizontal", "Flat", 3, 10, 2, 0},
     "NFPA-30", With(kNone, {{"drainage", "yes"}}), 2, Exposure::ThreeQuarters, 1, 0.5,
     {"QV_Eqn10", "QV_Eqn11[1]", "QV_Eqn12", "QV_Eqn50", "QV_Eqn54"}, 0},
    {"NFPA-30, lying, drainage alone, 200 ft2 or less: no credit", {"Horizontal", "Elliptical", 2, 5, 1, 0}, "NFPA-30",
     With(kNone, {{"drainage", "Yes"}}), 1, Exposure::ThreeQuarters, 1, 1,
     {"QV_Eqn10", "QV_Eqn11[1]", "QV_Eqn12", "QV_Eqn52", "QV_Eqn53"}, 0},
    {"NFPA-30, lying, drainage and insulation, 200 ft2 or less", {"Horizontal", "Elliptical", 2, 5, 1, 0}, "NFPA-30",
     With(kNone, {{"drainage", "Yes"}, {"insulation", "Yes"}}), 1, Exposure::ThreeQuarters, 1, 0.3,
     {"QV_Eqn10", "QV_Eqn11[1]", "QV_Eqn12", "QV_Eqn51", "QV_Eqn53"}, 0},
};

const std::vector<std::string> kTierZone = {"QV_Eqn29", "QV_Eqn30[1]", "QV_Eqn33"};

const TierCase kTiers[] = {
    {"200 ft2 exactly: the linear law", 18.580608, 2, "NFPA-30", kNone, 1, 1, {"QV_Eqn52", "QV_Eqn53"}, 0},
    {"200 ft2 exactly with drainage: not yet its credit", 18.580608, 2, "NFPA-30", With(kNone, {{"drainage", "Yes"}}),
     1, 1, {"QV_Eqn52", "QV_Eqn53"}, 0},
    {"just above 200 ft2 with drainage: half", 18.6, 2, "NFPA-30", With(kNone, {{"drainage", "Yes"}}), 1, 0.5,
     {"QV_Eqn50", "QV_Eqn54"}, 0},
    {"1000 ft2 exactly: the 0.566 law", 92.90304, 4, "NFPA-30", kNone, 1, 1, {"QV_Eqn52", "QV_Eqn54"}, 0},
    {"2800 ft2 exactly: the 0.338 law", 260.128512, 10, "API-2000", kNone, 1, 1, {"QV_Eqn44", "QV_Eqn46", "QV_Eqn55"},
     0},
    {"above 2800 ft2 at exactly 1 psig: the constant law", 300, 10, "NFPA-30", With(kNone, {}, kOnePsig), 1, 1,
     {"QV_Eqn52", "QV_Eqn57"}, 14.8669},
    {"above 2800 ft2 above 1 psig: the 0.82 law", 300, 10, "NFPA-30", With(kNone, {}, 1.0821977), 1, 1,
     {"QV_Eqn52", "QV_Eqn56"}, 0},
    {"above 2800 ft2, refrigerated in lower case: the 0.82 law", 300, 10, "API-2000",
     With(kNone, {{"refrigerated", "yes"}}), 1, 1, {"QV_Eqn44", "QV_Eqn46", "QV_Eqn56"}, 0},
    {"above 2800 ft2, not refrigerated in lower case, at 2 bar: the 0.82 law", 300, 10, "NFPA-30",
     With(kNone, {{"refrigerated", "no"}}, 2.0), 1, 1, {"QV_Eqn52", "QV_Eqn56"}, 0},
    {"above 2800 ft2 with drainage: half the constant law", 300, 10, "API-2000", With(kNone, {{"drainage", "Yes"}}),
     0.5, 0.5, {"QV_Eqn43", "QV_Eqn46", "QV_Eqn57"}, 0},
    {"API-521, 100 m2 without credits", 100, 5, "API-521", kNone, 1, 1, {"QV_Eqn40", "QV_Eqn42"}, 11.1509},
};

std::string Number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

class FirecalcsHeatLoadTest : public LibraryTest {
 protected:
  // Runs `qvhost eval FIRECALCS` with the vessel, the credits and the hand values, and checks that
  // exactly the expected rows are selected and that each residual vanishes.
  void Check(const Vessel& v, const char* standard, const Credits& c, double fireLevel, double wetted, double exposed,
             double drainFactor, double factor, double heatLoad, const std::vector<std::string>& rows) {
    std::vector<std::string> args = {"eval", "FIRECALCS", "--library", QV_MODEL_LIBRARY};
    const std::vector<std::pair<const char*, std::string>> sets = {
        {"ORIENTATION", v.orientation}, {"H_TYPE", v.head}, {"D_TANK", Number(v.D)}, {"L_TANK", Number(v.L)},
        {"LEVEL", Number(v.level)}, {"ELEVATION", Number(v.elevation)}, {"FIRESTANDARD", standard},
        {"INSULCREDIT", c.insulation}, {"DRAINCREDIT", c.drainage}, {"WATERSPRAYCREDIT", c.waterSpray},
        {"PORTABLETANK", c.portable}, {"REFRIGERATEDTANK", c.refrigerated}, {"DESIGNP", Number(c.designP)},
        {"ENVFACTOR", Number(c.envFactor)}, {"FIRELEVEL", Number(fireLevel)}, {"AWETTED", Number(wetted)},
        {"AFIRE", Number(exposed)}, {"DRAINFACTOR", Number(drainFactor)}, {"FACTOR", Number(factor)},
        {"HEATLOAD", Number(heatLoad)}};
    for (const auto& [path, value] : sets) args.insert(args.end(), {"--set", std::string(path) + "=" + value});
    std::vector<std::string> out;
    std::string error;
    ASSERT_EQ(qvhost::RunCommandLine(args, out, error), qvhost::kExitOk) << error;
    std::vector<std::string> selected;
    const double scale = 1 + wetted;
    for (const std::string& line : out) {
      if (line.rfind("residual ", 0) != 0) continue;
      const std::size_t name = line.find(' ', 9) + 1;
      const std::size_t equals = line.find(" = ", name);
      selected.push_back(line.substr(name, equals - name));
      const double r = std::strtod(line.c_str() + equals + 3, nullptr);
      const bool routine = selected.back().find('[') != std::string::npos;
      EXPECT_LE(std::fabs(r), (routine ? 1e-9 : 1e-12) * scale) << line;
    }
    EXPECT_EQ(selected, rows);
  }
};

double HeatLoad(const char* standard, const Credits& c, double exposed, double factor) {
  const double ft2 = exposed * kFt2PerM2;
  const double btuh = strcasecmp(standard, "API-521") == 0
                          ? Api521Btuh(ft2, Yes(c.drainage))
                          : TankBtuh(ft2, Yes(c.refrigerated) || c.designP > kOnePsig);
  return factor * btuh * kGJhPerBtuh;
}

TEST_F(FirecalcsHeatLoadTest, VesselsOfEachShapeStandardAndCreditMeetTheLaws) {
  for (const LoadCase& c : kVessels) {
    SCOPED_TRACE(c.what);
    const Vessel& v = c.vessel;
    const bool horizontal = std::string(v.orientation) == "Horizontal";
    const double wetted = WettedArea(horizontal, HeadOf(v.head), v.D, v.L, c.fireLevel);
    double exposed = wetted;
    switch (c.exposure) {
      case Exposure::Whole: break;
      case Exposure::ThreeQuarters: exposed = 0.75 * wetted; break;
      case Exposure::LessBottomHead: {
        // The head's wall over pi D^2, the elliptical one to ten digits.
        const double share = HeadOf(v.head) == Head::Elliptical ? 0.3450432495 : 0.5;
        exposed = std::max(kEps, wetted - share * kPiGlobal * v.D * v.D);
        break;
      }
      case Exposure::None: exposed = kEps; break;
    }
    const double heatLoad = HeatLoad(c.standard, c.credits, exposed, c.factor);
    Check(v, c.standard, c.credits, c.fireLevel, wetted, exposed, c.drainFactor, c.factor, heatLoad, c.rows);
  }
}

TEST_F(FirecalcsHeatLoadTest, TheTiersMeetTheLawsAtAndAcrossTheirBounds) {
  for (const TierCase& c : kTiers) {
    SCOPED_TRACE(c.what);
    const double level = (c.area - kPi * c.D * c.D / 4) / (kPi * c.D);
    const Vessel v{"Vertical", "Flat", c.D, 20, level, 1};
    const bool api521 = std::string(c.standard) == "API-521";
    ASSERT_LE(v.elevation + level, api521 ? 7.62 : 9.144) << "the liquid lies within the zone";
    const double heatLoad = HeatLoad(c.standard, c.credits, c.area, c.factor);
    if (c.worked != 0) {
      EXPECT_NEAR(heatLoad, c.worked, 5e-5);
    }
    std::vector<std::string> rows = api521 ? std::vector<std::string>{"QV_Eqn16", "QV_Eqn17[1]", "QV_Eqn20"} : kTierZone;
    rows.insert(rows.end(), c.rows.begin(), c.rows.end());
    Check(v, c.standard, c.credits, level, c.area, c.area, c.drainFactor, c.factor, heatLoad, rows);
  }
}

// The head areas the model takes off: a hemisphere's is half of pi D^2, and 0.3450432495 pi D^2 is
// the wall of a 2:1 elliptical head.
TEST(FirecalcsHeadAreaTest, TheHeadSharesAreTheHeadsWalls) {
  for (double D : {0.5, 2.0, 7.0}) {
    EXPECT_NEAR(0.3450432495 * kPi * D * D, HeadArea(Head::Elliptical, D), 5e-11 * kPi * D * D) << D;
    EXPECT_DOUBLE_EQ(0.5 * kPi * D * D, HeadArea(Head::Hemispherical, D)) << D;
  }
}

}  // namespace
