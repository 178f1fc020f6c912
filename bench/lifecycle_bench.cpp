// The cost of a whole describe run: load, create, lifecycle over the tree, describe, release.
#include <benchmark/benchmark.h>

#include "host/session.h"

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
