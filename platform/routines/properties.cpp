#include "properties.h"

#include <cmath>

namespace qvr {

bool CallComponents(RoutineCall& call, long long extent, const ComponentData** out, int& n) {
  n = QV_PropertiesComponentCount();
  if (n <= 0) return call.Fail(QV_IFAIL_NO_COMPONENTS);
  if (n > kMaxComponents)
    return call.Fail(QV_IFAIL_BAD_EXTENTS, -1, 0, "%d components; the property routines take at most %d", n, kMaxComponents);
  if ((extent >= 0 && extent != n) || !call.OutputArraysHave(n)) return call.Fail(QV_IFAIL_BAD_EXTENTS);
  for (int i = 0; i < n; ++i) {
    out[i] = FindComponent(QV_PropertiesComponent(i));
    if (!out[i]) return call.Fail(QV_IFAIL_UNKNOWN_COMPONENT, -1, 0, "no property data for component %s", QV_PropertiesComponent(i));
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

bool VapourPressuresHold(RoutineCall& call, int k, double T, const ComponentData* const* c, int n) {
  for (int i = 0; i < n; ++i)
    if (!(T > VapourPressurePole(*c[i])))
      return call.Fail(QV_IFAIL_OUT_OF_RANGE, k, 0, "at or below %.6g C, where the vapour-pressure equation of %s turns over",
                       Celsius(VapourPressurePole(*c[i])), c[i]->name);
  return true;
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

double RachfordRice(const ComponentData* const* c, int n, const double* z, double T, double P, double beta) {
  double f = 0.0;
  for (int i = 0; i < n; ++i) {
    const double k = VapourPressure(*c[i], T) / P;
    f += z[i] * (k - 1.0) / (1.0 + beta * (k - 1.0));
  }
  return f;
}

Split FlashTP(const ComponentData* const* c, int n, const double* z, double T, double P) {
  Split s;
  double k[kMaxComponents];
  for (int i = 0; i < n; ++i) k[i] = VapourPressure(*c[i], T) / P;
  if (RachfordRice(c, n, z, T, P, 0.0) <= 0.0) {
    s.beta = 0.0;
  } else if (RachfordRice(c, n, z, T, P, 1.0) >= 0.0) {
    s.beta = 1.0;
  } else {
    double lo = 0.0, hi = 1.0;
    for (int it = 0; it < 100; ++it) {
      const double mid = 0.5 * (lo + hi);
      (RachfordRice(c, n, z, T, P, mid) > 0.0 ? lo : hi) = mid;
    }
    s.beta = 0.5 * (lo + hi);
  }
  double sx = 0.0, sy = 0.0;
  for (int i = 0; i < n; ++i) {
    s.x[i] = z[i] / (1.0 + s.beta * (k[i] - 1.0));
    s.y[i] = k[i] * s.x[i];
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

}  // namespace qvr
