#include "properties.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>

namespace qvr {

namespace {
// Whether a positive double holds all its digits: at least the smallest normal double.
bool Normal(double x) { return x >= std::numeric_limits<double>::min(); }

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
// The fractions read scaled by the power of two that brings the largest into [1, 2) before they
// are summed: the scaling is exact, so a feed gives the fractions of the same feed scaled, and the
// sum of at most kMaxComponents such terms cannot overflow, where that of fractions near the
// largest double would. The derivatives are those by the scaled fractions, scaled back to those
// by the fractions as given only as the routine sets its outputs: a phase whose fractions all lie
// below 2^-1023 has derivatives 2^1023 and more times those of the phase scaled, which the
// fractions' own derivatives scaled up first would have passed as infinities, and so would a
// fraction's derivative where the routine's own output's is a double.
template <class X, class Read>
bool NormalisedComposition(RoutineCall& call, int k, int n, X* x, Read read) {
  double largest = 0.0;
  for (int i = 0; i < n; ++i) {
    x[i] = read(i);
    if (ValueOf(x[i]) < 0.0) return call.Fail(QV_IFAIL_OUT_OF_RANGE, k, i, "a negative mole fraction");
    largest = std::max(largest, ValueOf(x[i]));
  }
  if (!(largest > 0.0)) return call.Fail(QV_IFAIL_OUT_OF_RANGE, k, 0, "mole fractions that sum to 0");
  const int scale = std::ilogb(largest);
  X sum(0.0);
  for (int i = 0; i < n; ++i) sum += x[i] = ScaledVariable(x[i], -scale);
  for (int i = 0; i < n; ++i) x[i] /= sum;
  if constexpr (std::is_same_v<X, Dual>) call.ScaleDerivatives(k, -scale);
  return true;
}
}  // namespace

bool Composition(RoutineCall& call, int k, int n, double* x) {
  return NormalisedComposition(call, k, n, x, [&](int i) { return call.Element(k, i); });
}

bool Composition(RoutineCall& call, int k, int n, Dual* x) {
  return NormalisedComposition(call, k, n, x, [&](int i) { return call.VarElement(k, i); });
}

Feed::Feed(const double* shares, int n) {
  for (int i = 0; i < n; ++i) exact[i] = rounded[i] = shares[i];
}

bool Feed::InDoubles(int i) const { return Normal(rounded[i]) || rounded[i] == exact[i]; }

// The shares that are no normal doubles formed again, each fraction as given over the fractions'
// sum in long double, which holds the sum of any doubles and such a quotient to 64 bits.
bool Composition(RoutineCall& call, int k, int n, Feed& z) {
  if (!Composition(call, k, n, z.rounded)) return false;
  long double sum = 0.0L;
  for (int i = 0; i < n; ++i) sum += call.Element(k, i);
  for (int i = 0; i < n; ++i) {
    double& share = z.rounded[i];
    z.exact[i] = Normal(share) ? share : call.Element(k, i) / sum;
    if (share == 0.0 && z.exact[i] > 0.0L) share = std::numeric_limits<double>::denorm_min();
  }
  return true;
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

PhaseFractions::PhaseFractions(long double v, long double l) : vapour(v), liquid(l) {
  const auto isDouble = [](long double x) {
    const double d = static_cast<double>(x);
    return d == x && (d == 0.0 || d >= std::numeric_limits<double>::min());
  };
  inDoubles = isDouble(v) && isDouble(l);
}

namespace {
// The terms of Rachford-Rice and of the split are formed in doubles where every step of them holds
// its digits, and else in long double, whose range and precision every step holds within the
// flashes' temperatures: a heavy trace's vapour pressure near a light gas's dew point at low
// pressure underflows a double (benzene's at 56.9 K is 7.6e-326 bar), and a trace of the smallest
// positive double over a K-value of that order is a quotient of two numbers of a digit or two.

// Phase fractions f in R, the type the terms are formed in.
template <class R>
struct FractionsIn {
  R vapour, liquid;
  bool exact;  // R holds f as it stands
  explicit FractionsIn(const PhaseFractions& f)
      : vapour(static_cast<R>(f.vapour)), liquid(static_cast<R>(f.liquid)), exact(!std::is_same_v<R, double> || f.inDoubles) {}
};

// A component's K-value Psat / P, from ln Psat, and the denominator l + v K of its terms at phase
// fractions f, in R.
template <class R>
struct Denominator {
  R k, d;
  // Whether it held its digits in R: in long double always; in doubles where the fractions are
  // doubles, K is finite (below 1e-303 bar a vapour pressure over P can pass the largest double,
  // which no long double does), and either the vapour term is 0 (all liquid) and P is a normal
  // number, or Psat and v K are normal numbers. All liquid, a Psat rounded among the subnormal
  // numbers errs by at most 2^-1075, which over a normal P is at most 2^-53 in K, half a unit of
  // 1 in K - 1; over a subnormal P it can be K's every digit. Over such a denominator z / d holds
  // its digits where it is a normal number itself (z is exact), and so does a term z (K - 1) / d
  // to the sum's own rounding: a z (K - 1) rounded among the subnormal numbers errs by at most
  // 2^-1075, and d is at least 2^-54 where K - 1 is inexact (K at least 2^-53, and l + v K at
  // least a half where v is below a half).
  bool holds;
  Denominator(double lnPsat, double P, const FractionsIn<R>& f) {
    const R psat = std::exp(R(lnPsat));
    k = psat / P;
    const R vk = f.vapour * k;
    d = f.liquid + vk;
    if constexpr (std::is_same_v<R, double>)
      holds = f.exact && std::isfinite(k) && (f.vapour == 0.0 ? Normal(P) : Normal(psat) && Normal(vk));
    else
      holds = true;
  }
};

// Share i of feed z in R: in doubles, where the terms are formed so only if it is the share.
template <class R>
R ShareIn(const Feed& z, int i) {
  if constexpr (std::is_same_v<R, double>)
    return z[i];
  else
    return z.exact[i];
}

// The phases of feed z at pressure P and phase fractions f in R: x_i = z_i / (l + v K_i) and
// y_i = K_i x_i, each normalised into s; false, leaving s as it was, where a step of them lost its
// digits. y_i is formed from each K-value relative to the largest of the feed's (lnPsat, largest),
// K_i / K_max: far below a feed's bubble point every K-value underflows in doubles, and the
// incipient vapour still has the composition of their ratios, which long double holds at every
// temperature the flashes seek. The ratio is of the K-values the denominators hold, so that at the
// dew end, where x_i = z_i / (v K_i), y_i is z_i / (v K_max) to a few roundings: the vapour is the
// feed, as a ratio formed apart from K_i, exp(ln Psat_i - ln Psat_max), would not make it by as
// much as the rounding of that difference, 1e-15 of it where the vapour pressures lie e^26 apart.
template <class R>
bool PhasesIn(int n, const Feed& z, const double* lnPsat, double largest, double P, const PhaseFractions& fractions,
              Split& s) {
  constexpr bool inDoubles = std::is_same_v<R, double>;
  const FractionsIn<R> f(fractions);
  R x[kMaxComponents], y[kMaxComponents];
  R sx = 0.0, sy = 0.0;
  const Denominator<R> most(largest, P, f);
  if (inDoubles && !(most.holds && Normal(most.k))) return false;
  for (int i = 0; i < n; ++i) {
    x[i] = y[i] = 0.0;
    if (!(z[i] > 0.0)) continue;  // absent from both phases
    if (inDoubles && !z.InDoubles(i)) return false;
    const Denominator<R> den(lnPsat[i], P, f);
    const R ratio = den.k / most.k;
    x[i] = ShareIn<R>(z, i) / den.d;
    y[i] = ratio * x[i];
    if (inDoubles && !(den.holds && Normal(den.k) && Normal(x[i]) && Normal(ratio) && Normal(y[i]))) return false;
    sx += x[i];
    sy += y[i];
  }
  // At the single-phase ends the incipient phase is normalised.
  for (int i = 0; i < n; ++i) {
    s.x[i] = static_cast<double>(sx > 0.0 ? x[i] / sx : x[i]);
    s.y[i] = static_cast<double>(sy > 0.0 ? y[i] / sy : y[i]);
  }
  return true;
}
}  // namespace

double RachfordRice(const ComponentData* const* c, int n, const Feed& z, double T, double P, PhaseFractions f,
                    double& magnitude) {
  const FractionsIn<double> inDoubles(f);
  double sum = 0.0;
  magnitude = 0.0;
  for (int i = 0; i < n; ++i) {
    if (!(z[i] > 0.0)) continue;
    const double lnPsat = LogVapourPressure(*c[i], T);
    // z (K - 1) / (l + v K).
    const Denominator<double> den(lnPsat, P, inDoubles);
    double term;
    if (den.holds && z.InDoubles(i)) {
      term = z[i] * (den.k - 1.0) / den.d;
    } else {
      const Denominator<long double> wide(lnPsat, P, FractionsIn<long double>(f));
      term = static_cast<double>(z.exact[i] * (wide.k - 1.0L) / wide.d);
    }
    sum += term;
    magnitude += std::fabs(term);
  }
  return sum;
}

double RachfordRice(const ComponentData* const* c, int n, const Feed& z, double T, double P, PhaseFractions f) {
  double magnitude;
  return RachfordRice(c, n, z, T, P, f, magnitude);
}

int RachfordRiceSign(const ComponentData* const* c, int n, const Feed& z, double T, double P, PhaseFractions f) {
  // A term in doubles is its K-value's to within 5 roundings of itself (K - 1, v K, l + v K, the
  // product by z and the quotient), and one formed in long double to within one, its rounding to a
  // double; adding the terms of the feed's m components rounds m - 1 times, each by at most the
  // rounding of the sum of their magnitudes. Where the sum as formed lies beyond (m + 4) 2^-53 times
  // that sum, its sign is the exact sum's of those K-values. (A K-value's own rounding, in Antoine's
  // equation, exp and the quotient by P, moves the root by a few parts in 1e16 of itself.)
  const int held = static_cast<int>(std::count_if(z.rounded, z.rounded + n, [](double share) { return share > 0.0; }));
  const double roundings = (held + 4) * std::numeric_limits<double>::epsilon() / 2;
  double magnitude;
  const double sum = RachfordRice(c, n, z, T, P, f, magnitude);
  // A term past the largest double gives the sum its sign: one of z / (l + v K) with l 0 and K far
  // below 1 at the dew end, or v 0 and K far above 1 at the bubble end, or v or l a subnormal
  // number, while the terms of the other sign are each within z / l or z / v, the larger fraction.
  if (std::isinf(sum)) return sum > 0.0 ? 1 : -1;
  const double bound = roundings * magnitude;
  return sum > bound ? 1 : sum < -bound ? -1 : 0;
}

Split SplitAt(const ComponentData* const* c, int n, const Feed& z, double T, double P, PhaseFractions f) {
  double lnPsat[kMaxComponents];
  double largest = -HUGE_VAL;
  for (int i = 0; i < n; ++i) {
    if (!(z[i] > 0.0)) continue;
    lnPsat[i] = LogVapourPressure(*c[i], T);
    largest = std::max(largest, lnPsat[i]);
  }
  Split s;
  s.beta = static_cast<double>(f.vapour);
  s.liquid = static_cast<double>(f.liquid);
  if (!PhasesIn<double>(n, z, lnPsat, largest, P, f, s)) PhasesIn<long double>(n, z, lnPsat, largest, P, f, s);
  return s;
}

namespace {
// The smaller phase's fraction where g, increasing in it, crosses 0 from lo to hi: by the doubles
// between them, and where the two neighbours it narrows them to lie below the normal doubles, by
// the long doubles between those, which hold such a fraction to 64 bits.
template <class G>
long double SmallerFraction(long double lo, long double hi, G g) {
  // The doubles at or outside the ends: the ends themselves where they are doubles.
  const double below = static_cast<double>(lo), above = static_cast<double>(hi);
  const auto [a, b] = BisectToNeighbours(below <= lo ? below : std::nextafter(below, -HUGE_VAL),
                                         above >= hi ? above : std::nextafter(above, HUGE_VAL), g);
  if (b >= std::numeric_limits<double>::min()) return 0.5 * (a + b);
  return BisectLong(std::max<long double>(a, lo), std::min<long double>(b, hi), g);
}

// Bisection of g, increasing in the vapour fraction, from lo to hi with g(lo) < 0 <= g(hi), in the
// fraction of the smaller phase: in the vapour fraction up to a half, in the liquid fraction from a
// half on.
template <class G>
PhaseFractions BisectFractions(PhaseFractions lo, PhaseFractions hi, G g) {
  const PhaseFractions half = PhaseFractions::Vapour(0.5);
  if (lo.vapour < half.vapour && half.vapour < hi.vapour) (g(half) < 0.0 ? lo : hi) = half;
  if (hi.vapour <= half.vapour)
    return PhaseFractions::Vapour(SmallerFraction(lo.vapour, hi.vapour, [&](long double v) { return g(PhaseFractions::Vapour(v)); }));
  return PhaseFractions::Liquid(SmallerFraction(hi.liquid, lo.liquid, [&](long double l) { return -g(PhaseFractions::Liquid(l)); }));
}

// The phase fractions where Rachford-Rice vanishes at (T, P), clipped to all liquid and all vapour.
PhaseFractions SplitFractions(const ComponentData* const* c, int n, const Feed& z, double T, double P) {
  const PhaseFractions liquid = PhaseFractions::Vapour(0.0), vapour = PhaseFractions::Liquid(0.0);
  if (RachfordRice(c, n, z, T, P, liquid) <= 0.0) return liquid;
  if (RachfordRice(c, n, z, T, P, vapour) >= 0.0) return vapour;
  return BisectFractions(liquid, vapour, [&](PhaseFractions f) { return -RachfordRice(c, n, z, T, P, f); });
}
}  // namespace

Split FlashTP(const ComponentData* const* c, int n, const Feed& z, double T, double P) {
  if (T >= OnePhaseTemperature(c, n, z.rounded)) {
    Split s;
    s.beta = 1.0;
    s.liquid = 0.0;
    for (int i = 0; i < n; ++i) s.x[i] = s.y[i] = static_cast<double>(z.exact[i]);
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

namespace {
// A state's own enthalpy as the flash gives it, by its vapour fraction VF alone, VF HV + (1 - VF) HL,
// less H (excess), and the sum of the magnitudes of its two terms (scale), which bounds what their
// rounding can make of it.
struct Balance {
  double excess, scale;
  // The excess in units in the last place of the scale.
  double Ulps() const { return std::fabs(excess) / (std::nextafter(scale, HUGE_VAL) - scale); }
};
Balance EnergyBalance(const ComponentData* const* c, int n, const Split& s, double T, double H) {
  const double vapour = s.beta * VapourMixEnthalpy(c, n, s.y, T), liquid = (1.0 - s.beta) * LiquidMixEnthalpy(c, n, s.x, T);
  return {vapour + liquid - H, std::fabs(vapour) + std::fabs(liquid)};
}

// The two-phase state s of feed z at (T, P) and phase fractions f that a search for enthalpy H
// found, its temperature or its fractions told only as finely as their own steps: put on its own
// energy balance where it lies off it by more than a few units in the last place (Balance), by
// Newton's steps, each taken only where it comes closer. The slopes are differences.
// - Along the isobar, by temperature, the state at each the TP flash's split, from which a state
//   of the same enthalpy lies a fraction of a unit in the last place of T away where the split's
//   fractions hardly move with the temperature: Rachford-Rice's sum cannot be told from 0 over a
//   stretch about its root at the fractions a search by them found (7e-9 K of 117 K for nitrogen
//   and toluene at 1e-5 bar), while the enthalpy fixes the temperature through the phases' heat
//   capacities.
// - Then, where the fractions move fast with the temperature, as near the dew or bubble end far
//   below 1e-5 bar, and a unit in the last place of T moves the enthalpy by thousands of units of
//   it: by the smaller phase's fraction at that T, each such state standing as a split where
//   Rachford-Rice's root in temperature at its fractions lies within a unit in the last place of T
//   (RachfordRiceSign at T's neighbours): the split at a temperature within T's rounding. Where
//   the state lies off its balance by more than its rounding lets it (4 units of its terms, what a
//   unit in the last place of T moves its own enthalpy by, its phases as they are, and what one of
//   its vapour fraction does), a step whose fraction has its root beyond those neighbours is taken,
//   as a double, at the temperature next to that root, up to a few units of T away, where that
//   comes closer: the K-values as formed change in steps of about a unit of T, so that the TP
//   flash's splits at T and at a neighbour of it can have the same fractions, and a fraction between
//   theirs and the next its root a unit or two beyond (nitrogen and ethanol at 1e-16 bar were left
//   9 times that rounding off, a unit of T moving their vapour fraction by tens of units of it).
//   Else the step stands at the double nearest its fraction, on the way from the state's own, that
//   the split at T has: where the fractions hardly move with the temperature, the step by the slope
//   can pass all of those (ethanol and air at 1e-5 bar were left 1.18 times that rounding off).
void OntoEnergyBalance(const ComponentData* const* c, int n, const Feed& z, double P, double H, double onePhase,
                       PhaseFractions f, double& T, Split& s) {
  constexpr double kFew = 4.0;  // units in the last place the balance may lie off by and stand
  struct State {
    double T;
    PhaseFractions f;
    Split split;
    Balance balance;
  };
  const auto at = [&](double t, PhaseFractions g) {
    const Split split = SplitAt(c, n, z, t, P, g);
    return State{t, g, split, EnergyBalance(c, n, split, t, H)};
  };
  State now{T, f, s, EnergyBalance(c, n, s, T, H)};
  if (!(now.balance.Ulps() > kFew)) return;
  // Newton's steps on x from the state now, position(now), each to the state standing(x) gives for
  // the step's x, where one stands there, taken while they come closer to the balance.
  const auto newton = [&](auto x, auto stateAt, auto standing, auto position) {
    using X = decltype(x);
    const X h = x * X(1.0 / (1 << 20));
    const double slope = (stateAt(x + h).balance.excess - now.balance.excess) / static_cast<double>(h);
    if (!std::isfinite(slope) || slope == 0.0) return;
    for (int step = 0; step < 3 && now.balance.Ulps() > 1.0; ++step) {
      const std::optional<State> next = standing(x - static_cast<X>(now.balance.excess / slope));
      if (!next || !(next->balance.Ulps() < now.balance.Ulps())) return;
      now = *next;
      x = position(now);
    }
  };
  const auto splitAt = [&](double t) { return at(t, SplitFractions(c, n, z, t, P)); };
  newton(
      now.T, splitAt, [&](double t) { return t < onePhase ? std::optional<State>(splitAt(t)) : std::nullopt; },
      [](const State& state) { return state.T; });
  if (now.balance.Ulps() > kFew && now.f.vapour > 0.0L && now.f.liquid > 0.0L) {
    const bool vapourSmaller = now.f.vapour <= now.f.liquid;
    const auto fractions = [&](long double g) { return vapourSmaller ? PhaseFractions::Vapour(g) : PhaseFractions::Liquid(g); };
    const auto smaller = [&](const State& state) { return vapourSmaller ? state.f.vapour : state.f.liquid; };
    // Whether the split at t has the smaller phase's fraction g: Rachford-Rice's root in temperature
    // at those fractions lies within a unit in the last place of t, or cannot be told there.
    const auto splitHas = [&](double t, long double g) {
      return g > 0.0L && g <= 0.5L && RachfordRiceSign(c, n, z, std::nextafter(t, -HUGE_VAL), P, fractions(g)) <= 0 &&
             RachfordRiceSign(c, n, z, std::nextafter(t, HUGE_VAL), P, fractions(g)) >= 0;
    };
    // What rounding lets the state's own enthalpy lie off H by: 4 units in the last place of its
    // terms' magnitudes, what a unit in the last place of its temperature moves it by, its phases
    // as they are, and what one of its vapour fraction does, |HV - HL| times that unit.
    const auto rounding = [&](const State& state) {
      const Split& split = state.split;
      const auto own = [&](double t) {
        return split.beta * VapourMixEnthalpy(c, n, split.y, t) + (1.0 - split.beta) * LiquidMixEnthalpy(c, n, split.x, t);
      };
      double temperature = 0.0;
      for (const double next : {std::nextafter(state.T, -HUGE_VAL), std::nextafter(state.T, HUGE_VAL)})
        temperature = std::max(temperature, std::fabs(own(next) - own(state.T)));
      const double beta = split.beta;
      const double fraction = std::max(std::nextafter(beta, HUGE_VAL) - beta, beta - std::nextafter(beta, -HUGE_VAL));
      const double hv = VapourMixEnthalpy(c, n, split.y, state.T), hl = LiquidMixEnthalpy(c, n, split.x, state.T);
      const double scale = state.balance.scale;
      return kFew * (std::nextafter(scale, HUGE_VAL) - scale) + temperature + std::fabs(hv - hl) * fraction;
    };
    constexpr int kNear = 8;  // units in the last place of t that a step's temperature is sought over
    const auto standing = [&](long double step) -> std::optional<State> {
      if (!(step > 0.0L && step <= 0.5L)) return std::nullopt;
      const double t = now.T;
      if (splitHas(t, step)) return at(t, fractions(step));
      // A state within its rounding stands as it is.
      if (!(std::fabs(now.balance.excess) > rounding(now))) return std::nullopt;
      // Else the step's fraction as a double, as the state gives it, at the temperature next to its
      // root within kNear units of t, where that comes closer.
      const double g = static_cast<double>(step);
      if (!Normal(g)) return std::nullopt;
      const int side = RachfordRiceSign(c, n, z, std::nextafter(t, HUGE_VAL), P, fractions(g)) < 0 ? 1 : -1;
      for (int k = 1; k <= kNear; ++k) {
        const double near = AtOrderedPlace(OrderedPlace(t) + side * k);
        if (!(near < onePhase)) break;
        if (!splitHas(near, g)) continue;
        const State there = at(near, fractions(g));
        if (there.balance.Ulps() < now.balance.Ulps()) return there;
        break;
      }
      // Else, at t, the double nearest g on the way from now's fraction that the split at t has.
      const double from = static_cast<double>(smaller(now));
      if (from != smaller(now) || !splitHas(t, from)) return std::nullopt;
      const bool up = from < g;
      const auto [below, above] =
          BisectToNeighbours(up ? from : g, up ? g : from, [&](double x) { return splitHas(t, x) == up ? -1.0 : 1.0; });
      return at(t, fractions(up ? below : above));
    };
    newton(smaller(now), [&](long double g) { return at(now.T, fractions(g)); }, standing, smaller);
  }
  T = now.T;
  s = now.split;
}
}  // namespace

bool FlashPH(const ComponentData* const* c, int n, const Feed& z, double P, double H, double lowest, double highest,
             double& T, Split& s) {
  auto excess = [&](double t) { return SplitEnthalpy(c, n, FlashTP(c, n, z, t, P), t) - H; };
  if (excess(lowest) > 0.0 || excess(highest) < 0.0) return false;
  // A stretch of one phase, sought by temperature: the state there is the stretch's own phase, never
  // the TP flash's reading of a temperature at the stretch's end, where a K-value a rounding above
  // or below 1 would turn a saturated liquid into vapour or back.
  const double onePhase = OnePhaseTemperature(c, n, z.rounded);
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
  // Whether the temperature split(f) found is the one the fractions f have, to 1e-9 of itself
  // (RootDetermined): where the split's vapour fraction hardly moves with the temperature, a unit
  // in the last place of it moves the temperature by more, and Rachford-Rice's sum cannot be told
  // from 0 over a stretch about its root. A light gas beside a heavy component splits so at a vapour
  // fraction of the gas's share from about 3e-7 bar down, and below about 1e-16 bar at the share
  // to every digit over tens of kelvin, while the enthalpy still fixes the temperature through the
  // phases' heat capacities. Within the default bounds (1e-5 bar and up), every such temperature is
  // told to 1.2e-10 of itself or better.
  constexpr double kDetermined = 1e-9;
  auto determined = [&](PhaseFractions f) {
    return !(bubble < dew) ||
           RootDetermined(t, bubble, dew, kDetermined, [&](double at) { return RachfordRiceSign(c, n, z, at, P, f); });
  };
  // The two-phase stretch sought by the fraction of its smaller phase; false where a temperature
  // that search rests on is not determined by its fractions.
  auto byFractions = [&] {
    // At or below the saturated liquid's enthalpy the feed is liquid; where it boils already at the
    // lowest temperature, that end's split is the state.
    const Split first = split(boiled);
    if (!determined(boiled)) return false;
    if (H <= SplitEnthalpy(c, n, first, t)) {
      if (boiled.vapour == 0.0) return byTemperature(lowest, bubble, liquidOrOnePhase);
      T = t;
      s = first;
      return true;
    }
    // At or above the saturated vapour's, vapour, or one phase past the one-phase temperature;
    // where the split ends at the highest temperature still wet, that end's split is the state.
    const Split last = split(dried);
    if (!determined(dried)) return false;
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
    if (!determined(f)) return false;
    OntoEnergyBalance(c, n, z, P, H, onePhase, f, T, s);
    return true;
  };
  // Else the isobar sought by temperature, the two-phase stretch by the TP flash's split at each,
  // whose vapour fraction is right to 1e-13 at every pressure: its enthalpy rises with the
  // temperature by the phases' heat capacities and more.
  // The fractions of the state it gave last, where that is two-phase.
  std::optional<PhaseFractions> twoPhase;
  auto isobar = [&](double at) {
    twoPhase.reset();
    if (at < bubble) return liquidOrOnePhase(at);
    if (at > dew || at >= onePhase) return vapourOrOnePhase(at);
    twoPhase = SplitFractions(c, n, z, at, P);
    return SplitAt(c, n, z, at, P, *twoPhase);
  };
  if (byFractions()) return true;
  byTemperature(lowest, highest, isobar);
  if (twoPhase) OntoEnergyBalance(c, n, z, P, H, onePhase, *twoPhase, T, s);
  return true;
}

}  // namespace qvr
