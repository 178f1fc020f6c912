// The overhead of the procedure machinery over its routine: one residual request of a vessel
// volume object with unchanged inputs (packing and the change test only), one with a changed
// input (packing, the properties call, the routine and the status check), and the bare routine
// call on a block laid out by hand, all in one run. Compare the first and the second with the
// third for the ratios (a request with a changed input is the routine plus the machinery; one
// with unchanged inputs is the machinery alone).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/model_library.h"
#include "library/catalogues.h"
#include "library/procedure_catalog.h"
#include "qormexp/model.h"
#include "qormexp/procedure.h"
#include "qormexp/varparam.h"

namespace {

struct VolumeCall {
  qvhost::ModelLibrary library;
  QV_ModelTypeEx model;
  QV_REALVARIABLE L, D, V;
  QV_STRINGPARAMETER head;
  QV_COMPONENTLISTNAME components;
  QV_ProcedureType* p = nullptr;

  bool Open() {
    if (!library.Open(QV_MODEL_LIBRARY)) return false;
    int n = 0;
    const QV_ProcedureClassInfo* rows = qvlib::ProcedureCatalog(&n);
    for (int i = 0; i < n; ++i)
      if (std::string(rows[i].className) == "QVProc_PVTVOL") p = rows[i].create(false, &components);
    if (!p) return false;
    L.AddProperty(&model, "L_TANK", nullptr, QV_DIR_NONE, true);
    D.AddProperty(&model, "D_TANK", nullptr, QV_DIR_NONE, true);
    V.AddProperty(&model, "V", nullptr, QV_DIR_NONE, true);
    head.AddProperty(&model, "H_TYPE", nullptr, QV_DIR_NONE, true);
    for (int pass = 0; pass < 2; ++pass) {
      QV_DynamicProcExtensions& x = *p->Extensions();
      x.BindVariable(L);
      x.BindVariable(D);
      x.BindVariable(head);
      x.BindVariable(V);
      x.EndArguments();
    }
    // The solver's values of the variables, the output's included.
    L.SetCurrentValue(4.0);
    D.SetCurrentValue(2.0);
    V.SetCurrentValue(12.0);
    head.VALUE().AssignUser(KXValue("Elliptical"));
    return true;
  }
  ~VolumeCall() {
    if (p) p->Release();
  }
};

void BM_ResidualUnchangedInputs(benchmark::State& state) {
  VolumeCall c;
  if (!c.Open()) return state.SkipWithError("no volume class");
  double r = 0.0;
  int pos = 0;
  for (auto _ : state) {
    pos = 0;
    benchmark::DoNotOptimize(c.p->EvaluateResiduals(&r, &pos));
  }
}
BENCHMARK(BM_ResidualUnchangedInputs);

void BM_ResidualChangedInput(benchmark::State& state) {
  VolumeCall c;
  if (!c.Open()) return state.SkipWithError("no volume class");
  double r = 0.0;
  int pos = 0;
  double length = 4.0;
  for (auto _ : state) {
    length = length == 4.0 ? 4.5 : 4.0;
    c.L.SetCurrentValue(length);
    pos = 0;
    benchmark::DoNotOptimize(c.p->EvaluateResiduals(&r, &pos));
  }
}
BENCHMARK(BM_ResidualChangedInput);

void BM_BareRoutine(benchmark::State& state) {
  int status = 0;
  const char* why = nullptr;
  QV_RoutineFunction routine = qv::FindRoutine("Quillet", "KX77QB_pvtvol", &status, &why);
  if (!routine) return state.SkipWithError(why);
  double block[8] = {4.0, 2.0};
  std::memcpy(block + 2, "Elliptical                              ", 40);
  long long dims[1] = {0}, starts[3] = {1, 2, 3}, outStarts[1] = {8}, word = 0, mode = 2, nOut = 1, nIn = 3, type = 4;
  double derivs[3];
  double length = 4.0;
  for (auto _ : state) {
    length = length == 4.0 ? 4.5 : 4.0;
    block[0] = length;
    long long ifail = 1;
    routine(block, dims, block, dims, starts, outStarts, &ifail, &word, nullptr, &mode, derivs, &nOut, &nIn, &type);
    benchmark::DoNotOptimize(block[7]);
  }
}
BENCHMARK(BM_BareRoutine);

}  // namespace

BENCHMARK_MAIN();
