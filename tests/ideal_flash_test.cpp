// The ideal model's flashes where a feed boils at one temperature, at its saturated states, far
// below its boiling point and past the critical points: an enthalpy between the saturated liquid's
// and the vapour's gives the vapour fraction of the lever rule, continuously into narrow-boiling
// mixtures, and the saturated enthalpies themselves the phase they belong to; an incipient vapour
// keeps its composition where every vapour pressure underflows; above every component's critical
// temperature no flash splits a phase, and no liquid holds more enthalpy than the vapour of its own
// composition.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "case_name.h"
#include "host/commands.h"
#include "library_fixture.h"
#include "properties.h"
#include "flash_routines.h"
#include "properties_call.h"

namespace {

using namespace qvtest;

constexpr double kAtmosphere = 1.01325;  // bar

// ---- A feed that boils at one temperature -------------------------------------------------------

struct OneTemperature {
  const char* what;
  std::vector<std::string> components;
  std::vector<double> z;
};

void PrintTo(const OneTemperature& c, std::ostream* os) { *os << c.what; }

const OneTemperature kOneTemperature[] = {
    {"water", {"WATER"}, {1.0}},
    {"nitrogen under two names", {"NITROGEN", "N2"}, {0.3, 0.7}},
};

class OneTemperatureTest : public ::testing::TestWithParam<OneTemperature> {};

// At 1.01325 bar, five enthalpies from just above the saturated liquid's to just below the
// vapour's: each PH flash returns the boiling temperature and the vapour fraction of the lever
// rule between the liquid's and the vapour's enthalpy there, and the energy balance holds.
TEST_P(OneTemperatureTest, AnEnthalpyBetweenTheSaturatedPhasesSplitsByTheLeverRule) {
  const OneTemperature& c = GetParam();
  PropertiesCall call(c.components);
  const Flashed boiling = Flash(Of(Given::PV, true), kAtmosphere, 0.5, c.z);
  ASSERT_EQ(boiling.ifail, 0);
  for (const bool kc : {true, false}) {
    for (const double share : {0.001, 0.25, 0.5, 0.75, 0.999}) {
      SCOPED_TRACE(std::string(kc ? "kc" : "p") + ", share " + std::to_string(share));
      const double H = boiling.hl + share * (boiling.hv - boiling.hl);
      const Flashed s = Flash(Of(Given::PH, kc), kAtmosphere, H, c.z);
      ASSERT_EQ(s.ifail, 0);
      EXPECT_NEAR(s.T, boiling.T, 1e-9) << "the boiling temperature";
      const Result k = CallRoutine(Routine("vandrix", "KX77QB_pkvalues"), {Real(s.T), Real(kAtmosphere), Reals(c.z), Reals(c.z)},
                                   {static_cast<long long>(c.z.size())});
      for (const double K : k.outputs) EXPECT_NEAR(K, 1.0, 1e-12) << "K at the flash's temperature";
      const double hl = PhaseEnthalpy("KX77QB_penth_mol_liq", s.T, c.z), hv = PhaseEnthalpy("KX77QB_penth_mol_vap", s.T, c.z);
      EXPECT_NEAR(s.vf, (H - hl) / (hv - hl), 1e-9) << "the lever rule";
      EXPECT_NEAR(s.vf, share, 1e-9);
      EXPECT_NEAR(s.hv, hv, 1e-15);
      EXPECT_NEAR(s.hl, hl, 1e-15);
      EXPECT_NEAR(s.vf * s.hv + (1 - s.vf) * s.hl, H, 1e-15) << "the energy balance";
      for (std::size_t i = 0; i < c.z.size(); ++i) {
        EXPECT_NEAR(s.x[i], c.z[i], 1e-15);
        EXPECT_NEAR(s.y[i], c.z[i], 1e-15);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Feeds, OneTemperatureTest, ::testing::ValuesIn(kOneTemperature),
                         [](const ::testing::TestParamInfo<OneTemperature>& i) { return CaseName(i.param.what); });

// Water and a twin whose vapour pressure is water's times 1 + delta: from delta = 0 (one
// temperature) to a mixture that boils over a range, the PH flash's vapour fraction moves with
// delta (by about 0.03 delta), with no jump at the limit, and every state it returns balances
// energy and satisfies Rachford-Rice.
TEST(NarrowBoiling, TheVapourFractionIsContinuousWithTheOneComponentCase) {
  const qvr::ComponentData* water = qvr::FindComponent("WATER");
  ASSERT_NE(water, nullptr);
  const double half[2] = {0.5, 0.5};
  const qvr::Feed z(half, 2);
  const double lowest = qvr::VapourPressurePole(*water) + 1.0, highest = 3000.0;
  // The enthalpies of the saturated liquid and vapour of water at 1.01325 bar.
  const double Tb =
      qvr::Bisect(lowest, highest, [&](double t) { return qvr::VapourPressure(*water, t) - kAtmosphere; });
  const double hl = qvr::LiquidEnthalpy(*water, Tb), hv = qvr::VapourEnthalpy(*water, Tb);
  qvr::Split s;
  for (const double share : {0.001, 0.25, 0.5, 0.75, 0.999}) {
    SCOPED_TRACE("share " + std::to_string(share));
    const double H = hl + share * (hv - hl);
    double lever = NAN;
    for (const double delta : {0.0, 1e-14, 1e-12, 1e-10, 1e-8, 1e-6}) {
      qvr::ComponentData twin = *water;
      twin.antoineA += std::log10(1.0 + delta);
      const qvr::ComponentData* c[2] = {water, &twin};
      double T = 0.0;
      ASSERT_TRUE(qvr::FlashPH(c, 2, z, kAtmosphere, H, lowest, highest, T, s)) << "delta " << delta;
      EXPECT_NEAR(qvr::SplitEnthalpy(c, 2, s, T), H, 1e-15) << "delta " << delta;
      EXPECT_LE(std::fabs(qvr::RachfordRice(c, 2, z, T, kAtmosphere, {s.beta, s.liquid})), 1e-14) << "delta " << delta;
      if (delta == 0.0) {
        EXPECT_NEAR(s.beta, share, 1e-9) << "the lever rule";
        lever = s.beta;
      } else {
        EXPECT_NEAR(s.beta, lever, 1e-14 + 0.1 * delta) << "delta " << delta;
      }
    }
  }
}

// ---- At the saturated states --------------------------------------------------------------------

// The saturated states of a feed that boils at one temperature, worked from the component table's
// constants apart from the routines: the boiling temperature by Antoine's equation solved for T,
// the phases' enthalpies by the ideal gas and Watson's law there, in long double.
struct Saturated {
  long double T, hl, hv;  // K, GJ/kmol
};

// Every component of the feed boils as the first, or within far less than the tolerances of the
// test (a trace of another), so that the feed's states are the first's.
Saturated SaturatedStates(const std::string& first, double P) {
  const qvr::ComponentData& c = *qvr::FindComponent(first.c_str());
  const long double T = c.antoineB / (c.antoineA - std::log10(static_cast<long double>(P))) - c.antoineC;
  const long double hv = c.cpVapour * 1e-6L * (T - 298.15L);
  const long double dh = c.heatOfVaporization * 1e-6L *
                         std::pow((c.criticalTemperature - T) / (c.criticalTemperature - c.normalBoilingPoint), 0.38L);
  return {T, hv - dh, hv};
}

struct SaturatedFeed {
  std::string what;
  std::vector<std::string> components;
  std::vector<double> z;
  double P;  // bar
};

void PrintTo(const SaturatedFeed& f, std::ostream* os) { *os << f.what; }

// Each component of the table at three pressures from 0.05 to 30 bar, all below its critical
// point; nitrogen under two names, whose K-values are equal; and nitrogen with a trace of air,
// whose K-values differ by a few percent, so that the feed boils over 1e-13 of a kelvin.
std::vector<SaturatedFeed> SaturatedFeeds() {
  std::vector<SaturatedFeed> feeds;
  const auto at = [](double P) {
    char text[32];
    std::snprintf(text, sizeof text, " at %g bar", P);
    return std::string(text);
  };
  for (const char* name : {"WATER", "TOLUENE", "NITROGEN", "N2", "AIR", "METHANE", "ETHANOL", "BENZENE"})
    for (const double P : {0.05, kAtmosphere, 30.0}) feeds.push_back({name + at(P), {name}, {1.0}, P});
  for (const double P : {0.05, kAtmosphere, 30.0}) {
    feeds.push_back({"nitrogen under two names" + at(P), {"NITROGEN", "N2"}, {0.3, 0.7}, P});
    feeds.push_back({"nitrogen with a trace of air" + at(P), {"NITROGEN", "N2", "AIR"}, {0.3, 0.7 - 1e-13, 1e-13}, P});
  }
  return feeds;
}

class SaturatedStateTest : public ::testing::TestWithParam<SaturatedFeed> {};

// The PV flash at VF = 0 and at VF = 1 gives the saturated liquid's and vapour's enthalpies; the
// PH flash at each, and at every enthalpy up to 3 ulps either side, gives the boiling temperature
// and the vapour fraction of the lever rule: 0 at and below the liquid's, 1 at and above the
// vapour's, in both flash variants.
TEST_P(SaturatedStateTest, ThePHFlashGivesTheStateTheEnthalpyHas) {
  const SaturatedFeed& f = GetParam();
  PropertiesCall call(f.components);
  const Saturated want = SaturatedStates(f.components[0], f.P);
  const double boiling = static_cast<double>(want.T - qvr::kCelsiusZero);
  for (const double vf : {0.0, 1.0}) {
    const Flashed pv = Flash(Of(Given::PV, true), f.P, vf, f.z);
    ASSERT_EQ(pv.ifail, 0);
    EXPECT_NEAR(pv.T, boiling, 1e-9) << "the PV flash's temperature";
    const double saturated = vf == 0.0 ? pv.hl : pv.hv;
    double H = saturated;
    for (int ulps = 0; ulps < 3; ++ulps) H = std::nextafter(H, -HUGE_VAL);
    for (int ulps = -3; ulps <= 3; ++ulps, H = std::nextafter(H, HUGE_VAL)) {
      const long double lever = std::clamp((H - want.hl) / (want.hv - want.hl), 0.0L, 1.0L);
      for (const bool kc : {true, false}) {
        SCOPED_TRACE("the saturated " + std::string(vf == 0.0 ? "liquid's" : "vapour's") + " enthalpy " +
                     std::to_string(ulps) + " ulps off, " + (kc ? "kc" : "p"));
        const Flashed s = Flash(Of(Given::PH, kc), f.P, H, f.z);
        ASSERT_EQ(s.ifail, 0);
        EXPECT_NEAR(s.vf, static_cast<double>(lever), 1e-9) << "the lever rule";
        EXPECT_NEAR(s.T, boiling, 1e-9) << "the boiling temperature";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Feeds, SaturatedStateTest, ::testing::ValuesIn(SaturatedFeeds()),
                         [](const ::testing::TestParamInfo<SaturatedFeed>& i) { return CaseName(i.param.what.c_str()); });

// Through the host, the PH flash basis at the saturated liquid's enthalpy of ethanol at 1.01325 bar
// and just either side: the flash's residuals vanish at the state each enthalpy has, and each
// entry of the Jacobian rows at the saturated state is finite and the entry of the liquid's or the
// two-phase state's row beside it (its one-sided differences step into one of them).
TEST_F(FreshFlowsheetTest, ThePHFlashBasisAtASaturatedLiquidHasTheRowsOfItsNeighbours) {
  double H = 0.0, T = 0.0;
  {
    PropertiesCall call({"ETHANOL"});
    const Flashed pv = Flash(Of(Given::PV, true), kAtmosphere, 0.0, {1.0});
    ASSERT_EQ(pv.ifail, 0);
    H = pv.hl;
    T = pv.T;
  }
  const auto text = [](double x) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.17g", x);
    return std::string(buffer);
  };
  // The Jacobian entries of the flash's VF row, by variable, and its residual.
  struct Row {
    double residual = NAN;
    std::map<std::string, double> entries;
  };
  const auto vfRow = [&](double h, double vf) {
    std::vector<std::string> out;
    std::string error;
    const int status = qvhost::RunCommandLine(
        {"eval", "PROPS_TARVO3", "--library", QV_MODEL_LIBRARY, "--components", "ETHANOL", "--set", "FLASHBASIS=ProcedurePH",
         "--set", "P=" + text(kAtmosphere), "--set", "H=" + text(h), "--set", "VF=" + text(vf), "--set", "T=" + text(T),
         "--jacobian"},
        out, error);
    EXPECT_EQ(status, 0) << error;
    Row row;
    for (const std::string& line : out) {
      if (line.find(" Proc_flashPHKC[2]") == std::string::npos) continue;
      if (line.rfind("residual ", 0) == 0) row.residual = std::stod(line.substr(line.rfind(" = ") + 3));
      if (line.rfind("jacobian ", 0) != 0) continue;
      std::istringstream words(line.substr(line.find(": ") + 2));
      std::string name;
      double value;
      while (words >> name >> value) row.entries[name] = value;
    }
    return row;
  };
  const double heat = 0.0386;  // about ethanol's heat of vaporization there, GJ/kmol
  const Row saturated = vfRow(H, 0.0), liquid = vfRow(H - 1e-4, 0.0), twoPhase = vfRow(H + 1e-4, 1e-4 / heat);
  EXPECT_EQ(saturated.residual, 0.0) << "a saturated liquid: VF = 0";
  EXPECT_EQ(liquid.residual, 0.0);
  EXPECT_NEAR(twoPhase.residual, 0.0, 0.01 * 1e-4 / heat);
  ASSERT_FALSE(saturated.entries.empty());
  for (const auto& named : saturated.entries) {
    const std::string& name = named.first;
    const double entry = named.second;
    SCOPED_TRACE(name);
    EXPECT_TRUE(std::isfinite(entry));
    const auto near = [&](const Row& r) {
      const double other = r.entries.at(name);
      return std::fabs(entry - other) <= 0.05 * std::fabs(other) + 1e-9;
    };
    EXPECT_TRUE(near(liquid) || near(twoPhase))
        << entry << " against " << liquid.entries.at(name) << " (liquid) and " << twoPhase.entries.at(name) << " (two phases)";
  }
}

// ---- Far below the boiling point ----------------------------------------------------------------

// From the search floor, 1 K above where the vapour-pressure equations turn over, upwards, where
// the vapour pressures underflow to 0 at first: the TP flash gives a liquid whose incipient vapour
// has a composition (its fractions sum to 1) and the vapour's enthalpy at T; for one component
// that vapour is the component itself.
TEST(FarBelowTheBoilingPoint, TheIncipientVapourKeepsItsComposition) {
  struct Feed {
    std::vector<std::string> components;
    std::vector<double> z;
  };
  for (const Feed& f : {Feed{{"WATER"}, {1.0}}, Feed{{"ETHANOL"}, {1.0}}, Feed{{"WATER", "ETHANOL"}, {0.5, 0.5}}}) {
    PropertiesCall call(f.components);
    double floor = 20.0;  // K
    for (const std::string& name : f.components)
      floor = std::max(floor, qvr::VapourPressurePole(*qvr::FindComponent(name.c_str())) + 1.0);
    for (double T = floor; T < floor + 30.0; T += 0.25) {
      SCOPED_TRACE(f.components[0] + (f.components.size() > 1 ? " and " + f.components[1] : "") + " at " +
                   std::to_string(T) + " K");
      const Flashed s = Flash(Of(Given::TP, true), qvr::Celsius(T), 1.0, f.z);
      ASSERT_EQ(s.ifail, 0);
      EXPECT_EQ(s.vf, 0.0);
      double sum = 0.0, hv = 0.0;
      for (std::size_t i = 0; i < f.z.size(); ++i) {
        ASSERT_TRUE(s.y[i] >= 0.0 && s.y[i] <= 1.0) << s.y[i];
        sum += s.y[i];
        const qvr::ComponentData& c = *qvr::FindComponent(f.components[i].c_str());
        hv += s.y[i] * c.cpVapour * 1e-6 * (T - 298.15);
      }
      EXPECT_NEAR(sum, 1.0, 1e-15);
      if (f.z.size() == 1) {
        EXPECT_EQ(s.y[0], 1.0);
      }
      EXPECT_NEAR(s.hv, hv, 1e-15) << "the vapour's enthalpy at T";
    }
  }
}

// ---- Past the critical points -------------------------------------------------------------------

struct Mixture {
  const char* what;
  std::vector<std::string> components;
  std::vector<double> z;
  // The critical temperature (K) of the feed's components, lowest and highest.
  double Critical(bool highest) const {
    double t = highest ? 0.0 : 1e9;
    for (const std::string& name : components) {
      const double tc = qvr::FindComponent(name.c_str())->criticalTemperature;
      t = highest ? std::max(t, tc) : std::min(t, tc);
    }
    return t;
  }
};

void PrintTo(const Mixture& m, std::ostream* os) { *os << m.what; }

// Critical temperatures 288.9 C and 318.6 C, close together; -82.59 C and 373.95 C, far apart.
const Mixture kMixtures[] = {
    {"benzene and toluene", {"BENZENE", "TOLUENE"}, {0.5, 0.5}},
    {"methane and water", {"METHANE", "WATER"}, {0.6, 0.4}},
};

class PastTheCriticalPointsTest : public ::testing::TestWithParam<Mixture> {};

// The liquid holds no more enthalpy than its vapour at any one composition: at the flash's
// temperature, for each phase's composition. (Phases of different compositions compare by each
// component's enthalpy reference as much as by their state, and are not compared.)
void ExpectLiquidBelowItsVapour(const Flashed& s) {
  for (const std::vector<double>* x : {&s.x, &s.y})
    EXPECT_LE(PhaseEnthalpy("KX77QB_penth_mol_liq", s.T, *x), PhaseEnthalpy("KX77QB_penth_mol_vap", s.T, *x));
  EXPECT_NEAR(s.hl, PhaseEnthalpy("KX77QB_penth_mol_liq", s.T, s.x), 1e-15);
  EXPECT_NEAR(s.hv, PhaseEnthalpy("KX77QB_penth_mol_vap", s.T, s.y), 1e-15);
}

// Temperatures from 60 K below the lowest critical temperature to 100 K above the highest, at
// pressures from 1 to 100 bar, every flash routine: the TP and PH flashes give one phase at and
// above the highest critical temperature (VF = 1, x = y = z) and agree with each other
// everywhere; the TV flash splits below it and refuses above it; the PV flash gives a temperature
// below it or refuses; every answer is finite, and no liquid holds more enthalpy than its vapour.
TEST_P(PastTheCriticalPointsTest, NoFlashSplitsAPhaseWhereNoneCanExist) {
  const Mixture& m = GetParam();
  PropertiesCall call(m.components);
  const double onePhase = qvr::Celsius(m.Critical(true));
  auto expectOnePhase = [&](const Flashed& s) {
    EXPECT_EQ(s.vf, 1.0);
    EXPECT_EQ(s.x, m.z);
    EXPECT_EQ(s.y, m.z);
    EXPECT_EQ(s.hl, s.hv);
  };
  std::vector<double> temperatures;
  for (double T = qvr::Celsius(m.Critical(false)) - 60; T < onePhase + 100; T += 6.1) temperatures.push_back(T);
  temperatures.insert(temperatures.end(), {onePhase - 1e-9, onePhase, onePhase + 1e-9});
  // At and above the highest critical temperature, as the routines compare.
  auto onePhaseAt = [&](double T) { return qvr::Kelvin(T) >= m.Critical(true); };
  for (const double T : temperatures) {
    const bool above = onePhaseAt(T);
    for (const bool kc : {true, false}) {
      SCOPED_TRACE("T = " + std::to_string(T) + " C, " + (kc ? "kc" : "p"));
      for (const double P : {1.0, 10.0, 40.0, 100.0}) {
        SCOPED_TRACE("P = " + std::to_string(P) + " bar");
        const Flashed tp = Flash(Of(Given::TP, kc), T, P, m.z);
        ASSERT_EQ(tp.ifail, 0);
        if (above) expectOnePhase(tp);
        ExpectLiquidBelowItsVapour(tp);
        const double H = tp.vf * tp.hv + (1 - tp.vf) * tp.hl;
        ASSERT_TRUE(std::isfinite(H));
        const Flashed ph = Flash(Of(Given::PH, kc), P, H, m.z);
        ASSERT_EQ(ph.ifail, 0);
        EXPECT_NEAR(ph.T, T, 1e-7 * (1 + std::fabs(T)));
        // The state on the side of the critical temperature the PH flash lands on: the
        // enthalpy runs on across it, and the vapour fraction may jump there.
        if (onePhaseAt(ph.T)) {
          expectOnePhase(ph);
        } else {
          if (!above) {
            EXPECT_NEAR(ph.vf, tp.vf, 1e-7);
          }
          ExpectLiquidBelowItsVapour(ph);
        }
      }
      const Flashed tv = Flash(Of(Given::TV, kc), T, 0.5, m.z);
      if (above) {
        EXPECT_EQ(tv.ifail, QV_IFAIL_OUT_OF_RANGE) << "one phase, which no pressure splits";
        continue;
      }
      ASSERT_EQ(tv.ifail, 0);
      ASSERT_TRUE(std::isfinite(tv.P));
      ExpectLiquidBelowItsVapour(tv);
      const Flashed pv = Flash(Of(Given::PV, kc), tv.P, 0.5, m.z);
      ASSERT_EQ(pv.ifail, 0);
      EXPECT_NEAR(pv.T, T, 1e-7 * (1 + std::fabs(T)));
    }
  }
  // Given a pressure and a vapour fraction, the PV flash finds a temperature below the highest
  // critical one, or says there is none.
  int found = 0, refused = 0;
  for (const bool kc : {true, false}) {
    for (const double P : {1.0, 10.0, 30.0, 100.0, 300.0, 1000.0}) {
      const Flashed pv = Flash(Of(Given::PV, kc), P, 0.5, m.z);
      if (pv.ifail == 0) {
        ++found;
        EXPECT_LT(pv.T, onePhase) << "P = " << P;
        ExpectLiquidBelowItsVapour(pv);
      } else {
        ++refused;
        EXPECT_EQ(pv.ifail, QV_IFAIL_OUT_OF_RANGE) << "P = " << P;
      }
    }
  }
  EXPECT_GT(found, 0);
  EXPECT_GT(refused, 0);
}

INSTANTIATE_TEST_SUITE_P(Mixtures, PastTheCriticalPointsTest, ::testing::ValuesIn(kMixtures),
                         [](const ::testing::TestParamInfo<Mixture>& i) { return CaseName(i.param.what); });

// Through the host: the property-flash model in each procedure basis, at temperatures below,
// between and above the components' critical temperatures, evaluates to finite residuals, or stops
// (exit 1) naming the flash and saying that the feed forms one phase there; the TV flash stops at
// and above the highest critical temperature, and only there.
class PastTheCriticalPointsHostTest : public FreshFlowsheetTest, public ::testing::WithParamInterface<Mixture> {};

TEST_P(PastTheCriticalPointsHostTest, EvaluatesOrSaysWhy) {
  const Mixture& m = GetParam();
  std::string components;
  for (const std::string& name : m.components) components += (components.empty() ? "" : ",") + name;
  const double low = qvr::Celsius(m.Critical(false)), high = qvr::Celsius(m.Critical(true));
  for (const double T : {low - 20, (low + high) / 2, high + 10, 1000.0}) {
    for (const char* basis : {"Procedure", "ProcedurePH", "ProcedurePV", "ProcedureTV"}) {
      std::vector<std::string> args = {"eval", "PROPS_TARVO3", "--library", QV_MODEL_LIBRARY, "--components", components,
                                       "--set", std::string("FLASHBASIS=") + basis, "--set", "T=" + std::to_string(T),
                                       "--set", "P=20", "--set", "VF=0.5"};
      for (std::size_t i = 0; i < m.z.size(); ++i)
        args.insert(args.end(), {"--set", "Z(" + m.components[i] + ")=" + std::to_string(m.z[i])});
      SCOPED_TRACE(std::string(basis) + " at " + std::to_string(T) + " C");
      std::vector<std::string> out;
      std::string error;
      const int status = qvhost::RunCommandLine(args, out, error);
      const bool refused = std::string(basis) == "ProcedureTV" && T > high;
      if (refused) {
        EXPECT_EQ(status, 1);
        for (const char* word : {"KX77QB_ptarvo3tvkc", "critical temperature", "one phase"})
          EXPECT_NE(error.find(word), std::string::npos) << word << " in: " << error;
        continue;
      }
      ASSERT_EQ(status, 0) << error;
      int residuals = 0;
      for (const std::string& line : out) {
        if (line.rfind("residual ", 0) != 0) continue;
        ++residuals;
        EXPECT_TRUE(std::isfinite(std::stod(line.substr(line.rfind(" = ") + 3)))) << line;
      }
      EXPECT_GT(residuals, 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Mixtures, PastTheCriticalPointsHostTest, ::testing::ValuesIn(kMixtures),
                         [](const ::testing::TestParamInfo<Mixture>& i) { return CaseName(i.param.what); });

}  // namespace
