// Ramps of the equipment routines: 0 below a start, 1 from start + width on, in between linear
// (or, smooth, the cubic 3s^2 - 2s^3 with equal values and zero slopes at both ends). A width of 0
// is a step at the start.
#pragma once
#include "dual.h"

namespace qvr {

template <class T>
T Ramp(const T& x, const T& start, const T& width, bool smooth) {
  const double xv = ValueOf(x), sv = ValueOf(start), wv = ValueOf(width);
  if (xv <= sv) return T(0.0);
  if (xv >= sv + wv) return T(1.0);
  const T s = (x - start) / width;
  return smooth ? s * s * (T(3.0) - s * 2.0) : s;
}

}  // namespace qvr
