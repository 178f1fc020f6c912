// The built-in component data of the property routines, found by name ignoring case, and the
// ideal-solution property model over it.
//
// Units: T in K, P in bar, molar enthalpies in GJ/kmol (ideal gas at 298.15 K is 0, liquids lie a
// constant heat of vaporization below), molar densities in kmol/m3, molar weights in kg/kmol.
// Vapour pressures from Antoine's equation log10(Psat / bar) = A - B / (T + C).
#pragma once
#include <cmath>

#include "dual.h"

namespace qvr {

struct ComponentData {
  const char* name;
  double molarWeight;     // kg/kmol
  double antoineA, antoineB, antoineC;
  double cpVapour;        // ideal-gas heat capacity, kJ/(kmol K)
  double cpLiquid;        // kJ/(kmol K)
  double heatOfVaporization;  // kJ/kmol
  double liquidDensity;   // kmol/m3
};

// The component of that name, or null.
const ComponentData* FindComponent(const char* name);

constexpr double kGasConstant = 0.08314462618;  // m3 bar / (kmol K)
constexpr double kReferenceT = 298.15;          // K

template <class T>
T VapourPressure(const ComponentData& c, const T& t) {
  return exp((T(c.antoineA) - T(c.antoineB) / (t + c.antoineC)) * std::log(10.0));
}

template <class T>
T VapourEnthalpy(const ComponentData& c, const T& t) {
  return (t - kReferenceT) * (c.cpVapour * 1e-6);
}

template <class T>
T LiquidEnthalpy(const ComponentData& c, const T& t) {
  return (t - kReferenceT) * (c.cpLiquid * 1e-6) - c.heatOfVaporization * 1e-6;
}

}  // namespace qvr
