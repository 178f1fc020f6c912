#include "properties.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qvr {

namespace {
// Fails the call naming the component, its first 80 bytes when longer (never cutting a UTF-8
// character), and the components that have data.
bool UnknownComponent(RoutineCall& call, const char* name) {
  constexpr std::size_t kShown = 80;
  std::size_t shown = std::strlen(name);
  const bool cut = shown > kShown;
  if (cut)
    for (shown = kShown; shown > 0 && (static_cast<unsigned char>(name[shown]) & 0xC0) == 0x80;) --shown;
  char known[160];
  ComponentNames(known, sizeof known);
  return call.Fail(QV_IFAIL_UNKNOWN_COMPONENT, -1, 0, "no property data for component %.*s%s; the components with data: %s",
                   static_cast<int>(shown), name, cut ? "..." : "", known);
}
}  // namespace

bool CallComponents(RoutineCall& call, long long extent, const ComponentData** out, int& n) {
  n = QV_PropertiesComponentCount();
  if (n <= 0) return call.Fail(QV_IFAIL_NO_COMPONENTS);
  if (n > kMaxComponents)
    return call.Fail(QV_IFAIL_BAD_EXTENTS, -1, 0, "%d components; the property routines take at most %d", n, kMaxComponents);
  if ((extent >= 0 && extent != n) || !call.OutputArraysHave(n)) return call.Fail(QV_IFAIL_BAD_EXTENTS);
  for (int i = 0; i < n; ++i) {
    out[i] = FindComponent(QV_PropertiesComponent(i));
    if (!out[i]) return UnknownComponent(call, QV_PropertiesComponent(i));
  }
  return true;
}

bool TemperatureHolds(RoutineCall& call, int k, double T) {
  if (T > 0.0) return true;
  return call.Fail(QV_IFAIL_OUT_OF_RANGE, k, 0, "at or below absolute zero (-273.15 C)");
}

bool PressureHolds(RoutineCall& call, int k, double P) {
  if (P > 0.0) return true;
  return call.Fail(QV_IFAIL_OUT_OF_RANGE, k, 0, "a pressure of 0 bar or below");
}

bool VapourPressuresHold(RoutineCall& call, int k, double T, const ComponentData* const* c, int n, const double* z) {
  for (int i = 0; i < n; ++i)
    if ((!z || z[i] > 0.0) && !(T > VapourPressurePole(*c[i])))
      return call.Fail(QV_IFAIL_OUT_OF_RANGE, k, 0, "at or below %.6g C, where the vapour-pressure equation of %s turns over",
                       Celsius(VapourPressurePole(*c[i])), c[i]->name);
  return true;
}

double LowestFlashTemperature(const ComponentData* const* c, int n, const double* z) {
  double lowest = 20.0;
  for (int i = 0; i < n; ++i)
    if (z[i] > 0.0) lowest = std::max(lowest, VapourPressurePole(*c[i]) + 1.0);
  return lowest;
}

namespace {
template <class X, class Read>
bool NormalisedComposition(RoutineCall& call, int k, int n, X* x, Read read) {
  X sum(0.0);
  for (int i = 0; i < n; ++i) {
    x[i] = read(i);
    if (ValueOf(x[i]) < 0.0) return call.Fail(QV_IFAIL_OUT_OF_RANGE, k, i, "a negative mole fraction");
    sum += x[i];
  }
  if (!(ValueOf(sum) > 0.0)) return call.Fail(QV_IFAIL_OUT_OF_RANGE, k, 0, "mole fractions that sum to 0");
  for (int i = 0; i < n; ++i) x[i] /= sum;
  return true;
}
}  // namespace

bool Composition(RoutineCall& call, int k, int n, double* x) {
  return NormalisedComposition(call, k, n, x, [&](int i) { return call.Element(k, i); });
}

bool Composition(RoutineCall& call, int k, int n, Dual* x) {
  return NormalisedComposition(call, k, n, x, [&](int i) { return call.VarElement(k, i); });
}

double OnePhaseTemperature(const ComponentData* const* c, int n, const double* z, const ComponentData** which) {
  double t = 0.0;
  const ComponentData* highest = nullptr;
  for (int i = 0; i < n; ++i) {
    if (z[i] > 0.0 && c[i]->criticalTemperature > t) {
      t = c[i]->criticalTemperature;
      highest = c[i];
    }
  }
  if (which) *which = highest;
  return t;
}

double RachfordRice(const ComponentData* const* c, int n, const double* z, double T, double P, PhaseFractions f) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    if (!(z[i] > 0.0)) continue;
    const double k = VapourPressure(*c[i], T) / P;
    sum += z[i] * (k - 1.0) / (f.liquid + f.vapour * k);
  }
  return sum;
}

Split SplitAt(const ComponentData* const* c, int n, const double* z, double T, double P, PhaseFractions f) {
  // y_i is K_i x_i normalised, formed from each vapour pressure relative to the largest of the
  // feed's: far below a feed's bubble point every K-value underflows to 0, and the incipient vapour
  // still has the composition of its ratios.
  double lnPsat[kMaxComponents];
  double largest = -HUGE_VAL;
  for (int i = 0; i < n; ++i) {
    if (!(z[i] > 0.0)) continue;
    lnPsat[i] = LogVapourPressure(*c[i], T);
    largest = std::max(largest, lnPsat[i]);
  }
  Split s;
  s.beta = f.vapour;
  s.liquid = f.liquid;
  double sx = 0.0, sy = 0.0;
  for (int i = 0; i < n; ++i) {
    if (!(z[i] > 0.0)) continue;  // absent from both phases
    const double k = std::exp(lnPsat[i]) / P;
    s.x[i] = z[i] / (f.liquid + f.vapour * k);
    s.y[i] = std::exp(lnPsat[i] - largest) * s.x[i];
    sx += s.x[i];
    sy += s.y[i];
  }
  // At the single-phase ends the incipient phase is normalised.
  for (int i = 0; i < n; ++i) {
    if (sx > 0.0) s.x[i] /= sx;
    if (sy > 0.0) s.y[i] /= sy;
  }
  return s;
}

namespace {
// Bisection of g, increasing in the vapour fraction, from lo to hi with g(lo) < 0 <= g(hi), in the
// fraction of the smaller phase: in the vapour fraction up to a half, in the liquid fraction from a
// half on, each down to neighbouring numbers.
template <class G>
PhaseFractions BisectFractions(PhaseFractions lo, PhaseFractions hi, G g) {
  const PhaseFractions half = PhaseFractions::Vapour(0.5);
  if (lo.vapour < half.vapour && half.vapour < hi.vapour) (g(half) < 0.0 ? lo : hi) = half;
  if (hi.vapour <= half.vapour)
    return PhaseFractions::Vapour(Bisect(lo.vapour, hi.vapour, [&](double v) { return g(PhaseFractions::Vapour(v)); }));
  return PhaseFractions::Liquid(Bisect(hi.liquid, lo.liquid, [&](double l) { return -g(PhaseFractions::Liquid(l)); }));
}

// The phase fractions where Rachford-Rice vanishes at (T, P), clipped to all liquid and all vapour.
PhaseFractions SplitFractions(const ComponentData* const* c, int n, const double* z, double T, double P) {
  const PhaseFractions liquid = PhaseFractions::Vapour(0.0), vapour = PhaseFractions::Liquid(0.0);
  if (RachfordRice(c, n, z, T, P, liquid) <= 0.0) return liquid;
  if (RachfordRice(c, n, z, T, P, vapour) >= 0.0) return vapour;
  return BisectFractions(liquid, vapour, [&](PhaseFractions f) { return -RachfordRice(c, n, z, T, P, f); });
}
}  // namespace

Split FlashTP(const ComponentData* const* c, int n, const double* z, double T, double P) {
  if (T >= OnePhaseTemperature(c, n, z)) {
    Split s;
    s.beta = 1.0;
    s.liquid = 0.0;
    for (int i = 0; i < n; ++i) s.x[i] = s.y[i] = z[i];
    return s;
  }
  return SplitAt(c, n, z, T, P, SplitFractions(c, n, z, T, P));
}

double VapourMixEnthalpy(const ComponentData* const* c, int n, const double* y, double T) {
  double h = 0.0;
  for (int i = 0; i < n; ++i) h += y[i] * VapourEnthalpy(*c[i], T);
  return h;
}

double LiquidMixEnthalpy(const ComponentData* const* c, int n, const double* x, double T) {
  double h = 0.0;
  for (int i = 0; i < n; ++i) h += x[i] * LiquidEnthalpy(*c[i], T);
  return h;
}

double SplitEnthalpy(const ComponentData* const* c, int n, const Split& s, double T) {
  return s.beta * VapourMixEnthalpy(c, n, s.y, T) + s.liquid * LiquidMixEnthalpy(c, n, s.x, T);
}

bool FlashPH(const ComponentData* const* c, int n, const double* z, double P, double H, double lowest, double highest,
             double& T, Split& s) {
  auto excess = [&](double t) { return SplitEnthalpy(c, n, FlashTP(c, n, z, t, P), t) - H; };
  if (excess(lowest) > 0.0 || excess(highest) < 0.0) return false;
  // A stretch of one phase, sought by temperature: the state there is the stretch's own phase, never
  // the TP flash's reading of a temperature at the stretch's end, where a K-value a rounding above
  // or below 1 would turn a saturated liquid into vapour or back.
  const double onePhase = OnePhaseTemperature(c, n, z);
  auto byTemperature = [&](double lo, double hi, auto phase) {
    T = Bisect(lo, hi, [&](double t) { return SplitEnthalpy(c, n, phase(t), t) - H; });
    s = phase(T);
    return true;
  };
  const PhaseFractions liquid = PhaseFractions::Vapour(0.0), vapour = PhaseFractions::Liquid(0.0);
  auto liquidOrOnePhase = [&](double t) { return t < onePhase ? SplitAt(c, n, z, t, P, liquid) : FlashTP(c, n, z, t, P); };
  auto vapourOrOnePhase = [&](double t) { return t < onePhase ? SplitAt(c, n, z, t, P, vapour) : FlashTP(c, n, z, t, P); };
  auto rachfordRice = [&](PhaseFractions f) { return [&, f](double t) { return RachfordRice(c, n, z, t, P, f); }; };
  // No two phases in range: the feed is liquid up to where it forms one phase (its enthalpy runs on
  // there: every heat of vaporization is 0 from its critical temperature on), or one phase all along.
  const double top = std::min(highest, onePhase);
  if (!(top > lowest) || RachfordRice(c, n, z, top, P, liquid) <= 0.0)
    return byTemperature(lowest, highest, liquidOrOnePhase);
  // The two-phase stretch from the bubble temperature (or the lowest, where the feed boils below
  // it) to the dew temperature (or the one-phase temperature, where the split ends short of it),
  // with their phase fractions.
  double bubble = lowest;
  PhaseFractions boiled = liquid;
  if (RachfordRice(c, n, z, lowest, P, liquid) >= 0.0)
    boiled = SplitFractions(c, n, z, lowest, P);
  else
    bubble = Bisect(lowest, top, rachfordRice(liquid));
  double dew = top;
  PhaseFractions dried = vapour;
  if (RachfordRice(c, n, z, top, P, vapour) < 0.0)
    dried = SplitFractions(c, n, z, top, P);
  else
    dew = Bisect(bubble, top, rachfordRice(vapour));
  // The state at phase fractions f, at the temperature where the split has them: one temperature
  // for every f where bubble and dew temperatures coincide.
  double t = 0.0;
  auto split = [&](PhaseFractions f) {
    t = bubble < dew ? Bisect(bubble, dew, rachfordRice(f)) : bubble;
    return SplitAt(c, n, z, t, P, f);
  };
  // At or below the saturated liquid's enthalpy the feed is liquid; where it boils already at the
  // lowest temperature, that end's split is the state.
  const Split first = split(boiled);
  if (H <= SplitEnthalpy(c, n, first, t)) {
    if (boiled.vapour == 0.0) return byTemperature(lowest, bubble, liquidOrOnePhase);
    T = t;
    s = first;
    return true;
  }
  // At or above the saturated vapour's, vapour, or one phase past the one-phase temperature; where
  // the split ends at the highest temperature still wet, that end's split is the state.
  const Split last = split(dried);
  if (H >= SplitEnthalpy(c, n, last, t)) {
    if (dew < highest) return byTemperature(dew, highest, vapourOrOnePhase);
    T = t;
    s = last;
    return true;
  }
  const PhaseFractions f = BisectFractions(boiled, dried, [&](PhaseFractions at) {
    const Split state = split(at);
    return SplitEnthalpy(c, n, state, t) - H;
  });
  s = split(f);
  T = t;
  return true;
}

}  // namespace qvr
