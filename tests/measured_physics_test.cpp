// The property routines in the models' units against measured physics: normal boiling points,
// the ideal gas at 25 C, the models' own unit conversions, and what a request outside a
// correlation's range reports. Then the property-flash model evaluated at its defaults in every
// flash basis.
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "child_process.h"
#include "host/commands.h"
#include "library_fixture.h"
#include "properties_call.h"
#include "routine_call_fixture.h"
#include "text_lines.h"

namespace {

using namespace qvtest;

constexpr double kAtmosphere = 1.01325;  // bar

// The cases that read qvhost's output run it as a process of its own, as a user runs it, whose
// first fitting object names data set 1, the local models' DSID at its default.

// The vapour fraction of the TP flash of a feed at T (C) and P (bar).
double VapourFraction(const std::vector<double>& z, double T, double P) {
  QV_RoutineFunction flash = Routine("vandrix", "KX77QB_ptarvo3p_mol");
  EXPECT_NE(flash, nullptr);
  const long long n = static_cast<long long>(z.size());
  const Result r = CallRoutine(flash, {Real(T), Real(P), Reals(z), Real(0), Reals({}), Real(0)},
                               {n, n, n, -1, -1, -1, -1, -1});
  EXPECT_EQ(r.ifail, 0) << "T = " << T;
  return r.ifail == 0 ? r.outputs[3 * static_cast<std::size_t>(n)] : NAN;
}

// Normal boiling points as measured (C, at 1.01325 bar); air's bubble point.
struct BoilingPoint {
  const char* component;
  double celsius;
};
const BoilingPoint kBoilingPoints[] = {{"WATER", 99.97},     {"TOLUENE", 110.6},   {"BENZENE", 80.1}, {"ETHANOL", 78.3},
                                       {"METHANE", -161.5}, {"NITROGEN", -195.8}, {"AIR", -194.35}};

TEST(MeasuredPhysics, EachComponentBoilsWithinHalfAKelvinOfItsNormalBoilingPoint) {
  for (const BoilingPoint& b : kBoilingPoints) {
    SCOPED_TRACE(b.component);
    PropertiesCall call({b.component});
    EXPECT_EQ(VapourFraction({1.0}, b.celsius - 0.5, kAtmosphere), 0.0) << "liquid half a kelvin below";
    EXPECT_EQ(VapourFraction({1.0}, b.celsius + 0.5, kAtmosphere), 1.0) << "vapour half a kelvin above";
  }
}

TEST(MeasuredPhysics, TheIdealGasAt25C) {
  PropertiesCall call({"WATER", "NITROGEN"});
  const std::vector<In> state = {Real(25), Real(1), Reals({0.2, 0.8})};
  const Result rho = CallRoutine(Routine("vandrix", "KX77QB_pdens_mol_vap"), state, {-1});
  ASSERT_EQ(rho.ifail, 0);
  EXPECT_NEAR(rho.outputs[0], 0.04034, 5e-6) << "kmol/m3 at 25 C and 1 bar";
  const Result h = CallRoutine(Routine("vandrix", "KX77QB_penth_mol_vap"), state, {-1});
  ASSERT_EQ(h.ifail, 0);
  EXPECT_NEAR(h.outputs[0], 0.0, 1e-15) << "the ideal gas at 25 C is the enthalpy reference";
}

// The vessel's initial-state script computes the vapour's molar density itself, from R and the
// offset of C to K it states; the vessel's C_TO_K is the same offset. Both agree with the routine.
TEST_F(LibraryTest, TheModelsOwnConversionsAgreeWithTheRoutines) {
  std::vector<std::string> script, described;
  std::string error;
  ASSERT_EQ(qvhost::RunCommandLine({"script", "Tarvo3", "Empty", "--library", QV_MODEL_LIBRARY}, script, error), 0)
      << error;
  double R = 0.0, offset = 0.0;
  const std::regex gasConstant(R"(^\s*R = ([0-9.eE+-]+))"), density(R"(Rho = P / R / \(T \+ ([0-9.]+)\))");
  for (const std::string& line : script) {
    std::smatch m;
    if (std::regex_search(line, m, gasConstant)) R = std::stod(m[1]);
    if (std::regex_search(line, m, density)) offset = std::stod(m[1]);
  }
  ASSERT_GT(R, 0.0) << "the script states R";
  ASSERT_GT(offset, 0.0) << "the script converts C to K";
  ASSERT_EQ(qvhost::RunCommandLine({"describe", "Tarvo3", "--library", QV_MODEL_LIBRARY}, described, error), 0) << error;
  double modelOffset = 0.0;
  for (const std::string& line : described)
    if (line.rfind("value C_TO_K = ", 0) == 0) modelOffset = std::stod(line.substr(15));
  EXPECT_EQ(modelOffset, offset);

  PropertiesCall call({"NITROGEN"});
  for (const double T : {-50.0, 25.0, 300.0}) {
    const double P = 3.5;
    const Result rho = CallRoutine(Routine("vandrix", "KX77QB_pdens_mol_vap"), {Real(T), Real(P), Reals({1})}, {-1});
    ASSERT_EQ(rho.ifail, 0);
    EXPECT_NEAR(rho.outputs[0], P / R / (T + offset), 1e-5 * rho.outputs[0]) << "T = " << T;
  }
}

// A temperature at or below where a vapour-pressure equation turns over, or below absolute zero,
// stops the request with the routine, the input and its value named.
TEST_F(FreshFlowsheetTest, ARequestOutsideACorrelationsRangeNamesTheRoutineAndTheInput) {
  struct Case {
    std::vector<std::string> args;
    std::vector<const char*> named;
  };
  const Case cases[] = {
      {{"eval", "PROPS_TARVO3", "--components", "WATER,TOLUENE", "--set", "T=-250"},
       {"KX77QB_", "T = -250.0", "vapour-pressure equation of WATER turns over"}},
      {{"eval", "PROPS_TARVO3", "--set", "FLASHBASIS=Procedure", "--set", "T=-280"},
       {"KX77QB_ptarvo3kc", "input 1, T = -280.0", "turns over"}},
      {{"eval", "PROPS_TARVO3", "--set", "PROPMODE=Rigorous", "--set", "FLASHBASIS=Equation", "--set", "P=-1"},
       {"KX77QB_", "P = -1.0", "0 bar or below"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> out;
    std::string error;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--library", QV_MODEL_LIBRARY});
    EXPECT_EQ(qvhost::RunCommandLine(args, out, error), 1) << args[4];
    for (const char* word : c.named) EXPECT_NE(error.find(word), std::string::npos) << word << " in: " << error;
  }
}

// The local mode is tied to the ideal model, not to the values it replaces: at 80 C and 1 bar the
// local K of water is the ideal 0.4737 whatever K1(WATER) holds, so its row shows the difference.
TEST(MeasuredPhysics, TheLocalModeFollowsTheIdealModel) {
  const ChildRun run =
      RunQvhost({"eval", "PROPS_TARVO3", "--set", "PROPMODE=Local", "--set", "T=80", "--set", "P=1", "--set", "K1(WATER)=123"});
  ASSERT_FALSE(run.signalled) << run.code;
  ASSERT_EQ(run.code, 0) << run.err;
  bool found = false;
  for (const std::string& line : Lines(run.out)) {
    if (line.find(" Loc_kvalues1[1_1] = ") == std::string::npos) continue;
    found = true;
    EXPECT_NEAR(std::stod(line.substr(line.rfind(" = ") + 3)), 123 - 0.4737, 5e-5) << line;
  }
  EXPECT_TRUE(found);
}

// ---- The ideal model's limits, as the README states them -------------------------------------------

// Water's saturation pressure (bar) at T (K) from 273.15 K to 647.096 K: IAPWS-IF97, region 4.
double WaterSaturationPressure(double T) {
  const double n[] = {0.11670521452767e4,  -0.72421316598385e6, -0.17073846940092e2, 0.12020824702470e5,
                      -0.32325550322333e7, 0.14915108613530e2,  -0.48232657361591e4, 0.40511340542057e6,
                      -0.23855557567849,   0.65017534844798e3};
  const double theta = T + n[8] / (T - n[9]);
  const double A = theta * theta + n[0] * theta + n[1];
  const double B = n[2] * theta * theta + n[3] * theta + n[4];
  const double C = n[5] * theta * theta + n[6] * theta + n[7];
  return std::pow(2 * C / (-B + std::sqrt(B * B - 4 * A * C)), 4) * 10;  // MPa to bar
}

// The model's vapour pressure (bar) of the properties call's one component at T (C): its K-value
// at 1 bar.
double ModelVapourPressure(double celsius) {
  const Result k = CallRoutine(Routine("vandrix", "KX77QB_pkvalues"), {Real(celsius), Real(1), Reals({1}), Reals({1})}, {1});
  EXPECT_EQ(k.ifail, 0) << celsius << " C";
  return k.ifail == 0 ? k.outputs[0] : NAN;
}

// Water's vapour pressure is within 1% of IAPWS-IF97's from 20.4 C to 308.8 C, and nowhere else
// from the triple point to the critical point.
TEST(IdealModelLimits, WatersVapourPressureIsWithinOnePercentFrom20To309C) {
  PropertiesCall call({"WATER"});
  double first = NAN, last = NAN;
  for (int i = 1; i <= 37394; ++i) {
    const double celsius = 0.01 * i;
    const bool within = std::fabs(ModelVapourPressure(celsius) / WaterSaturationPressure(celsius + 273.15) - 1) <= 0.01;
    if (within && std::isnan(first)) first = celsius;
    if (within) {
      EXPECT_TRUE(std::isnan(last) || last > celsius - 0.015) << "within 1% again at " << celsius << " C";
      last = celsius;
    }
  }
  EXPECT_NEAR(first, 20.4, 0.05);
  EXPECT_NEAR(last, 308.8, 0.05);
}

// The model's vapour pressures at measured points, off by the percentages the README quotes.
// Measured: water by IAPWS-IF97; triple, normal boiling and critical points and vapour pressures
// at 25 C from handbook tables (NIST Chemistry WebBook); air's bubble point at 1.01325 bar and its
// critical point.
struct PressurePoint {
  const char* component;
  const char* where;
  double kelvin;
  double bar;        // measured
  double deviation;  // of the model's, %, rounded to 0.1
};
const PressurePoint kPressurePoints[] = {
    {"WATER", "triple point", 273.16, WaterSaturationPressure(273.16), -2.8},
    {"WATER", "critical point", 647.096, 220.64, -5.6},
    {"NITROGEN", "triple point", 63.151, 0.12523, -12.3},
    {"NITROGEN", "normal boiling point", 77.355, 1.01325, -4.5},
    {"NITROGEN", "critical point", 126.192, 33.958, -2.5},
    {"METHANE", "triple point", 90.694, 0.11696, 2.3},
    {"METHANE", "normal boiling point", 111.667, 1.01325, -0.3},
    {"METHANE", "critical point", 190.564, 45.992, -0.9},
    {"BENZENE", "triple point", 278.674, 0.04785, -0.3},
    {"BENZENE", "25 C", 298.15, 0.1270, -0.2},
    {"BENZENE", "normal boiling point", 353.22, 1.01325, -0.1},
    {"BENZENE", "critical point", 562.02, 48.94, -8.3},
    {"TOLUENE", "25 C", 298.15, 0.0379, 0.0},
    {"TOLUENE", "normal boiling point", 383.75, 1.01325, 0.5},
    {"TOLUENE", "critical point", 591.75, 41.263, -4.3},
    {"ETHANOL", "25 C", 298.15, 0.0787, 0.0},
    {"ETHANOL", "normal boiling point", 351.39, 1.01325, -0.2},
    {"ETHANOL", "critical point", 513.9, 61.48, 9.2},
    {"AIR", "bubble point", 78.8, 1.01325, 0.0},
    {"AIR", "critical point", 132.6, 37.85, 0.0},
};

TEST(IdealModelLimits, VapourPressuresAgainstMeasuredPoints) {
  for (const PressurePoint& p : kPressurePoints) {
    PropertiesCall call({p.component});
    const double deviation = (ModelVapourPressure(p.kelvin - 273.15) / p.bar - 1) * 100;
    EXPECT_NEAR(deviation, p.deviation, 0.05 + 1e-9) << p.component << " at its " << p.where;
  }
}

// Nitrogen dissolves in water by Raoult's law, with its vapour pressure extrapolated to 25 C: the
// liquid of a flash of water and nitrogen holds 128 times the nitrogen that Henry's law gives,
// x = p / 8.59e4 bar (a mole fraction of 1.18e-5 under 1.01325 bar of nitrogen at 25 C, handbook
// gas solubility).
TEST(IdealModelLimits, NitrogenDissolvesInWater128TimesMoreThanHenrysLawGives) {
  PropertiesCall call({"WATER", "NITROGEN"});
  const Result r = CallRoutine(Routine("vandrix", "KX77QB_ptarvo3p_mol"),
                               {Real(25), Real(kAtmosphere), Reals({0.5, 0.5}), Real(0), Reals({}), Real(0)},
                               {2, 2, 2, -1, -1, -1, -1, -1});
  ASSERT_EQ(r.ifail, 0);
  const double yNitrogen = r.outputs[1], xNitrogen = r.outputs[3];
  ASSERT_GT(r.outputs[6], 0.0);
  ASSERT_LT(r.outputs[6], 1.0) << "two phases";
  const double henry = kAtmosphere / 1.18e-5;  // bar
  EXPECT_NEAR(xNitrogen / (yNitrogen * kAtmosphere / henry), 128, 0.5);
}

// Liquid heat capacities at 25 C, the temperature derivative of the liquid's enthalpy: the
// vapour's and the fall of Watson's heat of vaporization, off the measured ones (J/(mol K),
// handbook tables) by the percentages the README quotes.
TEST(IdealModelLimits, LiquidHeatCapacitiesAt25C) {
  struct HeatCapacity {
    const char* component;
    double measured;
    double deviation;  // of the model's, %, rounded to 0.1
  };
  for (const HeatCapacity& c : {HeatCapacity{"WATER", 75.33, 9.0}, HeatCapacity{"ETHANOL", 112.3, 25.8},
                                HeatCapacity{"TOLUENE", 157.3, -3.0}, HeatCapacity{"BENZENE", 136.0, -3.9}}) {
    PropertiesCall call({c.component});
    const Result h = CallRoutine(Routine("vandrix", "KX77QB_penth_mol_liq"), {Real(25), Real(1), Reals({1})}, {-1}, 4);
    ASSERT_EQ(h.ifail, 0) << c.component;
    const double cp = h.derivatives[0] * 1e6;  // GJ/(kmol K) to J/(mol K)
    EXPECT_NEAR((cp / c.measured - 1) * 100, c.deviation, 0.05 + 1e-9) << c.component << ": " << cp;
  }
}

// At its defaults (25 C, 1 bar) the property-flash model evaluates in each flash basis and every
// property mode, with and without the Jacobian rows, to finite residuals of the size of its
// quantities.
class FlashBasisTest : public ::testing::TestWithParam<const char*> {};

TEST_P(FlashBasisTest, EvaluatesAtItsDefaults) {
  for (const char* mode : {"Rigorous", "Local"}) {
    for (const bool jacobian : {false, true}) {
      std::vector<std::string> args = {"eval",  "PROPS_TARVO3", "--components", "WATER,TOLUENE", "--set",
                                       std::string("FLASHBASIS=") + GetParam(), "--set", std::string("PROPMODE=") + mode};
      if (jacobian) args.push_back("--jacobian");
      SCOPED_TRACE(std::string(GetParam()) + ", " + mode + (jacobian ? ", --jacobian" : ""));
      const ChildRun run = RunQvhost(args);
      ASSERT_FALSE(run.signalled) << run.code;
      ASSERT_EQ(run.code, 0) << run.err;
      int residuals = 0;
      for (const std::string& line : Lines(run.out)) {
        if (line.rfind("residual ", 0) != 0) continue;
        ++residuals;
        const double r = std::stod(line.substr(line.rfind(" = ") + 3));
        EXPECT_TRUE(std::isfinite(r)) << line;
        EXPECT_LT(std::fabs(r), 1e3) << line;
      }
      EXPECT_GT(residuals, 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryBasis, FlashBasisTest,
                         ::testing::Values("Equation", "SmoothEquation", "Procedure", "ProcedurePH", "ProcedurePV",
                                           "ProcedureTV"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

}  // namespace
