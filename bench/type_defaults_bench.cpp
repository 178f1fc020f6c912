// The cost of a type's default once its record is built: one guard test and a pointer, with no
// allocation. The type classes are the library's code, linked into the benchmark.
#include <benchmark/benchmark.h>

#include <memory>

#include "host/type_catalogue.h"
#include "qormexp/memory.h"
#include "qormexp/varparam.h"

static void BM_TypeDefault(benchmark::State& state, const char* type, QV_Value* (QV_VarParam::*hook)() const) {
  qvhost::TypeCatalogue catalogue;
  qvhost::TypeObject t = catalogue.Create(type, true);
  if (!t) {
    state.SkipWithError("no such type class");
    return;
  }
  const long allocations = qv::AllocationCount();
  for (auto _ : state) benchmark::DoNotOptimize(((*t).*hook)());
  state.counters["allocations"] = static_cast<double>(qv::AllocationCount() - allocations);
}
BENCHMARK_CAPTURE(BM_TypeDefault, TemperatureValue, "QV_TEMPERATURE", &QV_VarParam::QV_DefaultVALUE);
BENCHMARK_CAPTURE(BM_TypeDefault, DensMassLiqInheritedUnit, "QV_DENS_MASS_LIQ", &QV_VarParam::QV_DefaultBASEUOMNAME);
BENCHMARK_CAPTURE(BM_TypeDefault, HeatOptValid, "QV_HEATOPTTYPEINST_TARVO3", &QV_VarParam::QV_DefaultVALID);

BENCHMARK_MAIN();
