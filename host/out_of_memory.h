// Memory that runs out outside the steps of a command, which name what they were doing
// themselves: while the command line is read, or where the runtime cannot make the exception that
// would say so (it then calls std::terminate with none in flight). The process ends with exit 1
// and "qvhost: COMMAND: out of memory", written without allocating.
#pragma once

namespace qvhost {

// Run first in main: notes the command (argv[1], or null) for the message, and ends the process
// with it when std::terminate is called with no exception in flight or with a std::bad_alloc.
// Any other exception that reaches std::terminate goes to the runtime's handler as before.
void EndOnExhaustion(const char* command) noexcept;

// Writes the message to standard error, without allocating.
void ReportExhaustion() noexcept;

}  // namespace qvhost
