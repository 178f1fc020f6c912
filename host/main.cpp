// qvhost: loads the model library, creates a model and prints its description.
//   qvhost describe MODEL [--library PATH] [--components A,B] [--connect PORT=N1,N2] [--set PATH=VALUE]...
//   qvhost types [--library PATH]      every type class with the defaults it answers
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "host/commands.h"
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
    std::fprintf(stderr, "qvhost: %s: out of memory\n", argc > 1 ? argv[1] : "command line");
    return 1;
  }
}
