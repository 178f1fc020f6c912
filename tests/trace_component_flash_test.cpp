// The ideal model's flashes of a light gas in a component list that also holds a heavy component,
// whose K-value there is far below 1e-16: a component the feed does not hold changes nothing, even
// below where its vapour-pressure equation turns over; a trace of one gives the state Raoult's law
// gives, dew point and incipient liquid included; the last stretch before the dew point, where
// the liquid is 1e-12 of the feed and less while the temperature climbs by tens of kelvin, keeps
// its digits; at every pressure down to the smallest positive double the PH flash gives the state
// of its enthalpy, where the gas and a heavy component split at the gas's share over tens of
// kelvin; and where the digits of the flash's sums no longer hold the temperature of a vapour
// fraction, the PV flash fails saying so, while the TV flash, which seeks its pressure from
// 1e-10 bar, gives one as close as the vapour fraction's last digit holds it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "bisect.h"
#include "case_name.h"
#include "component_table.h"
#include "flash_routines.h"
#include "host/commands.h"
#include "properties_call.h"

namespace {

using namespace qvtest;

// How many doubles lie from a to b.
std::uint64_t UlpsApart(double a, double b) {
  const std::int64_t p = qvr::OrderedPlace(a), q = qvr::OrderedPlace(b);
  return p < q ? static_cast<std::uint64_t>(q) - static_cast<std::uint64_t>(p)
               : static_cast<std::uint64_t>(p) - static_cast<std::uint64_t>(q);
}

std::string Text(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", x);
  return text;
}

// ---- An absent component ------------------------------------------------------------------------

struct AbsentCase {
  std::vector<std::string> light;  // the feed
  std::vector<double> z;
  std::string heavy;  // listed first, at z = 0
  double P;           // bar
  std::string what() const {
    std::string name;
    for (const std::string& c : light) name += c + " ";
    return name + "with " + heavy + " absent at " + Text(P) + " bar";
  }
};

void PrintTo(const AbsentCase& c, std::ostream* os) { *os << c.what(); }

// Nitrogen, air and nitrogen with methane, each with water, toluene, ethanol or benzene listed at
// z = 0, at 0.01, 1 and 30 bar. At 0.01 bar nitrogen boils at 52.9 K, below where benzene's
// vapour-pressure equation turns over (53.2 K).
std::vector<AbsentCase> AbsentCases() {
  std::vector<AbsentCase> cases;
  const std::vector<std::pair<std::vector<std::string>, std::vector<double>>> feeds = {
      {{"NITROGEN"}, {1.0}}, {{"AIR"}, {1.0}}, {{"NITROGEN", "METHANE"}, {0.5, 0.5}}};
  for (const auto& [light, z] : feeds)
    for (const char* heavy : {"WATER", "TOLUENE", "ETHANOL", "BENZENE"})
      for (const double P : {0.01, 1.0, 30.0}) cases.push_back({light, z, heavy, P});
  return cases;
}

class AbsentComponentTest : public ::testing::TestWithParam<AbsentCase> {};

// Every flash, at vapour fractions 0, 1 and a half and at enthalpies at, between and beyond the
// saturated ones, gives the same state with the heavy component listed at z = 0 as without it
// listed, to the last few ulps, and the absent component in neither phase.
TEST_P(AbsentComponentTest, ChangesNoFlash) {
  const AbsentCase& c = GetParam();
  std::vector<std::string> listed = {c.heavy};
  listed.insert(listed.end(), c.light.begin(), c.light.end());
  std::vector<double> zListed = {0.0};
  zListed.insert(zListed.end(), c.z.begin(), c.z.end());
  // The flash without the heavy component, and with it listed.
  const auto both = [&](Given given, double a, double b) {
    std::pair<Flashed, Flashed> s;
    {
      PropertiesCall call(c.light);
      s.first = Flash(Of(given, true), a, b, c.z);
    }
    PropertiesCall call(listed);
    s.second = Flash(Of(given, true), a, b, zListed);
    return s;
  };
  const auto expectSame = [&](const std::pair<Flashed, Flashed>& s) {
    const Flashed &without = s.first, &with = s.second;
    ASSERT_EQ(without.ifail, 0);
    ASSERT_EQ(with.ifail, 0);
    constexpr std::uint64_t kFew = 4;
    EXPECT_LE(UlpsApart(with.T, without.T), kFew) << with.T << " against " << without.T << " C";
    EXPECT_LE(UlpsApart(with.P, without.P), kFew) << with.P << " against " << without.P << " bar";
    EXPECT_LE(UlpsApart(with.vf, without.vf), kFew) << with.vf << " against " << without.vf;
    EXPECT_LE(UlpsApart(with.hv, without.hv), kFew) << with.hv << " against " << without.hv;
    EXPECT_LE(UlpsApart(with.hl, without.hl), kFew) << with.hl << " against " << without.hl;
    EXPECT_EQ(with.y[0], 0.0);
    EXPECT_EQ(with.x[0], 0.0);
    for (std::size_t i = 0; i < c.z.size(); ++i) {
      EXPECT_LE(UlpsApart(with.y[i + 1], without.y[i]), kFew) << "y of " << c.light[i];
      EXPECT_LE(UlpsApart(with.x[i + 1], without.x[i]), kFew) << "x of " << c.light[i];
    }
  };
  Flashed pv[3];
  const double fractions[3] = {0.0, 0.5, 1.0};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE("PV at VF " + Text(fractions[k]));
    const auto s = both(Given::PV, c.P, fractions[k]);
    expectSame(s);
    pv[k] = s.first;
  }
  ASSERT_EQ(pv[1].ifail, 0);
  for (const double vf : fractions) {
    SCOPED_TRACE("TV at VF " + Text(vf) + " and " + Text(pv[1].T) + " C");
    expectSame(both(Given::TV, pv[1].T, vf));
  }
  for (const double T : {pv[0].T - 1.0, pv[1].T, pv[2].T + 1.0}) {
    SCOPED_TRACE("TP at " + Text(T) + " C");
    expectSame(both(Given::TP, T, c.P));
  }
  const double inside = pv[1].vf * pv[1].hv + (1.0 - pv[1].vf) * pv[1].hl;
  for (const double H : {pv[0].hl - 1e-3, pv[0].hl, inside, pv[2].hv, pv[2].hv + 1e-3}) {
    SCOPED_TRACE("PH at " + Text(H) + " GJ/kmol");
    expectSame(both(Given::PH, c.P, H));
  }
}

INSTANTIATE_TEST_SUITE_P(Feeds, AbsentComponentTest, ::testing::ValuesIn(AbsentCases()),
                         [](const ::testing::TestParamInfo<AbsentCase>& i) { return CaseName(i.param.what().c_str()); });

// ---- The ideal-solution reference ---------------------------------------------------------------

// Raoult's law over a feed, worked from the component table's constants apart from the routines,
// in long double: K-values and enthalpies, the bubble and dew points, the vapour above the dew
// point, the split between the two, and the state of an enthalpy along the isobar.
class Reference {
 public:
  Reference(const std::vector<std::string>& names, const std::vector<double>& z, long double P) : P_(P) {
    long double sum = 0.0L;
    for (const double zi : z) sum += zi;
    for (std::size_t i = 0; i < names.size(); ++i) {
      c_.push_back(qvr::FindComponent(names[i].c_str()));
      z_.push_back(z[i] / sum);
    }
  }

  // Component i's share of the feed.
  long double Share(std::size_t i) const { return z_[i]; }

  long double K(std::size_t i, long double T) const { return K(i, T, P_); }
  long double VapourEnthalpy(std::size_t i, long double T) const { return c_[i]->cpVapour * 1e-6L * (T - 298.15L); }
  // Watson's law: no heat of vaporization from the critical temperature on.
  long double LiquidEnthalpy(std::size_t i, long double T) const {
    const qvr::ComponentData& c = *c_[i];
    if (T >= c.criticalTemperature) return VapourEnthalpy(i, T);
    const long double dh = c.heatOfVaporization * 1e-6L *
                           std::pow((c.criticalTemperature - T) / (c.criticalTemperature - c.normalBoilingPoint), 0.38L);
    return VapourEnthalpy(i, T) - dh;
  }

  // The lowest temperature the flashes seek: 20 K, or 1 K above where the vapour-pressure equation
  // of a component turns over.
  long double Lowest() const {
    long double lowest = 20.0L;
    for (const qvr::ComponentData* c : c_) lowest = std::max(lowest, 1.0L - c->antoineC);
    return lowest;
  }
  // The temperature where the sum of z_i K_i (bubble) or of z_i / K_i (dew) is 1.
  long double Bubble() const {
    return Solve(Lowest(), 500.0L, [&](long double T) { return Sum([&](std::size_t i) { return z_[i] * K(i, T); }) - 1.0L; });
  }
  long double Dew() const {
    return Solve(Lowest(), 500.0L, [&](long double T) { return 1.0L - Sum([&](std::size_t i) { return z_[i] / K(i, T); }); });
  }
  // The temperature where the split has liquid fraction l.
  long double WithLiquid(long double l) const {
    return Solve(Lowest(), 500.0L, [&](long double T) { return RachfordRice(T, l); });
  }
  // The dew pressure at T: P with the sum of z_i P / Psat_i equal to 1.
  long double DewPressure(long double T) const {
    return 1.0L / Sum([&](std::size_t i) { return z_[i] / (K(i, T) * P_); });
  }
  // The pressure at T where the split has liquid fraction l, sought in logarithms from 1e-14 to
  // 1e7 bar: Rachford-Rice falls with the pressure.
  long double PressureWithLiquid(long double T, long double l) const {
    return std::exp(Solve(std::log(1e-14L), std::log(1e7L), [&](long double u) { return -RachfordRice(T, l, std::exp(u)); }));
  }

  struct State {
    long double T = 0.0L, liquid = 0.0L;  // K, liquid fraction
    std::vector<long double> x, y;
    long double hl = 0.0L, hv = 0.0L, H = 0.0L;
  };
  // The vapour at T, at or above the dew point, with its incipient liquid.
  State Vapour(long double T) const { return SplitAt(T, 0.0L); }
  // The split at T, between the bubble and the dew point: its liquid fraction sought in logarithms.
  State Split(long double T) const {
    const long double lnLiquid = Solve(-11000.0L, 0.0L, [&](long double u) { return RachfordRice(T, std::exp(u)); });
    return SplitAt(T, std::exp(lnLiquid));
  }
  // The state at T along the isobar: liquid up to the bubble point, where the sum of z_i K_i is 1,
  // vapour from the dew point, where that of z_i / K_i is, and the split between them.
  State At(long double T) const {
    if (Sum([&](std::size_t i) { return z_[i] * K(i, T); }) <= 1.0L) return SplitAt(T, 1.0L);
    if (Sum([&](std::size_t i) { return z_[i] / K(i, T); }) <= 1.0L) return Vapour(T);
    return Split(T);
  }
  // The split with enthalpy H between the bubble and the dew point, sought by its liquid fraction
  // in logarithms, each at the temperature where Rachford-Rice gives that fraction: where the
  // fraction moves fast with the temperature, as a light gas boils off.
  State WithEnthalpy(long double H) const {
    const long double bubble = Bubble(), dew = Dew();
    const auto withLiquid = [&](long double lnLiquid) {
      const long double l = std::exp(lnLiquid);
      const long double T = Solve(bubble, dew, [&](long double t) { return RachfordRice(t, l); });
      return SplitAt(T, l);
    };
    // The more liquid, the less enthalpy.
    const long double lnLiquid = Solve(-11000.0L, 0.0L, [&](long double u) { return H - withLiquid(u).H; });
    return withLiquid(lnLiquid);
  }
  // The state with enthalpy H along the isobar, sought by temperature from the lowest to 3000 K:
  // where the split's fraction hardly moves with the temperature, as far below 1e-5 bar.
  State AlongIsobar(long double H) const {
    return At(Solve(Lowest(), 3000.0L, [&](long double T) { return At(T).H - H; }));
  }

 private:
  long double K(std::size_t i, long double T, long double P) const {
    const qvr::ComponentData& c = *c_[i];
    return std::exp((c.antoineA - c.antoineB / (T + c.antoineC)) * std::log(10.0L)) / P;
  }
  // Increasing in T and in the liquid fraction l, falling with P.
  long double RachfordRice(long double T, long double l, long double P) const {
    return Sum([&](std::size_t i) { return z_[i] * (K(i, T, P) - 1.0L) / (l + (1.0L - l) * K(i, T, P)); });
  }
  long double RachfordRice(long double T, long double l) const { return RachfordRice(T, l, P_); }
  State SplitAt(long double T, long double l) const {
    State s;
    s.T = T;
    s.liquid = l;
    long double sx = 0.0L, sy = 0.0L;
    for (std::size_t i = 0; i < z_.size(); ++i) {
      s.x.push_back(z_[i] / (l + (1.0L - l) * K(i, T)));
      s.y.push_back(K(i, T) * s.x.back());
      sx += s.x.back();
      sy += s.y.back();
    }
    for (std::size_t i = 0; i < z_.size(); ++i) {
      s.x[i] /= sx;
      s.y[i] /= sy;
      s.hl += s.x[i] * LiquidEnthalpy(i, T);
      s.hv += s.y[i] * VapourEnthalpy(i, T);
    }
    s.H = l * s.hl + (1.0L - l) * s.hv;
    return s;
  }
  template <class Term>
  long double Sum(Term term) const {
    long double sum = 0.0L;
    for (std::size_t i = 0; i < z_.size(); ++i) sum += term(i);
    return sum;
  }
  // The root of f, increasing, between lo and hi.
  template <class F>
  static long double Solve(long double lo, long double hi, F f) {
    for (int it = 0; it < 200; ++it) {
      const long double mid = 0.5L * (lo + hi);
      (f(mid) < 0.0L ? lo : hi) = mid;
    }
    return 0.5L * (lo + hi);
  }

  long double P_;
  std::vector<const qvr::ComponentData*> c_;
  std::vector<long double> z_;
};

// ---- A trace of a heavy component ---------------------------------------------------------------

struct TraceCase {
  std::string light, heavy;
  double trace;  // z of the heavy component
  double P;      // bar
  double parts = 1.0;  // z of the light gas, where it is not 1 - trace
  std::string what() const {
    return (parts == 1.0 ? "" : Text(parts) + " ") + light + " with " + Text(trace) + " " + heavy + " at " + Text(P) + " bar";
  }
};

void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.what(); }

// Nitrogen and air with water or toluene from the smallest positive double to 1e-12, at 1 and
// 10 bar: from 1e-30 on, the trace sets the dew point.
std::vector<TraceCase> TraceCases() {
  std::vector<TraceCase> cases;
  for (const char* light : {"NITROGEN", "AIR"})
    for (const char* heavy : {"WATER", "TOLUENE"})
      for (const double trace : {std::numeric_limits<double>::denorm_min(), 1e-300, 1e-30, 1e-20, 1e-12})
        for (const double P : {1.0, 10.0}) cases.push_back({light, heavy, trace, P});
  return cases;
}

class TraceComponentTest : public ::testing::TestWithParam<TraceCase> {};

// The flash of a vapour at T (C), at or above its dew point: y = z, the phases' enthalpies and the
// incipient liquid of the reference.
void ExpectVapour(const Reference& ref, const std::vector<std::string>& names, const std::vector<double>& z,
                  const Flashed& s, double T) {
  const Reference::State want = ref.Vapour(qvr::Kelvin(static_cast<long double>(T)));
  EXPECT_NEAR(s.vf, 1.0, 1e-9);
  for (std::size_t i = 0; i < z.size(); ++i) {
    const double share = static_cast<double>(ref.Share(i));
    EXPECT_NEAR(s.y[i], share, std::max(1e-12 * share, std::numeric_limits<double>::denorm_min())) << "y of " << names[i];
    EXPECT_NEAR(s.x[i], static_cast<double>(want.x[i]), 1e-9 * static_cast<double>(want.x[i])) << "x of " << names[i];
  }
  EXPECT_NEAR(s.hv, static_cast<double>(want.hv), 1e-12);
  EXPECT_NEAR(s.hl, static_cast<double>(want.hl), 1e-12);
}

// The PV and TV flashes at VF = 1 give the dew point Raoult's law gives, where the trace sets it
// tens of kelvin above the light gas's own; the TP flash 2 K above it and the PH flash at the
// enthalpy of the vapour there give that vapour, with the incipient liquid and the phases'
// enthalpies of the reference.
TEST_P(TraceComponentTest, GivesTheIdealSolutionState) {
  const TraceCase& c = GetParam();
  const std::vector<std::string> names = {c.light, c.heavy};
  const std::vector<double> z = {1.0 - c.trace, c.trace};
  PropertiesCall call(names);
  const Reference ref(names, z, c.P);
  const long double dew = ref.Dew();
  const double dewC = static_cast<double>(dew - qvr::kCelsiusZero);
  const auto expectVapour = [&](const Flashed& s, double T) { ExpectVapour(ref, names, z, s, T); };
  for (const bool kc : {true, false}) {
    SCOPED_TRACE(kc ? "kc" : "p");
    const Flashed pv = Flash(Of(Given::PV, kc), c.P, 1.0, z);
    ASSERT_EQ(pv.ifail, 0);
    EXPECT_NEAR(pv.T, dewC, 1e-9) << "the dew point";
    expectVapour(pv, pv.T);
    const Flashed tv = Flash(Of(Given::TV, kc), dewC, 1.0, z);
    ASSERT_EQ(tv.ifail, 0);
    const double dewP = static_cast<double>(ref.DewPressure(qvr::Kelvin(static_cast<long double>(dewC))));
    EXPECT_NEAR(tv.P, dewP, 1e-9 * dewP) << "the dew pressure";
    const double above = dewC + 2.0;
    const Flashed tp = Flash(Of(Given::TP, kc), above, c.P, z);
    ASSERT_EQ(tp.ifail, 0);
    expectVapour(tp, above);
    const Flashed ph = Flash(Of(Given::PH, kc), c.P, static_cast<double>(ref.Vapour(qvr::Kelvin(static_cast<long double>(above))).H), z);
    ASSERT_EQ(ph.ifail, 0);
    EXPECT_NEAR(ph.T, above, 1e-9);
    expectVapour(ph, ph.T);
  }
}

INSTANTIATE_TEST_SUITE_P(Feeds, TraceComponentTest, ::testing::ValuesIn(TraceCases()),
                         [](const ::testing::TestParamInfo<TraceCase>& i) { return CaseName(i.param.what().c_str()); });

// ---- A subnormal trace at low pressure ----------------------------------------------------------

// Nitrogen and air with subnormal traces of benzene, toluene and water, at 1e-5 to 0.01 bar, the
// lowest pressures the models allow: at the dew point the trace sets, its vapour pressure is below
// the smallest positive double (benzene's in nitrogen at 0.01 bar, 7.6e-326 bar). Beside 1 of the
// gas each trace is its own share of the feed; beside 3, and beside 1e308 for a trace of 1e-20, its
// share is no double, a third of a subnormal number or below the smallest positive double.
std::vector<TraceCase> SubnormalCases() {
  std::vector<TraceCase> cases;
  const std::pair<double, double> feeds[] = {{1.0, std::numeric_limits<double>::denorm_min()},
                                             {1.0, 1e-320},
                                             {1.0, 1e-310},
                                             {3.0, std::numeric_limits<double>::denorm_min()},
                                             {3.0, 1e-320},
                                             {3.0, 1e-310},
                                             {1e308, 1e-20}};
  for (const char* light : {"N2", "AIR"})
    for (const char* heavy : {"BENZENE", "TOLUENE", "WATER"})
      for (const auto& [parts, trace] : feeds)
        for (const double P : {1e-5, 0.001, 0.01}) cases.push_back({light, heavy, trace, P, parts});
  return cases;
}

class SubnormalTraceTest : public ::testing::TestWithParam<TraceCase> {};

// The dew point, the dew pressure at it, the vapour 0.01 K and 2 K above it, and the state half a
// kelvin below it, whose liquid is a subnormal fraction of the feed where the trace sets the dew
// point (water at 0.01 bar dews below the gas, which sets it): the temperatures, pressures,
// incipient liquids and enthalpies of the reference.
TEST_P(SubnormalTraceTest, GivesTheIdealSolutionState) {
  const TraceCase& c = GetParam();
  const std::vector<std::string> names = {c.light, c.heavy};
  const std::vector<double> z = {c.parts, c.trace};
  PropertiesCall call(names);
  const Reference ref(names, z, c.P);
  const long double dew = ref.Dew();
  const double dewC = static_cast<double>(dew - qvr::kCelsiusZero);
  for (const bool kc : {true, false}) {
    SCOPED_TRACE(kc ? "kc" : "p");
    const Flashed pv = Flash(Of(Given::PV, kc), c.P, 1.0, z);
    ASSERT_EQ(pv.ifail, 0);
    EXPECT_NEAR(pv.T, dewC, 1e-9) << "the dew point";
    ExpectVapour(ref, names, z, pv, pv.T);
    const Flashed tv = Flash(Of(Given::TV, kc), dewC, 1.0, z);
    ASSERT_EQ(tv.ifail, 0);
    const double dewP = static_cast<double>(ref.DewPressure(qvr::Kelvin(static_cast<long double>(dewC))));
    EXPECT_NEAR(tv.P, dewP, 1e-9 * dewP) << "the dew pressure";
    ExpectVapour(ref, names, z, tv, dewC);
    for (const double above : {0.01, 2.0}) {
      SCOPED_TRACE(Text(above) + " K above the dew point");
      const double T = dewC + above;
      const Flashed ph = Flash(Of(Given::PH, kc), c.P, static_cast<double>(ref.Vapour(qvr::Kelvin(static_cast<long double>(T))).H), z);
      ASSERT_EQ(ph.ifail, 0);
      EXPECT_NEAR(ph.T, T, 1e-9);
      ExpectVapour(ref, names, z, ph, ph.T);
    }
    SCOPED_TRACE("half a kelvin below the dew point");
    ASSERT_GT(dew - 0.5L, ref.Lowest());
    const Reference::State wet = ref.Split(dew - 0.5L);
    const double H = static_cast<double>(wet.H), wetC = static_cast<double>(wet.T - qvr::kCelsiusZero);
    const Flashed ph = Flash(Of(Given::PH, kc), c.P, H, z);
    ASSERT_EQ(ph.ifail, 0);
    EXPECT_NEAR(ph.T, wetC, 1e-9);
    EXPECT_NEAR(ph.vf * ph.hv + (1.0 - ph.vf) * ph.hl, H, 1e-12 * std::fabs(H)) << "the state's own enthalpy";
    const Flashed tp = Flash(Of(Given::TP, kc), wetC, c.P, z);
    ASSERT_EQ(tp.ifail, 0);
    for (const Flashed* s : {&ph, &tp})
      for (std::size_t i = 0; i < z.size(); ++i)
        EXPECT_NEAR(s->x[i], static_cast<double>(wet.x[i]), 1e-9 * static_cast<double>(wet.x[i])) << "x of " << names[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Feeds, SubnormalTraceTest, ::testing::ValuesIn(SubnormalCases()),
                         [](const ::testing::TestParamInfo<TraceCase>& i) { return CaseName(i.param.what().c_str()); });

// A trace whose share of the feed falls below the smallest positive double still holds the feed to
// two phases below its own critical temperature: nitrogen and air with such a trace of water at
// -73.15 C and 500 bar, above the gases' critical temperatures, are a liquid with the incipient
// vapour of the reference, not one phase.
TEST(UnderflowingShare, HoldsTheFeedBelowItsOnePhaseTemperature) {
  const struct {
    std::vector<std::string> names;
    std::vector<double> z;
  } feeds[] = {{{"N2", "AIR", "WATER"}, {1.0, 1.0, std::numeric_limits<double>::denorm_min()}},
               {{"NITROGEN", "WATER"}, {1e308, 1e-20}}};
  constexpr double kT = -73.15, kP = 500.0;
  for (const auto& feed : feeds) {
    SCOPED_TRACE(feed.names.front() + " with " + Text(feed.z.back()) + " " + feed.names.back());
    PropertiesCall call(feed.names);
    const Reference ref(feed.names, feed.z, kP);
    const long double T = qvr::Kelvin(static_cast<long double>(kT));
    long double sum = 0.0L;
    for (std::size_t i = 0; i < feed.z.size(); ++i) sum += ref.Share(i) * ref.K(i, T);
    ASSERT_LT(sum, 1.0L) << "below the bubble point";
    for (const bool kc : {true, false}) {
      const Flashed tp = Flash(Of(Given::TP, kc), kT, kP, feed.z);
      ASSERT_EQ(tp.ifail, 0);
      EXPECT_EQ(tp.vf, 0.0) << (kc ? "kc" : "p");
      for (std::size_t i = 0; i < feed.z.size(); ++i) {
        const double y = static_cast<double>(ref.Share(i) * ref.K(i, T) / sum);
        EXPECT_NEAR(tp.y[i], y, 1e-12 * y) << "y of " << feed.names[i];
      }
    }
  }
}

// At and above the feed's one-phase temperature the phase is the feed, each fraction the double
// nearest the component's share, worked out by hand: 5e-324 beside 1 and 1 is 2^-1075 to 64 bits,
// a hair above the true share, and rounds to 0 (the smallest positive double, which the flash
// holds such a share as among the doubles, is no fraction of this phase); 5 times 5e-324 beside 3
// is 5/3 of 2^-1074 and rounds to 2^-1073, where the normalising in doubles rounds the 5 halved to
// 4 and gives 2^-1074; 1e-20 beside 1e308 is 1e-328 and rounds to 0. The trace holds the feed to
// two phases up to its own critical temperature, so the one phase starts at water's 374 C: the TP
// flash at 400 C, and the PH flash at the enthalpy it gives, are there.
TEST(UnderflowingShare, TheOnePhaseCompositionIsTheShareRounded) {
  constexpr double kTiny = std::numeric_limits<double>::denorm_min();
  const struct {
    std::vector<std::string> names;
    std::vector<double> z, phase;
  } feeds[] = {{{"N2", "AIR", "WATER"}, {1.0, 1.0, kTiny}, {0.5, 0.5, 0.0}},
               {{"NITROGEN", "WATER"}, {3.0, 5 * kTiny}, {1.0, 2 * kTiny}},
               {{"NITROGEN", "WATER"}, {1e308, 1e-20}, {1.0, 0.0}}};
  constexpr double kT = 400.0;
  for (const auto& feed : feeds) {
    SCOPED_TRACE(feed.names.front() + " with " + Text(feed.z.back()) + " " + feed.names.back());
    PropertiesCall call(feed.names);
    for (const bool kc : {true, false}) {
      SCOPED_TRACE(kc ? "kc" : "p");
      for (const double P : {1.0, 500.0}) {
        SCOPED_TRACE(Text(P) + " bar");
        const Flashed tp = Flash(Of(Given::TP, kc), kT, P, feed.z);
        ASSERT_EQ(tp.ifail, 0);
        const Flashed ph = Flash(Of(Given::PH, kc), P, tp.hv, feed.z);
        ASSERT_EQ(ph.ifail, 0);
        EXPECT_NEAR(ph.T, kT, 1e-9);
        for (const Flashed* s : {&tp, &ph}) {
          EXPECT_EQ(s->vf, 1.0);
          EXPECT_EQ(s->y, feed.phase);
          EXPECT_EQ(s->x, feed.phase);
        }
      }
    }
  }
}

// ---- The stretch before the dew point -----------------------------------------------------------

struct StretchCase {
  std::string heavy;
  double P;  // bar
  std::string what() const { return "nitrogen with 1e-12 " + heavy + " at " + Text(P) + " bar"; }
};

void PrintTo(const StretchCase& c, std::ostream* os) { *os << c.what(); }

const StretchCase kStretches[] = {{"WATER", 1.0}, {"WATER", 10.0}, {"TOLUENE", 1.0}, {"TOLUENE", 10.0}};

class DewStretchTest : public ::testing::TestWithParam<StretchCase> {};

// Nitrogen with a trace of 1e-12 boils off at its own bubble point, but its last liquid, 1e-12 of
// the feed and less, lasts tens of kelvin further, to the dew point the trace sets. From the
// middle of the stretch's enthalpies to 1e-3 of its length from the dew end, the PH flash gives the
// temperature and the vapour fraction of the reference, and a state that holds its enthalpy.
TEST_P(DewStretchTest, ThePHFlashKeepsItsDigits) {
  const StretchCase& c = GetParam();
  const std::vector<std::string> names = {"NITROGEN", c.heavy};
  const std::vector<double> z = {1.0 - 1e-12, 1e-12};
  PropertiesCall call(names);
  const Reference ref(names, z, c.P);
  const long double bubble = ref.Bubble(), dew = ref.Dew();
  ASSERT_GT(dew - bubble, 10.0L) << "a stretch of tens of kelvin";
  long double Hbubble = 0.0L, Hdew = 0.0L;
  for (std::size_t i = 0; i < z.size(); ++i) {
    Hbubble += z[i] * ref.LiquidEnthalpy(i, bubble);
    Hdew += z[i] * ref.VapourEnthalpy(i, dew);
  }
  for (const double fromDew : {0.5, 0.1, 1e-2, 1e-3}) {
    const double H = static_cast<double>(Hdew - fromDew * (Hdew - Hbubble));
    const Reference::State state = ref.WithEnthalpy(H);
    const double want = static_cast<double>(state.T - qvr::kCelsiusZero), vf = static_cast<double>(1.0L - state.liquid);
    for (const bool kc : {true, false}) {
      SCOPED_TRACE(Text(fromDew) + " of the stretch from the dew end, " + (kc ? "kc" : "p"));
      const Flashed s = Flash(Of(Given::PH, kc), c.P, H, z);
      ASSERT_EQ(s.ifail, 0);
      EXPECT_NEAR(s.T, want, 1e-9);
      EXPECT_NEAR(s.vf, vf, 1e-9);
      EXPECT_NEAR(s.vf * s.hv + (1.0 - s.vf) * s.hl, H, 1e-12 * std::fabs(H)) << "the state's own enthalpy";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Feeds, DewStretchTest, ::testing::ValuesIn(kStretches),
                         [](const ::testing::TestParamInfo<StretchCase>& i) { return CaseName(i.param.what().c_str()); });

// ---- The PH flash at every pressure -------------------------------------------------------------

struct IsobarCase {
  std::vector<std::string> names;
  std::vector<double> z;
  double P;  // bar
  std::string what() const {
    std::string name;
    for (std::size_t i = 0; i < names.size(); ++i) name += Text(z[i]) + " " + names[i] + " ";
    return name + "at " + Text(P) + " bar";
  }
};

void PrintTo(const IsobarCase& c, std::ostream* os) { *os << c.what(); }

// A light gas with each heavy component, and three components, at pressures from 1 bar down to the
// smallest positive double, to which a user may lower P_MIN. From about 3e-7 bar down the gas and
// the heavy components split at a vapour fraction near the gas's share that hardly moves over tens
// of kelvin, and below about 1e-16 bar at the share to every digit, while the enthalpy still fixes
// the temperature through the phases' heat capacities.
std::vector<IsobarCase> IsobarCases() {
  const std::vector<std::pair<std::vector<std::string>, std::vector<double>>> feeds = {
      {{"AIR", "WATER"}, {0.5, 0.5}},         {{"AIR", "TOLUENE"}, {0.5, 0.5}},
      {{"AIR", "ETHANOL"}, {0.5, 0.5}},       {{"AIR", "BENZENE"}, {0.5, 0.5}},
      {{"NITROGEN", "TOLUENE"}, {0.5, 0.5}},  {{"NITROGEN", "WATER", "TOLUENE"}, {0.5, 0.25, 0.25}},
      {{"AIR", "WATER"}, {0.9, 0.1}},
  };
  std::vector<IsobarCase> cases;
  for (const auto& [names, z] : feeds)
    for (const double P : {1.0, 1e-5, 1e-10, 1e-12, 1e-16, 1e-30, 1e-300, std::numeric_limits<double>::denorm_min()})
      cases.push_back({names, z, P});
  return cases;
}

// The PH flash's state holds its own energy balance, VF HV + (1 - VF) HL = H, as closely as rounding
// lets it: to 4 units in the last place of the sum of its two terms' magnitudes, what a unit in the
// last place of its temperature moves its own enthalpy by, its phases as they are (the largest move
// to a neighbouring temperature, up or down, in C, as given, and in K, as the routines hold it), and
// what a unit in the last place of its vapour fraction moves it by, |HV - HL| times that unit (the
// larger of the spacings of the doubles on either side). Where the vapour fraction moves fast with
// the temperature, a unit of the temperature moves the fraction far more, so that the fraction, not
// the temperature, must hold the balance, and its own last digit may move that by more than 4
// units; with one phase the temperature is all there is, and an enthalpy near 0 is less than its
// terms (a heat capacity times a temperature, a heat of vaporization), whose rounding it keeps.
void ExpectOwnEnthalpy(const Flashed& s, double H) {
  const auto own = [&](double hv, double hl) { return s.vf * hv + (1.0 - s.vf) * hl; };
  const double scale = std::fabs(s.vf * s.hv) + std::fabs((1.0 - s.vf) * s.hl);
  double temperatureStep = 0.0;
  for (const double towards : {HUGE_VAL, -HUGE_VAL})
    for (const double next : {std::nextafter(s.T, towards), qvr::Celsius(std::nextafter(qvr::Kelvin(s.T), towards))})
      temperatureStep = std::max(temperatureStep, std::fabs(own(PhaseEnthalpy("KX77QB_penth_mol_vap", next, s.y),
                                                                PhaseEnthalpy("KX77QB_penth_mol_liq", next, s.x)) -
                                                            own(s.hv, s.hl)));
  const double fractionUnit = std::max(std::nextafter(s.vf, HUGE_VAL) - s.vf, s.vf - std::nextafter(s.vf, -HUGE_VAL));
  const double bound = 4 * (std::nextafter(scale, HUGE_VAL) - scale) + temperatureStep + std::fabs(s.hv - s.hl) * fractionUnit;
  EXPECT_LE(std::fabs(own(s.hv, s.hl) - H), bound)
      << "the state's own enthalpy " << Text(own(s.hv, s.hl)) << " at VF " << Text(s.vf) << " and " << Text(s.T) << " C";
}

class IsobarTest : public ::testing::TestWithParam<IsobarCase> {};

// At 85 K, at five points of the two-phase stretch from the lowest temperature the flashes seek to
// the dew point, and 5 K above it: the PH flash at the reference's enthalpy there gives the
// temperature of the reference's state of that enthalpy to 1e-6 K, and a state that holds its own
// energy balance.
TEST_P(IsobarTest, ThePHFlashGivesTheStateTheEnthalpyHas) {
  const IsobarCase& c = GetParam();
  PropertiesCall call(c.names);
  const Reference ref(c.names, c.z, c.P);
  const long double lowest = ref.Lowest(), dew = ref.Dew();
  std::vector<long double> temperatures = {85.0L, dew + 5.0L};
  for (const long double along : {0.01L, 0.25L, 0.5L, 0.75L, 0.99L}) temperatures.push_back(lowest + along * (dew - lowest));
  for (const long double T : temperatures) {
    const double H = static_cast<double>(ref.At(T).H);
    const double want = static_cast<double>(ref.AlongIsobar(H).T - qvr::kCelsiusZero);
    for (const bool kc : {true, false}) {
      SCOPED_TRACE("at " + Text(static_cast<double>(T)) + " K, H = " + Text(H) + ", " + (kc ? "kc" : "p"));
      const Flashed s = Flash(Of(Given::PH, kc), c.P, H, c.z);
      ASSERT_EQ(s.ifail, 0);
      EXPECT_NEAR(s.T, want, 1e-6);
      ExpectOwnEnthalpy(s, H);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Feeds, IsobarTest, ::testing::ValuesIn(IsobarCases()),
                         [](const ::testing::TestParamInfo<IsobarCase>& i) { return CaseName(i.param.what().c_str()); });

struct EnthalpyCase {
  IsobarCase isobar;
  double H;  // GJ/kmol
  std::string what() const { return isobar.what() + " and " + Text(H) + " GJ/kmol"; }
};

void PrintTo(const EnthalpyCase& c, std::ostream* os) { *os << c.what(); }

// States each search of the PH flash found with one of its variables told only as finely as its
// own steps, and a state at the smallest pressure:
// - near the dew end far below 1e-5 bar, by temperature: a unit in the last place of T moves the
//   vapour fraction by 3e-13, and the TP flash's fraction at the T found put the state's own
//   enthalpy 32,010 and 9,537 units in its last place off;
// - by the vapour fraction, where the temperature the fraction has is told only to 1e-9 of itself:
//   7.1e-9 K off, the state's own enthalpy up to 1.07e5 units off;
// - at 4.9e-324 bar, where the bubble side's K-values were formed in doubles from vapour pressures
//   among the subnormal numbers, 0.0015 K off at a vapour fraction of 0.1667 for 0.001;
// - states whose balance holds only to what a unit in the last place of the vapour fraction moves
//   it by, more than 4 units of its terms: 7.37 at 116.5 bar (a unit of VF moving it by 7.14), 27
//   at 102.2 bar and 24 at 0.0286 bar, their temperatures right; and a liquid at 24.1 bar 9 units
//   off, within what the next temperature down moves it by, 10 (the next up moves it by 4). Their
//   shares are as qvhost passes them from --set, not summing to 1: the routines normalise them;
// - two-phase states where the step by the fraction found a fraction that holds the balance but
//   whose temperature in Rachford-Rice lies a unit or two beyond a neighbour of T, and so did not
//   take it, the K-values as formed changing in steps of about a unit of T: at 1e-16 bar, where a
//   unit of T moves the split's vapour fraction by tens of units of it, 2.9 to 38 times the bound
//   off, and at 4.66 bar 1.07 times; and at 1e-5 bar, where the fraction hardly moves with T and
//   the step's fraction lay beyond all those that have T for their temperature, 1.18 times.
const EnthalpyCase kEnthalpyCases[] = {
    {{{"AIR", "TOLUENE"}, {0.05, 0.95}, 1e-100}, -0.023459760980355755},
    {{{"AIR", "TOLUENE"}, {0.05, 0.95}, 1e-30}, -0.020752455832377396},
    {{{"NITROGEN", "TOLUENE"}, {0.223, 0.474}, 1e-5}, -0.04536038979873762},
    {{{"AIR", "ETHANOL"}, {0.5, 0.5}, 1e-5}, -0.0370763358780752},
    {{{"NITROGEN", "WATER", "TOLUENE"}, {0.5, 0.25, 0.25}, 1e-3}, -0.02995514498210258},
    {{{"ETHANOL", "WATER"}, {0.5, 0.5}, std::numeric_limits<double>::denorm_min()}, -0.0682502543290981},
    {{{"AIR", "BENZENE", "NITROGEN"}, {0.7300408273447425, 0.11002432074967308, 0.8959488554401408}, 116.49666791996488},
     -0.003638889580025526},
    {{{"TOLUENE", "AIR"}, {0.019506873897443877, 0.98027311746898516}, 102.20344162854789}, -0.00077010097917661426},
    {{{"BENZENE", "ETHANOL"}, {0.30431822093572047, 0.47722529339285924}, 24.131550752074563}, -0.01465619468179378},
    {{{"WATER", "METHANE", "AIR"}, {0.4062807927040758, 0.47984702352789121, 0.47555687108915057}, 0.028598832160687412},
     -0.00078851396472528036},
    {{{"METHANE", "BENZENE", "ETHANOL"}, {0.048008047978941773, 0.478228069963753, 0.58309267262206066}, 1e-16},
     -0.018819946156401007},
    {{{"NITROGEN", "ETHANOL"}, {0.926297542821786, 0.66200992925014301}, 1e-16}, -0.018523866137511245},
    {{{"NITROGEN", "TOLUENE"}, {0.482, 0.363}, 1e-16}, -0.015848826734400863},
    {{{"BENZENE", "TOLUENE", "WATER", "METHANE"},
      {0.054090300126760006, 0.88991953949301561, 0.67377147484452338, 0.159991653637576},
      1e-16},
     -0.050829593610748375},
    {{{"BENZENE", "TOLUENE", "AIR"}, {0.446, 0.42, 0.125}, 4.6593486372727595}, -0.007785520712777958},
    {{{"ETHANOL", "AIR"}, {0.68426500805597001, 0.18743660333923107}, 1e-5}, -0.051567191768596046},
};

class EnthalpyTest : public ::testing::TestWithParam<EnthalpyCase> {};

// The state of the reference's temperature to 1e-12 K and vapour fraction to 1e-15, holding its own
// energy balance.
TEST_P(EnthalpyTest, ThePHFlashStateHoldsItsOwnEnergyBalance) {
  const IsobarCase& c = GetParam().isobar;
  const double H = GetParam().H;
  PropertiesCall call(c.names);
  const Reference::State want = Reference(c.names, c.z, c.P).AlongIsobar(H);
  for (const bool kc : {true, false}) {
    SCOPED_TRACE(kc ? "kc" : "p");
    const Flashed s = Flash(Of(Given::PH, kc), c.P, H, c.z);
    ASSERT_EQ(s.ifail, 0);
    EXPECT_NEAR(s.T, static_cast<double>(want.T - qvr::kCelsiusZero), 1e-12);
    EXPECT_NEAR(s.vf, static_cast<double>(1.0L - want.liquid), 1e-15);
    ExpectOwnEnthalpy(s, H);
  }
}

INSTANTIATE_TEST_SUITE_P(States, EnthalpyTest, ::testing::ValuesIn(kEnthalpyCases),
                         [](const ::testing::TestParamInfo<EnthalpyCase>& i) { return CaseName(i.param.what().c_str()); });

// Through the host, with P_MIN lowered to 1e-30: air and ethanol half and half at 1e-16 bar, at the
// enthalpy of their state at 85 K, where the flash gave -195.03 C before; the PH flash basis
// evaluates without a word, its flash's temperature that of the state.
TEST(IsobarHost, AFlashBelowTheDefaultBoundGivesTheState) {
  std::vector<std::string> out;
  std::string error;
  const int status = qvhost::RunCommandLine(
      {"eval", "PROPS_TARVO3", "--library", QV_MODEL_LIBRARY, "--components", "AIR,ETHANOL", "--set",
       "FLASHBASIS=ProcedurePH", "--set", "Z(AIR)=0.5", "--set", "Z(ETHANOL)=0.5", "--set", "P=1e-16", "--set",
       "H=-0.0379743156856206", "--set", "P_MIN=1e-30", "--set", "T=-188.15"},
      out, error);
  ASSERT_EQ(status, 0) << error;
  EXPECT_EQ(error, "");
  const auto row = std::find_if(out.begin(), out.end(), [](const std::string& line) {
    return line.rfind("residual ", 0) == 0 && line.find(" Proc_flashPHKC[1] = ") != std::string::npos;
  });
  ASSERT_NE(row, out.end());
  EXPECT_NEAR(std::stod(row->substr(row->rfind(" = ") + 3)), 0.0, 1e-6) << "-188.15 C less the flash's temperature";
}

// ---- Far below the pressures' bounds ------------------------------------------------------------

// What the PV flash gives: the temperature, or a failure saying that it is not determined, or that
// no temperature of its range has the vapour fraction.
enum class Verdict { kTemperature, kNotDetermined, kNone };

struct LowPressureCase {
  std::vector<std::string> names;
  std::vector<double> z;
  double vf;  // the vapour fraction asked for
  double P;   // bar
  Verdict verdict;
  std::string what() const {
    std::string name;
    for (std::size_t i = 0; i < names.size(); ++i) name += Text(z[i]) + " " + names[i] + " ";
    return name + "at VF " + Text(vf) + " and " + Text(P) + " bar";
  }
};

void PrintTo(const LowPressureCase& c, std::ostream* os) { *os << c.what(); }

// A light gas and a heavy component at a vapour fraction equal to the gas's share of the feed.
LowPressureCase AtTheGasShare(const char* light, const char* heavy, double share, double P, bool determined) {
  return {{light, heavy}, {share, 1.0 - share}, share, P, determined ? Verdict::kTemperature : Verdict::kNotDetermined};
}

// A light gas and heavy components at a vapour fraction equal to the gas's share of the feed. As
// the pressure falls, the gas's term of Rachford-Rice comes to 1 and the heavy components' to -1,
// and the parts of them that set the temperature, about K of a heavy component and 1 / K of the
// gas, fall below the terms' rounding: the temperature the flash found for methane and water was
// 5e-9 of itself off Raoult's law's at 1e-10 bar, 2e-7 at 1e-12 bar, 0.015 K off at 1e-16 bar,
// 28 K at 1e-20 bar, and the search's floor at 1e-30 bar. 1e-5 bar is the lowest pressure the
// models allow unless a user lowers P_MIN. Near where the flash starts to fail, a unit in the last
// place of the vapour fraction moves the temperature by about 1e-7 of itself or somewhat less: by
// 1.9e-8 for nitrogen and toluene at 1e-9 bar, which the flash gives, and by 2.6e-8 at 7e-10 bar
// and 1.3e-7 for 0.9 of nitrogen at 1e-9 bar, which it does not; for 0.9 of methane with ethanol
// at 6.8e-11 bar by 9.5e-8, where the sum is told above 0 at 1e-7 above where the search ended but
// not below 0 at 1e-7 below it. Nitrogen and water at 1e-14 bar ended 8.2e-5 of their temperature
// off it, where the sum as formed, within its rounding, had the signs of a root between those
// two. Air, ethanol, benzene and water, a quarter each, have a temperature from 1e-20 bar to
// 1e-60 bar, between 59 K and 81 K, that their sum does not tell, and at the lowest temperature
// the search starts from it cannot be told from 0 either. Air and ethanol boil below the lowest
// temperature the search starts from at 4.9e-324 bar, where air's K-value passes the largest
// double and so does its term of Rachford-Rice at VF 0: no temperature of the search has VF 0.
const LowPressureCase kLowPressures[] = {
    AtTheGasShare("METHANE", "WATER", 0.5, 1.0, true),
    AtTheGasShare("METHANE", "WATER", 0.5, 1e-5, true),
    AtTheGasShare("METHANE", "WATER", 0.5, 1e-8, true),
    AtTheGasShare("METHANE", "WATER", 0.5, 1e-12, false),
    AtTheGasShare("METHANE", "WATER", 0.5, 1e-16, false),
    AtTheGasShare("METHANE", "WATER", 0.5, 1e-30, false),
    AtTheGasShare("METHANE", "WATER", 0.5, 1e-100, false),
    AtTheGasShare("NITROGEN", "TOLUENE", 0.5, 1e-5, true),
    AtTheGasShare("NITROGEN", "TOLUENE", 0.5, 1e-6, true),
    AtTheGasShare("NITROGEN", "TOLUENE", 0.5, 1e-9, true),
    AtTheGasShare("NITROGEN", "TOLUENE", 0.5, 7e-10, false),
    AtTheGasShare("NITROGEN", "TOLUENE", 0.5, 1e-11, false),
    AtTheGasShare("NITROGEN", "TOLUENE", 0.5, 1e-20, false),
    AtTheGasShare("NITROGEN", "TOLUENE", 0.9, 1e-9, false),
    AtTheGasShare("NITROGEN", "WATER", 0.9, 1e-5, true),
    AtTheGasShare("NITROGEN", "WATER", 0.9, 1e-6, true),
    AtTheGasShare("NITROGEN", "WATER", 0.9, 1e-11, false),
    AtTheGasShare("NITROGEN", "WATER", 0.5, 1e-14, false),
    AtTheGasShare("METHANE", "ETHANOL", 0.9, 6.8e-11, false),
    {{"AIR", "ETHANOL", "BENZENE", "WATER"}, {0.25, 0.25, 0.25, 0.25}, 0.25, 1e-20, Verdict::kNotDetermined},
    {{"AIR", "ETHANOL", "BENZENE", "WATER"}, {0.25, 0.25, 0.25, 0.25}, 0.25, 1e-30, Verdict::kNotDetermined},
    {{"AIR", "ETHANOL", "BENZENE", "WATER"}, {0.25, 0.25, 0.25, 0.25}, 0.25, 1e-60, Verdict::kNotDetermined},
    {{"AIR", "ETHANOL"}, {0.5, 0.5}, 0.0, std::numeric_limits<double>::denorm_min(), Verdict::kNone},
};

class LowPressureTest : public ::testing::TestWithParam<LowPressureCase> {};

// The PV flash gives the temperature of Raoult's law to 1e-9 of itself, or to what two units in
// the last place of the vapour fraction move it by where that is more, where its sums tell it, and
// fails (IFail 2) where they do not; through the host the first evaluates and the second stops,
// naming the flash and saying that the temperature is not determined where there is one, and that
// there is none where the sum at the search's end says so.
TEST_P(LowPressureTest, ThePVFlashGivesTheTemperatureOrFails) {
  const LowPressureCase& c = GetParam();
  {
    PropertiesCall call(c.names);
    for (const bool kc : {true, false}) {
      SCOPED_TRACE(kc ? "kc" : "p");
      const Flashed pv = Flash(Of(Given::PV, kc), c.P, c.vf, c.z);
      if (c.verdict != Verdict::kTemperature) {
        EXPECT_EQ(pv.ifail, QV_IFAIL_OUT_OF_RANGE) << "at " << pv.T << " C";
        continue;
      }
      ASSERT_EQ(pv.ifail, 0);
      const Reference ref(c.names, c.z, c.P);
      const auto at = [&](double vf) { return static_cast<double>(ref.WithLiquid(1.0L - vf)); };
      const double want = at(c.vf);
      double spread = 1e-9 * want;
      for (const double towards : {-1.0, 2.0})
        spread = std::max(spread, std::fabs(at(std::nextafter(std::nextafter(c.vf, towards), towards)) - want));
      EXPECT_NEAR(qvr::Kelvin(pv.T), want, spread);
    }
  }
  std::string components;
  for (const std::string& name : c.names) components += (components.empty() ? "" : ",") + name;
  std::vector<std::string> args = {"eval", "PROPS_TARVO3", "--library", QV_MODEL_LIBRARY, "--components", components,
                                   "--set", "FLASHBASIS=ProcedurePV", "--set", "P=" + Text(c.P), "--set", "VF=" + Text(c.vf)};
  for (std::size_t i = 0; i < c.names.size(); ++i) args.insert(args.end(), {"--set", "Z(" + c.names[i] + ")=" + Text(c.z[i])});
  std::vector<std::string> out;
  std::string error;
  const int status = qvhost::RunCommandLine(args, out, error);
  if (c.verdict == Verdict::kTemperature) {
    EXPECT_EQ(status, 0) << error;
    return;
  }
  EXPECT_EQ(status, 1);
  const std::vector<const char*> said = c.verdict == Verdict::kNone
                                            ? std::vector<const char*>{"KX77QB_ptarvo3pvkc", "no temperature from"}
                                            : std::vector<const char*>{"KX77QB_ptarvo3pvkc", "not determined at this pressure",
                                                                       "rounding of its terms"};
  for (const char* words : said) EXPECT_NE(error.find(words), std::string::npos) << words << " in: " << error;
}

INSTANTIATE_TEST_SUITE_P(Feeds, LowPressureTest, ::testing::ValuesIn(kLowPressures),
                         [](const ::testing::TestParamInfo<LowPressureCase>& i) { return CaseName(i.param.what().c_str()); });

// The TV flash seeks its pressure from 1e-10 bar, where air with 0.1 of water split at a vapour
// fraction of 0.9 moves its pressure by 4.3e-5 of itself for a unit in the last place of that
// fraction: at -165.348168791 C its answer is 8.4e-6 of itself off the root. Where the root lies
// below 1e-10 bar by less than the sum can tell, the flash gives 1e-10 bar; where it lies further
// below, it says no pressure from there on has that vapour fraction.
struct SplitPressureCase {
  double T;     // C
  double root;  // bar, to 7 digits
  std::string what() const { return "at " + Text(T) + " C"; }
};

void PrintTo(const SplitPressureCase& c, std::ostream* os) { *os << c.what(); }

const SplitPressureCase kSplitPressures[] = {{-165.348168791, 1.5e-10}, {-166.11114, 9.999490e-11}, {-166.2, 9.532087e-11}};

class SplitPressureTest : public ::testing::TestWithParam<SplitPressureCase> {};

// Where it gives a pressure, that is the root's to what two units in the last place of the vapour
// fraction move it by; where the root lies further below 1e-10 bar than that, it fails (IFail 2)
// saying there is none from 1e-10 bar on.
TEST_P(SplitPressureTest, TheTVFlashGivesThePressureAsCloseAsTheVapourFractionHoldsIt) {
  const SplitPressureCase& c = GetParam();
  const std::vector<std::string> names = {"AIR", "WATER"};
  const std::vector<double> z = {0.9, 0.1};
  constexpr double kVapour = 0.9;
  const Reference ref(names, z, 1.0);
  const long double T = qvr::Kelvin(static_cast<long double>(c.T));
  const auto at = [&](double vf) { return static_cast<double>(ref.PressureWithLiquid(T, 1.0L - vf)); };
  const double want = at(kVapour);
  EXPECT_NEAR(want, c.root, 1e-6 * c.root) << "the case's root";
  double spread = 0.0;
  for (const double towards : {-1.0, 2.0})
    spread = std::max(spread, std::fabs(at(std::nextafter(std::nextafter(kVapour, towards), towards)) - want));
  PropertiesCall call(names);
  for (const bool kc : {true, false}) {
    SCOPED_TRACE(kc ? "kc" : "p");
    const Flashed tv = Flash(Of(Given::TV, kc), c.T, kVapour, z);
    if (want < 1e-10 - spread) {
      EXPECT_EQ(tv.ifail, QV_IFAIL_OUT_OF_RANGE) << tv.P << " bar";
      continue;
    }
    ASSERT_EQ(tv.ifail, 0);
    EXPECT_NEAR(tv.P, want, spread);
  }
}

INSTANTIATE_TEST_SUITE_P(AirAndWater, SplitPressureTest, ::testing::ValuesIn(kSplitPressures),
                         [](const ::testing::TestParamInfo<SplitPressureCase>& i) { return CaseName(i.param.what().c_str()); });

}  // namespace
