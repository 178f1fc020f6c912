// The library of local property models Zelvorm. KX77QB_ptarvo3kc_par fits a data set of local
// models to the ideal model (component_table.h) at the state it is given and names it by its
// DSID; the other routines evaluate that data set's models. Temperatures arrive in C and are
// taken in K. The local models, per component i, are first-order in the fit point T0:
//   K_i(T, P)  = exp(a_i - b_i / T) / P   (Clausius-Clapeyron through Psat_i and its slope at T0)
//   hV_i(T)    = alphaV_i + betaV_i T,  hL_i(T) = alphaL_i + betaL_i T   (tangents at T0)
// and per phase:
//   HV(T, y) = sum y_i hV_i(T),  HL(T, x) = sum x_i hL_i(T),  MW(x) = sum x_i M_i
//   RHOML_l    the mass density of liquid l's composition at the fit, kg/m3 (the ideal model's
//              liquid density does not depend on T)
//   RHOV(T, P) = g P / T with g = 1 / R fitted (the ideal gas)
// with compositions normalised as the property routines of vandrix take them. At T0 every model
// equals the ideal model. Liquids 1 and 2 share the component models (the ideal model is one
// liquid model) and keep their own densities.
//
// Damping (the integer input of the fit, 1): a fit moves the coefficients half way from those
// last accepted; without damping (0) it replaces them. A data set accepts its first fit, and the
// coefficients in force at each post-call (the end of a step): between post-calls every fit at
// the same state gives the same models.
//
// The equilibrium residuals of this library are those of vandrix (RESID_i = y_i - e_i K_i x_i,
// e_i = LOCK + (1 - LOCK) EFF_i, Murphree: y_i - yin_i - e_i (K_i x_i - yin_i)), with K from the
// component list (pykx, pykx_murphree) or from a data set (the scalar forms, which name their
// component).
#include <strings.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "properties.h"

using qvr::ComponentData;
using qvr::Dual;

namespace {

// The coefficients of a data set's local models.
struct Coefficients {
  double a[qvr::kMaxComponents] = {}, b[qvr::kMaxComponents] = {};
  double alphaV[qvr::kMaxComponents] = {}, betaV[qvr::kMaxComponents] = {};
  double alphaL[qvr::kMaxComponents] = {}, betaL[qvr::kMaxComponents] = {};
  double rhoml[2] = {};
  double gasFactor = 0.0;

  // Every coefficient moved the share w of the way to those of `to`.
  void MoveTowards(const Coefficients& to, double w) {
    auto move = [w](double& x, double target) { x += w * (target - x); };
    for (int i = 0; i < qvr::kMaxComponents; ++i) {
      move(a[i], to.a[i]);
      move(b[i], to.b[i]);
      move(alphaV[i], to.alphaV[i]);
      move(betaV[i], to.betaV[i]);
      move(alphaL[i], to.alphaL[i]);
      move(betaL[i], to.betaL[i]);
    }
    move(rhoml[0], to.rhoml[0]);
    move(rhoml[1], to.rhoml[1]);
    move(gasFactor, to.gasFactor);
  }
};

struct DataSet {
  int n = 0;
  const ComponentData* c[qvr::kMaxComponents] = {};
  bool accepted = false;  // `kept` holds the accepted coefficients
  Coefficients kept;
  Coefficients current;
};

// The data sets, by DSID (1 up). A set lives as long as the process: the procedure object that
// names it keeps its DSID in the framework's word, and no call says when the object goes, so no
// DSID is ever given twice. The table grows as fits need sets, up to kMaxDataSets.
constexpr std::size_t kMaxDataSets = 1 << 16;
constexpr double kDampedShare = 0.5;

class DataSets {
 public:
  // The set a DSID names, or null.
  DataSet* Find(long long id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return id >= 1 && static_cast<std::size_t>(id) <= sets_.size() ? sets_[static_cast<std::size_t>(id - 1)].get()
                                                                      : nullptr;
  }
  // A new set and its DSID; 0 when the table is full, -1 when memory runs out.
  long long Add() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (sets_.size() >= kMaxDataSets) return 0;
    try {
      sets_.push_back(std::make_unique<DataSet>());
    } catch (const std::bad_alloc&) {
      return -1;
    }
    return static_cast<long long>(sets_.size());
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<DataSet>> sets_;
};

DataSets g_sets;

// The data set a DSID input names, or null (IFail set). A DSID is a whole number as the solver
// holds it: within a rounding of one.
const DataSet* Set(qvr::RoutineCall& call, int k) {
  const double dsid = call.Real(k);
  const long long id = std::fabs(dsid) < 1e15 ? std::llround(dsid) : 0;
  const DataSet* s = std::fabs(dsid - static_cast<double>(id)) <= 1e-9 ? g_sets.Find(id) : nullptr;
  if (!s || s->n == 0) {
    call.Fail(QV_IFAIL_OUT_OF_RANGE, k, 0, "no fitted data set has this DSID");
    return nullptr;
  }
  return s;
}

// The liquid an integer input selects: 0 or 1 for liquid 1 or 2 (IFail set otherwise).
bool Liquid(qvr::RoutineCall& call, int k, int& liquid) {
  const long long phase = call.Integer(k);
  if (phase != 1 && phase != 2) return call.Fail(QV_IFAIL_BAD_OPTION, k, 0, "a liquid other than 1 or 2");
  liquid = static_cast<int>(phase - 1);
  return true;
}

// T (K) and P of inputs t and t + 1, checked as the ideal routines check them.
bool TemperaturePressure(qvr::RoutineCall& call, int t, Dual& T, Dual& P) {
  T = qvr::Kelvin(call.Var(t));
  P = call.Var(t + 1);
  return qvr::TemperatureHolds(call, t, T.value()) && qvr::PressureHolds(call, t + 1, P.value());
}

Dual LocalK(const Coefficients& k, int i, const Dual& T, const Dual& P) { return exp(k.a[i] - Dual(k.b[i]) / T) / P; }

// The ideal model's coefficients at T0 (K) for the components of s and the two liquids' normalised
// compositions.
Coefficients Fit(const DataSet& s, double T0, const double* const x[2]) {
  Coefficients k;
  const Dual T = Dual::Variable(T0, 0, 1);
  for (int i = 0; i < s.n; ++i) {
    const ComponentData& c = *s.c[i];
    // ln Psat = a - b / T through the value and slope at T0.
    const Dual lnPsat = qvr::LogVapourPressure(c, T);
    k.b[i] = lnPsat.d(0) * T0 * T0;
    k.a[i] = lnPsat.value() + k.b[i] / T0;
    const Dual hv = qvr::VapourEnthalpy(c, T), hl = qvr::LiquidEnthalpy(c, T);
    k.betaV[i] = hv.d(0);
    k.alphaV[i] = hv.value() - k.betaV[i] * T0;
    k.betaL[i] = hl.d(0);
    k.alphaL[i] = hl.value() - k.betaL[i] * T0;
  }
  for (int l = 0; l < 2; ++l) {
    double volume = 0.0, mw = 0.0;
    for (int i = 0; i < s.n; ++i) {
      volume += x[l][i] / s.c[i]->liquidDensity;
      mw += x[l][i] * s.c[i]->molarWeight;
    }
    k.rhoml[l] = mw / volume;
  }
  k.gasFactor = 1.0 / qvr::kGasConstant;
  return k;
}

// The absent-phase indicator of a liquid fraction: 1 with no liquid, falling to 0 at 1e-06 and
// continuous, so that no rounding of a fraction near 0 moves it by more than a rounding.
double Lock(double fraction) {
  constexpr double kPresent = 1e-06;
  return fraction <= 0.0 ? 1.0 : (fraction >= kPresent ? 0.0 : 1.0 - fraction / kPresent);
}

}  // namespace

// (T, P, X1[], X2[], Y[], LF1, LF2, K1[], K2[], HL1, HL2, HV, RHOML1, RHOML2, RHOL1, RHOL2, RHOV,
// MWL1, MWL2, MWV, damping, LIQIDMETHOD, KEYCOMPSA[]) -> (DSID, LOCK1, LOCK2).
// Fits this object's data set to the ideal model at T, P and the liquids' compositions; the
// properties it is handed (K1 to MWV) are those the models replace and take no part. Returns the
// DSID and each liquid's absent-phase indicator. A value call writes back the liquid fractions
// clipped into [0, 1], which leaves a state inside them as it is; a pre-call fits; a post-call
// accepts the coefficients in force, toward which the next damped fits move.
QV_DEFINE_ROUTINE(KX77QB_ptarvo3kc_par) {
  if (!call.Begin("4 4 4[] 4[] 4[] 4 4 4[] 4[] 4 4 4 4 4 4 4 4 4 4 4 2 5 5[]", "4 4 4", false, true)) return;
  long long* word = call.RoutineWord();
  long long id = word ? *word : 0;
  DataSet* s = g_sets.Find(id);
  if (call.CallType() == QV_CALL_POSTCALL) {
    if (s && s->n > 0) {
      s->kept = s->current;
      s->accepted = true;
    }
    return call.Succeed();
  }
  const ComponentData* c[qvr::kMaxComponents];
  int n = 0;
  if (!qvr::CallComponents(call, call.Extent(2), c, n)) return;
  for (int k : {3, 4, 7, 8})
    if (call.Extent(k) != n) return (void)call.Fail(QV_IFAIL_BAD_EXTENTS, k, 0, "not one element per component");
  const long long damping = call.Integer(20);
  if (damping != 0 && damping != 1) return (void)call.Fail(QV_IFAIL_BAD_OPTION, 20, 0, "a damping flag other than 0 or 1");
  const double T0 = qvr::Kelvin(call.Real(0));
  if (!qvr::VapourPressuresHold(call, 0, T0, c, n) || !qvr::PressureHolds(call, 1, call.Real(1))) return;
  double x1[qvr::kMaxComponents], x2[qvr::kMaxComponents];
  if (!qvr::Composition(call, 2, n, x1) || !qvr::Composition(call, 3, n, x2)) return;
  if (!s) {
    id = g_sets.Add();
    if (id == 0)
      return (void)call.Fail(QV_IFAIL_OUT_OF_RANGE, -1, 0, "no room for another data set (at most %zu)", kMaxDataSets);
    if (id < 0) return (void)call.Fail(QV_IFAIL_OUT_OF_RANGE, -1, 0, "out of memory for another data set");
    s = g_sets.Find(id);
    if (word) *word = id;
  }
  if (s->n != 0 && s->n != n) return (void)call.Fail(QV_IFAIL_BAD_EXTENTS, 2, 0, "a component list other than the data set's");
  s->n = n;
  for (int i = 0; i < n; ++i) s->c[i] = c[i];
  const double* const liquids[2] = {x1, x2};
  const Coefficients fit = Fit(*s, T0, liquids);
  if (!s->accepted) {
    s->kept = fit;
    s->accepted = true;
  }
  s->current = s->kept;
  s->current.MoveTowards(fit, damping ? kDampedShare : 1.0);

  const double lf[2] = {call.Real(5), call.Real(6)};
  if (call.CallType() == QV_CALL_VALUE) {
    for (int l = 0; l < 2; ++l) {
      double* f = call.InputWords(5 + l);
      *f = *f < 0.0 ? 0.0 : (*f > 1.0 ? 1.0 : *f);
    }
  }
  call.Set(0, static_cast<double>(id));
  call.Set(1, Lock(lf[0]));
  call.Set(2, Lock(lf[1]));
  call.Succeed();
}

// (T, DSID, liquid) -> mass density of that liquid.
QV_DEFINE_ROUTINE(KX77QB_pdens_mass_liql) {
  if (!call.Begin("4 4 2", "4", true)) return;
  int liquid = 0;
  const DataSet* s = Set(call, 1);
  if (!s || !Liquid(call, 2, liquid) || !qvr::TemperatureHolds(call, 0, qvr::Kelvin(call.Real(0)))) return;
  call.Set(0, s->current.rhoml[liquid]);
  call.Succeed();
}

// (T, P, DSID) -> vapour molar density.
QV_DEFINE_ROUTINE(KX77QB_pdens_mol_vapl) {
  if (!call.Begin("4 4 4", "4", true)) return;
  const DataSet* s = Set(call, 2);
  Dual T, P;
  if (!s || !TemperaturePressure(call, 0, T, P)) return;
  call.Set(0, P / T * s->current.gasFactor);
  call.Succeed();
}

// (T, X[], DSID, liquid) -> liquid molar enthalpy.
QV_DEFINE_ROUTINE(KX77QB_penth_mol_liql) {
  if (!call.Begin("4 4[] 4 2", "4", true)) return;
  int liquid = 0;
  const DataSet* s = Set(call, 2);
  if (!s || !Liquid(call, 3, liquid)) return;
  if (call.Extent(1) != s->n) return (void)call.Fail(QV_IFAIL_BAD_EXTENTS, 1, 0, "not one element per component");
  const Dual T = qvr::Kelvin(call.Var(0));
  Dual x[qvr::kMaxComponents];
  if (!qvr::TemperatureHolds(call, 0, T.value()) || !qvr::Composition(call, 1, s->n, x)) return;
  Dual h(0.0);
  for (int i = 0; i < s->n; ++i) h += x[i] * (T * s->current.betaL[i] + s->current.alphaL[i]);
  call.Set(0, h);
  call.Succeed();
}

// (T, P, Y[], DSID) -> vapour molar enthalpy.
QV_DEFINE_ROUTINE(KX77QB_penth_mol_vapl) {
  if (!call.Begin("4 4 4[] 4", "4", true)) return;
  const DataSet* s = Set(call, 3);
  if (!s) return;
  if (call.Extent(2) != s->n) return (void)call.Fail(QV_IFAIL_BAD_EXTENTS, 2, 0, "not one element per component");
  Dual T, P;
  Dual y[qvr::kMaxComponents];
  if (!TemperaturePressure(call, 0, T, P) || !qvr::Composition(call, 2, s->n, y)) return;
  Dual h(0.0);
  for (int i = 0; i < s->n; ++i) h += y[i] * (T * s->current.betaV[i] + s->current.alphaV[i]);
  call.Set(0, h);
  call.Succeed();
}

// (T, P, DSID, liquid) -> K[] of that liquid.
QV_DEFINE_ROUTINE(KX77QB_pkvaluesl) {
  if (!call.Begin("4 4 4 2", "4[]", true)) return;
  int liquid = 0;
  const DataSet* s = Set(call, 2);
  if (!s || !Liquid(call, 3, liquid)) return;
  if (!call.OutputArraysHave(s->n)) return (void)call.Fail(QV_IFAIL_BAD_EXTENTS);
  Dual T, P;
  if (!TemperaturePressure(call, 0, T, P)) return;
  for (int i = 0; i < s->n; ++i) call.SetElement(0, i, LocalK(s->current, i, T, P));
  call.Succeed();
}

// (X[], DSID) -> mean molecular weight.
QV_DEFINE_ROUTINE(KX77QB_pmolweightl) {
  if (!call.Begin("4[] 4", "4", true)) return;
  const DataSet* s = Set(call, 1);
  if (!s) return;
  if (call.Extent(0) != s->n) return (void)call.Fail(QV_IFAIL_BAD_EXTENTS, 0, 0, "not one element per component");
  Dual x[qvr::kMaxComponents];
  if (!qvr::Composition(call, 0, s->n, x)) return;
  Dual mw(0.0);
  for (int i = 0; i < s->n; ++i) mw += x[i] * s->c[i]->molarWeight;
  call.Set(0, mw);
  call.Succeed();
}

namespace {
// RESID over the component list: y, x, eff arrays at 0, 1, 2, LOCK at 3; yin at `yin` (or -1),
// T and P at `t` and t + 1.
void ArrayResiduals(qvr::RoutineCall& call, const char* inputs, int yin, int t) {
  if (!call.Begin(inputs, "4[]", true)) return;
  const ComponentData* c[qvr::kMaxComponents];
  int n = 0;
  if (!qvr::CallComponents(call, call.Extent(0), c, n)) return;
  for (int k : {1, 2, yin})
    if (k >= 0 && call.Extent(k) != n) return (void)call.Fail(QV_IFAIL_BAD_EXTENTS, k, 0, "not one element per component");
  const Dual lock = call.Var(3), T = qvr::Kelvin(call.Var(t)), P = call.Var(t + 1);
  if (!qvr::VapourPressuresHold(call, t, T.value(), c, n) || !qvr::PressureHolds(call, t + 1, P.value())) return;
  for (int i = 0; i < n; ++i) {
    const Dual e = lock + (Dual(1.0) - lock) * call.VarElement(2, i);
    const Dual kx = qvr::VapourPressure(*c[i], T) / P * call.VarElement(1, i);
    const Dual y = call.VarElement(0, i);
    call.SetElement(0, i, yin < 0 ? y - e * kx : y - call.VarElement(yin, i) - e * (kx - call.VarElement(yin, i)));
  }
  call.Succeed();
}

// RESID of one named component from a data set: y, x, eff, LOCK at 0..3, yin at `yin` (or -1),
// T and P at t, t + 1, the name, DSID and the liquid after them.
void ScalarResidual(qvr::RoutineCall& call, const char* inputs, int yin, int t) {
  if (!call.Begin(inputs, "4", true)) return;
  char name[qvr::RoutineCall::kStringField + 1];
  call.Text(t + 2, name);
  int liquid = 0;
  const DataSet* s = Set(call, t + 3);
  if (!s || !Liquid(call, t + 4, liquid)) return;
  int i = 0;
  while (i < s->n && strcasecmp(s->c[i]->name, name) != 0) ++i;
  if (i == s->n) return (void)call.Fail(QV_IFAIL_UNKNOWN_COMPONENT, t + 2, 0, "a component the data set does not hold");
  Dual T, P;
  if (!TemperaturePressure(call, t, T, P)) return;
  const Dual lock = call.Var(3);
  const Dual e = lock + (Dual(1.0) - lock) * call.Var(2);
  const Dual kx = LocalK(s->current, i, T, P) * call.Var(1);
  const Dual y = call.Var(0);
  call.Set(0, yin < 0 ? y - e * kx : y - call.Var(yin) - e * (kx - call.Var(yin)));
  call.Succeed();
}
}  // namespace

QV_DEFINE_ROUTINE(KX77QB_pykx) { ArrayResiduals(call, "4[] 4[] 4[] 4 4 4 5", -1, 4); }
QV_DEFINE_ROUTINE(KX77QB_pykx_murphree) { ArrayResiduals(call, "4[] 4[] 4[] 4 4[] 4 4 5", 4, 5); }
QV_DEFINE_ROUTINE(KX77QB_pykxl) { ScalarResidual(call, "4 4 4 4 4 4 5 4 2", -1, 4); }
QV_DEFINE_ROUTINE(KX77QB_pykx_murphreel) { ScalarResidual(call, "4 4 4 4 4 4 4 5 4 2", 4, 5); }
