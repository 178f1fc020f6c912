// A vessel's liquid volume and wetted area near empty and near full, with their derivatives,
// against series and quadratures worked apart from the routines' closed forms. A lying vessel's
// keep their relative accuracy down to a level of 1e-12 D and up to 1e-12 D below the top, and grow
// with the level everywhere inside the vessel; a standing one's with dished heads keep theirs from
// its bottom crown down to 1e-12 D and below its top crown. A standing one, flat heads included, is
// whole at its top with the slopes from below, and whole and level past it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "routine_call_fixture.h"

namespace {

using namespace qvtest;
constexpr double kPi = 3.14159265358979323846;

// A quantity at a level and its derivative by the level.
struct Sloped {
  double value, slope;
};

// The circular segment of radius R and height e: the integral of its width 2 sqrt(y (2R - y)) over
// y from 0 to e, by the binomial series of sqrt(1 - y / 2R).
Sloped Segment(double R, double e) {
  const double x = e / (2 * R);
  double sum = 0.0, binomial = 1.0, power = 1.0;  // C(1/2, k), (-x)^k
  for (int k = 0; k < 40; ++k) {
    sum += binomial * power / (k + 1.5);
    binomial *= (0.5 - k) / (k + 1);
    power *= -x;
  }
  return {2 * std::sqrt(2 * R) * e * std::sqrt(e) * sum, 2 * std::sqrt(e * (2 * R - e))};
}

// Half the angle the wetted arc of the shell spans, acos(1 - e / R) = 2 asin(s) with
// s = sqrt(e / 2R), by the series of asin.
Sloped HalfAngle(double R, double e) {
  const double s = std::sqrt(e / (2 * R));
  double sum = 0.0, coefficient = 1.0, power = s;
  for (int n = 0; n < 40; ++n) {
    sum += coefficient * power;
    coefficient *= (2.0 * n + 1) * (2.0 * n + 1) / (2.0 * (n + 1) * (2 * n + 3));
    power *= s * s;
  }
  return {2 * sum, 1 / std::sqrt(e * (2 * R - e))};
}

// One dished head x^2/a^2 + (y^2 + z^2)/R^2 = 1 (x >= 0, z up) wetted to e above its lowest point,
// as the graph z(x, y) of its lower half over the horizontal plane. With X = x R / a the head is a
// sphere of radius R, and in polar coordinates (r, phi) of (X, y) its area below the level is
//   (a/R) * integral over phi in (-pi/2, pi/2), r^2 from 0 to rho^2 = e (2R - e), of
//   sqrt((R^2 + (m - 1) r^2) / (R^2 - r^2)) d(r^2) / 2,   m - 1 = (R^2/a^2 - 1) cos^2 phi.
// The integrand is the product of the binomial series of sqrt(1 + (m - 1) t) and 1 / sqrt(1 - t),
// t = r^2 / R^2, and the mean of cos^(2j) phi over the half turn is (2j - 1)!! / (2j)!!.
Sloped DishedHead(double R, double a, double e) {
  const double w = e * (2 * R - e) / (R * R), growth = R * R / (a * a) - 1;
  constexpr int kTerms = 40;
  double half[kTerms], odd[kTerms];  // C(1/2, j); (2j - 1)!! / (2j)!!
  half[0] = odd[0] = 1.0;
  for (int j = 1; j < kTerms; ++j) {
    half[j] = half[j - 1] * (1.5 - j) / j;
    odd[j] = odd[j - 1] * (2.0 * j - 1) / (2.0 * j);
  }
  double area = 0.0, slope = 0.0, power = 1.0;  // power w^n
  for (int n = 0; n < kTerms; ++n) {
    double mean = 0.0, g = 1.0;  // growth^j
    for (int j = 0; j <= n; ++j, g *= growth) mean += half[j] * g * odd[j] * odd[n - j];
    slope += mean * power;
    power *= w;
    area += mean * power / (n + 1);
  }
  const double scale = a / R * R * R / 2 * kPi;
  return {scale * area, scale * slope * 2 * (R - e) / (R * R)};
}

enum class Head { Flat, Elliptical, Hemispherical };

struct Vessel {
  const char* head;
  Head shape;
  double L, D;
  double Depth() const { return shape == Head::Flat ? 0.0 : shape == Head::Elliptical ? D / 4 : D / 2; }
  double R() const { return D / 2; }
  // The wall area of one head, whole.
  double HeadArea() const {
    const double R = this->R(), a = Depth();
    if (shape == Head::Flat) return kPi * R * R;
    if (shape == Head::Hemispherical) return 2 * kPi * R * R;
    const double eps = std::sqrt(1 - a * a / (R * R));  // half the oblate spheroid of semi-axes R, R, a
    return kPi * R * R * (1 + a * a / (R * R) / eps * std::atanh(eps));
  }
  double Volume() const { return kPi * R() * R() * L + 4 * kPi / 3 * R() * R() * Depth(); }
  double Wetted() const { return kPi * D * L + 2 * HeadArea(); }

  // Liquid volume and wetted area below a level e in the lower half.
  Sloped LowVolume(double e) const {
    const double R = this->R(), a = Depth();
    const Sloped segment = Segment(R, e);
    return {segment.value * L + a / R * kPi * e * e * (3 * R - e) / 3, segment.slope * L + a / R * kPi * e * (2 * R - e)};
  }
  Sloped LowWetted(double e) const {
    const Sloped angle = HalfAngle(R(), e);
    const Sloped head = shape == Head::Flat ? Segment(R(), e) : DishedHead(R(), Depth(), e);
    return {D * angle.value * L + 2 * head.value, D * angle.slope * L + 2 * head.slope};
  }
};

void PrintTo(const Vessel& v, std::ostream* os) { *os << v.head << " heads, L = " << v.L << ", D = " << v.D; }

const Vessel kVessels[] = {
    {"Flat", Head::Flat, 4.0, 1.5},
    {"Elliptical", Head::Elliptical, 4.0, 1.5},
    {"Hemispherical", Head::Hemispherical, 4.0, 1.5},
};

// The routine's value at level h with its derivatives by h, L and D.
struct Answer {
  double value, dh, dL, dD;
};

Answer Call(const char* entry, const Vessel& v, double h, const char* orientation = "Horizontal") {
  const Result r = CallRoutine(Routine("Quillet", entry), {Real(h), Real(v.L), Real(v.D), Str(orientation), Str(v.head)},
                               {-1}, 4);
  EXPECT_EQ(r.ifail, 0) << entry << " at " << h;
  if (r.ifail != 0) return {NAN, NAN, NAN, NAN};
  return {r.outputs[0], r.derivatives[0], r.derivatives[1], r.derivatives[2]};
}

class LyingVesselTest : public ::testing::TestWithParam<Vessel> {};

// Ten levels from 1e-12 D to 1e-3 D above the bottom, and as far below the top (the part above the
// level is then the series' part, by the vessel's symmetry). The volume is homogeneous of degree 3
// in (h, L, D) and the area of degree 2, so h d/dh + L d/dL + D d/dD gives 3 or 2 times the value.
TEST_P(LyingVesselTest, NearBothEndsAgreesWithTheSeries) {
  const Vessel& v = GetParam();
  struct Quantity {
    const char* entry;
    int degree;
    double whole;
    Sloped (Vessel::*low)(double) const;
  };
  for (const Quantity& q : {Quantity{"KX77QB_plevves", 3, v.Volume(), &Vessel::LowVolume},
                            Quantity{"KX77QB_pwetareaves", 2, v.Wetted(), &Vessel::LowWetted}}) {
    for (int p = -12; p <= -3; ++p) {
      for (const bool nearFull : {false, true}) {
        const double h = nearFull ? v.D - v.D * std::pow(10.0, p) : v.D * std::pow(10.0, p);
        const double e = nearFull ? v.D - h : h;  // exact
        const Sloped low = (v.*q.low)(e);
        const Sloped want = nearFull ? Sloped{q.whole - low.value, low.slope} : low;
        SCOPED_TRACE(std::string(q.entry) + (nearFull ? " at D - " : " at ") + std::to_string(e / v.D) + " D");
        const Answer got = Call(q.entry, v, h);
        EXPECT_NEAR(got.value, want.value, 1e-10 * want.value);
        EXPECT_NEAR(got.dh, want.slope, 1e-10 * want.slope);
        EXPECT_GT(got.dh, 0.0);
        const double euler = h * got.dh + v.L * got.dL + v.D * got.dD;
        EXPECT_NEAR(euler, q.degree * got.value,
                    1e-10 * (std::fabs(h * got.dh) + std::fabs(v.L * got.dL) + std::fabs(v.D * got.dD)));
      }
    }
  }
}

// The volume and the wetted area grow with the level at every level inside the vessel: levels
// spaced by factors of 2 from 1e-15 D up to the middle, as many down from the top, and evenly
// between.
TEST_P(LyingVesselTest, GrowsWithTheLevelEverywhereInside) {
  const Vessel& v = GetParam();
  std::vector<double> levels;
  for (double f = 1e-15; f < 0.5; f *= 2) levels.insert(levels.end(), {f * v.D, v.D - f * v.D});
  for (int i = 1; i < 100; ++i) levels.push_back(v.D * i / 100);
  for (const char* entry : {"KX77QB_plevves", "KX77QB_pwetareaves"}) {
    for (const double h : levels) {
      const Answer got = Call(entry, v, h);
      EXPECT_GT(got.value, 0.0) << entry << " at " << h;
      EXPECT_GT(got.dh, 0.0) << entry << " at " << h;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Heads, LyingVesselTest, ::testing::ValuesIn(kVessels),
                         [](const ::testing::TestParamInfo<Vessel>& i) { return std::string(i.param.head); });

// ---- Standing ------------------------------------------------------------------------------------

// The cap of a dished head, half the spheroid of semi-axes R, R (across) and a (along the axis),
// from its crown to the depth y: its volume pi R^2 y^2 (3a - y) / (3 a^2), and its wall area, the
// integral of the zone's circumference 2 pi R sqrt(1 + k^2 z^2) (k^2 = (R^2 - a^2) / a^4, z from the
// rim plane) over the depth t = a - z from 0 to y, by 16-point Gauss-Legendre in long double: the
// integrand is smooth and nearly constant over so thin a cap.
Sloped CapVolume(long double R, long double a, long double y) {
  const long double pi = kPi;
  return {static_cast<double>(pi * R * R * y * y * (3 * a - y) / (3 * a * a)),
          static_cast<double>(pi * R * R * y * (2 * a - y) / (a * a))};
}

Sloped CapArea(long double R, long double a, long double y) {
  static const long double kNodes[8] = {0.0950125098376374401853L, 0.2816035507792589132305L, 0.4580167776572273863424L,
                                        0.6178762444026437484467L, 0.7554044083550030338951L, 0.8656312023878317438805L,
                                        0.9445750230732325760779L, 0.9894009349916499325962L};
  static const long double kWeights[8] = {0.1894506104550684962854L, 0.1826034150449235888668L, 0.1691565193950025381893L,
                                          0.1495959888165767320815L, 0.1246289712555338720525L, 0.0951585116824927848099L,
                                          0.0622535239386478928628L, 0.0271524594117540948518L};
  const long double pi = kPi, k2 = (R * R - a * a) / (a * a * a * a);
  const auto circumference = [&](long double t) { return 2 * pi * R * std::sqrt(1 + k2 * (a - t) * (a - t)); };
  long double sum = 0;
  for (int i = 0; i < 8; ++i)
    sum += kWeights[i] * (circumference(y / 2 * (1 + kNodes[i])) + circumference(y / 2 * (1 - kNodes[i])));
  return {static_cast<double>(sum * y / 2), static_cast<double>(circumference(y))};
}

const Vessel kStanding[] = {
    {"Elliptical", Head::Elliptical, 4.0, 1.5},
    {"Hemispherical", Head::Hemispherical, 4.0, 1.5},
    {"Elliptical", Head::Elliptical, 10.0, 0.3},  // a long one: L + 2a = 10.15 rounds
    {"Hemispherical", Head::Hemispherical, 10.0, 0.3},
};

class StandingVesselTest : public ::testing::TestWithParam<Vessel> {};

// Ten levels from 1e-12 D to 1e-3 D above the bottom crown, and as far below the top crown (the
// part above the level is then a cap, whose depth the test takes exactly from L + 2a - h in long
// double): value and slope within 1e-10 of the caps', and Euler's relation for the homogeneous
// volume (degree 3) and area (degree 2) over h, L and D.
TEST_P(StandingVesselTest, NearBothCrownsAgreesWithTheCaps) {
  const Vessel& v = GetParam();
  const long double R = v.R(), a = v.Depth();
  const double top = v.L + 2 * v.Depth();
  struct Quantity {
    const char* entry;
    int degree;
    double whole;
    Sloped (*cap)(long double, long double, long double);
  };
  for (const Quantity& q : {Quantity{"KX77QB_plevves", 3, v.Volume(), &CapVolume},
                            Quantity{"KX77QB_pwetareaves", 2, v.Wetted(), &CapArea}}) {
    for (int p = -12; p <= -3; ++p) {
      for (const bool nearFull : {false, true}) {
        const double h = nearFull ? top - v.D * std::pow(10.0, p) : v.D * std::pow(10.0, p);
        const long double y = nearFull ? (static_cast<long double>(v.L) + 2 * a) - h : h;
        const Sloped cap = q.cap(R, a, y);
        const Sloped want = nearFull ? Sloped{q.whole - cap.value, cap.slope} : cap;
        SCOPED_TRACE(std::string(q.entry) + (nearFull ? " at the top less " : " at ") + std::to_string(v.D * std::pow(10.0, p)));
        const Answer got = Call(q.entry, v, h, "Vertical");
        EXPECT_NEAR(got.value, want.value, 1e-10 * want.value);
        EXPECT_NEAR(got.dh, want.slope, 1e-10 * want.slope);
        const double euler = h * got.dh + v.L * got.dL + v.D * got.dD;
        EXPECT_NEAR(euler, q.degree * got.value,
                    1e-10 * (std::fabs(h * got.dh) + std::fabs(v.L * got.dL) + std::fabs(v.D * got.dD)));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Heads, StandingVesselTest, ::testing::ValuesIn(kStanding),
                         [](const ::testing::TestParamInfo<Vessel>& i) {
                           return std::string(i.param.head) + (i.param.D < 1 ? "Long" : "");
                         });

// The standing vessels with their flat ones, whose lid is wetted once the liquid reaches it.
const Vessel kStandingTops[] = {
    {"Flat", Head::Flat, 4.0, 1.5},
    {"Flat", Head::Flat, 10.0, 0.3},
    {"Elliptical", Head::Elliptical, 4.0, 1.5},
    {"Hemispherical", Head::Hemispherical, 4.0, 1.5},
    {"Elliptical", Head::Elliptical, 10.0, 0.3},
    {"Hemispherical", Head::Hemispherical, 10.0, 0.3},
};

class StandingTopTest : public ::testing::TestWithParam<Vessel> {};

// At the top and past it, within the margin the routines accept above it: the whole vessel's
// volume and wall, and slopes by the level of 0 past it and never below 0. At the top the slopes
// are those from below, those of the level a unit in the last place lower: 0 for the volume under
// a dished head and pi R^2 under a flat one, the top cap's circumference for the area, and pi D
// under a flat lid.
TEST_P(StandingTopTest, AtAndPastTheTopIsWholeAndLevel) {
  const Vessel& v = GetParam();
  const double top = v.L + 2 * v.Depth();
  for (const auto& [entry, whole] : {std::pair{"KX77QB_plevves", v.Volume()}, std::pair{"KX77QB_pwetareaves", v.Wetted()}}) {
    const double below = Call(entry, v, std::nextafter(top, 0.0), "Vertical").dh;
    for (const double h : {top, top * (1 + 1e-14), top * (1 + 1e-13), top * (1 + 9e-13)}) {
      const bool past = h > static_cast<long double>(v.L) + 2.0L * v.Depth();
      SCOPED_TRACE(std::string(entry) + " at the top times 1 + " + std::to_string(h / top - 1));
      const Answer got = Call(entry, v, h, "Vertical");
      EXPECT_NEAR(got.value, whole, 1e-14 * whole);
      EXPECT_GE(got.dh, 0.0);
      if (past) {
        EXPECT_EQ(got.dh, 0.0);
      } else {
        EXPECT_NEAR(got.dh, below, 1e-9 * std::max(1.0, below));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Heads, StandingTopTest, ::testing::ValuesIn(kStandingTops),
                         [](const ::testing::TestParamInfo<Vessel>& i) {
                           return std::string(i.param.head) + (i.param.D < 1 ? "Long" : "");
                         });

}  // namespace
