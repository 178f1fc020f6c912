// qvhost under an address-space limit (RLIMIT_AS, set in a child process before it starts): from
// the least limit that lets the program start to the least that lets a whole `eval --jacobian`
// job succeed, every run ends with exit 0 and the job's whole output, or with exit 1 and one
// `qvhost:` line; never with a signal. The sanitizers' runtime reserves terabytes of address
// space, so this test runs in builds without them. Memory runs out wherever the limit falls: in the host, the
// framework, the runtime, the loader or a routine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

struct Outcome {
  bool signalled = false;
  int code = -1;  // the exit status, or the signal
  std::string out, err;
};

// Runs qvhost with args under an address-space limit of `limit` bytes (0: none).
Outcome Qvhost(const std::vector<std::string>& args, rlim_t limit) {
  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << errno;
    return {};
  }
  std::vector<char*> argv;
  std::string program = QVHOST;
  argv.push_back(program.data());
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    if (limit) {
      const rlimit r{limit, limit};
      setrlimit(RLIMIT_AS, &r);
    }
    execv(argv[0], argv.data());
    _exit(126);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  Outcome run;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  for (int open = 2; open > 0;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[65536];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  run.signalled = WIFSIGNALED(status);
  run.code = run.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
  return run;
}

constexpr rlim_t kStep = 64 << 10;

// The least limit (a multiple of kStep) between low and high at which works(limit) holds, for a
// property that holds from some limit on.
template <class Works>
rlim_t Least(rlim_t low, rlim_t high, Works works) {
  while (high - low > kStep) {
    const rlim_t middle = (low + high) / 2 / kStep * kStep;
    if (works(middle)) high = middle;
    else low = middle;
  }
  return high;
}

TEST(AddressSpaceTest, AJobUnderAnyLimitEndsWithItsOutputOrOneMessage) {
  const std::vector<std::string> job = {
      "eval", "Tarvo3", "--jacobian", "--library", QV_MODEL_LIBRARY, "--set", "MODE=Dynamic", "--set",
      "DOFIRECALCS=true", "--set", "POLYMER_IN_FEED(F1)=Yes", "--set", "POLYMER={TOLUENE}", "--set",
      "SEGMENTS={WATER}", "--set", "POLYATTSEL={ZMOM, SMOM, SFLOW}", "--set", "DISTRIBUTION=On"};
  const Outcome unlimited = Qvhost(job, 0);
  ASSERT_EQ(unlimited.code, 0) << unlimited.err;
  // The program starts once its own libraries are mapped: it then refuses an unknown command.
  const rlim_t start = Least(1 << 20, 256 << 20, [](rlim_t limit) { return Qvhost({"nosuch"}, limit).code == 2; });
  const rlim_t enough = Least(start, 1024 << 20, [&](rlim_t limit) { return Qvhost(job, limit).code == 0; });
  ASSERT_LT(start, enough);
  int failures = 0;
  for (rlim_t limit = start; limit <= enough; limit += kStep) {
    SCOPED_TRACE("limit " + std::to_string(limit >> 10) + " KB");
    const Outcome r = Qvhost(job, limit);
    ASSERT_FALSE(r.signalled) << "signal " << r.code << ": " << r.err;
    if (r.code == 0) {
      EXPECT_TRUE(r.out == unlimited.out) << "a job that succeeds gives its whole output";
      continue;
    }
    ++failures;
    ASSERT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.err.rfind("qvhost: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    // Lines go out as the description is written, once the job has succeeded: a failure while
    // writing leaves the description's beginning.
    EXPECT_EQ(unlimited.out.compare(0, r.out.size(), r.out), 0) << "not the beginning of the output";
  }
  EXPECT_GT(failures, 0);
}

}  // namespace
