// qvhost's output where it cannot all be written: a full device, a closed standard output, a file
// at its size limit. Every write, the flush and the close of standard output are checked, so the
// command ends with exit 1 and "qvhost: cannot write the output: REASON", never with success or
// with SIGXFSZ. A pipe whose reader has gone ends qvhost quietly by SIGPIPE, as it ends any
// filter, also when SIGPIPE was ignored by whoever started it. Commands whose output is large
// (written as it fills a buffer), small (written at the end) and raw bytes (a resource).
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "child_process.h"
#include "scratch_directory.h"

namespace {

struct Target {
  const char* what;
  ChildOutput output;
  const char* file;   // for ChildOutput::kFile: a path, or null for a file of the scratch directory
  rlim_t fileSize;    // RLIMIT_FSIZE; 0: none
  bool ignorePipeSignal;
  int reason;         // the errno value the message gives; 0: the end by SIGPIPE
};

const Target kTargets[] = {
    {"a full device", ChildOutput::kFile, "/dev/full", 0, false, ENOSPC},
    {"a closed standard output", ChildOutput::kClosed, nullptr, 0, false, EBADF},
    {"a file at its size limit", ChildOutput::kFile, nullptr, 700, false, EFBIG},
    {"a pipe whose reader has gone", ChildOutput::kReaderGone, nullptr, 0, false, 0},
    {"a pipe whose reader has gone, SIGPIPE ignored", ChildOutput::kReaderGone, nullptr, 0, true, 0},
};

const std::vector<std::string> kCommands[] = {
    {"describe", "Tarvo3", "--library", QV_MODEL_LIBRARY},
    {"data", "--library", QV_MODEL_LIBRARY},
    {"resources", "CVM/TARVO3", "--library", QV_MODEL_LIBRARY},
};

TEST(UnwritableOutputTest, EndsWithExitOneAndTheReasonOrQuietlyForAGoneReader) {
  ScratchDirectory scratch("qv_unwritable_output_");
  const std::string file = (scratch.path() / "output").string();
  for (const std::vector<std::string>& command : kCommands) {
    const ChildRun whole = RunQvhost(command);
    ASSERT_EQ(whole.code, 0) << command[0] << ": " << whole.err;
    ASSERT_GT(whole.out.size(), 700u) << command[0] << ": an output longer than the size limit";
    for (const Target& t : kTargets) {
      SCOPED_TRACE(command[0] + " to " + t.what);
      ChildSetup setup;
      setup.output = t.output;
      setup.outputFile = t.file ? t.file : file;
      setup.fileSize = t.fileSize;
      setup.ignorePipeSignal = t.ignorePipeSignal;
      const ChildRun r = RunQvhost(command, setup);
      if (t.reason == 0) {
        EXPECT_TRUE(r.signalled && r.code == SIGPIPE) << (r.signalled ? "signal " : "exit ") << r.code;
        EXPECT_EQ(r.err, "");
        continue;
      }
      EXPECT_FALSE(r.signalled) << "signal " << r.code;
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.err, std::string("qvhost: cannot write the output: ") + std::strerror(t.reason) + "\n");
      if (t.fileSize) {
        std::ifstream in(file, std::ios::binary);
        const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(written == whole.out.substr(0, t.fileSize)) << "not the output's first bytes up to the limit";
      }
    }
  }
}

}  // namespace
