// Helpers of the property routines: the components of the properties call in progress, and the
// ideal-solution flash over them.
#pragma once
#include "bisect.h"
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
// where the vapour-pressure equation of every component turns over, or of every component that
// feed z holds, where z is given: a component absent from a feed takes no part in its flash.
bool TemperatureHolds(RoutineCall& call, int k, double T);
bool PressureHolds(RoutineCall& call, int k, double P);
bool VapourPressuresHold(RoutineCall& call, int k, double T, const ComponentData* const* c, int n,
                         const double* z = nullptr);

// The lowest temperature (K) the flashes of feed z seek: 20 K, or 1 K above where the
// vapour-pressure equation of a component that the feed holds turns over.
double LowestFlashTemperature(const ComponentData* const* c, int n, const double* z);

// The composition of input k (n fractions) by the one rule of the property routines: normalised
// to sum 1, as the flashes take a feed; a negative fraction or a sum that is not positive fails,
// naming the input, with IFail set. Fractions whose sum passes the largest double are the same
// fractions scaled: they give the composition of the same feed scaled by a power of two, exactly.
// The Dual form carries the normalisation into the derivatives.
bool Composition(RoutineCall& call, int k, int n, double* x);
bool Composition(RoutineCall& call, int k, int n, Dual* x);

// A feed as the flashes take it, normalised by Composition: each share as the double nearest it,
// and to 64 bits in long double. A share above 0 that falls below the normal doubles in the
// normalising (a fraction of 5e-324 in a feed that sums to 2, or of 1e-20 beside 1e308) thus
// takes part with its own value, and it is never 0 among the doubles, at the least the smallest
// positive double there, so that rounded[i] > 0 tells the components the feed holds.
struct Feed {
  Feed() = default;
  // Shares that are doubles, each its own value.
  Feed(const double* shares, int n);
  double operator[](int i) const { return rounded[i]; }
  // Whether rounded[i] is the share itself: 0, a normal double (the share as the flashes have
  // always taken it, the quotient in doubles), or the subnormal double the share is.
  bool InDoubles(int i) const;
  double rounded[kMaxComponents] = {};
  long double exact[kMaxComponents] = {};  // to 64 bits; rounded[i] itself where that is normal
};
bool Composition(RoutineCall& call, int k, int n, Feed& z);

// The temperature (K) from which every component that feed z holds is at or above its critical
// temperature, the highest critical temperature among them; `which` (when given) names that
// component. The ideal model forms one phase there: no vapour-pressure equation holds beyond its
// critical point, and no phase can be told from another.
double OnePhaseTemperature(const ComponentData* const* c, int n, const double* z, const ComponentData** which = nullptr);

// The vapour and liquid fractions of a split, each to its own precision: the smaller is held as
// given and the larger as 1 less it, a double. A liquid of 1e-20 of the feed thus keeps its digits,
// where a vapour fraction of 1 - 1e-20 rounds to 1; and a smaller fraction below the normal
// doubles, which a trace of a subnormal number of the feed can have and a double holds to a digit
// or two, is held in long double, as the searches find it.
struct PhaseFractions {
  PhaseFractions(long double vapour = 0.0L, long double liquid = 1.0L);
  static PhaseFractions Vapour(long double v) { return {v, 1.0 - static_cast<double>(v)}; }
  static PhaseFractions Liquid(long double l) { return {1.0 - static_cast<double>(l), l}; }
  long double vapour, liquid;
  bool inDoubles;  // each is 0 or a normal double, as the flashes' arithmetic in doubles takes them
};

// The vapour-liquid split of feed z at (T, P) with K = Psat / P (Rachford-Rice): the vapour and
// liquid fractions and the phase compositions; a subcooled feed gives vapour fraction 0 with the
// incipient vapour, a superheated one vapour fraction 1 with the incipient liquid. At and above
// the feed's one-phase temperature it is one phase, vapour fraction 1 with x = y = z. A component
// the feed does not hold is in neither phase, and its K-value is never formed.
struct Split {
  double beta = 0.0;    // vapour fraction
  double liquid = 1.0;  // liquid fraction, 1 - beta to its own precision
  double x[kMaxComponents] = {};
  double y[kMaxComponents] = {};
};
Split FlashTP(const ComponentData* const* c, int n, const Feed& z, double T, double P);
// The Rachford-Rice function of feed z at (T, P) and phase fractions f, the sum of
// z_i (K_i - 1) / (f.liquid + f.vapour K_i) over the components the feed holds: increasing in T,
// decreasing in P and in the vapour fraction, zero where the split has those fractions. The
// denominator is a sum of two terms of one sign: it neither cancels near a vapour fraction of 1
// nor rounds to 0 where a K-value is far below 1, and it is K_i itself at the dew end. A term is
// formed in doubles where each of its steps holds its digits, and else in long double: where a
// vapour pressure, a K-value or v K_i lies below the normal doubles, or the fractions do, or where
// the feed's share is no double (Feed::InDoubles).
double RachfordRice(const ComponentData* const* c, int n, const Feed& z, double T, double P, PhaseFractions f);
// The same, with the sum of its terms' magnitudes, the scale of its rounding, in `magnitude`.
double RachfordRice(const ComponentData* const* c, int n, const Feed& z, double T, double P, PhaseFractions f,
                    double& magnitude);
// The sign of Rachford-Rice's sum at (T, P, f) as the rounding of its terms lets it be told: 1 or
// -1 where the sum as formed lies beyond (m + 4) 2^-53 times the sum of its m terms' magnitudes,
// what the terms' forming and adding can make of it, so that its sign is the exact sum's of those
// K-values; 0 where it lies within, and cannot be told from 0.
int RachfordRiceSign(const ComponentData* const* c, int n, const Feed& z, double T, double P, PhaseFractions f);

// The one rule by which a flash tells whether its answer x is determined at the rounding of its
// inputs: x, where a search from `lowest` to `highest` ended on the root of a sum that rises with
// x, is the root's to within `tolerance` of itself where the sum is told below 0 at
// x (1 - tolerance) and above 0 at x (1 + tolerance); sign(x') gives the sign the sum is told to
// have there (RachfordRiceSign), 0 where it cannot be told. A side beyond the search's range is not
// looked at: the search found no root there. Where the parts of Rachford-Rice's terms that set its
// root fall below the terms' rounding, the sum cannot be told from 0 over a stretch about the root,
// and the answer found is the rounding's: a light gas's term and a heavy component's come to 1 and
// -1 at a vapour fraction equal to the gas's share of the feed as the pressure falls far below
// 1e-5 bar, where what sets the root is about K of the heavy component and 1 / K of the gas, and a
// unit in the last place of the vapour fraction moves the temperature by as much as the stretch
// the sum cannot tell, or somewhat less.
template <class Sign>
bool RootDetermined(double x, double lowest, double highest, double tolerance, Sign sign) {
  const double below = x * (1.0 - tolerance), above = x * (1.0 + tolerance);
  return (below < lowest || sign(below) < 0) && (above > highest || sign(above) > 0);
}
// The phases of feed z at (T, P) and phase fractions f, x_i = z_i / (f.liquid + f.vapour K_i) and
// y_i = K_i x_i, each normalised: the split where f solves Rachford-Rice. Formed in long double
// where a step in doubles would lose digits, as Rachford-Rice's terms are, and where x_i, y_i or a
// vapour pressure relative to the largest is below the normal doubles before normalising: a trace
// of the smallest positive double in the feed, or one whose share is no double, gives the
// incipient liquid of Raoult's law.
Split SplitAt(const ComponentData* const* c, int n, const Feed& z, double T, double P, PhaseFractions f);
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
// continuous with it. The fraction sought is the smaller phase's, so that the last 1e-12 of liquid
// before the dew point, over which a feed with a trace of a heavy component may warm by tens of
// kelvin, is resolved as finely as the first; below the normal doubles, where a subnormal trace
// leaves a liquid of that order over kelvins, it is sought among the long doubles. Where the
// vapour fraction does not determine the temperatures this path rests on (RootDetermined), as
// where a light gas and a heavy component split at the gas's share far below 1e-5 bar, the whole
// isobar is sought by temperature instead, the two-phase stretch by the TP flash's split.
bool FlashPH(const ComponentData* const* c, int n, const Feed& z, double P, double H, double lowest, double highest,
             double& T, Split& s);

}  // namespace qvr
