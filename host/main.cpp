// qvhost: loads the model library, creates a model and prints its description; `qvhost --help`
// gives the commands and their options.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/line_sink.h"
#include "host/out_of_memory.h"
#include "host/standard_output.h"

int main(int argc, char** argv) {
  qvhost::PrepareStandardStreams();
  qvhost::EndOnExhaustion(argc > 1 ? argv[1] : nullptr);
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    std::string raw;
    qvhost::LineWriter out(stdout);
    int code = qvhost::RunCommandLine(args, out, error, &raw);
    out.Bytes(raw);
    int unwritten = out.Finish();
    if (!unwritten) unwritten = qvhost::CloseStandardOutput();
    if (!error.empty()) std::fprintf(stderr, "qvhost: %s\n", error.c_str());
    if (unwritten == EPIPE) qvhost::EndAsBrokenPipe();
    if (unwritten) {
      std::fprintf(stderr, "qvhost: cannot write the output: %s\n", std::strerror(unwritten));
      if (code == 0) code = 1;
    }
    return code;
  } catch (const std::bad_alloc&) {
    // Memory ran out outside the steps of a job, which name what they were doing themselves.
    qvhost::ReportExhaustion();
    return 1;
  }
}
