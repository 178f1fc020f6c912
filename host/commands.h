// The host's command line, parsed and run; main only prints what it returns.
#pragma once
#include <string>
#include <vector>

namespace qvhost {
class LineSink;

// Runs one command line (without the program name); fills the output lines or the error message
// and returns the exit status: 0 success, 1 a negative status from the library or framework,
// 2 a usage error.
// A command whose output is raw bytes (a resource) leaves them in raw instead of in out.
int RunCommandLine(const std::vector<std::string>& args, std::vector<std::string>& out, std::string& error,
                   std::string* raw = nullptr);
// The same, each output line going to sink as it is made.
int RunCommandLine(const std::vector<std::string>& args, LineSink& sink, std::string& error,
                   std::string* raw = nullptr);
// The command's name as the command table keeps it when arg names one, else null; allocates
// nothing, for the message of memory that runs out.
const char* CommandName(const char* arg) noexcept;
}  // namespace qvhost
