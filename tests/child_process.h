// qvhost run as a child process, for what a test cannot do to itself: limits on its address
// space, a working directory or environment of its own, a program that may end with a signal.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

struct ChildRun {
  bool signalled = false;
  int code = -1;  // the exit status, or the signal
  bool hung = false;  // killed at the end of its time
  std::string out, err;
};

struct ChildSetup {
  rlim_t addressSpace = 0;               // bytes; 0: no limit
  std::string directory;                 // the working directory; empty: this one
  std::vector<std::string> environment;  // NAME=VALUE, set in the child
  int seconds = 0;                       // its time, after which it is killed; 0: no end
};

inline ChildRun RunQvhost(const std::vector<std::string>& args, const ChildSetup& setup = {}) {
  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << errno;
    return {};
  }
  std::string program = QVHOST;
  std::vector<std::string> copies = args;
  std::vector<char*> argv = {program.data()};
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = setup.environment;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    if (!setup.directory.empty() && chdir(setup.directory.c_str()) != 0) _exit(125);
    for (std::string& e : environment) putenv(e.data());
    if (setup.addressSpace) {
      const rlimit r{setup.addressSpace, setup.addressSpace};
      setrlimit(RLIMIT_AS, &r);
    }
    execv(argv[0], argv.data());
    _exit(126);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  ChildRun run;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(setup.seconds);
  for (int open = 2; open > 0;) {
    int wait = -1;
    if (setup.seconds > 0 && !run.hung) {
      wait = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
      if (wait <= 0) {
        run.hung = true;
        kill(pid, SIGKILL);
        wait = -1;
      }
    }
    const int ready = poll(fds, 2, wait);
    if (ready < 0) {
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
