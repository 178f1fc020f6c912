// A qvhost command line run in the test's own process: its exit status, output lines and message.
#pragma once
#include <string>
#include <vector>

#include "host/commands.h"

struct Outcome {
  int code = 0;
  std::vector<std::string> out;
  std::string error;
};

// raw: where a command that writes bytes (a resource) leaves them.
inline Outcome RunQvhost(const std::vector<std::string>& args, std::string* raw = nullptr) {
  Outcome r;
  r.code = qvhost::RunCommandLine(args, r.out, r.error, raw);
  return r;
}
