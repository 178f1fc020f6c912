// Bisection down to two neighbouring numbers, halving the count of doubles between the ends at
// each step: at most 64 steps over any range, a fraction of 1e-300 as well as a temperature.
#pragma once
#include <cstdint>
#include <cstring>

namespace qvr {

// A double's place among all doubles, as an integer: neighbouring numbers are neighbouring
// integers, -0 and +0 share 0, and the order is the numbers' order.
inline std::int64_t OrderedPlace(double x) {
  std::int64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits < 0 ? -(bits & INT64_MAX) : bits;
}

inline double AtOrderedPlace(std::int64_t place) {
  const std::int64_t bits = place < 0 ? (-place) | INT64_MIN : place;
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// Bisection of f, increasing, over [lo, hi] (finite) with f(lo) < 0 <= f(hi): down to two
// neighbouring numbers, of which it returns their mean rounded.
template <class F>
double Bisect(double lo, double hi, F f) {
  std::int64_t a = OrderedPlace(lo), b = OrderedPlace(hi);
  // b - a as unsigned: exact for any b >= a, where the signed difference could overflow.
  for (std::uint64_t apart; (apart = static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a)) > 1;) {
    const std::int64_t mid = a + static_cast<std::int64_t>(apart / 2);
    (f(AtOrderedPlace(mid)) < 0.0 ? a : b) = mid;
  }
  return 0.5 * (AtOrderedPlace(a) + AtOrderedPlace(b));
}

}  // namespace qvr
