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

// The vapour-liquid split of feed z at (T, P) with K = Psat / P (Rachford-Rice): vapour fraction
// beta and the phase compositions; a subcooled feed gives beta 0 with the incipient vapour, a
// superheated one beta 1 with the incipient liquid.
struct Split {
  double beta = 0.0;
  double x[kMaxComponents] = {};
  double y[kMaxComponents] = {};
};
Split FlashTP(const ComponentData* const* c, int n, const double* z, double T, double P);
// The Rachford-Rice function of feed z at (T, P) and vapour fraction beta: increasing in T,
// decreasing in P, zero where the split has that vapour fraction.
double RachfordRice(const ComponentData* const* c, int n, const double* z, double T, double P, double beta);
// Molar enthalpies of the phases of a split.
double VapourMixEnthalpy(const ComponentData* const* c, int n, const double* y, double T);
double LiquidMixEnthalpy(const ComponentData* const* c, int n, const double* x, double T);

}  // namespace qvr
