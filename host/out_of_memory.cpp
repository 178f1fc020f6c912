#include "host/out_of_memory.h"

#include <cxxabi.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <new>
#include <typeinfo>

#include "host/commands.h"

namespace qvhost {

namespace {
const char* g_command = nullptr;
std::terminate_handler g_runtimeHandler = nullptr;

[[noreturn]] void Terminate() {
  // The runtime's own call: no exception was in flight (the one to throw could not be made), or a
  // std::bad_alloc met a frame that lets no exception through.
  const std::type_info* in = abi::__cxa_current_exception_type();
  if (!in || *in == typeid(std::bad_alloc) || *in == typeid(std::bad_array_new_length)) {
    ReportExhaustion();
    _exit(1);
  }
  g_runtimeHandler();
  std::abort();
}
}  // namespace

void EndOnExhaustion(const char* command) noexcept {
  g_command = CommandName(command);
  g_runtimeHandler = std::set_terminate(Terminate);
}

void ReportExhaustion() noexcept {
  char message[64] = "qvhost: ";
  std::strcat(message, g_command ? g_command : "command line");
  std::strcat(message, ": out of memory\n");
  for (std::size_t done = 0, size = std::strlen(message); done < size;) {
    const ssize_t n = write(STDERR_FILENO, message + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace qvhost
