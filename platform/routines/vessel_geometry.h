// Geometry of a cylindrical vessel with two equal heads, standing (Vertical) or lying
// (Horizontal): its volume, the liquid volume below a level and the wall area the liquid wets.
//
// L is the length of the cylindrical part (tangent to tangent), D its diameter, R = D/2. A head is
// half a spheroid of depth a along the vessel axis: Flat a = 0, Elliptical (2:1) a = D/4,
// Hemispherical a = D/2. One head holds (2/3) pi R^2 a; its wall area is the spheroid zone
// from its rim to its crown (see HeadZoneArea).
//
// The level is measured from the vessel's lowest point: up to L + 2a standing, up to D lying.
// Lying vessels wet the segment of a flat head below the level and the part of a dished head's
// surface below it (LowHeadWettedArea).
#pragma once
#include <cmath>

#include "dual.h"

namespace qvr {

enum class Head { Flat, Elliptical, Hemispherical };
enum class Orientation { Vertical, Horizontal };

// Parses the option texts, ignoring case; false for an unknown text.
bool ParseHead(const char* text, Head& head);
bool ParseOrientation(const char* text, Orientation& orientation);

constexpr double kPi = 3.14159265358979323846;

template <class T>
T HeadDepth(Head head, const T& D) {
  switch (head) {
    case Head::Flat: return T(0.0);
    case Head::Elliptical: return D * 0.25;
    case Head::Hemispherical: return D * 0.5;
  }
  return T(0.0);
}

template <class T>
T HeadVolume(Head head, const T& D) {
  const T R = D * 0.5;
  return R * R * HeadDepth(head, D) * (2.0 * kPi / 3.0);
}

// Liquid in one standing head filled to depth y (0 <= y <= a) above its crown.
template <class T>
T HeadLiquidVolume(const T& R, const T& a, const T& y) {
  if (ValueOf(a) <= 0.0) return T(0.0);
  return R * R * kPi * (y * y / a - y * y * y / (a * a * 3.0));
}

// Wall area of a head's zone from the plane z to the plane z + dz (0 <= z, z + dz <= a), measured
// from its rim plane towards its crown: the surface of revolution r(z) = R sqrt(1 - z^2/a^2), whose
// area element is 2 pi R sqrt(1 + k^2 z^2) dz with k = sqrt(R^2 - a^2) / a^2. Its primitive
// pi R (z s(z) + asinh(k z) / k), s(z) = sqrt(1 + k^2 z^2), is taken as a difference in a form in
// which every term is proportional to dz, so that a zone as thin as a cap just above a crown keeps
// its relative accuracy: with z2 = z + dz and s1, s2 the values of s at the planes,
//   z2 s2 - z s1 = dz (s2 + z k^2 (z + z2) / (s1 + s2)),
//   asinh(k z2) - asinh(k z) = log1p(k dz (1 + k (z + z2) / (s1 + s2)) / (k z + s1)).
// A sphere's zones are 2 pi R dz; a flat head has no such zone.
template <class T>
T HeadZoneArea(const T& R, const T& a, const T& z, const T& dz) {
  if (ValueOf(a) <= 0.0) return T(0.0);
  if (ValueOf(R) * ValueOf(R) - ValueOf(a) * ValueOf(a) <= 0.0) return R * dz * (2.0 * kPi);
  const T k = sqrt(R * R - a * a) / (a * a);
  const T z2 = z + dz;
  const T s1 = sqrt(k * k * z * z + 1.0), s2 = sqrt(k * k * z2 * z2 + 1.0);
  const T spread = k * (z + z2) / (s1 + s2);  // (s2 - s1) / (k dz)
  return R * kPi * (dz * (s2 + z * k * spread) + log1p(k * dz * (spread + 1.0) / (k * z + s1)) / k);
}

// The wall area of one head: its zone, or the disc of a flat head.
template <class T>
T HeadArea(Head head, const T& D) {
  const T R = D * 0.5;
  if (head == Head::Flat) return R * R * kPi;
  const T a = HeadDepth(head, D);
  return HeadZoneArea(R, a, T(0.0), a);
}

// The depth left empty below the top of a standing vessel filled to h, L + 2a - h, exact where h
// is near the top: the sum L + 2a is carried with its rounding error, and h less the rounded sum
// is exact there.
template <class T>
T EmptyDepth(const T& L, const T& a, const T& h) {
  const T twoA = a * 2.0;
  const T sum = L + twoA;
  const T carried = sum - L;
  const T error = (L - (sum - carried)) + (twoA - carried);
  return (sum - h) + error;
}

template <class T>
T VesselVolume(Head head, const T& L, const T& D) {
  const T R = D * 0.5;
  return R * R * L * kPi + HeadVolume(head, D) * 2.0;
}

// The highest level the vessel has.
template <class T>
T VesselHeight(Orientation o, Head head, const T& L, const T& D) {
  return o == Orientation::Vertical ? L + HeadDepth(head, D) * 2.0 : D;
}

// A lying vessel near its ends. Every quantity below is taken, for a level e in the lower half
// (0 <= e <= R), in a form that keeps its relative accuracy and that of its derivatives as e goes
// to 0: the angles from asin(sqrt(e / D)) rather than acos(1 - e / R), whose argument has lost the
// digits of e, and angle less sine by its series where the two cancel. Above the middle the vessel
// is what it holds full less what lies below D - h, the vessel being symmetric about its axis'
// horizontal plane (LyingBelowLevel); D - h is exact there.

// Half the angle at the axis of the circular segment of height e (0 <= e <= R): acos(1 - e / R).
template <class T>
T SegmentHalfAngle(const T& e, const T& D) {
  return asin(sqrt(e / D)) * 2.0;
}

// phi - sin(phi) for 0 <= phi <= pi; below 1 by ten terms of its series phi^3/3! - phi^5/5! + ...,
// the first left out being below 1e-21 of the first there.
template <class T>
T AngleLessSine(const T& phi) {
  if (ValueOf(phi) >= 1.0) return phi - sin(phi);
  constexpr int kTerms = 10;
  double inverse[kTerms];  // 1 / (2k + 3)!
  double factorial = 6.0;
  for (int k = 0; k < kTerms; ++k) {
    inverse[k] = 1.0 / factorial;
    factorial *= (2 * k + 4) * (2 * k + 5);
  }
  const T phi2 = phi * phi;
  T sum(inverse[kTerms - 1]);
  for (int k = kTerms - 2; k >= 0; --k) sum = T(inverse[k]) - phi2 * sum;
  return phi2 * phi * sum;
}

// Area of the circular segment of diameter D and height e (0 <= e <= D/2):
// R^2 (theta - sin(theta) cos(theta)) = R^2 (phi - sin(phi)) / 2 with phi = 2 theta.
template <class T>
T LowSegmentArea(const T& e, const T& D) {
  return D * D * AngleLessSine(SegmentHalfAngle(e, D) * 2.0) * 0.125;
}

// The wall area of one dished head of a lying vessel below the level e (0 <= e <= R). The head is
// half a spheroid x^2/a^2 + (y^2 + z^2)/R^2 = 1, x >= 0, with the vertical z from -R to R; let
// k = R/a. Its area below z = e - R is the integral over z of the width of the surface's horizontal
// section, taken along that section, the half ellipse (a s cos t, R s sin t) with
// s^2 = 1 - z^2/R^2. Integrating first over z in closed form leaves, with xi = e/R,
//   A(e) = R^2 * integral over t in (-pi/2, pi/2) of sqrt(cos^2 t + sin^2 t / k^2) I(xi),
//   I(xi) = integral from 0 to xi of sqrt(1 - u^2 (1 - s)^2) ds,
//   u^2 = (k^2 - 1) cos^2 t / (1 + (k^2 - 1) cos^2 t) < 1,
// a smooth function of t with period pi, which the midpoint rule integrates to round-off with 32
// points (its error falls as exp(-1.1 N) for the 2:1 head). With q = sqrt(1 - u^2 (1 - xi)^2),
// q0 = sqrt(1 - u^2) and g = u^2 (2 - xi) / (q0 + q), I takes the form
//   I(xi) = xi (q - g) / 2 + atan2(u xi (q0 + g), q0 q + u^2 (1 - xi)) / (2u),
// whose two terms are both proportional to xi: none of the cancellation of the closed form's
// difference between its values at the level and at the bottom. A hemisphere (k = 1, u = 0) gives A = pi R e: its zones' areas
// grow with their height.
template <class T>
T LowHeadWettedArea(Head head, const T& e, const T& D) {
  const T R = D * 0.5;
  if (head == Head::Hemispherical) return R * e * kPi;
  constexpr int kPoints = 32;
  const double k = 2.0;  // R / a of the 2:1 elliptical head
  const T xi = e / R;
  const T rest = T(1.0) - xi;
  T sum(0.0);
  for (int j = 0; j < kPoints; ++j) {
    const double t = -kPi / 2 + (j + 0.5) * kPi / kPoints;
    const double c2 = std::cos(t) * std::cos(t);
    const double u2 = (k * k - 1.0) * c2 / (1.0 + (k * k - 1.0) * c2);
    const double u = std::sqrt(u2);
    const double q0 = std::sqrt(1.0 - u2);
    const double weight = std::sqrt(c2 + (1.0 - c2) / (k * k));
    const T q = sqrt(T(1.0) - rest * rest * u2);
    const T g = (T(2.0) - xi) * u2 / (q + q0);
    const T integral = xi * (q - g) * 0.5 + atan2(xi * (g + q0) * u, q * q0 + rest * u2) / (2.0 * u);
    sum += integral * weight;
  }
  return R * R * sum * (kPi / kPoints);
}

// What lies below the level h of a lying vessel of diameter D: below(h) in the lower half, and
// whole - below(D - h) in the upper.
template <class T, class Below>
T LyingBelowLevel(const T& h, const T& D, const T& whole, Below below) {
  if (ValueOf(h) <= ValueOf(D) * 0.5) return below(h);
  return whole - below(D - h);
}

template <class T>
T LiquidVolume(Orientation o, Head head, const T& h, const T& L, const T& D) {
  const T R = D * 0.5;
  const T a = HeadDepth(head, D);
  const double hv = ValueOf(h);
  // An empty standing vessel fills at the rate of its bottom's section (pi R^2 over a flat one, 0
  // at a crown); a lying one's segment is 0 wide at its lowest line.
  if (hv < 0.0 || (hv == 0.0 && o == Orientation::Horizontal)) return T(0.0);
  if (o == Orientation::Vertical) {
    const double av = ValueOf(a);
    const double lv = ValueOf(L);
    if (av > 0.0 && hv <= av) return HeadLiquidVolume(R, a, h);
    if (hv <= av + lv) return HeadVolume(head, D) + R * R * kPi * (h - a);
    // Full past the top (within the margin a routine accepts), and no more as the level rises.
    const T empty = EmptyDepth(L, a, h);
    if (ValueOf(empty) < 0.0) return VesselVolume(head, L, D);
    return VesselVolume(head, L, D) - HeadLiquidVolume(R, a, empty);
  }
  if (hv >= ValueOf(D)) return VesselVolume(head, L, D);
  // The two heads together form one spheroid of semi-axes a, R, R: a sphere of radius R scaled by
  // a / R along the axis, filled to e: a cap of volume pi e^2 (3R - e) / 3.
  return LyingBelowLevel(h, D, VesselVolume(head, L, D), [&](const T& e) {
    T heads(0.0);
    if (ValueOf(a) > 0.0) heads = a / R * e * e * (R * 3.0 - e) * (kPi / 3.0);
    return LowSegmentArea(e, D) * L + heads;
  });
}

template <class T>
T WettedArea(Orientation o, Head head, const T& h, const T& L, const T& D) {
  const T R = D * 0.5;
  const T a = HeadDepth(head, D);
  const double hv = ValueOf(h);
  // An empty vessel wets nothing; a standing dished one's wetted cap grows from 0 at its crown at a
  // finite rate, which the derivatives there take. (A flat bottom is wetted whole at any level
  // above 0, and a lying vessel's wetted arc grows as sqrt(h): no rate at 0 to give.)
  if (hv < 0.0 || (hv == 0.0 && (o == Orientation::Horizontal || head == Head::Flat))) return T(0.0);
  if (o == Orientation::Vertical) {
    const double av = ValueOf(a);
    const double lv = ValueOf(L);
    const T bottom = HeadArea(head, D);
    if (head != Head::Flat && hv <= av) return HeadZoneArea(R, a, a - h, h);  // the cap below the level
    const T wall = bottom + D * kPi * (h - a);
    if (hv < av + lv) return wall;
    const T shell = bottom + D * kPi * L;
    // The lid is wetted once the liquid reaches it. At the top the slopes are those from below,
    // the shell's; past it (within the margin a routine accepts) the vessel is whole and level.
    if (head == Head::Flat) return hv == lv ? wall + bottom : shell + bottom;
    // The top head but for the cap above the level; past the top (within the margin a routine
    // accepts) all of it, and no more as the level rises.
    const T empty = EmptyDepth(L, a, h);
    if (ValueOf(empty) < 0.0) return shell + bottom;
    return shell + bottom - HeadZoneArea(R, a, a - empty, empty);
  }
  const T whole = HeadArea(head, D) * 2.0 + D * kPi * L;
  if (hv >= ValueOf(D)) return whole;
  // Shell: the wetted arc 2 R theta along the length; heads: a segment each, or their surface.
  return LyingBelowLevel(h, D, whole, [&](const T& e) {
    const T shell = D * SegmentHalfAngle(e, D) * L;
    if (head == Head::Flat) return shell + LowSegmentArea(e, D) * 2.0;
    return shell + LowHeadWettedArea(head, e, D) * 2.0;
  });
}

}  // namespace qvr
