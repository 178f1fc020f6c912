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
// surface below it (LyingHeadWettedArea).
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

// Wall area of a head's zone between planes z1 <= z2 measured from its rim plane towards its
// crown (0 <= z <= a): the surface of revolution r(z) = R sqrt(1 - z^2/a^2), whose area element
// is 2 pi R sqrt(1 + k^2 z^2) dz with k = sqrt(R^2 - a^2) / a^2. A flat head has no such zone.
template <class T>
T HeadZonePrimitive(const T& R, const T& a, const T& z) {
  const double k2v = (ValueOf(R) * ValueOf(R) - ValueOf(a) * ValueOf(a));
  if (k2v <= 0.0) return R * z * (2.0 * kPi);  // a sphere: zones are 2 pi R high
  const T k = sqrt(R * R - a * a) / (a * a);
  const T kz = k * z;
  return R * kPi * (z * sqrt(kz * kz + 1.0) + asinh(kz) / k);
}

template <class T>
T HeadZoneArea(const T& R, const T& a, const T& z1, const T& z2) {
  if (ValueOf(a) <= 0.0) return T(0.0);
  return HeadZonePrimitive(R, a, z2) - HeadZonePrimitive(R, a, z1);
}

// The wall area of one head: its zone, or the disc of a flat head.
template <class T>
T HeadArea(Head head, const T& D) {
  const T R = D * 0.5;
  if (head == Head::Flat) return R * R * kPi;
  const T a = HeadDepth(head, D);
  return HeadZoneArea(R, a, T(0.0), a);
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

// Area of the circular segment of radius R below a level h (0 < h < 2R).
template <class T>
T SegmentArea(const T& R, const T& h) {
  const T c = R - h;
  return R * R * acos(c / R) - c * sqrt(h * (R * 2.0) - h * h);
}

template <class T>
T LiquidVolume(Orientation o, Head head, const T& h, const T& L, const T& D) {
  const T R = D * 0.5;
  const T a = HeadDepth(head, D);
  const double hv = ValueOf(h);
  if (hv <= 0.0) return T(0.0);
  if (o == Orientation::Vertical) {
    const double av = ValueOf(a);
    const double lv = ValueOf(L);
    if (hv <= av) return HeadLiquidVolume(R, a, h);
    if (hv <= av + lv) return HeadVolume(head, D) + R * R * kPi * (h - a);
    const T top = L + a * 2.0 - h;  // the empty depth below the top crown
    return VesselVolume(head, L, D) - HeadLiquidVolume(R, a, top);
  }
  if (hv >= ValueOf(D)) return VesselVolume(head, L, D);
  // The two heads together form one spheroid of semi-axes a, R, R: a sphere of radius R scaled by
  // a / R along the axis, filled to h: a cap of volume pi h^2 (3R - h) / 3.
  T heads(0.0);
  if (ValueOf(a) > 0.0) heads = a / R * h * h * (R * 3.0 - h) * (kPi / 3.0);
  return SegmentArea(R, h) * L + heads;
}

// The wall area of one dished head of a lying vessel below the level h (0 <= h <= D). The head is
// half a spheroid x^2/a^2 + (y^2 + z^2)/R^2 = 1, x >= 0, with the vertical z from -R to R; let
// k = R/a and c = h - R. Its area below z = c is the integral over z of the width of the surface's
// horizontal section, taken along that section, the half ellipse (a s cos t, R s sin t) with
// s^2 = 1 - z^2/R^2. Integrating first over z in closed form leaves, with x = c/R,
//   A(h) = R^2 * integral over t in (-pi/2, pi/2) of sqrt(cos^2 t + sin^2 t / k^2) (G(x) - G(-1)),
//   G(x) = (x sqrt(1 - u^2 x^2) + asin(u x) / u) / 2,  u^2 = (k^2 - 1) cos^2 t / (1 + (k^2 - 1) cos^2 t),
// a smooth function of t with period pi, which the midpoint rule integrates to round-off with 32
// points (its error falls as exp(-1.1 N) for the 2:1 head). A hemisphere (k = 1, u = 0) gives
// A = pi R h: its zones' areas grow with their height.
template <class T>
T LyingHeadWettedArea(Head head, const T& h, const T& D) {
  const T R = D * 0.5;
  if (head == Head::Hemispherical) return R * h * kPi;
  constexpr int kPoints = 32;
  const double k = 2.0;  // R / a of the 2:1 elliptical head
  const T x = h / R - 1.0;
  T sum(0.0);
  for (int j = 0; j < kPoints; ++j) {
    const double t = -kPi / 2 + (j + 0.5) * kPi / kPoints;
    const double c2 = std::cos(t) * std::cos(t);
    const double u = std::sqrt((k * k - 1.0) * c2 / (1.0 + (k * k - 1.0) * c2));
    const double weight = std::sqrt(c2 + (1.0 - c2) / (k * k));
    const double below = (-std::sqrt(1.0 - u * u) - std::asin(u) / u) / 2.0;  // G(-1)
    const T ux = x * u;
    sum += (x * sqrt(T(1.0) - ux * ux) + asin(ux) / u) * (weight / 2.0) - weight * below;
  }
  return R * R * sum * (kPi / kPoints);
}

template <class T>
T WettedArea(Orientation o, Head head, const T& h, const T& L, const T& D) {
  const T R = D * 0.5;
  const T a = HeadDepth(head, D);
  const double hv = ValueOf(h);
  if (hv <= 0.0) return T(0.0);
  if (o == Orientation::Vertical) {
    const double av = ValueOf(a);
    const double lv = ValueOf(L);
    const T bottom = HeadArea(head, D);
    if (head != Head::Flat && hv <= av) return HeadZoneArea(R, a, a - h, a);
    if (hv < av + lv) return bottom + D * kPi * (h - a);
    const T shell = bottom + D * kPi * L;
    if (head == Head::Flat) return shell + bottom;  // the lid is wetted once the liquid reaches it
    const T top = h - a - L;                         // height reached inside the top head
    return shell + HeadZoneArea(R, a, T(0.0), top);
  }
  if (hv >= ValueOf(D)) return HeadArea(head, D) * 2.0 + D * kPi * L;
  // Shell: the wetted arc 2 R theta with cos(theta) = (R - h) / R, along the length.
  const T shell = D * acos((R - h) / R) * L;
  if (head == Head::Flat) return shell + SegmentArea(R, h) * 2.0;
  return shell + LyingHeadWettedArea(head, h, D) * 2.0;
}

}  // namespace qvr
