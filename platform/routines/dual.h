// Forward-mode derivatives: a value with its gradient over the input values of one routine call.
// The routines compute with Dual where they return derivatives, so that every derivative is the
// exact derivative of the formula that gives the value.
#pragma once
#include <cmath>

namespace qvr {

class Dual {
 public:
  // Input values one gradient covers; a derivative call with more inputs is refused.
  static constexpr int kCapacity = 96;

  Dual() = default;
  Dual(double v) : v_(v) {}  // a constant: zero gradient
  Dual(const Dual& o) : v_(o.v_), n_(o.n_) {
    for (int i = 0; i < n_; ++i) g_[i] = o.g_[i];
  }
  Dual& operator=(const Dual& o) {
    v_ = o.v_;
    n_ = o.n_;
    for (int i = 0; i < n_; ++i) g_[i] = o.g_[i];
    return *this;
  }
  // Input value `index` of `count`: gradient 1 in its own place.
  static Dual Variable(double v, int index, int count) {
    Dual d(v);
    d.n_ = count;
    for (int i = 0; i < count; ++i) d.g_[i] = 0.0;
    if (index >= 0 && index < count) d.g_[index] = 1.0;
    return d;
  }

  double value() const { return v_; }
  int size() const { return n_; }
  double d(int i) const { return i < n_ ? g_[i] : 0.0; }

  friend Dual operator+(const Dual& a, const Dual& b) { return Combine(a, b, a.v_ + b.v_, 1.0, 1.0); }
  friend Dual operator-(const Dual& a, const Dual& b) { return Combine(a, b, a.v_ - b.v_, 1.0, -1.0); }
  friend Dual operator*(const Dual& a, const Dual& b) { return Combine(a, b, a.v_ * b.v_, b.v_, a.v_); }
  friend Dual operator/(const Dual& a, const Dual& b) {
    const double q = a.v_ / b.v_;
    return Combine(a, b, q, 1.0 / b.v_, -q / b.v_);
  }
  friend Dual operator-(const Dual& a) { return Chain(a, -a.v_, -1.0); }
  Dual& operator+=(const Dual& b) { return *this = *this + b; }
  Dual& operator-=(const Dual& b) { return *this = *this - b; }
  Dual& operator*=(const Dual& b) { return *this = *this * b; }
  Dual& operator/=(const Dual& b) { return *this = *this / b; }

  friend bool operator<(const Dual& a, const Dual& b) { return a.v_ < b.v_; }
  friend bool operator>(const Dual& a, const Dual& b) { return a.v_ > b.v_; }
  friend bool operator<=(const Dual& a, const Dual& b) { return a.v_ <= b.v_; }
  friend bool operator>=(const Dual& a, const Dual& b) { return a.v_ >= b.v_; }

  friend Dual sqrt(const Dual& a) {
    const double s = std::sqrt(a.v_);
    return Chain(a, s, s > 0.0 ? 0.5 / s : 0.0);
  }
  friend Dual exp(const Dual& a) {
    const double e = std::exp(a.v_);
    return Chain(a, e, e);
  }
  friend Dual pow(const Dual& a, double p) {
    const double v = std::pow(a.v_, p);
    return Chain(a, v, p * std::pow(a.v_, p - 1.0));
  }
  friend Dual log(const Dual& a) { return Chain(a, std::log(a.v_), 1.0 / a.v_); }
  friend Dual log1p(const Dual& a) { return Chain(a, std::log1p(a.v_), 1.0 / (1.0 + a.v_)); }
  // a scaled by 2^e as a variable of its own: its value scaled, exactly wherever it stays a normal
  // number, and its derivatives as they are, which are then those by the scaled value. A routine
  // that reads an input so scales the derivatives by it back when it sets its outputs
  // (RoutineCall::ScaleDerivatives), once, where they overflow only if they truly pass the largest
  // double: 2^e itself need be no double.
  friend Dual ScaledVariable(const Dual& a, int e) {
    Dual r(a);
    r.v_ = std::ldexp(a.v_, e);
    return r;
  }
  friend Dual acos(const Dual& a) { return Chain(a, std::acos(a.v_), -1.0 / std::sqrt(1.0 - a.v_ * a.v_)); }
  friend Dual asin(const Dual& a) { return Chain(a, std::asin(a.v_), 1.0 / std::sqrt(1.0 - a.v_ * a.v_)); }
  friend Dual asinh(const Dual& a) { return Chain(a, std::asinh(a.v_), 1.0 / std::sqrt(1.0 + a.v_ * a.v_)); }
  friend Dual sin(const Dual& a) { return Chain(a, std::sin(a.v_), std::cos(a.v_)); }
  friend Dual cos(const Dual& a) { return Chain(a, std::cos(a.v_), -std::sin(a.v_)); }
  // The angle of the point (x, y), with d = (x dy - y dx) / (x^2 + y^2).
  friend Dual atan2(const Dual& y, const Dual& x) {
    const double r2 = x.v_ * x.v_ + y.v_ * y.v_;
    return Combine(y, x, std::atan2(y.v_, x.v_), x.v_ / r2, -y.v_ / r2);
  }

 private:
  static Dual Chain(const Dual& a, double v, double da) {
    Dual r(v);
    r.n_ = a.n_;
    for (int i = 0; i < a.n_; ++i) r.g_[i] = da * a.g_[i];
    return r;
  }
  // Past the shorter gradient its derivatives are zero, and still multiply: an infinite or NaN
  // factor carries into the result as it does within both.
  static Dual Combine(const Dual& a, const Dual& b, double v, double da, double db) {
    Dual r(v);
    const int both = a.n_ < b.n_ ? a.n_ : b.n_;
    r.n_ = a.n_ > b.n_ ? a.n_ : b.n_;
    int i = 0;
    for (; i < both; ++i) r.g_[i] = da * a.g_[i] + db * b.g_[i];
    for (; i < a.n_; ++i) r.g_[i] = da * a.g_[i] + db * 0.0;
    for (; i < b.n_; ++i) r.g_[i] = da * 0.0 + db * b.g_[i];
    return r;
  }

  double v_ = 0.0;
  int n_ = 0;
  double g_[kCapacity];
};

// The value of a plain number or of a Dual, for code written for both.
inline double ValueOf(double x) { return x; }
inline double ScaledVariable(double x, int e) { return std::ldexp(x, e); }
using std::pow;
inline double ValueOf(const Dual& x) { return x.value(); }

}  // namespace qvr
