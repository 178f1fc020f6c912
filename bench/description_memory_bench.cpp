// What a description holds at its peak for what it writes: describe Tarvo3 over 1000 and 2000
// components, run by qvhost as a process of its own, its output read through a pipe and counted.
// "peak" is the process's peak resident memory as the kernel counts it (what time -v shows), and
// "peak_per_byte" that peak over the bytes written; the vessel's output grows with the square of
// its components, what it holds besides with the components alone.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

std::string Components(long count) {
  std::string list;
  for (long i = 1; i <= count; ++i) list += (i > 1 ? "," : "") + std::string("C") + std::to_string(i);
  return list;
}

// Runs qvhost with the arguments; counts what it writes; its exit status and peak in bytes.
bool RunHost(const std::vector<std::string>& arguments, double& bytes, double& peak, std::string& why) {
  int out[2];
  if (pipe(out) != 0) return why = "no pipe", false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return why = "qvhost could not be started", false;
  }
  std::vector<char> buffer(1 << 16);
  bytes = 0;
  for (ssize_t n; (n = read(out[0], buffer.data(), buffer.size())) != 0;)
    if (n > 0) bytes += static_cast<double>(n);
  close(out[0]);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return why = "qvhost did not succeed", false;
  peak = static_cast<double>(usage.ru_maxrss) * 1024.0;
  return true;
}

void BM_DescribePeakMemory(benchmark::State& state) {
  const std::vector<std::string> arguments = {QV_HOST, "describe", "Tarvo3", "--library", QV_MODEL_LIBRARY,
                                              "--components", Components(state.range(0))};
  double bytes = 0, peak = 0;
  for (auto _ : state) {
    std::string why;
    if (!RunHost(arguments, bytes, peak, why)) return state.SkipWithError(why.c_str());
  }
  state.counters["bytes"] = bytes;
  state.counters["peak"] = peak;
  state.counters["peak_per_byte"] = peak / bytes;
}
BENCHMARK(BM_DescribePeakMemory)->ArgName("components")->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
