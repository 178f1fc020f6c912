// Bisection down to two neighbouring numbers, halving the count of numbers between the ends at
// each step: at most 64 steps over any range of doubles (78 of long doubles), a fraction of 1e-300
// as well as a temperature.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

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

// Bisection of f, increasing, over [lo, hi] (finite) with f(lo) < 0 <= f(hi): the two
// neighbouring numbers a < b it narrows them to, f(a) < 0 <= f(b).
template <class F>
std::pair<double, double> BisectToNeighbours(double lo, double hi, F f) {
  std::int64_t a = OrderedPlace(lo), b = OrderedPlace(hi);
  // b - a as unsigned: exact for any b >= a, where the signed difference could overflow.
  for (std::uint64_t apart; (apart = static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a)) > 1;) {
    const std::int64_t mid = a + static_cast<std::int64_t>(apart / 2);
    (f(AtOrderedPlace(mid)) < 0.0 ? a : b) = mid;
  }
  return {AtOrderedPlace(a), AtOrderedPlace(b)};
}

// The same, returning the mean of the two neighbours, rounded.
template <class F>
double Bisect(double lo, double hi, F f) {
  const auto [a, b] = BisectToNeighbours(lo, hi, f);
  return 0.5 * (a + b);
}

// The same over the long doubles from lo to hi, 0 <= lo <= hi, by their places (x86's 80-bit
// format: a 15-bit exponent and a 64-bit significand whose integer bit is explicit, 0 below the
// normal numbers): at most 78 steps, down to neighbouring long doubles.
static_assert(std::numeric_limits<long double>::digits == 64 && std::numeric_limits<long double>::max_exponent == 16384,
              "the x87 extended format");
using LongPlace = unsigned __int128;
inline LongPlace OrderedPlaceLong(long double x) {
  std::uint64_t significand;
  std::uint16_t exponent;
  unsigned char bytes[sizeof x];
  std::memcpy(bytes, &x, sizeof x);
  std::memcpy(&significand, bytes, sizeof significand);
  std::memcpy(&exponent, bytes + sizeof significand, sizeof exponent);
  return (static_cast<LongPlace>(exponent & 0x7fff) << 63) | (significand & INT64_MAX);
}
inline long double AtOrderedPlaceLong(LongPlace place) {
  const std::uint16_t exponent = static_cast<std::uint16_t>(place >> 63);
  const std::uint64_t significand = (static_cast<std::uint64_t>(place) & INT64_MAX) | (exponent ? 1ull << 63 : 0);
  unsigned char bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &significand, sizeof significand);
  std::memcpy(bytes + sizeof significand, &exponent, sizeof exponent);
  long double x;
  std::memcpy(&x, bytes, sizeof x);
  return x;
}
template <class F>
long double BisectLong(long double lo, long double hi, F f) {
  LongPlace a = OrderedPlaceLong(lo), b = OrderedPlaceLong(hi);
  while (b - a > 1) {
    const LongPlace mid = a + (b - a) / 2;
    (f(AtOrderedPlaceLong(mid)) < 0.0 ? a : b) = mid;
  }
  return 0.5L * (AtOrderedPlaceLong(a) + AtOrderedPlaceLong(b));
}

}  // namespace qvr
