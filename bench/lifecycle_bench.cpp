// The cost of a whole describe run: load, create, lifecycle over the tree, describe, release; and
// of loading the model library, as the check before dlopen and dlopen itself.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include "host/session.h"
#include "qormexp/loader/checked_library.h"

// What a first load checks: the file read into a sealed copy and checked, and so is each library
// it needs that is not loaded yet (libKelmoda380_1.so). Nothing is loaded, so each iteration
// checks it all again. Registered before the describe runs, which load the library for good.
static void BM_CheckModelLibrary(benchmark::State& state) {
  for (auto _ : state) {
    const std::string problem = qv::CheckedLibraryProblem(QV_MODEL_LIBRARY);
    if (!problem.empty()) state.SkipWithError(problem.c_str());
  }
}
BENCHMARK(BM_CheckModelLibrary);

// The system loader's own part of that load: the library and its dependency mapped, relocated and
// initialised, then unloaded again.
static void BM_DlopenModelLibrary(benchmark::State& state) {
  for (auto _ : state) {
    void* handle = dlopen(QV_MODEL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!handle) state.SkipWithError(dlerror());
    if (handle) dlclose(handle);
  }
}
BENCHMARK(BM_DlopenModelLibrary);

// After its first iteration a run finds the library loaded: the file is the one read then.
static void BM_DescribeModel(benchmark::State& state, const char* model) {
  qvhost::Options options;
  options.model = model;
  options.library = QV_MODEL_LIBRARY;
  std::vector<std::string> out;
  std::string error;
  for (auto _ : state) {
    out.clear();
    if (qvhost::DescribeCommand(options, out, error) != 0) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK_CAPTURE(BM_DescribeModel, Tarvo3, "Tarvo3");
BENCHMARK_CAPTURE(BM_DescribeModel, INLETMIXER, "INLETMIXER");

BENCHMARK_MAIN();
