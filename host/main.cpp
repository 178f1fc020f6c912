// qvhost: loads the model library, creates a model and prints its description.
//   qvhost describe MODEL [--library PATH] [--components A,B] [--connect PORT=N1,N2] [--set PATH=VALUE]...
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/commands.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<std::string> out;
  std::string error;
  int code = qvhost::RunCommandLine(args, out, error);
  for (const std::string& line : out) std::printf("%s\n", line.c_str());
  if (!error.empty()) std::fprintf(stderr, "qvhost: %s\n", error.c_str());
  return code;
}
