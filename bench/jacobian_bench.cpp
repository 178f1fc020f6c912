// One Jacobian request of the liquid-volume object (level, length, diameter free; orientation and
// head as strings) at a new level: from the routine's analytic derivatives (one values-and-
// derivatives call) and by finite differences of the same routine (one value call and one per
// free input). A request at unchanged inputs reads the derivative cache in both. The bare routine
// calls that the differences make, on a block laid out by hand, give the ratio of a row to its
// calls (BM_DifferencesRow against BM_DifferencesRoutineCalls).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "host/model_library.h"
#include "library/catalogues.h"
#include "library/procedure_catalog.h"
#include "procedures/procedure_classes.h"
#include "qormexp/model.h"
#include "qormexp/procedure.h"
#include "qormexp/varparam.h"

namespace {

constexpr QV_ProcedureClassRow kDifferencedLevel{"QVProc_PLEVVES", 5, 1, 0, 1, "Quillet", "KX77QB_plevves", false, 0,
                                                 "4 4 4 5 5", "4", "1 1 1 1 1", "-"};

struct LevelCall {
  qvhost::ModelLibrary library;
  QV_ModelTypeEx model;
  QV_REALVARIABLE level, L, D, VL;
  QV_STRINGPARAMETER orientation, head;
  QV_ProcedureType* p = nullptr;

  bool Open(bool analytic) {
    if (!library.Open(QV_MODEL_LIBRARY)) return false;
    if (analytic) {
      int n = 0;
      const QV_ProcedureClassInfo* rows = qvlib::ProcedureCatalog(&n);
      for (int i = 0; i < n; ++i)
        if (std::string(rows[i].className) == "QVProc_PLEVVES") p = rows[i].create(false, nullptr);
    } else {
      p = QV_ProcedureClass<kDifferencedLevel>::Create(false, nullptr);
    }
    if (!p) return false;
    for (int pass = 0; pass < 2; ++pass) {
      QV_DynamicProcExtensions& x = *p->Extensions();
      x.BindVariable(level);
      x.BindVariable(L);
      x.BindVariable(D);
      x.BindVariable(orientation);
      x.BindVariable(head);
      x.BindVariable(VL);
      x.EndArguments();
    }
    level.SetCurrentValue(0.7);
    L.SetCurrentValue(4.0);
    D.SetCurrentValue(2.0);
    orientation.VALUE().AssignUser(KXValue("Horizontal"));
    head.VALUE().AssignUser(KXValue("Elliptical"));
    return true;
  }
  ~LevelCall() {
    if (p) p->Release();
  }
};

// One request, kept out of line so that a profile counts what a row costs.
[[gnu::noinline]] int Request(QV_ProcedureType& p, double* row, int* pos) { return p.EvaluateJacobian(row, pos); }

void JacobianRow(benchmark::State& state, bool analytic, bool moveLevel) {
  LevelCall c;
  if (!c.Open(analytic)) return state.SkipWithError("no level class");
  double row[4];
  int pos = 0;
  double level = 0.7;
  for (auto _ : state) {
    if (moveLevel) {
      level = level == 0.7 ? 0.8 : 0.7;
      c.level.SetCurrentValue(level);
    }
    pos = 0;
    benchmark::DoNotOptimize(Request(*c.p, row, &pos));
  }
}

void BM_AnalyticRow(benchmark::State& state) { JacobianRow(state, true, true); }
void BM_DifferencesRow(benchmark::State& state) { JacobianRow(state, false, true); }
void BM_AnalyticRowCached(benchmark::State& state) { JacobianRow(state, true, false); }
void BM_DifferencesRowCached(benchmark::State& state) { JacobianRow(state, false, false); }
// The routine calls of one row by differences: the unperturbed call at the new level, then one
// call with each free input moved by its step.
void BM_DifferencesRoutineCalls(benchmark::State& state) {
  int status = 0;
  const char* why = nullptr;
  QV_RoutineFunction routine = qv::FindRoutine("Quillet", "KX77QB_plevves", &status, &why);
  if (!routine) return state.SkipWithError(why);
  double block[15] = {0.7, 4.0, 2.0};
  std::memcpy(block + 3, "Horizontal                              ", 40);
  std::memcpy(block + 8, "Elliptical                              ", 40);
  long long dims[1] = {0}, starts[5] = {1, 2, 3, 4, 9}, outStarts[1] = {14}, word = 0, mode = 2, nOut = 1, nIn = 5,
            type = 0;
  double level = 0.7;
  const auto call = [&] {
    long long ifail = 1;
    routine(block, dims, block, dims, starts, outStarts, &ifail, &word, nullptr, &mode, nullptr, &nOut, &nIn, &type);
    benchmark::DoNotOptimize(block[13]);
  };
  for (auto _ : state) {
    level = level == 0.7 ? 0.8 : 0.7;
    block[0] = level;
    call();
    for (int k = 0; k < 3; ++k) {
      const double x = block[k];
      block[k] = x + 1e-06 * (x > 1.0 ? x : 1.0);
      call();
      block[k] = x;
    }
  }
}

BENCHMARK(BM_AnalyticRow);
BENCHMARK(BM_DifferencesRow);
BENCHMARK(BM_AnalyticRowCached);
BENCHMARK(BM_DifferencesRowCached);
BENCHMARK(BM_DifferencesRoutineCalls);

}  // namespace

BENCHMARK_MAIN();
