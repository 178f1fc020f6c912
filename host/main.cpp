// qvhost: loads the model library, creates a model and prints its description; `qvhost --help`
// gives the commands and their options.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/echo.h"
#include "host/line_sink.h"

int main(int argc, char** argv) {
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    std::string raw;
    qvhost::LineWriter out(stdout);
    int code = qvhost::RunCommandLine(args, out, error, &raw);
    out.Flush();
    if (!raw.empty()) std::fwrite(raw.data(), 1, raw.size(), stdout);
    if (!error.empty()) std::fprintf(stderr, "qvhost: %s\n", error.c_str());
    return code;
  } catch (const std::bad_alloc&) {
    // Memory ran out outside the steps of a job, which name what they were doing themselves.
    std::fprintf(stderr, "qvhost: %s: out of memory\n", argc > 1 ? qvhost::Echo(argv[1]).c_str() : "command line");
    return 1;
  }
}
