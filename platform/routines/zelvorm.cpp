// The library of local property models Zelvorm. KX77QB_ptarvo3kc_par fits a data set from the
// rigorous state it is given and names it by its DSID (1 to kDataSets); the other routines
// evaluate that data set's local models near the state it was fitted at (T0, P0). Temperatures
// arrive in C and are kept in K (component_table.h):
//   K_i(T, P)  = K0_i * (P0 / P) * Psat_i(T) / Psat_i(T0)
//   HL(T, x)   = HL0 + sum x_i cpL_i (T - T0),  HV(T, y) = HV0 + sum y_i cpV_i (T - T0)
//   RHOML(T)   = RHOML0 * (1 - 0.001 (T - T0)),  RHOV(T, P) = RHOV0 * (P / P0) * (T0 / T)
//   MW(x)      = sum x_i M_i
// Liquid models take the liquid (1 or 2). The equilibrium residuals of this library are those of
// vandrix (RESID_i = y_i - e_i K_i x_i, e_i = LOCK + (1 - LOCK) EFF_i, Murphree: y_i - yin_i -
// e_i (K_i x_i - yin_i)), with K from the component list (pykx, pykx_murphree) or from a data set
// (the scalar forms, which name their component).
#include <strings.h>

#include <cmath>
#include <initializer_list>

#include "properties.h"

using qvr::ComponentData;
using qvr::Dual;

namespace {

constexpr int kDataSets = 64;

struct DataSet {
  bool fitted = false;
  int n = 0;
  const ComponentData* c[qvr::kMaxComponents] = {};
  double T0 = 0.0, P0 = 0.0;
  double K[2][qvr::kMaxComponents] = {};
  double HL[2] = {}, HV = 0.0, RHOML[2] = {}, RHOV = 0.0;
};

DataSet g_sets[kDataSets];
int g_nextSet = 0;

// The data set a DSID names, or null (IFail set).
const DataSet* Set(qvr::RoutineCall& call, double dsid) {
  const long long id = std::llround(dsid);
  if (id < 1 || id > kDataSets || static_cast<double>(id) != dsid || !g_sets[id - 1].fitted) {
    call.Fail(QV_IFAIL_OUT_OF_RANGE);
    return nullptr;
  }
  return &g_sets[id - 1];
}

// The liquid an integer input selects: 0 or 1 for liquid 1 or 2 (IFail set otherwise).
bool Liquid(qvr::RoutineCall& call, long long phase, int& liquid) {
  if (phase != 1 && phase != 2) return call.Fail(QV_IFAIL_BAD_OPTION);
  liquid = static_cast<int>(phase - 1);
  return true;
}

template <class T>
T LocalK(const DataSet& s, int liquid, int i, const T& t, const T& p) {
  return qvr::VapourPressure(*s.c[i], t) / qvr::VapourPressure(*s.c[i], s.T0) * (s.K[liquid][i] * s.P0) / p;
}

// The component of a data set by name, or -1.
int Find(const DataSet& s, const char* name) {
  for (int i = 0; i < s.n; ++i)
    if (strcasecmp(s.c[i]->name, name) == 0) return i;
  return -1;
}

}  // namespace

// (T, P, X1[], X2[], Y[], LF1, LF2, K1[], K2[], HL1, HL2, HV, RHOML1, RHOML2, RHOL1, RHOL2, RHOV,
// MWL1, MWL2, MWV, two-liquids, LIQIDMETHOD, KEYCOMPSA[]) -> (DSID, LOCK1, LOCK2).
// Tidies the state it is given in the block (the liquid fractions clipped into [0, 1], the
// composition of each phase present normalised to sum 1), which the procedure writes back; fits
// the data set of this object at that state (with two-liquids 0 liquid 2 takes liquid 1's
// models); returns its DSID and LOCK = 1 for a liquid that is absent (fraction 0). A pre-call
// fits without tidying; a post-call changes nothing.
QV_DEFINE_ROUTINE(KX77QB_ptarvo3kc_par) {
  if (!call.Begin("4 4 4[] 4[] 4[] 4 4 4[] 4[] 4 4 4 4 4 4 4 4 4 4 4 2 5 5[]", "4 4 4", false, true)) return;
  if (call.CallType() == QV_CALL_POSTCALL) return call.Succeed();
  DataSet s;
  if (!qvr::CallComponents(call, call.Extent(2), s.c, s.n)) return;
  for (int k : {3, 4, 7, 8})
    if (call.Extent(k) != s.n) return (void)call.Fail(QV_IFAIL_BAD_EXTENTS);
  const long long twoLiquids = call.Integer(20);
  if (twoLiquids != 0 && twoLiquids != 1) return (void)call.Fail(QV_IFAIL_BAD_OPTION);
  s.T0 = qvr::Kelvin(call.Real(0));
  s.P0 = call.Real(1);
  if (!qvr::VapourPressuresHold(call, 0, s.T0, s.c, s.n) || !qvr::PressureHolds(call, 1, s.P0)) return;
  if (call.CallType() == QV_CALL_VALUE) {
    double* lf1 = call.InputWords(5);
    double* lf2 = call.InputWords(6);
    for (double* f : {lf1, lf2}) *f = *f < 0.0 ? 0.0 : (*f > 1.0 ? 1.0 : *f);
    // The composition of a phase that is present sums to 1. That of an absent phase is left as
    // it is: the equation flash keeps it incipient, in equilibrium with the others, its fractions
    // summing to 1 less its phase factor.
    const bool present[] = {*lf1 > 0.0, *lf2 > 0.0, *lf1 + *lf2 < 1.0};  // X1, X2, Y
    for (int k : {2, 3, 4}) {
      if (!present[k - 2]) continue;
      double* x = call.InputWords(k);
      double sum = 0.0;
      for (int i = 0; i < s.n; ++i) sum += x[i];
      if (sum > 0.0)
        for (int i = 0; i < s.n; ++i) x[i] /= sum;
    }
  }
  const int second = twoLiquids ? 1 : 0;
  for (int i = 0; i < s.n; ++i) {
    s.K[0][i] = call.Element(7, i);
    s.K[1][i] = call.Element(second ? 8 : 7, i);
  }
  s.HL[0] = call.Real(9);
  s.HL[1] = call.Real(second ? 10 : 9);
  s.HV = call.Real(11);
  s.RHOML[0] = call.Real(12);
  s.RHOML[1] = call.Real(second ? 13 : 12);
  s.RHOV = call.Real(16);
  s.fitted = true;
  long long* word = call.RoutineWord();
  long long id = word ? *word : 0;
  if (id < 1 || id > kDataSets) {
    id = g_nextSet + 1;
    g_nextSet = (g_nextSet + 1) % kDataSets;
    if (word) *word = id;
  }
  g_sets[id - 1] = s;
  call.Set(0, static_cast<double>(id));
  call.Set(1, call.Real(5) > 0.0 ? 0.0 : 1.0);
  call.Set(2, call.Real(6) > 0.0 ? 0.0 : 1.0);
  call.Succeed();
}

// (T, DSID, liquid) -> mass density of that liquid.
QV_DEFINE_ROUTINE(KX77QB_pdens_mass_liql) {
  if (!call.Begin("4 4 2", "4", true)) return;
  int liquid = 0;
  const DataSet* s = Set(call, call.Real(1));
  if (!s || !Liquid(call, call.Integer(2), liquid)) return;
  call.Set(0, (Dual(1.0) - (qvr::Kelvin(call.Var(0)) - s->T0) * 0.001) * s->RHOML[liquid]);
  call.Succeed();
}

// (T, P, DSID) -> vapour molar density.
QV_DEFINE_ROUTINE(KX77QB_pdens_mol_vapl) {
  if (!call.Begin("4 4 4", "4", true)) return;
  const DataSet* s = Set(call, call.Real(2));
  if (!s) return;
  const Dual T = qvr::Kelvin(call.Var(0)), P = call.Var(1);
  if (!qvr::TemperatureHolds(call, 0, T.value())) return;
  call.Set(0, P / s->P0 * (s->T0 / T) * s->RHOV);
  call.Succeed();
}

// (T, X[], DSID, liquid) -> liquid molar enthalpy.
QV_DEFINE_ROUTINE(KX77QB_penth_mol_liql) {
  if (!call.Begin("4 4[] 4 2", "4", true)) return;
  int liquid = 0;
  const DataSet* s = Set(call, call.Real(2));
  if (!s || !Liquid(call, call.Integer(3), liquid)) return;
  if (call.Extent(1) != s->n) return (void)call.Fail(QV_IFAIL_BAD_EXTENTS);
  const Dual dT = qvr::Kelvin(call.Var(0)) - s->T0;
  Dual h(s->HL[liquid]);
  for (int i = 0; i < s->n; ++i) h += call.VarElement(1, i) * dT * (s->c[i]->cpLiquid * 1e-6);
  call.Set(0, h);
  call.Succeed();
}

// (T, P, Y[], DSID) -> vapour molar enthalpy.
QV_DEFINE_ROUTINE(KX77QB_penth_mol_vapl) {
  if (!call.Begin("4 4 4[] 4", "4", true)) return;
  const DataSet* s = Set(call, call.Real(3));
  if (!s) return;
  if (call.Extent(2) != s->n) return (void)call.Fail(QV_IFAIL_BAD_EXTENTS);
  const Dual dT = qvr::Kelvin(call.Var(0)) - s->T0;
  Dual h(s->HV);
  for (int i = 0; i < s->n; ++i) h += call.VarElement(2, i) * dT * (s->c[i]->cpVapour * 1e-6);
  call.Set(0, h);
  call.Succeed();
}

// (T, P, DSID, liquid) -> K[] of that liquid.
QV_DEFINE_ROUTINE(KX77QB_pkvaluesl) {
  if (!call.Begin("4 4 4 2", "4[]", true)) return;
  int liquid = 0;
  const DataSet* s = Set(call, call.Real(2));
  if (!s || !Liquid(call, call.Integer(3), liquid)) return;
  if (!call.OutputArraysHave(s->n)) return (void)call.Fail(QV_IFAIL_BAD_EXTENTS);
  const Dual T = qvr::Kelvin(call.Var(0)), P = call.Var(1);
  if (!qvr::VapourPressuresHold(call, 0, T.value(), s->c, s->n) || !qvr::PressureHolds(call, 1, P.value())) return;
  for (int i = 0; i < s->n; ++i) call.SetElement(0, i, LocalK(*s, liquid, i, T, P));
  call.Succeed();
}

// (X[], DSID) -> mean molecular weight.
QV_DEFINE_ROUTINE(KX77QB_pmolweightl) {
  if (!call.Begin("4[] 4", "4", true)) return;
  const DataSet* s = Set(call, call.Real(1));
  if (!s) return;
  if (call.Extent(0) != s->n) return (void)call.Fail(QV_IFAIL_BAD_EXTENTS);
  Dual mw(0.0);
  for (int i = 0; i < s->n; ++i) mw += call.VarElement(0, i) * s->c[i]->molarWeight;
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
    if (k >= 0 && call.Extent(k) != n) return (void)call.Fail(QV_IFAIL_BAD_EXTENTS);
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
  const DataSet* s = Set(call, call.Real(t + 3));
  if (!s || !Liquid(call, call.Integer(t + 4), liquid)) return;
  const int i = Find(*s, name);
  if (i < 0) return (void)call.Fail(QV_IFAIL_UNKNOWN_COMPONENT);
  const Dual lock = call.Var(3), T = qvr::Kelvin(call.Var(t)), P = call.Var(t + 1);
  if (!qvr::VapourPressuresHold(call, t, T.value(), s->c + i, 1) || !qvr::PressureHolds(call, t + 1, P.value())) return;
  const Dual e = lock + (Dual(1.0) - lock) * call.Var(2);
  const Dual kx = LocalK(*s, liquid, i, T, P) * call.Var(1);
  const Dual y = call.Var(0);
  call.Set(0, yin < 0 ? y - e * kx : y - call.Var(yin) - e * (kx - call.Var(yin)));
  call.Succeed();
}
}  // namespace

QV_DEFINE_ROUTINE(KX77QB_pykx) { ArrayResiduals(call, "4[] 4[] 4[] 4 4 4 5", -1, 4); }
QV_DEFINE_ROUTINE(KX77QB_pykx_murphree) { ArrayResiduals(call, "4[] 4[] 4[] 4 4[] 4 4 5", 4, 5); }
QV_DEFINE_ROUTINE(KX77QB_pykxl) { ScalarResidual(call, "4 4 4 4 4 4 5 4 2", -1, 4); }
QV_DEFINE_ROUTINE(KX77QB_pykx_murphreel) { ScalarResidual(call, "4 4 4 4 4 4 4 5 4 2", 4, 5); }
