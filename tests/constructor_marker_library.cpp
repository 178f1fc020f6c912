// A library whose constructor says on standard error that it ran: a library that must not be
// loaded shows by this line that it was. It exports no factory and no routine.
#include <unistd.h>

namespace {
__attribute__((constructor)) void SayItRan() {
  static const char kSaid[] = "the marker library's constructor ran\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kSaid, sizeof kSaid - 1);
}
}  // namespace
