// The built-in component data of the property routines, found by name ignoring case, and the
// ideal-solution property model over it.
//
// The routines read and write the models' units: temperatures in C, pressures in bar, molar
// enthalpies in GJ/kmol, molar densities in kmol/m3, molar weights in kg/kmol. The correlations
// here work in kelvin: a routine turns its temperatures into kelvin with Kelvin() as it reads them,
// and back with Celsius() as it writes them, so that derivatives carry through the conversion.
//
// Correlations (T in K):
//   vapour pressure, Antoine's equation log10(Psat / bar) = A - B / (T + C), which holds above
//   T = -C, where it turns over;
//   ideal-gas enthalpy hV(T) = cpV (T - 298.15): the ideal gas at 298.15 K is the reference 0;
//   heat of vaporization by Watson's law, anchored at the measured normal boiling point Tb:
//   dH(T) = dH(Tb) ((Tc - T) / (Tc - Tb))^0.38 below the critical temperature Tc, 0 from it on;
//   liquid enthalpy hL(T) = hV(T) - dH(T), never above the vapour's.
#pragma once
#include <cmath>
#include <cstddef>

#include "dual.h"

namespace qvr {

struct ComponentData {
  const char* name;
  double molarWeight;         // kg/kmol
  double antoineA, antoineB, antoineC;
  double cpVapour;            // ideal-gas heat capacity, kJ/(kmol K)
  double heatOfVaporization;  // kJ/kmol, at the normal boiling point
  double normalBoilingPoint;  // K, at 1.01325 bar
  double criticalTemperature; // K
  double liquidDensity;       // kmol/m3
};

// The component of that name, or null.
const ComponentData* FindComponent(const char* name);

// The names of the components that have data, in the table's order ("WATER, TOLUENE, ..."),
// written into out of size bytes, cut to fit.
void ComponentNames(char* out, std::size_t size);

constexpr double kGasConstant = 0.08314462618;  // m3 bar / (kmol K)
constexpr double kReferenceT = 298.15;          // K
constexpr double kCelsiusZero = 273.15;         // K

template <class T>
T Kelvin(const T& celsius) {
  return celsius + kCelsiusZero;
}
template <class T>
T Celsius(const T& kelvin) {
  return kelvin - kCelsiusZero;
}

// The temperature (K) at and below which the component's vapour-pressure equation turns over.
inline double VapourPressurePole(const ComponentData& c) { return -c.antoineC; }

// ln(Psat / bar), finite at every temperature above the pole, where Psat itself underflows to 0
// long before (water's below 50.7 K).
template <class T>
T LogVapourPressure(const ComponentData& c, const T& t) {
  return (T(c.antoineA) - T(c.antoineB) / (t + c.antoineC)) * std::log(10.0);
}

template <class T>
T VapourPressure(const ComponentData& c, const T& t) {
  return exp(LogVapourPressure(c, t));
}

template <class T>
T VapourEnthalpy(const ComponentData& c, const T& t) {
  return (t - kReferenceT) * (c.cpVapour * 1e-6);
}

// GJ/kmol.
template <class T>
T HeatOfVaporization(const ComponentData& c, const T& t) {
  if (!(ValueOf(t) < c.criticalTemperature)) return T(0.0);
  constexpr double kWatsonExponent = 0.38;
  return pow((T(c.criticalTemperature) - t) / (c.criticalTemperature - c.normalBoilingPoint), kWatsonExponent) *
         (c.heatOfVaporization * 1e-6);
}

template <class T>
T LiquidEnthalpy(const ComponentData& c, const T& t) {
  return VapourEnthalpy(c, t) - HeatOfVaporization(c, t);
}

}  // namespace qvr
