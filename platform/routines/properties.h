// Helpers of the property routines: the components of the properties call in progress, and the
// ideal-solution flash over them.
#pragma once
#include "component_table.h"
#include "routine_call.h"

namespace qvr {

constexpr int kMaxComponents = 32;

// The call's components, checked against the extent an array input must have (-1: none) and
// against every array output; false with IFail set when there are none, one is unknown, or an
// extent differs.
bool CallComponents(RoutineCall& call, long long extent, const ComponentData** out, int& n);

// Checks of the correlations' domains, each naming input k (its element 0) when it fails, with
// IFail set: a temperature (K) above absolute zero, a pressure above 0, and a temperature above
// where every component's vapour-pressure equation turns over.
bool TemperatureHolds(RoutineCall& call, int k, double T);
bool PressureHolds(RoutineCall& call, int k, double P);
bool VapourPressuresHold(RoutineCall& call, int k, double T, const ComponentData* const* c, int n);

// The composition of input k (n fractions) by the one rule of the property routines: normalised
// to sum 1, as the flashes take a feed; a negative fraction or a sum that is not positive fails,
// naming the input, with IFail set. The Dual form carries the normalisation into the derivatives.
bool Composition(RoutineCall& call, int k, int n, double* x);
bool Composition(RoutineCall& call, int k, int n, Dual* x);

// Bisection of f, increasing, over [lo, hi] with f(lo) < 0 <= f(hi): down to two neighbouring
// numbers, of which it returns their mean rounded.
template <class F>
double Bisect(double lo, double hi, F f) {
  for (int it = 0; it < 200; ++it) {
    const double mid = 0.5 * (lo + hi);
    double& end = f(mid) < 0.0 ? lo : hi;
    if (end == mid) break;  // no step moves either end any more
    end = mid;
  }
  return 0.5 * (lo + hi);
}

// The temperature (K) from which every component that feed z holds is at or above its critical
// temperature, the highest critical temperature among them; `which` (when given) names that
// component. The ideal model forms one phase there: no vapour-pressure equation holds beyond its
// critical point, and no phase can be told from another.
double OnePhaseTemperature(const ComponentData* const* c, int n, const double* z, const ComponentData** which = nullptr);

// The vapour-liquid split of feed z at (T, P) with K = Psat / P (Rachford-Rice): vapour fraction
// beta and the phase compositions; a subcooled feed gives beta 0 with the incipient vapour, a
// superheated one beta 1 with the incipient liquid. At and above the feed's one-phase temperature
// it is one phase, beta 1 with x = y = z.
struct Split {
  double beta = 0.0;
  double x[kMaxComponents] = {};
  double y[kMaxComponents] = {};
};
Split FlashTP(const ComponentData* const* c, int n, const double* z, double T, double P);
// The Rachford-Rice function of feed z at (T, P) and vapour fraction beta: increasing in T,
// decreasing in P, zero where the split has that vapour fraction.
double RachfordRice(const ComponentData* const* c, int n, const double* z, double T, double P, double beta);
// The phases of feed z at (T, P) and vapour fraction beta, x_i = z_i / (1 + beta (K_i - 1)) and
// y_i = K_i x_i, each normalised: the split where beta solves Rachford-Rice.
Split SplitAt(const ComponentData* const* c, int n, const double* z, double T, double P, double beta);
// Molar enthalpies of the phases of a split, and of the whole.
double VapourMixEnthalpy(const ComponentData* const* c, int n, const double* y, double T);
double LiquidMixEnthalpy(const ComponentData* const* c, int n, const double* x, double T);
double SplitEnthalpy(const ComponentData* const* c, int n, const Split& s, double T);

// The state of feed z at pressure P with molar enthalpy H, its temperature sought from `lowest` to
// `highest` (K): false when neither end brackets H. Along the isobar the feed is liquid up to its
// bubble temperature, two-phase up to its dew temperature (or its one-phase temperature, where
// that comes first) and vapour, or one phase, above; between the two, the state is sought by its
// vapour fraction with the temperature that fraction has. A feed that boils at one temperature
// (one component, or components whose K-values agree) thus takes the vapour fraction of the lever
// rule between its saturated liquid and vapour, and a narrow-boiling one a vapour fraction
// continuous with it.
bool FlashPH(const ComponentData* const* c, int n, const double* z, double P, double H, double lowest, double highest,
             double& T, Split& s);

}  // namespace qvr
