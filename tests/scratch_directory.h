// A directory of a test program's own, removed with everything in it when it goes (a debug
// build's damaged library copies take hundreds of megabytes).
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

class ScratchDirectory {
 public:
  // When the directory goes: with the object, or also when the process is stopped part-way
  // (SIGINT, SIGTERM, even SIGKILL), as a long run may be. For the second a process of its own
  // waits, in a session of its own that no signal to the test's process group reaches and
  // ignoring those that stop a run, for the end of a pipe that only the test's process holds, and
  // then removes the directory.
  enum Removal { kWithTheObject, kHoweverTheProcessEnds };

  // prefix: what the directory's name begins with, before the process id.
  explicit ScratchDirectory(const std::string& prefix, Removal removal = kWithTheObject)
      : path_(std::filesystem::path(::testing::TempDir()) / (prefix + std::to_string(getpid()))) {
    std::filesystem::create_directories(path_);
    if (removal == kHoweverTheProcessEnds) Watch();
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    if (watcher_ > 0) {
      close(end_);
      waitpid(watcher_, nullptr, 0);
    }
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // The process that removes the directory however the test's process ends; -1 if none.
  pid_t watcher() const { return watcher_; }

 private:
  void Watch() {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    const std::string path = path_.string();
    // The signals that stop a run are ignored there (`pkill -f` matches its command line, the
    // test's own), and held back from its start until then.
    sigset_t stops, before;
    sigemptyset(&stops);
    for (const int stop : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) sigaddset(&stops, stop);
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    watcher_ = fork();
    if (watcher_ == 0) {
      // Only calls that are safe after a fork of a process with threads.
      setsid();
      for (const int stop : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) signal(stop, SIG_IGN);
      dup2(ends[0], STDIN_FILENO);
      close_range(STDOUT_FILENO, ~0u, 0);  // the write end too, and every pipe a reader waits on
      for (char byte;;) {
        const ssize_t n = read(STDIN_FILENO, &byte, 1);
        if (n <= 0 && !(n < 0 && errno == EINTR)) break;
      }
      execl("/bin/rm", "rm", "-rf", "--", path.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    const int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    close(ends[0]);
    if (watcher_ < 0) {
      close(ends[1]);  // no process waits for its end
      FAIL() << "cannot start the process that removes " << path << ": " << std::strerror(forkError);
    }
    end_ = ends[1];
  }

  std::filesystem::path path_;
  pid_t watcher_ = -1;
  int end_ = -1;
};
