#include "host/standard_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace qvhost {

void PrepareStandardStreams() noexcept {
  // In order, so that each reopened descriptor takes its own number. Each is opened for the other
  // direction, so that a use of a stream the caller closed still fails (EBADF), as it would have.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (held != -1 && held != fd) close(held);
  }
  std::signal(SIGXFSZ, SIG_IGN);
}

int CloseStandardOutput() noexcept {
  errno = 0;
  if (std::fclose(stdout) == 0) return 0;
  return errno ? errno : EIO;
}

void EndAsBrokenPipe() noexcept {
  std::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &pipe, nullptr);
  raise(SIGPIPE);
  _exit(128 + SIGPIPE);
}

}  // namespace qvhost
