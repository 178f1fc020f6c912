// A library whose constructor says on standard error that it ran: a library that must not be
// loaded shows by this line that it was. It exports no factory and no routine. Built with
// QV_MARKER_NAME, it names itself so, for a test that tells two markers apart.
#include <unistd.h>

#ifndef QV_MARKER_NAME
#define QV_MARKER_NAME "the marker library"
#endif

namespace {
__attribute__((constructor)) void SayItRan() {
  static const char kSaid[] = QV_MARKER_NAME "'s constructor ran\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kSaid, sizeof kSaid - 1);
}
}  // namespace
