// The wall area of one dished head of a lying vessel below a level, by a surface integral worked
// apart from the routine's: over the head's projection on its rim plane, in polar coordinates.
#pragma once
#include <algorithm>
#include <cmath>

namespace qvtest {

// One head, half the spheroid x^2/a^2 + (y^2 + z^2)/R^2 = 1 (x >= 0, z vertical from -R to R),
// wetted up to a level h above its lowest point (0 <= h <= 2R). Over the disc y^2 + z^2 <= R^2 the
// surface x(rho) has the area element g(rho) = sqrt(1 + (a/R)^2 u^2 / (1 - u^2)), u = rho/R, and
// the circle of radius rho lies below z = c = h - R over the angle pi + 2 asin(c/rho) (all of it
// when rho <= c, none when rho <= -c). Substitutions make each part's integrand smooth at both
// ends, and Simpson's rule takes it.
inline double LyingHeadWettedArea(double R, double a, double h) {
  constexpr double kPi = 3.14159265358979323846;
  const double c = h - R, k = a / R, inner = std::fabs(c);
  auto simpson = [](auto f, double lo, double hi) {
    constexpr int n = 4000;
    const double step = (hi - lo) / n;
    double s = f(lo) + f(hi);
    for (int i = 1; i < n; ++i) s += f(lo + i * step) * (i % 2 ? 4 : 2);
    return s * step / 3;
  };
  // The inner disc, of radius |c|, lies wholly below or wholly above the level; with rho = R sin(t)
  // its integrand g(rho) rho drho = R^2 sqrt(cos^2 t + k^2 sin^2 t) sin(t) dt is smooth.
  const double disc =
      c > 0 ? simpson([&](double t) { return R * R * std::sqrt(std::cos(t) * std::cos(t) + k * k * std::sin(t) * std::sin(t)) *
                                             std::sin(t) * 2 * kPi; },
                      0.0, std::asin(std::min(1.0, inner / R)))
            : 0.0;
  const double ring = simpson(
      [&](double phi) {
        const double s = std::sin(phi);
        const double rho = inner + (R - inner) * s * s;
        const double angle = rho > 0 ? kPi + 2 * std::asin(std::clamp(c / rho, -1.0, 1.0)) : kPi;
        // g(rho) drho / dphi, the 1/cos(phi) of g's 1/sqrt(R - rho) against the cos(phi) of drho.
        const double u = rho / R;
        const double gd = std::sqrt(1 - u * u + k * k * u * u) / std::sqrt(1 + u) * 2 * s * std::sqrt((R - inner) * R);
        return gd * rho * angle;
      },
      0.0, kPi / 2);
  return disc + ring;
}

}  // namespace qvtest
