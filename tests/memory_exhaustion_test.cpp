// qvhost with one allocation failing, at every point from the start of main in turn, one run a
// point: a preloaded allocator fails the Nth call (failing_malloc.cpp), wherever it comes from
// (qvhost, the framework, the runtime, the system loader while it maps a library, a routine
// library). Every run ends with exit 0 and the whole output, or with exit 1 and one `qvhost:` line
// that names memory and at most the beginning of the output; never with a usage error or a
// signal. The sanitizers make each run many times slower: there every kStride-th point fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "case_name.h"
#include "child_process.h"
#include "scratch_directory.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr long kStride = 127;
#else
constexpr long kStride = 1;
#endif

struct SweepCommand {
  const char* what;
  std::vector<std::string> args;
};

void PrintTo(const SweepCommand& c, std::ostream* os) { *os << c.what; }

const SweepCommand kCommands[] = {
    {"the property model evaluated with its Jacobian rows",
     {"eval", "PROPS_TARVO3", "--jacobian", "--library", QV_MODEL_LIBRARY}},
    {"the vessel described", {"describe", "Tarvo3", "--library", QV_MODEL_LIBRARY}},
    {"a dynamic vessel evaluated on the routine path",
     {"eval", "Tarvo3", "--set", "MODE=Dynamic", "--jacobian", "--library", QV_MODEL_LIBRARY}},
};

std::string Slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// qvhost started once with the failing allocator serving runs: each run is forked at the start of
// main and fails the allocation asked for, with its output and messages in files of directory.
class RunServer {
 public:
  RunServer(const std::vector<std::string>& args, const std::filesystem::path& directory) : directory_(directory) {
    // The allocator comes before the sanitizer's runtime, whose allocator it calls.
    std::vector<std::string> given = Preloading(QV_FAILING_MALLOC);
    given.push_back("QV_FAIL_MALLOC_SERVE=" + directory.string());
    std::vector<std::string> environment = EnvironmentWith(given);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = QVHOST;
    std::vector<std::string> copies = args;
    std::vector<char*> argv = {program.data()};
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    int points[2], statuses[2];
    if (pipe2(points, O_CLOEXEC) != 0 || pipe2(statuses, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(points[0], STDIN_FILENO);
      dup2(statuses[1], STDOUT_FILENO);
      signal(SIGPIPE, SIG_DFL);
      execve(argv[0], argv.data(), envp.data());
      _exit(126);
    }
    close(points[0]);
    close(statuses[1]);
    to_ = points[1];
    from_ = statuses[0];
  }
  ~RunServer() {
    close(to_);
    close(from_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  RunServer(const RunServer&) = delete;
  RunServer& operator=(const RunServer&) = delete;

  // The run whose nth allocation fails (none for 0), and whether it got that far; false when the
  // server answers nothing.
  bool Run(long n, ChildRun& run, bool& reached) {
    const std::string point = std::to_string(n) + "\n";
    if (write(to_, point.data(), point.size()) != static_cast<ssize_t>(point.size())) return false;
    std::string line;
    for (char c; read(from_, &c, 1) == 1 && c != '\n';) line += c;
    if (line.empty()) return false;
    const int status = std::atoi(line.c_str());
    run.signalled = WIFSIGNALED(status);
    run.code = run.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
    const std::filesystem::path base = directory_ / std::to_string(n);
    run.out = Slurp(base.string() + ".out");
    run.err = Slurp(base.string() + ".err");
    reached = std::filesystem::remove(base.string() + ".mark");
    std::filesystem::remove(base.string() + ".out");
    std::filesystem::remove(base.string() + ".err");
    return true;
  }

 private:
  std::filesystem::path directory_;
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
};

bool NamesMemory(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text.find("memory") != std::string::npos;
}

// What is wrong with a run whose allocation failed (or none, when reached is false), against the
// output of a whole run; empty when nothing is.
std::string Fault(const ChildRun& r, bool reached, const std::string& whole) {
  if (r.signalled) return "signal " + std::to_string(r.code);
  if (r.code == 0) return r.out == whole ? "" : "exit 0 without the whole output";
  if (r.code != 1) return "exit " + std::to_string(r.code);
  if (!reached) return "a failure with no allocation failed";
  if (r.err.rfind("qvhost: ", 0) != 0 || r.err.find('\n') != r.err.size() - 1) return "not one qvhost: line";
  if (!NamesMemory(r.err)) return "a message that does not name memory";
  if (whole.compare(0, r.out.size(), r.out) != 0) return "not the beginning of the output";
  return "";
}

class MemoryExhaustionTest : public ::testing::TestWithParam<SweepCommand> {};

TEST_P(MemoryExhaustionTest, EachFailedAllocationEndsWithTheOutputOrExitOneNamingMemory) {
  signal(SIGPIPE, SIG_IGN);  // a server that ended is a fault the test reports, not its end
  ScratchDirectory scratch("qv_memory_exhaustion_");
  ChildRun whole;
  bool reached = false;
  {
    RunServer server(GetParam().args, scratch.path());
    ASSERT_TRUE(server.Run(0, whole, reached));
  }
  ASSERT_FALSE(whole.signalled);
  ASSERT_EQ(whole.code, 0) << whole.err;

  // Points in turn, over as many servers at once as there are cores, until a run gets through.
  std::atomic<long> next{0};
  std::atomic<long> end{LONG_MAX};  // the first point that no run reaches
  std::mutex mutex;
  std::vector<std::string> faults;
  long points = 0, failures = 0;  // the runs that reached the point, and those that ended with exit 1
  const auto sweep = [&] {
    RunServer server(GetParam().args, scratch.path());
    for (long n; (n = 1 + kStride * next.fetch_add(1)) < end.load();) {
      ChildRun r;
      bool reached = false;
      const bool answered = server.Run(n, r, reached);
      const std::string fault = answered ? Fault(r, reached, whole.out) : "no answer from the server";
      std::lock_guard<std::mutex> lock(mutex);
      if (answered && !reached) end = std::min(end.load(), n);
      points += reached;
      failures += r.code == 1;
      if (!fault.empty()) faults.push_back("allocation " + std::to_string(n) + " fails: " + fault + ": " + r.err);
      if (!answered) return;
    }
  };
  std::vector<std::thread> servers(std::max(1u, std::thread::hardware_concurrency()));
  for (std::thread& t : servers) t = std::thread(sweep);
  for (std::thread& t : servers) t.join();

  ASSERT_LT(end.load(), LONG_MAX);
  EXPECT_GT(failures, 0);
  std::sort(faults.begin(), faults.end());
  std::string shown;
  for (std::size_t i = 0; i < std::min<std::size_t>(faults.size(), 20); ++i) shown += faults[i] + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults over " << points << " points:\n" << shown;
  RecordProperty("points", std::to_string(points));
  RecordProperty("failures", std::to_string(failures));
}

INSTANTIATE_TEST_SUITE_P(Commands, MemoryExhaustionTest, ::testing::ValuesIn(kCommands),
                         [](const ::testing::TestParamInfo<SweepCommand>& i) { return CaseName(i.param.what); });

}  // namespace
