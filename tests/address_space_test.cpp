// qvhost under an address-space limit (RLIMIT_AS, set in a child process before it starts): from
// the least limit that lets the program reach main to the least that lets a whole `eval --jacobian`
// job succeed, every run ends with exit 0 and the job's whole output, or with exit 1 and one
// `qvhost:` line; never with a signal. The sanitizers' runtime reserves terabytes of address
// space, so this test runs in builds without them. Memory runs out wherever the limit falls: in the host, the
// framework, the runtime, the loader or a routine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_process.h"

namespace {

constexpr rlim_t kStep = 64 << 10;

ChildSetup Limit(rlim_t bytes) {
  ChildSetup setup;
  setup.addressSpace = bytes;
  return setup;
}

// The least limit (a multiple of kStep) between low and high at which works(limit) holds, for a
// property that holds from some limit on.
template <class Works>
rlim_t Least(rlim_t low, rlim_t high, Works works) {
  while (high - low > kStep) {
    const rlim_t middle = (low + high) / 2 / kStep * kStep;
    if (works(middle)) high = middle;
    else low = middle;
  }
  return high;
}

TEST(AddressSpaceTest, AJobUnderAnyLimitEndsWithItsOutputOrOneMessage) {
  const std::vector<std::string> job = {
      "eval", "Tarvo3", "--jacobian", "--library", QV_MODEL_LIBRARY, "--set", "MODE=Dynamic", "--set",
      "DOFIRECALCS=true", "--set", "POLYMER_IN_FEED(F1)=Yes", "--set", "POLYMER={TOLUENE}", "--set",
      "SEGMENTS={WATER}", "--set", "POLYATTSEL={ZMOM, SMOM, SFLOW}", "--set", "DISTRIBUTION=On"};
  const ChildRun unlimited = RunQvhost(job);
  ASSERT_EQ(unlimited.code, 0) << unlimited.err;
  // The program starts once the system loader has mapped its libraries and made its thread's
  // storage: short of that the loader ends it before main with exit 127.
  const rlim_t start =
      Least(1 << 20, 256 << 20, [](rlim_t limit) { return RunQvhost({"nosuch"}, Limit(limit)).code != 127; });
  const rlim_t enough = Least(start, 1024 << 20, [&](rlim_t limit) { return RunQvhost(job, Limit(limit)).code == 0; });
  ASSERT_LT(start, enough);
  int failures = 0;
  for (rlim_t limit = start; limit <= enough; limit += kStep) {
    SCOPED_TRACE("limit " + std::to_string(limit >> 10) + " KB");
    const ChildRun r = RunQvhost(job, Limit(limit));
    ASSERT_FALSE(r.signalled) << "signal " << r.code << ": " << r.err;
    if (r.code == 0) {
      EXPECT_TRUE(r.out == unlimited.out) << "a job that succeeds gives its whole output";
      continue;
    }
    ++failures;
    ASSERT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.err.rfind("qvhost: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    // Lines go out as the description is written, once the job has succeeded: a failure while
    // writing leaves the description's beginning.
    EXPECT_EQ(unlimited.out.compare(0, r.out.size(), r.out), 0) << "not the beginning of the output";
  }
  EXPECT_GT(failures, 0);
}

}  // namespace
