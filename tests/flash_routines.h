// The ideal model's flash routines called as a procedure object calls them, their outputs by name.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "routine_call_fixture.h"

namespace qvtest {

// The flash routines by what they are given; the kc and the polymer variants differ in the inputs
// after the feed.
enum class Given { TP, PH, PV, TV };
struct FlashRoutine {
  const char* entry;
  Given given;
  bool kc;
};
inline const FlashRoutine kFlashes[] = {
    {"KX77QB_ptarvo3kc", Given::TP, true},    {"KX77QB_ptarvo3p_mol", Given::TP, false},
    {"KX77QB_ptarvo3phkc", Given::PH, true},  {"KX77QB_ptarvo3php", Given::PH, false},
    {"KX77QB_ptarvo3pvkc", Given::PV, true},  {"KX77QB_ptarvo3pvp", Given::PV, false},
    {"KX77QB_ptarvo3tvkc", Given::TV, true},  {"KX77QB_ptarvo3tvp", Given::TV, false},
};

// A flash's outputs by name: the solved T (C) or P, VF (given or solved), the phases and their
// enthalpies.
struct Flashed {
  long long ifail = 1;
  double T = NAN, P = NAN, vf = NAN, hv = NAN, hl = NAN;
  std::vector<double> y, x;
};

// The flash of feed z given (a, b): (T, P), (P, H), (P, VF) or (T, VF), T in C.
inline Flashed Flash(const FlashRoutine& f, double a, double b, const std::vector<double>& z) {
  const long long n = static_cast<long long>(z.size());
  std::vector<In> in = {Real(a), Real(b), Reals(z)};
  if (f.kc)
    in.insert(in.end(), {Str("Yes"), Str("Default"), Reals({})});
  else
    in.insert(in.end(), {Real(0), Reals({}), Real(0)});
  const int leading = f.given == Given::TP ? 0 : f.given == Given::PH ? 2 : 1;  // the solved T or P (and VF) before Y
  std::vector<long long> out(static_cast<std::size_t>(leading), -1);
  out.insert(out.end(), {n, n, n});
  out.insert(out.end(), f.given == Given::TP ? 5 : 4, -1);
  const Result r = CallRoutine(Routine("vandrix", f.entry), in, out);
  Flashed s;
  s.ifail = r.ifail;
  if (r.ifail != 0) return s;
  const auto at = [&](long long k) { return r.outputs[static_cast<std::size_t>(k)]; };
  const long long y = leading, tail = leading + 3 * n;
  s.y.assign(r.outputs.begin() + y, r.outputs.begin() + y + n);
  s.x.assign(r.outputs.begin() + y + n, r.outputs.begin() + y + 2 * n);
  EXPECT_EQ(std::vector<double>(r.outputs.begin() + y + 2 * n, r.outputs.begin() + y + 3 * n), s.x) << "X2 is X1";
  const long long vfAt = f.given == Given::TP ? tail : f.given == Given::PH ? 1 : -1;
  s.vf = vfAt >= 0 ? at(vfAt) : b;
  const long long hvAt = tail + (f.given == Given::TP ? 2 : 1);
  EXPECT_EQ(at(hvAt - 1), 0.0) << "LF2";
  s.hv = at(hvAt);
  s.hl = at(hvAt + 1);
  EXPECT_EQ(at(hvAt + 2), s.hl) << "HL2 is HL1";
  s.T = f.given == Given::TP || f.given == Given::TV ? a : at(0);
  s.P = f.given == Given::TV ? at(0) : a;
  return s;
}

inline const FlashRoutine& Of(Given given, bool kc) {
  return *std::find_if(std::begin(kFlashes), std::end(kFlashes),
                       [&](const FlashRoutine& f) { return f.given == given && f.kc == kc; });
}

// A phase's enthalpy by the enthalpy routines, at T (C) and its composition.
inline double PhaseEnthalpy(const char* entry, double T, const std::vector<double>& x) {
  const Result r = CallRoutine(Routine("vandrix", entry), {Real(T), Real(1), Reals(x)}, {-1});
  EXPECT_EQ(r.ifail, 0) << entry;
  return r.ifail == 0 ? r.outputs[0] : NAN;
}

}  // namespace qvtest
