// The step and the difference quotient of a one-sided finite difference inside a variable's
// bounds. Pure functions of doubles, shared by the Jacobian of every procedure class.
#pragma once
#include <cmath>

namespace qvproc {

constexpr double kBaseStep = 1e-06;
// Steps scale with |x| above this; quotients of steps above it need no overflow guard.
constexpr double kStepScaleThreshold = 1.0;
// The largest derivative a quotient gives, a little below the largest finite double.
constexpr double kDerivativeClamp = 1.79769313486231e+308;
// Quotients below this are within the clamp by far more than the rounding of a quotient.
constexpr double kQuotientSurelyInside = 1e300;

struct DifferenceStep {
  double h;     // the signed step, xp - x
  double xp;    // the perturbed value, within [lo, hi] whenever the bounds allow
  bool pinned;  // h is zero: the bounds leave no room to move
};

// Up by 1e-06, scaled by |x| when |x| > 1; reversed when x + h leaves the inclusive bounds; and
// when x - h leaves them too, to the bound farther from x (the upper one when both are as far).
// Only that last step can be zero: the others are at least 1e-06 long.
inline DifferenceStep StepWithin(double x, double lo, double hi) {
  double h = kBaseStep;
  if (std::fabs(x) > kStepScaleThreshold) h = kBaseStep * std::fabs(x);
  const double up = x + h;
  if (!(up < lo || up > hi)) return {h, up, false};
  const double down = x - h;
  if (!(down < lo || down > hi)) return {-h, down, false};
  const double above = hi - x;
  const double below = x - lo;
  if (above >= below) return {above, hi, above == 0.0};
  return {-below, lo, below == 0.0};
}

// The residual's derivative -d/h for an output change d over the step h. A quotient that would
// pass the clamp (or a d that is not a number) gives the clamp, negative when h and d have the
// same sign (zero counting as positive). A zero step has no quotient: callers never divide by it.
inline double ResidualQuotient(double d, double h) {
  // A quotient well inside the clamp needs no other look: d is a number, and |d| <= |h| * clamp
  // holds whatever the rounding of either side.
  const double q = -d / h;
  if (std::fabs(q) < kQuotientSurelyInside) return q;
  if (std::fabs(h) > kStepScaleThreshold) return q;
  if (std::fabs(d) <= std::fabs(h) * kDerivativeClamp) return q;
  return (h < 0) == (d < 0) ? -kDerivativeClamp : kDerivativeClamp;
}

}  // namespace qvproc
