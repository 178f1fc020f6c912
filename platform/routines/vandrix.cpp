// The property library vandrix: the ideal-solution model (component_table.h) over the components
// of the properties call in progress, in the models' units (temperatures in C). Routines of the
// classes with analytic derivatives return them on call type 4. Inputs that describe polymer
// (ZMOMC, SFLOWC, SMOMC) are checked and take no part in the ideal model; option texts (RIGOR, LIQIDMETHOD, key components) are accepted as
// given, since the ideal model has one method and forms no second liquid phase: every flash
// gives LF2 = 0 with X2 equal to X1.
#include <cmath>

#include "properties.h"

using qvr::ComponentData;
using qvr::Dual;

namespace {

// Molar density of an ideal liquid mixture: 1 / sum(x_i / rho_i), at any temperature.
void LiquidDensity(qvr::RoutineCall& call, const char* inputs, bool derivatives) {
  if (!call.Begin(inputs, "4", derivatives)) return;
  const ComponentData* c[qvr::kMaxComponents];
  int n = 0;
  if (!qvr::CallComponents(call, call.Extent(2), c, n)) return;
  Dual x[qvr::kMaxComponents];
  if (!qvr::TemperatureHolds(call, 0, qvr::Kelvin(call.Real(0))) || !qvr::Composition(call, 2, n, x)) return;
  Dual volume(0.0);
  for (int i = 0; i < n; ++i) volume += x[i] / c[i]->liquidDensity;
  call.Set(0, Dual(1.0) / volume);
  call.Succeed();
}

// Molar enthalpy of a phase: sum(x_i h_i(T)).
template <class H>
void PhaseEnthalpy(qvr::RoutineCall& call, const char* inputs, bool derivatives, H h) {
  if (!call.Begin(inputs, "4", derivatives)) return;
  const ComponentData* c[qvr::kMaxComponents];
  int n = 0;
  if (!qvr::CallComponents(call, call.Extent(2), c, n)) return;
  const Dual T = qvr::Kelvin(call.Var(0));
  Dual x[qvr::kMaxComponents];
  if (!qvr::TemperatureHolds(call, 0, T.value()) || !qvr::Composition(call, 2, n, x)) return;
  Dual sum(0.0);
  for (int i = 0; i < n; ++i) sum += x[i] * h(*c[i], T);
  call.Set(0, sum);
  call.Succeed();
}

// K-values Psat_i(T) / P, one per component.
void KValues(qvr::RoutineCall& call, const char* inputs, bool derivatives) {
  if (!call.Begin(inputs, "4[]", derivatives)) return;
  const ComponentData* c[qvr::kMaxComponents];
  int n = 0;
  if (!qvr::CallComponents(call, call.Extent(2), c, n)) return;
  const Dual T = qvr::Kelvin(call.Var(0)), P = call.Var(1);
  if (!qvr::VapourPressuresHold(call, 0, T.value(), c, n) || !qvr::PressureHolds(call, 1, P.value())) return;
  for (int i = 0; i < n; ++i) call.SetElement(0, i, qvr::VapourPressure(*c[i], T) / P);
  call.Succeed();
}

// How closely the PV and TV flashes' answers must be determined at the rounding of their inputs
// (qvr::RootDetermined), each of itself. The PV flash's temperature to 1e-7: within the default
// pressure bounds (1e-5 bar and up) every split's temperature is told to better than 1e-9, and far
// below them, where a unit in the last place of the vapour fraction moves the temperature by about
// 1e-7 of itself or more, the flash fails. The TV flash's pressure to 1e-4: it searches from
// 1e-10 bar, where a light gas and a heavy component split at a vapour fraction of the gas's share
// have their pressure told to 5.7e-5 of itself at worst, a little more than what a unit in the
// last place of the vapour fraction moves it by.
constexpr double kTemperatureDetermined = 1e-7;
constexpr double kPressureDetermined = 1e-4;
// The TV flash's pressures, bar.
constexpr double kLowestPressure = 1e-10, kHighestPressure = 1e6;

// Fails the call where the flash's answer, the `what` of its vapour fraction at the `given` value,
// is not determined at the rounding of its inputs (qvr::RootDetermined): `shown`, in `unit`, is
// where its search ended.
void NotDetermined(qvr::RoutineCall& call, const char* what, const char* given, double tolerance, const char* scale,
                   double shown, const char* unit) {
  call.Fail(QV_IFAIL_OUT_OF_RANGE, 0, 0,
            "the %s of this vapour fraction is not determined at this %s: %g of it%s off %.6g %s, where the search "
            "ended, the sum that gives it (Rachford-Rice's) cannot be told from 0 at the rounding of its terms",
            what, given, tolerance, scale, shown, unit);
}

// What a flash is given besides the feed: the pair of T, P, H and VF its name states.
enum class Given { TP, PH, PV, TV };

// The flashes. kc: the three string inputs follow the feed; otherwise the polymer inputs.
// Outputs after the solved variable (T or P, none for TP; PH also gives VF): Y, X1, X2, then VF
// (TP only), LF2, HV, HL1, HL2. At and above the critical temperature of every component of the
// feed there is one phase: the TP and PH flashes give VF = 1 with X1 = Y = Z there, and the PV and
// TV flashes, whose vapour fraction one phase cannot have, fail saying so.
void Flash(qvr::RoutineCall& call, Given given, bool kc) {
  const char* inputs = kc ? "4 4 4[] 5 5 5[]" : "4 4 4[] 4 4[] 4";
  const char* outputs = given == Given::TP   ? "4[] 4[] 4[] 4 4 4 4 4"
                        : given == Given::PH ? "4 4 4[] 4[] 4[] 4 4 4 4"
                                             : "4 4[] 4[] 4[] 4 4 4 4";
  if (!call.Begin(inputs, outputs, false)) return;
  const ComponentData* c[qvr::kMaxComponents];
  int n = 0;
  if (!qvr::CallComponents(call, call.Extent(2), c, n)) return;
  qvr::Feed z;
  if (!qvr::Composition(call, 2, n, z)) return;
  const double a = call.Real(0), b = call.Real(1);
  double T = 0.0, P = 0.0;  // K, bar
  // Temperatures are sought from the lowest the feed's components allow up to 3000 K.
  const double lowest = qvr::LowestFlashTemperature(c, n, z.rounded);
  constexpr double kHighest = 3000.0;
  // Two phases exist only below the critical temperature of some component of the feed.
  const ComponentData* critical = nullptr;
  const double onePhase = qvr::OnePhaseTemperature(c, n, z.rounded, &critical);
  // The vapour fraction the PV and TV flashes are given, with its liquid fraction.
  const qvr::PhaseFractions fractions = qvr::PhaseFractions::Vapour(b);
  qvr::Split s;
  switch (given) {
    case Given::TP:
      T = qvr::Kelvin(a);
      P = b;
      if (!qvr::VapourPressuresHold(call, 0, T, c, n, z.rounded) || !qvr::PressureHolds(call, 1, P)) return;
      break;
    case Given::PH:
      P = a;
      if (!qvr::PressureHolds(call, 0, P)) return;
      if (!qvr::FlashPH(c, n, z, P, b, lowest, kHighest, T, s))
        return (void)call.Fail(QV_IFAIL_OUT_OF_RANGE, 1, 0, "no temperature from %.6g C to %.6g C has this enthalpy",
                               qvr::Celsius(lowest), qvr::Celsius(kHighest));
      break;
    case Given::PV: {
      P = a;
      const double vf = b;
      if (!qvr::PressureHolds(call, 0, P)) return;
      if (vf < 0.0 || vf > 1.0) return (void)call.Fail(QV_IFAIL_OUT_OF_RANGE, 1, 0, "a vapour fraction outside 0 to 1");
      // Rachford-Rice rises with T.
      auto f = [&](double t) { return qvr::RachfordRice(c, n, z, t, P, fractions); };
      auto sign = [&](double t) { return qvr::RachfordRiceSign(c, n, z, t, P, fractions); };
      if (sign(lowest) > 0 || sign(kHighest) < 0)
        return (void)call.Fail(QV_IFAIL_OUT_OF_RANGE, 1, 0, "no temperature from %.6g C to %.6g C has this vapour fraction",
                               qvr::Celsius(lowest), qvr::Celsius(kHighest));
      T = qvr::Bisect(lowest, kHighest, f);
      if (!qvr::RootDetermined(T, lowest, kHighest, kTemperatureDetermined, sign))
        return NotDetermined(call, "temperature", "pressure", kTemperatureDetermined, " (in kelvin)", qvr::Celsius(T), "C");
      if (T >= onePhase)
        return (void)call.Fail(QV_IFAIL_OUT_OF_RANGE, 1, 0,
                               "this vapour fraction would be reached at %.6g C, at or above %.6g C, the critical "
                               "temperature of %s, the highest of the feed's components, from which it forms one phase",
                               qvr::Celsius(T), qvr::Celsius(onePhase), critical->name);
      break;
    }
    case Given::TV: {
      T = qvr::Kelvin(a);
      const double vf = b;
      if (!qvr::VapourPressuresHold(call, 0, T, c, n, z.rounded)) return;
      if (vf < 0.0 || vf > 1.0) return (void)call.Fail(QV_IFAIL_OUT_OF_RANGE, 1, 0, "a vapour fraction outside 0 to 1");
      if (T >= onePhase)
        return (void)call.Fail(QV_IFAIL_OUT_OF_RANGE, 0, 0,
                               "at or above %.6g C, the critical temperature of %s, the highest of the feed's "
                               "components: the feed forms one phase, which no pressure splits",
                               qvr::Celsius(onePhase), critical->name);
      // Rachford-Rice falls with P: bisect on -f over log P.
      auto f = [&](double lp) { return -qvr::RachfordRice(c, n, z, T, std::exp(lp), fractions); };
      auto sign = [&](double p) { return -qvr::RachfordRiceSign(c, n, z, T, p, fractions); };
      if (sign(kLowestPressure) > 0 || sign(kHighestPressure) < 0)
        return (void)call.Fail(QV_IFAIL_OUT_OF_RANGE, 1, 0, "no pressure from 1e-10 bar to 1e6 bar has this vapour fraction");
      P = std::exp(qvr::Bisect(std::log(kLowestPressure), std::log(kHighestPressure), f));
      if (!qvr::RootDetermined(P, kLowestPressure, kHighestPressure, kPressureDetermined, sign))
        return NotDetermined(call, "pressure", "temperature", kPressureDetermined, "", P, "bar");
      break;
    }
  }
  // The PV and TV flashes give the split at the vapour fraction asked for, whatever a K-value a
  // rounding off 1 would make of the temperature or pressure found.
  if (given == Given::TP) s = qvr::FlashTP(c, n, z, T, P);
  if (given == Given::PV || given == Given::TV) s = qvr::SplitAt(c, n, z, T, P, fractions);
  int out = 0;
  if (given == Given::PH || given == Given::PV) call.Set(out++, qvr::Celsius(T));
  if (given == Given::TV) call.Set(out++, P);
  if (given == Given::PH) call.Set(out++, s.beta);
  const int yArg = out;
  for (int i = 0; i < n; ++i) {
    call.SetElement(yArg, i, s.y[i]);
    call.SetElement(yArg + 1, i, s.x[i]);
    call.SetElement(yArg + 2, i, s.x[i]);
  }
  out += 3;
  if (given == Given::TP) call.Set(out++, s.beta);
  call.Set(out++, 0.0);  // LF2: no second liquid
  call.Set(out++, qvr::VapourMixEnthalpy(c, n, s.y, T));
  const double hl = qvr::LiquidMixEnthalpy(c, n, s.x, T);
  call.Set(out++, hl);
  call.Set(out++, hl);
  call.Succeed();
}

}  // namespace

QV_DEFINE_ROUTINE(KX77QB_pdens_mol_liq) { LiquidDensity(call, "4 4 4[]", true); }
QV_DEFINE_ROUTINE(KX77QB_pdens_mol_liqp) { LiquidDensity(call, "4 4 4[] 4 4[] 4", false); }

// Ideal gas: P / (R T); the composition does not enter.
QV_DEFINE_ROUTINE(KX77QB_pdens_mol_vap) {
  if (!call.Begin("4 4 4[]", "4", true)) return;
  const ComponentData* c[qvr::kMaxComponents];
  int n = 0;
  if (!qvr::CallComponents(call, call.Extent(2), c, n)) return;
  const Dual T = qvr::Kelvin(call.Var(0)), P = call.Var(1);
  if (!qvr::TemperatureHolds(call, 0, T.value()) || !qvr::PressureHolds(call, 1, P.value())) return;
  call.Set(0, P / (T * qvr::kGasConstant));
  call.Succeed();
}

QV_DEFINE_ROUTINE(KX77QB_penth_mol_liq) {
  PhaseEnthalpy(call, "4 4 4[]", true, [](const ComponentData& c, const Dual& T) { return qvr::LiquidEnthalpy(c, T); });
}
QV_DEFINE_ROUTINE(KX77QB_penth_mol_liqp) {
  PhaseEnthalpy(call, "4 4 4[] 4 4[] 4", false,
                [](const ComponentData& c, const Dual& T) { return qvr::LiquidEnthalpy(c, T); });
}
QV_DEFINE_ROUTINE(KX77QB_penth_mol_vap) {
  PhaseEnthalpy(call, "4 4 4[]", true, [](const ComponentData& c, const Dual& T) { return qvr::VapourEnthalpy(c, T); });
}

QV_DEFINE_ROUTINE(KX77QB_pkvalues) { KValues(call, "4 4 4[] 4[]", true); }
QV_DEFINE_ROUTINE(KX77QB_pkvaluesp_mol) { KValues(call, "4 4 4[] 4 4[] 4 4[]", false); }

// Mean molecular weight sum(x_i M_i).
QV_DEFINE_ROUTINE(KX77QB_pmolweight) {
  if (!call.Begin("4[]", "4", false)) return;
  const ComponentData* c[qvr::kMaxComponents];
  int n = 0;
  if (!qvr::CallComponents(call, call.Extent(0), c, n)) return;
  double x[qvr::kMaxComponents];
  if (!qvr::Composition(call, 0, n, x)) return;
  double mw = 0.0;
  for (int i = 0; i < n; ++i) mw += x[i] * c[i]->molarWeight;
  call.Set(0, mw);
  call.Succeed();
}

// The molecular weights of the call's components, one output element per component.
QV_DEFINE_ROUTINE(KX77QB_pmolweights) {
  if (!call.Begin("", "4[]", false)) return;
  const ComponentData* c[qvr::kMaxComponents];
  int n = 0;
  if (!qvr::CallComponents(call, -1, c, n)) return;
  for (int i = 0; i < n; ++i) call.SetElement(0, i, c[i]->molarWeight);
  call.Succeed();
}

QV_DEFINE_ROUTINE(KX77QB_ptarvo3kc) { Flash(call, Given::TP, true); }
QV_DEFINE_ROUTINE(KX77QB_ptarvo3p_mol) { Flash(call, Given::TP, false); }
QV_DEFINE_ROUTINE(KX77QB_ptarvo3phkc) { Flash(call, Given::PH, true); }
QV_DEFINE_ROUTINE(KX77QB_ptarvo3php) { Flash(call, Given::PH, false); }
QV_DEFINE_ROUTINE(KX77QB_ptarvo3pvkc) { Flash(call, Given::PV, true); }
QV_DEFINE_ROUTINE(KX77QB_ptarvo3pvp) { Flash(call, Given::PV, false); }
QV_DEFINE_ROUTINE(KX77QB_ptarvo3tvkc) { Flash(call, Given::TV, true); }
QV_DEFINE_ROUTINE(KX77QB_ptarvo3tvp) { Flash(call, Given::TV, false); }

// Equilibrium residuals (Y, X1, EFF, LOCK, T, P, ZMOMC, SFLOWC, SMOMC, VALIDPHASES) ->
// RESID_i = y_i - e_i K_i x_i with e_i = LOCK + (1 - LOCK) EFF_i: a locked (absent) liquid is an
// incipient phase in full equilibrium with the vapour.
QV_DEFINE_ROUTINE(KX77QB_pykxp) {
  if (!call.Begin("4[] 4[] 4[] 4 4 4 4 4[] 4 5", "4[]", false)) return;
  const ComponentData* c[qvr::kMaxComponents];
  int n = 0;
  if (!qvr::CallComponents(call, call.Extent(0), c, n)) return;
  if (call.Extent(1) != n || call.Extent(2) != n) return (void)call.Fail(QV_IFAIL_BAD_EXTENTS);
  const double lock = call.Real(3), T = qvr::Kelvin(call.Real(4)), P = call.Real(5);
  if (!qvr::VapourPressuresHold(call, 4, T, c, n) || !qvr::PressureHolds(call, 5, P)) return;
  for (int i = 0; i < n; ++i) {
    const double e = lock + (1.0 - lock) * call.Element(2, i);
    call.SetElement(0, i, call.Element(0, i) - e * qvr::VapourPressure(*c[i], T) / P * call.Element(1, i));
  }
  call.Succeed();
}
