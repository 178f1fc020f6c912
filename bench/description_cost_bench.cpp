// What a whole run of the host costs for what it writes, and how that grows with the model:
//   DescribePerLine        describe INLETMIXER, eight components, 128 and 512 feeds: the time per
//                          output line ("per_line") should not grow with the feeds;
//   DescribeByComponents   describe Tarvo3 over 250, 500 and 1000 components: the vessel's
//                          equations carry every component in each component's rows, so its
//                          output grows with the square of the components; the time per output
//                          byte ("per_byte") should stay put;
//   EvalJacobianByFeeds    eval INLETMIXER --jacobian over 2500, 5000 and 10000 feed connections:
//                          each doubling should at most double the time.
// Each iteration is the whole job: load, create, lifecycle over the tree, describe (and evaluate),
// release. The instruction counts in docs/cost.md come from the same runs under callgrind.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "host/session.h"

namespace {

const std::vector<std::string> kEightComponents = {"WATER", "TOLUENE", "NITROGEN", "N2",
                                                   "AIR",   "METHANE", "ETHANOL",  "BENZENE"};

std::string Names(const char* prefix, long count) {
  std::string list;
  for (long i = 1; i <= count; ++i) list += (i > 1 ? "," : "") + std::string(prefix) + std::to_string(i);
  return list;
}

std::vector<std::string> NameList(const char* prefix, long count) {
  std::vector<std::string> names;
  for (long i = 1; i <= count; ++i) names.push_back(prefix + std::to_string(i));
  return names;
}

// Runs the job once per iteration; reports its lines and bytes, and the time per line and byte.
void Run(benchmark::State& state, const qvhost::Options& options, bool evaluate) {
  std::vector<std::string> out;
  std::string error;
  double bytes = 0;
  for (auto _ : state) {
    out.clear();
    if (qvhost::RunModelCommand(options, evaluate, out, error) != 0) return state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(out.data());
  }
  for (const std::string& line : out) bytes += static_cast<double>(line.size()) + 1;
  const double lines = static_cast<double>(out.size());
  state.counters["lines"] = lines;
  state.counters["bytes"] = bytes;
  state.counters["per_line"] =
      benchmark::Counter(lines, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["per_byte"] =
      benchmark::Counter(bytes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DescribePerLine(benchmark::State& state) {
  qvhost::Options options;
  options.model = "INLETMIXER";
  options.library = QV_MODEL_LIBRARY;
  options.components = kEightComponents;
  options.connects = {{"IN_F", Names("F", state.range(0))}};
  Run(state, options, false);
}
BENCHMARK(BM_DescribePerLine)->ArgName("feeds")->Arg(128)->Arg(512)->Unit(benchmark::kMillisecond);

void BM_DescribeByComponents(benchmark::State& state) {
  qvhost::Options options;
  options.model = "Tarvo3";
  options.library = QV_MODEL_LIBRARY;
  options.components = NameList("C", state.range(0));
  Run(state, options, false);
}
BENCHMARK(BM_DescribeByComponents)->ArgName("components")->Arg(250)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_EvalJacobianByFeeds(benchmark::State& state) {
  qvhost::Options options;
  options.model = "INLETMIXER";
  options.library = QV_MODEL_LIBRARY;
  options.connects = {{"IN_F", Names("F", state.range(0))}};
  options.defaultFeed = false;
  options.jacobian = true;
  Run(state, options, true);
}
BENCHMARK(BM_EvalJacobianByFeeds)->ArgName("feeds")->Arg(2500)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
