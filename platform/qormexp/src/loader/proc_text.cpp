/*
 * Collects a file's text piece by piece through a fixed stack buffer, and hands a failed open or
 * read back as its errno value.
 */
#include "proc_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qv {

int ReadProcText(const char* path, std::string& text) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  char buffer[16384];
  int error = 0;
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Kept before close, which may change errno; the pieces read before the failure stay in text.
    if (n < 0) error = errno;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return error;
}

}  // namespace qv
