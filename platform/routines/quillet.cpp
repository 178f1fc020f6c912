// The equipment library Quillet: vessel geometry, vent and overflow flows, ramps, a quotient, a
// throttled heat duty, the log-mean temperature difference, the run's solution mode and the
// phase factor. Every routine but KX77QB_psolmode returns analytic derivatives on call type 4.
#include <strings.h>

#include <cmath>

#include "ramp.h"
#include "routine_call.h"
#include "vessel_geometry.h"

using qvr::Dual;

namespace {

// The geometry options of a vessel routine: orientation (when the routine takes one) and head.
bool GeometryOptions(qvr::RoutineCall& call, int orientationArg, int headArg, qvr::Orientation& o, qvr::Head& h) {
  char text[qvr::RoutineCall::kStringField + 1];
  o = qvr::Orientation::Vertical;
  if (orientationArg >= 0 && !qvr::ParseOrientation(call.Text(orientationArg, text), o))
    return call.Fail(QV_IFAIL_BAD_OPTION);
  if (!qvr::ParseHead(call.Text(headArg, text), h)) return call.Fail(QV_IFAIL_BAD_OPTION);
  return true;
}

// Length and diameter, inputs l and l + 1: a vessel has a positive diameter and a length of 0 or more.
bool VesselSize(qvr::RoutineCall& call, int l) {
  if (call.Real(l) < 0.0) return call.Fail(QV_IFAIL_OUT_OF_RANGE, l, 0, "a negative vessel length");
  if (!(call.Real(l + 1) > 0.0)) return call.Fail(QV_IFAIL_OUT_OF_RANGE, l + 1, 0, "a vessel diameter of 0 or below");
  return true;
}

// The level routines: (level, L, D, orientation, head) with the level within the vessel.
template <class F>
void LevelRoutine(qvr::RoutineCall& call, F compute) {
  if (!call.Begin("4 4 4 5 5", "4", true)) return;
  qvr::Orientation o;
  qvr::Head head;
  if (!GeometryOptions(call, 3, 4, o, head)) return;
  const Dual h = call.Var(0), L = call.Var(1), D = call.Var(2);
  if (!VesselSize(call, 1)) return;
  const double top = qvr::VesselHeight(o, head, L.value(), D.value());
  if (h.value() < 0.0) return (void)call.Fail(QV_IFAIL_OUT_OF_RANGE, 0, 0, "a negative level");
  if (h.value() > top * (1.0 + 1e-12))
    return (void)call.Fail(QV_IFAIL_OUT_OF_RANGE, 0, 0, "above the vessel's top at %.17g m", top);
  call.Set(0, compute(o, head, h, L, D));
  call.Succeed();
}

}  // namespace

// V from (L, D, head type).
QV_DEFINE_ROUTINE(KX77QB_pvtvol) {
  if (!call.Begin("4 4 5", "4", true)) return;
  qvr::Orientation o;
  qvr::Head head;
  if (!GeometryOptions(call, -1, 2, o, head)) return;
  const Dual L = call.Var(0), D = call.Var(1);
  if (!VesselSize(call, 0)) return;
  call.Set(0, qvr::VesselVolume(head, L, D));
  call.Succeed();
}

// The liquid volume below a level.
QV_DEFINE_ROUTINE(KX77QB_plevves) {
  LevelRoutine(call, [](qvr::Orientation o, qvr::Head head, const Dual& h, const Dual& L, const Dual& D) {
    return qvr::LiquidVolume(o, head, h, L, D);
  });
}

// The wall area the liquid wets below a level.
QV_DEFINE_ROUTINE(KX77QB_pwetareaves) {
  LevelRoutine(call, [](qvr::Orientation o, qvr::Head head, const Dual& h, const Dual& L, const Dual& D) {
    return qvr::WettedArea(o, head, h, L, D);
  });
}

// Vapour vent: (scale, P, F_MAX, P_MIN, P_MAX, DEL_PL, DEL_PU, shape) -> (AV, FVENT).
// The outlet's availability AV rises from 0 at P_MIN to 1 at P_MIN + DEL_PL; the vent flow rises
// from 0 at P_MAX to scale * F_MAX at P_MAX + DEL_PU. Shape 0 makes the ramps linear, 1 smooth.
QV_DEFINE_ROUTINE(KX77QB_pchairx) {
  if (!call.Begin("4 4 4 4 4 4 4 2", "4 4", true)) return;
  const long long shape = call.Integer(7);
  if (shape != 0 && shape != 1) {
    call.Fail(QV_IFAIL_BAD_OPTION);
    return;
  }
  const Dual scale = call.Var(0), P = call.Var(1), fmax = call.Var(2), pmin = call.Var(3), pmax = call.Var(4),
             dpl = call.Var(5), dpu = call.Var(6);
  if (fmax.value() < 0.0 || dpl.value() < 0.0 || dpu.value() < 0.0 || pmin.value() > pmax.value()) {
    call.Fail(QV_IFAIL_OUT_OF_RANGE);
    return;
  }
  call.Set(0, qvr::Ramp(P, pmin, dpl, shape == 1));
  call.Set(1, scale * fmax * qvr::Ramp(P, pmax, dpu, shape == 1));
  call.Succeed();
}

// Liquid overflow of one phase: (scale, VL own, VL other, F_MAX, V, DEL_VL own, DEL_VU) ->
// (AV, FOVER). The limits are margins given as fractions of V and are taken by magnitude (the
// flowsheet gives them as negative numbers). AV rises from 0 with no liquid of its own to 1 at
// |DEL_VL| * V. The vessel overflows when its liquids fill more than (1 - |DEL_VU|) V: the flow
// rises to scale * F_MAX when they fill V, and each phase takes its share by volume.
QV_DEFINE_ROUTINE(KX77QB_pl12chairx) {
  if (!call.Begin("4 4 4 4 4 4 4", "4 4", true)) return;
  const Dual scale = call.Var(0), own = call.Var(1), other = call.Var(2), fmax = call.Var(3), V = call.Var(4);
  Dual dvl = call.Var(5), dvu = call.Var(6);
  if (dvl.value() < 0.0) dvl = -dvl;
  if (dvu.value() < 0.0) dvu = -dvu;
  if (!(V.value() > 0.0) || fmax.value() < 0.0 || dvu.value() > 1.0) {
    call.Fail(QV_IFAIL_OUT_OF_RANGE);
    return;
  }
  call.Set(0, qvr::Ramp(own, Dual(0.0), dvl * V, false));
  const Dual total = own + other;
  Dual flow(0.0);
  if (total.value() > 0.0 && own.value() > 0.0)
    flow = scale * fmax * qvr::Ramp(total, V * (Dual(1.0) - dvu), dvu * V, false) * (own / total);
  call.Set(1, flow);
  call.Succeed();
}

// A value limited near a quantity's minimum: (value, q, qmin) -> value * min(1, max(0, q / qmin)).
QV_DEFINE_ROUTINE(KX77QB_pminramp) {
  if (!call.Begin("4 4 4", "4", true)) return;
  const Dual value = call.Var(0), q = call.Var(1), qmin = call.Var(2);
  if (!(qmin.value() > 0.0)) {
    call.Fail(QV_IFAIL_OUT_OF_RANGE);
    return;
  }
  call.Set(0, value * qvr::Ramp(q, Dual(0.0), qmin, false));
  call.Succeed();
}

// The quotient (a, b) -> a / b, and 0 / 0 -> 0 with zero derivatives: the share of nothing (the
// liquid-1 share of no liquid, the duty per mole of no feed) is none.
QV_DEFINE_ROUTINE(KX77QB_pdivide) {
  if (!call.Begin("4 4", "4", true)) return;
  const Dual a = call.Var(0), b = call.Var(1);
  if (b.value() == 0.0) {
    if (a.value() != 0.0) return (void)call.Fail(QV_IFAIL_SINGULAR, 1, 0, "a denominator of 0 under a numerator that is not 0");
    call.Set(0, 0.0);
  } else {
    call.Set(0, a / b);
  }
  call.Succeed();
}

// A specified heat duty throttled at the temperature limits: (QR, T, T_MIN, T_MAX, DELTA_T) -> Q.
// Heating (QR >= 0) falls linearly to 0 as T rises from T_MAX - DELTA_T to T_MAX; cooling falls
// to 0 as T falls from T_MIN + DELTA_T to T_MIN.
QV_DEFINE_ROUTINE(KX77QB_pqspec) {
  if (!call.Begin("4 4 4 4 4", "4", true)) return;
  const Dual qr = call.Var(0), T = call.Var(1), tmin = call.Var(2), tmax = call.Var(3), dt = call.Var(4);
  if (dt.value() < 0.0 || tmin.value() > tmax.value()) {
    call.Fail(QV_IFAIL_OUT_OF_RANGE);
    return;
  }
  const Dual factor = qr.value() >= 0.0 ? Dual(1.0) - qvr::Ramp(T, tmax - dt, dt, false) : qvr::Ramp(T, tmin, dt, false);
  call.Set(0, qr * factor);
  call.Succeed();
}

// Log-mean temperature difference: (T process end 1, T medium in, T process end 2, T medium out,
// "Countercurrent" or "Cocurrent"). Countercurrent the medium enters at end 2; the two end
// differences must have one sign and not be 0.
QV_DEFINE_ROUTINE(KX77QB_plmtd) {
  if (!call.Begin("4 4 4 4 5", "4", true)) return;
  char text[qvr::RoutineCall::kStringField + 1];
  call.Text(4, text);
  bool counter;
  if (strcasecmp(text, "Countercurrent") == 0) {
    counter = true;
  } else if (strcasecmp(text, "Cocurrent") == 0) {
    counter = false;
  } else {
    call.Fail(QV_IFAIL_BAD_OPTION);
    return;
  }
  const Dual t1 = call.Var(0), min = call.Var(1), t2 = call.Var(2), mout = call.Var(3);
  const Dual a = min - (counter ? t2 : t1);
  const Dual b = mout - (counter ? t1 : t2);
  if (!(a.value() * b.value() > 0.0))
    return (void)call.Fail(QV_IFAIL_SINGULAR, -1, 0,
                           "the temperature differences at the two ends, %.6g K and %.6g K, are not both of one sign and "
                           "non-zero: set the medium's temperatures ({2}, {4}) apart from the process's ({1}, {3}), "
                           "on one side",
                           a.value(), b.value());
  const Dual r = a / b - 1.0;
  if (std::fabs(r.value()) < 1e-4) {
    // Near equal differences: the series mean - (a - b)^2 / (12 mean), exact to fourth order.
    const Dual mean = (a + b) * 0.5;
    call.Set(0, mean - (a - b) * (a - b) / (mean * 12.0));
  } else {
    call.Set(0, (a - b) / log(a / b));
  }
  call.Succeed();
}

// The run's solution mode, which the framework hands every routine: 1 initialisation (steady
// state), 2 dynamic.
QV_DEFINE_ROUTINE(KX77QB_psolmode) {
  if (!call.Begin("", "4", false)) return;
  const long long mode = call.ModeWord();
  if (mode != 1 && mode != 2) {
    call.Fail(QV_IFAIL_OUT_OF_RANGE);
    return;
  }
  call.Set(0, static_cast<double>(mode));
  call.Succeed();
}

// Phase factor of a phase fraction f and its slack s: 1 + f + s - sqrt(f^2 + s^2), which is 1
// exactly when f >= 0, s >= 0 and one of them is 0 (the phase is present or its slack is taken).
QV_DEFINE_ROUTINE(KX77QB_pphasefac) {
  if (!call.Begin("4 4", "4", true)) return;
  const Dual f = call.Var(0), s = call.Var(1);
  call.Set(0, Dual(1.0) + f + s - sqrt(f * f + s * s));
  call.Succeed();
}
